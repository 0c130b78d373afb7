// DRS: the drum servo (subsystem id 47).
//
// The drum servo spins, positions, stops and torques the imaging drum. Its
// interface is asynchronous: every command function checks its request,
// queues one command message (4700-4707) for the servo task "DRSTSK  " and
// returns a status at once; the command's outcome reaches the caller later
// through the completion callback it passed. The servo completes a command
// by turning the command's own message into a state message (state 1) or an
// error message and calling callback(message, data); the callback owns the
// message from then on and releases it. A null callback is not answered.
//
// Units: positions in millidegrees, velocities in thousandths of RPM (the
// sign selects the direction), torque in thousandths of a newton-metre.
#pragma once

#include "framework/msg/msg.h"
#include "host/types.h"

inline constexpr u16 DRS_SUBSYSTEM_ID = 47;
inline constexpr u16 DRS_MAJOR = 2;
inline constexpr u16 DRS_MINOR = 17;

// ---- Commands ---------------------------------------------------------------------------------

inline constexpr u16 DRS_MSG_IDLE = 4700;
inline constexpr u16 DRS_MSG_INIT = 4701;
inline constexpr u16 DRS_MSG_SPIN = 4702;
inline constexpr u16 DRS_MSG_MOVE = 4703;
inline constexpr u16 DRS_MSG_STOP = 4704; // sent to the high-priority queue
inline constexpr u16 DRS_MSG_TORQUE = 4705;
inline constexpr u16 DRS_MSG_STOP_AT = 4706;
inline constexpr u16 DRS_MSG_SPIN_DOWN = 4707;

// ---- Error codes of group 47 ------------------------------------------------------------------

inline constexpr u16 DRS_SOFTWARE_ERROR = 37701;
inline constexpr u16 DRS_TIMED_OUT = 37702;
inline constexpr u16 DRS_RESERVED = 37703;
inline constexpr u16 DRS_OVERFLOW = 37704;
inline constexpr u16 DRS_TACH_SIMULATOR = 37705;
inline constexpr u16 DRS_PREEMPTED = 37706;
inline constexpr u16 DRS_MISSING_INTERRUPTS = 37707;
inline constexpr u16 DRS_VELOCITY_RANGE = 37708;
inline constexpr u16 DRS_HARDWARE_MISSING = 37709;
inline constexpr u16 DRS_COUNTER_OVERFLOW = 37710;
inline constexpr u16 DRS_TORQUE_RANGE = 37711;
inline constexpr u16 DRS_NOT_SETTLING = 37712;
inline constexpr u16 DRS_TORQUE_VELOCITY = 37713;
inline constexpr u16 DRS_VELOCITY_ERROR = 37714;
inline constexpr u16 DRS_ZERO_VELOCITY = 37715;
inline constexpr u16 DRS_POSITION_FAILED = 37716;
inline constexpr u16 DRS_CALLBACKS_FULL = 37717;
inline constexpr u16 DRS_NOT_INITIALIZED = 37718;
inline constexpr u16 DRS_PATCH_RANGE = 37719;

// ---- Records ----------------------------------------------------------------------------------

// Completion and fault callback: (message, client data); the callback
// releases the message. Its result is not looked at.
using DrsCallback = u16 (*)(MsgRecord* msg, void* data);

#pragma pack(push, 1)
struct DrsStatus {
    s32 Position;      // millidegrees
    s32 Velocity;      // thousandths of RPM
    s32 RotationCount; // the servo's revolution counter
    u8 reserved[4];    // not filled by the drum servo
    u8 Busy;           // 1 from the task's acceptance of a command until its answer
    u8 Idle;           // the servo's idle flag
    s32 RotationReference;
    s32 PositionReference; // millidegrees
};
#pragma pack(pop)
static_assert(sizeof(DrsStatus) == 26, "the drum status record is packed");

// The patchable tuning values, in thousandths of their units.
struct DrsServoParams {
    s32 Jl;      // kg-m^2
    s32 Ipk;     // A
    s32 Icts;    // A
    s32 MaxAcc;  // rad/s^2
    s32 BwPos;   // Hz
    s32 BwVel;   // Hz
    s32 MaxPacc; // rad/s^2
};

// ---- Start-up ---------------------------------------------------------------------------------

// Registry, queues, timer and task, console block, error list, parameter
// group 1 "drum", the outputs and the servo interrupt, the aborts, the servo
// set-up; the drum starts simulated.
void DRS_Initialize();

// ---- Commands (0: queued; else the refusal, nothing queued) -----------------------------------

u16 DRS_DrumIdle(void* data, DrsCallback callback);
u16 DRS_DrumInit(void* data, DrsCallback callback);
u16 DRS_DrumSpin(void* data, DrsCallback callback, s32 velocity);
u16 DRS_DrumSpinDown(void* data, DrsCallback callback);
u16 DRS_DrumMove(void* data, DrsCallback callback, s32 position, s32 velocity, u8 shortest);
// As DRS_DrumMove; the move then has to come to rest within the settle time.
u16 DRS_DrumMoveWaitStable(void* data, DrsCallback callback, s32 position, s32 velocity,
                           u8 shortest);
// Pre-empts the running command.
u16 DRS_DrumStop(void* data, DrsCallback callback);
u16 DRS_DrumStopAt(void* data, DrsCallback callback, s32 position);
u16 DRS_DrumTorque(void* data, DrsCallback callback, s32 torque);
// The checks every motion command passes before it is queued (the command
// code of an unknown command is fatal).
u16 DRS_CommandCheck(u16 cmd_code);

// ---- State ------------------------------------------------------------------------------------

u8 DRS_IsInitialized();
u8 DRS_IsSpinning();
// With on, switches drum simulation on; off changes nothing. Returns 0.
u16 DRS_SimulationSet(u32 ignored, u8 on);
u16 DRS_SimulationGet(u32 ignored, u8* simulated);
u16 DRS_EncoderLinesGet(u32* lines);
u16 DRS_DrumDiameterGet(u32* diameter); // micrometres
u16 DRS_PositionGet(s32* position);     // millidegrees
u16 DRS_MaxVelocityGet(s32* velocity);  // thousandths of RPM
// The last commanded spin velocity; 37718 while the drum is not initialised
// or a stop has left the target unknown.
u16 DRS_TargetVelocityGet(u32* velocity);
// 37707 when the servo has missed interrupts.
u16 DRS_WatchdogCheck();
u16 DRS_StatusGet(DrsStatus* status);

// ---- Client callbacks: every servo fault is posted to each --------------------------------------

inline constexpr u8 DRS_CALLBACK_SLOTS = 3;
u16 DRS_CallbackRegister(void* data, DrsCallback callback);
u16 DRS_CallbackUnregister(DrsCallback callback);

// ---- Servo tuning patch (working copies only; the stored values stay) ---------------------------

u16 DRS_ServoParamsGet(DrsServoParams* params); // the stored values
u16 DRS_ServoParamsSet(const DrsServoParams* params);

// ---- Aborts -------------------------------------------------------------------------------------

// Registered as "Drum" for the system, user, drum and flyoff aborts.
void DRS_AbortCallback(u32 type, u32 code);
