// The scan task: finds each item's iButton once, then every period writes
// the changed write items and refreshes the read items.

#include <cstring>

#include "board/ibm/ibm.h"
#include "board/ibm/ibm_private.h"

namespace {

constexpr u16 IBMSCAN_HEADER_BYTES = 6;

u16 IBMSCAN_Word(const u8* bytes) {
    return static_cast<u16>(bytes[0] | bytes[1] << 8);
}

// The first search: the first node from the first one on that carries the
// item, at most as many nodes as a bus listing holds.
void IBMSCAN_Find(u16 index) {
    const PRD_IbuttonItem& item = IBM_ITEMS[index];
    OwbNode node = {item.serial_port, {}};
    u16 status = OWB_SearchFirst(&node, item.board_id);
    for (u16 seen = 1; status == 0; ++seen) {
        if (IBMSCAN_NodeCarries(&item, &node)) {
            g_ibm.nodes[index] = node;
            g_ibm.flags[index] |= IBM_FLAG_PRESENT;
            return;
        }
        if (seen == OWB_NODES_MAX) {
            return;
        }
        status = OWB_SearchNext(&node, item.board_id);
    }
}

bool IBMSCAN_Active(u16 index) {
    const u8 wanted = IBM_FLAG_PRESENT | IBM_FLAG_AVAILABLE;
    return (g_ibm.flags[index] & wanted) == wanted;
}

// A changed write item goes to its iButton; a failed write stays dirty and
// is tried again next period.
void IBMSCAN_Write(u16 index) {
    const PRD_IbuttonItem& item = IBM_ITEMS[index];
    IBMAPI_Lock();
    if ((g_ibm.flags[index] & IBM_FLAG_DIRTY) != 0 &&
        OWB_MemoryWrite(&g_ibm.nodes[index], item.board_id, item.address, IBMAPI_CacheBytes(item),
                        g_ibm.caches[index]) == 0) {
        g_ibm.flags[index] &= static_cast<u8>(~IBM_FLAG_DIRTY);
    }
    IBMAPI_Unlock();
}

// A read item's cache takes the value only when the read succeeded.
void IBMSCAN_Read(u16 index) {
    const PRD_IbuttonItem& item = IBM_ITEMS[index];
    u8 value[IBM_CACHE_BYTES] = {};
    IBMAPI_Lock();
    if (OWB_MemoryRead(&g_ibm.nodes[index], item.board_id, item.address, IBMAPI_CacheBytes(item),
                       value) == 0) {
        std::memcpy(g_ibm.caches[index], value, IBMAPI_CacheBytes(item));
    }
    IBMAPI_Unlock();
}

} // namespace

bool IBMSCAN_NodeCarries(const PRD_IbuttonItem* item, const OwbNode* node) {
    if (node->rom[OWB_ROM_FAMILY] != item->family) {
        return false;
    }
    u8 header[IBMSCAN_HEADER_BYTES] = {};
    return OWB_MemoryRead(node, item->board_id, 0, IBMSCAN_HEADER_BYTES, header) == 0 &&
           IBMSCAN_Word(&header[0]) == 0 && IBMSCAN_Word(&header[2]) == item->product_family &&
           IBMSCAN_Word(&header[4]) == item->number;
}

void IBM_ScanTask(UNSIGNED, VOID*) {
    const u16 count = IBM_ItemCount();
    for (u16 i = 0; i < count; ++i) {
        if (IBMAPI_Available(IBM_ITEMS[i])) {
            g_ibm.flags[i] |= IBM_FLAG_AVAILABLE;
        }
    }
    for (u16 i = 0; i < count; ++i) {
        if ((g_ibm.flags[i] & IBM_FLAG_AVAILABLE) != 0) {
            IBMSCAN_Find(i);
        }
    }
    g_ibm.scan_done = true;
    for (;;) {
        NU_Obtain_Semaphore(&g_ibm.period, NU_SUSPEND);
        for (u16 i = 0; i < count; ++i) {
            if (IBMSCAN_Active(i) && IBM_ITEMS[i].direction == IBM_WRITE) {
                IBMSCAN_Write(i);
            }
        }
        for (u16 i = 0; i < count; ++i) {
            if (IBMSCAN_Active(i) && IBM_ITEMS[i].direction == IBM_READ) {
                IBMSCAN_Read(i);
            }
        }
    }
}
