// HLT: the health monitor (subsystem id 38).
#pragma once

#include "host/types.h"

// Start-up: creates the health task and registers its own checks.
void HLT_Initialize();

// Tells every watched subsystem that the firmware shuts down.
void HLT_SystemShutdown();
