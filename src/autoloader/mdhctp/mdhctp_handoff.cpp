// The plate handoff between cassette unit, picker and fetcher: trigger
// words, the cassette interference zone, the plenum actions and the control
// messages of the plate sequence.

#include "autoloader/mdhctp/mdhctp_handoff.h"

#include "autoloader/mdhctp/mdhctp_cassette.h"
#include "framework/err/err.h"
#include "framework/vbs/vbs.h"

// The three trigger words carry the handshake between tasks. The cassette sets the picker word to
// PICK, the picker sets the fetcher word to FETCH, and the fetcher sets the cassette word to AGAIN
// or DONE. Each word waits in MDHCTPKIT_TriggerWait for the value its task expects.
std::atomic<u32> MDHCTP_CassetteTrigger{0};
std::atomic<u32> MDHCTP_PickerTrigger{0};
std::atomic<u32> MDHCTP_FetcherTrigger{0};

namespace {

// File names passed to ERR_FatalErrorAt together with __LINE__ when a semaphore call fails.
constexpr const char* MDHHOF_CASSETTE_SOURCE = "Src\\MDH\\MDHCTPcassette.c";
constexpr const char* MDHHOF_FETCHER_SOURCE = "Src\\MDH\\MDHCTPfetcher.c";
// The settle value a float-level row gets when the caller asks to wait; without the wait it is 0.
constexpr u32 MDHHOF_FLOAT_SETTLE = 100;

// The zone's owner word, written only by the side that holds or frees
// "MDHCass".
volatile u32 g_zone_owner = 0;

// The plenum's actuator record, used only while "MDHFP" is held.
MDH_ActuatorCommand g_plenum_record;

// Runs the cassette processor's command check for the given text with the ABORT kind.
bool MDHHOF_CassetteCheck(const char* text) {
    return MDHCTPKIT_CommandCheck(MDHCTP_CASSETTE, text, MdhctpCheck::ABORT);
}

// A nonzero right_to_left option decides which of the home and away fetch tables sets DONE and
// sends handoff complete.
bool MDHHOF_RightToLeft() {
    return MDHCTP_Options.right_to_left != 0;
}

// Obtains the zone as `owner` for processor p unless the owner word already
// names it; a failure is recorded with buttons 15.
bool MDHHOF_ZoneStep(u16 p, u32 owner) {
    // Picker and fetcher both obtain as MDHCTP_ZONE_PICKER_FETCHER. Once either holds the zone,
    // the other's obtain returns true here without waiting on the semaphore.
    if (g_zone_owner == owner)
        return true;
    // MDHCTPCASSETTE_ZoneObtain returns 0 or MDHCTP_ERR_ZONE_TIMEOUT, since its other failures go
    // to the fatal-error path.
    const u16 status = MDHCTPCASSETTE_ZoneObtain(owner);
    if (status == 0)
        return true;
    MDHCORE_ErrorSet(p, status, MDHCTP_BUTTONS_ALL);
    return false;
}

// Sends control message id on behalf of processor p and passes its result back.
bool MDHHOF_Send(u16 p, u16 id) {
    return MDHCORE_ControlMessageSend(p, id);
}

// One plenum action: the row runs as the calling processor under "MDHFP";
// the answer is 0 or the error the row recorded.
u16 MDHHOF_PlenumRun(u16 p, const MdhctpActuatorRow& row) {
    // If the wait times out, the code is returned before anything runs and nothing is released.
    // Any other failure to obtain is fatal with a warm restart.
    const STATUS obtained = NU_Obtain_Semaphore(&MDHCTP_PlenumSemaphore, MDHCTP_ZONE_WAIT);
    if (obtained == NU_TIMEOUT)
        return MDHCTP_ERR_PLENUM_TIMEOUT;
    if (obtained != NU_SUCCESS)
        ERR_FatalErrorAt(MDH_ERR_FATAL, ERR_RESTART_WARM, "Fetcher/Picker semaphore obtain failed",
                         MDHHOF_FETCHER_SOURCE, __LINE__);
    u16 status = 0;
    // A failed row must never yield 0, because callers such as MDHCTPKIT_PlenumStep read 0 as
    // success. If no error was recorded, MDH_ERR_NO_ERROR_CODE is used instead.
    if (!MDHCTPKIT_RowRunWith(p, row, &g_plenum_record)) {
        MDHCORE_ErrorGet(p, &status, nullptr);
        if (status == 0)
            status = MDH_ERR_NO_ERROR_CODE;
    }
    // Released on both the success and the failure path, after the error code has been read.
    if (NU_Release_Semaphore(&MDHCTP_PlenumSemaphore) != NU_SUCCESS)
        ERR_FatalErrorAt(MDH_ERR_FATAL, ERR_RESTART_WARM, "Fetcher/Picker semaphore release failed",
                         MDHHOF_FETCHER_SOURCE, __LINE__);
    return status;
}

// Reads the current state of an I/O point. For a drive, this tells whether it is already on.
bool MDHHOF_On(MdhctpIo point) {
    return MDHCTP_PointRead(point);
}

// Tests the new-float bit of the hardware configuration. New-float hardware uses the separate
// motor and float on/off actions. Old-float hardware uses the float levels below, and each path
// returns 0 without acting on the other kind of hardware.
bool MDHHOF_NewFloat() {
    return (MDHCTP_MhAuto.hardware_config & MDHCTP_HW_NEW_FLOAT) != 0;
}

// Builds a one-slot row that switches the drive on or off, with settle defaulting to 0.
MdhctpActuatorRow MDHHOF_Drive(MdhctpIo drive, bool on, u32 settle = 0) {
    MdhctpActuatorRow row;
    if (on)
        row.slot[0].on = drive;
    else
        row.slot[0].off = drive;
    row.settle = settle;
    return row;
}

} // namespace

// ---- Trigger words ----------------------------------------------------------------------------

u16 MDHCTPCASSETTE_TriggerSet(u32 value) {
    // All three setters store the word atomically and always return 0.
    MDHCTP_CassetteTrigger.store(value);
    return 0;
}

u16 MDHCTPPICKER_TriggerSet(u32 value) {
    MDHCTP_PickerTrigger.store(value);
    return 0;
}

u16 MDHCTPFETCHER_TriggerSet(u32 value) {
    MDHCTP_FetcherTrigger.store(value);
    return 0;
}

// ---- The zone ---------------------------------------------------------------------------------

u16 MDHCTPCASSETTE_ZoneObtain(u32 owner) {
    // Waits up to MDHCTP_ZONE_WAIT. The owner word is written only after the semaphore is held.
    const STATUS status = NU_Obtain_Semaphore(&MDHCTP_CassetteSemaphore, MDHCTP_ZONE_WAIT);
    if (status == NU_TIMEOUT)
        return MDHCTP_ERR_ZONE_TIMEOUT;
    if (status != NU_SUCCESS)
        ERR_FatalErrorAt(MDH_ERR_FATAL, ERR_RESTART_WARM, "Cassette semaphore obtain failed",
                         MDHHOF_CASSETTE_SOURCE, __LINE__);
    g_zone_owner = owner;
    return 0;
}

// Releasing as a non-owner gives MDHCTP_ERR_ZONE_NOT_OWNER when another owner holds the zone, and
// 0 when the word is already 0. The word is cleared before the semaphore is released: a task that
// obtains the zone right after the release writes its own owner, and a later clear would wipe that
// out.
u16 MDHCTPCASSETTE_ZoneRelease(u32 owner) {
    if (owner != g_zone_owner)
        return g_zone_owner != 0 ? MDHCTP_ERR_ZONE_NOT_OWNER : 0;
    g_zone_owner = 0;
    if (NU_Release_Semaphore(&MDHCTP_CassetteSemaphore) != NU_SUCCESS)
        ERR_FatalErrorAt(MDH_ERR_FATAL, ERR_RESTART_WARM, "Cassette semaphore release failed",
                         MDHHOF_CASSETTE_SOURCE, __LINE__);
    return 0;
}

// Copies the owner word out (0 when no owner is recorded) and always returns 0.
u16 MDHCTPCASSETTE_ZoneOwnerGet(u32* owner) {
    *owner = g_zone_owner;
    return 0;
}

// ---- Trigger steps ----------------------------------------------------------------------------

bool MDHCTPCASSETTE_TriggersInit() {
    if (!MDHHOF_CassetteCheck("Initialize inter-task triggers"))
        return false;
    // A position command from the console has set the cassette word itself.
    if (MDHCTPCASSETTE_ConsolePositionMarked(MDH_Processors[MDHCTP_CASSETTE].arguments))
        return true;
    // Puts all three words back to IDLE.
    MDHCTPCASSETTE_TriggerSet(MDHCTP_TRIGGER_IDLE);
    MDHCTPPICKER_TriggerSet(MDHCTP_TRIGGER_IDLE);
    MDHCTPFETCHER_TriggerSet(MDHCTP_TRIGGER_IDLE);
    return true;
}

// Sets the value that MDHCTPPICKER_CassetteTriggerWait waits for.
bool MDHCTPCASSETTE_PickerTrigger() {
    MDHCTPPICKER_TriggerSet(MDHCTP_TRIGGER_PICK);
    return true;
}

// The cassette waits for AGAIN, which the fetcher sets through MDHCTPFETCHER_CassetteTriggerAgain.
bool MDHCTPCASSETTE_TriggerWait() {
    return MDHCTPKIT_TriggerWait(MDHCTP_CASSETTE, MDHCTP_CassetteTrigger, MDHCTP_TRIGGER_AGAIN,
                                 MDH_Processors[MDHCTP_CASSETTE].release_table);
}

bool MDHCTPPICKER_CassetteTriggerWait() {
    return MDHCTPKIT_TriggerWait(MDHCTP_PICKER, MDHCTP_PickerTrigger, MDHCTP_TRIGGER_PICK,
                                 MDH_Processors[MDHCTP_PICKER].release_table);
}

// The fetcher word is set to FETCH only when the pick position checks safe. Otherwise the error is
// recorded with the bay as its parameter (0 when the picker has no arguments) and only the release
// button.
bool MDHCTPPICKER_FetcherTrigger() {
    const u16 status = MDHCTPCASSETTE_PickPositionSafeCheck();
    if (status == 0) {
        MDHCTPFETCHER_TriggerSet(MDHCTP_TRIGGER_FETCH);
        return true;
    }
    const MDS_Arguments* a = MDH_Processors[MDHCTP_PICKER].arguments;
    const u32 bay = a != nullptr ? a->bay : 0;
    MDHCORE_ErrorSet(MDHCTP_PICKER, ERR_ParamErrorCreate(MDHCTP_ERR_PICK_UNSAFE_BAY, bay),
                     MDH_BUTTON_RELEASE);
    return false;
}

// The first row of the fetcher's prepare table.
bool MDHCTPFETCHER_PickerTriggerWait() {
    return MDHCTPKIT_TriggerWait(MDHCTP_FETCHER, MDHCTP_FetcherTrigger, MDHCTP_TRIGGER_FETCH,
                                 MDH_Processors[MDHCTP_FETCHER].release_table);
}

bool MDHCTPFETCHER_CassetteTriggerAgain() {
    MDHCTPCASSETTE_TriggerSet(MDHCTP_TRIGGER_AGAIN);
    return true;
}

bool MDHCTPFETCHER_CassetteTriggerDone() {
    MDHCTPCASSETTE_TriggerSet(MDHCTP_TRIGGER_DONE);
    return true;
}

// Example: with right_to_left = 1 this sets AGAIN; with right_to_left = 0 it sets DONE.
// MDHCTPFETCHER_CassetteTriggerAway does the reverse.
bool MDHCTPFETCHER_CassetteTriggerHome() {
    return MDHHOF_RightToLeft() ? MDHCTPFETCHER_CassetteTriggerAgain()
                                : MDHCTPFETCHER_CassetteTriggerDone();
}

bool MDHCTPFETCHER_CassetteTriggerAway() {
    return MDHHOF_RightToLeft() ? MDHCTPFETCHER_CassetteTriggerDone()
                                : MDHCTPFETCHER_CassetteTriggerAgain();
}

// Each task's AllRelease sets its own word to IDLE and the other two words to RELEASE.
bool MDHCTPCASSETTE_AllRelease() {
    VBS_Printf(MDH_SERVICE, "Trigger all tasks to release\n");
    MDHCTPCASSETTE_TriggerSet(MDHCTP_TRIGGER_IDLE);
    MDHCTPPICKER_TriggerSet(MDHCTP_TRIGGER_RELEASE);
    MDHCTPFETCHER_TriggerSet(MDHCTP_TRIGGER_RELEASE);
    return true;
}

bool MDHCTPPICKER_AllRelease() {
    VBS_Printf(MDH_SERVICE, "Trigger all tasks to release\n");
    MDHCTPPICKER_TriggerSet(MDHCTP_TRIGGER_IDLE);
    MDHCTPFETCHER_TriggerSet(MDHCTP_TRIGGER_RELEASE);
    MDHCTPCASSETTE_TriggerSet(MDHCTP_TRIGGER_RELEASE);
    return true;
}

bool MDHCTPFETCHER_AllRelease() {
    VBS_Printf(MDH_SERVICE, "Trigger all tasks to release\n");
    MDHCTPFETCHER_TriggerSet(MDHCTP_TRIGGER_IDLE);
    MDHCTPPICKER_TriggerSet(MDHCTP_TRIGGER_RELEASE);
    MDHCTPCASSETTE_TriggerSet(MDHCTP_TRIGGER_RELEASE);
    return true;
}

// ---- Zone steps -------------------------------------------------------------------------------

bool MDHCTPCASSETTE_ControlObtain() {
    // The cassette obtains under its own owner value, distinct from the picker/fetcher value.
    return MDHHOF_ZoneStep(MDHCTP_CASSETTE, MDHCTP_ZONE_CASSETTE);
}

// The zone is released only when the cassette is the recorded owner. The step always succeeds.
bool MDHCTPCASSETTE_ControlRelease() {
    if (g_zone_owner == MDHCTP_ZONE_CASSETTE)
        MDHCTPCASSETTE_ZoneRelease(MDHCTP_ZONE_CASSETTE);
    return true;
}

bool MDHCTPPICKER_ZoneObtain() {
    return MDHHOF_ZoneStep(MDHCTP_PICKER, MDHCTP_ZONE_PICKER_FETCHER);
}

// The owner is read once, so the value that is compared is the same one passed to release. The
// picker also frees a zone obtained under the shared picker/fetcher value, even when the fetcher
// obtained it.
bool MDHCTPPICKER_ZoneRelease() {
    const u32 owner = g_zone_owner;
    if (owner == MDHCTP_ZONE_PICKER || owner == MDHCTP_ZONE_PICKER_FETCHER)
        MDHCTPCASSETTE_ZoneRelease(owner);
    return true;
}

bool MDHCTPFETCHER_ZoneObtain() {
    return MDHHOF_ZoneStep(MDHCTP_FETCHER, MDHCTP_ZONE_PICKER_FETCHER);
}

// Same as the picker release, but it accepts MDHCTP_ZONE_FETCHER in place of MDHCTP_ZONE_PICKER.
bool MDHCTPFETCHER_ZoneRelease() {
    const u32 owner = g_zone_owner;
    if (owner == MDHCTP_ZONE_FETCHER || owner == MDHCTP_ZONE_PICKER_FETCHER)
        MDHCTPCASSETTE_ZoneRelease(owner);
    return true;
}

// ---- Control messages -------------------------------------------------------------------------

bool MDHCTPCASSETTE_NextSequenceStart() {
    // Each NextSequenceStart sends the start-next-sequence message as its own processor.
    return MDHHOF_Send(MDHCTP_CASSETTE, MDS_SEQUENCE_START_NEXT_SEQUENCE);
}

bool MDHCTPPICKER_NextSequenceStart() {
    return MDHHOF_Send(MDHCTP_PICKER, MDS_SEQUENCE_START_NEXT_SEQUENCE);
}

bool MDHCTPFETCHER_NextSequenceStart() {
    return MDHHOF_Send(MDHCTP_FETCHER, MDS_SEQUENCE_START_NEXT_SEQUENCE);
}

bool MDHCTPFETCHER_HandoffComplete() {
    return MDHHOF_Send(MDHCTP_FETCHER, MDS_SEQUENCE_HANDOFF_COMPLETE);
}

// Short-circuit: with right_to_left set, this returns true and sends no message.
bool MDHCTPFETCHER_HandoffCompleteHome() {
    return MDHHOF_RightToLeft() || MDHCTPFETCHER_HandoffComplete();
}

// Short-circuit: with right_to_left clear, this returns true and sends no message.
bool MDHCTPFETCHER_HandoffCompleteAway() {
    return !MDHHOF_RightToLeft() || MDHCTPFETCHER_HandoffComplete();
}

// ---- Plenum actions ---------------------------------------------------------------------------

u16 MDHCTPFETCHER_PlenumSeparatorOn(u16 p) {
    // A drive that is already in the wanted state returns 0 without taking the plenum semaphore.
    // The same holds for the off action.
    if (MDHHOF_On(MDHIO_PL_PlateSeparatorDrive))
        return 0;
    return MDHHOF_PlenumRun(p, MDHHOF_Drive(MDHIO_PL_PlateSeparatorDrive, true));
}

u16 MDHCTPFETCHER_PlenumSeparatorOff(u16 p) {
    if (!MDHHOF_On(MDHIO_PL_PlateSeparatorDrive))
        return 0;
    return MDHHOF_PlenumRun(p, MDHHOF_Drive(MDHIO_PL_PlateSeparatorDrive, false));
}

// Acts only on new-float hardware and only when the motor drive is not already on.
u16 MDHCTPFETCHER_PlenumFloatMotorOn(u16 p) {
    if (!MDHHOF_NewFloat() || MDHHOF_On(MDHIO_PL_PlateFloatMotorOnDrive))
        return 0;
    return MDHHOF_PlenumRun(p, MDHHOF_Drive(MDHIO_PL_PlateFloatMotorOnDrive, true));
}

u16 MDHCTPFETCHER_PlenumFloatMotorOff(u16 p) {
    if (!MDHHOF_NewFloat() || !MDHHOF_On(MDHIO_PL_PlateFloatMotorOnDrive))
        return 0;
    return MDHHOF_PlenumRun(p, MDHHOF_Drive(MDHIO_PL_PlateFloatMotorOnDrive, false));
}

u16 MDHCTPFETCHER_PlenumFloatOn(u16 p) {
    if (!MDHHOF_NewFloat() || MDHHOF_On(MDHIO_PL_PlateFloatOnDrive))
        return 0;
    return MDHHOF_PlenumRun(p, MDHHOF_Drive(MDHIO_PL_PlateFloatOnDrive, true));
}

u16 MDHCTPFETCHER_PlenumFloatOff(u16 p) {
    if (!MDHHOF_NewFloat() || !MDHHOF_On(MDHIO_PL_PlateFloatOnDrive))
        return 0;
    return MDHHOF_PlenumRun(p, MDHHOF_Drive(MDHIO_PL_PlateFloatOnDrive, false));
}

namespace {

// A float level of the old float: motor and float drive as given.
u16 MDHHOF_FloatLevel(u16 p, bool motor, bool lift, bool wait) {
    // Old-float hardware only. If both drives already match the wanted level, the call returns 0
    // and takes no semaphore. Otherwise one two-slot row sets the motor and the float drive
    // together.
    if (MDHHOF_NewFloat())
        return 0;
    if (MDHHOF_On(MDHIO_PL_PlateFloatMotorOnDrive) == motor &&
        MDHHOF_On(MDHIO_PL_PlateFloatOnDrive) == lift)
        return 0;
    MdhctpActuatorRow row;
    row.slots = 2;
    if (motor)
        row.slot[0].on = MDHIO_PL_PlateFloatMotorOnDrive;
    else
        row.slot[0].off = MDHIO_PL_PlateFloatMotorOnDrive;
    if (lift)
        row.slot[1].on = MDHIO_PL_PlateFloatOnDrive;
    else
        row.slot[1].off = MDHIO_PL_PlateFloatOnDrive;
    row.settle = wait ? MDHHOF_FLOAT_SETTLE : 0;
    return MDHHOF_PlenumRun(p, row);
}

} // namespace

// The three levels are High (motor on, float drive on), Low (motor on, float drive off) and Zero
// (both off). For example, Low on hardware with both drives on runs a row that leaves the motor on
// and turns the float drive off.
u16 MDHCTPFETCHER_PlenumFloatHigh(u16 p, bool wait) {
    return MDHHOF_FloatLevel(p, true, true, wait);
}

u16 MDHCTPFETCHER_PlenumFloatLow(u16 p, bool wait) {
    return MDHHOF_FloatLevel(p, true, false, wait);
}

u16 MDHCTPFETCHER_PlenumFloatZero(u16 p, bool wait) {
    return MDHHOF_FloatLevel(p, false, false, wait);
}

// The mirror counts as already out when the mirror-in sensor is off or bypassed and the out drive
// is on. Only extension checks the pick position; an unsafe result records the error with resume
// and release buttons and is returned without moving.
u16 MDHCTPFETCHER_PlenumSsMirrorExtend(u16 p) {
    if (MDHCTPKIT_OffOrBypassed(MDHIO_PL_SensorSSMirrorIn) && MDHHOF_On(MDHIO_PL_SSMirrorOutDrive))
        return 0;
    const u16 unsafe = MDHCTPCASSETTE_PickPositionSafeCheck();
    if (unsafe != 0) {
        MDHCORE_ErrorSet(p, unsafe, MDHCTP_BUTTONS_RESUME_RELEASE);
        VBS_Printf(MDH_SERVICE, "Cassette not safe for picker slipsheet mirror\n");
        return unsafe;
    }
    // The row turns the out drive on and expects the mirror-in sensor to go off within timeout 60,
    // recording 45810 if it does not, then settles 40.
    MdhctpActuatorRow row;
    row.slot[0].on = MDHIO_PL_SSMirrorOutDrive;
    row.slot[0].leave = MDHIO_PL_SensorSSMirrorIn;
    row.slot[0].leave_error = 45810;
    row.timeout = 60;
    row.settle = 40;
    return MDHHOF_PlenumRun(p, row);
}

u16 MDHCTPFETCHER_PlenumSsMirrorRetract(u16 p) {
    // The mirror counts as already in when the sensor is on or bypassed and the out drive is off.
    // Retraction runs without a safety check.
    if (MDHCTPKIT_OnOrBypassed(MDHIO_PL_SensorSSMirrorIn) && !MDHHOF_On(MDHIO_PL_SSMirrorOutDrive))
        return 0;
    // The row turns the drive off and expects the mirror-in sensor to come on within timeout 100.
    // No settle is set.
    MdhctpActuatorRow row;
    row.slot[0].off = MDHIO_PL_SSMirrorOutDrive;
    row.slot[0].arrive = MDHIO_PL_SensorSSMirrorIn;
    row.slot[0].arrive_error = 45810;
    row.timeout = 100;
    return MDHHOF_PlenumRun(p, row);
}

bool MDHCTPKIT_PlenumStep(u16 p, MdhctpCheck kind, const char* text, const char* simulation_text,
                          u16 (*action)(u16)) {
    // A failed command check returns false before anything runs. In simulation the text is printed
    // and the action is skipped.
    if (!MDHCTPKIT_CommandCheck(p, text, kind))
        return false;
    if (MDHCTPKIT_Simulated(p)) {
        VBS_Printf(MDH_DEBUG, "%s", simulation_text);
        return true;
    }
    const u16 status = action(p);
    if (status == 0)
        return true;
    // Any nonzero code from the action is recorded with all buttons, which replaces the buttons
    // the action itself may have set.
    MDHCORE_ErrorSet(p, status, MDHCTP_BUTTONS_ALL);
    return false;
}

bool MDHCTPKIT_PlenumMirrorExtendStep(u16 p, MdhctpCheck kind) {
    const bool ok = MDHCTPKIT_PlenumStep(p, kind, "Plenum ss mirror extend",
                                         "Plenum ss mirror extended ( simulation )\n",
                                         MDHCTPFETCHER_PlenumSsMirrorExtend);
    // Starts at 0 because the error is read even after success. When the step failed with
    // MDHCTP_ERR_PICK_UNSAFE, the error is recorded again with only the release button, which
    // replaces the all-buttons set by MDHCTPKIT_PlenumStep.
    u16 code = 0;
    MDHCORE_ErrorGet(p, &code, nullptr);
    if (!ok && code == MDHCTP_ERR_PICK_UNSAFE)
        MDHCORE_ErrorSet(p, code, MDH_BUTTON_RELEASE);
    return ok;
}
