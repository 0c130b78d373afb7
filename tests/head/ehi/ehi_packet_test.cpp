// Head packets: big-endian fields at any offset, both header layouts, the
// bound checks and the string reader's stops.

#include <gtest/gtest.h>

#include <string>

#include "framework/msg/msg.h"
#include "head/ehi/ehi.h"
#include "support/console_harness.h"

namespace {

// Starts the console harness with no arguments and initializes the message module, which the
// packet tests need before they allocate packets; the conversion test never calls it because it
// uses plain arrays.
void Boot() {
    console_test::Boot({}, [] { MSG_Initialize(); });
}

// Copies `count` raw bytes from the packet's head buffer starting at packet offset `from`, so
// expectations compare byte for byte, zeros included; it does no bound check of its own.
std::string Bytes(const HeadPacket* p, u16 from, u16 count) {
    return std::string(reinterpret_cast<const char*>(p->body.head.data + from), count);
}

TEST(EhiPacket, ProtocolOneHeaderAndPayloadFields) {
    Boot();
    HeadPacket* p = nullptr;
    // A protocol-1 packet starts with a 4-byte header, command code then transaction id; until it
    // is set, the id reads 0xFFFF and the payload is empty.
    EHI_PacketInit(&p, 0x0102);
    EXPECT_EQ(4, EHIUTIL_PacketLengthGet(p));
    EXPECT_EQ(0, EHI_PayloadLengthGet(p));
    u16 code = 0, id = 0;
    EXPECT_EQ(0, EHI_CommandCodeGet(p, &code));
    EXPECT_EQ(0x0102, code);
    EXPECT_EQ(0, EHI_TransactionIdGet(p, &id));
    EXPECT_EQ(0xFFFF, id);

    EHI_PayloadWordSet(p, 0, 0x1234);
    EHI_PayloadLongSet(p, 2, 0xA1B2C3D4);
    EHI_PayloadLengthSet(p, 6);
    EHI_TransactionIdSet(p, 0xBEEF);
    // Worked trace: the header is 01 02 BE EF, the payload word at 0 gives 12 34, and the long at
    // payload offset 2 gives A1 B2 C3 D4, all big-endian; 6 payload bytes plus the 4-byte header
    // make the packet length 10.
    EXPECT_EQ(std::string("\x01\x02\xBE\xEF\x12\x34\xA1\xB2\xC3\xD4", 10), Bytes(p, 0, 10));
    EXPECT_EQ(10, EHIUTIL_PacketLengthGet(p));
    EXPECT_EQ(0x1234, EHI_PayloadWordGet(p, 0));
    EXPECT_EQ(0xA1B2C3D4u, EHI_PayloadLongGet(p, 2));
    // Payload byte 1 is the low byte of the word 0x1234.
    EXPECT_EQ(0x34, EHI_PayloadByteGet(p, 1));

    // A header shorter than 4 bytes is refused.
    EHIUTIL_PacketLengthSet(p, 3);
    EXPECT_EQ(EHI_ERR_PACKET_INVALID, EHI_CommandCodeGet(p, &code));
    EXPECT_EQ(EHI_ERR_PACKET_INVALID, EHI_TransactionIdGet(p, &id));
    EXPECT_EQ(0, MSG_Release(p));
}

TEST(EhiPacket, ProtocolZeroHeaderKinds) {
    Boot();
    HeadPacket* p = nullptr;
    // The protocol-0 header is 2 bytes, a kind byte of zero then the command, so payload offset 1
    // is packet offset 3.
    EHIAP0_PacketNew(&p, 0x21);
    EXPECT_EQ(2, EHIUTIL_PacketLengthGet(p));
    EXPECT_EQ(std::string("\x00\x21", 2), Bytes(p, 0, 2));
    EHIAP0_PayloadWordSet(p, 1, 0xCAFE);
    EHIAP0_PayloadLengthSet(p, 3);
    EXPECT_EQ(std::string("\xCA\xFE", 2), Bytes(p, 3, 2));
    EXPECT_EQ(3, EHIAP0_PayloadLengthGet(p));

    struct Case {
        u8 kind;
        u16 length;
        u16 reply;       // answer of the reply-status reader
        u16 unsolicited; // answer of the unsolicited-code reader
    };
    // Kind 0x40 is read as a reply and 0xC0 as unsolicited; kind 0x00, or a length of 1 that
    // leaves byte 1 outside the packet, makes both readers refuse.
    constexpr Case cases[] = {
        {0x40, 2, 0, EHI_ERR_PACKET_INVALID},
        {0xC0, 2, EHI_ERR_PACKET_INVALID, 0},
        {0x00, 2, EHI_ERR_PACKET_INVALID, EHI_ERR_PACKET_INVALID},
        {0x40, 1, EHI_ERR_PACKET_INVALID, EHI_ERR_PACKET_INVALID},
        {0xC0, 1, EHI_ERR_PACKET_INVALID, EHI_ERR_PACKET_INVALID},
    };
    for (const Case& c : cases) {
        EHIUTIL_ByteSet(p, 0, c.kind);
        EHIUTIL_ByteSet(p, 1, 0x5A);
        EHIUTIL_PacketLengthSet(p, c.length);
        u8 status = 0, code = 0;
        EXPECT_EQ(c.reply, EHIAP0_ReplyStatusGet(p, &status)) << int(c.kind) << " " << c.length;
        EXPECT_EQ(c.unsolicited, EHIAP0_UnsolicitedCodeGet(p, &code))
            << int(c.kind) << " " << c.length;
        // A refusing reader leaves its output at 0, so 0x5A appears only where the reader
        // accepted.
        EXPECT_EQ(c.reply == 0 ? 0x5A : 0, status);
        EXPECT_EQ(c.unsolicited == 0 ? 0x5A : 0, code);
    }
    EXPECT_EQ(0, MSG_Release(p));
}

TEST(EhiPacket, StringsStopAtZeroPacketLengthAndBuffer) {
    Boot();
    HeadPacket* p = nullptr;
    EHI_PacketInit(&p, 1);
    EHI_PayloadStringSet(p, 0, "abc");
    // The string lands at packet offset 4 with its terminating zero, although the payload length
    // is still 0.
    EXPECT_EQ(std::string("abc\0", 4), Bytes(p, 4, 4));
    EHI_PayloadLengthSet(p, 4);
    char text[200] = "x";
    EHI_PayloadStringGet(p, 0, text, sizeof text);
    EXPECT_STREQ("abc", text);

    // Text filling the packet to its very end, without a zero byte.
    for (u16 i = 4; i < EHI_PACKET_SIZE; ++i) {
        EHIUTIL_ByteSet(p, i, 'z');
    }
    EHIUTIL_PacketLengthSet(p, EHI_PACKET_SIZE);
    EHI_PayloadStringGet(p, 0, text, sizeof text);
    // The reader stops at the packet's end: 128 letters from offset 4 imply EHI_PACKET_SIZE is
    // 132, which the death test's last index confirms.
    EXPECT_EQ(std::string(128, 'z'), text);
    EHIUTIL_PacketLengthSet(p, 10);
    EHI_PayloadStringGet(p, 0, text, sizeof text);
    // With the packet length at 10, reading from offset 4 stops after 6 bytes.
    EXPECT_EQ(std::string(6, 'z'), text);
    // A small buffer takes what fits and still ends with a zero.
    char small[4] = {1, 1, 1, 1};
    EHI_PayloadStringGet(p, 0, small, sizeof small);
    // A 4-byte buffer takes 3 letters and the zero.
    EXPECT_STREQ("zzz", small);
    // An offset at or beyond the length reads the empty string.
    EHIUTIL_PacketStringGet(p, 10, text, sizeof text);
    EXPECT_STREQ("", text);
    EHIUTIL_PacketStringGet(p, 200, text, sizeof text);
    EXPECT_STREQ("", text);
    EXPECT_EQ(0, MSG_Release(p));
}

TEST(EhiPacket, ValueConversions) {
    struct Case {
        u16 size;
        u32 value;
        const char* bytes;
    };
    const Case cases[] = {
        {1, 0xAB, "\xAB"},
        {2, 0xABCD, "\xAB\xCD"},
        {4, 0x01020304, "\x01\x02\x03\x04"},
    };
    for (const Case& c : cases) {
        u8 out[16] = {};
        // Sizes 1, 2 and 4 round-trip big-endian.
        EXPECT_EQ(0, EHIUTIL_ValueToBytes(c.size, c.value, out));
        EXPECT_EQ(std::string(c.bytes, c.size), std::string(reinterpret_cast<char*>(out), c.size));
        u32 back = 0;
        EXPECT_EQ(0, EHIUTIL_BytesToValue(c.size, out, &back));
        EXPECT_EQ(c.value, back);
    }
    u8 out[8] = {};
    u32 value = 7;
    for (u16 size : {0, 3, 5, 8}) {
        EXPECT_EQ(EHI_ERR_PARAMETER, EHIUTIL_ValueToBytes(size, 1, out)) << size;
        EXPECT_EQ(EHI_ERR_PARAMETER, EHIUTIL_BytesToValue(size, out, &value)) << size;
    }
    // The value stays 7, so a refused BytesToValue does not write its output.
    EXPECT_EQ(7u, value);
}

TEST(EhiPacketDeathTest, LastByteIsUsableAndTheNextOneIsFatal) {
    Boot();
    HeadPacket* p = nullptr;
    EHIUTIL_PacketNew(&p);
    EHIUTIL_ByteSet(p, 131, 0x77);
    EXPECT_EQ(0x77, EHIUTIL_ByteGet(p, 131));
    // Index 132 is one past the last byte; the process exits with code 1 and prints the message,
    // so these checks run in a death-test child.
    EXPECT_EXIT(EHIUTIL_ByteSet(p, 132, 1), testing::ExitedWithCode(1),
                "Failure formatting the datalink packet");
    EXPECT_EXIT(EHIUTIL_ByteGet(p, 132), testing::ExitedWithCode(1),
                "Failure parsing the datalink packet");
    // A word straddling the end is refused at its second byte.
    EXPECT_EXIT(EHIUTIL_PacketWordPut(p, 131, 1), testing::ExitedWithCode(1),
                "Failure formatting the datalink packet");
}

} // namespace
