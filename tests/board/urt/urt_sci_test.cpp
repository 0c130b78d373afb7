// The CPU serial-port driver against the SCI model: divisor, pipes both
// ways, hooks, the port's refusals.

#include <string>

#include "board/urt/urt.h"
#include "board/urt/urt_fixture.h"
#include "host/board.h"
#include "host/uart_model.h"

namespace {

using namespace urt_test;

// Takes up to 256 bytes that the SCI model has put on its line and returns them as a string, sized
// by the count the model reports.
std::string Sent() {
    u8 buffer[256];
    const u32 n = HOST_UartLineTake(HostUart::Sci, buffer, sizeof buffer);
    return std::string(reinterpret_cast<const char*>(buffer), n);
}

// Feeds text to the SCI model as if it came in on its line; `errors` goes with every character of
// the call, so "ab" sent with 0x02 counts two receive errors.
void Arrive(const std::string& text, u8 errors = 0) {
    HOST_UartLineReceive(HostUart::Sci, reinterpret_cast<const u8*>(text.data()),
                         static_cast<u32>(text.size()), errors);
}

// Reads port 1's counters through the console task; the struct starts zeroed, so a failing call
// yields zeros rather than garbage.
UrtPortStatistics Statistics() {
    UrtPortStatistics s{};
    Call([&] { return URT_StatisticsGet(1, &s); });
    return s;
}

TEST(UrtSci, DivisorAndReportedRate) {
    BootUrt();
    const struct {
        u32 baud;
        u16 sccr0;
        u32 reported;
    } cases[] = {
        {9600, 65, 9615},
        {57600, 11, 56818},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(0, Call([&] { return URT_PortOpen(1, c.baud, 0, 16, 16); }));
        // The divisor lands in the QSM's SCCR0 register, and the rate read back is worked out from
        // that divisor, not echoed from the request: 9600 reports 9615 and 57600 reports 56818.
        EXPECT_EQ(c.sccr0, HOST_BoardRead16(HostBoardBlock::Qsm, HOST_QSM_SCCR0));
        u32 baud = 0;
        EXPECT_EQ(0, Call([&] { return URT_BaudRateGet(1, &baud); }));
        EXPECT_EQ(c.reported, baud);
    }
    // A rate of zero is refused at open with the same code that a rate whose divisor does not fit
    // gets from a later rate change.
    EXPECT_EQ(URT_ILLEGAL_OPTION, Call([] { return URT_PortOpen(1, 0, 0, 16, 16); }));
    EXPECT_EQ(URT_ILLEGAL_OPTION, Call([] { return URT_BaudRateSet(1, 75); })); // 8333 > 13 bits
}

TEST(UrtSci, Refusals) {
    BootUrt();
    EXPECT_EQ(URT_INVALID_PORT, Call([] { return URT_PortOpen(2, 9600, 0, 16, 16); }));
    // Break kind 1 is an illegal option on port 1 but an invalid port on port 2, so the port
    // number is judged before the kind.
    EXPECT_EQ(URT_ILLEGAL_OPTION, Call([] { return URT_BreakControl(1, 1, nullptr); }));
    EXPECT_EQ(URT_INVALID_PORT, Call([] { return URT_BreakControl(2, 1, nullptr); }));
    auto callback = reinterpret_cast<UrtControlFunction>(+[](void*, void*) {});
    // Before open, control kind 3 fails as not open; after open it fails as an illegal option, so
    // the open state is checked before the kind.
    EXPECT_EQ(URT_NOT_OPEN,
              Call([&] { return URT_PortControl(1, 3, 1, nullptr, nullptr, callback); }));
    ASSERT_EQ(0, Call([] { return URT_PortOpen(1, 9600, 0, 16, 16); }));
    EXPECT_EQ(URT_ILLEGAL_OPTION,
              Call([&] { return URT_PortControl(1, 3, 1, nullptr, nullptr, callback); }));
    // The SCI port offers no modem lines: modem control is refused as an invalid port even while
    // it is open.
    EXPECT_EQ(URT_INVALID_PORT, Call([] { return URT_ModemControl(1, 1, 0, nullptr); }));
    EXPECT_EQ(0, Call([] { return URT_PortClose(1); }));
    // Starts at 9 to show that the count is cleared to 0 even though the closed port is refused.
    u32 count = 9;
    EXPECT_EQ(URT_INVALID_PORT, Call([&] { return URT_RxCountGet(1, &count); }));
    EXPECT_EQ(0u, count);
    char c = 0;
    EXPECT_EQ(URT_NOT_OPEN, Call([&] { return URT_CharGet(1, &c); }));
    EXPECT_EQ(1u, Statistics().port_closes);
}

TEST(UrtSci, PolledOpenSendsWithoutATransmitPipe) {
    BootUrt();
    // Polled mode makes no transmit pipe, so nothing is ever pending and the string reaches the
    // line within the five ticks advanced.
    ASSERT_EQ(0, Call([] { return URT_PortOpen(1, 9600, URT_MODE_POLLED, 16, 16); }));
    u32 pending = 99;
    EXPECT_EQ(0, Call([&] { return URT_TxCountGet(1, &pending); }));
    EXPECT_EQ(0u, pending);
    u16 status = 0xFFFF;
    InTask([&] { status = URT_StringPut(1, "poll"); });
    console_test::Advance(5);
    EXPECT_EQ(0, status);
    EXPECT_EQ("poll", Sent());
    EXPECT_EQ(0, Call([] { return URT_TxFlush(1); }));
}

// A full pipe makes the writer sleep until the interrupt routine drains it,
// one character a tick here: longer than the writer's bound, which counts
// only ticks without progress.
TEST(UrtSci, TransmitPipeDrainsThroughTheInterruptRoutine) {
    BootUrt();
    // An 8-byte transmit pipe against 150 characters makes the writer find it full at least once,
    // which the tx_overflows count records.
    ASSERT_EQ(0, Call([] { return URT_PortOpen(1, 57600, 0, 8, 16); }));
    std::string data;
    for (int i = 0; i < 150; ++i) {
        data += static_cast<char>('a' + i % 26);
    }
    u16 status = 0xFFFF;
    u32 taken = 0;
    InTask([&] {
        status = URT_BufferWrite(1, reinterpret_cast<const u8*>(data.data()),
                                 static_cast<u32>(data.size()), &taken);
    });
    // 170 ticks leaves room for the 150 characters at one a tick.
    console_test::Advance(170);
    EXPECT_EQ(0, status);
    EXPECT_EQ(data.size(), taken);
    EXPECT_EQ(data, Sent());
    const UrtPortStatistics s = Statistics();
    EXPECT_EQ(data.size(), s.tx_characters);
    EXPECT_GE(s.tx_overflows, 1u);
    EXPECT_GE(s.tx_interrupts, data.size());
}

// Characters received with an error are counted and still stored; a full
// receive pipe counts overflows.
TEST(UrtSci, ReceiveCountsErrorsAndOverflows) {
    BootUrt();
    // A 4-byte receive pipe against six characters keeps "abcd" and counts the last two as
    // overflows; the errored "ab" count as both errors and received characters.
    ASSERT_EQ(0, Call([] { return URT_PortOpen(1, 9600, 0, 16, 4); }));
    Arrive("ab", 0x02);
    Arrive("cdef");
    console_test::Advance(10);
    u8 buffer[8] = {};
    u32 count = 0;
    EXPECT_EQ(URT_PIPE_FAILED, Call([&] { return URT_BufferRead(1, buffer, 8, &count); }));
    EXPECT_EQ(4u, count);
    EXPECT_EQ("abcd", std::string(reinterpret_cast<char*>(buffer), 4));
    const UrtPortStatistics s = Statistics();
    EXPECT_EQ(2u, s.rx_errors);
    EXPECT_EQ(4u, s.rx_characters);
    EXPECT_EQ(2u, s.rx_overflows);
}

// Captureless lambdas are needed to convert to function pointers, so the callbacks record into
// this global instead of a capture.
std::string g_seen;

TEST(UrtSci, ReceiveHookAndCountCallback) {
    BootUrt();
    // The open's status is not checked; the control's status stands for both. With a count of 2,
    // five characters give two marks, one per full pair.
    ASSERT_EQ(0, Call([] {
                  URT_PortOpen(1, 9600, 0, 16, 16);
                  return URT_PortControl(
                      1, URT_RX_COUNT_CALLBACK, 2, nullptr, nullptr,
                      reinterpret_cast<UrtControlFunction>(+[](void*, void*) { g_seen += "|"; }));
              }));
    Arrive("abcde");
    console_test::Advance(10);
    EXPECT_EQ("||", g_seen);
    ASSERT_EQ(0, Call([] {
                  return URT_PortControl(1, URT_RX_CHAR_HOOK, 0, nullptr, nullptr,
                                         reinterpret_cast<UrtControlFunction>(+[](u8* c, void*) {
                                             g_seen += static_cast<char>(*c);
                                         }));
              }));
    // Once the character hook is installed, "xyz" goes to the hook: no mark is added and the
    // receive pipe still holds only the earlier five.
    Arrive("xyz");
    console_test::Advance(2);
    EXPECT_EQ("||xyz", g_seen);
    u32 waiting = 0;
    Call([&] { return URT_RxCountGet(1, &waiting); });
    EXPECT_EQ(5u, waiting);
}

} // namespace
