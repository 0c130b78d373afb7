// What STG's own files share and no other component may use: the store
// records, the host back ends of the two media and the store core.
#pragma once

#include "framework/stg/stg.h"
#include "host/types.h"

// ---- Host back ends ---------------------------------------------------------------------------
//
// Each medium is a memory image kept in a host file in the working directory.
// Addresses are offsets in the image (flash partition 1 at 0, partition 2 at
// 0x4000; the battery-backed RAM at 0). Writes and erases change the image;
// STGNT_FlashFlush and STGNT_BbramFlush write the image to its file through an
// atomic replace. When that fails, the image goes back to what the file holds
// and the flush returns an error, so the image and the file never disagree.

inline constexpr u32 STGNT_SECTOR_BYTES = 0x4000;
inline constexpr u32 STGNT_FLASH_BYTES = 2 * STGNT_SECTOR_BYTES;
inline constexpr u32 STGNT_BBRAM_BYTES = 32768;
inline constexpr u16 STGNT_GRANULARITY = 2;
inline constexpr char STGNT_FLASH_FILE[] = "STGFLS.BIN";
inline constexpr char STGNT_BBRAM_FILE[] = "STGBBRAM.BIN";

// Flash: 36505 for a write that starts outside both partitions.
u16 STGNT_FlashInfoGet(u32* base1, u32* base2, u32* size, u16* granularity);
u16 STGNT_FlashSectorErase(u32 address);
u16 STGNT_FlashWrite(u32 destination, const u8* source, u16 words);
u16 STGNT_FlashFlush();
u8* STGNT_FlashImage();
u16 STGNT_BbramInfoGet(u32* base, u32* size, u16* granularity);
u16 STGNT_BbramFlush();
u8* STGNT_BbramImage();
// Marks the battery-backed image changed, for the next flush.
void STGNT_BbramTouch();
// Keeps what the file of a store (flash or battery-backed) held when it was
// loaded as a new numbered "<file>.<n>.bad", before that store is erased; the
// eight newest copies are kept. A file of the wrong size was kept as it was
// found when it was loaded (the store is refused when it could not be), and is
// not kept twice. False, with the reason printed, when it cannot be kept.
bool STGNT_DamagedKeep(u16 type);
// Says, on the console and on the host's error output, which file of a store
// (flash or battery-backed) was set aside by STGNT_DamagedKeep, under what name,
// and that the store starts afresh.
void STGNT_AfreshReport(u16 type);
// Once a store (flash or battery-backed) whose file was of the wrong size has
// been verified: says, on the console and on the host's error output, the
// sizes and under what name the file was kept. Says nothing for any other.
void STGNT_ResizedReport(u16 type);
// Whether the last flush of a store (flash or battery-backed), that is the
// last operation's, failed: its changes did not reach the file and the image
// went back to what the file holds.
bool STGNT_FlushFailed(u16 type);
// Leaves the file of a store as it is: the image is erased in memory and every
// later flush fails with the medium's write-failure code and says why. Said on
// the console and on the host's error output.
void STGNT_Refuse(u16 type);

// Medium events, for tests that replay what a power cut would leave: every
// flash word written (address, value), every flash sector erased (address)
// and every battery-backed image that reached its file.
inline constexpr u16 STGNT_EVENT_FLASH_WORD = 1;
inline constexpr u16 STGNT_EVENT_FLASH_ERASE = 2;
inline constexpr u16 STGNT_EVENT_BBRAM_FLUSH = 3;
using StgMediumHook = void (*)(u16 event, u32 address, u16 word);
void STGNT_MediumHookSet(StgMediumHook hook);

// ---- Store records ----------------------------------------------------------------------------

struct StgKeyIndex {
    u16* offsets; // from the partition base, sorted by key
    u16 allocated;
    u16 capacity; // 0: no index, lookups walk the chain
    u16 count;
};

struct StgStore {
    u16 type;
    u8* image;   // the memory at medium address 0
    u32 base[2]; // medium addresses of physical partitions 1 and 2
    u32 size;    // partition size; 0: the store is absent
    u16 granularity;
    u16 partitions; // 2; the temporary store 1
    u8 role[2];     // the physical partition (1, 2) of role 1 and of role 2
    u16 state[2];   // of physical partitions 1 and 2
    u16 used;       // 0xFFFF: unknown
    StgKeyIndex index;
};

inline constexpr u16 STG_USED_UNKNOWN = 0xFFFF;
inline constexpr u16 STG_KEY_ERASED = 0xFFFF;

// The store of a type whose low three bits are 1, 2 or 4 (else none).
StgStore* STGCORE_Store(u16 type);
u16 STGCORE_TypeCheck(u16 type); // 33615, 33612 or 0
inline u16 STG_IdType(StgRecordId id) {
    return static_cast<u16>(id & 0xFFFF);
}
inline u16 STG_IdKey(StgRecordId id) {
    return static_cast<u16>(id >> 16);
}
inline StgRecordId STG_IdOf(u16 type, u16 key) {
    return static_cast<u32>(key) << 16 | type;
}

// ---- Store core -------------------------------------------------------------------------------

u32 STGCORE_Align(u16 granularity, u32 n);
u32 STGCORE_RecordBytes(const StgStore* store, u16 length);
void STGCORE_HeaderGet(const u8* bytes, StgRecordHeader* header);
bool STGCORE_HeaderValid(const u8* bytes);
// The medium address of a role's partition, after the usability checks.
u16 STGCORE_RoleBase(const StgStore* store, u16 role, u32* base);
u16 STGCORE_Usable(const StgStore* store, u16 role);
// A record of a chain: 0 (header read), 33607 at the end, 33620 for a header
// that is not valid or whose data runs past the partition.
u16 STGCORE_ChainAt(const StgStore* store, u32 base, u32 address, StgRecordHeader* header);
u16 STGCORE_DataSum(const StgStore* store, u32 header_address, u16 length);

// What a chain walk's visitor returns to end the walk without a failure.
inline constexpr u16 STGCORE_WALK_STOP = 1;

// Walks the chain of the partition at `base` from `from`, handing each
// record's address and header to `visit`, which returns 0 to go on, or
// STGCORE_WALK_STOP or an error code to end the walk. The result is the
// visitor's code (STGCORE_WALK_STOP turned into 0), else 0 at the end of the
// chain or 33620 at a header that is not valid; `*end` is where it stopped.
template <class F>
u16 STGCORE_ChainWalk(const StgStore* store, u32 base, u32 from, u32* end, F visit) {
    StgRecordHeader header;
    u32 at = from;
    u16 status = 0;
    while ((status = STGCORE_ChainAt(store, base, at, &header)) == 0) {
        status = visit(at, header);
        if (status != 0) {
            break;
        }
        at += STGCORE_RecordBytes(store, header.length);
    }
    *end = at;
    return status == STG_END_OF_STORE || status == STGCORE_WALK_STOP ? 0 : status;
}
// Writes bytes to the medium (the flash through its back end).
u16 STGCORE_MediumWrite(StgStore* store, u32 address, const u8* bytes, u32 count);
u16 STGCORE_StateSet(StgStore* store, u32 header_address, u8 state);
// Writes the store's image to its file when it changed.
u16 STGCORE_Commit(StgStore* store);

u16 STGCORE_RecordRead(StgRecordId id, void* data, u16 length);
u16 STGCORE_RecordWrite(StgRecordId id, const void* data, u16 length);
u16 STGCORE_RecordDelete(StgRecordId id);
u16 STGCORE_RecordFind(StgRecordId id, u16 role, bool duplicates, u32* address, u16* position);
u16 STGCORE_RecordNext(StgRecordId* id, u16* length);
u16 STGCORE_UsedSizeCompute(u16 type, u32* used);
u16 STGCORE_UsedSizeUpdate(u16 type);
u16 STGCORE_FreeSizeGet(u16 type, u32* free);
u16 STGCORE_RecordsCount(u16 type, u16 role, u32* live, u32* deleted);
u16 STGCORE_PartitionStateGet(u16 type, u16* usable);
u16 STGCORE_IndexCreate(u16 type, u16 capacity);
u16 STGCORE_IndexBuild(u16 type);
const char* STGCORE_StoreName(u16 type);
u16 STGCORE_FlashAttach();
u16 STGCORE_BbramAttach();
// Creates the temporary store over `block` of `size` bytes (size 0: absent).
void STGCORE_TempAttach(u8* block, u32 size);

// ---- Verification, repair and compaction ------------------------------------------------------

u16 STGCORE_StoreVerify(u16 type, u8* recovered);
u16 STGCORE_StoreOptimize(u16 type);
u16 STGCORE_PartitionErase(u16 type, u16 role);
u16 STGCORE_PartitionCheck(StgStore* store, u16 role, bool* repaired);
void STGCORE_CorruptionReport(u16 type, u16 code);

// ---- Start-up ---------------------------------------------------------------------------------

// Creates the storage lock "STGBLOCK"; the kernel's status.
s32 STGAPI_LockCreate();

// Attaches, verifies and compacts the battery-backed and the flash store with
// their start-up lines; a restart of the process runs exactly this.
void STGINIT_NvsStart();
// Console output: at once during the start-up routine, else through the
// monitor.
void STGUTIL_Printf(const char* format, ...);
