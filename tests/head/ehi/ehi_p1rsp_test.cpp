// Protocol-1 replies and unsolicited packets: the head's status mapped by
// head type (any type may speak protocol 1), the error-text exchange, the
// readers' length rules, and the table of unsolicited codes.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "framework/err/err.h"
#include "framework/sta/sta.h"
#include "framework/sta/sta_private.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_fixture.h"
#include "head/ehi/ehi_p0_fixture.h"
#include "head/ehi/ehi_p1_fixture.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"
#include "support/console_harness.h"

namespace {

using ehi_p1::Be16;
using ehi_p1::Be32;
using ehi_p1::Head;
using ehi_p1::P1Head;
using scripted_head::P1Unsolicited;

const std::string kText = "laser warming up";

// ---- Status mapping ------------------------------------------------------------------------

struct StatusRow {
    // The status the head puts in its reply to the CRC query (command 0x93).
    u16 status;
    u16 code; // 44300: the head was asked for its text
};

// One head type for LinkOpen and its expected rows. The same status can end differently by type:
// 3537 becomes a text request for type 2 but EHI_ERR_WRITE_LASER_BUSY for type 3.
struct TypeCase {
    u32 type;
    std::vector<StatusRow> rows;
};

// Parameterised over TypeCase, so each head type runs as its own test instance.
class EhiP1Status : public testing::TestWithParam<TypeCase> {};

// A CRC query answered with each status: the caller gets the code and a
// zero value; where the type maps no code, the head is asked (0xB0) and the
// caller gets a 44300 error with the head's number and text. No type stops
// the firmware.
TEST_P(EhiP1Status, StatusMapsByHeadTypeElseTheHeadExplainsIt) {
    const TypeCase& c = GetParam();
    Head head;
    P1Head p1;
    for (const StatusRow& r : c.rows) {
        // Every row's status gets a text before the link opens, so any row that falls through to
        // the text request finds an answer; rows mapped straight to a code never read it.
        p1.error_texts[r.status] = kText;
    }
    ehi_p1::LinkOpen(head, p1, c.type);
    const uword user = 1;
    for (const StatusRow& r : c.rows) {
        SCOPED_TRACE(r.status);
        p1.requests.clear();
        p1.replies[0x93] = {r.status, Be16(0x1234)};
        ehi_p0::Reset();
        ASSERT_EQ(0,
                  ehi_p0::Ask(head, user, [] { return EHIAP1_TestCRCState(user, ehi_p0::Value); }));
        const ehi_p0::Completion& done = ehi_p0::Of(user);
        ASSERT_EQ(1, done.count);
        EXPECT_EQ(r.code, ERR_ParamErrorCodeGet(done.status));
        EXPECT_EQ(std::vector<u32>{0}, done.values);
        // Only a 44300 outcome means a second request (the 0xB0 text request) went out after the
        // CRC query.
        const bool asked = r.code == ZEH_ERR_HEAD_ERROR;
        ASSERT_EQ(asked ? 2 : 1, static_cast<int>(p1.requests.size()));
        if (asked) {
            // The text request starts with command 0xB0 as big-endian 16 bits; from byte 4 it
            // carries the status being explained; bytes 2 and 3 are not checked.
            EXPECT_EQ(Be16(0xB0), p1.requests[1].substr(0, 2));
            EXPECT_EQ(Be16(r.status), p1.requests[1].substr(4));
            // ERR_ParamErrorGet takes the completion's handle by pointer and fills words: words[0]
            // with the head's number, words[1] with the address of its text.
            u16 value = done.status;
            uword words[8] = {};
            ASSERT_TRUE(ERR_ParamErrorGet(&value, words));
            EXPECT_EQ(r.status, words[0]);
            EXPECT_EQ(kText, std::bit_cast<const char*>(words[1]));
        }
    }
}

// Short alias so the 44300 rows of the table line up with the others.
constexpr u16 kText44300 = ZEH_ERR_HEAD_ERROR;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Types, EhiP1Status,
    testing::Values(
        TypeCase{0, {{3537, kText44300}, {4904, kText44300}, {1234, kText44300}}},
        TypeCase{1, {{3502, kText44300}, {4922, kText44300}}},
        TypeCase{2, {{3502, EHI_ERR_FOCUS_BUSY}, {3507, EHI_ERR_MEDIA_NOT_FOUND},
                     {4904, EHI_ERR_COMMAND_UNSUPPORTED}, {4919, EHI_ERR_BAUD_UNSUPPORTED},
                     {4922, EHI_ERR_PROTOCOL_UNSUPPORTED}, {3537, kText44300},
                     {3514, kText44300}, {1234, kText44300}}},
        TypeCase{3, {{3514, EHI_ERR_MEDIA_NOT_FOUND}, {3537, EHI_ERR_WRITE_LASER_BUSY},
                     {3538, EHI_ERR_STROKE_CAL_BUSY}, {3539, EHI_ERR_FOCUS_BUSY},
                     {4904, EHI_ERR_COMMAND_UNSUPPORTED}, {4919, EHI_ERR_BAUD_UNSUPPORTED},
                     {4922, EHI_ERR_PROTOCOL_UNSUPPORTED}, {3502, kText44300},
                     {3507, kText44300}}}));
// clang-format on

// A text request that fails, answers with a status or holds no text leaves
// the command with 44522.
TEST(EhiP1ErrorText, AnUnusableTextAnswerGives44522) {
    Head head;
    P1Head p1;
    // Type 3 maps 1234 to no code, so each query below goes on to the text request.
    ehi_p1::LinkOpen(head, p1, 3);
    p1.replies[0x93] = {1234, Be16(0x1234)};
    // Three unusable text answers: status 0 with a number and no text, status 0 with nothing, and
    // status 77 even though it carries text.
    const P1Head::Reply answers[] = {{0, Be16(1234)}, {0, ""}, {77, Be16(1234) + "text"}};
    // Each answer gets a fresh user so each completion record stays separate.
    uword user = 1;
    for (const P1Head::Reply& answer : answers) {
        p1.replies[0xB0] = answer;
        ASSERT_EQ(0, ehi_p0::Ask(head, user,
                                 [user] { return EHIAP1_TestCRCState(user, ehi_p0::Value); }));
        EXPECT_EQ(1, ehi_p0::Of(user).count);
        // Compared raw, without ERR_ParamErrorCodeGet: this failure carries no head number or
        // text.
        EXPECT_EQ(EHI_ERR_ERROR_TEXT_FAILED, ehi_p0::Of(user).status);
        ++user;
    }
    // The text request is still out when the link closes.
    p1.replies.erase(0xB0);
    p1.held = {0xB0};
    ASSERT_EQ(0, ehi_p0::Ask(
                     head, user, [user] { return EHIAP1_TestCRCState(user, ehi_p0::Value); }, 4));
    EXPECT_EQ(0, ehi_p0::Of(user).count);
    // Closing the link is what ends the waiting command, again with 44522.
    ehi_test::Call([] { return EHITRAN_Close(scripted_head::PORT, 0, 1); });
    EXPECT_EQ(1, ehi_p0::Of(user).count);
    EXPECT_EQ(EHI_ERR_ERROR_TEXT_FAILED, ehi_p0::Of(user).status);
}

// ---- Readers -------------------------------------------------------------------------------

struct ReaderCase {
    const char* name;
    u16 code;
    std::string payload;
    u16 status;              // what the caller gets
    std::vector<u32> values; // and its values
    std::string text = "";   // the head information's serial number
};

using Operation = u16 (*)(uword user);

// Starts the reader for a command code; anything not listed, in practice 0x81 and 0x82, becomes a
// parameter read.
u16 Operate(u16 code, uword user) {
    switch (code) {
    case 0x11:
        // The callback keeps only the cold-plate temperature, so each environment case has one
        // value.
        return EHIAP1_HeadEnvironment(user, [](u16 s, uword u, const HeadEnvironmentRecord* r) {
            ehi_p0::Done(s, u);
            ehi_p0::Of(u).values = {r->cold_plate_temperature};
        });
    case 0x12:
        return EHIAP1_HeadInfo(user, ehi_p0::Info);
    case 0x24:
        return EHIAP1_WriteLaserInfo(user, ehi_p0::LaserInfo);
    case 0x27:
        return EHIAP1_StrokeCalRequired(user, ehi_p0::Flag);
    case 0x2C:
        return EHIAP1_EdgeInfo(user, ehi_p0::Edge);
    case 0x91:
        return EHIAP1_TestDataState(user, ehi_p0::TestState);
    case 0xA0:
        return EHIAP1_SetupHeadPosition(ZEH_POSITION_AUTOMATIC, user, ehi_p0::Position);
    default: {
        // Static so the pointer stays valid until the read completes after this function returns;
        // it is refilled before every read.
        static u32 value;
        value = 0xAAAAAAAA;
        // 0x81 reads the drum speed as 4 bytes, otherwise the image dpi as 2; completions then
        // hold parameter, value, size and a trailing flag, e.g. {ZEH_PARAM_DRUM_SPEED, 0x12345678,
        // 4, 1}.
        return EHIAP1_ParameterRead(code == 0x81 ? ZEH_PARAM_DRUM_SPEED : ZEH_PARAM_IMAGE_DPI,
                                    &value, code == 0x81 ? 4 : 2, user, ehi_p0::Parameter);
    }
    }
}

// Each reader against payloads of its exact length, longer, and one byte
// short: a short payload gives 44508 and the failure's values.
TEST(EhiP1Readers, PayloadLengthsAndTheirValues) {
    Head head;
    P1Head p1;
    ehi_p1::LinkOpen(head, p1, 3);
    // Five big-endian 16-bit fields (10 bytes). The cases then add the serial text, its zero byte
    // and an optional 16-bit field; "123456789" plus zero fits, while ten characters or no zero
    // byte gives 44508.
    const std::string info = Be16(3) + Be16(3) + Be16(1) + Be16(95) + Be16(2);
    // All ones: 16-bit position fields come back sign-extended, e.g. 0xFFFE becomes n - 1 and
    // 0xFFF6 becomes n - 9.
    const u32 n = 0xFFFFFFFFu;
    // clang-format off
    const ReaderCase cases[] = {
        {"cold plate",          0x11, Be32(25125),                0, {25125}},
        {"cold plate short",    0x11, Be16(1),                    EHI_ERR_PACKET_LENGTH, {0}},
        {"info",                0x12, info + "H12" + '\0' + Be16(1), 0, {3, 3, 1, 95, 2, 1, 0}, "H12"},
        {"info, no model",      0x12, info + "H12" + '\0',        0, {3, 3, 1, 95, 2, 0, 0}, "H12"},
        {"info, 9 characters",  0x12, info + "123456789" + '\0',  0, {3, 3, 1, 95, 2, 0, 0}, "123456789"},
        {"info, 10 characters", 0x12, info + "1234567890" + '\0', EHI_ERR_PACKET_LENGTH, {0, 0, 0, 0, 0, 0, 0}},
        {"info, no zero byte",  0x12, info + "H12",               EHI_ERR_PACKET_LENGTH, {0, 0, 0, 0, 0, 0, 0}},
        {"info short",          0x12, info,                       EHI_ERR_PACKET_LENGTH, {0, 0, 0, 0, 0, 0, 0}},
        {"laser",               0x24, Be16(1) + Be32(2500) + Be32(2490), 0, {1, 2500, 2490}},
        {"laser short",         0x24, Be16(1) + Be32(2500) + Be16(9),    EHI_ERR_PACKET_LENGTH, {0, 0, 0}},
        {"stroke",              0x27, std::string(1, '\1'),       0, {1}},
        {"stroke short",        0x27, "",                         EHI_ERR_PACKET_LENGTH, {0}},
        {"edge, 3 bytes",       0x2C, std::string(1, '\1') + Be16(7), 0, {1, 7, 0}},
        {"edge, 5 bytes",       0x2C, std::string(1, '\1') + Be16(7) + Be16(1), EHI_ERR_PACKET_LENGTH, {0, 0, 0}},
        {"edge, 7 bytes",       0x2C, std::string(1, '\0') + Be16(7) + Be32(n - 99), 0, {0, 7, n - 99}},
        {"data state",          0x91, Be16(2) + Be16(3) + Be16(4) + Be16(5), 0, {2, 3, 4, 5}},
        {"data state short",    0x91, Be16(2) + Be16(3) + Be16(4), EHI_ERR_PACKET_LENGTH, {0, 0, 0, 0}},
        {"position",            0xA0, Be16(4) + Be16(0xFFFE) + Be16(3) + Be16(0xFFF6), 0, {4, n - 1, 3, n - 9}},
        {"position short",      0xA0, Be16(4),                    EHI_ERR_PACKET_LENGTH, {1, 0, 0, 0}},
        {"word parameter",      0x82, Be16(1800),                 0, {ZEH_PARAM_IMAGE_DPI, 1800, 2, 1}},
        {"word from a long",    0x82, Be32(0x00011800),           0, {ZEH_PARAM_IMAGE_DPI, 0x1800, 2, 1}},
        {"long parameter",      0x81, Be32(0x12345678),           0, {ZEH_PARAM_DRUM_SPEED, 0x12345678, 4, 1}},
        {"long from a word",    0x81, Be16(0x1234),               0, {ZEH_PARAM_DRUM_SPEED, 0x1234, 4, 1}},
        {"parameter, 3 bytes",  0x81, Be16(1) + std::string(1, '\0'), EHI_ERR_PACKET_LENGTH, {ZEH_PARAM_DRUM_SPEED, 0, 4, 0}},
    };
    // clang-format on
    uword user = 1;
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ehi_p0::Reset();
        // Both parameter reads are served from the 0x81 reply slot, so the word read takes its
        // value from the same command.
        p1.replies[c.code == 0x82 ? 0x81 : c.code] = {0, c.payload};
        ASSERT_EQ(0, ehi_p0::Ask(head, user, [&c, user] { return Operate(c.code, user); }));
        ASSERT_EQ(1, ehi_p0::Of(user).count);
        EXPECT_EQ(c.status, ehi_p0::Of(user).status);
        EXPECT_EQ(c.values, ehi_p0::Of(user).values);
        // Only the info reader fills a text.
        if (c.code == 0x12) {
            EXPECT_EQ(c.text, ehi_p0::Of(user).text);
        }
    }
}

// The environment of a head other than a Calvex 2 is a zeroed record,
// whatever the head sent.
TEST(EhiP1Readers, OnlyACalvex2ReportsItsColdPlate) {
    Head head;
    P1Head p1;
    // Type 2: the reply below carries 25125, yet the caller gets status 0 and a zero cold-plate
    // value.
    ehi_p1::LinkOpen(head, p1, 2);
    p1.replies[0x11] = {0, Be32(25125)};
    ASSERT_EQ(0, ehi_p0::Ask(head, 1, [] { return Operate(0x11, 1); }));
    EXPECT_EQ(0, ehi_p0::Of(1).status);
    EXPECT_EQ(std::vector<u32>{0}, ehi_p0::Of(1).values);
}

// ---- Unsolicited packets -------------------------------------------------------------------

std::vector<std::string> g_heard;

// Each fault becomes one line; the table's entries, such as "fault 44302 1 1201 lamp", show code
// as it stands after ERR_ParamErrorGet has run on the handle, followed by the fatal flag, the
// head's number and its text.
void Fault(u16 handle, u8 fatal) {
    u16 code = handle;
    uword words[8] = {};
    std::string text;
    if (ERR_ParamErrorGet(&code, words)) {
        text = " " + std::to_string(words[0]) + " " + std::bit_cast<const char*>(words[1]);
    }
    g_heard.push_back("fault " + std::to_string(code) + " " + std::to_string(fatal) + text);
}
void Loop(u8 ok) {
    g_heard.push_back("loop " + std::to_string(ok));
}
// The text comes with its length and may lack a zero byte, so only length bytes are copied.
void Text(const char* text, u16 length) {
    g_heard.push_back("text " + std::string(text, length));
}
void Event(u8 event) {
    g_heard.push_back("event " + std::to_string(event));
}

struct UnsolicitedCase {
    u16 code;
    std::string payload;
    std::string printed; // a line the console shows ("" none)
    // Handler lines expected in order; empty where the code calls no handler.
    std::vector<std::string> heard;
};

// Each invalid-packet message is this prefix, the error code and "]".
const std::string kInvalid = "An unsolicited packet was invalid, error [";

TEST(EhiP1Unsolicited, EachCodeAsItsTableSays) {
    Head head;
    P1Head p1;
    ehi_p1::BringUp(head, p1);
    // The handlers are installed through ehi_test::Call, which needs a status back, hence the 0.
    ehi_test::Call([] {
        EHICORE_FaultHandler(Fault);
        EHICORE_SafetyLoopHandler(Loop);
        EHICORE_RedirectHandler(Text);
        EHICORE_RedirectEvent(Event);
        return u16{0};
    });
    // clang-format off
    const UnsolicitedCase cases[] = {
        {0x40, "foc> ", "", {"text foc> "}},
        {0x40, std::string(128, 'x'), "", {"text " + std::string(128, 'x')}},
        {0x40, "", kInvalid + "44508]\n", {}},
        {0x41, Be16(2), "", {"event 2"}},
        {0x41, Be16(3), kInvalid + "44509]\n", {}},
        {0x41, std::string(1, '\0'), kInvalid + "44508]\n", {}},
        {0x60, Be16(1201) + std::string(1, '\1') + "lamp", "", {"fault 44302 1 1201 lamp"}},
        {0x60, Be16(1202) + std::string(1, '\0') + "fan", "", {"fault 44301 0 1202 fan"}},
        {0x60, Be16(1202) + std::string(1, '\0'), kInvalid + "44508]\n", {}},
        {0x61, Be16(1), "", {"loop 1"}},
        {0x61, Be16(0), "", {"loop 0"}},
        {0x61, Be16(2), kInvalid + "44509]\n", {}},
        {0xA0, Be16(4) + Be16(0xFFF0) + Be16(9) + Be16(0xFFFB), "State=Good Range, Sum=-16, Error=-5 microns\n", {}},
        {0xA0, Be16(1) + Be16(7) + Be16(9) + Be16(5), "State=Out-of-Range, Sum=7, Error=??? microns\n", {}},
        {0xA0, Be16(0) + Be16(7) + Be16(9) + Be16(5), "State=???, Sum=7, Error=5 microns\n", {}},
        {0xA0, Be16(9) + Be16(7) + Be16(9) + Be16(5), "State=???, Sum=7, Error=5 microns\n", {}},
        {0xA0, Be16(3) + Be16(7) + Be16(9), kInvalid + "44508]\n", {}},
        {0x20, "", kInvalid + "44508]\n", {}},
        {0x21, Be16(0), "", {}},
        {0x22, Be16(5) + "lens stuck", "", {}},
        {0x30, Be16(0), kInvalid + "44510]\n", {}},
    };
    // clang-format on
    for (const UnsolicitedCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.payload.size()));
        g_heard.clear();
        // Discards earlier console output so shown holds only this packet's lines.
        console_test::Output();
        p1.Unsolicited(c.code, c.payload);
        // Longer packets get more ticks: 4 plus one per 12 bytes, so the 128-byte text runs 4 + 10
        // = 14 ticks.
        head.Run(4 + static_cast<int>(c.payload.size()) / 12);
        const std::string shown = console_test::Output();
        // Where no line is expected, the check is only that no invalid-packet message appeared.
        if (c.printed.empty()) {
            EXPECT_EQ(std::string::npos, shown.find(kInvalid)) << shown;
        } else {
            EXPECT_NE(std::string::npos, shown.find(c.printed)) << shown;
        }
        EXPECT_EQ(c.heard, g_heard);
    }
    // A packet shorter than its header.
    console_test::Output();
    // Three raw bytes on the link are shorter than the header; the result is 44507 while the link
    // stays online.
    p1.p0.send(1, std::string("\x00\x40\x00", 3));
    head.Run(4);
    EXPECT_NE(std::string::npos, console_test::Output().find(kInvalid + "44507]\n"));
    EXPECT_TRUE(ehi_p0::Online());
}

// True when statistic 14 exists and has a slot other than STA_NO_SLOT; the test below takes that
// as the laser-on time running. node is only read after a successful find.
bool LaserTimeRuns() {
    StaNode* node = nullptr;
    return STA_StatisticFind(14, &node) == 0 && node->slot != STA_NO_SLOT;
}

// The head's report of a laser that came on starts the laser-on time; a
// successful mode other than On stops it, a refused one does not.
TEST(EhiP1Unsolicited, LaserOnTimeFollowsTheHeadsReportAndTheModes) {
    Head head;
    P1Head p1;
    p1.p0.offer = 1;
    p1.Attach(head);
    ehi_test::Boot(&head, ehi_p1::BaudOff, true);
    ASSERT_EQ(0, ehi_test::Mode(EHI_MODE_BINARY, EHI_TYPE_NONE));
    p1.p0.StartUp();
    ASSERT_TRUE(head.RunUntil(ehi_p0::Online, ehi_test::kBringUpTicks));
    p1.Unsolicited(0x20, Be16(7) + "not ready");
    head.Run(4);
    EXPECT_FALSE(LaserTimeRuns());
    p1.Unsolicited(0x20, Be16(0));
    head.Run(4);
    EXPECT_TRUE(LaserTimeRuns());
    // The head refuses the idle mode with 3537; the caller gets the busy error and the time keeps
    // running.
    p1.replies[0x22] = {3537, ""};
    ASSERT_EQ(0, ehi_p0::Ask(head, 1, [] {
                  return EHICORE_WriteLaserMode(ZEH_LASER_IDLE, 1, ehi_p0::Done);
              }));
    EXPECT_EQ(EHI_ERR_WRITE_LASER_BUSY, ehi_p0::Of(1).status);
    EXPECT_TRUE(LaserTimeRuns());
    // Without the scripted refusal the following mode changes succeed.
    p1.replies.erase(0x22);
    ASSERT_EQ(0, ehi_p0::Ask(head, 2,
                             [] { return EHICORE_WriteLaserMode(ZEH_LASER_ON, 2, ehi_p0::Done); }));
    EXPECT_TRUE(LaserTimeRuns());
    ASSERT_EQ(0, ehi_p0::Ask(head, 3, [] {
                  return EHICORE_WriteLaserMode(ZEH_LASER_STANDBY, 3, ehi_p0::Done);
              }));
    EXPECT_EQ(0, ehi_p0::Of(3).status);
    EXPECT_FALSE(LaserTimeRuns());
}

} // namespace
