// Kernel: HISRs, and interrupts raised from host threads.

#include <atomic>
#include <chrono>
#include <thread>

#include "host/kernel_fixture.h"

namespace {

using namespace kernel_test;

NU_HISR g_hisr, g_hisr0;
NU_SEMAPHORE g_semaphore;

// The parameter chooses the caller of NU_Activate_HISR: true activates from a task, false from a
// LISR on vector 3.
class KernelHisrActivation : public ::testing::TestWithParam<bool> {};

TEST_P(KernelHisrActivation, RunsOncePerActivation) {
    // Static, because the captureless lambdas handed to Boot and Spawn can only refer to statics,
    // not to locals of the test body.
    static NU_TASK t;
    static bool from_task;
    from_task = GetParam();
    Boot([] {
        NU_Create_HISR(
            &g_hisr, "H", [] { Log("hisr"); }, 2, g_stack, sizeof g_stack);
        if (from_task) {
            Spawn(&t, "T", 10, [] {
                for (int i = 0; i < 3; ++i) {
                    // Activated from a task, the HISR runs at once, before the task's next
                    // statement, so the log alternates "hisr" and "after i".
                    NU_Activate_HISR(&g_hisr);
                    Log("after " + Str(i));
                }
            });
        } else {
            NU_Register_LISR(
                3,
                [](INT) {
                    // Activated three times from a LISR, the HISR runs only after the LISR
                    // returns; the log expects "lisr" first, then three runs.
                    for (int i = 0; i < 3; ++i)
                        NU_Activate_HISR(&g_hisr);
                    Log("lisr");
                },
                nullptr);
        }
    });
    // Only the LISR variant needs an interrupt; the task variant is driven by T alone.
    if (!from_task)
        HOST_InterruptRaise(3);
    SIM_RunUntilIdle();
    if (from_task) {
        EXPECT_THAT(g_log, ElementsAre("hisr", "after 0", "hisr", "after 1", "hisr", "after 2"));
    } else {
        EXPECT_THAT(g_log, ElementsAre("lisr", "hisr", "hisr", "hisr"));
    }
    // Three activations must give three runs in both variants, so activations pending together are
    // not merged into one run.
    UNSIGNED scheduled = 0;
    // The information service is called through OnCpu, like the other kernel services the test
    // body calls after boot.
    OnCpu([&] {
        NU_HISR_Information(&g_hisr, nullptr, &scheduled, nullptr, nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(scheduled, 3u);
}

// The third argument turns the bool parameter into the suffix of each test name.
INSTANTIATE_TEST_SUITE_P(, KernelHisrActivation, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "FromTask" : "FromLisr");
});

// A HISR runs at once, even in a task that cannot be preempted and while a task of higher
// priority is ready; it is not preempted by a HISR of higher priority that it activates.
TEST(KernelHisr, RunsBeforeAnyTaskAndIsNotPreempted) {
    static NU_TASK low, high;
    Boot([] {
        NU_Create_HISR(
            &g_hisr, "H2",
            [] {
                Log("h2 start");
                NU_Activate_HISR(&g_hisr0);
                Log("h2 end");
            },
            2, g_stack, sizeof g_stack);
        NU_Create_HISR(
            &g_hisr0, "H0", [] { Log("h0"); }, 0, g_stack, sizeof g_stack);
        // HIGH is created with NU_NO_START, so it becomes ready only when LOW resumes it.
        Spawn(
            &high, "HIGH", 10, [] { Log("high"); }, NU_NO_START);
        Spawn(&low, "LOW", 50, [] {
            // With preemption off, resuming HIGH (priority 10, above LOW's 50) does not switch
            // away; the returned old mode must be NU_PREEMPT.
            const OPTION old = NU_Change_Preemption(NU_NO_PREEMPT);
            NU_Resume_Task(&high);
            Log("resumed high, was " + std::string(old == NU_PREEMPT ? "preemptible" : "not"));
            // H2 runs here in spite of NU_NO_PREEMPT and a ready HIGH; the H0 it activates
            // (priority 0, above H2's 2) waits until H2 ends, giving "h2 start", "h2 end", "h0".
            NU_Activate_HISR(&g_hisr);
            Log("activated");
            // Preemption comes back on and the ready HIGH runs at once, so "high" comes before
            // "low end".
            NU_Change_Preemption(NU_PREEMPT);
            Log("low end");
        });
        NU_Register_LISR(
            4,
            [](INT) {
                NU_Activate_HISR(&g_hisr);
                NU_Activate_HISR(&g_hisr0);
            },
            nullptr);
    });
    SIM_RunUntilIdle();
    EXPECT_THAT(g_log, ElementsAre("resumed high, was preemptible", "h2 start", "h2 end", "h0",
                                   "activated", "high", "low end"));
    // Cleared so that the next check sees only what the interrupt on vector 4 causes.
    g_log.clear();
    HOST_InterruptRaise(4); // activates H2, then H0: H0 runs first
    SIM_RunUntilIdle();
    // The trailing "h0" is the activation made by H2 itself; it is not absorbed by the run H0
    // already had from the LISR.
    EXPECT_THAT(g_log, ElementsAre("h0", "h2 start", "h2 end", "h0"));
}

// Labels the current task pointer as "T" when it equals task and the current HISR pointer as "H"
// when it equals g_hisr; any other non-null pointer is "other", and null is "none".
std::string WhoIsRunning(const char* where, NU_TASK* task) {
    NU_TASK* t = NU_Current_Task_Pointer();
    NU_HISR* h = NU_Current_HISR_Pointer();
    return std::string(where) + ": task " +
           (t == nullptr ? "none"
            : t == task  ? "T"
                         : "other") +
           ", hisr " +
           (h == nullptr   ? "none"
            : h == &g_hisr ? "H"
                           : "other");
}

TEST(KernelHisr, CurrentPointersNameTheRunningContext) {
    static NU_TASK t;
    Boot([] {
        NU_Create_HISR(
            &g_hisr, "H", [] { Log(WhoIsRunning("hisr", &t)); }, 1, g_stack, sizeof g_stack);
        Spawn(&t, "T", 10, [] {
            Log(WhoIsRunning("task", &t));
            NU_Activate_HISR(&g_hisr);
        });
    });
    SIM_RunUntilIdle();
    // OnCpu code runs outside every task and HISR, so both pointers are expected null; it stands
    // for the LISR case.
    OnCpu([] { Log(WhoIsRunning("lisr", &t)); });
    EXPECT_THAT(g_log, ElementsAre("task: task T, hisr none", "hisr: task none, hisr H",
                                   "lisr: task none, hisr none"));
}

// A HISR (or a timer routine, which runs as one) terminates the task it interrupted.
class KernelHisrTerminates : public ::testing::TestWithParam<bool> {};

// The parameter chooses the killer: true uses a timer expiration routine, false a HISR at priority
// 2.
TEST_P(KernelHisrTerminates, TheTaskItInterrupted) {
    static NU_TASK victim, witness;
    static NU_TIMER timer;
    static bool from_timer;
    from_timer = GetParam();
    Boot([] {
        if (from_timer) {
            // Initial time 5 and reschedule time 0 make the timer fire once, five ticks in, while
            // VICTIM cycles through one-tick sleeps.
            NU_Create_Timer(
                &timer, "KILL",
                [](UNSIGNED) { Log("terminate " + Str(NU_Terminate_Task(&victim))); }, 0, 5, 0,
                NU_ENABLE_TIMER);
        } else {
            NU_Create_HISR(
                &g_hisr, "KILL", [] { Log("terminate " + Str(NU_Terminate_Task(&victim))); }, 2,
                g_stack, sizeof g_stack);
        }
        // At priority 10 VICTIM outranks WITNESS; in the HISR variant it would loop forever, but
        // the first HISR run terminates it, so "victim still runs" is never logged.
        Spawn(&victim, "VICTIM", 10, [] {
            for (;;) {
                if (from_timer) {
                    NU_Sleep(1);
                } else {
                    NU_Activate_HISR(&g_hisr);
                    Log("victim still runs");
                }
            }
        });
        // WITNESS runs only once VICTIM is out of the way; in the timer variant it sleeps 6 ticks
        // to check after the expiration at tick 5.
        Spawn(&witness, "WITNESS", 20, [] {
            if (from_timer)
                NU_Sleep(6);
            Log("victim status " + Str(StatusOf(&victim)));
        });
    });
    // Ten ticks cover the expiration at tick 5 and WITNESS's wake-up at tick 6.
    SIM_Advance(10);
    EXPECT_THAT(g_log, ElementsAre("terminate 0", "victim status " + Str(NU_TERMINATED)));
}

INSTANTIATE_TEST_SUITE_P(, KernelHisrTerminates, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "FromTimerRoutine" : "FromHisr");
});

// ---- Interrupts from host threads ----------------------------------------------------------

TEST(KernelInterrupt, LisrFromAHostThreadWakesATaskThroughAHisr) {
    static NU_TASK waiter;
    // Static so that the captureless lambda run through OnCpu below can compare against it.
    static NU_LISR lisr = [](INT vector) {
        Log("lisr " + Str(vector));
        NU_Activate_HISR(&g_hisr);
    };
    Boot([] {
        NU_Create_Semaphore(&g_semaphore, "S", 0, NU_FIFO);
        NU_Create_HISR(
            &g_hisr, "H",
            [] {
                Log("hisr");
                NU_Release_Semaphore(&g_semaphore);
            },
            2, g_stack, sizeof g_stack);
        // old is preset to the new handler, so "replacing none" proves the service overwrote it
        // with null: vector 5 had no handler before.
        NU_LISR old = lisr;
        const STATUS registered = NU_Register_LISR(5, lisr, &old);
        Log("register " + Str(registered) +
            (old == nullptr ? " replacing none" : " replacing one"));
        // Vector NU_MAX_VECTORS and vector -1 are both expected to be refused with
        // NU_INVALID_VECTOR.
        Log("vector 64 " + Str(NU_Register_LISR(NU_MAX_VECTORS, lisr, nullptr)));
        Log("vector -1 " + Str(NU_Register_LISR(-1, lisr, nullptr)));
        // WAITER blocks on the semaphore, which only the HISR releases, so each "waiter woke"
        // traces back to one interrupt.
        Spawn(&waiter, "WAITER", 10, [] {
            for (;;) {
                NU_Obtain_Semaphore(&g_semaphore, NU_SUSPEND);
                Log("waiter woke");
            }
        });
    });
    SIM_RunUntilIdle();
    const std::string invalid = Str(NU_INVALID_VECTOR);
    EXPECT_THAT(g_log, ElementsAre("register 0 replacing none", "vector 64 " + invalid,
                                   "vector -1 " + invalid));
    g_log.clear();

    HOST_InterruptRaise(5);
    SIM_RunUntilIdle();
    // The same interrupt raised from a newly made host thread must give the same LISR, HISR, task
    // sequence as a raise from the test thread.
    std::thread([] { HOST_InterruptRaise(5); }).join();
    SIM_RunUntilIdle();
    EXPECT_THAT(g_log,
                ElementsAre("lisr 5", "hisr", "waiter woke", "lisr 5", "hisr", "waiter woke"));
    g_log.clear();

    OnCpu([] {
        NU_LISR old = nullptr;
        // Registering nullptr removes the handler; the removed one comes back through old.
        NU_Register_LISR(5, nullptr, &old);
        Log(old == lisr ? "removed" : "removed another");
    });
    // With no handler on vector 5, the raise is expected to log nothing.
    HOST_InterruptRaise(5);
    SIM_RunUntilIdle();
    EXPECT_THAT(g_log, ElementsAre("removed"));
}

// An interrupt raised while a task holds the CPU is taken at the task's next kernel service,
// unless the task has disabled interrupts: then it waits until they are enabled again.
std::atomic<bool> g_task_holds_cpu{false};

// The parameter tells LOW whether to disable interrupts before holding the CPU.
class KernelInterruptWhileTaskRuns : public ::testing::TestWithParam<bool> {};

TEST_P(KernelInterruptWhileTaskRuns, TakenAtTheNextServiceOrOnceEnabled) {
    static NU_TASK low, high;
    static bool disable;
    disable = GetParam();
    Boot([] {
        NU_Create_Semaphore(&g_semaphore, "S", 0, NU_FIFO);
        NU_Create_HISR(
            &g_hisr, "H",
            [] {
                Log("hisr");
                NU_Release_Semaphore(&g_semaphore);
            },
            2, g_stack, sizeof g_stack);
        NU_Register_LISR(
            6,
            [](INT) {
                Log("lisr");
                NU_Activate_HISR(&g_hisr);
            },
            nullptr);
        // HIGH, priority 10, waits on the semaphore and can only be woken by the LISR, HISR,
        // release chain.
        Spawn(&high, "HIGH", 10, [] {
            NU_Obtain_Semaphore(&g_semaphore, NU_SUSPEND);
            Log("high");
        });
        Spawn(&low, "LOW", 50, [] {
            if (disable)
                NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
            // Tells the raiser thread that LOW now holds the CPU, so the interrupt surely arrives
            // while a task runs.
            g_task_holds_cpu = true;
            // Busy on the host, holding the CPU, until the interrupt waits for it.
            while (HOST_InterruptsPending() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Log("low service");
            // This is the kernel service at which a pending interrupt is taken: with interrupts
            // enabled, "lisr", "hisr" and "high" fall between "low service" and "low after
            // service".
            NU_Retrieve_Clock();
            Log("low after service");
            if (disable) {
                Log("enabling");
                // With interrupts disabled, the interrupt is taken inside this call, after
                // "enabling"; the call returns the previous level, NU_DISABLE_INTERRUPTS.
                const INT old = NU_Control_Interrupts(NU_ENABLE_INTERRUPTS);
                Log("enabled, was " + Str(old));
            }
        });
    });
    std::thread raiser([] {
        while (!g_task_holds_cpu)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        HOST_InterruptRaise(6);
    });
    // Joined before draining, so the raise has happened before the run below.
    raiser.join();
    SIM_RunUntilIdle();
    if (disable) {
        EXPECT_THAT(g_log,
                    ElementsAre("low service", "low after service", "enabling", "lisr", "hisr",
                                "high", "enabled, was " + Str(NU_DISABLE_INTERRUPTS)));
    } else {
        EXPECT_THAT(g_log, ElementsAre("low service", "lisr", "hisr", "high", "low after service"));
    }
}

INSTANTIATE_TEST_SUITE_P(, KernelInterruptWhileTaskRuns, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "Disabled" : "Enabled");
});

} // namespace
