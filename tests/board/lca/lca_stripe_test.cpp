// The stripe ring: scan words and ring sizes, the registers of a set-up,
// moving on per swath, blank skipping with its snapshots, the refusals of
// zero image parameters, and the SDRAM window arithmetic.

#include <gtest/gtest.h>

#include "board/lca/lca.h"
#include "host/board.h"
#include "host/lca_model.h"
#include "lca_fixture.h"
#include "support/console_harness.h"

namespace {

using namespace lca_test;

TEST(LcaStripe, ScanWordsRoundUpToThirtyTwo) {
    EXPECT_EQ(LCA_ScanWords(62400), 3904u);
    EXPECT_EQ(LCA_ScanWords(1), 32u);
    EXPECT_EQ(LCA_ScanWords(512), 32u);
    EXPECT_EQ(LCA_ScanWords(513), 64u);
    EXPECT_EQ(LCA_ScanWords(0), 0u);
}

// Ring size = ((SDRAM size - 1) << 19) / words, down to a multiple of 8, at most 4088.
TEST(LcaStripe, RingSizeFollowsTheSdramSize) {
    BootLca();
    struct Case {
        u16 sdram;
        u16 ring;
    };
    for (const Case c : {Case{65, 4088}, Case{3, 264}, Case{2, 128}}) {
        ASSERT_EQ(LCA_StripeBufferSetup(100, 1, 0, 62400, 0, 10, c.sdram, 0, 0), 0);
        u16 ring = 0;
        u16 start_offset = 0;
        u16 words = 0;
        LCA_StripeStatusGet(&ring, &start_offset, &words);
        EXPECT_EQ(ring, c.ring) << c.sdram;
        EXPECT_EQ(Stripe16(0x06), c.ring);
        EXPECT_EQ(Stripe16(0x08), c.ring - 1);
    }
}

TEST(LcaStripe, SetupLoadsTheRegistersAndEnablesSwathComplete) {
    BootLca();
    HOST_LcaIrqPendingSet(0x1000);
    // 1000 scans, interleave 2, start 3, 62400 pixels, lead 4, 6 units per
    // swath, SDRAM size 3 (ring 264), geometry 300 (swath offset ((1171200 >> 19) + 1) / 2 = 1), no
    // limit.
    ASSERT_EQ(LCA_StripeBufferSetup(1000, 2, 3, 62400, 4, 6, 3, 300, 0), 0);
    u16 ring = 0;
    u16 start_offset = 0;
    u16 words = 0;
    LCA_StripeStatusGet(&ring, &start_offset, &words);
    EXPECT_EQ(start_offset, 500 - 4 + 3);
    EXPECT_EQ(Stripe16(0x02), 501);    // initial: 500 + swath offset 1
    EXPECT_EQ(Stripe16(0x04), 507);    // ready: initial + 6
    EXPECT_EQ(Stripe16(0x00), 263);    // grow limit: ring - 1
    EXPECT_EQ(Stripe16(0x0A), 0x1000); // start scan 0, format 1
    EXPECT_EQ(Stripe16(0x14), 999);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaInterrupt, HOST_LCA_IRQ_STATUS) & 0x1000, 0);
    EXPECT_EQ(LCA_IrqMaskGet() & 0x1000, 0x1000);

    // Two swaths done: everything moves on 12 units around the ring.
    EXPECT_EQ(LCA_SwathCountUpdate(2), 0);
    LCA_StripeRegistersLoad(false);
    EXPECT_EQ(Stripe16(0x04), (507 + 12) % 264);
    EXPECT_EQ(Stripe16(0x00), (263 + 12) % 264);
    EXPECT_EQ(Stripe16(0x0A), 0x1000 | 12);
    LcaStripeSnapshot a{};
    LcaStripeSnapshot b{};
    LCA_StripeSnapshotGet(0, &a);
    LCA_StripeSnapshotGet(1, &b);
    EXPECT_EQ(a.ready, 507);
    EXPECT_EQ(b.ready, (507 + 12) % 264);
    EXPECT_EQ(b.swath_count, 2u);

    // A count not above the last one changes nothing.
    EXPECT_EQ(LCA_SwathCountUpdate(2), 0);
    EXPECT_EQ(LCA_SwathCountUpdate(1), 0);
    LCA_StripeRegistersLoad(true);
    EXPECT_EQ(Stripe16(0x04), (507 + 12) % 264);
    LCA_StripeSnapshotGet(0, &a);
    EXPECT_EQ(a.ready, (507 + 12) % 264); // kept: A = B
}

TEST(LcaStripe, ReverseOrderStartsAtTheSwathOffset) {
    BootLca();
    LCA_DatapathOptionSet(4, true);
    ASSERT_EQ(LCA_StripeBufferSetup(1000, 2, 0, 62400, 4, 6, 3, 300, 0), 0);
    EXPECT_EQ(Stripe16(0x02), 500 + 500);
    EXPECT_EQ(Stripe16(0x0A), 0x1000 | 1);
}

// Pixels, interleave and units per swath come from the workstation: zeros
// (and an SDRAM too small for a ring) are refused before any division, and
// nothing is written.
TEST(LcaStripe, ZeroImageParametersAreRefused) {
    BootLca();
    HOST_BoardWrite16(Block::LcaStripe, 0x02, 0x5555);
    EXPECT_EQ(LCA_StripeBufferSetup(1000, 0, 0, 62400, 4, 6, 3, 300, 0), LCA_NOT_SUPPORTED);
    EXPECT_EQ(LCA_StripeBufferSetup(1000, 2, 0, 0, 4, 6, 3, 300, 0), LCA_NOT_SUPPORTED);
    EXPECT_EQ(LCA_StripeBufferSetup(1000, 2, 0, 62400, 4, 0, 3, 300, 0), LCA_NOT_SUPPORTED);
    EXPECT_EQ(LCA_StripeBufferSetup(1000, 2, 0, 62400, 4, 6, 1, 300, 0), LCA_NOT_SUPPORTED);
    EXPECT_EQ(Stripe16(0x02), 0x5555);
    u32 units = 7;
    EXPECT_EQ(LCA_SwathSizeCompute(300, 0, 62400, &units), LCA_NOT_SUPPORTED);
    EXPECT_EQ(units, 7u);
    EXPECT_EQ(LCA_SwathCountUpdate(1), LCA_NOT_SUPPORTED); // no ring set up
    s32 value = 0;
    EXPECT_EQ(LCA_OrthogCompute(0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, false, &value),
              LCA_NOT_SUPPORTED);
    EXPECT_EQ(LCA_OrthogCompute(0, 0, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, false, &value),
              LCA_NOT_SUPPORTED);
    EXPECT_EQ(LCA_OrthogCompute(0, -1000000, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, false, &value),
              LCA_NOT_SUPPORTED);
}

TEST(LcaStripe, SwathSizeAndOrthogonality) {
    u32 units = 0;
    // |-300| x 3904 = 1171200 >> 19 = 2; (2 + 2 - 1) / 2 = 1.
    EXPECT_EQ(LCA_SwathSizeCompute(-300, 2, 62400, &units), 0);
    EXPECT_EQ(units, 1u);
    s32 value = -1;
    EXPECT_EQ(LCA_OrthogCompute(0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, true, &value), 0);
    EXPECT_EQ(value, 0);
    // k1 = k2 = 1, v = 1: t = 0x800000 x ((10 + 10) x 1e-6 x 1 / 1 + (4 / 2 - 1) / 4).
    EXPECT_EQ(LCA_OrthogCompute(0, 0, 4, 10, 10, 1, 1, 1, 1, 1, 4, 1, false, &value), 0);
    EXPECT_EQ(value, static_cast<s32>(0x800000 * (20e-6 + 0.25) + 0.5));
}

// Fixed limit: 3 units per swath, lead 1, no swath offset, limit 2 swaths:
// F = 1 + 0 + 3 x 2 = 7.
TEST(LcaStripe, BlankSkippingMovesTheGrowLimitAndReportsSkippedSwaths) {
    BootLca();
    ASSERT_EQ(LCA_StripeBufferSetup(300, 1, 0, 62400, 1, 3, 3, 0, 2), 0);
    LCA_SwathCountUpdate(1);
    LCA_StripeRegistersLoad(false); // snapshot A: the set-up; B: after one swath
    LcaStripeSnapshot a{};
    LCA_StripeSnapshotGet(0, &a);
    ASSERT_EQ(a.grow_limit, 7);
    ASSERT_EQ(a.start_scan, 0);

    // Input at 5, zero count 2 (below F): G - I + Z = 4 >= L = 1, so
    // G = 7 + 7 - 1 - 3 x floor((4 - 1) / 3) = 10.
    LCA_BlankTraceEnable(true);
    HOST_BoardWrite16(Block::LcaStripe, 0x30, 5);
    HOST_BoardWrite32(Block::LcaStripe, 0x4E, 2);
    u32 swath = 9;
    u32 zero_swaths = 9;
    u32 advanced = 9;
    EXPECT_EQ(LCA_BlankSkipApply(&swath, &zero_swaths, 4, true, &advanced), 0);
    EXPECT_EQ(Stripe16(0x00), 10);
    EXPECT_EQ(swath, 0u);
    EXPECT_EQ(zero_swaths, 0u);
    EXPECT_EQ(advanced, 0u);
    LcaStripeSnapshot b{};
    LCA_StripeSnapshotGet(1, &b);
    EXPECT_EQ(b.grow_limit, 10);

    // Next swath: A is now {count 1, grow 10, start 3}. Zero count 10 (at
    // least F), input 20: G = 10 + 264 = 274, d = 271 >= 264 takes
    // roundup(8, 3) = 9 off: 265, modulo 264: 1. D = 17 > Z: swath 1 +
    // ceil(7 / 3) = 4; E = 10 - 1 + (7 mod 3) - 3 = 7: 2 zero swaths.
    LCA_SwathCountUpdate(2);
    LCA_StripeRegistersLoad(false);
    HOST_BoardWrite16(Block::LcaStripe, 0x30, 20);
    HOST_BoardWrite32(Block::LcaStripe, 0x4E, 10);
    EXPECT_EQ(LCA_BlankSkipApply(&swath, &zero_swaths, 4, false, &advanced), 0);
    EXPECT_EQ(Stripe16(0x00), 1);
    EXPECT_EQ(swath, 4u);
    EXPECT_EQ(zero_swaths, 2u);
    EXPECT_EQ(advanced, 0u);
    LCA_StripeSnapshotGet(0, &a);
    LCA_StripeSnapshotGet(1, &b);
    EXPECT_EQ(a.grow_limit, 1);
    EXPECT_EQ(b.grow_limit, 1);

    // Input 1 (behind the start, so 265) meets the grow limit (1 + 264): the
    // limit advances 4 swaths and is pulled back by a full ring again.
    HOST_BoardWrite16(Block::LcaStripe, 0x30, 1);
    EXPECT_EQ(LCA_BlankSkipApply(&swath, &zero_swaths, 4, false, &advanced), 0);
    EXPECT_EQ(advanced, 4u);
    EXPECT_EQ(Stripe16(0x00), 1);
    EXPECT_EQ(swath, 1u + 84);
    EXPECT_EQ(zero_swaths, 3u);

    const std::string dump = console_test::InTask(LCA_BlankTracePrint);
    EXPECT_EQ(dump, "Blank skipping trace: 3 entries\n"
                    "SwthCnt GrowLim SScanSt ZeroCnt InputPtr\n"
                    "======= ======= ======= ======= ========\n"
                    " 0000     0007     0000     0002     0005\n"
                    " 0001     000A     0003     000A     0014\n"
                    " 0001     0001     0003     000A     0001\n");
}

TEST(LcaStripe, WithoutFixedLimitBlankSkippingDoesNothing) {
    BootLca();
    ASSERT_EQ(LCA_StripeBufferSetup(300, 1, 0, 62400, 1, 3, 3, 0, 0), 0);
    u32 swath = 9;
    u32 zero_swaths = 9;
    u32 advanced = 9;
    EXPECT_EQ(LCA_BlankSkipApply(&swath, &zero_swaths, 4, true, &advanced), 0);
    EXPECT_EQ(swath + zero_swaths + advanced, 0u);
    EXPECT_EQ(Stripe16(0x00), 263);
}

// The register trace keeps 75 entries, then switches itself off.
TEST(LcaStripe, RegisterTraceStopsAfterSeventyFiveEntries) {
    BootLca();
    LCA_RegisterTraceEnable(true);
    ASSERT_EQ(LCA_StripeBufferSetup(300, 1, 0, 62400, 1, 3, 3, 0, 0), 0);
    for (u32 n = 1; n <= 100; ++n) {
        LCA_SwathCountUpdate(n);
        LCA_StripeRegistersLoad(false);
    }
    const std::string dump = console_test::InTask(LCA_RegisterTracePrint);
    EXPECT_EQ(dump.substr(0, dump.find('\n')), "Datapath register trace: 75 entries");
    EXPECT_NE(dump.find(" 0000     0000     0000     0000     012F     0107\n"),
              std::string::npos)
        << dump; // the set-up: ready 303, grow limit 263
    EXPECT_NE(dump.find(" 004A     0000     0000     00DE     0105     00DD\n"), std::string::npos)
        << dump; // the 75th: 74 swaths of 3 units on a ring of 264
    LCA_RegisterTraceEnable(true);
    EXPECT_EQ(console_test::InTask(LCA_RegisterTracePrint), "Datapath register trace: 0 entries\n");
}

TEST(LcaSdram, WindowAndLengthArithmetic) {
    BootLca();
    LCA_SdramLengthSet(4096, 1);
    EXPECT_EQ(HOST_BoardRead32(Block::LcaSdram, 0x08), (4096u + 2048) >> 12);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaSdram, 0x0C), 0);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaSdram, 0x18), 0);
    LCA_SdramLengthSet(0, 33);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaSdram, 0x0C), 1);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaSdram, 0x18), 0);
    LCA_SdramLengthSet(0, 40);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaSdram, 0x0C), 1);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaSdram, 0x18), 7);
    LCA_SdramWindowSet(0x10000, 33);
    EXPECT_EQ(HOST_BoardRead32(Block::LcaSdram, 0x08), 0x10u);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaSdram, 0x0C), 2);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaSdram, 0x18), 0);
}

} // namespace
