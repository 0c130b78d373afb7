// The "owb" console commands: open a port, list its nodes, read and write a
// node's memory.

#include "board/owb/owb.h"
#include "board/owb/owb_private.h"
#include "framework/mop/mop.h"

namespace {

// Builds the "owb" console command tree and its four handlers: open, nodes, read and write. Each
// handler runs inside MOP_CommandRun, fetches its arguments by name, opens the port through
// OWB_PortOpen and then works on the node by port alone, never through a board and without the
// IBMBLOCK lock. Node ids are typed and printed in number order, id1 the CRC byte and id8 the
// family byte, so a line from "owb nodes" can be typed back as the id arguments. OWBMOP_CLASS is
// the print class of every line.
constexpr u16 OWBMOP_CLASS = 1;
// Caps the bytes of one write; extra data items are reported and dropped.
constexpr u16 OWBMOP_DATA_MAX = 32;
constexpr const char* OWBMOP_ID_NAMES[OWB_ROM_BYTES] = {"id1", "id2", "id3", "id4",
                                                        "id5", "id6", "id7", "id8"};

uword OWBMOP_Arg(const char* name) {
    // Starts at 0, so the result is 0 unless MOP_ArgGet stores a value; its status is not checked.
    uword value = 0;
    MOP_ArgGet(name, &value);
    return value;
}

u32 OWBMOP_Port() {
    return static_cast<u32>(OWBMOP_Arg("port"));
}

// The node of the command line: port and id1 (CRC) to id8 (family).
OwbNode OWBMOP_Node(u8 number[OWB_ROM_BYTES]) {
    // The ROM starts zeroed and is filled from number by OWB_RomFromNumber, and number is left for
    // the caller to print in command-line order.
    OwbNode node = {OWBMOP_Port(), {}};
    for (u16 i = 0; i < OWB_ROM_BYTES; ++i) {
        number[i] = static_cast<u8>(OWBMOP_Arg(OWBMOP_ID_NAMES[i]));
    }
    OWB_RomFromNumber(&node, number);
    return node;
}

// Opens the node's port and checks the node is on it.
u16 OWBMOP_NodeReach(const OwbNode* node) {
    const u16 status = OWB_PortOpen(node->port);
    return status != 0 ? status : OWB_NodeVerify(node);
}

u16 OWBMOP_Open(MopCmdContext context) {
    return MOP_CommandRun(context, "owb open",
                          [](MopCmdContext) -> u16 { return OWB_PortOpen(OWBMOP_Port()); });
}

u16 OWBMOP_Nodes(MopCmdContext context) {
    return MOP_CommandRun(context, "owb nodes", [](MopCmdContext context) -> u16 {
        // Static, so the OWB_NODES_MAX records are not on the stack and are shared by every run of
        // the command.
        static OwbNode s_nodes[OWB_NODES_MAX];
        const u32 port = OWBMOP_Port();
        u16 status = OWB_PortOpen(port);
        if (status != 0) {
            return status;
        }
        u16 count = 0;
        status = OWB_NodesList(&count, s_nodes, OWB_NODES_MAX, port);
        // The header is printed even when the listing failed; count holds whatever OWB_NodesList
        // left, which is 0 on a direct port.
        MOP_Printf(context, OWBMOP_CLASS, "Dallas 1-Wire-Bus Nodes Found: [%d total]\n",
                   static_cast<int>(count));
        for (u16 i = 0; i < count; ++i) {
            u8 n[OWB_ROM_BYTES];
            OWB_RomToNumber(&s_nodes[i], n);
            MOP_Printf(context, OWBMOP_CLASS, "Node %02d: %02X%02X %02X%02X %02X%02X %02X%02X\n",
                       static_cast<int>(i), n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
        }
        MOP_Printf(context, OWBMOP_CLASS, "\n");
        return status;
    });
}

u16 OWBMOP_Read(MopCmdContext context) {
    return MOP_CommandRun(context, "owb read", [](MopCmdContext context) -> u16 {
        u8 n[OWB_ROM_BYTES];
        const OwbNode node = OWBMOP_Node(n);
        u16 address = static_cast<u16>(OWBMOP_Arg("address"));
        u16 amount = static_cast<u16>(OWBMOP_Arg("amount"));
        MOP_Printf(context, OWBMOP_CLASS,
                   "Memory Read from Node: %02X%02X %02X%02X %02X%02X %02X%02X 0x%04Xh %u\n", n[0],
                   n[1], n[2], n[3], n[4], n[5], n[6], n[7], static_cast<unsigned>(address),
                   static_cast<unsigned>(amount));
        u16 status = OWBMOP_NodeReach(&node);
        while (status == 0 && amount > 0) {
            u8 chunk[OWB_PAGE_BYTES];
            // Each read stops at a page boundary, and the mask needs OWB_PAGE_BYTES to be a power
            // of two. With a 32-byte page, address 0x001C reads 32 - 28 = 4 bytes, and the next
            // pass starts at 0x0020 with whole pages.
            u16 length = static_cast<u16>(OWB_PAGE_BYTES - (address & (OWB_PAGE_BYTES - 1)));
            if (length > amount) {
                length = amount;
            }
            status = OWB_NodeMemoryRead(&node, address, length, chunk);
            if (status != 0) {
                break;
            }
            MOP_Printf(context, OWBMOP_CLASS, "\n0x%04X: ", static_cast<unsigned>(address));
            for (u16 i = 0; i < length; ++i) {
                // Two bytes, then a space, so the dump is grouped into 16-bit words.
                MOP_Printf(context, OWBMOP_CLASS, i % 2 == 1 ? "%02X " : "%02X", chunk[i]);
            }
            // Both are u16: the loop ends when amount reaches 0, and an address past 0xFFFF wraps
            // to 0.
            address = static_cast<u16>(address + length);
            amount = static_cast<u16>(amount - length);
        }
        MOP_Printf(context, OWBMOP_CLASS, "\n");
        return status;
    });
}

u16 OWBMOP_Write(MopCmdContext context) {
    return MOP_CommandRun(context, "owb write", [](MopCmdContext context) -> u16 {
        u8 n[OWB_ROM_BYTES];
        const OwbNode node = OWBMOP_Node(n);
        const u16 address = static_cast<u16>(OWBMOP_Arg("address"));
        u16 count = MOP_ArgCount("data");
        // Too many items are not refused: the message is printed and only the first
        // OWBMOP_DATA_MAX bytes are written.
        if (count > OWBMOP_DATA_MAX) {
            MOP_Printf(context, OWBMOP_CLASS, "\nToo many data items. Max is %u items [bytes]\n",
                       static_cast<unsigned>(OWBMOP_DATA_MAX));
            count = OWBMOP_DATA_MAX;
        }
        u8 data[OWBMOP_DATA_MAX];
        for (u16 i = 0; i < count; ++i) {
            uword value = 0;
            MOP_ArgGetN("data", &value, i);
            data[i] = static_cast<u8>(value);
        }
        MOP_Printf(context, OWBMOP_CLASS,
                   "Memory Write to Node: %02X%02X %02X%02X %02X%02X %02X%02X @0x%04Xh\n\n", n[0],
                   n[1], n[2], n[3], n[4], n[5], n[6], n[7], static_cast<unsigned>(address));
        const u16 status = OWBMOP_NodeReach(&node);
        // The node must answer OWB_NodeVerify before anything is written, and then count bytes of
        // data are written from address.
        return status != 0 ? status : OWB_NodeMemoryWrite(&node, address, count, data);
    });
}

// Every node needs developer access. The table is a tree by level, and a handler sits only on the
// last argument, so "owb read" runs only with port, id1 to id8, address and amount given. The data
// argument of "owb write" is the one marked MOP_CONTINUATION, and OWBMOP_Write reads it by index.
constexpr u8 D = MOP_ACCESS_DEVELOPER;
constexpr const char* OWBMOP_PORT = "Serial Port Id, or 1000 for direct-connect port";

// clang-format off
constexpr MopCmdNode OWBMOP_Commands[] = {
    MOP_KEY(1, "owb", D, nullptr, "1-Wire-Bus Protocol Driver Command Info"),
    MOP_KEY(2,   "open", D, nullptr, "Opens 1-Wire-Bus"),
    MOP_ARG(3,     "port", MOP_UNSIGNED_INTEGER, D, OWBMOP_Open, OWBMOP_PORT),
    MOP_KEY(2,   "nodes", D, nullptr, "Display all 1-Wire-Bus Devices"),
    MOP_ARG(3,     "port", MOP_UNSIGNED_INTEGER, D, OWBMOP_Nodes, OWBMOP_PORT),
    MOP_KEY(2,   "read", D, nullptr, "Read data from a 1-Wire-Bus device"),
    MOP_ARG(3,     "port", MOP_UNSIGNED_INTEGER, D, nullptr, OWBMOP_PORT),
    MOP_ARG(4,       "id1", MOP_HEXADECIMAL_8, D, nullptr, "OWB Node ID 1 (in hex)"),
    MOP_ARG(5,         "id2", MOP_HEXADECIMAL_8, D, nullptr, "OWB Node ID 2 (in hex)"),
    MOP_ARG(6,           "id3", MOP_HEXADECIMAL_8, D, nullptr, "OWB Node ID 3 (in hex)"),
    MOP_ARG(7,             "id4", MOP_HEXADECIMAL_8, D, nullptr, "OWB Node ID 4 (in hex)"),
    MOP_ARG(8,               "id5", MOP_HEXADECIMAL_8, D, nullptr, "OWB Node ID 5 (in hex)"),
    MOP_ARG(9,                 "id6", MOP_HEXADECIMAL_8, D, nullptr, "OWB Node ID 6 (in hex)"),
    MOP_ARG(10,                  "id7", MOP_HEXADECIMAL_8, D, nullptr, "OWB Node ID 7 (in hex)"),
    MOP_ARG(11,                    "id8", MOP_HEXADECIMAL_8, D, nullptr, "OWB Node ID 8 (in hex)"),
    MOP_ARG(12,                      "address", MOP_HEXADECIMAL_16, D, nullptr, "Internal OWB device memory address (in hex)"),
    MOP_ARG(13,                        "amount", MOP_UNSIGNED_16, D, OWBMOP_Read, "Number of bytes to read, in decimal"),
    MOP_KEY(2,   "write", D, nullptr, "Write data to a 1-Wire-Bus device"),
    MOP_ARG(3,     "port", MOP_UNSIGNED_INTEGER, D, nullptr, OWBMOP_PORT),
    MOP_ARG(4,       "id1", MOP_HEXADECIMAL_8, D, nullptr, "OWB Node ID 1 (in hex)"),
    MOP_ARG(5,         "id2", MOP_HEXADECIMAL_8, D, nullptr, "OWB Node ID 2 (in hex)"),
    MOP_ARG(6,           "id3", MOP_HEXADECIMAL_8, D, nullptr, "OWB Node ID 3 (in hex)"),
    MOP_ARG(7,             "id4", MOP_HEXADECIMAL_8, D, nullptr, "OWB Node ID 4 (in hex)"),
    MOP_ARG(8,               "id5", MOP_HEXADECIMAL_8, D, nullptr, "OWB Node ID 5 (in hex)"),
    MOP_ARG(9,                 "id6", MOP_HEXADECIMAL_8, D, nullptr, "OWB Node ID 6 (in hex)"),
    MOP_ARG(10,                  "id7", MOP_HEXADECIMAL_8, D, nullptr, "OWB Node ID 7 (in hex)"),
    MOP_ARG(11,                    "id8", MOP_HEXADECIMAL_8, D, nullptr, "OWB Node ID 8 (in hex)"),
    MOP_ARG(12,                      "address", MOP_HEXADECIMAL_16, D, nullptr, "Internal OWB device memory address (in hex)"),
    MOP_ARG(13,                        "data", MOP_HEXADECIMAL_8, D, OWBMOP_Write, "Data bytes to write, in hex", MOP_CONTINUATION),
};
// clang-format on

static_assert(sizeof OWBMOP_Commands / sizeof OWBMOP_Commands[0] == 29);

} // namespace

// MOP_NodesRegister is given the table's size in bytes, not its count of 29 entries.
void OWBMOP_CommandsRegister() {
    MOP_NodesRegister(OWBMOP_Commands, sizeof OWBMOP_Commands);
}
