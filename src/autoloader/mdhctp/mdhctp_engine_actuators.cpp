// The engine's pneumatic and electric devices other than the backbone: the
// plate door, the load roller, the clamp actuator that opens the
// leading-edge clamp (LEC) and the trailing-edge clamps (TEC), the LEC and
// TEC locks, the two balance weights and the drum vacuum. Each action is one
// actuator row run on the engine's actuator record, wrapped in its checks;
// "engine time" exercises them all and reports how long each took.

#include <cstring>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_engine_load_private.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/drs/drs.h"

namespace {

// Every error that Steps and the kit record from this file is recorded on this processor, and that
// is where MDHCORE_ErrorGet reads it back.
constexpr u16 P = MDHCTP_ENGINE;
using Steps = MdhctpSteps<P>;
// Used as the last operand of an `||`, so a passing check records nothing and the step's result is
// whatever Fail returns.
constexpr auto Fail = Steps::Fail;

// Product timers: the LEC hold (its expiry releases the hold) and the
// delayed drum vacuum off.
constexpr u16 MDHCTPACT_TIMER_LEC_HOLD = 3;
// LecOn, LecOnForce and the TEC opening actions start this timer before they move; LecOff,
// LecOffNoWait and TecOff stop it once the clamp has closed.
constexpr u32 MDHCTPACT_LEC_HOLD_TICKS = 36000;
constexpr u16 MDHCTPACT_TIMER_DRUM_VACUUM = 5;
// DrumVacuumOffDelayed only starts this timer and returns at once; it switches no pump itself.
constexpr u32 MDHCTPACT_VACUUM_DELAY_TICKS = 12000;

// Each half of a lock pulse lasts this many ticks, so one MDHCTPACT_LockPulse sleeps 4 ticks.
constexpr u32 MDHCTPACT_LOCK_PULSE = 2;
// MDHCTPACT_LockTries calls MDHCTPACT_LockWithRetry up to this many times; with the lock sensors
// read, that is at most 6 lock moves and 6 pulses.
constexpr u16 MDHCTPACT_LOCK_TRIES = 3;
constexpr u16 MDHCTPACT_WEIGHT_TRIES = 3;
// One exercise is one on-pulse, one off-pulse, then this many on/off swaps of one tick each: 2 + 5
// × 2 = 12 one-tick sleeps.
constexpr u16 MDHCTPACT_EXERCISE_SWAPS = 5;
// The time-out of each vacuum wait's row; a reading that has not crossed its limit by then fails
// with 40729.
constexpr u32 MDHCTPACT_VACUUM_TIMEOUT = 200;
constexpr u32 MDHCTPACT_VACUUM_SETTLE = 200;
// The gap between the two pump starts when both pumps were off.
constexpr u32 MDHCTPACT_PUMP2_DELAY = 60;
constexpr u32 MDHCTPACT_PUMP_OFF_STAGGER = 40;
// The reading MDHCTPENGINE_DumpValveOff waits to rise to once the dump valve has closed, instead
// of the drum vacuum threshold.
constexpr u32 MDHCTPACT_DUMP_CLOSED_READING = 315;
// Converts clock ticks to the report's milliseconds: 14 ticks are printed as 700 ms.
constexpr u32 MDHCTPACT_MS_PER_TICK = 50;

// Only slot 0 is filled, and both of its error fields get the same code. The rest of the row is
// value-initialised to zero, including the analog fields that MDHCTPACT_VacuumWait uses.
constexpr MdhctpActuatorRow MDHCTPACT_Row(MdhctpIo on, MdhctpIo off, MdhctpIo arrive,
                                          MdhctpIo leave, u16 error, u32 timeout, u32 settle,
                                          u32 statistic) {
    MdhctpActuatorRow r{};
    r.slot[0] = MdhctpActuatorSlot{on, off, arrive, leave, error, error};
    r.timeout = timeout;
    r.settle = settle;
    r.statistic = statistic;
    return r;
}

// The actions, in the order of their rows.
enum MdhctpEngineAction : u16 {
    // PD_CLOSE is 0, and each enumerator is used directly as the index into MDHCTPACT_ROWS. A new
    // action must go in at the same place in both lists, or every later action would run its
    // neighbour's row.
    PD_CLOSE,
    PD_OPEN,
    ROLLER_ON,
    ROLLER_OFF,
    ROLLER_OFF_NO_WAIT,
    LEC_ON,
    LEC_ON_FORCE,
    LEC_OFF,
    LEC_OFF_NO_WAIT,
    LEC_LOCK,
    LEC_LOCK_NO_WAIT,
    LEC_UNLOCK,
    TEC_ON,
    TEC_ON_FORCE,
    TEC_OFF,
    TEC_LOCK,
    TEC_UNLOCK,
    TEC_UNLOCK_NO_WAIT,
    AWAY_RETRACT,
    AWAY_EXTEND,
    HOME_RETRACT,
    HOME_EXTEND,
};

// `text` is passed to MDHCTPENGINE_CommandCheck, which traces it. `simulation` goes to
// Steps::SimText in place of the move.
struct MdhctpEngineRow {
    const char* text;       // the command check's
    const char* simulation; // printed instead of the move when simulated
    MdhctpActuatorRow row;
};

// A row slot holding NONE names no output or sensor. Rows with NONE for both sensors and a zero
// time-out are the "no wait" rows.
constexpr MdhctpIo NONE = MDHIO_NONE;
// The "no wait" LEC rows carry this in place of an error code.
constexpr u16 SPARE = MDH_ERR_NO_ERROR_CODE;
// The rows whose statistic is "the previous one" set none: the actuator
// record is cleared after every move, so none is left to keep.
constexpr u32 PREVIOUS = 0;

// clang-format off
constexpr MdhctpEngineRow MDHCTPACT_ROWS[] = {
    {"Plate door close", "Plate door close ( simulation )\n",
     MDHCTPACT_Row(MDHIO_PD_CloseDrive, NONE, MDHIO_PD_SensorClosed, MDHIO_PD_SensorOpen, 40688, 100, 0, 346)},
    {"Plate door open", "Plate door open ( simulation )\n",
     MDHCTPACT_Row(NONE, MDHIO_PD_CloseDrive, MDHIO_PD_SensorOpen, MDHIO_PD_SensorClosed, 40688, 100, 0, 345)},
    {"Roller on", "Roller on ( simulation )\n",
     MDHCTPACT_Row(MDHIO_RLR_OnDrive, MDHIO_RLR_OffDrive, MDHIO_RLR_SensorOn, MDHIO_RLR_SensorOff, 40616, 100, 40, 307)},
    {"Roller off", "Roller off ( simulation )\n",
     MDHCTPACT_Row(MDHIO_RLR_OffDrive, MDHIO_RLR_OnDrive, MDHIO_RLR_SensorOff, MDHIO_RLR_SensorOn, 40616, 100, 0, 306)},
    {"Roller off (no wait)", "Roller off (no wait) ( simulation )\n",
     MDHCTPACT_Row(MDHIO_RLR_OffDrive, MDHIO_RLR_OnDrive, NONE, NONE, 40616, 0, 0, 306)},
    {"LEC on", "LEC on ( simulation )\n",
     MDHCTPACT_Row(MDHIO_LEC_OnDrive, MDHIO_LEC_OffDrive, MDHIO_LEC_SensorOn, MDHIO_LEC_SensorOff, 40663, 100, 20, 301)},
    {"LEC on (force)", "LEC on (force) ( simulation )\n",
     MDHCTPACT_Row(MDHIO_LEC_OnDrive, MDHIO_LEC_OffDrive, MDHIO_LEC_SensorOn, MDHIO_LEC_SensorOff, 40663, 100, 20, PREVIOUS)},
    {"LEC off", "LEC off ( simulation )\n",
     MDHCTPACT_Row(MDHIO_LEC_OffDrive, MDHIO_LEC_OnDrive, MDHIO_LEC_SensorOff, MDHIO_LEC_SensorOn, 40663, 100, 10, 300)},
    {"LEC off (no wait)", "LEC off (no wait) ( simulation )\n",
     MDHCTPACT_Row(MDHIO_LEC_OffDrive, MDHIO_LEC_OnDrive, NONE, NONE, SPARE, 0, 0, PREVIOUS)},
    {"LEC lock", "LEC lock ( simulation )\n",
     MDHCTPACT_Row(MDHIO_LEC_LockDrive, NONE, MDHIO_LEC_SensorLock, MDHIO_LEC_SensorUnlock, 40663, 80, 0, PREVIOUS)},
    {"LEC lock (no wait)", "LEC lock (no wait) ( simulation )\n",
     MDHCTPACT_Row(MDHIO_LEC_LockDrive, NONE, NONE, NONE, SPARE, 0, 0, PREVIOUS)},
    {"LEC unlock", "LEC unlock ( simulation )\n",
     MDHCTPACT_Row(NONE, MDHIO_LEC_LockDrive, MDHIO_LEC_SensorUnlock, MDHIO_LEC_SensorLock, 40663, 80, 0, PREVIOUS)},
    {"TEC on", "TEC on ( simulation )\n",
     MDHCTPACT_Row(MDHIO_LEC_OnDrive, MDHIO_LEC_OffDrive, MDHIO_LEC_SensorOn, MDHIO_LEC_SensorOff, 40664, 100, 20, 303)},
    {"TEC on", "TEC on ( simulation )\n",
     MDHCTPACT_Row(MDHIO_LEC_OnDrive, MDHIO_LEC_OffDrive, MDHIO_LEC_SensorOn, MDHIO_LEC_SensorOff, 40664, 100, 20, PREVIOUS)},
    {"TEC off", "TEC off ( simulation )\n",
     MDHCTPACT_Row(MDHIO_LEC_OffDrive, MDHIO_LEC_OnDrive, MDHIO_LEC_SensorOff, MDHIO_LEC_SensorOn, 40664, 100, 0, 302)},
    {"TEC lock", "TEC lock ( simulation )\n",
     MDHCTPACT_Row(NONE, MDHIO_TEC_UnlockDrive, MDHIO_TEC_SensorLock, MDHIO_TEC_SensorUnlock, 40664, 80, 0, 304)},
    {"TEC unlock", "TEC unlock ( simulation )\n",
     MDHCTPACT_Row(MDHIO_TEC_UnlockDrive, NONE, MDHIO_TEC_SensorUnlock, MDHIO_TEC_SensorLock, 40664, 80, 0, 305)},
    {"TEC unlock (no wait)", "TEC unlock (no wait) ( simulation )\n",
     MDHCTPACT_Row(MDHIO_TEC_UnlockDrive, NONE, NONE, NONE, SPARE, 0, 0, 305)},
    {"Retract the away side balance weight actuator", "Retract the away side balance weight actuator ( simulation )\n",
     MDHCTPACT_Row(NONE, MDHIO_BAL_AwaySideDrive, MDHIO_BAL_SensorAwaySideRetract, NONE, 40673, 100, 0, 354)},
    {"Extend the away side balance weight actuator", "Extend the away side balance weight actuator ( simulation )\n",
     MDHCTPACT_Row(MDHIO_BAL_AwaySideDrive, NONE, NONE, MDHIO_BAL_SensorAwaySideExtend, 40673, 100, 0, 353)},
    {"Retract the home side balance weight actuator", "Retract the home side balance weight actuator ( simulation )\n",
     MDHCTPACT_Row(NONE, MDHIO_BAL_HomeSideDrive, MDHIO_BAL_SensorHomeSideRetract, NONE, 40673, 100, 0, 352)},
    {"Extend the home side balance weight actuator", "Extend the home side balance weight actuator ( simulation )\n",
     MDHCTPACT_Row(MDHIO_BAL_HomeSideDrive, NONE, NONE, MDHIO_BAL_SensorHomeSideExtend, 40673, 100, 0, 351)},
};
// clang-format on

const MdhctpActuatorRow& MDHCTPACT_RowOf(MdhctpEngineAction a) {
    return MDHCTPACT_ROWS[a].row;
}

// How an action goes on after its opening: refused, done already (or
// simulated), or to be moved.
enum class MdhctpStart : u8 { REFUSED, DONE, MOVE };

// The order matters. The abort and safety-loop refusal comes before anything else. Simulation
// comes before any hardware read, so a simulated machine never reads its sensors. A row whose
// actuator already stands at its target reports DONE, so the caller skips its own prerequisites as
// well as the move.
MdhctpStart MDHCTPACT_Start(MdhctpEngineAction a) {
    const MdhctpEngineRow& r = MDHCTPACT_ROWS[a];
    if (!MDHCTPENGINE_CommandCheck(r.text))
        return MdhctpStart::REFUSED;
    if (MDHCTPENGINE_Simulated()) {
        Steps::SimText(r.simulation);
        return MdhctpStart::DONE;
    }
    return MDHCTPKIT_RowAlreadyThere(r.row) ? MdhctpStart::DONE : MdhctpStart::MOVE;
}

// MDHCTPKIT_RowRun runs the row on the engine's processor. On a failure it leaves a recorded
// error, which MDHCTPACT_MoveAllButtons reads back.
bool MDHCTPACT_Move(MdhctpEngineAction a) {
    return MDHCTPKIT_RowRun(P, MDHCTPACT_RowOf(a));
}

// The plain action: check, simulation, already there, the move.
bool MDHCTPACT_Step(MdhctpEngineAction a) {
    // REFUSED becomes false and DONE becomes true, so an action that is already done or simulated
    // passes without moving.
    const MdhctpStart start = MDHCTPACT_Start(a);
    if (start != MdhctpStart::MOVE)
        return start == MdhctpStart::DONE;
    return MDHCTPACT_Move(a);
}

// A failed move offers every button but Media Removed.
bool MDHCTPACT_MoveAllButtons(MdhctpEngineAction a) {
    // The failed run has already recorded its code. It is read back and recorded again with every
    // button but Media Removed; code stays 0 if nothing was recorded.
    if (MDHCTPACT_Move(a))
        return true;
    u16 code = 0;
    MDHCORE_ErrorGet(P, &code, nullptr);
    return Fail(code, MDHCTP_BUTTONS_ALL);
}

// ---- Valve exercise -----------------------------------------------------------------------------

// The first move of a valve pair after start-up, or after an emergency stop
// or pressure fault has cleared, first works the valve back and forth.
void MDHCTPACT_Exercise(u8& done, MdhctpIo on, MdhctpIo off) {
    // `done` is the per-pair flag in MDHCTP_EngineActuated. While it is set, later calls return at
    // once.
    if (done != 0)
        return;
    MDHCTP_OutputWrite(on, true);
    NU_Sleep(1);
    MDHCTP_OutputWrite(on, false);
    MDHCTP_OutputWrite(off, true);
    NU_Sleep(1);
    for (u16 i = 0; i < MDHCTPACT_EXERCISE_SWAPS; ++i) {
        MDHCTP_OutputWrite(on, true);
        MDHCTP_OutputWrite(off, false);
        NU_Sleep(1);
        MDHCTP_OutputWrite(on, false);
        MDHCTP_OutputWrite(off, true);
        NU_Sleep(1);
    }
    // Both drives are left off, so the move that follows switches on only the drive its row names.
    MDHCTP_OutputWrite(off, false);
    done = 1;
}

void MDHCTPACT_RollerExercise() {
    MDHCTPACT_Exercise(MDHCTP_EngineActuated.roller, MDHIO_RLR_OnDrive, MDHIO_RLR_OffDrive);
}

// The LEC and TEC actions share this flag, because the TEC rows drive the same LEC on and off
// outputs.
void MDHCTPACT_ClampExercise() {
    MDHCTPACT_Exercise(MDHCTP_EngineActuated.lec, MDHIO_LEC_OnDrive, MDHIO_LEC_OffDrive);
}

// ---- Drum current -------------------------------------------------------------------------------

// The drum's own continuous current: taken once from the servo's stored
// (configured) values, never from the working copy the LEC actions change.
s32 g_drum_current = -1;

// -1 means not yet known. The value is read once: if the servo read fails, it stays -1 and a later
// call tries again. LecOn, LecOff and LecOffNoWait call this before each raise of the current.
void MDHCTPACT_DrumCurrentRemember() {
    if (g_drum_current != -1)
        return;
    DrsServoParams params{};
    if (DRS_ServoParamsGet(&params) == 0)
        g_drum_current = params.Icts;
}

// Read-modify-write of the servo parameters in which only Icts changes. If the read fails, nothing
// is written and the read's status is returned.
u16 MDHCTPACT_DrumCurrentWrite(s32 thousandths) {
    DrsServoParams params{};
    u16 status = DRS_ServoParamsGet(&params);
    if (status == 0) {
        VBS_Printf(MDH_SERVICE, "Setting drum current to %y A\n", thousandths);
        params.Icts = thousandths;
        status = DRS_ServoParamsSet(&params);
    }
    return status;
}

// A servo failure is recorded with its own status as the error code and buttons 13.
bool MDHCTPACT_DrumCurrentSet(s32 thousandths) {
    const u16 status = MDHCTPACT_DrumCurrentWrite(thousandths);
    return status == 0 || Fail(status, MDHCTP_BUTTONS_13);
}

// Back to the drum's own current. On a path that already failed, the
// action's error stays the one recorded.
bool MDHCTPACT_DrumCurrentRestore(bool record) {
    // No remembered current means nothing to restore, and the step passes.
    if (g_drum_current == -1)
        return true;
    const u16 status = MDHCTPACT_DrumCurrentWrite(g_drum_current);
    // With `record` false, a failed write is ignored and true is returned, so the caller's earlier
    // error is not replaced.
    return status == 0 || !record || Fail(status, MDHCTP_BUTTONS_13);
}

// Ends an action that raised the drum current: a failure puts the drum's
// own current back before it is reported.
bool MDHCTPACT_FailRestoring() {
    // Always returns false, whether or not the restore worked, so that `return
    // MDHCTPACT_FailRestoring();` reports the original failure.
    MDHCTPACT_DrumCurrentRestore(false);
    return false;
}

// ---- LEC lock -----------------------------------------------------------------------------------

void MDHCTPACT_LockPulse(bool first) {
    // The drive is left at `!first`: off after a lock pulse, on after an unlock pulse. The lock or
    // unlock move that follows then sets it as its row needs.
    MDHCTP_OutputWrite(MDHIO_LEC_LockDrive, first);
    NU_Sleep(MDHCTPACT_LOCK_PULSE);
    MDHCTP_OutputWrite(MDHIO_LEC_LockDrive, !first);
    NU_Sleep(MDHCTPACT_LOCK_PULSE);
}

bool MDHCTPACT_LockSensorsBypassed() {
    return MDHCTP_PointBypassed(MDHIO_LEC_SensorLock) ||
           MDHCTP_PointBypassed(MDHIO_LEC_SensorUnlock);
}

// Locks (or unlocks); a lock that sticks is shaken loose with short pulses
// of the lock drive and tried again. Pulses lead with "on" for a lock.
bool MDHCTPACT_LockWithRetry(bool lock) {
    // With a lock sensor bypassed, the move is tried only once, after one pulse. Otherwise it is
    // tried first, and only on a failure shaken with two pulses (8 ticks) and tried again. LecLock
    // and LecUnlock run their own command check and simulation test, so in simulation the first
    // try passes.
    bool (*const move)() = lock ? MDHCTPENGINE_LecLock : MDHCTPENGINE_LecUnlock;
    if (MDHCTPACT_LockSensorsBypassed()) {
        MDHCTPACT_LockPulse(lock);
        return move();
    }
    if (move())
        return true;
    MDHCTPACT_LockPulse(lock);
    MDHCTPACT_LockPulse(lock);
    return move();
}

bool MDHCTPACT_LockTries(bool lock) {
    for (u16 i = 0; i < MDHCTPACT_LOCK_TRIES; ++i) {
        if (MDHCTPACT_LockWithRetry(lock))
            return true;
    }
    return false;
}

// ---- Drum vacuum --------------------------------------------------------------------------------

bool MDHCTPACT_DumpValve() {
    // With this hardware bit set, the output Pump2OrDumpValve is the dump valve and only Pump1 is
    // a pump. Without it, both outputs are pumps.
    return (MDHCTP_MhAuto.hardware_config & MDHCTP_HW_DUMP_VALVE) != 0;
}

u32 MDHCTPACT_VacuumReading() {
    return IOS_GroupValueRead(MDHCTP_Io[MDHIO_AI_DVP_Vac]);
}

// The same threshold serves both directions: "on" waits for the reading to rise to it, and "off"
// waits for the reading to fall below it.
u32 MDHCTPACT_VacuumThreshold() {
    return MDHCTP_Mh.drum_vac_off_thresh;
}

// Reads the point's current state, which for these outputs is whether the pump or valve is
// switched on.
bool MDHCTPACT_On(MdhctpIo point) {
    return MDHCTP_PointRead(point);
}

// Waits for the vacuum reading to reach `limit` (rising) or to fall below it.
bool MDHCTPACT_VacuumWait(u32 limit, bool rising) {
    // A row with only the analog fields set and no actuator slot, so the kit switches nothing and
    // only watches the reading for up to 200 ticks.
    MdhctpActuatorRow row{};
    row.analog = MDHIO_AI_DVP_Vac;
    row.limit = limit;
    row.rising = rising;
    row.analog_error = MDHCTPENGINE_ERR_DRUM_VACUUM_TIMEOUT;
    row.timeout = MDHCTPACT_VACUUM_TIMEOUT;
    return MDHCTPKIT_RowRun(P, row);
}

// The second pump starts a while after the first, so that both do not draw
// their starting current together.
bool MDHCTPACT_PumpsOn() {
    // Both pumps off: Pump1 starts, then after 60 ticks Pump2. Only Pump1 running: Pump2 starts
    // without a wait. Only Pump2 running: Pump1 starts without a wait. An abort during the wait
    // returns false with Pump1 on and Pump2 still off.
    const bool one = MDHCTPACT_On(MDHIO_DVP_Pump1);
    const bool two = MDHCTPACT_On(MDHIO_DVP_Pump2OrDumpValve);
    if (!one)
        MDHCTP_OutputWrite(MDHIO_DVP_Pump1, true);
    if (!one && !two && !MDHCTPENGINE_TimerWait(MDHCTPACT_PUMP2_DELAY))
        return false;
    if (!two)
        MDHCTP_OutputWrite(MDHIO_DVP_Pump2OrDumpValve, true);
    return true;
}

bool MDHCTPACT_PumpsOff() {
    // Pump1 always goes off at once. The 40-tick stagger is added only when both pumps were
    // running, and an abort during it returns false with Pump2 still on.
    const bool both = MDHCTPACT_On(MDHIO_DVP_Pump1) && MDHCTPACT_On(MDHIO_DVP_Pump2OrDumpValve);
    MDHCTP_OutputWrite(MDHIO_DVP_Pump1, false);
    if (both && !MDHCTPENGINE_TimerWait(MDHCTPACT_PUMP_OFF_STAGGER))
        return false;
    MDHCTP_OutputWrite(MDHIO_DVP_Pump2OrDumpValve, false);
    return true;
}

// Check and simulation of a vacuum action; true when it goes on.
bool MDHCTPACT_VacuumStart(const char* text, bool* result) {
    *result = false;
    // Three outcomes. A refused check gives false with *result false. Simulation gives false with
    // *result true. Otherwise it returns true. Callers return *result whenever this returns false,
    // so a simulated vacuum step passes without touching the outputs.
    if (!MDHCTPENGINE_CommandCheck(text))
        return false;
    if (MDHCTPENGINE_Simulated()) {
        VBS_Printf(MDH_DEBUG, "%s ( simulation )\n", text);
        *result = true;
        return false;
    }
    return true;
}

// ---- Engine time --------------------------------------------------------------------------------

struct MdhctpTimed {
    // `timeout_ms` and `post_delay_ms` are only printed in the report line; MDHCTPACT_Timed
    // neither waits for them nor enforces them.
    const char* label; // "... time"; its failure line ends in "failed"
    bool (*move)();
    u32 timeout_ms;
    u32 post_delay_ms;
    // Gets the actuator to where the timed move starts. Its time is not measured, and if it fails
    // the timed move does not run.
    bool (*before)(); // an untimed move to where the timed one starts
};

// The time is the difference of two clock reads around the move alone. Because the subtraction is
// unsigned, a clock that wraps between the reads still gives the right difference.
bool MDHCTPACT_Timed(const MdhctpTimed& t) {
    bool ok = t.before == nullptr || t.before();
    UNSIGNED elapsed = 0;
    if (ok) {
        const UNSIGNED start = NU_Retrieve_Clock();
        ok = t.move();
        elapsed = NU_Retrieve_Clock() - start;
    }
    const char* label = t.label;
    // The failure line uses the label up to its first " time": "LEC on time" has a 6-character
    // name and prints "LEC on failed". A label without " time" is printed whole.
    const char* end = std::strstr(label, " time");
    const int name =
        end != nullptr ? static_cast<int>(end - label) : static_cast<int>(std::strlen(label));
    if (!ok) {
        MON_Printf("%.*s failed\n", name, label);
        return false;
    }
    // %-30s pads the label to 30 characters, so the longer backbone labels push their numbers to
    // the right.
    MON_Printf("%-30s: %4lu ms ( Timeout: %4lu ms, Post Delay: %4lu ms )\n", label,
               static_cast<unsigned long>(elapsed * MDHCTPACT_MS_PER_TICK),
               static_cast<unsigned long>(t.timeout_ms),
               static_cast<unsigned long>(t.post_delay_ms));
    return true;
}

// The roller is timed from the horizontal unload backbone position with the drum at the roller
// load position.
bool MDHCTPACT_RollerStart() {
    return MDHCTPENGINE_BackboneHorizontalUnload() && MDHCTPENGINE_DrumToRollerLoad();
}

// clang-format off
constexpr MdhctpTimed MDHCTPACT_TIMED[] = {
    {"LEC on time", MDHCTPENGINE_LecOn, 5000, 1000, nullptr},
    {"LEC off time", MDHCTPENGINE_LecOff, 5000, 500, nullptr},
    {"Roller on time", MDHCTPENGINE_RollerOn, 5000, 2000, MDHCTPACT_RollerStart},
    {"Roller off time", MDHCTPENGINE_RollerOff, 5000, 0, nullptr},
    {"TEC on time", MDHCTPENGINE_TecOn, 5000, 1000, MDHCTPENGINE_DrumToParkActuation},
    {"TEC unlock time", MDHCTPENGINE_TecUnlock, 4000, 0, nullptr},
    {"TEC lock time", MDHCTPENGINE_TecLock, 4000, 0, nullptr},
    {"TEC off time", MDHCTPENGINE_TecOff, 5000, 0, nullptr},
    // forward = horizontal unload, center-forward = tilted unload,
    // center-back = horizontal load, back = tilted load
    {"Backbone horizontal unload->center-forward time", MDHCTPENGINE_BackboneTiltedUnload, 7000, 250, MDHCTPENGINE_BackboneHorizontalUnload},
    {"Backbone center-forward->forward time", MDHCTPENGINE_BackboneHorizontalUnload, 7000, 250, MDHCTPENGINE_BackboneTiltedUnload},
    {"Backbone horizontal unload->center-back time", MDHCTPENGINE_BackboneHorizontalLoad, 7000, 250, MDHCTPENGINE_BackboneHorizontalUnload},
    {"Backbone center-back->forward time", MDHCTPENGINE_BackboneHorizontalUnload, 7000, 250, MDHCTPENGINE_BackboneHorizontalLoad},
    {"Backbone horizontal unload->back time", MDHCTPENGINE_BackboneTiltedLoad, 7000, 250, MDHCTPENGINE_BackboneHorizontalUnload},
    {"Backbone tilted load->forward time", MDHCTPENGINE_BackboneHorizontalUnload, 7000, 250, MDHCTPENGINE_BackboneTiltedLoad},
    {"Backbone center-forward->center-back time", MDHCTPENGINE_BackboneHorizontalLoad, 7000, 250, MDHCTPENGINE_BackboneTiltedUnload},
    {"Backbone center-back->center-forward time", MDHCTPENGINE_BackboneTiltedUnload, 7000, 250, MDHCTPENGINE_BackboneHorizontalLoad},
    {"Backbone center-forward->back time", MDHCTPENGINE_BackboneTiltedLoad, 7000, 250, MDHCTPENGINE_BackboneTiltedUnload},
    {"Backbone tilted load->center-forward time", MDHCTPENGINE_BackboneTiltedUnload, 7000, 250, MDHCTPENGINE_BackboneTiltedLoad},
    {"Backbone center-back->back time", MDHCTPENGINE_BackboneTiltedLoad, 7000, 250, MDHCTPENGINE_BackboneHorizontalLoad},
    {"Backbone tilted load->center-back time", MDHCTPENGINE_BackboneHorizontalLoad, 7000, 250, MDHCTPENGINE_BackboneTiltedLoad},
    {"Balance weight away side extend time", MDHCTPENGINE_AwayWeightExtend, 5000, 0, nullptr},
    {"Balance weight away side retract time", MDHCTPENGINE_AwayWeightRetract, 5000, 0, nullptr},
    {"Balance weight home side extend time", MDHCTPENGINE_HomeWeightExtend, 5000, 0, nullptr},
    {"Balance weight home side retract time", MDHCTPENGINE_HomeWeightRetract, 5000, 0, nullptr},
};
// Run only on machines without the autoloader.
constexpr MdhctpTimed MDHCTPACT_TIMED_DOOR[] = {
    {"Plate door open time", MDHCTPENGINE_PlateDoorOpen, 5000, 0, nullptr},
    {"Plate door close time", MDHCTPENGINE_PlateDoorClose, 5000, 0, nullptr},
};
// clang-format on

} // namespace

// Gives -1 until the drum's current has been read once.
s32 MDHCTPENGINE_DrumCurrentRemembered() {
    return g_drum_current;
}

// ---- Plate door ---------------------------------------------------------------------------------

bool MDHCTPENGINE_PlateDoorClose() {
    // Unlike opening, a failed close offers every button but Media Removed.
    const MdhctpStart start = MDHCTPACT_Start(PD_CLOSE);
    if (start != MdhctpStart::MOVE)
        return start == MdhctpStart::DONE;
    return MDHCTPACT_MoveAllButtons(PD_CLOSE);
}

// The open row has no on drive and lists the close drive as its off drive, and it waits for the
// open sensor.
bool MDHCTPENGINE_PlateDoorOpen() {
    return MDHCTPACT_Step(PD_OPEN);
}

bool MDHCTPENGINE_PlateDoorInit() {
    return MDHCTPENGINE_PlateDoorClose();
}

// Simulation reports the door closed. Otherwise the door counts as open if the open sensor reads
// on, if the closed sensor reads off, or if the close drive is not on. The drive test cannot be
// bypassed, so with both sensors bypassed the drive alone decides. Open fails with 40689 and
// buttons 13.
bool MDHCTPENGINE_PlateDoorClosedCheck() {
    if (!MDHCTPENGINE_CommandCheck("Plate door closed check"))
        return false;
    if (MDHCTPENGINE_Simulated())
        return Steps::SimText("Plate door always closed during simulation ( simulation )\n");
    const bool open =
        (!MDHCTP_PointBypassed(MDHIO_PD_SensorOpen) && MDHCTP_PointRead(MDHIO_PD_SensorOpen)) ||
        (!MDHCTP_PointBypassed(MDHIO_PD_SensorClosed) &&
         !MDHCTP_PointRead(MDHIO_PD_SensorClosed)) ||
        !MDHCTP_PointRead(MDHIO_PD_CloseDrive);
    return !open || Fail(MDHCTPENGINE_ERR_PLATE_DOOR_OPEN, MDHCTP_BUTTONS_13);
}

// ---- Roller -------------------------------------------------------------------------------------

bool MDHCTPENGINE_RollerOn() {
    // The drum and LEC prerequisites are tested only when a move is needed; a roller that is
    // already on passes even with the drum turning.
    const MdhctpStart start = MDHCTPACT_Start(ROLLER_ON);
    if (start != MdhctpStart::MOVE)
        return start == MdhctpStart::DONE;
    if (!MDHCTPENGINE_DrumStoppedCheck() || !MDHCTPENGINE_LecOffCheck())
        return false;
    MDHCTPACT_RollerExercise();
    return MDHCTPACT_Move(ROLLER_ON);
}

bool MDHCTPENGINE_RollerOff() {
    const MdhctpStart start = MDHCTPACT_Start(ROLLER_OFF);
    if (start != MdhctpStart::MOVE)
        return start == MdhctpStart::DONE;
    // Switching the roller off has no prerequisites.
    MDHCTPACT_RollerExercise();
    return MDHCTPACT_Move(ROLLER_OFF);
}

// A plain step: no exercise, and its row waits for no sensor.
bool MDHCTPENGINE_RollerOffNoWait() {
    return MDHCTPACT_Step(ROLLER_OFF_NO_WAIT);
}

bool MDHCTPENGINE_RollerInit() {
    return MDHCTPENGINE_RollerOff();
}

// Both sensors must agree (each may be bypassed) and both drives must stand at off. In simulation
// this passes silently.
bool MDHCTPENGINE_RollerOffCheck() {
    if (!MDHCTPENGINE_CommandCheck("Ensuring roller off"))
        return false;
    if (MDHCTPENGINE_Simulated())
        return true;
    const bool off = MDHCTPKIT_OnOrBypassed(MDHIO_RLR_SensorOff) &&
                     MDHCTPKIT_OffOrBypassed(MDHIO_RLR_SensorOn) &&
                     !MDHCTP_PointRead(MDHIO_RLR_OnDrive) && MDHCTP_PointRead(MDHIO_RLR_OffDrive);
    return off || Fail(MDHCTPENGINE_ERR_ROLLER_ON, MDHCTP_BUTTONS_13);
}

// ---- Leading-edge clamp -------------------------------------------------------------------------

bool MDHCTPENGINE_LecOn() {
    // Sequence: the drum stopped and at the LEC unload position with the roller off; the hold
    // timer started; the lock moved up to 3 times; the drum current remembered and raised to 5 A;
    // the drum held static; the clamp opened; the current lowered to 1 A while it stands open.
    // Each failure after the first raise restores the drum's own current first.
    const MdhctpStart start = MDHCTPACT_Start(LEC_ON);
    if (start != MdhctpStart::MOVE)
        return start == MdhctpStart::DONE;
    if (!MDHCTPENGINE_DrumStoppedCheck() || !MDHCTPENGINE_LecUnloadPositionCheck() ||
        !MDHCTPENGINE_RollerOffCheck())
        return false;
    MDHCTPUTIL_TimerStart(MDHCTPACT_TIMER_LEC_HOLD, MDHCTPACT_LEC_HOLD_TICKS);
    if (!MDHCTPACT_LockTries(true))
        return false;
    // Without a remembered current there would be none to go back to.
    MDHCTPACT_DrumCurrentRemember();
    if (!MDHCTPACT_DrumCurrentSet(MDHCTPENGINE_DRUM_CURRENT_ACTUATING))
        return MDHCTPACT_FailRestoring();
    if (!MDHCTPENGINE_DrumStatic() || !MDHCTPACT_Move(LEC_ON))
        return MDHCTPACT_FailRestoring();
    if (!MDHCTPACT_DrumCurrentSet(MDHCTPENGINE_DRUM_CURRENT_OPEN))
        return MDHCTPACT_FailRestoring();
    return true;
}

// Skips the position and roller checks and leaves the drum current alone, but exercises the clamp
// valves, which LecOn does not.
bool MDHCTPENGINE_LecOnForce() {
    const MdhctpStart start = MDHCTPACT_Start(LEC_ON_FORCE);
    if (start != MdhctpStart::MOVE)
        return start == MdhctpStart::DONE;
    if (!MDHCTPENGINE_DrumStoppedCheck())
        return false;
    MDHCTPUTIL_TimerStart(MDHCTPACT_TIMER_LEC_HOLD, MDHCTPACT_LEC_HOLD_TICKS);
    if (!MDHCTPACT_LockTries(true))
        return false;
    MDHCTPACT_ClampExercise();
    return MDHCTPACT_Move(LEC_ON_FORCE);
}

// Written out instead of using MDHCTPACT_Start, because an already closed clamp must still get the
// drum's own current back and be unlocked.
bool MDHCTPENGINE_LecOff() {
    const MdhctpEngineRow& r = MDHCTPACT_ROWS[LEC_OFF];
    if (!MDHCTPENGINE_CommandCheck(r.text))
        return false;
    if (MDHCTPENGINE_Simulated())
        return Steps::SimText(r.simulation);
    if (!MDHCTPKIT_RowAlreadyThere(r.row)) {
        // Sequence when the clamp must close: current remembered, lock drive switched, current
        // raised to 5 A, valves exercised, clamp closed, hold timer stopped. Each failure after
        // the raise restores the current first.
        MDHCTPACT_DrumCurrentRemember();
        if (!MDHCTPENGINE_LecLockNoWait())
            return false;
        if (!MDHCTPACT_DrumCurrentSet(MDHCTPENGINE_DRUM_CURRENT_ACTUATING))
            return MDHCTPACT_FailRestoring();
        MDHCTPACT_ClampExercise();
        if (!MDHCTPACT_Move(LEC_OFF))
            return MDHCTPACT_FailRestoring();
        MDHCTPUTIL_TimerStop(MDHCTPACT_TIMER_LEC_HOLD);
    }
    // Also runs for a clamp that was already closed, and resets any current left raised by
    // MDHCTPENGINE_LecOffNoWait.
    if (!MDHCTPACT_DrumCurrentRestore(true))
        return false;
    // The clamp is unlocked only after it has closed and the current is restored, with up to 3
    // tries.
    return MDHCTPACT_LockTries(false);
}

// On success this returns with the drum current still at 5 A; an action that already stands at its
// target returns DONE without raising it.
bool MDHCTPENGINE_LecOffNoWait() {
    const MdhctpStart start = MDHCTPACT_Start(LEC_OFF_NO_WAIT);
    if (start != MdhctpStart::MOVE)
        return start == MdhctpStart::DONE;
    MDHCTPUTIL_TimerStop(MDHCTPACT_TIMER_LEC_HOLD);
    MDHCTPACT_DrumCurrentRemember();
    if (!MDHCTPACT_DrumCurrentSet(MDHCTPENGINE_DRUM_CURRENT_ACTUATING))
        return MDHCTPACT_FailRestoring();
    MDHCTPACT_ClampExercise();
    // The clamp is still closing: the current stays up until LEC off.
    if (!MDHCTPACT_Move(LEC_OFF_NO_WAIT))
        return MDHCTPACT_FailRestoring();
    MDHCTPUTIL_TimerStop(MDHCTPACT_TIMER_LEC_HOLD);
    return true;
}

bool MDHCTPENGINE_LecLock() {
    return MDHCTPACT_Step(LEC_LOCK);
}

bool MDHCTPENGINE_LecLockNoWait() {
    return MDHCTPACT_Step(LEC_LOCK_NO_WAIT);
}

bool MDHCTPENGINE_LecUnlock() {
    return MDHCTPACT_Step(LEC_UNLOCK);
}

bool MDHCTPENGINE_LecInit() {
    // MDHCTPENGINE_LecOff skips its own remember when the clamp is already closed. Remembering
    // here first makes its restore write the drum's configured current back at start-up.
    MDHCTPACT_DrumCurrentRemember();
    return MDHCTPENGINE_LecOff();
}

// Same test as the roller's: sensors (each may be bypassed) and both drive states. An open clamp
// fails with 40677 and buttons 13.
bool MDHCTPENGINE_LecOffCheck() {
    if (!MDHCTPENGINE_CommandCheck("Ensuring LEC off"))
        return false;
    if (MDHCTPENGINE_Simulated())
        return Steps::SimText("LEC is off (simulation)\n");
    const bool off = MDHCTPKIT_OnOrBypassed(MDHIO_LEC_SensorOff) &&
                     MDHCTPKIT_OffOrBypassed(MDHIO_LEC_SensorOn) &&
                     !MDHCTP_PointRead(MDHIO_LEC_OnDrive) && MDHCTP_PointRead(MDHIO_LEC_OffDrive);
    return off || Fail(MDHCTPENGINE_ERR_LEC_OPEN, MDHCTP_BUTTONS_13);
}

// ---- Trailing-edge clamps -----------------------------------------------------------------------

namespace {

// The TEC rows drive the LEC on and off outputs and read the LEC sensors, so each TEC action
// exercises and times the same actuator. With `position_check`, the flyoff test runs first, then
// the drum's reported position must pass the TEC actuation position check.
bool MDHCTPACT_TecOpen(MdhctpEngineAction a, bool position_check) {
    const MdhctpStart start = MDHCTPACT_Start(a);
    if (start != MdhctpStart::MOVE)
        return start == MdhctpStart::DONE;
    if (!MDHCTPENGINE_DrumStoppedCheck())
        return false;
    if (position_check) {
        if (!MDHCTPENGINE_EngineCheck())
            return false;
        s32 position = 0;
        // The s32 position is passed on as u32, as MDHCTPENGINE_TecActuationPositionCheck takes
        // it.
        DRS_PositionGet(&position);
        if (!MDHCTPENGINE_TecActuationPositionCheck(static_cast<u32>(position)))
            return false;
    }
    MDHCTPUTIL_TimerStart(MDHCTPACT_TIMER_LEC_HOLD, MDHCTPACT_LEC_HOLD_TICKS);
    MDHCTPACT_ClampExercise();
    return MDHCTPACT_Move(a);
}

} // namespace

bool MDHCTPENGINE_TecOn() {
    return MDHCTPACT_TecOpen(TEC_ON, true);
}

// Skips the engine and position checks. Its trace text is "TEC on", the same as
// MDHCTPENGINE_TecOn's.
bool MDHCTPENGINE_TecOnForce() {
    return MDHCTPACT_TecOpen(TEC_ON_FORCE, false);
}

bool MDHCTPENGINE_TecOff() {
    const MdhctpStart start = MDHCTPACT_Start(TEC_OFF);
    if (start != MdhctpStart::MOVE)
        return start == MdhctpStart::DONE;
    MDHCTPACT_ClampExercise();
    // On a failed close the hold timer is left running.
    if (!MDHCTPACT_Move(TEC_OFF))
        return false;
    MDHCTPUTIL_TimerStop(MDHCTPACT_TIMER_LEC_HOLD);
    return true;
}

// The TEC lock row has no on drive and lists the unlock drive as its off drive.
bool MDHCTPENGINE_TecLock() {
    return MDHCTPACT_Step(TEC_LOCK);
}

bool MDHCTPENGINE_TecUnlock() {
    return MDHCTPACT_Step(TEC_UNLOCK);
}

bool MDHCTPENGINE_TecUnlockNoWait() {
    return MDHCTPACT_Step(TEC_UNLOCK_NO_WAIT);
}

// TEC off, then the stored clamp state is brought in line with the clamp
// sensor. The state check answers where the clamps are, which is not a
// failure of the init: clamps on the backbone are the usual case.
bool MDHCTPENGINE_TecInit() {
    if (!MDHCTPENGINE_TecOff())
        return false;
    // Its result is left unused on purpose; the call is made only for the stored state it
    // corrects.
    MDHCTPENGINE_TecClampsStateCheck();
    return true;
}

// ---- Balance weights ----------------------------------------------------------------------------

namespace {

// Only extending requires the drum to be stopped; retracting does not. A failure offers every
// button but Media Removed.
bool MDHCTPACT_Weight(MdhctpEngineAction a, bool extend) {
    const MdhctpStart start = MDHCTPACT_Start(a);
    if (start != MdhctpStart::MOVE)
        return start == MdhctpStart::DONE;
    if (extend && !MDHCTPENGINE_DrumStoppedCheck())
        return false;
    return MDHCTPACT_MoveAllButtons(a);
}

} // namespace

bool MDHCTPENGINE_AwayWeightRetract() {
    return MDHCTPACT_Weight(AWAY_RETRACT, false);
}

bool MDHCTPENGINE_AwayWeightExtend() {
    return MDHCTPACT_Weight(AWAY_EXTEND, true);
}

bool MDHCTPENGINE_HomeWeightRetract() {
    return MDHCTPACT_Weight(HOME_RETRACT, false);
}

bool MDHCTPENGINE_HomeWeightExtend() {
    return MDHCTPACT_Weight(HOME_EXTEND, true);
}

bool MDHCTPENGINE_BalanceWeightInit() {
    // The away weight gets up to 3 tries. The home weight is tried, again up to 3 times, only once
    // the away weight has retracted.
    bool away = false;
    for (u16 i = 0; i < MDHCTPACT_WEIGHT_TRIES && !away; ++i)
        away = MDHCTPENGINE_AwayWeightRetract();
    if (!away)
        return false;
    for (u16 i = 0; i < MDHCTPACT_WEIGHT_TRIES; ++i) {
        if (MDHCTPENGINE_HomeWeightRetract())
            return true;
    }
    return false;
}

// ---- Drum vacuum --------------------------------------------------------------------------------

bool MDHCTPENGINE_DrumVacuumOn() {
    // A reading exactly at the threshold counts as neither above nor below, so both "on" and "off"
    // switch their outputs and wait.
    bool result = false;
    if (!MDHCTPACT_VacuumStart("Drum vacuum on", &result))
        return result;
    const bool above = MDHCTPACT_VacuumReading() > MDHCTPACT_VacuumThreshold();
    // Dump-valve machine: done if Pump1 is on and the vacuum is already above the threshold,
    // otherwise Pump1 is switched on. Two-pump machine: done only if both pumps are on and the
    // vacuum is above the threshold, otherwise the staggered start runs.
    if (MDHCTPACT_DumpValve()) {
        if (MDHCTPACT_On(MDHIO_DVP_Pump1) && above)
            return true;
        MDHCTP_OutputWrite(MDHIO_DVP_Pump1, true);
    } else {
        if (MDHCTPACT_On(MDHIO_DVP_Pump1) && MDHCTPACT_On(MDHIO_DVP_Pump2OrDumpValve) && above)
            return true;
        if (!MDHCTPACT_PumpsOn())
            return false;
    }
    // Waits for the reading to rise to the threshold within 200 ticks, or fails with 40729.
    return MDHCTPACT_VacuumWait(MDHCTPACT_VacuumThreshold(), true);
}

bool MDHCTPENGINE_DrumVacuumOnNoWait() {
    bool result = false;
    if (!MDHCTPACT_VacuumStart("Drum vacuum on (no wait)", &result))
        return result;
    // On a dump-valve machine only Pump1 is started; the dump valve is left as it stands.
    if (MDHCTPACT_DumpValve()) {
        MDHCTP_OutputWrite(MDHIO_DVP_Pump1, true);
        return true;
    }
    return MDHCTPACT_PumpsOn();
}

// The mirror of MDHCTPENGINE_DrumVacuumOn: done if the pumps are already off and the reading is
// below the threshold, otherwise the pumps are switched off and the reading must fall below the
// threshold within 200 ticks.
bool MDHCTPENGINE_DrumVacuumOff() {
    bool result = false;
    if (!MDHCTPACT_VacuumStart("Drum vacuum off", &result))
        return result;
    const bool below = MDHCTPACT_VacuumReading() < MDHCTPACT_VacuumThreshold();
    if (MDHCTPACT_DumpValve()) {
        if (!MDHCTPACT_On(MDHIO_DVP_Pump1) && below)
            return true;
        MDHCTP_OutputWrite(MDHIO_DVP_Pump1, false);
    } else {
        if (!MDHCTPACT_On(MDHIO_DVP_Pump1) && !MDHCTPACT_On(MDHIO_DVP_Pump2OrDumpValve) && below)
            return true;
        if (!MDHCTPACT_PumpsOff())
            return false;
    }
    return MDHCTPACT_VacuumWait(MDHCTPACT_VacuumThreshold(), false);
}

// Reads no vacuum and waits a fixed 200 ticks instead; an abort during that wait fails the step.
bool MDHCTPENGINE_DrumVacuumOffNoCheck() {
    bool result = false;
    if (!MDHCTPACT_VacuumStart("Drum vacuum off (no check)", &result))
        return result;
    if (MDHCTPACT_DumpValve())
        MDHCTP_OutputWrite(MDHIO_DVP_Pump1, false);
    else if (!MDHCTPACT_PumpsOff())
        return false;
    return MDHCTPENGINE_TimerWait(MDHCTPACT_VACUUM_SETTLE);
}

// Returns as soon as the timer is started, with the pumps still running.
bool MDHCTPENGINE_DrumVacuumOffDelayed() {
    bool result = false;
    if (!MDHCTPACT_VacuumStart("Drum vacuum off (delayed)", &result))
        return result;
    MDHCTPUTIL_TimerStart(MDHCTPACT_TIMER_DRUM_VACUUM, MDHCTPACT_VACUUM_DELAY_TICKS);
    return true;
}

bool MDHCTPENGINE_DrumVacuumInit() {
    bool result = false;
    if (!MDHCTPACT_VacuumStart("Drum vacuum init", &result))
        return result;
    // On a two-pump machine MDHCTPENGINE_DumpValveOffNoWait passes at once without a command
    // check, so init only stops the pumps.
    return MDHCTPENGINE_DrumVacuumOffNoCheck() && MDHCTPENGINE_DumpValveOffNoWait();
}

// The dump valve steps pass silently on a machine with two pumps.
bool MDHCTPENGINE_DumpValveOn() {
    // `result` starts true, so on a two-pump machine the step returns true before its command
    // check or trace. Once the step goes on, MDHCTPACT_VacuumStart sets it false, and a refusal
    // then fails the step.
    bool result = true;
    if (!MDHCTPACT_DumpValve() || !MDHCTPACT_VacuumStart("Drum vacuum dump valve on", &result))
        return result;
    MDHCTP_OutputWrite(MDHIO_DVP_Pump2OrDumpValve, true);
    // An open dump valve lets the vacuum go, so this waits for the reading to fall below the
    // threshold.
    return MDHCTPACT_VacuumWait(MDHCTPACT_VacuumThreshold(), false);
}

bool MDHCTPENGINE_DumpValveOnNoWait() {
    bool result = true;
    if (!MDHCTPACT_DumpValve() ||
        !MDHCTPACT_VacuumStart("Drum vacuum dump valve on (no wait)", &result))
        return result;
    MDHCTP_OutputWrite(MDHIO_DVP_Pump2OrDumpValve, true);
    return true;
}

bool MDHCTPENGINE_DumpValveOff() {
    bool result = true;
    if (!MDHCTPACT_DumpValve() || !MDHCTPACT_VacuumStart("Drum vacuum dump valve off", &result))
        return result;
    MDHCTP_OutputWrite(MDHIO_DVP_Pump2OrDumpValve, false);
    // A closed valve is confirmed by the reading rising to the fixed 315, not by the drum
    // threshold.
    return MDHCTPACT_VacuumWait(MDHCTPACT_DUMP_CLOSED_READING, true);
}

bool MDHCTPENGINE_DumpValveOffNoWait() {
    bool result = true;
    if (!MDHCTPACT_DumpValve() ||
        !MDHCTPACT_VacuumStart("Drum vacuum dump valve off (no wait)", &result))
        return result;
    MDHCTP_OutputWrite(MDHIO_DVP_Pump2OrDumpValve, false);
    return true;
}

// ---- Engine time --------------------------------------------------------------------------------

bool MDHCTPENGINE_TimeMeasure() {
    if (!MDHCTPENGINE_CommandCheck("Engine time"))
        return false;
    // The measurement opens the clamps and turns the drum: no plate may be
    // on the drum at all, not even held by its leading edge only.
    if (!MDHCTPENGINE_MediaOffCheck())
        return false;
    MON_Printf("\nNOTE: The Post Delays are included in the reported times\n");
    MON_Printf("      Post Delays are required by some actuators in order to fully complete\n");
    MON_Printf("      their tasks\n\n");
    // The common start state: roller off, LEC closed, backbone horizontal load, both weights
    // retracted, drum at the LEC load position. Any failure ends the measurement before the first
    // timed row.
    if (!MDHCTPENGINE_RollerOff() || !MDHCTPENGINE_LecOff() ||
        !MDHCTPENGINE_BackboneHorizontalLoad() || !MDHCTPENGINE_AwayWeightRetract() ||
        !MDHCTPENGINE_HomeWeightRetract() || !MDHCTPENGINE_DrumToLecLoad())
        return false;
    // The rows run in order, and each starts where the row before it left the actuator unless it
    // has its own before move: "LEC off time" closes the clamp that "LEC on time" opened.
    // Reordering the rows changes what is measured. The first failing row ends the report.
    for (const MdhctpTimed& t : MDHCTPACT_TIMED) {
        if (!MDHCTPACT_Timed(t))
            return false;
    }
    // Autoloader machines stop here without timing the plate door.
    if (MDHCTP_Options.autoloader != 0)
        return true;
    for (const MdhctpTimed& t : MDHCTPACT_TIMED_DOOR) {
        if (!MDHCTPACT_Timed(t))
            return false;
    }
    return true;
}
