// Carriage plotting in the booted firmware, in simulated time: swaths of
// the simulated carriage one drum revolution apart, the imaging window with
// hold-off and extra swaths, the image start, the swath interrupt of a real
// carriage (raised on data-path source 1) and its errors, the move towards
// the next plot, and the carriage's answers that belong to one sequence.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/lca/lca.h"
#include "host/board.h"
#include "host/lca_model.h"
#include "plot/crg/crg_private.h"
#include "plot/mpc/mpc_car_private.h"
#include "plot/mpcmot/mpcmot_fixture.h"
#include "product/ctp/ctp_private.h"

namespace {

using namespace mpcmot_test;

u16 PlotControl() {
    return HOST_Reg16Read(LCA_PlotControlGet());
}

// ---- Swaths of the simulated carriage -----------------------------------------------------------

// What each swath's step saw: the current swath after the window was set,
// whether imaging was on, the last-image check and the tick.
struct SwathSeen {
    u32 swath;
    bool imaging;
    bool last_image;
    UNSIGNED tick;
};
std::vector<SwathSeen> g_swaths;
bool g_last_image;

u16 F_LastImage(MsgRecord*, u32) {
    g_last_image = true;
    return 0;
}

u16 F_SwathSeen(MsgRecord*, u32) {
    g_swaths.push_back({MPCCAR_DataGet()->swath, (PlotControl() & MPCCAR_IMAGING) != 0,
                        g_last_image, NU_Retrieve_Clock()});
    g_last_image = false;
    return 0;
}

// The carriage part of the plot's per-swath step, and a record of it.
constexpr MPC_SequenceAction kSwathStep[] = {
    {F_SwathSeen, 0, 0, MPC_CONTINUE},
    {MPCCTPCAR_ImagingWindowSet, 0, 0, MPC_CONTINUE},
    {MPCCTPCAR_LastImageSwathCheck, 0, LAST_IMAGE_SWATH, MPC_CONTINUE},
    {MPCCAR_SwathIncrement, 0, LAST_SWATH, MPC_STOP},
    {},
};
constexpr MPC_SequenceAction kLastImage[] = {{F_LastImage, 0, 0, MPC_CONTINUE}, {}};

MPC_SequenceStep g_plot_steps[] = {
    {"swath", kSwathStep, 0, MPC_Lanes(SWATH_COUNT_INCREMENT)},
    {"last image", kLastImage, 0, MPC_Lanes(LAST_IMAGE_SWATH)},
    {"last swath", kRecord, 0, MPC_Lanes(LAST_SWATH)},
    {"plot ready", kRecord, 0, MPC_Lanes(CARRIAGE_PLOT_READY)},
    {},
};

void SelectPlotSteps() {
    g_swaths.clear();
    g_posted.clear();
    g_last_image = false;
    firmware_test::InTask([] {
        if (MPCCORE_Data.steps != nullptr) {
            MPCCORE_SequenceReset(nullptr, 0);
        }
        MPCCORE_SequenceSelect(MPC_SEQ_PLOT);
        MPCCORE_Data.steps = g_plot_steps;
        MPC_ModuleDirectory[MPC_DIR_REQUEST] = &g_request;
    });
}

// Sets a plot of `total` swaths up and runs it until its last swath.
void SwathsRun(u32 total, u32 hold_off, u32 extra) {
    SelectPlotSteps();
    MPCDP_Data& dp = *MPCDP_DataGet();
    dp.total_swaths = total;
    dp.hold_off_swaths = hold_off;
    dp.extra_swaths = extra;
    ASSERT_EQ(Act(MPCCAR_PlotInitialize, SWATH_COUNT_INCREMENT), 0);
    ASSERT_EQ(Act(MPCCAR_PlotRun, CARRIAGE_PLOT_READY), 0);
    for (int tick = 0; tick < 200 && MPCCAR_DataGet()->plot_running != 0; ++tick) {
        firmware_test::Advance(1);
    }
}

// At 300 RPM a swath lasts 4 ticks. The hold-off swath and the extra swath
// keep imaging off; the swath after the image's last one ends imaging, and
// the carriage's plot ends one swath later.
TEST(MpcCarSwaths, ComeOneDrumRevolutionApartAndOpenAndCloseTheImagingWindow) {
    Boot();
    MPCDRUM_DataGet()->drum_speed = 300000;
    SwathsRun(4, 1, 1);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Last image swath completed\n"));
    ASSERT_EQ(g_swaths.size(), 6u);
    const bool imaging[] = {false, true, true, false, false, false};
    for (std::size_t i = 0; i < g_swaths.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_swaths[i].swath, i);
        if (i + 1 < g_swaths.size()) {
            // The state the window left behind is seen at the next swath.
            EXPECT_EQ(g_swaths[i + 1].imaging, imaging[i]);
            EXPECT_EQ(g_swaths[i + 1].tick - g_swaths[i].tick, 4u);
        }
    }
    // The last image swath is the one after N - X.
    EXPECT_FALSE(g_swaths[4].last_image);
    EXPECT_TRUE(g_swaths[5].last_image);
    EXPECT_EQ(Events(), (std::vector<u32>{CARRIAGE_PLOT_READY, LAST_SWATH}));
    EXPECT_EQ(MPCCAR_DataGet()->plot_running, 0);
    EXPECT_EQ(PlotControl() & (MPCCAR_RUN_A | MPCCAR_RUN_B), 0);
}

// Plot set-up: the run bits and, for this product, imaging held off while
// swaths are to be held.
TEST(MpcCarSwaths, PlotSetUpSetsTheRunBitsAndHoldsImagingOff) {
    Boot();
    for (const u32 hold_off : {0u, 2u}) {
        SCOPED_TRACE(hold_off);
        SelectPlotSteps();
        MPCDP_DataGet()->total_swaths = 4;
        MPCDP_DataGet()->hold_off_swaths = hold_off;
        firmware_test::ConsoleTake();
        ASSERT_EQ(Act(MPCCAR_PlotInitialize, SWATH_COUNT_INCREMENT), 0);
        const std::string out = firmware_test::ConsoleTake();
        EXPECT_TRUE(Has(out, "Number of swaths           = 4\n"));
        EXPECT_TRUE(Has(out, "Carriage startup distance  = "));
        const u16 control = PlotControl();
        EXPECT_EQ(control & (MPCCAR_RUN_A | MPCCAR_PLOT_SYNC), MPCCAR_RUN_A | MPCCAR_PLOT_SYNC);
        EXPECT_EQ((control & MPCCAR_IMAGING) != 0, hold_off == 0);
        EXPECT_EQ(MPCCAR_DataGet()->plot_running, 1);
        EXPECT_EQ(MPCCAR_DataGet()->swath_event, SWATH_COUNT_INCREMENT);
    }
}

// One drum revolution at the plot's speed, in ticks, never under 2; a drum
// slower than 1 RPM divides by nothing.
TEST(MpcCarSwaths, APeriodIsOneRevolutionAndAtLeastTwoTicks) {
    Boot();
    const struct {
        u32 speed;
        UNSIGNED ticks;
    } cases[] = {{300000, 4}, {600000, 2}, {1200000, 2}, {999, 1201}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        SelectPlotSteps();
        MPCDRUM_DataGet()->drum_speed = c.speed;
        MPCDP_DataGet()->total_swaths = 2;
        ASSERT_EQ(Act(MPCCAR_PlotInitialize, SWATH_COUNT_INCREMENT), 0);
        ASSERT_EQ(Act(MPCCAR_PlotRun, CARRIAGE_PLOT_READY), 0);
        const UNSIGNED start = NU_Retrieve_Clock();
        firmware_test::Advance(c.ticks - 1);
        EXPECT_TRUE(g_swaths.empty());
        firmware_test::Advance(1);
        ASSERT_EQ(g_swaths.size(), 1u);
        EXPECT_EQ(g_swaths[0].tick - start, c.ticks);
        EndSequence();
    }
}

// ---- The image start ----------------------------------------------------------------------------

// The carriage starts the startup distance before the image; a start below
// 0 fails before any move.
TEST(MpcCarImageStart, BelowZeroFailsWithoutAMove) {
    Boot();
    SelectSteps();
    MPCCAR_Data& car = *MPCCAR_DataGet();
    car.edge_position = 10000;
    car.mshift_adjust = 0;
    car.startup_distance = 20000;
    MPCHEAD_DataGet()->image_start_offset = 9999;
    u16 status = Act(MPCCAR_ImageStartPosition, CARRIAGE_AT_IMAGE_START);
    ASSERT_EQ(CodeOf(status), 38110);
    uword args[ERR_ARG_WORDS] = {};
    ASSERT_TRUE(ERR_ParamErrorGet(&status, args));
    EXPECT_EQ(static_cast<s32>(args[0]), -1);
    Advance(20);
    EXPECT_TRUE(g_posted.empty());

    MPCHEAD_DataGet()->image_start_offset = 15000;
    firmware_test::ConsoleTake();
    ASSERT_EQ(Act(MPCCAR_ImageStartPosition, CARRIAGE_AT_IMAGE_START), 0);
    EXPECT_TRUE(
        Has(firmware_test::ConsoleTake(), "Starting image at carriage position 5000 microns\n"));
    EXPECT_EQ(car.image_start_position, 25000);
    EXPECT_TRUE(AwaitEvent(CARRIAGE_AT_IMAGE_START));
}

// An image whose end lies beyond the carriage's travel is refused.
TEST(MpcCarImageStart, AnImageEndBeyondTheTravelIsRefused) {
    Boot();
    SelectSteps();
    MPCCAR_DataGet()->edge_position = 2000000;
    MPCHEAD_DataGet()->image_end_offset = 143000;
    EXPECT_EQ(Act(MPCCTPCAR_ImageEndCheck), 0);
    MPCHEAD_DataGet()->image_end_offset = 143001;
    EXPECT_EQ(Act(MPCCTPCAR_ImageEndCheck), 38144);
}

// A move target outside the carriage's travel is refused, nothing moves.
TEST(MpcCarImageStart, NoMoveLeavesTheTravel) {
    Boot();
    SelectSteps();
    MPCCAR_Data& car = *MPCCAR_DataGet();
    MPCHEAD_DataGet()->focus_start_offset = 0;
    for (const s32 edge : {-1, 2143001}) {
        car.edge_position = edge;
        EXPECT_EQ(Act(MPCCAR_FocusLearnToStart, CARRIAGE_AT_FOCUS1), CRG_UNREACHABLE) << edge;
    }
    Advance(20);
    EXPECT_TRUE(g_posted.empty());
}

// ---- The swath interrupt of a real carriage
// -------------------------------------------------------

void SwathInterrupt() {
    HOST_LcaIrqPendingSet(MPCCAR_SWATH_BIT);
    HOST_InterruptRaise(LCA_VECTOR);
    firmware_test::RunUntilIdle();
}

void ControllerState(u32 state) {
    CRG_RegisterWrite(CRG_REG_CONTROL,
                      (CRG_RegisterRead(CRG_REG_CONTROL) & ~CRG_CONTROL_STATE) | state);
}

// A completed swath posts the swath event; the controller's plot error
// posts ABORT with it.
TEST(MpcCarSwathInterrupt, ASwathPostsItsEventAndAnErrorAborts) {
    Boot();
    SelectSteps();
    MPCDP_DataGet()->total_swaths = 4;
    ASSERT_EQ(Act(MPCCAR_PlotInitialize, SWATH_COUNT_INCREMENT), 0);
    ASSERT_EQ(Act(MPCCAR_PlotRun, CARRIAGE_PLOT_READY), 0);
    MPCCAR_Data& car = *MPCCAR_DataGet();
    car.simulated = 0;
    ASSERT_TRUE(AwaitEvent(CARRIAGE_PLOT_READY));
    g_posted.clear();

    ControllerState(3); // a swath done
    SwathInterrupt();
    EXPECT_EQ(car.swath, 1u);
    EXPECT_EQ(g_posted, (std::vector<Posted>{{SWATH_COUNT_INCREMENT, 0, NU_Retrieve_Clock()}}));
    // A real carriage's swath step leaves the counting to the interrupt.
    EXPECT_EQ(Act(MPCCAR_SwathIncrement), 0);
    EXPECT_EQ(car.swath, 1u);

    g_posted.clear();
    ControllerState(0);
    g_crg.plot.error = CRG_PLOT_ABORTED;
    SwathInterrupt();
    EXPECT_EQ(g_posted, (std::vector<Posted>{{ABORT, CRG_PLOT_ABORTED, NU_Retrieve_Clock()}}));
    // Reported once: the same error at the next interrupt is not posted again.
    SwathInterrupt();
    EXPECT_EQ(g_posted.size(), 1u);
}

// A whole plot whose carriage reports an error at a swath ends with that
// error.
TEST(MpcCarSwathInterrupt, ASwathErrorAbortsTheWholePlot) {
    Boot();
    mpchead_test::g_heard.clear();
    ASSERT_EQ(Call([] {
                  return MPC_PlotStart(1, &mpchead_test::g_params, &mpchead_test::g_progress, 0,
                                       mpchead_test::F_Client);
              }),
              0);
    for (int tick = 0; tick < 2400 && !Has(mpchead_test::g_heard, "5105"); ++tick) {
        firmware_test::Advance(1);
    }
    ASSERT_TRUE(Has(mpchead_test::g_heard, "5105"));
    MPCCAR_DataGet()->simulated = 0;
    g_crg.plot.error = CRG_PLOT_ABORTED;
    SwathInterrupt();
    for (int tick = 0; tick < 600 && !mpchead_test::Idle(); ++tick) {
        firmware_test::Advance(1);
    }
    EXPECT_EQ(mpchead_test::g_heard, "5101 5102 5103 5105 error 43310");
    EXPECT_EQ(MPCCAR_DataGet()->plot_running, 0);
}

// ---- The carriage's answers belong to their sequence ------------------------------------------

// The run's answer completes its own sequence's step; arriving after that
// sequence ended it is dropped.
TEST(MpcCarAnswers, ARunAnswerAfterItsSequenceEndedIsDropped) {
    Boot();
    SelectSteps();
    MPCDP_DataGet()->total_swaths = 1;
    ASSERT_EQ(Act(MPCCAR_PlotInitialize, SWATH_COUNT_INCREMENT), 0);
    ASSERT_EQ(Act(MPCCAR_PlotRun, CARRIAGE_PLOT_READY), 0);
    EXPECT_TRUE(AwaitEvent(CARRIAGE_PLOT_READY, 20));

    SelectSteps();
    firmware_test::InTask([] {
        MPCCAR_PlotRun(nullptr, CARRIAGE_PLOT_READY);
        MPCCORE_SequenceReset(nullptr, 0);
        MPCCORE_SequenceSelect(MPC_SEQ_PLOT);
        MPCCORE_Data.steps = g_steps;
    });
    Advance(20);
    EXPECT_TRUE(g_posted.empty()) << g_posted.size();
}

// ---- The almost-done light ----------------------------------------------------------------------

// The light comes on at the swath that lies the plot-complete reminder (10 s)
// before the plot's end: at 300 RPM 50 swaths before it.
TEST(MpcCarStatusLight, ComesOnTheRemindersTimeBeforeTheEnd) {
    Boot();
    SelectSteps();
    firmware_test::InTask([] { CTP_StatusLights_Control(CTP_LIGHT_OFF, true); });
    MPCDP_DataGet()->total_swaths = 60;
    MPCDRUM_DataGet()->drum_speed = 300000;
    MPCCAR_DataGet()->swath = 9;
    firmware_test::ConsoleTake();
    EXPECT_EQ(Act(MPCCTPCAR_StatusLightCheck), 0);
    const std::string out = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(out, "Plot complete reminder:        10.000 ms\n")) << out;
    EXPECT_TRUE(Has(out, "Plot complete reminder swath:  10\n"));
    EXPECT_EQ(CTP_StatusLights_StateGet(), CTP_LIGHT_OFF);
    MPCCAR_DataGet()->swath = 10;
    EXPECT_EQ(Act(MPCCTPCAR_StatusLightCheck), 0);
    EXPECT_EQ(CTP_StatusLights_StateGet(), CTP_LIGHT_ALMOST_DONE);
}

// ---- The next plot ------------------------------------------------------------------------------

// After the plot the carriage heads for the next one; a step of the next
// plot that wants the same place sends no second move and hears the first
// one end.
TEST(MpcCarNextPlot, AStepWantingTheSamePlaceWaitsForTheMoveUnderWay) {
    Boot();
    SelectSteps();
    MPCCAR_Data& car = *MPCCAR_DataGet();
    car.edge_positions[0] = 300000;
    car.edge_searched = 1;
    g_crg.motion_held = 1;
    ASSERT_EQ(Act(MPCCAR_NextPlotPosition), 0);
    EXPECT_EQ(car.next_plot_active, 1);
    EXPECT_EQ(car.next_plot_target, 295000);

    SelectSteps();
    car.search_count = 0;
    car.edge_position = 300000;
    car.featureless = 0;
    car.away_search = 0;
    car.minimum_search_position = 0;
    car.maximum_search_position = 2000000;
    firmware_test::ConsoleTake();
    ASSERT_EQ(Act(MPCCAR_EdgeSearchPosition, CARRIAGE_EDGE_READY), 0);
    const std::string out = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(out, "Carriage already moving to search start position\n"));
    EXPECT_FALSE(Has(out, "Moving carriage to"));
    Advance(10);
    EXPECT_TRUE(g_posted.empty());
    g_crg.motion_held = 0;
    EXPECT_TRUE(AwaitEvent(CARRIAGE_EDGE_READY));
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Carriage move complete\n"));
    EXPECT_EQ(car.next_plot_active, 0);
    Advance(20);
    EXPECT_EQ(Events(), std::vector<u32>{CARRIAGE_EDGE_READY});
}

// Without a stored edge there is nowhere to go.
TEST(MpcCarNextPlot, NoStoredEdgeMeansNoMove) {
    Boot();
    SelectSteps();
    MPCCAR_DataGet()->edge_positions[0] = 0;
    MPCCAR_DataGet()->edge_searched = 1;
    firmware_test::ConsoleTake();
    ASSERT_EQ(Act(MPCCAR_NextPlotPosition), 0);
    EXPECT_TRUE(
        Has(firmware_test::ConsoleTake(), "No carriage position to move to for next plot\n"));
    EXPECT_EQ(MPCCAR_DataGet()->next_plot_active, 0);
}

} // namespace
