// The load table's plate checks and operator dialogue: where the pull-out
// table and the plate are, whether a plate must come back, the workstation
// prompts, the start-button waits, the hold-to-run plate eject and the
// status lights.

#include <cmath>

#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"

namespace {

constexpr u16 P = MDHCTP_LOAD_TABLE;
// The motor status bit that AtAwayEnd accepts on its own as being at the away end, whatever the
// position reads.
constexpr u32 AWAY_SENSOR_STATUS_BIT = 0x4000;
// Slack in mm below the away end position. With an away end of 500.0, a position of 499.2 gives
// 500.2 >= 500.0 and counts as at the end, while 498.9 gives 499.9 and does not.
constexpr double AWAY_MARGIN = 1.0;
// Poll intervals in kernel ticks, passed to NU_Sleep or to the kit's poll loop.
constexpr u32 PULLOUT_POLL = 16;
constexpr u32 BUTTON_POLL = 2;
constexpr u32 EJECT_POLL = 4;
constexpr u32 RECOVERY_POLL = 1;
// Start button light values: WAITING while a press is awaited, IDLE once the wait is over.
constexpr u16 LIGHT_WAITING = 2;
constexpr u16 LIGHT_IDLE = 1;
// Converts load_button_timeout, which ButtonWait treats as milliseconds, into ticks.
constexpr u32 TICKS_PER_SECOND = 20;
constexpr double EJECT_VELOCITY = 50.0;
constexpr double EJECT_ACCELERATION = 1000.0;
// State masks for MDHCTPUTIL_StatusLightsRequest. Each mask is switched on and off by its own pair
// of functions below.
constexpr u32 LIGHTS_PROCESSING = 256;
constexpr u32 LIGHTS_WAITING = 1;
constexpr u32 LIGHTS_INTERVENTION = 1024;
// A backup is required only when mainscan_um is strictly above this value; an equal value does not
// qualify.
constexpr u32 BACKUP_MAINSCAN_UM = 1524000;

// Fail records the error with the offered buttons, and its return value becomes the caller's
// result, as in `status == 0 || Fail(...)`.
constexpr auto Fail = MdhctpSteps<P>::Fail;
constexpr auto On = MDHCTP_PointRead;
bool Bypassed(MdhctpIo point) {
    return MDHCTP_PointBypassed(point);
}

// A sensor read where a plate is required: a bypassed one counts as covered.
bool Covered(MdhctpIo point) {
    return On(point) || Bypassed(point);
}

// A sensor read where no plate may be: a bypassed one counts as clear.
bool CoveredReally(MdhctpIo point) {
    return On(point) && !Bypassed(point);
}

// Rounds to the nearest thousandth for the %y format, with halves rounded away from zero. For
// example, 12.3456 mm gives 12346.
s32 Thousandths(double mm) {
    return static_cast<s32>(std::lround(mm * 1000.0));
}

void PulloutPrint() {
    // Sensor 1 on with sensor 2 off is the same reading that PulloutInCheck accepts as in. Bypass
    // is ignored here, so the printout shows the raw sensors.
    const bool s1 = On(MDHIO_LT_Sensor1TableClosed);
    const bool s2 = On(MDHIO_LT_Sensor2TableClosed);
    const char* text = s1 ? (s2 ? "Pull-out load table position: MOSTLY IN\n"
                                : "Pull-out load table position: FULLY IN\n")
                          : (s2 ? "Pull-out load table position: MOSTLY OUT\n"
                                : "Pull-out load table position: FULLY OUT\n");
    VBS_Printf(MDH_DEBUG, "%s", text);
}

// seen_open is cleared before waiting is set, so the new wait starts with no door opening
// recorded.
void DoorWaitSet() {
    MDHCTP_LoadTableDoorWait.seen_open = 0;
    MDHCTP_LoadTableDoorWait.waiting = 1;
}

// The position and the motor status; read errors are recorded.
bool TableRead(double* position, u32* status) {
    // A failed position read returns false at once and leaves its own error. A failed motor status
    // read is recorded through Fail.
    if (!MDHCTPLOADTABLE_PositionRead(position, MDHCTP_BUTTONS_ALL))
        return false;
    const u16 result = SMC_MotorStatusRead(MDHCTPLOADTABLE_Motion()->motor, status);
    return result == 0 || Fail(result, MDHCTP_BUTTONS_ALL);
}

bool AtAwayEnd(double position, u32 status) {
    return (status & AWAY_SENSOR_STATUS_BIT) != 0 ||
           position + AWAY_MARGIN >= MDHCTPLOADTABLE_AwayEndPosition();
}

// The command check runs before any request is sent, so a refused command leaves the lights
// unchanged.
bool Lights(const char* text, u32 state, bool on) {
    if (!MDHCTPLOADTABLE_CommandCheck(text))
        return false;
    const u16 status = MDHCTPUTIL_StatusLightsRequest(state, on);
    return status == 0 || Fail(status, MDHCTP_BUTTONS_ALL);
}

void PositionPrint() {
    // In simulation, or when the read fails, the printout shows 0.000.
    double position = 0.0;
    if (!MDHCTPLOADTABLE_Simulated() &&
        SMC_PositionGetUnits(MDHCTPLOADTABLE_Motion()->motor, &position) != 0)
        position = 0.0;
    VBS_Printf(MDH_DEBUG, "Loadtable position is %y mm\n", Thousandths(position));
}

// The light is always set back to idle. The remove-prompt message goes out only when the caller
// asks for it, so a prompt can stay on screen for the next step.
void ButtonWaitEnd(bool remove_prompt) {
    MDHCTPUTIL_StartButtonLightSet(LIGHT_IDLE);
    if (remove_prompt)
        MDHCORE_ControlMessageSend(P, MDS_SEQUENCE_REMOVE_PROMPT);
}

// StartButtonPressed never counts a bypassed button, so with both bypassed no press could ever be
// seen. With only one bypassed, the other can still be pressed.
bool BothButtonsBypassed() {
    return Bypassed(MDHIO_UI_StartButton1) && Bypassed(MDHIO_UI_StartButton2);
}

void PinsPrint() {
    const MDS_Arguments* a = MDHCTPLOADTABLE_Arguments();
    if (a == nullptr)
        return;
    // Any media_stacks value other than 2, including 0, prints pins for one plate. A plate whose
    // pin lookup fails is skipped without a message.
    const u8 plates = a->media_stacks == 2 ? 2 : 1;
    for (u8 plate = 1; plate <= plates; ++plate) {
        u8 home = 0, away = 0;
        if (MDHCTPLOADTABLE_PlatePins(plate, &home, &away) == 0)
            VBS_Printf(MDH_CUSTOMER, "Using registration pins %u and %u for plate %u\n",
                       static_cast<unsigned>(home), static_cast<unsigned>(away),
                       static_cast<unsigned>(plate));
    }
}

enum class Button : u8 { PRESSED, CANCELLED, FAILED };

// Waits, every 2 ticks, for a start button until LoadButtonTimeout runs
// out (40690) or an abort comes; a cancel request ends it when `cancel`.
Button ButtonWait(bool cancel) {
    // The timer is armed once, before the loop. For example, a timeout of 30000 gives 30000 * 20 /
    // 1000 = 600 ticks.
    const u32 ticks = static_cast<u32>(MDHCTP_Mh.load_button_timeout) * TICKS_PER_SECOND / 1000;
    MDHUTIL_TimerSet(P, ticks);
    // Each look checks cancel, then the timeout, then the buttons. A cancel therefore wins over a
    // press seen at the same moment, and an expired timer wins over a late press. An abort ends
    // the loop without an error being set here.
    while (!MDHCORE_AbortCheck(P)) {
        const MDS_Arguments* a = MDHCTPLOADTABLE_Arguments();
        if (cancel && a != nullptr && a->cancel_request != 0)
            return Button::CANCELLED;
        if (MDHUTIL_TimerExpired(P)) {
            MDHCORE_ErrorSet(P, MDHCTP_ERR_LT_BUTTON_TIMEOUT, MDHCTP_BUTTONS_RESUME_RELEASE);
            break;
        }
        if (MDHCTPLOADTABLE_StartButtonPressed())
            return Button::PRESSED;
        NU_Sleep(BUTTON_POLL);
    }
    return Button::FAILED;
}

// True means no press is needed, either in simulation or in cycle testing. False covers both a
// refused command check and a wait that must be made.
bool ButtonWaitSkipped(const char* text) {
    if (!MDHCTPLOADTABLE_CommandCheck(text))
        return false;
    if (MDHCTPLOADTABLE_Simulated()) {
        VBS_Printf(MDH_SERVICE, "No need for a button in simulation ( simulation )\n");
        return true;
    }
    if (MDH_CycleTest != 0) {
        VBS_Printf(MDH_DEBUG, "Cycle testing.... no button press needed\n");
        return true;
    }
    return false;
}

// Stops the eject move and waits until the motor stands still.
bool EjectStop(bool halt) {
    const SmcMotorHandle* motor = MDHCTPLOADTABLE_Motion()->motor;
    // If the requested stop or halt fails, a halt is tried anyway and the first status is
    // recorded. The loop then waits, with no time limit, until the motor reports that it is not
    // moving. The result reflects only the first command.
    u16 status = halt ? SMC_MotorHalt(motor, 0, nullptr) : SMC_MotorStop(motor, 0, nullptr);
    if (status != 0) {
        SMC_MotorHalt(motor, 0, nullptr);
        MDHCORE_ErrorSet(P, status, MDHCTP_BUTTONS_ALL);
    }
    while (SMC_MotorMovingQuery(motor))
        NU_Sleep(BUTTON_POLL);
    return status == 0;
}

} // namespace

bool MDHCTPLOADTABLE_StartButtonPressed() {
    return CoveredReally(MDHIO_UI_StartButton1) || CoveredReally(MDHIO_UI_StartButton2);
}

// ---- Pull-out table -------------------------------------------------------------------------

bool MDHCTPLOADTABLE_PulloutInCheck() {
    if (!MDHCTPLOADTABLE_CommandCheck(""))
        return false;
    if (MDHCTPLOADTABLE_Simulated()) {
        VBS_Printf(MDH_DEBUG, "Load table in ( simulation )\n");
        return true;
    }
    PulloutPrint();
    // The table counts as in only when sensor 1 is on and sensor 2 is off, where a bypassed sensor
    // passes its half of the test. Any other reading releases the lock output before the error is
    // reported.
    if ((!Bypassed(MDHIO_LT_Sensor1TableClosed) && !On(MDHIO_LT_Sensor1TableClosed)) ||
        (!Bypassed(MDHIO_LT_Sensor2TableClosed) && On(MDHIO_LT_Sensor2TableClosed))) {
        MDHCTP_OutputWrite(MDHIO_LT_PulloutLockDrive, false);
        return Fail(MDHCTP_ERR_LT_TABLE_NOT_IN, MDHCTP_BUTTONS_ALL);
    }
    MDHCTP_OutputWrite(MDHIO_LT_PulloutLockDrive, true);
    return true;
}

bool MDHCTPLOADTABLE_PulloutOutVerify() {
    if (!MDHCTPLOADTABLE_CommandCheck(""))
        return false;
    if (MDHCTPLOADTABLE_Simulated()) {
        VBS_Printf(MDH_DEBUG, "Load table not in ( simulation )\n");
        return true;
    }
    PulloutPrint();
    // This is the inverse of the in test, with bypass counted the other way. It fails only when an
    // unbypassed sensor 1 is on and an unbypassed sensor 2 is off. Any bypass, therefore, passes
    // as out.
    if (Bypassed(MDHIO_LT_Sensor1TableClosed) || !On(MDHIO_LT_Sensor1TableClosed) ||
        Bypassed(MDHIO_LT_Sensor2TableClosed) || On(MDHIO_LT_Sensor2TableClosed))
        return true;
    MDHCTP_OutputWrite(MDHIO_LT_PulloutLockDrive, false);
    return Fail(MDHCTP_ERR_LT_TABLE_IN, MDHCTP_BUTTONS_ALL);
}

// ---- Plate presence -------------------------------------------------------------------------

bool MDHCTPLOADTABLE_PlateAbsentCheck() {
    if (!MDHCTPLOADTABLE_CommandCheck(""))
        return false;
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    // Bypassed sensors count as clear, but the media_on_load_table flag alone is enough to report
    // a plate. Finding a plate arms the door wait and sets the abort-fault flag, while a clear
    // table resets that flag.
    if (CoveredReally(MDHIO_PS_LoadTable1) || CoveredReally(MDHIO_PS_LoadTable2) ||
        CoveredReally(MDHIO_PS_LoadTable3) || MDHCTP_MhAuto.media_on_load_table == 1) {
        DoorWaitSet();
        MDHCORE_FlagSet(P, MDH_FLAG_ABORT_FAULT, true);
        return Fail(MDHCTP_ERR_LT_MEDIA_ON_TABLE, MDH_BUTTON_MEDIA_REMOVED);
    }
    MDHCORE_FlagSet(P, MDH_FLAG_ABORT_FAULT, false);
    return true;
}

// Reports a plate as lost with the same door wait, flag and button as a plate found on the table.
bool MDHCTPLOADTABLE_MediaLost() {
    DoorWaitSet();
    MDHCORE_FlagSet(P, MDH_FLAG_ABORT_FAULT, true);
    return Fail(MDHCTP_ERR_LT_MEDIA_LOST, MDH_BUTTON_MEDIA_REMOVED);
}

bool MDHCTPLOADTABLE_MediaOnTableVerify() {
    if (!MDHCTPLOADTABLE_CommandCheck("Media on loadtable check"))
        return false;
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    const MDS_Arguments* a = MDHCTPLOADTABLE_Arguments();
    bool present = false;
    // A single-plate machine looks at the centre sensor, and dual plates with two stacks look at
    // home or away. A single stack on a dual-plate machine is chosen by its pins. For example,
    // home 1 and away 3 use the home sensor, and a really covered away sensor then means two
    // plates. Home 2 and away 5 use the centre sensor.
    if (MDHCTP_Options.dual_plate == 0) {
        present = Covered(MDHIO_PS_LoadTable2);
    } else if (a != nullptr && a->media_stacks == 2) {
        present = Covered(MDHIO_PS_LoadTable1) || Covered(MDHIO_PS_LoadTable3);
    } else {
        u8 home = 0, away = 0;
        const u16 status = MDHCTPLOADTABLE_PlatePins(1, &home, &away);
        if (status != 0)
            return Fail(status, MDHCTP_BUTTONS_ALL);
        if (home <= 3 && away <= 3) {
            present = Covered(MDHIO_PS_LoadTable1);
            if (present && CoveredReally(MDHIO_PS_LoadTable3))
                return Fail(MDHCTP_ERR_LT_DUAL_PLATES, MDH_BUTTON_RELEASE);
        } else {
            present = Covered(MDHIO_PS_LoadTable2);
        }
    }
    return present || Fail(MDHCTP_ERR_LT_NO_MEDIA, MDHCTP_BUTTONS_ALL);
}

bool MDHCTPLOADTABLE_RemovePossibleCheck() {
    if (!MDHCTPLOADTABLE_CommandCheck(""))
        return false;
    if (MDHCTPLOADTABLE_Simulated()) {
        VBS_Printf(MDH_DEBUG, "Remove possible\n");
        return true;
    }
    double position = 0.0;
    u32 status = 0;
    if (!TableRead(&position, &status))
        return false;
    // Anywhere short of the away end, removal is possible. At the end, the cups release the plate
    // before it is reported as lost.
    if (!AtAwayEnd(position, status))
        return true;
    // The table stands at the away end: the plate was carried off it.
    MDHCTPLOADTABLE_PromptClose();
    MDHCTPLOADTABLE_CupsVacOff();
    MDHCTPLOADTABLE_CupsDown();
    return MDHCTPLOADTABLE_MediaLost();
}

bool MDHCTPLOADTABLE_AwayPositionCheck() {
    if (!MDHCTPLOADTABLE_CommandCheck(""))
        return false;
    if (MDHCTPLOADTABLE_Simulated())
        return true;
    double position = 0.0;
    u32 status = 0;
    return TableRead(&position, &status) && AtAwayEnd(position, status);
}

// Waits for the engine's verdict on the load; the abort check runs on
// every look, so an aborted engine does not hold the load table.
bool MDHCTPLOADTABLE_RecoveryRequiredCheck() {
    if (!MDHCTPLOADTABLE_CommandCheck("Check if plate recovery required"))
        return false;
    u32 verdict = 0;
    // A verdict of 0 means not yet decided, so polling continues until it is non-zero. Only a
    // verdict of 2 makes recovery required. Any other verdict, or a poll that ends without meeting
    // the condition, gives false.
    const MdhctpPoll poll = MDHCTPKIT_PollUntil(
        P,
        [&] {
            MDHCTPENGINE_PlateRecoveryGet(&verdict);
            return verdict != 0;
        },
        RECOVERY_POLL);
    return poll == MdhctpPoll::MET && verdict == 2;
}

bool MDHCTPLOADTABLE_BackupRequiredCheck() {
    if (MDHCTPLOADTABLE_Simulated()) {
        VBS_Printf(MDH_DEBUG, "Backup not required\n");
        return false;
    }
    const MDS_Arguments* a = MDHCTPLOADTABLE_Arguments();
    // Every condition must hold: MCU option, automatic load, a single stack and a mainscan above
    // the limit. Missing arguments give false.
    return a != nullptr && MDHCTP_Options.mcu != 0 && a->load_method == MDS_LOAD_AUTOMATIC &&
           a->media_stacks == 1 && a->mainscan_um > BACKUP_MAINSCAN_UM;
}

// ---- Operator dialogue ------------------------------------------------------------------------

bool MDHCTPLOADTABLE_PromptShow(u16 code) {
    // Both prompt functions act on the one shared prompt slot in MDHCTP_LoadTable, so a new prompt
    // takes the place of the last one.
    return MDHCTPKIT_PromptOpen(P, MDHCTP_LoadTable.prompt, code);
}

bool MDHCTPLOADTABLE_PromptClose() {
    return MDHCTPKIT_PromptClose(P, MDHCTP_LoadTable.prompt);
}

// Asks the operator to pull the table out and waits until it is out; an
// abort ends the wait.
bool MDHCTPLOADTABLE_RemovalStartPrompt() {
    // Steps short-circuit, so a failure in unlocking, in the lights or in the prompt skips the
    // rest. The prompt switches to HOLD only after the table reads as out.
    if (!MDHCTPLOADTABLE_PulloutUnlock() || !MDHCTPLOADTABLE_InterventionLightsOn() ||
        !MDHCTPLOADTABLE_PromptShow(MDHCTP_ERR_LT_PROMPT_PULL_OUT))
        return false;
    const MdhctpPoll poll = MDHCTPKIT_PollUntil(
        P, [] { return MDHCTPLOADTABLE_PulloutOutVerify(); }, PULLOUT_POLL);
    if (poll != MdhctpPoll::MET)
        return false;
    PositionPrint();
    return MDHCTPLOADTABLE_PromptShow(MDHCTP_ERR_LT_PROMPT_HOLD);
}

bool MDHCTPLOADTABLE_EjectButtonPrompt() {
    // Unlike RemovalStartPrompt, there is no wait for the table to come out here, and the lights
    // come on before the unlock.
    if (!MDHCTPLOADTABLE_InterventionLightsOn() || !MDHCTPLOADTABLE_PulloutUnlock())
        return false;
    PositionPrint();
    return MDHCTPLOADTABLE_PromptShow(MDHCTP_ERR_LT_PROMPT_HOLD);
}

bool MDHCTPLOADTABLE_PlateRemovePrompt() {
    MDHCTPLOADTABLE_PromptClose();
    // Clears the door wait that DoorWaitSet arms, before reporting the remove prompt with Resume
    // and Media Removed offered.
    MDHCTP_LoadTableDoorWait.waiting = 0;
    return Fail(MDHCTP_ERR_LT_PROMPT_REMOVE, MDH_BUTTON_RESUME | MDH_BUTTON_MEDIA_REMOVED);
}

// ---- Start buttons ----------------------------------------------------------------------------

bool MDHCTPLOADTABLE_GrabButtonWait() {
    if (ButtonWaitSkipped("Waiting for start button press"))
        return true;
    if (MDHCORE_AbortCheck(P))
        return false;
    if (BothButtonsBypassed())
        return Fail(MDHCTP_ERR_LT_BUTTON_BYPASSED, MDHCTP_BUTTONS_13);
    MDHCTPUTIL_StartButtonLightSet(LIGHT_WAITING);
    MDHCORE_ControlMessageSend(P, MDS_SEQUENCE_LOAD_PROMPT);
    PinsPrint();
    // A cancel sets the CANCELLED flag but still returns true, so callers must test that flag to
    // tell it from a press. Every outcome removes the load prompt.
    switch (ButtonWait(true)) {
    case Button::CANCELLED:
        MDHCORE_FlagSet(P, MDH_FLAG_CANCELLED, true);
        ButtonWaitEnd(true);
        return true;
    case Button::PRESSED:
        ButtonWaitEnd(true);
        return true;
    default:
        ButtonWaitEnd(true);
        return false;
    }
}

bool MDHCTPLOADTABLE_EjectButtonWait() {
    if (ButtonWaitSkipped(""))
        return true;
    if (MDHCORE_AbortCheck(P))
        return false;
    if (BothButtonsBypassed())
        return Fail(MDHCTP_ERR_LT_BUTTON_BYPASSED, MDHCTP_BUTTONS_13);
    MDHCTPUTIL_StartButtonLightSet(LIGHT_WAITING);
    // After a press, the prompt is kept on screen for the eject that follows. Any other outcome
    // removes it. This wait cannot be cancelled.
    if (ButtonWait(false) == Button::PRESSED) {
        ButtonWaitEnd(false);
        return true;
    }
    ButtonWaitEnd(true);
    return false;
}

// Moves the plate out only while the operator holds a start button: the
// move stops as soon as no button is pressed (a bypassed button is not
// pressed), and halts at once on an abort.
bool MDHCTPLOADTABLE_PlateEject() {
    if (MDHCTPLOADTABLE_Simulated()) {
        VBS_Printf(MDH_DEBUG, "Plate Eject Complete\n");
        return true;
    }
    // The cups are put on vacuum and raised before the press wait, so the plate is already held
    // when the move starts.
    if (!MDHCTPLOADTABLE_AllCupsVacOnNoWait() || !MDHCTPLOADTABLE_AllCupsUp() ||
        !MDHCTPLOADTABLE_EjectButtonWait())
        return false;
    // The loop below watches the move started here and ends it early when the button is released
    // or an abort comes.
    if (!MDHCTPLOADTABLE_MoveToPosition(MDHCTPLOADTABLE_AwayEndPosition(), EJECT_VELOCITY,
                                        EJECT_ACCELERATION, false, 1))
        return false;
    MDH_StepperMotion* m = MDHCTPLOADTABLE_Motion();
    for (;;) {
        // Abort is checked first on each look, so it halts the move even while a button is held.
        if (MDHCORE_AbortCheck(P)) {
            EjectStop(true);
            MDHCORE_MotorMoveWait(m);
            return false;
        }
        // A release before the away end stops the move and returns true when both the stop and the
        // move wait succeed. The plate is then left part way out.
        if (!MDHCTPLOADTABLE_StartButtonPressed()) {
            const bool stopped = EjectStop(false);
            return MDHCORE_MotorMoveWait(m) && stopped;
        }
        // Held to the away end: the move is over.
        bool done = false;
        // When the done check fails, the motor is halted with no further move wait.
        if (!MDHCORE_MotorMoveDoneCheck(m, &done)) {
            EjectStop(true);
            return false;
        }
        if (done)
            return true;
        NU_Sleep(EJECT_POLL);
    }
}

// ---- Status lights ------------------------------------------------------------------------------

bool MDHCTPLOADTABLE_ProcessingLightsOn() {
    return Lights("Turning on 'device processing jobs' status lights", LIGHTS_PROCESSING, true);
}
bool MDHCTPLOADTABLE_WaitingLightsOn() {
    return Lights("Turning on 'waiting for media' status lights", LIGHTS_WAITING, true);
}
bool MDHCTPLOADTABLE_WaitingLightsOff() {
    return Lights("Turning off 'waiting for media' status lights", LIGHTS_WAITING, false);
}
bool MDHCTPLOADTABLE_InterventionLightsOn() {
    return Lights("Turning on 'operator intervention required' status lights", LIGHTS_INTERVENTION,
                  true);
}
bool MDHCTPLOADTABLE_InterventionLightsOff() {
    return Lights("Turning off 'operator intervention required' status lights", LIGHTS_INTERVENTION,
                  false);
}

bool MDHCTPLOADTABLE_TimeReport() {
    if (!MDHCTPLOADTABLE_CommandCheck("Table time") || !MDHCTPLOADTABLE_PlateAbsentCheck())
        return false;
    MON_Printf(" \nNOTE: The Post Delays are included in the reported times\n");
    MON_Printf("      Post Delays are required by some actuators in order to fully complete\n");
    MON_Printf("      their tasks\n \n");
    return true;
}
