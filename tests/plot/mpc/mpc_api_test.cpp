// The plot API: head selection, local and slave-only starts, the client's
// answers, cancel, shutdown, the slave-only filter and the getters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/err/err.h"
#include "plot/mpc/mpc_fixture.h"
#include "plot/mpc/mpc_module.h"
#include "support/fake_slave.h"

namespace {

using namespace mpc_test;
using Calls = std::vector<std::string>;

// A start puts the test's steps in place of the directory's before the
// engine takes the start message.
u16 Started(std::function<u16()> start, MPC_SequenceStep* steps) {
    static u16 result;
    InTask([&] {
        result = start();
        if (result == 0) {
            MPCCORE_Data.steps = steps;
        }
    });
    return result;
}

// Selects a sequence inside the task, then advances two ticks before reading the result. A select
// that finds the token taken does not fail at once; MpcCoreSelect shows it is still waiting after
// one tick and has timed out after the second. A return of 0 therefore means the token was free.
u16 SelectNow(u32 id) {
    static u16 result;
    // The id is captured by value because the lambda runs inside the task, not in this frame.
    InTask([id] { result = MPCCORE_SequenceSelect(id); });
    console_test::Advance(2);
    return result;
}

TEST(MpcApiHeads, TheHeadListSelectsHeadsAndCountsASeries) {
    BootMpc();
    struct Case {
        std::vector<u8> list; // byte 0 unused, then {head, plate, unused}
        bool master;
        u8 series;
        u8 slave;
    };
    // The head count passed in is list.size() / 3, and the leading unused byte is dropped by the
    // truncation: {0, 1, 1, 0} has 4 bytes, and 4 / 3 = 1 entry. Listing head 1 two or three times
    // gives series 1 or 2. Adding head 2 after head 1 keeps the master selected and makes 2 the
    // slave. Listing head 2 alone gives slave 2 with no master.
    const Case cases[] = {
        {{0, 1, 1, 0}, true, 0, 0},
        {{0, 1, 1, 0, 1, 2, 0}, true, 1, 0},
        {{0, 1, 1, 0, 1, 2, 0, 1, 1, 0}, true, 2, 0},
        {{0, 1, 1, 0, 2, 2, 0}, true, 0, 2},
        {{0, 2, 1, 0}, false, 0, 2},
    };
    for (const Case& c : cases) {
        // The captureless lambda below reads the current case through this static pointer.
        static const Case* s_case;
        s_case = &c;
        InTask([] {
            MPC_HeadSelectionSet(static_cast<u8>(s_case->list.size() / 3), s_case->list.data());
        });
        // Streaming the list size shows which case failed.
        EXPECT_EQ(MPCCTPMS_IsMasterSelected(), c.master) << c.list.size();
        EXPECT_EQ(MPCCORE_Data.series_count, c.series) << c.list.size();
        EXPECT_EQ(MPCCTPMS_SlaveHeadIdGet(), c.slave) << c.list.size();
    }
}

// ---- Local starts ---------------------------------------------------------------------------

constexpr MPC_SequenceAction kStart[] = {
    {MPCCORE_SequenceInit, 0, 0, MPC_CONTINUE},
    {MPCCORE_ClientStatusNotify, MEDIA_EDGE_SETUP, 0, MPC_CONTINUE},
    {},
};
// Records 'P' when the parameters step runs, then tells the client that the plot is initialized.
constexpr MPC_SequenceAction kParameters[] = {
    {Record<'P'>, 0, 0, MPC_CONTINUE},
    {MPCCORE_ClientStatusNotify, PLOT_INITIALIZED, 0, MPC_CONTINUE},
    {},
};
constexpr MPC_SequenceAction kEnd[] = {
    {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {},
};
// Runs only on CANCEL. The 'C' record shows whether the cancel reached the sequence.
constexpr MPC_SequenceAction kCancelled[] = {
    {Record<'C'>, 0, 0, MPC_CONTINUE},
    {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
    {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
    {},
};

// Each step runs once every event in its lanes has arrived. Ready waits for both media and
// datapath, in either order, as tests 137 to 138 rely on.
MPC_SequenceStep g_plot[] = {
    {"Start", kStart, 0, MPC_Lanes(SEQUENCE_START)},
    {"Parameters", kParameters, 0, MPC_Lanes(PLOT_PARAMETERS_READY)},
    {"Ready", kEnd, 0, MPC_Lanes(PLOT_MEDIA_READY, PLOT_DATAPATH_READY)},
    {"Cancel", kCancelled, 0, MPC_Lanes(CANCEL)},
    {},
};

// Its address is handed to the start and comes back both as sequence_data and as the parameters
// event's value.
u8 g_image_params[16];

// Hands an outside event id to MPC_EventProcess inside the task. The id and value go through
// statics because the lambda captures nothing.
u16 Feed(u32 outside_id, void* value) {
    static u16 result;
    static u32 s_id;
    static void* s_value;
    s_id = outside_id;
    s_value = value;
    InTask([] { result = MPC_EventProcess(1, s_id, s_value); });
    return result;
}

TEST(MpcApiStart, APlotOfTheLocalHeadFollowsTheClientsAnswers) {
    BootMpc();
    // Both fields start nonzero so the test can see the start clearing them.
    static MPC_ProgressRecord progress{77, 9};
    ASSERT_EQ(
        Started([] { return MPC_PlotStart(1, g_image_params, &progress, 5, Client); }, g_plot), 0);
    EXPECT_EQ(progress.percent, 0);
    EXPECT_EQ(progress.swaths, 0u);
    EXPECT_EQ(MPCCORE_Data.sequence_data, uword_of(g_image_params));
    EXPECT_TRUE(MPCCTPMS_IsMasterSelected());
    // The start has already answered the client once, before any event has been fed.
    EXPECT_EQ(g_heard, std::vector<Heard>{State(5, 5101)});
    // For indexes 0 to 2 the timer getter reports what the plot now waits for: parameters, then
    // media, then datapath.
    const char* waits[3] = {};
    for (u8 i = 0; i < 3; ++i) {
        u32 ms = 1;
        EXPECT_EQ(MPCCORE_EventTimerGet(i, &waits[i], &ms), 0);
    }
    EXPECT_STREQ(waits[0], "plot parameters to arrive");
    EXPECT_STREQ(waits[1], "media to finish loading");
    EXPECT_STREQ(waits[2], "datapath to be ready for initialization");

    // Unknown outside ids are ignored; id 1 carries the parameters.
    EXPECT_EQ(Feed(0, g_image_params), 0);
    // Ids 0 and 4 map to no event, return 0, and record no call.
    EXPECT_EQ(Feed(4, g_image_params), 0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(Feed(MPC_EVENT_PLOT_PARAMETERS_READY, g_image_params), 0);
    // The record names the internal event that id 1 was turned into.
    EXPECT_EQ(g_calls, Calls{"P:0@2"});
    // The value fed with the id is the status the step received.
    EXPECT_EQ(g_statuses, std::vector<uword>{uword_of(g_image_params)});
    EXPECT_EQ(Feed(MPC_EVENT_DATAPATH_READY, nullptr), 0);
    EXPECT_EQ(Feed(MPC_EVENT_MEDIA_READY, nullptr), 0);
    // Three answers: the start, the parameters step, and completion once the last of the two ready
    // events came in.
    EXPECT_EQ(g_heard, (std::vector<Heard>{State(5, 5101), State(5, 5102), State(5, 1)}));
    EXPECT_EQ(SelectNow(MPC_SEQ_PLOT), 0) << "the ended plot gave its token back";
}

TEST(MpcApiStart, AStartWhileASequenceRunsOrOfAnAbsentSequenceStartsNothing) {
    BootMpc();
    // A running init sequence, started for client 3, holds the selection token for the next start.
    ASSERT_EQ(Started([] { return MPC_InitSequenceStart(3, Client); }, g_plot), 0);
    static u16 result;
    InTask([] { result = MPC_HeadtestStart(1, nullptr, 4, Client); });
    // Two ticks let the blocked select time out, so the start returns its in-progress error.
    console_test::Advance(2);
    EXPECT_EQ(ERR_ParamErrorCodeGet(result), MPC_ERR_IN_PROGRESS);
    EXPECT_EQ(MPCCORE_Data.client_data, 3u) << "the running sequence keeps its client";
    // The reset gives the token back so that the second half starts from idle.
    InTask([] { MPCCORE_SequenceReset(nullptr, 0); });

    g_heard.clear();
    // This start returns its error without waiting. Unlike 147, it needs no clock advance and
    // registers no client.
    InTask([] { result = MPC_MainscanEdgeTestStart(1, nullptr, 4, Client); });
    EXPECT_EQ(result, MPC_ERR_UNSUPPORTED);
    EXPECT_EQ(MPCCORE_Data.client, nullptr);
    EXPECT_EQ(SelectNow(MPC_SEQ_PLOT), 0);
}

// ---- Cancel and shutdown --------------------------------------------------------------------

TEST(MpcApiCancel, CancelPostsToARunningSequenceAndIsRefusedWhenIdle) {
    BootMpc();
    static u16 result;
    // With no sequence running, the cancel is refused.
    InTask([] { result = MPC_PlotCancel(1); });
    EXPECT_EQ(result, MPC_ERR_CANCEL_IGNORED);
    EXPECT_EQ(MPCCORE_Data.steps, nullptr) << "the trial selection was ended";

    ASSERT_EQ(Started([] { return MPC_PlotStart(1, g_image_params, nullptr, 5, Client); }, g_plot),
              0);
    // The flag is set directly to stand for an abort that is already under way.
    InTask([] { MPCCORE_Data.abort_in_progress = 1; });
    const std::string out = InTask([] { result = MPC_PlotCancel(1); });
    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find("Plot Cancel ignored - abort already in progress\n"), std::string::npos);
    // The Cancel step did not run, even though the call returned 0.
    EXPECT_TRUE(g_calls.empty());

    InTask([] { MPCCORE_Data.abort_in_progress = 0; });
    InTask([] { result = MPC_PlotCancel(1); });
    // Two ticks let the posted cancel event be handled.
    console_test::Advance(2);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(g_calls, Calls{"C:0@7"});
    // The client hears the start and then completion. Nothing is heard from Parameters, because
    // that step never ran.
    EXPECT_EQ(g_heard, (std::vector<Heard>{State(5, 5101), State(5, 1)}));
}

TEST(MpcApiCancel, AnIdleShutdownAnswersAtOnceAndARunningOneCancels) {
    BootMpc();
    // Copied inside the same task run, so it proves the idle shutdown answered before
    // MPC_PlotShutdown returned.
    static std::vector<Heard> before_return;
    InTask([] {
        MPC_PlotShutdown(8, Client);
        before_return = g_heard;
    });
    EXPECT_EQ(before_return, std::vector<Heard>{State(8, 1)});
    EXPECT_EQ(MPCCORE_Data.steps, nullptr);
    EXPECT_EQ(MPCCORE_Data.second_client, nullptr);

    g_heard.clear();
    ASSERT_EQ(Started([] { return MPC_PlotStart(1, g_image_params, nullptr, 5, Client); }, g_plot),
              0);
    // A shutdown during a plot cancels it. The plot's client 5 hears its completion before
    // shutdown client 8 is answered.
    InTask([] { MPC_PlotShutdown(8, Client); });
    console_test::Advance(2);
    EXPECT_EQ(g_calls, Calls{"C:0@7"});
    EXPECT_EQ(g_heard, (std::vector<Heard>{State(5, 5101), State(5, 1), State(8, 1)}));
    EXPECT_EQ(SelectNow(MPC_SEQ_PLOT), 0);
}

// ---- Slave-only operations ------------------------------------------------------------------

void HeadsSelect(std::vector<u8> heads) {
    // The list is built as one unused byte followed by {head, 1, 0} per head. {2} becomes {0, 2,
    // 1, 0}, which is one entry. It is static so that the captureless lambda can read it.
    static std::vector<u8> list;
    list.assign(1, 0);
    for (u8 head : heads) {
        list.insert(list.end(), {head, 1, 0});
    }
    InTask([] { MPC_HeadSelectionSet(static_cast<u8>(list.size() / 3), list.data()); });
}

TEST(MpcApiSlave, ASlaveOnlyStartAnswersTheLocalSelectionFirstAndUndoesItWhenTheRelayFails) {
    BootMpc();
    // A sequence runs: its selection error is the answer, not the relay's.
    ASSERT_EQ(Started([] { return MPC_InitSequenceStart(3, Client); }, g_plot), 0);
    // Makes head 2 the selected slave for both halves of the test.
    HeadsSelect({2});
    static u16 result;
    InTask([] { result = MPC_PlotStart(2, g_image_params, nullptr, 5, Client); });
    console_test::Advance(2);
    // The answer is the local selection's in-progress error, read after the two ticks let the
    // select time out.
    EXPECT_EQ(ERR_ParamErrorCodeGet(result), MPC_ERR_IN_PROGRESS);
    InTask([] { MPCCORE_SequenceReset(nullptr, 0); });

    // Head 3 is not the selected slave: the relay refuses and nothing stays
    // selected or registered.
    const u16 idle = FreeMessages();
    // Head 3 is not the slave chosen at 221.
    InTask([] { result = MPC_EdgeTestStart(3, g_image_params, 5, Client); });
    EXPECT_EQ(result, MPC_ERR_INVALID_PARAM);
    EXPECT_EQ(MPCCORE_Data.steps, nullptr);
    EXPECT_EQ(MPCCORE_Data.client, nullptr);
    // The message pool is back to its count from before the start, so the refused relay kept no
    // message.
    EXPECT_EQ(FreeMessages(), idle);
    EXPECT_EQ(SelectNow(MPC_SEQ_PLOT), 0);
}

TEST(MpcApiSlave, TheCallerOfASlaveOnlyPlotHearsTheLocalEdgeAndEnd) {
    BootMpc();
    constexpr MPC_SequenceAction local[] = {
        {MPCCORE_ClientStatusNotify, MEDIA_EDGE_SETUP, 0, MPC_CONTINUE},
        {MPCCORE_ClientStatusNotify, MEDIA_EDGE_FOUND, 0, MPC_CONTINUE},
        {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
        {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
        {},
    };
    static MPC_SequenceStep steps[] = {{"Start", local, 0, MPC_Lanes(SEQUENCE_START)}, {}};
    // The CTPMS module is initialized before the fake slave is installed, and heads are selected
    // after that.
    InTask([] { MPCCTPMS_Initialize(); });
    fake_slave::Install();
    HeadsSelect({2});
    ASSERT_EQ(Started([] { return MPC_PlotStart(2, g_image_params, nullptr, 5, Client); }, steps),
              0);
    // The slave's progress from the relay (it took the start), the local sequence's edge and end.
    EXPECT_EQ(g_heard, (std::vector<Heard>{State(5, 5101), State(5, 5103), State(5, 1)}));
    // The slave received exactly one command, the sequence start.
    EXPECT_EQ(fake_slave::g_board.commands, std::vector<u32>{SEQUENCE_START});
}

TEST(MpcApiSlave, TheFilterPassesLocalResultsAndSlaveProgressOnly) {
    BootMpc();
    struct Case {
        uword arg;
        u16 type;
        u16 value;
        bool passed;
    };
    // With arg 1, the state values 1 and 5103 pass, along with errors; 5101 and 5105 are dropped.
    // With arg 2, the states 5101 and 5109 pass, while 5100, 5110, state 1 and errors are dropped.
    const Case cases[] = {
        {1, MSG_TYPE_STATE, 1, true},      {1, MSG_TYPE_STATE, 5103, true},
        {1, MSG_TYPE_STATE, 5101, false},  {1, MSG_TYPE_STATE, 5105, false},
        {1, MSG_TYPE_ERROR, 38201, true},  {2, MSG_TYPE_STATE, 5101, true},
        {2, MSG_TYPE_STATE, 5109, true},   {2, MSG_TYPE_STATE, 5100, false},
        {2, MSG_TYPE_STATE, 5110, false},  {2, MSG_TYPE_STATE, 1, false},
        {2, MSG_TYPE_ERROR, 38201, false},
    };
    const u16 idle = FreeMessages();
    for (const Case& c : cases) {
        static const Case* s_case;
        s_case = &c;
        g_heard.clear();
        InTask([] {
            // Client 6 is registered again for every case before the filter is called.
            MPC_SlaveClientSet(6, Client);
            MsgRecord* msg = nullptr;
            MSG_Request(&msg);
            if (s_case->type == MSG_TYPE_STATE) {
                MSG_StateSetup(msg, s_case->value, 0, 0);
            } else {
                MSG_ErrorSetup(msg, s_case->value, 0);
            }
            F_SlaveOnlyFilterCallback(msg, s_case->arg);
        });
        // A passed message reaches client 6 unchanged in type and value.
        const std::vector<Heard> expected = {{6, c.type, c.value}};
        EXPECT_EQ(g_heard, c.passed ? expected : std::vector<Heard>{}) << c.arg << " " << c.value;
        EXPECT_EQ(FreeMessages(), idle);
    }
}

// ---- Getters --------------------------------------------------------------------------------

TEST(MpcApiGetters, ModesPlatesAndEdgesAnswerOrRefuseOutOfRange) {
    BootMpc();
    u16 dpi[2] = {};
    // Mode 10 is refused and mode 9 is accepted.
    EXPECT_EQ(MPC_ResolutionModeGet(10, dpi), MPC_ERR_MODE_RANGE);
    EXPECT_EQ(MPC_ResolutionModeGet(9, dpi), 0);
    EXPECT_EQ(dpi[0], 2400);
    EXPECT_EQ(dpi[1], 2400);
    MPC_ResolutionModes modes{};
    EXPECT_EQ(MPC_ResolutionModesGet(&modes), 0);
    EXPECT_EQ(modes.mode_count, 1);
    EXPECT_EQ(modes.stroke_width, 240);

    // The media module keeps a plotted flag per plate the drum holds (one).
    InTask([] { MPCMEDIA_Initialize(); });
    // Starts at 1 so that the query writing 0 can be seen.
    u8 imaged = 1;
    EXPECT_EQ(MPC_MediaLoadedNotify(), 0);
    EXPECT_EQ(MPC_DrumImagedQuery(1, &imaged), 0);
    EXPECT_EQ(imaged, 0);
    // Plates 2 and 3 are both refused with the same parameter error code.
    EXPECT_EQ(ERR_ParamErrorCodeGet(MPC_DrumImagedQuery(2, &imaged)), 38138);
    EXPECT_EQ(ERR_ParamErrorCodeGet(MPC_DrumImagedQuery(3, &imaged)), 38138);
}

} // namespace
