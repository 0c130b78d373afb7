// MDS: the media scheduler (subsystem id 53).
//
// Clients ask for media operations (init, load, unload, bay and service
// operations); each request is queued to the scheduler task "MDSTSK  ", which
// starts the product's action array for it entry by entry on the media
// handler's processors and reports progress and the final answer through the
// client's callback: state messages, then state 1 or an error message.
#pragma once

#include "framework/msg/msg.h"
#include "host/kernel.h"
#include "host/types.h"

inline constexpr u16 MDS_SUBSYSTEM_ID = 53;

// The media arguments of a piece of media, passed by pointer with every
// scheduler and processor command.
struct MDS_Arguments {
    u32 media_type;
    u32 load_method;   // 1 manual, 2 automatic (from a cassette bay)
    u32 unload_method; // 0 default, 1 manual, 2 automatic
    u16 mainscan_mm;
    u16 subscan_mm;
    u32 mainscan_um;
    u32 subscan_um;
    u32 thickness; // micrometres
    u32 repeat_length;
    u8 bay;
    u8 media_stacks;
    u32 media_index;
    u8 proof_index;
    u8 punch;
    u8 exit;
    u8 rotate;
    u8 portrait;
    u32 image_side;
    u32 stack_locations; // bit 0 = location 1 .. bit 7 = location 8
    volatile u8 cancel_request;
    u32 console_context; // the console requester of a console-started command
    void* motion_parameters;
    u8 bay_load;        // set by the console's bay load: store the bay record when it completes
    u32 scheduler_type; // 1 init, 2 bay, release and service, 3 auto calibration, 4 load, 5 unload
    MDS_Arguments* next;
};

// Media types.
inline constexpr u32 MDS_MEDIA_ALUMINUM = 1;
inline constexpr u32 MDS_MEDIA_POLYESTER = 2;
inline constexpr u32 MDS_MEDIA_FILM = 3;
inline constexpr u32 MDS_MEDIA_SPRAY = 4;
inline constexpr u32 MDS_MEDIA_RIBBON = 5;
inline constexpr u32 MDS_MEDIA_FLEXO_PLATE = 6;
inline constexpr u32 MDS_MEDIA_GRAVURE = 8;
inline constexpr u32 MDS_MEDIA_PLATE = 9;
inline constexpr u32 MDS_MEDIA_PROOF_RECEIVER = 10;
inline constexpr u32 MDS_MEDIA_PROOF_CARRIER = 11;
inline constexpr u32 MDS_MEDIA_PROOF_DONOR = 12;
inline constexpr u32 MDS_MEDIA_FLEXO_SLEEVES = 17;
inline constexpr u32 MDS_MEDIA_BLUELINE = 18;

// Load and unload methods.
inline constexpr u32 MDS_LOAD_MANUAL = 1;
inline constexpr u32 MDS_LOAD_AUTOMATIC = 2;
inline constexpr u32 MDS_UNLOAD_DEFAULT = 0;
inline constexpr u32 MDS_UNLOAD_MANUAL = 1;
inline constexpr u32 MDS_UNLOAD_AUTOMATIC = 2;

// Scheduler types (set by the scheduler in the arguments and the media).
inline constexpr u32 MDS_SCHEDULER_TYPE_INIT = 1;
inline constexpr u32 MDS_SCHEDULER_TYPE_BAY = 2; // bay, release and service operations
inline constexpr u32 MDS_SCHEDULER_TYPE_AUTO_CALIBRATE = 3;
inline constexpr u32 MDS_SCHEDULER_TYPE_LOAD = 4;
inline constexpr u32 MDS_SCHEDULER_TYPE_UNLOAD = 5;
inline constexpr u32 MDS_TYPE_LOAD = MDS_SCHEDULER_TYPE_LOAD;

// Operation types of a scheduled media.
inline constexpr u32 MDS_OPERATION_INIT = 1;
inline constexpr u32 MDS_OPERATION_LOAD = 2;
inline constexpr u32 MDS_OPERATION_UNLOAD = 3;
inline constexpr u32 MDS_OPERATION_BAY_OPEN = 4;
inline constexpr u32 MDS_OPERATION_BAY_LOAD = 5;
inline constexpr u32 MDS_OPERATION_BAY_UNLOAD = 6;
inline constexpr u32 MDS_OPERATION_LOAD_CALIBRATE = 7;
inline constexpr u32 MDS_OPERATION_AUTO_CALIBRATE = 8;
inline constexpr u32 MDS_OPERATION_RELEASE = 9;
inline constexpr u32 MDS_OPERATION_SERVICE = 10;

// Scheduler commands (messages to "MDSCMDQ").
inline constexpr u16 MDS_CMD_INIT = 5301;
inline constexpr u16 MDS_CMD_LOAD = 5302;
inline constexpr u16 MDS_CMD_UNLOAD = 5303;
inline constexpr u16 MDS_CMD_BAY_OPEN = 5304;
inline constexpr u16 MDS_CMD_LOAD_CALIBRATE = 5305;
inline constexpr u16 MDS_CMD_AUTO_CALIBRATE = 5306;
inline constexpr u16 MDS_CMD_RELEASE = 5307;
inline constexpr u16 MDS_CMD_CANCEL = 5308;
inline constexpr u16 MDS_CMD_WAKE_UP = 5309;
inline constexpr u16 MDS_CMD_SERVICE = 5310;
inline constexpr u16 MDS_CMD_BAY_LOAD = 5311;
inline constexpr u16 MDS_CMD_BAY_UNLOAD = 5312;

// The last control id of a sequence that has received none yet.
inline constexpr u16 MDS_SEQUENCE_NO_MESSAGE = 5302;

// Media instances: 0x8000..0xFFFF; 0 is no instance.
inline constexpr u16 MDS_INSTANCE_NONE = 0;
inline constexpr u16 MDS_INSTANCE_FIRST = 0x8000;

// Drum record kinds, and the kinds of the drum query that name proof media.
inline constexpr u16 MDS_DRUM_PLATE = 0;
inline constexpr u16 MDS_DRUM_RECEIVER = 1;
inline constexpr u16 MDS_DRUM_CARRIER = 2;
inline constexpr u16 MDS_DRUM_KINDS = 3;
inline constexpr u16 MDS_QUERY_RECEIVER = 10;
inline constexpr u16 MDS_QUERY_CARRIER = 11;
inline constexpr u16 MDS_QUERY_DONOR = 12;

// Pool sizes at start.
inline constexpr u16 MDS_MEDIA_POOL = 7;
inline constexpr u16 MDS_SEQUENCE_POOL = 10;
inline constexpr u16 MDS_ARGUMENTS_POOL = 10;

// Error codes of group 53.
inline constexpr u16 MDS_ERR_SOFTWARE = 38301;
inline constexpr u16 MDS_ERR_NULL_SEQUENCE = 38303;
inline constexpr u16 MDS_ERR_SEQUENCE_POOL = 38304;
inline constexpr u16 MDS_ERR_SEQUENCE_LIST = 38305;
inline constexpr u16 MDS_ERR_SEQUENCE_REMOVE = 38306;
inline constexpr u16 MDS_ERR_NULL_MEDIA = 38308;
inline constexpr u16 MDS_ERR_MEDIA_POOL = 38309;
inline constexpr u16 MDS_ERR_MEDIA_LIST = 38310;
inline constexpr u16 MDS_ERR_MEDIA_REMOVE = 38311;
inline constexpr u16 MDS_ERR_NULL_ARGUMENTS = 38313;
inline constexpr u16 MDS_ERR_ARGUMENTS_POOL = 38314;
inline constexpr u16 MDS_ERR_NOTHING_TO_CANCEL = 38315;
inline constexpr u16 MDS_ERR_NO_ARGUMENTS = 38316;
inline constexpr u16 MDS_ERR_NOT_SUPPORTED = 38317;
inline constexpr u16 MDS_ERR_CANCELLED = 38321;
inline constexpr u16 MDS_ERR_BAD_BUTTON = 38322;
inline constexpr u16 MDS_ERR_NO_MEDIA_TO_UNLOAD = 38323;
inline constexpr u16 MDS_ERR_CANCEL_UNLOAD = 38324;
inline constexpr u16 MDS_ERR_CANCEL_INIT = 38325;
inline constexpr u16 MDS_ERR_UNKNOWN_STATE = 38328;
inline constexpr u16 MDS_ERR_ALREADY_UNLOADING = 38329;
inline constexpr u16 MDS_ERR_NOT_SUSPENDED = 38330;
inline constexpr u16 MDS_ERR_BAD_CALLBACK_DATA = 38331;
inline constexpr u16 MDS_ERR_BAD_OPERATION = 38332;
inline constexpr u16 MDS_ERR_MONITOR_PARAMETER = 38333;
inline constexpr u16 MDS_ERR_MEDIA_ON_DRUM = 38334;
inline constexpr u16 MDS_ERR_NO_CARRIER_OR_RECEIVER = 38339;
inline constexpr u16 MDS_ERR_FATAL = 38340;
inline constexpr u16 MDS_ERR_MEDIA_TYPE = 38341;
inline constexpr u16 MDS_ERR_STACKS_MAX = 38342;
inline constexpr u16 MDS_ERR_STACKS_ZERO = 38343;
inline constexpr u16 MDS_ERR_BAY_ZERO = 38344;
inline constexpr u16 MDS_ERR_BAY_MAX = 38345;
inline constexpr u16 MDS_ERR_BAY_MANUAL = 38346;
inline constexpr u16 MDS_ERR_PUNCH = 38347;
inline constexpr u16 MDS_ERR_EXIT = 38348;
inline constexpr u16 MDS_ERR_ROTATE = 38349;
inline constexpr u16 MDS_ERR_SIDE_UNDEFINED = 38350;
inline constexpr u16 MDS_ERR_SIDE_NOT_A = 38351;
inline constexpr u16 MDS_ERR_SIDE_TOO_HIGH = 38352;
inline constexpr u16 MDS_ERR_LOAD_DEFAULTS = 38353;
inline constexpr u16 MDS_ERR_UNLOAD_DEFAULTS = 38354;
inline constexpr u16 MDS_ERR_INSTANCE_ZERO = 38355;
inline constexpr u16 MDS_ERR_INSTANCE_MISMATCH = 38356;
inline constexpr u16 MDS_ERR_NOT_LOADED = 38357;
inline constexpr u16 MDS_ERR_STACK_LOCATIONS = 38358;

// A client's callback: gets each state message and the final answer with the
// client's callback data; it owns the message and releases it.
using MDS_Callback = u16 (*)(MsgRecord* message, void* data);

// One entry of a product action array: the sender starts one processor
// command for the scheduler; `processor` is the processor it addresses. An
// entry with a null sender ends the array.
using MDS_ActionSender = u16 (*)(void* callback_data, MDS_Callback callback,
                                 MDS_Arguments* arguments);
struct MDS_ActionEntry {
    MDS_ActionSender sender;
    u8 processor;
};

// The record of the last medium of a kind loaded on the drum.
struct MDS_DrumMediaRecord {
    MDS_Arguments arguments;
    u16 media_instance;
    u8 unload_scheduled;
};

// Sequence states.
inline constexpr u32 MDSINDEF_SEQUENCE_NONE = 0;
inline constexpr u32 MDSINDEF_SEQUENCE_RUNNING = 1;
inline constexpr u32 MDSINDEF_SEQUENCE_COMPLETE_WAITING_FOR_HANDOFF = 2;
inline constexpr u32 MDSINDEF_SEQUENCE_WAITING_FOR_RELEASE = 3;

struct MDS_MediaStruct;
struct MDH_BayRecord;

// One action of a media running on one processor.
struct MDS_SequenceStruct {
    u16 processor;
    u16 action_index;
    u16 error;
    u8 complete;      // remove the sequence at the next pass
    u8 handoff_done;  // a later sequence reported handoff complete
    u8 start_next;    // the next action of the media may start
    u32 buttons;      // of the processor's suspend
    u32 state;        // MDSINDEF_SEQUENCE_...
    u32 last_control; // last control id received; MDS_SEQUENCE_NO_MESSAGE when fresh
    MDS_MediaStruct* media;
    MDS_SequenceStruct* next_in_media;
    MDS_SequenceStruct* next; // global list or free list
};

// One scheduled request.
struct MDS_MediaStruct {
    u16 media_instance;
    u32 run_state; // 1 while in the scheduled list
    u16 error;     // the first error of the media
    void* callback_data;
    MDS_Callback callback; // none for the scheduler's own requests
    MDS_Arguments* arguments;
    u8 on_drum;  // a sequence reported the medium on the drum
    u8 recorded; // the medium has been recorded as loaded
    u32 operation_type;
    u32 scheduler_type;
    u16 next_action;
    const MDS_ActionEntry* actions;
    MDS_SequenceStruct* sequences;
    MDS_MediaStruct* next; // scheduled list or free list
};

// Unload-to-load times in ticks: from the queueing of an unload to the next
// medium recorded on the drum.
struct MDS_UnloadLoadStatistics {
    u8 started; // an unload has been queued since start-up
    u32 start;  // tick of the last unload queued
    u32 count;
    u32 last;
    u32 maximum;
    u32 minimum;
    u32 average;
};

// ---- Start-up --------------------------------------------------------------------------------

void MDSINIT_Initialize();
// Registers the console's command block; called by the start-up.
void MDSMOP_CommandsRegister();

// ---- Requests ---------------------------------------------------------------------------------
// Each returns 0 once the command is queued, or the refusal.

u16 MDS_Init(void* callback_data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments);
u16 MDS_Load(void* callback_data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments);
u16 MDS_Unload(void* callback_data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments);
u16 MDS_BayOpen(void* callback_data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments);
u16 MDS_BayLoad(void* callback_data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments);
u16 MDS_BayUnload(void* callback_data, MDS_Callback callback, u16 instance,
                  MDS_Arguments* arguments);
u16 MDS_Service(void* callback_data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments);
u16 MDS_LoadCalibrate(void* callback_data, MDS_Callback callback, u16 instance,
                      MDS_Arguments* arguments);
u16 MDS_AutoCalibrate(void* callback_data, MDS_Callback callback, u16 instance,
                      MDS_Arguments* arguments);
u16 MDS_Cancel(u16 instance);
// Makes the scheduler task run a pass at once.
void MDSCORE_SchedulerMsgWakeUpSend();

// ---- Arguments records ------------------------------------------------------------------------

u16 MDS_ArgumentsRequest(MDS_Arguments** arguments);
// Takes an arguments record only while the pool has one free: a request
// that must grow an empty pool stops the firmware, so a client's request is
// refused with 38314 instead. A record whose preset failed goes back.
u16 MDS_ArgumentsTake(MDS_Arguments** arguments);
// Returns a record to the pool and nulls the caller's pointer.
u16 MDS_ArgumentsRelease(MDS_Arguments** arguments);
u16 MDS_LoadArgumentsPrepare(MDS_Arguments* arguments);
u16 MDS_UnloadArgumentsPrepare(MDS_Arguments* arguments);
void MDS_ArgumentsCopy(const MDS_Arguments* from, MDS_Arguments* to);
void MDS_ArgumentsPreset(MDS_Arguments* arguments);
u16 MDS_ArgumentsLimitCheck(MDS_Arguments* arguments);
u16 MDS_ArgumentsDefaultsSet(MDS_Arguments* arguments);
u16 MDS_MediaInstanceCheck(u16 instance);
u16 MDS_DrumMediaInstanceCheck(u16 instance);
u16 MDS_MediaInstanceAllocate(u16* instance);

// ---- Drum media -------------------------------------------------------------------------------

// Copies the plate record; true when the drum is loaded.
bool MDS_DrumMediaArgumentsGet(MDS_Arguments* arguments);
u16 MDS_DrumMediaInstanceGet(u16* instance);
// Kind 10 receiver, 11 carrier, 12 donor, any other the plate. Either output
// may be null.
u16 MDS_DrumStatusArgumentsMediaQuery(u16 kind, MDS_Arguments* arguments, u16* instance);
u16 MDS_DrumMediaIndexSet(u32 media_index);
// Copies the drum record of a kind (0..2) as one consistent whole.
u16 MDS_DrumMediaRecordGet(u16 kind, MDS_DrumMediaRecord* record);
// Records a medium on the drum in the drum record of its kind, as a load
// does (the console's "loaded force").
u16 MDS_DrumMediaRecordSet(const MDS_Arguments* arguments, u16 instance);
// The product's cassette bay records.
u16 MDS_BayContentsGet(u8 bay, MDH_BayRecord* record);
// Copies a bay's stored media values (sizes, thickness, media index and
// type, load method, punch, exit, rotation, stack locations and stacks) into
// a load's arguments.
void MDS_BayMediaApply(const MDS_Arguments& media, MDS_Arguments* a);
u16 MDS_BayContentsSet(u8 bay, const MDH_BayRecord* record);

// The product's readiness query; always true.
bool MDS_ReturnTrue();

// ---- Parameter group 17 ----------------------------------------------------------------------

u16 MDSUTIL_CallBackFnNVS(u16 key, void* value, u16 element_size, u16 copy, u16 element,
                          u32 requester);

// ---- Scheduler state (for the console) -------------------------------------------------------
// Walk the lists only between MDSCORE_ListsLock and MDSCORE_ListsUnlock
// ("SeqSema"); never call a request or a drum query in between.

void MDSCORE_ListsLock();
void MDSCORE_ListsUnlock();
extern MDS_MediaStruct* MDS_ScheduledMedia; // head of the scheduled list
extern MDS_SequenceStruct* MDS_Sequences;   // head of the global sequence list
// The free records of the three pools.
void MDSCORE_PoolFreeCountGet(u16* media, u16* sequences, u16* arguments);
extern MDS_UnloadLoadStatistics MDS_UnloadToLoad;
extern u32 MDS_PlatesLoaded;
extern u8 MDS_CycleTest;
extern MDS_Arguments MDS_LastLoadArguments;
// The product's maximum number of image tasks and options 267 (proofing) and
// 283 (sleeves), read at start-up.
extern u16 MDS_ImageTaskMaxCount;
extern u8 MDS_ProofingOption;
extern u8 MDS_SleeveOption;

// ---- Console ----------------------------------------------------------------------------------

// The reply callback of console-started requests; its data is the request's
// arguments record, which carries the console requester.
u16 F_CallBackFnMonitor(MsgRecord* message, void* data);
// Prints how the media options are entered, with this product's ranges.
void MDSMOP_OptionsHelpPrint(u32 context);
// Prints a media arguments record.
void MDSMOP_ArgumentsPrint(u32 context, const MDS_Arguments* arguments);
