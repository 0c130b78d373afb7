// DF1: the DF1 serial link protocol (subsystem id 105).
#pragma once

#include "host/types.h"

// Start-up: registers the subsystem, its errors and console commands.
void DF1_Initialize();
