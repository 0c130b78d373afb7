// FWD: the firmware directory (subsystem id 132).
//
// A table in flash that describes the firmware components stored there: a
// 6-byte header at 0xA0400 and 56 entry slots of 200 bytes from 0xA0406.
// Here the directory's sector is a memory image saved, with a 4,096-byte
// scratch image standing for the rest of flash, to the host file
// "FWDrom.txt" (16,326 bytes).
#pragma once

#include "host/types.h"

inline constexpr u16 FWD_SUBSYSTEM_ID = 132;

// Error codes of group 132.
inline constexpr u16 FWD_EMPTY = 46201;             // "Empty Firmware Directory Sector"
inline constexpr u16 FWD_NOT_FOUND = 46202;         // "FWD Entry Not Found"
inline constexpr u16 FWD_INVALID_HANDLE = 46203;    // "FWD handle is invalid"
inline constexpr u16 FWD_INTEGRITY = 46204;         // "FWD Entry Table Integrity Error"
inline constexpr u16 FWD_INVALID_ID = 46205;        // "Component ID is Invalid"
inline constexpr u16 FWD_INVALID_PARAMETER = 46206; // "Invalid Function Parameter"
inline constexpr u16 FWD_TABLE_FULL = 46207;        // "Firmware directory Entry Table Is Full"
inline constexpr u16 FWD_BAD_CHECKSUM = 46208;      // "Invalid Firmware directory Entry or ..."
inline constexpr u16 FWD_SYNC_FAILURE = 46209;      // "Directory Table Synchronization Failure"
inline constexpr u16 FWD_DUPLICATES = 46210;        // "Dirctory Table Contains Duplicated Entries"
inline constexpr u16 FWD_NEEDS_VALIDATION = 46211;  // "Directory Table Need To Be Validated"
inline constexpr u16 FWD_END = 46212;               // "End Of Directory Table Reached"
inline constexpr u16 FWD_LOCKED = 46213;            // "Firmware Directory System Is Locked"
inline constexpr u16 FWD_LOCK_FAILED = 46214;       // "Failed To Lock Firmware Directory System"

// Flash layout of the directory.
inline constexpr u32 FWD_SECTOR_BASE = 0xA0000;
inline constexpr u32 FWD_HEADER_ADDRESS = 0xA0400;
inline constexpr u32 FWD_FIRST_SLOT = 0xA0406;
inline constexpr u32 FWD_SLOT_BYTES = 200;
inline constexpr u32 FWD_SLOTS = 56;
inline constexpr u32 FWD_IMAGE_BYTES = 12230;  // the directory image
inline constexpr u32 FWD_SCRATCH_BYTES = 4096; // the rest of flash
inline constexpr u32 FWD_FILE_BYTES = FWD_IMAGE_BYTES + FWD_SCRATCH_BYTES;
inline constexpr u32 FWD_NAME_MAX = 129;  // characters of a component name
inline constexpr u32 FWD_SUFFIX_MAX = 30; // characters of a version suffix

struct FwdInfo {
    u8 revision_major; // 1
    u8 revision_minor; // 27
    u16 header_version;
    u16 valid_entries;
    u16 deleted_entries;
    u16 reserved_sectors; // 1
    u32 start_address;    // from the header
    u32 sector_size;      // 0x20000
    u32 reserved;         // 0
};

// One entry as read from its slot (bytes 6 to 197 and the last word).
struct FwdEntry {
    u16 component_id;
    u16 checksum;
    u16 sectors;
    u32 start;
    u32 length;
    u8 major;
    u8 minor;
    char name[FWD_NAME_MAX + 1];
    u8 suffix_length;
    char suffix[FWD_SUFFIX_MAX + 1];
    u16 last_word;
};

// Start-up: lock, error list, registry record, console records; loads
// "FWDrom.txt" (or erased images without it) and the directory.
void FWD_Initialize();
// Fills both images from a file's bytes (ignored unless exactly
// FWD_FILE_BYTES long; none (null): erased), loads the directory and
// returns the load's status; the directory is valid when it is 0.
u16 FWD_ImagesSet(const u8* file, u32 size);
// Checks the header and the entries: 0, FWD_NEEDS_VALIDATION for a bad
// header, FWD_DUPLICATES for two valid entries with one id, FWD_INTEGRITY
// for an entry whose name or suffix overruns its field.
u16 FWD_DirectoryLoad();
// Repairs the directory: rewrites a bad header (keeping the valid entries)
// and deletes entries with a repeated id, a bad check byte, an overlong
// field or a wrong data checksum. Sets the directory valid on success.
u16 FWD_DirectoryValidate();
u16 FWD_InfoGet(FwdInfo* info);
// The first used entry and its slot address; FWD_EMPTY when there is none.
u16 FWD_EntryFirstGet(u32* address, FwdEntry* entry);
// The next used entry along the links from the slot at `*address`; FWD_END
// at the end (a walk longer than the slot count ends there too, so a cycle
// of links cannot hang it); FWD_INVALID_HANDLE for an address that is not a
// used slot.
u16 FWD_EntryNextGet(u32* address, FwdEntry* entry);
// Registers the 4 console records.
void FWDMOP_CommandsRegister();
