// DRS: the drum servo (subsystem id 47).
#pragma once

#include "host/types.h"

// Start-up: creates the drum servo's queues, timer and task.
void DRS_Initialize();
