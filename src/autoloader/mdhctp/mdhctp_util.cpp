// The autoloader's shared utilities: the product timers and their expiry
// actions, the per-media lookups with the slipsheet thresholds and their
// adaptation, the mapping of media to media-handling records, the status
// groups, the light patterns and a few small helpers.

#include <cmath>
#include <cstring>
#include <iterator>

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "board/bos/bos.h"
#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "product/ctp/ctp.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mpi/mpi.h"

// One slot per timer id. Only slots whose created flag is set are started, stopped or read; the
// expired flag is set by the expiry routine and cleared whenever the timer is started again or
// stopped.
MDH_TimerSlot MDHCTP_Timers[MDHCTP_TIMERS];

namespace {

// Processor whose arguments decide the plate orientation for every per-media lookup, whichever
// processor the lookup is asked about.
constexpr u16 MDHCTPUTIL_PICKER = 1;

// Timer ids with an action on expiry.
constexpr u16 MDHCTPUTIL_TIMER_LEC_HOLD = 3;
// These ids, with the LEC hold id above, select the expiry actions in MDHCTPUTIL_TimerExpire.
constexpr u16 MDHCTPUTIL_TIMER_ROLLER = 4;
constexpr u16 MDHCTPUTIL_TIMER_DRUM_VACUUM = 5;
constexpr u16 MDHCTPUTIL_TIMER_AIRJET = 6;
constexpr u16 MDHCTPUTIL_TIMER_SS_EJECTOR = 8;
constexpr u16 MDHCTPUTIL_TIMER_SLIDER = 11;
constexpr u16 MDHCTPUTIL_TIMER_HOOD = 12;
// Ticks before the LEC hold release is tried again while the service override is on.
constexpr u32 MDHCTPUTIL_LEC_HOLD_TICKS = 36000;
// Ticks between switching off pump 1 and pump 2 when both run.
constexpr u32 MDHCTPUTIL_PUMP2_TICKS = 40;
// Door mask handed to PRD_DoorsLock when the hood timer expires.
constexpr u32 MDHCTPUTIL_HOOD_LOCK_MASK = 3;

// Defaults of the per-media lookups.
constexpr u32 MDHCTPUTIL_SEPARATOR_ON_TIME = 2000;
// These defaults apply whenever the processor has no arguments or its media cannot be mapped to a
// local record.
constexpr u16 MDHCTPUTIL_PICKER_MOTION_COUNT = 6;
constexpr u16 MDHCTPUTIL_PICKER_LIFT_CYCLES = 1;
constexpr u16 MDHCTPUTIL_SS_DROP_DELAY = 0;
constexpr u16 MDHCTPUTIL_SS_VAC_ON = 100;
constexpr u16 MDHCTPUTIL_SS_VAC_OFF = 20;
constexpr double MDHCTPUTIL_SS_VELOCITY = 100.0;
// Default slipsheet threshold, used only when there is no media record; with one, the record's
// plenum threshold is the fallback instead.
constexpr u16 MDHCTPUTIL_SS_THRESHOLD = 350;
// Parameter key holding the adaptive thresholds, one element per bay at index bay - 1.
constexpr u16 MDHCTPUTIL_KEY_ADAPTIVE = 2110;

// The one light state whose requests are reference counted in MDHCTPUTIL_StatusLightsRequest.
constexpr CTP_StatusLightState MDHCTPUTIL_PROCESSING_JOBS = CTP_LIGHT_PROCESSING_JOBS;

bool MDHCTPUTIL_TimerHas(u16 id) {
    // An id out of range or a slot never created makes start and stop do nothing and the expired
    // query return false.
    return id < MDHCTP_TIMERS && MDHCTP_Timers[id].created != 0;
}

void MDHCTPUTIL_KernelCheck(STATUS status) {
    // Any kernel status other than success goes to ERR_NucleusFatal; success is passed over
    // silently.
    if (status != NU_SUCCESS)
        ERR_NucleusFatal(status);
}

// ---- Expiry actions ---------------------------------------------------------------------------

void MDHCTPUTIL_LecHoldRelease() {
    // A bypassed load-table sensor counts the same as one reading media, so either table, bypassed
    // or occupied, keeps the hold, and no retry is scheduled in that case.
    if (MDHCTP_PointBypassed(MDHIO_PS_LoadTable1) || MDHCTP_PointRead(MDHIO_PS_LoadTable1) ||
        MDHCTP_PointBypassed(MDHIO_PS_LoadTable2) || MDHCTP_PointRead(MDHIO_PS_LoadTable2)) {
        VBS_Printf(MDH_SERVICE, "Unable to release LEC hold on drum, media on table\n");
        return;
    }
    if (MDHCTP_PointRead(MDHIO_SAF_ServiceOverride)) {
        VBS_Printf(MDH_SERVICE, "Service override is on... not releasing LEC hold on drum\n");
        // Re-arming the same timer clears its expired flag again and retries the release after
        // another 36000 ticks.
        MDHCTPUTIL_TimerStart(MDHCTPUTIL_TIMER_LEC_HOLD, MDHCTPUTIL_LEC_HOLD_TICKS);
        return;
    }
    VBS_Printf(MDH_SERVICE, "Timeout: Releasing LEC hold on drum\n");
    // The release drops the on drive and raises the off drive.
    MDHCTP_OutputWrite(MDHIO_LEC_OnDrive, false);
    MDHCTP_OutputWrite(MDHIO_LEC_OffDrive, true);
}

void MDHCTPUTIL_RollerStop() {
    MDHCTP_OutputWrite(MDHIO_SSR_MP, false);
    // The compactor starts only when one was requested and the bin-full sensor is bypassed or not
    // reporting full; the roller output is dropped either way.
    if (MDHCTP_CompactorRequested != 0 && (MDHCTP_PointBypassed(MDHIO_SSR_SensorBinFull) ||
                                           !MDHCTP_PointRead(MDHIO_SSR_SensorBinFull))) {
        MDHCTP_OutputWrite(MDHIO_SSR_CompactorOnDrive, true);
        MDHCTP_OutputWrite(MDHIO_SSR_CompactorOffDrive, false);
    }
}

void MDHCTPUTIL_DrumVacuumOff() {
    const bool pump1 = MDHCTP_PointRead(MDHIO_DVP_Pump1);
    const bool pump2 = MDHCTP_PointRead(MDHIO_DVP_Pump2OrDumpValve);
    // With the dump-valve hardware the second point is the dump valve, so only pump 1 is looked at
    // and switched.
    if ((MDHCTP_MhAuto.hardware_config & MDHCTP_HW_DUMP_VALVE) != 0) {
        if (pump1) {
            VBS_Printf(MDH_DEBUG, "Vacuum pump is on... turning it off\n");
            MDHCTP_OutputWrite(MDHIO_DVP_Pump1, false);
        } else {
            VBS_Printf(MDH_DEBUG, "Vacuum pump already off... doing nothing\n");
        }
        return;
    }
    if (pump1 && pump2) {
        VBS_Printf(MDH_DEBUG, "Vacuum pumps both on... turning off pump 1\n");
        MDHCTP_OutputWrite(MDHIO_DVP_Pump1, false);
        // Pumps stop one at a time: pump 1 now, and this same action runs again after 40 ticks,
        // when only pump 2 is still on and is switched off.
        MDHCTPUTIL_TimerStart(MDHCTPUTIL_TIMER_DRUM_VACUUM, MDHCTPUTIL_PUMP2_TICKS);
    } else if (pump1) {
        VBS_Printf(MDH_DEBUG, "Vacuum pump 1 is on... turning it off\n");
        MDHCTP_OutputWrite(MDHIO_DVP_Pump1, false);
    } else if (pump2) {
        VBS_Printf(MDH_DEBUG, "Vacuum pump 2 is on... turning it off\n");
        MDHCTP_OutputWrite(MDHIO_DVP_Pump2OrDumpValve, false);
    } else {
        VBS_Printf(MDH_DEBUG, "Vacuum pumps already off... doing nothing\n");
    }
}

// ---- Media lookups ----------------------------------------------------------------------------

// The media record of the processor's current arguments, or none.
const MDHCTP_MediaRecord* MDHCTPUTIL_MediaOf(u16 processor) {
    // No arguments and an unmappable media index both give none, which sends every lookup below to
    // its default.
    const MDS_Arguments* arguments = MDH_Processors[processor].arguments;
    if (arguments == nullptr)
        return nullptr;
    u8 local = 0;
    if (MDHCTPUTIL_LocalMediaIndexGet(arguments->media_index, &local) != 0)
        return nullptr;
    return &MDHCTPDATA_MediaData[local];
}

// Whether the picker's plate lies the other way round: its sub-scan length
// is not greater than its main-scan length.
bool MDHCTPUTIL_OtherWay() {
    // Example: a sub-scan of 500000 um against a main-scan of 600000 um gives true, so the lookups
    // use the _p fields; no arguments gives false.
    const MDS_Arguments* arguments = MDH_Processors[MDHCTPUTIL_PICKER].arguments;
    return arguments != nullptr && arguments->subscan_um <= arguments->mainscan_um;
}

// The adaptive threshold of a bay 1..4, or none (0) for any other bay.
u16 MDHCTPUTIL_BayThreshold(u8 bay) {
    // A stored 0 and a bay out of range both give 0, which callers read as no adaptive threshold.
    return bay >= 1 && bay <= MDH_BAYS_MAX ? MDHCTP_AdaptiveThresh[bay - 1] : 0;
}

// ---- Status groups ----------------------------------------------------------------------------

constexpr u16 MDHCTPUTIL_PRESENCE_FAULT = 35780;
constexpr u16 MDHCTPUTIL_INPUT_FAULT = 35781;
constexpr u16 MDHCTPUTIL_OUTPUT_FAULT = 35782;
constexpr u16 MDHCTPUTIL_BIN_MISSING = 45814;

// clang-format off
constexpr PRD_StatusGroupMember MDHCTPUTIL_SLIPSHEET_BIN[] = {
    {"SSR_SensorBinPresence", 1, 1, MDHCTPUTIL_BIN_MISSING, 1},
    {nullptr, 0, 0, 0, 0},
};
// Each member list ends with a row whose name is null.
constexpr PRD_StatusGroupMember MDHCTPUTIL_MCU_MOTOR[] = {
    {"MCU_MotorRunDrive", 1, 1, MDHCTPUTIL_OUTPUT_FAULT, 1},
    {nullptr, 0, 0, 0, 0},
};
constexpr PRD_StatusGroupMember MDHCTPUTIL_DOOR[] = {
    {"SAF_PanelSSBinClosed", 1, 1, MDHCTPUTIL_INPUT_FAULT, 1},
    {"BC_SensorClosed", 1, 1, MDHCTPUTIL_INPUT_FAULT, 1},
    {nullptr, 0, 0, 0, 0},
};
constexpr PRD_StatusGroupMember MDHCTPUTIL_PICKER_SLIDER[] = {
    {"PK_SensorSliderRetracted", 1, 1, MDHCTPUTIL_INPUT_FAULT, 1},
    {nullptr, 0, 0, 0, 0},
};
constexpr PRD_StatusGroupMember MDHCTPUTIL_HOOD[] = {
    {"SAF_PanelRearHoodClosed", 1, 1, MDHCTPUTIL_PRESENCE_FAULT, 1},
    {nullptr, 0, 0, 0, 0},
};
constexpr PRD_StatusGroupMember MDHCTPUTIL_HOOD_530[] = {
    {"SAF_PanelRearHoodClosed", 1, 1, MDHCTPUTIL_PRESENCE_FAULT, 1},
    {"FH_SensorClosed", 1, 1, MDHCTPUTIL_INPUT_FAULT, 1},
    {nullptr, 0, 0, 0, 0},
};
constexpr PRD_StatusGroupMember MDHCTPUTIL_HOOD_LOCK[] = {
    {"SAF_LockSolenoidClosed", 1, 1, MDHCTPUTIL_PRESENCE_FAULT, 1},
    {nullptr, 0, 0, 0, 0},
};
// clang-format on

struct MdhctpStatusGroup {
    const char* name;
    const PRD_StatusGroupMember* members;
    SstGroupCallback callback;
    // The two texts are the fatal-error messages for the registration step and the callback step.
    const char* group_text;
    const char* callback_text;
};

// Registers the group, then sets its callback on the handle that registration filled in; a failure
// of either step is fatal with a boot restart and that step's text.
void MDHCTPUTIL_GroupRegister(const MdhctpStatusGroup& g) {
    SST_StatusGroup* handle = nullptr;
    u16 status = SST_StatusGroupRegister(g.name, g.members, &handle);
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, g.group_text);
    status = SST_StatusGroupCallbackSet(handle, g.callback);
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, g.callback_text);
}

// ---- Lights -----------------------------------------------------------------------------------

// Step words of the registration lights (bit 0 home side, bit 1 away side)
// by pattern 2..7, and of the start button light by pattern 1..2.
constexpr u16 MDHCTPUTIL_REG_BLINK[] = {3, 0, BOS_PATTERN_END};
constexpr u16 MDHCTPUTIL_REG_BOTH_ON[] = {3, BOS_PATTERN_END};
// Home side, off, away side, off.
constexpr u16 MDHCTPUTIL_REG_ALTERNATE[] = {1, 0, 2, 0, BOS_PATTERN_END};
// Both sides, then home only: the home side stays lit while the away side blinks; the next array
// is its mirror.
constexpr u16 MDHCTPUTIL_REG_HOME_ON[] = {3, 1, BOS_PATTERN_END};
constexpr u16 MDHCTPUTIL_REG_AWAY_ON[] = {3, 2, BOS_PATTERN_END};
// Indexed by pattern - 2, so patterns 3 and 7 both light both sides steadily.
constexpr BosPattern MDHCTPUTIL_REG_PATTERNS[] = {
    MDHCTPUTIL_REG_BLINK,   MDHCTPUTIL_REG_BOTH_ON, MDHCTPUTIL_REG_ALTERNATE,
    MDHCTPUTIL_REG_HOME_ON, MDHCTPUTIL_REG_AWAY_ON, MDHCTPUTIL_REG_BOTH_ON,
};
constexpr u16 MDHCTPUTIL_START_ON[] = {1, BOS_PATTERN_END};
constexpr u16 MDHCTPUTIL_START_BLINK[] = {1, 0, BOS_PATTERN_END};

// Last pattern requested; zero-initialized, so a first request for 0 does nothing.
u16 g_registration_pattern;
u16 g_start_button_pattern;
// Count of outstanding on-requests for the processing-jobs light.
u16 g_processing_requests;

// Runs a group with new step words.
u16 MDHCTPUTIL_PatternRun(u16 group, BosPattern pattern) {
    // Run is issued only after the step words were updated, and the first failing status is
    // returned.
    const u16 status = BOS_PatternUpdate(group, pattern, MDHCTP_LightRateMultiple);
    return status != 0 ? status : BOS_GroupControl(group, BOS_RUN);
}

} // namespace

// ---- Product timers -----------------------------------------------------------------------------

void MDHCTPUTIL_TimerStart(u16 id, u32 ticks) {
    if (!MDHCTPUTIL_TimerHas(id))
        return;
    MDH_TimerSlot& slot = MDHCTP_Timers[id];
    // Nucleus resets only a disabled timer, so the countdown is stopped first; the reset arms a
    // one-shot timer, since its reschedule time is 0.
    MDHCTPUTIL_KernelCheck(NU_Control_Timer(&slot.timer, NU_DISABLE_TIMER));
    // Cleared before the timer runs again, so that even a 1-tick expiry is
    // never lost.
    slot.expired = 0;
    MDHCTPUTIL_KernelCheck(
        NU_Reset_Timer(&slot.timer, MDHCTPUTIL_TimerExpire, ticks, 0, NU_ENABLE_TIMER));
}

void MDHCTPUTIL_TimerStop(u16 id) {
    if (!MDHCTPUTIL_TimerHas(id))
        return;
    MDHCTPUTIL_KernelCheck(NU_Control_Timer(&MDHCTP_Timers[id].timer, NU_DISABLE_TIMER));
    // Stopping also forgets an expiry that already happened.
    MDHCTP_Timers[id].expired = 0;
}

// Reports an expiry only since the last start or stop; a timer still running or stopped reads
// false.
bool MDHCTPUTIL_TimerExpiredGet(u16 id) {
    return MDHCTPUTIL_TimerHas(id) && MDHCTP_Timers[id].expired != 0;
}

// The expired flag is set before the action, so an action that restarts its own timer, as the LEC
// hold and drum vacuum actions can, leaves the flag cleared again.
void MDHCTPUTIL_TimerExpire(UNSIGNED id) {
    // Ids past the table are ignored; the created flag is not checked here.
    if (id >= MDHCTP_TIMERS)
        return;
    MDHCTP_Timers[id].expired = 1;
    switch (id) {
    case MDHCTPUTIL_TIMER_LEC_HOLD:
        MDHCTPUTIL_LecHoldRelease();
        break;
    case MDHCTPUTIL_TIMER_ROLLER:
        MDHCTPUTIL_RollerStop();
        break;
    case MDHCTPUTIL_TIMER_DRUM_VACUUM:
        MDHCTPUTIL_DrumVacuumOff();
        break;
    case MDHCTPUTIL_TIMER_AIRJET:
        VBS_Printf(MDH_DEBUG, "Turning off fetcher airjet\n");
        MDHCTP_OutputWrite(MDHIO_FET_PlateRejectDrive, false);
        break;
    case MDHCTPUTIL_TIMER_SS_EJECTOR:
        VBS_Printf(MDH_DEBUG, "Turning off ss ejector\n");
        MDHCTP_OutputWrite(MDHIO_FET_SlipsheetEjectDrive, false);
        break;
    case MDHCTPUTIL_TIMER_SLIDER:
        VBS_Printf(MDH_DEBUG, "Re-stopping the MCU motor to eliminate race condition problems.\n");
        MDHCTP_OutputWrite(MDHIO_MCU_MotorRunDrive, false);
        break;
    case MDHCTPUTIL_TIMER_HOOD:
        PRD_DoorsLock(MDHCTPUTIL_HOOD_LOCK_MASK);
        break;
    // Other ids only set the flag, for MDHCTPUTIL_TimerExpiredGet to report.
    default:
        break;
    }
}

// ---- Per-media lookups
// ----------------------------------------------------------------------------

u32 MDHCTPUTIL_MediaSeparatorOnTimeGet(u16 processor) {
    // Orientation picks the _p fields here and in the next three lookups.
    const MDHCTP_MediaRecord* m = MDHCTPUTIL_MediaOf(processor);
    if (m == nullptr)
        return MDHCTPUTIL_SEPARATOR_ON_TIME;
    return MDHCTPUTIL_OtherWay() ? m->separator_on_time_p : m->separator_on_time;
}

u16 MDHCTPUTIL_MediaPickerMotionCountGet(u16 processor) {
    const MDHCTP_MediaRecord* m = MDHCTPUTIL_MediaOf(processor);
    if (m == nullptr)
        return MDHCTPUTIL_PICKER_MOTION_COUNT;
    return MDHCTPUTIL_OtherWay() ? m->picker_motion_count_p : m->picker_motion_count;
}

u16 MDHCTPUTIL_MediaPickerLiftCyclesGet(u16 processor) {
    const MDHCTP_MediaRecord* m = MDHCTPUTIL_MediaOf(processor);
    if (m == nullptr)
        return MDHCTPUTIL_PICKER_LIFT_CYCLES;
    return MDHCTPUTIL_OtherWay() ? m->picker_lift_cycles_p : m->picker_lift_cycles;
}

u16 MDHCTPUTIL_MediaSSDropDelayGet(u16 processor) {
    const MDHCTP_MediaRecord* m = MDHCTPUTIL_MediaOf(processor);
    if (m == nullptr)
        return MDHCTPUTIL_SS_DROP_DELAY;
    return MDHCTPUTIL_OtherWay() ? m->ss_drop_delay_p : m->ss_drop_delay;
}

// The vacuum thresholds and the velocity have one value per media, the same for either
// orientation.
u16 MDHCTPUTIL_MediaFetcherSSVacOnThreshGet(u16 processor) {
    const MDHCTP_MediaRecord* m = MDHCTPUTIL_MediaOf(processor);
    return m != nullptr ? m->fetcher_ss_vac_on_thresh : MDHCTPUTIL_SS_VAC_ON;
}

u16 MDHCTPUTIL_MediaFetcherSSVacOffThreshGet(u16 processor) {
    const MDHCTP_MediaRecord* m = MDHCTPUTIL_MediaOf(processor);
    return m != nullptr ? m->fetcher_ss_vac_off_thresh : MDHCTPUTIL_SS_VAC_OFF;
}

double MDHCTPUTIL_MediaSSHandlingVelocityGet(u16 processor) {
    const MDHCTP_MediaRecord* m = MDHCTPUTIL_MediaOf(processor);
    return m != nullptr ? m->ss_handling_velocity : MDHCTPUTIL_SS_VELOCITY;
}

// A bay outside 1..4 has no adaptive threshold: the media's applies.
u16 MDHCTPUTIL_SlipsheetSensorThreshGet(u16 processor) {
    const MDHCTP_MediaRecord* m = MDHCTPUTIL_MediaOf(processor);
    if (m == nullptr)
        return MDHCTPUTIL_SS_THRESHOLD;
    // The arguments are non-null here because MediaOf returned a record.
    const u16 adaptive = MDHCTPUTIL_BayThreshold(MDH_Processors[processor].arguments->bay);
    return adaptive != 0 ? adaptive : m->plenum_ss_sensor_thresh;
}

// Lowers the bay's adaptive threshold towards a blend of the new reading and the old value.
// Skipped updates return 0 like successes; only an unmappable media, a bay out of range or a
// failed parameter store return a nonzero status.
u16 MDHCTPUTIL_SSSensorAdaptiveThreshUpdate(u16 processor, u16 reading) {
    const MDS_Arguments* arguments = MDH_Processors[processor].arguments;
    if (arguments == nullptr)
        return 0;
    u8 local = 0;
    u16 status = MDHCTPUTIL_LocalMediaIndexGet(arguments->media_index, &local);
    if (status != 0)
        return status;
    const u8 bay = arguments->bay;
    if (bay < 1 || bay > MDH_BAYS_MAX)
        return ERR_ParamErrorCreate(MDH_ERR_BAY, bay);
    const MDHCTP_MediaRecord& m = MDHCTPDATA_MediaData[local];
    const u16 old = MDHCTP_AdaptiveThresh[bay - 1];
    // A stored 0 turns adaptation off for that bay.
    if (old == 0) {
        VBS_Printf(MDH_EXPERT,
                   "WARNING: 'bay %u SSSensorAdaptiveThresh' set to 0, Adaptive Slipsheet "
                   "Threshold disabled!\n",
                   static_cast<unsigned>(bay));
        return 0;
    }
    // Simulation turns adaptation off too, whatever the stored threshold.
    if (MDH_Simulation != 0) {
        VBS_Printf(MDH_EXPERT,
                   "Media handler is simulating, Adaptive Slipsheet Threshold disabled!\n");
        return 0;
    }
    // Only a reading below the current threshold updates it, so the threshold can only fall.
    if (reading >= old) {
        VBS_Printf(MDH_EXPERT,
                   "WARNING: Slipsheet Sensor reading %u higher than SSSensorAdaptiveThresh "
                   "(%u), NOT updated!\n",
                   static_cast<unsigned>(reading), static_cast<unsigned>(old));
        return 0;
    }
    // The factors are kept in thousandths: compare them as such, so that
    // 0.7 + 0.3 counts as 1.0.
    if (std::lround(m.ss_sensor_k1 * 1000) + std::lround(m.ss_sensor_k2 * 1000) > 1000) {
        VBS_Printf(MDH_EXPERT, "%s: 'mhmedia %u SSSK1 + SSSK2 > 1.0! NOT updated!\n", "Error",
                   static_cast<unsigned>(local + 1));
        return 0;
    }
    // Example: offset 10, reading 200, k2 0.3, old 300, k1 0.7 give 210 * 0.3 + 300 * 0.7 = 273,
    // truncated towards zero by the cast.
    const u16 updated = static_cast<u16>(
        static_cast<s32>((m.ss_sensor_offset + reading) * m.ss_sensor_k2 + old * m.ss_sensor_k1));
    // The new value must stay below the media's plenum threshold, the fallback used when no
    // adaptive value exists.
    if (updated >= m.plenum_ss_sensor_thresh) {
        VBS_Printf(MDH_EXPERT,
                   "WARNING: New threshold %u higher than 'mhmedia %u PlenumSSSensorThresh' (%u) "
                   "NOT updated!\n",
                   static_cast<unsigned>(updated), static_cast<unsigned>(local + 1),
                   static_cast<unsigned>(m.plenum_ss_sensor_thresh));
        return 0;
    }
    // The stored parameter is written first and the in-memory copy only on success, so the two do
    // not diverge after a failed store.
    status = PRM_ElementSet(MDHCTPUTIL_KEY_ADAPTIVE, bay - 1, 0, &updated, sizeof updated);
    if (status == 0) {
        VBS_Printf(MDH_EXPERT, " Slipsheet Sensor reading %u\n", static_cast<unsigned>(reading));
        VBS_Printf(MDH_EXPERT, "'bay %u SSSensorAdaptiveThresh' set to: %u\n",
                   static_cast<unsigned>(bay), static_cast<unsigned>(updated));
        MDHCTP_AdaptiveThresh[bay - 1] = updated;
    }
    return status;
}

// Without the MCU there is one bay and one media record in use: the first
// ("mhmedia 1" at the console).
u16 MDHCTPUTIL_LocalMediaIndexGet(u32 media_index, u8* local_number) {
    VBS_Printf(MDH_DEBUG, "MDHCTPUTIL_LocalMediaIndexGet (index = %lu)\n",
               static_cast<unsigned long>(media_index));
    u8 mcu = 0;
    // Only a successful read of the option reporting no MCU takes this shortcut, and it ignores
    // media_index; if the read fails, the slot lookup runs as with an MCU.
    if (PRD_OptionGet(PRD_OPT_MCU, &mcu) == 0 && mcu == 0) {
        *local_number = 0;
        return 0;
    }
    MPI_MediaDescriptor media{};
    // A failed slot query, a null name and an empty name all count as not configured.
    if (MPI_MediaSlotInfoGet(media_index, &media) != 0 || media.name == nullptr ||
        media.name[0] == '\0')
        return MDHCTP_ERR_MEDIA_NOT_CONFIGURED;
    VBS_Printf(MDH_DEBUG, "MediaData.Name:               %s\n", media.name);
    // Records with empty names are skipped, and the first exact, case-sensitive name match wins.
    for (u8 i = 0; i < MDHCTP_MEDIA_RECORDS; ++i) {
        const char* name = MDHCTPDATA_MediaData[i].name;
        if (name[0] == '\0')
            continue;
        VBS_Printf(MDH_DEBUG, "MDHCTPDATA_MediaData[%u].Name: %s\n", static_cast<unsigned>(i),
                   name);
        if (std::strcmp(name, media.name) == 0) {
            VBS_Printf(MDH_DEBUG, "Match found... local media num: %u\n", static_cast<unsigned>(i));
            *local_number = i;
            return 0;
        }
    }
    // Also reached when no record name matches.
    return MDHCTP_ERR_MEDIA_NOT_CONFIGURED;
}

// ---- Small utilities
// ------------------------------------------------------------------------------

// A window at least as wide as the circle holds every position.
bool MDHCTPUTIL_PositionInWindow(u32 half_width, u32 target, u32 position, u32 circle) {
    if (2ull * half_width >= circle)
        return true;
    // Example: circle 3600, target 100, half_width 200 give lower 3500 and upper 300; lower is not
    // below upper, so the window wraps and takes positions up to 300 or from 3500 on. The sums run
    // in u64 so target + circle cannot overflow.
    const u32 lower = static_cast<u32>((u64{target} + circle - half_width) % circle);
    const u32 upper = static_cast<u32>((u64{target} + half_width) % circle);
    // A window that does not wrap holds both its ends.
    if (lower < upper)
        return lower <= position && position <= upper;
    return position <= upper || (lower <= position && position <= circle);
}

const char* MDHCTPUTIL_SensorStateText(IosPointHandle point, const char* on_text,
                                       const char* off_text, const char* bypass_text) {
    // A bypassed point reports the bypass text whatever it reads.
    if (IOS_PointBypassGet(point))
        return bypass_text;
    return IOS_PointRead(point) ? on_text : off_text;
}

u16 MDHCTPUTIL_StatusLightsRequest(u32 state, bool on) {
    // Every other state passes straight through, on or off.
    if (state != MDHCTPUTIL_PROCESSING_JOBS)
        return CTP_StatusLights_Control(state, on);
    if (on) {
        // Every on-request is still sent to the light control, not just the first.
        ++g_processing_requests;
        return CTP_StatusLights_Control(state, true);
    }
    // Example: two on-requests then one off leave the count at 1 and the light on; the second off
    // reaches 0 and switches it off. An off with the count already 0 switches off directly.
    if (g_processing_requests != 0 && --g_processing_requests != 0)
        return 0;
    return CTP_StatusLights_Control(state, false);
}

// A request for the pattern shown does nothing; pattern 1 switches the
// lights off, 2..7 run their step words, any other is only remembered. A
// failure forgets the pattern.
u16 MDHCTPUTIL_RegistrationLightsSet(u16 pattern) {
    if (pattern == g_registration_pattern)
        return 0;
    // The pattern is recorded before the lights change, so a failure below has to undo it, which
    // lets the same request be tried again.
    g_registration_pattern = pattern;
    u16 status = 0;
    if (pattern == 1)
        status = BOS_GroupControl(MDHCTP_RegistrationLights, BOS_OFF);
    else if (pattern >= 2 && pattern - 2u < std::size(MDHCTPUTIL_REG_PATTERNS))
        status =
            MDHCTPUTIL_PatternRun(MDHCTP_RegistrationLights, MDHCTPUTIL_REG_PATTERNS[pattern - 2]);
    if (status != 0)
        g_registration_pattern = 0;
    return status;
}

// The same for the start button: 1 on, 2 blinking.
u16 MDHCTPUTIL_StartButtonLightSet(u16 pattern) {
    if (pattern == g_start_button_pattern)
        return 0;
    g_start_button_pattern = pattern;
    // As for the registration lights, any other pattern, 0 included, is only remembered.
    u16 status = 0;
    if (pattern == 1)
        status = MDHCTPUTIL_PatternRun(MDHCTP_StartButtonLight, MDHCTPUTIL_START_ON);
    else if (pattern == 2)
        status = MDHCTPUTIL_PatternRun(MDHCTP_StartButtonLight, MDHCTPUTIL_START_BLINK);
    if (status != 0)
        g_start_button_pattern = 0;
    return status;
}

// ---- Status groups ----------------------------------------------------------------------------

void MDHCTP_StatusGroupsRegister() {
    // clang-format off
    const MdhctpStatusGroup groups[] = {
        {"Slipsheet bin", MDHCTPUTIL_SLIPSHEET_BIN, MDHCTPUTIL_SlipsheetBinStatusCallback, "Cannot register slipsheet bin status group", "Cannot register slipsheet bin status group callback"},
        {"MCU Motor", MDHCTPUTIL_MCU_MOTOR, MDHCTPUTIL_McuMotorStatusCallback, "Cannot register MCU motor status group", "Cannot register MCU motor status group callback"},
        {"Door", MDHCTPUTIL_DOOR, MDHCTPUTIL_DoorStatusCallback, "Cannot register door status group", "Cannot register door status group callback"},
        {"Picker Slider", MDHCTPUTIL_PICKER_SLIDER, MDHCTPUTIL_PickerSliderStatusCallback, "Cannot register picker slider status group", "Cannot register picker slider status group callback"},
        {"Hood panel", MDHCTP_Options.option_530 != 0 ? MDHCTPUTIL_HOOD_530 : MDHCTPUTIL_HOOD, MDHCTPUTIL_HoodStatusCallback, "Cannot register hood panel loop status group", "Cannot register hood panel loop status group callback"},
    };
    const MdhctpStatusGroup lock = {"Lock solenoid", MDHCTPUTIL_HOOD_LOCK, MDHCTPUTIL_HoodLockStatusCallback, "Cannot register lock solenoid loop status group", "Cannot register lock solenoid loop status group callback"};
    // clang-format on
    for (const MdhctpStatusGroup& g : groups)
        MDHCTPUTIL_GroupRegister(g);
    // The lock solenoid group is registered only on an autoloader without option 530; with option
    // 530 the hood group carries the extra hood sensor instead.
    if (MDHCTP_Options.autoloader != 0 && MDHCTP_Options.option_530 == 0)
        MDHCTPUTIL_GroupRegister(lock);
}
