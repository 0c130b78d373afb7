// The picker's device actions: the arm, cups and slider rows, the plate
// checks with the plenum's slipsheet sensor, and grab and lift with its
// stack count and lift cycles.

#include "autoloader/mdhctp/mdhctp_picker.h"

#include "autoloader/mdhctp/mdhctp_cassette.h"
#include "autoloader/mdhctp/mdhctp_handoff.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"

// Drives the plate picker of the autoloader: the arm, the suction cups and the slider are moved
// through fixed actuator rows, the cassette is checked through the plenum's slipsheet sensor
// before a pick, and a plate is grabbed and lifted while the cup motion sensor is counted. Shared
// state lives in MDHCTP_Picker: the pressure baselines taken with the cups off, the last slipsheet
// reading, the stack transitions and the plate-check-pending mark. A pick normally runs prepare, a
// plate or not-empty check, then grab and lift. Cancel and bay-empty checks redirect the processor
// to the release table.
MdhctpPickerState MDHCTP_Picker;

namespace {

// Short names for this unit's processor id and its motion timer. Every step, error and flag below
// is raised against P.
constexpr u16 P = MDHCTP_PICKER;
constexpr u16 TIMER = MDHCTP_TIMER_PICKER_MOTION;
constexpr u32 PROCESSING_LIGHT = 256;
constexpr u32 NO_READING = 0xFFFFFFFFu;
constexpr u16 MSG_PLATE_IN_CASSETTE = 5330;
constexpr u32 BROKEN_MARGIN = 10;

// Step helpers bound to the picker: simulation test, simulation print and error-and-fail.
constexpr auto Sim = MdhctpSteps<P>::Sim;
constexpr auto SimText = MdhctpSteps<P>::SimText;
constexpr auto Fail = MdhctpSteps<P>::Fail;
// On reads a digital point, for sensors and drive outputs alike.
constexpr auto On = MDHCTP_PointRead;
// Raw analog value of a point group, used for the cup pressures, the system pressure and the
// slipsheet sensor.
u32 Analog(MdhctpIo group) {
    return IOS_GroupValueRead(MDHCTP_Io[group]);
}

// Hardware option that selects the two-sensor pressure check in GrabAndLift and the second
// pressure baseline in CupsOffInit.
bool ZolbitTeam() {
    return (MDHCTP_MhAuto.hardware_config & MDHCTP_HW_ZOLBIT_TEAM) != 0;
}

constexpr auto Bay = MdhctpSteps<P>::Bay;
// Sends the plate-in-cassette control message and answers with the send result, so a failed send
// fails the calling check.
bool PlateMessage() {
    return MDHCORE_ControlMessageSend(P, MSG_PLATE_IN_CASSETTE);
}

// ---- Actuator rows ----

constexpr MdhctpActuatorRow ROW_UP = {
    .slot = {{.off = MDHIO_PK_ArmDownDrive,
              .arrive = MDHIO_PK_SensorPickerArmUp,
              .arrive_error = MDHCTP_ERR_PICKER_ARM}},
    .timeout = 400,
};
// Lists only the drive, with no sensor, error or timeout, unlike ROW_UP.
constexpr MdhctpActuatorRow ROW_UP_NO_WAIT = {.slot = {{.off = MDHIO_PK_ArmDownDrive}}};
// The arm is driven down by setting the drive; the arm-up sensor has to go off, or the arm error
// is raised.
constexpr MdhctpActuatorRow ROW_DOWN = {
    .slot = {{.on = MDHIO_PK_ArmDownDrive,
              .leave = MDHIO_PK_SensorPickerArmUp,
              .leave_error = MDHCTP_ERR_PICKER_ARM}},
    .timeout = 100,
    .settle = 100,
};
// Same drive as ROW_DOWN with no sensor or timeout.
constexpr MdhctpActuatorRow ROW_DOWN_NO_WAIT = {.slot = {{.on = MDHIO_PK_ArmDownDrive}}};
// Both cup airjets are switched in one row; the two slots are counted by slots.
constexpr MdhctpActuatorRow ROW_CUPS_ON = {
    .slot = {{.on = MDHIO_PK_PCupsAirjet1Drive}, {.on = MDHIO_PK_PCupsAirjet2Drive}},
    .slots = 2,
    .settle = 5,
};
constexpr MdhctpActuatorRow ROW_CUPS_OFF = {
    .slot = {{.off = MDHIO_PK_PCupsAirjet1Drive}, {.off = MDHIO_PK_PCupsAirjet2Drive}},
    .slots = 2,
};
// Slider in sets the extend drive and needs the retracted sensor to go off.
constexpr MdhctpActuatorRow ROW_SLIDER_IN = {
    .slot = {{.on = MDHIO_PK_SliderExtendDrive,
              .leave = MDHIO_PK_SensorSliderRetracted,
              .leave_error = MDHCTP_ERR_PICKER_SLIDER}},
    .timeout = 40,
    .settle = 20,
};
// Slider out clears the extend drive and needs the retracted sensor to come on.
constexpr MdhctpActuatorRow ROW_SLIDER_OUT = {
    .slot = {{.off = MDHIO_PK_SliderExtendDrive,
              .arrive = MDHIO_PK_SensorSliderRetracted,
              .arrive_error = MDHCTP_ERR_PICKER_SLIDER}},
    .timeout = 60,
};
constexpr MdhctpActuatorRow ROW_SLIDER_OUT_NO_WAIT = {
    .slot = {{.off = MDHIO_PK_SliderExtendDrive}}};

// Every plain row step here goes through the kit with the safety-loop check, so the command check
// and simulation print are shared.
bool Row(const char* text, const char* simulation_text, const MdhctpActuatorRow& row) {
    return MDHCTPKIT_RowStep(P, MdhctpCheck::SAFETY_LOOP, text, simulation_text, row);
}

// 0 when the slider is out, else 40452; reads only.
u16 SliderOutState() {
    // Both conditions must hold: a sensor reading on, or bypassed, is not enough while the extend
    // drive is still set.
    return MDHCTPKIT_OnOrBypassed(MDHIO_PK_SensorSliderRetracted) && !On(MDHIO_PK_SliderExtendDrive)
               ? 0
               : MDHCTP_ERR_PICKER_SLIDER_NOT_OUT;
}

// 0 when the arm is up, else 40454; reads only.
u16 UpState() {
    // Also fails while the down drive is set, even if the up sensor reads on.
    return MDHCTPKIT_OnOrBypassed(MDHIO_PK_SensorPickerArmUp) && !On(MDHIO_PK_ArmDownDrive)
               ? 0
               : MDHCTP_ERR_PICKER_NOT_UP;
}

// The mirror's extend or retract, up to three attempts.
bool Attempts(bool (*action)()) {
    // Tries are back to back with no pause between them; the first success ends the loop.
    for (u32 attempt = 0; attempt < 3; ++attempt) {
        if (action())
            return true;
    }
    return false;
}

void ReadingPrint(const char* format, u32 reading, u32 thresh) {
    VBS_Printf(MDH_SERVICE, format, static_cast<unsigned long>(reading),
               static_cast<unsigned long>(thresh));
}

// An empty bay counts as success: the bay is marked found empty and the flag is set, and
// BayEmptyCheck later redirects to the release table.
bool BayFoundEmpty() {
    MDHCTPCASSETTE_BayStatusUpdate(Bay(), MDHCTP_BAY_FOUND_EMPTY);
    MDHCORE_FlagSet(P, MDH_FLAG_BAY_EMPTY, true);
    return true;
}

// ---- Cup motion ----

enum class Motion : u8 { DONE, ABORTED, TIMED_OUT };

// Counts changes of the cup motion sensor until it has been quiet for 50
// ticks. Bounded: a sensor that keeps changing ends the count after 200
// ticks; the abort check runs on every tick.
Motion QuietWait(u32* changes) {
    // The timer is stopped first, so a run left over from an earlier wait cannot end this one
    // early.
    MDHCTPUTIL_TimerStop(TIMER);
    bool last = On(MDHIO_PK_PcupsMotionDownSensor);
    bool quiet = false;
    u32 n = 0;
    for (u32 tick = 0; tick < MDHCTP_PICKER_MOTION_BOUND; ++tick) {
        // The wait ends only once a quiet period was started and its timer ran out; reaching the
        // tick bound also ends it, and still answers DONE.
        if (quiet && MDHCTPUTIL_TimerExpiredGet(TIMER))
            break;
        if (MDHCORE_AbortCheck(P))
            return Motion::ABORTED;
        NU_Sleep(1);
        const bool now = On(MDHIO_PK_PcupsMotionDownSensor);
        if (now != last) {
            ++n;
            // A change during a quiet period restarts the quiet search, so only an unbroken quiet
            // period ends the wait.
            if (quiet) {
                MDHCTPUTIL_TimerStop(TIMER);
                quiet = false;
            }
        } else if (!quiet) {
            MDHCTPUTIL_TimerStart(TIMER, MDHCTP_PICKER_QUIET);
            VBS_Printf(MDH_DEBUG, "No PCups motion detected (starting timer for %u ms)\n", 2500u);
            quiet = true;
        }
        last = now;
    }
    MDHCTPUTIL_TimerStop(TIMER);
    // The count is optional; the later lift cycles pass null since only the first descent gives
    // the stack height.
    if (changes != nullptr)
        *changes = n;
    return Motion::DONE;
}

// Counts the lift: until the arm-up sensor comes on, `wanted` changes of
// the motion sensor are seen, or 400 ticks pass (40450).
Motion LiftCount(u16 wanted) {
    bool last = On(MDHIO_PK_PcupsMotionDownSensor);
    u32 n = 0;
    for (u32 tick = 0;; ++tick) {
        // Success is tested before the timeout, so a count reached on the last allowed tick still
        // answers DONE. With wanted 0 it answers DONE at once.
        if (On(MDHIO_PK_SensorPickerArmUp) || n >= wanted)
            return Motion::DONE;
        if (tick >= MDHCTP_PICKER_LIFT_TIMEOUT)
            break;
        if (MDHCORE_AbortCheck(P))
            return Motion::ABORTED;
        NU_Sleep(1);
        const bool now = On(MDHIO_PK_PcupsMotionDownSensor);
        if (now != last) {
            ++n;
            VBS_Printf(MDH_DEBUG, "PCups motion detected (transition %u)\n",
                       static_cast<unsigned>(n));
        }
        last = now;
    }
    const char* name = "";
    IOS_PointNameGet(MDHCTP_Io[MDHIO_PK_SensorPickerArmUp], &name);
    // The comma operator records the arrive error on the arm-up sensor name and then answers
    // TIMED_OUT whatever ErrorSet returned.
    return MDHCORE_ErrorSet(P, ERR_ParamErrorCreate(MDHCTP_ERR_PICKER_ARM, "arrive at", name),
                            MDHCTP_BUTTONS_ALL),
           Motion::TIMED_OUT;
}

// Recovery after a failed grab: cups off, separator off and arm up, in that order. It always
// answers false so callers can return it directly.
bool CleanUp() {
    MDHCTPPICKER_CupsOff();
    MDHCTPPICKER_PlenumSeparatorOff();
    MDHCTPPICKER_Up();
    return false;
}

// Recovery for steps that ran before the separator was changed; it also answers false.
bool CupsOffUp() {
    MDHCTPPICKER_CupsOff();
    MDHCTPPICKER_Up();
    return false;
}

// Prints a cup pressure against its range; answers whether it is in it.
bool PressureInRange(u16 sensor, u32 reading, u32 low) {
    // Only the lower bound is tested; the upper figure appears in the message alone.
    const bool in = reading >= low;
    VBS_Printf(MDH_SERVICE,
               in ? "PCups pressure sensor %u reading: %u (Within range: %u .. 1024)\n"
                  : "PCups pressure sensor %u reading: %u (Not within range: %u .. 1024)\n",
               static_cast<unsigned>(sensor), static_cast<unsigned>(reading),
               static_cast<unsigned>(low));
    return in;
}

// Prints a warning only. With a baseline of 100, any reading below 110 is reported broken.
void BrokenCheck(u16 sensor, u32 reading, u32 baseline) {
    if (reading < baseline + BROKEN_MARGIN)
        VBS_Printf(MDH_SERVICE, "PCups pressure sensor %u appears to be broken\n",
                   static_cast<unsigned>(sensor));
}

} // namespace

// ---- Checks -----------------------------------------------------------------------------------

bool MDHCTPPICKER_CommandCheck(const char* text) {
    return MDHCTPKIT_CommandCheck(P, text, MdhctpCheck::SAFETY_LOOP);
}

// Answers true when the initialized flag is set; otherwise it records the not-init error through
// Fail and answers Fail's result.
bool MDHCTPPICKER_InitializedCheck() {
    return MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED) ||
           Fail(MDHCTP_ERR_PICKER_NOT_INIT, MDHCTP_BUTTONS_ALL);
}

MdhctpPlenumReading MDHCTPPICKER_ReadingClassify(u32 reading, u32 thresh) {
    // Bottom wins over the threshold. If thresh were 300, a reading of 300 is a plate and 301 a
    // slipsheet, as long as it stays below the bottom level.
    if (reading >= MDHCTP_SLIPSHEET_BOTTOM)
        return MdhctpPlenumReading::BOTTOM;
    return reading > thresh ? MdhctpPlenumReading::SLIPSHEET : MdhctpPlenumReading::PLATE;
}

// ---- Arm, cups and slider ---------------------------------------------------------------------

bool MDHCTPPICKER_Up() {
    return Row("Picker up", "Picker up ( simulation )\n", ROW_UP);
}

bool MDHCTPPICKER_UpNoWait() {
    return Row("Picker up (no wait)", "Picker up ( simulation )\n", ROW_UP_NO_WAIT);
}

bool MDHCTPPICKER_Down() {
    return Row("Picker down", "Picker down ( simulation )\n", ROW_DOWN);
}

bool MDHCTPPICKER_DownNoWait() {
    return Row("Picker down (no wait)", "Picker down ( simulation )\n", ROW_DOWN_NO_WAIT);
}

bool MDHCTPPICKER_CupsOn() {
    return Row("PCups on", "PCups on ( simulation )\n", ROW_CUPS_ON);
}

bool MDHCTPPICKER_CupsOff() {
    return Row("PCups off", "PCups off ( simulation )\n", ROW_CUPS_OFF);
}

// Unlike CupsOff, this also takes the pressure baselines for BrokenCheck. If the cups are already
// off it returns early and leaves the old baselines; in simulation none are taken.
bool MDHCTPPICKER_CupsOffInit() {
    if (!MDHCTPPICKER_CommandCheck("PCups off (init)"))
        return false;
    if (Sim())
        return SimText("PCups off ( simulation )\n");
    if (MDHCTPKIT_RowAlreadyThere(ROW_CUPS_OFF))
        return true;
    if (!MDHCTPKIT_RowRun(P, ROW_CUPS_OFF))
        return false;
    // The pause lets the cup pressure fall before the baseline is read.
    NU_Sleep(80);
    MDHCTP_Picker.baseline1 = static_cast<u16>(Analog(MDHIO_AI_PK_SensorPressure1));
    // The second baseline is only taken on the two-sensor option, where the second sensor is read
    // in GrabAndLift.
    if (ZolbitTeam())
        MDHCTP_Picker.baseline2 = static_cast<u16>(Analog(MDHIO_AI_PK_SensorPressure2));
    return true;
}

bool MDHCTPPICKER_SliderIn() {
    if (!MDHCTPPICKER_CommandCheck("Slider in"))
        return false;
    if (Sim())
        return SimText("Slider in ( simulation )\n");
    // An already extended slider answers true before the cassette safety check runs.
    if (MDHCTPKIT_RowAlreadyThere(ROW_SLIDER_IN))
        return true;
    if (!MDHCTPPICKER_PickPositionSafeVerify()) {
        VBS_Printf(MDH_SERVICE, "Cassette not safe for picker slider in\n");
        return false;
    }
    return MDHCTPKIT_RowRun(P, ROW_SLIDER_IN);
}

bool MDHCTPPICKER_SliderOut() {
    return Row("Slider out", "Slider out ( simulation )\n", ROW_SLIDER_OUT);
}

bool MDHCTPPICKER_SliderOutNoWait() {
    return Row("Slider out (no wait)", "Slider out ( simulation )\n", ROW_SLIDER_OUT_NO_WAIT);
}

bool MDHCTPPICKER_UpEnsure() {
    if (!MDHCTPPICKER_CommandCheck("Ensure picker up"))
        return false;
    const u16 state = UpState();
    // Fail is only reached for a nonzero state code, and its result becomes the answer.
    return state == 0 || Fail(state, MDHCTP_BUTTONS_ALL);
}

bool MDHCTPPICKER_SliderOutEnsure() {
    if (!MDHCTPPICKER_CommandCheck("Ensure Slider out"))
        return false;
    const u16 state = SliderOutState();
    return state == 0 || Fail(state, MDHCTP_BUTTONS_ALL);
}

// A query for the cassette unit: it reads the picker's sensors and drives
// and writes nothing of the picker's, so an error the picker records
// meanwhile is never lost.
u16 MDHCTPPICKER_SafeEnsure() {
    if (Sim())
        return 0;
    // The slider is checked first, so when both are wrong the slider code is returned.
    if (const u16 slider = SliderOutState())
        return slider;
    return UpState();
}

// ---- Small steps ------------------------------------------------------------------------------

bool MDHCTPPICKER_PickPrepare() {
    // The chain stops at the first failed step. The reading below is reset even then, so no stale
    // value outlives a prepare.
    const bool ok = MDHCTPPICKER_SliderOut() && MDHCTPPICKER_Up() && MDHCTPPICKER_CupsOff() &&
                    MDHCTPPICKER_ProcessingLightOn();
    MDHCTP_Picker.slipsheet_reading = NO_READING;
    return ok;
}

bool MDHCTPPICKER_ProcessingLightOn() {
    if (!MDHCTPPICKER_CommandCheck("Turning on 'device processing jobs' status lights"))
        return false;
    // Nonzero status from the lights request is reported through Fail.
    const u16 status = MDHCTPUTIL_StatusLightsRequest(PROCESSING_LIGHT, true);
    return status == 0 || Fail(status, MDHCTP_BUTTONS_ALL);
}

bool MDHCTPPICKER_CancelCheck() {
    if (!MDHCTPPICKER_CommandCheck("Checking for Cancel"))
        return false;
    // On cancel the flag is set and the processor is sent to the release table. The false answer
    // here ends the step chain for the redirect.
    if (MDHCORE_CancelRequested(P)) {
        VBS_Printf(MDH_SERVICE, "Picker task cancelled\n");
        MDHCORE_FlagSet(P, MDH_FLAG_CANCELLED, true);
        MDH_Processors[P].jump_request = MDHCTPPICKER_RELEASE_TABLE;
        return false;
    }
    VBS_Printf(MDH_SERVICE, "Picker task not cancelled\n");
    return true;
}

bool MDHCTPPICKER_BayEmptyCheck() {
    if (!MDHCTPPICKER_CommandCheck("Checking for Bay Empty"))
        return false;
    // No empty flag means the pick goes on; an empty bay jumps to the release table.
    if (!MDHCORE_FlagGet(P, MDH_FLAG_BAY_EMPTY))
        return true;
    MDH_Processors[P].jump_request = MDHCTPPICKER_RELEASE_TABLE;
    return false;
}

bool MDHCTPPICKER_ReGrabRequiredCheck() {
    // With no regrab needed, a pending plate check from GrabAndLift is cleared.
    if (MDHCTP_Picker.regrab_required == 0)
        MDHCTP_Picker.plate_check_pending = 0;
    return MDHCTP_Picker.regrab_required != 0;
}

bool MDHCTPPICKER_PickPositionSafeVerify() {
    const u16 status = MDHCTPCASSETTE_PickPositionSafeCheck();
    // Unsafe positions are reported with the resume and release buttons rather than all buttons.
    return status == 0 || Fail(status, MDHCTP_BUTTONS_RESUME_RELEASE);
}

bool MDHCTPPICKER_PlenumSeparatorOn() {
    return MDHCTPKIT_PlenumStep(P, MdhctpCheck::SAFETY_LOOP, "Plenum separator on",
                                "Plenum separator on ( simulation )\n",
                                MDHCTPFETCHER_PlenumSeparatorOn);
}

bool MDHCTPPICKER_PlenumSeparatorOff() {
    return MDHCTPKIT_PlenumStep(P, MdhctpCheck::SAFETY_LOOP, "Plenum separator off",
                                "Plenum separator off ( simulation )\n",
                                MDHCTPFETCHER_PlenumSeparatorOff);
}

// Extending the mirror goes through its own kit step; the other plenum steps pass a fetcher action
// to the shared plenum step.
bool MDHCTPPICKER_PlenumSsMirrorExtend() {
    return MDHCTPKIT_PlenumMirrorExtendStep(P, MdhctpCheck::SAFETY_LOOP);
}

bool MDHCTPPICKER_PlenumSsMirrorRetract() {
    return MDHCTPKIT_PlenumStep(P, MdhctpCheck::SAFETY_LOOP, "Plenum ss mirror retract",
                                "Plenum ss mirror retracted ( simulation )\n",
                                MDHCTPFETCHER_PlenumSsMirrorRetract);
}

bool MDHCTPPICKER_PlenumFloatMotorOff() {
    return MDHCTPKIT_PlenumStep(P, MdhctpCheck::SAFETY_LOOP, "Plenum float motor off",
                                "Plenum float motor off ( simulation )\n",
                                MDHCTPFETCHER_PlenumFloatMotorOff);
}

// ---- Plate checks -----------------------------------------------------------------------------

bool MDHCTPPICKER_PlateVerify() {
    if (!MDHCTPPICKER_CommandCheck("Verify plate in cassette"))
        return false;
    const u32 thresh = MDHCTPUTIL_SlipsheetSensorThreshGet(P);
    // In simulation an empty bay record marks the bay empty and succeeds without the message. Bay
    // 0 or a failed lookup skips that shortcut.
    if (Sim()) {
        MDH_BayRecord record{};
        const u8 bay = Bay();
        if (bay != 0 && MDHCTPCASSETTE_BayRecordGet(bay, &record) == 0 && record.plate_count == 0) {
            MDHCORE_FlagSet(P, MDH_FLAG_BAY_EMPTY, true);
            return true;
        }
        SimText("Plate in cassette ( simulation )\n");
        return PlateMessage();
    }
    // A reading already taken by the cassette unit is used once and then cleared. Otherwise the
    // mirror is extended, the sensor read and the mirror retracted, with up to three tries for
    // each move.
    u32 reading = MDHCTP_Cassette.slipsheet_reading;
    if (reading == NO_READING) {
        if (!Attempts(MDHCTPPICKER_PlenumSsMirrorExtend))
            return false;
        reading = Analog(MDHIO_AI_PL_SensorSlipsheet);
        ReadingPrint("Slipsheet sensor reading: %lu (Valid Range: 0 .. %lu [Plate])\n", reading,
                     thresh);
        if (!Attempts(MDHCTPPICKER_PlenumSsMirrorRetract))
            return false;
    } else {
        ReadingPrint("Slipsheet sensor reading [from cassette]: %lu (Valid Range: 0 .. %lu "
                     "[Plate])\n",
                     reading, thresh);
        MDHCTP_Cassette.slipsheet_reading = NO_READING;
    }
    switch (MDHCTPPICKER_ReadingClassify(reading, thresh)) {
    case MdhctpPlenumReading::BOTTOM:
        VBS_Printf(MDH_SERVICE,
                   "Picker expected plate, found the bottom of the cassette... bay empty\n");
        return BayFoundEmpty();
    case MdhctpPlenumReading::SLIPSHEET:
        VBS_Printf(MDH_SERVICE, "Picker expected plate, found a slipsheet\n");
        // A slipsheet where a plate was expected is an error, not an empty bay.
        return Fail(MDHCTP_ERR_PICKER_SLIPSHEET, MDHCTP_BUTTONS_ALL);
    case MdhctpPlenumReading::PLATE:
        break;
    }
    VBS_Printf(MDH_SERVICE, "Picker expected plate, found a plate\n");
    // Only a plate reading feeds the adaptive threshold update.
    MDHCTPUTIL_SSSensorAdaptiveThreshUpdate(P, static_cast<u16>(reading));
    const MDS_Arguments* a = MDH_Processors[P].arguments;
    // The plate message is sent only when arguments exist and name exactly one media stack;
    // otherwise the check succeeds without it.
    if (a != nullptr && a->media_stacks == 1)
        return PlateMessage();
    return true;
}

bool MDHCTPPICKER_NotEmptyVerify() {
    if (!MDHCTPPICKER_CommandCheck("Verify cassette not empty (plate or slipsheet)"))
        return false;
    if (Sim()) {
        SimText("Plate in cassette ( simulation )\n");
        return PlateMessage();
    }
    const u32 thresh = MDHCTPUTIL_SlipsheetSensorThreshGet(P);
    // If the mirror cannot be extended and the recorded error is the general unsafe-pick one, it
    // is replaced by the bay-specific error with only the release button.
    if (!Attempts(MDHCTPPICKER_PlenumSsMirrorExtend)) {
        u16 code = 0;
        MDHCORE_ErrorGet(P, &code, nullptr);
        if (code == MDHCTP_ERR_PICK_UNSAFE)
            MDHCORE_ErrorSet(P, ERR_ParamErrorCreate(MDHCTP_ERR_PICK_UNSAFE_BAY, Bay()),
                             MDH_BUTTON_RELEASE);
        return false;
    }
    const u32 reading = Analog(MDHIO_AI_PL_SensorSlipsheet);
    // The reading is kept in the picker's own state, not the cassette's one-shot reading used by
    // PlateVerify.
    MDHCTP_Picker.slipsheet_reading = reading;
    ReadingPrint("Slipsheet sensor reading: %lu (Valid Range: 0 .. %lu [Plate])\n", reading,
                 thresh);
    if (!Attempts(MDHCTPPICKER_PlenumSsMirrorRetract))
        return false;
    // Only the bottom level matters here; a plate and a slipsheet both pass.
    if (reading >= MDHCTP_SLIPSHEET_BOTTOM) {
        VBS_Printf(MDH_SERVICE, "Picker expected plate or slipsheet, found the bottom of the "
                                "cassette... bay empty\n");
        return BayFoundEmpty();
    }
    VBS_Printf(MDH_SERVICE, "Picker expected plate or slipsheet, found a plate or slipsheet\n");
    return PlateMessage();
}

// ---- Grab and lift ----------------------------------------------------------------------------

bool MDHCTPPICKER_GrabAndLift() {
    if (!MDHCTPPICKER_CommandCheck("Grab and lift the plate"))
        return false;
    if (Sim())
        return SimText("Plate grabbed ( simulation )\n");
    if (!MDHCTPPICKER_PlenumSeparatorOn())
        return false;
    // Each failure path undoes what was done so far: cups only, then cups and arm, and CleanUp
    // once the separator and arm have moved.
    if (!MDHCTPPICKER_CupsOn()) {
        MDHCTPPICKER_CupsOff();
        return false;
    }
    if (!MDHCTPPICKER_DownNoWait())
        return CupsOffUp();

    // The cups come down onto the stack; its height shows in the changes.
    u32 transitions = 0;
    // The first descent counts the sensor changes; this count is stored as the stack height.
    if (QuietWait(&transitions) != Motion::DONE)
        return CleanUp();
    MDHCTP_Picker.stack_transitions = transitions;
    VBS_Printf(MDH_SERVICE, "Stack height for cassette %u: %u transitions\n",
               static_cast<unsigned>(Bay()), static_cast<unsigned>(transitions));
    VBS_Printf(MDH_DEBUG, "PCups motion complete\n");
    // The number of motion changes each lift must see, or the arm-up sensor must come on first.
    const u16 wanted = MDHCTPUTIL_MediaPickerMotionCountGet(P);

    const bool zolbit = ZolbitTeam();
    u32 p0 = 0;
    // Without the two-sensor option the separator is turned off briefly so that sensor 1 can be
    // read as the reference p0 for the later check.
    if (!zolbit) {
        if (!MDHCTPPICKER_PlenumSeparatorOff())
            return false;
        NU_Sleep(50);
        p0 = Analog(MDHIO_AI_PK_SensorPressure1);
        BrokenCheck(1, p0, MDHCTP_Picker.baseline1);
        if (!MDHCTPPICKER_PlenumSeparatorOn()) {
            MDHCTPPICKER_CupsOff();
            MDHCTPPICKER_PlenumSeparatorOff();
            MDHCTPPICKER_Up();
            return false;
        }
    }
    // The separator stays on for its configured time divided by 50 sleep ticks before the lift
    // starts.
    NU_Sleep(MDHCTPUTIL_MediaSeparatorOnTimeGet(P) / 50);

    if (!MDHCTPPICKER_UpNoWait())
        return CleanUp();
    // A failed or aborted lift count answers false without running CleanUp.
    if (LiftCount(wanted) != Motion::DONE)
        return false;
    const u16 cycles = MDHCTPUTIL_MediaPickerLiftCyclesGet(P);
    // Cycles counts the whole lift, so 0 or 1 means only the first lift; with 3, two more down and
    // up passes follow.
    for (u16 cycle = 1; cycle < cycles; ++cycle) {
        if (!MDHCTPPICKER_DownNoWait())
            return CleanUp();
        if (QuietWait(nullptr) != Motion::DONE)
            return CleanUp();
        VBS_Printf(MDH_DEBUG, "PCups motion complete\n");
        if (!MDHCTPPICKER_UpNoWait())
            return CleanUp();
        if (LiftCount(wanted) != Motion::DONE)
            return false;
    }
    if (!MDHCTPPICKER_PlenumSeparatorOff())
        return CleanUp();
    if (!MDHCTPPICKER_Up())
        return CupsOffUp();

    // On the two-sensor option each sensor that is not bypassed must read at least the system
    // pressure, or the grab fails with the no-plate error for the bay.
    if (zolbit) {
        const u32 p1 = Analog(MDHIO_AI_PK_SensorPressure1);
        const u32 p2 = Analog(MDHIO_AI_PK_SensorPressure2);
        const u32 system = Analog(MDHIO_AI_SystemPressure);
        BrokenCheck(1, p1, MDHCTP_Picker.baseline1);
        BrokenCheck(2, p2, MDHCTP_Picker.baseline2);
        const struct {
            u16 sensor;
            MdhctpIo point;
            u32 reading;
        } sensors[] = {{1, MDHIO_AI_PK_SensorPressure1, p1}, {2, MDHIO_AI_PK_SensorPressure2, p2}};
        for (const auto& s : sensors) {
            if (MDHCTP_PointBypassed(s.point))
                continue;
            if (!PressureInRange(s.sensor, s.reading, system))
                return Fail(ERR_ParamErrorCreate(MDHCTP_ERR_PICKER_NO_PLATE, Bay()),
                            MDHCTP_BUTTONS_ALL);
        }
    } else if (!MDHCTP_PointBypassed(MDHIO_AI_PK_SensorPressure1)) {
        // The single sensor is compared with p0 minus 5, clamped at 0. The result is only printed
        // and does not stop the grab.
        PressureInRange(1, Analog(MDHIO_AI_PK_SensorPressure1), p0 >= 5 ? p0 - 5 : 0);
    }

    const u16 delay = MDHCTPUTIL_MediaSSDropDelayGet(P);
    VBS_Printf(MDH_SERVICE, "Waiting %u seconds for slipsheet to drop\n",
               static_cast<unsigned>(delay));
    // The slipsheet wait is the drop delay times 20 sleep ticks.
    NU_Sleep(static_cast<u32>(delay) * 20);
    // Marks that a plate check is due; ReGrabRequiredCheck clears this mark when no regrab is
    // needed.
    MDHCTP_Picker.plate_check_pending = 1;
    return true;
}
