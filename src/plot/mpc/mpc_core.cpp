// The sequence engine: its task, queue, delay slots and selection token, the
// posting services any context may use, event processing over the selected
// sequence's steps, client reports and the core step actions.

#include <cstring>

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/sta/sta.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "product/prdctp/prdctp.h"
#include "workstation/gim/gim.h"

// Engine state shared by the engine task, the timer expiry routine and the posting and callback
// services. The steps and sequence_name fields change only between a successful
// MPCCORE_SequenceSelect, which takes the semaphore, and MPCCORE_SequenceReset, which gives it
// back.
MPC_CoreData MPCCORE_Data;
// The kernel objects built by MPCCORE_Initialize: the engine's queue, one timer per delay slot,
// the selection semaphore and the engine task.
MPC_CoreObjects MPCCORE_Objects;

namespace {

constexpr u32 MPCCORE_STACK_BYTES = 2048;
constexpr OPTION MPCCORE_PRIORITY = 100;
// How long a selector waits for the selection token before it is told a sequence is already in
// progress.
constexpr UNSIGNED MPCCORE_SELECT_TICKS = 2;
// The gap between re-posts of the head-initialisation poll scheduled by MPCCORE_PlotInitCheck.
constexpr u32 MPCCORE_INIT_POLL_TICKS = 20;
// After this many seconds of waiting for head initialisation, MPCCORE_PlotInitTimeoutCheck fails
// with MPC_ERR_INIT_TIMEOUT.
constexpr u32 MPCCORE_INIT_TIMEOUT_S = 120;
// The waiting message is printed each time the wait passes a multiple of this many seconds.
constexpr u32 MPCCORE_INIT_REPORT_S = 10;
// An interlock code that still aborts the sequence when the head is simulated.
constexpr u16 MPCCORE_USER_ABORT = 35779;
constexpr const char* MPCCORE_PLACE = "Src\\MPCCORE";

// Plot statistics timers: 203 waiting for data, 204 imaging, 205 finishing.
constexpr u32 MPCCORE_STA_FIRST = 200;
// MPCCORE_SetAbortInProgress cancels every statistics timer from FIRST to LAST inclusive, which is
// ids 200 through 205, six timers.
constexpr u32 MPCCORE_STA_LAST = 205;
constexpr u32 MPCCORE_STA_DATA_WAIT = 203;
constexpr u32 MPCCORE_STA_IMAGING = 204;
constexpr u32 MPCCORE_STA_FINISHING = 205;

// Widens a value to unsigned long so it matches a %lu conversion.
unsigned long UL(u32 value) {
    return value;
}

// Level 1 or above turns on the per-event and per-timer traces.
bool MPCCORE_Detail() {
    return MPCCORE_Data.debug_level >= 1;
}

// A core action's own trace, at debug level.
void MPCCORE_ActionTrace(const char* name) {
    VBS_Printf(MPC_VBS_DEBUG, "%s\n", name);
}

// The microsecond clock is a u32, so it wraps. Differences taken by unsigned subtraction stay
// correct across a single wrap.
u32 MPCCORE_Now() {
    return MCE_TimeUsecGet();
}

// Start times use 0 for "none": a start at the clock's very first
// microsecond is noted as 1.
u32 MPCCORE_Stamp() {
    const u32 now = MPCCORE_Now();
    return now != 0 ? now : 1;
}

// Example: start 4294967000 and now 704. The difference is 1000 µs, which is 1 ms, because
// unsigned subtraction carries across the wrap.
u32 MPCCORE_ElapsedMs(u32 start_us) {
    return (MPCCORE_Now() - start_us) / 1000;
}

// Parameter 0 of an event message, whatever its type: the status of a state
// message, the value of a command, the error of an error message.
uword MPCCORE_Param0(const MsgRecord* msg) {
    // Message types other than state, command and error give 0.
    u16 type = 0;
    uword value = 0;
    MSG_TypeGet(msg, &type);
    if (type == MSG_TYPE_STATE) {
        MSG_StateParamGet(msg, 0, &value);
    } else if (type == MSG_TYPE_COMMAND) {
        MSG_CmdParamGet(msg, 0, &value);
    } else if (type == MSG_TYPE_ERROR) {
        value = MSG_ErrorMessageToError(msg);
    }
    return value;
}

// An event the engine posted for a sequence that has ended since.
bool MPCCORE_IsStale(const MsgRecord* msg) {
    // Only state messages carry the sequence tag, in body.state.argument. A message whose argument
    // lacks the mark bit is never stale. Example: a message posted at generation 5 carries MARK|5;
    // after a new selection moves the generation to 6, that message is dropped.
    u16 type = 0;
    MSG_TypeGet(msg, &type);
    if (type != MSG_TYPE_STATE) {
        return false;
    }
    const u32 tag = msg->body.state.argument;
    return (tag & MPCCORE_TAG_MARK) != 0 && tag != MPCCORE_SequenceTagGet();
}

// Timer expiration routine; the timer's id is its slot. The slot is emptied before the send, so
// MPCCORE_TimeoutCancel finds nothing to release. If the queue will not take the message, it is
// released and that delayed event is lost. Out-of-range ids are ignored.
void MPCCORE_TimerExpired(UNSIGNED id) {
    if (MPCCORE_Detail()) {
        VBS_Printf(MPC_VBS_DEBUG, "CORE Timer %lu expired\n", static_cast<unsigned long>(id));
    }
    if (id >= MPCCORE_DELAY_SLOTS) {
        return;
    }
    MsgRecord* msg = MPCCORE_Data.slot_msg[id];
    MPCCORE_Data.slot_msg[id] = nullptr;
    if (msg != nullptr && MSG_SendNoWait(msg, &MPCCORE_Objects.queue) != 0) {
        MSG_Release(msg);
    }
}

// Any Nucleus status other than NU_SUCCESS is fatal.
void MPCCORE_Kernel(STATUS status) {
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
}

// Gives each registered client (the client, then the second client) a new
// state message or error message; answers whether there was any client.
// Tells the registered clients; a final report goes only to a client that
// has not had one (a HeadTest's client hears state 1 while the sequence
// stays selected, and a stop registered later still hears its end). True
// when any client is registered.
bool MPCCORE_ClientsTell(u16 type, u16 value, bool final) {
    MPC_CoreData& d = MPCCORE_Data;
    const MPC_ClientCallback clients[] = {d.client, d.second_client};
    const uword data[] = {d.client_data, d.second_client_data};
    bool any = false;
    // Index 0 is the client and index 1 is the second client. Bit 1<<i in final_reported records
    // that client's final report.
    for (int i = 0; i < 2; ++i) {
        if (clients[i] == nullptr) {
            continue;
        }
        // A client counts toward the answer even when it is skipped for having had its final
        // report.
        any = true;
        const u8 bit = static_cast<u8>(1u << i);
        if (final && (d.final_reported & bit) != 0) {
            continue;
        }
        MsgRecord* msg = nullptr;
        if (MSG_Request(&msg) != 0) {
            continue;
        }
        // The final bit is set only once a message was obtained. A client whose MSG_Request failed
        // can still get a later final report.
        if (final) {
            d.final_reported |= bit;
        }
        if (type == MSG_TYPE_STATE) {
            MSG_StateSetup(msg, value, 0, 0);
        } else {
            MSG_ErrorSetup(msg, value, 0);
        }
        clients[i](msg, data[i]);
    }
    return any;
}

// ---- What the engine asks of the plot modules -----------------------------------------------

void MPCCORE_StartReport(u16 status) {
    // Status 0 means the module started and nothing is reported.
    if (status != 0) {
        ERR_ErrorReport(status, ERR_CAT_REGISTERED);
    }
}

// Each module prepares its run-time record; a failure is reported and the
// others still start.
void MPCCORE_ModulesStart() {
    // Each DataGet call comes after that module's Start. The PLL record pointer that MPCPLL_Start
    // returns through pll is not kept.
    MPCCORE_StartReport(MPCCAR_Start());
    MPCCORE_StartReport(MPCDP_Start());
    MPCCORE_StartReport(MPCMEDIA_Start());
    MPCCORE_StartReport(MPCIMAGE_Start(MPCMEDIA_DataGet()));
    MPCCORE_StartReport(MPCDRUM_Start(MPCIMAGE_DataGet()));
    MPCPLL_Data* pll = nullptr;
    MPCCORE_StartReport(
        MPCPLL_Start(MPCDRUM_DataGet(), MPCMEDIA_DataGet(), MPCIMAGE_DataGet(), &pll));
    MPCCORE_StartReport(MPCHEAD_Start());
    MPCCORE_StartReport(MPCGC_Start(MPCIMAGE_DataGet(), MPCMEDIA_DataGet(), MPCHEAD_DataGet()));
    MPCCORE_StartReport(MPCBS_Start());
    MPCCORE_StartReport(MPCCTPMS_Setup());
}

// False when there is no image record.
bool MPCCORE_IsConsolePlot() {
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    return image != nullptr && image->console_plot != 0;
}

// A missing data-path or carriage record counts as 0 swaths.
void MPCCORE_SwathCountsGet(u32* total, u32* done) {
    const MPCDP_Data* dp = MPCDP_DataGet();
    const MPCCAR_Data* car = MPCCAR_DataGet();
    *total = dp != nullptr ? dp->total_swaths : 0;
    *done = car != nullptr ? car->swath : 0;
}

} // namespace

// ---- Start-up -------------------------------------------------------------------------------

u16 MPCCORE_Initialize() {
    MPC_CoreObjects& k = MPCCORE_Objects;
    void* area = nullptr;
    // The queue area is taken from the system pool without suspending. MPCCORE_Kernel makes a
    // failure fatal.
    MPCCORE_Kernel(NU_Allocate_Memory(NUC_SystemPoolGet(), &area,
                                      MPCCORE_QUEUE_ENTRIES * sizeof(UNSIGNED), NU_NO_SUSPEND));
    // Fixed one-word entries, served first in first out.
    MPCCORE_Kernel(NU_Create_Queue(&k.queue, "MPCCMRPQ", area, MPCCORE_QUEUE_ENTRIES, NU_FIXED_SIZE,
                                   1, NU_FIFO));
    for (UNSIGNED slot = 0; slot < MPCCORE_DELAY_SLOTS; ++slot) {
        MPCCORE_Data.slot_msg[slot] = nullptr;
        // Each timer is created disabled, with its slot as its id so MPCCORE_TimerExpired knows
        // which slot ran out. The reschedule time of 0 makes it one-shot, and
        // MPCCORE_TimeoutScheduleId arms it.
        if (NU_Create_Timer(&k.timers[slot], "MPCTMR", MPCCORE_TimerExpired, slot, 1, 0,
                            NU_DISABLE_TIMER) != NU_SUCCESS) {
            ERR_FatalError(0, ERR_RESTART_BOOT, "Cannot create timer for MPC");
        }
    }
    // Initial count 1: the selection token starts free.
    if (NU_Create_Semaphore(&k.semaphore, "MPCSEM", 1, NU_FIFO) != NU_SUCCESS) {
        ERR_FatalError(0, ERR_RESTART_BOOT, "Cannot create semaphore for MPC");
    }
    void* stack = nullptr;
    if (UTL_BufferFalloc(&stack, MPCCORE_STACK_BYTES, 0, 0xAA) != 0 || stack == nullptr) {
        ERR_NucleusFatal(NU_NO_MEMORY);
    }
    // NU_START runs the task at once at priority 100, preemptible.
    MPCCORE_Kernel(NU_Create_Task(&k.task, "MPCTSK  ", MPCCORE_Task, 0, nullptr, stack,
                                  MPCCORE_STACK_BYTES, MPCCORE_PRIORITY, 0, NU_PREEMPT, NU_START));
    // One callback serves both system and user aborts. The user registration is tried only if the
    // system one succeeded, and the first failure is returned.
    u16 status = PRD_AbortRegister("Plot", PRD_ABORT_SYSTEM, MPCCORE_InterlockCallback);
    if (status == 0) {
        status = PRD_AbortRegister("Plot", PRD_ABORT_USER, MPCCORE_InterlockCallback);
    }
    return status;
}

void MPCCORE_Task(UNSIGNED, VOID*) {
    // Modules start on the engine's own task before running is set. Until then,
    // MPCCORE_InterlockCallback and MPCCOLL_Callback ignore every code.
    MPCCORE_ModulesStart();
    MPCCORE_EventTimersClear();
    MPCCORE_Data.running = 1;
    for (;;) {
        MsgRecord* cmd = nullptr;
        MsgRecord* answer = nullptr;
        // Waits without limit (-1). A failed wait is logged and retried; a command or an answer
        // goes to event processing.
        const u16 status =
            MSG_CheckForCmd(&cmd, &answer, &MPCCORE_Objects.queue, MPC_SUBSYSTEM_ID, -1);
        if (status != 0) {
            VBS_Printf(MPC_VBS_SERVICE, "%s: waiting for message! Error code = %lu\n", "Error",
                       UL(status));
            continue;
        }
        MPCCORE_EventProcess(cmd != nullptr ? cmd : answer);
    }
}

// ---- Selection ------------------------------------------------------------------------------

u16 MPCCORE_SequenceSelect(u32 id) {
    const MPC_SequenceEntry* entry = MPC_SequenceDirectory;
    // The directory ends at an entry with a null name. An unknown id returns MPC_ERR_UNSUPPORTED
    // without touching the token.
    while (entry->name != nullptr && entry->id != id) {
        ++entry;
    }
    if (entry->name == nullptr) {
        VBS_Printf(MPC_VBS_DEBUG, "CORE Attempt to select UNKNOWN sequence\n");
        return MPC_ERR_UNSUPPORTED;
    }
    MPC_CoreData& d = MPCCORE_Data;
    // Holding the token means no other sequence is selected. On timeout, the error carries the
    // name of the sequence that holds it.
    if (NU_Obtain_Semaphore(&MPCCORE_Objects.semaphore, MPCCORE_SELECT_TICKS) != NU_SUCCESS) {
        VBS_Printf(MPC_VBS_DEBUG, "CORE Timed out selecting %s sequence\n", entry->name);
        return ERR_ParamErrorCreate(MPC_ERR_IN_PROGRESS, d.sequence_name);
    }
    d.steps = entry->steps;
    d.sequence_name = entry->name;
    d.final_reported = 0;
    // Masking keeps the generation clear of the mark bit. An increment that masks to 0 is replaced
    // by 1, so a tag is never the bare mark.
    d.generation = (d.generation + 1) & ~MPCCORE_TAG_MARK;
    if (d.generation == 0) {
        d.generation = 1;
    }
    VBS_Printf(MPC_VBS_DEBUG, "CORE Selecting %s sequence\n", entry->name);
    return 0;
}

// The tag of the current selection, which stale-event checks compare against.
u32 MPCCORE_SequenceTagGet() {
    return MPCCORE_TAG_MARK | MPCCORE_Data.generation;
}

// ---- Posting --------------------------------------------------------------------------------

u16 MPCCORE_EventPostTagged(u32 code, u16 status, u32 tag) {
    MsgRecord* msg = nullptr;
    u16 result = MSG_Request(&msg);
    if (result != 0) {
        return result;
    }
    // The event code is both the state code and the command code. The tag goes in the argument
    // field and the status is the single integer parameter.
    MSG_StateSetup(msg, static_cast<u16>(code), tag, 1, P_INTEGER, status);
    MSG_CmdCodeSet(msg, static_cast<u16>(code));
    // The send does not wait, so this can be called from timer and callback contexts. On failure
    // the message is released and the send status is returned.
    result = MSG_SendNoWait(msg, &MPCCORE_Objects.queue);
    if (result != 0) {
        MSG_Release(msg);
    }
    return result;
}

u16 MPCCORE_EventPost(u32 code, u16 status) {
    // Bound to the current selection: if another sequence is selected before the event is
    // processed, MPCCORE_IsStale drops it.
    return MPCCORE_EventPostTagged(code, status, MPCCORE_SequenceTagGet());
}

u16 MPCCORE_AbortPostTagged(MsgRecord* msg, u16 status, u32 tag, const char* file, u32 line) {
    // With a message, only an error message aborts, and its error replaces status. Any other type
    // returns 0 and posts nothing.
    if (msg != nullptr) {
        u16 type = 0;
        MSG_TypeGet(msg, &type);
        if (type != MSG_TYPE_ERROR) {
            return 0;
        }
        status = MSG_ErrorMessageToError(msg);
    }
    VBS_Printf(MPC_VBS_DEBUG, "ABORT, status=%lu, file=%s, line=%u\n", UL(status), file,
               static_cast<unsigned>(line));
    // Posts the ABORT event with the status, tagged like any other event.
    return MPCCORE_EventPostTagged(ABORT, status, tag);
}

u16 MPCCORE_AbortPost(MsgRecord* msg, u16 status, const char* file, u32 line) {
    return MPCCORE_AbortPostTagged(msg, status, MPCCORE_SequenceTagGet(), file, line);
}

// ---- Delay slots ----------------------------------------------------------------------------

u16 MPCCORE_TimeoutSchedule(MsgRecord* msg, u32 ticks) {
    u32 id = 0;
    // Discards the id; such a timeout cannot be cancelled by id later.
    return MPCCORE_TimeoutScheduleId(msg, ticks, &id);
}

u16 MPCCORE_TimeoutScheduleId(MsgRecord* msg, u32 ticks, u32* id) {
    if (msg == nullptr) {
        return MPC_ERR_INVALID_PARAM;
    }
    // A tick count of 0 becomes 2, so the timer is always armed with a non-zero time.
    if (ticks == 0) {
        ticks = 2;
    }
    MPC_CoreData& d = MPCCORE_Data;
    u32 slot = 0;
    while (slot < MPCCORE_DELAY_SLOTS && d.slot_msg[slot] != nullptr) {
        ++slot;
    }
    // Every slot is busy. The message stays with the caller, who must release it.
    if (slot == MPCCORE_DELAY_SLOTS) {
        return MPC_ERR_RESOURCE;
    }
    // The message goes into the slot before the timer is armed, so an expiry always finds it.
    d.slot_msg[slot] = msg;
    // The id encodes slot and use count. With 8 slots, the fifth use of slot 3 gives 5*8+3 = 43;
    // cancelling 43 finds slot 43%8 = 3 and serial 43/8 = 5.
    ++d.slot_serial[slot];
    *id = d.slot_serial[slot] * MPCCORE_DELAY_SLOTS + slot;
    if (MPCCORE_Detail()) {
        u16 code = 0;
        MSG_CmdCodeGet(msg, &code);
        VBS_Printf(MPC_VBS_DEBUG, "CORE Scheduling %s with timeout %lu (%lu)\n",
                   MPCCORE_EventNameGet(code), UL(ticks), UL(slot));
    }
    if (NU_Reset_Timer(&MPCCORE_Objects.timers[slot], MPCCORE_TimerExpired, ticks, 0,
                       NU_ENABLE_TIMER) != NU_SUCCESS) {
        // Arming failed: the slot is freed and the message stays with the caller.
        d.slot_msg[slot] = nullptr;
        return MPC_ERR_RESOURCE;
    }
    return 0;
}

// True only when this call released the scheduled message. False means it was never pending,
// already delivered, or its slot has been reused.
bool MPCCORE_TimeoutCancel(u32 id) {
    MPC_CoreData& d = MPCCORE_Data;
    const u32 slot = id % MPCCORE_DELAY_SLOTS;
    // A slot scheduled again since holds another message: leave it alone.
    if (d.slot_msg[slot] == nullptr || d.slot_serial[slot] != id / MPCCORE_DELAY_SLOTS) {
        return false;
    }
    NU_Control_Timer(&MPCCORE_Objects.timers[slot], NU_DISABLE_TIMER);
    // The timer may have run out while it was being stopped.
    MsgRecord* msg = d.slot_msg[slot];
    if (msg == nullptr) {
        return false;
    }
    d.slot_msg[slot] = nullptr;
    MSG_Release(msg);
    return true;
}

// Disarms every slot and releases any pending message, so no delayed event of the ending sequence
// arrives. Serials are kept, so ids handed out earlier stay invalid.
void MPCCORE_TimersDisable() {
    if (MPCCORE_Data.debug_level >= 0) {
        VBS_Printf(MPC_VBS_DEBUG, "CORE Disabling all timers\n");
    }
    for (u32 slot = 0; slot < MPCCORE_DELAY_SLOTS; ++slot) {
        NU_Control_Timer(&MPCCORE_Objects.timers[slot], NU_DISABLE_TIMER);
        MsgRecord* msg = MPCCORE_Data.slot_msg[slot];
        MPCCORE_Data.slot_msg[slot] = nullptr;
        if (msg != nullptr) {
            MSG_Release(msg);
        }
    }
}

// ---- Wait timing ----------------------------------------------------------------------------

void MPCCORE_EventTimerStart(u32 code) {
    // Uses the first free entry (event 0). A full table silently drops the start. A second start
    // for the same code takes another entry.
    for (MPC_EventTiming& t : MPCCORE_Data.timing) {
        if (t.event == 0) {
            t.event = code;
            t.start_us = MPCCORE_Now();
            return;
        }
    }
}

// Clears only the first entry with this code. Code 0 matches nothing.
void MPCCORE_EventTimerStop(u32 code) {
    for (MPC_EventTiming& t : MPCCORE_Data.timing) {
        if (t.event == code && code != 0) {
            if (MPCCORE_Detail()) {
                VBS_Printf(MPC_VBS_DEBUG, "Event %s took %lu ms to occur\n",
                           MPCCORE_EventNameGet(code), UL(MPCCORE_ElapsedMs(t.start_us)));
            }
            t.event = 0;
            t.start_us = 0;
            return;
        }
    }
}

void MPCCORE_EventTimersClear() {
    for (MPC_EventTiming& t : MPCCORE_Data.timing) {
        t = {};
    }
}

// An index past the table gives MPC_ERR_NO. A free entry reports no wait text and 0 ms.
u16 MPCCORE_EventTimerGet(u8 index, const char** wait_text, u32* ms) {
    if (index >= MPCCORE_TIMING_ENTRIES) {
        return MPC_ERR_NO;
    }
    const MPC_EventTiming& t = MPCCORE_Data.timing[index];
    *wait_text = t.event != 0 ? MPCCORE_EventWaitTextGet(t.event) : nullptr;
    *ms = t.event != 0 ? MPCCORE_ElapsedMs(t.start_us) : 0;
    return 0;
}

// ---- Clients and aborts ---------------------------------------------------------------------

bool MPCCORE_ClientRegister(uword data, MPC_ClientCallback cb) {
    // The first registrant wins. Registering the same callback and data again succeeds; anyone
    // else is refused until MPCCORE_SequenceReset clears the client.
    MPC_CoreData& d = MPCCORE_Data;
    if (d.client == nullptr) {
        d.client = cb;
        d.client_data = data;
        return true;
    }
    return d.client == cb && d.client_data == data;
}

// The second client slot; a registration while it is taken is ignored without an answer.
void MPCCORE_ShutdownClientRegister(uword data, MPC_ClientCallback cb) {
    MPC_CoreData& d = MPCCORE_Data;
    if (d.second_client == nullptr) {
        d.second_client = cb;
        d.second_client_data = data;
    }
}

void MPCCORE_InterlockCallback(u32, u32 code) {
    MPC_CoreData& d = MPCCORE_Data;
    // The code is stored even before the engine runs, and 0 clears it. MPCCORE_ClientErrorNotify
    // reads it later.
    d.interlock_code = static_cast<u16>(code);
    if (d.interlock_code == 0 || d.running == 0) {
        return;
    }
    // With a simulated head, only the user-abort code aborts the sequence.
    if (d.interlock_code == MPCCORE_USER_ABORT || !MPCHEAD_IsSimulated()) {
        MPCCORE_AbortPost(nullptr, d.interlock_code, MPCCORE_PLACE, __LINE__);
    }
}

// ---- Event processing -----------------------------------------------------------------------

namespace {

// The byte lane of `required` that awaits `code`, as a mask; 0 when none.
u32 MPCCORE_LaneFind(u32 required, u32 code) {
    // required packs up to four awaited codes, one per byte, so a code must fit in a byte.
    // Example: required 0x00120305 and code 0x03 match at shift 8, giving 0xFF00. The lowest
    // matching lane is returned, and an empty lane never matches a non-zero code.
    if (code == 0 || code > 0xFF) {
        return 0;
    }
    for (u32 shift = 0; shift < 32; shift += 8) {
        const u32 mask = 0xFFu << shift;
        if ((required & mask) == code << shift) {
            return mask;
        }
    }
    return 0;
}

void MPCCORE_ActionsRun(const char* sequence_name, MPC_SequenceStep* step, MsgRecord* msg) {
    const MPC_SequenceAction* actions = step->actions;
    u32 i = 0;
    // The list ends at a null function. Each action gets the event message and its own argument.
    while (actions[i].function != nullptr) {
        const MPC_SequenceAction& a = actions[i];
        const u16 result = a.function(msg, a.argument);
        // A non-zero result is either a failure or a "no" answer (MPC_ERR_NO from the check
        // actions); both take the same branch.
        if (result == 0) {
            ++i;
            continue;
        }
        if (MPCCORE_Detail()) {
            VBS_Printf(MPC_VBS_DEBUG, "Action %lu returned %lu\n", UL(i), UL(result));
        }
        // The failure event is posted with the result as its status, even when the result is just
        // a "no".
        if (a.failure_event != 0) {
            MPCCORE_EventPost(a.failure_event, result);
        }
        if (a.on_failure == MPC_CONTINUE) {
            ++i;
            continue;
        }
        // on_failure names an action function, searched forward from the next action. Example: in
        // [A, B, C], A failing with on_failure C skips B and runs C. The search never goes back.
        u32 target = i + 1;
        while (actions[target].function != nullptr && actions[target].function != a.on_failure) {
            ++target;
        }
        if (actions[target].function == nullptr) {
            // A target that is not found ends the list. For MPC_STOP that is the intended stop, so
            // no warning is printed.
            if (a.on_failure != MPC_STOP) {
                VBS_Printf(MPC_VBS_CUSTOMER,
                           "\aWARNING!  Internal error - sequence '%s' failure action %lu not "
                           "found\n",
                           step->name != nullptr ? step->name : sequence_name, UL(i));
            }
            return;
        }
        i = target;
    }
}

bool MPCCORE_IsForcedFailure(const char* sequence_name, const MPC_SequenceStep* step) {
    const MPC_CoreData& d = MPCCORE_Data;
    // A test hook: after the actions of the named step of the named sequence, MPCCORE_EventProcess
    // posts an abort. Unnamed steps never match.
    return d.fail_sequence != nullptr && d.fail_step != nullptr && step->name != nullptr &&
           std::strcmp(d.fail_sequence, sequence_name) == 0 &&
           std::strcmp(d.fail_step, step->name) == 0;
}

} // namespace

// Runs on the engine task and always releases the message, including on the paths that ignore it.
void MPCCORE_EventProcess(MsgRecord* msg) {
    MPC_CoreData& d = MPCCORE_Data;
    u16 code16 = 0;
    MSG_CmdCodeGet(msg, &code16);
    const u32 code = code16;
    // The table is read once, so an action that resets the sequence does not stop this walk over
    // its steps.
    MPC_SequenceStep* steps = d.steps;
    if (steps == nullptr) {
        if (d.debug_level >= 0) {
            VBS_Printf(MPC_VBS_DEBUG, "No sequence table selected, %s (%lXh) ignored\n",
                       MPCCORE_EventNameGet(code), UL(code));
        }
        MSG_Release(msg);
        return;
    }
    if (MPCCORE_IsStale(msg)) {
        VBS_Printf(MPC_VBS_DEBUG, "Event %s (%lXh) of an ended sequence ignored\n",
                   MPCCORE_EventNameGet(code), UL(code));
        MSG_Release(msg);
        return;
    }
    if (MPCCORE_Detail()) {
        VBS_Printf(MPC_VBS_DEBUG, "Processing event %s (%lXh)\n", MPCCORE_EventNameGet(code),
                   UL(code));
    }
    // The event has arrived, so its wait timer ends.
    MPCCORE_EventTimerStop(code);
    const char* sequence_name = d.sequence_name;
    // The table ends at a step with no actions. One event can complete several steps, and they run
    // in table order.
    for (MPC_SequenceStep* step = steps; step->actions != nullptr; ++step) {
        const u32 lane = MPCCORE_LaneFind(step->required, code);
        if (lane == 0) {
            continue;
        }
        // Example: required 0x0201 awaits events 1 and 2. Event 1 sets seen to 0x01 and the step
        // waits. Event 2 makes seen 0x0201, equal to required, so the actions run.
        step->seen |= lane & step->required;
        if (step->seen != step->required) {
            continue;
        }
        if (step->name != nullptr) {
            VBS_Printf(MPC_VBS_SERVICE, "%s: %s\n", sequence_name, step->name);
            d.step_name = step->name;
        }
        MPCCORE_ActionsRun(sequence_name, step, msg);
        if (MPCCORE_IsForcedFailure(sequence_name, step)) {
            MPCCORE_AbortPost(nullptr, MPC_ERR_FORCED_FAILURE, MPCCORE_PLACE, __LINE__);
        }
        // Progress is cleared, so the step can fire again on a new set of events.
        step->seen = 0;
    }
    if (MPCCORE_Detail()) {
        VBS_Printf(MPC_VBS_DEBUG, "Finished processing event %s (%lXh)\n",
                   MPCCORE_EventNameGet(code), UL(code));
    }
    MSG_Release(msg);
}

// ---- Core step actions ----------------------------------------------------------------------

u16 MPCCORE_Stop(MsgRecord*, u32) {
    return 0;
}

// The argument is posted as a new event behind those already queued. 0 posts nothing.
u16 MPCCORE_EventInsert(MsgRecord*, u32 event) {
    MPCCORE_ActionTrace("MPCCORE_EventInsert");
    if (event != 0) {
        MPCCORE_EventPost(event, 0);
    }
    return 0;
}

// A command's parameter 0 is the request, published in the module directory for modules to read.
// Other message types leave the request 0. Also stamps the start time and clears the sequence
// error.
u16 MPCCORE_SequenceInit(MsgRecord* msg, u32) {
    MPCCORE_ActionTrace("MPCCORE_SequenceInit");
    MPC_CoreData& d = MPCCORE_Data;
    uword data = 0;
    u16 type = 0;
    MSG_TypeGet(msg, &type);
    if (type == MSG_TYPE_COMMAND) {
        MSG_CmdParamGet(msg, 0, &data);
    }
    d.sequence_data = data;
    MPC_ModuleDirectory[MPC_DIR_REQUEST] = reinterpret_cast<void*>(data);
    d.start_us = MPCCORE_Stamp();
    d.sequence_error = 0;
    return 0;
}

u16 MPCCORE_SequenceReset(MsgRecord*, u32) {
    MPCCORE_ActionTrace("MPCCORE_SequenceReset");
    MPC_CoreData& d = MPCCORE_Data;
    // Pending delayed events go first, so none of them reaches the next sequence.
    MPCCORE_TimersDisable();
    d.start_us = 0;
    if (d.steps != nullptr) {
        for (MPC_SequenceStep* step = d.steps; step->actions != nullptr; ++step) {
            step->seen = 0;
        }
    }
    MPCCORE_EventTimersClear();
    // The token is given back only for a selection that took it; the
    // clients go before it, so a waiting selector that runs at once keeps
    // the client it registers next.
    const bool selected = d.steps != nullptr;
    d.steps = nullptr;
    d.step_name = nullptr;
    // Counts down to 0 and not below.
    if (d.series_count > 0) {
        --d.series_count;
    }
    d.client = nullptr;
    d.client_data = 0;
    d.second_client = nullptr;
    d.second_client_data = 0;
    d.abort_in_progress = 0;
    // The first reset clears steps, so a second reset does not release the token again.
    if (selected) {
        NU_Release_Semaphore(&MPCCORE_Objects.semaphore);
    }
    return 0;
}

// Always returns MPC_ERR_NO. As an action it always takes its failure branch, which jumps to its
// on_failure target.
u16 MPCCORE_Jump(MsgRecord*, u32) {
    return MPC_ERR_NO;
}

u16 MPCCORE_SequenceErrorSet(MsgRecord* msg, u32) {
    MPCCORE_ActionTrace("MPCCORE_SequenceErrorSet");
    MPC_CoreData& d = MPCCORE_Data;
    // The first error of a sequence is kept and later ones are ignored. MPCCORE_SequenceInit
    // clears it.
    if (d.sequence_error != 0) {
        return 0;
    }
    const u16 status = static_cast<u16>(MPCCORE_Param0(msg));
    if (status == 0) {
        VBS_Printf(MPC_VBS_DEBUG, "No error code to set!\n");
        return 0;
    }
    d.sequence_error = status;
    if (MPCCORE_IsConsolePlot()) {
        ERR_ErrorReport(status, ERR_CAT_REGISTERED);
    }
    return 0;
}

// Returns 0 ("yes") when an error is recorded, and MPC_ERR_NO so the step branches when there is
// none.
u16 MPCCORE_IsSequenceError(MsgRecord*, u32) {
    MPCCORE_ActionTrace("MPCCORE_IsSequenceError");
    return MPCCORE_Data.sequence_error != 0 ? 0 : MPC_ERR_NO;
}

u16 MPCCORE_ClientStatusNotify(MsgRecord*, u32 event) {
    MPCCORE_ActionTrace("MPCCORE_ClientStatusNotify");
    // The event is posted before the lookup, so it goes out even when it maps to no client state.
    if (event != 0) {
        MPCCORE_EventPost(event, 0);
    }
    const MPC_ClientStatus* entry = MPC_ClientStatusMap;
    // The map ends at an entry with event 0. An unmapped event, including 0, prints an error but
    // the action still succeeds.
    while (entry->event != 0 && entry->event != event) {
        ++entry;
    }
    if (entry->event == 0) {
        VBS_Printf(MPC_VBS_CUSTOMER, "ERROR: invalid client status event %lu\n", UL(event));
        return 0;
    }
    const u16 state = entry->state;
    // For plots other than console plots, the client states drive statistics timers 203 to 205 in
    // turn: waiting for data, then imaging, then finishing.
    if (!MPCCORE_IsConsolePlot()) {
        if (state == MPC_STATE_DATA_WANTED) {
            STA_TimerStart(MPCCORE_STA_DATA_WAIT);
        } else if (state == MPC_STATE_IMAGING) {
            STA_TimerStop(MPCCORE_STA_DATA_WAIT);
            STA_TimerStart(MPCCORE_STA_IMAGING);
        } else if (state == MPC_STATE_IMAGING_COMPLETE) {
            STA_TimerStop(MPCCORE_STA_IMAGING);
            STA_TimerStart(MPCCORE_STA_FINISHING);
        } else if (state == MPC_STATE_COMPLETE) {
            STA_TimerStop(MPCCORE_STA_FINISHING);
        }
    }
    // A client hears one final report at most.
    MPCCORE_ClientsTell(MSG_TYPE_STATE, state, state == MPC_STATE_COMPLETE);
    return 0;
}

u16 MPCCORE_ClientErrorNotify(MsgRecord*, u32) {
    MPCCORE_ActionTrace("MPCCORE_ClientErrorNotify");
    MPC_CoreData& d = MPCCORE_Data;
    // With a real head that has seen an interlock, a system status fault replaces both the
    // sequence error and the stored interlock code.
    if (!MPCHEAD_IsSimulated() && d.interlock_code != 0) {
        u16 fault = 0;
        if (PRD_SystemStatusErrorGet(&fault) == 0 && fault != 0) {
            VBS_Printf(MPC_VBS_DEBUG, "System fault replacing sequence error %lu\n",
                       UL(d.sequence_error));
            d.sequence_error = fault;
            d.interlock_code = fault;
        }
    }
    const u16 error = d.sequence_error;
    // The error is logged only when no client is registered and no client has had a final report.
    // A registered client that already had its final report gets nothing, and nothing is logged.
    if (!MPCCORE_ClientsTell(MSG_TYPE_ERROR, error, true) && d.final_reported == 0) {
        ERR_ErrorReport(error, ERR_CAT_REGISTERED);
    }
    return 0;
}

u16 MPCCORE_ElapsedTimeDisplay(MsgRecord*, u32) {
    MPCCORE_ActionTrace("MPCCORE_ElapsedTimeDisplay");
    // A start of 0 means no sequence start was stamped, so nothing is shown.
    if (MPCCORE_Data.start_us != 0) {
        VBS_Printf(MPC_VBS_SERVICE, "Elapsed time = %y seconds\n",
                   static_cast<int>(MPCCORE_ElapsedMs(MPCCORE_Data.start_us)));
    }
    return 0;
}

u16 MPCCORE_ImagingLEDOn(MsgRecord*, u32) {
    MPCCORE_ActionTrace("MPCCORE_ImagingLEDOn");
    GIM_LampModeSet(2);
    return 0;
}

u16 MPCCORE_ImagingLEDOff(MsgRecord*, u32) {
    MPCCORE_ActionTrace("MPCCORE_ImagingLEDOff");
    GIM_LampModeSet(0);
    return 0;
}

u16 MPCCORE_PlotProgressUpdate(MsgRecord*, u32) {
    // Without a progress record, nothing is computed.
    MPC_ProgressRecord* progress = MPCCORE_Data.progress;
    if (progress == nullptr) {
        return 0;
    }
    u32 total = 0;
    u32 done = 0;
    MPCCORE_SwathCountsGet(&total, &done);
    u32 percent = 0;
    if (total != 0) {
        // Basis points are taken through 64 bits so done*10000 cannot overflow, then truncated to
        // whole percent. Example: done 37 and total 120 give 370000/120 = 3083, which is 30%. done
        // at or past total gives 100.
        percent =
            done >= total ? 100 : static_cast<u32>(static_cast<u64>(done) * 10000 / total / 100);
    }
    // Prints only on entering a higher 5% band. Example: 28% (band 5) to 30% (band 6) prints; 30%
    // to 34% does not.
    if (percent / 5 > progress->percent / 5u) {
        VBS_Printf(MPC_VBS_EXPERT, "Plot swath count = %lu, %lu%% done\r", UL(done), UL(percent));
    }
    progress->percent = static_cast<u8>(percent);
    return 0;
}

u16 MPCCORE_PlotProgressComplete(MsgRecord*, u32) {
    MPCCORE_ActionTrace("MPCCORE_PlotProgressComplete");
    VBS_Printf(MPC_VBS_SERVICE, "Exposure complete\n");
    if (MPCCORE_Data.progress != nullptr) {
        MPCCORE_Data.progress->percent = 100;
    }
    return 0;
}

// During an abort, returns MPC_ERR_NO without posting. Callers that pass event 0 use the result as
// "is an abort in progress".
u16 MPCCORE_AbortCheck(MsgRecord*, u32 event) {
    if (MPCCORE_Data.abort_in_progress != 0) {
        return MPC_ERR_NO;
    }
    if (event != 0) {
        MPCCORE_EventPost(event, 0);
    }
    return 0;
}

u16 MPCCORE_SetAbortInProgress(MsgRecord*, u32 event) {
    MPCCORE_ActionTrace("MPCCORE_SetAbortInProgress");
    // Stays set until MPCCORE_SequenceReset clears it.
    MPCCORE_Data.abort_in_progress = 1;
    if (event != 0) {
        MPCCORE_EventPost(event, 0);
    }
    for (u32 id = MPCCORE_STA_FIRST; id <= MPCCORE_STA_LAST; ++id) {
        STA_TimerCancel(id);
    }
    return 0;
}

u16 MPCCORE_PlotInitCheck(MsgRecord*, u32 event) {
    MPCCORE_ActionTrace("MPCCORE_PlotInitCheck");
    MPC_CoreData& d = MPCCORE_Data;
    // Head initialisation is done. MPC_ERR_NO sends the step down its branch and ends the wait.
    if (MPCHEAD_IsInitDone()) {
        d.init_waiting = 0;
        return MPC_ERR_NO;
    }
    // Only the first check of a wait stamps its start, so the timeout counts from there.
    if (d.init_waiting == 0) {
        d.init_waiting = 1;
        d.init_wait_us = MPCCORE_Now();
        d.init_wait_seconds = 0;
    }
    if (event == 0) {
        return 0;
    }
    MPCCORE_EventTimerStart(event);
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status != 0) {
        return status;
    }
    // The poll comes back as a COMPLETE state with the event code, tagged for this sequence. It is
    // scheduled 20 ticks out, so the check runs again.
    MSG_StateSetup(msg, MPC_STATE_COMPLETE, MPCCORE_SequenceTagGet(), 0);
    MSG_CmdCodeSet(msg, static_cast<u16>(event));
    status = MPCCORE_TimeoutSchedule(msg, MPCCORE_INIT_POLL_TICKS);
    if (status != 0) {
        // Scheduling did not take the message: it is still ours.
        MSG_Release(msg);
    }
    return status;
}

u16 MPCCORE_PlotInitTimeoutCheck(MsgRecord*, u32) {
    MPCCORE_ActionTrace("MPCCORE_PlotInitTimeoutCheck");
    MPC_CoreData& d = MPCCORE_Data;
    // Example: 125000000 µs gives 125 seconds, which reaches the 120-second limit.
    const u32 seconds = (MPCCORE_Now() - d.init_wait_us) / 1000000;
    if (seconds >= MPCCORE_INIT_TIMEOUT_S) {
        VBS_Printf(MPC_VBS_EXPERT, "Plot engine initialization timeout occurred\n");
        d.init_waiting = 0;
        d.init_wait_seconds = seconds;
        return MPC_ERR_INIT_TIMEOUT;
    }
    // Prints when a new multiple of 10 seconds is crossed. Example: 9 s before and 10 s now give 1
    // > 0, so it prints.
    if (seconds / MPCCORE_INIT_REPORT_S > d.init_wait_seconds / MPCCORE_INIT_REPORT_S) {
        VBS_Printf(MPC_VBS_SERVICE,
                   "Waited %lu seconds for plot engine initialization to complete\n", UL(seconds));
    }
    d.init_wait_seconds = seconds;
    return 0;
}
