// FWD: the firmware directory (subsystem id 132).
#pragma once

#include "host/types.h"

// Start-up: loads the firmware directory.
void FWD_Initialize();
