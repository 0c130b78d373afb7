// Protocol-0 commands: the bytes each writer sends, the sizes and lengths
// they refuse, and the time-outs the transporter arms for the slow ones.

#include <gtest/gtest.h>

#include <string>

#include "head/ehi/ehi.h"
#include "head/ehi/ehi_fixture.h"
#include "head/ehi/ehi_p0_fixture.h"
#include "head/ehi/ehi_private.h"
#include "support/console_harness.h"

namespace {

using ehi_p0::Bytes;
using ehi_p0::Head;
using ehi_p0::P0Head;

// Each entry pairs a writer with the exact packet the head must receive from it. The writer is
// called through a plain function pointer, so only captureless lambdas fit. An empty packet means
// the writer must refuse the call and send nothing.
struct WriterCase {
    const char* name;
    u16 (*send)();
    std::string sent; // the packet, or empty when refused with 44525
};

// A no-op completion for writers whose callback takes only a status and the user word. Writers
// whose replies carry more fields get their own empty lambdas in the table.
void None(u16, uword) {}

// clang-format off
const WriterCase kWriters[] = {
    {"command", [] { return EHIAP0_SendCommand(0x7A, 0, EHIAP0_Completion(None), EHIRSP0_StatusRead); }, Bytes({0x00, 0x7A})},
    {"byte", [] { return EHIAP0_SendCommandByte(0x24, 1, 0, EHIAP0_Completion(None), EHIRSP0_StatusRead); }, Bytes({0x00, 0x24, 0x01})},
    {"word", [] { return EHIAP0_SendCommandWord(0x39, 0x1234, 0, EHIAP0_Completion(None), EHIRSP0_StatusRead); }, Bytes({0x00, 0x39, 0x12, 0x34})},
    {"long", [] { return EHIAP0_SendCommandLong(0x51, 0x01020304, 0, EHIAP0_Completion(None), EHIRSP0_StatusRead); }, Bytes({0x00, 0x51, 0x01, 0x02, 0x03, 0x04})},
    {"laser self-test", [] { return EHIAP0_SendLaserSelfTest(0, [](u16, uword, u16) {}); }, Bytes({0x00, 0x27})},
    {"laser mode", [] { return EHIAP0_SendLaserMode(1, 10000, 0, [](u16, uword, u8, u8, u16) {}); }, Bytes({0x00, 0x29, 0x01, 0x27, 0x10})},
    {"focus mode", [] { return EHIAP0_SendFocusMode(3, 150000, 286000, 0, [](u16, uword, u16, u16) {}); }, Bytes({0x00, 0x2B, 0x03, 0x00, 0x96, 0x00, 0x04, 0x5D, 0x30, 0x00, 0x02, 0x49, 0xF0})},
    {"bp mode", [] { return EHIAP0_SendBpMode(2, 0, None); }, Bytes({0x00, 0x34, 0x02})},
    {"spot mode", [] { return EHIAP0_SendSpotMode(1, 0, None); }, Bytes({0x00, 0x3B, 0x01})},
    {"lvd register", [] { return EHIAP0_SendStatusQuery(5, 0x0102, 0, [](u16, uword, u8, u16) {}); }, Bytes({0x00, 0x3E, 0x05, 0x01, 0x02})},
    {"pixel offset", [] { return EHIAP0_SendPixelOffset(3, 4, 0, None); }, Bytes({0x00, 0x3F, 0x03, 0x04})},
    {"stroke calibration", [] { return EHIAP0_SendStrokeCal(286000, 170000, 0, [](u16, uword, u16, u16) {}); }, Bytes({0x00, 0x40, 0x00, 0x00, 0x04, 0x5D, 0x30, 0x00, 0x02, 0x98, 0x10})},
    {"stroke write", [] { return EHIAP0_SendStrokeWrite(7, 0x0203, 0, None); }, Bytes({0x00, 0x41, 0x07, 0x02, 0x03})},
    {"data read", [] { return EHIAP0_SendDataRead(2, 0, 5, 12, 0x0018, 0, [](u16, uword, const u8*, u16) {}); }, Bytes({0x00, 0x43, 0x02, 0x00, 0x05, 0x0C, 0x00, 0x18})},
    {"data read 3", [] { return EHIAP0_SendDataRead(2, 0, 5, 3, 0, 0, [](u16, uword, const u8*, u16) {}); }, ""},
    {"data read 0", [] { return EHIAP0_SendDataRead(2, 0, 5, 0, 0, 0, [](u16, uword, const u8*, u16) {}); }, ""},
    {"data read 14", [] { return EHIAP0_SendDataRead(2, 0, 5, 14, 0, 0, [](u16, uword, const u8*, u16) {}); }, ""},
    {"data write 2", [] { return EHIAP0_SendDataWrite(8, 0, 3, 4, 0xBEEF, 2, 0, None); }, Bytes({0x00, 0x44, 0x08, 0x00, 0x03, 0x00, 0x04, 0xBE, 0xEF})},
    {"data write 4", [] { return EHIAP0_SendDataWrite(0, 1, 1, 16, 0x01020304, 4, 0, None); }, Bytes({0x00, 0x44, 0x00, 0x01, 0x01, 0x00, 0x10, 0x01, 0x02, 0x03, 0x04})},
    {"data write 3", [] { return EHIAP0_SendDataWrite(0, 1, 1, 16, 1, 3, 0, None); }, ""},
    {"nvs control", [] { return EHIAP0_SendNvsControl(2, 0, 0, None); }, Bytes({0x00, 0x45, 0x02, 0x00})},
    {"scorr write", [] { return EHIAP0_SendScorrWrite(9, 0x0102, 0, None); }, Bytes({0x00, 0x46, 0x01, 0x09, 0x02, 0x01, 0x02})},
    {"slot scorr write", [] { return EHIAP0_SendSlotScorrWrite(4, 9, 0x0102, 0, None); }, Bytes({0x00, 0x3D, 0x04, 0x09, 0x02, 0x01, 0x02})},
    {"scorr read", [] { return EHIAP0_SendScorrRead(9, 0, [](u16, uword, u16) {}); }, Bytes({0x00, 0x47, 0x01, 0x09, 0x02})},
    {"slot scorr read", [] { return EHIAP0_SendSlotScorrRead(4, 9, 0, [](u16, uword, u16) {}); }, Bytes({0x00, 0x83, 0x04, 0x09, 0x02})},
    {"system config", [] { return EHIAP0_SendSystemConfig(1, 2, 3, 4, 5, 300, 0, None); }, Bytes({0x00, 0x49, 0x01, 0x02, 0x03, 0x04, 0x05, 0x01, 0x2C, 0x00})},
    {"media select", [] { return EHIAP0_SendMediaSelect(3, 305, 160, 7, 0, 0, None); }, Bytes({0x00, 0x50, 0x03, 0x01, 0x31, 0x00, 0xA0, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00})},
    {"stats set", [] { return EHIAP0_SendStatsSet(2, 0x0A0B0C0D, 0, [](u16, uword, u8, u32) {}); }, Bytes({0x00, 0x51, 0x02, 0x0A, 0x0B, 0x0C, 0x0D})},
    {"status mask", [] { return EHIAP0_SendStatusMask(1, 0xFFFFFFFF, 0, [](u16, uword, u8) {}); }, Bytes({0x00, 0x52, 0x01, 0xFF, 0xFF, 0xFF, 0xFF})},
    {"focus cal reflect", [] { return EHIAP0_SendFocusCalReflect(12, 0, [](u16, uword, u8, u8, u16, u16, u16) {}); }, Bytes({0x00, 0x5B, 0x0C})},
    {"debug query", [] { return EHIAP0_SendDebugQuery(1, 2, 3, 0, None); }, Bytes({0x00, 0x61, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03})},
    {"lens position", [] { return EHIAP0_SendFocusLensPosition(1, 500, 0, None); }, Bytes({0x00, 0x67, 0x01, 0x01, 0xF4})},
    {"redirect data", [] { return EHIAP0_SendRedirectData("a\rb", 3, 0, None); }, Bytes({0x00, 0x6A, 'a', '\r', 'b'})},
    {"redirect data empty", [] { return EHIAP0_SendRedirectData("", 0, 0, None); }, ""},
    {"redirect data 129", [] { static const std::string t(129, 'x'); return EHIAP0_SendRedirectData(t.data(), 129, 0, None); }, ""},
    {"redirect data 128", [] { static const std::string t(128, 'x'); return EHIAP0_SendRedirectData(t.data(), 128, 0, None); }, Bytes({0x00, 0x6A}) + std::string(128, 'x')},
    {"parameter write 4", [] { return EHIAP0_SendParameterWrite(5, 150000, 4, 0, None); }, Bytes({0x00, 0x78, 0x00, 0x05, 0x00, 0x02, 0x49, 0xF0})},
    {"parameter write 2", [] { return EHIAP0_SendParameterWrite(2, 2400, 2, 0, None); }, Bytes({0x00, 0x78, 0x00, 0x02, 0x09, 0x60})},
    {"parameter write 3", [] { return EHIAP0_SendParameterWrite(2, 2400, 3, 0, None); }, ""},
    {"parameter read", [] { return EHIAP0_SendParameterRead(26, 2, 0, [](u16, uword, const void*, u16) {}); }, Bytes({0x00, 0x79, 0x00, 0x1A, 0x00, 0x02})},
    {"parameter read 1", [] { return EHIAP0_SendParameterRead(26, 1, 0, [](u16, uword, const void*, u16) {}); }, ""},
};
// clang-format on

TEST(EhiP0Commands, EachWriterSendsItsFieldsBigEndianOrRefusesWhatItCannotCarry) {
    // Multi-byte fields go most significant byte first. The laser mode's 10000 is 0x2710, sent as
    // 0x27 0x10, and the focus mode's 286000 is 0x00045D30. The refused cases mark the edges each
    // writer checks: a data read of 12 passes while 0, 3 and 14 fail. Data and parameter writes
    // take 2 or 4 bytes but not 3. Redirect data takes 3 or 128 bytes but not 0 or 129.
    Head head;
    P0Head p0;
    p0.type = 3;
    // The type and parameter 26 are set before BringUp so that the head comes up with them.
    p0.parameters[26] = 120;
    ehi_p0::BringUp(head, p0);
    for (const WriterCase& c : kWriters) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so each case sees only its own packets.
        p0.commands.clear();
        const u16 status = ehi_test::Call(c.send);
        // A refused writer sends nothing, so this wait runs its full 30 ticks. The two extra ticks
        // after it let a stray second packet arrive and fail the size check below.
        head.RunUntil([&] { return !p0.commands.empty(); }, 30);
        head.Run(2);
        if (c.sent.empty()) {
            // A refusal must both return EHI_ERR_PARAMETER at once and leave the head without a
            // packet.
            EXPECT_EQ(EHI_ERR_PARAMETER, status);
            EXPECT_TRUE(p0.commands.empty());
            continue;
        }
        EXPECT_EQ(0, status);
        // An ASSERT, not an EXPECT, because the next line indexes the first packet.
        ASSERT_EQ(1u, p0.commands.size());
        EXPECT_EQ(c.sent, p0.commands[0]);
    }
}

// The focus mode goes with the host's drum values: parameter 5 in whole
// thousandths and as it is, parameter 4 between.
TEST(EhiP0Commands, FocusModeCarriesTheCachedDrumValues) {
    // Type 1 with nothing planted, so the bytes show the host's own values. 150000 goes first as
    // 0x0096, that is 150 thousandths, then 286000 as 0x00045D30 and 150000 as 0x000249F0. This is
    // the same layout the focus mode writer in the table builds from those numbers, with its mode
    // 3 where this packet has 0x01.
    Head head;
    P0Head p0;
    p0.type = 1;
    ehi_p0::BringUp(head, p0);
    ehi_p0::Reset();
    ASSERT_EQ(
        0, ehi_p0::Ask(head, 1, [] { return EHICORE_FocusMode(ZEH_FOCUS_ON, 1, ehi_p0::Done); }));
    // The core call must send the focus mode as exactly one command.
    ASSERT_EQ(1u, p0.commands.size());
    EXPECT_EQ(Bytes({0x00, 0x2B, 0x01, 0x00, 0x96, 0x00, 0x04, 0x5D, 0x30, 0x00, 0x02, 0x49, 0xF0}),
              p0.commands[0]);
}

// A command the head takes and never answers fails the head with 44527
// after its own time-out, not the usual 30 s.
struct TimeoutCase {
    // The command byte the scripted head takes but never answers.
    u8 code;
    u16 (*send)();
    // The command's own time-out, in head ticks.
    int ticks;
};

// Parameterised over TimeoutCase so that each slow command runs in a fresh head.
class EhiP0Timeout : public testing::TestWithParam<TimeoutCase> {};

TEST_P(EhiP0Timeout, SlowCommandsWaitTheirOwnTime) {
    const TimeoutCase c = GetParam();
    Head head;
    P0Head p0;
    p0.type = 1;
    ehi_p0::BringUp(head, p0);
    // While held, the head takes this command but never replies, so only the time-out can end it.
    p0.held.insert(c.code);
    ASSERT_EQ(0, ehi_test::Call(c.send));
    // Twenty ticks before the time-out the head must still be online, which any time-out shorter
    // than c.ticks - 20 would break. It must then fail within the next 40 ticks. For the NVS
    // control at 600 ticks, that means online at 580 and offline by 620.
    head.Run(c.ticks - 20);
    EXPECT_TRUE(ehi_p0::Online());
    ASSERT_TRUE(head.RunUntil([] { return !ehi_p0::Online(); }, 40));
    // The failure must show both in the head state and in the console log.
    EXPECT_EQ(EHI_STATE_FAILURE, ehi_test::StateGet().state);
    EXPECT_NE(std::string::npos, console_test::Output().find("44527"));
}

// Laser mode (0x29) and stroke calibration (0x40) are reached through the core calls. The NVS
// control (0x45) goes through its writer directly. The codes match the packets of those writers in
// the table above.
INSTANTIATE_TEST_SUITE_P(
    Commands, EhiP0Timeout,
    testing::Values(
        TimeoutCase{0x29, [] { return EHICORE_WriteLaserMode(ZEH_LASER_OFF, 0, ehi_p0::Done); },
                    2400},
        TimeoutCase{0x40, [] { return EHICORE_StrokeCalInitiate(0, ehi_p0::Done); }, 3600},
        TimeoutCase{0x45, [] { return EHIAP0_SendNvsControl(0, 0, 0, None); }, 600}));

} // namespace
