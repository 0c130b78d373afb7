// The power-on self test: registration, the task, and the "post" commands
// with their exact texts, including the shut-down that ends the process.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "board/pst/pst.h"
#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/prd/prd.h"
#include "host/console.h"
#include "host/kernel.h"
#include "support/console_harness.h"
#include "support/error_list.h"

namespace {

const std::string kComplete = "*** Command Complete\n";
const std::string kNotice = "main firmware will be terminating in 3 seconds ...\n";

void BootPost() {
    console_test::Boot({}, [] {
        PST_Initialize();
        PST_LateInitialize();
    });
    console_test::InTask([] { MOP_AccessLevelSet(MOP_ACCESS_EXPERT); });
}

TEST(PstInit, RegistersTheSubsystemAndThePostErrorsUnderBothGroups) {
    BootPost();
    SubsystemInfo info{};
    ASSERT_EQ(PRD_SubsystemGetByName("PST", &info), 0);
    EXPECT_EQ(info.id, 90);
    EXPECT_STREQ(info.banner, "21-Mar-2003 POST Task Subsystem");
    EXPECT_EQ(info.major, 1);
    EXPECT_EQ(info.minor, 15);
    error_list_test::ExpectEntries({
        {42900, "POST: %d - %s", 7},
        {42901, "No response received from %s", 7},
        {42902, "Unknown satellite board (ID=%Xh) found", 4},
        {42999, "Machine Electronics FAILED Power On Self-Tests", 2},
    });
}

// The task starts at priority 0 and ends up at 100, sleeping; no results
// means no failure.
TEST(PstInit, TaskDropsToPriorityHundredWithoutFailure) {
    BootPost();
    NU_TASK* tasks[16];
    const UNSIGNED count = NU_Task_Pointers(tasks, 16);
    bool found = false;
    for (UNSIGNED i = 0; i < count; ++i) {
        CHAR name[NU_MAX_NAME + 1] = {};
        DATA_ELEMENT status = 0;
        UNSIGNED scheduled = 0, slice = 0, size = 0, minimum = 0;
        OPTION priority = 0, preempt = 0;
        VOID* base = nullptr;
        NU_Task_Information(tasks[i], name, &status, &scheduled, &priority, &preempt, &slice, &base,
                            &size, &minimum);
        if (std::strcmp(name, "PSTTSK") != 0)
            continue;
        found = true;
        EXPECT_EQ(priority, 100);
        EXPECT_EQ(status, NU_SLEEP_SUSPEND);
        EXPECT_EQ(size, 2048u);
    }
    EXPECT_TRUE(found);
    EXPECT_FALSE(PST_FailureGet());
    EXPECT_EQ(PST_AlwaysFalse(), 0);
}

TEST(PstConsole, ResultsWithoutSelfTest) {
    BootPost();
    const std::string results =
        "POST Results from Main Board:\n\nPOST not performed.\n" + kComplete;
    EXPECT_EQ(console_test::Run("post results"), results);
    EXPECT_EQ(console_test::Run("post results 0"), results);
    EXPECT_EQ(console_test::Run("post test 0 5"), kComplete);
    EXPECT_EQ(console_test::Run("post test 0 5 1"), kComplete);
}

// A board id other than 0 fails its conversion with 101, a malformed one
// with 100: nothing runs and nothing shuts down.
TEST(PstConsole, BoardIdsOtherThanTheMainBoardAreRefused) {
    BootPost();
    const struct {
        const char* line;
        std::string output;
    } cases[] = {
        {"post reload 12", "Error: Argument out of range: '12'. \n\n"},
        {"post results 12", "Error: Argument out of range: '12'. \n\n"},
        {"post test 1 2", "Error: Argument out of range: '1'. \n\n"},
        {"post reload 0x", "Error: Command has invalid parameter: '0x'\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(console_test::Run(c.line), c.output) << c.line;
    }
    EXPECT_EQ(console_test::Advance(80), "");
}

// The console goes to standard error, so that the death test sees it.
void ShutDownAfter(const char* line) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    BootPost();
    const std::string out = console_test::Run(line);
    if (out != kNotice + kComplete)
        return; // the expectation below then fails on the missing shut-down
    console_test::Advance(59);
    std::fputs("-- still running --\n", stderr);
    HOST_ConsoleCaptureEnd(); // from here on the console reaches standard output
    console_test::Advance(1);
}

TEST(PstConsoleDeathTest, ResetAndReloadEndTheProcessSixtyTicksLater) {
    for (const char* line : {"post reset", "post reload", "post reload 0", "reset post"}) {
        EXPECT_EXIT(ShutDownAfter(line), ::testing::ExitedWithCode(0),
                    "-- still running --\nShutting down main firmware...\n")
            << line;
    }
}

} // namespace
