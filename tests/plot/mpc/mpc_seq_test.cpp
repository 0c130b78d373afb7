// The Init and Plot sequences: their tables against the checker, and the
// engine running them over the module operations' least forms in the booted
// firmware, in simulated time, with a client that answers as image control
// does.

#include <gtest/gtest.h>

#include <string>

#include "framework/msg/msg.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "plot/mpc/mpc_seq.h"
#include "support/firmware.h"
#include "support/firmware_task.h"
#include "workstation/mic/mic.h"

namespace {

// ---- The checker -------------------------------------------------------------------------------

TEST(MpcSeqCheck, EverySequenceOfTheDirectoryKeepsTheRules) {
    u32 checked = 0;
    for (const MPC_SequenceEntry* entry = MPC_SequenceDirectory; entry->name != nullptr; ++entry) {
        MPCSEQ_Fault fault{};
        EXPECT_TRUE(MPCSEQ_Check(entry->steps, &fault))
            << entry->name << " step " << fault.step << " action " << fault.action << ": "
            << fault.what;
        ++checked;
    }
    EXPECT_EQ(checked, 7u);

    u32 init = 0;
    u32 plot = 0;
    while (MPCSEQ_Init[init].actions != nullptr) {
        ++init;
    }
    while (MPCSEQ_Plot[plot].actions != nullptr) {
        ++plot;
    }
    EXPECT_EQ(init, 5u);
    EXPECT_EQ(plot, 56u);
}

u16 Yes(MsgRecord*, u32) {
    return 0;
}
u16 No(MsgRecord*, u32) {
    return MPC_ERR_NO;
}

// Two actions that jump to No: one target follows, the other is behind.
constexpr MPC_SequenceAction JUMP_AHEAD[] = {
    {Yes, 0, 0, No}, {Yes, 0, 0, MPC_STOP}, {No, 0, 0, MPC_CONTINUE}, {nullptr, 0, 0, nullptr}};
constexpr MPC_SequenceAction JUMP_BACK[] = {
    {No, 0, 0, MPC_CONTINUE}, {Yes, 0, 0, No}, {nullptr, 0, 0, nullptr}};
constexpr MPC_SequenceAction JUMP_TO_ITSELF[] = {
    {Yes, 0, 0, MPC_CONTINUE}, {No, 0, 0, No}, {nullptr, 0, 0, nullptr}};
constexpr MPC_SequenceAction NOTHING[] = {{nullptr, 0, 0, nullptr}};

TEST(MpcSeqCheck, FindsTheFirstFaultOfAStepArray) {
    struct Case {
        u32 required;
        const MPC_SequenceAction* actions;
        const char* what; // null: sound
        u32 action;
    };
    const Case cases[] = {
        {MPC_Lanes(1, 2, 3, 4), JUMP_AHEAD, nullptr, 0},
        {MPC_Lanes(254), JUMP_AHEAD, nullptr, 0},
        {0, JUMP_AHEAD, "awaits no event in its lowest lane", 0},
        {MPC_Lanes(0, 2), JUMP_AHEAD, "awaits no event in its lowest lane", 0},
        {MPC_Lanes(1, 0, 3), JUMP_AHEAD, "has an empty lane between its events", 0},
        {MPC_Lanes(1, 2, 0, 4), JUMP_AHEAD, "has an empty lane between its events", 0},
        {MPC_Lanes(1, 2, 1), JUMP_AHEAD, "awaits one event twice", 0},
        {MPC_Lanes(1, 2, 3, 3), JUMP_AHEAD, "awaits one event twice", 0},
        {MPC_Lanes(1), NOTHING, "has no action", 0},
        {MPC_Lanes(1), JUMP_BACK, "jumps to an action not later in its array", 1},
        {MPC_Lanes(1), JUMP_TO_ITSELF, "jumps to an action not later in its array", 1},
    };
    for (const Case& c : cases) {
        // A sound first step, so that the fault is found in the second.
        MPC_SequenceStep steps[] = {{"first", JUMP_AHEAD, 0, MPC_Lanes(7)},
                                    {"second", c.actions, 0, c.required},
                                    {nullptr, nullptr, 0, 0}};
        MPCSEQ_Fault fault{99, 99, nullptr};
        const bool sound = MPCSEQ_Check(steps, &fault);
        SCOPED_TRACE(testing::Message() << std::hex << c.required);
        EXPECT_EQ(sound, c.what == nullptr);
        if (c.what != nullptr) {
            EXPECT_STREQ(fault.what, c.what);
            EXPECT_EQ(fault.step, 1u);
            EXPECT_EQ(fault.action, c.action);
        }
    }
}

// ---- Running the sequences ---------------------------------------------------------------------

// What the client heard, in order: client states, and "error N" for a final
// error report.
std::string g_heard;
// What the client does on hearing a state, in its own task (as image control
// answers from its task); null does nothing.
void (*g_answer)(u16 state);

// At the final report: whether laser, carriage and drum had been shut down.
bool g_shut_down_at_end;

// The caller's image parameters: a test pattern four swaths long.
MIC_ImageParams SmallImage() {
    MIC_ImageParams params{};
    params.ImageLengthMscan = 1024;
    params.ScanLines = 480;
    params.MscanResolution = 2400;
    params.SscanResolution = 2400;
    params.TestPlot = 1;
    params.TestPatternNum = 5;
    return params;
}

MIC_ImageParams g_image_params = SmallImage();
MPC_ProgressRecord g_progress;

void Heard(const std::string& what) {
    g_heard += g_heard.empty() ? what : " " + what;
}

void F_Client(MsgRecord* msg, uword) {
    u16 type = 0;
    MSG_TypeGet(msg, &type);
    g_shut_down_at_end = MPCHEAD_DataGet()->write_laser_on == 0 &&
                         MPCCAR_DataGet()->plot_running == 0 && MPCDRUM_DataGet()->spinning == 0;
    if (type == MSG_TYPE_STATE) {
        u16 state = 0;
        MSG_StateGet(msg, &state);
        Heard(std::to_string(state));
        if (g_answer != nullptr) {
            g_answer(state);
        }
    } else if (type == MSG_TYPE_ERROR) {
        Heard("error " + std::to_string(MSG_ErrorMessageToError(msg)));
    } else {
        Heard("type " + std::to_string(type));
    }
    MSG_Release(msg);
}

// The caller's side of the Plot protocol: the image parameters on 5101,
// media and data path ready on 5102.
void Feed(u16 state) {
    if (state == MPC_STATE_PARAMETERS_WANTED) {
        firmware_test::TaskWake(
            [] { MPC_EventProcess(1, MPC_EVENT_PLOT_PARAMETERS_READY, &g_image_params); });
    } else if (state == MPC_STATE_PLOT_INITIALIZED) {
        firmware_test::TaskWake([] {
            MPC_EventProcess(1, MPC_EVENT_MEDIA_READY, nullptr);
            MPC_EventProcess(1, MPC_EVENT_DATAPATH_READY, nullptr);
        });
    }
}

u16 StartPlot() {
    static u16 s_status;
    s_status = 0xFFFF;
    firmware_test::InTask(
        [] { s_status = MPC_PlotStart(1, &g_image_params, &g_progress, 0, F_Client); });
    return s_status;
}

u16 StartInit() {
    static u16 s_status;
    s_status = 0xFFFF;
    firmware_test::InTask([] { s_status = MPC_InitSequenceStart(0, F_Client); });
    return s_status;
}

void Boot() {
    firmware_test::Boot();
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
}

bool Idle() {
    return MPCCORE_Data.steps == nullptr;
}

// Lets the plot run until the engine is idle again (at most a minute).
void RunPlot() {
    for (int tick = 0; tick < 1200 && !Idle(); ++tick) {
        firmware_test::Advance(1);
    }
}

// The whole Plot as the least forms run it, one answer per state.
const std::string kPlotHeard = "5101 5102 5103 5104 5105 5106 1";

TEST(MpcSeqInit, WaitsForTheHeadCheckingEverySecond) {
    Boot();
    MPCHEAD_DataGet()->init_done = 0;
    ASSERT_EQ(StartInit(), 0);
    EXPECT_EQ(g_heard, "5109");

    // Re-checked every 20 ticks: a head that is up after 30 ticks is seen at
    // the check of tick 40.
    firmware_test::Advance(30);
    MPCHEAD_DataGet()->init_done = 1;
    firmware_test::Advance(9);
    EXPECT_EQ(g_heard, "5109");
    firmware_test::Advance(1);
    EXPECT_EQ(g_heard, "5109 1");
    EXPECT_TRUE(Idle());
}

TEST(MpcSeqInit, GivesUpAfterTwoMinutes) {
    Boot();
    MPCHEAD_DataGet()->init_done = 0;
    ASSERT_EQ(StartInit(), 0);
    firmware_test::Advance(2399);
    EXPECT_EQ(g_heard, "5109");
    EXPECT_FALSE(Idle());
    firmware_test::Advance(1);
    EXPECT_EQ(g_heard, "5109 error 38158");
    EXPECT_TRUE(Idle());
    // The engine is free for the next start.
    MPCHEAD_DataGet()->init_done = 1;
    g_heard.clear();
    ASSERT_EQ(StartInit(), 0);
    EXPECT_EQ(g_heard, "5109 1");
}

// An abort raised while the client waits at a state of the plot.
class MpcSeqPlotAbort : public testing::TestWithParam<u16> {};

u16 g_abort_at;

TEST_P(MpcSeqPlotAbort, EndsWithTheAbortsErrorOnly) {
    Boot();
    g_abort_at = GetParam();
    g_answer = [](u16 state) {
        if (state == g_abort_at) {
            MPCCORE_AbortPost(nullptr, 38120, "test", 0);
            MPCCORE_AbortPost(nullptr, 38101, "test", 0); // the first error wins
        } else {
            Feed(state);
        }
    };
    ASSERT_EQ(StartPlot(), 0);
    RunPlot();

    const std::string until = kPlotHeard.substr(0, kPlotHeard.find(std::to_string(g_abort_at)) + 4);
    EXPECT_EQ(g_heard.substr(0, until.size()), until);
    EXPECT_EQ(g_heard.substr(g_heard.size() - 12), " error 38120") << g_heard;
    EXPECT_EQ(g_heard.find("error"), g_heard.rfind("error")) << g_heard;
    EXPECT_EQ(g_heard.find(" 1"), std::string::npos) << g_heard;
    EXPECT_TRUE(g_shut_down_at_end);
    EXPECT_TRUE(Idle());
    EXPECT_EQ(MPCCORE_Data.abort_in_progress, 0);
}

INSTANTIATE_TEST_SUITE_P(InEachPhase, MpcSeqPlotAbort,
                         testing::Values(MPC_STATE_PARAMETERS_WANTED, MPC_STATE_PLOT_INITIALIZED,
                                         MPC_STATE_DATA_WANTED, MPC_STATE_EDGE_FOUND,
                                         MPC_STATE_IMAGING, MPC_STATE_IMAGING_COMPLETE));

TEST(MpcSeqPlot, ACancelDuringImagingEndsWithStateOneAndNoImagingComplete) {
    Boot();
    // The simulated carriage reports its swath a drum revolution after
    // imaging starts; the cancel arrives before it.
    static u16 s_cancel = 0xFFFF;
    g_answer = [](u16 state) {
        if (state != MPC_STATE_IMAGING) {
            Feed(state);
            return;
        }
        firmware_test::TaskWake([] { s_cancel = MPC_PlotCancel(1); });
    };
    ASSERT_EQ(StartPlot(), 0);
    RunPlot();
    EXPECT_EQ(s_cancel, 0);
    EXPECT_EQ(g_heard, "5101 5102 5103 5104 5105 1");
    EXPECT_TRUE(g_shut_down_at_end);
    EXPECT_TRUE(Idle());
}

TEST(MpcSeqPlot, ACompletionArrivingAfterACancelIsDropped) {
    Boot();
    // The plot is cancelled while it waits for its parameters. As it ends, a
    // late completion of its own (an error reply of a module) is still on its
    // way, and the next sequence, Init, is started before it arrives.
    g_answer = [](u16 state) {
        if (state == MPC_STATE_PARAMETERS_WANTED) {
            firmware_test::TaskWake([] { MPC_PlotCancel(1); });
        } else if (state == MPC_STATE_COMPLETE && g_heard == "5101 1") {
            MPCCORE_AbortPost(nullptr, 38120, "test", 0);
            firmware_test::TaskWake([] { MPC_InitSequenceStart(0, F_Client); });
        }
    };
    ASSERT_EQ(StartPlot(), 0);
    RunPlot();
    EXPECT_EQ(g_heard, "5101 1 5109 1");
    EXPECT_TRUE(Idle());
}

} // namespace
