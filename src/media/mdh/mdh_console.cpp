// The processor-independent parts of the processors' console commands
// (step, single step, fail string, cancel, resume, the status line and the
// suspend help), the reply callback of console-started processor commands,
// and the drum conversions between surface lengths and drum positions.

#include <cstring>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"
#include "media/mdh/mdh.h"
#include "plot/drs/drs.h"

namespace {

// Message class passed with every console print in this file.
constexpr u16 MDHMOP_CLASS = 2;

// p must be a valid index into MDH_ProcessorTable; it is not checked here or in the other helpers
// that index by p.
const char* MDHMOP_Name(u16 p) {
    return MDH_ProcessorTable[p].display_name;
}

// Any state outside the four known ones is shown as "*Error*" rather than a number.
const char* MDHMOP_StateText(u32 state) {
    switch (state) {
    case MDH_STATE_IDLE:
        return "Idle";
    case MDH_STATE_RUNNING:
        return "Running";
    case MDH_STATE_WAITING_STEP:
        return "Waiting step";
    case MDH_STATE_SUSPENDED:
        return "Suspended";
    default:
        return "*Error*";
    }
}

// The requester of a console-started command: the one its arguments name,
// else the maintenance console.
MopCmdContext MDHMOP_Requester(const MDS_Arguments* arguments) {
    // A command with no arguments is answered on the maintenance console.
    return arguments != nullptr ? arguments->console_context : MOP_LOCAL_CONSOLE;
}

// True when the processor's running command was started by this console
// command: then its answer completes the console command.
bool MDHMOP_RunsFor(MopCmdContext context, u16 p) {
    // Both conditions are needed: the callback shows the command came through this file's reply
    // path, and the context shows it came from this particular console.
    const MDH_ProcessorData& d = MDH_Processors[p];
    return d.callback == MDHMOP_CallbackFn && MDHMOP_Requester(d.arguments) == context;
}

// The texts of the prompts shown on the console.
struct MdhmopPrompt {
    // Depending on the table, id is a sequence state, a button bit or a traced message number.
    u16 id;
    const char* text;
};

// clang-format off
constexpr MdhmopPrompt MDHMOP_PROMPTS[] = {
    {MDS_SEQUENCE_LOAD_PROMPT, "Waiting for media to be loaded\n"},
    {MDS_SEQUENCE_UNLOAD_PROMPT, "Waiting for media to be removed from load table\n"},
    {MDS_SEQUENCE_CARRIER_LOAD_PROMPT, "Waiting for carrier to be loaded\n"},
    {MDS_SEQUENCE_CARRIER_UNLOAD_PROMPT, "Waiting for carrier to be removed from load table\n"},
    {MDS_SEQUENCE_RECEIVER_LOAD_PROMPT, "Waiting for receiver to be loaded\n"},
    {MDS_SEQUENCE_DONOR_LOAD_PROMPT, "Waiting for donor to be loaded\n"},
};

// The names of the messages that are only traced.
constexpr MdhmopPrompt MDHMOP_TRACED[] = {
    {5305, "REMOVE_PROMPT"},
    {5306, "LOAD_STARTED"},
    {5307, "LOADED_ON_DRUM"},
    {5308, "UNLOADED_OFF_DRUM"},
    {5309, "LOADED_START_PLOT"},
    {5316, "START_NEXT_SEQUENCE"},
    {5317, "HANDOFF_COMPLETE"},
    {5318, "WAIT_FOR_TASK"},
    {5323, "MDS_SEQUENCE_LOADING_CARRIER"},
    {5324, "MDS_SEQUENCE_LOADING_RECEIVER"},
    {5325, "MDS_SEQUENCE_LOADING_DONOR"},
    {5326, "MDS_SEQUENCE_UNLOADING_DONOR"},
    {5327, "MDS_SEQUENCE_UNLOADING_RECEIVER"},
    {5328, "MDS_SEQUENCE_UNLOADING_CARRIER"},
    {5329, "MDS_SEQUENCE_STARTED_PICK"},
    {5330, "MDS_SEQUENCE_GRABBED_PICK"},
    {5331, "MDS_SEQUENCE_UNLOADING"},
    {5332, "MDS_SEQUENCE_PLATE_ENTERING_PROCESSOR"},
    {5333, "MDS_SEQUENCE_PLATE_ON_CONVEYOR"},
    {5334, "MDS_SEQUENCE_STARTING_FETCH"},
    {5335, "MDS_SEQUENCE_HANDLING_SLIPSHEET"},
    {5336, "MDS_SEQUENCE_EJECTING"},
};

// The suspend help's piece per button, in the order they are offered.
constexpr MdhmopPrompt MDHMOP_BUTTON_WORDS[] = {
    {MDH_BUTTON_RESUME, " resume' "},
    {MDH_BUTTON_CANCEL, " cancel' "},
    {MDH_BUTTON_EJECT, " eject' "},
    {MDH_BUTTON_RELEASE, " release' "},
    {MDH_BUTTON_MEDIA_REMOVED, " removed' "},
};

// Each button's word as the operator types the answer.
constexpr MdhmopPrompt MDHMOP_ANSWER_WORDS[] = {
    {MDH_BUTTON_RESUME, "resume"},
    {MDH_BUTTON_CANCEL, "cancel"},
    {MDH_BUTTON_EJECT, "eject"},
    {MDH_BUTTON_RELEASE, "release"},
    {MDH_BUTTON_MEDIA_REMOVED, "removed"},
};
// clang-format on

// A console's answer to a suspend, or its cancel, that was sent or refused:
// the command stays open only when the processor runs a command of this
// console, whose reply completes it.
u16 MDHMOP_Answered(MopCmdContext context, u16 p, u16 status) {
    // A refused answer completes the console command with that status at once.
    if (status != 0)
        return MOP_CommandComplete(context, status);
    VBS_Printf(MDH_DEBUG, "%s\n", "Command sent properly");
    // Without a console-started command to reply later, nothing else would ever complete the
    // console command, so it is completed here with success.
    if (!MDHMOP_RunsFor(context, p))
        return MOP_CommandComplete(context, 0);
    return 0;
}

// An unknown button gives an empty word.
const char* MDHMOP_AnswerWord(u32 button) {
    for (const MdhmopPrompt& w : MDHMOP_ANSWER_WORDS)
        if (w.id == button)
            return w.text;
    return "";
}

// Any nonzero status here is fatal, with a warm restart.
void MDHMOP_Fatal(u16 status) {
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_WARM, "MDHMOP_CallbackFn");
}

// A failed diameter lookup is fatal and names the calling routine in the report.
u32 MDHMOP_Diameter(const char* routine) {
    u32 diameter = 0;
    const u16 status = DRS_DrumDiameterGet(&diameter);
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_WARM, routine);
    return diameter;
}

} // namespace

// Only a processor in MDH_STATE_WAITING_STEP takes a step; otherwise the operator is told and the
// command still completes with success.
u16 MDHMOP_Step(MopCmdContext context, u16 p) {
    if (MDH_Processors[p].state != MDH_STATE_WAITING_STEP) {
        MOP_Printf(context, MDHMOP_CLASS, "%s is not waiting for a step\n", MDHMOP_Name(p));
        return MOP_CommandComplete(context, 0);
    }
    // The step goes straight to the queue: the processor waits for it.
    MsgRecord* msg = nullptr;
    // The message is released here only when setup or sending failed; once sent it is not touched
    // again.
    u16 status = MSG_Request(&msg);
    if (status == 0) {
        status = MSG_CmdSetup(msg, MDH_CMD_STEP, nullptr, 0, 0);
        if (status == 0)
            status = MSG_Send(msg, &MDH_Processors[p].queue);
        if (status != 0)
            MSG_Release(msg);
    }
    // The console command completes as soon as the step is queued; it does not wait for the
    // processor to act on it.
    return MOP_CommandComplete(context, status);
}

u16 MDHMOP_SingleStepSet(MopCmdContext context, u16 p) {
    // Any nonzero choice turns single stepping on.
    uword enable = 0;
    MOP_ArgGet("enable|disable", &enable);
    MDHCORE_FlagSet(p, MDH_FLAG_SINGLE_STEP, enable != 0);
    MOP_Printf(context, MDHMOP_CLASS,
               enable != 0 ? "%s single stepping on\n" : "%s single stepping off\n",
               MDHMOP_Name(p));
    return MOP_CommandComplete(context, 0);
}

u16 MDHMOP_ForceFailShow(MopCmdContext context, u16 p) {
    MOP_Printf(context, MDHMOP_CLASS, "%s will fail on step '%s'\n", MDHMOP_Name(p),
               MDH_Processors[p].fail_at);
    return MOP_CommandComplete(context, 0);
}

u16 MDHMOP_ForceFailSet(MopCmdContext context, u16 p) {
    char* fail_at = MDH_Processors[p].fail_at;
    // The name keeps room for its terminator.
    char text[sizeof MDH_Processors[p].fail_at] = {};
    MOP_ArgStringGet("string", text, sizeof text);
    // The last byte is forced to the terminator, so a name cut short by the buffer still ends
    // inside it.
    text[sizeof text - 1] = '\0';
    // "clear" empties the name; any other text is copied with the whole buffer, terminator and
    // trailing zeros included.
    if (std::strcmp(text, "clear") == 0) {
        fail_at[0] = '\0';
        MOP_Printf(context, MDHMOP_CLASS, "%s force fail cleared \n", MDHMOP_Name(p));
    } else {
        std::memcpy(fail_at, text, sizeof text);
        MOP_Printf(context, MDHMOP_CLASS, "%s will fail on step '%s'\n", MDHMOP_Name(p), fail_at);
    }
    return MOP_CommandComplete(context, 0);
}

// MDH_ERR_BAD_BUTTON means the suspend does not offer this button; the reply names the word the
// operator typed, for example "resume".
u16 MDHMOP_SuspendAnswered(MopCmdContext context, u16 p, u32 button, u16 status) {
    if (status == MDH_ERR_BAD_BUTTON)
        return MOP_CommandComplete(context, MOP_UNDEFINED_ERROR, MDHMOP_NOT_EXPECTED,
                                   MDHMOP_AnswerWord(button));
    return MDHMOP_Answered(context, p, status);
}

// Cancel answers a suspend that offers it; a processor that is not suspended
// has its running command cancelled instead.
u16 MDHMOP_TaskCancel(MopCmdContext context, u16 p) {
    // The suspend is tried first; MDH_ERR_BAD_BUTTON (suspended but cancel not offered) is
    // reported as is, and any other refusal falls back to a cancel request on the running command
    // through MDHCORE_TaskCancel.
    u16 status = MDHCORE_SuspendCancel(p);
    if (status != 0 && status != MDH_ERR_BAD_BUTTON)
        status = MDHCORE_TaskCancel(p);
    return MDHMOP_SuspendAnswered(context, p, MDH_BUTTON_CANCEL, status);
}

u16 MDHMOP_Resume(MopCmdContext context, u16 p) {
    return MDHMOP_SuspendAnswered(context, p, MDH_BUTTON_RESUME, MDHCORE_SuspendResume(p));
}

// The header is printed only when asked, so a caller listing several processors prints it once
// before the first line.
void MDHMOP_StatusLinePrint(MopCmdContext context, u16 p, bool header) {
    if (header) {
        MOP_Printf(context, MDHMOP_CLASS, "\n%-8s %-11s %-8s %-12s %-13s %-9s %-7s \n", "Task",
                   "Initialized", "Sim mode", "State", "Abort Fault", "Step mode", "Aborted");
        MOP_Printf(context, MDHMOP_CLASS,
                   "-----------------------------------------------------------"
                   "----------------\n");
    }
    const MDH_ProcessorData& d = MDH_Processors[p];
    // The pending abort column shows the stored abort code as a number, 0 when none is pending.
    MOP_Printf(context, MDHMOP_CLASS, "%-8s %-11s %-8s %-12s %-13lu %-9s %-7s \n",
               MDH_ProcessorTable[p].task_name,
               (d.flags & MDH_FLAG_INITIALIZED) != 0 ? "True" : "False",
               (d.flags & MDH_FLAG_SIMULATION) != 0 ? "Enabled" : "Disabled",
               MDHMOP_StateText(d.state), static_cast<unsigned long>(d.pending_abort),
               (d.flags & MDH_FLAG_SINGLE_STEP) != 0 ? "Enabled" : "Disabled",
               (d.flags & MDH_FLAG_ABORTED) != 0 ? "True" : "False");
}

// Pieces follow the table order, not the bit order. For buttons RESUME|RELEASE on a processor
// named X the line reads "Use 'X resume'  'X release'  to continue!".
void MDHMOP_SuspendHelpPrint(MopCmdContext context, u16 error, u32 buttons, u16 p) {
    ERR_ErrorMonitorPrint(error, "*** Suspended:");
    char text[160] = "Use ";
    for (const MdhmopPrompt& b : MDHMOP_BUTTON_WORDS) {
        if ((buttons & b.id) == 0)
            continue;
        std::strcat(text, "'");
        std::strcat(text, MDHMOP_Name(p));
        std::strcat(text, b.text);
    }
    MOP_Printf(context, MDHMOP_CLASS, "%s to continue!\n", text);
}

// Every message handed in is released here, and the console command is completed and its arguments
// freed only on a final answer; progress states leave both open for later messages. Always returns
// 0.
u16 MDHMOP_CallbackFn(MsgRecord* msg, void* data) {
    auto* arguments = static_cast<MDS_Arguments*>(data);
    const MopCmdContext context = MDHMOP_Requester(arguments);
    u16 type = 0;
    u16 state = 0;
    MSG_TypeGet(msg, &type);
    MSG_StateGet(msg, &state);
    bool done = false;
    u16 result = 0;
    if (type == MSG_TYPE_STATE) {
        uword p0 = 0;
        // State 1 is the success reply sent by F_ProcessorMsgFinish.
        if (state == 1 || state == MDS_SEQUENCE_COMPLETE) {
            done = true;
        } else if (state == MDS_SEQUENCE_CANCELLED || state == MDS_SEQUENCE_ABORTED ||
                   state == MDS_SEQUENCE_RELEASED) {
            // Parameter 0 is the processor's error as sent by MDHCORE_ControlMessageSend; it
            // becomes the console command's result.
            MDHMOP_Fatal(MSG_StateParamGet(msg, 0, &p0));
            MOP_Printf(context, MDHMOP_CLASS,
                       state == MDS_SEQUENCE_CANCELLED ? "Task cancelled\n"
                       : state == MDS_SEQUENCE_ABORTED ? "Task aborted\n"
                                                       : "Media released\n");
            done = true;
            result = static_cast<u16>(p0);
        } else if (state == MDS_SEQUENCE_SUSPENDED) {
            // The three parameters are the error, the offered buttons and the processor index, in
            // the order MDHCORE_ControlMessageSend puts them; the index chooses the name used in
            // the help.
            uword p1 = 0, p2 = 0;
            MDHMOP_Fatal(MSG_StateParamGet(msg, 0, &p0));
            MDHMOP_Fatal(MSG_StateParamGet(msg, 1, &p1));
            MDHMOP_Fatal(MSG_StateParamGet(msg, 2, &p2));
            MOP_Printf(context, MDHMOP_CLASS, "Task suspended\n");
            MDHMOP_SuspendHelpPrint(context, static_cast<u16>(p0), static_cast<u32>(p1),
                                    static_cast<u16>(p2));
        } else if (state == MDS_SEQUENCE_SUSPEND_CLEARED) {
            MOP_Printf(context, MDHMOP_CLASS, "Suspend cleared\n");
        } else {
            // A state may be a prompt shown on the console or a message only traced; a state found
            // in neither table is fatal.
            const char* text = nullptr;
            for (const MdhmopPrompt& prompt : MDHMOP_PROMPTS) {
                if (prompt.id == state) {
                    MOP_Printf(context, MDHMOP_CLASS, "%s", prompt.text);
                    text = prompt.text;
                }
            }
            for (const MdhmopPrompt& traced : MDHMOP_TRACED) {
                if (traced.id == state) {
                    VBS_Printf(MDH_DEBUG, "Received %s in MDHMOP\n", traced.text);
                    text = traced.text;
                }
            }
            // The message is released before the fatal error.
            if (text == nullptr) {
                MSG_Release(msg);
                ERR_FatalError(MDH_ERR_FATAL, ERR_RESTART_WARM, "no message found");
            }
        }
    } else if (type == MSG_TYPE_ERROR) {
        // For an error reply the value read by MSG_StateGet is the error code that completes the
        // command.
        done = true;
        result = state;
    } else {
        MSG_Release(msg);
        ERR_FatalError(MDH_ERR_FATAL, ERR_RESTART_WARM,
                       "Default type in MDH callback - unexpected");
    }
    // The single release for every path that reaches here.
    MDHMOP_Fatal(MSG_Release(msg));
    if (done) {
        MOP_CommandComplete(context, result);
        MDS_ArgumentsRelease(&arguments);
    }
    return 0;
}

// Example with a diameter of 20000 and an offset of 500: 500000 / 2000 = 250, 250 × 11461 / 1000 =
// 2865 after integer division, so the position grows by 2865.
u32 MDHUTIL_CalculatePositionFromOffset(u32 position, u32 offset) {
    const u32 d = MDHMOP_Diameter("MDHUTIL_CalculatePositionFromOffset");
    return position + ((offset * 1000) / (d / 10)) * 11461 / 1000;
}

// With a diameter of 20000 the factor is 2000000 / 11461 = 174, so a delta of 10000 gives 1740.
// Each step rounds down, so this is only roughly the inverse of the offset conversion above.
u32 MDHUTIL_CalculateLengthFromPositionDelta(u32 delta) {
    const u32 d = MDHMOP_Diameter("MDHUTIL_CalculateLengthFromPositionDelta");
    return delta * (d * 100 / 11461) / 1000;
}

// Example: diameter 20000 and 1000 encoder lines give 20000 / 4000 = 5, then 5 × 3141 / 1000 = 15.
// The lines are multiplied by four before dividing.
u32 MDHUTIL_CalculateMicronsPerTick() {
    const u32 d = MDHMOP_Diameter("MDHUTIL_CalculateMicronsPerTick");
    u32 lines = 0;
    const u16 status = DRS_EncoderLinesGet(&lines);
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_WARM, "MDHUTIL_CalculateMicronsPerTick");
    return (d / (lines * 4)) * 3141 / 1000;
}
