// Kernel: the one-CPU promise under load from host threads, and blocking host calls.

#include <atomic>
#include <chrono>
#include <thread>

#include "host/kernel_fixture.h"

namespace {

using namespace kernel_test;
using namespace std::chrono_literals;

// ---- One context at a time -----------------------------------------------------------------

std::atomic<int> g_inside{0};
// The highest number of contexts ever inside Stretch at the same time; it must stay 1.
std::atomic<int> g_most_inside{0};
std::atomic<long> g_stretches{0};
long g_plain = 0; // touched only inside stretches, under no lock at all

// Each stretch adds exactly this much to g_plain, so g_plain must equal kStretchSteps times
// g_stretches unless two stretches overlapped and lost an update.
constexpr int kStretchSteps = 40;

// A stretch of firmware code between two kernel services: no other context may run in it.
void Stretch() {
    // Counts this context in, then raises g_most_inside to now; on failure compare_exchange_weak
    // reloads most, and the loop stops once the store succeeds or a larger value is already there.
    const int now = ++g_inside;
    int most = g_most_inside.load();
    while (now > most && !g_most_inside.compare_exchange_weak(most, now)) {
    }
    for (int i = 0; i < kStretchSteps; ++i) {
        // A non-atomic read-modify-write, so two contexts running it together would lose
        // increments.
        g_plain = g_plain + 1;
        if (i % 8 == 0)
            std::this_thread::yield(); // invites another thread in, if it may
    }
    ++g_stretches;
    --g_inside;
}

NU_QUEUE g_queue;
UNSIGNED g_queue_area[4];
NU_SEMAPHORE g_semaphore;
NU_HISR g_hisr;
NU_TIMER g_timer;
// Plain counters, kept correct only if no two contexts run at once.
long g_lisrs = 0, g_hisrs = 0, g_expiries = 0, g_obtained = 0, g_loops = 0;

TEST(KernelExclusion, NoTwoContextsEverRunAtOnce) {
    static NU_TASK tasks[5];
    constexpr int kInterrupts = 500;
    Boot([] {
        // A FIFO queue of four words holding one-word fixed-size messages.
        NU_Create_Queue(&g_queue, "Q", g_queue_area, 4, NU_FIXED_SIZE, 1, NU_FIFO);
        NU_Create_Semaphore(&g_semaphore, "S", 0, NU_FIFO);
        NU_Create_HISR(
            &g_hisr, "H",
            [] {
                Stretch();
                ++g_hisrs;
                NU_Release_Semaphore(&g_semaphore);
                Stretch();
            },
            2, g_stack, sizeof g_stack);
        NU_Register_LISR(
            7,
            [](INT) {
                Stretch();
                ++g_lisrs;
                NU_Activate_HISR(&g_hisr);
            },
            nullptr);
        // Initial and reschedule times of 1 make the timer fire every tick, so g_expiries must
        // equal the clock.
        NU_Create_Timer(
            &g_timer, "T",
            [](UNSIGNED) {
                Stretch();
                ++g_expiries;
            },
            0, 1, 1, NU_ENABLE_TIMER);
        for (int i = 0; i < 2; ++i) {
            Spawn(&tasks[i], "SENDER", 10, [] {
                for (UNSIGNED n = 0;; ++n) {
                    Stretch();
                    NU_Relinquish();
                    Stretch();
                    NU_Send_To_Queue(&g_queue, &n, 1, NU_NO_SUSPEND);
                    Stretch();
                    ++g_loops;
                    NU_Sleep(1);
                }
            });
        }
        Spawn(&tasks[2], "RECEIVER", 20, [] {
            for (;;) {
                Stretch();
                UNSIGNED word, size;
                // Waits at most one tick for a message.
                NU_Receive_From_Queue(&g_queue, &word, 1, &size, 1);
            }
        });
        Spawn(&tasks[3], "SLEEPER", 30, [] {
            for (;;) {
                Stretch();
                NU_Sleep(1);
            }
        });
        // OBTAINER, at priority 5, outranks every other task, so each HISR release is consumed by
        // one obtain and g_obtained must reach kInterrupts.
        Spawn(&tasks[4], "OBTAINER", 5, [] {
            for (;;) {
                Stretch();
                if (NU_Obtain_Semaphore(&g_semaphore, NU_SUSPEND) == NU_SUCCESS)
                    ++g_obtained;
            }
        });
    });
    std::atomic<bool> raised_all{false};
    // Raises 500 interrupts on vector 7, sleeping 100us after every fourth, while the loop below
    // advances ticks.
    std::thread raiser([&] {
        for (int i = 0; i < kInterrupts; ++i) {
            HOST_InterruptRaise(7);
            if (i % 4 == 0)
                std::this_thread::sleep_for(100us);
        }
        raised_all = true;
    });
    // At least 300 ticks, and on until every interrupt has been raised.
    for (int tick = 0; tick < 300 || !raised_all; ++tick)
        SIM_Advance(1);
    raiser.join();
    // Lets interrupts still pending after the last tick finish their LISR, HISR and obtain.
    SIM_RunUntilIdle();

    EXPECT_EQ(g_most_inside.load(), 1);
    EXPECT_EQ(g_plain, kStretchSteps * g_stretches.load());
    EXPECT_EQ(g_lisrs, kInterrupts);
    EXPECT_EQ(g_hisrs, kInterrupts);
    EXPECT_EQ(g_obtained, kInterrupts);
    EXPECT_EQ(g_expiries, static_cast<long>(ClockNow()));
    EXPECT_GE(g_expiries, 300);
    // Each of the two senders sleeps one tick per loop, so over 300 or more ticks they loop at
    // least 600 times together.
    EXPECT_GE(g_loops, 2 * 300);
}

// ---- Blocking host calls -------------------------------------------------------------------

std::atomic<bool> g_done{false};

// Polls every millisecond for up to ten seconds; a failing ASSERT_TRUE returns only from this
// helper, not from the calling test.
void WaitFor(const std::atomic<bool>& flag) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!flag && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(flag) << "the blocking call never came back";
}

// While A waits in the host, B runs. A's call ends while B is busy: A asks for the CPU back
// like any readied task and, being of higher priority, gets it at B's next kernel service.
TEST(KernelHostCall, OtherTasksRunWhileATaskWaitsInTheHost) {
    static NU_TASK a, b;
    Boot([] {
        Spawn(&a, "A", 10, [] {
            Log("A calls");
            // While A waits in the host call, A is reported as NU_HOST_SUSPEND and B runs.
            const int got = HOST_BlockingCall([] {
                std::this_thread::sleep_for(30ms);
                return 7;
            });
            Log("A back with " + Str(got));
            g_done = true;
        });
        Spawn(&b, "B", 20, [] {
            Log("B sees A " + Str(StatusOf(&a)));
            // The host call ends after 30ms, during this 150ms; A gets the CPU back only at B's
            // NU_Relinquish.
            std::this_thread::sleep_for(150ms); // busy, holding the CPU
            Log("B busy done");
            NU_Relinquish();
            Log("B after service");
        });
    });
    // A finishes on host time, not on simulated ticks, so the test waits for its flag.
    WaitFor(g_done);
    SIM_RunUntilIdle();
    EXPECT_THAT(g_log, ElementsAre("A calls", "B sees A " + Str(NU_HOST_SUSPEND), "B busy done",
                                   "A back with 7", "B after service"));
}

TEST(KernelHostCall, TaskTerminatedInsideAHostCallEndsWhenTheCallReturns) {
    static NU_TASK a, killer;
    Boot([] {
        Spawn(&a, "A", 10, [] {
            HOST_BlockingCall([] { std::this_thread::sleep_for(30ms); });
            Log("A after the call");
        });
        Spawn(&killer, "KILLER", 20, [] {
            // Termination and deletion are expected to succeed while A is still inside its host
            // call, and "A after the call" never appears.
            Log("terminate " + Str(NU_Terminate_Task(&a)));
            Log("status " + Str(StatusOf(&a)));
            Log("delete " + Str(NU_Delete_Task(&a)));
            g_done = true;
        });
    });
    WaitFor(g_done);
    SIM_RunUntilIdle();
    std::this_thread::sleep_for(50ms); // the call has surely returned
    SIM_RunUntilIdle();
    EXPECT_THAT(g_log, ElementsAre("terminate 0", "status " + Str(NU_TERMINATED), "delete 0"));
}

} // namespace
