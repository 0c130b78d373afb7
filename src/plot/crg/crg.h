// CRG: the carriage (subsystem id 103).
#pragma once

#include "host/types.h"

// Start-up: creates the carriage's queues, timer and task.
void CRG_Initialize();
