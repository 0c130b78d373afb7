// DRS: the drum servo (subsystem id 47).
#pragma once

#include "host/types.h"

inline constexpr u16 DRS_NOT_INITIALIZED = 37718;

// Start-up: creates the drum servo's queues, timer and task, and registers
// the drum's abort function ("Drum") for the system, user, drum and flyoff
// aborts.
void DRS_Initialize();
// The drum's abort function: keeps the code of each of its abort types
// (0 clears it); engages the drum brake while any code is set and releases
// it once all are clear.
void DRS_AbortCallback(u32 type, u32 code);

// The drum servo's "drum spinning" flag. The drum is not driven yet: 0.
u8 DRS_IsSpinning();
// With on, marks the drum servo simulated; off changes nothing. Returns 0.
u16 DRS_SimulationSet(u32 ignored, u8 on);
// The drum servo's simulated mark (the word is ignored); returns 0.
u16 DRS_SimulationGet(u32 ignored, u8* simulated);
// Sends the drum servo its idle command; the answer goes to the callback.
// Returns 0.
u16 DRS_DrumIdle(void* callback, void* context);
// The last commanded drum velocity in thousandths of RPM; 37718 while the
// drum is not initialised, which it never is yet.
u16 DRS_TargetVelocityGet(u32* velocity);
// The drum diameter in micrometres: the product's drum. Returns 0.
u16 DRS_DrumDiameterGet(u32* diameter);
// Encoder lines per drum revolution (four counts per line): 5000. Returns 0.
u16 DRS_EncoderLinesGet(u32* lines);
