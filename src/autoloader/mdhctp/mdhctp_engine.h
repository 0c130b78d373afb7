// The engine (processor 4, "Engine"): puts a plate onto the imaging drum and
// takes it off again. It owns the drum positions used for loading, the
// backbone with the trailing-edge clamps, the leading-edge clamp, the load
// roller, the plate door, the drum vacuum, the balancer, the registration
// pins of the leading edge and the head (Z) stage.
//
// Every engine action has the shape of a step function: it checks, acts,
// records its error and buttons with MDHCORE_ErrorSet(4, ...) on a failure
// and returns its success.
#pragma once

#include <atomic>

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_kit.h"
#include "media/mdh/mdh.h"

// ---- Processor, checks and queries --------------------------------------------------------------

// ---- Drum operations ----------------------------------------------------------------------------

// ---- Plate loading and trailing-edge measurement
// --------------------------------------------------

// ---- Actuators ----------------------------------------------------------------------------------

// ---- Backbone -----------------------------------------------------------------------------------

// ---- Trailing-edge clamp transfer ---------------------------------------------------------------

// ---- Head (Z) stage
// ------------------------------------------------------------------------------

// ---- Drum balancing
// ------------------------------------------------------------------------------

// ---- Step functions -----------------------------------------------------------------------------

// ---- Registration continuity and verification
// ----------------------------------------------------

inline constexpr u16 MDHCTPENGINE_ERR_REG_CONTINUITY_MANUAL = 40623;
inline constexpr u16 MDHCTPENGINE_ERR_REG_PINS = 40679;
inline constexpr u16 MDHCTPENGINE_ERR_REG_FAILED = 40727;
inline constexpr u16 MDHCTPENGINE_ERR_REG_PIN_HIT = 40731;
inline constexpr u16 MDHCTPENGINE_ERR_REG_STUCK = 40733;
inline constexpr u16 MDHCTPENGINE_ERR_REG_CONTINUITY = 40735;
inline constexpr u16 MDHCTPENGINE_ERR_REG_MONITOR_ON = 40736;
inline constexpr u16 MDHCTPENGINE_ERR_REG_MONITOR_OFF = 40737;

// EnableRegCheck (526): the continuity check and the autoloader verification
// enforce the pin contact.
inline constexpr u16 MDHCTPENGINE_REG_CHECK_CONTINUITY = 0x1;
inline constexpr u16 MDHCTPENGINE_REG_CHECK_VERIFY = 0x2;

// Set once the continuity check has reported the plate clamped (5306) in
// this load; cleared by "Preparing for load".
extern std::atomic<u8> MDHCTPENGINE_PlateClampedReported;

// Where the registration-pin numbers come from; tests put a model here.
using MdhctpEnginePinsGetter = u16 (*)(u8 plate, u8 stacks, u32 subscan_um, u8 portrait, u8* home,
                                       u8* away);
extern MdhctpEnginePinsGetter MDHCTPENGINE_PinsGet;

bool MDHCTPENGINE_RegistrationInit();
// All pin drives on for 20 ticks: a sensor found on is stuck (40733).
bool MDHCTPENGINE_RegistrationInitSecondary();
// Autoloader: waits for the load table's verdict, then verifies the pins.
bool MDHCTPENGINE_RegistrationVerifyStep();
bool MDHCTPENGINE_ReRegistrationTrigger();
// Turns the drum back to the LEC position and opens the LEC.
bool MDHCTPENGINE_RegistrationRecoverStep();
// The load middle table's classifiers of the engine's error.
bool MDHCTPENGINE_RegistrationErrorCheck();
bool MDHCTPENGINE_RegistrationErrorCheckNot();
bool MDHCTPENGINE_RecoverableErrorCheck();
bool MDHCTPENGINE_RecoverableErrorCheckResume();
// Manual: waits while the operator pushes the plate against the pins.
bool MDHCTPENGINE_RegistrationContinuityWait();
// Autoloader: the pins the load table registered against have contact.
bool MDHCTPENGINE_RegistrationContinuityVerify();
// Closes the LEC and watches the pin and block contacts while it closes.
bool MDHCTPENGINE_RegistrationContinuityCheck();
// "lec offcont": 50 samples of every contact, printed.
bool MDHCTPENGINE_RegistrationContinuityTest();

// Least forms until the merge (owned by another area):
extern std::atomic<u32> MDHCTPENGINE_AutoLoadStatus;
inline constexpr u32 MDHCTPENGINE_AUTOLOAD_INCOMPLETE = 0;
inline constexpr u32 MDHCTPENGINE_AUTOLOAD_COMPLETE = 1;
inline constexpr u32 MDHCTPENGINE_AUTOLOAD_FAILED = 2;
inline constexpr u16 MDHCTPENGINE_ERR_LEC_POSITION = 40686;
inline constexpr u16 MDHCTPENGINE_ERR_MEDIA_SHORT = 40658;
inline constexpr u16 MDHCTPENGINE_ERR_MEDIA_LONG = 40659;
bool MDHCTPENGINE_CommandCheck(const char* name);
bool MDHCTPENGINE_EngineCheck();
bool MDHCTPENGINE_Simulated();
bool MDHCTPENGINE_AutoDrumToLecUnloadShortest();
bool MDHCTPENGINE_AutoDrumToTecUnload();
bool MDHCTPENGINE_AutoLoadPrepareStep();
bool MDHCTPENGINE_AutoLoadStartStep();
bool MDHCTPENGINE_AutoLoadStatusCompleteSet();
bool MDHCTPENGINE_AutoLoadStatusFailedSet();
bool MDHCTPENGINE_AutoLoadStatusIncompleteSet();
bool MDHCTPENGINE_AutoRemovePlatePrompt();
bool MDHCTPENGINE_AutoUnloadPrepareStep();
bool MDHCTPENGINE_AutoUnloadStartStep();
bool MDHCTPENGINE_AutoUserPrompt();
bool MDHCTPENGINE_BackboneCalibrate();
bool MDHCTPENGINE_BackboneHorizontalLoad();
bool MDHCTPENGINE_BackboneHorizontalUnload();
bool MDHCTPENGINE_BackboneHorizontalUnloadNoWait();
bool MDHCTPENGINE_BackboneInit();
bool MDHCTPENGINE_BackboneTiltedLoad();
bool MDHCTPENGINE_BackboneTiltedUnloadNoWait();
bool MDHCTPENGINE_BalanceWeightInit();
bool MDHCTPENGINE_BalancerCalibrate();
bool MDHCTPENGINE_ButtonWaitStep();
bool MDHCTPENGINE_CalibrateStartStep();
bool MDHCTPENGINE_CancelCheck();
bool MDHCTPENGINE_ClampsToParkPrompt();
bool MDHCTPENGINE_DrumBalanceStep();
bool MDHCTPENGINE_DrumIdle();
bool MDHCTPENGINE_DrumInit();
bool MDHCTPENGINE_DrumInitializedCheck();
bool MDHCTPENGINE_DrumToLecLoad();
bool MDHCTPENGINE_DrumToLecUnloadShortest();
bool MDHCTPENGINE_DrumToRollerLoad();
bool MDHCTPENGINE_DrumToTecUnload();
bool MDHCTPENGINE_DrumVacuumInit();
bool MDHCTPENGINE_DrumVacuumOffDelayed();
bool MDHCTPENGINE_DumpValveOffNoWait();
bool MDHCTPENGINE_DumpValveOn();
bool MDHCTPENGINE_FinishStep();
bool MDHCTPENGINE_LecInit();
bool MDHCTPENGINE_LecOff();
bool MDHCTPENGINE_LecOffCheck();
bool MDHCTPENGINE_LecOn();
bool MDHCTPENGINE_LecUnloadPositionCheck();
bool MDHCTPENGINE_LoadPrepareStep();
bool MDHCTPENGINE_LoadStartStep();
bool MDHCTPENGINE_LoadTableEmptyCheck();
bool MDHCTPENGINE_LoadTableMediaCheck();
bool MDHCTPENGINE_MediaFullCheck();
bool MDHCTPENGINE_MediaFullSet();
bool MDHCTPENGINE_MediaLoadStep();
bool MDHCTPENGINE_MediaOffCheck();
bool MDHCTPENGINE_MediaOffSet();
bool MDHCTPENGINE_MediaPartialCheck();
bool MDHCTPENGINE_MediaPartialSet();
bool MDHCTPENGINE_MediaRemovalWaitStep();
bool MDHCTPENGINE_MediaUnloadToLoadTable();
bool MDHCTPENGINE_MediaUnloadToUnloadTable();
bool MDHCTPENGINE_PlateDoorClose();
bool MDHCTPENGINE_PlateDoorInit();
bool MDHCTPENGINE_PlateDoorOpen();
bool MDHCTPENGINE_PlateLengthSensorCalibrate();
bool MDHCTPENGINE_RegistrationWaitStep();
bool MDHCTPENGINE_ReleaseLoadTableCheckStep();
bool MDHCTPENGINE_RemovePlatePrompt();
bool MDHCTPENGINE_RollerInit();
bool MDHCTPENGINE_RollerOff();
bool MDHCTPENGINE_RollerOn();
bool MDHCTPENGINE_StartNextSequence();
bool MDHCTPENGINE_StartStep();
bool MDHCTPENGINE_StatusLightsMediaLoading();
bool MDHCTPENGINE_StatusLightsMediaUnloading();
bool MDHCTPENGINE_StatusLightsOff();
bool MDHCTPENGINE_StatusLightsWaitingForMedia();
bool MDHCTPENGINE_StatusLightsWaitingForRemoval();
bool MDHCTPENGINE_TeClampsNotOnBackboneCheck();
bool MDHCTPENGINE_TeClampsOnBackboneCheck();
bool MDHCTPENGINE_TeClampsPositionCheck();
bool MDHCTPENGINE_TecGetClamps();
bool MDHCTPENGINE_TecGetClampsPark();
bool MDHCTPENGINE_TecInit();
bool MDHCTPENGINE_TecLock();
bool MDHCTPENGINE_TecPutClamps();
bool MDHCTPENGINE_UnloadPrepareStep();
bool MDHCTPENGINE_UnloadStartStep();
bool MDHCTPENGINE_UserPrompt();

// ---- Step tables --------------------------------------------------------------------------------

// The sixteen engine tables. Table codes 7665-7679 run them; 7671 runs the
// autoloader or the manual release table by the machine's option.
extern const MDH_SequenceStep MDHCTPENGINE_CALIBRATE_TABLE[];                     // 7666, manual
extern const MDH_SequenceStep MDHCTPENGINE_PLATE_LENGTH_SENSOR_CALIBRATE_TABLE[]; // 7668
extern const MDH_SequenceStep MDHCTPENGINE_INIT_TABLE[];                          // 7669, manual
extern const MDH_SequenceStep MDHCTPENGINE_LOAD_TABLE[];                          // 7670, manual
extern const MDH_SequenceStep MDHCTPENGINE_RELEASE_TABLE[];                       // 7671, manual
extern const MDH_SequenceStep MDHCTPENGINE_UNLOAD_TABLE[];                        // 7672, manual
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_CALIBRATE_DUMMY_TABLE[];          // 7665
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_CALIBRATE_TABLE[];                // 7667
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_INIT_TABLE[];                     // 7673
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_LOAD_START_TABLE[];               // 7674
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_LOAD_MIDDLE_TABLE[];              // 7675
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_LOAD_END_TABLE[];                 // 7676
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_UNLOAD_PREPARE_TABLE[];           // 7677
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_UNLOAD_START_TABLE[];             // 7678
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_UNLOAD_END_TABLE[];               // 7679
extern const MDH_SequenceStep MDHCTPENGINE_AUTO_RELEASE_TABLE[]; // 7671, autoloader

// Checks the sixteen tables (start-up).
void MDHCTPENGINE_TablesCheck();
