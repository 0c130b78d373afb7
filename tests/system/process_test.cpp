// The real firmware process under an operator's hands: piped input at volume, the terminal's
// signals, and the exit statuses a supervisor sees.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/firmware_process.h"
#include "support/rcon_client.h"

namespace {

using namespace firmware_process;

const std::string kBanner = "Firmware Diagnostic Monitor";
const std::string kAnswer = "Access level is: field";
const std::string kPrompt = "Tolvan ZRT>> ";

// Every one of 10,000 piped commands is answered: input far beyond the console's queue waits
// for room instead of being dropped or joined onto a cut line.
TEST(FirmwareProcess, EveryPipedCommandIsAnswered) {
    constexpr std::size_t kCommands = 10000;
    Process fw(Input::Pipe);
    ASSERT_TRUE(fw.Started());
    std::string input;
    for (std::size_t i = 0; i < kCommands; ++i)
        input += "access\r";
    fw.Type(input);
    fw.CloseInput();
    EXPECT_TRUE(fw.WaitFor(kAnswer, 60s, kCommands));
    EXPECT_EQ(fw.Output().find("Invalid command"), std::string::npos);
    fw.Signal(SIGINT);
    int status = 0;
    ASSERT_TRUE(fw.WaitExit(&status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// "reset" asks for a restart: a normal end (status 0), not a failure.
TEST(FirmwareProcess, ResetEndsWithStatusZero) {
    Process fw(Input::Pipe);
    ASSERT_TRUE(fw.Started());
    ASSERT_TRUE(fw.WaitFor(kBanner));
    fw.Type("reset all\r");
    int status = 0;
    ASSERT_TRUE(fw.WaitExit(&status, 30s)) << fw.Output();
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What another task prints while a line is half typed is held back from the line; an orderly
// end (the line "reset" run, or SIGTERM with the line still half typed) prints it first, once,
// below the line, and the process ends with status 0. The text is the workstation link's notice
// of a connection: its task prints it before it reads a frame, so the answer to a loopback
// request shows that it was printed.
TEST(FirmwareProcess, HeldOutputComesOutBeforeAnOrderlyEnd) {
    for (const bool by_reset : {true, false}) {
        SCOPED_TRACE(by_reset ? "reset" : "SIGTERM");
        const std::uint16_t port = rcon_client::FreePort();
        Process fw(Input::Pipe, {"-port=" + std::to_string(port)});
        ASSERT_TRUE(fw.Started());
        ASSERT_TRUE(fw.WaitFor(kBanner));
        fw.Type("res");
        ASSERT_TRUE(fw.WaitFor(kPrompt + "res")) << fw.Output();
        rcon_client::Client ws;
        ASSERT_TRUE(ws.Connect(port));
        const auto answer = ws.Request(0x000B, {1, 2, 3});
        ASSERT_TRUE(answer && answer->data == (rcon_client::Bytes{1, 2, 3}));
        const std::string notice = " Connected\n";
        EXPECT_EQ(fw.Output().find(notice), std::string::npos) << "held while the line is typed";

        if (by_reset)
            fw.Type("et\r");
        else
            fw.Signal(SIGTERM);
        int status = 0;
        ASSERT_TRUE(fw.WaitExit(&status)) << fw.Output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(fw.WaitFor(notice, 5s)) << fw.Output();
        const std::string& out = fw.Output();
        const std::size_t line = out.find(by_reset ? kPrompt + "reset\n\r" : kPrompt + "res\n");
        const std::size_t shown = out.find(notice);
        EXPECT_TRUE(line != std::string::npos && shown > line) << out;
        EXPECT_EQ(out.find(notice, shown + 1), std::string::npos) << "once";
    }
}

bool IsRaw(const termios& mode) {
    return (mode.c_lflag & ICANON) == 0 && (mode.c_lflag & ECHO) == 0;
}

// On its terminal the firmware runs in raw mode with output flow control off (Ctrl-S must not
// freeze it); Ctrl-Z gives the terminal back and stops; on resume raw mode returns;
// Ctrl-backslash ends the firmware as Ctrl-C does and leaves the terminal as it found it.
TEST(FirmwareProcess, TerminalSignalsRestoreTheTerminal) {
    Process fw(Input::Terminal);
    ASSERT_TRUE(fw.Started());
    const termios before = fw.TerminalModeAtStart();
    ASSERT_FALSE(IsRaw(before));
    ASSERT_TRUE(fw.WaitFor(kBanner));
    termios mode = fw.TerminalMode();
    EXPECT_TRUE(IsRaw(mode));
    EXPECT_EQ(mode.c_iflag & IXON, 0u) << "output flow control is off";

    fw.Type("\x1a"); // Ctrl-Z
    ASSERT_TRUE(fw.WaitStopped());
    EXPECT_FALSE(IsRaw(fw.TerminalMode())) << "the terminal is restored while stopped";
    fw.Signal(SIGCONT);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!IsRaw(fw.TerminalMode()) && std::chrono::steady_clock::now() < deadline)
        fw.WaitFor("never printed", 10ms);
    EXPECT_TRUE(IsRaw(fw.TerminalMode())) << "raw mode again on resume";
    fw.Type("access\r");
    EXPECT_TRUE(fw.WaitFor(kAnswer)) << fw.Output();

    fw.Type("\x1c"); // Ctrl-backslash
    int status = 0;
    ASSERT_TRUE(fw.WaitExit(&status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    mode = fw.TerminalMode();
    EXPECT_EQ(mode.c_lflag, before.c_lflag);
    EXPECT_EQ(mode.c_iflag, before.c_iflag);
}

// Every file of a directory with its size and time of last change.
std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>>
Files(const std::filesystem::path& dir) {
    std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const auto size = entry.is_regular_file() ? entry.file_size() : 0;
        files[entry.path().filename()] = {size, entry.last_write_time()};
    }
    return files;
}

// A second firmware in the same working directory names the directory and the first one's
// process id and ends with its own status before it touches a file; the first one runs on, and
// once it has ended the directory is free again.
TEST(FirmwareProcess, SecondProcessInOneDirectoryIsRefused) {
    Process first(Input::Pipe);
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.WaitFor(kBanner));
    const auto dir = first.Dir();
    const auto before = Files(dir);
    ASSERT_TRUE(before.count("STGFLS.BIN") == 1 && before.count("STGBBRAM.BIN") == 1);

    {
        Process second(Input::Pipe, {}, dir);
        ASSERT_TRUE(second.Started());
        // Its last words are read before it is waited for: what is left in the pipe after that
        // is not read.
        EXPECT_TRUE(second.WaitFor("working directory " + std::filesystem::canonical(dir).string() +
                                   " is in use by process " + std::to_string(first.Pid()) + "\n"))
            << second.Output();
        int status = 0;
        ASSERT_TRUE(second.WaitExit(&status)) << second.Output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        EXPECT_EQ(second.Output().find(kBanner), std::string::npos);
    }
    EXPECT_EQ(Files(dir), before) << "the second process touched no file";

    first.Type("access\r");
    EXPECT_TRUE(first.WaitFor(kAnswer)) << first.Output();
    first.Signal(SIGTERM);
    int status = 0;
    ASSERT_TRUE(first.WaitExit(&status));

    Process third(Input::Pipe, {}, dir);
    ASSERT_TRUE(third.Started());
    EXPECT_TRUE(third.WaitFor(kBanner)) << third.Output();
}

// A closed standard output (the reader of a pipe has gone) ends the firmware as a hang-up does,
// with status 0, and not by SIGPIPE.
TEST(FirmwareProcess, ClosedOutputEndsTheFirmware) {
    Process fw(Input::Pipe);
    ASSERT_TRUE(fw.Started());
    ASSERT_TRUE(fw.WaitFor(kBanner));
    fw.CloseOutput();
    fw.Type("access\r");
    int status = 0;
    ASSERT_TRUE(fw.WaitExit(&status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
