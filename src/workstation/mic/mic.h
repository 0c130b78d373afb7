// MIC: image control (subsystem id 52).
#pragma once

#include "host/types.h"

inline constexpr u16 MIC_ERR_NOT_FOUND = 38246;

// Start-up: creates the image-control task and its queue.
void MIC_Initialize();

// The image-control task that holds a media instance (38246 when none does).
u16 MIC_MediaInstanceTaskFind(u16 media_instance, u8* task);
