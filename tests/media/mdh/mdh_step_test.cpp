// The step-table engine in the picker's task: policies, retries across a
// resume, the operator's buttons and alternate tables, nested commands,
// single step, forced failure, jump requests and the table check.

#include <string>

#include <cstdio>

#include "media/mdh/mdh_fixture.h"
#include "product/prdctp/prdctp.h"

namespace {

using namespace mdh_test;

// Alias for MDH_STEP_NONE, the "no link" value in the tables below, so the rows stay short.
constexpr s16 NONE = MDH_STEP_NONE;
// Error the scripted steps record when they fail unless a test gives another; the tests look for
// it as the first parameter of a suspend.
constexpr u16 kStepError = 45001;

// Row 0 branches to row 2 on failure; row 1 is the row whose policy a test
// sets; row 2 suspends at once.
MDH_SequenceStep g_main[] = {
    {"Test: branch", Step<0>, NONE, 2, MDH_POLICY_BRANCH},
    {"Test: policy", Step<1>, NONE, NONE, MDH_POLICY_SUSPEND},
    {"Test: suspend", Step<2>, NONE, NONE, MDH_POLICY_SUSPEND},
    {"Test: End", nullptr, NONE, NONE, 0},
};

// Table that every alternate slot and the jump request point at; its one step is Step<5>, so a
// trace ending in 5 shows that this table ran.
const MDH_SequenceStep kAlternate[] = {
    {"Alternate: run", Step<5>, NONE, NONE, MDH_POLICY_SUSPEND},
    {"Alternate: End", nullptr, NONE, NONE, 0},
};

// Appends `times` failures to the step's script, so calls add up until Boot resets them; each
// failure records `error` and `buttons` through MDHCORE_ErrorSet, and once the queue is used up
// the step succeeds again.
void Fail(int step, int times, u16 error = kStepError, u32 buttons = 31) {
    g_steps[step].error = error;
    g_steps[step].buttons = buttons;
    for (int i = 0; i < times; ++i)
        g_steps[step].outcomes.push_back(false);
}

// Boot clears all four alternate slots; this fills each of them, so no button can be refused for
// lack of a table.
void AllTables() {
    MDH_ProcessorData& d = MDH_Processors[kP];
    d.cancel_table = kAlternate;
    d.eject_table = kAlternate;
    d.release_table = kAlternate;
    d.media_removed_table = kAlternate;
}

// Counts MDS_SEQUENCE_SUSPENDED answers since g_answers was last cleared, by Boot or by the test
// itself.
int Suspends() {
    int n = 0;
    for (const Answer& a : g_answers)
        n += a.code == MDS_SEQUENCE_SUSPENDED ? 1 : 0;
    return n;
}

// Row 0 fails once and follows its failure link to row 2, skipping row 1; row 2 has nothing
// queued, so it succeeds and the End row gives the final state 1.
TEST(MdhSequence, BranchesFollowTheirLinks) {
    Boot(g_main);
    const u16 pool = PoolFree();
    Fail(0, 1);
    ASSERT_EQ(Send(), 0);
    Settle();
    EXPECT_EQ(g_trace, (std::vector<int>{0, 2}));
    EXPECT_EQ(Codes(), std::vector<u16>{1});
    ExpectOneAnswerAndPool(pool);
}

// In the cases below, silent is always the policy minus one.
struct PolicyCase {
    u32 policy;
    int silent; // failures retried before the first suspend
};

// Trace for policy 3: Fail queues 4 failures; row 0 succeeds and row 1 fails 3 times before
// suspending (trace size 1 + 2 + 1); the first resume uses the 4th failure and suspends again; the
// second resume finds the queue empty and runs to the end.
TEST(MdhSequence, RetriesThenSuspendAndResumeDoesNotClearTheCount) {
    const PolicyCase cases[] = {{1, 0}, {2, 1}, {3, 2}, {6, 5}};
    Boot(g_main);
    const u16 pool = PoolFree();
    AllTables();
    for (const PolicyCase& c : cases) {
        // Sets the policy of row 1 on the shared, writable g_main; the value stays until the next
        // case sets it.
        g_main[1].policy = c.policy;
        // Cleared for each case, so Suspends, the trace size and Finals count only that case.
        g_answers.clear();
        g_trace.clear();
        Fail(1, c.silent + 2);
        ASSERT_EQ(Send(), 0);
        Settle();
        EXPECT_EQ(Suspends(), 1) << c.policy;
        EXPECT_EQ(static_cast<int>(g_trace.size()), 1 + c.silent + 1) << c.policy;
        // The suspend's three parameters are the error, the buttons offered and the processor.
        EXPECT_EQ(Last().params[0], kStepError);
        EXPECT_EQ(Last().params[1], 31u);
        EXPECT_EQ(Last().params[2], kP);
        // After a resume the next failure suspends at once.
        ASSERT_EQ(MDHCORE_SuspendResume(kP), 0);
        Settle();
        EXPECT_EQ(Suspends(), 2) << c.policy;
        ASSERT_EQ(MDHCORE_SuspendResume(kP), 0);
        Settle();
        EXPECT_EQ(Codes().back(), 1) << c.policy;
        EXPECT_EQ(Finals(), 1);
    }
    // The last case has ended with no suspend left, so a resume is refused.
    EXPECT_EQ(MDHCORE_SuspendResume(kP), MDH_ERR_NOT_SUSPENDED);
    EXPECT_EQ(PoolFree(), pool);
}

struct ButtonCase {
    u32 button;
    u16 control;
    u16 error;
};

// Each case leaves exactly one alternate table; cancel and eject expect control code 5311 with
// error 40212, release and media removed expect 5313 with 40213.
TEST(MdhSequence, ButtonsRunTheirAlternateTablesOrAreNotOffered) {
    const ButtonCase cases[] = {
        {MDH_BUTTON_CANCEL, 5311, 40212},
        {MDH_BUTTON_EJECT, 5311, 40212},
        {MDH_BUTTON_RELEASE, 5313, 40213},
        {MDH_BUTTON_MEDIA_REMOVED, 5313, 40213},
    };
    Boot(g_main);
    const u16 pool = PoolFree();
    for (const ButtonCase& c : cases) {
        MDH_ProcessorData& d = MDH_Processors[kP];
        // Only the slot belonging to this case's button gets the table; the other three are set to
        // null.
        d.cancel_table = c.button == MDH_BUTTON_CANCEL ? kAlternate : nullptr;
        d.eject_table = c.button == MDH_BUTTON_EJECT ? kAlternate : nullptr;
        d.release_table = c.button == MDH_BUTTON_RELEASE ? kAlternate : nullptr;
        d.media_removed_table = c.button == MDH_BUTTON_MEDIA_REMOVED ? kAlternate : nullptr;
        g_answers.clear();
        g_trace.clear();
        // Row 0 and row 1 succeed; row 2, whose policy suspends, fails once.
        Fail(2, 1, kStepError, 31);
        ASSERT_EQ(Send(), 0);
        Settle();
        ASSERT_EQ(Codes(), std::vector<u16>{5314});
        // Only Resume and the button whose table is there are offered.
        EXPECT_EQ(Last().params[1], MDH_BUTTON_RESUME | c.button) << c.button;
        // Any other button is refused and the suspend stands.
        for (const ButtonCase& other : cases) {
            if (other.button != c.button) {
                // Each button without a table must be refused while the processor stays suspended.
                EXPECT_EQ(MDHCORE_SuspendAnswer(kP, other.button), MDH_ERR_BAD_BUTTON);
            }
        }
        // Lets any work the refused answers might have queued run before checking that the suspend
        // still stands.
        Settle();
        EXPECT_TRUE(MDHCORE_ProcessorIsSuspended(kP));
        ASSERT_EQ(MDHCORE_SuspendAnswer(kP, c.button), 0);
        Settle();
        // The trace ends in 5 only if the button's alternate table ran after the resume answer
        // 5315.
        EXPECT_EQ(g_trace.back(), 5) << c.button;
        EXPECT_EQ(Codes(), (std::vector<u16>{5314, 5315, c.control})) << c.button;
        EXPECT_EQ(Last().params[0], c.error);
    }
    EXPECT_EQ(PoolFree(), pool);
}

TEST(MdhSequence, SuspendDefaultsForMissingErrorButtonsAndAborts) {
    Boot(g_main);
    const u16 pool = PoolFree();
    AllTables();
    // Error 0 and buttons 0 make the suspend fall back to MDH_ERR_NO_ERROR_CODE and buttons 13 and
    // print the warning checked below.
    Fail(2, 1, 0, 0);
    ASSERT_EQ(Send(), 0);
    Settle();
    ASSERT_EQ(Codes(), std::vector<u16>{5314});
    EXPECT_EQ(Last().params[0], MDH_ERR_NO_ERROR_CODE);
    EXPECT_EQ(Last().params[1], 13u);
    EXPECT_NE(firmware_test::ConsoleTake().find(
                  "WARNING: This error does not have its suspend buttons defined!"),
              std::string::npos);
    // A user abort raised while suspended is offered with 11 at the next
    // suspend, in simulation too.
    MDHUTIL_AbortCallback(PRD_ABORT_USER, MDH_USER_ABORT_CODE);
    ASSERT_EQ(MDHCORE_SuspendResume(kP), 0);
    Settle();
    ASSERT_EQ(Codes(), (std::vector<u16>{5314, 5315, 5314}));
    EXPECT_EQ(Last().params[0], MDH_USER_ABORT_CODE);
    EXPECT_EQ(Last().params[1], 11u);
    // Code 0 withdraws the user abort before the cancel.
    MDHUTIL_AbortCallback(PRD_ABORT_USER, 0);
    ASSERT_EQ(MDHCORE_SuspendCancel(kP), 0);
    Settle();
    EXPECT_EQ(Codes().back(), MDS_SEQUENCE_CANCELLED);
    ExpectOneAnswerAndPool(pool);
}

TEST(MdhSequence, ANestedCommandRunsWhileSuspendedAndKeepsTheContext) {
    Boot(g_main);
    const u16 pool = PoolFree();
    AllTables();
    Fail(2, 1);
    // The address of `first` is checked below to show that the suspended command keeps its
    // arguments.
    MDS_Arguments first{};
    first.media_type = 11;
    ASSERT_EQ(Send(&first), 0);
    Settle();
    ASSERT_EQ(Codes(), std::vector<u16>{5314});

    // The nested command's own table is refused: the processor stays
    // suspended, and only the nested requester hears about it.
    void* nested = reinterpret_cast<void*>(7);
    // The pointer 7 is only a marker: Record stores it as the data and never reads through it.
    ASSERT_EQ(MDHCORE_CommandSend(kP, 7401, nested, Record, nullptr), 0);
    Settle();
    ASSERT_EQ(g_answers.size(), 2u);
    EXPECT_EQ(Last().code, MDH_ERR_SUSPENDED);
    EXPECT_EQ(Last().data, nested);
    EXPECT_TRUE(MDHCORE_ProcessorIsSuspended(kP));
    EXPECT_EQ(MDH_Processors[kP].arguments, &first);
    EXPECT_EQ(MDH_Processors[kP].error, kStepError);

    ASSERT_EQ(MDHCORE_SuspendResume(kP), 0);
    Settle();
    // The final 1 carries the first requester's null data, so the resume finished the first
    // command and not the nested one.
    EXPECT_EQ(Codes(), (std::vector<u16>{5314, 40208, 5315, 1}));
    EXPECT_EQ(Last().data, nullptr);
    EXPECT_EQ(PoolFree(), pool);
}

// Posts MDH_CMD_STEP straight onto the processor's queue with no parameters and no requester, so
// it adds nothing to g_answers; a failed ASSERT returns from this helper only.
void StepCommand() {
    MsgRecord* msg = nullptr;
    ASSERT_EQ(MSG_Request(&msg), 0);
    ASSERT_EQ(MSG_CmdSetup(msg, MDH_CMD_STEP, nullptr, 0, 0), 0);
    ASSERT_EQ(MSG_Send(msg, &MDH_Processors[kP].queue), 0);
}

// With the single-step flag set, the command stops in MDH_STATE_WAITING_STEP before any row runs,
// and MDHCORE_CommandSend refuses new commands as busy.
TEST(MdhSequence, SingleStepWaitsForEachStepAndRefusesOtherCommands) {
    Boot(g_main);
    const u16 pool = PoolFree();
    MDHCORE_FlagSet(kP, MDH_FLAG_SINGLE_STEP, true);
    ASSERT_EQ(Send(), 0);
    Settle();
    EXPECT_EQ(MDH_Processors[kP].state, MDH_STATE_WAITING_STEP);
    EXPECT_NE(firmware_test::ConsoleTake().find("Use 'Picker step' to continue\n"),
              std::string::npos);
    EXPECT_EQ(Send(), MDH_ERR_BUSY);

    // A command that reaches the queue anyway is refused, not fatal.
    MsgRecord* msg = nullptr;
    ASSERT_EQ(MSG_Request(&msg), 0);
    // Marker pointer for the data parameter, used to show that the refusal goes back to this
    // message's own requester.
    void* other = reinterpret_cast<void*>(9);
    ASSERT_EQ(MSG_CmdSetup(msg, 7401, nullptr, 0, 3, P_POINTER, other, P_POINTER, Record, P_POINTER,
                           nullptr),
              0);
    ASSERT_EQ(MSG_Send(msg, &MDH_Processors[kP].queue), 0);
    Settle();
    ASSERT_EQ(Codes(), std::vector<u16>{MDH_ERR_BUSY});
    EXPECT_EQ(Last().data, other);
    EXPECT_EQ(MDH_Processors[kP].state, MDH_STATE_WAITING_STEP);
    EXPECT_TRUE(g_trace.empty());

    // Three steps and the end record each wait for a step command.
    for (int i = 0; i < 3; ++i) {
        StepCommand();
        Settle();
        EXPECT_EQ(MDH_Processors[kP].state, MDH_STATE_WAITING_STEP) << i;
    }
    // Rows 0, 1 and 2 each ran after their own step command; the End row still waits for a fourth
    // one.
    EXPECT_EQ(g_trace, (std::vector<int>{0, 1, 2}));
    StepCommand();
    Settle();
    EXPECT_EQ(Codes(), (std::vector<u16>{MDH_ERR_BUSY, 1}));
    EXPECT_EQ(PoolFree(), pool);
}

TEST(MdhSequence, ForcedFailureMatchesTheStepIgnoringCase) {
    Boot(g_main);
    const u16 pool = PoolFree();
    AllTables();
    // Names row 1 in capitals to show that fail_at matches "Test: policy" without regard to case.
    std::snprintf(MDH_Processors[kP].fail_at, sizeof MDH_Processors[kP].fail_at, "TEST: POLICY");
    ASSERT_EQ(Send(), 0);
    Settle();
    ASSERT_EQ(Codes(), std::vector<u16>{5314});
    EXPECT_EQ(Last().params[0], MDH_ERR_FORCED_FAILURE);
    EXPECT_EQ(Last().params[1], MDH_BUTTON_RESUME | MDH_BUTTON_RELEASE);
    EXPECT_EQ(g_trace, (std::vector<int>{0, 1})); // the step ran, then was failed
    // Cleared before the resume, so the run carries on to the end and gives the final 1.
    MDH_Processors[kP].fail_at[0] = '\0';
    ASSERT_EQ(MDHCORE_SuspendResume(kP), 0);
    Settle();
    EXPECT_EQ(Codes().back(), 1);

    // A step that fails by itself keeps its own error.
    std::snprintf(MDH_Processors[kP].fail_at, sizeof MDH_Processors[kP].fail_at, "test: policy");
    g_answers.clear();
    // Here step 1 fails by its own script while fail_at also matches, and the suspend reports
    // kStepError, not MDH_ERR_FORCED_FAILURE.
    Fail(1, 1, kStepError, 9);
    ASSERT_EQ(Send(), 0);
    Settle();
    EXPECT_EQ(Last().params[0], kStepError);
    MDH_Processors[kP].fail_at[0] = '\0';
    ASSERT_EQ(MDHCORE_SuspendRelease(kP), 0);
    Settle();
    EXPECT_EQ(Codes().back(), MDS_SEQUENCE_RELEASED);
    EXPECT_EQ(PoolFree(), pool);
}

// Runs inside Step<0> through `also`, before the step returns success.
void JumpRequest() {
    MDH_Processors[kP].jump_request = kAlternate;
}

TEST(MdhSequence, AJumpRequestSwitchesTablesWhateverTheStepReturns) {
    Boot(g_main);
    g_steps[0].also = JumpRequest;
    ASSERT_EQ(Send(), 0);
    Settle();
    // Rows 1 and 2 of g_main never run; the final 1 comes from the End row of kAlternate.
    EXPECT_EQ(g_trace, (std::vector<int>{0, 5}));
    EXPECT_EQ(Codes(), std::vector<u16>{1});
}

// A row with the branch policy and no links at all.
const MDH_SequenceStep kWaitingBranch[] = {
    {"Test: branch to itself", Step<0>, NONE, NONE, MDH_POLICY_BRANCH},
    {"Test: End", nullptr, NONE, NONE, 0},
};

// The user abort is raised before the command is sent, so step 0 must not run while the abort
// stands.
TEST(MdhSequence, ABranchingStepWaitsOutAnAbortWithoutSpinning) {
    Boot(kWaitingBranch);
    MDHUTIL_AbortCallback(PRD_ABORT_USER, MDH_USER_ABORT_CODE);
    ASSERT_EQ(Send(), 0);
    firmware_test::Advance(5); // returns only if the processor gives the CPU up
    EXPECT_TRUE(g_trace.empty());
    EXPECT_EQ(MDH_Processors[kP].state, MDH_STATE_RUNNING);
    MDHUTIL_AbortCallback(PRD_ABORT_USER, 0);
    // Once the abort is withdrawn, one more advance lets row 0 run and the table reach its end.
    firmware_test::Advance(1);
    EXPECT_EQ(g_trace, std::vector<int>{0});
    EXPECT_EQ(Codes(), std::vector<u16>{1});
}

// Suspend hook that always returns false.
bool RefusingHook() {
    return false;
}

TEST(MdhSequence, ASuspendHookCanRefuseTheSuspend) {
    Boot(g_main);
    AllTables();
    MDH_ProcessorTable[kP].suspend_hook = RefusingHook;
    Fail(2, 1);
    ASSERT_EQ(Send(), 0);
    Settle();
    // With the suspend refused, the step's error comes back as a final error answer instead of the
    // suspend code 5314.
    EXPECT_EQ(Codes(), std::vector<u16>{kStepError});
}

// Row 0 links to row 7 in a table of two rows.
const MDH_SequenceStep kDangling[] = {
    {"Bad: link", Step<0>, 7, NONE, MDH_POLICY_BRANCH},
    {"Bad: End", nullptr, NONE, NONE, 0},
};
// Retry policy 3, as in the policy test, on a row that also has a failure link.
const MDH_SequenceStep kRetryWithLink[] = {
    {"Bad: retry", Step<0>, NONE, 1, 3},
    {"Bad: End", nullptr, NONE, NONE, 0},
};

// Each check runs in a child process that boots on its own; MDHCORE_SequenceTableCheck must end it
// with code 1, and for the second table the output must contain 40254.
TEST(MdhSequenceDeathTest, FaultyTablesStopTheFirmware) {
    EXPECT_EXIT(
        {
            Boot();
            MDHCORE_SequenceTableCheck(kDangling);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Boot();
            MDHCORE_SequenceTableCheck(kRetryWithLink);
        },
        ::testing::ExitedWithCode(1), "40254");
}

} // namespace
