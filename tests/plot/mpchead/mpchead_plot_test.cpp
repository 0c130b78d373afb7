// The head module in the booted firmware: whole plots with zero, one and
// two focus learns, the write laser left on after a plot and its timer, the
// edge interrupt on data-path source 3, the "Head" abort guarding a real
// head, debris removal's stop, the edge and stroke balance decisions, the
// data CRC check, and parameter group 42.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/lca/lca.h"
#include "host/kernel.h"
#include "host/lca_model.h"
#include "plot/mpc/mpc_head_private.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "plot/mpchead/mpchead_fixture.h"
#include "product/deb/deb.h"
#include "product/prdctp/prdctp.h"
#include "system/console_command.h"
#include "workstation/mic/mic.h"
#include "workstation/mpi/mpi.h"

namespace {

using namespace mpchead_test;
using SeenList = std::vector<Seen>;

// The failure status the tests inject, through g_fail or the head abort dispatch, and then expect
// back unchanged from actions and ABORT events.
constexpr u16 kHeadError = 44801;
// The exact g_heard record a whole plot leaves behind. Every full-plot test compares against it,
// so a plot that stalls or aborts part way fails there and not only in its own checks.
const std::string kPlotHeard = "5101 5102 5103 5105 5106 1";

// Runs one action through Call and returns its status, with a null first argument. The lambda
// captures nothing, so the action and event reach it through these function-local statics. Each
// Act call overwrites them before Call runs the lambda.
u16 Act(MPC_ActionFn action, u32 event = 0) {
    static MPC_ActionFn s_action;
    static u32 s_event;
    s_action = action;
    s_event = event;
    return Call([] { return s_action(nullptr, s_event); });
}

// ---- Focus learning in a whole plot
// ---------------------------------------------------------------

class MpcHeadFocusPlot : public testing::TestWithParam<u8> {};

// Step "Focus learn complete" ends in FOCUS_COMPLETE ("Focus servo on" runs)
// with every learn count; the head task's commands show which learns ran.
TEST_P(MpcHeadFocusPlot, EndsWithFocusCompleteForEachLearnCount) {
    Boot();
    const u8 learns = GetParam();
    // Set after Boot and before Plot, so the plot's learn-count step starts from this configured
    // value instead of the start-up value of 2.
    MPCHEAD_DataGet()->focus_learn_count_configured = learns;
    // Plot returns the console output of the whole plot, and every later check searches it.
    const std::string out = Plot();
    EXPECT_EQ(g_heard, kPlotHeard);
    EXPECT_TRUE(Has(out, "Plot: Focus learn complete\n"));
    EXPECT_TRUE(Has(out, "Plot: Focus servo on\n"));
    EXPECT_EQ(MPCHEAD_DataGet()->focus_learn_count, learns);
    // Expected head commands by count. With 0 learns only FOCUS_REUSE is sent. With 1 learn it is
    // FOCUS_LEARN_ON, FOCUS_HOLD and FOCUS_SERVO_ON. With 2 learns it is FOCUS_LEARN_ON,
    // FOCUS_LEARN_ADJUST and FOCUS_SERVO_ON.
    EXPECT_EQ(Has(out, "HEADTASK: FOCUS_LEARN_ON\n"), learns >= 1);
    EXPECT_EQ(Has(out, "HEADTASK: FOCUS_LEARN_ADJUST\n"), learns == 2);
    EXPECT_EQ(Has(out, "HEADTASK: FOCUS_HOLD\n"), learns == 1);
    EXPECT_EQ(Has(out, "HEADTASK: FOCUS_REUSE\n"), learns == 0);
    EXPECT_EQ(Has(out, "HEADTASK: FOCUS_SERVO_ON\n"), learns >= 1);
    // The focus start and its margin are shown.
    EXPECT_TRUE(Has(out, learns == 2 ? "Net focus learn margin     = 2000 microns\n"
                                     : "Net focus learn margin     = 5000 microns\n"))
        << out;
}

// Runs the parameterised test once for each learn count: 0, 1 and 2.
INSTANTIATE_TEST_SUITE_P(Learns, MpcHeadFocusPlot, testing::Values(0, 1, 2));

// ---- The write laser between plots
// ---------------------------------------------------------------

UNSIGNED LaserOffRemaining() {
    // Starts at 0, so a failed timer query reads as no time remaining; the call's status is not
    // checked.
    UNSIGNED remaining = 0;
    NU_Get_Remaining_Time(&MPCHEAD_Objs.timer, &remaining);
    return remaining;
}

TEST(MpcHeadLaser, AfterAPlotTheLaserGoesOffWhenItsTimerRunsOut) {
    Boot();
    const std::string out = Plot();
    EXPECT_EQ(g_heard, kPlotHeard);
    EXPECT_TRUE(Has(out, "*** Warning: Leaving laser on between plots! ***\n"));
    EXPECT_EQ(MPCHEAD_DataGet()->laser_off_timer_armed, 1);
    // 2400 ticks for 120 seconds means the kernel clock runs at 20 ticks per second.
    EXPECT_EQ(MPCHEAD_Objs.laser_off_delay, 2400u); // the product's 120 seconds
    const UNSIGNED remaining = LaserOffRemaining();
    // Must be above 1 so that the advance of remaining - 1 below is a real, non-zero step that
    // stops one tick short of expiry.
    ASSERT_GT(remaining, 1u);
    // One tick before expiry the timer must not have fired; the single tick after it must fire it.
    EXPECT_FALSE(Has(Advance(remaining - 1), "HEAD Timer"));
    const std::string expired = Advance(1);
    EXPECT_TRUE(Has(expired, "HEAD Timer 0 expired\n")) << expired;
    EXPECT_TRUE(Has(expired, "HEADTASK: WRITE_LASER_OFF\n"));
    EXPECT_TRUE(Has(expired, "Write laser is off (simulating)\n"));
    // Expiry clears both the armed flag and the laser state, so the next plot starts with the
    // laser off.
    EXPECT_EQ(MPCHEAD_DataGet()->laser_off_timer_armed, 0);
    EXPECT_EQ(MPCHEAD_DataGet()->write_laser_on, 0);
}

// The simulated head presents a working head: a plot switches its write
// laser on and balances the stroke before it images.
TEST(MpcHeadLaser, APlotSwitchesTheSimulatedHeadsWriteLaserOnAndBalances) {
    Boot();
    const std::string out = Plot();
    EXPECT_EQ(g_heard, kPlotHeard);
    EXPECT_FALSE(Has(out, "Write laser is disabled")) << out;
    EXPECT_TRUE(Has(out, "Write laser is on (simulating)\n"));
    EXPECT_TRUE(Has(out, "Plot: Beginning stroke balance\n"));
    EXPECT_TRUE(Has(out, "Plot: Stroke balance complete\n"));
    EXPECT_EQ(MPCHEAD_DataGet()->write_laser_on, 1);
}

// A write laser command before the timer runs out disarms it.
TEST(MpcHeadLaser, AWriteLaserCommandDisarmsTheTimer) {
    Boot();
    // Each of these three commands must disarm the pending laser-off timer, not only the off
    // command.
    const MPC_ActionFn actions[] = {MPCHEAD_WriteLaserOn, MPCHEAD_WriteLaserOff,
                                    MPCHEAD_WriteLaserStandby};
    for (MPC_ActionFn action : actions) {
        // A fresh sequence for each command, closed by EndSequence at the end of the loop, so
        // g_seen holds only this iteration's events.
        SelectSteps();
        // The timed-off action answers WRITE_LASER_OFF at once with status 0 and leaves the laser
        // on under an armed timer.
        EXPECT_EQ(Act(MPCHEAD_WriteLaserTimedOff, WRITE_LASER_OFF), 0);
        EXPECT_EQ(g_seen, (SeenList{{WRITE_LASER_OFF, 0}}));
        EXPECT_EQ(MPCHEAD_DataGet()->laser_off_timer_armed, 1);
        // 100 ticks is well inside the 2400-tick delay, so the timer is still pending when the
        // command arrives.
        Advance(100);
        EXPECT_EQ(Act(action, 0), 0);
        EXPECT_EQ(MPCHEAD_DataGet()->laser_off_timer_armed, 0);
        // A full 2400 further ticks with no timer line shows that the timer itself was stopped,
        // not only the flag cleared.
        EXPECT_FALSE(Has(Advance(2400), "HEAD Timer"));
        EndSequence();
    }
}

// A laser-off timer that cannot be armed would leave the laser on for good:
// the laser goes off at once, and the sequence hears WRITE_LASER_OFF when it
// is off (once).
TEST(MpcHeadLaser, ALaserOffTimerThatCannotBeArmedSwitchesTheLaserOffAtOnce) {
    Boot();
    // The timer is disabled and deleted inside a firmware task, so the arm attempt in
    // MPCHEAD_WriteLaserTimedOff fails.
    firmware_test::InTask([] {
        NU_Control_Timer(&MPCHEAD_Objs.timer, NU_DISABLE_TIMER);
        NU_Delete_Timer(&MPCHEAD_Objs.timer);
    });
    // Marks the laser on so that the immediate switch-off has a state to change.
    MPCHEAD_DataGet()->write_laser_on = 1;
    SelectSteps();
    // Drains earlier console output so the next take holds only this action's lines.
    firmware_test::ConsoleTake();
    EXPECT_EQ(Act(MPCHEAD_WriteLaserTimedOff, WRITE_LASER_OFF), 0);
    std::string out = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(out, "*** ERROR! Could not start laser off timer! ***\n")) << out;
    EXPECT_TRUE(Has(out, "HEADTASK: WRITE_LASER_OFF\n"));
    EXPECT_EQ(MPCHEAD_DataGet()->laser_off_timer_armed, 0);
    EXPECT_EQ(MPCHEAD_DataGet()->write_laser_on, 0);
    // The event is not posted during the action itself; it arrives once the head task has carried
    // out the off command.
    EXPECT_TRUE(g_seen.empty());
    // After 8 ticks the single WRITE_LASER_OFF event has arrived.
    Advance(8);
    EXPECT_EQ(g_seen, (SeenList{{WRITE_LASER_OFF, 0}}));
    // A further 100 ticks add no second event.
    Advance(100);
    EXPECT_EQ(g_seen.size(), 1u);
}

// ---- Edge detection
// ---------------------------------------------------------------------------------

void EdgeInterrupt() {
    // Marks the edge bit pending in the modelled interrupt register and raises the shared vector.
    // Running until idle lets the interrupt handler and any event it posts finish before the
    // caller checks state.
    HOST_LcaIrqPendingSet(MPCHEAD_EDGE_BIT);
    HOST_InterruptRaise(LCA_VECTOR);
    firmware_test::RunUntilIdle();
}

TEST(MpcHeadEdge, TheEdgeInterruptPostsTheAwaitedEvent) {
    Boot();
    // From here, head commands are recorded by name in g_asked and can be made to fail through
    // g_fail.
    FakeHeadUse();
    SelectSteps();
    firmware_test::ConsoleTake();
    EXPECT_EQ(Act(MPCHEAD_EdgeDetectEnable, EDGE_DETECTED), 0);
    EXPECT_EQ(g_asked, std::vector<std::string>{"edge_detect_standard_set:1"});
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "HEAD Edge Detection Enabled\n"));
    // Enabling unmasks the edge bit, and no event is posted until an edge arrives.
    EXPECT_NE(LCA_IrqMaskGet() & MPCHEAD_EDGE_BIT, 0);
    EXPECT_EQ(MPCHEAD_DataGet()->edge_found, 0);
    EXPECT_TRUE(g_seen.empty());

    // Enabled again: the head is not asked twice.
    EXPECT_EQ(Act(MPCHEAD_EdgeDetectEnable, EDGE_DETECTED), 0);
    // A second enable only logs; g_asked still holds one entry, so the head was not asked again.
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Edge detection already enabled\n"));
    EXPECT_EQ(g_asked.size(), 1u);

    // The head sees the edge: the interrupt masks itself and the event comes.
    EdgeInterrupt();
    EXPECT_EQ(g_seen, (SeenList{{EDGE_DETECTED, 0}}));
    EXPECT_EQ(MPCHEAD_DataGet()->edge_found, 1);
    // The handler masks its own bit, so a repeated edge cannot post a second event.
    EXPECT_EQ(LCA_IrqMaskGet() & MPCHEAD_EDGE_BIT, 0);

    EXPECT_EQ(Act(MPCHEAD_EdgeDetectDisable), 0);
    EXPECT_EQ(g_asked.back(), "edge_detect_standard_set:0");
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "HEAD Edge Detection Disabled\n"));
    // A second disable is likewise answered from local state, leaving g_asked at two entries.
    EXPECT_EQ(Act(MPCHEAD_EdgeDetectDisable), 0);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Edge detection already disabled\n"));
    EXPECT_EQ(g_asked.size(), 2u);

    // A featureless search switches the featureless mode; an edge seen after
    // its sequence ended reaches no other sequence.
    MPCCAR_DataGet()->featureless = 1;
    EXPECT_EQ(Act(MPCHEAD_EdgeDetectEnable, EDGE_DETECTED), 0);
    EXPECT_EQ(g_asked.back(), "edge_detect_featureless_set:1");
    // A new sequence replaces the one that enabled detection; the edge raised next must not be
    // delivered to it.
    SelectSteps();
    EdgeInterrupt();
    EXPECT_TRUE(g_seen.empty());

    // A failing mode change leaves the detection as it was.
    g_fail["edge_detect_featureless_set"] = kHeadError;
    // The head error from the mode change is returned as the action's status.
    EXPECT_EQ(Act(MPCHEAD_EdgeDetectDisable), kHeadError);
    EXPECT_EQ(MPCHEAD_DataGet()->edge_detection_active, 1);
}

TEST(MpcHeadEdge, TheSimulatedHeadFindsTheEdgeAtOnce) {
    Boot();
    SelectSteps();
    // On the simulated head the edge is marked found and valid during enable. The mask bit stays
    // clear because no interrupt is awaited.
    EXPECT_EQ(Act(MPCHEAD_EdgeDetectEnable, EDGE_DETECTED), 0);
    const MPCHEAD_Data& head = *MPCHEAD_DataGet();
    EXPECT_EQ(head.edge_found, 1);
    EXPECT_EQ(head.edge_valid, 1);
    EXPECT_EQ(LCA_IrqMaskGet() & MPCHEAD_EDGE_BIT, 0);
    // With found and valid already set, the verify-reset and both checks pass without head
    // traffic.
    EXPECT_EQ(Act(MPCHEAD_EdgeVerifyReset, EDGE_SEARCHED), 0);
    EXPECT_EQ(Act(MPCHEAD_IsEdgeFound), 0);
    EXPECT_EQ(Act(MPCHEAD_IsEdgeValid), 0);
}

// The checks of a found edge on a real head.
TEST(MpcHeadEdge, TheFoundEdgeIsVerifiedAndChecked) {
    Boot();
    FakeHeadUse();
    struct Verify {
        u8 state;
        u8 featureless;
        const char* failing;
        u16 status;
        bool failed;
    };
    // Rows are: head edge state, featureless flag, failing head command, expected status, and
    // expected edge_verify_failed. Verification passes when the state equals the featureless flag
    // (0/0 and 1/1) and fails with MPC_ERR_NO otherwise. A failing edge_reset also fails
    // verification. A failing edge_state_get returns the head error and leaves the failed flag at
    // 0.
    const Verify verifies[] = {
        {0, 0, nullptr, 0, false},
        {1, 0, nullptr, MPC_ERR_NO, true},
        {0, 1, nullptr, MPC_ERR_NO, true},
        {1, 1, nullptr, 0, false},
        {0, 0, "edge_reset", MPC_ERR_NO, true},
        {0, 0, "edge_state_get", kHeadError, false},
    };
    for (const Verify& v : verifies) {
        SCOPED_TRACE(testing::Message() << +v.state << " " << +v.featureless);
        g_edge_state = v.state;
        MPCCAR_DataGet()->featureless = v.featureless;
        g_fail.clear();
        if (v.failing != nullptr) {
            g_fail[v.failing] = kHeadError;
        }
        // Cleared before each row so the expectation reflects only this row's verification.
        MPCHEAD_DataGet()->edge_verify_failed = 0;
        SelectSteps();
        firmware_test::ConsoleTake();
        EXPECT_EQ(Act(MPCHEAD_EdgeVerifyReset, EDGE_DETECTED), v.status);
        EXPECT_EQ(MPCHEAD_DataGet()->edge_verify_failed, v.failed ? 1 : 0);
        // A passing verify posts the awaited event, and a head error posts ABORT with that code.
        // An MPC_ERR_NO result posts neither event checked here.
        if (v.status == 0) {
            EXPECT_EQ(g_seen, (SeenList{{EDGE_DETECTED, 0}}));
        } else if (v.status == kHeadError) {
            EXPECT_EQ(g_seen, (SeenList{{ABORT, kHeadError}}));
        }
        if (v.failing != nullptr && std::string(v.failing) == "edge_reset") {
            EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Head edge detect state is invalid!\n"));
        }
    }

    // Found only when the interrupt came; the head's edge state decides.
    g_fail.clear();
    MPCHEAD_DataGet()->edge_found = 0;
    firmware_test::ConsoleTake();
    // Without a recorded interrupt, the check fails with MPC_ERR_NO and logs the miss.
    EXPECT_EQ(Act(MPCHEAD_IsEdgeFound), MPC_ERR_NO);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Edge not detected!\n"));
    MPCHEAD_DataGet()->edge_found = 1;
    // With edge_found set the check passes, and edge_state is 1 afterwards.
    EXPECT_EQ(Act(MPCHEAD_IsEdgeFound), 0);
    EXPECT_EQ(MPCHEAD_DataGet()->edge_state, 1);
    struct Valid {
        u8 state;
        u16 status;
        const char* line;
    };
    // Edge state 1 is valid, 2 is valid with a warning, and 3 is rejected with MPC_ERR_NO.
    // edge_valid is set only when the status is 0.
    const Valid valids[] = {
        {1, 0, nullptr},
        {2, 0, "WARNING: head detected two edges!\n"},
        {3, MPC_ERR_NO, "Detected edge is invalid!  Head found multiple edges\n"},
    };
    for (const Valid& v : valids) {
        MPCHEAD_DataGet()->edge_state = v.state;
        MPCHEAD_DataGet()->edge_valid = 0;
        firmware_test::ConsoleTake();
        EXPECT_EQ(Act(MPCHEAD_IsEdgeValid), v.status);
        const std::string out = firmware_test::ConsoleTake();
        EXPECT_EQ(MPCHEAD_DataGet()->edge_valid, v.status == 0 ? 1 : 0);
        if (v.line != nullptr) {
            EXPECT_TRUE(Has(out, v.line)) << out;
        }
    }
}

// The product's and the core's "edge detect required".
TEST(MpcHeadEdge, WhenTheEdgeMustBeSearched) {
    Boot();
    // Static because the request directory keeps this pointer after the test returns. The action
    // reads MediaType and MediaInstance through the directory.
    static MIC_ImageParams s_request{};
    MPC_ModuleDirectory[MPC_DIR_REQUEST] = &s_request;
    MPCCAR_Data& car = *MPCCAR_DataGet();
    MPCHEAD_Data& head = *MPCHEAD_DataGet();
    struct Case {
        u8 enabled;
        u8 series;
        u8 new_media;
        s32 mode;
        u8 media_type;
        bool required;
        const char* line;
    };
    // Mode 1 always requires a search. Mode 2 keeps a known edge unless the media is new. Mode 3
    // is refused by the workstation. Media type 12 skips the search, as does detection being
    // disabled or a continuing series.
    const Case cases[] = {
        {1, 0, 1, 1, 9, true, "Edge detect required\n"},
        {1, 0, 0, 1, 9, true, "Edge detect required\n"},
        {1, 0, 0, 2, 9, false, "Edge detect not required\n"}, // a known edge is kept
        {1, 0, 1, 2, 9, true, "Edge detect required\n"},
        {1, 0, 1, 3, 9, false, "Edge detect disabled by workstation\n"},
        {1, 0, 1, 1, 12, false, "Edge detect not required\n"}, // a proof
        {0, 0, 1, 1, 9, false, "Edge detection is disabled\n"},
        {1, 1, 1, 1, 9, false, "Plot series mode is enabled\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << +c.enabled << +c.series << +c.new_media << c.mode);
        head.edge_detection_enabled = c.enabled;
        car.series_continuing = c.series;
        car.new_media = c.new_media;
        car.edge_detect_mode = c.mode;
        s_request.MediaType = c.media_type;
        SelectSteps();
        firmware_test::ConsoleTake();
        const u16 status = Act(MPCHEAD_IsEdgeDetectRequired, EDGE_SEARCH_REQUIRED);
        EXPECT_EQ(status, c.required ? 0 : MPC_ERR_NO);
        EXPECT_TRUE(Has(firmware_test::ConsoleTake(), c.line));
        // When no search is needed the action marks the edge found and valid, so the later found
        // and valid checks pass without one.
        EXPECT_EQ(head.edge_found, c.required ? 0 : 1);
        EXPECT_EQ(head.edge_valid, c.required ? 0 : 1);
    }

    // The core's decision (no product operation) also asks the product's
    // edge detection option.
    struct Core {
        s32 mode;
        u8 media_type;
        u8 series;
        u16 instance;
        u16 status;
        const char* line;
    };
    // With a continuing series, instance 5 still needs a search, while instance 0, called the same
    // media instance below, does not.
    const Core cores[] = {
        {1, 9, 0, 0, 0, "Edge detect required\n"},
        {1, 12, 0, 0, MPC_ERR_NO, "Generating proof\n"},
        {3, 9, 0, 0, MPC_ERR_NO, "Edge detect disabled by workstation\n"},
        {1, 9, 1, 5, 0, "Plot series mode is enabled\n"},
        {1, 9, 1, 0, MPC_ERR_NO, "Plot series mode is enabled\n"}, // the same media instance
    };
    head.edge_detection_enabled = 1;
    u8 option = 0;
    // The product option is read once. When it is 0, the core's decision ends in the option
    // warning for every row except a proof (media 12) or mode 3.
    PRD_OptionGet(263, &option);
    for (const Core& c : cores) {
        car.edge_detect_mode = c.mode;
        car.series_continuing = c.series;
        s_request.MediaType = c.media_type;
        s_request.MediaInstance = c.instance;
        firmware_test::ConsoleTake();
        const u16 status = Act(MPCHEAD_EdgeDetectRequiredCore, EDGE_SEARCH_REQUIRED);
        const std::string out = firmware_test::ConsoleTake();
        SCOPED_TRACE(c.line);
        if (option == 0 && c.media_type != 12 && c.mode != 3) {
            EXPECT_EQ(status, MPC_ERR_NO);
            EXPECT_TRUE(Has(out, "WARNING! Edge detect disabled (check OPTION setup)\n")) << out;
        } else {
            EXPECT_EQ(status, c.status);
            EXPECT_TRUE(Has(out, c.line)) << out;
        }
    }
}

// ---- The "Head" abort
// ------------------------------------------------------------------------------

TEST(MpcHeadAbort, ARealHeadWithAPendingAbortRefusesTheGuardedActions) {
    Boot();
    FakeHeadUse();
    SelectSteps();
    // Dispatched from a firmware task. The running sequence hears ABORT with the code, and the
    // head keeps it as abort_code.
    firmware_test::InTask([] { PRD_AbortDispatch(PRD_ABORT_HEAD, kHeadError); });
    EXPECT_EQ(g_seen, (SeenList{{ABORT, kHeadError}}));
    EXPECT_EQ(MPCHEAD_DataGet()->abort_code, kHeadError);
    const MPC_ActionFn guarded[] = {
        MPCHEAD_WriteLaserOn,        MPCHEAD_WriteLaserStandby, MPCHEAD_AllPixelsClear,
        MPCHEAD_ShutterClose,        MPCHEAD_StrokeClockSet,    MPCHEAD_StrokeBalanceStart,
        MPCHEAD_StrokeBalanceCancel, MPCHEAD_PlotStartNotify,   MPCHEAD_ClampConfigSet,
        MPCHEAD_MainScanInfoSet,     MPCHEAD_FocusControlInit,  MPCHEAD_ImageDataSet,
        MPCHEAD_FocusServoOff,       MPCHEAD_FocusServoOn,      MPCHEAD_FocusHold,
        MPCHEAD_FocusReuse,          MPCHEAD_FocusLearnOn,      MPCHEAD_FocusLearnAdjust,
    };
    // Cleared so that the empty check below proves no guarded action reached the head.
    g_asked.clear();
    for (MPC_ActionFn action : guarded) {
        // Each guarded action returns the pending abort code instead of 0, whatever event it was
        // asked to post.
        EXPECT_EQ(Act(action, HEAD_SETUP_DONE), kHeadError);
    }
    EXPECT_TRUE(g_asked.empty());
    // Switching the laser off is never refused.
    EXPECT_EQ(Act(MPCHEAD_WriteLaserOff, WRITE_LASER_OFF), 0);
    // The off command is not guarded and still reaches the head, with laser mode 0.
    EXPECT_EQ(g_asked, std::vector<std::string>{"write_laser_mode_set:0"});

    // Cleared: the actions run again.
    firmware_test::InTask([] { PRD_AbortDispatch(PRD_ABORT_HEAD, 0); });
    EXPECT_EQ(MPCHEAD_DataGet()->abort_code, 0);
    // The cancel runs again and asks the head for plot_abort.
    EXPECT_EQ(Act(MPCHEAD_StrokeBalanceCancel), 0);
    EXPECT_EQ(g_asked.back(), "plot_abort");

    // A simulated head takes no head abort.
    MPCHEAD_DataGet()->simulated = 1;
    g_seen.clear();
    firmware_test::InTask([] { PRD_AbortDispatch(PRD_ABORT_HEAD, kHeadError); });
    EXPECT_EQ(MPCHEAD_DataGet()->abort_code, 0);
    EXPECT_TRUE(g_seen.empty());
}

// ---- Debris removal
// --------------------------------------------------------------------------------

// The debris task's own task, to hold its answers back.
NU_TASK* DebrisTask() {
    // Only the first 64 task pointers are searched; the function returns null if the debris task
    // is not among them.
    NU_TASK* tasks[64] = {};
    const UNSIGNED count = NU_Task_Pointers(tasks, 64);
    for (UNSIGNED i = 0; i < count; ++i) {
        // The name is compared as an 8-character padded field, hence the two trailing spaces in
        // the match. The ninth byte stays 0, so the buffer ends as a C string.
        CHAR name[9] = {};
        DATA_ELEMENT status = 0;
        UNSIGNED scheduled = 0;
        OPTION priority = 0;
        OPTION preempt = 0;
        UNSIGNED slice = 0;
        VOID* stack = nullptr;
        UNSIGNED size = 0;
        UNSIGNED minimum = 0;
        NU_Task_Information(tasks[i], name, &status, &scheduled, &priority, &preempt, &slice,
                            &stack, &size, &minimum);
        if (std::string(name) == "DEBTSK  ") {
            return tasks[i];
        }
    }
    return nullptr;
}

// Counts the events in g_seen that carry this event code, whatever their status.
u32 Count(u32 event) {
    return static_cast<u32>(std::count_if(g_seen.begin(), g_seen.end(),
                                          [event](const Seen& s) { return s.event == event; }));
}

// The stop's event comes once: from the debris task's answer when it beats
// the 100-tick fallback, else from the fallback, and the late answer is
// dropped.
TEST(MpcHeadDebris, TheStopPostsItsEventOnce) {
    Boot();
    FakeHeadUse();
    static MPI_MediaDescriptor s_media{};
    // A media descriptor with the DEB_OPTION_POC debris option, so the stop takes its
    // debris-removal path and logs the shutdown.
    s_media.debris_options = DEB_OPTION_POC;
    MPCMEDIA_DataGet()->descriptor = &s_media;
    // The free message count at rest, used at the end to show the late answer's message was
    // returned.
    const u16 idle = mpc_test::FreeMessages();
    SelectSteps();
    firmware_test::ConsoleTake();
    EXPECT_EQ(Act(MPCHEAD_DebrisRemovalStop, HEAD_SHUT_DOWN), 0);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Shutting down debris removal\n"));
    // With the debris task running, its answer comes first and gives one event. 300 more ticks of
    // the fallback add none.
    EXPECT_EQ(Count(HEAD_SHUT_DOWN), 1u); // the debris task answered at once
    Advance(300);
    EXPECT_EQ(Count(HEAD_SHUT_DOWN), 1u);

    // The debris task late: the fallback's event at 100 ticks, and no other.
    static NU_TASK* s_debris;
    // Static so the captureless lambdas below can reach the task.
    s_debris = DebrisTask();
    ASSERT_NE(s_debris, nullptr);
    // Suspending the debris task holds back its answer, so only the 100-tick fallback can post the
    // event.
    firmware_test::InTask([] { NU_Suspend_Task(s_debris); });
    SelectSteps();
    EXPECT_EQ(Act(MPCHEAD_DebrisRemovalStop, HEAD_SHUT_DOWN), 0);
    // At 99 ticks nothing has been posted; the 100th tick brings exactly one HEAD_SHUT_DOWN with
    // status 0.
    Advance(99);
    EXPECT_TRUE(g_seen.empty());
    Advance(1);
    EXPECT_EQ(g_seen, (SeenList{{HEAD_SHUT_DOWN, 0}}));
    firmware_test::ConsoleTake();
    // Once resumed, the task's late answer only logs. g_seen still holds the fallback's single
    // event.
    firmware_test::InTask([] { NU_Resume_Task(s_debris); });
    EXPECT_TRUE(Has(Advance(300), "Debris removal stopped after the plot went on\n"));
    EXPECT_EQ(g_seen, (SeenList{{HEAD_SHUT_DOWN, 0}}));
    EndSequence();
    EXPECT_EQ(mpc_test::FreeMessages(), idle);
}

// ---- Decisions of the plot's head set-up
// ------------------------------------------------------------

TEST(MpcHeadSetup, TheStrokeBalanceDecision) {
    Boot();
    FakeHeadUse();
    static MIC_ImageParams s_request{};
    MPC_ModuleDirectory[MPC_DIR_REQUEST] = &s_request;
    MPCHEAD_Data& head = *MPCHEAD_DataGet();
    struct Case {
        u16 enable;
        u8 forced;
        u8 requested;
        u8 required;
        const char* line;
    };
    // Rows are: write laser enable, the forced flag, the request's ForceStrokeCal, the expected
    // required flag, and the log line. A disabled laser wins over both forces. Either force is
    // logged as forced, and with neither force the fake head's answer makes balancing required.
    const Case cases[] = {
        {0, 1, 1, 0, "Write laser disabled, skipping stroke balance\n"},
        {1, 1, 0, 1, "Stroke balancing forced\n"},
        {1, 0, 1, 1, "Stroke balancing forced\n"},
        {1, 0, 0, 1, "Stroke balancing required\n"}, // the fake head asks for it
    };
    for (const Case& c : cases) {
        head.stroke.write_laser_enable = c.enable;
        head.stroke_balance_forced = c.forced;
        s_request.ForceStrokeCal = c.requested;
        firmware_test::ConsoleTake();
        EXPECT_EQ(Act(MPCHEAD_StrokeBalanceCheck), 0);
        EXPECT_TRUE(Has(firmware_test::ConsoleTake(), c.line)) << c.line;
        EXPECT_EQ(head.stroke_balance_required, c.required) << c.line;
        // The later check follows the stored decision: 0 when balancing is required, MPC_ERR_NO
        // when not.
        EXPECT_EQ(Act(MPCHEAD_IsStrokeBalance), c.required != 0 ? 0 : MPC_ERR_NO);
    }
    // A head that cannot say is the decision's failure.
    g_fail["is_stroke_cal_required"] = kHeadError;
    head.stroke_balance_forced = 0;
    s_request.ForceStrokeCal = 0;
    EXPECT_EQ(Act(MPCHEAD_StrokeBalanceCheck), kHeadError);

    // Forcing needs the write laser; the update clears the force.
    head.stroke.write_laser_enable = 0;
    // Forcing is refused with MPC_ERR_NO while the write laser is disabled, and allowed once it is
    // enabled.
    EXPECT_EQ(Act(MPCHEAD_StrokeBalanceForce), MPC_ERR_NO);
    head.stroke.write_laser_enable = 1;
    EXPECT_EQ(Act(MPCHEAD_StrokeBalanceForce), 0);
    EXPECT_EQ(head.stroke_balance_forced, 1);
    SelectSteps();
    // The update clears the force and posts the awaited event with status 0.
    EXPECT_EQ(Act(MPCHEAD_StrokeBalanceUpdate, HEAD_SETUP_DONE), 0);
    EXPECT_EQ(head.stroke_balance_forced, 0);
    EXPECT_EQ(g_seen, (SeenList{{HEAD_SETUP_DONE, 0}}));
}

TEST(MpcHeadSetup, FocusIsLearnedForTheMediasFocusMode) {
    Boot();
    static MPI_MediaDescriptor s_media{};
    MPCMEDIA_DataGet()->descriptor = &s_media;
    struct Case {
        s32 head_type;
        u16 mode;
        bool learn;
    };
    // Rows are head type, the media's focus learn mode, and whether focus is learned. In this
    // table mode 6 skips learning on types 1 and 3, mode 4 skips it only on type 3, and mode 0
    // always learns.
    const Case cases[] = {{3, 0, true}, {3, 4, false}, {3, 6, false}, {2, 0, true},
                          {1, 0, true}, {1, 4, true},  {1, 6, false}, {0, 4, true}};
    for (const Case& c : cases) {
        MPCHEAD_DataGet()->head_type = c.head_type;
        s_media.head.focus_learn_enable = c.mode;
        firmware_test::ConsoleTake();
        EXPECT_EQ(Act(MPCHEAD_IsFocusRequired), c.learn ? 0 : MPC_ERR_NO)
            << c.head_type << " " << c.mode;
        EXPECT_EQ(Has(firmware_test::ConsoleTake(), "Warning! Not learning focus profile\n"),
                  !c.learn);
    }
}

// With LearnSkip the focus profile of the previous plot is reused for the
// same plate at 1200 DPI with the laser still on.
TEST(MpcHeadSetup, TheFocusLearnCount) {
    Boot();
    MPCHEAD_Data& head = *MPCHEAD_DataGet();
    MPCCAR_Data& car = *MPCCAR_DataGet();
    head.focus_learn_count_configured = 2;
    struct Case {
        u8 skip;
        u8 laser;
        u8 changed;
        u16 dpi;
        u8 new_media;
        u8 new_size;
        u8 learns;
    };
    // The first row meets every reuse condition and gives 0 learns. Each later row breaks exactly
    // one condition (new media, new subscan size, LearnSkip off, laser off, media changed, 2400
    // DPI) and gives the configured 2.
    const Case cases[] = {
        {1, 1, 0, 1200, 0, 0, 0}, {1, 1, 0, 1200, 1, 0, 2}, {1, 1, 0, 1200, 0, 1, 2},
        {0, 1, 0, 1200, 0, 0, 2}, {1, 0, 0, 1200, 0, 0, 2}, {1, 1, 1, 1200, 0, 0, 2},
        {1, 1, 0, 2400, 0, 0, 2},
    };
    for (const Case& c : cases) {
        head.learn_skip = c.skip;
        head.write_laser_on = c.laser;
        MPCMEDIA_DataGet()->media_changed = c.changed;
        head.image_dpi = c.dpi;
        car.new_media = c.new_media;
        car.new_subscan_size = c.new_size;
        EXPECT_EQ(Act(MPCHEAD_FocusLearnCountSet), 0);
        EXPECT_EQ(head.focus_learn_count, c.learns)
            << +c.skip << +c.laser << +c.changed << c.dpi << +c.new_media << +c.new_size;
    }
}

TEST(MpcHeadSetup, TheHeadsDataCrcAgainstTheDataPaths) {
    Boot();
    FakeHeadUse();
    MPCDP_Data& dp = *MPCDP_DataGet();
    struct Case {
        u16 head_crc;
        u32 hotlink;
        u16 status;
        const char* line;
    };
    // Matching CRCs pass. A mismatch fails with MPCHEAD_ERR_CRC and logs the head's value in hex
    // as 1234. A data-path value of 1 only warns and passes.
    const Case cases[] = {
        {0x1234, 0x1234, 0, nullptr},
        {0x1234, 0x4321, MPCHEAD_ERR_CRC, "Hotlink CRC value (head)   = 1234\n"},
        {0x1234, 1, 0, "WARNING!  Unexpected image data sent to head\n"},
    };
    for (const Case& c : cases) {
        g_crc = c.head_crc;
        dp.hotlink_crc = c.hotlink;
        firmware_test::ConsoleTake();
        EXPECT_EQ(Act(MPCHEAD_DataCRCCheck), c.status);
        if (c.line != nullptr) {
            EXPECT_TRUE(Has(firmware_test::ConsoleTake(), c.line));
        }
    }
    // A simulated head and the Calvex 1.7x are not checked.
    dp.hotlink_crc = 0x4321;
    MPCHEAD_DataGet()->head_type = 1;
    EXPECT_EQ(Act(MPCHEAD_DataCRCCheck), 0);
    // Head type 3 is restored so that only the simulated flag explains the pass.
    MPCHEAD_DataGet()->head_type = 3;
    MPCHEAD_DataGet()->simulated = 1;
    EXPECT_EQ(Act(MPCHEAD_DataCRCCheck), 0);
}

// ---- Start-up and parameter group 42
// -----------------------------------------------------------------

TEST(MpcHeadStart, TheSimulatedHeadComesUpAsACalvex2) {
    Boot();
    const MPCHEAD_Data& head = *MPCHEAD_DataGet();
    EXPECT_EQ(head.init_done, 1);
    EXPECT_EQ(head.simulated, 1);
    // The simulated head starts as head type 3, with a stroke width of 240, 2400 DPI, two focus
    // learns and edge detection on.
    EXPECT_EQ(head.head_type, 3);
    EXPECT_EQ(head.entry_model, 0);
    EXPECT_EQ(head.stroke_width, 240);
    EXPECT_EQ(head.image_dpi, 2400);
    EXPECT_EQ(head.focus_learn_count_configured, 2);
    EXPECT_EQ(head.edge_detection_enabled, 1);
    // The module publishes its data in the directory, which is the same record that
    // MPCHEAD_DataGet returns.
    EXPECT_EQ(MPC_ModuleDirectory[MPC_DIR_HEAD], &head);
}

TEST(MpcHeadStart, GroupFocusKeepsItsLimitsAndReachesTheRecord) {
    console_command::BootQuiet();
    // The group listing names its parameters and shows a microns unit.
    const std::string listing = console_command::Run("prm focus");
    EXPECT_TRUE(Has(listing, "BaseThickness")) << listing;
    EXPECT_TRUE(Has(listing, "LearnSkip"));
    EXPECT_TRUE(Has(listing, "LearnMarginAdjust"));
    EXPECT_TRUE(Has(listing, "microns"));

    // -5000 is accepted and reaches the module's record. Values of ±5001 are refused with output
    // containing 34013, and the record keeps -5000.
    EXPECT_TRUE(Has(console_command::Run("prm focus LearnMarginAdjust -5000"), "changed"));
    EXPECT_EQ(MPCHEAD_DataGet()->learn_margin_adjust, -5000);
    EXPECT_TRUE(Has(console_command::Run("prm focus LearnMarginAdjust 5001"), "34013"));
    EXPECT_TRUE(Has(console_command::Run("prm focus LearnMarginAdjust -5001"), "34013"));
    EXPECT_EQ(MPCHEAD_DataGet()->learn_margin_adjust, -5000);
    // LearnSkip accepts 1 and refuses 2, keeping 1.
    EXPECT_TRUE(Has(console_command::Run("prm focus LearnSkip 1"), "changed"));
    EXPECT_EQ(MPCHEAD_DataGet()->learn_skip, 1);
    EXPECT_TRUE(Has(console_command::Run("prm focus LearnSkip 2"), "34013"));
    EXPECT_EQ(MPCHEAD_DataGet()->learn_skip, 1);
    // BaseThickness 1300 is accepted and copied into the record.
    EXPECT_TRUE(Has(console_command::Run("prm focus BaseThickness 1300"), "changed"));
    EXPECT_EQ(MPCHEAD_DataGet()->base_thickness, 1300);
}

} // namespace
