// The "sio" console commands: the node list, board resets and the
// pass-through terminal to a board's own monitor.

#include <cstdio>

#include "board/mce/mce.h"
#include "board/sif/sif.h"
#include "board/sio/sio.h"
#include "board/sio/sio_private.h"
#include "board/urt/urt.h"
#include "framework/mop/mop.h"

namespace {

// Output class of the help, node list and reset commands. SIOMOP_PASS_CLASS is used only by the
// connect session's own messages.
constexpr u16 SIOMOP_CLASS = 1;
constexpr u16 SIOMOP_PASS_CLASS = 2;
constexpr u16 SIOMOP_TIMEOUT = 5;
// Completion code that SIOMOP_Connect reports when the board does not answer or the subscription
// fails.
constexpr u16 SIOMOP_FAILED = 255;
// Boards reporting a version above this get SIO_ConsoleReceive2. For example, 0x0111 selects the
// second protocol, while 0x0110 or a short reply selects SIO_ConsoleReceive.
constexpr u16 SIOMOP_PROTOCOL2_VERSION = 0x0110;
constexpr char SIOMOP_CTRL_Z = 26;
constexpr char SIOMOP_ESC = 27;
// Register 2040 is read once a tick until the board took the character, for
// at most this many ticks.
constexpr u16 SIOMOP_INPUT_WAIT_TICKS = 40;

// MOP_ArgGet's status is ignored: value starts at 0 and is truncated to 16 bits.
u16 SIOMOP_Bid() {
    uword value = 0;
    MOP_ArgGet("bid", &value);
    return static_cast<u16>(value);
}

u16 SIOMOP_Command(u16 board_id, u16 command, u16 wait) {
    // The 16-bit command goes out low byte first. For example, 0x1234 is sent as {0x34, 0x12}.
    u8 value[2] = {static_cast<u8>(command), static_cast<u8>(command >> 8)};
    const SconMessage message{board_id, SIO_REG_COMMAND, 2, value};
    return SIF_RegisterWrite(&message, wait);
}

// Ids of 0x60 and above are unknown. Below that the high nibble picks the name, and nibble 4 falls
// to the default. For example, 0x25 gives "KESTA ". Every name is six characters wide so the node
// list stays aligned.
const char* SIOMOP_TypeName(u16 board_id) {
    if (board_id >= 0x60) {
        return "????? ";
    }
    switch (board_id >> 4) {
    case 0:
        return "MCE   ";
    case 1:
        return "PDB   ";
    case 2:
        return "KESTA ";
    case 3:
        return "DURMIX";
    case 5:
        return "DCE   ";
    default:
        return "PORTEK";
    }
}

u16 SIOMOP_Help(MopCmdContext context) {
    return MOP_CommandRun(
        context, "sio",
        [](MopCmdContext context) -> u16 {
            MOP_Printf(context, SIOMOP_CLASS, "\nSIO subsystem commands:");
            MOP_Printf(context, SIOMOP_CLASS,
                       "\nsio con <BID>h           (connect to SAT board <BID>h)");
            MOP_Printf(context, SIOMOP_CLASS, "\nsio nodes                (list all active nodes)");
            MOP_Printf(context, SIOMOP_CLASS, "\nsio reset all            (reset all nodes)");
            MOP_Printf(context, SIOMOP_CLASS,
                       "\nsio reset single xxh     (reset a single node:xxh)");
            return 0;
        },
        SIOMOP_TIMEOUT);
}

u16 SIOMOP_Nodes(MopCmdContext context) {
    return MOP_CommandRun(
        context, "sio nodes",
        [](MopCmdContext context) -> u16 {
            SIO_NodesQuery(nullptr, nullptr);
            MOP_Printf(context, SIOMOP_CLASS, "\nSatellite I/O Board Node List:");
            // The list ends at the first index for which SIO_NodeEntryGet returns null.
            for (u16 i = 0; const SioNodeEntry* entry = SIO_NodeEntryGet(i); ++i) {
                // "(CAN)" stays unless the entry has a serial link and SIF can report its port and
                // baud rate.
                char link[32] = "(CAN)";
                UrtPortId port = 0;
                u32 baud = 0;
                if (entry->link != nullptr &&
                    SIF_SerialNodeInfoGet(entry->link, &port, &baud) == 0) {
                    std::snprintf(link, sizeof link, "(SER) %u@%lu", static_cast<unsigned>(port),
                                  static_cast<unsigned long>(baud));
                }
                // The board number is the id's low nibble. For example, id 0x25 prints "KESTA
                // Board #05 Id:025h".
                MOP_Printf(context, SIOMOP_CLASS,
                           "\n%s Board #%02d Id:%03Xh #Resets:%8lu #PowerUps:%8lu %s",
                           SIOMOP_TypeName(entry->board_id), entry->board_id & 0xF,
                           static_cast<unsigned>(entry->board_id),
                           static_cast<unsigned long>(entry->resets),
                           static_cast<unsigned long>(entry->power_ups), link);
            }
            MOP_Printf(context, SIOMOP_CLASS, "\n");
            return 0;
        },
        SIOMOP_TIMEOUT);
}

u16 SIOMOP_ResetAll(MopCmdContext context) {
    return MOP_CommandRun(
        context, "sio reset all",
        [](MopCmdContext) -> u16 {
            u8 value = 2;
            const SconMessage message{SIF_ALL_BOARDS, SIF_BROADCAST_RESET_ALL, 1, &value};
            // The send's status is ignored; the command always completes with 0.
            SIF_MsgSend(&message, 1);
            return 0;
        },
        SIOMOP_TIMEOUT);
}

u16 SIOMOP_ResetSingle(MopCmdContext context) {
    return MOP_CommandRun(
        context, "sio reset single",
        [](MopCmdContext) -> u16 {
            // The board id comes from the "bid" argument. The write's status is ignored and 0 is
            // always returned.
            SIOMOP_Command(SIOMOP_Bid(), SIO_CMD_RESET, 1);
            return 0;
        },
        SIOMOP_TIMEOUT);
}

// Waits until the board took the last character (register 2040 reads 0);
// false when it did not within the bound.
bool SIO_ConsoleInputWait(u16 board_id) {
    // At most 40 reads, with a one-tick sleep after each one that does not show 0.
    for (u16 tick = 0; tick < SIOMOP_INPUT_WAIT_TICKS; ++tick) {
        // Both bytes are preset to 0xFF, so a read that returns only one byte never counts as 0. A
        // read returning no data at all does count as taken.
        u8 value[2] = {0xFF, 0xFF};
        SconMessage message{board_id, SIO_REG_CONSOLE_INPUT, 2, value};
        if (SIF_RegisterRead(&message) == 0 &&
            (message.length == 0 || (value[0] | value[1]) == 0)) {
            return true;
        }
        NU_Sleep(1);
    }
    return false;
}

// Shows the board's characters and sends the typed ones until Ctrl-Z or Esc;
// 0, or 39103 when the board stopped taking characters.
u16 SIOMOP_PassThrough(u16 board_id) {
    // Each round first copies every waiting board character to the console. It then forwards typed
    // characters one at a time, each waiting for the board to take it. The loop sleeps a tick only
    // when neither direction had anything.
    const UrtPortId console = MCE_ConsolePortGet();
    u8 sequence = 0;
    for (;;) {
        bool busy = false;
        char c = 0;
        while (SIO_ConsoleCharTake(&c)) {
            URT_CharPut(console, c);
            busy = true;
        }
        u32 waiting = 0;
        while (URT_RxCountGet(console, &waiting) == 0 && waiting > 0 &&
               URT_CharGet(console, &c) == 0) {
            busy = true;
            if (c == SIOMOP_CTRL_Z || c == SIOMOP_ESC) {
                return 0;
            }
            // The second byte is a sequence counter that starts at 0 for each connection and wraps
            // after 255.
            u8 value[2] = {static_cast<u8>(c), sequence++};
            const SconMessage message{board_id, SIO_REG_CONSOLE_INPUT, 2, value};
            // The write's own status is ignored; whether the board took the character is judged by
            // SIO_ConsoleInputWait.
            SIF_RegisterWrite(&message, 1);
            if (!SIO_ConsoleInputWait(board_id)) {
                return SIF_TIMEOUT;
            }
        }
        if (!busy) {
            NU_Sleep(1);
        }
    }
}

u16 SIOMOP_Connect(MopCmdContext context) {
    // The session runs inside this call, so the command is begun here and each return path ends it
    // with MOP_CommandComplete.
    MOP_CommandBegin(context, "sio con", SIOMOP_TIMEOUT, 0);
    const u16 board_id = SIOMOP_Bid();
    MOP_Printf(context, SIOMOP_PASS_CLASS,
               "Connecting to Remote Board Id: %04X (use ^Z or Esc to exit)",
               static_cast<unsigned>(board_id));
    u8 info[4] = {};
    // The version is bytes 2 and 3 of the information register, low byte first. For example, {..,
    // .., 0x11, 0x01} gives 0x0111. A reply shorter than 4 bytes gives 0, which selects the first
    // protocol.
    SconMessage message{board_id, SIO_REG_INFORMATION, sizeof info, info};
    if (SIF_RegisterRead(&message) != 0) {
        MOP_Printf(context, SIOMOP_PASS_CLASS,
                   "SCON Board Id: %04X is not responding. Operation cancelled.\n",
                   static_cast<unsigned>(board_id));
        return MOP_CommandComplete(context, SIOMOP_FAILED);
    }
    // Reset before subscribing, so characters and sequence state from an earlier session are not
    // shown.
    SIO_ConsoleReset();
    const u16 version = message.length >= 4 ? static_cast<u16>(info[2] | info[3] << 8) : 0;
    // Static because the node stays linked in SIO's list until SIO_UnSolicitedRemove below. One
    // node serves every connect session.
    static SioUnsolicitedNode subscription;
    const u16 status = SIO_UnSolicitedReceive(
        &subscription,
        version > SIOMOP_PROTOCOL2_VERSION ? SIO_ConsoleReceive2 : SIO_ConsoleReceive, board_id,
        SIO_REG_CONSOLE_OUTPUT);
    if (status != 0) {
        MOP_Printf(context, SIOMOP_PASS_CLASS, "\nError in SIO_UnSolicitedReceive() %u\n",
                   static_cast<unsigned>(status));
        return MOP_CommandComplete(context, SIOMOP_FAILED);
    }
    SIOMOP_Command(board_id, SIO_CMD_CONSOLE_CONNECT, 1);
    const u16 result = SIOMOP_PassThrough(board_id);
    // Disconnect and unsubscribe run whatever SIOMOP_PassThrough returned, including a time-out.
    SIOMOP_Command(board_id, SIO_CMD_CONSOLE_DISCONNECT, 1);
    SIO_UnSolicitedRemove(&subscription);
    MOP_Printf(context, SIOMOP_PASS_CLASS,
               "\nConnection to Remote SAT Board monitor has been disconnected\n");
    return MOP_CommandComplete(context, result);
}

constexpr u8 F = MOP_ACCESS_FIELD;

// clang-format off
constexpr MopCmdNode SIOMOP_Commands[] = {
    MOP_KEY(1, "sio", F, SIOMOP_Help, "SCON I/O Manager Command Help"),
    MOP_KEY(2,   "con", F, nullptr, "Connect to an SCON board"),
    MOP_ARG(3,     "bid", MOP_HEXADECIMAL_16, F, SIOMOP_Connect, "SCON board ID in hex"),
    MOP_KEY(2,   "nodes", F, SIOMOP_Nodes, "Displays all active SCON boards"),
    MOP_KEY(2,   "reset", F, nullptr, "Reset SCON boards"),
    MOP_KEY(3,     "all", F, SIOMOP_ResetAll, "Reset all SCON boards"),
    MOP_KEY(3,     "single", F, nullptr, "Reset a single SCON board"),
    MOP_ARG(4,       "bid", MOP_HEXADECIMAL_16, F, SIOMOP_ResetSingle, "SCON board ID in hex"),
};
// clang-format on

} // namespace

void SIOMOP_Initialize() {
    // The table size is passed in bytes.
    MOP_NodesRegister(SIOMOP_Commands, sizeof SIOMOP_Commands);
}
