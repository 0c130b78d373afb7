// DEB: debris removal control (subsystem id 100).
#pragma once

#include "host/types.h"

struct MsgRecord;

// The answer callback of a request: it owns the message and releases it.
using DEB_Callback = u16 (*)(MsgRecord* message, void* context);

// Debris option masks.
inline constexpr u32 DEB_OPTION_AIR_JET = 1;
inline constexpr u32 DEB_OPTION_POC = 2;
inline constexpr u32 DEB_OPTION_PACC_OFFSET = 4;
inline constexpr u32 DEB_OPTION_PACC_FLEXO = 8;
inline constexpr u32 DEB_OPTION_FAST_MONITOR = 0x10;

// Start-up: creates the debris task, its queue and timers and reads its
// parameters.
void DEB_Initialize();

// Requests to the debris task; the answer comes later through the callback.
u16 DEB_OptionsOnRequest(void* context, DEB_Callback callback, u32 mask);
u16 DEB_OptionsOffRequest(void* context, DEB_Callback callback, u32 mask, u32 main_pixels,
                          u16 main_dpi, u32 sub_pixels, u16 sub_dpi, u16 percent, s32 emissions);
u16 DEB_PixelCountingDebrisOff(void* context, DEB_Callback callback, u32 mask, u32 plotted_area,
                               s32 emissions);
// The error that stopped monitoring (0 none); running is true while the
// options run and are monitored.
u16 DEB_StatusGet(bool* running);
