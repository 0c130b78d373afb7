// A script given with "-run=" to the real firmware process in an otherwise empty directory: its
// commands run in order with their output, and a "reset" at its end ends the firmware normally.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/firmware_process.h"
#include "support/scratch_dir.h"

namespace {

using namespace firmware_process;

TEST(Script, RunOptionRunsTheScriptThenResetEndsNormally) {
    const std::filesystem::path dir = testsupport::ScratchDir("ctpfw-script");
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir / "script.txt") << "list serial\r\nfwd version\nfoo\nreset\n";
    {
        Process fw(Input::Pipe, {"-run=script.txt"}, dir);
        ASSERT_TRUE(fw.Started());
        int status = 0;
        ASSERT_TRUE(fw.WaitExit(&status, 30s)) << fw.Output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string expected =
            "Keyboard input is disabled....\n"
            "Tolvan ZRT>> list serial\n\rMachine Serial Number: **Not Available**\n"
            "*** Command Complete\n"
            "Tolvan ZRT>> fwd version\n\r\nFWD Revision Information\n"
            "------------------------------------------\n"
            "Revision        : v 1.27\nDirectory Status: Needs Validation\n"
            "*** Command Complete\n"
            "Tolvan ZRT>> foo\n\rInvalid command\n"
            "Tolvan ZRT>> reset\n\r";
        // The head manager's notice comes when its task first runs, which in
        // real time may fall anywhere in the script's output.
        std::string shown = fw.Output();
        const std::string head = "Datalink: exposure head coming online (simulation mode)\n";
        if (const std::size_t line = shown.find(head); line != std::string::npos) {
            shown.erase(line, head.size());
        }
        const std::size_t at = shown.find("Keyboard input is disabled");
        ASSERT_NE(std::string::npos, at) << shown;
        EXPECT_EQ(expected, shown.substr(at, expected.size()));
    }
    std::filesystem::remove_all(dir);
}

} // namespace
