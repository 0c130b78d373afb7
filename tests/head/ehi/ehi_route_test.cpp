// Head request dispatch: the state check before every routed operation,
// the branches a protocol does not offer, the simulated head's answers
// with exactly one completion each, and the head console's preconditions.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board/mce/mce.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_fixture.h"
#include "support/console_harness.h"
#include "support/scripted_head.h"
#include "support/scripted_p0_head.h"

namespace {

using ehi_test::Call;
using ehi_test::Mode;
using scripted_head::Head;
using scripted_head::P0Unsolicited;

// Short names for the arguments to Mode: BINARY is used with NONE for a real head, and SIMULATE
// with a head type number.
constexpr u32 BINARY = EHI_MODE_BINARY;
constexpr u32 SIMULATE = EHI_MODE_SIMULATE;
constexpr u32 NONE = EHI_TYPE_NONE;

// Completions, counted per caller data word.
std::vector<int> g_done(64);
// Each caller data word indexes its own slot, so every user word passed below must stay under 64;
// the 45 operations in Operations use words 0 to 44.
std::vector<u16> g_status(64);
// Counts completions per user word and keeps the latest status, so a test can tell no answer, one
// answer, or a repeated answer apart.
void Done(u16 status, uword user) {
    ++g_done[user];
    g_status[user] = status;
}
// The template is deduced from the completion type each operation expects, so one function serves
// completions that carry extra results; those results are dropped and only the status is counted.
template <class... A> void DoneWith(u16 status, uword user, A...) {
    Done(status, user);
}

u32 g_parameter;
char g_property[16];
const u16 PIXELS[1] = {0};

// The name labels failures through SCOPED_TRACE; the call returns the immediate status and takes
// the user word that its completion will report.
struct Operation {
    const char* name;
    std::function<u16(uword user)> call;
};

// Every routed operation with valid arguments.
const std::vector<Operation>& Operations() {
    // Built once on first use. Each operation's position is also its user word in ExpectAllRefused
    // and the simulated-head test, so g_done[i] belongs to Operations()[i].
    static const std::vector<Operation> ops = {
        {"HeadCommand", [](uword u) { return EHICORE_HeadCommand(0, u, Done); }},
        {"HeadEnvironment", [](uword u) { return EHICORE_HeadEnvironment(u, DoneWith); }},
        {"HeadInfo", [](uword u) { return EHICORE_HeadInfo(u, DoneWith); }},
        {"PlotCommand", [](uword u) { return EHICORE_PlotCommand(1, u, Done); }},
        {"WriteLaserMode", [](uword u) { return EHICORE_WriteLaserMode(1, u, Done); }},
        {"WriteLaserState", [](uword u) { return EHICORE_WriteLaserState(u, Done); }},
        {"WriteLaserInfo", [](uword u) { return EHICORE_WriteLaserInfo(u, DoneWith); }},
        {"StrokeCalInitiate", [](uword u) { return EHICORE_StrokeCalInitiate(u, Done); }},
        {"StrokeCalState", [](uword u) { return EHICORE_StrokeCalState(u, Done); }},
        {"StrokeCalRequired", [](uword u) { return EHICORE_StrokeCalRequired(u, DoneWith); }},
        {"FocusCalReflect", [](uword u) { return EHICORE_FocusCalReflect(u, DoneWith); }},
        {"FocusMode", [](uword u) { return EHICORE_FocusMode(1, u, Done); }},
        {"FocusLaserMode", [](uword u) { return EHICORE_FocusLaserMode(0, u, Done); }},
        {"FocusState", [](uword u) { return EHICORE_FocusState(u, Done); }},
        {"EdgeMode", [](uword u) { return EHICORE_EdgeMode(0, u, Done); }},
        {"EdgeReset", [](uword u) { return EHICORE_EdgeReset(u, Done); }},
        {"EdgeInfo", [](uword u) { return EHICORE_EdgeInfo(u, DoneWith); }},
        {"SwathAdjustment", [](uword u) { return EHICORE_SwathAdjustment(1, u, Done); }},
        {"RegistrationMode",
         [](uword u) { return EHICORE_RegistrationMode(0, 16, PIXELS, u, Done); }},
        {"RedirectMode", [](uword u) { return EHICORE_RedirectMode(1, u, Done); }},
        {"RedirectReceive", [](uword u) { return EHICORE_RedirectReceive("x", 1, u, Done); }},
        {"ShutterControl", [](uword u) { return EHICORE_ShutterControl(0, 1, u, Done); }},
        {"FaultState", [](uword u) { return EHICORE_FaultState(u, Done); }},
        {"MediaQuery", [](uword u) { return EHICORE_MediaQuery("Plate/Blue/", u, Done); }},
        {"MediaSet", [](uword u) { return EHICORE_MediaSet("Plate/Blue/", u, Done); }},
        {"MediaSlotSet", [](uword u) { return EHICORE_MediaSlotSet(3, "Film/Red/", u, Done); }},
        {"ParameterWrite",
         [](uword u) { return EHICORE_ParameterWrite(4, &g_parameter, 4, u, Done); }},
        {"ParameterRead",
         [](uword u) { return EHICORE_ParameterRead(26, &g_parameter, 2, u, DoneWith); }},
        {"ParameterConfig", [](uword u) { return EHICORE_ParameterConfig(u, Done); }},
        {"TestDataMode", [](uword u) { return EHICORE_TestDataMode(0, u, Done); }},
        {"TestDataState", [](uword u) { return EHICORE_TestDataState(u, DoneWith); }},
        {"TestDataReset", [](uword u) { return EHICORE_TestDataReset(u, Done); }},
        {"TestCRCState", [](uword u) { return EHICORE_TestCRCState(u, DoneWith); }},
        {"TestCRCReset", [](uword u) { return EHICORE_TestCRCReset(1, u, Done); }},
        {"SetupHeadPosition", [](uword u) { return EHICORE_SetupHeadPosition(0, u, DoneWith); }},
        {"MediaDataBlockRead", [](uword u) { return EHICORE_MediaDataBlockRead(0, u, DoneWith); }},
        {"MediaDataBlockWrite",
         [](uword u) {
             // A null block with zero length.
             return EHICORE_MediaDataBlockWrite(0, "Plate/Blue/", nullptr, 0, u, Done);
         }},
        {"MediaDataBlockUpdateRequired",
         [](uword u) { return EHICORE_MediaDataBlockUpdateRequired(0, u, DoneWith); }},
        {"PropertyRead",
         [](uword u) { return EHICORE_PropertyRead(6, 0, g_property, 16, u, DoneWith); }},
        {"PropertyWrite", [](uword u) { return EHICORE_PropertyWrite(6, 0, "7", 1, u, Done); }},
        {"LogPlot", [](uword u) { return EHICORE_LogPlot(u, Done); }},
        {"LogFailedPlot", [](uword u) { return EHICORE_LogFailedPlot(u, Done); }},
        {"LogRetrace", [](uword u) { return EHICORE_LogRetrace(u, Done); }},
        {"LogEdgeDetect", [](uword u) { return EHICORE_LogEdgeDetect(u, Done); }},
        {"LogFailedEdgeDetect", [](uword u) { return EHICORE_LogFailedEdgeDetect(u, Done); }},
    };
    return ops;
}

// Every operation answers `expected` at once and no completion follows.
void ExpectAllRefused(u16 expected) {
    // Each operation gets the next user word, so a stray completion lands in that operation's own
    // counter.
    uword user = 0;
    for (const Operation& op : Operations()) {
        SCOPED_TRACE(op.name);
        EXPECT_EQ(expected, Call([&] { return op.call(user); }));
        ++user;
    }
    // Gives any late completion time to arrive before the counters are checked for zero.
    console_test::Advance(5);
    for (std::size_t i = 0; i < Operations().size(); ++i) {
        EXPECT_EQ(0, g_done[i]) << Operations()[i].name;
    }
}

// After boot with no mode set, every request is refused as disabled; once binary mode is set and
// no head is attached, every request is refused as offline instead.
TEST(EhiRoute, EveryOperationChecksTheStateFirst) {
    ehi_test::Boot();
    ExpectAllRefused(EHI_ERR_DISABLED);
    ASSERT_EQ(0, Mode(BINARY, NONE));
    ExpectAllRefused(EHI_ERR_OFFLINE);
}

TEST(EhiRoute, EveryOperationAnswersInitializingDuringBringUp) {
    // Breaks the line so bring-up starts, but the scripted head never sends its status.
    Head head; // breaks, then never sends its status
    ehi_test::Boot(&head);
    ASSERT_EQ(0, Mode(BINARY, NONE));
    head.Break();
    // Two ticks are enough to leave the state in INITIALIZE, and it stays there because the status
    // never comes.
    head.Run(2);
    ASSERT_EQ(EHI_STATE_INITIALIZE, ehi_test::StateGet().state);
    ExpectAllRefused(EHI_ERR_INITIALIZING);
}

// Write laser mode switches the head control output off even when the
// state check then refuses the request.
TEST(EhiRoute, WriteLaserModeSwitchesTheHeadControlOffFirst) {
    ehi_test::Boot();
    // Call needs a status, so the lambda returns 0 after setting the output.
    Call([] {
        MCE_HeadControlBitSet(true);
        return u16{0};
    });
    ASSERT_EQ(1, EHI_HeadControlBitTest());
    // Refused as disabled because no mode was set, yet the output check below shows the bit was
    // cleared anyway.
    EXPECT_EQ(EHI_ERR_DISABLED, Call([] { return EHICORE_WriteLaserMode(0, 0, Done); }));
    EXPECT_EQ(0, EHI_HeadControlBitTest());
}

// A simulated head accepts every operation but the redirections and the
// external shutter, and answers each accepted one exactly once, later.
TEST(EhiRoute, SimulatedHeadAnswersEveryOperationOnce) {
    ehi_test::Boot();
    ASSERT_EQ(0, Mode(SIMULATE, 1));
    uword user = 0;
    std::vector<u16> results;
    for (const Operation& op : Operations()) {
        // 0xFFFF is a marker that no expected status uses, so a call that never returned shows up.
        u16 status = 0xFFFF;
        // The check inside the task runs before the simulated head can answer; a completion made
        // from within the call would already have counted.
        console_test::InTask([&] {
            status = op.call(user);
            // Never from inside the call.
            EXPECT_EQ(0, g_done[user]) << op.name;
        });
        results.push_back(status);
        ++user;
        // One tick per operation lets each answer run before the next request is posted.
        console_test::Advance(1);
    }
    console_test::Advance(5);
    for (std::size_t i = 0; i < Operations().size(); ++i) {
        const std::string name = Operations()[i].name;
        SCOPED_TRACE(name);
        // Only the redirections are refused; ShutterControl is called with 0 here, not the
        // external shutter.
        const u16 expected =
            name == "RedirectMode" || name == "RedirectReceive" ? EHI_ERR_REDIRECT_UNSUPPORTED : 0;
        EXPECT_EQ(expected, results[i]);
        // An accepted request completes exactly once, and a refused one never does.
        EXPECT_EQ(results[i] == 0 ? 1 : 0, g_done[i]);
        // MediaQuery may complete with a failure status, because no medium has been set yet.
        if (results[i] == 0 && name != "MediaQuery") {
            EXPECT_EQ(0, g_status[i]);
        }
    }
}

// The short bring-up of a type-3 protocol-0 head (no baud rate or protocol
// negotiation); the head answers every command with success.
void OnlineProtocol0(Head& head, scripted_head::P0Head& p0) {
    // Set before Attach, so the scripted head reports type 3 from the start.
    p0.type = 3;
    p0.minor = 95;
    p0.Attach(head);
    ehi_test::Boot(&head, [] {
        const u32 baud = 9600;
        PRM_ParameterSet(5402, &baud, sizeof baud);
        const u8 off = 0;
        PRM_ParameterSet(5403, &off, 1);
    });
    // A failed ASSERT here only returns from this helper; the calling test goes on.
    ASSERT_EQ(0, Mode(BINARY, NONE));
    p0.StartUp();
    // Bring-up has to reach ONLINE within the fixture's tick budget.
    ASSERT_TRUE(head.RunUntil([] { return ehi_test::StateGet().state == EHI_STATE_ONLINE; },
                              ehi_test::kBringUpTicks));
}

TEST(EhiRoute, ProtocolZeroRoutesByHeadTypeAndRefusesWhatItDoesNotOffer) {
    Head head;
    scripted_head::P0Head p0;
    OnlineProtocol0(head, p0);
    // Not offered by protocol 0, and log counters not on a type-3 head.
    for (const char* name :
         {"HeadEnvironment", "RegistrationMode", "FaultState", "LogPlot", "LogFailedEdgeDetect"}) {
        SCOPED_TRACE(name);
        for (const Operation& op : Operations()) {
            if (std::string(op.name) == name) {
                // Refused at once, before anything is sent to the head.
                EXPECT_EQ(EHI_ERR_NOT_SUPPORTED, Call([&] { return op.call(1); }));
            }
        }
    }
    // A type-3 head gets the head command as command 0x7C with its byte.
    p0.commands.clear();
    ASSERT_EQ(0, Call([] { return EHICORE_HeadCommand(0, 7, Done); }));
    // User word 7 separates this completion from the one used in the refusal loop.
    ASSERT_TRUE(head.RunUntil([] { return g_done[7] == 1; }, 20));
    EXPECT_EQ(0, g_status[7]);
    ASSERT_EQ(1u, p0.commands.size());
    // The exact three bytes the scripted head received for the single command sent.
    EXPECT_EQ(std::string("\x00\x7C\x00", 3), p0.commands[0]);
}

TEST(EhiRoute, MonitorChecks) {
    ehi_test::Boot();
    ASSERT_EQ(0, Mode(SIMULATE, 1));
    // A simulated head fails both the online check and the type 2/3 check with the same error.
    EXPECT_EQ(EHI_ERR_MONITOR_ONLINE, EHI_MonitorCheckOnline());
    EXPECT_EQ(EHI_ERR_MONITOR_ONLINE, EHI_MonitorCheckHeadType23());
}

TEST(EhiRoute, MonitorChecksOnAnOnlineProtocolZeroHead) {
    Head head;
    scripted_head::P0Head p0;
    OnlineProtocol0(head, p0);
    // A type-3 protocol-0 head that is online passes every check except the type 0/1 one.
    EXPECT_EQ(0, EHI_MonitorCheckOnline());
    EXPECT_EQ(0, EHI_MonitorCheckProtocol0());
    EXPECT_EQ(EHI_ERR_MONITOR_TYPE01, EHI_MonitorCheckHeadType01());
    EXPECT_EQ(0, EHI_MonitorCheckHeadType23());
}

// The parameter lock serialises tasks; one that cannot get it in time is
// told so instead of stopping the firmware.
TEST(EhiRoute, ParameterLockTimesOutWithAnError) {
    ehi_test::Boot();
    // This task now holds the lock.
    EXPECT_EQ(0, Call([] { return EHICORE_ParameterLock(); }));
    u16 second = 0xFFFF;
    // A second task waits on the lock, so its result keeps the 0xFFFF marker until the wait ends.
    console_test::InTask([&] { second = EHICORE_ParameterLock(); });
    EXPECT_EQ(0xFFFF, second);
    // After 1199 ticks it is still waiting; two ticks later, at 1201, it has been refused, so the
    // time-out falls between the two.
    console_test::Advance(1199);
    EXPECT_EQ(0xFFFF, second);
    console_test::Advance(2);
    EXPECT_EQ(EHI_ERR_PARAMETER_BUSY, second);
    // The first holder can still unlock and lock again, so the refused task did not take the lock.
    EXPECT_EQ(0, Call([] { return EHICORE_ParameterUnlock(); }));
    EXPECT_EQ(0, Call([] { return EHICORE_ParameterLock(); }));
}

} // namespace
