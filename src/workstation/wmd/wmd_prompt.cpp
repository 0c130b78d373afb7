// Operator prompts of the workstation link: six slots on two active lists (suspend conditions
// first, then general prompts), the prompt status list and the workstation's prompt commands.

#include <cstring>

#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd_private.h"

namespace {

// Errors are printed at service level; the button-press trace goes out at expert level.
constexpr VbsMsgId WMDPROMPT_SERVICE = VBS_SERVICE | WMD_SUBSYSTEM_ID;
constexpr VbsMsgId WMDPROMPT_EXPERT = VBS_EXPERT | WMD_SUBSYSTEM_ID;
// Written into byte 1 of the prompt status list.
constexpr u8 WMDPROMPT_LIST_MARK = 10;
// Byte 4 of the info answer for every type whose fixed part is not 7 bytes.
constexpr u8 WMDPROMPT_DISPLAY_FLAG = 15;
// Added to the fixed size for byte 5 of the info answer when the prompt has buttons, so a 9-byte
// fixed part gives 17.
constexpr u16 WMDPROMPT_MESSAGE_HEADER = 8;

// Lazy setup, so a prompt call made before WMD_PromptTableInit still works on a cleared table.
void WMDPROMPT_Ready() {
    if (!g_wmd.prompts_ready)
        WMD_PromptTableInit();
}

// Null for a slot out of range or not allocated; callers turn that into WMD_ERR_INVALID_HANDLE.
WmdPrompt* WMDPROMPT_Get(u8 slot) {
    WMDPROMPT_Ready();
    if (slot >= WMD_PROMPT_SLOTS || (g_wmd.prompts[slot].flags & WMD_PROMPT_ALLOCATED) == 0)
        return nullptr;
    return &g_wmd.prompts[slot];
}

// Chosen from the SUSPEND_LIST flag, which WMD_PromptSetup only changes while the prompt is
// inactive, so unlinking searches the same list activation used.
u8* WMDPROMPT_ListHead(const WmdPrompt& prompt) {
    return (prompt.flags & WMD_PROMPT_SUSPEND_LIST) != 0 ? &g_wmd.suspend_head
                                                         : &g_wmd.general_head;
}

// Walks a pointer to each link, so taking out the head or a middle entry is the same step; a slot
// not found leaves the list as it was.
void WMDPROMPT_Unlink(u8 slot) {
    WmdPrompt& prompt = g_wmd.prompts[slot];
    for (u8* link = WMDPROMPT_ListHead(prompt); *link != WMD_PROMPT_NONE;
         link = &g_wmd.prompts[*link].next) {
        if (*link == slot) {
            *link = prompt.next;
            break;
        }
    }
    prompt.next = WMD_PROMPT_NONE;
}

// Size of the fixed part of a prompt's information by type.
u16 WMDPROMPT_FixedBytes(u32 type) {
    // Types not listed get 7 bytes, which carry no data bytes; 9 adds two data bytes, 8 adds one
    // and 11 adds four.
    switch (type) {
    case 256:
    case 258:
    case 260:
        return 9;
    case 263:
        return 8;
    case 267:
        return 11;
    default:
        return 7;
    }
}

u8* WMDPROMPT_Buffer() {
    void* buffer = nullptr;
    // A nonzero return from RIF_MsgMAlloc yields null and no buffer.
    if (RIF_MsgMAlloc(&buffer) != 0)
        return nullptr;
    return static_cast<u8*>(buffer);
}

// The slot of the prompt id named by the request's first data byte, or an error.
u16 WMDPROMPT_RequestSlot(u8 handle, u8* slot, u8* button) {
    u8* data = nullptr;
    u16 length = 0;
    // With a button wanted, the request needs two bytes (prompt id, then button id); otherwise
    // one.
    if (WMD_RequestDataGet(handle, &data, &length) != 0)
        return WMD_ERR_INVALID_HANDLE;
    if (length < (button != nullptr ? 2 : 1))
        return RIF_ERR_INVALID_PARAMETER;
    if (button != nullptr)
        *button = data[1];
    return WMD_PromptFind(data[0], slot);
}

} // namespace

// next and linked are set to WMD_PROMPT_NONE explicitly, since 0 is a valid slot index and a
// zeroed record would otherwise point at slot 0.
void WMD_PromptTableInit() {
    for (WmdPrompt& prompt : g_wmd.prompts) {
        prompt = {};
        prompt.next = WMD_PROMPT_NONE;
        prompt.linked = WMD_PROMPT_NONE;
    }
    g_wmd.general_head = WMD_PROMPT_NONE;
    g_wmd.suspend_head = WMD_PROMPT_NONE;
    g_wmd.next_prompt_id = 1;
    g_wmd.prompts_allocated = 0;
    g_wmd.prompts_max = 0;
    g_wmd.lockout_slot = WMD_PROMPT_NONE;
    g_wmd.prompts_ready = true;
}

// Takes the lowest free slot; with none free it returns WMD_ERR_PROMPT_TABLE_FULL and leaves *slot
// untouched.
u16 WMD_PromptAllocate(u8* slot) {
    WMDPROMPT_Ready();
    for (u8 i = 0; i < WMD_PROMPT_SLOTS; ++i) {
        WmdPrompt& prompt = g_wmd.prompts[i];
        if ((prompt.flags & WMD_PROMPT_ALLOCATED) != 0)
            continue;
        prompt = {};
        prompt.next = WMD_PROMPT_NONE;
        prompt.linked = WMD_PROMPT_NONE;
        prompt.flags = WMD_PROMPT_ALLOCATED;
        prompt.id = g_wmd.next_prompt_id;
        // After id 255 the next prompt gets 1.
        g_wmd.next_prompt_id = g_wmd.next_prompt_id == 255 ? 1 : g_wmd.next_prompt_id + 1;
        ++g_wmd.prompts_allocated;
        if (g_wmd.prompts_allocated > g_wmd.prompts_max)
            g_wmd.prompts_max = g_wmd.prompts_allocated;
        *slot = i;
        return 0;
    }
    return WMD_ERR_PROMPT_TABLE_FULL;
}

// Allowed only while the prompt is inactive; it also sets buttons to 0, so buttons must be added
// after setup. An error code with no details is replaced by WMD_ERR_INTERNAL and that code's
// details.
u16 WMD_PromptSetup(u8 slot, u32 suspend_list, u32 type, u16 error, const char*,
                    WMD_PromptCloseCallback close) {
    WmdPrompt* prompt = WMDPROMPT_Get(slot);
    if (prompt == nullptr)
        return WMD_ERR_INVALID_HANDLE;
    if ((prompt->flags & WMD_PROMPT_IS_ACTIVE) != 0)
        return WMD_ERR_PROMPT_ACTIVE;
    prompt->flags = static_cast<u8>((prompt->flags & ~WMD_PROMPT_SUSPEND_LIST) |
                                    (suspend_list != 0 ? WMD_PROMPT_SUSPEND_LIST : 0));
    prompt->type = type;
    prompt->error = error;
    ERR_ErrorDetails details = {};
    if (ERR_ErrorDetailsGet(error, &details) != 0) {
        VBS_Printf(WMDPROMPT_SERVICE, "Could not get information for error code %lu\n",
                   static_cast<unsigned long>(error));
        prompt->error = WMD_ERR_INTERNAL;
        ERR_ErrorDetailsGet(WMD_ERR_INTERNAL, &details);
    }
    prompt->text = details.description;
    std::memcpy(prompt->words, details.words, sizeof prompt->words);
    prompt->close = close;
    prompt->buttons = 0;
    return 0;
}

// Buttons are kept in the order added; duplicate ids are accepted.
u16 WMD_PromptButtonAdd(u8 slot, u8 button, const char* label, WMD_PromptPressCallback press) {
    WmdPrompt* prompt = WMDPROMPT_Get(slot);
    if (prompt == nullptr)
        return WMD_ERR_INVALID_HANDLE;
    if ((prompt->flags & WMD_PROMPT_IS_ACTIVE) != 0)
        return WMD_ERR_PROMPT_ACTIVE;
    if (prompt->buttons >= WMD_PROMPT_BUTTONS)
        return WMD_ERR_TOO_MANY_BUTTONS;
    prompt->button[prompt->buttons++] = {button, label, press};
    return 0;
}

// At most 4 bytes are copied and the rest keep their values, so a length of 2 fills data[0] and
// data[1] only.
u16 WMD_PromptDataSet(u8 slot, const void* data, u16 length) {
    WmdPrompt* prompt = WMDPROMPT_Get(slot);
    if (prompt == nullptr)
        return WMD_ERR_INVALID_HANDLE;
    std::memcpy(prompt->data, data, length < 4 ? length : 4);
    return 0;
}

// Pushes the prompt onto the front of its list, so the newest active prompt is listed first in its
// list; a prompt that is already active returns 0 and sends no status.
u16 WMD_PromptActivate(u8 slot) {
    WmdPrompt* prompt = WMDPROMPT_Get(slot);
    if (prompt == nullptr)
        return WMD_ERR_INVALID_HANDLE;
    if ((prompt->flags & WMD_PROMPT_IS_ACTIVE) != 0)
        return 0;
    u8* head = WMDPROMPT_ListHead(*prompt);
    prompt->next = *head;
    *head = slot;
    prompt->flags |= WMD_PROMPT_IS_ACTIVE;
    WMD_PromptStatusSend();
    return 0;
}

// The close callback runs while the record is still intact and before unlinking; the record is
// then zeroed so WMD_PromptAllocate can reuse the slot, and the caller's slot variable becomes
// WMD_PROMPT_NONE.
u16 WMD_PromptRemove(u8* slot) {
    if (slot == nullptr)
        return WMD_ERR_INVALID_HANDLE;
    const u8 index = *slot;
    WmdPrompt* prompt = WMDPROMPT_Get(index);
    if (prompt == nullptr)
        return WMD_ERR_INVALID_HANDLE;
    if (prompt->close != nullptr)
        prompt->close(index);
    if ((prompt->flags & WMD_PROMPT_IS_ACTIVE) != 0)
        WMDPROMPT_Unlink(index);
    *prompt = {};
    prompt->next = WMD_PROMPT_NONE;
    prompt->linked = WMD_PROMPT_NONE;
    *slot = WMD_PROMPT_NONE;
    WMD_PromptStatusSend();
    if (g_wmd.prompts_allocated > 0)
        --g_wmd.prompts_allocated;
    return 0;
}

// A linear search over allocated slots; if two prompts share an id after the counter wraps, the
// lower slot wins.
u16 WMD_PromptFind(u8 prompt_id, u8* slot) {
    WMDPROMPT_Ready();
    if (prompt_id == 0)
        return WMD_ERR_INVALID_PROMPT_ID;
    for (u8 i = 0; i < WMD_PROMPT_SLOTS; ++i) {
        const WmdPrompt& prompt = g_wmd.prompts[i];
        if ((prompt.flags & WMD_PROMPT_ALLOCATED) != 0 && prompt.id == prompt_id) {
            *slot = i;
            return 0;
        }
    }
    return WMD_ERR_INVALID_PROMPT_ID;
}

// Layout: byte 0 is the count, byte 1 is the list mark, then the ids, suspend list first. The
// count is shared by both lists and capped at WMD_PROMPT_SLOTS + 1, so a list that links back on
// itself stops there. The buffer needs WMD_PROMPT_SLOTS + 3 bytes, and the result is the count
// plus 2.
u16 WMD_PromptStatusGet(u8* buffer) {
    WMDPROMPT_Ready();
    u8 n = 0;
    for (u8 head : {g_wmd.suspend_head, g_wmd.general_head}) {
        for (u8 slot = head; slot != WMD_PROMPT_NONE && n < WMD_PROMPT_SLOTS + 1;
             slot = g_wmd.prompts[slot].next)
            buffer[2 + n++] = g_wmd.prompts[slot].id;
    }
    if (n > WMD_PROMPT_SLOTS) {
        VBS_Printf(WMDPROMPT_SERVICE, "\nERROR! Prompt integrity failure in WMD_PromptStatusGet\n");
        n = WMD_PROMPT_SLOTS;
    }
    buffer[0] = n;
    buffer[1] = WMDPROMPT_LIST_MARK;
    return static_cast<u16>(n + 2);
}

u16 WMD_PromptStatusSend() {
    // Before the task and its queue exist, nothing is sent and the result is 0.
    if (!g_wmd.started)
        return 0;
    u8* data = WMDPROMPT_Buffer();
    if (data == nullptr)
        return WMD_ERR_INTERNAL;
    const u16 length = WMD_PromptStatusGet(data);
    WMD_UnsolicitedStatusSend(WMD_PROMPT_STATUS, data, length);
    return 0;
}

// Counts only active prompts raised with this error code.
u16 WMD_PromptActiveCount(u16 error) {
    WMDPROMPT_Ready();
    u16 count = 0;
    for (const WmdPrompt& prompt : g_wmd.prompts)
        if ((prompt.flags & WMD_PROMPT_IS_ACTIVE) != 0 && prompt.error == error)
            ++count;
    return count;
}

namespace {

// The prompt a query names and a buffer for its answer; with either missing the
// query is answered with the error here and the result is null.
const WmdPrompt* WMDPROMPT_QueryStart(u8 handle, u8** buffer) {
    u8 slot = WMD_PROMPT_NONE;
    const u16 status = WMDPROMPT_RequestSlot(handle, &slot, nullptr);
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return nullptr;
    }
    *buffer = WMDPROMPT_Buffer();
    if (*buffer == nullptr) {
        WMD_CommandErrorSend(handle, WMD_ERR_INTERNAL);
        return nullptr;
    }
    return &g_wmd.prompts[slot];
}

} // namespace

// ---- Workstation commands
// -------------------------------------------------------------------------

void WMD_PromptInfoQuery(u8 handle) {
    u8* answer = nullptr;
    const WmdPrompt* found = WMDPROMPT_QueryStart(handle, &answer);
    if (found == nullptr)
        return;
    const WmdPrompt& prompt = *found;
    const u16 fixed = WMDPROMPT_FixedBytes(prompt.type);
    answer[0] = prompt.id;
    answer[1] = static_cast<u8>(prompt.buttons);
    answer[2] = static_cast<u8>(prompt.type >> 8);
    answer[3] = static_cast<u8>(prompt.type);
    answer[4] = fixed != 7 ? WMDPROMPT_DISPLAY_FLAG : 0;
    answer[5] = prompt.buttons > 0 ? static_cast<u8>(fixed + WMDPROMPT_MESSAGE_HEADER) : 0;
    answer[6] = 0;
    if (fixed == 9) {
        // Two data bytes are sent high byte first, taking data[1] before data[0].
        answer[7] = prompt.data[1];
        answer[8] = prompt.data[0];
    } else if (fixed == 8) {
        answer[7] = prompt.data[0];
    } else if (fixed == 11) {
        u32 value = 0;
        // The four data bytes are read as a native u32 and sent most significant byte first.
        std::memcpy(&value, prompt.data, sizeof value);
        answer[7] = static_cast<u8>(value >> 24);
        answer[8] = static_cast<u8>(value >> 16);
        answer[9] = static_cast<u8>(value >> 8);
        answer[10] = static_cast<u8>(value);
    }
    u16 at = fixed;
    for (u16 i = 0; i < prompt.buttons; ++i) {
        const WmdPromptButton& button = prompt.button[i];
        const std::size_t label = button.label != nullptr ? std::strlen(button.label) : 0;
        // Checked before writing, so the first button that does not fit and all those after it are
        // left out.
        if (at + 3 + label > RIF_BUFFER_DATA_BYTES)
            break;
        answer[at++] = button.id;
        answer[at++] = 0;
        answer[at++] = static_cast<u8>(label);
        std::memcpy(answer + at, button.label, label);
        at = static_cast<u16>(at + label);
    }
    WMD_CommandResponseSend(handle, answer, at);
}

void WMD_PromptErrorQuery(u8 handle) {
    u8* block = nullptr;
    const WmdPrompt* found = WMDPROMPT_QueryStart(handle, &block);
    if (found == nullptr)
        return;
    const WmdPrompt& prompt = *found;
    // length starts as the buffer's capacity and is passed by address to RIF_ErrorMsgBuild; the
    // value it holds afterwards is the length sent.
    u16 length = RIF_BUFFER_DATA_BYTES;
    // code is passed by address, so ERR_ParamErrorGet may change it before the message is built.
    u16 code = prompt.error;
    ERR_ParamErrorGet(&code, nullptr);
    RIF_ErrorMsgBuild(block, code, prompt.words, &length);
    WMD_ErrorQueryResponseSend(handle, 0, block, length);
}

// Button id 0 removes the prompt without calling any press callback, although its close callback
// still runs. An unknown button id answers WMD_ERR_INVALID_BUTTON and leaves the prompt in place.
void WMD_PromptButtonPress(u8 handle) {
    u8 slot = WMD_PROMPT_NONE;
    u8 button_id = 0;
    u16 status = WMDPROMPT_RequestSlot(handle, &slot, &button_id);
    if (status == 0 && button_id != 0) {
        const WmdPrompt& prompt = g_wmd.prompts[slot];
        // The id is saved before the callback, because the callback may zero the record or let a
        // new prompt take the slot.
        const u8 prompt_id = prompt.id;
        const WmdPromptButton* button = nullptr;
        // If ids repeat, the last matching button is used.
        for (u16 i = 0; i < prompt.buttons; ++i)
            if (prompt.button[i].id == button_id)
                button = &prompt.button[i];
        if (button == nullptr) {
            status = WMD_ERR_INVALID_BUTTON;
        } else {
            VBS_Printf(WMDPROMPT_EXPERT, "Button Press: Ind=%.2X, Button=%.2X\n",
                       static_cast<unsigned>(slot), static_cast<unsigned>(button_id));
            if (button->press != nullptr)
                button->press(slot, button_id);
            // A press callback may already have removed its prompt (a suspend prompt is taken
            // down by the suspend queue): that is the press done.
            const WmdPrompt& after = g_wmd.prompts[slot];
            // Comparing the id keeps a new prompt that took over the slot during the callback from
            // being removed.
            if ((after.flags & WMD_PROMPT_ALLOCATED) != 0 && after.id == prompt_id)
                status = WMD_PromptRemove(&slot);
        }
    } else if (status == 0) {
        status = WMD_PromptRemove(&slot);
    }
    if (status != 0)
        WMD_CommandErrorSend(handle, status);
    else
        WMD_CommandResponseSend(handle, nullptr, 0);
}
