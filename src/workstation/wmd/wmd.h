// WMD: the workstation link (subsystem id 58).
#pragma once

#include "host/types.h"

// Start-up: creates the link's tasks and tables; the start-up routine
// passes 0.
void WMD_Initialize(u32 reserved);

// The system status reported to the workstation: 0 Undefined, 1 Ready,
// 2 Initializing, 3 Startup, 4 Active, 5 Suspended, 6 Warning, 7 Lockout,
// 21 Error. Returns 0.
u16 WMD_SystemStatusGet(u32* status);
inline constexpr u32 WMD_STATUS_READY = 1;
