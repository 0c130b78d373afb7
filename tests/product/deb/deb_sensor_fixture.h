// The booted firmware with a test task ("DEBJOB", priority 100 like the
// debris task) that runs debris sensor and filter code where it may sleep.
//
//     deb_sensor_test::Boot();
//     u16 status = deb_sensor_test::Call([] { return DEB_NozzleSensorSetup(); });
//
// or, to change inputs while the call waits:
//
//     deb_sensor_test::Start([] { ... });
//     firmware_test::Advance(20); ...
//     ASSERT_TRUE(deb_sensor_test::Finish(100));
#pragma once

#include <functional>

#include "framework/utl/utl.h"
#include "host/kernel.h"
#include "support/firmware.h"

namespace deb_sensor_test {

inline constexpr INT kJobVector = NU_MAX_VECTORS - 3;
inline NU_TASK g_task;
inline NU_SEMAPHORE g_go;
inline std::function<void()> g_job;
inline bool g_done;

inline void Boot() {
    firmware_test::Boot();
    NU_Create_Semaphore(&g_go, "DEBJOBGO", 0, NU_FIFO);
    void* stack = nullptr;
    UTL_BufferFalloc(&stack, 4096, 0, 0xAA);
    NU_Create_Task(
        &g_task, "DEBJOB",
        [](UNSIGNED, VOID*) {
            for (;;) {
                NU_Obtain_Semaphore(&g_go, NU_SUSPEND);
                g_job();
                g_done = true;
            }
        },
        0, nullptr, stack, 4096, 100, 0, NU_PREEMPT, NU_START);
    NU_Register_LISR(
        kJobVector, [](INT) { NU_Release_Semaphore(&g_go); }, nullptr);
    firmware_test::RunUntilIdle();
}

// Hands `job` to the test task and runs until the firmware is idle.
inline void Start(std::function<void()> job) {
    g_job = std::move(job);
    g_done = false;
    HOST_InterruptRaise(kJobVector);
    firmware_test::RunUntilIdle();
}

// Moves the clock tick by tick until the job ended; false when it did not
// end within `ticks`.
inline bool Finish(UNSIGNED ticks) {
    for (UNSIGNED t = 0; !g_done && t < ticks; ++t) {
        firmware_test::Advance(1);
    }
    return g_done;
}

// Runs `call` in the test task; its status, or 0xFFFF when it did not end
// within `ticks`.
inline u16 Call(std::function<u16()> call, UNSIGNED ticks = 2000) {
    static u16 s_status;
    static std::function<u16()> s_call;
    s_call = std::move(call);
    s_status = 0xFFFF;
    Start([] { s_status = s_call(); });
    return Finish(ticks) ? s_status : 0xFFFF;
}

} // namespace deb_sensor_test
