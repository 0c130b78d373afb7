// Overwriting patterns: the built-in pattern, the code-tree decoder on
// headers of our own (duplicate codes, bad lengths, a full node pool), the
// mask rows per swath and the pattern-mode option.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/lca/lca.h"
#include "framework/vbs/vbs.h"
#include "host/board.h"
#include "lca_fixture.h"
#include "support/console_harness.h"

namespace {

using namespace lca_test;

// A record followed by its code header: leaves of {value, length, code}.
struct Leaf {
    u8 value;
    u8 length;
    u32 code;
};

std::vector<u8> RecordWith(const std::vector<Leaf>& leaves) {
    LcaPatRecord record = {0, 3, 2, 224, 2, 110, 1, 480, 448, 0, 0, sizeof(LcaPatRecord), 0};
    std::vector<u8> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    bytes.push_back(static_cast<u8>(leaves.size()));
    for (const Leaf& leaf : leaves) {
        bytes.push_back(leaf.value);
        bytes.push_back(leaf.length);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<u8>(leaf.code >> shift));
    }
    return bytes;
}

const LcaPatRecord* AsRecord(const std::vector<u8>& bytes) {
    return reinterpret_cast<const LcaPatRecord*>(bytes.data());
}

u32 g_percent_sum;
void Progress(u32 percent, uword argument) {
    g_percent_sum += percent * static_cast<u32>(argument);
}

TEST(LcaPattern, BuiltInPatternLoadsTheMaskRegisters) {
    BootLca();
    EXPECT_EQ(LCAPAT_PatternLoad(7, 10, Progress, 1), 0);
    EXPECT_EQ(g_percent_sum, 50u + 100u); // two masks
    EXPECT_EQ(Stripe16(0x48), ((480 / 16 - 1) << 10) | (448 - 1));
    EXPECT_EQ(Stripe16(0x4A), 79); // row base x 8 - 1
    EXPECT_EQ(Stripe16(0x46), 0);
    EXPECT_TRUE(LCAPAT_PatternModeGet());
    // No code header: the tree is the root alone.
    u16 used = 0;
    const LcaPatNode* nodes = LCAPAT_NodeTableGet(&used);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(nodes[0].one, 0);
    EXPECT_EQ(nodes[0].zero, 0);
    u16 width = 0, a = 0, height = 0, b = 0;
    const LcaPatRecord* record = nullptr;
    LCAPAT_PatternFind(7, &record);
    EXPECT_EQ(LCAPAT_PatternInfoGet(record, &width, &a, &height, &b), 0);
    EXPECT_EQ(width, 224);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(height, 110);
    EXPECT_EQ(b, 1);
}

// The mask rows move with the swaths: location = row start - (count mod
// masks), and the registers are loaded with the stripe registers.
TEST(LcaPattern, MaskRowsFollowTheSwathCount) {
    BootLca();
    ASSERT_EQ(LCAPAT_PatternLoad(1, 10, nullptr, 0), 0);
    ASSERT_EQ(LCA_StripeBufferSetup(300, 1, 0, 62400, 1, 3, 3, 0, 0), 0);
    LCA_SwathCountUpdate(3);
    LCA_StripeRegistersLoad(false);
    EXPECT_EQ(Stripe16(0x4A), 78);
    LCA_SwathCountUpdate(4);
    LCA_StripeRegistersLoad(false);
    EXPECT_EQ(Stripe16(0x4A), 79);
}

TEST(LcaPattern, DecoderBuildsTheTreeOfTheCodes) {
    BootLca();
    // 0 -> 'A', 10 -> 'B', 11 -> 'C'.
    const std::vector<u8> bytes = RecordWith({{'A', 1, 0b0}, {'B', 2, 0b10}, {'C', 2, 0b11}});
    ASSERT_EQ(LCAPAT_HuffmanTableBuild(AsRecord(bytes)), 0);
    u16 used = 0;
    const LcaPatNode* nodes = LCAPAT_NodeTableGet(&used);
    EXPECT_EQ(used, 5);
    const LcaPatNode& root = nodes[0];
    EXPECT_EQ(nodes[root.zero].value, 'A');
    const LcaPatNode& one = nodes[root.one];
    EXPECT_EQ(nodes[one.zero].value, 'B');
    EXPECT_EQ(nodes[one.one].value, 'C');
}

TEST(LcaPattern, DuplicateCodeIsWarnedAndKeepsTheFirstLeaf) {
    BootLca();
    VBS_SubsystemLevelSet(0, VBS_LEVEL_EXPERT);
    const std::vector<u8> bytes = RecordWith({{'A', 2, 0b01}, {'B', 2, 0b01}});
    std::string out =
        console_test::InTask([&] { EXPECT_EQ(LCAPAT_HuffmanTableBuild(AsRecord(bytes)), 0); });
    EXPECT_NE(out.find("WARNING: duplicate huffman node   2: L=  0, R=  0 (0x41) detected!!!\n"),
              std::string::npos)
        << out;
    u16 used = 0;
    const LcaPatNode* nodes = LCAPAT_NodeTableGet(&used);
    EXPECT_EQ(nodes[2].value, 'A');
}

TEST(LcaPattern, CodeLengthsOfZeroOrAboveThirtyTwoAreRefused) {
    BootLca();
    for (u8 length : {0, 33}) {
        const std::vector<u8> bytes = RecordWith({{'A', length, 1}});
        EXPECT_EQ(LCAPAT_HuffmanTableBuild(AsRecord(bytes)), LCA_OVWR_INVALID) << int(length);
        u16 used = 0;
        LCAPAT_NodeTableGet(&used);
        EXPECT_EQ(used, 1);
    }
}

// Thirty-two 32-bit codes that part within their first five bits need far
// more than 512 nodes: the pool runs out and the root is left as it was.
TEST(LcaPattern, FullNodePoolFailsTheBuildAndSparesTheRoot) {
    BootLca();
    std::vector<Leaf> leaves;
    for (u32 i = 0; i < 32; ++i)
        leaves.push_back({static_cast<u8>(i), 32, i << 27});
    const std::vector<u8> bytes = RecordWith(leaves);
    VBS_SubsystemLevelSet(0, VBS_LEVEL_DEBUG);
    std::string out = console_test::InTask(
        [&] { EXPECT_EQ(LCAPAT_HuffmanTableBuild(AsRecord(bytes)), LCA_OVWR_INVALID); });
    EXPECT_NE(out.find("LCAPAT: MAX F_HNODES EXHAUSTED!!!\n"), std::string::npos);
    u16 used = 0;
    const LcaPatNode* nodes = LCAPAT_NodeTableGet(&used);
    EXPECT_EQ(used, 512);
    EXPECT_EQ(nodes[0].zero, 1); // the root still leads to the first code
    EXPECT_EQ(LCAPAT_NodeAlloc(), 0);
    EXPECT_EQ(nodes[0].zero, 1);
}

TEST(LcaPattern, OptionOneSwitchesPatternMode) {
    BootLca();
    VBS_SubsystemLevelSet(0, VBS_LEVEL_EXPERT);
    std::string out = console_test::InTask([] { LCA_DatapathOptionSet(1, true); });
    EXPECT_NE(out.find("Overwriting Pattern Mode enabled\n"), std::string::npos) << out;
    EXPECT_EQ(HOST_BoardRead16(Block::LcaControl, 0x00) & 0x2000, 0x2000);
    EXPECT_TRUE(LCAPAT_PatternModeGet());
    out = console_test::InTask([] { LCA_DatapathOptionSet(1, false); });
    EXPECT_NE(out.find("Overwriting Pattern Mode disabled\n"), std::string::npos) << out;
    EXPECT_EQ(HOST_BoardRead16(Block::LcaControl, 0x00) & 0x2000, 0);
}

} // namespace
