// The load table with simulation off, on the stepper board: a model of the
// plate on the table whose plate length sensors and registration contacts
// follow the table's position, the registration search and check, the
// handshake with the engine, the stack-shift measurement and the sensor
// calibration, the start-button waits and the hold-to-run eject.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <sstream>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "board/smc/smc.h"
#include "framework/prm/prm.h"
#include "host/kernel.h"
#include "mdhctp_cassette_fixture.h"
#include "support/stepper_board.h"

namespace {

using namespace cassette_test;

constexpr u16 P = MDHCTP_LOAD_TABLE;
constexpr u16 BOARD = 0x31;
constexpr u16 BASE = 0x720;
constexpr double NEVER = -1e9;
constexpr u32 DROP_TICKS = 8;

// The plate on the table. A plate length sensor is covered while the table
// stands at or below its trip position; a registration sensor is made while
// the table stands at or below its contact position and one of the drives
// of its mask (bit n: REG_Driven) is on. A contact that `drops` moves that
// far toward the drum a few ticks after it was first made (the plate
// springs back).
struct Model {
    double trip[3] = {NEVER, NEVER, NEVER};
    double contact[3] = {NEVER, NEVER, NEVER};
    u8 drives[3] = {7, 7, 7};
    double drop[3] = {0, 0, 0};
    u32 made[3] = {0, 0, 0}; // ticks the contact has been made, until it drops
    double mm_per_step = 0;
    io_points::Handle ps[3], sensor[3], drive[3];
    NU_TIMER timer{};
};
Model g_model;

bool DriveOn(int n) {
    static constexpr MdhctpIo DRIVES[] = {MDHIO_REG_Drive0, MDHIO_REG_Drive1, MDHIO_REG_Drive2};
    return MDHCTP_PointRead(DRIVES[n]);
}

double PositionMm() {
    return stepper_board::PositionNow(BOARD, BASE) * g_model.mm_per_step;
}

void ModelTick(UNSIGNED) {
    Model& m = g_model;
    const double at = PositionMm();
    for (int i = 0; i < 3; ++i)
        io_points::InputSet(m.ps[i], at <= m.trip[i]);
    for (int k = 0; k < 3; ++k) {
        bool driven = false;
        for (int d = 0; d < 3; ++d)
            driven = driven || ((m.drives[k] >> d & 1) != 0 && DriveOn(d));
        const bool on = driven && at <= m.contact[k];
        if (on && m.made[k] < DROP_TICKS && ++m.made[k] == DROP_TICKS)
            m.contact[k] -= m.drop[k];
        io_points::InputSet(m.sensor[k], driven && at <= m.contact[k]);
    }
}

// An initialised load table on the stepper board, simulation off, with the
// model running every tick.
struct Table {
    Table() {
        stepper_board::Attach();
        Boot(false);
        stepper_board::TrackSet(BOARD, BASE, true);
        MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, true);
        Reset();
    }

    // A new case: an empty model, the drives off, no error recorded.
    void Reset() {
        for (int i = 0; i < 3; ++i) {
            g_model.trip[i] = NEVER;
            g_model.contact[i] = NEVER;
            g_model.drives[i] = 7;
            g_model.drop[i] = 0;
            g_model.made[i] = 0;
        }
        for (MdhctpIo drive : {MDHIO_REG_Drive0, MDHIO_REG_Drive1, MDHIO_REG_Drive2})
            MDHCTP_OutputWrite(drive, false);
        MDHCORE_ErrorSet(P, 0, 0);
        const char* ps[] = {"PS_LoadTable1", "PS_LoadTable2", "PS_LoadTable3"};
        const char* sensors[] = {"REG_Sensor0", "REG_Sensor1", "REG_Sensor2"};
        const char* drives[] = {"REG_Drive0", "REG_Drive1", "REG_Drive2"};
        for (int i = 0; i < 3; ++i) {
            g_model.ps[i] = io_points::Resolve(ps[i]);
            g_model.sensor[i] = io_points::Resolve(sensors[i]);
            g_model.drive[i] = io_points::Resolve(drives[i]);
        }
        // The motor's scale, from a known count of steps.
        stepper_board::Set(BOARD, BASE + SMC_REG_POSITION, 1000000);
        double mm = 0;
        RunAs(P, [&] { return SMC_PositionGetUnits(MDHCTPLOADTABLE_Motion()->motor, &mm) == 0; });
        g_model.mm_per_step = mm / 1000000.0;
        NU_Create_Timer(&g_model.timer, "LTMODEL", ModelTick, 0, 1, 1, NU_ENABLE_TIMER);
        for (auto& answers : g_answers)
            answers.clear();
        firmware_test::Advance(2);
    }
    ~Table() {
        NU_Control_Timer(&g_model.timer, NU_DISABLE_TIMER);
        NU_Delete_Timer(&g_model.timer);
        stepper_board::TrackSet(BOARD, BASE, false);
        stepper_board::Detach();
        MDHCTP_Options.dual_plate = 0;
        MDHCTPLOADTABLE_PinsGet = saved_pins;
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Puts the table at `mm` without moving it.
    void At(double mm) {
        stepper_board::Set(
            BOARD, BASE + SMC_REG_POSITION,
            static_cast<u32>(static_cast<s32>(std::lround(mm / g_model.mm_per_step))));
        firmware_test::Advance(2);
    }

    MdhctpPinsGetter saved_pins = MDHCTPLOADTABLE_PinsGet;
};

// Go commands the load table motor has taken so far.
u32 Gos() {
    std::istringstream words(stepper_board::CommandsOf(BOARD, BASE));
    u32 n = 0;
    for (u32 word = 0; words >> word;)
        n += word == SMC_WORD_GO ? 1 : 0;
    return n;
}

// The pin model: the pins of plate 1 and plate 2.
u8 g_pins[3][2];
u16 PinsModel(u8 plate, u8, u32, u8, u8* home, u8* away) {
    *home = g_pins[plate][0];
    *away = g_pins[plate][1];
    return 0;
}

MDS_Arguments Plate(u8 stacks) {
    MDS_Arguments a = Arguments(2);
    a.media_stacks = stacks;
    return a;
}

// Runs `fn` as the load table's command; the answer, and the buttons it
// offered.
u16 Act(bool (*fn)(), MDS_Arguments* a, u32* buttons = nullptr) {
    return RunAs(
        P,
        [=] {
            const bool ok = fn();
            if (buttons != nullptr)
                MDHCORE_ErrorGet(P, nullptr, buttons);
            return ok;
        },
        a, 60000);
}

TEST(MdhctpLoadTableRegistration, TheSearchFindsTheContactOfEachPinPair) {
    struct Case {
        u8 stacks;
        bool dual;
        u8 pins1[2], pins2[2];
        int drive1, sensor1; // plate 1's drive and sensor
        int sensor2;         // plate 2's away sensor, or -1
    };
    const Case cases[] = {
        {1, false, {2, 3}, {0, 0}, 1, 1, -1}, {1, false, {1, 3}, {0, 0}, 0, 1, -1},
        {1, false, {1, 4}, {0, 0}, 0, 2, -1}, {1, true, {1, 3}, {0, 0}, 0, 0, -1},
        {1, true, {2, 3}, {0, 0}, 1, 0, -1},  {1, true, {3, 4}, {0, 0}, 2, 0, -1},
        {2, true, {2, 3}, {4, 5}, 1, 0, 1},   {2, true, {1, 3}, {4, 6}, 0, 0, 2},
    };
    Table table;
    for (const Case& c : cases) {
        table.Reset();
        MDHCTP_Options.dual_plate = c.dual ? 1 : 0;
        MDHCTPLOADTABLE_PinsGet = PinsModel;
        g_pins[1][0] = c.pins1[0];
        g_pins[1][1] = c.pins1[1];
        g_pins[2][0] = c.pins2[0];
        g_pins[2][1] = c.pins2[1];
        // Plate 1's sensor answers only its own drive; the away side only
        // the away drive, a little nearer the drum.
        g_model.contact[c.sensor1] = 20.0;
        g_model.drives[c.sensor1] = static_cast<u8>(1 << c.drive1);
        if (c.sensor2 >= 0) {
            g_model.contact[c.sensor2] = 19.0;
            g_model.drives[c.sensor2] = 1 << 2;
        }
        table.At(MDHCTP_LT_REG_POS);
        MDS_Arguments a = Plate(c.stacks);
        EXPECT_EQ(Act(MDHCTPLOADTABLE_RegistrationSearch, &a), 1)
            << int(c.pins1[0]) << int(c.pins1[1]);
        EXPECT_TRUE(DriveOn(c.drive1));
        EXPECT_NEAR(PositionMm(), c.sensor2 >= 0 ? 19.0 : 20.0, 0.5);
        EXPECT_TRUE(io_points::OutputGet(g_model.drive[c.drive1]));
        if (c.sensor2 >= 0) {
            EXPECT_TRUE(DriveOn(2));
        }
    }
}

TEST(MdhctpLoadTableRegistration, AnInvalidPairOrAMissedContactFailsWithTheDrivesOff) {
    Table table;
    MDHCTPLOADTABLE_PinsGet = PinsModel;
    g_pins[1][0] = 2;
    g_pins[1][1] = 4;
    MDS_Arguments a = Plate(1);
    table.At(MDHCTP_LT_REG_POS);
    u32 buttons = 0;
    EXPECT_EQ(Act(MDHCTPLOADTABLE_RegistrationSearch, &a, &buttons), MDHCTP_ERR_LT_PIN_COMBINATION);
    EXPECT_EQ(buttons, MDHCTP_BUTTONS_13);
    // No contact before 2 mm: 40243 with release offered, drives off.
    g_pins[1][0] = 2;
    g_pins[1][1] = 3;
    EXPECT_EQ(Act(MDHCTPLOADTABLE_RegistrationSearch, &a, &buttons), MDH_ERR_SENSOR_NOT_REACHED);
    EXPECT_NE(buttons & MDH_BUTTON_RELEASE, 0u);
    EXPECT_FALSE(DriveOn(0) || DriveOn(1) || DriveOn(2));
    EXPECT_NEAR(PositionMm(), MDHCTP_LT_SEARCH_TARGET, 0.2);
}

TEST(MdhctpLoadTableRegistration, AContactLostAfterTheSearchIsSoughtWithTwoJogsAtMost) {
    struct Case {
        double drop;
        bool regained;
        double end; // from the first contact
    };
    const Case cases[] = {{0.0, true, 0.0}, {0.7, true, -1.0}, {2.0, false, -1.0}};
    Table table;
    for (const Case& c : cases) {
        table.Reset();
        MDHCTPLOADTABLE_PinsGet = PinsModel;
        g_pins[1][0] = 2;
        g_pins[1][1] = 3;
        g_model.contact[1] = 20.0;
        g_model.drop[1] = c.drop;
        table.At(MDHCTP_LT_REG_POS);
        MDS_Arguments a = Plate(1);
        const u32 before = Gos();
        EXPECT_EQ(Act(MDHCTPLOADTABLE_RegistrationSearch, &a), 1) << c.drop;
        EXPECT_EQ(Gos() - before, c.drop == 0.0 ? 1u : 3u) << c.drop;
        EXPECT_NEAR(PositionMm(), 20.0 + c.end, 0.3) << c.drop;
        EXPECT_EQ(MDHCTP_PointRead(MDHIO_REG_Sensor1), c.regained) << c.drop;
    }
}

TEST(MdhctpLoadTableRegistration, ALostContactFailsTheCheckOnlyWithTheCheckEnabled) {
    struct Case {
        u8 stacks;
        bool home_kept, away_kept;
        u16 enable;
        u16 answer;
    };
    const Case cases[] = {
        {1, true, true, 4, 1},
        {1, false, true, 4, MDHCTP_ERR_LT_REGISTRATION},
        {1, false, true, 2, 1},
        {2, true, true, 4, 1},
        {2, false, true, 4, MDHCTP_ERR_LT_REGISTRATION},
        {2, true, false, 6, MDHCTP_ERR_LT_REGISTRATION},
        {2, true, false, 3, 1},
    };
    Table table;
    for (const Case& c : cases) {
        table.Reset();
        MDHCTP_Options.dual_plate = 1;
        MDHCTPLOADTABLE_PinsGet = PinsModel;
        g_pins[1][0] = 2;
        g_pins[1][1] = 3;
        g_pins[2][0] = 4;
        g_pins[2][1] = 5;
        MDHCTP_Mh.enable_reg_check = c.enable;
        table.At(10.0);
        g_model.contact[0] = c.home_kept ? 20.0 : NEVER;
        g_model.contact[1] = c.away_kept ? 20.0 : NEVER;
        MDS_Arguments a = Plate(c.stacks);
        // The drives stay on after the search.
        MDHCTP_OutputWrite(MDHIO_REG_Drive1, true);
        MDHCTP_OutputWrite(MDHIO_REG_Drive2, true);
        firmware_test::Advance(4);
        u32 buttons = 0;
        EXPECT_EQ(Act(MDHCTPLOADTABLE_RegistrationVerify, &a, &buttons), c.answer)
            << int(c.stacks) << c.home_kept << c.away_kept << c.enable;
        if (c.answer != 1) {
            EXPECT_EQ(buttons, MDHCTP_BUTTONS_RESUME_RELEASE);
        }
        if (c.stacks == 2) {
            EXPECT_TRUE(DriveOn(1) && DriveOn(2));
        }
    }
    MDHCTP_Mh.enable_reg_check = 0;
}

// Starts `work` as the load table's command, lets it run `ticks`, then
// applies `then` and waits for the answer.
u16 RunWhile(std::function<bool()> work, u32 ticks, std::function<void()> then,
             MDS_Arguments* a = nullptr) {
    const MDH_CommandHandler saved = MDH_ProcessorTable[P].handler;
    WorkSet(P, std::move(work));
    EXPECT_EQ(Send(P, 7999, a), 0);
    firmware_test::Advance(ticks);
    EXPECT_EQ(FinalOf(P), nullptr) << "answered before the event";
    then();
    const bool answered = Await(P);
    MDH_ProcessorTable[P].handler = saved;
    return answered ? FinalOf(P)->code : 0xFFFF;
}

TEST(MdhctpLoadTableRegistration, TheConfirmationWaitEndsOnTheEnginesVerdictOrAnAbort) {
    Table table;
    MDHCTP_LoadTableRegistrationState = MDHCTP_REG_VERIFIED;
    MDHCTP_EngineRegistrationState = MDHCTP_REG_CONFIRM_ASKED;
    EXPECT_EQ(RunWhile(MDHCTPLOADTABLE_RegistrationConfirmWait, 50,
                       [] { MDHCTP_EngineRegistrationState = MDHCTP_REG_CONFIRMED; }),
              1);
    // A rejection asks the table for another registration.
    MDHCTP_EngineRegistrationState = MDHCTP_REG_CONFIRM_ASKED;
    EXPECT_NE(RunWhile(MDHCTPLOADTABLE_RegistrationConfirmWait, 50,
                       [] { MDHCTP_EngineRegistrationState = MDHCTP_REG_REREGISTER; }),
              1);
    EXPECT_EQ(MDHCTP_LoadTableRegistrationState.load(), MDHCTP_REG_NOT_REGISTERED);
    // An engine that never answers: the abort ends the wait.
    MDHCTP_EngineRegistrationState = MDHCTP_REG_CONFIRM_ASKED;
    const u16 answer = RunWhile(MDHCTPLOADTABLE_RegistrationConfirmWait, 50,
                                [] { MDH_Processors[P].flags |= MDH_FLAG_ABORTED; });
    EXPECT_EQ(answer, MDS_SEQUENCE_ABORTED);
}

// The engine waits for the load table's verdict (the machine real while it
// waits, simulated again once the verdict is in): a verified registration
// goes on with the load, an abandoned one releases the plate.
TEST(MdhctpLoadTableRegistration, TheEngineFollowsTheVerdictAndReleasesAnAbandonedOne) {
    Boot(true);
    MDS_Arguments a = Arguments(2);
    for (u32 verdict : {MDHCTP_REG_VERIFIED, MDHCTP_REG_ABANDONED}) {
        MDHCTP_LoadTableRegistrationState = MDHCTP_REG_NOT_REGISTERED;
        MDHCTP_Mh.media_in_engine = MDHCTP_MEDIA_NONE;
        g_answers[MDHCTP_ENGINE].clear();
        Simulate(false);
        ASSERT_EQ(Send(MDHCTP_ENGINE, 7675, &a), 0);
        firmware_test::Advance(20);
        EXPECT_EQ(FinalOf(MDHCTP_ENGINE), nullptr);
        Simulate(true);
        MDHCTP_LoadTableRegistrationState = verdict;
        ASSERT_TRUE(Await(MDHCTP_ENGINE));
        if (verdict == MDHCTP_REG_VERIFIED) {
            EXPECT_EQ(FinalOf(MDHCTP_ENGINE)->code, 1);
            EXPECT_TRUE(MDHCTPENGINE_IsMediaPartial());
        } else {
            EXPECT_EQ(FinalOf(MDHCTP_ENGINE)->code, MDS_SEQUENCE_RELEASED);
        }
    }
}

} // namespace

namespace {

// Sets the three sensor distances (mm).
void Distances(double home, double center, double away) {
    MDHCTP_MhAuto.lt_dist_sensor_to_lec[0] = static_cast<s32>(std::lround(home * 1000));
    MDHCTP_MhAuto.lt_dist_sensor_to_lec[1] = static_cast<s32>(std::lround(center * 1000));
    MDHCTP_MhAuto.lt_dist_sensor_to_lec[2] = static_cast<s32>(std::lround(away * 1000));
}

TEST(MdhctpLoadTableMeasure, TheStackShiftIsWhereThePlateTripsItsSensorStoredForTheBay) {
    struct Case {
        u8 stacks;
        bool dual;
        double trip[3];
        u16 answer;
        double shift; // mm
    };
    const Case cases[] = {
        {1, false, {NEVER, 162.5, NEVER}, 1, 0.5},
        {1, false, {NEVER, 158.0, NEVER}, 1, -4.0},
        // With the dual-plate option and away pin 3: the home sensor.
        {1, true, {157.0, NEVER, NEVER}, 1, 5.0},
        // Two plates: both sensors, and the smaller of their distances.
        {2, true, {161.0, NEVER, 160.0}, 1, 8.0},
        {1, false, {NEVER, 215.0, NEVER}, MDHCTP_ERR_LT_PLATES_LARGER, 0.0},
        {1, false, {NEVER, NEVER, NEVER}, MDHCTP_ERR_LT_PLATES_SMALLER, 0.0},
    };
    Table table;
    MDHCTPLOADTABLE_PinsGet = PinsModel;
    g_pins[1][0] = 1;
    g_pins[1][1] = 3;
    g_pins[2][0] = 4;
    g_pins[2][1] = 5;
    for (const Case& c : cases) {
        table.Reset();
        Distances(140.0, 150.0, 145.0);
        MDHCTP_Options.dual_plate = c.dual ? 1 : 0;
        MDHCTP_StackShift[1] = 0;
        for (int i = 0; i < 3; ++i)
            g_model.trip[i] = c.trip[i];
        table.At(MDHCTPLOADTABLE_MeasurePosition());
        MDS_Arguments a = Plate(c.stacks);
        u32 buttons = 0;
        u16 raw = 0;
        EXPECT_EQ(RunAs(
                      P,
                      [&] {
                          const bool ok = MDHCTPLOADTABLE_PlateMeasure();
                          MDHCORE_ErrorGet(P, &raw, &buttons);
                          return ok;
                      },
                      &a, 60000),
                  c.answer)
            << c.trip[0] << " " << c.trip[1];
        if (c.answer == 1) {
            EXPECT_NEAR(MDHCTP_StackShift[1] / 1000.0, c.shift, 0.3) << c.trip[1];
        } else {
            EXPECT_NE(raw, c.answer) << "names the bay";
            EXPECT_NE(buttons & MDH_BUTTON_RELEASE, 0u);
            EXPECT_EQ(MDHCTP_StackShift[1], 0);
        }
    }
    MDHCTP_StackShift[1] = 0;
}

TEST(MdhctpLoadTableMeasure, TheRegrabMovesThePlateByItsStackShift) {
    Table table;
    io_points::Follow("LT_SensorCenterCupsVac", "LT_CenterCupsVacDrive", false);
    for (s32 shift : {2000, -1500}) {
        table.Reset();
        MDHCTP_StackShift[1] = shift;
        table.At(MDHCTPLOADTABLE_MeasurePosition());
        MDS_Arguments a = Plate(1);
        EXPECT_EQ(RunAs(P, MDHCTPLOADTABLE_PlateRegrab, &a, 60000), 1) << shift;
        EXPECT_NEAR(PositionMm(), MDHCTPLOADTABLE_MeasurePosition() - shift / 1000.0, 0.2);
        EXPECT_TRUE(MDHCTP_PointRead(MDHIO_LT_CenterCupsVacDrive));
    }
    io_points::DevicesStop();
    MDHCTP_StackShift[1] = 0;
}

TEST(MdhctpLoadTableMeasure, CalibrationMeasuresOnlyTheCoveredSensorsAndEndsAtTheCentre) {
    Table table;
    Distances(140.0, 150.0, 145.0);
    g_model.trip[1] = 20.0;
    table.At(MDHCTP_LT_IDEAL_REG_POS);
    EXPECT_EQ(RunAs(P, MDHCTPLOADTABLE_SensorsCalibrate, nullptr, 60000), 1);
    EXPECT_NEAR(MDHCTP_MhAuto.lt_dist_sensor_to_lec[1] / 1000.0, 8.0, 0.3);
    EXPECT_EQ(MDHCTP_MhAuto.lt_dist_sensor_to_lec[0], 140000);
    EXPECT_EQ(MDHCTP_MhAuto.lt_dist_sensor_to_lec[2], 145000);
    // A sensor that stays covered all the way to the centre position.
    table.Reset();
    g_model.trip[0] = 1e9;
    table.At(MDHCTP_LT_IDEAL_REG_POS);
    EXPECT_EQ(RunAs(P, MDHCTPLOADTABLE_SensorsCalibrate, nullptr, 60000),
              MDH_ERR_SENSOR_NOT_REACHED);
    EXPECT_NEAR(PositionMm(), MDHCTPLOADTABLE_CenterPosition(), 0.2);
    EXPECT_EQ(MDHCTP_MhAuto.lt_dist_sensor_to_lec[0], 140000);
}

void Bypass(MdhctpIo point, bool on) {
    if (on)
        IOS_PointBypassSet(MDHCTP_Io[point]);
    else
        IOS_PointBypassClear(MDHCTP_Io[point]);
}

TEST(MdhctpLoadTableButtons, TheGrabWaitEndsOnAPressACancelOrItsTimeOut) {
    Table table;
    MDHCTP_Mh.load_button_timeout = 5000; // 5 s: 100 ticks
    MDS_Arguments a = Plate(1);
    a.load_method = MDS_LOAD_MANUAL;
    // A press.
    EXPECT_EQ(RunWhile(
                  MDHCTPLOADTABLE_GrabButtonWait, 30, [] { In("UI_StartButton1", true); }, &a),
              1);
    EXPECT_TRUE(HasState(P, MDS_SEQUENCE_LOAD_PROMPT));
    EXPECT_TRUE(HasState(P, MDS_SEQUENCE_REMOVE_PROMPT));
    In("UI_StartButton1", false);
    firmware_test::Advance(2);
    // A cancel request.
    EXPECT_EQ(RunWhile(
                  MDHCTPLOADTABLE_GrabButtonWait, 30, [&] { a.cancel_request = 1; }, &a),
              MDS_SEQUENCE_CANCELLED);
    a.cancel_request = 0;
    // No press: the time-out, after LoadButtonTimeout.
    UNSIGNED start = 0, end = 0;
    u32 buttons = 0;
    EXPECT_EQ(RunAs(
                  P,
                  [&] {
                      start = NU_Retrieve_Clock();
                      const bool ok = MDHCTPLOADTABLE_GrabButtonWait();
                      end = NU_Retrieve_Clock();
                      MDHCORE_ErrorGet(P, nullptr, &buttons);
                      return ok;
                  },
                  &a),
              MDHCTP_ERR_LT_BUTTON_TIMEOUT);
    EXPECT_GE(end - start, 100u);
    EXPECT_LE(end - start, 104u);
    EXPECT_EQ(buttons, MDHCTP_BUTTONS_RESUME_RELEASE);
}

TEST(MdhctpLoadTableButtons, BypassedButtonsAreNeverPresses) {
    Table table;
    MDHCTP_Mh.load_button_timeout = 2000;
    MDS_Arguments a = Plate(1);
    // One stuck, bypassed button: not a press, the wait times out.
    In("UI_StartButton2", true);
    Bypass(MDHIO_UI_StartButton2, true);
    EXPECT_EQ(RunAs(P, MDHCTPLOADTABLE_EjectButtonWait, &a), MDHCTP_ERR_LT_BUTTON_TIMEOUT);
    // Both bypassed: refused at once.
    Bypass(MDHIO_UI_StartButton1, true);
    for (bool (*wait)() : {MDHCTPLOADTABLE_GrabButtonWait, MDHCTPLOADTABLE_EjectButtonWait})
        EXPECT_EQ(RunAs(P, wait, &a), MDHCTP_ERR_LT_BUTTON_BYPASSED);
    Bypass(MDHIO_UI_StartButton1, false);
    Bypass(MDHIO_UI_StartButton2, false);
}

TEST(MdhctpLoadTableButtons, ThePlateMovesOutOnlyWhileARealButtonIsHeld) {
    Table table;
    MDHCTP_Mh.load_button_timeout = 5000;
    MDS_Arguments a = Plate(1);
    In("UI_StartButton2", true);
    Bypass(MDHIO_UI_StartButton2, true);
    // Released after 40 ticks: the table stops there although the bypassed
    // button still reads pressed.
    table.At(800.0);
    In("UI_StartButton1", true);
    EXPECT_EQ(RunWhile(
                  MDHCTPLOADTABLE_PlateEject, 40, [] { In("UI_StartButton1", false); }, &a),
              1);
    // The cups take 20 ticks, the table moves for the other 20.
    const double stopped = PositionMm();
    EXPECT_GT(stopped, 820.0);
    EXPECT_LT(stopped, 900.0);
    // An abort halts it while the button is held.
    table.At(800.0);
    In("UI_StartButton1", true);
    EXPECT_EQ(RunWhile(
                  MDHCTPLOADTABLE_PlateEject, 40,
                  [] { MDH_Processors[P].flags |= MDH_FLAG_ABORTED; }, &a),
              MDS_SEQUENCE_ABORTED);
    EXPECT_LT(PositionMm(), 900.0);
    // Held to the end: the away end.
    table.At(1400.0);
    EXPECT_EQ(RunAs(P, MDHCTPLOADTABLE_PlateEject, &a, 60000), 1);
    EXPECT_NEAR(PositionMm(), MDHCTPLOADTABLE_AwayEndPosition(), 0.2);
    In("UI_StartButton1", false);
    Bypass(MDHIO_UI_StartButton2, false);
}

TEST(MdhctpLoadTableChecks, TheWaitsForTheEngineAndTheOperatorEndOnAnAbort) {
    Table table;
    MDS_Arguments a = Plate(1);
    for (u32 verdict : {1u, 2u}) {
        MDHCTPENGINE_PlateRecoverySet(0);
        const u16 answer = RunWhile(
            MDHCTPLOADTABLE_RecoveryRequiredCheck, 20,
            [=] { MDHCTPENGINE_PlateRecoverySet(verdict); }, &a);
        EXPECT_EQ(answer == 1, verdict == 2) << verdict;
    }
    MDHCTPENGINE_PlateRecoverySet(0);
    EXPECT_EQ(RunWhile(
                  MDHCTPLOADTABLE_RecoveryRequiredCheck, 20,
                  [] { MDH_Processors[P].flags |= MDH_FLAG_ABORTED; }, &a),
              MDS_SEQUENCE_ABORTED);
    // The table stays pushed in.
    In("LT_Sensor1TableClosed", true);
    In("LT_Sensor2TableClosed", false);
    EXPECT_EQ(RunWhile(
                  MDHCTPLOADTABLE_RemovalStartPrompt, 40,
                  [] { MDH_Processors[P].flags |= MDH_FLAG_ABORTED; }, &a),
              MDS_SEQUENCE_ABORTED);
    // Pulled out: the wait ends.
    EXPECT_EQ(
        RunWhile(
            MDHCTPLOADTABLE_RemovalStartPrompt, 40, [] { In("LT_Sensor1TableClosed", false); }, &a),
        1);
    MDHCTPLOADTABLE_PromptClose();
}

TEST(MdhctpLoadTableChecks, ThePlateIsLostOnceTheTableReachesTheAwayEnd) {
    Table table;
    MDS_Arguments a = Plate(1);
    for (double at : {1503.5, 1504.0}) {
        table.Reset();
        MDHCTP_LoadTableDoorWait.waiting = 0;
        table.At(at);
        const u16 answer = RunAs(P, MDHCTPLOADTABLE_RemovePossibleCheck, &a);
        EXPECT_EQ(answer, at < 1504.0 ? 1 : MDHCTP_ERR_LT_MEDIA_LOST) << at;
        EXPECT_EQ(MDHCTP_LoadTableDoorWait.waiting, at < 1504.0 ? 0 : 1) << at;
        EXPECT_EQ(RunAs(P, MDHCTPLOADTABLE_AwayPositionCheck, &a) == 1, at >= 1504.0) << at;
    }
}

} // namespace

namespace {

TEST(MdhctpLoadTableChecks, BackupAndMeasurementAreNeededOnlyWhereThePlateAsksForThem) {
    Table table;
    struct Case {
        bool (*check)();
        u32 method;
        u32 main_um;
        s32 shift;
        bool needed;
    };
    const Case cases[] = {
        {MDHCTPLOADTABLE_BackupRequiredCheck, MDS_LOAD_AUTOMATIC, 1524001, 0, true},
        {MDHCTPLOADTABLE_BackupRequiredCheck, MDS_LOAD_AUTOMATIC, 1524000, 0, false},
        {MDHCTPLOADTABLE_BackupRequiredCheck, MDS_LOAD_MANUAL, 1600000, 0, false},
        {MDHCTPLOADTABLE_MeasureRequiredCheck, MDS_LOAD_AUTOMATIC, 700000, 0, true},
        {MDHCTPLOADTABLE_MeasureRequiredCheck, MDS_LOAD_AUTOMATIC, 700000, 1, false},
        {MDHCTPLOADTABLE_MeasureRequiredCheck, MDS_LOAD_AUTOMATIC, 700000, -3000, false},
        {MDHCTPLOADTABLE_MeasureRequiredCheck, MDS_LOAD_MANUAL, 700000, 0, false},
    };
    for (const Case& c : cases) {
        MDS_Arguments a = Plate(1);
        a.load_method = c.method;
        a.mainscan_um = c.main_um;
        MDHCTP_StackShift[1] = c.shift;
        EXPECT_EQ(RunAs(P, c.check, &a) == 1, c.needed) << c.main_um << " " << c.shift;
    }
    MDHCTP_StackShift[1] = 0;
}

TEST(MdhctpLoadTableChecks, TheServiceJogAndMoveTakeTheirArgumentPair) {
    Table table;
    table.At(500.0);
    MDS_Arguments a = Plate(1);
    MdhctpServiceMove pair{-100000, 0};
    a.motion_parameters = &pair;
    ASSERT_EQ(Send(P, 7544, &a), 0);
    ASSERT_TRUE(Await(P, 60000));
    EXPECT_EQ(FinalOf(P)->code, 1);
    EXPECT_NEAR(PositionMm(), 400.0, 0.2);
    pair = {300000, 50000};
    ASSERT_EQ(Send(P, 7545, &a), 0);
    ASSERT_TRUE(Await(P, 60000));
    EXPECT_EQ(FinalOf(P)->code, 1);
    EXPECT_NEAR(PositionMm(), 300.0, 0.2);
    a.motion_parameters = nullptr;
    ASSERT_EQ(Send(P, 7545, &a), 0);
    ASSERT_TRUE(Await(P));
    EXPECT_EQ(FinalOf(P)->code, MDH_ERR_PARAMETER_COUNT);
}

} // namespace

namespace {

// A load table whose cups hold the plate (their vacuum sensors follow the
// drives) and whose center plate sensor sees the plate wherever it is.
struct LoadedTable : Table {
    LoadedTable() {
        io_points::Follow("LT_SensorCenterCupsVac", "LT_CenterCupsVacDrive", false);
        g_model.trip[1] = 1e9;
        MDHCTP_MhAuto.load_table_preload_distance = 0;
    }
    ~LoadedTable() { io_points::DevicesStop(); }
};

TEST(MdhctpLoadTableTables, AnAutomaticLoadStartMeasuresTheStackShiftOfItsBayOnce) {
    LoadedTable table;
    Distances(140.0, 150.0, 145.0);
    g_model.trip[1] = 162.5;
    MDHCTP_StackShift[1] = 0;
    table.At(MDHCTPLOADTABLE_CenterPosition());
    MDS_Arguments a = Plate(1);
    ASSERT_EQ(Send(P, 7508, &a), 0);
    ASSERT_TRUE(Await(P, 60000));
    EXPECT_EQ(FinalOf(P)->code, 1);
    const s32 measured = MDHCTP_StackShift[1];
    EXPECT_NEAR(measured / 1000.0, 0.5, 0.3);
    // Stored in the bay's parameter.
    s32 stored = 0;
    ASSERT_EQ(PRM_KeyRead(2108, 1, 0, &stored), 0);
    EXPECT_EQ(stored, measured);
    EXPECT_NEAR(PositionMm(), MDHCTPLOADTABLE_MeasurePosition(), 0.2);
    // The next load from the bay does not measure again.
    const u32 before = Gos();
    ASSERT_EQ(Send(P, 7508, &a), 0);
    ASSERT_TRUE(Await(P, 60000));
    EXPECT_EQ(FinalOf(P)->code, 1);
    EXPECT_EQ(MDHCTP_StackShift[1], measured);
    // Only the move to the table edge: no search, no re-grip jog.
    EXPECT_EQ(Gos() - before, 1u);
    MDHCTP_StackShift[1] = 0;
}

TEST(MdhctpLoadTableTables, ARejectedRegistrationIsRepeatedUntilTheEngineConfirmsIt) {
    LoadedTable table;
    MDHCTPLOADTABLE_PinsGet = PinsModel;
    g_pins[1][0] = 2;
    g_pins[1][1] = 3;
    g_model.contact[1] = 20.0;
    table.At(MDHCTPLOADTABLE_MeasurePosition());
    MDHCTP_EngineRegistrationState = MDHCTP_REG_CONFIRM_ASKED;
    MDS_Arguments a = Plate(1);
    ASSERT_EQ(Send(P, 7509, &a), 0);
    const auto verified = [] {
        for (u32 t = 0; t < 60000 && MDHCTP_LoadTableRegistrationState != MDHCTP_REG_VERIFIED;
             t += 10)
            firmware_test::Advance(10);
        return MDHCTP_LoadTableRegistrationState == MDHCTP_REG_VERIFIED;
    };
    ASSERT_TRUE(verified());
    EXPECT_NEAR(PositionMm(), 20.0, 0.3);
    EXPECT_EQ(MDHCTP_EngineRegistrationState.load(), MDHCTP_REG_CONFIRM_ASKED);
    // The engine rejects it: the table grips anew at the ideal position and
    // registers again.
    firmware_test::Advance(20);
    EXPECT_EQ(FinalOf(P), nullptr);
    MDHCTP_LoadTableRegistrationState = MDHCTP_REG_NOT_REGISTERED;
    MDHCTP_EngineRegistrationState = MDHCTP_REG_REREGISTER;
    firmware_test::Advance(4);
    ASSERT_TRUE(verified());
    EXPECT_EQ(FinalOf(P), nullptr);
    MDHCTP_EngineRegistrationState = MDHCTP_REG_CONFIRMED;
    ASSERT_TRUE(Await(P, 60000));
    EXPECT_EQ(FinalOf(P)->code, 1);
    EXPECT_TRUE(MDHCTP_PointRead(MDHIO_REG_Drive1));
}

} // namespace

namespace {

TEST(MdhctpLoadTableActions, AVacuumThatNeverTripsTimesOutNamingTheTrip) {
    Table table;
    UNSIGNED start = 0, end = 0;
    u16 raw = 0;
    EXPECT_EQ(RunAs(P,
                    [&] {
                        start = NU_Retrieve_Clock();
                        const bool ok = MDHCTPLOADTABLE_CenterCupsVacOn();
                        end = NU_Retrieve_Clock();
                        MDHCORE_ErrorGet(P, &raw, nullptr);
                        return ok;
                    }),
              MDHCTP_ERR_LT_CENTER_VAC);
    EXPECT_GE(end - start, 100u);
    uword words[ERR_ARG_WORDS] = {};
    ASSERT_TRUE(ERR_ParamErrorGet(&raw, words));
    EXPECT_STREQ(std::bit_cast<const char*>(words[0]), "trip");
}

TEST(MdhctpLoadTableActions, TheEjectRegripJogsOnlyWithinAMillimetreOfTheCentre) {
    Table table;
    for (double at : {740.5, 741.5}) {
        table.At(at);
        EXPECT_EQ(RunAs(P, MDHCTPLOADTABLE_RegrabForEject, nullptr, 60000), 1) << at;
        EXPECT_NEAR(PositionMm(), at < 741.0 ? at - 75.0 : at, 0.2) << at;
        EXPECT_TRUE(MDHCTP_PointRead(MDHIO_LT_CenterCupsVacDrive));
        EXPECT_TRUE(MDHCTP_PointRead(MDHIO_LT_LRCupsUpDrive));
    }
}

TEST(MdhctpLoadTableActions, TheOlderTableHasNoPlateStop) {
    Table table;
    MDHCTP_MhAuto.hardware_config |= MDHCTP_HW_BETA;
    EXPECT_EQ(RunAs(P, MDHCTPLOADTABLE_PlateStopUp), 1);
    EXPECT_FALSE(MDHCTP_PointRead(MDHIO_LT_PlateStopUpDrive));
    MDHCTP_MhAuto.hardware_config &= ~MDHCTP_HW_BETA;
    // The newer one waits for its sensor.
    EXPECT_EQ(RunAs(P, MDHCTPLOADTABLE_PlateStopUp), MDHCTP_ERR_LT_PLATE_STOP);
}

} // namespace

namespace {

// The engine's side of the handshake as the model plays it: it confirms a
// verified registration.
void EngineConfirms(UNSIGNED) {
    if (MDHCTP_LoadTableRegistrationState == MDHCTP_REG_VERIFIED &&
        MDHCTP_EngineRegistrationState == MDHCTP_REG_CONFIRM_ASKED)
        MDHCTP_EngineRegistrationState = MDHCTP_REG_CONFIRMED;
}

TEST(MdhctpLoadTableTables, AnAutomaticLoadRunsTheTablesFromInitToLoadEndWithTheDevices) {
    Table table;
    for (const char* vac : {"Center", "Left", "Right"})
        io_points::Follow((std::string("LT_Sensor") + vac + "CupsVac").c_str(),
                          (std::string("LT_") + vac + "CupsVacDrive").c_str(), false);
    io_points::Follow("LT_SensorPlateStopUp", "LT_PlateStopUpDrive", false);
    io_points::Follow("LT_SensorPlateStopDown", "LT_PlateStopUpDrive", true);
    In("LT_Sensor1TableClosed", true);
    In("LT_Sensor2TableClosed", false);
    NU_TIMER engine{};
    NU_Create_Timer(&engine, "LTENGINE", EngineConfirms, 0, 1, 1, NU_ENABLE_TIMER);
    MDHCTPLOADTABLE_PinsGet = PinsModel;
    g_pins[1][0] = 2;
    g_pins[1][1] = 3;
    g_model.contact[1] = 20.0;
    MDHCTP_MhAuto.load_table_preload_distance = 0;
    MDHCTP_StackShift[1] = 1500; // measured before
    MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, false);
    table.At(300.0);
    MDS_Arguments a = Plate(1);
    struct Step {
        u16 code;
        double position; // where the table stands afterwards (mm)
    };
    const Step steps[] = {
        {7502, MDHCTPLOADTABLE_CenterPosition()},
        {7503, MDHCTPLOADTABLE_CenterPosition()},
        {7504, MDHCTPLOADTABLE_CenterPosition()},
        {7505, MDHCTPLOADTABLE_CenterPosition()},
        {7506, 664.0 - 1.5}, // the grab position less the stack shift
        {7508, MDHCTPLOADTABLE_MeasurePosition()},
        {7509, 20.0},
        {7510, MDHCTPLOADTABLE_CenterPosition()},
    };
    for (const Step& s : steps) {
        if (s.code == 7503)
            g_model.trip[1] = 1e9; // the fetcher lays the plate on the table
        ASSERT_EQ(Send(P, s.code, &a), 0);
        ASSERT_TRUE(Await(P, 100000)) << s.code;
        EXPECT_EQ(FinalOf(P)->code, 1) << s.code << " " << Error(P);
        EXPECT_NEAR(PositionMm(), s.position, 0.3) << s.code;
    }
    EXPECT_TRUE(MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED));
    EXPECT_EQ(MDHCTP_EngineRegistrationState.load(), MDHCTP_REG_CONFIRMED);
    EXPECT_EQ(MDHCTP_MhAuto.media_on_load_table, 0);
    EXPECT_FALSE(MDHCTP_PointRead(MDHIO_LT_CenterCupsVacDrive));
    NU_Control_Timer(&engine, NU_DISABLE_TIMER);
    NU_Delete_Timer(&engine);
    io_points::DevicesStop();
    MDHCTP_StackShift[1] = 0;
}

} // namespace

namespace {

// Runs the firmware until `met` holds, at most `ticks`.
template <class Met> bool Until(Met met, u32 ticks = 60000) {
    for (u32 t = 0; t < ticks && !met(); t += 5)
        firmware_test::Advance(5);
    return met();
}

TEST(MdhctpLoadTableTables, ReleaseWithAPlateGuidesTheOperatorThroughItsRemoval) {
    Table table;
    for (const char* vac : {"Center", "Left", "Right"})
        io_points::Follow((std::string("LT_Sensor") + vac + "CupsVac").c_str(),
                          (std::string("LT_") + vac + "CupsVacDrive").c_str(), false);
    io_points::Follow("LT_SensorPlateStopUp", "LT_PlateStopUpDrive", false);
    io_points::Follow("LT_SensorPlateStopDown", "LT_PlateStopUpDrive", true);
    In("LT_Sensor1TableClosed", true);
    In("LT_Sensor2TableClosed", false);
    MDHCTP_Mh.load_button_timeout = 60000;
    g_model.trip[1] = 1e9;
    table.At(MDHCTPLOADTABLE_CenterPosition());
    MDS_Arguments a = Plate(1);
    ASSERT_EQ(Send(P, MDH_CMD_RELEASE, &a), 0);
    // Re-gripped 75 mm nearer the drum; the operator is asked to pull the
    // table out.
    ASSERT_TRUE(
        Until([] { return MDHCTP_LoadTable.prompt.code == MDHCTP_ERR_LT_PROMPT_PULL_OUT; }));
    EXPECT_NEAR(PositionMm(), MDHCTPLOADTABLE_CenterPosition() - 75.0, 0.3);
    In("LT_Sensor1TableClosed", false);
    ASSERT_TRUE(Until([] { return MDHCTP_LoadTable.prompt.code == MDHCTP_ERR_LT_PROMPT_HOLD; }));
    // Holding the button carries the plate to the away end.
    In("UI_StartButton1", true);
    ASSERT_TRUE(Until([] { return MDHCORE_ProcessorIsSuspended(P); }));
    EXPECT_EQ(Error(P), MDHCTP_ERR_LT_PROMPT_REMOVE);
    EXPECT_NEAR(PositionMm(), MDHCTPLOADTABLE_AwayEndPosition(), 0.3);
    EXPECT_EQ(MDHCTP_LoadTable.prompt.slot, 0xFF);
    In("UI_StartButton1", false);
    // The operator takes the plate and presses "media removed".
    g_model.trip[1] = NEVER;
    In("LT_Sensor1TableClosed", true);
    firmware_test::Advance(2);
    ASSERT_EQ(MDH_SuspendMediaRemovedSend(P), 0);
    ASSERT_TRUE(Await(P, 100000));
    EXPECT_EQ(FinalOf(P)->code, MDS_SEQUENCE_RELEASED);
    EXPECT_EQ(MDHCTP_LoadTableRegistrationState.load(), MDHCTP_REG_ABANDONED);
    EXPECT_EQ(MDHCTP_MhAuto.media_on_load_table, 0);
    EXPECT_NEAR(PositionMm(), MDHCTPLOADTABLE_CenterPosition(), 0.3);
    io_points::DevicesStop();
}

} // namespace
