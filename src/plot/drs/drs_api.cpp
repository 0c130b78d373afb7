// The drum servo's interface: the command functions with their checks and
// the pre-initialisation, the state getters, the status record, the client
// callbacks, the tuning patch and the abort function.

#include <cmath>

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "plot/drs/drs_private.h"
#include "product/prdctp/prdctp.h"

namespace {

// The abort types the servo registers for, in their registration order;
// one code slot each.
constexpr PRD_AbortType DRSAPI_ABORT_TYPES[DRS_ABORT_SLOTS] = {
    PRD_ABORT_SYSTEM,
    PRD_ABORT_USER,
    PRD_ABORT_DRUM,
    PRD_ABORT_FLYOFF,
};
constexpr u8 DRSAPI_DRUM_SLOT = 2;
// The effective code is the first non-zero of user, system, drum, flyoff.
constexpr u8 DRSAPI_ABORT_ORDER[DRS_ABORT_SLOTS] = {1, 0, 2, 3};

// Stop-at becomes a move at or below this maximum velocity (mRPM).
constexpr s32 DRSAPI_STOP_AT_MOVE_LIMIT = 100000;

u16 DRSAPI_Send(u16 code, void* data, DrsCallback callback, u16 count = 0,
                const MsgParam* params = nullptr) {
    NU_QUEUE* queue = code == DRS_MSG_STOP ? &g_drs.server.hp_queue : &g_drs.server.cmd_queue;
    return MSV_CommandSend(queue, code, data, callback, count, params);
}

// The pre-initialisation of a motion command: in Idle the drive is off, so
// an init (without data or callback) goes ahead of the command. A drum that
// is not initialised must pass the init's own checks first. A torque marks
// the drum initialised, so that its init skips the index search. `init` says
// whether the init is to be queued.
u16 DRSAPI_PreInitCheck(bool torque, bool* init) {
    *init = g_drs.state == DRS_STATE_IDLE;
    if (!*init || g_drs.initialized != 0)
        return 0;
    const u16 status = DRS_CommandCheck(DRS_MSG_INIT);
    if (torque)
        g_drs.initialized = 1;
    return status;
}

// Checks, then queues the init (when wanted) and the command.
u16 DRSAPI_MotionSend(u16 code, bool torque, void* data, DrsCallback callback, u16 count,
                      const MsgParam* params) {
    bool init = false;
    u16 status = DRSAPI_PreInitCheck(torque, &init);
    if (status == 0)
        status = DRS_CommandCheck(code);
    if (status == 0 && init)
        status = DRSAPI_Send(DRS_MSG_INIT, nullptr, nullptr);
    if (status == 0)
        status = DRSAPI_Send(code, data, callback, count, params);
    return status;
}

u16 DRSAPI_Move(void* data, DrsCallback callback, s32 position, s32 velocity, u8 shortest) {
    const MsgParam params[] = {
        {P_PFLOAT, static_cast<uword>(static_cast<u32>(position))},
        {P_PFLOAT, static_cast<uword>(static_cast<u32>(velocity))},
        {P_INTEGER, shortest},
    };
    return DRSAPI_MotionSend(DRS_MSG_MOVE, false, data, callback, 3, params);
}

s32 DRSAPI_Millidegrees(s32 counts) {
    return static_cast<s32>(
        std::trunc(static_cast<double>(counts) / g_drs.derived.counts * 360 * 1000));
}

} // namespace

// ---- Commands -----------------------------------------------------------------------------------

u16 DRS_DrumIdle(void* data, DrsCallback callback) {
    return DRSAPI_Send(DRS_MSG_IDLE, data, callback);
}

u16 DRS_DrumInit(void* data, DrsCallback callback) {
    const u16 status = DRS_CommandCheck(DRS_MSG_INIT);
    if (status != 0)
        return status;
    g_drs.initialized = 0;
    return DRSAPI_Send(DRS_MSG_INIT, data, callback);
}

u16 DRS_DrumSpin(void* data, DrsCallback callback, s32 velocity) {
    const MsgParam params[] = {{P_PFLOAT, static_cast<uword>(static_cast<u32>(velocity))}};
    return DRSAPI_MotionSend(DRS_MSG_SPIN, false, data, callback, 1, params);
}

u16 DRS_DrumSpinDown(void* data, DrsCallback callback) {
    return DRSAPI_MotionSend(DRS_MSG_SPIN_DOWN, false, data, callback, 0, nullptr);
}

u16 DRS_DrumMove(void* data, DrsCallback callback, s32 position, s32 velocity, u8 shortest) {
    g_drs.wait_stable = 0;
    return DRSAPI_Move(data, callback, position, velocity, shortest);
}

u16 DRS_DrumMoveWaitStable(void* data, DrsCallback callback, s32 position, s32 velocity,
                           u8 shortest) {
    g_drs.wait_stable = 1;
    return DRSAPI_Move(data, callback, position, velocity, shortest);
}

u16 DRS_DrumStop(void* data, DrsCallback callback) {
    return DRSAPI_Send(DRS_MSG_STOP, data, callback);
}

u16 DRS_DrumStopAt(void* data, DrsCallback callback, s32 position) {
    const u16 status = DRS_CommandCheck(DRS_MSG_STOP_AT);
    if (status != 0)
        return status;
    g_drs.wait_stable = 0;
    s32 max_velocity = 0;
    DRS_MaxVelocityGet(&max_velocity);
    // A slow drum is simply moved to the angle, the shortest way.
    if (max_velocity >= -DRSAPI_STOP_AT_MOVE_LIMIT && max_velocity <= DRSAPI_STOP_AT_MOVE_LIMIT)
        return DRS_DrumMove(data, callback, position, max_velocity, 1);
    const MsgParam params[] = {{P_PFLOAT, static_cast<uword>(static_cast<u32>(position))}};
    return DRSAPI_Send(DRS_MSG_STOP_AT, data, callback, 1, params);
}

u16 DRS_DrumTorque(void* data, DrsCallback callback, s32 torque) {
    const MsgParam params[] = {{P_PFLOAT, static_cast<uword>(static_cast<u32>(torque))}};
    return DRSAPI_MotionSend(DRS_MSG_TORQUE, true, data, callback, 1, params);
}

u16 DRS_CommandCheck(u16 cmd_code) {
    if (cmd_code < DRS_MSG_IDLE || cmd_code > DRS_MSG_SPIN_DOWN)
        ERR_FatalErrorAt(DRS_SOFTWARE_ERROR, ERR_RESTART_WARM, "Unhandled switch case",
                         "Src\\DRSAPI", __LINE__);
    if (cmd_code == DRS_MSG_IDLE || g_drs.simulation != 0)
        return 0;
    if (cmd_code != DRS_MSG_STOP && g_drs.abort_code != 0)
        return g_drs.abort_code;
    if (cmd_code != DRS_MSG_TORQUE && PRD_TachSimulatorIsOn())
        return DRS_TACH_SIMULATOR;
    switch (cmd_code) {
    case DRS_MSG_INIT:
    case DRS_MSG_SPIN:
        return PRD_DrumSpinSafeMessage();
    case DRS_MSG_MOVE:
        return PRD_DrumMoveSafeMessage();
    case DRS_MSG_TORQUE:
        return PRD_DrumTorqueSafeMessage();
    default:
        return 0;
    }
}

// ---- State --------------------------------------------------------------------------------------

u8 DRS_IsInitialized() {
    return g_drs.initialized;
}

u8 DRS_IsSpinning() {
    return g_drs.spinning;
}

u16 DRS_SimulationSet(u32, u8 on) {
    if (on != 0)
        g_drs.simulation = 1;
    return 0;
}

u16 DRS_SimulationGet(u32, u8* simulated) {
    *simulated = g_drs.simulation;
    return 0;
}

u16 DRS_EncoderLinesGet(u32* lines) {
    u16 count = 0;
    const u16 status = PRD_DrumEncoderLinesGet(&count);
    *lines = count;
    return status;
}

u16 DRS_DrumDiameterGet(u32* diameter) {
    return PRD_DrumDiameterGet(diameter);
}

u16 DRS_PositionGet(s32* position) {
    DrsStatus status{};
    const u16 result = DRS_StatusGet(&status);
    *position = status.Position;
    return result;
}

u16 DRS_MaxVelocityGet(s32* velocity) {
    *velocity = g_drs.params.MaxVel;
    return 0;
}

u16 DRS_TargetVelocityGet(u32* velocity) {
    if (g_drs.resync != 0 || g_drs.initialized == 0)
        return DRS_NOT_INITIALIZED;
    *velocity = static_cast<u32>(g_drs.spin_velocity);
    return 0;
}

u16 DRS_WatchdogCheck() {
    if (DRS_RegisterRead(DRS_REG_VERSION) >= DRS_WATCHDOG_VERSION &&
        (DRS_RegisterRead(DRS_REG_STATUS) & DRS_STATUS_MISSED) != 0)
        return DRS_MISSING_INTERRUPTS;
    return 0;
}

u16 DRS_StatusGet(DrsStatus* status) {
    const bool enabled = DRS_IrqMask();
    const DrsServoBlock servo = g_drs.servo;
    DRS_IrqRestore(enabled);
    *status = {};
    status->Position = DRSAPI_Millidegrees(servo.position);
    const double counts = g_drs.derived.counts;
    status->Velocity = static_cast<s32>(
        std::trunc(servo.velocity / 256.0 / counts * 60 / DRS_SamplePeriod() * 1000));
    status->RotationCount = servo.revolutions;
    status->Busy = g_drs.busy;
    status->Idle = servo.idle;
    status->RotationReference = servo.revolution_reference;
    status->PositionReference = DRSAPI_Millidegrees(servo.position_reference);
    return 0;
}

// ---- Client callbacks ---------------------------------------------------------------------------

u16 DRS_CallbackRegister(void* data, DrsCallback callback) {
    return MSV_ClientAdd(g_drs.clients, DRS_CALLBACK_SLOTS, data, callback) ? 0
                                                                            : DRS_CALLBACKS_FULL;
}

u16 DRS_CallbackUnregister(DrsCallback callback) {
    MSV_ClientRemove(g_drs.clients, DRS_CALLBACK_SLOTS, callback);
    return 0;
}

// ---- Tuning patch -------------------------------------------------------------------------------

u16 DRS_ServoParamsGet(DrsServoParams* params) {
    struct Read {
        u16 key;
        s32 DrsServoParams::*field;
    };
    static constexpr Read READS[] = {
        {113, &DrsServoParams::Jl},      {114, &DrsServoParams::Ipk},
        {115, &DrsServoParams::Icts},    {102, &DrsServoParams::MaxAcc},
        {130, &DrsServoParams::MaxPacc}, {118, &DrsServoParams::BwPos},
        {106, &DrsServoParams::BwVel},
    };
    for (const Read& r : READS) {
        const u16 status = PRM_ParameterGet(r.key, &(params->*r.field), sizeof(s32));
        if (status != 0)
            return status;
    }
    return 0;
}

u16 DRS_ServoParamsSet(const DrsServoParams* params) {
    struct Range {
        s32 DrsServoParams::*field;
        s32 low; // thousandths
        s32 high;
        const char* name;
    };
    static constexpr Range RANGES[] = {
        {&DrsServoParams::Jl, 100, 15000, "inertia (Jl)"},
        {&DrsServoParams::Ipk, 1000, 30000, "peak current (Ipk)"},
        {&DrsServoParams::Icts, 1000, 30000, "continuous current (Icts)"},
        {&DrsServoParams::MaxAcc, 0, 1000000000, "maximum velocity acceleraton (MaxAcc)"},
        {&DrsServoParams::MaxPacc, 0, 1000000000, "maximum position acceleraton (MaxPacc)"},
        {&DrsServoParams::BwPos, 1000, 50000, "position bandwidth (BwPos)"},
        {&DrsServoParams::BwVel, 1000, 50000, "velocity bandwidth (BwVel)"},
    };
    for (const Range& r : RANGES) {
        const s32 value = params->*r.field;
        if (value < r.low || value > r.high)
            return ERR_ParamErrorCreate(DRS_PATCH_RANGE, r.name);
    }
    DrsParameters& p = g_drs.params;
    p.Jl = params->Jl;
    p.Ipk = params->Ipk;
    p.Icts = params->Icts;
    p.MaxAcc = params->MaxAcc;
    p.BwPos = params->BwPos;
    p.BwVel = params->BwVel;
    p.MaxPacc = params->MaxPacc;
    DRS_ServoSetup();
    return 0;
}

// ---- Aborts -------------------------------------------------------------------------------------

void DRSAPI_AbortCodeUpdate() {
    g_drs.abort_code = MSV_AbortEffective(g_drs.abort_codes, DRSAPI_ABORT_ORDER, DRS_ABORT_SLOTS);
}

// Runs in the task that raised or cleared the abort. The brake stays on
// while any of the drum's aborts stands. A drum abort marks the fault for
// the servo task, which stops the drum and switches its drive off; any other
// abort stops the drum through the high-priority queue.
void DRS_AbortCallback(u32 type, u32 code) {
    bool mine = false;
    for (u8 i = 0; i < DRS_ABORT_SLOTS; ++i) {
        if (DRSAPI_ABORT_TYPES[i] == type) {
            g_drs.abort_codes[i] = static_cast<u16>(code);
            mine = true;
        }
    }
    if (!mine)
        return;
    DRSAPI_AbortCodeUpdate();
    if (g_drs.abort_code != 0) {
        PRD_DrumBrakeOn();
        if (g_drs.abort_codes[DRSAPI_DRUM_SLOT] == 0) {
            DRS_DrumStop(nullptr, nullptr);
        } else {
            g_drs.fault |= DRS_FAULT_ABORT;
            g_drs.initialized = 0;
        }
    } else {
        g_drs.fault &= static_cast<u16>(~DRS_FAULT_ABORT);
        PRD_DrumBrakeOff();
    }
}
