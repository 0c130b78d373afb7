// The MCU model: a lift and three small mechanisms driven by a kernel
// timer that runs every tick.

#include "support/mcu_model.h"

#include <gtest/gtest.h>

#include "host/kernel.h"
#include "support/io_points.h"

namespace mcu_model {

namespace {

// Upper clamp of the lift's level. The lower clamp is 0.
constexpr int TOP = 960;
constexpr int DELAY = 3; // ticks a mechanism takes to follow its drive

// Handles resolved once in Start, so the timer routine Tick does no name lookups. pos[j] is the
// sensor for cassette position j+1.
struct Points {
    io_points::Handle pos[4];
    io_points::Handle pick, lock, load, cassette_in;
    io_points::Handle run, down, slow;
    io_points::Handle door_drive, door_open, door_closed, door_partial;
    io_points::Handle lock_drive, eject_drive, cylinder;
    io_points::Handle pin_drive, pin_up, pin_down;
    io_points::Handle mirror_drive, mirror_in;
};

// level is the lift height. present is indexed by band 0..4. any_present turns on writing of the
// cassette-in sensor. The *_count fields count down DELAY and the *_target fields hold each
// mechanism's position.
struct State {
    bool running = false;
    int level = 0;
    bool present[5] = {};
    bool any_present = false;
    bool jammed = false;
    bool pick_stuck = false;
    bool pick_value = false;
    int run_ticks = 0;
    int door_count = 0, lock_count = 0, pin_count = 0, mirror_count = 0;
    bool door_target = false, lock_target = false, pin_target = false, mirror_target = false;
};

Points g_points;
State g_state;
NU_TIMER g_timer;
bool g_created = false;

// Half-open: from is included, to is not.
bool Within(int level, int from, int to) {
    return level >= from && level < to;
}

// Highest k in 1..4 whose band starts at 200k-100. Level 450 gives 2 (band from 300), and any
// level below 100 gives 0.
int Band(int level) {
    for (int k = 4; k >= 1; --k) {
        if (level >= 200 * k - 100)
            return k;
    }
    return 0;
}

// Position sensors are cumulative: level 450 turns on positions 1 and 2. Other windows are
// relative to b = 200k. For level 420, b is 400 and the pick window is 410..439, so pick turns on.
void SensorsWrite() {
    const int z = g_state.level;
    for (int j = 1; j <= 4; ++j)
        io_points::InputSet(g_points.pos[j - 1], z >= 200 * j - 100);
    const int k = Band(z);
    const int b = 200 * k;
    const bool in_band = k != 0;
    const bool pick = in_band && Within(z, b + 10, b + 40);
    io_points::InputSet(g_points.pick, g_state.pick_stuck ? g_state.pick_value : pick);
    io_points::InputSet(g_points.lock, in_band && Within(z, b - 30, b - 20));
    io_points::InputSet(g_points.load, in_band && Within(z, b - 60, b - 50));
    // cassette_in is left alone until PresentSet has been called at least once.
    if (g_state.any_present)
        io_points::InputSet(g_points.cassette_in,
                            in_band && g_state.present[k] && Within(z, b + 50, b + 80));
}

// A mechanism follows its drive DELAY ticks after the drive changed.
bool Follow(bool drive, bool& target, int& count) {
    // A change of drive restarts the countdown. Traced: the change tick leaves 2, the next leaves
    // 1, the third reaches 0 and returns true. It keeps returning true while the drive holds, so
    // sensors are rewritten every tick.
    if (drive != target) {
        target = drive;
        count = DELAY;
    }
    if (count > 0)
        --count;
    return count == 0;
}

// A kernel timer routine run every tick. It moves the lift first and then writes the sensors for
// the new level.
void Tick(UNSIGNED) {
    State& s = g_state;
    if (io_points::OutputGet(g_points.run)) {
        ++s.run_ticks;
        // A jammed lift still counts run ticks but does not move.
        if (!s.jammed) {
            // Two levels per tick, one with the slow drive on. Down subtracts, and the result is
            // clamped to 0..TOP.
            const int step = io_points::OutputGet(g_points.slow) ? 1 : 2;
            s.level += io_points::OutputGet(g_points.down) ? -step : step;
            s.level = s.level < 0 ? 0 : (s.level > TOP ? TOP : s.level);
        }
    }
    SensorsWrite();
    if (Follow(io_points::OutputGet(g_points.door_drive), s.door_target, s.door_count)) {
        io_points::InputSet(g_points.door_open, s.door_target);
        io_points::InputSet(g_points.door_closed, !s.door_target);
        // Closed and partially closed both read as the inverse of open.
        io_points::InputSet(g_points.door_partial, !s.door_target);
    }
    // Eject overrides lock, so the cylinder reads locked only when lock is driven and eject is
    // not.
    const bool lock =
        io_points::OutputGet(g_points.lock_drive) && !io_points::OutputGet(g_points.eject_drive);
    if (Follow(lock, s.lock_target, s.lock_count))
        io_points::InputSet(g_points.cylinder, s.lock_target);
    if (Follow(io_points::OutputGet(g_points.pin_drive), s.pin_target, s.pin_count)) {
        io_points::InputSet(g_points.pin_up, s.pin_target);
        io_points::InputSet(g_points.pin_down, !s.pin_target);
    }
    if (Follow(io_points::OutputGet(g_points.mirror_drive), s.mirror_target, s.mirror_count))
        io_points::InputSet(g_points.mirror_in, !s.mirror_target);
}

} // namespace

// 200k + 20 falls inside the pick window b+10..b+39. For cassette 2 it is 420.
int PickLevel(int cassette) {
    return 200 * cassette + 20;
}

// For cassette 2 this is 375, inside the lock window 370..379.
int LockEjectLevel(int cassette) {
    return 200 * cassette - 25;
}

// For cassette 2 this is 345, inside the load window 340..349.
int LoadUnloadLevel(int cassette) {
    return 200 * cassette - 55;
}

// One below band k's start, so Band returns k-1. Cassette 2 gives 299, which is in band 1.
int BelowLevel(int cassette) {
    return 200 * cassette - 101;
}

// Resolves every point, resets all state to `level`, and sets each mechanism to its drive's
// current position with its sensors written at once, so no DELAY passes at start. A later Start
// resets again but reuses the existing timer.
void Start(int level) {
    static const char* const POS[] = {"MCU_SensorCassettePos1", "MCU_SensorCassettePos2",
                                      "MCU_SensorCassettePos3", "MCU_SensorCassettePos4"};
    for (int j = 0; j < 4; ++j)
        g_points.pos[j] = io_points::Resolve(POS[j]);
    g_points.pick = io_points::Resolve("MCU_SensorCassettePickPos");
    g_points.lock = io_points::Resolve("MCU_SensorLockEjectPos");
    g_points.load = io_points::Resolve("MCU_SensorLoadUnloadPos");
    g_points.cassette_in = io_points::Resolve("MCU_SensorCassetteIn");
    g_points.run = io_points::Resolve("MCU_MotorRunDrive");
    g_points.down = io_points::Resolve("MCU_MotorDownDrive");
    g_points.slow = io_points::Resolve("MCU_MotorSlowDrive");
    g_points.door_drive = io_points::Resolve("MCU_CassetteDoorOpenDrive");
    g_points.door_open = io_points::Resolve("MCU_SensorCassetteDoorOpen");
    g_points.door_closed = io_points::Resolve("MCU_SensorCassetteDoorClosed");
    g_points.door_partial = io_points::Resolve("MCU_SensorCassetteDoorClosedPartial");
    g_points.lock_drive = io_points::Resolve("MCU_CassetteLockDrive");
    g_points.eject_drive = io_points::Resolve("MCU_CassetteEjectDrive");
    g_points.cylinder = io_points::Resolve("MCU_SensorLockCylinder1");
    g_points.pin_drive = io_points::Resolve("MCU_CartPinUpDrive");
    g_points.pin_up = io_points::Resolve("MCU_SensorCartLockingPinUp");
    g_points.pin_down = io_points::Resolve("MCU_SensorCartLockingPinDown");
    g_points.mirror_drive = io_points::Resolve("PL_SSMirrorOutDrive");
    g_points.mirror_in = io_points::Resolve("PL_SensorSSMirrorIn");
    g_state = State{};
    g_state.level = level;
    // The mechanisms start where their drives are.
    g_state.door_target = io_points::OutputGet(g_points.door_drive);
    g_state.lock_target =
        io_points::OutputGet(g_points.lock_drive) && !io_points::OutputGet(g_points.eject_drive);
    g_state.pin_target = io_points::OutputGet(g_points.pin_drive);
    g_state.mirror_target = io_points::OutputGet(g_points.mirror_drive);
    io_points::InputSet(g_points.mirror_in, !g_state.mirror_target);
    io_points::InputSet(g_points.door_open, g_state.door_target);
    io_points::InputSet(g_points.door_closed, !g_state.door_target);
    io_points::InputSet(g_points.door_partial, !g_state.door_target);
    io_points::InputSet(g_points.cylinder, g_state.lock_target);
    io_points::InputSet(g_points.pin_up, g_state.pin_target);
    io_points::InputSet(g_points.pin_down, !g_state.pin_target);
    SensorsWrite();
    if (!g_created) {
        ASSERT_EQ(NU_Create_Timer(&g_timer, "MCUMODEL", Tick, 0, 1, 1, NU_ENABLE_TIMER),
                  NU_SUCCESS);
        g_created = true;
    }
}

// Clears g_created so the next Start creates the timer again. The state and the written inputs are
// left as they are.
void Stop() {
    if (g_created) {
        NU_Control_Timer(&g_timer, NU_DISABLE_TIMER);
        NU_Delete_Timer(&g_timer);
        g_created = false;
    }
}

int Level() {
    return g_state.level;
}

// The flag is set even when present is false, so from then on cassette_in is written and reads off
// outside present cassettes.
void PresentSet(int cassette, bool present) {
    g_state.present[cassette] = present;
    g_state.any_present = true;
}

void Jam(bool jammed) {
    g_state.jammed = jammed;
}

// While stuck, the pick sensor reads `value` whatever the level.
void PickSensorStuck(bool stuck, bool value) {
    g_state.pick_stuck = stuck;
    g_state.pick_value = value;
}

// Counts every tick the run drive was on, including ticks spent jammed.
int RunTicks() {
    return g_state.run_ticks;
}

} // namespace mcu_model
