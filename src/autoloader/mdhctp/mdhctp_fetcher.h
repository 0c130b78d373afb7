// The fetcher (processor 2, "Fetcher"): its processor (task entry, command
// handler, suspend hook, step tables), the plate path that carries a plate
// from under the picker to the load table, its pneumatic actions (plate
// cups and vacuum, plate reject, slipsheet wedge, cups, vacuum and ejector,
// plenum airjet), and the carriage on its stepper axis: moves with their
// position check, homing, the plate-width window check and the handoff
// positions.
#pragma once

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_kit.h"

inline constexpr u16 MDHCTP_ERR_FETCHER_NOT_INIT = 45801;
inline constexpr u16 MDHCTP_ERR_FETCHER_VACUUM = 45804;
inline constexpr u16 MDHCTP_ERR_FETCHER_WEDGE = 45805;
inline constexpr u16 MDHCTP_ERR_FETCHER_SS_VACUUM = 45806;
inline constexpr u16 MDHCTP_ERR_FETCHER_MIRROR = 45809;
inline constexpr u16 MDHCTP_ERR_FETCHER_PANEL = 45812;
inline constexpr u16 MDHCTP_ERR_FETCHER_BIN_DOOR = 45813;
inline constexpr u16 MDHCTP_ERR_FETCHER_NOT_CLEAR = 45815;
inline constexpr u16 MDHCTP_ERR_FETCHER_HANDOFF = 45816;
inline constexpr u16 MDHCTP_ERR_FETCHER_NO_PLATE = 45817;
inline constexpr u16 MDHCTP_ERR_FETCHER_NO_VACUUM = 45818;
inline constexpr u16 MDHCTP_ERR_FETCHER_SS_UNDER = 45821;
inline constexpr u16 MDHCTP_ERR_FETCHER_PANELS_OPEN = 45823;
inline constexpr u16 MDHCTP_ERR_FETCHER_BIN_COVER_OPEN = 45824;
inline constexpr u16 MDHCTP_ERR_FETCHER_HOOD_OPEN = 45825;
inline constexpr u16 MDHCTP_ERR_FETCHER_NOT_PICKED = 45826;
inline constexpr u16 MDHCTP_ERR_FETCHER_STUCK = 45829;
inline constexpr u16 MDHCTP_ERR_LOAD_TABLE_NOT_IN = 40510;
inline constexpr u16 MDHCTP_ERR_FETCHER_WINDOW = 45832;
inline constexpr u16 MDHCTP_ERR_FETCHER_ARRIVE = 45833;

// Fixed carriage positions (mm).
inline constexpr double MDHCTP_FETCHER_HOME_POS = 5.0;
inline constexpr double MDHCTP_FETCHER_HOME_PARK_POS = 268.0;
inline constexpr double MDHCTP_FETCHER_SLIDER_ENGAGE_POS = 168.0;
inline constexpr double MDHCTP_FETCHER_MEASURE_CENTRE = 152.0;
inline constexpr double MDHCTP_FETCHER_WINDOW_HALF = 25.0;

struct MdhctpFetcherState {
    u8 homed = 0;
    u8 direction_set = 0;
    u32 saved_micro_step = 0;
    u32 ss_vacuum_baseline = 0;
    u32 underside_baseline = 0;
    double window_top = MDHCTP_FETCHER_MEASURE_CENTRE - MDHCTP_FETCHER_WINDOW_HALF;
    double window_bottom = MDHCTP_FETCHER_MEASURE_CENTRE + MDHCTP_FETCHER_WINDOW_HALF;
    double measure_position = 0.0;
    double plate_drop_offset = 0.0;
    // The plate path.
    u8 init_passed = 0;       // result of the last plain Init
    u8 unload_table_flag = 0; // the fetcher may stand over the unload table's path
};
extern MdhctpFetcherState MDHCTP_Fetcher;

bool MDHCTPFETCHER_CommandCheck(const char* text);
bool MDHCTPFETCHER_InitializedCheck();
// The fetcher's motion record, with the currents and time-out of every
// fetcher motion.
MDH_StepperMotion* MDHCTPFETCHER_Motion();

bool MDHCTPFETCHER_CupsUp();
bool MDHCTPFETCHER_CupsDown();
bool MDHCTPFETCHER_VacuumOnNoWait();
bool MDHCTPFETCHER_VacuumOn();
bool MDHCTPFETCHER_VacuumOff();
bool MDHCTPFETCHER_RejectOn();
bool MDHCTPFETCHER_AirjetOff();
bool MDHCTPFETCHER_RejectOffDelayed();
bool MDHCTPFETCHER_WedgeUp();
bool MDHCTPFETCHER_WedgeUpNoWait();
bool MDHCTPFETCHER_WedgeDown();
bool MDHCTPFETCHER_InnerCupUp();
bool MDHCTPFETCHER_InnerCupDown();
bool MDHCTPFETCHER_OuterCupUp();
bool MDHCTPFETCHER_OuterCupDown();
bool MDHCTPFETCHER_SsVacuumOnNoWait();
bool MDHCTPFETCHER_SsVacuumOn();
bool MDHCTPFETCHER_SsVacuumOff();
bool MDHCTPFETCHER_EjectorOn();
bool MDHCTPFETCHER_EjectorOff();
bool MDHCTPFETCHER_PlenumAirjetOn();
bool MDHCTPFETCHER_PlenumAirjetOff();

bool MDHCTPFETCHER_PlenumSeparatorOnStep();
bool MDHCTPFETCHER_PlenumSeparatorOffStep();
bool MDHCTPFETCHER_PlenumFloatMotorOnStep();
bool MDHCTPFETCHER_PlenumFloatMotorOffStep();
bool MDHCTPFETCHER_PlenumFloatHighStep();
bool MDHCTPFETCHER_PlenumFloatLowStep();
bool MDHCTPFETCHER_PlenumFloatZeroStep();
bool MDHCTPFETCHER_PlenumFloatOnStep();
bool MDHCTPFETCHER_PlenumFloatOffStep();
bool MDHCTPFETCHER_PlenumSsMirrorExtendStep();
bool MDHCTPFETCHER_PlenumSsMirrorRetractStep();

bool MDHCTPFETCHER_MirrorRetractedEnsure();
bool MDHCTPFETCHER_AccessPanelVerify();
bool MDHCTPFETCHER_MotorRelease();
bool MDHCTPFETCHER_TimeReport();

// Carriage motion.
bool MDHCTPFETCHER_Jog(double distance, double velocity, double acceleration, bool wait);
bool MDHCTPFETCHER_MoveToPosition(double position, double velocity, double acceleration, bool wait);
bool MDHCTPFETCHER_MoveToPositionUninit(double position, double velocity, double acceleration,
                                        bool wait);
bool MDHCTPFETCHER_HomeMove();
bool MDHCTPFETCHER_HomePositionMoveRaw();
bool MDHCTPFETCHER_PickPositionMove();
bool MDHCTPFETCHER_HomeParkPositionMove();
bool MDHCTPFETCHER_AwayParkPositionMove();
bool MDHCTPFETCHER_SsGrabPositionMove();
bool MDHCTPFETCHER_SsDropoffPositionMove();
bool MDHCTPFETCHER_SliderEngagePositionMove();
bool MDHCTPFETCHER_MeasurePositionMove();
bool MDHCTPFETCHER_HomeSensorJogOff();
bool MDHCTPFETCHER_SsGrab1Jog();
bool MDHCTPFETCHER_SsGrab2Jog();
bool MDHCTPFETCHER_SsPinchJog();
bool MDHCTPFETCHER_SsDropJog();
bool MDHCTPFETCHER_AwayFromPlateJog();
bool MDHCTPFETCHER_HomeParkInitMove();

// The plate-width window.
bool MDHCTPFETCHER_CalibrationVerify();
double MDHCTPFETCHER_MeasurePositionGet();

// The handoff position (mm) of a plate whose sub-scan length is
// `subscan_um`, from the engine centre, the pin reference `pin_mm`, the
// media position `media_um` the plot geometry gives, and the plate drop
// offset; the away plate adds `portrait_adjust`.
double MDHCTPFETCHER_HandoffPositionCompute(double centre, u32 subscan_um, double drop_offset,
                                            double pin_mm, u32 media_um, bool right_to_left,
                                            double portrait_adjust);

// Searches, fine steps and parks.
bool MDHCTPFETCHER_FineStepEnter();
bool MDHCTPFETCHER_FineStepLeave();
bool MDHCTPFETCHER_HomeParkSearch(double offset);
bool MDHCTPFETCHER_AwayParkSearch(double offset);
bool MDHCTPFETCHER_HomeParkMove();
bool MDHCTPFETCHER_AwayParkMove();
bool MDHCTPFETCHER_AwayOrHomePark();
bool MDHCTPFETCHER_Home();
bool MDHCTPFETCHER_HomePositionMove();
bool MDHCTPFETCHER_PickPositionMoveStep();
bool MDHCTPFETCHER_DirectionModeSet();

// The width window's calibration and the plate-width measurement.
bool MDHCTPFETCHER_WidthWindowTopCalibrate();
bool MDHCTPFETCHER_WidthWindowBottomCalibrate();
bool MDHCTPFETCHER_WidthWindowCalibrate();
bool MDHCTPFETCHER_PlateWidthMeasure();

bool MDHCTPFETCHER_HandoffPositionSingle();
bool MDHCTPFETCHER_HandoffPositionHome();
bool MDHCTPFETCHER_HandoffPositionAway();
bool MDHCTPFETCHER_SsSensorPositionMove();
bool MDHCTPFETCHER_HardwareReset();

// Step wrappers of the tables: the named moves and jogs, waiting.
bool MDHCTPFETCHER_SsGrabPositionMoveStep();
bool MDHCTPFETCHER_SsDropoffPositionMoveStep();
bool MDHCTPFETCHER_MeasurePositionMoveStep();
bool MDHCTPFETCHER_SliderEngagePositionMoveStep();
bool MDHCTPFETCHER_SsGrab1JogStep();
bool MDHCTPFETCHER_SsGrab2JogStep();
bool MDHCTPFETCHER_SsDropJogStep();
bool MDHCTPFETCHER_AwayFromPlateJogStep();
bool MDHCTPFETCHER_HomeParkNoPlateMove();
bool MDHCTPFETCHER_SsSensorPositionMoveStep();

// ---- The processor ----------------------------------------------------------------------------

void MDHCTPFETCHER_TaskEntry(UNSIGNED argc, VOID* argv);
bool MDHCTPFETCHER_CommandProcess(MsgRecord* message);
bool MDHCTPFETCHER_SuspendHook();
void MDHCTPFETCHER_TablesCheck();

// For the unload table before it tilts: 0, or 45815 while a plate longer
// than the unload table allows may stand over its path.
u16 MDHCTPFETCHER_PlateLengthCheck();

// ---- The plate path ---------------------------------------------------------------------------

bool MDHCTPFETCHER_PlateCheckRequiredCheck();
bool MDHCTPFETCHER_PlatePickedVerify();
bool MDHCTPFETCHER_PlateHeldCheck();
bool MDHCTPFETCHER_PlateOnVerify();
bool MDHCTPFETCHER_PlateGoneVerify();
bool MDHCTPFETCHER_UndersideSlipsheetCheck();
bool MDHCTPFETCHER_LoadTableInVerify();
bool MDHCTPFETCHER_UnloadTableClearVerify();
// The wait of the step above on `untilted` (0: the unload table is out of
// the way), for a plate that reaches over the unload table.
bool MDHCTPFETCHER_UntiltWait(u16 (*untilted)());
bool MDHCTPFETCHER_UnloadTableFlagSet();
bool MDHCTPFETCHER_UnloadTableFlagClear();
bool MDHCTPFETCHER_MediaOnSet();
bool MDHCTPFETCHER_MediaOffSet();
bool MDHCTPFETCHER_RetracePossibleCheck();
bool MDHCTPFETCHER_DisposalRequiredCheck();
bool MDHCTPFETCHER_PlateCountDecrement();
bool MDHCTPFETCHER_PickPositionSafeVerify();
bool MDHCTPFETCHER_PlateOnFetcherCheck();
bool MDHCTPFETCHER_DoorsOpenedVerify();
bool MDHCTPFETCHER_CleanupTrigger();
bool MDHCTPFETCHER_FetchPrepare();
bool MDHCTPFETCHER_HandoffSingleMove();
bool MDHCTPFETCHER_HandoffHomeMove();
bool MDHCTPFETCHER_HandoffAwayMove();

// Operator requests: each waits for the doors, keeps pending aborts off the
// fetcher meanwhile and offers Media Removed only.
bool MDHCTPFETCHER_PanelsOpenRequest();
bool MDHCTPFETCHER_BinCoverOpenRequest();
bool MDHCTPFETCHER_HoodOpenRequest();
bool MDHCTPFETCHER_PlateStuckRequest();

extern const MDH_SequenceStep MDHCTPFETCHER_INIT_TABLE[];
extern const MDH_SequenceStep MDHCTPFETCHER_INIT_CALIBRATE_TABLE[];
extern const MDH_SequenceStep MDHCTPFETCHER_PREPARE_TABLE[];
extern const MDH_SequenceStep MDHCTPFETCHER_PLATE_CHECK_TABLE[];
extern const MDH_SequenceStep MDHCTPFETCHER_GRAB_TABLE[];
extern const MDH_SequenceStep MDHCTPFETCHER_FETCH_SINGLE_TABLE[];
extern const MDH_SequenceStep MDHCTPFETCHER_FETCH_HOME_TABLE[];
extern const MDH_SequenceStep MDHCTPFETCHER_FETCH_AWAY_TABLE[];
extern const MDH_SequenceStep MDHCTPFETCHER_FETCH_RELEASE_TABLE[];
extern const MDH_SequenceStep MDHCTPFETCHER_FETCH_END_TABLE[];
extern const MDH_SequenceStep MDHCTPFETCHER_RETRACE_TABLE[];
extern const MDH_SequenceStep MDHCTPFETCHER_RELEASE_TABLE[];
extern const MDH_SequenceStep MDHCTPFETCHER_MEDIA_REMOVED_TABLE[];

// ---- Slipsheet path ---------------------------------------------------------------------------
//
// The slipsheet checks with the plenum's slipsheet sensor, the slipsheet
// grab, and the slipsheet remover (SSR): its rollers that pull a dropped
// slipsheet into the bin, the compactor, the bin level and its lights.

inline constexpr u16 MDHCTP_ERR_SSR_ROLLER = 45807;
inline constexpr u16 MDHCTP_ERR_SSR_COMPACTOR = 45808;
inline constexpr u16 MDHCTP_ERR_SSR_BIN_FULL = 45820;
inline constexpr u16 MDHCTP_ERR_SSR_ROLLER_OPEN = 45822;
inline constexpr u16 MDHCTP_ERR_SSR_OBSTRUCTION = 45827;

// The slipsheet remover's roller timer ("MDHSSR"): its expiry stops the
// roller and, when the roller was started for the fixed run, starts the
// compactor.
inline constexpr u16 MDHCTP_TIMER_SSR_ROLLER = 4;
inline constexpr u32 MDHCTP_SSR_ROLLER_TICKS = 160;
// The slipsheet ejector's timer ("MDHSSEJ"): its expiry switches the
// ejector off.
inline constexpr u16 MDHCTP_TIMER_SS_EJECTOR = 8;
inline constexpr u32 MDHCTP_SS_EJECTOR_TICKS = 20;

inline constexpr u32 MDHCTP_NO_READING = 0xFFFFFFFFu;

// What the fetcher knows of the slipsheet. The roller timing flag is
// MDHCTP_CompactorRequested (1: the fixed run, which compacts afterwards),
// the slipsheet vacuum's baseline MDHCTP_Fetcher.ss_vacuum_baseline and the
// re-grab request MDHCTP_Picker.regrab_required.
struct MdhctpFetcherSlipsheet {
    u32 reading = MDHCTP_NO_READING; // the last slipsheet-sensor reading taken or adopted
    u8 disposal = 0;                 // 1: a slipsheet was found on top and must be disposed
};
extern MdhctpFetcherSlipsheet MDHCTP_FetcherSlipsheet;

// The slipsheet remover's command check: also refused while the cassette
// unit has an abort or blocking error standing.
bool MDHCTPFETCHER_SsrCommandCheck(const char* text);
bool MDHCTPFETCHER_BinDoorClosedVerify();
bool MDHCTPFETCHER_RollerClosedVerify();

// Slipsheet sensor checks.
bool MDHCTPFETCHER_EmptyCassetteCheck();
bool MDHCTPFETCHER_SlipsheetCheck();
bool MDHCTPFETCHER_NoPlateCheck();
bool MDHCTPFETCHER_SsVacuumVerifyLast();

// Slipsheet grab steps.
bool MDHCTPFETCHER_SlipsheetSeparateFloat();
bool MDHCTPFETCHER_WedgeDownStep();
bool MDHCTPFETCHER_EjectorOnTimed();

// The slipsheet remover's rows.
bool MDHCTPFETCHER_RollerOn();
bool MDHCTPFETCHER_RollerOff();
bool MDHCTPFETCHER_RollerOpenNoWait();
bool MDHCTPFETCHER_RollerOpen();
bool MDHCTPFETCHER_RollerClose();
bool MDHCTPFETCHER_CompactorOn();
bool MDHCTPFETCHER_CompactorOff();
bool MDHCTPFETCHER_CompactorOffNoWait();

// Roller runs, the wait for the roller to stop, the bin level and lights.
bool MDHCTPFETCHER_RollersOn();
bool MDHCTPFETCHER_RollersOnForPlate();
bool MDHCTPFETCHER_RollersOffWait();
bool MDHCTPFETCHER_RollersOffWaitInit();
bool MDHCTPFETCHER_RollersOffWaitRelease();
bool MDHCTPFETCHER_BinLevelUpdate();
bool MDHCTPFETCHER_BinLightsUpdate();
bool MDHCTPFETCHER_BinLightsOkToOpen();
bool MDHCTPFETCHER_BinLightsNotOkToOpen();

// The roller's run (ms) for a plate of `subscan_um`.
u32 MDHCTPFETCHER_RollerRunTimeGet(u32 subscan_um);
// How full the bin is, in thousandths of a percent, with `level` mm in a
// bin full at `full` mm (half that when the bin is not `present`); a bin
// whose full level is 0 shows full.
u32 MDHCTPFETCHER_BinPercentGet(u32 level, u32 full, bool present);
// The level lights that are on: bit 0 25 %, bit 1 50 %, bit 2 75 %, bit 3
// 100 %.
inline constexpr u8 MDHCTP_BIN_LIGHT_25 = 0x1;
inline constexpr u8 MDHCTP_BIN_LIGHT_50 = 0x2;
inline constexpr u8 MDHCTP_BIN_LIGHT_75 = 0x4;
inline constexpr u8 MDHCTP_BIN_LIGHT_100 = 0x8;
u8 MDHCTPFETCHER_BinLightsGet(u32 level, u32 full, bool present);

extern const MDH_SequenceStep MDHCTPFETCHER_SS_GRAB_TABLE[];
extern const MDH_SequenceStep MDHCTPFETCHER_SS_DISPOSAL_TABLE[];
