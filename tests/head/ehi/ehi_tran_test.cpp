// The head transporter over the head link on port 52, against a scripted
// head on the UART model's line: outstanding limits per protocol, reply
// matching, time-outs, link failures, replies out of sequence, close and the
// slot limit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/urt/urt.h"
#include "framework/msg/msg.h"
#include "head/dtl/dtl.h"
#include "head/ehi/ehi.h"
#include "host/uart_model.h"
#include "support/console_harness.h"
#include "support/scripted_head.h"

namespace {

constexpr u32 PORT = 52;
constexpr HostUart LINE = HostUart::Ace2;

using scripted_head::Encode;
using scripted_head::Frame;

// A head on the line: decodes the frames the firmware sends, acknowledges
// data frames (unless silent) and sends frames of its own.
struct Head {
    bool acknowledge = true;
    bool auto_reply = false; // answers each protocol-1 request with success
    u16 last_id_before = 0;  // with auto_reply: the ids of the last two requests
    u16 last_id = 0;
    std::vector<Frame> frames; // data frames received
    u8 last_seq[2] = {1, 1};   // sequence bit of the last data frame taken
    u8 my_seq[2] = {1, 1};     // sequence bit of the last data frame sent
    std::string pending;

    void Put(const std::string& bytes) {
        HOST_UartLineReceive(LINE, reinterpret_cast<const u8*>(bytes.data()),
                             static_cast<u32>(bytes.size()));
    }
    // Sends a data frame on `channel`, acknowledging what it took there.
    void Send(u8 channel, const std::string& data) {
        my_seq[channel] ^= 1;
        Put(Encode(channel, my_seq[channel], last_seq[channel], data));
    }
    // Decodes whole frames from what the firmware sent.
    void Pump() {
        u8 buffer[4096];
        const u32 n = HOST_UartLineTake(LINE, buffer, sizeof buffer);
        pending.append(reinterpret_cast<char*>(buffer), n);
        Frame frame;
        while (scripted_head::TakeFrame(pending, &frame)) {
            const u8 channel = frame.channel;
            const u8 seq = frame.seq;
            const std::string& body = frame.data;
            if (body.empty() || !acknowledge) {
                continue;
            }
            if (seq != last_seq[channel]) {
                last_seq[channel] = seq;
                if (auto_reply && channel == 0 && body.size() >= 4) {
                    last_id_before = last_id;
                    last_id =
                        static_cast<u16>(static_cast<u8>(body[2]) << 8 | static_cast<u8>(body[3]));
                    Send(0, std::string("\x00\x00", 2) + body.substr(2, 2));
                    continue;
                }
                frames.push_back(frame);
            }
            // Acknowledgement alone, with the head's own sequence bit unchanged.
            Put(Encode(channel, my_seq[channel], last_seq[channel], ""));
        }
    }
    void Run(unsigned long ticks) {
        for (unsigned long i = 0; i < ticks; ++i) {
            console_test::Advance(1);
            Pump();
        }
    }
};

std::string g_seen;
u16 g_failures = 0;
u16 g_last_failure = 0;

int* g_reply_count = nullptr;
void Reply(u16 status, HeadPacket* packet, MsgRecord*, uword data, EhiCompletion, EhiReplyReader) {
    if (g_reply_count != nullptr) {
        ++*g_reply_count;
        return;
    }
    g_seen += "reply " + std::to_string(data) + " " + std::to_string(status) +
              (packet == nullptr ? " -" : " L" + std::to_string(packet->body.head.length)) + ";";
}
int g_unsolicited_sleep = 0; // ticks the first unsolicited packet holds "EHIUSL"
int g_unsolicited = 0;
void Unsolicited(HeadPacket* packet) {
    ++g_unsolicited;
    if (g_unsolicited_sleep > 0) {
        NU_Sleep(static_cast<UNSIGNED>(g_unsolicited_sleep));
        g_unsolicited_sleep = 0;
        return;
    }
    g_seen += "unsolicited L" + std::to_string(packet->body.head.length) + ";";
}
void Failure(u16 code) {
    ++g_failures;
    g_last_failure = code;
    EHITRAN_Close(PORT, code, 1);
}
void Break() {
    g_seen += "break;";
}

void Boot(u16 protocol) {
    static u16 s_protocol;
    s_protocol = protocol;
    console_test::Boot({}, [] {
        MSG_Initialize();
        URT_Initialize();
        DTL_Initialize();
        EHITRAN_Initialize();
    });
    u16 status = 0xFFFF;
    console_test::InTask([&] {
        status = EHITRAN_Open(PORT, 9600, s_protocol, 1, Break, Failure, Unsolicited, Reply);
    });
    ASSERT_EQ(0, status);
}

u16 Request(u16 protocol, uword data, u16 seconds = 30) {
    u16 status = 0xFFFF;
    console_test::InTask([&] {
        HeadPacket* p = nullptr;
        if (protocol == 0) {
            EHIAP0_PacketNew(&p, 0x21);
        } else {
            EHI_PacketInit(&p, 0x0021);
        }
        MsgRecord* extra = nullptr;
        MSG_Request(&extra);
        status = EHITRAN_RequestSend(p, extra, data, nullptr, nullptr, seconds);
    });
    return status;
}

u16 IdOf(const Frame& f) {
    return static_cast<u16>(static_cast<u8>(f.data[2]) << 8 | static_cast<u8>(f.data[3]));
}

std::string P1Reply(u16 id) {
    return std::string("\x00\x00", 2) + static_cast<char>(id >> 8) + static_cast<char>(id);
}

void ExpectPoolFree() {
    MsgPoolInfo info{};
    MSG_PoolInfoGet(&info);
    // The link keeps six empty receive buffers while it is open.
    EXPECT_EQ(info.msg_total, info.msg_free + (g_failures == 0 ? 6 : 0));
}

TEST(EhiTran, ProtocolZeroHoldsTheSecondRequestUntilTheFirstIsAnswered) {
    Boot(0);
    Head head;
    ASSERT_EQ(0, Request(0, 1));
    ASSERT_EQ(0, Request(0, 2));
    head.Run(10);
    ASSERT_EQ(1u, head.frames.size());
    EXPECT_EQ(std::string("\x00\x21", 2), head.frames[0].data);
    head.Send(0, std::string("\x40\x00\x07", 3));
    head.Run(10);
    EXPECT_EQ("reply 1 0 L3;", g_seen);
    ASSERT_EQ(2u, head.frames.size());
    head.Send(0, std::string("\x40\x00", 2));
    head.Run(10);
    EXPECT_EQ("reply 1 0 L3;reply 2 0 L2;", g_seen);
    EXPECT_EQ(0, g_failures);
    ExpectPoolFree();
}

TEST(EhiTran, ProtocolOneKeepsFourOutstandingAndMatchesRepliesById) {
    Boot(1);
    Head head;
    for (uword i = 1; i <= 6; ++i) {
        ASSERT_EQ(0, Request(1, i));
    }
    head.Run(40);
    ASSERT_EQ(4u, head.frames.size());
    for (u16 i = 0; i < 4; ++i) {
        EXPECT_EQ(i + 1, IdOf(head.frames[i]));
    }
    // Out of order, and one with an id nobody asked for.
    head.Send(0, P1Reply(3));
    head.Run(10);
    head.Send(0, P1Reply(999));
    head.Run(10);
    head.Send(0, P1Reply(1));
    head.Run(20);
    EXPECT_EQ("reply 3 0 L4;reply 1 0 L4;", g_seen);
    ASSERT_EQ(6u, head.frames.size());
    EXPECT_EQ(5, IdOf(head.frames[4]));
    EXPECT_EQ(6, IdOf(head.frames[5]));
    // Unsolicited packets are dispatched while replies are pending.
    head.Send(1, std::string("\xC0\x01\x00\x00\x05", 5));
    head.Run(5);
    EXPECT_EQ("reply 3 0 L4;reply 1 0 L4;unsolicited L5;", g_seen);
    // A reply too short to carry its id is dropped; the next one still counts.
    head.Send(0, std::string("\x00\x00", 2));
    head.Run(10);
    head.Send(0, P1Reply(2));
    head.Run(10);
    EXPECT_EQ("reply 3 0 L4;reply 1 0 L4;unsolicited L5;reply 2 0 L4;", g_seen);
    EXPECT_EQ(0, g_failures);
}

// The head takes the request but never answers: the request fails 600 ticks
// after it went; the time it waited behind another one does not count.
TEST(EhiTran, UnansweredRequestTimesOutFromItsSend) {
    Boot(0);
    Head head;
    ASSERT_EQ(0, Request(0, 1, 10));
    ASSERT_EQ(0, Request(0, 2, 30));
    head.Run(5);
    head.Run(100);
    head.Send(0, std::string("\x40\x00", 2));
    head.Run(5);
    EXPECT_EQ("reply 1 0 L2;", g_seen);
    head.Run(590);
    EXPECT_EQ(0, g_failures);
    head.Run(15);
    EXPECT_EQ(1, g_failures);
    EXPECT_EQ(EHI_ERR_RESPONSE_TIMEOUT, g_last_failure);
    EXPECT_EQ("reply 1 0 L2;reply 2 44527 -;", g_seen);
    ExpectPoolFree();
}

// A head that does not even acknowledge: the link gives the frame up after
// its repeats and the transporter fails with a link failure.
TEST(EhiTran, UnacknowledgedRequestIsALinkFailure) {
    Boot(0);
    Head head;
    head.acknowledge = false;
    ASSERT_EQ(0, Request(0, 1));
    head.Run(120);
    EXPECT_EQ(1, g_failures);
    EXPECT_EQ(EHI_ERR_TRANSPORTER_FAILURE, g_last_failure);
    EXPECT_EQ("reply 1 44506 -;", g_seen);
    ExpectPoolFree();
}

// The head acknowledges a frame the firmware never sent: on channel 1 that
// is ignored; on channel 0 it is a reply out of sequence, and the pending
// request completes with that failure.
TEST(EhiTran, ReplyOutOfSequenceIsASequenceFailure) {
    Boot(0);
    Head head;
    ASSERT_EQ(0, Request(0, 1));
    head.Run(10);
    ASSERT_EQ(1u, head.frames.size());
    // Nothing was sent on channel 1: its acknowledge bit is still 1.
    head.Put(Encode(1, head.my_seq[1], 0, ""));
    head.Run(5);
    EXPECT_EQ(0, g_failures);
    EXPECT_EQ("", g_seen);
    head.Put(Encode(0, head.my_seq[0], static_cast<u8>(head.frames[0].seq ^ 1), ""));
    head.Run(5);
    EXPECT_EQ(1, g_failures);
    EXPECT_EQ(44528, g_last_failure);
    EXPECT_EQ("reply 1 44528 -;", g_seen);
    ExpectPoolFree();
}

TEST(EhiTran, CloseCompletesPendingRequestsAndLaterEventsAreIgnored) {
    Boot(0);
    Head head;
    ASSERT_EQ(0, Request(0, 1));
    ASSERT_EQ(0, Request(0, 2));
    head.Run(10);
    u16 status = 0xFFFF;
    console_test::InTask([&] { status = EHITRAN_Close(PORT, 0, 1); });
    EXPECT_EQ(0, status);
    // The sent one's packet belongs to the link; the queued one comes back.
    EXPECT_EQ("reply 1 44526 -;reply 2 44526 L2;", g_seen);
    g_failures = 1; // nothing of the link is left open
    ExpectPoolFree();
    // Events left over after a close reach nobody.
    NU_Set_Events(EHI_EventGroupGet(),
                  EHIEVT_TIMEOUT | EHIEVT_ACK_ERROR_0 | EHIEVT_TX_FAILED_0 | EHIEVT_BREAK, NU_OR);
    console_test::Advance(2);
    EXPECT_EQ(1, g_failures);
    EXPECT_EQ(EHI_ERR_TRANSPORTER_NOT_OPEN, Request(0, 3));
    ExpectPoolFree();
}

TEST(EhiTran, SeventeenthRequestOverflows) {
    Boot(0);
    Head head;
    head.acknowledge = false;
    for (uword i = 1; i <= EHITRAN_SLOTS; ++i) {
        ASSERT_EQ(0, Request(0, i));
    }
    MsgPoolInfo before{};
    MSG_PoolInfoGet(&before);
    EXPECT_EQ(EHI_ERR_TRANSACTION_OVERFLOW, Request(0, 17));
    MsgPoolInfo after{};
    MSG_PoolInfoGet(&after);
    EXPECT_EQ(before.msg_free, after.msg_free);
}

TEST(EhiTran, BreakReachesTheBreakCallback) {
    Boot(0);
    HOST_UartLineBreak(LINE);
    console_test::Advance(2);
    EXPECT_EQ("break;", g_seen);
}

// Flushing channel 1: every packet waiting is dispatched, then the flush is
// reported done; with nothing waiting it is done at once.
TEST(EhiTran, FlushDispatchesWhatWaitsThenReportsDone) {
    Boot(1);
    Head head;
    UNSIGNED events = 0;
    NU_Set_Events(EHI_EventGroupGet(), EHIEVT_FLUSH_1, NU_OR);
    console_test::Advance(1);
    EXPECT_EQ(NU_SUCCESS, NU_Retrieve_Events(EHI_EventGroupGet(), EHIEVT_FLUSHED_1, NU_OR_CONSUME,
                                             &events, NU_NO_SUSPEND));
    // Packets held up behind a slow handler are all dispatched before the
    // flush is done.
    g_unsolicited_sleep = 20;
    for (int i = 0; i < 3; ++i) {
        head.Send(1, std::string("\xC0\x01\x00\x00", 4));
        head.Run(2);
    }
    NU_Set_Events(EHI_EventGroupGet(), EHIEVT_FLUSH_1, NU_OR);
    EXPECT_NE(NU_SUCCESS, NU_Retrieve_Events(EHI_EventGroupGet(), EHIEVT_FLUSHED_1, NU_OR_CONSUME,
                                             &events, NU_NO_SUSPEND));
    head.Run(30);
    EXPECT_EQ("unsolicited L4;unsolicited L4;", g_seen);
    EXPECT_EQ(NU_SUCCESS, NU_Retrieve_Events(EHI_EventGroupGet(), EHIEVT_FLUSHED_1, NU_OR_CONSUME,
                                             &events, NU_NO_SUSPEND));
}

// A channel queue of 100 packets nobody reads: the next packet is refused
// and counted, not lost inside the link, and the firmware goes on.
TEST(EhiTran, FullReceiveQueueCountsAnOverflow) {
    Boot(1);
    Head head;
    g_unsolicited_sleep = 2000; // the first packet holds "EHIUSL"
    for (int i = 0; i < 102; ++i) {
        head.Send(1, std::string("\xC0\x01\x00\x00", 4));
        head.Run(1);
    }
    DtlStatistics stats{};
    ASSERT_EQ(0, DTL_StatisticsGet(1, &stats));
    EXPECT_EQ(101u, stats.rx_packets); // one taken out by "EHIUSL", 100 waiting
    EXPECT_EQ(1u, stats.rx_overflow);
    head.Run(2100);
    EXPECT_EQ(101, g_unsolicited);
    EXPECT_EQ(0, g_failures);
}

// Transaction ids run 1 to 65535 and then start at 1 again.
TEST(EhiTran, TransactionIdAfter65535IsOne) {
    Boot(1);
    Head head;
    head.auto_reply = true;
    int replies = 0;
    g_reply_count = &replies;
    u32 sent = 0;
    while (sent < 65536) {
        const u32 batch = 65536 - sent < EHITRAN_SLOTS ? 65536 - sent : EHITRAN_SLOTS;
        static u32 s_batch;
        s_batch = batch;
        console_test::InTask([] {
            for (u32 i = 0; i < s_batch; ++i) {
                HeadPacket* p = nullptr;
                EHI_PacketInit(&p, 0x0021);
                ASSERT_EQ(0, EHITRAN_RequestSend(p, nullptr, 0, nullptr, nullptr, 30));
            }
        });
        sent += batch;
        for (int t = 0; t < 200 && replies < static_cast<int>(sent); ++t) {
            head.Run(1);
        }
        ASSERT_EQ(static_cast<int>(sent), replies);
    }
    EXPECT_EQ(65535, head.last_id_before);
    EXPECT_EQ(1, head.last_id);
    EXPECT_EQ(0, g_failures);
}

} // namespace
