// The ejector (processor 6, "Ejector"): its carriage drives along the
// unload table, lowers side pusher 1 behind the plate and pushes the plate
// off the table into the plate processor, or centres it on the table; two
// plates side by side go one after the other. It watches the plate
// processor's ready, busy and fault signals and the sensor at the
// processor's entrance.
#pragma once

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_kit.h"

inline constexpr u16 MDHCTP_ERR_PROCESSOR_NOT_READY = 40814;
inline constexpr u16 MDHCTP_ERR_PROCESSOR_FAULT = 40815;
inline constexpr u16 MDHCTP_ERR_PROCESSOR_BUSY = 40816;
inline constexpr u16 MDHCTP_ERR_EJ_NO_PLATE_AT_PROCESSOR = 45901;
inline constexpr u16 MDHCTP_ERR_EJ_PLATE_AT_PROCESSOR = 45902;
inline constexpr u16 MDHCTP_ERR_EJ_NOT_CLEAR = 45903;
inline constexpr u16 MDHCTP_ERR_EJ_MEDIA_ON_EJECTOR = 45904;
inline constexpr u16 MDHCTP_ERR_EJ_NOT_INIT = 45905;
inline constexpr u16 MDHCTP_ERR_EJ_PLATE_GAP = 45906;
inline constexpr u16 MDHCTP_ERR_AWAY_HIT = 40016;

// The product timer of the processor-busy wait, and its length.
inline constexpr u16 MDHCTP_TIMER_PROCESSOR = 7;
inline constexpr u32 MDHCTP_PROCESSOR_BUSY_TICKS = 6000;
// The smallest gap between two plates the ejector pushes apart (µm).
inline constexpr s32 MDHCTP_PLATE_GAP_MIN_UM = 25000;

// The ejector's own state; only its task writes it.
struct MdhctpEjectorState {
    u8 homed = 0;
    u8 direction_set = 0;     // set once per run on a right-to-left machine
    u32 saved_micro_step = 0; // the motor's own rate while the finer rate is in force
};
extern MdhctpEjectorState MDHCTP_Ejector;

// ---- Push positions
// -------------------------------------------------------------------------------

enum class MdhctpPush : u8 {
    SINGLE,      // one plate
    HOME,        // the home plate of two
    AWAY,        // the away plate of two
    HOME_CENTER, // behind the plate, to centre it
    CENTER,      // the centre position
};

// What the push positions are computed from (mm unless said).
struct MdhctpPushInputs {
    double center; // EjectorEngineCenterPos
    double main;   // main-scan length
    double sub;    // sub-scan length
    u32 sub_um;    // sub-scan length, µm
    double margin; // 75 for a manual load, 50 otherwise
    double pin;    // the pin reference location (the drum centre)
    double h;      // pin reference - the plate's midpoint
    u32 home_edge; // plate edges on the drum (µm, 0: unknown)
    u32 away_edge;
    bool right_to_left;
    bool rotated;
};

double MDHCTPEJECTOR_PushPositionCompute(MdhctpPush kind, const MdhctpPushInputs& in);
// The offset of the gap between two plates from the drum centre (mm),
// with the edges and the sub-scan in µm.
double MDHCTPEJECTOR_PlateGapCenterOffset(double pin, u32 away_edge, u32 sub_um, u32 home_edge);
// The gap between two plates (µm): negative when they overlap.
s64 MDHCTPEJECTOR_PlateGap(u32 away_edge, u32 sub_um, u32 home_edge);
// The inputs of the running command (pins and geometry of `plate`);
// false with the error recorded when the plot engine refuses the plate.
bool MDHCTPEJECTOR_PushInputsGet(u8 plate, MdhctpPushInputs* in);
// Where the plate's midpoint lies (µm) for its registration pins; tests put
// a model here.
using MdhctpMidpointGetter = u16 (*)(u8 plate, const MDS_Arguments* arguments, u32* midpoint_um);
extern MdhctpMidpointGetter MDHCTPEJECTOR_MidpointGet;

// ---- For the unload table
// -------------------------------------------------------------------------

// 0 while the ejector stands clear of the unload table (home sensor made,
// or at 0 mm after a home), else 45903 or the motor's read error.
u16 MDHCTPEJECTOR_HomeCheck();

// ---- Checks -------------------------------------------------------------------------------------

bool MDHCTPEJECTOR_CommandCheck(const char* text);
bool MDHCTPEJECTOR_InitializedCheck();
bool MDHCTPEJECTOR_Simulated();
const MDS_Arguments* MDHCTPEJECTOR_Arguments();

// ---- Device actions -------------------------------------------------------------------------

bool MDHCTPEJECTOR_Pusher1Up();
bool MDHCTPEJECTOR_Pusher1Down();
bool MDHCTPEJECTOR_Pusher2Up();
bool MDHCTPEJECTOR_Pusher2Down();
bool MDHCTPEJECTOR_EjectingLightsOn();
bool MDHCTPEJECTOR_EjectingLightsOff();
bool MDHCTPEJECTOR_ProcessingLightsOff();
bool MDHCTPEJECTOR_DirectionSet();
bool MDHCTPEJECTOR_ProcessorReadyWait();
bool MDHCTPEJECTOR_PlateEjectIntoProcessor();
bool MDHCTPEJECTOR_TimeReport();

// ---- Stepper --------------------------------------------------------------------------------

MDH_StepperMotion* MDHCTPEJECTOR_Motion();
bool MDHCTPEJECTOR_Jog(double distance, double velocity, double acceleration, bool wait, u8 hold);
bool MDHCTPEJECTOR_MoveToPosition(double position, double velocity, double acceleration, bool wait,
                                  u8 hold);
bool MDHCTPEJECTOR_StepperHome();
bool MDHCTPEJECTOR_StepperIdle();
bool MDHCTPEJECTOR_StepperReset();
bool MDHCTPEJECTOR_Home();
bool MDHCTPEJECTOR_MoveHome();
bool MDHCTPEJECTOR_ReleaseMoveHome();
bool MDHCTPEJECTOR_JogOffHomeSensor();
bool MDHCTPEJECTOR_JogBackFromPlate();
bool MDHCTPEJECTOR_JogForwardFromPlate();
bool MDHCTPEJECTOR_JogAwayFromPlate();
bool MDHCTPEJECTOR_MoveToHomePosition();
bool MDHCTPEJECTOR_MoveToHomePositionRelease();
bool MDHCTPEJECTOR_MoveToPushPosition();
bool MDHCTPEJECTOR_MoveToHomePushPosition();
bool MDHCTPEJECTOR_MoveToAwayPushPosition();
bool MDHCTPEJECTOR_MoveToHomeCenterPushPosition();
bool MDHCTPEJECTOR_MoveToCenterPosition();
bool MDHCTPEJECTOR_MoveToPlateEjectPosition();
bool MDHCTPEJECTOR_MoveToParkPosition();
bool MDHCTPEJECTOR_MicroStepRaise();
bool MDHCTPEJECTOR_MicroStepRestore();

// ---- Non-device steps -------------------------------------------------------------------------

bool MDHCTPEJECTOR_PlateAbsentCheck();
bool MDHCTPEJECTOR_DoorsOpenedVerify();
bool MDHCTPEJECTOR_TriggerCleanup();
bool MDHCTPEJECTOR_MediaOnEjectorSet();
bool MDHCTPEJECTOR_MediaOffEjectorSet();
bool MDHCTPEJECTOR_UnloadTableClear();
bool MDHCTPEJECTOR_HomePlateDelay();
bool MDHCTPEJECTOR_AwayPlateDelay();
bool MDHCTPEJECTOR_HomePlateUnloadTableClear();
bool MDHCTPEJECTOR_AwayPlateUnloadTableClear();
bool MDHCTPEJECTOR_HomePlateHandoffComplete();
bool MDHCTPEJECTOR_AwayPlateHandoffComplete();
bool MDHCTPEJECTOR_EjectPrepare();
bool MDHCTPEJECTOR_ProcessorClearCheck();
bool MDHCTPEJECTOR_PlateAtProcessorCheck();
bool MDHCTPEJECTOR_NextSequenceStart();
bool MDHCTPEJECTOR_HandoffComplete();

// ---- Processor --------------------------------------------------------------------------------

void MDHCTPEJECTOR_TaskEntry(UNSIGNED argc, VOID* argv);
bool MDHCTPEJECTOR_CommandProcess(MsgRecord* message);
bool MDHCTPEJECTOR_SuspendHook();
void MDHCTPEJECTOR_TablesCheck();
u16 MDHCTPEJECTOR_ReleaseSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);

extern const MDH_SequenceStep MDHCTPEJECTOR_INIT_TABLE[];
extern const MDH_SequenceStep MDHCTPEJECTOR_EJECT_TABLE[];
extern const MDH_SequenceStep MDHCTPEJECTOR_CENTER_PLATE_TABLE[];
extern const MDH_SequenceStep MDHCTPEJECTOR_EJECT_HOME_TABLE[];
extern const MDH_SequenceStep MDHCTPEJECTOR_EJECT_AWAY_TABLE[];
extern const MDH_SequenceStep MDHCTPEJECTOR_RELEASE_TABLE[];
extern const MDH_SequenceStep MDHCTPEJECTOR_MEDIA_REMOVED_TABLE[];
