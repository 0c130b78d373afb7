// The DF1 link against a peer on a board UART channel: frames and their
// checks in both modes, acknowledgements, NAK and time-out retries, refused
// frames, stray acknowledgements, and the "df1" commands.

#include <gtest/gtest.h>

#include <string>

#include "board/df1/df1.h"
#include "board/urt/urt.h"
#include "framework/mop/mop.h"
#include "framework/utl/utl.h"
#include "host/uart_model.h"
#include "support/console_harness.h"

namespace {

// Port passed to DF1_Open. The tests reach its line through the Ace0 UART model in Sent and
// Arrive.
constexpr UrtPortId PORT = 50;

// One driver shared by every test. Each Boot opens it again on PORT.
Df1Driver g_driver;
std::string g_seen;

// Two uppercase hex digits and a space per byte, so "ab" becomes "61 62 " and an empty string
// stays empty.
std::string Hex(const std::string& bytes) {
    std::string out;
    char cell[4];
    for (unsigned char c : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", c);
        out += cell;
    }
    return out;
}

// Releases the receive buffer at once, so the next frame is accepted. The UnreleasedBuffer test
// shows the refusal when this is not done.
void Received(u8* data, u16 length, Df1Driver* d) {
    g_seen += "rx[" + Hex(std::string(reinterpret_cast<char*>(data), length)) + "]";
    DF1_RxRelease(d);
}

void Done(Df1Driver*) {
    g_seen += "done;";
}

// The set-up lambdas capture nothing, so the mode and the callback reach them through these
// statics.
void Boot(u16 mode = DF1_MODE_CRC, Df1RxCallback rx = Received) {
    static Df1RxCallback s_rx;
    static u16 s_mode;
    s_rx = rx;
    s_mode = mode;
    console_test::Boot({}, [] {
        URT_Initialize();
        DF1_Initialize();
        MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    });
    // The open and the mode change run inside a task, as the driver's calls there require.
    console_test::InTask([] {
        DF1_Open(PORT, 9600, s_rx, Done, &g_driver);
        DF1_ModeSet(&g_driver, s_mode);
    });
    g_seen.clear();
}

// What the port sent since the last look.
std::string Sent() {
    u8 buffer[4096];
    // Drains at most 4096 bytes, so later calls see only bytes sent after this one.
    const u32 n = HOST_UartLineTake(HostUart::Ace0, buffer, sizeof buffer);
    return Hex(std::string(reinterpret_cast<const char*>(buffer), n));
}

void Arrive(const std::string& bytes) {
    HOST_UartLineReceive(HostUart::Ace0, reinterpret_cast<const u8*>(bytes.data()),
                         static_cast<u32>(bytes.size()));
    // One tick lets the driver take in the bytes and answer.
    console_test::Advance(1);
}

u16 Send(const std::string& data) {
    static std::string s_data;
    s_data = data;
    // Starts at 0xFFFF, so a send that never ran cannot pass for a success (0).
    u16 status = 0xFFFF;
    console_test::InTask([&] {
        status = DF1_Send(&g_driver, static_cast<u16>(s_data.size()),
                          reinterpret_cast<const u8*>(s_data.data()));
    });
    // One tick lets the frame go out on the line before Sent looks.
    console_test::Advance(1);
    return status;
}

// A frame as a peer sends it: DLE doubled, CRC high byte first or BCC.
std::string Frame(const std::string& data, bool bcc = false) {
    std::string out = "\x10\x02";
    u8 sum = 0;
    for (char c : data) {
        out += c;
        if (c == '\x10') {
            out += c;
        }
        // The check sums each data byte once, even when it is doubled on the line.
        sum = static_cast<u8>(sum + c);
    }
    out += "\x10\x03";
    if (bcc) {
        // The block check is the negated sum. For "abc", 0x61 + 0x62 + 0x63 = 0x126, whose low
        // byte 0x26 negates to 0xDA, as expected in FramesInBothModes.
        out += static_cast<char>(-sum);
    } else {
        const u16 crc =
            UTL_Crc16(UTL_CRC16_INITIAL, reinterpret_cast<const u8*>((data + "\x03").data()),
                      static_cast<u32>(data.size() + 1));
        out += static_cast<char>(crc >> 8);
        out += static_cast<char>(crc & 0xFF);
    }
    return out;
}

Df1Counters Counters() {
    Df1Counters c{};
    DF1_CountersGet(&c);
    return c;
}

// Each control symbol is DLE (0x10) followed by one byte.
const std::string ACK = "\x10\x06";
const std::string NAK = "\x10\x15";
const std::string ENQ = "\x10\x05";

TEST(Df1, AckTimeout) {
    EXPECT_EQ(12, DF1_AckTimeoutGet(9600));
    EXPECT_EQ(971, DF1_AckTimeoutGet(110));
    // Baud 0 gives the same 971 as 110.
    EXPECT_EQ(971, DF1_AckTimeoutGet(0));
    EXPECT_EQ(3, DF1_AckTimeoutGet(115200)); // at least 75 ms
}

TEST(Df1, FramesInBothModes) {
    Boot();
    EXPECT_EQ(0, Send("abc"));
    EXPECT_EQ("10 02 61 62 63 10 03 4B 2D ", Sent());
    Arrive(ACK);
    EXPECT_EQ("done;", g_seen);
    // DLE is doubled on the line and counted once by the check.
    EXPECT_EQ(0, Send(std::string("\x10\x41", 2)));
    const std::string doubled = Sent();
    // The sent frame must equal what a peer would build: the DLE is doubled on the line but
    // counted once by the CRC.
    EXPECT_EQ(Hex(Frame(std::string("\x10\x41", 2))), doubled);
    EXPECT_EQ(0u, doubled.find("10 02 10 10 41 10 03 "));
    Arrive(ACK);
    EXPECT_EQ(0, DF1_ModeSet(&g_driver, DF1_MODE_BCC));
    // Only the two defined modes are accepted; 2 is refused.
    EXPECT_EQ(DF1_REFUSED, DF1_ModeSet(&g_driver, 2));
    EXPECT_EQ(0, Send("abc"));
    EXPECT_EQ("10 02 61 62 63 10 03 DA ", Sent());
    Arrive(ACK);
    // One Done for each of the three acknowledged sends.
    EXPECT_EQ("done;done;done;", g_seen);
}

TEST(Df1, ReceivedFramesAreCheckedAndAnswered) {
    Boot();
    Arrive(Frame(std::string("\x10xyz", 4)));
    EXPECT_EQ("rx[10 78 79 7A ]", g_seen);
    EXPECT_EQ("10 06 ", Sent());
    // A corrupted check: refused with NAK, and an enquiry repeats the NAK.
    std::string bad = Frame("hello");
    // Flipping the low bit of the last CRC byte makes the check fail.
    bad.back() = static_cast<char>(bad.back() ^ 1);
    Arrive(bad);
    Arrive(ENQ);
    // The bad frame is answered with NAK, and the enquiry repeats that last answer.
    EXPECT_EQ("10 15 10 15 ", Sent());
    EXPECT_EQ("rx[10 78 79 7A ]", g_seen);
    EXPECT_EQ(1u, Counters().rx_bad_crc);
    EXPECT_EQ(1u, Counters().rx_enq);
    // An empty frame is a message of no bytes.
    Arrive(Frame(""));
    EXPECT_EQ("rx[10 78 79 7A ]rx[]", g_seen);
    // A DLE followed by anything else is counted, and answered with NAK.
    Arrive("\x10\x41");
    Arrive(ENQ);
    // ACK for the empty frame, then NAK for the enquiry. The bad DLE pair itself is not answered
    // until the enquiry.
    EXPECT_EQ("10 06 10 15 ", Sent());
    EXPECT_EQ(1u, Counters().bad_dle);
}

TEST(Df1, ReceivedFramesInBccMode) {
    Boot(DF1_MODE_BCC);
    Arrive(Frame("abc", true));
    EXPECT_EQ("rx[61 62 63 ]", g_seen);
    EXPECT_EQ("10 06 ", Sent());
    std::string bad = Frame("abc", true);
    bad.back() = static_cast<char>(bad.back() + 1);
    Arrive(bad);
    EXPECT_EQ("10 15 ", Sent());
    EXPECT_EQ(1u, Counters().rx_bad_crc);
}

TEST(Df1, OverlongFrameIsRefused) {
    Boot();
    // 265 data bytes overflow the receiver. They count as an overflow, not as a bad CRC, and are
    // refused with NAK.
    Arrive(Frame(std::string(265, 'a')));
    EXPECT_EQ("", g_seen);
    EXPECT_EQ("10 15 ", Sent());
    EXPECT_EQ(1u, Counters().rx_overflow);
    EXPECT_EQ(0u, Counters().rx_bad_crc);
    // 264 bytes are taken in full, and the receiver is free again.
    Arrive(Frame(std::string(264, 'b')));
    EXPECT_EQ(0u, g_seen.find("rx[62 62 "));
    EXPECT_EQ("10 06 ", Sent());
}

TEST(Df1, UnreleasedBufferRefusesTheNextFrame) {
    // This callback never calls DF1_RxRelease, so the buffer stays held after the first frame.
    Boot(DF1_MODE_CRC, [](u8*, u16 length, Df1Driver*) { g_seen += std::to_string(length) + ";"; });
    Arrive(Frame("one"));
    Arrive(Frame("two"));
    EXPECT_EQ("3;", g_seen);
    EXPECT_EQ(1u, Counters().rx_buffer_busy);
    EXPECT_EQ("10 06 ", Sent()); // the second frame is not acknowledged
    // Its remaining bytes set the last response to NAK: an enquiry gets NAK.
    Arrive(ENQ);
    EXPECT_EQ("10 15 ", Sent());
    // Once the buffer is released, the same frame is taken.
    DF1_RxRelease(&g_driver);
    Arrive(Frame("two"));
    EXPECT_EQ("3;3;", g_seen);
}

TEST(Df1, NakRetriesThenGivesUp) {
    Boot();
    EXPECT_EQ(0, Send("abc"));
    const std::string frame = "10 02 61 62 63 10 03 4B 2D ";
    EXPECT_EQ(frame, Sent());
    // Each of the first two NAKs makes the driver send the same frame again.
    Arrive(NAK);
    EXPECT_EQ(frame, Sent());
    Arrive(NAK);
    EXPECT_EQ(frame, Sent());
    EXPECT_EQ("", g_seen);
    // The third NAK ends the message with no resend. Done is still called, and one tx_failure is
    // counted.
    Arrive(NAK);
    EXPECT_EQ("", Sent());
    EXPECT_EQ("done;", g_seen);
    EXPECT_EQ(3u, Counters().rx_nak);
    EXPECT_EQ(1u, Counters().tx_failure);
}

TEST(Df1, SilentPeerGetsEnquiriesThenTheMessageIsGivenUp) {
    Boot();
    EXPECT_EQ(0, Send("abc"));
    Sent();
    // 300 ms per wait: 6 ticks.
    console_test::Advance(4);
    EXPECT_EQ("", Sent());
    console_test::Advance(2);
    EXPECT_EQ("10 05 ", Sent());
    // Every 6 ticks without an answer is one ack time-out. The first two send ENQ, and the third
    // gives the message up with Done.
    console_test::Advance(6);
    EXPECT_EQ("10 05 ", Sent());
    console_test::Advance(6);
    EXPECT_EQ("", Sent());
    EXPECT_EQ("done;", g_seen);
    EXPECT_EQ(3u, Counters().ack_timeout);
    EXPECT_EQ(2u, Counters().tx_enq);
    EXPECT_EQ(1u, Counters().tx_failure);
}

TEST(Df1, StrayAcknowledgementsAreIgnored) {
    Boot();
    // An ACK or NAK with no message outstanding is dropped: no callback and no reply.
    Arrive(ACK);
    Arrive(NAK);
    EXPECT_EQ("", g_seen);
    EXPECT_EQ("", Sent());
    // Two messages queued: the second starts only once the first is acknowledged.
    EXPECT_EQ(0, Send("1"));
    // The second message waits in the queue; only frame "1" is on the line until its ACK.
    EXPECT_EQ(0, Send("2"));
    EXPECT_EQ(Hex(Frame("1")), Sent());
    Arrive(ACK);
    EXPECT_EQ("done;", g_seen);
    EXPECT_EQ(Hex(Frame("2")), Sent());
    Arrive(ACK);
    Arrive(ACK); // stray: nothing awaits it
    EXPECT_EQ("done;done;", g_seen);
    EXPECT_EQ(0u, Counters().tx_failure);
}

TEST(Df1, FifthSendIsRefused) {
    Boot();
    static const u8 data[1] = {1};
    u16 status[5] = {};
    // Five sends in one task, with no tick between them. The first four are accepted and the fifth
    // is refused.
    console_test::InTask([&] {
        for (u16& s : status) {
            s = DF1_Send(&g_driver, 1, data);
        }
    });
    EXPECT_EQ(0, status[0] | status[1] | status[2] | status[3]);
    EXPECT_EQ(DF1_REFUSED, status[4]);
}

TEST(Df1, Commands) {
    Boot();
    // Bytes outside any frame count as spurious; "xy" makes the count 2.
    Arrive("xy");
    EXPECT_NE(std::string::npos, console_test::Run("df1 diag")
                                     .find("\nDF1 Subsystem Version 1.19"
                                           "\nBad DLE xxx sequence: 0"
                                           "\nRx Buffer Overflow:   0"
                                           "\nRx NAK Count:         0"
                                           "\nTx NAK Count:         0"
                                           "\nTx ENQ Count:         0"
                                           "\nRx ENQ Count:         0"
                                           "\nRx Bad CRC Count:     0"
                                           "\nACK Timeout Count:    0"
                                           "\nTx Failure Count:     0"
                                           "\nRx Spurious Count:    2"
                                           "\nRx Buffer Busy Count: 0"
                                           "\n"));
    // The reported handle size must equal sizeof(Df1Driver).
    EXPECT_NE(std::string::npos, console_test::Run("df1 handle")
                                     .find("\nDF1 Handle Structure size is " +
                                           std::to_string(sizeof(Df1Driver)) + " bytes\n"));
}

} // namespace
