// IBM: the iButton items (subsystem id 88).
#pragma once

#include "host/kernel.h"
#include "host/types.h"

// Start-up: creates the item scan task and its locks.
void IBM_Initialize();

// The lock "IBMBLOCK" that serialises every 1-Wire transaction; nullptr
// until the start-up created it.
NU_SEMAPHORE* IBM_BlockLockGet();
