// The image job of the system tests (protocol, flush, a plate image with a test pattern through
// IMAGE_COMPLETE, its end), run on the whole firmware in simulated time with frames injected
// through the host port's simulated workstation. Host time is measured against the simulated
// time the job spans, in the same run; "speedup" is how many times faster than the machine time
// it represents the job ran (goal: at least 100).
//
// The host port's simulated time runs one firmware context at a time, each on a thread of its
// own, so every hand-over wakes another thread. The job runs twice: on any core (/0), and with
// every thread of the process on the core it started on (/1), where a hand-over does not wait
// for another core to wake up.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/firmware.h"
#include "support/image_job.h"

namespace {

constexpr double SECONDS_PER_TICK = 0.05;

// Puts every thread of the process on `cpus`.
void ThreadsPlace(const cpu_set_t& cpus) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        sched_setaffinity(std::stoi(task.path().filename().string()), sizeof cpus, &cpus);
}

void BM_ImageJob(benchmark::State& state) {
    static image_job::Driver ws;
    static bool booted = false;
    if (!booted) {
        booted = true;
        // The firmware's files in memory where they can be: every counted statistic rewrites a
        // store file and syncs it, which on a disk measures the disk more than the firmware.
        if (access("/dev/shm", W_OK) == 0)
            setenv("TMPDIR", "/dev/shm", 1);
        ws.Boot();
    }
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    if (state.range(0) == 1) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        ThreadsPlace(one);
    }
    image_job::Job job;
    job.image_id = static_cast<std::uint16_t>(0x1000 * (state.range(0) + 1));
    std::uint32_t ticks = 0;
    double host_seconds = 0;
    for (auto _ : state) {
        ++job.image_id;
        const std::uint32_t before = ws.Tick();
        const auto begun = std::chrono::steady_clock::now();
        if (!image_job::Run(ws, job)) {
            state.SkipWithError("the job did not complete");
            return;
        }
        host_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        ticks += ws.Tick() - before;
        firmware_test::ConsoleTake();
    }
    ThreadsPlace(all);
    const double simulated_seconds = ticks * SECONDS_PER_TICK;
    const double jobs = static_cast<double>(state.iterations());
    state.counters["simulated_s_per_job"] = simulated_seconds / jobs;
    state.counters["host_s_per_job"] = host_seconds / jobs;
    state.counters["speedup"] = host_seconds > 0 ? simulated_seconds / host_seconds : 0;
}
BENCHMARK(BM_ImageJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
