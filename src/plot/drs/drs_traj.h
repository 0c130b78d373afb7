// Jerk-limited motion profiles, in plain functions.
//
// A profile is a table of at most 7 segments of constant jerk that run back
// to back from sample 0; each segment ends at its breakpoint sample. The
// planners below work in encoder counts and servo samples (velocity in
// counts per sample, acceleration in counts per sample squared, jerk in
// counts per sample cubed) and know nothing of the drum: the caller converts
// its units and limits. A servo runs a table in fixed point: the jerk and
// jerk / 6 as signed 32.32 numbers.
#pragma once

#include "host/types.h"

// Table types, by their printed names.
inline constexpr u8 DRS_TRAJ_PTP1 = 0;
inline constexpr u8 DRS_TRAJ_PTP2 = 1;
inline constexpr u8 DRS_TRAJ_PTP3 = 2;
inline constexpr u8 DRS_TRAJ_PTP4 = 3;
inline constexpr u8 DRS_TRAJ_VTV1 = 4;
inline constexpr u8 DRS_TRAJ_VTV2 = 5;
inline constexpr u8 DRS_TRAJ_VTP1 = 6;
inline constexpr u8 DRS_TRAJ_VTP2 = 7;
inline constexpr u8 DRS_TRAJ_SEGMENTS = 7;
// The last breakpoint a table can hold.
inline constexpr double DRS_TRAJ_SAMPLES_MAX = 65535.0;

#pragma pack(push, 1)
// Signed fixed point, 32 integer and 32 fraction bits, two's complement.
struct DrsFixed {
    u32 integer;
    u32 fraction;
};

struct DrsTrajectorySegment {
    u16 Breakpoint; // the servo sample at which the segment ends
    DrsFixed Jerk;
    DrsFixed JerkSixth;
};
#pragma pack(pop)
static_assert(sizeof(DrsTrajectorySegment) == 18, "a trajectory segment is 18 bytes");

struct DrsTrajectoryTable {
    u8 type;
    u8 rows;
    u16 total; // samples: the last breakpoint
    // As planned, in floating point.
    double breakpoint[DRS_TRAJ_SEGMENTS];
    double jerk[DRS_TRAJ_SEGMENTS];
    // As the servo runs them.
    DrsTrajectorySegment segments[DRS_TRAJ_SEGMENTS];
};

// "PTP1" ... "VTP2"; null for a type above 7.
const char* DRSTRAJ_TypeName(u8 type);
// Segments of a finished table of that type; 0 for a type above 7.
u8 DRSTRAJ_TypeRows(u8 type);

// max(ceil(x), 1).
double DRSTRAJ_Ceil1(double x);

// A velocity change of dv (counts per sample) under acceleration amax and
// jerk jmax. `stop_distance` gets the distance the change takes when it is a
// deceleration to rest (the counts it runs, sign of the motion). False when
// the profile would be longer than a table can hold.
bool DRSTRAJ_VtvBuild(double dv, double amax, double jmax, DrsTrajectoryTable* table,
                      double* stop_distance);
// A move of d counts from rest to rest under velocity vmax, acceleration
// amax and jerk jmax. False when the profile would be too long.
bool DRSTRAJ_PtpBuild(double d, double vmax, double amax, double jmax, DrsTrajectoryTable* table);
// Converts the planned rows into the servo's fixed-point segments.
void DRSTRAJ_Finish(DrsTrajectoryTable* table);

// The 32.32 form of a double, taken from its IEEE 754 fields.
DrsFixed DRSTRAJ_Fixed(double value);
// The 24.8 form that the debug lines print.
s32 DRSTRAJ_Fixed24_8(DrsFixed value);
