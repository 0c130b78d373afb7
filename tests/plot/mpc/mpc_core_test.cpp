// The sequence engine: event lanes, action failures and jumps, errors and
// final reports, selection, delay slots, the start-up wait and stale events.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "framework/err/err.h"
#include "plot/mpc/mpc_fixture.h"
#include "plot/mpc/mpc_module.h"
#include "product/prdctp/prdctp.h"

namespace {

using namespace mpc_test;
using Calls = std::vector<std::string>;

// Each table records its letter, the action argument and the triggering event, as in "A:0@60".
constexpr MPC_SequenceAction kRecordA[] = {{Record<'A'>, 0, 0, MPC_CONTINUE}, {}};
constexpr MPC_SequenceAction kRecordB[] = {{Record<'B'>, 0, 0, MPC_CONTINUE}, {}};

TEST(MpcCoreLanes, AStepCompletesOnItsLastAwaitedEventInEveryArrivalOrder) {
    BootMpc();
    static MPC_SequenceStep steps[] = {
        {"Four", kRecordA, 0, MPC_Lanes(10, 11, 12, 13)},
        {},
    };
    // The steps are selected as the running sequence before anything is posted.
    SelectSteps(steps);
    // Starting sorted, next_permutation walks all 24 orders of the four lanes.
    std::array<u32, 4> order = {10, 11, 12, 13};
    do {
        g_calls.clear();
        // Three of the four events arrive, each twice and each followed by the unawaited 14, and
        // the step must not run.
        for (int i = 0; i < 3; ++i) {
            Post(order[i]);
            Post(order[i]); // a repeat changes nothing
            Post(14);       // nor does an event the step does not await
        }
        EXPECT_TRUE(g_calls.empty()) << order[0] << order[1] << order[2];
        Post(order[3]);
        EXPECT_EQ(g_calls, Calls{"A:0@" + std::to_string(order[3])});
        // The step's seen lanes are cleared after it ran, so the next order starts fresh.
        EXPECT_EQ(steps[0].seen, 0u);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(MpcCoreLanes, CodesOutsideTheByteLanesNeverMatch) {
    BootMpc();
    // A step with no lanes never runs, even on event 0.
    static MPC_SequenceStep steps[] = {
        {"Never", kRecordA, 0, 0},
        {"Low", kRecordB, 0, MPC_Lanes(10)},
        {},
    };
    SelectSteps(steps);
    Post(0);
    Post(10 + 256); // same low byte as 10
    EXPECT_TRUE(g_calls.empty());
    // 266 left no mark in the seen lanes of Low.
    EXPECT_EQ(steps[1].seen, 0u);
    Post(10);
    EXPECT_EQ(g_calls, Calls{"B:0@10"});
}

TEST(MpcCoreLanes, AnEventCountsInEveryStepAndPostedEventsComeAfterIt) {
    BootMpc();
    // Records 'A' and then inserts event 22 while the First step is running.
    static constexpr MPC_SequenceAction first[] = {
        {Record<'A'>, 0, 0, MPC_CONTINUE},
        {MPCCORE_EventInsert, 22, 0, MPC_CONTINUE},
        {},
    };
    static MPC_SequenceStep steps[] = {
        {"First", first, 0, MPC_Lanes(20)},
        {"Second", kRecordB, 0, MPC_Lanes(21, 22, 20)},
        {},
    };
    SelectSteps(steps);
    // Event 21 counts only for Second.
    Post(21);
    Post(20);
    // Event 20 completes First and also counts in Second. Event 22, inserted by First, is handled
    // after 20 and completes Second.
    EXPECT_EQ(g_calls, (Calls{"A:0@20", "B:0@22"}));
}

// ---- Action failures ------------------------------------------------------------------------

constexpr u32 kFailureEvent = 30;

// The first action fails with 38200 and posts kFailureEvent. on_failure then decides whether to
// continue, stop, or jump to the action whose function matches.
constexpr std::array<MPC_SequenceAction, 5> Failing(MPC_ActionFn on_failure) {
    return {{
        {Fail<'F'>, 38200, kFailureEvent, on_failure},
        {Record<'B'>, 0, 0, MPC_CONTINUE},
        {Record<'C'>, 0, 0, MPC_CONTINUE},
        {Record<'D'>, 0, 0, MPC_CONTINUE},
        {},
    }};
}

constexpr auto kContinue = Failing(MPC_CONTINUE);
constexpr auto kStop = Failing(MPC_STOP);
constexpr auto kJumpForward = Failing(Record<'C'>);
constexpr auto kJumpMissing = Failing(Record<'Z'>);
constexpr auto kJumpToItself = Failing(Fail<'F'>);
// The jump is not tied to a failure: it skips B and resumes at D.
constexpr MPC_SequenceAction kUnconditional[] = {
    {Record<'A'>, 0, 0, MPC_CONTINUE},
    {MPCCORE_Jump, 0, 0, Record<'D'>},
    {Record<'B'>, 0, 0, MPC_CONTINUE},
    {Record<'D'>, 0, 0, MPC_CONTINUE},
    {},
};

TEST(MpcCoreActions, FailuresPostTheirEventAndContinueStopOrJumpForward) {
    BootMpc();
    // The Failure step, woken by the posted event, records 'S'.
    constexpr MPC_SequenceAction failure[] = {{Record<'S'>, 0, 0, MPC_CONTINUE}, {}};
    const std::string warning =
        "\aWARNING!  Internal error - sequence 'Case' failure action 0 not found\n";
    struct Case {
        const MPC_SequenceAction* actions;
        Calls calls;
        bool warned;
    };
    // Continue runs B, C and D; stop runs none of them; a jump to C resumes there. A missing
    // target, or the failing action itself as target, prints the warning and stops. Every failing
    // case then runs Failure on event 30.
    const Case cases[] = {
        {kContinue.data(), {"F!", "B:0@31", "C:0@31", "D:0@31", "S:0@30"}, false},
        {kStop.data(), {"F!", "S:0@30"}, false},
        {kJumpForward.data(), {"F!", "C:0@31", "D:0@31", "S:0@30"}, false},
        {kJumpMissing.data(), {"F!", "S:0@30"}, true},
        {kJumpToItself.data(), {"F!", "S:0@30"}, true},
        {kUnconditional, {"A:0@31", "D:0@31"}, false},
    };
    // Static storage stays valid while selected; each case rewrites its entries in place.
    static MPC_SequenceStep steps[3];
    SelectSteps(steps);
    for (const Case& c : cases) {
        steps[0] = {"Case", c.actions, 0, MPC_Lanes(31, 32)};
        steps[1] = {"Failure", failure, 0, MPC_Lanes(kFailureEvent)};
        steps[2] = {};
        for (int run = 0; run < 2; ++run) { // the step's lanes are clear again after it ran
            g_calls.clear();
            g_statuses.clear();
            // 32 is posted first, so 31 is the event that completes the step, and every record
            // shows @31.
            Post(32);
            const std::string out = InTask([] { MPCCORE_EventPost(31, 0); });
            // Streaming the first expected call shows which case failed.
            EXPECT_EQ(g_calls, c.calls) << c.calls.front();
            EXPECT_EQ(out.find(warning) != std::string::npos, c.warned) << out;
            if (c.calls.back() == "S:0@30") {
                // The Failure step receives the failed action's 38200 as its status.
                EXPECT_EQ(g_statuses.back(), 38200u) << "the failure's result is its status";
            }
        }
    }
}

// ---- Errors and final reports ---------------------------------------------------------------

constexpr MPC_SequenceAction kAbortActions[] = {
    {MPCCORE_SequenceErrorSet, 0, 0, MPC_CONTINUE},
    {MPCCORE_ClientErrorNotify, 0, 0, MPC_CONTINUE},
    {},
};
constexpr MPC_SequenceAction kCompleteActions[] = {
    {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
    {},
};

TEST(MpcCoreErrors, TheFirstErrorWinsAndClientsHearOneFinalReport) {
    BootMpc();
    constexpr MPC_SequenceAction error_set[] = {
        {MPCCORE_SequenceErrorSet, 0, 0, MPC_CONTINUE},
        {},
    };
    static MPC_SequenceStep steps[] = {
        {"Abort", kAbortActions, 0, MPC_Lanes(ABORT)},
        {"Note", error_set, 0, MPC_Lanes(41)},
        {"Complete", kCompleteActions, 0, MPC_Lanes(40)},
        {},
    };
    // Client 7 and shutdown client 9 both receive final reports.
    SelectSteps(steps);
    InTask([] {
        MPCCORE_ClientRegister(7, Client);
        MPCCORE_ShutdownClientRegister(9, Client);
    });
    // Note sets an error with a code of 0 and only prints this message.
    EXPECT_NE(InTask([] { MPCCORE_EventPost(41, 0); }).find("No error code to set!\n"),
              std::string::npos);
    // Both aborts run the Abort step. Only the first error code is kept, and the clients hear it
    // once.
    Post(ABORT, 38201);
    Post(ABORT, 38202);
    // The completion after the error reaches no client, so each hears exactly one final report.
    Post(40);
    EXPECT_EQ(MPCCORE_Data.sequence_error, 38201);
    EXPECT_EQ(g_heard, (std::vector<Heard>{Error(7, 38201), Error(9, 38201)}));
}

TEST(MpcCoreErrors, StatesReachBothClientsUntilTheSequenceEnds) {
    BootMpc();
    constexpr MPC_SequenceAction states[] = {
        {MPCCORE_ClientStatusNotify, PLOT_INITIALIZED, 0, MPC_CONTINUE},
        {MPCCORE_ClientStatusNotify, COMMAND_CANCELLED, 0, MPC_CONTINUE}, // no client state
        {},
    };
    constexpr MPC_SequenceAction reset[] = {
        {MPCCORE_ClientStatusNotify, COMMAND_COMPLETE, 0, MPC_CONTINUE},
        {MPCCORE_SequenceReset, 0, 0, MPC_CONTINUE},
        {},
    };
    static MPC_SequenceStep steps[] = {
        {"States", states, 0, MPC_Lanes(40)},
        {"Posted", kRecordA, 0, MPC_Lanes(PLOT_INITIALIZED, COMMAND_CANCELLED)},
        {"End", reset, 0, MPC_Lanes(42)},
        {},
    };
    SelectSteps(steps);
    bool same = false;
    bool other = true;
    InTask([&] {
        MPCCORE_ClientRegister(7, Client);
        // Registering the same id again returns true, and a different id returns false.
        same = MPCCORE_ClientRegister(7, Client);
        other = MPCCORE_ClientRegister(8, Client);
        MPCCORE_ShutdownClientRegister(9, Client);
        MPCCORE_ShutdownClientRegister(10, Client); // the first one stays
    });
    EXPECT_TRUE(same);
    EXPECT_FALSE(other);
    const std::string out = InTask([] { MPCCORE_EventPost(40, 0); });
    EXPECT_NE(out.find("ERROR: invalid client status event 61\n"), std::string::npos) << out;
    EXPECT_EQ(g_calls, Calls{"A:0@61"}) << "both events are posted";
    Post(42);
    // Both clients hear each state, first 7 and then 9.
    EXPECT_EQ(g_heard,
              (std::vector<Heard>{State(7, 5102), State(9, 5102), State(7, 1), State(9, 1)}));
    // The reset clears both registrations.
    EXPECT_EQ(MPCCORE_Data.client, nullptr);
    EXPECT_EQ(MPCCORE_Data.second_client, nullptr);
}

TEST(MpcCoreErrors, AForcedFailureAbortsAfterTheNamedStep) {
    BootMpc();
    static MPC_SequenceStep steps[] = {
        {"Spinning drum", kRecordA, 0, MPC_Lanes(DRUM_SPINNING)},
        {"Other", kRecordB, 0, MPC_Lanes(33)},
        {"Abort", kAbortActions, 0, MPC_Lanes(ABORT)},
        {},
    };
    SelectSteps(steps);
    InTask([] {
        MPCCORE_ClientRegister(7, Client);
        // Names the sequence and step after which the failure is forced.
        MPCCORE_Data.fail_sequence = "Plot";
        MPCCORE_Data.fail_step = "Spinning drum";
    });
    // Event 33 runs Other only, and no client hears anything.
    Post(33);
    EXPECT_TRUE(g_heard.empty());
    Post(DRUM_SPINNING);
    // Spinning drum ran normally before the forced abort.
    EXPECT_EQ(g_calls, (Calls{"B:0@33", "A:0@32"}));
    EXPECT_EQ(g_heard, std::vector<Heard>{Error(7, MPC_ERR_FORCED_FAILURE)});
}

// ---- Selection and the selection token ------------------------------------------------------

TEST(MpcCoreSelect, ASecondSelectionTimesOutNamingTheRunningSequence) {
    BootMpc();
    static u16 result;
    // An unknown sequence is refused with a console message; the mainscan edge test at 576 is
    // refused too.
    EXPECT_NE(InTask([] {
                  result = MPCCORE_SequenceSelect(MPC_SEQ_COLLISION);
              }).find("CORE Attempt to select UNKNOWN sequence\n"),
              std::string::npos);
    EXPECT_EQ(result, MPC_ERR_UNSUPPORTED);
    InTask([] { result = MPCCORE_SequenceSelect(MPC_SEQ_MAINSCAN_EDGE_TEST); });
    EXPECT_EQ(result, MPC_ERR_UNSUPPORTED);

    InTask([] { result = MPCCORE_SequenceSelect(MPC_SEQ_PLOT); });
    EXPECT_EQ(result, 0);
    // 1 is a marker: it stays 1 while the second select waits.
    result = 1;
    InTask([] { result = MPCCORE_SequenceSelect(MPC_SEQ_INIT); });
    console_test::Advance(1);
    EXPECT_EQ(result, 1) << "still waiting";
    const std::string out = console_test::Advance(1);
    EXPECT_NE(out.find("CORE Timed out selecting Init sequence\n"), std::string::npos) << out;
    ERR_ErrorDetails details{};
    // The first detail word points at the running sequence's name, which the test reads as a
    // string.
    ERR_ErrorDetailsGet(result, &details);
    EXPECT_EQ(details.code, MPC_ERR_IN_PROGRESS);
    EXPECT_STREQ(reinterpret_cast<const char*>(details.words[0]), "Plot");
    EXPECT_STREQ(MPCCORE_Data.sequence_name, "Plot");
}

TEST(MpcCoreSelect, AResetWithNothingSelectedLeavesOneToken) {
    BootMpc();
    static u16 first;
    static u16 second;
    InTask([] {
        // Two resets with nothing selected still leave a single token: the plot select at 601
        // takes it, and the init select waits and then times out.
        MPCCORE_SequenceReset(nullptr, 0);
        MPCCORE_SequenceReset(nullptr, 0);
        first = MPCCORE_SequenceSelect(MPC_SEQ_PLOT);
        second = MPCCORE_SequenceSelect(MPC_SEQ_INIT);
    });
    // Two ticks end the second select's wait.
    console_test::Advance(2);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(ERR_ParamErrorCodeGet(second), MPC_ERR_IN_PROGRESS);
    InTask([] {
        MPCCORE_SequenceReset(nullptr, 0);
        second = MPCCORE_SequenceSelect(MPC_SEQ_INIT);
    });
    EXPECT_EQ(second, 0);
}

// ---- Stale and stray events -----------------------------------------------------------------

TEST(MpcCoreEvents, EventsOfAnEndedSequenceAreDropped) {
    BootMpc();
    static MPC_SequenceStep steps[] = {
        {"Swath", kRecordA, 0, MPC_Lanes(SWATH_COUNT_SET)},
        {},
    };
    // Posted for the first sequence, handled after the second was selected.
    std::string out = InTask([] {
        // The event is posted for the first sequence but handled only after the second has been
        // selected, and so it is dropped.
        MPCCORE_SequenceSelect(MPC_SEQ_PLOT);
        MPCCORE_Data.steps = steps;
        MPCCORE_EventPost(SWATH_COUNT_SET, 0);
        MPCCORE_SequenceReset(nullptr, 0);
        MPCCORE_SequenceSelect(MPC_SEQ_PLOT);
        MPCCORE_Data.steps = steps;
    });
    EXPECT_TRUE(g_calls.empty());
    EXPECT_NE(out.find("Event SWATH_COUNT_SET (32h) of an ended sequence ignored\n"),
              std::string::npos)
        << out;
    // A completion noted before the reset and posted later is dropped too.
    static u32 tag;
    InTask([] {
        tag = MPCCORE_SequenceTagGet();
        MPCCORE_SequenceReset(nullptr, 0);
        MPCCORE_SequenceSelect(MPC_SEQ_PLOT);
        MPCCORE_Data.steps = steps;
        // The post carries the earlier sequence's tag, so it is dropped.
        MPCCORE_EventPostTagged(SWATH_COUNT_SET, 0, tag);
    });
    EXPECT_TRUE(g_calls.empty());
    Post(SWATH_COUNT_SET);
    // An untagged post reaches the step; 32h is the 50 in the record.
    EXPECT_EQ(g_calls, Calls{"A:0@50"});

    out = InTask([] {
        // After the reset no table is selected, and the event is dropped with a message.
        MPCCORE_SequenceReset(nullptr, 0);
        MPCCORE_EventPost(SWATH_COUNT_SET, 0);
    });
    EXPECT_NE(out.find("No sequence table selected, SWATH_COUNT_SET (32h) ignored\n"),
              std::string::npos)
        << out;
}

TEST(MpcCoreEvents, UserAbortsReachTheSequenceOtherAbortsOnlyWithARealHead) {
    BootMpc();
    constexpr MPC_SequenceAction record[] = {{Record<'A'>, 0, 0, MPC_CONTINUE}, {}};
    static MPC_SequenceStep steps[] = {{"Abort", record, 0, MPC_Lanes(ABORT)}, {}};
    SelectSteps(steps);
    // The sequence must be running for interlock aborts to be routed.
    ASSERT_EQ(MPCCORE_Data.running, 1);
    InTask([] { MPCCORE_InterlockCallback(PRD_ABORT_SYSTEM, 34000); });
    // System aborts, with or without a code, do not reach the sequence here.
    InTask([] { MPCCORE_InterlockCallback(PRD_ABORT_SYSTEM, 0); });
    EXPECT_TRUE(g_calls.empty()) << "a simulated head only notes the code";
    // A user abort posts ABORT with its code as the status, and the code is kept in
    // interlock_code.
    InTask([] { MPCCORE_InterlockCallback(PRD_ABORT_USER, 35779); });
    EXPECT_EQ(g_calls, Calls{"A:0@6"});
    EXPECT_EQ(g_statuses, std::vector<uword>{35779});
    EXPECT_EQ(MPCCORE_Data.interlock_code, 35779);
}

// ---- Delay slots and the start-up wait ------------------------------------------------------

MsgRecord* EventMessage(u32 code) {
    MsgRecord* msg = nullptr;
    MSG_Request(&msg);
    MSG_StateSetup(msg, 1, MPCCORE_SequenceTagGet(), 0);
    MSG_CmdCodeSet(msg, static_cast<u16>(code));
    return msg;
}

TEST(MpcCoreDelays, FiveSlotsServeDelayedEventsAndASixthLeaksNothing) {
    BootMpc();
    static MPC_SequenceStep steps[] = {
        {"Delayed", kRecordA, 0, MPC_Lanes(60)},
        {"Init wait", kRecordB, 0, MPC_Lanes(PLOT_INIT_WAIT)},
        {},
    };
    SelectSteps(steps);
    const u16 idle = FreeMessages();
    static std::vector<u16> results;
    InTask([] {
        // A null message is refused.
        results.push_back(MPCCORE_TimeoutSchedule(nullptr, 5));
        results.push_back(MPCCORE_TimeoutSchedule(EventMessage(60), 0)); // 0 ticks means 2
        // Together with the message at 694, these fill the five slots.
        for (int i = 0; i < 4; ++i) {
            results.push_back(MPCCORE_TimeoutSchedule(EventMessage(70), 100));
        }
        MsgRecord* sixth = EventMessage(60);
        // The sixth is refused with a resource error and is not taken.
        results.push_back(MPCCORE_TimeoutSchedule(sixth, 5));
        MSG_Release(sixth); // still the caller's
    });
    EXPECT_EQ(results, (std::vector<u16>{MPC_ERR_INVALID_PARAM, 0, 0, 0, 0, 0, MPC_ERR_RESOURCE}));
    // The zero-tick delay has not fired after one tick and fires after the second.
    console_test::Advance(1);
    EXPECT_TRUE(g_calls.empty());
    console_test::Advance(1);
    EXPECT_EQ(g_calls, Calls{"A:0@60"});

    // The start-up wait polls through a slot; at the limit its message is
    // given back.
    MPCHEAD_DataGet()->init_done = 0;
    // The event-60 slot freed when it fired, so this fifth message fills the slots again.
    InTask([] { results.assign(1, MPCCORE_TimeoutSchedule(EventMessage(70), 100)); });
    const u16 full = FreeMessages();
    InTask([] { results.assign(1, MPCCORE_PlotInitCheck(nullptr, PLOT_INIT_WAIT)); });
    EXPECT_EQ(results, std::vector<u16>{MPC_ERR_RESOURCE});
    EXPECT_EQ(FreeMessages(), full);
    // Ending the sequence stops the timers and gives their messages back.
    InTask([] { MPCCORE_SequenceReset(nullptr, 0); });
    // The reset returned every scheduled message, bringing the pool back to its first count.
    EXPECT_EQ(FreeMessages(), idle);
    // 200 ticks is past every 100-tick delay, yet no further call appears.
    console_test::Advance(200);
    EXPECT_EQ(g_calls, Calls{"A:0@60"});
}

TEST(MpcCoreDelays, TheStartUpWaitPollsEveryTwentyTicksAndGivesUpAfter120Seconds) {
    BootMpc();
    static MPC_SequenceStep steps[] = {{"Init wait", kRecordA, 0, MPC_Lanes(PLOT_INIT_WAIT)}, {}};
    SelectSteps(steps);
    // With init_done cleared, the check cannot finish at once and schedules a poll.
    MPCHEAD_DataGet()->init_done = 0;
    static u16 result;
    InTask([] { result = MPCCORE_PlotInitCheck(nullptr, PLOT_INIT_WAIT); });
    EXPECT_EQ(result, 0);
    // The poll fires on the twentieth tick and posts PLOT_INIT_WAIT, recorded as event 101.
    console_test::Advance(19);
    EXPECT_TRUE(g_calls.empty());
    console_test::Advance(1);
    EXPECT_EQ(g_calls, Calls{"A:0@101"});

    std::string reports;
    // Each loop advances 20 ticks and counts as one second. The report prints at 10 seconds and
    // then every 10, so there is a 110 but never an 11, and the check fails at 120.
    for (u32 second = 2; second <= 120; ++second) {
        console_test::Advance(20);
        reports += InTask([] { result = MPCCORE_PlotInitTimeoutCheck(nullptr, 0); });
        if (second < 120) {
            ASSERT_EQ(result, 0) << second;
        }
    }
    EXPECT_EQ(result, MPC_ERR_INIT_TIMEOUT);
    EXPECT_NE(reports.find("Waited 10 seconds for plot engine initialization to complete\n"),
              std::string::npos);
    EXPECT_NE(reports.find("Waited 110 seconds"), std::string::npos);
    EXPECT_EQ(reports.find("Waited 11 seconds"), std::string::npos);
    EXPECT_NE(reports.find("Plot engine initialization timeout occurred\n"), std::string::npos);

    MPCHEAD_DataGet()->init_done = 1;
    // Once init_done is set, the check answers MPC_ERR_NO and clears init_waiting.
    InTask([] { result = MPCCORE_PlotInitCheck(nullptr, PLOT_INIT_WAIT); });
    EXPECT_EQ(result, MPC_ERR_NO);
    EXPECT_EQ(MPCCORE_Data.init_waiting, 0);
}

TEST(MpcCoreEvents, TheEventTableAnswersUnknownCodes) {
    struct Case {
        u32 code;
        const char* name;
        const char* wait;
    };
    // Codes with no table entry, such as 0, 70 and 255, answer "UNKNOWN" and "Unknown".
    const Case cases[] = {
        {1, "SEQUENCE_START", "sequence to start"},
        {90, "FEATURELESS_EDGE_SEARCHED", "featureless edge to be detected"},
        {143, "OUTPUT_PPS_SET", "output pixels per stroke to be set"},
        {0, "UNKNOWN", "Unknown"},
        {70, "UNKNOWN", "Unknown"},
        {255, "UNKNOWN", "Unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(MPCCORE_EventNameGet(c.code), c.name) << c.code;
        EXPECT_STREQ(MPCCORE_EventWaitTextGet(c.code), c.wait) << c.code;
    }
    u32 records = 0;
    // Counts the records up to the end marker.
    for (const MPC_EventRecord* r = MPC_EventTable; r->code != MPC_EVENT_TABLE_END; ++r) {
        ++records;
    }
    EXPECT_EQ(records, 127u);
}

TEST(MpcCoreProgress, ThePercentageFollowsTheSwathsInWholeStepsAndPrintsEveryFive) {
    BootMpc();
    struct Case {
        u32 total;
        u32 done;
        u8 percent;
        bool printed;
    };
    // The cases run in order against the same record, so whether a line prints depends on the
    // previous case. The percentage is done * 100 / total, truncated: 1 of 40 gives 2, and 3 of 40
    // gives 7. A total of 0 gives 0. 7 after 5 stays silent, while 10 and 33 print. 41 of 40 stays
    // at 100 and prints nothing new.
    const Case cases[] = {
        {0, 3, 0, false},  {40, 1, 2, false},   {40, 2, 5, true},
        {40, 3, 7, false}, {40, 4, 10, true},   {3, 1, 33, true},
        {3, 2, 66, true},  {40, 40, 100, true}, {40, 41, 100, false},
    };
    static MPC_ProgressRecord progress;
    // Progress updates are written to this registered record.
    InTask([] { MPC_ProgressRecordSet(&progress); });
    for (const Case& c : cases) {
        // The swath totals are set directly in the module data before each update.
        MPCDP_DataGet()->total_swaths = c.total;
        MPCCAR_DataGet()->swath = c.done;
        const std::string out = InTask([] { MPCCORE_PlotProgressUpdate(nullptr, 0); });
        EXPECT_EQ(progress.percent, c.percent) << c.total << " " << c.done;
        const std::string line = "Plot swath count = " + std::to_string(c.done) + ", " +
                                 std::to_string(c.percent) + "% done\r";
        EXPECT_EQ(out.find(line) != std::string::npos, c.printed) << out;
    }
}

} // namespace
