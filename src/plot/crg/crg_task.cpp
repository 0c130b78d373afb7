// The carriage task "CRGTSK  ": one command at a time through the homing
// sequence, moves, positioning and plot mode, the fault check of every
// pass, and the countdowns of the "CRG_PROG" timer.
//
// The motion controller runs the tables it is given on its own; the task
// loads and starts them and watches the limit events, the amplifier and the
// controller's completion.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/err/err.h"
#include "plot/crg/crg_private.h"
#include "product/prdctp/prdctp.h"

namespace {

// With simulation off, an error answer gives way to the system-status
// error when there is one: it names the cause the operator must clear.
u16 CRGTASK_AnswerFilter(u16 error) {
    if (g_crg.simulation != 0)
        return error;
    u16 status_error = 0;
    PRD_SystemStatusErrorGet(&status_error);
    return status_error != 0 ? status_error : error;
}

constexpr ServerProfile CRGTASK_PROFILE = {
    CRG_SUBSYSTEM_ID,
    CRG_PREEMPTED,
    nullptr,
    {CRG_MSG_STOP, CRG_MSG_IDLE},
    2,
    CRG_DEBUG,
    "[No command callback function supplied]\n",
    CRGTASK_AnswerFilter,
};

constexpr double CRGTASK_TWO_33 = 8589934592.0;
constexpr double CRGTASK_TWO_52 = 4503599627370496.0;
constexpr s32 CRGTASK_LIMIT_SPEED = 2000; // um/s: leaving and backing off a limit
constexpr u16 CRGTASK_TRAVEL_DEFAULT = 5000;
constexpr UNSIGNED CRGTASK_SETTLE = 5; // ticks at a limit before the next step

// Answers the current command, if any.
void CRGTASK_Answer(u16 code) {
    MsgRecord* msg = g_crg.server.current;
    if (msg == nullptr)
        return;
    g_crg.server.current = nullptr;
    MSV_Answer(&CRGTASK_PROFILE, msg, code);
}

// Answers the current command and every queued one with the error.
void CRGTASK_AnswerAll(u16 code) {
    CRGTASK_Answer(code);
    MSV_QueueFlush(&CRGTASK_PROFILE, &g_crg.server, code);
}

void CRGTASK_Idle() {
    VBS_Printf(CRG_SERVICE, "Idling carriage\n");
    CRG_MotionReset();
    CRG_ControlPulse(CRG_CONTROL_LIMIT_CLEAR);
    CRG_GainSet(CRG_GAIN_OFF);
    g_crg.initialized = 0;
    g_crg.state = CRG_STATE_IDLE;
}

// The velocity a table starts from: the controller's current velocity.
s32 CRGTASK_CurrentVelocity() {
    return CRG_VelocityRegisterRead(CRG_REG_VELOCITY);
}

// The name-value debug lines of a moveto.
void CRGTASK_NameValue(const char* name, double value) {
    if (!VBS_IsEnabled(CRG_DEBUG))
        return;
    char line[80];
    std::snprintf(line, sizeof line, "%-24s = %20.0f \n", name, value);
    VBS_Printf(CRG_DEBUG, "%s", line);
}

bool CRGTASK_LimitEvent() {
    return g_crg.simulation != 0 || CRG_LimitCheck() != 0;
}

// A table load that fails during homing ends the homing.
bool CRGTASK_HomingLoad(s32 velocity) {
    const u16 status = CRG_AccelTableLoad(0, 0, velocity, CRG_AccelValueGet());
    if (status == 0)
        return true;
    CRGTASK_Idle();
    CRGTASK_AnswerAll(status);
    return false;
}

s32 CRGTASK_Speed(double um_per_s) {
    return CRG_Trunc32(CRG_VelocityUnits(um_per_s));
}

// ---- Homing steps -------------------------------------------------------------------------------

void CRGTASK_LeaveAwayStep() {
    if (g_crg.simulation == 0 && IOS_PointRead(g_crg.away)) {
        CRG_ControlSet(CRG_CONTROL_LIMIT_MODE | CRG_CONTROL_HOME_DIRECTION);
        CRG_ControlPulse(CRG_CONTROL_PROFILE_RESET);
        if (!CRGTASK_HomingLoad(CRGTASK_Speed(-CRGTASK_LIMIT_SPEED)))
            return;
        CRG_ChannelStart(0);
        g_crg.state = CRG_STATE_LEAVING;
    } else {
        g_crg.state = CRG_STATE_SEEK_HOME;
    }
}

void CRGTASK_LeavingStep() {
    if (!CRGTASK_LimitEvent())
        return;
    NU_Sleep(CRGTASK_SETTLE);
    g_crg.state = CRG_STATE_SEEK_HOME;
}

void CRGTASK_SeekHomeStep() {
    if (g_crg.simulation != 0 || !IOS_PointRead(g_crg.home)) {
        CRG_ControlClear(CRG_CONTROL_LIMIT_MODE);
        CRG_ControlSet(CRG_CONTROL_HOME_DIRECTION);
        CRG_ControlPulse(CRG_CONTROL_PROFILE_RESET);
        const s32 v = CRGTASK_Speed(-g_crg.params.Ispeed * 1000.0);
        if (!CRGTASK_HomingLoad(v))
            return;
        if (CRG_VersionGet() >= CRG_VERSION_DECEL) {
            // The controller decelerates on the home limit by itself when it
            // is given a deceleration it can hold in its register.
            const double units_per_mm = CRG_ScaleGet() * 1000;
            const double d = std::trunc(static_cast<double>(v) * v / (2 * units_per_mm));
            if (d >= 2 && d <= 255) {
                CRG_RegisterWrite(CRG_REG_HOMING_DECEL, static_cast<u32>(d));
                CRG_ControlClear(CRG_CONTROL_HOME_DIRECTION);
                CRG_ControlSet(CRG_CONTROL_DECEL_ON_LIMIT);
            }
        }
        CRG_ChannelStart(0);
    }
    g_crg.state = CRG_STATE_BACK_OFF;
}

void CRGTASK_BackOffStep() {
    if (!CRGTASK_LimitEvent())
        return;
    CRG_ControlSet(CRG_CONTROL_LIMIT_MODE | CRG_CONTROL_HOME_DIRECTION);
    CRG_ControlPulse(CRG_CONTROL_PROFILE_RESET);
    if (!CRGTASK_HomingLoad(CRGTASK_Speed(CRGTASK_LIMIT_SPEED)))
        return;
    if (CRG_VersionGet() >= CRG_VERSION_DECEL) {
        CRG_ControlClear(CRG_CONTROL_DECEL_ON_LIMIT);
        CRG_ControlSet(CRG_CONTROL_HOME_DIRECTION);
    }
    CRG_ChannelStart(0);
    g_crg.state = CRG_STATE_HOMED;
}

void CRGTASK_HomedStep(u16 check) {
    if (g_crg.server.current == nullptr || !CRGTASK_LimitEvent())
        return;
    NU_Sleep(CRGTASK_SETTLE);
    g_crg.capture = CRG_PositionLatch();
    CRG_ControlClear(CRG_CONTROL_HOME_DIRECTION);
    CRG_ControlPulse(CRG_CONTROL_PROFILE_RESET);
    CRG_ControlPulse(CRG_CONTROL_REFERENCE);
    CRGTASK_Answer(check);
}

// The first positioning after homing sets the reference, unless a stop cut
// it short.
void CRGTASK_PositioningStep() {
    if (g_crg.server.current == nullptr || !CRG_MotionComplete())
        return;
    if (g_crg.initialized == 0 && g_crg.stopped == 0) {
        CRG_ControlPulse(CRG_CONTROL_REFERENCE);
        g_crg.initialized = 1;
        CRG_ControlClear(CRG_CONTROL_LIMIT_MODE);
        CRG_ControlSet(CRG_CONTROL_HOME_DIRECTION);
    }
    CRG_GainSet(CRG_GAIN_HOLD);
    CRGTASK_Answer(0);
}

void CRGTASK_StateStep(u16 check) {
    switch (g_crg.state) {
    case CRG_STATE_IDLE:
    case CRG_STATE_PLOTTING:
        CRGTASK_Answer(0);
        break;
    case CRG_STATE_LEAVE_AWAY:
        CRGTASK_LeaveAwayStep();
        break;
    case CRG_STATE_LEAVING:
        CRGTASK_LeavingStep();
        break;
    case CRG_STATE_SEEK_HOME:
        CRGTASK_SeekHomeStep();
        break;
    case CRG_STATE_BACK_OFF:
        CRGTASK_BackOffStep();
        break;
    case CRG_STATE_HOMED:
        CRGTASK_HomedStep(check);
        break;
    case CRG_STATE_MOVING:
        if (g_crg.server.current != nullptr && CRG_MotionComplete())
            CRGTASK_Answer(0);
        break;
    case CRG_STATE_POSITIONING:
        CRGTASK_PositioningStep();
        break;
    default:
        break;
    }
}

// Looks for faults by state. A fault ends the current command (or is
// reported when none runs) and idles the carriage; true when it did.
bool CRGTASK_FaultCheck(u16* check) {
    u16 fault = 0;
    const u32 state = g_crg.state;
    if (state >= CRG_STATE_LEAVE_AWAY && state <= CRG_STATE_HOMED) {
        fault = CRG_HardwareCheck();
        *check = fault;
        if (fault == 0 && g_crg.countdown[CRG_COUNT_HOMING] == 0)
            fault = CRG_TIMED_OUT;
    } else if (state == CRG_STATE_MOVING || state == CRG_STATE_POSITIONING) {
        fault = CRG_HardwareCheck();
    } else if (state == CRG_STATE_PLOTTING) {
        fault = CRG_HardwareCheck();
        if (fault != 0) {
            // The swath interrupt reads the error word and the rate.
            const bool enabled = (LCA_IrqMaskGet() & CRG_SWATH_IRQ_BIT) != 0;
            LCA_IrqMaskModify(static_cast<u16>(~CRG_SWATH_IRQ_BIT), 0);
            g_crg.plot.error = fault;
            CRG_SyncRateSelect();
            if (enabled)
                LCA_IrqMaskModify(0xFFFF, CRG_SWATH_IRQ_BIT);
        }
    }
    if (fault == 0)
        return false;
    if (g_crg.server.current != nullptr)
        CRGTASK_Answer(fault);
    else
        ERR_ErrorReport(fault, ERR_CAT_FATAL);
    if (state >= CRG_STATE_LEAVE_AWAY && state <= CRG_STATE_HOMED)
        MSV_QueueFlush(&CRGTASK_PROFILE, &g_crg.server, fault);
    CRGTASK_Idle();
    return true;
}

} // namespace

// ---- Command handlers: 0 keeps the command current, else its answer -----------------------------

u16 CRG_IdleProcess(MsgRecord*) {
    CRGTASK_Idle();
    return 0;
}

u16 CRG_InitProcess(MsgRecord*) {
    VBS_Printf(CRG_SERVICE, "Initializing carriage\n");
    CRG_SyncRateSelect();
    g_crg.initialized = 0;
    g_crg.stopped = 0;
    const CrgParameters& p = g_crg.params;
    const u32 travel = p.Mtravel != 0 ? p.Mtravel : CRGTASK_TRAVEL_DEFAULT;
    const u32 speed = p.Ispeed != 0 ? p.Ispeed : 1;
    // Three times the full travel at homing speed, in counts of 4 ticks.
    g_crg.countdown[CRG_COUNT_HOMING] = static_cast<u16>(travel / speed * 1500 / 100);
    CRG_MotionReset();
    CRG_ControlClear(CRG_CONTROL_LIMIT_MODE);
    CRG_ControlSet(CRG_CONTROL_HOME_DIRECTION);
    g_crg.state = CRG_STATE_LEAVE_AWAY;
    return 0;
}

u16 CRG_MoveProcess(MsgRecord* msg) {
    CRG_SyncRateSelect();
    const s32 velocity = MSV_ParamGet(msg, 2);
    const double units = CRG_VelocityUnits(velocity);
    if (units >= CRG_VELOCITY_LIMIT - 1 || units <= -CRG_VELOCITY_LIMIT)
        return ERR_ParamErrorCreate(CRG_VELOCITY_TOO_HIGH, static_cast<int>(g_crg.params.Mspeed));
    const s32 target = CRG_Trunc32(units);
    const s32 current = CRGTASK_CurrentVelocity();
    if (target == current) {
        // Nothing to load: the carriage already runs at that speed.
        if (g_crg.state != CRG_STATE_PLOTTING)
            g_crg.state = CRG_STATE_MOVING;
        return 0;
    }
    const u16 status = CRG_AccelTableLoad(0, current, target, CRG_AccelValueGet());
    if (status != 0)
        return status;
    CRG_ChannelStart(0);
    g_crg.state = CRG_STATE_MOVING;
    VBS_Printf(CRG_SERVICE, "Moving carriage at %y mm/sec\n", static_cast<int>(velocity));
    return 0;
}

u16 CRG_MoveToProcess(MsgRecord* msg) {
    CRG_SyncRateSelect();
    const u64 bits = u64{static_cast<u32>(MSV_ParamGet(msg, 2))} |
                     (u64{static_cast<u32>(MSV_ParamGet(msg, 3))} << 32);
    double target_um = 0;
    std::memcpy(&target_um, &bits, sizeof target_um);
    const s32 velocity = MSV_ParamGet(msg, 4);

    double t = target_um * CRG_ScaleGet();
    if (!(t < CRGTASK_TWO_52 - 1 && t > -CRGTASK_TWO_52))
        return CRG_UNREACHABLE;
    // The first positioning ends one unit into a four-step motor cycle.
    if (g_crg.initialized == 0)
        t = std::floor(t / CRGTASK_TWO_33) * CRGTASK_TWO_33 + 1;
    t = std::trunc(t);
    CRGTASK_NameValue("Target Position", t);

    const double v = CRG_VelocityUnits(velocity != 0 ? velocity : 1);
    if (v >= CRG_VELOCITY_LIMIT - 1 || v <= -CRG_VELOCITY_LIMIT)
        return ERR_ParamErrorCreate(CRG_VELOCITY_TOO_HIGH, static_cast<int>(g_crg.params.Mspeed));
    CRGTASK_NameValue("Velocity", v);
    s32 vm = CRG_LongAbs(CRG_Trunc32(v));
    s32 a = CRG_AccelValueGet();

    const double position = CRG_PositionLatch();
    const double d = t - position;
    CRGTASK_NameValue("TotalDisplacement", d);
    g_crg.state = CRG_STATE_POSITIONING;
    if (std::fabs(d) < 3.0 * a)
        return 0; // close enough: answered by the positioning step

    // The peak velocity of a triangular profile over the distance.
    const double peak = std::trunc((std::sqrt(std::fabs(1 - 4 * d / a)) - 1) * a / 2) - a;
    if (peak < vm) {
        vm = CRG_Trunc32(peak);
        CRGTASK_NameValue("Velocity clamped at", vm);
    }
    // A distance too short for one step of velocity is not moved either.
    if (vm <= 0)
        return 0;
    if (d < 0) {
        vm = -vm;
        a = -a;
    }
    const u16 status = CRG_AccelTableLoad(0, 0, vm, a);
    if (status != 0)
        return status;

    // Channel 0 ramps up and runs at vm; channel 1 ramps down from the
    // deceleration trigger. The run is whole ticks at vm, so what it leaves
    // short of the target is taken up in the deceleration: in whole steps of
    // a as a pause of one tick (coarse) and the rest in one tick (fine).
    const double r = CRG_RampDistance(0);
    const double provisional = t - r;
    CRGTASK_NameValue("ProvDecelPos", provisional);
    const double steady_start = position + r;
    CRGTASK_NameValue("SteadyStateStartPos", steady_start);
    const double updates = std::trunc((provisional - steady_start) / vm);
    CRGTASK_NameValue("SteadyStateUpdates", updates);
    const double distance = std::trunc(vm * updates);
    CRGTASK_NameValue("SteadyStateDistance", distance);
    const double hittable = steady_start + distance;
    CRGTASK_NameValue("HittableDecelPos", hittable);
    const double error = t - (hittable + r);
    CRGTASK_NameValue("DecelError", error);
    const s64 e = static_cast<s64>(std::trunc(error));
    const s64 ramp_a = g_crg.ramp[0].a;
    const s64 coarse = e / ramp_a;
    const s64 fine = e % ramp_a;
    VBS_Printf(CRG_DEBUG, "CoarseDecelAdjust = %ld\n", static_cast<long>(coarse));
    VBS_Printf(CRG_DEBUG, "FineDecelAdjust   = %ld\n", static_cast<long>(fine));

    const CrgRamp& ramp = g_crg.ramp[0];
    CrgAccelEntry decel[CRG_TABLE_ENTRIES] = {};
    u8 k = 0;
    if (ramp.remainder != 0)
        decel[k++] = {-ramp.q, 1, 1};
    if (coarse != 0) {
        decel[k++] = {-ramp.a, static_cast<s32>(ramp.n - coarse), 1};
        decel[k++] = {0, 1, 1};
        decel[k++] = {-ramp.a, static_cast<s32>(coarse), 1};
    } else {
        decel[k++] = {-ramp.a, ramp.n, 1};
    }
    if (fine != 0) {
        decel[k - 1].repeat -= 1;
        decel[k++] = {static_cast<s32>(fine - ramp.a), 1, 1};
        decel[k++] = {static_cast<s32>(-fine), 1, 1};
    }
    CRG_TableCompact(decel);
    CRG_AccelTableWrite(1, decel);

    // The controller takes the trigger position in its own binary format;
    // this build hands it the double's two words.
    VBS_Printf(CRG_DEBUG, "Can't show double -> binary in NT\n\n");
    u64 trigger = 0;
    std::memcpy(&trigger, &hittable, sizeof trigger);
    CRG_RegisterWrite(CRG_REG_TRIGGER_LOW, static_cast<u32>(trigger));
    CRG_RegisterWrite(CRG_REG_TRIGGER_HIGH, static_cast<u32>(trigger >> 32));

    CRG_GainSet(CRG_GAIN_MOVE);
    if (g_crg.simulation == 0) {
        CRG_ChannelCommand(0, CRG_START_AT_ONCE);
        CRG_ChannelCommand(1, CRG_START_TRIGGER);
    }
    if (g_crg.initialized != 0)
        VBS_Printf(CRG_SERVICE, "Moving carriage to %y mm at %y mm/sec\n",
                   static_cast<int>(CRG_Trunc32(target_um)), static_cast<int>(velocity));
    return 0;
}

u16 CRG_StopProcess(MsgRecord*) {
    VBS_Printf(CRG_SERVICE, "Stopping carriage\n");
    const u32 state = g_crg.state;
    if (state == CRG_STATE_POSITIONING) {
        if (g_crg.initialized == 0)
            g_crg.stopped = 1;
        // The deceleration armed by the moveto runs at once.
        if ((CRG_RegisterRead(CRG_REG_CHANNEL + 4) & CRG_CHANNEL_ENABLE) != 0)
            CRG_ChannelStart(1);
        return 0;
    }
    if (state == CRG_STATE_IDLE)
        return 0;
    const bool plotting = state == CRG_STATE_PLOTTING;
    CRG_MotionReset();
    g_crg.state = CRG_STATE_MOVING;
    const s32 current = CRGTASK_CurrentVelocity();
    if (current == 0)
        return 0;
    const s32 a = plotting ? g_crg.plot.a : CRG_AccelValueGet();
    const u16 status = CRG_AccelTableLoad(0, current, 0, a);
    if (status != 0)
        return status;
    CRG_ChannelStart(0);
    return 0;
}

namespace {

struct CrgHandler {
    u16 code;
    u16 (*handler)(MsgRecord* msg);
};

constexpr CrgHandler CRGTASK_HANDLERS[] = {
    {CRG_MSG_IDLE, CRG_IdleProcess},        {CRG_MSG_INIT, CRG_InitProcess},
    {CRG_MSG_MOVE, CRG_MoveProcess},        {CRG_MSG_MOVETO, CRG_MoveToProcess},
    {CRG_MSG_STOP_AHEAD, CRG_StopProcess},  {CRG_MSG_STOP, CRG_StopProcess},
    {CRG_MSG_SYNC_RUN, CRG_SyncRunProcess},
};

void CRGTASK_Dispatch(MsgRecord* msg) {
    u16 result = CRG_SOFTWARE_ERROR;
    for (const CrgHandler& h : CRGTASK_HANDLERS) {
        if (h.code == msg->cmd_code) {
            result = h.handler(msg);
            break;
        }
    }
    if (result != 0)
        CRGTASK_Answer(result);
}

void CRGTASK_Pass() {
    if (MsgRecord* msg = MSV_Receive(&CRGTASK_PROFILE, &g_crg.server))
        CRGTASK_Dispatch(msg);
    u16 check = 0;
    if (CRGTASK_FaultCheck(&check))
        return;
    CRGTASK_StateStep(check);
}

} // namespace

void CRG_Task(UNSIGNED, void*) {
    g_crg.simulation = 1;
    g_crg.state = CRG_STATE_IDLE;
    g_crg.initialized = 0;
    g_crg.server.current = nullptr;
    for (;;)
        CRGTASK_Pass();
}

void CRG_ProgTimer(UNSIGNED) {
    MSV_CountdownsTick(g_crg.countdown, CRG_COUNTDOWNS);
}
