// The host COM back end against a pseudo-terminal peer: bytes both ways,
// breaks, the refusals, a peer that does not read or goes away, and the
// "urt" commands on a host port.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "board/urt/urt.h"
#include "board/urt/urt_fixture.h"
#include "board/urt/urt_private.h"
#include "host/process.h"
#include "host/serial.h"
#include "support/pty_peer.h"

namespace {

using namespace urt_test;
using namespace std::chrono_literals;

using pty_peer::Pty;

// The command line of the test: port 100 on the pty, 101 on a path that does
// not exist, 102 on a file that is no terminal, the others unnamed.
void Boot(const Pty& pty) {
    static std::vector<std::string> args;
    static std::vector<char*> argv;
    args = {"ctpfw", "-serial100=" + pty.path, "-serial101=/nonexistent/tty",
            "-serial102=/dev/null"};
    argv.clear();
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    HOST_ArgsSet(static_cast<int>(argv.size()), argv.data());
    BootUrt();
}

// One serial call made in the console task, waited for to its end: a write
// or a close gives the CPU up while the device sends the bytes.
u16 CallToEnd(std::function<u16()> call) {
    u16 status = 0xFFFF;
    bool done = false;
    InTask([&] {
        status = call();
        done = true;
    });
    for (int i = 0; i < 400 && !done; ++i) {
        std::this_thread::sleep_for(5ms);
        console_test::Advance(1);
    }
    return status;
}

// Waits (host time) until port 100 holds `count` received bytes.
bool WaitReceived(u32 count) {
    for (int i = 0; i < 400; ++i) {
        u32 waiting = 0;
        Call([&] { return URT_RxCountGet(100, &waiting); });
        if (waiting >= count) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(UrtNt, BytesBothWays) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    Boot(pty);
    ASSERT_EQ(0, Call([] { return URT_PortOpen(100, 9600, 0, 16, 16); }));
    u32 baud = 0;
    EXPECT_EQ(0, Call([&] { return URT_BaudRateGet(100, &baud); }));
    EXPECT_EQ(9600u, baud);

    u32 taken = 0;
    EXPECT_EQ(0, CallToEnd([&] {
                  return URT_BufferWrite(100, reinterpret_cast<const u8*>("hello"), 5, &taken);
              }));
    EXPECT_EQ(5u, taken);
    EXPECT_EQ(0, CallToEnd([] { return URT_StringPut(100, ", peer"); }));
    EXPECT_EQ("hello, peer", pty.Read(11));

    char c = 0;
    EXPECT_EQ(URT_PIPE_FAILED, Call([&] { return URT_CharGet(100, &c); }));
    EXPECT_EQ(static_cast<char>(0xFF), c);
    u8 buffer[32] = {};
    u32 count = 9;
    EXPECT_EQ(0, Call([&] { return URT_BufferRead(100, buffer, 32, &count); }));
    EXPECT_EQ(0u, count);

    pty.Write("abc\xff");
    ASSERT_TRUE(WaitReceived(4));
    EXPECT_EQ(0, Call([&] { return URT_CharGet(100, &c); }));
    EXPECT_EQ('a', c);
    EXPECT_EQ(0, Call([&] { return URT_BufferRead(100, buffer, 32, &count); }));
    EXPECT_EQ("bc\xff", std::string(reinterpret_cast<char*>(buffer), count));

    UrtPortStatistics s{};
    Call([&] { return URT_StatisticsGet(100, &s); });
    EXPECT_EQ(11u, s.tx_characters);
    EXPECT_EQ(4u, s.rx_characters);
    EXPECT_EQ(1u, s.port_opens);

    // The input queue holds the receive size; the rest waits in the device.
    pty.Write(std::string(40, 'q'));
    ASSERT_TRUE(WaitReceived(16));
    std::this_thread::sleep_for(20ms);
    u32 waiting = 0;
    Call([&] { return URT_RxCountGet(100, &waiting); });
    EXPECT_EQ(16u, waiting);
    u32 total = 0;
    for (int i = 0; i < 400 && total < 40; ++i) {
        Call([&] { return URT_BufferRead(100, buffer, 32, &count); });
        total += count;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(40u, total);
}

TEST(UrtNt, Refusals) {
    Pty pty;
    Boot(pty);
    struct {
        u32 port;
        u32 baud;
        u16 status;
    } opens[] = {
        {101, 9600, URT_UART_DISABLED},   // no such device
        {102, 9600, URT_UART_DISABLED},   // not a terminal
        {103, 9600, URT_INVALID_PORT},    // no device named
        {100, 12345, URT_ILLEGAL_OPTION}, // no such rate
        {110, 9600, URT_INVALID_PORT},
    };
    for (const auto& o : opens) {
        EXPECT_EQ(o.status, Call([&] { return URT_PortOpen(o.port, o.baud, 0, 16, 16); }))
            << o.port;
    }
    u32 baud = 0;
    EXPECT_EQ(URT_NOT_OPEN, Call([&] { return URT_BaudRateGet(100, &baud); }));
    EXPECT_EQ(URT_NOT_OPEN, Call([] { return URT_PortClose(100); }));

    ASSERT_EQ(0, Call([] { return URT_PortOpen(100, 57600, 0, 16, 16); }));
    EXPECT_EQ(URT_INVALID_PORT, Call([] { return URT_PortOpen(100, 57600, 0, 16, 16); }));
    EXPECT_EQ(URT_ILLEGAL_OPTION, Call([] { return URT_BaudRateSet(100, 12345); }));
    EXPECT_EQ(0, Call([] { return URT_BaudRateSet(100, 19200); }));
    EXPECT_EQ(0, Call([&] { return URT_BaudRateGet(100, &baud); }));
    EXPECT_EQ(19200u, baud);

    // Kind 6 is kept, never used: the caller's slot stays as it was.
    UrtTxStart slot = nullptr;
    EXPECT_EQ(0, Call([&] {
                  return URT_PortControl(100, URT_TX_READY_HOOK, 1, &slot, nullptr,
                                         reinterpret_cast<UrtControlFunction>(+[](void*) {}));
              }));
    EXPECT_EQ(nullptr, slot);
    u16 lines = 7;
    EXPECT_EQ(0, Call([&] { return URT_ModemControl(100, 3, 0, &lines); }));
    EXPECT_EQ(0, lines);
    EXPECT_EQ(URT_ILLEGAL_OPTION, Call([] { return URT_BreakControl(100, 4, nullptr); }));
    EXPECT_EQ(0, Call([] { return URT_BreakControl(100, URT_BREAK_START, nullptr); }));
    EXPECT_EQ(0, Call([] { return URT_BreakControl(100, URT_BREAK_STOP, nullptr); }));
}

// A break reaches the port through its receive thread and an interrupt; a
// reopened port has a new thread.
TEST(UrtNt, BreakSeenOncePerBreak) {
    Pty pty;
    Boot(pty);
    for (int open = 0; open < 2; ++open) {
        ASSERT_EQ(0, Call([] { return URT_PortOpen(100, 57600, 0, 16, 16); }));
        ASSERT_EQ(1u, HOST_SerialBreakInject(pty.path.c_str()));
        u8 flag = 0;
        EXPECT_EQ(0, Call([&] { return URT_BreakControl(100, URT_BREAK_RECEIVED, &flag); }));
        EXPECT_EQ(1, flag);
        EXPECT_EQ(0, Call([&] { return URT_BreakControl(100, URT_BREAK_RECEIVED, &flag); }));
        EXPECT_EQ(0, flag);
        ASSERT_EQ(0, CallToEnd([] { return URT_PortClose(100); }));
    }
    EXPECT_EQ(0u, HOST_SerialBreakInject(pty.path.c_str()));
    UrtPortStatistics s{};
    Call([&] { return URT_StatisticsGet(100, &s); });
    EXPECT_EQ(2u, s.port_opens);
    EXPECT_EQ(2u, s.port_closes);
}

// A write to a peer that does not read gives the CPU up until the peer
// reads; a peer that has gone makes writes fail, and the firmware goes on.
TEST(UrtNt, SlowAndVanishedPeers) {
    Pty pty;
    Boot(pty);
    ASSERT_EQ(0, Call([] { return URT_PortOpen(100, 57600, 0, 16, 16); }));
    static const std::string big(200000, 'w');
    u16 status = 0xFFFF;
    InTask([&] {
        u32 taken = 0;
        status = URT_BufferWrite(100, reinterpret_cast<const u8*>(big.data()),
                                 static_cast<u32>(big.size()), &taken);
    });
    EXPECT_EQ(0xFFFF, status); // still writing, and the CPU is free
    EXPECT_EQ(big.size(), pty.Read(big.size(), 10s).size());
    for (int i = 0; i < 400 && status == 0xFFFF; ++i) {
        console_test::Advance(1);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(0, status);

    pty.Close();
    EXPECT_EQ(URT_PIPE_FAILED, CallToEnd([] { return URT_CharPut(100, 'x'); }));
    EXPECT_EQ(URT_PIPE_FAILED, CallToEnd([] { return URT_StringPut(100, "gone"); }));
    EXPECT_EQ(0, CallToEnd([] { return URT_PortClose(100); }));
}

// Runs a line to its end: a handler that writes to the device gives the CPU
// up meanwhile.
std::string RunToEnd(const std::string& line) {
    std::string printed = console_test::Run(line);
    for (int i = 0; i < 400 && printed.find("*** Command") == std::string::npos; ++i) {
        std::this_thread::sleep_for(5ms);
        printed += console_test::Advance(1);
    }
    return printed;
}

TEST(UrtNt, ConsoleCommandsOnAHostPort) {
    Pty pty;
    Boot(pty);
    const std::string complete = "*** Command Complete\n";
    EXPECT_EQ(complete, console_test::Run("urt open 100"));
    EXPECT_EQ("  Attempting to write 3 bytes of data to port 100\n"
              "  3 bytes send to port 100\n" +
                  complete,
              RunToEnd("urt transmit 100 41 42 43"));
    EXPECT_EQ("ABC", pty.Read(3));
    pty.Write("xyz");
    ASSERT_TRUE(WaitReceived(3));
    EXPECT_EQ("  3 bytes received from serial port 100\n"
              "  Data: 78 79 7a\n" +
                  complete,
              console_test::Run("urt receive 100 10"));
    const std::string diag = console_test::Run("urt diag 100");
    EXPECT_NE(std::string::npos, diag.find("Port #100,  Actual Baud Rate = 57600 \n"));
    EXPECT_NE(std::string::npos,
              diag.find("Tx Characters             3    Rx Characters             3\n"));
    HOST_SerialBreakInject(pty.path.c_str());
    EXPECT_EQ("Break received\n" + complete, console_test::Run("urt break status 100"));
    EXPECT_EQ(complete, RunToEnd("urt close 100"));
}

// "urt Tx" opens the port, writes the test string and closes the port: the
// peer receives the whole string every time, though the port was closed
// right after the write reported it sent.
TEST(UrtNt, TestStringArrivesWholeEveryTime) {
    Pty pty;
    Boot(pty);
    const std::string sent = "\r\nThis is the test string being sent out";
    for (int run = 0; run < 25; ++run) {
        EXPECT_EQ("Serial Port opened OK\n"
                  "This is the test string being sent out\n"
                  "Test string sent out OK\n"
                  "*** Command Complete\n",
                  RunToEnd("urt Tx 100"))
            << run;
        ASSERT_EQ(sent, pty.Read(sent.size(), 2s)) << run;
    }
    UrtPortStatistics s{};
    Call([&] { return URT_StatisticsGet(100, &s); });
    EXPECT_EQ(25u, s.port_closes);
}

// A device that cannot be opened is named once, with the host's reason,
// before the failure's code.
TEST(UrtNt, AnUnopenableDeviceIsNamedWithTheReason) {
    Pty pty;
    Boot(pty);
    struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"urt open 101", "Cannot open /nonexistent/tty for port 101: No such file or directory\n"},
        {"urt open 102", "Cannot open /dev/null for port 102: Inappropriate ioctl for device\n"},
    };
    for (const auto& c : cases) {
        const std::string printed = console_test::Run(c.line);
        const std::size_t at = printed.find(c.reason);
        EXPECT_EQ(0u, at) << printed;
        EXPECT_EQ(std::string::npos, printed.find(c.reason, at + 1)) << printed;
        EXPECT_NE(std::string::npos, printed.find("36204")) << printed;
    }
    // A port without a device and a port that opens print no such line.
    EXPECT_EQ(std::string::npos, console_test::Run("urt open 103").find("Cannot open"));
    EXPECT_EQ("*** Command Complete\n", console_test::Run("urt open 100"));
}

// A host call that cannot fail did: its line and error, the host's text,
// and exit status 1.
TEST(UrtNtDeathTest, FatalPathTexts) {
    EXPECT_EXIT(URTNT_Fatal(321, EIO), testing::ExitedWithCode(1),
                "Fatal Error: File=Src\\\\URTNT Line=321 Error=5\n"
                "\\[Ack! Fatal NT Error!\\] Fatal Error: File=Src\\\\URTNT Line=321 Error=5\n"
                "(.|\n)*\\[Fatal Error Details\\] Input/output error");
}

} // namespace
