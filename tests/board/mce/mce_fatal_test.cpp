// The fatal display and the end of the process. Each case dies in a child
// process; there the console (standard output) is sent to standard error, so
// that one pattern sees the console text and the message box in order.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "board/mce/mce.h"
#include "host/kernel_fixture.h"

namespace {

using namespace kernel_test;

const char kText[] = "\n*** Firmware Error Detected - Restarting firmware ***\n";

// Boots the kernel and runs `fatal` in a task, with the console on standard error.
void InTaskWithConsoleOnStderr(std::function<void()> fatal) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    static NU_TASK task;
    Boot([&] { Spawn(&task, "FATAL", 100, std::move(fatal)); });
    SIM_RunUntilIdle();
}

std::string Shown(const std::string& text) {
    // The console text, then the message box; regular-expression specials escaped.
    std::string pattern;
    for (char c : text + "[Firmware Error Detected] " + text + "\n") {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return "^" + pattern + "$";
}

TEST(MceFatalDeathTest, RestartTypesZeroToTwoEndTheProcessWithFailure) {
    for (u16 restart_type : {0, 1, 2}) {
        EXPECT_EXIT(InTaskWithConsoleOnStderr(
                        [restart_type] { MCE_FirmwareErrorShow(33900, restart_type, kText); }),
                    ::testing::ExitedWithCode(1), Shown(kText))
            << restart_type;
    }
}

TEST(MceFatalDeathTest, HangingStandsStillAfterShowingTheText) {
    EXPECT_EXIT(
        {
            alarm(1);
            InTaskWithConsoleOnStderr([] { MCE_FirmwareErrorShow(33900, 3, kText); });
        },
        ::testing::KilledBySignal(SIGALRM), Shown(kText));
}

// A requested end (a restart or shut-down) is a normal end, whatever the restart type; only a
// fatal error ends with a failure status.
TEST(MceFatalDeathTest, TerminateEndsNormally) {
    for (u16 restart_type : {0, 1, 2, 3}) {
        EXPECT_EXIT(
            InTaskWithConsoleOnStderr([restart_type] { MCE_FirmwareTerminate(restart_type); }),
            ::testing::ExitedWithCode(0), "^$")
            << restart_type;
    }
}

} // namespace
