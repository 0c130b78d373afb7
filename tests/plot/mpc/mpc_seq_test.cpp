// The Init and Plot sequences: their tables against the checker, and the
// engine running them over the module operations' least forms in the booted
// firmware, in simulated time, with a client that answers as image control
// does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "plot/dpc/dpc.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_fixture.h"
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

// At the final report: whether laser, carriage and drum had been shut down,
// and whether carriage and drum had.
bool g_shut_down_at_end;
bool g_stopped_at_end;

MIC_ImageParams g_image_params = mpc_test::SmallImage();
MPC_ProgressRecord g_progress;

void Heard(const std::string& what) {
    g_heard += g_heard.empty() ? what : " " + what;
}

void F_Client(MsgRecord* msg, uword) {
    u16 type = 0;
    MSG_TypeGet(msg, &type);
    g_stopped_at_end = MPCCAR_DataGet()->plot_running == 0 && MPCDRUM_DataGet()->spinning == 0;
    g_shut_down_at_end = MPCHEAD_DataGet()->write_laser_on == 0 && g_stopped_at_end;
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

// Lets the plot run until the engine is idle again (at most two minutes:
// the first plot balances the stroke after the head's balance ready time).
void RunPlot() {
    for (int tick = 0; tick < 2400 && !Idle(); ++tick) {
        firmware_test::Advance(1);
    }
}

// Whether data path control still runs a transfer once the plot's data task
// has handled its commands; asked from a task, as its callers do.
bool DataPathTransferring() {
    static u16 s_status;
    // The plot has ended, but its data task may still be starting the
    // transfer (through the leading padding fill, at most 400 ticks), with
    // the stop queued behind the start.
    firmware_test::Advance(420);
    firmware_test::InTask([] { s_status = DPC_TransferEnd(); });
    return s_status != DPC_ERR_NOT_IN_PROGRESS;
}

// The whole Plot as the least forms run it, one answer per state.
const std::string kPlotHeard = "5101 5102 5103 5105 5106 1";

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
    // The carriage is initialised again first.
    for (int tick = 0; tick < 100 && !Idle(); ++tick) {
        firmware_test::Advance(1);
    }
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
    if (g_abort_at == MPC_STATE_IMAGING_COMPLETE) {
        // The abort comes with the last swath's report, once the plot has
        // chosen to leave the laser on between plots: that choice's
        // WRITE_LASER_OFF ends the head's part at once, and the laser goes
        // off from the head task's queue just after the report.
        EXPECT_TRUE(g_stopped_at_end);
        firmware_test::Advance(10);
        EXPECT_EQ(MPCHEAD_DataGet()->write_laser_on, 0);
    } else {
        EXPECT_TRUE(g_shut_down_at_end);
    }
    EXPECT_TRUE(Idle());
    EXPECT_EQ(MPCCORE_Data.abort_in_progress, 0);
    // A transfer the plot had started has been ended.
    EXPECT_FALSE(DataPathTransferring());
}

// A test pattern asks for no data: its plot never waits at MPC_STATE_DATA_WANTED.
INSTANTIATE_TEST_SUITE_P(InEachPhase, MpcSeqPlotAbort,
                         testing::Values(MPC_STATE_PARAMETERS_WANTED, MPC_STATE_PLOT_INITIALIZED,
                                         MPC_STATE_EDGE_FOUND, MPC_STATE_IMAGING,
                                         MPC_STATE_IMAGING_COMPLETE));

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
    EXPECT_EQ(g_heard, "5101 5102 5103 5105 1");
    EXPECT_TRUE(g_shut_down_at_end);
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(DataPathTransferring());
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

// ---- The plot's transfer and swaths ------------------------------------------------------------

// The firmware's console and the plot's progress, tick by tick, until the
// engine is idle again.
struct PlotRun {
    std::string console;       // each line prefixed with its tick
    std::vector<u32> percents; // (tick, percent) at each change of the percent
    std::vector<u32> ticks;
    u32 heard_5103 = 0;       // tick the client heard 5103 at
    u32 heard_5106 = 0;       // tick the client heard 5106 at
    u32 transfer_started = 0; // first tick the data path's transfer was active
    u32 swaths = 0;           // the carriage's swath total while imaging
};

PlotRun RunPlotRecorded() {
    PlotRun run;
    u8 percent = g_progress.percent;
    for (u32 tick = 1; tick <= 1200 && !Idle(); ++tick) {
        firmware_test::Advance(1);
        std::string out = firmware_test::ConsoleTake();
        for (std::size_t at = 0; at < out.size();) {
            const std::size_t end = std::min(out.find('\n', at), out.size() - 1);
            run.console += std::to_string(tick) + " " + out.substr(at, end + 1 - at);
            at = end + 1;
        }
        if (g_progress.percent != percent) {
            percent = g_progress.percent;
            run.percents.push_back(percent);
            run.ticks.push_back(tick);
        }
        if (run.heard_5103 == 0 && g_heard.find("5103") != std::string::npos) {
            run.heard_5103 = tick;
        }
        if (run.heard_5106 == 0 && g_heard.find("5106") != std::string::npos) {
            run.heard_5106 = tick;
        }
        if (run.transfer_started == 0 && MPCDP_DataGet()->transfer_active != 0) {
            run.transfer_started = tick;
        }
        if (MPCCAR_DataGet()->plot_running != 0) {
            run.swaths = MPCDP_DataGet()->total_swaths;
        }
    }
    return run;
}

// The tick of the first console line holding `text`, 0 when none does.
u32 TickOf(const std::string& console, const std::string& text) {
    const std::size_t at = console.find(text);
    if (at == std::string::npos) {
        return 0;
    }
    const std::size_t line = console.rfind('\n', at);
    return static_cast<u32>(std::stoul(console.substr(line == std::string::npos ? 0 : line + 1)));
}

void BootVerbose() {
    Boot();
    VBS_UserLevelSet(VBS_DEBUG);
    g_progress = MPC_ProgressRecord{};
    g_answer = Feed;
}

TEST(MpcSeqPlotTransfer, TheSwathsOfTheTransferPassOneDrumRevolutionApart) {
    BootVerbose();
    ASSERT_EQ(StartPlot(), 0);
    const PlotRun run = RunPlotRecorded();
    EXPECT_EQ(g_heard, kPlotHeard);
    EXPECT_TRUE(run.console.find("Generating test plot using pattern 5\n") != std::string::npos);

    // 480 scanlines with the padding make four swaths of 240; at 300 RPM the
    // simulated carriage ends one every 4 ticks, and the percent rises with
    // each.
    EXPECT_EQ(run.swaths, 4u);
    EXPECT_EQ(run.percents, (std::vector<u32>{25, 50, 75, 100}));
    ASSERT_EQ(run.ticks.size(), 4u);
    for (std::size_t i = 1; i < run.ticks.size(); ++i) {
        EXPECT_EQ(run.ticks[i] - run.ticks[i - 1], 4u) << "swath " << i + 1;
    }
    // The swath after the last closes the count, the next one ends imaging.
    EXPECT_EQ(run.heard_5106, run.ticks.back() + 8);
    EXPECT_EQ(TickOf(run.console, "Last image swath completed"), run.heard_5106);
    EXPECT_EQ(TickOf(run.console, "Last swath completed"), run.heard_5106);

    // The transfer ends in the "Datapath shutdown" step, before the plot
    // completes.
    const std::size_t shutdown = run.console.find("Datapath shutdown\n");
    const std::size_t stop = run.console.find("DATATASK: DATA_TRANSFER_STOP\n");
    const std::size_t completed = run.console.find("Completed\n");
    ASSERT_NE(shutdown, std::string::npos);
    ASSERT_NE(stop, std::string::npos);
    EXPECT_LT(shutdown, stop);
    EXPECT_LT(stop, completed);
    EXPECT_EQ(MPCDP_DataGet()->transfer_active, 0);
    EXPECT_FALSE(DataPathTransferring());
}

TEST(MpcSeqPlotTransfer, TheEngineGoesOnWhileTheDataPathFillsItsPadding) {
    BootVerbose();
    ASSERT_EQ(StartPlot(), 0);
    const PlotRun run = RunPlotRecorded();
    EXPECT_EQ(g_heard, kPlotHeard);
    // The leading padding takes the data path seconds to fill; meanwhile the
    // engine has found the edge and told its client.
    const u32 asked = TickOf(run.console, "DATATASK: DATA_TRANSFER_START");
    ASSERT_NE(asked, 0u);
    ASSERT_NE(run.transfer_started, 0u);
    EXPECT_GT(run.transfer_started - asked, 40u);
    EXPECT_LT(run.heard_5103, run.transfer_started);
}

TEST(MpcSeqPlotTransfer, ATransferTheDataPathRefusesEndsThePlotWithItsError) {
    BootVerbose();
    g_image_params.ImageLengthMscan = 1000; // not a whole number of 32-pixel words
    ASSERT_EQ(StartPlot(), 0);
    RunPlot();
    g_image_params = mpc_test::SmallImage();
    EXPECT_EQ(g_heard.substr(g_heard.size() - 12), " error 34341") << g_heard;
    EXPECT_TRUE(g_shut_down_at_end);
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(DataPathTransferring());
}

} // namespace
