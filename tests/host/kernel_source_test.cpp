// Periodic host sources: the clock drives them, in simulated and in real
// time alike, a poll that names a vector runs that vector's LISR as the
// interrupt, and the source is no application timer.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "host/kernel_fixture.h"

namespace {

using namespace kernel_test;

constexpr INT kVector = 30;
int g_polls;
bool g_fire;

INT Poll() {
    ++g_polls;
    return g_fire ? kVector : -1;
}

TEST(KernelSource, PollsEveryPeriodAndRunsTheLisrWhenItFires) {
    Boot([] {
        NU_Register_LISR(
            kVector,
            [](INT vector) {
                Log("lisr " + Str(vector) + " at " + Str(NU_Retrieve_Clock()) +
                    (NU_Current_HISR_Pointer() == nullptr ? " outside HISRs" : " in a HISR"));
            },
            nullptr);
        HOST_TickSourceStart(8, Poll);
    });
    SIM_Advance(20);
    EXPECT_EQ(g_polls, 2); // at 8 and 16
    EXPECT_THAT(g_log, IsEmpty());
    g_fire = true;
    SIM_Advance(12);
    EXPECT_EQ(g_polls, 4);
    EXPECT_THAT(g_log, ElementsAre("lisr 30 at 24 outside HISRs", "lisr 30 at 32 outside HISRs"));
    EXPECT_EQ(NU_Established_Timers(), 0u);
}

// In real time the tick drives the source on the CPU: no host thread of its own, so the LISR
// runs at the same clock values as in simulated time.
TEST(KernelSource, RealTimeTickDrivesTheSource) {
    static std::mutex lock;
    static std::condition_variable fired;
    static std::vector<UNSIGNED> clocks;
    g_fire = true;
    HOST_KernelInitialize(
        HostTime::Real,
        [](VOID*) {
            NU_Register_LISR(
                kVector,
                [](INT) {
                    std::lock_guard guard(lock);
                    clocks.push_back(NU_Retrieve_Clock());
                    fired.notify_all();
                },
                nullptr);
            HOST_TickSourceStart(2, Poll);
        },
        nullptr);
    HOST_KernelStart();
    std::unique_lock guard(lock);
    // Three periods are 300 ms; the bound only stops a broken source from hanging the test.
    ASSERT_TRUE(fired.wait_for(guard, std::chrono::seconds(60), [] { return clocks.size() >= 3; }));
    EXPECT_EQ(std::vector<UNSIGNED>(clocks.begin(), clocks.begin() + 3),
              (std::vector<UNSIGNED>{2, 4, 6}));
    HOST_TickStop();
}

} // namespace
