// The fetcher's actions: its safe check for the cassette unit, the
// slipsheet vacuum on a simulated machine, the plate-width window check,
// the measure position and the handoff position.

#include <gtest/gtest.h>

#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "mdhctp_cassette_fixture.h"

namespace {

using namespace cassette_test;

constexpr u16 P = MDHCTP_FETCHER;

TEST(MdhctpFetcherActions, TheSafeCheckReadsTheMirrorWithoutTouchingTheFetchersError) {
    Boot(false);
    MDHCORE_ErrorSet(P, 40203, MDHCTP_BUTTONS_ALL);
    for (bool in : {true, false}) {
        io_points::InputSet("PL_SensorSSMirrorIn", in);
        firmware_test::Advance(1);
        EXPECT_EQ(MDHCTPFETCHER_SafeEnsure(), in ? 0 : 45809);
        u16 code = 0;
        u32 buttons = 0;
        MDHCORE_ErrorGet(P, &code, &buttons);
        EXPECT_EQ(code, 40203);
        EXPECT_EQ(buttons, MDHCTP_BUTTONS_ALL);
    }
    Simulate(true);
    EXPECT_EQ(MDHCTPFETCHER_SafeEnsure(), 0);
}

TEST(MdhctpFetcherActions, TheSlipsheetVacuumComesOnOnASimulatedMachine) {
    Boot(true);
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_SsVacuumOn), 1);
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_SsVacuumOff), 1);
}

TEST(MdhctpFetcherActions, TheWidthWindowMustHoldTheMeasureCentreWithRoomToSpare) {
    struct Case {
        double top, bottom;
        u16 answer;
    };
    const Case cases[] = {
        {127.0, 177.0, 1},     {111.9, 152.1, 1},     {150.0, 140.0, 45832},
        {130.0, 169.9, 45832}, {152.0, 200.0, 45832}, {100.0, 152.0, 45832},
    };
    Boot(false);
    for (const Case& c : cases) {
        MDHCTP_Fetcher.window_top = c.top;
        MDHCTP_Fetcher.window_bottom = c.bottom;
        EXPECT_EQ(RunAs(P, MDHCTPFETCHER_CalibrationVerify), c.answer) << c.top << " " << c.bottom;
    }
}

TEST(MdhctpFetcherActions, TheMeasurePositionIsFiveBelowTheTopEdgeAndNoLessThan127) {
    const struct {
        double top, position;
    } cases[] = {{150.0, 155.0}, {110.0, 127.0}, {122.0, 127.0}, {127.0, 132.0}};
    for (const auto& c : cases) {
        MDHCTP_Fetcher.window_top = c.top;
        EXPECT_DOUBLE_EQ(MDHCTPFETCHER_MeasurePositionGet(), c.position) << c.top;
    }
    MDHCTP_Fetcher = MdhctpFetcherState{};
}

TEST(MdhctpFetcherActions, TheHandoffPositionCombinesCentreHalfPlateOffsetAndPinDistance) {
    // Centre 500 mm, a 400 mm plate, a 1.5 mm drop offset, the pins at
    // 300 mm and the media at 250 mm: 50 mm between them.
    const struct {
        bool right_to_left;
        double adjust, position;
    } cases[] = {{true, 0.0, 751.5}, {false, 0.0, 651.5}, {false, 3.0, 654.5}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(MDHCTPFETCHER_HandoffPositionCompute(500.0, 400000, 1.5, 300.0, 250000,
                                                              c.right_to_left, c.adjust),
                         c.position);
}

} // namespace
