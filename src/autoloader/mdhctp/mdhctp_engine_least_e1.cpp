// Least forms of the engine actions that the engine's command map and drum
// operations call and that other areas own: each runs the engine's command
// check and succeeds; the backbone moves and the releases without wait set
// their drives; the load-table, plate-door and media checks and the
// backbone's position read their sensors and the media as the owners do.

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "host/kernel.h"

namespace {

// Module id of the engine, used as the error source for every error this file sets.
constexpr u16 P = MDHCTP_ENGINE;

// Every action in this file starts with this check. It passes the action's text to the engine's
// command check, and a false result ends the action before any output is written.
bool Action(const char* text) {
    return MDHCTPENGINE_CommandCheck(text);
}

bool On(MdhctpIo point) {
    return MDHCTPKIT_OnOrBypassed(point);
}

bool Off(MdhctpIo point) {
    return MDHCTPKIT_OffOrBypassed(point);
}

// The drives of a backbone position; a move that waits gives the sensors
// time to follow.
bool Backbone(const char* text, bool tilt, bool load, bool wait = true) {
    // A failed command check leaves all four backbone drives as they were.
    if (!Action(text))
        return false;
    // Each pair of drives is always written in opposite states. tilt picks tilt or horizontal, and
    // load picks load or unload. For example, tilted load (tilt true, load true) sets the tilt and
    // load drives and clears the horizontal and unload drives.
    MDHCTP_OutputWrite(MDHIO_BM_TiltDrive, tilt);
    MDHCTP_OutputWrite(MDHIO_BM_HorizontalDrive, !tilt);
    MDHCTP_OutputWrite(MDHIO_BM_LoadDrive, load);
    MDHCTP_OutputWrite(MDHIO_BM_UnloadDrive, !load);
    // The four-tick sleep is skipped for the no-wait forms and in simulation, so those return as
    // soon as the drives are written.
    if (wait && !MDHCTPENGINE_Simulated())
        NU_Sleep(4);
    return true;
}

} // namespace

// In simulation no sensor is read.
bool MDHCTPENGINE_LoadTableEmptyCheck() {
    if (!Action("No media on loadtable check"))
        return false;
    if (MDHCTPENGINE_Simulated())
        return true;
    // Bypassed sensors are skipped. The first set sensor that is not bypassed fails the check with
    // the load-table media error and the 13 button set.
    for (MdhctpIo sensor : {MDHIO_PS_LoadTable1, MDHIO_PS_LoadTable2, MDHIO_PS_LoadTable3}) {
        if (!MDHCTP_PointBypassed(sensor) && MDHCTP_PointRead(sensor)) {
            MDHCORE_ErrorSet(P, MDHCTPENGINE_ERR_LOAD_TABLE_MEDIA, MDHCTP_BUTTONS_13);
            return false;
        }
    }
    return true;
}

// In simulation the door is not read and the check passes.
bool MDHCTPENGINE_PlateDoorClosedCheck() {
    if (!Action("Plate door closed check"))
        return false;
    if (MDHCTPENGINE_Simulated())
        return true;
    // The door counts as open if any of three things holds: the open sensor reads set and is not
    // bypassed, the closed sensor is not reported on, or the close drive reads off.
    const bool open =
        (!MDHCTP_PointBypassed(MDHIO_PD_SensorOpen) && MDHCTP_PointRead(MDHIO_PD_SensorOpen)) ||
        !On(MDHIO_PD_SensorClosed) || !MDHCTP_PointRead(MDHIO_PD_CloseDrive);
    if (!open)
        return true;
    MDHCORE_ErrorSet(P, 40689, MDHCTP_BUTTONS_13);
    return false;
}

bool MDHCTPENGINE_MediaOffCheck() {
    if (!Action("No media on drum check"))
        return false;
    // A partly loaded drum takes precedence. It gets 40629, and only a full drum gets 40630;
    // Release is offered in both cases. IsMediaPartial is called a second time to pick the code.
    if (MDHCTPENGINE_IsMediaPartial() || MDHCTPENGINE_IsMediaFull()) {
        MDHCORE_ErrorSet(P, MDHCTPENGINE_IsMediaPartial() ? 40629 : 40630, MDH_BUTTON_RELEASE);
        return false;
    }
    return true;
}

// Simulation always reports 4, the horizontal-load code.
u16 MDHCTPENGINE_BackbonePositionGet() {
    if (MDHCTPENGINE_Simulated())
        return 4;
    const bool tl = On(MDHIO_BM_SensorTiltedLoad);
    const bool hl = On(MDHIO_BM_SensorHorizontalLoad);
    const bool tu = On(MDHIO_BM_SensorTiltedUnload);
    const bool hu = On(MDHIO_BM_SensorHorizontalUnload);
    const bool tl_off = Off(MDHIO_BM_SensorTiltedLoad);
    const bool hl_off = Off(MDHIO_BM_SensorHorizontalLoad);
    const bool tu_off = Off(MDHIO_BM_SensorTiltedUnload);
    const bool hu_off = Off(MDHIO_BM_SensorHorizontalUnload);
    // Each code needs its own sensor on and the other three off. The codes are 1 for horizontal
    // unload, 2 for tilted unload, 4 for horizontal load and 8 for tilted load. For example, only
    // tilted unload on gives 2. Any other mix, including none or two on, gives 0.
    if (hu && tl_off && hl_off && tu_off)
        return 1;
    if (tu && tl_off && hl_off && hu_off)
        return 2;
    if (hl && tl_off && tu_off && hu_off)
        return 4;
    if (tl && hl_off && tu_off && hu_off)
        return 8;
    return 0;
}

// Init writes the same drive states as horizontal load (tilt false, load true).
bool MDHCTPENGINE_BackboneInit() {
    return Backbone("Backbone init", false, true);
}
bool MDHCTPENGINE_BackboneHorizontalUnload() {
    return Backbone("Backbone horizontal unload", false, false);
}
bool MDHCTPENGINE_BackboneTiltedUnload() {
    return Backbone("Backbone tilted unload", true, false);
}
bool MDHCTPENGINE_BackboneHorizontalLoad() {
    return Backbone("Backbone horizontal load", false, true);
}
bool MDHCTPENGINE_BackboneTiltedLoad() {
    return Backbone("Backbone tilted load", true, true);
}
// The no-wait forms write the same drives as their waiting forms but skip the sleep.
bool MDHCTPENGINE_BackboneHorizontalLoadNoWait() {
    return Backbone("Backbone horizontal load (no wait)", false, true, false);
}
bool MDHCTPENGINE_BackboneTiltedLoadNoWait() {
    return Backbone("Backbone tilted load (no wait)", true, true, false);
}

// Clears the roller's on drive and sets its off drive, with no wait and no sensor read.
bool MDHCTPENGINE_RollerOffNoWait() {
    if (!Action("Roller off (no wait)"))
        return false;
    MDHCTP_OutputWrite(MDHIO_RLR_OnDrive, false);
    MDHCTP_OutputWrite(MDHIO_RLR_OffDrive, true);
    return true;
}

// clang-format off
bool MDHCTPENGINE_DrumVacuumInit() { return Action("Drum vacuum init"); }
// Each action below runs only the command check with its own text and returns the check's result.
// No output is touched.
bool MDHCTPENGINE_DrumVacuumOn() { return Action("Drum vacuum on"); }
bool MDHCTPENGINE_DrumVacuumOff() { return Action("Drum vacuum off"); }
bool MDHCTPENGINE_PlateDoorInit() { return Action("Plate door init"); }
bool MDHCTPENGINE_PlateDoorOpen() { return Action("Plate door open"); }
bool MDHCTPENGINE_PlateDoorClose() { return Action("Plate door close"); }
bool MDHCTPENGINE_RollerInit() { return Action("Roller init"); }
bool MDHCTPENGINE_RollerOff() { return Action("Roller off"); }
bool MDHCTPENGINE_RollerOn() { return Action("Roller on"); }
bool MDHCTPENGINE_TecInit() { return Action("TEC init"); }
bool MDHCTPENGINE_TecOff() { return Action("TEC off"); }
bool MDHCTPENGINE_TecOn() { return Action("TEC on"); }
bool MDHCTPENGINE_TecLock() { return Action("TEC lock"); }
bool MDHCTPENGINE_TecUnlock() { return Action("TEC unlock"); }
bool MDHCTPENGINE_TecGetClamps() { return Action("TEC get clamps from drum"); }
bool MDHCTPENGINE_TecGetClampsSaved() { return Action("TEC get clamps from saved position"); }
bool MDHCTPENGINE_TecGetClampsPark() { return Action("TEC get clamps from park position"); }
bool MDHCTPENGINE_TecGetClampsServicePark() { return Action("TEC get clamps from service park position"); }
bool MDHCTPENGINE_TecGetClampsForce() { return Action("TEC get clamps (force)"); }
bool MDHCTPENGINE_TecPutClamps() { return Action("TEC put clamps on drum"); }
bool MDHCTPENGINE_TecPutClampsServicePark() { return Action("TEC put clamps at service park position"); }
bool MDHCTPENGINE_TecPutClampsForce() { return Action("TEC put clamps (force)"); }
bool MDHCTPENGINE_LecInit() { return Action("LEC init"); }
bool MDHCTPENGINE_LecOff() { return Action("LEC off"); }
bool MDHCTPENGINE_LecOffNoWait() { return Action("LEC off (no wait)"); }
bool MDHCTPENGINE_LecOn() { return Action("LEC on"); }
bool MDHCTPENGINE_LecOnForce() { return Action("LEC on (force)"); }
bool MDHCTPENGINE_RegistrationContinuityTest() { return Action("Testing for registration continuity"); }
bool MDHCTPENGINE_BalanceWeightInit() { return Action("Balance weight init"); }
bool MDHCTPENGINE_AwayWeightRetract() { return Action("Retract the away side balance weight actuator"); }
bool MDHCTPENGINE_AwayWeightExtend() { return Action("Extend the away side balance weight actuator"); }
bool MDHCTPENGINE_HomeWeightRetract() { return Action("Retract the home side balance weight actuator"); }
bool MDHCTPENGINE_HomeWeightExtend() { return Action("Extend the home side balance weight actuator"); }
bool MDHCTPENGINE_DrumBalance() { return Action("Drum balance"); }
bool MDHCTPENGINE_BalanceWeightFind() { return Action("Drum balance weight find"); }
bool MDHCTPENGINE_BalancerCalibrate() { return Action("Drum balancer calibration"); }
bool MDHCTPENGINE_BalancerArmCorrectionTest() { return Action("Balancer arm correction test"); }
bool MDHCTPENGINE_TimeMeasure() { return Action("Engine time"); }
bool MDHCTPENGINE_ZStageInit() { return Action("Head (Z) stage init"); }
bool MDHCTPENGINE_ZStagePosition() { return Action("ZStage position"); }
bool MDHCTPENGINE_ZStageLock() { return Action("ZStage lock"); }
bool MDHCTPENGINE_ZStageUnlock() { return Action("ZStage unlock"); }
bool MDHCTPENGINE_ZStageIdle() { return Action("ZStage idle"); }
bool MDHCTPENGINE_ZStageHomeAndLock() { return Action("ZStage home and lock"); }
// The jog and move-to forms ignore all their arguments.
bool MDHCTPENGINE_ZStageJog(double, double, double, bool, u8) { return Action("ZStage jog"); }
bool MDHCTPENGINE_ZStageMoveTo(double, double, double, bool, u8) { return Action("ZStage move to position"); }
// clang-format on
