// GIM internals shared by its source files.
#pragma once

#include "host/kernel.h"
#include "workstation/gim/gim.h"

struct GimPromptInfo {
    u32 kind; // 1 load or unload prompt, 0 free
    u32 key;  // media instance
    u8 slot;
};

struct GimSuspendElement {
    u8 next;
    u8 id;
    u32 type;
    u16 error;
    u32 buttons;
    u32 data;
    GIM_SuspendCallback callback; // none: the element is free
};

inline constexpr u8 GIM_SUSPEND_END = GIM_SUSPEND_QUEUE_SIZE;
inline constexpr u16 GIM_PROMPT_INFO_MAX = 4 * 99;
inline constexpr u16 GIM_SUSPEND_TEXT = 256;

struct GimState {
    NU_SEMAPHORE prompt_semaphore;  // "GIMPIASM"
    NU_SEMAPHORE suspend_semaphore; // "GIMSUSSM"
    GimPromptInfo prompts[GIM_PROMPT_INFO_MAX];
    u16 prompt_count; // 4 x image tasks
    u8 load_slot;     // the newest load or unload prompt
    GimSuspendElement queue[GIM_SUSPEND_QUEUE_SIZE];
    u8 head;
    u8 tail;
    u8 current;
    u8 shown_slot;
    u32 saved_status;
    u16 shown_error;
    char text[GIM_SUSPEND_TEXT];
    u8 next_id;
    u8 bypass_slot;
    u32 bypass_time;
    bool ready;
};

extern GimState g_gim;

void GIMCORE_PromptInfoInit();
u16 GIMCORE_PromptInfoAdd(u32 kind, u32 key, u8 slot);
u16 GIMCORE_PromptInfoRemove(u32 kind, u32 key);
u16 GIMCORE_PromptInfoFind(u32 kind, u32 key, u8* slot);

void GIMDATA_SuspendQueueInit();
u16 GIMDATA_SuspendQueueElementAdd(u8* id, u32 type, u16 error, u32 buttons,
                                   GIM_SuspendCallback callback, u32 data);
u16 GIMDATA_SuspendQueueElementRemove(u8 id);
void GIMDATA_SuspendQueueUpdate();
