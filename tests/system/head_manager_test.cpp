// The head manager's commands at the running firmware: programming the
// head's flash against a fake bootstrap loader on the head port (a binary
// file through the firmware's terminal too), and the restart, redirection
// and hotlink commands on the simulated head.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_loader.h"
#include "support/firmware_process.h"

namespace {

using namespace firmware_process;
using fake_loader::ProcessLoader;

const std::string kSuccess = "*** Command Success ***\n";
const std::string kComplete = "*** Command Complete";

// The head files of the head programming tests, made absolute before the
// firmware enters a working directory of its own.
const std::filesystem::path kData = std::filesystem::absolute(
    std::filesystem::path(__FILE__).parent_path() / ".." / "head" / "hif" / "data");

std::string DataFile(const char* name) {
    std::ifstream in(kData / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Types console lines at the process; each must complete.
struct Console {
    Process& fw;
    std::size_t completed = 0;

    // Types the line and waits for its completion; where its output starts.
    std::size_t Command(const std::string& line, std::chrono::milliseconds limit = 60s) {
        const std::size_t from = fw.Output().size();
        fw.Type(line + "\r");
        EXPECT_TRUE(fw.WaitFor(kComplete, limit, ++completed)) << line << "\n"
                                                               << fw.Output().substr(from);
        return from;
    }

    // Waits until each of `lines` has shown since `from`: what the datalink task prints may
    // follow the command's completion.
    void Expect(std::size_t from, const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            const std::string before = fw.Output().substr(0, from);
            std::size_t seen = 0;
            for (std::size_t at = before.find(line); at != std::string::npos;
                 at = before.find(line, at + 1)) {
                ++seen;
            }
            EXPECT_TRUE(fw.WaitFor(line, 30s, seen + 1)) << line << "\n---\n"
                                                         << fw.Output().substr(from);
        }
    }
};

TEST(HeadManagerProcess, ProgrammingReachesTheLoaderAtTheRunningFirmware) {
    ProcessLoader loader;
    ASSERT_FALSE(loader.Path().empty());
    loader.Start();
    Process fw(Input::Pipe, {"-serial52=" + loader.Path()});
    ASSERT_TRUE(fw.Started());
    Console console{fw};
    ASSERT_TRUE(fw.WaitFor("Datalink: exposure head coming online (simulation mode)\n", 60s))
        << fw.Output();
    console.Command("access dev");

    console.Expect(console.Command("head program"),
                   {"Datalink: exposure head coming online (programming mode)\n", kSuccess});
    loader.Locked([](fake_loader::Protocol& l) { l.ExpectBoot(6976, true); });
    console.Expect(
        console.Command("head boot"),
        {"Set Thermal Head connection to 9600 baud\n",
         "Sending bootstrap loader (head type 1)...\n", "Completed  5%\n", "Completed 100%\n",
         "\tPHC loader software build date: 04/21/15\n\t                       Version:  "
         "1.05\n\t                  Flash Memory: AMD AM29F010\n",
         "*** State message: EH Boot command (3) Complete\n", kSuccess});
    console.Expect(console.Command("head erase code"),
                   {"\tBank Selected: 0\n",
                    "\tErase command returned: address = 00010000, data = FF\n", kSuccess});

    const std::size_t from = fw.Output().size();
    fw.Type("fload head code\r");
    ASSERT_TRUE(fw.WaitFor("\tBegin ASCII transfer now ...\n", 60s)) << fw.Output().substr(from);
    fw.Type(DataFile("head_code.s19"));
    EXPECT_TRUE(fw.WaitFor(kComplete, 120s, ++console.completed)) << fw.Output().substr(from);
    console.Expect(from,
                   {"\tFile format     = Motorola S-Record\n"
                    "\tPace character  = `~' (ASCII value 126)\n",
                    "~~~~~~~~~", "\n\tTransfer successful\n", "*** Command 4205 Success ***\n"});

    console.Expect(console.Command("head read 0 10"),
                   {"Head Read Command: 0, 10\n",
                    "00000: A000 A001 A002 A003 A004 A005 A006 A007\n00008: A008 A009\n",
                    kSuccess});
    console.Expect(console.Command("head test", 120s),
                   {"Thermal Head Controller loopback test: passed\n", kSuccess});
    console.Expect(console.Command("head end"),
                   {"*** State message: EH Boot command (2) Complete"});

    fw.Signal(SIGINT);
    int status = 0;
    EXPECT_TRUE(fw.WaitExit(&status));
    loader.Stop();
    EXPECT_EQ(6976u, loader.boot.size());
    // The erase's bank, the download's erase and its writes: all the code section.
    EXPECT_EQ((std::vector<u8>{0, 0, 0}), loader.banks);
    EXPECT_EQ(2u, loader.erases);
    EXPECT_EQ(DataFile("head_code.img"), loader.flash);
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), loader.reads);
    EXPECT_EQ(254u, loader.loopbacks);
    EXPECT_EQ(0u, loader.unknown);
}

// A binary head file typed through the firmware's own terminal reaches the loader byte for byte,
// the bytes a terminal maps to keys or signals included, and the firmware runs on. Afterwards
// the terminal is as it was before the download: keys are mapped and Ctrl-C ends the firmware.
// A stop from the shell during the download gives the shell its terminal as it was.
TEST(HeadManagerProcess, BinaryFileThroughTheTerminalArrivesUnchanged) {
    ProcessLoader loader;
    ASSERT_FALSE(loader.Path().empty());
    loader.Start();
    Process fw(Input::Terminal, {"-serial52=" + loader.Path()});
    ASSERT_TRUE(fw.Started());
    Console console{fw};
    ASSERT_TRUE(fw.WaitFor("Datalink: exposure head coming online (simulation mode)", 60s))
        << fw.Output();
    console.Command("access dev");
    console.Expect(console.Command("head program"), {"*** Command Success ***"});
    loader.Locked([](fake_loader::Protocol& l) { l.ExpectBoot(6976, true); });
    console.Expect(console.Command("head boot"), {"*** Command Success ***"});
    const termios operating = fw.TerminalMode();

    // DEL, key sequences, the signal keys, line ends, flow control and the other editing keys.
    const std::string data("A\x7f"
                           "B\x1b[A\x1bOP\x1b"
                           "\x03\x1a\x1c\r\n\n\x11\x13\x04\x15\x17\x16\x12\x0f\x10\0\xff",
                           27);
    u16 sum = 0;
    for (char c : data)
        sum = static_cast<u16>(sum + static_cast<u8>(c));
    const std::string file = std::string("\0\0\0", 3) + static_cast<char>(data.size()) + data +
                             static_cast<char>(sum >> 8) + static_cast<char>(sum & 0xFF);
    const std::size_t from = fw.Output().size();
    fw.Type("fload binary head code\r");
    ASSERT_TRUE(fw.WaitFor("Begin binary transfer now", 60s)) << fw.Output().substr(from);
    // Stopped from the shell before the file comes (Ctrl-Z is a byte of the file now): the shell
    // has its own mode while the firmware stands still, and the raw read's mode comes back when
    // it continues.
    fw.Signal(SIGTSTP);
    ASSERT_TRUE(fw.WaitStopped());
    termios mode = fw.TerminalMode();
    EXPECT_EQ(mode.c_lflag, fw.TerminalModeAtStart().c_lflag);
    EXPECT_EQ(mode.c_iflag, fw.TerminalModeAtStart().c_iflag);
    fw.Signal(SIGCONT);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((fw.TerminalMode().c_lflag & (ICANON | ISIG)) != 0 &&
           std::chrono::steady_clock::now() < deadline)
        fw.WaitFor("never printed", 10ms);
    EXPECT_EQ(fw.TerminalMode().c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw read again";
    fw.Type(file);
    ASSERT_TRUE(fw.WaitFor(kComplete, 30s, ++console.completed)) << fw.Output().substr(from);
    EXPECT_NE(std::string::npos, fw.Output().find("Transfer successful", from))
        << fw.Output().substr(from);
    loader.Locked([&](fake_loader::Protocol& l) { EXPECT_EQ(file, l.binary); });

    mode = fw.TerminalMode();
    EXPECT_EQ(mode.c_lflag, operating.c_lflag) << "the signal keys are back";
    EXPECT_EQ(mode.c_iflag, operating.c_iflag);
    // Keys are mapped again: DEL erases.
    fw.Type("acc\x7f\x7f"
            "ccess\r");
    EXPECT_TRUE(fw.WaitFor("Access level is: developer", 30s, 2)) << fw.Output().substr(from);
    fw.Type("\x03");
    int status = 0;
    ASSERT_TRUE(fw.WaitExit(&status)) << "Ctrl-C ends the firmware again";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    mode = fw.TerminalMode();
    EXPECT_EQ(mode.c_lflag, fw.TerminalModeAtStart().c_lflag);
    EXPECT_EQ(mode.c_iflag, fw.TerminalModeAtStart().c_iflag);
    loader.Stop();
}

TEST(HeadManagerProcess, RestartRedirectionAndHotlinkOnTheSimulatedHead) {
    Process fw(Input::Pipe);
    ASSERT_TRUE(fw.Started());
    Console console{fw};
    ASSERT_TRUE(fw.WaitFor("Datalink: exposure head coming online (simulation mode)\n", 60s))
        << fw.Output();
    console.Command("access dev");
    console.Expect(console.Command("th2"), {"Redirection currently DISABLED\n"});
    console.Expect(console.Command("reset head"),
                   {kSuccess, "Datalink: exposure head going offline\n",
                    "Datalink: exposure head coming online (simulation mode)\n"});
    console.Expect(console.Command("hotlink enable"), {kComplete});
    console.Expect(console.Command("hotlink status"),
                   {"\nData State      = Active\nFault Count     = 0\nOverflow Count  = 0\n"
                    "Collision Count = 0\n"});
    fw.Signal(SIGINT);
    int status = 0;
    EXPECT_TRUE(fw.WaitExit(&status));
}

} // namespace
