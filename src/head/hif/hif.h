// HIF: the blocking exposure-head interface (subsystem id 42).
#pragma once

#include "host/types.h"

// Start-up: registers the head interface and creates its task and queues.
void HIF_Initialize();
