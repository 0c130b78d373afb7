// Protocol 0's write laser and focus modes against the scripted head: the
// commands on the line, the long modes answered at once with their request
// states following the head's reply, and the older heads' replies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/err/err.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_fixture.h"
#include "head/ehi/ehi_private.h"
#include "head/zeh/zeh.h"
#include "support/console_harness.h"
#include "support/scripted_head.h"

namespace {

using ehi_test::Call;
using ehi_test::OnlineProtocol0;
using scripted_head::Be16;
using scripted_head::Be32;
using scripted_head::Frame;
using scripted_head::Head;
using scripted_head::P0Reply;

// Completions, counted per caller data word.
std::vector<int> g_done(16);
std::vector<u16> g_status(16);
void Done(u16 status, uword user) {
    ++g_done[user];
    g_status[user] = status;
}

// After the bring-up the head takes every command and answers none but the
// requests for its error texts; the commands it took are in `commands`.
void Quiet(Head& head, std::vector<std::string>* commands) {
    head.on_frame = [commands](Head& h, const Frame& f) {
        if (f.channel != 0) {
            return;
        }
        if (f.data.size() >= 4 && static_cast<u8>(f.data[1]) == 0x70) {
            h.Send(0, P0Reply(0, f.data.substr(2, 2) + "head error"));
            return;
        }
        commands->push_back(f.data);
    };
}

// A head system parameter written while the head still answers: a Calvex 2
// keeps its own, so the write goes to the head.
void ParameterSet(Head& head, u32 id, u32 value) {
    static u32 s_id;
    static u32 s_value;
    s_id = id;
    s_value = value;
    g_done[15] = 0;
    ASSERT_EQ(0, Call([] {
                  const u16 word = static_cast<u16>(s_value);
                  return ZEH_ParameterWidth(s_id) == 4
                             ? EHICORE_ParameterWrite(s_id, &s_value, 4, 15, Done)
                             : EHICORE_ParameterWrite(s_id, &word, 2, 15, Done);
              }));
    ASSERT_TRUE(head.RunUntil([] { return g_done[15] == 1; }, 20));
    EXPECT_EQ(0, g_status[15]);
}

// The request state a state query answers now.
u16 StateOf(u16 (*query)(uword, ZehDone)) {
    static u16 (*s_query)(uword, ZehDone);
    s_query = query;
    g_done[14] = 0;
    EXPECT_EQ(0, Call([] { return s_query(14, Done); }));
    console_test::Advance(1);
    EXPECT_EQ(1, g_done[14]);
    return g_status[14];
}

std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) {
        out += static_cast<char>(b);
    }
    return out;
}

TEST(EhiAp0, LaserOnIsAnsweredAtOnceAndItsStateFollowsTheReply) {
    Head head;
    std::vector<std::string> commands;
    OnlineProtocol0(head, &commands);
    ParameterSet(head, ZEH_PARAM_LASER_POWER, 12000);
    Quiet(head, &commands);
    commands.clear();
    EXPECT_EQ(0, StateOf(EHICORE_WriteLaserState));

    ASSERT_EQ(0, Call([] { return EHICORE_WriteLaserMode(ZEH_LASER_ON, 1, Done); }));
    ASSERT_TRUE(head.RunUntil([&] { return !commands.empty(); }, 10));
    EXPECT_EQ(1, g_done[1]); // before any reply
    EXPECT_EQ(0, g_status[1]);
    EXPECT_EQ(Bytes({0x00, 0x29, 1, 0x2E, 0xE0}), commands[0]);
    head.Run(20);
    EXPECT_EQ(ZEH_ERR_WRITE_LASER_BUSY, StateOf(EHICORE_WriteLaserState));
    head.Send(0, P0Reply(0, Bytes({1, 0, 0x2E, 0xE0})));
    head.Run(2);
    EXPECT_EQ(0, StateOf(EHICORE_WriteLaserState));
    EXPECT_EQ(1, g_done[1]);

    // Idle, Standby and Off carry no power, and the head's reply is the answer.
    const struct {
        u32 mode;
        int code;
        std::string reply;
        u16 status;
    } cases[] = {
        {ZEH_LASER_IDLE, 3, P0Reply(0, Bytes({3, 0, 0, 0})), 0},
        {ZEH_LASER_STANDBY, 7, P0Reply(50), ZEH_ERR_HEAD_ERROR},
        {ZEH_LASER_OFF, 0, P0Reply(0, Bytes({3, 0})), EHI_ERR_PACKET_LENGTH},
    };
    uword user = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        static u32 s_mode;
        static uword s_user;
        s_mode = c.mode;
        s_user = user;
        commands.clear();
        ASSERT_EQ(0, Call([] { return EHICORE_WriteLaserMode(s_mode, s_user, Done); }));
        ASSERT_TRUE(head.RunUntil([&] { return !commands.empty(); }, 10));
        EXPECT_EQ(Bytes({0x00, 0x29, c.code, 0, 0}), commands[0]);
        EXPECT_EQ(0, g_done[user]);
        head.Send(0, c.reply);
        ASSERT_TRUE(head.RunUntil([&] { return g_done[user] == 1; }, 10));
        EXPECT_EQ(c.status, ERR_ParamErrorCodeGet(g_status[user]));
        ++user;
    }
    EXPECT_EQ(EHI_ERR_PARAMETER, Call([] { return EHICORE_WriteLaserMode(4, 9, Done); }));
    EXPECT_EQ(0, StateOf(EHICORE_WriteLaserState));
}

TEST(EhiAp0, FocusLearnAndAdjustAreAnsweredAtOnceOtherModesByTheHead) {
    Head head;
    std::vector<std::string> commands;
    OnlineProtocol0(head, &commands);
    ParameterSet(head, ZEH_PARAM_DRUM_DIAMETER, 286000);
    ParameterSet(head, ZEH_PARAM_DRUM_SPEED, 150000);
    Quiet(head, &commands);
    commands.clear();

    ASSERT_EQ(0, Call([] { return EHICORE_FocusMode(ZEH_FOCUS_LEARN, 1, Done); }));
    ASSERT_TRUE(head.RunUntil([&] { return !commands.empty(); }, 10));
    EXPECT_EQ(1, g_done[1]);
    EXPECT_EQ(0, g_status[1]);
    // Learn (3), drum speed in thousands, drum diameter, drum speed.
    EXPECT_EQ(Bytes({0x00, 0x2B, 3, 0, 150}) + Be32(286000) + Be32(150000), commands[0]);
    EXPECT_EQ(ZEH_ERR_FOCUS_BUSY, StateOf(EHICORE_FocusState));
    // A Calvex 2's own error comes with its text.
    head.Send(0, P0Reply(50, ""));
    ASSERT_TRUE(
        head.RunUntil([] { return EHIAP0_ValuesGet()->focus_state != ZEH_ERR_FOCUS_BUSY; }, 20));
    EXPECT_EQ(ZEH_ERR_HEAD_ERROR, ERR_ParamErrorCodeGet(StateOf(EHICORE_FocusState)));

    // Hold goes to the head and its reply is the answer.
    commands.clear();
    ASSERT_EQ(0, Call([] { return EHICORE_FocusMode(ZEH_FOCUS_HOLD, 2, Done); }));
    ASSERT_TRUE(head.RunUntil([&] { return !commands.empty(); }, 10));
    EXPECT_EQ(2, static_cast<u8>(commands[0][2]));
    EXPECT_EQ(0, g_done[2]);
    head.Send(0, P0Reply(0, Be16(5) + Be16(7)));
    ASSERT_TRUE(head.RunUntil([] { return g_done[2] == 1; }, 10));
    EXPECT_EQ(0, g_status[2]);

    // The start-up sequences are not for this head; above them is no mode.
    commands.clear();
    EXPECT_EQ(ZEH_ERR_UNSUPPORTED,
              Call([] { return EHICORE_FocusMode(ZEH_FOCUS_STARTUP_SEQ1, 3, Done); }));
    EXPECT_EQ(EHI_ERR_PARAMETER, Call([] { return EHICORE_FocusMode(10, 4, Done); }));
    head.Run(5);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(0, g_done[3] + g_done[4]);
}

// A Calvex 1.7x says on the console what its laser does, keeps the sum
// offset of a Hold, and a Learn it could not do is reported as such.
TEST(EhiAp0, OlderHeadPrintsTheLaserAndReportsAFailedLearn) {
    Head head;
    std::vector<std::string> commands;
    OnlineProtocol0(head, &commands, 1);
    Quiet(head, &commands);
    commands.clear();

    ASSERT_EQ(0, Call([] { return EHICORE_WriteLaserMode(ZEH_LASER_ON, 1, Done); }));
    ASSERT_TRUE(head.RunUntil([&] { return !commands.empty(); }, 10));
    console_test::Output();
    head.Send(0, P0Reply(0, Bytes({1, 0, 0x30, 0x34}))); // 12340 mW
    head.Run(2);
    EXPECT_EQ("   Laser set to 12.34 W\n", console_test::Output());
    EXPECT_EQ(0, StateOf(EHICORE_WriteLaserState));

    commands.clear();
    ASSERT_EQ(0, Call([] { return EHICORE_WriteLaserMode(ZEH_LASER_IDLE, 2, Done); }));
    ASSERT_TRUE(head.RunUntil([&] { return !commands.empty(); }, 10));
    console_test::Output();
    head.Send(0, P0Reply(0, Bytes({4, 0, 0, 0})));
    ASSERT_TRUE(head.RunUntil([] { return g_done[2] == 1; }, 10));
    EXPECT_EQ("WARNING: laser is disabled\n", console_test::Output());

    commands.clear();
    ASSERT_EQ(0, Call([] { return EHICORE_FocusMode(ZEH_FOCUS_HOLD, 3, Done); }));
    ASSERT_TRUE(head.RunUntil([&] { return !commands.empty(); }, 10));
    head.Send(0, P0Reply(0, Be16(static_cast<u16>(-12)) + Be16(7)));
    ASSERT_TRUE(head.RunUntil([] { return g_done[3] == 1; }, 10));
    static u16 s_lens;
    ASSERT_EQ(0, Call([] {
                  return EHICORE_ParameterRead(ZEH_PARAM_LENS_POSITION, &s_lens, 2, 15,
                                               [](u16, uword, u32, const void*, u16) {});
              }));
    console_test::Advance(1);
    EXPECT_EQ(static_cast<u16>(-12), s_lens);

    commands.clear();
    ASSERT_EQ(0, Call([] { return EHICORE_FocusMode(ZEH_FOCUS_LEARN, 4, Done); }));
    ASSERT_TRUE(head.RunUntil([&] { return !commands.empty(); }, 10));
    head.Send(0, P0Reply(164));
    head.Run(2);
    EXPECT_EQ(44536, StateOf(EHICORE_FocusState));
}

} // namespace
