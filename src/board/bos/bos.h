// BOS: the blinking output server (subsystem id 114).
#pragma once

#include "host/types.h"

// Start-up: `rate_ms` is the base rate of every pattern step, in ms.
void BOS_Initialize(u32 rate_ms);
