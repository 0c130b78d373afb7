// iButton start-up: registry record, the SCON serial ports of the items,
// run-time arrays, the period timer and semaphores, the scan task, the lock
// of the 1-Wire transactions, error list and console.

#include "board/ibm/ibm.h"
#include "board/ibm/ibm_private.h"
#include "board/sif/sif.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"

namespace {

// Registry record with the subsystem name, id, description text and version numbers.
constexpr SubsystemInfo IBMINIT_INFO = {
    "IBM", IBM_SUBSYSTEM_ID, "05-Feb-2004 iButton Manager Subsystem", 1, 23, 0,
};

// clang-format off
constexpr ErrorListEntry IBMINIT_ERRORS[] = {
    {IBM_GENERAL_FAILURE, "General Failure",                                         ERR_CAT_FATAL},
    {IBM_BAD_HANDLE,      "Invalid iButton Scanner data point handle",               ERR_CAT_RECOVERABLE},
    {IBM_READ_ONLY,       "Cannot write to an iButton handle that is a READ value",  ERR_CAT_RECOVERABLE},
    {IBM_NOT_FOUND,       "Could not find the requested iButton handle",             ERR_CAT_RECOVERABLE},
    {IBM_NOT_INITIALIZED, "iButton Manager (IBM) is not initialized",                ERR_CAT_RECOVERABLE},
    {IBM_NOT_AVAILABLE,   "The requested iButton handle is not available",           ERR_CAT_RECOVERABLE},
    {0, nullptr, 0},
};
// clang-format on

constexpr u32 IBMINIT_STACK_BYTES = 2000;
constexpr OPTION IBMINIT_PRIORITY = 100;
// The same value is used as the first and the repeat time, so the timer fires once every period
// from creation on.
constexpr UNSIGNED IBMINIT_PERIOD_TICKS = 40; // 2 s

// The 1-Wire lock, created in IBM_Initialize; g_block_created gates IBM_BlockLockGet.
NU_SEMAPHORE g_block;
bool g_block_created;
NU_TIMER g_timer;
NU_TASK g_task;

// Any kernel failure during start-up is fatal.
void IBMINIT_Check(STATUS status) {
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
}

// The period timer: lets the scan task run one period.
void IBMINIT_PeriodExpired(UNSIGNED) {
    // Each expiry adds one count to the semaphore; if a scan pass runs longer than a period, the
    // counts pile up and passes run back to back.
    NU_Release_Semaphore(&g_ibm.period);
}

// A zero-filled block from the system pool; fatal when there is none.
void* IBMINIT_Allocate(u32 bytes) {
    void* block = nullptr;
    // Both an error status and a null block are fatal. The fill value 0 means every cache starts
    // as zeros and every flag starts clear.
    if (UTL_BufferFalloc(&block, bytes, 0, 0) != 0 || block == nullptr) {
        ERR_FatalError(IBM_GENERAL_FAILURE, ERR_RESTART_BOOT,
                       "Can't allocate memory for the iButton items - IBM");
    }
    return block;
}

void IBMINIT_ScannerCreate(u16 count) {
    // One node, one 8-byte cache and one flag byte per item, each indexed by the item's handle.
    g_ibm.nodes = static_cast<OwbNode*>(IBMINIT_Allocate(count * sizeof(OwbNode)));
    g_ibm.caches = static_cast<u8(*)[IBM_CACHE_BYTES]>(IBMINIT_Allocate(count * IBM_CACHE_BYTES));
    g_ibm.flags = static_cast<u8*>(IBMINIT_Allocate(count));
    // "PRDOWBSM" starts at 0, so the task's periodic loop waits for the first timer expiry.
    // "IBMRWSN" starts at 1 and serves as a mutex.
    IBMINIT_Check(NU_Create_Semaphore(&g_ibm.period, "PRDOWBSM", 0, NU_FIFO));
    IBMINIT_Check(NU_Create_Semaphore(&g_ibm.cache, "IBMRWSN", 1, NU_FIFO));
    IBMINIT_Check(NU_Create_Timer(&g_timer, "PRDOWBTM", IBMINIT_PeriodExpired, 0,
                                  IBMINIT_PERIOD_TICKS, IBMINIT_PERIOD_TICKS, NU_ENABLE_TIMER));
    void* stack = nullptr;
    // The task stack is filled with 0xAA, unlike the zero-filled arrays.
    if (UTL_BufferFalloc(&stack, IBMINIT_STACK_BYTES, 0, 0xAA) != 0 || stack == nullptr) {
        ERR_FatalError(IBM_GENERAL_FAILURE, ERR_RESTART_BOOT,
                       "Can't allocate memory for task stack - IBM");
    }
    // NU_START makes the task ready at once; its entry is IBM_ScanTask in ibm_scan.cpp.
    IBMINIT_Check(NU_Create_Task(&g_task, "PRDOWBSC", IBM_ScanTask, 0, nullptr, stack,
                                 IBMINIT_STACK_BYTES, IBMINIT_PRIORITY, 0, NU_PREEMPT, NU_START));
    // Set only after the arrays, semaphores, timer and task all exist. Until then every item call
    // fails with IBM_NOT_INITIALIZED, and with an empty table it stays false.
    g_ibm.initialized = true;
}

} // namespace

IbmState g_ibm;

NU_SEMAPHORE* IBM_BlockLockGet() {
    // Returns null until IBM_Initialize has created the lock.
    return g_block_created ? &g_block : nullptr;
}

void IBM_Initialize() {
    // A registration failure is recorded, and start-up carries on.
    const u16 status = PRD_SubsystemInfoRegister(&IBMINIT_INFO);
    if (status != 0) {
        ERR_InitFailureAdd(status);
    }
    const u16 count = IBM_ItemCount();
    for (u16 i = 0; i < count; ++i) {
        const PRD_IbuttonItem& item = IBM_ITEMS[i];
        // A port is registered with SIF only for an item on a remote board (nonzero board_id) with
        // a nonzero serial port that is available now; CAN items (port 0) are skipped.
        if (item.board_id != 0 && item.serial_port != 0 &&
            (item.present == nullptr || item.present())) {
            SIF_SerialRegister(static_cast<UrtPortId>(item.serial_port));
        }
    }
    // With an empty table, nothing is allocated and no task or timer is created.
    if (count > 0) {
        IBMINIT_ScannerCreate(count);
    }
    // "IBMBLOCK" is created whatever the item count, after the scanner.
    IBMINIT_Check(NU_Create_Semaphore(&g_block, "IBMBLOCK", 1, NU_FIFO));
    g_block_created = true;
    const u16 listed = ERR_ErrorListAdd(IBM_SUBSYSTEM_ID, "IBM", IBMINIT_ERRORS);
    if (listed != 0) {
        ERR_InitFailureAdd(listed);
    }
    // Adds the "ibm" console commands.
    IBMMOP_CommandsRegister();
}
