// Shared set-up of ERR's tests: every case boots the kernel in simulated time
// with the start-up steps ERR stands on (NUC, then ERR_Initialize), as the
// firmware does, and keeps a task of its own to run work in.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "host/console.h"
#include "host/kernel_fixture.h"

namespace err_test {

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

// Captures the console, then boots: NUC_Initialize, ERR_Initialize, the
// tester task "TESTER" and `more`, all in the start-up context; lets every
// task run until idle. The capture then holds what ERR and the tasks printed.
// The clock has not ticked yet: still the start-up phase.
inline void BootErr(std::function<void()> more = [] {}) {
    g_more = std::move(more);
    HOST_ConsoleCaptureBegin();
    Boot([] {
        NUC_Initialize(g_memory);
        HOST_ConsoleCaptureTake(); // the kernel's release text
        ERR_Initialize();
        NU_Create_Semaphore(&g_go, "GO", 0, NU_FIFO);
        NU_Create_Task(&g_tester, "TESTER", F_Tester, 0, nullptr, g_stack, sizeof g_stack, 50, 0,
                       NU_PREEMPT, NU_START);
        g_more();
    });
    SIM_RunUntilIdle();
}

// Runs `job` in the task "TESTER" and waits until the firmware is idle again.
inline void InTask(std::function<void()> job) {
    g_job = std::move(job);
    OnCpu([] { NU_Release_Semaphore(&g_go); });
}

// The console output since the last take.
inline std::string Console() {
    return HOST_ConsoleCaptureTake();
}

// What `job`, run in the task, prints on the console.
inline std::string PrintedInTask(std::function<void()> job) {
    Console();
    InTask(std::move(job));
    return Console();
}

// A regular expression that matches `text` literally.
inline std::string Literal(const std::string& text) {
    std::string pattern;
    for (char ch : text) {
        if (std::string_view(".^$|()[]{}*+?\\").find(ch) != std::string_view::npos) {
            pattern += '\\';
        }
        pattern += ch;
    }
    return pattern;
}

} // namespace err_test
