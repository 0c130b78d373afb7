// MDH: the media-handler core (subsystem id 72).
#pragma once

#include "host/types.h"

// Start-up: creates a task, a command queue and two semaphores per processor.
void MDHINIT_Initialize();

// True while media lies partly on the drum. No media is handled yet: false.
bool MDH_DrumPartiallyLoadedGet();
