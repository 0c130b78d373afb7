// The serial port layer: dispatch by port id, the back ends' refusals, the
// console port on the host console, the counters and the baud rates.

#include <cstring>
#include <functional>
#include <string>

#include "board/urt/urt.h"
#include "board/urt/urt_fixture.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"

namespace {

using namespace urt_test;

struct Refusal {
    const char* operation;
    u32 port;
    u16 status;
    std::function<u16(u32)> call;
};

// Each wrapper fixes every argument but the port, so that all rows share the
// std::function<u16(u32)> shape. Output values land in locals and are thrown away, so only the
// returned status is checked.
u16 Open(u32 port) {
    return URT_PortOpen(port, 9600, 0, 0, 0);
}
u16 Get(u32 port) {
    char c = 0;
    return URT_CharGet(port, &c);
}
u16 RxCount(u32 port) {
    // The preset 99 is never read back here; the rows compare only the status.
    u32 count = 99;
    return URT_RxCountGet(port, &count);
}
u16 Break(u32 port) {
    u8 flag = 0;
    return URT_BreakControl(port, URT_BREAK_RECEIVED, &flag);
}
u16 Modem(u32 port) {
    return URT_ModemControl(port, 3, 0, nullptr);
}
// The board rows show kind 7 on a closed port returning not-open before the kind is looked at. The
// console port returns 0 for this kind.
u16 Control7(u32 port) {
    return URT_PortControl(port, 7, 1, nullptr, nullptr, nullptr);
}
u16 Close(u32 port) {
    return URT_PortClose(port);
}

// Ranges tested in order: 100 and up host COM, below 50 CPU, the rest board;
// each back end refuses the ids it does not have. A host COM port without a
// device named on the command line does not open; the console port serves
// everything itself.
TEST(UrtApi, DispatchAndRefusals) {
    // Every test boots afresh, so no opened port or counter carries over from an earlier test.
    BootUrt();
    // Port 1 answers differently per operation: get gives not-open, close gives 0, the receive
    // count and modem calls give invalid port, and break gives an illegal option. Closing an
    // unopened board port also gives 0, while host COM port 100 answers not-open.
    const Refusal cases[] = {
        {"open", 0, URT_INVALID_PORT, Open},
        {"open", 2, URT_INVALID_PORT, Open},
        {"open", 49, URT_INVALID_PORT, Open},
        {"open", 54, URT_INVALID_PORT, Open},
        {"open", 99, URT_INVALID_PORT, Open},
        {"open", 100, URT_INVALID_PORT, Open},
        {"open", 109, URT_INVALID_PORT, Open},
        {"open", 110, URT_INVALID_PORT, Open},
        {"open", 0x7FFF, URT_INVALID_PORT, Open},
        {"open", 0x8033, 0, Open},
        {"open", 0x8000, 0, Open},
        {"open", 0x10033, URT_INVALID_PORT, Open},
        {"get", 1, URT_NOT_OPEN, Get},
        {"get", 2, URT_INVALID_PORT, Get},
        {"get", 51, URT_NOT_OPEN, Get},
        {"get", 54, URT_INVALID_PORT, Get},
        {"get", 100, URT_NOT_OPEN, Get},
        {"get", 110, URT_INVALID_PORT, Get},
        {"rx count", 1, URT_INVALID_PORT, RxCount},
        {"rx count", 52, URT_NOT_OPEN, RxCount},
        {"rx count", 101, URT_NOT_OPEN, RxCount},
        {"break", 1, URT_ILLEGAL_OPTION, Break},
        {"break", 2, URT_INVALID_PORT, Break},
        {"break", 50, URT_NOT_OPEN, Break},
        {"break", 0x8033, 0, Break},
        {"modem", 1, URT_INVALID_PORT, Modem},
        {"modem", 50, URT_NOT_OPEN, Modem},
        {"modem", 0x8033, 0, Modem},
        {"control 7", 1, URT_NOT_OPEN, Control7},
        {"control 7", 53, URT_NOT_OPEN, Control7},
        {"control 7", 0x8033, 0, Control7},
        {"close", 1, 0, Close},
        {"close", 50, 0, Close},
        {"close", 100, URT_NOT_OPEN, Close},
        {"close", 54, URT_INVALID_PORT, Close},
    };
    // Each row runs in the console task through Call. The operation and port are streamed only so
    // that a failing row can be identified.
    for (const Refusal& c : cases) {
        EXPECT_EQ(c.status, Call([&] { return c.call(c.port); }))
            << c.operation << " on port " << c.port;
    }
}

TEST(UrtApi, ConsolePortWritesToTheHostConsoleAndCountsEachCharacter) {
    BootUrt();
    u32 taken = 0;
    const std::string printed = InTask([&] {
        URT_CharPut(URT_CONSOLE_PORT, 'A');
        URT_StringPut(URT_CONSOLE_PORT, "bc");
        URT_StringPut(URT_CONSOLE_PORT, "");
        // BufferWrite takes a length, so the embedded NUL between 'd' and 'e' is written too. The
        // empty StringPut before it adds no bytes.
        URT_BufferWrite(URT_CONSOLE_PORT, reinterpret_cast<const u8*>("d\0e"), 3, &taken);
    });
    // The expected string is built with an explicit length of 6 so that it keeps the NUL; a plain
    // literal would stop at "Abcd".
    EXPECT_EQ(std::string("Abcd\0e", 6), printed);
    EXPECT_EQ(3u, taken);

    UrtPortStatistics s{};
    EXPECT_EQ(0, Call([&] { return URT_StatisticsGet(URT_CONSOLE_PORT, &s); }));
    // 6 = 'A' + "bc" + "d\0e". The empty put adds nothing to the count.
    EXPECT_EQ(6u, s.tx_characters);
    u32 pending = 99;
    EXPECT_EQ(0, Call([&] { return URT_TxCountGet(URT_CONSOLE_PORT, &pending); }));
    EXPECT_EQ(0u, pending);
}

TEST(UrtApi, ConsolePortReadsTheHostConsoleWithoutWaitingForOneCharacter) {
    BootUrt();
    char c = 'x';
    // With nothing typed, the read fails at once with a pipe status instead of blocking the task.
    EXPECT_EQ(URT_PIPE_FAILED, Call([&] { return URT_CharGet(URT_CONSOLE_PORT, &c); }));

    Type("qrs");
    u32 waiting = 0;
    EXPECT_EQ(0, Call([&] { return URT_RxCountGet(URT_CONSOLE_PORT, &waiting); }));
    EXPECT_EQ(3u, waiting);
    EXPECT_EQ(0, Call([&] { return URT_CharGet(URT_CONSOLE_PORT, &c); }));
    EXPECT_EQ('q', c);

    // The flush discards 'r' and 's', which are still waiting after 'q' was taken.
    EXPECT_EQ(0, Call([] { return URT_RxFlush(URT_CONSOLE_PORT); }));
    EXPECT_EQ(0, Call([&] { return URT_RxCountGet(URT_CONSOLE_PORT, &waiting); }));
    EXPECT_EQ(0u, waiting);

    // Flushed characters were not received by anyone.
    UrtPortStatistics s{};
    Call([&] { return URT_StatisticsGet(URT_CONSOLE_PORT, &s); });
    EXPECT_EQ(1u, s.rx_characters);
}

TEST(UrtApi, ConsoleBufferReadWaitsForTheFullLength) {
    BootUrt();
    u8 buffer[4] = {};
    u32 count = 0;
    bool done = false;
    Type("ab");
    InTask([&] {
        // Three bytes are asked for while only two are typed, so the task stays blocked inside the
        // read.
        URT_BufferRead(URT_CONSOLE_PORT, buffer, 3, &count);
        done = true;
    });
    // Five ticks pass with still only two bytes available, and the read has not returned.
    console_test::Advance(5);
    EXPECT_FALSE(done);

    Type("cd");
    // "cd" brings the total to four. The read takes 'a', 'b', 'c' and leaves 'd', which is why one
    // byte is still waiting below.
    console_test::Advance(1);
    ASSERT_TRUE(done);
    EXPECT_EQ(3u, count);
    EXPECT_EQ(0, std::memcmp(buffer, "abc", 3));

    u32 waiting = 0;
    Call([&] { return URT_RxCountGet(URT_CONSOLE_PORT, &waiting); });
    EXPECT_EQ(1u, waiting);
}

// The console port keeps nine counters; the caller's two overflow counters
// read 0 rather than what the caller's record held.
TEST(UrtApi, ConsoleCountersFillTheWholeRecord) {
    BootUrt();
    Type("z");
    InTask([] {
        char c = 0;
        URT_PortOpen(URT_CONSOLE_PORT, 57600, 0, 0, 0);
        // Opening 0x8000 as well leaves the console record showing two opens.
        URT_PortOpen(0x8000, 0, URT_MODE_POLLED, 16, 16);
        URT_CharPut(URT_CONSOLE_PORT, '.');
        URT_CharGet(URT_CONSOLE_PORT, &c);
        URT_PortClose(URT_CONSOLE_PORT);
    });

    UrtPortStatistics s;
    // Filling the record with 0xA5 first makes the whole-record memcmp fail if the call leaves any
    // byte unwritten.
    std::memset(&s, 0xA5, sizeof s);
    EXPECT_EQ(0, Call([&] { return URT_StatisticsGet(URT_CONSOLE_PORT, &s); }));
    // One character went each way, there were two opens and one close; every other field is 0.
    const UrtPortStatistics expected = {1, 1, 0, 0, 0, 0, 0, 2, 1, 0, 0};
    EXPECT_EQ(0, std::memcmp(&expected, &s, sizeof s));

    // Board channel 51 keeps counters of its own.
    UrtPortStatistics board;
    std::memset(&board, 0xA5, sizeof board);
    // The console activity above leaves channel 51's own record all zero.
    EXPECT_EQ(0, Call([&] { return URT_StatisticsGet(51, &board); }));
    const UrtPortStatistics zero = {};
    EXPECT_EQ(0, std::memcmp(&zero, &board, sizeof board));

    EXPECT_EQ(0, Call([] { return URT_StatisticsClear(URT_CONSOLE_PORT); }));
    std::memset(&s, 0xA5, sizeof s);
    Call([&] { return URT_StatisticsGet(URT_CONSOLE_PORT, &s); });
    EXPECT_EQ(0, std::memcmp(&zero, &s, sizeof s));
}

// A case sets the rate on one port and reads it back on another. This shows that a write through
// the console port reaches channel 51, and the reverse.
struct BaudCase {
    u32 set_port;
    u32 baud;
    u16 status;
    u32 get_port;
    u32 reads; // baud rate read back afterwards
};

// The baud-rate operations reach board channel 51 for the console port. A
// rate of 0, or one whose divisor is 0 or too wide, is refused; a divisor
// never programmed reads as 0.
TEST(UrtApi, BaudRates) {
    BootUrt();
    // The board readings fit 800000 / divisor, where divisor = 800000 / rate rounded to nearest.
    // For 57600: 13.89 → 14 → 57142. For 320000: 2.5 rounds down to 2 → 400000. For 1600000: 0.5 →
    // 0, which is refused. For 12: 66667, which is too wide. For port 1 the readings fit 625000 /
    // divisor: 9600 → 65 → 9615, and 1250001 → 0, which is refused. A refused set leaves the
    // earlier reading in place.
    const BaudCase cases[] = {
        {51, 0, URT_ILLEGAL_OPTION, 0x8033, 0},
        {1, 0, URT_ILLEGAL_OPTION, 1, 0},
        {51, 57600, 0, 0x8033, 57142},
        {0x8033, 9600, 0, 51, 9638},
        {52, 57600, 0, 52, 57142},
        {52, 0, URT_ILLEGAL_OPTION, 52, 57142},
        {50, 320000, 0, 50, 400000}, // remainder of exactly half rounds down
        {50, 1600000, URT_ILLEGAL_OPTION, 50, 400000},
        {53, 12, URT_ILLEGAL_OPTION, 53, 0},
        {53, 13, 0, 53, 13},
        {1, 9600, 0, 1, 9615},
        {1, 57600, 0, 1, 56818},
        {1, 1250001, URT_ILLEGAL_OPTION, 1, 56818},
    };
    for (const BaudCase& c : cases) {
        EXPECT_EQ(c.status, Call([&] { return URT_BaudRateSet(c.set_port, c.baud); }))
            << "set " << c.baud << " on port " << c.set_port;
        u32 baud = 0xFFFFFFFF;
        EXPECT_EQ(0, Call([&] { return URT_BaudRateGet(c.get_port, &baud); }));
        EXPECT_EQ(c.reads, baud) << "after " << c.baud << " on port " << c.set_port;
    }
    u32 baud = 0;
    // Host COM ports 100 and 109 answer not-open, while 54 and 2 are outside every back end.
    EXPECT_EQ(URT_NOT_OPEN, Call([&] { return URT_BaudRateGet(100, &baud); }));
    EXPECT_EQ(URT_NOT_OPEN, Call([] { return URT_BaudRateSet(109, 9600); }));
    EXPECT_EQ(URT_INVALID_PORT, Call([&] { return URT_BaudRateGet(54, &baud); }));
    EXPECT_EQ(URT_INVALID_PORT, Call([] { return URT_BaudRateSet(2, 9600); }));
}

TEST(UrtApi, RegistersItsRecordAndErrorGroup) {
    BootUrt();
    SubsystemInfo info{};
    ASSERT_EQ(0, PRD_SubsystemGetById(32, &info));
    EXPECT_STREQ("URT", info.code);
    EXPECT_STREQ("15-Sep-2003 Uart Subsystem", info.banner);
    EXPECT_EQ(1, info.major);
    EXPECT_EQ(29, info.minor);

    const struct {
        u16 code;
        const char* text;
    } errors[] = {
        {36200, "invalid serial port ID specified"},
        {36201, "serial port not opened yet"},
        {36202, "pipe access failed; pipe may be full (TX) or empty (RX)"},
        {36203, "illegal option specified"},
        {36204, "UART disabled"},
    };
    for (const auto& e : errors) {
        const char* text = nullptr;
        u32 category = 0;
        // Each of the five codes must resolve to its text, the fatal category and the URT group
        // name.
        EXPECT_EQ(0, ERR_ErrorInfoGet(e.code, &text, &category)) << e.code;
        EXPECT_STREQ(e.text, text);
        EXPECT_EQ(ERR_CAT_FATAL, category);
        const char* group = nullptr;
        ERR_SubsystemNameGet(e.code, &group);
        EXPECT_STREQ("URT", group);
    }
}

} // namespace
