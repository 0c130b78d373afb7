// The image job of the system tests (protocol, flush, a plate image with a test pattern through
// IMAGE_COMPLETE, its end), run on the whole firmware in simulated time with frames injected
// through the host port's simulated workstation. Host time is measured against the simulated
// time the job spans, in the same run; "speedup" is how many times faster than the machine time
// it represents the job ran (goal: at least 300, on any core).
//
// Every firmware context runs on the kernel's one CPU thread; the job's driver (this thread)
// and the host port's helper threads are the others. The job runs twice: on any core (/0), and
// with every thread of the process on one core (/1).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "bench_cores.h"
#include "support/firmware.h"
#include "support/image_job.h"

namespace {

constexpr double SECONDS_PER_TICK = 0.05;
constexpr double SPEEDUP_GOAL = 300;
double g_speedup[2] = {}; // by placement: any core, one core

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
    std::optional<bench_cores::OnCores> placed;
    if (state.range(0) == 1)
        placed.emplace(1);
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
    placed.reset();
    const double simulated_seconds = ticks * SECONDS_PER_TICK;
    const double jobs = static_cast<double>(state.iterations());
    state.counters["simulated_s_per_job"] = simulated_seconds / jobs;
    state.counters["host_s_per_job"] = host_seconds / jobs;
    const double speedup = host_seconds > 0 ? simulated_seconds / host_seconds : 0;
    state.counters["speedup"] = speedup;
    g_speedup[state.range(0)] = speedup;
}
BENCHMARK(BM_ImageJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    bench_cores::Allowed(); // the cores as the program started, before any placement
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const char* const placements[] = {"any core", "one core"};
    for (int i = 0; i < 2; ++i) {
        if (g_speedup[i] > 0) {
            std::printf("image job on %s: %.0f times faster than machine time (target >= %.0f)%s\n",
                        placements[i], g_speedup[i], SPEEDUP_GOAL,
                        g_speedup[i] >= SPEEDUP_GOAL ? "" : "  ** under target **");
        }
    }
    return 0;
}
