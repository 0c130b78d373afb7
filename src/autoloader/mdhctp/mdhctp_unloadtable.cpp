// The unload table's processor (processor 5, "UloadTb"): its task entry,
// command handler and suspend hook, the pre-action check, the untilted
// queries the fetcher and the engine ask, the tilt zone, and the steps that
// touch no device.

#include "autoloader/mdhctp/mdhctp_unloadtable.h"

#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"

// Runs processor P, the unload table. Its task entry sets the release, cancel and media-removed
// tables, creates the tilt zone semaphore and enters the core processor loop, and CommandProcess
// dispatches each message through COMMANDS. Most sequence commands first require the initialized
// flag, which Init sets from its table's result. The untilted queries read a shared tilt marker,
// the tilt and untilt sensors and both drive outputs; the fetcher's version runs under the tilt
// zone semaphore and records its claim in MDHCTP_Fetcher. The plate-absent check and the door
// verify share MDHCTP_DoorWait and the abort fault flag.
MdhctpPlateEdges MDHCTP_PlateEdgePositions;
MdhctpUnloadTableState MDHCTP_UnloadTable;
// Any nonzero value makes MDHCTPUNLOADTABLE_UntiltedQuery return MDHCTP_ERR_UT_TILTED before any
// sensor is read; the queries also run on other processors' tasks, which is why it is atomic.
std::atomic<u8> MDHCTP_UnloadTableTiltMarker{0};

namespace {

constexpr u16 P = MDHCTP_UNLOAD_TABLE;
// Only the button bits set in this mask survive MDHCTPUNLOADTABLE_SuspendHook.
constexpr u32 SUSPEND_MASK = 0xd9;
// MDHCTPUNLOADTABLE_DoorsOpenedVerify sleeps this many ticks once and then rechecks; it does not
// loop.
constexpr u32 DOOR_WAIT_TICKS = 100;
constexpr double SERVICE_VELOCITY = 200.0;
constexpr double SERVICE_ACCELERATION = 500.0;
constexpr u8 SERVICE_HOLD = 1;
constexpr u8 ROTATE = 1;

constexpr auto Sim = MdhctpSteps<P>::Sim;
constexpr auto Fail = MdhctpSteps<P>::Fail;

// MDHCTPUNLOADTABLE_TaskEntry creates this semaphore with a count of 1, so the zone has one holder
// at a time; the obtain and release functions need that task to have run first.
NU_SEMAPHORE g_tilt_zone;

bool RunTable(const MDH_SequenceStep* table) {
    return MDHCORE_CommandSequence(P, table);
}

// The && stops at a failed check, so an uninitialized table runs no sequence and reports
// MDHCTP_ERR_UT_NOT_INIT instead.
template <const MDH_SequenceStep* T> bool Initialized() {
    return MDHCTPUNLOADTABLE_InitializedCheck() && RunTable(T);
}

// The initialized flag follows the init table's result, so a failed re-init also clears it and
// locks out codes 7802 to 7807 again.
bool Init() {
    const bool ok = RunTable(MDHCTPUNLOADTABLE_INIT_TABLE);
    MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, ok);
    return ok;
}

bool Release() {
    return RunTable(MDHCTPUNLOADTABLE_RELEASE_TABLE);
}

// The console's service jog and move.
constexpr MdhctpServiceMotion SERVICE = {"Unload table",        SERVICE_VELOCITY,
                                         SERVICE_ACCELERATION,  SERVICE_HOLD,
                                         MDHCTPUNLOADTABLE_Jog, MDHCTPUNLOADTABLE_MoveToPosition};

bool ServiceJog() {
    return MDHCTPKIT_ServiceMotion(P, SERVICE, true);
}

bool ServiceMove() {
    return MDHCTPKIT_ServiceMotion(P, SERVICE, false);
}

// The tilt jog of the console does not wait for the table.
bool TiltDistanceJogNoWait() {
    // A failed check returns false before the simulation test; in simulation a passed check
    // returns true without moving.
    if (!MDHCTPUNLOADTABLE_CommandCheck("Unload table move to the table tilt position"))
        return false;
    if (Sim())
        return true;
    return MDHCTPUNLOADTABLE_Jog(130.0, 400.0, 500.0, false, 1);
}

bool Message(u16 id) {
    return MDHCORE_ControlMessageSend(P, id);
}

// clang-format off
constexpr MdhctpCommandEntry COMMANDS[] = {
    {MDH_CMD_CONTROL_ABORT, Release},
    {MDH_CMD_RELEASE, Release},
    {7801, Init},
    {7802, Initialized<MDHCTPUNLOADTABLE_UNLOAD_START_TABLE>},
    {7803, Initialized<MDHCTPUNLOADTABLE_UNLOAD_GRAB_TABLE>},
    {7804, Initialized<MDHCTPUNLOADTABLE_UNLOAD_TABLE>},
    {7806, Initialized<MDHCTPUNLOADTABLE_UNLOAD_HANDOFF_TABLE>},
    {7807, Initialized<MDHCTPUNLOADTABLE_UNLOAD_ROTATE_TABLE>},
    {7808, MDHCTPUNLOADTABLE_Tilt},
    {7809, MDHCTPUNLOADTABLE_Untilt},
    {7810, MDHCTPUNLOADTABLE_PlateRotate},
    {7811, MDHCTPUNLOADTABLE_CenterCupsRotate},
    {7812, MDHCTPUNLOADTABLE_CenterCupsUnrotate},
    {7813, MDHCTPUNLOADTABLE_CenterCupsUp},
    {7814, MDHCTPUNLOADTABLE_CenterCupsDown},
    {7815, MDHCTPUNLOADTABLE_CenterCupsVacOn},
    {7816, MDHCTPUNLOADTABLE_CenterCupsVacOff},
    {7817, MDHCTPUNLOADTABLE_LeftCupsUp},
    {7818, MDHCTPUNLOADTABLE_LeftCupsDown},
    {7819, MDHCTPUNLOADTABLE_LeftCupsVacOn},
    {7820, MDHCTPUNLOADTABLE_LeftCupsVacOff},
    {7821, MDHCTPUNLOADTABLE_RightCupsUp},
    {7822, MDHCTPUNLOADTABLE_RightCupsDown},
    {7823, MDHCTPUNLOADTABLE_RightCupsVacOn},
    {7824, MDHCTPUNLOADTABLE_RightCupsVacOff},
    {7825, MDHCTPUNLOADTABLE_LRCupsUp},
    {7826, MDHCTPUNLOADTABLE_LRCupsDown},
    {7827, MDHCTPUNLOADTABLE_LRCupsVacOn},
    {7828, MDHCTPUNLOADTABLE_LRCupsVacOff},
    {7829, MDHCTPUNLOADTABLE_TimeReport},
    {7830, MDHCTPUNLOADTABLE_StepperIdle},
    {7831, MDHCTPUNLOADTABLE_Home},
    {7832, ServiceJog},
    {7833, TiltDistanceJogNoWait},
    {7834, ServiceMove},
    {7835, MDHCTPUNLOADTABLE_MoveHome},
    {7836, MDHCTPUNLOADTABLE_MoveToRotatePosition},
    {7837, MDHCTPUNLOADTABLE_MoveToGrabPosition},
    {7838, MDHCTPUNLOADTABLE_MoveToEjectPosition},
};
// clang-format on

// The untilted query for another processor's task: simulation answers 0.
u16 UntiltedFor() {
    return Sim() ? 0 : MDHCTPUNLOADTABLE_UntiltedQuery();
}

} // namespace

// ---- The tilt zone ------------------------------------------------------------------------------

void MDHCTPUNLOADTABLE_TiltZoneObtain() {
    // NU_SUSPEND blocks the caller until the zone is free; each obtain must be paired with
    // MDHCTPUNLOADTABLE_TiltZoneRelease.
    NU_Obtain_Semaphore(&g_tilt_zone, NU_SUSPEND);
}

void MDHCTPUNLOADTABLE_TiltZoneRelease() {
    NU_Release_Semaphore(&g_tilt_zone);
}

// ---- For the fetcher and the engine -------------------------------------------------------------

u16 MDHCTPUNLOADTABLE_UntiltForFetcher() {
    // In simulation it returns 0 without taking the zone and without setting the fetcher's flag.
    if (Sim())
        return 0;
    MDHCTPUNLOADTABLE_TiltZoneObtain();
    const u16 code = MDHCTPUNLOADTABLE_UntiltedQuery();
    // The fetcher's long plate claims the path while the table is seen
    // untilted; a tilt that comes later finds the claim and waits.
    if (code == 0)
        MDHCTP_Fetcher.unload_table_flag = 1;
    MDHCTPUNLOADTABLE_TiltZoneRelease();
    return code;
}

u16 MDHCTPUNLOADTABLE_UntiltForBackbone() {
    // Unlike the fetcher's version, it takes no semaphore and records no claim.
    return UntiltedFor();
}

// ---- Checks -------------------------------------------------------------------------------------

bool MDHCTPUNLOADTABLE_CommandCheck(const char* text) {
    return MDHCTPKIT_CommandCheck(P, text, MdhctpCheck::ABORT);
}

bool MDHCTPUNLOADTABLE_InitializedCheck() {
    if (MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED))
        return true;
    return Fail(MDHCTP_ERR_UT_NOT_INIT, MDHCTP_BUTTONS_ALL);
}

bool MDHCTPUNLOADTABLE_Simulated() {
    return Sim();
}

const MDS_Arguments* MDHCTPUNLOADTABLE_Arguments() {
    return MDH_Processors[P].arguments;
}

u16 MDHCTPUNLOADTABLE_UntiltedQuery() {
    // The query makes three tests in order, each failing with the same code: the marker, then the
    // sensors, then the drive outputs. A bypassed sensor passes, but the drives are read directly,
    // so with the untilt sensor bypassed and the untilt drive off the table still counts as
    // tilted.
    if (MDHCTP_UnloadTableTiltMarker.load() != 0)
        return MDHCTP_ERR_UT_TILTED;
    if (!MDHCTPKIT_OffOrBypassed(MDHIO_UT_SensorUnloadTableTilt) ||
        !MDHCTPKIT_OnOrBypassed(MDHIO_UT_SensorUnloadTableUntilt))
        return MDHCTP_ERR_UT_TILTED;
    if (MDHCTP_PointRead(MDHIO_UT_UnloadTableTiltDrive) ||
        !MDHCTP_PointRead(MDHIO_UT_UnloadTableUntiltDrive))
        return MDHCTP_ERR_UT_TILTED;
    return 0;
}

bool MDHCTPUNLOADTABLE_UntiltedCheck() {
    if (Sim()) {
        VBS_Printf(MDH_DEBUG, "Unload table untilted ( simulation )\n");
        return true;
    }
    const u16 code = MDHCTPUNLOADTABLE_UntiltedQuery();
    // A zero code passes; a nonzero code is raised through Fail, and Fail's result becomes the
    // check's result.
    return code == 0 || Fail(code, MDHCTP_BUTTONS_ALL);
}

// ---- Non-device steps -------------------------------------------------------------------------

bool MDHCTPUNLOADTABLE_PlateAbsentCheck() {
    if (Sim())
        return true;
    // Media still on the table sets the door wait and the abort fault flag, which
    // MDHCTPUNLOADTABLE_DoorsOpenedVerify later checks and clears.
    if (MDHCTP_MhAuto.media_on_unload_table != 0) {
        MDHCTP_DoorWait.waiting = 1;
        MDHCORE_FlagSet(P, MDH_FLAG_ABORT_FAULT, true);
        return Fail(MDHCTP_ERR_UT_MEDIA_ON_TABLE, MDH_BUTTON_MEDIA_REMOVED);
    }
    MDHCORE_FlagSet(P, MDH_FLAG_ABORT_FAULT, false);
    return true;
}

bool MDHCTPUNLOADTABLE_DeflectorCheck() {
    if (!MDHCTPUNLOADTABLE_CommandCheck("Ensure plate deflector on"))
        return false;
    if (Sim()) {
        VBS_Printf(MDH_DEBUG, "Plate deflector on ( simulation )\n");
        return true;
    }
    return MDHCTPKIT_OnOrBypassed(MDHIO_UT_SensorPlateDeflector) ||
           Fail(MDHCTP_ERR_UT_DEFLECTOR, MDHCTP_BUTTONS_ALL);
}

bool MDHCTPUNLOADTABLE_DoorsOpenedVerify() {
    // It waits at most one DOOR_WAIT_TICKS interval. If the wait is still set after that, it
    // returns false and leaves the fault flag and media state as they were.
    if (MDHCTP_DoorWait.waiting != 0) {
        NU_Sleep(DOOR_WAIT_TICKS);
        if (MDHCTP_DoorWait.waiting != 0)
            return false;
    }
    MDHCORE_FlagSet(P, MDH_FLAG_ABORT_FAULT, false);
    return MDHCTPUTIL_MediaOnUnloadTableSet(P, false);
}

bool MDHCTPUNLOADTABLE_TriggerCleanup() {
    MDHCORE_FlagSet(P, MDH_FLAG_CANCELLED, true);
    // It returns false in every case, so the step fails with the cancelled flag and the jump
    // request already set: the release table when initialized, the init table otherwise.
    MDH_Processors[P].jump_request = MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED)
                                         ? MDHCTPUNLOADTABLE_RELEASE_TABLE
                                         : MDHCTPUNLOADTABLE_INIT_TABLE;
    return false;
}

bool MDHCTPUNLOADTABLE_RotateRequiredCheck() {
    if (!MDHCTPUNLOADTABLE_CommandCheck("Check if rotation required"))
        return false;
    const MDS_Arguments* a = MDHCTPUNLOADTABLE_Arguments();
    // A null argument block means no rotation. The field must equal ROTATE exactly, so rotate 2
    // also gives false, as does a failed command check.
    return a != nullptr && a->rotate == ROTATE;
}

bool MDHCTPUNLOADTABLE_MediaOnTableSet() {
    return MDHCTPUTIL_MediaOnUnloadTableSet(P, true);
}

bool MDHCTPUNLOADTABLE_MediaNotInEngineSet() {
    return MDHCTPUTIL_MediaInEngineSet(P, MDHCTP_MEDIA_NONE);
}

bool MDHCTPUNLOADTABLE_NextSequenceStart() {
    return Message(MDS_SEQUENCE_START_NEXT_SEQUENCE);
}

bool MDHCTPUNLOADTABLE_HandoffComplete() {
    return Message(MDS_SEQUENCE_HANDOFF_COMPLETE);
}

// ---- Processor --------------------------------------------------------------------------------

void MDHCTPUNLOADTABLE_TaskEntry(UNSIGNED, VOID*) {
    MDH_ProcessorData& d = MDH_Processors[P];
    // The three tables are set before the semaphore is created and before MDHCORE_ProcessorTask is
    // entered, so they are in place when the core loop starts.
    d.release_table = MDHCTPUNLOADTABLE_RELEASE_TABLE;
    d.cancel_table = MDHCTPUNLOADTABLE_RELEASE_TABLE;
    d.media_removed_table = MDHCTPUNLOADTABLE_MEDIA_REMOVED_TABLE;
    // A failure to create the semaphore is fatal with a warm restart, because the tilt zone
    // functions depend on it.
    if (NU_Create_Semaphore(&g_tilt_zone, "MDHTILT", 1, NU_FIFO) != NU_SUCCESS)
        ERR_FatalError(MDH_ERR_FATAL, ERR_RESTART_WARM, "MDHCTPUNLOADTABLE_TaskEntry");
    MDHCORE_ProcessorTask(P);
}

bool MDHCTPUNLOADTABLE_CommandProcess(MsgRecord* message) {
    return MDHCTPKIT_CommandDispatch(P, message, "UnloadTable", "unload table", COMMANDS);
}

bool MDHCTPUNLOADTABLE_SuspendHook() {
    MDH_ProcessorData& d = MDH_Processors[P];
    d.buttons &= SUSPEND_MASK;
    // Example: if MDH_BUTTON_MEDIA_REMOVED survives the mask, the masked buttons stay as they are;
    // if it does not and an abort is pending, the only button left is release. The hook returns
    // true in every case.
    if ((d.buttons & MDH_BUTTON_MEDIA_REMOVED) == 0 && d.pending_abort != 0)
        d.buttons = MDH_BUTTON_RELEASE;
    return true;
}

void MDHCTPUNLOADTABLE_TablesCheck() {
    // Hands each of the file's eight sequence tables to MDHCORE_SequenceTableCheck, one at a time.
    for (const MDH_SequenceStep* table :
         {MDHCTPUNLOADTABLE_INIT_TABLE, MDHCTPUNLOADTABLE_UNLOAD_START_TABLE,
          MDHCTPUNLOADTABLE_UNLOAD_GRAB_TABLE, MDHCTPUNLOADTABLE_UNLOAD_TABLE,
          MDHCTPUNLOADTABLE_UNLOAD_HANDOFF_TABLE, MDHCTPUNLOADTABLE_UNLOAD_ROTATE_TABLE,
          MDHCTPUNLOADTABLE_RELEASE_TABLE, MDHCTPUNLOADTABLE_MEDIA_REMOVED_TABLE})
        MDHCORE_SequenceTableCheck(table);
}
