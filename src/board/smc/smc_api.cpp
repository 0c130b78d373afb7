// Stepper motor interface: lookup, flags, unit conversions and the motion
// commands that go to the stepper task; start, stop and halt.

#include <cmath>

#include "board/smc/smc.h"
#include "board/smc/smc_private.h"
#include "framework/err/err.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"

namespace {

// Trace id of this file's conversion messages: VBS_DEBUG combined with the subsystem id.
constexpr VbsMsgId SMCAPI_DEBUG = VBS_DEBUG | SMC_SUBSYSTEM_ID;

constexpr double SMCAPI_VELOCITY_TO_RAW = 10.9225;
constexpr double SMCAPI_ACCELERATION_TO_RAW = 238.60929417;
// The two raw-to-steps factors are the reciprocals of the two factors above, so a round trip loses
// only truncation. For example, 100 steps/s becomes raw 1092 (100 × 10.9225 = 1092.25) and back 99
// (1092 × 0.09155 ≈ 99.98).
constexpr double SMCAPI_RAW_TO_VELOCITY = 0.09155413138017854;
constexpr double SMCAPI_RAW_TO_ACCELERATION = 0.004190951586686888;

// Velocity limit of motors flagged SMC_FLAG_HALF_SPEED; every other motor uses SMC_VELOCITY_MAX.
constexpr u32 SMCAPI_HALF_VELOCITY_MAX = 3000;
// Bound of SMCAPI_SignedAccelerationConvert only, applied as ±9000000 whatever the half-speed
// flag.
constexpr s32 SMCAPI_SIGNED_ACCELERATION_MAX = 9000000;

u32 SMCAPI_VelocityLimit(const SmcMotorRuntime* motor) {
    return SMCAPI_FlagTest(motor, SMC_FLAG_HALF_SPEED) ? SMCAPI_HALF_VELOCITY_MAX
                                                       : SMC_VELOCITY_MAX;
}

// The motion commands' checks after presence: not reserved, and the partner
// not reserved while the board's bandwidth is not shared.
u16 SMCAPI_ReserveCheck(SmcMotorRuntime* motor) {
    // This test is not atomic: SMCAPI_Reserve repeats it with interrupts off.
    if (SMCAPI_FlagTest(motor, SMC_FLAG_RESERVED)) {
        return SMCAPI_Error(motor, SMC_MOTOR_RESERVED);
    }
    // The partner's reservation blocks this motor only on a board flagged shared whose bandwidth
    // is not shared. With SMC_FLAG_SHARED_BANDWIDTH set, both motors can run together.
    if (SMCAPI_FlagTest(motor, SMC_FLAG_BOARD_SHARED) &&
        !SMCAPI_FlagTest(motor, SMC_FLAG_SHARED_BANDWIDTH) &&
        SMCAPI_FlagTest(&g_smc_motors[motor->partner], SMC_FLAG_RESERVED)) {
        return SMCAPI_Error(motor, SMC_BANDWIDTH_USED);
    }
    return 0;
}

// Tests and takes the reservation in one step, with interrupts held off, so
// that two requesters can never both pass the check.
u16 SMCAPI_Reserve(SmcMotorRuntime* motor) {
    // The previous interrupt state is restored afterwards, not simply re-enabled, so callers that
    // already hold interrupts off keep them off.
    const INT previous = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    const bool taken = SMCAPI_FlagTest(motor, SMC_FLAG_RESERVED) ||
                       (SMCAPI_FlagTest(motor, SMC_FLAG_BOARD_SHARED) &&
                        !SMCAPI_FlagTest(motor, SMC_FLAG_SHARED_BANDWIDTH) &&
                        SMCAPI_FlagTest(&g_smc_motors[motor->partner], SMC_FLAG_RESERVED));
    if (!taken) {
        motor->flags |= SMC_FLAG_RESERVED;
    }
    NU_Control_Interrupts(previous);
    // When the motor was taken, the unlocked check runs again only to build the parameterized
    // error that names the motor.
    return taken ? SMCAPI_ReserveCheck(motor) : 0;
}

// Reserves the motor and sends the command with the motor index, user data
// and callback first; a failed send gives the reservation back.
template <class... A>
u16 SMCAPI_CommandSend(SmcMotorRuntime* motor, SmcMotorHandle index, u16 code, uword user_data,
                       SmcCallback callback, u16 count, A... more) {
    // The count is the number of typed parameters and includes the three leading ones. A move
    // passes 6: index, user data, callback, velocity, acceleration and amount.
    const u16 reserved = SMCAPI_Reserve(motor);
    if (reserved != 0) {
        return reserved;
    }
    MsgRecord* message = nullptr;
    u16 status = MSG_Request(&message);
    if (status == 0) {
        status = MSG_CmdSetup(message, code, nullptr, 0, count, P_INTEGER, index, P_POINTER,
                              user_data, P_POINTER, reinterpret_cast<uword>(callback), more...);
        if (status == 0) {
            status = MSG_Send(message, &g_smc_queue);
        }
        // The message is released only when setup or send failed; after a successful send it is
        // not released here.
        if (status != 0) {
            MSG_Release(message);
        }
    }
    // Any failure, including MSG_Request's, gives the reservation back, so a failed command never
    // leaves the motor reserved.
    if (status != 0) {
        SMCAPI_FlagsChange(motor, 0, SMC_FLAG_RESERVED);
    }
    return status;
}

// Presence, then the reservation checks (the reservation itself is taken
// when the command is sent).
SmcMotorRuntime* SMCAPI_MotionCheck(const SmcMotorHandle* handle, u16* status) {
    // Checks only; unlike SMCAPI_Reserve it takes nothing.
    SmcMotorRuntime* motor = SMCAPI_Present(handle);
    *status = motor == nullptr ? SMC_BAD_MOTOR : SMCAPI_ReserveCheck(motor);
    return *status == 0 ? motor : nullptr;
}

s32 SMCAPI_ToSteps(const SmcMotorRuntime* motor, double value) {
    // Truncates toward zero. For example, 2.7 units with U 100 gives 270 steps, and -0.019 gives
    // -1.
    return static_cast<s32>(std::trunc(value * motor->effective_steps));
}

u32 SMCAPI_ToUnsignedSteps(const SmcMotorRuntime* motor, double value) {
    return static_cast<u32>(std::trunc(value * motor->effective_steps));
}

// The checks of a motion command with a velocity only (home, follow).
u16 SMCAPI_VelocityCheck(const SmcMotorHandle* handle, u16 velocity, SmcMotorRuntime** motor,
                         u16* raw_velocity) {
    // No acceleration is checked or converted: only the velocity limit, including the half-speed
    // one, applies.
    u16 status = 0;
    *motor = SMCAPI_MotionCheck(handle, &status);
    return *motor == nullptr
               ? status
               : SMCAPI_UnsignedConvert(*motor, velocity, 0, false, raw_velocity, nullptr);
}

// An absolute (7001) or relative (7002) move in steps.
u16 SMCAPI_Move(const SmcMotorHandle* handle, u16 code, u16 velocity, u32 acceleration, s32 amount,
                uword user_data, SmcCallback callback) {
    u16 status = 0;
    SmcMotorRuntime* motor = SMCAPI_MotionCheck(handle, &status);
    u16 raw_velocity = 0;
    u32 raw_acceleration = 0;
    if (motor != nullptr) {
        status = SMCAPI_UnsignedConvert(motor, velocity, acceleration, true, &raw_velocity,
                                        &raw_acceleration);
    }
    if (status != 0) {
        return status;
    }
    // The amount travels as its 32-bit pattern, so a distance of -5 is sent as 0xFFFFFFFB.
    return SMCAPI_CommandSend(motor, *handle, code, user_data, callback, 6, P_INTEGER, raw_velocity,
                              P_INTEGER, raw_acceleration, P_INTEGER,
                              static_cast<uword>(static_cast<u32>(amount)));
}

// The same in real units: the position or distance, the acceleration and
// the velocity within their limits divided by U, then converted to steps.
u16 SMCAPI_MoveUnits(const SmcMotorHandle* handle, u16 code, double velocity, double acceleration,
                     double amount, uword user_data, SmcCallback callback) {
    // These unit checks use SMC_VELOCITY_MAX even for half-speed motors. SMCAPI_Move then applies
    // the half-speed limit to the converted steps. For example, 2.5 units/s with U 400 gives 1000
    // steps/s, which passes both limits and becomes raw 10922.
    SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    // The amount's error is SMC_BAD_POSITION for an absolute move and SMC_BAD_DISTANCE for a
    // relative one.
    const bool absolute = code == SMC_CMD_MOVE_ABSOLUTE;
    if (!SMCAPI_UnitsWithin(motor, amount, -SMC_POSITION_MAX, SMC_POSITION_MAX)) {
        return SMCAPI_Error(motor, absolute ? SMC_BAD_POSITION : SMC_BAD_DISTANCE);
    }
    if (!SMCAPI_UnitsWithin(motor, acceleration, 0, SMC_ACCELERATION_MAX)) {
        return SMCAPI_Error(motor, SMC_BAD_ACCELERATION);
    }
    if (!SMCAPI_UnitsWithin(motor, velocity, 0, SMC_VELOCITY_MAX)) {
        return SMCAPI_Error(motor, SMC_BAD_VELOCITY);
    }
    const u16 steps_velocity = static_cast<u16>(SMCAPI_ToUnsignedSteps(motor, velocity));
    const u32 steps_acceleration = SMCAPI_ToUnsignedSteps(motor, acceleration);
    const s32 steps = SMCAPI_ToSteps(motor, amount);
    VBS_Printf(SMCAPI_DEBUG,
               absolute ? "Vmax = %u, Accel = %lu, Position = %ld\n"
                        : "Vmax = %u, Accel = %lu, Steps = %ld\n",
               steps_velocity, static_cast<unsigned long>(steps_acceleration),
               static_cast<long>(steps));
    return SMCAPI_Move(handle, code, steps_velocity, steps_acceleration, steps, user_data,
                       callback);
}

} // namespace

// ---- Records and flags --------------------------------------------------------------------------

// Limit of a real-unit amount: the limit in steps divided by U (no limit
// while U is 0).
bool SMCAPI_UnitsWithin(const SmcMotorRuntime* motor, double value, double low, double high) {
    // While U is 0 every value passes, and the conversions then turn any amount into 0 steps.
    const double u = motor->effective_steps;
    if (u == 0.0) {
        return true;
    }
    // For example, a high limit of 1000 steps with U 4 allows up to 250 units.
    return value >= low / u && value <= high / u;
}

SmcMotorRuntime* SMCAPI_Present(const SmcMotorHandle* handle) {
    // A null handle, an index at or past the motor count, or a motor not present all give null.
    // The callers report that as SMC_BAD_MOTOR.
    if (handle == nullptr || *handle >= g_smc_motor_count ||
        (g_smc_motors[*handle].flags & SMC_FLAG_PRESENT) == 0) {
        return nullptr;
    }
    return &g_smc_motors[*handle];
}

u16 SMCAPI_Error(const SmcMotorRuntime* motor, u16 code) {
    // The error carries the motor's name as its parameter.
    return ERR_ParamErrorCreate(code, motor->name);
}

void SMCAPI_FlagsChange(SmcMotorRuntime* motor, u16 set, u16 clear) {
    // Interrupts are off for the read-modify-write, so a concurrent change to another bit is not
    // lost. Clearing happens before setting, so a bit named in both ends up set.
    const INT previous = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    motor->flags = static_cast<u16>((motor->flags & ~clear) | set);
    NU_Control_Interrupts(previous);
}

bool SMCAPI_FlagTest(const SmcMotorRuntime* motor, u16 flag) {
    return (motor->flags & flag) != 0;
}

// ---- Conversions -------------------------------------------------------------------------------

u16 SMCAPI_UnsignedConvert(const SmcMotorRuntime* motor, u16 velocity, u32 acceleration,
                           bool with_acceleration, u16* raw_velocity, u32* raw_acceleration) {
    // Acceleration is checked before velocity, so when both are out of range the acceleration
    // error is returned.
    if (with_acceleration && acceleration > SMC_ACCELERATION_MAX) {
        return SMCAPI_Error(motor, SMC_BAD_ACCELERATION);
    }
    if (velocity > SMCAPI_VelocityLimit(motor)) {
        return SMCAPI_Error(motor, SMC_BAD_VELOCITY);
    }
    if (with_acceleration) {
        *raw_acceleration = static_cast<u32>(acceleration * SMCAPI_ACCELERATION_TO_RAW);
        VBS_Printf(SMCAPI_DEBUG, "Converted Acceleration: %lu\n",
                   static_cast<unsigned long>(*raw_acceleration));
    }
    *raw_velocity = static_cast<u16>(velocity * SMCAPI_VELOCITY_TO_RAW);
    VBS_Printf(SMCAPI_DEBUG, "Converted Velocity: %u\n", *raw_velocity);
    return 0;
}

u16 SMCAPI_SignedVelocityConvert(const SmcMotorRuntime* motor, s32 velocity, s32* raw) {
    const s32 limit = static_cast<s32>(SMCAPI_VelocityLimit(motor));
    // The range is symmetric. For example, a half-speed motor accepts -3000 to 3000, and -100
    // becomes raw -1092.
    if (velocity < -limit || velocity > limit) {
        return SMCAPI_Error(motor, SMC_BAD_VELOCITY);
    }
    *raw = static_cast<s32>(velocity * SMCAPI_VELOCITY_TO_RAW);
    VBS_Printf(SMCAPI_DEBUG, "Converted Velocity: %ld\n", static_cast<long>(*raw));
    return 0;
}

u16 SMCAPI_SignedAccelerationConvert(const SmcMotorRuntime* motor, s32 acceleration, s32* raw) {
    if (acceleration < -SMCAPI_SIGNED_ACCELERATION_MAX ||
        acceleration > SMCAPI_SIGNED_ACCELERATION_MAX) {
        return SMCAPI_Error(motor, SMC_BAD_ACCELERATION);
    }
    *raw = static_cast<s32>(acceleration * SMCAPI_ACCELERATION_TO_RAW);
    VBS_Printf(SMCAPI_DEBUG, "Converted Acceleration: %ld\n", static_cast<long>(*raw));
    return 0;
}

u16 SMCAPI_VelocityToSteps(u32 raw) {
    // Truncates, so raw 1092 gives 99 steps/s, not 100.
    const u16 velocity = static_cast<u16>(raw * SMCAPI_RAW_TO_VELOCITY);
    VBS_Printf(SMCAPI_DEBUG, "Converted Velocity: %u steps/s\n", velocity);
    return velocity;
}

u32 SMCAPI_AccelerationToSteps(u32 raw) {
    const u32 acceleration = static_cast<u32>(raw * SMCAPI_RAW_TO_ACCELERATION);
    VBS_Printf(SMCAPI_DEBUG, "Converted Acceleration: %lu steps/s^2\n",
               static_cast<unsigned long>(acceleration));
    return acceleration;
}

s32 SMCAPI_SignedAccelerationToSteps(s32 raw) {
    const s32 acceleration = static_cast<s32>(raw * SMCAPI_RAW_TO_ACCELERATION);
    VBS_Printf(SMCAPI_DEBUG, "Converted Acceleration: %ld\n", static_cast<long>(acceleration));
    return acceleration;
}

// ---- Lookup ------------------------------------------------------------------------------------

u16 SMC_MotorIdGet(const char* name, SmcMotorHandle* handle) {
    // A null name, or no case-insensitive match before the table's null-name entry, gives
    // SMC_NAME_NOT_FOUND with the handle untouched. The first match wins, and the handle is the
    // row's index field, not the loop position.
    for (u16 i = 0; name != nullptr && SMC_MOTOR_TABLE[i].name != nullptr; ++i) {
        if (UTL_StrCaseCompare(name, SMC_MOTOR_TABLE[i].name) == 0) {
            *handle = SMC_MOTOR_TABLE[i].index;
            return 0;
        }
    }
    return SMC_NAME_NOT_FOUND;
}

const char* SMC_MotorNameGet(const SmcMotorHandle* handle) {
    // The handle must be a valid index into the motor table; nothing checks it here.
    return g_smc_motors[*handle].name;
}

// Clears only the reservation and always returns 0. The handle must be valid, as in
// SMC_MotorNameGet.
u16 SMC_MotorReleaseMark(const SmcMotorHandle* handle) {
    SMCAPI_FlagsChange(&g_smc_motors[*handle], 0, SMC_FLAG_RESERVED);
    return 0;
}

u16 SMC_MotorCount() {
    // The count includes motors that are not present.
    return g_smc_motor_count;
}

u16 SMC_MotorInfoGet(u16 index, SmcMotorInfo* info) {
    if (index >= g_smc_motor_count) {
        return SMC_BAD_MOTOR;
    }
    const SmcMotorRuntime& motor = g_smc_motors[index];
    *info = {motor.name, motor.board_id, motor.motor_number, motor.register_base, motor.flags};
    return 0;
}

// ---- Motion commands in steps ------------------------------------------------------------------

u16 SMC_MoveAbsolute(const SmcMotorHandle* handle, u16 velocity, u32 acceleration, s32 position,
                     uword user_data, SmcCallback callback) {
    return SMCAPI_Move(handle, SMC_CMD_MOVE_ABSOLUTE, velocity, acceleration, position, user_data,
                       callback);
}

u16 SMC_MoveRelative(const SmcMotorHandle* handle, u16 velocity, u32 acceleration, s32 distance,
                     uword user_data, SmcCallback callback) {
    return SMCAPI_Move(handle, SMC_CMD_MOVE_RELATIVE, velocity, acceleration, distance, user_data,
                       callback);
}

u16 SMC_Home(const SmcMotorHandle* handle, u16 velocity, uword user_data, SmcCallback callback) {
    SmcMotorRuntime* motor = nullptr;
    u16 raw_velocity = 0;
    const u16 status = SMCAPI_VelocityCheck(handle, velocity, &motor, &raw_velocity);
    if (status != 0) {
        return status;
    }
    // Home passes 4 parameters: the 3 leading ones and the raw velocity.
    return SMCAPI_CommandSend(motor, *handle, SMC_CMD_HOME, user_data, callback, 4, P_INTEGER,
                              raw_velocity);
}

u16 SMC_Run(const SmcMotorHandle* handle, s32 velocity, uword user_data, SmcCallback callback) {
    u16 status = 0;
    SmcMotorRuntime* motor = SMCAPI_MotionCheck(handle, &status);
    s32 raw_velocity = 0;
    if (motor != nullptr) {
        status = SMCAPI_SignedVelocityConvert(motor, velocity, &raw_velocity);
    }
    if (status != 0) {
        return status;
    }
    // A negative raw velocity travels as its 32-bit pattern, like a negative move amount.
    return SMCAPI_CommandSend(motor, *handle, SMC_CMD_RUN, user_data, callback, 4, P_INTEGER,
                              static_cast<uword>(static_cast<u32>(raw_velocity)));
}

u16 SMC_Follow(const SmcMotorHandle* handle, u16 velocity, u16 last_valid, u8 direction,
               uword user_data, SmcCallback callback) {
    SmcMotorRuntime* motor = nullptr;
    u16 raw_velocity = 0;
    const u16 status = SMCAPI_VelocityCheck(handle, velocity, &motor, &raw_velocity);
    if (status != 0) {
        return status;
    }
    // last_valid and direction pass unchecked and unconverted.
    return SMCAPI_CommandSend(motor, *handle, SMC_CMD_FOLLOW, user_data, callback, 6, P_INTEGER,
                              raw_velocity, P_INTEGER, last_valid, P_INTEGER, direction);
}

// ---- Motion commands in real units -------------------------------------------------------------

u16 SMC_MoveAbsoluteUnits(const SmcMotorHandle* handle, double velocity, double acceleration,
                          double position, uword user_data, SmcCallback callback) {
    return SMCAPI_MoveUnits(handle, SMC_CMD_MOVE_ABSOLUTE, velocity, acceleration, position,
                            user_data, callback);
}

u16 SMC_MoveRelativeUnits(const SmcMotorHandle* handle, double velocity, double acceleration,
                          double distance, uword user_data, SmcCallback callback) {
    return SMCAPI_MoveUnits(handle, SMC_CMD_MOVE_RELATIVE, velocity, acceleration, distance,
                            user_data, callback);
}

u16 SMC_HomeUnits(const SmcMotorHandle* handle, double velocity, uword user_data,
                  SmcCallback callback) {
    SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    // Only the unit limit is checked here. SMC_Home then repeats presence, the reservation checks
    // and the half-speed limit on the converted steps.
    if (!SMCAPI_UnitsWithin(motor, velocity, 0, SMC_VELOCITY_MAX)) {
        return SMCAPI_Error(motor, SMC_BAD_VELOCITY);
    }
    const u16 steps_velocity = static_cast<u16>(SMCAPI_ToUnsignedSteps(motor, velocity));
    VBS_Printf(SMCAPI_DEBUG, "Velocity = %u\n", steps_velocity);
    return SMC_Home(handle, steps_velocity, user_data, callback);
}

u16 SMC_RunUnits(const SmcMotorHandle* handle, double velocity, uword user_data,
                 SmcCallback callback) {
    SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    // Run accepts negative velocities, so the unit range is symmetric.
    if (!SMCAPI_UnitsWithin(motor, velocity, -static_cast<double>(SMC_VELOCITY_MAX),
                            SMC_VELOCITY_MAX)) {
        return SMCAPI_Error(motor, SMC_BAD_VELOCITY);
    }
    const s32 steps_velocity = SMCAPI_ToSteps(motor, velocity);
    VBS_Printf(SMCAPI_DEBUG, "Velocity = %ld\n", static_cast<long>(steps_velocity));
    return SMC_Run(handle, steps_velocity, user_data, callback);
}

u16 SMC_FollowUnits(const SmcMotorHandle* handle, double velocity, u16 last_valid, u8 direction,
                    uword user_data, SmcCallback callback) {
    SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    if (!SMCAPI_UnitsWithin(motor, velocity, 0, SMC_VELOCITY_MAX)) {
        return SMCAPI_Error(motor, SMC_BAD_VELOCITY);
    }
    const s32 steps_velocity = SMCAPI_ToSteps(motor, velocity);
    VBS_Printf(SMCAPI_DEBUG, "Vmax = %ld\n", static_cast<long>(steps_velocity));
    // The signed step velocity is cut to 16 bits for SMC_Follow.
    return SMC_Follow(handle, static_cast<u16>(steps_velocity), last_valid, direction, user_data,
                      callback);
}

// ---- Start, stop and halt
// ------------------------------------------------------------------------

u16 SMC_MotorStart(const SmcMotorHandle* handle, u8 start_current, u8 end_current, s32 timeout_ms,
                   uword user_data, SmcCallback callback) {
    SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    if (SMCAPI_FlagTest(motor, SMC_FLAG_RUNNING)) {
        return SMCAPI_Error(motor, SMC_MOTOR_MOVING);
    }
    // Any of micro-step rate, steps per unit or gain still at 0 means the motor was never
    // configured.
    if (motor->micro_step_rate == 0 || motor->steps_per_unit == 0.0 || motor->gain == 0) {
        return SMCAPI_Error(motor, SMC_NOT_CONFIGURED);
    }
    if (start_current != 1 && start_current != 2) {
        return SMCAPI_Error(motor, SMC_BAD_CURRENT);
    }
    // End currents run from 0 up to the unchanged setting; start currents allow only 1 or 2.
    if (end_current > SMC_END_CURRENT_UNCHANGED) {
        return SMCAPI_Error(motor, SMC_BAD_CURRENT);
    }
    // The motor is initialised from the caller's task before anything is queued.
    if (SMC_MotorInitialize(handle) != 0) {
        return SMCAPI_Error(motor, SMC_INIT_FAILED);
    }
    // Start takes the reservation directly, without the test SMCAPI_Reserve makes, and after the
    // checks above rather than inside SMCAPI_CommandSend.
    SMCAPI_FlagsChange(motor, SMC_FLAG_RESERVED, 0);
    MsgRecord* message = nullptr;
    u16 status = MSG_Request(&message);
    if (status == 0) {
        // Six parameters: index, user data, callback, start current, end current and time-out. A
        // time-out of -1 travels as 0xFFFFFFFF.
        status = MSG_CmdSetup(message, SMC_CMD_START, nullptr, 0, 6, P_INTEGER, *handle, P_POINTER,
                              user_data, P_POINTER, reinterpret_cast<uword>(callback), P_INTEGER,
                              start_current, P_INTEGER, end_current, P_INTEGER,
                              static_cast<uword>(static_cast<u32>(timeout_ms)));
        if (status == 0) {
            status = MSG_Send(message, &g_smc_queue);
        }
        if (status != 0) {
            MSG_Release(message);
        }
    }
    return status;
}

// A stop or halt written while a motion runs: the motion ends with the
// board's "done moving", or after a grace period when none comes (a board
// that never reports, a motion without time-out).
static void SMCAPI_StopMark(SmcMotorRuntime* motor, uword user_data, SmcCallback callback) {
    const INT previous = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    // A null callback keeps one stored by an earlier stop or halt; a non-null one replaces it.
    if (callback != nullptr) {
        motor->stop_callback = callback;
        motor->stop_data = user_data;
    }
    // Only the first mark records the tick, so repeated stops or halts do not push the grace
    // period back.
    if ((motor->flags & SMC_FLAG_STOPPING) == 0) {
        motor->stop_tick = NU_Retrieve_Clock();
        motor->flags |= SMC_FLAG_STOPPING;
    }
    NU_Control_Interrupts(previous);
}

u16 SMC_MotorStop(const SmcMotorHandle* handle, uword user_data, SmcCallback callback) {
    SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    if (!SMCAPI_FlagTest(motor, SMC_FLAG_RUNNING)) {
        // A motor that is not running is answered at once with state 1 and nothing is written to
        // the board.
        SMCTASK_AnswerState(callback, user_data, 1);
        return 0;
    }
    const u16 status = SMCTASK_Command(motor, SMC_WORD_STOP);
    if (status == 0) {
        // The stop is marked only when the command word was written.
        SMCAPI_StopMark(motor, user_data, callback);
    }
    return status;
}

u16 SMC_MotorHalt(const SmcMotorHandle* handle, uword user_data, SmcCallback callback) {
    SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    // Unlike a stop, the halt word is written whether or not the motor runs, and a failed write
    // returns before any answer or mark.
    const u16 status = SMCTASK_Write(motor, SMC_REG_COMMAND, SMC_WORD_HALT);
    if (status != 0) {
        return status;
    }
    if (SMCAPI_FlagTest(motor, SMC_FLAG_RUNNING)) {
        SMCAPI_StopMark(motor, user_data, callback);
    } else {
        SMCTASK_AnswerState(callback, user_data, 1);
    }
    return 0;
}

bool SMC_UnsolicitedStatus(u16 board_id, u16 register_address, const u8* data) {
    for (u16 i = 0; i < g_smc_motor_count; ++i) {
        SmcMotorRuntime& motor = g_smc_motors[i];
        // The first present motor on that board whose status register (base + 10) matches wins.
        if ((motor.flags & SMC_FLAG_PRESENT) != 0 && motor.board_id == board_id &&
            motor.register_base + SMC_REG_STATUS == register_address) {
            // Interrupts are held off so the new status and SMC_FLAG_NOTIFIED change together.
            const INT previous = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
            // The status is assembled low byte first, so data must hold 4 bytes. For example,
            // {0x0A, 0, 0, 0} gives 0x0A: running and done.
            motor.status = static_cast<u32>(data[0]) | static_cast<u32>(data[1]) << 8 |
                           static_cast<u32>(data[2]) << 16 | static_cast<u32>(data[3]) << 24;
            motor.flags |= SMC_FLAG_NOTIFIED;
            NU_Control_Interrupts(previous);
            return true;
        }
    }
    return false;
}
