// Plot mode: the set-up and its revolution padding, the synchronized run,
// the per-swath update by controller state (swaths, retraces, the step
// multiple while swaths are skipped, the end of the run), and a fault while
// plotting.

#include "plot/crg/crg_fixture.h"
#include "product/prdctp/prdctp.h"

namespace {

using crg_test::Call_;
using crg_test::Client;
using crg_test::Done;
using crg_test::Entry;
using crg_test::Record;
using crg_test::Reg;
using crg_test::Table;

constexpr s32 kV1 = 967559; // 1 mm per revolution: 1000 x S / 2^17, rounded

// Controller 1.09 at the fixed sync rate (229000 mRPM): acceleration 12,
// Mspeed 6337723 units per tick.
void Controller109() {
    crg_test::VersionSet(1, 9);
    CRG_SyncRateSelect();
}

u32 Command(u8 channel) {
    return Reg(CRG_REG_CHANNEL + 4 * channel) & CRG_CHANNEL_COMMAND;
}

TEST(CrgPlot, TheSetUpWorksOutTheIndexVelocityAndThePaddedStartRamp) {
    crg_test::Boot();
    Controller109();
    double startup = -1;
    crg_test::RegSet(CRG_REG_CONTROL, CRG_CONTROL_REVOLUTION_CLEAR);
    ASSERT_EQ(CRG_PlotSetup(1000, 100, 229000, &startup, 90), 0);
    const CrgPlotState& p = g_crg.plot;
    EXPECT_EQ(p.v1, kV1);
    EXPECT_EQ(Reg(CRG_REG_PLOT_VELOCITY), u32(kV1));
    EXPECT_EQ(p.vmax, 6337723);
    EXPECT_EQ(p.a, 12);
    EXPECT_EQ(p.index_delay, 32768); // a quarter revolution
    EXPECT_EQ(p.drum_speed, 229000u);
    EXPECT_EQ(p.expected, 100u);
    EXPECT_EQ(p.multiple, 1);
    // The ramp and five swaths' worth of steady run, in um.
    EXPECT_NEAR(startup, 307.6213025610894, 1e-9);
    EXPECT_EQ(p.startup, startup);
    // 80630 ticks of ramp, 5 between profiles: the rest of the revolution
    // is a pause.
    const std::vector<CrgAccelEntry> padded = {Entry(0, 50437), Entry(12, 80629), Entry(11, 1)};
    EXPECT_EQ(Table(0), padded);
    EXPECT_EQ(std::vector<CrgAccelEntry>(p.table, p.table + 3), padded);
    EXPECT_EQ(p.table[3].valid, 0);
    EXPECT_EQ(Reg(CRG_REG_CONTROL) & CRG_CONTROL_REVOLUTION_CLEAR, 0u);
}

TEST(CrgPlot, ASetUpWhoseRampCannotBeLoadedHasNoStartupDistance) {
    crg_test::Boot();
    Controller109();
    double startup = -1;
    ASSERT_EQ(CRG_PlotSetup(1000, 100, 229000, &startup, 0), 0);
    ASSERT_GT(startup, 0);
    // 70 mm per revolution is beyond the controller's velocity range.
    EXPECT_EQ(crg_test::CodeOf(CRG_PlotSetup(70000, 100, 229000, &startup, 0)),
              CRG_VELOCITY_TOO_HIGH);
    EXPECT_EQ(startup, 0);
    EXPECT_EQ(g_crg.plot.startup, 0);
    // 20 mm per revolution needs more than 2^21 ticks at acceleration 7.
    crg_test::VersionSet(1, 7);
    CRG_SyncRateSelect();
    startup = -1;
    EXPECT_EQ(crg_test::CodeOf(CRG_PlotSetup(20000, 100, 229000, &startup, 0)), CRG_ACCEL_RANGE);
    EXPECT_EQ(startup, 0);
}

// A ramp is padded to end 5 ticks before a whole number of revolutions; the
// controller is told bits 17-18 of the padded length less one.
TEST(CrgPlot, RevolutionPadding) {
    struct Case {
        u32 minor;
        s32 dv, a;
        std::vector<CrgAccelEntry> table;
        u32 revolutions; // control bits 19-20
    };
    const Case cases[] = {
        {0, 131067, 1, {Entry(1, 131067)}, 0}, // exactly 2^17 - 5: no pause
        {0, 131068, 1, {Entry(0, 131071), Entry(1, 131068)}, 1u << 19},
        {0, 100, 1, {Entry(0, 130967), Entry(1, 100)}, 0},
        {0, 10, 4, {Entry(0, 131064), Entry(4, 2), Entry(2, 1)}, 0},
        {7, 300000, 1, {Entry(0, 93211), Entry(1, 300000)}, 2u << 19},
    };
    crg_test::Boot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dv);
        crg_test::VersionSet(c.minor == 0 ? 0 : 1, c.minor);
        crg_test::RegSet(CRG_REG_CONTROL, CRG_CONTROL_REVOLUTION_CLEAR | CRG_CONTROL_MULTI_STEP);
        ASSERT_EQ(CRG_AccelTableLoad(0, 0, c.dv, c.a), 0);
        CRG_RevolutionPad(0);
        EXPECT_EQ(Table(0), c.table);
        EXPECT_EQ(Reg(CRG_REG_CONTROL), c.revolutions | CRG_CONTROL_MULTI_STEP);
    }
}

// One swath update as the swath interrupt makes it, and what it leaves.
struct Step {
    u32 state; // controller state
    u32 skip;
    // Outputs.
    u32 completed;
    u8 multi_step;
    u8 caught_up;
    u8 moving;
    u8 ended;
    // Plot state afterwards.
    s32 multiple;
    s32 pending;
    s32 plot_velocity; // in index velocities
    u32 retraces;
    u32 command0, command1;
};

constexpr u32 EN = CRG_CHANNEL_ENABLE;
constexpr u32 PLOT = CRG_START_PLOT | EN;
constexpr u32 RETRACE = CRG_START_RETRACE | EN;
constexpr u32 NEXT = CRG_START_NEXT_REV | EN;

void StepsRun(const Step* steps, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i + 1 << ", state " << s.state);
        crg_test::ControllerState(s.state);
        u32 completed = 0;
        u8 ended = 9, multi = 9, caught = 9, moving = 9;
        EXPECT_EQ(CRG_PlotIndexUpdate(&completed, &ended, s.skip, &multi, &caught, &moving), 0);
        EXPECT_EQ(completed, s.completed);
        EXPECT_EQ(multi, s.multi_step);
        EXPECT_EQ(caught, s.caught_up);
        EXPECT_EQ(moving, s.moving);
        EXPECT_EQ(ended, s.ended);
        const CrgPlotState& p = g_crg.plot;
        EXPECT_EQ(p.multiple, s.multiple);
        EXPECT_EQ(p.pending, s.pending);
        EXPECT_EQ(static_cast<s32>(Reg(CRG_REG_PLOT_VELOCITY)), s.plot_velocity * kV1);
        EXPECT_EQ(p.retraces, s.retraces);
        EXPECT_EQ(Command(0), s.command0);
        EXPECT_EQ(Command(1), s.command1);
    }
}

// Plot mode of 1 mm swaths at 229 RPM, one degree of index delay (364
// ticks), entered through the run command.
void PlotEnter(u32 swaths) {
    crg_test::InitDone();
    Controller109();
    double startup = 0;
    ASSERT_EQ(CRG_PlotSetup(1000, swaths, 229000, &startup, 1), 0);
    ASSERT_EQ(g_crg.plot.index_delay, 364);
    ASSERT_EQ(Call_([] { return CRG_SyncTestRun(Client(1), Record); }), 0);
    ASSERT_TRUE(crg_test::AnswersAwait(1));
    ASSERT_EQ(crg_test::g_answers.back(), Done(1, CRG_MSG_SYNC_RUN));
    ASSERT_EQ(g_crg.state, CRG_STATE_PLOTTING);
    ASSERT_EQ(Command(0), PLOT);
    crg_test::RegSet(CRG_REG_VELOCITY, kV1);
}

// Swaths and retraces, then a catch-up of 3 swaths from step multiple 1: the
// multiple rises to 2 for one revolution and comes back to 1, where it
// stays however often the controller reports a finished step profile.
TEST(CrgPlot, SwathUpdatesByControllerState) {
    crg_test::Boot();
    PlotEnter(100);
    // clang-format off
    const Step steps[] = {
        // state skip  done mul cau mov end   m  P  vel ret  ch0   ch1
        {2,      0,    0,   0,  0,  1,  0,    1, 0, 1,  0,   PLOT, RETRACE},
        {3,      0,    1,   0,  0,  1,  0,    1, 0, 1,  0,   PLOT, RETRACE},
        {2,      3,    1,   0,  0,  1,  0,    2, 1, 2,  0,   PLOT, NEXT},
        {5,      0,    3,   1,  0,  1,  0,    1, 0, 1,  0,   NEXT, NEXT},
        {13,     0,    4,   0,  1,  1,  0,    1, 0, 1,  0,   NEXT, NEXT},
        {5,      0,    5,   0,  1,  1,  0,    1, 0, 1,  0,   NEXT, NEXT},
        {10,     0,    6,   0,  1,  1,  0,    1, 0, 1,  0,   NEXT, RETRACE},
        {4,      0,    6,   0,  0,  1,  0,    1, 0, 1,  1,   PLOT, RETRACE},
        {12,     0,    6,   0,  0,  1,  0,    1, 0, 1,  1,   PLOT, RETRACE},
        {2,      0,    6,   0,  0,  1,  0,    1, 0, 1,  1,   PLOT, RETRACE},
        {4,      0,    6,   0,  0,  1,  0,    1, 0, 1,  2,   PLOT, RETRACE},
        {0,      0,    6,   0,  0,  0,  0,    1, 0, 1,  2,   PLOT, RETRACE},
        {1,      0,    6,   0,  0,  0,  0,    1, 0, 1,  2,   PLOT, RETRACE},
        {7,      0,    6,   0,  0,  1,  0,    1, 0, 1,  2,   PLOT, RETRACE},
    };
    // clang-format on
    StepsRun(steps, std::size(steps));
}

// The tables behind the updates: the retrace, and the step profiles with
// the index delay ahead of them.
TEST(CrgPlot, RetraceAndStepTables) {
    crg_test::Boot();
    PlotEnter(100);
    u32 completed = 0;
    u8 ended = 0, multi = 0, caught = 0, moving = 0;
    crg_test::ControllerState(2);
    CRG_PlotIndexUpdate(&completed, &ended, 0, &multi, &caught, &moving);
    EXPECT_EQ(Table(1), (std::vector<CrgAccelEntry>{
                            Entry(0, 364), Entry(-11, 1), Entry(-12, 161258), Entry(-11, 1),
                            Entry(0, 369), Entry(11, 1), Entry(12, 80629)}));
    CRG_PlotIndexUpdate(&completed, &ended, 3, &multi, &caught, &moving);
    EXPECT_EQ(Table(1),
              (std::vector<CrgAccelEntry>{Entry(0, 364), Entry(12, 80629), Entry(11, 1)}));
    EXPECT_NE(Reg(CRG_REG_CONTROL) & CRG_CONTROL_MULTI_STEP, 0u);
    crg_test::ControllerState(5);
    CRG_PlotIndexUpdate(&completed, &ended, 0, &multi, &caught, &moving);
    EXPECT_EQ(Table(0),
              (std::vector<CrgAccelEntry>{Entry(0, 364), Entry(-12, 80629), Entry(-11, 1)}));
    EXPECT_EQ(Reg(CRG_REG_CONTROL) & CRG_CONTROL_MULTI_STEP, 0u);
    // A retrace reloads the padded start ramp.
    crg_test::ControllerState(4);
    CRG_PlotIndexUpdate(&completed, &ended, 0, &multi, &caught, &moving);
    EXPECT_EQ(Table(0),
              (std::vector<CrgAccelEntry>{Entry(0, 50437), Entry(12, 80629), Entry(11, 1)}));
}

// The step multiple only rises while the faster run stays under Mspeed.
TEST(CrgPlot, TheStepMultipleStaysUnderTheMaximumSpeed) {
    crg_test::Boot();
    PlotEnter(100);
    g_crg.plot.vmax = 2 * kV1 - 1;
    u32 completed = 0;
    u8 ended = 0, multi = 0, caught = 0, moving = 0;
    crg_test::ControllerState(2);
    CRG_PlotIndexUpdate(&completed, &ended, 3, &multi, &caught, &moving);
    EXPECT_EQ(g_crg.plot.multiple, 1);
    EXPECT_EQ(g_crg.plot.pending, 2);
    EXPECT_EQ(Command(1), 0u);
}

// With one swath expected, the update after it arms the final deceleration
// and the next one (once the controller is done) ends the run.
TEST(CrgPlot, TheLastSwathEndsTheRun) {
    crg_test::Boot();
    PlotEnter(1);
    EXPECT_EQ(g_crg.rate, 229000u);
    // clang-format off
    const Step steps[] = {
        // state skip  done mul cau mov end   m  P  vel ret  ch0   ch1
        {3,      0,    1,   0,  0,  1,  0,    1, 0, 1,  0,   NEXT, 0},
    };
    // clang-format on
    StepsRun(steps, std::size(steps));
    EXPECT_EQ(g_crg.plot.ending, 1);
    EXPECT_EQ(Table(0),
              (std::vector<CrgAccelEntry>{Entry(0, 364), Entry(-12, 80629), Entry(-11, 1)}));
    crg_test::MotionHold(true);
    const Step still[] = {{3, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, NEXT, 0}};
    StepsRun(still, 1);
    EXPECT_EQ(g_crg.state, CRG_STATE_PLOTTING);
    crg_test::MotionHold(false);
    g_crg.rate = 0;
    const Step end[] = {{3, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0, NEXT, 0}};
    StepsRun(end, 1);
    EXPECT_EQ(g_crg.state, CRG_STATE_MOVING);
    EXPECT_EQ(g_crg.plot.ending, 0);
    EXPECT_EQ(g_crg.rate, 229000u); // back at the sync rate
}

// A fault while plotting stops plot mode: the error word that every later
// update returns, the sync rate, a report (no command waits), the carriage
// idled. The swath interrupt stays enabled.
TEST(CrgPlot, AFaultWhilePlottingIsKeptForTheSwathUpdates) {
    crg_test::Boot();
    crg_test::InitDone();
    Controller109();
    double startup = 0;
    ASSERT_EQ(CRG_PlotSetup(1000, 100, 300000, &startup, 0), 0);
    ASSERT_EQ(Call_([] { return CRG_SyncTestRun(Client(1), Record); }), 0);
    ASSERT_TRUE(crg_test::AnswersAwait(1));
    ASSERT_EQ(g_crg.rate, 300000u); // the plot rate
    LCA_IrqMaskModify(0xFFFF, CRG_SWATH_IRQ_BIT);
    firmware_test::ConsoleTake();

    crg_test::Hardware();
    CRG_AbortCallback(PRD_ABORT_CARRIAGE, 35780);
    firmware_test::Advance(4);
    EXPECT_EQ(g_crg.plot.error, 35780);
    EXPECT_EQ(g_crg.rate, 229000u);
    EXPECT_EQ(g_crg.state, CRG_STATE_IDLE);
    EXPECT_NE(LCA_IrqMaskGet() & CRG_SWATH_IRQ_BIT, 0);
    firmware_test::Advance(2);
    EXPECT_NE(firmware_test::ConsoleTake().find("*** Unsolicited Message 35780 "),
              std::string::npos);
    u32 completed = 0;
    u8 ended = 0, multi = 0, caught = 0, moving = 0;
    crg_test::ControllerState(0);
    EXPECT_EQ(CRG_PlotIndexUpdate(&completed, &ended, 0, &multi, &caught, &moving), 35780);
}

} // namespace
