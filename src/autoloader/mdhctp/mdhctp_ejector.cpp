// The ejector's processor (processor 6, "Ejector"): its task entry, command
// handler and suspend hook, the pre-action check, the answer the unload
// table asks before it tilts, the steps that touch no device, and its seven
// step tables.

#include "autoloader/mdhctp/mdhctp_ejector.h"

#include <cmath>

#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "autoloader/mdhctp/mdhctp_unloadtable.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"

// The ejector's shared state; HomeCheck reads its homed byte, which must be nonzero for a carriage
// standing at 0 mm to count as clear.
MdhctpEjectorState MDHCTP_Ejector;

namespace {

// The processor id passed to every core, kit and util call in this file, so each flag, message and
// error here is booked to the ejector.
constexpr u16 P = MDHCTP_EJECTOR;
// SuspendHook ANDs the processor's button set with this mask, so only the buttons whose bits are
// set here stay offered while suspended.
constexpr u32 SUSPEND_MASK = 0xd9;
// The single pause DoorsOpenedVerify grants the door wait before it checks again and gives up.
constexpr u32 DOOR_WAIT_TICKS = 100;
// The pause between the three looks in PlateAtProcessorCheck; the first look is immediate, so the
// plate gets up to 60 ticks to reach the sensor.
constexpr u32 PROCESSOR_LOOK_TICKS = 30;
// Turns the exit's delay in seconds into sleep ticks: a delay of 3 seconds sleeps 60 ticks.
constexpr u32 TICKS_PER_SECOND = 20;
// EjectPrepare checks the gap between two plates only when the sub-scan length is above this (900
// mm in µm); shorter plates skip the check.
constexpr u32 GAP_CHECK_SUBSCAN_UM = 900000;
// The speed, acceleration and hold the console's service jog and move hand to the kit through
// SERVICE.
constexpr double SERVICE_VELOCITY = 300.0;
constexpr double SERVICE_ACCELERATION = 500.0;
constexpr u8 SERVICE_HOLD = 1;
// The bit in the motor status word that HomeCheck and EjectPrepare test as the home sensor being
// made.
constexpr u32 HOME_SENSOR_STATUS_BIT = 0x2000;

// The shared step helpers bound to this processor; Fail records the error code with the buttons
// offered and gives the step's result.
constexpr auto Sim = MdhctpSteps<P>::Sim;
constexpr auto Fail = MdhctpSteps<P>::Fail;
constexpr auto SimText = MdhctpSteps<P>::SimText;

// Runs a step table as this processor's command sequence and passes back whether it completed.
bool RunTable(const MDH_SequenceStep* table) {
    return MDHCORE_CommandSequence(P, table);
}

// Runs table T only once the ejector is initialized; the && stops a never-initialized ejector
// before any step, with error 45905 recorded.
template <const MDH_SequenceStep* T> bool Initialized() {
    return MDHCTPEJECTOR_InitializedCheck() && RunTable(T);
}

// The initialized flag follows the init table's outcome, so a failed init clears it and the eject
// and centre commands are refused until an init succeeds.
bool Init() {
    const bool ok = RunTable(MDHCTPEJECTOR_INIT_TABLE);
    MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, ok);
    return ok;
}

// Serves both the abort and the release command, so an abort also raises the pushers and sends the
// carriage home.
bool Release() {
    return RunTable(MDHCTPEJECTOR_RELEASE_TABLE);
}

// The console's service jog and move.
constexpr MdhctpServiceMotion SERVICE = {
    "Ejector",    SERVICE_VELOCITY,  SERVICE_ACCELERATION,
    SERVICE_HOLD, MDHCTPEJECTOR_Jog, MDHCTPEJECTOR_MoveToPosition};

// The true argument asks the kit for a jog; ServiceMove passes false for a move to a position.
bool ServiceJog() {
    return MDHCTPKIT_ServiceMotion(P, SERVICE, true);
}

bool ServiceMove() {
    return MDHCTPKIT_ServiceMotion(P, SERVICE, false);
}

// Sends a control message with the given id from this processor.
bool Message(u16 id) {
    return MDHCORE_ControlMessageSend(P, id);
}

// Any nonzero option value counts as right to left.
bool RightToLeft() {
    return MDHCTP_Options.right_to_left != 0;
}

// The exit's delay between the two plates of a two-plate eject.
void PlateDelay() {
    // The delay is read under the exit's semaphore, and the semaphore is released before the sleep
    // so the exit is not held for the whole wait.
    NU_Obtain_Semaphore(&MDHCTP_ExitSemaphore, NU_SUSPEND);
    const u32 seconds = MDHCTP_Exit.dual_plate_eject_delay;
    NU_Release_Semaphore(&MDHCTP_ExitSemaphore);
    // A delay of zero skips the sleep altogether.
    if (seconds != 0)
        NU_Sleep(seconds * TICKS_PER_SECOND);
}

// Runs `action` when the home plate (`home`) or the away plate is the one that goes second:
// the home plate, unless the machine runs right to left. The step passes either way.
bool SecondPlateDo(bool home, void (*action)()) {
    // Example: home true on a left-to-right machine gives true != false, so the action runs; on a
    // right-to-left machine the same call skips it and the away call runs it instead.
    if (home != RightToLeft())
        action();
    return true;
}

// clang-format off
constexpr MdhctpCommandEntry COMMANDS[] = {
    {MDH_CMD_CONTROL_ABORT, Release},
    {MDH_CMD_RELEASE, Release},
    {12901, Init},
    {12902, Initialized<MDHCTPEJECTOR_EJECT_TABLE>},
    {12903, Initialized<MDHCTPEJECTOR_CENTER_PLATE_TABLE>},
    {12904, Initialized<MDHCTPEJECTOR_EJECT_HOME_TABLE>},
    {12905, Initialized<MDHCTPEJECTOR_EJECT_AWAY_TABLE>},
    {12906, MDHCTPEJECTOR_Pusher1Up},
    {12907, MDHCTPEJECTOR_Pusher1Down},
    {12908, MDHCTPEJECTOR_Pusher2Up},
    {12909, MDHCTPEJECTOR_Pusher2Down},
    {12910, MDHCTPEJECTOR_TimeReport},
    {12911, MDHCTPEJECTOR_StepperIdle},
    {12912, MDHCTPEJECTOR_Home},
    {12813, ServiceJog},
    {12814, ServiceMove},
    {12815, MDHCTPEJECTOR_MoveHome},
    {12816, MDHCTPEJECTOR_MoveToPushPosition},
    {12819, MDHCTPEJECTOR_MoveToPlateEjectPosition},
    {12820, MDHCTPEJECTOR_MoveToParkPosition},
};
// clang-format on

} // namespace

// ---- For the unload table
// -------------------------------------------------------------------------

u16 MDHCTPEJECTOR_HomeCheck() {
    // Simulation reports the carriage clear, so the unload table can tilt without a motor.
    if (Sim())
        return 0;
    const SmcMotorHandle* motor = MDHCTPEJECTOR_Motion()->motor;
    u32 status = 0;
    // A motor read error is handed back as the result, in place of 45903.
    u16 result = SMC_MotorStatusRead(motor, &status);
    if (result != 0)
        return result;
    // The home sensor made is enough; the position is read only when it is not.
    if ((status & HOME_SENSOR_STATUS_BIT) != 0)
        return 0;
    VBS_Printf(MDH_EXPERT, "Ejector not at home sensor... checking ejector position\n");
    double position = 0.0;
    result = SMC_PositionGetUnits(motor, &position);
    if (result != 0)
        return result;
    // Millimetres become whole µm, truncated toward zero: 0.0004 mm gives 0 and counts as home,
    // while 0.0015 mm gives 1 and does not.
    const s32 um = static_cast<s32>(position * 1000.0);
    // Off the sensor the carriage is clear only at exactly 0 µm after a home; anything else, or a
    // never-homed ejector, returns 45903.
    return um == 0 && MDHCTP_Ejector.homed != 0 ? 0 : MDHCTP_ERR_EJ_NOT_CLEAR;
}

// ---- Checks -------------------------------------------------------------------------------------

bool MDHCTPEJECTOR_CommandCheck(const char* text) {
    // Checks the incoming command against the abort policy of the shared kit.
    return MDHCTPKIT_CommandCheck(P, text, MdhctpCheck::ABORT);
}

// The flag is set or cleared by Init from the init table's outcome.
bool MDHCTPEJECTOR_InitializedCheck() {
    if (MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED))
        return true;
    return Fail(MDHCTP_ERR_EJ_NOT_INIT, MDHCTP_BUTTONS_ALL);
}

bool MDHCTPEJECTOR_Simulated() {
    return Sim();
}

// The arguments of the command this processor is running; EjectPrepare tests for null before using
// them.
const MDS_Arguments* MDHCTPEJECTOR_Arguments() {
    return MDH_Processors[P].arguments;
}

// ---- Non-device steps -------------------------------------------------------------------------

bool MDHCTPEJECTOR_PlateAbsentCheck() {
    if (Sim())
        return true;
    // A plate still on the ejector marks the door wait and the abort fault and offers the
    // media-removed button, which leads into the media-removed table.
    if (MDHCTP_MhAuto.media_on_ejector != 0) {
        MDHCTP_DoorWait.waiting = 1;
        MDHCORE_FlagSet(P, MDH_FLAG_ABORT_FAULT, true);
        return Fail(MDHCTP_ERR_EJ_MEDIA_ON_EJECTOR, MDH_BUTTON_MEDIA_REMOVED);
    }
    // With no plate the abort fault is cleared, so a plate taken off by hand ends the fault on the
    // next check.
    MDHCORE_FlagSet(P, MDH_FLAG_ABORT_FAULT, false);
    return true;
}

bool MDHCTPEJECTOR_DoorsOpenedVerify() {
    // While the door wait is still marked the step sleeps once and, if it is still marked, fails;
    // in the media-removed table that failure branches to the plate check.
    if (MDHCTP_DoorWait.waiting != 0) {
        NU_Sleep(DOOR_WAIT_TICKS);
        if (MDHCTP_DoorWait.waiting != 0)
            return false;
    }
    MDHCORE_FlagSet(P, MDH_FLAG_ABORT_FAULT, false);
    // The fault is cleared first, then the ejector is booked as holding no plate; that booking
    // decides the step's result.
    return MDHCTPUTIL_MediaOnEjectorSet(P, false);
}

bool MDHCTPEJECTOR_TriggerCleanup() {
    // Marks the sequence cancelled and picks the table to jump to: the release table once
    // initialized, else the init table so an ejector that never initialized starts over.
    MDHCORE_FlagSet(P, MDH_FLAG_CANCELLED, true);
    MDH_Processors[P].jump_request = MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED)
                                         ? MDHCTPEJECTOR_RELEASE_TABLE
                                         : MDHCTPEJECTOR_INIT_TABLE;
    return false;
}

// The plate bookings go through the shared util under this processor's id, so the util's records
// name the ejector.
bool MDHCTPEJECTOR_MediaOnEjectorSet() {
    return MDHCTPUTIL_MediaOnEjectorSet(P, true);
}

bool MDHCTPEJECTOR_MediaOffEjectorSet() {
    return MDHCTPUTIL_MediaOnEjectorSet(P, false);
}

bool MDHCTPEJECTOR_UnloadTableClear() {
    return MDHCTPUTIL_MediaOnUnloadTableSet(P, false);
}

bool MDHCTPEJECTOR_NextSequenceStart() {
    return Message(MDS_SEQUENCE_START_NEXT_SEQUENCE);
}

bool MDHCTPEJECTOR_HandoffComplete() {
    return Message(MDS_SEQUENCE_HANDOFF_COMPLETE);
}

// The plate that goes second (the home plate, or the away plate on a
// right-to-left machine) waits for the first to clear the processor, then
// frees the unload table and reports the handoff.
bool MDHCTPEJECTOR_HomePlateDelay() {
    return SecondPlateDo(true, PlateDelay);
}

bool MDHCTPEJECTOR_AwayPlateDelay() {
    return SecondPlateDo(false, PlateDelay);
}

// The lambda drops the clear's result, so this step passes even if clearing the unload table fails
// or is skipped.
bool MDHCTPEJECTOR_HomePlateUnloadTableClear() {
    return SecondPlateDo(true, [] { MDHCTPEJECTOR_UnloadTableClear(); });
}

bool MDHCTPEJECTOR_AwayPlateUnloadTableClear() {
    return SecondPlateDo(false, [] { MDHCTPEJECTOR_UnloadTableClear(); });
}

// As with the unload-table clear, the handoff's result is dropped and only the second plate of two
// sends it.
bool MDHCTPEJECTOR_HomePlateHandoffComplete() {
    return SecondPlateDo(true, [] { MDHCTPEJECTOR_HandoffComplete(); });
}

bool MDHCTPEJECTOR_AwayPlateHandoffComplete() {
    return SecondPlateDo(false, [] { MDHCTPEJECTOR_HandoffComplete(); });
}

s64 MDHCTPEJECTOR_PlateGap(u32 away_edge, u32 sub_um, u32 home_edge) {
    // Each edge is widened to s64 before subtracting so an overlap goes negative instead of
    // wrapping: away 1,200,000, sub 900,000, home 250,000 gives 50,000 µm; home 350,000 gives
    // -50,000.
    return static_cast<s64>(away_edge) - static_cast<s64>(sub_um) - static_cast<s64>(home_edge);
}

bool MDHCTPEJECTOR_EjectPrepare() {
    if (Sim())
        return true;
    // Pusher 1 is raised first so it is up before any homing move below.
    if (!MDHCTPEJECTOR_Pusher1Up())
        return false;
    const MDS_Arguments* a = MDHCTPEJECTOR_Arguments();
    const MdhctpPlateEdges edges = MDHCTP_PlateEdgePositions;
    // Only two plates with a sub-scan above 900 mm and both edges known (nonzero) are checked; a
    // null argument block skips the check.
    if (a != nullptr && a->media_stacks == 2 && a->subscan_um > GAP_CHECK_SUBSCAN_UM &&
        edges.home != 0 && edges.away != 0) {
        // Signed: overlapping plates give a negative gap, never a large one.
        const s64 gap = MDHCTPEJECTOR_PlateGap(edges.away, a->subscan_um, edges.home);
        VBS_Printf(MDH_DEBUG, "Plate Gap = %y (Minimum = %y mm)\n", static_cast<s32>(gap),
                   MDHCTP_PLATE_GAP_MIN_UM);
        // Example: a gap of 20,000 µm is below the 25,000 minimum, so the eject fails and offers
        // the media-removed button.
        if (gap < MDHCTP_PLATE_GAP_MIN_UM)
            return Fail(MDHCTP_ERR_EJ_PLATE_GAP, MDH_BUTTON_MEDIA_REMOVED);
    }
    u32 status = 0;
    const u16 result = SMC_MotorStatusRead(MDHCTPEJECTOR_Motion()->motor, &status);
    // A read error fails the step with that error and all buttons offered.
    if (result != 0)
        return Fail(result, MDHCTP_BUTTONS_ALL);
    // Already at the home sensor, no homing move is made; otherwise the carriage homes before the
    // push.
    if ((status & HOME_SENSOR_STATUS_BIT) != 0)
        return true;
    return MDHCTPEJECTOR_Home();
}

bool MDHCTPEJECTOR_ProcessorClearCheck() {
    if (Sim())
        return SimText("No plate at processor ( simulation )\n");
    // The sensor at the processor's entrance being off or bypassed passes; a plate still there
    // fails with 45902.
    return MDHCTPKIT_OffOrBypassed(MDHIO_SPI_SensorSidePlateProcessor) ||
           Fail(MDHCTP_ERR_EJ_PLATE_AT_PROCESSOR, MDHCTP_BUTTONS_ALL);
}

bool MDHCTPEJECTOR_PlateAtProcessorCheck() {
    if (Sim())
        return SimText("Plate at processor ( simulation )\n");
    // Looks up to three times, so a plate that is still arriving is not reported missing too
    // early.
    for (int look = 0; look < 3; ++look) {
        if (look != 0)
            NU_Sleep(PROCESSOR_LOOK_TICKS);
        if (MDHCTPKIT_OnOrBypassed(MDHIO_SPI_SensorSidePlateProcessor))
            return true;
    }
    // Three misses fail with 45901 and all buttons offered.
    return Fail(MDHCTP_ERR_EJ_NO_PLATE_AT_PROCESSOR, MDHCTP_BUTTONS_ALL);
}

// ---- Processor --------------------------------------------------------------------------------

void MDHCTPEJECTOR_TaskEntry(UNSIGNED, VOID*) {
    MDH_ProcessorData& d = MDH_Processors[P];
    // The core needs these tables before its task loop runs: release and cancel both use the
    // release table, and a media-removed answer runs the media-removed table.
    d.release_table = MDHCTPEJECTOR_RELEASE_TABLE;
    d.cancel_table = MDHCTPEJECTOR_RELEASE_TABLE;
    d.media_removed_table = MDHCTPEJECTOR_MEDIA_REMOVED_TABLE;
    MDHCORE_ProcessorTask(P);
}

bool MDHCTPEJECTOR_CommandProcess(MsgRecord* message) {
    // Looks the command id up in COMMANDS and runs the matching handler, under the names given for
    // the processor and its group.
    return MDHCTPKIT_CommandDispatch(P, message, "Ejector", "loader", COMMANDS);
}

bool MDHCTPEJECTOR_SuspendHook() {
    // Clears each button whose bit is not in SUSPEND_MASK; the hook itself always reports success.
    MDH_Processors[P].buttons &= SUSPEND_MASK;
    return true;
}

void MDHCTPEJECTOR_TablesCheck() {
    // Each of the seven step tables goes through the core's table check; a new table has to be
    // added to this list too.
    for (const MDH_SequenceStep* table :
         {MDHCTPEJECTOR_INIT_TABLE, MDHCTPEJECTOR_EJECT_TABLE, MDHCTPEJECTOR_CENTER_PLATE_TABLE,
          MDHCTPEJECTOR_EJECT_HOME_TABLE, MDHCTPEJECTOR_EJECT_AWAY_TABLE,
          MDHCTPEJECTOR_RELEASE_TABLE, MDHCTPEJECTOR_MEDIA_REMOVED_TABLE})
        MDHCORE_SequenceTableCheck(table);
}

// ---- Step tables ----------------------------------------------------------------------------

namespace {

// Used in the tables for the success and failure rows: next row on success, no row on failure.
constexpr s16 N = MDH_STEP_NONE;

} // namespace

// Columns: step text, step function (none: the end), success row (N: the
// next), failure row (N: none), policy (0 branch, 1 suspend, 2.. retry 1..).
// clang-format off
const MDH_SequenceStep MDHCTPEJECTOR_INIT_TABLE[] = {
    {"Ejector Init: Check for plate on ejector", MDHCTPEJECTOR_PlateAbsentCheck, N, N, 1},
    {"Ejector Init: Start next sequence", MDHCTPEJECTOR_NextSequenceStart, N, N, 1},
    {"Ejector Init: Pusher 1 up", MDHCTPEJECTOR_Pusher1Up, N, N, 3},
    {"Ejector Init: Pusher 2 up", MDHCTPEJECTOR_Pusher2Up, N, N, 3},
    {"Ejector Init: Stepper hardware Reset", MDHCTPEJECTOR_StepperReset, N, N, 1},
    {"Ejector Init: Stepper direction set", MDHCTPEJECTOR_DirectionSet, N, N, 1},
    {"Ejector Init: Ejector Home", MDHCTPEJECTOR_Home, N, N, 1},
    {"Ejector Init: End", nullptr, N, N, 0},
};

// The single-plate eject: the unload table is freed and the plate booked onto the ejector only
// after the sensor sees it at the processor, and booked off once it is pushed in; the pusher rows'
// policy 3 retries twice.
const MDH_SequenceStep MDHCTPEJECTOR_EJECT_TABLE[] = {
    {"Ejector Eject: Prepare for eject", MDHCTPEJECTOR_EjectPrepare, N, N, 1},
    {"Ejector Eject: Wait for processor (if required)", MDHCTPEJECTOR_ProcessorReadyWait, N, N, 1},
    {"Ejector Eject: Check that the processor is clear", MDHCTPEJECTOR_ProcessorClearCheck, N, N, 1},
    {"Ejector Eject: Move to push position", MDHCTPEJECTOR_MoveToPushPosition, N, N, 1},
    {"Ejector Eject: Pusher 1 down", MDHCTPEJECTOR_Pusher1Down, N, N, 3},
    {"Ejector Eject: Turn on the \"media ejecting\" status lights", MDHCTPEJECTOR_EjectingLightsOn, N, N, 1},
    {"Ejector Eject: Move to eject position", MDHCTPEJECTOR_MoveToPlateEjectPosition, N, N, 1},
    {"Ejector Eject: Check that the plate reached the processor", MDHCTPEJECTOR_PlateAtProcessorCheck, N, N, 1},
    {"Ejector Eject: Set media not on unload table", MDHCTPEJECTOR_UnloadTableClear, N, N, 1},
    {"Ejector Eject: Set media on ejector", MDHCTPEJECTOR_MediaOnEjectorSet, N, N, 1},
    {"Ejector Eject: Eject plate into processor", MDHCTPEJECTOR_PlateEjectIntoProcessor, N, N, 1},
    {"Ejector Eject: Set media NOT on ejector", MDHCTPEJECTOR_MediaOffEjectorSet, N, N, 1},
    {"Ejector Eject: Jog away from plate", MDHCTPEJECTOR_JogBackFromPlate, N, N, 1},
    {"Ejector Eject: Pusher 1 up", MDHCTPEJECTOR_Pusher1Up, N, N, 3},
    {"Ejector Eject: Move to home position", MDHCTPEJECTOR_MoveHome, N, N, 1},
    {"Ejector Eject: Ejector home", MDHCTPEJECTOR_Home, N, N, 1},
    {"Ejector Eject: Handoff Complete", MDHCTPEJECTOR_HandoffComplete, N, N, 1},
    {"Ejector Eject: Turn off the \"media ejecting\" status lights", MDHCTPEJECTOR_EjectingLightsOff, N, N, 1},
    {"Ejector Eject: Turn off the \"device processing jobs\" status lights", MDHCTPEJECTOR_ProcessingLightsOff, N, N, 1},
    {"Ejector Eject: End", nullptr, N, N, 0},
};

// Centres the plate on the table instead of ejecting it: no processor wait or sensor checks, and
// the carriage jogs away from the plate rather than back from it.
const MDH_SequenceStep MDHCTPEJECTOR_CENTER_PLATE_TABLE[] = {
    {"Ejector Center Plate: Prepare for eject", MDHCTPEJECTOR_EjectPrepare, N, N, 1},
    {"Ejector Center Plate: Move to push position", MDHCTPEJECTOR_MoveToHomeCenterPushPosition, N, N, 1},
    {"Ejector Center Plate: Pusher 1 down", MDHCTPEJECTOR_Pusher1Down, N, N, 3},
    {"Ejector Center Plate: Move to center position", MDHCTPEJECTOR_MoveToCenterPosition, N, N, 1},
    {"Ejector Center Plate: Jog away from plate", MDHCTPEJECTOR_JogAwayFromPlate, N, N, 1},
    {"Ejector Center Plate: Pusher 1 up", MDHCTPEJECTOR_Pusher1Up, N, N, 3},
    {"Ejector Center Plate: Move to home position", MDHCTPEJECTOR_MoveHome, N, N, 1},
    {"Ejector Center Plate: End", nullptr, N, N, 0},
};

// The home plate of two: the delay, the unload-table clear and the handoff run only when the home
// plate goes second, so the first plate neither frees the table nor reports the handoff.
const MDH_SequenceStep MDHCTPEJECTOR_EJECT_HOME_TABLE[] = {
    {"Ejector Eject: Prepare for eject", MDHCTPEJECTOR_EjectPrepare, N, N, 1},
    {"Ejector Eject: Wait for processor ready (if required)", MDHCTPEJECTOR_ProcessorReadyWait, N, N, 1},
    {"Ejector Eject: Delay until the first plate has exited the processor (if required)", MDHCTPEJECTOR_HomePlateDelay, N, N, 1},
    {"Ejector Eject: Check that the processor is clear", MDHCTPEJECTOR_ProcessorClearCheck, N, N, 1},
    {"Ejector Eject: Move to push position", MDHCTPEJECTOR_MoveToHomePushPosition, N, N, 1},
    {"Ejector Eject: Pusher 1 down", MDHCTPEJECTOR_Pusher1Down, N, N, 1},
    {"Ejector Eject: Turn on the \"media ejecting\" status lights", MDHCTPEJECTOR_EjectingLightsOn, N, N, 1},
    {"Ejector Eject: Move to eject position", MDHCTPEJECTOR_MoveToPlateEjectPosition, N, N, 1},
    {"Ejector Eject: Check that the plate reached the processor", MDHCTPEJECTOR_PlateAtProcessorCheck, N, N, 1},
    {"Ejector Eject: Set media not on unload table (if required)", MDHCTPEJECTOR_HomePlateUnloadTableClear, N, N, 1},
    {"Ejector Eject: Set media on ejector", MDHCTPEJECTOR_MediaOnEjectorSet, N, N, 1},
    {"Ejector Eject: Eject plate into processor", MDHCTPEJECTOR_PlateEjectIntoProcessor, N, N, 1},
    {"Ejector Eject: Set media NOT on ejector", MDHCTPEJECTOR_MediaOffEjectorSet, N, N, 1},
    {"Ejector Eject: Jog away from plate", MDHCTPEJECTOR_JogBackFromPlate, N, N, 1},
    {"Ejector Eject: Pusher 1 up", MDHCTPEJECTOR_Pusher1Up, N, N, 3},
    {"Ejector Eject: Move to home position", MDHCTPEJECTOR_MoveHome, N, N, 1},
    {"Ejector Eject: Ejector home", MDHCTPEJECTOR_Home, N, N, 1},
    {"Ejector Eject: Handoff Complete", MDHCTPEJECTOR_HomePlateHandoffComplete, N, N, 1},
    {"Ejector Eject: Turn off the \"media ejecting\" status lights", MDHCTPEJECTOR_EjectingLightsOff, N, N, 1},
    {"Ejector Eject: Turn off the \"device processing jobs\" status lights", MDHCTPEJECTOR_ProcessingLightsOff, N, N, 1},
    {"Ejector Eject: End", nullptr, N, N, 0},
};

// The away plate of two, using the away push position and the away-plate variants of the delay,
// the clear and the handoff.
const MDH_SequenceStep MDHCTPEJECTOR_EJECT_AWAY_TABLE[] = {
    {"Ejector Eject: Prepare for eject", MDHCTPEJECTOR_EjectPrepare, N, N, 1},
    {"Ejector Eject: Wait for processor ready (if required)", MDHCTPEJECTOR_ProcessorReadyWait, N, N, 1},
    {"Ejector Eject: Delay until the first plate has exited the processor (if required)", MDHCTPEJECTOR_AwayPlateDelay, N, N, 1},
    {"Ejector Eject: Check that the processor is clear", MDHCTPEJECTOR_ProcessorClearCheck, N, N, 1},
    {"Ejector Eject: Move to push position", MDHCTPEJECTOR_MoveToAwayPushPosition, N, N, 1},
    {"Ejector Eject: Pusher 1 down", MDHCTPEJECTOR_Pusher1Down, N, N, 3},
    {"Ejector Eject: Turn on the \"media ejecting\" status lights", MDHCTPEJECTOR_EjectingLightsOn, N, N, 1},
    {"Ejector Eject: Move to eject position", MDHCTPEJECTOR_MoveToPlateEjectPosition, N, N, 1},
    {"Ejector Eject: Check that the plate reached the processor", MDHCTPEJECTOR_PlateAtProcessorCheck, N, N, 1},
    {"Ejector Eject: Set media not on unload table (if required)", MDHCTPEJECTOR_AwayPlateUnloadTableClear, N, N, 1},
    {"Ejector Eject: Set media on ejector", MDHCTPEJECTOR_MediaOnEjectorSet, N, N, 1},
    {"Ejector Eject: Eject plate into processor", MDHCTPEJECTOR_PlateEjectIntoProcessor, N, N, 1},
    {"Ejector Eject: Set media NOT on ejector", MDHCTPEJECTOR_MediaOffEjectorSet, N, N, 1},
    {"Ejector Eject: Jog back from plate", MDHCTPEJECTOR_JogBackFromPlate, N, N, 1},
    {"Ejector Eject: Pusher 1 up", MDHCTPEJECTOR_Pusher1Up, N, N, 3},
    {"Ejector Eject: Move to home position", MDHCTPEJECTOR_MoveHome, N, N, 1},
    {"Ejector Eject: Ejector home", MDHCTPEJECTOR_Home, N, N, 1},
    {"Ejector Eject: Handoff Complete", MDHCTPEJECTOR_AwayPlateHandoffComplete, N, N, 1},
    {"Ejector Eject: Turn off the \"media ejecting\" status lights", MDHCTPEJECTOR_EjectingLightsOff, N, N, 1},
    {"Ejector Eject: Turn off the \"device processing jobs\" status lights", MDHCTPEJECTOR_ProcessingLightsOff, N, N, 1},
    {"Ejector Eject: End", nullptr, N, N, 0},
};

// Refuses to run while a plate sits on the ejector, then raises both pushers before the carriage
// moves home, so no pusher is down during the move.
const MDH_SequenceStep MDHCTPEJECTOR_RELEASE_TABLE[] = {
    {"Ejector Release: Check for plate on ejector", MDHCTPEJECTOR_PlateAbsentCheck, N, N, 1},
    {"Ejector Release: Pusher 1 up", MDHCTPEJECTOR_Pusher1Up, N, N, 3},
    {"Ejector Release: Pusher 2 up", MDHCTPEJECTOR_Pusher2Up, N, N, 3},
    {"Ejector Release: Ejector move to home", MDHCTPEJECTOR_ReleaseMoveHome, N, N, 1},
    {"Ejector Release: Ejector Home", MDHCTPEJECTOR_Home, N, N, 1},
    {"Ejector Release: End", nullptr, N, N, 0},
};

// Row 0 branches (policy 0): success goes to row 2 and the cleanup, failure to row 1, which checks
// for a plate again before the cleanup.
const MDH_SequenceStep MDHCTPEJECTOR_MEDIA_REMOVED_TABLE[] = {
    {"Ejector Media Removed: Verify door(s) opened", MDHCTPEJECTOR_DoorsOpenedVerify, 2, 1, 0},
    {"Ejector Media Removed: Check for plate on ejector", MDHCTPEJECTOR_PlateAbsentCheck, N, N, 1},
    {"Ejector Media Removed: Trigger cleanup", MDHCTPEJECTOR_TriggerCleanup, N, N, 1},
    {"Ejector Media Removed: End", nullptr, N, N, 0},
};
// clang-format on
