// Protocol-0 head operations: write laser, stroke calibration and focus
// with their request states, the media operations, edge information and
// the operations the older heads answer differently.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_fixture.h"
#include "head/ehi/ehi_p0_fixture.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"
#include "support/console_harness.h"

namespace {

using ehi_p0::Ask;
using ehi_p0::Be16;
using ehi_p0::Bytes;
using ehi_p0::Head;
using ehi_p0::Of;
using ehi_p0::P0Head;

// Clears the user's result record first, so a status left over from an earlier request under the
// same user number cannot pass as this query's answer; the status returned is whatever
// ehi_p0::Done recorded for that user.
u16 StateOf(u16 (*query)(uword, ZehDone), Head& head, uword user) {
    ehi_p0::Of(user) = {};
    Ask(head, user, [query, user] { return query(user, ehi_p0::Done); });
    return Of(user).status;
}

// ---- Write laser ---------------------------------------------------------------------------

// On answers at once; the head's reply later sets the request state.
TEST(EhiP0Laser, OnAnswersAtOnceAndCountsOnlyALaserThatCameOn) {
    Head head;
    P0Head p0;
    p0.type = 1;
    ehi_p0::BringUp(head, p0);
    ehi_p0::Reset();
    // Holding 0x29 keeps the scripted head from answering the laser command by itself, so the test
    // chooses the reply and its timing through p0.send.
    p0.held.insert(0x29);
    ASSERT_EQ(0,
              Ask(head, 1, [] { return EHICORE_WriteLaserMode(ZEH_LASER_ON, 1, ehi_p0::Done); }));
    // The completion has already run once with status 0 while the command is still unanswered, so
    // On completes the request before the head replies.
    EXPECT_EQ(1, Of(1).count);
    EXPECT_EQ(0, Of(1).status);
    // Waits at most 20 steps for the command to reach the head.
    ASSERT_TRUE(head.RunUntil([&] { return p0.Count(0x29) == 1; }, 20));
    EXPECT_EQ(Bytes({0x00, 0x29, 0x01, 0x27, 0x10}), p0.commands.back());
    // With the reply still held, the state query reports busy.
    EXPECT_EQ(EHI_ERR_WRITE_LASER_BUSY, StateOf(EHICORE_WriteLaserState, head, 2));
    // The head refuses: the state takes its error and no laser time starts.
    p0.send(0, scripted_head::P0Reply(9));
    head.Run(4);
    // The head's refusal with status 9 becomes the request state; only its parameter error code is
    // compared, here 44809.
    EXPECT_EQ(44809, ERR_ParamErrorCodeGet(StateOf(EHICORE_WriteLaserState, head, 3)));
    // Still one completion: the refusal sets the state but does not call the first request's
    // callback again.
    EXPECT_EQ(1, Of(1).count);
    // Now it comes on, at 9.5 W.
    ASSERT_EQ(0,
              Ask(head, 4, [] { return EHICORE_WriteLaserMode(ZEH_LASER_ON, 4, ehi_p0::Done); }));
    ASSERT_TRUE(head.RunUntil([&] { return p0.Count(0x29) == 2; }, 20));
    // Payload of two bytes followed by 9500 as a big-endian 16-bit value; the console prints it as
    // 9.50 W, so 9500 is read in thousandths of a watt.
    p0.send(0, scripted_head::P0Reply(0, std::string("\x01\x00", 2) + Be16(9500)));
    head.Run(4);
    EXPECT_NE(std::string::npos, console_test::Output().find("   Laser set to 9.50 W\n"));
    EXPECT_EQ(0, StateOf(EHICORE_WriteLaserState, head, 5));
    // Off answers with the head's reply and stops the time.
    p0.held.clear();
    p0.replies[0x29] = {0, std::string("\x04\x00\x00\x00", 4)};
    ehi_p0::Of(6) = {};
    // Off goes through ehi_test::Call instead of Ask, and completion is awaited by polling the
    // count, because Off completes only when the head's reply arrives.
    ehi_test::Call([] { return EHICORE_WriteLaserMode(ZEH_LASER_OFF, 6, ehi_p0::Done); });
    head.RunUntil([] { return ehi_p0::Of(6).count == 1; }, 20);
    EXPECT_NE(std::string::npos, console_test::Output().find("WARNING: laser is disabled\n"));
    EXPECT_EQ(0, Of(6).status);
    EXPECT_EQ(Bytes({0x00, 0x29, 0x00, 0x00, 0x00}), p0.commands.back());
    // Mode 4 is rejected synchronously with a parameter error, before any command or completion.
    EXPECT_EQ(EHI_ERR_PARAMETER,
              ehi_test::Call([] { return EHICORE_WriteLaserMode(4, 7, ehi_p0::Done); }));
}

// The write laser information by the laser kind of the reply.
TEST(EhiP0Laser, InformationByLaserKind) {
    Head head;
    P0Head p0;
    p0.type = 1;
    // HDM "wpower" 9 W and "wpowers" 2.5 W of slot 0; "lsrmode" 0.
    p0.Put16(2, 0, 1, 78, 9000);
    p0.Put16(2, 0, 1, 98, 2500);
    ehi_p0::BringUp(head, p0);
    struct Case {
        u8 kind;
        std::vector<u32> record;
    };
    // Reply bytes 1,2 read big-endian give 0x0102 and bytes 3,4 give 0x0304; kind 2 reports 0x0102
    // twice, kinds 1, 3 and 7 report 0x0304 last, and kinds 4 and 9 zero both.
    const Case cases[] = {{1, {0, 9000, 0x0304}},   {3, {0, 1000, 0x0304}}, {7, {0, 2500, 0x0304}},
                          {2, {1, 0x0102, 0x0102}}, {4, {2, 0, 0}},         {9, {3, 0, 0}}};
    // Each case gets a new user number, so its result record holds nothing from an earlier case.
    uword user = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // The kind sits at byte 10 of the twelve-byte 0x48 reply.
        p0.replies[0x48] = {0, Bytes({1, 2, 3, 4, 0, 0, 0, 0, 0, 0, c.kind, 0})};
        ASSERT_EQ(
            0, Ask(head, user, [user] { return EHICORE_WriteLaserInfo(user, ehi_p0::LaserInfo); }));
        EXPECT_EQ(0, Of(user).status);
        EXPECT_EQ(c.record, Of(user).values);
        ++user;
    }
}

// ---- Stroke calibration --------------------------------------------------------------------

// Until the stroke calibration has its result.
void Calibrated(Head& head) {
    // An ASSERT failing inside this helper returns only from the helper; the calling test carries
    // on after it.
    ASSERT_TRUE(head.RunUntil(
        [] { return EHIAP0_ValuesGet()->stroke_state != EHI_ERR_STROKE_CAL_BUSY; }, 40));
}

bool Required(Head& head, uword user) {
    Of(user) = {};
    Ask(head, user, [user] { return EHICORE_StrokeCalRequired(user, ehi_p0::Flag); });
    EXPECT_EQ(0, Of(user).status);
    // True only when the flag callback recorded exactly one value and that value is 1.
    return Of(user).values == std::vector<u32>{1};
}

TEST(EhiP0Stroke, CalibrationBookkeepingOfTheOlderHeads) {
    Head head;
    P0Head p0;
    p0.type = 1;
    p0.Put16(0, 1, 1, 60, 1); // "lsrmode" 1: the calibration takes the drum inputs
    // Two big-endian 16-bit values, 812 and -3, which the console later prints as light setpoint
    // and light peak error.
    p0.replies[0x40] = {0, Be16(812) + Be16(static_cast<u16>(-3))};
    ehi_p0::BringUp(head, p0);
    // A head that has never been calibrated needs a calibration.
    EXPECT_TRUE(Required(head, 1));
    // The first calibration sends parameters 4 and 8, and answers at once.
    ASSERT_EQ(0, Ask(head, 2, [] { return EHICORE_StrokeCalInitiate(2, ehi_p0::Done); }));
    Calibrated(head);
    // One more step so the printed calibration result reaches the console output.
    head.Run(1);
    EXPECT_NE(std::string::npos,
              console_test::Output().find("    Light setpoint: 812\n  Light peak error: -3\n"));
    EXPECT_EQ(Bytes({0x00, 0x40, 0x00, 0x00, 0x04, 0x5D, 0x30, 0x00, 0x02, 0x98, 0x10}),
              p0.commands.back());
    EXPECT_EQ(0, StateOf(EHICORE_StrokeCalState, head, 3));
    // A finished calibration clears the requirement.
    EXPECT_FALSE(Required(head, 4));
    // The same inputs again: nothing to send along.
    ASSERT_EQ(0, Ask(head, 5, [] { return EHICORE_StrokeCalInitiate(5, ehi_p0::Done); }));
    Calibrated(head);
    // Unchanged inputs send a 0x40 command whose parameter bytes are all zero.
    EXPECT_EQ(Bytes({0x00, 0x40, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}), p0.commands.back());
    // Another write laser power makes the calibration stale.
    const u32 power = 12000;
    ASSERT_EQ(0,
              Ask(head, 6, [&] { return EHICORE_ParameterWrite(6, &power, 4, 6, ehi_p0::Done); }));
    EXPECT_TRUE(Required(head, 7));
}

TEST(EhiP0Stroke, RequiredBySlotChangesTimeAndTheStrokeTime) {
    Head head;
    P0Head p0;
    p0.type = 0;
    // Both reply values are 1, enough for a calibration that succeeds.
    p0.replies[0x40] = {0, Be16(1) + Be16(1)};
    ehi_p0::BringUp(head, p0);
    ASSERT_EQ(0, Ask(head, 1, [] { return EHICORE_StrokeCalInitiate(1, ehi_p0::Done); }));
    Calibrated(head);
    EXPECT_FALSE(Required(head, 2));
    // The head changes "bmcurve" of slot 0 (the current one).
    p0.Unsolicited(12, std::string("\x02\x00\x01", 3) + Be16(60) + Be16(7));
    head.Run(4);
    // A head-side change to the current slot's "bmcurve" makes the slot need calibration again.
    EXPECT_TRUE(Required(head, 3));
    // A good calibration again, then 540 minutes and a tick.
    ASSERT_EQ(0, Ask(head, 4, [] { return EHICORE_StrokeCalInitiate(4, ehi_p0::Done); }));
    Calibrated(head);
    EXPECT_FALSE(Required(head, 5));
    // Stopping 20 units short of 540 × 1200 = 648000 keeps the calibration valid; the next 40
    // units carry it 20 past that mark, where it becomes required.
    console_test::Advance(540 * 1200 - 20);
    EXPECT_FALSE(Required(head, 6));
    console_test::Advance(40);
    EXPECT_TRUE(Required(head, 7));
    // "tstk" 0: never required.
    ehi_test::Call([] {
        const u16 none = 0;
        // Setting "tstk" to 0 switches off the time rule entirely, even though the time has
        // already run out.
        return PRM_ParameterSet(EHI_KEY_TSTK, &none, sizeof none);
    });
    EXPECT_FALSE(Required(head, 8));
    // A failed calibration forgets the slot's time.
    ehi_test::Call([] {
        // "tstk" is restored to a non-zero value so that only the failed calibration decides the
        // result.
        const u16 minutes = 10;
        return PRM_ParameterSet(EHI_KEY_TSTK, &minutes, sizeof minutes);
    });
    // Status 9 with no payload makes the head refuse the calibration.
    p0.replies[0x40] = {9, ""};
    ASSERT_EQ(0, Ask(head, 9, [] { return EHICORE_StrokeCalInitiate(9, ehi_p0::Done); }));
    Calibrated(head);
    EXPECT_EQ(44809, ERR_ParamErrorCodeGet(StateOf(EHICORE_StrokeCalState, head, 10)));
    // After the failure the slot needs calibration again, even with the time rule active.
    EXPECT_TRUE(Required(head, 11));
}

// ---- Focus ---------------------------------------------------------------------------------

TEST(EhiP0Focus, ModesAndTheirStates) {
    Head head;
    P0Head p0;
    p0.type = 1;
    ehi_p0::BringUp(head, p0);
    // Sequences are not for these heads, and nothing is sent.
    EXPECT_EQ(EHI_ERR_HEAD_UNABLE, ehi_test::Call([] {
                  return EHICORE_FocusMode(ZEH_FOCUS_STARTUP_SEQ1, 1, ehi_p0::Done);
              }));
    EXPECT_EQ(EHI_ERR_PARAMETER,
              ehi_test::Call([] { return EHICORE_FocusMode(10, 1, ehi_p0::Done); }));
    head.Run(4);
    // Neither refusal puts a command on the wire.
    EXPECT_TRUE(p0.commands.empty());
    // Init prints the head's offsets; Hold keeps its sum offset (parameter 29).
    p0.replies[0x2B] = {0, Be16(static_cast<u16>(-12)) + Be16(34)};
    ehi_test::Call([] { return EHICORE_FocusMode(ZEH_FOCUS_INIT, 2, ehi_p0::Done); });
    // Init is called through ehi_test::Call, so its completion is awaited by polling the count.
    head.RunUntil([] { return ehi_p0::Of(2).count == 1; }, 20);
    EXPECT_NE(std::string::npos,
              console_test::Output().find("       Sum Offset = -12\nDifference Offset = 34\n"));
    ASSERT_EQ(0, Ask(head, 3, [] { return EHICORE_FocusMode(ZEH_FOCUS_HOLD, 3, ehi_p0::Done); }));
    // Static so that the captureless lambda can name it, and so that it outlives the asynchronous
    // read that fills it.
    static u16 s_sum;
    ASSERT_EQ(
        0, Ask(head, 4, [] { return EHICORE_ParameterRead(29, &s_sum, 2, 4, ehi_p0::Parameter); }));
    // Parameter 29 holds the -12 the head returned for Init, kept by Hold.
    EXPECT_EQ(static_cast<u16>(-12), s_sum);
    // Learn answers at once; a head that cannot learn reports head error
    // 164, which becomes 44536.
    p0.replies[0x2B] = {164, ""};
    ASSERT_EQ(0, Ask(head, 5, [] { return EHICORE_FocusMode(ZEH_FOCUS_LEARN, 5, ehi_p0::Done); }));
    // Learn completes with 0 before the head's refusal arrives; only the focus state shows the
    // failure afterwards.
    EXPECT_EQ(0, Of(5).status);
    head.Run(4);
    EXPECT_EQ(EHI_ERR_FOCUS_LEARN, StateOf(EHICORE_FocusState, head, 6));
    // The focus laser of these heads: on sent as 2, off as 1.
    ASSERT_EQ(0, Ask(head, 7,
                     [] { return EHICORE_FocusLaserMode(ZEH_FOCUS_LASER_ON, 7, ehi_p0::Done); }));
    EXPECT_EQ(Bytes({0x00, 0x5F, 0x02}), p0.commands.back());
}

// ---- Media ---------------------------------------------------------------------------------

TEST(EhiP0Media, SetSelectsOnlyWhenItMustAndFindsNothingItDoesNotHave) {
    Head head;
    P0Head p0;
    p0.type = 1;
    p0.PutText(2, 0, 4, 0, "Plate", 20);
    p0.PutText(2, 0, 4, 40, "Blue", 10);
    ehi_p0::BringUp(head, p0);
    ASSERT_EQ(0, Ask(head, 1, [] { return EHICORE_MediaSet("Plate/Blue/", 1, ehi_p0::Done); }));
    EXPECT_EQ(0, Of(1).status);
    // Exactly one select command, carrying slot 3.
    ASSERT_EQ(1, p0.Count(0x50));
    EXPECT_EQ(Bytes({0x00, 0x50, 0x03, 0x01, 0x31, 0x00, 0xA0, 0, 0, 0, 0, 0, 0, 0}),
              p0.commands.back());
    u8 slot = 0;
    char name[EHI_MEDIA_NAME_SIZE] = {};
    // Starts at 9 so the check can show that the call wrote it; the null third argument skips that
    // output.
    u8 image_mode = 9;
    EHI_CurrentMediaGet(&slot, name, nullptr, &image_mode);
    EXPECT_EQ(3, slot);
    EXPECT_STREQ("Plate", name);
    // The same medium again: nothing to select.
    ASSERT_EQ(0, Ask(head, 2, [] { return EHICORE_MediaSet("Plate/Blue/", 2, ehi_p0::Done); }));
    EXPECT_EQ(0, Of(2).status);
    // Asking again for the medium that is already current sends no second select.
    EXPECT_EQ(1, p0.Count(0x50));
    // A medium no slot holds, and a slot that holds another.
    ASSERT_EQ(0, Ask(head, 3, [] { return EHICORE_MediaSet("Film/Red/", 3, ehi_p0::Done); }));
    EXPECT_EQ(EHI_ERR_MEDIA_NOT_FOUND, Of(3).status);
    ASSERT_EQ(0, Ask(head, 4, [] { return EHICORE_MediaQuery("Plate/Blue/FM", 4, ehi_p0::Done); }));
    EXPECT_EQ(EHI_ERR_MEDIA_NOT_FOUND, Of(4).status); // the head has image modes
    ASSERT_EQ(0,
              Ask(head, 5, [] { return EHICORE_MediaSlotSet(5, "Plate/Blue/", 5, ehi_p0::Done); }));
    EXPECT_EQ(EHI_ERR_MEDIA_NOT_FOUND, Of(5).status);
    // None of the failed lookups sent a select.
    EXPECT_EQ(1, p0.Count(0x50));
    // The current slot with nothing pending answers without looking.
    ASSERT_EQ(
        0, Ask(head, 6, [] { return EHICORE_MediaSlotSet(3, "Other/Thing/", 6, ehi_p0::Done); }));
    EXPECT_EQ(0, Of(6).status);
    EXPECT_EQ(EHI_ERR_PARAMETER,
              ehi_test::Call([] { return EHICORE_MediaSet("P", 7, ehi_p0::Done); }));
    // A pending setup value makes the next set select again.
    const u16 thickness = 200;
    ASSERT_EQ(
        0, Ask(head, 8, [&] { return EHICORE_ParameterWrite(3, &thickness, 2, 8, ehi_p0::Done); }));
    ASSERT_EQ(0, Ask(head, 9, [] { return EHICORE_MediaSet("Plate/Blue/", 9, ehi_p0::Done); }));
    EXPECT_EQ(2, p0.Count(0x50));
    EXPECT_EQ(Bytes({0x00, 0x50, 0x03, 0x00, 0xC8, 0x00, 0xA0, 0, 0, 0, 0, 0, 0, 0}),
              p0.commands.back());
}

// ---- Edge information ----------------------------------------------------------------------

struct EdgeCase {
    u8 type;
    // When the head type asks for 0x85, a non-zero long_status makes it fall back to 0x3A and
    // 0x5D, as the type-2 case with 105 shows.
    std::string long_form; // the 0x85 reply, or empty when not asked
    u8 long_status;
    u8 result; // the 0x3A edge result
    u8 state;  // the 0x5D answer
    std::vector<u32> record;
    std::vector<u8> codes;
};

// Every EdgeCase builds a new head, so cases share no state.
class EhiP0Edge : public testing::TestWithParam<EdgeCase> {};

TEST_P(EhiP0Edge, InformationByHeadType) {
    const EdgeCase c = GetParam();
    Head head;
    P0Head p0;
    p0.type = c.type;
    p0.replies[0x85] = {c.long_status, c.long_form};
    // The result byte is followed by 77 as a big-endian 16-bit value.
    p0.replies[0x3A] = {0, std::string(1, static_cast<char>(c.result)) + Be16(77)};
    p0.replies[0x5D] = {0, std::string(1, static_cast<char>(c.state))};
    ehi_p0::BringUp(head, p0);
    ASSERT_EQ(0, Ask(head, 1, [] { return EHICORE_EdgeInfo(1, ehi_p0::Edge); }));
    EXPECT_EQ(0, Of(1).status);
    EXPECT_EQ(c.record, Of(1).values);
    // Only the codes this head type sends are listed: type 3 sends 0x85 alone, types 0 and 1 send
    // 0x3A then 0x5D.
    EXPECT_EQ(c.codes, p0.Codes());
    // Checking for an empty list first keeps back() from running on an empty vector.
    if (!c.codes.empty() && c.codes.back() == 0x5D) {
        // The 0x5D sent when reading edge information carries 0x02, where edge reset sends 0x01.
        EXPECT_EQ(Bytes({0x00, 0x5D, 0x02}), p0.commands.back());
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Types, EhiP0Edge,
    testing::Values(
        EdgeCase{1, "", 0, 1, 0, {1, 0, 0}, {0x3A, 0x5D}},
        EdgeCase{0, "", 0, 0, 2, {0, 1, 0}, {0x3A, 0x5D}},
        EdgeCase{1, "", 0, 1, 7, {1, 2, 0}, {0x3A, 0x5D}},
        EdgeCase{3, Bytes({1, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00}), 0, 0, 0, {1, 2, 256}, {0x85}},
        EdgeCase{2, "", 105, 1, 1, {1, 1, 0}, {0x85, 0x3A, 0x5D}}));
// clang-format on

// ---- By head type ----------------------------------------------------------------------------

// The operations the older heads do not have, or have in another form.
TEST(EhiP0Type, OlderHeadsRefuseWhatTheyDoNotHave) {
    Head head;
    P0Head p0;
    p0.type = 0;
    p0.Put16(0, 0, 1, 0, 4711); // serial number
    p0.model = 1;
    ehi_p0::BringUp(head, p0);
    struct Case {
        const char* name;
        // A function pointer, so the case table accepts only captureless lambdas.
        u16 (*call)();
        u16 status;
    };
    // clang-format off
    const Case cases[] = {
        {"head command", [] { return EHICORE_HeadCommand(0, 0, ehi_p0::Done); }, EHI_ERR_NOT_SUPPORTED},
        {"plot command", [] { return EHICORE_PlotCommand(0, 0, ehi_p0::Done); }, EHI_ERR_NOT_SUPPORTED},
        {"redirect mode", [] { return EHICORE_RedirectMode(0, 0, ehi_p0::Done); }, EHI_ERR_REDIRECT_UNSUPPORTED},
        {"redirect receive", [] { return EHICORE_RedirectReceive("x", 1, 0, ehi_p0::Done); }, EHI_ERR_REDIRECT_UNSUPPORTED},
        {"test data mode", [] { return EHICORE_TestDataMode(0, 0, ehi_p0::Done); }, EHI_ERR_NOT_SUPPORTED},
        {"test crc state", [] { return EHICORE_TestCRCState(0, ehi_p0::Value); }, EHI_ERR_NOT_SUPPORTED},
        {"position automatic", [] { return EHICORE_SetupHeadPosition(ZEH_POSITION_AUTOMATIC, 0, ehi_p0::Position); }, EHI_ERR_NOT_SUPPORTED},
        {"position manual", [] { return EHICORE_SetupHeadPosition(ZEH_POSITION_MANUAL_ON, 0, ehi_p0::Position); }, EHI_ERR_NOT_SUPPORTED},
        {"shutter external", [] { return EHICORE_ShutterControl(1, 0, 0, ehi_p0::Done); }, EHI_ERR_NOT_SUPPORTED},
        {"shutter 2", [] { return EHICORE_ShutterControl(0, 2, 0, ehi_p0::Done); }, EHI_ERR_PARAMETER},
        {"edge mode 3", [] { return EHICORE_EdgeMode(3, 0, ehi_p0::Done); }, EHI_ERR_PARAMETER},
        {"focus laser 2", [] { return EHICORE_FocusLaserMode(2, 0, ehi_p0::Done); }, EHI_ERR_PARAMETER},
        {"environment", [] { return EHICORE_HeadEnvironment(0, nullptr); }, EHI_ERR_NOT_SUPPORTED},
        {"fault state", [] { return EHICORE_FaultState(0, ehi_p0::Done); }, EHI_ERR_NOT_SUPPORTED},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Each operation is refused synchronously with the expected status.
        EXPECT_EQ(c.status, ehi_test::Call(c.call)) << c.name;
    }
    head.Run(4);
    // None of the refused operations reach the head.
    EXPECT_TRUE(p0.commands.empty());
    // The head information comes from the host's values.
    ASSERT_EQ(0, Ask(head, 1, [] { return EHICORE_HeadInfo(1, ehi_p0::Info); }));
    EXPECT_EQ(0, Of(1).status);
    // Built from the values the host read at bring-up, and no command is sent for it.
    EXPECT_EQ((std::vector<u32>{0, 3, 1, 92, 0, 1, 487}), Of(1).values);
    // The serial number 4711 planted as a 16-bit value comes back as decimal text.
    EXPECT_EQ("4711", Of(1).text);
    EXPECT_TRUE(p0.commands.empty());
}

struct CommandCase {
    const char* name;
    u16 (*call)();
    // The exact bytes sent, including the leading 0x00 before the command code.
    std::string sent;
};

// The commands of operations that go to the head as they are.
TEST(EhiP0Type, CommandsOfTheNewerHeads) {
    Head head;
    P0Head p0;
    p0.type = 2;
    p0.revision = 1;
    p0.serial = "A123";
    p0.minor = 95;
    // Position reply: 0x0005, 0x0007 and 0xFFFE turn into the values 5, 7 and -2 (sign-extended),
    // which the record lists as {0, 7, -2, 5}.
    p0.replies[0x6D] = {0, Bytes({0, 0x00, 0x05, 0x00, 0x07, 0xFF, 0xFE})};
    // Test data reply: a first byte of 3 followed by the big-endian 16-bit values 1, 2 and 3 gives
    // {3, 1, 2, 3}.
    p0.replies[0x74] = {0, Bytes({3, 0, 1, 0, 2, 0, 3})};
    ehi_p0::BringUp(head, p0);
    // clang-format off
    const CommandCase cases[] = {
        {"head command", [] { return EHICORE_HeadCommand(0, 1, ehi_p0::Done); }, Bytes({0x00, 0x7C, 0x00})},
        {"plot command", [] { return EHICORE_PlotCommand(ZEH_PLOT_ABORT, 1, ehi_p0::Done); }, Bytes({0x00, 0x7D, 0x05})},
        {"redirect enable", [] { return EHICORE_RedirectMode(ZEH_REDIRECT_ENABLE, 1, ehi_p0::Done); }, Bytes({0x00, 0x69, 0x00})},
        {"redirect pass", [] { return EHICORE_RedirectMode(ZEH_REDIRECT_PASS, 1, ehi_p0::Done); }, Bytes({0x00, 0x69, 0x00})},
        {"redirect disable", [] { return EHICORE_RedirectMode(ZEH_REDIRECT_DISABLE, 1, ehi_p0::Done); }, Bytes({0x00, 0x69, 0x01})},
        {"redirect receive", [] { return EHICORE_RedirectReceive("help\r", 5, 1, ehi_p0::Done); }, Bytes({0x00, 0x6A, 'h', 'e', 'l', 'p', '\r'})},
        {"shutter open", [] { return EHICORE_ShutterControl(0, ZEH_SHUTTER_OPEN, 1, ehi_p0::Done); }, Bytes({0x00, 0x24, 0x01})},
        {"shutter close", [] { return EHICORE_ShutterControl(0, ZEH_SHUTTER_CLOSE, 1, ehi_p0::Done); }, Bytes({0x00, 0x24, 0x00})},
        {"edge standard", [] { return EHICORE_EdgeMode(ZEH_EDGE_STANDARD, 1, ehi_p0::Done); }, Bytes({0x00, 0x38, 0x02})},
        {"edge featureless", [] { return EHICORE_EdgeMode(ZEH_EDGE_FEATURELESS, 1, ehi_p0::Done); }, Bytes({0x00, 0x38, 0x05})},
        {"edge off", [] { return EHICORE_EdgeMode(ZEH_EDGE_OFF, 1, ehi_p0::Done); }, Bytes({0x00, 0x38, 0x01})},
        {"edge reset", [] { return EHICORE_EdgeReset(1, ehi_p0::Done); }, Bytes({0x00, 0x5D, 0x01})},
        {"swath", [] { return EHICORE_SwathAdjustment(0x0102, 1, ehi_p0::Done); }, Bytes({0x00, 0x39, 0x01, 0x02})},
        {"test data mode", [] { return EHICORE_TestDataMode(1, 1, ehi_p0::Done); }, Bytes({0x00, 0x73, 0x01})},
        {"test data reset", [] { return EHICORE_TestDataReset(1, ehi_p0::Done); }, Bytes({0x00, 0x75})},
        {"test crc reset", [] { return EHICORE_TestCRCReset(0x0F, 1, ehi_p0::Done); }, Bytes({0x00, 0x77, 0x0F})},
        {"install on", [] { return EHICORE_SetupHeadPosition(ZEH_POSITION_INSTALL_ON, 1, ehi_p0::Position); }, Bytes({0x00, 0x59, 0x01})},
        {"install off", [] { return EHICORE_SetupHeadPosition(ZEH_POSITION_INSTALL_OFF, 1, ehi_p0::Position); }, Bytes({0x00, 0x59, 0x00})},
        {"focus cal reflect", [] { return EHICORE_FocusCalReflect(1, ehi_p0::Value); }, Bytes({0x00, 0x5B, 0x0C})},
        {"parameter config", [] { return EHICORE_ParameterConfig(1, ehi_p0::Done); }, Bytes({0x00, 0x7A})},
    };
    // clang-format on
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Recorded results and sent commands are cleared before each case, so every case checks
        // one completion and one command of its own.
        ehi_p0::Reset();
        p0.commands.clear();
        // Capturing c by reference is fine because Ask runs the call before the loop moves on.
        ASSERT_EQ(0, Ask(head, 1, [&c] { return c.call(); }));
        EXPECT_EQ(1, Of(1).count);
        EXPECT_EQ(0, Of(1).status);
        // Each of these operations sends exactly one command.
        ASSERT_EQ(1u, p0.commands.size());
        EXPECT_EQ(c.sent, p0.commands[0]);
    }
    // Readings: the head's position and test counters, its information.
    ASSERT_EQ(0, Ask(head, 2, [] {
                  return EHICORE_SetupHeadPosition(ZEH_POSITION_AUTOMATIC, 2, ehi_p0::Position);
              }));
    EXPECT_EQ((std::vector<u32>{0, 7, static_cast<u32>(-2), 5}), Of(2).values);
    ASSERT_EQ(0, Ask(head, 3, [] { return EHICORE_TestDataState(3, ehi_p0::TestState); }));
    EXPECT_EQ((std::vector<u32>{3, 1, 2, 3}), Of(3).values);
    ASSERT_EQ(0, Ask(head, 4, [] { return EHICORE_HeadInfo(4, ehi_p0::Info); }));
    // Unlike the older head, whose information came from the host's values, this carries the
    // head's minor 95 and its own serial text.
    EXPECT_EQ((std::vector<u32>{2, 3, 1, 95, 1, 0, 487}), Of(4).values);
    EXPECT_EQ("A123", Of(4).text);
    EXPECT_EQ(EHI_ERR_PARAMETER,
              ehi_test::Call([] { return EHICORE_RedirectMode(3, 1, ehi_p0::Done); }));
    // An empty redirect receive is rejected with a parameter error, like redirect mode 3.
    EXPECT_EQ(EHI_ERR_PARAMETER,
              ehi_test::Call([] { return EHICORE_RedirectReceive("", 0, 1, ehi_p0::Done); }));
}

} // namespace
