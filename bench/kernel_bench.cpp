// Cost of the host kernel's CPU hand-over and of simulated time.
//
// The kernel can be booted once per process, so this program boots it once
// in simulated time, before any benchmark runs, with every task and object
// the benchmarks need. Each hand-over figure is measured with every thread of
// the process on one core (/1) and on two cores (/2):
//   - BM_PlainPingPong:     baseline, two host threads handing a turn back and
//                           forth with a mutex and a condition variable.
//   - BM_FutexPingPong:     the futex floor, the same with two POSIX semaphores
//                           (a wait that sleeps in the host at once, no spinning).
//   - BM_SemaphorePingPong: third baseline, the same with two std::binary_semaphore.
//   - BM_KernelRoundTrip:   two tasks of equal priority exchanging one-word
//                           messages over two queues; one round trip is
//                           A -> B -> A. The target is at most 0.2 times the
//                           futex floor on the same cores.
//   - BM_SimulatedHour:     one hour of machine time (72,000 ticks) with a
//                           1-tick periodic timer waking a task through an
//                           event group. The target is at most 0.5 s per hour.

#include <benchmark/benchmark.h>
#include <semaphore.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <semaphore>
#include <thread>

#include "bench_cores.h"
#include "host/kernel.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- Firmware side ------------------------------------------------------------------------------

constexpr INT START_VECTOR = 20; // the benchmark thread's "start a batch" interrupt
constexpr OPTION PINGPONG_PRIORITY = 100;
constexpr OPTION WAKER_PRIORITY = 100;
constexpr UNSIGNED TASK_STACK_SIZE = 4096;
constexpr UNSIGNED HOUR_TICKS = 3600 * 1000 / HOST_TICK_MS; // 72,000
constexpr UNSIGNED WAKE_FLAG = 0x1;

alignas(16) unsigned char g_stack_a[TASK_STACK_SIZE];
alignas(16) unsigned char g_stack_b[TASK_STACK_SIZE];
alignas(16) unsigned char g_stack_waker[TASK_STACK_SIZE];
alignas(16) unsigned char g_stack_hisr[TASK_STACK_SIZE];

UNSIGNED g_area_start[4];
UNSIGNED g_area_q1[4];
UNSIGNED g_area_q2[4];

NU_TASK g_task_a;
NU_TASK g_task_b;
NU_TASK g_task_waker;
NU_QUEUE g_q_start; // round trips for A to make
NU_QUEUE g_q1;      // A -> B
NU_QUEUE g_q2;      // B -> A
NU_HISR g_start_hisr;
NU_EVENT_GROUP g_wake_group;
NU_TIMER g_tick_timer;

// Written by firmware contexts, read by the benchmark thread only while the
// firmware is idle; the kernel's lock orders the two.
UNSIGNED g_batch = 0;          // round trips per start interrupt
UNSIGNED g_round_trips = 0;    // completed by A
UNSIGNED g_bad_replies = 0;    // replies that were not the request plus one
UNSIGNED g_service_errors = 0; // kernel services that did not succeed
UNSIGNED g_wakeups = 0;        // wake-ups of the waker task

void check(STATUS s) {
    if (s != NU_SUCCESS)
        ++g_service_errors;
}

void start_lisr(INT) {
    check(NU_Activate_HISR(&g_start_hisr));
}

void start_hisr() {
    UNSIGNED n = g_batch;
    check(NU_Send_To_Queue(&g_q_start, &n, 1, NU_NO_SUSPEND));
}

// A: on each start message, makes that many round trips with B.
void task_a(UNSIGNED, VOID*) {
    for (;;) {
        UNSIGNED n = 0;
        UNSIGNED got = 0;
        check(NU_Receive_From_Queue(&g_q_start, &n, 1, &got, NU_SUSPEND));
        for (UNSIGNED i = 0; i < n; ++i) {
            UNSIGNED request = i;
            UNSIGNED reply = 0;
            check(NU_Send_To_Queue(&g_q1, &request, 1, NU_SUSPEND));
            check(NU_Receive_From_Queue(&g_q2, &reply, 1, &got, NU_SUSPEND));
            if (reply != request + 1)
                ++g_bad_replies;
        }
        g_round_trips += n;
    }
}

// B: answers every request with the request plus one.
void task_b(UNSIGNED, VOID*) {
    for (;;) {
        UNSIGNED request = 0;
        UNSIGNED got = 0;
        check(NU_Receive_From_Queue(&g_q1, &request, 1, &got, NU_SUSPEND));
        UNSIGNED reply = request + 1;
        check(NU_Send_To_Queue(&g_q2, &reply, 1, NU_SUSPEND));
    }
}

void tick_timer_routine(UNSIGNED) {
    check(NU_Set_Events(&g_wake_group, WAKE_FLAG, NU_OR));
}

// Counts the periodic timer's wake-ups.
void task_waker(UNSIGNED, VOID*) {
    for (;;) {
        UNSIGNED flags = 0;
        check(NU_Retrieve_Events(&g_wake_group, WAKE_FLAG, NU_OR_CONSUME, &flags, NU_SUSPEND));
        ++g_wakeups;
    }
}

void bench_init(VOID*) {
    check(NU_Create_Queue(&g_q_start, "BSTART", g_area_start, 4, NU_FIXED_SIZE, 1, NU_FIFO));
    check(NU_Create_Queue(&g_q1, "BPING", g_area_q1, 4, NU_FIXED_SIZE, 1, NU_FIFO));
    check(NU_Create_Queue(&g_q2, "BPONG", g_area_q2, 4, NU_FIXED_SIZE, 1, NU_FIFO));
    check(
        NU_Create_HISR(&g_start_hisr, "BSTART", start_hisr, 2, g_stack_hisr, sizeof g_stack_hisr));
    NU_LISR old = nullptr;
    check(NU_Register_LISR(START_VECTOR, start_lisr, &old));
    check(NU_Create_Task(&g_task_a, "BTASKA", task_a, 0, nullptr, g_stack_a, sizeof g_stack_a,
                         PINGPONG_PRIORITY, 0, NU_PREEMPT, NU_START));
    check(NU_Create_Task(&g_task_b, "BTASKB", task_b, 0, nullptr, g_stack_b, sizeof g_stack_b,
                         PINGPONG_PRIORITY, 0, NU_PREEMPT, NU_START));
    check(NU_Create_Event_Group(&g_wake_group, "BWAKE"));
    check(NU_Create_Task(&g_task_waker, "BWAKER", task_waker, 0, nullptr, g_stack_waker,
                         sizeof g_stack_waker, WAKER_PRIORITY, 0, NU_PREEMPT, NU_START));
    // The clock moves only in BM_SimulatedHour, so the timer is quiet elsewhere.
    check(NU_Create_Timer(&g_tick_timer, "BTICK", tick_timer_routine, 0, 1, 1, NU_ENABLE_TIMER));
}

// ---- Results kept for the summary ---------------------------------------------------------------

constexpr int MAX_CORES = 2;
// Per round trip, last run, by the number of cores the threads ran on (index 1 or 2).
double g_plain_ns[MAX_CORES + 1] = {};
double g_futex_ns[MAX_CORES + 1] = {};
double g_semaphore_ns[MAX_CORES + 1] = {};
double g_kernel_ns[MAX_CORES + 1] = {};
double g_hour_s = 0; // wall time per simulated hour, last run

double elapsed_ns(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::nano>(to - from).count();
}

// ---- Baselines
// -----------------------------------------------------------------------------------

// One round trip: this thread hands the turn to the partner, the partner hands it back.
void BM_PlainPingPong(benchmark::State& state) {
    const int cores = static_cast<int>(state.range(0));
    bench_cores::OnCores placed(cores);
    if (!placed.ok) {
        state.SkipWithError("fewer cores than asked for");
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    int turn = 0; // 0: this thread, 1: the partner, -1: the partner stops
    std::thread partner([&] {
        std::unique_lock lk(m);
        for (;;) {
            cv.wait(lk, [&] { return turn != 0; });
            if (turn < 0)
                return;
            turn = 0;
            lk.unlock();
            cv.notify_one();
            lk.lock();
        }
    });
    auto t0 = Clock::now();
    for (auto _ : state) {
        std::unique_lock lk(m);
        turn = 1;
        lk.unlock();
        cv.notify_one();
        lk.lock();
        cv.wait(lk, [&] { return turn == 0; });
    }
    auto t1 = Clock::now();
    {
        std::lock_guard lk(m);
        turn = -1;
    }
    cv.notify_one();
    partner.join();
    g_plain_ns[cores] = elapsed_ns(t0, t1) / static_cast<double>(state.iterations());
    state.counters["ns_per_round_trip"] = g_plain_ns[cores];
}

void BM_FutexPingPong(benchmark::State& state) {
    const int cores = static_cast<int>(state.range(0));
    bench_cores::OnCores placed(cores);
    if (!placed.ok) {
        state.SkipWithError("fewer cores than asked for");
        return;
    }
    sem_t to_partner;
    sem_t to_me;
    sem_init(&to_partner, 0, 0);
    sem_init(&to_me, 0, 0);
    bool stop = false;
    std::thread partner([&] {
        for (;;) {
            while (sem_wait(&to_partner) != 0) {
            }
            if (stop)
                return;
            sem_post(&to_me);
        }
    });
    auto t0 = Clock::now();
    for (auto _ : state) {
        sem_post(&to_partner);
        while (sem_wait(&to_me) != 0) {
        }
    }
    auto t1 = Clock::now();
    stop = true;
    sem_post(&to_partner);
    partner.join();
    sem_destroy(&to_partner);
    sem_destroy(&to_me);
    g_futex_ns[cores] = elapsed_ns(t0, t1) / static_cast<double>(state.iterations());
    state.counters["ns_per_round_trip"] = g_futex_ns[cores];
}

void BM_SemaphorePingPong(benchmark::State& state) {
    const int cores = static_cast<int>(state.range(0));
    bench_cores::OnCores placed(cores);
    if (!placed.ok) {
        state.SkipWithError("fewer cores than asked for");
        return;
    }
    std::binary_semaphore to_partner{0};
    std::binary_semaphore to_me{0};
    bool stop = false;
    std::thread partner([&] {
        for (;;) {
            to_partner.acquire();
            if (stop)
                return;
            to_me.release();
        }
    });
    auto t0 = Clock::now();
    for (auto _ : state) {
        to_partner.release();
        to_me.acquire();
    }
    auto t1 = Clock::now();
    stop = true;
    to_partner.release();
    partner.join();
    g_semaphore_ns[cores] = elapsed_ns(t0, t1) / static_cast<double>(state.iterations());
    state.counters["ns_per_round_trip"] = g_semaphore_ns[cores];
}

// ---- Kernel
// --------------------------------------------------------------------------------------

// One iteration is one round trip; the benchmark thread starts A on a batch
// of round trips through an interrupt and waits until the firmware is idle.
void BM_KernelRoundTrip(benchmark::State& state) {
    const auto batch = static_cast<benchmark::IterationCount>(state.range(0));
    const int cores = static_cast<int>(state.range(1));
    bench_cores::OnCores placed(cores);
    if (!placed.ok) {
        state.SkipWithError("fewer cores than asked for");
        return;
    }
    g_batch = static_cast<UNSIGNED>(batch);
    const UNSIGNED trips_before = g_round_trips;
    const UNSIGNED errors_before = g_service_errors + g_bad_replies;
    auto t0 = Clock::now();
    while (state.KeepRunningBatch(batch)) {
        HOST_InterruptRaise(START_VECTOR);
        SIM_RunUntilIdle();
    }
    auto t1 = Clock::now();
    const UNSIGNED trips = g_round_trips - trips_before;
    if (trips != static_cast<UNSIGNED>(state.iterations())) {
        state.SkipWithError("task A did not make every round trip");
        return;
    }
    if (g_service_errors + g_bad_replies != errors_before) {
        state.SkipWithError("a kernel service failed or a reply was wrong");
        return;
    }
    const double ns = elapsed_ns(t0, t1) / static_cast<double>(trips);
    g_kernel_ns[cores] = ns;
    state.counters["ns_per_round_trip"] = ns;
    if (g_futex_ns[cores] > 0)
        state.counters["vs_futex"] = ns / g_futex_ns[cores];
    if (g_plain_ns[cores] > 0)
        state.counters["vs_plain"] = ns / g_plain_ns[cores];
    if (g_semaphore_ns[cores] > 0)
        state.counters["vs_semaphore"] = ns / g_semaphore_ns[cores];
}

// One iteration is one simulated hour.
void BM_SimulatedHour(benchmark::State& state) {
    double total_s = 0;
    for (auto _ : state) {
        const UNSIGNED before = g_wakeups;
        auto t0 = Clock::now();
        SIM_Advance(HOUR_TICKS);
        auto t1 = Clock::now();
        total_s += elapsed_ns(t0, t1) / 1e9;
        if (g_wakeups - before != HOUR_TICKS) {
            char text[96];
            std::snprintf(text, sizeof text, "the task woke %lu times in an hour, not %lu",
                          g_wakeups - before, HOUR_TICKS);
            state.SkipWithError(text);
            return;
        }
    }
    if (g_service_errors != 0) {
        state.SkipWithError("a kernel service failed");
        return;
    }
    g_hour_s = total_s / static_cast<double>(state.iterations());
    state.counters["wall_s_per_hour"] = g_hour_s;
    state.counters["ns_per_tick"] = g_hour_s * 1e9 / HOUR_TICKS;
}

BENCHMARK(BM_PlainPingPong)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK(BM_FutexPingPong)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK(BM_SemaphorePingPong)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK(BM_KernelRoundTrip)->Args({1000, 1})->Args({1000, 2})->UseRealTime();
BENCHMARK(BM_SimulatedHour)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    bench_cores::Allowed(); // the cores as the program started, before any placement
    HOST_KernelInitialize(HostTime::Simulated, bench_init, nullptr);
    HOST_KernelStart();
    SIM_RunUntilIdle(); // every task now waits for its first message or event
    if (g_service_errors != 0) {
        std::fprintf(stderr, "kernel_bench: %lu kernel services failed at boot\n",
                     g_service_errors);
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (int cores = 1; cores <= MAX_CORES; ++cores) {
        const double kernel = g_kernel_ns[cores];
        const double futex = g_futex_ns[cores];
        if (kernel > 0 && futex > 0) {
            std::printf("%d core%s: kernel round trip %.0f ns, futex ping-pong %.0f ns: %.3fx "
                        "(target <= 0.2x)%s\n",
                        cores, cores == 1 ? "" : "s", kernel, futex, kernel / futex,
                        kernel <= 0.2 * futex ? "" : "  ** over target **");
        }
        if (kernel > 0 && g_plain_ns[cores] > 0) {
            std::printf("%d core%s: kernel round trip %.0f ns, condition-variable ping-pong "
                        "%.0f ns: %.3fx\n",
                        cores, cores == 1 ? "" : "s", kernel, g_plain_ns[cores],
                        kernel / g_plain_ns[cores]);
        }
    }
    if (g_hour_s > 0) {
        std::printf("simulated hour %.3f s of wall time (target <= 0.5 s)%s\n", g_hour_s,
                    g_hour_s <= 0.5 ? "" : "  ** over target **");
    }
    return 0;
}
