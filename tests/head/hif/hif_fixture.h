// The booted firmware with its simulated head, for tests of the head API
// and the blocking head interface: head calls run in tasks of the test's
// own, completions are counted, the clock moves only when the test says so.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "head/hif/hif.h"
#include "head/zeh/zeh.h"
#include "host/kernel.h"
#include "support/firmware.h"

namespace head_test {

inline constexpr INT kProbeVector = 253;
inline std::function<void()> g_probe;

// Runs `fn` on the firmware's CPU, in interrupt context, then lets it settle.
inline void OnCpu(std::function<void()> fn) {
    g_probe = std::move(fn);
    HOST_InterruptRaise(kProbeVector);
    firmware_test::RunUntilIdle();
}

// Boots the firmware and lets the head come up; drops what start-up printed.
inline void Boot() {
    firmware_test::Boot();
    NU_Register_LISR(
        kProbeVector, [](INT) { g_probe(); }, nullptr);
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
}

// Jobs in tasks of their own ("TESTJOB", priority 100, the datalink's).
inline constexpr int kJobs = 128;
inline std::function<void()> g_jobs[kJobs];
inline bool g_done[kJobs];
inline int g_next_job;

// Starts `job` in a new task and returns its number at once.
inline int Start(std::function<void()> job) {
    static NU_TASK tasks[kJobs];
    alignas(16) static char stacks[kJobs][8192];
    const int n = g_next_job++;
    EXPECT_LT(n, kJobs);
    g_jobs[n] = std::move(job);
    OnCpu([n] {
        NU_Create_Task(
            &tasks[n], "TESTJOB",
            [](UNSIGNED index, VOID*) {
                g_jobs[index]();
                g_done[index] = true;
            },
            static_cast<UNSIGNED>(n), nullptr, stacks[n], sizeof stacks[n], 100, 0, NU_PREEMPT,
            NU_START);
    });
    return n;
}

// Moves the clock a tick at a time until the job has finished, at most
// `ticks`; true when it finished.
inline bool Finish(int job, UNSIGNED ticks = 200) {
    firmware_test::RunUntilIdle();
    for (UNSIGNED t = 0; !g_done[job] && t < ticks; ++t) {
        firmware_test::Advance(1);
    }
    return g_done[job];
}

// Runs `job` in a task and waits for it.
inline bool InTask(std::function<void()> job, UNSIGNED ticks = 200) {
    return Finish(Start(std::move(job)), ticks);
}

// The task of that name.
inline NU_TASK* TaskNamed(const char* name) {
    NU_TASK* list[64] = {};
    const UNSIGNED count = NU_Task_Pointers(list, 64);
    for (UNSIGNED i = 0; i < count; ++i) {
        CHAR found[16] = {};
        DATA_ELEMENT status = 0;
        UNSIGNED scheduled = 0;
        OPTION priority = 0;
        OPTION preempt = 0;
        UNSIGNED slice = 0;
        VOID* base = nullptr;
        UNSIGNED size = 0;
        UNSIGNED minimum = 0;
        NU_Task_Information(list[i], found, &status, &scheduled, &priority, &preempt, &slice, &base,
                            &size, &minimum);
        if (std::strcmp(found, name) == 0) {
            return list[i];
        }
    }
    return nullptr;
}

// Completions of head API calls: how many came, and the last status.
struct Completions {
    int count = 0;
    u16 status = 0;
};
inline Completions g_completions;

template <class... R> void Record(u16 status, uword, R...) {
    ++g_completions.count;
    g_completions.status = status;
}

} // namespace head_test
