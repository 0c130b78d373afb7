// SMC: the stepper motors (subsystem id 70).
#pragma once

#include "host/types.h"

// Start-up: creates the stepper task and its queue and sets up every motor.
void SMC_Initialize();
