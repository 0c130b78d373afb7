// SST: system status groups and their scan (subsystem id 68).
#pragma once

#include "host/types.h"

// Start-up: creates the status scan task and its objects.
void SST_Initialize();
