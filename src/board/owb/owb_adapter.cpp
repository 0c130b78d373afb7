// The serial 1-Wire adapter (ports below 1000): its command and data modes,
// bus reset, Match ROM, the ROM search with the adapter's search
// accelerator, and the memory commands of the iButtons (Read Memory and the
// scratchpad write, verify and copy) in 32-byte pages.

#include <cstring>

#include "board/owb/owb.h"
#include "board/owb/owb_private.h"
#include "framework/utl/utl.h"
#include "host/kernel.h"

namespace {

constexpr u8 OWBADPT_MODE_COMMAND = 1;
constexpr u8 OWBADPT_MODE_DATA = 2;
constexpr u8 OWBADPT_NO_DISCREPANCY = 0xFF;
constexpr u8 OWBADPT_TO_DATA = 0xE1;
constexpr u8 OWBADPT_TO_COMMAND = 0xE3;
constexpr u8 OWBADPT_BUS_RESET = 0xC1;
constexpr u8 OWBADPT_ACCELERATOR_ON = 0xB1;
constexpr u8 OWBADPT_ACCELERATOR_OFF = 0xA1;
constexpr u8 OWBADPT_SEARCH_ROM = 0xF0;
constexpr u8 OWBADPT_MATCH_ROM = 0x55;
constexpr u8 OWBADPT_READ_MEMORY = 0xF0;
constexpr u8 OWBADPT_WRITE_SCRATCHPAD = 0x0F;
constexpr u8 OWBADPT_READ_SCRATCHPAD = 0xAA;
constexpr u8 OWBADPT_COPY_SCRATCHPAD = 0x55;
constexpr u8 OWBADPT_READ_SLOT = 0xFF;
constexpr u32 OWBADPT_RESET_BAUD = 4800;
constexpr u32 OWBADPT_BAUD = 9600;
constexpr u32 OWBADPT_QUEUE_BYTES = 16;
constexpr u32 OWBADPT_SETTLE_TICKS = 1;      // 10 ms
constexpr u32 OWBADPT_REPLY_WAIT_TICKS = 20; // 1000 ms
constexpr u16 OWBADPT_SEARCH_BYTES = 16;

// Bus reset replies and their outcomes (both forms of each).
struct OwbResetReply {
    u8 reply;
    u16 result;
};

// clang-format off
constexpr OwbResetReply OWBADPT_RESET_REPLIES[] = {
    {0xCD, 0},
    {0xED, 0},
    {0xCC, OWB_BUS_SHORTED},
    {0xEC, OWB_BUS_SHORTED},
    {0xCE, OWB_ALARM_PRESENCE},
    {0xEE, OWB_ALARM_PRESENCE},
    {0xCF, OWB_NO_PRESENCE},
    {0xEF, OWB_NO_PRESENCE},
};
// clang-format on

// Search position: last discrepancy (1-based, 0xFF none), done flag and the
// ROM of the last node found in bus order (family first, CRC last).
struct OwbSearch {
    u8 last_discrepancy;
    u8 done;
    u8 rom[OWB_ROM_BYTES];
};

u32 g_port;
u8 g_mode;
OwbSearch g_search = {OWBADPT_NO_DISCREPANCY, 0, {}};

void OWBADPT_SearchClear(OwbSearch* search) {
    *search = {OWBADPT_NO_DISCREPANCY, 0, {}};
}

// Node ROM (CRC, serial 1-6, family) to bus order (family, serial 1-6, CRC)
// and back: the two ends swap places.
void OWBADPT_RomSwap(const u8* from, u8* to) {
    std::memcpy(to, from, OWB_ROM_BYTES);
    to[0] = from[OWB_ROM_FAMILY];
    to[OWB_ROM_FAMILY] = from[0];
}

// Makes the port current; cannot fail here.
u16 OWBADPT_PortSelect(u32 port) {
    g_port = port;
    return 0;
}

u16 OWBADPT_BaudSet(u32 baud) {
    OWB_ComClose(g_port);
    const u16 status = OWBCOM_Open(g_port, baud, OWBADPT_QUEUE_BYTES, OWBADPT_QUEUE_BYTES);
    return status != 0 ? status : OWBCOM_Flush(g_port);
}

// One reply byte: waits up to 1000 ms for it.
u16 OWBADPT_ByteRead(u8* byte) {
    for (u32 waited = 0;; ++waited) {
        u32 count = 0;
        const u16 status = OWBCOM_Waiting(g_port, &count);
        if (status != 0) {
            return status;
        }
        if (count > 0) {
            return OWBCOM_ByteRead(g_port, byte);
        }
        if (waited == OWBADPT_REPLY_WAIT_TICKS) {
            return OWB_GENERAL_FAILURE;
        }
        NU_Sleep(1);
    }
}

// A command byte, in command mode; its reply unless the command has none.
u16 OWBADPT_Command(u8 command, u8* reply) {
    u16 status = 0;
    if (g_mode == OWBADPT_MODE_DATA) {
        status = OWBCOM_ByteWrite(g_port, OWBADPT_TO_COMMAND);
        g_mode = OWBADPT_MODE_COMMAND;
    }
    if (status == 0) {
        status = OWBCOM_ByteWrite(g_port, command);
    }
    if (status == 0 && (command & 0xE0) != 0xA0) {
        status = OWBADPT_ByteRead(reply);
    }
    return status;
}

// Sends `length` bytes in data mode, each answered by one byte stored in
// `replies` (of `capacity` slots). 0xE3 goes out twice to stay a data byte.
u16 OWBADPT_Transfer(const u8* data, u16 length, u8* replies, u16 capacity) {
    u16 status = 0;
    if (g_mode == OWBADPT_MODE_COMMAND) {
        status = OWBCOM_ByteWrite(g_port, OWBADPT_TO_DATA);
        g_mode = OWBADPT_MODE_DATA;
    }
    for (u16 i = 0, stored = 0; status == 0 && i < length; ++i) {
        status = OWBCOM_ByteWrite(g_port, data[i]);
        if (status == 0 && data[i] == OWBADPT_TO_COMMAND) {
            status = OWBCOM_ByteWrite(g_port, data[i]);
        }
        if (status != 0) {
            break;
        }
        if (stored == capacity) {
            u8 dropped = 0;
            OWBADPT_ByteRead(&dropped);
            return OWB_BUFFER_FULL;
        }
        status = OWBADPT_ByteRead(&replies[stored++]);
    }
    return status;
}

// One byte out, its reply in `reply`.
u16 OWBADPT_Exchange(u8 byte, u8* reply) {
    return OWBADPT_Transfer(&byte, 1, reply, 1);
}

// The outcome of a reset reply; false for a reply the table does not know.
bool OWBADPT_ResetOutcome(u8 reply, u16* result) {
    for (const OwbResetReply& row : OWBADPT_RESET_REPLIES) {
        if (row.reply == reply) {
            *result = row.result;
            return true;
        }
    }
    return false;
}

u16 OWBADPT_Reset() {
    u16 status = OWBADPT_BaudSet(OWBADPT_RESET_BAUD);
    if (status == 0) {
        status = OWBCOM_ByteWrite(g_port, 0x00);
    }
    if (status != 0) {
        return status;
    }
    NU_Sleep(OWBADPT_SETTLE_TICKS);
    status = OWBADPT_BaudSet(OWBADPT_BAUD);
    if (status == 0) {
        status = OWBCOM_ByteWrite(g_port, OWBADPT_BUS_RESET);
    }
    if (status != 0) {
        return status;
    }
    NU_Sleep(OWBADPT_SETTLE_TICKS);
    g_mode = OWBADPT_MODE_COMMAND;
    return 0;
}

// A bus reset: 0 when a node answered with presence. A reply the adapter
// should never give re-opens it once and tries again.
u16 OWBADPT_BusReset() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        u8 reply = 0;
        const u16 status = OWBADPT_Command(OWBADPT_BUS_RESET, &reply);
        if (status != 0) {
            return status;
        }
        u16 result = 0;
        if (OWBADPT_ResetOutcome(reply, &result)) {
            return result;
        }
        if (attempt == 0) {
            OWBADPT_Reset();
        }
    }
    return OWB_GENERAL_FAILURE;
}

// Bus reset and Match ROM for the node.
u16 OWBADPT_Select(const OwbNode* node) {
    u16 status = OWBADPT_BusReset();
    if (status != 0) {
        return status;
    }
    u8 frame[1 + OWB_ROM_BYTES];
    u8 replies[sizeof frame];
    frame[0] = OWBADPT_MATCH_ROM;
    OWBADPT_RomSwap(node->rom, &frame[1]);
    return OWBADPT_Transfer(frame, sizeof frame, replies, sizeof replies);
}

bool OWBADPT_BitGet(const u8* bytes, u32 bit) {
    return (bytes[bit / 8] >> (bit % 8) & 1) != 0;
}

void OWBADPT_BitSet(u8* bytes, u32 bit, bool value) {
    if (value) {
        bytes[bit / 8] = static_cast<u8>(bytes[bit / 8] | 1u << (bit % 8));
    } else {
        bytes[bit / 8] = static_cast<u8>(bytes[bit / 8] & ~(1u << (bit % 8)));
    }
}

// One pass of the accelerated search from `search`'s position. The node
// found goes into `node` (its port untouched).
u16 OWBADPT_Search(OwbSearch* search, OwbNode* node) {
    const u8 last = search->last_discrepancy;
    u8 directions[OWBADPT_SEARCH_BYTES] = {};
    if (last != OWBADPT_NO_DISCREPANCY) {
        for (u32 i = 0; i < 64; ++i) {
            if (i + 1 < last) {
                OWBADPT_BitSet(directions, 2 * i + 1, OWBADPT_BitGet(search->rom, i));
            } else if (i + 1 == last) {
                OWBADPT_BitSet(directions, 2 * i + 1, true);
            }
        }
    }
    const u16 status = OWBADPT_BusReset();
    if (status != 0) {
        return status;
    }
    u8 replies[OWBADPT_SEARCH_BYTES] = {};
    u8 echo = 0;
    const u8 search_rom = OWBADPT_SEARCH_ROM;
    OWBADPT_Transfer(&search_rom, 1, &echo, 1);
    OWBADPT_Command(OWBADPT_ACCELERATOR_ON, &echo);
    OWBADPT_Transfer(directions, OWBADPT_SEARCH_BYTES, replies, OWBADPT_SEARCH_BYTES);
    OWBADPT_Command(OWBADPT_ACCELERATOR_OFF, &echo);

    u8 rom[OWB_ROM_BYTES] = {};
    u8 discrepancy = OWBADPT_NO_DISCREPANCY;
    for (u32 i = 0; i < 64; ++i) {
        const bool bit = OWBADPT_BitGet(replies, 2 * i + 1);
        OWBADPT_BitSet(rom, i, bit);
        if (OWBADPT_BitGet(replies, 2 * i) && !bit) {
            discrepancy = static_cast<u8>(i + 1);
        }
    }
    if (UTL_Crc8(0, rom, OWB_ROM_BYTES - 1) != rom[OWB_ROM_BYTES - 1]) {
        return OWB_BAD_CRC;
    }
    OWBADPT_RomSwap(rom, node->rom);
    if (last == 63 || rom[0] == 0) {
        return OWB_GENERAL_FAILURE;
    }
    if (discrepancy == last || discrepancy == OWBADPT_NO_DISCREPANCY) {
        search->done = 1;
    }
    search->last_discrepancy = discrepancy;
    std::memcpy(search->rom, rom, OWB_ROM_BYTES);
    return 0;
}

// The low and high bytes of a memory address.
void OWBADPT_AddressBytes(u16 address, u8* low, u8* high) {
    *low = static_cast<u8>(address);
    *high = static_cast<u8>(address >> 8);
}

// One page chunk through the scratchpad: write, read back and compare, copy.
u16 OWBADPT_PageWrite(const OwbNode* node, u16 address, u16 length, const u8* data) {
    u8 frame[4];
    u8 replies[4];
    u8 reply = 0;
    frame[0] = OWBADPT_WRITE_SCRATCHPAD;
    OWBADPT_AddressBytes(address, &frame[1], &frame[2]);
    u16 status = OWBADPT_Select(node);
    if (status == 0) {
        status = OWBADPT_Transfer(frame, 3, replies, 3);
    }
    for (u16 i = 0; status == 0 && i < length; ++i) {
        status = OWBADPT_Exchange(data[i], &reply);
    }
    if (status == 0) {
        status = OWBADPT_Select(node);
    }
    const u8 read_scratchpad[4] = {OWBADPT_READ_SCRATCHPAD, OWBADPT_READ_SLOT, OWBADPT_READ_SLOT,
                                   OWBADPT_READ_SLOT};
    if (status == 0) {
        status = OWBADPT_Transfer(read_scratchpad, 4, replies, 4);
    }
    for (u16 i = 0; status == 0 && i < length; ++i) {
        status = OWBADPT_Exchange(OWBADPT_READ_SLOT, &reply);
        if (status == 0 && reply != data[i]) {
            status = OWB_VERIFY_FAILED;
        }
    }
    if (status == 0) {
        status = OWBADPT_Select(node);
    }
    if (status == 0) {
        frame[0] = OWBADPT_COPY_SCRATCHPAD;
        std::memcpy(&frame[1], &replies[1], 3); // TA1, TA2, E/S
        status = OWBADPT_Transfer(frame, 4, replies, 4);
    }
    return status;
}

} // namespace

u16 OWBADPT_PortOpen(u32 port) {
    OWBADPT_PortSelect(port);
    return OWBADPT_Reset();
}

u16 OWBADPT_SearchFirst(OwbNode* node) {
    OWBADPT_PortSelect(node->port);
    OWBADPT_SearchClear(&g_search);
    return OWBADPT_Search(&g_search, node);
}

u16 OWBADPT_SearchNext(OwbNode* node) {
    OWBADPT_PortSelect(node->port);
    if (g_search.done != 0) {
        return OWB_NO_MORE_NODES;
    }
    return OWBADPT_Search(&g_search, node);
}

// Searches from the start with a search of its own until the node shows up;
// gives up after as many nodes as a listing takes.
u16 OWBADPT_Verify(const OwbNode* node) {
    OWBADPT_PortSelect(node->port);
    OwbSearch search;
    OWBADPT_SearchClear(&search);
    OwbNode found = *node;
    for (u16 seen = 0; search.done == 0; ++seen) {
        if (seen == OWB_NODES_MAX) {
            return OWB_BUFFER_FULL;
        }
        const u16 status = OWBADPT_Search(&search, &found);
        if (status != 0) {
            return status;
        }
        if (std::memcmp(found.rom, node->rom, OWB_ROM_BYTES) == 0) {
            return 0;
        }
    }
    return OWB_GENERAL_FAILURE;
}

u16 OWBADPT_List(u16* count, OwbNode* nodes, u16 capacity, u32 port) {
    OWBADPT_PortSelect(port);
    OwbSearch search;
    OWBADPT_SearchClear(&search);
    u16 found = 0;
    while (search.done == 0) {
        if (found == capacity) {
            *count = found;
            return OWB_BUFFER_FULL;
        }
        OwbNode node = {port, {}};
        const u16 status = OWBADPT_Search(&search, &node);
        if (status != 0) {
            *count = found;
            return status;
        }
        if (nodes != nullptr) {
            nodes[found] = node;
        }
        ++found;
    }
    *count = found;
    return 0;
}

// Reads `length` bytes from `address`; the first failed transfer ends it.
u16 OWBADPT_MemoryRead(const OwbNode* node, u16 address, u16 length, u8* buffer) {
    OWBADPT_PortSelect(node->port);
    u16 status = OWBADPT_Select(node);
    u8 frame[3] = {OWBADPT_READ_MEMORY, 0, 0};
    u8 replies[3];
    OWBADPT_AddressBytes(address, &frame[1], &frame[2]);
    if (status == 0) {
        status = OWBADPT_Transfer(frame, 3, replies, 3);
    }
    for (u16 i = 0; status == 0 && i < length; ++i) {
        status = OWBADPT_Exchange(OWBADPT_READ_SLOT, &buffer[i]);
    }
    return status;
}

// Writes page by page: each chunk runs to the end of its 32-byte page.
u16 OWBADPT_MemoryWrite(const OwbNode* node, u16 address, u16 length, const u8* data) {
    OWBADPT_PortSelect(node->port);
    while (length > 0) {
        u16 chunk = static_cast<u16>(OWB_PAGE_BYTES - (address & (OWB_PAGE_BYTES - 1)));
        if (chunk > length) {
            chunk = length;
        }
        const u16 status = OWBADPT_PageWrite(node, address, chunk, data);
        if (status != 0) {
            return status;
        }
        address = static_cast<u16>(address + chunk);
        data += chunk;
        length = static_cast<u16>(length - chunk);
    }
    return 0;
}
