// What the benchmarks of firmware code share: a fresh working directory,
// measured jobs run as firmware code (in an interrupt context, after the
// firmware was booted in simulated time), and the median of their samples.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/nuc/nuc.h"
#include "framework/stg/stg.h"
#include "host/console.h"
#include "host/kernel.h"

namespace bench_firmware {

using Clock = std::chrono::steady_clock;

inline constexpr INT JOB_VECTOR = NU_MAX_VECTORS - 1;
inline std::function<void()> g_job;

inline double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

// Call during the start-up: lets InFirmware run its jobs.
inline void JobVectorRegister() {
    NU_Register_LISR(
        JOB_VECTOR, [](INT) { g_job(); }, nullptr);
}

// Runs `job` as firmware code and waits until it is done.
inline void InFirmware(std::function<void()> job) {
    g_job = std::move(job);
    HOST_InterruptRaise(JOB_VECTOR);
    SIM_RunUntilIdle();
    HOST_ConsoleCaptureTake();
}

// Enters a new directory "<root>/<prefix>XXXXXX".
inline void EnterNewDirectory(const char* root, const char* prefix) {
    std::string pattern = std::string(root) + "/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
        std::abort();
    }
}

alignas(16) inline u8 g_memory[NUC_SYSMEM_BYTES];
inline void (*g_storage_ready)();

// Boots, in simulated time, what storage needs and the storage itself with a
// 4,096-byte temporary store; `ready` runs last in the start-up (key indexes,
// further subsystems).
inline void StorageBoot(void (*ready)()) {
    g_storage_ready = ready;
    HOST_ConsoleCaptureBegin();
    HOST_KernelInitialize(
        HostTime::Simulated,
        [](VOID*) {
            NUC_Initialize(g_memory);
            ERR_ParamErrorTableInit();
            ERR_ParamErrorInitialize();
            MOP_Initialize();
            MON_MopOutputInit();
            STG_Initialize(4096);
            g_storage_ready();
            JobVectorRegister();
        },
        nullptr);
    HOST_KernelStart();
    SIM_RunUntilIdle();
    HOST_ConsoleCaptureTake();
}

} // namespace bench_firmware
