// MIC internals shared by its source files: the task, group and state-machine
// records, the event bits, the commands and state messages of the MIC task.
#pragma once

#include "host/kernel.h"
#include "workstation/mic/mic.h"

struct MDS_Arguments;
struct MIC_TaskParams;

// ---- Commands on "MICCRQ" (also a task's command word) ------------------------------------------
inline constexpr u32 MIC_CMD_IDLE = 5200;
inline constexpr u32 MIC_CMD_FLUSH = 5201;
inline constexpr u32 MIC_CMD_IMAGE = 5202;
inline constexpr u32 MIC_CMD_CANCEL = 5203;
inline constexpr u32 MIC_CMD_PARAMS_UPDATE = 5204;

// ---- State messages of the MIC task -------------------------------------------------------------
inline constexpr u32 MIC_STATE_EVENT = 5201;
inline constexpr u32 MIC_STATE_STATE = 5202;
inline constexpr u32 MIC_STATE_USER_ARG = 5203;
inline constexpr u32 MIC_STATE_ERROR = 5204;
inline constexpr u32 MIC_STATE_WAKEUP = 5205;
inline constexpr u32 MIC_STATE_GROUP = 5206;

// Request types of a user argument.
inline constexpr u32 MIC_USERARG_MEDIA_INIT = 1;
inline constexpr u32 MIC_USERARG_LOAD = 2;
inline constexpr u32 MIC_USERARG_UNLOAD = 3;
inline constexpr u32 MIC_USERARG_PLOT = 4;
inline constexpr u32 MIC_USERARG_PLOT_STOP = 5;
inline constexpr u32 MIC_USERARG_PLOT_INIT = 6;

// Actions of a GROUP message.
inline constexpr u32 MIC_GROUP_ACTION_ALL = 1;
inline constexpr u32 MIC_GROUP_ACTION_NEXT = 2;

// ---- Event bits ---------------------------------------------------------------------------------
inline constexpr u32 MIC_EVENT_SUSPENDED = 0x1;
inline constexpr u32 MIC_EVENT_RESUMED = 0x2;
inline constexpr u32 MIC_EVENT_CANCEL = 0x4;
inline constexpr u32 MIC_EVENT_MEDIA_INIT_DONE = 0x8;
inline constexpr u32 MIC_EVENT_MEDIA_CHECKED = 0x10;
inline constexpr u32 MIC_EVENT_CARRIER_CHECKED = 0x20;
inline constexpr u32 MIC_EVENT_RECEIVER_CHECKED = 0x40;
inline constexpr u32 MIC_EVENT_DONOR_CHECKED = 0x80;
inline constexpr u32 MIC_EVENT_UNLOAD_DONE = 0x100;
inline constexpr u32 MIC_EVENT_RECEIVER_UNLOAD_DONE = 0x400;
inline constexpr u32 MIC_EVENT_DONOR_UNLOAD_DONE = 0x800;
inline constexpr u32 MIC_EVENT_PRELOAD_DONE = 0x1000;
inline constexpr u32 MIC_EVENT_LOAD_DONE = 0x2000;
inline constexpr u32 MIC_EVENT_CARRIER_LOAD_DONE = 0x4000;
inline constexpr u32 MIC_EVENT_RECEIVER_LOAD_DONE = 0x8000;
inline constexpr u32 MIC_EVENT_PLOT_DONE = 0x10000;
inline constexpr u32 MIC_EVENT_PLOT_STOP_DONE = 0x20000;
inline constexpr u32 MIC_EVENT_PLOT_INIT_DONE = 0x40000;
inline constexpr u32 MIC_EVENT_MEDIA_SUSPENDED = 0x100000;
inline constexpr u32 MIC_EVENT_MEDIA_SUSPEND_CLEARED = 0x200000;
inline constexpr u32 MIC_EVENT_PLOT_INIT_STARTED = 0x400000;
inline constexpr u32 MIC_EVENT_LOAD_STARTED = 0x800000;
inline constexpr u32 MIC_EVENT_PARAMS_UPDATED = 0x1000000;
inline constexpr u32 MIC_EVENT_READY_FOR_SCSI_DATA = 0x2000000;
inline constexpr u32 MIC_EVENT_SCSI_TRANSFER_STARTED = 0x4000000;
inline constexpr u32 MIC_EVENT_IMAGING_COMPLETE = 0x8000000;
inline constexpr u32 MIC_EVENT_MEDIA_EDGE_SETUP = 0x10000000;
inline constexpr u32 MIC_EVENT_LOADED_ON_DRUM = 0x20000000;
inline constexpr u32 MIC_EVENT_LOADED_START_PLOT = 0x40000000;
inline constexpr u32 MIC_EVENT_UNLOADED_OFF_DRUM = 0x80000000;

// ---- Image statistics ---------------------------------------------------------------------------
inline constexpr u16 MIC_PARAM_GROUP = 16; // "image"
inline constexpr u16 MIC_KEY_SUCCESS = 1601;
inline constexpr u16 MIC_KEY_ERROR = 1602;
inline constexpr u16 MIC_KEY_CANCEL = 1603;
inline constexpr u16 MIC_KEY_TEST = 1604;
inline constexpr u16 MIC_KEY_FALSE_EDGE = 1605;
inline constexpr u16 MIC_KEY_FAILED_EDGE = 1606;
inline constexpr u32 MIC_TIMER_LOAD = 212;
inline constexpr u32 MIC_TIMER_UNLOAD = 213;

// ---- Media types the image control looks at -----------------------------------------------------
inline constexpr u8 MIC_MEDIA_PROOF_RECEIVER = 10;
inline constexpr u8 MIC_MEDIA_PROOF_CARRIER = 11;
inline constexpr u8 MIC_MEDIA_PROOF_DONOR = 12;
inline constexpr u8 MIC_MEDIA_FLEXO_SLEEVE = 17;
inline constexpr u8 MIC_MEDIA_BLUELINE = 18;

// ---- Records ------------------------------------------------------------------------------------

// Media on or bound for the drum: of one state machine, or shared by a group.
struct MIC_MediaFlags {
    u8 plate_load_running;
    u8 plate_load_cancel_requested;
    u8 plate_unload_running;
    u16 plate_instance;
    u8 plate_loaded;
    u8 donor_load_running;
    u8 donor_unload_running;
    u16 donor_instance;
    u8 donor_loaded;
    u8 receiver_load_running;
    u8 receiver_unload_running;
    u16 receiver_instance;
    u8 receiver_loaded;
    u8 carrier_load_running;
    u8 carrier_unload_running;
    u16 carrier_instance;
    u8 carrier_loaded;
    u16 preunload_instance;
    u8 eject_requested; // set by the operator's "Eject", cleared by "Leave On"
};

// A step: run once on entering a state; 0 success, 38244 condition false,
// any other value an error. Links of a state are values of the same type.
using MIC_StepFunction = u16 (*)(u32 argument, MIC_TaskParams* task);

// One state of a table; a record with no name ends the table.
struct MIC_StateEntry {
    const char* name;
    MIC_StepFunction step;
    u32 event_mask; // left along next when all these bits have arrived
    u32 argument;
    MIC_StepFunction next;
    MIC_StepFunction next_on_error;
    u32 alternative_mask; // 0: none
    MIC_StepFunction alternative_next;
    u8 conditional; // 1: ERROR messages arriving in this state are requeued
};

// The machine of one running flush or image (one per task); a null table
// marks a free machine.
struct MIC_StateMachine {
    NU_SEMAPHORE semaphore; // "MICSS" and the task index in two digits
    u16 final_result;
    const MIC_StateEntry* table;
    const MIC_StateEntry* current;
    u16 state_result;
    u32 events;
    u8 suspend_id;
    u32 suspend_answer_event;
    MIC_MediaFlags* media_flags;
    u8 plot_command_running;
    u8 rescheduled;
    u8 magic; // kept across resets
};

// One image task.
struct MIC_TaskParams {
    u8 index;
    u32 command; // MIC_CMD_IDLE, MIC_CMD_FLUSH or MIC_CMD_IMAGE
    u8 reserved;
    MIC_Callback callback;
    MIC_ImageStatus* image_status;
    MIC_FlushStatus* flush_status; // the flush task only
    u16 saved_status;              // shown before a suspend
    u16 saved_gui_state;
    MIC_ImageParams params;
    u8 in_group;
    u8 group;
    u8 head_id;
    u8 params_ready_sent;
    u8 media_ready_sent;
    u8 data_ready_pending;
    MIC_StateMachine* machine;
    MIC_TaskParams* next; // the TaskParams list of running jobs
    MIC_TaskParams* previous;
};

inline constexpr u8 MIC_GROUP_HOLD_SLOTS = 4;

// One image group; images 0 marks a group not in use.
struct MIC_GroupParams {
    u8 images;
    u8 loading_task;   // T: none
    u8 unloading_task; // T: none
    u8 simultaneous;   // 1: plotted together, 0: one after another
    u8* done;          // P flags: the image's unload has finished
    MIC_GroupEntry* entries;
    MsgRecord* held[MIC_GROUP_HOLD_SLOTS]; // GROUP messages held for the group
    MIC_MediaFlags* media_flags;
    u8 cancelled;
};

// Module state besides the arrays.
struct MicState {
    u8 task_count;      // T
    u8 group_count;     // G
    u8 group_image_max; // P
    u8 master_head_id;
    MIC_TaskParams* tasks;
    MIC_GroupParams* groups;
    MIC_StateMachine* machines;
    NU_QUEUE queue; // "MICCRQ"
    NU_TASK task;   // "MICTSK"
    u8 flush_complete;
    u8 suspends_supported;
    u8 query_after_failed_flush;
    u8 magic_counter;
    u8 load_counter; // the next MediaLoadCount
    MIC_TaskParams* list_head;
    MIC_TaskParams* list_tail;
    MsgRecord* delayed_flush;
    u8 plot_init_running;
    u8 media_init_running;
};

extern MicState g_mic;

// ---- Records and queries ------------------------------------------------------------------------
u16 MICCORE_TaskParamsReset(u8 task);
u16 MICCORE_GroupParamsReset(u8 group);
u16 MICUTIL_ImageParamDefaultsSet(MIC_ImageParams* params);
u16 MICUTIL_MediaFlagsDefaultsSet(MIC_MediaFlags* flags);
u16 MICUTIL_ImageStatusSet(MIC_ImageStatus* status, u16 value, u16 gui_state);
u16 MICUTIL_FlushStatusSet(MIC_FlushStatus* status, u16 value, u16 gui_state);
void MICUTIL_TaskStateUpdateSend(u8 task);
void MICUTIL_MsgErrorSendToCaller(MIC_TaskParams* task, u16 code);
u16 MICUTIL_ImageParamImageStartVerify(MIC_ImageParams* params);
// What the MIC task completes at the start (bay, media slot or proof type), checked beforehand.
u16 MICUTIL_ImageParamImageStartCheck(MIC_ImageParams* params);
u16 MICUTIL_ImageParamImageStartGet(MIC_TaskParams* task);
u16 MICUTIL_ImageParamFlushVerify(MIC_ImageParams* params);

u8 MICUTIL_TaskIsIdleQuery(u8 task);
u8 MICUTIL_TaskIsFlushQuery(u8 task);
u8 MICUTIL_TaskIsReservedQuery(u8 task);
u8 MICUTIL_TaskIsImageQuery(u8 task);
u8 MICUTIL_TaskIsProofQuery(u8 task);
u8 MICUTIL_TaskIsBluelineQuery(u8 task);
u8 MICUTIL_TaskIsCancelledQuery(u8 task);

// ---- The MIC task -------------------------------------------------------------------------------
void MICCORE_MainTask(UNSIGNED argc, VOID* argv);
void MICCORE_RecordsReset();
u16 MICCORE_StateMachineAlloc(MIC_StateMachine** machine);
u16 MICCORE_Callback(MsgRecord* message, void* user_argument);
// The same callback in the plot engine's client form.
void MICCORE_PlotCallback(MsgRecord* message, uword user_argument);
u8 MICUTIL_MagicNumberGet();
void MICUTIL_MsgTaskWakeupSend();
// Sends a message to "MICCRQ"; a message that cannot be sent goes back to the pool.
u16 MICUTIL_MsgQueueSend(MsgRecord* message);

// ---- State tables (built with the state machine) ------------------------------------------------
extern const MIC_StateEntry MIC_FlushTable[];
extern const MIC_StateEntry MIC_PlateTable[];
extern const MIC_StateEntry MIC_ProofTable[];

// ---- Steps and link markers ---------------------------------------------------------------------
u16 MICIMAGE_StateNext(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_StatePrev(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_Exit(u32 argument, MIC_TaskParams* task);

u16 MICIMAGE_PlotStop(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_PlotInit(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_MediaInit(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_MediaCheck(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_ProofMediaCheck(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_DonorCheck(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_ReceiverCheck(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_CarrierCheck(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_UnloadCheck(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_FlushQueryError(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_FlushSuspend(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_RescheduleCheck(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_Preload(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_Load(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_Plot(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_Unload(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_PostUnload(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_ErrorSuspend(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_ErrorWaitCancel(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_PreloadMediaCancel(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_PreloadDonorCancel(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_PreloadReceiverCancel(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_PreloadCarrierCancel(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_LoadCancel(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_RescheduleCancel(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_PlotCancel(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_UnloadCancel(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_CarrierLoad(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_ReceiverLoad(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_DonorLoad(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_DonorUnload(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_ReceiverUnload(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_CarrierLoadCancel(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_ReceiverLoadCancel(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_DonorLoadCancel(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_DonorUnloadCancel(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_ReceiverUnloadCancel(u32 argument, MIC_TaskParams* task);
