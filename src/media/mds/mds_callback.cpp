// What the processors report back: the processor callback turns their
// messages into sequence states and client progress, the finishing answers
// a client once and frees its media, a medium reaching the drum is recorded,
// and the first suspended sequence is shown to the operator as a suspend
// prompt whose buttons go back to its processor.

#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "media/mdh/mdh.h"
#include "media/mds/mds_private.h"
#include "plot/mpc/mpc.h"
#include "workstation/gim/gim.h"

// Unload-to-load times in clock ticks. F_StatisticsUpdate adds a sample each time media reaches
// the drum while started is set; the console shows the figures and clears them.
MDS_UnloadLoadStatistics MDS_UnloadToLoad{};
// Media that have reached the drum, counted in F_SchedulerMediaLoaded and shown by the console's
// scheduler display.
u32 MDS_PlatesLoaded = 0;
// The sequence whose suspend prompt is up, or nullptr. Together with MDS_ShownPromptId it lets
// F_CallbackFnSuspend ignore presses on a prompt that has been taken down.
MDS_SequenceStruct* MDS_ShownSuspend = nullptr;
u8 MDS_ShownPromptId = 0;
// Set under the lists' lock when the shown sequence's suspend clears. F_SchedulerSuspendProcess
// reads and resets it before it takes the lock.
volatile u8 MDS_PromptCleared = 0;

namespace {

// A prompt that has failed to go up; its warning is posted once.
MDS_SequenceStruct* g_post_failed = nullptr;

// Every caller holds the lists' lock and owns the message, so both are given back before the warm
// restart. Because the function is noreturn, switch cases that call it need no break.
[[noreturn]] void F_CallbackFatal(MsgRecord* msg, u16 code, const char* text) {
    MDSCORE_ListsUnlock();
    MSG_Release(msg);
    ERR_FatalError(code, ERR_RESTART_WARM, text);
}

// Reads the parameter at the given index of a state message. A missing parameter is fatal.
uword F_StateParam(MsgRecord* msg, u16 index, const char* text) {
    uword value = 0;
    if (MSG_StateParamGet(msg, index, &value) != 0)
        F_CallbackFatal(msg, MDS_ERR_FATAL, text);
    return value;
}

// Ends a sequence: it is marked complete with its error and state NONE. start_next tells the
// scheduler whether the media's next sequence may start.
void F_SequenceEnd(MDS_SequenceStruct* s, u16 error, bool start_next) {
    s->start_next = start_next ? 1 : 0;
    s->complete = 1;
    s->error = error;
    s->state = MDSINDEF_SEQUENCE_NONE;
}

u16 F_Prompt(u16 code, u16 instance) {
    switch (code) {
    case MDS_SEQUENCE_LOAD_PROMPT:
        return GIM_PromptLoadPlate(instance);
    case MDS_SEQUENCE_UNLOAD_PROMPT:
        return GIM_PromptUnloadEjected(instance);
    case MDS_SEQUENCE_REMOVE_PROMPT: {
        // Processors ask for the prompts' removal whenever theirs may be
        // shown (a table's start, a cancel): finding none is nothing to report.
        const u16 status = GIM_PromptRemove(instance);
        return status == GIM_ERR_PROMPT_NOT_FOUND ? 0 : status;
    }
    case MDS_SEQUENCE_CARRIER_LOAD_PROMPT:
        return GIM_PromptLoadCarrier(instance);
    case MDS_SEQUENCE_CARRIER_UNLOAD_PROMPT:
        return GIM_PromptUnloadCarrier(instance);
    case MDS_SEQUENCE_RECEIVER_LOAD_PROMPT:
        return GIM_PromptLoadReceiver(instance);
    // The donor prompt, and any other code that F_IsPrompt lets through.
    default:
        return GIM_PromptLoadDonor(instance);
    }
}

// Progress that is passed on to the client. F_StateApply tests these codes only after F_IsPrompt,
// and from 5323 up to MDS_SEQUENCE_LAST the whole range is forwarded.
bool F_IsForwarded(u16 code) {
    return code == MDS_SEQUENCE_LOAD_STARTED || code == MDS_SEQUENCE_LOADED_ON_DRUM ||
           code == MDS_SEQUENCE_UNLOADED_OFF_DRUM || code == MDS_SEQUENCE_LOADED_START_PLOT ||
           (code >= 5323 && code <= MDS_SEQUENCE_LAST);
}

bool F_IsPrompt(u16 code) {
    return code == MDS_SEQUENCE_LOAD_PROMPT || code == MDS_SEQUENCE_UNLOAD_PROMPT ||
           code == MDS_SEQUENCE_REMOVE_PROMPT ||
           (code >= MDS_SEQUENCE_CARRIER_LOAD_PROMPT && code <= MDS_SEQUENCE_DONOR_LOAD_PROMPT);
}

// Applies a state message to its sequence (under "SeqSema"); sets what must
// be passed on to the client once the lock is given back.
void F_StateApply(MsgRecord* msg, MDS_SequenceStruct* s, u16 code, u16* forward, u16* prompt) {
    MDS_MediaStruct* m = s->media;
    const u32 type = m->scheduler_type;
    // Only load and unload sequences wait for a handoff before they end.
    const bool load_or_unload =
        type == MDS_SCHEDULER_TYPE_LOAD || type == MDS_SCHEDULER_TYPE_UNLOAD;
    // Types from INIT to UNLOAD are known. Any other type makes complete, cancel and release
    // fatal.
    const bool known_type = type >= MDS_SCHEDULER_TYPE_INIT && type <= MDS_SCHEDULER_TYPE_UNLOAD;
    VBS_Printf(MDS_DEBUG, "MDS Callback received control message code %u\n",
               static_cast<unsigned>(code));
    if (F_IsPrompt(code)) {
        *prompt = code;
    } else if (F_IsForwarded(code)) {
        // Marks the media as on the drum before the code is forwarded to the client.
        if (code == MDS_SEQUENCE_LOADED_ON_DRUM)
            m->on_drum = 1;
        *forward = code;
    } else {
        switch (code) {
        case 1:
        case MDS_SEQUENCE_COMPLETE:
            if (!known_type)
                F_CallbackFatal(msg, MDS_ERR_FATAL,
                                "MDS -> Unknown scheduler type in cmd complete");
            // A load or unload whose handoff has not arrived waits in COMPLETE_WAITING_FOR_HANDOFF
            // with start_next set, and HANDOFF_COMPLETE from a later sequence ends it. A sequence
            // already waiting for release ends at once instead.
            if (load_or_unload && s->handoff_done == 0 &&
                s->state != MDSINDEF_SEQUENCE_WAITING_FOR_RELEASE) {
                s->start_next = 1;
                s->error = 0;
                s->state = MDSINDEF_SEQUENCE_COMPLETE_WAITING_FOR_HANDOFF;
            } else {
                F_SequenceEnd(s, 0, true);
            }
            break;
        case MDS_SEQUENCE_NO_MESSAGE:
            // F_CallbackFatal is noreturn, so control does not fall into the cancel case.
            F_CallbackFatal(msg, MDS_ERR_FATAL, "MDS sent an invalid message (NO_MESSAGE)");
        case MDS_SEQUENCE_CANCELLED:
            // A cancelled init only warns and ends cleanly, so the next sequence can start. Other
            // known types end with MDS_ERR_CANCELLED and do not start the next one.
            if (type == MDS_SCHEDULER_TYPE_INIT) {
                ERR_ErrorReport(MDS_ERR_CANCEL_INIT, MDS_WARNING);
                F_SequenceEnd(s, 0, true);
            } else if (known_type) {
                F_SequenceEnd(s, MDS_ERR_CANCELLED, false);
            } else {
                F_CallbackFatal(msg, MDS_ERR_FATAL,
                                "MDS -> Unknown scheduler type in sequence cancel");
            }
            break;
        case MDS_SEQUENCE_ABORTED:
            F_SequenceEnd(s,
                          static_cast<u16>(F_StateParam(
                              msg, 0, "MDS could not get error code from control message")),
                          false);
            break;
        // A load or unload ends with the error the processor sent; other types end cleanly and let
        // the next start. Every other live sequence of the same media is then asked to release and
        // marked as waiting. A failed send is only logged, and the state is set regardless.
        case MDS_SEQUENCE_RELEASED: {
            if (!known_type)
                F_CallbackFatal(msg, MDS_ERR_FATAL, "MDS unknown action type");
            if (load_or_unload) {
                const u16 error = static_cast<u16>(
                    F_StateParam(msg, 0, "MDS could not get error code from control message"));
                VBS_Printf(MDS_DEBUG, "Received error code for release %u\n",
                           static_cast<unsigned>(error));
                F_SequenceEnd(s, error, false);
            } else {
                F_SequenceEnd(s, 0, true);
            }
            for (MDS_SequenceStruct* o = m->sequences; o != nullptr; o = o->next_in_media) {
                if (o == s || o->state == MDSINDEF_SEQUENCE_NONE)
                    continue;
                const u16 status = MDH_ReleaseSend(o->processor, o, F_CallbackFnMDH, m->arguments);
                if (status != 0)
                    VBS_Printf(MDS_DEBUG, "Release not sent to processor %u (%u)\n",
                               static_cast<unsigned>(o->processor), static_cast<unsigned>(status));
                o->state = MDSINDEF_SEQUENCE_WAITING_FOR_RELEASE;
            }
            break;
        }
        case MDS_SEQUENCE_SUSPENDED:
            *forward = code;
            // Error and buttons are kept for F_SchedulerSuspendProcess. It finds the sequence
            // through last_control SUSPENDED and posts the prompt with these values.
            s->error = static_cast<u16>(
                F_StateParam(msg, 0, "MDS could not get error code from control message"));
            s->buttons = static_cast<u32>(
                F_StateParam(msg, 1, "MDS could not get buttons from control message"));
            break;
        case MDS_SEQUENCE_SUSPEND_CLEARED:
            *forward = code;
            // Only the prompt actually shown is flagged; the next suspend pass takes it down.
            if (s == MDS_ShownSuspend)
                MDS_PromptCleared = 1;
            s->buttons = 0;
            s->error = 0;
            break;
        case MDS_SEQUENCE_START_NEXT_SEQUENCE:
            s->start_next = 1;
            break;
        case MDS_SEQUENCE_HANDOFF_COMPLETE:
            // Walks only the media's sequences ahead of s, because the loop stops at s. Each one
            // gets handoff_done, and those waiting for the handoff end cleanly.
            for (MDS_SequenceStruct* o = m->sequences; o != nullptr && o != s;
                 o = o->next_in_media) {
                o->handoff_done = 1;
                if (o->state == MDSINDEF_SEQUENCE_COMPLETE_WAITING_FOR_HANDOFF) {
                    o->complete = 1;
                    o->error = 0;
                    o->state = MDSINDEF_SEQUENCE_NONE;
                }
            }
            break;
        // Kept only as last_control.
        case MDS_SEQUENCE_WAIT_FOR_TASK:
            break;
        default:
            F_CallbackFatal(msg, MDS_ERR_FATAL, "MDS -> Unknown state code in CallbackFnMDH");
        }
    }
    // Every code that returns here becomes last_control, which the suspend pass and the console
    // displays read.
    s->last_control = code;
}

void F_StatisticsUpdate() {
    MDS_UnloadLoadStatistics& st = MDS_UnloadToLoad;
    // No timing started means no sample is taken.
    if (st.started == 0)
        return;
    ++st.count;
    const u32 now = NU_Retrieve_Clock();
    // If the clock reads below start, last keeps its previous value.
    if (now >= st.start)
        st.last = now - st.start;
    if (st.last > st.maximum)
        st.maximum = st.last;
    if (st.count == 1 || st.last < st.minimum)
        st.minimum = st.last;
    // An average of zero counts as no sample yet. Up to four samples the average is the plain
    // mean: average 100 at count 2, then last 130 at count 3 gives (200 + 130) / 3 = 110. From the
    // fifth sample on, a new sample weighs one fifth: 110 and 160 give (160 + 440) / 5 = 120.
    if (st.average == 0)
        st.average = st.last;
    else if (st.count < 5)
        st.average = (st.average * (st.count - 1) + st.last) / st.count;
    else
        st.average = (st.last + 4 * st.average) / 5;
}

// Logs the text and reports a warning for a failed send. A status of 0 does nothing.
void F_Warn(u16 status, const char* text) {
    if (status == 0)
        return;
    VBS_Printf(MDS_CUSTOMER, "%s", text);
    ERR_ErrorReport(status, MDS_WARNING);
}

} // namespace

// ---- The processor callback ------------------------------------------------------------------

u16 F_CallbackFnMDH(MsgRecord* msg, void* sequence_data) {
    u16 type = 0;
    MSG_TypeGet(msg, &type);
    auto* s = static_cast<MDS_SequenceStruct*>(sequence_data);
    // Null sequence data is fatal before the lock is taken, so there is nothing to unlock.
    if (s == nullptr) {
        MSG_Release(msg);
        ERR_FatalError(MDS_ERR_BAD_CALLBACK_DATA, ERR_RESTART_WARM, "MDS -> F_CallbackFnMDH");
    }
    MDSCORE_ListsLock();
    // The message belongs to the sequence its command was started for.
    if (!MDSCORE_SequenceLinked(s))
        F_CallbackFatal(msg, MDS_ERR_FATAL,
                        "Scheduler could not find sequence associated with the callback");
    u16 forward = 0;
    u16 prompt = 0;
    // State messages go through F_StateApply. An error message ends the sequence with the
    // message's state as its error and records it as aborted.
    if (type == MSG_TYPE_STATE) {
        u16 code = 0;
        MSG_StateGet(msg, &code);
        F_StateApply(msg, s, code, &forward, &prompt);
    } else if (type == MSG_TYPE_ERROR) {
        u16 code = 0;
        MSG_StateGet(msg, &code);
        F_SequenceEnd(s, code, false);
        s->last_control = MDS_SEQUENCE_ABORTED;
    } else {
        F_CallbackFatal(msg, MDS_ERR_FATAL, "MDS -> Unknown message type in CallbackFnMDH");
    }
    // Clients and prompts are called without the lock: a client may well ask
    // the scheduler about the drum from its callback.
    MDS_MediaStruct* m = s->media;
    // The media and its instance are read while the lock is held. The lock is then given back
    // before the client and the prompt are called.
    const u16 instance = m->media_instance;
    MDSCORE_ListsUnlock();
    if (forward != 0)
        F_ExternalStateChange(m, forward);
    // A failed prompt is only a warning.
    if (prompt != 0) {
        const u16 status = F_Prompt(prompt, instance);
        if (status != 0)
            ERR_ErrorReport(status, MDS_WARNING);
    }
    MSG_Release(msg);
    // Every processor message wakes the scheduler so it can act on the changed states; the
    // callback itself returns 0.
    MDSCORE_SchedulerMsgWakeUpSend();
    return 0;
}

// Builds a fresh state message carrying the code and hands it to the media's callback, which takes
// it over; the console's monitor, for one, releases it. A failed request or setup goes to
// MDSCORE_Fatal.
void F_ExternalStateChange(MDS_MediaStruct* media, u16 code) {
    VBS_Printf(MDS_DEBUG, "External state change %lu\n", static_cast<unsigned long>(code));
    if (media->callback == nullptr) {
        VBS_Printf(MDS_DEBUG, "External state change could not take place, no callback\n");
        return;
    }
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status == 0) {
        status = MSG_StateSetup(msg, code, 0, 0);
        if (status != 0)
            MSG_Release(msg);
    }
    MDSCORE_Fatal(status, ERR_RESTART_WARM, "MDS -> F_ExternalStateChange");
    media->callback(msg, media->callback_data);
}

// ---- Finishing -------------------------------------------------------------------------------

void F_ScheduledMediaSequenceCleanUp(MDS_MediaStruct* media) {
    // Runs with the lists locked. A running sequence has its processor task cancelled and stays
    // listed, as does a sequence waiting for release. The others pass their error to the media,
    // are unlinked and go back to the pool. next is saved first because s is given back.
    MDS_SequenceStruct* next = nullptr;
    for (MDS_SequenceStruct* s = media->sequences; s != nullptr; s = next) {
        next = s->next_in_media;
        if (s->state == MDSINDEF_SEQUENCE_RUNNING) {
            MDH_ProcessorTaskCancel(s->processor);
            continue;
        }
        if (s->state == MDSINDEF_SEQUENCE_WAITING_FOR_RELEASE)
            continue;
        MDSCORE_MediaErrorTake(media, s->error);
        if (!MDSCORE_SequenceUnlink(s))
            ERR_FatalError(MDS_ERR_SEQUENCE_REMOVE, ERR_RESTART_WARM,
                           "F_ScheduledMediaSequenceCleanUp");
        MDSCORE_SequenceGive(s);
    }
}

void F_ScheduledMediaFinish(MDS_MediaStruct* media, u16 error) {
    // The cancel request is cleared before the cleanup.
    if (media->arguments != nullptr)
        media->arguments->cancel_request = 0;
    MDSCORE_ListsLock();
    F_ScheduledMediaSequenceCleanUp(media);
    // Sequences still running or waiting for release keep the media listed.
    const bool remaining = media->sequences != nullptr;
    // A failed media ends with its error as the sequences that ended since
    // the pass have left it.
    if (error != 0 && media->error != 0)
        error = media->error;
    MDSCORE_ListsUnlock();
    // Answered once its last sequence has ended, at a later pass.
    if (remaining)
        return;

    // Success is reported as a state message with code 1; failure is reported as an error message
    // carrying the error.
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status == 0) {
        status = error != 0 ? MSG_ErrorSetup(msg, error, 0) : MSG_StateSetup(msg, 1, 0, 0);
        if (status != 0)
            MSG_Release(msg);
    }
    MDSCORE_Fatal(status, ERR_RESTART_WARM, "MDS -> F_ScheduledMediaFinish");

    MDSCORE_ListsLock();
    const bool unlinked = MDSCORE_MediaUnlink(media);
    MDSCORE_ListsUnlock();
    // The callback and its data are copied before the media goes back to the pool. With a
    // callback, the arguments record travels to the client with the answer, and the console's
    // monitor gives it back. Without a callback, the record is given back here.
    const MDS_Callback callback = media->callback;
    void* const data = media->callback_data;
    if (callback != nullptr) {
        if (!unlinked)
            ERR_ErrorReport(MDS_ERR_MEDIA_REMOVE, MDS_WARNING);
        MDSCORE_MediaGive(media);
        callback(msg, data);
        return;
    }
    VBS_Printf(MDS_DEBUG, "No callback in Media Finish\n");
    if (error != 0)
        ERR_ErrorReport(error, MDS_WARNING);
    else
        VBS_Printf(MDS_DEBUG, "Media finished successfully (no callback)\n");
    // A failed unlink is only a warning when a client is answered, but fatal when there is none.
    if (!unlinked)
        ERR_FatalError(MDS_ERR_MEDIA_REMOVE, ERR_RESTART_WARM, "MDS -> F_ScheduledMediaFinish");
    if (media->arguments != nullptr)
        MDSCORE_ArgumentsGive(media->arguments);
    MDSCORE_MediaGive(media);
    MSG_Release(msg);
}

// ---- A medium on the drum --------------------------------------------------------------------

void F_SchedulerMediaLoaded(MDS_MediaStruct* media) {
    // Calls MPC_MediaLoadedNotify, adds the statistics sample, counts the medium and writes the
    // drum record from the media's arguments and instance.
    MPC_MediaLoadedNotify();
    F_StatisticsUpdate();
    ++MDS_PlatesLoaded;
    MDSDRUM_RecordWrite(media->arguments, media->media_instance);
}

// ---- Suspend prompts -------------------------------------------------------------------------

void F_SchedulerSuspendProcess() {
    // A cleared prompt is taken down before the search, so the same pass can show another one.
    if (MDS_PromptCleared != 0) {
        if (MDS_ShownSuspend != nullptr)
            GIM_SuspendRemove(MDS_ShownPromptId);
        MDS_ShownSuspend = nullptr;
        MDS_PromptCleared = 0;
    }
    MDSCORE_ListsLock();
    // The first sequence in the scheduler's list whose last control is SUSPENDED is the one shown.
    // Its instance, error and buttons are copied under the lock.
    MDS_SequenceStruct* found = MDS_Sequences;
    while (found != nullptr && found->last_control != MDS_SEQUENCE_SUSPENDED)
        found = found->next;
    const u16 instance = found != nullptr ? found->media->media_instance : 0;
    const u16 error = found != nullptr ? found->error : 0;
    const u32 buttons = found != nullptr ? found->buttons : 0;
    MDSCORE_ListsUnlock();

    // A different suspended sequence, or none at all, takes the old prompt down.
    if (MDS_ShownSuspend != nullptr && MDS_ShownSuspend != found) {
        GIM_SuspendRemove(MDS_ShownPromptId);
        MDS_ShownSuspend = nullptr;
    }
    // Nothing is suspended, or the found sequence is already shown.
    if (found == nullptr || MDS_ShownSuspend == found)
        return;
    u8 id = 0;
    const u16 status = GIM_SuspendPostMedia(&id, instance, error, buttons, F_CallbackFnSuspend);
    if (status != 0) {
        // Tried again at the next pass, which comes within the poll time.
        if (g_post_failed != found)
            ERR_ErrorReport(status, MDS_WARNING);
        // The warning is reported once per sequence, so repeated failures for the same one stay
        // silent. MDS_PollFlag asks for the next pass.
        g_post_failed = found;
        MDS_PollFlag = 1;
        return;
    }
    g_post_failed = nullptr;
    MDS_ShownSuspend = found;
    MDS_ShownPromptId = id;
}

void F_CallbackFnSuspend(u8 prompt_id, u32 button) {
    VBS_Printf(MDS_DEBUG, "Suspend ID received from button callback %lu\n",
               static_cast<unsigned long>(prompt_id));
    MDSCORE_ListsLock();
    // A press on a prompt that is no longer shown is reported and ignored.
    if (MDS_ShownSuspend == nullptr || prompt_id != MDS_ShownPromptId) {
        MDSCORE_ListsUnlock();
        ERR_ErrorReport(MDS_ERR_NOT_SUSPENDED, MDS_WARNING);
        return;
    }
    // A button of 0 means none was pressed, and it is fatal.
    if (button == 0) {
        MDSCORE_ListsUnlock();
        ERR_FatalError(MDS_ERR_FATAL, ERR_RESTART_WARM,
                       "MDS -> F_CallbackFnSuspend cannot receive 'none' as a button press");
    }
    // The lock stays held while the answer goes to the shown sequence's processor. Eject goes
    // through MDHCORE_SuspendAnswer, and an unknown button is reported.
    const u16 p = MDS_ShownSuspend->processor;
    switch (button) {
    case MDH_BUTTON_RESUME:
        F_Warn(MDH_SuspendContinueSend(p), "Could not resume the task\n");
        break;
    case MDH_BUTTON_CANCEL:
        F_Warn(MDH_SuspendCancelSend(p), "Could not cancel the task\n");
        break;
    case MDH_BUTTON_EJECT:
        F_Warn(MDHCORE_SuspendAnswer(p, MDH_BUTTON_EJECT), "Could not eject the task\n");
        break;
    case MDH_BUTTON_RELEASE:
        F_Warn(MDH_SuspendReleaseSend(p), "Could not release the task\n");
        break;
    case MDH_BUTTON_MEDIA_REMOVED:
        F_Warn(MDH_SuspendMediaRemovedSend(p), "Could not 'media removed' the task\n");
        break;
    default:
        ERR_ErrorReport(MDS_ERR_BAD_BUTTON, MDS_WARNING);
        break;
    }
    MDSCORE_ListsUnlock();
}
