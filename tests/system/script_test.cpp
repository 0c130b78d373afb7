// A script given with "-run=" to the real firmware process in an otherwise empty directory: its
// commands run in order with their output, and a "reset" at its end ends the firmware normally.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/firmware_process.h"

namespace {

using namespace firmware_process;

TEST(Script, RunOptionRunsTheScriptThenResetEndsNormally) {
    char pattern[] = "/tmp/ctpfw-script-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::filesystem::path dir = pattern;
    std::ofstream(dir / "script.txt") << "list serial\r\nfwd version\nfoo\nreset\n";
    {
        Process fw(Input::Pipe, {"-run=script.txt"}, dir);
        ASSERT_TRUE(fw.Started());
        int status = 0;
        ASSERT_TRUE(fw.WaitExit(&status, 20s)) << fw.Output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string expected =
            "Keyboard input is disabled....\n"
            "unknown>> list serial\n\rMachine Serial Number: **Not Available**\n"
            "*** Command Complete\n"
            "unknown>> fwd version\n\r\nFWD Revision Information\n"
            "------------------------------------------\n"
            "Revision        : v 1.27\nDirectory Status: Needs Validation\n"
            "*** Command Complete\n"
            "unknown>> foo\n\rInvalid command\n"
            "unknown>> reset\n\r";
        const std::size_t at = fw.Output().find("Keyboard input is disabled");
        ASSERT_NE(std::string::npos, at) << fw.Output();
        EXPECT_EQ(expected, fw.Output().substr(at, expected.size()));
    }
    std::filesystem::remove_all(dir);
}

} // namespace
