// The engine's I/O plant and plate-length latch model, acting every tick.

#include "support/engine_plant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "autoloader/mdhctp/mdhctp_private.h"
#include "board/lca/lca.h"
#include "host/board.h"
#include "host/kernel.h"
#include "host/lca_model.h"
#include "media/mdh/mdh.h"
#include "plot/drs/drs.h"
#include "product/ctp/ctp.h"
#include "support/io_points.h"

namespace engine_plant {

namespace {

// A sensor and the drive it follows (its inverse when `inverted`).
struct Rule {
    // Names resolved through io_points at Start. `inverted` makes the sensor show the opposite of
    // its drive.
    const char* sensor;
    const char* drive;
    bool inverted;
};

// clang-format off
constexpr Rule RULES[] = {
    {"PD_SensorClosed", "PD_CloseDrive", false},
    {"PD_SensorOpen", "PD_CloseDrive", true},
    {"RLR_SensorOn", "RLR_OnDrive", false},
    {"RLR_SensorOff", "RLR_OffDrive", false},
    {"LEC_SensorOn", "LEC_OnDrive", false},
    {"LEC_SensorOff", "LEC_OffDrive", false},
    {"LEC_SensorLock", "LEC_LockDrive", false},
    {"LEC_SensorUnlock", "LEC_LockDrive", true},
    {"TEC_SensorUnlock", "TEC_UnlockDrive", false},
    {"TEC_SensorLock", "TEC_UnlockDrive", true},
    // A weight's sensors both show it retracted.
    {"BAL_SensorAwaySideRetract", "BAL_AwaySideDrive", true},
    {"BAL_SensorAwaySideExtend", "BAL_AwaySideDrive", true},
    {"BAL_SensorHomeSideRetract", "BAL_HomeSideDrive", true},
    {"BAL_SensorHomeSideExtend", "BAL_HomeSideDrive", true},
};
// clang-format on
constexpr u32 RULE_COUNT = sizeof RULES / sizeof RULES[0];

// `value` is what the model last wrote to the sensor. `pending` restarts whenever the drive agrees
// again or the sensor is stuck.
struct Follower {
    io_points::Handle sensor, drive;
    bool value;
    u32 pending; // ticks the drive has differed from the sensor
    bool stuck;
};

// The backbone's position sensors follow its two axes: tilted or
// horizontal, and toward the load or the unload side (an axis with both or
// neither drive on stands in neither place).
enum BackboneSensor : u8 { BB_TL, BB_HL, BB_TU, BB_HU, BB_HLTU, BACKBONE_SENSORS };
// Ordered to match the BackboneSensor enum, since both index the same arrays.
constexpr const char* BACKBONE_NAMES[BACKBONE_SENSORS] = {
    "BM_SensorTiltedLoad", "BM_SensorHorizontalLoad", "BM_SensorTiltedUnload",
    "BM_SensorHorizontalUnload", "BM_SensorHorizontalLoadTiltedUnload"};

// Each latch occupies 16 bytes in the latch block: a flag word at offset 0 and the 32-bit position
// at offset 8.
constexpr u32 LATCH_BYTES = 16;
constexpr u32 LATCH_LATCHED = 0x02;
constexpr u32 LATCH_ENABLED = 0x04;
constexpr u32 LATCH_POSITION32 = 8;
constexpr u16 LATCH_SOURCE = 0x0001;
// One drum turn in millidegrees.
constexpr s64 CIRCLE = 360000;
// Index i pairs latch LATCHES[i] with sensor SENSORS[i].
constexpr u16 LATCHES[3] = {15, 14, 13};
constexpr const char* SENSORS[3] = {"PS_LoadTable1", "PS_LoadTable2", "PS_LoadTable3"};

struct Model {
    Follower follow[RULE_COUNT];
    Follower backbone[BACKBONE_SENSORS];
    io_points::Handle tilt, horizontal, load, unload;
    u32 lag = 2;
    u16 drawn = 600;
    u16 released = 100;
    // Readings are never negative, so -1 forces the next tick to write AI_DVP_Vac.
    s32 vacuum = -1; // the reading last set
    io_points::Handle pump1, pump2;
    // The plate and the drum's travel since it was set, in millidegrees
    // without wrap.
    bool plate = false;
    Plate p;
    // The drum position at which each sensor's trailing edge passes, compared with `travel`.
    s64 edge[3] = {};
    bool started = false;
    // Millidegrees without wrap, so that crossing an edge can be seen from one tick to the next.
    s64 travel = 0;
    io_points::Handle ps[3];
    // -1 means nothing has been shown yet. Start and PlateRemove set 0.
    s32 shown[3] = {-1, -1, -1};
    u32 fired = 0;
    NU_TIMER timer{};
    bool created = false;
};
Model g_model;

// For example, -1000 becomes 359000.
s64 Wrap(s64 position) {
    position %= CIRCLE;
    return position < 0 ? position + CIRCLE : position;
}

s32 DrumPosition() {
    s32 position = 0;
    DRS_PositionGet(&position);
    return position;
}

// The data-path device records the edge's drum position in its counts and
// raises its interrupt.
void LatchFire(u16 latch, s64 position) {
    const u32 word = HOST_BoardRead32(HostBoardBlock::LcaLatch, latch * LATCH_BYTES);
    // A latch that is not enabled records nothing, and no interrupt is raised for it.
    if ((word & LATCH_ENABLED) == 0)
        return;
    u32 turn = 0;
    // `turn` is the millidegrees that 20000 counts span, so counts = wrapped position × 20000 /
    // turn. If turn were 360000, then 90000 would give 5000 counts.
    CTP_DrumCountsToMillidegrees(0, 20000, &turn);
    const u32 counts = static_cast<u32>(static_cast<double>(Wrap(position)) * 20000.0 / turn);
    HOST_BoardWrite32(HostBoardBlock::LcaLatch, latch * LATCH_BYTES + LATCH_POSITION32, counts);
    // The position is written before the latched flag is set, then the source is marked pending
    // and the interrupt raised.
    HOST_BoardWrite32(HostBoardBlock::LcaLatch, latch * LATCH_BYTES, word | LATCH_LATCHED);
    ++g_model.fired;
    HOST_LcaIrqPendingSet(LATCH_SOURCE);
    HOST_InterruptRaise(LCA_VECTOR);
}

// Moves a sensor toward `target`, `lag` ticks after the target changed.
void Follow(Follower& f, bool target, u32 lag) {
    // With lag 2, a drive change leaves pending at 1 on the first tick and writes the sensor on
    // the second. If the drive reverts before then, the count restarts.
    if (f.stuck || target == f.value) {
        f.pending = 0;
        return;
    }
    if (++f.pending < lag)
        return;
    f.value = target;
    f.pending = 0;
    io_points::InputSet(f.sensor, target);
}

void BackboneTargets(bool* targets) {
    const Model& m = g_model;
    const bool tilt = io_points::OutputGet(m.tilt);
    const bool horizontal = io_points::OutputGet(m.horizontal);
    const bool load = io_points::OutputGet(m.load);
    const bool unload = io_points::OutputGet(m.unload);
    // An axis with both drives on or both off shows no position, so every sensor on that axis
    // reads off.
    const bool tilted = tilt && !horizontal;
    const bool level = horizontal && !tilt;
    const bool load_side = load && !unload;
    const bool unload_side = unload && !load;
    targets[BB_TL] = tilted && load_side;
    targets[BB_HL] = level && load_side;
    targets[BB_TU] = tilted && unload_side;
    targets[BB_HU] = level && unload_side;
    // The shared sensor reads on at either horizontal-load or tilted-unload.
    targets[BB_HLTU] = targets[BB_HL] || targets[BB_TU];
}

void PlantTick() {
    Model& m = g_model;
    bool backbone[BACKBONE_SENSORS] = {};
    BackboneTargets(backbone);
    for (u16 i = 0; i < BACKBONE_SENSORS; ++i)
        Follow(m.backbone[i], backbone[i], m.lag);
    for (u32 i = 0; i < RULE_COUNT; ++i)
        Follow(m.follow[i], io_points::OutputGet(m.follow[i].drive) != RULES[i].inverted, m.lag);
    const bool valve = (MDHCTP_MhAuto.hardware_config & MDHCTP_HW_DUMP_VALVE) != 0;
    const bool one = io_points::OutputGet(m.pump1);
    const bool two = io_points::OutputGet(m.pump2);
    // With the dump valve, only pump 1 on with the valve output off draws vacuum. Without it,
    // either pump draws vacuum.
    const bool drawn = valve ? one && !two : one || two;
    const s32 reading = drawn ? m.drawn : m.released;
    // The analog input is written only when the reading changes.
    if (reading != m.vacuum) {
        m.vacuum = reading;
        io_points::AnalogSet("AI_DVP_Vac", static_cast<u16>(reading));
    }
}

void LatchTick() {
    Model& m = g_model;
    if (!m.plate)
        return;
    const s64 now = DrumPosition();
    s64 previous = m.travel;
    // The first tick after PlateSet takes the drum position shifted by whole turns into (load -
    // 180000, load + 180000]. For example, with load 10000, a position of 350000 becomes -10000.
    if (!m.started) {
        // The plate is clamped near the load position: start the travel
        // within half a turn of it.
        const s64 load = MDHCTP_Mh.load_pos;
        s64 t = now;
        while (t - load > CIRCLE / 2)
            t -= CIRCLE;
        while (t - load <= -CIRCLE / 2)
            t += CIRCLE;
        m.travel = t;
        previous = t;
        m.started = true;
    } else {
        // Takes the shortest signed move from the wrapped travel. For example, from 359000 to 1000
        // gives -358000, then +360000, so travel rises by 2000. This needs the drum to turn less
        // than half a turn per tick.
        s64 delta = now - Wrap(m.travel);
        if (delta > CIRCLE / 2)
            delta -= CIRCLE;
        if (delta <= -CIRCLE / 2)
            delta += CIRCLE;
        m.travel += delta;
    }
    for (int i = 0; i < 3; ++i) {
        const bool covered = m.p.covers[i] && (m.p.stuck[i] || m.travel < m.edge[i]);
        // Fires only on a forward crossing from below the edge to at or past it. Turning back
        // re-covers the sensor and lets a later crossing fire again. A stuck sensor stays covered
        // and never fires.
        if (m.p.covers[i] && !m.p.stuck[i] && previous < m.edge[i] && m.travel >= m.edge[i])
            LatchFire(LATCHES[i], m.edge[i]);
        if (covered != (m.shown[i] == 1)) {
            m.shown[i] = covered ? 1 : 0;
            io_points::InputSet(m.ps[i], covered);
        }
    }
}

void Tick(UNSIGNED) {
    PlantTick();
    // The plant runs before the latch model within each tick.
    LatchTick();
}

} // namespace

void Start() {
    Model& m = g_model;
    // Resets every field, including lag, the vacuum levels and the plate, so a LagSet or VacuumSet
    // made before Start is lost.
    m = Model{};
    for (u32 i = 0; i < RULE_COUNT; ++i) {
        Follower& f = m.follow[i];
        f.sensor = io_points::Resolve(RULES[i].sensor);
        f.drive = io_points::Resolve(RULES[i].drive);
        // Each sensor starts at its drive's present value at once, with no lag.
        f.value = io_points::OutputGet(f.drive) != RULES[i].inverted;
        io_points::InputSet(f.sensor, f.value);
    }
    m.tilt = io_points::Resolve("BM_TiltDrive");
    m.horizontal = io_points::Resolve("BM_HorizontalDrive");
    m.load = io_points::Resolve("BM_LoadDrive");
    m.unload = io_points::Resolve("BM_UnloadDrive");
    bool backbone[BACKBONE_SENSORS] = {};
    BackboneTargets(backbone);
    for (u16 i = 0; i < BACKBONE_SENSORS; ++i) {
        Follower& f = m.backbone[i];
        f.sensor = io_points::Resolve(BACKBONE_NAMES[i]);
        f.value = backbone[i];
        io_points::InputSet(f.sensor, f.value);
    }
    m.pump1 = io_points::Resolve("DVP_Pump1");
    m.pump2 = io_points::Resolve("DVP_Pump2OrDumpValve");
    for (int i = 0; i < 3; ++i) {
        m.ps[i] = io_points::Resolve(SENSORS[i]);
        io_points::InputSet(m.ps[i], false);
        m.shown[i] = 0;
    }
    // On failure ASSERT_EQ returns from Start, leaving `created` false so Stop does nothing.
    ASSERT_EQ(NU_Create_Timer(&m.timer, "ENGPLANT", Tick, 0, 1, 1, NU_ENABLE_TIMER), NU_SUCCESS);
    m.created = true;
}

void Stop() {
    Model& m = g_model;
    if (!m.created)
        return;
    NU_Control_Timer(&m.timer, NU_DISABLE_TIMER);
    NU_Delete_Timer(&m.timer);
    m.created = false;
}

void LagSet(u32 ticks) {
    g_model.lag = ticks;
}

namespace {

// Rule sensors are searched before backbone sensors. An unknown name records a test failure and
// returns null, which makes Stick and Free do nothing.
Follower* FollowerOf(const char* sensor) {
    for (u32 i = 0; i < RULE_COUNT; ++i) {
        if (std::strcmp(RULES[i].sensor, sensor) == 0)
            return &g_model.follow[i];
    }
    for (u16 i = 0; i < BACKBONE_SENSORS; ++i) {
        if (std::strcmp(BACKBONE_NAMES[i], sensor) == 0)
            return &g_model.backbone[i];
    }
    ADD_FAILURE() << sensor << " is not a sensor of the plant";
    return nullptr;
}

} // namespace

void Stick(const char* sensor, bool value) {
    if (Follower* f = FollowerOf(sensor)) {
        f->stuck = true;
        f->value = value;
        // The stuck value is written at once, not after the lag.
        io_points::InputSet(f->sensor, value);
    }
}

void Free(const char* sensor) {
    if (Follower* f = FollowerOf(sensor)) {
        f->stuck = false;
        // Once freed, the sensor follows its drive again after the usual lag.
        f->pending = 0;
    }
}

void BackboneAtHorizontalLoad() {
    // Only the firmware's drives are written here. The backbone sensors reach these positions when
    // PlantTick follows them, lag ticks later.
    MDHCTP_OutputWrite(MDHIO_BM_TiltDrive, false);
    MDHCTP_OutputWrite(MDHIO_BM_UnloadDrive, false);
    MDHCTP_OutputWrite(MDHIO_BM_HorizontalDrive, true);
    MDHCTP_OutputWrite(MDHIO_BM_LoadDrive, true);
}

void VacuumSet(u16 drawn, u16 released) {
    g_model.drawn = drawn;
    g_model.released = released;
    // Forces the next tick to write the reading even if it is unchanged.
    g_model.vacuum = -1;
}

void PlateSet(const Plate& plate) {
    Model& m = g_model;
    m.p = plate;
    m.plate = true;
    // The next LatchTick places the travel relative to the load position again. The fired count
    // restarts with each plate.
    m.started = false;
    m.fired = 0;
    const u32 load = static_cast<u32>(MDHCTP_Mh.load_pos);
    for (int i = 0; i < 3; ++i) {
        // A zero distance means the stored DistSensorToLEC for that sensor. For example, length
        // 700000 µm with distance 50000 µm gives an offset of 650000 µm from load.
        const u32 distance = plate.distance_um[i] != 0
                                 ? plate.distance_um[i]
                                 : static_cast<u32>(MDHCTP_Mh.dist_sensor_to_lec[i]);
        // The edge leaves the sensor once the drum has turned the plate's
        // length less the sensor's distance past the load position.
        m.edge[i] = MDHUTIL_CalculatePositionFromOffset(load, plate.length_um - distance);
    }
}

void PlateRemove() {
    // The sensors are forced off at once. Edges and travel are left alone until the next PlateSet.
    g_model.plate = false;
    for (int i = 0; i < 3; ++i) {
        io_points::InputSet(g_model.ps[i], false);
        g_model.shown[i] = 0;
    }
}

u32 LatchesFired() {
    return g_model.fired;
}

} // namespace engine_plant
