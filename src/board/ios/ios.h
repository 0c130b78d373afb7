// IOS: I/O points and their scanner (subsystem id 65).
#pragma once

#include "host/types.h"

// Selects how remote groups are scanned (1 or 2); called before
// IOS_Initialize. Returns 0 or an error code.
u16 IOS_ModeSet(u16 mode);

// Start-up: creates the scanner's tasks, timer and semaphores and builds the
// group tables.
void IOS_Initialize();
