// WMD: the workstation link (subsystem id 58).
#pragma once

#include "host/types.h"

// Start-up: creates the link's tasks and tables; the start-up routine
// passes 0.
void WMD_Initialize(u32 reserved);

// The system status reported to the workstation: 0 Undefined, 1 Ready,
// 2 Initializing, 3 Startup, 4 Active, 5 Suspended, 6 Warning, 7 Lockout,
// 21 Error. Returns 0.
u16 WMD_SystemStatusGet(u32* status);
inline constexpr u32 WMD_STATUS_READY = 1;

// ---- Operator prompts ---------------------------------------------------------------------------

inline constexpr u8 WMD_PROMPT_SLOTS = 6;
inline constexpr u8 WMD_PROMPT_NONE = 0xFF;
inline constexpr u32 WMD_PROMPT_GENERAL = 260;
inline constexpr u16 WMD_PROMPT_BAD_SLOT = 38801;
inline constexpr u16 WMD_PROMPT_TABLE_FULL = 38805;
inline constexpr u16 WMD_PROMPT_TOO_MANY_BUTTONS = 38806;
inline constexpr u16 WMD_PROMPT_ACTIVE = 38809;

using WMD_PromptCloseCallback = void (*)(u8 slot);

// Takes a free slot (38805 when all six are taken).
u16 WMD_PromptAllocate(u8* slot);
// Fills a taken slot that is not active yet (38801 bad slot, 38809 active).
u16 WMD_PromptSetup(u8 slot, u32 suspend_list, u32 type, u16 error, const char* text,
                    WMD_PromptCloseCallback close);
// At most four buttons a prompt (38806).
u16 WMD_PromptButtonAdd(u8 slot, u8 button, const char* label, const char* text);
u16 WMD_PromptActivate(u8 slot);
// Calls the close callback, frees the slot and sets *slot to 0xFF.
u16 WMD_PromptRemove(u8* slot);
// How many active prompts carry the error code (for the console and tests).
u16 WMD_PromptActiveCount(u16 error);
