// The product's reaction to status changes: each group's callback turns the
// group's failure into an abort and a report, switches the write laser with
// the chiller flow, counts the override switch, and runs the slipsheet
// roller. Callbacks run in whichever task changed the group.

#include "framework/err/err.h"
#include "framework/sst/sst.h"
#include "framework/sta/sta.h"
#include "framework/vbs/vbs.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

constexpr u16 PRDCTPCB_FAULTS_CLEARED = 35785;
constexpr u16 PRDCTPCB_CHILLER_FLOW = 45213;
constexpr u32 PRDCTPCB_SETTLE_TICKS = 40;
constexpr UNSIGNED PRDCTPCB_DISPATCH_PAUSE = 2;
constexpr u32 PRDCTPCB_STAT_OVERRIDE_ON = 71;
constexpr u32 PRDCTPCB_STAT_OVERRIDE_OFF = 72;
constexpr char PRDCTPCB_FILE[] = "Src\\Prd\\PRDCTPutil";

// Slipsheet roller: the waits before opening and how long it stays open.
constexpr u32 PRDCTPCB_ROLLER_OPEN_WAIT = 40;
constexpr u32 PRDCTPCB_ROLLER_UNKNOWN_WAIT = 300;
constexpr u32 PRDCTPCB_ROLLER_OPEN_TIME = 20;

// Whether the last call of a group with a power condition reported while
// its safety loop and the supplies were on.
bool g_system_reported;
bool g_secondary_reported;
bool g_drum_reported;
bool g_head_reported;

// 0 idle, 1 waiting to open, 2 open and waiting to close.
volatile u8 g_roller_step;

bool PRDCTPCB_Failing(SST_StatusGroup* group) {
    return SST_StatusGroupInfoGet(group, nullptr) != 0;
}

void PRDCTPCB_Report(u16 code) {
    if (code != 0)
        ERR_ErrorReport(code, ERR_CAT_WARNING);
}

void PRDCTPCB_ClearedReport(SST_StatusGroup* group) {
    ERR_ErrorReport(PRDCTPCB_FAULTS_CLEARED, ERR_CAT_WARNING, PRDCTPUTIL_StatusGroupNameGet(group));
}

// Decodes the group (a code it does not know stops the firmware), hands
// the code to the abort type's functions (0 clears) and gives them time.
u16 PRDCTPCB_Dispatch(SST_StatusGroup* group, PRD_AbortType type, const char* operation, u32 line) {
    u16 code = 0;
    const u16 status = PRDCTPUTIL_StatusGroupErrorGet(group, &code);
    if (status != 0)
        ERR_FatalErrorAt(status, ERR_RESTART_WARM, operation, PRDCTPCB_FILE, line);
    PRD_AbortDispatch(type, code);
    NU_Sleep(PRDCTPCB_DISPATCH_PAUSE);
    return code;
}

// With the loop closed and the supplies on: the code, or "all faults
// cleared" once something was reported under the same conditions.
// Otherwise the mark is forgotten and the loop's own check, when given,
// names what is open.
void PRDCTPCB_PoweredReport(SST_StatusGroup* group, u16 code, const char* loop, u16 (*check)(),
                            bool* reported) {
    if (PRDCTPUTIL_PointRead(loop) && PRD_PowerSuppliesOnGet()) {
        if (code != 0)
            PRDCTPCB_Report(code);
        else if (*reported)
            PRDCTPCB_ClearedReport(group);
        *reported = true;
        return;
    }
    *reported = false;
    if (check != nullptr)
        PRDCTPCB_Report(check());
}

void PRDCTPCB_AlwaysReport(SST_StatusGroup* group, u16 code) {
    if (code != 0)
        PRDCTPCB_Report(code);
    else
        PRDCTPCB_ClearedReport(group);
}

void PRDCTPCB_Roller(bool open, bool close) {
    PRDCTPUTIL_PointWrite("SSR_RollerOpenDrive", open);
    PRDCTPUTIL_PointWrite("SSR_RollerCloseDrive", close);
}

} // namespace

void PRDCTPUTIL_SystemStatusCallback(SST_StatusGroup* group) {
    PRDCTPUTIL_TimerStart(PRD_TIMER_SYSTEM, PRDCTPCB_SETTLE_TICKS);
    const u16 code =
        PRDCTPCB_Dispatch(group, PRD_ABORT_SYSTEM, "PRDCTPUTIL_SystemStatusCallback", 671);
    PRDCTPCB_PoweredReport(group, code, "SAF_MechSafeOK", PRD_SafetyLoopCheck, &g_system_reported);
}

void PRDCTPUTIL_SecondarySystemStatusCallback(SST_StatusGroup* group) {
    PRDCTPUTIL_TimerStart(PRD_TIMER_SYSTEM, PRDCTPCB_SETTLE_TICKS);
    const u16 code = PRDCTPCB_Dispatch(group, PRD_ABORT_SECONDARY,
                                       "PRDCTPUTIL_SecondarySystemStatusCallback", 765);
    PRDCTPCB_PoweredReport(group, code, "MSAF_MechSafeOK", PRDCTPUTIL_McuSafetyCheck,
                           &g_secondary_reported);
}

void PRDCTPUTIL_DrumHardwareCallback(SST_StatusGroup* group) {
    const u16 code =
        PRDCTPCB_Dispatch(group, PRD_ABORT_DRUM, "PRDCTPUTIL_DrumHardwareCallback", 848);
    PRDCTPCB_PoweredReport(group, code, "SAF_MechSafeOK", nullptr, &g_drum_reported);
}

void PRDCTPUTIL_HeadStatusCallback(SST_StatusGroup* group) {
    const u16 code = PRDCTPCB_Dispatch(group, PRD_ABORT_HEAD, "PRDCTPUTIL_HeadStatusCallback", 997);
    PRDCTPCB_PoweredReport(group, code, "SAF_MechSafeOK", nullptr, &g_head_reported);
}

void PRDCTPUTIL_CarriageHardwareCallback(SST_StatusGroup* group) {
    PRDCTPCB_AlwaysReport(group, PRDCTPCB_Dispatch(group, PRD_ABORT_CARRIAGE,
                                                   "PRDCTPUTIL_CarriageHardwareCallback", 916));
}

void PRDCTPUTIL_EngineStatusCallback(SST_StatusGroup* group) {
    PRDCTPCB_AlwaysReport(
        group, PRDCTPCB_Dispatch(group, PRD_ABORT_ENGINE, "PRDCTPUTIL_EngineStatusCallback", 1065));
}

// Closing the panel locks the doors again.
void PRDCTPUTIL_RearPanelCallback(SST_StatusGroup* group) {
    if (PRDCTPCB_Failing(group)) {
        VBS_Printf(PRDCTP_DEBUG, "Rear away side panel opened.\n");
        return;
    }
    VBS_Printf(PRDCTP_DEBUG, "Rear away side panel closed.\n");
    PRD_DoorsLock(1);
}

// The write laser may run only while the chiller flows.
void PRDCTPUTIL_HeadChillerCallback(SST_StatusGroup* group) {
    u16 code = 0;
    if (PRDCTPUTIL_StatusGroupErrorGet(group, &code) != 0)
        return;
    if (code == PRDCTPCB_CHILLER_FLOW) {
        VBS_Printf(PRDCTP_DEBUG, "Flow low, turning off head power supply.\n");
        PRDCTPCB_Report(PRDCTPCORE_WriteLaserOff());
    } else if (code == 0) {
        VBS_Printf(PRDCTP_DEBUG, "Valid flow, turning on head power supply.\n");
        PRDCTPCB_Report(PRDCTPCORE_WriteLaserOn());
    }
}

// The statistics table may not be registered yet: its refusal is ignored.
void PRDCTPUTIL_ServiceOverrideCallback(SST_StatusGroup* group) {
    if (PRDCTPCB_Failing(group)) {
        VBS_Printf(PRDCTP_CUSTOMER, "Service override on.\n");
        STA_CounterUpdate(PRDCTPCB_STAT_OVERRIDE_ON, nullptr);
    } else {
        VBS_Printf(PRDCTP_CUSTOMER, "Service override off.\n");
        STA_CounterUpdate(PRDCTPCB_STAT_OVERRIDE_OFF, nullptr);
    }
}

void PRDCTPUTIL_McuServiceOverrideCallback(SST_StatusGroup* group) {
    if (PRDCTPCB_Failing(group)) {
        VBS_Printf(PRDCTP_CUSTOMER, "MCU service override on.\n");
        PRDCTPUTIL_UtilityCommandSend(PRDCTPUTIL_INTERFERENCE_STATUS);
    } else {
        VBS_Printf(PRDCTP_CUSTOMER, "MCU service override off.\n");
    }
}

// The MCU motor stops whenever the loop changes.
void PRDCTPUTIL_McuSafetyCallback(SST_StatusGroup* group) {
    if (PRDCTPCB_Failing(group)) {
        VBS_Printf(PRDCTP_CUSTOMER, "MCU Safety Loop Broken.\n\n");
        PRDCTPUTIL_UtilityCommandSend(PRDCTPUTIL_MCU_SAFETY_STATUS);
    } else {
        VBS_Printf(PRDCTP_CUSTOMER, "MCU Safety Loop Fixed.\n");
    }
    PRDCTPUTIL_PointWrite("MCU_MotorRunDrive", false);
}

// ---- Slipsheet roller ---------------------------------------------------------------------------

// An open loop or bin door releases the rollers. Once all is closed, closed
// rollers are driven closed; otherwise they are opened after a wait and
// closed again (the timer steps).
void PRDCTPUTIL_SlipsheetRollerCallback(SST_StatusGroup* group) {
    if (PRDCTPCB_Failing(group)) {
        VBS_Printf(PRDCTP_CUSTOMER, "SST Callback: Undriving slipsheet roller.\n");
        PRDCTPUTIL_TimerStop(PRD_TIMER_SLIPSHEET);
        PRDCTPCB_Roller(false, false);
    } else if (PRDCTPUTIL_PointRead("SSR_SensorRollerClosed")) {
        VBS_Printf(PRDCTP_CUSTOMER, "SST Callback: Closing slipsheet roller.\n");
        PRDCTPUTIL_TimerStop(PRD_TIMER_SLIPSHEET);
        PRDCTPCB_Roller(false, true);
    } else if (PRDCTPUTIL_PointRead("SSR_SensorRollerOpen")) {
        VBS_Printf(PRDCTP_CUSTOMER, "SST Callback: Starting slipsheet roller timer to start "
                                    "closing the rollers in 2 seconds.\n");
        g_roller_step = 1;
        PRDCTPUTIL_TimerStart(PRD_TIMER_SLIPSHEET, PRDCTPCB_ROLLER_OPEN_WAIT);
    } else {
        VBS_Printf(PRDCTP_CUSTOMER, "SST Callback: Starting slipsheet roller timer to start "
                                    "closing the rollers in 15 seconds.\n");
        g_roller_step = 1;
        PRDCTPUTIL_TimerStart(PRD_TIMER_SLIPSHEET, PRDCTPCB_ROLLER_UNKNOWN_WAIT);
    }
}

void PRDCTPUTIL_SlipsheetRollerTimerExpired() {
    if (g_roller_step == 1) {
        VBS_Printf(PRDCTP_CUSTOMER, "Timer Callback: Opening slipsheet roller.\n");
        PRDCTPCB_Roller(true, false);
        g_roller_step = 2;
        PRDCTPUTIL_TimerStart(PRD_TIMER_SLIPSHEET, PRDCTPCB_ROLLER_OPEN_TIME);
    } else if (g_roller_step == 2) {
        VBS_Printf(PRDCTP_CUSTOMER, "Timer Callback: Closing slipsheet roller.\n");
        g_roller_step = 0;
        PRDCTPCB_Roller(false, true);
    }
}
