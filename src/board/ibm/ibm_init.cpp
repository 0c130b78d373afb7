// iButton start-up: the lock of the 1-Wire transactions.

#include "board/ibm/ibm.h"
#include "framework/err/err.h"

namespace {

NU_SEMAPHORE g_block;
bool g_block_created;

} // namespace

NU_SEMAPHORE* IBM_BlockLockGet() {
    return g_block_created ? &g_block : nullptr;
}

void IBM_Initialize() {
    const STATUS created = NU_Create_Semaphore(&g_block, "IBMBLOCK", 1, NU_FIFO);
    if (created != NU_SUCCESS) {
        ERR_NucleusFatal(created);
    }
    g_block_created = true;
}
