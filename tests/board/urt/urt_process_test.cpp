// The running firmware with serial devices named on its command line: a
// host COM port and a board UART channel, each on a pseudo-terminal.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/firmware_process.h"
#include "support/pty_peer.h"

namespace {

using namespace firmware_process;

const std::string kComplete = "*** Command Complete";

using pty_peer::Pty;

// Types a line and waits for its completion line (the `count`th in all).
void Command(Process& fw, const std::string& line, std::size_t count) {
    fw.Type(line + "\r");
    ASSERT_TRUE(fw.WaitFor(kComplete, 30s, count)) << line << "\n" << fw.Output();
}

TEST(UrtProcess, HostAndBoardPortsOnPseudoTerminals) {
    Pty com;
    Pty board;
    ASSERT_FALSE(com.path.empty());
    ASSERT_FALSE(board.path.empty());
    Process fw(Input::Pipe, {"-serial100=" + com.path, "-serial53=" + board.path});
    ASSERT_TRUE(fw.Started());
    std::size_t done = 0;
    Command(fw, "access expert", ++done);

    Command(fw, "urt open 100", ++done);
    Command(fw, "urt transmit 100 41 42 43", ++done);
    EXPECT_EQ("ABC", com.Read(3));
    com.Write("hi");
    std::this_thread::sleep_for(200ms);
    Command(fw, "urt receive 100 10", ++done);
    EXPECT_NE(std::string::npos, fw.Output().find("  2 bytes received from serial port 100\n"
                                                  "  Data: 68 69\n"));
    Command(fw, "urt diag 100", ++done);
    EXPECT_NE(std::string::npos, fw.Output().find("Port #100,  Actual Baud Rate = 57600 \n"));

    Command(fw, "urt open 53", ++done);
    Command(fw, "urt transmit 53 6f 6b", ++done);
    EXPECT_EQ("ok", board.Read(2));
    board.Write("board");
    std::this_thread::sleep_for(200ms);
    Command(fw, "urt receive 53 5", ++done);
    EXPECT_NE(std::string::npos, fw.Output().find("  5 bytes received from serial port 53\n"
                                                  "  Data: 62 6f 61 72 64\n"));

    fw.Signal(SIGINT);
    int status = 0;
    EXPECT_TRUE(fw.WaitExit(&status));
}

} // namespace
