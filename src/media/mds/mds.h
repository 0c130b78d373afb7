// MDS: the media scheduler (subsystem id 53).
#pragma once

#include "host/types.h"

// The media arguments of a piece of media; only what other subsystems read
// so far.
struct MDS_Arguments {
    u32 thickness; // micrometres
};

// Start-up: creates the scheduler's queue, task and semaphores.
void MDSINIT_Initialize();

// The scheduler's idle query: true while the machine is idle. Nothing is
// scheduled yet, so it always reports idle.
bool MDS_ReturnTrue();
// Copies the arguments of the media on the drum; with none on the drum the
// output is left as given. Returns 0.
u16 MDS_DrumMediaArgumentsGet(MDS_Arguments* arguments);
