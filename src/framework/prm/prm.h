// PRM: parameter groups and values (subsystem id 10).
#pragma once

#include "host/types.h"

// Start-up: prepares the group slots; groups register after it.
void PRM_Initialize();

// Reads a parameter's whole value into `buffer` of `size` bytes.
u16 PRM_ParameterGet(u16 key, void* buffer, u16 size);
