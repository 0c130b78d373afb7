// CRG: the carriage (subsystem id 103).
//
// The carriage moves the exposure head along the drum, driven by a stepper
// motor through a motion controller that runs acceleration tables in ticks of
// the drum revolution. Its interface is asynchronous, like the drum servo's:
// a command function checks its request, queues one command message
// (10300-10306) for the carriage task "CRGTSK  " and returns a status at once;
// the outcome reaches the caller through the completion callback it passed,
// as the command's own message turned into a state message (state 1) or an
// error message. The callback releases the message. A null callback is not
// answered.
//
// Units: positions in micrometres, velocities in micrometres per second,
// drum speeds in thousandths of RPM. While plotting, the carriage module sets
// plot mode up (CRG_PlotSetup), starts it (CRG_SyncTestRun) and calls
// CRG_PlotIndexUpdate once per swath from its swath interrupt.
#pragma once

#include "framework/msg/msg.h"
#include "host/types.h"

inline constexpr u16 CRG_SUBSYSTEM_ID = 103;
inline constexpr u16 CRG_MAJOR = 1;
inline constexpr u16 CRG_MINOR = 55;

// ---- Commands ---------------------------------------------------------------------------------

inline constexpr u16 CRG_MSG_IDLE = 10300; // high-priority queue
inline constexpr u16 CRG_MSG_INIT = 10301;
inline constexpr u16 CRG_MSG_MOVE = 10302;
inline constexpr u16 CRG_MSG_MOVETO = 10303;
// The stop a new motion sends ahead of itself while the controller is still
// running a profile (high-priority queue).
inline constexpr u16 CRG_MSG_STOP_AHEAD = 10304;
inline constexpr u16 CRG_MSG_STOP = 10305; // high-priority queue
inline constexpr u16 CRG_MSG_SYNC_RUN = 10306;

// ---- Error codes of group 103 -----------------------------------------------------------------

inline constexpr u16 CRG_SOFTWARE_ERROR = 43301;
inline constexpr u16 CRG_TIMED_OUT = 43302;
inline constexpr u16 CRG_RESERVED = 43303;
inline constexpr u16 CRG_PREEMPTED = 43304;
inline constexpr u16 CRG_HARDWARE_FAULT = 43305;
inline constexpr u16 CRG_VELOCITY_TOO_HIGH = 43306; // parameterized: Mspeed
inline constexpr u16 CRG_ACCEL_RANGE = 43307;       // parameterized: the reachable velocity
inline constexpr u16 CRG_TRAVEL_LIMIT = 43308;      // parameterized: which limit
inline constexpr u16 CRG_PLOT_ABORTED = 43310;
inline constexpr u16 CRG_UNREACHABLE = 43311;
inline constexpr u16 CRG_AMPLIFIER_FAULT = 43312; // parameterized: the fault's text
inline constexpr u16 CRG_INITIALIZING = 43313;
inline constexpr u16 CRG_NOT_INITIALIZED = 43314;

// Completion callback: (message, client data); the callback releases the
// message. Its result is not looked at.
using CrgCallback = u16 (*)(MsgRecord* msg, void* data);

// ---- Start-up ---------------------------------------------------------------------------------

// Queues, timer and task, the registry record, the error list, parameter
// group 30 "carriage", the limit sensors, the console and the aborts.
void CRG_Initialize();

// ---- Commands (0: queued; else the refusal, nothing queued) -----------------------------------

// The check every motion command passes: 0 when simulated; else an abort,
// an amplifier fault or (initialised) a travel limit. A failure leaves the
// carriage uninitialised.
u16 CRG_HardwareCheck();
u16 CRG_CarriageIdle(void* data, CrgCallback callback);
// Homes the carriage and moves it to 1 mm; the caller is answered when that
// move ends. 43313 while a homing runs.
u16 CRG_CarriageInitialize(void* data, CrgCallback callback);
// Runs at `velocity` (um/s, signed) until stopped. A carriage that is not
// initialised is initialised first.
u16 CRG_CarriageMove(void* data, CrgCallback callback, s32 velocity);
// Positions at `position` (um) at `velocity` (um/s; 0 counts as 1).
u16 CRG_CarriageMoveTo(void* data, CrgCallback callback, s32 position, s32 velocity);
u16 CRG_CarriageMoveToDouble(void* data, CrgCallback callback, double position, s32 velocity);
// Pre-empts the running command and empties the queue.
u16 CRG_CarriageStop(void* data, CrgCallback callback);
// Enters plot mode with the table of the last plot set-up.
u16 CRG_SyncTestRun(void* data, CrgCallback callback);

// ---- Plot mode --------------------------------------------------------------------------------

// Sets plot mode up for `swath_count` swaths of `swath_width` um at
// `drum_speed` mRPM, each profile starting `index_delay` degrees of drum
// rotation late. Returns 0 or the table load's error (43306, 43307); the
// startup distance (um) is 0 on failure.
u16 CRG_PlotSetup(double swath_width, u32 swath_count, u32 drum_speed, double* startup_distance,
                  double index_delay);
// The per-swath update, from the swath interrupt. `skip` swaths are added
// to those still to be skipped. Returns the error that aborted plotting, 0
// normally.
u16 CRG_PlotIndexUpdate(u32* completed, u8* ended, u32 skip, u8* multi_step, u8* caught_up,
                        u8* moving);

// ---- State ------------------------------------------------------------------------------------

// With on, switches carriage simulation on; off changes nothing. Returns 0.
u16 CRG_SimulationSet(u32 ignored, u8 on);
u16 CRG_SimulationGet(u32 ignored, u8* simulated);
// The position in um (a negative one in two's complement); 43314 and 0
// while the carriage is not initialised.
u16 CRG_PositionGet(u32* position);
// 1 when the position captured at the end of homing is more than 250 um off
// the home reference; 43314 and 0 while the carriage is not initialised.
u16 CRG_PositionLostGet(u8* lost);
u16 CRG_VelocityGet(s32* velocity); // um/s
u16 CRG_MaxSpeedGet(u32* speed);    // um/s
u16 CRG_EdgeSpeedGet(u32* speed);   // um/s
u16 CRG_AccelGet(u16* accel);       // mm/s^2
u16 CRG_MaxTravelGet(u32* travel);  // um
u16 CRG_PlotRestartCountGet(u32* count);
// Arms the edge latch before an edge-search move.
u16 CRG_EdgeSearchArm();
// The edge latch in um.
u16 CRG_EdgePositionGet(s32* position);
// A raw latch value (30-bit signed, in units of 2^23 position units) in um.
u16 CRG_LatchPositionConvert(u32 raw, s32* position);
// |value|; the most negative value gives the largest positive one.
s32 CRG_LongAbs(s32 value);

// ---- Aborts -------------------------------------------------------------------------------------

// Registered as "Carriage" for the system, user, carriage and flyoff aborts:
// keeps the code of its type; the task's fault check reports it.
void CRG_AbortCallback(u32 type, u32 code);
