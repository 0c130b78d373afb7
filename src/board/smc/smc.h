// SMC: the stepper motors (subsystem id 70).
//
// The autoloader's five stepper motors sit on SCON satellite boards, each
// driven by the board's stepper controller through a block of registers.
// Callers find a motor once by name, then pass its handle to every
// operation. Motion commands (7001-7006) go to the stepper task "SMCTSK  ",
// which writes the register sequences and answers through the caller's
// callback; settings and queries read and write the registers at once from
// the caller's task. Every operation returns 0, an error code of group 70
// or a parameterized error naming the motor.
#pragma once

#include "board/sif/sif.h"
#include "framework/msg/msg.h"
#include "host/types.h"

inline constexpr u16 SMC_SUBSYSTEM_ID = 70;

using SmcMotorHandle = u16;
// Answer callback of the motion commands: (answer message, user data); it
// owns the message and releases it.
using SmcCallback = void (*)(MsgRecord* message, uword user_data);

// Error codes of group 70.
inline constexpr u16 SMC_SOFTWARE_ERROR = 40001;
inline constexpr u16 SMC_CAN_ERROR = 40002;
inline constexpr u16 SMC_MOTOR_MOVING = 40003;
inline constexpr u16 SMC_MOTOR_RESERVED = 40004;
inline constexpr u16 SMC_BAD_MOTOR = 40005;
inline constexpr u16 SMC_BAD_TRAJECTORY_ADDRESS = 40006;
inline constexpr u16 SMC_BAD_PARAMETER = 40007;
inline constexpr u16 SMC_BAD_VELOCITY = 40008;
inline constexpr u16 SMC_BAD_ACCELERATION = 40009;
inline constexpr u16 SMC_BAD_MICRO_STEP = 40010;
inline constexpr u16 SMC_BAD_CURRENT = 40011;
inline constexpr u16 SMC_BAD_DIRECTION_MODE = 40012;
inline constexpr u16 SMC_REMOTE_NOT_PROCESSING = 40013;
inline constexpr u16 SMC_NAME_NOT_FOUND = 40014;
inline constexpr u16 SMC_HIT_HOME = 40015;
inline constexpr u16 SMC_HIT_AWAY = 40016;
inline constexpr u16 SMC_TIMED_OUT = 40017;
inline constexpr u16 SMC_HARDWARE_CHECK_FAILED = 40018;
inline constexpr u16 SMC_BAD_GAIN = 40019;
inline constexpr u16 SMC_INIT_FAILED = 40020;
inline constexpr u16 SMC_REMOTE_NOT_INITIALIZED = 40021;
inline constexpr u16 SMC_BAD_UPDATE_MODE = 40022;
inline constexpr u16 SMC_BAD_POSITION = 40023;
inline constexpr u16 SMC_BAD_STEPS_PER_UNIT = 40024;
inline constexpr u16 SMC_BAD_DISTANCE = 40025;
inline constexpr u16 SMC_NOT_CONFIGURED = 40026;
inline constexpr u16 SMC_BANDWIDTH_USED = 40027;
inline constexpr u16 SMC_BAD_DUAL_MODE = 40028;
inline constexpr u16 SMC_STOPPED =
    40029; // answer of a motion ended by a stop or halt with a callback

// Motion command codes.
inline constexpr u16 SMC_CMD_NONE = 7000;
inline constexpr u16 SMC_CMD_MOVE_ABSOLUTE = 7001;
inline constexpr u16 SMC_CMD_MOVE_RELATIVE = 7002;
inline constexpr u16 SMC_CMD_HOME = 7003;
inline constexpr u16 SMC_CMD_RUN = 7004;
inline constexpr u16 SMC_CMD_FOLLOW = 7005;
inline constexpr u16 SMC_CMD_START = 7006;

// Register offsets of a motor's block.
inline constexpr u16 SMC_REG_VELOCITY = 1;
inline constexpr u16 SMC_REG_ACCELERATION = 2;
inline constexpr u16 SMC_REG_MICRO_DIVISOR = 3;
inline constexpr u16 SMC_REG_MAX_VELOCITY = 4;
inline constexpr u16 SMC_REG_STEPS = 5;
inline constexpr u16 SMC_REG_POSITION = 6;
inline constexpr u16 SMC_REG_TARGET = 7;
inline constexpr u16 SMC_REG_CURRENT_MOVE = 8;
inline constexpr u16 SMC_REG_LAST_VALID = 9;
inline constexpr u16 SMC_REG_STATUS = 10;
inline constexpr u16 SMC_REG_SENSOR_MASK = 11;
inline constexpr u16 SMC_REG_SENSOR_INVERT = 12;
inline constexpr u16 SMC_REG_GAIN = 13;
inline constexpr u16 SMC_REG_COMMAND = 14;
inline constexpr u16 SMC_REG_DIAGNOSTIC = 15;
inline constexpr u16 SMC_REG_TRAJECTORY = 16;
inline constexpr u16 SMC_TRAJECTORY_ENTRIES = 16;
inline constexpr u16 SMC_REG_DRIVER_FAULT = 0x109; // absolute board register

// Command words of register 14.
inline constexpr u32 SMC_WORD_STOP = 15;
inline constexpr u32 SMC_WORD_HALT = 16;
inline constexpr u32 SMC_WORD_GO = 17;
inline constexpr u32 SMC_WORD_RELATIVE = 18;
inline constexpr u32 SMC_WORD_ABSOLUTE = 19;
inline constexpr u32 SMC_WORD_FULL_CURRENT = 20;
inline constexpr u32 SMC_WORD_HALF_CURRENT = 21;
inline constexpr u32 SMC_WORD_ZERO_CURRENT = 22;
inline constexpr u32 SMC_WORD_TOWARDS_HOME = 25;
inline constexpr u32 SMC_WORD_AWAY_FROM_HOME = 26;
inline constexpr u32 SMC_WORD_NORMAL_MODE = 27;
inline constexpr u32 SMC_WORD_VELOCITY_MODE = 28;
inline constexpr u32 SMC_WORD_FOLLOW_MODE = 29;
inline constexpr u32 SMC_WORD_TRAJ_HEAD_RESET = 30;
inline constexpr u32 SMC_WORD_TRAJ_RESET_ALL = 31;
inline constexpr u32 SMC_WORD_DIRECTION_MODE_0 = 32;
inline constexpr u32 SMC_WORD_DIRECTION_MODE_1 = 33;
inline constexpr u32 SMC_WORD_HARDWARE_RESET = 34;
inline constexpr u32 SMC_WORD_UNSOLICITED_MODE = 35;
inline constexpr u32 SMC_WORD_POLLED_MODE = 36;
inline constexpr u32 SMC_WORD_ACKNOWLEDGE = 37;

// Status word bits.
inline constexpr u32 SMC_STATUS_ENABLED = 1u << 0;
inline constexpr u32 SMC_STATUS_RUNNING = 1u << 1;
inline constexpr u32 SMC_STATUS_AWAY = 1u << 2;
inline constexpr u32 SMC_STATUS_DONE = 1u << 3;
inline constexpr u32 SMC_STATUS_CURRENT_SHIFT = 4;
inline constexpr u32 SMC_STATUS_TOP_SPEED = 1u << 6;
inline constexpr u32 SMC_STATUS_ACCELERATING = 1u << 7;
inline constexpr u32 SMC_STATUS_ERROR_SHIFT = 8;
inline constexpr u32 SMC_STATUS_ERROR = 1u << 12;
inline constexpr u32 SMC_STATUS_AT_HOME = 1u << 13;
inline constexpr u32 SMC_STATUS_AT_AWAY = 1u << 14;
inline constexpr u32 SMC_STATUS_ABSOLUTE = 1u << 15;
inline constexpr u32 SMC_STATUS_FOLLOW = 1u << 16;
inline constexpr u32 SMC_STATUS_HOST_VELOCITY = 1u << 17;
inline constexpr u32 SMC_STATUS_GAIN_SET = 1u << 18;
inline constexpr u32 SMC_STATUS_DIRECTION_SET = 1u << 19;
inline constexpr u32 SMC_STATUS_SENSOR_SHIFT = 22;
inline constexpr u32 SMC_STATUS_DIRECTION_MODE = 1u << 30;
inline constexpr u32 SMC_STATUS_UNSOLICITED = 1u << 31;

// ---- Start-up and task ---------------------------------------------------------------------
// Creates the stepper task and its queue and sets up every motor.
void SMC_Initialize();

// ---- Register access --------------------------------------------------------------------
// The carrier of the motor register transfers. Without one (the default) a
// write is only traced and a read gives 0, as no board is contacted; a
// carrier returns 0 or an error code and fills the data of a read.
struct SmcRegisterAccess {
    u16 (*write)(const SconMessage* message);
    u16 (*read)(SconMessage* message);
};
// Installs the carrier; null goes back to the default.
void SMC_RegisterAccessSet(const SmcRegisterAccess* access);
// The unsolicited status callback (registered for every present motor's
// status register): true when the message matched a motor.
bool SMC_UnsolicitedStatus(u16 board_id, u16 register_address, const u8* data);

// ---- Lookup -----------------------------------------------------------------------------------
u16 SMC_MotorIdGet(const char* name, SmcMotorHandle* handle);
const char* SMC_MotorNameGet(const SmcMotorHandle* handle);
u16 SMC_MotorReleaseMark(const SmcMotorHandle* handle);
// Motors of the table (present or not).
u16 SMC_MotorCount();
// Flags of the run-time record (bit 0 present, 1 reserved, 2 running ...),
// the board id, motor number and register base, for the console's list.
struct SmcMotorInfo {
    const char* name;
    u16 board_id;
    u16 motor_number;
    u16 register_base;
    u16 flags;
};
u16 SMC_MotorInfoGet(u16 index, SmcMotorInfo* info);
inline constexpr u16 SMC_FLAG_PRESENT = 1u << 0;
inline constexpr u16 SMC_FLAG_RESERVED = 1u << 1;
inline constexpr u16 SMC_FLAG_RUNNING = 1u << 2;
inline constexpr u16 SMC_FLAG_TIMED_OUT = 1u << 3;
inline constexpr u16 SMC_FLAG_SHARED_BANDWIDTH = 1u << 4;
inline constexpr u16 SMC_FLAG_BOARD_SHARED = 1u << 5;
inline constexpr u16 SMC_FLAG_HALF_SPEED = 1u << 6;
inline constexpr u16 SMC_FLAG_NOTIFIED = 1u << 7;
inline constexpr u16 SMC_FLAG_STOPPING = 1u << 8; // a stop or halt was written while running

// ---- Motion commands ------------------------------------------------------------------------
u16 SMC_MoveAbsolute(const SmcMotorHandle* handle, u16 velocity, u32 acceleration, s32 position,
                     uword user_data, SmcCallback callback);
u16 SMC_MoveRelative(const SmcMotorHandle* handle, u16 velocity, u32 acceleration, s32 distance,
                     uword user_data, SmcCallback callback);
u16 SMC_Home(const SmcMotorHandle* handle, u16 velocity, uword user_data, SmcCallback callback);
u16 SMC_Run(const SmcMotorHandle* handle, s32 velocity, uword user_data, SmcCallback callback);
u16 SMC_Follow(const SmcMotorHandle* handle, u16 velocity, u16 last_valid, u8 direction,
               uword user_data, SmcCallback callback);
u16 SMC_MoveAbsoluteUnits(const SmcMotorHandle* handle, double velocity, double acceleration,
                          double position, uword user_data, SmcCallback callback);
u16 SMC_MoveRelativeUnits(const SmcMotorHandle* handle, double velocity, double acceleration,
                          double distance, uword user_data, SmcCallback callback);
u16 SMC_HomeUnits(const SmcMotorHandle* handle, double velocity, uword user_data,
                  SmcCallback callback);
u16 SMC_RunUnits(const SmcMotorHandle* handle, double velocity, uword user_data,
                 SmcCallback callback);
u16 SMC_FollowUnits(const SmcMotorHandle* handle, double velocity, u16 last_valid, u8 direction,
                    uword user_data, SmcCallback callback);
// Start currents: 1 half, 2 full; end currents 0 zero, 1 half, 2 full, 3
// unchanged; time-out in ms, -1 none.
u16 SMC_MotorStart(const SmcMotorHandle* handle, u8 start_current, u8 end_current, s32 timeout_ms,
                   uword user_data, SmcCallback callback);
u16 SMC_MotorStop(const SmcMotorHandle* handle, uword user_data, SmcCallback callback);
u16 SMC_MotorHalt(const SmcMotorHandle* handle, uword user_data, SmcCallback callback);
u16 SMC_MotorInitialize(const SmcMotorHandle* handle);

// ---- Queries ----------------------------------------------------------------------------------
u16 SMC_MotorStatusRead(const SmcMotorHandle* handle, u32* status);
bool SMC_MotorMovingQuery(const SmcMotorHandle* handle);
u16 SMC_PositionGet(const SmcMotorHandle* handle, s32* position);
u16 SMC_PositionGetUnits(const SmcMotorHandle* handle, double* position);
u16 SMC_RegisterRead(const SmcMotorHandle* handle, u16 parameter, u32* value);
u16 SMC_RegisterReadUnits(const SmcMotorHandle* handle, u16 parameter, double* value);
u16 SMC_TrajectoryRead(const SmcMotorHandle* handle, u16 entry, s32* acceleration, u32* steps);
u16 SMC_TrajectoryReadUnits(const SmcMotorHandle* handle, u16 entry, double* acceleration,
                            double* distance);

// ---- Settings ---------------------------------------------------------------------------------
u16 SMC_PositionSet(const SmcMotorHandle* handle, s32 position);
u16 SMC_PositionSetUnits(const SmcMotorHandle* handle, double position);
u16 SMC_MicroStepSet(const SmcMotorHandle* handle, u8 rate);
u16 SMC_CurrentSet(const SmcMotorHandle* handle, u8 mode);
u16 SMC_GainSet(const SmcMotorHandle* handle, u32 gain_ma);
u16 SMC_SensorMaskSet(const SmcMotorHandle* handle, u32 mask);
u16 SMC_SensorInvertMaskSet(const SmcMotorHandle* handle, u16 mask);
u16 SMC_DirectionModeSet(const SmcMotorHandle* handle, u32 mode);
u16 SMC_UpdateModeSet(const SmcMotorHandle* handle, u32 mode);
u16 SMC_HardwareReset(const SmcMotorHandle* handle);
// Stops the motor's controller and puts it back into its control mode (the
// same control word as the hardware reset); 40003 while the motor moves.
u16 SMC_ControlModeSet(const SmcMotorHandle* handle);
u16 SMC_StepsPerUnitSet(const SmcMotorHandle* handle, double steps_per_unit);
u16 SMC_DualModeSet(const SmcMotorHandle* handle, u32 mode);
u16 SMC_VelocityUpdate(const SmcMotorHandle* handle, u16 velocity);
u16 SMC_VelocityUpdateUnits(const SmcMotorHandle* handle, double velocity);
u16 SMC_LastValidUpdate(const SmcMotorHandle* handle, u16 last_valid);
u16 SMC_TrajectoryWrite(const SmcMotorHandle* handle, u16 entry, s32 acceleration, u32 steps);
u16 SMC_TrajectoryWriteUnits(const SmcMotorHandle* handle, u16 entry, double acceleration,
                             double distance);
u16 SMC_TrajectoryReset(const SmcMotorHandle* handle, bool zero);

// ---- Console ----------------------------------------------------------------------------------
void SMCMOP_Initialize();
void SMCMOP_ErrorPrint(u16 code);
