// The 1-Wire master of a SCON board, through its registers 2024-2028 over a
// SCON serial link to the scripted board (board UART channel 50).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/df1/df1.h"
#include "board/owb/owb.h"
#include "board/sif/sif_fixture.h"
#include "board/urt/urt.h"
#include "support/onewire_adapter.h"
#include "support/scon_board.h"

namespace {

using scon_board::Board;

constexpr u32 PORT = 50;
constexpr u16 BOARD = 0x40;

void Boot(const Board& board) {
    onewire::SerialPathSet(PORT, board.Path());
    sif_test::BootSif([] {
        URT_Initialize();
        DF1_Initialize();
        OWB_Initialize();
    });
    ASSERT_EQ(0, sif_test::Call([] { return SIF_SerialRegister(PORT); }));
}

u16 Request(Board& board, std::function<u16()> call) {
    return onewire::CallWhile(
        [&board](const std::function<bool()>& done) { return board.RunUntil(done, 2000); },
        std::move(call));
}

struct OwbBoard : ::testing::Test {
    onewire::Bus bus;
    onewire::Master master;
    Board board;
    void SetUp() override {
        master.bus = &bus;
        bus.Add(0x04, 0x0000000001B81C, onewire::HeaderImage(2, 0));
        bus.Add(0x04, 0x0000000001B81D, onewire::HeaderImage(1, 0));
        onewire::MasterAttach(board, BOARD, master);
        Boot(board);
    }
};

OwbNode g_node;
u8 g_buffer[8];

TEST_F(OwbBoard, SearchReadAndWriteThroughTheBoard) {
    g_node = {PORT, {}};
    ASSERT_EQ(0, Request(board, [] { return OWB_SearchFirst(&g_node, BOARD); }));
    EXPECT_EQ(0x04, g_node.rom[OWB_ROM_FAMILY]);
    EXPECT_EQ(0x1C, g_node.rom[1]);
    EXPECT_TRUE(OWB_RomCrcGood(&g_node));
    ASSERT_EQ(0, Request(board, [] { return OWB_SearchNext(&g_node, BOARD); }));
    EXPECT_EQ(0x1D, g_node.rom[1]);
    // The board reports the end of its search as a failed command.
    EXPECT_EQ(1, Request(board, [] { return OWB_SearchNext(&g_node, BOARD); }));

    EXPECT_EQ(0, Request(board, [] { return OWB_MemoryRead(&g_node, BOARD, 0, 6, g_buffer); }));
    EXPECT_EQ(std::string("\0\0\1\0\0\0", 6), std::string(reinterpret_cast<char*>(g_buffer), 6));
    static const u8 value[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(0, Request(board, [] { return OWB_MemoryWrite(&g_node, BOARD, 0x100, 4, value); }));
    EXPECT_EQ(0x12, bus.devices[1].memory[0x103]);
    EXPECT_EQ((std::vector<u16>{39, 40, 40, 41, 42}), master.seen);
    // ROM, address, length and data before the write command.
    EXPECT_EQ(std::string("\x00\x01", 2), board.RegisterGet(BOARD, OWB_REG_ADDRESS));
    EXPECT_EQ(std::string("\x04\x00", 2), board.RegisterGet(BOARD, OWB_REG_LENGTH));
}

TEST_F(OwbBoard, FailedAndUnfinishedCommands) {
    g_node = {PORT, {}};
    master.failures = 1;
    EXPECT_EQ(1, Request(board, [] { return OWB_SearchFirst(&g_node, BOARD); }));
    // A board that never finishes: the poll gives up after 2 s.
    master.busy = true;
    EXPECT_EQ(OWB_GENERAL_FAILURE,
              Request(board, [] { return OWB_MemoryRead(&g_node, BOARD, 0, 6, g_buffer); }));
    master.busy = false;
    // A board that does not answer at all.
    board.ModeSet(scon_board::Mode::Silent);
    EXPECT_NE(0, Request(board, [] { return OWB_SearchFirst(&g_node, BOARD); }));
}

} // namespace
