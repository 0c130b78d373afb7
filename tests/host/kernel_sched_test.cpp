// Kernel: who runs when (priorities, preemption, relinquish), sleeping, and a task's life.

#include <atomic>
#include <chrono>
#include <thread>

#include "host/kernel_fixture.h"

namespace {

using namespace kernel_test;

// Checks who the kernel runs and when: ready order by priority, preemption on creation, wake-up,
// relinquish and priority change, tick-based sleep, and a task's life through suspend, resume,
// terminate, delete and reset. Each test sets up objects and tasks in Boot, drives the kernel with
// SIM_RunUntilIdle or SIM_Advance, and then compares g_log with the order in which the tasks
// logged. The expected logs show that a lower number means a higher priority (F at 0 runs first, E
// at 255 last) and that equal priorities run in creation order.
TEST(KernelScheduling, ReadyTasksRunByPriorityThenInCreationOrder) {
    Boot([] {
        static NU_TASK t[6];
        Spawn(&t[0], "A", 20, [] { Log("A"); });
        Spawn(&t[1], "B", 10, [] { Log("B"); });
        Spawn(&t[2], "C", 20, [] { Log("C"); });
        Spawn(&t[3], "D", 10, [] { Log("D"); });
        Spawn(&t[4], "E", 255, [] { Log("E"); });
        Spawn(&t[5], "F", 0, [] { Log("F"); });
    });
    SIM_RunUntilIdle();
    EXPECT_THAT(g_log, ElementsAre("F", "B", "D", "A", "C", "E"));
}

// Creating B at 10 from A at 20 hands the CPU to B at once; creating C at A's own priority does
// not, so C runs only after A ends.
TEST(KernelScheduling, CreatingAHigherPriorityTaskPreemptsTheCreator) {
    static NU_TASK a, b, c;
    Boot([] {
        Spawn(&a, "A", 20, [] {
            Log("A1");
            Spawn(&b, "B", 10, [] { Log("B"); });
            Log("A2");
            Spawn(&c, "C", 20, [] { Log("C"); });
            Log("A3");
        });
    });
    SIM_RunUntilIdle();
    EXPECT_THAT(g_log, ElementsAre("A1", "B", "A2", "A3", "C"));
}

// A waiter is readied by a task of priority 20 while another task of priority 20 is ready
// too: only a waiter of higher priority runs at the call; otherwise it queues behind both.
NU_QUEUE g_queue;
// Four one-word slots for the QueueSend case's fixed one-word messages.
UNSIGNED g_queue_area[4];
NU_SEMAPHORE g_semaphore;
NU_EVENT_GROUP g_group;
// Shared by every KernelWake case; Boot re-creates each object and task before the clock is
// advanced.
NU_TASK g_waiter, g_waker, g_other;

// wait blocks the calling task until the matching wake call readies it.
struct WakeCase {
    const char* name;
    void (*wait)();
    void (*wake)();
};

const WakeCase kWakes[] = {
    {"QueueSend",
     [] {
         UNSIGNED word, size;
         NU_Receive_From_Queue(&g_queue, &word, 1, &size, NU_SUSPEND);
     },
     [] {
         UNSIGNED word = 1;
         NU_Send_To_Queue(&g_queue, &word, 1, NU_NO_SUSPEND);
     }},
    {"SemaphoreRelease", [] { NU_Obtain_Semaphore(&g_semaphore, NU_SUSPEND); },
     [] { NU_Release_Semaphore(&g_semaphore); }},
    {"EventSet",
     [] {
         UNSIGNED got;
         NU_Retrieve_Events(&g_group, 1, NU_OR, &got, NU_SUSPEND);
     },
     [] { NU_Set_Events(&g_group, 1, NU_OR); }},
    {"Resume", [] { NU_Suspend_Task(NU_Current_Task_Pointer()); },
     [] { NU_Resume_Task(&g_waiter); }},
};

void PrintTo(const WakeCase& c, std::ostream* os) {
    *os << c.name;
}

// The parameter pairs a wake case with a waiter priority of 10, 20 or 30.
class KernelWake : public ::testing::TestWithParam<std::tuple<WakeCase, int>> {};

TEST_P(KernelWake, PreemptsTheWakerOnlyForAHigherPriority) {
    const WakeCase wake = std::get<0>(GetParam());
    const int priority = std::get<1>(GetParam());
    Boot([wake, priority] {
        NU_Create_Queue(&g_queue, "Q", g_queue_area, 4, NU_FIXED_SIZE, 1, NU_FIFO);
        NU_Create_Semaphore(&g_semaphore, "S", 0, NU_FIFO);
        NU_Create_Event_Group(&g_group, "E");
        // At any priority the waiter reaches its wait before the tick, since the waker and the
        // other task sleep at once.
        Spawn(&g_waiter, "WAITER", priority, [wake] {
            wake.wait();
            Log("waiter");
        });
        Spawn(&g_waker, "WAKER", 20, [wake] {
            // Sleeping one tick makes the waker and the other task ready on the same tick, with
            // the waker ahead by creation order.
            NU_Sleep(1);
            Log("wake");
            wake.wake();
            Log("waker");
        });
        Spawn(&g_other, "OTHER", 20, [] {
            NU_Sleep(1);
            Log("other");
        });
    });
    SIM_Advance(1);
    if (priority < 20) {
        // A higher-priority waiter preempts the waker inside the wake call.
        EXPECT_THAT(g_log, ElementsAre("wake", "waiter", "waker", "other"));
    } else {
        // An equal-priority waiter is queued behind both ready tasks of priority 20, not just
        // behind the waker; a lower one naturally runs last.
        EXPECT_THAT(g_log, ElementsAre("wake", "waker", "other", "waiter"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    , KernelWake, ::testing::Combine(::testing::ValuesIn(kWakes), ::testing::Values(10, 20, 30)),
    [](const auto& info) {
        const int priority = std::get<1>(info.param);
        return std::string(std::get<0>(info.param).name) + (priority < 20    ? "Higher"
                                                            : priority == 20 ? "Equal"
                                                                             : "Lower");
    });

TEST(KernelScheduling, RelinquishLetsEqualPrioritiesRunAndKeepsTheCpuWhenNoneIsReady) {
    static NU_TASK a, b, low;
    Boot([] {
        Spawn(&a, "A", 10, [] {
            Log("A1");
            NU_Relinquish();
            Log("A2");
            NU_Relinquish();
            Log("A3");
            NU_Relinquish(); // B has ended: nothing of equal priority is ready
            Log("A4");
        });
        Spawn(&b, "B", 10, [] {
            Log("B1");
            NU_Relinquish();
            Log("B2");
        });
        Spawn(&low, "LOW", 20, [] { Log("low"); });
    });
    SIM_RunUntilIdle();
    // Relinquish passes the CPU only to a ready task of equal priority; with B gone, A3 is
    // followed straight by A4, and LOW runs only once both priority-10 tasks have ended.
    EXPECT_THAT(g_log, ElementsAre("A1", "B1", "A2", "B2", "A3", "A4", "low"));
}

// A (10) runs and changes a priority while B (20) is ready.
struct PriorityCase {
    const char* name;
    // When true, A changes its own priority; otherwise it changes B's.
    bool of_caller; // A changes its own priority, else B's
    OPTION new_priority;
    // The whole g_log the case must produce.
    std::vector<std::string> expected;
};

void PrintTo(const PriorityCase& c, std::ostream* os) {
    *os << c.name;
}

class KernelChangePriority : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(KernelChangePriority, PreemptsWhenAReadyTaskEndsUpAboveTheCaller) {
    static NU_TASK a, b;
    static PriorityCase c;
    c = GetParam();
    Boot([] {
        Spawn(&a, "A", 10, [] {
            Log("A1");
            // Returns the priority the task had before the change, which A logs.
            const OPTION old = NU_Change_Priority(c.of_caller ? &a : &b, c.new_priority);
            Log("A2 old " + Str(old));
        });
        Spawn(&b, "B", 20, [] { Log("B"); });
    });
    SIM_RunUntilIdle();
    EXPECT_EQ(g_log, c.expected);
}

// Raising B to 5 or lowering A to 30 puts B above A, so B runs inside the call; raising B only to
// 15 leaves it below A's 10, so A finishes first.
INSTANTIATE_TEST_SUITE_P(
    , KernelChangePriority,
    ::testing::Values(PriorityCase{"RaiseReadyTaskAboveCaller", false, 5, {"A1", "B", "A2 old 20"}},
                      PriorityCase{"LowerCallerBelowReadyTask", true, 30, {"A1", "B", "A2 old 10"}},
                      PriorityCase{
                          "RaiseReadyTaskNotAboveCaller", false, 15, {"A1", "A2 old 20", "B"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Time ----------------------------------------------------------------------------------

TEST(KernelTime, SleepWakesAtClockPlusTicks) {
    static NU_TASK t;
    Boot([] {
        Spawn(&t, "SLEEPER", 10, [] {
            NU_Sleep(10);
            Log("woke " + Str(NU_Retrieve_Clock()));
            for (int i = 0; i < 3; ++i)
                NU_Sleep(1);
            Log("woke " + Str(NU_Retrieve_Clock()));
            NU_Sleep(0);
            Log("woke " + Str(NU_Retrieve_Clock()));
            NU_Sleep(1000);
        });
    });
    // Nine ticks are one short of the sleep, so nothing has been logged yet.
    SIM_Advance(9);
    EXPECT_THAT(g_log, IsEmpty());
    EXPECT_EQ(TaskStatus(&t), NU_SLEEP_SUSPEND);
    EXPECT_EQ(ClockNow(), 9u);
    // Each simulated tick advances host time by 50,000 microseconds: 9 ticks give 450,000.
    EXPECT_EQ(HOST_TimeUsec(), 9u * 50'000);

    SIM_Advance(1);
    // The sleeper wakes exactly at clock 0 + 10.
    EXPECT_THAT(g_log, ElementsAre("woke 10"));
    SIM_Advance(100);
    // Three one-tick sleeps bring the clock to 13; NU_Sleep(0) returns without the clock moving,
    // so 13 again; the last sleep still holds at clock 110.
    EXPECT_THAT(g_log, ElementsAre("woke 10", "woke 13", "woke 13"));
    EXPECT_EQ(ClockNow(), 110u);
    EXPECT_EQ(TaskStatus(&t), NU_SLEEP_SUSPEND);
}

// ---- A task's life -------------------------------------------------------------------------

TEST(KernelTaskLife, TaskCreatedWithoutStartWaitsForResume) {
    static NU_TASK t, starter;
    Boot([] {
        // NU_NO_START leaves the task suspended; argc is 7 and the priority 5.
        NU_Create_Task(
            &t, "LATE", [](UNSIGNED argc, VOID*) { Log("late " + Str(argc)); }, 7, nullptr, g_stack,
            sizeof g_stack, 5, 0, NU_PREEMPT, NU_NO_START);
        Spawn(&starter, "STARTER", 20, [] {
            NU_Sleep(10);
            // Resuming LATE, which at priority 5 outranks the starter, runs its entry to
            // completion before the starter logs the result.
            Log("resume " + Str(NU_Resume_Task(&t)));
            // A task that has finished cannot be resumed: NU_INVALID_RESUME.
            Log("again " + Str(NU_Resume_Task(&t)));
        });
    });
    SIM_Advance(9);
    EXPECT_THAT(g_log, IsEmpty());
    EXPECT_EQ(TaskStatus(&t), NU_PURE_SUSPEND);
    SIM_Advance(1);
    EXPECT_THAT(g_log, ElementsAre("late 7", "resume 0", "again " + Str(NU_INVALID_RESUME)));
    EXPECT_EQ(TaskStatus(&t), NU_FINISHED);
}

// Suspending a sleeping task keeps it suspended after its sleep has ended, until resumed.
TEST(KernelTaskLife, SuspendedTaskRunsAgainOnlyWhenResumed) {
    static NU_TASK a, b;
    Boot([] {
        // Logs at clock 0, then every 10 ticks while it is allowed to run.
        Spawn(&b, "B", 20, [] {
            for (;;) {
                Log("B at " + Str(NU_Retrieve_Clock()));
                NU_Sleep(10);
            }
        });
        Spawn(&a, "A", 10, [] {
            NU_Sleep(5);
            // At tick 5 B is asleep; suspending it still succeeds.
            Log("suspend " + Str(NU_Suspend_Task(&b)));
            NU_Sleep(20);
            // Still NU_PURE_SUSPEND at tick 25, though B's sleep ended at tick 10.
            Log("B status " + Str(StatusOf(&b)));
            // Resumed at 25, B runs at once and continues on its 10-tick rhythm: 25, 35.
            Log("resume " + Str(NU_Resume_Task(&b)));
        });
    });
    SIM_Advance(40);
    EXPECT_THAT(g_log, ElementsAre("B at 0", "suspend 0", "B status " + Str(NU_PURE_SUSPEND),
                                   "resume 0", "B at 25", "B at 35"));
}

TEST(KernelTaskLife, TerminatedWaiterLeavesTheQueueAndCanBeDeleted) {
    static NU_TASK waiter, finisher, killer;
    static NU_QUEUE q;
    static UNSIGNED area[4];
    Boot([] {
        NU_Create_Queue(&q, "Q", area, 4, NU_FIXED_SIZE, 1, NU_FIFO);
        Spawn(&waiter, "WAITER", 10, [] {
            UNSIGNED word, size;
            // Waits at most 50 ticks on the empty queue.
            const STATUS s = NU_Receive_From_Queue(&q, &word, 1, &size, 50);
            Log("waiter returned " + Str(s));
        });
        // Ends at once, giving a finished task to delete.
        Spawn(&finisher, "DONE", 10, [] {});
        Spawn(&killer, "KILLER", 20, [] {
            const UNSIGNED before = NU_Established_Tasks();
            Log("waiting " + Str(FiguresOf(&q).waiting.tasks));
            // A task still waiting on the queue cannot be deleted: NU_INVALID_DELETE.
            Log("delete live " + Str(NU_Delete_Task(&waiter)));
            // Terminating takes the waiter off the queue's list of waiting tasks.
            Log("terminate " + Str(NU_Terminate_Task(&waiter)));
            Log("status " + Str(StatusOf(&waiter)));
            const Waiting w = FiguresOf(&q).waiting;
            Log("waiting " + Str(w.tasks) + (w.first == nullptr ? " none" : " some"));
            Log("delete " + Str(NU_Delete_Task(&waiter)));
            Log("delete finished " + Str(NU_Delete_Task(&finisher)));
            // The waiter and DONE are gone.
            Log("tasks " + Str(before - NU_Established_Tasks()) + " fewer");
            UNSIGNED word = 9;
            // With no waiter left, the message stays queued: messages 1.
            NU_Send_To_Queue(&q, &word, 1, NU_NO_SUSPEND);
            Log("messages " + Str(FiguresOf(&q).messages));
        });
    });
    SIM_Advance(100); // past the dead waiter's time-out
    EXPECT_THAT(g_log, ElementsAre("waiting 1", "delete live " + Str(NU_INVALID_DELETE),
                                   "terminate 0", "status " + Str(NU_TERMINATED), "waiting 0 none",
                                   "delete 0", "delete finished 0", "tasks 2 fewer", "messages 1"));
}

// A task that has ended (returned, or terminated itself) is reset: it stays suspended until
// resumed, then runs its entry again with the new argument.
std::atomic<int> g_runs{0};
// Written by the restarted task's entry and read by the controller.
std::atomic<UNSIGNED> g_last_argc{0};
bool g_terminate_itself = false;

// Counts runs and records argc; in the terminating case only the first run, with argc 1,
// terminates itself, and the rerun with argc 2 returns.
void RestartedEntry(UNSIGNED argc, VOID*) {
    g_runs.fetch_add(1);
    g_last_argc.store(argc);
    if (g_terminate_itself && argc == 1)
        NU_Terminate_Task(NU_Current_Task_Pointer());
}

class KernelResetTask : public ::testing::TestWithParam<bool> {};

TEST_P(KernelResetTask, RestartsTheEntryOnlyOnResume) {
    static NU_TASK t, controller;
    // true makes the first run end by terminating itself, false by returning.
    g_terminate_itself = GetParam();
    Boot([] {
        // Started at priority 10, above the controller's 20, so it runs and ends before the
        // controller starts.
        NU_Create_Task(&t, "AGAIN", RestartedEntry, 1, nullptr, g_stack, sizeof g_stack, 10, 0,
                       NU_PREEMPT, NU_START);
        Spawn(&controller, "CTRL", 20, [] {
            Log("status " + Str(StatusOf(&t)));
            // Resetting the calling task is refused with NU_NOT_TERMINATED.
            Log("reset self " + Str(NU_Reset_Task(&controller, 0, nullptr)));
            // Resetting the ended task with argc 2 succeeds and leaves it NU_PURE_SUSPEND, not
            // running.
            Log("reset " + Str(NU_Reset_Task(&t, 2, nullptr)));
            // Holding the CPU, give a task that would start by itself the time to show.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Log("status " + Str(StatusOf(&t)));
            // Letting the clock run still does not start t: runs stays 1.
            NU_Sleep(5);
            Log("runs " + Str(g_runs.load()));
            // Resumed, t at priority 10 preempts the controller and runs its entry with argc 2
            // before the next log.
            NU_Resume_Task(&t);
            Log("runs " + Str(g_runs.load()) + " argc " + Str(g_last_argc.load()));
        });
    });
    SIM_Advance(10);
    const DATA_ELEMENT ended = GetParam() ? NU_TERMINATED : NU_FINISHED;
    EXPECT_THAT(g_log, ElementsAre("status " + Str(ended), "reset self " + Str(NU_NOT_TERMINATED),
                                   "reset 0", "status " + Str(NU_PURE_SUSPEND), "runs 1",
                                   "runs 2 argc 2"));
}

INSTANTIATE_TEST_SUITE_P(, KernelResetTask, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "AfterTerminatingItself" : "AfterReturning");
});

} // namespace
