// Periodic host sources in simulated time: the clock drives them, a poll
// that names a vector runs that vector's LISR as the interrupt, and the
// source is no application timer.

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
        HOST_SimSourceStart(8, Poll);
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

} // namespace
