// MPC: the plot engine (subsystem id 51).
#pragma once

#include "host/types.h"

// Start-up: brings the plot engine's modules and console up.
void MPCINIT_Initialize();
