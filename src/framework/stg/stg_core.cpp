// The store core: the record format on the media, finding, reading, writing
// and deleting records, the directory walk, size accounting and the sorted
// key index. The caller holds the storage lock.
//
// The flash store never rewrites a record: an update appends the new copy
// and then retires the old one (state 0x00). The battery-backed RAM and the
// temporary store rewrite a record in place. Both partitions of a store are
// written in the same way, role 1 first.

#include <cstring>

#include "framework/err/err.h"
#include "framework/stg/stg_private.h"
#include "framework/utl/utl.h"

namespace {

// Keeps one StgStore per store kind, chosen through STGCORE_Store, and performs each record
// operation on that store's in-memory image of the medium. A record is a header, holding the key,
// length and data sum little-endian followed by a state byte and a check byte, and then the data;
// both parts are rounded up to the store's granularity. Records follow one another from a role's
// base, and a header whose key is STG_KEY_ERASED ends the chain. Writes and deletes go through
// STGCORE_EachRole, which repeats the change in role 1 and then role 2 and moves the shared used
// size and the key index only on the last role. When the index has a capacity, it holds role-1
// offsets of live records sorted by key and turns lookups into a binary search; otherwise lookups
// scan the chain.
StgStore g_flash_store;
StgStore g_bbram_store;
StgStore g_temp_store;

// 8-bit wrapping sum of the header bytes; a freshly built header adds to 0.
u8 STGCORE_Sum8(const u8* bytes) {
    u8 sum = 0;
    for (u32 i = 0; i < STG_HEADER_BYTES; ++i) {
        sum = static_cast<u8>(sum + bytes[i]);
    }
    return sum;
}

// Lays out the header little-endian and marks it live. The check byte is computed while zeroed, so
// the header's bytes add to 0 mod 256.
void STGCORE_HeaderPut(u8* bytes, u16 key, u16 length, u16 sum) {
    bytes[0] = static_cast<u8>(key);
    bytes[1] = static_cast<u8>(key >> 8);
    bytes[2] = static_cast<u8>(length);
    bytes[3] = static_cast<u8>(length >> 8);
    bytes[4] = static_cast<u8>(sum);
    bytes[5] = static_cast<u8>(sum >> 8);
    bytes[6] = STG_STATE_LIVE;
    bytes[7] = 0;
    // Example: if bytes 0 to 6 add to 0x3A, the check byte is 0x100 - 0x3A = 0xC6; a sum of 0
    // yields 0x100, which the cast turns into 0.
    bytes[7] = static_cast<u8>(0x100 - STGCORE_Sum8(bytes));
}

// 16-bit wrapping sum of the data, stored in the header and compared again on read and during the
// directory walk.
u16 STGCORE_Sum(const void* data, u16 length) {
    const u8* bytes = static_cast<const u8*>(data);
    u16 sum = 0;
    for (u32 i = 0; i < length; ++i) {
        sum = static_cast<u16>(sum + bytes[i]);
    }
    return sum;
}

// Is this role the last one written by an operation: role 2, or role 1 when
// only one partition is usable.
bool STGCORE_IsLastRole(u16 role, u16 roles) {
    // Example: with one usable partition, roles is 1, so role 1 is also the last role.
    return role == 2 || roles < 2;
}

// Counts partitions whose state is OK or RECOVERED; STGCORE_EachRole uses the count to decide
// whether role 2 is written.
u16 STGCORE_UsableCount(const StgStore* store) {
    u16 count = 0;
    for (u16 p = 0; p < store->partitions; ++p) {
        count += store->state[p] == STG_PARTITION_OK || store->state[p] == STG_PARTITION_RECOVERED;
    }
    return count;
}

// Key of the header at base + offset, read little-endian straight from the image.
u16 STGCORE_KeyAt(const StgStore* store, u32 base, u16 offset) {
    const u8* bytes = store->image + base + offset;
    return static_cast<u16>(bytes[0] | bytes[1] << 8);
}

// The free position of a role and room for a record of `length` bytes there.
u16 STGCORE_FreePosition(const StgStore* store, u32 base, u16 length, u32* address) {
    // used is a single value for the store, so both roles place their next record at the same
    // offset from their own base. This keeps role-1 index offsets valid for finding records in
    // role 2.
    const u32 free = base + store->used;
    const u32 end = base + store->size;
    if (free + STG_HEADER_BYTES > end) {
        return STG_MEDIUM_FULL;
    }
    const u8* bytes = store->image + free;
    // Space that is not all 0xFF is treated as full rather than written over.
    for (u32 i = 0; i < STG_HEADER_BYTES; ++i) {
        if (bytes[i] != 0xFF) {
            return STG_MEDIUM_FULL;
        }
    }
    // Using >= means a record may not end exactly at the role's end: with size 100, used 80 and a
    // record of 20 bytes, 80 + 20 = 100 is refused.
    if (free + STGCORE_RecordBytes(store, length) >= end) {
        return STG_MEDIUM_FULL;
    }
    *address = free;
    return 0;
}

// Header and data of a new record at `address`; odd data is padded with 0xFF.
u16 STGCORE_RecordPut(StgStore* store, u32 address, u16 key, const u8* data, u16 length) {
    u8 header[STG_HEADER_BYTES];
    // The header is written before the data, and a failed header write skips the data.
    STGCORE_HeaderPut(header, key, length, STGCORE_Sum(data, length));
    u16 status = STGCORE_MediumWrite(store, address, header, STG_HEADER_BYTES);
    // Flash writes go in 16-bit words, so the data is written as its even part followed by one
    // final two-byte pair. Example: length 5 writes 4 bytes and then {data[4], 0xFF}; length 0
    // writes only the header.
    const u32 even = length & ~1u;
    const u32 at = address + STGCORE_Align(store->granularity, STG_HEADER_BYTES);
    if (status == 0 && even > 0) {
        status = STGCORE_MediumWrite(store, at, data, even);
    }
    if (status == 0 && even != length) {
        const u8 last[2] = {data[even], 0xFF};
        status = STGCORE_MediumWrite(store, at + even, last, 2);
    }
    return status;
}

// Retires every live record of `key` from `from` up to (not including) `to`.
u16 STGCORE_CopiesRetire(StgStore* store, u32 base, u32 from, u32 to, u16 key) {
    u32 end = 0;
    // The visitor ends the walk once it reaches `to`. Retiring changes only the state byte, so
    // every record keeps its place and the chain stays walkable.
    return STGCORE_ChainWalk(store, base, from, &end, [&](u32 at, const StgRecordHeader& h) {
        if (at >= to) {
            return STGCORE_WALK_STOP;
        }
        const bool retire = h.key == key && h.state == STG_STATE_LIVE;
        return retire ? STGCORE_StateSet(store, at, STG_STATE_DELETED) : u16{0};
    });
}

// Inserts the record at `offset` of role 1 into the key index (insertion sort
// from the top). A full index stops the firmware; a key already there gives
// 33611 and leaves the index as it was.
u16 STGCORE_IndexInsert(StgStore* store, u16 offset) {
    StgKeyIndex* index = &store->index;
    if (index->count >= index->capacity) {
        // A full index stops the firmware with a boot restart; STGCORE_RecordWrite refuses new
        // keys earlier so that this point is not reached.
        ERR_FatalError(STG_INDEX_FULL, ERR_RESTART_BOOT,
                       store->type == STG_STORE_FLASH
                           ? "Attempted to write past the end of the Flash RAM table."
                           : "Attempted to write past the end of the BBRam RAM table.");
    }
    u32 base = 0;
    STGCORE_RoleBase(store, 1, &base);
    const u16 key = STGCORE_KeyAt(store, base, offset);
    u32 slot = index->count;
    // Example: with keys [3, 7, 9] and a new key of 5, entries for 9 and 7 move up one slot each,
    // the loop stops at 3, and the new offset lands in slot 1, giving [3, 5, 7, 9].
    while (slot > 0 && STGCORE_KeyAt(store, base, index->offsets[slot - 1]) >= key) {
        if (STGCORE_KeyAt(store, base, index->offsets[slot - 1]) == key) {
            std::memmove(index->offsets + slot - 1, index->offsets + slot,
                         (index->count - slot) * sizeof(u16));
            return STG_DUPLICATE_KEY;
        }
        index->offsets[slot] = index->offsets[slot - 1];
        --slot;
    }
    index->offsets[slot] = offset;
    ++index->count;
    return 0;
}

// position is the index slot reported by STGCORE_RecordFind, and the later slots slide down one.
// Example: with count 4 and position 1, slots 2 and 3 move to 1 and 2, and count becomes 3.
void STGCORE_IndexRemove(StgStore* store, u16 position) {
    StgKeyIndex* index = &store->index;
    std::memmove(index->offsets + position, index->offsets + position + 1,
                 (index->count - position - 1) * sizeof(u16));
    --index->count;
}

// Writes key in one role, where `last` marks the final role of the operation. An existing live
// record must have the same length, otherwise STG_WRONG_SIZE is returned and nothing changes.
u16 STGCORE_RoleWrite(StgStore* store, u16 role, bool last, u16 key, const u8* data, u16 length) {
    u32 base = 0;
    u16 status = STGCORE_RoleBase(store, role, &base);
    if (status != 0) {
        return status;
    }
    u32 old = 0;
    u16 position = 0;
    // When an index exists, role-2 lookups also go through it; its offsets fit role 2 because both
    // roles grow in step.
    status = STGCORE_RecordFind(STG_IdOf(store->type, key), role, false, &old, &position);
    if (status != 0 && status != STG_KEY_NOT_FOUND) {
        return status;
    }
    const bool present = status == 0;
    StgRecordHeader header = {};
    if (present) {
        STGCORE_HeaderGet(store->image + old, &header);
        if (header.length != length) {
            return STG_WRONG_SIZE;
        }
        if (store->type != STG_STORE_FLASH) {
            // In place: same key and length, new sum and check byte, new data.
            return STGCORE_RecordPut(store, old, key, data, length);
        }
    }
    // Flash, or a new key in any store: the record is appended at the free position.
    u32 fresh = 0;
    status = STGCORE_FreePosition(store, base, length, &fresh);
    if (status == 0) {
        status = STGCORE_RecordPut(store, fresh, key, data, length);
    }
    if (status != 0) {
        return status;
    }
    const u16 offset = static_cast<u16>(fresh - base);
    // used and the index move only after the last role, so role 2 still finds the old record and
    // the same free offset that role 1 used.
    if (last) {
        store->used = static_cast<u16>(store->used + STGCORE_RecordBytes(store, length));
        if (store->index.capacity > 0) {
            if (present) {
                // The key is the same, so swapping the offset within its slot keeps the index
                // sorted.
                store->index.offsets[position] = offset;
            } else {
                STGCORE_IndexInsert(store, offset);
            }
        }
    }
    if (!present) {
        return 0;
    }
    // Only flash with an existing record gets here. It retires the old copy, then any other live
    // copy of the key between the old copy's end and the new one.
    status = STGCORE_StateSet(store, old, STG_STATE_DELETED);
    if (status == 0) {
        status =
            STGCORE_CopiesRetire(store, base, old + STGCORE_RecordBytes(store, length), fresh, key);
    }
    return status;
}

// Retires the live record of key in one role; a key with no live record returns the lookup's
// STG_KEY_NOT_FOUND. The index slot is dropped only on the last role, for the same reason as in
// STGCORE_RoleWrite.
u16 STGCORE_RoleDelete(StgStore* store, u16 role, bool last, u16 key) {
    u32 at = 0;
    u16 position = 0;
    u16 status = STGCORE_RecordFind(STG_IdOf(store->type, key), role, false, &at, &position);
    if (status != 0) {
        return status;
    }
    // The header is read for its length, which is needed to step past the record below.
    StgRecordHeader header;
    STGCORE_HeaderGet(store->image + at, &header);
    status = STGCORE_StateSet(store, at, STG_STATE_DELETED);
    if (status != 0) {
        return status;
    }
    if (last && store->index.capacity > 0) {
        STGCORE_IndexRemove(store, position);
    }
    // The RAM stores rewrite records in place, and their delete ends here.
    if (store->type != STG_STORE_FLASH) {
        return 0;
    }
    u32 base = 0;
    STGCORE_RoleBase(store, role, &base);
    // Flash: any later live copy of the key up to the used end is retired as well.
    return STGCORE_CopiesRetire(store, base, at + STGCORE_RecordBytes(store, header.length),
                                base + store->used, key);
}

// Runs `operation` on role 1 and, when both partitions are usable, on role 2;
// the result is role 1's failure, else role 2's.
template <class F> u16 STGCORE_EachRole(StgStore* store, F operation) {
    const u16 usable = STGCORE_UsableCount(store);
    // Example: two partitions with one of them corrupt give usable 1, so only role 1 runs, with
    // last set to true.
    const u16 roles = usable >= 2 && store->partitions == 2 ? 2 : 1;
    u16 result = 0;
    for (u16 role = 1; role <= roles; ++role) {
        const u16 status = operation(role, STGCORE_IsLastRole(role, roles));
        // The first failure is kept: if role 1 returns 0 and role 2 returns X, the result is X; if
        // role 1 returns Y, the result is Y whatever role 2 returns. Role 2 still runs after role
        // 1 fails.
        if (result == 0) {
            result = status;
        }
    }
    return result;
}

// Resets the store for a new medium but carries over the index array and its allocated size, so no
// index is in use until STGCORE_IndexCreate runs. used stays unknown until STGCORE_UsedSizeUpdate,
// and each role starts mapped to the partition of the same number.
void STGCORE_StoreAttach(StgStore* store, u16 type, u8* image, u32 base1, u32 base2, u32 size,
                         u16 granularity, u16 partitions) {
    const StgKeyIndex index = store->index;
    *store = {};
    store->type = type;
    store->image = image;
    store->base[0] = base1;
    store->base[1] = base2;
    store->size = size;
    store->granularity = granularity;
    store->partitions = partitions;
    store->role[0] = 1;
    store->role[1] = 2;
    store->used = STG_USED_UNKNOWN;
    // Keeps the offsets array and its allocated size, and zeroes the two remaining members.
    store->index = {index.offsets, index.allocated, 0, 0};
}

} // namespace

// ---- Format -------------------------------------------------------------------------------------

u32 STGCORE_Align(u16 granularity, u32 n) {
    // Rounds n up to a multiple of 1, 2 or 4: Align(4, 5) = 8 and Align(2, 5) = 6. Any other
    // granularity, including the 0 of an empty attach, gives 0.
    switch (granularity) {
    case 1:
        return n;
    case 2:
        return (n + 1) & ~1u;
    case 4:
        return (n + 3) & ~3u;
    default:
        return 0;
    }
}

// Bytes a record takes on the medium: the aligned header plus the aligned data. Example:
// granularity 4 and length 5 give the aligned header plus 8.
u32 STGCORE_RecordBytes(const StgStore* store, u16 length) {
    return STGCORE_Align(store->granularity, STG_HEADER_BYTES) +
           STGCORE_Align(store->granularity, length);
}

// Reverses the layout of STGCORE_HeaderPut, with every field read little-endian.
void STGCORE_HeaderGet(const u8* bytes, StgRecordHeader* header) {
    header->key = static_cast<u16>(bytes[0] | bytes[1] << 8);
    header->length = static_cast<u16>(bytes[2] | bytes[3] << 8);
    header->sum = static_cast<u16>(bytes[4] | bytes[5] << 8);
    header->state = bytes[6];
    header->check = bytes[7];
}

// A header passes if its bytes add to 0 or 1 mod 256, or if every byte is 0xFF (erased space),
// whose sum fails that test.
bool STGCORE_HeaderValid(const u8* bytes) {
    const u8 sum = STGCORE_Sum8(bytes);
    if (sum == 0 || sum == 1) {
        return true;
    }
    for (u32 i = 0; i < STG_HEADER_BYTES; ++i) {
        if (bytes[i] != 0xFF) {
            return false;
        }
    }
    return true;
}

// Reads and checks the header at address in the role starting at base. It gives END_OF_STORE when
// the address lies outside the role, no header fits, or the key is STG_KEY_ERASED. It gives
// STG_HEADER_CHECKSUM for a bad header or a length that runs past the role's end. 0 means the
// whole record lies inside the role.
u16 STGCORE_ChainAt(const StgStore* store, u32 base, u32 address, StgRecordHeader* header) {
    const u32 end = base + store->size;
    if (address < base || address + STGCORE_Align(store->granularity, STG_HEADER_BYTES) > end) {
        return STG_END_OF_STORE;
    }
    const u8* bytes = store->image + address;
    if (!STGCORE_HeaderValid(bytes)) {
        return STG_HEADER_CHECKSUM;
    }
    STGCORE_HeaderGet(bytes, header);
    if (header->key == STG_KEY_ERASED) {
        return STG_END_OF_STORE;
    }
    if (address + STGCORE_RecordBytes(store, header->length) > end) {
        return STG_HEADER_CHECKSUM;
    }
    return 0;
}

// Sums the data that follows the aligned header at header_address.
u16 STGCORE_DataSum(const StgStore* store, u32 header_address, u16 length) {
    return STGCORE_Sum(store->image + header_address +
                           STGCORE_Align(store->granularity, STG_HEADER_BYTES),
                       length);
}

// ---- Stores -------------------------------------------------------------------------------------

StgStore* STGCORE_Store(u16 type) {
    // Only the low three bits choose the store; callers that need an exact match compare with
    // store->type afterwards, as STGCORE_TypeCheck, STGCORE_RecordWrite and STGCORE_RecordDelete
    // do.
    switch (type & 0x7) {
    case STG_STORE_FLASH:
        return &g_flash_store;
    case STG_STORE_BBRAM:
        return &g_bbram_store;
    case STG_STORE_TEMP:
        return &g_temp_store;
    default:
        return nullptr;
    }
}

u16 STGCORE_TypeCheck(u16 type) {
    const StgStore* store = STGCORE_Store(type);
    if (store == nullptr) {
        return STG_NOT_SUPPORTED;
    }
    // Size 0 marks a store that was never attached or whose attach failed.
    if (store->size == 0 || type != store->type) {
        return STG_NO_SUCH_STORE;
    }
    return 0;
}

const char* STGCORE_StoreName(u16 type) {
    switch (type) {
    case STG_STORE_FLASH:
        return "FLASH";
    case STG_STORE_BBRAM:
        return "BBRam";
    case STG_STORE_TEMP:
        return "Temp RAM";
    default:
        return "Unknown";
    }
}

// Maps a logical role through role[] to a physical partition and returns that partition's base. It
// fails for a null or unattached store or a role beyond partitions, so the one-partition temp
// store gives STG_BAD_PARTITION for role 2.
u16 STGCORE_RoleBase(const StgStore* store, u16 role, u32* base) {
    if (store == nullptr || store->size == 0) {
        return STG_NO_SUCH_STORE;
    }
    if (role < 1 || role > store->partitions) {
        return STG_BAD_PARTITION;
    }
    const u8 physical = store->role[role - 1];
    if (physical < 1 || physical > store->partitions) {
        return STG_BAD_PARTITION;
    }
    *base = store->base[physical - 1];
    return 0;
}

u16 STGCORE_Usable(const StgStore* store, u16 role) {
    u32 base = 0;
    const u16 status = STGCORE_RoleBase(store, role, &base);
    if (status != 0) {
        return status;
    }
    // State is kept per physical partition, so it is looked up through the role map.
    const u16 state = store->state[store->role[role - 1] - 1];
    // A store whose used size is unknown counts as not initialized whatever its partition state;
    // CORRUPT makes the partition unusable, and any other state passes.
    if (store->used == STG_USED_UNKNOWN || state == STG_PARTITION_UNINITIALIZED) {
        return STG_NOT_INITIALIZED;
    }
    return state == STG_PARTITION_CORRUPT ? STG_UNUSABLE : 0;
}

u16 STGCORE_MediumWrite(StgStore* store, u32 address, const u8* bytes, u32 count) {
    if (store->type == STG_STORE_FLASH) {
        // Flash is written through the platform in count / 2 16-bit words, so an odd count's last
        // byte is not written.
        return STGNT_FlashWrite(address, bytes, static_cast<u16>(count / 2));
    }
    // The RAM stores are copied straight into the image, and battery-backed RAM is also touched
    // after each copy.
    std::memcpy(store->image + address, bytes, count);
    if (store->type == STG_STORE_BBRAM) {
        STGNT_BbramTouch();
    }
    return 0;
}

// The state byte shares its 16-bit word with the check byte, which stays.
u16 STGCORE_StateSet(StgStore* store, u32 header_address, u8 state) {
    const u8 word[2] = {state, store->image[header_address + 7]};
    return STGCORE_MediumWrite(store, header_address + 6, word, 2);
}

// Calls the platform flush for flash and for battery-backed RAM; the temp store has no flush and
// returns 0.
u16 STGCORE_Commit(StgStore* store) {
    switch (store->type) {
    case STG_STORE_FLASH:
        return STGNT_FlashFlush();
    case STG_STORE_BBRAM:
        return STGNT_BbramFlush();
    default:
        return 0;
    }
}

u16 STGCORE_FlashAttach() {
    u32 base1 = 0;
    u32 base2 = 0;
    u32 size = 0;
    u16 granularity = 0;
    // On failure, or when the reported size is 0, the store is attached empty, so later calls
    // report STG_NO_SUCH_STORE.
    if (STGNT_FlashInfoGet(&base1, &base2, &size, &granularity) != 0 || size == 0) {
        STGCORE_StoreAttach(&g_flash_store, STG_STORE_FLASH, nullptr, 0, 0, 0, 0, 0);
        return STG_NO_SUCH_STORE;
    }
    STGCORE_StoreAttach(&g_flash_store, STG_STORE_FLASH, STGNT_FlashImage(), base1, base2, size,
                        granularity, 2);
    return 0;
}

u16 STGCORE_BbramAttach() {
    u32 base = 0;
    u32 size = 0;
    u16 granularity = 0;
    if (STGNT_BbramInfoGet(&base, &size, &granularity) != 0 || size == 0) {
        STGCORE_StoreAttach(&g_bbram_store, STG_STORE_BBRAM, nullptr, 0, 0, 0, 0, 0);
        return STG_NO_SUCH_STORE;
    }
    // The area is split in halves. Example: base 0 and size 8192 give partitions at 0 and 4096,
    // each of 4096 bytes.
    STGCORE_StoreAttach(&g_bbram_store, STG_STORE_BBRAM, STGNT_BbramImage(), base, base + size / 2,
                        size / 2, granularity, 2);
    return 0;
}

void STGCORE_TempAttach(u8* block, u32 size) {
    StgStore* store = &g_temp_store;
    // A null block gives size 0, which leaves the store unattached.
    STGCORE_StoreAttach(store, STG_STORE_TEMP, block, 0, 0, block != nullptr ? size : 0,
                        STGNT_GRANULARITY, 1);
    // The temp store has one partition that nothing needs to recover, so it is empty and OK as
    // soon as it is attached.
    if (store->size > 0) {
        store->used = 0;
        store->state[0] = STG_PARTITION_OK;
    }
}

// ---- Records ------------------------------------------------------------------------------------

u16 STGCORE_RecordFind(StgRecordId id, u16 role, bool duplicates, u32* address, u16* position) {
    StgStore* store = STGCORE_Store(STG_IdType(id));
    u32 base = 0;
    u16 status = STGCORE_Usable(store, role);
    if (status == 0) {
        status = STGCORE_RoleBase(store, role, &base);
    }
    if (status != 0) {
        return status;
    }
    // address receives the header address and position the index slot, which is 0 when the chain
    // is scanned.
    const u16 key = STG_IdKey(id);
    StgRecordHeader header;
    // With an index, the search is binary over the keys of the headers the offsets point at. State
    // is not checked, since only live records are ever put in the index, and duplicates has no
    // effect here. Example: keys [3, 5, 7, 9], searching 7: middle 1 holds 5 < 7, so low becomes
    // 2; middle 2 holds 7, giving position 2.
    if (store->index.capacity > 0) {
        s32 low = 0;
        s32 high = static_cast<s32>(store->index.count) - 1;
        while (low <= high) {
            const s32 middle = (low + high) / 2;
            const u32 at = base + store->index.offsets[middle];
            // A bad header under an index entry is reported as a checksum failure.
            if (STGCORE_ChainAt(store, base, at, &header) != 0) {
                return STG_HEADER_CHECKSUM;
            }
            if (header.key == key) {
                *address = at;
                *position = static_cast<u16>(middle);
                return 0;
            }
            if (header.key < key) {
                low = middle + 1;
            } else {
                high = middle - 1;
            }
        }
        return STG_KEY_NOT_FOUND;
    }
    // Without an index, the whole chain is scanned and anything that is not live is skipped.
    bool found = false;
    u32 at = base;
    for (;; at += STGCORE_RecordBytes(store, header.length)) {
        status = STGCORE_ChainAt(store, base, at, &header);
        if (status != 0) {
            break;
        }
        if (header.key != key || header.state != STG_STATE_LIVE) {
            continue;
        }
        // Reached only when duplicates is true: a second live copy is an error.
        if (found) {
            return STG_DUPLICATE_KEY;
        }
        found = true;
        *address = at;
        *position = 0;
        if (!duplicates) {
            return 0;
        }
    }
    if (found) {
        return 0;
    }
    // STGCORE_ChainAt fails only with END_OF_STORE or STG_HEADER_CHECKSUM, and reaching the end
    // means the key is absent.
    return status == STG_HEADER_CHECKSUM ? STG_HEADER_CHECKSUM : STG_KEY_NOT_FOUND;
}

// Reads from role 1 only. length must equal the stored length exactly, neither shorter nor longer,
// and the data sum must match before anything is copied.
u16 STGCORE_RecordRead(StgRecordId id, void* data, u16 length) {
    u32 at = 0;
    u16 position = 0;
    const u16 status = STGCORE_RecordFind(id, 1, false, &at, &position);
    if (status != 0) {
        return status;
    }
    const StgStore* store = STGCORE_Store(STG_IdType(id));
    StgRecordHeader header;
    STGCORE_HeaderGet(store->image + at, &header);
    if (header.length != length) {
        return STG_WRONG_SIZE;
    }
    if (STGCORE_DataSum(store, at, length) != header.sum) {
        return STG_DATA_CHECKSUM;
    }
    std::memcpy(data, store->image + at + STGCORE_Align(store->granularity, STG_HEADER_BYTES),
                length);
    return 0;
}

// A store whose key index is full takes no new key: refused here, before
// anything is written, rather than stopping the firmware once the record is
// on the medium (and at every start after it).
u16 STGCORE_RecordWrite(StgRecordId id, const void* data, u16 length) {
    StgStore* store = STGCORE_Store(STG_IdType(id));
    if (store == nullptr || STG_IdType(id) != store->type) {
        return STG_NOT_SUPPORTED;
    }
    const u16 key = STG_IdKey(id);
    // Only a full index blocks anything: a key already present can still be written, since it
    // takes no new slot.
    if (store->index.capacity > 0 && store->index.count >= store->index.capacity) {
        u32 at = 0;
        u16 position = 0;
        const u16 status = STGCORE_RecordFind(id, 1, false, &at, &position);
        // Any other lookup failure lets the write go ahead and report its own status.
        if (status == STG_KEY_NOT_FOUND) {
            return STG_MEDIUM_FULL;
        }
    }
    const u8* bytes = static_cast<const u8*>(data);
    return STGCORE_EachRole(store, [&](u16 role, bool last) {
        return STGCORE_RoleWrite(store, role, last, key, bytes, length);
    });
}

u16 STGCORE_RecordDelete(StgRecordId id) {
    StgStore* store = STGCORE_Store(STG_IdType(id));
    if (store == nullptr || STG_IdType(id) != store->type) {
        return STG_NOT_SUPPORTED;
    }
    // The delete runs in each usable role, and its result follows STGCORE_EachRole.
    const u16 key = STG_IdKey(id);
    return STGCORE_EachRole(
        store, [&](u16 role, bool last) { return STGCORE_RoleDelete(store, role, last, key); });
}

// Steps the directory in medium order, not key order. An id whose key is 0 starts at the role-1
// base; any other id resumes just after the live record of its key. At the end or on failure, id
// is reset to the bare type and length to 0; the normal end returns END_OF_STORE.
u16 STGCORE_RecordNext(StgRecordId* id, u16* length) {
    const u16 type = STG_IdType(*id);
    StgStore* store = STGCORE_Store(type);
    u32 base = 0;
    u16 status = STGCORE_Usable(store, 1);
    if (status == 0) {
        status = STGCORE_RoleBase(store, 1, &base);
    }
    u32 at = base;
    StgRecordHeader header = {};
    if (status == 0 && STG_IdKey(*id) != 0) {
        u16 position = 0;
        // duplicates is true, so an unindexed store reports a second live copy instead of resuming
        // after the first.
        status = STGCORE_RecordFind(*id, 1, true, &at, &position);
        if (status == 0) {
            STGCORE_HeaderGet(store->image + at, &header);
            at += STGCORE_RecordBytes(store, header.length);
        }
    }
    while (status == 0) {
        status = STGCORE_ChainAt(store, base, at, &header);
        if (status != 0) {
            break;
        }
        // Deleted and other non-live records are stepped over, and each live record's data sum is
        // checked before it is returned.
        if (header.state == STG_STATE_LIVE) {
            if (STGCORE_DataSum(store, at, header.length) != header.sum) {
                status = STG_DATA_CHECKSUM;
                break;
            }
            *id = STG_IdOf(type, header.key);
            *length = header.length;
            return 0;
        }
        at += STGCORE_RecordBytes(store, header.length);
    }
    *id = type;
    *length = 0;
    return status;
}

// ---- Sizes and counts ---------------------------------------------------------------------------

u16 STGCORE_UsedSizeCompute(u16 type, u32* used) {
    StgStore* store = STGCORE_Store(type);
    u32 base = 0;
    *used = 0;
    u16 status = STGCORE_RoleBase(store, 1, &base);
    if (status != 0) {
        return status;
    }
    u32 end = 0;
    // The visitor accepts every record; used is the end address ChainWalk reports minus base.
    status = STGCORE_ChainWalk(store, base, base, &end,
                               [](u32, const StgRecordHeader&) { return u16{0}; });
    if (status == 0) {
        *used = end - base;
    }
    return status;
}

u16 STGCORE_UsedSizeUpdate(u16 type) {
    StgStore* store = STGCORE_Store(type);
    if (store == nullptr) {
        return STG_NOT_SUPPORTED;
    }
    // used is cleared before the walk and becomes STG_USED_UNKNOWN on failure, which makes
    // STGCORE_Usable refuse the store.
    store->used = 0;
    u32 used = 0;
    const u16 status = STGCORE_UsedSizeCompute(type, &used);
    store->used = status == 0 ? static_cast<u16>(used) : STG_USED_UNKNOWN;
    return status;
}

u16 STGCORE_FreeSizeGet(u16 type, u32* free) {
    const StgStore* store = STGCORE_Store(type);
    *free = 0;
    const u16 status = STGCORE_Usable(store, 1);
    if (status != 0) {
        return status;
    }
    // Example: size 4096 and used 1000 give 3096 free; when used has reached or passed size, the
    // result stays 0.
    if (store->used < store->size) {
        *free = store->size - store->used;
    }
    return 0;
}

// Counts live and deleted headers in one role; headers in any other state count as neither.
u16 STGCORE_RecordsCount(u16 type, u16 role, u32* live, u32* deleted) {
    const StgStore* store = STGCORE_Store(type);
    u32 base = 0;
    *live = 0;
    *deleted = 0;
    const u16 status = STGCORE_RoleBase(store, role, &base);
    if (status != 0) {
        return status;
    }
    u32 end = 0;
    return STGCORE_ChainWalk(store, base, base, &end, [&](u32, const StgRecordHeader& h) {
        *live += h.state == STG_STATE_LIVE;
        *deleted += h.state == STG_STATE_DELETED;
        return u16{0};
    });
}

// usable gets the number of partitions in the OK or RECOVERED state.
u16 STGCORE_PartitionStateGet(u16 type, u16* usable) {
    const StgStore* store = STGCORE_Store(type);
    *usable = 0;
    if (store == nullptr || store->size == 0) {
        return STG_NO_SUCH_STORE;
    }
    *usable = STGCORE_UsableCount(store);
    return 0;
}

// ---- Key index ----------------------------------------------------------------------------------

u16 STGCORE_IndexBuild(u16 type) {
    StgStore* store = STGCORE_Store(type);
    u32 base = 0;
    u16 status = STGCORE_Usable(store, 1);
    if (status == 0) {
        status = STGCORE_RoleBase(store, 1, &base);
    }
    if (status != 0) {
        return status;
    }
    store->index.count = 0;
    u32 end = 0;
    return STGCORE_ChainWalk(store, base, base, &end, [&](u32 at, const StgRecordHeader& h) {
        const bool live = h.state == STG_STATE_LIVE;
        return live ? STGCORE_IndexInsert(store, static_cast<u16>(at - base)) : u16{0};
    });
}

// The index array is taken from the system pool once and kept over a
// re-attach of the store.
u16 STGCORE_IndexCreate(u16 type, u16 capacity) {
    StgStore* store = STGCORE_Store(type);
    if (store == nullptr || type == STG_STORE_TEMP || store->size == 0 || type != store->type) {
        return STG_NOT_SUPPORTED;
    }
    StgKeyIndex* index = &store->index;
    // The array is reallocated only when the request is larger than it, and a smaller later
    // request reuses the larger array.
    if (index->allocated < capacity) {
        void* block = nullptr;
        UTL_BufferAlloc(&block, capacity * sizeof(u16), 0);
        index->offsets = static_cast<u16*>(block);
        index->allocated = capacity;
    }
    index->capacity = capacity;
    index->count = 0;
    // A store that could not be started, or that holds more keys than the
    // index takes (a file this firmware did not write), stays without an index
    // rather than stopping the firmware at every start.
    u32 live = 0;
    u32 deleted = 0;
    u16 status = STGCORE_Usable(store, 1);
    if (status == 0) {
        status = STGCORE_RecordsCount(type, 1, &live, &deleted);
    }
    // Example: capacity 100 with 120 live keys in role 1 gives STG_INDEX_FULL; capacity then drops
    // to 0 and lookups fall back to scanning the chain.
    if (status == 0 && live > capacity) {
        status = STG_INDEX_FULL;
    }
    if (status != 0) {
        index->capacity = 0;
        return status;
    }
    // Once these checks have passed, a missing array or a failed build stops the firmware with a
    // boot restart.
    if (index->offsets == nullptr || STGCORE_IndexBuild(type) != 0) {
        ERR_FatalError(STG_CONFIG_FAILED, ERR_RESTART_BOOT,
                       type == STG_STORE_FLASH ? "Failed to allocate Flash RAM table"
                                               : "Failed to allocate BBRAM RAM table");
    }
    return 0;
}
