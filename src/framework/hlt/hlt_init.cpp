// Health monitor start-up: registry record, console, the check elements, the
// request semaphore, error list, the health task with its queues and the
// check timer.

#include "framework/err/err.h"
#include "framework/hlt/hlt.h"
#include "framework/hlt/hlt_private.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"

// Brings up the health monitor at start-up and leaves g_hlt ready for use; g_hlt is the state the
// health task and its timer share. HLT_Initialize registers the subsystem record and calls
// HLTMOP_Initialize. It then sets both statuses to HLT_NONE_REPORTED, sets the resource thresholds
// and adds each built-in check as a health entry. After that it creates the request semaphore, the
// error list, the task, the command and response queues and the periodic timer, and sets
// initialized last. Each failure after the registry step ends in a fatal HLT_INTERNAL_ERROR with a
// boot restart.
HltState g_hlt = {};

namespace {

constexpr SubsystemInfo HLTINIT_INFO = {
    "HLT", HLT_SUBSYSTEM_ID, "11-Jun-2003 Firmware Health Subsystem", 1, 48, 0,
};

// clang-format off
constexpr ErrorListEntry HLTINIT_ERRORS[] = {
    {HLT_QRB_NOT_INITIALIZED, "QRB not initialized (set QRB init 1)", ERR_CAT_RECOVERABLE},
    {HLT_INVALID_PARAMETERS, "Invalid Parameters Sent to HLT Function", ERR_CAT_FATAL},
    {HLT_ELEMENT_NOT_REGISTERED, "Requested element is not registered", ERR_CAT_WARNING},
    {HLT_SUBSYSTEM_NOT_REGISTERED, "Requested subsystem is not registered", ERR_CAT_FATAL},
    {HLT_INTERNAL_ERROR, "Internal HLT Subsystem Error", ERR_CAT_FATAL},
    {HLT_SUBSYSTEM_TIMED_OUT, "A Subsystem has timed out", ERR_CAT_FATAL},
    {HLT_SUBSYSTEM_ERROR, "Subsystem reported with unrecoverable error", ERR_CAT_FATAL},
    {HLT_NO_CABLE, "No cable detected between QRB and VEX", ERR_CAT_RECOVERABLE},
    {HLT_BCM_STOPPED, "BCM comm. between QRB and VEX has stopped", ERR_CAT_RECOVERABLE},
    {HLT_PRINT_UNIT_OFFLINE, "The specified print unit is currently offline", ERR_CAT_RECOVERABLE},
    {HLT_NONE_REPORTED, "No Subsystem has reported in yet", ERR_CAT_INFORMATIONAL},
    {HLT_STARTING_UP, "The system/subsystem is starting up", ERR_CAT_INFORMATIONAL},
    {HLT_SHUTTING_DOWN, "Subsystem shutdown is currently taking place", ERR_CAT_FATAL},
    {HLT_NOT_INITIALIZED, "HLT subsystem has not initialized", ERR_CAT_RECOVERABLE},
    {HLT_NO_WORKSTATION, "Workstation is not detected", ERR_CAT_RECOVERABLE},
    {HLT_FEATURE_NOT_AVAILABLE, "Feature is not available yet", ERR_CAT_WARNING},
    {HLT_RESOURCE_LOW, "Firmware resource is low", ERR_CAT_WARNING},
    {HLT_PRINT_UNIT_ONLINE, "Print unit is online, connection checking not done", ERR_CAT_INFORMATIONAL},
    {HLT_DISK_ERRORS, "SCSI Disk has errors", ERR_CAT_WARNING},
    {HLT_NO_DISK, "SCSI disk not detected", ERR_CAT_WARNING},
    {HLT_END_OF_LIST, "End of list detected", ERR_CAT_INFORMATIONAL},
    {HLT_TEMPERATURE_HIGH, "Board temperature is above threshold", ERR_CAT_WARNING},
    {HLT_TEMPERATURE_MAXIMUM, "Board temperature is above maximum limit", ERR_CAT_FATAL},
    {0, nullptr, 0},
};
// clang-format on

struct HltCheckRecord {
    u16 id;
    const char* description;
    // The initial status handed to HLT_EntryAdd. A record holding HLT_INTERNAL_ERROR here is
    // skipped at start-up.
    u16 status;
    // HLT_TimerCheck ignores any entry whose period is 0.
    u32 period;
    // An optional hook run just before the record is added; all three records here leave it null.
    void (*init)();
    HltCheckFunction check;
    // A count of 0 makes HLT_TimerCheck call the check with (id, 0, 0). Any other count passes
    // argument1, and passes argument2 only when the count is 2.
    u16 argument_count;
    u32 argument1;
    u32 argument2;
};

// clang-format off
constexpr HltCheckRecord HLTINIT_CHECKS[] = {
    {1000, "Board Temperature", 0, 6000, nullptr, HLT_BoardTemperatureCheck, 0, 0, 0},
    {1001, "MSG/RIF Resources", 0, 200, nullptr, HLT_PoolCheck, 0, 0, 0},
    {1003, "Stack Resources", 0, 600, nullptr, HLT_StackCheck, 0, 0, 0},
};
// clang-format on

constexpr UNSIGNED HLTINIT_STACK_BYTES = 3048;
constexpr OPTION HLTINIT_PRIORITY = 100;
// Each queue holds five one-word messages, so its buffer is 5 x sizeof(UNSIGNED) bytes, for
// example 20 bytes with a 4-byte UNSIGNED.
constexpr UNSIGNED HLTINIT_QUEUE_ENTRIES = 5;
// The percent used for all three resource thresholds. Through HLT_ResourceCheck, a remaining share
// below 20 percent of the total gives a single warning.
constexpr u32 HLTINIT_MESSAGE_PERCENT = 20;

void HLTINIT_Fatal(const char* text) {
    ERR_FatalError(HLT_INTERNAL_ERROR, ERR_RESTART_BOOT, text);
}

void HLTINIT_Check(bool ok, const char* text) {
    if (!ok) {
        HLTINIT_Fatal(text);
    }
}

// Any nonzero result from UTL_BufferFalloc takes the fatal path. The block backs either the task's
// stack or a queue's buffer.
void* HLTINIT_Block(UNSIGNED bytes) {
    void* block = nullptr;
    HLTINIT_Check(UTL_BufferFalloc(&block, bytes, 0, 0xAA) == 0, "Cannot allocate memory for HLT");
    return block;
}

void HLTINIT_QueueCreate(NU_QUEUE* queue, const char* name) {
    const UNSIGNED bytes = HLTINIT_QUEUE_ENTRIES * sizeof(UNSIGNED);
    HLTINIT_Check(NU_Create_Queue(queue, name, HLTINIT_Block(bytes), HLTINIT_QUEUE_ENTRIES,
                                  NU_FIXED_SIZE, 1, NU_FIFO) == NU_SUCCESS,
                  "Cannot create queue for HLT");
}

} // namespace

void HLT_Initialize() {
    // A failed registration is only recorded as an init failure, and start-up goes on.
    if (PRD_SubsystemInfoRegister(&HLTINIT_INFO) != 0) {
        ERR_InitFailureAdd(HLT_INTERNAL_ERROR);
    }
    HLTMOP_Initialize();
    // HLT_TimerCheck treats HLT_NONE_REPORTED, like HLT_STARTING_UP, as a status in which a missed
    // subsystem deadline does not restart the system.
    g_hlt.system_status = HLT_NONE_REPORTED;
    g_hlt.health_status = HLT_NONE_REPORTED;
    g_hlt.messages.threshold = HLTINIT_MESSAGE_PERCENT;
    g_hlt.strings.threshold = HLTINIT_MESSAGE_PERCENT;
    g_hlt.buffers.threshold = HLTINIT_MESSAGE_PERCENT;
    for (const HltCheckRecord& r : HLTINIT_CHECKS) {
        if (r.status == HLT_INTERNAL_ERROR) {
            continue;
        }
        if (r.init != nullptr) {
            r.init();
        }
        // Checked for each record: if NUC_InitPhaseQuery answers false, start-up stops with a
        // fatal error.
        if (!NUC_InitPhaseQuery()) {
            HLTINIT_Fatal("HLTTask has started before misc. elements have registered");
        }
        HLTINIT_Check(HLT_EntryAdd(r.id, r.description, r.status, r.period, nullptr, r.check,
                                   r.argument_count, r.argument1, r.argument2),
                      "Failed to add HLT health entries");
    }
    // Created with count 1. The task's request handler releases it once after each request other
    // than its own timer check.
    HLTINIT_Check(NU_Create_Semaphore(&g_hlt.semaphore, "HLTSEM", 1, NU_FIFO) == NU_SUCCESS,
                  "Cannot create semaphore for HLT");
    ERR_ErrorListAdd(HLT_SUBSYSTEM_ID, "Health", HLTINIT_ERRORS);
    // Started at once, with a 3048-byte stack from HLTINIT_Block, priority 100 and preemption on.
    HLTINIT_Check(NU_Create_Task(&g_hlt.task, "HLTTSK", HLT_Task, 0, nullptr,
                                 HLTINIT_Block(HLTINIT_STACK_BYTES), HLTINIT_STACK_BYTES,
                                 HLTINIT_PRIORITY, 0, NU_PREEMPT, NU_START) == NU_SUCCESS,
                  "Cannot create HLT task");
    // HLT_Task receives its requests on HLTCMDQ. HLTRSPQ is the reply queue named in the timer's
    // check request.
    HLTINIT_QueueCreate(&g_hlt.commands, "HLTCMDQ");
    HLTINIT_QueueCreate(&g_hlt.responses, "HLTRSPQ");
    // The first expiry comes after HLT_CHECK_TICKS (10) ticks and then every 10 ticks.
    // HLT_TimerExpire disables the timer, and the check request re-enables it once the check is
    // done.
    HLTINIT_Check(NU_Create_Timer(&g_hlt.timer, "HLTTMR", HLT_TimerExpire, 0, HLT_CHECK_TICKS,
                                  HLT_CHECK_TICKS, NU_ENABLE_TIMER) == NU_SUCCESS,
                  "Cannot create timer for HLT");
    g_hlt.initialized = true;
}
