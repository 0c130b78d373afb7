// What UTL's own files share and no other component may use.
#pragma once

#include "host/kernel.h"

// "UTLSEM": guards the utility services' shared records (the named-pipe
// links). Created by UTL_Initialize.
extern NU_SEMAPHORE g_utl_semaphore;
