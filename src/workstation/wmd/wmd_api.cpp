// Workstation link operations. For now no workstation connects, so the
// system status stays Ready and prompts are only kept in their slots.

#include "workstation/wmd/wmd.h"

namespace {

constexpr u8 WMD_PROMPT_BUTTONS = 4;

// allocated marks a slot as taken, active is set by WMD_PromptActivate, and buttons counts the
// buttons added since the last setup.
struct WmdPrompt {
    bool allocated;
    bool active;
    u8 id;
    u32 type;
    u16 error;
    u16 buttons;
    WMD_PromptCloseCallback close;
};

WmdPrompt g_wmd_prompts[WMD_PROMPT_SLOTS] = {};
// Last prompt id handed out. Ids run 1..255 and wrap to 1, so 0 is never given.
u8 g_wmd_prompt_id = 0;

WmdPrompt* WMD_PromptGet(u8 slot) {
    if (slot >= WMD_PROMPT_SLOTS || !g_wmd_prompts[slot].allocated)
        return nullptr;
    return &g_wmd_prompts[slot];
}

} // namespace

u16 WMD_SystemStatusGet(u32* status) {
    *status = WMD_STATUS_READY;
    return 0;
}

u16 WMD_PromptAllocate(u8* slot) {
    for (u8 i = 0; i < WMD_PROMPT_SLOTS; ++i) {
        if (g_wmd_prompts[i].allocated)
            continue;
        // Each allocation takes the next id, and after 255 the next one is 1. A fresh slot starts
        // inactive, with no buttons and no callback.
        g_wmd_prompt_id = g_wmd_prompt_id == 255 ? 1 : static_cast<u8>(g_wmd_prompt_id + 1);
        g_wmd_prompts[i] = WmdPrompt{true, false, g_wmd_prompt_id, 0, 0, 0, nullptr};
        *slot = i;
        return 0;
    }
    return WMD_PROMPT_TABLE_FULL;
}

// The suspend list and the text are not stored. Setup resets the button count to 0, so buttons are
// added after it.
u16 WMD_PromptSetup(u8 slot, u32, u32 type, u16 error, const char*, WMD_PromptCloseCallback close) {
    WmdPrompt* prompt = WMD_PromptGet(slot);
    if (prompt == nullptr)
        return WMD_PROMPT_BAD_SLOT;
    if (prompt->active)
        return WMD_PROMPT_ACTIVE;
    prompt->type = type;
    prompt->error = error;
    prompt->close = close;
    prompt->buttons = 0;
    return 0;
}

// Only the count is kept; the button number and the label are discarded.
u16 WMD_PromptButtonAdd(u8 slot, u8, const char*, const char*) {
    WmdPrompt* prompt = WMD_PromptGet(slot);
    if (prompt == nullptr)
        return WMD_PROMPT_BAD_SLOT;
    if (prompt->active)
        return WMD_PROMPT_ACTIVE;
    if (prompt->buttons >= WMD_PROMPT_BUTTONS)
        return WMD_PROMPT_TOO_MANY_BUTTONS;
    ++prompt->buttons;
    return 0;
}

// There is no check for a slot that is already active, so a second call also returns 0.
u16 WMD_PromptActivate(u8 slot) {
    WmdPrompt* prompt = WMD_PromptGet(slot);
    if (prompt == nullptr)
        return WMD_PROMPT_BAD_SLOT;
    prompt->active = true;
    return 0;
}

// The close callback runs while the slot is still allocated; after that the caller's handle reads
// 0xFF, which WMD_PromptGet rejects.
u16 WMD_PromptRemove(u8* slot) {
    if (slot == nullptr)
        return WMD_PROMPT_BAD_SLOT;
    WmdPrompt* prompt = WMD_PromptGet(*slot);
    if (prompt == nullptr)
        return WMD_PROMPT_BAD_SLOT;
    if (prompt->close != nullptr)
        prompt->close(*slot);
    *prompt = WmdPrompt{};
    *slot = WMD_PROMPT_NONE;
    return 0;
}

// Counts only activated prompts; slots that are allocated or set up but never activated are
// skipped.
u16 WMD_PromptActiveCount(u16 error) {
    u16 count = 0;
    for (const WmdPrompt& prompt : g_wmd_prompts)
        if (prompt.active && prompt.error == error)
            ++count;
    return count;
}
