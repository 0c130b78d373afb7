// DTL: the head communication port (subsystem id 112).
#pragma once

#include "host/types.h"

// Start-up: creates the port's semaphore, HISR, timer and channel queues.
void DTL_Initialize();
