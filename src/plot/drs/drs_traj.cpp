// Drum trajectories: the jerk-limited point-to-point (PTP1-PTP4) and
// velocity-to-velocity (VTV1, VTV2) tables in plain functions, their
// fixed-point form, and the drum's planners that feed them: a velocity
// change (which also saves the deceleration a later stop-at needs), a move
// and a stop at an angle.

#include "plot/drs/drs_traj.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "plot/drs/drs_private.h"

namespace {

// Indexed by the DRS_TRAJ_* values 0 to 7, so the order of these names and of DRSTRAJ_ROWS must
// follow those constants.
constexpr const char* DRSTRAJ_NAMES[] = {"PTP1", "PTP2", "PTP3", "PTP4",
                                         "VTV1", "VTV2", "VTP1", "VTP2"};
// Segments of a finished table, by type.
constexpr u8 DRSTRAJ_ROWS[] = {3, 5, 5, 7, 2, 3, 2, 3};

// One planned segment: the sample at which it ends and the constant jerk it runs until then.
struct DrsTrajRow {
    double breakpoint;
    double jerk;
};

// Fills the planned rows; false when the last breakpoint does not fit a
// table (NaN included).
bool DRSTRAJ_Fill(DrsTrajectoryTable* table, u8 type, std::initializer_list<DrsTrajRow> rows,
                  double total) {
    // The check comes before the clear, so a failed fill leaves *table as the caller had it.
    if (!(total <= DRS_TRAJ_SAMPLES_MAX))
        return false;
    *table = {};
    table->type = type;
    table->rows = static_cast<u8>(rows.size());
    // The bound check above keeps this cast within u16; the builders pass whole sample counts, so
    // nothing is lost.
    table->total = static_cast<u16>(total);
    // No bound check here: each builder passes at most DRS_TRAJ_SEGMENTS rows (PTP4 passes all 7).
    u8 i = 0;
    for (const DrsTrajRow& row : rows) {
        table->breakpoint[i] = row.breakpoint;
        table->jerk[i] = row.jerk;
        ++i;
    }
    return true;
}

// Zero counts as positive; a zero change or move then gets jerk 0, so the sign does not matter.
double DRSTRAJ_Sign(double value) {
    return value < 0 ? -1.0 : 1.0;
}

} // namespace

const char* DRSTRAJ_TypeName(u8 type) {
    return type < std::size(DRSTRAJ_NAMES) ? DRSTRAJ_NAMES[type] : nullptr;
}

u8 DRSTRAJ_TypeRows(u8 type) {
    return type < std::size(DRSTRAJ_ROWS) ? DRSTRAJ_ROWS[type] : 0;
}

// For example, 0.3 gives 1 and 2.1 gives 3.
double DRSTRAJ_Ceil1(double x) {
    // Written so that a NaN gives 1 as well.
    return x > 1.0 ? std::ceil(x) : 1.0;
}

// A symmetric ramp of n samples at jerk j changes the velocity by j·n², so n =
// ceil(sqrt(|dv|/jmax)) keeps j ≤ jmax. For example, dv 2, jmax 0.5 and amax 1 give n 2, jerk 0.5,
// rows {2, 0.5}, {4, -0.5} and stop distance -4.
bool DRSTRAJ_VtvBuild(double dv, double amax, double jmax, DrsTrajectoryTable* table,
                      double* stop_distance) {
    const double size = std::fabs(dv);
    const double s = DRSTRAJ_Sign(dv);
    double n = DRSTRAJ_Ceil1(std::sqrt(size / jmax));
    // The triangle's peak acceleration is j·n = |dv|/n. For example, dv 8 with jmax 0.5 gives n 4
    // and peak 2; with amax 1 this takes the branch.
    if (size / n > amax) {
        // Acceleration-limited: ramp up, hold the acceleration, ramp down.
        n = DRSTRAJ_Ceil1(amax / jmax);
        // The velocity change is (jerk·n)·m, so m ≥ |dv|/amax keeps the held acceleration within
        // amax; m ≥ n + 1 keeps the hold at least one sample. Continuing the example, n 2, m 8,
        // jerk 0.5 and total 10.
        const double m = std::max(std::ceil(size / amax), n + 1);
        const double jerk = s * size / (m * n);
        *stop_distance = -(m + n) * dv / 2;
        return DRSTRAJ_Fill(table, DRS_TRAJ_VTV2, {{n, jerk}, {m, 0.0}, {m + n, -jerk}}, m + n);
    }
    const double jerk = s * size / n / n;
    *stop_distance = -(n * dv);
    return DRSTRAJ_Fill(table, DRS_TRAJ_VTV1, {{n, jerk}, {2 * n, -jerk}}, 2 * n);
}

// PTP1 ramps for g, reverses for 2g and returns for g; it peaks at jerk·g² velocity and covers
// 2·jerk·g³ counts. For example, d 128 and jmax 1 give g 4, jerk 1, peak acceleration 4 and peak
// velocity 16.
bool DRSTRAJ_PtpBuild(double d, double vmax, double amax, double jmax, DrsTrajectoryTable* table) {
    const double size = std::fabs(d);
    const double s = DRSTRAJ_Sign(d);
    double g = DRSTRAJ_Ceil1(std::cbrt(size / (2 * jmax)));
    const double peak_acceleration = size / (2 * g * g);
    const double peak_velocity = size / (2 * g);
    if (peak_acceleration > amax) {
        g = DRSTRAJ_Ceil1(amax / jmax);
        // Solves amax·k·(k + g) = |d| for the breakpoint k at which the acceleration starts
        // ramping down.
        double k = std::max(std::ceil((std::sqrt(g * g + 4 * size / amax) - g) / 2), g + 1);
        // Without a cruise the velocity peaks at amax·k, which equals |d|/(k + g).
        if (!(size / (k + g) > vmax)) {
            // Acceleration-limited without a cruise.
            const double jerk = s * size / (k + g) / (k * g);
            // Accelerate, hold, swing to the opposite acceleration over 2g, hold, release; the
            // distance is jerk·g·k·(k + g).
            return DRSTRAJ_Fill(
                table, DRS_TRAJ_PTP3,
                {{g, jerk}, {k, 0.0}, {k + 2 * g, -jerk}, {2 * k + g, 0.0}, {2 * k + 2 * g, jerk}},
                2 * k + 2 * g);
        }
        // Acceleration-limited with a cruise at vmax.
        k = std::max(std::ceil(vmax / (g * jmax)), g + 1);
        // The distance is the peak velocity times c, so c ≥ |d|/vmax; k + g + 1 keeps a cruise of
        // at least one sample.
        double c = std::max(std::ceil(size / vmax), k + g + 1);
        if (size / c > vmax) {
            g = DRSTRAJ_Ceil1(std::sqrt((vmax - amax) / jmax));
            k = g + 1;
            c = std::max(std::ceil(size / vmax), 2 * g + 2);
        }
        // The peak velocity jerk·g·k times c must equal |d|.
        const double jerk = s * size / (g * c * k);
        return DRSTRAJ_Fill(table, DRS_TRAJ_PTP4,
                            {{g, jerk},
                             {k, 0.0},
                             {k + g, -jerk},
                             {c, 0.0},
                             {c + g, -jerk},
                             {c + k, 0.0},
                             {c + k + g, jerk}},
                            c + k + g);
    }
    // Reached only when acceleration is within amax; the velocity ramps then overshoot vmax.
    if (peak_velocity > vmax) {
        // Velocity-limited: ramp to vmax, cruise, ramp down.
        g = DRSTRAJ_Ceil1(std::sqrt(vmax / jmax));
        // The distance is jerk·g²·c. For example, d 1000, vmax 10 and jmax 1 give g 4, c 100, jerk
        // 0.625 and total 108.
        const double c = std::max(std::ceil(size / vmax), 2 * g + 1);
        const double jerk = s * size / (g * g * c);
        return DRSTRAJ_Fill(
            table, DRS_TRAJ_PTP2,
            {{g, jerk}, {2 * g, -jerk}, {c, 0.0}, {c + g, -jerk}, {c + 2 * g, jerk}}, c + 2 * g);
    }
    const double jerk = s * size / (2 * g * g * g);
    return DRSTRAJ_Fill(table, DRS_TRAJ_PTP1, {{g, jerk}, {3 * g, -jerk}, {4 * g, jerk}}, 4 * g);
}

// For example, 1.5 has field 1023 and shift -20, giving 1.5·2^32: integer 1, fraction 0x80000000.
// Zero and subnormals give 0. Bits below 2^-32 are dropped before negation, so rounding is toward
// zero.
DrsFixed DRSTRAJ_Fixed(double value) {
    u64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    if (field == 0)
        return {0, 0};
    const u64 mantissa = (bits & ((u64{1} << 52) - 1)) | (u64{1} << 52);
    // value = mantissa x 2^(field - 1075); the 32.32 form is value x 2^32.
    const int shift = field - 1075 + 32;
    u64 magnitude = 0;
    if (shift >= 0)
        magnitude = shift < 64 ? mantissa << shift : 0;
    else
        magnitude = -shift < 64 ? mantissa >> -shift : 0;
    if ((bits >> 63) != 0)
        magnitude = 0 - magnitude;
    return {static_cast<u32>(magnitude >> 32), static_cast<u32>(magnitude & 0xFFFFFFFFu)};
}

// Keeps the low 24 integer bits and the top 8 fraction bits. For example, 1.5 gives 0x180 = 384
// and -1.5 gives 0xFFFFFE80 = -384.
s32 DRSTRAJ_Fixed24_8(DrsFixed value) {
    return static_cast<s32>((value.integer << 8) | (value.fraction >> 24));
}

// The row count comes from the type, not from the fill, so a VTP copy of a VTV table keeps its 2
// or 3 rows.
void DRSTRAJ_Finish(DrsTrajectoryTable* table) {
    table->rows = DRSTRAJ_TypeRows(table->type);
    for (u8 i = 0; i < table->rows; ++i) {
        DrsTrajectorySegment& segment = table->segments[i];
        segment.Breakpoint = static_cast<u16>(std::trunc(table->breakpoint[i]));
        segment.Jerk = DRSTRAJ_Fixed(table->jerk[i]);
        // The division is done in double before conversion, so it is not derived from the fixed
        // jerk.
        segment.JerkSixth = DRSTRAJ_Fixed(table->jerk[i] / 6);
    }
}

// ---- The drum's planners ----------------------------------------------------------------------

namespace {

constexpr double DRSTRAJ_TWO_PI = 2 * 3.14159265358979323846;

// The working limits in servo units.
double DRSTRAJ_Acceleration(s32 thousandths) {
    const double t = DRS_SamplePeriod();
    return t * t * g_drs.derived.counts * (thousandths / 1000.0) / DRSTRAJ_TWO_PI;
}

double DRSTRAJ_Jerk() {
    const double t = DRS_SamplePeriod();
    return t * t * t * g_drs.derived.counts * (g_drs.params.MaxJerk / 1000.0) / DRSTRAJ_TWO_PI;
}

} // namespace

void DRS_TrajectoryTableFinish(DrsTrajectoryTable* table) {
    const char* name = DRSTRAJ_TypeName(table->type);
    // An unknown type would give 0 rows from DRSTRAJ_TypeRows, so it is treated as fatal before
    // any conversion.
    if (name == nullptr)
        ERR_FatalErrorAt(DRS_SOFTWARE_ERROR, ERR_RESTART_WARM, "Unhandled switch case",
                         "Src\\DRSCORE", __LINE__);
    DRSTRAJ_Finish(table);
    if (!VBS_IsEnabled(DRS_DEBUG))
        return;
    VBS_Printf(DRS_DEBUG, "%s Trajectory Table\n", name);
    VBS_Printf(DRS_DEBUG, " Bp     Psi (float)     Psi (binary)\n");
    VBS_Printf(DRS_DEBUG, "----- --------------  -----------------\n");
    for (u8 i = 0; i < table->rows; ++i) {
        char jerk[40];
        std::snprintf(jerk, sizeof jerk, "% 14.9f ", table->jerk[i]);
        const DrsTrajectorySegment& segment = table->segments[i];
        VBS_Printf(DRS_DEBUG, "%5d %s %08lX %08lX\n", static_cast<int>(segment.Breakpoint), jerk,
                   static_cast<unsigned long>(segment.Jerk.integer),
                   static_cast<unsigned long>(segment.Jerk.fraction));
    }
}

// Maps any angle into 0 to 360. For example, 725 gives 5, and -725 gives -5 and then 355.
double DRS_AngleNormalize(double degrees) {
    if (degrees >= 360)
        degrees -= std::floor(degrees / 360) * 360;
    else if (degrees <= -360)
        degrees -= std::ceil(degrees / 360) * 360;
    if (degrees < 0)
        degrees += 360;
    return degrees;
}

// Each call replaces p.active. A nonzero save also keeps the table as the stop profile, with its
// distance, for DRS_StopAtPlan.
bool DRS_VtvTableBuild(double dv, u8 save) {
    DrsPlanner& p = g_drs.planner;
    DrsTrajectoryTable table{};
    double stop_distance = 0;
    if (!DRSTRAJ_VtvBuild(dv, DRSTRAJ_Acceleration(g_drs.params.MaxAcc), DRSTRAJ_Jerk(), &table,
                          &stop_distance))
        return false;
    DRS_TrajectoryTableFinish(&table);
    p.active = table;
    if (save != 0) {
        p.stop = table;
        p.stop.type = table.type == DRS_TRAJ_VTV2 ? DRS_TRAJ_VTP2 : DRS_TRAJ_VTP1;
        p.stop_distance = stop_distance;
    }
    return true;
}

// The sign of rpm is ignored here; d alone carries the direction.
bool DRS_PtpTableBuild(double d, double rpm) {
    const double vmax =
        std::min(DRS_RpmToCps(g_drs.params.MaxVel / 1000.0), std::fabs(DRS_RpmToCps(rpm)));
    DrsTrajectoryTable table{};
    if (!DRSTRAJ_PtpBuild(d, vmax, DRSTRAJ_Acceleration(g_drs.params.MaxPacc), DRSTRAJ_Jerk(),
                          &table))
        return false;
    DRS_TrajectoryTableFinish(&table);
    g_drs.planner.active = table;
    return true;
}

u16 DRS_VelocityPlan(double rpm) {
    DrsPlanner& p = g_drs.planner;
    const double v = DRS_RpmToCps(rpm);
    double start = p.final_velocity;
    const bool resync = g_drs.resync != 0;
    if (resync) {
        const bool enabled = DRS_IrqMask();
        // The servo keeps its velocity in 24.8, hence the division by 256; it is read while masked
        // so the value is consistent.
        start = g_drs.servo.commanded_velocity / 256.0;
        DRS_IrqRestore(enabled);
    }
    // Both changes are tried first, so that a profile too long for a table
    // leaves the servo as it was.
    const double amax = DRSTRAJ_Acceleration(g_drs.params.MaxAcc);
    const double jmax = DRSTRAJ_Jerk();
    DrsTrajectoryTable trial{};
    double distance = 0;
    if (!DRSTRAJ_VtvBuild(-v, amax, jmax, &trial, &distance) ||
        !DRSTRAJ_VtvBuild(v - start, amax, jmax, &trial, &distance))
        return DRS_OVERFLOW;
    if (resync)
        g_drs.resync = 0;
    p.start_velocity = start;
    p.final_velocity = v;
    // The saving build must come first, because each build replaces p.active and the change from
    // start to v must be the one left active. The trials above passed with the same inputs.
    DRS_VtvTableBuild(-v, 1);
    DRS_VtvTableBuild(v - start, 0);
    VBS_Printf(DRS_DEBUG, "initial = %ld  final = %ld (cps 24.8)\n",
               static_cast<long>(DRSTRAJ_Fixed24_8(DRSTRAJ_Fixed(start))),
               static_cast<long>(DRSTRAJ_Fixed24_8(DRSTRAJ_Fixed(v))));
    return 0;
}

u16 DRS_MovePlan(double degrees, double rpm, u8 shortest) {
    DrsPlanner& p = g_drs.planner;
    const DrsDerived& derived = g_drs.derived;
    const double target = DRS_DegreesToCounts(DRS_AngleNormalize(degrees));
    double start = p.move_target;
    const bool resync = g_drs.state != DRS_STATE_POSITION || g_drs.resync != 0;
    if (resync) {
        const bool enabled = DRS_IrqMask();
        // The position is in 24.8. The % can yield a negative count, which the next step wraps
        // into one revolution.
        s32 counts = (g_drs.servo.commanded_position / 256) % derived.counts;
        DRS_IrqRestore(enabled);
        if (counts < 0)
            counts += derived.counts;
        start = counts;
    }
    double d = target - start;
    // For example, with 1000 counts and half 500, start 900 and target 100: shortest gives +200;
    // otherwise rpm ≥ 0 gives +200 and rpm < 0 keeps -800.
    if (shortest != 0) {
        if (d > derived.half)
            d -= derived.counts;
        else if (d < derived.half_negative)
            d += derived.counts;
    } else if (d < 0 && rpm >= 0) {
        d += derived.counts;
    } else if (d > 0 && rpm < 0) {
        d -= derived.counts;
    }
    if (!DRS_PtpTableBuild(d, rpm))
        return DRS_OVERFLOW;
    if (resync)
        g_drs.resync = 0;
    p.start_position = start;
    // end_position may lie outside one revolution, while move_target stays normalized for the next
    // plan.
    p.end_position = start + d;
    p.move_target = target;
    VBS_Printf(DRS_DEBUG, "initial = %ld  final = %ld (counts 24.8)\n",
               static_cast<long>(DRSTRAJ_Fixed24_8(DRSTRAJ_Fixed(start))),
               static_cast<long>(DRSTRAJ_Fixed24_8(DRSTRAJ_Fixed(p.end_position))));
    DRS_SettleSamplesCompute();
    return 0;
}

// Needs a prior DRS_VelocityPlan: p.stop and p.stop_distance must be those saved for
// p.final_velocity.
void DRS_StopAtPlan(double degrees) {
    DrsPlanner& p = g_drs.planner;
    const double counts = g_drs.derived.counts;
    const double target = DRS_DegreesToCounts(DRS_AngleNormalize(degrees));
    const double v = p.final_velocity;
    // stop_distance carries the sign of motion, so begin lies behind the target in the direction
    // of travel.
    const double begin = target - p.stop_distance; // where the deceleration must begin
    double low = 0;
    double high = 0;
    // The window spans 3 to 1.5 samples of travel before begin. For example, v 10 and begin 500
    // give 470 to 485; for v < 0 the ends swap so that low ≤ high.
    if (v > 0) {
        low = std::floor(begin - 3 * v);
        high = std::ceil(begin - 1.5 * v);
    } else {
        low = std::floor(begin - 1.5 * v);
        high = std::ceil(begin - 3 * v);
    }
    // The floor form also wraps negatives. For example, -30 with 1000 counts gives 970.
    p.window_start = static_cast<s32>(low - std::floor(low / counts) * counts);
    p.window_end = static_cast<s32>(high - std::floor(high / counts) * counts);
    p.active = p.stop;
    p.end_position = target;
    p.move_target = target;
}

void DRS_RotationReferenceRefresh() {
    VBS_Printf(DRS_DEBUG, "Refreshing rotation count reference value\n");
    const bool enabled = DRS_IrqMask();
    // Both references are taken under the same mask so they come from one servo state.
    g_drs.servo.position_reference = g_drs.servo.position;
    g_drs.servo.revolution_reference = g_drs.servo.revolutions;
    DRS_IrqRestore(enabled);
}
