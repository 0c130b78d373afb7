// Time stamps and the heartbeat, on the kernel in simulated time (one tick
// is 50 ms, so stamps move by 50,000 microseconds a tick).

#include <gtest/gtest.h>

#include "board/mce/mce.h"
#include "host/board.h"
#include "host/kernel_fixture.h"

namespace {

using namespace kernel_test;

constexpr u32 kPortE = 0x11;
constexpr u8 kLed = 0x08;

u8 PortE() {
    return HOST_BoardRead8(HostBoardBlock::Sim, kPortE);
}

TEST(MceTime, EachStampCountsMicrosecondsFromItsOwnFirstCall) {
    Boot([] {});
    SIM_Advance(7); // the stamps' origins are their first calls, not the kernel's start
    u32 usec = 1, delay = 1;
    OnCpu([&] { usec = MCE_TimeUsecGet(); });
    EXPECT_EQ(usec, 0u);
    SIM_Advance(3);
    OnCpu([&] {
        usec = MCE_TimeUsecGet();
        delay = MCE_DelayTimeUsecGet();
    });
    EXPECT_EQ(usec, 150000u);
    EXPECT_EQ(delay, 0u);
    SIM_Advance(20);
    OnCpu([&] {
        usec = MCE_TimeUsecGet();
        delay = MCE_DelayTimeUsecGet();
    });
    EXPECT_EQ(usec, 1150000u);
    EXPECT_EQ(delay, 1000000u);
    EXPECT_EQ(MCE_TimeElapsedCompute(150000, usec, true), 1000u);
}

TEST(MceHeartBeat, TogglesTheLedEveryPeriod) {
    u16 status = 0xFFFF;
    Boot([&] { status = MCE_HeartBeatStart(20); });
    EXPECT_EQ(status, 0);
    MCE_OutputPortWrite(0xFF, 0x41); // other port bits stay as they are
    SIM_Advance(19);
    EXPECT_EQ(PortE(), 0x41);
    SIM_Advance(1);
    EXPECT_EQ(PortE(), 0x41 | kLed);
    SIM_Advance(20);
    EXPECT_EQ(PortE(), 0x41);
    SIM_Advance(20);
    EXPECT_EQ(PortE(), 0x41 | kLed);
}

TEST(MceHeartBeat, ASecondStartReArmsTheOneTimerWithTheNewPeriod) {
    UNSIGNED timers_before = 0, timers_after = 0;
    u16 first = 0xFFFF, second = 0xFFFF;
    Boot([&] {
        first = MCE_HeartBeatStart(20);
        timers_before = NU_Established_Timers();
    });
    SIM_Advance(20);
    EXPECT_EQ(PortE() & kLed, kLed);
    OnCpu([&] {
        second = MCE_HeartBeatStart(5);
        timers_after = NU_Established_Timers();
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(timers_after, timers_before);
    SIM_Advance(4);
    EXPECT_EQ(PortE() & kLed, kLed);
    SIM_Advance(1);
    EXPECT_EQ(PortE() & kLed, 0);
    SIM_Advance(5);
    EXPECT_EQ(PortE() & kLed, kLed);
}

} // namespace
