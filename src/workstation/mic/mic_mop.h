// The image control's console, its parameter overrides and the image statistics.
#pragma once

#include "host/types.h"
#include "workstation/mic/mic.h"

// Kinds of a finished job counted into the image statistics (group 16).
inline constexpr u32 MIC_STATS_SUCCESS = 0;     // 1601
inline constexpr u32 MIC_STATS_ERROR = 1;       // 1602
inline constexpr u32 MIC_STATS_CANCELLED = 2;   // 1603
inline constexpr u32 MIC_STATS_TEST = 3;        // 1604
inline constexpr u32 MIC_STATS_FALSE_EDGE = 4;  // 1605
inline constexpr u32 MIC_STATS_FAILED_EDGE = 5; // 1606

// Creates the console's records and registers the "image" and "group" commands (start-up; a
// failure is fatal).
void MICMOP_Init();

// Adds one to the counter of the kind (any unknown kind counts as an error). A counter that
// cannot be read or written is fatal.
void MICUTIL_ImageStatsUpdate(u32 kind);

// Writes every override that is set into the parameters, under their semaphore.
void MICMOP_ImageParamOverridesApply(MIC_ImageParams* params);

// Prints the parameters for a console requester, under their semaphore (null: fatal 38236).
void MICMOP_ImageParamPrint(MIC_ImageParams* params, u32 requester);
