// The product start-up task "PRDSTRT ": once tasks run, it walks the product
// layer's start-up list, then arms the one-shot timer "PRDSTART" whose
// routine deletes the finished task and returns its stack.

#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "host/kernel.h"
#include "product/prdctp/prdctp.h"

namespace {

// One start-up step and the ticks to wait after it; no function ends the list.
struct PrdStartupEntry {
    void (*function)();
    u32 delay;
};

// clang-format off
constexpr PrdStartupEntry PRDSTRT_StartupList[] = {
    {PRDCTPUTIL_StartupIosTaskFind, 0},
    {PRDCTPUTIL_StartupOutputsEnable, 30},
    {PRDCTPUTIL_StartupSimulationApply, 10},
    {PRDCTPUTIL_StartupComplete, 0},
    {nullptr, 0},
};
// clang-format on

constexpr u32 PRDSTRT_STACK_BYTES = 1024;
constexpr OPTION PRDSTRT_PRIORITY = 1;
constexpr UNSIGNED PRDSTRT_DELETE_TICKS = 4;

NU_TASK g_start_task;
NU_TIMER g_start_timer;
void* g_start_stack;

// Timer routine: the task has finished its list by now.
void PRDSTRT_TimerExpire(UNSIGNED) {
    const STATUS status = NU_Delete_Task(&g_start_task);
    if (status != NU_SUCCESS)
        ERR_NucleusFatal(status);
    UTL_BufferFree(g_start_stack);
    g_start_stack = nullptr;
}

// Sleeps one tick at a time until the clock has moved on by `ticks`.
void PRDSTRT_Delay(u32 ticks) {
    const UNSIGNED start = NU_Retrieve_Clock();
    while (NU_Retrieve_Clock() - start < ticks)
        NU_Sleep(1);
}

void PRDSTRT_Task(UNSIGNED, VOID*) {
    for (const PrdStartupEntry* entry = PRDSTRT_StartupList; entry->function != nullptr; ++entry) {
        entry->function();
        if (entry->delay != 0 && PRDCTPUTIL_StartupDelaysEnabledGet()) {
            PRDSTRT_Delay(entry->delay);
        }
    }
    const STATUS status = NU_Create_Timer(&g_start_timer, "PRDSTART", PRDSTRT_TimerExpire, 0,
                                          PRDSTRT_DELETE_TICKS, 0, NU_ENABLE_TIMER);
    if (status != NU_SUCCESS)
        ERR_NucleusFatal(status);
}

} // namespace

void PRD_StartTaskCreate() {
    const u16 result = UTL_BufferFalloc(&g_start_stack, PRDSTRT_STACK_BYTES, 0, 0xAA);
    if (result != 0) {
        ERR_FatalErrorAt(result, ERR_RESTART_BOOT, "PRDSTRT -> UTL_BufferFalloc", "Src\\PRDSTRT",
                         144);
    }
    const STATUS status =
        NU_Create_Task(&g_start_task, "PRDSTRT ", PRDSTRT_Task, 0, nullptr, g_start_stack,
                       PRDSTRT_STACK_BYTES, PRDSTRT_PRIORITY, 0, NU_PREEMPT, NU_START);
    if (status != NU_SUCCESS)
        ERR_NucleusFatal(status);
}
