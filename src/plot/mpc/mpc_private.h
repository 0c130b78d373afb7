// The plot engine's shared pieces: event codes, sequence and action
// records, the engine's state and the services the component's files share.
#pragma once

#include "framework/msg/msg.h"
#include "host/kernel.h"
#include "host/types.h"
#include "plot/mpc/mpc.h"

inline constexpr u16 MPC_VBS_CUSTOMER = 0x8000 | MPC_SUBSYSTEM_ID;
inline constexpr u16 MPC_VBS_SERVICE = 0xC000 | MPC_SUBSYSTEM_ID;
inline constexpr u16 MPC_VBS_EXPERT = 0xE000 | MPC_SUBSYSTEM_ID;
inline constexpr u16 MPC_VBS_DEBUG = 0xF000 | MPC_SUBSYSTEM_ID;

// ---- Event codes ----------------------------------------------------------------------------
//
// Codes 1..254; 0 is never an event. Only codes below 256 can be awaited by
// a step (one byte lane each). 70 (slave plot parameters ready), 109..114
// (second edge of a portrait plate) have no record in the event table.

inline constexpr u32 SEQUENCE_START = 1;
inline constexpr u32 PLOT_PARAMETERS_READY = 2;
inline constexpr u32 PLOT_MEDIA_READY = 3;
inline constexpr u32 PLOT_DATAPATH_READY = 4;
inline constexpr u32 PLOT_RESTART = 5;
inline constexpr u32 ABORT = 6;
inline constexpr u32 CANCEL = 7;
inline constexpr u32 EDGE_SEARCH_REQUIRED = 8;
inline constexpr u32 EDGE_SEARCHED = 9;
inline constexpr u32 EDGE_DETECTED = 10;
inline constexpr u32 EDGE_FOUND = 11;
inline constexpr u32 REPEAT_EDGE_FIND = 12;
inline constexpr u32 WRITE_LASER_ON = 13;
inline constexpr u32 WRITE_LASER_OFF = 14;
inline constexpr u32 WRITE_LASER_SETTLED = 15;
inline constexpr u32 BALANCE_DONE = 16;
inline constexpr u32 FOCUS_LEARN_ON = 17;
inline constexpr u32 FOCUS_LEARN_ADJUST = 18;
inline constexpr u32 FOCUS_COMPLETE = 19;
inline constexpr u32 HEAD_SETUP_DONE = 20;
inline constexpr u32 HEAD_PLOT_READY = 21;
inline constexpr u32 HEAD_SHUT_DOWN = 22;
inline constexpr u32 HEAD_ZSTAGE_SET = 23;
inline constexpr u32 HEAD_CONFIGURE = 24;
inline constexpr u32 STROKE_BALANCE_FORCE = 25;
inline constexpr u32 HEAD_MEDIA_SET = 26;
inline constexpr u32 AWAYEDGE_SEARCHED = 27;
inline constexpr u32 AWAYEDGE_DETECTED = 28;
inline constexpr u32 AWAYEDGE_FOUND = 29;
inline constexpr u32 REPEAT_AWAYEDGE_FIND = 30;
inline constexpr u32 DRUM_EDGE_READY = 31;
inline constexpr u32 DRUM_SPINNING = 32;
inline constexpr u32 DRUM_SHUT_DOWN = 33;
inline constexpr u32 DRUM_AWAYEDGE_READY = 34;
inline constexpr u32 CARRIAGE_EDGE_READY = 35;
inline constexpr u32 CARRIAGE_AT_FOCUS1 = 36;
inline constexpr u32 CARRIAGE_AT_FOCUS2 = 37;
inline constexpr u32 CARRIAGE_AT_IMAGE_START = 38;
inline constexpr u32 CARRIAGE_PLOT_READY = 39;
inline constexpr u32 CARRIAGE_PLOT_END = 40;
inline constexpr u32 CARRIAGE_HOME_AFTER_PLOT = 41;
inline constexpr u32 CARRIAGE_AWAYEDGE_READY = 42;
inline constexpr u32 COLLISION_EVENT = 43;
inline constexpr u32 ZAC_HEAD_FOCUS_DONE = 44;
inline constexpr u32 ZAC_ABORT_COMPLETE = 45;
inline constexpr u32 DATA_PATH_INIT = 46;
inline constexpr u32 DATA_PATH_WAIT = 47;
inline constexpr u32 DATA_PATH_READY = 48;
inline constexpr u32 DATAPATH_CONFIGURE = 49;
inline constexpr u32 SWATH_COUNT_SET = 50;
inline constexpr u32 SWATH_COUNT_INCREMENT = 51;
inline constexpr u32 LAST_SWATH = 52;
inline constexpr u32 LAST_IMAGE_SWATH = 53;
inline constexpr u32 MEDIA_EDGE_SETUP = 54;
inline constexpr u32 PLOT_INITIALIZED = 55;
inline constexpr u32 MEDIA_EDGE_FOUND = 56;
inline constexpr u32 READY_FOR_SCSI_DATA = 57;
inline constexpr u32 SCSI_TRANSFER_STARTED = 58;
inline constexpr u32 IMAGING_COMPLETE = 59;
inline constexpr u32 COMMAND_COMPLETE = 60;
inline constexpr u32 COMMAND_CANCELLED = 61;
inline constexpr u32 STATUS_UPDATE = 62;
inline constexpr u32 SLAVE_PLOT_STARTED = 63;
inline constexpr u32 SLAVE_PLOT_READY = 64;
inline constexpr u32 SLAVE_HEAD_SETUP_DONE = 65;
inline constexpr u32 SLAVE_HEAD_PLOT_READY = 66;
inline constexpr u32 SLAVE_FOCUS1_COMPLETE = 67;
inline constexpr u32 SLAVE_FOCUS2_COMPLETE = 68;
inline constexpr u32 SLAVE_DATAPATH_READY = 69;
inline constexpr u32 SLAVE_PLOT_COMPLETE = 71;
inline constexpr u32 SLAVE_ABORTED = 72;
inline constexpr u32 SLAVE_EDGE_SEARCH = 73;
inline constexpr u32 SLAVE_EDGE_SEARCHED = 74;
inline constexpr u32 SLAVE_EDGE_DETECTED = 75;
inline constexpr u32 SLAVE_EDGE_REPEAT = 76;
inline constexpr u32 SLAVE_CARRIAGE_EDGE = 77;
inline constexpr u32 SLAVE_CARRIAGE_FOCUS1 = 78;
inline constexpr u32 SLAVE_CARRIAGE_FOCUS2 = 79;
inline constexpr u32 SLAVE_FOCUS_LEARN = 80;
inline constexpr u32 SLAVE_FOCUS_COMPLETE = 81;
inline constexpr u32 MASTER_EDGE_SEARCH = 82;
inline constexpr u32 MASTER_FOCUS_LEARN = 83;
inline constexpr u32 BOTH_FOCUS_LEARN = 84;
inline constexpr u32 LSTAGE_CYCLE_DONE = 85;
inline constexpr u32 HEAD_MEDIA_INIT = 86;
inline constexpr u32 PLOT_DELAY = 87;
inline constexpr u32 CARRIAGE_PLOT_INIT = 88;
inline constexpr u32 FEATURELESS_EDGE_SEARCH_REQUIRED = 89;
inline constexpr u32 FEATURELESS_EDGE_SEARCHED = 90;
inline constexpr u32 FEATURELESS_EDGE_DETECTED = 91;
inline constexpr u32 REPEAT_FEATURELESS_EDGE_FIND = 92;
inline constexpr u32 MASTER_FEATURELESS_EDGE_SEARCH = 93;
inline constexpr u32 SLAVE_FEATURELESS_EDGE_SEARCH = 94;
inline constexpr u32 SLAVE_FEATURELESS_EDGE_SEARCHED = 95;
inline constexpr u32 SLAVE_FEATURELESS_EDGE_DETECTED = 96;
inline constexpr u32 SLAVE_FEATURELESS_EDGE_REPEAT = 97;
inline constexpr u32 FEATURELESS_AWAYEDGE_SEARCHED = 98;
inline constexpr u32 FEATURELESS_AWAYEDGE_DETECTED = 99;
inline constexpr u32 SLAVE_HEAD_CONFIG_PARAM_READY = 100;
inline constexpr u32 PLOT_INIT_WAIT = 101;
inline constexpr u32 PLOT_INIT_READY = 102;
inline constexpr u32 PLOT_INIT_STARTED = 103;
inline constexpr u32 CARRIAGE_AT_RUN = 104;
inline constexpr u32 PLL_ON_STABLE = 115;
inline constexpr u32 PLL_OFF_STABLE = 116;
inline constexpr u32 LATCHING_READY = 117;
inline constexpr u32 LATCHING_LASER_SETUP = 118;
inline constexpr u32 LATCHING_LASER_SHUTDOWN = 119;
inline constexpr u32 LATCHING_START = 120;
inline constexpr u32 LATCHING_COMPLETE = 121;
inline constexpr u32 LATCHING_SEARCH_TARGET = 122;
inline constexpr u32 LATCHING_END = 123;
inline constexpr u32 LATCHING_VERIFY_MOVE = 124;
inline constexpr u32 LATCHING_VERIFIED = 125;
inline constexpr u32 SLAVE_LATCH_COMPLETE = 126;
inline constexpr u32 SLAVE_LATCH_END = 127;
inline constexpr u32 CARRIAGE_POSITION_INIT = 128;
inline constexpr u32 FOCUS_LASER_READY_EDGE = 129;
inline constexpr u32 FOCUS_LASER_READY = 130;
inline constexpr u32 EDGE_DETECT_PREPARE = 131;
inline constexpr u32 SLAVE_EDGE_DETECT_PREPARE = 132;
inline constexpr u32 PLOT_PARAMETERS_INIT = 133;
inline constexpr u32 DATA_CRC_CHECK = 139;
inline constexpr u32 DATA_CRC_CHECKED = 140;
inline constexpr u32 CARRIAGE_STOPPED = 141;
inline constexpr u32 LEADING_SCANLINES_SET = 142;
inline constexpr u32 OUTPUT_PPS_SET = 143;
inline constexpr u32 SLAVE_PLOT_PARAMETERS_READY = 70;
inline constexpr u32 MPC_EVENT_TABLE_END = 255;

// ---- Records --------------------------------------------------------------------------------

struct MPC_EventRecord {
    u32 code;
    const char* name;
    const char* wait_text;
};

#pragma pack(push, 1)
struct MPC_ClientStatus {
    u32 event;
    u16 state;
};
#pragma pack(pop)
static_assert(sizeof(MPC_ClientStatus) == 6, "client state records are packed");

struct MPC_ApiEvent {
    u32 outside_id;
    u32 event;
};

// An action: called with the event message that completed its step (which
// it must not release) and its argument. 0 is success; any other result is
// a failure, passed as the status of the action's failure event. Predicates
// answer 0 for "yes" and MPC_ERR_NO for "no".
using MPC_ActionFn = u16 (*)(MsgRecord* msg, u32 argument);

// Marks "stop the step's remaining actions" as an action's on-failure
// value; never called.
u16 MPCCORE_Stop(MsgRecord* msg, u32 argument);

// On failure: nullptr goes on with the next action, MPC_STOP stops the
// step's remaining actions, any other function skips forward to the next
// action of the same array that calls it.
inline constexpr MPC_ActionFn MPC_CONTINUE = nullptr;
inline constexpr MPC_ActionFn MPC_STOP = MPCCORE_Stop;

// Action arrays end with a record whose function is null.
struct MPC_SequenceAction {
    MPC_ActionFn function;
    u32 argument;      // mostly an event to post when the work is done; 0 = none
    u32 failure_event; // posted with the result as status; 0 = none
    MPC_ActionFn on_failure;
};

// Step arrays end with a record whose action pointer is null. The engine
// updates `seen`; the rest never changes.
struct MPC_SequenceStep {
    const char* name; // null: an unnamed step
    const MPC_SequenceAction* actions;
    u32 seen;
    u32 required; // up to four event codes, one per byte lane from the lowest
};

// The awaited events of a step, lowest lane first.
constexpr u32 MPC_Lanes(u32 e0, u32 e1 = 0, u32 e2 = 0, u32 e3 = 0) {
    return e0 | e1 << 8 | e2 << 16 | e3 << 24;
}

struct MPC_SequenceEntry {
    u32 id;
    const char* name; // null ends the directory
    MPC_SequenceStep* steps;
};

// ---- Tables ---------------------------------------------------------------------------------

extern const MPC_EventRecord MPC_EventTable[];
extern const MPC_ClientStatus MPC_ClientStatusMap[];
extern const MPC_ApiEvent MPC_ApiEventMap[];
extern const MPC_SequenceEntry MPC_SequenceDirectory[];

// The step arrays of the sequences the directory lists.
extern MPC_SequenceStep MPCSEQ_Init[];
extern MPC_SequenceStep MPCSEQ_Plot[];
extern MPC_SequenceStep MPCSEQ_EdgeTest[];
extern MPC_SequenceStep MPCSEQ_StrokeBalance[];
extern MPC_SequenceStep MPCSEQ_HeadTest[];
extern MPC_SequenceStep MPCSEQ_MediaSet[];
extern MPC_SequenceStep MPCSEQ_PositionHead[];

// ---- Engine state ---------------------------------------------------------------------------

inline constexpr u16 MPCCORE_DELAY_SLOTS = 5;
inline constexpr u16 MPCCORE_TIMING_ENTRIES = 10;
inline constexpr u32 MPCCORE_QUEUE_ENTRIES = 50;

// Events the engine posts carry the sequence they belong to in the state
// message's argument word: the marker bit and the sequence's generation.
// A tagged event of another generation is stale and dropped.
inline constexpr u32 MPCCORE_TAG_MARK = 0x80000000;

struct MPC_EventTiming {
    u32 event; // 0 = free
    u32 start_us;
};

struct MPC_CoreData {
    MPC_SequenceStep* steps;            // the selected sequence; null = none
    const char* sequence_name = "None"; // until a sequence is selected
    const char* step_name;              // the step that ran last; null = none
    MPC_ClientCallback client;
    uword client_data;
    MPC_ClientCallback second_client;
    uword second_client_data;
    uword sequence_data; // parameter 0 of the starting message
    u32 start_us;        // 0 = no sequence started
    u16 sequence_error;  // the first error of the sequence wins
    u16 interlock_code;
    u8 abort_in_progress;
    const char* fail_sequence; // forced-failure point (directory texts)
    const char* fail_step;
    s16 debug_level;
    u8 running;
    u8 init_waiting; // the start-up wait has begun
    u32 init_wait_us;
    u32 init_wait_seconds;
    MPC_ProgressRecord* progress;
    u8 series_count;
    u32 generation;    // of the selected (or last) sequence
    u8 final_reported; // clients that have had their final report: bit 0 the client, bit 1 the
                       // second
    MPC_EventTiming timing[MPCCORE_TIMING_ENTRIES];
    MsgRecord* slot_msg[MPCCORE_DELAY_SLOTS];
    u32 slot_serial[MPCCORE_DELAY_SLOTS]; // counts the schedulings of each slot
    // The slave-only client while the local sequence runs for the slave.
    MPC_ClientCallback slave_client;
    uword slave_client_data;
};

struct MPC_CoreObjects {
    NU_QUEUE queue; // "MPCCMRPQ"
    NU_TASK task;   // "MPCTSK  "
    NU_SEMAPHORE semaphore;
    NU_TIMER timers[MPCCORE_DELAY_SLOTS];
};

extern MPC_CoreData MPCCORE_Data;
extern MPC_CoreObjects MPCCORE_Objects;

// ---- Engine services ------------------------------------------------------------------------

u16 MPCCORE_Initialize();
u16 MPCCORE_SequenceSelect(u32 id);
u16 MPCCORE_EventPost(u32 code, u16 status);
// Posts an event that belongs to the sequence of the given tag
// (MPCCORE_SequenceTagGet when its work started); dropped if that sequence
// has ended meanwhile.
u16 MPCCORE_EventPostTagged(u32 code, u16 status, u32 tag);
// The tag of the selected sequence's events (0 when none is selected).
u32 MPCCORE_SequenceTagGet();
u16 MPCCORE_AbortPost(MsgRecord* msg, u16 status, const char* file, u32 line);
// ABORT for the sequence of the tag; dropped if that sequence has ended.
u16 MPCCORE_AbortPostTagged(MsgRecord* msg, u16 status, u32 tag, const char* file, u32 line);
u16 MPCCORE_TimeoutSchedule(MsgRecord* msg, u32 ticks);
// As MPCCORE_TimeoutSchedule; `id` names this scheduling for MPCCORE_TimeoutCancel.
u16 MPCCORE_TimeoutScheduleId(MsgRecord* msg, u32 ticks, u32* id);
// Stops a scheduled message before its timer runs out and gives the message
// back; false when it has been posted already (or its sequence has ended).
bool MPCCORE_TimeoutCancel(u32 id);
void MPCCORE_TimersDisable();
void MPCCORE_EventTimerStart(u32 code);
void MPCCORE_EventTimerStop(u32 code);
void MPCCORE_EventTimersClear();
u16 MPCCORE_EventTimerGet(u8 index, const char** wait_text, u32* ms);
const char* MPCCORE_EventNameGet(u32 code);
const char* MPCCORE_EventWaitTextGet(u32 code);
bool MPCCORE_ClientRegister(uword data, MPC_ClientCallback cb);
void MPCCORE_ShutdownClientRegister(uword data, MPC_ClientCallback cb);
void MPCCORE_EventProcess(MsgRecord* msg);
// The engine's task entry.
void MPCCORE_Task(UNSIGNED argc, VOID* argv);

// ---- Core step actions ----------------------------------------------------------------------

u16 MPCCORE_EventInsert(MsgRecord* msg, u32 event);
u16 MPCCORE_SequenceInit(MsgRecord* msg, u32 argument);
u16 MPCCORE_SequenceReset(MsgRecord* msg, u32 argument);
u16 MPCCORE_Jump(MsgRecord* msg, u32 argument);
u16 MPCCORE_SequenceErrorSet(MsgRecord* msg, u32 argument);
u16 MPCCORE_IsSequenceError(MsgRecord* msg, u32 argument);
u16 MPCCORE_ClientStatusNotify(MsgRecord* msg, u32 event);
u16 MPCCORE_ClientErrorNotify(MsgRecord* msg, u32 argument);
u16 MPCCORE_ElapsedTimeDisplay(MsgRecord* msg, u32 argument);
u16 MPCCORE_ImagingLEDOn(MsgRecord* msg, u32 argument);
u16 MPCCORE_ImagingLEDOff(MsgRecord* msg, u32 argument);
u16 MPCCORE_PlotProgressUpdate(MsgRecord* msg, u32 argument);
u16 MPCCORE_PlotProgressComplete(MsgRecord* msg, u32 argument);
u16 MPCCORE_AbortCheck(MsgRecord* msg, u32 event);
u16 MPCCORE_SetAbortInProgress(MsgRecord* msg, u32 event);
u16 MPCCORE_PlotInitCheck(MsgRecord* msg, u32 event);
u16 MPCCORE_PlotInitTimeoutCheck(MsgRecord* msg, u32 argument);
