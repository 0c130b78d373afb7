// VBS: verbose diagnostic output filtered by subsystem and user level
// (subsystem id 30).
//
// Every diagnostic line carries a message id: a level in bits 12-15 and the
// subsystem id in bits 0-7. Each subsystem has its own verbose level and
// there is one user level for all; a line prints when either lets it through
// and its subsystem is not off. Printed lines carry the level letter and the
// subsystem's code ("E MSG:     text") and go to the monitor console.
#pragma once

#include <cstdarg>

#include "host/types.h"

inline constexpr u16 VBS_SUBSYSTEM_ID = 30;

// Bits 12-15 the level, bits 0-7 the subsystem id.
using VbsMsgId = u16;
inline constexpr u16 VBS_CUSTOMER = 0x8000;
inline constexpr u16 VBS_SERVICE = 0xC000;
inline constexpr u16 VBS_EXPERT = 0xE000;
inline constexpr u16 VBS_DEBUG = 0xF000;
inline constexpr u16 VBS_ALWAYS = 0x0000; // printed unless the subsystem is off
inline constexpr u16 VBS_LEVEL_MASK = 0xF000;
inline constexpr u16 VBS_SUBSYSTEM_MASK = 0x00FF;

// Level numbers of the subsystems and of the user level. A subsystem at
// level n prints its lines of levels 0..n; at VBS_LEVEL_OFF nothing. The user
// level VBS_LEVEL_OFF ("no messages") adds nothing to the subsystems' levels.
inline constexpr u16 VBS_LEVEL_CUSTOMER = 0;
inline constexpr u16 VBS_LEVEL_SERVICE = 1;
inline constexpr u16 VBS_LEVEL_EXPERT = 2;
inline constexpr u16 VBS_LEVEL_DEBUG = 3;
inline constexpr u16 VBS_LEVEL_OFF = 4;

// Error codes of group 30.
inline constexpr u16 VBS_SUBSYSTEM_NOT_REGISTERED = 36001;
inline constexpr u16 VBS_DEVICE_NOT_APPLICABLE = 36002;

// Prints the line when the filter lets it through. Results: the number of
// characters of the printed line (prefix included), 0 when filtered out.
// Level bits other than the five above stop the firmware.
s32 VBS_Printf(VbsMsgId id, const char* format, ...);
s32 VBS_Vprintf(VbsMsgId id, const char* format, va_list args);
// With the arguments as argument words (error descriptions).
s32 VBS_PrintfArgs(VbsMsgId id, const char* format, const uword* words);
// The filter's answer without printing: lets callers skip costly diagnostics.
bool VBS_IsEnabled(VbsMsgId id);

// Subsystem levels (0..4). Id 0 sets every subsystem. An id that no
// subsystem registered gives VBS_SUBSYSTEM_NOT_REGISTERED and changes
// nothing. A change is saved at once; the result is the save's.
u16 VBS_SubsystemLevelSet(u16 subsystem, u16 level);
u16 VBS_SubsystemLevelGet(u16 subsystem, u16* level);
// The user level as level bits (VBS_ALWAYS: "no messages"). A change is
// saved at once; the result is the save's.
u16 VBS_UserLevelSet(u16 level_bits);
u16 VBS_UserLevelGet(u16* level_bits);

// The levels' record (key 4301 in the battery-backed store, 68 bytes).
u16 VBS_LevelsLoad();
u16 VBS_LevelsSave();

// Start-up, after every other subsystem has registered: registry record,
// error list, the name table from the registry, the stored levels, and the
// console block.
void VBS_Initialize();
// The "verbose" console block: registers it with the command tree.
void VBSMOP_CommandsRegister();
