// Shared set-up of PRD's tests: every case boots the kernel in simulated time
// with the start-up steps PRD stands on (NUC, ERR), then PRD_Initialize and
// whatever the case adds, all in the start-up context.
#pragma once

#include <functional>
#include <string>

#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "host/console.h"
#include "host/kernel_fixture.h"

namespace prd_test {

using namespace kernel_test;

alignas(16) inline u8 g_memory[NUC_SYSMEM_BYTES];
inline std::function<void()> g_more;

// Captures the console, boots and lets every task run until idle; the clock
// has not ticked yet.
inline void BootPrd(std::function<void()> more = [] {}) {
    g_more = std::move(more);
    HOST_ConsoleCaptureBegin();
    Boot([] {
        NUC_Initialize(g_memory);
        ERR_Initialize();
        PRD_Initialize();
        g_more();
    });
    SIM_RunUntilIdle();
}

// The console output since the last take.
inline std::string Console() {
    return HOST_ConsoleCaptureTake();
}

// The task of that name, or none.
inline NU_TASK* TaskNamed(const char* name) {
    NU_TASK* found = nullptr;
    OnCpu([&] {
        NU_TASK* tasks[64];
        const UNSIGNED count = NU_Task_Pointers(tasks, 64);
        for (UNSIGNED i = 0; i < count; ++i) {
            CHAR task_name[NU_MAX_NAME + 1] = {};
            NU_Task_Information(tasks[i], task_name, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
            if (std::string(task_name) == name)
                found = tasks[i];
        }
    });
    return found;
}

inline UNSIGNED SystemAvailable() {
    UNSIGNED available = 0;
    OnCpu([&] { available = AvailableIn(NUC_SystemPoolGet()); });
    return available;
}

} // namespace prd_test
