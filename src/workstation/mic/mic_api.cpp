// The image-control calls other tasks make. They run in the caller's task;
// what needs the MIC task is sent to it as a command on "MICCRQ".
//
// Task and group records are read and written here without a lock, by every
// requester task (the workstation link, the console). That is sound because
// the kernel never switches between tasks of equal priority outside a kernel
// call: between checking a record (a free task, an idle task, an unused
// group) and marking it, no kernel call may lie, so keep prints and sends
// before the check or after the mark.

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "plot/mpc/mpc.h"
#include "workstation/mic/mic_mop.h"
#include "workstation/mic/mic_private.h"

namespace {

// Each verbosity mask joins a print level with subsystem id 52, so the prints of this file can be
// filtered by subsystem and by level.
constexpr u16 MICAPI_CUSTOMER = VBS_CUSTOMER | MIC_SUBSYSTEM_ID;
constexpr u16 MICAPI_SERVICE = VBS_SERVICE | MIC_SUBSYSTEM_ID;
constexpr u16 MICAPI_EXPERT = VBS_EXPERT | MIC_SUBSYSTEM_ID;

using ul = unsigned long;

// Takes a message, builds the command and sends it to the MIC task; a
// message that cannot be built or sent goes back to the pool.
template <class... A> u16 MICAPI_CommandSend(u16 code, u16 count, A... params) {
    MsgRecord* message = nullptr;
    u16 status = MSG_Request(&message);
    if (status != 0)
        return status;
    // The command carries no data block, and count must equal the number of type and value pairs
    // that follow; for example, 1 with P_INTEGER and the task index.
    status = MSG_CmdSetup(message, code, nullptr, 0, count, params...);
    if (status != 0) {
        MSG_Release(message);
        return status;
    }
    // Once the message is built, it is handed to MICUTIL_MsgQueueSend and this function does not
    // touch it again, whatever the result.
    return MICUTIL_MsgQueueSend(message);
}

// The first group with images whose entries name the task, or G.
u8 MICAPI_GroupOfTask(u8 task, u8* entry) {
    // Groups are searched in index order and each group's entries in order, so a task named by two
    // groups is reported for the lower index. An unused group has images 0 and its inner loop does
    // nothing. A result equal to g_mic.group_count means the task is in no group, and callers
    // compare against that count.
    for (u8 g = 0; g < g_mic.group_count; ++g) {
        const MIC_GroupParams& group = g_mic.groups[g];
        for (u8 i = 0; i < group.images; ++i) {
            if (group.entries[i].task == task) {
                *entry = i;
                return g;
            }
        }
    }
    return g_mic.group_count;
}

} // namespace

// Linear search for the first record whose reserved is 0. With tasks 0 and 1 reserved and task 2
// free, found ends at 2. Nothing is marked, so another requester can be given the same index
// before it is used.
u16 MIC_TaskIdGet(u8* task) {
    VBS_Printf(MICAPI_EXPERT, "Finding free task\n");
    u8 found = 0;
    while (found < g_mic.task_count && g_mic.tasks[found].reserved != 0)
        ++found;
    // When every record is reserved, or task_count is 0, the search stops at task_count and no
    // index is written.
    if (found >= g_mic.task_count)
        return MIC_ERR_NO_TASKS;
    // A null pointer still gives success, so the caller learns only that some task is free.
    if (task == nullptr) {
        VBS_Printf(MICAPI_EXPERT, "MIC_TaskIdGet not returning Task ID, due to NULL pointer\n");
        return 0;
    }
    if (task != nullptr)
        *task = found;
    return 0;
}

// Null is refused here, unlike in MIC_TaskIdGet, because the found index has to be read back to
// mark it.
u16 MIC_TaskReserve(u8* task) {
    if (task == nullptr)
        return ERR_ParamErrorCreate(MIC_ERR_SOFTWARE_TEXT, "Invalid Task ID pointer sent");
    const u16 status = MIC_TaskIdGet(task);
    if (status != 0)
        return status;
    // No kernel call since the search: the task is still free.
    g_mic.tasks[*task].reserved = 1;
    VBS_Printf(MICAPI_CUSTOMER, "(Index=%lu) Task reserved\n", static_cast<ul>(*task));
    return 0;
}

// The checks run in order: the index must be in range, the task reserved, and its command idle.
// The reset and its result come from MICCORE_TaskParamsReset.
u16 MIC_TaskFree(u8 task) {
    VBS_Printf(MICAPI_EXPERT, "(Index=%lu) Freeing task\n", static_cast<ul>(task));
    if (task >= g_mic.task_count)
        return MIC_ERR_TASK_ID;
    if (g_mic.tasks[task].reserved == 0)
        return MIC_ERR_NOT_RESERVED;
    if (g_mic.tasks[task].command != MIC_CMD_IDLE)
        return MIC_ERR_FREE_BUSY;
    return MICCORE_TaskParamsReset(task);
}

// The pointer leads into the task record itself and no semaphore is taken, so whatever the caller
// writes there is what the next MIC_ImageStart verifies.
u16 MIC_ImageParamPtrGet(u8 task, MIC_ImageParams** params) {
    if (task >= g_mic.task_count)
        return MIC_ERR_TASK_ID;
    if (params == nullptr)
        return ERR_ParamErrorCreate(MIC_ERR_SOFTWARE_TEXT,
                                    "No valid pointer supplied to MIC_ImageParamPtrGet");
    *params = &g_mic.tasks[task].params;
    return 0;
}

void MIC_ImageParamDefaultsSet(MIC_ImageParams* params) {
    // Any failure to set the defaults becomes a warm restart, so this function returns only when
    // it has succeeded.
    const u16 status = MICUTIL_ImageParamDefaultsSet(params);
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_WARM, "MIC_ImageParamDefaultsSet");
}

// The checks run in a fixed order and the first failure is returned: index, callback, status
// record, a completed flush, then an idle command.
u16 MIC_ImageStart(u8 index, MIC_Callback callback, MIC_ImageStatus* status) {
    if (index >= g_mic.task_count)
        return MIC_ERR_TASK_ID;
    if (callback == nullptr)
        return MIC_ERR_CALLBACK;
    if (status == nullptr)
        return MIC_ERR_IMAGE_STATUS;
    if (g_mic.flush_complete == 0)
        return MIC_ERR_NO_FLUSH;
    MIC_TaskParams* task = &g_mic.tasks[index];
    if (task->command != MIC_CMD_IDLE)
        return MIC_ERR_BUSY;
    // Overrides are applied before both the verify and the check, so they are judged together with
    // the rest of the parameters. A verify failure skips the check.
    MICMOP_ImageParamOverridesApply(&task->params);
    u16 result = MICUTIL_ImageParamImageStartVerify(&task->params);
    if (result == 0)
        result = MICUTIL_ImageParamImageStartCheck(&task->params);
    if (result != 0)
        return result;

    VBS_Printf(MICAPI_CUSTOMER, "(Index=%lu) Starting image\n", static_cast<ul>(index));
    u8 entry = 0;
    // Group membership is found by searching the groups. The task picks up in_group, group,
    // head_id and plate_id from its entry only if MIC_GroupStart has already named it.
    const u8 g = MICAPI_GroupOfTask(index, &entry);
    if (g < g_mic.group_count) {
        const MIC_GroupParams& group = g_mic.groups[g];
        VBS_Printf(MICAPI_CUSTOMER, "(Index=%lu) Image part of group %lu (%lu of %lu images)\n",
                   static_cast<ul>(index), static_cast<ul>(g), static_cast<ul>(entry + 1),
                   static_cast<ul>(group.images));
        task->in_group = 1;
        task->group = g;
        task->head_id = group.entries[entry].head_id;
        task->params.plate_id = group.entries[entry].plate_id;
    }

    // The status record is set to IMAGE_STARTING and LOAD_STARTED before the send, so the
    // requester sees it before the MIC task can act on the command. Any failure in the request,
    // setup, status write or send puts the record back to INACTIVE and UNKNOWN.
    MsgRecord* message = nullptr;
    result = MSG_Request(&message);
    if (result == 0)
        result = MSG_CmdSetup(message, static_cast<u16>(MIC_CMD_IMAGE), nullptr, 0, 3, P_INTEGER,
                              index, P_POINTER, callback, P_POINTER, status);
    if (result == 0)
        result = MICUTIL_ImageStatusSet(status, MIC_IMAGE_IMAGE_STARTING, MIC_GUI_LOAD_STARTED);
    if (result == 0)
        result = MSG_Send(message, &g_mic.queue);
    if (result != 0) {
        MICUTIL_ImageStatusSet(status, MIC_IMAGE_INACTIVE, MIC_GUI_UNKNOWN);
        // The message is non-null only if MSG_Request produced one, so only a message that was
        // taken goes back to the pool.
        if (message != nullptr)
            MSG_Release(message);
    }
    return result;
}

u16 MIC_ImageCancel(u8 task) {
    if (task >= g_mic.task_count)
        return MIC_ERR_TASK_ID;
    VBS_Printf(MICAPI_SERVICE, "(Index=%lu) Cancel\n", static_cast<ul>(task));
    // No state of the task is checked here. The index is queued as the command's one integer.
    return MICAPI_CommandSend(static_cast<u16>(MIC_CMD_CANCEL), 1, P_INTEGER, task);
}

u16 MIC_ImageParamsUpdate(u8 task) {
    if (task >= g_mic.task_count)
        return MIC_ERR_TASK_ID;
    VBS_Printf(MICAPI_SERVICE, "(Index=%lu) Parameters update\n", static_cast<ul>(task));
    return MICAPI_CommandSend(static_cast<u16>(MIC_CMD_PARAMS_UPDATE), 1, P_INTEGER, task);
}

// Ending needs a reserved task running an image, not idle and not a flush, whose status record
// reads IMAGE_COMPLETE. That status is read without its semaphore.
u16 MIC_ImageEnd(u8 index) {
    if (index >= g_mic.task_count)
        return MIC_ERR_TASK_ID;
    MIC_TaskParams* task = &g_mic.tasks[index];
    if (task->reserved == 0)
        return MIC_ERR_NOT_RESERVED;
    if (task->command == MIC_CMD_IDLE || task->command == MIC_CMD_FLUSH)
        return MIC_ERR_NOT_IMAGE;
    if (task->image_status == nullptr)
        return MIC_ERR_IMAGE_STATUS;
    if (task->image_status->status != MIC_IMAGE_IMAGE_COMPLETE)
        return MIC_ERR_NOT_COMPLETE;
    VBS_Printf(MICAPI_CUSTOMER, "(Index=%lu) Ending image\n", static_cast<ul>(index));
    // The task is marked idle before the status write, so even when the write fails the task no
    // longer counts as busy.
    task->command = MIC_CMD_IDLE;
    const u16 status =
        MICUTIL_ImageStatusSet(task->image_status, MIC_IMAGE_INACTIVE, MIC_GUI_UNKNOWN);
    if (status != 0)
        return status;
    u8 entry = 0;
    // A task named by a group stays reserved after its image ends, because MIC_GroupEnd frees all
    // of the group's tasks together.
    if (MICAPI_GroupOfTask(index, &entry) < g_mic.group_count) {
        VBS_Printf(MICAPI_EXPERT, "(Index=%lu) Not freed, waiting for group end\n",
                   static_cast<ul>(index));
        return 0;
    }
    return MIC_TaskFree(index);
}

u16 MIC_GroupStart(u8 index, u8 images, const MIC_GroupEntry* entries) {
    if (index >= g_mic.group_count)
        return MIC_ERR_GROUP_INDEX;
    if (images > g_mic.group_image_max)
        return MIC_ERR_GROUP_IMAGE_INDEX;
    if (entries == nullptr)
        return MIC_ERR_IMAGE_LIST;
    MIC_GroupParams* group = &g_mic.groups[index];
    if (group->images != 0)
        return MIC_ERR_GROUP_BUSY;
    // Entries name tasks; one out of range would index past the task records.
    for (u8 i = 0; i < images; ++i) {
        if (entries[i].task >= g_mic.task_count)
            return MIC_ERR_TASK_ID;
    }
    VBS_Printf(MICAPI_CUSTOMER, "(Group index=%lu) Starting group\n", static_cast<ul>(index));
    // Each entry is checked for an idle task and copied in the same pass. If a later task is busy,
    // the function returns with the earlier entries copied but images still 0, so the group stays
    // unused.
    for (u8 i = 0; i < images; ++i) {
        if (g_mic.tasks[entries[i].task].command != MIC_CMD_IDLE)
            return MIC_ERR_BUSY;
        VBS_Printf(MICAPI_CUSTOMER, "(Group index=%lu) Image %lu of %lu using (Index=%lu)\n",
                   static_cast<ul>(index), static_cast<ul>(i + 1), static_cast<ul>(images),
                   static_cast<ul>(entries[i].task));
        group->entries[i] = entries[i];
        group->done[i] = 0;
    }
    // An empty list is refused only after the loops, which do nothing when images is 0.
    if (images == 0)
        return MIC_ERR_GROUP_EMPTY;
    group->images = images;
    // Loading begins with the task of the first entry.
    group->loading_task = entries[0].task;
    // Imaging is simultaneous only when all head ids differ. Heads 1 and 2 give simultaneous
    // imaging; heads 1, 2, 1 give sequential imaging, because entry 2 matches entry 0.
    group->simultaneous = 1;
    for (u8 i = 0; i < images; ++i) {
        for (u8 j = 0; j < i; ++j) {
            if (entries[i].head_id == entries[j].head_id)
                group->simultaneous = 0;
        }
    }
    VBS_Printf(MICAPI_CUSTOMER, "(Group index=%lu) Group is being imaged %s\n",
               static_cast<ul>(index), group->simultaneous ? "simultaneously" : "sequentially");
    return 0;
}

u16 MIC_GroupEnd(u8 index) {
    if (index >= g_mic.group_count)
        return MIC_ERR_GROUP_INDEX;
    MIC_GroupParams* group = &g_mic.groups[index];
    VBS_Printf(MICAPI_CUSTOMER, "(Group index=%lu) Ending group\n", static_cast<ul>(index));
    // Every task must be idle before any is freed, so one busy task leaves the whole group as it
    // was. An unused group, with images 0, goes straight to the reset.
    for (u8 i = 0; i < group->images; ++i) {
        if (g_mic.tasks[group->entries[i].task].command != MIC_CMD_IDLE)
            return MIC_ERR_BUSY;
        VBS_Printf(MICAPI_CUSTOMER, "(Group index=%lu) Image %lu of %lu is done (Index=%lu)\n",
                   static_cast<ul>(index), static_cast<ul>(i + 1), static_cast<ul>(group->images),
                   static_cast<ul>(group->entries[i].task));
    }
    for (u8 i = 0; i < group->images; ++i) {
        // Each task must still be reserved. MIC_TaskFree then fails with NOT_RESERVED and stops
        // before the group is reset, with the earlier tasks already freed.
        const u16 status = MIC_TaskFree(group->entries[i].task);
        if (status != 0)
            return status;
    }
    return MICCORE_GroupParamsReset(index);
}

u16 MIC_Flush(MIC_Callback callback, MIC_FlushStatus* status) {
    if (callback == nullptr)
        return MIC_ERR_CALLBACK;
    if (status == nullptr)
        return MIC_ERR_FLUSH_STATUS;
    // flush_complete is cleared first, so MIC_ImageStart refuses images from here until
    // MIC_FlushEnd, even when the send below fails.
    g_mic.flush_complete = 0;
    VBS_Printf(MICAPI_EXPERT, "Sending flush command\n");
    MsgRecord* message = nullptr;
    u16 result = MSG_Request(&message);
    // The flush command always names task 0, the record that MIC_FlushEnd inspects.
    if (result == 0)
        result = MSG_CmdSetup(message, static_cast<u16>(MIC_CMD_FLUSH), nullptr, 0, 3, P_INTEGER, 0,
                              P_POINTER, callback, P_POINTER, status);
    if (result == 0)
        result = MICUTIL_FlushStatusSet(status, MIC_FLUSH_ACTIVE, MIC_GUI_UNKNOWN);
    if (result == 0)
        result = MSG_Send(message, &g_mic.queue);
    if (result != 0) {
        MICUTIL_FlushStatusSet(status, MIC_FLUSH_INACTIVE, MIC_GUI_UNKNOWN);
        if (message != nullptr)
            MSG_Release(message);
    }
    return result;
}

u16 MIC_FlushEnd() {
    MIC_TaskParams* task = &g_mic.tasks[0];
    // When there are no task records, the short-circuit keeps task->command from being read.
    if (g_mic.task_count == 0 || task->command != MIC_CMD_FLUSH)
        return MIC_ERR_FLUSH_NOT_ACTIVE;
    if (task->flush_status == nullptr)
        return MIC_ERR_FLUSH_STATUS;
    if (task->flush_status->status != MIC_FLUSH_COMPLETE)
        return MIC_ERR_FLUSH_INCOMPLETE;
    VBS_Printf(MICAPI_CUSTOMER, "Flush ended\n");
    // Images are accepted again as soon as this flag is set, before the resets below have run.
    g_mic.flush_complete = 1;
    u16 status = MICUTIL_FlushStatusSet(task->flush_status, MIC_FLUSH_INACTIVE, MIC_GUI_UNKNOWN);
    // Every task and every group is reset, stopping at the first failure, whose code is returned.
    // Ending a flush therefore drops all reservations and groups.
    for (u8 t = 0; t < g_mic.task_count && status == 0; ++t)
        status = MICCORE_TaskParamsReset(t);
    for (u8 g = 0; g < g_mic.group_count && status == 0; ++g)
        status = MICCORE_GroupParamsReset(g);
    return status;
}

u16 MIC_MediaInstanceTaskFind(u16 instance, u8* task) {
    u8 found = g_mic.task_count;
    // Tasks are searched first, matching any of the five instances in a task's own media flags.
    // Groups are searched only when no task has matched.
    for (u8 t = 0; t < g_mic.task_count && found == g_mic.task_count; ++t) {
        const MIC_StateMachine* machine = g_mic.tasks[t].machine;
        if (machine == nullptr)
            continue;
        const MIC_MediaFlags* f = machine->media_flags;
        if (f->plate_instance == instance || f->carrier_instance == instance ||
            f->receiver_instance == instance || f->donor_instance == instance ||
            f->preunload_instance == instance)
            found = t;
    }
    for (u8 g = 0; g < g_mic.group_count && found == g_mic.task_count; ++g) {
        const MIC_GroupParams& group = g_mic.groups[g];
        const MIC_MediaFlags* f = group.media_flags;
        if (group.images == 0)
            continue;
        // A preunload instance belongs to the group's loading task. A plate, carrier or receiver
        // instance belongs to the loading task while any of the three loads runs, and to the
        // unloading task otherwise.
        if (f->preunload_instance == instance) {
            found = group.loading_task;
        } else if (f->plate_instance == instance || f->carrier_instance == instance ||
                   f->receiver_instance == instance) {
            const bool loading =
                f->plate_load_running || f->carrier_load_running || f->receiver_load_running;
            found = loading ? group.loading_task : group.unloading_task;
        }
    }
    // found still equal to task_count is the mark for no match, and no index is written then.
    if (found >= g_mic.task_count) {
        VBS_Printf(MICAPI_EXPERT, "Media instance %lu not matched to any image task id\n",
                   static_cast<ul>(instance));
        return MIC_ERR_NOT_FOUND;
    }
    VBS_Printf(MICAPI_EXPERT, "Media instance %lu matched to image task id %lu\n",
               static_cast<ul>(instance), static_cast<ul>(found));
    if (task != nullptr)
        *task = found;
    return 0;
}

u16 MIC_ResolutionModesGet(MPC_ResolutionModes* modes) {
    // Both resolution calls pass straight through to the plot engine and return its result.
    return MPC_ResolutionModesGet(modes);
}

u16 MIC_ResolutionModeGet(u8 mode, u16* dpi) {
    return MPC_ResolutionModeGet(mode, dpi);
}
