// The engine's own step functions: the media-state setters and checks, the
// start and preparation steps of the manual and the autoloader tables, the
// operator waits and prompts, the load-table release check, the automatic
// load status and the balance step. Each answers its success; a failure
// leaves its error and the buttons the operator may use (or those of the
// action that failed).

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/drs/drs.h"
#include "product/ctp/ctp.h"

namespace {

// Carries out the single steps that the engine's load, unload and calibrate tables call, each
// returning whether it succeeded. The media state kept by MDHCTPUTIL is read here and written by
// the setters, the prepare steps and a cancelled button wait. Both load preparations, and the
// release check, also write MDHCTP_EngineRegistrationState. Checks short-circuit on their first
// failure and report it through Fail with an error code and the operator buttons. The operator
// waits send a prompt message, wait, then send the prompt-removal message.
constexpr u16 P = MDHCTP_ENGINE;
constexpr auto Fail = MdhctpSteps<P>::Fail;
constexpr auto Simulated = MdhctpSteps<P>::Sim;

// Error codes passed to Fail; each check picks the one matching the media or table state it found.
constexpr u16 ERR_MEDIA_RELEASED_RESUME = 40229;
constexpr u16 ERR_MEDIA_RELEASED_REMOVED = 40246;
constexpr u16 ERR_AUTO_REMOVE = 40256;
constexpr u16 ERR_PARTLY_ON_DRUM = 40629;
constexpr u16 ERR_FULLY_ON_DRUM = 40630;
constexpr u16 ERR_NO_MEDIA_ON_DRUM = 40634;
constexpr u16 ERR_BUTTON_BYPASSED = 40660;
constexpr u16 ERR_CLAMPS_TO_PARK = 40670;
constexpr u16 ERR_BUTTON_TIMEOUT = 40690;
constexpr u16 ERR_DROP_TABLE_OPEN = 40691;

// Button masks sent with an error to say which operator buttons are offered; BUTTONS_NONE offers
// none.
constexpr u32 BUTTONS_NONE = 0;
constexpr u32 BUTTONS_RELEASE = MDH_BUTTON_RELEASE;
constexpr u32 BUTTONS_RESUME_CANCEL = MDH_BUTTON_RESUME | MDH_BUTTON_CANCEL; // 3

// A plate whose mainscan length is above this counts as long, and only then do the manual load and
// unload start steps check the drop table.
constexpr u32 LONG_PLATE_UM = 1000000;
// Drum positions are reduced modulo CIRCLE before being compared with the load position within
// LOAD_POSITION_WINDOW.
constexpr u32 LOAD_POSITION_WINDOW = 500;
constexpr u32 CIRCLE = 360000;
// Timer ids for MDHCTPUTIL_TimerStop; the prepare steps stop both of them.
constexpr u16 TIMER_LEC_HOLD = 3;
constexpr u16 TIMER_VACUUM_OFF = 5;
constexpr u16 LIGHT_IDLE = 1;
constexpr u16 LIGHT_WAITING = 2;
// SIMULATED_BUTTON_TICKS is slept in simulation and NO_BUTTON_TICKS with the no-button option.
// MS_PER_TICK turns the millisecond button time-out into ticks.
constexpr u32 SIMULATED_BUTTON_TICKS = 40;
constexpr u32 NO_BUTTON_TICKS = 10;
constexpr u32 MS_PER_TICK = 50;
// The automatic preparation repeats the horizontal backbone load up to this many times.
constexpr u32 BACKBONE_TRIES = 3;
// ENGINE_WAITING is set when automatic load preparation begins, and ENGINE_CONFIRMED when the
// release check finds a plate on the load table.
constexpr u32 ENGINE_WAITING = 1;
constexpr u32 ENGINE_CONFIRMED = 2;

// Values handed to MDHCTPENGINE_PlateRecoverySet by the three automatic-load status steps.
constexpr u32 AUTOLOAD_INCOMPLETE = 0;
constexpr u32 AUTOLOAD_COMPLETE = 1;
constexpr u32 AUTOLOAD_FAILED = 2;

u8 Media() {
    return MDHCTPUTIL_MediaInEngineGet();
}

bool MediaSet(u8 value) {
    return MDHCTPUTIL_MediaInEngineSet(P, value);
}

bool Autoloader() {
    return MDHCTP_Options.autoloader != 0;
}

bool LongPlate() {
    // With no arguments the plate is never treated as long, so the drop-table check is skipped.
    const MDS_Arguments* a = MdhctpSteps<P>::Arguments();
    return a != nullptr && a->mainscan_um > LONG_PLATE_UM;
}

bool OnDrum() {
    // Partial and full placement both count as media on the drum.
    return Media() == MDHCTP_MEDIA_PARTLY_ON_DRUM || Media() == MDHCTP_MEDIA_ON_DRUM;
}

void StatusLightsOff() {
    CTP_StatusLights_Set(CTP_LIGHT_OFF);
}

// The drum stands initialised within the window of the load position.
bool AtLoadPosition() {
    // An uninitialised drum never counts as at the load position, so the prepare steps take their
    // initialise-and-move path.
    if (DRS_IsInitialized() == 0)
        return false;
    s32 position = 0;
    DRS_PositionGet(&position);
    // C++ keeps the sign of the remainder, so a position of -1000 gives -1000 and is shifted to
    // 359000 before the window test.
    s32 reduced = position % static_cast<s32>(CIRCLE);
    if (reduced < 0)
        reduced += static_cast<s32>(CIRCLE);
    return MDHCTPUTIL_PositionInWindow(LOAD_POSITION_WINDOW, static_cast<u32>(MDHCTP_Mh.load_pos),
                                       static_cast<u32>(reduced), CIRCLE);
}

// The end of "Preparing for load": with option Z-Stage the head stage is
// homed (when the hardware asks for it) and brought to the plate's
// thickness.
bool ZStageEnd(bool ok) {
    if (MDHCTP_Options.zstage == 0)
        return ok;
    // Homing runs only when the hardware flag is set and the earlier steps succeeded; positioning
    // then runs only if everything is still ok.
    if ((MDHCTP_MhAuto.hardware_config & MDHCTP_HW_ZSTAGE_CYCLE) != 0 && ok)
        ok = MDHCTPENGINE_ZStageHomeAndLock();
    return ok && MDHCTPENGINE_ZStagePosition();
}

// The start of both preparations: no media, vacuum on, roller off, both
// weights retracted.
bool PrepareStart() {
    if (!MediaSet(MDHCTP_MEDIA_NONE))
        return false;
    MDHCTPUTIL_TimerStop(TIMER_VACUUM_OFF);
    // The first action that fails stops the rest, and the media state has already been set to
    // none.
    return MDHCTPENGINE_DrumVacuumOnNoWait() && MDHCTPENGINE_RollerOff() &&
           MDHCTPENGINE_AwayWeightRetract() && MDHCTPENGINE_HomeWeightRetract();
}

bool BackboneLoadTries() {
    // Returns at the first successful attempt and is false only after all three fail.
    for (u32 i = 0; i < BACKBONE_TRIES; ++i) {
        if (MDHCTPENGINE_BackboneHorizontalLoad())
            return true;
    }
    return false;
}

bool PlateOnDrumOrFail() {
    // Either placement passes; otherwise the step fails with no buttons offered.
    return OnDrum() || Fail(ERR_NO_MEDIA_ON_DRUM, BUTTONS_NONE);
}

bool AutoLoadStatus(u32 status) {
    // The step succeeds whatever PlateRecoverySet answers.
    MDHCTPENGINE_PlateRecoverySet(status);
    return true;
}

} // namespace

// ---- Media in the engine ----------------------------------------------------------------------

bool MDHCTPENGINE_MediaFullSet() {
    // Each setter answers MediaSet's result.
    return MediaSet(MDHCTP_MEDIA_ON_DRUM);
}

bool MDHCTPENGINE_MediaPartialSet() {
    return MediaSet(MDHCTP_MEDIA_PARTLY_ON_DRUM);
}

bool MDHCTPENGINE_MediaOffSet() {
    return MediaSet(MDHCTP_MEDIA_NONE);
}

bool MDHCTPENGINE_MediaFullCheck() {
    // A failed command check returns false straight away, without a media error from this step.
    if (!MDHCTPENGINE_CommandCheck("Media on drum full check"))
        return false;
    return Media() == MDHCTP_MEDIA_ON_DRUM || Fail(ERR_NO_MEDIA_ON_DRUM, BUTTONS_NONE);
}

bool MDHCTPENGINE_MediaPartialCheck() {
    if (!MDHCTPENGINE_CommandCheck("Media on drum full check"))
        return false;
    // Only partial placement passes; a full plate offers Release, and any other state reports no
    // media.
    switch (Media()) {
    case MDHCTP_MEDIA_PARTLY_ON_DRUM:
        return true;
    case MDHCTP_MEDIA_ON_DRUM:
        return Fail(ERR_FULLY_ON_DRUM, BUTTONS_RELEASE);
    default:
        return Fail(ERR_NO_MEDIA_ON_DRUM, BUTTONS_NONE);
    }
}

bool MDHCTPENGINE_MediaOffCheck() {
    if (!MDHCTPENGINE_CommandCheck("No media on drum check"))
        return false;
    // Either on-drum state fails and offers Release; any other value passes.
    switch (Media()) {
    case MDHCTP_MEDIA_PARTLY_ON_DRUM:
        return Fail(ERR_PARTLY_ON_DRUM, BUTTONS_RELEASE);
    case MDHCTP_MEDIA_ON_DRUM:
        return Fail(ERR_FULLY_ON_DRUM, BUTTONS_RELEASE);
    default:
        return true;
    }
}

bool MDHCTPENGINE_MediaNotFullCheck() {
    if (!MDHCTPENGINE_CommandCheck("No media on drum full check"))
        return false;
    // Passes for no media or partial placement.
    return Media() != MDHCTP_MEDIA_ON_DRUM || Fail(ERR_FULLY_ON_DRUM, BUTTONS_NONE);
}

// ---- Start and preparation --------------------------------------------------------------------

bool MDHCTPENGINE_StartStep() {
    // The prompt is removed before the engine check, so it is cleared even when that check fails.
    MDHCORE_ControlMessageSend(P, MDS_SEQUENCE_REMOVE_PROMPT);
    if (!MDHCTPENGINE_EngineCheck())
        return false;
    return MDHCTP_Options.zstage == 0 || MDHCTPENGINE_ZStageInit();
}

bool MDHCTPENGINE_DropTableCheck() {
    // Autoloader machines pass without a command check, and simulation always reports the table
    // closed.
    if (Autoloader())
        return true;
    if (!MDHCTPENGINE_CommandCheck("Drop table closed check"))
        return false;
    if (Simulated()) {
        VBS_Printf(MDH_DEBUG, "Drop table always closed in simulation ( simulation )\n");
        return true;
    }
    return MDHCTP_PointRead(MDHIO_SAF_DropTableClosed) ||
           Fail(ERR_DROP_TABLE_OPEN, MDHCTP_BUTTONS_RESUME_RELEASE);
}

bool MDHCTPENGINE_LoadStartStep() {
    // The media check runs only after the engine check passes, and the drop-table check only for
    // long plates.
    return MDHCTPENGINE_EngineCheck() && MDHCTPENGINE_MediaNotFullCheck() &&
           (!LongPlate() || MDHCTPENGINE_DropTableCheck());
}

bool MDHCTPENGINE_AutoLoadStartStep() {
    return MDHCTPENGINE_EngineCheck() && MDHCTPENGINE_MediaNotFullCheck();
}

bool MDHCTPENGINE_UnloadStartStep() {
    // The plate check runs before the engine check, so an empty drum reports ERR_NO_MEDIA_ON_DRUM
    // first.
    return PlateOnDrumOrFail() && MDHCTPENGINE_EngineCheck() &&
           (!LongPlate() || MDHCTPENGINE_DropTableCheck());
}

bool MDHCTPENGINE_AutoUnloadStartStep() {
    return PlateOnDrumOrFail() && MDHCTPENGINE_EngineCheck();
}

bool MDHCTPENGINE_CalibrateStartStep() {
    return MDHCTPENGINE_EngineCheck() && MDHCTPENGINE_MediaOffCheck();
}

bool MDHCTPENGINE_LoadPrepareStep() {
    // Reset on every preparation.
    MDHCTPENGINE_PlateClampedReported = 0;
    bool ok = PrepareStart();
    // When the drum already stands at the load position, the LEC-off, initialise and move sequence
    // is skipped. A failed PrepareStart also skips it, and ok stays false through the rest of the
    // step.
    if (!AtLoadPosition() && ok) {
        ok = MDHCTPENGINE_LecOff();
        if (ok && DRS_IsInitialized() == 0)
            ok = MDHCTPENGINE_PlateDoorClose() && MDHCTPENGINE_DrumInit();
        ok = ok && MDHCTPENGINE_DrumToLecLoad();
    }
    ok = ok && MDHCTPENGINE_BackboneHorizontalLoad() && MDHCTPENGINE_LecOn();
    // Stopped even when an earlier action failed.
    MDHCTPUTIL_TimerStop(TIMER_LEC_HOLD);
    ok = ok && MDHCTPENGINE_PlateDoorOpen() && MDHCTPENGINE_DumpValveOffNoWait() &&
         MDHCTPENGINE_DrumVacuumOn() && MDHCTPENGINE_DumpValveOff();
    return ZStageEnd(ok);
}

bool MDHCTPENGINE_AutoLoadPrepareStep() {
    MDHCTPENGINE_PlateClampedReported = 0;
    MDHCTP_EngineRegistrationState = ENGINE_WAITING;
    bool ok = PrepareStart();
    // In the automatic variant the horizontal load is started without waiting, ahead of the drum
    // move. Afterwards BackboneLoadTries repeats the waiting form. The plate door is not opened
    // and TIMER_LEC_HOLD is not stopped.
    if (!AtLoadPosition() && ok) {
        ok = MDHCTPENGINE_LecOff();
        if (ok && DRS_IsInitialized() == 0)
            ok = MDHCTPENGINE_DrumInit();
        ok = ok && MDHCTPENGINE_BackboneHorizontalLoadNoWait() && MDHCTPENGINE_DrumToLecLoad();
    }
    ok = ok && BackboneLoadTries() && MDHCTPENGINE_LecOn();
    ok = ok && MDHCTPENGINE_DumpValveOffNoWait() && MDHCTPENGINE_DrumVacuumOn() &&
         MDHCTPENGINE_DumpValveOff();
    return ZStageEnd(ok);
}

bool MDHCTPENGINE_UnloadPrepareStep() {
    // Manual unloading ends with a horizontal backbone and the plate door closed; the automatic
    // variant tilts the backbone and leaves the door alone.
    return MDHCTPENGINE_DumpValveOnNoWait() && MDHCTPENGINE_RollerOff() &&
           MDHCTPENGINE_AwayWeightRetract() && MDHCTPENGINE_HomeWeightRetract() &&
           MDHCTPENGINE_LecOff() && MDHCTPENGINE_BackboneHorizontalUnload() &&
           MDHCTPENGINE_PlateDoorClose();
}

bool MDHCTPENGINE_AutoUnloadPrepareStep() {
    return MDHCTPENGINE_DumpValveOnNoWait() && MDHCTPENGINE_RollerOff() &&
           MDHCTPENGINE_AwayWeightRetract() && MDHCTPENGINE_HomeWeightRetract() &&
           MDHCTPENGINE_LecOff() && MDHCTPENGINE_BackboneTiltedUnload();
}

bool MDHCTPENGINE_StartNextSequence() {
    MDHCORE_ControlMessageSend(P, MDS_SEQUENCE_START_NEXT_SEQUENCE);
    return true;
}

bool MDHCTPENGINE_FinishStep() {
    return true;
}

// ---- Waits and operator steps -----------------------------------------------------------------

bool MDHCTPENGINE_RegistrationWaitStep() {
    // The load prompt stays up after a successful wait. When the operator cancelled, the
    // load-table media check is skipped and the step succeeds.
    MDHCORE_ControlMessageSend(P, MDS_SEQUENCE_LOAD_PROMPT);
    if (!MDHCTPENGINE_RegistrationContinuityWait()) {
        MDHCORE_ControlMessageSend(P, MDS_SEQUENCE_REMOVE_PROMPT);
        return false;
    }
    return MDHCORE_FlagGet(P, MDH_FLAG_CANCELLED) || MDHCTPENGINE_LoadTableMediaCheck();
}

bool MDHCTPENGINE_ButtonWaitStep() {
    // The prompt is removed whether or not the wait succeeded. A cancelled wait also returns true,
    // so the media check runs in that case too.
    const bool pressed = MDHCTPENGINE_StartButtonWait();
    MDHCORE_ControlMessageSend(P, MDS_SEQUENCE_REMOVE_PROMPT);
    return pressed && MDHCTPENGINE_LoadTableMediaCheck();
}

bool MDHCTPENGINE_MediaRemovalWaitStep() {
    MDHCORE_ControlMessageSend(P, MDS_SEQUENCE_UNLOAD_PROMPT);
    const bool removed = MDHCTPENGINE_LoadTableEmptyWait();
    MDHCORE_ControlMessageSend(P, MDS_SEQUENCE_REMOVE_PROMPT);
    return removed;
}

bool MDHCTPENGINE_StartButtonWait() {
    if (!MDHCTPENGINE_CommandCheck("Waiting for start button press"))
        return false;
    // Simulation, cycle testing and the no-button option each succeed before any button point is
    // read, in that order.
    if (Simulated()) {
        NU_Sleep(SIMULATED_BUTTON_TICKS);
        VBS_Printf(MDH_CUSTOMER, "No need for a button in simulation ( simulation )\n");
        return true;
    }
    if (MDH_CycleTest != 0) {
        VBS_Printf(MDH_DEBUG, "Cycle testing.... no button press needed\n");
        return true;
    }
    if (MDHCTP_Options.no_button != 0) {
        VBS_Printf(MDH_DEBUG, "No Button option enabled... no button press needed\n");
        NU_Sleep(NO_BUTTON_TICKS);
        return true;
    }
    // Only when both buttons are bypassed does the wait fail; one usable button is enough.
    if (MDHCTP_PointBypassed(MDHIO_UI_StartButton1) && MDHCTP_PointBypassed(MDHIO_UI_StartButton2))
        return Fail(ERR_BUTTON_BYPASSED, MDHCTP_BUTTONS_13);
    const s32 timeout_ms = MDHCTP_Mh.load_button_timeout;
    // A time-out of 30000 ms gives 600 ticks; zero or a negative value passes 0.
    MDHUTIL_TimerSet(P, timeout_ms > 0 ? static_cast<u32>(timeout_ms) / MS_PER_TICK : 0);
    MDHCTPUTIL_StartButtonLightSet(LIGHT_WAITING);
    for (;;) {
        // Polled once per tick. An engine failure or abort returns false without raising an error
        // here.
        if (!MDHCTPENGINE_EngineCheck() || MDHCORE_AbortCheck(P)) {
            MDHCTPUTIL_StartButtonLightSet(LIGHT_IDLE);
            StatusLightsOff();
            return false;
        }
        // A cancel counts as success, but it resets the media state and sets the cancelled flag,
        // which RegistrationWaitStep reads.
        if (MDHCORE_CancelRequested(P)) {
            MDHCTPUTIL_StartButtonLightSet(LIGHT_IDLE);
            MDHCTPENGINE_LecOn();
            MediaSet(MDHCTP_MEDIA_NONE);
            StatusLightsOff();
            MDHCORE_FlagSet(P, MDH_FLAG_CANCELLED, true);
            return true;
        }
        if (MDHUTIL_TimerExpired(P)) {
            MDHCTPUTIL_StartButtonLightSet(LIGHT_IDLE);
            MDHCTPENGINE_LecOn();
            StatusLightsOff();
            // The time-out is the step's reason, whatever the clamp answered.
            return Fail(ERR_BUTTON_TIMEOUT, BUTTONS_RESUME_CANCEL);
        }
        if (MDHCTP_PointRead(MDHIO_UI_StartButton1) || MDHCTP_PointRead(MDHIO_UI_StartButton2)) {
            MDHCTPUTIL_StartButtonLightSet(LIGHT_IDLE);
            return true;
        }
        // One tick between polls.
        NU_Sleep(1);
    }
}

bool MDHCTPENGINE_RemovePlatePrompt() {
    // Each prompt step always ends through Fail; they differ only in the error and the single
    // button offered.
    return Fail(ERR_MEDIA_RELEASED_RESUME, MDH_BUTTON_RESUME);
}

bool MDHCTPENGINE_UserPrompt() {
    return Fail(ERR_MEDIA_RELEASED_REMOVED, MDH_BUTTON_MEDIA_REMOVED);
}

bool MDHCTPENGINE_AutoRemovePlatePrompt() {
    return Fail(ERR_AUTO_REMOVE, MDH_BUTTON_RESUME);
}

bool MDHCTPENGINE_AutoUserPrompt() {
    return Fail(ERR_AUTO_REMOVE, MDH_BUTTON_MEDIA_REMOVED);
}

bool MDHCTPENGINE_ClampsToParkPrompt() {
    return Fail(ERR_CLAMPS_TO_PARK, MDH_BUTTON_RESUME);
}

// ---- Release, status, balance -----------------------------------------------------------------

bool MDHCTPENGINE_ReleaseLoadTableCheckStep() {
    // A plate on the table is retrieved first, and a non-zero retrieval status is itself the error
    // code. The step's result is a second emptiness check.
    if (!MDHCTPENGINE_LoadTableEmptyCheck()) {
        MDHCTP_EngineRegistrationState = ENGINE_CONFIRMED;
        const u16 status = MDHCTPLOADTABLE_PlateRetrieve();
        if (status != 0)
            return Fail(status, MDHCTP_BUTTONS_13);
    }
    return MDHCTPENGINE_LoadTableEmptyCheck();
}

bool MDHCTPENGINE_AutoLoadStatusIncompleteSet() {
    return AutoLoadStatus(AUTOLOAD_INCOMPLETE);
}

bool MDHCTPENGINE_AutoLoadStatusCompleteSet() {
    return AutoLoadStatus(AUTOLOAD_COMPLETE);
}

bool MDHCTPENGINE_AutoLoadStatusFailedSet() {
    return AutoLoadStatus(AUTOLOAD_FAILED);
}

bool MDHCTPENGINE_DrumBalanceStep() {
    // Answers the drum balance result unchanged.
    return MDHCTPENGINE_DrumBalance();
}
