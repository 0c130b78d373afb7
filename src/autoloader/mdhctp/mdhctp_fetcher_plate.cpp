// The fetcher's plate path: the checks that a plate was picked, is held and
// has left, the slipsheet-under-plate check, the load table and unload
// table checks, the plate-on-fetcher check of a release, the operator
// requests for a plate lost or stuck, the preparation for a fetch and the
// moves to the handoff positions.

#include "autoloader/mdhctp/mdhctp_cassette.h"
#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_handoff.h"
#include "autoloader/mdhctp/mdhctp_picker.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "autoloader/mdhctp/mdhctp_unloadtable.h"
#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"

namespace {

constexpr u16 P = MDHCTP_FETCHER;
constexpr u32 RECHECK_TICKS = 30;
constexpr u32 CUP_SETTLE_TICKS = 20;
constexpr u32 UNDERSIDE_AIR_MARGIN = 5;
// Plates longer than this (main scan, µm) reach over the unload table.
constexpr u32 UNLOAD_TABLE_REACH_UM = 914399;
// Plates this long or longer (main scan, µm) are not retraced.
constexpr u32 RETRACE_LIMIT_UM = 1524001;
constexpr double SS_SENSOR_OFFSET = 1045.0;
constexpr u32 DOOR_WAIT_TICKS = 100;
constexpr u32 UNTILT_POLL_TICKS = 2;

constexpr auto Sim = MdhctpSteps<P>::Sim;
constexpr auto SimText = MdhctpSteps<P>::SimText;
constexpr auto Fail = MdhctpSteps<P>::Fail;
constexpr auto On = MDHCTP_PointRead;
constexpr auto Args = MdhctpSteps<P>::Arguments;
constexpr auto Bay = MdhctpSteps<P>::Bay;
u32 MainScanUm() {
    const MDS_Arguments* a = Args();
    return a != nullptr ? a->mainscan_um : 0;
}

// The plate sensor sees a plate (or is bypassed), looked at again after a
// pause when it does not at first.
bool PlateSeen() {
    if (MDHCTPKIT_OnOrBypassed(MDHIO_FET_SensorPlate))
        return true;
    NU_Sleep(RECHECK_TICKS);
    return MDHCTPKIT_OnOrBypassed(MDHIO_FET_SensorPlate);
}

// The operator must open the doors and take the plate away: the fetcher
// waits for the door cycle, pending aborts stay off it meanwhile, and only
// Media Removed is offered.
bool OperatorRequest(u16 code) {
    MDHCTP_DoorWait.waiting = 1;
    MDHCORE_FlagSet(P, MDH_FLAG_ABORT_FAULT, true);
    return Fail(code, MDH_BUTTON_MEDIA_REMOVED);
}

// A handoff move: the plate held before and after it.
bool HandoffMove(bool (*move)()) {
    if (!MDHCTPFETCHER_PlateHeldCheck())
        return MDHCTPFETCHER_BinCoverOpenRequest();
    if (!move())
        return false;
    return MDHCTPFETCHER_PlateHeldCheck() || MDHCTPFETCHER_HoodOpenRequest();
}

// An action tried up to three times.
bool Attempts(bool (*action)()) {
    for (u32 attempt = 0; attempt < 3; ++attempt) {
        if (action())
            return true;
    }
    return false;
}

} // namespace

// ---- The unload table -------------------------------------------------------------------------

u16 MDHCTPFETCHER_PlateLengthCheck() {
    if (Sim())
        return 0;
    return MainScanUm() > UNLOAD_TABLE_REACH_UM && MDHCTP_Fetcher.unload_table_flag != 0
               ? MDHCTP_ERR_FETCHER_NOT_CLEAR
               : 0;
}

// A long plate waits for the unload table to be untilted. The wait has no
// time limit of its own, so an abort of the fetcher ends it.
bool MDHCTPFETCHER_UntiltWait(u16 (*untilted)()) {
    if (MainScanUm() <= UNLOAD_TABLE_REACH_UM)
        return true;
    return MDHCTPKIT_PollUntil(
               P, [untilted] { return untilted() == 0; }, UNTILT_POLL_TICKS) == MdhctpPoll::MET;
}

bool MDHCTPFETCHER_UnloadTableClearVerify() {
    return MDHCTPFETCHER_UntiltWait(MDHCTPUNLOADTABLE_UntiltForFetcher);
}

bool MDHCTPFETCHER_UnloadTableFlagSet() {
    MDHCTP_Fetcher.unload_table_flag = 1;
    return true;
}

bool MDHCTPFETCHER_UnloadTableFlagClear() {
    MDHCTP_Fetcher.unload_table_flag = 0;
    return true;
}

// ---- Simple steps -----------------------------------------------------------------------------

bool MDHCTPFETCHER_PlateCheckRequiredCheck() {
    if (MDHCTP_Picker.plate_check_pending == 0)
        return false;
    MDHCTP_Picker.plate_check_pending = 0;
    return true;
}

bool MDHCTPFETCHER_MediaOnSet() {
    return MDHCTPUTIL_MediaOnFetcherSet(P, true);
}

bool MDHCTPFETCHER_MediaOffSet() {
    return MDHCTPUTIL_MediaOnFetcherSet(P, false);
}

bool MDHCTPFETCHER_RetracePossibleCheck() {
    return MainScanUm() < RETRACE_LIMIT_UM;
}

bool MDHCTPFETCHER_DisposalRequiredCheck() {
    return MDHCTP_FetcherSlipsheet.disposal != 0;
}

bool MDHCTPFETCHER_PlateCountDecrement() {
    const u16 status = MDHCTPCASSETTE_BayStatusUpdate(Bay(), MDHCTP_BAY_PLATE_TAKEN);
    return status == 0 || Fail(status, MDHCTP_BUTTONS_RESUME_RELEASE);
}

bool MDHCTPFETCHER_PickPositionSafeVerify() {
    const u16 status = MDHCTPCASSETTE_PickPositionSafeCheck();
    return status == 0 || Fail(status, MDHCTP_BUTTONS_RESUME_RELEASE);
}

// ---- Plate checks -----------------------------------------------------------------------------

bool MDHCTPFETCHER_PlatePickedVerify() {
    if (Sim())
        return SimText("Plate on fetcher ( simulation )\n");
    if (!PlateSeen()) {
        // The picker grabs again; the cassette is read afresh.
        MDHCTP_Picker.regrab_required = 1;
        MDHCTP_FetcherSlipsheet.reading = MDHCTP_NO_READING;
        return Fail(ERR_ParamErrorCreate(MDHCTP_ERR_FETCHER_NOT_PICKED, Bay()), MDH_BUTTON_RELEASE);
    }
    MDHCTP_Picker.regrab_required = 0;
    return true;
}

bool MDHCTPFETCHER_PlateHeldCheck() {
    if (Sim())
        return SimText("Plate on fetcher ( simulation )\n");
    if (!On(MDHIO_FET_VacDrive)) {
        return PlateSeen() || Fail(MDHCTP_ERR_FETCHER_NO_PLATE, MDH_BUTTON_RELEASE);
    }
    if (MDHCTPKIT_OnOrBypassed(MDHIO_FET_SensorPVAC))
        return true;
    if (!MDHCTP_PointBypassed(MDHIO_FET_SensorPlate) && !On(MDHIO_FET_SensorPlate))
        return Fail(MDHCTP_ERR_FETCHER_NO_PLATE, MDH_BUTTON_RELEASE);
    // A plate without vacuum: the cups let go and take hold once more.
    if (!MDHCTPFETCHER_CupsUp())
        return false;
    NU_Sleep(CUP_SETTLE_TICKS);
    if (!MDHCTPFETCHER_CupsDown())
        return false;
    NU_Sleep(CUP_SETTLE_TICKS);
    return MDHCTPKIT_OnOrBypassed(MDHIO_FET_SensorPVAC) ||
           Fail(MDHCTP_ERR_FETCHER_NO_VACUUM, MDHCTP_BUTTONS_RESUME_RELEASE);
}

bool MDHCTPFETCHER_PlateOnVerify() {
    if (Sim())
        return SimText("Plate on fetcher ( simulation )\n");
    return PlateSeen() || Fail(MDHCTP_ERR_FETCHER_NO_PLATE, MDH_BUTTON_RELEASE);
}

bool MDHCTPFETCHER_PlateGoneVerify() {
    if (Sim())
        return SimText("No plate on fetcher ( simulation )\n");
    for (u32 look = 0; look < 3; ++look) {
        if (look != 0)
            NU_Sleep(RECHECK_TICKS);
        if (!On(MDHIO_FET_SensorPlate))
            return true;
    }
    return Fail(MDHCTP_ERR_FETCHER_HANDOFF, MDHCTP_BUTTONS_ALL);
}

bool MDHCTPFETCHER_UndersideSlipsheetCheck() {
    if (!MDHCTPFETCHER_CommandCheck("Check for slipsheet under plate"))
        return false;
    if (Sim())
        return SimText("No slipsheet under plate ( simulation )\n");
    if (!MDHCTPFETCHER_PlateHeldCheck())
        return false;
    if ((MDHCTP_MhAuto.hardware_config & MDHCTP_HW_ZOLBIT_TEAM) != 0 &&
        !MDHCTP_PointBypassed(MDHIO_AI_LT_SensorSSUnderside)) {
        // For the record only: the digital sensor decides.
        const u32 reading = IOS_GroupValueRead(MDHCTP_Io[MDHIO_AI_LT_SensorSSUnderside]);
        const u32 air = MDHCTP_Fetcher.underside_baseline + UNDERSIDE_AIR_MARGIN;
        const u32 thresh = MDHCTPUTIL_SlipsheetSensorThreshGet(P);
        VBS_Printf(MDH_SERVICE,
                   "Underside slipsheet sensor reading: %lu (Valid Range: %lu .. %lu [Plate])\n",
                   static_cast<unsigned long>(reading), static_cast<unsigned long>(air),
                   static_cast<unsigned long>(thresh));
        if (reading < air)
            VBS_Printf(MDH_SERVICE, "Fetcher found neither a plate nor a slipsheet... air\n");
        else if (reading > thresh)
            VBS_Printf(MDH_SERVICE, "Fetcher found a slipsheet\n");
        else
            VBS_Printf(MDH_SERVICE, "Fetcher found a plate... no slipsheet\n");
    }
    return MDHCTPKIT_OffOrBypassed(MDHIO_LT_SensorSSUnderside) ||
           Fail(MDHCTP_ERR_FETCHER_SS_UNDER, MDH_BUTTON_RELEASE);
}

bool MDHCTPFETCHER_LoadTableInVerify() {
    if (Sim())
        return SimText("Load table in ( simulation )\n");
    const bool in = MDHCTPKIT_OnOrBypassed(MDHIO_LT_Sensor1TableClosed) &&
                    MDHCTPKIT_OffOrBypassed(MDHIO_LT_Sensor2TableClosed);
    MDHCTP_OutputWrite(MDHIO_LT_PulloutLockDrive, in);
    return in || Fail(MDHCTP_ERR_LOAD_TABLE_NOT_IN, MDHCTP_BUTTONS_ALL);
}

// ---- Release and media removed ----------------------------------------------------------------

bool MDHCTPFETCHER_PlateOnFetcherCheck() {
    if (!MDHCTPFETCHER_CommandCheck("Check for plate on fetcher"))
        return false;
    if (Sim())
        return true;
    if (MDHCTP_MhAuto.media_on_fetcher == 0) {
        MDHCORE_FlagSet(P, MDH_FLAG_ABORT_FAULT, false);
        return true;
    }
    double at = 0.0;
    const u16 status = SMC_PositionGetUnits(MDHCTP_Steppers[MDHCTP_MOTOR_FETCHER].motor, &at);
    if (status != 0)
        return Fail(status, MDHCTP_BUTTONS_ALL);
    const MDS_Arguments* a = Args();
    const double subscan = a != nullptr ? static_cast<double>(a->subscan_mm) : 0.0;
    // A plate beyond the slipsheet sensor position is stuck on the fetcher
    // over the load table; else it lies somewhere in the panels.
    if (On(MDHIO_FET_SensorPlate) && at > subscan + SS_SENSOR_OFFSET)
        return MDHCTPFETCHER_PlateStuckRequest();
    return MDHCTPFETCHER_PanelsOpenRequest();
}

bool MDHCTPFETCHER_DoorsOpenedVerify() {
    if (MDHCTP_DoorWait.waiting != 0) {
        NU_Sleep(DOOR_WAIT_TICKS);
        if (MDHCTP_DoorWait.waiting != 0)
            return false;
    }
    MDHCORE_FlagSet(P, MDH_FLAG_ABORT_FAULT, false);
    return MDHCTPFETCHER_MediaOffSet();
}

bool MDHCTPFETCHER_CleanupTrigger() {
    MDHCORE_FlagSet(P, MDH_FLAG_CANCELLED, true);
    MDH_Processors[P].jump_request = MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED)
                                         ? MDHCTPFETCHER_RELEASE_TABLE
                                         : MDHCTPFETCHER_INIT_TABLE;
    return false;
}

bool MDHCTPFETCHER_PanelsOpenRequest() {
    return OperatorRequest(MDHCTP_ERR_FETCHER_PANELS_OPEN);
}

bool MDHCTPFETCHER_BinCoverOpenRequest() {
    return OperatorRequest(MDHCTP_ERR_FETCHER_BIN_COVER_OPEN);
}

bool MDHCTPFETCHER_HoodOpenRequest() {
    return OperatorRequest(MDHCTP_ERR_FETCHER_HOOD_OPEN);
}

bool MDHCTPFETCHER_PlateStuckRequest() {
    return OperatorRequest(MDHCTP_ERR_FETCHER_STUCK);
}

// ---- Fetch ------------------------------------------------------------------------------------

bool MDHCTPFETCHER_FetchPrepare() {
    static constexpr bool (*const STEPS[])() = {
        MDHCTPFETCHER_WedgeUp,
        MDHCTPFETCHER_CupsDown,
        MDHCTPFETCHER_VacuumOff,
        MDHCTPFETCHER_AirjetOff,
        MDHCTPFETCHER_InnerCupDown,
        MDHCTPFETCHER_OuterCupDown,
        MDHCTPFETCHER_SsVacuumOff,
        MDHCTPFETCHER_EjectorOff,
        MDHCTPFETCHER_PlenumFloatOffStep,
        MDHCTPFETCHER_PlenumFloatMotorOnStep,
    };
    for (bool (*step)() : STEPS) {
        if (!step())
            return false;
    }
    if (!Attempts(MDHCTPFETCHER_RollerClose))
        return false;
    if (MDHCTPKIT_OffOrBypassed(MDHIO_SSR_SensorBinFull))
        return true;
    // Something lies above the rollers: run them to clear it and press the
    // bin down.
    if (!Attempts(MDHCTPFETCHER_CompactorOff))
        return false;
    if (!MDHCTPFETCHER_RollersOn()) {
        MDHCTPFETCHER_RollerOff();
        return false;
    }
    if (!MDHCTPFETCHER_RollersOffWait())
        return false;
    return Attempts(MDHCTPFETCHER_CompactorOn);
}

bool MDHCTPFETCHER_HandoffSingleMove() {
    return HandoffMove(MDHCTPFETCHER_HandoffPositionSingle);
}

bool MDHCTPFETCHER_HandoffHomeMove() {
    return HandoffMove(MDHCTPFETCHER_HandoffPositionHome);
}

bool MDHCTPFETCHER_HandoffAwayMove() {
    return HandoffMove(MDHCTPFETCHER_HandoffPositionAway);
}
