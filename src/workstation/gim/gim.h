// GIM: the workstation command handlers (subsystem id 64).
#pragma once

#include "host/types.h"

// Start-up: registers the command handlers and creates their task.
void GIM_Initialize();
