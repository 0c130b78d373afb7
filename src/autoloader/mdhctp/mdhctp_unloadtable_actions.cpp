// The unload table's device actions and moves: tilt and untilt with their
// interlocks against the engine, the ejector and the fetcher, the center
// cups' rotation, the cups and their vacuum as actuator rows, the cup group
// a plate uses, the stepper's named positions, the search for the rotate
// position on the finer micro-step rate, the grab and eject positions and
// the composite steps of the tables.

#include <cmath>
#include <initializer_list>

#include "autoloader/mdhctp/mdhctp_ejector.h"
#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "autoloader/mdhctp/mdhctp_unloadtable.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/mpc/mpc.h"

namespace {

// Processor id of the unload table: every row, step, failure and recorded error below goes through
// it.
constexpr u16 P = MDHCTP_UNLOAD_TABLE;
// Each stepper move gets 120000 ms (two minutes) before it counts as timed out, set on the motion
// record by Prepare().
constexpr u32 MOVE_TIMEOUT_MS = 120000;
constexpr u8 RUN_CURRENT = 2;
constexpr u8 HOLD_CURRENT = 1;
constexpr double FAST = 400.0;
constexpr double ACCELERATION = 1000.0;
constexpr double HOME_VELOCITY = 50.0;
constexpr double JOG_OFF_HOME = 20.0;
constexpr double TILT_DISTANCE = 130.0;
constexpr double TILT_ACCELERATION = 500.0;
constexpr double SEARCH_VELOCITY = 5.0;
constexpr double K_LARGE_DRUM = 448.4;
constexpr double K_STANDARD = 433.6;
constexpr u8 FINE_STEPS = 32;
constexpr u32 HOME_SETTLE_TICKS = 20;
constexpr u32 HOME_SENSOR_STATUS_BIT = 0x2000;
constexpr u32 TILT_POLL_TICKS = 2;
// Default number of attempts Tries() makes.
constexpr u32 TRIES = 3;
// The value of the command's rotate argument that asks for a turned plate; any other value counts
// as not rotated.
constexpr u8 ROTATE = 1;

constexpr auto Sim = MdhctpSteps<P>::Sim;
constexpr auto Fail = MdhctpSteps<P>::Fail;
constexpr auto SimText = MdhctpSteps<P>::SimText;

// Converts millimetres to whole thousandths for the %y debug format, rounding half away from zero:
// 647.3 mm gives 647300.
s32 Thousandths(double mm) {
    return static_cast<s32>(std::lround(mm * 1000.0));
}

// Runs `action` until it first succeeds, at most `tries` times. A call with tries 0 returns false
// without running it. Only the final failure's error stays recorded.
bool Tries(bool (*action)(), u32 tries = TRIES) {
    for (u32 i = 0; i < tries; ++i) {
        if (action())
            return true;
    }
    return false;
}

// The error last recorded for this processor, passed through ERR_ParamErrorCodeGet, so callers can
// tell which failure ended a step (home hit, sensor not reached).
u16 LastError() {
    u16 code = 0;
    MDHCORE_ErrorGet(P, &code, nullptr);
    return ERR_ParamErrorCodeGet(code);
}

// ---- Actuator rows ----

constexpr MdhctpActuatorRow Drive(MdhctpIo on, MdhctpIo off, u32 settle) {
    // A bare drive row: it switches one output on and one off, then waits `settle`. With no sensor
    // it has no arrive or leave to check, so it needs no timeout.
    MdhctpActuatorRow row{};
    row.slot[0] = {.on = on, .off = off};
    row.settle = settle;
    return row;
}

// A vacuum row: the drive switched and each sensor reached or left.
constexpr MdhctpActuatorRow Vac(bool on, MdhctpIo drive, std::initializer_list<MdhctpIo> sensors,
                                u32 timeout) {
    // Only slot 0 carries the drive; each later slot adds one more sensor to wait for. On fills on
    // and arrive, off fills off and leave, and any sensor miss reports 40819. With two sensors the
    // row has two slots, and the shared drive is switched once.
    MdhctpActuatorRow row{};
    u16 n = 0;
    for (MdhctpIo sensor : sensors) {
        MdhctpActuatorSlot& s = row.slot[n];
        if (n == 0)
            (on ? s.on : s.off) = drive;
        (on ? s.arrive : s.leave) = sensor;
        (on ? s.arrive_error : s.leave_error) = MDHCTP_ERR_UT_VAC;
        ++n;
    }
    row.slots = n;
    row.timeout = timeout;
    row.arrive_text = "trip";
    row.leave_text = "untrip";
    return row;
}

// Tilting drives the tilt output and drops the untilt output, and needs the tilt sensor to arrive
// and the untilt sensor to leave within the timeout.
constexpr MdhctpActuatorRow ROW_TILT = {
    .slot = {{.on = MDHIO_UT_UnloadTableTiltDrive,
              .off = MDHIO_UT_UnloadTableUntiltDrive,
              .arrive = MDHIO_UT_SensorUnloadTableTilt,
              .leave = MDHIO_UT_SensorUnloadTableUntilt,
              .arrive_error = MDHCTP_ERR_UT_TILT,
              .leave_error = MDHCTP_ERR_UT_TILT}},
    .timeout = 200,
};
// Switches the tilt drive with no sensor wait and no settle. The table may still be moving when
// the step returns.
constexpr MdhctpActuatorRow ROW_TILT_NO_WAIT =
    Drive(MDHIO_UT_UnloadTableTiltDrive, MDHIO_UT_UnloadTableUntiltDrive, 0);
// The mirror of ROW_TILT: the untilt sensor must arrive and the tilt sensor must leave.
constexpr MdhctpActuatorRow ROW_UNTILT = {
    .slot = {{.on = MDHIO_UT_UnloadTableUntiltDrive,
              .off = MDHIO_UT_UnloadTableTiltDrive,
              .arrive = MDHIO_UT_SensorUnloadTableUntilt,
              .leave = MDHIO_UT_SensorUnloadTableTilt,
              .arrive_error = MDHCTP_ERR_UT_TILT,
              .leave_error = MDHCTP_ERR_UT_TILT}},
    .timeout = 200,
};
// Rotation counts as done when the unrotated sensor leaves. The row only switches the drive on,
// and ROW_UNROTATE switches it off again.
constexpr MdhctpActuatorRow ROW_ROTATE = {
    .slot = {{.on = MDHIO_UT_CenterCupsRotateDrive,
              .leave = MDHIO_UT_SensorCenterCupsUnrotated,
              .leave_error = MDHCTP_ERR_UT_ROTATE}},
    .timeout = 100,
    .settle = 100,
};
// Unrotating drops the rotate drive and waits for the unrotated sensor to arrive.
constexpr MdhctpActuatorRow ROW_UNROTATE = {
    .slot = {{.off = MDHIO_UT_CenterCupsRotateDrive,
              .arrive = MDHIO_UT_SensorCenterCupsUnrotated,
              .arrive_error = MDHCTP_ERR_UT_ROTATE}},
    .timeout = 200,
    .settle = 10,
};
constexpr MdhctpActuatorRow ROW_CENTER_UP = Drive(MDHIO_UT_CenterCupsUpDrive, MDHIO_NONE, 30);
constexpr MdhctpActuatorRow ROW_CENTER_DOWN = Drive(MDHIO_NONE, MDHIO_UT_CenterCupsUpDrive, 30);
constexpr MdhctpActuatorRow ROW_CENTER_VAC_NO_WAIT =
    Drive(MDHIO_UT_CenterCupsVacDrive, MDHIO_NONE, 0);
// One sensor each: the center cups' vacuum sensor must trip for on and untrip for off within 100.
constexpr MdhctpActuatorRow ROW_CENTER_VAC_ON =
    Vac(true, MDHIO_UT_CenterCupsVacDrive, {MDHIO_UT_SensorCenterCupsVac}, 100);
constexpr MdhctpActuatorRow ROW_CENTER_VAC_OFF =
    Vac(false, MDHIO_UT_CenterCupsVacDrive, {MDHIO_UT_SensorCenterCupsVac}, 100);
// Left and right cups share one up drive and one vacuum drive.
constexpr MdhctpActuatorRow ROW_LR_UP = Drive(MDHIO_UT_LRCupsUpDrive, MDHIO_NONE, 20);
constexpr MdhctpActuatorRow ROW_LR_DOWN = Drive(MDHIO_NONE, MDHIO_UT_LRCupsUpDrive, 20);
constexpr MdhctpActuatorRow ROW_LR_VAC_NO_WAIT = Drive(MDHIO_UT_LRCupsVacDrive, MDHIO_NONE, 0);
constexpr MdhctpActuatorRow ROW_LEFT_VAC_ON =
    Vac(true, MDHIO_UT_LRCupsVacDrive, {MDHIO_UT_SensorLeftCupsVac}, 100);
constexpr MdhctpActuatorRow ROW_LEFT_VAC_OFF =
    Vac(false, MDHIO_UT_LRCupsVacDrive, {MDHIO_UT_SensorLeftCupsVac}, 100);
constexpr MdhctpActuatorRow ROW_RIGHT_VAC_ON =
    Vac(true, MDHIO_UT_LRCupsVacDrive, {MDHIO_UT_SensorRightCupsVac}, 100);
constexpr MdhctpActuatorRow ROW_RIGHT_VAC_OFF =
    Vac(false, MDHIO_UT_LRCupsVacDrive, {MDHIO_UT_SensorRightCupsVac}, 100);
// Both sensors must trip or untrip on the one shared drive, with a shorter timeout of 60.
constexpr MdhctpActuatorRow ROW_LR_VAC_ON = Vac(
    true, MDHIO_UT_LRCupsVacDrive, {MDHIO_UT_SensorRightCupsVac, MDHIO_UT_SensorLeftCupsVac}, 60);
constexpr MdhctpActuatorRow ROW_LR_VAC_OFF = Vac(
    false, MDHIO_UT_LRCupsVacDrive, {MDHIO_UT_SensorRightCupsVac, MDHIO_UT_SensorLeftCupsVac}, 60);

// Every cup and vacuum action runs as a row step with the ABORT check, which prints
// `simulation_text` in simulation.
bool Row(const char* text, const char* simulation_text, const MdhctpActuatorRow& row) {
    return MDHCTPKIT_RowStep(P, MdhctpCheck::ABORT, text, simulation_text, row);
}

// ---- Tilt ----

// The table's path is free: the engine's backbone and the ejector stand
// clear of it.
bool PathClear() {
    // The backbone is asked first. The ejector is asked only when the backbone reports 0, so only
    // the first blocking code is reported.
    u16 code = MDHCTPENGINE_BackboneTiltCheck();
    if (code == 0)
        code = MDHCTPEJECTOR_HomeCheck();
    // A nonzero code goes through Fail() with all buttons, and Fail's answer becomes the result.
    return code == 0 || Fail(code, MDHCTP_BUTTONS_ALL);
}

bool TiltStep(const char* text, bool wait) {
    // The marker goes up under the tilt zone before anything else: from
    // here on the fetcher sees the table tilting and claims no more, so a
    // claim the fetcher made before is the only one left to wait for.
    MDHCTPUNLOADTABLE_TiltZoneObtain();
    // Stored under the zone so that the fetcher's look at the marker and its claim cannot fall
    // between this store and the check of its flag.
    MDHCTP_UnloadTableTiltMarker = 1;
    MDHCTPUNLOADTABLE_TiltZoneRelease();
    // A refused command takes the marker down again, since no tilt will follow.
    if (!MDHCTPUNLOADTABLE_CommandCheck(text)) {
        MDHCTP_UnloadTableTiltMarker = 0;
        return false;
    }
    if (Sim())
        return SimText("Unload table tilted ( simulation )\n");
    const MdhctpActuatorRow& row = wait ? ROW_TILT : ROW_TILT_NO_WAIT;
    // Already tilted: nothing to drive, and the marker stays up because the table stands tilted.
    if (MDHCTPKIT_RowAlreadyThere(row))
        return true;
    if (!PathClear())
        return false;
    if (!wait) {
        // Driven later by the waiting tilt while the fetcher holds the path.
        if (MDHCTPFETCHER_PlateLengthCheck() != 0)
            return true;
        return MDHCTPKIT_RowRun(P, row);
    }
    // The wait has no bound of its own; an abort of the unload table ends it.
    if (MDHCTPKIT_PollUntil(
            P, [] { return MDHCTPFETCHER_PlateLengthCheck() == 0; }, TILT_POLL_TICKS) !=
        MdhctpPoll::MET)
        return false;
    return MDHCTPKIT_RowRun(P, row);
}

// ---- Motion ----

void Prepare(u8 hold) {
    // The one motion record is shared by every move of this motor, so currents and timeout are set
    // again before each move or home.
    MDH_StepperMotion* m = MDHCTPUNLOADTABLE_Motion();
    m->run_current = RUN_CURRENT;
    m->hold_current = hold;
    m->timeout = MOVE_TIMEOUT_MS;
}

// A move at FAST speed that always waits and holds with HOLD_CURRENT. In simulation it does
// nothing after the command check.
bool NamedMove(const char* text, double position) {
    if (!MDHCTPUNLOADTABLE_CommandCheck(text))
        return false;
    if (Sim())
        return true;
    return MDHCTPUNLOADTABLE_MoveToPosition(position, FAST, ACCELERATION, true, HOLD_CURRENT);
}

bool NamedJog(const char* text, double distance, double acceleration) {
    if (!MDHCTPUNLOADTABLE_CommandCheck(text))
        return false;
    if (Sim())
        return true;
    return MDHCTPUNLOADTABLE_Jog(distance, FAST, acceleration, true, HOLD_CURRENT);
}

// The grab offset K: 448.4 mm with the large-drum option, else 433.6 mm.
double K() {
    return MDHCTP_Options.large_drum != 0 ? K_LARGE_DRUM : K_STANDARD;
}

double MainMm() {
    const MDS_Arguments* a = MDHCTPUNLOADTABLE_Arguments();
    // With no command arguments both sizes read as 0 mm. A 0 main-scan then gives a reach of -K,
    // and the grab position clamps to the home position.
    return a != nullptr ? a->mainscan_um / 1000.0 : 0.0;
}

double SubMm() {
    const MDS_Arguments* a = MDHCTPUNLOADTABLE_Arguments();
    return a != nullptr ? a->subscan_um / 1000.0 : 0.0;
}

bool Rotated() {
    const MDS_Arguments* a = MDHCTPUNLOADTABLE_Arguments();
    return a != nullptr && a->rotate == ROTATE;
}

double ExitEjectOffset() {
    // The exit's eject offset is read under the exit semaphore, waiting as long as it takes to
    // obtain it.
    NU_Obtain_Semaphore(&MDHCTP_ExitSemaphore, NU_SUSPEND);
    const double offset = MDHCTP_Exit.eject_offset;
    NU_Release_Semaphore(&MDHCTP_ExitSemaphore);
    return offset;
}

// ---- Cup groups ----

struct CupActions {
    bool (*up)();
    bool (*down)();
    bool (*vac_on_no_wait)();
    bool (*vac_on)();
    bool (*vac_off)();
};

constexpr CupActions CENTER_CUPS = {
    MDHCTPUNLOADTABLE_CenterCupsUp,          MDHCTPUNLOADTABLE_CenterCupsDown,
    MDHCTPUNLOADTABLE_CenterCupsVacOnNoWait, MDHCTPUNLOADTABLE_CenterCupsVacOn,
    MDHCTPUNLOADTABLE_CenterCupsVacOff,
};
constexpr CupActions LEFT_CUPS = {
    MDHCTPUNLOADTABLE_LeftCupsUp,          MDHCTPUNLOADTABLE_LeftCupsDown,
    MDHCTPUNLOADTABLE_LeftCupsVacOnNoWait, MDHCTPUNLOADTABLE_LeftCupsVacOn,
    MDHCTPUNLOADTABLE_LeftCupsVacOff,
};
constexpr CupActions LR_CUPS = {
    MDHCTPUNLOADTABLE_LRCupsUp,          MDHCTPUNLOADTABLE_LRCupsDown,
    MDHCTPUNLOADTABLE_LRCupsVacOnNoWait, MDHCTPUNLOADTABLE_LRCupsVacOn,
    MDHCTPUNLOADTABLE_LRCupsVacOff,
};

// The same choice as the load table's, from the same pins.
const CupActions& Cups() {
    // Any group other than left/right or left, including none, falls back to the center cups.
    switch (MDHCTPLOADTABLE_CupGroupChoose(MDHCTPUNLOADTABLE_Arguments())) {
    case MdhctpCupGroup::LEFT_RIGHT:
        return LR_CUPS;
    case MdhctpCupGroup::LEFT:
        return LEFT_CUPS;
    default:
        return CENTER_CUPS;
    }
}

// A plate edge from the plot engine into `word`: 0 when the call fails or
// the edge is not valid.
void EdgeTake(u8 plate, u32* word, const char* failed, const char* invalid, const char* found) {
    s32 position = 0;
    u8 valid = 0;
    // A failed call, a not-valid flag or a negative position each leave the word at 0 with a note.
    // A good edge in µm prints through %y, which reads thousandths, so it shows in mm.
    if (MPC_EdgePositionGet(plate, &position, &valid) != 0) {
        *word = 0;
        VBS_Printf(MDH_DEBUG, "%s", failed);
    } else if (valid == 0 || position < 0) {
        *word = 0;
        VBS_Printf(MDH_DEBUG, "%s", invalid);
    } else {
        *word = static_cast<u32>(position);
        VBS_Printf(MDH_DEBUG, found, position);
    }
}

} // namespace

// ---- Geometry -----------------------------------------------------------------------------------

double MDHCTPUNLOADTABLE_GrabReachCompute(double mainscan_mm) {
    // Example: a 1030 mm main-scan gives 515 - 433.6 = 81.4 mm on the standard drum and 66.6 mm on
    // the large drum. An 800 mm plate gives 400 - 433.6 = -33.6 mm.
    return mainscan_mm * 0.5 - K();
}

double MDHCTPUNLOADTABLE_GrabPositionCompute(double mainscan_mm) {
    const double x = MDHCTPUNLOADTABLE_GrabReachCompute(mainscan_mm);
    // Clamped to the home position: the -33.6 mm reach of an 800 mm plate grabs at 5 mm.
    return x < MDHCTP_UT_HOME_POS ? MDHCTP_UT_HOME_POS : x;
}

// A plate longer than the table's room leaves no room at all: the limit
// stays at 0 rather than turning negative, which would make a small
// negative offset a large positive one.
double MDHCTPUNLOADTABLE_EjectOffsetLimit(double length_mm, double offset_mm) {
    // Example: a 1030 mm plate gives (1601 - 1030) / 2 = 285.5, so an offset of 300 becomes 285.5
    // and -300 becomes -285.5. A 1700 mm plate gets 0 for any offset.
    double limit = (MDHCTP_UT_PLATE_LIMIT - length_mm) * 0.5;
    if (limit < 0.0)
        limit = 0.0;
    if (offset_mm > limit)
        return limit;
    if (offset_mm < -limit)
        return -limit;
    return offset_mm;
}

double MDHCTPUNLOADTABLE_EjectPositionCompute(double length_mm, bool rotated, double offset_mm) {
    double base = MDHCTP_UT_EJECT_BASE;
    // A rotated plate ejects from the base alone. An unrotated plate whose reach fell below home
    // was grabbed that much further along, so the base moves by the shortfall.
    if (!rotated) {
        const double f = MDHCTPUNLOADTABLE_GrabReachCompute(length_mm);
        if (f < MDHCTP_UT_HOME_POS)
            base += MDHCTP_UT_HOME_POS - f;
    }
    return base + MDHCTPUNLOADTABLE_EjectOffsetLimit(length_mm, offset_mm);
}

// ---- Tilt and untilt ----------------------------------------------------------------------------

bool MDHCTPUNLOADTABLE_Tilt() {
    return TiltStep("Unload table tilt", true);
}

bool MDHCTPUNLOADTABLE_TiltNoWait() {
    return TiltStep("Unload table tilt (no wait)", false);
}

// Untilting needs no path check and no fetcher wait, unlike the tilt.
bool MDHCTPUNLOADTABLE_Untilt() {
    if (!MDHCTPUNLOADTABLE_CommandCheck("Unload table untilt"))
        return false;
    if (Sim()) {
        MDHCTP_UnloadTableTiltMarker = 0;
        return SimText("Unload table untilted ( simulation )\n");
    }
    // The marker falls only once the table stands untilted, whether it already was or the row just
    // completed. On a failed row it stays set, and the fetcher and the engine keep waiting.
    if (!MDHCTPKIT_RowAlreadyThere(ROW_UNTILT) && !MDHCTPKIT_RowRun(P, ROW_UNTILT))
        return false;
    MDHCTP_UnloadTableTiltMarker = 0;
    return true;
}

// ---- Center cups rotation -----------------------------------------------------------------------

bool MDHCTPUNLOADTABLE_CenterCupsRotate() {
    // Without the rotator option, turning the cups is a successful no-op that does not even check
    // the command.
    if (MDHCTP_Options.rotator == 0)
        return true;
    if (!MDHCTPUNLOADTABLE_CommandCheck("Unload table center cups rotate"))
        return false;
    if (Sim())
        return SimText("Unload table center cups rotated ( simulation )\n");
    // The cups may turn only at the rotate position: the rotate sensor must be on or bypassed,
    // else 40821 is raised.
    if (!MDHCTPKIT_OnOrBypassed(MDHIO_UT_SensorRotate))
        return Fail(MDHCTP_ERR_UT_ROTATE_POSITION, MDHCTP_BUTTONS_ALL);
    if (MDHCTPKIT_RowAlreadyThere(ROW_ROTATE))
        return true;
    return MDHCTPKIT_RowRun(P, ROW_ROTATE);
}

bool MDHCTPUNLOADTABLE_CenterCupsUnrotate() {
    // Like rotation, this is skipped as success when there is no rotator.
    if (MDHCTP_Options.rotator == 0)
        return true;
    return Row("Unload table center cups unrotate",
               "Unload table center cups unrotated ( simulation )\n", ROW_UNROTATE);
}

// ---- Cups and vacuum ----------------------------------------------------------------------------

bool MDHCTPUNLOADTABLE_CenterCupsUp() {
    return Row("Unload table center cups up", "Unload table center cups up ( simulation )\n",
               ROW_CENTER_UP);
}
bool MDHCTPUNLOADTABLE_CenterCupsDown() {
    return Row("Unload table center cups down", "Unload table center cups down ( simulation )\n",
               ROW_CENTER_DOWN);
}
bool MDHCTPUNLOADTABLE_CenterCupsVacOnNoWait() {
    return Row("Unload table center cups vac on (no wait)",
               "Unload table center cups vac on ( simulation )\n", ROW_CENTER_VAC_NO_WAIT);
}
bool MDHCTPUNLOADTABLE_CenterCupsVacOn() {
    return Row("Unload table center cups vac on",
               "Unload table center cups vac on ( simulation )\n", ROW_CENTER_VAC_ON);
}
bool MDHCTPUNLOADTABLE_CenterCupsVacOff() {
    return Row("Unload table center cups vac off",
               "Unload table center cups vac off ( simulation )\n", ROW_CENTER_VAC_OFF);
}
bool MDHCTPUNLOADTABLE_LeftCupsUp() {
    return Row("Unload table left cups up", "Unload table left cups up ( simulation )\n",
               ROW_LR_UP);
}
bool MDHCTPUNLOADTABLE_LeftCupsDown() {
    return Row("Unload table left cups down", "Unload table left cups down ( simulation )\n",
               ROW_LR_DOWN);
}
bool MDHCTPUNLOADTABLE_LeftCupsVacOnNoWait() {
    return Row("Unload table left cups vac on (no wait)",
               "Unload table left cups vac on ( simulation )\n", ROW_LR_VAC_NO_WAIT);
}
bool MDHCTPUNLOADTABLE_LeftCupsVacOn() {
    return Row("Unload table left cups vac on", "Unload table left cups vac on ( simulation )\n",
               ROW_LEFT_VAC_ON);
}
bool MDHCTPUNLOADTABLE_LeftCupsVacOff() {
    return Row("Unload table left cups vac off", "Unload table left cups vac off ( simulation )\n",
               ROW_LEFT_VAC_OFF);
}
bool MDHCTPUNLOADTABLE_RightCupsUp() {
    return Row("Unload table right cups up", "Unload table right cups up ( simulation )\n",
               ROW_LR_UP);
}
bool MDHCTPUNLOADTABLE_RightCupsDown() {
    return Row("Unload table right cups down", "Unload table right cups down ( simulation )\n",
               ROW_LR_DOWN);
}
bool MDHCTPUNLOADTABLE_RightCupsVacOn() {
    return Row("Unload table right cups vac on", "Unload table right cups vac on ( simulation )\n",
               ROW_RIGHT_VAC_ON);
}
bool MDHCTPUNLOADTABLE_RightCupsVacOff() {
    return Row("Unload table right cups vac off",
               "Unload table right cups vac off ( simulation )\n", ROW_RIGHT_VAC_OFF);
}
bool MDHCTPUNLOADTABLE_LRCupsUp() {
    return Row("Unload table left/right cups up",
               "Unload table left/right cups up ( simulation )\n", ROW_LR_UP);
}
bool MDHCTPUNLOADTABLE_LRCupsDown() {
    return Row("Unload table left/right cups down",
               "Unload table left/right cups down ( simulation )\n", ROW_LR_DOWN);
}
bool MDHCTPUNLOADTABLE_LRCupsVacOnNoWait() {
    return Row("Unload table left/right cups vac on (no wait)",
               "Unload table left/right cups vac on ( simulation )\n", ROW_LR_VAC_NO_WAIT);
}
bool MDHCTPUNLOADTABLE_LRCupsVacOn() {
    return Row("Unload table left/right cups vac on",
               "Unload table left/right cups vac on ( simulation )\n", ROW_LR_VAC_ON);
}
bool MDHCTPUNLOADTABLE_LRCupsVacOff() {
    return Row("Unload table left/right cups vac off",
               "Unload table left/right cups vac off ( simulation )\n", ROW_LR_VAC_OFF);
}

// Each of these dispatches to the group Cups() picks from the current command's arguments.
bool MDHCTPUNLOADTABLE_CupsUp() {
    return Cups().up();
}
bool MDHCTPUNLOADTABLE_CupsDown() {
    return Cups().down();
}
bool MDHCTPUNLOADTABLE_CupsVacOn() {
    // The no-wait drive only, with no vacuum sensor check. CupsVacOnVerify() is the checked form.
    return Cups().vac_on_no_wait();
}
bool MDHCTPUNLOADTABLE_CupsVacOnVerify() {
    return Cups().vac_on();
}
bool MDHCTPUNLOADTABLE_CupsVacOff() {
    // Release gets up to three attempts, since a plate left stuck to the cups would ride along.
    return Tries(Cups().vac_off);
}
bool MDHCTPUNLOADTABLE_CupsVacOnRetry() {
    // A regrip: release, lower, switch vacuum on, raise, then check the sensors. The chain stops
    // at the first failing step.
    return MDHCTPUNLOADTABLE_CupsVacOff() && MDHCTPUNLOADTABLE_CupsDown() &&
           MDHCTPUNLOADTABLE_CupsVacOn() && MDHCTPUNLOADTABLE_CupsUp() &&
           MDHCTPUNLOADTABLE_CupsVacOnVerify();
}

// ---- Stepper ------------------------------------------------------------------------------------

MDH_StepperMotion* MDHCTPUNLOADTABLE_Motion() {
    // All stepper calls for this table go through this one entry in the shared stepper array.
    return &MDHCTP_Steppers[MDHCTP_MOTOR_UNLOAD_TABLE];
}

bool MDHCTPUNLOADTABLE_Jog(double distance, double velocity, double acceleration, bool wait,
                           u8 hold) {
    Prepare(hold);
    return MDHCTPKIT_CheckedJog(MdhctpCheck::ABORT, "Unload table jog", MDHCTPUNLOADTABLE_Motion(),
                                distance, velocity, acceleration, wait);
}

bool MDHCTPUNLOADTABLE_MoveToPosition(double position, double velocity, double acceleration,
                                      bool wait, u8 hold) {
    Prepare(hold);
    // A move refused because the motor is not homed reports 40804.
    return MDHCTPKIT_CheckedMoveTo(MdhctpCheck::ABORT, "Unload table move to position",
                                   MDHCTPUNLOADTABLE_Motion(), position, velocity, acceleration,
                                   wait, MDHCTP_ERR_UT_NOT_INIT);
}

bool MDHCTPUNLOADTABLE_StepperHome() {
    if (!MDHCTPUNLOADTABLE_CommandCheck("Unload table home"))
        return false;
    if (Sim())
        return true;
    Prepare(HOLD_CURRENT);
    if (!MDHCTPKIT_Home(MDHCTPUNLOADTABLE_Motion(), HOME_VELOCITY))
        return false;
    // The homed flag is set only after a real home; simulation returns before it.
    MDHCTP_UnloadTable.homed = 1;
    return true;
}

bool MDHCTPUNLOADTABLE_StepperIdle() {
    // The empty text still runs the command check, which can refuse it.
    if (!MDHCTPUNLOADTABLE_CommandCheck(""))
        return false;
    // Cleared before the simulation check, so even a simulated idle marks the table unhomed.
    MDHCTP_UnloadTable.homed = 0;
    if (Sim())
        return true;
    // Setting the current to 0 leaves the motor unpowered, and it must be homed again before
    // positioned moves.
    const u16 status = SMC_CurrentSet(MDHCTPUNLOADTABLE_Motion()->motor, 0);
    return status == 0 || Fail(status, MDHCTP_BUTTONS_13);
}

bool MDHCTPUNLOADTABLE_StepperReset() {
    if (!MDHCTPUNLOADTABLE_CommandCheck("Unloadtable direction mode set"))
        return false;
    if (Sim())
        return true;
    const u16 status = SMC_ControlModeSet(MDHCTPUNLOADTABLE_Motion()->motor);
    return status == 0 || Fail(status, MDHCTP_BUTTONS_13);
}

bool MDHCTPUNLOADTABLE_JogOffHomeSensor() {
    return NamedJog("Unload table jog off the home sensor", JOG_OFF_HOME, ACCELERATION);
}

bool MDHCTPUNLOADTABLE_TiltDistanceJog() {
    return NamedJog("Unload table move to the table tilt position", TILT_DISTANCE,
                    TILT_ACCELERATION);
}

bool MDHCTPUNLOADTABLE_Home() {
    // In simulation the status read and the jog off are skipped, and only StepperHome's own checks
    // run.
    if (Sim())
        return MDHCTPUNLOADTABLE_StepperHome();
    u32 status = 0;
    const u16 result = SMC_MotorStatusRead(MDHCTPUNLOADTABLE_Motion()->motor, &status);
    if (result != 0)
        return Fail(result, MDHCTP_BUTTONS_ALL);
    // When HOME_SENSOR_STATUS_BIT is set in the motor status, the table first jogs 20 mm and
    // settles 20 ticks, so the homing run starts from off that sensor.
    if ((status & HOME_SENSOR_STATUS_BIT) != 0) {
        if (!MDHCTPUNLOADTABLE_JogOffHomeSensor())
            return false;
        NU_Sleep(HOME_SETTLE_TICKS);
    }
    return MDHCTPUNLOADTABLE_StepperHome();
}

bool MDHCTPUNLOADTABLE_MoveHome() {
    // The table homes first only while the processor is not yet initialized; otherwise the
    // existing home is trusted for the move.
    if (!MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED) && !MDHCTPUNLOADTABLE_StepperHome())
        return false;
    if (MDHCTPUNLOADTABLE_MoveToHomePosition())
        return true;
    // Only the home-hit failure is recovered. Any other error from the move ends the step as it
    // stands.
    if (LastError() != MDHCTP_ERR_HOME_HIT)
        return false;
    // The table met its home sensor before the home position: it lost
    // steps. Home again and go on.
    ERR_ErrorReport(MDHCTP_ERR_HOME_HIT, ERR_CAT_WARNING);
    if (!MDHCTPUNLOADTABLE_JogOffHomeSensor())
        return false;
    NU_Sleep(HOME_SETTLE_TICKS);
    return MDHCTPUNLOADTABLE_StepperHome() && MDHCTPUNLOADTABLE_MoveToHomePosition();
}

bool MDHCTPUNLOADTABLE_MoveToHomePosition() {
    return NamedMove("Unload table move to home position", MDHCTP_UT_HOME_POS);
}

bool MDHCTPUNLOADTABLE_MoveToRotatePositionRough() {
    return NamedMove("Unload table move to rotate position", MDHCTP_UT_ROTATE_POS);
}

bool MDHCTPUNLOADTABLE_MoveToGrabPosition() {
    return NamedMove("Unload table move to plate grab position",
                     MDHCTPUNLOADTABLE_GrabPositionCompute(MainMm()));
}

bool MDHCTPUNLOADTABLE_MoveToEjectPosition() {
    if (!MDHCTPUNLOADTABLE_CommandCheck("Unload table move to eject position"))
        return false;
    // A rotated plate lies along the table by its sub-scan, an unrotated one by its main-scan.
    const bool rotated = Rotated();
    const double length = rotated ? SubMm() : MainMm();
    // Computed with no offset only so the log can show the position the offset replaced.
    const double base = MDHCTPUNLOADTABLE_EjectPositionCompute(length, rotated, 0.0);
    const double offset = ExitEjectOffset();
    VBS_Printf(MDH_DEBUG, "Using EXIT eject offset of %y mm\n", Thousandths(offset));
    // The same clamp that EjectOffsetLimit() applies, repeated here only for the log line.
    double limit = (MDHCTP_UT_PLATE_LIMIT - length) * 0.5;
    if (limit < 0.0)
        limit = 0.0;
    VBS_Printf(MDH_DEBUG, "Max eject offset of %y mm for plate of mainscan size %y mm\n",
               Thousandths(limit), Thousandths(length));
    const double adjusted = MDHCTPUNLOADTABLE_EjectOffsetLimit(length, offset);
    VBS_Printf(MDH_DEBUG, "Using adjusted eject offset of %y mm\n", Thousandths(adjusted));
    const double position = MDHCTPUNLOADTABLE_EjectPositionCompute(length, rotated, offset);
    VBS_Printf(MDH_DEBUG, "Using adjusted eject position of %y mm instead of %y mm\n",
               Thousandths(position), Thousandths(base));
    // Simulation still logs the whole computation but does not move.
    if (Sim())
        return true;
    return MDHCTPUNLOADTABLE_MoveToPosition(position, FAST, ACCELERATION, true, HOLD_CURRENT);
}

bool MDHCTPUNLOADTABLE_MicroStepRaise() {
    // The motor's current rate goes into saved_micro_step while FINE_STEPS is in force.
    // MicroStepRestore() reads it back, so every raise must be paired with a restore.
    return MDHCTPKIT_MicroStepRaise(MDHCTPUNLOADTABLE_Motion(), FINE_STEPS,
                                    &MDHCTP_UnloadTable.saved_micro_step);
}

bool MDHCTPUNLOADTABLE_MicroStepRestore() {
    return MDHCTPKIT_MicroStepRestore(MDHCTPUNLOADTABLE_Motion(), FINE_STEPS,
                                      &MDHCTP_UnloadTable.saved_micro_step);
}

bool MDHCTPUNLOADTABLE_RotateSensorSearch(double offset) {
    if (!MDHCTPUNLOADTABLE_CommandCheck("Unload table search for rotate"))
        return false;
    // A sensor already on ends the search at once without moving.
    if (Sim() || MDHCTP_PointRead(MDHIO_UT_SensorRotate))
        return true;
    double at = 0.0;
    // The search target is relative to where the table stands now, not to the rough rotate
    // position.
    const u16 status = SMC_PositionGetUnits(MDHCTPUNLOADTABLE_Motion()->motor, &at);
    if (status != 0)
        return Fail(status, MDHCTP_BUTTONS_ALL);
    Prepare(HOLD_CURRENT);
    // A slow search toward at + offset that ends when the rotate sensor is met.
    return MDHCTPKIT_SensorSearch(MDHCTPUNLOADTABLE_Motion(), MDHIO_UT_SensorRotate, at + offset,
                                  SEARCH_VELOCITY, ACCELERATION);
}

// The rough move, two looks at the sensor, then searches about the rough
// position on the finer rate: 25 mm before and after, then 50 mm.
bool MDHCTPUNLOADTABLE_MoveToRotatePosition() {
    // Simulation skips even the command check of the rough move.
    if (Sim())
        return true;
    if (!MDHCTPUNLOADTABLE_MoveToRotatePositionRough())
        return false;
    // Two looks 10 ticks apart give the sensor time to settle after the rough move before the
    // slower search starts.
    for (int look = 0; look < 2; ++look) {
        NU_Sleep(10);
        if (MDHCTPKIT_OnOrBypassed(MDHIO_UT_SensorRotate))
            return true;
    }
    if (!MDHCTPUNLOADTABLE_MicroStepRaise())
        return false;
    bool first = true;
    // Each offset is relative to where the last search left the table, which is what turns this
    // list into the pattern the comment above gives.
    for (double offset : {-25.0, 50.0, -75.0, 100.0}) {
        if (!first) {
            // A failure other than "sensor not reached" stops the searching; only a plain miss
            // earns another try after 20 ticks.
            if (LastError() != MDH_ERR_SENSOR_NOT_REACHED)
                break;
            NU_Sleep(20);
        }
        first = false;
        // A found sensor returns the result of restoring the rate, so a failed restore still fails
        // the move.
        if (MDHCTPUNLOADTABLE_RotateSensorSearch(offset))
            return MDHCTPUNLOADTABLE_MicroStepRestore();
    }
    // After every miss the rate is restored too, but its result is dropped and the move fails.
    MDHCTPUNLOADTABLE_MicroStepRestore();
    return false;
}

// ---- Composite steps ------------------------------------------------------------------------

bool MDHCTPUNLOADTABLE_PlateCenterReacquire() {
    const double x = MDHCTPUNLOADTABLE_GrabReachCompute(MainMm());
    // A plate whose reach was at or past home was grabbed where its center lies, and nothing needs
    // to be done.
    if (x >= MDHCTP_UT_HOME_POS)
        return true;
    if (!MDHCTPUNLOADTABLE_CupsVacOff() || !MDHCTPUNLOADTABLE_CupsDown())
        return false;
    // The table moves to the rotate position shifted by the shortfall: for x = -33.6, that is
    // -33.6 - 5 + 337 = 298.4 mm. The cups are already released and down, so the plate stays
    // behind.
    if (!Sim() && !MDHCTPUNLOADTABLE_MoveToPosition(x - MDHCTP_UT_HOME_POS + MDHCTP_UT_ROTATE_POS,
                                                    FAST, ACCELERATION, true, HOLD_CURRENT))
        return false;
    if (!MDHCTPUNLOADTABLE_CupsVacOn() || !MDHCTPUNLOADTABLE_CupsUp())
        return false;
    // A failed vacuum check gets up to two full regrips before the step fails.
    return MDHCTPUNLOADTABLE_CupsVacOnVerify() || Tries(MDHCTPUNLOADTABLE_CupsVacOnRetry, 2);
}

bool MDHCTPUNLOADTABLE_UnloadPrepare() {
    // The table homes and the deflector is checked, then both cup groups release with retries,
    // lower and unrotate, in that order. The first failure ends the step and leaves the edges
    // untouched.
    if (!MDHCTPUNLOADTABLE_Home() || !MDHCTPUNLOADTABLE_DeflectorCheck() ||
        !Tries(MDHCTPUNLOADTABLE_CenterCupsVacOff) || !Tries(MDHCTPUNLOADTABLE_LRCupsVacOff) ||
        !MDHCTPUNLOADTABLE_CenterCupsDown() || !MDHCTPUNLOADTABLE_LRCupsDown() ||
        !MDHCTPUNLOADTABLE_CenterCupsUnrotate())
        return false;
    // Both edges are zeroed first, so a single-plate command never leaves an earlier away edge for
    // the ejector.
    MDHCTP_PlateEdgePositions = {};
    EdgeTake(1, &MDHCTP_PlateEdgePositions.home,
             "Failed to get Home/Single edge detect position... setting it to 0\n",
             "Home/Single edge detect position invalid... setting it to 0\n",
             "Home/Single edge detect position %y mm\n");
    const MDS_Arguments* a = MDHCTPUNLOADTABLE_Arguments();
    // Plate 2's edge is asked for only with two media stacks; otherwise away stays 0.
    if (a != nullptr && a->media_stacks == 2)
        EdgeTake(2, &MDHCTP_PlateEdgePositions.away,
                 "Failed to get Away edge detect position... setting it to 0\n",
                 "Away edge detect position invalid... setting it to 0\n",
                 "Away edge detect position %y mm\n");
    return true;
}

bool MDHCTPUNLOADTABLE_PlateRotate() {
    // A turn while gripping, then release, lower and unrotate. Vacuum goes back on unchecked, the
    // cups rise, and the last step checks that the vacuum holds.
    return MDHCTPUNLOADTABLE_CenterCupsRotate() && MDHCTPUNLOADTABLE_CenterCupsVacOff() &&
           MDHCTPUNLOADTABLE_CenterCupsDown() && MDHCTPUNLOADTABLE_CenterCupsUnrotate() &&
           MDHCTPUNLOADTABLE_CenterCupsVacOnNoWait() && MDHCTPUNLOADTABLE_CenterCupsUp() &&
           MDHCTPUNLOADTABLE_CenterCupsVacOn();
}

bool MDHCTPUNLOADTABLE_TimeReport() {
    if (!MDHCTPUNLOADTABLE_CommandCheck("Table time"))
        return false;
    // The timing note is printed only when no plate is on the table; otherwise the check's failure
    // ends the step.
    if (!MDHCTPUNLOADTABLE_PlateAbsentCheck())
        return false;
    MON_Printf(" \nNOTE: The Post Delays are included in the reported times\n");
    MON_Printf("      Post Delays are required by some actuators in order to fully complete\n");
    MON_Printf("      their tasks\n \n");
    return true;
}
