// The acceleration tables: the ramps a load builds, their words in the
// controller (9-bit accelerations, repeat counts of 20 or 22 bits), the
// read-back, the range checks, and the channel commands.

#include "plot/crg/crg_fixture.h"

namespace {

using crg_test::Entry;
using crg_test::Table;

TEST(CrgTable, ALoadBuildsTheRampAndTheRemainderAndReadsBack) {
    struct Case {
        s32 vs, ve, a;
        std::vector<CrgAccelEntry> table;
        std::vector<u32> words;
    };
    const Case cases[] = {
        {0, 10, 4, {Entry(4, 2), Entry(2, 1)}, {4 | 1u << 9, 2}},
        {0, 3, 4, {Entry(3, 1)}, {3}},
        {0, -10, 4, {Entry(-4, 2), Entry(-2, 1)}, {0x1FC | 1u << 9, 0x1FE}},
        {10, 2, 4, {Entry(-4, 2)}, {0x1FC | 1u << 9}},
        {-5, 5, 255, {Entry(10, 1)}, {10}},
        {7, 7, 4, {}, {}},
    };
    crg_test::Boot();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vs << " -> " << c.ve);
        ASSERT_EQ(CRG_AccelTableLoad(0, c.vs, c.ve, c.a), 0);
        EXPECT_EQ(Table(0), c.table);
        for (std::size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(crg_test::Reg(CRG_REG_TABLE + 4 * i), c.words[i]) << i;
        const u32 count = c.table.empty() ? 0 : c.table.size() - 1;
        EXPECT_EQ(crg_test::Reg(CRG_REG_CHANNEL) & CRG_CHANNEL_COUNT, count);
    }
}

// A table of 2^20 ticks is the longest an older controller runs; from 1.07
// the repeat field has two bits more.
TEST(CrgTable, TheLengthLimitAndTheRepeatFieldFollowTheControllerVersion) {
    crg_test::Boot();
    g_crg.reachable = 12345;
    const s32 longest = 1 << 20;
    ASSERT_EQ(CRG_AccelTableLoad(1, 0, longest, 1), 0);
    EXPECT_EQ(Table(1), std::vector<CrgAccelEntry>{Entry(1, longest)});
    EXPECT_EQ(crg_test::Reg(CRG_REG_TABLE + 32), 1 | u32(longest - 1) << 9);

    const u16 refused = CRG_AccelTableLoad(1, 0, longest + 1, 1);
    EXPECT_EQ(crg_test::CodeOf(refused), CRG_ACCEL_RANGE);
    uword words[ERR_ARG_WORDS] = {};
    u16 code = refused;
    ASSERT_TRUE(ERR_ParamErrorGet(&code, words));
    EXPECT_EQ(static_cast<s32>(words[0]), 12345);
    // A refused load leaves the channel as it was.
    EXPECT_EQ(Table(1), std::vector<CrgAccelEntry>{Entry(1, longest)});

    crg_test::VersionSet(1, 7);
    ASSERT_EQ(CRG_AccelTableLoad(1, 0, 2 * longest, 1), 0);
    EXPECT_EQ(Table(1), std::vector<CrgAccelEntry>{Entry(1, 2 * longest)});
    EXPECT_EQ(crg_test::CodeOf(CRG_AccelTableLoad(1, 0, 2 * longest + 1, 1)), CRG_ACCEL_RANGE);
}

TEST(CrgTable, AnEndVelocityOutsideTheControllersRangeIsRefusedWithMspeed) {
    crg_test::Boot();
    const s32 top = (1 << 26) - 1;
    const s32 bottom = -(1 << 26);
    crg_test::VersionSet(1, 9);
    EXPECT_EQ(CRG_AccelTableLoad(0, 0, top, 255), 0);
    EXPECT_EQ(CRG_AccelTableLoad(0, 0, bottom, 255), 0);
    for (s32 ve : {top + 1, bottom - 1}) {
        const u16 refused = CRG_AccelTableLoad(0, 0, ve, 255);
        EXPECT_EQ(crg_test::CodeOf(refused), CRG_VELOCITY_TOO_HIGH);
        uword words[ERR_ARG_WORDS] = {};
        u16 code = refused;
        ASSERT_TRUE(ERR_ParamErrorGet(&code, words));
        EXPECT_EQ(static_cast<s32>(words[0]), 25);
    }
}

// A table written by the firmware keeps its valid entries in order; one
// read back sign-extends the 9-bit accelerations.
TEST(CrgTable, WriteSkipsInvalidEntriesAndReadSignExtends) {
    crg_test::Boot();
    CrgAccelEntry table[CRG_TABLE_ENTRIES] = {
        Entry(-256, 3), {}, Entry(255, 1), Entry(0, 131067), {}, Entry(-1, 7),
    };
    CRG_AccelTableWrite(1, table);
    EXPECT_EQ(g_crg.loaded[1], 4);
    EXPECT_EQ(crg_test::Reg(CRG_REG_CHANNEL + 4) & CRG_CHANNEL_COUNT, 3u);
    EXPECT_EQ(Table(1), (std::vector<CrgAccelEntry>{Entry(-256, 3), Entry(255, 1), Entry(0, 131067),
                                                    Entry(-1, 7)}));
}

// Writing a command clears the previous one first; with simulation on the
// drive's gain goes to 0 before it.
TEST(CrgTable, ChannelCommandsReplaceThePreviousOne) {
    crg_test::Boot();
    crg_test::Hardware();
    crg_test::RegSet(CRG_REG_CHANNEL, 3 | CRG_START_PLOT | CRG_CHANNEL_ENABLE);
    crg_test::InTaskWait([] { CRG_ChannelCommand(0, CRG_START_NEXT_REV); });
    EXPECT_EQ(crg_test::Reg(CRG_REG_CHANNEL), 3 | CRG_START_NEXT_REV | CRG_CHANNEL_ENABLE);
    crg_test::InTaskWait([] { CRG_ChannelCommand(0, 0); });
    EXPECT_EQ(crg_test::Reg(CRG_REG_CHANNEL), 3u);
    crg_test::InTaskWait([] { CRG_ChannelStart(0); });
    EXPECT_EQ(crg_test::Reg(CRG_REG_CHANNEL), 3 | CRG_START_AT_ONCE | CRG_CHANNEL_ENABLE);
    EXPECT_EQ(crg_test::Reg(CRG_REG_GAIN), 230u);

    g_crg.simulation = 1;
    crg_test::InTaskWait([] { CRG_ChannelCommand(1, CRG_START_RETRACE); });
    EXPECT_EQ(crg_test::Reg(CRG_REG_CHANNEL + 4), CRG_START_RETRACE | CRG_CHANNEL_ENABLE);
    EXPECT_EQ(crg_test::Reg(CRG_REG_GAIN), 0u);
    EXPECT_EQ(crg_test::Reg(CRG_REG_AMPLIFIER) & CRG_AMPLIFIER_ENABLE, 0u);
    // A simulated start sets the move gain and commands nothing.
    crg_test::InTaskWait([] { CRG_ChannelStart(0); });
    EXPECT_EQ(crg_test::Reg(CRG_REG_CHANNEL), 3 | CRG_START_AT_ONCE | CRG_CHANNEL_ENABLE);
    EXPECT_EQ(crg_test::Reg(CRG_REG_GAIN), 230u);
}

} // namespace
