// MPC: the plot engine (subsystem id 51).
#pragma once

#include "host/types.h"

// Start-up: brings the plot engine's modules and console up, and registers
// the engine's abort functions: "Plot" for the system and user aborts, "Head"
// for the head abort and "Head Collision" for the head-collision abort.
void MPCINIT_Initialize();

// The engine's abort functions, each called with (abort type, code).
void MPCCORE_InterlockCallback(u32 type, u32 code);
void MPCHEAD_Abort(u32 type, u32 code);
void MPCCOLL_Callback(u32 type, u32 code);
