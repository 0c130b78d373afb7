// The servo's interface: the checks before a command is queued, the abort
// slots and what each abort does, the client callbacks and the getters.

#include "framework/prm/prm.h"
#include "plot/drs/drs_fixture.h"
#include "product/prdctp/prdctp.h"

namespace {

using drs_test::Answer;
using drs_test::Call_;
using drs_test::Client;
using drs_test::Done;
using drs_test::Failed;
using drs_test::g_answers;
using drs_test::Output;
using drs_test::Record;

// Raises or clears an abort; the brake takes 3 ticks either way.
void Abort(PRD_AbortType type, u32 code) {
    bool done = false;
    firmware_test::InTask([&] {
        PRD_AbortDispatch(type, code);
        done = true;
    });
    for (int tick = 0; tick < 10 && !done; ++tick)
        firmware_test::Advance(1);
    ASSERT_TRUE(done);
}

TEST(DrsApi, ChecksRefuseMotionOnAbortAndTachButPassEverythingSimulated) {
    drs_test::Boot();
    struct Case {
        u16 cmd_code;
        u16 abort;     // with an abort pending
        u16 tach;      // with the tach simulator running
        u16 simulated; // simulated, abort pending and tach running
    };
    const Case cases[] = {
        {DRS_MSG_IDLE, 0, 0, 0},
        {DRS_MSG_INIT, 35779, DRS_TACH_SIMULATOR, 0},
        {DRS_MSG_SPIN, 35779, DRS_TACH_SIMULATOR, 0},
        {DRS_MSG_MOVE, 35779, DRS_TACH_SIMULATOR, 0},
        {DRS_MSG_STOP, 0, DRS_TACH_SIMULATOR, 0},
        {DRS_MSG_TORQUE, 35779, 0, 0},
        {DRS_MSG_STOP_AT, 35779, DRS_TACH_SIMULATOR, 0},
        {DRS_MSG_SPIN_DOWN, 35779, DRS_TACH_SIMULATOR, 0},
    };
    DRSTEST_SimulationSet(0);
    for (const Case& c : cases)
        EXPECT_EQ(DRS_CommandCheck(c.cmd_code), 0) << c.cmd_code;
    Abort(PRD_ABORT_USER, 35779);
    for (const Case& c : cases)
        EXPECT_EQ(DRS_CommandCheck(c.cmd_code), c.abort) << c.cmd_code;
    Abort(PRD_ABORT_USER, 0);
    ASSERT_EQ(Call_([] { return PRD_TachSimulatorOn(100); }), 0);
    ASSERT_TRUE(PRD_TachSimulatorIsOn());
    for (const Case& c : cases)
        EXPECT_EQ(DRS_CommandCheck(c.cmd_code), c.tach) << c.cmd_code;
    // A refused command queues nothing, not even the init ahead of it.
    EXPECT_EQ(Call_([] { return DRS_DrumSpin(Client(1), Record, 100000); }), DRS_TACH_SIMULATOR);
    firmware_test::Advance(10);
    EXPECT_TRUE(g_answers.empty());
    EXPECT_EQ(g_drs.state, DRS_STATE_IDLE);
    Abort(PRD_ABORT_USER, 35779);
    ASSERT_EQ(Call_([] { return DRS_SimulationSet(0, 1); }), 0);
    for (const Case& c : cases)
        EXPECT_EQ(DRS_CommandCheck(c.cmd_code), c.simulated) << c.cmd_code;
}

TEST(DrsApiDeathTest, AnUnknownCommandCodeIsFatal) {
    EXPECT_EXIT(
        {
            drs_test::Boot();
            DRS_CommandCheck(4708);
        },
        ::testing::ExitedWithCode(1), "");
}

// The effective code is the first non-zero of user, system, drum and flyoff.
TEST(DrsApi, TheEffectiveAbortCodeFollowsTheSlotsInTheirOrder) {
    drs_test::Boot();
    struct Step {
        PRD_AbortType type;
        u32 code;
        u16 effective;
    };
    const Step steps[] = {
        {PRD_ABORT_FLYOFF, 45231, 45231}, {PRD_ABORT_DRUM, 35720, 35720},
        {PRD_ABORT_SYSTEM, 35724, 35724}, {PRD_ABORT_USER, 35779, 35779},
        {PRD_ABORT_HEAD, 35727, 35779},   {PRD_ABORT_USER, 0, 35724},
        {PRD_ABORT_SYSTEM, 0, 35720},     {PRD_ABORT_DRUM, 0, 45231},
        {PRD_ABORT_FLYOFF, 0, 0},
    };
    for (const Step& s : steps) {
        Abort(s.type, s.code);
        EXPECT_EQ(g_drs.abort_code, s.effective) << s.type << " " << s.code;
        EXPECT_EQ(Output("SAF_DrumBrake"), s.effective != 0) << s.type << " " << s.code;
    }
}

// Any other abort stops the drum through the high-priority queue; with
// simulation off the pre-empted command is answered with the abort code.
TEST(DrsApi, ANonDrumAbortStopsTheRunningCommand) {
    drs_test::Boot();
    drs_test::InitDone();
    DRSTEST_SimulationSet(0);
    DRSTEST_MotionSet(1000);
    ASSERT_EQ(Call_([] { return DRS_DrumSpin(Client(1), Record, 300000); }), 0);
    firmware_test::Advance(4);
    ASSERT_TRUE(g_answers.empty());
    Abort(PRD_ABORT_USER, 35779);
    ASSERT_TRUE(drs_test::AnswersAwait(1, 4));
    EXPECT_EQ(g_answers[0], Failed(1, DRS_MSG_SPIN, 35779));
    EXPECT_TRUE(Output("SAF_DrumBrake"));
    EXPECT_EQ(g_drs.server.current->cmd_code, DRS_MSG_STOP);
    DRSTEST_MotionSet(0);
    firmware_test::Advance(4);
    EXPECT_EQ(g_drs.server.current, nullptr); // the stop's answer goes nowhere
    EXPECT_EQ(g_answers.size(), 1u);
    Abort(PRD_ABORT_USER, 0);
    EXPECT_FALSE(Output("SAF_DrumBrake"));
}

// A drum abort while the drum spins stops the profile and switches the
// drive off: the drive must not work against the brake the abort applied.
TEST(DrsApi, ADrumAbortWhileSpinningSwitchesTheDriveOff) {
    drs_test::Boot();
    drs_test::InitDone();
    DRSTEST_SimulationSet(0);
    DRSTEST_MotionSet(1000);
    ASSERT_EQ(Call_([] { return DRS_DrumSpin(Client(1), Record, 300000); }), 0);
    firmware_test::Advance(4);
    ASSERT_TRUE(Output("DA_Enable"));
    Abort(PRD_ABORT_DRUM, 35720);
    EXPECT_TRUE(Output("SAF_DrumBrake"));
    EXPECT_EQ(DRS_IsInitialized(), 0);
    // The task asks the system status first, which settles after start-up.
    ASSERT_TRUE(drs_test::AnswersAwait(1, 500));
    ASSERT_NE(g_drs.abort_code, 0);
    EXPECT_EQ(g_answers[0], Failed(1, DRS_MSG_SPIN, g_drs.abort_code));
    EXPECT_FALSE(Output("DA_Enable"));
    EXPECT_TRUE(Output("DA_Brake"));
    EXPECT_EQ(g_drs.state, DRS_STATE_IDLE);
    EXPECT_EQ(DRS_IsSpinning(), 0);
}

// An init refused because an abort stands leaves the drum braked.
TEST(DrsApi, AnInitRefusedForAnAbortLeavesTheBrakeApplied) {
    drs_test::Boot();
    ASSERT_TRUE(Output("DA_Brake"));
    Abort(PRD_ABORT_USER, 35779);
    // Queued while simulated, run with simulation off.
    ASSERT_EQ(Call_([] {
                  const u16 status = DRS_DrumInit(Client(1), Record);
                  DRSTEST_SimulationSet(0);
                  return status;
              }),
              0);
    ASSERT_TRUE(drs_test::AnswersAwait(1, 4));
    EXPECT_EQ(g_answers[0], Failed(1, DRS_MSG_INIT, 35779));
    EXPECT_TRUE(Output("DA_Brake"));
    EXPECT_FALSE(Output("DA_Enable"));
    EXPECT_EQ(g_drs.state, DRS_STATE_IDLE);
}

TEST(DrsApi, ThreeCallbackSlotsAndUnregisteringClearsEveryCopy) {
    drs_test::Boot();
    const DrsCallback other = [](MsgRecord* msg, void*) -> u16 { return MSG_Release(msg); };
    EXPECT_EQ(DRS_CallbackRegister(Client(1), Record), 0);
    EXPECT_EQ(DRS_CallbackRegister(Client(2), other), 0);
    EXPECT_EQ(DRS_CallbackRegister(Client(3), Record), 0);
    EXPECT_EQ(DRS_CallbackRegister(Client(4), other), DRS_CALLBACKS_FULL);
    EXPECT_EQ(DRS_CallbackUnregister(Record), 0);
    EXPECT_EQ(g_drs.clients[0].callback, nullptr);
    EXPECT_EQ(g_drs.clients[2].callback, nullptr);
    EXPECT_EQ(g_drs.clients[1].data, Client(2));
    EXPECT_EQ(DRS_CallbackRegister(Client(5), Record), 0);
    EXPECT_EQ(g_drs.clients[0].data, Client(5));
}

// A drum whose maximum velocity is at most 100 RPM is simply moved to the
// angle, the shortest way, at that velocity.
TEST(DrsApi, StopAtOnASlowDrumBecomesAShortestMove) {
    drs_test::Boot();
    drs_test::InitDone();
    ASSERT_EQ(Call_([] { return DRS_DrumMoveWaitStable(Client(1), Record, 45000, 50000, 0); }), 0);
    ASSERT_TRUE(drs_test::AnswersAwait(1, 4));
    const s32 slow = 100000;
    ASSERT_EQ(Call_([&] { return PRM_ParameterSetQuiet(103, &slow, sizeof slow); }), 0);
    ASSERT_EQ(Call_([] { return DRS_DrumStopAt(Client(2), Record, 350000); }), 0);
    ASSERT_TRUE(drs_test::AnswersAwait(2, 4));
    EXPECT_EQ(g_answers[1], Done(2, DRS_MSG_MOVE));
    EXPECT_EQ(g_drs.wait_stable, 0);
    // 45 to 350 degrees the shortest way: 55 degrees back.
    EXPECT_NEAR(g_drs.planner.end_position - g_drs.planner.start_position, -55 * 20000 / 360.0,
                1e-9);
    const s32 faster = 100001;
    ASSERT_EQ(Call_([&] { return PRM_ParameterSetQuiet(103, &faster, sizeof faster); }), 0);
    ASSERT_EQ(Call_([] { return DRS_DrumStopAt(Client(3), Record, 350000); }), 0);
    ASSERT_TRUE(drs_test::AnswersAwait(3, 4));
    EXPECT_EQ(g_answers[2], Done(3, DRS_MSG_STOP_AT));
}

TEST(DrsApi, GettersReadTheProductAndTheServo) {
    drs_test::Boot();
    u32 value = 0;
    EXPECT_EQ(DRS_EncoderLinesGet(&value), 0);
    EXPECT_EQ(value, 5000u);
    EXPECT_EQ(DRS_DrumDiameterGet(&value), 0);
    EXPECT_EQ(value, 450000u);
    s32 velocity = 0;
    EXPECT_EQ(DRS_MaxVelocityGet(&velocity), 0);
    EXPECT_EQ(velocity, 450000);
    u8 simulated = 0;
    EXPECT_EQ(DRS_SimulationSet(0, 0), 0);
    EXPECT_EQ(DRS_SimulationGet(0, &simulated), 0);
    EXPECT_EQ(simulated, 1);
    EXPECT_EQ(DRS_WatchdogCheck(), 0);
    // Servo words as the servo would keep them: a quarter turn back at
    // 60 RPM (20000 counts a turn in 5 ms samples: 100 counts per sample).
    g_drs.servo.position = -5000;
    g_drs.servo.velocity = 100 * 256;
    g_drs.servo.position_reference = 250;
    DrsStatus status{};
    EXPECT_EQ(DRS_StatusGet(&status), 0);
    EXPECT_EQ(s32{status.Position}, -90000);
    EXPECT_EQ(s32{status.Velocity}, 60000);
    EXPECT_EQ(s32{status.PositionReference}, 4500);
    EXPECT_EQ(u8{status.Idle}, 1);
    s32 position = 0;
    EXPECT_EQ(DRS_PositionGet(&position), 0);
    EXPECT_EQ(position, -90000);
}

// The product layer reads the servo: the target velocity it forwards, and
// the spinning flag that keeps the doors locked and the tach simulator off.
TEST(DrsApi, TheProductLayerReadsTheServo) {
    drs_test::Boot();
    drs_test::InitDone();
    ASSERT_EQ(Call_([] { return DRS_DrumSpin(Client(1), Record, 250000); }), 0);
    ASSERT_TRUE(drs_test::AnswersAwait(1, 4));
    u32 velocity = 0;
    EXPECT_EQ(PRD_DrumTargetVelocityGet(&velocity), 0);
    EXPECT_EQ(velocity, 250000u);
    DRSTEST_MotionSet(1000);
    firmware_test::Advance(2);
    ASSERT_EQ(DRS_IsSpinning(), 1);
    EXPECT_EQ(Call_([] { return PRD_DoorsUnlock(3); }), PRD_DOORS_DRUM_SPINNING);
    // The tach simulator refuses a spinning drum and idles it.
    EXPECT_EQ(Call_([] { return PRD_TachSimulatorOn(100); }), PRD_DRUM_SPINNING);
    EXPECT_FALSE(PRD_TachSimulatorIsOn());
    firmware_test::Advance(4);
    EXPECT_EQ(g_drs.state, DRS_STATE_IDLE);
    EXPECT_FALSE(Output("DA_Enable"));
}

} // namespace
