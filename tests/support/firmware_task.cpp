// The test's own task in the booted firmware.

#include "support/firmware_task.h"

#include <cassert>
#include <utility>

#include "host/kernel.h"
#include "support/firmware.h"

namespace firmware_test {

namespace {

constexpr INT TASK_VECTOR = NU_MAX_VECTORS - 4;

alignas(16) char g_stack[4096]; // the task runs on a stack of the kernel's; this is its block
NU_TASK g_task;
NU_SEMAPHORE g_go;
bool g_created;
bool g_busy;
std::function<void()> g_job;

void F_TestTask(UNSIGNED, VOID*) {
    for (;;) {
        NU_Obtain_Semaphore(&g_go, NU_SUSPEND);
        std::function<void()> job = std::move(g_job);
        job();
        g_busy = false;
    }
}

// The task is created, and each job handed over, from an interrupt of the
// test's own: firmware services need a firmware context.
void F_TaskLisr(INT) {
    if (!g_created) {
        g_created = true;
        NU_Create_Semaphore(&g_go, "TESTGO", 0, NU_FIFO);
        NU_Create_Task(&g_task, "TESTTSK", F_TestTask, 0, nullptr, g_stack, sizeof g_stack, 50, 0,
                       NU_PREEMPT, NU_START);
    }
    NU_Release_Semaphore(&g_go);
}

} // namespace

void InTask(std::function<void()> job) {
    assert(!g_busy && "one job at a time");
    g_busy = true;
    g_job = std::move(job);
    NU_Register_LISR(TASK_VECTOR, F_TaskLisr, nullptr);
    HOST_InterruptRaise(TASK_VECTOR);
    RunUntilIdle();
}

void TaskWake(std::function<void()> job) {
    assert(g_created && !g_busy && "the test task is idle");
    g_busy = true;
    g_job = std::move(job);
    NU_Release_Semaphore(&g_go);
}

} // namespace firmware_test
