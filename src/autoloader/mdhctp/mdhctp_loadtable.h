// The load table (processor 3, "LoadTb"): takes the plate over from the
// fetcher or from the operator on the pulled-out table, measures the stack
// shift of a cassette once, carries the plate to the drum, pushes it
// against the registration pins and holds it there until the engine has
// clamped it; carries a plate back out and guides the operator through its
// removal when a load fails.
#pragma once

#include <atomic>

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_kit.h"

inline constexpr u16 MDHCTP_ERR_LT_CENTER_VAC = 40502;
inline constexpr u16 MDHCTP_ERR_LT_LEFT_VAC = 40503;
inline constexpr u16 MDHCTP_ERR_LT_RIGHT_VAC = 40504;
inline constexpr u16 MDHCTP_ERR_LT_PROMPT_PULL_OUT = 40505;
inline constexpr u16 MDHCTP_ERR_LT_PROMPT_HOLD = 40506;
inline constexpr u16 MDHCTP_ERR_LT_PROMPT_REMOVE = 40507;
inline constexpr u16 MDHCTP_ERR_LT_NOT_INIT = 40508;
inline constexpr u16 MDHCTP_ERR_LT_TABLE_IN = 40509;
inline constexpr u16 MDHCTP_ERR_LT_TABLE_NOT_IN = 40510;
inline constexpr u16 MDHCTP_ERR_LT_MEDIA_ON_TABLE = 40511;
inline constexpr u16 MDHCTP_ERR_LT_MEDIA_LOST = 40512;
inline constexpr u16 MDHCTP_ERR_LT_PLATE_STOP = 40513;
inline constexpr u16 MDHCTP_ERR_LT_REGISTRATION = 40514;
inline constexpr u16 MDHCTP_ERR_LT_DUAL_PLATES = 40515;
inline constexpr u16 MDHCTP_ERR_LT_PLATES_LARGER = 40516;
inline constexpr u16 MDHCTP_ERR_LT_PLATES_SMALLER = 40517;
inline constexpr u16 MDHCTP_ERR_LT_NO_MEDIA = 40628;
inline constexpr u16 MDHCTP_ERR_LT_BUTTON_BYPASSED = 40660;
inline constexpr u16 MDHCTP_ERR_LT_PIN_COMBINATION = 40679;
inline constexpr u16 MDHCTP_ERR_LT_BUTTON_TIMEOUT = 40690;

// Values of the two registration handshake words.
inline constexpr u32 MDHCTP_REG_NOT_REGISTERED = 1; // load table: not (yet) registered
inline constexpr u32 MDHCTP_REG_VERIFIED = 2;       // load table: registered and verified
inline constexpr u32 MDHCTP_REG_ABANDONED = 3;      // load table: registration abandoned
inline constexpr u32 MDHCTP_REG_CONFIRM_ASKED = 1;  // engine word: confirmation requested
inline constexpr u32 MDHCTP_REG_CONFIRMED = 2;      // engine word: confirmed
inline constexpr u32 MDHCTP_REG_REREGISTER = 3;     // engine word: re-registration requested

// The words the load table and the engine exchange; each side writes whole
// values and polls the other's every 2 ticks.
extern std::atomic<u32> MDHCTP_LoadTableRegistrationState;
extern std::atomic<u32> MDHCTP_EngineRegistrationState;

// The engine's automatic load status (0 incomplete, 1 complete, 2 failed);
// always 0.
u16 MDHCTPENGINE_PlateRecoveryGet(u32* status);
u16 MDHCTPENGINE_PlateRecoverySet(u32 status);

// Table geometry, mm (0 at the drum end): the first value on Beta hardware.
inline constexpr double MDHCTP_LT_HOME_POS = 2.0;
inline constexpr double MDHCTP_LT_IDEAL_REG_POS = 12.0;
inline constexpr double MDHCTP_LT_REG_POS = 27.0;
inline constexpr double MDHCTP_LT_SEARCH_TARGET = 2.0;
inline constexpr double MDHCTP_LT_BACKUP_POS = 780.0;
double MDHCTPLOADTABLE_MeasurePosition(); // 265 / 210, also the table edge
double MDHCTPLOADTABLE_CenterPosition();  // 738 / 740
double MDHCTPLOADTABLE_AwayEndPosition(); // 1580 / 1505
double MDHCTPLOADTABLE_GrabPositionCompute(bool* ok);
double MDHCTPLOADTABLE_ReacquirePositionCompute();

// The load table's own state; only its task writes it.
struct MdhctpLoadTableState {
    MdhctpPrompt prompt;
    u8 homed = 0;
};
extern MdhctpLoadTableState MDHCTP_LoadTable;

// Where the registration-pin numbers come from; tests put a model here.
using MdhctpPinsGetter = u16 (*)(u8 plate, u8 stacks, u32 subscan_um, u8 portrait, u8* home,
                                 u8* away);
extern MdhctpPinsGetter MDHCTPLOADTABLE_PinsGet;
// The pins of `plate` for the current command (getter's status).
u16 MDHCTPLOADTABLE_PlatePins(u8 plate, u8* home, u8* away);

// The cup group a command's plate configuration uses.
enum class MdhctpCupGroup : u8 { CENTER, LEFT, LEFT_RIGHT };
MdhctpCupGroup MDHCTPLOADTABLE_CupGroupChoose(const MDS_Arguments* arguments);

// A drive and the sensor searched, for one plate's pin pair.
struct MdhctpRegPoints {
    MdhctpIo drive;
    MdhctpIo sensor;
};
// Chooses drive and sensor for a pin pair (plate 1 or 2 of `stacks`);
// false for a combination that has none.
bool MDHCTPLOADTABLE_RegPointsChoose(u8 plate, u8 stacks, bool dual, u8 home, u8 away,
                                     MdhctpRegPoints* points);

// ---- Checks -------------------------------------------------------------------------------------

bool MDHCTPLOADTABLE_CommandCheck(const char* text);
bool MDHCTPLOADTABLE_InitializedCheck();
bool MDHCTPLOADTABLE_Simulated();
const MDS_Arguments* MDHCTPLOADTABLE_Arguments();

// ---- Device actions -------------------------------------------------------------------------

bool MDHCTPLOADTABLE_PulloutLock();
bool MDHCTPLOADTABLE_PulloutUnlock();
bool MDHCTPLOADTABLE_AllCupsUp();
bool MDHCTPLOADTABLE_AllCupsDown();
bool MDHCTPLOADTABLE_AllCupsVacOnNoWait();
bool MDHCTPLOADTABLE_AllCupsVacOff();
bool MDHCTPLOADTABLE_CenterCupsUp();
bool MDHCTPLOADTABLE_CenterCupsNeutral();
bool MDHCTPLOADTABLE_CenterCupsDown();
bool MDHCTPLOADTABLE_CenterCupsVacOnNoWait();
bool MDHCTPLOADTABLE_CenterCupsVacOn();
bool MDHCTPLOADTABLE_CenterCupsVacOff();
bool MDHCTPLOADTABLE_LeftCupsUp();
bool MDHCTPLOADTABLE_LeftCupsNeutral();
bool MDHCTPLOADTABLE_LeftCupsDown();
bool MDHCTPLOADTABLE_LeftCupsVacOnNoWait();
bool MDHCTPLOADTABLE_LeftCupsVacOn();
bool MDHCTPLOADTABLE_LeftCupsVacOff();
bool MDHCTPLOADTABLE_RightCupsUp();
bool MDHCTPLOADTABLE_RightCupsNeutral();
bool MDHCTPLOADTABLE_RightCupsDown();
bool MDHCTPLOADTABLE_RightCupsVacOn();
bool MDHCTPLOADTABLE_RightCupsVacOff();
bool MDHCTPLOADTABLE_LRCupsUp();
bool MDHCTPLOADTABLE_LRCupsNeutral();
bool MDHCTPLOADTABLE_LRCupsDown();
bool MDHCTPLOADTABLE_LRCupsVacOnNoWait();
bool MDHCTPLOADTABLE_LRCupsVacOn();
bool MDHCTPLOADTABLE_LRCupsVacOff();
bool MDHCTPLOADTABLE_CenteringLock();
bool MDHCTPLOADTABLE_CenteringUnlock();
bool MDHCTPLOADTABLE_WiffleLock();
bool MDHCTPLOADTABLE_WiffleUnlock();
bool MDHCTPLOADTABLE_PlateStopUp();
bool MDHCTPLOADTABLE_PlateStopDown();

// By the command's plate configuration.
bool MDHCTPLOADTABLE_CupsUp();
bool MDHCTPLOADTABLE_CupsNeutral();
bool MDHCTPLOADTABLE_CupsDown();
bool MDHCTPLOADTABLE_CupsVacOn();
bool MDHCTPLOADTABLE_CupsVacOnVerify();
bool MDHCTPLOADTABLE_CupsVacOff();
bool MDHCTPLOADTABLE_CupsVacOnRetry();

// ---- Stepper --------------------------------------------------------------------------------

MDH_StepperMotion* MDHCTPLOADTABLE_Motion();
bool MDHCTPLOADTABLE_Jog(double distance, double velocity, double acceleration, bool wait, u8 hold);
bool MDHCTPLOADTABLE_MoveToPosition(double position, double velocity, double acceleration,
                                    bool wait, u8 hold);
bool MDHCTPLOADTABLE_StepperHome();
bool MDHCTPLOADTABLE_Home();
bool MDHCTPLOADTABLE_MoveHome();
bool MDHCTPLOADTABLE_StepperIdle();
bool MDHCTPLOADTABLE_StepperReset();
bool MDHCTPLOADTABLE_JogOffHomeSensor();
bool MDHCTPLOADTABLE_PreloadJog();
bool MDHCTPLOADTABLE_RegrabEjectJog();
bool MDHCTPLOADTABLE_ReRegistrationJog();
bool MDHCTPLOADTABLE_MoveToHomePosition();
bool MDHCTPLOADTABLE_MoveToIdealRegistrationPosition();
bool MDHCTPLOADTABLE_MoveToRegistrationPosition();
bool MDHCTPLOADTABLE_MoveToMeasurePosition();
bool MDHCTPLOADTABLE_MoveToTableEdge();
bool MDHCTPLOADTABLE_MoveToCenterPosition();
bool MDHCTPLOADTABLE_MoveToCenterPositionInit();
bool MDHCTPLOADTABLE_MoveToBackupPosition();
bool MDHCTPLOADTABLE_MoveToBypassGrabPosition();
bool MDHCTPLOADTABLE_MoveToBypassReacquirePosition();
bool MDHCTPLOADTABLE_MoveToGrabPosition();
// The table's position (mm); a read error is recorded with `buttons`.
bool MDHCTPLOADTABLE_PositionRead(double* position, u32 buttons);

// ---- Composite steps ------------------------------------------------------------------------

bool MDHCTPLOADTABLE_HandoffPrepare();
bool MDHCTPLOADTABLE_GrabPrepare();
bool MDHCTPLOADTABLE_ManualGrabPrepare();
bool MDHCTPLOADTABLE_LoadPrepare();
bool MDHCTPLOADTABLE_WiffleUnlockIfDual();
bool MDHCTPLOADTABLE_MediaOnTableSet();
bool MDHCTPLOADTABLE_MediaOffTableSet();
bool MDHCTPLOADTABLE_RegrabForEject();
bool MDHCTPLOADTABLE_RegrabForEjectJog();
// For the engine: 0 or the recorded error.
u16 MDHCTPLOADTABLE_PlateRetrieve();
u16 MDHCTPLOADTABLE_PreloadJogBack();

// ---- Registration ---------------------------------------------------------------------------

bool MDHCTPLOADTABLE_RegistrationSearch();
bool MDHCTPLOADTABLE_RegistrationVerify();
bool MDHCTPLOADTABLE_PlateRegister();
bool MDHCTPLOADTABLE_ReRegistrationPrepare();
bool MDHCTPLOADTABLE_RegistrationVerifyStep();
bool MDHCTPLOADTABLE_RegistrationConfirmWait();
bool MDHCTPLOADTABLE_RegistrationFailedSet();

// ---- Measurement ----------------------------------------------------------------------------

bool MDHCTPLOADTABLE_MeasureRequiredCheck();
bool MDHCTPLOADTABLE_PlateMeasure();
bool MDHCTPLOADTABLE_PlateRegrab();
bool MDHCTPLOADTABLE_SensorsCalibrate();
bool MDHCTPLOADTABLE_PlateSensorsClear();
bool MDHCTPLOADTABLE_HomeSensorCalibrate();
bool MDHCTPLOADTABLE_CenterSensorCalibrate();
bool MDHCTPLOADTABLE_AwaySensorCalibrate();
// The stack shift (µm) for a sensor trip at `position` mm, the sensor
// `distance` mm from the leading-edge clamp: 0 becomes 1.
s32 MDHCTPLOADTABLE_StackShiftCompute(double position, double distance);
// A plate still covering a sensor when the clearing move has reached the
// centre position fails with 40243 naming that sensor.

// ---- Plate checks and operator dialogue ---------------------------------------------------------

bool MDHCTPLOADTABLE_PulloutInCheck();
bool MDHCTPLOADTABLE_PulloutOutVerify();
bool MDHCTPLOADTABLE_PlateAbsentCheck();
bool MDHCTPLOADTABLE_MediaLost();
bool MDHCTPLOADTABLE_MediaOnTableVerify();
bool MDHCTPLOADTABLE_RemovePossibleCheck();
bool MDHCTPLOADTABLE_AwayPositionCheck();
bool MDHCTPLOADTABLE_RecoveryRequiredCheck();
bool MDHCTPLOADTABLE_BackupRequiredCheck();
bool MDHCTPLOADTABLE_PromptShow(u16 code);
bool MDHCTPLOADTABLE_PromptClose();
bool MDHCTPLOADTABLE_RemovalStartPrompt();
bool MDHCTPLOADTABLE_EjectButtonPrompt();
bool MDHCTPLOADTABLE_PlateRemovePrompt();
bool MDHCTPLOADTABLE_GrabButtonWait();
bool MDHCTPLOADTABLE_EjectButtonWait();
bool MDHCTPLOADTABLE_PlateEject();
bool MDHCTPLOADTABLE_ProcessingLightsOn();
bool MDHCTPLOADTABLE_WaitingLightsOn();
bool MDHCTPLOADTABLE_WaitingLightsOff();
bool MDHCTPLOADTABLE_InterventionLightsOn();
bool MDHCTPLOADTABLE_InterventionLightsOff();
bool MDHCTPLOADTABLE_TimeReport();
// A start button counts as pressed only when it is on and not bypassed.
bool MDHCTPLOADTABLE_StartButtonPressed();

// ---- Non-device steps -------------------------------------------------------------------------

bool MDHCTPLOADTABLE_NextSequenceStart();
bool MDHCTPLOADTABLE_HandoffComplete();
bool MDHCTPLOADTABLE_LoadPromptShow();
bool MDHCTPLOADTABLE_PromptsRemove();
bool MDHCTPLOADTABLE_CancelCheck();
bool MDHCTPLOADTABLE_ManualCancelCheck();
bool MDHCTPLOADTABLE_DoorsOpenedVerify();
bool MDHCTPLOADTABLE_TriggerCleanup();

// ---- Processor --------------------------------------------------------------------------------

void MDHCTPLOADTABLE_TaskEntry(UNSIGNED argc, VOID* argv);
bool MDHCTPLOADTABLE_CommandProcess(MsgRecord* message);
bool MDHCTPLOADTABLE_SuspendHook();
void MDHCTPLOADTABLE_TablesCheck();

extern const MDH_SequenceStep MDHCTPLOADTABLE_DUMMY_TABLE[];
extern const MDH_SequenceStep MDHCTPLOADTABLE_INIT_TABLE[];
extern const MDH_SequenceStep MDHCTPLOADTABLE_HANDOFF_PREPARE_TABLE[];
extern const MDH_SequenceStep MDHCTPLOADTABLE_HANDOFF_NEUTRAL_TABLE[];
extern const MDH_SequenceStep MDHCTPLOADTABLE_HANDOFF_END_TABLE[];
extern const MDH_SequenceStep MDHCTPLOADTABLE_GRAB_TABLE[];
extern const MDH_SequenceStep MDHCTPLOADTABLE_MANUAL_GRAB_TABLE[];
extern const MDH_SequenceStep MDHCTPLOADTABLE_LOAD_START_TABLE[];
extern const MDH_SequenceStep MDHCTPLOADTABLE_REGISTRATION_TABLE[];
extern const MDH_SequenceStep MDHCTPLOADTABLE_LOAD_END_TABLE[];
extern const MDH_SequenceStep MDHCTPLOADTABLE_REMOVE_TABLE[];
extern const MDH_SequenceStep MDHCTPLOADTABLE_RELEASE_TABLE[];
extern const MDH_SequenceStep MDHCTPLOADTABLE_CLEANUP_RELEASE_TABLE[];
extern const MDH_SequenceStep MDHCTPLOADTABLE_CALIBRATE_TABLE[];
extern const MDH_SequenceStep MDHCTPLOADTABLE_MEDIA_REMOVED_TABLE[];
