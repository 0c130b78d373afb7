// Helpers shared by the kernel's unit tests.
//
// Every test case boots the kernel once, in simulated time (CTest runs each case in its own
// process). The test's start-up routine creates tasks and objects; tasks note what happens in
// g_log, and the test thread reads it only once the firmware is idle (after SIM_RunUntilIdle or
// SIM_Advance), so the log needs no lock: one firmware context runs at a time.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/kernel.h"

namespace kernel_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

inline std::vector<std::string> g_log;
inline void Log(const std::string& line) {
    g_log.push_back(line);
}
inline std::string Str(long value) {
    return std::to_string(value);
}

// A task runs on a stack of the kernel's own, so one buffer serves as every task's stack block.
alignas(16) inline char g_stack[1024];

// Task bodies live here for good: a task keeps a pointer to its own.
inline std::deque<std::function<void()>> g_bodies;

inline void RunBody(UNSIGNED, VOID* argv) {
    (*static_cast<std::function<void()>*>(argv))();
}

// Creates a preemptible task without time slice that runs `body`.
inline STATUS Spawn(NU_TASK* task, const char* name, OPTION priority, std::function<void()> body,
                    OPTION start = NU_START) {
    g_bodies.push_back(std::move(body));
    return NU_Create_Task(task, name, RunBody, 0, &g_bodies.back(), g_stack, sizeof g_stack,
                          priority, 0, NU_PREEMPT, start);
}

inline std::function<void()> g_init;
inline std::function<void()> g_probe;
inline constexpr INT kProbeVector = NU_MAX_VECTORS - 1;

// Boots the kernel with `init` as the start-up routine and hands it the CPU.
inline void Boot(std::function<void()> init) {
    g_init = std::move(init);
    HOST_KernelInitialize(
        HostTime::Simulated,
        [](VOID*) {
            NU_Register_LISR(
                kProbeVector, [](INT) { g_probe(); }, nullptr);
            g_init();
        },
        nullptr);
    HOST_KernelStart();
}

// Runs `fn` on the test thread in interrupt context (the only way a host thread reaches the
// firmware), then lets the firmware settle.
inline void OnCpu(std::function<void()> fn) {
    g_probe = std::move(fn);
    HOST_InterruptRaise(kProbeVector);
    SIM_RunUntilIdle();
}

inline DATA_ELEMENT StatusOf(NU_TASK* task) {
    DATA_ELEMENT status = 0xFF;
    NU_Task_Information(task, nullptr, &status, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr);
    return status;
}

// Read from the test thread, through an interrupt.
inline UNSIGNED ClockNow() {
    UNSIGNED clock = 0;
    OnCpu([&] { clock = NU_Retrieve_Clock(); });
    return clock;
}

inline DATA_ELEMENT TaskStatus(NU_TASK* task) {
    DATA_ELEMENT status = 0xFF;
    OnCpu([&] { status = StatusOf(task); });
    return status;
}

struct Waiting {
    UNSIGNED tasks = 0;
    NU_TASK* first = nullptr;
};

struct QueueFigures {
    UNSIGNED available = 0;
    UNSIGNED messages = 0;
    Waiting waiting;
};

inline QueueFigures FiguresOf(NU_QUEUE* queue) {
    QueueFigures f;
    NU_Queue_Information(queue, nullptr, nullptr, nullptr, &f.available, &f.messages, nullptr,
                         nullptr, nullptr, &f.waiting.tasks, &f.waiting.first);
    return f;
}

inline UNSIGNED CountOf(NU_SEMAPHORE* semaphore) {
    UNSIGNED count = 0;
    NU_Semaphore_Information(semaphore, nullptr, &count, nullptr, nullptr, nullptr);
    return count;
}

inline UNSIGNED FlagsOf(NU_EVENT_GROUP* group) {
    UNSIGNED flags = 0;
    NU_Event_Group_Information(group, nullptr, &flags, nullptr, nullptr);
    return flags;
}

inline UNSIGNED AvailableIn(NU_MEMORY_POOL* pool) {
    UNSIGNED available = 0;
    NU_Memory_Pool_Information(pool, nullptr, nullptr, nullptr, nullptr, &available, nullptr,
                               nullptr, nullptr);
    return available;
}

inline UNSIGNED AvailableIn(NU_PARTITION_POOL* pool) {
    UNSIGNED available = 0;
    NU_Partition_Pool_Information(pool, nullptr, nullptr, nullptr, nullptr, &available, nullptr,
                                  nullptr, nullptr, nullptr);
    return available;
}

// The partition pool created under `name`, or null.
inline NU_PARTITION_POOL* PartitionPoolNamed(const char* name) {
    NU_PARTITION_POOL* pools[64];
    const UNSIGNED count = NU_Partition_Pool_Pointers(pools, 64);
    for (UNSIGNED i = 0; i < count; ++i) {
        CHAR pool_name[NU_MAX_NAME + 1] = {};
        NU_Partition_Pool_Information(pools[i], pool_name, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
        if (std::string(pool_name) == name)
            return pools[i];
    }
    return nullptr;
}

// Partitions the kernel counts as handed out, in the pool created under `name`.
inline UNSIGNED PartitionsInUse(const char* name) {
    UNSIGNED allocated = 0;
    NU_Partition_Pool_Information(PartitionPoolNamed(name), nullptr, nullptr, nullptr, nullptr,
                                  nullptr, &allocated, nullptr, nullptr, nullptr);
    return allocated;
}

} // namespace kernel_test
