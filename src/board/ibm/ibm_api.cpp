// The iButton items: the item table and the callers' access to the caches.

#include <strings.h>

#include <cstring>

#include "board/ibm/ibm.h"
#include "board/ibm/ibm_private.h"
#include "framework/utl/utl.h"
#include "product/prdctp/prdctp.h"

namespace {

// These constants only shorten the rows below; every item uses the same board, port and family.
constexpr u16 B = 0x40; // the debris sensor board
constexpr u32 S = 1;    // its SCON serial port
constexpr u8 F = 0x04;  // iButton family of the filters

// All items share this presence predicate, so they become available or unavailable together.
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

// The checks every item call makes: initialized, handle, available now.
u16 IBMAPI_Check(u16 handle) {
    if (!g_ibm.initialized) {
        return IBM_NOT_INITIALIZED;
    }
    // A handle is an index into IBM_ITEMS; the bound is found again on each call by walking to the
    // null-name record.
    if (handle >= IBM_ItemCount()) {
        return IBM_BAD_HANDLE;
    }
    // Availability is asked of the predicate at the time of the call, not taken from the flag the
    // scan task set at start-up, so a handle can pass on one call and fail on the next.
    return IBMAPI_Available(IBM_ITEMS[handle]) ? 0 : IBM_NOT_AVAILABLE;
}

} // namespace

// A null predicate means the item is always available.
bool IBMAPI_Available(const PRD_IbuttonItem& item) {
    return item.present == nullptr || item.present();
}

// Limits the copy to the 8-byte cache: a 4-byte item copies 4 bytes, and a 12-byte item would copy
// 8.
u16 IBMAPI_CacheBytes(const PRD_IbuttonItem& item) {
    return item.length < IBM_CACHE_BYTES ? item.length : IBM_CACHE_BYTES;
}

void IBMAPI_Lock() {
    // Waits without limit; the scan task holds this lock for the whole of each 1-Wire read or
    // write, so a caller can block for that long.
    NU_Obtain_Semaphore(&g_ibm.cache, NU_SUSPEND);
}

void IBMAPI_Unlock() {
    NU_Release_Semaphore(&g_ibm.cache);
}

// Walks the table on every call; it returns 16 for the table above.
u16 IBM_ItemCount() {
    u16 count = 0;
    while (IBM_ITEMS[count].name != nullptr) {
        ++count;
    }
    return count;
}

// The first case-insensitive match wins; when nothing matches, *handle is left unchanged.
u16 IBM_ItemIdGet(const char* name, u16* handle) {
    if (!g_ibm.initialized) {
        return IBM_NOT_INITIALIZED;
    }
    // Only the table is searched, so a name resolves even when its iButton was never found.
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
        // buffer must hold IBMAPI_CacheBytes bytes. It receives the value from the scan task's
        // last successful read, not a fresh 1-Wire read.
        std::memcpy(buffer, g_ibm.caches[handle], IBMAPI_CacheBytes(IBM_ITEMS[handle]));
        IBMAPI_Unlock();
    }
    return status;
}

u16 IBM_ItemWrite(u16 handle, const u8* data) {
    u16 status = IBMAPI_Check(handle);
    // A write to a READ item is refused, even though each read item shares its address with a
    // write item.
    if (status == 0 && IBM_ITEMS[handle].direction == IBM_READ) {
        status = IBM_READ_ONLY;
    }
    if (status == 0) {
        IBMAPI_Lock();
        std::memcpy(g_ibm.caches[handle], data, IBMAPI_CacheBytes(IBM_ITEMS[handle]));
        // The value is only cached and marked here; the scan task writes it on its next period and
        // clears the mark on success.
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

// Has no initialization check; it reports false until the scan task has finished its first search
// of every item.
u16 IBM_ScanDoneGet(bool* done) {
    *done = g_ibm.scan_done;
    return 0;
}

// Folds one byte into the running CRC held in *crc.
void IBM_Crc16(u16* crc, u8 byte) {
    *crc = UTL_Crc16Update(*crc, byte);
}
