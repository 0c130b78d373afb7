// The fetcher's slipsheet path: the slipsheet checks with the plenum's
// slipsheet sensor, the steps of the slipsheet grab, and the slipsheet
// remover (its rollers, compactor, the bin level and the bin lights).

#include <algorithm>
#include <cstdint>

#include "autoloader/mdhctp/mdhctp_cassette.h"
#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_handoff.h"
#include "autoloader/mdhctp/mdhctp_picker.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"

// Handles the fetcher's slipsheet path. It reads the plenum's analog slipsheet sensor, or takes a
// reading the picker left, and sorts the top of the cassette stack into slipsheet, plate or
// bottom. The result is recorded in MDHCTP_FetcherSlipsheet, whose reading is reused by later
// checks until something sets it back to MDHCTP_NO_READING and whose disposal flag says whether a
// slipsheet was taken for the remover. The remover's rollers and compactor are described by a
// table of Ssr rows, and each row is run through SsrRun. The bin level feeds the fill percentage
// and the four bin lights.
MdhctpFetcherSlipsheet MDHCTP_FetcherSlipsheet;

namespace {

constexpr u16 P = MDHCTP_FETCHER;
constexpr u32 ATTEMPTS = 3;
constexpr u32 ROLLER_POLL = 4;
constexpr u32 NUDGE_TICKS = 10;
constexpr u32 ROLLER_CLOSED_TRIES = 3;
constexpr u32 ROLLER_CLOSED_GAP = 50;
constexpr u32 SEPARATE_TICKS = 60;
constexpr u32 FLOAT_OFF_TICKS = 40;
constexpr u32 VACUUM_BLIP_TICKS = 10;
// With the next three constants these set the roller run time for a plate in
// MDHCTPFETCHER_RollerRunTimeGet; MS_PER_TICK turns that time into timer ticks.
constexpr u32 PLATE_RUN_MIN_UM = 1199999;
constexpr u32 PLATE_RUN_OFFSET_UM = 800000;
constexpr u32 PLATE_RUN_UM_PER_MS = 200;
constexpr u32 PLATE_RUN_DEFAULT_MS = 2000;
constexpr u32 MS_PER_TICK = 50;
constexpr u32 FULL_PERCENT = 100000; // thousandths

constexpr auto Sim = MdhctpSteps<P>::Sim;
constexpr auto SimText = MdhctpSteps<P>::SimText;
constexpr auto Fail = MdhctpSteps<P>::Fail;
constexpr auto On = MDHCTP_PointRead;
constexpr auto Arguments = MdhctpSteps<P>::Arguments;
constexpr auto Bay = MdhctpSteps<P>::Bay;
// With no arguments this gives 0, so the bin level gains nothing and the roller run time falls
// back to its default.
u32 Subscan() {
    const MDS_Arguments* a = Arguments();
    return a != nullptr ? a->subscan_um : 0;
}

// Stops at the first success, so the action runs one to three times; false only after all three
// fail.
bool Attempts(bool (*action)()) {
    for (u32 attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (action())
            return true;
    }
    return false;
}

// ---- Slipsheet sensor ----

void ReadingPrint(const char* format, u32 reading, u32 low, u32 high) {
    VBS_Printf(MDH_SERVICE, format, static_cast<unsigned long>(reading),
               static_cast<unsigned long>(low), static_cast<unsigned long>(high));
}

// Looks at the stack through the plenum's mirror: extend, read, retract.
bool SensorRead(u32* reading) {
    // On success the mirror is left extended; the caller must follow with SensorRetract.
    if (!Attempts(MDHCTPFETCHER_PlenumSsMirrorExtendStep))
        return false;
    *reading = IOS_GroupValueRead(MDHCTP_Io[MDHIO_AI_PL_SensorSlipsheet]);
    return true;
}

bool SensorRetract() {
    return Attempts(MDHCTPFETCHER_PlenumSsMirrorRetractStep);
}

// Takes the picker's reading when it has one; it is used once.
bool PickerReadingTake(u32 thresh) {
    // Moves the picker's reading into the fetcher's shared reading and clears the picker's copy so
    // no later check takes it twice; with none it returns false and changes nothing.
    const u32 reading = MDHCTP_Picker.slipsheet_reading;
    if (reading == MDHCTP_NO_READING)
        return false;
    MDHCTP_Picker.slipsheet_reading = MDHCTP_NO_READING;
    MDHCTP_FetcherSlipsheet.reading = reading;
    ReadingPrint("Slipsheet sensor reading [from picker]: %lu (Valid Range: %lu .. %lu "
                 "[Slipsheet])\n",
                 reading, thresh, MDHCTP_SLIPSHEET_BOTTOM);
    return true;
}

void PreviousReadingPrint(u32 reading, u32 thresh) {
    ReadingPrint("Slipsheet sensor reading [from previous]: %lu (Valid Range: %lu .. %lu "
                 "[Slipsheet])\n",
                 reading, thresh, MDHCTP_SLIPSHEET_BOTTOM);
}

// A fresh look for a slipsheet on top.
bool SlipsheetRead(u32* reading, u32 thresh) {
    // The reading is written before the retract, so a caller passing the shared field keeps the
    // value even when the retract fails and false is returned.
    if (!SensorRead(reading))
        return false;
    ReadingPrint("Slipsheet sensor reading: %lu (Valid Range: %lu .. %lu [Slipsheet])\n", *reading,
                 thresh, MDHCTP_SLIPSHEET_BOTTOM);
    return SensorRetract();
}

void BayFoundEmpty() {
    MDHCTPCASSETTE_BayStatusUpdate(Bay(), MDHCTP_BAY_FOUND_EMPTY);
}

// ---- Slipsheet remover ----

struct Ssr {
    // text goes to the command check, simulation_text is printed instead of moving in simulation,
    // row is run by MDHCTPKIT_RowRun, and before picks the preparation SsrRun makes first.
    const char* text;
    const char* simulation_text;
    MdhctpActuatorRow row;
    enum Before : u8 { NOTHING, OPEN, CLOSE, COMPACTOR } before;
};

constexpr MdhctpIo NONE = MDHIO_NONE;

// A row with only its on and off drives set: no arrive or leave sensor and no timeout, used for
// the "no wait" forms.
constexpr MdhctpActuatorRow Drives(MdhctpIo on, MdhctpIo off) {
    MdhctpActuatorRow row;
    row.slot[0].on = on;
    row.slot[0].off = off;
    return row;
}

// An error code is attached only to a sensor that is given; a NONE sensor gets
// MDH_ERR_NO_ERROR_CODE. ROLLER_ON, for example, watches only the motor-on sensor arriving, and
// ROLLER_OFF only watches it leave.
constexpr MdhctpActuatorRow Moving(MdhctpIo on, MdhctpIo off, MdhctpIo arrive, MdhctpIo leave,
                                   u32 timeout, u16 error) {
    MdhctpActuatorRow row;
    row.slot[0] = {.on = on,
                   .off = off,
                   .arrive = arrive,
                   .leave = leave,
                   .arrive_error = arrive != NONE ? error : MDH_ERR_NO_ERROR_CODE,
                   .leave_error = leave != NONE ? error : MDH_ERR_NO_ERROR_CODE};
    row.timeout = timeout;
    return row;
}

// clang-format off
const Ssr ROLLER_ON = {"Slipsheet roller on", "Slipsheet roller on ( simulation )\n", Moving(MDHIO_SSR_MP, NONE, MDHIO_SSR_SensorMotorOn, NONE, 100, MDHCTP_ERR_SSR_ROLLER), Ssr::NOTHING};
const Ssr ROLLER_OFF = {"Slipsheet roller off", "Slipsheet roller off ( simulation )\n", Moving(NONE, MDHIO_SSR_MP, NONE, MDHIO_SSR_SensorMotorOn, 100, MDHCTP_ERR_SSR_ROLLER), Ssr::NOTHING};
const Ssr ROLLER_OPEN_NO_WAIT = {"Slipsheet roller open (no wait)", "Slipsheet roller open ( simulation )\n", Drives(MDHIO_SSR_RollerOpenDrive, MDHIO_SSR_RollerCloseDrive), Ssr::OPEN};
const Ssr ROLLER_OPEN = {"Slipsheet roller open", "Slipsheet roller open ( simulation )\n", Moving(MDHIO_SSR_RollerOpenDrive, MDHIO_SSR_RollerCloseDrive, MDHIO_SSR_SensorRollerOpen, MDHIO_SSR_SensorRollerClosed, 200, MDHCTP_ERR_SSR_ROLLER), Ssr::OPEN};
const Ssr ROLLER_CLOSE = {"Slipsheet roller close", "Slipsheet roller close ( simulation )\n", Moving(MDHIO_SSR_RollerCloseDrive, MDHIO_SSR_RollerOpenDrive, MDHIO_SSR_SensorRollerClosed, MDHIO_SSR_SensorRollerOpen, 200, MDHCTP_ERR_SSR_ROLLER), Ssr::CLOSE};
const Ssr COMPACTOR_ON = {"Slipsheet compactor on", "Slipsheet compactor on ( simulation )\n", Moving(MDHIO_SSR_CompactorOnDrive, MDHIO_SSR_CompactorOffDrive, MDHIO_SSR_SensorCompactorOn, MDHIO_SSR_SensorCompactorOff, 300, MDHCTP_ERR_SSR_COMPACTOR), Ssr::COMPACTOR};
const Ssr COMPACTOR_OFF = {"Slipsheet compactor off", "Slipsheet compactor off ( simulation )\n", Moving(MDHIO_SSR_CompactorOffDrive, MDHIO_SSR_CompactorOnDrive, MDHIO_SSR_SensorCompactorOff, MDHIO_SSR_SensorCompactorOn, 300, MDHCTP_ERR_SSR_COMPACTOR), Ssr::COMPACTOR};
const Ssr COMPACTOR_OFF_NO_WAIT = {"Slipsheet compactor off (no wait)", "Slipsheet compactor off ( simulation )\n", Drives(MDHIO_SSR_CompactorOffDrive, MDHIO_SSR_CompactorOnDrive), Ssr::COMPACTOR};
// clang-format on

// A drive switched on a moment to loosen the rollers before they move.
void Nudge(MdhctpIo drive) {
    // The drive is left on here; for OPEN the nudged close drive is the row's off drive, and for
    // CLOSE the nudged open drive is the row's off drive.
    MDHCTP_OutputWrite(drive, true);
    NU_Sleep(NUDGE_TICKS);
}

// The compactor presses only through closed rollers.
bool RollerClosedWait() {
    // At most three checks with 50-tick gaps between them, so at most 100 ticks of sleep; each
    // failed check goes through Fail in MDHCTPFETCHER_RollerClosedVerify.
    for (u32 attempt = 0;; ++attempt) {
        if (MDHCTPFETCHER_RollerClosedVerify())
            return true;
        if (attempt + 1 >= ROLLER_CLOSED_TRIES)
            return false;
        NU_Sleep(ROLLER_CLOSED_GAP);
    }
}

// Order: command check, simulation, already-there, bin door, preparation, then the row itself.
bool SsrRun(const Ssr& s) {
    if (!MDHCTPFETCHER_SsrCommandCheck(s.text))
        return false;
    if (Sim())
        return SimText(s.simulation_text);
    // This comes before the bin door check, so a row already in place succeeds even with the door
    // open, and no preparation runs.
    if (MDHCTPKIT_RowAlreadyThere(s.row))
        return true;
    if (!MDHCTPFETCHER_BinDoorClosedVerify())
        return false;
    switch (s.before) {
    case Ssr::NOTHING:
        break;
    // Both roller moves nudge only when the closed sensor is on; when it is off the row runs at
    // once.
    case Ssr::OPEN:
        if (On(MDHIO_SSR_SensorRollerClosed))
            Nudge(MDHIO_SSR_RollerCloseDrive);
        break;
    case Ssr::CLOSE:
        if (On(MDHIO_SSR_SensorRollerClosed))
            Nudge(MDHIO_SSR_RollerOpenDrive);
        break;
    // A compactor row fails without moving if the rollers are not seen closed after the retries.
    case Ssr::COMPACTOR:
        if (!RollerClosedWait())
            return false;
        break;
    }
    if (MDHCTPKIT_RowRun(P, s.row))
        return true;
    // A door opened meanwhile is the reason the operator needs to see.
    MDHCTPFETCHER_BinDoorClosedVerify();
    return false;
}

// Picks the command text and the error and buttons offered when something still blocks the bin.
enum class OffWait : u8 { PLATE, INIT, RELEASE };

bool RollersOffWait(OffWait kind) {
    const char* text = kind == OffWait::RELEASE
                           ? "Turn off slipsheet rollers when obstruction gone or timeout occurs "
                             "(for release only)"
                           : "Turn off slipsheet rollers when obstruction gone or timeout occurs";
    if (!MDHCTPFETCHER_SsrCommandCheck(text))
        return false;
    // Every roller-on starts timer 4, whose expiry stops the roller.
    if (MDHCTPKIT_PollUntil(
            P, [] { return !On(MDHIO_SSR_MP); }, ROLLER_POLL) != MdhctpPoll::MET)
        return false;
    // The roller has stopped yet the bin-full sensor still sees something, so it is an obstruction
    // or a full bin. Without the bin the full level is halved: with a full level of 2000 and no
    // bin the limit is 1000, so a level of 1200 reports bin full on the INIT and PLATE waits.
    if (On(MDHIO_SSR_SensorBinFull) && !MDHCTP_PointBypassed(MDHIO_SSR_SensorBinFull)) {
        const bool present = MDHCTPKIT_OnOrBypassed(MDHIO_SSR_SensorBinPresence);
        const u32 level = MDHCTP_MhAuto.ss_bin_level;
        const u32 full =
            present ? MDHCTP_MhAuto.ss_bin_full_level : MDHCTP_MhAuto.ss_bin_full_level / 2;
        VBS_Printf(MDH_SERVICE, "Slipsheet bin level: %y percent full\n",
                   static_cast<s32>(MDHCTPFETCHER_BinPercentGet(
                       level, MDHCTP_MhAuto.ss_bin_full_level, present)));
        // A release always reports an obstruction and offers only Media Removed, whatever the
        // level.
        switch (kind) {
        case OffWait::RELEASE:
            return Fail(MDHCTP_ERR_SSR_OBSTRUCTION, MDH_BUTTON_MEDIA_REMOVED);
        case OffWait::INIT:
            return Fail(level < full ? MDHCTP_ERR_SSR_OBSTRUCTION : MDHCTP_ERR_SSR_BIN_FULL,
                        MDH_BUTTON_RESUME);
        case OffWait::PLATE:
            return Fail(level < full ? MDHCTP_ERR_SSR_OBSTRUCTION : MDHCTP_ERR_SSR_BIN_FULL,
                        MDHCTP_BUTTONS_ALL);
        }
    }
    // The timer is stopped only on this path; a failure above leaves it as it is.
    MDHCTPUTIL_TimerStop(MDHCTP_TIMER_SSR_ROLLER);
    return Attempts(MDHCTPFETCHER_RollerOff);
}

void LightSet(MdhctpIo light, bool on) {
    MDHCTP_OutputWrite(light, on);
}

} // namespace

// ---- Checks -----------------------------------------------------------------------------------

bool MDHCTPFETCHER_SsrCommandCheck(const char* text) {
    // Checked with the cassette, unlike the fetcher's plain command check.
    return MDHCTPKIT_CommandCheck(P, text, MdhctpCheck::WITH_CASSETTE);
}

bool MDHCTPFETCHER_BinDoorClosedVerify() {
    if (Sim())
        return SimText("Slipsheet bin door closed ( simulation )\n");
    return MDHCTPKIT_OnOrBypassed(MDHIO_SSR_SensorBinDoorClosed) ||
           Fail(MDHCTP_ERR_FETCHER_BIN_DOOR, MDH_BUTTON_RESUME);
}

bool MDHCTPFETCHER_RollerClosedVerify() {
    if (Sim())
        return SimText("Slipsheet roller closed ( simulation )\n");
    // Bypassed sensors count as in place, but both drive outputs are always read: the close drive
    // must be on and the open drive off.
    const bool closed = MDHCTPKIT_OnOrBypassed(MDHIO_SSR_SensorRollerClosed) &&
                        MDHCTPKIT_OffOrBypassed(MDHIO_SSR_SensorRollerOpen) &&
                        On(MDHIO_SSR_RollerCloseDrive) && !On(MDHIO_SSR_RollerOpenDrive);
    return closed || Fail(MDHCTP_ERR_SSR_ROLLER_OPEN, MDHCTP_BUTTONS_ALL);
}

// ---- Slipsheet sensor checks ------------------------------------------------------------------

bool MDHCTPFETCHER_EmptyCassetteCheck() {
    // Takes the picker's reading first, then a stored one, and only then reads afresh. A fresh
    // read here goes into a local and is not stored. True only for a reading at or above
    // MDHCTP_SLIPSHEET_BOTTOM.
    if (!MDHCTPFETCHER_CommandCheck("Check for empty cassette"))
        return false;
    // Cleared once the command check passes, so a failed sensor read leaves disposal at 0.
    MDHCTP_FetcherSlipsheet.disposal = 0;
    if (Sim())
        return SimText("Cassette empty ( simulation )\n");
    const u32 thresh = MDHCTPUTIL_SlipsheetSensorThreshGet(P);
    u32 reading = MDHCTP_FetcherSlipsheet.reading;
    if (PickerReadingTake(thresh)) {
        reading = MDHCTP_FetcherSlipsheet.reading;
    } else if (reading == MDHCTP_NO_READING) {
        if (!SensorRead(&reading))
            return false;
        VBS_Printf(MDH_SERVICE,
                   "Slipsheet sensor reading: %lu (Valid Range: %lu .. 1024 [Cassette])\n",
                   static_cast<unsigned long>(reading),
                   static_cast<unsigned long>(MDHCTP_SLIPSHEET_BOTTOM));
        if (!SensorRetract())
            return false;
    } else {
        PreviousReadingPrint(reading, thresh);
    }
    // Anything below the bottom value means a plate or slipsheet still lies in the bay; false is
    // returned with disposal set.
    if (reading < MDHCTP_SLIPSHEET_BOTTOM) {
        VBS_Printf(MDH_SERVICE, "Fetcher found a plate or slipsheet... bay not empty\n");
        MDHCTP_FetcherSlipsheet.disposal = 1;
        return false;
    }
    VBS_Printf(MDH_SERVICE, "Fetcher found the bottom of the cassette... bay empty\n");
    BayFoundEmpty();
    MDHCTP_FetcherSlipsheet.disposal = 0;
    return true;
}

// Disposal is set before the read, so a failed read or retract, or simulation, leaves it at 1. The
// picker's reading is not consulted, and a fresh read goes into a local. True only for a
// slipsheet.
bool MDHCTPFETCHER_SlipsheetCheck() {
    if (!MDHCTPFETCHER_CommandCheck("Check for a slipsheet in the cassette"))
        return false;
    MDHCTP_FetcherSlipsheet.disposal = 1;
    if (Sim())
        return SimText("Slipsheet in cassette ( simulation )\n");
    const u32 thresh = MDHCTPUTIL_SlipsheetSensorThreshGet(P);
    u32 reading = MDHCTP_FetcherSlipsheet.reading;
    if (reading != MDHCTP_NO_READING)
        PreviousReadingPrint(reading, thresh);
    else if (!SlipsheetRead(&reading, thresh))
        return false;
    // MDHCTPPICKER_ReadingClassify sorts the reading against the threshold; a plate or the bottom
    // clears disposal after the switch.
    switch (MDHCTPPICKER_ReadingClassify(reading, thresh)) {
    case MdhctpPlenumReading::SLIPSHEET:
        VBS_Printf(MDH_SERVICE, "Fetcher found a slipsheet\n");
        MDHCTP_FetcherSlipsheet.disposal = 1;
        return true;
    case MdhctpPlenumReading::PLATE:
        VBS_Printf(MDH_SERVICE, "Fetcher found a plate\n");
        break;
    case MdhctpPlenumReading::BOTTOM:
        VBS_Printf(MDH_SERVICE,
                   "Fetcher expected slipsheet, found the bottom of the cassette... bay empty\n");
        BayFoundEmpty();
        break;
    }
    MDHCTP_FetcherSlipsheet.disposal = 0;
    return false;
}

// Regrab is set before anything else and is cleared only when no plate is found, so a failed
// command check or read leaves it set. Simulation returns with it still set.
bool MDHCTPFETCHER_NoPlateCheck() {
    if (!MDHCTPFETCHER_CommandCheck("Check for no plate in cassette"))
        return false;
    MDHCTP_Picker.regrab_required = 1;
    if (Sim())
        return SimText("No plate in cassette ( simulation )\n");
    const u32 thresh = MDHCTPUTIL_SlipsheetSensorThreshGet(P);
    // Either source leaves the reading in the shared field.
    if (!PickerReadingTake(thresh) && !SlipsheetRead(&MDHCTP_FetcherSlipsheet.reading, thresh))
        return false;
    switch (MDHCTPPICKER_ReadingClassify(MDHCTP_FetcherSlipsheet.reading, thresh)) {
    case MdhctpPlenumReading::PLATE:
        VBS_Printf(MDH_SERVICE,
                   "Fetcher expected no plate, found a plate... picker re-pick required\n");
        // The reading is dropped so the next check after the re-pick reads afresh.
        MDHCTP_FetcherSlipsheet.reading = MDHCTP_NO_READING;
        return false;
    case MdhctpPlenumReading::SLIPSHEET:
        VBS_Printf(MDH_SERVICE, "Fetcher expected no plate, found a slipsheet\n");
        break;
    case MdhctpPlenumReading::BOTTOM:
        VBS_Printf(MDH_SERVICE, "Fetcher expected no plate, found the bottom of the cassette\n");
        BayFoundEmpty();
        break;
    }
    MDHCTP_Picker.regrab_required = 0;
    return true;
}

// Disposal ends up as whether slipsheet vacuum came on within three tries; on failure the vacuum
// is switched off again.
bool MDHCTPFETCHER_SsVacuumVerifyLast() {
    MDHCTP_FetcherSlipsheet.disposal = 0;
    if (Attempts(MDHCTPFETCHER_SsVacuumOn)) {
        MDHCTP_FetcherSlipsheet.disposal = 1;
        return true;
    }
    MDHCTPFETCHER_SsVacuumOff();
    return false;
}

// ---- Slipsheet grab steps ---------------------------------------------------------------------

// Air under the top slipsheet lifts it off the plate below.
bool MDHCTPFETCHER_SlipsheetSeparateFloat() {
    // Order: float on, separator on, 60 ticks, float off, 40 ticks, separator off. The float stops
    // before the separator, and every failure path still tries to switch both off.
    if (!MDHCTPFETCHER_PlenumFloatOnStep())
        return false;
    if (!MDHCTPFETCHER_PlenumSeparatorOnStep()) {
        MDHCTPFETCHER_PlenumFloatOffStep();
        MDHCTPFETCHER_PlenumSeparatorOffStep();
        return false;
    }
    NU_Sleep(SEPARATE_TICKS);
    if (!MDHCTPFETCHER_PlenumFloatOffStep()) {
        MDHCTPFETCHER_PlenumFloatOffStep();
        MDHCTPFETCHER_PlenumSeparatorOffStep();
        return false;
    }
    NU_Sleep(FLOAT_OFF_TICKS);
    if (!MDHCTPFETCHER_PlenumSeparatorOffStep()) {
        MDHCTPFETCHER_PlenumSeparatorOffStep();
        return false;
    }
    return true;
}

// A wedge held by the plate's suction gets a blip of plate vacuum and one
// more try.
bool MDHCTPFETCHER_WedgeDownStep() {
    if (MDHCTPFETCHER_WedgeDown())
        return true;
    // A 10-tick pulse of the plate vacuum drive, switched off before the second try.
    MDHCTP_OutputWrite(MDHIO_FET_VacDrive, true);
    NU_Sleep(VACUUM_BLIP_TICKS);
    MDHCTP_OutputWrite(MDHIO_FET_VacDrive, false);
    return MDHCTPFETCHER_WedgeDown();
}

bool MDHCTPFETCHER_EjectorOnTimed() {
    // The ejector timer starts only once the ejector is on.
    if (!Attempts(MDHCTPFETCHER_EjectorOn))
        return false;
    MDHCTPUTIL_TimerStart(MDHCTP_TIMER_SS_EJECTOR, MDHCTP_SS_EJECTOR_TICKS);
    return true;
}

// ---- Slipsheet remover rows -------------------------------------------------------------------

// The roller never runs without timer 4, whatever switched it on, so that
// the wait for it to stop always ends.
bool MDHCTPFETCHER_RollerOn() {
    if (!SsrRun(ROLLER_ON))
        return false;
    // No timer in simulation, where the row only prints.
    if (!Sim())
        MDHCTPUTIL_TimerStart(MDHCTP_TIMER_SSR_ROLLER, MDHCTP_SSR_ROLLER_TICKS);
    return true;
}

// clang-format off
bool MDHCTPFETCHER_RollerOff() { return SsrRun(ROLLER_OFF); }
bool MDHCTPFETCHER_RollerOpenNoWait() { return SsrRun(ROLLER_OPEN_NO_WAIT); }
bool MDHCTPFETCHER_RollerOpen() { return SsrRun(ROLLER_OPEN); }
bool MDHCTPFETCHER_RollerClose() { return SsrRun(ROLLER_CLOSE); }
bool MDHCTPFETCHER_CompactorOn() { return SsrRun(COMPACTOR_ON); }
bool MDHCTPFETCHER_CompactorOff() { return SsrRun(COMPACTOR_OFF); }
bool MDHCTPFETCHER_CompactorOffNoWait() { return SsrRun(COMPACTOR_OFF_NO_WAIT); }
// clang-format on

// ---- Roller runs and the bin ------------------------------------------------------------------

u32 MDHCTPFETCHER_RollerRunTimeGet(u32 subscan_um) {
    // For 1,500,000 µm: (1,500,000 − 800,000) / 200 = 3500 ms. At 1,199,999 µm or less the default
    // of 2000 ms applies; at 1,200,000 µm the formula gives 2000 too, so the two branches meet.
    if (subscan_um > PLATE_RUN_MIN_UM)
        return (subscan_um - PLATE_RUN_OFFSET_UM) / PLATE_RUN_UM_PER_MS;
    return PLATE_RUN_DEFAULT_MS;
}

bool MDHCTPFETCHER_RollersOn() {
    if (!Attempts(MDHCTPFETCHER_RollerOn))
        return false;
    // Requests the compactor, unlike the plate form below, and restarts the roller timer with the
    // standard ticks.
    MDHCTP_CompactorRequested = 1;
    MDHCTPUTIL_TimerStart(MDHCTP_TIMER_SSR_ROLLER, MDHCTP_SSR_ROLLER_TICKS);
    return true;
}

bool MDHCTPFETCHER_RollersOnForPlate() {
    if (!Attempts(MDHCTPFETCHER_RollerOn))
        return false;
    const u32 ms = MDHCTPFETCHER_RollerRunTimeGet(Subscan());
    VBS_Printf(MDH_SERVICE, "Initial roller on time %lu milliseconds\n",
               static_cast<unsigned long>(ms));
    MDHCTP_CompactorRequested = 0;
    // Replaces the timer RollerOn started: 3500 ms gives 70 ticks.
    MDHCTPUTIL_TimerStart(MDHCTP_TIMER_SSR_ROLLER, ms / MS_PER_TICK);
    return true;
}

bool MDHCTPFETCHER_RollersOffWait() {
    return RollersOffWait(OffWait::PLATE);
}

bool MDHCTPFETCHER_RollersOffWaitInit() {
    return RollersOffWait(OffWait::INIT);
}

bool MDHCTPFETCHER_RollersOffWaitRelease() {
    return RollersOffWait(OffWait::RELEASE);
}

// Computed in 64 bits: a level of a few tens of metres would overflow 32
// bits in thousandths of a percent. The answer stays within what the
// console prints.
u32 MDHCTPFETCHER_BinPercentGet(u32 level, u32 full, bool present) {
    // The limit is halved without the bin, and a zero limit reports 100000, that is 100 percent. A
    // level of 750 with a full level of 1000 and the bin present gives 750 × 100000 / 1000 = 75000
    // thousandths, or 75 percent.
    const u64 limit = present ? full : full / 2;
    if (limit == 0)
        return FULL_PERCENT;
    const u64 percent = static_cast<u64>(level) * FULL_PERCENT / limit;
    return static_cast<u32>(std::min<u64>(percent, INT32_MAX));
}

u8 MDHCTPFETCHER_BinLightsGet(u32 level, u32 full, bool present) {
    // Without the bin every threshold is halved.
    const u64 f = present ? static_cast<u64>(full) * 2 : full;
    const u64 l = level;
    u8 lights = 0;
    if (l >= f / 8)
        lights |= MDHCTP_BIN_LIGHT_25;
    if (l >= f / 4)
        lights |= MDHCTP_BIN_LIGHT_50;
    if (l >= 3 * f / 8)
        lights |= MDHCTP_BIN_LIGHT_75;
    if (l >= f / 2)
        lights |= MDHCTP_BIN_LIGHT_100;
    return lights;
}

bool MDHCTPFETCHER_BinLevelUpdate() {
    // Each slipsheet adds its subscan length in millimetres, truncated: 1,030,500 µm adds 1030.
    return MDHCTPUTIL_SSBinLevelSet(MDHCTP_MhAuto.ss_bin_level + Subscan() / 1000);
}

bool MDHCTPFETCHER_BinLightsUpdate() {
    const u8 lights =
        MDHCTPFETCHER_BinLightsGet(MDHCTP_MhAuto.ss_bin_level, MDHCTP_MhAuto.ss_bin_full_level,
                                   MDHCTPKIT_OnOrBypassed(MDHIO_SSR_SensorBinPresence));
    // Every light is written on each call, so one whose threshold is no longer met goes off.
    LightSet(MDHIO_SUI_Light25Green, (lights & MDHCTP_BIN_LIGHT_25) != 0);
    LightSet(MDHIO_SUI_Light50Green, (lights & MDHCTP_BIN_LIGHT_50) != 0);
    LightSet(MDHIO_SUI_Light75Green, (lights & MDHCTP_BIN_LIGHT_75) != 0);
    LightSet(MDHIO_SUI_Light100Blue, (lights & MDHCTP_BIN_LIGHT_100) != 0);
    return true;
}

bool MDHCTPFETCHER_BinLightsOkToOpen() {
    if (!MDHCTPFETCHER_CommandCheck("Setting SSR bin lights to the 'ok to open' state"))
        return false;
    // The two bin lights are always set opposite each other.
    LightSet(MDHIO_SUI_LightOkOpenGreen, true);
    LightSet(MDHIO_SUI_LightDoNotOpenYellow, false);
    return true;
}

bool MDHCTPFETCHER_BinLightsNotOkToOpen() {
    if (!MDHCTPFETCHER_CommandCheck("Setting SSR bin lights to the 'not ok to open' state"))
        return false;
    LightSet(MDHIO_SUI_LightOkOpenGreen, false);
    LightSet(MDHIO_SUI_LightDoNotOpenYellow, true);
    return true;
}
