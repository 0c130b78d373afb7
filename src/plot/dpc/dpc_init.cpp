// Data path control start-up: the registry record, the error list, the
// health registration, the task with its queues, timers and HISRs, the SCSI
// interrupt and the data-path interrupt sources.

#include <cstring>

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/hlt/hlt.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "plot/dpc/dpc.h"
#include "plot/dpc/dpc_private.h"

// Brings the data path control subsystem up in one call to DPC_Initialize. It registers the
// subsystem record, command handlers, error texts, a health entry and a trace filter, then builds
// every kernel object into g_dpc_objects: the task, two queues, two semaphores, two disabled
// timers, three HISRs and the SCSI LISR. Each kernel call goes through DPCINIT_Kernel, so any
// status other than NU_SUCCESS becomes a Nucleus fatal error instead of a return value. A failed
// stack allocation raises a fatal error with ERR_RESTART_BOOT. The TPG state is reset before the
// TPG and swath interrupt callbacks are registered with the LCA.
DpcState g_dpc;
// Holds the control blocks for the task, queues, semaphores, timers and HISRs; only DPC_Initialize
// fills them.
DpcObjects g_dpc_objects;

namespace {

// Passed by address to PRD_SubsystemInfoRegister; the fields are name, subsystem id, description
// text, major and minor version, then 0.
constexpr SubsystemInfo DPCINIT_INFO = {
    "DPC", DPC_SUBSYSTEM_ID, "12-Mar-2004 Data Path Control Subsystem", DPC_MAJOR, DPC_MINOR, 0,
};

// Entries whose text holds %d, %x or %lx need matching values when the error is raised. New codes
// go above the all-zero entry that closes the table.
constexpr ErrorListEntry DPCINIT_ERRORS[] = {
    {DPC_ERR_UNDEFINED_PATTERN, "undefined pattern number", ERR_CAT_RECOVERABLE},
    {DPC_ERR_CLOSE_CLOSED, "close of closed scan", ERR_CAT_FATAL},
    {DPC_ERR_CLOSE_UNOPEN, "close of un-open scan", ERR_CAT_FATAL},
    {DPC_ERR_WRITE_UNDEFINED, "write to undefined scan", ERR_CAT_FATAL},
    {DPC_ERR_NULL_PATTERN, "call with NULL pattern struct", ERR_CAT_FATAL},
    {DPC_ERR_TOO_MANY_CELLS, "Too many cells in pattern", ERR_CAT_FATAL},
    {DPC_ERR_PATTERN_WRITE, "Pattern write call error", ERR_CAT_FATAL},
    {DPC_ERR_WRITE_UNOPENED, "write to un-opened scan", ERR_CAT_FATAL},
    {DPC_ERR_WRITE_CLOSED, "write to closed scan", ERR_CAT_FATAL},
    {DPC_ERR_OPEN_NULL, "open of NULL scan", ERR_CAT_FATAL},
    {DPC_ERR_MEMORY_OVERFLOW, "memory overflow", ERR_CAT_FATAL},
    {DPC_ERR_TOO_MANY_SCANS, "too many scans", ERR_CAT_FATAL},
    {DPC_ERR_STRIPE_TIMEOUT, "timed out waiting for stripe to complete", ERR_CAT_FATAL},
    {DPC_ERR_SCSI_DRIVER, "SCSI Driver Error, line %d", ERR_CAT_FATAL},
    {DPC_ERR_INVALID_INITIATOR, "SCSI driver error, invalid initiator", ERR_CAT_FATAL},
    {DPC_ERR_SCSI_ASYNCHRONOUS, "SCSI asynchronous transfer requested, line %d", ERR_CAT_FATAL},
    {DPC_ERR_SCSI_PARITY, "SCSI parity error detected", ERR_CAT_FATAL},
    {DPC_ERR_SCSI_BUS_RESET, "SCSI bus reset detected", ERR_CAT_FATAL},
    {DPC_ERR_ORTHOG_MIN, "orthog slope smaller than minimum, check plate rotation", ERR_CAT_FATAL},
    {DPC_ERR_ORTHOG_MAX, "orthog slope larger than max, check plate rotation", ERR_CAT_FATAL},
    {DPC_ERR_SDRAM_TEST, "OCCT SDRAM Test fail - Address = %lx, Write data = %x, Read data = %x",
     ERR_CAT_FATAL},
    {DPC_ERR_SDRAM_MISSING, "SDRAM module was not detected", ERR_CAT_FATAL},
    {DPC_ERR_RESOLUTION, "RIP resolution is invalid", ERR_CAT_FATAL},
    {DPC_ERR_PIXELS_PER_STROKE, "Pixels per stroke is invalid", ERR_CAT_FATAL},
    {DPC_ERR_SUBSCAN_DUPLICATE, "Subscan duplicate is invalid", ERR_CAT_FATAL},
    {DPC_ERR_MAINSCAN_DUPLICATE, "Mainscan duplicate is invalid", ERR_CAT_FATAL},
    {DPC_ERR_DRUM_DIAMETER, "Drum diameter is invalid", ERR_CAT_FATAL},
    {DPC_ERR_MAINSCAN_LENGTH, "Mainscan length is invalid", ERR_CAT_FATAL},
    {DPC_ERR_MAINSCAN_MULTIPLE, "Mainscan length is not a multiple of 32", ERR_CAT_FATAL},
    {DPC_ERR_STROKE_MULTIPLE, "Pixels per stroke is not a multiple of 8", ERR_CAT_FATAL},
    {DPC_ERR_UNKNOWN_COMMAND, "DPC subsystem received unknown command message", ERR_CAT_FATAL},
    {DPC_ERR_STROKE_REPLICATION, "Stroke width not a multiple of subscan replication",
     ERR_CAT_RECOVERABLE},
    {DPC_ERR_RESERVED_1, "Reserved Error Code 1", ERR_CAT_RECOVERABLE},
    {DPC_ERR_RESERVED_2, "Reserved Error Code 1", ERR_CAT_RECOVERABLE},
    {DPC_ERR_IN_PROGRESS, "Data transfer already in progress", ERR_CAT_FATAL},
    {DPC_ERR_NOT_IN_PROGRESS, "Data transfer not in progress", ERR_CAT_FATAL},
    {DPC_ERR_MEMORY_TEST_UNDEFINED, "memory test not defined", ERR_CAT_FATAL},
    {DPC_ERR_MEMORY_TEST_FAILED, "memory test failed at address", ERR_CAT_FATAL},
    {DPC_ERR_TOO_MUCH_DATA, "too much data has been received", ERR_CAT_RECOVERABLE},
    {DPC_ERR_TOO_LITTLE_DATA, "too little data has been received", ERR_CAT_RECOVERABLE},
    {DPC_ERR_CHANNEL_MISSING, "Data channel not detected", ERR_CAT_RECOVERABLE},
    {DPC_ERR_PREEMPTED, "Datapath operation was preempted", ERR_CAT_RECOVERABLE},
    {DPC_ERR_PADDING_LIMIT, "Image padding limit was exceeded", ERR_CAT_RECOVERABLE},
    {DPC_ERR_NO_FREE_REGION, "No blank regions available for use", ERR_CAT_RECOVERABLE},
    {DPC_ERR_NO_USED_REGION, "No blank regions currently being used", ERR_CAT_RECOVERABLE},
    {0, nullptr, 0},
};

// Sizes in bytes. The same value goes to the allocator and to the kernel create call, so the two
// cannot disagree.
constexpr u32 DPCINIT_TASK_STACK = 2000;
constexpr u32 DPCINIT_HISR_STACK = 500;
// Entry counts, not bytes. Both queues use a fixed message size of one UNSIGNED, so
// DPCINIT_QueueArea takes the count as a word count.
constexpr UNSIGNED DPCINIT_CMD_ENTRIES = 20;
constexpr UNSIGNED DPCINIT_RSP_ENTRIES = 10;
// Vector on which DPCSCSI_InterruptService is registered as the LISR.
constexpr INT DPCINIT_SCSI_VECTOR = 25;

// Health callback handed to HLT_SubsystemRegister. It does no work of its own.
void DPCINIT_HealthNoop() {}

// Callers ignore kernel statuses, because any failure is handed to ERR_NucleusFatal here.
void DPCINIT_Kernel(STATUS status) {
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
}

// Treats either a non-zero return from UTL_BufferFalloc or a null buffer as failure. It then
// raises a fatal error with ERR_RESTART_BOOT, using the caller's text so the log names which stack
// failed.
void* DPCINIT_Stack(u32 bytes, const char* failure) {
    void* stack = nullptr;
    if (UTL_BufferFalloc(&stack, bytes, 0, 0xAA) != 0 || stack == nullptr) {
        ERR_FatalError(0, ERR_RESTART_BOOT, failure);
    }
    return stack;
}

// Allocates words * sizeof(UNSIGNED) bytes from the system pool; for the command queue that is 20
// words. NU_NO_SUSPEND makes an empty pool fail at once, and DPCINIT_Kernel turns that failure
// into a fatal error.
void* DPCINIT_QueueArea(UNSIGNED words) {
    void* area = nullptr;
    DPCINIT_Kernel(
        NU_Allocate_Memory(NUC_SystemPoolGet(), &area, words * sizeof(UNSIGNED), NU_NO_SUSPEND));
    return area;
}

} // namespace

// A failed subsystem registration is only recorded with ERR_InitFailureAdd, and start-up carries
// on; a failed trace filter, by contrast, forces a restart.
void DPC_Initialize(const char* product_name) {
    const u16 status = PRD_SubsystemInfoRegister(&DPCINIT_INFO);
    if (status != 0) {
        ERR_InitFailureAdd(status);
    }

    DPCSCSI_ProductSet(product_name);

    DPCMOP_CommandsRegister();
    ERR_ErrorListAdd(DPC_SUBSYSTEM_ID, "Data Path Control", DPCINIT_ERRORS);
    HLT_SubsystemRegister(DPC_SUBSYSTEM_ID, 36811, DPC_HEALTH_PERIOD, DPCINIT_HealthNoop);

    if (MSG_TraceFilterAdd(DPC_MSG_SCSI_UPDATE) != 0) {
        ERR_FatalError(0, ERR_RESTART_BOOT, "Cannot add msg filter DPC_MSG_SCSI_UPDATE");
    }

    // The SCSI operations table is set before the task is created with NU_START, so it is in place
    // when DPC_Task first runs.
    g_dpc.ops = &DPCCORE_SCSI_OPS;
    DpcObjects& k = g_dpc_objects;
    void* stack =
        DPCINIT_Stack(DPCINIT_TASK_STACK, "Allocate memory FAILURE Task stack - DPC TASK");
    // Priority 100, preemptible, started immediately. The stack pointer and size come from the
    // same constant.
    DPCINIT_Kernel(NU_Create_Task(&k.task, "DPC_TASK", DPC_Task, 0, nullptr, stack,
                                  DPCINIT_TASK_STACK, 100, 0, NU_PREEMPT, NU_START));
    // Both queues are FIFO and carry one-word messages: 20 for commands and 10 for responses.
    DPCINIT_Kernel(NU_Create_Queue(&k.cmd_queue, "DPC_CmdQ", DPCINIT_QueueArea(DPCINIT_CMD_ENTRIES),
                                   DPCINIT_CMD_ENTRIES, NU_FIXED_SIZE, 1, NU_FIFO));
    DPCINIT_Kernel(NU_Create_Queue(&k.rsp_queue, "DPC_RspQ", DPCINIT_QueueArea(DPCINIT_RSP_ENTRIES),
                                   DPCINIT_RSP_ENTRIES, NU_FIXED_SIZE, 1, NU_FIFO));
    // Starts at 1, so the first obtain succeeds without waiting. The TPG semaphore below starts at
    // 0, so its first obtain waits for a release.
    DPCINIT_Kernel(NU_Create_Semaphore(&k.rsp_semaphore, "DPC_RspS", 1, NU_FIFO));
    // Both timers have zero initial and reschedule times and are created disabled. Neither fires
    // until other code resets and enables it.
    DPCINIT_Kernel(NU_Create_Timer(&k.retrace_timer, "RETRACE", DPCCORE_RetraceTimer, 0, 0, 0,
                                   NU_DISABLE_TIMER));
    DPCINIT_Kernel(NU_Create_Timer(&k.update_timer, "DPC SCSI", DPCCORE_UpdateTimer, 0, 0, 0,
                                   NU_DISABLE_TIMER));

    // Each HISR gets its own stack of DPCINIT_HISR_STACK bytes and priority 1. The variable is
    // reused only to carry each new allocation into its create call.
    stack = DPCINIT_Stack(DPCINIT_HISR_STACK, "Allocate memory FAILURE Hisr stack - DPC TPG HISR");
    DPCINIT_Kernel(
        NU_Create_HISR(&k.tpg_hisr, "DPC TPG", DPCTPG_Hisr, 1, stack, DPCINIT_HISR_STACK));
    DPCINIT_Kernel(NU_Create_Semaphore(&k.tpg_semaphore, "TGP SEM", 0, NU_FIFO));

    DPCINIT_Kernel(NU_Register_LISR(DPCINIT_SCSI_VECTOR, DPCSCSI_InterruptService, nullptr));
    stack = DPCINIT_Stack(DPCINIT_HISR_STACK, "Allocate memory FAILURE Hisr stack - DPC SCSI HISR");
    DPCINIT_Kernel(
        NU_Create_HISR(&k.scsi_hisr, "DPC SCSI", DPCSCSI_EndHisr, 1, stack, DPCINIT_HISR_STACK));

    // Resets the TPG state before DPCTPG_Refill can be reached from the TPG interrupt registered
    // next.
    DPCTPG_Reset();
    // DPC_IRQ_TPG and DPC_IRQ_SWATH are the same bits that DPCCORE_DatapathConfigure excludes in
    // its mask update.
    LCA_IrqCallbackRegister(4, DPC_IRQ_TPG, DPCTPG_Refill, "TPG Complete");
    LCA_IrqCallbackRegister(5, DPC_IRQ_SWATH, DPCCORE_SwathCompleteIsr, "Swath Complete");

    stack = DPCINIT_Stack(DPCINIT_HISR_STACK, "Allocate memory FAILURE Hisr stack - DPC ISR HISR");
    DPCINIT_Kernel(NU_Create_HISR(&k.isr_hisr, "DPC ISR", DPCCORE_SwathsDoneHisr, 1, stack,
                                  DPCINIT_HISR_STACK));
}

// Both pointers must be valid, since they are written without checks. The return value is always
// 0.
u16 DPC_VersionGet(u16* major, u16* minor) {
    *major = DPC_MAJOR;
    *minor = DPC_MINOR;
    return 0;
}
