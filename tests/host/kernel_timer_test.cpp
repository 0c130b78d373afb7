// Kernel: application timers.

#include "host/kernel_fixture.h"

namespace {

using namespace kernel_test;

// Global so that the captureless lambdas given to Boot and the expiry routines can reach the
// timer.
NU_TIMER g_timer;

// A snapshot of a timer's enable state, its expiration count and the ticks left until its next
// expiry.
struct TimerFigures {
    OPTION enable = 0;
    UNSIGNED expirations = 0;
    UNSIGNED remaining = 0;
};

// Passes null for the information fields it does not need, and reads both values in one OnCpu
// call.
TimerFigures FiguresOf(NU_TIMER* timer) {
    TimerFigures f;
    OnCpu([&] {
        NU_Timer_Information(timer, nullptr, &f.enable, &f.expirations, nullptr, nullptr, nullptr);
        NU_Get_Remaining_Time(timer, &f.remaining);
    });
    return f;
}

// Logs the clock tick alone when the routine runs outside any task with id 77. So a bare number in
// the log proves both that it ran outside a task and that it got the right id.
void LogExpiry(UNSIGNED id) {
    Log(Str(NU_Retrieve_Clock()) + (NU_Current_Task_Pointer() == nullptr ? "" : " in a task") +
        (id == 77 ? "" : " wrong id"));
}

struct FiringCase {
    const char* name;
    UNSIGNED initial, reschedule;
    std::vector<UNSIGNED> ticks; // of the expiries within 100 ticks
};

// The ticks first, first+period and so on, up to 100. For example, Every(3, 10) gives 3, 13, …,
// 93, which is ten ticks, and Every(1, 25) gives 1, 26, 51, 76.
std::vector<UNSIGNED> Every(UNSIGNED first, UNSIGNED period) {
    std::vector<UNSIGNED> ticks;
    for (UNSIGNED t = first; t <= 100; t += period)
        ticks.push_back(t);
    return ticks;
}

void PrintTo(const FiringCase& c, std::ostream* os) {
    *os << c.name;
}

class KernelTimerFiring : public ::testing::TestWithParam<FiringCase> {};

TEST_P(KernelTimerFiring, ExpiresAtItsTicksInHisrContext) {
    // Static so that the captureless lambda given to Boot can read the case.
    static FiringCase c;
    c = GetParam();
    Boot([] {
        NU_Create_Timer(&g_timer, "TIMER", LogExpiry, 77, c.initial, c.reschedule, NU_ENABLE_TIMER);
    });
    SIM_Advance(100);
    std::vector<std::string> wanted;
    for (UNSIGNED t : c.ticks)
        wanted.push_back(Str(t));
    EXPECT_EQ(g_log, wanted);
    const TimerFigures f = FiguresOf(&g_timer);
    EXPECT_EQ(f.expirations, c.ticks.size());
    // A reschedule of 0 makes a one-shot timer, which ends disabled after its single expiry. A
    // periodic timer stays enabled.
    EXPECT_EQ(f.enable, c.reschedule ? NU_ENABLE_TIMER : NU_DISABLE_TIMER);
}

// An initial time of 0 still expires first at tick 1, not at once.
INSTANTIATE_TEST_SUITE_P(, KernelTimerFiring,
                         ::testing::Values(FiringCase{"OneShot", 5, 0, {5}},
                                           FiringCase{"OneShotAtOnce", 0, 0, {1}},
                                           FiringCase{"Periodic", 3, 10, Every(3, 10)},
                                           FiringCase{"PeriodicFromNextTick", 0, 25, Every(1, 25)},
                                           FiringCase{"EveryTick", 1, 1, Every(1, 1)}),
                         [](const auto& info) { return std::string(info.param.name); });

// A periodic timer that disables itself from its routine fires no more, and carries on with
// its period once enabled again.
TEST(KernelTimer, PeriodicTimerDisablingItselfStops) {
    Boot([] {
        NU_Create_Timer(
            &g_timer, "SELFSTOP",
            [](UNSIGNED) {
                Log(Str(NU_Retrieve_Clock()));
                // The size becomes 3 only after logging "15", so the timer disables itself on its
                // third expiry and the disable returns 0.
                if (g_log.size() == 3)
                    Log("disable " + Str(NU_Control_Timer(&g_timer, NU_DISABLE_TIMER)));
            },
            0, 5, 5, NU_ENABLE_TIMER);
    });
    SIM_Advance(100);
    EXPECT_THAT(g_log, ElementsAre("5", "10", "15", "disable 0"));
    EXPECT_EQ(FiguresOf(&g_timer).enable, NU_DISABLE_TIMER);

    // Enabled again at tick 100, the timer next expires at 105 and then 110, keeping its 5-tick
    // period from that moment.
    OnCpu([] { NU_Control_Timer(&g_timer, NU_ENABLE_TIMER); });
    SIM_Advance(10);
    EXPECT_THAT(g_log, ElementsAre("5", "10", "15", "disable 0", "105", "110"));
}

TEST(KernelTimer, ResetAndDeleteNeedADisabledTimer) {
    // Static so that the captureless lambdas can use them.
    static NU_TASK t;
    static auto other = [](UNSIGNED id) {
        Log("other " + Str(id) + " at " + Str(NU_Retrieve_Clock()));
    };
    Boot([] {
        NU_Create_Timer(&g_timer, "T", LogExpiry, 77, 3, 0, NU_ENABLE_TIMER);
        Spawn(&t, "T", 10, [] {
            // The task acts at tick 1, while the timer (due at 3) is still enabled and pending.
            NU_Sleep(1);
            Log("reset " + Str(NU_Reset_Timer(&g_timer, other, 2, 0, NU_ENABLE_TIMER)));
            Log("delete " + Str(NU_Delete_Timer(&g_timer)));
            Log("disable " + Str(NU_Control_Timer(&g_timer, NU_DISABLE_TIMER)));
            // The reset keeps id 77 and starts a 2-tick one-shot at tick 1, so `other` runs at
            // tick 3. The original routine never runs.
            Log("reset " + Str(NU_Reset_Timer(&g_timer, other, 2, 0, NU_ENABLE_TIMER)));
        });
    });
    SIM_Advance(100);
    const std::string refused = Str(NU_NOT_DISABLED);
    EXPECT_THAT(g_log, ElementsAre("reset " + refused, "delete " + refused, "disable 0", "reset 0",
                                   "other 77 at 3"));
    // The single expiration counted is the reset timer's.
    EXPECT_EQ(FiguresOf(&g_timer).expirations, 1u);
    // The one-shot has expired and so is disabled, which makes the delete allowed now.
    OnCpu([] { Log("delete " + Str(NU_Delete_Timer(&g_timer))); });
    EXPECT_EQ(g_log.back(), "delete 0");
}

TEST(KernelTimer, RemainingTimeCountsDownToTheNextExpiry) {
    Boot([] {
        NU_Create_Timer(
            &g_timer, "T", [](UNSIGNED) {}, 0, 10, 4, NU_ENABLE_TIMER);
    });
    // With initial time 10 and period 4, the timer has 10 left at tick 0 and 6 at tick 4. At tick
    // 11 the next expiry is 14, so 3 are left.
    EXPECT_EQ(FiguresOf(&g_timer).remaining, 10u);
    SIM_Advance(4);
    EXPECT_EQ(FiguresOf(&g_timer).remaining, 6u);
    SIM_Advance(7); // expired at 10, next at 14
    EXPECT_EQ(FiguresOf(&g_timer).remaining, 3u);
}

// The routine runs before any task of the same tick, may not wait, and wakes tasks.
TEST(KernelTimer, RoutineRunsBeforeTasksAndWakesThem) {
    static NU_TASK waiter, sleeper;
    static NU_SEMAPHORE s;
    Boot([] {
        // The count starts at 0, so the waiter blocks until the routine releases the semaphore.
        NU_Create_Semaphore(&s, "S", 0, NU_FIFO);
        NU_Create_Timer(
            &g_timer, "T",
            [](UNSIGNED) {
                Log("routine at " + Str(NU_Retrieve_Clock()) +
                    " may wait: " + Str(NU_Obtain_Semaphore(&s, NU_SUSPEND)));
                NU_Release_Semaphore(&s);
            },
            0, 5, 0, NU_ENABLE_TIMER);
        Spawn(&waiter, "WAITER", 10, [] {
            const STATUS status = NU_Obtain_Semaphore(&s, NU_SUSPEND);
            Log("waiter " + Str(status) + " at " + Str(NU_Retrieve_Clock()));
        });
        // Priority 0 runs ahead of the waiter's 10, so both wake at tick 5 and the sleeper logs
        // first.
        Spawn(&sleeper, "SLEEPER", 0, [] {
            NU_Sleep(5);
            Log("sleeper at " + Str(NU_Retrieve_Clock()));
        });
    });
    SIM_Advance(10);
    EXPECT_THAT(g_log, ElementsAre("routine at 5 may wait: " + Str(NU_INVALID_SUSPEND),
                                   "sleeper at 5", "waiter 0 at 5"));
}

} // namespace
