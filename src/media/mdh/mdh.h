// MDH: the media-handler core (subsystem id 72).
#pragma once

#include "host/types.h"

// Start-up: creates a task, a command queue and two semaphores per processor.
void MDHINIT_Initialize();

// True while media lies partly on the drum. No media is handled yet: false.
bool MDH_DrumPartiallyLoadedGet();
// Selectors 0..6 set or clear processor 0..6's simulation flag (4 is the
// engine), 7 the whole handler's mark; any other selector returns 1.
u16 MDH_SimulationSet(u8 selector, u8 on);
// Selector 0 reads the engine processor's flag, 1 the whole handler's
// mark; any other selector returns 1 and leaves the output alone.
u16 MDH_SimulationGet(u8 selector, u8* on);
