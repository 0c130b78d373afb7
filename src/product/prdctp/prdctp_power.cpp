// Power sequencing: the task "PRDPOWR" switches main power, the drum
// amplifier and the write laser on in that order when the safety loop
// closes and off in the reverse order when it opens, checking each relay's
// feedback within a time-out.

#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

constexpr UNSIGNED PRDCTPPOWER_STACK_BYTES = 1500;
constexpr OPTION PRDCTPPOWER_PRIORITY = 100;
// Must match PRDCTPCORE_LOOP_EVENT, the bit that the safety loop inputs set in
// g_prdctp.power_events.
constexpr u32 PRDCTPPOWER_EVENT = 1;
// Main power gets 100 ticks to show relay feedback on switch-on. Every other wait, including main
// power off, gets 20.
constexpr u32 PRDCTPPOWER_MAIN_TIMEOUT = 100;
constexpr u32 PRDCTPPOWER_RELAY_TIMEOUT = 20;
constexpr UNSIGNED PRDCTPPOWER_AMP_SETTLE = 20;
constexpr UNSIGNED PRDCTPPOWER_AMP_GAP = 100;
constexpr UNSIGNED PRDCTPPOWER_FAILURE_PAUSE = 16;
constexpr UNSIGNED PRDCTPPOWER_OFF_PAUSE = 100;
constexpr UNSIGNED PRDCTPPOWER_STARTUP_POLL = 2;
constexpr UNSIGNED PRDCTPPOWER_STARTUP_SETTLE = 100;

// The drum amplifier's relay feedback.
constexpr char PRDCTPPOWER_AMP_FEEDBACK[] = "DA_&Amplifier";

// Waits, one tick at a time, until the feedback reads `want` or timer 0
// expires. A feedback that arrives in the tick the timer expires counts.
u16 PRDCTPPOWER_FeedbackWait(const char* feedback, bool want, u32 ticks, u16 code) {
    // Every wait uses the single PRD_TIMER_POWER timer. Steps therefore have to run one after
    // another, as they do in the power task.
    PRDCTPUTIL_TimerStart(PRD_TIMER_POWER, ticks);
    while (PRDCTPUTIL_PointRead(feedback) != want &&
           PRDCTPUTIL_TimerExpiredGet(PRD_TIMER_POWER) == 0)
        NU_Sleep(1);
    // The feedback is read once more after the loop, so a relay that closes on the tick the timer
    // expires still returns 0. Otherwise the caller's relay code is returned.
    return PRDCTPUTIL_PointRead(feedback) == want ? 0 : code;
}

void PRDCTPPOWER_Report(u16 status) {
    // Relay failures are reported as warnings, not fatal errors, so a sequence carries on past a
    // failed step.
    if (status != 0)
        ERR_ErrorReport(status, ERR_CAT_WARNING);
}

// The supplies count as on only when every relay followed.
void PRDCTPPOWER_SequenceOn() {
    // Holds the most recent failing status. Only whether it is zero is used.
    u16 failed = 0;
    u16 (*const steps[])() = {PRDCTPCORE_MainPowerOn, PRDCTPCORE_DrumAmpOn,
                              PRDCTPCORE_WriteLaserOn};
    // Every step runs even after a failure. Each failure is reported and followed by a 16-tick
    // pause.
    for (auto step : steps) {
        const u16 status = step();
        if (status != 0) {
            PRDCTPPOWER_Report(status);
            NU_Sleep(PRDCTPPOWER_FAILURE_PAUSE);
            failed = status;
        }
        // A 100-tick gap follows the drum amplifier step whether it succeeded or failed.
        if (step == PRDCTPCORE_DrumAmpOn)
            NU_Sleep(PRDCTPPOWER_AMP_GAP);
    }
    if (failed == 0) {
        VBS_Printf(PRDCTP_CUSTOMER, "Power supplies are on!\n");
        g_prdctp.power_on = 1;
    }
    // power_state becomes 1 even after a failure. EventHandle then retries only after the loop has
    // opened and closed again, and power_on stays 0 meanwhile.
    g_prdctp.power_state = 1;
}

void PRDCTPPOWER_SequenceOff() {
    VBS_Printf(PRDCTP_CUSTOMER, "Power supplies going off!\n");
    // power_on is cleared before anything switches off. A flyoff event judged from now on sees the
    // supplies as off.
    g_prdctp.power_on = 0;
    // All three drives are released before any feedback is checked, and then each relay is waited
    // on in the same order.
    u16 (*const steps[])() = {PRDCTPCORE_WriteLaserOff,  PRDCTPCORE_DrumAmpOff,
                              PRDCTPCORE_MainPowerOff,   PRDCTPCORE_WriteLaserOffWait,
                              PRDCTPCORE_DrumAmpOffWait, PRDCTPCORE_MainPowerOffWait};
    for (auto step : steps)
        PRDCTPPOWER_Report(step());
    // The off state is recorded only after a 100-tick pause.
    NU_Sleep(PRDCTPPOWER_OFF_PAUSE);
    g_prdctp.power_state = 0;
}

void PRDCTPPOWER_EventHandle() {
    VBS_Printf(PRDCTP_DEBUG, "Received power event\n");
    // The loop input is compared with the last sequenced state. For example, a closed loop (1)
    // with power_state 0 starts SequenceOn, while an event that leaves the loop as it was does
    // nothing.
    const u8 state = PRDCTPUTIL_PointRead("SAF_MechSafeOK") ? 1 : 0;
    if (state == g_prdctp.power_state) {
        VBS_Printf(PRDCTP_DEBUG, "Power event did not change\n");
        return;
    }
    if (state != 0)
        PRDCTPPOWER_SequenceOn();
    else
        PRDCTPPOWER_SequenceOff();
}

// The loop inputs set the event from start-up on; the task starts its work
// once the start-up steps are done.
void PRDCTPPOWER_Task(UNSIGNED, VOID*) {
    // Polls startup_done every 2 ticks, then settles 100 ticks before the first check.
    while (g_prdctp.startup_done == 0)
        NU_Sleep(PRDCTPPOWER_STARTUP_POLL);
    NU_Sleep(PRDCTPPOWER_STARTUP_SETTLE);
    for (;;) {
        // Runs before the first wait, so a loop already closed at start-up is acted on without an
        // event. NU_OR_CONSUME clears the bit, so several changes collapse into one check of the
        // current level.
        PRDCTPPOWER_EventHandle();
        UNSIGNED events = 0;
        NU_Retrieve_Events(&g_prdctp.power_events, PRDCTPPOWER_EVENT, NU_OR_CONSUME, &events,
                           NU_SUSPEND);
    }
}

} // namespace

// ---- Steps --------------------------------------------------------------------------------------

u16 PRDCTPCORE_MainPowerOn() {
    PRDCTPUTIL_PointWrite("SY_MainPower", true);
    return PRDCTPPOWER_FeedbackWait("SY_&MainPower", true, PRDCTPPOWER_MAIN_TIMEOUT,
                                    PRD_MAIN_POWER_RELAY);
}

u16 PRDCTPCORE_DrumAmpOn() {
    PRDCTPUTIL_PointWrite("DA_Power", true);
    // The amplifier gets 20 ticks after its drive is set before its feedback time-out starts.
    NU_Sleep(PRDCTPPOWER_AMP_SETTLE);
    return PRDCTPPOWER_FeedbackWait(PRDCTPPOWER_AMP_FEEDBACK, true, PRDCTPPOWER_RELAY_TIMEOUT,
                                    PRD_DRUM_AMP_RELAY);
}

u16 PRDCTPCORE_WriteLaserOn() {
    PRDCTPUTIL_PointWrite("EH_WriteLaserPower", true);
    return PRDCTPPOWER_FeedbackWait("WL_&Power", true, PRDCTPPOWER_RELAY_TIMEOUT,
                                    PRD_WRITE_LASER_RELAY);
}

u16 PRDCTPCORE_WriteLaserOff() {
    // The off steps only release a drive and always return 0. Their feedback is checked by the
    // separate ...OffWait steps.
    PRDCTPUTIL_PointWrite("EH_WriteLaserPower", false);
    return 0;
}

u16 PRDCTPCORE_DrumAmpOff() {
    VBS_Printf(PRDCTP_DEBUG, "Turning Drum Amp off\n");
    PRDCTPUTIL_PointWrite("DA_Power", false);
    return 0;
}

u16 PRDCTPCORE_MainPowerOff() {
    PRDCTPUTIL_PointWrite("SY_MainPower", false);
    return 0;
}

u16 PRDCTPCORE_WriteLaserOffWait() {
    return PRDCTPPOWER_FeedbackWait("WL_&Power", false, PRDCTPPOWER_RELAY_TIMEOUT,
                                    PRD_WRITE_LASER_RELAY);
}

u16 PRDCTPCORE_DrumAmpOffWait() {
    return PRDCTPPOWER_FeedbackWait(PRDCTPPOWER_AMP_FEEDBACK, false, PRDCTPPOWER_RELAY_TIMEOUT,
                                    PRD_DRUM_AMP_RELAY);
}

u16 PRDCTPCORE_MainPowerOffWait() {
    return PRDCTPPOWER_FeedbackWait("SY_&MainPower", false, PRDCTPPOWER_RELAY_TIMEOUT,
                                    PRD_MAIN_POWER_RELAY);
}

// ---- Power state --------------------------------------------------------------------------------

bool PRD_PowerSuppliesOnGet() {
    // True only after a switch-on sequence in which every relay responded, and until the next
    // switch-off.
    return g_prdctp.power_on != 0;
}

void PRD_PowerSuppliesOnWait() {
    // Returns at once if the loop is open or the supplies are already on. Otherwise it polls each
    // tick with no time limit, and after a failed sequence it keeps waiting until a later
    // switch-on succeeds.
    if (!PRDCTPUTIL_PointRead("SAF_MechSafeOK") || g_prdctp.power_on != 0)
        return;
    VBS_Printf(PRDCTP_CUSTOMER, "Waiting for power supplies to finish turning on\n");
    while (g_prdctp.power_on == 0)
        NU_Sleep(1);
}

// ---- Start-up -----------------------------------------------------------------------------------

void PRDCTPCORE_PowerTaskCreate() {
    // The event group must exist before PointsBind registers the loop inputs into it.
    PRDCTPCORE_KernelCheck(NU_Create_Event_Group(&g_prdctp.power_events, "PRDPEVNT"));
    PRDCTPCORE_TaskCreate(&g_prdctp.power_task, "PRDPOWR", PRDCTPPOWER_Task,
                          PRDCTPPOWER_STACK_BYTES, PRDCTPPOWER_PRIORITY);
}

void PRDCTPCORE_PowerTimersCreate() {
    static const char* const names[] = {"PRDPWRTM", "PRDSYTMR", "PRDSSTMR"};
    for (UNSIGNED id = 0; id < 3; ++id) {
        // Each timer starts out marked expired, so an unstarted timer reads as expired. Each is
        // created disabled, with its index passed to PRDCTPUTIL_TimerCallback.
        g_prdctp.expired[id] = 1;
        PRDCTPCORE_KernelCheck(NU_Create_Timer(
            &g_prdctp.timers[id], names[id], PRDCTPUTIL_TimerCallback, id, 1, 0, NU_DISABLE_TIMER));
    }
}
