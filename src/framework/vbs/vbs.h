// VBS: verbose diagnostic output filtered by subsystem and user level
// (subsystem id 30).
#pragma once

#include <cstdarg>

#include "host/types.h"

// Bits 12-15 the level, bits 0-7 the subsystem id.
using VbsMsgId = u16;
inline constexpr u16 VBS_CUSTOMER = 0x8000;
inline constexpr u16 VBS_SERVICE = 0xC000;
inline constexpr u16 VBS_EXPERT = 0xE000;
inline constexpr u16 VBS_DEBUG = 0xF000;
inline constexpr u16 VBS_ALWAYS = 0x0000;

s32 VBS_Printf(VbsMsgId id, const char* format, ...);
s32 VBS_Vprintf(VbsMsgId id, const char* format, va_list args);
// With the arguments as argument words (error descriptions).
s32 VBS_PrintfArgs(VbsMsgId id, const char* format, const uword* words);
bool VBS_IsEnabled(VbsMsgId id);

void VBS_Initialize();
