// The head link against the board UART model on port 52: the receiver's
// framing rules, delivery and repeats, acknowledgements both ways, the
// transmit path with its repeats and failures, the frame time-out, the send
// errors and "dtl diag".

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/urt/urt.h"
#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "head/dtl/dtl.h"
#include "head/ehi/ehi.h"
#include "host/uart_model.h"
#include "support/console_harness.h"
#include "support/error_list.h"

namespace {

constexpr u32 PORT = 52;
constexpr HostUart LINE = HostUart::Ace2;

std::string g_events;

void TxDone(u16 channel, u8 failed) {
    g_events += "tx" + std::to_string(channel) + (failed ? "F;" : "ok;");
}
void RxNotify(u16 channel, u8 ack_error) {
    g_events += "rx" + std::to_string(channel) + (ack_error ? "E;" : ";");
}
void Break() {
    g_events += "break;";
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char cell[4];
    for (unsigned char c : bytes) {
        std::snprintf(cell, sizeof cell, "%s%02X", out.empty() ? "" : " ", c);
        out += cell;
    }
    return out;
}

std::string Unhex(const std::string& text) {
    std::string out;
    unsigned value = 0;
    int n = 0;
    while (std::sscanf(text.c_str() + n, " %2x", &value) == 1) {
        out += static_cast<char>(value);
        n += 3;
        if (static_cast<std::size_t>(n) > text.size()) {
            break;
        }
    }
    return out;
}

void Boot() {
    console_test::Boot({}, [] {
        MSG_Initialize();
        URT_Initialize();
        DTL_Initialize();
        MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    });
}

// A link still open is closed first, once the frame on its line went out.
u16 Open() {
    u16 status = 0xFFFF;
    bool done = false;
    console_test::InTask([&] {
        status = DTL_Open(PORT, 9600, 1, TxDone, RxNotify, Break);
        done = true;
    });
    for (int tick = 0; !done && tick < 40; ++tick) {
        console_test::Advance(1);
    }
    g_events.clear();
    return status;
}

// What the port sent since the last look.
std::string Sent() {
    u8 buffer[4096];
    const u32 n = HOST_UartLineTake(LINE, buffer, sizeof buffer);
    return Hex(std::string(reinterpret_cast<const char*>(buffer), n));
}

void Arrive(const std::string& hex) {
    const std::string bytes = Unhex(hex);
    HOST_UartLineReceive(LINE, reinterpret_cast<const u8*>(bytes.data()),
                         static_cast<u32>(bytes.size()));
    console_test::Advance(2);
}

// The packets waiting on a channel, each as hex.
std::vector<std::string> Received(u16 channel) {
    std::vector<std::string> out;
    console_test::InTask([&] {
        HeadPacket* p = nullptr;
        while (DTL_Receive(&p, channel) == 0) {
            out.push_back(
                Hex(std::string(reinterpret_cast<char*>(p->body.head.data), p->body.head.length)));
            MSG_Release(p);
        }
    });
    return out;
}

DtlStatistics Stats(u16 channel) {
    DtlStatistics s{};
    DTL_StatisticsGet(channel, &s);
    return s;
}

u16 Send(const std::string& hex, u16 channel) {
    const std::string bytes = Unhex(hex);
    u16 status = 0xFFFF;
    console_test::InTask([&] {
        HeadPacket* p = nullptr;
        EHIUTIL_PacketNew(&p);
        MSG_HeadSetup(p, static_cast<u16>(bytes.size()), bytes.data());
        status = DTL_Send(p, channel);
        if (status != 0) {
            MSG_Release(p);
        }
    });
    return status;
}

// The frame a head sends: header (channel, sequence, acknowledge, length),
// 0x10 doubled, complement-of-sum check.
std::string Frame(u16 channel, int seq, int ack, const std::string& data_hex) {
    const std::string data = Unhex(data_hex);
    const bool long_frame = data.size() > 31;
    std::string summed;
    summed += static_cast<char>(channel << 7 | seq << 6 | ack << 5 |
                                (long_frame ? (data.size() >> 8) : data.size()));
    if (long_frame) {
        summed += static_cast<char>(data.size() & 0xFF);
    }
    summed += data;
    std::string out = {'\x10', static_cast<char>(long_frame ? 2 : 1)};
    u8 sum = 0;
    for (char c : summed) {
        out += c;
        if (c == '\x10') {
            out += c;
        }
        sum = static_cast<u8>(sum + c);
    }
    out += static_cast<char>(~sum);
    return Hex(out);
}

TEST(Dtl, ReceiverFramingCases) {
    Boot();
    std::string long132;
    for (int i = 0; i < 132; ++i) {
        long132 += (long132.empty() ? "" : " ") + Hex(std::string(1, static_cast<char>(i)));
    }
    struct Case {
        const char* name;
        std::string line;
        std::vector<std::string> delivered; // on channel 0
        u32 csum_invalid;
    };
    const Case cases[] = {
        {"short frame", "10 01 21 01 DD", {"01"}, 0},
        {"doubled data 0x10", "10 01 21 10 10 CE", {"10"}, 0},
        {"check byte 0x10 is not doubled", "10 01 21 CE 10", {"CE"}, 0},
        {"bad check", "10 01 21 01 DC", {}, 1},
        {"restart inside a frame", "10 01 23 AA 10 01 21 01 DD", {"01"}, 0},
        {"0x10 then another byte stores it", "10 01 22 10 33 44 66", {"33 44"}, 0},
        {"noise before a frame", "00 10 7F 55 10 01 21 01 DD", {"01"}, 0},
        {"long frame of 132", Frame(0, 0, 1, long132), {long132}, 0},
        {"header only is not delivered", "10 01 20 DF", {}, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(0, Open());
        Arrive(c.line);
        EXPECT_EQ(c.delivered, Received(0)) << c.name;
        EXPECT_EQ(c.delivered.size(), Stats(0).rx_packets) << c.name;
        EXPECT_EQ(c.csum_invalid, Stats(0).rx_csum_invalid) << c.name;
        EXPECT_EQ(0u, Stats(1).rx_packets) << c.name;
        EXPECT_EQ("", g_events.find("E;") == std::string::npos ? "" : g_events) << c.name;
    }
}

// Whole long frames with good check bytes: up to 132 data bytes a frame is
// taken; a longer one is dropped from its length on, nothing of it is
// stored, and the good frame after it is taken as usual.
TEST(Dtl, FramesLongerThan132BytesAreDroppedWhole) {
    Boot();
    struct Case {
        u16 length;
        bool delivered;
    };
    const Case cases[] = {{132, true}, {133, false}, {300, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string data;
        for (u16 i = 0; i < c.length; ++i) {
            data += (data.empty() ? "" : " ") + Hex(std::string(1, static_cast<char>(i * 7)));
        }
        ASSERT_EQ(0, Open());
        Arrive(Frame(0, 0, 1, data) + " " + Frame(1, 0, 1, "C0 05"));
        EXPECT_EQ(c.delivered ? std::vector<std::string>{data} : std::vector<std::string>{},
                  Received(0));
        EXPECT_EQ(std::vector<std::string>{"C0 05"}, Received(1));
        EXPECT_EQ(c.delivered ? 1u : 0u, Stats(0).rx_packets);
        EXPECT_EQ(0u, Stats(0).rx_csum_invalid + Stats(1).rx_csum_invalid);
        EXPECT_EQ(0u, Stats(0).rx_timeouts);
    }
}

// A new frame must carry the complement of the last accepted sequence bit;
// its second copy is counted and dropped, but acknowledged again.
TEST(Dtl, RepeatsAreDroppedAndEveryDataFrameIsAcknowledged) {
    Boot();
    ASSERT_EQ(0, Open());
    Arrive(Frame(1, 0, 1, "C0 05"));
    EXPECT_EQ(std::vector<std::string>{"C0 05"}, Received(1));
    // Acknowledgement alone: channel 1, sequence 1 (nothing sent), acknowledge 0.
    EXPECT_EQ("10 01 C0 3F", Sent());
    Arrive(Frame(1, 0, 1, "C0 05"));
    EXPECT_TRUE(Received(1).empty());
    EXPECT_EQ(1u, Stats(1).rx_missed_acks);
    EXPECT_EQ("10 01 C0 3F", Sent());
    Arrive(Frame(1, 1, 1, "C0 06"));
    EXPECT_EQ(std::vector<std::string>{"C0 06"}, Received(1));
    EXPECT_EQ("10 01 E0 1F", Sent());
    EXPECT_EQ(2u, Stats(1).rx_packets);
    EXPECT_EQ("rx1;rx1;", g_events);
}

TEST(Dtl, SentFrameIsConfirmedByTheHeadsAcknowledgement) {
    Boot();
    ASSERT_EQ(0, Open());
    ASSERT_EQ(0, Send("00 21", 0));
    console_test::Advance(2);
    // Channel 0, sequence 0, acknowledge 1, two bytes.
    EXPECT_EQ("10 01 22 00 21 BC", Sent());
    EXPECT_EQ("", g_events);
    // The reply acknowledges it and carries data of its own.
    Arrive(Frame(0, 0, 0, "40 00"));
    EXPECT_EQ("rx0;tx0ok;", g_events);
    EXPECT_EQ(1u, Stats(0).tx_packets);
    EXPECT_EQ(std::vector<std::string>{"40 00"}, Received(0));
    EXPECT_EQ("10 01 00 FF", Sent()); // the reply's acknowledgement
    // The next packet takes the other sequence bit; 0x10 in header and data is doubled.
    std::string data = "10";
    for (int i = 1; i < 40; ++i) {
        data += " 11";
    }
    ASSERT_EQ(0, Send(data, 0));
    console_test::Advance(10);
    const std::string frame = Frame(0, 1, 0, data);
    EXPECT_EQ(frame, Sent());
    EXPECT_EQ("10 02 40 28 10 10 11", frame.substr(0, 20));
}

TEST(Dtl, UnacknowledgedFrameIsRepeatedThenFails) {
    Boot();
    ASSERT_EQ(0, Open());
    ASSERT_EQ(0, Send("00 21", 0));
    ASSERT_EQ(0, Send("00 22", 0));
    console_test::Advance(2);
    EXPECT_EQ("10 01 22 00 21 BC", Sent());
    std::string repeats;
    for (u16 i = 0; i < DTL_TX_REPEATS; ++i) {
        console_test::Advance(DTL_TX_REPEAT_TICKS);
        repeats += Sent() + ";";
    }
    EXPECT_EQ("10 01 22 00 21 BC;10 01 22 00 21 BC;10 01 22 00 21 BC;", repeats);
    EXPECT_EQ("", g_events);
    console_test::Advance(DTL_TX_REPEAT_TICKS);
    EXPECT_EQ("tx0F;", g_events);
    EXPECT_EQ(1u, Stats(0).tx_failed);
    EXPECT_EQ(4u, Stats(0).tx_timeout);
    // The next queued packet goes out with the next sequence bit.
    EXPECT_EQ("10 01 62 00 22 7B", Sent());
}

TEST(Dtl, AcknowledgeMismatchIsReportedOnlyWithNothingInFlight) {
    Boot();
    ASSERT_EQ(0, Open());
    Arrive("10 01 00 FF"); // acknowledges a frame never sent
    EXPECT_EQ("rx0E;", g_events);
    g_events.clear();
    ASSERT_EQ(0, Send("00 21", 0));
    console_test::Advance(2);
    Sent();
    Arrive(Frame(1, 0, 1, "C0 01")); // crosses our frame: a stale acknowledgement
    Arrive("10 01 20 DF");           // channel 0, still the old acknowledgement
    EXPECT_EQ("rx1;", g_events);
}

TEST(Dtl, FrameThatStopsArrivingTimesOut) {
    Boot();
    ASSERT_EQ(0, Open());
    Arrive("10 01 25 01");
    console_test::Advance(DTL_RX_FRAME_TICKS - 4);
    EXPECT_EQ(0u, Stats(0).rx_timeouts);
    console_test::Advance(4);
    EXPECT_EQ(1u, Stats(0).rx_timeouts);
    EXPECT_EQ(1u, Stats(1).rx_timeouts);
    // The receiver starts afresh.
    Arrive("10 01 21 01 DD");
    EXPECT_EQ(std::vector<std::string>{"01"}, Received(0));
}

TEST(Dtl, BreakReachesTheBreakCallback) {
    Boot();
    ASSERT_EQ(0, Open());
    HOST_UartLineBreak(LINE);
    console_test::Advance(2);
    EXPECT_EQ("break;", g_events);
}

TEST(Dtl, SendErrorsAndClose) {
    Boot();
    EXPECT_EQ(DTL_ERR_NOT_OPEN, Send("00 21", 0));
    ASSERT_EQ(0, Open());
    EXPECT_EQ(DTL_ERR_CHANNEL, Send("00 21", 2));
    u16 status = 0;
    console_test::InTask([&] {
        MsgRecord* m = nullptr;
        MSG_Request(&m);
        MSG_CmdSetup(m, 1, nullptr, 0, 0);
        status = DTL_Send(m, 0);
        MSG_Release(m);
    });
    EXPECT_EQ(DTL_ERR_NOT_HEAD_MESSAGE, status);
    // Closing releases what the link holds: queued, in flight and received.
    ASSERT_EQ(0, Send("00 21", 0));
    ASSERT_EQ(0, Send("00 22", 0));
    Arrive(Frame(1, 0, 1, "C0 05"));
    MsgPoolInfo before{};
    MSG_PoolInfoGet(&before);
    console_test::InTask([&] { status = DTL_Close(PORT, 1); });
    EXPECT_EQ(0, status);
    MsgPoolInfo after{};
    MSG_PoolInfoGet(&after);
    EXPECT_EQ(after.msg_total, after.msg_free);
    EXPECT_EQ(DTL_ERR_NOT_OPEN, Send("00 21", 0));
    console_test::InTask([&] { status = DTL_Close(PORT, 1); });
    EXPECT_EQ(0, status);
}

TEST(Dtl, DiagPrintsStatesAndCounters) {
    Boot();
    ASSERT_EQ(0, Open());
    Arrive("10 01 21 01 DD 10 01 21 01 DC");
    std::string expected = "RxState = 0\nTxState = 0\n\n";
    const u32 rx[] = {1, 0};
    const u32 csum[] = {1, 0};
    for (int ch = 0; ch < 2; ++ch) {
        expected += "DTL Channel " + std::to_string(ch) + " statistics:\n";
        expected += "TxPackets     = 0\nTxFailed      = 0\nTxTimeout     = 0\n";
        expected += "RxPackets     = " + std::to_string(rx[ch]) + "\n";
        expected += "RxOverFlow    = 0\nRxMissedAcks  = 0\n";
        expected += "RxCsumInvalid = " + std::to_string(csum[ch]) + "\n";
        expected += "RxTimeouts    = 0\n\n";
    }
    EXPECT_EQ(expected + "*** Command Complete\n", console_test::Run("dtl diag"));
}

} // namespace

namespace {

// More frames than the receive ring holds arrive before the HISR runs: the
// ones that find no free entry are dropped and counted, and nothing already
// received is overwritten.
TEST(Dtl, FullReceiveRingDropsNewFramesAndKeepsTheOldOnes) {
    Boot();
    ASSERT_EQ(0, Open());
    std::string line;
    for (int i = 0; i < 8; ++i) {
        line += (line.empty() ? "" : " ") +
                Frame(1, i % 2 == 0 ? 0 : 1, 1, Hex(std::string(1, static_cast<char>(i + 1))));
    }
    Arrive(line);
    const std::vector<std::string> got = Received(1);
    const DtlStatistics s = Stats(1);
    ASSERT_EQ(6u, got.size());
    EXPECT_EQ(2u, s.rx_overflow);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(Hex(std::string(1, static_cast<char>(i + 1))), got[i]);
    }
    // The head repeats the first dropped frame; it is taken as new.
    Arrive(Frame(1, 0, 1, "07"));
    EXPECT_EQ(std::vector<std::string>{"07"}, Received(1));
}

// Every entry of the error list: its text and category (all Fatal), and the list's name.
TEST(Dtl, ErrorListHoldsItsTextsAndCategories) {
    Boot();
    using error_list_test::Entry;
    // clang-format off
    error_list_test::ExpectEntries({
        Entry{44201, "Non-head type message sent to DTL Driver", ERR_CAT_FATAL, "DTL"},
        Entry{44202, "DTL Driver unable to determine message type", ERR_CAT_FATAL},
        Entry{44203, "DTL Driver: invalid logical channel number", ERR_CAT_FATAL},
        Entry{44204, "DTL head communication sync lost", ERR_CAT_FATAL},
        Entry{44205, "DTL communication port not open", ERR_CAT_FATAL},
        Entry{44207, "DTL Server received a packet bigger than allowed", ERR_CAT_FATAL},
        Entry{44208, "DTL Server received a packet containing an illegal command", ERR_CAT_FATAL},
        Entry{44209, "DTL server or client failed to establish a TCP/IP connection", ERR_CAT_FATAL},
    });
    // clang-format on
    EXPECT_NE(ERR_ErrorInfoGet(44206, nullptr, nullptr), 0); // the list has no 44206
}

} // namespace

namespace {

// A link closed while a frame is on the line lets it finish: the head never
// sees the start of a frame cut short before what the port carries next.
TEST(Dtl, CloseLetsTheFrameOnTheLineFinish) {
    Boot();
    ASSERT_EQ(0, Open());
    std::string data;
    for (int i = 0; i < 60; ++i) {
        data +=
            (data.empty() ? "" : " ") + Hex(std::string(1, static_cast<char>(i % 3 ? i : 0x10)));
    }
    const std::string bytes = Unhex(data);
    u16 closed = 0xFFFF;
    console_test::InTask([&] {
        HeadPacket* p = nullptr;
        EHIUTIL_PacketNew(&p);
        MSG_HeadSetup(p, static_cast<u16>(bytes.size()), bytes.data());
        ASSERT_EQ(0, DTL_Send(p, 0));
        closed = DTL_Close(PORT, 1);
    });
    console_test::Advance(30);
    EXPECT_EQ(0, closed);
    EXPECT_EQ(Frame(0, 0, 1, data), Sent());
}

} // namespace
