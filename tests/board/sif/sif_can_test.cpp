// SCON over CAN: identifiers, broadcasts and register requests on the
// transmit buffers, received messages to hooks and the reply matcher, the
// SIF tick, and the "sif" commands.

#include <string>

#include "board/sif/sif_fixture.h"

namespace {

using namespace sif_test;

// Reads one 16-bit register of the simulated TouCAN block at `offset`.
u16 Reg16(u32 offset) {
    return HOST_BoardRead16(HostBoardBlock::TouCan, offset);
}

// The identifier last written into CAN buffer `buffer`.
u32 SentId(u16 buffer) {
    // CAN_IdDecode needs somewhere to write a length; the value is not used.
    u16 length = 0;
    // Each message buffer is CAN_MB_BYTES long from CAN_MB, so buffer 2 starts at CAN_MB + 2 *
    // CAN_MB_BYTES.
    const u32 mb = CAN_MB + buffer * CAN_MB_BYTES;
    return CAN_IdDecode(Reg16(mb + CAN_MB_ID_HIGH), Reg16(mb + CAN_MB_ID_LOW), &length);
}

std::string g_seen;

// Appends "kind:board/register/data;" with board and register in decimal, so board 0x32 is logged
// as 50 and 0x33 as 51. The data is taken as m->length bytes.
void Hook(const SconMessage* m, u16 kind) {
    g_seen += std::to_string(kind) + ":" + std::to_string(m->board_id) + "/" +
              std::to_string(m->register_address) + "/" +
              std::string(reinterpret_cast<char*>(m->data), m->length) + ";";
}

TEST(SifCan, SconIdentifier) {
    struct {
        u16 board;
        u16 reg;
        u16 type;
        u32 id;
    } const rows[] = {
        {0x031, 2036, SIF_TYPE_WRITE, 0x18062000 | 2036},
        {0xFFF, 4, SIF_TYPE_BROADCAST, 0x11FFE004},
        {0x000, 0x1FFF, SIF_TYPE_READ, 0x1A001FFF},
    };
    // Each row is encoded, then decoded with bit 28 masked off; board 0xFFF and register 0x1FFF
    // show that the widest values survive the round trip.
    for (const auto& r : rows) {
        EXPECT_EQ(r.id, SIF_SconIdEncode(r.board, r.reg, r.type));
        u16 board = 0;
        u16 reg = 0;
        u16 type = 0;
        SIF_SconIdDecode(r.id & 0x0FFFFFFF, &board, &reg, &type); // bit 28 is ignored
        EXPECT_EQ(r.board, board);
        EXPECT_EQ(r.reg, reg);
        EXPECT_EQ(r.type, type);
    }
}

TEST(SifCan, InitializeArmsTheReceiveBuffers) {
    BootSif();
    // Indexed by buffer minus 8. Each receive buffer must carry its type shifted left by 25 as its
    // identifier and 0x40 in its control word.
    const u32 types[] = {1, 1, 2, 2, 2, 3, 0, 0};
    for (u16 b = 8; b < 16; ++b) {
        EXPECT_EQ(0x40, Reg16(CAN_MB + b * CAN_MB_BYTES)) << b;
        EXPECT_EQ(types[b - 8] << 25, SentId(b)) << b;
    }
    EXPECT_EQ(0x7000, Reg16(CAN_RX14MSKHI));
}

TEST(SifCan, SendsAndRequestsCompleteAtOnce) {
    BootSif();
    u8 data[2] = {0x0A, 0x00};
    SconMessage m{0x31, 2036, 2, data};
    // A confirmed write goes out in buffer 0, and its first data byte 0x0A is read back from that
    // buffer's data area.
    EXPECT_EQ(0, Call([&] { return SIF_RegisterWrite(&m, 1); }));
    EXPECT_EQ(SIF_SconIdEncode(0x31, 2036, SIF_TYPE_WRITE), SentId(0));
    EXPECT_EQ(0x0A, HOST_BoardRead8(HostBoardBlock::TouCan, CAN_MB + CAN_MB_DATA));
    // Unconfirmed: the first free buffer, which each completion frees again.
    EXPECT_EQ(0, Call([&] { return SIF_RegisterWrite(&m, 0); }));
    EXPECT_EQ(0, Call([&] { return SIF_MsgSend(&m, 0); }));
    // The broadcast is sent with the same board and register as the write; only its identifier's
    // type differs.
    EXPECT_EQ(SIF_SconIdEncode(0x31, 2036, SIF_TYPE_BROADCAST), SentId(1));
    EXPECT_EQ(0, Call([&] { return SIF_MsgSend(&m, 1); }));

    // No board answers a read: 39102 and one NAK counted; the message is kept.
    u8 buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SconMessage r{0x31, 2032, 8, buffer};
    // The read fails with SIF_NAK_REPLY and leaves r.length at 8. Only the NAK counter moves;
    // transmit failures stay at zero.
    EXPECT_EQ(SIF_NAK_REPLY, Call([&] { return SIF_RegisterRead(&r); }));
    EXPECT_EQ(SIF_SconIdEncode(0x31, 2032, SIF_TYPE_READ), SentId(0));
    EXPECT_EQ(8, r.length);
    EXPECT_EQ(1u, Counters().nak_replies);
    EXPECT_EQ(0u, Counters().transmit_failures);
}

TEST(SifCan, ReceivedMessagesGoToHooksOrAreTossed) {
    BootSif();
    g_seen.clear();
    // Until hooks are installed, a broadcast, an unsolicited frame and an unmatched reply are each
    // tossed, giving a count of 3.
    CanArrive(14, 0x31, SIF_BROADCAST_POWER_UP, SIF_TYPE_BROADCAST, "");
    CanArrive(8, 0x31, 700, SIF_TYPE_UNSOLICITED, "ab");
    CanArrive(10, 0x31, 700, SIF_TYPE_REPLY, "ab"); // no request waits for it
    EXPECT_EQ(3u, Counters().tossed);
    EXPECT_EQ("", g_seen);

    ASSERT_EQ(0, SIF_BroadcastHookSet(Hook));
    ASSERT_EQ(0, SIF_UnsolicitedHookSet(Hook));
    // A second broadcast hook is refused while one is installed; setting nullptr clears it, after
    // which broadcasts are tossed again.
    EXPECT_EQ(SIF_GENERAL_FAILURE, SIF_BroadcastHookSet(+[](const SconMessage*, u16) {}));
    CanArrive(15, 0x32, SIF_BROADCAST_ANNOUNCE, SIF_TYPE_BROADCAST, "x");
    CanArrive(9, 0x33, 2039, SIF_TYPE_UNSOLICITED, "hello!!!");
    // Kinds 5 and 6 are the broadcast and unsolicited deliveries. All eight bytes of "hello!!!"
    // fit one CAN frame.
    EXPECT_EQ("5:50/5/x;6:51/2039/hello!!!;", g_seen);
    EXPECT_EQ(0, SIF_BroadcastHookSet(nullptr));
    CanArrive(15, 0x32, SIF_BROADCAST_ANNOUNCE, SIF_TYPE_BROADCAST, "x");
    EXPECT_EQ(4u, Counters().tossed);

    // The reply pre-hook takes replies first.
    static int taken = 0;
    SIF_HooksGet()->reply_pre = [](const SconMessage*, u16 kind) {
        taken += kind;
        return true;
    };
    // A pre-hook that returns true takes the error reply, so the tossed count stays at 4.
    CanArrive(13, 0x31, 700, SIF_TYPE_ERROR_REPLY, "");
    EXPECT_EQ(SIF_KIND_ERROR_REPLY, taken);
    EXPECT_EQ(4u, Counters().tossed);
}

TEST(SifCan, TickRunsEveryKernelTick) {
    static int ticks = 0;
    // The tick hook is installed inside the boot, after SIF_Initialize; five advanced ticks then
    // give five calls.
    BootSif([] { SIF_HooksGet()->tick = [](uword) { ++ticks; }; });
    console_test::Advance(5);
    EXPECT_EQ(5, ticks);
}

TEST(SifCan, Commands) {
    BootSif();
    EXPECT_NE(std::string::npos,
              console_test::Run("sif").find(
                  "SIF subsystem commands:\n"
                  "sif write <Board ID>h <Virtual Address>h <Data1>h <Data2>h ...\n"
                  "sif read  <Board ID>h <Virtual Address>h\n"
                  "sif wr PortId <Board ID>h <Virtual Address>h <Data1>h <Data2>h ...\n"
                  "sif rd PortId <Board ID>h <Virtual Address>h\n"
                  "sif diag\n"));
    // Nine data items are cut to eight, so the eighth byte, 8, ends up at data offset 7 of buffer
    // 0.
    std::string out = console_test::Run("sif write 31 7f4 1 2 3 4 5 6 7 8 9");
    EXPECT_NE(std::string::npos, out.find("\nToo many data items. Max is 8 items [bytes]\n"
                                          "\nWriting 8 Data Bytes ...  Success\n"))
        << out;
    EXPECT_EQ(8, HOST_BoardRead8(HostBoardBlock::TouCan, CAN_MB + CAN_MB_DATA + 7));
    out = console_test::Run("sif read 31 7f0");
    // With no board to answer, the read prints 39102, and the NAK it counts is the one the
    // diagnostics below report.
    EXPECT_NE(std::string::npos, out.find("ERROR: 39102\n")) << out;
    out = console_test::Run("sif diag");
    EXPECT_NE(std::string::npos, out.find("\nSIF Diagnostics:"
                                          "\nCAN_Transmit() failures:                  0"
                                          "\nCAN Tx complete timout failures:          0"
                                          "\nCAN Rx callback messages tossed:          0"
                                          "\nNo SIF Tx Buffers available:              0"
                                          "\nACK/NAK wait timeout errors:              0"
                                          "\nNAK replied received:                     1"
                                          "\nRetries attempted:                        0\n"))
        << out;
}

} // namespace
