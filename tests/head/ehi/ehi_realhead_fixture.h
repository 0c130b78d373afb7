// The whole firmware in simulated time with a real head: the scripted
// protocol-0 head on the head port, the real-head switch set, and the
// datalink bringing the head up in mode Binary. Jobs run in tasks of their
// own, for the blocking head interface.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "head/ehi/ehi.h"
#include "head/hif/hif.h"
#include "head/zeh/zeh.h"
#include "host/kernel.h"
#include "support/firmware.h"
#include "support/scripted_head.h"
#include "support/scripted_p0_head.h"
#include "system/console_command.h"

namespace ehi_real {

using scripted_head::Head;
using scripted_head::P0Head;

inline constexpr INT kProbeVector = 251;
inline std::function<void()> g_probe;

// Runs `fn` on the firmware's CPU, in interrupt context.
inline void OnCpu(std::function<void()> fn) {
    g_probe = std::move(fn);
    HOST_InterruptRaise(kProbeVector);
    firmware_test::RunUntilIdle();
}

inline bool Online() {
    return EHI_ModeGet() == EHI_MODE_BINARY && EHI_StateGet() == EHI_STATE_ONLINE;
}

// Boots with the head on the port, switches to the real head and brings it
// online; what start-up and bring-up printed is returned.
inline std::string BringUp(Head& head, P0Head& p0) {
    p0.Attach(head);
    scripted_head::PortNamed(head);
    firmware_test::Boot();
    NU_Register_LISR(
        kProbeVector, [](INT) { g_probe(); }, nullptr);
    firmware_test::Advance(2);
    OnCpu([] {
        HIF_RealHeadSet(1);
        ZEHAPI_HeadMode(ZEH_MODE_DISABLE, ZEH_TYPE_NOT_APPLICABLE);
    });
    EXPECT_TRUE(head.RunUntil([] { return EHI_ModeGet() == EHI_MODE_BINARY; }, 100));
    p0.StartUp();
    std::string shown;
    EXPECT_TRUE(head.RunUntil(
        [&] {
            shown += firmware_test::ConsoleTake();
            return Online();
        },
        3000));
    head.Run(4);
    p0.commands.clear();
    return shown + firmware_test::ConsoleTake();
}

// A console line at the running firmware, with the head served meanwhile.
inline std::string Type(Head& head, const std::string& line) {
    HOST_ConsoleInject(line.data(), line.size());
    HOST_ConsoleInject("\r", 1);
    std::string shown;
    head.RunUntil(
        [&] {
            shown += firmware_test::ConsoleTake();
            return shown.find("*** Command") != std::string::npos;
        },
        400);
    head.Run(2);
    return shown + firmware_test::ConsoleTake();
}

// Jobs in tasks of their own (priority 100).
inline constexpr int kJobs = 8;
inline std::function<void()> g_jobs[kJobs];
inline bool g_done[kJobs];
inline int g_next;

inline int Start(std::function<void()> job) {
    static NU_TASK tasks[kJobs];
    alignas(16) static char stacks[kJobs][16384];
    const int n = g_next++;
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

} // namespace ehi_real
