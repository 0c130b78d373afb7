// The fetcher's device actions: its pneumatic rows, the slipsheet vacuum
// with its analog threshold, the plenum steps, the panel checks, and the
// carriage's moves with their position check, homing, the plate-width
// window check and the plate handoff position.

#include <algorithm>
#include <cmath>

#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_handoff.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"

// The one fetcher state record: the carriage's homed flag, the slipsheet-vacuum baseline and the
// width-window edges live here and are read and written by the steps below.
MdhctpFetcherState MDHCTP_Fetcher;

namespace {

constexpr u16 P = MDHCTP_FETCHER;
// Timer 6 and its 60-tick delay are started by RejectOffDelayed instead of switching the reject
// off at once.
constexpr u16 TIMER_AIRJET = 6;
constexpr u32 AIRJET_DELAY = 60;
// CheckedMove accepts a read-back position within 1.0 of the target. A target of 150 read back as
// 150.8 passes, while 148.5 does not.
constexpr double ARRIVE_TOLERANCE = 1.0;
// A target or jog distance of exactly 0 is replaced by this value before it reaches the kit.
constexpr double ZERO_TARGET = 0.001;
constexpr u32 MOTION_TIMEOUT_MS = 120000;
// Homing speed, slower than the 150 to 600 used for the named moves.
constexpr double HOME_VELOCITY = 50.0;
// This is the narrowest window CalibrationVerify accepts; the default edges, 127 and 177, give a
// window of 50.
constexpr double WINDOW_MIN = 40.0;

// These are the step helpers for this processor. Sim tells whether the machine is simulated,
// SimText is what simulated steps return with their message, and Fail records an error with the
// given buttons, its result standing as the step's result.
constexpr auto Sim = MdhctpSteps<P>::Sim;
constexpr auto SimText = MdhctpSteps<P>::SimText;
constexpr auto Fail = MdhctpSteps<P>::Fail;
constexpr auto On = MDHCTP_PointRead;
// Raw value of an IO group, used for the slipsheet-vacuum analog input.
u32 Analog(MdhctpIo group) {
    return IOS_GroupValueRead(MDHCTP_Io[group]);
}

s32 Thousandths(double mm) {
    return static_cast<s32>(std::lround(mm * 1000.0));
}

MDH_StepperMotion* Motion() {
    return MDHCTPFETCHER_Motion();
}

// Runs one actuator row through the kit with the abort command check and both texts.
bool Row(const char* text, const char* simulation_text, const MdhctpActuatorRow& row) {
    return MDHCTPKIT_RowStep(P, MdhctpCheck::ABORT, text, simulation_text, row);
}

// Builds a one-slot row that only switches outputs and settles, with no arrive or leave sensor, so
// there is no sensor wait and no sensor error. Drive(MDHIO_FET_PVacDrive, NONE, 15) switches the
// cup drive on and settles 15.
constexpr MdhctpActuatorRow Drive(MdhctpIo on, MdhctpIo off, u32 settle) {
    MdhctpActuatorRow row;
    row.slot[0].on = on;
    row.slot[0].off = off;
    row.settle = settle;
    return row;
}

constexpr MdhctpIo NONE = MDHIO_NONE;

// Switches the plate vacuum on and waits up to 100 for the vacuum sensor. If the sensor never
// comes on, the row fails with 45804.
constexpr MdhctpActuatorRow ROW_VACUUM_ON = {
    .slot = {{.on = MDHIO_FET_VacDrive,
              .arrive = MDHIO_FET_SensorPVAC,
              .arrive_error = MDHCTP_ERR_FETCHER_VACUUM}},
    .timeout = 100,
};
// This is the reverse of the on row: the sensor must go off within 100, else the row fails with
// 45804.
constexpr MdhctpActuatorRow ROW_VACUUM_OFF = {
    .slot = {{.off = MDHIO_FET_VacDrive,
              .leave = MDHIO_FET_SensorPVAC,
              .leave_error = MDHCTP_ERR_FETCHER_VACUUM}},
    .timeout = 100,
};
// The wedge rises when its down drive is switched off, and the up sensor must arrive within 100.
constexpr MdhctpActuatorRow ROW_WEDGE_UP = {
    .slot = {{.off = MDHIO_FET_WedgeMasterDownDrive,
              .arrive = MDHIO_FET_SensorWedgeMasterUp,
              .arrive_error = MDHCTP_ERR_FETCHER_WEDGE}},
    .timeout = 100,
};
// Down means the drive is switched on. The up sensor must leave within 60, then the row settles
// 20.
constexpr MdhctpActuatorRow ROW_WEDGE_DOWN = {
    .slot = {{.on = MDHIO_FET_WedgeMasterDownDrive,
              .leave = MDHIO_FET_SensorWedgeMasterUp,
              .leave_error = MDHCTP_ERR_FETCHER_WEDGE}},
    .timeout = 60,
    .settle = 20,
};

// Runs a plenum action, which takes the processor number and returns 0 or an error status, after
// the abort command check.
bool Plenum(const char* text, const char* simulation_text, u16 (*action)(u16)) {
    return MDHCTPKIT_PlenumStep(P, MdhctpCheck::ABORT, text, simulation_text, action);
}

// The slipsheet vacuum against its baseline: on reaches at or above
// baseline + the media's on threshold, off falls below baseline + its off
// threshold.
bool SsVacuum(bool on) {
    // This baseline is taken by SsVacuumOn while the drive was off, and SsVacuumOff reuses the
    // last one.
    const u32 baseline = MDHCTP_Fetcher.ss_vacuum_baseline;
    MdhctpActuatorRow row;
    if (on)
        row.slot[0].on = MDHIO_FET_SlipsheetVacDrive;
    else
        row.slot[0].off = MDHIO_FET_SlipsheetVacDrive;
    row.analog = MDHIO_AI_FET_SensorSlipsheetVacuum;
    row.rising = on;
    // A baseline of 200 with an on threshold of 300 gives a limit of 500 that the reading must
    // rise to. The off row uses the off threshold, and the reading must fall.
    row.limit = baseline + (on ? MDHCTPUTIL_MediaFetcherSSVacOnThreshGet(P)
                               : MDHCTPUTIL_MediaFetcherSSVacOffThreshGet(P));
    row.timeout = 100;
    row.analog_error = MDHCTP_ERR_FETCHER_SS_VACUUM;
    const bool ok = MDHCTPKIT_RowRun(P, row);
    const u32 value = Analog(MDHIO_AI_FET_SensorSlipsheetVacuum);
    // Printed as the excess over the baseline, clamped at 0 so that a reading below the baseline
    // shows 0 rather than a wrapped unsigned value.
    const unsigned long above = value > baseline ? value - baseline : 0;
    VBS_Printf(MDH_SERVICE,
               on ? (ok ? "Slipsheet vacuum is ON (Value: %lu)\n"
                        : "Slipsheet vacuum ON failed (Value: %lu)\n")
                  : (ok ? "Slipsheet vacuum is OFF (Value: %lu)\n"
                        : "Slipsheet vacuum OFF failed (Value: %lu)\n"),
               above);
    return ok;
}

// The motion checks every carriage move makes first.
bool MoveAllowed() {
    // The access panel is checked first; the bin door is not checked when the panel check fails.
    return MDHCTPFETCHER_AccessPanelVerify() && MDHCTPFETCHER_BinDoorClosedVerify();
}

bool PositionRead(double* position) {
    // Status 0 is success; any other SMC status is recorded with all buttons.
    const u16 status = SMC_PositionGetUnits(Motion()->motor, position);
    return status == 0 || Fail(status, MDHCTP_BUTTONS_ALL);
}

// An absolute move, checked against the position read afterwards and
// repeated twice when it did not arrive.
bool CheckedMove(double position, double velocity, double acceleration, bool wait) {
    if (!MoveAllowed())
        return false;
    // 0.001 is used instead of 0, as in Jog.
    if (position == 0.0)
        position = ZERO_TARGET;
    VBS_Printf(MDH_SERVICE, "Fetcher target position = %y mm\n", Thousandths(position));
    static constexpr const char* RETRY_TEXTS[] = {"Fetcher move failed... retrying\n",
                                                  "Fetcher move failed again... retrying again\n"};
    // Up to three tries of the same absolute move are made. A target of 150 read back as 148.5 is
    // 1.5 off, so the move is issued again; a reading of 149.6 ends the loop with true.
    for (u32 attempt = 0; attempt < 3; ++attempt) {
        // A failing move or position read ends at once without a further try; only a wrong arrival
        // is retried.
        if (!MDHCTPKIT_MoveTo(Motion(), position, velocity, acceleration, wait))
            return false;
        double at = 0.0;
        if (!PositionRead(&at))
            return false;
        VBS_Printf(MDH_SERVICE, "Fetcher stepper position: %y mm\n", Thousandths(at));
        if (std::fabs(at - position) <= ARRIVE_TOLERANCE)
            return true;
        // The two retry messages belong to the first two misses, and the third miss leaves the
        // loop without one.
        if (attempt < 2)
            VBS_Printf(MDH_SERVICE, "%s", RETRY_TEXTS[attempt]);
    }
    // After three misses the arrival error offers Resume and Release.
    return Fail(MDHCTP_ERR_FETCHER_ARRIVE, MDHCTP_BUTTONS_RESUME_RELEASE);
}

double SsVelocity() {
    return MDHCTPUTIL_MediaSSHandlingVelocityGet(P);
}

} // namespace

// Every fetcher motion runs at full current, holds at half current and is
// given up after two minutes.
MDH_StepperMotion* MDHCTPFETCHER_Motion() {
    // These fields are rewritten on every call, so any change a caller makes to them lasts only
    // until the next call.
    MDH_StepperMotion* m = &MDHCTP_Steppers[MDHCTP_MOTOR_FETCHER];
    m->run_current = 2;
    m->hold_current = 1;
    m->timeout = MOTION_TIMEOUT_MS;
    return m;
}

// ---- Checks -----------------------------------------------------------------------------------

bool MDHCTPFETCHER_CommandCheck(const char* text) {
    return MDHCTPKIT_CommandCheck(P, text, MdhctpCheck::ABORT);
}

bool MDHCTPFETCHER_InitializedCheck() {
    // The initialised flag is set by the calibrating Init. Without it, the not-initialised error
    // is raised with all buttons.
    return MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED) ||
           Fail(MDHCTP_ERR_FETCHER_NOT_INIT, MDHCTP_BUTTONS_ALL);
}

// ---- Pneumatic rows ---------------------------------------------------------------------------

// clang-format off
bool MDHCTPFETCHER_CupsUp() { return Row("Plate vacuum cups up", "Plate vacuum cups up ( simulation )\n", Drive(MDHIO_FET_PVacDrive, NONE, 15)); }
bool MDHCTPFETCHER_CupsDown() { return Row("Plate vacuum cups down", "Plate vacuum cups down ( simulation )\n", Drive(NONE, MDHIO_FET_PVacDrive, 15)); }
// The no-wait row only switches the drive and settles 20, while VacuumOn below waits for the
// vacuum sensor instead.
bool MDHCTPFETCHER_VacuumOnNoWait() { return Row("Plate vacuum on (no wait)", "Plate vacuum on ( simulation )\n", Drive(MDHIO_FET_VacDrive, NONE, 20)); }
bool MDHCTPFETCHER_VacuumOn() { return Row("Plate vacuum on", "Plate vacuum on ( simulation )\n", ROW_VACUUM_ON); }
bool MDHCTPFETCHER_VacuumOff() { return Row("Plate vacuum off", "Plate vacuum off ( simulation )\n", ROW_VACUUM_OFF); }
bool MDHCTPFETCHER_RejectOn() { return Row("Plate reject on", "Plate reject on ( simulation )\n", Drive(MDHIO_FET_PlateRejectDrive, NONE, 25)); }
// Switches off the same output that RejectOn switches on.
bool MDHCTPFETCHER_AirjetOff() { return Row("Fetcher airjet off", "Fetcher airjet off ( simulation )\n", Drive(NONE, MDHIO_FET_PlateRejectDrive, 5)); }
bool MDHCTPFETCHER_WedgeUp() { return Row("Slipsheet wedge master up", "Slipsheet wedge master up ( simulation )\n", ROW_WEDGE_UP); }
// Switches the wedge's down drive off without waiting for the up sensor.
bool MDHCTPFETCHER_WedgeUpNoWait() { return Row("Slipsheet wedge master up (no wait)", "Slipsheet wedge master up ( simulation )\n", Drive(NONE, MDHIO_FET_WedgeMasterDownDrive, 0)); }
bool MDHCTPFETCHER_WedgeDown() { return Row("Slipsheet wedge master down", "Slipsheet wedge master down ( simulation )\n", ROW_WEDGE_DOWN); }
bool MDHCTPFETCHER_InnerCupUp() { return Row("Slipsheet inner cup up", "Slipsheet inner cup up ( simulation )\n", Drive(MDHIO_FET_ICupDrive, NONE, 5)); }
bool MDHCTPFETCHER_InnerCupDown() { return Row("Slipsheet inner cup down", "Slipsheet inner cup down ( simulation )\n", Drive(NONE, MDHIO_FET_ICupDrive, 5)); }
// The outer cup has separate up and down drives, and each direction switches one on and the other
// off.
bool MDHCTPFETCHER_OuterCupUp() { return Row("Slipsheet outer cup up", "Slipsheet outer cup up ( simulation )\n", Drive(MDHIO_FET_OCupUpDrive, MDHIO_FET_OCupDownDrive, 10)); }
bool MDHCTPFETCHER_OuterCupDown() { return Row("Slipsheet outer cup down", "Slipsheet outer cup down ( simulation )\n", Drive(MDHIO_FET_OCupDownDrive, MDHIO_FET_OCupUpDrive, 5)); }
bool MDHCTPFETCHER_SsVacuumOnNoWait() { return Row("Slipsheet vacuum on (no wait)", "Slipsheet vacuum on ( simulation )\n", Drive(MDHIO_FET_SlipsheetVacDrive, NONE, 0)); }
bool MDHCTPFETCHER_EjectorOn() { return Row("Slipsheet ejector on", "Slipsheet ejector  on ( simulation )\n", Drive(MDHIO_FET_SlipsheetEjectDrive, NONE, 0)); }
bool MDHCTPFETCHER_EjectorOff() { return Row("Slipsheet ejector off", "Slipsheet ejector  off ( simulation )\n", Drive(NONE, MDHIO_FET_SlipsheetEjectDrive, 0)); }
// The plenum airjet is driven through MDHIO_PK_PCupsRotateUpDrive.
bool MDHCTPFETCHER_PlenumAirjetOn() { return Row("Plenum airjet on", "Plenum airjet on ( simulation )\n", Drive(MDHIO_PK_PCupsRotateUpDrive, NONE, 25)); }
bool MDHCTPFETCHER_PlenumAirjetOff() { return Row("Plenum airjet off", "Plenum airjet off ( simulation )\n", Drive(NONE, MDHIO_PK_PCupsRotateUpDrive, 5)); }
// clang-format on

bool MDHCTPFETCHER_RejectOffDelayed() {
    if (!MDHCTPFETCHER_CommandCheck("Plate reject off (delayed)"))
        return false;
    if (Sim())
        return SimText("Plate reject off ( simulation )\n");
    // Only the timer is started here; the reject output is not touched.
    MDHCTPUTIL_TimerStart(TIMER_AIRJET, AIRJET_DELAY);
    return true;
}

// The slipsheet vacuum takes its baseline while the drive is still off. A
// simulated machine has no vacuum to read, so it answers as every other
// action does.
bool MDHCTPFETCHER_SsVacuumOn() {
    if (!MDHCTPFETCHER_CommandCheck("Slipsheet vacuum on"))
        return false;
    if (Sim())
        return SimText("Slipsheet vacuum on ( simulation )\n");
    // Waits 40 before reading. If the drive is already on, no new baseline is taken and the
    // previous one is kept.
    NU_Sleep(40);
    if (!On(MDHIO_FET_SlipsheetVacDrive))
        MDHCTP_Fetcher.ss_vacuum_baseline = Analog(MDHIO_AI_FET_SensorSlipsheetVacuum);
    return SsVacuum(true);
}

bool MDHCTPFETCHER_SsVacuumOff() {
    if (!MDHCTPFETCHER_CommandCheck("Slipsheet vacuum off"))
        return false;
    if (Sim())
        return SimText("Slipsheet vacuum off ( simulation )\n");
    // The off row uses the baseline of the last SsVacuumOn, not a fresh one.
    return SsVacuum(false);
}

// ---- Plenum steps -----------------------------------------------------------------------------

// clang-format off
bool MDHCTPFETCHER_PlenumSeparatorOnStep() { return Plenum("Plenum separator on", "Plenum separator on ( simulation )\n", MDHCTPFETCHER_PlenumSeparatorOn); }
bool MDHCTPFETCHER_PlenumSeparatorOffStep() { return Plenum("Plenum separator off", "Plenum separator off ( simulation )\n", MDHCTPFETCHER_PlenumSeparatorOff); }
bool MDHCTPFETCHER_PlenumFloatMotorOnStep() { return Plenum("Plenum float motor on", "Plenum float motor on ( simulation )\n", MDHCTPFETCHER_PlenumFloatMotorOn); }
bool MDHCTPFETCHER_PlenumFloatMotorOffStep() { return Plenum("Plenum float motor off", "Plenum float motor off ( simulation )\n", MDHCTPFETCHER_PlenumFloatMotorOff); }
// The float level actions take a second argument, which each of these steps passes as true.
bool MDHCTPFETCHER_PlenumFloatHighStep() { return Plenum("Plenum float high", "Plenum float high ( simulation )\n", [](u16 p) { return MDHCTPFETCHER_PlenumFloatHigh(p, true); }); }
bool MDHCTPFETCHER_PlenumFloatLowStep() { return Plenum("Plenum float low", "Plenum float low ( simulation )\n", [](u16 p) { return MDHCTPFETCHER_PlenumFloatLow(p, true); }); }
bool MDHCTPFETCHER_PlenumFloatZeroStep() { return Plenum("Plenum float zero", "Plenum float zero ( simulation )\n", [](u16 p) { return MDHCTPFETCHER_PlenumFloatZero(p, true); }); }
bool MDHCTPFETCHER_PlenumSsMirrorRetractStep() { return Plenum("Plenum ss mirror retract", "Plenum ss mirror retracted ( simulation )\n", MDHCTPFETCHER_PlenumSsMirrorRetract); }
// clang-format on

// Float on and off: the old float moves to its level, the new one switches
// its drive; each action acts only on its own kind of float.
bool MDHCTPFETCHER_PlenumFloatOnStep() {
    return Plenum("Plenum float on", "Plenum float on ( simulation )\n", [](u16 p) {
        const u16 status = MDHCTPFETCHER_PlenumFloatHigh(p, true);
        // A nonzero status from the high move is returned unchanged, and the float is not switched
        // on.
        return status != 0 ? status : MDHCTPFETCHER_PlenumFloatOn(p);
    });
}

bool MDHCTPFETCHER_PlenumFloatOffStep() {
    return Plenum("Plenum float off", "Plenum float off ( simulation )\n", [](u16 p) {
        const u16 status = MDHCTPFETCHER_PlenumFloatZero(p, true);
        // The float is switched off only after its zero move has returned 0.
        return status != 0 ? status : MDHCTPFETCHER_PlenumFloatOff(p);
    });
}

bool MDHCTPFETCHER_PlenumSsMirrorExtendStep() {
    // The extend goes through the kit's own mirror step with the abort check.
    return MDHCTPKIT_PlenumMirrorExtendStep(P, MdhctpCheck::ABORT);
}

// ---- Checks of the machine --------------------------------------------------------------------

namespace {

// 0 when the plenum mirror is in, else 45809; reads only.
u16 MirrorState() {
    // In means the mirror-in sensor is on or bypassed and the out drive is off. A sensor that
    // shows in while the drive is still on gives 45809.
    return MDHCTPKIT_OnOrBypassed(MDHIO_PL_SensorSSMirrorIn) && !On(MDHIO_PL_SSMirrorOutDrive)
               ? 0
               : MDHCTP_ERR_FETCHER_MIRROR;
}

} // namespace

bool MDHCTPFETCHER_MirrorRetractedEnsure() {
    if (!MDHCTPFETCHER_CommandCheck("Ensure plenum ss mirror retracted"))
        return false;
    if (Sim())
        return SimText("Plenum ss mirror retracted ( simulation )\n");
    const u16 state = MirrorState();
    // The mirror's error is raised with all buttons when the mirror is not in.
    return state == 0 || Fail(state, MDHCTP_BUTTONS_ALL);
}

// A query for the cassette unit: it reads the mirror and writes nothing of
// the fetcher's, so an error the fetcher records meanwhile is never lost.
u16 MDHCTPFETCHER_SafeEnsure() {
    return Sim() ? 0 : MirrorState();
}

bool MDHCTPFETCHER_AccessPanelVerify() {
    if (Sim())
        return SimText("Access panel closed ( simulation )\n");
    // The access panel's closed sensor must be on; otherwise 45812 is raised with all buttons.
    return On(MDHIO_LT_SensorAccessPanelClosed) ||
           Fail(MDHCTP_ERR_FETCHER_PANEL, MDHCTP_BUTTONS_ALL);
}

bool MDHCTPFETCHER_MotorRelease() {
    // Current 0 frees the motor, and homed is cleared whatever the SMC status.
    const u16 status = SMC_CurrentSet(Motion()->motor, 0);
    MDHCTP_Fetcher.homed = 0;
    return status == 0 || Fail(status, MDHCTP_BUTTONS_13);
}

bool MDHCTPFETCHER_TimeReport() {
    if (!MDHCTPFETCHER_CommandCheck("Fetcher time"))
        return false;
    // Only prints the note; it reports no times itself.
    MON_Printf(" \nNOTE: The Post Delays are included in the reported times\n");
    MON_Printf("      Post Delays are required by some actuators in order to fully complete\n");
    MON_Printf("      their tasks\n \n");
    return true;
}

// ---- Carriage motion --------------------------------------------------------------------------

bool MDHCTPFETCHER_Jog(double distance, double velocity, double acceleration, bool wait) {
    if (!MDHCTPFETCHER_CommandCheck("Fetcher jog"))
        return false;
    if (Sim())
        return true;
    // A jog is relative, so it needs no initialised flag and has no arrival check, but the access
    // panel and bin door must be closed.
    if (!MoveAllowed())
        return false;
    if (distance == 0.0)
        distance = ZERO_TARGET;
    VBS_Printf(MDH_SERVICE, "Distance = %y mm\n", Thousandths(distance));
    return MDHCTPKIT_Jog(Motion(), distance, velocity, acceleration, wait);
}

bool MDHCTPFETCHER_MoveToPosition(double position, double velocity, double acceleration,
                                  bool wait) {
    // Refused without the initialised flag; in simulation the move succeeds without motion.
    if (!MDHCTPFETCHER_CommandCheck("Fetcher move to position") ||
        !MDHCTPFETCHER_InitializedCheck())
        return false;
    return Sim() || CheckedMove(position, velocity, acceleration, wait);
}

bool MDHCTPFETCHER_MoveToPositionUninit(double position, double velocity, double acceleration,
                                        bool wait) {
    // Same path as MoveToPosition, but without the initialised check.
    if (!MDHCTPFETCHER_CommandCheck("Fetcher move to position"))
        return false;
    return Sim() || CheckedMove(position, velocity, acceleration, wait);
}

bool MDHCTPFETCHER_HomeMove() {
    if (!MDHCTPFETCHER_CommandCheck("Fetcher home"))
        return false;
    if (Sim())
        return true;
    // Only the access panel is checked before homing; the bin door is not.
    if (!MDHCTPFETCHER_AccessPanelVerify())
        return false;
    if (!MDHCTPKIT_Home(Motion(), HOME_VELOCITY))
        return false;
    // homed is set only after a successful home, and MotorRelease clears it.
    MDHCTP_Fetcher.homed = 1;
    return true;
}

namespace {

// Logs the name and makes a checked, waiting move.
bool Named(const char* text, double position, double velocity, double acceleration) {
    VBS_Printf(MDH_SERVICE, "%s\n", text);
    return MDHCTPFETCHER_MoveToPosition(position, velocity, acceleration, true);
}

bool NamedJog(const char* text, double distance, double velocity, double acceleration) {
    VBS_Printf(MDH_SERVICE, "%s\n", text);
    return MDHCTPFETCHER_Jog(distance, velocity, acceleration, true);
}

} // namespace

bool MDHCTPFETCHER_HomePositionMoveRaw() {
    return Named("Fetcher move to home position", MDHCTP_FETCHER_HOME_POS, 150, 150);
}

bool MDHCTPFETCHER_PickPositionMove() {
    // The pick position is the home position, reached with acceleration 300 instead of 150.
    return Named("Fetcher move to pick position", MDHCTP_FETCHER_HOME_POS, 150, 300);
}

bool MDHCTPFETCHER_HomeParkPositionMove() {
    return Named("Fetcher move to home park position", MDHCTP_FETCHER_HOME_PARK_POS, 600, 300);
}

bool MDHCTPFETCHER_AwayParkPositionMove() {
    return Named("Fetcher move to away park position", MDHCTP_MhAuto.fetcher_away_park_pos, 600,
                 600);
}

bool MDHCTPFETCHER_SsGrabPositionMove() {
    return Named("Fetcher move to slipsheet grab position", MDHCTP_FETCHER_HOME_POS, 150, 300);
}

bool MDHCTPFETCHER_SsDropoffPositionMove() {
    // The speed comes from the media's slipsheet handling velocity.
    return Named("Fetcher move to slipsheet dropoff position", MDHCTP_MhAuto.ss_drop_off_position1,
                 SsVelocity(), 300);
}

bool MDHCTPFETCHER_SsSensorPositionMove() {
    const MDS_Arguments* a = MDH_Processors[P].arguments;
    const double subscan = a != nullptr ? static_cast<double>(a->subscan_mm) : 0.0;
    // The target is subscan_mm plus 1045, so a subscan of 800 gives 1845; with no arguments the
    // target is 1045.
    return Named("Fetcher move to slipsheet sensor position", subscan + 1045.0, 600, 600);
}

bool MDHCTPFETCHER_SliderEngagePositionMove() {
    return Named("Fetcher move to slider engage position", MDHCTP_FETCHER_SLIDER_ENGAGE_POS, 600,
                 600);
}

namespace {

bool WidthSensorUsed() {
    // The width sensor counts only when its point is not bypassed and the hardware configuration
    // has the plate-width sensor bit.
    return !MDHCTP_PointBypassed(MDHIO_FET_SensorPlateWidth) &&
           (MDHCTP_MhAuto.hardware_config & MDHCTP_HW_PLATE_WIDTH_SENSOR) != 0;
}

} // namespace

double MDHCTPFETCHER_MeasurePositionGet() {
    // The result is the window's nominal top, 127, or the calibrated top plus 5 if that is larger.
    // A top of 130 gives 135, and the default top of 127 gives 132.
    return std::max(MDHCTP_FETCHER_MEASURE_CENTRE - MDHCTP_FETCHER_WINDOW_HALF,
                    MDHCTP_Fetcher.window_top + 5.0);
}

bool MDHCTPFETCHER_MeasurePositionMove() {
    // Without a width sensor the step succeeds and the carriage stays where it is.
    if (!WidthSensorUsed())
        return true;
    MDHCTP_Fetcher.measure_position = MDHCTPFETCHER_MeasurePositionGet();
    return Named("Fetcher move to measure position", MDHCTP_Fetcher.measure_position, SsVelocity(),
                 300);
}

bool MDHCTPFETCHER_HomeSensorJogOff() {
    return NamedJog("Fetcher jog off the home sensor", 20.0, 600, 600);
}

bool MDHCTPFETCHER_SsGrab1Jog() {
    return NamedJog("Fetcher jog the slipsheet grab 1 distance", MDHCTP_MhAuto.ss_grab_distance1,
                    75, 300);
}

bool MDHCTPFETCHER_SsGrab2Jog() {
    return NamedJog("Fetcher jog the slipsheet grab 2 distance", MDHCTP_MhAuto.ss_grab_distance2,
                    75, 300);
}

bool MDHCTPFETCHER_SsPinchJog() {
    // The pinch is a fixed jog of -2 at the slow slipsheet speed of 75.
    return NamedJog("Fetcher jog the slipsheet pinch distance", -2.0, 75, 300);
}

bool MDHCTPFETCHER_SsDropJog() {
    // A relative jog by the gap between the two drop positions, so a carriage standing at position
    // 1 ends at position 2. Positions 300 and 340 give a jog of 40.
    return NamedJog("Fetcher jog the slipsheet drop distance",
                    MDHCTP_MhAuto.ss_drop_off_position2 - MDHCTP_MhAuto.ss_drop_off_position1,
                    SsVelocity(), 300);
}

bool MDHCTPFETCHER_AwayFromPlateJog() {
    // Simulation skips the position read and goes straight to the jog.
    if (!Sim()) {
        double at = 0.0;
        if (!PositionRead(&at))
            return false;
        // A 200 jog that would pass the away park position becomes a move to that position. At 900
        // with the park at 1000, 1100 is beyond it, so the carriage moves to 1000.
        if (at + 200.0 > MDHCTP_MhAuto.fetcher_away_park_pos)
            return MDHCTPFETCHER_AwayParkPositionMove();
    }
    return NamedJog("Fetcher jog the away from plate distance", 200.0, 600, 600);
}

bool MDHCTPFETCHER_HomeParkInitMove() {
    if (!MDHCTPFETCHER_CommandCheck("Fetcher move to home park position (initialization)"))
        return false;
    if (Sim())
        return true;
    // Moves through the kit directly, with no initialised check and no read-back or retry, unlike
    // the named moves.
    return MoveAllowed() &&
           MDHCTPKIT_MoveTo(Motion(), MDHCTP_FETCHER_HOME_PARK_POS, 600, 600, true);
}

// ---- Plate-width window -----------------------------------------------------------------------

bool MDHCTPFETCHER_CalibrationVerify() {
    if (!MDHCTPFETCHER_CommandCheck("Verify calibration"))
        return false;
    if (Sim())
        return SimText("Calibration Valid ( simulation )\n");
    const double top = MDHCTP_Fetcher.window_top;
    const double bottom = MDHCTP_Fetcher.window_bottom;
    const char* failure = nullptr;
    // The checks run in order and only the first failure is reported. A top of 130 and a bottom of
    // 165 make a window of 35, which is below 40, so the size message is printed. The last check
    // needs 152 strictly inside the window.
    if (top >= bottom)
        failure = "Top edge greater than bottom edge";
    else if (bottom - top < WINDOW_MIN)
        failure = "Invalid window size";
    else if (!(top < MDHCTP_FETCHER_MEASURE_CENTRE && MDHCTP_FETCHER_MEASURE_CENTRE < bottom))
        failure = "Ideal measure position does not far within the measured window";
    if (failure == nullptr)
        return true;
    VBS_Printf(MDH_SERVICE, "Plate width measure window calibration failed: %s\n", failure);
    // Resume is the only button offered.
    return Fail(MDHCTP_ERR_FETCHER_WINDOW, MDH_BUTTON_RESUME);
}

// ---- Handoff position -------------------------------------------------------------------------

double MDHCTPFETCHER_HandoffPositionCompute(double centre, u32 subscan_um, double drop_offset,
                                            double pin_mm, u32 media_um, bool right_to_left,
                                            double portrait_adjust) {
    // d is the pin reference minus the media position in mm, so pin 10 with 8000 µm gives 2.
    const double d = pin_mm - static_cast<double>(media_um) / 1000.0;
    const double half = static_cast<double>(subscan_um) / 1000.0 / 2.0;
    // Centre 500, subscan 600000 µm (half 300) and drop offset 2 give a base of 802.
    const double base = centre + half + drop_offset;
    // Right to left adds d and left to right subtracts it, giving 804 or 800 in the example, and
    // portrait_adjust is added to either.
    return (right_to_left ? base + d : base - d) + portrait_adjust;
}
