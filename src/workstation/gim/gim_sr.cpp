// The workstation's surface reflectivity measurement: "SR Measure Start" runs a small machine on
// its own task "GIMSRTSK": find the media edge (when asked), position the head, then have the
// head calibrate its focus by reflectivity, which yields the value. Both ends of the machine,
// complete and error, go to the workstation as unsolicited status 269; "Query Status" 269 reads
// the same record.

#include <cstring>
#include <iterator>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "media/mds/mds.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/gim/gim_peers.h"
#include "workstation/gim/gim_private.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

// The three steps of the measurement start through these peers: the plot engine's edge test, its
// Position Head sequence, and the head's reflectivity focus calibration.
const GIMSR_Peers GIMSR_REAL_PEERS = {MPC_EdgeTestStart, MPC_SequenceStart, ZEHAPI_FocusCalReflect};
// The step actions call only through this modifiable copy, so the functions it points at can be
// exchanged without touching the state machine; it starts as the real set.
GIMSR_Peers g_gimsr_peers = GIMSR_REAL_PEERS;

namespace {

constexpr VbsMsgId GIMSR_DEBUG = VBS_DEBUG | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMSR_EXPERT = VBS_EXPERT | GIM_SUBSYSTEM_ID;

constexpr const char* GIMSR_SOURCE = "Src\\GIMsr";
constexpr const char* GIMSR_NAME = "SR Measure";
// Every edge test and sequence of the measurement is started for head 1.
constexpr u8 GIMSR_HEAD = 1;
// Each queue entry is one UNSIGNED word, so at most ten events wait for the task; a post beyond
// that waits or fails as its caller chose.
constexpr UNSIGNED GIMSR_QUEUE_ENTRIES = 10;
constexpr UNSIGNED GIMSR_STACK_BYTES = 2048;
constexpr OPTION GIMSR_PRIORITY = 100;
// The same code 269 serves the unsolicited report at the end of the machine and the Query Status
// answer, so both carry the record built by GIMSR_StatusRecord.
constexpr u16 GIMSR_STATUS = 269;

// Entries of SR Measure Start.
constexpr u16 ENTRY_MSCAN_OFFSET = 8;
// Entry numbers inside the SR Measure Start request; an entry absent from the request leaves its
// parameter at the default set by GIMSR_Start.
constexpr u16 ENTRY_SSCAN_OFFSET = 9;
constexpr u16 ENTRY_OPTIONS = 32;
// Bit 0 of the options entry asks for the edge test; with it clear, the Find Edge state passes
// straight on to Position Head.
constexpr u32 OPTION_FIND_EDGE = 1;

// States.
constexpr s32 SR_READY = 0;
// State codes index the rows of GIMSR_TABLE and GIMSR_STATE_NAMES, and the status record reports
// each one as its code plus one.
constexpr s32 SR_FIND_EDGE = 1;
constexpr s32 SR_POSITION_HEAD = 2;
constexpr s32 SR_FOCUS_CAL_REFLECT = 3;
constexpr s32 SR_COMPLETE = 4;
constexpr s32 SR_ERROR = 5;
constexpr s32 GIMSR_STATES = 6;

// Events.
constexpr u16 EV_START = 0;
// Event codes travel as the command code of a queue message and index the columns of GIMSR_TABLE;
// GIMSR_EventApply ignores codes of 4 and above.
constexpr u16 EV_END = 1;
constexpr u16 EV_STEP_DONE = 2;
constexpr u16 EV_STEP_FAILED = 3;
constexpr u16 GIMSR_EVENTS = 4;

constexpr const char* GIMSR_STATE_NAMES[GIMSR_STATES] = {
    "Ready", "Find Edge", "Position Head", "Focus Cal Reflect", "Complete", "Error"};

// State of the single SR measurement; the task, the command callbacks and a flush read and write
// state, find_edge and start_pending under lock, while the head callback writes reflectivity
// before it posts its event.
struct GimsrState {
    MIC_ImageParams* params; // "GIMSRS1" guards it
    NU_QUEUE queue;          // "GIMSRQ"
    NU_TASK task;            // "GIMSRTSK"
    NU_SEMAPHORE lock;       // the state between the task, the link task and a flush
    s32 state;
    bool find_edge;
    u16 reflectivity;   // thousandths
    // Covers the gap between posting EV_START and the task taking it, while the state still reads
    // Ready, Complete or Error and a second start would otherwise pass the running check.
    bool start_pending; // a start is posted and not yet taken by the task
};

GimsrState g_gimsr = {};

// Failures the machine cannot recover from end in a warm restart tagged with this file's source
// name.
[[noreturn]] void GIMSR_Fatal(const char* text) {
    ERR_FatalErrorAt(GIM_ERR_INTERNAL, ERR_RESTART_WARM, text, GIMSR_SOURCE, __LINE__);
}

// Turns a failed kernel call into the fatal error, so callers need not check the result.
void GIMSR_Kernel(STATUS status) {
    if (status != NU_SUCCESS)
        GIMSR_Fatal("ERR_NOFAIL()");
}

void GIMSR_Lock() {
    GIMSR_Kernel(NU_Obtain_Semaphore(&g_gimsr.lock, NU_SUSPEND));
}

void GIMSR_Unlock() {
    GIMSR_Kernel(NU_Release_Semaphore(&g_gimsr.lock));
}

// Posts an event to "GIMSRQ"; from a callback the post waits for room.
u16 GIMSR_EventPost(u16 event, bool wait) {
    MsgRecord* message = nullptr;
    // A pool message is requested first; its command code carries the event, with no payload.
    u16 status = MSG_Request(&message);
    if (status != 0)
        return status;
    status = MSG_CmdSetup(message, event, nullptr, 0, 0);
    if (status == 0)
        status = wait ? MSG_Send(message, &g_gimsr.queue) : MSG_SendNoWait(message, &g_gimsr.queue);
    // After a failed setup or send, the message still belongs to this function and goes back to
    // the pool, so a full queue does not drain the pool.
    if (status != 0)
        MSG_Release(message);
    return status;
}

// The SR status record: state code, then (when complete) a length byte and the value as text.
u16 GIMSR_StatusRecord(u8* data) {
    // Every caller holds lock here, so the state and the reflectivity come from the same moment.
    const s32 state = g_gimsr.state;
    const bool known = state >= 0 && state < GIMSR_STATES;
    VBS_Printf(GIMSR_DEBUG, "SR Measure current state: %s\n",
               known ? GIMSR_STATE_NAMES[state] : "Undefined");
    // The code is two bytes, state plus one: Ready reads 1, Complete 5 and Error 6, and a state
    // outside the table reads 0.
    GIMDEV_Put16(data, known ? static_cast<u16>(state + 1) : 0);
    // Only a completed measurement has a value, so every other state answers with the two-byte
    // code alone.
    if (state != SR_COMPLETE)
        return 2;
    char text[16];
    // The text length follows the code as one byte, then the text; for example, a 5-character text
    // makes an 8-byte record.
    const s32 length = UTL_Sprintf(text, "%y", static_cast<u32>(g_gimsr.reflectivity));
    data[2] = static_cast<u8>(length);
    std::memcpy(data + 3, text, static_cast<std::size_t>(length));
    return static_cast<u16>(3 + length);
}

// Unsolicited 269, when a buffer is free: the task never waits for the link here.
void GIMSR_StatusSend() {
    void* buffer = nullptr;
    // GIMSR_StatusSend runs on the SR task with lock held, from F_Done and F_Error; when no buffer
    // is free the report is dropped, and the result is then only seen through Query Status 269.
    if (RIF_MsgMAllocNoWait(&buffer) != 0)
        return;
    const u16 length = GIMSR_StatusRecord(static_cast<u8*>(buffer));
    WMD_UnsolicitedStatusSend(GIMSR_STATUS, buffer, length);
}

void GIMSR_StateSet(s32 state) {
    VBS_Printf(GIMSR_DEBUG, "Changing SR measure state from %lu to %lu\n",
               static_cast<unsigned long>(g_gimsr.state), static_cast<unsigned long>(state));
    g_gimsr.state = state;
}

void GIMSR_ErrorStore(u16 value) {
    GIMDEV_ErrorStore(&g_gim_sr_error, value);
}

void GIMSR_EngineCallback(MsgRecord* message, uword data);
void GIMSR_HeadCallback(u16 status, uword user, u16 value);

// A step that could not start ends the measurement as a failed step would.
void GIMSR_StepStarted(u16 status, const char* step) {
    // A zero status means the step started, and its callback will post the next event.
    if (status == 0)
        return;
    VBS_Printf(GIMSR_EXPERT, "%s: Error %.4u detected\n", step, static_cast<unsigned>(status));
    GIMSR_ErrorStore(status);
    // Without this event the machine would stay in the step's state with no callback to come, so a
    // failed post here is fatal.
    if (GIMSR_EventPost(EV_STEP_FAILED, true) != 0)
        GIMSR_Fatal("ERR_NOFAIL()");
}

// ---- Actions ------------------------------------------------------------------------------------

void F_FindEdge() {
    VBS_Printf(GIMSR_DEBUG, "F_FindEdge\n");
    // Clears an earlier run's error so that only errors of this measurement are kept.
    g_gim_sr_error = {};
    GIMSR_StateSet(SR_FIND_EDGE);
    // Even without the option the machine passes through Find Edge: the done event posted here
    // moves the table on to F_PositionHead exactly as a finished edge test would.
    if (!g_gimsr.find_edge) {
        GIMSR_StepStarted(GIMSR_EventPost(EV_STEP_DONE, true), "F_FindEdge");
        return;
    }
    // Only the start result is checked here; the engine's answer arrives later through
    // GIMSR_EngineCallback.
    GIMSR_StepStarted(g_gimsr_peers.edge_test(GIMSR_HEAD, g_gimsr.params, 0, GIMSR_EngineCallback),
                      "F_FindEdge");
}

void F_PositionHead() {
    VBS_Printf(GIMSR_DEBUG, "F_PositionHead\n");
    GIMSR_StateSet(SR_POSITION_HEAD);
    GIMSR_StepStarted(g_gimsr_peers.sequence_start(GIMSR_HEAD, MPC_SEQ_POSITION_HEAD,
                                                   g_gimsr.params, 0, GIMSR_EngineCallback),
                      "F_PositionHead");
}

void F_MeasureSR() {
    VBS_Printf(GIMSR_DEBUG, "F_MeasureSR\n");
    GIMSR_StateSet(SR_FOCUS_CAL_REFLECT);
    // The head answers through GIMSR_HeadCallback, which stores the value before it posts step
    // done, so F_Done reports it.
    GIMSR_StepStarted(g_gimsr_peers.focus_cal_reflect(0, GIMSR_HeadCallback), "F_MeasureSR");
}

void F_Done() {
    VBS_Printf(GIMSR_DEBUG, "F_Done\n");
    GIMSR_StateSet(SR_COMPLETE);
    GIMSR_StatusSend();
}

void F_Error() {
    VBS_Printf(GIMSR_DEBUG, "F_Error\n");
    GIMSR_StateSet(SR_ERROR);
    GIMSR_StatusSend();
}

void F_ResetState() {
    VBS_Printf(GIMSR_DEBUG, "F_ResetState\n");
    // Reached by EV_END from Complete or Error; the next status record is then the bare code 1
    // with no value.
    GIMSR_StateSet(SR_READY);
    g_gim_sr_error = {};
}

// An event that has no meaning in the current state lands here and changes nothing, for example
// step done while Ready or an end while a step runs.
void F_Invalid() {
    VBS_Printf(GIMSR_DEBUG, "F_Invalid\n");
}

using GimsrAction = void (*)();

// Rows: SR state; columns: events 0 start, 1 end, 2 step done, 3 step failed.
// clang-format off
constexpr GimsrAction GIMSR_TABLE[GIMSR_STATES][GIMSR_EVENTS] = {
    {F_FindEdge, F_Invalid,    F_Invalid,      F_Invalid},
    {F_Invalid,  F_Invalid,    F_PositionHead, F_Error},
    {F_Invalid,  F_Invalid,    F_MeasureSR,    F_Error},
    {F_Invalid,  F_Invalid,    F_Done,         F_Error},
    {F_FindEdge, F_ResetState, F_Invalid,      F_Invalid},
    {F_FindEdge, F_ResetState, F_Invalid,      F_Invalid},
};
// clang-format on

void GIMSR_EventApply(u16 event) {
    // The lock is held through the whole action, so GIMSR_Start, the status reply and a flush
    // never see a transition half done.
    GIMSR_Lock();
    // start_pending is cleared in the same locked step in which F_FindEdge moves the state out of
    // Ready, Complete or Error, so the running check in GIMSR_Start never has a gap.
    if (event == EV_START)
        g_gimsr.start_pending = false;
    const s32 state = g_gimsr.state;
    // An event or a state outside the table is dropped without any action.
    if (state >= 0 && state < GIMSR_STATES && event < GIMSR_EVENTS) {
        const GimsrAction action = GIMSR_TABLE[state][event];
        if (action == nullptr)
            VBS_Printf(GIMSR_EXPERT,
                       "WARNING: NULL function detected in SR state transistion table.\n");
        else
            action();
    }
    GIMSR_Unlock();
}

void GIMSR_Task(UNSIGNED, void*) {
    for (;;) {
        MsgRecord* message = nullptr;
        // Waits for the next event; a receive error is logged and the loop waits again.
        const u16 status = MSG_Receive(&message, &g_gimsr.queue, 0, -1);
        if (status != 0 || message == nullptr) {
            VBS_Printf(GIMSR_EXPERT, "%s: waiting for message! Error code = %lu\n", "Error",
                       static_cast<unsigned long>(status));
            continue;
        }
        u16 event = 0;
        // The code is copied out so the message returns to the pool before the action runs,
        // because actions post events of their own and need pool messages.
        MSG_CmdCodeGet(message, &event);
        if (MSG_Release(message) != 0)
            GIMSR_Fatal("ERR_NOFAIL()");
        GIMSR_EventApply(event);
    }
}

// ---- Callbacks ----------------------------------------------------------------------------------

// The plot engine's answers of the edge test and the Position Head sequence.
void GIMSR_EngineCallback(MsgRecord* message, uword) {
    // Runs without lock and touches only the error record; the machine advances through the posted
    // event alone.
    u16 type = 0;
    MSG_TypeGet(message, &type);
    s16 event = -1;
    if (type == MSG_TYPE_STATE) {
        u16 state = 0;
        MSG_StateGet(message, &state);
        VBS_Printf(GIMSR_DEBUG, "%s: state code = %u\n", "MPC Callback",
                   static_cast<unsigned>(state));
        // Only completion moves the machine on; any other state is logged and dropped, and the
        // step keeps waiting.
        if (state == MPC_STATE_COMPLETE)
            event = EV_STEP_DONE;
        else
            VBS_Printf(GIMSR_DEBUG, "%s: unknown message state value %.4u ignored.\n",
                       "MPC Callback", static_cast<unsigned>(state));
    } else if (type == MSG_TYPE_ERROR) {
        VBS_Printf(GIMSR_DEBUG, "MPC callback called with error message\n");
        // The error is stored in g_gim_sr_error before the failed event is posted, so the Error
        // state already has it.
        const u16 value = GIMDEV_ErrorFromMessage(message, &g_gim_sr_error);
        ERR_ErrorMonitorPrint(value, "MPC Callback");
        event = EV_STEP_FAILED;
    } else {
        VBS_Printf(GIMSR_EXPERT, "%s: unrecognized message type\n", "MPC Callback");
    }
    // The message is released before any post, on every path including an unrecognized type.
    if (MSG_Release(message) != 0)
        GIMSR_Fatal("ERR_NOFAIL()");
    if (event < 0)
        return;
    const u16 status = GIMSR_EventPost(static_cast<u16>(event), true);
    if (status == 0)
        return;
    VBS_Printf(GIMSR_EXPERT, "%s: Error %.4u detected\n", "MPC Callback",
               static_cast<unsigned>(status));
    // When the done event cannot be posted, a failed event is tried so the machine does not wait
    // in a step forever; the result of that second post is not checked.
    if (event != EV_STEP_FAILED)
        GIMSR_EventPost(EV_STEP_FAILED, true);
}

// The head's answer of the focus calibration: the reflectivity in thousandths.
void GIMSR_HeadCallback(u16 status, uword, u16 value) {
    u16 event = EV_STEP_DONE;
    if (status != 0) {
        VBS_Printf(GIMSR_DEBUG, "ZEH callback called with error message\n");
        GIMSR_ErrorStore(status);
        ERR_ErrorMonitorPrint(status, "ZEH Callback");
        event = EV_STEP_FAILED;
    } else {
        // Stored before the post so that F_Done, which runs later on the task, reports this value.
        g_gimsr.reflectivity = value;
    }
    // A failed post is only logged here; unlike GIMSR_EngineCallback, no failed event is tried in
    // its place.
    const u16 posted = GIMSR_EventPost(event, true);
    if (posted != 0)
        VBS_Printf(GIMSR_EXPERT, "%s: Error %.4u detected\n", "ZEH Callback",
                   static_cast<unsigned>(posted));
}

// ---- SR Measure Start ---------------------------------------------------------------------------

// Reads the entries into the SR parameters (their semaphore held).
u16 GIMSR_EntriesRead(GimParamList list, MIC_ImageParams* p) {
    VBS_Printf(GIMSR_DEBUG, "******************************************************************\n");
    VBS_Printf(GIMSR_DEBUG, "SR Measure Start: Parsing parameters\n");
    bool found = false;
    u32 value = 0;
    // Any GIM_EntryRead error ends the start with that status, after the entries read before it
    // have already changed the parameters.
    u16 status = GIM_EntryRead(list, ENTRY_OPTIONS, "VA_OPTIONS", &found, &value);
    if (status != 0)
        return status;
    if (found) {
        VBS_Printf(GIMSR_DEBUG, "%s: Options         = %.4X\n", GIMSR_NAME,
                   static_cast<unsigned>(value));
        // For example, options 0x0003 set find_edge and 0x0002 leaves it false; without the entry
        // it stays false from GIMSR_Start.
        g_gimsr.find_edge = (value & OPTION_FIND_EDGE) != 0;
    }
    status = GIM_EntryRead(list, ENTRY_MSCAN_OFFSET, "VA_MAINSCAN_SHIFT", &found, &value);
    if (status != 0)
        return status;
    if (found) {
        // The u32 entry is taken as signed microns, so a negative shift arrives in two's
        // complement.
        p->MscanShift = static_cast<s32>(value);
        VBS_Printf(GIMSR_DEBUG, "%s: Mainscan Offset = %ld microns\n", GIMSR_NAME,
                   static_cast<long>(p->MscanShift));
    }
    status = GIM_EntryRead(list, ENTRY_SSCAN_OFFSET, "VA_SUBSCAN_SHIFT", &found, &value);
    if (status != 0)
        return status;
    if (found) {
        p->SscanShift = static_cast<s32>(value);
        VBS_Printf(GIMSR_DEBUG, "%s: Subscan Offset  = %ld microns\n", GIMSR_NAME,
                   static_cast<long>(p->SscanShift));
    }
    return 0;
}

u16 GIMSR_Start(u8 handle) {
    // A running measurement keeps its parameters: the start is refused before anything changes.
    const bool running = g_gimsr.start_pending || g_gimsr.state == SR_FIND_EDGE ||
                         g_gimsr.state == SR_POSITION_HEAD || g_gimsr.state == SR_FOCUS_CAL_REFLECT;
    if (running) {
        VBS_Printf(GIMSR_DEBUG, "F_Invalid\n");
        return GIM_ERR_UNEXPECTED_COMMAND;
    }
    MIC_ImageParams* p = g_gimsr.params;
    // Defaults, find_edge false and reflectivity 0 are set before the lockout and request checks,
    // so a start that is refused after this point still leaves them reset.
    MIC_ImageParamDefaultsSet(p);
    g_gimsr.find_edge = false;
    g_gimsr.reflectivity = 0;
    if (WMD_IsServiceLockout())
        return GIM_ERR_LOCKOUT;
    u8* data = nullptr;
    u16 length = 0;
    if (WMD_RequestDataGet(handle, &data, &length) != 0 || data == nullptr)
        return GIM_ERR_INTERNAL;
    // The entries are written under the parameters' semaphore, the same one GIMSR_FlushReset
    // resets.
    GIMSR_Kernel(NU_Obtain_Semaphore(&p->semaphore, NU_SUSPEND));
    u16 status = GIMSR_EntriesRead({data, length}, p);
    GIMSR_Kernel(NU_Release_Semaphore(&p->semaphore));
    if (status != 0)
        return status;
    MDS_Arguments drum{};
    // A drum media instance must exist, or the start is refused with GIM_ERR_MEDIA_INSTANCE before
    // any media arguments are taken.
    if (!MDS_DrumMediaArgumentsGet(&drum))
        return GIM_ERR_MEDIA_INSTANCE;
    MDS_Arguments* arguments = nullptr;
    // Arguments taken here go back through MDS_ArgumentsRelease once they are copied, and they are
    // copied only under the semaphore.
    status = MDS_ArgumentsTake(&arguments);
    if (status != 0)
        return status;
    GIMSR_Kernel(NU_Obtain_Semaphore(&p->semaphore, NU_SUSPEND));
    p->MediaType = static_cast<u8>(arguments->media_type);
    p->MediaIndex = arguments->media_index;
    p->ProofIndex = arguments->proof_index;
    p->StackLocations = static_cast<u8>(arguments->stack_locations);
    p->MediaLengthMscan = arguments->mainscan_um;
    p->MediaLengthSscan = arguments->subscan_um;
    p->MediaThickness = static_cast<u16>(arguments->thickness);
    p->MediaCount = arguments->media_stacks;
    p->CassetteNumber = arguments->bay;
    // Image side 0 and plate id 1 are fixed for this measurement, whatever the media arguments
    // say.
    p->ImageSide = 0;
    p->plate_id = 1;
    GIMSR_Kernel(NU_Release_Semaphore(&p->semaphore));
    MDS_ArgumentsRelease(&arguments);
    // Posted without waiting, so a full queue fails the command with a status for the workstation
    // instead of blocking while lock is held.
    status = GIMSR_EventPost(EV_START, false);
    // Only a start that was actually queued counts as pending.
    if (status == 0)
        g_gimsr.start_pending = true;
    return status;
}

void GIMSR_Answer(u8 handle, u16 status) {
    if (status != 0)
        WMD_CommandErrorSend(handle, status);
    else
        WMD_CommandResponseSend(handle, nullptr, 0);
}

} // namespace

void GIMSR_Initialize() {
    void* area = nullptr;
    // One parameter block from the system pool; failing to get it, or any resource below, is a
    // boot restart.
    if (NU_Allocate_Memory(NUC_SystemPoolGet(), &area, sizeof(MIC_ImageParams), NU_NO_SUSPEND) !=
        NU_SUCCESS)
        ERR_FatalErrorAt(GIM_ERR_INTERNAL, ERR_RESTART_BOOT,
                         "GIMSR_Initialize -- could not allocate buffer", GIMSR_SOURCE, __LINE__);
    std::memset(area, 0xAA, sizeof(MIC_ImageParams));
    g_gimsr.params = static_cast<MIC_ImageParams*>(area);
    // Both semaphores start at count 1 and serve as mutual exclusion.
    if (NU_Create_Semaphore(&g_gimsr.params->semaphore, "GIMSRS1", 1, NU_FIFO) != NU_SUCCESS ||
        NU_Create_Semaphore(&g_gimsr.lock, "GIMSRLK", 1, NU_FIFO) != NU_SUCCESS)
        ERR_FatalErrorAt(GIM_ERR_INTERNAL, ERR_RESTART_BOOT,
                         "GIMSR_Initialize -- could not create semaphore", GIMSR_SOURCE, __LINE__);
    MIC_ImageParamDefaultsSet(g_gimsr.params);
    void* entries = nullptr;
    // The queue uses fixed-size messages of one UNSIGNED word each in a buffer of ten words.
    if (UTL_BufferAlloc(&entries, GIMSR_QUEUE_ENTRIES * sizeof(UNSIGNED), 0) != 0 ||
        NU_Create_Queue(&g_gimsr.queue, "GIMSRQ", entries, GIMSR_QUEUE_ENTRIES, NU_FIXED_SIZE, 1,
                        NU_FIFO) != NU_SUCCESS)
        ERR_FatalErrorAt(GIM_ERR_INTERNAL, ERR_RESTART_BOOT,
                         "GIMSR_Initialize -- could not create queue", GIMSR_SOURCE, __LINE__);
    // The state is set before the task is created with NU_START, since the task may run at once.
    g_gimsr.state = SR_READY;
    g_gimsr.find_edge = false;
    g_gimsr.reflectivity = 0;
    g_gimsr.start_pending = false;
    void* stack = nullptr;
    if (UTL_BufferFalloc(&stack, GIMSR_STACK_BYTES, 0, 0xAA) != 0 ||
        NU_Create_Task(&g_gimsr.task, "GIMSRTSK", GIMSR_Task, 0, nullptr, stack, GIMSR_STACK_BYTES,
                       GIMSR_PRIORITY, 0, NU_PREEMPT, NU_START) != NU_SUCCESS)
        ERR_FatalErrorAt(GIM_ERR_INTERNAL, ERR_RESTART_BOOT,
                         "GIMSR_Initialize -- could not create task", GIMSR_SOURCE, __LINE__);
}

u16 GIMSR_FlushReset() {
    // Before GIMSR_Initialize there is no parameter block and nothing to reset.
    if (g_gimsr.params == nullptr)
        return 0;
    GIMSR_Lock();
    // Resetting the count to 1 frees the parameters' semaphore even if a flush cut off the task
    // that held it.
    GIMSR_Kernel(NU_Reset_Semaphore(&g_gimsr.params->semaphore, 1));
    MIC_ImageParamDefaultsSet(g_gimsr.params);
    // Back to Ready under lock, so the next start passes the running check.
    g_gimsr.state = SR_READY;
    GIMSR_Unlock();
    return 0;
}

void GIMSR_StatusReply(u8 handle) {
    void* buffer = nullptr;
    // Unlike GIMSR_StatusSend, this reply may wait for a buffer; a failure goes back to the
    // workstation as the command's error.
    const u16 status = RIF_MsgMAlloc(&buffer);
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    GIMSR_Lock();
    const u16 length = GIMSR_StatusRecord(static_cast<u8*>(buffer));
    GIMSR_Unlock();
    WMD_CommandResponseSend(handle, buffer, length);
}

void GIMSR_CB_MeasureStart(u8 handle) {
    GIMSR_Lock();
    const u16 status = GIMSR_Start(handle);
    GIMSR_Unlock();
    GIMSR_Answer(handle, status);
}

void GIMSR_CB_MeasureEnd(u8 handle) {
    // The end is answered as soon as it is queued, without lock; its effect comes later on the
    // task, and in states other than Complete and Error it changes nothing.
    GIMSR_Answer(handle, GIMSR_EventPost(EV_END, false));
}

void GIMSR_StateGet(s32* state, u16* reflectivity) {
    // Both values are read under one lock, so they belong to the same moment.
    GIMSR_Lock();
    *state = g_gimsr.state;
    *reflectivity = g_gimsr.reflectivity;
    GIMSR_Unlock();
}
