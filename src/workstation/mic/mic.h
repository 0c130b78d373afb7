// MIC: image control (subsystem id 52).
#pragma once

#include "host/types.h"

// Start-up: creates the image-control task and its queue.
void MIC_Initialize();
