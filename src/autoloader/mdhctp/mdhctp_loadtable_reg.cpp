// The load table's registration on the drum: the search that pushes the
// plate's leading edge against its pins, the check that the contact
// survived the preload, the register step with its fresh grip, and the
// handshake with the engine.

#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"

namespace {

// Module key for this file: Fail, MDHCORE_ErrorGet, MDHCORE_ErrorSet and MDHCTPKIT_PollUntil all
// take it, so the error that Search and PlateRegister read back is the one recorded under the load
// table.
constexpr u16 P = MDHCTP_LOAD_TABLE;
constexpr double SEARCH_VELOCITY = 3.0;
constexpr double SEARCH_ACCELERATION = 500.0;
// Ticks slept after contact is reached, before SearchOne and SearchTwo read the sensor again.
constexpr u32 CONTACT_SETTLE_TICKS = 10;
// Ticks between the first re-registration jog in Regain and its sensor check.
constexpr u32 REGRIP_JOG_SETTLE_TICKS = 2;
// Interval handed to MDHCTPKIT_PollUntil while the load table waits for the engine's verdict.
constexpr u32 HANDSHAKE_POLL = 2;
// Single bit of MDHCTP_Mh.enable_reg_check that turns on the preload check. A value of 5 gives 5 &
// 4 = 4, so the check is enabled. A value of 3 gives 0, so a lost contact is only logged.
constexpr u16 REG_CHECK_MASK = 4;
// Jog distance, velocity and acceleration used by Regrip between releasing the plate and gripping
// it again.
constexpr double REGRIP_JOG = 20.0;
constexpr double REGRIP_VELOCITY = 50.0;
constexpr double REGRIP_ACCELERATION = 1000.0;

// Fail records a code and a button set under P, and each caller returns its result directly as its
// own outcome.
constexpr auto Fail = MdhctpSteps<P>::Fail;
// Reads any point, drives included, as PointsPrint does.
constexpr auto On = MDHCTP_PointRead;
void Drive(MdhctpIo point, bool on) {
    MDHCTP_OutputWrite(point, on);
}

// Switches all three registration drives off. Search and Regain call it when a move fails.
void DrivesOff() {
    Drive(MDHIO_REG_Drive0, false);
    Drive(MDHIO_REG_Drive1, false);
    Drive(MDHIO_REG_Drive2, false);
}

// A nonzero MDH_CycleTest makes each registration entry point that calls this report success
// without moving anything.
bool CycleTest() {
    if (MDH_CycleTest == 0)
        return false;
    VBS_Printf(MDH_DEBUG, "Cycle testing.... no registration needed\n");
    return true;
}

bool Dual() {
    return MDHCTP_Options.dual_plate != 0;
}

// Missing arguments count as 0 stacks, which makes search and verify skip all motion and succeed.
u8 Stacks() {
    const MDS_Arguments* a = MDHCTPLOADTABLE_Arguments();
    return a != nullptr ? a->media_stacks : 0;
}

bool RegCheckEnabled() {
    return (MDHCTP_Mh.enable_reg_check & REG_CHECK_MASK) != 0;
}

// Drive and sensor of `plate`; an invalid combination is recorded.
bool PointsOf(u8 plate, MdhctpRegPoints* points, u16 level) {
    u8 home = 0, away = 0;
    // A failed pin read is recorded with its own status, not with the pin-combination error.
    const u16 status = MDHCTPLOADTABLE_PlatePins(plate, &home, &away);
    if (status != 0)
        return Fail(status, MDHCTP_BUTTONS_13);
    // The pins are looked up together with the current stack count and the dual option. A match
    // fills points.
    if (MDHCTPLOADTABLE_RegPointsChoose(plate, Stacks(), Dual(), home, away, points))
        return true;
    VBS_Printf(level, "Invalid registration pin combination\n");
    return Fail(MDHCTP_ERR_LT_PIN_COMBINATION, MDHCTP_BUTTONS_13);
}

// Creeps toward the drum until `sensor` makes contact; a failing move
// switches the drives off and offers release.
bool Search(MdhctpIo sensor) {
    // Each search rewrites the shared motion block's run current, hold current and timeout before
    // moving.
    MDH_StepperMotion* m = MDHCTPLOADTABLE_Motion();
    m->run_current = 2;
    m->hold_current = 2;
    m->timeout = 120000;
    if (MDHCTPKIT_SensorSearch(m, sensor, MDHCTP_LT_SEARCH_TARGET, SEARCH_VELOCITY,
                               SEARCH_ACCELERATION))
        return true;
    // The drives are switched off first. The recorded error is then read back and set again with
    // the same code and with release added to its buttons.
    DrivesOff();
    u16 code = 0;
    u32 buttons = 0;
    MDHCORE_ErrorGet(P, &code, &buttons);
    MDHCORE_ErrorSet(P, code, buttons | MDH_BUTTON_RELEASE);
    return false;
}

// Jogs once and checks the sensor after settling. If the sensor is still off, a second jog runs
// and its result is returned without another sensor read. A failing first jog switches the drives
// off.
bool Regain(MdhctpIo sensor) {
    if (!MDHCTPLOADTABLE_ReRegistrationJog()) {
        DrivesOff();
        return false;
    }
    NU_Sleep(REGRIP_JOG_SETTLE_TICKS);
    return On(sensor) || MDHCTPLOADTABLE_ReRegistrationJog();
}

// The chosen drive goes on before the search. After the search the contact settles, and it is
// accepted or regained.
bool SearchOne(const MdhctpRegPoints& points) {
    Drive(points.drive, true);
    if (!Search(points.sensor))
        return false;
    NU_Sleep(CONTACT_SETTLE_TICKS);
    return On(points.sensor) || Regain(points.sensor);
}

// Both the home drive and Drive2 go on, and searches repeat until Sensor0 and the away sensor are
// on together. The home side is judged by Sensor0 whatever home.sensor holds. Any failed search
// returns false after Search has switched the drives off.
bool SearchTwo(const MdhctpRegPoints& home, const MdhctpRegPoints& away) {
    Drive(home.drive, true);
    Drive(MDHIO_REG_Drive2, true);
    while (!(On(MDHIO_REG_Sensor0) && On(away.sensor))) {
        if (!Search(MDHIO_REG_Sensor0))
            return false;
        if (!On(away.sensor) && !Search(away.sensor))
            return false;
        // Settles only when both sides touch. The while condition then reads both sensors again
        // and searches once more if either one dropped.
        if (On(MDHIO_REG_Sensor0) && On(away.sensor))
            NU_Sleep(CONTACT_SETTLE_TICKS);
    }
    // Each side alone must keep its contact.
    for (;;) {
        // Home side alone: only its drive stays on for one tick, and a fresh search runs if
        // Sensor0 lost contact.
        Drive(home.drive, true);
        Drive(MDHIO_REG_Drive2, false);
        NU_Sleep(1);
        if (!On(MDHIO_REG_Sensor0)) {
            VBS_Printf(MDH_DEBUG, "Moving to re-acquire home side registration\n");
            if (!Search(MDHIO_REG_Sensor0))
                return false;
        }
        // Away side alone: contact ends the loop. Otherwise a search runs and both single-side
        // checks repeat, so the loop ends only when the away side holds just after the home side
        // was checked.
        Drive(home.drive, false);
        Drive(MDHIO_REG_Drive2, true);
        NU_Sleep(1);
        if (On(away.sensor))
            break;
        VBS_Printf(MDH_DEBUG, "Moving to re-acquire away side registration\n");
        if (!Search(away.sensor))
            return false;
    }
    // Success leaves both drives on.
    Drive(home.drive, true);
    Drive(MDHIO_REG_Drive2, true);
    return true;
}

void PointsPrint() {
    VBS_Printf(MDH_DEBUG, "MDHCTPDATA_REG_Drive0: %u\n", On(MDHIO_REG_Drive0) ? 1u : 0u);
    VBS_Printf(MDH_DEBUG, "MDHCTPDATA_REG_Drive1: %u\n", On(MDHIO_REG_Drive1) ? 1u : 0u);
    VBS_Printf(MDH_DEBUG, "MDHCTPDATA_REG_Drive2: %u\n\n", On(MDHIO_REG_Drive2) ? 1u : 0u);
    VBS_Printf(MDH_DEBUG, "MDHCTPDATA_REG_Sensor0: %u\n", On(MDHIO_REG_Sensor0) ? 1u : 0u);
    VBS_Printf(MDH_DEBUG, "MDHCTPDATA_REG_Sensor1: %u\n", On(MDHIO_REG_Sensor1) ? 1u : 0u);
    VBS_Printf(MDH_DEBUG, "MDHCTPDATA_REG_Sensor2: %u\n\n", On(MDHIO_REG_Sensor2) ? 1u : 0u);
}

// A contact that the preload lost fails the load only when the check is
// enabled.
bool ContactKept(MdhctpIo sensor, const char* lost, const char* ignored) {
    if (On(sensor))
        return true;
    // With the check disabled, a lost contact is logged at expert level and counted as kept.
    if (!RegCheckEnabled()) {
        VBS_Printf(MDH_EXPERT, "%s", ignored);
        return true;
    }
    VBS_Printf(MDH_CUSTOMER, "%s", lost);
    return false;
}

// One verify, then up to two retries, which makes at most three tries. It returns false only when
// all three fail.
bool VacOnOrRetried() {
    if (MDHCTPLOADTABLE_CupsVacOnVerify())
        return true;
    for (int i = 0; i < 2; ++i) {
        if (MDHCTPLOADTABLE_CupsVacOnRetry())
            return true;
    }
    return false;
}

// Releases the plate and homes the table when the home sensor ended the search. It then jogs,
// grips again and unlocks. The && chain stops at the first failing action and returns false.
bool Regrip(bool home_hit) {
    if (!MDHCTPLOADTABLE_CupsVacOff() || !MDHCTPLOADTABLE_CupsDown())
        return false;
    if (home_hit && (!MDHCTPLOADTABLE_Home() || !MDHCTPLOADTABLE_MoveHome()))
        return false;
    return MDHCTPLOADTABLE_Jog(REGRIP_JOG, REGRIP_VELOCITY, REGRIP_ACCELERATION, true, 1) &&
           MDHCTPLOADTABLE_WiffleLock() && MDHCTPLOADTABLE_CenteringLock() &&
           MDHCTPLOADTABLE_CupsVacOn() && MDHCTPLOADTABLE_CupsUp() && VacOnOrRetried() &&
           MDHCTPLOADTABLE_CupsNeutral() && MDHCTPLOADTABLE_WiffleUnlockIfDual() &&
           MDHCTPLOADTABLE_CenteringUnlock();
}

} // namespace

// Linear scan of a fixed table. The first row matching all five keys wins, and a dual of -1
// matches either setting. For example, stacks 2, plate 2, home 4, away 6 gives Drive2 with Sensor2
// for any dual setting. Stacks 1 with dual on, plate 1, home 2, away 3 gives Drive1 with Sensor0.
// With no match it returns false and leaves *points unchanged.
bool MDHCTPLOADTABLE_RegPointsChoose(u8 plate, u8 stacks, bool dual, u8 home, u8 away,
                                     MdhctpRegPoints* points) {
    struct Case {
        u8 stacks;
        s8 dual; // -1: either
        u8 plate;
        u8 home, away;
        MdhctpRegPoints points;
    };
    // clang-format off
    static constexpr Case CASES[] = {
        {1, 0, 1, 2, 3, {MDHIO_REG_Drive1, MDHIO_REG_Sensor1}},
        {1, 0, 1, 1, 3, {MDHIO_REG_Drive0, MDHIO_REG_Sensor1}},
        {1, 0, 1, 1, 4, {MDHIO_REG_Drive0, MDHIO_REG_Sensor2}},
        {1, 1, 1, 1, 3, {MDHIO_REG_Drive0, MDHIO_REG_Sensor0}},
        {1, 1, 1, 2, 3, {MDHIO_REG_Drive1, MDHIO_REG_Sensor0}},
        {1, 1, 1, 3, 4, {MDHIO_REG_Drive2, MDHIO_REG_Sensor0}},
        {2, -1, 1, 2, 3, {MDHIO_REG_Drive1, MDHIO_REG_Sensor0}},
        {2, -1, 1, 1, 3, {MDHIO_REG_Drive0, MDHIO_REG_Sensor0}},
        {2, -1, 2, 4, 5, {MDHIO_REG_Drive2, MDHIO_REG_Sensor1}},
        {2, -1, 2, 4, 6, {MDHIO_REG_Drive2, MDHIO_REG_Sensor2}},
    };
    // clang-format on
    for (const Case& c : CASES) {
        if (c.stacks == stacks && (c.dual < 0 || (c.dual != 0) == dual) && c.plate == plate &&
            c.home == home && c.away == away) {
            *points = c.points;
            return true;
        }
    }
    return false;
}

// Guards run in this order: command check, cycle test, initialization, simulation. One stack
// searches plate 1 alone. Two stacks search with plate 1 as the home side and plate 2 as the away
// side. Any other count skips the motion, prints the points and succeeds.
bool MDHCTPLOADTABLE_RegistrationSearch() {
    if (!MDHCTPLOADTABLE_CommandCheck("Load table search for registration"))
        return false;
    if (CycleTest())
        return true;
    if (!MDHCTPLOADTABLE_InitializedCheck())
        return false;
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    const u8 stacks = Stacks();
    if (stacks == 1) {
        MdhctpRegPoints points{};
        if (!PointsOf(1, &points, MDH_DEBUG) || !SearchOne(points))
            return false;
    } else if (stacks == 2) {
        MdhctpRegPoints home{}, away{};
        if (!PointsOf(1, &home, MDH_DEBUG) || !PointsOf(2, &away, MDH_DEBUG) ||
            !SearchTwo(home, away))
            return false;
    }
    PointsPrint();
    return true;
}

// Same guard order as the search. Pin-lookup errors are logged at customer level here.
bool MDHCTPLOADTABLE_RegistrationVerify() {
    if (!MDHCTPLOADTABLE_CommandCheck("Load table verify registration"))
        return false;
    if (CycleTest())
        return true;
    if (!MDHCTPLOADTABLE_InitializedCheck())
        return false;
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    const u8 stacks = Stacks();
    if (stacks == 1) {
        MdhctpRegPoints points{};
        if (!PointsOf(1, &points, MDH_CUSTOMER))
            return false;
        // One stack: with its drive on, the sensor must still show contact.
        Drive(points.drive, true);
        if (!ContactKept(points.sensor, "Registration lost due to preload\n",
                         "Registration lost due to preload, but it is being ignored\n"))
            return Fail(MDHCTP_ERR_LT_REGISTRATION, MDHCTP_BUTTONS_RESUME_RELEASE);
        return true;
    }
    if (stacks != 2)
        return true;
    MdhctpRegPoints home{}, away{};
    if (!PointsOf(1, &home, MDH_CUSTOMER) || !PointsOf(2, &away, MDH_CUSTOMER))
        return false;
    const auto both_on = [&] {
        Drive(home.drive, true);
        Drive(MDHIO_REG_Drive2, true);
    };
    // Two stacks: each side is checked after one tick with only its own drive on. Both drives are
    // switched on again before any return.
    Drive(home.drive, true);
    Drive(MDHIO_REG_Drive2, false);
    NU_Sleep(1);
    if (!ContactKept(MDHIO_REG_Sensor0, "Home side registration lost due to preload\n",
                     "Home side registration lost due to preload, but it is being ignored\n")) {
        both_on();
        return Fail(MDHCTP_ERR_LT_REGISTRATION, MDHCTP_BUTTONS_RESUME_RELEASE);
    }
    Drive(home.drive, false);
    Drive(MDHIO_REG_Drive2, true);
    NU_Sleep(1);
    if (!ContactKept(away.sensor, "Away side registration lost due to preload\n",
                     "Away side registration lost due to preload, but it is being ignored\n")) {
        both_on();
        return Fail(MDHCTP_ERR_LT_REGISTRATION, MDHCTP_BUTTONS_RESUME_RELEASE);
    }
    both_on();
    return true;
}

// Confirms vacuum, then searches. When contact is found, the preload jog's result becomes the
// step's result.
bool MDHCTPLOADTABLE_PlateRegister() {
    if (CycleTest())
        return true;
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    if (!VacOnOrRetried())
        return false;
    if (MDHCTPLOADTABLE_RegistrationSearch())
        return MDHCTPLOADTABLE_PreloadJog();
    u16 code = 0;
    u32 buttons = 0;
    MDHCORE_ErrorGet(P, &code, &buttons);
    // The parameter part of the recorded code picks the recovery. Only sensor-not-reached or
    // home-hit lead to a regrip. Any other reason fails with the error left as it was recorded.
    const u16 reason = ERR_ParamErrorCodeGet(code);
    if (reason != MDH_ERR_SENSOR_NOT_REACHED && reason != MDHCTP_ERR_HOME_HIT)
        return false;
    // No contact, or the table met its home sensor: grip the plate anew so
    // that the row's retry starts from a fresh grip.
    if (!Regrip(reason == MDHCTP_ERR_HOME_HIT))
        return false;
    // After a successful regrip, the original code is recorded again with resume added to its
    // buttons, so the step still fails.
    return Fail(code, buttons | MDH_BUTTON_RESUME);
}

// Chain that stops at the first failure: release the plate, lock, home, move to the ideal
// registration position, grip, then confirm the vacuum.
bool MDHCTPLOADTABLE_ReRegistrationPrepare() {
    if (CycleTest() || MDHCTPLOADTABLE_Simulated())
        return true;
    return MDHCTPLOADTABLE_CupsVacOff() && MDHCTPLOADTABLE_CupsDown() &&
           MDHCTPLOADTABLE_WiffleLock() && MDHCTPLOADTABLE_CenteringLock() &&
           MDHCTPLOADTABLE_Home() && MDHCTPLOADTABLE_MoveToIdealRegistrationPosition() &&
           MDHCTPLOADTABLE_CupsVacOn() && MDHCTPLOADTABLE_CupsUp() && VacOnOrRetried();
}

// Only a successful verify sets the states: first the engine's to confirm-asked, then the load
// table's to verified. A failed verify leaves both as they were.
bool MDHCTPLOADTABLE_RegistrationVerifyStep() {
    if (!MDHCTPLOADTABLE_RegistrationVerify())
        return false;
    MDHCTP_EngineRegistrationState = MDHCTP_REG_CONFIRM_ASKED;
    MDHCTP_LoadTableRegistrationState = MDHCTP_REG_VERIFIED;
    return true;
}

// Waits for the engine's verdict; an abort ends the wait with its error, so
// an engine that was aborted does not hold the load table for ever.
bool MDHCTPLOADTABLE_RegistrationConfirmWait() {
    if (MDHCTPLOADTABLE_Simulated()) {
        VBS_Printf(MDH_DEBUG, "Registration confirmed ( simulation )\n");
        return true;
    }
    u32 verdict = 0;
    // Loads the engine's state on each poll until it is confirmed or re-register. A poll that ends
    // any other way returns false.
    const MdhctpPoll poll = MDHCTPKIT_PollUntil(
        P,
        [&] {
            verdict = MDHCTP_EngineRegistrationState.load();
            return verdict == MDHCTP_REG_CONFIRMED || verdict == MDHCTP_REG_REREGISTER;
        },
        HANDSHAKE_POLL);
    if (poll != MdhctpPoll::MET)
        return false;
    if (verdict == MDHCTP_REG_CONFIRMED)
        return true;
    // A re-register verdict resets the load table's state and fails. The registration table's wait
    // row then jumps back to its row 10.
    MDHCTP_LoadTableRegistrationState = MDHCTP_REG_NOT_REGISTERED;
    return false;
}
