// MDH: the media-handler core (subsystem id 72).
//
// Each autoloader device runs as a processor: one task with its own command
// queue that carries out one command at a time, reports progress to the
// command's requester through its callback and answers it exactly once.
// Commands are carried out by step tables (MDHCORE_CommandSequence), whose
// steps switch actuators (MDHCORE_ActuatorMove) and move stepper motors
// (MDHCORE_MotorMove).
#pragma once

#include "board/ios/ios.h"
#include "board/smc/smc.h"
#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "host/kernel.h"
#include "host/types.h"
#include "media/mds/mds.h"

inline constexpr u16 MDH_SUBSYSTEM_ID = 72;
inline constexpr u16 MDH_PROCESSORS_MAX = 7;

// Verbose ids of the media handler.
inline constexpr u16 MDH_CUSTOMER = 0x8048;
inline constexpr u16 MDH_SERVICE = 0xC048;
inline constexpr u16 MDH_EXPERT = 0xE048;
inline constexpr u16 MDH_DEBUG = 0xF048;

// Processor states.
inline constexpr u32 MDH_STATE_IDLE = 0;
inline constexpr u32 MDH_STATE_RUNNING = 1;
inline constexpr u32 MDH_STATE_WAITING_STEP = 2;
inline constexpr u32 MDH_STATE_SUSPENDED = 3;

// Processor flag bits.
inline constexpr u32 MDH_FLAG_INITIALIZED = 1;
inline constexpr u32 MDH_FLAG_SIMULATION = 2;
inline constexpr u32 MDH_FLAG_SINGLE_STEP = 4;
inline constexpr u32 MDH_FLAG_FORCE_FAIL = 8;
inline constexpr u32 MDH_FLAG_RELEASED = 16;
inline constexpr u32 MDH_FLAG_CANCELLED = 32;
inline constexpr u32 MDH_FLAG_ABORTED = 64;
inline constexpr u32 MDH_FLAG_CONTROL_ABORT = 128;
inline constexpr u32 MDH_FLAG_BAY_EMPTY = 512;
inline constexpr u32 MDH_FLAG_ABORT_FAULT = 1024;

// Suspend buttons (a bit mask; also the value of a suspend answer).
inline constexpr u32 MDH_BUTTON_RESUME = 1;
inline constexpr u32 MDH_BUTTON_CANCEL = 2;
inline constexpr u32 MDH_BUTTON_EJECT = 4;
inline constexpr u32 MDH_BUTTON_RELEASE = 8;
inline constexpr u32 MDH_BUTTON_MEDIA_REMOVED = 16;
inline constexpr u32 MDH_BUTTON_NEVER = 32;

// Command codes every processor understands.
inline constexpr u16 MDH_CMD_SUSPEND_ANSWER = 7201;
inline constexpr u16 MDH_CMD_STEP = 7202;
inline constexpr u16 MDH_CMD_CONTROL_ABORT = 7203;
inline constexpr u16 MDH_CMD_RELEASE = 7671;

// Control messages (state codes of the state messages sent to a requester).
inline constexpr u16 MDS_SEQUENCE_LOAD_PROMPT = 5303;
inline constexpr u16 MDS_SEQUENCE_UNLOAD_PROMPT = 5304;
inline constexpr u16 MDS_SEQUENCE_REMOVE_PROMPT = 5305;
inline constexpr u16 MDS_SEQUENCE_LOAD_STARTED = 5306;
inline constexpr u16 MDS_SEQUENCE_LOADED_ON_DRUM = 5307;
inline constexpr u16 MDS_SEQUENCE_UNLOADED_OFF_DRUM = 5308;
inline constexpr u16 MDS_SEQUENCE_LOADED_START_PLOT = 5309;
inline constexpr u16 MDS_SEQUENCE_COMPLETE = 5310;
inline constexpr u16 MDS_SEQUENCE_CANCELLED = 5311;
inline constexpr u16 MDS_SEQUENCE_ABORTED = 5312;
inline constexpr u16 MDS_SEQUENCE_RELEASED = 5313;
inline constexpr u16 MDS_SEQUENCE_SUSPENDED = 5314;
inline constexpr u16 MDS_SEQUENCE_SUSPEND_CLEARED = 5315;
inline constexpr u16 MDS_SEQUENCE_START_NEXT_SEQUENCE = 5316;
inline constexpr u16 MDS_SEQUENCE_HANDOFF_COMPLETE = 5317;
inline constexpr u16 MDS_SEQUENCE_WAIT_FOR_TASK = 5318;
inline constexpr u16 MDS_SEQUENCE_CARRIER_LOAD_PROMPT = 5319;
inline constexpr u16 MDS_SEQUENCE_CARRIER_UNLOAD_PROMPT = 5320;
inline constexpr u16 MDS_SEQUENCE_RECEIVER_LOAD_PROMPT = 5321;
inline constexpr u16 MDS_SEQUENCE_DONOR_LOAD_PROMPT = 5322;
inline constexpr u16 MDS_SEQUENCE_LAST = 5336;

// Error codes of group 72.
inline constexpr u16 MDH_ERR_NO_ERROR_CODE = 40201;
inline constexpr u16 MDH_ERR_BAD_BUTTON = 40202;
inline constexpr u16 MDH_ERR_UNKNOWN_COMMAND = 40203;
inline constexpr u16 MDH_ERR_BUSY = 40206;
inline constexpr u16 MDH_ERR_NOT_EXECUTING = 40207;
inline constexpr u16 MDH_ERR_SUSPENDED = 40208;
inline constexpr u16 MDH_ERR_NOT_SUSPENDED = 40209;
inline constexpr u16 MDH_ERR_CANCELLED = 40212;
inline constexpr u16 MDH_ERR_RELEASED = 40213;
inline constexpr u16 MDH_ERR_FORCED_FAILURE = 40214;
inline constexpr u16 MDH_ERR_CYCLE_TEST = 40216;
inline constexpr u16 MDH_ERR_ABORTED = 40228;
inline constexpr u16 MDH_ERR_ACTUATOR_TIMEOUT = 40230;
inline constexpr u16 MDH_ERR_READBACK_NO_WAIT = 40231;
inline constexpr u16 MDH_ERR_STEPPER_PARAMETER = 40237;
inline constexpr u16 MDH_ERR_NO_STEPPER_COMMAND = 40238;
inline constexpr u16 MDH_ERR_PARAMETER_COUNT = 40239;
inline constexpr u16 MDH_ERR_FATAL = 40240;
inline constexpr u16 MDH_ERR_SENSOR_NOT_REACHED = 40243;
inline constexpr u16 MDH_ERR_SENSOR_DISABLED = 40244;
inline constexpr u16 MDH_ERR_CANNOT_CANCEL = 40245;
inline constexpr u16 MDH_ERR_RETRY_WITH_LINK = 40254;
inline constexpr u16 MDH_ERR_BAY_EMPTY = 40302;
inline constexpr u16 MDH_ERR_BAY = 40301;
inline constexpr u16 MDH_ERR_MAINSCAN = 40625;
inline constexpr u16 MDH_ERR_SUBSCAN = 40626;
inline constexpr u16 MDH_ERR_THICKNESS = 40627;

// The user abort's code.
inline constexpr u16 MDH_USER_ABORT_CODE = 35779;

// ---- Step tables ----------------------------------------------------------------------------

// A link names a row of its own table by index; MDH_STEP_NONE is no link
// (success: the following row; failure: the same row again).
inline constexpr s16 MDH_STEP_NONE = -1;

// Failure policies: 0 branch, 1 suspend at once, 2..6 retry 1..5 times, then
// suspend. Other values act as 0.
inline constexpr u32 MDH_POLICY_BRANCH = 0;
inline constexpr u32 MDH_POLICY_SUSPEND = 1;

using MDH_StepFunction = bool (*)();

// One row of a step table. A row without a function ends the table.
struct MDH_SequenceStep {
    const char* name;
    MDH_StepFunction function;
    s16 success; // row run after success
    s16 failure; // row run after a failure that the policy handles
    u32 policy;
};

// ---- Processors -----------------------------------------------------------------------------

using MDH_Callback = u16 (*)(MsgRecord* message, void* data);
using MDH_CommandHandler = bool (*)(MsgRecord* message);
using MDH_SuspendHook = bool (*)();

struct MDH_ProcessorDescriptor {
    u16 index;
    char task_name[8];     // zero-padded
    char display_name[20]; // "Cassette" ...
    u32 stack_size;
    char queue_name[8]; // no terminator
    char suspend_name[8];
    char status_name[8];
    u32 queue_size; // entries of one word
    NU_TASK_ENTRY entry;
    MDH_CommandHandler handler;
    MDH_SuspendHook suspend_hook; // or none
};

struct MDH_ProcessorData {
    NU_TASK task;
    NU_QUEUE queue;
    NU_SEMAPHORE suspend_semaphore;
    NU_SEMAPHORE status_semaphore;
    u32 state;
    u32 flags;
    volatile u32 countdown;
    char fail_at[80];
    const MDH_SequenceStep* next_table;
    const MDH_SequenceStep* eject_table;
    const MDH_SequenceStep* release_table;
    const MDH_SequenceStep* media_removed_table;
    const MDH_SequenceStep* cancel_table;
    const MDH_SequenceStep* jump_request;
    u16 error;
    u32 buttons;
    // The buttons the standing suspend offers; kept apart from `buttons`,
    // which a command run while suspended uses for its own.
    u32 offered;
    u16 wait_argument;
    void* callback_data;
    MDS_Arguments* arguments;
    MDH_Callback callback;
    void* saved_callback_data;
    MDH_Callback saved_callback;
    MDS_Arguments* saved_arguments;
    u16 saved_error;
    u32 saved_buttons;
    u16 pending_abort;
    u8 user_abort;
    u32 abort_class;
};

// Abort classes: which system aborts apply to a processor.
inline constexpr u32 MDH_ABORT_CLASS_SYSTEM = 1;
inline constexpr u32 MDH_ABORT_CLASS_SECONDARY = 2;
inline constexpr u32 MDH_ABORT_CLASS_BOTH = 3;

// The product's processor table (seven rows, by processor number) and the
// run-time records.
extern MDH_ProcessorDescriptor MDH_ProcessorTable[];
extern MDH_ProcessorData MDH_Processors[MDH_PROCESSORS_MAX];
// One byte for the whole handler: pending aborts are ignored and the
// devices are simulated while it is set.
extern u8 MDH_Simulation;
extern u8 MDH_CycleTest;

// ---- Start-up -------------------------------------------------------------------------------

void MDHINIT_Initialize();
void MDHINIT_InitializeBayErrors(const ErrorListEntry* list);
void MDHINIT_InitializePickerErrors(const ErrorListEntry* list);
void MDHINIT_InitializeLoadTableErrors(const ErrorListEntry* list);
void MDHINIT_InitializeLoaderErrors(const ErrorListEntry* first, const ErrorListEntry* second);
void MDHINIT_InitializeUnloadTableErrors(const ErrorListEntry* list);
void MDHINIT_InitializeFetcherErrors(const ErrorListEntry* list);
void MDHINIT_InitializeEjectorErrors(const ErrorListEntry* list);

// ---- Processors -----------------------------------------------------------------------------

[[noreturn]] void MDHCORE_ProcessorTask(u16 processor);
u16 MDHCORE_CommandSend(u16 processor, u16 code, void* callback_data, MDH_Callback callback,
                        MDS_Arguments* arguments);
// Sends a command of `count` parameters, given as (type, value) pairs.
u16 MDHCORE_CommandMessageSendParams(u16 processor, u16 code, u16 count, const MsgParam* params);
template <class... A>
u16 MDHCORE_CommandMessageSend(u16 processor, u16 code, u16 count, A... pairs) {
    const auto params = MSGAPI_Params(pairs...);
    return MDHCORE_CommandMessageSendParams(processor, code, MSGAPI_Count(count, sizeof...(A) / 2),
                                            params.data());
}
u16 MDHCORE_ProcessorStateCheck(u16 processor);
bool MDHCORE_ProcessorStateChange(u16 processor, u32 state);
bool MDHCORE_FlagGet(u16 processor, u32 mask);
void MDHCORE_FlagSet(u16 processor, u32 mask, bool on);
void MDHCORE_ErrorSet(u16 processor, u16 code, u32 buttons);
void MDHCORE_ErrorGet(u16 processor, u16* code, u32* buttons);
bool MDHCORE_ControlMessageSend(u16 processor, u16 id);
bool MDHCORE_MediaOnDrumUpdate(u16 processor, u32 kind, u32 partial);
bool MDHCORE_AbortCheck(u16 processor);
bool MDHCORE_ProcessorIsIdle(u16 processor);
bool MDHCORE_ProcessorIsSuspended(u16 processor);
bool MDHCORE_AllProcessorsIdle();
bool MDHCORE_CancelRequested(u16 processor);
u16 MDHCORE_TaskCancel(u16 processor);
u16 MDHCORE_CycleTestEnable();
u16 MDHCORE_CycleTestDisable();
// True when a pending abort applies to the processor (the user abort, or a
// system abort while neither it nor the whole handler is simulated).
bool MDHCORE_PendingAbortApplies(u16 processor);

void MDHUTIL_TimerSet(u16 processor, u32 ticks);
bool MDHUTIL_TimerExpired(u16 processor);
void MDHUTIL_MasterTimerExpire(UNSIGNED id);
void MDHUTIL_AbortCallback(u32 type, u32 code);

// ---- Step tables ----------------------------------------------------------------------------

bool MDHCORE_CommandSequence(u16 processor, const MDH_SequenceStep* table);
// Checks a table's links and policies; a faulty table stops the firmware.
void MDHCORE_SequenceTableCheck(const MDH_SequenceStep* table);
bool F_CommandSequenceSuspend(u16 processor);
bool F_CommandSequenceReportStep(u16 processor, const char* step_name);
u16 MDHCORE_SuspendResume(u16 processor);
u16 MDHCORE_SuspendCancel(u16 processor);
u16 MDHCORE_SuspendRelease(u16 processor);
u16 MDHCORE_SuspendMediaRemoved(u16 processor);
// Answers the processor's suspend with a button: 40209 when it is not
// suspended, 40202 when the suspend does not offer the button (the suspend
// stands and can still be answered), else the status of the send.
u16 MDHCORE_SuspendAnswer(u16 processor, u32 button);

// ---- Actuators ------------------------------------------------------------------------------

inline constexpr u16 MDH_ACTUATOR_SLOTS = 6;

using MDH_AnalogConversion = void (*)(u32 raw, double* value);

struct MDH_ActuatorCommand {
    const IosPointHandle* on[MDH_ACTUATOR_SLOTS];
    const IosPointHandle* off[MDH_ACTUATOR_SLOTS];
    const IosPointHandle* arrive[MDH_ACTUATOR_SLOTS];
    const IosPointHandle* leave[MDH_ACTUATOR_SLOTS];
    const char* arrive_text;
    const char* leave_text;
    const IosPointHandle* analog;
    u32 limit;
    MDH_AnalogConversion conversion;
    u8 direction;                      // 1: reached at or above the limit; 0: below it
    u32 timeout;                       // ticks
    u32 settle;                        // ticks
    u16 errors[MDH_ACTUATOR_SLOTS][3]; // arrive, leave, analog
    u32 timing_record;
};

bool MDHCORE_ActuatorMove(MDH_ActuatorCommand* command, u16 processor, u16 slots);
void MDHCORE_ActuatorCommandClear(MDH_ActuatorCommand* command);

// ---- Stepper motions ------------------------------------------------------------------------

struct MDH_StepperMotion {
    const SmcMotorHandle* motor;
    double acceleration;
    double velocity;
    double position;
    double distance;
    double home_velocity;
    u16 velocity_word;
    u8 velocity_byte;
    u8 run_current;
    u8 hold_current;
    u32 timeout; // ms
    const IosPointHandle* stop_sensor;
    u8 wait;
    volatile u8 sent;
    volatile u8 done;
    u8 ignore_stopped;
    u32 phase;
    volatile u16 error;
    const char* name;
    u16 processor;
    u32 tag; // the command whose replies count; older replies are dropped
};

bool MDHCORE_MotorMove(MDH_StepperMotion* motion);
bool MDHCORE_MotorStop(MDH_StepperMotion* motion);
bool MDHCORE_MotorMoveWait(MDH_StepperMotion* motion);
bool MDHCORE_MotorMoveDoneCheck(MDH_StepperMotion* motion, bool* done);
void MDHCORE_MotorCallback(MsgRecord* message, uword data);

// The stepper service calls the motions use; tests put a fake in its place.
struct MDH_StepperService {
    u16 (*move_absolute)(const SmcMotorHandle*, double, double, double, uword, SmcCallback);
    u16 (*move_relative)(const SmcMotorHandle*, double, double, double, uword, SmcCallback);
    u16 (*home)(const SmcMotorHandle*, double, uword, SmcCallback);
    u16 (*velocity)(const SmcMotorHandle*, double, u16, u8, uword, SmcCallback);
    u16 (*start)(const SmcMotorHandle*, u8, u8, s32, uword, SmcCallback);
    u16 (*stop)(const SmcMotorHandle*, uword, SmcCallback);
    u16 (*halt)(const SmcMotorHandle*, uword, SmcCallback);
    u16 (*current)(const SmcMotorHandle*, u8);
    u16 (*release_mark)(const SmcMotorHandle*);
};
extern MDH_StepperService MDH_Stepper;

// ---- Console routines and drum conversions --------------------------------------------------

u16 MDHMOP_Step(MopCmdContext context, u16 processor);
u16 MDHMOP_SingleStepSet(MopCmdContext context, u16 processor);
u16 MDHMOP_ForceFailShow(MopCmdContext context, u16 processor);
u16 MDHMOP_ForceFailSet(MopCmdContext context, u16 processor);
u16 MDHMOP_TaskCancel(MopCmdContext context, u16 processor);
u16 MDHMOP_Resume(MopCmdContext context, u16 processor);
// Completes, or leaves open, a console's answer `button` to the suspend of
// processor p, given the status of sending it: an answer the suspend refused
// (40202) because it does not offer the button is reported naming the button
// as the operator types it.
u16 MDHMOP_SuspendAnswered(MopCmdContext context, u16 processor, u32 button, u16 status);
// The text of that refusal, shared with the scheduler's suspend console.
inline constexpr char MDHMOP_NOT_EXPECTED[] = "Suspend does not expect the '%s' button";
void MDHMOP_StatusLinePrint(MopCmdContext context, u16 processor, bool header);
void MDHMOP_SuspendHelpPrint(MopCmdContext context, u16 error, u32 buttons, u16 processor);
u16 MDHMOP_CallbackFn(MsgRecord* message, void* arguments);

u32 MDHUTIL_CalculatePositionFromOffset(u32 position, u32 offset);
u32 MDHUTIL_CalculateLengthFromPositionDelta(u32 delta);
u32 MDHUTIL_CalculateMicronsPerTick();

// ---- Product entry points -------------------------------------------------------------------

// Error codes of the product's routes.
inline constexpr u16 MDH_ERR_MEDIA_TYPE = 40227;
inline constexpr u16 MDH_ERR_NO_CALIBRATION = 40232;
inline constexpr u16 MDH_ERR_NO_RELEASE = 40233;
inline constexpr u16 MDH_ERR_NO_AUTO_CALIBRATION = 40234;
inline constexpr u16 MDH_ERR_NO_BAY_OPEN = 40235;
inline constexpr u16 MDH_ERR_DRUM_MEDIA_SET = 40242;
inline constexpr u16 MDH_ERR_NO_SERVICE = 40250;
inline constexpr u16 MDH_ERR_ENGINE_BUSY = 40692;
inline constexpr u16 MDH_ERR_STACKS_SUBSCAN = 40723;
inline constexpr u16 MDH_ERR_STACKS_ROTATE = 40725;
inline constexpr u16 MDH_ERR_ROTATE_TOO_LARGE = 40728;
inline constexpr u16 MDH_ERR_STACKS_MAINSCAN = 40739;
inline constexpr u16 MDH_ERR_EXIT = 40813;
inline constexpr u16 MDH_ERR_NO_ROTATOR = 40822;

// Each query gives the arrays of an operation for these arguments and sets
// *offered (when given) to 1 when the product offers the operation at all.
u16 MDH_SequenceArrayGet(const MDS_Arguments* arguments, const MDS_ActionEntry** init,
                         const MDS_ActionEntry** load, const MDS_ActionEntry** unload, u8* offered);
u16 MDH_LoadCalibrateActionArrayGet(const MDS_Arguments* arguments, const MDS_ActionEntry** array,
                                    u8* offered);
u16 MDH_BayOpenActionArrayGet(const MDS_Arguments* arguments, const MDS_ActionEntry** array,
                              u8* offered);
u16 MDH_BayLoadActionArrayGet(const MDS_Arguments* arguments, const MDS_ActionEntry** array,
                              u8* offered);
u16 MDH_BayUnloadActionArrayGet(const MDS_Arguments* arguments, const MDS_ActionEntry** array,
                                u8* offered);
u16 MDH_ReleaseActionArrayGet(const MDS_Arguments* arguments, const MDS_ActionEntry** array,
                              u8* offered);
u16 MDH_AutoCalibrateActionArrayGet(const MDS_Arguments* arguments, const MDS_ActionEntry** array,
                                    u32* period, u8* offered);
u16 MDH_ServiceActionArrayGet(const MDS_Arguments* arguments, const MDS_ActionEntry** array,
                              u8* offered);

u16 MDH_ProcessorCountGet(u16* count);
// Sends release 7671 to a processor for the requester.
u16 MDH_ReleaseSend(u16 processor, void* callback_data, MDH_Callback callback,
                    MDS_Arguments* arguments);
// True when every processor that the media's init, load and unload arrays
// name is initialised.
bool MDH_SequenceArrayCheck(const MDS_Arguments* arguments);
bool MDHCORE_SequenceTasksInitialized(const MDS_Arguments* arguments);
bool MDH_AllProcessorsIdle();
// The suspend answers Resume, Cancel, Release and Media removed.
u16 MDH_SuspendContinueSend(u16 processor);
u16 MDH_SuspendCancelSend(u16 processor);
u16 MDH_SuspendReleaseSend(u16 processor);
u16 MDH_SuspendMediaRemovedSend(u16 processor);
u16 MDH_ProcessorTaskCancel(u16 processor);
bool MDH_ProcessorIsIdle(u16 processor);
// Records the kind of media on the drum from a media type; refused while the
// engine runs.
u16 MDH_EngineMediaKindSet(u32 media_type);
// True while media lies partly on the drum.
bool MDH_DrumPartiallyLoadedGet();
bool MDH_DrumLoadedGet();
// Selectors 0..6 set or clear processor 0..6's simulation flag (4 is the
// engine), 7 the whole handler's byte; any other selector returns 1.
u16 MDH_SimulationSet(u8 selector, u8 on);
// Selector 0 reads the engine processor's flag, 1 the whole handler's
// byte; any other selector returns 1 and leaves the output alone.
u16 MDH_SimulationGet(u8 selector, u8* on);

// A cassette bay: its media and plate count (bays 1..4).
struct MDH_BayRecord {
    u32 state;
    u32 second;
    u16 third;
    MDS_Arguments media;
    u16 plate_count;
    u8 change_counter;
    u8 empty;
    u8 spare;
    u32 open_state;
    u8 last;
};
inline constexpr u8 MDH_BAYS_MAX = 4;
using MDH_BayStatusCallback = void (*)(u8 bay);

u16 MDH_BayConfigSet(u8 bay, const MDH_BayRecord* record);
u16 MDH_BayRecordGet(u8 bay, MDH_BayRecord* record);
void MDH_BayStatusCallbackSet(MDH_BayStatusCallback callback);
u16 MDH_CommandNotSupported();
// Checks media arguments against what this machine can handle: 0 or the
// error code.
u16 MDH_MediaValidate(MDS_Arguments arguments);
u16 MDH_MediaDefaultsSet(MDS_Arguments* arguments);
