// Moves and positioning: a moveto run through a model of the controller
// lands on its target, the range refusals, the moves that load nothing, the
// stop during the first positioning, and pre-emption with the queue flush.

#include <cstring>

#include "plot/crg/crg_fixture.h"

namespace {

using crg_test::Answer;
using crg_test::Call_;
using crg_test::Client;
using crg_test::Done;
using crg_test::Entry;
using crg_test::Failed;
using crg_test::g_answers;
using crg_test::kScale;
using crg_test::Record;
using crg_test::Reg;
using crg_test::Table;

// What the controller does with a moveto's tables: channel 0 ramps up from
// the latched position and the carriage runs on until it reaches the
// trigger position; channel 1 decelerates from the tick after. Each tick
// adds the acceleration to the velocity and the velocity to the position.
struct Landing {
    double position;
    s64 velocity;
};

Landing MoveRun() {
    double position = CRG_LatchedPositionRead();
    s64 velocity = 0;
    for (const CrgAccelEntry& e : Table(0)) {
        for (s32 i = 0; i < e.repeat; ++i) {
            velocity += e.acceleration;
            position += static_cast<double>(velocity);
        }
    }
    const u64 bits = u64{Reg(CRG_REG_TRIGGER_HIGH)} << 32 | Reg(CRG_REG_TRIGGER_LOW);
    double trigger = 0;
    std::memcpy(&trigger, &bits, sizeof trigger);
    while (velocity > 0 ? position < trigger : position > trigger)
        position += static_cast<double>(velocity);
    position += static_cast<double>(velocity);
    for (const CrgAccelEntry& e : Table(1)) {
        for (s32 i = 0; i < e.repeat; ++i) {
            velocity += e.acceleration;
            position += static_cast<double>(velocity);
        }
    }
    return {position, velocity};
}

// With the drum speed the plot engine stores at its start (300000 mRPM) the
// acceleration value is 7; from 1.09 the fixed rate gives 12.
TEST(CrgMotion, AMovetoLandsOnItsTargetWithTheCoarseAndFineAdjustment) {
    struct Case {
        u32 minor; // controller 1.xx
        s64 from;  // latched position, units
        double to; // um
        s32 velocity;
    };
    const Case cases[] = {
        {0, 0, 3000, 5000},                  // runs at 5 mm/s
        {0, 0, -3000, 5000},                 // the other way
        {0, 0, 10000, 25000},                // too short for 25 mm/s: a triangle
        {9, 123456789, 2143000, 25000},      // the whole travel
        {9, -5000000000, 1, 1},              // 1 um/s
        {9, 1000 * 126819900LL, 1003, 2000}, // 3 um
        // The run leaves almost a whole ramp to take up: the coarse
        // adjustment takes the full ramp, the entry before it runs no tick.
        {0, 0, 3000.002008893527, 5000},
    };
    crg_test::Boot();
    crg_test::InitDone();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        crg_test::VersionSet(c.minor == 0 ? 0 : 1, c.minor);
        crg_test::LatchSet(c.from);
        ASSERT_EQ(
            Call_([&] { return CRG_CarriageMoveToDouble(Client(1), Record, c.to, c.velocity); }),
            0);
        ASSERT_TRUE(crg_test::AnswersAwait(1));
        EXPECT_EQ(g_answers.back(), Done(1, CRG_MSG_MOVETO));
        g_answers.clear();
        const Landing landing = MoveRun();
        EXPECT_EQ(landing.velocity, 0);
        EXPECT_EQ(landing.position, std::trunc(c.to * kScale));
        // Channel 0 never runs faster than asked.
        const double asked = c.velocity * CRG_ScaleGet() / CRG_TickRate();
        s64 peak = 0;
        for (const CrgAccelEntry& e : Table(0))
            peak += s64{e.acceleration} * e.repeat;
        EXPECT_LE(std::fabs(static_cast<double>(peak)), asked);
    }
}

TEST(CrgMotion, MovesOutOfRangeAreRefused) {
    crg_test::Boot();
    crg_test::InitDone();
    ASSERT_EQ(Call_([] { return CRG_CarriageMoveTo(Client(1), Record, 2000000000, 5000); }), 0);
    // 400 mm/s is 2^26 units per tick and more at 300000 mRPM.
    ASSERT_EQ(Call_([] { return CRG_CarriageMoveTo(Client(2), Record, 5000, 400000); }), 0);
    ASSERT_EQ(Call_([] { return CRG_CarriageMove(Client(3), Record, -400000); }), 0);
    ASSERT_EQ(Call_([] { return CRG_CarriageMoveToDouble(Client(4), Record, -3.6e7, 5000); }), 0);
    ASSERT_TRUE(crg_test::AnswersAwait(4));
    EXPECT_EQ(g_answers[0], Failed(1, CRG_MSG_MOVETO, CRG_UNREACHABLE));
    EXPECT_EQ(crg_test::CodeOf(g_answers[1].code), CRG_VELOCITY_TOO_HIGH);
    EXPECT_EQ(crg_test::CodeOf(g_answers[2].code), CRG_VELOCITY_TOO_HIGH);
    EXPECT_EQ(g_answers[3], Failed(4, CRG_MSG_MOVETO, CRG_UNREACHABLE));
    EXPECT_EQ(g_answers[2].cmd_code, CRG_MSG_MOVE);
}

// A moveto closer than three acceleration steps, or a move to the velocity
// the carriage already has, loads nothing and is answered at once.
TEST(CrgMotion, MovesThatNeedNoProfileLoadNothing) {
    crg_test::Boot();
    crg_test::InitDone();
    crg_test::LatchSet(1000);
    const std::vector<CrgAccelEntry> before = Table(0);
    const std::vector<CrgAccelEntry> decel = Table(1);
    // 20 units from the target: less than 3 x 7.
    ASSERT_EQ(Call_([] {
                  return CRG_CarriageMoveToDouble(Client(1), Record, 1020 / CRG_ScaleGet(), 5000);
              }),
              0);
    ASSERT_TRUE(crg_test::AnswersAwait(1));
    EXPECT_EQ(g_answers.back(), Done(1, CRG_MSG_MOVETO));
    EXPECT_EQ(Table(0), before);
    EXPECT_EQ(Table(1), decel);

    // At the self-test rate the acceleration value is 1: 4 units are more
    // than three steps, but too short for a step of velocity.
    g_crg.selftest = 1;
    ASSERT_EQ(Call_([] {
                  return CRG_CarriageMoveToDouble(Client(9), Record, 1004 / CRG_ScaleGet(), 5000);
              }),
              0);
    ASSERT_TRUE(crg_test::AnswersAwait(2));
    EXPECT_EQ(g_answers.back(), Done(9, CRG_MSG_MOVETO));
    EXPECT_EQ(Table(0), before);
    EXPECT_EQ(Table(1), decel);
    g_crg.selftest = 0;

    // The controller runs at 5000 um/s (967559 units at 300000 mRPM).
    crg_test::RegSet(CRG_REG_VELOCITY, 967559);
    ASSERT_EQ(Call_([] { return CRG_CarriageMove(Client(2), Record, 5000); }), 0);
    ASSERT_TRUE(crg_test::AnswersAwait(3));
    EXPECT_EQ(g_answers.back(), Done(2, CRG_MSG_MOVE));
    EXPECT_EQ(Table(0), before);
    EXPECT_EQ(g_crg.state, CRG_STATE_MOVING);
    // A different velocity ramps from the current one.
    ASSERT_EQ(Call_([] { return CRG_CarriageMove(Client(3), Record, -5000); }), 0);
    ASSERT_TRUE(crg_test::AnswersAwait(4));
    EXPECT_EQ(Table(0), (std::vector<CrgAccelEntry>{Entry(-7, 276445), Entry(-3, 1)}));
}

// The first positioning after homing sets the reference; a stop that cuts
// it short leaves the carriage uninitialised.
TEST(CrgMotion, AStopDuringTheFirstPositioningLeavesTheCarriageUninitialised) {
    crg_test::Boot();
    crg_test::MotionHold(true);
    ASSERT_EQ(Call_([] { return CRG_CarriageInitialize(Client(1), Record); }), 0);
    for (int tick = 0; tick < 40 && g_crg.state != CRG_STATE_POSITIONING; ++tick)
        firmware_test::Advance(1);
    ASSERT_EQ(g_crg.state, CRG_STATE_POSITIONING);
    ASSERT_EQ(Call_([] { return CRG_CarriageStop(Client(2), Record); }), 0);
    ASSERT_TRUE(crg_test::AnswersAwait(1));
    EXPECT_EQ(g_answers.back(), Failed(1, CRG_MSG_MOVETO, CRG_PREEMPTED));
    firmware_test::Advance(4);
    EXPECT_EQ(g_answers.size(), 1u); // the stop waits for the motion to end
    crg_test::MotionHold(false);
    ASSERT_TRUE(crg_test::AnswersAwait(2));
    EXPECT_EQ(g_answers.back(), Done(2, CRG_MSG_STOP));
    EXPECT_EQ(g_crg.initialized, 0);
    u32 position = 0;
    EXPECT_EQ(CRG_PositionGet(&position), CRG_NOT_INITIALIZED);
    // The next initialisation completes.
    crg_test::InitDone();
    EXPECT_EQ(g_crg.initialized, 1);
}

// A move asked for while the controller still runs a positioning sends a
// stop ahead of itself, which ends the positioning first.
TEST(CrgMotion, AMoveDuringAPositioningStopsItFirst) {
    crg_test::Boot();
    crg_test::InitDone();
    crg_test::MotionHold(true);
    ASSERT_EQ(Call_([] { return CRG_CarriageMove(Client(1), Record, 2000); }), 0);
    firmware_test::Advance(4);
    ASSERT_NE(g_crg.server.current, nullptr);
    EXPECT_EQ(g_crg.server.current->cmd_code, CRG_MSG_STOP_AHEAD);
    EXPECT_EQ(g_crg.state, CRG_STATE_POSITIONING);
    EXPECT_TRUE(g_answers.empty());
    crg_test::MotionHold(false);
    ASSERT_TRUE(crg_test::AnswersAwait(1));
    EXPECT_EQ(g_answers, std::vector<Answer>{Done(1, CRG_MSG_MOVE)});
    EXPECT_EQ(g_crg.state, CRG_STATE_MOVING);
    EXPECT_EQ(g_crg.initialized, 1);
}

// A stop or an idle pre-empts the running command and answers every queued
// one; a stop ramps a moving carriage down from its current velocity.
TEST(CrgMotion, StopAndIdlePreemptAndFlushTheQueue) {
    crg_test::Boot();
    crg_test::InitDone();
    // Running already: a new move needs no stop ahead of it.
    ASSERT_EQ(Call_([] { return CRG_CarriageMove(Client(9), Record, 1000); }), 0);
    ASSERT_TRUE(crg_test::AnswersAwait(1));
    g_answers.clear();
    crg_test::MotionHold(true);
    ASSERT_EQ(Call_([] { return CRG_CarriageMove(Client(1), Record, 5000); }), 0);
    ASSERT_EQ(Call_([] { return CRG_CarriageMoveTo(Client(2), Record, 9000, 5000); }), 0);
    ASSERT_EQ(Call_([] { return CRG_SyncTestRun(Client(3), Record); }), 0);
    firmware_test::Advance(4);
    ASSERT_EQ(g_crg.state, CRG_STATE_MOVING);
    ASSERT_TRUE(g_answers.empty());
    crg_test::RegSet(CRG_REG_VELOCITY, 967559);
    ASSERT_EQ(Call_([] { return CRG_CarriageStop(Client(4), Record); }), 0);
    ASSERT_TRUE(crg_test::AnswersAwait(3));
    EXPECT_EQ(g_answers, (std::vector<Answer>{Failed(1, CRG_MSG_MOVE, CRG_PREEMPTED),
                                              Failed(2, CRG_MSG_MOVETO, CRG_PREEMPTED),
                                              Failed(3, CRG_MSG_SYNC_RUN, CRG_PREEMPTED)}));
    EXPECT_EQ(Table(0), (std::vector<CrgAccelEntry>{Entry(-7, 138222), Entry(-5, 1)}));
    EXPECT_EQ(g_crg.state, CRG_STATE_MOVING);
    crg_test::MotionHold(false);
    ASSERT_TRUE(crg_test::AnswersAwait(4));
    EXPECT_EQ(g_answers.back(), Done(4, CRG_MSG_STOP));
    g_answers.clear();

    crg_test::MotionHold(true);
    ASSERT_EQ(Call_([] { return CRG_CarriageMove(Client(5), Record, 2000); }), 0);
    ASSERT_EQ(Call_([] { return CRG_CarriageMove(Client(6), Record, 3000); }), 0);
    firmware_test::Advance(4);
    ASSERT_EQ(Call_([] { return CRG_CarriageIdle(Client(7), Record); }), 0);
    ASSERT_TRUE(crg_test::AnswersAwait(3));
    EXPECT_EQ(g_answers,
              (std::vector<Answer>{Failed(5, CRG_MSG_MOVE, CRG_PREEMPTED),
                                   Failed(6, CRG_MSG_MOVE, CRG_PREEMPTED), Done(7, CRG_MSG_IDLE)}));
    EXPECT_EQ(g_crg.state, CRG_STATE_IDLE);
    EXPECT_EQ(g_crg.initialized, 0);
    EXPECT_EQ(Reg(CRG_REG_AMPLIFIER) & CRG_AMPLIFIER_ENABLE, 0u);
    // An unknown command is a software error.
    ASSERT_EQ(Call_([] {
                  return MSV_CommandSend(&g_crg.server.cmd_queue, 10307, Client(8), Record, 0,
                                         nullptr);
              }),
              0);
    ASSERT_TRUE(crg_test::AnswersAwait(4));
    EXPECT_EQ(g_answers.back(), Failed(8, 10307, CRG_SOFTWARE_ERROR));
}

} // namespace
