// The carriage's own records and functions, shared by its files.
#pragma once

#include "board/ios/ios.h"
#include "board/lca/lca.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/crg/crg.h"
#include "plot/msv/msv.h"

// Verbose ids of subsystem 103.
inline constexpr VbsMsgId CRG_SERVICE = VBS_SERVICE | CRG_SUBSYSTEM_ID;
inline constexpr VbsMsgId CRG_DEBUG = VBS_DEBUG | CRG_SUBSYSTEM_ID;

// ---- Task states --------------------------------------------------------------------------------

inline constexpr u32 CRG_STATE_IDLE = 0;
inline constexpr u32 CRG_STATE_LEAVE_AWAY = 1; // leave the away-side limit
inline constexpr u32 CRG_STATE_LEAVING = 2;
inline constexpr u32 CRG_STATE_SEEK_HOME = 3;
inline constexpr u32 CRG_STATE_BACK_OFF = 4; // back off the home-side limit
inline constexpr u32 CRG_STATE_HOMED = 5;
inline constexpr u32 CRG_STATE_MOVING = 6;
inline constexpr u32 CRG_STATE_POSITIONING = 7;
inline constexpr u32 CRG_STATE_PLOTTING = 8;

// ---- Countdowns (decremented every 4 ticks while non-zero) -------------------------------------

inline constexpr u8 CRG_COUNT_HOMING = 0;   // homing time-out
inline constexpr u8 CRG_COUNT_SELFTEST = 3; // self-test wait before plot mode
inline constexpr u8 CRG_COUNTDOWNS = 4;

// ---- The motion controller's register block (32-bit words at byte offsets) --------------------

inline constexpr u32 CRG_REG_VERSION = 0;      // high byte major, low byte minor
inline constexpr u32 CRG_REG_CONTROL = 4;      // see the control bits below
inline constexpr u32 CRG_REG_LATCH_HIGH = 8;   // position bits 32-52 (bit 52 the sign)
inline constexpr u32 CRG_REG_LATCH_LOW = 12;   // position bits 0-31
inline constexpr u32 CRG_REG_TRIGGER_LOW = 16; // deceleration trigger position of a moveto
inline constexpr u32 CRG_REG_TRIGGER_HIGH = 20;
inline constexpr u32 CRG_REG_EDGE = 24;      // 30-bit signed, units of 2^23 position units
inline constexpr u32 CRG_REG_AMPLIFIER = 28; // bits 0-2 fault code, 8 reset, 9 enable
inline constexpr u32 CRG_REG_GAIN = 32;      // 0-255
inline constexpr u32 CRG_REG_PLOT_VELOCITY = 36;
inline constexpr u32 CRG_REG_VELOCITY = 40; // current velocity, 27-bit signed
inline constexpr u32 CRG_REG_HOMING_DECEL = 44;
inline constexpr u32 CRG_REG_CHANNEL = 48; // + 4 x channel
inline constexpr u32 CRG_REG_TABLE = 64;   // + 32 x channel + 4 x entry
inline constexpr u32 CRG_REG_BYTES = 128;

// Control word.
inline constexpr u32 CRG_CONTROL_STATE = 0x0000000F; // controller state
inline constexpr u32 CRG_CONTROL_PROFILE_RESET = 1u << 5;
inline constexpr u32 CRG_CONTROL_LATCH = 1u << 6;
inline constexpr u32 CRG_CONTROL_LIMIT_CLEAR = 1u << 7;
inline constexpr u32 CRG_CONTROL_MOTION_CLEAR = 1u << 8;
inline constexpr u32 CRG_CONTROL_REFERENCE = 1u << 9;
inline constexpr u32 CRG_CONTROL_EDGE_ARM = 1u << 10;
inline constexpr u32 CRG_CONTROL_PLOT_RATE = 1u << 12;
inline constexpr u32 CRG_CONTROL_SYNC_RATE = 1u << 13;
inline constexpr u32 CRG_CONTROL_HOME_DIRECTION = 1u << 14;
inline constexpr u32 CRG_CONTROL_LIMIT_MODE = 1u << 15;
inline constexpr u32 CRG_CONTROL_LIMIT_EVENT = 1u << 16;
inline constexpr u32 CRG_CONTROL_MULTI_STEP = 1u << 17;
inline constexpr u32 CRG_CONTROL_REVOLUTIONS = 3u << 19;      // bits 19-20
inline constexpr u32 CRG_CONTROL_REVOLUTION_CLEAR = 7u << 19; // bits 19-21
inline constexpr u32 CRG_CONTROL_DECEL_ON_LIMIT = 1u << 22;

// Amplifier word.
inline constexpr u32 CRG_AMPLIFIER_CODE = 0x7;
inline constexpr u32 CRG_AMPLIFIER_NO_FAULT = 5;
inline constexpr u32 CRG_AMPLIFIER_RESET = 1u << 8;
inline constexpr u32 CRG_AMPLIFIER_ENABLE = 1u << 9;

// Channel control words.
inline constexpr u32 CRG_CHANNEL_COUNT = 0xF; // entries - 1
inline constexpr u32 CRG_CHANNEL_ENABLE = 1u << 16;
inline constexpr u32 CRG_START_TRIGGER = 1u << 19;  // at the deceleration trigger position
inline constexpr u32 CRG_START_PLOT = 1u << 20;     // plot start
inline constexpr u32 CRG_START_RETRACE = 1u << 21;  // retrace
inline constexpr u32 CRG_START_NEXT_REV = 1u << 22; // next revolution
inline constexpr u32 CRG_START_AT_ONCE = 1u << 24;
inline constexpr u32 CRG_CHANNEL_COMMAND = CRG_CHANNEL_ENABLE | (0x3Fu << 19); // 16, 19-24

// The swath interrupt's bit in the data-path interrupt mask, and its source.
inline constexpr u16 CRG_SWATH_IRQ_BIT = 0x0020;
inline constexpr u16 CRG_SWATH_IRQ_SOURCE = 1;

// Controller versions (major x 100 + minor) that change the firmware's paths.
inline constexpr u32 CRG_VERSION_DECEL = 107; // longer tables, decelerate on limit
inline constexpr u32 CRG_VERSION_RATE = 109;  // fixed sync rate

// Controller rates (mRPM).
inline constexpr u32 CRG_RATE_SELFTEST = 600000;
inline constexpr u32 CRG_RATE_FIXED = 229000;

// Velocities in velocity units must lie in [-2^26, 2^26 - 1).
inline constexpr double CRG_VELOCITY_LIMIT = 67108864.0; // 2^26

// ---- Records ----------------------------------------------------------------------------------

#pragma pack(push, 1)
// One acceleration table entry as the firmware sees it.
struct CrgAccelEntry {
    s32 acceleration; // velocity units per tick
    s32 repeat;       // ticks
    u8 valid;
};
#pragma pack(pop)
static_assert(sizeof(CrgAccelEntry) == 9, "an acceleration table entry is 9 bytes");

inline constexpr u8 CRG_TABLE_ENTRIES = 8;

// Working copies of parameter group 30 "carriage": milli values in
// thousandths of their units, the others plain.
struct CrgParameters {
    u16 Mspeed;  // mm/s
    u16 Accel;   // mm/s^2
    s32 Gearing; // thousandths
    s32 Pitch;   // um
    u16 Steps;
    s32 Kamp;    // mA/V
    s32 Imove;   // mA
    s32 Iplot;   // mA
    s32 Ihold;   // mA
    u16 Mtravel; // mm
    u16 Espeed;  // mm/s
    u16 Ispeed;  // mm/s
};

// The ramp a channel was last loaded with: n steps of a, then the remainder
// q once when `remainder` is set.
struct CrgRamp {
    s32 a;
    s32 n;
    s32 q;
    u8 remainder;
};

struct CrgPlotState {
    s32 v1;   // index velocity: one swath width per 2^17 ticks
    s32 vmax; // Mspeed
    s32 a;
    u32 expected;
    u32 completed;
    u32 retraces;
    u8 retrace;                             // a retrace of the current swath has been counted
    u8 ending;                              // the final deceleration is armed
    u8 caught_up;                           // the step multiple has just come back to 1
    u16 error;                              // the fault that aborted plotting
    s32 multiple;                           // swaths per revolution
    s32 pending;                            // swaths still to be skipped
    s32 index_delay;                        // ticks
    u32 drum_speed;                         // mRPM
    double startup;                         // um; 0 until a set-up succeeds
    CrgAccelEntry table[CRG_TABLE_ENTRIES]; // channel 0's padded start ramp
};

inline constexpr u8 CRG_ABORT_SLOTS = 4;
inline constexpr u8 CRG_CHANNELS = 2;

struct CrgCarriage {
    ServerObjects server; // queues, timer, task, current command
    IosPointHandle home;
    IosPointHandle away;
    u8 simulation;
    u8 initialized;
    u8 stopped;  // a stop came during the first positioning
    u8 selftest; // the console's self-test interrupt mode
    u32 state;
    u32 rate;       // the controller rate the conversions use (mRPM)
    double capture; // position latched at the end of homing
    s32 reachable;  // um/s reachable with the last acceleration value
    u16 countdown[CRG_COUNTDOWNS];
    u16 abort_codes[CRG_ABORT_SLOTS]; // by the order of the abort types
    u16 abort_code;                   // the effective one
    CrgParameters params;
    CrgRamp ramp[CRG_CHANNELS];
    u8 loaded[CRG_CHANNELS]; // table entries written per channel
    CrgPlotState plot;
    LcaIrqEntry kept; // the swath interrupt's entry while the self-test mode holds it
    // The controller reports no motion state in this build; tests hold a
    // motion open here to look at the carriage while it moves.
    u8 motion_held;
};

extern CrgCarriage g_crg;

// ---- crg_api.cpp ------------------------------------------------------------------------------

void CRGAPI_AbortCodeUpdate();
// "Carriage" for the system, user, carriage and flyoff aborts, in that order.
void CRGAPI_AbortsRegister();

// ---- crg_task.cpp -----------------------------------------------------------------------------

void CRG_Task(UNSIGNED argc, void* argv);
void CRG_ProgTimer(UNSIGNED id);

// ---- crg_setup.cpp ----------------------------------------------------------------------------

u16 CRG_ParametersRegister();
u16 CRG_ParametersLoad();
u16 CRG_ParameterChanged(u16 key, void* value, u16 size, u16 copy, u16 element, u32 requester);

// The register block and its words.
uword CRG_RegistersGet();
u32 CRG_RegisterRead(u32 offset);
void CRG_RegisterWrite(u32 offset, u32 value);
void CRG_ControlSet(u32 bits);
void CRG_ControlClear(u32 bits);
void CRG_ControlPulse(u32 bits);
// Controller version as major x 100 + minor.
u32 CRG_VersionGet();
// The controller has finished its profile. It reports nothing of the kind
// in this build, so a profile counts as done at once (unless a test holds it).
bool CRG_MotionComplete();

// Conversions at the current rate.
double CRG_ScaleGet();         // position units per um
double CRG_TickRate();         // ticks per second
double CRG_VelocityScaleGet(); // um/s per velocity unit
double CRG_AccelScaleGet();    // um/s^2 per acceleration unit
double CRG_VelocityUnits(double um_per_s);
double CRG_AccelUnits(double um_per_s2);
// Truncation toward zero and rounding away from zero into an s32 (saturated;
// NaN gives 0).
s32 CRG_Trunc32(double value);
s32 CRG_RoundAway(double value);
// Rates: the sync rate and the plot rate, and their selection (a pulse of
// the control bit, and the rate the conversions use from then on).
u32 CRG_SyncRateGet();
u32 CRG_PlotRateGet();
void CRG_SyncRateSelect();
void CRG_PlotRateSelect();

// Acceleration tables.
s32 CRG_AccelValueGet();
u16 CRG_AccelTableLoad(u8 channel, s32 vs, s32 ve, s32 a);
void CRG_AccelTableWrite(u8 channel, const CrgAccelEntry* table);
void CRG_AccelTableRead(u8 channel, CrgAccelEntry* table, u8 count);
// The distance the channel's loaded ramp covers (position units).
double CRG_RampDistance(u8 channel);
// Drops the entries that would run no tick and closes the gaps.
void CRG_TableCompact(CrgAccelEntry* table);

// Drive.
void CRG_GainSet(u8 kind);
inline constexpr u8 CRG_GAIN_OFF = 0;
inline constexpr u8 CRG_GAIN_MOVE = 1;
inline constexpr u8 CRG_GAIN_PLOT = 2;
inline constexpr u8 CRG_GAIN_HOLD = 3;
void CRG_ChannelStart(u8 channel);
void CRG_ChannelCommand(u8 channel, u32 bits);
void CRG_AmplifierReset();
// The amplifier's fault text; null for "no fault".
const char* CRG_AmplifierFaultText(u32 code);
u16 CRG_LimitCheck();
void CRG_MotionReset();
double CRG_PositionLatch();
// A velocity register's 27-bit two's complement value.
s32 CRG_VelocityRegisterRead(u32 offset);
double CRG_LatchedPositionRead();

// ---- crg_plot.cpp -----------------------------------------------------------------------------

u16 CRG_SyncRunProcess(MsgRecord* msg);
// Revolution padding and the index-delay prefix of a channel's table.
void CRG_RevolutionPad(u8 channel);
void CRG_IndexDelayPrefix(u8 channel);
void CRG_StepMultipleAdjust();

// ---- crg_mop.cpp ------------------------------------------------------------------------------

void CRGMOP_Initialize();
u16 CRG_ConsoleReplyCallback(MsgRecord* msg, void* data);
