// Host back ends of the two non-volatile media: the flash sectors and the
// battery-backed RAM are memory images kept in "STGFLS.BIN" and
// "STGBBRAM.BIN" in the working directory.
//
// Each image keeps a copy of what its file holds. A flush writes the image
// through the host port's atomic replace (temporary file, sync, rename), so a
// crash leaves the old file or the new one, never half of one; a flush that
// fails puts the image back to that copy and reports the failure.
//
// A file of the wrong size is kept as it was found, as a numbered "<file>.<n>.bad",
// before anything is read from it into the store: its store is then rewritten
// at the right size, and the copy holds whatever the store could not.
//
// A store whose file may not be written (it cannot be opened for reading and
// writing, or a damaged file or one of the wrong size could not be set aside)
// is refused: the file is left as it is, the store runs on an erased image and
// every flush fails, so every write of the store is reported failed, with the
// reason the store was refused, and nothing reaches the file. The console and
// the host's error output say so at once.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/mce/mce.h"
#include "framework/stg/stg_private.h"
#include "host/files.h"
#include "host/process.h"

namespace {

struct StgNtMedium {
    const char* file;
    const char* store; // what the operator calls it
    u8* image;
    u8* saved; // what the file holds
    u32 bytes;
    bool dirty;
    bool refused;      // the file is left alone: every flush fails
    bool flush_failed; // the last flush did not reach the file
    const char* read_failure;
    const char* create_failure;
    const char* write_failure;
    u16 write_error;
    char refusal[256];     // why the store is refused: said with every write refused
    char kept[256];        // the name its damaged file was last set aside under
    std::vector<u8> found; // what the file held when it was loaded
    bool resized;          // the file was of the wrong size and is kept as `kept`
};

u8 g_flash[STGNT_FLASH_BYTES];
u8 g_flash_saved[STGNT_FLASH_BYTES];
u8 g_bbram[STGNT_BBRAM_BYTES];
u8 g_bbram_saved[STGNT_BBRAM_BYTES];
StgMediumHook g_hook;

// Damaged store files kept beside the store, the oldest removed first.
constexpr unsigned STGNT_DAMAGED_KEPT = 8;

void STGNT_ReasonPrint() {
    STGUTIL_Printf("%s\n", HOST_FileError());
}

// Refuses the store for the reason given, which every refused write repeats
// (none: the line that says the store is refused). The operator learns it at
// once, on the console and, for whoever reads only the process's error output,
// in the host's message box.
void STGNT_RefusalSet(StgNtMedium* medium, const char* reason) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s is left as it is; the store runs erased and refuses writes", medium->file);
    std::snprintf(medium->refusal, sizeof medium->refusal, "%s", reason ? reason : text);
    medium->refused = true;
    STGUTIL_Printf("%s\n", text);
    HOST_MessageBox("Storage", text);
}

// Keeps the bytes given as a new numbered "<file>.<n>.bad" beside the store's
// file; the eight newest copies are kept. False, with the reason printed, when
// the copy cannot be written.
bool STGNT_FileKeep(StgNtMedium* medium, const u8* bytes, std::size_t count) {
    std::string name;
    if (HOST_FileSaveNumbered(medium->file, ".bad", bytes, count, STGNT_DAMAGED_KEPT, &name) ==
        HOST_FILE_OK) {
        std::snprintf(medium->kept, sizeof medium->kept, "%s", name.c_str());
        return true;
    }
    STGUTIL_Printf("%s cannot be set aside as %s: %s\n", medium->file, name.c_str(),
                   HOST_FileError());
    return false;
}

StgNtMedium g_flash_medium = {
    STGNT_FLASH_FILE,
    "flash store",
    g_flash,
    g_flash_saved,
    STGNT_FLASH_BYTES,
    false,
    false,
    false,
    "\nFlash Simulation failure: cannot read data from file STGFLS.BIN\n",
    "\nFlash Simulation failure: cannot create file STGFLS.BIN\n",
    "\nFlash Simulation failure: file STGFLS.BIN not found\n",
    MCE_FLASH_PROGRAM_FAILED,
    {},
    {},
    {},
    false,
};

StgNtMedium g_bbram_medium = {
    STGNT_BBRAM_FILE,
    "battery-backed store",
    g_bbram,
    g_bbram_saved,
    STGNT_BBRAM_BYTES,
    false,
    false,
    false,
    "\nBBRam Simulation failure: cannot read data from file STGBBRAM.BIN\n",
    "\nBBRam Simulation failure: cannot create file STGBBRAM.BIN\n",
    "\nBBRAM Simulation failure: file STGBBRAM.BIN not found\n",
    STG_MEDIUM_CORRUPT,
    {},
    {},
    {},
    false,
};

// Loads the image from its file. A missing file is created erased. A file that
// cannot be read gives an erased image. A file whose size is wrong is kept as
// it was found first (the store is refused when it cannot be) and gives what
// could be read followed by erased bytes: verification then treats the damage
// as any other, and the image is written back at its size.
void STGNT_Load(StgNtMedium* medium) {
    std::memset(medium->image, 0xFF, medium->bytes);
    medium->dirty = false;
    medium->refused = false;
    medium->refusal[0] = '\0';
    medium->flush_failed = false;
    medium->kept[0] = '\0';
    medium->resized = false;
    std::vector<u8>& data = medium->found;
    const int status = HOST_FileLoadForUpdate(medium->file, data);
    if (status == HOST_FILE_MISSING) {
        if (HOST_FileSave(medium->file, medium->image, medium->bytes) != HOST_FILE_OK) {
            STGUTIL_Printf("%s", medium->create_failure);
            STGNT_ReasonPrint();
        }
    } else if (status == HOST_FILE_NOT_WRITABLE) {
        // Someone else's store, one made read-only, or a directory: never replaced.
        STGUTIL_Printf("%s", medium->create_failure);
        STGNT_ReasonPrint();
        STGNT_RefusalSet(medium, HOST_FileError());
    } else if (status != HOST_FILE_OK) {
        STGUTIL_Printf("%s", medium->read_failure);
        STGNT_ReasonPrint();
    } else if (data.size() != medium->bytes) {
        STGUTIL_Printf("%s", medium->read_failure);
        STGUTIL_Printf("%s: %lu bytes, a store holds %lu\n", medium->file,
                       static_cast<unsigned long>(data.size()),
                       static_cast<unsigned long>(medium->bytes));
        if (STGNT_FileKeep(medium, data.data(), data.size())) {
            std::memcpy(medium->image, data.data(),
                        std::min<std::size_t>(data.size(), medium->bytes));
            medium->dirty = true;
            medium->resized = true;
        } else {
            STGNT_RefusalSet(medium, nullptr);
        }
    } else {
        std::memcpy(medium->image, data.data(), medium->bytes);
    }
    std::memcpy(medium->saved, medium->image, medium->bytes);
}

u16 STGNT_Flush(StgNtMedium* medium) {
    medium->flush_failed = false;
    if (!medium->dirty) {
        return 0;
    }
    medium->dirty = false;
    medium->flush_failed = true;
    if (medium->refused) {
        STGUTIL_Printf("%s%s\n", medium->write_failure, medium->refusal);
        std::memcpy(medium->image, medium->saved, medium->bytes);
        return medium->write_error;
    }
    if (HOST_FileSave(medium->file, medium->image, medium->bytes) != HOST_FILE_OK) {
        STGUTIL_Printf("%s", medium->write_failure);
        STGNT_ReasonPrint();
        std::memcpy(medium->image, medium->saved, medium->bytes);
        return medium->write_error;
    }
    std::memcpy(medium->saved, medium->image, medium->bytes);
    medium->flush_failed = false;
    return 0;
}

// The partition (0 or 1) whose range, base up to base + 16,382, holds the
// address; -1 for none.
int STGNT_SectorOf(u32 address) {
    for (u32 sector = 0; sector < 2; ++sector) {
        const u32 base = sector * STGNT_SECTOR_BYTES;
        if (address >= base && address <= base + STGNT_SECTOR_BYTES - 2) {
            return static_cast<int>(sector);
        }
    }
    return -1;
}

} // namespace

void STGNT_MediumHookSet(StgMediumHook hook) {
    g_hook = hook;
}

u16 STGNT_FlashInfoGet(u32* base1, u32* base2, u32* size, u16* granularity) {
    STGNT_Load(&g_flash_medium);
    *base1 = 0;
    *base2 = STGNT_SECTOR_BYTES;
    *size = STGNT_SECTOR_BYTES;
    *granularity = STGNT_GRANULARITY;
    return 0;
}

u16 STGNT_FlashSectorErase(u32 address) {
    const int sector = STGNT_SectorOf(address);
    if (sector < 0) {
        return 0;
    }
    const u32 base = static_cast<u32>(sector) * STGNT_SECTOR_BYTES;
    std::memset(g_flash + base, 0xFF, STGNT_SECTOR_BYTES);
    g_flash_medium.dirty = true;
    if (g_hook) {
        g_hook(STGNT_EVENT_FLASH_ERASE, base, 0xFFFF);
    }
    return 0;
}

// The record store never writes across a partition end; the end of the image
// is a hard limit all the same.
u16 STGNT_FlashWrite(u32 destination, const u8* source, u16 words) {
    if (STGNT_SectorOf(destination) < 0) {
        return MCE_FLASH_PROGRAM_FAILED;
    }
    if (words == 0) {
        return 0;
    }
    if (destination + 2u * words > STGNT_FLASH_BYTES) {
        return MCE_FLASH_PROGRAM_FAILED;
    }
    for (u32 i = 0; i < words; ++i) {
        u8* word = g_flash + destination + 2 * i;
        word[0] = source[2 * i];
        word[1] = source[2 * i + 1];
        if (g_hook) {
            g_hook(STGNT_EVENT_FLASH_WORD, destination + 2 * i,
                   static_cast<u16>(word[0] | word[1] << 8));
        }
    }
    g_flash_medium.dirty = true;
    return 0;
}

u16 STGNT_FlashFlush() {
    return STGNT_Flush(&g_flash_medium);
}

u8* STGNT_FlashImage() {
    return g_flash;
}

u16 STGNT_BbramInfoGet(u32* base, u32* size, u16* granularity) {
    STGNT_Load(&g_bbram_medium);
    *base = 0;
    *size = STGNT_BBRAM_BYTES;
    *granularity = STGNT_GRANULARITY;
    return 0;
}

void STGNT_BbramTouch() {
    g_bbram_medium.dirty = true;
}

u16 STGNT_BbramFlush() {
    const bool dirty = g_bbram_medium.dirty;
    const u16 status = STGNT_Flush(&g_bbram_medium);
    if (dirty && status == 0 && g_hook) {
        g_hook(STGNT_EVENT_BBRAM_FLUSH, 0, 0);
    }
    return status;
}

u8* STGNT_BbramImage() {
    return g_bbram;
}

namespace {

StgNtMedium* STGNT_MediumOf(u16 type) {
    return type == STG_STORE_FLASH ? &g_flash_medium : &g_bbram_medium;
}

} // namespace

// Before a store that cannot be verified is erased, what its file held when it
// was loaded is kept beside it as a new numbered "<file>.<n>.bad"; a file of
// the wrong size was kept then already.
bool STGNT_DamagedKeep(u16 type) {
    StgNtMedium* medium = STGNT_MediumOf(type);
    if (medium->resized) {
        return true;
    }
    if (medium->found.size() == medium->bytes) {
        return STGNT_FileKeep(medium, medium->found.data(), medium->found.size());
    }
    return STGNT_FileKeep(medium, medium->saved, medium->bytes);
}

// The operator must learn that the store's contents are gone and where the old
// file went: said on the console and, for whoever reads only the process's
// error output, in the host's message box.
void STGNT_AfreshReport(u16 type) {
    const StgNtMedium* medium = STGNT_MediumOf(type);
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s could not be repaired: set aside as %s; the %s starts afresh", medium->file,
                  medium->kept, medium->store);
    STGUTIL_Printf("%s\n", text);
    HOST_MessageBox("Storage", text);
}

void STGNT_ResizedReport(u16 type) {
    const StgNtMedium* medium = STGNT_MediumOf(type);
    if (!medium->resized) {
        return;
    }
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s was %lu bytes, not %lu: kept as %s; the %s was repaired from what it held",
                  medium->file, static_cast<unsigned long>(medium->found.size()),
                  static_cast<unsigned long>(medium->bytes), medium->kept, medium->store);
    STGUTIL_Printf("%s\n", text);
    HOST_MessageBox("Storage", text);
}

bool STGNT_FlushFailed(u16 type) {
    return STGNT_MediumOf(type)->flush_failed;
}

void STGNT_Refuse(u16 type) {
    StgNtMedium* medium = STGNT_MediumOf(type);
    std::memset(medium->image, 0xFF, medium->bytes);
    std::memcpy(medium->saved, medium->image, medium->bytes);
    medium->dirty = false;
    STGNT_RefusalSet(medium, nullptr);
}
