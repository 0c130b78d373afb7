// The fetcher carriage's searches: fine steps, the park searches on the
// safe-position sensors, homing with home-sensor recovery, the plate-width
// window's calibration, the plate-width measurement and the moves to the
// plate handoff positions.

#include <cmath>

#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_module.h"

namespace {

// Every public step starts with MDHCTPFETCHER_CommandCheck, returns success at once in simulation,
// and then drives the one stepper record that Motion() returns. Sensor searches aim at the current
// position read back in millimetres plus a relative offset. The precise searches run between
// FineStepEnter and FineStepLeave, which share MDHCTP_Fetcher.saved_micro_step, and every path
// that enters also leaves, failure paths included. Results pass through MDHCTP_Fetcher: the
// calibrated window_bottom bounds the plate-width measurement, and its plate_drop_offset feeds the
// handoff position computation, so a handoff uses whatever offset the last measurement left.
constexpr u16 P = MDHCTP_FETCHER;
// Microstep setting that FineStepEnter raises to and FineStepLeave restores from; both calls pass
// this same value.
constexpr u8 FINE_STEPS = 32;
// Speed of the sensor searches in Search, EdgeCalibrate and PlateWidthMeasure; AwayOrHomePark
// searches at 150 instead.
constexpr double SEARCH_VELOCITY = 5.0;
// After an ERR_AWAY_HIT the position is redefined as the away park position plus this margin, so a
// park of 400 mm is recorded as 410 mm.
constexpr double AWAY_HIT_MARGIN = 10.0;
constexpr u16 ERR_AWAY_HIT = 40016;
constexpr u16 ERR_NO_MEASURE_START = 45830;
constexpr u16 ERR_NO_MEASURE_END = 45831;
// Bit of the SMC_MotorStatusRead word that DirectionModeSet tests: when it is set, direction mode
// 0 is written, otherwise 1.
constexpr u32 DIRECTION_STATUS_BIT = 1u << 28;
// Bit of the same status word that Home tests before homing, to jog off the home sensor first.
constexpr u32 HOME_SENSOR_STATUS_BIT = 0x2000;

constexpr auto Sim = MdhctpSteps<P>::Sim;
constexpr auto Fail = MdhctpSteps<P>::Fail;
constexpr auto On = MDHCTP_PointRead;
// Converts millimetres to whole thousandths for the %y prints, rounding to nearest with halves
// away from zero: 12.3456 mm prints from 12346.
s32 Thousandths(double mm) {
    return static_cast<s32>(std::lround(mm * 1000.0));
}

MDH_StepperMotion* Motion() {
    return MDHCTPFETCHER_Motion();
}

// Returns the code part of the processor's stored error, as ERR_ParamErrorCodeGet extracts it; the
// retry and recovery branches below compare this against MDH_ERR_SENSOR_NOT_REACHED and
// ERR_AWAY_HIT.
u16 LastError() {
    u16 code = 0;
    MDHCORE_ErrorGet(P, &code, nullptr);
    return ERR_ParamErrorCodeGet(code);
}

// buttons chooses what a failed read offers the operator; the reads after a measurement offer only
// resume and release.
bool PositionRead(double* position, u32 buttons) {
    const u16 status = SMC_PositionGetUnits(Motion()->motor, position);
    return status == 0 || Fail(status, buttons);
}

bool PositionSet(double position) {
    const u16 status = SMC_PositionSetUnits(Motion()->motor, position);
    return status == 0 || Fail(status, MDHCTP_BUTTONS_ALL);
}

// offset is relative to where the carriage stands: at 120 mm with offset -50 the search target is
// 70 mm.
bool Search(const char* text, MdhctpIo sensor, double offset) {
    if (!MDHCTPFETCHER_CommandCheck(text))
        return false;
    if (Sim())
        return true;
    if (!MDHCTPFETCHER_AccessPanelVerify())
        return false;
    // A sensor that is already on counts as found, and the carriage does not move.
    if (On(sensor))
        return true;
    double at = 0.0;
    if (!PositionRead(&at, MDHCTP_BUTTONS_ALL))
        return false;
    return MDHCTPKIT_SensorSearch(Motion(), sensor, at + offset, SEARCH_VELOCITY, 600);
}

// The width sensor counts only when its point is not bypassed and the hardware configuration has
// the plate-width sensor bit.
bool WidthSensorUsed() {
    return !MDHCTP_PointBypassed(MDHIO_FET_SensorPlateWidth) &&
           (MDHCTP_MhAuto.hardware_config & MDHCTP_HW_PLATE_WIDTH_SENSOR) != 0;
}

// ORs release into the processor's offered buttons, keeping any buttons already offered.
void ReleaseOffered() {
    MDH_Processors[P].buttons |= MDH_BUTTON_RELEASE;
}

// One edge of the width window: a slow search from the centre until the
// sensor sees the deck's edge.
bool EdgeCalibrate(const char* text, const char* result_text, double distance, double* edge) {
    if (!MDHCTPFETCHER_CommandCheck(text))
        return false;
    // With the sensor unused, the edge keeps its earlier value, which WidthWindowCalibrate has
    // just preset.
    if (Sim() || !WidthSensorUsed())
        return true;
    if (!MDHCTPFETCHER_FineStepEnter())
        return false;
    double at = 0.0;
    if (!PositionRead(&at, MDHCTP_BUTTONS_ALL) ||
        !MDHCTPKIT_SensorSearch(Motion(), MDHIO_FET_SensorPlateWidth, at + distance,
                                SEARCH_VELOCITY, 300)) {
        // On failure, release is offered and fine steps are left before returning; the result of
        // leaving is ignored here.
        ReleaseOffered();
        MDHCTPFETCHER_FineStepLeave();
        return false;
    }
    MDHCTPFETCHER_FineStepLeave();
    // The edge is read only after fine steps are left, so the reading is in the restored step
    // setting.
    if (!PositionRead(&at, MDHCTP_BUTTONS_RESUME_RELEASE))
        return false;
    VBS_Printf(MDH_SERVICE, result_text, Thousandths(at));
    *edge = at;
    return true;
}

bool HandoffMove(const char* text, const char* result_text, u8 plate, bool away) {
    if (!MDHCTPFETCHER_CommandCheck(text))
        return false;
    if (Sim())
        return true;
    const MDS_Arguments* a = MDH_Processors[P].arguments;
    // Without job arguments the pins and media geometry cannot be looked up, so this fails with a
    // parameter-count error.
    if (a == nullptr)
        return Fail(MDH_ERR_PARAMETER_COUNT, MDHCTP_BUTTONS_ALL);
    // Bit 0x80 of stack_locations selects location 1; pins are looked up as portrait only for
    // portrait media at location 0.
    const u8 location = (a->stack_locations & 0x80u) != 0 ? 1 : 0;
    u8 home = 0, far = 0;
    u16 status = MPCCTPGC_RegistrationPinsGet(plate, a->media_stacks, a->subscan_um,
                                              a->portrait && location == 0, &home, &far);
    u32 media_um = 0;
    // Geometry is computed only when the pin lookup succeeded; a failure of either call goes to
    // Fail with its status.
    if (status == 0)
        status = MPCCTPGC_MediaGeometryCalculate(0, home, far, 0, a->portrait, location,
                                                 a->mainscan_um, a->subscan_um, &media_um);
    if (status != 0)
        return Fail(status, MDHCTP_BUTTONS_ALL);
    // The reference location of the plate's home pin.
    const double pin_mm = MPCCTPGC_PinLocGet(static_cast<u8>(home - 1));
    const double position = MDHCTPFETCHER_HandoffPositionCompute(
        MDHCTP_MhAuto.fetcher_engine_center_pos, a->subscan_um, MDHCTP_Fetcher.plate_drop_offset,
        pin_mm, media_um, MDHCTP_Options.right_to_left != 0,
        away && a->portrait ? MDHCTP_MhAuto.away_plate_portrait_adjust : 0.0);
    VBS_Printf(MDH_SERVICE, result_text, Thousandths(position));
    return MDHCTPFETCHER_MoveToPosition(position, 600, 600, true);
}

} // namespace

// ---- Fine steps and park searches -------------------------------------------------------------

// A rate of 0 read from the controller fails with an error rather than
// scaling the position by it.
bool MDHCTPFETCHER_FineStepEnter() {
    return MDHCTPKIT_MicroStepRaise(Motion(), FINE_STEPS, &MDHCTP_Fetcher.saved_micro_step);
}

bool MDHCTPFETCHER_FineStepLeave() {
    return MDHCTPKIT_MicroStepRestore(Motion(), FINE_STEPS, &MDHCTP_Fetcher.saved_micro_step);
}

bool MDHCTPFETCHER_HomeParkSearch(double offset) {
    return Search("Fetcher search for home park", MDHIO_FET_SensorSafeHome, offset);
}

bool MDHCTPFETCHER_AwayParkSearch(double offset) {
    return Search("Fetcher search for away park", MDHIO_FET_SensorSafeAway, offset);
}

bool MDHCTPFETCHER_HomeParkMove() {
    if (!MDHCTPFETCHER_CommandCheck("Move to the home park position"))
        return false;
    if (Sim())
        return true;
    if (!MDHCTPFETCHER_HomeParkPositionMove())
        return false;
    // The safe-home sensor is read after a short pause; when it is already on, no search is
    // needed.
    NU_Sleep(10);
    if (On(MDHIO_FET_SensorSafeHome))
        return true;
    if (!MDHCTPFETCHER_FineStepEnter())
        return false;
    bool found = false;
    // Each offset is relative to where the previous search stopped; if each failed search ends at
    // its target, the tries reach +25, -25, +50 and -50 mm from the first stop.
    for (double offset : {25.0, -50.0, 75.0, -100.0}) {
        if (offset != 25.0) {
            // A retry follows only a failure that did not reach the sensor; any other error ends
            // the loop with found false.
            if (LastError() != MDH_ERR_SENSOR_NOT_REACHED)
                break;
            NU_Sleep(20);
        }
        found = MDHCTPFETCHER_HomeParkSearch(offset);
        if (found)
            break;
    }
    // Fine steps are left whether or not the sensor was found, and success needs both.
    const bool left = MDHCTPFETCHER_FineStepLeave();
    return found && left;
}

bool MDHCTPFETCHER_AwayParkMove() {
    if (!MDHCTPFETCHER_CommandCheck("Move to the away park position"))
        return false;
    if (Sim())
        return true;
    const double park = MDHCTP_MhAuto.fetcher_away_park_pos;
    if (!MDHCTPFETCHER_AwayParkPositionMove()) {
        // When the away end was hit, the position is redefined just past the park position and the
        // move is tried once more; any other failure is final.
        if (LastError() != ERR_AWAY_HIT || !PositionSet(park + AWAY_HIT_MARGIN) ||
            !MDHCTPFETCHER_AwayParkPositionMove())
            return false;
    }
    NU_Sleep(10);
    if (On(MDHIO_FET_SensorSafeAway))
        return true;
    if (!MDHCTPFETCHER_FineStepEnter())
        return false;
    // First a short search back by 25 mm, then, only after a not-reached failure, one 100 mm
    // search the other way.
    bool found = MDHCTPFETCHER_AwayParkSearch(-25.0);
    if (!found && LastError() == MDH_ERR_SENSOR_NOT_REACHED) {
        NU_Sleep(20);
        found = MDHCTPFETCHER_AwayParkSearch(100.0);
    }
    if (found)
        found = PositionSet(park);
    const bool left = MDHCTPFETCHER_FineStepLeave();
    return found && left;
}

bool MDHCTPFETCHER_AwayOrHomePark() {
    if (!MDHCTPFETCHER_CommandCheck("Fetcher away or home park"))
        return false;
    if (Sim())
        return true;
    if (!MDHCTPFETCHER_AccessPanelVerify())
        return false;
    // Already on the home sensor, the position is redefined as home park without moving.
    if (On(MDHIO_FET_SensorSafeHome))
        return PositionSet(MDHCTP_FETCHER_HOME_PARK_POS);
    const double park = MDHCTP_MhAuto.fetcher_away_park_pos;
    double at = 0.0;
    if (!PositionRead(&at, MDHCTP_BUTTONS_ALL))
        return false;
    // The target lies far beyond any park position, so the search ends on the home sensor or on an
    // error.
    if (MDHCTPKIT_SensorSearch(Motion(), MDHIO_FET_SensorSafeHome, at + park + 1000.0, 150, 300))
        return PositionSet(MDHCTP_FETCHER_HOME_PARK_POS);
    // Hitting the away end also returns success, with the position redefined as the away park
    // position plus the margin rather than home park.
    return LastError() == ERR_AWAY_HIT && PositionSet(park + AWAY_HIT_MARGIN);
}

// ---- Homing -----------------------------------------------------------------------------------

bool MDHCTPFETCHER_Home() {
    if (Sim())
        return true;
    u32 status = 0;
    const u16 read = SMC_MotorStatusRead(Motion()->motor, &status);
    if (read != 0)
        return Fail(read, MDHCTP_BUTTONS_ALL);
    // A carriage already on the home sensor is jogged off it before the homing move.
    if ((status & HOME_SENSOR_STATUS_BIT) != 0 && !MDHCTPFETCHER_HomeSensorJogOff())
        return false;
    NU_Sleep(20);
    return MDHCTPFETCHER_HomeMove();
}

bool MDHCTPFETCHER_HomePositionMove() {
    if (!MDHCTPFETCHER_CommandCheck("Move to the home position"))
        return false;
    // An uninitialized fetcher is homed first; the result of InitializedCheck is ignored here.
    if (!MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED)) {
        MDHCTPFETCHER_InitializedCheck();
        if (!MDHCTPFETCHER_HomeMove())
            return false;
    }
    return Sim() ||
           MDHCTPKIT_MoveWithHomeRecovery(Motion(), MDHCTPFETCHER_HomePositionMoveRaw, 20.0, 50.0);
}

bool MDHCTPFETCHER_PickPositionMoveStep() {
    if (!MDHCTPFETCHER_CommandCheck("Move to pick position"))
        return false;
    return Sim() ||
           MDHCTPKIT_MoveWithHomeRecovery(Motion(), MDHCTPFETCHER_PickPositionMove, 20.0, 50.0);
}

bool MDHCTPFETCHER_HardwareReset() {
    if (!MDHCTPFETCHER_CommandCheck("Fetcher hardware reset"))
        return false;
    if (Sim())
        return true;
    // Failure offers MDHCTP_BUTTONS_13 rather than all buttons.
    const u16 status = SMC_ControlModeSet(Motion()->motor);
    return status == 0 || Fail(status, MDHCTP_BUTTONS_13);
}

bool MDHCTPFETCHER_DirectionModeSet() {
    if (!MDHCTPFETCHER_CommandCheck("Fetcher direction mode set"))
        return false;
    // Runs only for right-to-left machines and only once, since direction_set latches after the
    // first success.
    if (Sim() || MDHCTP_Options.right_to_left == 0 || MDHCTP_Fetcher.direction_set != 0)
        return true;
    u32 status = 0;
    u16 result = SMC_MotorStatusRead(Motion()->motor, &status);
    if (result == 0)
        result =
            SMC_DirectionModeSet(Motion()->motor, (status & DIRECTION_STATUS_BIT) != 0 ? 0 : 1);
    if (result != 0)
        return Fail(result, MDHCTP_BUTTONS_13);
    MDHCTP_Fetcher.direction_set = 1;
    return true;
}

// ---- Width window and plate width -------------------------------------------------------------

bool MDHCTPFETCHER_WidthWindowTopCalibrate() {
    return EdgeCalibrate("Fetcher calibrate plate width measure window home (top) edge",
                         "Fetcher plate width measure window home (top) edge = %y mm\n", -50.0,
                         &MDHCTP_Fetcher.window_top);
}

bool MDHCTPFETCHER_WidthWindowBottomCalibrate() {
    return EdgeCalibrate("Fetcher calibrate plate width measure window away (bottom) edge",
                         "Fetcher plate width measure window away (bottom) edge = %y mm\n", 50.0,
                         &MDHCTP_Fetcher.window_bottom);
}

bool MDHCTPFETCHER_WidthWindowCalibrate() {
    if (!MDHCTPFETCHER_CommandCheck("Calibrate plate width measure window"))
        return false;
    // Defaults of centre minus and plus the half width, which stay in force in simulation or when
    // the width sensor is unused.
    MDHCTP_Fetcher.window_top = MDHCTP_FETCHER_MEASURE_CENTRE - MDHCTP_FETCHER_WINDOW_HALF;
    MDHCTP_Fetcher.window_bottom = MDHCTP_FETCHER_MEASURE_CENTRE + MDHCTP_FETCHER_WINDOW_HALF;
    if (Sim() || !WidthSensorUsed())
        return true;
    // The carriage returns to the measure centre before each edge search, and the chain stops at
    // the first failure, leaving later edges at their defaults.
    return MDHCTPFETCHER_MoveToPositionUninit(MDHCTP_FETCHER_MEASURE_CENTRE, 600, 300, true) &&
           MDHCTPFETCHER_WidthWindowTopCalibrate() &&
           MDHCTPFETCHER_MoveToPositionUninit(MDHCTP_FETCHER_MEASURE_CENTRE, 600, 300, true) &&
           MDHCTPFETCHER_WidthWindowBottomCalibrate();
}

bool MDHCTPFETCHER_PlateWidthMeasure() {
    if (!MDHCTPFETCHER_CommandCheck("Fetcher search for the plate width sensor (Measure plate)"))
        return false;
    if (Sim())
        return true;
    // Simulation and cycle testing return before the offset is cleared, so they keep the previous
    // plate_drop_offset.
    if (MDH_CycleTest != 0) {
        VBS_Printf(MDH_SERVICE, "Cycle testing.... no measure needed\n");
        return true;
    }
    // Cleared here so a measurement skipped for an unused sensor leaves an offset of 0.
    MDHCTP_Fetcher.plate_drop_offset = 0.0;
    if (!WidthSensorUsed())
        return true;
    if (!MDHCTPFETCHER_InitializedCheck())
        return false;
    const MDS_Arguments* a = MDH_Processors[P].arguments;
    // Without arguments the cassette is reported as 0.
    const unsigned bay = a != nullptr ? a->bay : 0;
    // A sensor already tripped at the start cannot give an edge, so the measurement fails with
    // only release offered.
    if (On(MDHIO_FET_SensorPlateWidth)) {
        VBS_Printf(MDH_SERVICE,
                   "Fetcher: Plate is already tripping the sensor at the measure start position "
                   "%y, unable to measure plate\n",
                   Thousandths(MDHCTP_Fetcher.measure_position));
        return Fail(ERR_NO_MEASURE_START, MDH_BUTTON_RELEASE);
    }
    if (!MDHCTPFETCHER_FineStepEnter())
        return false;
    // The search stops 5 mm short of the calibrated away edge.
    const double end = MDHCTP_Fetcher.window_bottom - 5.0;
    if (!MDHCTPKIT_SensorSearch(Motion(), MDHIO_FET_SensorPlateWidth, end, SEARCH_VELOCITY, 300)) {
        // Only a not-reached failure prints the deck and vacuum diagnostics and records
        // ERR_NO_MEASURE_END with the cassette; other errors keep their own code.
        if (LastError() == MDH_ERR_SENSOR_NOT_REACHED) {
            VBS_Printf(MDH_SERVICE,
                       "Fetcher: Plate is not tripping the sensor at the measure end position %y, "
                       "unable to measure plate\n",
                       Thousandths(end));
            VBS_Printf(MDH_SERVICE, "Fetcher: Plate is %s fetcher deck\n",
                       On(MDHIO_FET_SensorPlate) ? "ON" : "NOT ON");
            VBS_Printf(MDH_SERVICE, "Fetcher: Fetcher %s have plate vacuum\n",
                       On(MDHIO_FET_SensorPVAC) ? "DOES" : "DOES NOT");
            MDHCORE_ErrorSet(P, ERR_ParamErrorCreate(ERR_NO_MEASURE_END, bay), MDH_BUTTON_RELEASE);
        }
        ReleaseOffered();
        MDHCTPFETCHER_FineStepLeave();
        return false;
    }
    MDHCTPFETCHER_FineStepLeave();
    double at = 0.0;
    if (!PositionRead(&at, MDHCTP_BUTTONS_RESUME_RELEASE))
        return false;
    VBS_Printf(MDH_SERVICE, "Plate width sensor tripped at %y mm (cassette %u)\n", Thousandths(at),
               bay);
    // The offset is the trip position less the measure centre: a trip at 212.5 mm with a centre of
    // 200 mm gives 12.5 mm.
    MDHCTP_Fetcher.plate_drop_offset = at - MDHCTP_FETCHER_MEASURE_CENTRE;
    VBS_Printf(MDH_SERVICE, "Plate drop offset: %y mm\n",
               Thousandths(MDHCTP_Fetcher.plate_drop_offset));
    return true;
}

// ---- Handoff positions ------------------------------------------------------------------------

bool MDHCTPFETCHER_HandoffPositionSingle() {
    // Single and home handoffs both use plate 1 without the away adjustment, so they reach the
    // same position and differ only in their texts.
    return HandoffMove("Fetcher move to plate handoff position (single plate)",
                       "Single handoff position %y\n", 1, false);
}

bool MDHCTPFETCHER_HandoffPositionHome() {
    return HandoffMove("Fetcher move to plate handoff position (home plate)",
                       "Home handoff position %y\n", 1, false);
}

bool MDHCTPFETCHER_HandoffPositionAway() {
    // The away handoff uses plate 2 and may take the portrait adjustment.
    return HandoffMove("Fetcher move to plate handoff position (away plate)",
                       "Away handoff position %y\n", 2, true);
}

// ---- Step wrappers ----------------------------------------------------------------------------

bool MDHCTPFETCHER_SsGrabPositionMoveStep() {
    return MDHCTPFETCHER_SsGrabPositionMove();
}

// The slipsheet drops off only with the plate held on the fetcher.
bool MDHCTPFETCHER_SsDropoffPositionMoveStep() {
    return MDHCTPFETCHER_PlateHeldCheck() && MDHCTPFETCHER_SsDropoffPositionMove();
}

bool MDHCTPFETCHER_MeasurePositionMoveStep() {
    return MDHCTPFETCHER_MeasurePositionMove();
}

bool MDHCTPFETCHER_SliderEngagePositionMoveStep() {
    return MDHCTPFETCHER_SliderEngagePositionMove();
}

bool MDHCTPFETCHER_SsGrab1JogStep() {
    return MDHCTPFETCHER_SsGrab1Jog();
}

bool MDHCTPFETCHER_SsGrab2JogStep() {
    return MDHCTPFETCHER_SsGrab2Jog();
}

bool MDHCTPFETCHER_SsDropJogStep() {
    return MDHCTPFETCHER_SsDropJog();
}

bool MDHCTPFETCHER_AwayFromPlateJogStep() {
    return MDHCTPFETCHER_AwayFromPlateJog();
}

bool MDHCTPFETCHER_HomeParkNoPlateMove() {
    return MDHCTPFETCHER_HomeParkPositionMove();
}

// The plate must be held before it is carried over the slipsheet sensor;
// a plate lost from the fetcher is looked for under the bin cover. The
// underside sensor's reading here, before the plate covers it, is the
// baseline of the underside check.
bool MDHCTPFETCHER_SsSensorPositionMoveStep() {
    if (!MDHCTPFETCHER_PlateHeldCheck())
        return MDHCTPFETCHER_BinCoverOpenRequest();
    // The baseline is read only on real hardware with the MDHCTP_HW_ZOLBIT_TEAM bit; otherwise
    // underside_baseline keeps its previous value.
    if (!Sim() && (MDHCTP_MhAuto.hardware_config & MDHCTP_HW_ZOLBIT_TEAM) != 0)
        MDHCTP_Fetcher.underside_baseline =
            IOS_GroupValueRead(MDHCTP_Io[MDHIO_AI_LT_SensorSSUnderside]);
    return MDHCTPFETCHER_SsSensorPositionMove();
}
