// Drum balancing: where the balancer arms must stand for a plate, finding
// the arms by one turn of the drum while the balancer sensors latch the drum
// position at each arm's tab, moving the arms that are off with the balance
// weight actuators, and calibrating the sensors against the tab centres.

#include <cmath>
#include <cstdio>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "board/lca/lca.h"
#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"
#include "plot/drs/drs.h"
#include "plot/mpc/mpc.h"

namespace {

constexpr u16 P = MDHCTP_ENGINE;
constexpr auto Fail = MdhctpSteps<P>::Fail;

constexpr u16 ERR_DIAMETER = 40637;
constexpr u16 ERR_ARMS_NOT_FOUND = 40639;
constexpr u16 ERR_ARMS_RANGE = 40640;
constexpr u16 ERR_SENSOR_BYPASSED = 40654;
constexpr u16 ERR_HOME_TAB = 40656;
constexpr u16 ERR_AWAY_TAB = 40657;

// Drum positions are millidegrees, so one turn is 360000 and every position the file keeps is
// reduced into [0, 360000).
constexpr u32 CIRCLE = 360000;
// An arm counts as in place within 1000 millidegrees of its target, measured the shorter way round
// the circle.
constexpr u32 ARM_WINDOW = 1000;
// These interrupt bits are the ones enabled only for the search turn in ArmSearch and masked again
// right after it.
constexpr u16 HOME_IRQ = 0x2000;
constexpr u16 AWAY_IRQ = 0x4000;
constexpr s32 SEARCH_VELOCITY = 30000;
constexpr s32 ARM_VELOCITY = 18000;
constexpr s32 STEP_OFF = 5000;
// The sensors are stepped off the tabs for at most one revolution.
constexpr u32 STEP_OFF_LIMIT = CIRCLE / STEP_OFF;
constexpr s32 SEARCH_TURN = -200; // the long way: nearly one revolution
// Each retried actuator action gets up to three attempts.
constexpr u32 TRIES = 3;
constexpr u32 SETTLE = 2;
constexpr u32 SENSOR_WAIT = 20;
constexpr s32 SEARCH_STEP = 500;
constexpr u32 SEARCH_STEPS = 5;
constexpr s32 CENTRE_STEP = 100;
// Tab centring steps over at most this angle each way.
constexpr u32 CENTRE_LIMIT_STEPS = 100;

constexpr double CLAMP_MASS = 1850.0;  // g
constexpr double RM_BALANCER = 225.98; // g*m
constexpr double DEGREES = 57.29578226691561;
constexpr double FROM_FIX = 0.0011062925922648023;
constexpr double MIN_ARM_SPREAD = 55.0; // degrees
// Added to the computed arm angles before they are reduced onto the circle, so the targets are in
// the same frame as the corrected latched positions.
constexpr u32 ARM_OFFSET = 202200;
constexpr s32 HOME_SENSOR_OFFSET = 10000;
constexpr s32 AWAY_SENSOR_OFFSET = -10000;
constexpr s32 TAB_OFFSET = 5132;

void Trace(const char* format, double value) {
    char line[160];
    std::snprintf(line, sizeof line, format, value);
    VBS_Printf(MDH_DEBUG, "%s\n", line);
}

bool Simulated() {
    return MDHCTPKIT_Simulated(P);
}

bool On(MdhctpIo sensor) {
    return MDHCTP_PointRead(sensor);
}

bool SensorsBypassed() {
    return MDHCTP_PointBypassed(MDHIO_BAL_SensorHomeSideWeight) ||
           MDHCTP_PointBypassed(MDHIO_BAL_SensorAwaySideWeight);
}

// C++ % keeps the sign, so a negative reading is lifted back onto the circle: -1000 gives 359000.
// The DRS status is not checked, so a failed read yields 0.
u32 DrumPosition() {
    s32 position = 0;
    DRS_PositionGet(&position);
    const s32 reduced = position % static_cast<s32>(CIRCLE);
    return static_cast<u32>(reduced < 0 ? reduced + static_cast<s32>(CIRCLE) : reduced);
}

// Distance on the circle, the shorter way.
u32 Distance(u32 a, u32 b) {
    // For a = 359500 and b = 500, d is 359000, which is over half a turn, so the result is 1000.
    const u32 d = a > b ? a - b : b - a;
    return d > CIRCLE / 2 ? CIRCLE - d : d;
}

// Worked with calib 0 for a home arm latched at 40140: 40140 + 360000 + 10000 + 5132 = 415272,
// which reduces to 55272. The s64 sum cannot overflow, and a negative remainder is lifted by
// CIRCLE.
u32 Corrected(u32 latched, s32 calib, s32 sensor_offset) {
    const s64 v = s64{latched} + calib + CIRCLE + sensor_offset + TAB_OFFSET;
    const s64 m = v % CIRCLE;
    return static_cast<u32>(m < 0 ? m + CIRCLE : m);
}

// Two arms per side. DrumBalance orders each side so index i pairs with target[i].
struct Arms {
    u32 home[2];
    u32 away[2];
};

void ArmsTrace(const char* tag, const Arms& a) {
    VBS_Printf(MDH_EXPERT, "(%s) HOME side, first arm's pos is %lu, the second's is %lu\n", tag,
               static_cast<unsigned long>(a.home[0]), static_cast<unsigned long>(a.home[1]));
    VBS_Printf(MDH_EXPERT, "(%s) AWAY side, first arm's pos is %lu, the second's is %lu\n", tag,
               static_cast<unsigned long>(a.away[0]), static_cast<unsigned long>(a.away[1]));
}

// Copies the slots filled by the interrupts during the last ArmSearch; it is only meaningful after
// that search.
Arms Latched() {
    const MDH_BalancerSlots& s = MDHCTP_BalancerSlots;
    return {{s.home[0], s.home[1]}, {s.away[0], s.away[1]}};
}

// A slot still holding the empty marker means that arm's tab never passed its sensor during the
// turn.
bool AllLatched(const Arms& a) {
    for (u32 v : {a.home[0], a.home[1], a.away[0], a.away[1]}) {
        if (v == MDH_EmptyBalancerSlot)
            return false;
    }
    return true;
}

Arms Correct(const Arms& a) {
    const s32 home = MDHCTP_Mh.bal_home_calib;
    const s32 away = MDHCTP_Mh.bal_away_calib;
    return {{Corrected(a.home[0], home, HOME_SENSOR_OFFSET),
             Corrected(a.home[1], home, HOME_SENSOR_OFFSET)},
            {Corrected(a.away[0], away, AWAY_SENSOR_OFFSET),
             Corrected(a.away[1], away, AWAY_SENSOR_OFFSET)}};
}

// Stops at the first success. Whatever a failed attempt records is left to the action itself.
bool Tries(bool (*action)()) {
    for (u32 i = 0; i < TRIES; ++i) {
        if (action())
            return true;
    }
    return false;
}

// Turns the drum once with the balancer interrupts enabled, so that each
// arm's tab latches the drum position as it passes its sensor. The sensors
// are first stepped off any tab, for at most one revolution.
bool ArmSearch() {
    // Every slot is reset first, so any arm the coming turn does not latch shows up as empty in
    // AllLatched.
    MDH_BalancerSlots& s = MDHCTP_BalancerSlots;
    for (volatile u32* slot : {&s.home[0], &s.home[1], &s.away[0], &s.away[1]})
        *slot = MDH_EmptyBalancerSlot;
    for (u32 steps = 0; On(MDHIO_BAL_SensorHomeSideWeight) || On(MDHIO_BAL_SensorAwaySideWeight);
         ++steps) {
        if (steps == STEP_OFF_LIMIT)
            return Fail(ERR_ARMS_NOT_FOUND, MDHCTP_BUTTONS_13);
        if (MDHCORE_AbortCheck(P))
            return false;
        if (!MDHCTPENGINE_DrumMoveRelative(STEP_OFF, SEARCH_VELOCITY, true))
            return false;
        NU_Sleep(SETTLE);
        // Both sensors on after a step is treated as a failure to find the arms, not as something
        // to step past.
        if (On(MDHIO_BAL_SensorHomeSideWeight) && On(MDHIO_BAL_SensorAwaySideWeight))
            return Fail(ERR_ARMS_NOT_FOUND, MDHCTP_BUTTONS_13);
    }
    // The drum is initialised only when DRS reports it is not, before the interrupt-driven turn.
    if (DRS_IsInitialized() == 0 && !MDHCTPENGINE_DrumInit())
        return false;
    // Pending requests are acknowledged before unmasking, so only tab passes during this turn can
    // latch.
    LCA_IrqAcknowledge(HOME_IRQ);
    LCA_IrqAcknowledge(AWAY_IRQ);
    LCA_IrqMaskModify(0xFFFF, HOME_IRQ);
    LCA_IrqMaskModify(0xFFFF, AWAY_IRQ);
    // The move's result is held so the interrupts are masked again even when the turn fails.
    const bool turned = MDHCTPENGINE_DrumMoveRelative(SEARCH_TURN, SEARCH_VELOCITY, false);
    LCA_IrqMaskModify(static_cast<u16>(~HOME_IRQ), 0);
    LCA_IrqMaskModify(static_cast<u16>(~AWAY_IRQ), 0);
    return turned;
}

// The search with every arm latched, and the arms as corrected.
bool ArmsFind(Arms* corrected) {
    if (!ArmSearch())
        return false;
    const Arms latched = Latched();
    ArmsTrace("BC", latched);
    // A search whose turn succeeded still fails here if any of the four arms went unlatched.
    if (!AllLatched(latched))
        return Fail(ERR_ARMS_NOT_FOUND, MDHCTP_BUTTONS_13);
    *corrected = Correct(latched);
    ArmsTrace("AC", *corrected);
    return true;
}

// Whether `between` lies on the way from `from` forward to `to`.
bool ForwardBetween(u32 from, u32 to, u32 between) {
    // Both offsets are taken forward from `from`. For from = 350000, to = 10000 and between = 0,
    // span is 20000 and at is 10000, so the result is true. A point equal to `from` (at == 0) does
    // not count.
    const u32 span = (to + CIRCLE - from) % CIRCLE;
    const u32 at = (between + CIRCLE - from) % CIRCLE;
    return at != 0 && at < span;
}

// `arm` points into one side of an Arms, and each move writes that arm's new position back through
// it.
struct Side {
    u32* arm;
    bool (*extend)();
    bool (*retract)();
};

// Keeps the first error when a clean-up action records its own.
void RetractKeepingError(bool (*retract)()) {
    u16 code = 0;
    u32 buttons = 0;
    MDHCORE_ErrorGet(P, &code, &buttons);
    retract();
    MDHCORE_ErrorSet(P, code, buttons);
}

// Moves one arm: the drum brings it to the actuator, the actuator holds it
// while the drum turns it to its target.
bool ArmMove(const Side& side, int i, u32 target) {
    // The reference is updated after the move, so the caller's Arms holds where the arm actually
    // ended.
    u32& arm = side.arm[i];
    const u32 other = side.arm[1 - i];
    if (!MDHCTPENGINE_DrumMove(static_cast<s32>(arm), SEARCH_VELOCITY, true))
        return false;
    // After a failed extend both sides' weights are retracted, not only this side's, with the
    // extend error kept.
    if (!Tries(side.extend)) {
        RetractKeepingError(MDHCTPENGINE_HomeWeightRetract);
        RetractKeepingError(MDHCTPENGINE_AwayWeightRetract);
        return false;
    }
    // When the other arm of the side lies forward between this arm and its target, the drum turns
    // with negative velocity. For arm 10000, target 50000 and other 30000, that gives -18000.
    const s32 velocity = ForwardBetween(arm, target, other) ? -ARM_VELOCITY : ARM_VELOCITY;
    if (!MDHCTPENGINE_DrumMove(static_cast<s32>(target), velocity, false)) {
        RetractKeepingError(side.retract);
        return false;
    }
    arm = DrumPosition();
    // The move's result is the result of retracting this side's weight, with retries.
    return Tries(side.retract);
}

// Home arms are handled first, then away arms. Arms already within the window are skipped, and the
// first failed move stops everything.
bool SidesMove(Arms& a, const u32 (&target)[2]) {
    const Side sides[] = {
        {a.home, MDHCTPENGINE_HomeWeightExtend, MDHCTPENGINE_HomeWeightRetract},
        {a.away, MDHCTPENGINE_AwayWeightExtend, MDHCTPENGINE_AwayWeightRetract},
    };
    for (const Side& side : sides) {
        for (int i = 0; i < 2; ++i) {
            if (MDHCTPENGINE_BalancerArmCheck(side.arm[i], target[i]))
                continue;
            if (!ArmMove(side, i, target[i]))
                return false;
        }
    }
    return true;
}

// Waits for the sensor (2-tick looks) until the engine's countdown expires.
enum class Seen : u8 { YES, NO, ABORTED };
// The sensor is checked before the timer, so a sensor seen on the last look still counts as found.
Seen SensorWait(MdhctpIo sensor) {
    MDHUTIL_TimerSet(P, SENSOR_WAIT);
    for (;;) {
        if (On(sensor))
            return Seen::YES;
        if (MDHUTIL_TimerExpired(P))
            return Seen::NO;
        if (MDHCORE_AbortCheck(P))
            return Seen::ABORTED;
        NU_Sleep(SETTLE);
    }
}

enum class Step : u8 { FOUND, NOT_FOUND, FAILED };
// Up to `steps` moves by `delta`; a find after any of them ends the search.
Step SearchSteps(MdhctpIo sensor, s32 delta, u32 steps) {
    for (u32 i = 0; i < steps; ++i) {
        VBS_Printf(MDH_DEBUG, "** Could not find balancer sensor, searching **\n");
        if (!MDHCTPENGINE_DrumMoveRelative(delta, SEARCH_VELOCITY, true))
            return Step::FAILED;
        NU_Sleep(SETTLE);
        if (On(sensor))
            return Step::FOUND;
    }
    return Step::NOT_FOUND;
}

// Steps by `delta` while the sensor stays on, at most the centring limit;
// the steps taken, or -1 (error recorded) on a failure.
s32 StepWhileOn(MdhctpIo sensor, s32 delta, u16 error) {
    s32 n = 0;
    while (On(sensor)) {
        // Reaching 100 steps with the sensor still on records `error`.
        if (static_cast<u32>(n) == CENTRE_LIMIT_STEPS) {
            Fail(error, MDHCTP_BUTTONS_13);
            return -1;
        }
        if (MDHCORE_AbortCheck(P) || !MDHCTPENGINE_DrumMoveRelative(delta, SEARCH_VELOCITY, true))
            return -1;
        ++n;
        NU_Sleep(SETTLE);
    }
    return n;
}

// Drives the drum to the latched position, finds the sensor and centres on the tab. The
// calibration is the centre minus the raw latched value: latched 40140 with centre 41000 stores
// 860.
bool SideCalibrate(MdhctpIo sensor, u16 error, u32 latched, const char* initial,
                   const char* calibration, bool (*store)(s32)) {
    if (latched == MDH_EmptyBalancerSlot)
        return Fail(ERR_ARMS_NOT_FOUND, MDHCTP_BUTTONS_13);
    if (!MDHCTPENGINE_DrumMove(static_cast<s32>(latched), SEARCH_VELOCITY, true))
        return false;
    u32 centre = 0;
    if (!MDHCTPENGINE_BalancerSensorSearch(sensor, error) ||
        !MDHCTPENGINE_BalancerTabCenter(sensor, error, &centre) || MDHCORE_AbortCheck(P))
        return false;
    // The result may be negative; Corrected adds a whole CIRCLE so the sum stays positive.
    const s32 calib = static_cast<s32>(centre) - static_cast<s32>(latched);
    VBS_Printf(MDH_DEBUG, initial, static_cast<unsigned long>(centre));
    VBS_Printf(MDH_DEBUG, calibration, static_cast<long>(calib));
    return store(calib);
}

} // namespace

// ---- Calculation ------------------------------------------------------------------------------

u16 MDHCTPENGINE_BalancerCalculateStatus(u8 stacks, u32 mainscan_um, u32 subscan_um,
                                         u32 thickness_um, u16 density, u32* first, u32* second) {
    const double ms = mainscan_um * 1e-6;
    const double ss = subscan_um * 1e-6;
    const double t = thickness_um * 1e-6;
    const double dn = density * 1000.0;
    Trace("Clamp mass %f gm", CLAMP_MASS);
    Trace("The RMBalancer has been set to %f gm*m", RM_BALANCER);
    Trace("The MainScanFloat has been set to %f m", ms);
    Trace("The SubScanFloat has been set to %f m", ss);
    Trace("The ThicknessFloat has been set to %f m", t);
    Trace("The DensityFloat has been set to %f m", dn);
    u32 diameter = 0;
    // A zero diameter is refused because the radius divides into theta and alpha.
    if (DRS_DrumDiameterGet(&diameter) != 0 || diameter == 0)
        return ERR_DIAMETER;
    VBS_Printf(MDH_DEBUG, "Drum diameter %lu\n", static_cast<unsigned long>(diameter));
    const double r = diameter * 1e-6 * 0.5;
    const double ro = r + t;
    // theta is half the angle, in radians, that the plate's main-scan length covers on the drum
    // surface.
    const double theta = ms / r * 0.5;
    // The plate's mass times the radius of its centre of mass; a plate
    // without length or thickness has none (the limit of the expression).
    double k = 0.0;
    if (theta > 0.0 && t > 0.0)
        k = 2.0 * std::sin(theta) * (ro * ro * ro - r * r * r) / (3.0 * theta * (ro * ro - r * r)) *
            stacks * dn * t * ss * ms;
    const double alpha = 2.0 * theta - 0.0073 / r + 0.048 / (2.0 * r);
    const double l = (r + 0.006) * CLAMP_MASS;
    // x and y are the negated sum of the two moments, which the trace reports as the imbalance
    // fix.
    const double x = -(l * std::cos(alpha) + k * std::cos(theta));
    const double y = -(l * std::sin(alpha) + k * std::sin(theta));
    char line[160];
    std::snprintf(line, sizeof line, "The ImbalanceFix force is %f+%fi", x, y);
    VBS_Printf(MDH_DEBUG, "%s\n", line);
    double phi = 0.0;
    // atan would divide by zero, so a vertical vector is set to ±90 directly.
    if (x == 0.0)
        phi = y >= 0.0 ? 90.0 : -90.0;
    else
        phi = std::atan(y / x) * DEGREES;
    Trace("The Fix Angle before adjustment is %f degrees", phi);
    // Brings the angle into [0, 360). For x = -1, y = 1, atan gives -45, plus 180 is 135. For x =
    // 1, y = -1, -45 plus 360 is 315.
    if (x < 0.0)
        phi += 180.0;
    else if (y < 0.0)
        phi += 360.0;
    Trace("The Fix Angle is %f degrees", phi);
    const double from_fix = std::sqrt(x * x + y * y) * FROM_FIX;
    Trace("The FromFix value is %f", from_fix);
    // The negated form also rejects NaN. acos needs a value no greater than 1.
    if (!(from_fix <= 1.0))
        return ERR_ARMS_RANGE;
    // The arms stand at phi ± beta, so 2·beta is their spread.
    const double beta = std::acos(from_fix) * DEGREES;
    Trace("The Angle From Fix is %f degrees", beta);
    if (!(2.0 * beta >= MIN_ARM_SPREAD))
        return ERR_ARMS_RANGE;
    const u32 arm1 = static_cast<u32>((phi + beta) * 1000.0);
    // Adding 360 keeps phi − beta from going negative before the unsigned cast. For phi 10 and
    // beta 40, arm2 is 330000 and arm1 is 50000. After the offset, these become 172200 and 252200.
    const u32 arm2 = static_cast<u32>(((phi < beta ? phi + 360.0 : phi) - beta) * 1000.0);
    VBS_Printf(MDH_DEBUG, "The first arm position ( w/o offset ) is %lu millidegrees\n",
               static_cast<unsigned long>(arm1));
    VBS_Printf(MDH_DEBUG, "The second arm position ( w/o offset ) is %lu millidegrees\n",
               static_cast<unsigned long>(arm2));
    *first = (arm1 + ARM_OFFSET) % CIRCLE;
    *second = (arm2 + ARM_OFFSET) % CIRCLE;
    VBS_Printf(MDH_DEBUG, "The calculated position for the first arm is %lu millidegrees\n",
               static_cast<unsigned long>(*first));
    VBS_Printf(MDH_DEBUG, "The calculated position for the second arm is %lu millidegrees\n",
               static_cast<unsigned long>(*second));
    return 0;
}

bool MDHCTPENGINE_BalancerCalculate(u8 stacks, u32 mainscan_um, u32 subscan_um, u32 thickness_um,
                                    u16 density, u32* first, u32* second) {
    const u16 status = MDHCTPENGINE_BalancerCalculateStatus(stacks, mainscan_um, subscan_um,
                                                            thickness_um, density, first, second);
    // A non-zero status is recorded through Fail before returning.
    return status == 0 || Fail(status, MDHCTP_BUTTONS_13);
}

bool MDHCTPENGINE_BalancerArmCheck(u32 position, u32 target) {
    // Every call passes the engine's command check first, which can end the check before any
    // comparison.
    if (!MDHCTPENGINE_CommandCheck("Balancer arms position check\n"))
        return false;
    if (Simulated())
        return true;
    if (Distance(position, target) <= ARM_WINDOW)
        return true;
    VBS_Printf(MDH_DEBUG,
               "Balancer arms are not at the expected position, current position: %lu, "
               "expected position: %lu\n",
               static_cast<unsigned long>(position), static_cast<unsigned long>(target));
    return false;
}

// ---- Balance, find, calibration ---------------------------------------------------------------

bool MDHCTPENGINE_DrumBalance() {
    if (!MDHCTPENGINE_CommandCheck("Drum balancing"))
        return false;
    if (Simulated())
        return true;
    if (SensorsBypassed())
        return Fail(ERR_SENSOR_BYPASSED, MDHCTP_BUTTONS_13);
    if (!MDHCTPENGINE_MediaFullCheck())
        return false;
    const MDS_Arguments* args = MdhctpSteps<P>::Arguments();
    const MDS_Arguments none{};
    // Without step arguments, a zero-initialised set is used.
    const MDS_Arguments& a = args != nullptr ? *args : none;
    u16 density = 0;
    const u16 status = MPC_MediaRecordValueGet(static_cast<u8>(a.media_index), &density);
    if (status != 0)
        return Fail(status, MDHCTP_BUTTONS_13);
    u32 target[2] = {0, 0};
    if (!MDHCTPENGINE_BalancerCalculate(a.media_stacks, a.mainscan_um, a.subscan_um, a.thickness,
                                        density, &target[0], &target[1]))
        return false;
    // Retracted once each, without the retries that BalanceWeightFind uses.
    if (!MDHCTPENGINE_HomeWeightRetract() || !MDHCTPENGINE_AwayWeightRetract())
        return false;
    Arms arms{};
    if (!ArmsFind(&arms) || MDHCORE_AbortCheck(P))
        return false;
    for (u32* side : {arms.home, arms.away}) {
        // Orders each side so index 0 is the arm nearer target[0]. For side {200000, 10000} and
        // target[0] 5000, the distances are 165000 and 5000, so the arms swap.
        if (Distance(side[1], target[0]) < Distance(side[0], target[0])) {
            const u32 first = side[0];
            side[0] = side[1];
            side[1] = first;
        }
    }
    if (MDHCORE_AbortCheck(P))
        return false;
    bool all = true;
    for (const u32* side : {arms.home, arms.away}) {
        for (int i = 0; i < 2; ++i)
            all = MDHCTPENGINE_BalancerArmCheck(side[i], target[i]) && all;
    }
    // Arms are moved only when at least one is out of its window.
    return all || SidesMove(arms, target);
}

bool MDHCTPENGINE_BalanceWeightFind() {
    if (!MDHCTPENGINE_CommandCheck("Drum balance weight find"))
        return false;
    if (Simulated())
        return true;
    if (SensorsBypassed())
        return Fail(ERR_SENSOR_BYPASSED, MDHCTP_BUTTONS_13);
    // Uses retries, and the positions are only printed, never moved.
    if (!Tries(MDHCTPENGINE_HomeWeightRetract) || !Tries(MDHCTPENGINE_AwayWeightRetract))
        return false;
    Arms arms{};
    if (!ArmsFind(&arms))
        return false;
    MON_Printf("HOME side: Balance weight 1 pos: %lu\n", static_cast<unsigned long>(arms.home[0]));
    MON_Printf("           Balance weight 2 pos: %lu\n", static_cast<unsigned long>(arms.home[1]));
    MON_Printf("AWAY side: Balance weight 1 pos: %lu\n", static_cast<unsigned long>(arms.away[0]));
    MON_Printf("           Balance weight 2 pos: %lu\n", static_cast<unsigned long>(arms.away[1]));
    return true;
}

// Calibrates from the raw latched values of each side's first arm. The away side is not done when
// the home side fails.
bool MDHCTPENGINE_BalancerCalibrate() {
    if (!MDHCTPENGINE_CommandCheck("Drum balancer calibration"))
        return false;
    if (Simulated())
        return true;
    if (SensorsBypassed())
        return Fail(ERR_SENSOR_BYPASSED, MDHCTP_BUTTONS_13);
    if (!MDHCTPENGINE_HomeWeightRetract() || !MDHCTPENGINE_AwayWeightRetract() || !ArmSearch())
        return false;
    // These are the raw latched positions, since calibration is measured against them.
    const Arms latched = Latched();
    ArmsTrace("NC", latched);
    return SideCalibrate(MDHIO_BAL_SensorHomeSideWeight, ERR_HOME_TAB, latched.home[0],
                         "HA1 Initial position, center position is %lu\n", "Home calibration %li\n",
                         MDHCTPUTIL_BalHomeCalibSet) &&
           SideCalibrate(MDHIO_BAL_SensorAwaySideWeight, ERR_AWAY_TAB, latched.away[0],
                         "AA0 Initial position, center position is %lu\n", "Away calibration %li\n",
                         MDHCTPUTIL_BalAwayCalibSet);
}

bool MDHCTPENGINE_BalancerSensorSearch(MdhctpIo sensor, u16 error) {
    switch (SensorWait(sensor)) {
    case Seen::YES:
        return true;
    case Seen::ABORTED:
        return false;
    default:
        break;
    }
    // Looks back 5 × 500 millidegrees, then returns 2500 to the start and looks 2500 forward. The
    // failure is recorded only after both ways miss.
    Step step = SearchSteps(sensor, -SEARCH_STEP, SEARCH_STEPS);
    if (step != Step::NOT_FOUND)
        return step == Step::FOUND;
    if (!MDHCTPENGINE_DrumMoveRelative(SEARCH_STEP * static_cast<s32>(SEARCH_STEPS),
                                       SEARCH_VELOCITY, true))
        return false;
    NU_Sleep(SETTLE);
    if (On(sensor))
        return true;
    step = SearchSteps(sensor, SEARCH_STEP, SEARCH_STEPS);
    if (step != Step::NOT_FOUND)
        return step == Step::FOUND;
    return Fail(error, MDHCTP_BUTTONS_13);
}

bool MDHCTPENGINE_BalancerTabCenter(MdhctpIo sensor, u16 error, u32* centre) {
    // The sensor must already be on the tab; centring never searches.
    if (!On(sensor))
        return Fail(error, MDHCTP_BUTTONS_13);
    switch (SensorWait(sensor)) {
    case Seen::ABORTED:
        return false;
    case Seen::NO:
        Fail(error, MDHCTP_BUTTONS_13);
        break;
    default:
        break;
    }
    // The first edge is where stepping back turns the sensor off.
    const s32 back = StepWhileOn(sensor, -CENTRE_STEP, error);
    if (back < 0)
        return false;
    const u32 p1 = DrumPosition();
    // Returns to the start by the steps taken back before searching for the other edge.
    if (back > 0 && !MDHCTPENGINE_DrumMoveRelative(back * CENTRE_STEP, SEARCH_VELOCITY, true))
        return false;
    NU_Sleep(SETTLE);
    if (StepWhileOn(sensor, CENTRE_STEP, error) < 0)
        return false;
    u32 p2 = DrumPosition();
    VBS_Printf(MDH_DEBUG, "Centering done, Position1 %lu, Position2 %lu\n",
               static_cast<unsigned long>(p1), static_cast<unsigned long>(p2));
    // Wraps the second edge past zero. For p1 = 359900 and p2 = 100, p2 becomes 360100, and
    // (720000 / 2) % 360000 gives 0.
    if (p2 < p1)
        p2 += CIRCLE;
    *centre = ((p1 + p2) / 2) % CIRCLE;
    VBS_Printf(MDH_DEBUG, "Center position is %lu\n", static_cast<unsigned long>(*centre));
    return true;
}

bool MDHCTPENGINE_BalancerArmCorrectionTest() {
    // Traces a fixed sample through each correction stage, then through Correct, and always
    // reports success.
    const Arms sample = {{40140, 194832}, {1476, 230814}};
    ArmsTrace("BC", sample);
    const s32 home = MDHCTP_Mh.bal_home_calib;
    const s32 away = MDHCTP_Mh.bal_away_calib;
    // The stages are never reduced onto the circle. With calib 0, home[0] goes 400140, 410140,
    // 415272, while Correct gives 55272.
    Arms stage = {{static_cast<u32>(sample.home[0] + home + CIRCLE),
                   static_cast<u32>(sample.home[1] + home + CIRCLE)},
                  {static_cast<u32>(sample.away[0] + away + CIRCLE),
                   static_cast<u32>(sample.away[1] + away + CIRCLE)}};
    const auto stage_trace = [&](int n) {
        VBS_Printf(MDH_EXPERT, "(%d) HOME side, first arm's pos is %lu, the second's is %lu\n", n,
                   static_cast<unsigned long>(stage.home[0]),
                   static_cast<unsigned long>(stage.home[1]));
        VBS_Printf(MDH_EXPERT, "(%d) AWAY side, first arm's pos is %lu, the second's is %lu\n\n", n,
                   static_cast<unsigned long>(stage.away[0]),
                   static_cast<unsigned long>(stage.away[1]));
    };
    stage_trace(1);
    for (int i = 0; i < 2; ++i) {
        stage.home[i] += HOME_SENSOR_OFFSET;
        stage.away[i] += AWAY_SENSOR_OFFSET;
    }
    stage_trace(2);
    for (int i = 0; i < 2; ++i) {
        stage.home[i] += TAB_OFFSET;
        stage.away[i] += TAB_OFFSET;
    }
    stage_trace(3);
    ArmsTrace("AC", Correct(sample));
    return true;
}
