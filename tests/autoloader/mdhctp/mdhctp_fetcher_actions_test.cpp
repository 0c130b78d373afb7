// The fetcher's actions: its safe check for the cassette unit, the
// slipsheet vacuum on a simulated machine, the plate-width window check,
// the measure position and the handoff position.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "board/smc/smc.h"
#include "mdhctp_cassette_fixture.h"
#include "support/stepper_board.h"

namespace {

using namespace cassette_test;

// These tests drive the fetcher's actions in its processor context with RunAs, or send console
// codes with Send and wait with Await. They set the shared MDHCTP_Fetcher state directly, and the
// measure-position test puts it back. The motion tests build a Carriage at their start: it
// attaches the emulated stepper board at FETCHER_BOARD/FETCHER_BASE, closes the panels, marks the
// fetcher initialised and resets its state, and its destructor clears any injected miss and
// detaches the board. Gos counts the GO words in the board's log as evidence that a motion
// started.
constexpr u16 P = MDHCTP_FETCHER;

TEST(MdhctpFetcherActions, TheSafeCheckReadsTheMirrorWithoutTouchingTheFetchersError) {
    Boot(false);
    // The preset error 40203 shows that the safe check leaves the fetcher's own error untouched.
    MDHCORE_ErrorSet(P, 40203, MDHCTP_BUTTONS_ALL);
    for (bool in : {true, false}) {
        io_points::InputSet("PL_SensorSSMirrorIn", in);
        firmware_test::Advance(1);
        // With the mirror in, the check answers 0; with it out, it answers 45809.
        EXPECT_EQ(MDHCTPFETCHER_SafeEnsure(), in ? 0 : 45809);
        u16 code = 0;
        u32 buttons = 0;
        MDHCORE_ErrorGet(P, &code, &buttons);
        EXPECT_EQ(code, 40203);
        EXPECT_EQ(buttons, MDHCTP_BUTTONS_ALL);
    }
    Simulate(true);
    // With simulation on, the check answers 0 even though the mirror was last set out.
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
    // 111.9–152.1 passes while 100–152 and 152–200 fail, so a window edge sitting exactly on 152
    // is refused. 130–169.9 and an inverted window also fail.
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
    // MDHCTP_Fetcher is shared, so its state is reset for later tests.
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

namespace {

constexpr u16 FETCHER_BOARD = 0x30;
constexpr u16 FETCHER_BASE = 0x700;
constexpr u16 MICRO_STEP_REGISTER = SMC_REG_MICRO_DIVISOR;

// A fetcher on the stepper board, initialised, its panels closed.
struct Carriage {
    Carriage() {
        stepper_board::Attach();
        Boot(false);
        io_points::InputSet("LT_SensorAccessPanelClosed", true);
        io_points::InputSet("SSR_SensorBinDoorClosed", true);
        firmware_test::Advance(1);
        MDHCORE_FlagSet(MDHCTP_FETCHER, MDH_FLAG_INITIALIZED, true);
        // Resetting the fetcher's state gives each Carriage a clean start.
        MDHCTP_Fetcher = MdhctpFetcherState{};
    }
    ~Carriage() {
        stepper_board::MissSet(FETCHER_BOARD, FETCHER_BASE, 0, 0);
        stepper_board::Detach();
    }
    // Copying is deleted, so the board is detached only once.
    Carriage(const Carriage&) = delete;
    Carriage& operator=(const Carriage&) = delete;
};

// Go commands the fetcher motor has taken so far.
u32 Gos() {
    std::istringstream words(stepper_board::CommandsOf(FETCHER_BOARD, FETCHER_BASE));
    u32 n = 0;
    for (u32 word = 0; words >> word;)
        n += word == SMC_WORD_GO ? 1 : 0;
    return n;
}

TEST(MdhctpFetcherMotion, AMoveThatMissesIsRetriedTwiceThenFailsWith45833) {
    struct Case {
        u32 misses;
        u16 answer;
        u32 moves;
    };
    // A miss of 100000 steps lies far beyond the 1 mm the check allows.
    const Case cases[] = {{0, 1, 1}, {2, 1, 3}, {3, 45833, 3}};
    Carriage carriage;
    for (const Case& c : cases) {
        const u32 before = Gos();
        stepper_board::MissSet(FETCHER_BOARD, FETCHER_BASE, 100000, c.misses);
        EXPECT_EQ(RunAs(MDHCTP_FETCHER, MDHCTPFETCHER_SliderEngagePositionMove), c.answer)
            << c.misses;
        EXPECT_EQ(Gos() - before, c.moves)
            << c.misses << " " << stepper_board::CommandsOf(FETCHER_BOARD, FETCHER_BASE);
        // The error is cleared so the next case starts without a fault.
        MDHCORE_ErrorSet(MDHCTP_FETCHER, 0, 0);
    }
}

TEST(MdhctpFetcherMotion, FineStepsFailWithAnErrorWhenTheBoardReportsNoMicroStepRate) {
    Carriage carriage;
    // With the divisor register at 0, entering fine steps answers 40001 and saved_micro_step stays
    // 0; with it at 8, entering and leaving both pass.
    stepper_board::Set(FETCHER_BOARD, FETCHER_BASE + MICRO_STEP_REGISTER, 0);
    // The controller's "software error": no position is scaled by a zero.
    EXPECT_EQ(RunAs(MDHCTP_FETCHER, MDHCTPFETCHER_FineStepEnter), 40001);
    EXPECT_EQ(MDHCTP_Fetcher.saved_micro_step, 0u);
    stepper_board::Set(FETCHER_BOARD, FETCHER_BASE + MICRO_STEP_REGISTER, 8);
    EXPECT_EQ(RunAs(MDHCTP_FETCHER,
                    [] { return MDHCTPFETCHER_FineStepEnter() && MDHCTPFETCHER_FineStepLeave(); }),
              1);
}

TEST(MdhctpFetcherMotion, WithoutTheWidthSensorTheWindowKeepsItsStartAndNoOffsetIsMeasured) {
    Carriage carriage;
    const u32 before = Gos();
    // Without the width-sensor bit, the window is set to 127–177 and the drop offset to 0, and no
    // GO is issued.
    MDHCTP_MhAuto.hardware_config &= ~MDHCTP_HW_PLATE_WIDTH_SENSOR;
    MDHCTP_Fetcher.window_top = 100.0;
    MDHCTP_Fetcher.plate_drop_offset = 3.0;
    EXPECT_EQ(RunAs(MDHCTP_FETCHER, MDHCTPFETCHER_WidthWindowCalibrate), 1);
    EXPECT_EQ(RunAs(MDHCTP_FETCHER, MDHCTPFETCHER_PlateWidthMeasure), 1);
    EXPECT_DOUBLE_EQ(MDHCTP_Fetcher.window_top, 127.0);
    EXPECT_DOUBLE_EQ(MDHCTP_Fetcher.window_bottom, 177.0);
    EXPECT_DOUBLE_EQ(MDHCTP_Fetcher.plate_drop_offset, 0.0);
    EXPECT_EQ(Gos(), before);
}

} // namespace

namespace {

TEST(MdhctpFetcherMotion, TheHardwareResetPutsTheMotorBackIntoItsControlMode) {
    Carriage carriage;
    EXPECT_EQ(RunAs(MDHCTP_FETCHER, MDHCTPFETCHER_HardwareReset), 1);
    const std::string words = stepper_board::CommandsOf(FETCHER_BOARD, FETCHER_BASE);
    EXPECT_NE((" " + words + " ").find(" " + std::to_string(SMC_WORD_HARDWARE_RESET) + " "),
              std::string::npos)
        << words;
}

// The fetcher's position read back from the motor, in mm.
double Position() {
    double at = -1.0;
    EXPECT_EQ(SMC_PositionGetUnits(MDHCTP_Steppers[MDHCTP_MOTOR_FETCHER].motor, &at), 0);
    return at;
}

TEST(MdhctpFetcherMotion, APlateIsCarriedOverTheSlipsheetSensorOnlyWhileItIsHeld) {
    Carriage carriage;
    MDS_Arguments a = Arguments(2); // 500 mm sub-scan
    In("FET_SensorPlate", true);
    firmware_test::Advance(1);
    EXPECT_EQ(RunAs(MDHCTP_FETCHER, MDHCTPFETCHER_SsSensorPositionMoveStep, &a), 1);
    // Holding the plate, the carriage stops at 1545 mm.
    EXPECT_NEAR(Position(), 1545.0, 0.01);

    // Lost on the way: the operator looks under the bin cover.
    In("FET_SensorPlate", false);
    firmware_test::Advance(1);
    // A plate lost on the way answers 45824, starts the door wait and sets the abort fault.
    EXPECT_EQ(RunAs(MDHCTP_FETCHER, MDHCTPFETCHER_SsSensorPositionMoveStep, &a), 45824);
    EXPECT_EQ(MDHCTP_DoorWait.waiting, 1);
    EXPECT_TRUE(MDHCORE_FlagGet(MDHCTP_FETCHER, MDH_FLAG_ABORT_FAULT));
}

TEST(MdhctpFetcherMotion,
     APlateRecordedOnTheFetcherIsStuckBeyondTheSlipsheetSensorElseInThePanels) {
    struct Case {
        double position;
        bool plate;
        u16 answer;
    };
    // A plate seen beyond 1545 (at 1546) answers 45829, while one at 1544 or with no plate seen
    // answers 45823.
    const Case cases[] = {{1546.0, true, 45829}, {1544.0, true, 45823}, {1546.0, false, 45823}};
    Carriage carriage;
    ASSERT_TRUE(MDHCTPUTIL_MediaOnFetcherSet(MDHCTP_FETCHER, true));
    for (const Case& c : cases) {
        ASSERT_EQ(SMC_PositionSetUnits(MDHCTP_Steppers[MDHCTP_MOTOR_FETCHER].motor, c.position), 0);
        In("FET_SensorPlate", c.plate);
        firmware_test::Advance(1);
        MDS_Arguments a = Arguments(2);
        EXPECT_EQ(RunAs(MDHCTP_FETCHER, MDHCTPFETCHER_PlateOnFetcherCheck, &a), c.answer)
            << c.position << c.plate;
    }
    // Nothing recorded on the fetcher: nothing to ask for.
    ASSERT_TRUE(MDHCTPUTIL_MediaOnFetcherSet(MDHCTP_FETCHER, false));
    // With nothing recorded on the fetcher, the check passes without setting the abort fault.
    EXPECT_EQ(RunAs(MDHCTP_FETCHER, MDHCTPFETCHER_PlateOnFetcherCheck), 1);
    EXPECT_FALSE(MDHCORE_FlagGet(MDHCTP_FETCHER, MDH_FLAG_ABORT_FAULT));
}

} // namespace

namespace {

std::vector<u16> g_reports;

// The motor's steps for `mm`, as the controller counts them.
s32 StepsOf(double mm) {
    const SmcMotorHandle* motor = MDHCTP_Steppers[MDHCTP_MOTOR_FETCHER].motor;
    EXPECT_EQ(SMC_PositionSetUnits(motor, 100.0), 0);
    s32 steps = 0;
    EXPECT_EQ(SMC_PositionGet(motor, &steps), 0);
    // The step count is truncated here, where the Z-stage helper rounds it.
    return static_cast<s32>(steps * mm / 100.0);
}

TEST(MdhctpFetcherMotion, HomingAnInitialisedFetcherThatLostStepsWarnsAndStillZeroes) {
    struct Case {
        bool initialised;
        double off;
        bool warned;
    };
    // An initialised fetcher warns at 1.5 mm off but not at 0.9, so the limit lies between the
    // two; an uninitialised one never warns.
    const Case cases[] = {{true, 1.5, true}, {true, 0.9, false}, {false, 1.5, false}};
    Carriage carriage;
    ERR_ReportHookSet(
        [](u16 code, u16, const uword*) { g_reports.push_back(ERR_ParamErrorCodeGet(code)); });
    for (const Case& c : cases) {
        g_reports.clear();
        MDHCORE_FlagSet(MDHCTP_FETCHER, MDH_FLAG_INITIALIZED, c.initialised);
        // Clearing homed first shows that the home sets it again.
        MDHCTP_Fetcher.homed = 0;
        // The home sensor is found `off` mm from where the counter says.
        stepper_board::MissSet(FETCHER_BOARD, FETCHER_BASE, StepsOf(c.off), 1);
        EXPECT_EQ(RunAs(MDHCTP_FETCHER, MDHCTPFETCHER_HomeMove), 1) << c.off;
        const bool warned = std::find(g_reports.begin(), g_reports.end(),
                                      MDHCTP_ERR_LOSING_STEPS) != g_reports.end();
        EXPECT_EQ(warned, c.warned) << c.initialised << " " << c.off;
        EXPECT_NEAR(Position(), 0.0, 0.001);
        EXPECT_EQ(MDHCTP_Fetcher.homed, 1);
    }
}

} // namespace

namespace {

TEST(MdhctpFetcherMotion, TheConsolesJogAndMoveTakeMicronsAndMicronsPerSecond) {
    Carriage carriage;
    ASSERT_EQ(SMC_PositionSetUnits(MDHCTP_Steppers[MDHCTP_MOTOR_FETCHER].motor, 100.0), 0);
    struct Case {
        u16 code;
        s32 value, velocity;
        const char* shown;
        double position;
    };
    // Distances and speeds are in micrometres, and a speed of 0 leaves the speed off the printed
    // line. From 100 mm, a jog of +12.5 gives 112.5 and a jog of −2.5 gives 110.
    const Case cases[] = {
        {12852, 12500, 0, "Fetcher jog 12.500 mm\n", 112.5},
        {12852, -2500, 50000, "Fetcher jog -2.500 mm at 50.000 mm/s\n", 110.0},
        {12857, 300000, 100000, "Fetcher move to 300.000 mm at 100.000 mm/s\n", 300.0},
        {12857, 250000, 0, "Fetcher move to 250.000 mm\n", 250.0},
    };
    for (const Case& c : cases) {
        s32 data[2] = {c.value, c.velocity};
        MDS_Arguments a = Arguments(2);
        a.motion_parameters = data;
        firmware_test::ConsoleTake();
        ASSERT_EQ(Send(MDHCTP_FETCHER, c.code, &a), 0);
        ASSERT_TRUE(Await(MDHCTP_FETCHER)) << c.shown;
        EXPECT_EQ(FinalOf(MDHCTP_FETCHER)->code, 1) << c.shown;
        const std::string shown = firmware_test::ConsoleTake();
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
        // Within the motor's step.
        EXPECT_NEAR(Position(), c.position, 0.2) << c.shown;
    }
    // A jog without its numbers is refused.
    MDS_Arguments a = Arguments(2);
    // Without motion_parameters, the jog answers MDH_ERR_PARAMETER_COUNT.
    ASSERT_EQ(Send(MDHCTP_FETCHER, 12852, &a), 0);
    ASSERT_TRUE(Await(MDHCTP_FETCHER));
    EXPECT_EQ(FinalOf(MDHCTP_FETCHER)->code, MDH_ERR_PARAMETER_COUNT);
}

} // namespace

namespace {

TEST(MdhctpFetcherMotion, APlateLostOnTheWayToTheHandoffIsLookedForUnderTheHood) {
    Carriage carriage;
    MDS_Arguments a = Arguments(2);
    In("FET_SensorPlate", true);
    firmware_test::Advance(1);
    // Holding the plate, the move passes beyond 1000 mm without a door wait.
    EXPECT_EQ(RunAs(MDHCTP_FETCHER, MDHCTPFETCHER_HandoffSingleMove, &a), 1);
    EXPECT_EQ(MDHCTP_DoorWait.waiting, 0);
    EXPECT_GT(Position(), 1000.0);

    // Back at the home park position, the plate drops off early in the move:
    // the sensor goes on and, five ticks later, off again.
    ASSERT_EQ(SMC_PositionSetUnits(MDHCTP_Steppers[MDHCTP_MOTOR_FETCHER].motor, 268.0), 0);
    io_points::Toggle("FET_SensorPlate", 5, 2);
    firmware_test::Advance(5);
    // The lost plate answers 45825 and starts the door wait.
    EXPECT_EQ(RunAs(MDHCTP_FETCHER, MDHCTPFETCHER_HandoffSingleMove, &a), 45825);
    EXPECT_EQ(MDHCTP_DoorWait.waiting, 1);
    // Stops the toggling input so it does not carry into later tests.
    io_points::DevicesStop();
}

} // namespace
