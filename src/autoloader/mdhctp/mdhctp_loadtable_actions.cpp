// The load table's device actions and moves: cups and their vacuum, the
// plate centering, the wiffle, the plate stop and the pull-out lock as
// actuator rows; the cup group a plate uses; the stepper's named positions,
// homing and the grab position; and the composite steps the tables and the
// engine call.

#include <cmath>
#include <initializer_list>

#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "plot/mpc/mpc.h"
#include "product/prdctp/prdctp.h"

// Plate pins are read through this pointer rather than by a direct call, so replacing it changes
// the pins seen by MDHCTPLOADTABLE_PlatePins and by the cup-group choice alike.
MdhctpPinsGetter MDHCTPLOADTABLE_PinsGet = MPCCTPGC_RegistrationPinsGet;

namespace {

// The load table's processor number; every row step, fault check, failure and recorded-error read
// in this file is made against it.
constexpr u16 P = MDHCTP_LOAD_TABLE;
// Bit of the command's stack_locations word; when it is set, a portrait command is treated as
// landscape (portrait 0) for the pin lookup.
constexpr u32 STACK_LOCATION_8 = 0x80;
// Each move's timeout in milliseconds, written into the shared motion record by Prepare before
// every move.
constexpr u32 MOVE_TIMEOUT_MS = 120000;
constexpr u8 RUN_CURRENT = 2;
// FAST and ACCELERATION are the speed and acceleration of every named move and named jog, except
// the slower preload, re-registration and retrieve jogs.
constexpr double FAST = 225.0;
constexpr double ACCELERATION = 1000.0;
constexpr double HOME_VELOCITY = 50.0;
constexpr double JOG_OFF_HOME = 20.0;
// Negative jogs move toward the drum end, since position 0 is at the drum.
constexpr double REGRAB_EJECT_DISTANCE = -75.0;
constexpr double REREGISTRATION_DISTANCE = -0.5;
constexpr double PRELOAD_VELOCITY = 3.0;
constexpr u32 HOME_SETTLE_TICKS = 20;
constexpr u32 HOME_SENSOR_STATUS_BIT = 0x2000;
constexpr double ARC_PER_DEGREE_DIAMETER = 0.008726645840538873; // pi / 360
constexpr double LARGE_PLATE_ADJUST = 50.0;
// Half-width, in mm, of the band around the centre position in which
// MDHCTPLOADTABLE_RegrabForEject jogs before gripping.
constexpr double REGRAB_WINDOW = 1.0;
// Attempt count for Tries: an action is called at most three times and the loop stops at the first
// success.
constexpr u32 TRIES = 3;

bool Beta() {
    return (MDHCTP_MhAuto.hardware_config & MDHCTP_HW_BETA) != 0;
}

// Fail gives the step's boolean result for a nonzero status and the allowed operator buttons;
// callers write `status == 0 || Fail(...)` so a zero status passes without calling it.
constexpr auto Fail = MdhctpSteps<P>::Fail;
// Returns true as soon as one call succeeds, false only after all three calls have returned false;
// earlier failed attempts are not undone.
bool Tries(bool (*action)()) {
    for (u32 i = 0; i < TRIES; ++i) {
        if (action())
            return true;
    }
    return false;
}

// ---- Actuator rows ----

constexpr MdhctpActuatorRow Vac(std::initializer_list<MdhctpActuatorSlot> slots) {
    // Value-initialised so unused slots, settle time and the other fields start at zero; the slots
    // count is then the number of slots passed in.
    MdhctpActuatorRow row{};
    u16 n = 0;
    for (const MdhctpActuatorSlot& s : slots)
        row.slot[n++] = s;
    row.slots = n;
    // Vacuum rows wait on their sensors with this timeout, logging "trip" and "untrip" as the
    // arrive and leave words.
    row.timeout = 100;
    row.arrive_text = "trip";
    row.leave_text = "untrip";
    return row;
}

constexpr MdhctpActuatorSlot VacOnSlot(MdhctpIo drive, MdhctpIo sensor, u16 error) {
    // Vacuum on: switch the drive on and wait for the vacuum sensor to arrive, failing with
    // `error` if it does not.
    return {.on = drive, .arrive = sensor, .arrive_error = error};
}
constexpr MdhctpActuatorSlot VacOffSlot(MdhctpIo drive, MdhctpIo sensor, u16 error) {
    // Vacuum off: switch the drive off and wait for the vacuum sensor to leave, failing with
    // `error` if it stays.
    return {.off = drive, .leave = sensor, .leave_error = error};
}

// Two drives: `on` switched on and `off` switched off (either may be none),
// with a settle time.
constexpr MdhctpActuatorRow Drive2(MdhctpIo on, MdhctpIo off, u32 settle) {
    MdhctpActuatorRow row{};
    row.slot[0] = {.on = on, .off = off};
    row.settle = settle;
    return row;
}

constexpr MdhctpActuatorRow Neutral(MdhctpIo a, MdhctpIo b) {
    // Both drives of a double-acting pair switched off, which leaves the cups in neither the up
    // nor the down state, with a 5-unit settle.
    MdhctpActuatorRow row{};
    row.slot[0] = {.off = a};
    row.slot[1] = {.off = b};
    row.slots = 2;
    row.settle = 5;
    return row;
}

constexpr MdhctpActuatorRow UpDown(std::initializer_list<MdhctpIo> on,
                                   std::initializer_list<MdhctpIo> off) {
    // Drives in `on` fill the first slots, then those in `off`; for example ROW_ALL_UP gives four
    // slots with the two up drives on and the two down drives off, then a settle of 20.
    MdhctpActuatorRow row{};
    u16 n = 0;
    for (MdhctpIo io : on)
        row.slot[n++] = {.on = io};
    for (MdhctpIo io : off)
        row.slot[n++] = {.off = io};
    row.slots = n;
    row.settle = 20;
    return row;
}

constexpr MdhctpActuatorRow Outputs(std::initializer_list<MdhctpIo> on) {
    // Outputs only: no sensor, timeout or settle, so rows built this way are the "no wait"
    // variants that return without confirming vacuum.
    MdhctpActuatorRow row{};
    u16 n = 0;
    for (MdhctpIo io : on)
        row.slot[n++] = {.on = io};
    row.slots = n;
    return row;
}

// Locking drives the lock output; unlocking switches the same output off.
constexpr MdhctpActuatorRow ROW_PULLOUT_LOCK = Drive2(MDHIO_LT_PulloutLockDrive, MDHIO_NONE, 20);
constexpr MdhctpActuatorRow ROW_PULLOUT_UNLOCK = Drive2(MDHIO_NONE, MDHIO_LT_PulloutLockDrive, 20);
constexpr MdhctpActuatorRow ROW_ALL_UP =
    UpDown({MDHIO_LT_LRCupsUpDrive, MDHIO_LT_CenterCupsUpDrive},
           {MDHIO_LT_LRCupsDownDrive, MDHIO_LT_CenterCupsDownDrive});
constexpr MdhctpActuatorRow ROW_ALL_DOWN =
    UpDown({MDHIO_LT_LRCupsDownDrive, MDHIO_LT_CenterCupsDownDrive},
           {MDHIO_LT_LRCupsUpDrive, MDHIO_LT_CenterCupsUpDrive});
constexpr MdhctpActuatorRow ROW_ALL_VAC_ON_NO_WAIT =
    Outputs({MDHIO_LT_RightCupsVacDrive, MDHIO_LT_LeftCupsVacDrive, MDHIO_LT_CenterCupsVacDrive});
constexpr MdhctpActuatorRow ROW_ALL_VAC_OFF = Vac(
    {VacOffSlot(MDHIO_LT_RightCupsVacDrive, MDHIO_LT_SensorRightCupsVac, MDHCTP_ERR_LT_RIGHT_VAC),
     VacOffSlot(MDHIO_LT_LeftCupsVacDrive, MDHIO_LT_SensorLeftCupsVac, MDHCTP_ERR_LT_LEFT_VAC),
     VacOffSlot(MDHIO_LT_CenterCupsVacDrive, MDHIO_LT_SensorCenterCupsVac,
                MDHCTP_ERR_LT_CENTER_VAC)});
constexpr MdhctpActuatorRow ROW_CENTER_UP =
    Drive2(MDHIO_LT_CenterCupsUpDrive, MDHIO_LT_CenterCupsDownDrive, 20);
constexpr MdhctpActuatorRow ROW_CENTER_DOWN =
    Drive2(MDHIO_LT_CenterCupsDownDrive, MDHIO_LT_CenterCupsUpDrive, 20);
constexpr MdhctpActuatorRow ROW_CENTER_NEUTRAL =
    Neutral(MDHIO_LT_CenterCupsUpDrive, MDHIO_LT_CenterCupsDownDrive);
constexpr MdhctpActuatorRow ROW_CENTER_VAC_ON_NO_WAIT = Outputs({MDHIO_LT_CenterCupsVacDrive});
constexpr MdhctpActuatorRow ROW_CENTER_VAC_ON = Vac({VacOnSlot(
    MDHIO_LT_CenterCupsVacDrive, MDHIO_LT_SensorCenterCupsVac, MDHCTP_ERR_LT_CENTER_VAC)});
constexpr MdhctpActuatorRow ROW_CENTER_VAC_OFF = Vac({VacOffSlot(
    MDHIO_LT_CenterCupsVacDrive, MDHIO_LT_SensorCenterCupsVac, MDHCTP_ERR_LT_CENTER_VAC)});
// Left and right cups share one up/down mechanism.
constexpr MdhctpActuatorRow ROW_LR_UP =
    Drive2(MDHIO_LT_LRCupsUpDrive, MDHIO_LT_LRCupsDownDrive, 20);
constexpr MdhctpActuatorRow ROW_LR_DOWN =
    Drive2(MDHIO_LT_LRCupsDownDrive, MDHIO_LT_LRCupsUpDrive, 20);
constexpr MdhctpActuatorRow ROW_LR_NEUTRAL =
    Neutral(MDHIO_LT_LRCupsUpDrive, MDHIO_LT_LRCupsDownDrive);
constexpr MdhctpActuatorRow ROW_LEFT_VAC_ON_NO_WAIT = Outputs({MDHIO_LT_LeftCupsVacDrive});
constexpr MdhctpActuatorRow ROW_LEFT_VAC_ON =
    Vac({VacOnSlot(MDHIO_LT_LeftCupsVacDrive, MDHIO_LT_SensorLeftCupsVac, MDHCTP_ERR_LT_LEFT_VAC)});
constexpr MdhctpActuatorRow ROW_LEFT_VAC_OFF = Vac(
    {VacOffSlot(MDHIO_LT_LeftCupsVacDrive, MDHIO_LT_SensorLeftCupsVac, MDHCTP_ERR_LT_LEFT_VAC)});
constexpr MdhctpActuatorRow ROW_RIGHT_VAC_ON = Vac(
    {VacOnSlot(MDHIO_LT_RightCupsVacDrive, MDHIO_LT_SensorRightCupsVac, MDHCTP_ERR_LT_RIGHT_VAC)});
constexpr MdhctpActuatorRow ROW_RIGHT_VAC_OFF = Vac(
    {VacOffSlot(MDHIO_LT_RightCupsVacDrive, MDHIO_LT_SensorRightCupsVac, MDHCTP_ERR_LT_RIGHT_VAC)});
constexpr MdhctpActuatorRow ROW_LR_VAC_ON_NO_WAIT =
    Outputs({MDHIO_LT_RightCupsVacDrive, MDHIO_LT_LeftCupsVacDrive});
constexpr MdhctpActuatorRow ROW_LR_VAC_ON = Vac(
    {VacOnSlot(MDHIO_LT_RightCupsVacDrive, MDHIO_LT_SensorRightCupsVac, MDHCTP_ERR_LT_RIGHT_VAC),
     VacOnSlot(MDHIO_LT_LeftCupsVacDrive, MDHIO_LT_SensorLeftCupsVac, MDHCTP_ERR_LT_LEFT_VAC)});
constexpr MdhctpActuatorRow ROW_LR_VAC_OFF = Vac(
    {VacOffSlot(MDHIO_LT_RightCupsVacDrive, MDHIO_LT_SensorRightCupsVac, MDHCTP_ERR_LT_RIGHT_VAC),
     VacOffSlot(MDHIO_LT_LeftCupsVacDrive, MDHIO_LT_SensorLeftCupsVac, MDHCTP_ERR_LT_LEFT_VAC)});
// The centering mechanism is locked with its unlock drive off and unlocked with it on, the
// opposite sense to the wiffle and pull-out locks.
constexpr MdhctpActuatorRow ROW_CENTERING_LOCK =
    Drive2(MDHIO_NONE, MDHIO_LT_CenteringUnlockDrive, 0);
constexpr MdhctpActuatorRow ROW_CENTERING_UNLOCK =
    Drive2(MDHIO_LT_CenteringUnlockDrive, MDHIO_NONE, 0);
constexpr MdhctpActuatorRow ROW_WIFFLE_LOCK = Drive2(MDHIO_LT_WiffleLockDrive, MDHIO_NONE, 0);
constexpr MdhctpActuatorRow ROW_WIFFLE_UNLOCK = Drive2(MDHIO_NONE, MDHIO_LT_WiffleLockDrive, 0);
// The plate stop is confirmed by two sensors: the up sensor must arrive and the down sensor must
// leave within 60, and either miss gives MDHCTP_ERR_LT_PLATE_STOP.
constexpr MdhctpActuatorRow ROW_STOP_UP = {
    .slot = {{.on = MDHIO_LT_PlateStopUpDrive,
              .arrive = MDHIO_LT_SensorPlateStopUp,
              .leave = MDHIO_LT_SensorPlateStopDown,
              .arrive_error = MDHCTP_ERR_LT_PLATE_STOP,
              .leave_error = MDHCTP_ERR_LT_PLATE_STOP}},
    .timeout = 60,
};
constexpr MdhctpActuatorRow ROW_STOP_DOWN = {
    .slot = {{.off = MDHIO_LT_PlateStopUpDrive,
              .arrive = MDHIO_LT_SensorPlateStopDown,
              .leave = MDHIO_LT_SensorPlateStopUp,
              .arrive_error = MDHCTP_ERR_LT_PLATE_STOP,
              .leave_error = MDHCTP_ERR_LT_PLATE_STOP}},
    .timeout = 60,
};

// Every actuator action goes through here, so each one first checks for a previous fault on
// processor P before running the row or logging its simulation text.
bool Row(const char* text, const char* simulation_text, const MdhctpActuatorRow& row) {
    return MDHCTPKIT_RowStep(P, MdhctpCheck::PREVIOUS_FAULT, text, simulation_text, row);
}

// ---- Motion ----

void Prepare(u8 hold) {
    // The motion record is a shared slot in MDHCTP_Steppers, so currents and timeout must be
    // rewritten before each move or the previous move's hold current would stay in force.
    MDH_StepperMotion* m = MDHCTPLOADTABLE_Motion();
    m->run_current = RUN_CURRENT;
    m->hold_current = hold;
    m->timeout = MOVE_TIMEOUT_MS;
}

// A named move: check, simulation, then the absolute move.
bool NamedMove(const char* text, double position) {
    // The command check runs even in simulation, so a cancelled or faulted command still stops a
    // simulated sequence.
    if (!MDHCTPLOADTABLE_CommandCheck(text))
        return false;
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    // Every named move waits for arrival and holds with current 1.
    return MDHCTPLOADTABLE_MoveToPosition(position, FAST, ACCELERATION, true, 1);
}

bool NamedJog(const char* text, double distance, double velocity, u8 hold) {
    if (!MDHCTPLOADTABLE_CommandCheck(text))
        return false;
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    return MDHCTPLOADTABLE_Jog(distance, velocity, ACCELERATION, true, hold);
}

u16 RecordedError() {
    // Falls back to MDH_ERR_NO_ERROR_CODE when nothing is recorded, so a failed step never reports
    // 0, which the engine-facing functions use to mean success.
    u16 code = 0;
    MDHCORE_ErrorGet(P, &code, nullptr);
    return code != 0 ? code : MDH_ERR_NO_ERROR_CODE;
}

// The main-scan length (mm) and load method of the current command.
double MainMm() {
    const MDS_Arguments* a = MDHCTPLOADTABLE_Arguments();
    // Converts µm to mm, e.g. 600000 becomes 600.0; with no current arguments it is 0, which puts
    // the grab and reacquire positions at their widest.
    return a != nullptr ? a->mainscan_um / 1000.0 : 0.0;
}

u32 LoadMethod() {
    const MDS_Arguments* a = MDHCTPLOADTABLE_Arguments();
    return a != nullptr ? a->load_method : 0;
}

u8 Bay() {
    const MDS_Arguments* a = MDHCTPLOADTABLE_Arguments();
    return a != nullptr ? a->bay : 0;
}

s32 StackShiftOf(u8 bay) {
    // Bays are numbered from 1 and the table from 0, so bay 2 reads MDHCTP_StackShift[1]; bay 0 or
    // one above MDH_BAYS_MAX gives no shift.
    return bay >= 1 && bay <= MDH_BAYS_MAX ? MDHCTP_StackShift[bay - 1] : 0;
}

// The reacquire position without the large-plate adjustment.
double ReacquireBase() {
    // Example on non-Beta hardware: 148 + 740 − 600 × 0.5 = 588 mm for a 600 mm plate; the value
    // falls below 1 mm once the plate is longer than 1774 mm (1892 mm on Beta).
    return (Beta() ? 209.0 : 148.0) + MDHCTPLOADTABLE_CenterPosition() - MainMm() * 0.5;
}

// A manual load of a plate so long that the reacquire position lies below
// 1 mm grips 50 mm further out.
double LargePlateAdjust() {
    // Only manual loads are adjusted; automatic loads and plates whose base position is 1 mm or
    // more return 0.
    if (LoadMethod() != MDS_LOAD_MANUAL || ReacquireBase() >= 1.0)
        return 0.0;
    VBS_Printf(MDH_DEBUG, "Adjusting the position by 50 mm for large plates\n");
    return LARGE_PLATE_ADJUST;
}

// ---- Cup groups ----

struct CupActions {
    // One function per cup operation, so the configuration-dependent actions below can dispatch to
    // whichever group a command uses.
    bool (*up)();
    bool (*neutral)();
    bool (*down)();
    bool (*vac_on_no_wait)();
    bool (*vac_on)();
    bool (*vac_off)();
};

constexpr CupActions CENTER_CUPS = {
    MDHCTPLOADTABLE_CenterCupsUp,    MDHCTPLOADTABLE_CenterCupsNeutral,
    MDHCTPLOADTABLE_CenterCupsDown,  MDHCTPLOADTABLE_CenterCupsVacOnNoWait,
    MDHCTPLOADTABLE_CenterCupsVacOn, MDHCTPLOADTABLE_CenterCupsVacOff,
};
constexpr CupActions LEFT_CUPS = {
    MDHCTPLOADTABLE_LeftCupsUp,    MDHCTPLOADTABLE_LeftCupsNeutral,
    MDHCTPLOADTABLE_LeftCupsDown,  MDHCTPLOADTABLE_LeftCupsVacOnNoWait,
    MDHCTPLOADTABLE_LeftCupsVacOn, MDHCTPLOADTABLE_LeftCupsVacOff,
};
constexpr CupActions LR_CUPS = {
    MDHCTPLOADTABLE_LRCupsUp,          MDHCTPLOADTABLE_LRCupsNeutral, MDHCTPLOADTABLE_LRCupsDown,
    MDHCTPLOADTABLE_LRCupsVacOnNoWait, MDHCTPLOADTABLE_LRCupsVacOn,   MDHCTPLOADTABLE_LRCupsVacOff,
};

const CupActions& Cups() {
    // The group is chosen again on every call from the current command's arguments, so all cup
    // actions of one command use the same group only while its arguments stay the same.
    switch (MDHCTPLOADTABLE_CupGroupChoose(MDHCTPLOADTABLE_Arguments())) {
    case MdhctpCupGroup::LEFT_RIGHT:
        return LR_CUPS;
    case MdhctpCupGroup::LEFT:
        return LEFT_CUPS;
    // CENTER and any other value map to the center cups.
    default:
        return CENTER_CUPS;
    }
}

} // namespace

// ---- Geometry -----------------------------------------------------------------------------------

double MDHCTPLOADTABLE_MeasurePosition() {
    // Used both as the plate measure position and as the table edge.
    return Beta() ? 265.0 : 210.0;
}

double MDHCTPLOADTABLE_CenterPosition() {
    return Beta() ? 738.0 : 740.0;
}

double MDHCTPLOADTABLE_AwayEndPosition() {
    return Beta() ? 1580.0 : 1505.0;
}

double MDHCTPLOADTABLE_GrabPositionCompute(bool* ok) {
    *ok = true;
    u32 diameter = 0;
    const u16 status = PRD_DrumDiameterGet(&diameter);
    if (status != 0) {
        *ok = Fail(status, MDH_BUTTON_RESUME);
        return 0.0;
    }
    // load_pos and the drum diameter are kept in thousandths; the first term is the arc length of
    // (load_pos − 100) degrees on a drum of that diameter, π·d·deg/360.
    const double load_pos = MDHCTP_Mh.load_pos / 1000.0;
    const double drum_mm = diameter / 1000.0;
    // Example on non-Beta hardware with load_pos 110000, drum 300000 and a 600 mm plate: 10 × 300
    // × 0.0087266 ≈ 26.18, plus 740 − 300 + 274 = 714, gives about 740.18 mm.
    double position = (load_pos - 100.0) * drum_mm * ARC_PER_DEGREE_DIAMETER +
                      (MDHCTPLOADTABLE_CenterPosition() - MainMm() * 0.5 + 274.0);
    // An automatic load subtracts its bay's stack shift in µm: a shift of 1500 moves the example
    // to about 738.68 mm; any other load method leaves it unchanged.
    if (LoadMethod() == MDS_LOAD_AUTOMATIC) {
        const s32 shift = StackShiftOf(Bay());
        VBS_Printf(MDH_DEBUG, "Adjusting the position by the stack shift amount, %y, for bay %u\n",
                   shift, static_cast<unsigned>(Bay()));
        position -= shift / 1000.0;
    } else if (LoadMethod() == MDS_LOAD_MANUAL) {
        // A manual load of a very long plate adds the same 50 mm as the reacquire position.
        position += LargePlateAdjust();
    }
    return position;
}

double MDHCTPLOADTABLE_ReacquirePositionCompute() {
    return ReacquireBase() + LargePlateAdjust();
}

// ---- Pins and cup groups ------------------------------------------------------------------------

u16 MDHCTPLOADTABLE_PlatePins(u8 plate, u8* home, u8* away) {
    const MDS_Arguments* a = MDHCTPLOADTABLE_Arguments();
    // Without current arguments no getter is called and the parameter-count error is returned;
    // home and away are left untouched.
    if (a == nullptr)
        return MDH_ERR_PARAMETER_COUNT;
    // Same portrait rule as MDHCTPLOADTABLE_CupGroupChoose, so both see the same pins for plate 1.
    const u8 portrait = a->portrait != 0 && (a->stack_locations & STACK_LOCATION_8) == 0 ? 1 : 0;
    return MDHCTPLOADTABLE_PinsGet(plate, a->media_stacks, a->subscan_um, portrait, home, away);
}

// A getter that refuses the plate gives no pins; the center cups, which
// hold every single plate, are used then.
MdhctpCupGroup MDHCTPLOADTABLE_CupGroupChoose(const MDS_Arguments* a) {
    // Any command with other than one media stack uses left and right cups, whatever the
    // dual-plate option.
    if (a != nullptr && a->media_stacks != 1)
        return MdhctpCupGroup::LEFT_RIGHT;
    // Reached with null arguments as well: the check above only returns for non-null arguments.
    if (MDHCTP_Options.dual_plate == 0 || a == nullptr)
        return MdhctpCupGroup::CENTER;
    u8 home = 0, away = 0;
    const u8 portrait = a->portrait != 0 && (a->stack_locations & STACK_LOCATION_8) == 0 ? 1 : 0;
    // The pins are asked for plate 1 of a single stack; a nonzero status from the getter means the
    // center cups.
    if (MDHCTPLOADTABLE_PinsGet(1, 1, a->subscan_um, portrait, &home, &away) != 0)
        return MdhctpCupGroup::CENTER;
    // A pin number above 3 on either side keeps the center cups; for example home 2 and away 3
    // chooses the left cups, home 4 the center cups.
    return home > 3 || away > 3 ? MdhctpCupGroup::CENTER : MdhctpCupGroup::LEFT;
}

// ---- Actuator actions ---------------------------------------------------------------------------

bool MDHCTPLOADTABLE_PulloutLock() {
    return Row("Load table pullout lock", "Load table pullout locked ( simulation )\n",
               ROW_PULLOUT_LOCK);
}
bool MDHCTPLOADTABLE_PulloutUnlock() {
    return Row("Load table pullout unlock", "Load table pullout unlocked ( simulation )\n",
               ROW_PULLOUT_UNLOCK);
}
bool MDHCTPLOADTABLE_AllCupsUp() {
    return Row("Load table all cups up", "Load table cups up ( simulation )\n", ROW_ALL_UP);
}
bool MDHCTPLOADTABLE_AllCupsDown() {
    return Row("Load table cups down", "Load table cups down ( simulation )\n", ROW_ALL_DOWN);
}
bool MDHCTPLOADTABLE_AllCupsVacOnNoWait() {
    return Row("Load table cups vac on (no wait)", "Load table cups vac on ( simulation )\n",
               ROW_ALL_VAC_ON_NO_WAIT);
}
bool MDHCTPLOADTABLE_AllCupsVacOff() {
    return Row("Load table cups vac off", "Load table cups vac off ( simulation )\n",
               ROW_ALL_VAC_OFF);
}
bool MDHCTPLOADTABLE_CenterCupsUp() {
    return Row("Load table center cups up", "Load table center cups up ( simulation )\n",
               ROW_CENTER_UP);
}
bool MDHCTPLOADTABLE_CenterCupsNeutral() {
    return Row("Load table center cups neutral", "Load table center cups neutral ( simulation )\n",
               ROW_CENTER_NEUTRAL);
}
bool MDHCTPLOADTABLE_CenterCupsDown() {
    return Row("Load table center cups down", "Load table center cups down ( simulation )\n",
               ROW_CENTER_DOWN);
}
bool MDHCTPLOADTABLE_CenterCupsVacOnNoWait() {
    return Row("Load table center cups vac on (no wait)",
               "Load table center cups vac on ( simulation )\n", ROW_CENTER_VAC_ON_NO_WAIT);
}
bool MDHCTPLOADTABLE_CenterCupsVacOn() {
    return Row("Load table center cups vac on", "Load table center cups vac on ( simulation )\n",
               ROW_CENTER_VAC_ON);
}
bool MDHCTPLOADTABLE_CenterCupsVacOff() {
    return Row("Load table center cups vac off", "Load table center cups vac off ( simulation )\n",
               ROW_CENTER_VAC_OFF);
}
bool MDHCTPLOADTABLE_LeftCupsUp() {
    // Left, right and left/right up, down and neutral all run the same shared rows, so raising
    // "left" cups also raises the right ones; only the vacuum rows differ per side.
    return Row("Load table left cups up", "Load table left cups up ( simulation )\n", ROW_LR_UP);
}
bool MDHCTPLOADTABLE_LeftCupsNeutral() {
    return Row("Load table left cups neutral", "Load table left cups neutral ( simulation )\n",
               ROW_LR_NEUTRAL);
}
bool MDHCTPLOADTABLE_LeftCupsDown() {
    return Row("Load table left cups down", "Load table left cups down ( simulation )\n",
               ROW_LR_DOWN);
}
bool MDHCTPLOADTABLE_LeftCupsVacOnNoWait() {
    return Row("Load table left cups vac on (no wait)",
               "Load table left cups vac on ( simulation )\n", ROW_LEFT_VAC_ON_NO_WAIT);
}
bool MDHCTPLOADTABLE_LeftCupsVacOn() {
    return Row("Load table left cups vac on", "Load table left cups vac on ( simulation )\n",
               ROW_LEFT_VAC_ON);
}
bool MDHCTPLOADTABLE_LeftCupsVacOff() {
    return Row("Load table left cups vac off", "Load table left cups vac off ( simulation )\n",
               ROW_LEFT_VAC_OFF);
}
bool MDHCTPLOADTABLE_RightCupsUp() {
    return Row("Load table right cups up", "Load table right cups up ( simulation )\n", ROW_LR_UP);
}
bool MDHCTPLOADTABLE_RightCupsNeutral() {
    return Row("Load table right cups neutral", "Load table right cups neutral ( simulation )\n",
               ROW_LR_NEUTRAL);
}
bool MDHCTPLOADTABLE_RightCupsDown() {
    return Row("Load table right cups down", "Load table right cups down ( simulation )\n",
               ROW_LR_DOWN);
}
bool MDHCTPLOADTABLE_RightCupsVacOn() {
    return Row("Load table right cups vac on", "Load table right cups vac on ( simulation )\n",
               ROW_RIGHT_VAC_ON);
}
bool MDHCTPLOADTABLE_RightCupsVacOff() {
    return Row("Load table right cups vac off", "Load table right cups vac off ( simulation )\n",
               ROW_RIGHT_VAC_OFF);
}
bool MDHCTPLOADTABLE_LRCupsUp() {
    return Row("Load table left/right cups up", "Load table left/right cups up ( simulation )\n",
               ROW_LR_UP);
}
bool MDHCTPLOADTABLE_LRCupsNeutral() {
    return Row("Load table left/right cups neutral",
               "Load table left/right cups neutral ( simulation )\n", ROW_LR_NEUTRAL);
}
bool MDHCTPLOADTABLE_LRCupsDown() {
    return Row("Load table left/right cups down",
               "Load table left/right cups down ( simulation )\n", ROW_LR_DOWN);
}
bool MDHCTPLOADTABLE_LRCupsVacOnNoWait() {
    return Row("Load table left/right cups vac on (no wait)",
               "Load table left/right cups vac on ( simulation )\n", ROW_LR_VAC_ON_NO_WAIT);
}
bool MDHCTPLOADTABLE_LRCupsVacOn() {
    return Row("Load table left/right cups vac on",
               "Load table left/right cups vac on ( simulation )\n", ROW_LR_VAC_ON);
}
bool MDHCTPLOADTABLE_LRCupsVacOff() {
    return Row("Load table left/right cups vac off",
               "Load table left/right cups vac off ( simulation )\n", ROW_LR_VAC_OFF);
}
bool MDHCTPLOADTABLE_CenteringLock() {
    return Row("Plate centering mechanism lock", "Plate centering mechanism lock ( simulation )\n",
               ROW_CENTERING_LOCK);
}
bool MDHCTPLOADTABLE_CenteringUnlock() {
    return Row("Plate centering mechanism unlock",
               "Plate centering mechanism unlocked ( simulation )\n", ROW_CENTERING_UNLOCK);
}
bool MDHCTPLOADTABLE_WiffleLock() {
    return Row("Wiffle lock", "Wiffle lock ( simulation )\n", ROW_WIFFLE_LOCK);
}
bool MDHCTPLOADTABLE_WiffleUnlock() {
    return Row("Wiffle unlock", "Wiffle unlock ( simulation )\n", ROW_WIFFLE_UNLOCK);
}

// The older table has no plate stop.
bool MDHCTPLOADTABLE_PlateStopUp() {
    // On Beta hardware these return true without any check, log or I/O.
    if (Beta())
        return true;
    return Row("Plate stop up", "Plate stop up ( simulation )\n", ROW_STOP_UP);
}
bool MDHCTPLOADTABLE_PlateStopDown() {
    if (Beta())
        return true;
    return Row("Plate stop down", "Plate stop down ( simulation )\n", ROW_STOP_DOWN);
}

// ---- By plate configuration ---------------------------------------------------------------------

bool MDHCTPLOADTABLE_CupsUp() {
    return Cups().up();
}
bool MDHCTPLOADTABLE_CupsNeutral() {
    return Cups().neutral();
}
bool MDHCTPLOADTABLE_CupsDown() {
    return Cups().down();
}
bool MDHCTPLOADTABLE_CupsVacOn() {
    // The configuration's no-wait vacuum: outputs only, no sensor confirmation.
    return Cups().vac_on_no_wait();
}
bool MDHCTPLOADTABLE_CupsVacOnVerify() {
    // The waiting vacuum-on row, which fails if the group's vacuum sensors do not trip.
    return Cups().vac_on();
}
bool MDHCTPLOADTABLE_CupsVacOff() {
    // Releasing is tried up to three times, since the vacuum-off rows fail when a sensor stays
    // tripped.
    return Tries(Cups().vac_off);
}
bool MDHCTPLOADTABLE_CupsVacOnRetry() {
    // Release, lower, start vacuum without waiting, raise, then confirm vacuum; the chain stops at
    // the first step that fails, leaving the cups where that step left them.
    return MDHCTPLOADTABLE_CupsVacOff() && MDHCTPLOADTABLE_CupsDown() &&
           MDHCTPLOADTABLE_CupsVacOn() && MDHCTPLOADTABLE_CupsUp() &&
           MDHCTPLOADTABLE_CupsVacOnVerify();
}

// ---- Stepper ------------------------------------------------------------------------------------

MDH_StepperMotion* MDHCTPLOADTABLE_Motion() {
    return &MDHCTP_Steppers[MDHCTP_MOTOR_LOAD_TABLE];
}

bool MDHCTPLOADTABLE_PositionRead(double* position, u32 buttons) {
    // Reads in table units (mm); a nonzero status goes to Fail with the caller's buttons, and
    // *position should only be used on success.
    const u16 status = SMC_PositionGetUnits(MDHCTPLOADTABLE_Motion()->motor, position);
    return status == 0 || Fail(status, buttons);
}

bool MDHCTPLOADTABLE_Jog(double distance, double velocity, double acceleration, bool wait,
                         u8 hold) {
    // The jog itself checks for a previous fault on P before moving; no command check or
    // simulation test is made here, callers such as NamedJog add them.
    Prepare(hold);
    return MDHCTPKIT_CheckedJog(MdhctpCheck::PREVIOUS_FAULT, "Load table jog",
                                MDHCTPLOADTABLE_Motion(), distance, velocity, acceleration, wait);
}

bool MDHCTPLOADTABLE_MoveToPosition(double position, double velocity, double acceleration,
                                    bool wait, u8 hold) {
    Prepare(hold);
    // Unlike MDHCTPLOADTABLE_MoveToCenterPositionInit, this move goes through the kit's checked
    // move, which is given MDHCTP_ERR_LT_NOT_INIT as its not-initialised error.
    return MDHCTPKIT_CheckedMoveTo(MdhctpCheck::PREVIOUS_FAULT, "Load table move to position",
                                   MDHCTPLOADTABLE_Motion(), position, velocity, acceleration, wait,
                                   MDHCTP_ERR_LT_NOT_INIT);
}

bool MDHCTPLOADTABLE_StepperHome() {
    if (!MDHCTPLOADTABLE_CommandCheck("Load table home"))
        return false;
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    Prepare(1);
    // homed is set only after a real homing succeeds; in simulation it keeps its previous value.
    if (!MDHCTPKIT_Home(MDHCTPLOADTABLE_Motion(), HOME_VELOCITY))
        return false;
    MDHCTP_LoadTable.homed = 1;
    return true;
}

bool MDHCTPLOADTABLE_JogOffHomeSensor() {
    return NamedJog("Load table jog off the home sensor", JOG_OFF_HOME, FAST, 1);
}

bool MDHCTPLOADTABLE_Home() {
    if (MDHCTPLOADTABLE_Simulated())
        return MDHCTPLOADTABLE_StepperHome();
    u32 status = 0;
    // Bit 0x2000 of the motor status word is taken as the home sensor being covered.
    const u16 result = SMC_MotorStatusRead(MDHCTPLOADTABLE_Motion()->motor, &status);
    if (result != 0)
        return Fail(result, MDHCTP_BUTTONS_ALL);
    // Homing starts with the table clear of the home sensor: if it is already covered the table
    // first jogs 20 mm off it, then waits 20 ticks before homing.
    if ((status & HOME_SENSOR_STATUS_BIT) != 0 && !MDHCTPLOADTABLE_JogOffHomeSensor())
        return false;
    NU_Sleep(HOME_SETTLE_TICKS);
    return MDHCTPLOADTABLE_StepperHome();
}

bool MDHCTPLOADTABLE_MoveHome() {
    // An uninitialised processor homes the stepper before the move, so the absolute position below
    // has a reference.
    if (!MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED) && !MDHCTPLOADTABLE_StepperHome())
        return false;
    if (MDHCTPLOADTABLE_MoveToHomePosition())
        return true;
    // Only the home-hit error is recovered; any other recorded error from the move fails the step.
    if (ERR_ParamErrorCodeGet(RecordedError()) != MDHCTP_ERR_HOME_HIT)
        return false;
    // The table met its home sensor before the home position: it lost
    // steps. Home again and go on.
    ERR_ErrorReport(MDHCTP_ERR_HOME_HIT, ERR_CAT_WARNING);
    if (!MDHCTPLOADTABLE_JogOffHomeSensor())
        return false;
    NU_Sleep(HOME_SETTLE_TICKS);
    return MDHCTPLOADTABLE_StepperHome() && MDHCTPLOADTABLE_MoveToHomePosition();
}

bool MDHCTPLOADTABLE_StepperIdle() {
    if (!MDHCTPLOADTABLE_CommandCheck(""))
        return false;
    // homed is cleared before the simulation test, so a simulated idle also marks the table
    // unhomed.
    MDHCTP_LoadTable.homed = 0;
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    // Setting the current to 0 leaves the motor unpowered, which is why the table then counts as
    // not homed.
    const u16 status = SMC_CurrentSet(MDHCTPLOADTABLE_Motion()->motor, 0);
    return status == 0 || Fail(status, MDHCTP_BUTTONS_13);
}

bool MDHCTPLOADTABLE_StepperReset() {
    if (!MDHCTPLOADTABLE_CommandCheck("Loadtable direction mode set"))
        return false;
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    const u16 status = SMC_DirectionModeSet(MDHCTPLOADTABLE_Motion()->motor, 0);
    return status == 0 || Fail(status, MDHCTP_BUTTONS_13);
}

bool MDHCTPLOADTABLE_PreloadJog() {
    // The configured preload distance is in µm, e.g. 1500 gives a 1.5 mm jog at 3 mm/s holding
    // with current 2; a distance of 0 skips the jog after the command check.
    const double distance = MDHCTP_MhAuto.load_table_preload_distance / 1000.0;
    if (!MDHCTPLOADTABLE_CommandCheck("Load table jog the preload distance"))
        return false;
    if (MDHCTPLOADTABLE_Simulated() || distance == 0.0)
        return true;
    return MDHCTPLOADTABLE_Jog(distance, PRELOAD_VELOCITY, ACCELERATION, true, 2);
}

bool MDHCTPLOADTABLE_RegrabEjectJog() {
    return NamedJog("Load table jog the re-grab eject distance", REGRAB_EJECT_DISTANCE, FAST, 1);
}

bool MDHCTPLOADTABLE_ReRegistrationJog() {
    // A 0.5 mm jog toward the drum at the slow preload speed, holding with current 2.
    return NamedJog("Load table jog the re-registration distance", REREGISTRATION_DISTANCE,
                    PRELOAD_VELOCITY, 2);
}

bool MDHCTPLOADTABLE_MoveToHomePosition() {
    return NamedMove("Load table move to home position", MDHCTP_LT_HOME_POS);
}
bool MDHCTPLOADTABLE_MoveToIdealRegistrationPosition() {
    return NamedMove("Load table move to the ideal registration position", MDHCTP_LT_IDEAL_REG_POS);
}
bool MDHCTPLOADTABLE_MoveToRegistrationPosition() {
    return NamedMove("Load table move to registration position", MDHCTP_LT_REG_POS);
}
bool MDHCTPLOADTABLE_MoveToMeasurePosition() {
    return NamedMove("Load table move to the plate measure position",
                     MDHCTPLOADTABLE_MeasurePosition());
}
// Same target as the measure position; only the command text differs.
bool MDHCTPLOADTABLE_MoveToTableEdge() {
    return NamedMove("Load table move to the table edge", MDHCTPLOADTABLE_MeasurePosition());
}
bool MDHCTPLOADTABLE_MoveToCenterPosition() {
    return NamedMove("Load table move to center position", MDHCTPLOADTABLE_CenterPosition());
}
bool MDHCTPLOADTABLE_MoveToBackupPosition() {
    return NamedMove("Load table move to backup position", MDHCTP_LT_BACKUP_POS);
}
bool MDHCTPLOADTABLE_MoveToBypassGrabPosition() {
    // Manual bypass grabs happen at the away end of the table: 1505 mm, or 1580 mm on Beta
    // hardware.
    return NamedMove("Load table move to manual bypass plate grab position",
                     MDHCTPLOADTABLE_AwayEndPosition());
}

// The Init table's move: the table is not initialised yet.
bool MDHCTPLOADTABLE_MoveToCenterPositionInit() {
    if (!MDHCTPLOADTABLE_CommandCheck("Load table move to center position (initialization)"))
        return false;
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    // Uses the kit's plain move rather than MDHCTPLOADTABLE_MoveToPosition, so no previous-fault
    // check is made during initialisation.
    Prepare(1);
    return MDHCTPKIT_MoveTo(MDHCTPLOADTABLE_Motion(), MDHCTPLOADTABLE_CenterPosition(), FAST,
                            ACCELERATION, true);
}

bool MDHCTPLOADTABLE_MoveToBypassReacquirePosition() {
    if (!MDHCTPLOADTABLE_CommandCheck("Load table move to manual bypass reacquire position"))
        return false;
    // The position is computed and logged before the simulation test, so simulated runs log it
    // too; the log is in µm, e.g. 588.25 mm prints 588250.
    const double position = MDHCTPLOADTABLE_ReacquirePositionCompute();
    VBS_Printf(MDH_DEBUG, "Grab position = %y mm\n",
               static_cast<s32>(std::lround(position * 1000)));
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    return MDHCTPLOADTABLE_MoveToPosition(position, FAST, ACCELERATION, true, 1);
}

bool MDHCTPLOADTABLE_MoveToGrabPosition() {
    if (!MDHCTPLOADTABLE_CommandCheck("Load table move to plate grab position"))
        return false;
    bool ok = false;
    // A failed drum-diameter read ends the step here, before any log or move.
    const double position = MDHCTPLOADTABLE_GrabPositionCompute(&ok);
    if (!ok)
        return false;
    VBS_Printf(MDH_DEBUG, "Grab position = %y mm\n",
               static_cast<s32>(std::lround(position * 1000)));
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    return MDHCTPLOADTABLE_MoveToPosition(position, FAST, ACCELERATION, true, 1);
}

// ---- Composite steps ------------------------------------------------------------------------

bool MDHCTPLOADTABLE_GrabPrepare() {
    // Vacuum off (up to three tries), all cups down, then centering and wiffle locks, in that
    // order, stopping at the first failure so later actuators are not touched.
    return Tries(MDHCTPLOADTABLE_AllCupsVacOff) && MDHCTPLOADTABLE_AllCupsDown() &&
           MDHCTPLOADTABLE_CenteringLock() && MDHCTPLOADTABLE_WiffleLock();
}

bool MDHCTPLOADTABLE_HandoffPrepare() {
    // The pull-out must be found in before the table is prepared for a handoff.
    return MDHCTPLOADTABLE_PulloutInCheck() && MDHCTPLOADTABLE_GrabPrepare();
}

bool MDHCTPLOADTABLE_ManualGrabPrepare() {
    // A manual grab unlocks the pull-out and raises the plate stop (a no-op on Beta hardware)
    // before the common grab preparation.
    return MDHCTPLOADTABLE_PulloutUnlock() && MDHCTPLOADTABLE_PlateStopUp() &&
           MDHCTPLOADTABLE_GrabPrepare();
}

bool MDHCTPLOADTABLE_WiffleUnlockIfDual() {
    const MDS_Arguments* a = MDHCTPLOADTABLE_Arguments();
    // The wiffle is unlocked only for a two-stack command with the dual-plate option on;
    // otherwise, including without arguments, the step succeeds without acting.
    if (a == nullptr || a->media_stacks != 2 || MDHCTP_Options.dual_plate == 0)
        return true;
    return MDHCTPLOADTABLE_WiffleUnlock();
}

namespace {

bool GripForEject() {
    // Vacuum on for all cups without waiting, then all cups up; each is tried up to three times.
    return Tries(MDHCTPLOADTABLE_AllCupsVacOnNoWait) && Tries(MDHCTPLOADTABLE_AllCupsUp);
}

} // namespace

bool MDHCTPLOADTABLE_RegrabForEject() {
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    double position = 0.0;
    if (!MDHCTPLOADTABLE_PositionRead(&position, MDHCTP_BUTTONS_ALL))
        return false;
    // Example on non-Beta hardware: a position of 739.4 mm is 0.6 mm from 740, inside the 1 mm
    // window, so the table jogs 75 mm toward the drum before gripping; at 745 mm it grips where it
    // stands.
    if (std::fabs(position - MDHCTPLOADTABLE_CenterPosition()) <= REGRAB_WINDOW &&
        !MDHCTPLOADTABLE_RegrabEjectJog())
        return false;
    return GripForEject();
}

bool MDHCTPLOADTABLE_RegrabForEjectJog() {
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    // Always jogs first, wherever the table is, unlike MDHCTPLOADTABLE_RegrabForEject.
    return MDHCTPLOADTABLE_RegrabEjectJog() && GripForEject();
}

u16 MDHCTPLOADTABLE_PlateRetrieve() {
    // Each step runs only if the ones before it succeeded; the jog goes away from the drum at 50
    // mm/s, 250 mm on Beta hardware and 210 mm otherwise, and the plate is marked on the table
    // only at the end.
    const bool ok =
        Tries(MDHCTPLOADTABLE_CenterCupsVacOff) && Tries(MDHCTPLOADTABLE_LRCupsVacOff) &&
        MDHCTPLOADTABLE_CenterCupsDown() && MDHCTPLOADTABLE_LRCupsDown() &&
        MDHCTPLOADTABLE_MoveToIdealRegistrationPosition() &&
        MDHCTPLOADTABLE_CenterCupsVacOnNoWait() && MDHCTPLOADTABLE_LRCupsVacOnNoWait() &&
        MDHCTPLOADTABLE_CenterCupsUp() && MDHCTPLOADTABLE_LRCupsUp() &&
        NamedJog("Load table jog", Beta() ? 250.0 : 210.0, HOME_VELOCITY, 1) &&
        MDHCTPLOADTABLE_MediaOnTableSet();
    // Any failure is reported as the recorded error, never 0.
    return ok ? 0 : RecordedError();
}

u16 MDHCTPLOADTABLE_PreloadJogBack() {
    const double distance = MDHCTP_MhAuto.load_table_preload_distance / 1000.0;
    // Logs the configured value in µm before converting; the jog back is the negative of the
    // preload jog, at the same 3 mm/s but holding with current 1.
    VBS_Printf(MDH_DEBUG, "Preload distance = %y\n", MDHCTP_MhAuto.load_table_preload_distance);
    // Returns the recorded error instead of a boolean so the engine can report it; 0 means the jog
    // succeeded or was simulated.
    if (!NamedJog("Load table jog back the preload distance", -distance, PRELOAD_VELOCITY, 1))
        return RecordedError();
    return 0;
}
