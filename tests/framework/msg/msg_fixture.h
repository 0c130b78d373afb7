// Helpers shared by the messaging tests.
//
// Each case boots, in simulated time, what messaging stands on (the system
// pool, error lists, the registry) and the messaging pools, then drives firmware code from
// tasks or from the test thread through an interrupt (kernel_test::OnCpu).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "host/console.h"
#include "host/kernel.h"
#include "host/kernel_fixture.h"

namespace msg_test {

using kernel_test::Log;
using kernel_test::OnCpu;
using kernel_test::Spawn;

alignas(16) inline u8 g_memory[NUC_SYSMEM_BYTES + 64];

// Boots the kernel with messaging up; `more` runs at the end of start-up
// (create queues and tasks there). Returns with every task idle, before the
// first tick.
inline void BootMsg(std::function<void()> more = {}) {
    kernel_test::Boot([more] {
        NUC_Initialize(g_memory);
        ERR_Initialize();
        PRD_Initialize();
        MSG_Initialize();
        if (more)
            more();
    });
    SIM_RunUntilIdle();
}

// Boots and runs `body` in the task "MSGT" once the first tick has passed
// (the start-up phase is over), then lets `ticks` ticks go by.
inline NU_TASK g_task;
inline void RunInTask(std::function<void()> body, UNSIGNED ticks = 2,
                      std::function<void()> more = {}) {
    BootMsg([body, more] {
        if (more)
            more();
        Spawn(&g_task, "MSGT", 100, [body] {
            NU_Sleep(1);
            body();
        });
    });
    SIM_Advance(ticks);
}

// A queue of one-word entries, as the firmware creates them.
struct TestQueue {
    NU_QUEUE queue;
    UNSIGNED area[16];
};
inline void QueueCreate(TestQueue* q, const char* name, UNSIGNED entries = 16) {
    ASSERT_EQ(NU_SUCCESS,
              NU_Create_Queue(&q->queue, name, q->area, entries, NU_FIXED_SIZE, 1, NU_FIFO));
}

inline MsgPoolInfo PoolInfo() {
    MsgPoolInfo info{};
    OnCpu([&] { MSG_PoolInfoGet(&info); });
    return info;
}

// For death tests: console output goes to standard error too, where the
// fatal message box also lands, so one pattern sees both in order.
inline void ConsoleToStderr() {
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

// `text` as a pattern that matches exactly it.
inline std::string Literal(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string_view("\\.*+?()[]{}|^$").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// The fatal text of a failure in the messaging API, after the first tick,
// in the task `task`.
inline std::string FatalPattern(unsigned code, const std::string& description,
                                const std::string& task, const std::string& operation) {
    return Literal("\n*** Firmware Error Detected - Restarting firmware ***\n*** Error Code = " +
                   std::to_string(code) + " (" + description + ")\n*** From " + task +
                   " (Task)\n*** " + operation + ", File=Src\\MSGAPI Line=") +
           "[0-9]+\n";
}

} // namespace msg_test
