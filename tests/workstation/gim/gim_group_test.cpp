// Image groups over the workstation link: Group Start, Group End and Query Group Avail, and an
// Img Start of an image a group holds. Booted with the dual-head option: one group of up to two
// images over two image tasks.

#include <gtest/gtest.h>

#include "workstation/gim/gim_fixture.h"

namespace {

using namespace gim_test;

// A Group Start request: the entries {u16 image id, u8 head, u8 plate} at offset 13.
Bytes GroupStart(std::uint16_t group_id, std::uint8_t images, std::uint8_t entry_size,
                 const Bytes& entries, std::uint8_t offset = 13) {
    Bytes data = {static_cast<std::uint8_t>(group_id >> 8), static_cast<std::uint8_t>(group_id),
                  images, entry_size, offset};
    data.insert(data.end(), entries.begin(), entries.end());
    return data;
}

TEST(GimGroup, MalformedGroupsAreRefusedAndLeaveNothingTaken) {
    BootDualHead();
    struct Case {
        const char* what;
        Bytes data;
        std::uint16_t error;
    };
    const Case cases[] = {
        {"group id 0", GroupStart(0, 1, 4, {0, 1, 1, 1}), 39430},
        {"too many images", GroupStart(1, 3, 4, Bytes(12, 1)), 39432},
        {"entry size 0", GroupStart(1, 2, 0, {0, 1, 1, 1}), 34811},
        {"entry size 3", GroupStart(1, 1, 3, {0, 1, 1, 1}), 34811},
        {"second entry past the data", GroupStart(1, 2, 4, {0, 1, 1, 1, 0, 2}), 34811},
        {"stride past the data", GroupStart(1, 2, 200, {0, 1, 1, 1}), 34811},
        {"offset into the header", GroupStart(1, 1, 4, {0, 1, 1, 1}, 2), 34811},
        {"offset past the data", GroupStart(1, 1, 4, {0, 1, 1, 1}, 250), 34811},
        {"second head 0", GroupStart(1, 2, 4, {0, 1, 1, 1, 0, 2, 0, 1}), 39439},
        {"first plate 0", GroupStart(1, 2, 4, {0, 1, 1, 0, 0, 2, 2, 1}), 39439},
        {"no entry fields", {0, 1, 1, 4}, 34811},
    };
    StaleBuffersFill();
    for (const Case& c : cases) {
        const Reply reply = Ask(kGroupStart, c.data);
        EXPECT_EQ(reply.code, c.error) << c.what;
        EXPECT_EQ(reply.answers, 1u) << c.what;
        EXPECT_EQ(ReservedTasks(), 0) << c.what;
        EXPECT_EQ(g_gim.groups[0].group_id, 0) << c.what;
        EXPECT_EQ(g_gim.active_groups, 0) << c.what;
    }
    EXPECT_EQ(Ask(kQueryGroupAvail).data, Bytes{1});
    EXPECT_EQ(Ask(kGroupEnd, {0, 1}).code, 39430);
    EXPECT_EQ(Ask(kGroupEnd, {0, 0}).code, 39430);
}

TEST(GimGroup, AGroupReservesItsTasksAndItsImagesStartOnThem) {
    // One head images both plates of the drum.
    BootDualHead(true);
    FlushDone();
    // Entries 6 bytes apart: the stride is the request's entry size.
    const Reply start =
        Ask(kGroupStart, GroupStart(0x0101, 2, 6, {0, 21, 1, 1, 0xEE, 0xEE, 0, 22, 1, 2}));
    ASSERT_EQ(start.code, 0);
    EXPECT_EQ(start.data, Bytes{0}); // no group left
    EXPECT_EQ(ReservedTasks(), 2);
    EXPECT_EQ(Ask(kQueryGroupAvail).data, Bytes{0});
    EXPECT_EQ(Ask(kGroupStart, GroupStart(0x0102, 1, 4, {0, 23, 1, 1})).code, 39433);
    EXPECT_EQ(Ask(kGroupStart, GroupStart(0x0101, 1, 4, {0, 23, 1, 1})).code, 39430);
    EXPECT_EQ(Ask(kQueryImgAvail).data, Bytes{0});
    EXPECT_EQ(Ask(kQueryStatus, {0x00, 0x01}).data, Bytes{4});
    const std::string console = firmware_test::ConsoleTake();
    EXPECT_NE(console.find("  Image 1: Index 1, Head 1, Plate 2, ID 22\n"), std::string::npos);

    // The group's second image starts on the group's second task and reserves no other.
    ASSERT_EQ(Ask(kImgStart, ImgStart(22, 0, kPlateEntries, kPlate)).code, 0);
    EXPECT_NE(firmware_test::ConsoleTake().find("Image Start: ImageID=22, {Task=1}"),
              std::string::npos);
    EXPECT_EQ(ReservedTasks(), 2);
    EXPECT_EQ(g_mic.tasks[1].params.plate_id, 2);
    // Plate 2 needs a second plate on the drum to register against.
    g_mic.tasks[1].params.MediaCount = 2;

    // One head images the group's plates one after the other.
    ASSERT_EQ(Ask(kImgStart, ImgStart(21, 0, kPlateEntries, kPlate)).code, 0);
    EXPECT_EQ(ReservedTasks(), 2);
    ASSERT_EQ(Ask(kImgParams, {0, 21, 0, 12}).code, 0);
    ImageRunToEnd(22, 1);
    EXPECT_EQ(Ask(kGroupEnd, {0x01, 0x01}).code, 38204); // its images are not ended
    for (std::uint16_t id : {21, 22}) {
        EXPECT_EQ(Ask(kImgEnd, Id(id)).code, 0);
        EXPECT_NE(firmware_test::ConsoleTake().find("Image ID ( " + std::to_string(id) +
                                                    " ) removed from group ( 257 )\n"),
                  std::string::npos);
    }
    const Reply end = Ask(kGroupEnd, {0x01, 0x01});
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(end.data, Bytes{1});
    EXPECT_EQ(ReservedTasks(), 0);
    EXPECT_EQ(Ask(kQueryStatus, {0x00, 0x01}).data, Bytes{1});
    EXPECT_EQ(Ask(kGroupEnd, {0x01, 0x01}).code, 39430);
}

} // namespace
