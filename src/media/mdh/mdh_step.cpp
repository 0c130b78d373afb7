// The step-table engine: runs a processor's step table with single step,
// forced failure, abort checks, retries, branches, suspends, the operator's
// alternate tables and jump requests; the suspend and its answers.

#include <cstring>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "media/mdh/mdh.h"
#include "media/mdh/mdh_private.h"

namespace {

// Drives a processor through a step table. Each row's function runs unless an abort stands;
// success moves to the row's success link or the next row, while failure applies the row's policy
// to retry, suspend or follow the failure link. A suspend waits on the processor's queue for an
// answer, runs any other command nested with the suspended context set aside, and may switch to
// the alternate table of the answer's button. Other tasks answer through MDHCORE_SuspendAnswer,
// which only works while the semaphore released by the suspend is still available.
constexpr u32 MDHSTEP_POLICY_RETRY_FIRST = 2;
constexpr u32 MDHSTEP_POLICY_RETRY_LAST = 6;

// The policy value counts how often a retry row runs before it suspends: with policy 3, failures
// one and two rerun the row and failure three suspends.
bool MDHSTEP_IsRetry(u32 policy) {
    return policy >= MDHSTEP_POLICY_RETRY_FIRST && policy <= MDHSTEP_POLICY_RETRY_LAST;
}

const char* MDHSTEP_DisplayName(u16 p) {
    return MDH_ProcessorTable[p].display_name;
}

// A button whose table is missing is not offered.
struct MdhButtonTable {
    u32 button;
    // Names the processor field holding this button's alternate table, read per processor with .*.
    const MDH_SequenceStep* MDH_ProcessorData::*table;
    const char* warning;
};

// clang-format off
constexpr MdhButtonTable MDHSTEP_BUTTON_TABLES[] = {
    {MDH_BUTTON_MEDIA_REMOVED, &MDH_ProcessorData::media_removed_table, "WARNING: Media Removed button removed from suspend, no sequence\n"},
    {MDH_BUTTON_CANCEL, &MDH_ProcessorData::cancel_table, "WARNING: Cancel button removed from suspend, no sequence\n"},
    {MDH_BUTTON_EJECT, &MDH_ProcessorData::eject_table, "WARNING: Eject button removed from suspend, no sequence\n"},
    {MDH_BUTTON_RELEASE, &MDH_ProcessorData::release_table, "WARNING: Release button removed from suspend, no sequence\n"},
};
// clang-format on

// Applies a suspend answer's button; false ends the suspend unanswered.
bool MDHSTEP_ButtonApply(u16 p, u32 button) {
    // RESUME leaves next_table null, so the sequence goes on at the failed row's failure link or
    // runs that row again; each other known button sets a flag and picks its table.
    MDH_ProcessorData& d = MDH_Processors[p];
    switch (button) {
    case MDH_BUTTON_RESUME:
        return true;
    case MDH_BUTTON_CANCEL:
        d.flags |= MDH_FLAG_CANCELLED;
        d.next_table = d.cancel_table;
        return true;
    case MDH_BUTTON_EJECT:
        d.flags |= MDH_FLAG_CANCELLED;
        d.next_table = d.eject_table;
        return true;
    case MDH_BUTTON_RELEASE:
        d.flags |= MDH_FLAG_RELEASED;
        d.next_table = d.release_table;
        return true;
    case MDH_BUTTON_MEDIA_REMOVED:
        d.flags |= MDH_FLAG_RELEASED;
        d.next_table = d.media_removed_table;
        return true;
    default:
        // An unknown button records MDH_ERR_BAD_BUTTON, and the sequence then ends with false.
        MDHCORE_ErrorSet(p, MDH_ERR_BAD_BUTTON, 0);
        return false;
    }
}

// Runs a command that arrived while the processor is suspended, with the
// suspended command's context put aside.
void MDHSTEP_NestedRun(u16 p, MsgRecord* msg) {
    MDH_ProcessorData& d = MDH_Processors[p];
    // The context is saved and cleared so the nested command starts empty and is answered to its
    // own requester; restoring it afterwards keeps the suspended command's error and buttons.
    d.saved_callback_data = d.callback_data;
    d.saved_callback = d.callback;
    d.saved_arguments = d.arguments;
    d.saved_error = d.error;
    d.saved_buttons = d.buttons;
    d.callback_data = nullptr;
    d.callback = nullptr;
    d.arguments = nullptr;
    d.error = 0;
    d.buttons = 0;
    F_ProcessorMsgRun(p, msg);
    F_ProcessorMsgFinish(p, true);
    d.callback_data = d.saved_callback_data;
    d.callback = d.saved_callback;
    d.arguments = d.saved_arguments;
    d.error = d.saved_error;
    d.buttons = d.saved_buttons;
    MSG_Release(msg);
}

} // namespace

// Counts rows up to the first null function; a link must be MDH_STEP_NONE or lie in 0..rows, where
// rows names the closing row and ends with success. With 4 rows, links 0 to 4 pass and 5 is fatal.
void MDHCORE_SequenceTableCheck(const MDH_SequenceStep* table) {
    s32 rows = 0;
    while (table[rows].function != nullptr)
        ++rows;
    for (s32 i = 0; i < rows; ++i) {
        const MDH_SequenceStep& row = table[i];
        for (const s16 link : {row.success, row.failure}) {
            if (link != MDH_STEP_NONE && (link < 0 || link > rows))
                ERR_FatalError(MDH_ERR_FATAL, ERR_RESTART_WARM, "MDHCORE_SequenceTableCheck");
        }
        // A retry repeats its row by leaving the index unchanged, so a failure link on it is
        // fatal.
        if (MDHSTEP_IsRetry(row.policy) && row.failure != MDH_STEP_NONE)
            ERR_FatalError(MDH_ERR_RETRY_WITH_LINK, ERR_RESTART_WARM, "MDHCORE_CommandSequence");
    }
}

// Returns true on reaching a row with a null function, and false when suspended at entry, when an
// abort flag follows a failure, or when a suspend ends without an applied answer.
bool MDHCORE_CommandSequence(u16 p, const MDH_SequenceStep* table) {
    MDH_ProcessorData& d = MDH_Processors[p];
    if (d.state == MDH_STATE_SUSPENDED) {
        MDHCORE_ErrorSet(p, MDH_ERR_SUSPENDED, 0);
        return false;
    }
    MDHCORE_SequenceTableCheck(table);
    const MDH_SequenceStep* current = table;
    s16 index = 0;
    // Counts failures of the current row; it is reset on success and on every table switch.
    u32 retries = 0;
    for (;;) {
        const MDH_SequenceStep& row = current[index];
        // Reported for every row, the closing one included, so single step and forced failure
        // apply before the function runs.
        F_CommandSequenceReportStep(p, row.name);
        if (row.function == nullptr)
            return true;
        bool ok = false;
        // While an abort stands, the function is skipped and the row counts as failed.
        const bool aborted = MDHCORE_AbortCheck(p);
        if (!aborted) {
            ok = row.function();
            // Only a success is forced to fail; the flag is set again only when a later reported
            // step matches fail_at.
            if (ok && (d.flags & MDH_FLAG_FORCE_FAIL) != 0) {
                MDHCORE_ErrorSet(p, MDH_ERR_FORCED_FAILURE, MDH_BUTTON_RESUME | MDH_BUTTON_RELEASE);
                d.flags &= ~MDH_FLAG_FORCE_FAIL;
                ok = false;
            }
        }
        if (ok && d.jump_request == nullptr) {
            retries = 0;
            index = row.success == MDH_STEP_NONE ? static_cast<s16>(index + 1) : row.success;
            continue;
        }
        // A jump request wins over success and failure and restarts at row 0 of the requested
        // table.
        if (d.jump_request != nullptr) {
            current = d.jump_request;
            d.jump_request = nullptr;
            MDHCORE_SequenceTableCheck(current);
            index = 0;
            retries = 0;
            continue;
        }
        if ((d.flags & (MDH_FLAG_ABORTED | MDH_FLAG_CONTROL_ABORT)) != 0)
            return false;
        // Cleared so that only a button applied during this suspend can switch tables.
        d.next_table = nullptr;
        bool suspend = false;
        if (row.policy == MDH_POLICY_SUSPEND) {
            suspend = true;
        } else if (MDHSTEP_IsRetry(row.policy)) {
            if (retries < row.policy - 1)
                ++retries;
            else
                suspend = true;
        }
        if (suspend && !F_CommandSequenceSuspend(p))
            return false;
        if (d.next_table != nullptr) {
            current = d.next_table;
            d.next_table = nullptr;
            MDHCORE_SequenceTableCheck(current);
            index = 0;
            retries = 0;
            continue;
        }
        // With no failure link, the same row runs again.
        if (row.failure != MDH_STEP_NONE)
            index = row.failure;
        // Steps are not run while an abort stands; a table that branches
        // on instead of suspending waits a tick before it looks again.
        if (aborted && !suspend)
            NU_Sleep(1);
    }
}

bool F_CommandSequenceReportStep(u16 p, const char* step_name) {
    MDH_ProcessorData& d = MDH_Processors[p];
    VBS_Printf(MDH_EXPERT, "%s\n", step_name);
    // In single-step mode the task blocks on its own queue before every row until a step command
    // arrives; the step message is released without an answer.
    if ((d.flags & MDH_FLAG_SINGLE_STEP) != 0) {
        MDHCORE_ProcessorStateChange(p, MDH_STATE_WAITING_STEP);
        MON_Printf("Use '%s step' to continue\n", MDHSTEP_DisplayName(p));
        for (;;) {
            MsgRecord* msg = nullptr;
            const u16 status = MSG_Receive(&msg, &d.queue, 0, -1);
            if (status != 0)
                ERR_FatalError(status, ERR_RESTART_WARM, "MDH -> F_CommandSequenceReportStep");
            u16 type = 0;
            u16 code = 0;
            MSG_TypeGet(msg, &type);
            MSG_CmdCodeGet(msg, &code);
            if (type == MSG_TYPE_COMMAND && code == MDH_CMD_STEP) {
                MSG_Release(msg);
                break;
            }
            // Only the step command is taken now; anything else is refused
            // and the processor keeps waiting for the step.
            if (type == MSG_TYPE_COMMAND)
                F_ProcessorMsgRefuse(msg, MDH_ERR_BUSY);
            else
                MSG_Release(msg);
        }
        MDHCORE_ProcessorStateChange(p, MDH_STATE_RUNNING);
    }
    // A match ignores case and needs equal lengths; an empty fail_at or a null step name never
    // matches, and a step that does not match clears the flag.
    const std::size_t length = std::strlen(d.fail_at);
    if (length != 0 && step_name != nullptr && std::strlen(step_name) == length &&
        UTL_StrCaseCompare(d.fail_at, step_name) == 0)
        d.flags |= MDH_FLAG_FORCE_FAIL;
    else
        d.flags &= ~MDH_FLAG_FORCE_FAIL;
    return true;
}

bool F_CommandSequenceSuspend(u16 p) {
    MDH_ProcessorData& d = MDH_Processors[p];
    // A pending abort that applies replaces the error and offers resume, cancel and release.
    if (MDHCORE_PendingAbortApplies(p)) {
        d.error = d.pending_abort;
        d.buttons = MDH_BUTTON_RESUME | MDH_BUTTON_CANCEL | MDH_BUTTON_RELEASE;
    } else if (d.error == 0) {
        d.error = MDH_ERR_NO_ERROR_CODE;
    }
    if (d.buttons == 0) {
        d.buttons = MDH_BUTTON_RESUME | MDH_BUTTON_EJECT | MDH_BUTTON_RELEASE;
        VBS_Printf(MDH_CUSTOMER,
                   "WARNING: This error does not have its suspend buttons defined!\n");
    }
    const MDH_SuspendHook hook = MDH_ProcessorTable[p].suspend_hook;
    if (hook != nullptr && !hook())
        return false;
    // Buttons whose table is null are stripped; resume has no table and is not removed by this
    // loop.
    d.buttons &= ~MDH_BUTTON_NEVER;
    for (const MdhButtonTable& b : MDHSTEP_BUTTON_TABLES) {
        if (d.*(b.table) == nullptr) {
            d.buttons &= ~b.button;
            VBS_Printf(MDH_DEBUG, "%s", b.warning);
        }
    }
    // With nothing left to offer, the suspend is not entered and the sequence ends with false.
    if (d.buttons == 0)
        return false;
    MDHCORE_ControlMessageSend(p, MDS_SEQUENCE_SUSPENDED);
    MDHCORE_ProcessorStateChange(p, MDH_STATE_SUSPENDED);
    // offered is set before the semaphore is released, so an answer that obtains it already sees
    // the buttons it may use.
    d.offered = d.buttons;
    const STATUS released = NU_Release_Semaphore(&d.suspend_semaphore);
    if (released != NU_SUCCESS)
        ERR_FatalError(released, ERR_RESTART_WARM, "MDH -> F_CommandSequenceSuspend");
    for (;;) {
        MsgRecord* cmd = nullptr;
        MsgRecord* answer = nullptr;
        if (MSG_CheckForCmd(&cmd, &answer, &d.queue, MDH_SUBSYSTEM_ID, -1) != 0)
            return false;
        VBS_Printf(MDH_DEBUG, "%s received a new message (suspended)\n",
                   MDH_ProcessorTable[p].task_name);
        if (answer != nullptr) {
            MSG_Release(answer);
            ERR_FatalError(MDH_ERR_FATAL, ERR_RESTART_WARM,
                           "MDH (suspend) received a response message, unexpected");
        }
        u16 code = 0;
        MSG_CmdCodeGet(cmd, &code);
        // Any command other than the suspend answer runs nested while the suspend keeps waiting.
        if (code != MDH_CMD_SUSPEND_ANSWER) {
            MDHSTEP_NestedRun(p, cmd);
            continue;
        }
        uword button = 0;
        // The button is the first parameter; the message is released before the status is checked,
        // and an unreadable button ends the suspend with false.
        const u16 status = MSG_CmdParamGet(cmd, 0, &button);
        MSG_Release(cmd);
        if (status != 0)
            return false;
        // The suspend is cleared and announced even when an abort flag then ends the sequence.
        d.error = 0;
        MDHCORE_ProcessorStateChange(p, MDH_STATE_RUNNING);
        MDHCORE_ControlMessageSend(p, MDS_SEQUENCE_SUSPEND_CLEARED);
        if ((d.flags & (MDH_FLAG_ABORTED | MDH_FLAG_CONTROL_ABORT)) != 0)
            return false;
        return MDHSTEP_ButtonApply(p, static_cast<u32>(button));
    }
}

// An answer is taken by holding the suspend semaphore, which the suspend
// gives once it waits for its answer; a refused answer gives it back, so that
// the suspend stands and can still be answered.
u16 MDHCORE_SuspendAnswer(u16 p, u32 button) {
    MDH_ProcessorData& d = MDH_Processors[p];
    // Taking the semaphore without waiting lets at most one answer through per suspend; a second
    // answer finds it at zero and gets MDH_ERR_NOT_SUSPENDED.
    if (NU_Obtain_Semaphore(&d.suspend_semaphore, NU_NO_SUSPEND) != NU_SUCCESS)
        return MDH_ERR_NOT_SUSPENDED;
    MsgRecord* msg = nullptr;
    // A button outside offered is refused with MDH_ERR_BAD_BUTTON before any message is requested.
    u16 status = (d.offered & button) == 0 ? MDH_ERR_BAD_BUTTON : MSG_Request(&msg);
    if (status == 0) {
        status = MSG_CmdSetup(msg, MDH_CMD_SUSPEND_ANSWER, nullptr, 0, 1, P_INTEGER, button);
        if (status == 0)
            status = MSG_Send(msg, &d.queue);
        if (status != 0)
            MSG_Release(msg);
    }
    if (status != 0) {
        const STATUS released = NU_Release_Semaphore(&d.suspend_semaphore);
        if (released != NU_SUCCESS)
            ERR_FatalError(released, ERR_RESTART_WARM, "MDHCORE_SuspendAnswer");
    }
    return status;
}

// Each wrapper answers with one fixed button and returns 0 once the answer is sent, or otherwise
// the refusal code.
u16 MDHCORE_SuspendResume(u16 p) {
    return MDHCORE_SuspendAnswer(p, MDH_BUTTON_RESUME);
}

u16 MDHCORE_SuspendCancel(u16 p) {
    return MDHCORE_SuspendAnswer(p, MDH_BUTTON_CANCEL);
}

u16 MDHCORE_SuspendRelease(u16 p) {
    return MDHCORE_SuspendAnswer(p, MDH_BUTTON_RELEASE);
}

u16 MDHCORE_SuspendMediaRemoved(u16 p) {
    return MDHCORE_SuspendAnswer(p, MDH_BUTTON_MEDIA_REMOVED);
}
