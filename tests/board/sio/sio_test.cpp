// SCON master support: the node table from board broadcasts and their
// acknowledgements on CAN and on a serial link, unsolicited routing, the
// pass-through's console receivers, and the "sio" commands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/df1/df1.h"
#include "board/sif/sif_fixture.h"
#include "board/sio/sio.h"
#include "board/sio/sio_private.h"
#include "board/urt/urt.h"
#include "host/process.h"
#include "support/scon_board.h"

namespace {

using namespace sif_test;
using scon_board::Board;

// Boots the SIF test fixture with the URT, DF1 and SIO subsystems, and optionally with a simulated
// SCON board attached as serial port 50, then checks SIO's master side. Incoming frames are
// injected with CanArrive. SIO's answers are read back from the TouCan message buffers through
// CanSent, which renders a buffer as board/register/type and two data bytes. The node table is
// inspected through SIO_NodeCountsGet and SIO_NodesQuery, unsolicited traffic through registered
// callbacks, and the console receivers through SIO_ConsoleCharTake. Console commands run through
// console_test, and several need extra ticks before their output is complete.
void Boot(const Board* board = nullptr) {
    // These are static so the pointers handed to HOST_ArgsSet still point at live strings after
    // Boot returns; both vectors are refilled on every boot.
    static std::vector<std::string> args;
    static std::vector<char*> argv;
    args = {"ctpfw"};
    // With a board, its path is given to the firmware as serial port 50, which the serial test
    // later registers and opens.
    if (board != nullptr) {
        args.push_back("-serial50=" + board->Path());
    }
    argv.clear();
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    HOST_ArgsSet(static_cast<int>(argv.size()), argv.data());
    BootSif([] {
        URT_Initialize();
        DF1_Initialize();
        SIO_Initialize();
    });
}

u16 Reg16(u32 offset) {
    return HOST_BoardRead16(HostBoardBlock::TouCan, offset);
}

// The last frame written to CAN buffer `buffer`: identifier fields and data.
std::string CanSent(u16 buffer) {
    // Each buffer occupies CAN_MB_BYTES starting at CAN_MB, so buffer 1 begins one stride after
    // buffer 0.
    const u32 mb = CAN_MB + buffer * CAN_MB_BYTES;
    u16 length = 0;
    // The length is decoded but not reported; only the identifier and the first two data bytes go
    // into the text.
    const u32 id = CAN_IdDecode(Reg16(mb + CAN_MB_ID_HIGH), Reg16(mb + CAN_MB_ID_LOW), &length);
    u16 board = 0;
    u16 reg = 0;
    u16 type = 0;
    SIF_SconIdDecode(id, &board, &reg, &type);
    char text[64];
    // For example, an acknowledgement to board 0x31 on register 2036, type 4, with data 0A 00
    // formats as "031/2036/4:0A 00"; a frame for every board shows FFF as its board.
    std::snprintf(text, sizeof text, "%03X/%u/%u:%02X %02X", board, reg, type,
                  HOST_BoardRead8(HostBoardBlock::TouCan, mb + CAN_MB_DATA),
                  HOST_BoardRead8(HostBoardBlock::TouCan, mb + CAN_MB_DATA + 1));
    return text;
}

struct Counts {
    u32 resets = 0;
    u32 power_ups = 0;
    // The return of SIO_NodeCountsGet: 0 for a board in the table, SIO_NO_SUCH_NODE for one that
    // is not.
    u16 status = 0;
};

Counts CountsOf(u16 board) {
    Counts c;
    c.status = SIO_NodeCountsGet(board, &c.resets, &c.power_ups);
    return c;
}

// Power-up, reset and announce broadcasts are each answered on buffer 1, register 2036, with a
// code in the first data byte: 0A, 07 and 0B here.
TEST(Sio, CanBroadcastsAreCountedAndAcknowledged) {
    Boot();
    CanArrive(14, 0x31, SIF_BROADCAST_POWER_UP, SIF_TYPE_BROADCAST, "");
    EXPECT_EQ("031/2036/4:0A 00", CanSent(1));
    EXPECT_EQ(1u, CountsOf(0x31).power_ups);
    // A power-up arriving in buffer 15 counts the same as one in buffer 14, so board 0x31 reaches
    // two power-ups.
    CanArrive(15, 0x31, SIF_BROADCAST_POWER_UP, SIF_TYPE_BROADCAST, "");
    CanArrive(14, 0x31, SIF_BROADCAST_RESET, SIF_TYPE_BROADCAST, "");
    EXPECT_EQ("031/2036/4:07 00", CanSent(1));
    // An announce enters board 0x12 in the table without touching its counters.
    CanArrive(14, 0x12, SIF_BROADCAST_ANNOUNCE, SIF_TYPE_BROADCAST, "");
    EXPECT_EQ("012/2036/4:0B 00", CanSent(1));
    const Counts c = CountsOf(0x31);
    EXPECT_EQ(2u, c.power_ups);
    EXPECT_EQ(1u, c.resets);
    EXPECT_EQ(0, CountsOf(0x12).status);
    // Codes 3 and 4, and anything from board 0, are ignored.
    CanArrive(14, 0x40, SIF_BROADCAST_RESET_ALL, SIF_TYPE_BROADCAST, "");
    CanArrive(14, 0x41, SIF_BROADCAST_ANNOUNCE_REQUEST, SIF_TYPE_BROADCAST, "");
    CanArrive(14, 0x00, SIF_BROADCAST_POWER_UP, SIF_TYPE_BROADCAST, "");
    EXPECT_EQ(SIO_NO_SUCH_NODE, CountsOf(0x40).status);
    EXPECT_EQ(SIO_NO_SUCH_NODE, CountsOf(0x41).status);
    EXPECT_EQ(SIO_NO_SUCH_NODE, CountsOf(0x00).status);
    // The ignored broadcasts sent no acknowledgement, so buffer 1 still holds the reply to 0x12.
    EXPECT_EQ("012/2036/4:0B 00", CanSent(1));

    std::string out = console_test::Run("sio nodes");
    // The list is printed over further ticks, so output is collected for 11 more; boards are
    // numbered in the order they entered the table.
    out += console_test::Advance(11);
    EXPECT_NE(std::string::npos,
              out.find("\nSatellite I/O Board Node List:"
                       "\nDURMIX Board #01 Id:031h #Resets:       1 #PowerUps:       2 (CAN)"
                       "\nPDB    Board #02 Id:012h #Resets:       0 #PowerUps:       0 (CAN)\n"))
        << out;
    // The announce request went out to every board.
    EXPECT_EQ(0u, CanSent(0).find("FFF/4/0:"));
}

TEST(Sio, TableHoldsThirtyTwoBoards) {
    Boot();
    // Boards 1 to 33 each send a power-up; only the first 32 are kept, so board 33 stays unknown.
    for (u16 board = 1; board <= 33; ++board) {
        CanArrive(14, board, SIF_BROADCAST_POWER_UP, SIF_TYPE_BROADCAST, "");
    }
    // These are static so the capture-less lambda run inside the task can write them.
    static u16 ids[40];
    static u16 count;
    console_test::InTask([] { SIO_NodesQuery(ids, &count); });
    console_test::Advance(11);
    EXPECT_EQ(32, count);
    EXPECT_EQ(32, ids[31]);
    EXPECT_EQ(SIO_NO_SUCH_NODE, CountsOf(33).status);
}

std::string g_seen;

// Subscriptions are tried in registration order: the first matches board 0x31, register 700
// exactly, and the SIO_ANY one takes everything else. As the expected text shows, the wildcard
// subscriber receives 65535 as board and register.
TEST(Sio, UnsolicitedMessagesReachTheFirstMatchingSubscription) {
    Boot();
    static SioUnsolicitedNode first;
    static SioUnsolicitedNode any;
    EXPECT_EQ(SIO_BAD_CALLBACK, SIO_UnSolicitedReceive(&first, nullptr, 0x31, 700));
    auto record = [](u16 board, u16 reg, u8* data, u16 length) {
        g_seen += std::to_string(board) + "/" + std::to_string(reg) + "/" +
                  std::string(reinterpret_cast<char*>(data), length) + ";";
    };
    ASSERT_EQ(0, SIO_UnSolicitedReceive(&first, record, 0x31, 700));
    ASSERT_EQ(0, SIO_UnSolicitedReceive(&any, record, SIO_ANY, SIO_ANY));
    CanArrive(8, 0x31, 700, SIF_TYPE_UNSOLICITED, "a");
    CanArrive(9, 0x32, 5, SIF_TYPE_UNSOLICITED, "b");
    // Register 701 misses the exact subscription and falls through to the wildcard.
    CanArrive(8, 0x31, 701, SIF_TYPE_UNSOLICITED, "c");
    EXPECT_EQ("49/700/a;65535/65535/b;65535/65535/c;", g_seen);
    EXPECT_EQ(0, SIO_UnSolicitedRemove(&any));
    // Removing a subscription that is no longer registered fails.
    EXPECT_EQ(SIO_GENERAL_FAILURE, SIO_UnSolicitedRemove(&any));
    CanArrive(9, 0x32, 5, SIF_TYPE_UNSOLICITED, "d");
    EXPECT_EQ("49/700/a;65535/65535/b;65535/65535/c;", g_seen);
}

TEST(Sio, ConsoleReceivers) {
    Boot();
    auto taken = [] {
        std::string out;
        char c = 0;
        while (SIO_ConsoleCharTake(&c)) {
            out += c;
        }
        return out;
    };
    SIO_ConsoleReset();
    // In the first protocol, byte 0 is a sequence number and byte 1 the character. The repeated
    // sequence 5 is dropped, leaving 'f' (sequence 5) and 'h' (sequence 7).
    for (u8 sequence : {5, 5, 7}) {
        u8 data[2] = {sequence, static_cast<u8>('a' + sequence)};
        SIO_ConsoleReceive(0x31, 2039, data, 2);
    }
    EXPECT_EQ("fh", taken());

    // Second protocol: count in bits 5-7, sequence in 0-4; a new message is
    // acknowledged with 0x0101 on register 2039, a repetition is not.
    SIO_ConsoleReset();
    // 3 << 5 | 31 is 0x7F: count 3 and sequence 31, followed by the three characters.
    u8 first[4] = {3 << 5 | 31, 'x', 'y', 'z'};
    console_test::InTask([&] { SIO_ConsoleReceive2(0x31, 2039, first, 4); });
    EXPECT_EQ("xyz", taken());
    EXPECT_EQ("031/2039/4:01 01", CanSent(1));
    // This announce overwrites buffer 1, so after the repeated message the buffer shows whether a
    // fresh acknowledgement replaced it.
    CanArrive(14, 0x12, SIF_BROADCAST_ANNOUNCE, SIF_TYPE_BROADCAST, "");
    console_test::InTask([&] { SIO_ConsoleReceive2(0x31, 2039, first, 4); });
    EXPECT_EQ("", taken());
    EXPECT_EQ("012/2036/4:0B 00", CanSent(1));
    // A count beyond the message takes only the characters it carries.
    u8 next[2] = {7 << 5 | 0, 'q'};
    console_test::InTask([&] { SIO_ConsoleReceive2(0x31, 2039, next, 2); });
    EXPECT_EQ("q", taken());
}

TEST(Sio, Commands) {
    Boot();
    std::string out = console_test::Run("sio");
    EXPECT_NE(std::string::npos, out.find("\nSIO subsystem commands:"
                                          "\nsio con <BID>h           (connect to SAT board <BID>h)"
                                          "\nsio nodes                (list all active nodes)"
                                          "\nsio reset all            (reset all nodes)"
                                          "\nsio reset single xxh     (reset a single node:xxh)"))
        << out;
    // A single reset sends code 01 on register 2036 to that board through buffer 0; reset all
    // sends code 02 on register 3 to every board.
    console_test::Run("sio reset single 31");
    EXPECT_EQ("031/2036/4:01 00", CanSent(0));
    console_test::Run("sio reset all");
    EXPECT_EQ("FFF/3/0:02 00", CanSent(0));
    // No board answers on CAN: the pass-through cannot start.
    out = console_test::Run("sio con 31");
    EXPECT_NE(std::string::npos,
              out.find("Connecting to Remote Board Id: 0031 (use ^Z or Esc to exit)"
                       "SCON Board Id: 0031 is not responding. Operation cancelled.\n"))
        << out;
}

// The port is registered and opened at 9600 baud. The board's power-up is then acknowledged over
// the link by writing 0A 00 to its register 2036, and the node is listed as serial with its port
// and rate.
TEST(Sio, SerialBoardsAreAcknowledgedThroughTheTask) {
    Board board;
    ASSERT_FALSE(board.Path().empty());
    Boot(&board);
    static SifSerialNode* node;
    ASSERT_EQ(0, Call([] { return SIF_SerialRegister(50); }));
    ASSERT_EQ(0, Call([] { return SIF_SerialOpen(50, 9600, &node); }));
    board.Send({0x31, SIF_BROADCAST_POWER_UP, SIF_TYPE_BROADCAST, ""});
    EXPECT_TRUE(board.RunUntil([&] { return board.RegisterGet(0x31, 2036).size() == 2; }));
    EXPECT_EQ(std::string("\x0A\x00", 2), board.RegisterGet(0x31, 2036));
    EXPECT_EQ(1u, CountsOf(0x31).power_ups);

    static std::string out;
    static bool done;
    done = false;
    // The command runs inside a task while RunUntil keeps the board's side of the link serviced
    // until the task sets done; output from during and after the run is joined.
    out = console_test::InTask([] {
        MOP_CommandLineExecute("sio nodes");
        done = true;
    });
    board.RunUntil([] { return done; });
    out += console_test::Output();
    EXPECT_NE(
        std::string::npos,
        out.find("\nDURMIX Board #01 Id:031h #Resets:       0 #PowerUps:       1 (SER) 50@9600"))
        << out;
    // The announce request went out on the link too.
    bool announced = false;
    // Looks through every message the board received for an announce request sent to all boards.
    for (const auto& m : board.Received()) {
        announced |= m.type == SIF_TYPE_BROADCAST && m.reg == SIF_BROADCAST_ANNOUNCE_REQUEST &&
                     m.board == SIF_ALL_BOARDS;
    }
    EXPECT_TRUE(announced);
}

} // namespace
