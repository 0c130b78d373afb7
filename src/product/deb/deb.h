// DEB: debris removal control (subsystem id 100).
#pragma once

#include "host/types.h"

// Start-up: creates the debris task, its queue and timers and reads its
// parameters.
void DEB_Initialize();
