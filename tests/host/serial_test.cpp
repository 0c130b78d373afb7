// Host serial devices over a pseudo-terminal, and a board UART channel
// bridged to one in real time: bytes both ways, breaks, the queue's bound,
// refused paths, a peer that goes away.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/board.h"
#include "host/kernel.h"
#include "host/process.h"
#include "host/serial.h"
#include "host/uart_model.h"
#include "support/pty_peer.h"

namespace {

using namespace std::chrono_literals;

using pty_peer::Pty;

// Polls `ready` for up to five seconds.
template <class F> bool Eventually(F ready) {
    for (int i = 0; i < 1000; ++i) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

std::string ReadAll(HostSerial* serial) {
    u8 buffer[64];
    const u32 n = HOST_SerialRead(serial, buffer, sizeof buffer);
    return std::string(reinterpret_cast<char*>(buffer), n);
}

TEST(HostSerial, BytesBothWaysAndTheQueueBound) {
    Pty pty;
    int error = 0;
    HostSerial* serial = HOST_SerialOpen(pty.path.c_str(), 8, &error);
    ASSERT_NE(nullptr, serial) << error;
    EXPECT_EQ(0, HOST_SerialWrite(serial, reinterpret_cast<const u8*>("out\xff"), 4));
    EXPECT_EQ("out\xff", pty.Read(4));

    pty.Write(std::string("in\xff\x00z", 5));
    ASSERT_TRUE(Eventually([&] { return HOST_SerialAvailable(serial) == 5; }));
    EXPECT_EQ(std::string("in\xff\x00z", 5), ReadAll(serial));

    // Twenty bytes against an eight-byte queue: the rest waits in the device.
    pty.Write("abcdefghijklmnopqrst");
    ASSERT_TRUE(Eventually([&] { return HOST_SerialAvailable(serial) == 8; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(8u, HOST_SerialAvailable(serial));
    std::string got;
    ASSERT_TRUE(Eventually([&] {
        got += ReadAll(serial);
        return got.size() == 20;
    }));
    EXPECT_EQ("abcdefghijklmnopqrst", got);
    EXPECT_EQ(0, HOST_SerialBaudSet(serial, 19200));
    EXPECT_EQ(19200u, HOST_SerialBaudGet(serial));
    EXPECT_EQ(EINVAL, HOST_SerialBaudSet(serial, 12345));
    HOST_SerialClose(serial);
}

std::atomic<int> g_breaks{0};

TEST(HostSerial, BreaksAndAVanishedPeer) {
    Pty pty;
    int error = 0;
    HostSerial* serial = HOST_SerialOpen(pty.path.c_str(), 16, &error);
    ASSERT_NE(nullptr, serial);
    HOST_SerialNotice(
        serial, [](void*, bool brk) { g_breaks += brk ? 1 : 0; }, nullptr);
    EXPECT_EQ(1u, HOST_SerialBreakInject(pty.path.c_str()));
    EXPECT_EQ(1, g_breaks.load());
    EXPECT_EQ(1u, HOST_SerialBreaksTake(serial));
    EXPECT_EQ(0u, HOST_SerialBreaksTake(serial));
    EXPECT_EQ(0u, HOST_SerialAvailable(serial)); // a break is no data

    pty.Close();
    EXPECT_EQ(EIO, HOST_SerialWrite(serial, reinterpret_cast<const u8*>("x"), 1));
    HOST_SerialClose(serial);
    EXPECT_EQ(0u, HOST_SerialBreakInject(pty.path.c_str()));
}

TEST(HostSerial, RefusesWhatIsNoTerminal) {
    int error = 0;
    EXPECT_EQ(nullptr, HOST_SerialOpen("/dev/null", 16, &error));
    EXPECT_EQ(ENOTTY, error);
    EXPECT_EQ(nullptr, HOST_SerialOpen("/nonexistent/tty", 16, &error));
    EXPECT_EQ(ENOENT, error);
}

// The interrupt routine of channel 0 in this test: takes what the channel
// reports, as a driver would.
std::mutex g_lock;
std::string g_received;
int g_line_breaks = 0;

u8 Reg(u32 reg) {
    return HOST_BoardRead8(HostBoardBlock::Ace, reg);
}

void ChannelLisr(INT) {
    for (u8 iir = Reg(2); (iir & 1) == 0; iir = Reg(2)) {
        if ((iir & 0x0F) == 0x06 && (Reg(5) & 0x10) != 0) {
            std::lock_guard<std::mutex> lk(g_lock);
            ++g_line_breaks;
        }
        while ((iir & 0x0F) == 0x04 && (Reg(5) & 0x01) != 0) {
            const bool error = (Reg(5) & 0x0E) != 0;
            const char c = static_cast<char>(Reg(0));
            if (!error) {
                std::lock_guard<std::mutex> lk(g_lock);
                g_received += c;
            }
        }
    }
}

// In real time the model's thread raises the channel's interrupt for what
// comes from the bridged terminal.
TEST(HostUartModel, BridgedChannelInRealTime) {
    Pty pty;
    static std::string option;
    option = "-serial50=" + pty.path;
    static char* argv[] = {const_cast<char*>("ctpfw"), option.data()};
    HOST_ArgsSet(2, argv);
    HOST_KernelInitialize(
        HostTime::Real, [](VOID*) { NU_Register_LISR(HOST_UART_ACE_VECTOR, ChannelLisr, nullptr); },
        nullptr);
    HOST_KernelStart();

    HOST_BoardWrite8(HostBoardBlock::Ace, 3, 0x03); // 8N1
    HOST_BoardWrite8(HostBoardBlock::Ace, 4, 0x08); // OUT2
    HOST_BoardWrite8(HostBoardBlock::Ace, 1, 0x05); // receive data, line status
    pty.Write("bridged");
    EXPECT_TRUE(Eventually([] {
        std::lock_guard<std::mutex> lk(g_lock);
        return g_received == "bridged";
    }));
    EXPECT_EQ(1u, HOST_SerialBreakInject(pty.path.c_str()));
    EXPECT_TRUE(Eventually([] {
        std::lock_guard<std::mutex> lk(g_lock);
        return g_line_breaks == 1;
    }));
    HOST_BoardWrite8(HostBoardBlock::Ace, 0, 'k');
    EXPECT_EQ("k", pty.Read(1));
    std::lock_guard<std::mutex> lk(g_lock);
    EXPECT_EQ("bridged", g_received); // the break's character carries a framing error
    HOST_TickStop();
}

} // namespace
