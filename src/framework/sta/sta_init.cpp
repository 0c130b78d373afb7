// Statistics start-up: registry record, console, error list, the request
// queue, the task and its timer, the slot tables and STA's own statistics.

#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/sta/sta.h"
#include "framework/sta/sta_private.h"
#include "framework/utl/utl.h"

// Zero-initialised, so ready and enabled stay false and every pointer stays null until
// STA_Initialize sets them.
StaState g_sta = {};

namespace {

constexpr SubsystemInfo STAINIT_INFO = {
    "STA", STA_SUBSYSTEM_ID, "10-Mar-2004 Statistics Management", 1, 22, 0,
};

// clang-format off
constexpr ErrorListEntry STAINIT_ERRORS[] = {
    {STA_BAD_PARAMETER, "Internal: bad parameter", ERR_CAT_FATAL},
    {STA_NOT_REGISTERED, "Statistic identifier %ld was not registered", ERR_CAT_FATAL},
    {STA_ALREADY_REGISTERED, "Statistic identifier %ld has already been registered", ERR_CAT_FATAL},
    {STA_NO_RESOURCE, "System resource unavailable", ERR_CAT_FATAL},
    {STA_WRONG_TYPE, "Invalid statistic type for attempted operation", ERR_CAT_FATAL},
    {STA_DATA_TYPE_RANGE, "Statistic data type description index out of range", ERR_CAT_RECOVERABLE},
    {0, nullptr, 0},
};
// clang-format on

constexpr const char* STAINIT_STRING_TYPES[] = {"String", nullptr};
// Each type list is null-terminated, and the statistics table below ends with its STA_END entry.
constexpr const char* STAINIT_TIME_TYPES[] = {"Time", nullptr};

// clang-format off
constexpr StaStatisticDef STAINIT_STATISTICS[] = {
    {1, STA_TEXT, nullptr, "User defined statistic", 0, nullptr, STAINIT_STRING_TYPES},
    {2, STA_TIME, nullptr, "Generic time statistic", 0, nullptr, STAINIT_TIME_TYPES},
    {0, STA_END, nullptr, nullptr, 0, nullptr, nullptr},
};
// clang-format on

constexpr const char* STAINIT_SOURCE = "Src\\STAINIT";
// The task's stack size in bytes, allocated from UTL_BufferFalloc below.
constexpr UNSIGNED STAINIT_STACK_BYTES = 2048;
constexpr OPTION STAINIT_PRIORITY = 100;
constexpr UNSIGNED STAINIT_QUEUE_ENTRIES = 50;
// The timer's first expiry and its reschedule interval, both in kernel ticks.
constexpr UNSIGNED STAINIT_TIMER_FIRST = 1;
constexpr UNSIGNED STAINIT_TIMER_PERIOD = 20;

// Every start-up failure ends here in a fatal error that restarts with ERR_RESTART_BOOT, reporting
// the caller's text and line. The caller never sees a failure return.
void STAINIT_Check(bool ok, const char* text, u32 line) {
    if (!ok) {
        ERR_FatalErrorAt(STA_NO_RESOURCE, ERR_RESTART_BOOT, text, STAINIT_SOURCE, line);
    }
}

// UTL_BufferFalloc returns 0 on success and fills the block with `fill`. A failure is fatal, so
// the returned pointer is only used after a successful allocation.
void* STAINIT_Block(u32 bytes, u8 fill, const char* text, u32 line) {
    void* block = nullptr;
    STAINIT_Check(UTL_BufferFalloc(&block, bytes, 0, fill) == 0, text, line);
    return block;
}

} // namespace

void STA_Initialize() {
    STAINIT_Check(PRD_SubsystemInfoRegister(&STAINIT_INFO) == 0,
                  "Cannot register STA with PRD subsystem", __LINE__);
    // The console commands and the error texts are registered before any resource is created, so a
    // later fatal error already has its description.
    STAMOP_Initialize();
    ERR_ErrorListAdd(STA_SUBSYSTEM_ID, "Statistics Management", STAINIT_ERRORS);
    // The queue area holds 50 fixed-size messages of one UNSIGNED each, matching the message size
    // of 1 passed to NU_Create_Queue.
    void* area = STAINIT_Block(STAINIT_QUEUE_ENTRIES * sizeof(UNSIGNED), 0xAA,
                               "Cannot allocate memory for STA cmd/rsp queue", __LINE__);
    STAINIT_Check(NU_Create_Queue(&g_sta.queue, "STACMRPQ", area, STAINIT_QUEUE_ENTRIES,
                                  NU_FIXED_SIZE, 1, NU_FIFO) == NU_SUCCESS,
                  "Cannot create STA cmd/rsp queue", __LINE__);
    void* stack =
        STAINIT_Block(STAINIT_STACK_BYTES, 0xAA, "Cannot allocate memory for STA Task", __LINE__);
    // The task starts at once with NU_START. It enables the timer itself when it begins running.
    STAINIT_Check(NU_Create_Task(&g_sta.task, "STATSK", STA_Task, 0, nullptr, stack,
                                 STAINIT_STACK_BYTES, STAINIT_PRIORITY, 0, NU_PREEMPT,
                                 NU_START) == NU_SUCCESS,
                  "Cannot create STA task", __LINE__);
    // Created with NU_DISABLE_TIMER, so STA_TimerExpire cannot fire until STA_Task enables the
    // timer.
    STAINIT_Check(NU_Create_Timer(&g_sta.timer, "STATMR", STA_TimerExpire, 0, STAINIT_TIMER_FIRST,
                                  STAINIT_TIMER_PERIOD, NU_DISABLE_TIMER) == NU_SUCCESS,
                  "Cannot create timer for STA", __LINE__);
    // Both slot tables are zero-filled, so every slot starts with a null node and counts of 0,
    // which the sampling and flushing code treat as free.
    g_sta.timers = static_cast<StaTimerSlot*>(
        STAINIT_Block(sizeof(StaTimerSlot) * STA_TIMER_SLOTS, 0,
                      "Cannot allocate memory for STA Timer list", __LINE__));
    g_sta.sensors = static_cast<StaSensorSlot*>(
        STAINIT_Block(sizeof(StaSensorSlot) * STA_SENSOR_SLOTS, 0,
                      "Cannot allocate memory for STA Sensor list", __LINE__));
    g_sta.enabled = true;
    // Set before registering STA's own statistics, so that registration runs against a ready
    // subsystem.
    g_sta.ready = true;
    STAINIT_Check(STA_StatisticsRegister(STAINIT_STATISTICS) == 0,
                  "Cannot register statistics table", __LINE__);
}
