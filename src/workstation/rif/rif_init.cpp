// RCON buffer start-up: the partition pool "RIF" that every RCON message
// buffer comes from, its memory taken from the system pool.

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/utl/utl.h"
#include "host/kernel.h"
#include "workstation/rif/rif.h"

namespace {

NU_PARTITION_POOL g_rif_pool;

} // namespace

void RIF_Initialize(u16 buffer_count) {
    const UNSIGNED pool_bytes = buffer_count * NU_PartitionFootprint(RIF_BUFFER_BYTES);
    void* area = nullptr;
    UTL_BufferAlloc(&area, static_cast<u32>(pool_bytes), 0);

    const STATUS status =
        NU_Create_Partition_Pool(&g_rif_pool, "RIF", area, pool_bytes, RIF_BUFFER_BYTES, NU_FIFO);
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
}

u16 RIF_PoolInfoGet(u16* total, u16* available, u16* use_count) {
    CHAR name[NU_MAX_NAME + 1] = {};
    VOID* start = nullptr;
    UNSIGNED pool_size = 0;
    UNSIGNED partition_size = 0;
    UNSIGNED free_count = 0;
    UNSIGNED allocated = 0;
    OPTION suspend_type = 0;
    UNSIGNED waiting = 0;
    NU_TASK* first = nullptr;
    const STATUS status =
        NU_Partition_Pool_Information(&g_rif_pool, name, &start, &pool_size, &partition_size,
                                      &free_count, &allocated, &suspend_type, &waiting, &first);
    if (status != NU_SUCCESS) {
        return static_cast<u16>(-status);
    }
    *total = static_cast<u16>(free_count + allocated);
    *available = static_cast<u16>(free_count);
    *use_count = static_cast<u16>(allocated);
    return 0;
}

u16 RIF_MsgMAlloc(void** buffer) {
    constexpr UNSIGNED wait_ticks = 100;
    STATUS status = NU_Allocate_Partition(&g_rif_pool, buffer, NU_NO_SUSPEND);
    if (status == NU_NO_PARTITION) {
        MCE_TextPrint("Warning: empty buffer condition detected in RIF_MsgMAlloc()\n");
        status = NU_Allocate_Partition(&g_rif_pool, buffer, wait_ticks);
    }
    if (status == NU_TIMEOUT || status == NU_NO_PARTITION) {
        return static_cast<u16>(-status);
    }
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
    return 0;
}

u16 RIF_MsgMFree(void* buffer) {
    const STATUS status = NU_Deallocate_Partition(buffer);
    return status == NU_SUCCESS ? 0 : static_cast<u16>(-status);
}
