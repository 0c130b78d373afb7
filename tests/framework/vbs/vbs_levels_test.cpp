// Start-up, the level setters and getters, and the stored image of the
// levels.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/err/err.h"
#include "framework/vbs/vbs_fixture.h"
#include "framework/vbs/vbs_private.h"

namespace {

using namespace vbs_test;

// Registered in the `after` hook, so it comes after VBS_Initialize has filled the name table; VBS
// therefore treats id 40 as unregistered.
constexpr SubsystemInfo kLate = {"LAT", 40, "Registered after VBS", 1, 0, 0};

// The start value 99 lies outside levels 0 to 4, so a getter that returns 0 without writing the
// level fails the caller's comparison.
u16 LevelOf(u16 subsystem) {
    u16 level = 99;
    EXPECT_EQ(0, VBS_SubsystemLevelGet(subsystem, &level));
    return level;
}

// The start value 0x1234 plays the same part for the user level bits.
u16 UserBits() {
    u16 bits = 0x1234;
    EXPECT_EQ(0, VBS_UserLevelGet(&bits));
    return bits;
}

TEST(VbsLevels, StartUpRegistersTheSubsystemAndItsErrors) {
    BootVbs();
    SubsystemInfo info = {};
    ASSERT_EQ(0, PRD_SubsystemGetById(VBS_SUBSYSTEM_ID, &info));
    EXPECT_STREQ("VBS", info.code);
    EXPECT_STREQ("15-Oct-2003 Verbose Message Filtering (Diagnostic Output)", info.banner);
    EXPECT_EQ(1, info.major);
    EXPECT_EQ(22, info.minor);

    const char* text = nullptr;
    u32 category = 0;
    ASSERT_EQ(0, ERR_ErrorInfoGet(36001, &text, &category));
    EXPECT_STREQ("specified subsystem number is not registered", text);
    EXPECT_EQ(3u, category);
    ASSERT_EQ(0, ERR_ErrorInfoGet(36002, &text, &category));
    EXPECT_STREQ("specified output device is not applicable for this product", text);
    EXPECT_EQ(3u, category);

    // Every level starts at customer.
    EXPECT_EQ(VBS_LEVEL_CUSTOMER, LevelOf(MSG_ID));
    EXPECT_EQ(VBS_LEVEL_CUSTOMER, LevelOf(VBS_SUBSYSTEM_ID));
    EXPECT_EQ(VBS_CUSTOMER, UserBits());
}

// The name table is filled once, from the subsystems registered by then.
TEST(VbsLevels, OnlySubsystemsRegisteredBeforeStartUpHaveNames) {
    BootVbs({}, [] { PRD_SubsystemInfoRegister(&kLate); });
    u16 level = 77;
    Do([&] {
        EXPECT_EQ(0, VBS_SubsystemLevelSet(MSG_ID, VBS_LEVEL_DEBUG));
        EXPECT_EQ(VBS_SUBSYSTEM_NOT_REGISTERED, VBS_SubsystemLevelSet(kLate.id, VBS_LEVEL_DEBUG));
        EXPECT_EQ(VBS_SUBSYSTEM_NOT_REGISTERED, VBS_SubsystemLevelGet(kLate.id, &level));
    });
    EXPECT_EQ(77, level);
    EXPECT_EQ(VBS_LEVEL_DEBUG, LevelOf(MSG_ID));
    // The late id still prints, named "---", because its own table entry stays at customer and the
    // refused setter changed nothing.
    EXPECT_EQ("C ---: late\n", Printed([] { VBS_Printf(VBS_CUSTOMER | kLate.id, "late\n"); }));
}

// Ids beyond the table are no subsystem's and change no entry.
TEST(VbsLevels, IdsBeyondTheTableAreNotRegistered) {
    BootVbs();
    u16 level = 77;
    Do([&] {
        for (u16 id : {u16{256}, u16{256 + MSG_ID}, u16{0xFFFF}}) {
            EXPECT_EQ(VBS_SUBSYSTEM_NOT_REGISTERED, VBS_SubsystemLevelSet(id, VBS_LEVEL_OFF));
            EXPECT_EQ(VBS_SUBSYSTEM_NOT_REGISTERED, VBS_SubsystemLevelGet(id, &level));
        }
    });
    EXPECT_EQ(77, level);
    EXPECT_EQ(VBS_LEVEL_CUSTOMER, LevelOf(MSG_ID));
    EXPECT_EQ(VBS_LEVEL_CUSTOMER, LevelOf(VBS_SUBSYSTEM_ID));
}

TEST(VbsLevels, IdZeroSetsEveryEntry) {
    BootVbs();
    // Id 0 reaches unregistered entries too: id 200 then passes expert lines and refuses debug
    // ones.
    Do([] { EXPECT_EQ(0, VBS_SubsystemLevelSet(0, VBS_LEVEL_EXPERT)); });
    EXPECT_EQ(VBS_LEVEL_EXPERT, LevelOf(MSG_ID));
    EXPECT_EQ(VBS_LEVEL_EXPERT, LevelOf(UTL_ID));
    EXPECT_TRUE(VBS_IsEnabled(VBS_EXPERT | UNREGISTERED_ID));
    EXPECT_FALSE(VBS_IsEnabled(VBS_DEBUG | UNREGISTERED_ID));
}

TEST(VbsLevels, UserLevelIsSetAndReadAsLevelBits) {
    BootVbs();
    // Each value reads back as the same bits, so the user level is set and read as level bits, not
    // as a level number.
    for (u16 bits : {VBS_ALWAYS, VBS_DEBUG, VBS_EXPERT, VBS_SERVICE, VBS_CUSTOMER}) {
        Do([bits] { EXPECT_EQ(0, VBS_UserLevelSet(bits)); });
        EXPECT_EQ(bits, UserBits());
    }
}

// Without a stored record every start is at customer.
TEST(VbsLevels, LoadingStartsFromCustomer) {
    BootVbs();
    Do([] {
        VBS_SubsystemLevelSet(0, VBS_LEVEL_OFF);
        VBS_UserLevelSet(VBS_DEBUG);
        // Both calls return 0, yet the load discards the off and debug values set before the save.
        EXPECT_EQ(0, VBS_LevelsSave());
        EXPECT_EQ(0, VBS_LevelsLoad());
    });
    EXPECT_EQ(VBS_LEVEL_CUSTOMER, LevelOf(MSG_ID));
    EXPECT_EQ(VBS_LEVEL_CUSTOMER, LevelOf(UTL_ID));
    EXPECT_EQ(VBS_CUSTOMER, UserBits());
}

// 2 bits per subsystem, little-endian words, then the user level whole. An
// off subsystem is stored as customer and comes back so.
TEST(VbsLevels, StoredImageLayout) {
    BootVbs();
    u8 image[VBS_IMAGE_BYTES];
    // The 0xEE fill makes any byte the packer leaves unwritten show up in the memcmp.
    std::memset(image, 0xEE, sizeof image);
    Do([&] {
        // Off is packed as 0, the same as customer, so byte 1 stays 0.
        VBS_SubsystemLevelSet(MSG_ID, VBS_LEVEL_OFF);               // id 5: word 0, bits 10-11
        VBS_SubsystemLevelSet(UTL_ID, VBS_LEVEL_DEBUG);             // id 11: word 0, bits 22-23
        VBS_SubsystemLevelSet(VBS_SUBSYSTEM_ID, VBS_LEVEL_SERVICE); // id 30: word 1, bits 28-29
        VBS_UserLevelSet(VBS_ALWAYS);
        VBSUTIL_ImagePack(image);
    });
    u8 expected[VBS_IMAGE_BYTES] = {};
    // UTL id 11 at 2 bits each gives bits 22-23; debug 3 << 22 is 0x00C00000, whose little-endian
    // byte 2 is 0xC0.
    expected[2] = 0xC0; // 3 << 22
    // Id 30 is 14 entries into word 1, so bits 28-29; service 1 << 28 is 0x10000000, which is byte
    // 4 + 3.
    expected[7] = 0x10; // 1 << 28 of word 1
    expected[64] = 4;   // "no messages"
    EXPECT_EQ(0, std::memcmp(expected, image, sizeof image));

    Do([&] {
        // Loading first resets every level to customer, so the values checked next can only have
        // come from the expanded image.
        VBS_LevelsLoad();
        VBSUTIL_ImageExpand(image);
    });
    EXPECT_EQ(VBS_LEVEL_CUSTOMER, LevelOf(MSG_ID));
    EXPECT_EQ(VBS_LEVEL_DEBUG, LevelOf(UTL_ID));
    EXPECT_EQ(VBS_LEVEL_SERVICE, LevelOf(VBS_SUBSYSTEM_ID));
    EXPECT_EQ(VBS_ALWAYS, UserBits());
}

// A user level no save can write reads as customer.
TEST(VbsLevels, StoredUserLevelOutOfRangeReadsAsCustomer) {
    BootVbs();
    u8 image[VBS_IMAGE_BYTES] = {};
    image[64] = 9;
    Do([&] {
        // Setting debug first shows that the expand overwrote the user level rather than leaving
        // it.
        VBS_UserLevelSet(VBS_DEBUG);
        VBSUTIL_ImageExpand(image);
    });
    EXPECT_EQ(VBS_CUSTOMER, UserBits());
}

// Level 5 is one past off (4); the process ends with exit code 1 and the quoted text.
TEST(VbsLevelsDeathTest, SubsystemLevelOutsideZeroToFourStopsTheFirmware) {
    EXPECT_EXIT(
        {
            BootVbs();
            Do([] { VBS_SubsystemLevelSet(MSG_ID, 5); });
        },
        ::testing::ExitedWithCode(1), "Invalid VBS subsystem verbose level enumeration");
}

// 0x4000 is not one of the five level bit values, so the setter stops the process the same way.
TEST(VbsLevelsDeathTest, UserLevelBitsOutsideTheFiveValuesStopTheFirmware) {
    EXPECT_EXIT(
        {
            BootVbs();
            Do([] { VBS_UserLevelSet(0x4000); });
        },
        ::testing::ExitedWithCode(1), "Invalid VBS user level enumeration");
}

} // namespace
