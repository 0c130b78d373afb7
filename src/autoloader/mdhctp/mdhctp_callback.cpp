// The autoloader's reactions to what happens elsewhere: aborts raised and
// cleared, changes of its status groups, the plate-length position latches,
// the balancer sensor interrupts and the buzzer's timer. They switch drives
// off on safety events, keep the MCU motor's run time, end the processors'
// door-cycle waits, stop the MCU motor when the picker slider leaves its
// retracted position, reset the slipsheet bin level when the bin is moved,
// and record drum positions for the plate-length measurement and the drum
// balancing.

#include <cstdint>
#include <initializer_list>
#include <iterator>

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "plot/drs/drs.h"
#include "product/ctp/ctp.h"
#include "product/prdctp/prdctp.h"

MdhctpDoorWait MDHCTP_DoorWait;
MdhctpDoorWait MDHCTP_LoadTableDoorWait;
volatile u8 MDHCTP_LoadTablePreviousFault;
volatile u8 MDHCTP_McuAtPickPosition;
volatile u8 MDHCTP_CompactorRequested;
MdhctpFirstActuation MDHCTP_EngineActuated;
volatile u32 MDHCTP_LatchPositions[3];
MDH_BalancerSlots MDHCTP_BalancerSlots = {{MDH_EmptyBalancerSlot, MDH_EmptyBalancerSlot},
                                          {MDH_EmptyBalancerSlot, MDH_EmptyBalancerSlot}};

namespace {

// Abort types with a word of their own, and the processor each of the
// processor types stands for.
struct MdhctpAbortWord {
    u32 type;
    s16 processor; // -1: a system type
};
constexpr MdhctpAbortWord MDHCTPCB_ABORT_WORDS[] = {
    {PRD_ABORT_SYSTEM, -1},
    {PRD_ABORT_SECONDARY, -1},
    {PRD_ABORT_USER, -1},
    {9, 0},
    {10, 1},
    {22, 2},
    {11, 3},
    {12, 4},
    {13, 5},
    {23, 6},
};
constexpr u16 MDHCTPCB_WORDS = static_cast<u16>(std::size(MDHCTPCB_ABORT_WORDS));
u16 g_abort_words[MDHCTPCB_WORDS];

constexpr u16 MDHCTPCB_EMERGENCY_STOP = 35724;
constexpr u16 MDHCTPCB_PRESSURE = 35772;
u16 g_safety_code;

// The MCU motor's run: when it started (in ticks), whether one is running,
// the MCU_EL phase and the seconds counted in it.
constexpr u32 MDHCTPCB_TICKS_PER_SECOND = 20;
constexpr u32 MDHCTPCB_PHASE_START = 10800;
constexpr u32 MDHCTPCB_PHASE_SECONDS = 75;
constexpr u16 MDHCTPCB_KEY_RUN_TIME = 4525;
UNSIGNED g_run_start;
bool g_running;
bool g_phase;
u32 g_phase_seconds;

// The first slipsheet bin report after start only shows the bin light.
bool g_bin_first_report = true;

constexpr u16 MDHCTPCB_TIMER_SLIDER = 11;
constexpr u32 MDHCTPCB_SLIDER_TICKS = 20;

constexpr u16 MDHCTPCB_BUZZER_STEPS = 24;
u16 g_buzzer_step;

u16 MDHCTPCB_WordOf(u32 type) {
    for (u16 i = 0; i < MDHCTPCB_WORDS; ++i) {
        if (MDHCTPCB_ABORT_WORDS[i].type == type)
            return g_abort_words[i];
    }
    return 0;
}

void MDHCTPCB_Off(std::initializer_list<MdhctpIo> outputs) {
    for (MdhctpIo output : outputs)
        MDHCTP_OutputWrite(output, false);
}

void MDHCTPCB_DoorWaitUpdate(MdhctpDoorWait* wait, bool open, const char* opened,
                             const char* closed) {
    if (wait->waiting == 0)
        return;
    if (open) {
        VBS_Printf(MDH_DEBUG, "%s", opened);
        wait->seen_open = 1;
    } else if (wait->seen_open != 0) {
        VBS_Printf(MDH_DEBUG, "%s", closed);
        wait->waiting = 0;
        wait->seen_open = 0;
    }
}

void MDHCTPCB_BalancerSlotFill(volatile u32* slots) {
    s32 position = 0;
    for (u16 i = 0; i < 2; ++i) {
        if (slots[i] == MDH_EmptyBalancerSlot) {
            DRS_PositionGet(&position);
            slots[i] = static_cast<u32>(position);
            return;
        }
    }
}

} // namespace

// ---- Aborts -------------------------------------------------------------------------------------

void MDHCTPUTIL_SafetyStatusCallback(u32 type, u32 code) {
    for (u16 i = 0; i < MDHCTPCB_WORDS; ++i) {
        if (MDHCTPCB_ABORT_WORDS[i].type == type)
            g_abort_words[i] = static_cast<u16>(code);
    }
    // A processor's own word applies while none of the system aborts it
    // follows does (the cassette follows the secondary one, the others the
    // system one) and no user abort does.
    const bool user = MDHCTPCB_WordOf(PRD_ABORT_USER) != 0;
    const bool system = MDHCTPCB_WordOf(PRD_ABORT_SYSTEM) != 0;
    const bool secondary = MDHCTPCB_WordOf(PRD_ABORT_SECONDARY) != 0;
    for (const MdhctpAbortWord& w : MDHCTPCB_ABORT_WORDS) {
        if (w.processor < 0)
            continue;
        MDH_ProcessorData& d = MDH_Processors[w.processor];
        const bool follows_system = (d.abort_class & MDH_ABORT_CLASS_SYSTEM) != 0;
        const bool follows_secondary = (d.abort_class & MDH_ABORT_CLASS_SECONDARY) != 0;
        if (!user && !(follows_system && system) && !(follows_secondary && secondary))
            d.pending_abort = MDHCTPCB_WordOf(w.type);
    }
    if (MDHCTP_Options.autoloader != 0)
        MDHCTP_LoadTablePreviousFault = 1;
    if (MDHCTP_PointRead(MDHIO_SAF_AbortSwitch))
        MDHCTPCB_Off({MDHIO_RLR_OnDrive, MDHIO_RLR_OffDrive, MDHIO_LEC_OnDrive, MDHIO_LEC_OffDrive,
                      MDHIO_BM_HorizontalDrive, MDHIO_BM_TiltDrive, MDHIO_BM_LoadDrive,
                      MDHIO_BM_UnloadDrive});
    if (!MDHCTP_PointRead(MDHIO_SAF_24VPlus)) {
        MDHCTPCB_Off({MDHIO_TEC_UnlockDrive, MDHIO_LEC_LockDrive, MDHIO_BAL_AwaySideDrive,
                      MDHIO_BAL_HomeSideDrive});
        if (MDHCTP_Options.autoloader != 0 && MDHCTP_Options.mcu != 0)
            MDHCTP_OutputWrite(MDHIO_PL_PlateFloatMotorOnDrive, false);
    }
    const u16 error = ERR_ParamErrorCodeGet(static_cast<u16>(code));
    if (error == MDHCTPCB_EMERGENCY_STOP || error == MDHCTPCB_PRESSURE) {
        g_safety_code = static_cast<u16>(code);
    } else if (code == 0 && g_safety_code != 0) {
        g_safety_code = 0;
        MDHCTP_EngineActuated = MdhctpFirstActuation{};
    }
}

// ---- Latches and balancer interrupts
// --------------------------------------------------------------

void MDHCTPUTIL_LatchCallback(u16 latch, u16, u32 counts) {
    if (latch < MDHCTP_LATCH_FIRST || latch >= MDHCTP_LATCH_FIRST + 3)
        return;
    u32 millidegrees = 0;
    CTP_DrumCountsToMillidegrees(0, counts, &millidegrees);
    MDHCTP_LatchPositions[latch - MDHCTP_LATCH_FIRST] = millidegrees;
}

void MDHCTPUTIL_BalancerHomeCallback() {
    MDHCTPCB_BalancerSlotFill(MDHCTP_BalancerSlots.home);
}

void MDHCTPUTIL_BalancerAwayCallback() {
    MDHCTPCB_BalancerSlotFill(MDHCTP_BalancerSlots.away);
}

// ---- Status groups ------------------------------------------------------------------------------

void MDHCTPUTIL_SlipsheetBinStatusCallback(SST_StatusGroup* group) {
    const u16 status = SST_StatusGroupInfoGet(group, nullptr);
    VBS_Printf(MDH_DEBUG, "MDHCTPUTIL_SlipsheetBinStatusCallback: Status = %u\n",
               static_cast<unsigned>(status));
    MDHCTP_OutputWrite(MDHIO_SUI_LightBinInPlaceWhite, status == 0);
    if (g_bin_first_report) {
        g_bin_first_report = false;
        return;
    }
    MDHCTPUTIL_SSBinLevelSet(0);
    MDHCTPCB_Off({MDHIO_SUI_Light25Green, MDHIO_SUI_Light50Green, MDHIO_SUI_Light75Green,
                  MDHIO_SUI_Light100Blue});
}

// The run time is counted in ticks, so that a run within one second adds
// nothing and a run over the wrap of the clock still counts its own length.
void MDHCTPUTIL_McuMotorStatusCallback(SST_StatusGroup* group) {
    const UNSIGNED now = NU_Retrieve_Clock();
    if (SST_StatusGroupInfoGet(group, nullptr) == 0) {
        MDHCTP_McuAtPickPosition = 0;
        g_run_start = now;
        g_running = true;
        if (g_phase)
            MDHCTP_OutputWrite(MDHIO_MCU_EL, true);
        return;
    }
    if (g_phase)
        MDHCTP_OutputWrite(MDHIO_MCU_EL, false);
    if (!g_running)
        return;
    g_running = false;
    const u32 elapsed =
        static_cast<u32>(static_cast<u32>(now - g_run_start) / MDHCTPCB_TICKS_PER_SECOND);
    const u32 before = MDHCTP_MhAuto.total_mcu_motor_run_time;
    u32 total = before + elapsed < before ? UINT32_MAX : before + elapsed;
    PRM_ParameterSet(MDHCTPCB_KEY_RUN_TIME, &total, sizeof total);
    if (total < MDHCTPCB_PHASE_START)
        return;
    if (!g_phase) {
        g_phase = true;
        g_phase_seconds = 0;
        return;
    }
    g_phase_seconds += elapsed;
    if (g_phase_seconds > MDHCTPCB_PHASE_SECONDS) {
        g_phase = false;
        total = 0;
        PRM_ParameterSet(MDHCTPCB_KEY_RUN_TIME, &total, sizeof total);
    }
}

void MDHCTPUTIL_DoorStatusCallback(SST_StatusGroup* group) {
    const bool open = SST_StatusGroupInfoGet(group, nullptr) != 0;
    MDHCTPCB_DoorWaitUpdate(&MDHCTP_DoorWait, open, "Door opened... waiting for door close.\n",
                            "Door closed... no longer waiting.\n");
    MDHCTPCB_DoorWaitUpdate(&MDHCTP_LoadTableDoorWait, open,
                            "Load table: Door opened... waiting for door close.\n",
                            "Load table: Door closed... no longer waiting.\n");
}

void MDHCTPUTIL_PickerSliderStatusCallback(SST_StatusGroup* group) {
    if (SST_StatusGroupInfoGet(group, nullptr) == 0)
        return;
    VBS_Printf(MDH_DEBUG,
               "Slider out sensor cleared... slider may be in MCU... stopping the MCU motor.\n");
    MDHCTP_OutputWrite(MDHIO_MCU_MotorRunDrive, false);
    MDHCTPUTIL_TimerStart(MDHCTPCB_TIMER_SLIDER, MDHCTPCB_SLIDER_TICKS);
}

void MDHCTPUTIL_HoodStatusCallback(SST_StatusGroup* group) {
    VBS_Printf(MDH_DEBUG,
               SST_StatusGroupInfoGet(group, nullptr) != 0 ? "Hood opened.\n" : "Hood closed.\n");
}

void MDHCTPUTIL_HoodLockStatusCallback(SST_StatusGroup* group) {
    VBS_Printf(MDH_DEBUG,
               SST_StatusGroupInfoGet(group, nullptr) != 0 ? "Hood unlocked.\n" : "Hood locked.\n");
}

// ---- Buzzer
// ---------------------------------------------------------------------------------------

// Two short pulses in a cycle of 24 steps.
void MDHCTPUTIL_BuzzerBlink(UNSIGNED) {
    if (g_buzzer_step <= 3)
        MDHCTP_OutputWrite(MDHIO_UI_CustomOutput, g_buzzer_step % 2 == 0);
    g_buzzer_step = static_cast<u16>((g_buzzer_step + 1) % MDHCTPCB_BUZZER_STEPS);
}
