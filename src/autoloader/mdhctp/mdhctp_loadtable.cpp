// The load table's processor (processor 3, "LoadTb"): its task entry,
// command handler and suspend hook, the pre-action check, the registration
// handshake words and the steps that touch no device.

#include "autoloader/mdhctp/mdhctp_loadtable.h"

#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"

std::atomic<u32> MDHCTP_LoadTableRegistrationState{MDHCTP_REG_NOT_REGISTERED};
std::atomic<u32> MDHCTP_EngineRegistrationState{MDHCTP_REG_CONFIRM_ASKED};
MdhctpLoadTableState MDHCTP_LoadTable;

namespace {

constexpr u16 P = MDHCTP_LOAD_TABLE;
// The suspend hook ANDs the offered buttons with this mask, so any button whose bit is clear here
// is never offered while the load table is suspended.
constexpr u32 SUSPEND_MASK = 0xd9;
// DoorsOpenedVerify gives a pending door wait exactly one pause of this length before it gives up.
constexpr u32 DOOR_WAIT_TICKS = 100;
// The service move uses this velocity (mm/s) when the console's argument pair carries 0. The step
// functions take the acceleration (mm/s²) and hold current below as they stand.
constexpr double SERVICE_VELOCITY = 125.0;
constexpr double SERVICE_ACCELERATION = 500.0;
constexpr u8 SERVICE_HOLD = 1;

bool RunTable(const MDH_SequenceStep* table) {
    return MDHCORE_CommandSequence(P, table);
}

// A table that needs the load table initialised first.
template <const MDH_SequenceStep* T> bool Initialized() {
    return MDHCTPLOADTABLE_InitializedCheck() && RunTable(T);
}

bool Init() {
    // The flag takes the table's outcome, so a failed init clears a flag that an earlier init had
    // set. After that, every Initialized<> command refuses until an init succeeds.
    const bool ok = RunTable(MDHCTPLOADTABLE_INIT_TABLE);
    MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, ok);
    return ok;
}

// The console's service jog and move.
constexpr MdhctpServiceMotion SERVICE = {"Load table",         SERVICE_VELOCITY,
                                         SERVICE_ACCELERATION, SERVICE_HOLD,
                                         MDHCTPLOADTABLE_Jog,  MDHCTPLOADTABLE_MoveToPosition};

bool ServiceJog() {
    return MDHCTPKIT_ServiceMotion(P, SERVICE, true);
}

bool ServiceMove() {
    return MDHCTPKIT_ServiceMotion(P, SERVICE, false);
}

// The step answers failure while the cancelled flag and the jump request point at `table`. A
// caller that tests only the answer cannot tell a cancel from a refused check.
bool JumpCancelled(const MDH_SequenceStep* table) {
    VBS_Printf(MDH_DEBUG, "Load table task cancelled\n");
    MDHCORE_FlagSet(P, MDH_FLAG_CANCELLED, true);
    MDH_Processors[P].jump_request = table;
    return false;
}

bool CancelCheckTo(const MDH_SequenceStep* table) {
    // A refused check answers false with no jump requested. A command without arguments counts as
    // not cancelled, and so does a zero cancel_request.
    if (!MDHCTPLOADTABLE_CommandCheck("Checking for Cancel"))
        return false;
    const MDS_Arguments* a = MDHCTPLOADTABLE_Arguments();
    if (a != nullptr && a->cancel_request != 0)
        return JumpCancelled(table);
    VBS_Printf(MDH_DEBUG, "Load table task not cancelled\n");
    return true;
}

bool Message(u16 id) {
    return MDHCORE_ControlMessageSend(P, id);
}

// clang-format off
constexpr MdhctpCommandEntry COMMANDS[] = {
    {MDH_CMD_CONTROL_ABORT, [] { return RunTable(MDHCTPLOADTABLE_RELEASE_TABLE); }},
    {MDH_CMD_RELEASE, [] { return RunTable(MDHCTPLOADTABLE_RELEASE_TABLE); }},
    {7501, Initialized<MDHCTPLOADTABLE_DUMMY_TABLE>},
    {7502, Init},
    {7503, Initialized<MDHCTPLOADTABLE_HANDOFF_PREPARE_TABLE>},
    {7504, Initialized<MDHCTPLOADTABLE_HANDOFF_NEUTRAL_TABLE>},
    {7505, Initialized<MDHCTPLOADTABLE_HANDOFF_END_TABLE>},
    {7506, Initialized<MDHCTPLOADTABLE_GRAB_TABLE>},
    {7507, Initialized<MDHCTPLOADTABLE_MANUAL_GRAB_TABLE>},
    {7508, Initialized<MDHCTPLOADTABLE_LOAD_START_TABLE>},
    {7509, Initialized<MDHCTPLOADTABLE_REGISTRATION_TABLE>},
    {7510, Initialized<MDHCTPLOADTABLE_LOAD_END_TABLE>},
    {7511, Initialized<MDHCTPLOADTABLE_REMOVE_TABLE>},
    {7512, [] { return RunTable(MDHCTPLOADTABLE_CALIBRATE_TABLE); }},
    {7513, MDHCTPLOADTABLE_PulloutLock},
    {7514, MDHCTPLOADTABLE_PulloutUnlock},
    {7515, MDHCTPLOADTABLE_CenteringLock},
    {7516, MDHCTPLOADTABLE_CenteringUnlock},
    {7517, MDHCTPLOADTABLE_WiffleLock},
    {7518, MDHCTPLOADTABLE_WiffleUnlock},
    {7519, MDHCTPLOADTABLE_PlateStopUp},
    {7520, MDHCTPLOADTABLE_PlateStopDown},
    {7521, MDHCTPLOADTABLE_CenterCupsUp},
    {7522, MDHCTPLOADTABLE_CenterCupsDown},
    {7523, MDHCTPLOADTABLE_CenterCupsNeutral},
    {7524, MDHCTPLOADTABLE_CenterCupsVacOn},
    {7525, MDHCTPLOADTABLE_CenterCupsVacOff},
    {7526, MDHCTPLOADTABLE_LeftCupsUp},
    {7527, MDHCTPLOADTABLE_LeftCupsDown},
    {7528, MDHCTPLOADTABLE_LeftCupsNeutral},
    {7529, MDHCTPLOADTABLE_LeftCupsVacOn},
    {7530, MDHCTPLOADTABLE_LeftCupsVacOff},
    {7531, MDHCTPLOADTABLE_RightCupsUp},
    {7532, MDHCTPLOADTABLE_RightCupsDown},
    {7533, MDHCTPLOADTABLE_RightCupsNeutral},
    {7534, MDHCTPLOADTABLE_RightCupsVacOn},
    {7535, MDHCTPLOADTABLE_RightCupsVacOff},
    {7536, MDHCTPLOADTABLE_LRCupsUp},
    {7537, MDHCTPLOADTABLE_LRCupsDown},
    {7538, MDHCTPLOADTABLE_LRCupsNeutral},
    {7539, MDHCTPLOADTABLE_LRCupsVacOn},
    {7540, MDHCTPLOADTABLE_LRCupsVacOff},
    {7541, MDHCTPLOADTABLE_TimeReport},
    {7542, MDHCTPLOADTABLE_StepperIdle},
    {7543, MDHCTPLOADTABLE_Home},
    {7544, ServiceJog},
    {7545, ServiceMove},
    {7546, MDHCTPLOADTABLE_MoveHome},
    {7547, MDHCTPLOADTABLE_MoveToGrabPosition},
    {7548, MDHCTPLOADTABLE_MoveToRegistrationPosition},
    {7549, MDHCTPLOADTABLE_MoveToCenterPosition},
    {7550, MDHCTPLOADTABLE_RegistrationSearch},
};
// clang-format on

} // namespace

// ---- Checks -------------------------------------------------------------------------------------

bool MDHCTPLOADTABLE_CommandCheck(const char* text) {
    // PREVIOUS_FAULT also refuses while the load table's previous-fault flag stands, on top of the
    // processor's own abort check.
    return MDHCTPKIT_CommandCheck(P, text, MdhctpCheck::PREVIOUS_FAULT);
}

bool MDHCTPLOADTABLE_InitializedCheck() {
    // This only reports and records the error; it does not start an init.
    if (MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED))
        return true;
    MDHCORE_ErrorSet(P, MDHCTP_ERR_LT_NOT_INIT, MDHCTP_BUTTONS_ALL);
    return false;
}

bool MDHCTPLOADTABLE_Simulated() {
    return MDHCTPKIT_Simulated(P);
}

const MDS_Arguments* MDHCTPLOADTABLE_Arguments() {
    return MDH_Processors[P].arguments;
}

// ---- Non-device steps -------------------------------------------------------------------------

bool MDHCTPLOADTABLE_NextSequenceStart() {
    return Message(MDS_SEQUENCE_START_NEXT_SEQUENCE);
}

bool MDHCTPLOADTABLE_HandoffComplete() {
    return Message(MDS_SEQUENCE_HANDOFF_COMPLETE);
}

bool MDHCTPLOADTABLE_LoadPromptShow() {
    return Message(MDS_SEQUENCE_LOAD_PROMPT);
}

bool MDHCTPLOADTABLE_PromptsRemove() {
    return Message(MDS_SEQUENCE_REMOVE_PROMPT);
}

bool MDHCTPLOADTABLE_CancelCheck() {
    return CancelCheckTo(MDHCTPLOADTABLE_RELEASE_TABLE);
}

bool MDHCTPLOADTABLE_ManualCancelCheck() {
    return CancelCheckTo(MDHCTPLOADTABLE_CLEANUP_RELEASE_TABLE);
}

bool MDHCTPLOADTABLE_DoorsOpenedVerify() {
    // The word is read twice with a single sleep between the reads, not polled. If it is still set
    // after the pause, the step fails with no error recorded, and neither the abort-fault flag nor
    // the media flag changes.
    if (MDHCTP_LoadTableDoorWait.waiting != 0)
        NU_Sleep(DOOR_WAIT_TICKS);
    if (MDHCTP_LoadTableDoorWait.waiting != 0)
        return false;
    // Both the abort-fault flag and the media-on-table flag are cleared only once the doors have
    // been seen open.
    MDHCORE_FlagSet(P, MDH_FLAG_ABORT_FAULT, false);
    return MDHCTPUTIL_MediaOnLoadTableSet(P, false);
}

bool MDHCTPLOADTABLE_TriggerCleanup() {
    // Unlike JumpCancelled, this step answers success. The jump target depends on the initialised
    // flag: an uninitialised table is sent through init instead of the cleanup release table.
    MDHCORE_FlagSet(P, MDH_FLAG_CANCELLED, true);
    MDH_Processors[P].jump_request = MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED)
                                         ? MDHCTPLOADTABLE_CLEANUP_RELEASE_TABLE
                                         : MDHCTPLOADTABLE_INIT_TABLE;
    return true;
}

bool MDHCTPLOADTABLE_MediaOnTableSet() {
    return MDHCTPUTIL_MediaOnLoadTableSet(P, true);
}

bool MDHCTPLOADTABLE_MediaOffTableSet() {
    return MDHCTPUTIL_MediaOnLoadTableSet(P, false);
}

bool MDHCTPLOADTABLE_LoadPrepare() {
    // Each load starts from not-registered, so an abandoned state left by RegistrationFailedSet
    // does not carry over into the next load.
    MDHCTP_LoadTableRegistrationState = MDHCTP_REG_NOT_REGISTERED;
    return true;
}

bool MDHCTPLOADTABLE_RegistrationFailedSet() {
    MDHCTP_LoadTableRegistrationState = MDHCTP_REG_ABANDONED;
    return true;
}

// ---- Processor --------------------------------------------------------------------------------

void MDHCTPLOADTABLE_TaskEntry(UNSIGNED, VOID*) {
    MDH_ProcessorData& d = MDH_Processors[P];
    // These tables are stored before MDHCORE_ProcessorTask is entered, so they are in place for
    // its first command. A release and a cancel both lead to the same release table.
    d.release_table = MDHCTPLOADTABLE_RELEASE_TABLE;
    d.cancel_table = MDHCTPLOADTABLE_RELEASE_TABLE;
    d.media_removed_table = MDHCTPLOADTABLE_MEDIA_REMOVED_TABLE;
    MDHCORE_ProcessorTask(P);
}

bool MDHCTPLOADTABLE_CommandProcess(MsgRecord* message) {
    // An unknown code prints the unrecognized-command line and records 40203 on processor 3.
    return MDHCTPKIT_CommandDispatch(P, message, "LoadTable", "load table", COMMANDS);
}

bool MDHCTPLOADTABLE_SuspendHook() {
    MDH_ProcessorData& d = MDH_Processors[P];
    // Masking comes first, so the media-removed test below sees only buttons that survive the
    // mask.
    d.buttons &= SUSPEND_MASK;
    // If an abort is pending and media-removed is not offered, the whole set is replaced by
    // release alone. For example, resume and cancel with an abort pending become release only. The
    // hook answers true in every case.
    if ((d.buttons & MDH_BUTTON_MEDIA_REMOVED) == 0 && d.pending_abort != 0)
        d.buttons = MDH_BUTTON_RELEASE;
    return true;
}
