// The servo task: the initialisation, pre-emption and queue flushing, the
// motion countdown and the fault paths. The servo interrupt does not run in
// this build: the tests arm the motion countdown and raise fault bits in
// its place, and switch simulation off where a path needs real hardware.

#include "plot/drs/drs_fixture.h"

namespace {

using drs_test::Answer;
using drs_test::Call_;
using drs_test::Client;
using drs_test::Done;
using drs_test::Failed;
using drs_test::g_answers;
using drs_test::Output;
using drs_test::Record;

// A spin that keeps running until the test lets the motion end.
void SpinRunning() {
    DRSTEST_MotionSet(1000);
    ASSERT_EQ(Call_([] { return DRS_DrumSpin(Client(1), Record, 300000); }), 0);
    firmware_test::Advance(4);
    ASSERT_TRUE(g_answers.empty());
    ASSERT_EQ(g_drs.state, DRS_STATE_VELOCITY);
    ASSERT_EQ(g_drs.busy, 1);
    ASSERT_EQ(DRS_IsSpinning(), 1);
}

TEST(DrsTask, ASpinOnAnUninitialisedDrumQueuesTheInitAheadAndOnlyTheSpinIsAnswered) {
    drs_test::Boot();
    EXPECT_EQ(DRS_IsInitialized(), 0);
    u32 velocity = 0;
    EXPECT_EQ(DRS_TargetVelocityGet(&velocity), DRS_NOT_INITIALIZED);
    ASSERT_EQ(Call_([] { return DRS_DrumSpin(Client(1), Record, 300000); }), 0);
    // Brake release and drive enable take 4 to 8 and 20 to 24 ticks.
    firmware_test::Advance(3);
    EXPECT_FALSE(Output("DA_Brake"));
    EXPECT_FALSE(Output("DA_Enable"));
    EXPECT_EQ(g_drs.state, DRS_STATE_BRAKE_RELEASE);
    ASSERT_TRUE(drs_test::AnswersAwait(1));
    EXPECT_EQ(g_answers, std::vector<Answer>{Done(1, DRS_MSG_SPIN)});
    EXPECT_TRUE(Output("DA_Enable"));
    EXPECT_EQ(DRS_IsInitialized(), 1);
    EXPECT_EQ(g_drs.state, DRS_STATE_VELOCITY);
    EXPECT_EQ(g_drs.busy, 0);
    EXPECT_EQ(DRS_TargetVelocityGet(&velocity), 0);
    EXPECT_EQ(velocity, 300000u);
    // In velocity mode a further spin goes straight to the servo.
    g_answers.clear();
    ASSERT_EQ(Call_([] { return DRS_DrumSpin(Client(2), Record, -100000); }), 0);
    ASSERT_TRUE(drs_test::AnswersAwait(1, 2));
    EXPECT_EQ(g_answers.back(), Done(2, DRS_MSG_SPIN));
}

TEST(DrsTask, AStopAnswersTheRunningAndTheQueuedCommandsPreemptedThenRampsDown) {
    drs_test::Boot();
    drs_test::InitDone();
    SpinRunning();
    ASSERT_EQ(Call_([] { return DRS_DrumMove(Client(2), Record, 90000, 100000, 0); }), 0);
    ASSERT_EQ(Call_([] { return DRS_DrumSpinDown(Client(3), Record); }), 0);
    firmware_test::Advance(4);
    EXPECT_TRUE(g_answers.empty()); // queued behind the running spin
    // Where the servo has taken the drum so far: 200 RPM (333.33 counts per
    // sample, 8 fraction bits).
    g_drs.servo.commanded_velocity = 85333;
    ASSERT_EQ(Call_([] { return DRS_DrumStop(Client(4), Record); }), 0);
    ASSERT_TRUE(drs_test::AnswersAwait(3, 4));
    EXPECT_EQ(g_answers, (std::vector<Answer>{Failed(1, DRS_MSG_SPIN, DRS_PREEMPTED),
                                              Failed(2, DRS_MSG_MOVE, DRS_PREEMPTED),
                                              Failed(3, DRS_MSG_SPIN_DOWN, DRS_PREEMPTED)}));
    // The stop ramps to rest from the servo's commanded velocity and is
    // answered when the ramp is done.
    EXPECT_NEAR(g_drs.planner.start_velocity, 85333 / 256.0, 1e-12);
    EXPECT_EQ(g_drs.planner.final_velocity, 0.0);
    EXPECT_EQ(g_drs.planner.active.type, DRS_TRAJ_VTV2);
    EXPECT_LT(g_drs.planner.active.jerk[0], 0.0);
    EXPECT_EQ(g_drs.resync, 0);
    firmware_test::Advance(4);
    EXPECT_EQ(g_answers.size(), 3u);
    DRSTEST_MotionSet(0);
    ASSERT_TRUE(drs_test::AnswersAwait(4, 4));
    EXPECT_EQ(g_answers.back(), Done(4, DRS_MSG_STOP));
    EXPECT_EQ(g_drs.state, DRS_STATE_VELOCITY);
}

// Only a stop flushes the normal queue: another command sent on the
// high-priority queue pre-empts the running one and leaves the queue alone.
TEST(DrsTask, AHighPriorityCommandOtherThanStopLeavesTheQueue) {
    drs_test::Boot();
    drs_test::InitDone();
    SpinRunning();
    ASSERT_EQ(Call_([] { return DRS_DrumSpinDown(Client(3), Record); }), 0);
    ASSERT_EQ(Call_([] {
                  return MSV_CommandSend(&g_drs.server.hp_queue, DRS_MSG_IDLE, Client(5), Record, 0,
                                         nullptr);
              }),
              0);
    ASSERT_TRUE(drs_test::AnswersAwait(2, 4));
    EXPECT_EQ(g_answers,
              (std::vector<Answer>{Failed(1, DRS_MSG_SPIN, DRS_PREEMPTED), Done(5, DRS_MSG_IDLE)}));
    DRSTEST_MotionSet(0);
    ASSERT_TRUE(drs_test::AnswersAwait(3, 4));
    EXPECT_EQ(g_answers.back(), Done(3, DRS_MSG_SPIN_DOWN));
}

// A stop that interrupts a running move leaves the target velocity unknown
// until the next profile is planned.
TEST(DrsTask, AStopDuringAMoveInvalidatesTheTargetVelocityUntilTheNextPlan) {
    drs_test::Boot();
    drs_test::InitDone();
    DRSTEST_MotionSet(1000);
    ASSERT_EQ(Call_([] { return DRS_DrumMove(Client(2), Record, 90000, 100000, 0); }), 0);
    firmware_test::Advance(2);
    ASSERT_EQ(g_drs.state, DRS_STATE_POSITION);
    u32 velocity = 0;
    EXPECT_EQ(DRS_TargetVelocityGet(&velocity), 0);
    ASSERT_EQ(Call_([] { return DRS_DrumStop(Client(4), Record); }), 0);
    ASSERT_TRUE(drs_test::AnswersAwait(1, 4));
    EXPECT_EQ(g_answers[0], Failed(2, DRS_MSG_MOVE, DRS_PREEMPTED));
    EXPECT_EQ(g_drs.derived.settle_samples, 0u);
    EXPECT_EQ(DRS_TargetVelocityGet(&velocity), DRS_NOT_INITIALIZED);
    DRSTEST_MotionSet(0);
    ASSERT_TRUE(drs_test::AnswersAwait(2, 4));
    EXPECT_EQ(g_answers[1], Done(4, DRS_MSG_STOP));
    EXPECT_EQ(DRS_TargetVelocityGet(&velocity), DRS_NOT_INITIALIZED);
    ASSERT_EQ(Call_([] { return DRS_DrumSpin(Client(1), Record, 50000); }), 0);
    ASSERT_TRUE(drs_test::AnswersAwait(3, 4));
    EXPECT_EQ(DRS_TargetVelocityGet(&velocity), 0);
    EXPECT_EQ(velocity, 50000u);
}

// A move is answered once the servo no longer reports motion; until then it
// stays current and busy.
TEST(DrsTask, AMoveIsAnsweredWhenItsMotionEnds) {
    drs_test::Boot();
    drs_test::InitDone();
    DRSTEST_SimulationSet(0);
    DRSTEST_MotionSet(3); // 3 x 4 ticks
    ASSERT_EQ(Call_([] { return DRS_DrumMoveWaitStable(Client(2), Record, 45000, 60000, 1); }), 0);
    firmware_test::Advance(6);
    EXPECT_TRUE(g_answers.empty());
    DrsStatus status{};
    DRS_StatusGet(&status);
    EXPECT_EQ(u8{status.Busy}, 1);
    ASSERT_TRUE(drs_test::AnswersAwait(1, 12));
    EXPECT_EQ(g_answers[0], Done(2, DRS_MSG_MOVE));
    DRS_StatusGet(&status);
    EXPECT_EQ(u8{status.Busy}, 0);
}

// Without an index mark the init gives up after its time-out: the drum is
// left idle, braked, not initialised, and the init says it failed.
TEST(DrsTask, AnIndexSearchThatTimesOutFailsTheInit) {
    drs_test::Boot();
    DRSTEST_SimulationSet(0);
    ASSERT_EQ(Call_([] { return DRS_DrumInit(Client(1), Record); }), 0);
    for (int tick = 0; tick < 40 && g_drs.state != DRS_STATE_INDEX_WAIT; ++tick)
        firmware_test::Advance(1);
    ASSERT_EQ(g_drs.state, DRS_STATE_INDEX_WAIT);
    EXPECT_TRUE(Output("DA_Enable"));
    EXPECT_FALSE(Output("DA_Brake"));
    EXPECT_EQ(g_drs.servo.revolutions_invalid, 1);
    EXPECT_EQ(g_drs.planner.final_velocity, 50 * 0.005 * 20000 / 60.0); // the 50 RPM search
    firmware_test::Advance(88);
    EXPECT_TRUE(g_answers.empty()); // 24 counts of 4 ticks: at least 92 ticks
    ASSERT_TRUE(drs_test::AnswersAwait(1, 12));
    EXPECT_EQ(g_answers[0], Failed(1, DRS_MSG_INIT, DRS_TIMED_OUT));
    EXPECT_EQ(g_drs.state, DRS_STATE_IDLE);
    EXPECT_TRUE(Output("DA_Brake"));
    EXPECT_FALSE(Output("DA_Enable"));
    EXPECT_EQ(DRS_IsInitialized(), 0);
}

// An initialised drum skips the index search: brake release, drive enable,
// then straight to rest in velocity mode.
TEST(DrsTask, AnInitialisedDrumSkipsTheIndexSearch) {
    drs_test::Boot();
    DRSTEST_SimulationSet(0);
    DRSTEST_InitializedSet(1);
    ASSERT_EQ(Call_([] { return DRS_DrumTorque(Client(1), Record, 1000); }), 0);
    ASSERT_TRUE(drs_test::AnswersAwait(1, 40));
    EXPECT_EQ(g_answers[0], Done(1, DRS_MSG_TORQUE));
    EXPECT_EQ(g_drs.state, DRS_STATE_TORQUE);
    EXPECT_EQ(g_drs.servo.revolutions_invalid, 1); // never searched
    EXPECT_EQ(g_drs.torque_drive, 4);              // 1 N-m x 511 / (30 x 0.71 x 5)
}

// Faults found in Idle or Torque reach the clients and the error log, take
// the drum's reference and switch the drive off; a current command is
// answered with the fault.
TEST(DrsTask, AFaultInTorqueModeIsPostedReportedAndDisablesTheDrive) {
    drs_test::Boot();
    drs_test::InitDone();
    ASSERT_EQ(DRS_CallbackRegister(Client(7), Record), 0);
    DRSTEST_SimulationSet(0);
    ASSERT_EQ(Call_([] { return DRS_DrumTorque(Client(1), Record, 20000); }), 0);
    ASSERT_TRUE(drs_test::AnswersAwait(1, 4));
    EXPECT_EQ(g_answers[0], Done(1, DRS_MSG_TORQUE));
    EXPECT_TRUE(Output("DA_Enable"));
    firmware_test::ConsoleTake();
    DRSTEST_FaultSet(DRS_FAULT_TORQUE | DRS_FAULT_INTERRUPTS);
    ASSERT_TRUE(drs_test::AnswersAwait(3, 6));
    // Bit 0 comes first, then bit 3, each once.
    EXPECT_EQ(g_answers[1], Failed(7, 0, DRS_MISSING_INTERRUPTS));
    EXPECT_EQ(g_answers[2], Failed(7, 0, DRS_TORQUE_VELOCITY));
    firmware_test::Advance(6);
    EXPECT_EQ(g_answers.size(), 3u);
    const std::string shown = firmware_test::ConsoleTake();
    EXPECT_NE(shown.find("*** Unsolicited Message 37707 "), std::string::npos) << shown;
    EXPECT_NE(shown.find("*** Unsolicited Message 37713 "), std::string::npos) << shown;
    EXPECT_FALSE(Output("DA_Enable"));
    EXPECT_TRUE(Output("DA_Brake"));
    EXPECT_EQ(DRS_IsInitialized(), 0);
    EXPECT_EQ(g_drs.state, DRS_STATE_TORQUE);
    // The next init clears the fault word and flags the missed interrupts to
    // the servo.
    ASSERT_EQ(Call_([] { return DRS_DrumInit(Client(2), Record); }), 0);
    firmware_test::Advance(2);
    EXPECT_EQ(g_drs.fault, 0);
    EXPECT_EQ(g_drs.reported, 0);
    EXPECT_EQ(DRS_RegisterRead(DRS_REG_STATUS) & DRS_STATUS_MISSED, DRS_STATUS_MISSED);
}

// A fault while the drum moves (velocity or position mode) stops the
// profile and idles the drum as well: the drive is not left enabled.
void FaultWhileMoving(bool move, u16 fault, u16 code) {
    drs_test::Boot();
    drs_test::InitDone();
    ASSERT_EQ(DRS_CallbackRegister(Client(7), Record), 0);
    DRSTEST_SimulationSet(0);
    DRSTEST_MotionSet(1000);
    if (move)
        ASSERT_EQ(Call_([] { return DRS_DrumMove(Client(2), Record, 90000, 100000, 0); }), 0);
    else
        ASSERT_EQ(Call_([] { return DRS_DrumSpin(Client(1), Record, 100000); }), 0);
    firmware_test::Advance(4);
    ASSERT_TRUE(g_answers.empty());
    ASSERT_TRUE(Output("DA_Enable"));
    DRSTEST_FaultSet(fault);
    ASSERT_TRUE(drs_test::AnswersAwait(2, 4));
    const Answer command = move ? Failed(2, DRS_MSG_MOVE, code) : Failed(1, DRS_MSG_SPIN, code);
    EXPECT_EQ(g_answers, (std::vector<Answer>{Failed(7, 0, code), command}));
    EXPECT_FALSE(Output("DA_Enable"));
    EXPECT_TRUE(Output("DA_Brake"));
    EXPECT_EQ(g_drs.state, DRS_STATE_IDLE);
    EXPECT_EQ(g_drs.resync, 1);
    EXPECT_EQ(DRS_IsSpinning(), 0);
    EXPECT_EQ(DRS_IsInitialized(), 0);
}

TEST(DrsTask, AVelocityFaultDuringASpinIdlesTheDrum) {
    FaultWhileMoving(false, DRS_FAULT_VELOCITY, DRS_VELOCITY_ERROR);
}

TEST(DrsTask, ACounterOverflowDuringAMoveIdlesTheDrum) {
    FaultWhileMoving(true, DRS_FAULT_OVERFLOW, DRS_COUNTER_OVERFLOW);
}

// With simulation on, fault bits do not touch the drive; a command current
// in Idle is still answered with the fault found.
TEST(DrsTask, SimulatedFaultsOnlyAnswerTheCurrentCommand) {
    drs_test::Boot();
    // The fault and the command reach the task on the same pass.
    ASSERT_EQ(Call_([] {
                  DRSTEST_FaultSet(DRS_FAULT_VELOCITY);
                  return DRS_DrumIdle(Client(1), Record);
              }),
              0);
    ASSERT_TRUE(drs_test::AnswersAwait(1, 4));
    EXPECT_EQ(g_answers[0], Failed(1, DRS_MSG_IDLE, DRS_VELOCITY_ERROR));
    ASSERT_EQ(Call_([] { return DRS_DrumIdle(Client(2), Record); }), 0);
    ASSERT_TRUE(drs_test::AnswersAwait(2, 4));
    EXPECT_EQ(g_answers[1], Done(2, DRS_MSG_IDLE)); // reported once
}

TEST(DrsTask, CommandsRefusedByTheServoAreAnsweredAtOnce) {
    drs_test::Boot();
    drs_test::InitDone();
    struct Case {
        u16 (*call)();
        u16 cmd_code;
        u16 code;
    };
    // The simulated drum's limit is 4000 RPM; 30 x 0.71 x 5 / 511 N-m per
    // drive unit with a full scale of 511.
    const Case cases[] = {
        {[] { return DRS_DrumSpin(Client(1), Record, 4000001); }, DRS_MSG_SPIN, DRS_VELOCITY_RANGE},
        {[] { return DRS_DrumSpin(Client(1), Record, -4000001); }, DRS_MSG_SPIN,
         DRS_VELOCITY_RANGE},
        {[] { return DRS_DrumSpin(Client(1), Record, -4000000); }, DRS_MSG_SPIN, 0},
        {[] { return DRS_DrumMove(Client(2), Record, 90000, 0, 0); }, DRS_MSG_MOVE,
         DRS_ZERO_VELOCITY},
        {[] { return DRS_DrumMove(Client(2), Record, 90000, 1, 0); }, DRS_MSG_MOVE, DRS_OVERFLOW},
        {[] { return DRS_DrumTorque(Client(3), Record, 106709); }, DRS_MSG_TORQUE,
         DRS_TORQUE_RANGE},
        {[] { return DRS_DrumTorque(Client(3), Record, -106709); }, DRS_MSG_TORQUE,
         DRS_TORQUE_RANGE},
        {[] { return DRS_DrumTorque(Client(3), Record, 106500); }, DRS_MSG_TORQUE, 0},
        {[] { return DRS_DrumTorque(Client(3), Record, -106500); }, DRS_MSG_TORQUE, 0},
    };
    for (const Case& c : cases) {
        g_answers.clear();
        ASSERT_EQ(Call_(c.call), 0);
        ASSERT_TRUE(drs_test::AnswersAwait(1, 4));
        EXPECT_EQ(g_answers[0].cmd_code, c.cmd_code);
        EXPECT_EQ(g_answers[0].code, c.code == 0 ? 1 : c.code) << c.cmd_code;
    }
    EXPECT_EQ(g_drs.torque_drive, -511);
}

} // namespace
