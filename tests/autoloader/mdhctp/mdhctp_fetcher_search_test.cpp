// The fetcher's sensor searches on the stepper board, with its position
// sensors placed along the carriage's travel: the home and away park
// searches in fine steps, the calibration of the plate-width window and the
// plate-width measurement.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "board/smc/smc.h"
#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "mdhctp_cassette_fixture.h"
#include "support/stepper_board.h"

namespace {

using namespace cassette_test;

constexpr u16 P = MDHCTP_FETCHER;
constexpr u16 BOARD = 0x30;
constexpr u16 BASE = 0x700;
constexpr double AWAY_PARK = 1000.0;
constexpr double FAR_END = 5000.0; // beyond any travel: a window open on that side
constexpr u32 TICKS = 60000;

const SmcMotorHandle* Motor() {
    return MDHCTP_Steppers[MDHCTP_MOTOR_FETCHER].motor;
}

// An initialised fetcher on the stepper board, simulation off, panels
// closed, the plate-width sensor fitted; the carriage at `start` mm.
struct Carriage {
    Carriage() {
        stepper_board::Attach();
        Boot(false);
        In("LT_SensorAccessPanelClosed", true);
        In("SSR_SensorBinDoorClosed", true);
        firmware_test::Advance(1);
        MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, true);
        MDHCTP_Fetcher = MdhctpFetcherState{};
        MDHCTP_MhAuto.fetcher_away_park_pos = AWAY_PARK;
        MDHCTP_MhAuto.hardware_config |= MDHCTP_HW_PLATE_WIDTH_SENSOR;
        EXPECT_EQ(VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, VBS_LEVEL_DEBUG), 0);
        divisor = stepper_board::Get(BOARD, BASE + SMC_REG_MICRO_DIVISOR);
        // The motor's scale, from a known position.
        EXPECT_EQ(SMC_PositionSetUnits(Motor(), 100.0), 0);
        s32 steps = 0;
        EXPECT_EQ(SMC_PositionGet(Motor(), &steps), 0);
        steps_per_mm = steps / 100.0;
    }
    ~Carriage() {
        io_points::DevicesStop();
        stepper_board::Detach();
    }
    Carriage(const Carriage&) = delete;
    Carriage& operator=(const Carriage&) = delete;

    // A new case: the carriage at `mm`, no sensors placed, no error.
    void Start(double mm) {
        io_points::DevicesStop();
        EXPECT_EQ(SMC_PositionSetUnits(Motor(), mm), 0);
        MDHCORE_ErrorSet(P, 0, 0);
        MDH_Processors[P].buttons = 0;
        firmware_test::ConsoleTake();
    }

    // `input` is on while the carriage stands within [from, to] mm.
    void Sensor(const char* input, double from, double to) const {
        io_points::Within(input, BOARD, BASE, Steps(from), Steps(to));
    }

    s32 Steps(double mm) const { return static_cast<s32>(mm * steps_per_mm); }

    double steps_per_mm = 0;
    u32 divisor = 0;
};

// Runs `fn` as the fetcher's command: its answer, with the error code and
// the buttons it recorded.
struct Outcome {
    u16 answer;
    u16 error;
    u32 buttons;
};
Outcome Act(bool (*fn)(), MDS_Arguments* a = nullptr) {
    Outcome out{0, 0, 0};
    out.answer = RunAs(
        P,
        [&] {
            const bool ok = fn();
            u16 code = 0;
            MDHCORE_ErrorGet(P, &code, &out.buttons);
            out.error = ERR_ParamErrorCodeGet(code);
            return ok;
        },
        a, TICKS);
    return out;
}

// The carriage's position as the firmware reads it, in mm.
double Position() {
    double at = -1.0;
    EXPECT_EQ(SMC_PositionGetUnits(Motor(), &at), 0);
    return at;
}

// Go commands the fetcher motor has taken so far.
u32 Gos() {
    std::istringstream words(stepper_board::CommandsOf(BOARD, BASE));
    u32 n = 0;
    for (u32 word = 0; words >> word;)
        n += word == SMC_WORD_GO ? 1 : 0;
    return n;
}

// After a search the motor is back at its own micro-step rate, with nothing
// left saved.
void ExpectOwnRate(const Carriage& carriage, const std::string& label) {
    EXPECT_EQ(MDHCTP_Fetcher.saved_micro_step, 0u) << label;
    EXPECT_EQ(stepper_board::Get(BOARD, BASE + SMC_REG_MICRO_DIVISOR), carriage.divisor) << label;
}

TEST(MdhctpFetcherSearch, TheParkMovesSearchInFineStepsUntilTheirSensorAndFailWithoutIt) {
    struct Case {
        const char* label;
        bool (*move)();
        const char* sensor;
        double from, to; // where the sensor sees the carriage
        u16 error;       // 0: found
        double at;       // where the carriage then stands (the counter's reading)
        u32 moves;       // the park move and the searches
    };
    // Home park: +25 from 268, then -50, +75, -100 from where each search
    // ended; away park: -25 from the park position, then +100. A found
    // away sensor sets the counter to the park position.
    const Case cases[] = {
        {"home park, on the spot", MDHCTPFETCHER_HomeParkMove, "FET_SensorSafeHome", 267, 269, 0,
         268, 1},
        {"home park, first search", MDHCTPFETCHER_HomeParkMove, "FET_SensorSafeHome", 285, 290, 0,
         285, 2},
        {"home park, last search", MDHCTPFETCHER_HomeParkMove, "FET_SensorSafeHome", 200, 235, 0,
         235, 5},
        {"home park, no sensor", MDHCTPFETCHER_HomeParkMove, "FET_SensorSafeHome", -900, -800,
         MDH_ERR_SENSOR_NOT_REACHED, 218, 5},
        {"away park, back", MDHCTPFETCHER_AwayParkMove, "FET_SensorSafeAway", 980, 990, 0,
         AWAY_PARK, 2},
        {"away park, forward", MDHCTPFETCHER_AwayParkMove, "FET_SensorSafeAway", 1010, 1015, 0,
         AWAY_PARK, 3},
        {"away park, no sensor", MDHCTPFETCHER_AwayParkMove, "FET_SensorSafeAway", -900, -800,
         MDH_ERR_SENSOR_NOT_REACHED, 1075, 3},
    };
    Carriage carriage;
    for (const Case& c : cases) {
        carriage.Start(100.0);
        carriage.Sensor(c.sensor, c.from, c.to);
        firmware_test::Advance(2);
        const u32 before = Gos();
        const Outcome out = Act(c.move);
        EXPECT_EQ(out.answer, c.error == 0 ? 1 : c.error) << c.label;
        EXPECT_EQ(Gos() - before, c.moves) << c.label;
        // Stopped within a step or two of the search's speed.
        EXPECT_NEAR(Position(), c.at, 1.0) << c.label;
        ExpectOwnRate(carriage, c.label);
    }
}

TEST(MdhctpFetcherSearch, TheWidthWindowIsCalibratedOnTheDecksEdgesAndCheckedForItsSize) {
    struct Case {
        const char* label;
        double top, bottom; // the deck's edges the sensor sees
        u16 calibrated;     // the calibration's answer
        u16 verified;       // the check's answer
        double measure;     // the measure position that follows
    };
    const Case cases[] = {
        {"a wide window", 130, 180, 1, 1, 135},
        {"close to the centre", 150, 170, 1, 45832, 155},
        {"no top edge", 90, 180, 40243, 0, 0},
        {"no bottom edge", 130, 210, 40243, 0, 0},
    };
    Carriage carriage;
    for (const Case& c : cases) {
        carriage.Start(300.0);
        carriage.Sensor("FET_SensorPlateWidth", -FAR_END, c.top);
        carriage.Sensor("FET_SensorPlateWidth", c.bottom, FAR_END);
        firmware_test::Advance(2);
        const Outcome out = Act(MDHCTPFETCHER_WidthWindowCalibrate);
        EXPECT_EQ(out.answer, c.calibrated) << c.label;
        ExpectOwnRate(carriage, c.label);
        if (c.calibrated != 1) {
            EXPECT_NE(out.buttons & MDH_BUTTON_RELEASE, 0u) << c.label;
            continue;
        }
        EXPECT_NEAR(MDHCTP_Fetcher.window_top, c.top, 1.0) << c.label;
        EXPECT_NEAR(MDHCTP_Fetcher.window_bottom, c.bottom, 1.0) << c.label;
        const std::string shown = firmware_test::ConsoleTake();
        EXPECT_NE(shown.find("Fetcher plate width measure window away (bottom) edge = "),
                  std::string::npos)
            << shown;
        EXPECT_EQ(Act(MDHCTPFETCHER_CalibrationVerify).answer, c.verified) << c.label;
        EXPECT_EQ(Act(MDHCTPFETCHER_MeasurePositionMove).answer, 1) << c.label;
        EXPECT_NEAR(MDHCTP_Fetcher.measure_position, c.measure, 1.0) << c.label;
        EXPECT_NEAR(Position(), c.measure, 1.0) << c.label;
    }
}

TEST(MdhctpFetcherSearch, ThePlateWidthIsMeasuredWhereThePlateTripsTheSensorWithinTheWindow) {
    struct Case {
        const char* label;
        double edge;   // the plate trips the sensor from here on
        u16 error;     // 0: measured
        double offset; // the plate drop offset
        u32 moves;
    };
    // The window of 127 to 177 mm: the search runs from the measure
    // position 135 to 172.
    const Case cases[] = {
        {"short of the centre", 140, 0, -12, 1},
        {"past the centre", 160, 0, 8, 1},
        {"beyond the search's end", 175, 45831, 0, 1},
        {"already at the start", 130, 45830, 0, 0},
    };
    Carriage carriage;
    for (const Case& c : cases) {
        carriage.Start(135.0);
        MDHCTP_Fetcher.measure_position = 135.0;
        MDHCTP_Fetcher.plate_drop_offset = 99.0;
        carriage.Sensor("FET_SensorPlateWidth", c.edge, FAR_END);
        firmware_test::Advance(2);
        const u32 before = Gos();
        MDS_Arguments a = Arguments(3);
        const Outcome out = Act(MDHCTPFETCHER_PlateWidthMeasure, &a);
        EXPECT_EQ(Gos() - before, c.moves) << c.label;
        ExpectOwnRate(carriage, c.label);
        EXPECT_NEAR(MDHCTP_Fetcher.plate_drop_offset, c.offset, 1.0) << c.label;
        const std::string shown = firmware_test::ConsoleTake();
        if (c.error == 0) {
            EXPECT_EQ(out.answer, 1) << c.label;
            EXPECT_NE(shown.find("Plate width sensor tripped at "), std::string::npos) << shown;
            EXPECT_NE(shown.find(" mm (cassette 3)\n"), std::string::npos) << shown;
            continue;
        }
        EXPECT_NE(out.answer, 1) << c.label;
        EXPECT_EQ(out.error, c.error) << c.label;
        EXPECT_NE(out.buttons & MDH_BUTTON_RELEASE, 0u) << c.label;
        if (c.error == 45831) {
            EXPECT_NE(shown.find("at the measure end position 172.000, unable to measure plate"),
                      std::string::npos)
                << shown;
            EXPECT_NEAR(Position(), 172.0, 1.0) << c.label;
        }
    }
}

// The initial park is the fetcher's first motion after a start: it runs
// with the fetcher's currents like every other motion.
TEST(MdhctpFetcherSearch, TheInitialParkAsTheFirstMotionRunsToTheHomeSensor) {
    struct Case {
        const char* label;
        double from, to; // where the home park sensor sees the carriage
        u32 moves;
    };
    const Case cases[] = {
        {"on its way", 500, 510, 1},
        {"already there", 90, 110, 0},
    };
    Carriage carriage;
    for (const Case& c : cases) {
        carriage.Start(100.0);
        carriage.Sensor("FET_SensorSafeHome", c.from, c.to);
        firmware_test::Advance(2);
        const u32 before = Gos();
        EXPECT_EQ(Act(MDHCTPFETCHER_AwayOrHomePark).answer, 1) << c.label;
        EXPECT_EQ(Gos() - before, c.moves) << c.label;
        // The counter now reads the home park position.
        EXPECT_NEAR(Position(), 268.0, 0.01) << c.label;
    }
}

} // namespace
