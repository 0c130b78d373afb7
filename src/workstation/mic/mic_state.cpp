// The image-task state machine: the flush, plate and proof tables, link resolution, the choice
// of the next state, machine reset, media flags and magic numbers.

#include <type_traits>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mic/mic_cmd.h"
#include "workstation/mic/mic_group.h"
#include "workstation/mic/mic_steps.h"

namespace {

// The tables' "check" states that only wait for events run the product's null hook.
u16 F_NullHook(u32, MIC_TaskParams*) {
    // Runs no step of its own, so a state using it only waits for its event mask. In the flush
    // table's "Plot init check" that mask is 0x40000, PLOT_INIT_DONE.
    return PRD_NullHook();
}

// Each verbosity level is or-ed with the subsystem id, so the printouts below can be filtered by
// level and by the image control.
constexpr VbsMsgId MICSTATE_SERVICE = VBS_SERVICE | MIC_SUBSYSTEM_ID;
constexpr VbsMsgId MICSTATE_EXPERT = VBS_EXPERT | MIC_SUBSYSTEM_ID;
constexpr VbsMsgId MICSTATE_DEBUG = VBS_DEBUG | MIC_SUBSYSTEM_ID;

// Ticks before a state whose step failed runs again when its error link leads back to it.
constexpr UNSIGNED MIC_RETRY_TICKS = 20;

// Short names that keep the link columns of the tables narrow. NEXT and EXIT are never run; they
// are compared by address in F_StateNextResolve. CANCEL is used only as an alternative mask.
constexpr MIC_StepFunction NEXT = MICIMAGE_StateNext;
constexpr MIC_StepFunction EXIT = MICIMAGE_Exit;
constexpr u32 CANCEL = MIC_EVENT_CANCEL;

} // namespace

// A link marker only, compared by address when a link is resolved. Reaching it as a step is fatal.
u16 MICIMAGE_StateNext(u32, MIC_TaskParams*) {
    ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MICIMAGE_StateNext called");
}

// A link marker that takes the entry before the current one. None of the tables below use it.
u16 MICIMAGE_StatePrev(u32, MIC_TaskParams*) {
    ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MICIMAGE_StatePrev called");
}

// Marks the finish entry. F_StateMachineProcess finishes the command when it picks an entry whose
// step is this one and never calls it, so a call here is fatal.
u16 MICIMAGE_Exit(u32, MIC_TaskParams*) {
    ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MICIMAGE_Exit called");
}

// A failing suspend post or query does not take its own state again at once (that would spin
// the task): "Failed: suspend" finishes the flush with its failure, "Error: suspend" goes on to
// "Error: wait cancel", and a failing "Error: wait cancel" is retried by the stepping pass after
// a delay. "Unload" goes on through "Post Unload", which hands the preload bit of a blueline
// image of a sequential group to the next image; for every other job it does nothing.
// clang-format off
const MIC_StateEntry MIC_FlushTable[] = {
    // name                   step                        mask     arg      next               on error                  alt  alt next  cond
    {"Plot stop",             MICIMAGE_PlotStop,          0x20000, 0x20000, NEXT,              MICIMAGE_FlushQueryError, 0,   nullptr,  0},
    {"Plot init",             MICIMAGE_PlotInit,          0x400000, 0x40000, NEXT,             MICIMAGE_FlushQueryError, 0,   nullptr,  0},
    {"MDH init",              MICIMAGE_MediaInit,         0x8,     0x8,     NEXT,              MICIMAGE_FlushQueryError, 0,   nullptr,  0},
    {"Media check",           MICIMAGE_MediaCheck,        0,       0,       NEXT,              MICIMAGE_UnloadCheck,     0,   nullptr,  1},
    {"Donor check",           MICIMAGE_DonorCheck,        0x800,   0x800,   NEXT,              MICIMAGE_FlushQueryError, 0,   nullptr,  0},
    {"Receiver check",        MICIMAGE_ReceiverCheck,     0x400,   0x400,   NEXT,              MICIMAGE_FlushQueryError, 0,   nullptr,  0},
    {"Unload check",          MICIMAGE_UnloadCheck,       0x100,   0x100,   NEXT,              MICIMAGE_FlushQueryError, 0,   nullptr,  0},
    {"Plot init check",       F_NullHook,                 0x40000, 0,       NEXT,              MICIMAGE_FlushQueryError, 0,   nullptr,  0},
    {"Finish",                MICIMAGE_Exit,              0,       0,       nullptr,           MICIMAGE_FlushQueryError, 0,   nullptr,  0},
    {"Failed: Query Error",   MICIMAGE_FlushQueryError,   0,       0,       NEXT,              EXIT,                     0,   nullptr,  1},
    {"Failed: suspend",       MICIMAGE_FlushSuspend,      0x2,     0x2,     MICIMAGE_PlotStop, EXIT,                     0,   nullptr,  0},
    {nullptr,                 nullptr,                    0,       0,       nullptr,           nullptr,                  0,   nullptr,  0},
};

// Unlike flush, "Media check" falls to "Reschedule check" on error and is conditional. The checks
// and load steps carry CANCEL as their alternative, so a cancel that has arrived leads into the
// cancel chain. Each cancel entry's error link is the next cancel entry, so a failing cancel step
// still lets the rest of the chain run. "Unload cancel" leads to "Finish" either way.
const MIC_StateEntry MIC_PlateTable[] = {
    // name                   step                            mask      arg      next                    on error                        alt     alt next                         cond
    {"Media check",           MICIMAGE_MediaCheck,            0,        0,       NEXT,                   MICIMAGE_RescheduleCheck,       0,      nullptr,                         1},
    {"Donor check",           MICIMAGE_DonorCheck,            0x80,     0x80,    NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_PreloadDonorCancel,     0},
    {"Receiver check",        MICIMAGE_ReceiverCheck,         0x40,     0x40,    NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_PreloadReceiverCancel,  0},
    {"Carrier check",         MICIMAGE_CarrierCheck,          0x20,     0x20,    NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_PreloadCarrierCancel,   0},
    {"Reschedule check",      MICIMAGE_RescheduleCheck,       0,        0,       NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_LoadCancel,             0},
    {"Preload",               MICIMAGE_Preload,               0x1000,   0x1000,  NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_LoadCancel,             0},
    {"Load",                  MICIMAGE_Load,                  0x800000, 0x2000,  NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_LoadCancel,             0},
    {"Plot",                  MICIMAGE_Plot,                  0x10000,  0x10000, NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_LoadCancel,             0},
    {"Post Plot check",       F_NullHook,                     0x2000,   0,       NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_LoadCancel,             0},
    {"Unload",                MICIMAGE_Unload,                0x100,    0x100,   NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_LoadCancel,             0},
    {"Post Unload",           MICIMAGE_PostUnload,            0,        0,       NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_LoadCancel,             0},
    {"Finish",                MICIMAGE_Exit,                  0,        0,       nullptr,                MICIMAGE_ErrorSuspend,          0,      nullptr,                         0},
    {"Error: suspend",        MICIMAGE_ErrorSuspend,          0x2,      0x2,     NEXT,                   MICIMAGE_ErrorWaitCancel,       0,      nullptr,                         0},
    {"Error: wait cancel",    MICIMAGE_ErrorWaitCancel,       0x4,      0,       NEXT,                   MICIMAGE_ErrorWaitCancel,       0,      nullptr,                         0},
    {"Media check cancel",    MICIMAGE_MediaCheck,            0,        0,       NEXT,                   MICIMAGE_LoadCancel,            0,      nullptr,                         1},
    {"Preload donor cancel",  MICIMAGE_PreloadDonorCancel,    0x80,     0x80,    NEXT,                   MICIMAGE_PreloadReceiverCancel, 0,      nullptr,                         0},
    {"Preload rec cancel",    MICIMAGE_PreloadReceiverCancel, 0x40,     0x40,    NEXT,                   MICIMAGE_PreloadCarrierCancel,  0,      nullptr,                         0},
    {"Preload carrier",       MICIMAGE_PreloadCarrierCancel,  0x20,     0x20,    NEXT,                   MICIMAGE_LoadCancel,            0,      nullptr,                         0},
    {"Load cancel",           MICIMAGE_LoadCancel,            0x2000,   0x2000,  NEXT,                   MICIMAGE_RescheduleCancel,      0,      nullptr,                         0},
    {"Reschedule cancel",     MICIMAGE_RescheduleCancel,      0,        0,       NEXT,                   MICIMAGE_PlotCancel,            0,      nullptr,                         0},
    {"Plot cancel",           MICIMAGE_PlotCancel,            0x10000,  0x10000, NEXT,                   MICIMAGE_UnloadCancel,          0,      nullptr,                         0},
    {"Unload cancel",         MICIMAGE_UnloadCancel,          0x100,    0x100,   EXIT,                   EXIT,                           0,      nullptr,                         0},
    {nullptr,                 nullptr,                        0,        0,       nullptr,                nullptr,                        0,      nullptr,                         0},
};

// The proof job loads carrier, receiver and donor in turn and unloads donor then receiver. "Unload
// Receiver" links straight to "Finish" through EXIT. "Media check" here waits for MEDIA_CHECKED
// (0x10) and is not conditional, so an ERROR message arriving during it is taken at once.
const MIC_StateEntry MIC_ProofTable[] = {
    // name                   step                            mask      arg      next                    on error                        alt     alt next                         cond
    {"Media check",           MICIMAGE_ProofMediaCheck,       0x10,     0x10,    NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_PreloadDonorCancel,     0},
    {"Donor check",           MICIMAGE_DonorCheck,            0x80,     0x80,    NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_PreloadDonorCancel,     0},
    {"Receiver check",        MICIMAGE_ReceiverCheck,         0x40,     0x40,    NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_PreloadReceiverCancel,  0},
    {"Carrier check",         MICIMAGE_CarrierCheck,          0x20,     0x20,    NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_PreloadCarrierCancel,   0},
    {"Load Carrier",          MICIMAGE_CarrierLoad,           0x4000,   0x4000,  NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_CarrierLoadCancel,      0},
    {"Load Receiver",         MICIMAGE_ReceiverLoad,          0x8000,   0x8000,  NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_ReceiverLoadCancel,     0},
    {"Load Donor",            MICIMAGE_DonorLoad,             0x800000, 0x2000,  NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_DonorLoadCancel,        0},
    {"Plot",                  MICIMAGE_Plot,                  0x10000,  0x10000, NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_DonorLoadCancel,        0},
    {"Post Plot check",       F_NullHook,                     0x2000,   0,       NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_DonorLoadCancel,        0},
    {"Unload Donor",          MICIMAGE_DonorUnload,           0x800,    0x800,   NEXT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_DonorUnloadCancel,      0},
    {"Unload Receiver",       MICIMAGE_ReceiverUnload,        0x400,    0x400,   EXIT,                   MICIMAGE_ErrorSuspend,          CANCEL, MICIMAGE_ReceiverUnloadCancel,   0},
    {"Finish",                MICIMAGE_Exit,                  0,        0,       nullptr,                MICIMAGE_ErrorSuspend,          0,      nullptr,                         0},
    {"Error: suspend",        MICIMAGE_ErrorSuspend,          0x2,      0x2,     NEXT,                   MICIMAGE_ErrorWaitCancel,       0,      nullptr,                         0},
    {"Error: wait cancel",    MICIMAGE_ErrorWaitCancel,       0x4,      0,       NEXT,                   MICIMAGE_ErrorWaitCancel,       0,      nullptr,                         0},
    {"Preload media cancel",  MICIMAGE_PreloadMediaCancel,    0x10,     0x10,    NEXT,                   MICIMAGE_PreloadDonorCancel,    0,      nullptr,                         0},
    {"Preload donor cancel",  MICIMAGE_PreloadDonorCancel,    0x80,     0x80,    NEXT,                   MICIMAGE_PreloadReceiverCancel, 0,      nullptr,                         0},
    {"Preload rec cancel",    MICIMAGE_PreloadReceiverCancel, 0x40,     0x40,    NEXT,                   MICIMAGE_PreloadCarrierCancel,  0,      nullptr,                         0},
    {"Preload carrier",       MICIMAGE_PreloadCarrierCancel,  0x20,     0x20,    NEXT,                   MICIMAGE_CarrierLoadCancel,     0,      nullptr,                         0},
    {"Load carrier cancel",   MICIMAGE_CarrierLoadCancel,     0x4000,   0x4000,  NEXT,                   MICIMAGE_ReceiverLoadCancel,    0,      nullptr,                         0},
    {"Load reciever cancel",  MICIMAGE_ReceiverLoadCancel,    0x8000,   0x8000,  NEXT,                   MICIMAGE_DonorLoadCancel,       0,      nullptr,                         0},
    {"Load donor cancel",     MICIMAGE_DonorLoadCancel,       0x2000,   0x2000,  NEXT,                   MICIMAGE_PlotCancel,            0,      nullptr,                         0},
    {"Plot cancel",           MICIMAGE_PlotCancel,            0x10000,  0x10000, NEXT,                   MICIMAGE_DonorUnloadCancel,     0,      nullptr,                         0},
    {"Unload donor cancel",   MICIMAGE_DonorUnloadCancel,     0x800,    0x800,   NEXT,                   MICIMAGE_ReceiverUnloadCancel,  0,      nullptr,                         0},
    {"Unload rec cancel",     MICIMAGE_ReceiverUnloadCancel,  0x400,    0x400,   EXIT,                   EXIT,                           0,      nullptr,                         0},
    {nullptr,                 nullptr,                        0,        0,       nullptr,                nullptr,                        0,      nullptr,                         0},
};
// clang-format on

const MIC_StateEntry* F_StateNextResolve(const MIC_StateEntry* table, const MIC_StateEntry* current,
                                         MIC_StepFunction link) {
    // A missing table or link gives nullptr, which F_StateLinkTake turns into a fatal error. A
    // missing link is a null column, such as the next of "Finish".
    if (table == nullptr || link == nullptr) {
        return nullptr;
    }
    // NEXT never steps onto the terminator. For example, NEXT from the last real entry of a table
    // resolves to nullptr.
    if (link == MICIMAGE_StateNext) {
        return (current != nullptr && current->name != nullptr && (current + 1)->name != nullptr)
                   ? current + 1
                   : nullptr;
    }
    // PREV is refused on the first entry, because current - 1 would point before the array.
    if (link == MICIMAGE_StatePrev) {
        return (current != nullptr && current > table) ? current - 1 : nullptr;
    }
    // Every table has its finish; the search still stops at the end of the table.
    for (const MIC_StateEntry* entry = table; entry->name != nullptr; ++entry) {
        // The match is on the step column, and the first such entry wins. For example,
        // MICIMAGE_ErrorSuspend in the plate table resolves to "Error: suspend", and EXIT resolves
        // to "Finish". A step that appears in two entries, like MICIMAGE_MediaCheck in "Media
        // check" and "Media check cancel", is always reached at its first entry.
        if (entry->step == link) {
            return entry;
        }
    }
    return nullptr;
}

namespace {

// Every link the machine takes goes through here, so a link naming a step absent from its table
// ends in a warm restart.
const MIC_StateEntry* F_StateLinkTake(const MIC_StateMachine* machine, MIC_StepFunction link) {
    const MIC_StateEntry* entry = F_StateNextResolve(machine->table, machine->current, link);
    if (entry == nullptr) {
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM,
                       "Could not find next state in state machine");
    }
    return entry;
}

} // namespace

// Returns the state to run next, or nullptr while the current state is still waiting. It reads the
// machine without its semaphore.
const MIC_StateEntry* F_StateNextChoose(const MIC_StateMachine* machine) {
    if (machine == nullptr) {
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "Processing NULL state machine");
    }
    if (machine->table == nullptr) {
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "Processing NULL state machine start");
    }
    const MIC_StateEntry* state = machine->current;
    // A fresh machine starts at the first entry of its table. For example, a flush starts at "Plot
    // stop".
    if (state == nullptr) {
        return machine->table;
    }
    // A failed step wins over a cancel that arrived meanwhile.
    if (machine->state_result != 0) {
        // Any nonzero result takes the error link, including MIC_ERR_CONDITION_FALSE (38244),
        // which only selects the branch.
        return F_StateLinkTake(machine, state->next_on_error);
    }
    // The alternative is tested before the normal mask. For example, in the plate table's "Donor
    // check", events 0x84 (DONOR_CHECKED and CANCEL) lead to "Preload donor cancel", not to
    // "Receiver check".
    if (state->alternative_mask != 0 &&
        (machine->events & state->alternative_mask) == state->alternative_mask) {
        return F_StateLinkTake(machine, state->alternative_next);
    }
    // A zero mask is always met, so a state such as "Reschedule check" moves on at the next pass
    // after its step returned 0. Events are never cleared here, so bits from earlier states still
    // count.
    if ((machine->events & state->event_mask) == state->event_mask) {
        return F_StateLinkTake(machine, state->next);
    }
    // None of the three conditions hold, so the machine stays where it is.
    return nullptr;
}

// Clears the run state so the machine reads as free (a null table). The semaphore and the magic
// number are left untouched, so the magic stays unique across reuse.
u16 F_StateMachineReset(MIC_StateMachine* machine) {
    if (machine == nullptr) {
        return MIC_ERR_MACHINES_POINTER;
    }
    // NU_SUSPEND waits without limit, so a reset cannot interleave with a step that
    // F_StateMachineProcess is running under the same semaphore.
    STATUS status = NU_Obtain_Semaphore(&machine->semaphore, NU_SUSPEND);
    if (status != NU_SUCCESS) {
        ERR_FatalError(status, ERR_RESTART_WARM, "MIC -> F_StateMachineReset");
    }
    machine->final_result = 0;
    machine->table = nullptr;
    machine->current = nullptr;
    machine->state_result = 0;
    machine->events = 0;
    machine->suspend_id = 0;
    machine->suspend_answer_event = 0;
    MICUTIL_MediaFlagsDefaultsSet(machine->media_flags);
    machine->plot_command_running = 0;
    machine->rescheduled = 0;
    status = NU_Release_Semaphore(&machine->semaphore);
    if (status != NU_SUCCESS) {
        ERR_FatalError(status, ERR_RESTART_WARM, "MIC -> F_StateMachineReset");
    }
    return 0;
}

namespace {

// Whether the machine of any task carries the magic number.
bool F_MagicNumberInUse(u8 magic) {
    // Only machines attached to a task are looked at.
    for (u8 i = 0; i < g_mic.task_count; ++i) {
        const MIC_StateMachine* machine = g_mic.tasks[i].machine;
        if (machine != nullptr && machine->magic == magic) {
            return true;
        }
    }
    return false;
}

} // namespace

u8 MICUTIL_MagicNumberGet() {
    // At most T numbers are in use, so the search ends within T + 1 tries; the counter wraps
    // at 256.
    while (F_MagicNumberInUse(g_mic.magic_counter)) {
        VBS_Printf(MICSTATE_EXPERT, "Magic number being used - finding a new one\n");
        ++g_mic.magic_counter;
    }
    // Returns the first unused value and moves past it. For example, counter 5 with 5 in use: the
    // loop moves to 6, 6 is returned and the counter becomes 7.
    return g_mic.magic_counter++;
}

// ---- Machines

u16 MICCORE_StateMachineAlloc(MIC_StateMachine** machine) {
    VBS_Printf(MICSTATE_DEBUG, "State machine get free\n");
    if (machine == nullptr) {
        return MIC_ERR_MACHINES_POINTER;
    }
    // The first machine with a null table is taken. *machine is set before the reset, and the
    // magic is drawn only after it.
    for (u8 i = 0; i < g_mic.task_count; ++i) {
        MIC_StateMachine* candidate = &g_mic.machines[i];
        if (candidate->table == nullptr) {
            *machine = candidate;
            const u16 status = F_StateMachineReset(candidate);
            if (status != 0) {
                return status;
            }
            // The number is drawn while this machine still holds its old magic, so the old one is
            // never given out again here.
            candidate->magic = MICUTIL_MagicNumberGet();
            return 0;
        }
    }
    return MIC_ERR_NO_MACHINES;
}

// Searches every machine, free ones included, by magic alone. A free machine can therefore still
// match its last number, and the task lookup that usually follows then fails.
u16 F_StateMachineFind(u8 magic, MIC_StateMachine** machine) {
    if (machine == nullptr) {
        return MIC_ERR_MACHINES_POINTER;
    }
    for (u8 i = 0; i < g_mic.task_count; ++i) {
        if (g_mic.machines[i].magic == magic) {
            *machine = &g_mic.machines[i];
            return 0;
        }
    }
    return MIC_ERR_NO_MAGIC;
}

// Gives the index of the task whose machine pointer is this machine, or MIC_ERR_NO_MACHINE_TASK
// when no task holds it. *task is left unchanged in that case.
u16 F_StateMachineTaskFind(const MIC_StateMachine* machine, u8* task) {
    for (u8 i = 0; i < g_mic.task_count; ++i) {
        if (g_mic.tasks[i].machine == machine) {
            *task = i;
            return 0;
        }
    }
    return MIC_ERR_NO_MACHINE_TASK;
}

// One pass: chooses a state, runs its step under the machine's semaphore and records the result.
// *wake is set only after a step has run, never when the machine waits or finishes.
void F_StateMachineProcess(MIC_StateMachine* machine, MIC_TaskParams* task, u8* wake) {
    if (wake == nullptr) {
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM,
                       "A NULL SendWakeUp pointer being processed");
    }
    // A proof waits until every image started before it has finished.
    if (task->params.MediaType == MIC_MEDIA_PROOF_DONOR && task->previous != nullptr) {
        // The first job in the list has no previous entry, so a donor-proof job runs only once it
        // is at the head.
        return;
    }
    const MIC_StateEntry* state = F_StateNextChoose(machine);
    if (state == nullptr) {
        return;
    }
    // Finishing takes the job's first recorded error as its result. The current state is not moved
    // onto "Finish".
    if (state->step == MICIMAGE_Exit) {
        VBS_Printf(MICSTATE_SERVICE, "(Index=%u) State: %s\n", task->index, state->name);
        F_CommandFinish(task, machine->final_result);
        return;
    }
    // A failing state that leads back to itself is retried after a pause, not at once, so it
    // neither spins the task nor floods the warnings.
    if (state == machine->current) {
        // Only a self-link can make the chosen state equal the current one. For example, a failing
        // "Error: wait cancel" is run again after 20 ticks.
        NU_Sleep(MIC_RETRY_TICKS);
    }
    machine->current = state;
    VBS_Printf(MICSTATE_SERVICE, "(Index=%u) State: %s\n", task->index, state->name);
    STATUS status = NU_Obtain_Semaphore(&machine->semaphore, NU_SUSPEND);
    if (status != NU_SUCCESS) {
        ERR_FatalError(status, ERR_RESTART_WARM, "MIC -> F_StateMachineProcess semaphore fun");
    }
    // The current state is set before the step runs, so a message handled during or after the step
    // sees the new state, including its conditional flag.
    const u16 result = state->step(state->argument, task);
    machine->state_result = result;
    status = NU_Release_Semaphore(&machine->semaphore);
    if (status != NU_SUCCESS) {
        ERR_FatalError(status, ERR_RESTART_WARM, "MIC -> F_StateMachineProcess semaphore fun");
    }
    // The first error of a job is its result; later ones are warnings. A false condition only
    // picks the error link.
    if (result != 0 && result != MIC_ERR_CONDITION_FALSE) {
        // For example, a step that returns 38244 leaves final_result alone, while a first real
        // error becomes the job's result and later ones are only reported.
        if (machine->final_result == 0) {
            machine->final_result = result;
        } else {
            ERR_ErrorReport(result, ERR_CAT_WARNING);
        }
    }
    *wake = 1;
}

// ---- State messages

namespace {

// Every state message carries the argument word 0xFFFFFFFF.
constexpr u32 MIC_MSG_ARGUMENT = 0xFFFFFFFF;

// One parameter of a state message: its slot index, its type and its value carried as a machine
// word.
struct MicMsgParam {
    u16 index;
    u16 type;
    uword value;
};

// Takes a message from the pool, sets its state code and writes the parameters in order. On any
// failure the message goes back to the pool and *out is left untouched, so the caller owns a
// message only after a 0 return.
u16 F_MsgBuild(MsgRecord** out, u32 state, const MicMsgParam* params, u32 count) {
    if (out == nullptr) {
        return MIC_ERR_MESSAGE_INVALID;
    }
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status != 0) {
        return status;
    }
    // Every setup and parameter write runs only while the status is 0; the first failure stops the
    // loop.
    status = MSG_StateSetup(msg, static_cast<u16>(state), MIC_MSG_ARGUMENT, 0);
    for (u32 i = 0; status == 0 && i < count; ++i) {
        status = MSG_StateParamSet(msg, params[i].index, params[i].type, params[i].value);
    }
    if (status != 0) {
        MSG_Release(msg);
        return status;
    }
    *out = msg;
    return 0;
}

u16 F_MsgCheck(const MsgRecord* msg, u32 state) {
    if (msg == nullptr) {
        return MIC_ERR_MESSAGE_INVALID;
    }
    u16 code = 0;
    const u16 status = MSG_StateGet(msg, &code);
    if (status != 0) {
        return status;
    }
    return code == state ? 0 : MIC_ERR_STATE_TYPE;
}

// Reads one parameter into *value when it was asked for.
template <class T> u16 F_MsgParamRead(const MsgRecord* msg, u16 index, T* value) {
    // A null destination means the caller does not want that parameter. It counts as success, and
    // the message is not read.
    if (value == nullptr) {
        return 0;
    }
    uword word = 0;
    const u16 status = MSG_StateParamGet(msg, index, &word);
    if (status == 0) {
        // Pointers come back through reinterpret_cast and integers through a narrowing
        // static_cast. For example, a magic number is read into a u8.
        if constexpr (std::is_pointer_v<T>) {
            *value = reinterpret_cast<T>(word);
        } else {
            *value = static_cast<T>(word);
        }
    }
    return status;
}

// Turns a pointer into the word form that parameters are carried in.
uword F_Word(const void* pointer) {
    return reinterpret_cast<uword>(pointer);
}

// GROUP messages carry the group, the events and the action in slots 0, 1 and 2. Only the action
// differs between the ALL and NEXT builders.
u16 F_MsgGroupBuild(MsgRecord** out, u32 group, u32 events, u32 action) {
    const MicMsgParam params[] = {
        {0, P_INTEGER, group},
        {1, P_INTEGER, events},
        {2, P_INTEGER, action},
    };
    return F_MsgBuild(out, MIC_STATE_GROUP, params, 3);
}

} // namespace

// Carries a machine's magic number and the event bits to be or-ed into that machine.
u16 MICUTIL_MsgEventBuild(MsgRecord** out, u8 magic, u32 events) {
    const MicMsgParam params[] = {
        {0, P_INTEGER, magic},
        {1, P_INTEGER, events},
    };
    return F_MsgBuild(out, MIC_STATE_EVENT, params, 2);
}

u16 MICUTIL_MsgEventParse(const MsgRecord* msg, u8* magic, u32* events) {
    u16 status = F_MsgCheck(msg, MIC_STATE_EVENT);
    if (status == 0) {
        status = F_MsgParamRead(msg, 0, magic);
    }
    if (status == 0) {
        status = F_MsgParamRead(msg, 1, events);
    }
    return status;
}

// The gui state goes in slot 2 and slot 1 stays unused. MICUTIL_MsgStateParse reads the same
// slots, so the two must change together.
u16 MICUTIL_MsgStateBuild(MsgRecord** out, u8 magic, u16 gui_state) {
    const MicMsgParam params[] = {
        {0, P_INTEGER, magic},
        {2, P_INTEGER, gui_state},
    };
    return F_MsgBuild(out, MIC_STATE_STATE, params, 2);
}

u16 MICUTIL_MsgStateParse(const MsgRecord* msg, u8* magic, u16* gui_state) {
    u16 status = F_MsgCheck(msg, MIC_STATE_STATE);
    if (status == 0) {
        status = F_MsgParamRead(msg, 0, magic);
    }
    if (status == 0) {
        status = F_MsgParamRead(msg, 2, gui_state);
    }
    return status;
}

// The arguments record and the running and loaded flags travel as raw addresses. They come back as
// the same pointers in MICUTIL_MsgUserArgParse, with no copy of what they point to.
u16 MICUTIL_MsgUserArgBuild(MsgRecord** out, u8 magic, u32 events, MDS_Arguments* arguments,
                            u32 request_type, u8* running, u8* loaded) {
    const MicMsgParam params[] = {
        {0, P_INTEGER, magic},
        {1, P_INTEGER, events},
        {2, P_POINTER, F_Word(arguments)},
        {3, P_INTEGER, request_type},
        {4, P_POINTER, F_Word(running)},
        {5, P_POINTER, F_Word(loaded)},
    };
    return F_MsgBuild(out, MIC_STATE_USER_ARG, params, 6);
}

// Each read runs only while the status is 0, so the first bad slot stops the parse. Outputs
// already read keep their values.
u16 MICUTIL_MsgUserArgParse(const MsgRecord* msg, u8* magic, u32* events, MDS_Arguments** arguments,
                            u32* request_type, u8** running, u8** loaded) {
    u16 status = F_MsgCheck(msg, MIC_STATE_USER_ARG);
    if (status == 0) {
        status = F_MsgParamRead(msg, 0, magic);
    }
    if (status == 0) {
        status = F_MsgParamRead(msg, 1, events);
    }
    if (status == 0) {
        status = F_MsgParamRead(msg, 2, arguments);
    }
    if (status == 0) {
        status = F_MsgParamRead(msg, 3, request_type);
    }
    if (status == 0) {
        status = F_MsgParamRead(msg, 4, running);
    }
    if (status == 0) {
        status = F_MsgParamRead(msg, 5, loaded);
    }
    return status;
}

// Carries the magic number of the machine and the error code that F_ErrorMsgHandle records.
u16 MICUTIL_MsgErrorBuild(MsgRecord** out, u8 magic, u16 code) {
    const MicMsgParam params[] = {
        {0, P_INTEGER, magic},
        {1, P_INTEGER, code},
    };
    return F_MsgBuild(out, MIC_STATE_ERROR, params, 2);
}

u16 MICUTIL_MsgErrorParse(const MsgRecord* msg, u8* magic, u16* code) {
    u16 status = F_MsgCheck(msg, MIC_STATE_ERROR);
    if (status == 0) {
        status = F_MsgParamRead(msg, 0, magic);
    }
    if (status == 0) {
        status = F_MsgParamRead(msg, 1, code);
    }
    return status;
}

u16 MICUTIL_MsgGroupAllBuild(MsgRecord** out, u32 group, u32 events) {
    return F_MsgGroupBuild(out, group, events, MIC_GROUP_ACTION_ALL);
}

u16 MICUTIL_MsgGroupNextBuild(MsgRecord** out, u32 group, u32 events) {
    return F_MsgGroupBuild(out, group, events, MIC_GROUP_ACTION_NEXT);
}

// Rejects a message of any other state code with MIC_ERR_STATE_TYPE before reading a slot.
u16 MICUTIL_MsgGroupParse(const MsgRecord* msg, u32* group, u32* events, u32* action) {
    u16 status = F_MsgCheck(msg, MIC_STATE_GROUP);
    if (status == 0) {
        status = F_MsgParamRead(msg, 0, group);
    }
    if (status == 0) {
        status = F_MsgParamRead(msg, 1, events);
    }
    if (status == 0) {
        status = F_MsgParamRead(msg, 2, action);
    }
    return status;
}

// ---- Handling of the state messages

namespace {

// Ticks of pause before F_StateMsgHandle raises its fatal error.
constexpr UNSIGNED MIC_FATAL_TICKS = 10;

// The machine of a magic number and the task that runs it; *found is false when either is
// missing.
u16 F_MachineAndTaskFind(u8 magic, MIC_StateMachine** machine, u8* task) {
    // The task lookup runs only when a machine was found. The result is the first failing status,
    // or 0 when both are found.
    u16 status = F_StateMachineFind(magic, machine);
    if (status == 0)
        status = F_StateMachineTaskFind(*machine, task);
    return status;
}

// "??" before the index when the task was not found.
const char* F_IndexMark(u16 status) {
    // Marks the index in the debug lines as unreliable when no task was found. The index then
    // still holds task_count.
    return status == 0 ? "" : "??";
}

u16 F_EventMsgHandle(const MsgRecord* msg) {
    u8 magic = 0;
    u32 events = 0;
    u16 status = MICUTIL_MsgEventParse(msg, &magic, &events);
    if (status != 0)
        return status;
    MIC_StateMachine* machine = nullptr;
    // Starts at task_count, a value no task has, so the printout shows an out-of-range index when
    // no task was found.
    u8 index = g_mic.task_count;
    const u16 found = F_MachineAndTaskFind(magic, &machine, &index);
    VBS_Printf(MICSTATE_DEBUG, "(Index=%s%lu) Received EVENT msg [Magic#:%lu, Events:0x%08lx]\n",
               F_IndexMark(found), static_cast<unsigned long>(index),
               static_cast<unsigned long>(magic), static_cast<unsigned long>(events));
    // An event for a machine no task owns is only a warning. Returning 0 keeps F_StateMsgHandle
    // from treating it as fatal.
    if (found != 0) {
        VBS_Printf(MICSTATE_DEBUG, "Received a EVENT msg that could not be processed!\n");
        ERR_ErrorReport(found, ERR_CAT_WARNING);
        return 0;
    }
    // The bits are or-ed in before the command's own handling and stay set, so F_StateNextChoose
    // sees them on its next pass.
    machine->events |= events;
    MIC_TaskParams* task = &g_mic.tasks[index];
    if (task->command == MIC_CMD_FLUSH)
        return F_FlushEventsHandle(task, events);
    if (task->command == MIC_CMD_IMAGE)
        return F_ImageEventsHandle(task, events);
    // A task that is neither flushing nor imaging makes this a fatal error in F_StateMsgHandle.
    return MIC_ERR_COMMAND_ID;
}

// Finds the machine and its task by the magic number, then passes the gui state to the flush or
// image handler. A magic number without a task is only a warning.
u16 F_StateStateMsgHandle(const MsgRecord* msg) {
    u8 magic = 0;
    u16 gui_state = 0;
    u16 status = MICUTIL_MsgStateParse(msg, &magic, &gui_state);
    if (status != 0)
        return status;
    MIC_StateMachine* machine = nullptr;
    u8 index = g_mic.task_count;
    const u16 found = F_MachineAndTaskFind(magic, &machine, &index);
    if (found != 0) {
        VBS_Printf(MICSTATE_DEBUG, "Received a STATE msg that could not be processed!\n");
        ERR_ErrorReport(found, ERR_CAT_WARNING);
        return 0;
    }
    MIC_TaskParams* task = &g_mic.tasks[index];
    if (task->command == MIC_CMD_FLUSH)
        return F_FlushStateHandle(task, gui_state);
    if (task->command == MIC_CMD_IMAGE)
        return F_ImageStateHandle(task, gui_state);
    return MIC_ERR_COMMAND_ID;
}

// An ERROR that arrives while a conditional state runs waits behind everything queued; *kept
// is set when the message went back to the queue.
u16 F_ErrorMsgHandle(MsgRecord* msg, bool* kept) {
    // When parsing or the machine lookup fails, the status reaches F_StateMsgHandle and becomes
    // fatal.
    u8 magic = 0;
    u16 code = 0;
    u16 status = MICUTIL_MsgErrorParse(msg, &magic, &code);
    MIC_StateMachine* machine = nullptr;
    if (status == 0)
        status = F_StateMachineFind(magic, &machine);
    if (status != 0)
        return status;
    // The conditional states are "Media check" in the flush and plate tables, "Failed: Query
    // Error" and "Media check cancel". The ERROR goes to the back of "MICCRQ" and is looked at
    // again once the machine has left such a state.
    if (machine->current != nullptr && machine->current->conditional) {
        VBS_Printf(MICSTATE_EXPERT, "Received a ERROR msg on a conditional step, requeuing\n");
        // When the requeue fails, kept stays false, so the message is released and the nonzero
        // status becomes fatal.
        status = MSG_Send(msg, &g_mic.queue);
        *kept = status == 0;
        return status;
    }
    u8 index = g_mic.task_count;
    const u16 found = F_StateMachineTaskFind(machine, &index);
    VBS_Printf(MICSTATE_DEBUG, "(Index=%s%lu) Received ERROR msg [Magic#:%lu, ErrorCode:%lu]\n",
               F_IndexMark(found), static_cast<unsigned long>(index),
               static_cast<unsigned long>(magic), static_cast<unsigned long>(code));
    if (found != 0) {
        VBS_Printf(MICSTATE_DEBUG, "Received a ERROR msg that could not be processed!\n");
        ERR_ErrorReport(found, ERR_CAT_WARNING);
        return 0;
    }
    // The first error becomes the job's result and, if the step has not failed already, the
    // state's result. The next pass of F_StateNextChoose then takes the error link.
    if (machine->final_result == 0)
        machine->final_result = code;
    if (machine->state_result == 0)
        machine->state_result = code;
    // A cancelled task also reports the code as a warning.
    if (MICUTIL_TaskIsCancelledQuery(index))
        ERR_ErrorReport(code, ERR_CAT_WARNING);
    return 0;
}

} // namespace

// Dispatches one message taken from "MICCRQ". It releases the message unless a handler kept it,
// and makes any nonzero status a warm restart.
void F_StateMsgHandle(MsgRecord* msg) {
    u16 state = 0;
    u16 status = MSG_StateGet(msg, &state);
    bool kept = false;
    if (status == 0) {
        switch (state) {
        case MIC_STATE_EVENT:
            status = F_EventMsgHandle(msg);
            break;
        case MIC_STATE_STATE:
            status = F_StateStateMsgHandle(msg);
            break;
        case MIC_STATE_ERROR:
            status = F_ErrorMsgHandle(msg, &kept);
            break;
        case MIC_STATE_WAKEUP:
            // A WAKEUP has no parameters and is only logged here before it is released.
            VBS_Printf(MICSTATE_DEBUG, "Received WAKEUP msg\n");
            break;
        case MIC_STATE_GROUP:
            // The group code keeps or releases the message itself.
            kept = true;
            // The message is marked kept before the call, so it is never released here, whatever
            // MICGROUP_StateMsgHandle returns.
            status = MICGROUP_StateMsgHandle(msg);
            break;
        default:
            VBS_Printf(MICSTATE_DEBUG, "Received INVALID msg\n");
            status = MIC_ERR_STATE_TYPE;
            break;
        }
    }
    // Releasing happens before the fatal check, so a message is not left out of the pool when the
    // status is nonzero.
    if (!kept)
        MSG_Release(msg);
    if (status != 0) {
        // Pauses 10 ticks, then restarts.
        NU_Sleep(MIC_FATAL_TICKS);
        ERR_FatalError(status, ERR_RESTART_WARM, "MIC F_StateMsgHandle");
    }
}

// After a nonzero return the message is already back in the pool, so the caller must not touch it.
u16 MICUTIL_MsgQueueSend(MsgRecord* message) {
    const u16 status = MSG_Send(message, &g_mic.queue);
    if (status != 0)
        MSG_Release(message);
    return status;
}

// A WAKEUP that cannot be built or queued is fatal. When it cannot be queued, the message goes
// back to the pool first.
void MICUTIL_MsgTaskWakeupSend() {
    MsgRecord* msg = nullptr;
    u16 status = F_MsgBuild(&msg, MIC_STATE_WAKEUP, nullptr, 0);
    if (status == 0)
        status = MICUTIL_MsgQueueSend(msg);
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_WARM, "MICUTIL_MsgTaskWakeupSend");
}
