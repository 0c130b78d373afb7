// MDH: the media-handler core (subsystem id 72).
#pragma once

#include "host/types.h"

// Start-up: creates a task, a command queue and two semaphores per processor.
void MDHINIT_Initialize();
