// The running firmware with serial devices named on its command line: a
// host COM port and a board UART channel, each on a pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/firmware_process.h"

namespace {

using namespace firmware_process;

const std::string kComplete = "*** Command Complete";

struct Pty {
    int master = -1;
    std::string path;

    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
            path = ptsname(master);
        }
    }
    ~Pty() {
        if (master >= 0) {
            close(master);
        }
    }
    std::string Read(std::size_t length) const {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (got.size() < length && std::chrono::steady_clock::now() < end) {
            pollfd in = {master, POLLIN, 0};
            char buffer[256];
            if (poll(&in, 1, 10) == 1) {
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0) {
                    got.append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        return got;
    }
    void Write(const std::string& text) const {
        ASSERT_EQ(static_cast<ssize_t>(text.size()), write(master, text.data(), text.size()));
    }
};

// Types a line and waits for its completion line (the `count`th in all).
void Command(Process& fw, const std::string& line, std::size_t count) {
    fw.Type(line + "\r");
    ASSERT_TRUE(fw.WaitFor(kComplete, 10s, count)) << line << "\n" << fw.Output();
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
