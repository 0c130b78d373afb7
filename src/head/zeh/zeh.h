// ZEH: the exposure head's API (subsystem id 113).
#pragma once

#include "host/types.h"

// Start-up: registers the subsystem and creates the "HEADINFO" event group.
void ZEH_Initialize();
