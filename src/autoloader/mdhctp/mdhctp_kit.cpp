// The device-action kit shared by the autoloader's processors: command
// checks, actuator rows, polls, trigger words, prompts, stepper routines and
// command dispatch.

#include "autoloader/mdhctp/mdhctp_kit.h"

#include <cmath>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"
#include "product/prdctp/prdctp.h"
#include "workstation/wmd/wmd.h"

namespace {

// Poll interval passed to MDHCTPKIT_PollUntil while a processor waits on a trigger word.
constexpr u32 MDHKIT_TRIGGER_POLL = 2;
// Jog, MoveTo and Home differ only in which of position, distance and home velocity is non-zero. A
// target of exactly 0 is therefore sent as 0.001 mm, so it stays non-zero.
constexpr double MDHKIT_ZERO_TARGET = 0.001;
// After a homing move, a previous position more than 1 mm away from zero raises the losing-steps
// warning.
constexpr double MDHKIT_LOSING_STEPS_MM = 1.0;
// Register read by MDHCTPKIT_MicroStepRaise to learn the motor's own microstep rate.
constexpr u32 MDHKIT_MICROSTEP_REGISTER = 2;

// Prints the refused command's text and returns false so callers can return it directly. Any error
// code must already be recorded on the processor.
bool MDHKIT_Refused(u16 p, const char* text) {
    VBS_Printf(MDH_SERVICE, "Error detected - not doing command (%s)\n",
               text != nullptr ? text : "");
    (void)p;
    return false;
}

// MDHIO_NONE becomes nullptr, so the actuator command has no point in that position.
const IosPointHandle* MDHKIT_Point(MdhctpIo point) {
    return point == MDHIO_NONE ? nullptr : &MDHCTP_Io[point];
}

// Fills the motion record and starts the move. stop_sensor is cleared afterwards, so a later move
// on the same record does not stop on this sensor.
bool MDHKIT_Motion(MDH_StepperMotion* m, double position, double distance, double home_velocity,
                   double velocity, double acceleration, bool wait,
                   const IosPointHandle* stop_sensor) {
    m->position = position;
    m->distance = distance;
    m->home_velocity = home_velocity;
    m->velocity = velocity;
    m->acceleration = acceleration;
    m->velocity_word = 0;
    m->wait = wait ? 1 : 0;
    m->stop_sensor = stop_sensor;
    const bool ok = MDHCORE_MotorMove(m);
    m->stop_sensor = nullptr;
    return ok;
}

} // namespace

// ---- Command check and simulation ----------------------------------------------------------

bool MDHCTPKIT_Simulated(u16 p) {
    // Simulation is on when either the global switch or this processor's own flag is set.
    return MDH_Simulation != 0 || MDHCORE_FlagGet(p, MDH_FLAG_SIMULATION);
}

// The abort check applies to every kind and comes before the kind-specific checks. A refusal
// returns false, and the processor's error is recorded first where this code sets one.
bool MDHCTPKIT_CommandCheck(u16 p, const char* text, MdhctpCheck kind) {
    if (text != nullptr && text[0] != '\0')
        VBS_Printf(MDH_SERVICE, "%s\n", text);
    if (MDHCORE_AbortCheck(p))
        return MDHKIT_Refused(p, text);
    switch (kind) {
    case MdhctpCheck::ABORT:
        return true;
    case MdhctpCheck::WITH_CASSETTE:
        // The cassette processor's code and buttons are copied to this processor, so the refusal
        // here reports the cassette's fault.
        if (MDHCORE_AbortCheck(MDHCTP_CASSETTE)) {
            u16 code = 0;
            u32 buttons = 0;
            MDHCORE_ErrorGet(MDHCTP_CASSETTE, &code, &buttons);
            MDHCORE_ErrorSet(p, code, buttons);
            return MDHKIT_Refused(p, text);
        }
        return true;
    // Skipped in simulation. A safety-loop fault is recorded with its own code and the Resume
    // button.
    case MdhctpCheck::SAFETY_LOOP: {
        if (MDHCTPKIT_Simulated(p))
            return true;
        const u16 loop = PRD_SafetyLoopCheck();
        if (loop == 0)
            return true;
        MDHCORE_ErrorSet(p, loop, MDH_BUTTON_RESUME);
        VBS_Printf(MDH_SERVICE, "Safety loop fault detected - not doing command (%s)\n",
                   text != nullptr ? text : "");
        return false;
    }
    // The previous fault is cleared the first time it is seen, so a second check passes. That
    // first check refuses only if media is still on the load table, recording an abort with
    // Release.
    case MdhctpCheck::PREVIOUS_FAULT:
        if (MDHCTP_LoadTablePreviousFault == 0)
            return true;
        VBS_Printf(MDH_SERVICE, "Previous fault detected - clearing fault status\n");
        MDHCTP_LoadTablePreviousFault = 0;
        if (MDHCTP_MhAuto.media_on_load_table == 0)
            return true;
        VBS_Printf(MDH_SERVICE, "Media on load table - forcing cleanup\n");
        MDHCORE_ErrorSet(p, MDH_ERR_ABORTED, MDH_BUTTON_RELEASE);
        return false;
    }
    return true;
}

// ---- Actuator rows ----------------------------------------------------------------------------

bool MDHCTPKIT_OnOrBypassed(MdhctpIo point) {
    // A bypassed point counts as both on and off, so it never holds up a row.
    return MDHCTP_PointBypassed(point) || MDHCTP_PointRead(point);
}

bool MDHCTPKIT_OffOrBypassed(MdhctpIo point) {
    return MDHCTP_PointBypassed(point) || !MDHCTP_PointRead(point);
}

// A row with an analog point never counts as already there, so it is always run. Otherwise every
// slot must read as arrived: its on output set, its off output clear, its arrive sensor on and its
// leave sensor off, with bypassed sensors passing. A row with no slots counts as there.
bool MDHCTPKIT_RowAlreadyThere(const MdhctpActuatorRow& row) {
    if (row.analog != MDHIO_NONE)
        return false;
    for (u16 i = 0; i < row.slots; ++i) {
        const MdhctpActuatorSlot& s = row.slot[i];
        if (s.on != MDHIO_NONE && !MDHCTP_PointRead(s.on))
            return false;
        if (s.off != MDHIO_NONE && MDHCTP_PointRead(s.off))
            return false;
        if (s.arrive != MDHIO_NONE && !MDHCTPKIT_OnOrBypassed(s.arrive))
            return false;
        if (s.leave != MDHIO_NONE && !MDHCTPKIT_OffOrBypassed(s.leave))
            return false;
    }
    return true;
}

bool MDHCTPKIT_RowRunWith(u16 p, const MdhctpActuatorRow& row, MDH_ActuatorCommand* c) {
    MDHCORE_ActuatorCommandClear(c);
    // At most MDH_ACTUATOR_SLOTS slots are copied. The third error of each slot is the row's
    // analog error.
    for (u16 i = 0; i < row.slots && i < MDH_ACTUATOR_SLOTS; ++i) {
        const MdhctpActuatorSlot& s = row.slot[i];
        c->on[i] = MDHKIT_Point(s.on);
        c->off[i] = MDHKIT_Point(s.off);
        c->arrive[i] = MDHKIT_Point(s.arrive);
        c->leave[i] = MDHKIT_Point(s.leave);
        c->errors[i][0] = s.arrive_error;
        c->errors[i][1] = s.leave_error;
        c->errors[i][2] = row.analog_error;
    }
    c->analog = MDHKIT_Point(row.analog);
    c->limit = row.limit;
    c->direction = row.rising ? 1 : 0;
    c->timeout = row.timeout;
    c->settle = row.settle;
    c->arrive_text = row.arrive_text;
    c->leave_text = row.leave_text;
    c->timing_record = row.statistic;
    return MDHCORE_ActuatorMove(c, p, row.slots);
}

// All rows run for processor p share the record MDHCTP_Actuators[p].
bool MDHCTPKIT_RowRun(u16 p, const MdhctpActuatorRow& row) {
    return MDHCTPKIT_RowRunWith(p, row, &MDHCTP_Actuators[p]);
}

// The steps run in order: command check, then simulation, which prints simulation_text and reports
// success without moving, then the already-there test, then the real move.
bool MDHCTPKIT_RowStep(u16 p, MdhctpCheck kind, const char* text, const char* simulation_text,
                       const MdhctpActuatorRow& row) {
    if (!MDHCTPKIT_CommandCheck(p, text, kind))
        return false;
    if (MDHCTPKIT_Simulated(p)) {
        VBS_Printf(MDH_DEBUG, "%s", simulation_text);
        return true;
    }
    if (MDHCTPKIT_RowAlreadyThere(row))
        return true;
    return MDHCTPKIT_RowRun(p, row);
}

// ---- Trigger words ----------------------------------------------------------------------------

u32 MDHCTPKIT_TriggerTake(std::atomic<u32>& word, u32 go) {
    // Takes the word only when it holds go, release or done, and sets it back to idle in the same
    // atomic step. If another task changes the word in between, compare_exchange_weak reloads
    // value and the test runs again. Any other value is left for its owner; for example, the word
    // holding 4 while go is 5 returns idle and leaves the 4 in place.
    u32 value = word.load();
    while (value == go || value == MDHCTP_TRIGGER_RELEASE || value == MDHCTP_TRIGGER_DONE) {
        if (word.compare_exchange_weak(value, MDHCTP_TRIGGER_IDLE))
            return value;
    }
    return MDHCTP_TRIGGER_IDLE;
}

// Returns true only for the go value. Release sets the cancelled flag and queues a jump to
// release_table. Done, a timeout or an abort of the poll returns false with no jump.
bool MDHCTPKIT_TriggerWait(u16 p, std::atomic<u32>& word, u32 go,
                           const MDH_SequenceStep* release_table) {
    u32 taken = MDHCTP_TRIGGER_IDLE;
    const MdhctpPoll poll = MDHCTPKIT_PollUntil(
        p,
        [&] {
            taken = MDHCTPKIT_TriggerTake(word, go);
            return taken != MDHCTP_TRIGGER_IDLE;
        },
        MDHKIT_TRIGGER_POLL);
    if (poll != MdhctpPoll::MET)
        return false;
    if (taken == go)
        return true;
    if (taken == MDHCTP_TRIGGER_RELEASE) {
        MDHCORE_FlagSet(p, MDH_FLAG_CANCELLED, true);
        MDH_Processors[p].jump_request = release_table;
    }
    return false;
}

// ---- Prompts ----------------------------------------------------------------------------------

bool MDHCTPKIT_PromptClose(u16 p, MdhctpPrompt& prompt) {
    // The slot is forgotten even when removal fails, so a second close returns true. A removal
    // failure is recorded with buttons 13.
    if (prompt.slot == WMD_PROMPT_NONE)
        return true;
    const u16 status = WMD_PromptRemove(&prompt.slot);
    prompt.slot = WMD_PROMPT_NONE;
    prompt.code = 0;
    if (status != 0) {
        MDHCORE_ErrorSet(p, status, MDHCTP_BUTTONS_13);
        return false;
    }
    return true;
}

// Any earlier prompt is closed first. If setup or activation fails, the newly allocated slot is
// removed again. On success the slot and code are kept, and the code is reported as informational.
bool MDHCTPKIT_PromptOpen(u16 p, MdhctpPrompt& prompt, u16 code) {
    MDHCTPKIT_PromptClose(p, prompt);
    u8 slot = WMD_PROMPT_NONE;
    u16 status = WMD_PromptAllocate(&slot);
    if (status == 0) {
        status = WMD_PromptSetup(slot, 0, WMD_PROMPT_GENERAL, code, nullptr, nullptr);
        if (status == 0)
            status = WMD_PromptActivate(slot);
        if (status != 0)
            WMD_PromptRemove(&slot);
    }
    if (status != 0) {
        MDHCORE_ErrorSet(p, status, MDHCTP_BUTTONS_13);
        return false;
    }
    prompt.slot = slot;
    prompt.code = code;
    ERR_ErrorReport(code, ERR_CAT_INFORMATIONAL);
    return true;
}

// ---- Stepper routines -------------------------------------------------------------------------

bool MDHCTPKIT_Jog(MDH_StepperMotion* m, double distance, double velocity, double acceleration,
                   bool wait) {
    if (distance == 0.0)
        distance = MDHKIT_ZERO_TARGET;
    // The distance is printed in thousandths; for example, 12.5 mm prints as 12500.
    VBS_Printf(MDH_DEBUG, "Distance = %y mm\n", static_cast<s32>(std::lround(distance * 1000.0)));
    return MDHKIT_Motion(m, 0.0, distance, 0.0, velocity, acceleration, wait, nullptr);
}

bool MDHCTPKIT_MoveTo(MDH_StepperMotion* m, double position, double velocity, double acceleration,
                      bool wait, u16 initialised_error) {
    // An initialised_error of 0 skips the check. Otherwise an uninitialised processor refuses the
    // move with that code and all buttons.
    if (initialised_error != 0 && !MDHCORE_FlagGet(m->processor, MDH_FLAG_INITIALIZED)) {
        MDHCORE_ErrorSet(m->processor, initialised_error, MDHCTP_BUTTONS_ALL);
        return false;
    }
    if (position == 0.0)
        position = MDHKIT_ZERO_TARGET;
    VBS_Printf(MDH_DEBUG, "Position = %y mm\n", static_cast<s32>(std::lround(position * 1000.0)));
    return MDHKIT_Motion(m, position, 0.0, 0.0, velocity, acceleration, wait, nullptr);
}

bool MDHCTPKIT_CheckedJog(MdhctpCheck kind, const char* text, MDH_StepperMotion* m, double distance,
                          double velocity, double acceleration, bool wait) {
    if (!MDHCTPKIT_CommandCheck(m->processor, text, kind))
        return false;
    // In simulation the checked variants report success without moving the motor.
    if (MDHCTPKIT_Simulated(m->processor))
        return true;
    return MDHCTPKIT_Jog(m, distance, velocity, acceleration, wait);
}

bool MDHCTPKIT_CheckedMoveTo(MdhctpCheck kind, const char* text, MDH_StepperMotion* m,
                             double position, double velocity, double acceleration, bool wait,
                             u16 initialised_error) {
    if (!MDHCTPKIT_CommandCheck(m->processor, text, kind))
        return false;
    if (MDHCTPKIT_Simulated(m->processor))
        return true;
    return MDHCTPKIT_MoveTo(m, position, velocity, acceleration, wait, initialised_error);
}

// The homing move always waits. On an already initialised processor, the position read before
// zeroing measures the drift; for example, -1.2345 mm is over 1 mm and is reported as 1235
// thousandths. The position is then set to 0 whether or not the read worked.
bool MDHCTPKIT_Home(MDH_StepperMotion* m, double velocity) {
    if (!MDHKIT_Motion(m, 0.0, 0.0, velocity, 0.0, 0.0, true, nullptr))
        return false;
    if (MDHCORE_FlagGet(m->processor, MDH_FLAG_INITIALIZED)) {
        double position = 0.0;
        if (SMC_PositionGetUnits(m->motor, &position) == 0 &&
            std::fabs(position) > MDHKIT_LOSING_STEPS_MM) {
            const u32 thousandths = static_cast<u32>(std::lround(std::fabs(position) * 1000.0));
            ERR_ErrorReport(ERR_ParamErrorCreate(MDHCTP_ERR_LOSING_STEPS,
                                                 SMC_MotorNameGet(m->motor), thousandths),
                            ERR_CAT_WARNING);
        }
    }
    const u16 status = SMC_PositionSetUnits(m->motor, 0.0);
    if (status != 0) {
        MDHCORE_ErrorSet(m->processor, status, MDHCTP_BUTTONS_ALL);
        return false;
    }
    return true;
}

// Recovery runs only when the recorded error's code is MDHCTP_ERR_HOME_HIT. The sequence is: warn,
// jog off by jog_off at home velocity, re-home, then call move once more. A second failure is
// returned as it is.
bool MDHCTPKIT_MoveWithHomeRecovery(MDH_StepperMotion* m, bool (*move)(), double jog_off,
                                    double home_velocity) {
    if (move())
        return true;
    u16 code = 0;
    MDHCORE_ErrorGet(m->processor, &code, nullptr);
    if (ERR_ParamErrorCodeGet(code) != MDHCTP_ERR_HOME_HIT)
        return false;
    ERR_ErrorReport(MDHCTP_ERR_HOME_HIT, ERR_CAT_WARNING);
    NU_Sleep(10);
    if (!MDHCTPKIT_Jog(m, jog_off, home_velocity, home_velocity, true))
        return false;
    NU_Sleep(20);
    if (!MDHCTPKIT_Home(m, home_velocity))
        return false;
    NU_Sleep(10);
    return move();
}

// *saved holds the motor's own rate and is read only while it is 0, so raising twice keeps the
// original. An own rate of 0 is refused, since it would divide by zero. The position is rescaled
// to the new rate; for example, 1000 at rate 8 raised to 64 becomes 8000. If the position cannot
// be set, the old rate is restored and *saved is cleared.
bool MDHCTPKIT_MicroStepRaise(MDH_StepperMotion* m, u8 rate, u32* saved) {
    s32 position = 0;
    u16 status = SMC_PositionGet(m->motor, &position);
    if (status == 0 && *saved == 0) {
        u32 own = 0;
        status = SMC_RegisterRead(m->motor, MDHKIT_MICROSTEP_REGISTER, &own);
        *saved = status == 0 ? own : 0;
        if (status == 0 && own == 0)
            status = MDH_ERR_STEPPER_PARAMETER;
    }
    if (status == 0) {
        status = SMC_MicroStepSet(m->motor, rate);
        if (status == 0) {
            status = SMC_PositionSet(m->motor, static_cast<s32>(static_cast<s64>(position) * rate /
                                                                static_cast<s64>(*saved)));
            if (status != 0)
                SMC_PositionSet(m->motor, position);
        }
        if (status != 0) {
            SMC_MicroStepSet(m->motor, static_cast<u8>(*saved));
            *saved = 0;
        }
    }
    if (status != 0) {
        MDHCORE_ErrorSet(m->processor, status, MDHCTP_BUTTONS_ALL);
        return false;
    }
    return true;
}

// The rate argument must be the raised rate used in MDHCTPKIT_MicroStepRaise. *saved is cleared
// before any work, so a failed restore is not tried again.
bool MDHCTPKIT_MicroStepRestore(MDH_StepperMotion* m, u8 rate, u32* saved) {
    if (*saved == 0)
        return true;
    const u32 own = *saved;
    *saved = 0;
    s32 position = 0;
    u16 status = SMC_PositionGet(m->motor, &position);
    if (status == 0)
        status = SMC_MicroStepSet(m->motor, static_cast<u8>(own));
    if (status == 0) {
        // To the nearest step of the motor's own rate.
        const s64 scaled = static_cast<s64>(position) * static_cast<s64>(own);
        // Rounds half away from zero. For example, 8003 at rate 64 with own rate 8 gives 64024 +
        // 32 = 64056, and 64056 / 64 = 1000; -8003 gives -1000.
        const s64 rounded = (scaled + (scaled >= 0 ? rate / 2 : -(rate / 2))) / rate;
        status = SMC_PositionSet(m->motor, static_cast<s32>(rounded));
    }
    if (status != 0) {
        MDHCORE_ErrorSet(m->processor, status, MDHCTP_BUTTONS_ALL);
        return false;
    }
    return true;
}

// If the sensor already reads on, the motor does not move. Otherwise it moves toward position,
// waits, and stops on that sensor.
bool MDHCTPKIT_SensorSearch(MDH_StepperMotion* m, MdhctpIo sensor, double position, double velocity,
                            double acceleration) {
    if (MDHCTP_PointRead(sensor))
        return true;
    if (position == 0.0)
        position = MDHKIT_ZERO_TARGET;
    return MDHKIT_Motion(m, position, 0.0, 0.0, velocity, acceleration, true, &MDHCTP_Io[sensor]);
}

// ---- Command dispatch -------------------------------------------------------------------------

bool MDHCTPKIT_CommandDispatch(u16 p, MsgRecord* message, const char* name, const char* noun,
                               const MdhctpCommandEntry* table, u16 count) {
    u16 code = 0;
    MSG_CmdCodeGet(message, &code);
    VBS_Printf(MDH_DEBUG, "%s command received %d\n", name, static_cast<int>(code));
    // The table is searched in order, and the first entry with a matching code is run.
    for (u16 i = 0; i < count; ++i) {
        if (table[i].code == code)
            return table[i].run();
    }
    VBS_Printf(MDH_CUSTOMER, "%s: unrecognized %s command!\n", "Error", noun);
    // Recorded on the processor, so the finished command reports it; a
    // failure with no recorded error would read as 40201 instead.
    MDHCORE_ErrorSet(p, MDH_ERR_UNKNOWN_COMMAND, 0);
    return false;
}

// ---- Console service moves --------------------------------------------------------------------

bool MDHCTPKIT_ServiceMotion(u16 processor, const MdhctpServiceMotion& motion, bool jog) {
    // The console arguments give the amount and the velocity in thousandths of a mm and mm/s. A
    // velocity of 0 uses the motion's default; for example, amount 2500 with velocity 0 becomes
    // 2.5 mm at motion.velocity. The call always waits and passes motion.hold through.
    const MDS_Arguments* a = MDH_Processors[processor].arguments;
    if (a == nullptr || a->motion_parameters == nullptr) {
        MDHCORE_ErrorSet(processor, MDH_ERR_PARAMETER_COUNT, 0);
        return false;
    }
    const auto* pair = static_cast<const MdhctpServiceMove*>(a->motion_parameters);
    const char* what = jog ? "jog" : "move to";
    if (pair->velocity != 0)
        MON_Printf("%s %s %y mm at %y mm/s\n", motion.device, what, pair->amount,
                   static_cast<s32>(pair->velocity));
    else
        MON_Printf("%s %s %y mm\n", motion.device, what, pair->amount);
    const double velocity = pair->velocity == 0 ? motion.velocity : pair->velocity / 1000.0;
    return (jog ? motion.jog : motion.move)(pair->amount / 1000.0, velocity, motion.acceleration,
                                            true, motion.hold);
}
