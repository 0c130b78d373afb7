// The commands of the MIC task (flush, image start, cancel, parameters update), the finish of a
// flush or image, the held flush, and the TaskParams list of running images.

#include "workstation/mic/mic_cmd.h"
#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "workstation/mic/mic_group.h"
#include "workstation/mic/mic_mop.h"
#include "workstation/mic/mic_steps.h"

namespace {

constexpr u16 MICCMD_CUSTOMER = VBS_CUSTOMER | MIC_SUBSYSTEM_ID;
constexpr u16 MICCMD_DEBUG = VBS_DEBUG | MIC_SUBSYSTEM_ID;

// Ticks the MIC task waits before a fatal stop, so that what it printed gets out.
constexpr UNSIGNED MICCMD_FATAL_TICKS = 10;

using ul = unsigned long;

// Clears the value before reading, so a parameter that cannot be read leaves 0 behind (the failure
// messages then print index 0) and the caller gets the MSG_CmdParamGet status.
u16 MICCMD_Param(const MsgRecord* command, u16 index, uword* value) {
    *value = 0;
    return MSG_CmdParamGet(command, index, value);
}

// The task of a command (its index is parameter 0); 38215 when the index is not a task.
u16 MICCMD_TaskGet(const MsgRecord* command, MIC_TaskParams** task, uword* index) {
    // A failed read returns before *task is set, so callers that test the task for null can tell
    // that nothing was taken.
    const u16 status = MICCMD_Param(command, 0, index);
    if (status != 0)
        return status;
    // The index must be below g_mic.task_count; g_mic.tasks is indexed directly with it below.
    if (*index >= g_mic.task_count)
        return MIC_ERR_TASK_ID;
    *task = &g_mic.tasks[*index];
    return 0;
}

void MICCMD_Fatal(u16 status, const char* text) {
    // Waits MICCMD_FATAL_TICKS before the warm-restart fatal error, so that printed text leaves
    // first.
    NU_Sleep(MICCMD_FATAL_TICKS);
    ERR_FatalError(status, ERR_RESTART_WARM, text);
}

// Builds an event message carrying the machine's magic and the event bits and queues it. A failure
// at either step is fatal, and the text names MICCORE_CmdParamsUpdate, its only caller here.
void MICCMD_EventSend(const MIC_StateMachine* machine, u32 events) {
    MsgRecord* msg = nullptr;
    u16 status = MICUTIL_MsgEventBuild(&msg, machine->magic, events);
    if (status == 0)
        status = MICUTIL_MsgQueueSend(msg);
    if (status != 0)
        MICCMD_Fatal(status, "MIC -> MICCORE_CmdParamsUpdate");
}

// Starts the flush on task 0, or hands a running one over to the new requester.
u16 MICCMD_FlushStart(MsgRecord* command) {
    uword index = 0;
    uword callback = 0;
    uword record = 0;
    u16 status = MICCMD_Param(command, 0, &index);
    if (status == 0)
        status = MICCMD_Param(command, 1, &callback);
    if (status == 0)
        status = MICCMD_Param(command, 2, &record);
    if (status != 0)
        return status;
    // A flush always runs on task 0; any other index is refused with MIC_ERR_TASK_ID before any
    // field is touched.
    if (index != 0)
        return MIC_ERR_TASK_ID;
    if (callback == 0)
        return MIC_ERR_CALLBACK;
    if (record == 0)
        return MIC_ERR_FLUSH_STATUS;
    auto* flush_status = reinterpret_cast<MIC_FlushStatus*>(record);
    MIC_TaskParams* task = &g_mic.tasks[0];

    // A flush counts as running only while task 0 still has a machine. F_CommandFinish clears the
    // machine when the flush ends, so a finished flush takes the start branch again.
    if (task->command == MIC_CMD_FLUSH && task->machine != nullptr) {
        // The running flush goes on; the new requester sees it from where it is.
        VBS_Printf(MICCMD_CUSTOMER, "Flush currently running, hijacked by new flush\n");
        // The new status record starts with the old record's status and gui state. With no old
        // record, status stays 0 and only the pointers change. From here on the old record and
        // callback get no more updates.
        const MIC_FlushStatus* old = task->flush_status;
        if (old != nullptr)
            status = MICUTIL_FlushStatusSet(flush_status, old->status, old->gui_state);
        if (status != 0)
            return status;
        task->flush_status = flush_status;
        task->callback = reinterpret_cast<MIC_Callback>(callback);
    } else {
        VBS_Printf(MICCMD_CUSTOMER, "Flush being started\n");
        task->flush_status = flush_status;
        task->callback = reinterpret_cast<MIC_Callback>(callback);
        // Callback and status record are stored before the machine is taken. On a failed
        // allocation or verify, any machine taken is reset and task 0's parameters are reset. The
        // command is then left unset, so the task is not seen as a flush.
        status = MICCORE_StateMachineAlloc(&task->machine);
        if (status == 0)
            status = MICUTIL_ImageParamFlushVerify(&task->params);
        if (status != 0) {
            if (task->machine != nullptr)
                F_StateMachineReset(task->machine);
            MICCORE_TaskParamsReset(0);
            return status;
        }
        // The command, the reserved mark and the flush table are set only after both steps
        // succeeded.
        task->command = MIC_CMD_FLUSH;
        task->reserved = 1;
        task->machine->table = MIC_FlushTable;
    }
    // Both branches report task 0's state, so the new requester sees the flush at once.
    MICUTIL_TaskStateUpdateSend(0);
    VBS_Printf(MICCMD_DEBUG,
               "(Index=%u) Flush started [Magic#:%lu, Callback:0x%08lX, FlushInfo:0x%08lX] \n", 0u,
               static_cast<ul>(task->machine->magic), static_cast<ul>(callback),
               static_cast<ul>(record));
    return 0;
}

// Takes a machine and completes the parameters of an image start.
u16 MICCMD_ImageStart(MsgRecord* command, MIC_TaskParams** out) {
    // *out is set as soon as the task is known. The caller can then undo a callback or a machine
    // already stored when a later parameter fails.
    MIC_TaskParams* task = nullptr;
    uword index = 0;
    u16 status = MICCMD_TaskGet(command, &task, &index);
    if (status != 0)
        return status;
    *out = task;
    uword callback = 0;
    uword record = 0;
    status = MICCMD_Param(command, 1, &callback);
    if (status != 0)
        return status;
    if (callback == 0)
        return MIC_ERR_CALLBACK;
    // The callback is stored before the status record is read, so the error path of
    // MICCORE_CmdImageStart can send a later failure back to the requester.
    task->callback = reinterpret_cast<MIC_Callback>(callback);
    status = MICCMD_Param(command, 2, &record);
    if (status != 0)
        return status;
    if (record == 0)
        return MIC_ERR_IMAGE_STATUS;
    task->image_status = reinterpret_cast<MIC_ImageStatus*>(record);
    status = MICCORE_StateMachineAlloc(&task->machine);
    if (status == 0)
        status = MICUTIL_ImageParamImageStartGet(task);
    return status;
}

} // namespace

void F_CommandMsgFinish(MsgRecord* command, u16 code) {
    // The command is released before a nonzero code is treated as fatal; a zero code only releases
    // it.
    MSG_Release(command);
    if (code != 0) {
        VBS_Printf(MICCMD_CUSTOMER, "MIC Command Msg Failed, errorcode: %lu\n",
                   static_cast<ul>(code));
        MICCMD_Fatal(code, "F_CommandMsgFinish");
    }
}

void MICCORE_CmdFlush(MsgRecord* command) {
    // Images still running are cancelled first, and the flush waits for them; images that have
    // finished but were not ended are ended.
    bool delay = false;
    // A task with a command but no machine has finished its image without being ended, so it is
    // ended here and does not hold the flush back. Any task that still has a machine delays the
    // flush. A failed cancel is only a warning and still delays it.
    for (u8 t = 0; t < g_mic.task_count; ++t) {
        const MIC_TaskParams* task = &g_mic.tasks[t];
        if (task->command == MIC_CMD_IDLE || task->command == MIC_CMD_FLUSH)
            continue;
        if (task->machine == nullptr) {
            MIC_ImageEnd(t);
            continue;
        }
        delay = true;
        if (!MICUTIL_TaskIsCancelledQuery(t)) {
            const u16 status = MIC_ImageCancel(t);
            if (status != 0) {
                VBS_Printf(MICCMD_CUSTOMER, "Problems with the flush setup!\n");
                ERR_ErrorReport(status, ERR_CAT_WARNING);
            }
        }
    }
    // At most one flush is held. A newer flush command releases the older one and takes its place.
    if (g_mic.delayed_flush != nullptr) {
        MSG_Release(g_mic.delayed_flush);
        g_mic.delayed_flush = nullptr;
        VBS_Printf(MICCMD_CUSTOMER, "Releasing delayed flush, since new flush cmd arrived\n");
    }
    if (delay) {
        // The held command is not released here; F_FlushDelayedCheck sends it again later.
        g_mic.delayed_flush = command;
        VBS_Printf(MICCMD_CUSTOMER, "Delayed flush while images are cancelling/flush ending\n");
        return;
    }
    F_CommandMsgFinish(command, MICCMD_FlushStart(command));
}

// It stays held while machines remain and every one of them carries MIC_EVENT_CANCEL. For example,
// two images cancelling keep it held until both machines are gone. A running flush on task 0 has
// no cancel bit, so it lets the command through; MICCORE_CmdFlush then skips that task and
// MICCMD_FlushStart hands the running flush over.
void F_FlushDelayedCheck() {
    if (g_mic.delayed_flush == nullptr)
        return;
    bool machines = false;
    bool running = false;
    for (u8 t = 0; t < g_mic.task_count; ++t) {
        const MIC_StateMachine* machine = g_mic.tasks[t].machine;
        if (machine == nullptr)
            continue;
        machines = true;
        if (!(machine->events & MIC_EVENT_CANCEL))
            running = true;
    }
    // Sent again when there is a machine left to cancel or none left at all.
    if (machines && !running)
        return;
    MsgRecord* command = g_mic.delayed_flush;
    g_mic.delayed_flush = nullptr;
    // The held command is put back on g_mic.queue; failing to queue it is fatal.
    const u16 status = MSG_Send(command, &g_mic.queue);
    if (status != 0)
        MICCMD_Fatal(status, "F_FlushDelayedCheck");
}

void MICCORE_CmdImageStart(MsgRecord* command) {
    MIC_TaskParams* task = nullptr;
    const u16 status = MICCMD_ImageStart(command, &task);
    // A failed start is not fatal: the requester gets the error when a callback was stored, else
    // it is reported. The command then finishes with 0.
    if (status != 0) {
        // Workstation data the start could not complete: the requester gets the error, the
        // machine and the task are free again, and the firmware goes on.
        if (task != nullptr) {
            if (task->callback != nullptr)
                MICUTIL_MsgErrorSendToCaller(task, status);
            else
                ERR_ErrorReport(status, ERR_CAT_REGISTERED);
            if (task->machine != nullptr)
                F_StateMachineReset(task->machine);
            MICCORE_TaskParamsReset(task->index);
        } else {
            ERR_ErrorReport(status, ERR_CAT_REGISTERED);
        }
        F_CommandMsgFinish(command, 0);
        return;
    }
    MIC_StateMachine* machine = task->machine;
    // Set only after a successful start. A proof donor runs the proof table; every other media
    // type runs the plate table.
    task->command = MIC_CMD_IMAGE;
    task->reserved = 1;
    machine->table =
        task->params.MediaType == MIC_MEDIA_PROOF_DONOR ? MIC_ProofTable : MIC_PlateTable;
    MIC_ImageStatus* record = task->image_status;
    // The pending-parameters flag is set under the status record's semaphore, since the record is
    // shared with the requester. A failure to obtain or release it is fatal.
    if (NU_Obtain_Semaphore(&record->semaphore, NU_SUSPEND) != NU_SUCCESS)
        MICCMD_Fatal(MIC_ERR_FATAL, "MICCORE_CmdImageStart");
    record->flags |= MIC_IMAGE_FLAG_PARAMS_PENDING;
    if (NU_Release_Semaphore(&record->semaphore) != NU_SUCCESS)
        MICCMD_Fatal(MIC_ERR_FATAL, "MICCORE_CmdImageStart");
    MICUTIL_TaskStateUpdateSend(task->index);
    // The image joins the tail of the running list; F_CommandFinish removes it when the image
    // ends. A grouped image also makes its group's holding queue get checked.
    F_TaskParamsListAdd(task);
    if (task->in_group)
        MICUTIL_GroupHoldingQueueCheck(task->group);
    VBS_Printf(MICCMD_DEBUG,
               "(Index=%u) Image started [Magic#:%lu, CbPtr:0x%08lX, ImageStsPtr:0x%08lX]\n",
               static_cast<unsigned>(task->index), static_cast<ul>(machine->magic),
               reinterpret_cast<ul>(task->callback), reinterpret_cast<ul>(record));
    F_CommandMsgFinish(command, 0);
}

void MICCORE_CmdCancel(MsgRecord* command) {
    MIC_TaskParams* task = nullptr;
    uword index = 0;
    u16 status = MICCMD_TaskGet(command, &task, &index);
    // The checks run in order: an idle task, then a task not running an image (such as the flush),
    // then an image without a machine, which has already finished.
    if (status == 0) {
        if (task->command == MIC_CMD_IDLE)
            status = MIC_ERR_NOT_ACTIVE;
        else if (task->command != MIC_CMD_IMAGE)
            status = MIC_ERR_NOT_IMAGE_TASK;
        else if (task->machine == nullptr)
            status = MIC_ERR_NOT_CANCELLABLE;
    }
    MsgRecord* event = nullptr;
    if (status == 0)
        status = MICUTIL_MsgEventBuild(&event, task->machine->magic, MIC_EVENT_CANCEL);
    if (status == 0) {
        // Handled at once, so the cancel shows before the command is done.
        F_StateMsgHandle(event);
        if (task->in_group && task->group < g_mic.group_count)
            g_mic.groups[task->group].cancelled = 1;
    }
    // The command is released on every path; a failure is only reported, never fatal.
    MSG_Release(command);
    if (status != 0) {
        VBS_Printf(MICCMD_CUSTOMER, "(Index=%lu) Cancel failed\n", static_cast<ul>(index));
        ERR_ErrorReport(status, ERR_CAT_REGISTERED);
    }
}

void MICCORE_CmdParamsUpdate(MsgRecord* command) {
    MIC_TaskParams* task = nullptr;
    uword index = 0;
    u16 status = MICCMD_TaskGet(command, &task, &index);
    if (status == 0) {
        if (task->command == MIC_CMD_IDLE)
            status = MIC_ERR_NOT_ACTIVE;
        else if (task->command != MIC_CMD_IMAGE)
            status = MIC_ERR_NOT_IMAGE_TASK;
        else if (task->machine == nullptr)
            status = MIC_ERR_NOT_ACTIVE;
    }
    if (status == 0) {
        // The overrides are applied to the task's parameters before they are verified, so they
        // stay applied even when the verify fails and no event is sent.
        MICMOP_ImageParamOverridesApply(&task->params);
        status = MICUTIL_ImageParamImageStartVerify(&task->params);
    }
    if (status == 0)
        MICCMD_EventSend(task->machine, MIC_EVENT_PARAMS_UPDATED);
    MSG_Release(command);
    if (status != 0) {
        VBS_Printf(MICCMD_CUSTOMER, "Parameters Update failed (Index=%lu)\n",
                   static_cast<ul>(index));
        ERR_ErrorReport(status, ERR_CAT_REGISTERED);
    }
}

void F_CommandFinish(MIC_TaskParams* task, u16 result) {
    MIC_StateMachine* machine = task->machine;
    u16 status = 0;
    // A rescheduled machine is kept on the task. Its table and the four loaded flags are read
    // before the reset and written back after it, and the image shows as starting again with its
    // load started.
    if (machine->rescheduled) {
        // Taken over with media on the drum: the machine runs its table again from the start and
        // keeps what is loaded.
        const MIC_StateEntry* table = machine->table;
        const MIC_MediaFlags* f = machine->media_flags;
        const u8 plate = f->plate_loaded;
        const u8 donor = f->donor_loaded;
        const u8 receiver = f->receiver_loaded;
        const u8 carrier = f->carrier_loaded;
        status = F_StateMachineReset(machine);
        if (status == 0) {
            machine->table = table;
            machine->media_flags->plate_loaded = plate;
            machine->media_flags->donor_loaded = donor;
            machine->media_flags->receiver_loaded = receiver;
            machine->media_flags->carrier_loaded = carrier;
            status = MICUTIL_ImageStatusSet(task->image_status, MIC_IMAGE_IMAGE_STARTING,
                                            MIC_GUI_LOAD_STARTED);
        }
        if (status == 0)
            MICUTIL_TaskStateUpdateSend(task->index);
    } else {
        // The event bits are read before the reset, because the cancel bit decides the statistics
        // below. Clearing the machine leaves a task that has a command but no machine;
        // MICCORE_CmdFlush then ends it instead of cancelling it.
        const u32 events = machine->events;
        status = F_StateMachineReset(machine);
        task->machine = nullptr;
        if (status != 0) {
        } else if (task->command == MIC_CMD_FLUSH) {
            if (result == 0) {
                status = MICUTIL_FlushStatusSet(task->flush_status, MIC_FLUSH_COMPLETE,
                                                MIC_GUI_FLUSH_COMPLETE);
                if (status == 0)
                    MICUTIL_TaskStateUpdateSend(task->index);
            } else {
                // A failed flush never shows complete, so it cannot be ended and no image is
                // accepted until a flush succeeds; the requester gets the error.
                MICUTIL_MsgErrorSendToCaller(task, result);
            }
        } else if (task->command == MIC_CMD_IMAGE) {
            // An image with an error is always ended by a cancel, so the error counts first.
            u32 kind = MIC_STATS_SUCCESS;
            // Precedence: an error beats a cancel, a cancel beats a test plot. For example, a
            // nonzero result with MIC_EVENT_CANCEL set counts as an error.
            if (result != 0)
                kind = MIC_STATS_ERROR;
            else if (events & MIC_EVENT_CANCEL)
                kind = MIC_STATS_CANCELLED;
            else if (task->params.TestPlot)
                kind = MIC_STATS_TEST;
            MICUTIL_ImageStatsUpdate(kind);
            status = MICUTIL_ImageStatusSet(task->image_status, MIC_IMAGE_IMAGE_COMPLETE,
                                            MIC_GUI_UNKNOWN);
            if (status == 0)
                MICUTIL_TaskStateUpdateSend(task->index);
            // Only images are taken off the running list; a flush is never added to it.
            F_TaskParamsListRemove(task);
        } else {
            status =
                ERR_ParamErrorCreate(MIC_ERR_SOFTWARE_TEXT, "Invalid command ID in CommandFinish");
        }
    }
    // Any failure above, including a failed reset, ends in a warm-restart fatal error.
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_WARM, "MIC F_CommandFinish");
}

// ---- The TaskParams list

void F_TaskParamsListAdd(MIC_TaskParams* task) {
    // The head and the tail must both be null or both be set; a mismatch is fatal. The task is
    // appended at the tail, and an empty list gets it as its head too.
    if (g_mic.list_head == nullptr && g_mic.list_tail != nullptr)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "Invalid TaskParams List H==NULL, T!=NULL");
    if (g_mic.list_head != nullptr && g_mic.list_tail == nullptr)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "Invalid TaskParams List H!=NULL, T==NULL");
    task->next = nullptr;
    task->previous = g_mic.list_tail;
    if (g_mic.list_tail != nullptr)
        g_mic.list_tail->next = task;
    else
        g_mic.list_head = task;
    g_mic.list_tail = task;
}

void F_TaskParamsListRemove(MIC_TaskParams* task) {
    // These checks cover the list's ends and the task's own links, but do not check that the task
    // is in this list.
    if (g_mic.list_head == nullptr || g_mic.list_tail == nullptr)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM,
                       "Remove from TaskParamList H==NULL || T==NULL");
    if (g_mic.list_head->previous != nullptr)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "Remove from TaskParams list invalid Head");
    if (task != g_mic.list_head && task->previous == nullptr)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM,
                       "Remove from TaskParams list invalid head struct");
    if (g_mic.list_tail->next != nullptr)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "Remove from TaskParams list invalid Tail");
    if (task != g_mic.list_tail && task->next == nullptr)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM,
                       "Remove from TaskParams list invalid tail struct");
    if (task->previous != nullptr)
        task->previous->next = task->next;
    else
        g_mic.list_head = task->next;
    if (task->next != nullptr)
        task->next->previous = task->previous;
    else
        g_mic.list_tail = task->previous;
    // The links are cleared so the task can be added again later.
    task->next = nullptr;
    task->previous = nullptr;
}

namespace {

// Points whatever came before and after a place of the list at the task now in it.
void MICCMD_ListLink(MIC_TaskParams* task) {
    // A null previous makes the task the head; a null next makes it the tail.
    if (task->previous != nullptr)
        task->previous->next = task;
    else
        g_mic.list_head = task;
    if (task->next != nullptr)
        task->next->previous = task;
    else
        g_mic.list_tail = task;
}

} // namespace

void F_TaskParamsListSwap(MIC_TaskParams* first, MIC_TaskParams* second) {
    if (first == nullptr)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "Swap, TaskParam is not valid");
    if (second == nullptr)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "Swap, TaskParam1 is not valid");
    if (first == second)
        return;
    // The pair is put in order so that a neighbour pair always has first->next == second.
    if (second->next == first) {
        MIC_TaskParams* other = first;
        first = second;
        second = other;
    }
    if (first->next == second) {
        // Neighbours: first, second becomes second, first.
        MIC_TaskParams* before = first->previous;
        MIC_TaskParams* after = second->next;
        second->previous = before;
        second->next = first;
        first->previous = second;
        first->next = after;
    } else {
        // Non-neighbours trade both links. For A,B,C,D and a swap of A and D, the relinks make D
        // the head and A the tail, giving D,B,C,A.
        MIC_TaskParams* before = first->previous;
        MIC_TaskParams* after = first->next;
        first->previous = second->previous;
        first->next = second->next;
        second->previous = before;
        second->next = after;
    }
    MICCMD_ListLink(first);
    MICCMD_ListLink(second);
}
