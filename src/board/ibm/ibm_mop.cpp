// The "ibm" console commands: the information text, the item table with
// its cached values, one item's value, and the nodes of a port or board.

#include "board/ibm/ibm.h"
#include "board/ibm/ibm_private.h"
#include "framework/mop/mop.h"

namespace {

// Message class of every "ibm" command line.
constexpr u16 IBMMOP_CLASS = 1;
// Size of the buffer that receives the "name" argument, terminator included.
constexpr u16 IBMMOP_NAME_BYTES = 32;
// Width of the value column in cache bytes, used to pad short values so the state column lines up.
constexpr u16 IBMMOP_VALUE_COLUMNS = 6;

// Printed as it stands by the bare "ibm" command; each string carries its own newlines.
constexpr const char* IBMMOP_INFO[] = {
    "<port> refers to the serial port on either the local or remote board.\n",
    "Port numbers for the MCE or TMCE are as follows:\n",
    "   Serial connector J37 is Port# 50\n",
    "   Serial connector J38 is Port# 51\n",
    "   Serial connector J39 is Port# 53\n",
    "   Serial connector J40 is Port# 1  ** Needs jumpers to work with local OWB **\n\n",
    "<board_id>h refers to the SCON board id, this is specified in HEX.\n\n",
    "   PDB    starts at 0x10\n",
    "   DURMIX starts at 0x30\n",
    "   PORTEK starts at 0x40\n",
    "Current Dallas Family ids are as follows\n",
    "   DS1996 is 0x0c\n",
    "   DS1994 is 0x04\n",
    "   DS1993 is 0x06\n",
    "   DS1992 is 0x08\n\n",
    "Current Zent Family ids of iButtons are:\n",
    "   Formaldehyde Filter   is 0x01\n",
    "   Flexo Chemical Filter is 0x02\n\n",
};

// Nine left-justified columns, printed twice to make the two heading lines of the node listing.
constexpr const char* IBMMOP_NODES_HEADING = "%-4s %-14s %-4s %-6s %-3s %-7s %-8s %-6s %-7s\n";

u16 IBMMOP_Info(MopCmdContext context) {
    // Unlike the DF1 commands, no timeout argument is passed here.
    return MOP_CommandRun(context, "ibm", [](MopCmdContext context) -> u16 {
        for (const char* line : IBMMOP_INFO) {
            MOP_Printf(context, IBMMOP_CLASS, "%s", line);
        }
        return 0;
    });
}

// One item's line of the table, from its cache.
void IBMMOP_ItemLine(MopCmdContext context, u16 index) {
    const PRD_IbuttonItem& item = IBM_ITEMS[index];
    // Name, address, length and direction columns, taken from the table and not from the iButton.
    MOP_Printf(context, IBMMOP_CLASS, "%-22s 0x%-5x %-6u %-5s ", item.name,
               static_cast<unsigned>(item.address), static_cast<unsigned>(item.length),
               item.direction == IBM_WRITE ? "Write" : "Read");
    MOP_Printf(context, IBMMOP_CLASS, "0x");
    // The same clamp that IBMAPI_CacheBytes applies.
    const u16 bytes = item.length < IBM_CACHE_BYTES ? item.length : IBM_CACHE_BYTES;
    // The value and flags are copied together under the lock so that they match; printing happens
    // after the release, so console output does not hold up the scan task.
    IBMAPI_Lock();
    u8 value[IBM_CACHE_BYTES];
    for (u16 i = 0; i < bytes; ++i) {
        value[i] = g_ibm.caches[index][i];
    }
    const u8 flags = g_ibm.flags[index];
    IBMAPI_Unlock();
    // Printed most significant byte first: cache bytes 10 27 00 00 print as 0x00002710.
    for (u16 i = bytes; i > 0; --i) {
        MOP_Printf(context, IBMMOP_CLASS, "%02x", value[i - 1]);
    }
    // Pads two spaces for each byte short of 6; an item of length 6 or more gets no padding.
    for (u16 i = item.length; i < IBMMOP_VALUE_COLUMNS; ++i) {
        MOP_Printf(context, IBMMOP_CLASS, "  ");
    }
    // "Not available" takes precedence over presence; an available item that was found prints no
    // state text; an available item that was not found prints "not present".
    const char* state = "** not present **";
    if ((flags & IBM_FLAG_AVAILABLE) == 0) {
        state = "** not available **";
    } else if ((flags & IBM_FLAG_PRESENT) != 0) {
        state = "";
    }
    MOP_Printf(context, IBMMOP_CLASS, "   %s\n", state);
}

u16 IBMMOP_ScanAll(MopCmdContext context) {
    return MOP_CommandRun(context, "ibm scan", [](MopCmdContext context) -> u16 {
        // The cache and flag arrays exist only after initialization, so the table is refused
        // before then.
        if (!g_ibm.initialized) {
            return IBM_NOT_INITIALIZED;
        }
        MOP_Printf(context, IBMMOP_CLASS, "%-22s %-7s %-6s %-5s %-5s\n", "Name", "Address",
                   "Length", "Type", "Value");
        MOP_Printf(context, IBMMOP_CLASS,
                   "-----------------------------------------------------------\n");
        // The item count is computed again on every pass of the loop.
        for (u16 i = 0; i < IBM_ItemCount(); ++i) {
            IBMMOP_ItemLine(context, i);
        }
        MOP_Printf(context, IBMMOP_CLASS, "\n");
        return 0;
    });
}

u16 IBMMOP_ScanName(MopCmdContext context) {
    return MOP_CommandRun(context, "ibm scan", [](MopCmdContext context) -> u16 {
        char name[IBMMOP_NAME_BYTES] = {};
        MOP_ArgStringGet("name", name, sizeof name);
        u16 handle = 0;
        // Any lookup error, including "not initialized", is reported as "does not exist".
        if (IBM_ItemIdGet(name, &handle) != 0) {
            MOP_Printf(context, IBMMOP_CLASS, "%s does not exist\n", name);
            return 0;
        }
        bool present = false;
        u8 b[IBM_CACHE_BYTES] = {};
        // The cache is read only if presence was fetched and is true; any failure is reported as
        // "not present".
        if (IBM_ItemPresentGet(handle, &present) != 0 || !present || IBM_ItemRead(handle, b) != 0) {
            MOP_Printf(context, IBMMOP_CLASS, "%s is not present\n", name);
            return 0;
        }
        // All 8 bytes are printed from high to low whatever the item's length; bytes past the
        // length stay 00 from the zero-filled buffer.
        MOP_Printf(context, IBMMOP_CLASS, "%-20s 0x%-02x%-02x%-02x%-02x %-02x%-02x%-02x%-02x\n",
                   name, b[7], b[6], b[5], b[4], b[3], b[2], b[1], b[0]);
        return 0;
    });
}

u16 IBMMOP_ScanWrite(MopCmdContext context) {
    return MOP_CommandRun(context, "ibm scan", [](MopCmdContext context) -> u16 {
        // The "value" argument is accepted by the command tree, but nothing is written to the
        // iButton.
        MOP_Printf(context, IBMMOP_CLASS, "Cannot write to iButtons in production firmware\n");
        return 0;
    });
}

// One node of the listing: its header read through the same port and board.
void IBMMOP_NodeLine(MopCmdContext context, const OwbNode* node, u16 board_id, u32 counter) {
    // Serial column: ROM bytes 6 down to 1, printed highest first.
    const u8* r = node->rom;
    u8 h[6] = {};
    // Reads the 6-byte header at address 0 that IBMSCAN_NodeCarries matches. Its words are
    // little-endian: h[2]=0x02 and h[3]=0x00 print as 2.
    if (OWB_MemoryRead(node, board_id, 0, sizeof h, h) == 0) {
        MOP_Printf(context, IBMMOP_CLASS,
                   "%4u 0x%02X%02X%02X%02X%02X%02X %-4u 0x%-4x 0x%-1x %-7u 0x%-6x %-6u %-7u\n",
                   static_cast<unsigned>(counter), r[6], r[5], r[4], r[3], r[2], r[1],
                   static_cast<unsigned>(node->port), r[OWB_ROM_FAMILY], r[OWB_ROM_CRC], h[0], h[1],
                   static_cast<unsigned>(h[2] | h[3] << 8),
                   static_cast<unsigned>(h[4] | h[5] << 8));
        return;
    }
    // When the header read fails, the header columns show "*" and the node counter is left out.
    MOP_Printf(context, IBMMOP_CLASS,
               "0x%02X%02X%02X%02X%02X%02X %-4u 0x%-4x 0x%-1x %-7s 0x%-6s %-6s %-7s\n", r[6], r[5],
               r[4], r[3], r[2], r[1], static_cast<unsigned>(node->port), r[OWB_ROM_FAMILY],
               r[OWB_ROM_CRC], "*", "*", "*", "*");
}

u16 IBMMOP_Nodes(MopCmdContext context) {
    return MOP_CommandRun(context, "ibm nodes", [](MopCmdContext context) -> u16 {
        uword port = 0;
        uword board = 0;
        MOP_ArgGet("port", &port);
        MOP_ArgGet("boardid", &board);
        const u16 board_id = static_cast<u16>(board);
        // The node starts with only its port set and an empty ROM; the search fills in the ROM.
        OwbNode node = {static_cast<u32>(port), {}};
        if (OWB_SearchFirst(&node, board_id) != 0) {
            MOP_Printf(context, IBMMOP_CLASS, "No nodes found on this port/SCON address\n");
            return 0;
        }
        MOP_Printf(context, IBMMOP_CLASS, IBMMOP_NODES_HEADING, "Node", "Serial", "Port", "Dallas",
                   "CRC", "Version", "Reserved", "Zent", "IButton");
        MOP_Printf(context, IBMMOP_CLASS, IBMMOP_NODES_HEADING, "", "Number", "", "Family", "", "",
                   "", "Family", "Number");
        MOP_Printf(context, IBMMOP_CLASS,
                   "--------------------------------------------------------------------------\n");
        // Nodes are numbered from 1; the listing stops after OWB_NODES_MAX nodes or when the next
        // search fails.
        u32 counter = 0;
        do {
            IBMMOP_NodeLine(context, &node, board_id, ++counter);
        } while (counter < OWB_NODES_MAX && OWB_SearchNext(&node, board_id) == 0);
        return 0;
    });
}

// Every "ibm" command is open at field access.
constexpr u8 F = MOP_ACCESS_FIELD;

// clang-format off
constexpr MopCmdNode IBMMOP_Commands[] = {
    MOP_KEY(1, "ibm", F, IBMMOP_Info, "Displays general iButton info"),
    MOP_KEY(2,   "scan", F, IBMMOP_ScanAll, "Reads/Writes iButton i/o data"),
    MOP_ARG(3,     "name", MOP_STRING, F, IBMMOP_ScanName, "iButton data name"),
    MOP_ARG(4,       "value", MOP_HEXADECIMAL, F, IBMMOP_ScanWrite, "iButton data value(s) (hex)", MOP_CONTINUATION),
    MOP_KEY(2,   "nodes", F, nullptr, "Shows nodes on the local or remote port"),
    MOP_ARG(3,     "port", MOP_UNSIGNED_INTEGER, F, nullptr, "Serial port ID, or 0 for SCON board"),
    MOP_ARG(4,       "boardid", MOP_HEXADECIMAL_16, F, IBMMOP_Nodes, "SCON board ID hosting the iButton(s)"),
};
// clang-format on

} // namespace

// The table is passed by its size in bytes.
void IBMMOP_CommandsRegister() {
    MOP_NodesRegister(IBMMOP_Commands, sizeof IBMMOP_Commands);
}
