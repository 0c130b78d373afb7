// The queue of suspends: operations that wait for the operator are queued here and shown one
// at a time, from the head, as a suspend prompt with their buttons. While any is queued the
// system status is Suspended; when the last one goes, the status from before comes back.

#include <cstring>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "workstation/gim/gim_private.h"
#include "workstation/wmd/wmd.h"

namespace {

// Keeps operator suspends in the fixed array g_gim.queue, linked from head to tail through each
// element's next index. GIM_SUSPEND_END marks the end, and an element with no callback counts as
// free. Adding, removing and updating take g_gim.suspend_semaphore. GIMDATA_SuspendQueueUpdate
// shows the head as a prompt, saving the system status and setting Suspended. A button press, or
// GIMDATA_SuspendAnswer, runs the element's callback, removes the element and updates again. An
// empty queue removes the prompt and restores the saved status.
constexpr VbsMsgId GIMDATA_CUSTOMER = VBS_CUSTOMER | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMDATA_EXPERT = VBS_EXPERT | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMDATA_DEBUG = VBS_DEBUG | GIM_SUBSYSTEM_ID;
// Modes passed to GIMCTPCORE_ErrorLightSet; they match its off and on modes.
constexpr u8 GIMDATA_LIGHT_OFF = 0;
constexpr u8 GIMDATA_LIGHT_ON = 2;
// Room for the formatted error text, with one byte kept back for the terminator.
constexpr u16 GIMDATA_FORMAT_BYTES = 2048;

// A button a suspend may offer: its mask within the element's buttons, the id its prompt button
// gets, and its label.
struct GimSuspendButton {
    u32 mask;
    u8 id;
    const char* label;
};

// clang-format off
constexpr GimSuspendButton GIMDATA_BUTTONS[] = {
    {GIM_BUTTON_RESUME, 133, "Resume"},
    {GIM_BUTTON_CANCEL, 134, "Cancel"},
    {GIM_BUTTON_RELEASE, 129, "Release"},
    {GIM_BUTTON_EJECT, 130, "Eject"},
    {GIM_BUTTON_MEDIA_REMOVED, 131, "Media Removed"},
    {GIM_BUTTON_LEAVE_ON, 132, "Leave On"},
};
// clang-format on

void GIMDATA_Obtain(const char* operation) {
    // Waits with no timeout; any semaphore failure is fatal with a boot restart, and operation
    // names the caller.
    if (NU_Obtain_Semaphore(&g_gim.suspend_semaphore, NU_SUSPEND) != NU_SUCCESS)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_BOOT, operation);
}

void GIMDATA_Release(const char* operation) {
    if (NU_Release_Semaphore(&g_gim.suspend_semaphore) != NU_SUCCESS)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_BOOT, operation);
}

// Output sink for UTL_Format that stops storing once limit characters are in out.
struct GimBoundedText {
    char* out;
    u16 length;
    u16 limit;
};

// Appends one character, or returns -1 once limit is reached, so nothing is written past it.
s32 GIMDATA_Put(char ch, void* user) {
    auto* text = static_cast<GimBoundedText*>(user);
    if (text->length >= text->limit)
        return -1;
    text->out[text->length++] = ch;
    return 0;
}

void GIMDATA_SuspendPress(u8 slot, u8 button_id);

// Shows a queued suspend as a prompt with its buttons; 0 or the slot operations' error.
u16 GIMDATA_SuspendPromptShow(const GimSuspendElement& element) {
    // shown_error is cleared first and set again only once the prompt is active, so a failed show
    // leaves it 0.
    g_gim.shown_error = 0;
    u8 slot = WMD_PROMPT_NONE;
    u16 status = WMD_PromptAllocate(&slot);
    if (status != 0)
        return status;
    u16 error = element.error;
    u16 code = error;
    uword words[ERR_ARG_WORDS] = {};
    // Unpacks a parameterized error into its base code and argument words. If the text for code
    // expects arguments but the error carried none, GIM_ERR_INTERNAL is shown instead of
    // formatting with empty argument words.
    const bool parameterized = ERR_ParamErrorGet(&code, words);
    const char* description = nullptr;
    ERR_ErrorStringGet(code, &description);
    if (!parameterized && UTL_FormatArgCount(description) != 0) {
        VBS_Printf(GIMDATA_EXPERT, "Expected parameterized error, but none given (%lu)!\n",
                   static_cast<unsigned long>(code));
        error = GIM_ERR_INTERNAL;
        code = GIM_ERR_INTERNAL;
        ERR_ErrorStringGet(code, &description);
    }
    char formatted[GIMDATA_FORMAT_BYTES];
    GimBoundedText text{formatted, 0, GIMDATA_FORMAT_BYTES - 1};
    UTL_Format(GIMDATA_Put, &text, description != nullptr ? description : "", nullptr, words);
    formatted[text.length] = '\0';
    // The formatted text must be shorter than GIM_SUSPEND_TEXT before it is copied into
    // g_gim.text; a longer text is fatal.
    if (text.length >= GIM_SUSPEND_TEXT)
        ERR_FatalError(GIM_ERR_INTERNAL, 0,
                       "Parameterized error string for GIM suspend is too long");
    std::strcpy(g_gim.text, formatted);

    VBS_Printf(GIMDATA_DEBUG, "New Prompt Handle = %lu\n", static_cast<unsigned long>(slot));
    status = WMD_PromptSetup(slot, 1, element.type, error, nullptr, nullptr);
    if (status == 0) {
        // Media prompts carry all 32 bits of data, instance and image together; other prompts
        // carry only its low 16 bits.
        const u16 bytes = element.type == WMD_PROMPT_MEDIA ? 4 : 2;
        if (bytes == 4) {
            status = WMD_PromptDataSet(slot, &element.data, 4);
        } else {
            const u16 data = static_cast<u16>(element.data);
            status = WMD_PromptDataSet(slot, &data, 2);
        }
    }
    char line[GIM_SUSPEND_TEXT + 64] = "Use ";
    // A button is added, in table order, for each mask set in the element; once any step fails,
    // the rest are skipped. With Resume and Cancel the monitor line reads Use 'Resume' 'Cancel' to
    // continue!
    for (const GimSuspendButton& button : GIMDATA_BUTTONS) {
        if (status != 0 || (element.buttons & button.mask) == 0)
            continue;
        status = WMD_PromptButtonAdd(slot, button.id, button.label, GIMDATA_SuspendPress);
        std::strcat(line, "'");
        std::strcat(line, button.label);
        std::strcat(line, "' ");
    }
    std::strcat(line, "to continue!\n");
    if (status == 0)
        status = WMD_PromptActivate(slot);
    if (status != 0) {
        WMD_PromptRemove(&slot);
        return status;
    }
    g_gim.shown_error = error;
    ERR_ErrorMonitorPrint(error, "**** Suspended");
    MON_Print(line);
    GIMCTPCORE_ErrorLightSet(GIMDATA_LIGHT_ON);
    // The previous prompt is removed only after the new one is active, so the workstation always
    // has a prompt between the two.
    if (g_gim.shown_slot != WMD_PROMPT_NONE && g_gim.shown_slot != slot)
        WMD_PromptRemove(&g_gim.shown_slot);
    g_gim.shown_slot = slot;
    return 0;
}

// Prompt callback of every suspend button. Presses on another slot, or when no suspend is current,
// are ignored.
void GIMDATA_SuspendPress(u8 slot, u8 button_id) {
    VBS_Printf(GIMDATA_DEBUG, "SUSPEND PROMPT BUTTON PRESS (handle = %lu, RIFButtonID = %lu)\n",
               static_cast<unsigned long>(slot), static_cast<unsigned long>(button_id));
    const GimSuspendButton* button = nullptr;
    for (const GimSuspendButton& row : GIMDATA_BUTTONS)
        if (row.id == button_id)
            button = &row;
    if (button == nullptr) {
        VBS_Printf(GIMDATA_CUSTOMER, "WARNING: unknown RIFButtonID %lu !\n",
                   static_cast<unsigned long>(button_id));
        return;
    }
    if (slot != g_gim.shown_slot || g_gim.current == GIM_SUSPEND_END) {
        VBS_Printf(GIMDATA_CUSTOMER, "Received GIM button callback for unknown prompt handle");
        return;
    }
    VBS_Printf(GIMDATA_CUSTOMER, "%s button pressed in response to a SUSPEND\n", button->label);
    // A copy, because removing the element clears its entry. The callback gets the suspend's id
    // and the button's mask before the element is removed and the next one is shown.
    const GimSuspendElement element = g_gim.queue[g_gim.current];
    if (element.callback != nullptr)
        element.callback(element.id, button->mask);
    GIMDATA_SuspendQueueElementRemove(element.id);
    GIMDATA_SuspendQueueUpdate();
}

u16 GIMDATA_Post(u8* suspend_id, u32 type, u16 error, u32 buttons, GIM_SuspendCallback callback,
                 u32 data) {
    // A null id pointer is fatal; the queue is updated only when the element was added.
    if (suspend_id == nullptr)
        ERR_FatalError(GIM_ERR_INTERNAL, 0, "GIM -> F_SuspendIdGet, NULL Pointer passed in");
    const u16 status =
        GIMDATA_SuspendQueueElementAdd(suspend_id, type, error, buttons, callback, data);
    if (status == 0)
        GIMDATA_SuspendQueueUpdate();
    return status;
}

} // namespace

void GIMDATA_SuspendQueueInit() {
    // Each element is marked free by its null callback, with next set to the end mark.
    for (GimSuspendElement& element : g_gim.queue)
        element = {GIM_SUSPEND_END, 0, 0, 0, 0, 0, nullptr};
    g_gim.head = GIM_SUSPEND_END;
    g_gim.tail = GIM_SUSPEND_END;
    g_gim.current = GIM_SUSPEND_END;
    g_gim.shown_slot = WMD_PROMPT_NONE;
    g_gim.saved_status = WMD_STATUS_READY;
    g_gim.shown_error = 0;
    g_gim.text[0] = '\0';
    g_gim.next_id = 0;
}

// Takes the lowest free index, gives it the next id and links it after the tail; on an empty queue
// it becomes both head and tail. A full queue returns GIM_ERR_SUSPEND_QUEUE_FULL.
u16 GIMDATA_SuspendQueueElementAdd(u8* id, u32 type, u16 error, u32 buttons,
                                   GIM_SuspendCallback callback, u32 data) {
    VBS_Printf(GIMDATA_EXPERT,
               "Added new suspend: Type:%lu, StringCode:%lu, Buttons:0x%04lx, Data:%lu\n",
               static_cast<unsigned long>(type), static_cast<unsigned long>(error),
               static_cast<unsigned long>(buttons), static_cast<unsigned long>(data));
    if (callback == nullptr)
        return GIM_ERR_INTERNAL; // an element without callback would read as free
    GIMDATA_Obtain("GIM -> GIMDATA_SuspendQueueElementAdd");
    u16 status = GIM_ERR_SUSPEND_QUEUE_FULL;
    for (u8 i = 0; i < GIM_SUSPEND_QUEUE_SIZE; ++i) {
        GimSuspendElement& element = g_gim.queue[i];
        if (element.callback != nullptr)
            continue;
        *id = g_gim.next_id++;
        VBS_Printf(GIMDATA_EXPERT, "Adding suspend ID:%lu\n", static_cast<unsigned long>(*id));
        element = {GIM_SUSPEND_END, *id, type, error, buttons, data, callback};
        if (g_gim.tail == GIM_SUSPEND_END)
            g_gim.head = i;
        else
            g_gim.queue[g_gim.tail].next = i;
        g_gim.tail = i;
        status = 0;
        break;
    }
    GIMDATA_Release("GIM -> GIMDATA_SuspendQueueElementAdd");
    return status;
}

// Walks from head while keeping the previous index, unlinks the matching element and moves tail
// back if it was last. Removing the only element leaves head and tail at the end mark. An unknown
// id returns GIM_ERR_SUSPEND_NOT_FOUND.
u16 GIMDATA_SuspendQueueElementRemove(u8 id) {
    VBS_Printf(GIMDATA_EXPERT, "Removing suspend ID:%lu\n", static_cast<unsigned long>(id));
    GIMDATA_Obtain("GIM -> GIMDATA_SuspendQueueElementRemove");
    u16 status = GIM_ERR_SUSPEND_NOT_FOUND;
    u8 previous = GIM_SUSPEND_END;
    for (u8 i = g_gim.head; i != GIM_SUSPEND_END; previous = i, i = g_gim.queue[i].next) {
        GimSuspendElement& element = g_gim.queue[i];
        if (element.id != id)
            continue;
        if (previous == GIM_SUSPEND_END)
            g_gim.head = element.next;
        else
            g_gim.queue[previous].next = element.next;
        if (g_gim.tail == i)
            g_gim.tail = previous;
        element = {GIM_SUSPEND_END, 0, 0, 0, 0, 0, nullptr};
        status = 0;
        break;
    }
    GIMDATA_Release("GIM -> GIMDATA_SuspendQueueElementRemove");
    return status;
}

void GIMDATA_SuspendQueueUpdate() {
    GIMDATA_Obtain("GIM -> GIMDATA_SuspendQueueUpdate");
    // With no suspend left, the prompt, light and saved status are put back only if a prompt was
    // shown.
    if (g_gim.head == GIM_SUSPEND_END) {
        VBS_Printf(GIMDATA_DEBUG, "Updating suspends: queue is empty no more suspends\n");
        if (g_gim.shown_slot != WMD_PROMPT_NONE) {
            WMD_PromptRemove(&g_gim.shown_slot);
            GIMCTPCORE_ErrorLightSet(GIMDATA_LIGHT_OFF);
            WMD_SystemStatusSet(g_gim.saved_status);
        }
        g_gim.current = GIM_SUSPEND_END;
    } else if (g_gim.head != g_gim.current || g_gim.shown_slot == WMD_PROMPT_NONE) {
        const GimSuspendElement& head = g_gim.queue[g_gim.head];
        VBS_Printf(GIMDATA_DEBUG, "Updating suspend: new suspend (index:%lu, ID:%lu)\n",
                   static_cast<unsigned long>(g_gim.head), static_cast<unsigned long>(head.id));
        GIMCTPCORE_ErrorLightSet(GIMDATA_LIGHT_OFF);
        u32 status = 0;
        WMD_SystemStatusGet(&status);
        if (status != WMD_STATUS_SUSPENDED)
            g_gim.saved_status = status;
        WMD_SystemStatusSet(WMD_STATUS_SUSPENDED);
        const u16 shown = GIMDATA_SuspendPromptShow(head);
        // If the show fails, current is not moved, so the next update tries the same head again.
        if (shown != 0)
            ERR_ErrorReport(shown, ERR_CAT_WARNING);
        else
            g_gim.current = g_gim.head;
    }
    GIMDATA_Release("GIM -> GIMDATA_SuspendQueueUpdate");
}

// The prompt's data tells the workstation which image waits: the image id of the task.
u16 GIM_SuspendPost(u8* suspend_id, u8 image_task, u16 error, u32 buttons,
                    GIM_SuspendCallback callback) {
    // The prompt data is the image id that GIMCORE_TaskImageIdGet gives for image_task.
    return GIMDATA_Post(suspend_id, WMD_PROMPT_GENERAL, error, buttons, callback,
                        GIMCORE_TaskImageIdGet(image_task));
}

// The media instance in the high half of the data, the image that holds it in the low half.
u16 GIM_SuspendPostMedia(u8* suspend_id, u16 media_instance, u16 error, u32 buttons,
                         GIM_SuspendCallback callback) {
    // image_id starts at 0, and the lookup's status is not checked. Instance 3 with image 7 gives
    // data 0x00030007.
    u16 image_id = 0;
    GIMCORE_MediaInstanceImageIdGet(media_instance, &image_id);
    return GIMDATA_Post(suspend_id, WMD_PROMPT_MEDIA, error, buttons, callback,
                        static_cast<u32>(media_instance) << 16 | image_id);
}

// The queue is updated even when the id was not found, and the removal's status is returned.
u16 GIM_SuspendRemove(u8 suspend_id) {
    const u16 status = GIMDATA_SuspendQueueElementRemove(suspend_id);
    GIMDATA_SuspendQueueUpdate();
    return status;
}

// The current slot and its buttons are copied under the semaphore, which is released before
// GIMDATA_SuspendPress because that goes on to remove and update, and each of those takes it. The
// button must be one the current suspend offers. A value holding several masks passes that check
// but equals no row, so nothing is pressed and 0 is returned.
u16 GIMDATA_SuspendAnswer(u32 button) {
    u8 slot = WMD_PROMPT_NONE;
    u32 buttons = 0;
    GIMDATA_Obtain("GIM -> GIMDATA_SuspendAnswer");
    const bool suspended = g_gim.current != GIM_SUSPEND_END;
    if (suspended) {
        slot = g_gim.shown_slot;
        buttons = g_gim.queue[g_gim.current].buttons;
    }
    GIMDATA_Release("GIM -> GIMDATA_SuspendAnswer");
    if (!suspended)
        return GIMDATA_NOT_SUSPENDED;
    if ((buttons & button) == 0)
        return GIMDATA_NOT_EXPECTED;
    for (const GimSuspendButton& row : GIMDATA_BUTTONS)
        if (row.mask == button)
            GIMDATA_SuspendPress(slot, row.id);
    return 0;
}
