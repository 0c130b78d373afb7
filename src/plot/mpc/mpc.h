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

// Tells the plot engine that new media lies on the drum.
void MPC_MediaLoadedNotify();
// Chooses the registration pins (1..6) of plate 1 or 2 from the media
// stacks and the sub-scan length; 38174/38175 for a length outside
// 435000..1200000 micrometres.
u16 MPCCTPGC_RegistrationPinsGet(u8 plate, u8 stacks, u32 subscan_um, u8 portrait, u8* home,
                                 u8* away);
