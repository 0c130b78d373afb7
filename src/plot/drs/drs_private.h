// The drum servo's own records and functions, shared by its files.
#pragma once

#include "board/ios/ios.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/drs/drs.h"
#include "plot/drs/drs_traj.h"
#include "plot/msv/msv.h"

// Verbose ids of subsystem 47.
inline constexpr VbsMsgId DRS_SERVICE = VBS_SERVICE | DRS_SUBSYSTEM_ID;
inline constexpr VbsMsgId DRS_EXPERT = VBS_EXPERT | DRS_SUBSYSTEM_ID;
inline constexpr VbsMsgId DRS_DEBUG = VBS_DEBUG | DRS_SUBSYSTEM_ID;

// ---- Servo states ---------------------------------------------------------------------------

inline constexpr u8 DRS_STATE_IDLE = 0;
inline constexpr u8 DRS_STATE_BRAKE_RELEASE = 1;
inline constexpr u8 DRS_STATE_DRIVE_ENABLE = 2;
inline constexpr u8 DRS_STATE_INDEX_SEARCH = 3;
inline constexpr u8 DRS_STATE_INDEX_WAIT = 4;
inline constexpr u8 DRS_STATE_RAMP_TO_ZERO = 5;
inline constexpr u8 DRS_STATE_VELOCITY = 6;
inline constexpr u8 DRS_STATE_POSITION = 7;
inline constexpr u8 DRS_STATE_TORQUE = 10;

// ---- Fault word bits --------------------------------------------------------------------------

inline constexpr u16 DRS_FAULT_INTERRUPTS = 0x01; // servo interrupts missed
inline constexpr u16 DRS_FAULT_ABORT = 0x02;      // abort active
inline constexpr u16 DRS_FAULT_OVERFLOW = 0x04;   // position counter overflow
inline constexpr u16 DRS_FAULT_TORQUE = 0x08;     // above 100 RPM in torque mode
inline constexpr u16 DRS_FAULT_VELOCITY = 0x10;   // velocity error exceeded

// ---- Countdowns (decremented every 4 ticks while non-zero) -------------------------------------

inline constexpr u8 DRS_COUNT_INDEX = 0;  // index search time-out
inline constexpr u8 DRS_COUNT_DRIVE = 3;  // drive sequencing
inline constexpr u8 DRS_COUNT_MOTION = 4; // non-zero while the servo reports motion
inline constexpr u8 DRS_COUNTDOWNS = 5;

// ---- The servo's register block (16-bit words at byte offsets) --------------------------------

inline constexpr u32 DRS_REG_VERSION = 0;  // high byte major, low byte minor; read only
inline constexpr u32 DRS_REG_CONTROL = 4;  // low byte sample period - 1, bit 8 drive direction
inline constexpr u32 DRS_REG_CLEARED = 16; // cleared by every init
inline constexpr u32 DRS_REG_UFS = 20;     // full-scale drive
inline constexpr u32 DRS_REG_STATUS = 32;  // bit 0: servo interrupts missed
inline constexpr u32 DRS_REG_BYTES = 64;
inline constexpr u16 DRS_CONTROL_DIRECTION = 0x0100;
inline constexpr u16 DRS_STATUS_MISSED = 0x0001;
inline constexpr u16 DRS_WATCHDOG_VERSION = 0x105;

// The servo interrupt's bit in the data-path interrupt mask.
inline constexpr u16 DRS_IRQ_BIT = 0x8000;

// ---- Records ----------------------------------------------------------------------------------

// Working copies of parameter group 1 "drum": the milli values in
// thousandths of their units, the others plain.
struct DrsParameters {
    s32 MaxJerk;
    s32 MaxAcc;
    s32 MaxPacc;
    s32 MaxVel;
    s32 TSamp;
    s32 BwVel;
    s32 Kvp;
    s32 Kvi;
    s32 Ifs;
    u16 Ufs;
    s32 Kt;
    s32 Np;
    s32 Jl;
    s32 Ipk;
    s32 Icts;
    s32 BwPos;
    s32 Kpp;
    s32 Kpi;
    s32 Kpd;
    s32 Kvf;
    s32 Kpf;
    s32 TSettle;
    u16 DrvDir;
    u16 MaxVerr;
    s32 MaxPerr;
};

// A controller coefficient: value = mantissa x 2^-exponent.
struct DrsCoefficient {
    s32 mantissa;
    s32 exponent;
};

inline constexpr u8 DRS_CV_ENTRIES = 7;
inline constexpr u8 DRS_CP_ENTRIES = 9;

// What the servo set-up derives from the working copies.
struct DrsDerived {
    s32 counts;               // counts per revolution
    s32 half;                 // half a revolution
    s32 half_negative;        // minus half a revolution
    s32 position_error_limit; // counts with 8 fraction bits
    u32 settle_samples;
    s16 peak_limit;
    s16 continuous_limit;
    s16 continuous_limit_copy; // the interrupt's own copy
    DrsCoefficient cv[DRS_CV_ENTRIES];
    DrsCoefficient cp[DRS_CP_ENTRIES];
};

// The servo status block and the words the servo interrupt keeps. Nothing
// updates them in this build: the servo interrupt is a no-op.
struct DrsServoBlock {
    s32 position; // counts
    s32 velocity; // counts per sample, 8 fraction bits
    s32 revolutions;
    u8 idle;
    s32 revolution_reference;
    s32 position_reference;
    u8 revolutions_invalid;
    s32 commanded_position; // counts, 8 fraction bits
    s32 commanded_velocity; // counts per sample, 8 fraction bits
    s32 profile_sample;     // the interrupt's place in the running profile
};

// The planner's memory between commands.
struct DrsPlanner {
    double start_position; // counts
    double end_position;
    double move_target;
    double start_velocity; // counts per sample
    double final_velocity;
    double stop_distance; // counts
    s32 window_start;     // counts in [0, counts per revolution)
    s32 window_end;
    DrsTrajectoryTable active;
    DrsTrajectoryTable stop; // the deceleration saved by the last velocity change
};

inline constexpr u8 DRS_ABORT_SLOTS = 4;

struct DrsServo {
    ServerObjects server; // queues, timer, task, current command
    IosPointHandle enable;
    IosPointHandle brake;
    u8 simulation;
    u8 initialized;
    u8 busy;
    u8 resync;
    u8 running;
    u8 done;
    u8 spinning;
    u8 stable;
    u8 wait_stable;
    u8 state;
    s32 spin_velocity; // thousandths of RPM
    s32 torque_drive;
    u16 fault;
    u16 reported;
    u16 countdown[DRS_COUNTDOWNS];
    u16 abort_codes[DRS_ABORT_SLOTS]; // by the order of DRS_ABORT_TYPES
    u16 abort_code;                   // the effective one
    ServerClient clients[DRS_CALLBACK_SLOTS];
    DrsParameters params;
    DrsDerived derived;
    DrsServoBlock servo;
    DrsPlanner planner;
};

extern DrsServo g_drs;

// ---- drs_api.cpp ------------------------------------------------------------------------------

// The effective abort code from the slots.
void DRSAPI_AbortCodeUpdate();

// ---- drs_task.cpp -----------------------------------------------------------------------------

void DRS_Task(UNSIGNED argc, void* argv);
void DRS_ProgTimer(UNSIGNED id);
u16 DRS_FaultCheck();
void DRS_TrajectoryStart();
// Masks the servo interrupt and hands back whether it was enabled.
bool DRS_IrqMask();
void DRS_IrqRestore(bool enabled);

// ---- drs_setup.cpp ----------------------------------------------------------------------------

// Parameter group 1 "drum".
u16 DRS_ParametersRegister();
u16 DRS_ParametersLoad();
u16 DRS_ParameterChanged(u16 key, void* value, u16 size, u16 copy, u16 element, u32 requester);
void DRS_ServoSetup();
void DRS_VelocityCoefficientsCompute();
void DRS_PositionCoefficientsCompute();
void DRS_SettleSamplesCompute();
// Fills `out` from x (keeps `out` when |x| is above 2^30).
void DRS_CoefficientForm(double x, DrsCoefficient* out);
// The plant gain K0 from the working copies.
double DRS_PlantGain();
// The servo's register block and its words.
uword DRS_RegistersGet();
u16 DRS_RegisterRead(u32 offset);
void DRS_RegisterWrite(u32 offset, u16 value);
// Sample period in seconds; unit conversions for the planners.
double DRS_SamplePeriod();
double DRS_DegreesToCounts(double degrees);
double DRS_RpmToCps(double rpm);

// ---- drs_traj.cpp -----------------------------------------------------------------------------

// The table builders: into the active table, a velocity change with `save`
// also into the saved stop table. False when the profile is too long.
bool DRS_VtvTableBuild(double dv, u8 save);
bool DRS_PtpTableBuild(double d, double rpm);
// The planners: 0, or 37704 when the profile is too long for a table (the
// servo is left as it was).
u16 DRS_VelocityPlan(double rpm);
u16 DRS_MovePlan(double degrees, double rpm, u8 shortest);
void DRS_StopAtPlan(double degrees);
void DRS_TrajectoryTableFinish(DrsTrajectoryTable* table);
void DRS_RotationReferenceRefresh();
double DRS_AngleNormalize(double degrees);

// ---- drs_mop.cpp ------------------------------------------------------------------------------

void DRSMOP_Initialize();
u16 DRS_ConsoleReplyCallback(MsgRecord* msg, void* data);

// ---- Stand-ins for the servo interrupt, for tests --------------------------------------------
// The servo interrupt keeps the motion countdown armed while the drum moves
// and flags its faults; in this build it does nothing, so tests arm the
// countdown and raise fault bits themselves. Simulation can only be
// switched off here.

void DRSTEST_MotionSet(u16 count);
void DRSTEST_FaultSet(u16 bits);
void DRSTEST_SimulationSet(u8 on);
void DRSTEST_InitializedSet(u8 on);
