// Protocol-0 replies: the head's status byte mapped by head type, the
// error-text exchange, and the readers' length rule.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "framework/err/err.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_fixture.h"
#include "head/ehi/ehi_p0_fixture.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"
#include "support/console_harness.h"

namespace {

using ehi_p0::Be16;
using ehi_p0::Be32;
using ehi_p0::Head;
using ehi_p0::P0Head;

// ---- Status mapping ------------------------------------------------------------------------

struct StatusCase {
    // Status byte the scripted head puts first in its reply to command code 0x39, ahead of the
    // big-endian word 0x1234.
    u8 status;
    u16 code;  // the code the caller gets (of the handle, for a handle)
    bool text; // the head's text was asked for (0x70 with the status)
};

// One head type and the statuses to try on it; all of a type's statuses run in order against a
// single bring-up.
struct TypeCase {
    u8 type;
    std::vector<StatusCase> statuses;
};

// Parameterised over TypeCase, so each head type runs as its own test with its own head.
class EhiP0Status : public testing::TestWithParam<TypeCase> {};

// A reply to the CRC query (a u16 field) with each status byte: the
// caller gets the code and a zero field, and the head is asked for its text
// only where the type has no code.
TEST_P(EhiP0Status, StatusByteMapsByHeadType) {
    const TypeCase& c = GetParam();
    Head head;
    P0Head p0;
    // The type is set before BringUp so the core sees this head type from the start.
    p0.type = c.type;
    // Gives the head a text for status 57, so the 0x70 request can be answered when a type maps 57
    // to a text.
    p0.error_texts[57] = "lamp is cold";
    ehi_p0::BringUp(head, p0);
    // The same user serves every status; Reset below clears the previous completion, so each
    // status is checked for exactly one completion.
    uword user = 1;
    for (const StatusCase& s : c.statuses) {
        SCOPED_TRACE(static_cast<int>(s.status));
        // Cleared so Codes() and commands hold only this status's exchange, not the bring-up or
        // earlier rounds.
        p0.commands.clear();
        p0.replies[0x39] = {s.status, Be16(0x1234)};
        // Drops the completions recorded for the previous status before the next request.
        ehi_p0::Reset();
        // A nonzero return would mean the request was refused before anything was sent, and no
        // completion would follow.
        ASSERT_EQ(0, ehi_p0::Ask(head, user, [user] {
                      return EHICORE_SwathAdjustment(1, user, ehi_p0::Done);
                  }));
        ASSERT_EQ(1, ehi_p0::Of(user).count);
        // For types 0 and 1, each listed code is 44800 plus the status byte: 57 gives 44857, 3
        // gives 44803 and 105 gives 44905.
        EXPECT_EQ(s.code, ERR_ParamErrorCodeGet(ehi_p0::Of(user).status));
        const std::vector<u8> codes = p0.Codes();
        // Codes() lists the command codes the head received: the query alone, or the query and
        // then the 0x70 text request.
        EXPECT_EQ(s.text ? 2u : 1u, codes.size());
        // The size is checked again so commands[1] is not read when the size expectation has
        // already failed.
        if (s.text && codes.size() == 2) {
            // The text request is 0x00 0x70 followed by the status as a big-endian word, so status
            // 15 sends 00 70 00 0F.
            EXPECT_EQ(std::string("\x00\x70\x00", 3) + static_cast<char>(s.status), p0.commands[1]);
        }
    }
    // Neither the mapped statuses nor the text exchanges take the head offline.
    EXPECT_TRUE(ehi_p0::Online());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Types, EhiP0Status,
    testing::Values(
        TypeCase{0, {{6, EHI_ERR_COMMAND_UNSUPPORTED, false}, {57, 44857, false}, {3, 44803, false}}},
        TypeCase{1, {{6, EHI_ERR_COMMAND_UNSUPPORTED, false}, {105, 44905, false}}},
        TypeCase{2, {{3, EHI_ERR_FOCUS_BUSY, false}, {8, EHI_ERR_MEDIA_NOT_FOUND, false},
                     {105, EHI_ERR_COMMAND_UNSUPPORTED, false}, {120, EHI_ERR_BAUD_UNSUPPORTED, false},
                     {123, EHI_ERR_PROTOCOL_UNSUPPORTED, false}, {15, ZEH_ERR_HEAD_ERROR, true},
                     {57, ZEH_ERR_HEAD_ERROR, true}}},
        TypeCase{3, {{15, EHI_ERR_MEDIA_NOT_FOUND, false}, {38, EHI_ERR_WRITE_LASER_BUSY, false},
                     {39, EHI_ERR_STROKE_CAL_BUSY, false}, {40, EHI_ERR_FOCUS_BUSY, false},
                     {105, EHI_ERR_COMMAND_UNSUPPORTED, false}, {3, ZEH_ERR_HEAD_ERROR, true},
                     {6, ZEH_ERR_HEAD_ERROR, true}}}));
// clang-format on

// The head's text comes back as a 44300 error with its code and text, and
// the command's own reply fields stay zero.
TEST(EhiP0ErrorText, TheHeadsTextBecomesTheCommandsError) {
    Head head;
    P0Head p0;
    // On type 2, status 57 maps to ZEH_ERR_HEAD_ERROR with the head's text asked for.
    p0.type = 2;
    p0.replies[0x76] = {57, Be16(0x1234)};
    // The text answer has status 0, the head's code 1057 as a big-endian word, then the text
    // without a terminator.
    p0.replies[0x70] = {0, Be16(1057) + "lamp is cold"};
    ehi_p0::BringUp(head, p0);
    ehi_p0::Reset();
    ASSERT_EQ(0, ehi_p0::Ask(head, 2, [] { return EHICORE_TestCRCState(2, ehi_p0::Value); }));
    const ehi_p0::Completion& done = ehi_p0::Of(2);
    ASSERT_EQ(1, done.count);
    // The reply held 0x1234, but the field the caller gets is 0 because the status was an error.
    EXPECT_EQ(std::vector<u32>{0}, done.values);
    // status is a handle; ERR_ParamErrorGet turns it into the error code and fills the parameter
    // words.
    u16 value = done.status;
    uword words[8] = {};
    ASSERT_TRUE(ERR_ParamErrorGet(&value, words));
    EXPECT_EQ(ZEH_ERR_HEAD_ERROR, value);
    EXPECT_EQ(1057u, words[0]);
    // words[1] holds the text's address as an integer, and bit_cast reads it back as a pointer.
    EXPECT_STREQ("lamp is cold", std::bit_cast<const char*>(words[1]));
    // Exactly the query and the text request were sent, and nothing after them.
    EXPECT_EQ((std::vector<u8>{0x76, 0x70}), p0.Codes());
}

// An answer to the text request that holds no text, or fails, leaves the
// command with 44522; the head stays online.
TEST(EhiP0ErrorText, AnUnusableTextAnswerGives44522) {
    Head head;
    P0Head p0;
    // The reply to 0x76 carries status 57 and an empty body.
    p0.type = 3;
    p0.replies[0x76] = {57, ""};
    ehi_p0::BringUp(head, p0);
    // The three answers: status 0 with the code but no text, the failing status 9 with code and
    // text, and status 0 with an empty body.
    const P0Head::Reply answers[] = {{0, Be16(57)}, {9, Be16(57) + "text"}, {0, ""}};
    uword user = 1;
    for (const P0Head::Reply& answer : answers) {
        p0.replies[0x70] = answer;
        ehi_p0::Reset();
        ASSERT_EQ(0, ehi_p0::Ask(head, user,
                                 [user] { return EHICORE_TestCRCState(user, ehi_p0::Value); }));
        EXPECT_EQ(1, ehi_p0::Of(user).count);
        // This is compared with the code itself, not through ERR_ParamErrorCodeGet, so the failure
        // carries no handle.
        EXPECT_EQ(EHI_ERR_ERROR_TEXT_FAILED, ehi_p0::Of(user).status);
    }
    EXPECT_TRUE(ehi_p0::Online());
}

// ---- Readers ---------------------------------------------------------------------------------

struct Read {
    int count = 0;
    // 0xFFFF marks a reader that never called its completion, which status 0 could not show.
    u16 status = 0xFFFF;
    std::vector<u32> fields;
};
// Completions are plain function pointers (the unary + on captureless lambdas), so their results
// come back through this global.
Read g_read;

// Each call overwrites the previous result; count shows how many calls there were.
void Got(u16 status, std::vector<u32> fields) {
    ++g_read.count;
    g_read.status = status;
    g_read.fields = std::move(fields);
}

// A reply {0x40, 0, data} through a reader in a task.
Read ReadWith(EhiRsp0Reader reader, EhiCompletion done, const std::string& data, u16 status = 0) {
    // The task body captures nothing, so the arguments reach it through these statics; each call
    // overwrites them.
    static EhiRsp0Reader s_reader;
    static EhiCompletion s_done;
    static std::string s_data;
    static u16 s_status;
    s_reader = reader;
    s_done = done;
    s_data = data;
    s_status = status;
    // Cleared so the returned result belongs only to this read.
    g_read = {};
    ehi_test::Call([] {
        HeadPacket* reply = nullptr;
        EHIUTIL_PacketNew(&reply);
        // The reply is 0x40, 0, then the data from offset 2; 3 data bytes give a packet length of
        // 5.
        EHIUTIL_PacketBytePut(reply, 0, 0x40);
        EHIUTIL_PacketBytePut(reply, 1, 0);
        for (std::size_t i = 0; i < s_data.size(); ++i) {
            EHIUTIL_PacketBytePut(reply, static_cast<u16>(2 + i), static_cast<u8>(s_data[i]));
        }
        EHIUTIL_PacketLengthSet(reply, static_cast<u16>(2 + s_data.size()));
        // User 0 is passed; the completion gets s_status, and the data decides whether the fields
        // are read.
        s_reader(s_status, reply, 0, s_done);
        // The packet is released once the reader returns, so completions that take pointers into
        // it, such as the version bytes, read them during the call.
        MSG_Release(reply);
        return u16{0};
    });
    return g_read;
}

// Bytes 1 to n, so no field of a full reply reads 0; Counting(4) is 01 02 03 04, and a word read
// at 0 is 0x0102.
std::string Counting(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += static_cast<char>(i + 1);
    }
    return s;
}

struct ReaderCase {
    const char* name;
    EhiRsp0Reader reader;
    EhiCompletion done;
    // The shortest data length the reader accepts; one byte less must be refused.
    std::size_t minimum;
};

// clang-format off
const ReaderCase kReaders[] = {
    {"byte", EHIRSP0_ReadByte, EHIAP0_Completion(+[](u16 s, uword, u8 a) { Got(s, {a}); }), 1},
    {"word", EHIRSP0_ReadWord, EHIAP0_Completion(+[](u16 s, uword, u16 a) { Got(s, {a}); }), 2},
    {"long", EHIRSP0_ReadLong, EHIAP0_Completion(+[](u16 s, uword, u32 a) { Got(s, {a}); }), 4},
    {"version", EHIRSP0_ReadVersion, EHIAP0_Completion(+[](u16 s, uword, const u8* b) { Got(s, {b[0], b[11], b[12]}); }), 12},
    {"head status", EHIRSP0_ReadHeadStatus, EHIAP0_Completion(+[](u16 s, uword, u8 a, u8 b, u8 c, const u16* w) { Got(s, {a, b, c, w[0], w[5]}); }), 15},
    {"laser mode", EHIRSP0_ReadLaserMode, EHIAP0_Completion(+[](u16 s, uword, u8 a, u8 b, u16 c) { Got(s, {a, b, c}); }), 4},
    {"word bytes", EHIRSP0_ReadWordBytes, EHIAP0_Completion(+[](u16 s, uword, u16 a, u8 b, u8 c) { Got(s, {a, b, c}); }), 4},
    {"two words", EHIRSP0_ReadTwoWords, EHIAP0_Completion(+[](u16 s, uword, u16 a, u16 b) { Got(s, {a, b}); }), 4},
    {"four words", EHIRSP0_ReadFourWords, EHIAP0_Completion(+[](u16 s, uword, u16 a, u16 b, u16 c, u16 d) { Got(s, {a, b, c, d}); }), 8},
    {"byte word", EHIRSP0_ReadByteWord, EHIAP0_Completion(+[](u16 s, uword, u8 a, u16 b) { Got(s, {a, b}); }), 3},
    {"laser info", EHIRSP0_ReadLaserInfo, EHIAP0_Completion(+[](u16 s, uword, u16 a, u16 b, u32 c, u16 d, u8 e, u8 f) { Got(s, {a, b, c, d, e, f}); }), 12},
    {"byte long", EHIRSP0_ReadByteLong, EHIAP0_Completion(+[](u16 s, uword, u8 a, u32 b) { Got(s, {a, b}); }), 5},
    {"reflect", EHIRSP0_ReadReflect, EHIAP0_Completion(+[](u16 s, uword, u8 a, u8 b, u16 c, u16 d, u16 e) { Got(s, {a, b, c, d, e}); }), 8},
    {"power", EHIRSP0_ReadPower, EHIAP0_Completion(+[](u16 s, uword, u8 a, u16 b, u16 c) { Got(s, {a, b, c}); }), 5},
    {"sample", EHIRSP0_ReadSample, EHIAP0_Completion(+[](u16 s, uword, u32 a, u32 b, u32 c, u16 d, u16 e) { Got(s, {a, b, c, d, e}); }), 16},
    {"test state", EHIRSP0_ReadTestState, EHIAP0_Completion(+[](u16 s, uword, u8 a, u16 b, u16 c, u16 d) { Got(s, {a, b, c, d}); }), 7},
    {"edge info", EHIRSP0_ReadEdgeInfo, EHIAP0_Completion(+[](u16 s, uword, const EdgeInfoRecord* r) { Got(s, {r->over_media, r->edges, static_cast<u32>(r->delta_time)}); }), 7},
};
// clang-format on

// One byte short of its fields a reply is refused with 44508 and every field
// is 0; at its length the fields are read big-endian.
TEST(EhiP0Readers, AShortReplyGives44508AndZeroFields) {
    // The core is booted without a head; each reader is called directly with a built packet.
    ehi_test::Boot();
    for (const ReaderCase& c : kReaders) {
        SCOPED_TRACE(c.name);
        // One byte short: the word reader gets 1 byte and the version reader 11.
        Read read = ReadWith(c.reader, c.done, Counting(c.minimum - 1));
        EXPECT_EQ(1, read.count);
        EXPECT_EQ(EHI_ERR_PACKET_LENGTH, read.status);
        for (u32 field : read.fields) {
            EXPECT_EQ(0u, field);
        }
        read = ReadWith(c.reader, c.done, Counting(c.minimum));
        EXPECT_EQ(0, read.status);
        // Nonzero because Counting starts at 1: the word reader gives 0x0102 and the version
        // reader's b[0] is 1.
        EXPECT_NE(0u, read.fields[0]);
        // A failed command's reply is not read.
        read = ReadWith(c.reader, c.done, Counting(c.minimum), EHI_ERR_RESPONSE_TIMEOUT);
        EXPECT_EQ(EHI_ERR_RESPONSE_TIMEOUT, read.status);
        for (u32 field : read.fields) {
            EXPECT_EQ(0u, field);
        }
    }
}

TEST(EhiP0Readers, FieldsAtTheirOffsets) {
    ehi_test::Boot();
    // With 12 bytes the buffer still has a b[12], which is 0; with 13 bytes it holds the 13th
    // byte.
    auto version = [](u16 s, uword, const u8* b) { Got(s, {b[6], b[7], b[12]}); };
    EXPECT_EQ((std::vector<u32>{7, 8, 0}),
              ReadWith(EHIRSP0_ReadVersion, EHIAP0_Completion(+version), Counting(12)).fields);
    EXPECT_EQ((std::vector<u32>{7, 8, 13}),
              ReadWith(EHIRSP0_ReadVersion, EHIAP0_Completion(+version), Counting(13)).fields);
    auto laser = [](u16 s, uword, u16 a, u16 b, u32 c, u16 d, u8 e, u8 f) {
        Got(s, {a, b, c, d, e, f});
    };
    // Fields are read big-endian in order: 01 02, 03 04, 05 06 07 08 as a long, 09 0A, then the
    // single bytes 0B and 0C.
    EXPECT_EQ((std::vector<u32>{0x0102, 0x0304, 0x05060708, 0x090A, 0x0B, 0x0C}),
              ReadWith(EHIRSP0_ReadLaserInfo, EHIAP0_Completion(+laser), Counting(12)).fields);
    // The counter-offers that come with 44519 and 44520 are read.
    auto word = [](u16 s, uword, u16 a) { Got(s, {a}); };
    // Unlike the timeout above, these two nonzero statuses still have their field read from the
    // data.
    EXPECT_EQ(std::vector<u32>{0x0102}, ReadWith(EHIRSP0_ReadWord, EHIAP0_Completion(+word),
                                                 Counting(2), EHI_ERR_PROTOCOL_UNSUPPORTED)
                                            .fields);
    auto along = [](u16 s, uword, u32 a) { Got(s, {a}); };
    EXPECT_EQ(std::vector<u32>{9600}, ReadWith(EHIRSP0_ReadLong, EHIAP0_Completion(+along),
                                               Be32(9600), EHI_ERR_BAUD_UNSUPPORTED)
                                          .fields);
}

// Readers whose length has more than a minimum.
TEST(EhiP0Readers, LengthsWithAShape) {
    ehi_test::Boot();
    // size bytes are copied into a zeroed u32; value is null when the reply was refused.
    auto parameter = [](u16 s, uword, const void* value, u16 size) {
        u32 v = 0;
        if (value != nullptr) {
            std::memcpy(&v, value, size);
        }
        Got(s, {value != nullptr ? 1u : 0u, size, v});
    };
    const EhiCompletion p = EHIAP0_Completion(+parameter);
    Read read = ReadWith(EHIRSP0_ReadParameter, p, Be16(0x1234));
    EXPECT_EQ(0, read.status);
    EXPECT_EQ((std::vector<u32>{1, 2, 0x1234}), read.fields);
    // Only 2 or 4 bytes are a parameter; 3 are refused and the completion gets no value pointer.
    read = ReadWith(EHIRSP0_ReadParameter, p, std::string("\x01\x02\x03", 3));
    EXPECT_EQ(EHI_ERR_PACKET_LENGTH, read.status);
    EXPECT_EQ(0u, read.fields[0]); // no value pointer
    read = ReadWith(EHIRSP0_ReadParameter, p, Be32(150000));
    EXPECT_EQ((std::vector<u32>{1, 4, 150000}), read.fields);

    auto position = [](u16 s, uword, u8 a, u16 b, u16 c, u16 d) { Got(s, {a, b, c, d}); };
    const EhiCompletion q = EHIAP0_Completion(+position);
    // u8 at 0, the words at 3 and 5 (0 when 5 bytes came), the word at 1.
    EXPECT_EQ((std::vector<u32>{1, 0x0405, 0, 0x0203}),
              ReadWith(EHIRSP0_ReadPosition, q, Counting(5)).fields);
    // With 7 bytes the word at 5 is 06 07.
    EXPECT_EQ((std::vector<u32>{1, 0x0405, 0x0607, 0x0203}),
              ReadWith(EHIRSP0_ReadPosition, q, Counting(7)).fields);
    // Only 5 or 7 bytes are accepted; on refusal the byte at 0 still arrives as 1 and the words
    // are 0.
    read = ReadWith(EHIRSP0_ReadPosition, q, Counting(6));
    EXPECT_EQ(EHI_ERR_PACKET_LENGTH, read.status);
    EXPECT_EQ((std::vector<u32>{1, 0, 0, 0}), read.fields);

    // A memory chunk comes as the head sent it: 2 to 12 bytes in words.
    auto nvs = [](u16 s, uword, const u8* data, u16 length) {
        // Reports the length and then each byte the completion received.
        std::vector<u32> fields = {length};
        for (u16 i = 0; i < length; ++i) {
            fields.push_back(data[i]);
        }
        Got(s, fields);
    };
    const EhiCompletion n = EHIAP0_Completion(+nvs);
    EXPECT_EQ((std::vector<u32>{6, 1, 2, 3, 4, 5, 6}),
              ReadWith(EHIRSP0_ReadNvsData, n, Counting(6)).fields);
    // 1 is under the 2-byte minimum, 3 is not whole words, and 13 is over 12; each leaves only a
    // length of 0.
    for (std::size_t bad : {1, 3, 13}) {
        read = ReadWith(EHIRSP0_ReadNvsData, n, Counting(bad));
        EXPECT_EQ(EHI_ERR_PACKET_LENGTH, read.status) << bad;
        EXPECT_EQ(std::vector<u32>{0}, read.fields);
    }

    auto info = [](u16 s, uword, const HeadInfoRecord* r) {
        Got(s, {r->head_type, r->firmware_revision, r->model,
                static_cast<u32>(std::strlen(r->serial_number))});
    };
    const EhiCompletion h = EHIAP0_Completion(+info);
    // The expected values take head type 3 and firmware revision 2 from these 8 bytes; the serial
    // number follows them.
    const std::string head = std::string("\x03\x03\x00\x01\x00\x0B\x00\x02", 8);
    EXPECT_EQ(
        (std::vector<u32>{3, 2, 1, 5}),
        ReadWith(EHIRSP0_ReadHeadInfo, h, head + "A1234" + std::string(1, '\0') + Be16(1)).fields);
    EXPECT_EQ((std::vector<u32>{3, 2, 0, 9}),
              ReadWith(EHIRSP0_ReadHeadInfo, h, head + "123456789" + std::string(1, '\0')).fields);
    // A serial number of 10 characters, or one without its zero byte.
    EXPECT_EQ(EHI_ERR_PACKET_LENGTH,
              ReadWith(EHIRSP0_ReadHeadInfo, h, head + "1234567890" + std::string(1, '\0')).status);
    // At most 9 serial characters plus the zero byte are accepted; 10, or no zero byte, are
    // refused.
    EXPECT_EQ(EHI_ERR_PACKET_LENGTH, ReadWith(EHIRSP0_ReadHeadInfo, h, head + "12345").status);
}

} // namespace
