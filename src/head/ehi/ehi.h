// EHI: the exposure head interface core (subsystem id 115).
#pragma once

#include "host/types.h"

// Start-up: creates the core's tasks, queues, timer, event group and semaphore.
void EHI_Initialize();
