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

// Automatic load status (EngineAutoLoadStatus): written by the autoloader
// load tables, read by the load table's recovery check.
inline constexpr u32 MDHCTPENGINE_AUTOLOAD_INCOMPLETE = 0;
inline constexpr u32 MDHCTPENGINE_AUTOLOAD_COMPLETE = 1;
inline constexpr u32 MDHCTPENGINE_AUTOLOAD_FAILED = 2;
extern std::atomic<u32> MDHCTPENGINE_AutoLoadStatus;

// Error codes of the processor and the drum operations.
inline constexpr u16 MDHCTPENGINE_ERR_MEDIA_PARTIAL = 40629;
inline constexpr u16 MDHCTPENGINE_ERR_DRUM_SPINNING = 40635;
inline constexpr u16 MDHCTPENGINE_ERR_DRUM_POSITION = 40636;
inline constexpr u16 MDHCTPENGINE_ERR_BACKBONE_POSITION = 40682;
inline constexpr u16 MDHCTPENGINE_ERR_LEC_POSITION = 40686;
inline constexpr u16 MDHCTPENGINE_ERR_TEC_POSITION = 40687;
inline constexpr u16 MDHCTPENGINE_ERR_LOAD_TABLE_MEDIA = 40693;
inline constexpr u16 MDHCTPENGINE_ERR_FLYOFF = 40724;

// The descriptor entries of processor 4. The task entry chooses the manual
// or the autoloader alternate tables by option Autoloader.
void MDHCTPENGINE_TaskEntry(UNSIGNED argc, VOID* argv);
bool MDHCTPENGINE_CommandProcess(MsgRecord* message);
bool MDHCTPENGINE_SuspendHook();

// The two table codes without a sender before (7665, 7679).
u16 MDHCTPENGINE_AutoCalibrateDummySend(void* data, MDH_Callback callback,
                                        MDS_Arguments* arguments);
u16 MDHCTPENGINE_AutoUnloadEndSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);

// Opens every engine action: traces `name` (when given), refuses on an
// abort, and outside simulation on a safety loop fault (buttons 1).
bool MDHCTPENGINE_CommandCheck(const char* name);
// The command check, then the flyoff test: a flyoff writes the media off
// and records 40724 with Media Removed.
bool MDHCTPENGINE_EngineCheck();
// The handler's switch or the engine's flag 2.
bool MDHCTPENGINE_Simulated();
// Waits `ticks` on the engine's countdown; false on an abort.
bool MDHCTPENGINE_TimerWait(u32 ticks);
// Step "Checking for cancel": false (with 5305 sent) when the command is
// cancelled.
bool MDHCTPENGINE_CancelCheck();
// The status-light steps: off, waiting for media, media loading, media
// unloading, waiting for media removal.
bool MDHCTPENGINE_StatusLightsOff();
bool MDHCTPENGINE_StatusLightsWaitingForMedia();
bool MDHCTPENGINE_StatusLightsMediaLoading();
bool MDHCTPENGINE_StatusLightsMediaUnloading();
bool MDHCTPENGINE_StatusLightsWaitingForRemoval();

// Queries for the other processors and the scheduler.
bool MDHCTPENGINE_IsMediaPartial();
bool MDHCTPENGINE_IsMediaFull();
u16 MDHCTPENGINE_PlateRecoveryGet(u32* status);
u16 MDHCTPENGINE_PlateRecoverySet(u32 status);

// The console's Z stage jog and move (7621, 7622) take the service pair of
// the load table's jog and move (MdhctpServiceMove: micrometres, micrometres
// per second, 0 the default) through the command's motion parameters.

// ---- Drum operations ----------------------------------------------------------------------------

// The drum's pending command: 7200 while nothing is outstanding, 7601 while
// a drum command waits for its answer on "MDHDRMQ".
inline constexpr u16 MDHCTPENGINE_DRUM_IDLE = 7200;
inline constexpr u16 MDHCTPENGINE_DRUM_PENDING = 7601;
inline constexpr u32 MDHCTPENGINE_WINDOW = 500; // millidegrees either side
inline constexpr u32 MDHCTPENGINE_CIRCLE = 360000;

// The drum servo's answer callback and the stop's release-only callback.
u16 F_CallbackFn(MsgRecord* message, void* user_argument);
u16 MDHCTPENGINE_DrumStopCallback(MsgRecord* message, void* user_argument);

bool MDHCTPENGINE_DrumInit();
bool MDHCTPENGINE_DrumStatic();
bool MDHCTPENGINE_DrumIdle();
bool MDHCTPENGINE_DrumMove(s32 position, s32 velocity, bool shortest);
bool MDHCTPENGINE_DrumMoveRelative(s32 delta, s32 velocity, bool shortest);
bool MDHCTPENGINE_DrumStoppedCheck();
bool MDHCTPENGINE_DrumInitializedCheck();
// Sends a stop with the release-only callback.
bool MDHCTPENGINE_DrumStopSend();

// Position checks.
bool MDHCTPENGINE_DrumPositionCheck(u32 target);
bool MDHCTPENGINE_LecUnloadPositionCheck();
bool MDHCTPENGINE_TecActuationPositionCheck(u32 position);
// The drum offset of the backbone's position; false (40682) when unknown.
bool MDHCTPENGINE_BackboneOffsetGet(s32* offset);

// Drum targets.
bool MDHCTPENGINE_DrumToRoller();
bool MDHCTPENGINE_DrumToLec();
bool MDHCTPENGINE_DrumToTec();
bool MDHCTPENGINE_DrumToPark();
bool MDHCTPENGINE_DrumToParkActuation();
bool MDHCTPENGINE_DrumToRollerLoad();
bool MDHCTPENGINE_DrumToRollerUnload();
bool MDHCTPENGINE_DrumToLecLoad();
bool MDHCTPENGINE_DrumToLecUnload();
bool MDHCTPENGINE_DrumToLecUnloadShortest();
bool MDHCTPENGINE_AutoDrumToLecUnloadShortest();
bool MDHCTPENGINE_DrumToTecUnload();
bool MDHCTPENGINE_AutoDrumToTecUnload();

// Unloads with the roller and backbone released on the way.
bool MDHCTPENGINE_MediaUnloadToLoadTable();
bool MDHCTPENGINE_MediaUnloadToUnloadTable();

// Calibration and the offset setters.
bool MDHCTPENGINE_PositionsCalibrate();
bool MDHCTPENGINE_LecPositionSet();
bool MDHCTPENGINE_BmForwardOffsetSet();
bool MDHCTPENGINE_BmBackOffsetSet();
bool MDHCTPENGINE_BackboneCalibrate();

// The drum request the load's measuring loop needs: a move sent without
// waiting (0, or the servo's refusal), its answer looked for without
// waiting (true once it came, with the drum's result), the wait for
// standstill, and a wait given up on an abort (its late answer is dropped).
u16 MDHCTPENGINE_DrumMoveStart(s32 position, s32 velocity, bool shortest);
bool MDHCTPENGINE_DrumAnswerPoll(u16* result);
bool MDHCTPENGINE_DrumStillWait();
void MDHCTPENGINE_DrumWaitAbandon();

// ---- Plate loading and trailing-edge measurement ------------------------------------------------

inline constexpr u16 MDHCTPENGINE_ERR_CALIBRATE_BYPASSED = 40652;
inline constexpr u16 MDHCTPENGINE_ERR_LENGTH_UNEXPECTED = 40624;
inline constexpr u16 MDHCTPENGINE_ERR_NO_MEDIA_ON_LOAD_TABLE = 40628;
inline constexpr u16 MDHCTPENGINE_ERR_MEDIA_SHORT = 40658;
inline constexpr u16 MDHCTPENGINE_ERR_MEDIA_LONG = 40659;
inline constexpr u16 MDHCTPENGINE_ERR_REMOVE_FROM_LOAD_TABLE = 40693;

// A latch that has not latched holds this position.
inline constexpr u32 MDHCTPENGINE_NOT_LATCHED = 360001;
// Shorter than this (micrometres), the plate stops the drum at once.
inline constexpr u32 MDHCTPENGINE_SHORT_STOP = 25000;

// Wraps the plate onto the drum up to the trailing-edge clamps while the
// plate length sensors measure it: a plate shorter or longer than the job
// by the sensor accuracy fails with 40658 or 40659.
bool MDHCTPENGINE_MediaLoadFull();
// Step "Load media": the load with measurement; a plate of the wrong length
// is turned back onto the load table and the length error stands.
bool MDHCTPENGINE_MediaLoadStep();
// Step "Calibrate media": stores each used sensor's distance to the
// leading-edge clamp from a plate of the job's exact length.
bool MDHCTPENGINE_PlateLengthSensorCalibrate();
// Media on the load table where this job's plate lies (40628).
bool MDHCTPENGINE_LoadTableMediaCheck();
// No media on any plate length sensor (40693).
bool MDHCTPENGINE_LoadTableEmptyCheck();
// Waits, without a time-out, until the load table stays empty.
bool MDHCTPENGINE_LoadTableEmptyWait();

// ---- Actuators ----------------------------------------------------------------------------------

inline constexpr u16 MDHCTPENGINE_ERR_ROLLER_TIMEOUT = 40616;
inline constexpr u16 MDHCTPENGINE_ERR_LEC_TIMEOUT = 40663;
inline constexpr u16 MDHCTPENGINE_ERR_TEC_TIMEOUT = 40664;
inline constexpr u16 MDHCTPENGINE_ERR_BALANCER_TIMEOUT = 40673;
inline constexpr u16 MDHCTPENGINE_ERR_ROLLER_ON = 40675;
inline constexpr u16 MDHCTPENGINE_ERR_LEC_OPEN = 40677;
inline constexpr u16 MDHCTPENGINE_ERR_PLATE_DOOR_TIMEOUT = 40688;
inline constexpr u16 MDHCTPENGINE_ERR_PLATE_DOOR_OPEN = 40689;
inline constexpr u16 MDHCTPENGINE_ERR_DRUM_VACUUM_TIMEOUT = 40729;

// The drum's continuous current (thousandths of an ampere) while the
// clamp actuator works, and while the leading-edge clamp stands open.
inline constexpr s32 MDHCTPENGINE_DRUM_CURRENT_ACTUATING = 5000;
inline constexpr s32 MDHCTPENGINE_DRUM_CURRENT_OPEN = 1000;

bool MDHCTPENGINE_PlateDoorInit();
bool MDHCTPENGINE_PlateDoorClose();
bool MDHCTPENGINE_PlateDoorOpen();
bool MDHCTPENGINE_PlateDoorClosedCheck();
bool MDHCTPENGINE_RollerInit();
bool MDHCTPENGINE_RollerOn();
bool MDHCTPENGINE_RollerOff();
bool MDHCTPENGINE_RollerOffNoWait();
bool MDHCTPENGINE_RollerOffCheck();
// The leading-edge clamp: "on" opens it, "off" closes it.
bool MDHCTPENGINE_LecInit();
bool MDHCTPENGINE_LecOn();
bool MDHCTPENGINE_LecOnForce();
bool MDHCTPENGINE_LecOff();
bool MDHCTPENGINE_LecOffNoWait();
bool MDHCTPENGINE_LecLock();
bool MDHCTPENGINE_LecLockNoWait();
bool MDHCTPENGINE_LecUnlock();
bool MDHCTPENGINE_LecOffCheck();
// The trailing-edge clamps, opened and closed by the same actuator.
bool MDHCTPENGINE_TecInit();
bool MDHCTPENGINE_TecOn();
bool MDHCTPENGINE_TecOnForce();
bool MDHCTPENGINE_TecOff();
bool MDHCTPENGINE_TecLock();
bool MDHCTPENGINE_TecUnlock();
bool MDHCTPENGINE_TecUnlockNoWait();
bool MDHCTPENGINE_BalanceWeightInit();
bool MDHCTPENGINE_AwayWeightRetract();
bool MDHCTPENGINE_AwayWeightExtend();
bool MDHCTPENGINE_HomeWeightRetract();
bool MDHCTPENGINE_HomeWeightExtend();
// Drum vacuum: one pump and a dump valve (HardwareConfig 0x100) or two
// pumps.
bool MDHCTPENGINE_DrumVacuumInit();
bool MDHCTPENGINE_DrumVacuumOn();
bool MDHCTPENGINE_DrumVacuumOnNoWait();
bool MDHCTPENGINE_DrumVacuumOff();
bool MDHCTPENGINE_DrumVacuumOffNoCheck();
bool MDHCTPENGINE_DrumVacuumOffDelayed();
bool MDHCTPENGINE_DumpValveOn();
bool MDHCTPENGINE_DumpValveOnNoWait();
bool MDHCTPENGINE_DumpValveOff();
bool MDHCTPENGINE_DumpValveOffNoWait();
// "engine time": times every actuator from a start state and prints the
// report; needs no plate on the drum.
bool MDHCTPENGINE_TimeMeasure();
// ---- Backbone -----------------------------------------------------------------------------------

// Backbone position codes, from the position sensors and the commanded
// drives.
inline constexpr u16 MDHCTP_BACKBONE_UNKNOWN = 0;
inline constexpr u16 MDHCTP_BACKBONE_HORIZONTAL_UNLOAD = 1;
inline constexpr u16 MDHCTP_BACKBONE_TILTED_UNLOAD = 2;
inline constexpr u16 MDHCTP_BACKBONE_HORIZONTAL_LOAD = 4;
// The three-sensor backbone: one sensor shows horizontal load and tilted
// unload.
inline constexpr u16 MDHCTP_BACKBONE_HORIZONTAL_LOAD_TILTED_UNLOAD = 6;
inline constexpr u16 MDHCTP_BACKBONE_TILTED_LOAD = 8;

inline constexpr u16 MDHCTP_ERR_BACKBONE_TIMEOUT = 40681;
inline constexpr u16 MDHCTP_ERR_ENGINE_NOT_CLEAR = 40726;

// Four position sensors when exactly one of the options Large Drum and
// 101 Degree Load is on; three (a shared horizontal load / tilted unload
// sensor) otherwise.
bool MDHCTPENGINE_BackboneFourSensors();
// The position code (traced); 4 when simulated.
u16 MDHCTPENGINE_BackbonePositionGet();
// Moves that wait for the position sensors.
bool MDHCTPENGINE_BackboneTiltedLoad();
bool MDHCTPENGINE_BackboneHorizontalLoad();
bool MDHCTPENGINE_BackboneTiltedUnload();
bool MDHCTPENGINE_BackboneHorizontalUnload();
// Moves that only switch the drives; each waits as its waiting move does
// when the sensor that confirms its target is bypassed.
bool MDHCTPENGINE_BackboneTiltedLoadNoWait();
bool MDHCTPENGINE_BackboneHorizontalLoadNoWait();
bool MDHCTPENGINE_BackboneTiltedUnloadNoWait();
bool MDHCTPENGINE_BackboneHorizontalUnloadNoWait();
// Moves the backbone to the position its sensors show (tilted load when
// they show none), or to horizontal load on a machine without the
// autoloader.
bool MDHCTPENGINE_BackboneInit();
// For the unload table before it tilts: 0 when the backbone stands in a
// known position other than horizontal unload, else 40726.
u16 MDHCTPENGINE_BackboneTiltCheck();
// What the horizontal moves ask the unload table on an autoloader (0: it is
// untilted); tests put their own answer in its place.
extern u16 (*MDHCTPENGINE_UnloadTableUntilt)();

// ---- Trailing-edge clamp transfer ---------------------------------------------------------------

inline constexpr u16 MDHCTP_ERR_CLAMPS_NOT_ON_BACKBONE = 40607;
inline constexpr u16 MDHCTP_ERR_CLAMPS_ON_BACKBONE = 40608;
inline constexpr u16 MDHCTP_ERR_CLAMPS_POSITION = 40685;
// The stored clamp position while the clamps are on the backbone.
inline constexpr s32 MDHCTP_TEC_POS_NONE = -1000;

// Whether the clamps are on the drum: the stored state, corrected (and
// stored) from TEC_SensorClamp unless that sensor is bypassed.
bool MDHCTPENGINE_TecClampsStateCheck();
// Clamps from the drum onto the backbone.
bool MDHCTPENGINE_TecGetClamps();
bool MDHCTPENGINE_TecGetClampsForce();
bool MDHCTPENGINE_TecGetClampsServicePark();
bool MDHCTPENGINE_TecGetClampsPark();
bool MDHCTPENGINE_TecGetClampsSaved();
// Clamps from the backbone onto the drum at its current position.
bool MDHCTPENGINE_TecPutClamps();
bool MDHCTPENGINE_TecPutClampsForce();
bool MDHCTPENGINE_TecPutClampsServicePark();
// Checks of the step tables.
bool MDHCTPENGINE_TeClampsOnBackboneCheck();
bool MDHCTPENGINE_TeClampsNotOnBackboneCheck();
bool MDHCTPENGINE_TeClampsPositionCheck();

// ---- Head (Z) stage -----------------------------------------------------------------------------

inline constexpr u16 MDHCTP_ERR_ENGINE_NOT_INITIALIZED = 40730;
inline constexpr u16 MDHCTP_ERR_ZSTAGE_LOCKED = 40732;

bool MDHCTPENGINE_ZStageLock();
bool MDHCTPENGINE_ZStageUnlock();
// 40732 unless the stage's lock is open.
bool MDHCTPENGINE_ZStageUnlockedCheck();
// 40730 unless the engine is initialised.
bool MDHCTPENGINE_EngineInitializedCheck();
// Motions of the stage motor, distances in mm and velocities in mm/s; a
// zero distance or position becomes 0.001 mm.
bool MDHCTPENGINE_ZStageJog(double distance, double velocity, double acceleration, bool wait,
                            u8 hold_current);
bool MDHCTPENGINE_ZStageMoveTo(double position, double velocity, double acceleration, bool wait,
                               u8 hold_current);
bool MDHCTPENGINE_ZStageJogInit(double distance, double velocity, double acceleration, bool wait,
                                u8 hold_current);
bool MDHCTPENGINE_ZStageJogOffHome(bool wait);
bool MDHCTPENGINE_ZStageHome();
bool MDHCTPENGINE_ZStageHomeAndLock();
bool MDHCTPENGINE_ZStageInit();
// To the position for the current plate's thickness.
bool MDHCTPENGINE_ZStagePosition();
bool MDHCTPENGINE_ZStageIdle();
// 1 after a successful home, 0 once the motor was idled.
u8 MDHCTPENGINE_ZStageHomedGet();

// ---- Drum balancing -----------------------------------------------------------------------------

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

// ---- Registration continuity and verification ---------------------------------------------------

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
