// MIC: image control (subsystem id 52).
#pragma once

#include "host/types.h"

inline constexpr u16 MIC_ERR_NOT_FOUND = 38246;

// Start-up: creates the image-control task and its queue.
void MIC_Initialize();

// The image-control task that holds a media instance (38246 when none does).
u16 MIC_MediaInstanceTaskFind(u16 media_instance, u8* task);

// A 162-byte image parameter record.
struct MIC_ImageParams;
inline constexpr u32 MIC_IMAGE_PARAMS_BYTES = 162;
// Resets an image parameter record to its defaults.
void MIC_ImageParamDefaultsSet(MIC_ImageParams* params);
