// What the autoloader's files share: the I/O points they bind at start-up,
// the option flags, the cached parameter values, the shared kernel objects,
// the stepper motions and the flags that processors and callbacks exchange.
// Everything here is created or filled once by MDHCTPINIT_Initialize and
// lives for the process.
#pragma once

#include "autoloader/mdhctp/mdhctp.h"
#include "board/ios/ios.h"
#include "board/smc/smc.h"
#include "host/kernel.h"
#include "host/types.h"
#include "media/mdh/mdh.h"

// ---- The seven processors, by their number with the media handler ----------------------------

constexpr u16 MDHCTP_CASSETTE = 0;
constexpr u16 MDHCTP_PICKER = 1;
constexpr u16 MDHCTP_FETCHER = 2;
constexpr u16 MDHCTP_LOAD_TABLE = 3;
constexpr u16 MDHCTP_ENGINE = 4;
constexpr u16 MDHCTP_UNLOAD_TABLE = 5;
constexpr u16 MDHCTP_EJECTOR = 6;

// ---- I/O points and analog groups -----------------------------------------------------------

// Every point (POINT) and analog group (GROUP) the autoloader uses, in the
// order they are looked up; names match the I/O tables without regard to
// case.
// clang-format off
#define MDHCTP_IO_LIST(X) \
    X(GROUP, AI_SystemPressure, "AI_SystemPressure") \
    X(POINT, PD_SensorClosed, "PD_SensorClosed") \
    X(POINT, PD_SensorOpen, "PD_SensorOpen") \
    X(POINT, PD_CloseDrive, "PD_CloseDrive") \
    X(POINT, RLR_SensorOn, "RLR_SensorOn") \
    X(POINT, RLR_SensorOff, "RLR_SensorOff") \
    X(POINT, RLR_OnDrive, "RLR_OnDrive") \
    X(POINT, RLR_OffDrive, "RLR_OffDrive") \
    X(POINT, LEC_SensorOn, "LEC_SensorOn") \
    X(POINT, LEC_SensorOff, "LEC_SensorOff") \
    X(POINT, LEC_SensorUnlock, "LEC_SensorUnlock") \
    X(POINT, LEC_SensorLock, "LEC_SensorLock") \
    X(POINT, LEC_OnDrive, "LEC_OnDrive") \
    X(POINT, LEC_OffDrive, "LEC_OffDrive") \
    X(POINT, LEC_LockDrive, "LEC_LockDrive") \
    X(POINT, PF_SensorUp, "PF_SensorUp") \
    X(POINT, TEC_SensorClamp, "TEC_SensorClamp") \
    X(POINT, TEC_SensorUnlock, "TEC_SensorUnlock") \
    X(POINT, TEC_SensorLock, "TEC_SensorLock") \
    X(POINT, TEC_UnlockDrive, "TEC_UnlockDrive") \
    X(POINT, BAL_SensorAwaySideExtend, "BAL_SensorAwaySideExtend") \
    X(POINT, BAL_SensorAwaySideRetract, "BAL_SensorAwaySideRetract") \
    X(POINT, BAL_SensorAwaySideWeight, "BAL_SensorAwaySideWeight") \
    X(POINT, BAL_SensorHomeSideExtend, "BAL_SensorHomeSideExtend") \
    X(POINT, BAL_SensorHomeSideRetract, "BAL_SensorHomeSideRetract") \
    X(POINT, BAL_SensorHomeSideWeight, "BAL_SensorHomeSideWeight") \
    X(POINT, BAL_AwaySideDrive, "BAL_AwaySideDrive") \
    X(POINT, BAL_HomeSideDrive, "BAL_HomeSideDrive") \
    X(POINT, BM_SensorHorizontalUnload, "BM_SensorHorizontalUnload") \
    X(POINT, BM_SensorHorizontalLoad, "BM_SensorHorizontalLoad") \
    X(POINT, BM_SensorHorizontalLoadTiltedUnload, "BM_SensorHorizontalLoadTiltedUnload") \
    X(POINT, BM_SensorTiltedUnload, "BM_SensorTiltedUnload") \
    X(POINT, BM_SensorTiltedLoad, "BM_SensorTiltedLoad") \
    X(POINT, BM_LoadDrive, "BM_LoadDrive") \
    X(POINT, BM_UnloadDrive, "BM_UnloadDrive") \
    X(POINT, BM_HorizontalDrive, "BM_HorizontalDrive") \
    X(POINT, BM_TiltDrive, "BM_TiltDrive") \
    X(POINT, UI_StartButton1, "UI_StartButton1") \
    X(POINT, UI_StartButton2, "UI_StartButton2") \
    X(POINT, UI_CustomOutput, "UI_CustomOutput") \
    X(POINT, PS_LoadTable1, "PS_LoadTable1") \
    X(POINT, PS_LoadTable2, "PS_LoadTable2") \
    X(POINT, PS_LoadTable3, "PS_LoadTable3") \
    X(POINT, PS_Flyoff, "PS_Flyoff") \
    X(POINT, REG_Sensor0, "REG_Sensor0") \
    X(POINT, REG_Sensor1, "REG_Sensor1") \
    X(POINT, REG_Sensor2, "REG_Sensor2") \
    X(POINT, REG_AndMonitor, "REG_&Monitor") \
    X(POINT, REG_Drive0, "REG_Drive0") \
    X(POINT, REG_Drive1, "REG_Drive1") \
    X(POINT, REG_Drive2, "REG_Drive2") \
    X(GROUP, AI_DVP_Vac, "AI_DVP_Vac") \
    X(POINT, DVP_Pump1, "DVP_Pump1") \
    X(POINT, DVP_Pump2OrDumpValve, "DVP_Pump2OrDumpValve") \
    X(POINT, HS_UnlockDrive, "HS_UnlockDrive") \
    X(POINT, SAF_DropTableClosed, "SAF_DropTableClosed") \
    X(POINT, SAF_PanelSSBinClosed, "SAF_PanelSSBinClosed") \
    X(POINT, SAF_ServiceOverride, "SAF_ServiceOverride") \
    X(POINT, SAF_AbortSwitch, "SAF_AbortSwitch") \
    X(POINT, SAF_24VPlus, "SAF_&24V+") \
    X(POINT, MCU_24VPlus, "MCU_&24V+") \
    X(POINT, MCU_SensorCassettePos1, "MCU_SensorCassettePos1") \
    X(POINT, MCU_SensorCassettePos2, "MCU_SensorCassettePos2") \
    X(POINT, MCU_SensorCassettePos3, "MCU_SensorCassettePos3") \
    X(POINT, MCU_SensorCassettePos4, "MCU_SensorCassettePos4") \
    X(POINT, MCU_SensorCassettePickPos, "MCU_SensorCassettePickPos") \
    X(POINT, MCU_SensorLoadUnloadPos, "MCU_SensorLoadUnloadPos") \
    X(POINT, MCU_SensorLockEjectPos, "MCU_SensorLockEjectPos") \
    X(POINT, MCU_SensorCassetteDoorOpen, "MCU_SensorCassetteDoorOpen") \
    X(POINT, MCU_SensorCassetteIn, "MCU_SensorCassetteIn") \
    X(POINT, MCU_SensorCassetteOut, "MCU_SensorCassetteOut") \
    X(POINT, MCU_SensorCassetteLockedCart1, "MCU_SensorCassetteLockedCart1") \
    X(POINT, MCU_SensorCassetteLockedCart2, "MCU_SensorCassetteLockedCart2") \
    X(POINT, MCU_SensorContactorsSense, "MCU_SensorContactorsSense") \
    X(POINT, MCU_SensorMotorRunSense, "MCU_SensorMotorRunSense") \
    X(POINT, MCU_SensorSafetyLoopOk, "MCU_SensorSafetyLoopOk") \
    X(POINT, MCU_SensorCassetteDoorClosed, "MCU_SensorCassetteDoorClosed") \
    X(POINT, MCU_SensorCassetteDoorClosedPartial, "MCU_SensorCassetteDoorClosedPartial") \
    X(POINT, MCU_SensorCartHome, "MCU_SensorCartHome") \
    X(POINT, MCU_SensorCartPark, "MCU_SensorCartPark") \
    X(POINT, MCU_SensorCartLockingPinUp, "MCU_SensorCartLockingPinUp") \
    X(POINT, MCU_SensorCartLockingPinDown, "MCU_SensorCartLockingPinDown") \
    X(POINT, MCU_SensorLockCylinder1, "MCU_SensorLockCylinder1") \
    X(POINT, MCU_MotorRunDrive, "MCU_MotorRunDrive") \
    X(POINT, MCU_MotorDownDrive, "MCU_MotorDownDrive") \
    X(POINT, MCU_MotorSlowDrive, "MCU_MotorSlowDrive") \
    X(POINT, MCU_CassetteDoorOpenDrive, "MCU_CassetteDoorOpenDrive") \
    X(POINT, MCU_CassetteEjectDrive, "MCU_CassetteEjectDrive") \
    X(POINT, MCU_CassetteLockDrive, "MCU_CassetteLockDrive") \
    X(POINT, MCU_CartPinUpDrive, "MCU_CartPinUpDrive") \
    X(POINT, MCU_EL, "MCU_EL") \
    X(POINT, MUI_UnlockButton, "MUI_UnlockButton") \
    X(POINT, MUI_LightCloseBlue, "MUI_LightCloseBlue") \
    X(POINT, MUI_LightLockedWhite, "MUI_LightLockedWhite") \
    X(POINT, MUI_LightCartOutBlue, "MUI_LightCartOutBlue") \
    X(POINT, MUI_LightCartInBlue, "MUI_LightCartInBlue") \
    X(POINT, MUI_LightCartWhite, "MUI_LightCartWhite") \
    X(POINT, MUI_LightUnlockedWhite, "MUI_LightUnlockedWhite") \
    X(GROUP, AI_PK_SensorPressure1, "AI_PK_SensorPressure1") \
    X(GROUP, AI_PK_SensorPressure2, "AI_PK_SensorPressure2") \
    X(POINT, PK_SensorPickerArmUp, "PK_SensorPickerArmUp") \
    X(POINT, PK_SensorSliderRetracted, "PK_SensorSliderRetracted") \
    X(POINT, PK_PcupsMotionDownSensor, "PK_PcupsMotionDownSensor") \
    X(POINT, PK_PCupsAirjet1Drive, "PK_PCupsAirjet1Drive") \
    X(POINT, PK_PCupsAirjet2Drive, "PK_PCupsAirjet2Drive") \
    X(POINT, PK_ArmDownDrive, "PK_ArmDownDrive") \
    X(POINT, PK_SliderExtendDrive, "PK_SliderExtendDrive") \
    X(POINT, PK_PCupsRotateUpDrive, "PK_PCupsRotateUpDrive") \
    X(GROUP, AI_PL_SensorSlipsheet, "AI_PL_SensorSlipsheet") \
    X(POINT, PL_SensorSSMirrorIn, "PL_SensorSSMirrorIn") \
    X(POINT, PL_SSMirrorOutDrive, "PL_SSMirrorOutDrive") \
    X(POINT, PL_SlipsheetPowerDrive, "PL_SlipsheetPowerDrive") \
    X(POINT, PL_PlateSeparatorDrive, "PL_PlateSeparatorDrive") \
    X(POINT, PL_PlateFloatOnDrive, "PL_PlateFloatOnDrive") \
    X(POINT, PL_PlateFloatMotorOnDrive, "PL_PlateFloatMotorOnDrive") \
    X(GROUP, AI_FET_SensorPressure, "AI_FET_SensorPressure") \
    X(GROUP, AI_FET_SensorSlipsheetVacuum, "AI_FET_SensorSlipsheetVacuum") \
    X(POINT, FET_SensorWedgeMasterUp, "FET_SensorWedgeMasterUp") \
    X(POINT, FET_SensorPlate, "FET_SensorPlate") \
    X(POINT, FET_SensorPVAC, "FET_SensorPVAC") \
    X(POINT, FET_SensorSafeHome, "FET_SensorSafeHome") \
    X(POINT, FET_SensorSafeAway, "FET_SensorSafeAway") \
    X(POINT, FET_SensorPlateWidth, "FET_SensorPlateWidth") \
    X(POINT, FET_PVacDrive, "FET_PVacDrive") \
    X(POINT, FET_VacDrive, "FET_VacDrive") \
    X(POINT, FET_WedgeMasterDownDrive, "FET_WedgeMasterDownDrive") \
    X(POINT, FET_ICupDrive, "FET_ICupDrive") \
    X(POINT, FET_OCupUpDrive, "FET_OCupUpDrive") \
    X(POINT, FET_OCupDownDrive, "FET_OCupDownDrive") \
    X(POINT, FET_SlipsheetVacDrive, "FET_SlipsheetVacDrive") \
    X(POINT, FET_SlipsheetEjectDrive, "FET_SlipsheetEjectDrive") \
    X(POINT, FET_PlateRejectDrive, "FET_PlateRejectDrive") \
    X(POINT, SSR_MP, "SSR_MP") \
    X(POINT, SSR_RollerCloseDrive, "SSR_RollerCloseDrive") \
    X(POINT, SSR_RollerOpenDrive, "SSR_RollerOpenDrive") \
    X(POINT, SSR_CompactorOnDrive, "SSR_CompactorOnDrive") \
    X(POINT, SSR_CompactorOffDrive, "SSR_CompactorOffDrive") \
    X(POINT, SSR_SensorBinDoorClosed, "SSR_SensorBinDoorClosed") \
    X(POINT, SSR_SensorCompactorOn, "SSR_SensorCompactorOn") \
    X(POINT, SSR_SensorCompactorOff, "SSR_SensorCompactorOff") \
    X(POINT, SSR_SensorRollerClosed, "SSR_SensorRollerClosed") \
    X(POINT, SSR_SensorBinPresence, "SSR_SensorBinPresence") \
    X(POINT, SSR_SensorBinFull, "SSR_SensorBinFull") \
    X(POINT, SSR_SensorMotorOn, "SSR_SensorMotorOn") \
    X(POINT, SSR_SensorRollerOpen, "SSR_SensorRollerOpen") \
    X(POINT, SUI_LightOkOpenGreen, "SUI_LightOkOpenGreen") \
    X(POINT, SUI_LightBinInPlaceWhite, "SUI_LightBinInPlaceWhite") \
    X(POINT, SUI_Light100Blue, "SUI_Light100Blue") \
    X(POINT, SUI_Light75Green, "SUI_Light75Green") \
    X(POINT, SUI_Light50Green, "SUI_Light50Green") \
    X(POINT, SUI_Light25Green, "SUI_Light25Green") \
    X(POINT, SUI_LightDoNotOpenYellow, "SUI_LightDoNotOpenYellow") \
    X(GROUP, AI_LT_SensorSSUnderside, "AI_LT_SensorSSUnderside") \
    X(POINT, LT_SSUndersidePowerDrive, "LT_SSUndersidePowerDrive") \
    X(POINT, LT_CenterCupsUpDrive, "LT_CenterCupsUpDrive") \
    X(POINT, LT_CenterCupsDownDrive, "LT_CenterCupsDownDrive") \
    X(POINT, LT_CenterCupsVacDrive, "LT_CenterCupsVacDrive") \
    X(POINT, LT_LRCupsUpDrive, "LT_LRCupsUpDrive") \
    X(POINT, LT_LRCupsDownDrive, "LT_LRCupsDownDrive") \
    X(POINT, LT_LeftCupsVacDrive, "LT_LeftCupsVacDrive") \
    X(POINT, LT_RightCupsVacDrive, "LT_RightCupsVacDrive") \
    X(POINT, LT_CenteringUnlockDrive, "LT_CenteringUnlockDrive") \
    X(POINT, LT_WiffleLockDrive, "LT_WiffleLockDrive") \
    X(POINT, LT_PlateStopUpDrive, "LT_PlateStopUpDrive") \
    X(POINT, LT_PulloutLockDrive, "LT_PulloutLockDrive") \
    X(POINT, LT_SensorPlateStopUp, "LT_SensorPlateStopUp") \
    X(POINT, LT_SensorPlateStopDown, "LT_SensorPlateStopDown") \
    X(POINT, LT_SensorCenterCupsVac, "LT_SensorCenterCupsVac") \
    X(POINT, LT_SensorLeftCupsVac, "LT_SensorLeftCupsVac") \
    X(POINT, LT_SensorRightCupsVac, "LT_SensorRightCupsVac") \
    X(POINT, LT_SensorAccessPanelClosed, "LT_SensorAccessPanelClosed") \
    X(POINT, LT_Sensor1TableClosed, "LT_Sensor1TableClosed") \
    X(POINT, LT_Sensor2TableClosed, "LT_Sensor2TableClosed") \
    X(POINT, LT_SensorSSUnderside, "LT_SensorSSUnderside") \
    X(POINT, SE_Pusher1DownDrive, "SE_Pusher1DownDrive") \
    X(POINT, SPI_SensorSidePlateExit, "SPI_SensorSidePlateExit") \
    X(POINT, SPI_SensorSidePlateProcessor, "SPI_SensorSidePlateProcessor") \
    X(POINT, SPI_SensorBridgePosition, "SPI_SensorBridgePosition") \
    X(POINT, SPI_Busy, "SPI_Busy") \
    X(POINT, SPI_Ready, "SPI_Ready") \
    X(POINT, SPI_Fault, "SPI_Fault") \
    X(POINT, UT_UnloadTableTiltDrive, "UT_UnloadTableTiltDrive") \
    X(POINT, UT_UnloadTableUntiltDrive, "UT_UnloadTableUntiltDrive") \
    X(POINT, UT_CenterCupsRotateDrive, "UT_CenterCupsRotateDrive") \
    X(POINT, UT_CenterCupsUpDrive, "UT_CenterCupsUpDrive") \
    X(POINT, UT_CenterCupsVacDrive, "UT_CenterCupsVacDrive") \
    X(POINT, UT_LRCupsUpDrive, "UT_LRCupsUpDrive") \
    X(POINT, UT_LRCupsVacDrive, "UT_LRCupsVacDrive") \
    X(POINT, UT_CenterCupsLockDrive, "UT_CenterCupsLockDrive") \
    X(POINT, UT_SensorUnloadTableTilt, "UT_SensorUnloadTableTilt") \
    X(POINT, UT_SensorUnloadTableUntilt, "UT_SensorUnloadTableUntilt") \
    X(POINT, UT_SensorCenterCupsUnrotated, "UT_SensorCenterCupsUnrotated") \
    X(POINT, UT_SensorCenterCupsDown, "UT_SensorCenterCupsDown") \
    X(POINT, UT_SensorCenterCupsVac, "UT_SensorCenterCupsVac") \
    X(POINT, UT_SensorRotate, "UT_SensorRotate") \
    X(POINT, UT_SensorPlateDeflector, "UT_SensorPlateDeflector") \
    X(POINT, UT_SensorLeftCupsVac, "UT_SensorLeftCupsVac") \
    X(POINT, UT_SensorLeftCupsDown, "UT_SensorLeftCupsDown") \
    X(POINT, UT_SensorRightCupsVac, "UT_SensorRightCupsVac") \
    X(POINT, UT_SensorRightCupsDown, "UT_SensorRightCupsDown") \
    X(POINT, UT_SensorManualBypass1, "UT_SensorManualBypass1") \
    X(POINT, UT_SensorManualBypass2, "UT_SensorManualBypass2") \
    X(POINT, UT_SensorManualBypass3, "UT_SensorManualBypass3") \
    X(POINT, FH_SensorClosed, "FH_SensorClosed") \
    X(POINT, BC_SensorClosed, "BC_SensorClosed") \
    X(POINT, MBP_SensorDetected, "MBP_SensorDetected")
// clang-format on

enum MdhctpIo : u16 {
#define MDHCTP_IO_ENUM(kind, id, name) MDHIO_##id,
    MDHCTP_IO_LIST(MDHCTP_IO_ENUM)
#undef MDHCTP_IO_ENUM
        MDHIO_COUNT
};

extern IosPointHandle MDHCTP_Io[MDHIO_COUNT];

inline bool MDHCTP_PointRead(MdhctpIo point) {
    return IOS_PointRead(MDHCTP_Io[point]);
}
inline void MDHCTP_OutputWrite(MdhctpIo point, bool on) {
    IOS_OutputWrite(MDHCTP_Io[point], on);
}
inline bool MDHCTP_PointBypassed(MdhctpIo point) {
    return IOS_PointBypassGet(MDHCTP_Io[point]);
}

// One binding: a point or an analog group, its name and where its handle goes.
struct MdhctpIoBinding {
    bool group;
    const char* name;
    MdhctpIo slot;
};
// Looks every name of the table (ended by a null name) up, each fatal when
// it is missing.
void MDHCTPINIT_IoBind(const MdhctpIoBinding* table);
extern const MdhctpIoBinding MDHCTP_IO_BINDINGS[];

// ---- Option flags and the hardware configuration ----------------------------------------------

// Read once at start, in the order of the fields.
struct MdhctpOptions {
    u8 option_271;
    u8 autoloader;          // 274
    u8 mcu;                 // 519
    u8 scu;                 // 520
    u8 front_scu;           // 521
    u8 large_drum;          // 288
    u8 option_277;          // 277
    u8 dual_plate;          // 278
    u8 rotator;             // 280
    u8 right_to_left;       // 524
    u8 no_button;           // 264
    u8 processor_interface; // 285
    u8 load_101_degree;     // 529
    u8 zstage;              // 514
    u8 option_530;          // 530
};
extern MdhctpOptions MDHCTP_Options;

// Bits of "HardwareConfig" (4537).
inline constexpr u32 MDHCTP_HW_BETA = 0x1;
inline constexpr u32 MDHCTP_HW_PLATE_FUNNEL = 0x2;
inline constexpr u32 MDHCTP_HW_PLATE_WIDTH_SENSOR = 0x4;
inline constexpr u32 MDHCTP_HW_NEW_FLOAT = 0x8;
inline constexpr u32 MDHCTP_HW_ZSTAGE_CYCLE = 0x10;
inline constexpr u32 MDHCTP_HW_ZOLBIT_TEAM = 0x20;
inline constexpr u32 MDHCTP_HW_NEW_MCU_CART = 0x40;
inline constexpr u32 MDHCTP_HW_STACK_MEASURE = 0x80;
inline constexpr u32 MDHCTP_HW_DUMP_VALVE = 0x100;

// ---- Cached parameters ------------------------------------------------------------------------

// Group "mh" (5). Real values as counts of thousandths, except the doubles
// (mm).
struct MdhctpMhCache {
    s32 load_pos;
    s32 tec_park_pos;
    s32 te_clamp_pos;
    s32 sensor_acc;
    u16 media_in_engine;
    u32 reg_wait_delay;
    s32 dist_sensor_to_lec[3];
    u8 te_clamps_on_drum;
    s32 bm_horizontal_unload_offset;
    s32 bm_tilted_unload_offset;
    s32 bm_tilted_load_offset;
    s32 load_vel;
    s32 unload_vel;
    s32 bal_home_calib;
    s32 bal_away_calib;
    s32 tec_adjust;
    s32 load_button_timeout;
    u16 drum_vac_off_thresh;
    s32 zstage_gain;
    s32 zstage_spm;
    u16 zstage_msr;
    double zstage_zero;
    u16 enable_reg_check;
};

// Group "mhauto" (45), the same way.
struct MdhctpMhAutoCache {
    s32 fetcher_gain;
    s32 fetcher_spm;
    u16 fetcher_msr;
    s32 load_table_gain;
    s32 load_table_spm;
    u16 load_table_msr;
    s32 unload_table_gain;
    s32 unload_table_spm;
    u16 unload_table_msr;
    s32 ejector_gain;
    s32 ejector_spm;
    u16 ejector_msr;
    u32 ss_bin_level;
    s32 lt_dist_sensor_to_lec[3];
    s32 load_table_preload_distance;
    double ejector_engine_center_pos;
    double fetcher_engine_center_pos;
    double fetcher_away_park_pos;
    u32 total_mcu_motor_run_time;
    u8 media_on_fetcher;
    u8 media_on_load_table;
    u8 media_on_unload_table;
    u8 media_on_ejector;
    double ss_drop_off_position1;
    double ss_drop_off_position2;
    u32 hardware_config;
    double ss_grab_distance1;
    double ss_grab_distance2;
    double away_plate_portrait_adjust;
    u32 ss_bin_full_level;
};

extern MdhctpMhCache MDHCTP_Mh;
extern MdhctpMhAutoCache MDHCTP_MhAuto;

// Per bay (index bay - 1): cassette present (2107), stack shift in
// thousandths of a mm (2108), adaptive slipsheet threshold (2110, copies
// 0..3).
extern u8 MDHCTP_CassettePresent[MDH_BAYS_MAX];
extern s32 MDHCTP_StackShift[MDH_BAYS_MAX];
extern u16 MDHCTP_AdaptiveThresh[MDH_BAYS_MAX];

// The bay records (index bay - 1), each guarded by its semaphore, and the
// exit record under "MDHExit".
extern MDH_BayRecord MDHCTP_Bays[MDH_BAYS_MAX];
extern NU_SEMAPHORE MDHCTP_BaySemaphores[MDH_BAYS_MAX];
extern MDH_ExitRecord MDHCTP_Exit;
extern NU_SEMAPHORE MDHCTP_ExitSemaphore;

// Registers the groups "mh" and "mhauto" and fills their caches.
void MDHCTPINIT_ParametersLoad();

// ---- Shared kernel objects --------------------------------------------------------------------

// The cassette interference zone and the plenum shared by picker and fetcher.
extern NU_SEMAPHORE MDHCTP_CassetteSemaphore;
extern NU_SEMAPHORE MDHCTP_PlenumSemaphore;
// The drum servo's replies to the engine: one word each, room for 8.
extern NU_QUEUE MDHCTP_DrumQueue;

inline constexpr u16 MDHCTP_TIMERS = 13;
extern MDH_TimerSlot MDHCTP_Timers[MDHCTP_TIMERS];
extern NU_TIMER MDHCTP_BuzzerTimer;

// ---- Motors and actuators ---------------------------------------------------------------------

// The five motors, in the order they are looked up.
enum MdhctpMotor : u16 {
    MDHCTP_MOTOR_ZSTAGE,
    MDHCTP_MOTOR_FETCHER,
    MDHCTP_MOTOR_LOAD_TABLE,
    MDHCTP_MOTOR_UNLOAD_TABLE,
    MDHCTP_MOTOR_EJECTOR,
    MDHCTP_MOTORS,
};
extern SmcMotorHandle MDHCTP_MotorHandles[MDHCTP_MOTORS];
extern MDH_StepperMotion MDHCTP_Steppers[MDHCTP_MOTORS];
// Looks the motors up, prepares their motions and programs them from the
// cached parameters; a setting a motor refuses is recorded as a start-up
// warning.
void MDHCTPINIT_MotorsSetup();

inline constexpr u16 MDHCTP_ACTUATOR_RECORDS = 8;
extern MDH_ActuatorCommand MDHCTP_Actuators[MDHCTP_ACTUATOR_RECORDS];

// ---- State shared with the processors -----------------------------------------------------------

// A door-cycle wait: set by a processor, cleared by the door callback once
// the door has been opened and closed again.
struct MdhctpDoorWait {
    volatile u8 waiting;
    u8 seen_open;
};
extern MdhctpDoorWait MDHCTP_DoorWait;          // fetcher, unload table, ejector
extern MdhctpDoorWait MDHCTP_LoadTableDoorWait; // load table

// Set by the abort hook on an autoloader: the load table finds media left
// from a previous fault.
extern volatile u8 MDHCTP_LoadTablePreviousFault;
// Cleared when the MCU motor starts: the MCU no longer stands at a pick
// position.
extern volatile u8 MDHCTP_McuAtPickPosition;
// Set by the fetcher when it starts the slipsheet roller and wants the
// compactor run when the roller stops.
extern volatile u8 MDHCTP_CompactorRequested;

// The engine's marks that roller, leading-edge clamp and backbone have been
// actuated since power-up; cleared when an emergency stop or pressure abort
// clears, so that the next actuation counts as the first again.
struct MdhctpFirstActuation {
    u8 roller;
    u8 lec;
    u8 backbone;
};
extern MdhctpFirstActuation MDHCTP_EngineActuated;

// Drum positions (millidegrees) latched by the plate-length latches 13, 14
// and 15 (index latch - 13).
inline constexpr u16 MDHCTP_LATCH_FIRST = 13;
extern volatile u32 MDHCTP_LatchPositions[3];

// Light groups.
extern u16 MDHCTP_RegistrationLights;
extern u16 MDHCTP_StartButtonLight;
extern u16 MDHCTP_LightRateMultiple;
