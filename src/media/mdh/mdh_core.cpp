// The processor task: receiving commands, checking their media arguments,
// answering the requester once, control messages, flags, errors, aborts
// and the countdown timers.

#include <cstring>

#include "autoloader/mdhctp/mdhctp.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/vbs/vbs.h"
#include "media/mdh/mdh.h"
#include "media/mdh/mdh_private.h"
#include "product/prdctp/prdctp.h"

namespace {

// Limit tags of the media types that the product checks by tag: the first
// of six (main-scan low and high, sub-scan low and high, thickness low and
// high).
constexpr u32 MDHCORE_TAGS_PLATE = 1;
// The blocks are six tags apart: plate 1 to 6, film 7 to 12, proof 13 to 18.
constexpr u32 MDHCORE_TAGS_FILM = 7;
constexpr u32 MDHCORE_TAGS_PROOF = 13;

// The abort codes last given for each kind of abort.
u32 g_system_abort = 0;
u32 g_secondary_abort = 0;
u32 g_user_abort = 0;

// p must be a valid index; nothing here checks it.
const char* MDHCORE_DisplayName(u16 p) {
    return MDH_ProcessorTable[p].display_name;
}

const char* MDHCORE_TaskName(u16 p) {
    return MDH_ProcessorTable[p].task_name;
}

// The product's limits by tag, in the order main-scan mm, sub-scan mm,
// main-scan microns, sub-scan microns, then the thickness.
u16 MDHCORE_TagsCheck(const MDS_Arguments* a, u32 first, bool thickness) {
    // The millimetre size and the micron size divided by 1000 are checked against the same low and
    // high tags. Example: 600 mm and 600000 µm main-scan both check 600 against first+0 and
    // first+1. The first failing status is returned.
    const s32 main_mm = a->mainscan_mm;
    const s32 sub_mm = a->subscan_mm;
    const s32 main_um = static_cast<s32>(a->mainscan_um / 1000);
    const s32 sub_um = static_cast<s32>(a->subscan_um / 1000);
    const s32 values[] = {main_mm, main_mm, sub_mm, sub_mm, main_um, main_um, sub_um, sub_um};
    const u32 tags[] = {0, 1, 2, 3, 0, 1, 2, 3};
    for (int i = 0; i < 8; ++i) {
        const u16 status = PRD_LimitCheck(first + tags[i], values[i]);
        if (status != 0)
            return status;
    }
    // Thickness uses the fifth and sixth tags of the block, and only when asked.
    if (thickness) {
        for (u32 t = 4; t < 6; ++t) {
            const u16 status = PRD_LimitCheck(first + t, static_cast<s32>(a->thickness));
            if (status != 0)
                return status;
        }
    }
    return 0;
}

// Other media types against the product's plate size range.
u16 MDHCORE_PlateRangeCheck(const MDS_Arguments* a) {
    // The maximum and minimum getters fill sub-scan before main-scan; both the millimetre size and
    // the micron size must lie within the range, main-scan is judged before sub-scan, and a zero
    // thickness is refused last.
    u16 sub_max = 0, main_max = 0, sub_min = 0, main_min = 0;
    PRD_PlateSizeMaxGet(&sub_max, &main_max);
    PRD_PlateSizeMinGet(&sub_min, &main_min);
    const u32 main_mm = a->mainscan_mm;
    const u32 main_um = a->mainscan_um / 1000;
    const u32 sub_mm = a->subscan_mm;
    const u32 sub_um = a->subscan_um / 1000;
    if (main_mm < main_min || main_mm > main_max || main_um < main_min || main_um > main_max)
        return MDH_ERR_MAINSCAN;
    if (sub_mm < sub_min || sub_mm > sub_max || sub_um < sub_min || sub_um > sub_max)
        return MDH_ERR_SUBSCAN;
    if (a->thickness == 0)
        return MDH_ERR_THICKNESS;
    return 0;
}

// Media types 11, 12 and 18 skip every size check, and any type not listed falls back to the plate
// range check. The bay is checked only after the size passes.
u16 MDHCORE_ArgumentsCheck(MDS_Arguments* a) {
    u16 status = 0;
    switch (a->media_type) {
    case 1:
    case 6:
    case 9:
        status = MDHCORE_TagsCheck(a, MDHCORE_TAGS_PLATE, true);
        break;
    case 2:
    case 3:
        status = MDHCORE_TagsCheck(a, MDHCORE_TAGS_FILM, true);
        break;
    case 10:
        status = MDHCORE_TagsCheck(a, MDHCORE_TAGS_PROOF, true);
        break;
    case 17:
        status = MDHCORE_TagsCheck(a, MDHCORE_TAGS_PLATE, false);
        break;
    case 11:
    case 12:
    case 18:
        break;
    default:
        status = MDHCORE_PlateRangeCheck(a);
        break;
    }
    if (status != 0)
        return status;
    if (a->load_method == MDS_LOAD_AUTOMATIC && a->scheduler_type == MDS_TYPE_LOAD) {
        u8 bays = 0;
        // Example: with 4 bays, bay 5 yields a parameter error carrying 5. When the bay count
        // cannot be read, no bay is refused.
        if (PRD_CassetteBaysMaxCountGet(&bays) == 0 && (a->bay < 1 || a->bay > bays))
            return ERR_ParamErrorCreate(MDH_ERR_BAY, static_cast<u32>(a->bay));
    } else if (a->load_method == MDS_LOAD_MANUAL) {
        // A manual load never uses a bay, so it is zeroed; other load methods keep the given bay.
        a->bay = 0;
    }
    return 0;
}

void MDHCORE_Fatal(u16 status, const char* text) {
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_WARM, text);
}

// The finishing's flag rules, first match wins.
struct MdhFinishRule {
    // The flag tested, the error recorded for it and the control state sent in place of the normal
    // reply.
    u32 flag;
    u16 error;
    u16 control;
};

// clang-format off
constexpr MdhFinishRule MDHCORE_FINISH_RULES[] = {
    {MDH_FLAG_ABORTED, MDH_ERR_ABORTED, MDS_SEQUENCE_ABORTED},
    {MDH_FLAG_RELEASED, MDH_ERR_RELEASED, MDS_SEQUENCE_RELEASED},
    {MDH_FLAG_CANCELLED, MDH_ERR_CANCELLED, MDS_SEQUENCE_CANCELLED},
    {MDH_FLAG_BAY_EMPTY, MDH_ERR_BAY_EMPTY, MDS_SEQUENCE_ABORTED},
};
// clang-format on

constexpr u32 MDHCORE_FINISH_CLEARED = MDH_FLAG_ABORTED | MDH_FLAG_RELEASED | MDH_FLAG_CANCELLED |
                                       MDH_FLAG_CONTROL_ABORT | MDH_FLAG_BAY_EMPTY;

} // namespace

// Called before and after each command so that no callback, arguments or error leak from one
// command to the next; flags, state and aborts are left as they are.
void MDHCORE_ContextClear(u16 p) {
    MDH_ProcessorData& d = MDH_Processors[p];
    d.error = 0;
    d.buttons = 0;
    d.wait_argument = 0;
    d.callback_data = nullptr;
    d.arguments = nullptr;
    d.callback = nullptr;
    d.saved_callback_data = nullptr;
    d.saved_callback = nullptr;
    d.saved_arguments = nullptr;
    d.saved_error = 0;
    d.saved_buttons = 0;
    d.jump_request = nullptr;
}

// ---- The task -------------------------------------------------------------------------------

bool F_ProcessorMsgArgumentsGet(u16 p, MsgRecord* msg) {
    // Parameters 0 to 2 are the callback data, callback and arguments, in the order
    // MDHCORE_CommandSend puts them; a failed read is fatal.
    MDH_ProcessorData& d = MDH_Processors[p];
    uword data = 0, callback = 0, arguments = 0;
    u16 status = MSG_CmdParamGet(msg, 0, &data);
    if (status == 0)
        status = MSG_CmdParamGet(msg, 1, &callback);
    if (status == 0)
        status = MSG_CmdParamGet(msg, 2, &arguments);
    MDHCORE_Fatal(status, "MDH -> F_ProcessorMsgArgumentsGet");
    d.callback_data = reinterpret_cast<void*>(data);
    d.callback = reinterpret_cast<MDH_Callback>(callback);
    d.arguments = reinterpret_cast<MDS_Arguments*>(arguments);
    // A command without arguments is run without any media check.
    if (d.arguments == nullptr)
        return true;
    status = MDHCORE_ArgumentsCheck(d.arguments);
    // The failure is stored with no buttons and the handler is skipped, so the finish reports it
    // as the command's error.
    if (status != 0) {
        MDHCORE_ErrorSet(p, status, 0);
        return false;
    }
    return true;
}

void F_ProcessorMsgRun(u16 p, MsgRecord* msg) {
    MDH_ProcessorData& d = MDH_Processors[p];
    if (!F_ProcessorMsgArgumentsGet(p, msg))
        return;
    // A success clears any error stored while the handler ran.
    if (MDH_ProcessorTable[p].handler(msg))
        d.error = 0;
    else if (d.error == 0)
        // A failure must never reach the requester as a success.
        d.error = MDH_ERR_NO_ERROR_CODE;
}

// nested skips the flag rules and leaves the flags alone. Otherwise a matched flag sends its
// control state, with that error, as the requester's only answer, and the context is dropped
// without the normal reply.
void F_ProcessorMsgFinish(u16 p, bool nested) {
    MDH_ProcessorData& d = MDH_Processors[p];
    if (d.callback == nullptr)
        ERR_FatalError(MDH_ERR_FATAL, ERR_RESTART_WARM,
                       "MDH F_ProcessorMsgFinish using a NULL callback");
    if (!nested) {
        VBS_Printf(MDH_DEBUG, "%s is finishing the command\n", MDHCORE_TaskName(p));
        const MdhFinishRule* matched = nullptr;
        for (const MdhFinishRule& rule : MDHCORE_FINISH_RULES) {
            // Rule order decides: with both ABORTED and CANCELLED set, the abort is reported.
            if ((d.flags & rule.flag) != 0) {
                matched = &rule;
                break;
            }
        }
        if (matched != nullptr) {
            MDHCORE_ErrorSet(p, matched->error, 0);
            MDHCORE_ControlMessageSend(p, matched->control);
        }
        // These flags are cleared whether or not a rule matched, so they never carry into the next
        // command.
        d.flags &= ~MDHCORE_FINISH_CLEARED;
        if (matched != nullptr) {
            d.error = 0;
            d.buttons = 0;
            d.callback_data = nullptr;
            d.callback = nullptr;
            d.arguments = nullptr;
            return;
        }
    }
    // An abort explains why a command failed; it never turns a success
    // into a failure.
    if (d.error != 0 && MDHCORE_PendingAbortApplies(p)) {
        d.error = d.pending_abort;
        // For system-class processors a nonzero system status error from the product takes
        // precedence over the abort code.
        if (d.abort_class == MDH_ABORT_CLASS_SYSTEM || d.abort_class == MDH_ABORT_CLASS_BOTH) {
            u16 code = 0;
            if (PRD_SystemStatusErrorGet(&code) == 0 && code != 0)
                d.error = code;
        }
    }
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status == 0) {
        // Success is state 1 carrying the processor index, which the console callback takes as
        // completion; a failure becomes an error message with the code.
        if (d.error == 0)
            status = MSG_StateSetup(msg, 1, 0, 1, P_INTEGER, static_cast<u32>(p));
        else
            status = MSG_ErrorSetup(msg, d.error, 0);
        if (status != 0)
            MSG_Release(msg);
    }
    MDHCORE_Fatal(status, "MDH F_ProcessorMsgFinish");
    VBS_Printf(MDH_DEBUG, "Callback being called\n");
    // The callback receives the message and is responsible for it; the console callback releases
    // it.
    d.callback(msg, d.callback_data);
    d.error = 0;
    d.buttons = 0;
    d.callback_data = nullptr;
    d.callback = nullptr;
    d.arguments = nullptr;
}

// Answers a command without running it: the command is released first, and the requester, if it
// gave a callback, gets an error message with code.
void F_ProcessorMsgRefuse(MsgRecord* msg, u16 code) {
    uword data = 0, callback = 0;
    MSG_CmdParamGet(msg, 0, &data);
    MSG_CmdParamGet(msg, 1, &callback);
    MSG_Release(msg);
    const auto reply = reinterpret_cast<MDH_Callback>(callback);
    if (reply == nullptr)
        return;
    MsgRecord* answer = nullptr;
    MDHCORE_Fatal(MSG_Request(&answer), "MDH F_ProcessorMsgRefuse");
    MSG_ErrorSetup(answer, code, 0);
    reply(answer, reinterpret_cast<void*>(data));
}

// Each command goes through running, context clear, handler, optional control abort, idle, finish,
// clear and release in that order. The state is set to idle before the finish, so a requester
// whose callback sends the next command is not refused as busy.
void MDHCORE_ProcessorTask(u16 p) {
    MDH_ProcessorData& d = MDH_Processors[p];
    // Aborts left over from before the task started are dropped.
    d.pending_abort = 0;
    d.user_abort = 0;
    for (;;) {
        MsgRecord* cmd = nullptr;
        MsgRecord* answer = nullptr;
        MDHCORE_Fatal(MSG_CheckForCmd(&cmd, &answer, &d.queue, MDH_SUBSYSTEM_ID, -1),
                      "MDHCORE_ProcessorTask");
        VBS_Printf(MDH_DEBUG, "%s received a new message\n", MDHCORE_TaskName(p));
        if (cmd != nullptr) {
            MDHCORE_ProcessorStateChange(p, MDH_STATE_RUNNING);
            MDHCORE_ContextClear(p);
            F_ProcessorMsgRun(p, cmd);
            // A control abort runs the handler a second time with the code changed to
            // MDH_CMD_CONTROL_ABORT, and marks the command released so the finish answers with the
            // released state unless ABORTED is also set.
            if ((d.flags & MDH_FLAG_CONTROL_ABORT) != 0) {
                d.flags &= ~MDH_FLAG_CONTROL_ABORT;
                d.flags |= MDH_FLAG_RELEASED;
                MSG_CmdCodeSet(cmd, MDH_CMD_CONTROL_ABORT);
                MDH_ProcessorTable[p].handler(cmd);
            }
            MDHCORE_ProcessorStateChange(p, MDH_STATE_IDLE);
            F_ProcessorMsgFinish(p, false);
            MDHCORE_ContextClear(p);
            MSG_Release(cmd);
        }
        // Processors only take commands; any reply arriving here is fatal.
        if (answer != nullptr) {
            MSG_Release(answer);
            ERR_FatalError(MDH_ERR_FATAL, ERR_RESTART_WARM,
                           "MDH received a response message, unexpected");
        }
    }
}

// ---- Sending commands -----------------------------------------------------------------------

u16 MDHCORE_CommandSend(u16 p, u16 code, void* callback_data, MDH_Callback callback,
                        MDS_Arguments* arguments) {
    // Three pointer parameters, read back at indices 0, 1 and 2 by F_ProcessorMsgArgumentsGet.
    return MDHCORE_CommandMessageSend(p, code, 3, P_POINTER, callback_data, P_POINTER, callback,
                                      P_POINTER, arguments);
}

u16 MDHCORE_CommandMessageSendParams(u16 p, u16 code, u16 count, const MsgParam* params) {
    // A busy processor is refused before any message is taken.
    u16 status = MDHCORE_ProcessorStateCheck(p);
    if (status != 0)
        return status;
    MsgRecord* msg = nullptr;
    status = MSG_Request(&msg);
    if (status != 0)
        return status;
    // Released here only on failure; once sent, the message is not touched again.
    status = MSG_CmdSetupValist(msg, code, nullptr, 0, count, params);
    if (status == 0)
        status = MSG_Send(msg, &MDH_Processors[p].queue);
    if (status != 0)
        MSG_Release(msg);
    return status;
}

u16 MDHCORE_ProcessorStateCheck(u16 p) {
    // Idle and suspended processors accept a command; running ones and those waiting for a step
    // are refused with MDH_ERR_BUSY.
    switch (MDH_Processors[p].state) {
    case MDH_STATE_RUNNING:
        VBS_Printf(MDH_CUSTOMER, "%s is currently busy\n", MDHCORE_DisplayName(p));
        return MDH_ERR_BUSY;
    case MDH_STATE_WAITING_STEP:
        VBS_Printf(MDH_CUSTOMER, "Use '%s step' to continue\n", MDHCORE_DisplayName(p));
        return MDH_ERR_BUSY;
    default:
        return 0;
    }
}

bool MDHCORE_ProcessorStateChange(u16 p, u32 state) {
    MDH_ProcessorData& d = MDH_Processors[p];
    // Failing to obtain or release the semaphore is fatal, so this always returns true.
    STATUS status = NU_Obtain_Semaphore(&d.status_semaphore, NU_SUSPEND);
    if (status == NU_SUCCESS) {
        d.state = state;
        VBS_Printf(MDH_DEBUG, "%s processor state changed to %lu\n", MDHCORE_DisplayName(p),
                   static_cast<unsigned long>(state));
        status = NU_Release_Semaphore(&d.status_semaphore);
    }
    if (status != NU_SUCCESS)
        ERR_NucleusFatal(status);
    return true;
}

// ---- Flags, errors and queries --------------------------------------------------------------

bool MDHCORE_FlagGet(u16 p, u32 mask) {
    // True when any bit of mask is set.
    return (MDH_Processors[p].flags & mask) != 0;
}

void MDHCORE_FlagSet(u16 p, u32 mask, bool on) {
    if (on)
        MDH_Processors[p].flags |= mask;
    else
        MDH_Processors[p].flags &= ~mask;
}

// The code and the buttons offered with it are stored together; buttons 0 offers none.
void MDHCORE_ErrorSet(u16 p, u16 code, u32 buttons) {
    MDH_Processors[p].error = code;
    MDH_Processors[p].buttons = buttons;
}

// Either output may be null and is then skipped.
void MDHCORE_ErrorGet(u16 p, u16* code, u32* buttons) {
    if (code != nullptr)
        *code = MDH_Processors[p].error;
    if (buttons != nullptr)
        *buttons = MDH_Processors[p].buttons;
}

// The parameters depend on the state: the error for cancelled, aborted and released; error,
// buttons and processor index for suspended; the wait argument for wait-for-task; none otherwise.
// The callback is called at once on this task, and a missing callback is fatal.
bool MDHCORE_ControlMessageSend(u16 p, u16 id) {
    MDH_ProcessorData& d = MDH_Processors[p];
    VBS_Printf(MDH_DEBUG, "Creating a control message (MDH Task %lu, Control ID %lu)\n",
               static_cast<unsigned long>(p), static_cast<unsigned long>(id));
    if (d.callback == nullptr)
        ERR_FatalError(MDH_ERR_FATAL, ERR_RESTART_WARM,
                       "MDHCORE_ControlMessageSend using a NULL callback");
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status == 0) {
        const u32 error = d.error;
        switch (id) {
        case MDS_SEQUENCE_CANCELLED:
        case MDS_SEQUENCE_ABORTED:
        case MDS_SEQUENCE_RELEASED:
            status = MSG_StateSetup(msg, id, 0, 1, P_INTEGER, error);
            break;
        case MDS_SEQUENCE_SUSPENDED:
            status = MSG_StateSetup(msg, id, 0, 3, P_INTEGER, error, P_INTEGER, d.buttons,
                                    P_INTEGER, static_cast<u32>(p));
            break;
        case MDS_SEQUENCE_WAIT_FOR_TASK:
            status = MSG_StateSetup(msg, id, 0, 1, P_INTEGER, static_cast<u32>(d.wait_argument));
            break;
        default:
            status = MSG_StateSetup(msg, id, 0, 0);
            break;
        }
        if (status != 0)
            MSG_Release(msg);
    }
    MDHCORE_Fatal(status, "MDHCORE_ControlMessageSend");
    d.callback(msg, d.callback_data);
    return true;
}

bool MDHCORE_MediaOnDrumUpdate(u16 p, u32 kind, u32 partial) {
    // Without a requester there is nobody to tell, so the update is ignored.
    if (MDH_Processors[p].callback == nullptr) {
        VBS_Printf(MDH_DEBUG, "MDHCORE_MediaOnDrumUpdate control message ignored, no callback\n");
        return true;
    }
    // kind 0 reports unloaded; kinds 3, 5, 7 and 9 report a load start only when partial is 0;
    // kinds 4, 6, 8, 10 and 11 report loaded; any other kind sends nothing.
    switch (kind) {
    case 0:
        return MDHCORE_ControlMessageSend(p, MDS_SEQUENCE_UNLOADED_OFF_DRUM);
    case 3:
    case 5:
    case 7:
    case 9:
        if (partial == 0)
            return MDHCORE_ControlMessageSend(p, MDS_SEQUENCE_LOAD_STARTED);
        return true;
    case 4:
    case 6:
    case 8:
    case 10:
    case 11:
        return MDHCORE_ControlMessageSend(p, MDS_SEQUENCE_LOADED_ON_DRUM);
    default:
        return true;
    }
}

bool MDHCORE_PendingAbortApplies(u16 p) {
    const MDH_ProcessorData& d = MDH_Processors[p];
    // A user abort applies in every case; any other abort only when nonzero, when the abort fault
    // flag is clear, and when neither global nor per-processor simulation is on.
    if (d.pending_abort == MDH_USER_ABORT_CODE || d.user_abort != 0)
        return true;
    return d.pending_abort != 0 && (d.flags & MDH_FLAG_ABORT_FAULT) == 0 && MDH_Simulation == 0 &&
           (d.flags & MDH_FLAG_SIMULATION) == 0;
}

bool MDHCORE_AbortCheck(u16 p) {
    // PRD_PowerSuppliesOnWait is called before anything is looked at.
    PRD_PowerSuppliesOnWait();
    const MDH_ProcessorData& d = MDH_Processors[p];
    // pending_abort is reset only at task start or recomputed by MDHUTIL_AbortCallback, so once an
    // abort applies every later check fires until that happens.
    const bool fired = (d.flags & (MDH_FLAG_ABORTED | MDH_FLAG_CONTROL_ABORT)) != 0 ||
                       MDHCORE_PendingAbortApplies(p);
    if (fired)
        MDHCORE_ErrorSet(p, MDH_ERR_ABORTED, MDH_BUTTON_RESUME | MDH_BUTTON_RELEASE);
    return fired;
}

bool MDHCORE_ProcessorIsIdle(u16 p) {
    return MDH_Processors[p].state == MDH_STATE_IDLE;
}

bool MDHCORE_ProcessorIsSuspended(u16 p) {
    return MDH_Processors[p].state == MDH_STATE_SUSPENDED;
}

bool MDHCORE_AllProcessorsIdle() {
    // True only when every one of the MDH_PROCESSORS_MAX processors is idle.
    for (u16 p = 0; p < MDH_PROCESSORS_MAX; ++p) {
        if (!MDHCORE_ProcessorIsIdle(p))
            return false;
    }
    return true;
}

// True when every processor that the media's init, load and unload arrays
// name has been initialised. Every entry is looked at, so that the trace
// names each processor still to be initialised.
bool MDHCORE_SequenceTasksInitialized(const MDS_Arguments* arguments) {
    const MDS_ActionEntry* arrays[3] = {nullptr, nullptr, nullptr};
    const u16 status = MDH_SequenceArrayGet(arguments, &arrays[0], &arrays[1], &arrays[2], nullptr);
    if (status != 0) {
        VBS_Printf(MDH_DEBUG, "Could not get sequence array %lu!\n", (unsigned long)status);
        return false;
    }
    bool initialized = true;
    for (const MDS_ActionEntry* array : arrays) {
        // Each array ends at the first entry with a null sender; a null array is skipped.
        for (const MDS_ActionEntry* e = array; e != nullptr && e->sender != nullptr; ++e) {
            if (!MDHCORE_FlagGet(e->processor, MDH_FLAG_INITIALIZED)) {
                VBS_Printf(MDH_DEBUG, "Task not initialized %lu!\n", (unsigned long)e->processor);
                initialized = false;
            }
        }
    }
    return initialized;
}

bool MDHCORE_CancelRequested(u16 p) {
    const MDS_Arguments* a = MDH_Processors[p].arguments;
    return a != nullptr && a->cancel_request != 0;
}

// Only a running command with arguments can be cancelled: idle gives MDH_ERR_NOT_EXECUTING,
// missing arguments give MDH_ERR_CANNOT_CANCEL. Otherwise the request is set under the semaphore
// and seen by MDHCORE_CancelRequested.
u16 MDHCORE_TaskCancel(u16 p) {
    MDH_ProcessorData& d = MDH_Processors[p];
    STATUS status = NU_Obtain_Semaphore(&d.status_semaphore, NU_SUSPEND);
    if (status != NU_SUCCESS)
        ERR_NucleusFatal(status);
    u16 result = 0;
    if (d.state == MDH_STATE_IDLE)
        result = MDH_ERR_NOT_EXECUTING;
    else if (d.arguments == nullptr)
        result = MDH_ERR_CANNOT_CANCEL;
    else
        d.arguments->cancel_request = 1;
    status = NU_Release_Semaphore(&d.status_semaphore);
    if (status != NU_SUCCESS)
        ERR_NucleusFatal(status);
    return result;
}

// The setting changes only while every processor is idle, so no running command sees it change
// part way through.
u16 MDHCORE_CycleTestEnable() {
    if (!MDHCORE_AllProcessorsIdle())
        return MDH_ERR_CYCLE_TEST;
    MDH_CycleTest = 1;
    return 0;
}

u16 MDHCORE_CycleTestDisable() {
    if (!MDHCORE_AllProcessorsIdle())
        return MDH_ERR_CYCLE_TEST;
    MDH_CycleTest = 0;
    return 0;
}

// ---- Countdowns and aborts ------------------------------------------------------------------

void MDHUTIL_TimerSet(u16 p, u32 ticks) {
    // There is one countdown per processor, decremented by MDHUTIL_MasterTimerExpire: a countdown
    // of 40 expires after 40 such calls, and a new set replaces any running countdown.
    MDH_Processors[p].countdown = ticks;
}

bool MDHUTIL_TimerExpired(u16 p) {
    return MDH_Processors[p].countdown == 0;
}

// Each call takes one tick off every running countdown and stops at zero; the parameter is unused.
void MDHUTIL_MasterTimerExpire(UNSIGNED) {
    for (MDH_ProcessorData& d : MDH_Processors) {
        if (d.countdown != 0)
            d.countdown = d.countdown - 1;
    }
}

// A code of 0 clears that kind of abort. Every processor is then recomputed: a user abort
// overrides everything; otherwise system and both classes take the system code, a both-class
// processor with no system code takes the secondary one, and a secondary-class processor takes the
// secondary code. Example: both class, system 0, secondary 7 gives pending 7.
void MDHUTIL_AbortCallback(u32 type, u32 code) {
    if (type == PRD_ABORT_SYSTEM)
        g_system_abort = code;
    else if (type == PRD_ABORT_SECONDARY)
        g_secondary_abort = code;
    else if (type == PRD_ABORT_USER)
        g_user_abort = code;
    for (MDH_ProcessorData& d : MDH_Processors) {
        if (g_user_abort != 0) {
            d.pending_abort = static_cast<u16>(g_user_abort);
            d.user_abort = 1;
            continue;
        }
        if (d.abort_class == MDH_ABORT_CLASS_SYSTEM || d.abort_class == MDH_ABORT_CLASS_BOTH) {
            d.pending_abort = static_cast<u16>(g_system_abort);
            d.user_abort = 0;
        }
        if (d.abort_class == MDH_ABORT_CLASS_BOTH && d.pending_abort == 0)
            d.pending_abort = static_cast<u16>(g_secondary_abort);
        if (d.abort_class == MDH_ABORT_CLASS_SECONDARY) {
            d.pending_abort = static_cast<u16>(g_secondary_abort);
            d.user_abort = 0;
        }
    }
    // The abort is passed on after every processor's pending abort has been updated.
    MDHCTPUTIL_SafetyStatusCallback(type, code);
}
