// M376: the 68376 microcontroller's modules (code "376", subsystem id 28).
#pragma once

#include "host/types.h"

// First stage, before anything is printed: sets up the modules' registers.
void M376_HardwareInitialize();

// Second stage ("376s"): registers the subsystem and its errors.
void M376_Initialize();
