// The blank-region ring and the memory tests of the pattern memory.

#include <gtest/gtest.h>

#include <vector>

#include "host/board.h"
#include "plot/dpc/dpc.h"
#include "plot/dpc/dpc_fixture.h"
#include "plot/dpc/dpc_private.h"

namespace {

// On an empty ring the head reads as start 0 and length 0, and the done flag reads 1. Remove and
// LengthSet both refuse with DPC_ERR_NO_USED_REGION.
TEST(DpcBlankRegions, TheRingFillsWrapsAndReportsItsLimits) {
    dpc_test::BootDpc();
    u32 start = 1;
    u32 length = 1;
    EXPECT_EQ(DPC_BlankRegionHeadGet(&start, &length), 0);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(DPC_BlankRegionDoneGet(), 1);
    EXPECT_EQ(DPC_BlankRegionRemove(), DPC_ERR_NO_USED_REGION);
    EXPECT_EQ(DPC_BlankRegionLengthSet(4), DPC_ERR_NO_USED_REGION);

    // Fifteen adds fill the ring, so the sixteenth is refused and index 15 does not exist.
    for (u32 i = 0; i < 15; ++i) {
        EXPECT_EQ(DPC_BlankRegionAdd(100 + i, 2), 0) << i;
    }
    EXPECT_EQ(DPC_BlankRegionAdd(200, 3), DPC_ERR_NO_FREE_REGION);
    u8 done = 0;
    // Indexes count from the oldest region, so index 14 is the newest one, at start 114.
    EXPECT_TRUE(DPC_BlankRegionGet(14, &start, &length, &done));
    EXPECT_EQ(start, 114u);
    EXPECT_EQ(done, 1) << "a failed add still closes the newest region";
    EXPECT_FALSE(DPC_BlankRegionGet(15, &start, &length, &done));

    // Removing the oldest region (start 100) frees a slot. The next add becomes index 14 again,
    // and the head moves to 101.
    EXPECT_EQ(DPC_BlankRegionRemove(), 0);
    EXPECT_EQ(DPC_BlankRegionAdd(300, 5), 0) << "the freed first entry takes it";
    EXPECT_TRUE(DPC_BlankRegionGet(14, &start, &length, &done));
    EXPECT_EQ(start, 300u);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(done, 0);
    // LengthSet changes the newest region only, here from 5 to 9.
    EXPECT_EQ(DPC_BlankRegionLengthSet(9), 0);
    EXPECT_TRUE(DPC_BlankRegionGet(14, &start, &length, &done));
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(DPC_BlankRegionHeadGet(&start, &length), 0);
    EXPECT_EQ(start, 101u);

    // Fifteen removes empty the ring. The two adds that follow sit past the wrap, and only indexes
    // 0 and 1 are valid.
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(DPC_BlankRegionRemove(), 0);
    }
    EXPECT_EQ(DPC_BlankRegionAdd(7, 1), 0);
    EXPECT_EQ(DPC_BlankRegionAdd(9, 1), 0);
    EXPECT_FALSE(DPC_BlankRegionGet(2, &start, &length, &done));
}

// The data path's report at a swath: no blank region closes the newest one; a region with another
// start is added.
TEST(DpcBlankRegions, TheSwathReportClosesOrAddsARegion) {
    dpc_test::BootDpc();
    ASSERT_EQ(DPC_BlankRegionAdd(100, 2), 0);
    u32 start = 0;
    u32 length = 0;
    u8 done = 1;
    ASSERT_TRUE(DPC_BlankRegionGet(0, &start, &length, &done));
    ASSERT_EQ(done, 0);

    // A fixed limit of 2 swaths on a ring of 300 scans, 3 units a swath; one swath done.
    ASSERT_EQ(LCA_StripeBufferSetup(300, 1, 0, 62400, 1, 3, 3, 0, 2), 0);
    LCA_SwathCountUpdate(1);
    LCA_StripeRegistersLoad(false);
    // Input at 5 and a zero count of 2 units: no blank swath.
    HOST_BoardWrite16(HostBoardBlock::LcaStripe, 0x30, 5);
    HOST_BoardWrite32(HostBoardBlock::LcaStripe, 0x4E, 2);
    u32 taken = 9;
    // With 3 units a swath, a zero count of 2 units covers no whole swath, so taken stays 0 and no
    // region is added.
    EXPECT_EQ(DPC_BlankSkipUpdate(1, 4, &taken), 0);
    EXPECT_EQ(taken, 0u);
    EXPECT_TRUE(DPC_BlankRegionGet(0, &start, &length, &done));
    EXPECT_EQ(done, 1) << "the newest region is closed";
    EXPECT_FALSE(DPC_BlankRegionGet(1, &start, &length, &done));

    // Next swath: a zero count of 10 units finds 2 blank swaths from swath 4.
    LCA_SwathCountUpdate(2);
    LCA_StripeRegistersLoad(false);
    HOST_BoardWrite16(HostBoardBlock::LcaStripe, 0x30, 20);
    HOST_BoardWrite32(HostBoardBlock::LcaStripe, 0x4E, 10);
    // The region found starting at swath 4 (the second argument) becomes index 1. It is open, with
    // done 0, and with length 2.
    EXPECT_EQ(DPC_BlankSkipUpdate(2, 4, &taken), 0);
    ASSERT_TRUE(DPC_BlankRegionGet(1, &start, &length, &done));
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(DPC_BlankRegionHeadGet(&start, &length), 0);
    EXPECT_EQ(start, 100u) << "the oldest stays first";
}

std::vector<u16> g_results;

// Collects each completion code, so a case can check that exactly one answer came.
void Result(u16 code) {
    g_results.push_back(code);
}

TEST(DpcMemoryTest, TestsSixToTenPassAndOthersAreUndefined) {
    dpc_test::BootDpc();
    struct Case {
        u16 test;
        u16 iterations;
        u16 code;
    };
    // Tests 6 to 10 answer 0 and 5 and 15 are undefined. With 0 iterations even test 5 answers 0.
    const Case cases[] = {
        {6, 1, 0},
        {7, 2, 0},
        {8, 1, 0},
        {9, 1, 0},
        {10, 1, 0},
        {5, 1, DPC_ERR_MEMORY_TEST_UNDEFINED},
        {15, 3, DPC_ERR_MEMORY_TEST_UNDEFINED},
        {5, 0, 0},
    };
    for (const Case& c : cases) {
        // A static copy, because the lambda passed to InTask captures nothing.
        static Case s_case;
        s_case = c;
        g_results.clear();
        console_test::InTask([] { DPC_MemoryTestStart(s_case.test, Result, s_case.iterations); });
        // Twenty ticks give the memory test time to run and call Result.
        console_test::Advance(20);
        EXPECT_EQ(g_results, std::vector<u16>{c.code}) << c.test;
    }
    // Test 10 leaves the alternation behind.
    EXPECT_EQ(g_tpgmem[0], 0x0000);
    EXPECT_EQ(g_tpgmem[1], 0xFFFF);
}

} // namespace
