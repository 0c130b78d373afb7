// Accuracy of the real-time tick.
//
// Boots the kernel in real time. On each run, a task aligns itself on a tick
// with one NU_Sleep(1), then sleeps one tick 200 times, reading the host's
// steady clock at every wake. Reported: the mean tick period (target 50 ms),
// the drift of the 200th wake against the first, |(t_200 - t_0) - 200 x 50 ms|
// (target under 1 ms over those 10 s), and the worst single period's
// deviation from 50 ms.
//
// The benchmark thread is a plain host thread: it starts the task through an
// interrupt and waits on an atomic flag that the task sets when it is done.
//
// Baseline in the same run (BM_BareSleeperPeriod): a bare host thread that
// sleeps to 200 absolute 50 ms boundaries, measured the same way.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "host/kernel.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr INT START_VECTOR = 21;
constexpr int PERIODS = 200;
constexpr OPTION SLEEPER_PRIORITY = 10;
constexpr UNSIGNED TASK_STACK_SIZE = 4096;

alignas(16) unsigned char g_stack_sleeper[TASK_STACK_SIZE];
alignas(16) unsigned char g_stack_hisr[TASK_STACK_SIZE];

NU_TASK g_sleeper;
NU_HISR g_start_hisr;
NU_SEMAPHORE g_start;

Clock::time_point g_wakes[PERIODS + 1]; // t_0 .. t_200, written by the task
std::atomic<bool> g_done{false};
std::atomic<unsigned> g_service_errors{0};

void check(STATUS s) {
    if (s != NU_SUCCESS)
        g_service_errors.fetch_add(1);
}

void start_lisr(INT) {
    check(NU_Activate_HISR(&g_start_hisr));
}

void start_hisr() {
    check(NU_Release_Semaphore(&g_start));
}

void sleeper(UNSIGNED, VOID*) {
    for (;;) {
        check(NU_Obtain_Semaphore(&g_start, NU_SUSPEND));
        NU_Sleep(1); // wake on a tick boundary
        g_wakes[0] = Clock::now();
        for (int i = 1; i <= PERIODS; ++i) {
            NU_Sleep(1);
            g_wakes[i] = Clock::now();
        }
        g_done.store(true, std::memory_order_release);
        g_done.notify_all();
    }
}

void bench_init(VOID*) {
    check(NU_Create_Semaphore(&g_start, "BSTART", 0, NU_FIFO));
    check(
        NU_Create_HISR(&g_start_hisr, "BSTART", start_hisr, 2, g_stack_hisr, sizeof g_stack_hisr));
    NU_LISR old = nullptr;
    check(NU_Register_LISR(START_VECTOR, start_lisr, &old));
    check(NU_Create_Task(&g_sleeper, "BSLEEP", sleeper, 0, nullptr, g_stack_sleeper,
                         sizeof g_stack_sleeper, SLEEPER_PRIORITY, 0, NU_PREEMPT, NU_START));
}

// Last run's figures, for the summary line.
double g_mean_ms = 0;
double g_drift_ms = -1;
double g_worst_ms = 0;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void BM_TickPeriod(benchmark::State& state) {
    double mean = 0;
    double drift = 0;
    double worst = 0;
    for (auto _ : state) {
        g_done.store(false);
        HOST_InterruptRaise(START_VECTOR);
        g_done.wait(false, std::memory_order_acquire);
        const double span = ms_between(g_wakes[0], g_wakes[PERIODS]);
        mean = span / PERIODS;
        drift = std::fabs(span - PERIODS * static_cast<double>(HOST_TICK_MS));
        worst = 0;
        for (int i = 1; i <= PERIODS; ++i) {
            const double period = ms_between(g_wakes[i - 1], g_wakes[i]);
            worst = std::fmax(worst, std::fabs(period - static_cast<double>(HOST_TICK_MS)));
        }
    }
    if (g_service_errors.load() != 0) {
        state.SkipWithError("a kernel service failed");
        return;
    }
    state.counters["mean_period_ms"] = mean;
    state.counters["drift_ms"] = drift;
    state.counters["worst_period_error_ms"] = worst;
    g_mean_ms = mean;
    g_drift_ms = drift;
    g_worst_ms = worst;
}

// The same figures for a plain thread sleeping to each boundary.
double g_bare_drift_ms = -1;
double g_bare_worst_ms = 0;

void BM_BareSleeperPeriod(benchmark::State& state) {
    Clock::time_point wakes[PERIODS + 1];
    for (auto _ : state) {
        std::thread([&] {
            auto next = Clock::now() + std::chrono::milliseconds(HOST_TICK_MS);
            for (int i = 0; i <= PERIODS; ++i) {
                std::this_thread::sleep_until(next);
                wakes[i] = Clock::now();
                next += std::chrono::milliseconds(HOST_TICK_MS);
            }
        }).join();
    }
    const double span = ms_between(wakes[0], wakes[PERIODS]);
    g_bare_drift_ms = std::fabs(span - PERIODS * static_cast<double>(HOST_TICK_MS));
    g_bare_worst_ms = 0;
    for (int i = 1; i <= PERIODS; ++i) {
        const double period = ms_between(wakes[i - 1], wakes[i]);
        g_bare_worst_ms =
            std::fmax(g_bare_worst_ms, std::fabs(period - static_cast<double>(HOST_TICK_MS)));
    }
    state.counters["mean_period_ms"] = span / PERIODS;
    state.counters["drift_ms"] = g_bare_drift_ms;
    state.counters["worst_period_error_ms"] = g_bare_worst_ms;
}

BENCHMARK(BM_BareSleeperPeriod)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TickPeriod)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    HOST_KernelInitialize(HostTime::Real, bench_init, nullptr);
    if (g_service_errors.load() != 0) {
        std::fprintf(stderr, "tick_bench: %u kernel services failed at boot\n",
                     g_service_errors.load());
        return 1;
    }
    HOST_KernelStart();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    HOST_TickStop();
    if (g_drift_ms >= 0) {
        std::printf("tick: mean period %.4f ms (target 50), drift %.4f ms over %d ticks "
                    "(target < 1 ms)%s, worst single period off by %.3f ms\n",
                    g_mean_ms, g_drift_ms, PERIODS, g_drift_ms < 1.0 ? "" : "  ** over target **",
                    g_worst_ms);
    }
    if (g_bare_drift_ms >= 0) {
        std::printf("bare sleeper: drift %.4f ms over %d periods, worst single period off by "
                    "%.3f ms\n",
                    g_bare_drift_ms, PERIODS, g_bare_worst_ms);
    }
    return 0;
}
