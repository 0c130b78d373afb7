// Kernel: tasks as contexts on the one CPU thread. Blocking host calls run on a helper thread,
// interrupts from host threads wake a sleeping CPU, a stack overflow names its task, and tasks
// that come and go leave nothing behind.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/kernel_fixture.h"

namespace {

using namespace kernel_test;
using namespace std::chrono_literals;

// Waits (bounded) until the firmware has no task left inside a blocking host call, then until
// it is idle: a call's return reaches the CPU on its own, after the test thread's last look.
void SettleAfterHostCalls() {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (HOST_TasksInHost() != 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(HOST_TasksInHost(), 0u) << "a blocking call never came back";
    SIM_RunUntilIdle();
}

// ---- Blocking host calls -------------------------------------------------------------------

std::atomic<bool> g_release{false};

// The call waits in the host until another task (which runs meanwhile) lets it go.
int WaitForRelease() {
    g_release.wait(false);
    return HOST_CallerKind() == HostCaller::HostThread ? 42 : -1;
}

struct HostCallCase {
    const char* name;
    std::string (*call)(); // made by task A; what it makes of the outcome
    const char* outcome;
};

const HostCallCase kHostCalls[] = {
    {"ReturnsItsValue",
     [] { return "value " + Str(HOST_BlockingCall([] { return WaitForRelease(); })); }, "value 42"},
    {"KeepsErrno",
     [] {
         const int r = HOST_BlockingCall([] {
             WaitForRelease();
             errno = ENOTCONN;
             return -1;
         });
         return "value " + Str(r) + " errno " + Str(errno == ENOTCONN ? 1 : 0);
     },
     "value -1 errno 1"},
    {"ThrowsInTheTask",
     [] {
         try {
             HOST_BlockingCall([] {
                 WaitForRelease();
                 throw std::runtime_error("peer gone");
             });
         } catch (const std::runtime_error& e) {
             return std::string("caught ") + e.what();
         }
         return std::string("nothing thrown");
     },
     "caught peer gone"},
};

void PrintTo(const HostCallCase& c, std::ostream* os) {
    *os << c.name;
}

class KernelHostCallOnHelper : public ::testing::TestWithParam<HostCallCase> {};

// A (priority 10) waits in the host; B (priority 20) runs meanwhile, sees A blocked in the
// host, and lets A's call end. A then outranks B at once.
TEST_P(KernelHostCallOnHelper, LetsAnotherTaskRunAndHandsTheOutcomeBack) {
    static NU_TASK a, b;
    static HostCallCase c;
    c = GetParam();
    Boot([] {
        Spawn(&a, "A", 10, [] {
            Log("A calls");
            Log("A " + c.call());
        });
        Spawn(&b, "B", 20, [] {
            Log("B sees A " + Str(StatusOf(&a)) + ", in host " + Str(HOST_TasksInHost()));
            g_release = true;
            g_release.notify_all();
            NU_Sleep(1); // gives the CPU up until the call is surely back
            Log("B again");
        });
    });
    SIM_RunUntilIdle();
    SettleAfterHostCalls();
    SIM_Advance(1);
    EXPECT_THAT(g_log, ElementsAre("A calls", "B sees A " + Str(NU_HOST_SUSPEND) + ", in host 1",
                                   std::string("A ") + c.outcome, "B again"));
}

INSTANTIATE_TEST_SUITE_P(, KernelHostCallOnHelper, ::testing::ValuesIn(kHostCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// Outside a task (here the start-up routine and a LISR) a blocking call runs in place.
TEST(KernelHostCall, OutsideATaskRunsInPlace) {
    Boot([] {
        const auto kind = HOST_BlockingCall([] { return HOST_CallerKind(); });
        Log(std::string("init ") + (kind == HostCaller::OtherContext ? "in place" : "elsewhere"));
    });
    OnCpu([] {
        const auto kind = HOST_BlockingCall([] { return HOST_CallerKind(); });
        Log(std::string("lisr ") + (kind == HostCaller::OtherContext ? "in place" : "elsewhere"));
    });
    EXPECT_THAT(g_log, ElementsAre("init in place", "lisr in place"));
}

// ---- Interrupts from host threads while the CPU sleeps ---------------------------------------

NU_SEMAPHORE g_semaphore;
NU_HISR g_hisr;
std::atomic<int> g_woken{0};
std::atomic<bool> g_lisr_ran{false};

class KernelSleepingCpu : public ::testing::TestWithParam<HostTime> {};

// Every task waits; nobody drives the firmware. An interrupt raised by a host thread wakes the
// CPU by itself: the raiser comes back once its LISR has run, and the waiting task runs.
TEST_P(KernelSleepingCpu, WakesForAnInterruptRaisedByAHostThread) {
    static NU_TASK waiter;
    HOST_KernelInitialize(
        GetParam(),
        [](VOID*) {
            NU_Create_Semaphore(&g_semaphore, "S", 0, NU_FIFO);
            NU_Create_HISR(
                &g_hisr, "H", [] { NU_Release_Semaphore(&g_semaphore); }, 2, g_stack,
                sizeof g_stack);
            NU_Register_LISR(
                9,
                [](INT) {
                    g_lisr_ran = true;
                    NU_Activate_HISR(&g_hisr);
                },
                nullptr);
            NU_Create_Task(
                &waiter, "WAITER",
                [](UNSIGNED, VOID*) {
                    for (;;) {
                        NU_Obtain_Semaphore(&g_semaphore, NU_SUSPEND);
                        g_woken.fetch_add(1);
                        g_woken.notify_all();
                    }
                },
                0, nullptr, g_stack, sizeof g_stack, 10, 0, NU_PREEMPT, NU_START);
        },
        nullptr);
    HOST_KernelStart();
    for (int round = 1; round <= 3; ++round) {
        g_lisr_ran = false;
        std::thread([] { HOST_InterruptRaise(9); }).join();
        EXPECT_TRUE(g_lisr_ran.load());
        // Bounded wait for the task to have run.
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (g_woken.load() < round && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(g_woken.load(), round);
    }
    HOST_TickStop();
}

INSTANTIATE_TEST_SUITE_P(, KernelSleepingCpu,
                         ::testing::Values(HostTime::Simulated, HostTime::Real),
                         [](const auto& info) {
                             return std::string(info.param == HostTime::Real ? "RealTime"
                                                                             : "SimulatedTime");
                         });

// ---- Stack overflow ----------------------------------------------------------------------------

volatile bool g_bottom_reached = false; // never set: keeps the recursion a recursion

int Dive(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (g_bottom_reached)
        return depth;
    return Dive(depth + 1) + frame[0];
}

TEST(KernelContextDeathTest, StackOverflowEndsTheProcessNamingTheTask) {
    static NU_TASK diver;
    EXPECT_DEATH(
        {
            Boot([] { Spawn(&diver, "DIVER", 10, [] { Log(Str(Dive(0))); }); });
            SIM_RunUntilIdle();
        },
        "task \"DIVER\" overflowed its stack");
}

// ---- Termination -----------------------------------------------------------------------------

// Runs `undo` when it goes out of scope, as a lock guard would.
struct OnExit {
    std::function<void()> undo;
    ~OnExit() { undo(); }
};

NU_SEMAPHORE g_freed;
NU_SEMAPHORE g_never; // never released

// A terminated task's context unwinds to its end, and what its destructors ready (here a task of
// higher priority) runs only after the last of them: the unwinding is not preempted half-way.
class KernelTerminatedUnwinds : public ::testing::TestWithParam<bool> {};

TEST_P(KernelTerminatedUnwinds, ToItsEndBeforeWhatItReadiedRuns) {
    static NU_TASK high, victim, killer;
    static bool itself;
    itself = GetParam();
    Boot([] {
        NU_Create_Semaphore(&g_freed, "FREED", 0, NU_FIFO);
        NU_Create_Semaphore(&g_never, "NEVER", 0, NU_FIFO);
        Spawn(&high, "HIGH", 5, [] {
            NU_Obtain_Semaphore(&g_freed, NU_SUSPEND);
            Log("HIGH runs");
        });
        Spawn(&victim, "VICTIM", 10, [] {
            OnExit outer{[] { Log("outer undone"); }};
            OnExit inner{[] {
                Log("inner releases " + Str(NU_Release_Semaphore(&g_freed)));
                Log("inner waits " + Str(NU_Obtain_Semaphore(&g_never, NU_SUSPEND)));
            }};
            if (itself)
                NU_Terminate_Task(NU_Current_Task_Pointer());
            NU_Obtain_Semaphore(&g_never, NU_SUSPEND);
            Log("VICTIM goes on");
        });
        Spawn(&killer, "KILLER", 20, [] {
            if (!itself)
                Log("terminate " + Str(NU_Terminate_Task(&victim)));
            Log("status " + Str(StatusOf(&victim)));
        });
    });
    SIM_RunUntilIdle();
    std::vector<std::string> expected;
    if (!itself)
        expected = {"terminate 0", "status " + Str(NU_TERMINATED)};
    // Unwinding is not a task's: the wait is refused.
    for (const std::string& line :
         {std::string("inner releases 0"), "inner waits " + Str(NU_INVALID_SUSPEND),
          std::string("outer undone"), std::string("HIGH runs")})
        expected.push_back(line);
    if (itself)
        expected.push_back("status " + Str(NU_TERMINATED));
    EXPECT_THAT(g_log, ElementsAreArray(expected));
    static STATUS deleted;
    OnCpu([] { deleted = NU_Delete_Task(&victim); });
    EXPECT_EQ(deleted, NU_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(, KernelTerminatedUnwinds, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "ByItself" : "ByAnother");
});

// ---- Tasks that come and go --------------------------------------------------------------------

// Kilobytes of the process's address space and resident memory.
struct Footprint {
    long size_kb = -1;
    long resident_kb = -1;
};

Footprint FootprintNow() {
    Footprint f;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0)
            f.size_kb = std::stol(line.substr(7));
        if (line.rfind("VmRSS:", 0) == 0)
            f.resident_kb = std::stol(line.substr(6));
    }
    return f;
}

struct Counted {
    ~Counted() { ++destroyed; }
    static inline int destroyed = 0;
};

NU_TASK g_worker;
int g_ran = 0;

// Every third worker returns, blocks (and is terminated by the manager), or terminates itself.
void Worker(UNSIGNED kind, VOID*) {
    Counted held;
    ++g_ran;
    if (kind == 1)
        NU_Obtain_Semaphore(&g_never, NU_SUSPEND);
    if (kind == 2)
        NU_Terminate_Task(NU_Current_Task_Pointer());
}

constexpr int kWarmUp = 100;
constexpr int kCycles = 1000;
Footprint g_before, g_after;
UNSIGNED g_tasks_before = 0, g_tasks_after = 0;
int g_failures = 0;

void Cycle(int i) {
    const UNSIGNED kind = i % 3;
    if (NU_Create_Task(&g_worker, "WORKER", Worker, kind, nullptr, g_stack, sizeof g_stack, 5, 0,
                       NU_PREEMPT, NU_START) != NU_SUCCESS) {
        ++g_failures;
        return;
    }
    // The worker outranks the manager: it has run (and returned, blocked or ended) by now.
    // A terminated worker's context unwinds the next time the manager gives up the CPU.
    if (kind == 1 && NU_Terminate_Task(&g_worker) != NU_SUCCESS)
        ++g_failures;
    if (NU_Delete_Task(&g_worker) != NU_SUCCESS)
        ++g_failures;
}

TEST(KernelTaskLife, AThousandTasksComeAndGoLeavingNothingBehind) {
    static NU_TASK manager;
    Boot([] {
        NU_Create_Semaphore(&g_never, "NEVER", 0, NU_FIFO);
        NU_Create_Task(
            &manager, "MANAGER",
            [](UNSIGNED, VOID*) {
                for (int i = 0; i < kWarmUp; ++i)
                    Cycle(i);
                NU_Sleep(1); // the last worker's context is gone once the manager runs again
                g_before = FootprintNow();
                g_tasks_before = NU_Established_Tasks();
                for (int i = kWarmUp; i < kWarmUp + kCycles; ++i)
                    Cycle(i);
                NU_Sleep(1);
                g_after = FootprintNow();
                g_tasks_after = NU_Established_Tasks();
            },
            0, nullptr, g_stack, sizeof g_stack, 10, 0, NU_PREEMPT, NU_START);
    });
    SIM_Advance(2);
    EXPECT_EQ(g_failures, 0);
    EXPECT_EQ(g_ran, kWarmUp + kCycles);
    // Every worker's locals were destroyed, whether it returned or was terminated.
    EXPECT_EQ(Counted::destroyed, kWarmUp + kCycles);
    EXPECT_EQ(g_tasks_after, g_tasks_before);
    ASSERT_GT(g_before.size_kb, 0);
    // One context left behind per cycle would add a megabyte of address space and a few pages
    // of resident memory each time.
    EXPECT_LT(g_after.size_kb - g_before.size_kb, 16 * 1024);
    EXPECT_LT(g_after.resident_kb - g_before.resident_kb, 4 * 1024);
}

} // namespace
