// Cost of one command and its state answer between two tasks, against the
// bare kernel round trip.
//
// The kernel is booted once, in simulated time, with the messaging pools and
// what they stand on (the system pool, error lists, the registry) and two
// pairs of tasks:
//   - bare: two tasks of equal priority exchanging one-word messages over two
//     queues (A -> B -> A), the baseline;
//   - messages: the client takes a record (MSG_Request), makes it command 5201
//     with one integer and its reply queue and sends it (MSG_Send); the server
//     receives it (MSG_Receive), turns it into a state answer carrying the
//     integer plus one and sends it to the reply queue; the client polls its
//     reply queue for the answer (MSG_CheckForCmd, as a client that also takes
//     commands does) and releases it (MSG_Release).
// The target is at most 1.5 times the bare round trip. The benchmark thread
// starts each batch through an interrupt whose HISR posts the batch size to
// the first task of a pair, then waits until all is idle.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "host/kernel.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr INT BARE_VECTOR = 20;
constexpr INT MSG_VECTOR = 21;
constexpr OPTION TASK_PRIORITY = 100;
constexpr UNSIGNED STACK_SIZE = 4096;
constexpr u16 BENCH_COMMAND = 5201;
constexpr u16 BENCH_SERVER_ID = 52;

alignas(16) u8 g_memory[NUC_SYSMEM_BYTES + 64];
alignas(16) u8 g_stacks[6][STACK_SIZE];

UNSIGNED g_area[6][8];
NU_QUEUE g_bare_start;
NU_QUEUE g_bare_q1;
NU_QUEUE g_bare_q2;
NU_QUEUE g_msg_start;
NU_QUEUE g_msg_server_q;
NU_QUEUE g_msg_reply_q;
NU_TASK g_bare_a;
NU_TASK g_bare_b;
NU_TASK g_msg_client;
NU_TASK g_msg_server;
NU_HISR g_bare_hisr;
NU_HISR g_msg_hisr;

// Written by firmware contexts, read by the benchmark thread only while the
// firmware is idle.
UNSIGNED g_batch = 0;
UNSIGNED g_bare_trips = 0;
UNSIGNED g_msg_trips = 0;
UNSIGNED g_errors = 0; // failed services and wrong answers

void check(bool ok) {
    if (!ok)
        ++g_errors;
}

void start_batch(NU_QUEUE* queue) {
    UNSIGNED n = g_batch;
    check(NU_Send_To_Queue(queue, &n, 1, NU_NO_SUSPEND) == NU_SUCCESS);
}
void bare_hisr() {
    start_batch(&g_bare_start);
}
void msg_hisr() {
    start_batch(&g_msg_start);
}
void bare_lisr(INT) {
    check(NU_Activate_HISR(&g_bare_hisr) == NU_SUCCESS);
}
void msg_lisr(INT) {
    check(NU_Activate_HISR(&g_msg_hisr) == NU_SUCCESS);
}

UNSIGNED wait_batch(NU_QUEUE* queue) {
    UNSIGNED n = 0;
    UNSIGNED got = 0;
    check(NU_Receive_From_Queue(queue, &n, 1, &got, NU_SUSPEND) == NU_SUCCESS);
    return n;
}

// ---- Bare kernel ------------------------------------------------------------------------------

void bare_a(UNSIGNED, VOID*) {
    for (;;) {
        const UNSIGNED n = wait_batch(&g_bare_start);
        for (UNSIGNED i = 0; i < n; ++i) {
            UNSIGNED request = i;
            UNSIGNED reply = 0;
            UNSIGNED got = 0;
            check(NU_Send_To_Queue(&g_bare_q1, &request, 1, NU_SUSPEND) == NU_SUCCESS);
            check(NU_Receive_From_Queue(&g_bare_q2, &reply, 1, &got, NU_SUSPEND) == NU_SUCCESS);
            check(reply == request + 1);
        }
        g_bare_trips += n;
    }
}

void bare_b(UNSIGNED, VOID*) {
    for (;;) {
        UNSIGNED request = 0;
        UNSIGNED got = 0;
        check(NU_Receive_From_Queue(&g_bare_q1, &request, 1, &got, NU_SUSPEND) == NU_SUCCESS);
        UNSIGNED reply = request + 1;
        check(NU_Send_To_Queue(&g_bare_q2, &reply, 1, NU_SUSPEND) == NU_SUCCESS);
    }
}

// ---- Messaging ----------------------------------------------------------------------------------

void msg_client(UNSIGNED, VOID*) {
    for (;;) {
        const UNSIGNED n = wait_batch(&g_msg_start);
        for (UNSIGNED i = 0; i < n; ++i) {
            MsgRecord* msg = nullptr;
            MSG_Request(&msg);
            MSG_CmdSetup(msg, BENCH_COMMAND, &g_msg_reply_q, 0, 1, P_INTEGER, i);
            MSG_Send(msg, &g_msg_server_q);

            MsgRecord* cmd = nullptr;
            MsgRecord* answer = nullptr;
            check(MSG_CheckForCmd(&cmd, &answer, &g_msg_reply_q, BENCH_SERVER_ID, -1) == 0);
            u16 code = 0;
            uword value = 0;
            MSG_CmdCodeGet(answer, &code);
            MSG_StateParamGet(answer, 0, &value);
            check(code == BENCH_COMMAND && value == i + 1);
            MSG_Release(answer);
        }
        g_msg_trips += n;
    }
}

void msg_server(UNSIGNED, VOID*) {
    for (;;) {
        MsgRecord* cmd = nullptr;
        check(MSG_Receive(&cmd, &g_msg_server_q, BENCH_SERVER_ID, -1) == 0);
        uword value = 0;
        NU_QUEUE* reply = nullptr;
        MSG_CmdParamGet(cmd, 0, &value);
        MSG_ReplyQueueGet(cmd, &reply);
        MSG_StateSetup(cmd, 1, 0, 1, P_INTEGER, value + 1);
        MSG_Send(cmd, reply);
    }
}

void bench_init(VOID*) {
    NUC_Initialize(g_memory);
    ERR_Initialize();
    PRD_Initialize();
    MSG_Initialize();

    NU_QUEUE* queues[] = {&g_bare_start, &g_bare_q1,      &g_bare_q2,
                          &g_msg_start,  &g_msg_server_q, &g_msg_reply_q};
    const char* names[] = {"BSTART", "BPING", "BPONG", "MSTART", "MSERVQ", "MREPLYQ"};
    for (int i = 0; i < 6; ++i) {
        check(NU_Create_Queue(queues[i], names[i], g_area[i], 8, NU_FIXED_SIZE, 1, NU_FIFO) ==
              NU_SUCCESS);
    }
    check(NU_Create_HISR(&g_bare_hisr, "BSTART", bare_hisr, 2, g_stacks[0], STACK_SIZE) ==
          NU_SUCCESS);
    check(NU_Create_HISR(&g_msg_hisr, "MSTART", msg_hisr, 2, g_stacks[1], STACK_SIZE) ==
          NU_SUCCESS);
    NU_LISR old = nullptr;
    check(NU_Register_LISR(BARE_VECTOR, bare_lisr, &old) == NU_SUCCESS);
    check(NU_Register_LISR(MSG_VECTOR, msg_lisr, &old) == NU_SUCCESS);
    NU_TASK* tasks[] = {&g_bare_a, &g_bare_b, &g_msg_client, &g_msg_server};
    NU_TASK_ENTRY entries[] = {bare_a, bare_b, msg_client, msg_server};
    const char* task_names[] = {"BTASKA", "BTASKB", "MCLIENT", "MSERVER"};
    for (int i = 0; i < 4; ++i) {
        check(NU_Create_Task(tasks[i], task_names[i], entries[i], 0, nullptr, g_stacks[2 + i],
                             STACK_SIZE, TASK_PRIORITY, 0, NU_PREEMPT, NU_START) == NU_SUCCESS);
    }
}

// ---- Benchmarks ---------------------------------------------------------------------------------

double elapsed_ns(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::nano>(to - from).count();
}

// Runs one batch of round trips through `vector`; the time it took in ns.
double run_batch(INT vector) {
    const auto t0 = Clock::now();
    HOST_InterruptRaise(vector);
    SIM_RunUntilIdle();
    return elapsed_ns(t0, Clock::now());
}

// Ratios of the repetitions (a fixed number of iterations each, so every
// call is one repetition), for the summary.
std::vector<double> g_ratios;
double g_bare_ns = 0;
double g_msg_ns = 0;

// One iteration is one bare round trip and one message round trip. The two
// kinds take turns batch by batch (each going first every other time), so
// that both meet the same load from the rest of the machine.
void BM_MsgVsBare(benchmark::State& state) {
    const auto batch = static_cast<benchmark::IterationCount>(state.range(0));
    g_batch = static_cast<UNSIGNED>(batch);
    const UNSIGNED bare_before = g_bare_trips;
    const UNSIGNED msg_before = g_msg_trips;
    const UNSIGNED errors = g_errors;
    double bare = 0;
    double msg = 0;
    bool bare_first = true;
    while (state.KeepRunningBatch(batch)) {
        if (bare_first) {
            bare += run_batch(BARE_VECTOR);
            msg += run_batch(MSG_VECTOR);
        } else {
            msg += run_batch(MSG_VECTOR);
            bare += run_batch(BARE_VECTOR);
        }
        bare_first = !bare_first;
    }
    const auto trips = static_cast<UNSIGNED>(state.iterations());
    if (g_bare_trips - bare_before != trips || g_msg_trips - msg_before != trips) {
        state.SkipWithError("not every round trip was made");
        return;
    }
    if (g_errors != errors) {
        state.SkipWithError("a service failed or an answer was wrong");
        return;
    }
    g_bare_ns = bare / trips;
    g_msg_ns = msg / trips;
    g_ratios.push_back(g_msg_ns / g_bare_ns);
    state.counters["bare_ns"] = g_bare_ns;
    state.counters["msg_ns"] = g_msg_ns;
    state.counters["msg_vs_bare"] = g_msg_ns / g_bare_ns;
}

BENCHMARK(BM_MsgVsBare)->Arg(1000)->Iterations(20000)->UseRealTime()->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    HOST_KernelInitialize(HostTime::Simulated, bench_init, nullptr);
    HOST_KernelStart();
    SIM_RunUntilIdle(); // every task now waits for its first batch
    if (g_errors != 0) {
        std::fprintf(stderr, "msg_bench: %lu services failed at boot\n", g_errors);
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (!g_ratios.empty()) {
        std::sort(g_ratios.begin(), g_ratios.end());
        const double median = g_ratios[g_ratios.size() / 2];
        std::printf("message round trip %.0f ns, bare kernel round trip %.0f ns (last run); "
                    "median ratio of %zu runs %.2fx (target <= 1.5x)%s\n",
                    g_msg_ns, g_bare_ns, g_ratios.size(), median,
                    median <= 1.5 ? "" : "  ** over target **");
    }
    return 0;
}
