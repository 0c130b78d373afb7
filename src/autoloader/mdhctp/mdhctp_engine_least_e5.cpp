// Least forms of the engine functions that the step tables and the
// registration call and that other areas own: each simulates success, and
// the few that decide a table's branch keep the state the branch reads.

#include "autoloader/mdhctp/mdhctp_engine_least_e5.h"
#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "framework/vbs/vbs.h"
#include "plot/drs/drs.h"

// Starts incomplete. It is changed by the three status setters and by MediaLoadStep on an
// autoloader.
std::atomic<u32> MDHCTPENGINE_AutoLoadStatus{MDHCTPENGINE_AUTOLOAD_INCOMPLETE};
// A nonzero value makes MediaLoadStep fail with this code. At 0 the load step succeeds.
u16 MDHCTPENGINE_LeastLoadError = 0;

namespace {

constexpr u16 P = MDHCTP_ENGINE;
constexpr auto Fail = MdhctpSteps<P>::Fail;

bool Media(u8 value) {
    return MDHCTPUTIL_MediaInEngineSet(P, value);
}

u8 MediaNow() {
    return MDHCTPUTIL_MediaInEngineGet();
}

// The send result is ignored by every caller in this file.
bool Send(u16 id) {
    return MDHCORE_ControlMessageSend(P, id);
}

// The clamp actuator's two drives ("on" opens the clamp); the move takes
// three ticks.
bool LecMove(bool open) {
    // In simulation no drive is written and there is no wait.
    if (MDHCTPKIT_Simulated(P))
        return true;
    // The two drives are always written in opposite states.
    MDHCTP_OutputWrite(MDHIO_LEC_OnDrive, open);
    MDHCTP_OutputWrite(MDHIO_LEC_OffDrive, !open);
    NU_Sleep(3);
    return true;
}

} // namespace

// Only logs and checks for an abort. It has no safety-loop check and no simulation pass.
bool MDHCTPENGINE_CommandCheck(const char* name) {
    if (name != nullptr)
        VBS_Printf(MDH_SERVICE, "%s\n", name);
    return !MDHCORE_AbortCheck(P);
}

bool MDHCTPENGINE_EngineCheck() {
    return MDHCTPENGINE_CommandCheck(nullptr);
}

bool MDHCTPENGINE_Simulated() {
    return MDHCTPKIT_Simulated(P);
}

bool MDHCTPENGINE_MediaFullSet() {
    return Media(MDHCTP_MEDIA_ON_DRUM);
}

bool MDHCTPENGINE_MediaPartialSet() {
    return Media(MDHCTP_MEDIA_PARTLY_ON_DRUM);
}

bool MDHCTPENGINE_MediaOffSet() {
    return Media(MDHCTP_MEDIA_NONE);
}

bool MDHCTPENGINE_MediaFullCheck() {
    // Not full fails with 40634 and no buttons.
    return MediaNow() == MDHCTP_MEDIA_ON_DRUM || Fail(40634, 0);
}

bool MDHCTPENGINE_MediaPartialCheck() {
    if (MediaNow() == MDHCTP_MEDIA_PARTLY_ON_DRUM)
        return true;
    // A full drum gives 40630 with Release; an empty drum gives 40634 with no buttons.
    return MediaNow() == MDHCTP_MEDIA_ON_DRUM ? Fail(40630, MDH_BUTTON_RELEASE) : Fail(40634, 0);
}

bool MDHCTPENGINE_MediaOffCheck() {
    if (MediaNow() == MDHCTP_MEDIA_NONE)
        return true;
    // Any media left on the drum fails: 40629 for partial, 40630 for full.
    return Fail(MediaNow() == MDHCTP_MEDIA_PARTLY_ON_DRUM ? 40629 : 40630, MDH_BUTTON_RELEASE);
}

// The clamps' place is the cached TEClampsOnDrum (509), and TEClampPos
// (503) where they were put on the drum (-1000: none).
constexpr s32 NO_CLAMP_POSITION = -1000;

// Putting reads the current drum position as the clamp position. Getting writes -1000 and reads no
// position.
void ClampsOnDrum(bool on) {
    MDHCTP_Mh.te_clamps_on_drum = on ? 1 : 0;
    s32 position = 0;
    if (on)
        DRS_PositionGet(&position);
    MDHCTP_Mh.te_clamp_pos = on ? position : NO_CLAMP_POSITION;
}

// True when the cached field says the clamps are not on the drum; the next check is its exact
// opposite.
bool MDHCTPENGINE_TeClampsOnBackboneCheck() {
    return MDHCTP_Mh.te_clamps_on_drum == 0;
}

bool MDHCTPENGINE_TeClampsNotOnBackboneCheck() {
    return MDHCTP_Mh.te_clamps_on_drum != 0;
}

bool MDHCTPENGINE_TecPutClamps() {
    ClampsOnDrum(true);
    return true;
}

bool MDHCTPENGINE_TecGetClamps() {
    ClampsOnDrum(false);
    return true;
}

bool MDHCTPENGINE_TecGetClampsPark() {
    ClampsOnDrum(false);
    return true;
}

// The prompts always fail, setting their code with the buttons the user may press.
bool MDHCTPENGINE_RemovePlatePrompt() {
    return Fail(40229, MDH_BUTTON_RESUME);
}

bool MDHCTPENGINE_UserPrompt() {
    return Fail(40246, MDH_BUTTON_MEDIA_REMOVED);
}

bool MDHCTPENGINE_AutoRemovePlatePrompt() {
    return Fail(40256, MDH_BUTTON_RESUME);
}

bool MDHCTPENGINE_AutoUserPrompt() {
    return Fail(40256, MDH_BUTTON_MEDIA_REMOVED);
}

bool MDHCTPENGINE_ClampsToParkPrompt() {
    return Fail(40670, MDH_BUTTON_RESUME);
}

bool MDHCTPENGINE_StartStep() {
    // Sends 5305, then returns the engine check's result.
    Send(5305);
    return MDHCTPENGINE_EngineCheck();
}

bool MDHCTPENGINE_StartNextSequence() {
    Send(5316);
    return true;
}

bool MDHCTPENGINE_LoadPrepareStep() {
    // Clears the plate-clamped report, then sets the media state to none.
    MDHCTPENGINE_PlateClampedReported = 0;
    return Media(MDHCTP_MEDIA_NONE);
}

bool MDHCTPENGINE_AutoLoadPrepareStep() {
    MDHCTPENGINE_PlateClampedReported = 0;
    // The automatic form also sets the registration state to confirm-asked.
    MDHCTP_EngineRegistrationState = MDHCTP_REG_CONFIRM_ASKED;
    return Media(MDHCTP_MEDIA_NONE);
}

bool MDHCTPENGINE_RegistrationWaitStep() {
    // Sends 5303 before waiting. If the wait fails it sends 5305 and fails.
    Send(5303);
    if (!MDHCTPENGINE_RegistrationContinuityWait()) {
        Send(5305);
        return false;
    }
    // A cancelled command skips the load-table media check and succeeds.
    if (MDHCORE_FlagGet(P, MDH_FLAG_CANCELLED))
        return true;
    return MDHCTPENGINE_LoadTableMediaCheck();
}

bool MDHCTPENGINE_ButtonWaitStep() {
    Send(5305);
    return MDHCTPENGINE_LoadTableMediaCheck();
}

bool MDHCTPENGINE_MediaRemovalWaitStep() {
    // Sends 5304 and then 5305, and always succeeds.
    Send(5304);
    Send(5305);
    return true;
}

bool MDHCTPENGINE_CancelCheck() {
    if (!MDHCTPENGINE_CommandCheck("Checking for Cancel"))
        return false;
    if (MDHCORE_CancelRequested(P)) {
        VBS_Printf(MDH_DEBUG, "Engine task cancelled\n");
        Send(5305);
        // The table's cancel branch is its End: the command must end as
        // cancelled, not as a load that succeeded.
        MDHCORE_FlagSet(P, MDH_FLAG_CANCELLED, true);
        return false;
    }
    VBS_Printf(MDH_DEBUG, "Engine task not cancelled\n");
    return true;
}

// A plate of the wrong length is turned back onto the load table. On an
// autoloader the automatic load status is FAILED before the step suspends:
// the length errors offer Release only there, so the table's own FAILED row
// after a Resume is never reached for them.
bool MDHCTPENGINE_MediaLoadStep() {
    // At 0 the plate is accepted and the media state is left unchanged.
    if (MDHCTPENGINE_LeastLoadError == 0)
        return true;
    // Clears the media state before failing, since the plate is turned back.
    Media(MDHCTP_MEDIA_NONE);
    const bool autoloader = MDHCTP_Options.autoloader != 0;
    if (autoloader)
        MDHCTPENGINE_AutoLoadStatus = MDHCTPENGINE_AUTOLOAD_FAILED;
    return Fail(MDHCTPENGINE_LeastLoadError, autoloader ? MDH_BUTTON_RELEASE : MDHCTP_BUTTONS_13);
}

bool MDHCTPENGINE_AutoLoadStatusIncompleteSet() {
    MDHCTPENGINE_AutoLoadStatus = MDHCTPENGINE_AUTOLOAD_INCOMPLETE;
    return true;
}

bool MDHCTPENGINE_AutoLoadStatusCompleteSet() {
    MDHCTPENGINE_AutoLoadStatus = MDHCTPENGINE_AUTOLOAD_COMPLETE;
    return true;
}

bool MDHCTPENGINE_AutoLoadStatusFailedSet() {
    MDHCTPENGINE_AutoLoadStatus = MDHCTPENGINE_AUTOLOAD_FAILED;
    return true;
}

// The functions from here on succeed without action, except LecOff and LecOn.
bool MDHCTPENGINE_AutoDrumToLecUnloadShortest() {
    return true;
}

bool MDHCTPENGINE_AutoDrumToTecUnload() {
    return true;
}

bool MDHCTPENGINE_AutoLoadStartStep() {
    return true;
}

bool MDHCTPENGINE_AutoUnloadPrepareStep() {
    return true;
}

bool MDHCTPENGINE_AutoUnloadStartStep() {
    return true;
}

bool MDHCTPENGINE_BackboneCalibrate() {
    return true;
}

bool MDHCTPENGINE_BackboneHorizontalLoad() {
    return true;
}

bool MDHCTPENGINE_BackboneHorizontalUnload() {
    return true;
}

bool MDHCTPENGINE_BackboneHorizontalUnloadNoWait() {
    return true;
}

bool MDHCTPENGINE_BackboneInit() {
    return true;
}

bool MDHCTPENGINE_BackboneTiltedLoad() {
    return true;
}

bool MDHCTPENGINE_BackboneTiltedUnloadNoWait() {
    return true;
}

bool MDHCTPENGINE_BalanceWeightInit() {
    return true;
}

bool MDHCTPENGINE_BalancerCalibrate() {
    return true;
}

bool MDHCTPENGINE_CalibrateStartStep() {
    return true;
}

bool MDHCTPENGINE_DrumBalanceStep() {
    return true;
}

bool MDHCTPENGINE_DrumIdle() {
    return true;
}

bool MDHCTPENGINE_DrumInit() {
    return true;
}

bool MDHCTPENGINE_DrumInitializedCheck() {
    return true;
}

bool MDHCTPENGINE_DrumToLecLoad() {
    return true;
}

bool MDHCTPENGINE_DrumToLecUnloadShortest() {
    return true;
}

bool MDHCTPENGINE_DrumToRollerLoad() {
    return true;
}

bool MDHCTPENGINE_DrumToTecUnload() {
    return true;
}

bool MDHCTPENGINE_DrumVacuumInit() {
    return true;
}

bool MDHCTPENGINE_DrumVacuumOffDelayed() {
    return true;
}

bool MDHCTPENGINE_DumpValveOffNoWait() {
    return true;
}

bool MDHCTPENGINE_DumpValveOn() {
    return true;
}

bool MDHCTPENGINE_FinishStep() {
    return true;
}

bool MDHCTPENGINE_LecInit() {
    return true;
}

bool MDHCTPENGINE_LecOff() {
    // Off drives the clamp actuator closed (open false).
    return LecMove(false);
}

bool MDHCTPENGINE_LecOffCheck() {
    return true;
}

bool MDHCTPENGINE_LecOn() {
    // On drives the clamp actuator open (open true).
    return LecMove(true);
}

bool MDHCTPENGINE_LecUnloadPositionCheck() {
    return true;
}

bool MDHCTPENGINE_LoadStartStep() {
    return true;
}

bool MDHCTPENGINE_LoadTableEmptyCheck() {
    return true;
}

bool MDHCTPENGINE_LoadTableMediaCheck() {
    return true;
}

bool MDHCTPENGINE_MediaUnloadToLoadTable() {
    return true;
}

bool MDHCTPENGINE_MediaUnloadToUnloadTable() {
    return true;
}

bool MDHCTPENGINE_PlateDoorClose() {
    return true;
}

bool MDHCTPENGINE_PlateDoorInit() {
    return true;
}

bool MDHCTPENGINE_PlateDoorOpen() {
    return true;
}

bool MDHCTPENGINE_PlateLengthSensorCalibrate() {
    return true;
}

bool MDHCTPENGINE_ReleaseLoadTableCheckStep() {
    return true;
}

bool MDHCTPENGINE_RollerInit() {
    return true;
}

bool MDHCTPENGINE_RollerOff() {
    return true;
}

bool MDHCTPENGINE_RollerOn() {
    return true;
}

bool MDHCTPENGINE_StatusLightsMediaLoading() {
    return true;
}

bool MDHCTPENGINE_StatusLightsMediaUnloading() {
    return true;
}

bool MDHCTPENGINE_StatusLightsOff() {
    return true;
}

bool MDHCTPENGINE_StatusLightsWaitingForMedia() {
    return true;
}

bool MDHCTPENGINE_StatusLightsWaitingForRemoval() {
    return true;
}

bool MDHCTPENGINE_TeClampsPositionCheck() {
    return true;
}

bool MDHCTPENGINE_TecInit() {
    return true;
}

bool MDHCTPENGINE_TecLock() {
    return true;
}

bool MDHCTPENGINE_UnloadPrepareStep() {
    return true;
}

bool MDHCTPENGINE_UnloadStartStep() {
    return true;
}
