// This product's master/slave relay. A dual-head machine has a second
// controller board (the slave) with its own head; this board (the master)
// drives drum and carriage for both. The relay keeps track of the heads of an
// operation, starts and cancels the slave's sequences, passes plot commands
// to the slave's plot control register and turns the slave's status reports
// into plot-engine events.
//
// This machine's board list has no slave board: no slave is configured, a
// slave start is refused and every slave step action finds no slave plotting.
// The slave's registers are reached through MPCCTPMS_SlaveRegisterWrite and
// MPCCTPMS_SlaveRegisterRead, which only trace in this build; tests put a
// register file of their own in their place.
//
// The relay's task and queue are named "MPCCTPMSTSK" and "MPCCTPMSCRQ"; the
// kernel keeps eight characters of a name, so both are listed as "MPCCTPMS"
// (a task and a queue: no clash).

#include <cstring>

#include "board/lca/lca.h"
#include "board/sio/sio.h"
#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/prm/prm.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "plot/mpc/mpc_private.h"
#include "plot/mpc/mpcctp_gc_private.h"
#include "plot/mpc/mpcctp_ms_private.h"
#include "product/ctp/ctp.h"
#include "product/prdctp/prdctp.h"

namespace {

constexpr u32 MPCCTPMS_QUEUE_ENTRIES = 10;
constexpr u32 MPCCTPMS_STACK_BYTES = 2048;
constexpr OPTION MPCCTPMS_PRIORITY = 100;
constexpr u16 MPCCTPMS_BUSY_READS = 10; // reads of the plot control register before giving up
constexpr u32 MPCCTPMS_BUSY_TICKS = 2;  // sleep after a busy read
constexpr u16 MPCCTPMS_SLAVE_BOARD_MAX = 15;
constexpr u16 MPCCTPMS_NO_BOARD = 0xFFFF;

// The product's SCON board list, ended by a record without name. It holds
// no board the relay could use as the slave (an id of at most 15).
struct MPCCTPMS_BoardEntry {
    u16 board_id;
    const char* name;
};
constexpr MPCCTPMS_BoardEntry MPCCTPMS_BOARDS[] = {
    {0, nullptr},
};

struct MPCCTPMS_Objects {
    NU_QUEUE queue;
    NU_TASK task;
    SioUnsolicitedNode status_node;
    u8 created;
};

MPCCTPMS_Objects s_objects;
const MPCCTPMS_SlaveBus* s_bus = nullptr;
u16 s_bus_board = MPCCTPMS_NO_BOARD;

unsigned long UL(u64 value) {
    return static_cast<unsigned long>(value);
}

void MPCCTPMS_Kernel(STATUS status, const char* text) {
    if (status != NU_SUCCESS) {
        ERR_FatalError(0, ERR_RESTART_BOOT, text);
    }
}

// The first board of at most id 15 in the product's list, when the
// dual-head option is on.
u16 MPCCTPMS_SlaveBoardFind() {
    if (s_bus != nullptr) {
        return s_bus_board;
    }
    u8 dual = 0;
    if (PRD_OptionGet(PRD_OPT_DUAL_HEAD, &dual) != 0 || dual == 0) {
        return MPCCTPMS_NO_BOARD;
    }
    for (const MPCCTPMS_BoardEntry* board = MPCCTPMS_BOARDS; board->name != nullptr; ++board) {
        if (board->board_id <= MPCCTPMS_SLAVE_BOARD_MAX) {
            return board->board_id;
        }
    }
    return MPCCTPMS_NO_BOARD;
}

bool MPCCTPMS_DebugTrace() {
    return MPCCORE_Data.debug_level >= 1;
}

} // namespace

MPCCTPMS_Selection MPCCTPMS_Select;
MPCCTPMS_State MPCCTPMS_Relay;

const UtlLogEvent MPCCTPMS_LOG_ARMED = {"Slave edge armed", nullptr, 1, {nullptr}};
const UtlLogEvent MPCCTPMS_LOG_LATCHED = {"Slave edge latched", nullptr, 1, {"%08lX"}};

// The relay's events go to the event log under the label "MPC", registered
// with the first event (only a machine with a slave logs any).
void MPCCTPMS_LogEvent(const UtlLogEvent& event, u32 data) {
    static u16 label = 0;
    static bool registered = false;
    if (!registered) {
        UTL_LogLabelRegister("MPC", &label);
        registered = true;
    }
    UTL_LogEventAdd(&event, label, data, 0, 0, 0);
}

// ---- Register access ------------------------------------------------------------------------

u16 MPCCTPMS_SlaveRegisterWrite(u16 board, u16 reg, u16 length, const void* data) {
    u32 low = 0;
    std::memcpy(&low, data, length < 4 ? length : 4);
    if (MPCCTPMS_DebugTrace()) {
        VBS_Printf(MPC_VBS_DEBUG, "Sending %lu (0x%.8lX) of size %u to register 0x%.3X at 0x%.2X\n",
                   UL(low), UL(low), static_cast<unsigned>(length), static_cast<unsigned>(reg),
                   static_cast<unsigned>(board));
    }
    if (s_bus != nullptr) {
        return s_bus->write(board, reg, length, data);
    }
    return 0;
}

u16 MPCCTPMS_SlaveRegisterRead(u16 board, u16 reg, u16 length, void* data) {
    VBS_Printf(MPC_VBS_DEBUG, "Reading register 0x%.3X at 0x%.2X\n", static_cast<unsigned>(reg),
               static_cast<unsigned>(board));
    if (s_bus != nullptr) {
        return s_bus->read(board, reg, length, data);
    }
    std::memset(data, 0, length);
    return 0;
}

void MPCCTPMS_SlaveBusSet(const MPCCTPMS_SlaveBus* bus, u16 board) {
    s_bus = bus;
    s_bus_board = bus != nullptr ? board : MPCCTPMS_NO_BOARD;
    MPCCTPMS_Relay.board = MPCCTPMS_SlaveBoardFind();
}

u16 MPCCTPMS_Write(u16 reg, u16 length, u64 value) {
    return MPCCTPMS_SlaveRegisterWrite(MPCCTPMS_Relay.board, reg, length, &value);
}

u16 MPCCTPMS_WriteBytes(u16 reg, u16 length, const void* data) {
    return MPCCTPMS_SlaveRegisterWrite(MPCCTPMS_Relay.board, reg, length, data);
}

u16 MPCCTPMS_Read32(u16 reg, u32* value) {
    *value = 0;
    return MPCCTPMS_SlaveRegisterRead(MPCCTPMS_Relay.board, reg, 4, value);
}

// ---- Head selection -------------------------------------------------------------------------

void MPCCTPMS_HeadSelectionClear() {
    MPCCTPMS_Select = {};
}

void MPCCTPMS_MasterSelect() {
    MPCCTPMS_Select.master = 1;
}

bool MPCCTPMS_IsMasterSelected() {
    return MPCCTPMS_Select.master != 0;
}

void MPCCTPMS_SlaveSelect(u8 head, u8 plate) {
    MPCCTPMS_Select.slave = 1;
    MPCCTPMS_Select.slave_head = head;
    MPCCTPMS_Select.slave_plate = plate;
}

u8 MPCCTPMS_MasterHeadIdGet() {
    u8 id = 1;
    CTP_MasterHeadIdGet(0, &id);
    return id;
}

bool MPCCTPMS_IsMasterHead(u8 head) {
    return MPCCTPMS_MasterHeadIdGet() >= head;
}

u8 MPCCTPMS_SlaveHeadIdGet() {
    return MPCCTPMS_Select.slave_head;
}

void MPCCTPMS_SlavePlotShiftSet(s32 subscan, s32 mainscan) {
    MPCCTPMS_Relay.shift_subscan = subscan;
    MPCCTPMS_Relay.shift_mainscan = mainscan;
}

void MPCCTPMS_SlaveEdgeSet(s32 microns) {
    MPCCTPMS_Relay.edge_position = microns;
    MPCCTPMS_Relay.edge_known = 1;
}

s32 MPCCTPMS_SlaveEdgeGet() {
    return MPCCTPMS_Relay.edge_position;
}

bool MPCCTPMS_IsSlaveConfigured() {
    return MPCCTPMS_Relay.board <= MPCCTPMS_SLAVE_BOARD_MAX;
}

void MPCCTPMS_AlignmentClear() {
    MPCCTPMS_Relay.aligned[0] = 0;
    MPCCTPMS_Relay.aligned[1] = 0;
}

// ---- Set-up and parameters ------------------------------------------------------------------

void MPCCTPMS_NvsUpdate(u16 key) {
    MPCCTPMS_State& r = MPCCTPMS_Relay;
    if (key == MPCCTPGC_KEY_HEAD_SPACING) {
        PRM_ParameterGet(key, &r.head_spacing, sizeof(r.head_spacing));
    } else if (key == MPCCTPGC_KEY_MSHIFT_SLAVE) {
        PRM_ParameterGet(key, &r.mshift_slave, sizeof(r.mshift_slave));
    } else {
        VBS_Printf(MPC_VBS_CUSTOMER, "%s: Unknown key %lu passed to MPCCTPMS_NvsUpdate\n", "Error",
                   UL(key));
    }
}

namespace {

// Latch 0 caught the slave's edge: keep the raw position, stop latching.
void MPCCTPMS_LatchCallback(u16, u16, u32 position32) {
    MPCCTPMS_Relay.latched_raw = position32;
    MPCCTPMS_Relay.latched = 1;
    LCA_LatchEnableSet(0, false);
    MPCCTPMS_LogEvent(MPCCTPMS_LOG_LATCHED, position32);
}

} // namespace

u16 MPCCTPMS_Setup() {
    const MPCCTPMS_Selection keep = MPCCTPMS_Select;
    MPCCTPMS_Relay = MPCCTPMS_State{};
    MPCCTPMS_Select = keep;
    MPCCTPMS_State& r = MPCCTPMS_Relay;
    r.board = MPCCTPMS_SlaveBoardFind();
    // A dual-head machine offers the console's slave commands from the start.
    u8 dual = 0;
    if (PRD_OptionGet(PRD_OPT_DUAL_HEAD, &dual) == 0 && dual != 0) {
        MPCMOP_SlaveModeSet(true);
    }
    MPCCTPMS_NvsUpdate(MPCCTPGC_KEY_HEAD_SPACING);
    MPCCTPMS_NvsUpdate(MPCCTPGC_KEY_MSHIFT_SLAVE);
    return LCA_LatchSetup(0, 2, true, false, MPCCTPMS_LatchCallback);
}

// ---- Client notification --------------------------------------------------------------------

void MPCCTPMS_ClientSuccessNotify(u16 state) {
    const MPCCTPMS_State& r = MPCCTPMS_Relay;
    if (r.client == nullptr) {
        return;
    }
    VBS_Printf(MPC_VBS_DEBUG, "MS Notifying client of success\n");
    MsgRecord* msg = nullptr;
    if (MSG_Request(&msg) != 0) {
        return;
    }
    MSG_StateSetup(msg, state, 0, 0);
    r.client(msg, r.client_data);
}

void MPCCTPMS_ClientFailureNotify(u16 code) {
    const MPCCTPMS_State& r = MPCCTPMS_Relay;
    if (r.client == nullptr) {
        return;
    }
    VBS_Printf(MPC_VBS_DEBUG, "MS Notifying client of failure\n");
    MsgRecord* msg = nullptr;
    if (MSG_Request(&msg) != 0) {
        return;
    }
    MSG_ErrorSetup(msg, code, 0);
    r.client(msg, r.client_data);
}

// ---- Starting and feeding the slave ---------------------------------------------------------

// A command for the slave goes to the relay's queue with the tag of the
// sequence it belongs to.
u16 MPCCTPMS_CommandQueue(u32 command) {
    if (s_objects.created == 0) {
        return MPC_ERR_RESOURCE;
    }
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status != 0) {
        return status;
    }
    MSG_CmdSetup(msg, static_cast<u16>(command), nullptr, 0, 1, P_INTEGER,
                 uword{MPCCORE_SequenceTagGet()});
    status = MSG_Send(msg, &s_objects.queue);
    if (status != 0) {
        MSG_Release(msg);
    }
    return status;
}

namespace {

u16 MPCCTPMS_HeadCheck(u8 head) {
    if (MPCCTPMS_Select.slave == 0 || head != MPCCTPMS_Select.slave_head) {
        VBS_Printf(MPC_VBS_SERVICE, "Head ID %lu is invalid\n", UL(head));
        return MPC_ERR_INVALID_PARAM;
    }
    // No slave board answers on this machine: the slave's part cannot run.
    if (!MPCCTPMS_IsSlaveConfigured()) {
        VBS_Printf(MPC_VBS_SERVICE, "No slave board for head ID %lu\n", UL(head));
        return MPCCTPMS_ERR_SLAVE_LINK;
    }
    return 0;
}

u16 MPCCTPMS_OperationStart(u32 sequence, void* image, uword data, MPC_ClientCallback cb) {
    MPCCTPMS_State& r = MPCCTPMS_Relay;
    r.client = cb;
    r.client_data = data;
    r.tag = MPCCORE_SequenceTagGet();
    if (image != nullptr) {
        r.image = static_cast<MIC_ImageParams*>(image);
    }
    u16 status = MPCCTPMS_Write(MPCCTPMS_REG_SEQUENCE, 1, sequence);
    if (status == 0) {
        status = MPCCTPMS_CommandQueue(SEQUENCE_START);
    }
    if (status != 0) {
        // The caller hears the failure from the start itself.
        r.client = nullptr;
        r.client_data = 0;
    }
    return status;
}

} // namespace

u16 MPCCTPMS_SlavePlotStart(u8 head, void* image_params, void*, uword data, MPC_ClientCallback cb) {
    const u16 check = MPCCTPMS_HeadCheck(head);
    if (check != 0) {
        return check;
    }
    const u16 status = MPCCTPMS_OperationStart(0, image_params, data, cb);
    if (status != 0) {
        return status;
    }
    VBS_Printf(MPC_VBS_EXPERT, "Starting plot on slave\n");
    MPCCORE_EventPost(SLAVE_PLOT_STARTED, 0);
    MPCCTPMS_Relay.plotting = 1;
    return 0;
}

u16 MPCCTPMS_SlaveSequenceStart(u8 head, u32 sequence, void* data, uword cdata,
                                MPC_ClientCallback cb) {
    const u16 check = MPCCTPMS_HeadCheck(head);
    if (check != 0) {
        return check;
    }
    void* image = sequence >= 1 && sequence <= 3 ? data : nullptr;
    const u16 status = MPCCTPMS_OperationStart(sequence, image, cdata, cb);
    if (status != 0) {
        return status;
    }
    VBS_Printf(MPC_VBS_EXPERT, "Starting sequence on slave\n");
    MPCCTPMS_Relay.plotting = 1;
    return 0;
}

u16 MPCCTPMS_SlavePlotCancel(u8) {
    if (MPCCTPMS_Relay.plotting == 0) {
        return MPC_ERR_CANCEL_IGNORED;
    }
    VBS_Printf(MPC_VBS_EXPERT, "Canceling plot on slave\n");
    return MPCCTPMS_CommandQueue(CANCEL);
}

u16 MPCCTPMS_SlaveCommandSend(u8, u32 event, uword value) {
    if (event == PLOT_PARAMETERS_READY) {
        MPCCTPMS_Relay.image = reinterpret_cast<MIC_ImageParams*>(value);
        MPCCORE_EventPost(SLAVE_PLOT_PARAMETERS_READY, 0);
    } else if (event == PLOT_MEDIA_READY || event == PLOT_DATAPATH_READY) {
        MPCCTPMS_CommandQueue(event);
    }
    return 0;
}

// ---- The relay task -------------------------------------------------------------------------

namespace {

// The answer of the slave to a command, known in advance: posted once the
// command is in the slave's plot control register.
void MPCCTPMS_KnownAnswerPost(u32 command, u32 tag) {
    MPCCTPMS_State& r = MPCCTPMS_Relay;
    switch (command) {
    case SEQUENCE_START:
        MPCCTPMS_ClientSuccessNotify(MPC_STATE_PARAMETERS_WANTED);
        break;
    case PLOT_PARAMETERS_READY:
        MPCCTPMS_ClientSuccessNotify(MPC_STATE_PLOT_INITIALIZED);
        MPCCORE_EventPostTagged(SLAVE_PLOT_READY, 0, tag);
        MPCCORE_EventPostTagged(SLAVE_HEAD_SETUP_DONE, 0, tag);
        break;
    case ABORT:
    case CANCEL:
        MPCCORE_EventPostTagged(SLAVE_PLOT_COMPLETE, 0, tag);
        break;
    case EDGE_SEARCH_REQUIRED:
        MPCCTPMS_ClientSuccessNotify(MPC_STATE_EDGE_FOUND);
        break;
    case FOCUS_COMPLETE:
        MPCCORE_EventPostTagged(SLAVE_FOCUS_COMPLETE, 0, tag);
        break;
    case HEAD_CONFIGURE:
        MPCCORE_EventPostTagged(SLAVE_HEAD_PLOT_READY, 0, tag);
        break;
    case CARRIAGE_AT_FOCUS1: {
        MPCCORE_EventPostTagged(SLAVE_FOCUS1_COMPLETE, 0, tag);
        const MPCHEAD_Data* head = MPCHEAD_DataGet();
        if (head == nullptr || head->focus_learn_count_configured < 2) {
            MPCCORE_EventPostTagged(SLAVE_FOCUS2_COMPLETE, 0, tag);
        }
        break;
    }
    case CARRIAGE_AT_FOCUS2:
        MPCCORE_EventPostTagged(SLAVE_FOCUS2_COMPLETE, 0, tag);
        break;
    case CARRIAGE_AT_IMAGE_START:
        MPCCTPMS_ClientSuccessNotify(MPC_STATE_IMAGING);
        MPCCORE_EventPostTagged(SLAVE_PLOT_COMPLETE, 0, tag);
        break;
    case DATAPATH_CONFIGURE:
        MPCCORE_EventPostTagged(SLAVE_DATAPATH_READY, 0, tag);
        if (r.image == nullptr || r.image->TestPlot == 0) {
            MPCCTPMS_ClientSuccessNotify(MPC_STATE_DATA_WANTED);
        }
        break;
    default:
        break;
    }
}

// The slave could not be reached: the sequence it belongs to is aborted. A
// slave that was to end its part cannot report that any more, so its part
// ends here.
void MPCCTPMS_HandshakeFailed(u32 command, u32 tag) {
    MPCCORE_AbortPostTagged(nullptr, MPCCTPMS_ERR_SLAVE_LINK, tag, "Src\\MPCCTPMS", __LINE__);
    if (command == ABORT || command == CANCEL) {
        MPCCORE_EventPostTagged(SLAVE_PLOT_COMPLETE, 0, tag);
    }
}

// Waits until the slave has taken the previous command (its plot control
// register reads 0), then writes this one.
u16 MPCCTPMS_PlotControlWrite(u32 command) {
    for (u16 reads = 0; reads < MPCCTPMS_BUSY_READS; ++reads) {
        u32 busy = 0;
        if (MPCCTPMS_Read32(MPCCTPMS_REG_PLOT_CONTROL, &busy) != 0) {
            VBS_Printf(MPC_VBS_SERVICE, "Problem accessing register on slave\n");
            return MPCCTPMS_ERR_SLAVE_LINK;
        }
        if (busy == 0) {
            if (MPCCTPMS_Write(MPCCTPMS_REG_PLOT_CONTROL, 4, command) != 0) {
                VBS_Printf(MPC_VBS_SERVICE, "Problem accessing register on slave\n");
                return MPCCTPMS_ERR_SLAVE_LINK;
            }
            return 0;
        }
        NU_Sleep(MPCCTPMS_BUSY_TICKS);
    }
    VBS_Printf(MPC_VBS_SERVICE, "Timed out waiting for plot control register on slave\n");
    return MPCCTPMS_ERR_SLAVE_LINK;
}

void MPCCTPMS_CommandRelay(u32 command, u32 tag) {
    VBS_Printf(MPC_VBS_DEBUG, "Command %s going out to slave\n", MPCCORE_EventNameGet(command));
    if (MPCCTPMS_PlotControlWrite(command) != 0) {
        MPCCTPMS_HandshakeFailed(command, tag);
        return;
    }
    MPCCTPMS_KnownAnswerPost(command, tag);
}

// The slave's plot status register changed.
void MPCCTPMS_StatusRelay() {
    MPCCTPMS_State& r = MPCCTPMS_Relay;
    const u32 tag = r.tag;
    if (MPCCORE_Data.steps == nullptr) {
        MPCCTPMS_ClientFailureNotify(MPCCTPMS_ERR_NOT_ACTIVE);
        r.plotting = 0;
        r.client = nullptr;
        r.client_data = 0;
        return;
    }
    u32 status = 0;
    if (MPCCTPMS_Read32(MPCCTPMS_REG_PLOT_STATUS, &status) != 0) {
        VBS_Printf(MPC_VBS_SERVICE, "Problem reading slave register\n");
        MPCCTPMS_HandshakeFailed(0, tag);
        return;
    }
    if (status == STATUS_UPDATE) {
        u32 state = 0;
        if (MPCCTPMS_Read32(MPCCTPMS_REG_CLIENT_STATE, &state) == 0) {
            MPCCTPMS_ClientSuccessNotify(static_cast<u16>(state));
        }
    } else if (status == SLAVE_ABORTED) {
        u32 error = 0;
        MPCCTPMS_Read32(MPCCTPMS_REG_ABORT_ERROR, &error);
        VBS_Printf(MPC_VBS_EXPERT, "Slave board aborted plot\n");
        MPCCORE_EventPostTagged(SLAVE_ABORTED, static_cast<u16>(error), tag);
    } else if (status == SLAVE_EDGE_DETECTED) {
        if (r.edge_armed != 0) {
            MPCCORE_EventPostTagged(SLAVE_EDGE_DETECTED, 0, tag);
        }
    } else if ((status >= SLAVE_PLOT_READY && status <= SLAVE_PLOT_COMPLETE) ||
               status == SLAVE_FOCUS_COMPLETE) {
        MPCCORE_EventPostTagged(status, 0, tag);
    } else {
        VBS_Printf(MPC_VBS_EXPERT, "Unknown event %s (%lu) received from slave\n",
                   MPCCORE_EventNameGet(status), UL(status));
    }
    if (MPCCTPMS_Write(MPCCTPMS_REG_PLOT_STATUS, 4, 0) != 0) {
        VBS_Printf(MPC_VBS_SERVICE, "Problem writing slave register\n");
        MPCCTPMS_HandshakeFailed(0, tag);
    }
}

void MPCCTPMS_Task(UNSIGNED, VOID*) {
    // Only a slave board's plot status is of interest: without one, a
    // subscription would match register 0x300 of any board.
    u16 status = 0;
    if (MPCCTPMS_IsSlaveConfigured()) {
        status = SIO_UnSolicitedReceive(&s_objects.status_node, MPCCTPMS_UnsolicitedCallback,
                                        MPCCTPMS_Relay.board, MPCCTPMS_REG_PLOT_STATUS);
    }
    if (status != 0) {
        VBS_Printf(MPC_VBS_SERVICE, "%s: initializing virtual registers! Error code = %lu\n",
                   "Error", UL(status));
    }
    if (MPCCTPMS_Write(MPCCTPMS_REG_PLOT_STATUS, 4, 0) != 0) {
        VBS_Printf(MPC_VBS_SERVICE, "Could not initialize slave plot status register\n");
    }
    for (;;) {
        MsgRecord* cmd = nullptr;
        MsgRecord* answer = nullptr;
        status = MSG_CheckForCmd(&cmd, &answer, &s_objects.queue, MPC_SUBSYSTEM_ID, -1);
        if (status != 0) {
            VBS_Printf(MPC_VBS_SERVICE, "%s: waiting for message! Error code = %lu\n", "Error",
                       UL(status));
            continue;
        }
        MsgRecord* msg = cmd != nullptr ? cmd : answer;
        u16 code = 0;
        uword tag = 0;
        MSG_CmdCodeGet(msg, &code);
        MSG_CmdParamGet(msg, 0, &tag);
        MSG_Release(msg);
        if (code != 0) {
            MPCCTPMS_CommandRelay(code, static_cast<u32>(tag));
        } else {
            MPCCTPMS_StatusRelay();
        }
    }
}

} // namespace

void MPCCTPMS_UnsolicitedCallback(u16, u16, u8*, u16) {
    MsgRecord* msg = nullptr;
    if (MSG_Request(&msg) != 0) {
        return;
    }
    MSG_CmdSetup(msg, 0, nullptr, 0, 0);
    if (MSG_SendNoWait(msg, &s_objects.queue) != 0) {
        MSG_Release(msg);
    }
}

u16 MPCCTPMS_Initialize() {
    MPCCTPMS_Objects& k = s_objects;
    void* area = nullptr;
    MPCCTPMS_Kernel(NU_Allocate_Memory(NUC_SystemPoolGet(), &area,
                                       MPCCTPMS_QUEUE_ENTRIES * sizeof(UNSIGNED), NU_NO_SUSPEND),
                    "UTL_BufferFalloc Queue");
    MPCCTPMS_Kernel(NU_Create_Queue(&k.queue, "MPCCTPMSCRQ", area, MPCCTPMS_QUEUE_ENTRIES,
                                    NU_FIXED_SIZE, 1, NU_FIFO),
                    "NU_Create_Queue");
    void* stack = nullptr;
    MPCCTPMS_Kernel(
        NU_Allocate_Memory(NUC_SystemPoolGet(), &stack, MPCCTPMS_STACK_BYTES, NU_NO_SUSPEND),
        "UTL_BufferFalloc Task");
    std::memset(stack, 0xAA, MPCCTPMS_STACK_BYTES);
    MPCCTPMS_Relay.board = MPCCTPMS_SlaveBoardFind();
    MPCCTPMS_Kernel(NU_Create_Task(&k.task, "MPCCTPMSTSK", MPCCTPMS_Task, 0, nullptr, stack,
                                   MPCCTPMS_STACK_BYTES, MPCCTPMS_PRIORITY, 0, NU_PREEMPT,
                                   NU_START),
                    "NU_Create_Task");
    k.created = 1;
    return 0;
}
