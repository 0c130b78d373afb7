// OWB: the 1-Wire bus driver (subsystem id 85).
#pragma once

#include "host/types.h"

// Start-up: registers the subsystem, its errors and console commands.
void OWB_Initialize();
