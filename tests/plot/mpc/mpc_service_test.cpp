// The service sequences (Edge Test, Stroke Balance, HeadTest, Media Set,
// Position Head) run by the engine in the booted firmware, in simulated time,
// over the simulated head, drum and carriage.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "plot/drs/drs.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_fixture.h"
#include "plot/mpc/mpc_head_private.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "plot/mpc/mpc_seq.h"
#include "support/firmware.h"
#include "support/firmware_task.h"
#include "workstation/mic/mic.h"

namespace {

// What each client heard, in order: states, and "error N" for an error.
std::string g_heard;
std::string g_second;
MIC_ImageParams g_params = mpc_test::SmallImage();

void Note(std::string& to, MsgRecord* msg) {
    u16 type = 0;
    MSG_TypeGet(msg, &type);
    std::string what;
    if (type == MSG_TYPE_STATE) {
        u16 state = 0;
        MSG_StateGet(msg, &state);
        what = std::to_string(state);
    } else {
        what = "error " + std::to_string(MSG_ErrorMessageToError(msg));
    }
    to += to.empty() ? what : " " + what;
    MSG_Release(msg);
}

void F_Client(MsgRecord* msg, uword) {
    Note(g_heard, msg);
}

void F_Second(MsgRecord* msg, uword) {
    Note(g_second, msg);
}

bool Idle() {
    return MPCCORE_Data.steps == nullptr;
}

void Boot() {
    firmware_test::Boot();
    firmware_test::Advance(2);
    VBS_UserLevelSet(VBS_DEBUG);
    firmware_test::ConsoleTake();
}

u16 Start(u32 sequence) {
    static u16 s_status;
    static u32 s_sequence;
    s_sequence = sequence;
    s_status = 0xFFFF;
    firmware_test::InTask([] {
        switch (s_sequence) {
        case MPC_SEQ_EDGE_TEST:
            s_status = MPC_EdgeTestStart(1, &g_params, 0, F_Client);
            break;
        case MPC_SEQ_HEADTEST:
            s_status = MPC_HeadtestStart(1, &g_params, 0, F_Client);
            break;
        case MPC_SEQ_MEDIA_SET:
            s_status = MPC_MediaDataSet(1, &g_params, 0, F_Client);
            break;
        default:
            s_status = MPC_SequenceStart(1, s_sequence, &g_params, 0, F_Client);
            break;
        }
    });
    return s_status;
}

// The named steps the engine ran, in order, from the console's trace
// at service level.
std::vector<std::string> Steps(const std::string& console, const std::string& sequence) {
    std::vector<std::string> steps;
    // Service lines: "S MPC:   <sequence>: <step>".
    const std::string mark = "S MPC:   " + sequence + ": ";
    for (std::size_t at = console.find(mark); at != std::string::npos;
         at = console.find(mark, at + 1)) {
        const std::size_t end = console.find('\n', at);
        steps.push_back(console.substr(at + mark.size(), end - at - mark.size()));
    }
    return steps;
}

// Runs until the engine is idle (at most a minute); returns the console.
std::string RunToIdle() {
    std::string console;
    int tick = 0;
    do {
        firmware_test::Advance(1);
        console += firmware_test::ConsoleTake();
    } while (++tick < 1200 && !Idle());
    // The lines printed last reach the console a tick later.
    firmware_test::Advance(1);
    return console + firmware_test::ConsoleTake();
}

// Runs until the console shows `text` (at most a minute).
std::string RunUntil(const std::string& text) {
    std::string console;
    for (int tick = 0; tick < 1200 && console.find(text) == std::string::npos; ++tick) {
        firmware_test::Advance(1);
        console += firmware_test::ConsoleTake();
    }
    return console;
}

bool DrumBusy() {
    DrsStatus status{};
    DRS_StatusGet(&status);
    return status.Busy != 0;
}

void Cancel() {
    firmware_test::InTask([] { MPC_PlotCancel(1); });
}

// The engine answers the next start with a clean run of Media Set: no
// completion of the ended sequence lands in it.
void NextSequenceRunsClean() {
    g_heard.clear();
    ASSERT_EQ(Start(MPC_SEQ_MEDIA_SET), 0);
    RunToIdle();
    firmware_test::Advance(100);
    EXPECT_EQ(g_heard, "1");
}

u32 StepCount(const MPC_SequenceStep* steps) {
    u32 n = 0;
    while (steps[n].actions != nullptr) {
        ++n;
    }
    return n;
}

TEST(MpcServiceTables, EachSequenceHasItsStepsAndKeepsTheRules) {
    struct Case {
        const MPC_SequenceStep* steps;
        u32 count;
    };
    const Case cases[] = {{MPCSEQ_EdgeTest, 19},
                          {MPCSEQ_StrokeBalance, 8},
                          {MPCSEQ_HeadTest, 6},
                          {MPCSEQ_MediaSet, 5},
                          {MPCSEQ_PositionHead, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(StepCount(c.steps), c.count);
        MPCSEQ_Fault fault{};
        EXPECT_TRUE(MPCSEQ_Check(c.steps, &fault)) << fault.step << ": " << fault.what;
    }
}

TEST(MpcServiceEdgeTest, FindsTheEdgeAndEndsWithStateOne) {
    Boot();
    ASSERT_EQ(Start(MPC_SEQ_EDGE_TEST), 0);
    const std::string console = RunToIdle();
    EXPECT_EQ(g_heard, "1");
    EXPECT_EQ(Steps(console, "Edge Test"),
              (std::vector<std::string>{"Start of edge test", "Searching for edge",
                                        "Checking for valid edge", "End of edge test"}))
        << console;
}

// A portrait plate's edge test ends with its first edge, as a landscape
// plate's does: it has no steps for a second edge.
TEST(MpcServiceEdgeTest, APortraitPlateEndsWithStateOneToo) {
    Boot();
    // A portrait plate that registers on the drum's pins.
    g_params.Portrait = 1;
    g_params.MediaLengthSscan = 500000;
    ASSERT_EQ(Start(MPC_SEQ_EDGE_TEST), 0);
    const std::string console = RunToIdle();
    EXPECT_EQ(g_heard, "1");
    EXPECT_EQ(Steps(console, "Edge Test"),
              (std::vector<std::string>{"Start of edge test", "Searching for edge",
                                        "Checking for valid edge", "End of edge test"}))
        << console;
}

TEST(MpcServiceEdgeTest, AnAbortDuringTheSearchStopsCarriageAndDrum) {
    Boot();
    ASSERT_EQ(Start(MPC_SEQ_EDGE_TEST), 0);
    // The drum moves to the edge strip and the carriage to the search start.
    for (int tick = 0; tick < 100 && !DrumBusy(); ++tick) {
        firmware_test::Advance(1);
    }
    ASSERT_TRUE(DrumBusy());
    firmware_test::InTask([] { MPCCORE_AbortPost(nullptr, 38101, "test", 0); });
    const std::string console = RunToIdle();
    EXPECT_EQ(g_heard, "error 38101");
    const std::vector<std::string> steps = Steps(console, "Edge Test");
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), "Edge test aborted");
    EXPECT_NE(console.find("MPCCAR_CarriageStop"), std::string::npos);
    EXPECT_NE(console.find("Stopping drum move"), std::string::npos) << console;
    firmware_test::Advance(100);
    EXPECT_FALSE(DrumBusy());
    NextSequenceRunsClean();
}

// The simulated head's stroke parameters with the write laser switched on
// or off.
u16 (*g_real_stroke)(HifStrokeParams*);
u16 g_laser_enable;
u16 StrokeParams(HifStrokeParams* params) {
    const u16 status = g_real_stroke(params);
    params->write_laser_enable = g_laser_enable;
    return status;
}
void WriteLaserEnable(u16 on) {
    MPCHEAD_HeadCalls calls = g_mpchead_head;
    if (g_real_stroke == nullptr) {
        g_real_stroke = calls.stroke_params_get;
    }
    calls.stroke_params_get = StrokeParams;
    g_laser_enable = on;
    g_mpchead_head = calls;
}

TEST(MpcServiceStrokeBalance, BalancesTheHeadWithTheLaserOnThenOff) {
    Boot();
    WriteLaserEnable(1);
    ASSERT_EQ(Start(MPC_SEQ_STROKE_BALANCE), 0);
    const std::string console = RunToIdle();
    EXPECT_EQ(g_heard, "1");
    EXPECT_EQ(Steps(console, "Stroke Balance"),
              (std::vector<std::string>{"Start of stroke balance", "Checking for stroke balance",
                                        "Beginning stroke balance", "Stroke balance complete",
                                        "End of stroke balance"}))
        << console;
    EXPECT_EQ(MPCHEAD_DataGet()->write_laser_on, 0);
}

TEST(MpcServiceStrokeBalance, ADisabledWriteLaserSkipsTheBalanceAndCompletes) {
    Boot();
    WriteLaserEnable(0);
    ASSERT_EQ(Start(MPC_SEQ_STROKE_BALANCE), 0);
    const std::string console = RunToIdle();
    EXPECT_EQ(g_heard, "1");
    EXPECT_EQ(Steps(console, "Stroke Balance"),
              (std::vector<std::string>{"Start of stroke balance", "End of stroke balance"}));
    EXPECT_EQ(console.find("MPCHEAD_WriteLaserOn"), std::string::npos);
}

// A head that has not come up: the balance cannot run, which is no success.
bool NotReady() {
    return false;
}

TEST(MpcServiceStrokeBalance, AHeadNotInitializedEndsWith38147) {
    Boot();
    // The real head's calls with a head that is not up.
    MPCHEAD_HeadCalls calls = g_mpchead_head;
    calls.is_head_ready = NotReady;
    g_mpchead_head = calls;
    MPCHEAD_DataGet()->simulated = 0;
    MPCHEAD_DataGet()->stroke.write_laser_enable = 1;
    ASSERT_EQ(Start(MPC_SEQ_STROKE_BALANCE), 0);
    const std::string console = RunToIdle();
    EXPECT_EQ(g_heard, "error 38147") << console;
    EXPECT_EQ(console.find("MPCHEAD_WriteLaserOn"), std::string::npos);
}

TEST(MpcServiceStrokeBalance, TheForceActionItselfEndsTheSequenceWhenTheHeadIsDown) {
    Boot();
    // The head drops between the parameter update and the force.
    MPCHEAD_DataGet()->simulated = 0;
    MPCHEAD_DataGet()->stroke.write_laser_enable = 1;
    static u16 s_result;
    firmware_test::InTask([] {
        MPCCORE_SequenceSelect(MPC_SEQ_STROKE_BALANCE);
        MPCCORE_ClientRegister(0, F_Client);
        MPCHEAD_HeadCalls calls = g_mpchead_head;
        calls.is_head_ready = NotReady;
        g_mpchead_head = calls;
        s_result = MPCHEAD_StrokeBalanceForce(nullptr, 0);
    });
    EXPECT_EQ(s_result, MPC_ERR_NO);
    RunToIdle();
    EXPECT_EQ(g_heard, "error 38147");
}

TEST(MpcServiceHeadTest, StaysSelectedWithTheDrumSpinningUntilCancelled) {
    Boot();
    ASSERT_EQ(Start(MPC_SEQ_HEADTEST), 0);
    std::string console = RunUntil("HeadTest: PLL has stabilized");
    firmware_test::Advance(100);
    console += firmware_test::ConsoleTake();
    EXPECT_EQ(g_heard, "1");
    EXPECT_FALSE(Idle());
    EXPECT_NE(MPCDRUM_DataGet()->spinning, 0);
    // Every other start is refused while it runs.
    static u16 s_other;
    firmware_test::TaskWake([] { s_other = MPC_InitSequenceStart(0, F_Second); });
    firmware_test::Advance(3);
    EXPECT_EQ(ERR_ParamErrorCodeGet(s_other), MPC_ERR_IN_PROGRESS) << s_other;

    Cancel();
    console += RunToIdle();
    firmware_test::Advance(100);
    EXPECT_EQ(Steps(console, "HeadTest"),
              (std::vector<std::string>{"Setting Up Parameters", "Drum Spinning, Enabling PLL",
                                        "PLL has stabilized", "Headtest stopped"}));
    // The client heard state 1 once.
    EXPECT_EQ(g_heard, "1");
    EXPECT_EQ(MPCDRUM_DataGet()->spinning, 0);
    EXPECT_EQ(MPCPLL_DataGet()->enabled, 0);
    NextSequenceRunsClean();
}

TEST(MpcServiceHeadTest, AStopReportsTheAbortToTheStopOnly) {
    Boot();
    ASSERT_EQ(Start(MPC_SEQ_HEADTEST), 0);
    RunUntil("HeadTest: PLL has stabilized");
    // The console's stop: a second client, then the abort.
    firmware_test::InTask([] {
        MPCCORE_ShutdownClientRegister(9, F_Second);
        MPCCORE_AbortPost(nullptr, 38101, "test", 0);
    });
    RunToIdle();
    EXPECT_EQ(g_heard, "1");
    EXPECT_EQ(g_second, "error 38101");
    EXPECT_EQ(MPCDRUM_DataGet()->spinning, 0);
}

TEST(MpcServiceMediaSet, SendsTheMediaToTheHeadAndEnds) {
    Boot();
    ASSERT_EQ(Start(MPC_SEQ_MEDIA_SET), 0);
    const std::string console = RunToIdle();
    EXPECT_EQ(g_heard, "1");
    EXPECT_EQ(Steps(console, "Media Set"),
              (std::vector<std::string>{"Sending media parameters to head"}))
        << console;
    EXPECT_NE(console.find("MPCHEAD_MediaDataSet"), std::string::npos);
}

TEST(MpcServicePositionHead, MovesDrumAndCarriageThenEnds) {
    Boot();
    ASSERT_EQ(Start(MPC_SEQ_POSITION_HEAD), 0);
    const std::string console = RunToIdle();
    EXPECT_EQ(g_heard, "1");
    EXPECT_EQ(Steps(console, "Position Head"),
              (std::vector<std::string>{"Move drum and carriage", "Complete"}));
}

TEST(MpcServicePositionHead, ACancelStopsTheMovesAndTheirAnswersAreDropped) {
    Boot();
    static u16 s_status;
    // Started and cancelled before either move can end.
    firmware_test::InTask(
        [] { s_status = MPC_SequenceStart(1, MPC_SEQ_POSITION_HEAD, &g_params, 0, F_Client); });
    ASSERT_EQ(s_status, 0);
    Cancel();
    const std::string console = RunToIdle();
    EXPECT_EQ(g_heard, "1");
    EXPECT_EQ(Steps(console, "Position Head"),
              (std::vector<std::string>{"Move drum and carriage", "Operation canceled"}))
        << console;
    firmware_test::Advance(200);
    EXPECT_FALSE(DrumBusy());
    NextSequenceRunsClean();
}

} // namespace
