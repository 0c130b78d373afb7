// MDS: the media scheduler (subsystem id 53).
#pragma once

#include "host/types.h"

// Start-up: creates the scheduler's queue, task and semaphores.
void MDSINIT_Initialize();

// The scheduler's idle query: true while the machine is idle. Nothing is
// scheduled yet, so it always reports idle.
bool MDS_ReturnTrue();
