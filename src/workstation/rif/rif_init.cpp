// RCON buffer start-up: the partition pool "RIF" that every RCON message buffer comes from, its
// memory taken from the system pool; the error list "RCON Interface" and the console records.

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/utl/utl.h"
#include "host/kernel.h"
#include "workstation/rif/rif.h"
#include "workstation/rif/rif_private.h"

RifState g_rif = {};

namespace {

// clang-format off
constexpr ErrorListEntry RIFINIT_ERRORS[] = {
    {RIF_ERR_TYPE_INVALID, "message type is invalid", ERR_CAT_FATAL},
    {RIF_ERR_INVALID_CODE, "received invalid command code from workstation", ERR_CAT_FATAL},
    {RIF_ERR_INVALID_PARAMETER, "received invalid parameter from workstation", ERR_CAT_FATAL},
    {RIF_ERR_NOT_SUPPORTED, "command code received from workstation is not supported", ERR_CAT_FATAL},
    {0, nullptr, 0},
};
// clang-format on

} // namespace

void RIF_Initialize(u16 buffer_count) {
    g_rif.in_use = 0;
    g_rif.max_used = 0;
    const UNSIGNED pool_bytes = buffer_count * NU_PartitionFootprint(RIF_BUFFER_BYTES);
    void* area = nullptr;
    UTL_BufferAlloc(&area, static_cast<u32>(pool_bytes), 0);

    const STATUS status =
        NU_Create_Partition_Pool(&g_rif.pool, "RIF", area, pool_bytes, RIF_BUFFER_BYTES, NU_FIFO);
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
    ERR_ErrorListAdd(RIF_SUBSYSTEM_ID, "RCON Interface", RIFINIT_ERRORS);
    RIFMOP_CommandsRegister();
}
