// The debris blower, DEB's six timers with the expiry routines of the
// blower-off delay, the six-hour refresh and the time-out flag, and the
// operator prompt for the debris warnings with its token "PmptSema".

#include "framework/err/err.h"
#include "product/deb/deb_private.h"
#include "workstation/wmd/wmd.h"

NU_TIMER DEBDATA_Timers[6] = {};

namespace {

constexpr u32 DEBBLOWER_MS_PER_TICK = 50000 / 1000; // a tick is 50,000 microseconds
constexpr UNSIGNED DEBBLOWER_TICKS_PER_SECOND = 20;
constexpr UNSIGNED DEBBLOWER_OFF_LONG_TICKS = 600;
constexpr UNSIGNED DEBBLOWER_SAMPLE_TICKS = 20;
constexpr UNSIGNED DEBBLOWER_UTILITY_TICKS = 432000; // six hours
constexpr u8 DEBBLOWER_PROMPT_BUTTON = 129;

IosPointHandle g_blower;
bool g_blower_available;
bool g_blower_post_on;  // a start switched the blower on
bool g_blower_off_long; // the blower has been off for the full re-arm period
bool g_timeout_expired;
NU_SEMAPHORE g_prompt_token; // "PmptSema"

void DEBBLOWER_Check(STATUS status) {
    if (status != NU_SUCCESS)
        ERR_NucleusFatal(status);
}

// Milliseconds as ticks, at least one.
UNSIGNED DEBBLOWER_Ticks(u32 milliseconds) {
    const UNSIGNED ticks = milliseconds / DEBBLOWER_MS_PER_TICK;
    return ticks == 0 ? 1 : ticks;
}

// Arms a timer one-shot, whatever it was doing.
void DEBBLOWER_OneShotArm(u16 id, NU_TIMER_ROUTINE routine, UNSIGNED ticks) {
    NU_Control_Timer(&DEBDATA_Timers[id], NU_DISABLE_TIMER);
    NU_Reset_Timer(&DEBDATA_Timers[id], routine, ticks, 0, NU_ENABLE_TIMER);
}

u16 DEBBLOWER_NotAvailable() {
    return DEB_SoftwareError("Blower not available");
}

// "DEBBLWR": the delayed blower-off. After a run the timer goes once more,
// for the re-arm period, and then marks the blower as off long enough for
// the sensors to be calibrated again.
void DEBBLOWER_BlowerTimerExpired(UNSIGNED) {
    DEB_BlowerOff();
    if (g_blower_post_on) {
        g_blower_post_on = false;
        DEBBLOWER_OneShotArm(DEB_TIMER_BLOWER, DEBBLOWER_BlowerTimerExpired,
                             DEBBLOWER_OFF_LONG_TICKS);
    } else {
        g_blower_off_long = true;
    }
}

// "DEBUTL": every six hours the sensors may be calibrated again and one more
// warning prompt may be posted (the second nozzle keeps its calibration).
void DEBBLOWER_UtilityTimerExpired(UNSIGNED) {
    NU_Reset_Semaphore(&DEBDATA_Nozzle.semaphore, 1);
    NU_Reset_Semaphore(&DEBDATA_Bellmouth.semaphore, 1);
    NU_Reset_Semaphore(&DEBDATA_Differential.semaphore, 1);
    NU_Reset_Semaphore(&g_prompt_token, 1);
}

// "DEBTO": the time-out flag.
void DEBBLOWER_TimeoutExpired(UNSIGNED) {
    g_timeout_expired = true;
}

struct DebTimerSettings {
    u16 id;
    const char* name;
    NU_TIMER_ROUTINE routine;
    UNSIGNED initial;
    UNSIGNED reschedule;
    OPTION enable;
};

// clang-format off
const DebTimerSettings DEBBLOWER_TIMERS[] = {
    {DEB_TIMER_NOZZLE, "DEBNOZS", DEB_NozzleTimerExpired, DEBBLOWER_SAMPLE_TICKS, DEBBLOWER_SAMPLE_TICKS, NU_DISABLE_TIMER},
    {DEB_TIMER_NOZZLE2, "DEBNOZ2", DEB_Nozzle2TimerExpired, DEBBLOWER_SAMPLE_TICKS, DEBBLOWER_SAMPLE_TICKS, NU_DISABLE_TIMER},
    {DEB_TIMER_CABINET, "DEBBELLS", DEB_CabinetTimerExpired, DEBBLOWER_SAMPLE_TICKS, DEBBLOWER_SAMPLE_TICKS, NU_DISABLE_TIMER},
    {DEB_TIMER_BLOWER, "DEBBLWR", DEBBLOWER_BlowerTimerExpired, 1, 0, NU_DISABLE_TIMER},
    {DEB_TIMER_UTILITY, "DEBUTL", DEBBLOWER_UtilityTimerExpired, DEBBLOWER_UTILITY_TICKS, DEBBLOWER_UTILITY_TICKS, NU_ENABLE_TIMER},
    {DEB_TIMER_TIMEOUT, "DEBTO", DEBBLOWER_TimeoutExpired, 1, 0, NU_DISABLE_TIMER},
};
// clang-format on

} // namespace

void DEB_TimersCreate() {
    for (const DebTimerSettings& t : DEBBLOWER_TIMERS) {
        DEBBLOWER_Check(NU_Create_Timer(&DEBDATA_Timers[t.id], t.name, t.routine, t.id, t.initial,
                                        t.reschedule, t.enable));
    }
}

void DEB_PromptSemaphoreCreate() {
    DEBBLOWER_Check(NU_Create_Semaphore(&g_prompt_token, "PmptSema", 1, NU_FIFO));
}

// ---- Blower -------------------------------------------------------------------------------------

u16 DEB_BlowerSetup() {
    if (g_blower_available)
        return 0;
    const u16 status = IOS_PointHandleGet("DEB_Blower", &g_blower, false);
    if (status != 0)
        return status;
    IOS_OutputWrite(g_blower, false);
    g_blower_available = true;
    return 0;
}

u16 DEB_BlowerStateGet(bool* on) {
    if (!g_blower_available)
        return DEBBLOWER_NotAvailable();
    *on = IOS_PointRead(g_blower);
    return 0;
}

u16 DEB_BlowerOn() {
    if (!g_blower_available)
        return DEBBLOWER_NotAvailable();
    return IOS_OutputWrite(g_blower, true);
}

u16 DEB_BlowerOff() {
    if (!g_blower_available)
        return DEBBLOWER_NotAvailable();
    return IOS_OutputWrite(g_blower, false);
}

void DEB_BlowerOffDelayCancel() {
    NU_Control_Timer(&DEBDATA_Timers[DEB_TIMER_BLOWER], NU_DISABLE_TIMER);
}

void DEB_BlowerOffDelayed() {
    bool on = false;
    const u16 delay = DEBDATA_Parameters.BlowerOffDelay;
    if (delay != 0 && DEB_BlowerStateGet(&on) == 0 && on) {
        VBS_Printf(DEB_CUSTOMER, "** Debris blower will be turned off in %u seconds **\n",
                   static_cast<unsigned>(delay));
        DEBBLOWER_OneShotArm(DEB_TIMER_BLOWER, DEBBLOWER_BlowerTimerExpired,
                             delay * DEBBLOWER_TICKS_PER_SECOND);
        return;
    }
    DEB_BlowerOff();
}

u16 DEB_BlowerOnAndSettle() {
    const u16 status = DEB_BlowerOn();
    if (status != 0)
        return status;
    const s32 delay = DEBDATA_Parameters.BlowerOnPostDelay;
    VBS_Printf(DEB_CUSTOMER, "Waiting %ld milliseconds for blower pressure to stabilize\n",
               static_cast<long>(delay));
    NU_Sleep(DEBBLOWER_Ticks(delay > 0 ? static_cast<u32>(delay) : 0));
    g_blower_post_on = true;
    g_blower_off_long = false;
    return 0;
}

bool DEB_BlowerOffLongGet() {
    return g_blower_off_long;
}

void DEB_UtilityTimerRestart() {
    NU_Control_Timer(&DEBDATA_Timers[DEB_TIMER_UTILITY], NU_DISABLE_TIMER);
    NU_Reset_Timer(&DEBDATA_Timers[DEB_TIMER_UTILITY], DEBBLOWER_UtilityTimerExpired,
                   DEBBLOWER_UTILITY_TICKS, DEBBLOWER_UTILITY_TICKS, NU_ENABLE_TIMER);
}

// ---- The time-out flag "DEBTO" ------------------------------------------------------------------

void DEB_TimeoutStart(u32 milliseconds) {
    g_timeout_expired = false;
    DEBBLOWER_OneShotArm(DEB_TIMER_TIMEOUT, DEBBLOWER_TimeoutExpired,
                         DEBBLOWER_Ticks(milliseconds));
}

void DEB_TimeoutStop() {
    NU_Control_Timer(&DEBDATA_Timers[DEB_TIMER_TIMEOUT], NU_DISABLE_TIMER);
    g_timeout_expired = false;
}

bool DEB_TimeoutExpiredGet() {
    return g_timeout_expired;
}

// ---- Operator prompts -------------------------------------------------------------------------

bool DEB_PromptTokenTake() {
    return NU_Obtain_Semaphore(&g_prompt_token, NU_NO_SUSPEND) == NU_SUCCESS;
}

u16 DEB_OperatorPromptPost(u16 code) {
    u8 slot = WMD_PROMPT_NONE;
    u16 status = WMD_PromptAllocate(&slot);
    if (status != 0)
        return status;
    const char* text = nullptr;
    status = ERR_ErrorStringGet(code, &text);
    if (status == 0)
        status = WMD_PromptSetup(slot, 0, WMD_PROMPT_GENERAL, code, text, nullptr);
    if (status == 0)
        status = WMD_PromptButtonAdd(slot, DEBBLOWER_PROMPT_BUTTON, "OK", nullptr);
    if (status == 0)
        status = WMD_PromptActivate(slot);
    if (status != 0)
        WMD_PromptRemove(&slot);
    return status;
}
