// What SMC's own files share: the motor table, the run-time records and
// the register access of the stepper task.
#pragma once

#include "board/sio/sio.h"
#include "board/smc/smc.h"
#include "host/kernel.h"

struct SmcMotorTable {
    const char* name; // null ends the table
    u16 index;
    u16 board_type;
    u16 reserved;
    u16 board_number;
    u16 motor_number;
    u16 register_base;
    u32 direction_mode;
    u16 invert_mask;
    bool (*present)(); // none: always present
};

struct SmcMotorRuntime {
    const char* name;
    u16 board_id;
    u16 motor_number;
    u16 partner;
    u16 register_base;
    u16 micro_step_rate;
    u16 invert_mask;
    u32 direction_mode;
    double steps_per_unit;
    double effective_steps; // U
    u32 gain;
    u8 end_current;
    u16 last_command;
    NU_TIMER timer;
    SmcCallback start_callback;
    uword start_data;
    SmcCallback stop_callback;
    uword stop_data;
    u16 flags;
    u32 status;
    SioUnsolicitedNode node;
    UNSIGNED stop_tick; // clock of the stop or halt that set SMC_FLAG_STOPPING
};

extern const SmcMotorTable SMC_MOTOR_TABLE[];
extern SmcMotorRuntime* g_smc_motors;
extern u16 g_smc_motor_count;
extern NU_QUEUE g_smc_queue;

inline constexpr u16 SMC_END_CURRENT_UNCHANGED = 3;
// Limits in steps: velocity (steps/s), acceleration (steps/s^2), position.
inline constexpr u32 SMC_VELOCITY_MAX = 6000;
inline constexpr u32 SMC_ACCELERATION_MAX = 18000000;
inline constexpr s32 SMC_POSITION_MAX = 2147483647;
// Ticks a stopped or halted motion waits for the board's "done moving"
// before it ends without one.
inline constexpr UNSIGNED SMC_STOP_GRACE_TICKS = 20;

// The record of a present motor, or null (40005).
SmcMotorRuntime* SMCAPI_Present(const SmcMotorHandle* handle);
// A parameterized error naming the motor.
u16 SMCAPI_Error(const SmcMotorRuntime* motor, u16 code);
// Flag changes, safe against the time-out timer and the SCON receive path:
// they run with interrupts held off.
void SMCAPI_FlagsChange(SmcMotorRuntime* motor, u16 set, u16 clear);
bool SMCAPI_FlagTest(const SmcMotorRuntime* motor, u16 flag);

// A real-unit amount within [low, high] steps divided by U (no limit while
// U is 0).
bool SMCAPI_UnitsWithin(const SmcMotorRuntime* motor, double value, double low, double high);

// Conversions between steps and controller units; the checks give 40008 or
// 40009 for the motor (velocity limit halved with the half-speed flag).
u16 SMCAPI_UnsignedConvert(const SmcMotorRuntime* motor, u16 velocity, u32 acceleration,
                           bool with_acceleration, u16* raw_velocity, u32* raw_acceleration);
u16 SMCAPI_SignedVelocityConvert(const SmcMotorRuntime* motor, s32 velocity, s32* raw);
u16 SMCAPI_SignedAccelerationConvert(const SmcMotorRuntime* motor, s32 acceleration, s32* raw);
u16 SMCAPI_VelocityToSteps(u32 raw);
u32 SMCAPI_AccelerationToSteps(u32 raw);
s32 SMCAPI_SignedAccelerationToSteps(s32 raw);

// Register transfers of 4 bytes (value least significant byte first), or
// 8 for a trajectory entry; `offset` is relative to the motor's base.
u16 SMCTASK_Write(const SmcMotorRuntime* motor, u16 offset, u32 value);
u16 SMCTASK_Read(const SmcMotorRuntime* motor, u16 offset, u32* value);
u16 SMCTASK_Write8(const SmcMotorRuntime* motor, u16 offset, u32 first, u32 second);
u16 SMCTASK_Read8(const SmcMotorRuntime* motor, u16 offset, u32* first, u32* second);
u16 SMCTASK_AbsoluteRead(const SmcMotorRuntime* motor, u16 address, u32* value);
// The wait for the board to take the last command word (register 14).
u16 SMCTASK_CommandWait(const SmcMotorRuntime* motor);
// Wait, then the command word.
u16 SMCTASK_Command(const SmcMotorRuntime* motor, u32 word);
// Answers a requester (no answer to a null callback).
void SMCTASK_AnswerState(SmcCallback callback, uword data, u16 state);
void SMCTASK_AnswerError(SmcCallback callback, uword data, u16 code, bool with_index, u16 index);

void SMC_Task(UNSIGNED argc, VOID* argv);
void SMCTASK_TimerExpired(UNSIGNED id);
