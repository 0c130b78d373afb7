// The unload table (processor 5, "UloadTb"): takes the plate off the drum
// after imaging. It tilts toward the drum, grips the plate's leading part
// with its cups, draws it out, untilts, turns it with the center cups when
// asked, and carries it to the eject position where the ejector takes it.
// The fetcher and the engine ask it whether it stands untilted before they
// move into its path.
#pragma once

#include <atomic>

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_kit.h"

inline constexpr u16 MDHCTP_ERR_UT_NOT_INIT = 40804;
inline constexpr u16 MDHCTP_ERR_UT_TILT = 40817;
inline constexpr u16 MDHCTP_ERR_UT_ROTATE = 40818;
inline constexpr u16 MDHCTP_ERR_UT_VAC = 40819;
inline constexpr u16 MDHCTP_ERR_UT_TILTED = 40820;
inline constexpr u16 MDHCTP_ERR_UT_ROTATE_POSITION = 40821;
inline constexpr u16 MDHCTP_ERR_UT_DEFLECTOR = 40823;
inline constexpr u16 MDHCTP_ERR_UT_MEDIA_ON_TABLE = 40824;

// Table geometry (mm, stepper coordinates).
inline constexpr double MDHCTP_UT_HOME_POS = 5.0;
inline constexpr double MDHCTP_UT_ROTATE_POS = 337.0;
inline constexpr double MDHCTP_UT_EJECT_BASE = 647.3;
inline constexpr double MDHCTP_UT_PLATE_LIMIT = 1601.0;

// The plate edges the plot engine found on the drum (µm): the home (or
// single) plate's and the away plate's; 0 when none is known. Written by
// the unload table's preparation, read by the ejector.
struct MdhctpPlateEdges {
    u32 home;
    u32 away;
};
extern MdhctpPlateEdges MDHCTP_PlateEdgePositions;

// The unload table's own state.
struct MdhctpUnloadTableState {
    u8 homed = 0;
    u32 saved_micro_step = 0; // the motor's own rate while the fine rate is in force
};
extern MdhctpUnloadTableState MDHCTP_UnloadTable;

// Set while the table tilts or stands tilted: the tables in the fetcher's
// and the engine's path must wait. Written only under the tilt zone (below).
extern std::atomic<u8> MDHCTP_UnloadTableTiltMarker;

// ---- Geometry -----------------------------------------------------------------------------------

// Where the cups reach the plate's leading part: main-scan / 2 - K (K by
// the drum size); may lie below the home position.
double MDHCTPUNLOADTABLE_GrabReachCompute(double mainscan_mm);
// The grab position: the reach, at least the home position.
double MDHCTPUNLOADTABLE_GrabPositionCompute(double mainscan_mm);
// The eject position of a plate `length_mm` long along the table (its
// sub-scan when rotated, else its main-scan) with the exit's eject offset,
// held within the room the plate leaves on the table.
double MDHCTPUNLOADTABLE_EjectPositionCompute(double length_mm, bool rotated, double offset_mm);
// The offset used: within +-(1601 - length) / 2, and 0 for a plate that
// leaves no room.
double MDHCTPUNLOADTABLE_EjectOffsetLimit(double length_mm, double offset_mm);

// ---- For the fetcher and the engine -------------------------------------------------------------

// 0 once the table stands untilted, else 40820. Never writes the unload
// table's recorded error. The fetcher's answer also claims the path for the
// fetcher's long plate in the same step, so that a tilt cannot start
// between the fetcher's look and its claim.
u16 MDHCTPUNLOADTABLE_UntiltForFetcher();
u16 MDHCTPUNLOADTABLE_UntiltForBackbone();

// ---- Checks -------------------------------------------------------------------------------------

bool MDHCTPUNLOADTABLE_CommandCheck(const char* text);
bool MDHCTPUNLOADTABLE_InitializedCheck();
bool MDHCTPUNLOADTABLE_Simulated();
const MDS_Arguments* MDHCTPUNLOADTABLE_Arguments();
bool MDHCTPUNLOADTABLE_UntiltedCheck();
// The untilted check as a pure query: 0 or 40820.
u16 MDHCTPUNLOADTABLE_UntiltedQuery();

// ---- Device actions -------------------------------------------------------------------------

bool MDHCTPUNLOADTABLE_Tilt();
bool MDHCTPUNLOADTABLE_TiltNoWait();
bool MDHCTPUNLOADTABLE_Untilt();
bool MDHCTPUNLOADTABLE_CenterCupsRotate();
bool MDHCTPUNLOADTABLE_CenterCupsUnrotate();
bool MDHCTPUNLOADTABLE_CenterCupsUp();
bool MDHCTPUNLOADTABLE_CenterCupsDown();
bool MDHCTPUNLOADTABLE_CenterCupsVacOnNoWait();
bool MDHCTPUNLOADTABLE_CenterCupsVacOn();
bool MDHCTPUNLOADTABLE_CenterCupsVacOff();
bool MDHCTPUNLOADTABLE_LeftCupsUp();
bool MDHCTPUNLOADTABLE_LeftCupsDown();
bool MDHCTPUNLOADTABLE_LeftCupsVacOnNoWait();
bool MDHCTPUNLOADTABLE_LeftCupsVacOn();
bool MDHCTPUNLOADTABLE_LeftCupsVacOff();
bool MDHCTPUNLOADTABLE_RightCupsUp();
bool MDHCTPUNLOADTABLE_RightCupsDown();
bool MDHCTPUNLOADTABLE_RightCupsVacOn();
bool MDHCTPUNLOADTABLE_RightCupsVacOff();
bool MDHCTPUNLOADTABLE_LRCupsUp();
bool MDHCTPUNLOADTABLE_LRCupsDown();
bool MDHCTPUNLOADTABLE_LRCupsVacOnNoWait();
bool MDHCTPUNLOADTABLE_LRCupsVacOn();
bool MDHCTPUNLOADTABLE_LRCupsVacOff();

// By the command's plate configuration.
bool MDHCTPUNLOADTABLE_CupsUp();
bool MDHCTPUNLOADTABLE_CupsDown();
bool MDHCTPUNLOADTABLE_CupsVacOn();
bool MDHCTPUNLOADTABLE_CupsVacOnVerify();
bool MDHCTPUNLOADTABLE_CupsVacOff();
bool MDHCTPUNLOADTABLE_CupsVacOnRetry();

// ---- Stepper --------------------------------------------------------------------------------

MDH_StepperMotion* MDHCTPUNLOADTABLE_Motion();
bool MDHCTPUNLOADTABLE_Jog(double distance, double velocity, double acceleration, bool wait,
                           u8 hold);
bool MDHCTPUNLOADTABLE_MoveToPosition(double position, double velocity, double acceleration,
                                      bool wait, u8 hold);
bool MDHCTPUNLOADTABLE_StepperHome();
bool MDHCTPUNLOADTABLE_StepperIdle();
bool MDHCTPUNLOADTABLE_StepperReset();
bool MDHCTPUNLOADTABLE_Home();
bool MDHCTPUNLOADTABLE_MoveHome();
bool MDHCTPUNLOADTABLE_JogOffHomeSensor();
bool MDHCTPUNLOADTABLE_TiltDistanceJog();
bool MDHCTPUNLOADTABLE_MoveToHomePosition();
bool MDHCTPUNLOADTABLE_MoveToRotatePositionRough();
bool MDHCTPUNLOADTABLE_MoveToRotatePosition();
bool MDHCTPUNLOADTABLE_MoveToGrabPosition();
bool MDHCTPUNLOADTABLE_MoveToEjectPosition();
bool MDHCTPUNLOADTABLE_RotateSensorSearch(double offset);
bool MDHCTPUNLOADTABLE_MicroStepRaise();
bool MDHCTPUNLOADTABLE_MicroStepRestore();

// ---- Composite steps ------------------------------------------------------------------------

bool MDHCTPUNLOADTABLE_PlateCenterReacquire();
bool MDHCTPUNLOADTABLE_UnloadPrepare();
bool MDHCTPUNLOADTABLE_PlateRotate();
bool MDHCTPUNLOADTABLE_TimeReport();

// ---- Non-device steps -------------------------------------------------------------------------

bool MDHCTPUNLOADTABLE_PlateAbsentCheck();
bool MDHCTPUNLOADTABLE_DeflectorCheck();
bool MDHCTPUNLOADTABLE_DoorsOpenedVerify();
bool MDHCTPUNLOADTABLE_TriggerCleanup();
bool MDHCTPUNLOADTABLE_RotateRequiredCheck();
bool MDHCTPUNLOADTABLE_MediaOnTableSet();
bool MDHCTPUNLOADTABLE_MediaNotInEngineSet();
bool MDHCTPUNLOADTABLE_NextSequenceStart();
bool MDHCTPUNLOADTABLE_HandoffComplete();

// ---- Processor --------------------------------------------------------------------------------

void MDHCTPUNLOADTABLE_TaskEntry(UNSIGNED argc, VOID* argv);
bool MDHCTPUNLOADTABLE_CommandProcess(MsgRecord* message);
bool MDHCTPUNLOADTABLE_SuspendHook();
void MDHCTPUNLOADTABLE_TablesCheck();
u16 MDHCTPUNLOADTABLE_ReleaseSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);

extern const MDH_SequenceStep MDHCTPUNLOADTABLE_INIT_TABLE[];
extern const MDH_SequenceStep MDHCTPUNLOADTABLE_UNLOAD_START_TABLE[];
extern const MDH_SequenceStep MDHCTPUNLOADTABLE_UNLOAD_GRAB_TABLE[];
extern const MDH_SequenceStep MDHCTPUNLOADTABLE_UNLOAD_TABLE[];
extern const MDH_SequenceStep MDHCTPUNLOADTABLE_UNLOAD_HANDOFF_TABLE[];
extern const MDH_SequenceStep MDHCTPUNLOADTABLE_UNLOAD_ROTATE_TABLE[];
extern const MDH_SequenceStep MDHCTPUNLOADTABLE_RELEASE_TABLE[];
extern const MDH_SequenceStep MDHCTPUNLOADTABLE_MEDIA_REMOVED_TABLE[];

// ---- The tilt zone ------------------------------------------------------------------------------

// One semaphore over the tilt marker and the fetcher's unload-table flag:
// a tilt sets its marker and looks at the fetcher's flag, and the fetcher
// looks at the marker and sets its flag, each as one step.
void MDHCTPUNLOADTABLE_TiltZoneObtain();
void MDHCTPUNLOADTABLE_TiltZoneRelease();
