// The carriage's interface: the hardware check, the command functions, the
// getters, the edge latch and the abort function.

#include <cmath>
#include <cstring>
#include <limits>

#include "framework/err/err.h"
#include "plot/crg/crg_private.h"
#include "product/prdctp/prdctp.h"

namespace {

// The abort types the carriage registers for, in their registration order;
// one code slot each.
constexpr PRD_AbortType CRGAPI_ABORT_TYPES[CRG_ABORT_SLOTS] = {
    PRD_ABORT_SYSTEM,
    PRD_ABORT_USER,
    PRD_ABORT_CARRIAGE,
    PRD_ABORT_FLYOFF,
};
// The effective code is the first non-zero of user, system, carriage, flyoff.
constexpr u8 CRGAPI_ABORT_ORDER[CRG_ABORT_SLOTS] = {1, 0, 2, 3};

// Where the homing capture may lie, in um from the home reference.
constexpr s32 CRGAPI_HOME_OFFSET = 1000;
// CRGAPI_Micrometres(capture) + CRGAPI_HOME_OFFSET must stay within ±250 um. For example, a
// capture of -1200 um gives -200, which is not lost; a capture of -1300 um gives -300, which is
// lost.
constexpr s32 CRGAPI_LOST_LIMIT = 250;
// The initialisation's move: to 1 mm at 5 mm/s.
constexpr double CRGAPI_INIT_POSITION = 1000.0;
// This value goes out unchanged as the moveto's velocity word. The initialisation never uses the
// console's or the caller's speed.
constexpr s32 CRGAPI_INIT_VELOCITY = 5000;
// Each count of the 30-bit latch stands for this many position units. The value is a double, so
// the product in CRG_LatchPositionConvert is taken in floating point and cannot overflow an s32.
constexpr double CRGAPI_EDGE_UNITS = 8388608.0; // 2^23

// Routes a command to one of the server's two queues and returns MSV_CommandSend's status, where 0
// means queued. The defaults send a command without parameters.
u16 CRGAPI_Send(u16 code, void* data, CrgCallback callback, u16 count = 0,
                const MsgParam* params = nullptr) {
    // Only the three codes the header marks as high-priority go to hp_queue. Every other code, an
    // unknown one included, goes to the ordinary command queue.
    const bool urgent = code == CRG_MSG_IDLE || code == CRG_MSG_STOP || code == CRG_MSG_STOP_AHEAD;
    NU_QUEUE* queue = urgent ? &g_crg.server.hp_queue : &g_crg.server.cmd_queue;
    return MSV_CommandSend(queue, code, data, callback, count, params);
}

// Tests the inclusive state range from CRG_STATE_LEAVE_AWAY to CRG_STATE_HOMED. It holds only
// while the homing states stay contiguous and in that order in the state enumeration.
bool CRGAPI_Homing() {
    return g_crg.state >= CRG_STATE_LEAVE_AWAY && g_crg.state <= CRG_STATE_HOMED;
}

// The moveto carries its target as the double's two words, low first.
u16 CRGAPI_MoveToSend(void* data, CrgCallback callback, double position, s32 velocity) {
    // memcpy copies the double's exact bit pattern into a u64 without breaking aliasing rules. The
    // receiver must rebuild the double from the two 32-bit words in the same low-then-high order.
    u64 bits = 0;
    std::memcpy(&bits, &position, sizeof bits);
    // The velocity travels as the bit pattern of its u32 cast. A negative velocity therefore keeps
    // its sign in two's complement, even though it is tagged P_PFLOAT.
    const MsgParam params[] = {
        {P_INTEGER, static_cast<uword>(static_cast<u32>(bits))},
        {P_INTEGER, static_cast<uword>(static_cast<u32>(bits >> 32))},
        {P_PFLOAT, static_cast<uword>(static_cast<u32>(velocity))},
    };
    // The count of 3 must match the array's length, or the receiver reads the wrong parameters.
    return CRGAPI_Send(CRG_MSG_MOVETO, data, callback, 3, params);
}

// What a move and a moveto do before they are queued: the check (a travel
// limit is let through, so that the carriage can leave it), the profile
// reset, the initialisation of a carriage that is not initialised, and a
// stop ahead while the controller still runs a profile.
u16 CRGAPI_MotionPrepare() {
    // A travel limit comes back parameterized, so its base code is compared. The failed check has
    // already cleared initialized, so the block below queues a new initialisation. That
    // initialisation's own check skips the limit test while uninitialised, which lets the carriage
    // leave the limit.
    const u16 check = CRG_HardwareCheck();
    if (check != 0 && ERR_ParamErrorCodeGet(check) != CRG_TRAVEL_LIMIT)
        return check;
    CRG_ControlPulse(CRG_CONTROL_PROFILE_RESET);
    // The initialisation is queued without a callback, ahead of the caller's command. If it is
    // refused, that refusal is returned and the caller's command is not sent.
    if (g_crg.initialized == 0) {
        const u16 status = CRG_CarriageInitialize(nullptr, nullptr);
        if (status != 0)
            return status;
    }
    // A stop ahead is queued only when the controller still runs a profile and the state is not
    // CRG_STATE_MOVING. It goes to the high-priority queue, ahead of the command that follows.
    if (!CRG_MotionComplete() && g_crg.state != CRG_STATE_MOVING)
        return CRGAPI_Send(CRG_MSG_STOP_AHEAD, nullptr, nullptr);
    return 0;
}

// Converts controller units to um by dividing by CRG_ScaleGet and rounding with CRG_RoundAway. The
// position, the homing capture and the latches all share this conversion.
s32 CRGAPI_Micrometres(double units) {
    return CRG_RoundAway(units / CRG_ScaleGet());
}

} // namespace

// ---- Commands -----------------------------------------------------------------------------------

u16 CRG_HardwareCheck() {
    // In simulation every check passes, and initialized keeps whatever value it had.
    if (g_crg.simulation != 0)
        return 0;
    // A recorded abort code takes precedence. The amplifier and the limits are read only when no
    // abort is pending.
    u16 code = g_crg.abort_code;
    if (code == 0) {
        if (g_crg.initialized == 0)
            CRG_AmplifierReset();
        // Only the bits under CRG_AMPLIFIER_CODE count. Any value other than
        // CRG_AMPLIFIER_NO_FAULT becomes a 43312 carrying CRG_AmplifierFaultText.
        const u32 fault = CRG_RegisterRead(CRG_REG_AMPLIFIER) & CRG_AMPLIFIER_CODE;
        if (fault != CRG_AMPLIFIER_NO_FAULT)
            code = ERR_ParamErrorCreate(CRG_AMPLIFIER_FAULT, CRG_AmplifierFaultText(fault));
        else if (g_crg.initialized != 0)
            code = CRG_LimitCheck();
    }
    // Every failure, an abort included, clears initialized. The next motion then re-homes, and the
    // position getters return 43314 until that homing ends.
    if (code != 0)
        g_crg.initialized = 0;
    return code;
}

u16 CRG_CarriageIdle(void* data, CrgCallback callback) {
    return CRGAPI_Send(CRG_MSG_IDLE, data, callback);
}

// Queues up to three messages in order: a stop ahead if a profile runs, the init, then the moveto
// to 1 mm. Only the moveto carries the caller's data and callback. If a later send fails, the
// earlier messages stay queued.
u16 CRG_CarriageInitialize(void* data, CrgCallback callback) {
    const u16 check = CRG_HardwareCheck();
    if (check != 0)
        return check;
    if (CRGAPI_Homing())
        return CRG_INITIALIZING;
    CRG_ControlPulse(CRG_CONTROL_PROFILE_RESET);
    u16 status = 0;
    if (!CRG_MotionComplete())
        status = CRGAPI_Send(CRG_MSG_STOP_AHEAD, nullptr, nullptr);
    if (status == 0)
        status = CRGAPI_Send(CRG_MSG_INIT, nullptr, nullptr);
    if (status == 0)
        status = CRGAPI_MoveToSend(data, callback, CRGAPI_INIT_POSITION, CRGAPI_INIT_VELOCITY);
    return status;
}

// The signed velocity is the single parameter, and its sign sets the direction. The motion runs
// until a stop or idle arrives.
u16 CRG_CarriageMove(void* data, CrgCallback callback, s32 velocity) {
    const u16 status = CRGAPI_MotionPrepare();
    if (status != 0)
        return status;
    const MsgParam params[] = {{P_PFLOAT, static_cast<uword>(static_cast<u32>(velocity))}};
    return CRGAPI_Send(CRG_MSG_MOVE, data, callback, 1, params);
}

u16 CRG_CarriageMoveTo(void* data, CrgCallback callback, s32 position, s32 velocity) {
    // Every s32 converts exactly to a double, so both forms queue the same moveto.
    return CRG_CarriageMoveToDouble(data, callback, static_cast<double>(position), velocity);
}

u16 CRG_CarriageMoveToDouble(void* data, CrgCallback callback, double position, s32 velocity) {
    const u16 status = CRGAPI_MotionPrepare();
    if (status != 0)
        return status;
    return CRGAPI_MoveToSend(data, callback, position, velocity);
}

// The stop skips the hardware check and the preparation, so it is queued even while an abort or
// fault is recorded.
u16 CRG_CarriageStop(void* data, CrgCallback callback) {
    return CRGAPI_Send(CRG_MSG_STOP, data, callback);
}

u16 CRG_SyncTestRun(void* data, CrgCallback callback) {
    return CRGAPI_Send(CRG_MSG_SYNC_RUN, data, callback);
}

// ---- State --------------------------------------------------------------------------------------

u16 CRG_SimulationSet(u32, u8 on) {
    if (on != 0)
        g_crg.simulation = 1;
    return 0;
}

u16 CRG_SimulationGet(u32, u8* simulated) {
    *simulated = g_crg.simulation;
    return 0;
}

// The latched position is converted like the other positions. A negative result is returned as
// two's complement, so -500 um reads back as 4294966796.
u16 CRG_PositionGet(u32* position) {
    if (g_crg.initialized == 0) {
        *position = 0;
        return CRG_NOT_INITIALIZED;
    }
    *position = static_cast<u32>(CRGAPI_Micrometres(CRG_PositionLatch()));
    return 0;
}

u16 CRG_PositionLostGet(u8* lost) {
    *lost = 0;
    if (g_crg.initialized == 0)
        return CRG_NOT_INITIALIZED;
    // The sum is taken in s64, so even an extreme capture cannot overflow. The capture is the
    // position recorded at the end of homing.
    const s64 error = s64{CRGAPI_Micrometres(g_crg.capture)} + CRGAPI_HOME_OFFSET;
    if (error > CRGAPI_LOST_LIMIT || error < -CRGAPI_LOST_LIMIT) {
        *lost = 1;
        VBS_Printf(CRG_SERVICE, "Carriage has lost position - error is %y mm\n",
                   static_cast<int>(error));
    }
    return 0;
}

u16 CRG_VelocityGet(s32* velocity) {
    // The velocity register is multiplied by CRG_VelocityScaleGet, whereas positions are divided
    // by CRG_ScaleGet.
    const s32 units = CRG_VelocityRegisterRead(CRG_REG_VELOCITY);
    *velocity = CRG_RoundAway(units * CRG_VelocityScaleGet());
    return 0;
}

u16 CRG_MaxSpeedGet(u32* speed) {
    *speed = g_crg.params.Mspeed * 1000u;
    return 0;
}

u16 CRG_EdgeSpeedGet(u32* speed) {
    *speed = g_crg.params.Espeed * 1000u;
    return 0;
}

u16 CRG_AccelGet(u16* accel) {
    *accel = g_crg.params.Accel;
    return 0;
}

// Mtravel is multiplied by 1000 to give um, like the speeds. Accel above is passed through
// unscaled.
u16 CRG_MaxTravelGet(u32* travel) {
    *travel = g_crg.params.Mtravel * 1000u;
    return 0;
}

u16 CRG_PlotRestartCountGet(u32* count) {
    *count = g_crg.plot.retraces;
    return 0;
}

u16 CRG_EdgeSearchArm() {
    CRG_ControlSet(CRG_CONTROL_EDGE_ARM);
    return 0;
}

u16 CRG_EdgePositionGet(s32* position) {
    return CRG_LatchPositionConvert(CRG_RegisterRead(CRG_REG_EDGE), position);
}

u16 CRG_LatchPositionConvert(u32 raw, s32* position) {
    // A 30-bit two's complement value.
    const u32 word = raw & 0x3FFFFFFF;
    const s32 value = static_cast<s32>(word) - ((word & 0x20000000) != 0 ? 0x40000000 : 0);
    *position = CRGAPI_Micrometres(value * CRGAPI_EDGE_UNITS);
    return 0;
}

s32 CRG_LongAbs(s32 value) {
    // Negating the most negative s32 overflows, so it is clamped to the maximum, one less than its
    // true magnitude.
    if (value == std::numeric_limits<s32>::min())
        return std::numeric_limits<s32>::max();
    return value < 0 ? -value : value;
}

// ---- Aborts -------------------------------------------------------------------------------------

void CRGAPI_AbortCodeUpdate() {
    // Runs after every slot change and recomputes from all four slots. A slot set back to 0 passes
    // the effect to the next non-zero slot in CRGAPI_ABORT_ORDER, or to 0 when none remains.
    g_crg.abort_code = MSV_AbortEffective(g_crg.abort_codes, CRGAPI_ABORT_ORDER, CRG_ABORT_SLOTS);
}

// Registers once per abort type, always with the same callback. The callback tells the types apart
// by the type it is handed.
void CRGAPI_AbortsRegister() {
    for (PRD_AbortType type : CRGAPI_ABORT_TYPES)
        PRD_AbortRegister("Carriage", type, CRG_AbortCallback);
}

void CRG_AbortCallback(u32 type, u32 code) {
    // An unmatched type changes no slot, but the effective code is still recomputed. The code is
    // truncated to u16.
    for (u8 i = 0; i < CRG_ABORT_SLOTS; ++i) {
        if (CRGAPI_ABORT_TYPES[i] == type)
            g_crg.abort_codes[i] = static_cast<u16>(code);
    }
    CRGAPI_AbortCodeUpdate();
}
