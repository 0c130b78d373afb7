// Product utilities: the start-up steps, the presence predicates, points by
// name, the PRD timers and the change callback of the product's parameters.

#include "board/ios/ios.h"
#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

constexpr u16 PRDCTPUTIL_TIMERS = 3;

} // namespace

// ---- Start-up steps -----------------------------------------------------------------------------

// The board that would answer the first step's query is not there, so the
// steps run without their waits.
void PRDCTPUTIL_StartupIosTaskFind() {}

void PRDCTPUTIL_StartupOutputsEnable() {}

void PRDCTPUTIL_StartupSimulationApply() {}

// The power task starts its work once this is set.
void PRDCTPUTIL_StartupComplete() {
    g_prdctp.startup_done = 1;
}

bool PRDCTPUTIL_StartupDelaysEnabledGet() {
    return false;
}

// ---- Presence predicates ------------------------------------------------------------------------

bool PRDCTPUTIL_UdrclPresentGet() {
    return PRDCTPUTIL_OptionOn(PRD_OPT_DEBRIS_UDRCL);
}

bool PRDCTPUTIL_AutoloaderPresentGet() {
    return PRDCTPUTIL_OptionOn(PRD_OPT_AUTOLOADER);
}

bool PRDCTPUTIL_McuPowerBoardPresentGet() {
    return PRDCTPUTIL_OptionOn(PRD_OPT_MCU) && !PRDCTPUTIL_PointRead("MBP_SensorDetected");
}

bool PRDCTPUTIL_AutoloaderBoardPresentGet() {
    return PRDCTPUTIL_OptionOn(PRD_OPT_MCU) || PRDCTPUTIL_OptionOn(PRD_OPT_SCU) ||
           PRDCTPUTIL_OptionOn(PRD_OPT_ZSTAGE);
}

// ---- Points by name -----------------------------------------------------------------------------

bool PRDCTPUTIL_PointRead(const char* name) {
    IosPointHandle handle{};
    return IOS_PointHandleGet(name, &handle, false) == 0 && IOS_PointRead(handle);
}

void PRDCTPUTIL_PointWrite(const char* name, bool on) {
    IosPointHandle handle{};
    if (IOS_PointHandleGet(name, &handle, false) == 0)
        IOS_OutputWrite(handle, on);
}

bool PRDCTPUTIL_PointBypassGet(const char* name) {
    IosPointHandle handle{};
    return IOS_PointHandleGet(name, &handle, false) == 0 && IOS_PointBypassGet(handle);
}

// ---- PRD timers ---------------------------------------------------------------------------------

void PRDCTPUTIL_TimerStart(u16 timer, u32 ticks) {
    if (timer >= PRDCTPUTIL_TIMERS)
        return;
    PRDCTPCORE_KernelCheck(NU_Control_Timer(&g_prdctp.timers[timer], NU_DISABLE_TIMER));
    g_prdctp.expired[timer] = 0;
    PRDCTPCORE_KernelCheck(NU_Reset_Timer(&g_prdctp.timers[timer], PRDCTPUTIL_TimerCallback, ticks,
                                          0, NU_ENABLE_TIMER));
}

void PRDCTPUTIL_TimerStop(u16 timer) {
    if (timer >= PRDCTPUTIL_TIMERS)
        return;
    PRDCTPCORE_KernelCheck(NU_Control_Timer(&g_prdctp.timers[timer], NU_DISABLE_TIMER));
    g_prdctp.expired[timer] = 0;
}

u8 PRDCTPUTIL_TimerExpiredGet(u16 timer) {
    return timer < PRDCTPUTIL_TIMERS ? g_prdctp.expired[timer] : 0;
}

// Timer 2 also steps the slipsheet roller.
void PRDCTPUTIL_TimerCallback(UNSIGNED id) {
    if (id < PRDCTPUTIL_TIMERS)
        g_prdctp.expired[id] = 1;
    if (id == PRD_TIMER_SLIPSHEET)
        PRDCTPUTIL_SlipsheetRollerTimerExpired();
}

// ---- Parameters ---------------------------------------------------------------------------------

u16 PRDCTPUTIL_NvsCallBackFn(u16 key, void* value, u16, u16, u16, u32) {
    const u32 shown =
        key == PRD_FLYOFF_KEY ? *static_cast<const u8*>(value) : *static_cast<const u16*>(value);
    VBS_Printf(PRDCTP_DEBUG, "PRD NVS Callback, NVS parameter %u has changed: %x\n",
               static_cast<unsigned>(key), static_cast<unsigned>(shown));
    if (key == PRD_FLYOFF_KEY)
        g_prdctp.flyoff = *static_cast<const u8*>(value);
    else if (key == PRD_DRUM_SPEED_SAFETY_KEY)
        g_prdctp.drum_speed_safety = *static_cast<const u16*>(value);
    else
        ERR_FatalErrorAt(PRD_NVS_KEY_INVALID, ERR_RESTART_WARM, "PRDCTPUTIL_NvsCallBackFn",
                         "Src\\Prd\\PRDCTPutil", 161);
    return 0;
}

u16 PRDCTPUTIL_FlyoffNvsWrite(bool on) {
    const u16 value = on ? 1 : 0;
    return PRM_ParameterSet(PRD_FLYOFF_KEY, &value, sizeof value);
}

u16 PRD_FlyoffNvsClear() {
    return PRDCTPUTIL_FlyoffNvsWrite(false);
}

u8 PRD_FlyoffDetectedGet() {
    return g_prdctp.flyoff;
}
