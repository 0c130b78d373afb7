// A script given with "-run=" to the real firmware process in an otherwise empty directory: its
// commands run in order with their output, and a "reset" at its end ends the firmware normally.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

const std::string kSerial = "Tolvan ZRT>> list serial\n\rMachine Serial Number: **Not Available**\n"
                            "*** Command Complete\n";

// A client of the console link in `dir`, connected once the firmware serves it; -1 when it
// does not within 30 s.
int LinkConnect(const std::filesystem::path& dir) {
    const std::string path = (dir / "MCE_WS-ASCII").string();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

// A line typed before the "-run=" script has started, piped in before the firmware starts or
// sent by a client of the console link as soon as it can connect, waits for the script: the
// script's line runs first, then the typed "reset" ends the firmware with status 0.
TEST(Script, RunOptionScriptComesBeforeLinesTypedMeanwhile) {
    for (const bool piped : {true, false}) {
        SCOPED_TRACE(piped ? "piped" : "console link");
        const std::filesystem::path dir = testsupport::ScratchDir("ctpfw-script");
        ASSERT_FALSE(dir.empty());
        std::ofstream(dir / "s.txt") << "list serial\n";
        Process fw(piped ? Input::Pipe : Input::Null, {"-run=s.txt"}, dir);
        ASSERT_TRUE(fw.Started());
        int link = -1;
        if (piped) {
            fw.Type("reset\r");
            fw.CloseInput();
        } else {
            link = LinkConnect(dir);
            ASSERT_GE(link, 0);
            ASSERT_EQ(6, write(link, "reset\r", 6));
        }
        int status = 0;
        ASSERT_TRUE(fw.WaitExit(&status)) << fw.Output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(fw.WaitFor("Tolvan ZRT>> reset\n\r", 5s)) << fw.Output();
        const std::string& out = fw.Output();
        std::size_t at = 0;
        for (const std::string& part : {std::string("Keyboard input is disabled....\n"), kSerial,
                                        std::string("Keyboard input is re-enabled....\n"),
                                        std::string("Tolvan ZRT>> reset\n\r")}) {
            at = out.find(part, at);
            if (at == std::string::npos)
                break;
        }
        EXPECT_NE(std::string::npos, at) << "the script's line first in:\n" << out;
        if (link >= 0)
            close(link);
        std::filesystem::remove_all(dir);
    }
}

// Keys typed right behind a "run" line never join a line of the script, whether they come in the
// same write as the line or once the keyboard is disabled: both script lines run as written, and
// the keys wait for the script and are read after it, where "ory" and Enter complete "memory".
TEST(Script, KeysTypedBehindARunLineWaitForTheScript) {
    const std::string off = "Keyboard input is disabled....\n";
    const std::string on = "Keyboard input is re-enabled....\n";
    for (const bool same_write : {true, false}) {
        SCOPED_TRACE(same_write ? "in the same write" : "once the keyboard is disabled");
        const std::filesystem::path dir = testsupport::ScratchDir("ctpfw-script");
        ASSERT_FALSE(dir.empty());
        std::ofstream(dir / "a.txt") << "list serial\nlist serial\n";
        Process fw(Input::Pipe, {}, dir);
        ASSERT_TRUE(fw.Started());
        if (same_write) {
            fw.Type("run a.txt\rmem");
        } else {
            fw.Type("run a.txt\r");
            ASSERT_TRUE(fw.WaitFor(off)) << fw.Output();
            fw.Type("mem");
        }
        ASSERT_TRUE(fw.WaitFor(on)) << fw.Output();
        fw.Type("ory\r");
        const std::string memory = "Tolvan ZRT>> memory\n\r\nUsage:\n";
        EXPECT_TRUE(fw.WaitFor(memory)) << fw.Output();
        const std::string& out = fw.Output();
        EXPECT_EQ(std::string::npos, out.find("Invalid command")) << out;
        std::size_t at = 0;
        for (const std::string& part : {off, kSerial, kSerial, on, memory}) {
            at = out.find(part, at);
            if (at == std::string::npos)
                break;
            at += part.size();
        }
        EXPECT_NE(std::string::npos, at) << "both script lines, then memory, in:\n" << out;
        fw.Signal(SIGTERM);
        int status = 0;
        EXPECT_TRUE(fw.WaitExit(&status));
        std::filesystem::remove_all(dir);
    }
}

// A "-run=" script that cannot run leaves the keyboard as it was: typed lines run.
TEST(Script, RunOptionThatCannotRunLeavesTheKeyboardOn) {
    const struct {
        std::string name;
        std::string error;
    } cases[] = {
        {"missing.txt", "Error opening file : missing.txt\n"},
        {std::string(31, 'a'),
         "Filename is longer than 30 characters, rename file and try again.\n"},
        {std::string(80, 'a'),
         "Filename is longer than 30 characters, rename file and try again.\n"},
        {std::string(300, 'a'),
         "Filename is longer than 30 characters, rename file and try again.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Process fw(Input::Pipe, {"-run=" + c.name});
        ASSERT_TRUE(fw.Started());
        fw.Type("list serial\r");
        EXPECT_TRUE(fw.WaitFor(kSerial)) << fw.Output();
        EXPECT_NE(std::string::npos, fw.Output().find(c.error)) << fw.Output();
        fw.Signal(SIGTERM);
        int status = 0;
        EXPECT_TRUE(fw.WaitExit(&status));
    }
}

} // namespace
