// The fatal path: the message it shows and how the process ends. Each case
// boots and dies in a child process.

#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "framework/err/err_fixture.h"

namespace {

using namespace err_test;

// The message box text as the host shows it on standard error.
std::string Box(const std::string& message) {
    // EXPECT_EXIT matches standard error against a regular expression, so the text is escaped to
    // match literally.
    return Literal("[Firmware Error Detected] " + message + "\n");
}

std::string Message(const std::string& restart, const std::string& code,
                    const std::string& description, const std::string& from,
                    const std::string& text) {
    // Box adds the prefix and the final newline; restart text, code, description, caller and text
    // fill the five slots.
    return "\n*** Firmware Error Detected - " + restart + " ***\n*** Error Code = " + code + " (" +
           description + ")\n*** From " + from + "\n*** " + text + "\n \n \n";
}

// Boots, lets the first tick end the start-up phase, then runs `fatal` in
// the task "TESTER".
void AfterStartup(std::function<void()> fatal) {
    BootErr();
    // Without this tick the caller would still be Init and a warm restart would show as Boot Mode,
    // as WarmRestartDuringStartupBecomesBootMode shows.
    SIM_Advance(1);
    InTask(std::move(fatal));
}

TEST(ErrFatalDeath, ReportsCodeDescriptionCallerAndText) {
    EXPECT_EXIT(AfterStartup([] { ERR_FatalError(33900, ERR_RESTART_BBR, "Disk on fire"); }),
                ::testing::ExitedWithCode(1),
                Box(Message("Restarting in BBR Mode", "33900", "Description not found",
                            "TESTER (Task)", "Disk on fire")));
}

TEST(ErrFatalDeath, WarmRestartAfterStartup) {
    // 40000 falls in group 70, which has no list, so the description reads unknown; a null text
    // prints empty.
    EXPECT_EXIT(AfterStartup([] { ERR_FatalError(40000, ERR_RESTART_WARM, nullptr); }),
                ::testing::ExitedWithCode(1),
                Box(Message("Restarting firmware", "40000", "unknown", "TESTER (Task)", "")));
}

TEST(ErrFatalDeath, WarmRestartDuringStartupBecomesBootMode) {
    // Inside start-up the caller is Init (Init) and ERR_RESTART_WARM shows as Boot Mode.
    EXPECT_EXIT(BootErr([] { ERR_FatalError(33901, ERR_RESTART_WARM, "early"); }),
                ::testing::ExitedWithCode(1),
                Box(Message("Restarting in Boot Mode", "33901", "Too many error groups defined",
                            "Init (Init)", "early")));
}

// The hanging process never exits, so alarm(1) kills it with SIGALRM; the message is already on
// standard error by then.
TEST(ErrFatalDeath, HangingStandsStillInsteadOfEnding) {
    // The process is still there when the alarm goes off a second later.
    EXPECT_EXIT(
        {
            alarm(1);
            AfterStartup([] { ERR_FatalError(33900, ERR_RESTART_HANGING, "stop"); });
        },
        ::testing::KilledBySignal(SIGALRM),
        Box(Message("Hanging", "33900", "Description not found", "TESTER (Task)", "stop")));
}

TEST(ErrFatalDeath, UnknownRestartTypeHasNoText) {
    // Restart type 7 has no text, leaving that slot empty.
    EXPECT_EXIT(AfterStartup([] { ERR_FatalError(33905, 7, "odd"); }), ::testing::ExitedWithCode(1),
                Box(Message("", "33905", "Error group is invalid", "TESTER (Task)", "odd")));
}

TEST(ErrFatalDeath, KernelStatus) {
    // The kernel status itself becomes the error code, with no description and a fixed text.
    EXPECT_EXIT(AfterStartup([] { ERR_NucleusFatal(NU_TIMEOUT); }), ::testing::ExitedWithCode(1),
                Box(Message("Restarting firmware", std::to_string(NU_TIMEOUT), "unknown",
                            "TESTER (Task)", "Nucleus Kernal detected firmware error")));
}

TEST(ErrFatalDeath, AtKeepsFileAndLineWithin79Characters) {
    // 100 characters of text: cut so that text and suffix make 79.
    const std::string operation(100, 'o');
    const std::string suffix = ", File=Src\\MSGAPI Line=123";
    // The suffix has 26 characters, so 79 − 26 = 53 of the 100 o's remain.
    const std::string text = operation.substr(0, 79 - suffix.size()) + suffix;
    ASSERT_EQ(79u, text.size());
    EXPECT_EXIT(AfterStartup([&] {
                    ERR_FatalErrorAt(33900, ERR_RESTART_BOOT, operation.c_str(), "Src\\MSGAPI",
                                     123);
                }),
                ::testing::ExitedWithCode(1),
                Box(Message("Restarting in Boot Mode", "33900", "Description not found",
                            "TESTER (Task)", text)));
}

// A null text and file print as <no info> and <unknown>; the line number stays.
TEST(ErrFatalDeath, AtWithoutTextOrFile) {
    EXPECT_EXIT(
        AfterStartup([] { ERR_FatalErrorAt(33900, ERR_RESTART_BOOT, nullptr, nullptr, 5); }),
        ::testing::ExitedWithCode(1),
        Box(Message("Restarting in Boot Mode", "33900", "Description not found", "TESTER (Task)",
                    "<no info>, File=<unknown> Line=5")));
}

// Text and suffix come to 50 characters, under 79, so nothing is cut.
TEST(ErrFatalDeath, AShortTextIsKeptWhole) {
    EXPECT_EXIT(
        AfterStartup([] {
            ERR_FatalErrorAt(NU_NO_MEMORY, ERR_RESTART_BOOT, "ERR -> UTL_BufferFalloc",
                             "Src\\ERRINIT", 157);
        }),
        ::testing::ExitedWithCode(1),
        Box(Message("Restarting in Boot Mode", std::to_string(NU_NO_MEMORY), "unknown",
                    "TESTER (Task)", "ERR -> UTL_BufferFalloc, File=Src\\ERRINIT Line=157")));
}

// b's 2 as a pfloat prints 0.002 in the handle's formatted description.
TEST(ErrFatalDeath, AHandleShowsItsFormattedDescription) {
    EXPECT_EXIT(AfterStartup([] {
                    ERR_FatalError(
                        ERR_ParamErrorCreate(ERR_TEST_ERROR, "a", 1, "b", 2, "c", 3, "d", 4),
                        ERR_RESTART_BOOT, "handle");
                }),
                ::testing::ExitedWithCode(1),
                Box(Message("Restarting in Boot Mode", "33904", "Test: a     1 b 0.002 c 3 d    4",
                            "TESTER (Task)", "handle")));
}

} // namespace
