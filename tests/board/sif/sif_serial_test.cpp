// SCON over a serial link, against the scripted satellite board on a
// pseudo-terminal bridged to board UART channel 50.

#include <string>
#include <vector>

#include "board/df1/df1.h"
#include "board/sif/sif_fixture.h"
#include "board/urt/urt.h"
#include "host/process.h"
#include "support/scon_board.h"

namespace {

using namespace sif_test;
using scon_board::Board;
using scon_board::Mode;

// The board UART channel that Boot registers, opens and bridges to the scripted board.
constexpr UrtPortId PORT = 50;

// Set by the SIF_SerialOpen call in Boot; Hook compares each message's node against it.
SifSerialNode* g_node;
std::string g_seen;

void Boot(const Board& board) {
    // Static so that the pointers handed to HOST_ArgsSet point at storage that lives past Boot.
    static std::vector<std::string> args;
    static std::vector<char*> argv;
    args = {"ctpfw", "-serial50=" + board.Path()};
    argv.clear();
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    HOST_ArgsSet(static_cast<int>(argv.size()), argv.data());
    BootSif([] {
        URT_Initialize();
        DF1_Initialize();
    });
    // Registered and opened at 9600 in the console task. Every test relies on g_node from this
    // open and on g_seen starting out empty.
    ASSERT_EQ(0, Call([] { return SIF_SerialRegister(PORT); }));
    ASSERT_EQ(0, Call([] { return SIF_SerialOpen(PORT, 9600, &g_node); }));
    g_seen.clear();
}

// Runs `call` in the console task while the board answers; its status.
u16 Request(Board& board, std::function<u16()> call) {
    // Static because the lambda given to InTask captures nothing. s_done is cleared first so that
    // a call left over from an earlier Request is not read as finished.
    static std::function<u16()> s_call;
    static u16 s_status;
    static bool s_done;
    s_call = std::move(call);
    s_done = false;
    console_test::InTask([] {
        s_status = s_call();
        s_done = true;
    });
    EXPECT_TRUE(board.RunUntil([] { return s_done; }));
    // If the board ran out before the call ended, RunUntil's expectation has already failed, and
    // 0xFFFF is returned as the status.
    return s_done ? s_status : 0xFFFF;
}

// Logs kind, board and register in decimal, then length, so board 0x31 shows as 49. The ending
// tells whether the message came over the link that Boot opened.
void Hook(const SconMessage* m, u16 kind) {
    g_seen += std::to_string(kind) + ":" + std::to_string(m->board_id) + "/" +
              std::to_string(m->register_address) + "/" + std::to_string(m->length) +
              (m->node == g_node ? "/link;" : "/?;");
}

TEST(SifSerial, RegistryAndOpening) {
    Board board;
    ASSERT_FALSE(board.Path().empty());
    Boot(board);
    EXPECT_EQ(0, Call([] { return SIF_SerialRegister(PORT); }));
    // Registering a port again succeeds and adds no entry, so the list holds two ports in the
    // order they were registered.
    EXPECT_EQ(0, Call([] { return SIF_SerialRegister(PORT); }));
    EXPECT_EQ(0, Call([] { return SIF_SerialRegister(1); }));
    UrtPortId ports[4] = {};
    u16 count = 0;
    EXPECT_EQ(0, SIF_SerialPortsList(ports, &count, 4));
    EXPECT_EQ(2, count);
    EXPECT_EQ(PORT, ports[0]);
    EXPECT_EQ(1, ports[1]);
    SifSerialNode* node = nullptr;
    EXPECT_EQ(SIF_SERIAL_NOT_REGISTERED, Call([&] { return SIF_SerialOpen(52, 9600, &node); }));
    // Opening an open port returns the same node and keeps its first baud rate.
    EXPECT_EQ(0, Call([&] { return SIF_SerialOpen(PORT, 19200, &node); }));
    EXPECT_EQ(g_node, node);
    UrtPortId port = 0;
    u32 baud = 0;
    EXPECT_EQ(0, SIF_SerialNodeInfoGet(node, &port, &baud));
    EXPECT_EQ(9600u, baud); // not reopened
    EXPECT_EQ(SIF_GENERAL_FAILURE, SIF_SerialNodeInfoGet(nullptr, &port, &baud));
    // Port 53 was never registered, so no node is found.
    EXPECT_EQ(SIF_GENERAL_FAILURE, SIF_SerialNodeFind(53, &baud, &node));
}

TEST(SifSerial, RegisterWritesAndReadsThroughTheBoard) {
    Board board;
    Boot(board);
    board.RegisterSet(0x31, 2032, std::string("\x01\x02\x11\x01", 4));
    static u8 value[2] = {0x0A, 0x00};
    EXPECT_EQ(0, Request(board, [] {
                  SconMessage m{0x31, 2036, 2, value, g_node};
                  return SIF_SerialRegisterWrite(&m, 1);
              }));
    EXPECT_EQ(std::string("\x0A\x00", 2), board.RegisterGet(0x31, 2036));
    // The write frame: identifier least significant byte first, then the data.
    ASSERT_FALSE(board.Received().empty());
    EXPECT_EQ(SIF_TYPE_WRITE, board.Received()[0].type);

    static u8 buffer[8];
    static SconMessage read{0x31, 2032, 8, buffer, nullptr};
    read.node = g_node;
    EXPECT_EQ(0, Request(board, [] { return SIF_SerialRegisterRead(&read); }));
    // The read shrinks the message length from 8 to the 4 bytes the board holds.
    EXPECT_EQ(4, read.length);
    EXPECT_EQ(std::string("\x01\x02\x11\x01", 4), std::string(reinterpret_cast<char*>(buffer), 4));
    EXPECT_EQ("", board.Received()[1].data); // a read carries the identifier only

    // A register the board does not have: an error reply, the message unchanged.
    static u8 other[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    static SconMessage missing{0x31, 100, 8, other, nullptr};
    missing.node = g_node;
    // On an error reply the length and buffer stay unchanged; one NAK is counted and no retry is
    // made.
    EXPECT_EQ(SIF_NAK_REPLY, Request(board, [] { return SIF_SerialRegisterRead(&missing); }));
    EXPECT_EQ(8, missing.length);
    EXPECT_EQ(9, other[0]);
    EXPECT_EQ(1u, Counters().nak_replies);
    EXPECT_EQ(0u, Counters().retries);
}

TEST(SifSerial, UnansweredRequestsTimeOut) {
    Board board;
    Boot(board);
    static u8 buffer[8];
    static SconMessage read{0x31, 2032, 8, buffer, nullptr};
    read.node = g_node;
    // The reply names another register: tossed, and three waits run out.
    board.RegisterSet(0x31, 2032, "abcd");
    board.ReplyRegisterSet(2032, 2033);
    // One send and two retries make three frames, each reply tossed, before a single ACK/NAK
    // time-out ends the read.
    EXPECT_EQ(SIF_TIMEOUT, Request(board, [] { return SIF_SerialRegisterRead(&read); }));
    EXPECT_EQ(3u, Counters().tossed);
    EXPECT_EQ(2u, Counters().retries);
    EXPECT_EQ(1u, Counters().ack_nak_timeouts);
    EXPECT_EQ(3, board.FramesSeen());

    // A board that acknowledges and never replies: a time-out too, not success.
    SIF_DiagCountersGet(nullptr, 1);
    board.ModeSet(Mode::NoReply);
    static u8 value[2] = {1, 0};
    EXPECT_EQ(SIF_TIMEOUT, Request(board, [] {
                  SconMessage m{0x31, 2036, 2, value, g_node};
                  return SIF_SerialRegisterWrite(&m, 1);
              }));
    EXPECT_EQ(2u, Counters().retries);
    EXPECT_EQ(1u, Counters().ack_nak_timeouts);
}

TEST(SifSerial, PeerThatRefusesOrIgnoresEverything) {
    struct Case {
        Mode mode;
        u32 df1_failures;
    };
    Board board;
    Boot(board);
    static u8 value[2] = {1, 0};
    // The DF1 failure counts are running totals: NakAll leaves 3, and Silent adds 3 more for 6.
    // Across both, 9 NAKs and 9 ACK time-outs are counted, with 6 enquiries sent.
    for (const Case& c : {Case{Mode::NakAll, 3}, Case{Mode::Silent, 6}}) {
        board.ModeSet(c.mode);
        EXPECT_EQ(SIF_TIMEOUT, Request(board, [] {
                      SconMessage m{0x31, 2036, 2, value, g_node};
                      return SIF_SerialRegisterWrite(&m, 1);
                  }));
        Df1Counters d{};
        DF1_CountersGet(&d);
        EXPECT_EQ(c.df1_failures, d.tx_failure);
    }
    Df1Counters d{};
    DF1_CountersGet(&d);
    EXPECT_EQ(9u, d.rx_nak);
    EXPECT_EQ(9u, d.ack_timeout);
    EXPECT_EQ(6u, d.tx_enq);
    // The link still works afterwards.
    board.ModeSet(Mode::Normal);
    EXPECT_EQ(0, Request(board, [] {
                  SconMessage m{0x31, 2036, 2, value, g_node};
                  return SIF_SerialRegisterWrite(&m, 1);
              }));
}

TEST(SifSerial, ReceivedFramesAreDispatched) {
    Board board;
    Boot(board);
    ASSERT_EQ(0, SIF_SerialBroadcastHookSet(Hook));
    ASSERT_EQ(0, SIF_SerialUnsolicitedHookSet(Hook));
    // A second unsolicited hook is refused while one is installed.
    EXPECT_EQ(SIF_GENERAL_FAILURE, SIF_SerialUnsolicitedHookSet(Hook));
    board.Send({0x31, SIF_BROADCAST_POWER_UP, SIF_TYPE_BROADCAST, ""});
    board.Send({0x31, 2039, SIF_TYPE_UNSOLICITED, "\x05x"});
    // Nothing signals when the frames have been handled, so the board simply runs for the bound of
    // 5.
    board.RunUntil([] { return false; }, 5);
    // The broadcast arrives with register 1 and no data, and the unsolicited frame with its 2
    // bytes; both come over the opened link.
    EXPECT_EQ("5:49/1/0/link;6:49/2039/2/link;", g_seen);
    // A frame shorter than an identifier, and one longer than 12 bytes.
    g_seen.clear();
    board.SendRaw("\x10\x02\x01\x02\x03\x10\x03\xFA");
    board.Send({0x31, 2039, SIF_TYPE_UNSOLICITED, std::string(20, 'z')});
    board.RunUntil([] { return false; }, 5);
    // Only the 20-byte frame is delivered, cut to 8 bytes; the short raw frame is the single one
    // tossed.
    EXPECT_EQ("6:49/2039/8/link;", g_seen);
    EXPECT_EQ(1u, Counters().tossed);
    // Requests to the controller find no hook.
    board.Send({0x31, 5, SIF_TYPE_READ, ""});
    board.RunUntil([] { return false; }, 5);
    EXPECT_EQ(2u, Counters().tossed);
}

TEST(SifSerial, Commands) {
    Board board;
    Boot(board);
    board.RegisterSet(0x31, 0x7F0, std::string("\x01\x02\x11\x01", 4));
    static std::string out;
    auto run = [&](const std::string& line) {
        // Static because the lambda given to InTask captures nothing. out joins what InTask
        // returned with what the console printed while the board ran.
        static std::string s_line;
        static bool done;
        s_line = line;
        done = false;
        out = console_test::InTask([] {
            MOP_CommandLineExecute(s_line.c_str());
            done = true;
        });
        board.RunUntil([] { return done; });
        out += console_test::Output();
        return out;
    };
    // 7f4 is register 2036; the bytes a and 0 land there as 0x0A 0x00.
    EXPECT_NE(std::string::npos,
              run("sif wr 50 31 7f4 a 0").find("\nWriting 2 Data Bytes ...  Success\n"))
        << out;
    EXPECT_EQ(std::string("\x0A\x00", 2), board.RegisterGet(0x31, 0x7F4));
    EXPECT_NE(std::string::npos,
              run("sif rd 50 31 7f0").find("Board 0031h VRegister 07F0h: 01 02 11 01 "))
        << out;
    // Port 51 was never registered, so the open fails with 39108 before any frame is sent.
    EXPECT_NE(std::string::npos, run("sif rd 51 31 7f0").find("SIF_SerialOpen() ERROR 39108"))
        << out;
    // The board has no register 0x100, so the read reports the NAK error 39102.
    EXPECT_NE(std::string::npos,
              run("sif rd 50 31 100").find("SIF_SerialRegisterRead() ERROR 39102"))
        << out;
}

} // namespace
