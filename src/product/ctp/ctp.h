// CTP: the CTP engine components (subsystem id 109): the status lights.
#pragma once

#include "host/types.h"

// Start-up: registers the subsystem and sets up the status lights.
void CTP_Initialize();
