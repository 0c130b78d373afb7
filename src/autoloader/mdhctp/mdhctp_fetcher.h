// The fetcher (processor 2): its pneumatic actions (plate cups and vacuum,
// plate reject, slipsheet wedge, cups, vacuum and ejector, plenum airjet),
// and the carriage on its stepper axis: moves with their position check,
// homing, the plate-width window check and the handoff positions.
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
};
extern MdhctpFetcherState MDHCTP_Fetcher;

bool MDHCTPFETCHER_CommandCheck(const char* text);
bool MDHCTPFETCHER_InitializedCheck();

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
bool MDHCTPFETCHER_BinDoorVerify();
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
