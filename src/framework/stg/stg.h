// STG: the non-volatile record stores (subsystem id 6).
//
// Small keyed records live in three stores: the flash store and the
// battery-backed RAM store survive a restart (each is two partitions that
// mirror each other, kept in the host files "STGFLS.BIN" and "STGBBRAM.BIN"),
// the temporary RAM store does not. A record is addressed by a record id: the
// store type in its low half, the key (subsystem x 100 + index) in its high
// half. Every operation returns 0 or an error code of group 6.
#pragma once

#include "host/types.h"

inline constexpr u16 STG_SUBSYSTEM_ID = 6;

// Store types: the low three bits hold exactly one of these.
using StgStoreType = u16;
inline constexpr u16 STG_STORE_FLASH = 1;
inline constexpr u16 STG_STORE_BBRAM = 2;
inline constexpr u16 STG_STORE_TEMP = 4;

// Low half the store type, high half the key.
using StgRecordId = u32;

// Configuration codes of STG_Configure.
inline constexpr u16 STG_CONFIG_NOTHING = 1;
inline constexpr u16 STG_CONFIG_INDEX = 2;

// A store's key index: which store, and how many keys it holds.
struct StgIndexConfig {
    u16 store_type;
    u16 capacity;
};

// The 8-byte header in front of every record on a medium, little-endian:
// u16 key, u16 data length, u16 sum of the data bytes, state byte (0xFF live,
// 0x00 deleted) and a check byte that makes the 8-bit sum of the header 0
// while the record is live (1 once deleted). An all-0xFF header ends a chain.
// The fields are read and written byte by byte, never as a C structure.
struct StgRecordHeader {
    u16 key;
    u16 length;
    u16 sum;
    u8 state;
    u8 check;
};
inline constexpr u32 STG_HEADER_BYTES = 8;
inline constexpr u8 STG_STATE_LIVE = 0xFF;
inline constexpr u8 STG_STATE_DELETED = 0x00;

// Partition states.
inline constexpr u16 STG_PARTITION_UNINITIALIZED = 0;
inline constexpr u16 STG_PARTITION_OK = 1;
inline constexpr u16 STG_PARTITION_CORRUPT = 2;
inline constexpr u16 STG_PARTITION_RECOVERED = 3;

// What STG_StoreStatusGet reports; the states are those of physical
// partitions 1 and 2 (the temporary store: 1 and 1).
struct StgStoreStatus {
    u32 size;
    u32 used;
    u32 free;
    u32 live;
    u32 deleted;
    u16 index_capacity;
    u16 index_count;
    u16 state1;
    u16 state2;
};

// Storage options: every option is on in this product.
inline constexpr u8 STG_OPTION_CORRUPTION_FATAL = 0x01;
inline constexpr u8 STG_OPTION_FLASH_FATAL = 0x02;
inline constexpr u8 STG_OPTION_FLASH_VERIFY = 0x04;
inline constexpr u8 STG_OPTION_FLASH_OPTIMIZE = 0x08;
inline constexpr u8 STG_OPTION_BBRAM_FATAL = 0x10;
inline constexpr u8 STG_OPTION_BBRAM_VERIFY = 0x20;
inline constexpr u8 STG_OPTION_BBRAM_OPTIMIZE = 0x40;
inline constexpr u8 STG_OPTION_TEMP_FATAL = 0x80;
inline constexpr u8 STG_ConfigFlags = 0xFF;

// Error codes of group 6.
inline constexpr u16 STG_KEY_NOT_FOUND = 33600;
inline constexpr u16 STG_WRONG_SIZE = 33601;
inline constexpr u16 STG_MEDIUM_CORRUPT = 33602;
inline constexpr u16 STG_MEDIUM_FULL = 33603;
inline constexpr u16 STG_MULTIPLE_MEDIA = 33604;
inline constexpr u16 STG_BAD_SUBSYSTEM = 33605;
inline constexpr u16 STG_BAD_INDEX = 33606;
inline constexpr u16 STG_END_OF_STORE = 33607;
inline constexpr u16 STG_RECOVERED = 33608;
inline constexpr u16 STG_BLOCKED = 33609;
inline constexpr u16 STG_BAD_PARAMETER = 33610;
inline constexpr u16 STG_DUPLICATE_KEY = 33611;
inline constexpr u16 STG_NO_SUCH_STORE = 33612;
inline constexpr u16 STG_INDEX_FULL = 33613;
inline constexpr u16 STG_BAD_CONFIG_CODE = 33614;
inline constexpr u16 STG_NOT_SUPPORTED = 33615;
inline constexpr u16 STG_CONFIG_FAILED = 33616;
inline constexpr u16 STG_NOT_INITIALIZED = 33617;
inline constexpr u16 STG_UNUSABLE = 33618;
inline constexpr u16 STG_DATA_CHECKSUM = 33619;
inline constexpr u16 STG_HEADER_CHECKSUM = 33620;
inline constexpr u16 STG_TAIL_NOT_ERASED = 33621;
inline constexpr u16 STG_BAD_PARTITION = 33622;
inline constexpr u16 STG_BAD_GRANULARITY = 33623;
inline constexpr u16 STG_CANNOT_RECOVER = 33624;

// ---- Records ----------------------------------------------------------------------------------

// Subsystem above 255: 33605; index above 99: 33606; then the store checks.
u16 STG_RecordIdMake(StgRecordId* id, u16 subsystem, u16 index, u16 store_type);
u16 STG_RecordRead(StgRecordId id, void* data, u16 length);
// Keys 0 and 0xFFFF are refused (33605). An existing key keeps its length.
u16 STG_RecordWrite(StgRecordId id, const void* data, u16 length);
u16 STG_RecordDelete(StgRecordId id);
u16 STG_RecordSizeGet(StgRecordId id, u16* length);
// In: key 0 for the first record, else the last key seen. Out: the next live
// record's key (in the id) and length; 33607 after the last.
u16 STG_DirectoryNext(StgRecordId* id, u16* length);

// ---- Stores -----------------------------------------------------------------------------------

u16 STG_StoreStatusGet(u16 store_type, StgStoreStatus* status);
u16 STG_StoreErase(u16 store_type);
u16 STG_StoreVerify(u16 store_type, u8* recovered);
u16 STG_StoreOptimize(u16 store_type);

// ---- Start-up ---------------------------------------------------------------------------------

// Registers the subsystem, attaches, verifies and (when 80 % full) compacts
// the battery-backed and flash stores, and creates the temporary store of
// `temp_bytes` bytes.
void STG_Initialize(u32 temp_bytes);

// Code STG_CONFIG_NOTHING does nothing; code STG_CONFIG_INDEX builds the key
// index of a store. Returns 0 or an error code.
u16 STG_Configure(u16 code, const StgIndexConfig* config);

// The "stg" console block: registers it with the command tree.
void STGMOP_CommandsRegister();
