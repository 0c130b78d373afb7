// The product's group and point tables as the scanner builds its states.

#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>

#include "board/ios/ios.h"
#include "board/ios/ios_private.h"
#include "support/firmware.h"
#include "support/io_points.h"

namespace {

// Checks every record against the table's rules: the index equals the position, and names are
// unique without case. Points must have a nonzero mask and never belong to an analog group.
TEST(IosTable, RecordsAreOrderedUniqueAndConsistent) {
    firmware_test::Boot();
    ASSERT_EQ(IOS_GroupCountGet(), 65);
    ASSERT_EQ(IOS_PointCountGet(), 372);
    for (u16 i = 0; i < 65; ++i) {
        const IosGroupRecord& g = IosGroupTable[i];
        EXPECT_EQ(g.index, i) << g.name;
        // Comparing the two null tests requires exactly one of local or remote per group.
        EXPECT_NE(g.local == nullptr, g.remote == nullptr) << g.name;
        for (u16 j = 0; j < i; ++j)
            EXPECT_NE(strcasecmp(g.name, IosGroupTable[j].name), 0) << g.name;
        // The name's prefix must match the group type; any type other than the two digital ones is
        // treated as analog.
        const char* prefix = g.type == IOS_DIGITAL_INPUT    ? "DI_"
                             : g.type == IOS_DIGITAL_OUTPUT ? "DO_"
                                                            : "AI_";
        EXPECT_EQ(std::strncmp(g.name, prefix, 3), 0) << g.name;
    }
    for (u16 i = 0; i < 372; ++i) {
        const IosPointRecord& p = IosPointTable[i];
        EXPECT_NE(p.mask, 0u) << p.name;
        EXPECT_LT(p.group, 65) << p.name;
        EXPECT_NE(IosGroupTable[p.group].type, IOS_ANALOG_INPUT) << p.name;
        if (i > 0) {
            // Points are sorted by group, so each group's points form one run.
            EXPECT_GE(p.group, IosPointTable[i - 1].group) << p.name;
        }
        for (u16 j = 0; j < i; ++j)
            EXPECT_NE(strcasecmp(p.name, IosPointTable[j].name), 0) << p.name;
    }
    // Both tables end with an extra record whose name is null.
    EXPECT_EQ(IosGroupTable[65].name, nullptr);
    EXPECT_EQ(IosPointTable[372].name, nullptr);
}

TEST(IosTable, StartStatesFollowTheFlagsAndPresence) {
    firmware_test::Boot();
    IosPointHandle h = {};
    // Inverted and initially set: image 1, wire 0 after the first scan.
    ASSERT_EQ(IOS_PointHandleGet("SCSI_Reset", &h, false), 0);
    EXPECT_TRUE(IOS_PointRead(h));
    firmware_test::Advance(1);
    EXPECT_FALSE(io_points::OutputLevelGet("SCSI_Reset"));
    // The group's polarity word has a bit for each inverted point, not only SCSI_Reset's.
    EXPECT_EQ(IOS_GroupStateGet(h.group)->polarity, 0x8000u | 0x800 | 0x200 | 0x40);

    for (const char* never :
         {"DO_AL0_0003", "DO_AL1_0003", "DO_AL2_0003", "DO_AL3_0003", "DI_AL4_0103"}) {
        ASSERT_EQ(IOS_GroupHandleGet(never, &h, false), 0);
        EXPECT_EQ(IOS_GroupStateGet(h.group)->present, 0) << never;
    }
    // Shared bits of DI_AL0_0106 keep each point's own inversion in the
    // group's polarity word.
    ASSERT_EQ(IOS_GroupHandleGet("DI_AL0_0106", &h, false), 0);
    // These values agree with the console, which lists DI_AL0_0106 with value 0x60.
    EXPECT_EQ(IOS_GroupStateGet(h.group)->polarity, 0x7u | 0x20);
    EXPECT_EQ(IOS_GroupStateGet(h.group)->image, 0x60u);
    // Satellite groups are reached over CAN except three serial channels.
    u16 serial = 0;
    for (u16 i = 0; i < 65; ++i) {
        const IosRemoteDescriptor* r = IosGroupTable[i].remote;
        serial += r != nullptr && r->port != 0 ? 1 : 0;
        // remote_index holds IOS_LOCAL_GROUP exactly for groups without a remote descriptor.
        EXPECT_EQ(IOS_GroupStateGet(i)->remote_index == IOS_LOCAL_GROUP, r == nullptr);
    }
    EXPECT_EQ(serial, 3);
    // Each remote group's transfer names its board and register.
    ASSERT_EQ(IOS_GroupHandleGet("AI_UDRC_BellPress", &h, false), 0);
    const IosRemoteTransfer& bell =
        g_ios.serial_transfers[IOS_GroupStateGet(h.group)->remote_index];
    // Serial and CAN groups index separate transfer arrays. Index 2 here is in serial_transfers,
    // while DI_PDE_0100's index 0 below is in can_transfers.
    EXPECT_EQ(IOS_GroupStateGet(h.group)->remote_index, 2);
    EXPECT_EQ(bell.message.board_id, 0x40);
    EXPECT_EQ(bell.message.register_address, 0x304);
    // The message's data points into the transfer's own buffer.
    EXPECT_EQ(bell.message.data, bell.buffer);
    ASSERT_EQ(IOS_GroupHandleGet("DI_PDE_0100", &h, false), 0);
    EXPECT_EQ(IOS_GroupStateGet(h.group)->remote_index, 0);
    EXPECT_EQ(g_ios.can_transfers[0].message.register_address, 0x100);
}

} // namespace
