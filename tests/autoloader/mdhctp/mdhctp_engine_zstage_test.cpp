// The head (Z) stage with simulation off, on the stepper board: lock and
// unlock, the checks, jog and move, homing (the losing-steps warning, no
// error left behind on an engine not yet initialised), home and lock, the
// position for the plate's thickness and idling.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "board/smc/smc.h"
#include "framework/err/err.h"
#include "mdhctp_engine_mech_fixture.h"
#include "support/stepper_board.h"

namespace {

using namespace engine_test;

// These tests run the Z-stage actions against an emulated stepper board at BOARD/BASE. They read
// the motor's position back through SMC and count the GO words the board has received to tell
// whether a motion started. The ZStage fixture attaches the board before Boot and marks the engine
// initialised. A hook collects the bare codes of every error report into g_reports, and TearDown
// clears the injected miss, the hook and the board so nothing leaks into the next test. Lose
// injects a one-time offset of the home sensor before a home.
constexpr u16 BOARD = 0x30;
constexpr u16 BASE = 0x720;
// The tests read this output as true after an unlock and false after a lock.
constexpr MdhctpIo UNLOCK = MDHIO_HS_UnlockDrive;

std::vector<u16> g_reports;

const SmcMotorHandle* Motor() {
    return MDHCTP_Steppers[MDHCTP_MOTOR_ZSTAGE].motor;
}

double Position() {
    double mm = 0;
    EXPECT_EQ(SMC_PositionGetUnits(Motor(), &mm), 0);
    return mm;
}

// Go commands the stage motor has taken so far.
u32 Gos() {
    // The board's command log is a list of words separated by spaces; only the GO words are
    // counted.
    std::istringstream words(stepper_board::CommandsOf(BOARD, BASE));
    u32 n = 0;
    for (u32 word = 0; words >> word;)
        n += word == SMC_WORD_GO ? 1 : 0;
    return n;
}

bool Reported(u16 code) {
    return std::find(g_reports.begin(), g_reports.end(), code) != g_reports.end();
}

struct ZStage : ::testing::Test {
    void SetUp() override {
        stepper_board::Attach();
        Boot();
        MDHCORE_FlagSet(ENGINE, MDH_FLAG_INITIALIZED, true);
        g_reports.clear();
        ERR_ReportHookSet(
            [](u16 code, u16, const uword*) { g_reports.push_back(ERR_ParamErrorCodeGet(code)); });
    }
    void TearDown() override {
        ERR_ReportHookSet(nullptr);
        stepper_board::MissSet(BOARD, BASE, 0, 0);
        stepper_board::Detach();
        io_points::DevicesStop();
    }
    // A motor with `mm` lost: the home sensor is found that far off zero.
    static void Lose(double mm) {
        // Converts mm to steps by setting the counter to 100 mm and reading the steps: if 100 mm
        // is N steps, 0.02 mm becomes lround(N × 0.0002). The miss applies to one move. The
        // counter is then set to 3 mm so the home has a distance to travel.
        ASSERT_EQ(SMC_PositionSetUnits(Motor(), 100.0), 0);
        s32 steps = 0;
        ASSERT_EQ(SMC_PositionGet(Motor(), &steps), 0);
        stepper_board::MissSet(BOARD, BASE, static_cast<s32>(std::lround(steps * mm / 100.0)), 1);
        ASSERT_EQ(SMC_PositionSetUnits(Motor(), 3.0), 0);
    }
};

TEST_F(ZStage, LockAndUnlockSwitchTheLockAndSettle) {
    // The stage starts locked, so a lock comes back within 10 ticks, while an unlock waits at
    // least 10 ticks to settle.
    EXPECT_LT(TicksOf([] { ASSERT_EQ(Act(MDHCTPENGINE_ZStageLock), OK); }), 10u); // locked already
    EXPECT_GE(TicksOf([] { ASSERT_EQ(Act(MDHCTPENGINE_ZStageUnlock), OK); }), 10u);
    EXPECT_TRUE(MDHCTP_PointRead(UNLOCK));
    EXPECT_GE(TicksOf([] { ASSERT_EQ(Act(MDHCTPENGINE_ZStageLock), OK); }), 10u);
    EXPECT_FALSE(MDHCTP_PointRead(UNLOCK));

    // With simulation on, the unlock succeeds but leaves the output untouched.
    cassette_test::Simulate(true);
    EXPECT_EQ(Act(MDHCTPENGINE_ZStageUnlock), OK);
    EXPECT_FALSE(MDHCTP_PointRead(UNLOCK));
}

TEST_F(ZStage, MovesWantAnInitialisedEngineAndAnUnlockedStage) {
    struct Case {
        bool initialised;
        bool unlocked;
        u16 jog, move, jog_init, home;
    };
    // A locked stage refuses all four actions with 40732. An uninitialised engine refuses jog and
    // move with 40730, and that check comes first (the false/false row gives 40730). Jog-init and
    // home need only the unlock.
    const Case cases[] = {
        {true, true, 0, 0, 0, 0},
        {true, false, 40732, 40732, 40732, 40732},
        {false, true, 40730, 40730, 0, 0},
        {false, false, 40730, 40730, 40732, 40732},
    };
    for (const Case& c : cases) {
        MDHCORE_FlagSet(ENGINE, MDH_FLAG_INITIALIZED, c.initialised);
        MDHCTP_OutputWrite(UNLOCK, c.unlocked);
        const auto expect = [](const Outcome& o, u16 error) {
            EXPECT_EQ(o.ok, error == 0);
            EXPECT_EQ(o.error, error);
            if (error != 0) {
                EXPECT_EQ(o.buttons, MDHCTP_BUTTONS_ALL);
            }
        };
        const u32 gos = Gos();
        expect(Try([] { return MDHCTPENGINE_ZStageJog(0.5, 0.4, 0.4, true, 0); }), c.jog);
        expect(Try([] { return MDHCTPENGINE_ZStageMoveTo(1.0, 0.4, 0.4, true, 0); }), c.move);
        expect(Try([] { return MDHCTPENGINE_ZStageJogInit(0.5, 0.4, 0.4, true, 0); }), c.jog_init);
        expect(Try(MDHCTPENGINE_ZStageHome), c.home);
        // Each action that passes issues exactly one GO, and a refused one issues none.
        const u32 moved = (c.jog == 0) + (c.move == 0) + (c.jog_init == 0) + (c.home == 0);
        EXPECT_EQ(Gos() - gos, moved);
    }
}

TEST_F(ZStage, JogAndMoveGoWhereTheyAreToldAndZeroBecomesOneMicrometre) {
    MDHCTP_OutputWrite(UNLOCK, true);
    ASSERT_EQ(SMC_PositionSetUnits(Motor(), 2.0), 0);
    ASSERT_EQ(Act([] { return MDHCTPENGINE_ZStageJog(0.5, 0.4, 0.4, true, 0); }), OK);
    EXPECT_NEAR(Position(), 2.5, 0.0005);
    // A zero jog becomes 1 µm, taking 2.5 to 2.501; a move to 0 likewise ends at 0.001.
    ASSERT_EQ(Act([] { return MDHCTPENGINE_ZStageJog(0.0, 0.4, 0.4, true, 0); }), OK);
    EXPECT_NEAR(Position(), 2.501, 0.0005);
    ASSERT_EQ(Act([] { return MDHCTPENGINE_ZStageMoveTo(1.25, 0.4, 0.4, true, 0); }), OK);
    EXPECT_NEAR(Position(), 1.25, 0.0005);
    ASSERT_EQ(Act([] { return MDHCTPENGINE_ZStageMoveTo(0.0, 0.4, 0.4, true, 0); }), OK);
    EXPECT_NEAR(Position(), 0.001, 0.0005);
    // Off the home sensor: 0.05 mm, from the stage's own init as well.
    MDHCORE_FlagSet(ENGINE, MDH_FLAG_INITIALIZED, false);
    // With the flag cleared, the jog off home still moves 0.05 mm, so 0.001 becomes 0.051.
    ASSERT_EQ(Act([] { return MDHCTPENGINE_ZStageJogOffHome(true); }), OK);
    EXPECT_NEAR(Position(), 0.051, 0.0005);
}

TEST_F(ZStage, HomingWarnsOfLostStepsOnlyOnAnInitialisedEngineAndLeavesNoError) {
    struct Case {
        bool initialised;
        double lost;
        bool warned;
    };
    // The warning comes only on an initialised engine with 0.02 mm lost; 0.004 mm stays quiet, so
    // the limit lies between the two.
    const Case cases[] = {
        {true, 0.02, true}, {true, 0.004, false}, {false, 0.02, false}, {false, 0.0, false}};
    MDHCTP_OutputWrite(UNLOCK, true);
    for (const Case& c : cases) {
        MDHCORE_FlagSet(ENGINE, MDH_FLAG_INITIALIZED, c.initialised);
        // Idling clears the homed flag, so each case starts unhomed.
        ASSERT_EQ(Act(MDHCTPENGINE_ZStageIdle), OK);
        ASSERT_EQ(MDHCTPENGINE_ZStageHomedGet(), 0);
        Lose(c.lost);
        g_reports.clear();
        const Outcome o = Try(MDHCTPENGINE_ZStageHome);
        EXPECT_TRUE(o.ok);
        // An engine not yet initialised is no error of the home.
        EXPECT_EQ(o.error, 0) << c.initialised;
        EXPECT_EQ(Reported(MDHCTP_ERR_LOSING_STEPS), c.warned) << c.initialised << " " << c.lost;
        // The home zeroes the counter whether or not it warned.
        EXPECT_NEAR(Position(), 0.0, 0.0005);
        EXPECT_EQ(MDHCTPENGINE_ZStageHomedGet(), 1);
    }
}

TEST_F(ZStage, HomeAndLockJogsOffTheHomeSensorFirst) {
    ASSERT_EQ(SMC_PositionSetUnits(Motor(), 4.0), 0);
    u32 gos = Gos();
    ASSERT_EQ(Act(MDHCTPENGINE_ZStageHomeAndLock), OK);
    // Starting from 4 mm, off the sensor, the home needs a single GO.
    EXPECT_EQ(Gos() - gos, 1u); // the home alone
    EXPECT_FALSE(MDHCTP_PointRead(UNLOCK));
    EXPECT_NEAR(Position(), 0.0, 0.0005);

    // Standing on the home sensor now: off it first, then home.
    gos = Gos();
    ASSERT_EQ(Act(MDHCTPENGINE_ZStageInit), OK);
    // Standing on the sensor at 0, the init jogs off first and then homes, which makes two GOs.
    EXPECT_EQ(Gos() - gos, 2u);
    EXPECT_FALSE(MDHCTP_PointRead(UNLOCK));
    EXPECT_NEAR(Position(), 0.0, 0.0005);
    EXPECT_EQ(MDHCTPENGINE_ZStageHomedGet(), 1);
}

TEST_F(ZStage, PositionFollowsThePlatesThicknessAndStaysWhenThere) {
    MDS_Arguments plate = cassette_test::Arguments(1);
    plate.thickness = 300;
    ASSERT_EQ(SMC_PositionSetUnits(Motor(), 0.0), 0);
    ASSERT_EQ(Act(MDHCTPENGINE_ZStagePosition, &plate), OK);
    // The target is the thickness in micrometres over 1000 plus zstage_zero, so 300 gives 0.3 mm
    // above zero.
    EXPECT_NEAR(Position(), 0.3 + MDHCTP_Mh.zstage_zero, 0.0005);
    EXPECT_FALSE(MDHCTP_PointRead(UNLOCK));

    // Within 5 micrometres: neither unlocked nor moved.
    ASSERT_EQ(SMC_PositionSetUnits(Motor(), 0.304 + MDHCTP_Mh.zstage_zero), 0);
    const u32 gos = Gos();
    EXPECT_LT(TicksOf([&] { ASSERT_EQ(Act(MDHCTPENGINE_ZStagePosition, &plate), OK); }), 10u);
    EXPECT_EQ(Gos(), gos);

    // A thinner plate: unlocked, moved and locked again.
    plate.thickness = 150;
    // 150 gives 0.15 mm above zero, reached with one GO and locked again afterwards.
    ASSERT_EQ(Act(MDHCTPENGINE_ZStagePosition, &plate), OK);
    EXPECT_NEAR(Position(), 0.15 + MDHCTP_Mh.zstage_zero, 0.0005);
    EXPECT_EQ(Gos(), gos + 1);
    EXPECT_FALSE(MDHCTP_PointRead(UNLOCK));
}

TEST_F(ZStage, IdleClearsTheHomedFlagAndSimulationMovesNothing) {
    MDHCTP_OutputWrite(UNLOCK, true);
    ASSERT_EQ(Act(MDHCTPENGINE_ZStageHome), OK);
    ASSERT_EQ(MDHCTPENGINE_ZStageHomedGet(), 1);
    ASSERT_EQ(Act(MDHCTPENGINE_ZStageIdle), OK);
    EXPECT_EQ(MDHCTPENGINE_ZStageHomedGet(), 0);

    cassette_test::Simulate(true);
    MDHCTP_OutputWrite(UNLOCK, false);
    MDHCORE_FlagSet(ENGINE, MDH_FLAG_INITIALIZED, false);
    const u32 gos = Gos();
    MDS_Arguments plate = cassette_test::Arguments(1);
    // With simulation on, every step passes on a locked, uninitialised stage without a GO.
    for (bool (*step)() :
         {MDHCTPENGINE_ZStageInit, MDHCTPENGINE_ZStageHomeAndLock, MDHCTPENGINE_ZStageHome,
          MDHCTPENGINE_ZStagePosition, MDHCTPENGINE_ZStageIdle})
        EXPECT_EQ(Act(step, &plate), OK);
    EXPECT_EQ(Act([] { return MDHCTPENGINE_ZStageJog(1.0, 0.4, 0.4, true, 0); }), OK);
    EXPECT_EQ(Gos(), gos);
}

} // namespace
