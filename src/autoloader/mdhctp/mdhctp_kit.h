// The device-action kit: what the step functions of every autoloader
// processor share, so that each processor's file holds only its own rows,
// texts and positions.
//
// - Command check (MDHCTPKIT_CommandCheck): traces the action's text and
//   refuses the action while an abort or blocking error stands; the kinds
//   add the safety loop (picker), the previous-fault flag (load table) or
//   the cassette unit's abort (the fetcher's slipsheet remover).
// - Simulation (MDHCTPKIT_Simulated): the handler's switch or the
//   processor's own flag.
// - Actuator rows (MdhctpActuatorRow): outputs, sensors, time-out, settle
//   and error slots as constant data; MDHCTPKIT_RowAlreadyThere tells
//   whether the row's target already holds (a bypassed sensor counts as
//   there) and MDHCTPKIT_RowRun runs it on the processor's own actuator
//   record. MDHCTPKIT_RowStep is the whole step: check, simulation text,
//   already there, run.
// - Polls (MDHCTPKIT_PollUntil): every wait on a sensor or a shared word
//   sleeps between looks, runs the processor's abort check on every pass
//   and, where the caller gives one, ends at a bound.
// - Trigger words (MDHCTPKIT_TriggerWait): a word read and cleared in one
//   step, so a value written while the waiter looks is never lost.
// - Prompts (MdhctpPrompt): one workstation prompt a processor keeps open.
// - Stepper routines on a processor's MDH_StepperMotion: jog and move (a 0
//   target becomes 0.001 mm, optional initialised check), home (with the
//   losing-steps warning), move with home-sensor recovery, micro-step raise
//   and restore with a save word, and a sensor search.
// - Command dispatch (MdhctpCommandEntry, MDHCTPKIT_CommandDispatch): a
//   processor's code table; an unknown code is recorded as 40203 on the
//   processor, so the requester sees the failure.
#pragma once

#include <atomic>

#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "media/mdh/mdh.h"

// ---- Command check and simulation ----------------------------------------------------------

enum class MdhctpCheck : u8 {
    ABORT,          // the processor's abort check
    SAFETY_LOOP,    // and, outside simulation, the product's safety loop
    PREVIOUS_FAULT, // and the load table's previous-fault flag
    WITH_CASSETTE,  // and processor 0's abort check
};

// Suspend buttons the autoloader's actions offer most.
inline constexpr u32 MDHCTP_BUTTONS_ALL =
    MDH_BUTTON_RESUME | MDH_BUTTON_CANCEL | MDH_BUTTON_EJECT | MDH_BUTTON_RELEASE;           // 15
inline constexpr u32 MDHCTP_BUTTONS_RESUME_RELEASE = MDH_BUTTON_RESUME | MDH_BUTTON_RELEASE; // 9
inline constexpr u32 MDHCTP_BUTTONS_13 =
    MDH_BUTTON_RESUME | MDH_BUTTON_EJECT | MDH_BUTTON_RELEASE; // 13

// Prints `text` (when given) and answers false, with the refusal traced
// and the reason recorded, when the action must not run.
bool MDHCTPKIT_CommandCheck(u16 processor, const char* text, MdhctpCheck kind);
bool MDHCTPKIT_Simulated(u16 processor);

// The small helpers of every processor's step functions, for processor P;
// a processor's file takes the ones it uses by name
// (`constexpr auto Fail = MdhctpSteps<P>::Fail;`).
template <u16 P> struct MdhctpSteps {
    static bool Sim() { return MDHCTPKIT_Simulated(P); }
    // Prints a step's simulation line; the step succeeds.
    static bool SimText(const char* text) {
        VBS_Printf(MDH_DEBUG, "%s", text);
        return true;
    }
    // Records the step's error with the suspend buttons offered; the step fails.
    static bool Fail(u16 code, u32 buttons) {
        MDHCORE_ErrorSet(P, code, buttons);
        return false;
    }
    static const MDS_Arguments* Arguments() { return MDH_Processors[P].arguments; }
    // The bay of the running command, 0 without one.
    static u8 Bay() {
        const MDS_Arguments* a = Arguments();
        return a != nullptr ? a->bay : 0;
    }
};

// ---- Actuator rows ----------------------------------------------------------------------------

inline constexpr MdhctpIo MDHIO_NONE = MDHIO_COUNT;

struct MdhctpActuatorSlot {
    MdhctpIo on = MDHIO_NONE;
    MdhctpIo off = MDHIO_NONE;
    MdhctpIo arrive = MDHIO_NONE;
    MdhctpIo leave = MDHIO_NONE;
    u16 arrive_error = MDH_ERR_NO_ERROR_CODE;
    u16 leave_error = MDH_ERR_NO_ERROR_CODE;
};

struct MdhctpActuatorRow {
    MdhctpActuatorSlot slot[MDH_ACTUATOR_SLOTS];
    u16 slots = 1;
    u32 timeout = 0; // ticks
    u32 settle = 0;  // ticks
    // An analog group that must cross `limit` (reached at or above it when
    // `rising`), instead of sensors.
    MdhctpIo analog = MDHIO_NONE;
    u32 limit = 0;
    bool rising = true;
    u16 analog_error = MDH_ERR_NO_ERROR_CODE;
    // What a time-out calls reaching and leaving a sensor (none: the
    // actuator's default words).
    const char* arrive_text = nullptr;
    const char* leave_text = nullptr;
    // The statistics record the move's times go to (0: none).
    u32 statistic = 0;
};

bool MDHCTPKIT_RowAlreadyThere(const MdhctpActuatorRow& row);
// Runs the row as `processor` on that processor's actuator record.
bool MDHCTPKIT_RowRun(u16 processor, const MdhctpActuatorRow& row);
bool MDHCTPKIT_RowRunWith(u16 processor, const MdhctpActuatorRow& row, MDH_ActuatorCommand* record);
// Check with `text`, simulation with `simulation_text`, already there,
// run.
bool MDHCTPKIT_RowStep(u16 processor, MdhctpCheck kind, const char* text,
                       const char* simulation_text, const MdhctpActuatorRow& row);

// A sensor (or a drive) is "on" for a check: on, or bypassed.
bool MDHCTPKIT_OnOrBypassed(MdhctpIo point);
bool MDHCTPKIT_OffOrBypassed(MdhctpIo point);

// ---- Console service moves --------------------------------------------------------------------

// The service move's argument pair, found through the command arguments'
// motion parameters: a distance (jog, signed) or a position in µm and a
// velocity in µm/s (0: the default).
struct MdhctpServiceMove {
    s32 amount;
    u32 velocity;
};

// How one device runs a console's service jog or move.
struct MdhctpServiceMotion {
    const char* device;  // printed: "<device> jog %y mm", "<device> move to %y mm"
    double velocity;     // mm/s, when the pair gives none
    double acceleration; // mm/s²
    u8 hold;             // the stepper's hold current afterwards
    bool (*jog)(double distance, double velocity, double acceleration, bool wait, u8 hold);
    bool (*move)(double position, double velocity, double acceleration, bool wait, u8 hold);
};

// Runs the jog (or the move) of the running command's argument pair: prints
// what it does, then moves and waits. The device's jog and move run its
// command check and look at the simulation themselves. A command without
// its pair fails with the core's parameter-count error.
bool MDHCTPKIT_ServiceMotion(u16 processor, const MdhctpServiceMotion& motion, bool jog);

// ---- Polls ------------------------------------------------------------------------------------

enum class MdhctpPoll : u8 { MET, ABORTED, TIMED_OUT };

// Looks at `met` every `period` ticks until it holds. The processor's abort
// check runs on every pass (an abort ends the poll with its error
// recorded); `bound` ticks (0: none) end it with TIMED_OUT.
template <class Met>
MdhctpPoll MDHCTPKIT_PollUntil(u16 processor, Met met, u32 period, u32 bound = 0) {
    u32 waited = 0;
    for (;;) {
        if (met())
            return MdhctpPoll::MET;
        if (MDHCORE_AbortCheck(processor))
            return MdhctpPoll::ABORTED;
        if (bound != 0 && waited >= bound)
            return MdhctpPoll::TIMED_OUT;
        NU_Sleep(period == 0 ? 1 : period);
        waited += period == 0 ? 1 : period;
    }
}

// ---- Trigger words ----------------------------------------------------------------------------

inline constexpr u32 MDHCTP_TRIGGER_IDLE = 0;
inline constexpr u32 MDHCTP_TRIGGER_DONE = 1;
inline constexpr u32 MDHCTP_TRIGGER_RELEASE = 2;

// Takes the word's value and clears it in one step when it is `go`, done
// or release; other values stay. Answers the value taken, or idle.
u32 MDHCTPKIT_TriggerTake(std::atomic<u32>& word, u32 go);
// Waits (2-tick polls, abort check on each) for the go value, done or
// release. Go: success. Release: flag 32 and a jump to `release_table`,
// failure. Done: failure without a jump.
bool MDHCTPKIT_TriggerWait(u16 processor, std::atomic<u32>& word, u32 go,
                           const MDH_SequenceStep* release_table);

// ---- Prompts ----------------------------------------------------------------------------------

struct MdhctpPrompt {
    u8 slot = 0xFF;
    u16 code = 0;
};

// Closes an open prompt, then shows the error's prompt and reports the code
// as informational. A failing prompt call is recorded on the processor with
// buttons 13; the answer tells whether the prompt is up.
bool MDHCTPKIT_PromptOpen(u16 processor, MdhctpPrompt& prompt, u16 code);
bool MDHCTPKIT_PromptClose(u16 processor, MdhctpPrompt& prompt);

// ---- Stepper routines -------------------------------------------------------------------------

// Relative motion by `distance` mm (0 becomes 0.001 mm: a zero distance
// means "not a relative move" to the motion).
bool MDHCTPKIT_Jog(MDH_StepperMotion* motion, double distance, double velocity, double acceleration,
                   bool wait);
// Absolute motion to `position` mm (0 becomes 0.001 mm). With
// `initialised_error`, refused with that error (buttons 15) while the
// processor's flag 1 is clear.
bool MDHCTPKIT_MoveTo(MDH_StepperMotion* motion, double position, double velocity,
                      double acceleration, bool wait, u16 initialised_error = 0);
// A device's own jog and move, as the console and the steps call them: the
// motion's processor runs its command check of `kind` with `text` (the
// action's trace line; a refusal moves nothing), succeeds at once in
// simulation, else jogs or moves as above.
bool MDHCTPKIT_CheckedJog(MdhctpCheck kind, const char* text, MDH_StepperMotion* motion,
                          double distance, double velocity, double acceleration, bool wait);
bool MDHCTPKIT_CheckedMoveTo(MdhctpCheck kind, const char* text, MDH_StepperMotion* motion,
                             double position, double velocity, double acceleration, bool wait,
                             u16 initialised_error);
// Home motion at `velocity`; when the processor is initialised and the
// position read afterwards is off by more than 1 mm, the losing-steps
// warning 40255 is reported. The position counter becomes 0.
bool MDHCTPKIT_Home(MDH_StepperMotion* motion, double velocity);
// Runs `move`; when it fails because the motor hit its home sensor (40015),
// reports that as a warning, jogs off by `jog_off` mm, homes at
// `home_velocity` and runs `move` once more.
bool MDHCTPKIT_MoveWithHomeRecovery(MDH_StepperMotion* motion, bool (*move)(), double jog_off,
                                    double home_velocity);
// Raises the micro-step rate to `rate` (keeping the position), saving the
// motor's own rate in `*saved` unless one is saved; restore sets it back
// and forgets it.
bool MDHCTPKIT_MicroStepRaise(MDH_StepperMotion* motion, u8 rate, u32* saved);
bool MDHCTPKIT_MicroStepRestore(MDH_StepperMotion* motion, u8 rate, u32* saved);
// Moves to `position` until `sensor` comes on; succeeds at once when it is
// on; a motion that ends without it fails with 40243.
bool MDHCTPKIT_SensorSearch(MDH_StepperMotion* motion, MdhctpIo sensor, double position,
                            double velocity, double acceleration);

inline constexpr u16 MDHCTP_ERR_HOME_HIT = 40015;
inline constexpr u16 MDHCTP_ERR_LOSING_STEPS = 40255;

// ---- Command dispatch -------------------------------------------------------------------------

struct MdhctpCommandEntry {
    u16 code;
    bool (*run)();
};

// Prints "<name> command received %d", runs the entry of the code; an
// unknown code prints "%s: unrecognized <noun> command!" and records 40203.
bool MDHCTPKIT_CommandDispatch(u16 processor, MsgRecord* message, const char* name,
                               const char* noun, const MdhctpCommandEntry* table, u16 count);
template <u16 N>
bool MDHCTPKIT_CommandDispatch(u16 processor, MsgRecord* message, const char* name,
                               const char* noun, const MdhctpCommandEntry (&table)[N]) {
    return MDHCTPKIT_CommandDispatch(processor, message, name, noun, table, N);
}
