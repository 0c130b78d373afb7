// LCA: the data-path device's register layer (subsystem id 48).
#pragma once

#include "host/types.h"

// Start-up: locates the register groups and brings the device up.
void LCA_Initialize();
