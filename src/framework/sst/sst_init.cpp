// System status start-up: registry record, console, error list, the scan
// task with its event group, timer and semaphore, the health registration
// and the master flag list.

#include "framework/err/err.h"
#include "framework/hlt/hlt.h"
#include "framework/prd/prd.h"
#include "framework/sst/sst.h"
#include "framework/sst/sst_private.h"
#include "framework/utl/utl.h"

// Shared state of every SST file. It starts zeroed, so lists are empty and initialized stays false
// until SST_Initialize ends.
SstState g_sst = {};

namespace {

constexpr SubsystemInfo SSTINIT_INFO = {
    "SST", SST_SUBSYSTEM_ID, "10-Mar-2004 System Status Subsystem", 2, 29, 0,
};

// clang-format off
constexpr ErrorListEntry SSTINIT_ERRORS[] = {
    {SST_INVALID_PARAMETER, "Invalid API Function Parameter Detected", ERR_CAT_FATAL},
    {SST_INTERNAL_ERROR, "Internal SST error", ERR_CAT_FATAL},
    {SST_INVALID_HANDLE, "Invalid SST handle", ERR_CAT_FATAL},
    {SST_GROUP_NOT_REGISTERED, "Status group not registered", ERR_CAT_FATAL},
    {SST_INVALID_IO_TYPE, "Invalid SST I/O type", ERR_CAT_FATAL},
    {SST_IO_NOT_FOUND, "Specified I/O not found", ERR_CAT_FATAL},
    {SST_INVALID_ANALOG_RANGE, "Invalid upper and lower thresholds for analog I/O", ERR_CAT_FATAL},
    {SST_INVALID_DIGITAL_VALUE, "Invalid digital target value", ERR_CAT_FATAL},
    {SST_INVALID_ORDER, "Invalid I/O failure priority level", ERR_CAT_FATAL},
    {0, nullptr, 0},
};
// clang-format on

constexpr UNSIGNED SSTINIT_STACK_BYTES = 2048;
constexpr OPTION SSTINIT_PRIORITY = 100;
// The timer first fires after 1 tick and then every 2 ticks. It is created disabled; SST_ScanTask
// enables it after its first full evaluation.
constexpr UNSIGNED SSTINIT_TIMER_FIRST = 1;
constexpr UNSIGNED SSTINIT_TIMER_PERIOD = 2;
constexpr u32 SSTINIT_HEALTH_PERIOD = 100;

// Every start-up failure goes to ERR_FatalError as SST_INTERNAL_ERROR with ERR_RESTART_BOOT and
// the given text.
void SSTINIT_Check(bool ok, const char* text) {
    if (!ok) {
        ERR_FatalError(SST_INTERNAL_ERROR, ERR_RESTART_BOOT, text);
    }
}

// Registered with HLT as SST's shutdown routine; it does nothing.
void SSTINIT_Shutdown() {}

} // namespace

void SST_Initialize() {
    SSTINIT_Check(PRD_SubsystemInfoRegister(&SSTINIT_INFO) == 0,
                  "Cannot register SST with PRD subsystem");
    SSTMOP_Initialize();
    ERR_ErrorListAdd(SST_SUBSYSTEM_ID, "System Status", SSTINIT_ERRORS);
    void* stack = nullptr;
    SSTINIT_Check(UTL_BufferFalloc(&stack, SSTINIT_STACK_BYTES, 0, 0xAA) == 0,
                  "Cannot allocate memory for SST Task");
    SSTINIT_Check(NU_Create_Task(&g_sst.task, "SSTTSK", SST_ScanTask, 0, nullptr, stack,
                                 SSTINIT_STACK_BYTES, SSTINIT_PRIORITY, 0, NU_PREEMPT,
                                 NU_START) == NU_SUCCESS,
                  "Cannot create SST task");
    SSTINIT_Check(NU_Create_Event_Group(&g_sst.events, "SSTIOEVT") == NU_SUCCESS,
                  "Cannot create event group for SST");
    SSTINIT_Check(NU_Create_Timer(&g_sst.timer, "SSTTMR", SST_ScanTimerExpire, 0,
                                  SSTINIT_TIMER_FIRST, SSTINIT_TIMER_PERIOD,
                                  NU_DISABLE_TIMER) == NU_SUCCESS,
                  "Cannot create timer for SST");
    SSTINIT_Check(NU_Create_Semaphore(&g_sst.semaphore, "SSTSSEM", 1, NU_FIFO) == NU_SUCCESS,
                  "Cannot initialize scanner semaphore for SST");
    SSTINIT_Check(
        HLT_SubsystemRegister(SST_SUBSYSTEM_ID, 0, SSTINIT_HEALTH_PERIOD, SSTINIT_Shutdown) == 0,
        "Cannot register SST subsystem into HLT");
    // After the master list is built, every flag is disabled, so no flag is scanned until
    // SSTAPI_FlagEnable enables it.
    SSTINIT_Check(SSTAPI_ListBuild(), "Cannot allocate memory for SST Master I/O List");
    for (u16 i = 0; i < g_sst.flag_count; ++i) {
        g_sst.flags[i].enabled = 0;
    }
    SST_ScanStatistics& s = g_sst.statistics;
    // Minimums start at the largest u32 so the first sample replaces them; maximums keep the 0
    // from the zeroed state.
    s.scan_minimum = 0xFFFFFFFFu;
    s.latency_minimum = 0xFFFFFFFFu;
    // Set last, once every resource and the flag list exist.
    g_sst.initialized = true;
}
