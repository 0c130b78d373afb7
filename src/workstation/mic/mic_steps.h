// MIC image-task state machine: the state and machine records, the event bits, the state
// messages and the step functions that the flush, plate and proof tables run.
#pragma once

#include "host/kernel.h"
#include "host/types.h"

// The image-task record that every step receives.
struct MIC_TaskParams;
struct MsgRecord;
struct MDS_Arguments;

// Step results besides 0 (success).
inline constexpr u16 MIC_ERR_STATE_MACHINE = 38218; // "Could not find next state in state machine"
inline constexpr u16 MIC_ERR_INVALID_STATE_MSG = 38238; // state code not the reader's own
inline constexpr u16 MIC_ERR_INVALID_COMMAND = 38239;   // unknown command, group action or state
inline constexpr u16 MIC_ERR_NO_FREE_MACHINE = 38240;
inline constexpr u16 MIC_ERR_MACHINE_NOT_FOUND = 38241;
inline constexpr u16 MIC_ERR_NULL_MACHINE = 38242;
inline constexpr u16 MIC_ERR_NULL_MSG = 38243;
inline constexpr u16 MIC_CONDITION_FALSE = 38244; // takes the error link, never recorded
inline constexpr u16 MIC_ERR_NULL_MEDIA_FLAGS = 38245;

// A step runs once on entering its state.
using MIC_StepFn = u16 (*)(u32 argument, MIC_TaskParams* task);

// One state of a table; a record with no name ends the table. A link is a step function:
// the first state of the table that runs it, or one of the three markers below.
struct MIC_StateEntry {
    const char* name;
    MIC_StepFn step;
    u32 event_mask; // left along next when all its bits have arrived; 0 = at the next pass
    u32 argument;   // passed to the step: the event its request posts when it completes
    MIC_StepFn next;
    MIC_StepFn next_on_error; // taken when the step's result is not 0
    u32 alt_mask;             // 0 = none
    MIC_StepFn alt_next;
    u8 conditional; // 1 = ERROR messages that arrive meanwhile go back to the end of the queue
};

// Link markers; they are never run (calling one is fatal).
u16 MICIMAGE_StateNext(u32 argument, MIC_TaskParams* task); // the record after the current one
u16 MICIMAGE_StatePrev(u32 argument, MIC_TaskParams* task); // the record before it
u16 MICIMAGE_Exit(u32 argument, MIC_TaskParams* task);      // the table's finish

// The state tables.
extern const MIC_StateEntry MIC_FlushStates[];
extern const MIC_StateEntry MIC_PlateStates[];
extern const MIC_StateEntry MIC_ProofStates[];

// Event bits; they accumulate for the life of a job.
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

// The MIC task's own state messages on "MICCRQ".
inline constexpr u16 MIC_STATE_EVENT = 5201;
inline constexpr u16 MIC_STATE_STATE = 5202;
inline constexpr u16 MIC_STATE_USER_ARG = 5203; // travels as a request's callback data only
inline constexpr u16 MIC_STATE_ERROR = 5204;
inline constexpr u16 MIC_STATE_WAKEUP = 5205;
inline constexpr u16 MIC_STATE_GROUP = 5206;

// Group message actions.
inline constexpr u32 MIC_GROUP_ACTION_ALL = 1;
inline constexpr u32 MIC_GROUP_ACTION_NEXT = 2;

// Request types of the user argument.
inline constexpr u32 MIC_USERARG_MEDIA_INIT = 1;
inline constexpr u32 MIC_USERARG_LOAD = 2;
inline constexpr u32 MIC_USERARG_UNLOAD = 3; // also the pre-unload
inline constexpr u32 MIC_USERARG_PLOT = 4;
inline constexpr u32 MIC_USERARG_PLOT_STOP = 5;
inline constexpr u32 MIC_USERARG_PLOT_INIT = 6;

// Media flags, one set per state machine and one per group. A "running" flag is set by the
// step that sends a load or unload and cleared when that request ends.
struct MIC_MediaFlags {
    u8 plate_load_running;
    u8 plate_load_cancel_requested;
    u8 plate_unload_running;
    u16 plate_media_instance;
    u8 plate_loaded;
    u8 donor_load_running;
    u8 donor_unload_running;
    u16 donor_media_instance;
    u8 donor_loaded;
    u8 receiver_load_running;
    u8 receiver_unload_running;
    u16 receiver_media_instance;
    u8 receiver_loaded;
    u8 carrier_load_running;
    u8 carrier_unload_running;
    u16 carrier_media_instance;
    u8 carrier_loaded;
    u16 pre_unload_media_instance;
    u8 eject_requested; // set by the operator's "Eject", cleared by "Leave On"
};

// One state machine per image task; free while its table is null.
struct MIC_StateMachine {
    NU_SEMAPHORE semaphore; // "MICSS" + two digits: held while a step runs or flags change
    u16 final_result;       // first error of the job
    const MIC_StateEntry* table;
    const MIC_StateEntry* current; // null until the first step
    u16 state_result;
    u32 events;
    u8 suspend_id;
    u32 suspend_answer_event;
    MIC_MediaFlags* media_flags;
    u8 plot_command_running;
    u8 rescheduled;
    u8 magic; // kept across resets
};

// Clears a set of media flags (null is fatal, 38245).
void MICUTIL_MediaFlagsDefaultsSet(MIC_MediaFlags* flags);

// Frees a machine: the reset values under its semaphore; the magic number stays (null: 38242).
u16 F_StateMachineReset(MIC_StateMachine* machine);

// Resolves a link from the current state; null when it gives no state.
const MIC_StateEntry* F_StateNextResolve(const MIC_StateEntry* table, const MIC_StateEntry* current,
                                         MIC_StepFn link);

// The state a machine goes to now: the first state, then the error link, the alternative, the
// next; null when it must wait for events. A link that gives no state is fatal (38218).
const MIC_StateEntry* F_StateNextChoose(const MIC_StateMachine* machine);

// A magic number that none of the given machines carries (the tasks' machines; null entries
// are skipped).
u8 MICUTIL_MagicNumberGet(MIC_StateMachine* const* machines, u32 count);

// State messages. A builder takes a message from the pool and hands it out; on a failure it
// gives the message back and answers the error. A reader answers 38243 for a null message and
// 38238 for another state; a null out pointer skips that parameter.
u16 MICUTIL_MsgEventBuild(MsgRecord** out, u8 magic, u32 events);
u16 MICUTIL_MsgEventParse(const MsgRecord* msg, u8* magic, u32* events);
u16 MICUTIL_MsgStateBuild(MsgRecord** out, u8 magic, u16 gui_state);
u16 MICUTIL_MsgStateParse(const MsgRecord* msg, u8* magic, u16* gui_state);
u16 MICUTIL_MsgUserArgBuild(MsgRecord** out, u8 magic, u32 events, MDS_Arguments* arguments,
                            u32 request_type, u8* running, u8* loaded);
u16 MICUTIL_MsgUserArgParse(const MsgRecord* msg, u8* magic, u32* events, MDS_Arguments** arguments,
                            u32* request_type, u8** running, u8** loaded);
u16 MICUTIL_MsgErrorBuild(MsgRecord** out, u8 magic, u16 code);
u16 MICUTIL_MsgErrorParse(const MsgRecord* msg, u8* magic, u16* code);
u16 MICUTIL_MsgGroupAllBuild(MsgRecord** out, u32 group, u32 events);
u16 MICUTIL_MsgGroupNextBuild(MsgRecord** out, u32 group, u32 events);
u16 MICUTIL_MsgGroupParse(const MsgRecord* msg, u32* group, u32* events, u32* action);

// Step functions.
u16 MICIMAGE_PlotStop(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_PlotInit(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_MediaInit(u32 argument, MIC_TaskParams* task);
u16 MICIMAGE_MediaCheck(u32 argument, MIC_TaskParams* task);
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
u16 MICIMAGE_ProofMediaCheck(u32 argument, MIC_TaskParams* task);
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
