// The scanner's serial groups against the scripted SCON board 0x40 on serial
// port 1: their link is registered at start-up and opened by the
// serial-group task while the debris sensor board's option is on, and left
// alone while it is off. Nothing else registers the port in these boots.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/df1/df1.h"
#include "board/ios/ios.h"
#include "board/ios/ios_private.h"
#include "board/sif/sif_fixture.h"
#include "board/urt/urt.h"
#include "framework/prm/prm.h"
#include "framework/stg/stg_fixture.h"
#include "product/prdctp/prdctp.h"
#include "support/onewire_adapter.h"
#include "support/scon_board.h"

namespace {

using scon_board::Board;

void Boot(const Board& board, bool udrcl) {
    sif_test::BootSerialLine(board.Path(), udrcl, [] {
        IOS_ModeSet(2);
        IOS_Initialize();
    });
}

// The transfers of the scanner's serial groups, in table order.
std::vector<IosRemoteTransfer*> SerialTransfers() {
    std::vector<IosRemoteTransfer*> transfers;
    for (u16 i = 0; i < IOS_GroupCountGet(); ++i) {
        const IosRemoteDescriptor* r = IosGroupTable[i].remote;
        if (r != nullptr && r->port != 0) {
            transfers.push_back(&g_ios.serial_transfers[IOS_GroupStateGet(i)->remote_index]);
        }
    }
    return transfers;
}

std::vector<UrtPortId> Registered() {
    UrtPortId ports[4] = {};
    u16 count = 0;
    SIF_SerialPortsList(ports, &count, 4);
    return std::vector<UrtPortId>(ports, ports + count);
}

TEST(IosSerial, GroupsLinkIsRegisteredOpenedAndCarriesTheirRequests) {
    Board board;
    ASSERT_FALSE(board.Path().empty());
    Boot(board, true);
    EXPECT_EQ(std::vector<UrtPortId>{1}, Registered());
    u32 baud = 0;
    SifSerialNode* node = nullptr;
    ASSERT_EQ(0, SIF_SerialNodeFind(1, &baud, &node));
    EXPECT_EQ(9600u, baud);
    const std::vector<IosRemoteTransfer*> transfers = SerialTransfers();
    ASSERT_EQ(3u, transfers.size());
    for (const IosRemoteTransfer* t : transfers) {
        EXPECT_EQ(node, t->message.node);
    }

    // A read of a group's register over the link its transfer holds reaches
    // the board and brings its answer back.
    board.RegisterSet(0x40, 0x304, "\x34\x12");
    const SconMessage& bell = transfers[2]->message;
    u8 reply[8] = {};
    SconMessage read = {bell.board_id, bell.register_address, sizeof reply, reply, bell.node};
    const auto run = [&board](const std::function<bool()>& done) {
        return board.RunUntil(done, 200);
    };
    EXPECT_EQ(0, onewire::CallWhile(run, [&read] { return SIF_SerialRegisterRead(&read); }));
    EXPECT_EQ(2, read.length);
    EXPECT_EQ("\x34\x12", std::string(reinterpret_cast<char*>(reply), read.length));
    ASSERT_FALSE(board.Received().empty());
    EXPECT_EQ(0x40, board.Received().back().board);
    EXPECT_EQ(0x304, board.Received().back().reg);
}

TEST(IosSerial, AbsentGroupsLeaveTheirPortAlone) {
    Board board;
    Boot(board, false);
    board.RunUntil([] { return false; }, 20);
    EXPECT_TRUE(Registered().empty());
    for (const IosRemoteTransfer* t : SerialTransfers()) {
        EXPECT_EQ(nullptr, t->message.node);
    }
    EXPECT_EQ(0, board.FramesSeen());
    EXPECT_TRUE(board.Line().empty());
}

} // namespace
