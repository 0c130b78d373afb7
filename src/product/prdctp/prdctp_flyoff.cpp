// Flyoff detection: the data-path interrupt for the flyoff sensor brakes the
// drum at once from "HISRFLY"; the task "PRDFLYOF" judges the event, raises
// the flyoff abort and keeps the flyoff latched (in RAM and in parameter
// 1104) until an operator has opened and closed the rear hood or the
// away-side panels and the safety 24 V supply is back.

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

constexpr u16 PRDCTPFLYOFF_SOURCE = 7;
constexpr u16 PRDCTPFLYOFF_MASK = 0x800;
constexpr UNSIGNED PRDCTPFLYOFF_STACK_BYTES = 1500;
constexpr UNSIGNED PRDCTPFLYOFF_HISR_STACK_BYTES = 512;
constexpr OPTION PRDCTPFLYOFF_PRIORITY = 100;
constexpr UNSIGNED PRDCTPFLYOFF_JUDGE_WAIT = 100;
constexpr UNSIGNED PRDCTPFLYOFF_LATCHED_WAIT = 40;
constexpr UNSIGNED PRDCTPFLYOFF_CLEAR_POLL = 3;
constexpr UNSIGNED PRDCTPFLYOFF_CLEAR_SETTLE = 40;

void PRDCTPFLYOFF_Report(u16 status) {
    if (status != 0)
        ERR_ErrorReport(status, ERR_CAT_REGISTERED);
}

bool PRDCTPFLYOFF_PanelsClosed() {
    return PRDCTPUTIL_PointRead("SAF_PanelRearHoodClosed") &&
           PRDCTPUTIL_PointRead("SAF_PanelAwaySideClosed");
}

// Each phase ends early when someone else clears the latch.
void PRDCTPFLYOFF_WaitWhile(bool (*condition)()) {
    while (g_prdctp.flyoff != 0 && condition())
        NU_Sleep(PRDCTPFLYOFF_CLEAR_POLL);
}

bool PRDCTPFLYOFF_PanelsNotReopened() {
    return !PRDCTPFLYOFF_PanelsClosed();
}

bool PRDCTPFLYOFF_SafetySupplyOff() {
    return !PRDCTPUTIL_PointRead("SAF_&24V+");
}

void PRDCTPCORE_FlyoffWaitForClear() {
    VBS_Printf(PRDCTP_DEBUG, "In PRDCTPCORE_FlyoffWaitForClear waiting for flyoff to be cleared\n");
    PRDCTPFLYOFF_WaitWhile(PRDCTPFLYOFF_PanelsClosed);
    PRDCTPFLYOFF_WaitWhile(PRDCTPFLYOFF_PanelsNotReopened);
    PRDCTPFLYOFF_WaitWhile(PRDCTPFLYOFF_SafetySupplyOff);
    NU_Sleep(PRDCTPFLYOFF_CLEAR_SETTLE);
    const u16 status = PRDCTPUTIL_FlyoffNvsWrite(false);
    if (status != 0)
        ERR_FatalErrorAt(status, ERR_RESTART_WARM, "PRDCTPCORE_FlyoffWaitForClear",
                         "Src\\Prd\\PRDCTPcore", 560);
}

void PRDCTPFLYOFF_AbortRaise() {
    PRDCTPFLYOFF_Report(PRD_AbortDispatch(PRD_ABORT_FLYOFF, PRD_FLYOFF_OCCURRED));
}

// A "flyoff clear" typed meanwhile is not undone.
void PRDCTPFLYOFF_LatchStore() {
    if (g_prdctp.flyoff == 0)
        return;
    PRDCTPFLYOFF_Report(PRDCTPUTIL_FlyoffNvsWrite(true));
    VBS_Printf(PRDCTP_DEBUG, "Set 'prd flyoff' NVS to TRUE\n");
}

void PRDCTPFLYOFF_AbortClear() {
    PRDCTPFLYOFF_Report(PRD_AbortDispatch(PRD_ABORT_FLYOFF, 0));
    VBS_Printf(PRDCTP_DEBUG, "Cleared FLYOFF_DETECTED Abort\n");
}

// With the supplies off the event is ignored; a brake the HISR engaged is
// released, since no abort will clear it.
void PRDCTPCORE_FlyoffNewHandle() {
    const bool braked = g_prdctp.flyoff_braked != 0;
    g_prdctp.flyoff_braked = 0;
    if (g_prdctp.power_on == 0) {
        VBS_Printf(PRDCTP_DEBUG,
                   "PRDCTPDATA_PowerSuppliesOn = FALSE and MonitorPowerSupplies = TRUE\n");
        VBS_Printf(PRDCTP_DEBUG, "Invalid flyoff, power has not stabilized\n");
        if (braked)
            PRDCTPCORE_DrumBrakeRelease();
        return;
    }
    g_prdctp.flyoff = 1;
    VBS_Printf(PRDCTP_CUSTOMER, "***Flyoff detected!***\n");
    VBS_Printf(PRDCTP_DEBUG, "PRDCTPDATA_PowerSuppliesOn and MonitorPowerSupplies = TRUE\n");
    PRDCTPFLYOFF_AbortRaise();
    VBS_Printf(PRDCTP_DEBUG, "Triggered FLYOFF_DETECTED Abort\n");
    NU_Sleep(PRDCTPFLYOFF_JUDGE_WAIT);
    if (g_prdctp.power_on != 0) {
        VBS_Printf(PRDCTP_DEBUG, "Valid flyoff\n");
        PRDCTPFLYOFF_LatchStore();
        PRDCTPCORE_FlyoffWaitForClear();
    } else {
        g_prdctp.flyoff = 0;
        VBS_Printf(PRDCTP_DEBUG, "Invalid flyoff caused by loss of power\n");
    }
    PRDCTPFLYOFF_AbortClear();
}

void PRDCTPCORE_FlyoffLatchedHandle() {
    g_prdctp.flyoff = 1;
    VBS_Printf(PRDCTP_CUSTOMER, "***Flyoff detected!***\n");
    VBS_Printf(PRDCTP_DEBUG, "PRDCTPDATA_PowerSuppliesOn and MonitorPowerSupplies = FALSE\n");
    PRDCTPFLYOFF_AbortRaise();
    NU_Sleep(PRDCTPFLYOFF_LATCHED_WAIT);
    PRDCTPFLYOFF_LatchStore();
    PRDCTPCORE_FlyoffWaitForClear();
    PRDCTPFLYOFF_AbortClear();
}

void PRDCTPFLYOFF_Task(UNSIGNED, VOID*) {
    LCA_IrqAcknowledge(PRDCTPFLYOFF_MASK);
    LCA_IrqMaskModify(0xFFFF, PRDCTPFLYOFF_MASK);
    if (g_prdctp.flyoff != 0)
        PRDCTPCORE_FlyoffLatchedHandle();
    for (;;) {
        const STATUS status = NU_Obtain_Semaphore(&g_prdctp.flyoff_semaphore, NU_SUSPEND);
        if (status != NU_SUCCESS)
            ERR_FatalErrorAt(status, ERR_RESTART_WARM, "Flyoff semaphore failed",
                             "Src\\Prd\\PRDCTPcore", 327);
        PRDCTPCORE_FlyoffNewHandle();
    }
}

// A HISR may not wait: the brake goes on without the settling sleep.
void PRDCTPFLYOFF_Hisr() {
    if (g_prdctp.flyoff != 0 || PRDCTPUTIL_PointBypassGet("PS_Flyoff"))
        return;
    if (!PRDCTPCORE_DrumBrakeRead()) {
        PRDCTPUTIL_PointWrite("SAF_DrumBrake", true);
        g_prdctp.flyoff_braked = 1;
    }
    NU_Release_Semaphore(&g_prdctp.flyoff_semaphore);
}

} // namespace

void PRDCTPCORE_FlyoffHisrActivate() {
    NU_Activate_HISR(&g_prdctp.flyoff_hisr);
}

void PRDCTPCORE_FlyoffTaskCreate() {
    PRDCTPCORE_KernelCheck(NU_Create_Semaphore(&g_prdctp.flyoff_semaphore, "PRDSEMA", 0, NU_FIFO));
    PRDCTPCORE_TaskCreate(&g_prdctp.flyoff_task, "PRDFLYOF", PRDCTPFLYOFF_Task,
                          PRDCTPFLYOFF_STACK_BYTES, PRDCTPFLYOFF_PRIORITY);
}

void PRDCTPCORE_FlyoffHisrCreate() {
    void* stack = nullptr;
    const u16 status = UTL_BufferFalloc(&stack, PRDCTPFLYOFF_HISR_STACK_BYTES, 0, 0xAA);
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, "HISRFLY");
    PRDCTPCORE_KernelCheck(NU_Create_HISR(&g_prdctp.flyoff_hisr, "HISRFLY", PRDCTPFLYOFF_Hisr, 0,
                                          stack, PRDCTPFLYOFF_HISR_STACK_BYTES));
}

// The source stays disabled until the task runs.
void PRDCTPCORE_FlyoffIrqRegister() {
    const u16 registered = LCA_IrqCallbackRegister(PRDCTPFLYOFF_SOURCE, PRDCTPFLYOFF_MASK,
                                                   PRDCTPCORE_FlyoffHisrActivate, "FLYOFF");
    if (registered != 0)
        ERR_FatalError(registered, ERR_RESTART_BOOT, "FLYOFF");
    LCA_IrqMaskModify(static_cast<u16>(~PRDCTPFLYOFF_MASK), 0);
}
