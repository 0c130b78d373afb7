// Prompt services of the workstation command layer: the prompt list of load and unload
// prompts by media instance, the load and unload prompts themselves and the bypass warning.

#include "board/ios/ios.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/prd/prd.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "product/prdctp/prdctp.h"
#include "workstation/gim/gim_private.h"
#include "workstation/mic/mic.h"
#include "workstation/wmd/wmd.h"

namespace {

// The verbose-output ids of this file: the GIM subsystem id combined with the expert and debug
// levels.
constexpr VbsMsgId GIMPROMPT_EXPERT = VBS_EXPERT | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMPROMPT_DEBUG = VBS_DEBUG | GIM_SUBSYSTEM_ID;
// The prompt-list kind of load and unload prompts; a kind of 0 marks a free entry in
// g_gim.prompts, so this kind must stay nonzero.
constexpr u32 GIMPROMPT_LOAD_KIND = 1;
constexpr u8 GIMPROMPT_CANCEL = 1;
// A bypass prompt younger than this (10 minutes) stays as it is.
constexpr UNSIGNED GIMPROMPT_BYPASS_RENEW_TICKS = 12000;

// Takes the prompt-list semaphore and waits without a time limit. A failure is fatal and restarts
// from boot, with the caller's name as the text. Every prompt-list scan is bracketed by this call
// and GIMPROMPT_Release.
void GIMPROMPT_Obtain(const char* operation) {
    if (NU_Obtain_Semaphore(&g_gim.prompt_semaphore, NU_SUSPEND) != NU_SUCCESS)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_BOOT, operation);
}

void GIMPROMPT_Release(const char* operation) {
    if (NU_Release_Semaphore(&g_gim.prompt_semaphore) != NU_SUCCESS)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_BOOT, operation);
}

// Replaces the load or unload prompt of a media instance. An entry already in the list is dropped
// together with its prompt. A new slot is then allocated into load_slot and set up with `error` as
// its message. It gets its data word, gets Cancel when asked and an image holds the instance, is
// listed, and is activated. If any step after allocation fails, the list entry and the slot are
// undone and that step's status is returned.
u16 GIMPROMPT_LoadUnload(u16 instance, u16 error, bool cancel) {
    u8 found = WMD_PROMPT_NONE;
    if (GIMCORE_PromptInfoFind(GIMPROMPT_LOAD_KIND, instance, &found) == 0) {
        // The listed slot is not the newest load prompt, so both are removed: the listed one here
        // and load_slot just below.
        if (g_gim.load_slot != found) {
            VBS_Printf(GIMPROMPT_DEBUG,
                       "Load/unload prompt handle mismatch, deleting unexpected prompt handle %u\n",
                       static_cast<unsigned>(found));
            WMD_PromptRemove(&found);
        }
        // When the listed slot equals load_slot, this is the only removal, so the same prompt is
        // never removed twice.
        if (g_gim.load_slot != WMD_PROMPT_NONE)
            WMD_PromptRemove(&g_gim.load_slot);
        GIMCORE_PromptInfoRemove(GIMPROMPT_LOAD_KIND, instance);
    }
    // An allocation failure returns before anything is listed, so there is nothing to undo.
    u16 status = WMD_PromptAllocate(&g_gim.load_slot);
    if (status != 0)
        return status;
    // From here on each step runs only while status is still 0, so the status returned is that of
    // the first step that failed.
    status = WMD_PromptSetup(g_gim.load_slot, 1, WMD_PROMPT_MEDIA, error, nullptr, nullptr);
    // The media instance and the image that holds it; with no image to cancel, no Cancel.
    u16 image_id = 0;
    // When no image task holds the instance, image_id stays 0 and Cancel is dropped, even for the
    // load prompts that ask for it.
    if (!GIMCORE_MediaInstanceImageIdGet(instance, &image_id))
        cancel = false;
    // The instance goes in the upper half and the image id in the lower half. For example,
    // instance 5 held by image 3 gives 0x00050003.
    u32 data = static_cast<u32>(instance) << 16 | image_id;
    if (status == 0)
        status = WMD_PromptDataSet(g_gim.load_slot, &data, sizeof data);
    if (status == 0 && cancel)
        status = WMD_PromptButtonAdd(g_gim.load_slot, GIMPROMPT_CANCEL, "Cancel", nullptr);
    if (status == 0)
        status = GIMCORE_PromptInfoAdd(GIMPROMPT_LOAD_KIND, instance, g_gim.load_slot);
    if (status == 0)
        status = WMD_PromptActivate(g_gim.load_slot);
    if (status != 0) {
        // If the failure came before PromptInfoAdd, this Remove finds no entry; its status is not
        // needed.
        GIMCORE_PromptInfoRemove(GIMPROMPT_LOAD_KIND, instance);
        WMD_PromptRemove(&g_gim.load_slot);
    }
    return status;
}

} // namespace

u16 GIMCORE_TaskImageIdGet(u8 task) {
    // Bounds-checked, so an out-of-range task or an unallocated task table reads as a free task
    // (0).
    return g_gim.tasks != nullptr && task < g_gim.task_count ? g_gim.tasks[task].image_id : 0;
}

bool GIMCORE_MediaInstanceImageIdGet(u16 media_instance, u16* image_id) {
    u8 task = 0;
    // *image_id is written in both cases, so a caller never sees its old value.
    const bool held = MIC_MediaInstanceTaskFind(media_instance, &task) == 0;
    *image_id = held ? GIMCORE_TaskImageIdGet(task) : 0;
    return held;
}

void GIMCORE_PromptInfoInit() {
    u8 tasks = 0;
    PRD_ImageTaskMaxCountGet(&tasks);
    // Four prompt entries per image task, capped at the array size. For example, 120 tasks give
    // 480, which is cut to 396. The status of the count call is not checked.
    u32 count = 4u * tasks;
    if (count > GIM_PROMPT_INFO_MAX)
        count = GIM_PROMPT_INFO_MAX;
    g_gim.prompt_count = static_cast<u16>(count);
    // Every entry of the array is reset, not only the first prompt_count entries.
    for (GimPromptInfo& info : g_gim.prompts)
        info = {0, 0, WMD_PROMPT_NONE};
    g_gim.load_slot = WMD_PROMPT_NONE;
}

// Takes the first free entry among the first prompt_count entries and returns
// GIM_ERR_PROMPT_ARRAY_FULL when there is none. Nothing is checked for duplicates, so adding the
// same kind and key twice uses two entries, and Find and Remove then see only the first of them.
u16 GIMCORE_PromptInfoAdd(u32 kind, u32 key, u8 slot) {
    GIMPROMPT_Obtain("GIMCORE_PromptInfoAdd");
    u16 status = GIM_ERR_PROMPT_ARRAY_FULL;
    for (u16 i = 0; i < g_gim.prompt_count; ++i) {
        GimPromptInfo& info = g_gim.prompts[i];
        if (info.kind != 0)
            continue;
        info = {kind, key, slot};
        VBS_Printf(GIMPROMPT_DEBUG, "Adding prompt handle %li 0x%lx 0x%lx\n", static_cast<long>(i),
                   static_cast<unsigned long>(slot), static_cast<unsigned long>(key));
        status = 0;
        break;
    }
    GIMPROMPT_Release("GIMCORE_PromptInfoAdd");
    return status;
}

// Clears only the first entry that matches both kind and key; returns GIM_ERR_PROMPT_NOT_FOUND
// when none matches.
u16 GIMCORE_PromptInfoRemove(u32 kind, u32 key) {
    GIMPROMPT_Obtain("GIMCORE_PromptInfoRemove");
    u16 status = GIM_ERR_PROMPT_NOT_FOUND;
    for (u16 i = 0; i < g_gim.prompt_count; ++i) {
        GimPromptInfo& info = g_gim.prompts[i];
        if (info.kind != kind || info.key != key)
            continue;
        VBS_Printf(GIMPROMPT_DEBUG, "Removing prompt handle %li 0x%lx 0x%lx\n",
                   static_cast<long>(i), static_cast<unsigned long>(info.slot),
                   static_cast<unsigned long>(key));
        info = {0, 0, WMD_PROMPT_NONE};
        status = 0;
        break;
    }
    GIMPROMPT_Release("GIMCORE_PromptInfoRemove");
    return status;
}

// *slot is written only when an entry matches; otherwise the caller's value stays as it was.
u16 GIMCORE_PromptInfoFind(u32 kind, u32 key, u8* slot) {
    GIMPROMPT_Obtain("GIMCORE_PromptInfoFind");
    u16 status = GIM_ERR_PROMPT_NOT_FOUND;
    for (u16 i = 0; i < g_gim.prompt_count; ++i) {
        const GimPromptInfo& info = g_gim.prompts[i];
        if (info.kind == kind && info.key == key) {
            *slot = info.slot;
            status = 0;
            break;
        }
    }
    GIMPROMPT_Release("GIMCORE_PromptInfoFind");
    return status;
}

u16 GIM_PromptLoadPlate(u16 media_instance) {
    // The load prompts offer Cancel, subject to an image holding the instance.
    return GIMPROMPT_LoadUnload(media_instance, GIM_ERR_LOAD_PLATE, true);
}

u16 GIM_PromptLoadCarrier(u16 media_instance) {
    return GIMPROMPT_LoadUnload(media_instance, GIM_ERR_LOAD_CARRIER, true);
}

u16 GIM_PromptLoadReceiver(u16 media_instance) {
    return GIMPROMPT_LoadUnload(media_instance, GIM_ERR_LOAD_RECEIVER, true);
}

u16 GIM_PromptLoadDonor(u16 media_instance) {
    return GIMPROMPT_LoadUnload(media_instance, GIM_ERR_LOAD_DONOR, true);
}

u16 GIM_PromptUnloadEjected(u16 media_instance) {
    // The unload prompts never offer Cancel.
    return GIMPROMPT_LoadUnload(media_instance, GIM_ERR_UNLOAD_EJECTED, false);
}

u16 GIM_PromptUnloadCarrier(u16 media_instance) {
    return GIMPROMPT_LoadUnload(media_instance, GIM_ERR_UNLOAD_CARRIER, false);
}

// The list entry goes first. The prompt is then removed through a local copy of its slot, so
// load_slot is cleared here when it names the same prompt.
u16 GIM_PromptRemove(u16 media_instance) {
    u8 slot = WMD_PROMPT_NONE;
    u16 status = GIMCORE_PromptInfoFind(GIMPROMPT_LOAD_KIND, media_instance, &slot);
    if (status != 0)
        return status;
    GIMCORE_PromptInfoRemove(GIMPROMPT_LOAD_KIND, media_instance);
    if (slot == g_gim.load_slot)
        g_gim.load_slot = WMD_PROMPT_NONE;
    return WMD_PromptRemove(&slot);
}

void GIM_BypassWarningCheck() {
    // The console may have switched the warning off for bypassed I/O.
    if (!IOS_AnyBypassQuery() || g_gim.bypass_ignore) {
        if (g_gim.bypass_slot != WMD_PROMPT_NONE)
            WMD_PromptRemove(&g_gim.bypass_slot);
        return;
    }
    // The monitor warning is printed on every call that finds bypassed I/O, even when the prompt
    // is not renewed.
    MON_Printf("\a\n\n**** WARNING: one or more components have been bypassed! ****\n\n");
    const UNSIGNED now = NU_Retrieve_Clock();
    // Unsigned subtraction keeps the age right across a clock wrap. For example, bypass_time
    // 0xFFFFFF00 and now 0x100 give an age of 0x200 ticks.
    if (g_gim.bypass_slot != WMD_PROMPT_NONE &&
        now - g_gim.bypass_time < GIMPROMPT_BYPASS_RENEW_TICKS)
        return;
    if (g_gim.bypass_slot != WMD_PROMPT_NONE)
        WMD_PromptRemove(&g_gim.bypass_slot);
    // On allocation failure bypass_time is left unchanged.
    if (WMD_PromptAllocate(&g_gim.bypass_slot) != 0) {
        VBS_Printf(GIMPROMPT_EXPERT, "Warning -- no operator prompt handles remaining");
        return;
    }
    if (WMD_PromptSetup(g_gim.bypass_slot, 0, WMD_PROMPT_GENERAL, GIM_ERR_BYPASS, nullptr,
                        nullptr) != 0 ||
        WMD_PromptActivate(g_gim.bypass_slot) != 0) {
        WMD_PromptRemove(&g_gim.bypass_slot);
        return;
    }
    // The time is stamped only after a successful activation, so a failed attempt is retried on
    // the next call.
    g_gim.bypass_time = now;
}
