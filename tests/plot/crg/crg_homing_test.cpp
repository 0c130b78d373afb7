// The homing sequence against a model of the controller with simulation
// off: the limit sensors, the limit events, the tables and control bits of
// each state, the capture, the first positioning that sets the reference;
// and the homing time-out.

#include <cstring>

#include "plot/crg/crg_fixture.h"

namespace {

using crg_test::Call_;
using crg_test::Client;
using crg_test::Done;
using crg_test::Entry;
using crg_test::Failed;
using crg_test::g_answers;
using crg_test::Record;
using crg_test::Reg;
using crg_test::Table;

// Moves the clock on a tick at a time until the task is in `state`.
bool StateAwait(u32 state, unsigned limit = 40) {
    for (unsigned tick = 0; tick < limit && g_crg.state != state; ++tick)
        firmware_test::Advance(1);
    return g_crg.state == state;
}

bool ControlHas(u32 bits) {
    return (Reg(CRG_REG_CONTROL) & bits) == bits;
}

bool ControlHasNone(u32 bits) {
    return (Reg(CRG_REG_CONTROL) & bits) == 0;
}

// Controller 1.09 (sync rate 229000 mRPM: an acceleration value of 12).
TEST(CrgHoming, FromTheAwayLimitToTheReferenceAgainstTheController) {
    crg_test::Boot();
    crg_test::VersionSet(1, 9);
    crg_test::Hardware();
    crg_test::Input("CAR_SensorAwaySide", true);
    crg_test::Input("CAR_SensorHomeSide", true);
    const s64 capture = -1000 * 126819900LL; // about where the home limit leaves it
    crg_test::LatchSet(capture);

    ASSERT_EQ(Call_([] { return CRG_CarriageInitialize(Client(1), Record); }), 0);
    // On the away limit: away from it at 2 mm/s (507017 units) first.
    ASSERT_TRUE(StateAwait(CRG_STATE_LEAVING));
    firmware_test::Advance(6); // the amplifier comes on
    EXPECT_EQ(g_crg.rate, 229000u);
    EXPECT_EQ(Table(0), (std::vector<CrgAccelEntry>{Entry(-12, 42251), Entry(-5, 1)}));
    EXPECT_TRUE(ControlHas(CRG_CONTROL_LIMIT_MODE | CRG_CONTROL_HOME_DIRECTION));
    EXPECT_EQ(Reg(CRG_REG_CHANNEL), 1 | CRG_START_AT_ONCE | CRG_CHANNEL_ENABLE);
    EXPECT_EQ(Reg(CRG_REG_GAIN), 230u);
    EXPECT_EQ(g_crg.countdown[CRG_COUNT_HOMING] > 2000, true);
    firmware_test::Advance(10);
    EXPECT_EQ(g_crg.state, CRG_STATE_LEAVING); // until the limit is left

    // Off the limit: towards home at Ispeed (15 mm/s, 3802633 units), the
    // controller to decelerate on the home limit by itself (57 units).
    crg_test::Input("CAR_SensorAwaySide", false);
    crg_test::Input("CAR_SensorHomeSide", false);
    crg_test::LimitEvent(true);
    ASSERT_TRUE(StateAwait(CRG_STATE_SEEK_HOME));
    crg_test::LimitEvent(false);
    ASSERT_TRUE(StateAwait(CRG_STATE_BACK_OFF));
    EXPECT_EQ(Table(0), (std::vector<CrgAccelEntry>{Entry(-12, 316886), Entry(-1, 1)}));
    EXPECT_EQ(Reg(CRG_REG_HOMING_DECEL), 57u);
    EXPECT_TRUE(ControlHas(CRG_CONTROL_DECEL_ON_LIMIT));
    EXPECT_TRUE(ControlHasNone(CRG_CONTROL_LIMIT_MODE | CRG_CONTROL_HOME_DIRECTION));
    firmware_test::Advance(10);
    EXPECT_EQ(g_crg.state, CRG_STATE_BACK_OFF);

    // On the home limit: back off it at 2 mm/s.
    crg_test::LimitEvent(true);
    ASSERT_TRUE(StateAwait(CRG_STATE_HOMED));
    EXPECT_EQ(Table(0), (std::vector<CrgAccelEntry>{Entry(12, 42251), Entry(5, 1)}));
    EXPECT_TRUE(ControlHas(CRG_CONTROL_LIMIT_MODE | CRG_CONTROL_HOME_DIRECTION));
    EXPECT_TRUE(ControlHasNone(CRG_CONTROL_DECEL_ON_LIMIT));

    // Off it again: the capture, the homing answered (no callback), and the
    // move to 1 mm that ends one unit into a motor cycle sets the reference.
    ASSERT_TRUE(crg_test::AnswersAwait(1, 40));
    crg_test::LimitEvent(false);
    EXPECT_EQ(g_answers, std::vector<crg_test::Answer>{Done(1, CRG_MSG_MOVETO)});
    EXPECT_EQ(g_crg.capture, static_cast<double>(capture));
    EXPECT_EQ(g_crg.initialized, 1);
    EXPECT_EQ(g_crg.state, CRG_STATE_POSITIONING);
    EXPECT_TRUE(ControlHas(CRG_CONTROL_HOME_DIRECTION));
    EXPECT_TRUE(ControlHasNone(CRG_CONTROL_LIMIT_MODE));
    EXPECT_EQ(Reg(CRG_REG_GAIN), 38u); // holding
    EXPECT_EQ(Reg(CRG_REG_CHANNEL) & ~CRG_CHANNEL_COUNT, CRG_START_AT_ONCE | CRG_CHANNEL_ENABLE);
    EXPECT_EQ(Reg(CRG_REG_CHANNEL + 4) & ~CRG_CHANNEL_COUNT,
              CRG_START_TRIGGER | CRG_CHANNEL_ENABLE);
    firmware_test::Advance(10);
    EXPECT_EQ(g_crg.state, CRG_STATE_POSITIONING);
    EXPECT_EQ(g_crg.initialized, 1);
    u8 lost = 7;
    EXPECT_EQ(CRG_PositionLostGet(&lost), 0);
    EXPECT_EQ(lost, 0);
}

// A homing that outlasts three full travels at homing speed ends with
// 43302, for the homing and every command queued behind it.
TEST(CrgHoming, AHomingThatFindsNoLimitTimesOut) {
    crg_test::Boot();
    crg_test::VersionSet(1, 9);
    crg_test::Hardware();
    const u16 travel = 100; // mm: 100 / 15 x 15 = 90 counts of 4 ticks
    ASSERT_EQ(PRM_ParameterSet(3009, &travel, sizeof travel), 0);
    crg_test::Input("CAR_SensorAwaySide", false);
    crg_test::Input("CAR_SensorHomeSide", false);
    ASSERT_EQ(Call_([] { return CRG_CarriageInitialize(Client(1), Record); }), 0);
    ASSERT_EQ(Call_([] { return CRG_SyncTestRun(Client(2), Record); }), 0);
    ASSERT_TRUE(StateAwait(CRG_STATE_BACK_OFF));
    EXPECT_LE(g_crg.countdown[CRG_COUNT_HOMING], 90);
    firmware_test::Advance(300);
    EXPECT_TRUE(g_answers.empty());
    ASSERT_TRUE(crg_test::AnswersAwait(2, 200));
    EXPECT_EQ(g_answers,
              (std::vector<crg_test::Answer>{Failed(1, CRG_MSG_MOVETO, CRG_TIMED_OUT),
                                             Failed(2, CRG_MSG_SYNC_RUN, CRG_TIMED_OUT)}));
    EXPECT_EQ(g_crg.state, CRG_STATE_IDLE);
    EXPECT_EQ(g_crg.initialized, 0);
    EXPECT_EQ(Reg(CRG_REG_AMPLIFIER) & CRG_AMPLIFIER_ENABLE, 0u);
}

// A fault found while homing ends the homing the same way.
TEST(CrgHoming, AnAmplifierFaultWhileHomingEndsItAndTheQueue) {
    crg_test::Boot();
    crg_test::VersionSet(1, 9);
    crg_test::Hardware();
    crg_test::Input("CAR_SensorAwaySide", false);
    crg_test::Input("CAR_SensorHomeSide", false);
    ASSERT_EQ(Call_([] { return CRG_CarriageInitialize(Client(1), Record); }), 0);
    ASSERT_TRUE(StateAwait(CRG_STATE_BACK_OFF));
    crg_test::RegSet(CRG_REG_AMPLIFIER, CRG_AMPLIFIER_ENABLE | 3); // over temperature
    ASSERT_TRUE(crg_test::AnswersAwait(1));
    ASSERT_EQ(g_answers.size(), 1u);
    EXPECT_EQ(g_answers[0].cmd_code, CRG_MSG_MOVETO);
    EXPECT_EQ(crg_test::CodeOf(g_answers[0].code), CRG_AMPLIFIER_FAULT);
    EXPECT_EQ(g_crg.state, CRG_STATE_IDLE);
}

} // namespace
