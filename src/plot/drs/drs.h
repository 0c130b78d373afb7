// DRS: the drum servo (subsystem id 47).
#pragma once

#include "host/types.h"

// Start-up: creates the drum servo's queues, timer and task.
void DRS_Initialize();

// The drum servo's "drum spinning" flag. The drum is not driven yet: 0.
u8 DRS_IsSpinning();
// The drum servo's simulated mark (the word is ignored); returns 0. Not
// simulated yet: 0.
u16 DRS_SimulationGet(u32 ignored, u8* simulated);
