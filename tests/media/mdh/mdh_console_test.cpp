// The media handler's console routines and the drum conversions. The
// routines that read arguments run on a console of their own; the others
// run in the booted firmware with the console's requester operations
// recorded.

#include <cstdarg>
#include <cstdio>
#include <string>

#include "framework/mop/mop.h"
#include "media/mdh/mdh_fixture.h"
#include "plot/drs/drs.h"
#include "support/console_harness.h"

namespace {

using namespace mdh_test;

// ---- The requester ------------------------------------------------------------------------------

constexpr MopCmdContext kConsole = 77;
// Only text sent to kConsole is kept, so output for other contexts cannot reach the assertions.
std::string g_printed;
std::vector<u16> g_completed;

// The text is formatted into 512 bytes; vsnprintf cuts anything longer.
u16 PrintfHook(MopCmdContext context, u16, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (context == kConsole)
        g_printed += text;
    return 0;
}

// It records each completion code for kConsole, in the order the completions arrive.
u16 CompleteHook(MopCmdContext context, u16 code, const char*, va_list*, const uword*) {
    if (context == kConsole)
        g_completed.push_back(code);
    return 0;
}

MopOutputHooks g_hooks;

// The current hooks are copied and only Printf and CommandComplete are replaced, so every other
// output path keeps its behaviour.
void Boot(const MDH_SequenceStep* table = nullptr) {
    mdh_test::Boot(table);
    g_hooks = *MOP_OutputHooksGet();
    g_hooks.Printf = PrintfHook;
    g_hooks.CommandComplete = CompleteHook;
    MOP_OutputHooksSet(&g_hooks);
    g_printed.clear();
    g_completed.clear();
}

const MDH_SequenceStep kTable[] = {
    {"Test: one", Step<0>, MDH_STEP_NONE, MDH_STEP_NONE, MDH_POLICY_SUSPEND},
    {"Test: End", nullptr, MDH_STEP_NONE, MDH_STEP_NONE, 0},
};

// This step action sleeps 10 ticks so the command is still running while the console acts on it.
void Nap() {
    NU_Sleep(10);
}

TEST(MdhConsole, StepShowAndStatusLine) {
    Boot(kTable);
    // Nothing has been sent yet, so the picker reports that it is not waiting, and the console
    // command still completes with 0.
    MDHMOP_Step(kConsole, kP);
    EXPECT_EQ(g_printed, "Picker is not waiting for a step\n");
    EXPECT_EQ(g_completed, std::vector<u16>{0});

    // With single step on, the sent command waits before step 0; MDHMOP_Step releases it, and
    // g_trace then shows that step 0 ran.
    MDHCORE_FlagSet(kP, MDH_FLAG_SINGLE_STEP, true);
    ASSERT_EQ(Send(), 0);
    Settle();
    g_completed.clear();
    MDHMOP_Step(kConsole, kP);
    Settle();
    EXPECT_EQ(g_completed, std::vector<u16>{0});
    EXPECT_EQ(g_trace, std::vector<int>{0});

    g_printed.clear();
    MDHMOP_ForceFailShow(kConsole, kP);
    EXPECT_EQ(g_printed, "Picker will fail on step ''\n");

    g_printed.clear();
    // Passing true adds the heading and a line of 75 dashes above the row.
    MDHMOP_StatusLinePrint(kConsole, kP, true);
    EXPECT_EQ(
        g_printed,
        "\nTask     Initialized Sim mode State        Abort Fault   Step mode Aborted \n" +
            std::string(75, '-') +
            "\nPicker   False       Enabled  Waiting step 0             Enabled   False   \n");
}

TEST(MdhConsole, SuspendHelpNamesEachOfferedButton) {
    Boot();
    // Two button bits are offered, and exactly those two names are printed, in button order.
    MDHMOP_SuspendHelpPrint(kConsole, 40214, MDH_BUTTON_RESUME | MDH_BUTTON_RELEASE, kP);
    EXPECT_EQ(g_printed, "Use 'Picker resume' 'Picker release'  to continue!\n");
    firmware_test::Advance(1);
    EXPECT_NE(firmware_test::ConsoleTake().find("*** Suspended:"), std::string::npos);
}

// A console-started command: the console's arguments record carries the
// requester, and the reply callback completes the console command.
TEST(MdhConsole, ResumeAndCancelOfTheConsolesOwnCommand) {
    Boot(kTable);
    const u16 pool = PoolFree();
    // Both tables are set so the suspend offers cancel and release besides resume.
    MDH_Processors[kP].release_table = kTable;
    MDH_Processors[kP].cancel_table = kTable;
    g_steps[0].error = 45001;
    g_steps[0].buttons = 31;
    // The step fails both times, so after the resume it suspends again and the console command
    // stays open.
    g_steps[0].outcomes = {false, false};
    MDS_Arguments args{};
    args.media_type = 11;
    args.console_context = kConsole;
    // The callback receives &args, whose console_context names kConsole; the console command
    // completes only when the final answer arrives, here the cancel.
    ASSERT_EQ(MDHCORE_CommandSend(kP, 7401, &args, MDHMOP_CallbackFn, &args), 0);
    Settle();
    EXPECT_NE(g_printed.find("Task suspended\n"), std::string::npos);
    EXPECT_NE(
        g_printed.find("Use 'Picker resume' 'Picker cancel' 'Picker release'  to continue!\n"),
        std::string::npos);
    EXPECT_TRUE(g_completed.empty());

    MDHMOP_Resume(kConsole, kP);
    Settle();
    EXPECT_NE(g_printed.find("Suspend cleared\n"), std::string::npos);
    EXPECT_TRUE(g_completed.empty()); // suspended again: still open

    g_printed.clear();
    MDHMOP_TaskCancel(kConsole, kP);
    Settle();
    EXPECT_NE(g_printed.find("Task cancelled\n"), std::string::npos);
    EXPECT_EQ(g_completed, std::vector<u16>{MDH_ERR_CANCELLED});
    EXPECT_EQ(PoolFree(), pool);
}

TEST(MdhConsole, CancelAndResumeOfAnotherRequestersCommandCompleteAtOnce) {
    Boot(kTable);
    // With no command running, cancel and resume complete at once with their errors.
    MDHMOP_TaskCancel(kConsole, kP);
    MDHMOP_Resume(kConsole, kP);
    EXPECT_EQ(g_completed, (std::vector<u16>{MDH_ERR_NOT_EXECUTING, MDH_ERR_NOT_SUSPENDED}));

    g_completed.clear();
    g_steps[0].error = 45001;
    // Only resume is offered and the step fails once, so the answers are suspend (5314), suspend
    // cleared (5315) and success; the resume completes with 0 before any Settle.
    g_steps[0].buttons = 1;
    g_steps[0].outcomes = {false};
    ASSERT_EQ(Send(), 0);
    Settle();
    MDHMOP_Resume(kConsole, kP);
    EXPECT_EQ(g_completed, std::vector<u16>{0});
    Settle();
    EXPECT_EQ(Codes(), (std::vector<u16>{5314, 5315, 1}));

    // A running command with arguments: the cancel request is set.
    g_completed.clear();
    // A command with an arguments record and a 10-tick step is running, so cancel completes at
    // once and sets cancel_request; Advance lets it finish.
    g_steps[0].also = Nap;
    MDS_Arguments args{};
    args.media_type = 11;
    ASSERT_EQ(Send(&args), 0);
    Settle();
    MDHMOP_TaskCancel(kConsole, kP);
    EXPECT_EQ(g_completed, std::vector<u16>{0});
    EXPECT_EQ(args.cancel_request, 1);
    firmware_test::Advance(10);
}

// ---- Drum conversions ---------------------------------------------------------------------------

struct DrumCase {
    u32 diameter;
    u32 microns_per_tick; // (D / 20000) x 3141 / 1000
    u32 position;         // 1000 + ((10000 x 1000) / (D / 10)) x 11461 / 1000
    u32 length;           // 360000 x (D x 100 / 11461) / 1000
};

TEST(MdhConversions, WorkedByHand) {
    // For D = 548000: 548000/20000 = 27, and 27 x 3141/1000 = 84; 10000000/54800 = 182, and 182 x
    // 11461/1000 = 2085; 54800000/11461 = 4781, and 360000 x 4781/1000 = 1721160.
    const DrumCase cases[] = {
        {548000, 84, 1000 + 2085, 1721160},
        {450000, 69, 1000 + 2544, 1413360},
    };
    Boot();
    u32 diameter = 0;
    ASSERT_EQ(DRS_DrumDiameterGet(&diameter), 0);
    u32 lines = 0;
    ASSERT_EQ(DRS_EncoderLinesGet(&lines), 0);
    EXPECT_EQ(lines, 5000u);
    bool found = false;
    for (const DrumCase& c : cases) {
        // Only the case for the booted drum diameter is checked; found fails the test if no case
        // matches.
        if (c.diameter != diameter)
            continue;
        found = true;
        EXPECT_EQ(MDHUTIL_CalculateMicronsPerTick(), c.microns_per_tick);
        EXPECT_EQ(MDHUTIL_CalculatePositionFromOffset(1000, 10000), c.position);
        EXPECT_EQ(MDHUTIL_CalculateLengthFromPositionDelta(360000), c.length);
    }
    EXPECT_TRUE(found) << diameter;
}

// ---- Routines that read arguments ---------------------------------------------------------------

u16 StepSet(MopCmdContext context) {
    // The command is begun on the context before the routine reads its argument.
    MOP_CommandBegin(context, "mdh step", 30, 0);
    return MDHMOP_SingleStepSet(context, kP);
}

u16 FailSet(MopCmdContext context) {
    MOP_CommandBegin(context, "mdh fail", 30, 0);
    return MDHMOP_ForceFailSet(context, kP);
}

// clang-format off
constexpr MopCmdNode kNodes[] = {
    MOP_KEY(1, "mdh", MOP_ACCESS_FIELD, nullptr, "Media handler"),
    MOP_KEY(2,   "step", MOP_ACCESS_FIELD, nullptr, "Single step"),
    MOP_ARG(3,     "enable|disable", MOP_ENABLE_DISABLE, MOP_ACCESS_FIELD, StepSet, "On or off"),
    MOP_KEY(2,   "fail", MOP_ACCESS_FIELD, nullptr, "Force a failure"),
    MOP_ARG(3,     "string", MOP_STRING, MOP_ACCESS_FIELD, FailSet, "Step name"),
};
// clang-format on

TEST(MdhConsoleCommands, SingleStepAndFailString) {
    console_test::Boot({console_test::BlockOf(kNodes)});
    EXPECT_NE(console_test::Run("mdh step enable").find("Picker single stepping on\n"),
              std::string::npos);
    EXPECT_TRUE(MDHCORE_FlagGet(kP, MDH_FLAG_SINGLE_STEP));
    EXPECT_NE(console_test::Run("mdh step disable").find("Picker single stepping off\n"),
              std::string::npos);
    EXPECT_FALSE(MDHCORE_FlagGet(kP, MDH_FLAG_SINGLE_STEP));

    EXPECT_NE(
        console_test::Run("mdh fail Picker:Init").find("Picker will fail on step 'Picker:Init'\n"),
        std::string::npos);
    EXPECT_STREQ(MDH_Processors[kP].fail_at, "Picker:Init");
    // The argument "clear" empties fail_at instead of storing the word.
    EXPECT_NE(console_test::Run("mdh fail clear").find("Picker force fail cleared \n"),
              std::string::npos);
    EXPECT_STREQ(MDH_Processors[kP].fail_at, "");
}

} // namespace
