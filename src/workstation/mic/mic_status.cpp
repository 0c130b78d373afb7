// What the requester sees of a running job: the event bits and GUI states a flush or an image
// receives become its status and GUI state, and the plot engine is told, once each, that the
// image's parameters, data path and media are ready.

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "workstation/mic/mic_cmd.h"
#include "workstation/mic/mic_peers.h"
#include "workstation/mic/mic_steps.h"

namespace {

// Debug-channel prints go to this customer channel, which combines the VBS customer flag with the
// subsystem id; here it carries only the failures of the plot notifications.
constexpr u16 MICSTATUS_CUSTOMER = VBS_CUSTOMER | MIC_SUBSYSTEM_ID;
constexpr u16 MICSTATUS_DEBUG = VBS_DEBUG | MIC_SUBSYSTEM_ID;

// Notifications to the plot engine.
constexpr u32 MIC_MPC_PLOT_PARAMETERS_READY = 1;
// Codes passed as the event argument of g_mic_peers.plot_event; MICSTATUS_PlotNotify sends
// parameters-ready first, then data-path-ready, then media-ready.
constexpr u32 MIC_MPC_MEDIA_READY = 2;
constexpr u32 MIC_MPC_DATAPATH_READY = 3;

using ul = unsigned long;

// Both must hold: a record whose status is suspended but whose GUI state is something else does
// not count as suspended, so no resume restores it.
bool MICSTATUS_Shows(u16 status, u16 gui_state, u16 want_status) {
    return status == want_status && gui_state == MIC_GUI_SUSPENDED;
}

// Rule 4: a suspend clears an earlier resume and the other way round, for the operator's
// suspends and the media scheduler's alike.
void MICSTATUS_SuspendBitsClear(MIC_StateMachine* machine, u32 events) {
    // Only the first matching bit in this order is acted on; for events =
    // SUSPENDED|MEDIA_SUSPENDED only RESUMED is cleared and MEDIA_SUSPEND_CLEARED stays set in
    // machine->events.
    if (events & MIC_EVENT_SUSPENDED)
        machine->events &= ~MIC_EVENT_RESUMED;
    else if (events & MIC_EVENT_RESUMED)
        machine->events &= ~MIC_EVENT_SUSPENDED;
    else if (events & MIC_EVENT_MEDIA_SUSPENDED)
        machine->events &= ~MIC_EVENT_MEDIA_SUSPEND_CLEARED;
    else if (events & MIC_EVENT_MEDIA_SUSPEND_CLEARED)
        machine->events &= ~MIC_EVENT_MEDIA_SUSPENDED;
}

void MICSTATUS_FlagsClear(MIC_ImageStatus* status, u8 flags) {
    // NU_SUSPEND waits for the semaphore; a failure to obtain or release it forces a warm restart.
    if (NU_Obtain_Semaphore(&status->semaphore, NU_SUSPEND) != NU_SUCCESS)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MIC -> F_ImageEventsHandle");
    // The complement promotes to int, so the result is cast back to the u8 field.
    status->flags = static_cast<u8>(status->flags & ~flags);
    if (NU_Release_Semaphore(&status->semaphore) != NU_SUCCESS)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MIC -> F_ImageEventsHandle");
}

// The loading task of a simultaneous group tells the other images of the group about its load.
bool MICSTATUS_GroupLoader(const MIC_TaskParams* task) {
    // A task outside a group, or with a group index past g_mic.group_count, is never the loader,
    // so no group message goes out.
    if (!task->in_group || task->group >= g_mic.group_count)
        return false;
    const MIC_GroupParams& group = g_mic.groups[task->group];
    // A cancelled loading task stops relaying to the rest of its group.
    return group.simultaneous && !MICUTIL_TaskIsCancelledQuery(task->index) &&
           group.loading_task == task->index;
}

void MICSTATUS_GroupAllSend(const MIC_TaskParams* task, u32 events) {
    MsgRecord* msg = nullptr;
    // The builder gives the message back itself on failure, so only a successfully built message
    // is queued; a nonzero status from either call forces a warm restart.
    u16 status = MICUTIL_MsgGroupAllBuild(&msg, task->group, events);
    if (status == 0)
        status = MICUTIL_MsgQueueSend(msg);
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_WARM, "MIC -> F_ImageEventsHandle");
}

// Whether the media of the image is on the drum: the donor of a proof, the group's plate for an
// image of a group, else the job's own plate.
bool MICSTATUS_MediaLoaded(const MIC_TaskParams* task) {
    const MIC_StateMachine* machine = task->machine;
    // The donor test comes first, so a proof-donor image uses the machine's donor flag even when
    // it belongs to a group.
    if (task->params.MediaType == MIC_MEDIA_PROOF_DONOR)
        return machine->media_flags->donor_loaded != 0;
    if (task->in_group && task->group < g_mic.group_count)
        return g_mic.groups[task->group].media_flags->plate_loaded != 0;
    return machine->media_flags->plate_loaded != 0;
}

// The three notifications of a running plot, each sent once per image; the first failure stops
// the others and is answered.
u16 MICSTATUS_PlotNotify(MIC_TaskParams* task) {
    MIC_StateMachine* machine = task->machine;
    // With no plot running or a cancelled task nothing is sent and 0 is returned, so the caller
    // sees success.
    if (!machine->plot_command_running || MICUTIL_TaskIsCancelledQuery(task->index))
        return 0;
    const MIC_ImageParams& p = task->params;
    // Parameters-ready waits until PARAMS_PENDING is cleared (by MIC_EVENT_PARAMS_UPDATED in
    // F_ImageEventsHandle); params_ready_sent keeps it to one send.
    if (!task->params_ready_sent && !(task->image_status->flags & MIC_IMAGE_FLAG_PARAMS_PENDING)) {
        const u16 status =
            g_mic_peers.plot_event(task->head_id, MIC_MPC_PLOT_PARAMETERS_READY, &task->params);
        if (status != 0) {
            VBS_Printf(MICSTATUS_CUSTOMER, "Unable to send MPC_EVENT_PLOT_PARAMETERS_READY\n");
            return status;
        }
        // Each sent flag is set only after a successful send, so a failed notification returns
        // early and is tried again, with those after it, on a later call.
        task->params_ready_sent = 1;
    }
    // Data-path-ready is sent once data_ready_pending is set and the image has no data pending;
    // clearing data_ready_pending keeps it to one send.
    if (p.DataPending == 0 && task->data_ready_pending) {
        const u16 status = g_mic_peers.plot_event(task->head_id, MIC_MPC_DATAPATH_READY, nullptr);
        if (status != 0) {
            VBS_Printf(MICSTATUS_CUSTOMER, "Unable to send MPC_EVENT_DATAPATH_READY\n");
            return status;
        }
        task->data_ready_pending = 0;
    }
    // Media-ready also needs a load event already recorded in machine->events, not just media on
    // the drum.
    if (MICSTATUS_MediaLoaded(task) && p.MediaPending == 0 && !task->media_ready_sent &&
        (machine->events & (MIC_EVENT_LOADED_START_PLOT | MIC_EVENT_LOAD_DONE))) {
        const u16 status = g_mic_peers.plot_event(task->head_id, MIC_MPC_MEDIA_READY, nullptr);
        if (status != 0) {
            VBS_Printf(MICSTATUS_CUSTOMER, "Unable to send MPC_EVENT_MEDIA_READY\n");
            return status;
        }
        task->media_ready_sent = 1;
    }
    return 0;
}

} // namespace

// Event checks run in code order and a later one overrides s and g from an earlier one; for e =
// CANCEL|SCSI_TRANSFER_STARTED the image ends as IMAGING. The plot notifications are attempted on
// every call, even when nothing changed.
u16 F_ImageEventsHandle(MIC_TaskParams* task, u32 e) {
    MIC_StateMachine* machine = task->machine;
    MIC_ImageStatus* record = task->image_status;
    VBS_Printf(MICSTATUS_DEBUG,
               "(Index=%lu) Image Events Handle [Magic#:%lu, Image Events:0x%08lx]\n",
               static_cast<ul>(task->index), static_cast<ul>(machine->magic), static_cast<ul>(e));
    // A null record returns before anything else, so the machine's suspend bits are left as they
    // were.
    if (record == nullptr)
        return MIC_ERR_IMAGE_STATUS;
    u16 s = record->status;
    u16 g = record->gui_state;
    bool changed = false;
    u32 added = 0;
    // Read from the record before any change, so a resume restores only an image that already
    // shows suspended.
    const bool suspended = MICSTATUS_Shows(record->status, record->gui_state, MIC_IMAGE_SUSPENDED);

    // Saving only when neither status nor GUI is already suspended keeps a second suspend from
    // overwriting the saved state with the suspended values.
    if ((e & (MIC_EVENT_SUSPENDED | MIC_EVENT_MEDIA_SUSPENDED)) && s != MIC_IMAGE_SUSPENDED &&
        g != MIC_GUI_SUSPENDED) {
        task->saved_status = s;
        task->saved_gui_state = g;
        s = MIC_IMAGE_SUSPENDED;
        g = MIC_GUI_SUSPENDED;
        changed = true;
    }
    // An operator resume restores nothing while a media suspend is still set; the same holds the
    // other way round below. The bits are checked before MICSTATUS_SuspendBitsClear changes them.
    if ((e & MIC_EVENT_RESUMED) && !(machine->events & MIC_EVENT_MEDIA_SUSPENDED) && suspended) {
        s = task->saved_status;
        g = task->saved_gui_state;
        changed = true;
    }
    if ((e & MIC_EVENT_MEDIA_SUSPEND_CLEARED) && !(machine->events & MIC_EVENT_SUSPENDED) &&
        suspended) {
        s = task->saved_status;
        g = task->saved_gui_state;
        changed = true;
    }
    MICSTATUS_SuspendBitsClear(machine, e);

    // A job taken over from another task goes on from where that one was; its own stages show.
    if (!machine->rescheduled) {
        if (e & MIC_EVENT_CANCEL) {
            s = MIC_IMAGE_CANCEL_IN_PROGRESS;
            g = MIC_GUI_UNLOAD_STARTED;
            changed = true;
        }
        // LOAD_DONE on its own counts only if LOADED_START_PLOT was not already recorded; the GUI
        // shows edge detect if parameters already arrived, else waiting for parameters.
        if ((e & MIC_EVENT_LOADED_START_PLOT) ||
            ((e & MIC_EVENT_LOAD_DONE) && !(machine->events & MIC_EVENT_LOADED_START_PLOT))) {
            s = MIC_IMAGE_IMAGE_STARTING;
            g = (machine->events & MIC_EVENT_PARAMS_UPDATED) ? MIC_GUI_EDGE_DETECT
                                                             : MIC_GUI_WAITING_FOR_PARAMETERS;
            changed = true;
            // Recorded in machine->events only at the end, and only because changed is set here.
            added |= MIC_EVENT_LOAD_STARTED;
            if (MICSTATUS_GroupLoader(task))
                MICSTATUS_GroupAllSend(task, MIC_EVENT_LOAD_DONE);
        }
        if ((e & MIC_EVENT_LOAD_STARTED) && MICSTATUS_GroupLoader(task))
            MICSTATUS_GroupAllSend(task, MIC_EVENT_LOAD_STARTED);
        if (e & MIC_EVENT_READY_FOR_SCSI_DATA) {
            s = MIC_IMAGE_READY_FOR_SCSI_DATA;
            g = MIC_GUI_EDGE_DETECT;
            changed = true;
        }
        if (e & MIC_EVENT_SCSI_TRANSFER_STARTED) {
            s = MIC_IMAGE_IMAGING;
            g = MIC_GUI_IMAGING;
            changed = true;
        }
        if (e & (MIC_EVENT_IMAGING_COMPLETE | MIC_EVENT_PLOT_DONE)) {
            s = MIC_IMAGE_EXPOSURE_COMPLETE;
            g = MIC_GUI_EXPOSURE_COMPLETE;
            changed = true;
        }
        if (e & MIC_EVENT_PARAMS_UPDATED) {
            // Clearing the pending flag is what lets MICSTATUS_PlotNotify send parameters-ready on
            // this same call.
            MICSTATUS_FlagsClear(record, MIC_IMAGE_FLAG_PARAMS_PENDING);
            if (machine->events & MIC_EVENT_LOAD_DONE) {
                s = MIC_IMAGE_IMAGE_STARTING;
                g = MIC_GUI_EDGE_DETECT;
                changed = true;
            }
        }
    }

    if (changed) {
        machine->events |= added;
        // While the record shows suspended and this event is no resume, the new state goes only to
        // the saved fields; a suspended image that gets SCSI_TRANSFER_STARTED shows IMAGING when
        // it is resumed.
        if (record->status == MIC_IMAGE_SUSPENDED &&
            !(e & (MIC_EVENT_RESUMED | MIC_EVENT_MEDIA_SUSPEND_CLEARED))) {
            // Shown once the suspend is answered.
            task->saved_status = s;
            task->saved_gui_state = g;
        } else if (record->status == MIC_IMAGE_CANCEL_IN_PROGRESS) {
            // A cancelled image keeps showing its cancel.
        } else if (s != record->status || g != record->gui_state) {
            // Written and announced only when status or GUI state actually differ; a failed write
            // returns before the plot notifications.
            const u16 status = MICUTIL_ImageStatusSet(record, s, g);
            if (status != 0)
                return status;
            MICUTIL_TaskStateUpdateSend(task->index);
        }
    }
    return MICSTATUS_PlotNotify(task);
}

// A flush reacts only to suspend and resume events, and at most one branch applies per call.
u16 F_FlushEventsHandle(MIC_TaskParams* task, u32 e) {
    MIC_StateMachine* machine = task->machine;
    MIC_FlushStatus* record = task->flush_status;
    VBS_Printf(MICSTATUS_DEBUG,
               "(Index=%lu) Flush Events Handle [Magic#:%lu, Image Events:0x%08lx]\n",
               static_cast<ul>(task->index), static_cast<ul>(machine->magic), static_cast<ul>(e));
    if (record == nullptr)
        return MIC_ERR_FLUSH_STATUS;
    const u16 s = record->status;
    const u16 g = record->gui_state;
    const bool suspended = MICSTATUS_Shows(s, g, MIC_FLUSH_SUSPENDED);
    // Starts true so that each branch taken leads to a state update; only the final else resets
    // it.
    bool changed = true;
    u16 status = 0;
    if ((e & (MIC_EVENT_SUSPENDED | MIC_EVENT_MEDIA_SUSPENDED)) && s != MIC_FLUSH_SUSPENDED &&
        g != MIC_GUI_SUSPENDED) {
        task->saved_status = s;
        task->saved_gui_state = g;
        status = MICUTIL_FlushStatusSet(record, MIC_FLUSH_SUSPENDED, MIC_GUI_SUSPENDED);
    } else if ((e & MIC_EVENT_RESUMED) && !(machine->events & MIC_EVENT_MEDIA_SUSPENDED) &&
               suspended) {
        status = MICUTIL_FlushStatusSet(record, task->saved_status, task->saved_gui_state);
    } else if ((e & MIC_EVENT_MEDIA_SUSPEND_CLEARED) && !(machine->events & MIC_EVENT_SUSPENDED) &&
               suspended) {
        status = MICUTIL_FlushStatusSet(record, task->saved_status, task->saved_gui_state);
    } else {
        changed = false;
    }
    // On a failed write this returns before the suspend bits are cleared, unlike
    // F_ImageEventsHandle, which clears them before writing.
    if (status != 0)
        return status;
    if (changed)
        MICUTIL_TaskStateUpdateSend(task->index);
    MICSTATUS_SuspendBitsClear(machine, e);
    return 0;
}

u16 F_ImageStateHandle(MIC_TaskParams* task, u16 gui_state) {
    MIC_ImageStatus* record = task->image_status;
    VBS_Printf(MICSTATUS_DEBUG,
               "(Index=%lu) Image State Handle [Magic#:%lu, ImageGUIState:0x%08lx]\n",
               static_cast<ul>(task->index), static_cast<ul>(task->machine->magic),
               static_cast<ul>(gui_state));
    if (record == nullptr)
        return MIC_ERR_IMAGE_STATUS;
    // While suspended, the new GUI state is only saved so that the resume shows it.
    if (record->status == MIC_IMAGE_SUSPENDED) {
        task->saved_gui_state = gui_state;
        return 0;
    }
    // An unchanged GUI state neither writes the record nor sends a task update.
    if (gui_state == record->gui_state)
        return 0;
    const u16 status = MICUTIL_ImageStatusSet(record, record->status, gui_state);
    if (status == 0)
        MICUTIL_TaskStateUpdateSend(task->index);
    return status;
}

u16 F_FlushStateHandle(MIC_TaskParams* task, u16 gui_state) {
    MIC_FlushStatus* record = task->flush_status;
    VBS_Printf(MICSTATUS_DEBUG,
               "(Index=%lu) Flush State Handle [Magic#:%lu, FlushGUIState:0x%08lx]\n",
               static_cast<ul>(task->index), static_cast<ul>(task->machine->magic),
               static_cast<ul>(gui_state));
    if (record == nullptr)
        return MIC_ERR_FLUSH_STATUS;
    if (record->status == MIC_FLUSH_SUSPENDED) {
        task->saved_gui_state = gui_state;
        return 0;
    }
    // No equality check here: the record is rewritten and an update sent even when the GUI state
    // is unchanged.
    const u16 status = MICUTIL_FlushStatusSet(record, record->status, gui_state);
    if (status == 0)
        MICUTIL_TaskStateUpdateSend(task->index);
    return status;
}
