// The drum servo task "DRSTSK  ": one command at a time through the servo's
// state machine (idle, the initialisation with its index search, velocity,
// position and torque modes), the drive-enable and brake outputs, the fault
// word and its reports, and the countdowns of the "DRS_PROG" timer.
//
// The closed control loop runs in the servo interrupt, which keeps the motion
// countdown armed while the drum moves and flags its faults in the fault
// word. That routine is a no-op in this build, so a profile counts as done on
// the pass that starts it.

#include <cmath>

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "plot/drs/drs_private.h"
#include "product/prdctp/prdctp.h"

namespace {

u16 DRSTASK_PreemptCode() {
    return g_drs.abort_code != 0 && g_drs.simulation == 0 ? g_drs.abort_code : DRS_PREEMPTED;
}

constexpr ServerProfile DRSTASK_PROFILE = {
    DRS_SUBSYSTEM_ID,
    DRS_PREEMPTED,
    DRSTASK_PreemptCode,
    {DRS_MSG_STOP, 0},
    2,
    DRS_DEBUG,
    "No command callback function\n",
    nullptr,
};

void DRSTASK_Brake(bool on) {
    IOS_OutputWrite(g_drs.brake, on);
}

void DRSTASK_Drive(bool on) {
    IOS_OutputWrite(g_drs.enable, on);
}

// Answers the current command, if any.
void DRSTASK_Answer(u16 code) {
    MsgRecord* msg = g_drs.server.current;
    if (msg == nullptr)
        return;
    g_drs.server.current = nullptr;
    g_drs.busy = 0;
    MSV_Answer(&DRSTASK_PROFILE, msg, code);
}

void DRSTASK_MotionFlagsRefresh() {
    const bool moving = g_drs.countdown[DRS_COUNT_MOTION] != 0;
    g_drs.running = moving;
    g_drs.spinning = moving;
    g_drs.done = !moving;
    g_drs.stable = !moving;
}

// A fault found with simulation off reaches the clients and the error log
// (the abort code itself is the product layer's to report); the drum loses
// its reference and its drive.
void DRSTASK_FaultAct(u16 fault) {
    MSV_ClientsPost(g_drs.clients, DRS_CALLBACK_SLOTS, fault);
    if (fault != g_drs.abort_code)
        ERR_ErrorReport(fault, ERR_CAT_FATAL);
    g_drs.initialized = 0;
    DRSTASK_Brake(true);
    DRSTASK_Drive(false);
}

// Idle and Torque: faults are looked at, and a current command is answered
// with what was found.
void DRSTASK_FaultStep() {
    const u16 fault = DRS_FaultCheck();
    if (fault != 0 && g_drs.simulation == 0)
        DRSTASK_FaultAct(fault);
    DRSTASK_Answer(fault);
}

// Every other state: an abort or a fault stops the running profile and idles
// the drum, so that the drive never works against the applied brake; the
// current command is answered with the fault. True when it did.
bool DRSTASK_FaultStop() {
    if (g_drs.simulation != 0)
        return false;
    const u16 fault = DRS_FaultCheck();
    if (fault == 0)
        return false;
    DRSTASK_FaultAct(fault);
    const bool enabled = DRS_IrqMask();
    g_drs.resync = 1;
    g_drs.countdown[DRS_COUNT_MOTION] = 0;
    DRS_IrqRestore(enabled);
    DRSTASK_MotionFlagsRefresh();
    g_drs.state = DRS_STATE_IDLE;
    DRSTASK_Answer(fault);
    return true;
}

u16 DRSTASK_Idle() {
    VBS_Printf(DRS_SERVICE, "Idling drum\n");
    DRSTASK_Brake(true);
    DRSTASK_Drive(false);
    g_drs.state = DRS_STATE_IDLE;
    return 0;
}

} // namespace

// ---- Command handlers: 0 keeps the command current, else its answer -----------------------------

u16 DRS_IdleProcess(MsgRecord*) {
    return DRSTASK_Idle();
}

u16 DRS_InitProcess(MsgRecord*) {
    VBS_Printf(DRS_SERVICE, "Initializing drum\n");
    // A pending abort refuses the init before the brake is touched: the
    // abort has applied it.
    if (g_drs.simulation == 0 && g_drs.abort_code != 0)
        return g_drs.abort_code;
    DRSTASK_Brake(false);
    DRSTASK_Drive(false);
    g_drs.countdown[DRS_COUNT_DRIVE] = 2;
    g_drs.planner.final_velocity = 0;
    g_drs.servo.commanded_position = 0;
    g_drs.servo.commanded_velocity = 0;
    g_drs.servo.profile_sample = 0;
    DRS_RegisterWrite(DRS_REG_CLEARED, 0);
    if (g_drs.fault != 0) {
        const bool enabled = DRS_IrqMask();
        if ((g_drs.fault & DRS_FAULT_INTERRUPTS) != 0)
            DRS_RegisterWrite(DRS_REG_STATUS, static_cast<u16>(DRS_RegisterRead(DRS_REG_STATUS) |
                                                               DRS_STATUS_MISSED));
        g_drs.fault = 0;
        DRS_IrqRestore(enabled);
    }
    g_drs.reported = 0;
    g_drs.state = DRS_STATE_BRAKE_RELEASE;
    return 0;
}

u16 DRS_SpinProcess(MsgRecord* msg) {
    const s32 velocity = MSV_ParamGet(msg, 2);
    u32 limit = 0;
    PRD_DrumVelocityMaxGet(&limit);
    const s64 top = s64{limit} * 1000;
    if (velocity > top || velocity < -top)
        return DRS_VELOCITY_RANGE;
    const u16 status = DRS_VelocityPlan(velocity / 1000.0);
    if (status != 0)
        return status;
    g_drs.spin_velocity = velocity;
    VBS_Printf(DRS_SERVICE, "Spinning drum at %y RPM\n", static_cast<int>(velocity));
    g_drs.state = DRS_STATE_VELOCITY;
    DRS_TrajectoryStart();
    return 0;
}

u16 DRS_SpinDownProcess(MsgRecord*) {
    g_drs.spin_velocity = 0;
    const u16 status = DRS_VelocityPlan(0);
    if (status != 0)
        return status;
    VBS_Printf(DRS_SERVICE, "Spinning drum to zero RPM\n");
    g_drs.state = DRS_STATE_VELOCITY;
    DRS_TrajectoryStart();
    return 0;
}

u16 DRS_MoveProcess(MsgRecord* msg) {
    if (g_drs.state == DRS_STATE_VELOCITY && DRS_VelocityPlan(0) == 0)
        DRS_TrajectoryStart();
    const s32 position = MSV_ParamGet(msg, 2);
    const s32 velocity = MSV_ParamGet(msg, 3);
    const u8 shortest = static_cast<u8>(MSV_ParamGet(msg, 4) & 0xFF);
    if (velocity == 0)
        return DRS_ZERO_VELOCITY;
    const u16 status = DRS_MovePlan(position / 1000.0, velocity / 1000.0, shortest);
    if (status != 0)
        return status;
    VBS_Printf(DRS_SERVICE, "Moving drum to %y degrees at %y RPM %s %s\n",
               static_cast<int>(position), static_cast<int>(velocity),
               shortest != 0 ? "Shortest" : "", g_drs.wait_stable != 0 ? "(WaitStable)" : "");
    g_drs.state = DRS_STATE_POSITION;
    if (g_drs.servo.revolutions_invalid != 0) {
        DRS_RotationReferenceRefresh();
        g_drs.servo.revolutions_invalid = 0;
    }
    DRS_TrajectoryStart();
    return 0;
}

u16 DRS_StopProcess(MsgRecord*) {
    VBS_Printf(DRS_SERVICE, "Stopping drum\n");
    if (g_drs.running != 0) {
        const bool enabled = DRS_IrqMask();
        g_drs.resync = 1;
        g_drs.derived.settle_samples = 0;
        DRS_IrqRestore(enabled);
    }
    if (g_drs.state == DRS_STATE_VELOCITY) {
        if (DRS_VelocityPlan(0) == 0)
            DRS_TrajectoryStart();
    } else if (g_drs.state == DRS_STATE_TORQUE) {
        g_drs.resync = 1;
        const u16 status = DRS_VelocityPlan(0);
        g_drs.state = DRS_STATE_VELOCITY;
        if (status == 0)
            DRS_TrajectoryStart();
    }
    return 0;
}

u16 DRS_StopAtProcess(MsgRecord* msg) {
    const s32 position = MSV_ParamGet(msg, 2);
    VBS_Printf(DRS_SERVICE, "Stopping drum at %y degrees\n", static_cast<int>(position));
    DRS_StopAtPlan(position / 1000.0);
    g_drs.planner.final_velocity = 0;
    g_drs.state = DRS_STATE_POSITION;
    // The servo starts the saved deceleration itself once the drum enters
    // the stop window.
    return 0;
}

u16 DRS_TorqueProcess(MsgRecord* msg) {
    const DrsParameters& p = g_drs.params;
    const s32 torque = MSV_ParamGet(msg, 2);
    const double drive = std::trunc((torque / 1000.0) * p.Ufs /
                                    ((p.Ifs / 1000.0) * (p.Kt / 1000.0) * (p.Np / 1000.0)));
    if (drive > p.Ufs || drive < -static_cast<double>(p.Ufs))
        return DRS_TORQUE_RANGE;
    DRSTASK_Brake(false);
    g_drs.torque_drive = static_cast<s32>(drive);
    g_drs.state = DRS_STATE_TORQUE;
    VBS_Printf(DRS_EXPERT, "Torquing drum to %y N-m, Drive = %ld\n", static_cast<int>(torque),
               static_cast<long>(g_drs.torque_drive));
    return 0;
}

namespace {

struct DrsHandler {
    u16 code;
    u16 (*handler)(MsgRecord* msg);
};

constexpr DrsHandler DRSTASK_HANDLERS[] = {
    {DRS_MSG_IDLE, DRS_IdleProcess},      {DRS_MSG_INIT, DRS_InitProcess},
    {DRS_MSG_SPIN, DRS_SpinProcess},      {DRS_MSG_MOVE, DRS_MoveProcess},
    {DRS_MSG_STOP, DRS_StopProcess},      {DRS_MSG_TORQUE, DRS_TorqueProcess},
    {DRS_MSG_STOP_AT, DRS_StopAtProcess}, {DRS_MSG_SPIN_DOWN, DRS_SpinDownProcess},
};

void DRSTASK_Dispatch(MsgRecord* msg) {
    u16 result = DRS_SOFTWARE_ERROR;
    for (const DrsHandler& h : DRSTASK_HANDLERS) {
        if (h.code == msg->cmd_code) {
            result = h.handler(msg);
            break;
        }
    }
    if (result != 0)
        DRSTASK_Answer(result);
    else
        g_drs.busy = 1;
}

// ---- State steps --------------------------------------------------------------------------------

void DRSTASK_DriveEnableStep() {
    if (g_drs.countdown[DRS_COUNT_DRIVE] != 0)
        return;
    LCA_IrqMaskModify(0xFFFF, DRS_IRQ_BIT);
    if (g_drs.initialized != 0) {
        g_drs.state = DRS_STATE_RAMP_TO_ZERO;
        return;
    }
    // The index search turns the drum slowly until the index mark is seen.
    if (DRS_VelocityPlan(50) == 0)
        DRS_TrajectoryStart();
    g_drs.servo.revolutions_invalid = 1;
    g_drs.state = DRS_STATE_INDEX_SEARCH;
}

void DRSTASK_IndexWaitStep() {
    if (g_drs.simulation != 0)
        g_drs.initialized = 1;
    if (g_drs.initialized != 0) {
        if (DRS_VelocityPlan(0) == 0)
            DRS_TrajectoryStart();
        g_drs.state = DRS_STATE_RAMP_TO_ZERO;
    } else if (g_drs.countdown[DRS_COUNT_INDEX] == 0) {
        // No index mark: the init failed and says so.
        DRSTASK_Brake(true);
        DRSTASK_Drive(false);
        g_drs.state = DRS_STATE_IDLE;
        DRSTASK_Answer(DRS_TIMED_OUT);
    }
}

void DRSTASK_PositionStep() {
    if (g_drs.server.current == nullptr || g_drs.running != 0)
        return;
    u16 code = 0;
    if (g_drs.wait_stable != 0 && g_drs.simulation == 0 && g_drs.spinning != 0) {
        if (g_drs.done == 0)
            return;
        code = DRS_NOT_SETTLING;
    } else if (g_drs.simulation == 0 && g_drs.stable == 0) {
        DRSTASK_Idle();
        code = DRS_POSITION_FAILED;
    }
    DRSTASK_Answer(code);
}

void DRSTASK_StateStep() {
    switch (g_drs.state) {
    case DRS_STATE_IDLE:
    case DRS_STATE_TORQUE:
        DRSTASK_FaultStep();
        break;
    case DRS_STATE_BRAKE_RELEASE:
        if (g_drs.countdown[DRS_COUNT_DRIVE] == 0) {
            DRSTASK_Drive(true);
            g_drs.countdown[DRS_COUNT_DRIVE] = 6;
            g_drs.state = DRS_STATE_DRIVE_ENABLE;
        }
        break;
    case DRS_STATE_DRIVE_ENABLE:
        DRSTASK_DriveEnableStep();
        break;
    case DRS_STATE_INDEX_SEARCH:
        if (g_drs.done != 0) {
            g_drs.countdown[DRS_COUNT_INDEX] = 24;
            g_drs.state = DRS_STATE_INDEX_WAIT;
        }
        break;
    case DRS_STATE_INDEX_WAIT:
        DRSTASK_IndexWaitStep();
        break;
    case DRS_STATE_RAMP_TO_ZERO:
        if (g_drs.done != 0)
            g_drs.state = DRS_STATE_VELOCITY;
        break;
    case DRS_STATE_VELOCITY:
        if (g_drs.done != 0 && g_drs.server.current != nullptr) {
            if (g_drs.abort_code != 0)
                g_drs.fault |= DRS_FAULT_ABORT;
            DRSTASK_Answer(0);
        }
        break;
    case DRS_STATE_POSITION:
        DRSTASK_PositionStep();
        break;
    default:
        break;
    }
}

void DRSTASK_Pass() {
    if (MsgRecord* msg = MSV_Receive(&DRSTASK_PROFILE, &g_drs.server))
        DRSTASK_Dispatch(msg);
    DRSTASK_MotionFlagsRefresh();
    if (g_drs.state != DRS_STATE_IDLE && g_drs.state != DRS_STATE_TORQUE && DRSTASK_FaultStop())
        return;
    DRSTASK_StateStep();
}

} // namespace

void DRS_Task(UNSIGNED, void*) {
    g_drs.state = DRS_STATE_IDLE;
    g_drs.initialized = 0;
    g_drs.busy = 0;
    g_drs.resync = 0;
    g_drs.running = 0;
    g_drs.done = 0;
    g_drs.spinning = 0;
    g_drs.stable = 0;
    g_drs.server.current = nullptr;
    DRSTASK_Drive(false);
    DRSTASK_Brake(true);
    g_drs.fault = 0;
    g_drs.reported = 0;
    for (;;)
        DRSTASK_Pass();
}

void DRS_ProgTimer(UNSIGNED) {
    MSV_CountdownsTick(g_drs.countdown, DRS_COUNTDOWNS);
}

u16 DRS_FaultCheck() {
    struct Bit {
        u16 bit;
        u16 code; // 0: the abort bit
    };
    static constexpr Bit ORDER[] = {
        {DRS_FAULT_INTERRUPTS, DRS_MISSING_INTERRUPTS},
        {DRS_FAULT_OVERFLOW, DRS_COUNTER_OVERFLOW},
        {DRS_FAULT_ABORT, 0},
        {DRS_FAULT_TORQUE, DRS_TORQUE_VELOCITY},
        {DRS_FAULT_VELOCITY, DRS_VELOCITY_ERROR},
    };
    for (const Bit& b : ORDER) {
        if ((g_drs.fault & b.bit) == 0 || (g_drs.reported & b.bit) != 0)
            continue;
        g_drs.reported |= b.bit;
        if (b.code != 0)
            return b.code;
        u16 status_error = 0;
        PRD_SystemStatusErrorGet(&status_error);
        if (status_error != 0)
            g_drs.abort_code = status_error;
        if (g_drs.abort_code != 0)
            return g_drs.abort_code;
    }
    return 0;
}

void DRS_TrajectoryStart() {
    const bool enabled = DRS_IrqMask();
    g_drs.servo.profile_sample = 0;
    g_drs.done = 0;
    g_drs.running = 1;
    DRS_IrqRestore(enabled);
}

bool DRS_IrqMask() {
    const bool enabled = (LCA_IrqMaskGet() & DRS_IRQ_BIT) != 0;
    LCA_IrqMaskModify(static_cast<u16>(~DRS_IRQ_BIT), 0);
    return enabled;
}

void DRS_IrqRestore(bool enabled) {
    if (enabled)
        LCA_IrqMaskModify(0xFFFF, DRS_IRQ_BIT);
}

// ---- Stand-ins for the servo interrupt --------------------------------------------------------

void DRSTEST_MotionSet(u16 count) {
    g_drs.countdown[DRS_COUNT_MOTION] = count;
}

void DRSTEST_FaultSet(u16 bits) {
    g_drs.fault |= bits;
}

void DRSTEST_SimulationSet(u8 on) {
    g_drs.simulation = on != 0 ? 1 : 0;
}

void DRSTEST_InitializedSet(u8 on) {
    g_drs.initialized = on != 0 ? 1 : 0;
}
