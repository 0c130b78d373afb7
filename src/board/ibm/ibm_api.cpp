// The iButton items: the item table, the callers' cache access and the scan
// task that finds each item's iButton and keeps the caches and the iButtons
// in step every period.

#include <strings.h>

#include <cstring>

#include "board/ibm/ibm.h"
#include "board/ibm/ibm_private.h"
#include "framework/utl/utl.h"
#include "product/prdctp/prdctp.h"

namespace {

constexpr u16 B = 0x40; // the debris sensor board
constexpr u32 S = 1;    // its SCON serial port
constexpr u8 F = 0x04;  // iButton family of the filters
constexpr u16 IBMAPI_HEADER_BYTES = 6;

bool (*const P)() = PRDCTPUTIL_UdrclPresentGet;

} // namespace

// clang-format off
const PRD_IbuttonItem IBM_ITEMS[] = {
    {"FDH_FilterUsage",        B, S, F, 1, 0, 0x100, 4, IBM_READ,  P},
    {"FDH_FilterUsageCRC",     B, S, F, 1, 0, 0x104, 2, IBM_READ,  P},
    {"FDH_MaxUsage",           B, S, F, 1, 0, 0x106, 4, IBM_READ,  P},
    {"FDH_MaxUsageCRC",        B, S, F, 1, 0, 0x10A, 2, IBM_READ,  P},
    {"FDH_FilterUsageWr",      B, S, F, 1, 0, 0x100, 4, IBM_WRITE, P},
    {"FDH_FilterUsageCRCWr",   B, S, F, 1, 0, 0x104, 2, IBM_WRITE, P},
    {"FDH_MaxUsageWr",         B, S, F, 1, 0, 0x106, 4, IBM_WRITE, P},
    {"FDH_MaxUsageCRCWr",      B, S, F, 1, 0, 0x10A, 2, IBM_WRITE, P},
    {"Flexo_FilterUsage",      B, S, F, 2, 0, 0x100, 4, IBM_READ,  P},
    {"Flexo_FilterUsageCRC",   B, S, F, 2, 0, 0x104, 2, IBM_READ,  P},
    {"Flexo_MaxUsage",         B, S, F, 2, 0, 0x106, 4, IBM_READ,  P},
    {"Flexo_MaxUsageCRC",      B, S, F, 2, 0, 0x10A, 2, IBM_READ,  P},
    {"Flexo_FilterUsageWr",    B, S, F, 2, 0, 0x100, 4, IBM_WRITE, P},
    {"Flexo_FilterUsageCRCWr", B, S, F, 2, 0, 0x104, 2, IBM_WRITE, P},
    {"Flexo_MaxUsageWr",       B, S, F, 2, 0, 0x106, 4, IBM_WRITE, P},
    {"Flexo_MaxUsageCRCWr",    B, S, F, 2, 0, 0x10A, 2, IBM_WRITE, P},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};
// clang-format on

namespace {

bool IBMAPI_Available(const PRD_IbuttonItem& item) {
    return item.present == nullptr || item.present();
}

u16 IBMAPI_CacheBytes(const PRD_IbuttonItem& item) {
    return item.length < IBM_CACHE_BYTES ? item.length : IBM_CACHE_BYTES;
}

// The checks every item call makes: initialized, handle, available now.
u16 IBMAPI_Check(u16 handle) {
    if (!g_ibm.initialized) {
        return IBM_NOT_INITIALIZED;
    }
    if (handle >= IBM_ItemCount()) {
        return IBM_BAD_HANDLE;
    }
    return IBMAPI_Available(IBM_ITEMS[handle]) ? 0 : IBM_NOT_AVAILABLE;
}

void IBMAPI_Lock() {
    NU_Obtain_Semaphore(&g_ibm.cache, NU_SUSPEND);
}

void IBMAPI_Unlock() {
    NU_Release_Semaphore(&g_ibm.cache);
}

u16 IBMAPI_Word(const u8* bytes) {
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

u16 IBM_ItemCount() {
    u16 count = 0;
    while (IBM_ITEMS[count].name != nullptr) {
        ++count;
    }
    return count;
}

bool IBMSCAN_NodeCarries(const PRD_IbuttonItem* item, const OwbNode* node) {
    if (node->rom[OWB_ROM_FAMILY] != item->family) {
        return false;
    }
    u8 header[IBMAPI_HEADER_BYTES] = {};
    return OWB_MemoryRead(node, item->board_id, 0, IBMAPI_HEADER_BYTES, header) == 0 &&
           IBMAPI_Word(&header[0]) == 0 && IBMAPI_Word(&header[2]) == item->product_family &&
           IBMAPI_Word(&header[4]) == item->number;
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

u16 IBM_ItemIdGet(const char* name, u16* handle) {
    if (!g_ibm.initialized) {
        return IBM_NOT_INITIALIZED;
    }
    for (u16 i = 0; IBM_ITEMS[i].name != nullptr; ++i) {
        if (strcasecmp(IBM_ITEMS[i].name, name) == 0) {
            *handle = i;
            return 0;
        }
    }
    return IBM_NOT_FOUND;
}

u16 IBM_ItemRead(u16 handle, u8* buffer) {
    const u16 status = IBMAPI_Check(handle);
    if (status == 0) {
        IBMAPI_Lock();
        std::memcpy(buffer, g_ibm.caches[handle], IBMAPI_CacheBytes(IBM_ITEMS[handle]));
        IBMAPI_Unlock();
    }
    return status;
}

u16 IBM_ItemWrite(u16 handle, const u8* data) {
    u16 status = IBMAPI_Check(handle);
    if (status == 0 && IBM_ITEMS[handle].direction == IBM_READ) {
        status = IBM_READ_ONLY;
    }
    if (status == 0) {
        IBMAPI_Lock();
        std::memcpy(g_ibm.caches[handle], data, IBMAPI_CacheBytes(IBM_ITEMS[handle]));
        g_ibm.flags[handle] |= IBM_FLAG_DIRTY;
        IBMAPI_Unlock();
    }
    return status;
}

u16 IBM_ItemPresentGet(u16 handle, bool* present) {
    const u16 status = IBMAPI_Check(handle);
    if (status == 0) {
        *present = (g_ibm.flags[handle] & IBM_FLAG_PRESENT) != 0;
    }
    return status;
}

u16 IBM_ScanDoneGet(bool* done) {
    *done = g_ibm.scan_done;
    return 0;
}

void IBM_Crc16(u16* crc, u8 byte) {
    *crc = UTL_Crc16Update(*crc, byte);
}
