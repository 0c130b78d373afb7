// Image groups in the MIC task: GROUP state messages, the holding queue of each group, and media
// rescheduling (which the product leaves off).

#include "workstation/mic/mic_group.h"

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mic/mic_args.h"
#include "workstation/mic/mic_cmd.h"
#include "workstation/mic/mic_steps.h"

namespace {

// Print masks for the levels this file uses, each joined with the MIC subsystem id.
constexpr u16 MICGROUP_CUSTOMER = VBS_CUSTOMER | MIC_SUBSYSTEM_ID;
constexpr u16 MICGROUP_SERVICE = VBS_SERVICE | MIC_SUBSYSTEM_ID;
constexpr u16 MICGROUP_EXPERT = VBS_EXPERT | MIC_SUBSYSTEM_ID;
constexpr u16 MICGROUP_DEBUG = VBS_DEBUG | MIC_SUBSYSTEM_ID;

using ul = unsigned long;

// An out-of-range group index is fatal, so every caller of F_GroupGet gets a valid record.
MIC_GroupParams* F_GroupGet(u8 group) {
    if (group >= g_mic.group_count)
        ERR_FatalError(MIC_ERR_GROUP_INDEX, ERR_RESTART_WARM, "MIC group index out of range");
    return &g_mic.groups[group];
}

// The running machine of a group's image, or null while the image has not started in this
// group.
MIC_StateMachine* F_GroupImageMachine(u8 group, const MIC_GroupEntry& entry) {
    // entry.task is used as an index with no range check of its own.
    const MIC_TaskParams& task = g_mic.tasks[entry.task];
    // The task record may hold a different job or be idle; only a running task that is in this
    // group counts as the group's image.
    if (task.command == MIC_CMD_IDLE || task.in_group == 0 || task.group != group)
        return nullptr;
    return task.machine;
}

// Builds and queues one EVENT message; any failure is a warm restart under the caller's name.
void F_GroupEventSend(u8 magic, u32 events, const char* where) {
    MsgRecord* message = nullptr;
    u16 status = MICUTIL_MsgEventBuild(&message, magic, events);
    if (status == 0)
        status = MICUTIL_MsgQueueSend(message);
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_WARM, where);
}

} // namespace

// Sends the events to each image of the group that is not done. An image whose machine already
// holds every bit is skipped, so replaying a held message does not send those bits again. The
// answer is 0 as soon as any image that is not done has no machine yet, and that keeps the message
// for a later replay.
u8 F_GroupEventAllHandle(u8 group, u32 events) {
    const MIC_GroupParams* g = F_GroupGet(group);
    u8 handled = 1;
    for (u8 i = 0; i < g->images; ++i) {
        if (g->done[i] != 0)
            continue;
        const MIC_StateMachine* machine = F_GroupImageMachine(group, g->entries[i]);
        if (machine == nullptr) {
            handled = 0;
            continue;
        }
        // Every bit must be present to skip: with events 0x3 and machine events 0x1, 0x1 & 0x3 =
        // 0x1, which is not 0x3, so the message is sent.
        if ((machine->events & events) != events)
            F_GroupEventSend(machine->magic, events, "MIC F_GroupEventAllHandle");
    }
    return handled;
}

// Gives the events to the first image, in entry order, that is not done, is running and lacks some
// of the bits. Images that have not started are passed over, and the answer is 0 only when no
// image took the events.
u8 F_GroupEventNextHandle(u8 group, u32 events) {
    const MIC_GroupParams* g = F_GroupGet(group);
    for (u8 i = 0; i < g->images; ++i) {
        if (g->done[i] != 0)
            continue;
        const MIC_StateMachine* machine = F_GroupImageMachine(group, g->entries[i]);
        if (machine == nullptr || (machine->events & events) == events)
            continue;
        F_GroupEventSend(machine->magic, events, "MIC F_GroupEventNextHandle");
        return 1;
    }
    return 0;
}

u16 MICGROUP_StateMsgHandle(MsgRecord* message) {
    u32 group = 0;
    u32 events = 0;
    u32 action = 0;
    u16 status = MICUTIL_MsgGroupParse(message, &group, &events, &action);
    // A message that cannot be parsed is released (when there is one) and its status returned to
    // the caller.
    if (status != 0) {
        if (message != nullptr)
            MSG_Release(message);
        return status;
    }
    VBS_Printf(MICGROUP_EXPERT,
               "(Group index=%lu) Received GROUP msg [Events:0x%08lx, Action:%lu]\n",
               static_cast<ul>(group), static_cast<ul>(events), static_cast<ul>(action));
    if (group >= g_mic.group_count) {
        MSG_Release(message);
        return MIC_ERR_GROUP_INDEX;
    }
    const u8 index = static_cast<u8>(group);
    u8 handled = 1;
    if (action == MIC_GROUP_ACTION_ALL) {
        handled = F_GroupEventAllHandle(index, events);
    } else if (action == MIC_GROUP_ACTION_NEXT) {
        handled = F_GroupEventNextHandle(index, events);
    } else {
        // An unknown action is an error, but handled stays 1, so the message is released rather
        // than held.
        status = MIC_ERR_COMMAND_ID;
    }
    // A held message is not released: the holding queue takes it over until it is replayed or
    // cleared.
    if (handled == 0)
        MICUTIL_GroupHoldingQueueAdd(index, message);
    else
        MSG_Release(message);
    return status;
}

// Puts the message in the first free slot of the group's fixed array of held messages.
void MICUTIL_GroupHoldingQueueAdd(u8 group, MsgRecord* message) {
    MIC_GroupParams* g = F_GroupGet(group);
    VBS_Printf(MICGROUP_EXPERT, "(Group index=%lu) Adding msg to group holding queue\n",
               static_cast<ul>(group));
    for (MsgRecord*& slot : g->held) {
        if (slot == nullptr) {
            slot = message;
            return;
        }
    }
    // Every slot is taken: the image that would take the message has not started after four
    // GROUP messages. Losing it only costs that image its notice; stopping the firmware would
    // cost every job.
    VBS_Printf(VBS_ALWAYS | MIC_SUBSYSTEM_ID,
               "(Group index=%lu) Ran out of holding queue elements, message dropped\n",
               static_cast<ul>(group));
    ERR_ErrorReport(MIC_ERR_FATAL, ERR_CAT_WARNING);
    MSG_Release(message);
}

// Sends each held message back to the MIC queue. Its slot is emptied first, so if the GROUP
// message is still not handled when it comes back, MICUTIL_GroupHoldingQueueAdd can store it
// again.
void MICUTIL_GroupHoldingQueueCheck(u8 group) {
    MIC_GroupParams* g = F_GroupGet(group);
    VBS_Printf(MICGROUP_EXPERT, "(Group index=%lu) Checking holding queue for group\n",
               static_cast<ul>(group));
    for (MsgRecord*& slot : g->held) {
        if (slot == nullptr)
            continue;
        MsgRecord* message = slot;
        slot = nullptr;
        const u16 status = MSG_Send(message, &g_mic.queue);
        if (status != 0)
            ERR_FatalError(status, ERR_RESTART_WARM, "MICUTIL_GroupHoldingQueueCheck");
    }
}

void MICUTIL_GroupHoldingQueueClear(u8 group) {
    MIC_GroupParams* g = F_GroupGet(group);
    VBS_Printf(MICGROUP_DEBUG, "(Group index=%lu) Clearing holding queue for group\n",
               static_cast<ul>(group));
    // Held messages go back to the pool: it is shared by the whole firmware.
    for (MsgRecord*& slot : g->held) {
        if (slot != nullptr)
            MSG_Release(slot);
        slot = nullptr;
    }
}

namespace {

// Tests only: a setting in place of the product's (-1: the product's).
int s_reschedule_override = -1;

} // namespace

// A negative setting hands control back to the product value.
void MICUTIL_MediaRescheduleOverride(int setting) {
    s_reschedule_override = setting;
}

// An override of 0 or more wins; otherwise a failure to read the product value counts as disabled.
u8 MICUTIL_MediaRescheduleEnabledQuery() {
    if (s_reschedule_override >= 0)
        return s_reschedule_override != 0 ? 1 : 0;
    u16 value = 0;
    if (PRD_ZeroValueGet(&value) != 0)
        return 0;
    return value != 0 ? 1 : 0;
}

// Moves the machine (and with it the plate) from the giving task to the seeking task. The seeking
// task's new machine is marked rescheduled, and the giving task is cancelled with the other
// machine. For example, with seeking 3 and giving 1, task 3 runs task 1's machine, flagged
// rescheduled, and task 1 is cancelled running task 3's former machine.
void F_ImageReschedule(u8 seeking, u8 giving) {
    if (seeking >= g_mic.task_count || giving >= g_mic.task_count)
        ERR_FatalError(MIC_ERR_TASK_ID, ERR_RESTART_WARM, "MIC -> F_ImageReschedule");
    VBS_Printf(MICGROUP_CUSTOMER,
               "Rescheduled State Machines: (Task Looking For Media Index=%lu) with (Index=%lu)\n",
               static_cast<ul>(seeking), static_cast<ul>(giving));
    MIC_TaskParams* s = &g_mic.tasks[seeking];
    MIC_TaskParams* g = &g_mic.tasks[giving];
    MIC_StateMachine* machine = s->machine;
    s->machine = g->machine;
    g->machine = machine;
    if (s->machine != nullptr)
        s->machine->rescheduled = 1;
    if (g->machine != nullptr)
        g->machine->rescheduled = 0;
    // The seeking task also takes the giving task's place in the start order.
    F_TaskParamsListSwap(s, g);
    const u16 status = MIC_ImageCancel(giving);
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_WARM, "MIC -> F_ImageReschedule");
}

namespace {

// A plate of a cancelled job that another job may take: on the drum while its unload runs, or
// still loading with no cancel of the load asked for.
bool F_PlateHandOverQuery(const MIC_MediaFlags* f) {
    // Only the flags are read; the caller chooses whose flags (a machine's or a group's) are
    // passed in.
    return (f->plate_loaded != 0 && f->plate_unload_running != 0) ||
           (f->plate_load_running != 0 && f->plate_load_cancel_requested == 0);
}

// Media on the drum that belongs to no job, has not been imaged and is what the job needs.
bool F_DrumMediaUsableQuery(const MIC_TaskParams* task) {
    return MICUTIL_DrumMediaFreeQuery(task) != 0 && MICUTIL_MediaOnDrumImagedQuery() == 0 &&
           MICUTIL_TaskMediaOnDrumCompare(&task->params) != 0;
}

// Exchanges the media-flag pointers, so each group's flags follow the plate to its new owner.
void F_GroupMediaFlagsSwap(u8 first, u8 second) {
    MIC_MediaFlags* flags = F_GroupGet(first)->media_flags;
    F_GroupGet(first)->media_flags = F_GroupGet(second)->media_flags;
    F_GroupGet(second)->media_flags = flags;
}

} // namespace

// Checks, before a job loads a plate, whether it can take one that is already there. It does
// nothing when rescheduling is off, when the job has no machine or when its plate is already
// loaded. It always returns 0.
u16 MICIMAGE_PlateRescheduleCheck(MIC_TaskParams* task) {
    if (MICUTIL_MediaRescheduleEnabledQuery() == 0 || task->machine == nullptr)
        return 0;
    MIC_MediaFlags* flags = task->machine->media_flags;
    if (flags->plate_loaded != 0)
        return 0;
    // Usable media on the drum is taken by only setting the loaded flag; no reschedule takes
    // place.
    if (F_DrumMediaUsableQuery(task)) {
        VBS_Printf(MICGROUP_SERVICE, "(Index=%lu) Using media found on the drum\n",
                   static_cast<ul>(task->index));
        flags->plate_loaded = 1;
        return 0;
    }
    // The earliest of the cancelled jobs just before this one whose plate is the same.
    const MIC_TaskParams* candidate = nullptr;
    // The walk stops at the first earlier task that does not qualify. With A and B (both
    // cancelled, same plate) then this task, A is taken; if B does not qualify, nothing is taken
    // even when A would.
    for (const MIC_TaskParams* earlier = task->previous; earlier != nullptr;
         earlier = earlier->previous) {
        if (earlier->machine == nullptr || earlier->in_group != 0 ||
            MICUTIL_TaskMediaCompare(&earlier->params, &task->params) == 0 ||
            MICUTIL_TaskIsCancelledQuery(earlier->index) == 0 ||
            !F_PlateHandOverQuery(earlier->machine->media_flags))
            break;
        candidate = earlier;
    }
    if (candidate != nullptr)
        F_ImageReschedule(task->index, candidate->index);
    return 0;
}

// Same idea for a group: only the group's loading task checks, and only while the group's plate is
// not loaded; the answer is always 0.
u16 MICIMAGE_GroupRescheduleCheck(MIC_TaskParams* task) {
    if (MICUTIL_MediaRescheduleEnabledQuery() == 0)
        return 0;
    MIC_GroupParams* group = F_GroupGet(task->group);
    if (group->loading_task != task->index || group->media_flags->plate_loaded != 0)
        return 0;
    if (F_DrumMediaUsableQuery(task)) {
        VBS_Printf(MICGROUP_SERVICE,
                   "(Group index=%lu) (index=%lu) Using media found on the drum\n",
                   static_cast<ul>(task->group), static_cast<ul>(task->index));
        group->media_flags->plate_loaded = 1;
        return 0;
    }
    // Walk back to the head: images of this group are passed over; the earliest image of a
    // cancelled group whose plate is the same is taken, the walk ends at the first other task.
    const MIC_TaskParams* candidate = nullptr;
    for (const MIC_TaskParams* earlier = task->previous; earlier != nullptr;
         earlier = earlier->previous) {
        if (earlier->in_group != 0 && earlier->group == task->group)
            continue;
        if (earlier->in_group == 0 || earlier->group >= g_mic.group_count)
            break;
        const MIC_GroupParams& other = g_mic.groups[earlier->group];
        if (other.cancelled == 0 ||
            MICUTIL_TaskMediaCompare(&earlier->params, &task->params) == 0 ||
            !F_PlateHandOverQuery(other.media_flags))
            break;
        candidate = earlier;
    }
    if (candidate == nullptr)
        return 0;
    const MIC_GroupParams& other = g_mic.groups[candidate->group];
    const MIC_MediaFlags* f = other.media_flags;
    // F_PlateHandOverQuery also accepts a plate on the drum that is being unloaded, but here only
    // a load that is still running, with no cancel asked for and with a loading task, is taken.
    if (f->plate_load_running == 0 || f->plate_load_cancel_requested != 0 ||
        other.loading_task >= g_mic.task_count)
        return 0;
    // The machine comes from the other group's loading task, not from the candidate itself, and
    // the group flags are swapped afterwards, so each group's flags follow the plate.
    F_ImageReschedule(task->index, other.loading_task);
    F_GroupMediaFlagsSwap(candidate->group, task->group);
    return 0;
}

// On cancel, hands a loaded plate to a later job instead of unloading it. This is skipped when
// rescheduling is off, for blueline media, when an eject was asked for or when the media on the
// drum is imaged.
u16 MICGROUP_RescheduleCancel(MIC_TaskParams* task) {
    if (MICUTIL_MediaRescheduleEnabledQuery() == 0 || task->machine == nullptr)
        return 0;
    if (task->params.MediaType == MIC_MEDIA_BLUELINE)
        return 0;
    const bool in_group = task->in_group != 0;
    MIC_MediaFlags* flags =
        in_group ? F_GroupGet(task->group)->media_flags : task->machine->media_flags;
    if (flags->plate_loaded == 0 || flags->eject_requested != 0 ||
        MICUTIL_MediaOnDrumImagedQuery() != 0)
        return 0;
    // With no later task, the plate stays on the drum to be found by a later job's drum check.
    if (task->next == nullptr) {
        if (in_group)
            VBS_Printf(
                MICGROUP_SERVICE,
                "(Group index=%lu) (Index=%lu) Leaving media on the drum to be rescheduled\n",
                static_cast<ul>(task->group), static_cast<ul>(task->index));
        else
            VBS_Printf(MICGROUP_SERVICE,
                       "(Index=%lu) Leaving media on the drum to be rescheduled\n",
                       static_cast<ul>(task->index));
        // The cancel chain does not unload what it no longer counts as loaded.
        flags->plate_loaded = 0;
        return 0;
    }
    if (in_group)
        VBS_Printf(MICGROUP_SERVICE,
                   "(Group index=%lu) (Index=%lu) Checking for post loading rescheduling\n",
                   static_cast<ul>(task->group), static_cast<ul>(task->index));
    // Later tasks of the same group or of cancelled groups (or cancelled tasks, for an ungrouped
    // job) are passed over; the first other task alone decides.
    for (const MIC_TaskParams* later = task->next; later != nullptr; later = later->next) {
        if (in_group) {
            if (later->in_group != 0 &&
                (later->group == task->group || F_GroupGet(later->group)->cancelled != 0))
                continue;
        } else if (MICUTIL_TaskIsCancelledQuery(later->index) != 0) {
            continue;
        }
        // If the first such task needs different media, nothing is handed over and the cancel goes
        // on.
        if (MICUTIL_TaskMediaOnDrumCompare(&later->params) == 0)
            return 0;
        // The seeking task's index and group are read before F_ImageReschedule changes the list
        // and cancels this task.
        const u8 seeking = later->index;
        const u8 seeking_group = later->group;
        const bool seeking_in_group = later->in_group != 0;
        F_ImageReschedule(seeking, task->index);
        if (in_group && seeking_in_group)
            F_GroupMediaFlagsSwap(task->group, seeking_group);
        return 0;
    }
    return 0;
}
