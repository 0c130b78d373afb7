// The board UART driver against the 16550 channel model: rings both ways,
// overflows, hooks and callbacks, breaks, modem lines.

#include <string>
#include <vector>

#include "board/urt/urt.h"
#include "board/urt/urt_fixture.h"
#include "host/board.h"
#include "host/uart_model.h"

namespace {

using namespace urt_test;

std::string Sent(HostUart uart) {
    u8 buffer[4096];
    const u32 n = HOST_UartLineTake(uart, buffer, sizeof buffer);
    return std::string(reinterpret_cast<const char*>(buffer), n);
}

void Arrive(HostUart uart, const std::string& text, u8 errors = 0) {
    HOST_UartLineReceive(uart, reinterpret_cast<const u8*>(text.data()),
                         static_cast<u32>(text.size()), errors);
}

UrtPortStatistics Statistics(u32 port) {
    UrtPortStatistics s{};
    Call([&] { return URT_StatisticsGet(port, &s); });
    return s;
}

template <class F> UrtControlFunction Fn(F f) {
    return reinterpret_cast<UrtControlFunction>(f);
}

// Everything the hooks and callbacks of a test saw, in order.
std::string g_seen;

TEST(UrtMce, OpenProgramsTheDivisorAndRefusesRatesTheLatchCannotHold) {
    BootUrt();
    EXPECT_EQ(0, Call([] { return URT_PortOpen(52, 57600, 0, 16, 16); }));
    u32 baud = 0;
    Call([&] { return URT_BaudRateGet(52, &baud); });
    EXPECT_EQ(57142u, baud);
    EXPECT_EQ(URT_ILLEGAL_OPTION, Call([] { return URT_PortOpen(53, 0, 0, 16, 16); }));
    EXPECT_EQ(URT_ILLEGAL_OPTION, Call([] { return URT_PortOpen(53, 12, 0, 16, 16); }));
    EXPECT_EQ(URT_NOT_OPEN, Call([] { return URT_TxFlush(53); }));
    EXPECT_EQ(1u, Statistics(52).port_opens);
    EXPECT_EQ(0u, Statistics(53).port_opens);
}

// 40 bytes through a 16-byte ring: the writer waits (a tick at a time) for
// the interrupt routine to drain it; every byte goes out once, in order.
TEST(UrtMce, TransmitRingDrainsThroughTheInterruptRoutine) {
    BootUrt();
    ASSERT_EQ(0, Call([] { return URT_PortOpen(50, 57600, 0, 16, 16); }));
    std::string data;
    for (int i = 0; i < 40; ++i) {
        data += static_cast<char>('A' + i % 26);
    }
    u16 status = 0xFFFF;
    u32 taken = 0;
    InTask([&] {
        status = URT_BufferWrite(50, reinterpret_cast<const u8*>(data.data()), 40, &taken);
    });
    console_test::Advance(10);
    EXPECT_EQ(0, status);
    EXPECT_EQ(40u, taken);
    EXPECT_EQ(data, Sent(HostUart::Ace0));
    u32 pending = 99;
    Call([&] { return URT_TxCountGet(50, &pending); });
    EXPECT_EQ(0u, pending);
    const UrtPortStatistics s = Statistics(50);
    EXPECT_EQ(40u, s.tx_characters);
    EXPECT_GE(s.tx_interrupts, 2u);
    EXPECT_GE(s.tx_overflows, 1u);
}

// With the transmitter-empty interrupt off nothing drains a full ring.
TEST(UrtMce, FullRingWithTheTransmitterInterruptOffFailsAtOnce) {
    BootUrt();
    ASSERT_EQ(0, Call([] { return URT_PortOpen(53, 9600, 0, 4, 16); }));
    const u16 status = Call([] {
        URT_StringPut(53, "abcde"); // one byte in the transmitter, four in the ring
        HOST_BoardWrite8(HostBoardBlock::Ace, 3 * HOST_BOARD_ACE_CHANNEL_STRIDE + 1, 0x0D);
        return URT_CharPut(53, 'f');
    });
    EXPECT_EQ(URT_PIPE_FAILED, status);
    EXPECT_EQ(1u, Statistics(53).tx_overflows);
}

TEST(UrtMce, PolledTransmitNeedsNoRing) {
    BootUrt();
    ASSERT_EQ(0, Call([] { return URT_PortOpen(51, 9600, URT_MODE_POLLED, 16, 16); }));
    EXPECT_EQ(0, Call([] { return URT_StringPut(51, "polled"); }));
    EXPECT_EQ("polled", Sent(HostUart::Ace1));
    u32 pending = 99;
    EXPECT_EQ(0, Call([&] { return URT_TxCountGet(51, &pending); }));
    EXPECT_EQ(0u, pending);
    EXPECT_EQ(0, Call([] { return URT_PortClose(51); }));
    EXPECT_EQ(0, Call([] { return URT_PortClose(51); }));
    EXPECT_EQ(1u, Statistics(51).port_closes);
}

// A flood fills the ring and the rest is counted, never stored; characters
// with line errors are dropped and counted once per error interrupt.
TEST(UrtMce, ReceiveRingCountsOverflowsAndDropsBadCharacters) {
    BootUrt();
    ASSERT_EQ(0, Call([] { return URT_PortOpen(51, 57600, 0, 16, 16); }));
    Arrive(HostUart::Ace1, "bad", 0x08);
    Arrive(HostUart::Ace1, std::string(40, 'x'));
    console_test::Advance(2);
    u32 waiting = 0;
    Call([&] { return URT_RxCountGet(51, &waiting); });
    EXPECT_EQ(16u, waiting);
    UrtPortStatistics s = Statistics(51);
    EXPECT_EQ(16u, s.rx_characters);
    EXPECT_EQ(24u, s.rx_overflows);
    EXPECT_GE(s.rx_errors, 1u);
    EXPECT_GE(s.error_interrupts, 1u);

    u8 buffer[20] = {};
    u32 count = 0;
    EXPECT_EQ(URT_PIPE_FAILED, Call([&] { return URT_BufferRead(51, buffer, 20, &count); }));
    EXPECT_EQ(16u, count);
    EXPECT_EQ(std::string(16, 'x'), std::string(reinterpret_cast<char*>(buffer), 16));

    char c = 0;
    EXPECT_EQ(URT_PIPE_FAILED, Call([&] { return URT_CharGet(51, &c); }));
    Arrive(HostUart::Ace1, "yz");
    console_test::Advance(1);
    EXPECT_EQ(0, Call([&] { return URT_CharGet(51, &c); }));
    EXPECT_EQ('y', c);
    EXPECT_EQ(0, Call([] { return URT_RxFlush(51); }));
    EXPECT_EQ(URT_PIPE_FAILED, Call([&] { return URT_CharGet(51, &c); }));
}

// The receive hook takes 16 characters per pass; the receive-count callback,
// in a slot of its own, runs once per hook pass with its own arguments.
TEST(UrtMce, ReceiveHookTakesSixteenCharactersPerPass) {
    BootUrt();
    g_seen.clear();
    static int marker = 0;
    ASSERT_EQ(
        0, Call([] {
            URT_PortOpen(52, 57600, 0, 16, 16);
            URT_PortControl(52, URT_RX_COUNT_CALLBACK, 3, &marker, nullptr,
                            Fn(+[](void* arg1, void*) { g_seen += arg1 == &marker ? "|" : "?"; }));
            return URT_PortControl(52, URT_RX_CHAR_HOOK, 0, nullptr, nullptr,
                                   Fn(+[](u8* c, void*) { g_seen += static_cast<char>(*c); }));
        }));
    Arrive(HostUart::Ace2, "ABCDEFGHIJKLMNOPQRST");
    console_test::Advance(1);
    EXPECT_EQ("ABCDEFGHIJKLMNOP|QRST|", g_seen);
    u32 waiting = 99;
    Call([&] { return URT_RxCountGet(52, &waiting); });
    EXPECT_EQ(0u, waiting);

    // A new open removes every hook: the characters go to the ring again.
    ASSERT_EQ(0, Call([] { return URT_PortOpen(52, 57600, 0, 16, 16); }));
    Arrive(HostUart::Ace2, "uv");
    console_test::Advance(1);
    Call([&] { return URT_RxCountGet(52, &waiting); });
    EXPECT_EQ(2u, waiting);
    EXPECT_EQ("ABCDEFGHIJKLMNOP|QRST|", g_seen);
}

// The transmitter-ready hook sends through the channel's transmit start.
UrtTxStart g_start = nullptr;
const char* g_next = nullptr;

TEST(UrtMce, TransmitterReadyHookSendsThroughTheTransmitStart) {
    BootUrt();
    g_next = "hooked";
    ASSERT_EQ(0, Call([] {
                  URT_PortOpen(53, 57600, 0, 16, 16);
                  return URT_PortControl(53, URT_TX_READY_HOOK, 0, &g_start, nullptr,
                                         Fn(+[](void*) {
                                             if (*g_next != '\0') {
                                                 g_start(static_cast<u8>(*g_next++));
                                             } else {
                                                 g_start(URT_TX_STOP);
                                             }
                                         }));
              }));
    ASSERT_NE(nullptr, g_start);
    InTask([] { g_start(static_cast<u16>('>')); });
    console_test::Advance(10);
    EXPECT_EQ(">hooked", Sent(HostUart::Ace3));
    EXPECT_EQ(7u, Statistics(53).tx_characters);
}

// The transmit-count callback runs each time its count of bytes went out,
// and once more at the interrupt after the last byte.
TEST(UrtMce, TransmitCountCallback) {
    BootUrt();
    static int calls = 0;
    ASSERT_EQ(0, Call([] {
                  URT_PortOpen(50, 57600, 0, 64, 16);
                  return URT_PortControl(50, URT_TX_COUNT_CALLBACK, 10, nullptr, nullptr,
                                         Fn(+[](void*, void*) { ++calls; }));
              }));
    EXPECT_EQ(0, Call([] { return URT_StringPut(50, "0123456789012345678901"); }));
    console_test::Advance(5);
    EXPECT_EQ(22u, Sent(HostUart::Ace0).size());
    // The first byte goes out at the transmitter start; the routine then moves
    // 15 (one call at 10), 6 (one call at 20) and none (run down: one call).
    EXPECT_EQ(3, calls);
}

TEST(UrtMce, BreaksReceivedAndSent) {
    BootUrt();
    g_seen.clear();
    ASSERT_EQ(0, Call([] {
                  URT_PortOpen(52, 57600, 0, 16, 16);
                  return URT_PortControl(52, URT_BREAK_CALLBACK, 1, nullptr, nullptr,
                                         Fn(+[](void*, void*) { g_seen += "break"; }));
              }));
    HOST_UartLineBreak(HostUart::Ace2);
    console_test::Advance(1);
    EXPECT_EQ("break", g_seen);
    u8 flag = 9;
    EXPECT_EQ(0, Call([&] { return URT_BreakControl(52, URT_BREAK_RECEIVED, &flag); }));
    EXPECT_EQ(1, flag);
    EXPECT_EQ(0, Call([&] { return URT_BreakControl(52, URT_BREAK_RECEIVED, &flag); }));
    EXPECT_EQ(0, flag);
    u32 waiting = 99;
    Call([&] { return URT_RxCountGet(52, &waiting); });
    EXPECT_EQ(0u, waiting); // the break's character carries a framing error
    EXPECT_EQ(1u, Statistics(52).error_interrupts);

    EXPECT_EQ(0, Call([] { return URT_BreakControl(52, URT_BREAK_START, nullptr); }));
    EXPECT_TRUE(HOST_UartBreakSending(HostUart::Ace2));
    EXPECT_EQ(0, Call([] { return URT_BreakControl(52, URT_BREAK_STOP, nullptr); }));
    EXPECT_FALSE(HOST_UartBreakSending(HostUart::Ace2));
    EXPECT_EQ(URT_ILLEGAL_OPTION, Call([] { return URT_BreakControl(52, 4, nullptr); }));
}

TEST(UrtMce, ModemLinesAndTheirCallback) {
    BootUrt();
    static int changes = 0;
    ASSERT_EQ(0, Call([] {
                  URT_PortOpen(50, 57600, 0, 16, 16);
                  return URT_PortControl(50, URT_MODEM_CALLBACK, 1, nullptr, nullptr,
                                         Fn(+[](void*, void*) { ++changes; }));
              }));
    u16 lines = 0;
    EXPECT_EQ(0, Call([&] { return URT_ModemControl(50, 0x0C, 0, &lines); }));
    EXPECT_EQ(0, lines); // only DTR and RTS ever change
    EXPECT_EQ(0, Call([&] { return URT_ModemControl(50, 3, 0, &lines); }));
    EXPECT_EQ(0x300, lines);
    EXPECT_EQ(0, Call([&] { return URT_ModemControl(50, 0, 1, &lines); }));
    EXPECT_EQ(0x200, lines);

    HOST_UartModemLinesSet(HostUart::Ace0, 0xB0); // DCD, DSR, CTS
    console_test::Advance(1);
    EXPECT_EQ(1, changes);
    EXPECT_EQ(1u, Statistics(50).handshake_changes);
    EXPECT_EQ(0, Call([&] { return URT_ModemControl(50, 0, 0, &lines); }));
    EXPECT_EQ(0x2B0, lines);
}

// The head's channel (port 52) drives OUT1, the head's reset line, as well;
// OUT2, the interrupt line enable, stays set whatever the masks say, so the
// channel still receives.
TEST(UrtMce, TheHeadChannelDrivesItsResetLineAndKeepsItsInterrupts) {
    BootUrt();
    const auto mcr = [](u32 channel) {
        return HOST_Reg8Read(reinterpret_cast<uword>(HOST_BoardBlockGet(HostBoardBlock::Ace)) +
                             channel * HOST_BOARD_ACE_CHANNEL_STRIDE + 4);
    };
    ASSERT_EQ(0, Call([] { return URT_PortOpen(52, 9600, 0, 16, 16); }));
    ASSERT_EQ(0, Call([] { return URT_PortOpen(53, 9600, 0, 16, 16); }));
    u16 lines = 0xFFFF;
    EXPECT_EQ(0, Call([&] { return URT_ModemControl(52, 0x0C, 0, &lines); }));
    EXPECT_EQ(0x0C, mcr(2));
    EXPECT_EQ(0, lines); // the status word reports DTR and RTS only
    EXPECT_EQ(0, Call([&] { return URT_ModemControl(53, 0x0C, 0, &lines); }));
    EXPECT_EQ(0x08, mcr(3)); // other channels: only DTR and RTS change
    EXPECT_EQ(0, Call([&] { return URT_ModemControl(52, 0, 0x0C, &lines); }));
    EXPECT_EQ(0x08, mcr(2));
    Arrive(HostUart::Ace2, "R");
    console_test::Advance(1);
    char c = 0;
    EXPECT_EQ(0, Call([&] { return URT_CharGet(52, &c); }));
    EXPECT_EQ('R', c);
}

TEST(UrtMce, PortControlRefusesUnknownKindsAndClosedChannels) {
    BootUrt();
    auto callback = Fn(+[](void*, void*) {});
    EXPECT_EQ(URT_NOT_OPEN,
              Call([&] { return URT_PortControl(50, 1, 1, nullptr, nullptr, callback); }));
    ASSERT_EQ(0, Call([] { return URT_PortOpen(50, 57600, 0, 16, 16); }));
    EXPECT_EQ(URT_ILLEGAL_OPTION,
              Call([&] { return URT_PortControl(50, 0, 1, nullptr, nullptr, callback); }));
    EXPECT_EQ(URT_ILLEGAL_OPTION,
              Call([&] { return URT_PortControl(50, 7, 1, nullptr, nullptr, callback); }));
    char c = 0;
    EXPECT_EQ(URT_NOT_OPEN, Call([&] { return URT_CharGet(51, &c); }));
}

} // namespace
