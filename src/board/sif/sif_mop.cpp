// The "sif" console commands: register writes and reads on a board, over
// CAN or a serial link, and the SIF counters.

#include "board/sif/sif.h"
#include "board/sif/sif_private.h"
#include "framework/mop/mop.h"

namespace {

// Output class passed to every MOP_Printf in this file.
constexpr u16 SIFMOP_CLASS = 1;
// Timeout given to each MOP_CommandRun in this file.
constexpr u16 SIFMOP_TIMEOUT = 5;
// Every serial command opens its link at this rate. SIF_SerialOpen opens only a link that is not
// open yet, so a link that is already open keeps its rate.
constexpr u32 SIFMOP_SERIAL_BAUD = 9600;

u16 SIFMOP_Arg(const char* name) {
    // The value starts at 0 and is cut to 16 bits, which covers the 16-bit hex and integer
    // arguments in the table.
    uword value = 0;
    MOP_ArgGet(name, &value);
    return static_cast<u16>(value);
}

// The data items of a write, at most 8 (more are reported and cut).
u16 SIFMOP_DataGet(MopCmdContext context, u8* data) {
    // Ten data items print the warning and keep the first eight. The callers' data buffers hold
    // eight bytes, so the cut keeps the copy inside them.
    u16 count = MOP_ArgCount("data");
    if (count > SIF_DATA_MAX) {
        MOP_Printf(context, SIFMOP_CLASS, "\nToo many data items. Max is %u items [bytes]\n",
                   static_cast<unsigned>(SIF_DATA_MAX));
        count = SIF_DATA_MAX;
    }
    for (u16 i = 0; i < count; ++i) {
        uword value = 0;
        MOP_ArgGetN("data", &value, i);
        // Each item is parsed as an 8-bit hex value, so the cast to u8 keeps it.
        data[i] = static_cast<u8>(value);
    }
    return count;
}

u16 SIFMOP_Help(MopCmdContext context) {
    return MOP_CommandRun(
        context, "sif",
        [](MopCmdContext context) -> u16 {
            MOP_Printf(context, SIFMOP_CLASS, "SIF subsystem commands:\n");
            MOP_Printf(context, SIFMOP_CLASS,
                       "sif write <Board ID>h <Virtual Address>h <Data1>h <Data2>h ...\n");
            MOP_Printf(context, SIFMOP_CLASS, "sif read  <Board ID>h <Virtual Address>h\n");
            MOP_Printf(context, SIFMOP_CLASS,
                       "sif wr PortId <Board ID>h <Virtual Address>h <Data1>h <Data2>h ...\n");
            MOP_Printf(context, SIFMOP_CLASS, "sif rd PortId <Board ID>h <Virtual Address>h\n");
            MOP_Printf(context, SIFMOP_CLASS, "sif diag\n");
            return 0;
        },
        SIFMOP_TIMEOUT);
}

// Opens the link of "sport" at 9600 baud; false (reported) when it fails.
bool SIFMOP_SerialOpen(MopCmdContext context, SconMessage* message) {
    // The node is stored in the message, and the serial request calls use it to pick the link.
    const u16 status = SIF_SerialOpen(SIFMOP_Arg("sport"), SIFMOP_SERIAL_BAUD, &message->node);
    if (status != 0) {
        MOP_Printf(context, SIFMOP_CLASS, "SIF_SerialOpen() ERROR %u",
                   static_cast<unsigned>(status));
        return false;
    }
    return true;
}

// Writes the command's data to the board register, over CAN or, for
// `serial`, over the link of "sport".
u16 SIFMOP_WriteRun(MopCmdContext context, bool serial) {
    u8 data[SIF_DATA_MAX] = {};
    // Board and register come from "bid" and "vaddr"; the length is filled from the data items on
    // the next line.
    SconMessage message{SIFMOP_Arg("bid"), SIFMOP_Arg("vaddr"), 0, data};
    message.length = SIFMOP_DataGet(context, data);
    // A failed open has already been reported; returning 0 ends the command without sending
    // anything.
    if (serial && !SIFMOP_SerialOpen(context, &message)) {
        return 0;
    }
    MOP_Printf(context, SIFMOP_CLASS, "\nWriting %u Data Bytes ... ",
               static_cast<unsigned>(message.length));
    // A wait of 1 makes both calls confirmed, and SIF_RegisterWrite retries the CAN write.
    const u16 status =
        serial ? SIF_SerialRegisterWrite(&message, 1) : SIF_RegisterWrite(&message, 1);
    if (status == 0) {
        MOP_Printf(context, SIFMOP_CLASS, " Success\n");
    } else {
        MOP_Printf(context, SIFMOP_CLASS,
                   serial ? "SIF_SerialRegisterWrite() ERROR %u" : " ERROR: %u\n",
                   static_cast<unsigned>(status));
    }
    // Errors are only printed; the runner returns 0 in every case.
    return 0;
}

// Reads the board register and shows its bytes, over CAN or, for `serial`,
// over the link of "sport".
u16 SIFMOP_ReadRun(MopCmdContext context, bool serial) {
    u8 data[SIF_DATA_MAX] = {};
    // Length starts at the buffer size of 8, so a read can copy up to 8 reply bytes and then set
    // the real length; a 3-byte reply prints 3 bytes.
    SconMessage message{SIFMOP_Arg("bid"), SIFMOP_Arg("vaddr"), SIF_DATA_MAX, data};
    if (serial && !SIFMOP_SerialOpen(context, &message)) {
        return 0;
    }
    const u16 status = serial ? SIF_SerialRegisterRead(&message) : SIF_RegisterRead(&message);
    if (status != 0) {
        MOP_Printf(context, SIFMOP_CLASS,
                   serial ? "SIF_SerialRegisterRead() ERROR %u" : "ERROR: %u\n",
                   static_cast<unsigned>(status));
        return 0;
    }
    MOP_Printf(context, SIFMOP_CLASS,
               "Board %04Xh VRegister %04Xh: ", static_cast<unsigned>(message.board_id),
               static_cast<unsigned>(message.register_address));
    // Uses the length the read left in the message, not the buffer size.
    for (u16 i = 0; i < message.length; ++i) {
        MOP_Printf(context, SIFMOP_CLASS, "%02X ", static_cast<unsigned>(message.data[i]));
    }
    if (!serial) {
        MOP_Printf(context, SIFMOP_CLASS, "\n");
    }
    return 0;
}

// Each command wraps its runner in MOP_CommandRun under its name and SIFMOP_TIMEOUT. Write and
// read differ from wr and rd only in the serial flag.
u16 SIFMOP_Write(MopCmdContext context) {
    return MOP_CommandRun(
        context, "sif write", [](MopCmdContext context) { return SIFMOP_WriteRun(context, false); },
        SIFMOP_TIMEOUT);
}

u16 SIFMOP_Read(MopCmdContext context) {
    return MOP_CommandRun(
        context, "sif read", [](MopCmdContext context) { return SIFMOP_ReadRun(context, false); },
        SIFMOP_TIMEOUT);
}

u16 SIFMOP_SerialWrite(MopCmdContext context) {
    return MOP_CommandRun(
        context, "sif wr", [](MopCmdContext context) { return SIFMOP_WriteRun(context, true); },
        SIFMOP_TIMEOUT);
}

u16 SIFMOP_SerialRead(MopCmdContext context) {
    return MOP_CommandRun(
        context, "sid rd", [](MopCmdContext context) { return SIFMOP_ReadRun(context, true); },
        SIFMOP_TIMEOUT);
}

u16 SIFMOP_Diag(MopCmdContext context) {
    return MOP_CommandRun(
        context, "sif diag",
        [](MopCmdContext context) -> u16 {
            SifDiagCounters c{};
            // Passing 0 for clear means viewing the counters leaves them running.
            SIF_DiagCountersGet(&c, 0);
            // Rows are in the order of SifDiagCounters, and each value is widened to unsigned long
            // for %lu.
            const struct {
                const char* format;
                u32 value;
            } lines[] = {
                {"\nCAN_Transmit() failures:         %10lu", c.transmit_failures},
                {"\nCAN Tx complete timout failures: %10lu", c.complete_timeouts},
                {"\nCAN Rx callback messages tossed: %10lu", c.tossed},
                {"\nNo SIF Tx Buffers available:     %10lu", c.no_tx_buffers},
                {"\nACK/NAK wait timeout errors:     %10lu", c.ack_nak_timeouts},
                {"\nNAK replied received:            %10lu", c.nak_replies},
                {"\nRetries attempted:               %10lu", c.retries},
            };
            MOP_Printf(context, SIFMOP_CLASS, "\nSIF Diagnostics:");
            for (const auto& line : lines) {
                MOP_Printf(context, SIFMOP_CLASS, line.format,
                           static_cast<unsigned long>(line.value));
            }
            MOP_Printf(context, SIFMOP_CLASS, "\n");
            return 0;
        },
        SIFMOP_TIMEOUT);
}

// Short name for the field access level used on every row of the table.
constexpr u8 F = MOP_ACCESS_FIELD;
// Help texts shared by the rows of several commands.
constexpr char SIFMOP_BID[] = "SCON board ID in hex";
constexpr char SIFMOP_VADDR[] = "SCON board virtual register address in hex";
constexpr char SIFMOP_DATA[] = "SCON virtual register data byte(s) in hex";
constexpr char SIFMOP_SPORT[] = "Serial port ID";

// clang-format off
constexpr MopCmdNode SIFMOP_Commands[] = {
    MOP_KEY(1, "sif", F, SIFMOP_Help, "SCON Protocol Driver Command Help"),
    MOP_KEY(2,   "write", F, nullptr, "Write to SCON board virtual register"),
    MOP_ARG(3,     "bid", MOP_HEXADECIMAL_16, F, nullptr, SIFMOP_BID),
    MOP_ARG(4,       "vaddr", MOP_HEXADECIMAL_16, F, nullptr, SIFMOP_VADDR),
    MOP_ARG(5,         "data", MOP_HEXADECIMAL_8, F, SIFMOP_Write, SIFMOP_DATA, MOP_CONTINUATION),
    MOP_KEY(2,   "read", F, nullptr, "Read from SCON board virtual register"),
    MOP_ARG(3,     "bid", MOP_HEXADECIMAL_16, F, nullptr, SIFMOP_BID),
    MOP_ARG(4,       "vaddr", MOP_HEXADECIMAL_16, F, SIFMOP_Read, SIFMOP_VADDR),
    MOP_KEY(2,   "wr", F, nullptr, "Write to SCON board virtual register (RS232)"),
    MOP_ARG(3,     "sport", MOP_INTEGER_16, F, nullptr, SIFMOP_SPORT),
    MOP_ARG(4,       "bid", MOP_HEXADECIMAL_16, F, nullptr, SIFMOP_BID),
    MOP_ARG(5,         "vaddr", MOP_HEXADECIMAL_16, F, nullptr, SIFMOP_VADDR),
    MOP_ARG(6,           "data", MOP_HEXADECIMAL_8, F, SIFMOP_SerialWrite, SIFMOP_DATA, MOP_CONTINUATION),
    MOP_KEY(2,   "rd", F, nullptr, "Read from SCON board virtual register (RS232)"),
    MOP_ARG(3,     "sport", MOP_INTEGER_16, F, nullptr, SIFMOP_SPORT),
    MOP_ARG(4,       "bid", MOP_HEXADECIMAL_16, F, nullptr, SIFMOP_BID),
    MOP_ARG(5,         "vaddr", MOP_HEXADECIMAL_16, F, SIFMOP_SerialRead, SIFMOP_VADDR),
    MOP_KEY(2,   "diag", F, SIFMOP_Diag, "SCON protocol diagnostics"),
};
// clang-format on

} // namespace

// The size is passed in bytes. SIF_Initialize calls this, so the sif commands appear once SIF has
// been started.
void SIFMOP_Initialize() {
    MOP_NodesRegister(SIFMOP_Commands, sizeof SIFMOP_Commands);
}
