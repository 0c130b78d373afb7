// RCON buffer start-up: the partition pool "RIF" that every RCON message
// buffer comes from, its memory taken from the system pool.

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
