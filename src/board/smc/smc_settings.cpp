// Stepper settings and queries: register reads and writes made at once from
// the caller's task.

#include <cmath>

#include "board/smc/smc.h"
#include "board/smc/smc_private.h"
#include "framework/nuc/nuc.h"
#include "framework/vbs/vbs.h"

namespace {

// Trace channels: the conversions and reads in this file print on the debug channel, and the
// trajectory reset's status-read failure prints on the expert channel.
constexpr VbsMsgId SMCSET_DEBUG = VBS_DEBUG | SMC_SUBSYSTEM_ID;
constexpr VbsMsgId SMCSET_EXPERT = VBS_EXPERT | SMC_SUBSYSTEM_ID;

// Micro-step rates are powers of two up to this value, and the board holds the divisor 32 / rate.
// For example, rate 8 is written as 4, and a read-back divisor of 4 gives 8 again.
constexpr u32 SMCSET_MICRO_STEPS_MAX = 32;
// Gain ceilings in mA, chosen by SMC_GainSet from the board type and the motor number.
constexpr u32 SMCSET_GAIN_HIGH = 5000;
constexpr u32 SMCSET_GAIN_LOW = 3000;
// Largest trajectory distance in steps, which is the range of the u32 step count written to the
// board.
constexpr double SMCSET_DISTANCE_MAX = 4294967295.0;

// Present and not moving.
SmcMotorRuntime* SMCSET_Idle(const SmcMotorHandle* handle, u16* status) {
    // Presence is checked before motion. An absent motor gives the plain SMC_BAD_MOTOR, and a
    // moving one gives a parameterized SMC_MOTOR_MOVING. Callers go on only with a non-null
    // record, in which case *status is 0.
    SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        *status = SMC_BAD_MOTOR;
    } else if (SMC_MotorMovingQuery(handle)) {
        *status = SMCAPI_Error(motor, SMC_MOTOR_MOVING);
        motor = nullptr;
    } else {
        *status = 0;
    }
    return motor;
}

void SMCSET_UnitsUpdate(SmcMotorRuntime* motor) {
    // U is the number of steps per real unit at the current micro-step rate, and every units
    // conversion here divides or multiplies by it. For example, rate 8 and 200 steps per unit give
    // U = 1600. It is recomputed whenever either factor changes.
    motor->effective_steps = motor->micro_step_rate * motor->steps_per_unit;
}

// The status read of the running-motion checks; a failure is traced.
u16 SMCSET_StatusRead(const SmcMotorHandle* handle, u32* status, VbsMsgId trace) {
    const u16 result = SMC_MotorStatusRead(handle, status);
    // SMC_BAD_MOTOR is passed back without a trace line; any other read failure is traced on the
    // given channel.
    if (result != 0 && result != SMC_BAD_MOTOR) {
        VBS_Printf(trace, "ERROR: Error Reading MotorStatus\n");
    }
    return result;
}

u16 SMCSET_CommandSet(const SmcMotorHandle* handle, u32 word) {
    u16 status = 0;
    const SmcMotorRuntime* motor = SMCSET_Idle(handle, &status);
    // The word goes through SMCTASK_Command, which first waits for the board to take the previous
    // command word.
    return motor == nullptr ? status : SMCTASK_Command(motor, word);
}

u16 SMCSET_RegisterSet(const SmcMotorHandle* handle, u16 offset, u32 value) {
    u16 status = 0;
    const SmcMotorRuntime* motor = SMCSET_Idle(handle, &status);
    // Writes through this helper are refused while the motor moves. The running-motion updates
    // further down skip this check and apply their own status rules.
    return motor == nullptr ? status : SMCTASK_Write(motor, offset, value);
}

} // namespace

// ---- Queries
// ---------------------------------------------------------------------------------------

u16 SMC_MotorStatusRead(const SmcMotorHandle* handle, u32* status) {
    const SmcMotorRuntime* motor = SMCAPI_Present(handle);
    return motor == nullptr ? SMC_BAD_MOTOR : SMCTASK_Read(motor, SMC_REG_STATUS, status);
}

bool SMC_MotorMovingQuery(const SmcMotorHandle* handle) {
    // A handle past the table counts as moving, and so does a failed status read. Callers that
    // gate on this answer therefore refuse to act rather than act on an unknown motor.
    if (*handle >= g_smc_motor_count) {
        return true;
    }
    // During the init phase no status read is made, and every in-range motor reads as stopped.
    // This lets the settings replayed by SMC_MotorInitialize pass their idle checks.
    if (NUC_InitPhaseQuery()) {
        return false;
    }
    u32 status = 0;
    if (SMC_MotorStatusRead(handle, &status) != 0) {
        return true;
    }
    return (status & SMC_STATUS_RUNNING) != 0;
}

u16 SMC_PositionGet(const SmcMotorHandle* handle, s32* position) {
    const SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    u32 raw = 0;
    // The 32-bit register is taken as two's complement, so 0xFFFFFF9C gives -100 steps.
    const u16 status = SMCTASK_Read(motor, SMC_REG_POSITION, &raw);
    if (status == 0) {
        *position = static_cast<s32>(raw);
    }
    return status;
}

u16 SMC_PositionGetUnits(const SmcMotorHandle* handle, double* position) {
    const SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    s32 steps = 0;
    const u16 status = SMC_PositionGet(handle, &steps);
    if (status == 0) {
        // The result is steps divided by U. For example, -3200 steps at U 1600 give -2.0 units.
        VBS_Printf(SMCSET_DEBUG, "Position = %ld\n", static_cast<long>(steps));
        *position = steps / motor->effective_steps;
    }
    return status;
}

u16 SMC_RegisterRead(const SmcMotorHandle* handle, u16 parameter, u32* value) {
    // Register of each parameter index, in index order.
    static constexpr u16 SMCSET_PARAMETER_REGISTERS[] = {
        SMC_REG_VELOCITY,   SMC_REG_ACCELERATION, SMC_REG_MICRO_DIVISOR, SMC_REG_MAX_VELOCITY,
        SMC_REG_STEPS,      SMC_REG_POSITION,     SMC_REG_TARGET,        SMC_REG_CURRENT_MOVE,
        SMC_REG_LAST_VALID, SMC_REG_SENSOR_MASK,  SMC_REG_GAIN,          SMC_REG_SENSOR_INVERT,
    };
    const SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    // Parameter indexes 0 to 11 are valid. Any other index is rejected before the board is read.
    if (parameter >= sizeof SMCSET_PARAMETER_REGISTERS / sizeof SMCSET_PARAMETER_REGISTERS[0]) {
        return SMCAPI_Error(motor, SMC_BAD_PARAMETER);
    }
    u32 raw = 0;
    const u16 status = SMCTASK_Read(motor, SMCSET_PARAMETER_REGISTERS[parameter], &raw);
    if (status != 0) {
        return status;
    }
    // Parameters 0 and 3 (velocities) and 1 (acceleration) are converted from controller units to
    // steps. Parameter 2 turns the divisor back into a rate. All other parameters are returned
    // raw.
    switch (parameter) {
    case 0:
    case 3:
        *value = SMCAPI_VelocityToSteps(raw);
        break;
    case 1:
        *value = SMCAPI_AccelerationToSteps(raw);
        break;
    case 2:
        // A zero divisor would divide by zero, so it is reported as a software error instead.
        if (raw == 0) {
            return SMCAPI_Error(motor, SMC_SOFTWARE_ERROR);
        }
        *value = SMCSET_MICRO_STEPS_MAX / raw;
        break;
    default:
        *value = raw;
        break;
    }
    return 0;
}

u16 SMC_RegisterReadUnits(const SmcMotorHandle* handle, u16 parameter, double* value) {
    const SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    // Parameter 12 is the stored steps per unit, answered without a board read.
    if (parameter == 12) {
        *value = motor->steps_per_unit;
        return 0;
    }
    // Only these parameters have a real-unit meaning. Parameter 13 reads the steps register (index
    // 4). Position and target (5, 6) are taken as signed, so 0xFFFFF830 becomes -2000 steps, which
    // is -1.25 units at U 1600.
    const bool known = parameter == 0 || parameter == 1 || parameter == 3 || parameter == 5 ||
                       parameter == 6 || parameter == 13;
    if (!known) {
        return SMCAPI_Error(motor, SMC_BAD_PARAMETER);
    }
    u32 raw = 0;
    const u16 status = SMC_RegisterRead(handle, parameter == 13 ? 4 : parameter, &raw);
    if (status != 0) {
        return status;
    }
    const double amount =
        parameter == 5 || parameter == 6 ? static_cast<double>(static_cast<s32>(raw)) : raw;
    *value = amount / motor->effective_steps;
    return 0;
}

u16 SMC_TrajectoryRead(const SmcMotorHandle* handle, u16 entry, s32* acceleration, u32* steps) {
    const SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    // Each entry has its own register, at the trajectory base plus the entry number.
    if (entry >= SMC_TRAJECTORY_ENTRIES) {
        return SMCAPI_Error(motor, SMC_BAD_TRAJECTORY_ADDRESS);
    }
    u32 raw = 0;
    // One 8-byte transfer returns both words. The first is the acceleration in controller units,
    // converted back to steps/s^2; the second is the raw step count.
    const u16 status =
        SMCTASK_Read8(motor, static_cast<u16>(SMC_REG_TRAJECTORY + entry), &raw, steps);
    if (status == 0) {
        *acceleration = SMCAPI_SignedAccelerationToSteps(static_cast<s32>(raw));
    }
    return status;
}

u16 SMC_TrajectoryReadUnits(const SmcMotorHandle* handle, u16 entry, double* acceleration,
                            double* distance) {
    const SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    s32 steps_acceleration = 0;
    u32 steps = 0;
    const u16 status = SMC_TrajectoryRead(handle, entry, &steps_acceleration, &steps);
    if (status == 0) {
        VBS_Printf(SMCSET_DEBUG, "Accel = %ld, Steps = %lu\n",
                   static_cast<long>(steps_acceleration), static_cast<unsigned long>(steps));
        *acceleration = steps_acceleration / motor->effective_steps;
        *distance = steps / motor->effective_steps;
    }
    return status;
}

// ---- Settings
// --------------------------------------------------------------------------------------

u16 SMC_PositionSet(const SmcMotorHandle* handle, s32 position) {
    // The signed position is written as its 32-bit pattern. The write is refused while the motor
    // moves.
    return SMCSET_RegisterSet(handle, SMC_REG_POSITION, static_cast<u32>(position));
}

u16 SMC_PositionSetUnits(const SmcMotorHandle* handle, double position) {
    const SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    // The magnitude must fit SMC_POSITION_MAX steps at the current U. The step count is then
    // truncated toward zero: 1.2345 units at U 1600 give 1975.2, which is written as 1975.
    if (!SMCAPI_UnitsWithin(motor, std::fabs(position), 0, SMC_POSITION_MAX)) {
        return SMCAPI_Error(motor, SMC_BAD_POSITION);
    }
    const s32 steps = static_cast<s32>(std::trunc(position * motor->effective_steps));
    VBS_Printf(SMCSET_DEBUG, "Position = %ld\n", static_cast<long>(steps));
    return SMC_PositionSet(handle, steps);
}

u16 SMC_MicroStepSet(const SmcMotorHandle* handle, u8 rate) {
    u16 status = 0;
    SmcMotorRuntime* motor = SMCSET_Idle(handle, &status);
    if (motor == nullptr) {
        return status;
    }
    // Accepts 1, 2, 4, 8, 16 or 32. rate & (rate - 1) clears the lowest set bit, so it is zero
    // only for powers of two; 12 gives 12 & 11 = 8 and is rejected.
    if (rate == 0 || rate > SMCSET_MICRO_STEPS_MAX || (rate & (rate - 1)) != 0) {
        return SMCAPI_Error(motor, SMC_BAD_MICRO_STEP);
    }
    status = SMCTASK_Write(motor, SMC_REG_MICRO_DIVISOR, SMCSET_MICRO_STEPS_MAX / rate);
    // The record and U change only after the board has taken the divisor, so a failed write leaves
    // them matching the board.
    if (status == 0) {
        motor->micro_step_rate = rate;
        SMCSET_UnitsUpdate(motor);
    }
    return status;
}

u16 SMC_CurrentSet(const SmcMotorHandle* handle, u8 mode) {
    // Current word of each mode: zero, half, full.
    static constexpr u32 SMCSET_CURRENT_WORDS[] = {
        SMC_WORD_ZERO_CURRENT,
        SMC_WORD_HALF_CURRENT,
        SMC_WORD_FULL_CURRENT,
    };
    // Mode 3 succeeds without touching or even checking the motor. SMCTASK_Complete passes the
    // stored end current here, so 3 keeps the running current on after a motion.
    if (mode == SMC_END_CURRENT_UNCHANGED) {
        return 0;
    }
    // Modes above 3 are rejected. An unknown motor gets the plain SMC_BAD_CURRENT, and a known one
    // the parameterized code.
    if (mode > SMC_END_CURRENT_UNCHANGED) {
        const SmcMotorRuntime* motor = SMCAPI_Present(handle);
        return motor == nullptr ? SMC_BAD_CURRENT : SMCAPI_Error(motor, SMC_BAD_CURRENT);
    }
    // Modes 0 to 2 index the word table, and the command needs the motor idle.
    return SMCSET_CommandSet(handle, SMCSET_CURRENT_WORDS[mode]);
}

u16 SMC_GainSet(const SmcMotorHandle* handle, u32 gain_ma) {
    SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    // The bits above the low four of board_id give the board type; for example, 0x31 is type 3. On
    // type 3, motor 0 may go to 5000 mA and the others to 3000. Type 2 allows 5000 for every
    // motor, and any other type allows 3000.
    const u16 board_type = motor->board_id >> 4;
    u32 limit = SMCSET_GAIN_LOW;
    if (board_type == 3) {
        limit = motor->motor_number == 0 ? SMCSET_GAIN_HIGH : SMCSET_GAIN_LOW;
    } else if (board_type == 2) {
        limit = SMCSET_GAIN_HIGH;
    }
    // The range is checked before the idle check in SMCSET_RegisterSet, so an over-limit gain is
    // reported even while the motor moves.
    if (gain_ma > limit) {
        return SMCAPI_Error(motor, SMC_BAD_GAIN);
    }
    const u16 status = SMCSET_RegisterSet(handle, SMC_REG_GAIN, gain_ma);
    if (status == 0) {
        // The stored gain is what SMC_MotorInitialize replays; a zero gain is not replayed there.
        motor->gain = gain_ma;
    }
    return status;
}

u16 SMC_SensorMaskSet(const SmcMotorHandle* handle, u32 mask) {
    return SMCSET_RegisterSet(handle, SMC_REG_SENSOR_MASK, mask);
}

u16 SMC_SensorInvertMaskSet(const SmcMotorHandle* handle, u16 mask) {
    const u16 status = SMCSET_RegisterSet(handle, SMC_REG_SENSOR_INVERT, mask);
    if (status == 0) {
        // A successful write implies a present motor, so the handle indexes a valid record here.
        g_smc_motors[*handle].invert_mask = mask;
    }
    return status;
}

u16 SMC_DirectionModeSet(const SmcMotorHandle* handle, u32 mode) {
    // Only modes 0 and 1 are valid. The stored mode is replayed by SMC_MotorInitialize.
    if (mode > 1) {
        const SmcMotorRuntime* motor = SMCAPI_Present(handle);
        return motor == nullptr ? SMC_BAD_DIRECTION_MODE
                                : SMCAPI_Error(motor, SMC_BAD_DIRECTION_MODE);
    }
    const u16 status = SMCSET_CommandSet(handle, mode == 0 ? SMC_WORD_DIRECTION_MODE_0
                                                           : SMC_WORD_DIRECTION_MODE_1);
    if (status == 0) {
        g_smc_motors[*handle].direction_mode = mode;
    }
    return status;
}

u16 SMC_UpdateModeSet(const SmcMotorHandle* handle, u32 mode) {
    const SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    if (mode > 1) {
        return SMCAPI_Error(motor, SMC_BAD_UPDATE_MODE);
    }
    // Mode 1 selects the unsolicited word and mode 0 the polled word; SMC_MotorInitialize selects
    // 1.
    return SMCSET_CommandSet(handle, mode == 1 ? SMC_WORD_UNSOLICITED_MODE : SMC_WORD_POLLED_MODE);
}

u16 SMC_HardwareReset(const SmcMotorHandle* handle) {
    return SMCSET_CommandSet(handle, SMC_WORD_HARDWARE_RESET);
}

u16 SMC_ControlModeSet(const SmcMotorHandle* handle) {
    return SMCSET_CommandSet(handle, SMC_WORD_HARDWARE_RESET);
}

u16 SMC_StepsPerUnitSet(const SmcMotorHandle* handle, double steps_per_unit) {
    SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    // Written as a negated test so that NaN is rejected along with zero and negative values.
    if (!(steps_per_unit > 0.0)) {
        return SMCAPI_Error(motor, SMC_BAD_STEPS_PER_UNIT);
    }
    u16 status = 0;
    // The scale changes only while the motor is idle, and only after both checks pass.
    if (SMCSET_Idle(handle, &status) == nullptr) {
        return status;
    }
    motor->steps_per_unit = steps_per_unit;
    SMCSET_UnitsUpdate(motor);
    return 0;
}

// Returns 0 on success (a 1 would read as an error handle to its callers).
u16 SMC_DualModeSet(const SmcMotorHandle* handle, u32 mode) {
    SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    // The partner record is the one at the index stored in the motor's partner field.
    SmcMotorRuntime* partner = &g_smc_motors[motor->partner];
    // If either motor of the pair is reserved, the change is refused, and this happens before the
    // mode itself is checked.
    if (SMCAPI_FlagTest(motor, SMC_FLAG_RESERVED) || SMCAPI_FlagTest(partner, SMC_FLAG_RESERVED)) {
        return SMCAPI_Error(motor, SMC_MOTOR_RESERVED);
    }
    if (mode > 1) {
        return SMCAPI_Error(motor, SMC_BAD_DUAL_MODE);
    }
    // Mode 0 sets shared bandwidth and half speed on both motors, which halves the velocity limit
    // of the conversions. Mode 1 clears both flags. No board register is written.
    const u16 flags = SMC_FLAG_SHARED_BANDWIDTH | SMC_FLAG_HALF_SPEED;
    SMCAPI_FlagsChange(motor, mode == 0 ? flags : 0, mode == 0 ? 0 : flags);
    SMCAPI_FlagsChange(partner, mode == 0 ? flags : 0, mode == 0 ? 0 : flags);
    return 0;
}

u16 SMC_VelocityUpdate(const SmcMotorHandle* handle, u16 velocity) {
    const SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    u32 status_word = 0;
    u16 status = SMCSET_StatusRead(handle, &status_word, SMCSET_DEBUG);
    if (status != 0) {
        return status;
    }
    // Allowed when stopped, or while running a motion whose status has the host-velocity bit. Any
    // other running motion is reported as reserved.
    if ((status_word & SMC_STATUS_RUNNING) != 0 && (status_word & SMC_STATUS_HOST_VELOCITY) == 0) {
        return SMCAPI_Error(motor, SMC_MOTOR_RESERVED);
    }
    u16 raw = 0;
    // Only the velocity is converted; with with_acceleration false, the acceleration arguments are
    // not used.
    status = SMCAPI_UnsignedConvert(motor, velocity, 0, false, &raw, nullptr);
    return status != 0 ? status : SMCTASK_Write(motor, SMC_REG_VELOCITY, raw);
}

u16 SMC_VelocityUpdateUnits(const SmcMotorHandle* handle, double velocity) {
    const SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    // The magnitude is checked against SMC_VELOCITY_MAX steps/s at U, then truncated to whole
    // steps/s. SMC_VelocityUpdate then applies the controller-unit limit.
    if (!SMCAPI_UnitsWithin(motor, std::fabs(velocity), 0, SMC_VELOCITY_MAX)) {
        return SMCAPI_Error(motor, SMC_BAD_VELOCITY);
    }
    const u16 steps = static_cast<u16>(std::trunc(velocity * motor->effective_steps));
    VBS_Printf(SMCSET_DEBUG, "Velocity = %u\n", steps);
    return SMC_VelocityUpdate(handle, steps);
}

u16 SMC_LastValidUpdate(const SmcMotorHandle* handle, u16 last_valid) {
    const SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    u32 status_word = 0;
    const u16 status = SMCSET_StatusRead(handle, &status_word, SMCSET_DEBUG);
    if (status != 0) {
        return status;
    }
    // Allowed when stopped, or while running a motion whose status has the follow bit. Any other
    // running motion is reported as reserved.
    if ((status_word & SMC_STATUS_RUNNING) != 0 && (status_word & SMC_STATUS_FOLLOW) == 0) {
        return SMCAPI_Error(motor, SMC_MOTOR_RESERVED);
    }
    return SMCTASK_Write(motor, SMC_REG_LAST_VALID, last_valid);
}

u16 SMC_TrajectoryWrite(const SmcMotorHandle* handle, u16 entry, s32 acceleration, u32 steps) {
    const SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    if (entry >= SMC_TRAJECTORY_ENTRIES) {
        return SMCAPI_Error(motor, SMC_BAD_TRAJECTORY_ADDRESS);
    }
    s32 raw = 0;
    // The acceleration is checked and converted to controller units before anything is written.
    // The step count is written as given.
    const u16 status = SMCAPI_SignedAccelerationConvert(motor, acceleration, &raw);
    if (status != 0) {
        return status;
    }
    return SMCTASK_Write8(motor, static_cast<u16>(SMC_REG_TRAJECTORY + entry),
                          static_cast<u32>(raw), steps);
}

u16 SMC_TrajectoryWriteUnits(const SmcMotorHandle* handle, u16 entry, double acceleration,
                             double distance) {
    const SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    // Acceleration is checked by its magnitude, but distance is checked as given, so a negative
    // distance is refused.
    if (!SMCAPI_UnitsWithin(motor, std::fabs(acceleration), 0, SMC_ACCELERATION_MAX)) {
        return SMCAPI_Error(motor, SMC_BAD_ACCELERATION);
    }
    if (!SMCAPI_UnitsWithin(motor, distance, 0, SMCSET_DISTANCE_MAX)) {
        return SMCAPI_Error(motor, SMC_BAD_DISTANCE);
    }
    const s32 steps_acceleration =
        static_cast<s32>(std::trunc(acceleration * motor->effective_steps));
    const u32 steps = static_cast<u32>(std::trunc(distance * motor->effective_steps));
    VBS_Printf(SMCSET_DEBUG, "Accel = %ld, Steps = %lu\n", static_cast<long>(steps_acceleration),
               static_cast<unsigned long>(steps));
    return SMC_TrajectoryWrite(handle, entry, steps_acceleration, steps);
}

u16 SMC_TrajectoryReset(const SmcMotorHandle* handle, bool zero) {
    u32 status_word = 0;
    // Status is read before the presence check, so an absent motor gets its SMC_BAD_MOTOR from the
    // read.
    const u16 status = SMCSET_StatusRead(handle, &status_word, SMCSET_EXPERT);
    if (status != 0) {
        return status;
    }
    const SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    // Refused only while a follow motion runs; an idle motor and other motions accept the reset.
    // zero selects the full reset, otherwise only the head is reset.
    if ((status_word & SMC_STATUS_RUNNING) != 0 && (status_word & SMC_STATUS_FOLLOW) != 0) {
        return SMCAPI_Error(motor, SMC_MOTOR_MOVING);
    }
    return SMCTASK_Command(motor, zero ? SMC_WORD_TRAJ_RESET_ALL : SMC_WORD_TRAJ_HEAD_RESET);
}
