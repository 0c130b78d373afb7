// Drum trajectories: the profile tables against tables worked by hand, the
// fixed-point forms, angle normalisation and the stop-at window.

#include <cmath>
#include <vector>

#include "plot/drs/drs_fixture.h"

namespace {

using drs_test::Call_;
using drs_test::Client;
using drs_test::Record;

// The default limits in servo units (5 ms samples, 20000 counts a turn):
// jerk 450 rad/s^3, accelerations 5 (velocity) and 4 (position) rad/s^2,
// velocity 450 RPM.
constexpr double kJerk = 0.1790493109783823;
// Velocity-mode acceleration: 5 rad/s^2 times T^2 (2.5e-5 s^2) times 20000/2pi counts per radian
// gives 0.3979 counts per sample squared; kJerk and the position acceleration take the same
// factor, with one more T for the jerk.
constexpr double kAccelerationVelocity = 0.3978873577297384;
constexpr double kAccelerationPosition = 0.3183098861837907;
// 450 RPM is 450 x 0.005 x 20000 / 60 = 750 counts per sample.
constexpr double kVelocityMax = 750.0;
// 100 RPM in counts per sample.
constexpr double k100Rpm = 100 * 0.005 * 20000 / 60;

// One expected row, compared index by index with the table's breakpoint and jerk arrays.
struct Row {
    double breakpoint;
    double jerk;
};

// The rows must not be empty: the table's total is checked against the last row's breakpoint.
struct Expected {
    u8 type;
    std::vector<Row> rows;
};

// Types are compared by their printed names so a failure shows readable names, and the row count
// is asserted before the loop so a short table stops the check instead of reading past its rows.
void ExpectTable(const DrsTrajectoryTable& table, const Expected& expected, const char* what) {
    ASSERT_EQ(DRSTRAJ_TypeName(table.type), std::string(DRSTRAJ_TypeName(expected.type))) << what;
    ASSERT_EQ(table.rows, expected.rows.size()) << what;
    EXPECT_EQ(table.total, static_cast<u16>(expected.rows.back().breakpoint)) << what;
    for (std::size_t i = 0; i < expected.rows.size(); ++i) {
        // Breakpoints are whole samples and must match exactly; jerks only within 1e-15.
        EXPECT_EQ(table.breakpoint[i], expected.rows[i].breakpoint) << what << " row " << i;
        EXPECT_NEAR(table.jerk[i], expected.rows[i].jerk, 1e-15) << what << " row " << i;
    }
}

// The branches of both families, with the default limits.
TEST(DrsTrajectory, TablesOfEveryKindMatchTheWorkedTables) {
    // ptp picks the point-to-point builder, where size is a distance in counts and vmax binds;
    // otherwise size is a velocity change and vmax is ignored.
    struct Case {
        const char* what;
        bool ptp;
        double size; // counts, or counts per sample
        double vmax;
        Expected expected;
        double stop_distance = 0; // VTV only
    };
    // The jerks the worked tables settle on for the 100 RPM spin and the 330 degree move, both
    // below kJerk.
    constexpr double j100 = 0.13259082471492972;
    constexpr double j330 = 0.15914628147479412;
    // Each VTV stop distance has the opposite sign to its change. Its size for 100 RPM is 422
    // samples at the mean velocity of 83.33 counts per sample, 35166.67. PTP4 appears once vmax,
    // 50 counts per sample for 30 RPM, caps the cruise.
    const Case cases[] = {
        {"spin 0 to 100 RPM",
         false,
         k100Rpm,
         0,
         {DRS_TRAJ_VTV2, {{3, j100}, {419, 0}, {422, -j100}}},
         -35166.666666666664},
        {"spin 100 RPM to 0",
         false,
         -k100Rpm,
         0,
         {DRS_TRAJ_VTV2, {{3, -j100}, {419, 0}, {422, j100}}},
         35166.666666666664},
        {"small change", false, 0.1, 0, {DRS_TRAJ_VTV1, {{1, 0.1}, {2, -0.1}}}, -0.1},
        {"no change", false, 0, 0, {DRS_TRAJ_VTV1, {{1, 0}, {2, 0}}}, 0},
        {"330 degrees",
         true,
         18333.333333333332,
         kVelocityMax,
         {DRS_TRAJ_PTP3, {{2, j330}, {239, 0}, {243, -j330}, {480, 0}, {482, j330}}}},
        {"back 90 degrees",
         true,
         -5000,
         kVelocityMax,
         {DRS_TRAJ_PTP3,
          {{2, -0.15748031496062992},
           {125, 0},
           {129, 0.15748031496062992},
           {252, 0},
           {254, -0.15748031496062992}}}},
        {"340 degrees back at 30 RPM",
         true,
         -18888.888888888887,
         50,
         {DRS_TRAJ_PTP4,
          {{2, -0.17846644830771816},
           {140, 0},
           {142, 0.17846644830771816},
           {378, 0},
           {380, 0.17846644830771816},
           {518, 0},
           {520, -0.17846644830771816}}}},
        {"one count",
         true,
         1,
         kVelocityMax,
         {DRS_TRAJ_PTP1, {{2, 0.0625}, {6, -0.0625}, {8, 0.0625}}}},
        {"one count, slowly",
         true,
         1,
         0.1,
         {DRS_TRAJ_PTP2, {{1, 0.1}, {2, -0.1}, {10, 0}, {11, -0.1}, {12, 0.1}}}},
        {"no move", true, 0, kVelocityMax, {DRS_TRAJ_PTP1, {{1, 0}, {3, 0}, {4, 0}}}},
    };
    for (const Case& c : cases) {
        DrsTrajectoryTable table{};
        // Seeded with a value no case expects, so a VTV build that never writes the stop distance
        // fails the check.
        double stop = 12345;
        const bool built =
            c.ptp ? DRSTRAJ_PtpBuild(c.size, c.vmax, kAccelerationPosition, kJerk, &table)
                  : DRSTRAJ_VtvBuild(c.size, kAccelerationVelocity, kJerk, &table, &stop);
        ASSERT_TRUE(built) << c.what;
        // Each table is finished before it is compared, the same order the fixed-point test uses
        // before reading its segments.
        DRSTRAJ_Finish(&table);
        ExpectTable(table, c.expected, c.what);
        if (!c.ptp) {
            EXPECT_NEAR(stop, c.stop_distance, 1e-9) << c.what;
        }
    }
}

// A profile longer than a table's 16-bit breakpoints is refused.
TEST(DrsTrajectory, AProfileTooLongForATableIsRefused) {
    DrsTrajectoryTable table{};
    double stop = 0;
    // 20000 counts at 0.1 counts per sample need at least 200000 samples, beyond a 16-bit
    // breakpoint; 166.67 counts per sample at an acceleration of 0.001 need over 166000.
    EXPECT_FALSE(DRSTRAJ_PtpBuild(20000, 0.1, kAccelerationPosition, kJerk, &table));
    EXPECT_FALSE(DRSTRAJ_VtvBuild(k100Rpm, 0.001, kJerk, &table, &stop));
    // A zero jerk cannot build a profile either.
    EXPECT_FALSE(DRSTRAJ_PtpBuild(100, kVelocityMax, kAccelerationPosition, 0, &table));
    // 6553 counts at 0.1 counts per sample take about 65530 samples, just inside 16 bits.
    EXPECT_TRUE(DRSTRAJ_PtpBuild(6553, 0.1, 10, kJerk, &table));
}

TEST(DrsTrajectory, FixedPointForms) {
    struct Case {
        double value;
        u32 integer;
        u32 fraction;
        s32 form24_8;
    };
    // The integer part is the floor and the fraction the remainder times 2^32, so -1.5 is -2
    // (0xFFFFFFFE) plus 0x80000000. The 24.8 form is the integer shifted left 8 plus the
    // fraction's top byte, so 0.1326 gives 33 and -0.1326 gives -34.
    const Case cases[] = {
        {0.0, 0, 0, 0},
        {1.5, 1, 0x80000000u, 384},
        {-1.5, 0xFFFFFFFEu, 0x80000000u, -384},
        {0.1, 0, 0x19999999u, 25},
        {0.13259082471492972, 0, 0x21F178E7u, 33},
        {-0.13259082471492972, 0xFFFFFFFFu, 0xDE0E8719u, -34},
        {166.66666666666666, 166, 0xAAAAAAAAu, 42666},
        {18333.333333333332, 18333, 0x55555555u, 4693333},
    };
    for (const Case& c : cases) {
        const DrsFixed fixed = DRSTRAJ_Fixed(c.value);
        EXPECT_EQ(u32{fixed.integer}, c.integer) << c.value;
        EXPECT_EQ(u32{fixed.fraction}, c.fraction) << c.value;
        EXPECT_EQ(DRSTRAJ_Fixed24_8(fixed), c.form24_8) << c.value;
    }
    // The finished table holds the jerk and a sixth of it.
    DrsTrajectoryTable table{};
    double stop = 0;
    ASSERT_TRUE(DRSTRAJ_VtvBuild(-k100Rpm, kAccelerationVelocity, kJerk, &table, &stop));
    DRSTRAJ_Finish(&table);
    // Segment 0 carries the first row's jerk, -j100. Its sixth, about -0.0221, is -1 plus
    // 0xFA57C12F.
    EXPECT_EQ(+table.segments[0].Breakpoint, 3);
    EXPECT_EQ(+table.segments[0].Jerk.integer, 0xFFFFFFFFu);
    EXPECT_EQ(+table.segments[0].Jerk.fraction, 0xDE0E8719u);
    EXPECT_EQ(+table.segments[0].JerkSixth.integer, 0xFFFFFFFFu);
    EXPECT_EQ(+table.segments[0].JerkSixth.fraction, 0xFA57C12Fu);
    EXPECT_EQ(+table.segments[2].Breakpoint, 422);
    // The last segment's jerk is +j100, so its sixth's fraction is 2^32 minus 0xFA57C12F.
    EXPECT_EQ(+table.segments[2].JerkSixth.fraction, 0x05A83ED1u);
}

TEST(DrsTrajectory, AnglesNormaliseIntoOneTurn) {
    // Results lie in [0, 360): a whole number of turns, 360 included, maps to 0, and a negative
    // angle wraps to 360 minus its size.
    const std::pair<double, double> cases[] = {
        {720, 0},      {-30, 330}, {-360, 0}, {360, 0},        {359.5, 359.5},
        {1080.5, 0.5}, {-719, 1},  {0, 0},    {-0.25, 359.75},
    };
    for (const auto& [in, out] : cases)
        EXPECT_DOUBLE_EQ(DRS_AngleNormalize(in), out) << in;
}

// ---- The drum's own planners, through its commands ----------------------------------------------

const DrsTrajectoryTable& Active() {
    // The table the drum runs now, as opposed to the saved stop table.
    return g_drs.planner.active;
}

void Spin(s32 velocity) {
    // The count is taken before the call so the wait is for one answer more, whatever answers came
    // before.
    const std::size_t before = drs_test::g_answers.size();
    ASSERT_EQ(Call_([&] { return DRS_DrumSpin(Client(1), Record, velocity); }), 0);
    ASSERT_TRUE(drs_test::AnswersAwait(before + 1));
}

void Move(s32 position, s32 velocity, u8 shortest) {
    const std::size_t before = drs_test::g_answers.size();
    ASSERT_EQ(Call_([&] { return DRS_DrumMove(Client(2), Record, position, velocity, shortest); }),
              0);
    ASSERT_TRUE(drs_test::AnswersAwait(before + 1));
    // Unlike Spin, a move must also be answered Done.
    EXPECT_EQ(drs_test::g_answers.back(), drs_test::Done(2, DRS_MSG_MOVE));
}

TEST(DrsPlanner, ASpinAndItsStaticPlanTheWorkedTablesAndTheSavedStop) {
    drs_test::Boot();
    drs_test::InitDone();
    // Velocities are in thousandths of an RPM: 100000 is 100 RPM, and the target reads back in the
    // same units.
    Spin(100000);
    constexpr double j = 0.13259082471492972;
    ExpectTable(Active(), {DRS_TRAJ_VTV2, {{3, j}, {419, 0}, {422, -j}}}, "spin");
    // The saved stop mirrors the acceleration row by row as a VTP table, so a later stop-at can
    // start it from a position.
    ExpectTable(g_drs.planner.stop, {DRS_TRAJ_VTP2, {{3, -j}, {419, 0}, {422, j}}}, "saved stop");
    EXPECT_NEAR(g_drs.planner.stop_distance, 35166.666666666664, 1e-9);
    EXPECT_NEAR(g_drs.planner.final_velocity, k100Rpm, 1e-12);
    u32 target = 0;
    EXPECT_EQ(DRS_TargetVelocityGet(&target), 0);
    EXPECT_EQ(target, 100000u);

    ASSERT_EQ(Call_([] { return DRS_DrumSpinDown(Client(3), Record); }), 0);
    ASSERT_TRUE(drs_test::AnswersAwait(2));
    EXPECT_EQ(drs_test::g_answers.back(), drs_test::Done(3, DRS_MSG_SPIN_DOWN));
    ExpectTable(Active(), {DRS_TRAJ_VTV2, {{3, -j}, {419, 0}, {422, j}}}, "static");
    // At rest the saved stop is a VTP1 of two zero rows: nothing is left to decelerate.
    ExpectTable(g_drs.planner.stop, {DRS_TRAJ_VTP1, {{1, 0}, {2, 0}}}, "saved stop at rest");
    EXPECT_EQ(DRS_TargetVelocityGet(&target), 0);
    EXPECT_EQ(target, 0u);
}

TEST(DrsPlanner, MovesFromRestTheShortestWayAndByTheVelocitysSign) {
    drs_test::Boot();
    drs_test::InitDone();
    // From rest at 0: 330 degrees forward.
    Move(330000, 450000, 0);
    constexpr double j330 = 0.15914628147479412;
    ExpectTable(Active(),
                {DRS_TRAJ_PTP3, {{2, j330}, {239, 0}, {243, -j330}, {480, 0}, {482, j330}}}, "330");
    EXPECT_NEAR(g_drs.planner.end_position, 18333.333333333332, 1e-9);
    EXPECT_EQ(g_drs.state, DRS_STATE_POSITION);

    // 350 to 10 degrees: the shortest way is 20 degrees forward.
    Move(350000, 450000, 0);
    // With the shortest flag set, 350 to 10 degrees runs 20 degrees (1111.11 counts) forward, not
    // 340 back.
    Move(10000, 450000, 1);
    EXPECT_EQ(Active().type, DRS_TRAJ_PTP3);
    EXPECT_NEAR(g_drs.planner.end_position - g_drs.planner.start_position, 1111.1111111111113,
                1e-9);
    EXPECT_NEAR(Active().jerk[0], 0.15436386650612802, 1e-15);

    // 10 back to 350 at -30 RPM: 20 degrees back; then 350 to 10 the long
    // way back, 340 degrees.
    Move(350000, -30000, 0);
    EXPECT_NEAR(g_drs.planner.end_position - g_drs.planner.start_position, -1111.1111111111113,
                1e-9);
    Move(10000, -30000, 0);
    ExpectTable(Active(),
                {DRS_TRAJ_PTP4,
                 {{2, -0.17846644830771816},
                  {140, 0},
                  {142, 0.17846644830771816},
                  {378, 0},
                  {380, 0.17846644830771816},
                  {518, 0},
                  {520, -0.17846644830771816}}},
                "340 back");

    // 720 degrees is 0: a move to 0 from 0 plans nothing.
    Move(0, 450000, 0);
    // 720 degrees normalises to 0, so the plan is the zero PTP1 table.
    Move(720000, 450000, 0);
    ExpectTable(Active(), {DRS_TRAJ_PTP1, {{1, 0}, {3, 0}, {4, 0}}}, "720");
}

TEST(DrsPlanner, StopAtArmsTheWindowAheadOfTheSavedDeceleration) {
    drs_test::Boot();
    drs_test::InitDone();
    Spin(100000);
    // 90 degrees = 5000 counts; the deceleration takes 35166.67 counts, so
    // it must begin at -30166.67: the window runs from 3 v to 1.5 v before
    // that, one turn on (v = 166.67 counts per sample).
    ASSERT_EQ(Call_([] { return DRS_DrumStopAt(Client(4), Record, 90000); }), 0);
    ASSERT_TRUE(drs_test::AnswersAwait(2));
    EXPECT_EQ(drs_test::g_answers.back(), drs_test::Done(4, DRS_MSG_STOP_AT));
    EXPECT_EQ(g_drs.planner.window_start, 9333);
    EXPECT_EQ(g_drs.planner.window_end, 9584);
    // The active table becomes the saved VTP2 deceleration of 422 samples, and the drum enters
    // position mode to reach 5000 counts.
    EXPECT_EQ(Active().type, DRS_TRAJ_VTP2);
    EXPECT_EQ(Active().total, 422);
    EXPECT_EQ(g_drs.planner.final_velocity, 0.0);
    EXPECT_NEAR(g_drs.planner.move_target, 5000, 1e-9);
    EXPECT_EQ(g_drs.state, DRS_STATE_POSITION);
}

// With the drum's debug output on, a spin and a move print their tables.
TEST(DrsPlanner, DebugOutputPrintsTheTables) {
    drs_test::Boot();
    drs_test::InitDone();
    drs_test::Type("verbose level debug DRS");
    // At the console the spin speed is in RPM; final = 42666 is 166.67 counts per sample times
    // 256, in the 24.8 form.
    const std::string spin = drs_test::Type("drum spin 100");
    EXPECT_NE(spin.find("D DRS:       VTV2 Trajectory Table\n"
                        "D DRS:        Bp     Psi (float)     Psi (binary)\n"
                        "D DRS:       ----- --------------  -----------------\n"
                        "D DRS:           3    0.132590825  00000000 21F178E7\n"
                        "D DRS:         419    0.000000000  00000000 00000000\n"
                        "D DRS:         422   -0.132590825  FFFFFFFF DE0E8719\n"
                        "D DRS:       initial = 0  final = 42666 (cps 24.8)\n"),
              std::string::npos)
        << spin;
    EXPECT_NE(spin.find("S DRS:   Spinning drum at 100.000 RPM\n"), std::string::npos) << spin;
    // Degrees and RPM; final = 4693333 is 18333.33 counts times 256, and 28BDCF8A is the fraction
    // of j330.
    const std::string move = drs_test::Type("drum smove 330 450");
    EXPECT_NE(move.find("D DRS:       PTP3 Trajectory Table\n"), std::string::npos) << move;
    EXPECT_NE(move.find("D DRS:           2    0.159146281  00000000 28BDCF8A\n"),
              std::string::npos)
        << move;
    EXPECT_NE(move.find("D DRS:       initial = 0  final = 4693333 (counts 24.8)\n"),
              std::string::npos)
        << move;
    EXPECT_NE(move.find("S DRS:   Moving drum to 330.000 degrees at 450.000 RPM  (WaitStable)\n"),
              std::string::npos)
        << move;
    EXPECT_NE(move.find("*** Command Complete\n"), std::string::npos) << move;
}

} // namespace
