// The head (Z) stage: with the Z-Stage option the exposure head sits on a
// stage that a stepper motor moves towards or away from the drum, so that
// the head's distance follows the plate's thickness. A pneumatic lock holds
// the stage between moves; the engine homes it, moves it for each plate and
// locks it again.

#include <cmath>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "board/smc/smc.h"
#include "framework/err/err.h"
#include "framework/vbs/vbs.h"

namespace {

constexpr u16 P = MDHCTP_ENGINE;
constexpr auto Fail = MdhctpSteps<P>::Fail;
// A true Sim() makes each step return success without touching the hardware; only the lock steps
// print their simulation text, through SimText.
constexpr auto Sim = MdhctpSteps<P>::Sim;
constexpr auto SimText = MdhctpSteps<P>::SimText;

constexpr u8 RUN_CURRENT = 2;
// Four minutes allowed for each move.
constexpr u32 MOVE_TIMEOUT_MS = 240000;
constexpr double HOME_VELOCITY = 0.2;     // mm/s
constexpr double POSITION_VELOCITY = 0.2; // mm/s
constexpr double POSITION_ACCELERATION = 0.2;
// Distance moved clear of the home sensor before homing, used only when the sensor is already
// active.
constexpr double JOG_OFF_HOME = 0.05; // mm
constexpr double JOG_OFF_HOME_VELOCITY = 0.4;
// Closer than this (mm), the stage is where it should be.
constexpr double TOLERANCE = 0.005;
// Bit in the motor status word that MDHCTPENGINE_ZStageHomeAndLock tests to decide whether the
// stage sits on the home sensor.
constexpr u32 HOME_SENSOR_STATUS = 0x2000;
constexpr u32 HOME_SETTLE_TICKS = 20;
constexpr u32 LOCK_SETTLE_TICKS = 10;
constexpr u16 ERR_SPARE = 40201;

// Set to 1 after a successful home and to 0 by MDHCTPENGINE_ZStageIdle; read through
// MDHCTPENGINE_ZStageHomedGet.
std::atomic<u8> g_homed{0};

MDH_StepperMotion* Motion() {
    return &MDHCTP_Steppers[MDHCTP_MOTOR_ZSTAGE];
}

// Rounds millimetres to thousandths for messages and error parameters: 0.0126 mm gives 13.
s32 Thousandths(double mm) {
    return static_cast<s32>(std::lround(mm * 1000.0));
}

// The motion's settings for the next move.
void Prepare(u8 hold_current) {
    MDH_StepperMotion* m = Motion();
    m->run_current = RUN_CURRENT;
    m->hold_current = hold_current;
    m->timeout = MOVE_TIMEOUT_MS;
    // The stop sensor and velocity fields are cleared each time, so nothing set for an earlier
    // move carries over.
    m->stop_sensor = nullptr;
    m->velocity_word = 0;
    m->velocity_byte = 0;
}

bool Initialised() {
    return MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED);
}

bool PositionRead(double* position) {
    const u16 status = SMC_PositionGetUnits(Motion()->motor, position);
    // Status 0 is success; any other status goes to Fail, whose result becomes the return value.
    return status == 0 || Fail(status, MDHCTP_BUTTONS_ALL);
}

// Locking switches the unlock drive off and unlocking switches it on;
// MDHCTPENGINE_ZStageUnlockedCheck reads the same point to tell the state.
const MdhctpActuatorRow LOCK = {
    .slot = {{.off = MDHIO_HS_UnlockDrive, .arrive_error = ERR_SPARE, .leave_error = ERR_SPARE}},
    .settle = LOCK_SETTLE_TICKS,
};
const MdhctpActuatorRow UNLOCK = {
    .slot = {{.on = MDHIO_HS_UnlockDrive, .arrive_error = ERR_SPARE, .leave_error = ERR_SPARE}},
    .settle = LOCK_SETTLE_TICKS,
};

// The command check comes first, then simulation. A row already in its state succeeds without
// running the actuator.
bool LockRow(const char* text, const char* simulation_text, const MdhctpActuatorRow& row) {
    if (!MDHCTPENGINE_CommandCheck(text))
        return false;
    if (Sim())
        return SimText(simulation_text);
    if (MDHCTPKIT_RowAlreadyThere(row))
        return true;
    return MDHCTPKIT_RowRun(P, row);
}

// Moves by distance from the current position. initialised_first adds the engine-initialised
// check, which the init variant skips. The stage must already be unlocked: this only checks the
// lock and never releases it.
bool Relative(const char* text, bool initialised_first, double distance, double velocity,
              double acceleration, bool wait, u8 hold_current) {
    if (!MDHCTPENGINE_CommandCheck(text))
        return false;
    if (Sim())
        return true;
    if (initialised_first && !MDHCTPENGINE_EngineInitializedCheck())
        return false;
    if (!MDHCTPENGINE_ZStageUnlockedCheck())
        return false;
    Prepare(hold_current);
    return MDHCTPKIT_Jog(Motion(), distance, velocity, acceleration, wait);
}

} // namespace

bool MDHCTPENGINE_ZStageLock() {
    return LockRow("Head (Z) stage lock", "Head (Z) stage is locked ( simulation )\n", LOCK);
}

bool MDHCTPENGINE_ZStageUnlock() {
    return LockRow("Head (Z) stage unlock", "Head (Z) stage is unlocked ( simulation )\n", UNLOCK);
}

// Unlocked means the unlock drive point reads on; otherwise MDHCTP_ERR_ZSTAGE_LOCKED is raised.
bool MDHCTPENGINE_ZStageUnlockedCheck() {
    if (!MDHCTPENGINE_CommandCheck("Head (Z) stage ensure unlocked"))
        return false;
    if (Sim())
        return true;
    return MDHCTP_PointRead(MDHIO_HS_UnlockDrive) ||
           Fail(MDHCTP_ERR_ZSTAGE_LOCKED, MDHCTP_BUTTONS_ALL);
}

bool MDHCTPENGINE_EngineInitializedCheck() {
    return Initialised() || Fail(MDHCTP_ERR_ENGINE_NOT_INITIALIZED, MDHCTP_BUTTONS_ALL);
}

bool MDHCTPENGINE_ZStageJog(double distance, double velocity, double acceleration, bool wait,
                            u8 hold_current) {
    return Relative("ZStage jog", true, distance, velocity, acceleration, wait, hold_current);
}

bool MDHCTPENGINE_ZStageJogInit(double distance, double velocity, double acceleration, bool wait,
                                u8 hold_current) {
    return Relative("ZStage jog (during init)", false, distance, velocity, acceleration, wait,
                    hold_current);
}

// Absolute move that needs both an initialised engine and an unlocked stage.
bool MDHCTPENGINE_ZStageMoveTo(double position, double velocity, double acceleration, bool wait,
                               u8 hold_current) {
    if (!MDHCTPENGINE_CommandCheck("ZStage move to position"))
        return false;
    if (Sim())
        return true;
    if (!MDHCTPENGINE_EngineInitializedCheck() || !MDHCTPENGINE_ZStageUnlockedCheck())
        return false;
    Prepare(hold_current);
    return MDHCTPKIT_MoveTo(Motion(), position, velocity, acceleration, wait);
}

bool MDHCTPENGINE_ZStageJogOffHome(bool wait) {
    if (!MDHCTPENGINE_CommandCheck("ZStage jog off the home sensor"))
        return false;
    // Uses the init variant, so it works before the engine is initialised. JOG_OFF_HOME_VELOCITY
    // serves as both velocity and acceleration, and no hold current is used.
    return MDHCTPENGINE_ZStageJogInit(JOG_OFF_HOME, JOG_OFF_HOME_VELOCITY, JOG_OFF_HOME_VELOCITY,
                                      wait, 0);
}

bool MDHCTPENGINE_ZStageHome() {
    if (!MDHCTPENGINE_CommandCheck("ZStage home"))
        return false;
    if (Sim())
        return true;
    if (!MDHCTPENGINE_ZStageUnlockedCheck())
        return false;
    MDH_StepperMotion* m = Motion();
    // With the move fields zeroed and home_velocity set, MDHCORE_MotorMove homes the stage and
    // waits for it.
    Prepare(0);
    m->position = 0.0;
    m->distance = 0.0;
    m->velocity = 0.0;
    m->acceleration = 0.0;
    m->home_velocity = HOME_VELOCITY;
    m->wait = 1;
    const bool homed = MDHCORE_MotorMove(m);
    // Cleared before the result is checked, so home_velocity is never left set after this call.
    m->home_velocity = 0.0;
    if (!homed)
        return false;
    // Homing before the engine is initialised is normal (its own init does
    // it): the flag is only looked at, no error is left behind.
    if (Initialised()) {
        double position = 0.0;
        if (!PositionRead(&position))
            return false;
        // Drift beyond TOLERANCE is reported as a warning carrying the offset in thousandths, and
        // homing still goes on. For example, -0.012 mm reports 12.
        if (std::fabs(position) > TOLERANCE) {
            const char* name = SMC_MotorNameGet(m->motor);
            ERR_ErrorReport(
                ERR_ParamErrorCreate(MDHCTP_ERR_LOSING_STEPS, name != nullptr ? name : "ZStage",
                                     static_cast<u32>(Thousandths(std::fabs(position)))),
                ERR_CAT_WARNING);
        }
    }
    // Zero is set after the drift check, so the reported offset is the position read before
    // rezeroing.
    const u16 status = SMC_PositionSetUnits(m->motor, 0.0);
    if (status != 0)
        return Fail(status, MDHCTP_BUTTONS_ALL);
    g_homed = 1;
    return true;
}

// Unlocks first because the jog and home steps require an unlocked stage; unlike the other steps,
// it makes no command check of its own.
bool MDHCTPENGINE_ZStageHomeAndLock() {
    if (Sim())
        return true;
    if (!MDHCTPENGINE_ZStageUnlock())
        return false;
    u32 status = 0;
    const u16 result = SMC_MotorStatusRead(Motion()->motor, &status);
    if (result != 0)
        return Fail(result, MDHCTP_BUTTONS_ALL);
    // When the home sensor is already active, the stage is jogged off it first and the jog is
    // waited for.
    if ((status & HOME_SENSOR_STATUS) != 0 && !MDHCTPENGINE_ZStageJogOffHome(true))
        return false;
    // Settle, home, then lock. If the wait or homing fails, the stage stays unlocked.
    return MDHCTPENGINE_TimerWait(HOME_SETTLE_TICKS) && MDHCTPENGINE_ZStageHome() &&
           MDHCTPENGINE_ZStageLock();
}

bool MDHCTPENGINE_ZStageInit() {
    if (!MDHCTPENGINE_CommandCheck("Head (Z) stage init"))
        return false;
    return Sim() || MDHCTPENGINE_ZStageHomeAndLock();
}

bool MDHCTPENGINE_ZStagePosition() {
    if (Sim())
        return true;
    double position = 0.0;
    if (!PositionRead(&position))
        return false;
    const MDS_Arguments* arguments = MdhctpSteps<P>::Arguments();
    const double thickness = arguments != nullptr ? arguments->thickness * 0.001 : 0.0;
    // The target is the thickness argument times 0.001 plus zstage_zero: thickness 300 with a zero
    // of 1.2 gives 1.5. A stage at 1.497 is within TOLERANCE, so it is not moved and its lock is
    // left as it is. With no arguments, the target is zstage_zero.
    const double target = thickness + MDHCTP_Mh.zstage_zero;
    if (std::fabs(target - position) <= TOLERANCE) {
        VBS_Printf(MDH_DEBUG, "Not moving Z Stage, it is already at %y mm\n",
                   Thousandths(position));
        return true;
    }
    if (!MDHCTPENGINE_ZStageUnlock())
        return false;
    VBS_Printf(MDH_DEBUG, "Moving Z Stage to %y mm\n", Thousandths(target));
    // Locks only after a successful move; a failed move leaves the stage unlocked.
    return MDHCTPENGINE_ZStageMoveTo(target, POSITION_VELOCITY, POSITION_ACCELERATION, true, 0) &&
           MDHCTPENGINE_ZStageLock();
}

bool MDHCTPENGINE_ZStageIdle() {
    if (Sim())
        return true;
    // Removes the motor current and clears the homed flag, so the stage counts as unhomed until it
    // is homed again; a failure here offers MDHCTP_BUTTONS_13 rather than all buttons.
    const u16 status = SMC_CurrentSet(Motion()->motor, 0);
    if (status != 0)
        return Fail(status, MDHCTP_BUTTONS_13);
    g_homed = 0;
    return true;
}

u8 MDHCTPENGINE_ZStageHomedGet() {
    return g_homed;
}
