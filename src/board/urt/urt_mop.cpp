// The "urt" console commands: open, exercise and inspect any serial port.
// Every command takes a port id as an integer; each completes with the
// status of its last serial call.

#include <iterator>

#include "board/urt/urt.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "host/kernel.h"

namespace {

// Output class passed to every MOP_Printf call in these commands.
constexpr u16 URTMOP_CLASS = 2;
// Time-out passed to MOP_CommandRun by every command that does not wait for input; the waiting
// ones use URTMOP_WAIT_TIMEOUT.
constexpr u16 URTMOP_TIMEOUT = 5;
constexpr u16 URTMOP_WAIT_TIMEOUT = 300; // commands that wait for input

// Default rate for "urt open" when the optional baud argument is absent; "urt Tx" and "urt Rx"
// always open at this rate. It matches the default given in the table's help text.
constexpr u32 URTMOP_BAUD = 57600;
constexpr u32 URTMOP_BUFFER = 16;      // "urt open"
constexpr u32 URTMOP_TEST_BUFFER = 32; // "urt Tx", "urt Rx"
// Largest number of data values "urt transmit" sends; it also sizes that command's stack buffer,
// so raising it grows the buffer with it.
constexpr u32 URTMOP_WRITE_MAX = 20;
// Largest byte count "urt receive" reads; it also sizes that command's stack buffer, so the clamp
// on the count must stay in step with it.
constexpr u32 URTMOP_READ_MAX = 50;
// Bytes shown on each row of the "urt receive" hex dump.
constexpr u32 URTMOP_ROW = 8;
// Number of characters "urt Rx" must see before it reports success.
constexpr u32 URTMOP_RX_TEST_CHARS = 10;
// "urt Rx" polls once a tick for at most its command's time-out (seconds).
constexpr u32 URTMOP_RX_TEST_POLLS = URTMOP_WAIT_TIMEOUT * 1000u / HOST_TICK_MS;
// The leading CR LF starts the text on a fresh line at the far end. The console echo prints the
// same words without it.
constexpr char URTMOP_TEST_STRING[] = "\r\nThis is the test string being sent out";

// Reads a named integer argument and narrows it from uword to u32. The value starts at 0 so the
// result is defined even if MOP_ArgGet stores nothing, because its status is ignored here.
u32 URTMOP_Arg(const char* name) {
    uword value = 0;
    MOP_ArgGet(name, &value);
    return static_cast<u32>(value);
}

// Every handler takes its port through here. The table declares each "port" argument as
// MOP_INTEGER_16.
u32 URTMOP_Port() {
    return URTMOP_Arg("port");
}

// Runs for the bare "urt" keyword. It only prints the port-range banner and always completes with
// 0.
u16 URTMOP_Root(MopCmdContext context) {
    return MOP_CommandRun(
        context, "urt",
        [](MopCmdContext context) -> u16 {
            MOP_Printf(context, URTMOP_CLASS,
                       "URT console commands: Ports->(1-49:CPU 50-99:BRD)\n");
            return 0;
        },
        URTMOP_TIMEOUT);
}

u16 URTMOP_Open(MopCmdContext context) {
    return MOP_CommandRun(
        context, "urt open",
        [](MopCmdContext) -> u16 {
            // MOP_ArgValueOr supplies URTMOP_BAUD when no baud is given, so "urt open 3" opens
            // port 3 at 57600.
            const u32 baud = static_cast<u32>(MOP_ArgValueOr("baud", URTMOP_BAUD));
            // Opens with mode 0 and 16-byte transmit and receive sizes. The command's status is
            // the open's status, so a port that is already open or has no device fails here.
            return URT_PortOpen(URTMOP_Port(), baud, 0, URTMOP_BUFFER, URTMOP_BUFFER);
        },
        URTMOP_TIMEOUT);
}

u16 URTMOP_Close(MopCmdContext context) {
    return MOP_CommandRun(
        context, "urt close", [](MopCmdContext) -> u16 { return URT_PortClose(URTMOP_Port()); },
        URTMOP_TIMEOUT);
}

// Prints a two-line header and then gathers all four readings before printing any figures, so a
// failure shows only the header.
u16 URTMOP_Diag(MopCmdContext context) {
    return MOP_CommandRun(
        context, "urt diag",
        [](MopCmdContext context) -> u16 {
            const u32 port = URTMOP_Port();
            MOP_Printf(context, URTMOP_CLASS, "UART Diagnostics Information:\n");
            MOP_Printf(context, URTMOP_CLASS, "=============================\n");
            u32 baud = 0;
            // Left uninitialised; it is read only after all four getters have returned 0.
            UrtPortStatistics s;
            u32 tx_count = 0;
            u32 rx_count = 0;
            // Each getter runs only while every earlier one has returned 0, and the first failing
            // status becomes the command's result. For example, a port that is not open fails at
            // the baud read, and the other three getters are skipped.
            u16 status = URT_BaudRateGet(port, &baud);
            if (status == 0) {
                status = URT_StatisticsGet(port, &s);
            }
            if (status == 0) {
                status = URT_TxCountGet(port, &tx_count);
            }
            if (status == 0) {
                status = URT_RxCountGet(port, &rx_count);
            }
            if (status != 0) {
                return status;
            }
            // Strips URT_CONSOLE_BIT before showing the id and before comparing it with the
            // console port, which is stripped the same way. Either form of the console's id is
            // therefore labelled "(Console)".
            const u32 id = port & ~URT_CONSOLE_BIT;
            const bool console = id == (URT_CONSOLE_PORT & ~URT_CONSOLE_BIT);
            MOP_Printf(context, URTMOP_CLASS, "Port #%u,  Actual Baud Rate = %lu %s\n", id,
                       static_cast<unsigned long>(baud), console ? "(Console)" : "");
            // The two counts come from URT_TxCountGet and URT_RxCountGet and are printed as signed
            // ints.
            MOP_Printf(context, URTMOP_CLASS, "Current Tx Buffer  %8d    Current Rx Buffer  %8d\n",
                       static_cast<int>(tx_count), static_cast<int>(rx_count));
            MOP_Printf(context, URTMOP_CLASS,
                       "Tx Characters      %8lu    Rx Characters      %8lu\n",
                       static_cast<unsigned long>(s.tx_characters),
                       static_cast<unsigned long>(s.rx_characters));
            MOP_Printf(context, URTMOP_CLASS,
                       "Tx Interrupts      %8lu    Rx Interrupts      %8lu\n",
                       static_cast<unsigned long>(s.tx_interrupts),
                       static_cast<unsigned long>(s.rx_interrupts));
            MOP_Printf(context, URTMOP_CLASS,
                       "Handshake Changes  %8lu    Error Interrupts   %8lu\n",
                       static_cast<unsigned long>(s.handshake_changes),
                       static_cast<unsigned long>(s.error_interrupts));
            MOP_Printf(context, URTMOP_CLASS,
                       "Port Opens         %8lu    Port Closes        %8lu\n",
                       static_cast<unsigned long>(s.port_opens),
                       static_cast<unsigned long>(s.port_closes));
            MOP_Printf(context, URTMOP_CLASS,
                       "Tx Overflows       %8lu    Rx Overflows       %8lu\n",
                       static_cast<unsigned long>(s.tx_overflows),
                       static_cast<unsigned long>(s.rx_overflows));
            MOP_Printf(context, URTMOP_CLASS, "Rx Errors          %8lu\n",
                       static_cast<unsigned long>(s.rx_errors));
            return 0;
        },
        URTMOP_TIMEOUT);
}

// "urt reset" and "urt flush" complete without a begin.
u16 URTMOP_Reset(MopCmdContext context) {
    // Clears the port's statistics and completes directly with that call's status.
    return MOP_CommandComplete(context, URT_StatisticsClear(URTMOP_Port()));
}

u16 URTMOP_FlushReceive(MopCmdContext context) {
    // Discards the port's unread input and completes with the flush status.
    return MOP_CommandComplete(context, URT_RxFlush(URTMOP_Port()));
}

u16 URTMOP_FlushTransmit(MopCmdContext context) {
    // Discards the port's pending output and completes with the flush status.
    return MOP_CommandComplete(context, URT_TxFlush(URTMOP_Port()));
}

// Sends the low byte of each data value, at most 20 values.
u16 URTMOP_Transmit(MopCmdContext context) {
    return MOP_CommandRun(
        context, "urt transmit",
        [](MopCmdContext context) -> u16 {
            const u32 port = URTMOP_Port();
            // Holds at most URTMOP_WRITE_MAX bytes; the length is clamped below before any byte is
            // stored.
            u8 data[URTMOP_WRITE_MAX];
            // Values beyond the twentieth are dropped without notice. For example, 25 values on
            // the command line send 20 bytes.
            u32 length = MOP_ArgCount("data");
            if (length > URTMOP_WRITE_MAX) {
                length = URTMOP_WRITE_MAX;
            }
            for (u32 i = 0; i < length; ++i) {
                uword value = 0;
                // The index fits in u16 because the clamped length is at most 20.
                MOP_ArgGetN("data", &value, static_cast<u16>(i));
                // A value of 0x1A5 is sent as 0xA5.
                data[i] = static_cast<u8>(value);
            }
            MOP_Printf(context, URTMOP_CLASS, "  Attempting to write %d bytes of data to port %d\n",
                       static_cast<int>(length), static_cast<int>(port));
            u32 taken = 0;
            // The "sent" line shows `taken`, the count the write reports, not the requested
            // length. It is printed only when the write returns 0.
            const u16 status = URT_BufferWrite(port, data, length, &taken);
            if (status == 0) {
                MOP_Printf(context, URTMOP_CLASS, "  %d bytes send to port %d\n",
                           static_cast<int>(taken), static_cast<int>(port));
            }
            return status;
        },
        URTMOP_TIMEOUT);
}

// Reads up to 50 bytes and shows them eight to a row.
u16 URTMOP_Receive(MopCmdContext context) {
    return MOP_CommandRun(
        context, "urt receive",
        [](MopCmdContext context) -> u16 {
            const u32 port = URTMOP_Port();
            // A count of 0 still calls the read with zero length.
            u32 length = URTMOP_Arg("count");
            // A count of 80 prints the notice and reads at most 50.
            if (length > URTMOP_READ_MAX) {
                MOP_Printf(context, URTMOP_CLASS, "Number of bytes changed to maximum of %d\n",
                           static_cast<int>(URTMOP_READ_MAX));
                length = URTMOP_READ_MAX;
            }
            u8 data[URTMOP_READ_MAX];
            u32 received = 0;
            // A short read shows the bytes it did deliver and completes
            // with the port's status.
            const u16 status = URT_BufferRead(port, data, length, &received);
            // An empty read prints nothing, not even the byte-count line.
            if (received == 0) {
                return status;
            }
            MOP_Printf(context, URTMOP_CLASS, "  %d bytes received from serial port %d\n",
                       static_cast<int>(received), static_cast<int>(port));
            for (u32 i = 0; i < received; ++i) {
                // Opens a row at every multiple of eight.
                if (i % URTMOP_ROW == 0) {
                    MOP_Printf(context, URTMOP_CLASS, "  Data:");
                }
                // A row closes after its eighth byte or after the last byte, so the dump always
                // ends with a newline. For example, with 10 bytes, i=7 ends the first row, i=8
                // opens a second row, and i=9 ends it.
                const bool row_end = i % URTMOP_ROW == URTMOP_ROW - 1 || i + 1 == received;
                MOP_Printf(context, URTMOP_CLASS, row_end ? " %02x\n" : " %02x",
                           static_cast<unsigned>(data[i]));
            }
            return status;
        },
        URTMOP_WAIT_TIMEOUT);
}

u16 URTMOP_BreakSet(MopCmdContext context) {
    return MOP_CommandRun(
        context, "urt break set",
        [](MopCmdContext context) -> u16 {
            // Starting a break needs no result flag, so none is passed.
            const u16 status = URT_BreakControl(URTMOP_Port(), URT_BREAK_START, nullptr);
            if (status == 0) {
                MOP_Printf(context, URTMOP_CLASS, "Break started\n");
            }
            return status;
        },
        URTMOP_TIMEOUT);
}

// "urt break clear" and "urt break reset".
u16 URTMOP_BreakClear(MopCmdContext context) {
    return MOP_CommandRun(
        context, "urt break clear",
        [](MopCmdContext context) -> u16 {
            // The table maps both "clear" and "reset" here, so both print "Break stopped".
            const u16 status = URT_BreakControl(URTMOP_Port(), URT_BREAK_STOP, nullptr);
            if (status == 0) {
                MOP_Printf(context, URTMOP_CLASS, "Break stopped\n");
            }
            return status;
        },
        URTMOP_TIMEOUT);
}

u16 URTMOP_BreakStatus(MopCmdContext context) {
    return MOP_CommandRun(
        context, "urt break status",
        [](MopCmdContext context) -> u16 {
            u8 received = 0;
            // The flag is printed only when the call returns 0; a non-zero flag means a break was
            // seen.
            const u16 status = URT_BreakControl(URTMOP_Port(), URT_BREAK_RECEIVED, &received);
            if (status == 0) {
                MOP_Printf(context, URTMOP_CLASS,
                           received != 0 ? "Break received\n" : "Break not received\n");
            }
            return status;
        },
        URTMOP_TIMEOUT);
}

// Reads the handshake status word and shows it.
u16 URTMOP_HandshakeShow(MopCmdContext context, u32 port) {
    u16 bits = 0;
    // Zero set and clear masks change no line; the call only reads back the handshake bits.
    const u16 status = URT_ModemControl(port, 0, 0, &bits);
    if (status == 0) {
        MOP_Printf(context, URTMOP_CLASS, "Handshake bits: %x\n", static_cast<unsigned>(bits));
    }
    return status;
}

// Sets the lines of the mask and clears all others.
u16 URTMOP_HandshakeSet(MopCmdContext context) {
    return MOP_CommandRun(
        context, "urt handshake set",
        [](MopCmdContext context) -> u16 {
            const u32 port = URTMOP_Port();
            const u32 lines = URTMOP_Arg("data");
            // The argument is the set mask and its complement is the clear mask. Data 0x3 sets
            // bits 0 and 1 and clears every other bit (mask 0xFFFFFFFC).
            const u16 status = URT_ModemControl(port, lines, ~lines, nullptr);
            if (status != 0) {
                return status;
            }
            MOP_Printf(context, URTMOP_CLASS, "Handshake lines set\n");
            // The command's status is the read-back status, so a set that succeeds but whose
            // read-back fails still fails the command.
            return URTMOP_HandshakeShow(context, port);
        },
        URTMOP_TIMEOUT);
}

u16 URTMOP_HandshakeStatus(MopCmdContext context) {
    return MOP_CommandRun(
        context, "urt handshake status",
        [](MopCmdContext context) -> u16 { return URTMOP_HandshakeShow(context, URTMOP_Port()); },
        URTMOP_TIMEOUT);
}

// Opens the port, sends the test string and closes the port again.
u16 URTMOP_TxTest(MopCmdContext context) {
    return MOP_CommandRun(
        context, "urt Tx",
        [](MopCmdContext context) -> u16 {
            const u32 port = URTMOP_Port();
            // Uses the fixed test rate and 32-byte sizes rather than the "urt open" values. An
            // open failure, such as a port that is already open, becomes the command's status.
            u16 status = URT_PortOpen(port, URTMOP_BAUD, 0, URTMOP_TEST_BUFFER, URTMOP_TEST_BUFFER);
            if (status != 0) {
                return status;
            }
            MOP_Printf(context, URTMOP_CLASS, "Serial Port opened OK\n");
            MOP_Printf(context, URTMOP_CLASS, "This is the test string being sent out\n");
            status = URT_StringPut(port, URTMOP_TEST_STRING);
            if (status != 0) {
                return status;
            }
            MOP_Printf(context, URTMOP_CLASS, "Test string sent out OK\n");
            // The close status is the command's result, so the test passes only if the close also
            // succeeds.
            return URT_PortClose(port);
        },
        URTMOP_TIMEOUT);
}

// Opens the port, shows the next ten characters it receives (polling once a
// tick) and closes the port again. A key hit on the console, or the
// command's time-out without the ten, stops the wait (36202).
u16 URTMOP_RxTest(MopCmdContext context) {
    return MOP_CommandRun(
        context, "urt Rx",
        [](MopCmdContext context) -> u16 {
            const u32 port = URTMOP_Port();
            const u16 status =
                URT_PortOpen(port, URTMOP_BAUD, 0, URTMOP_TEST_BUFFER, URTMOP_TEST_BUFFER);
            if (status != 0) {
                return status;
            }
            MOP_Printf(context, URTMOP_CLASS, "Serial Port opened OK\n");
            MOP_Printf(context, URTMOP_CLASS, "Waiting for next 10 input bytes from serial port\n");
            u32 received = 0;
            // The for-increment runs on `continue` too, so polls counts every pass, including
            // passes that delivered a character. A received character loops again at once, without
            // sleeping, so a burst is drained quickly.
            for (u32 polls = 0; received < URTMOP_RX_TEST_CHARS; ++polls) {
                char c = 0;
                if (URT_CharGet(port, &c) == 0) {
                    MOP_Printf(context, URTMOP_CLASS, "%c", c);
                    ++received;
                    continue;
                }
                // The console is checked only on passes where no character was waiting.
                if (MON_KeyHit() != 0) {
                    MON_ConsoleCharGet(); // the key only stops the wait
                    break;
                }
                // Limits the wait to about the command's time-out in ticks. For example, with a 10
                // ms tick, 300 * 1000 / 10 gives 30000 passes.
                if (polls >= URTMOP_RX_TEST_POLLS) {
                    break;
                }
                // Gives up the CPU for one tick between empty polls.
                NU_Sleep(1);
            }
            // A key hit and a time-out end the same way. The port is closed, its close status is
            // discarded, and the command fails with URT_PIPE_FAILED.
            if (received < URTMOP_RX_TEST_CHARS) {
                URT_PortClose(port);
                return URT_PIPE_FAILED;
            }
            MOP_Printf(context, URTMOP_CLASS, "\n10 input characters received\n");
            return URT_PortClose(port);
        },
        URTMOP_WAIT_TIMEOUT);
}

// Shorthand for the access level given to every node in the table.
constexpr u8 X = MOP_ACCESS_EXPERT;

// clang-format off
constexpr MopCmdNode URTMOP_Commands[] = {
    MOP_KEY(1, "urt", X, URTMOP_Root, "Serial Port Commands\0Serial Port Commands", MOP_SECOND_HELP),
    MOP_KEY(2,   "open", X, nullptr, "Open a serial port"),
    MOP_ARG(3,     "port", MOP_INTEGER_16, X, URTMOP_Open, "Serial port Id value (int)"),
    MOP_ARG(4,       "baud", MOP_INTEGER, X, URTMOP_Open, "Baud to use (default is 57600)", MOP_OPTIONAL),
    MOP_KEY(2,   "close", X, nullptr, "Close a serial port"),
    MOP_ARG(3,     "port", MOP_INTEGER_16, X, URTMOP_Close, "Serial port Id value (int)"),
    MOP_KEY(2,   "diag", X, nullptr, "Display serial port diagnostics"),
    MOP_ARG(3,     "port", MOP_INTEGER_16, X, URTMOP_Diag, "Serial port Id value (int)"),
    MOP_KEY(2,   "reset", X, nullptr, "Reset a serial port"),
    MOP_ARG(3,     "port", MOP_INTEGER_16, X, URTMOP_Reset, "Serial port Id value (int)"),
    MOP_KEY(2,   "flush", X, nullptr, "Flush Data"),
    MOP_KEY(3,     "receive", X, nullptr, "Flush Receive Data"),
    MOP_ARG(4,       "port", MOP_INTEGER_16, X, URTMOP_FlushReceive, "Serial port Id value (int)"),
    MOP_KEY(3,     "transmit", X, nullptr, "Flush Transmit Data"),
    MOP_ARG(4,       "port", MOP_INTEGER_16, X, URTMOP_FlushTransmit, "Serial port Id value (int)"),
    MOP_KEY(2,   "transmit", X, nullptr, "Transmit Data to serial port"),
    MOP_ARG(3,     "port", MOP_INTEGER_16, X, nullptr, "Serial port Id value (int)"),
    MOP_ARG(4,       "data", MOP_HEXADECIMAL, X, URTMOP_Transmit, "Transmit data bytes in hex", MOP_CONTINUATION),
    MOP_KEY(2,   "receive", X, nullptr, "Receive Data from Serial Port"),
    MOP_ARG(3,     "port", MOP_INTEGER_16, X, nullptr, "Serial port Id value"),
    MOP_ARG(4,       "count", MOP_INTEGER, X, URTMOP_Receive, "Maximum receive data count"),
    MOP_KEY(2,   "break", X, nullptr, "Break Commands"),
    MOP_KEY(3,     "set", X, nullptr, "Set Break on serial port"),
    MOP_ARG(4,       "port", MOP_INTEGER_16, X, URTMOP_BreakSet, "Serial port Id value (int)"),
    MOP_KEY(3,     "clear", X, nullptr, "Clear Break on serial port"),
    MOP_ARG(4,       "port", MOP_INTEGER_16, X, URTMOP_BreakClear, "Serial port Id value (int)"),
    MOP_KEY(3,     "reset", X, nullptr, "Reset Break on serial port"),
    MOP_ARG(4,       "port", MOP_INTEGER_16, X, URTMOP_BreakClear, "Serial port Id value (int)"),
    MOP_KEY(3,     "status", X, nullptr, "Display Break Status"),
    MOP_ARG(4,       "port", MOP_INTEGER_16, X, URTMOP_BreakStatus, "Serial port Id value"),
    MOP_KEY(2,   "handshake", X, nullptr, "Handshake Lines"),
    MOP_KEY(3,     "set", X, nullptr, "Handshake Lines Set"),
    MOP_ARG(4,       "port", MOP_INTEGER_16, X, nullptr, "Serial port Id value (int)"),
    MOP_ARG(5,         "data", MOP_HEXADECIMAL, X, URTMOP_HandshakeSet, "Handshake Lines bitmask value"),
    MOP_KEY(3,     "status", X, nullptr, "Display Handshake Lines Status"),
    MOP_ARG(4,       "port", MOP_INTEGER_16, X, URTMOP_HandshakeStatus, "Serial port Id value (int)"),
    MOP_KEY(2,   "Tx", X, nullptr, "Transmit Test string"),
    MOP_ARG(3,     "port", MOP_INTEGER_16, X, URTMOP_TxTest, "Serial port Id value (int)"),
    MOP_KEY(2,   "Rx", X, nullptr, "Receive Test string"),
    MOP_ARG(3,     "port", MOP_INTEGER_16, X, URTMOP_RxTest, "Serial port Id value (int)"),
};
// clang-format on
static_assert(std::size(URTMOP_Commands) == 40);

} // namespace

void URTMOP_Initialize() {
    // Passes the table's size in bytes, not its entry count. Until this runs, none of the "urt"
    // commands exist on the console.
    MOP_NodesRegister(URTMOP_Commands, sizeof URTMOP_Commands);
}
