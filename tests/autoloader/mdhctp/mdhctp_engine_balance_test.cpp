// Drum balancing: the arm targets a plate needs, on both drum sizes; the arm
// correction; and, with simulation off, the search, balance, find and
// calibration against the balancer tab model, the drum model turning the
// drum in fine steps and the engine's I/O plant working the weights.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "mdhctp_engine_fixture.h"
#include "plot/drs/drs_private.h"
#include "plot/mpc/mpc.h"
#include "product/prdctp/prdctp.h"
#include "support/balancer_tabs.h"
#include "support/drum_model.h"
#include "support/engine_plant.h"
#include "support/io_points.h"
#include "workstation/mpi/mpi.h"

namespace {

using namespace cassette_test;
using balancer_tabs::AWAY;
using balancer_tabs::HOME;
using engine_test::Engine;

constexpr u16 P = MDHCTP_ENGINE;
constexpr u32 CIRCLE = 360000;

// ---- The arm targets --------------------------------------------------------------------------

struct Case {
    u8 stacks;
    u32 mainscan, subscan, thickness; // micrometres
    u16 density;
    u16 error;
    u32 first, second;
};

void CalculateCases(const Case (&cases)[5]) {
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stacks << " x " << c.mainscan << " x " << c.subscan
                                        << " x " << c.thickness << " @" << c.density);
        u32 first = 0;
        u32 second = 0;
        EXPECT_EQ(MDHCTPENGINE_BalancerCalculateStatus(c.stacks, c.mainscan, c.subscan, c.thickness,
                                                       c.density, &first, &second),
                  c.error);
        if (c.error == 0) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(second, c.second);
        }
    }
}

// Clamps only, one plate, two plates, and plates too heavy for the arms:
// either the arms would have to stand closer than 55 degrees apart, or the
// imbalance exceeds what they can give at all.
TEST(EngineBalancerCalculate, TargetsOnTheStandardDrum) {
    mdhctp_test::Boot();
    CalculateCases({
        {1, 0, 0, 0, 0, 0, 88238, 324667},
        {1, 1030000, 800000, 300, 2700, 0, 347861, 219499},
        {2, 500000, 400000, 300, 2700, 0, 206801, 86919},
        {1, 1160000, 940000, 500, 46000, 40640, 0, 0},
        {1, 1160000, 940000, 500, 60000, 40640, 0, 0},
    });
}

TEST(EngineBalancerCalculate, TargetsOnTheLargeDrum) {
    mdhctp_test::BootWith({PRD_OPT_LARGE_DRUM});
    CalculateCases({
        {1, 0, 0, 0, 0, 0, 80728, 330655},
        {1, 1030000, 800000, 300, 2700, 0, 287965, 173940},
        {2, 500000, 400000, 300, 2700, 0, 175096, 72454},
        {1, 1160000, 940000, 500, 17000, 40640, 0, 0},
        {1, 1160000, 940000, 500, 20000, 40640, 0, 0},
    });
}

// The console's form answers its error and leaves the engine's record (of
// a command it may be running) alone; the engine's own form records it.
TEST(EngineBalancerCalculate, OnlyTheEnginesFormRecordsTheError) {
    mdhctp_test::Boot();
    MDHCORE_ErrorSet(P, 40228, 9);
    u32 first = 0;
    u32 second = 0;
    EXPECT_EQ(MDHCTPENGINE_BalancerCalculateStatus(1, 1160000, 940000, 500, 60000, &first, &second),
              40640);
    u16 code = 0;
    u32 buttons = 0;
    MDHCORE_ErrorGet(P, &code, &buttons);
    EXPECT_EQ(code, 40228);
    EXPECT_EQ(buttons, 9u);
    EXPECT_FALSE(MDHCTPENGINE_BalancerCalculate(1, 1160000, 940000, 500, 60000, &first, &second));
    EXPECT_EQ(Error(P), 40640);
    MDHCORE_ErrorGet(P, &code, &buttons);
    EXPECT_EQ(buttons, MDHCTP_BUTTONS_13);
}

// The correction test traces each stage of the sample positions.
TEST(EngineBalancerCalculate, CorrectionTestTracesEachStage) {
    mdhctp_test::Boot();
    ASSERT_EQ(VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, VBS_LEVEL_EXPERT), 0);
    EXPECT_TRUE(MDHCTPENGINE_BalancerArmCorrectionTest());
    firmware_test::Advance(1);
    const std::string out = firmware_test::ConsoleTake();
    const s32 h = MDHCTP_Mh.bal_home_calib;
    const s32 a = MDHCTP_Mh.bal_away_calib;
    const auto pair = [](const char* stage, s64 first, s64 second) {
        return std::string(stage) + " side, first arm's pos is " + std::to_string(first) +
               ", the second's is " + std::to_string(second);
    };
    // +360000 with the calibration, then the sensor offsets, then the tab
    // offset, then modulo a revolution.
    for (const std::string& line : {
             pair("(BC) HOME", 40140, 194832),
             pair("(1) HOME", 40140 + h + 360000, 194832 + h + 360000),
             pair("(2) AWAY", 1476 + a + 350000, 230814 + a + 350000),
             pair("(3) HOME", 40140 + h + 375132, 194832 + h + 375132),
             pair("(AC) HOME", (40140 + h + 375132) % 360000, (194832 + h + 375132) % 360000),
             pair("(AC) AWAY", (1476 + a + 355132) % 360000, (230814 + a + 355132) % 360000),
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// ---- A drum that turns ------------------------------------------------------------------------

// The drum model turns at most STEP millidegrees a tick, so that a tab
// latches within a step of its edge.
constexpr s32 STEP = 250;

u32 DrumAt() {
    return static_cast<u32>(((drum_model::Position() % 360000) + 360000) % 360000);
}

// Tabs 4 degrees wide.
constexpr u32 WIDTH = 4000;
balancer_tabs::Tabs TabsAt(u32 h1, u32 h2, u32 a1, u32 a2) {
    return {{{{h1, WIDTH}, {h2, WIDTH}}, {{a1, WIDTH}, {a2, WIDTH}}}};
}

// The engine's own view of a tab: where its arm stands, corrected.
u32 ArmOf(balancer_tabs::Side side, int arm) {
    const balancer_tabs::Tab t = balancer_tabs::TabGet(side, arm);
    const s32 offset =
        side == HOME ? balancer_tabs::HOME_ACTUATOR_OFFSET : balancer_tabs::AWAY_ACTUATOR_OFFSET;
    return static_cast<u32>(((static_cast<s64>(t.start) + t.width / 2 + offset) % CIRCLE + CIRCLE) %
                            CIRCLE);
}

u32 Distance(u32 a, u32 b) {
    const u32 d = a > b ? a - b : b - a;
    return d > CIRCLE / 2 ? CIRCLE - d : d;
}

// a - b on the circle, in (-180000, 180000].
s32 Signed(u32 a, u32 b) {
    s32 d = static_cast<s32>((a + CIRCLE - b) % CIRCLE);
    return d > static_cast<s32>(CIRCLE / 2) ? d - static_cast<s32>(CIRCLE) : d;
}

// What the weights did, looked at every tick: each side's extensions, the
// holds during which the drum turned backwards, and the times a held arm
// was swept past its side's other arm.
struct Watch {
    NU_TIMER timer{};
    bool created = false;
    io_points::Handle drive[2];
    bool held[2] = {false, false};
    bool backwards[2] = {false, false};
    u32 last = 0;
    s32 spread[2] = {0, 0};
    u32 extends[2] = {0, 0};
    u32 held_backwards = 0;
    u32 collisions = 0;
};
Watch g_watch;

void WatchTick(UNSIGNED) {
    Watch& w = g_watch;
    const u32 at = DrumAt();
    for (balancer_tabs::Side side : {HOME, AWAY}) {
        const bool on = io_points::OutputGet(w.drive[side]);
        const s32 spread = Signed(ArmOf(side, 1), ArmOf(side, 0));
        if (on && !w.held[side]) {
            ++w.extends[side];
            w.backwards[side] = false;
        } else if (on) {
            if (Signed(at, w.last) < 0)
                w.backwards[side] = true;
            // The arms' order changed close by: one passed the other.
            if ((spread < 0) != (w.spread[side] < 0) && std::abs(w.spread[side]) < 90000)
                ++w.collisions;
        } else if (w.held[side] && w.backwards[side]) {
            ++w.held_backwards;
        }
        w.held[side] = on;
        w.spread[side] = spread;
    }
    w.last = at;
}

void WatchStart() {
    g_watch = Watch{};
    g_watch.drive[HOME] = io_points::Resolve("BAL_HomeSideDrive");
    g_watch.drive[AWAY] = io_points::Resolve("BAL_AwaySideDrive");
    g_watch.last = DrumAt();
    for (balancer_tabs::Side side : {HOME, AWAY})
        g_watch.spread[side] = Signed(ArmOf(side, 1), ArmOf(side, 0));
    ASSERT_EQ(NU_Create_Timer(&g_watch.timer, "BALWATCH", WatchTick, 0, 1, 1, NU_ENABLE_TIMER),
              NU_SUCCESS);
    g_watch.created = true;
}

void WatchStop() {
    if (!g_watch.created)
        return;
    NU_Control_Timer(&g_watch.timer, NU_DISABLE_TIMER);
    NU_Delete_Timer(&g_watch.timer);
    g_watch.created = false;
}

// A manual machine with simulation off, the drum at 0 and tabs at the
// given positions.
struct Drum {
    explicit Drum(const balancer_tabs::Tabs& tabs) {
        mdhctp_test::Boot();
        engine_test::SimulationOff();
        drum_model::Attach();
        drum_model::StepLimitSet(STEP);
        drum_model::PositionSet(0);
        engine_plant::Start();
        firmware_test::Advance(1);
        balancer_tabs::Start(tabs);
        firmware_test::Advance(2);
        WatchStart();
    }
    ~Drum() {
        WatchStop();
        balancer_tabs::Stop();
        engine_plant::Stop();
        io_points::DevicesStop();
        drum_model::Detach();
    }
    Drum(const Drum&) = delete;
    Drum& operator=(const Drum&) = delete;
};

// How often `part` occurs in `text`.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        ++n;
    return n;
}

// Media 1 gets a name (and so the default density).
bool MediaNamed() {
    return MPI_MediaParamSet(1001, 1, "Plate", 5) == 0;
}

TEST(EngineBalancer, FindReportsTheCorrectedArmPositions) {
    Drum drum(TabsAt(20000, 200000, 90000, 300000));
    ASSERT_EQ(Engine(MDHCTPENGINE_BalanceWeightFind), 1) << Error(P);
    EXPECT_EQ(balancer_tabs::Raised(HOME), 2u);
    EXPECT_EQ(balancer_tabs::Raised(AWAY), 2u);
    const MDH_BalancerSlots& s = MDHCTP_BalancerSlots;
    // Each latched within a step of its tab's start.
    for (auto [latched, start] : {std::pair{s.home[0], 20000u},
                                  {s.home[1], 200000u},
                                  {s.away[0], 90000u},
                                  {s.away[1], 300000u}})
        EXPECT_LE(latched - start, static_cast<u32>(STEP)) << latched;
    const std::string out = firmware_test::ConsoleTake();
    const s64 h = MDHCTP_Mh.bal_home_calib;
    const s64 a = MDHCTP_Mh.bal_away_calib;
    EXPECT_NE(out.find("HOME side: Balance weight 1 pos: " +
                       std::to_string((s.home[0] + h + 360000 + 15132) % CIRCLE)),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("           Balance weight 2 pos: "), std::string::npos);
    EXPECT_NE(out.find("AWAY side: Balance weight 1 pos: " +
                       std::to_string((s.away[0] + a + 360000 - 4868) % CIRCLE)),
              std::string::npos);
}

// The search first steps the sensors off the tabs they stand on.
TEST(EngineBalancer, SearchStepsOffATabFirst) {
    Drum drum(TabsAt(358000, 180000, 100000, 250000));
    const u32 moves = drum_model::Moves();
    ASSERT_EQ(Engine(MDHCTPENGINE_BalanceWeightFind), 1) << Error(P);
    // One step off, then the turn.
    EXPECT_EQ(drum_model::Moves() - moves, 2u);
    EXPECT_NE(MDHCTP_BalancerSlots.home[1], MDH_EmptyBalancerSlot);
}

// A sensor stuck on (and no tab on the other side to stop the steps): the
// search gives up after one revolution of steps.
TEST(EngineBalancer, StuckSensorEndsTheSearchAfterOneRevolution) {
    Drum drum({{{{20000, WIDTH}, {200000, WIDTH}}, {{90000, 0}, {300000, 0}}}});
    balancer_tabs::StuckSet(HOME, true);
    firmware_test::Advance(2);
    const u32 moves = drum_model::Moves();
    EXPECT_EQ(Engine(MDHCTPENGINE_BalanceWeightFind), 40639);
    EXPECT_EQ(drum_model::Moves() - moves, 72u);
}

// An arm whose tab never passes its sensor fails the search.
TEST(EngineBalancer, ArmNotSeenFails) {
    Drum drum({{{{20000, 0}, {200000, 0}}, {{90000, WIDTH}, {300000, 0}}}});
    u32 moves = drum_model::Moves();
    EXPECT_EQ(Engine(MDHCTPENGINE_BalanceWeightFind), 40639);
    const u32 search = drum_model::Moves() - moves;
    // The calibration does not drive to a position that never latched: it
    // moves the drum only as the search does.
    drum_model::PositionSet(0);
    firmware_test::Advance(2);
    moves = drum_model::Moves();
    EXPECT_EQ(Engine(MDHCTPENGINE_BalancerCalibrate), 40639);
    EXPECT_EQ(drum_model::Moves() - moves, search);
}

// An abort while the search steps off a stuck sensor ends it at once.
TEST(EngineBalancer, AbortEndsTheSearch) {
    Drum drum(TabsAt(20000, 200000, 90000, 300000));
    balancer_tabs::StuckSet(HOME, true);
    firmware_test::Advance(2);
    // The abort comes as the third step off starts.
    const u32 moves = drum_model::Moves();
    WorkSet(P, [] { return MDHCTPENGINE_BalanceWeightFind(); });
    MDS_Arguments a = Arguments(1);
    ASSERT_EQ(Send(P, 7999, &a), 0);
    for (u32 t = 0; t < 2000 && drum_model::Moves() - moves < 3; ++t)
        firmware_test::Advance(1);
    ASSERT_EQ(drum_model::Moves() - moves, 3u);
    MDHCORE_FlagSet(P, MDH_FLAG_ABORTED, true);
    ASSERT_TRUE(Await(P, 2000));
    EXPECT_EQ(FinalOf(P)->code, MDS_SEQUENCE_ABORTED);
    EXPECT_EQ(drum_model::Moves() - moves, 3u);
}

// Calibration finds each side's tab centre from its first latched edge.
TEST(EngineBalancer, CalibrationStoresTheTabCentreOffsets) {
    Drum drum(TabsAt(20000, 200000, 90000, 300000));
    ASSERT_EQ(Engine(MDHCTPENGINE_BalancerCalibrate), 1) << Error(P);
    EXPECT_NEAR(MDHCTP_Mh.bal_home_calib, static_cast<s32>(WIDTH / 2), STEP + 100);
    EXPECT_NEAR(MDHCTP_Mh.bal_away_calib, static_cast<s32>(WIDTH / 2), STEP + 100);
}

// Calibrated, the balance moves every arm that is off to within the window
// of its target and leaves the weights retracted.
TEST(EngineBalancer, BalanceBringsEveryArmToItsTarget) {
    Drum drum(TabsAt(20000, 200000, 90000, 300000));
    ASSERT_EQ(Engine(MDHCTPENGINE_BalancerCalibrate), 1) << Error(P);
    MDS_Arguments a = Arguments(1);
    a.media_stacks = 1;
    a.mainscan_um = 1030000;
    a.subscan_um = 800000;
    a.thickness = 300;
    ASSERT_EQ(Engine(MediaNamed), 1);
    u16 density = 0;
    ASSERT_EQ(MPC_MediaRecordValueGet(static_cast<u8>(a.media_index), &density), 0);
    u32 target[2] = {0, 0};
    ASSERT_EQ(MDHCTPENGINE_BalancerCalculateStatus(1, 1030000, 800000, 300, density, &target[0],
                                                   &target[1]),
              0);
    const auto balance = [] { return MDHCTPENGINE_MediaFullSet() && MDHCTPENGINE_DrumBalance(); };
    ASSERT_EQ(RunAs(P, balance, &a, 200000), 1) << Error(P);
    EXPECT_EQ(g_watch.extends[HOME], 2u);
    EXPECT_EQ(g_watch.extends[AWAY], 2u);
    for (balancer_tabs::Side side : {HOME, AWAY}) {
        const u32 a0 = ArmOf(side, 0);
        const u32 a1 = ArmOf(side, 1);
        const bool straight = Distance(a0, target[0]) <= 1000 && Distance(a1, target[1]) <= 1000;
        const bool swapped = Distance(a1, target[0]) <= 1000 && Distance(a0, target[1]) <= 1000;
        EXPECT_TRUE(straight || swapped)
            << side << ": " << a0 << " " << a1 << " for " << target[0] << " " << target[1];
    }
    EXPECT_EQ(g_watch.collisions, 0u);
    EXPECT_FALSE(Out("BAL_HomeSideDrive"));
    EXPECT_FALSE(Out("BAL_AwaySideDrive"));

    // Balanced already: the next balance only searches.
    ASSERT_EQ(RunAs(P, balance, &a, 200000), 1) << Error(P);
    EXPECT_EQ(g_watch.extends[HOME], 2u);
    EXPECT_EQ(g_watch.extends[AWAY], 2u);
}

// An arm just past its target, with the side's other arm ahead of it: the
// arm is turned back to its target rather than forward past the other arm.
TEST(EngineBalancer, AnArmIsNeverTurnedPastTheOther) {
    Drum drum(TabsAt(20000, 200000, 90000, 300000));
    ASSERT_EQ(Engine(MDHCTPENGINE_BalancerCalibrate), 1) << Error(P);
    ASSERT_EQ(Engine(MediaNamed), 1);
    MDS_Arguments a = Arguments(1);
    u16 density = 0;
    ASSERT_EQ(MPC_MediaRecordValueGet(static_cast<u8>(a.media_index), &density), 0);
    u32 target[2] = {0, 0};
    ASSERT_EQ(MDHCTPENGINE_BalancerCalculateStatus(a.media_stacks, a.mainscan_um, a.subscan_um,
                                                   a.thickness, density, &target[0], &target[1]),
              0);
    // Tab starts for arms standing at these corrected positions.
    const auto start = [](u32 arm, s32 offset) {
        return static_cast<u32>((static_cast<s64>(arm) - offset - WIDTH / 2 + CIRCLE) % CIRCLE);
    };
    constexpr s32 H = balancer_tabs::HOME_ACTUATOR_OFFSET;
    constexpr s32 W = balancer_tabs::AWAY_ACTUATOR_OFFSET;
    balancer_tabs::Start(TabsAt(start(target[0] + 5000, H), start(target[1], H),
                                start(target[0], W), start(target[1], W)));
    firmware_test::Advance(2);
    const auto balance = [] { return MDHCTPENGINE_MediaFullSet() && MDHCTPENGINE_DrumBalance(); };
    ASSERT_EQ(RunAs(P, balance, &a, 200000), 1) << Error(P);
    EXPECT_EQ(g_watch.extends[HOME], 1u);
    EXPECT_EQ(g_watch.extends[AWAY], 0u);
    EXPECT_EQ(g_watch.held_backwards, 1u);
    EXPECT_EQ(g_watch.collisions, 0u);
    EXPECT_LE(Distance(ArmOf(HOME, 0), target[0]), 1000u);
}

// An actuator that never extends: after its tries both weights are
// retracted and the balance fails with the actuator's error.
TEST(EngineBalancer, ActuatorFailureRetractsBothWeights) {
    Drum drum(TabsAt(20000, 200000, 90000, 300000));
    MDS_Arguments a = Arguments(1);
    engine_plant::Stick("BAL_SensorHomeSideExtend", true);
    ASSERT_EQ(Engine(MediaNamed), 1);
    const auto balance = [] { return MDHCTPENGINE_MediaFullSet() && MDHCTPENGINE_DrumBalance(); };
    u16 answer = 0;
    const std::string shown =
        engine_test::Traced([&] { answer = RunAs(P, balance, &a, 200000); }, VBS_LEVEL_SERVICE);
    EXPECT_EQ(answer, 40673);
    EXPECT_NE(shown.find("Extend the home side balance weight actuator\n"), std::string::npos)
        << shown;
    const std::size_t retract = shown.rfind("Retract the home side balance weight actuator\n");
    ASSERT_NE(retract, std::string::npos) << shown;
    EXPECT_NE(shown.find("Retract the away side balance weight actuator\n", retract),
              std::string::npos)
        << shown;
    EXPECT_EQ(Occurrences(shown, "Extend the home side balance weight actuator\n"), 3u) << shown;
    EXPECT_EQ(g_watch.extends[AWAY], 0u);
    EXPECT_FALSE(Out("BAL_HomeSideDrive"));
    EXPECT_FALSE(Out("BAL_AwaySideDrive"));
}

// Tab centring on a sensor that never clears stops at its bound: a hundred
// steps back, then the failure.
TEST(EngineBalancer, TabCentringIsBounded) {
    Drum drum(TabsAt(20000, 200000, 90000, 300000));
    balancer_tabs::StuckSet(AWAY, true);
    firmware_test::Advance(2);
    const u32 moves = drum_model::Moves();
    EXPECT_EQ(Engine([] {
                  u32 centre = 0;
                  return MDHCTPENGINE_BalancerTabCenter(MDHIO_BAL_SensorAwaySideWeight, 40657,
                                                        &centre);
              }),
              40657);
    EXPECT_EQ(drum_model::Moves() - moves, 100u);
    // Each step is a tenth of a degree, to within a count of the encoder.
    EXPECT_NEAR(static_cast<double>(Signed(DrumAt(), 0)), -10000.0, 100 * 20.0);
}

// A tab first seen on the fifth step back ends the search there.
TEST(EngineBalancer, SensorSearchAcceptsAFindOnItsLastStepBack) {
    Drum drum({{{{357300, 400}, {200000, WIDTH}}, {{90000, WIDTH}, {300000, WIDTH}}}});
    EXPECT_EQ(Engine([] {
                  return MDHCTPENGINE_BalancerSensorSearch(MDHIO_BAL_SensorHomeSideWeight, 40656);
              }),
              1);
    EXPECT_NEAR(static_cast<double>(DrumAt()), 357500.0, 20.0);
}

// The sensor search looks back and forth around where the tab should be.
TEST(EngineBalancer, SensorSearchFindsANearbyTab) {
    Drum drum(TabsAt(357000, 200000, 90000, 300000)); // HOME tab 1.5 to 3 degrees behind
    EXPECT_EQ(Engine([] {
                  return MDHCTPENGINE_BalancerSensorSearch(MDHIO_BAL_SensorHomeSideWeight, 40656);
              }),
              1);
    EXPECT_EQ(Engine([] {
                  return MDHCTPENGINE_BalancerSensorSearch(MDHIO_BAL_SensorAwaySideWeight, 40657);
              }),
              40657);
}

} // namespace
