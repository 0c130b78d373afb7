// Storage start-up: registration, the lock, the two non-volatile stores
// (attached, verified and compacted when 80 % full, each with its start-up
// line) and the temporary store.

#include <cstdarg>

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "framework/stg/stg_private.h"
#include "framework/utl/utl.h"
#include "host/kernel.h"

namespace {

// The subsystem's product entry, registered by STG_Initialize; a failed registration raises a
// fatal error.
constexpr SubsystemInfo STGINIT_INFO = {
    "STG", STG_SUBSYSTEM_ID, "10-Mar-2004 Non-Volatile Storage Subsystem", 1, 35, 0,
};

// Error codes with their texts, handed to ERR_ErrorListAdd; the entry with code 0 and a null text
// ends the list.
constexpr ErrorListEntry STGINIT_ERRORS[] = {
    {STG_KEY_NOT_FOUND, "Storage Key was not found", 4},
    {STG_WRONG_SIZE, "Storage Key data block is the wrong size", 4},
    {STG_MEDIUM_CORRUPT, "Storage medium is corrupt", 7},
    {STG_MEDIUM_FULL, "Storage medium is full", 4},
    {STG_MULTIPLE_MEDIA, "More than one type of non-volatile storage medium specified", 7},
    {STG_NO_SUCH_STORE, "The type of NVS specified does not exist in this product.", 7},
    {STG_BAD_SUBSYSTEM, "Invalid Subsystem Number specified for Key", 7},
    {STG_BAD_INDEX, "Invalid Private Key Number specified for Key", 7},
    {STG_END_OF_STORE, "End of NVS storage found", 4},
    {STG_RECOVERED, "Storage Medium was recovered from backup", 4},
    {STG_BLOCKED, "Access to STG Subsystem was Blocked", 7},
    {STG_BAD_PARAMETER, "Invalid function parameter passed to an STG API function", 7},
    {STG_DUPLICATE_KEY, "Duplicate Key(s) present in NVS", 4},
    {STG_INDEX_FULL, "Attempted to write past the end of a STG RAM search table", 7},
    {STG_BAD_CONFIG_CODE, "The specified configuration code is invalid", 5},
    {STG_NOT_SUPPORTED, "The specified Nvs medium is not supported by the called function", 7},
    {STG_CONFIG_FAILED, "Configuration failed", 7},
    {STG_NOT_INITIALIZED, "Storage medium is not initialized, it cannot be used", 7},
    {STG_UNUSABLE, "Storage medium is corrupt, it cannot be used", 7},
    {STG_DATA_CHECKSUM, "Storage medium is corrupt - key data checksum failed", 7},
    {STG_HEADER_CHECKSUM, "Storage medium is corrupt - key storage control block checksum failed",
     7},
    {STG_TAIL_NOT_ERASED, "Storage medium is corrupt - initialized values not set", 7},
    {STG_BAD_PARTITION, "Invalid storage partition", 7},
    {STG_BAD_GRANULARITY, "Invalid storage granularity", 7},
    {STG_CANNOT_RECOVER, "Cannot recover NVS medium, only one partition available", 7},
    {0, nullptr, 0},
};

// The source name given with each fatal error raised in this file.
constexpr char STGINIT_SOURCE[] = "Src\\STGINIT";
// Printed when the temporary block cannot be allocated, and used as the fatal text when the
// configuration asks for that.
constexpr char STGINIT_TEMP_MISSING[] =
    "RAM/Temp STG not available - insufficient memory available\n";

// What differs between the start-up of the two non-volatile stores.
struct StgStartup {
    u16 type;
    // Nonzero when the medium is absent; the start-up then prints `absent` and goes no further
    // with that store.
    u16 (*attach)();
    const char* absent;
    // Printed once a store that could not be verified has been erased.
    const char* erased;
    // Configuration bit: when set, the store is verified at start; when clear, both partitions are
    // taken as OK without checks.
    u8 verify_option;
    // Configuration bit that enables the 80 % compaction check once the store has started.
    u8 optimize_option;
};

constexpr StgStartup STGINIT_BBRAM = {
    STG_STORE_BBRAM,
    STGCORE_BbramAttach,
    "\nBBRam Nvs not available\n",
    "Erase BBRam Nvs ... OK\n",
    STG_OPTION_BBRAM_VERIFY,
    STG_OPTION_BBRAM_OPTIMIZE,
};

constexpr StgStartup STGINIT_FLASH = {
    STG_STORE_FLASH,
    STGCORE_FlashAttach,
    "\nFlash Nvs not available\n",
    "Erase Flash Nvs ... OK\n",
    STG_OPTION_FLASH_VERIFY,
    STG_OPTION_FLASH_OPTIMIZE,
};

// Each fatal error raised here asks for ERR_RESTART_BOOT and names this file and the given line.
void STGINIT_Fatal(s32 code, const char* text, u32 line) {
    ERR_FatalErrorAt(code, ERR_RESTART_BOOT, text, STGINIT_SOURCE, line);
}

// The battery-backed store prints its single base address, and flash prints both of its partition
// bases.
void STGINIT_FoundPrint(const StgStore* store) {
    if (store->type == STG_STORE_BBRAM) {
        STGUTIL_Printf("\nBBRam Nvs Found: Addr:%08lXh Size:%lu bytes ",
                       static_cast<unsigned long>(store->base[0]),
                       static_cast<unsigned long>(store->size));
    } else {
        STGUTIL_Printf("Flash Nvs Found: P1:%08lXh P2:%08lXh Size:%lu bytes ",
                       static_cast<unsigned long>(store->base[0]),
                       static_cast<unsigned long>(store->base[1]),
                       static_cast<unsigned long>(store->size));
    }
}

// Compacts a store whose partition is 80 % used or more (used >= 4 x free)
// and that holds at least one deleted record. A compaction that cannot be
// written to the store's file is a warning: the store runs uncompacted.
void STGINIT_OptimizeCheck(u16 type) {
    u32 live = 0;
    u32 deleted = 0;
    u16 usable = 0;
    // Only the records of role 1 are counted.
    u16 status = STGCORE_RecordsCount(type, 1, &live, &deleted);
    if (status == 0) {
        status = STGCORE_PartitionStateGet(type, &usable);
    }
    // Nothing is compacted when there are no deleted records or fewer than two usable partitions.
    // A failed status falls through every later step to the fatal error.
    if (status == 0 && (deleted == 0 || usable < 2)) {
        return;
    }
    u32 used = 0;
    u32 free = 0;
    if (status == 0) {
        status = STGCORE_UsedSizeCompute(type, &used);
    }
    if (status == 0) {
        status = STGCORE_FreeSizeGet(type, &free);
    }
    // Used 3000 and free 1000 gives 3, so the store is left alone. Used 4000 and free 1000 gives
    // 4, which is 80 % full, so it is compacted. Free 0 always goes on to compaction.
    if (status == 0 && free != 0 && used / free < 4) {
        return;
    }
    if (status == 0) {
        status = STG_StoreOptimize(type);
        // A store whose file cannot be written keeps running as it is.
        if (status != 0 && STGNT_FlushFailed(type)) {
            STGUTIL_Printf("%s was found to be 80%% full - NOT OPTIMIZED, it cannot be written\n",
                           STGCORE_StoreName(type));
            return;
        }
    }
    // A failure to count records, read sizes or compact the store ends start-up with a fatal
    // error.
    if (status != 0) {
        STGINIT_Fatal(status, "Could not optimize", 492);
    }
    STGUTIL_Printf("%s was found to be 80%% full - OPTIMIZED\n", STGCORE_StoreName(type));
}

// A store neither of whose partitions checks out is erased, its file kept
// beside it, so that the firmware starts; verification of the erased store
// then sets its partitions in use, and the operator is told where the old file
// went. When the file cannot be set aside or the erased store cannot be
// written, the file is left as it is and the store runs erased in memory with
// its writes refused.
u16 STGINIT_StoreReset(const StgStartup& startup) {
    u8 recovered = 0;
    // The erase runs only once the old contents have been set aside. When keeping them fails, the
    // store is not erased.
    if (STGNT_DamagedKeep(startup.type) && STG_StoreErase(startup.type) == 0) {
        STGUTIL_Printf("%s", startup.erased);
        if (STG_StoreVerify(startup.type, &recovered) == 0) {
            STGNT_AfreshReport(startup.type);
            return 0;
        }
    }
    // This is reached when keeping, erasing or re-verifying fails. The image is erased in memory
    // and its writes are refused, and verifying it again gives the status returned to the caller.
    STGNT_Refuse(startup.type);
    return STG_StoreVerify(startup.type, &recovered);
}

void STGINIT_StoreStart(const StgStartup& startup) {
    if (startup.attach() != 0) {
        STGUTIL_Printf("%s", startup.absent);
        return;
    }
    StgStore* store = STGCORE_Store(startup.type);
    STGINIT_FoundPrint(store);
    const bool verify = (STG_ConfigFlags & startup.verify_option) != 0;
    u8 recovered = 0;
    u16 status = 0;
    if (verify) {
        status = STG_StoreVerify(startup.type, &recovered);
    } else {
        // Without verification, only the used size is recomputed over the trusted partitions.
        store->state[0] = STG_PARTITION_OK;
        store->state[1] = STG_PARTITION_OK;
        status = STGCORE_UsedSizeUpdate(startup.type);
    }
    // A failure to verify or to update the used size leads to the reset. If the reset also fails,
    // the index is not cleared and no compaction is attempted.
    if (status != 0) {
        STGUTIL_Printf("IS CORRUPT [%lu]!\n", static_cast<unsigned long>(status));
        if (STGINIT_StoreReset(startup) != 0) {
            return;
        }
    } else {
        // Recovery is reported before plain verification.
        STGUTIL_Printf("%s", recovered ? "RECOVERED OK\n"
                             : verify  ? "VERIFIED OK\n"
                                       : "FOUND OK\n");
        // Prints only when the store's file was of the wrong size.
        STGNT_ResizedReport(startup.type);
    }
    // A capacity of 0 means that lookups walk the chain instead of using an index.
    store->index.capacity = 0;
    if ((STG_ConfigFlags & startup.optimize_option) != 0) {
        STGINIT_OptimizeCheck(startup.type);
    }
}

void STGINIT_TempStart(u32 bytes) {
    // Zero bytes attaches the temporary store as absent.
    if (bytes == 0) {
        STGCORE_TempAttach(nullptr, 0);
        return;
    }
    void* block = nullptr;
    // Failure shows as `block` still null.
    UTL_BufferFalloc(&block, bytes, 0, 0xFF);
    if (block == nullptr) {
        STGUTIL_Printf("%s", STGINIT_TEMP_MISSING);
        // Without this option, start-up goes on with the message only.
        if ((STG_ConfigFlags & STG_OPTION_TEMP_FATAL) != 0) {
            STGINIT_Fatal(STG_NO_SUCH_STORE, STGINIT_TEMP_MISSING, 369);
        }
    }
    STGCORE_TempAttach(static_cast<u8*>(block), bytes);
}

} // namespace

// During the initialisation phase, when no task is current, the text is formatted into a 256-byte
// line and printed straight to the board console; otherwise it goes through the monitor. The copy
// keeps `args` valid for the one va_end.
void STGUTIL_Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (NUC_InitPhaseQuery() && NU_Current_Task_Pointer() == nullptr) {
        char line[256];
        va_list copy;
        va_copy(copy, args);
        UTL_Vsprintf(line, format, copy);
        va_end(copy);
        MCE_TextPrint(line);
    } else {
        MON_Vprintf(format, args);
    }
    va_end(args);
}

void STGINIT_NvsStart() {
    // The battery-backed store starts before the flash store, and one failing to attach does not
    // stop the other.
    STGINIT_StoreStart(STGINIT_BBRAM);
    STGINIT_StoreStart(STGINIT_FLASH);
}

void STG_Initialize(u32 temp_bytes) {
    // Registered before anything in this subsystem can raise an STG error.
    u16 status = ERR_ErrorListAdd(STG_SUBSYSTEM_ID, "STG", STGINIT_ERRORS);
    if (status != 0) {
        STGINIT_Fatal(status, "ERR_ErrorListAdd", 146);
    }
    status = PRD_SubsystemInfoRegister(&STGINIT_INFO);
    if (status != 0) {
        STGINIT_Fatal(status, "PRD_SubsystemInfoRegister", 156);
    }
    // The lock is created after the commands are registered and before either store starts; a
    // kernel failure is fatal with the kernel's status.
    STGMOP_CommandsRegister();
    const s32 created = STGAPI_LockCreate();
    if (created != NU_SUCCESS) {
        STGINIT_Fatal(created, "NU_Create_Semaphore", 180);
    }
    STGINIT_NvsStart();
    // The temporary store starts last, after both non-volatile stores.
    STGINIT_TempStart(temp_bytes);
}
