// Protocol-1 operations against the scripted protocol-1 head: the request
// each sends, what is refused before anything is sent, the media a
// successful media set records, and what later protocols add.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/prm/prm.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_fixture.h"
#include "head/ehi/ehi_p0_fixture.h"
#include "head/ehi/ehi_p1_fixture.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"

namespace {

using ehi_p1::Be16;
using ehi_p1::Be32;
using ehi_p1::Head;
using ehi_p1::P1Head;

// One operation, the call that starts it under a given user, and the request the head must
// receive.
struct SendCase {
    const char* name;
    std::function<u16(uword user)> call;
    std::string packet; // code and payload, without the transaction id
};

// Removes bytes 2 and 3, the transaction id, so 00 23 plus an id compares as 00 23; anything under
// 4 bytes is left as it is.
std::string Request(const std::string& packet) {
    return packet.size() >= 4 ? packet.substr(0, 2) + packet.substr(4) : packet;
}

// Statics, so captureless lambdas can pass their addresses as the values to write.
u16 s_word = 1800;
u32 s_long = 0x00012345;
// 128 'q' and a terminator: s_text is 128 characters long and s_text + 1 is 127.
char s_text[129];

// Each operation sends its code and payload and completes with the head's
// status.
TEST(EhiP1Operations, EachSendsItsRequest) {
    Head head;
    P1Head p1;
    ehi_p1::BringUp(head, p1);
    // Read back from the registry, so the stroke-required payload expects whatever value the boot
    // left.
    u16 tstk = 0;
    PRM_ParameterGet(EHI_KEY_TSTK, &tstk, sizeof tstk);
    using ehi_p0::Done;
    // clang-format off
    const SendCase cases[] = {
        {"head command",   [](uword u) { return EHICORE_HeadCommand(ZEH_HCOMMAND_STANDBY, u, Done); }, Be16(0x10) + Be16(0)},
        {"plot command",   [](uword u) { return EHICORE_PlotCommand(ZEH_PLOT_ABORT, u, Done); },       Be16(0x20) + Be16(5)},
        {"laser mode",     [](uword u) { return EHICORE_WriteLaserMode(ZEH_LASER_OFF, u, Done); },     Be16(0x22) + Be16(3)},
        {"laser state",    [](uword u) { return EHICORE_WriteLaserState(u, Done); },                   Be16(0x23)},
        {"stroke",         [](uword u) { return EHICORE_StrokeCalInitiate(u, Done); },                 Be16(0x25)},
        {"stroke state",   [](uword u) { return EHICORE_StrokeCalState(u, Done); },                    Be16(0x26)},
        {"stroke required",[](uword u) { return EHICORE_StrokeCalRequired(u, ehi_p0::Flag); },          Be16(0x27) + Be16(tstk)},
        {"focus mode",     [](uword u) { return EHICORE_FocusMode(ZEH_FOCUS_HOLD, u, Done); },          Be16(0x28) + Be16(3)},
        {"focus state",    [](uword u) { return EHICORE_FocusState(u, Done); },                        Be16(0x29)},
        {"edge mode",      [](uword u) { return EHICORE_EdgeMode(ZEH_EDGE_OFF, u, Done); },             Be16(0x2A) + Be16(2)},
        {"edge reset",     [](uword u) { return EHICORE_EdgeReset(u, Done); },                         Be16(0x2B)},
        {"redirect mode",  [](uword u) { return EHICORE_RedirectMode(ZEH_REDIRECT_PASS, u, Done); },   Be16(0x40) + Be16(1)},
        {"redirect text",  [](uword u) { return EHICORE_RedirectReceive("ab\r", 3, u, Done); },        Be16(0x41) + "ab\r"},
        {"console 128",    [](uword u) { return EHICORE_RedirectReceive(s_text, 128, u, Done); },      Be16(0x41) + std::string(128, 'q')},
        {"shutter",        [](uword u) { return EHICORE_ShutterControl(ZEH_SHUTTER_EXTERNAL, ZEH_SHUTTER_CLOSE, u, Done); }, Be16(0x50) + Be16(1) + Be16(1)},
        {"fault state",    [](uword u) { return EHICORE_FaultState(u, Done); },                        Be16(0x60)},
        {"media query",    [](uword u) { return EHICORE_MediaQuery("Plate/Blue/", u, Done); },         Be16(0x70) + std::string("Plate/Blue/\0", 12)},
        {"specifier 127",  [](uword u) { return EHICORE_MediaQuery(s_text + 1, u, Done); },           Be16(0x70) + std::string(127, 'q') + '\0'},
        {"write word",     [](uword u) { return EHICORE_ParameterWrite(ZEH_PARAM_IMAGE_DPI, &s_word, 2, u, Done); },   Be16(0x80) + Be16(2) + Be16(1800)},
        {"write long",     [](uword u) { return EHICORE_ParameterWrite(ZEH_PARAM_DRUM_SPEED, &s_long, 4, u, Done); }, Be16(0x80) + Be16(5) + Be32(0x12345)},
        {"read",           [](uword u) { return EHICORE_ParameterRead(ZEH_PARAM_SEAM_WIDTH, nullptr, 4, u, ehi_p0::Parameter); }, Be16(0x81) + Be16(37) + Be16(4)},
        {"config",         [](uword u) { return EHICORE_ParameterConfig(u, Done); },                   Be16(0x82)},
        {"data mode",      [](uword u) { return EHICORE_TestDataMode(ZEH_DATA_DISABLE, u, Done); },     Be16(0x90) + Be16(1)},
        {"data reset",     [](uword u) { return EHICORE_TestDataReset(u, Done); },                     Be16(0x92)},
        {"crc reset",      [](uword u) { return EHICORE_TestCRCReset(0x0A, u, Done); },                 Be16(0x94) + "\x0A"},
        {"position",       [](uword u) { return EHICORE_SetupHeadPosition(ZEH_POSITION_INSTALL_OFF, u, ehi_p0::Position); }, Be16(0xA0) + Be16(4)},
    };
    // clang-format on
    std::memset(s_text, 'q', sizeof s_text - 1);
    s_text[128] = '\0';
    // Gives the head a value for parameter id 37, which the read case sends, so that read
    // completes with status 0.
    p1.parameters[37] = 77;
    // A new user per case keeps each completion apart without a Reset.
    uword user = 1;
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        p1.requests.clear();
        ASSERT_EQ(0, ehi_p0::Ask(head, user, [&c, user] { return c.call(user); }));
        ASSERT_EQ(1, ehi_p0::Of(user).count);
        EXPECT_EQ(0, ehi_p0::Of(user).status);
        // Each operation sends exactly one request.
        ASSERT_EQ(1u, p1.requests.size());
        EXPECT_EQ(c.packet, Request(p1.requests[0]));
        ++user;
    }
}

struct RefusalCase {
    const char* name;
    std::function<u16()> call;
    u16 status;
};

// A completion that fails the test if it is ever called.
void Never(u16, uword) {
    ADD_FAILURE() << "a refused request completed";
}

// What the operation cannot carry or the protocol does not offer is
// refused at once, with nothing sent and no completion.
TEST(EhiP1Operations, RefusedBeforeAnythingIsSent) {
    Head head;
    P1Head p1;
    ehi_p1::BringUp(head, p1);
    std::memset(s_text, 'q', sizeof s_text - 1);
    s_text[128] = '\0';
    // Static, so the captureless case lambdas can take its address.
    static u32 value = 0;
    // clang-format off
    const RefusalCase cases[] = {
        {"specifier of 1",     [] { return EHICORE_MediaQuery("P", 0, Never); },             EHI_ERR_PARAMETER},
        {"specifier of 128",   [] { return EHICORE_MediaSet(s_text, 0, Never); },            EHI_ERR_PARAMETER},
        {"slot set",           [] { return EHICORE_MediaSlotSet(2, "Plate/Blue/", 0, Never); }, EHI_ERR_NOT_SUPPORTED},
        {"slot set of 1",      [] { return EHICORE_MediaSlotSet(2, "P", 0, Never); },        EHI_ERR_PARAMETER},
        {"no console text",    [] { return EHICORE_RedirectReceive("", 0, 0, Never); },      EHI_ERR_PARAMETER},
        {"console text of 129",[] { return EHICORE_RedirectReceive(s_text, 129, 0, Never); },EHI_ERR_PARAMETER},
        {"read size 3",        [] { return EHICORE_ParameterRead(ZEH_PARAM_DRUM_SPEED, &value, 3, 0, nullptr); }, EHI_ERR_PARAMETER},
        {"read of another width", [] { return EHICORE_ParameterRead(ZEH_PARAM_DRUM_SPEED, &value, 2, 0, nullptr); }, EHI_ERR_PARAMETER},
        {"read id 40",         [] { return EHICORE_ParameterRead(40, &value, 2, 0, nullptr); }, EHI_ERR_PARAMETER},
        {"write of another width", [] { return EHICORE_ParameterWrite(ZEH_PARAM_IMAGE_DPI, &value, 4, 0, Never); }, EHI_ERR_PARAMETER},
        {"write nothing",      [] { return EHICORE_ParameterWrite(ZEH_PARAM_IMAGE_DPI, nullptr, 2, 0, Never); }, EHI_ERR_PARAMETER},
        {"command cut to 0",   [] { return EHICORE_PlotCommand(0x10000, 0, Never); },        EHI_ERR_PARAMETER},
        {"focus laser 2",      [] { return EHICORE_FocusLaserMode(2, 0, Never); },           EHI_ERR_PARAMETER},
        {"registration",       [] { return EHICORE_RegistrationMode(1, 0, nullptr, 0, Never); }, EHI_ERR_NOT_SUPPORTED},
        {"swath adjustment",   [] { return EHICORE_SwathAdjustment(1, 0, Never); },          EHI_ERR_NOT_SUPPORTED},
        {"block read",         [] { return EHICORE_MediaDataBlockRead(0, 0, nullptr); },     EHI_ERR_NOT_SUPPORTED},
        {"log",                [] { return EHICORE_LogPlot(0, Never); },                     EHI_ERR_NOT_SUPPORTED},
    };
    // clang-format on
    for (const RefusalCase& c : cases) {
        // The lengths bracket the sends above: a 127-character specifier and 128 console
        // characters are sent, while 128 and 129 are refused, as are 1-character specifiers and
        // empty console text.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, ehi_test::Call(c.call));
    }
    // Runs the head a few ticks so any request that had been queued would reach it before the
    // check.
    head.Run(4);
    EXPECT_TRUE(p1.requests.empty());
}

// A media set the head took records the media as the current one, in slot
// 0; one it refused records nothing.
TEST(EhiP1Operations, MediaSetRecordsTheCurrentMedia) {
    Head head;
    P1Head p1;
    ehi_p1::BringUp(head, p1);
    char name[EHI_MEDIA_NAME_SIZE] = {};
    char colour[EHI_MEDIA_COLOUR_SIZE] = {};
    // Preset to 9 so a value left unwritten stays visible.
    u8 slot = 9;
    u8 image_mode = 9;
    // The head answers the media set with status 3514 and no payload, which maps to
    // EHI_ERR_MEDIA_NOT_FOUND.
    p1.replies[0x71] = {3514, ""};
    ASSERT_EQ(0,
              ehi_p0::Ask(head, 1, [] { return EHICORE_MediaSet("Film/Red/", 1, ehi_p0::Done); }));
    EXPECT_EQ(EHI_ERR_MEDIA_NOT_FOUND, ehi_p0::Of(1).status);
    EHI_CurrentMediaGet(&slot, name, colour, &image_mode);
    // A refused set leaves the current media name empty.
    EXPECT_STREQ("", name);
    // With the scripted reply gone the head answers 0x71 by default, and the set succeeds.
    p1.replies.erase(0x71);
    ASSERT_EQ(0, ehi_p0::Ask(head, 2, [] {
                  return EHICORE_MediaSet("Plate/Blue/Narrow", 2, ehi_p0::Done);
              }));
    EXPECT_EQ(0, ehi_p0::Of(2).status);
    EHI_CurrentMediaGet(&slot, name, colour, &image_mode);
    EXPECT_EQ(0, slot);
    // The specifier is split at '/': "Plate" becomes the name and "Blue" the colour.
    EXPECT_STREQ("Plate", name);
    EXPECT_STREQ("Blue", colour);
    EXPECT_EQ(1, image_mode);
}

// Protocol 2 brings the registration pattern; protocol 3 the focus laser
// command of its own.
TEST(EhiP1Operations, LaterProtocolsBringRegistrationAndTheFocusLaser) {
    Head head;
    P1Head p1;
    // The head offers protocol 3, and BringUp checks that the core settled on it.
    ehi_p1::BringUp(head, p1, 3);
    // Static so the captureless lambda can pass it; all three words are sent.
    static const u16 pixels[3] = {0x1111, 0x2222, 0x3333};
    ASSERT_EQ(0, ehi_p0::Ask(head, 1, [] {
                  return EHICORE_RegistrationMode(0, 40, pixels, 1, ehi_p0::Done);
              }));
    ASSERT_EQ(0, ehi_p0::Ask(head, 2, [] {
                  return EHICORE_FocusLaserMode(ZEH_FOCUS_LASER_OFF, 2, ehi_p0::Done);
              }));
    EXPECT_EQ(EHI_ERR_PARAMETER, ehi_test::Call([] {
                  // 241 is refused at once, so only the first two operations reach the head.
                  return EHICORE_RegistrationMode(0, 241, pixels, 3, ehi_p0::Done);
              }));
    ASSERT_EQ(2u, p1.requests.size());
    // 40 goes out as 00 28 after code 0x2D, followed by the three pixel words.
    EXPECT_EQ(Be16(0x2D) + std::string("\x00\x28", 2) + Be16(0x1111) + Be16(0x2222) + Be16(0x3333),
              Request(p1.requests[0]));
    // The focus laser request is code 0xD0 and a single byte 1 for ZEH_FOCUS_LASER_OFF.
    EXPECT_EQ(Be16(0xD0) + std::string(1, '\1'), Request(p1.requests[1]));
    EXPECT_TRUE(p1.typed.empty());
}

} // namespace
