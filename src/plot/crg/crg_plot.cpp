// Plot mode: the carriage runs one swath width per drum revolution, locked to
// the drum through the plot rate. The set-up works out the index velocity and
// the start ramp padded to whole revolutions; the synchronized run starts it;
// the per-swath update from the swath interrupt counts swaths, re-arms the
// retrace profile, changes the number of swaths per revolution while swaths
// are to be skipped, and ends the run after the last swath.

#include <cmath>

#include "plot/crg/crg_private.h"

namespace {

constexpr double CRGPLOT_TICKS_PER_REV = 131072.0; // 2^17
constexpr s32 CRGPLOT_REV = 1 << 17;
constexpr s32 CRGPLOT_PAUSE = 5; // ticks between a ramp and the next profile
constexpr s32 CRGPLOT_STARTUP_SWATHS = 5;
constexpr UNSIGNED CRGPLOT_SELFTEST_POLL = 2;
constexpr u16 CRGPLOT_SELFTEST_WAIT = 10;

// Controller states while plotting.
constexpr u32 CRGPLOT_STOPPED = 0;
constexpr u32 CRGPLOT_STOPPING = 1;
constexpr u32 CRGPLOT_RUNNING = 2;
constexpr u32 CRGPLOT_RUNNING_ALT = 10;
constexpr u32 CRGPLOT_SWATH_DONE = 3;
constexpr u32 CRGPLOT_RETRACED = 4;
constexpr u32 CRGPLOT_RETRACED_ALT = 12;
constexpr u32 CRGPLOT_STEPPED = 5;
constexpr u32 CRGPLOT_STEPPED_ALT = 13;

// Moves the table's entries up one place and puts the pause first.
void CRGPLOT_PauseInsert(CrgAccelEntry* table, s32 ticks) {
    for (u8 i = CRG_TABLE_ENTRIES - 1; i > 0; --i)
        table[i] = table[i - 1];
    table[0] = {0, ticks, 1};
}

// Loads channel 1 from 0 to `velocity` and turns its ramp {A, N} (+ {Q, 1})
// into the retrace: back down twice the ramp, a pause, and up again.
void CRGPLOT_RetraceArm(s32 velocity) {
    if (CRG_AccelTableLoad(1, 0, velocity, g_crg.plot.a) != 0)
        return;
    const CrgRamp& r = g_crg.ramp[1];
    const s32 delay = g_crg.plot.index_delay;
    CrgAccelEntry table[CRG_TABLE_ENTRIES] = {};
    u8 k = 0;
    if (delay != 0)
        table[k++] = {0, delay, 1};
    if (r.remainder != 0)
        table[k++] = {-r.q, 1, 1};
    table[k++] = {-r.a, 2 * r.n, 1};
    if (r.remainder != 0)
        table[k++] = {-r.q, 1, 1};
    table[k++] = {0, delay + CRGPLOT_PAUSE, 1};
    if (r.remainder != 0)
        table[k++] = {r.q, 1, 1};
    table[k++] = {r.a, r.n, 1};
    CRG_TableCompact(table);
    CRG_AccelTableWrite(1, table);
    CRG_ChannelCommand(1, CRG_START_RETRACE);
}

// After a completed swath: the final deceleration once every swath is done,
// else a step-multiple change while swaths are to be skipped, else the
// retrace profile at `velocity`.
void CRGPLOT_StepRearm(s32 velocity) {
    CrgPlotState& p = g_crg.plot;
    if (p.completed >= p.expected) {
        p.ending = 1;
        CRG_ControlPulse(CRG_CONTROL_MOTION_CLEAR);
        const s32 current = CRG_VelocityRegisterRead(CRG_REG_VELOCITY);
        if (CRG_AccelTableLoad(0, current, 0, p.a) == 0) {
            CRG_IndexDelayPrefix(0);
            CRG_ChannelCommand(0, CRG_START_NEXT_REV);
        }
        CRG_ChannelCommand(1, 0);
    } else if (p.pending != 0) {
        CRG_StepMultipleAdjust();
    } else {
        CRGPLOT_RetraceArm(velocity);
    }
}

s32 CRGPLOT_PlotVelocity() {
    return CRG_VelocityRegisterRead(CRG_REG_PLOT_VELOCITY);
}

} // namespace

// ---- Set-up -----------------------------------------------------------------------------------

u16 CRG_PlotSetup(double swath_width, u32 swath_count, u32 drum_speed, double* startup_distance,
                  double index_delay) {
    CrgPlotState& p = g_crg.plot;
    p.drum_speed = drum_speed;
    p.index_delay = CRG_Trunc32(index_delay / 360 * CRGPLOT_TICKS_PER_REV + 0.5);
    const double scale = CRG_ScaleGet();
    p.v1 = CRG_Trunc32(swath_width * scale / CRGPLOT_TICKS_PER_REV + 0.5);
    CRG_RegisterWrite(CRG_REG_PLOT_VELOCITY, static_cast<u32>(p.v1));
    p.vmax = CRG_Trunc32(CRG_VelocityUnits(g_crg.params.Mspeed * 1000.0));
    p.a = CRG_AccelValueGet();
    p.expected = swath_count;
    p.completed = 0;
    p.retraces = 0;
    p.pending = 0;
    p.retrace = 0;
    p.ending = 0;
    p.caught_up = 0;
    p.error = 0;
    p.multiple = 1;
    p.startup = 0;
    const u16 status = CRG_AccelTableLoad(0, 0, p.v1, p.a);
    if (status == 0) {
        p.startup =
            (CRG_RampDistance(0) + CRGPLOT_STARTUP_SWATHS * static_cast<double>(p.v1)) / scale;
        CRG_RevolutionPad(0);
        CRG_AccelTableRead(0, p.table, g_crg.loaded[0]);
    }
    *startup_distance = p.startup;
    return status;
}

// The start ramp is padded with a pause so that the profile takes whole
// revolutions (less the pause between profiles); the controller is told in
// how many revolutions it ends.
void CRG_RevolutionPad(u8 channel) {
    const CrgRamp& r = g_crg.ramp[channel];
    const s32 t = r.n + (r.remainder != 0 ? 1 : 0);
    const s32 rest = t % CRGPLOT_REV;
    const s32 pad = rest > CRGPLOT_REV - CRGPLOT_PAUSE ? 2 * CRGPLOT_REV - rest - CRGPLOT_PAUSE
                                                       : CRGPLOT_REV - rest - CRGPLOT_PAUSE;
    CrgAccelEntry table[CRG_TABLE_ENTRIES] = {};
    CRG_AccelTableRead(channel, table, g_crg.loaded[channel]);
    if (pad != 0)
        CRGPLOT_PauseInsert(table, pad);
    CRG_AccelTableWrite(channel, table);
    s64 e = 0;
    u8 counted = 0;
    for (u8 i = 0; i < CRG_TABLE_ENTRIES && counted < 3; ++i) {
        if (table[i].valid == 0)
            continue;
        e += table[i].repeat;
        ++counted;
    }
    const u32 revolutions = static_cast<u32>(((e - 1) >> 17) & 3) << 19;
    CRG_ControlClear(CRG_CONTROL_REVOLUTION_CLEAR);
    CRG_ControlSet(revolutions);
}

void CRG_IndexDelayPrefix(u8 channel) {
    const s32 delay = g_crg.plot.index_delay;
    if (delay == 0)
        return;
    CrgAccelEntry table[CRG_TABLE_ENTRIES] = {};
    CRG_AccelTableRead(channel, table, g_crg.loaded[channel]);
    CRGPLOT_PauseInsert(table, delay);
    CRG_AccelTableWrite(channel, table);
}

// ---- The synchronized run -----------------------------------------------------------------------

u16 CRG_SyncRunProcess(MsgRecord*) {
    VBS_Printf(CRG_SERVICE, "Carriage entering plot mode\n");
    if (g_crg.selftest != 0) {
        g_crg.countdown[CRG_COUNT_SELFTEST] = CRGPLOT_SELFTEST_WAIT;
        while (g_crg.countdown[CRG_COUNT_SELFTEST] != 0)
            NU_Sleep(CRGPLOT_SELFTEST_POLL);
    }
    CRG_GainSet(CRG_GAIN_PLOT);
    CRG_AccelTableWrite(0, g_crg.plot.table);
    CRG_ChannelCommand(0, CRG_START_PLOT);
    CRG_PlotRateSelect();
    g_crg.state = CRG_STATE_PLOTTING;
    return 0;
}

// ---- The per-swath update -----------------------------------------------------------------------

u16 CRG_PlotIndexUpdate(u32* completed, u8* ended, u32 skip, u8* multi_step, u8* caught_up,
                        u8* moving) {
    CrgPlotState& p = g_crg.plot;
    const u32 control = CRG_RegisterRead(CRG_REG_CONTROL);
    *ended = 0;
    *multi_step = (control & CRG_CONTROL_MULTI_STEP) != 0 ? 1 : 0;
    *caught_up = p.caught_up;
    *moving = 1;
    p.pending += static_cast<s32>(skip);

    if (p.ending != 0) {
        if (CRG_MotionComplete()) {
            CRG_SyncRateSelect();
            g_crg.state = CRG_STATE_MOVING;
            p.ending = 0;
            *ended = 1;
        }
        *completed = p.completed;
        return p.error;
    }

    switch (control & CRG_CONTROL_STATE) {
    case CRGPLOT_STOPPED:
    case CRGPLOT_STOPPING:
        *moving = 0;
        break;
    case CRGPLOT_RUNNING:
    case CRGPLOT_RUNNING_ALT:
        p.retrace = 0;
        if (p.caught_up != 0) {
            p.caught_up = 0;
            ++p.completed;
        }
        CRGPLOT_StepRearm(CRGPLOT_PlotVelocity());
        break;
    case CRGPLOT_SWATH_DONE:
        CRG_RegisterWrite(CRG_REG_PLOT_VELOCITY, static_cast<u32>(p.v1));
        ++p.completed;
        CRGPLOT_StepRearm(CRG_VelocityRegisterRead(CRG_REG_VELOCITY));
        break;
    case CRGPLOT_RETRACED:
    case CRGPLOT_RETRACED_ALT:
        if (p.retrace == 0) {
            ++p.retraces;
            p.retrace = 1;
        }
        if (CRG_AccelTableLoad(0, 0, CRGPLOT_PlotVelocity(), p.a) == 0) {
            CRG_RevolutionPad(0);
            CRG_ChannelCommand(0, CRG_START_PLOT);
        }
        break;
    case CRGPLOT_STEPPED:
    case CRGPLOT_STEPPED_ALT:
        p.completed += static_cast<u32>(p.multiple);
        CRG_StepMultipleAdjust();
        break;
    default:
        break;
    }
    *completed = p.completed;
    return p.error;
}

// Raises the number of swaths per revolution while enough swaths are to be
// skipped and the carriage may run that fast, and lowers it again as the
// skips run out, one swath per revolution at a time; each change runs on the
// other channel from the next revolution. The multiple never drops below 1,
// and nothing is taken from the skips that are not there.
void CRG_StepMultipleAdjust() {
    CrgPlotState& p = g_crg.plot;
    const s32 m = p.multiple;
    const u8 channel = static_cast<u8>(m & 1);
    const s64 up = s64{m + 1} * (m + 2) / 2;
    const s64 down = s64{m} * (m + 1) / 2;
    if (p.pending >= up && s64{m + 1} * p.v1 <= p.vmax) {
        if (CRG_AccelTableLoad(channel, m * p.v1, (m + 1) * p.v1, p.a) == 0) {
            CRG_IndexDelayPrefix(channel);
            CRG_ChannelCommand(channel, CRG_START_NEXT_REV);
            p.multiple = m + 1;
            CRG_ControlSet(CRG_CONTROL_MULTI_STEP);
        }
    } else if (p.pending < down && m > 1) {
        CRG_AccelTableLoad(channel, m * p.v1, (m - 1) * p.v1, p.a);
        CRG_IndexDelayPrefix(channel);
        CRG_ChannelCommand(channel, CRG_START_NEXT_REV);
        p.multiple = m - 1;
        if (p.multiple == 1) {
            p.pending = 1;
            p.caught_up = 1;
            CRG_ControlClear(CRG_CONTROL_MULTI_STEP);
        }
    }
    CRG_RegisterWrite(CRG_REG_PLOT_VELOCITY, static_cast<u32>(p.v1 * p.multiple));
    p.pending = p.pending > p.multiple ? p.pending - p.multiple : 0;
}
