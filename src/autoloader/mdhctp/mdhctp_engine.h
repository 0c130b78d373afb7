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

// Where the balancer arms must stand for a plate (stacks, main scan, sub scan
// and thickness in micrometres, density as the media record gives it): the
// first and the second arm's target in millidegrees. Answers 0 or the error
// (40637, 40640) and records nothing, so that the console may ask it while
// the engine runs a command.
u16 MDHCTPENGINE_BalancerCalculateStatus(u8 stacks, u32 mainscan_um, u32 subscan_um,
                                         u32 thickness_um, u16 density, u32* first, u32* second);
// The same for the engine's own actions: a failure is recorded on the engine
// with buttons 13.
bool MDHCTPENGINE_BalancerCalculate(u8 stacks, u32 mainscan_um, u32 subscan_um, u32 thickness_um,
                                    u16 density, u32* first, u32* second);
// Whether an arm stands within 1000 millidegrees of its target (records no
// error).
bool MDHCTPENGINE_BalancerArmCheck(u32 position, u32 target);
// Balances the drum for the plate of the running command (code 7661).
bool MDHCTPENGINE_DrumBalance();
// Finds and prints the four arm positions (code 7662).
bool MDHCTPENGINE_BalanceWeightFind();
// Calibrates the two balancer sensors against the tab centres (code 7663).
bool MDHCTPENGINE_BalancerCalibrate();
// Brings `sensor` onto a tab near the drum position; the error (buttons 13)
// when none is found.
bool MDHCTPENGINE_BalancerSensorSearch(MdhctpIo sensor, u16 error);
// The drum position at the centre of the tab on `sensor`.
bool MDHCTPENGINE_BalancerTabCenter(MdhctpIo sensor, u16 error, u32* centre);
// Traces the arm correction on fixed sample positions (code 7686).
bool MDHCTPENGINE_BalancerArmCorrectionTest();

// ---- Step functions -----------------------------------------------------------------------------

// The media in the engine.
bool MDHCTPENGINE_MediaFullSet();
bool MDHCTPENGINE_MediaPartialSet();
bool MDHCTPENGINE_MediaOffSet();
bool MDHCTPENGINE_MediaFullCheck();
bool MDHCTPENGINE_MediaPartialCheck();
bool MDHCTPENGINE_MediaOffCheck();
bool MDHCTPENGINE_MediaNotFullCheck();

// Start and preparation.
bool MDHCTPENGINE_StartStep();
bool MDHCTPENGINE_LoadStartStep();
bool MDHCTPENGINE_AutoLoadStartStep();
bool MDHCTPENGINE_UnloadStartStep();
bool MDHCTPENGINE_AutoUnloadStartStep();
bool MDHCTPENGINE_CalibrateStartStep();
bool MDHCTPENGINE_LoadPrepareStep();
bool MDHCTPENGINE_AutoLoadPrepareStep();
bool MDHCTPENGINE_UnloadPrepareStep();
bool MDHCTPENGINE_AutoUnloadPrepareStep();
bool MDHCTPENGINE_StartNextSequence();
// "Finish": always passes.
bool MDHCTPENGINE_FinishStep();
// Manual machines: a long plate needs the drop table closed (40691).
bool MDHCTPENGINE_DropTableCheck();

// Waits and operator steps.
bool MDHCTPENGINE_RegistrationWaitStep();
bool MDHCTPENGINE_ButtonWaitStep();
bool MDHCTPENGINE_MediaRemovalWaitStep();
bool MDHCTPENGINE_StartButtonWait();
// Prompts: each fails with its operator message.
bool MDHCTPENGINE_RemovePlatePrompt();
bool MDHCTPENGINE_UserPrompt();
bool MDHCTPENGINE_AutoRemovePlatePrompt();
bool MDHCTPENGINE_AutoUserPrompt();
bool MDHCTPENGINE_ClampsToParkPrompt();

// The autoloader's release: the load table takes a plate back.
bool MDHCTPENGINE_ReleaseLoadTableCheckStep();

// The automatic load status: INCOMPLETE, COMPLETE, FAILED.
bool MDHCTPENGINE_AutoLoadStatusIncompleteSet();
bool MDHCTPENGINE_AutoLoadStatusCompleteSet();
bool MDHCTPENGINE_AutoLoadStatusFailedSet();

// "Drum balance".
bool MDHCTPENGINE_DrumBalanceStep();

// Least forms until the merge (owned by another area):
// processor and checks
bool MDHCTPENGINE_CommandCheck(const char* name);
bool MDHCTPENGINE_EngineCheck();
// drum operations
bool MDHCTPENGINE_DrumInit();
bool MDHCTPENGINE_DrumMove(s32 position, s32 velocity, bool shortest);
bool MDHCTPENGINE_DrumMoveRelative(s32 delta, s32 velocity, bool shortest);
bool MDHCTPENGINE_DrumToLecLoad();
// plate loading
bool MDHCTPENGINE_LoadTableEmptyCheck();
bool MDHCTPENGINE_LoadTableMediaCheck();
bool MDHCTPENGINE_LoadTableEmptyWait();
// actuators
bool MDHCTPENGINE_RollerOff();
bool MDHCTPENGINE_LecOn();
bool MDHCTPENGINE_LecOff();
bool MDHCTPENGINE_PlateDoorOpen();
bool MDHCTPENGINE_PlateDoorClose();
bool MDHCTPENGINE_AwayWeightRetract();
bool MDHCTPENGINE_AwayWeightExtend();
bool MDHCTPENGINE_HomeWeightRetract();
bool MDHCTPENGINE_HomeWeightExtend();
bool MDHCTPENGINE_DrumVacuumOn();
bool MDHCTPENGINE_DrumVacuumOnNoWait();
bool MDHCTPENGINE_DumpValveOnNoWait();
bool MDHCTPENGINE_DumpValveOff();
bool MDHCTPENGINE_DumpValveOffNoWait();
// backbone
bool MDHCTPENGINE_BackboneHorizontalLoad();
bool MDHCTPENGINE_BackboneHorizontalLoadNoWait();
bool MDHCTPENGINE_BackboneHorizontalUnload();
bool MDHCTPENGINE_BackboneTiltedUnload();
// head (Z) stage
bool MDHCTPENGINE_ZStageInit();
bool MDHCTPENGINE_ZStageHomeAndLock();
bool MDHCTPENGINE_ZStagePosition();
// registration
extern std::atomic<u8> MDHCTPENGINE_PlateClampedReported;
bool MDHCTPENGINE_RegistrationContinuityWait();
bool MDHCTPENGINE_RegistrationInit();
bool MDHCTPENGINE_RegistrationInitSecondary();
bool MDHCTPENGINE_RegistrationVerifyStep();
bool MDHCTPENGINE_RegistrationContinuityCheck();
bool MDHCTPENGINE_RegistrationErrorCheck();
bool MDHCTPENGINE_RegistrationErrorCheckNot();
bool MDHCTPENGINE_RecoverableErrorCheck();
bool MDHCTPENGINE_RecoverableErrorCheckResume();
bool MDHCTPENGINE_RegistrationRecoverStep();
bool MDHCTPENGINE_ReRegistrationTrigger();

// ---- Registration continuity and verification
// ----------------------------------------------------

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
