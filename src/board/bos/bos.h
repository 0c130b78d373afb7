// BOS: the blinking output server (subsystem id 114).
//
// Drives small groups of digital outputs through repeating patterns: a timer
// steps every running group and writes its outputs through the I/O scanner.
#pragma once

#include "board/ios/ios.h"
#include "host/types.h"

inline constexpr u16 BOS_SUBSYSTEM_ID = 114;

// Error codes of group 114.
inline constexpr u16 BOS_NOT_INITIALIZED = 44401;
inline constexpr u16 BOS_RATE_TOO_SMALL = 44402;
inline constexpr u16 BOS_OUTPUT_IN_USE = 44403;
inline constexpr u16 BOS_TOO_MANY_OUTPUTS = 44404;
inline constexpr u16 BOS_BAD_HANDLE = 44405;
inline constexpr u16 BOS_BAD_STATE = 44406;
inline constexpr u16 BOS_NO_GROUPS = 44407;
inline constexpr u16 BOS_NO_HANDLE = 44408;

// Group states.
inline constexpr u16 BOS_RUN = 0;
inline constexpr u16 BOS_OFF = 1;
inline constexpr u16 BOS_HOLD = 2;

inline constexpr u16 BOS_MAX_GROUPS = 15;
inline constexpr u16 BOS_MAX_OUTPUTS = 15;
// Ends a pattern; bit i of every other word is output i's value in that step.
inline constexpr u16 BOS_PATTERN_END = 0x8000;

// Step words ended by BOS_PATTERN_END; kept by the group, not copied.
using BosPattern = const u16*;

// The pattern a group runs and where it is in it, replaced as a whole.
struct BosPatternState {
    BosPattern pattern;
    u16 length;   // steps before the end word
    u16 index;    // current step
    u16 counter;  // timer periods into the current step
    u16 multiple; // timer periods per step
};

struct BosGroup {
    u16 state;
    BosPatternState run;
    u16 output_count;
    IosPointHandle outputs[BOS_MAX_OUTPUTS];
};

// Start-up: `rate_ms` (at least 50) is the base period of every step.
void BOS_Initialize(u32 rate_ms);
u16 BOS_RateGet(u32* rate_ms);
// Creates a group, off, of `count` outputs named by the following
// `const char*` arguments (`count` is 32 bits wide: the arguments start after
// it, and a narrower last parameter would be promoted, which va_start forbids).
u16 BOS_GroupCreate(u16* handle, BosPattern pattern, u16 rate_multiple, u32 count, ...);
u16 BOS_PatternUpdate(u16 handle, BosPattern pattern, u16 rate_multiple);
u16 BOS_GroupControl(u16 handle, u16 state);

// Registers the "bos" record.
void BOSMOP_Initialize();
