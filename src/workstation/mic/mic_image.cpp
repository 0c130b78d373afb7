// The step functions of the flush, plate and proof tables: the media scheduler's init, load,
// unload and cancel requests, the plot engine's shutdown, init, plot and cancel requests, the
// operator suspends and the cancel chain. A step never waits: it sends a request whose end
// posts the state's bits through MICCORE_Callback, posts the bits itself, or does nothing when
// another request's end will post them.

#include <cstddef>

#include "board/pst/pst.h"
#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/sta/sta.h"
#include "framework/vbs/vbs.h"
#include "media/mds/mds.h"
#include "plot/mpc/mpc.h"
#include "workstation/gim/gim.h"
#include "workstation/mic/mic_args.h"
#include "workstation/mic/mic_group.h"
#include "workstation/mic/mic_peers.h"
#include "workstation/mic/mic_steps.h"

// The plot engine writes its progress record {percent, swath count} over the percent byte and
// the retrace count of the requester's image status.
static_assert(offsetof(MIC_ImageStatus, retrace_count) -
                  offsetof(MIC_ImageStatus, percent_complete) ==
              offsetof(MPC_ProgressRecord, swaths));
static_assert(alignof(MIC_ImageStatus) >= alignof(MPC_ProgressRecord));
static_assert(offsetof(MIC_ImageStatus, percent_complete) % alignof(MPC_ProgressRecord) == 0);

namespace {

[[maybe_unused]] constexpr u16 MICIMAGE_CUSTOMER = VBS_CUSTOMER | MIC_SUBSYSTEM_ID;
constexpr u16 MICIMAGE_SERVICE = VBS_SERVICE | MIC_SUBSYSTEM_ID;

using ul = unsigned long;

// Error codes after which no operator suspend is offered: the media was released, the media
// handler's task or the scheduler's command was cancelled, the bay holds no plates.
constexpr u16 MICIMAGE_NO_SUSPEND[] = {
    40213,
    40212,
    40302,
    38321,
};

using ArgumentsBuilder = u16 (*)(const MIC_ImageParams*, MDS_Arguments*);

// What one load or unload request changes in the media flags.
struct MediaRequest {
    u8* running;
    u8* loaded;
    u16* instance;
};

MediaRequest F_Plate(MIC_MediaFlags* f) {
    return {&f->plate_load_running, &f->plate_loaded, &f->plate_instance};
}

MediaRequest F_PlateUnloading(MIC_MediaFlags* f) {
    return {&f->plate_unload_running, &f->plate_loaded, &f->plate_instance};
}

MediaRequest F_Donor(MIC_MediaFlags* f, bool unload) {
    return {unload ? &f->donor_unload_running : &f->donor_load_running, &f->donor_loaded,
            &f->donor_instance};
}

MediaRequest F_Receiver(MIC_MediaFlags* f, bool unload) {
    return {unload ? &f->receiver_unload_running : &f->receiver_load_running, &f->receiver_loaded,
            &f->receiver_instance};
}

MediaRequest F_Carrier(MIC_MediaFlags* f, bool unload) {
    return {unload ? &f->carrier_unload_running : &f->carrier_load_running, &f->carrier_loaded,
            &f->carrier_instance};
}

uword F_Word(MsgRecord* message) {
    return reinterpret_cast<uword>(message);
}

// Gives back what a request that was not sent had taken.
void F_RequestDrop(MsgRecord** user_argument, MDS_Arguments** arguments) {
    if (*user_argument != nullptr)
        MSG_Release(*user_argument);
    *user_argument = nullptr;
    if (*arguments != nullptr)
        MDS_ArgumentsRelease(arguments);
}

// A record from the scheduler's pool; one taken with a failure goes back.
u16 F_ArgumentsTake(MDS_Arguments** arguments) {
    *arguments = nullptr;
    const u16 status = MDS_ArgumentsRequest(arguments);
    if (status != 0 && *arguments != nullptr)
        MDS_ArgumentsRelease(arguments);
    return status;
}

u16 F_UserArgBuild(MsgRecord** out, const MIC_TaskParams* task, u32 events,
                   MDS_Arguments* arguments, u32 type, u8* running, u8* loaded) {
    return MICUTIL_MsgUserArgBuild(out, task->machine->magic, events, arguments, type, running,
                                   loaded);
}

u16 F_Post(const MIC_TaskParams* task, u32 events) {
    return MICIMAGE_EventPost(task->machine, events);
}

// Posts the bits unless one of them has arrived already.
u16 F_PostUnlessPresent(const MIC_TaskParams* task, u32 events) {
    if ((task->machine->events & events) != 0)
        return 0;
    return F_Post(task, events);
}

// Sends a load: its arguments, the user argument, a new media instance, the running flag, the
// request, then the load timer. A request that cannot be sent clears the running flag and the
// instance it was given, and returns what it took.
u16 F_LoadSend(MIC_TaskParams* task, u32 events, ArgumentsBuilder build, MediaRequest r) {
    MDS_Arguments* arguments = nullptr;
    MsgRecord* user_argument = nullptr;
    u16 status = F_ArgumentsTake(&arguments);
    if (status != 0)
        return status;
    status = build(&task->params, arguments);
    if (status == 0)
        status = F_UserArgBuild(&user_argument, task, events, arguments, MIC_USERARG_LOAD,
                                r.running, r.loaded);
    bool allocated = false;
    if (status == 0) {
        status = MDS_MediaInstanceAllocate(r.instance);
        allocated = true;
    }
    if (status == 0) {
        *r.running = 1;
        status = g_mic_peers.media_load(user_argument, MICCORE_Callback, *r.instance, arguments);
    }
    if (status != 0) {
        *r.running = 0;
        if (allocated)
            *r.instance = 0;
        F_RequestDrop(&user_argument, &arguments);
        return status;
    }
    STA_TimerStart(MIC_TIMER_LOAD);
    return 0;
}

// Sends an unload of the media on the drum. The drum's own media instance wins over the one in
// the flags; mismatch tells which media the line names.
u16 F_UnloadSend(MIC_TaskParams* task, u32 events, MediaRequest r, const char* mismatch,
                 bool unload_method_rule) {
    MDS_Arguments* arguments = nullptr;
    MsgRecord* user_argument = nullptr;
    u16 status = F_ArgumentsTake(&arguments);
    if (status != 0)
        return status;
    status = MDS_UnloadArgumentsPrepare(arguments);
    if (status == 0 && unload_method_rule)
        MICIMAGE_UnloadMethodApply(task->params.unload_method, arguments);
    if (status == 0)
        status = F_UserArgBuild(&user_argument, task, events, arguments, MIC_USERARG_UNLOAD,
                                r.running, r.loaded);
    if (status == 0) {
        u16 drum = 0;
        status = MDS_DrumMediaInstanceGet(&drum);
        if (drum != *r.instance) {
            if (*r.instance != 0)
                VBS_Printf(MICIMAGE_SERVICE, mismatch, static_cast<ul>(*r.instance),
                           static_cast<ul>(drum));
            *r.instance = drum;
        }
    }
    if (status == 0) {
        *r.running = 1;
        status = g_mic_peers.media_unload(user_argument, MICCORE_Callback, *r.instance, arguments);
        if (status != 0)
            *r.running = 0;
    }
    if (status != 0) {
        F_RequestDrop(&user_argument, &arguments);
        return status;
    }
    STA_TimerStart(MIC_TIMER_UNLOAD);
    return 0;
}

// Unloads a plate nobody claims before the job loads its own. Once the scheduler has taken it
// the request owns its user argument and arguments; the callback clears the running flag.
u16 F_PreUnloadSend(MIC_TaskParams* task, MIC_MediaFlags* flags) {
    MDS_Arguments* arguments = nullptr;
    MsgRecord* user_argument = nullptr;
    u16 status = F_ArgumentsTake(&arguments);
    if (status != 0)
        return status;
    status = MDS_UnloadArgumentsPrepare(arguments);
    if (status == 0) {
        MICIMAGE_UnloadMethodApply(task->params.unload_method, arguments);
        status = F_UserArgBuild(&user_argument, task, 0, arguments, MIC_USERARG_UNLOAD,
                                &flags->plate_unload_running, nullptr);
    }
    if (status == 0)
        status = MDS_DrumMediaInstanceGet(&flags->preunload_instance);
    if (status == 0)
        status = g_mic_peers.media_unload(user_argument, MICCORE_Callback,
                                          flags->preunload_instance, arguments);
    if (status != 0) {
        F_RequestDrop(&user_argument, &arguments);
        return status;
    }
    STA_TimerStart(MIC_TIMER_UNLOAD);
    return 0;
}

bool F_IsProof(const MIC_TaskParams* task) {
    return task->params.MediaType == MIC_MEDIA_PROOF_DONOR;
}

bool F_IsBlueline(const MIC_TaskParams* task) {
    return task->params.MediaType == MIC_MEDIA_BLUELINE;
}

bool F_InGroup(const MIC_TaskParams* task) {
    return MICIMAGE_TaskInGroupQuery(task) != 0;
}

MIC_GroupParams* F_Group(const MIC_TaskParams* task) {
    return &g_mic.groups[task->group];
}

bool F_IsLoadingTask(const MIC_TaskParams* task) {
    return F_InGroup(task) && F_Group(task)->loading_task == task->index;
}

bool F_InSequentialGroup(const MIC_TaskParams* task) {
    return F_InGroup(task) && F_Group(task)->simultaneous == 0;
}

// The flags of the proof media checks and their cancels: the group's for any image of a group.
MIC_MediaFlags* F_GroupOrOwnFlags(const MIC_TaskParams* task) {
    return F_InGroup(task) ? F_Group(task)->media_flags : task->machine->media_flags;
}

MIC_MediaFlags* F_OwnFlags(const MIC_TaskParams* task) {
    return task->machine->media_flags;
}

// Sends GROUP(next image, bits) for the task's group.
u16 F_GroupNextSend(const MIC_TaskParams* task, u32 events) {
    MsgRecord* message = nullptr;
    u16 status = MICUTIL_MsgGroupNextBuild(&message, task->group, events);
    if (status != 0)
        return status;
    return MICUTIL_MsgQueueSend(message);
}

// The plate-unloading steps of a group image make their task the group's unloading task.
void F_UnloadingTaskSet(const MIC_TaskParams* task) {
    if (F_InGroup(task))
        F_Group(task)->unloading_task = task->index;
}

// Asks the scheduler to cancel a running load. The chain waits for the load's end whatever the
// answer, so a refused cancel is only a warning: going on would free the job while its load
// still runs.
u16 F_LoadCancelSend(u16 instance) {
    const u16 status = g_mic_peers.media_cancel(instance);
    if (status != 0)
        ERR_ErrorReport(status, ERR_CAT_WARNING);
    return 0;
}

bool F_SuspendOffered(u16 result) {
    for (u16 code : MICIMAGE_NO_SUSPEND) {
        if (code == result)
            return false;
    }
    return g_mic.suspends_supported != 0;
}

} // namespace

// ---- Request senders ----------------------------------------------------------------------------

u16 MICIMAGE_PlateLoadStart(u32 events, MIC_TaskParams* task) {
    return F_LoadSend(task, events, MICIMAGE_PlateArgumentsBuild,
                      F_Plate(MICIMAGE_StepFlagsGet(task)));
}

u16 MICIMAGE_PlateUnloadStart(u32 events, MIC_TaskParams* task) {
    F_UnloadingTaskSet(task);
    return F_UnloadSend(task, events, F_PlateUnloading(MICIMAGE_StepFlagsGet(task)),
                        "Media instance %lu does not match what is on drum %lu, using what is on "
                        "drum\n",
                        true);
}

u16 MICIMAGE_CarrierLoadStart(u32 events, MIC_TaskParams* task) {
    return F_LoadSend(task, events, MICIMAGE_CarrierArgumentsBuild,
                      F_Carrier(MICIMAGE_StepFlagsGet(task), false));
}

u16 MICIMAGE_ReceiverLoadStart(u32 events, MIC_TaskParams* task) {
    return F_LoadSend(task, events, MICIMAGE_ReceiverArgumentsBuild,
                      F_Receiver(MICIMAGE_StepFlagsGet(task), false));
}

u16 MICIMAGE_ReceiverUnloadStart(u32 events, MIC_TaskParams* task) {
    F_UnloadingTaskSet(task);
    if (MICUTIL_DrumReceiverQuery())
        return F_UnloadSend(task, events, F_Receiver(MICIMAGE_StepFlagsGet(task), true),
                            "Receiver media instance %lu does not match what is on drum %lu, "
                            "using what is on drum\n",
                            false);
    VBS_Printf(MICIMAGE_SERVICE, "Receiver not loaded, no need to unload\n");
    F_OwnFlags(task)->receiver_loaded = 0;
    return F_Post(task, events);
}

u16 MICIMAGE_CarrierUnloadStart(u32 events, MIC_TaskParams* task) {
    F_UnloadingTaskSet(task);
    return F_UnloadSend(task, events, F_Carrier(MICIMAGE_StepFlagsGet(task), true),
                        "Carrier media instance %lu does not match what is on drum %lu, using "
                        "what is on drum\n",
                        false);
}

// ---- Flush steps --------------------------------------------------------------------------------

u16 MICIMAGE_PlotStop(u32 a, MIC_TaskParams* task) {
    task->machine->final_result = 0;
    task->machine->events = 0;
    MsgRecord* user_argument = nullptr;
    u16 status =
        F_UserArgBuild(&user_argument, task, a, nullptr, MIC_USERARG_PLOT_STOP, nullptr, nullptr);
    if (status != 0)
        return status;
    status = g_mic_peers.plot_shutdown(F_Word(user_argument), MICCORE_PlotCallback);
    if (status != 0)
        MSG_Release(user_argument);
    return status;
}

u16 MICIMAGE_PlotInit(u32 a, MIC_TaskParams* task) {
    if (g_mic.plot_init_running != 0)
        return 0;
    MsgRecord* user_argument = nullptr;
    u16 status = F_UserArgBuild(&user_argument, task, a, nullptr, MIC_USERARG_PLOT_INIT,
                                &g_mic.plot_init_running, nullptr);
    if (status != 0)
        return status;
    g_mic.plot_init_running = 1;
    status = g_mic_peers.plot_init(F_Word(user_argument), MICCORE_PlotCallback);
    if (status != 0) {
        g_mic.plot_init_running = 0;
        MSG_Release(user_argument);
    }
    return status;
}

u16 MICIMAGE_MediaInit(u32 a, MIC_TaskParams* task) {
    if (g_mic.media_init_running != 0)
        return 0;
    MDS_Arguments* arguments = nullptr;
    MsgRecord* user_argument = nullptr;
    u16 status = F_ArgumentsTake(&arguments);
    if (status != 0)
        return status;
    status = MDS_ArgumentsDefaultsSet(arguments);
    if (status == 0)
        status = F_UserArgBuild(&user_argument, task, a, arguments, MIC_USERARG_MEDIA_INIT,
                                &g_mic.media_init_running, nullptr);
    u16* instance = &F_OwnFlags(task)->plate_instance;
    bool allocated = false;
    if (status == 0) {
        status = MDS_MediaInstanceAllocate(instance);
        allocated = true;
    }
    if (status == 0) {
        g_mic.media_init_running = 1;
        status = g_mic_peers.media_init(user_argument, MICCORE_Callback, *instance, arguments);
    }
    if (status != 0) {
        g_mic.media_init_running = 0;
        if (allocated)
            *instance = 0;
        F_RequestDrop(&user_argument, &arguments);
    }
    return status;
}

u16 MICIMAGE_MediaCheck(u32, MIC_TaskParams*) {
    return MICUTIL_DrumProofMediaQuery() ? 0 : MIC_ERR_CONDITION_FALSE;
}

u16 MICIMAGE_DonorCheck(u32 a, MIC_TaskParams* task) {
    if (MICUTIL_DrumDonorQuery())
        return MICIMAGE_DonorUnload(a, task);
    return F_Post(task, a);
}

u16 MICIMAGE_ReceiverCheck(u32 a, MIC_TaskParams* task) {
    if (!MICUTIL_DrumReceiverQuery())
        return F_Post(task, a);
    // A receiver stays on the drum for a later proof image of the group that loaded it.
    if (F_IsProof(task) && MICUTIL_TaskReceiverOnDrumCompare(&task->params) && F_InGroup(task) &&
        !F_IsLoadingTask(task))
        return F_Post(task, a);
    return MICIMAGE_ReceiverUnloadStart(a, task);
}

u16 MICIMAGE_CarrierCheck(u32 a, MIC_TaskParams* task) {
    if (MICUTIL_DrumCarrierQuery() &&
        (!F_IsProof(task) || !MICUTIL_TaskCarrierOnDrumCompare(&task->params)))
        return MICIMAGE_CarrierUnloadStart(a, task);
    return F_Post(task, a);
}

u16 MICIMAGE_UnloadCheck(u32 a, MIC_TaskParams* task) {
    if (!MICUTIL_DrumMediaPresentQuery() || MICUTIL_DrumCarrierQuery())
        return F_Post(task, a);
    // With flush rescheduling a plate not yet imaged stays for the next job.
    if (PST_AlwaysFalse() != 0 && !MICUTIL_MediaOnDrumImagedQuery())
        return F_Post(task, a);
    return MICIMAGE_PlateUnloadStart(a, task);
}

u16 MICIMAGE_FlushQueryError(u32, MIC_TaskParams*) {
    return g_mic.query_after_failed_flush != 0 ? 0 : MIC_ERR_CONDITION_FALSE;
}

namespace {

// Set while a flush suspend is posted; the next flush suspend removes that one first.
u8 s_flush_suspend_posted = 0;

} // namespace

u16 MICIMAGE_FlushSuspend(u32 a, MIC_TaskParams* task) {
    MIC_StateMachine* machine = task->machine;
    if (s_flush_suspend_posted != 0)
        GIM_SuspendRemove(machine->suspend_id);
    const u16 status = GIM_SuspendPost(&machine->suspend_id, task->index, machine->final_result,
                                       GIM_BUTTON_RESUME, F_SuspendCallback);
    if (status != 0) {
        s_flush_suspend_posted = 0;
        return status;
    }
    machine->suspend_answer_event = a;
    s_flush_suspend_posted = 1;
    return F_Post(task, MIC_EVENT_SUSPENDED);
}

// ---- Image steps --------------------------------------------------------------------------------

u16 MICIMAGE_RescheduleCheck(u32, MIC_TaskParams* task) {
    if (F_IsBlueline(task))
        return 0;
    if (F_InGroup(task))
        MICIMAGE_GroupRescheduleCheck(task);
    else
        MICIMAGE_PlateRescheduleCheck(task);
    return 0;
}

u16 MICIMAGE_Preload(u32 a, MIC_TaskParams* task) {
    // A later blueline image of a sequential group waits for the previous image's unload,
    // whose "Post Unload" sends it the preload bit.
    if (F_IsBlueline(task) && F_InSequentialGroup(task) && !F_IsLoadingTask(task))
        return 0;
    return F_Post(task, a);
}

u16 MICIMAGE_Load(u32 a, MIC_TaskParams* task) {
    // The loading task of a group loads for every image of the group.
    if (F_InGroup(task) && !F_IsLoadingTask(task) && !F_IsBlueline(task))
        return 0;
    MIC_MediaFlags* flags = MICIMAGE_StepFlagsGet(task);
    if (flags->plate_loaded != 0) {
        // "Load" goes on when the load has started: a plate already loaded
        // reports that first, then the end of its load.
        const u16 status = F_Post(task, MIC_EVENT_LOAD_STARTED);
        return status != 0 ? status : F_Post(task, a);
    }
    if (MICUTIL_DrumMediaPresentQuery() && MICUTIL_DrumMediaFreeQuery(task)) {
        VBS_Printf(MICIMAGE_SERVICE, "(Index=%lu) Doing a pre-unload\n",
                   static_cast<ul>(task->index));
        const u16 status = F_PreUnloadSend(task, flags);
        if (status != 0)
            return status;
    }
    return MICIMAGE_PlateLoadStart(a, task);
}

u16 MICIMAGE_Plot(u32 a, MIC_TaskParams* task) {
    if (task->params.NoPlot != 0)
        return F_Post(task, a);
    if (F_IsLoadingTask(task)) {
        VBS_Printf(MICIMAGE_SERVICE, "Sending multi-plot start\n");
        // The engine reads entries of three bytes {task, head id, plate id}.
        const MIC_GroupParams* group = F_Group(task);
        u8 list[3 * 256] = {};
        for (u8 i = 0; i < group->images; ++i) {
            list[3 * i] = group->entries[i].task;
            list[3 * i + 1] = group->entries[i].head_id;
            list[3 * i + 2] = group->entries[i].plate_id;
        }
        MPC_HeadSelectionSet(group->images, list);
    }
    MIC_StateMachine* machine = task->machine;
    MsgRecord* user_argument = nullptr;
    u16 status = F_UserArgBuild(&user_argument, task, a, nullptr, MIC_USERARG_PLOT,
                                &machine->plot_command_running, nullptr);
    if (status != 0)
        return status;
    MPC_ProgressRecord* progress = nullptr;
    if (task->image_status != nullptr)
        progress = reinterpret_cast<MPC_ProgressRecord*>(&task->image_status->percent_complete);
    machine->plot_command_running = 1;
    status = g_mic_peers.plot_start(task->head_id, &task->params, progress, F_Word(user_argument),
                                    MICCORE_PlotCallback);
    if (status != 0) {
        machine->plot_command_running = 0;
        MSG_Release(user_argument);
        return status;
    }
    // An event without bits lets the plot notifications go out at once.
    return F_Post(task, 0);
}

u16 MICIMAGE_Unload(u32 a, MIC_TaskParams* task) {
    if (!F_InGroup(task) || F_IsBlueline(task))
        return MICIMAGE_PlateUnloadStart(a, task);
    const bool last = MICIMAGE_GroupLastImageQuery(task->group, task->index) != 0;
    if (!last && F_InSequentialGroup(task)) {
        const u16 status = F_GroupNextSend(task, MIC_EVENT_LOAD_DONE);
        if (status != 0)
            return status;
    }
    MICIMAGE_GroupImageDoneSet(task->group, task->index);
    if (last)
        return MICIMAGE_PlateUnloadStart(a, task);
    return F_Post(task, a);
}

u16 MICIMAGE_PostUnload(u32 a, MIC_TaskParams* task) {
    if (F_IsBlueline(task) && F_InSequentialGroup(task)) {
        const u16 status = F_GroupNextSend(task, MIC_EVENT_PRELOAD_DONE);
        if (status != 0)
            return status;
    }
    return a != 0 ? F_Post(task, a) : 0;
}

u16 MICIMAGE_ProofMediaCheck(u32 a, MIC_TaskParams* task) {
    if (MICUTIL_DrumMediaPresentQuery() && !MICUTIL_DrumProofMediaQuery())
        return MICIMAGE_PlateUnloadStart(a, task);
    return F_Post(task, a);
}

u16 MICIMAGE_CarrierLoad(u32 a, MIC_TaskParams* task) {
    if (MICUTIL_DrumCarrierQuery() || MICUTIL_DrumReceiverQuery() || MICUTIL_DrumDonorQuery())
        return F_Post(task, a);
    return MICIMAGE_CarrierLoadStart(a, task);
}

u16 MICIMAGE_ReceiverLoad(u32 a, MIC_TaskParams* task) {
    if (MICUTIL_DrumReceiverQuery() || MICUTIL_DrumDonorQuery())
        return F_Post(task, a);
    return MICIMAGE_ReceiverLoadStart(a, task);
}

u16 MICIMAGE_DonorLoad(u32 a, MIC_TaskParams* task) {
    return F_LoadSend(task, a, MICIMAGE_DonorArgumentsBuild, F_Donor(F_OwnFlags(task), false));
}

u16 MICIMAGE_DonorUnload(u32 a, MIC_TaskParams* task) {
    MIC_MediaFlags* flags = F_OwnFlags(task);
    if (MICUTIL_DrumDonorQuery())
        return F_UnloadSend(task, a, F_Donor(flags, true),
                            "Donor media instance %lu does not match what is on drum %lu, using "
                            "what is on drum\n",
                            false);
    VBS_Printf(MICIMAGE_SERVICE, "Donor not loaded, no need to unload\n");
    flags->donor_loaded = 0;
    return F_Post(task, a);
}

u16 MICIMAGE_ReceiverUnload(u32 a, MIC_TaskParams* task) {
    if (!F_InGroup(task))
        return MICIMAGE_ReceiverUnloadStart(a, task);
    MICIMAGE_GroupImageDoneSet(task->group, task->index);
    if (MICIMAGE_GroupLastImageQuery(task->group, task->index))
        return MICIMAGE_ReceiverUnloadStart(a, task);
    return F_Post(task, a);
}

u16 MICIMAGE_ErrorSuspend(u32 a, MIC_TaskParams* task) {
    MIC_StateMachine* machine = task->machine;
    if (!F_SuspendOffered(machine->final_result))
        return F_Post(task, a);
    u32 buttons = GIM_BUTTON_CANCEL;
    if (!F_IsProof(task)) {
        const MIC_MediaFlags* flags = MICIMAGE_StepFlagsGet(task);
        if ((flags->plate_loaded != 0 && flags->plate_unload_running == 0) ||
            flags->plate_load_running != 0) {
            buttons = GIM_BUTTON_EJECT;
            if (MICUTIL_MediaRescheduleEnabledQuery() && !MICUTIL_MediaOnDrumImagedQuery())
                buttons |= GIM_BUTTON_LEAVE_ON;
        }
    }
    // A suspend that cannot be posted fails this state; its error link reports the failure
    // and waits for the cancel.
    const u16 status = GIM_SuspendPost(&machine->suspend_id, task->index, machine->final_result,
                                       buttons, F_SuspendCallback);
    if (status != 0)
        return status;
    machine->suspend_answer_event = a;
    return F_Post(task, MIC_EVENT_SUSPENDED);
}

u16 MICIMAGE_ErrorWaitCancel(u32 a, MIC_TaskParams* task) {
    MICUTIL_MsgErrorSendToCaller(task, task->machine->final_result);
    VBS_Printf(MICIMAGE_SERVICE, "(Index=%lu) Waiting for cancel from workstation\n",
               static_cast<ul>(task->index));
    return a != 0 ? F_Post(task, a) : 0;
}

// ---- Cancel chain -------------------------------------------------------------------------------
// Each state goes on to the next whatever its step returns; a step waits (returns 0 without a
// post) while a request it must see end is still running.

u16 MICIMAGE_PreloadMediaCancel(u32 a, MIC_TaskParams* task) {
    if (F_GroupOrOwnFlags(task)->plate_unload_running != 0)
        return 0;
    return F_PostUnlessPresent(task, a);
}

u16 MICIMAGE_PreloadDonorCancel(u32 a, MIC_TaskParams* task) {
    if (F_OwnFlags(task)->donor_unload_running != 0)
        return 0;
    return F_PostUnlessPresent(task, a);
}

u16 MICIMAGE_PreloadReceiverCancel(u32 a, MIC_TaskParams* task) {
    if (F_GroupOrOwnFlags(task)->receiver_unload_running != 0)
        return 0;
    return F_PostUnlessPresent(task, a);
}

u16 MICIMAGE_PreloadCarrierCancel(u32 a, MIC_TaskParams* task) {
    if (F_GroupOrOwnFlags(task)->carrier_unload_running != 0)
        return 0;
    return F_PostUnlessPresent(task, a);
}

u16 MICIMAGE_LoadCancel(u32 a, MIC_TaskParams* task) {
    MIC_MediaFlags* flags = F_IsLoadingTask(task) && !F_IsBlueline(task)
                                ? F_Group(task)->media_flags
                                : F_OwnFlags(task);
    if (flags->plate_load_running != 0 && task->machine->rescheduled == 0) {
        VBS_Printf(MICIMAGE_SERVICE, "(Index=%lu) Attempting to cancel the load command\n",
                   static_cast<ul>(task->index));
        flags->plate_load_cancel_requested = 1;
        return F_LoadCancelSend(flags->plate_instance);
    }
    return F_PostUnlessPresent(task, a);
}

u16 MICIMAGE_DonorLoadCancel(u32 a, MIC_TaskParams* task) {
    const MIC_MediaFlags* flags = F_OwnFlags(task);
    if (flags->donor_load_running != 0)
        return F_LoadCancelSend(flags->donor_instance);
    return F_PostUnlessPresent(task, a);
}

u16 MICIMAGE_ReceiverLoadCancel(u32 a, MIC_TaskParams* task) {
    const MIC_MediaFlags* flags = MICIMAGE_StepFlagsGet(task);
    if (flags->receiver_load_running != 0)
        return F_LoadCancelSend(flags->receiver_instance);
    return F_PostUnlessPresent(task, a);
}

u16 MICIMAGE_CarrierLoadCancel(u32 a, MIC_TaskParams* task) {
    const MIC_MediaFlags* flags = MICIMAGE_StepFlagsGet(task);
    if (flags->carrier_load_running != 0)
        return F_LoadCancelSend(flags->carrier_instance);
    return F_PostUnlessPresent(task, a);
}

u16 MICIMAGE_RescheduleCancel(u32, MIC_TaskParams* task) {
    MICGROUP_RescheduleCancel(task);
    return 0;
}

u16 MICIMAGE_PlotCancel(u32 a, MIC_TaskParams* task) {
    if (task->machine->plot_command_running != 0) {
        const u16 status = g_mic_peers.plot_cancel(task->head_id);
        if (status != 0)
            ERR_ErrorReport(status, ERR_CAT_WARNING);
        return 0;
    }
    return F_PostUnlessPresent(task, a);
}

u16 MICIMAGE_UnloadCancel(u32 a, MIC_TaskParams* task) {
    const MIC_MediaFlags* flags = MICIMAGE_StepFlagsGet(task);
    if (flags->plate_unload_running != 0)
        return 0;
    if (flags->plate_loaded != 0 && task->machine->rescheduled == 0)
        return MICIMAGE_Unload(a, task);
    if (F_InGroup(task))
        MICIMAGE_GroupImageDoneSet(task->group, task->index);
    return F_PostUnlessPresent(task, a);
}

u16 MICIMAGE_DonorUnloadCancel(u32 a, MIC_TaskParams* task) {
    const MIC_MediaFlags* flags = F_OwnFlags(task);
    if (flags->donor_unload_running != 0)
        return 0;
    if (flags->donor_loaded != 0)
        return MICIMAGE_DonorUnload(a, task);
    return F_PostUnlessPresent(task, a);
}

u16 MICIMAGE_ReceiverUnloadCancel(u32 a, MIC_TaskParams* task) {
    const MIC_MediaFlags* flags = MICIMAGE_StepFlagsGet(task);
    if (flags->receiver_unload_running != 0)
        return 0;
    if (flags->receiver_loaded != 0)
        return MICIMAGE_ReceiverUnloadStart(a, task);
    if (F_InGroup(task))
        MICIMAGE_GroupImageDoneSet(task->group, task->index);
    return F_PostUnlessPresent(task, a);
}
