// STA: statistics (subsystem id 121).
#pragma once

#include "host/types.h"

// Start-up: creates the statistics task, queue and timer.
void STA_Initialize();
