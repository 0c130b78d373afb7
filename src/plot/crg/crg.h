// CRG: the carriage (subsystem id 103).
#pragma once

#include "host/types.h"

inline constexpr u16 CRG_NOT_INITIALIZED = 43314;

// Start-up: creates the carriage's queues, timer and task, and registers the
// carriage's abort function ("Carriage") for the system, user, carriage and
// flyoff aborts.
void CRG_Initialize();
// The carriage's abort function: keeps the code of each of its abort types
// (0 clears it).
void CRG_AbortCallback(u32 type, u32 code);

// With on, marks the carriage simulated; off changes nothing. Returns 0.
u16 CRG_SimulationSet(u32 ignored, u8 on);
// The carriage's simulated mark; returns 0.
u16 CRG_SimulationGet(u32 ignored, u8* simulated);
// The carriage position in micrometres; 43314 (position 0) while the
// carriage is not initialised, which it never is yet.
u16 CRG_PositionGet(u32* position);
