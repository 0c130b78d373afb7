// The firmware directory's core: the flash images and their file, loading,
// validation and the entry walks.
//
// All fields are little-endian and read byte by byte; nothing read from the
// file is trusted: names and suffixes are bounded by their fields and a
// walk along the entry links ends after as many steps as there are slots.

#include <cstring>

#include "framework/fwd/fwd.h"
#include "framework/fwd/fwd_private.h"
#include "framework/mon/mon.h"
#include "host/files.h"
#include "host/kernel.h"

// Shared by the core and the console: the directory image, the scratch bytes, the valid flag, the
// status of the last load or validation, and the lock.
FwdState g_fwd;

namespace {

constexpr char FWDCORE_FILE[] = "FWDrom.txt";
// The header sits 0x400 bytes into the image.
constexpr u32 FWDCORE_HEADER_OFFSET = FWD_HEADER_ADDRESS - FWD_SECTOR_BASE;
constexpr u32 FWDCORE_WINDOW_BYTES = 512;
constexpr u32 FWDCORE_BLOCK_BYTES = 128;
// 512 blocks of 128 bytes means one yield for every 64 KB summed.
constexpr u32 FWDCORE_BLOCKS_PER_YIELD = 512;
// Erased flash reads 0xFFFF, which marks a free slot and ends the table; an id of 0 marks a
// deleted entry.
constexpr u16 FWDCORE_FREE_ID = 0xFFFF;
constexpr u32 FWDCORE_NO_LINK = 0xFFFFFFFF;

// Entry field offsets.
constexpr u32 FWDCORE_CHECK = 5;
// Bytes 0 to 3 of a slot hold the address of the next slot. The byte at FWDCORE_CHECK is set so
// that all 200 bytes sum to 0 modulo 256.
constexpr u32 FWDCORE_ID = 6;
constexpr u32 FWDCORE_CHECKSUM = 8;
constexpr u32 FWDCORE_SECTORS = 10;
constexpr u32 FWDCORE_START = 12;
constexpr u32 FWDCORE_LENGTH = 16;
constexpr u32 FWDCORE_MAJOR = 24;
constexpr u32 FWDCORE_MINOR = 25;
constexpr u32 FWDCORE_NAME = 36;
constexpr u32 FWDCORE_SUFFIX_LENGTH = 166;
constexpr u32 FWDCORE_SUFFIX = 168;
constexpr u32 FWDCORE_LAST = 198;

// Scratch windows by flash region: addresses below `end` use `offset`.
struct FwdWindow {
    // end is exclusive and windows are tried in order, so the first end above the address wins.
    // For example, 0x100000 passes 0x0C0000 and stops at 0x360000, giving offset 1536. Every
    // address in one region shares the same 512 bytes.
    u32 end;
    u32 offset;
};
// clang-format off
constexpr FwdWindow FWDCORE_WINDOWS[] = {
    {0x020000, 0},
    {0x060000, 512},
    {0x0C0000, 1024},
    {0x360000, 1536},
    {0x3A0000, 2048},
    {0x400000, 2560},
};
// clang-format on

u16 FWDCORE_Get16(const u8* at) {
    // Little-endian: the bytes 0x34, 0x12 read as 0x1234.
    return static_cast<u16>(at[0] | at[1] << 8);
}

u32 FWDCORE_Get32(const u8* at) {
    return static_cast<u32>(at[0]) | static_cast<u32>(at[1]) << 8 | static_cast<u32>(at[2]) << 16 |
           static_cast<u32>(at[3]) << 24;
}

void FWDCORE_Put16(u8* at, u16 value) {
    at[0] = static_cast<u8>(value);
    at[1] = static_cast<u8>(value >> 8);
}

void FWDCORE_Put32(u8* at, u32 value) {
    for (u32 i = 0; i < 4; ++i) {
        at[i] = static_cast<u8>(value >> (8 * i));
    }
}

// The lower bound is checked first, so the subtraction cannot wrap. The image runs from 0xA0000 to
// 0xA2FC5, where the 56th slot ends (0x406 + 56 * 200 = 12230).
bool FWDCORE_InImage(u32 address) {
    return address >= FWD_SECTOR_BASE && address - FWD_SECTOR_BASE < FWD_IMAGE_BYTES;
}

// The scratch bytes for an access outside the directory image; none when
// it lies at 0x400000 or above or would run past its window.
u8* FWDCORE_Window(u32 address, u32 count) {
    if (count > FWDCORE_WINDOW_BYTES) {
        return nullptr;
    }
    for (const FwdWindow& window : FWDCORE_WINDOWS) {
        if (address < window.end) {
            return g_fwd.scratch + window.offset;
        }
    }
    return nullptr;
}

// Rewrites the whole file on each call, image then scratch, in the layout FWD_ImagesSet reads
// back; a failure is only printed.
void FWDCORE_Save() {
    u8 file[FWD_FILE_BYTES];
    std::memcpy(file, g_fwd.image, FWD_IMAGE_BYTES);
    std::memcpy(file + FWD_IMAGE_BYTES, g_fwd.scratch, FWD_SCRATCH_BYTES);
    if (HOST_FileSave(FWDCORE_FILE, file, sizeof file) == HOST_FILE_OK) {
        MON_Print("*** FWD ROM Data Saved ***\n");
    } else {
        MON_Print("*** Open FWDrom.txt for saving failed ***\n");
        MON_Printf("%s\n", HOST_FileError());
    }
}

// Example: 0xA04CE is slot 1, 0xA0407 fails the alignment test, and 0xA2FC6 would be slot 56, one
// past the last.
bool FWDCORE_IsSlot(u32 address) {
    return address >= FWD_FIRST_SLOT && (address - FWD_FIRST_SLOT) % FWD_SLOT_BYTES == 0 &&
           (address - FWD_FIRST_SLOT) / FWD_SLOT_BYTES < FWD_SLOTS;
}

const u8* FWDCORE_Slot(u32 index) {
    return g_fwd.image + (FWD_FIRST_SLOT - FWD_SECTOR_BASE) + FWD_SLOT_BYTES * index;
}

u32 FWDCORE_SlotAddress(u32 index) {
    return FWD_FIRST_SLOT + FWD_SLOT_BYTES * index;
}

u16 FWDCORE_Id(const u8* slot) {
    return FWDCORE_Get16(slot + FWDCORE_ID);
}

// The slots before the first free one (a free id ends the table).
u32 FWDCORE_SlotsInUse() {
    u32 count = 0;
    // Deleted slots (id 0) are counted, so entries written after them stay in reach; only a free
    // id stops the count.
    while (count < FWD_SLOTS && FWDCORE_Id(FWDCORE_Slot(count)) != FWDCORE_FREE_ID) {
        ++count;
    }
    return count;
}

// Valid when the first word is 0 and the next four bytes hold the sector base, which is exactly
// what FWDCORE_Rewrite writes.
bool FWDCORE_HeaderValid() {
    const u8* header = g_fwd.image + FWDCORE_HEADER_OFFSET;
    return FWDCORE_Get16(header) == 0 && FWDCORE_Get32(header + 2) == FWD_SECTOR_BASE;
}

bool FWDCORE_Used(const u8* slot) {
    const u16 id = FWDCORE_Id(slot);
    return id != 0 && id != FWDCORE_FREE_ID;
}

// Also requires the low 16 bits of the start field not to be all ones; entries failing this are
// skipped by loading and validation and dropped by FWDCORE_Rewrite.
bool FWDCORE_Valid(const u8* slot) {
    return FWDCORE_Used(slot) && (FWDCORE_Get32(slot + FWDCORE_START) & 0xFFFF) != 0xFFFF;
}

// A name that ends inside its field and a suffix of at most 30 characters.
bool FWDCORE_FieldsFit(const u8* slot) {
    // The name field runs from byte 36 to 165, so the 130 bytes searched end just before the
    // suffix length at 166.
    return std::memchr(slot + FWDCORE_NAME, '\0', FWD_NAME_MAX + 1) != nullptr &&
           slot[FWDCORE_SUFFIX_LENGTH] <= FWD_SUFFIX_MAX;
}

// Sums the whole slot, check byte included; any result other than 0 modulo 256 fails.
bool FWDCORE_CheckByteGood(const u8* slot) {
    u8 sum = 0;
    for (u32 i = 0; i < FWD_SLOT_BYTES; ++i) {
        sum = static_cast<u8>(sum + slot[i]);
    }
    return sum == 0;
}

void FWDCORE_EntryDecode(const u8* slot, FwdEntry* entry) {
    // The zero fill keeps the name and suffix terminated. Only 129 name bytes are copied, and an
    // over-long suffix length decodes as 0 with nothing copied.
    std::memset(entry, 0, sizeof *entry);
    entry->component_id = FWDCORE_Id(slot);
    entry->checksum = FWDCORE_Get16(slot + FWDCORE_CHECKSUM);
    entry->sectors = FWDCORE_Get16(slot + FWDCORE_SECTORS);
    entry->start = FWDCORE_Get32(slot + FWDCORE_START);
    entry->length = FWDCORE_Get32(slot + FWDCORE_LENGTH);
    entry->major = slot[FWDCORE_MAJOR];
    entry->minor = slot[FWDCORE_MINOR];
    std::memcpy(entry->name, slot + FWDCORE_NAME, FWD_NAME_MAX);
    const u8 suffix = slot[FWDCORE_SUFFIX_LENGTH];
    entry->suffix_length = suffix <= FWD_SUFFIX_MAX ? suffix : 0;
    std::memcpy(entry->suffix, slot + FWDCORE_SUFFIX, entry->suffix_length);
    entry->last_word = FWDCORE_Get16(slot + FWDCORE_LAST);
}

// The 16-bit byte sum of a component, read 128 bytes at a time; a task
// gives the CPU up for a tick after every 512 blocks.
u16 FWDCORE_DataChecksum(u32 start, u32 length, u16* sum) {
    u8 block[FWDCORE_BLOCK_BYTES];
    u32 blocks = 0;
    *sum = 0;
    // The last block is partial: a length of 300 reads 128, 128 and 44 bytes. A length of 0 gives
    // a sum of 0. The sum wraps at 16 bits, and the first failing read ends the call with its
    // status.
    for (u32 done = 0; done < length; done += FWDCORE_BLOCK_BYTES) {
        const u32 part = length - done < FWDCORE_BLOCK_BYTES ? length - done : FWDCORE_BLOCK_BYTES;
        const u16 read = FWDCORE_Read(start + done, block, part);
        if (read != 0) {
            return read;
        }
        for (u32 i = 0; i < part; ++i) {
            *sum = static_cast<u16>(*sum + block[i]);
        }
        // Yields only when called from a task, never from other callers.
        if (++blocks % FWDCORE_BLOCKS_PER_YIELD == 0 && HOST_CallerKind() == HostCaller::Task) {
            NU_Sleep(1);
        }
    }
    return 0;
}

// Writes a fresh header and the valid entries to consecutive slots.
u16 FWDCORE_Rewrite() {
    // Static, so its 11,200 bytes are off the stack; it is reached only with the lock held in
    // FWD_DirectoryValidate.
    static u8 kept[FWD_SLOTS][FWD_SLOT_BYTES];
    u32 count = 0;
    // The valid entries are copied out before the image is erased below. Deleted and invalid ones
    // are dropped, and the kept ones are packed from slot 0.
    for (u32 i = 0; i < FWDCORE_SlotsInUse(); ++i) {
        if (FWDCORE_Valid(FWDCORE_Slot(i))) {
            std::memcpy(kept[count++], FWDCORE_Slot(i), FWD_SLOT_BYTES);
        }
    }
    // Only the image is erased; the scratch bytes stay as they were.
    std::memset(g_fwd.image, 0xFF, FWD_IMAGE_BYTES);
    u8 header[6];
    FWDCORE_Put16(header, 0);
    FWDCORE_Put32(header + 2, FWD_SECTOR_BASE);
    // Every FWDCORE_Write saves the file, so rewriting n entries saves it n + 1 times. The first
    // failing write stops the loop.
    u16 status = FWDCORE_Write(FWD_HEADER_ADDRESS, header, sizeof header);
    for (u32 i = 0; i < count && status == 0; ++i) {
        u8* slot = kept[i];
        // Each entry links to the following slot, the last one included. That slot is erased, so
        // FWD_EntryNextGet stops at its free id; after slot 55 the link 0xA2FC6 is not a slot at
        // all.
        FWDCORE_Put32(slot, FWDCORE_SlotAddress(i + 1));
        // Zeroed before summing so the old check byte does not count. Its negation then makes the
        // slot sum to 0; for example, a sum of 0x37 gives 0xC9.
        slot[FWDCORE_CHECK] = 0;
        u8 sum = 0;
        for (u32 b = 0; b < FWD_SLOT_BYTES; ++b) {
            sum = static_cast<u8>(sum + slot[b]);
        }
        slot[FWDCORE_CHECK] = static_cast<u8>(-sum);
        status = FWDCORE_Write(FWDCORE_SlotAddress(i), slot, FWD_SLOT_BYTES);
    }
    return status;
}

// Marks the slot's entry deleted.
u16 FWDCORE_Delete(u32 index) {
    // Only the id is zeroed. The slot still counts toward FWDCORE_SlotsInUse and keeps its link,
    // so the walk passes over it.
    u8 zero[2] = {0, 0};
    return FWDCORE_Write(FWDCORE_SlotAddress(index) + FWDCORE_ID, zero, sizeof zero);
}

} // namespace

u16 FWDCORE_Read(u32 address, void* buffer, u32 count) {
    // Addresses inside the directory image are served from it; anything else goes to a scratch
    // window. Addresses at 0x400000 and above, or counts over 512, fail with
    // FWD_INVALID_PARAMETER.
    if (FWDCORE_InImage(address)) {
        if (count <= FWD_IMAGE_BYTES - (address - FWD_SECTOR_BASE)) {
            std::memcpy(buffer, g_fwd.image + (address - FWD_SECTOR_BASE), count);
        }
        return 0;
    }
    const u8* window = FWDCORE_Window(address, count);
    if (window == nullptr) {
        return FWD_INVALID_PARAMETER;
    }
    std::memcpy(buffer, window, count);
    return 0;
}

// Uses the same routing as FWDCORE_Read; each call that gets past the window check saves the file.
u16 FWDCORE_Write(u32 address, const void* data, u32 count) {
    if (FWDCORE_InImage(address)) {
        if (count <= FWD_IMAGE_BYTES - (address - FWD_SECTOR_BASE)) {
            std::memcpy(g_fwd.image + (address - FWD_SECTOR_BASE), data, count);
        }
    } else {
        u8* window = FWDCORE_Window(address, count);
        if (window == nullptr) {
            return FWD_INVALID_PARAMETER;
        }
        std::memcpy(window, data, count);
    }
    FWDCORE_Save();
    return 0;
}

bool FWDCORE_Lock() {
    // Outside a task, or before the semaphore exists, nothing is locked and the call reports
    // success. FWDCORE_Unlock tests the same conditions, so obtain and release stay paired.
    if (!g_fwd.lock_created || HOST_CallerKind() != HostCaller::Task) {
        return true;
    }
    return NU_Obtain_Semaphore(&g_fwd.lock, NU_SUSPEND) == NU_SUCCESS;
}

void FWDCORE_Unlock() {
    if (g_fwd.lock_created && HOST_CallerKind() == HostCaller::Task) {
        NU_Release_Semaphore(&g_fwd.lock);
    }
}

u16 FWD_ImagesSet(const u8* file, u32 size) {
    if (file == nullptr) {
        std::memset(g_fwd.image, 0xFF, FWD_IMAGE_BYTES);
        std::memset(g_fwd.scratch, 0xFF, FWD_SCRATCH_BYTES);
    } else if (size == FWD_FILE_BYTES) {
        std::memcpy(g_fwd.image, file, FWD_IMAGE_BYTES);
        std::memcpy(g_fwd.scratch, file + FWD_IMAGE_BYTES, FWD_SCRATCH_BYTES);
    }
    g_fwd.status = FWD_DirectoryLoad();
    g_fwd.valid = g_fwd.status == 0;
    return g_fwd.status;
}

u16 FWD_DirectoryLoad() {
    if (!FWDCORE_Lock()) {
        return FWD_LOCK_FAILED;
    }
    // A bad header ends the check at once. ids needs one place per slot, and at most FWD_SLOTS
    // slots are scanned.
    u16 status = FWDCORE_HeaderValid() ? 0 : FWD_NEEDS_VALIDATION;
    u16 ids[FWD_SLOTS];
    u32 count = 0;
    const u32 slots = FWDCORE_SlotsInUse();
    for (u32 i = 0; status == 0 && i < slots; ++i) {
        const u8* slot = FWDCORE_Slot(i);
        // Deleted entries and those failing FWDCORE_Valid are not checked at all.
        if (!FWDCORE_Valid(slot)) {
            continue;
        }
        if (!FWDCORE_FieldsFit(slot)) {
            status = FWD_INTEGRITY;
            break;
        }
        for (u32 k = 0; k < count; ++k) {
            if (ids[k] == FWDCORE_Id(slot)) {
                // The duplicate is recorded, and the outer loop stops at its next test of status.
                status = FWD_DUPLICATES;
            }
        }
        ids[count++] = FWDCORE_Id(slot);
    }
    FWDCORE_Unlock();
    return status;
}

u16 FWD_DirectoryValidate() {
    if (!FWDCORE_Lock()) {
        return FWD_LOCK_FAILED;
    }
    // A bad header is repaired first by FWDCORE_Rewrite, which packs the valid entries; the scan
    // below then runs over the rewritten table.
    u16 status = FWDCORE_HeaderValid() ? 0 : FWDCORE_Rewrite();
    u16 ids[FWD_SLOTS];
    u32 count = 0;
    const u32 slots = FWDCORE_SlotsInUse();
    for (u32 i = 0; status == 0 && i < slots; ++i) {
        const u8* slot = FWDCORE_Slot(i);
        if (!FWDCORE_Valid(slot)) {
            continue;
        }
        bool repeated = false;
        for (u32 k = 0; k < count; ++k) {
            // The first entry with a given id is kept and every later one with that id is deleted.
            // Its id is still recorded, so a third copy is caught too.
            repeated = repeated || ids[k] == FWDCORE_Id(slot);
        }
        ids[count++] = FWDCORE_Id(slot);
        u16 sum = 0;
        bool bad = repeated || !FWDCORE_CheckByteGood(slot) || !FWDCORE_FieldsFit(slot);
        if (!bad) {
            status = FWDCORE_DataChecksum(FWDCORE_Get32(slot + FWDCORE_START),
                                          FWDCORE_Get32(slot + FWDCORE_LENGTH), &sum);
            // A read failure leaves bad false and ends the scan with that status. Nothing is
            // deleted for it, and the directory is not marked valid.
            bad = status == 0 && sum != FWDCORE_Get16(slot + FWDCORE_CHECKSUM);
        }
        if (bad) {
            status = FWDCORE_Delete(i);
        }
    }
    // Only a scan that ran to the end without error marks the directory valid and clears its
    // status.
    if (status == 0) {
        g_fwd.valid = true;
        g_fwd.status = 0;
    }
    FWDCORE_Unlock();
    return status;
}

u16 FWD_InfoGet(FwdInfo* info) {
    if (info == nullptr) {
        return FWD_INVALID_PARAMETER;
    }
    if (!FWDCORE_Lock()) {
        return FWD_LOCK_FAILED;
    }
    u16 status = 0;
    if (!g_fwd.valid) {
        status = FWD_NEEDS_VALIDATION;
    } else {
        // Only the header version and the start address come from flash; the other numbers are
        // fixed.
        const u8* header = g_fwd.image + FWDCORE_HEADER_OFFSET;
        *info =
            FwdInfo{1, 27, FWDCORE_Get16(header), 0, 0, 1, FWDCORE_Get32(header + 2), 0x20000, 0};
        for (u32 i = 0; i < FWDCORE_SlotsInUse(); ++i) {
            // A used slot that fails FWDCORE_Valid counts as neither valid nor deleted.
            if (FWDCORE_Valid(FWDCORE_Slot(i))) {
                ++info->valid_entries;
            } else if (FWDCORE_Id(FWDCORE_Slot(i)) == 0) {
                ++info->deleted_entries;
            }
        }
    }
    FWDCORE_Unlock();
    return status;
}

// An entry operation's start: its arguments, then the lock.
u16 FWDCORE_EntryBegin(const u32* address, const FwdEntry* entry) {
    if (address == nullptr || entry == nullptr) {
        return FWD_INVALID_PARAMETER;
    }
    // On a 0 return the lock is held, and the caller must release it with FWDCORE_Unlock.
    return FWDCORE_Lock() ? 0 : FWD_LOCK_FAILED;
}

u16 FWD_EntryFirstGet(u32* address, FwdEntry* entry) {
    const u16 begun = FWDCORE_EntryBegin(address, entry);
    if (begun != 0) {
        return begun;
    }
    u16 status = g_fwd.valid ? FWD_EMPTY : FWD_NEEDS_VALIDATION;
    const u32 slots = FWDCORE_SlotsInUse();
    // Takes the first used slot by index, not by following links, and stops there. FWDCORE_Used
    // also admits entries that FWDCORE_Valid rejects.
    for (u32 i = 0; status == FWD_EMPTY && i < slots; ++i) {
        const u8* slot = FWDCORE_Slot(i);
        if (FWDCORE_Used(slot)) {
            *address = FWDCORE_SlotAddress(i);
            FWDCORE_EntryDecode(slot, entry);
            status = 0;
        }
    }
    FWDCORE_Unlock();
    return status;
}

u16 FWD_EntryNextGet(u32* address, FwdEntry* entry) {
    const u16 begun = FWDCORE_EntryBegin(address, entry);
    if (begun != 0) {
        return begun;
    }
    // FWD_END serves as the still-searching state. It survives only if *address is a used slot,
    // and the loop below replaces it with 0 when it finds a used slot.
    u16 status = g_fwd.valid ? 0 : FWD_NEEDS_VALIDATION;
    const u8* slot = nullptr;
    if (status == 0 && !FWDCORE_IsSlot(*address)) {
        status = FWD_INVALID_HANDLE;
    } else if (status == 0) {
        slot = FWDCORE_Slot((*address - FWD_FIRST_SLOT) / FWD_SLOT_BYTES);
        status = FWDCORE_Used(slot) ? FWD_END : FWD_INVALID_HANDLE;
    }
    // Along the links, past deleted entries, at most once round the slots.
    for (u32 step = 0; status == FWD_END && step < FWD_SLOTS; ++step) {
        const u32 next = FWDCORE_Get32(slot);
        // Stops at a missing link, a link that is not a slot, or a free slot; a deleted slot is
        // passed over. Example: with slots 0, 1 and 2 linked in turn and slot 1 deleted, the walk
        // from slot 0 skips slot 1 and returns slot 2 at 0xA0596.
        if (next == FWDCORE_NO_LINK || !FWDCORE_IsSlot(next)) {
            break;
        }
        slot = FWDCORE_Slot((next - FWD_FIRST_SLOT) / FWD_SLOT_BYTES);
        if (FWDCORE_Id(slot) == FWDCORE_FREE_ID) {
            break;
        }
        if (FWDCORE_Used(slot)) {
            *address = next;
            FWDCORE_EntryDecode(slot, entry);
            status = 0;
        }
    }
    FWDCORE_Unlock();
    return status;
}
