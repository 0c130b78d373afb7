// HLT: the health monitor (subsystem id 38).
#pragma once

#include "host/types.h"

using HltShutdownFunction = void (*)();

// Start-up: creates the health task and registers its own checks.
void HLT_Initialize();

// Registers a subsystem (id 0..255) with its status, report-in period in
// ticks and shutdown function.
u16 HLT_SubsystemRegister(u16 id, u16 status, u32 period, HltShutdownFunction shutdown);
// A registered subsystem reports in with its status (0 healthy).
u16 HLT_SubsystemReport(u16 id, u16 status);

// Tells every watched subsystem that the firmware shuts down.
void HLT_SystemShutdown();
