// IBM: the iButton items (subsystem id 88).
#pragma once

#include "host/types.h"

// Start-up: creates the item scan task and its locks.
void IBM_Initialize();
