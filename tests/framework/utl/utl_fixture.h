// Shared set-up of the tests of UTL's pipes and lists: every case boots the
// kernel in simulated time with the start-up steps UTL stands on (NUC, ERR,
// PRD) and UTL_Initialize, and keeps a task of its own to run work in.
#pragma once

#include <functional>
#include <string>

#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "host/console.h"
#include "host/kernel_fixture.h"

namespace utl_test {

using namespace kernel_test;

alignas(16) inline u8 g_memory[NUC_SYSMEM_BYTES];

inline std::function<void()> g_more;
inline std::function<void()> g_job;
inline NU_SEMAPHORE g_go;
inline NU_TASK g_tester;

// Runs each job handed over by InTask.
inline void F_Tester(UNSIGNED, VOID*) {
    for (;;) {
        NU_Obtain_Semaphore(&g_go, NU_SUSPEND);
        g_job();
    }
}

// Boots: NUC, ERR, PRD, UTL, the task "TESTER" (priority 50) and `more`, all
// in the start-up context; then lets the first tick end the start-up phase.
inline void BootUtl(std::function<void()> more = [] {}) {
    g_more = std::move(more);
    HOST_ConsoleCaptureBegin();
    Boot([] {
        NUC_Initialize(g_memory);
        ERR_Initialize();
        PRD_Initialize();
        UTL_Initialize();
        NU_Create_Semaphore(&g_go, "GO", 0, NU_FIFO);
        NU_Create_Task(&g_tester, "TESTER", F_Tester, 0, nullptr, g_stack, sizeof g_stack, 50, 0,
                       NU_PREEMPT, NU_START);
        g_more();
    });
    SIM_Advance(1);
}

// Runs `job` in the task "TESTER" and waits until the firmware is idle again.
inline void InTask(std::function<void()> job) {
    g_job = std::move(job);
    OnCpu([] { NU_Release_Semaphore(&g_go); });
}

// The name a semaphore was created with.
inline std::string NameOf(NU_SEMAPHORE* semaphore) {
    CHAR name[NU_MAX_NAME + 1] = {};
    NU_Semaphore_Information(semaphore, name, nullptr, nullptr, nullptr, nullptr);
    return name;
}

} // namespace utl_test
