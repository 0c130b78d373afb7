// The "urt" console commands, typed as lines.

#include <string>

#include "board/urt/urt.h"
#include "board/urt/urt_fixture.h"
#include "host/uart_model.h"

namespace {

using namespace urt_test;

// One typed line, run as the monitor runs it; what it printed.
std::string Line(const std::string& line) {
    return console_test::Run(line);
}

const std::string kComplete = "*** Command Complete\n";

// For example, Failed(36201, "serial port not opened yet") gives the code line followed by the
// bracketed text indented three spaces.
std::string Failed(u16 code, const char* text) {
    return "*** Command Failed: " + std::to_string(code) + "\n   [" + text + "]\n";
}

// The heading is printed before the port is queried, so even a failed diag begins with it.
const std::string kDiagHead = "UART Diagnostics Information:\n"
                              "=============================\n";

TEST(UrtConsole, RootListsThePortRanges) {
    BootUrt();
    EXPECT_EQ("URT console commands: Ports->(1-49:CPU 50-99:BRD)\n" + kComplete, Line("urt"));
}

// The diagnostics with the transmitted-characters figure blanked out: the
// console's own output may travel through the console port too.
std::string TxBlanked(std::string diag) {
    // The trailing spaces in the label put the 8-character value field directly after it.
    const std::string label = "Tx Characters      ";
    const std::size_t at = diag.find(label);
    // When the label is missing or the text is too short to hold the field, the diagnostics are
    // returned unchanged.
    if (at != std::string::npos && diag.size() >= at + label.size() + 8) {
        diag.replace(at + label.size(), 8, "########");
    }
    return diag;
}

// The console port's overflow counters print as 0; its baud rate is board
// channel 51's, never programmed yet.
TEST(UrtConsole, DiagOnTheConsolePort) {
    BootUrt();
    // One CharGet takes 'x' and leaves 'y'. That is why the report shows one byte in the Rx buffer
    // and one Rx character.
    Type("xy");
    InTask([] {
        char c = 0;
        URT_PortOpen(URT_CONSOLE_PORT, 57600, 0, 0, 0);
        URT_StringPut(URT_CONSOLE_PORT, "ab");
        URT_CharGet(URT_CONSOLE_PORT, &c);
    });
    // Port 32819 is 0x8033, the console port id the API tests use. Although the port was opened at
    // 57600, the report shows 0 for channel 51.
    EXPECT_EQ(kDiagHead +
                  "Port #51,  Actual Baud Rate = 0 (Console)\n"
                  "Current Tx Buffer         0    Current Rx Buffer         1\n"
                  "Tx Characters      ########    Rx Characters             1\n"
                  "Tx Interrupts             0    Rx Interrupts             0\n"
                  "Handshake Changes         0    Error Interrupts          0\n"
                  "Port Opens                1    Port Closes               0\n"
                  "Tx Overflows              0    Rx Overflows              0\n"
                  "Rx Errors                 0\n" +
                  kComplete,
              TxBlanked(Line("urt diag 32819")));

    // The reset clears the counters, so the opens figure below is 0 again.
    Line("urt reset 32819");
    // Programming channel 51 directly changes the rate shown for the console port.
    InTask([] { URT_BaudRateSet(51, 57600); });
    const std::string diag = Line("urt diag 32819");
    EXPECT_NE(std::string::npos, diag.find("Port #51,  Actual Baud Rate = 57142 (Console)\n"));
    EXPECT_NE(std::string::npos,
              diag.find("Port Opens                0    Port Closes               0\n"));
}

TEST(UrtConsole, DiagStopsAtTheFirstFailure) {
    BootUrt();
    // Port 51 is a valid board channel that is not open, while 54 lies outside the ranges; both
    // stop right after the heading.
    EXPECT_EQ(kDiagHead + Failed(36201, "serial port not opened yet"), Line("urt diag 51"));
    EXPECT_EQ(kDiagHead + Failed(36200, "invalid serial port ID specified"), Line("urt diag 54"));
}

TEST(UrtConsole, OpenAndCloseCompleteWithTheStatusOfTheCall) {
    BootUrt();
    EXPECT_EQ(kComplete, Line("urt open 50"));
    // Opening without a rate reads back 57142, the same as after 57600. Board ports print a space
    // where the console port prints "(Console)".
    EXPECT_NE(std::string::npos, Line("urt diag 50").find("Actual Baud Rate = 57142 \n"));
    EXPECT_EQ(kComplete, Line("urt open 50 9600"));
    EXPECT_NE(std::string::npos, Line("urt diag 50").find("Actual Baud Rate = 9638 \n"));
    EXPECT_EQ(Failed(36203, "illegal option specified"), Line("urt open 50 0"));
    EXPECT_EQ(Failed(36200, "invalid serial port ID specified"), Line("urt open 100"));
    // A port id is 16 bits: 65586 is refused, not taken as port 50.
    EXPECT_EQ("Error: Argument out of range: '65586'. Valid range is 0 to 65535\n\n",
              Line("urt open 65586"));
    // The open and the close each count once in the console port's record.
    EXPECT_EQ(kComplete, Line("urt open 32819"));
    EXPECT_EQ(kComplete, Line("urt close 32819"));
    EXPECT_EQ(Failed(36201, "serial port not opened yet"), Line("urt close 100"));
    const std::string diag = Line("urt diag 32819");
    EXPECT_NE(std::string::npos,
              diag.find("Port Opens                1    Port Closes               1\n"));
}

// The low byte of each value.
TEST(UrtConsole, TransmitWritesTheDataBytes) {
    BootUrt();
    // 41 and 142 give 'A' and 'B', the latter from the low byte of 0x142, and 0a gives the
    // newline. The console port writes them straight to the host console, between the two
    // messages.
    EXPECT_EQ("  Attempting to write 3 bytes of data to port 32819\n"
              "AB\n  3 bytes send to port 32819\n" +
                  kComplete,
              Line("urt transmit 32819 41 142 0a"));
    // The attempt line is printed before the call fails.
    EXPECT_EQ("  Attempting to write 1 bytes of data to port 52\n" +
                  Failed(36201, "serial port not opened yet"),
              Line("urt transmit 52 1"));
}

TEST(UrtConsole, ReceiveShowsEightBytesToARow) {
    BootUrt();
    Type("ABCDEFGHI");
    EXPECT_EQ("  9 bytes received from serial port 32819\n"
              "  Data: 41 42 43 44 45 46 47 48\n"
              "  Data: 49\n" +
                  kComplete,
              Line("urt receive 32819 9"));
}

// 50 = 6 full rows of 8 plus 2.
TEST(UrtConsole, ReceiveCapsTheCountAtFifty) {
    BootUrt();
    Type(std::string(49, '0'));
    std::string printed = Line("urt receive 32819 80");
    // With only 49 bytes typed, the command prints just the cap notice and keeps waiting.
    EXPECT_EQ("Number of bytes changed to maximum of 50\n", printed);
    Type("12");
    // The 50th byte is '1'; the '2' stays unread.
    printed = console_test::Advance(1);
    std::string rows;
    for (int row = 0; row < 6; ++row) {
        rows += "  Data: 30 30 30 30 30 30 30 30\n";
    }
    EXPECT_EQ("  50 bytes received from serial port 32819\n" + rows + "  Data: 30 31\n" + kComplete,
              printed);
}

TEST(UrtConsole, ReceiveOnAClosedPortFails) {
    BootUrt();
    EXPECT_EQ(Failed(36201, "serial port not opened yet"), Line("urt receive 50 4"));
}

TEST(UrtConsole, BreakCommands) {
    BootUrt();
    // The console port accepts every break request. Its status always reads as not received, while
    // port 1 refuses with an illegal option.
    EXPECT_EQ("Break started\n" + kComplete, Line("urt break set 32819"));
    EXPECT_EQ("Break stopped\n" + kComplete, Line("urt break clear 32819"));
    EXPECT_EQ("Break stopped\n" + kComplete, Line("urt break reset 32819"));
    EXPECT_EQ("Break not received\n" + kComplete, Line("urt break status 32819"));
    EXPECT_EQ(Failed(36203, "illegal option specified"), Line("urt break set 1"));
    EXPECT_EQ(Failed(36201, "serial port not opened yet"), Line("urt break status 50"));
}

TEST(UrtConsole, HandshakeCommands) {
    BootUrt();
    // The console port reports handshake bits 0 even after lines were set.
    EXPECT_EQ("Handshake lines set\nHandshake bits: 0\n" + kComplete,
              Line("urt handshake set 32819 3"));
    EXPECT_EQ("Handshake bits: 0\n" + kComplete, Line("urt handshake status 32819"));
    EXPECT_EQ(Failed(36200, "invalid serial port ID specified"), Line("urt handshake status 1"));
}

TEST(UrtConsole, FlushAndResetCompleteWithoutABegin) {
    BootUrt();
    Type("abc");
    // The flush discards the three typed bytes, which the receive count confirms below.
    EXPECT_EQ(kComplete, Line("urt flush receive 32819"));
    EXPECT_EQ(kComplete, Line("urt flush transmit 32819"));
    EXPECT_EQ(Failed(36201, "serial port not opened yet"), Line("urt flush transmit 53"));
    u32 waiting = 99;
    Call([&] { return URT_RxCountGet(URT_CONSOLE_PORT, &waiting); });
    EXPECT_EQ(0u, waiting);
    EXPECT_EQ(Failed(36200, "invalid serial port ID specified"), Line("urt reset 99"));
}

TEST(UrtConsole, TxTestSendsTheTestStringAndClosesThePort) {
    BootUrt();
    // The test string appears twice because the console port writes to the host console: once as a
    // printed line and once sent through the port after "\r\n".
    EXPECT_EQ("Serial Port opened OK\n"
              "This is the test string being sent out\n"
              "\r\nThis is the test string being sent out"
              "Test string sent out OK\n" +
                  kComplete,
              Line("urt Tx 32819"));
    // The Tx test opens and closes the port, one of each.
    EXPECT_NE(std::string::npos, Line("urt diag 32819")
                                     .find("Port Opens                1    Port Closes        "
                                           "       1\n"));
    EXPECT_EQ(Failed(36200, "invalid serial port ID specified"), Line("urt Tx 100"));
}

// Time without input does not count.
TEST(UrtConsole, RxTestWaitsForTenCharacters) {
    BootUrt();
    Type("0123");
    EXPECT_EQ("Serial Port opened OK\n"
              "Waiting for next 10 input bytes from serial port\n"
              "0123",
              Line("urt Rx 32819"));
    // 400 ticks with no new input print nothing and do not end the wait.
    EXPECT_EQ("", console_test::Advance(400));
    Type("456789X");
    // Six more bytes complete the ten; 'X' stays queued, so one byte is still waiting.
    EXPECT_EQ("456789\n10 input characters received\n" + kComplete, console_test::Advance(1));
    u32 waiting = 0;
    Call([&] { return URT_RxCountGet(URT_CONSOLE_PORT, &waiting); });
    EXPECT_EQ(1u, waiting);
}

// Characters arrive on a board channel; what was printed in the next tick.
std::string Arrive(HostUart uart, const std::string& text) {
    // The model's interrupt is handled in the following tick, so one tick is advanced before the
    // output is collected.
    HOST_UartLineReceive(uart, reinterpret_cast<const u8*>(text.data()),
                         static_cast<u32>(text.size()));
    return console_test::Advance(1);
}

// This failure status is the one reported when a read runs out of bytes.
const std::string kEmpty = Failed(36202, "pipe access failed; pipe may be full (TX) or empty (RX)");

// A short read shows the bytes it delivered, then the port's status.
TEST(UrtConsole, ShortReadOnABoardPortShowsWhatCame) {
    BootUrt();
    EXPECT_EQ(kComplete, Line("urt open 50"));
    Arrive(HostUart::Ace0, "ABCDEFGHI");
    // 9 of the 16 requested arrived; they are shown, then the pipe failure.
    EXPECT_EQ("  9 bytes received from serial port 50\n"
              "  Data: 41 42 43 44 45 46 47 48\n"
              "  Data: 49\n" +
                  kEmpty,
              Line("urt receive 50 16"));
    // With the ring now empty, the read shows no data at all.
    EXPECT_EQ(kEmpty, Line("urt receive 50 16"));
    EXPECT_EQ("Break not received\n" + kComplete, Line("urt break status 50"));
}

TEST(UrtConsole, RxTestOnABoardPortStopsOnAKeyOrAfterItsTimeOut) {
    BootUrt();
    const std::string waiting = "Serial Port opened OK\n"
                                "Waiting for next 10 input bytes from serial port\n";
    EXPECT_EQ(waiting, Line("urt Rx 50"));
    // Each byte is echoed as it arrives.
    EXPECT_EQ("abc", Arrive(HostUart::Ace0, "abc"));
    EXPECT_EQ("", console_test::Advance(100));
    // A key typed on the console ends the wait with the pipe failure. The port is closed
    // afterward, so the flush below finds it not open.
    Type("q");
    EXPECT_EQ(kEmpty, console_test::Advance(1));
    EXPECT_EQ(URT_NOT_OPEN, Call([] { return URT_RxFlush(50); }));

    EXPECT_EQ(waiting, Line("urt Rx 50"));
    // The time-out falls between 5990 and 6010 ticks after the command.
    EXPECT_EQ("", console_test::Advance(5990));
    EXPECT_EQ(kEmpty, console_test::Advance(20));

    EXPECT_EQ(waiting, Line("urt Rx 50"));
    // All ten bytes arriving in one tick complete the test at once.
    EXPECT_EQ("0123456789\n10 input characters received\n" + kComplete,
              Arrive(HostUart::Ace0, "0123456789"));
}

TEST(UrtConsole, CommandsNeedExpertAccess) {
    BootUrt();
    MOP_AccessLevelSet(MOP_ACCESS_FIELD);
    // At field access the diag command does not run, so its heading never appears.
    EXPECT_EQ(std::string::npos, Line("urt diag 32819").find("UART Diagnostics"));
}

} // namespace
