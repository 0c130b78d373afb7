// The storage operations every subsystem calls, and the storage lock.
//
// Each operation checks its arguments, takes "STGBLOCK", runs the core
// operation and writes the store's image to its file once. When that write
// fails the store goes back to what the file holds (image, sizes, states and
// index) and the operation fails: nothing is reported written that a restart
// would not find. Corruption met by a record, size, status or directory
// operation is reported (and restarts the firmware) after the lock is
// released.

#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/stg/stg_private.h"
#include "host/kernel.h"

namespace {

// The "STGBLOCK" semaphore, created with a count of 1 by STGAPI_LockCreate, so one storage
// operation runs at a time.
NU_SEMAPHORE g_lock;

u16 STG_Lock() {
    // While NUC_InitPhaseQuery reports the initialisation phase, both the lock and the unlock skip
    // the semaphore.
    if (NUC_InitPhaseQuery()) {
        return 0;
    }
    // Inside a task, the caller suspends until the lock is free. Without a current task it cannot
    // suspend, so a held lock yields STG_BLOCKED.
    const UNSIGNED wait = NU_Current_Task_Pointer() != nullptr ? NU_SUSPEND : NU_NO_SUSPEND;
    return NU_Obtain_Semaphore(&g_lock, wait) == NU_SUCCESS ? 0 : STG_BLOCKED;
}

void STG_Unlock() {
    if (NUC_InitPhaseQuery()) {
        return;
    }
    const STATUS status = NU_Release_Semaphore(&g_lock);
    if (status != NU_SUCCESS) {
        // A failed release is fatal and restarts warm.
        ERR_FatalErrorAt(status, ERR_RESTART_WARM, "NU_Release_Semaphore", "Src\\STGAPI", 1266);
    }
}

// Checks the store type, then runs `operation` on its store under the lock
// and commits it.
template <class F> u16 STGAPI_Run(u16 type, bool report, F operation) {
    // The store type is checked before locking, so a bad type returns its error without touching
    // the semaphore.
    u16 status = STGCORE_TypeCheck(type);
    if (status == 0) {
        status = STG_Lock();
    }
    if (status != 0) {
        return status;
    }
    StgStore* store = STGCORE_Store(type);
    // A copy of the store's state taken before the operation. It is restored when the commit
    // fails.
    const StgStore before = *store;
    status = operation(store);
    // The commit runs even when the operation itself failed.
    const u16 committed = STGCORE_Commit(store);
    if (committed != 0) {
        *store = before;
        // A restored store that has a key index gets the index rebuilt, so the index matches the
        // restored records again.
        if (store->index.capacity > 0) {
            STGCORE_IndexBuild(type);
        }
        // The operation's own error takes precedence; the commit's error is returned only when the
        // operation succeeded.
        if (status == 0) {
            status = committed;
        }
    }
    STG_Unlock();
    // Corruption is reported only after the lock is released, and only for the calls that pass
    // `report` as true.
    if (report) {
        STGCORE_CorruptionReport(type, status);
    }
    return status;
}

} // namespace

s32 STGAPI_LockCreate() {
    // Returns the kernel's status. Waiting callers are served in FIFO order.
    return NU_Create_Semaphore(&g_lock, "STGBLOCK", 1, NU_FIFO);
}

u16 STG_RecordIdMake(StgRecordId* id, u16 subsystem, u16 index, u16 store_type) {
    if (id == nullptr) {
        return STG_BAD_PARAMETER;
    }
    if (subsystem > 255) {
        return STG_BAD_SUBSYSTEM;
    }
    if (index > 99) {
        return STG_BAD_INDEX;
    }
    const u16 status = STGCORE_TypeCheck(store_type);
    if (status != 0) {
        return status;
    }
    *id = STG_IdOf(store_type, static_cast<u16>(subsystem * 100 + index));
    return 0;
}

u16 STG_RecordRead(StgRecordId id, void* data, u16 length) {
    if (data == nullptr || length == 0) {
        return STG_BAD_PARAMETER;
    }
    const u16 type = STG_IdType(id);
    return STGAPI_Run(type, true, [&](StgStore*) { return STGCORE_RecordRead(id, data, length); });
}

u16 STG_RecordWrite(StgRecordId id, const void* data, u16 length) {
    if (data == nullptr || length == 0) {
        return STG_BAD_PARAMETER;
    }
    // Key 0 is the start key of STG_DirectoryNext, and the erased key would match the all-0xFF
    // header that ends a chain.
    if (STG_IdKey(id) == 0 || STG_IdKey(id) == STG_KEY_ERASED) {
        return STG_BAD_SUBSYSTEM;
    }
    const u16 type = STG_IdType(id);
    return STGAPI_Run(type, true, [&](StgStore*) { return STGCORE_RecordWrite(id, data, length); });
}

u16 STG_RecordDelete(StgRecordId id) {
    // Deletion has no argument check beyond the store type that STGAPI_Run performs.
    const u16 type = STG_IdType(id);
    return STGAPI_Run(type, true, [&](StgStore*) { return STGCORE_RecordDelete(id); });
}

u16 STG_RecordSizeGet(StgRecordId id, u16* length) {
    if (length == nullptr) {
        return STG_BAD_PARAMETER;
    }
    const u16 type = STG_IdType(id);
    return STGAPI_Run(type, true, [&](StgStore* store) {
        u32 at = 0;
        u16 position = 0;
        // On success, `at` is the header's offset in the store image. The header is decoded byte
        // by byte through STGCORE_HeaderGet, and `length` is written only when the key is found.
        const u16 found = STGCORE_RecordFind(id, 1, false, &at, &position);
        if (found == 0) {
            StgRecordHeader header;
            STGCORE_HeaderGet(store->image + at, &header);
            *length = header.length;
        }
        return found;
    });
}

u16 STG_DirectoryNext(StgRecordId* id, u16* length) {
    if (id == nullptr || length == nullptr) {
        return STG_BAD_PARAMETER;
    }
    // The store type comes from the low half of the caller's id. The key in its high half is both
    // the input position and the output.
    const u16 type = STG_IdType(*id);
    return STGAPI_Run(type, true, [&](StgStore*) { return STGCORE_RecordNext(id, length); });
}

u16 STG_StoreStatusGet(u16 store_type, StgStoreStatus* status) {
    if (status == nullptr) {
        return STG_BAD_PARAMETER;
    }
    return STGAPI_Run(store_type, true, [&](StgStore* store) {
        *status = {};
        status->size = store->size;
        status->state1 = store->state[0];
        // A store with a single partition reports its one state twice.
        status->state2 = store->partitions > 1 ? store->state[1] : store->state[0];
        status->index_capacity = store->index.capacity;
        status->index_count = store->index.count;
        u16 result = STGCORE_UsedSizeCompute(store_type, &status->used);
        if (result == 0) {
            result = STGCORE_FreeSizeGet(store_type, &status->free);
        }
        if (result == 0) {
            result = STGCORE_RecordsCount(store_type, 1, &status->live, &status->deleted);
        }
        return result;
    });
}

u16 STG_StoreErase(u16 store_type) {
    return STGAPI_Run(store_type, false, [&](StgStore* store) {
        const u16 result1 = STGCORE_PartitionErase(store_type, 1);
        // The second partition is erased only when the store has two.
        const u16 result2 = store->partitions > 1 ? STGCORE_PartitionErase(store_type, 2) : u16{0};
        // The index is emptied and rebuilt only when every partition erased cleanly. The first
        // partition's error takes precedence.
        if (result1 == 0 && result2 == 0 && store->index.capacity > 0) {
            store->index.count = 0;
            STGCORE_IndexBuild(store_type);
        }
        return result1 != 0 ? result1 : result2;
    });
}

u16 STG_StoreVerify(u16 store_type, u8* recovered) {
    if (recovered == nullptr) {
        return STG_BAD_PARAMETER;
    }
    return STGAPI_Run(store_type, false,
                      [&](StgStore*) { return STGCORE_StoreVerify(store_type, recovered); });
}

u16 STG_StoreOptimize(u16 store_type) {
    return STGAPI_Run(store_type, false,
                      [&](StgStore*) { return STGCORE_StoreOptimize(store_type); });
}

u16 STG_Configure(u16 code, const StgIndexConfig* config) {
    if (code == STG_CONFIG_NOTHING) {
        return 0;
    }
    if (code != STG_CONFIG_INDEX) {
        return STG_BAD_CONFIG_CODE;
    }
    if (config == nullptr) {
        return STG_BAD_PARAMETER;
    }
    // Any index-creation error is printed with its own code, then returned as STG_CONFIG_FAILED.
    const u16 status = STGCORE_IndexCreate(config->store_type, config->capacity);
    if (status != 0) {
        STGUTIL_Printf("Error code %u initializing STG RAM table.\n", static_cast<u32>(status));
        return STG_CONFIG_FAILED;
    }
    return 0;
}
