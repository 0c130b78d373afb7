// The verbose filter: line level against the subsystem's level and the user
// level.

#include <gtest/gtest.h>

#include "framework/vbs/vbs_fixture.h"

namespace {

using namespace vbs_test;

constexpr u16 kLineBits[] = {VBS_CUSTOMER, VBS_SERVICE, VBS_EXPERT, VBS_DEBUG, VBS_ALWAYS};
constexpr u16 kUserBits[] = {VBS_CUSTOMER, VBS_SERVICE, VBS_EXPERT, VBS_DEBUG, VBS_ALWAYS};

// Subsystem level, user level (as level numbers, 4 = off / "no messages"),
// and for the lines C S E D X whether each passes.
struct FilterRow {
    u16 own;
    u16 user;
    const char* passes;
};

// clang-format off
constexpr FilterRow kFilter[] = {
    {0, 0, "+---+"},
    {0, 1, "++--+"},
    {0, 2, "+++-+"},
    {0, 3, "+++++"},
    {0, 4, "+---+"},
    {1, 0, "++--+"},
    {1, 1, "++--+"},
    {1, 2, "+++-+"},
    {1, 3, "+++++"},
    {1, 4, "++--+"},
    {2, 0, "+++-+"},
    {2, 1, "+++-+"},
    {2, 2, "+++-+"},
    {2, 3, "+++++"},
    {2, 4, "+++-+"},
    {3, 0, "+++++"},
    {3, 1, "+++++"},
    {3, 2, "+++++"},
    {3, 3, "+++++"},
    {3, 4, "+++++"},
    {4, 0, "-----"},
    {4, 1, "-----"},
    {4, 2, "-----"},
    {4, 3, "-----"},
    {4, 4, "-----"},
};
// clang-format on

TEST(VbsFilter, LineLevelBySubsystemLevelAndUserLevel) {
    BootVbs();
    for (const FilterRow& row : kFilter) {
        std::string got;
        Do([&] {
            VBS_SubsystemLevelSet(MSG_ID, row.own);
            VBS_UserLevelSet(kUserBits[row.user]);
            for (u16 bits : kLineBits) {
                got += VBS_IsEnabled(bits | MSG_ID) ? '+' : '-';
            }
        });
        EXPECT_EQ(row.passes, got) << "subsystem level " << row.own << ", user level " << row.user;
    }
}

// What the filter refuses is neither formatted nor printed; the other
// subsystems keep their own level.
TEST(VbsFilter, PrintsOnlyWhatPasses) {
    BootVbs();
    s32 debug = -1;
    s32 utl_expert = -1;
    const std::string printed = Printed([&] {
        VBS_SubsystemLevelSet(MSG_ID, VBS_LEVEL_EXPERT);
        VBS_Printf(VBS_EXPERT | MSG_ID, "expert\n");
        debug = VBS_Printf(VBS_DEBUG | MSG_ID, "debug\n");
        utl_expert = VBS_Printf(VBS_EXPERT | UTL_ID, "utl\n");
    });
    EXPECT_EQ("E MSG:     expert\n", printed);
    EXPECT_EQ(0, debug);
    EXPECT_EQ(0, utl_expert);
}

TEST(VbsFilter, OffSubsystemPrintsNothingWhateverTheUserLevel) {
    BootVbs();
    const std::string printed = Printed([] {
        VBS_SubsystemLevelSet(MSG_ID, VBS_LEVEL_OFF);
        VBS_UserLevelSet(VBS_DEBUG);
        for (u16 bits : kLineBits) {
            VBS_Printf(bits | MSG_ID, "line\n");
        }
    });
    EXPECT_EQ("", printed);
}

TEST(VbsFilter, NoMessagesUserLevelLeavesTheSubsystemLevels) {
    BootVbs();
    const std::string printed = Printed([] {
        VBS_UserLevelSet(VBS_ALWAYS);
        for (u16 bits : kLineBits) {
            VBS_Printf(bits | MSG_ID, "line\n");
        }
    });
    EXPECT_EQ("C MSG: line\nX MSG: line\n", printed);
}

// Bits 8-11 of a message id carry nothing.
TEST(VbsFilter, UnusedBitsOfTheIdAreIgnored) {
    BootVbs();
    Do([] { VBS_SubsystemLevelSet(MSG_ID, VBS_LEVEL_OFF); });
    EXPECT_FALSE(VBS_IsEnabled(VBS_CUSTOMER | 0x0F00 | MSG_ID));
    EXPECT_TRUE(VBS_IsEnabled(VBS_CUSTOMER | 0x0F00 | UTL_ID));
    EXPECT_EQ("C UTL: x\n", Printed([] { VBS_Printf(VBS_CUSTOMER | 0x0A00 | UTL_ID, "x\n"); }));
}

// An id nobody registered is filtered by its own table entry and named "---".
TEST(VbsFilter, UnregisteredIdFollowsItsEntry) {
    BootVbs();
    const std::string printed = Printed([] {
        VBS_Printf(VBS_SERVICE | UNREGISTERED_ID, "hidden\n");
        VBS_SubsystemLevelSet(0, VBS_LEVEL_DEBUG);
        VBS_Printf(VBS_DEBUG | UNREGISTERED_ID, "shown\n");
    });
    EXPECT_EQ("D ---:       shown\n", printed);
}

TEST(VbsFilterDeathTest, LevelBitsOutsideTheFiveValuesStopTheFirmware) {
    EXPECT_EXIT(
        {
            BootVbs();
            Do([] { VBS_Printf(0x1000 | MSG_ID, "odd\n"); });
        },
        ::testing::ExitedWithCode(1), "Invalid VBS user level enumeration");
}

TEST(VbsFilterDeathTest, IsEnabledChecksTheLevelBitsToo) {
    EXPECT_EXIT(
        {
            BootVbs();
            Do([] { VBS_IsEnabled(0xD000 | MSG_ID); });
        },
        ::testing::ExitedWithCode(1), "Invalid VBS user level enumeration");
}

} // namespace
