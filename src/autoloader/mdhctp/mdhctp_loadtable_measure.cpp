// The load table's plate measurement: the stack shift of a cassette bay,
// measured once on the first automatic load from it, the re-grip by that
// shift, and the calibration of the plate length sensors' distances to the
// leading-edge clamp.

#include <cmath>

#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"

namespace {

constexpr u16 P = MDHCTP_LOAD_TABLE;
constexpr double SEARCH_VELOCITY = 3.0;
constexpr double SEARCH_ACCELERATION = 500.0;
constexpr double CLEAR_VELOCITY = 50.0;
constexpr double CLEAR_ACCELERATION = 500.0;
constexpr u32 CLEAR_POLL = 4;
constexpr double REGRAB_VELOCITY = 225.0;
constexpr double REGRAB_ACCELERATION = 1000.0;
constexpr MdhctpIo SENSORS[3] = {MDHIO_PS_LoadTable1, MDHIO_PS_LoadTable2, MDHIO_PS_LoadTable3};

constexpr auto Fail = MdhctpSteps<P>::Fail;
constexpr auto On = MDHCTP_PointRead;
// Reads the raw sensors, so a bypassed sensor that reads on still counts as covered.
bool AnyCovered() {
    for (MdhctpIo s : SENSORS) {
        if (On(s))
            return true;
    }
    return false;
}

// Keeps the recorded error code and ORs the extra buttons into the set already offered.
void ButtonsAdd(u32 buttons) {
    u16 code = 0;
    u32 offered = 0;
    MDHCORE_ErrorGet(P, &code, &offered);
    MDHCORE_ErrorSet(P, code, offered | buttons);
}

u8 Bay() {
    const MDS_Arguments* a = MDHCTPLOADTABLE_Arguments();
    return a != nullptr ? a->bay : 0;
}

s32 Thousandths(double mm) {
    return static_cast<s32>(std::lround(mm * 1000.0));
}

// The plate length search: toward the drum until `sensor` is covered.
bool Search(MdhctpIo sensor) {
    // Sets the currents and the timeout on the shared motion object on every call, then searches
    // toward MDHCTP_LT_SEARCH_TARGET at the slow search speed.
    MDH_StepperMotion* m = MDHCTPLOADTABLE_Motion();
    m->run_current = 2;
    m->hold_current = 1;
    m->timeout = 120000;
    return MDHCTPKIT_SensorSearch(m, sensor, MDHCTP_LT_SEARCH_TARGET, SEARCH_VELOCITY,
                                  SEARCH_ACCELERATION);
}

// Which sensors a plate configuration covers, and the distance used.
struct Choice {
    // Sensors are ordered home, centre, away. That index matches the element of
    // lt_dist_sensor_to_lec and the calibration element.
    MdhctpIo first;
    MdhctpIo second; // MDHIO_NONE for one plate
    double distance; // mm
};

// Two stacks use home and away with the smaller stored distance. For example, 152400 and 151900
// give 151.9 mm. One stack uses the centre sensor, unless a dual-plate machine's plate 1 has away
// pin 3, which uses home. A failed pin lookup is reported through Fail.
bool Choose(const MDS_Arguments& a, Choice* choice) {
    const s32* d = MDHCTP_MhAuto.lt_dist_sensor_to_lec;
    if (a.media_stacks == 2) {
        *choice = {MDHIO_PS_LoadTable1, MDHIO_PS_LoadTable3, std::min(d[0], d[2]) / 1000.0};
        return true;
    }
    *choice = {MDHIO_PS_LoadTable2, MDHIO_NONE, d[1] / 1000.0};
    if (MDHCTP_Options.dual_plate == 0)
        return true;
    u8 home = 0, away = 0;
    const u16 status = MDHCTPLOADTABLE_PlatePins(1, &home, &away);
    if (status != 0)
        return Fail(status, MDHCTP_BUTTONS_13);
    if (away == 3)
        *choice = {MDHIO_PS_LoadTable1, MDHIO_NONE, d[0] / 1000.0};
    return true;
}

bool Calibrate(const char* text, MdhctpIo sensor, u16 element) {
    if (!MDHCTPLOADTABLE_CommandCheck(text) || !MDHCTPLOADTABLE_InitializedCheck())
        return false;
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    if (!Search(sensor))
        return false;
    double position = 0.0;
    if (!MDHCTPLOADTABLE_PositionRead(&position, MDHCTP_BUTTONS_RESUME_RELEASE))
        return false;
    // Stores the distance in thousandths as the tripped position minus the ideal registration
    // position. For example, 210.5 - 60.0 is stored as 150500.
    return MDHCTPUTIL_LTDistSensorToLECSet(Thousandths(position - MDHCTP_LT_IDEAL_REG_POS),
                                           element);
}

} // namespace

s32 MDHCTPLOADTABLE_StackShiftCompute(double position, double distance) {
    // Truncates toward zero rather than rounding. A result of 0 becomes 1, because a stored shift
    // of 0 makes MeasureRequiredCheck ask for a new measurement. For example, both 0.4 and -0.7
    // truncate to 0 and are stored as 1.
    const s32 shift =
        static_cast<s32>(std::trunc((position - distance - MDHCTP_LT_IDEAL_REG_POS) * 1000.0));
    return shift == 0 ? 1 : shift;
}

bool MDHCTPLOADTABLE_MeasureRequiredCheck() {
    const MDS_Arguments* a = MDHCTPLOADTABLE_Arguments();
    // Measurement is needed only for automatic loads from a bay in 1..MDH_BAYS_MAX whose stored
    // shift is still 0.
    if (a == nullptr || a->load_method != MDS_LOAD_AUTOMATIC || a->bay < 1 || a->bay > MDH_BAYS_MAX)
        return false;
    return MDHCTP_StackShift[a->bay - 1] == 0;
}

bool MDHCTPLOADTABLE_PlateMeasure() {
    if (!MDHCTPLOADTABLE_CommandCheck(
            "Load table search for the plate length sensor (Measure plate)"))
        return false;
    if (MDH_CycleTest != 0) {
        VBS_Printf(MDH_DEBUG, "Cycle testing.... no measure needed\n");
        return true;
    }
    if (!MDHCTPLOADTABLE_InitializedCheck())
        return false;
    const MDS_Arguments* a = MDHCTPLOADTABLE_Arguments();
    // Simulation, missing arguments or a stack count other than 1 or 2 return true without
    // measuring, and the stored shift stays as it was.
    if (MDHCTPLOADTABLE_Simulated() || a == nullptr ||
        (a->media_stacks != 1 && a->media_stacks != 2))
        return true;
    Choice choice{};
    if (!Choose(*a, &choice))
        return false;
    // A sensor that is already covered before the search means the plate is too long to measure,
    // and the bay goes into the error.
    if (On(choice.first) || (choice.second != MDHIO_NONE && On(choice.second))) {
        VBS_Printf(MDH_SERVICE,
                   "Load Table: Plate is already tripping the sensor at the measure start "
                   "position %y, unable to measure plate\n",
                   Thousandths(MDHCTPLOADTABLE_MeasurePosition()));
        return Fail(ERR_ParamErrorCreate(MDHCTP_ERR_LT_PLATES_LARGER, static_cast<u32>(a->bay)),
                    MDH_BUTTON_RELEASE);
    }
    bool found = false;
    if (choice.second == MDHIO_NONE) {
        found = Search(choice.first);
    } else {
        found = true;
        // With two sensors, the search alternates between them until both read as covered at the
        // same time. A failed search ends the loop.
        while (found && !(On(choice.first) && On(choice.second))) {
            found = Search(choice.first);
            if (found && !On(choice.second))
                found = Search(choice.second);
        }
    }
    if (!found) {
        u16 code = 0;
        MDHCORE_ErrorGet(P, &code, nullptr);
        // A search that never reached its sensor becomes a plates-smaller error for the bay. Other
        // failures keep their own error, and Release is added in either case.
        if (ERR_ParamErrorCodeGet(code) == MDH_ERR_SENSOR_NOT_REACHED) {
            VBS_Printf(MDH_SERVICE,
                       "Load Table: Plate is not tripping the sensor at the measure end "
                       "position %y, unable to measure plate\n",
                       Thousandths(MDHCTP_LT_SEARCH_TARGET));
            MDHCORE_ErrorSet(
                P, ERR_ParamErrorCreate(MDHCTP_ERR_LT_PLATES_SMALLER, static_cast<u32>(a->bay)),
                MDH_BUTTON_RELEASE);
        }
        ButtonsAdd(MDH_BUTTON_RELEASE);
        return false;
    }
    double position = 0.0;
    if (!MDHCTPLOADTABLE_PositionRead(&position, MDHCTP_BUTTONS_RESUME_RELEASE))
        return false;
    VBS_Printf(MDH_DEBUG, "Plate length sensor tripped at %y mm\n", Thousandths(position));
    const s32 shift = MDHCTPLOADTABLE_StackShiftCompute(position, choice.distance);
    VBS_Printf(MDH_DEBUG, "Stack shift for bay %u: %y\n", static_cast<unsigned>(a->bay), shift);
    // The bay is checked only after the measurement, just before it indexes the stored shifts.
    if (a->bay < 1 || a->bay > MDH_BAYS_MAX)
        return Fail(ERR_ParamErrorCreate(MDH_ERR_BAY, static_cast<u32>(a->bay)), MDHCTP_BUTTONS_13);
    return MDHCTPUTIL_StackShiftSet(static_cast<u8>(a->bay - 1), shift);
}

bool MDHCTPLOADTABLE_PlateRegrab() {
    const u8 bay = Bay();
    // A bay out of range gives a shift of 0 and so a jog of zero. For example, a shift of 2500
    // jogs -2.5 mm while the cups are released.
    const s32 shift = bay >= 1 && bay <= MDH_BAYS_MAX ? MDHCTP_StackShift[bay - 1] : 0;
    if (!MDHCTPLOADTABLE_CupsVacOff() || !MDHCTPLOADTABLE_CupsDown())
        return false;
    if (!MDHCTPLOADTABLE_Simulated() &&
        !MDHCTPLOADTABLE_Jog(-shift / 1000.0, REGRAB_VELOCITY, REGRAB_ACCELERATION, true, 1))
        return false;
    if (!MDHCTPLOADTABLE_CupsVacOn() || !MDHCTPLOADTABLE_CupsUp())
        return false;
    if (MDHCTPLOADTABLE_CupsVacOnVerify())
        return true;
    // If the vacuum does not verify, it is retried once more only when the first retry fails.
    return MDHCTPLOADTABLE_CupsVacOnRetry() || MDHCTPLOADTABLE_CupsVacOnRetry();
}

// Moves the plate away from the drum until no plate length sensor is
// covered. The move ends at the centre position: a sensor still covered
// there will not clear, and the calibration fails instead of waiting.
bool MDHCTPLOADTABLE_PlateSensorsClear() {
    if (!MDHCTPLOADTABLE_CommandCheck("Load table move off plate sensor") ||
        !MDHCTPLOADTABLE_InitializedCheck())
        return false;
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    if (!MDHCTPLOADTABLE_MoveToPosition(MDHCTPLOADTABLE_CenterPosition(), CLEAR_VELOCITY,
                                        CLEAR_ACCELERATION, false, 1))
        return false;
    MDH_StepperMotion* m = MDHCTPLOADTABLE_Motion();
    for (;;) {
        // Each look first checks whether all sensors are clear. Once the move has ended, one more
        // look is taken before the error names the first covered sensor, in home, centre, away
        // order.
        if (!AnyCovered())
            break;
        bool done = false;
        if (!MDHCORE_MotorMoveDoneCheck(m, &done))
            return false;
        if (done) {
            if (!AnyCovered())
                break;
            const char* name = "";
            for (MdhctpIo s : SENSORS) {
                if (On(s)) {
                    IOS_PointNameGet(MDHCTP_Io[s], &name);
                    break;
                }
            }
            return Fail(ERR_ParamErrorCreate(MDH_ERR_SENSOR_NOT_REACHED, name), MDHCTP_BUTTONS_ALL);
        }
        NU_Sleep(CLEAR_POLL);
    }
    // Leaving the loop on clear sensors stops the move before the centre position, and the
    // function waits for the motor to settle.
    const u16 status = SMC_MotorStop(m->motor, 0, nullptr);
    if (status != 0)
        return Fail(status, MDHCTP_BUTTONS_ALL);
    return MDHCORE_MotorMoveWait(m);
}

bool MDHCTPLOADTABLE_HomeSensorCalibrate() {
    return Calibrate("Load table search for home plate sensor", MDHIO_PS_LoadTable1, 0);
}

bool MDHCTPLOADTABLE_CenterSensorCalibrate() {
    return Calibrate("Load table search for center plate sensor", MDHIO_PS_LoadTable2, 1);
}

bool MDHCTPLOADTABLE_AwaySensorCalibrate() {
    return Calibrate("Load table search for away plate sensor", MDHIO_PS_LoadTable3, 2);
}

bool MDHCTPLOADTABLE_SensorsCalibrate() {
    if (MDHCTPLOADTABLE_Simulated()) {
        VBS_Printf(MDH_DEBUG, "Plate Length Sensor Calibration Complete\n");
        return true;
    }
    bool (*const calibrations[3])() = {MDHCTPLOADTABLE_HomeSensorCalibrate,
                                       MDHCTPLOADTABLE_CenterSensorCalibrate,
                                       MDHCTPLOADTABLE_AwaySensorCalibrate};
    // Which sensors are covered is read once, before any move. Only the sensors covered at that
    // point are calibrated, each after the plate is moved off them. For example, home and away
    // covered clears and calibrates home, then clears and calibrates away. With none covered, the
    // function returns true.
    bool covered[3];
    for (u16 i = 0; i < 3; ++i)
        covered[i] = On(SENSORS[i]);
    for (u16 i = 0; i < 3; ++i) {
        if (covered[i] && !(MDHCTPLOADTABLE_PlateSensorsClear() && calibrations[i]()))
            return false;
    }
    return true;
}
