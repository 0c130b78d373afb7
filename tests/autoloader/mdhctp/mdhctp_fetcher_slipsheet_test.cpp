// The fetcher's slipsheet path: the slipsheet checks with their cached
// readings, the roller's run for a plate, the bin level and its lights,
// the slipsheet remover's rows and the wait for its roller to stop, and the
// SS Grab and SS Disposal tables.

#include <gtest/gtest.h>

#include <string>

#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_picker.h"
#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "mdhctp_cassette_fixture.h"
#include "support/stepper_board.h"

namespace {

using namespace cassette_test;

// Every step in this file runs as the fetcher's processor, and every error and button read back is
// the fetcher's.
constexpr u16 P = MDHCTP_FETCHER;
// This marks "no cached reading". The tests compare the picker's and the fetcher's cached readings
// against it to tell whether a reading was kept or used up.
constexpr u32 NONE = MDHCTP_NO_READING;

// Everything the media handler prints from now on.
std::string g_shown;
// This turns on debug printing and discards anything already printed. g_shown then holds only what
// the media handler prints after this call. If the level cannot be set, the ASSERT returns from
// here and the test fails.
void Trace() {
    ASSERT_EQ(VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, VBS_LEVEL_DEBUG), 0);
    firmware_test::ConsoleTake();
    g_shown.clear();
}
// Each call adds whatever the console has gathered since the last take. Calling it repeatedly
// keeps earlier text in g_shown instead of losing it.
const std::string& Shown() {
    g_shown += firmware_test::ConsoleTake();
    return g_shown;
}
// Only the first find goes through Shown(), so the console is taken once per count. Later finds
// search g_shown from one past the last match, which also counts overlapping matches: "aa" in
// "aaa" counts 2.
u32 Count(const std::string& text) {
    u32 n = 0;
    for (std::size_t at = Shown().find(text); at != std::string::npos;
         at = g_shown.find(text, at + 1))
        ++n;
    return n;
}

// Runs a step and keeps the buttons it offered (the finished command
// clears them).
u32 g_buttons = 0;
// The code is skipped (nullptr) because only the buttons are wanted. The step's own answer is
// returned unchanged, so RunAs still reports it.
bool Recorded(bool (*step)()) {
    const bool ok = step();
    MDHCORE_ErrorGet(P, nullptr, &g_buttons);
    return ok;
}

// The value goes in by address and size, so each parameter set here is a u32. A failed set names
// the key.
void Parameter(u16 key, u32 value) {
    ASSERT_EQ(PRM_ParameterSet(key, &value, sizeof value), 0) << key;
}

// A fetcher with simulation off whose slipsheet remover, wedge and plenum
// mirror follow their drives, on the stepper board, initialised, its panels
// and the bin door closed.
struct Fetcher {
    // Follow ties each sensor to the output it tracks. The wedge's up sensor and the mirror's in
    // sensor track drives named for the opposite motion, and only those two pass true.
    Fetcher() {
        stepper_board::Attach();
        Boot(false);
        In("LT_SensorAccessPanelClosed", true);
        In("SSR_SensorBinDoorClosed", true);
        In("SSR_SensorBinPresence", true);
        In("FET_SensorPlate", true);
        io_points::Follow("FET_SensorWedgeMasterUp", "FET_WedgeMasterDownDrive", true);
        io_points::Follow("SSR_SensorRollerClosed", "SSR_RollerCloseDrive", false);
        io_points::Follow("SSR_SensorRollerOpen", "SSR_RollerOpenDrive", false);
        io_points::Follow("SSR_SensorCompactorOn", "SSR_CompactorOnDrive", false);
        io_points::Follow("SSR_SensorCompactorOff", "SSR_CompactorOffDrive", false);
        io_points::Follow("SSR_SensorMotorOn", "SSR_MP", false);
        io_points::Follow("PL_SensorSSMirrorIn", "PL_SSMirrorOutDrive", true);
        // Two ticks let the inputs and followers set above take effect before the fetcher's state
        // is reset.
        firmware_test::Advance(2);
        MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, true);
        MDHCTP_Fetcher = MdhctpFetcherState{};
        MDHCTP_FetcherSlipsheet = MdhctpFetcherSlipsheet{};
        // A cached picker reading left from an earlier test would be used by the slipsheet checks
        // in place of the sensor. Clearing it makes the sensor path the default.
        MDHCTP_Picker.slipsheet_reading = NONE;
    }
    ~Fetcher() {
        io_points::DevicesStop();
        stepper_board::Detach();
    }
    Fetcher(const Fetcher&) = delete;
    Fetcher& operator=(const Fetcher&) = delete;
};

// ---- Slipsheet checks ----

enum class From : u8 { PICKER, PREVIOUS, SENSOR };

// This is one row of the check table: where the reading is placed, and what the check answers and
// leaves behind.
struct Check {
    bool (*check)();
    From from;
    int offset; // from the threshold; 700 and above: the reading itself
    bool ok;
    u8 disposal; // afterwards
    u8 regrab;   // afterwards
    bool kept;   // the reading is the fetcher's afterwards (else none)
    bool empty;  // the bay was found empty
};

TEST(MdhctpFetcherSlipsheet, EachCheckClassifiesItsReadingAgainstTheThresholdAndTheBottom) {
    const auto EMPTY = MDHCTPFETCHER_EmptyCassetteCheck;
    const auto SLIPSHEET = MDHCTPFETCHER_SlipsheetCheck;
    const auto NO_PLATE = MDHCTPFETCHER_NoPlateCheck;
    // clang-format off
    const Check cases[] = {
        // The empty-cassette check: anything below 800 is a plate or slipsheet.
        {EMPTY, From::PICKER, 0, false, 1, 0, true, false},
        {EMPTY, From::PREVIOUS, 1, false, 1, 0, true, false},
        {EMPTY, From::SENSOR, 799, false, 1, 0, false, false},
        {EMPTY, From::SENSOR, 800, true, 0, 0, false, true},
        {EMPTY, From::PICKER, 1023, true, 0, 0, true, true},
        // The slipsheet check: above the threshold a slipsheet.
        {SLIPSHEET, From::PREVIOUS, 1, true, 1, 0, true, false},
        {SLIPSHEET, From::PREVIOUS, 0, false, 0, 0, true, false},
        {SLIPSHEET, From::SENSOR, 799, true, 1, 0, false, false},
        {SLIPSHEET, From::SENSOR, -1, false, 0, 0, false, false},
        {SLIPSHEET, From::PREVIOUS, 800, false, 0, 0, true, true},
        // No plate expected: a plate asks the picker to pick again and
        // forgets the reading.
        {NO_PLATE, From::PICKER, 0, false, 0, 1, false, false},
        {NO_PLATE, From::SENSOR, 0, false, 0, 1, false, false},
        {NO_PLATE, From::PICKER, 1, true, 0, 0, true, false},
        {NO_PLATE, From::SENSOR, 799, true, 0, 0, true, false},
        {NO_PLATE, From::SENSOR, 800, true, 0, 0, true, true},
    };
    // clang-format on
    Fetcher fetcher;
    // The row index labels each failure, because the rows carry no names.
    int row = 0;
    for (const Check& c : cases) {
        // Argument 2 is the case whose bay flag the row inspects, MDHCTP_Bays[1]. That is why that
        // flag is cleared before each row.
        MDS_Arguments a = Arguments(2);
        MDHCTP_Bays[1].empty = 0;
        MDHCTP_Picker.regrab_required = 0;
        MDHCTP_FetcherSlipsheet = MdhctpFetcherSlipsheet{};
        MDHCTP_Picker.slipsheet_reading = NONE;
        u32 reading = 0;
        // The threshold is read inside the fetcher's run, so the reading is built with the same
        // threshold the check will use.
        const u16 answer = RunAs(
            P,
            [&] {
                const u32 thresh = MDHCTPUTIL_SlipsheetSensorThreshGet(P);
                // Small offsets are relative to the threshold; 700 and above are literal. For
                // example, offset -1 gives threshold - 1, while offset 799 gives a reading of
                // exactly 799.
                reading = c.offset >= 700 ? c.offset : thresh + c.offset;
                // The reading goes to exactly one source: the picker's cache, the fetcher's
                // previous reading, or the analog input. This shows how each check picks its
                // source.
                if (c.from == From::PICKER)
                    MDHCTP_Picker.slipsheet_reading = reading;
                else if (c.from == From::PREVIOUS)
                    MDHCTP_FetcherSlipsheet.reading = reading;
                else
                    io_points::AnalogSet("AI_PL_SensorSlipsheet", static_cast<u16>(reading));
                return c.check();
            },
            &a);
        // A successful check answers 1. Any other answer is printed, to show which error the check
        // raised.
        EXPECT_EQ(answer == 1, c.ok) << row << " " << answer;
        EXPECT_EQ(MDHCTP_FetcherSlipsheet.disposal, c.disposal) << row;
        EXPECT_EQ(MDHCTP_Picker.regrab_required, c.regrab) << row;
        EXPECT_EQ(MDHCTP_FetcherSlipsheet.reading, c.kept ? reading : NONE) << row;
        EXPECT_EQ(MDHCTP_Bays[1].empty, c.empty ? 1 : 0) << row;
        // The picker's reading is used once; the mirror is back in.
        EXPECT_EQ(MDHCTP_Picker.slipsheet_reading, NONE) << row;
        // Each check must leave the slipsheet mirror drive off, whichever source it read.
        EXPECT_FALSE(Out("PL_SSMirrorOutDrive")) << row;
        ++row;
    }
}

TEST(MdhctpFetcherSlipsheet, TheChecksTellWhereTheirReadingCameFrom) {
    Fetcher fetcher;
    Trace();
    MDS_Arguments a = Arguments(2);
    // The picker's 500 feeds the first check and is then used up. The second check must therefore
    // fall back to the fetcher's kept reading, which is logged as "from previous".
    MDHCTP_Picker.slipsheet_reading = 500;
    RunAs(P, MDHCTPFETCHER_EmptyCassetteCheck, &a);
    RunAs(P, MDHCTPFETCHER_SlipsheetCheck, &a);
    // Clearing the kept reading while the picker's cache is already empty forces the third check
    // onto the analog sensor, reading 900.
    io_points::AnalogSet("AI_PL_SensorSlipsheet", 900);
    MDHCTP_FetcherSlipsheet.reading = NONE;
    RunAs(P, MDHCTPFETCHER_EmptyCassetteCheck, &a);
    const std::string& shown = Shown();
    std::size_t at = 0;
    for (const char* line :
         {"Slipsheet sensor reading [from picker]: 500 (Valid Range: 350 .. 800 [Slipsheet])\n",
          "Fetcher found a plate or slipsheet... bay not empty\n",
          "Slipsheet sensor reading [from previous]: 500 (Valid Range: 350 .. 800 [Slipsheet])\n",
          "Fetcher found a slipsheet\n",
          "Slipsheet sensor reading: 900 (Valid Range: 800 .. 1024 [Cassette])\n",
          "Fetcher found the bottom of the cassette... bay empty\n"}) {
        // Searching from the last match checks the lines in order. Once one line is missing, at
        // becomes npos and every later line also fails.
        at = shown.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << shown;
    }
}

TEST(MdhctpFetcherSlipsheet, OnASimulatedMachineTheChecksAnswerWithoutReading) {
    Boot(true);
    MDS_Arguments a = Arguments(2);
    // Disposal starts at 1 so the empty check can be seen clearing it and the slipsheet check
    // setting it again.
    MDHCTP_FetcherSlipsheet.disposal = 1;
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_EmptyCassetteCheck, &a), 1);
    EXPECT_EQ(MDHCTP_FetcherSlipsheet.disposal, 0);
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_SlipsheetCheck, &a), 1);
    EXPECT_EQ(MDHCTP_FetcherSlipsheet.disposal, 1);
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_NoPlateCheck, &a), 1);
    // The last vacuum verify answers 1 and leaves disposal as it was.
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_SsVacuumVerifyLast, &a), 1);
    EXPECT_EQ(MDHCTP_FetcherSlipsheet.disposal, 1);
}

// ---- Roller run, bin level and lights ----

TEST(MdhctpFetcherSlipsheet, TheRollerRunsTwoSecondsUpTo1200MmAndLongerForLongerPlates) {
    // The table fits 2000 ms up to 1200 mm and 5 ms per mm beyond. For example, 1600000 um gives
    // 2000 + 400 × 5 = 4000 ms, and 1200200 um gives 2001.
    const struct {
        u32 subscan_um, ms;
    } cases[] = {{0, 2000},       {500000, 2000},  {1199999, 2000}, {1200000, 2000},
                 {1200200, 2001}, {1600000, 4000}, {2109000, 6545}};
    for (const auto& c : cases)
        EXPECT_EQ(MDHCTPFETCHER_RollerRunTimeGet(c.subscan_um), c.ms) << c.subscan_um;
}

TEST(MdhctpFetcherSlipsheet, TheBinLightsCountQuartersOfTheFullLevelHalvedWithoutTheBin) {
    constexpr u8 A = MDHCTP_BIN_LIGHT_25, B = MDHCTP_BIN_LIGHT_50, C = MDHCTP_BIN_LIGHT_75,
                 D = MDHCTP_BIN_LIGHT_100;
    // With the bin present and a full level of 1000, the lights switch at 250, 500, 750 and 1000.
    // Without the bin the full level counts half, so they switch at 125, 250, 375 and 500.
    const struct {
        u32 level, full;
        bool present;
        u8 lights;
    } cases[] = {
        {0, 1000, true, 0},
        {249, 1000, true, 0},
        {250, 1000, true, A},
        {499, 1000, true, A},
        {500, 1000, true, A | B},
        {750, 1000, true, A | B | C},
        {999, 1000, true, A | B | C},
        {1000, 1000, true, A | B | C | D},
        {124, 1000, false, 0},
        {125, 1000, false, A},
        {250, 1000, false, A | B},
        {375, 1000, false, A | B | C},
        {500, 1000, false, A | B | C | D},
        // Divisions round down: 3 x 3 / 8 is 1, 3 / 2 is 1.
        {1, 3, false, A | B | C | D},
        {0, 3, false, A | B},
        // No full level: the bin shows full.
        {0, 0, true, A | B | C | D},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MDHCTPFETCHER_BinLightsGet(c.level, c.full, c.present), c.lights)
            << c.level << " " << c.full << " " << c.present;
}

TEST(MdhctpFetcherSlipsheet, TheBinPercentageNeitherDividesByZeroNorOverflows) {
    // The result is in thousandths of a percent, so 100000 means 100.000. For example, 105410 of
    // 210820 is 50000, and the same level without the bin doubles to 100000. 50000 × 100000 /
    // 210820 rounds down to 23716.
    const struct {
        u32 level, full;
        bool present;
        u32 thousandths;
    } cases[] = {
        {105410, 210820, true, 50000},
        {105410, 210820, false, 100000},
        {0, 210820, true, 0},
        // Beyond 43 m the product no longer fits 32 bits.
        {50000, 210820, true, 23716},
        {1000000, 210820, true, 474338},
        // A full level of 0 (or 1 halved) is a full bin.
        {0, 0, true, 100000},
        {5, 1, false, 100000},
        // Shown no larger than the console can print.
        {1000000, 1, true, 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MDHCTPFETCHER_BinPercentGet(c.level, c.full, c.present), c.thousandths)
            << c.level << " " << c.full << " " << c.present;
}

TEST(MdhctpFetcherSlipsheet, TheBinLevelGrowsByThePlateAndItsLightsFollow) {
    Fetcher fetcher;
    // Parameter 4543 is the bin's full level and 4515 its current level, the same pairing the
    // obstruction test uses.
    Parameter(4543, 1000);
    Parameter(4515, 400);
    MDS_Arguments a = Arguments(2); // a 500 mm plate
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_BinLevelUpdate, &a), 1);
    // The 400 already in the bin plus the 500 mm plate gives 900.
    EXPECT_EQ(MDHCTP_MhAuto.ss_bin_level, 900u);
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_BinLightsUpdate, &a), 1);
    firmware_test::Advance(1);
    // 900 of a full 1000 passes 750 but not 1000, so three lights are on and the blue 100 light is
    // off.
    EXPECT_TRUE(Out("SUI_Light25Green"));
    EXPECT_TRUE(Out("SUI_Light50Green"));
    EXPECT_TRUE(Out("SUI_Light75Green"));
    EXPECT_FALSE(Out("SUI_Light100Blue"));
    // With the bin removed, the full level counts as 500. 900 passes that, so the next update
    // lights the blue 100 light.
    In("SSR_SensorBinPresence", false);
    firmware_test::Advance(1);
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_BinLightsUpdate, &a), 1);
    firmware_test::Advance(1);
    EXPECT_TRUE(Out("SUI_Light100Blue"));
    // The two open lights are set as a pair: one step lights yellow and clears green, the other
    // does the reverse.
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_BinLightsNotOkToOpen), 1);
    firmware_test::Advance(1);
    EXPECT_FALSE(Out("SUI_LightOkOpenGreen"));
    EXPECT_TRUE(Out("SUI_LightDoNotOpenYellow"));
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_BinLightsOkToOpen), 1);
    firmware_test::Advance(1);
    EXPECT_TRUE(Out("SUI_LightOkOpenGreen"));
    EXPECT_FALSE(Out("SUI_LightDoNotOpenYellow"));
}

// ---- The slipsheet remover ----

TEST(MdhctpFetcherSlipsheet, ARollerSwitchedOnByItselfStillStopsAndItsWaitEnds) {
    // A tick lets SSR_MP reach its output before it is checked.
    Fetcher fetcher;
    // The console's roller-on: the row alone, no timed run around it.
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_RollerOn), 1);
    firmware_test::Advance(1);
    EXPECT_TRUE(Out("SSR_MP"));
    // The last argument bounds the run in ticks. The wait must switch off a roller it did not
    // start and still end within that bound.
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_RollersOffWait, nullptr, 1000), 1);
    EXPECT_FALSE(Out("SSR_MP"));
}

TEST(MdhctpFetcherSlipsheet, TheFixedRollerRunCompactsAfterwardsAndThePlateRunDoesNot) {
    Fetcher fetcher;
    // The rollers are closed first because the compactor refuses open rollers, as the remover test
    // shows.
    ASSERT_EQ(RunAs(P, MDHCTPFETCHER_RollerClose), 1);
    ASSERT_EQ(RunAs(P, MDHCTPFETCHER_CompactorOff), 1);
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_RollersOn), 1);
    // Only the fixed run requests the compactor. The plate run below leaves the request at 0.
    EXPECT_EQ(MDHCTP_CompactorRequested, 1);
    EXPECT_TRUE(Out("SSR_MP"));
    // The fixed run outlasts 100 ticks and ends before 180. Once it stops, the requested compactor
    // drive is on.
    firmware_test::Advance(100);
    EXPECT_TRUE(Out("SSR_MP")) << "160 ticks";
    firmware_test::Advance(80);
    EXPECT_FALSE(Out("SSR_MP"));
    EXPECT_TRUE(Out("SSR_CompactorOnDrive"));

    ASSERT_EQ(RunAs(P, MDHCTPFETCHER_CompactorOff), 1);
    MDS_Arguments a = Arguments(2);
    a.subscan_um = 1600000; // 4000 ms: 80 ticks
    // 4000 ms is 80 ticks, so by 100 ticks the roller is off and the compactor is still off.
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_RollersOnForPlate, &a), 1);
    EXPECT_EQ(MDHCTP_CompactorRequested, 0);
    EXPECT_TRUE(Out("SSR_MP"));
    firmware_test::Advance(100);
    EXPECT_FALSE(Out("SSR_MP"));
    EXPECT_FALSE(Out("SSR_CompactorOnDrive"));
}

// With the bin-full sensor on, each wait reports an error. The code and buttons depend on the
// level and on which wait runs; the table pins each combination.
TEST(MdhctpFetcherSlipsheet, AnObstructionAboveTheRollersReportsTheBinLevel) {
    struct Case {
        bool (*wait)();
        u32 level, full;
        bool present;
        const char* percent;
        u16 code;
        u32 buttons;
    };
    const Case cases[] = {
        {MDHCTPFETCHER_RollersOffWait, 1000, 4000, true, "25.000", 45827, MDHCTP_BUTTONS_ALL},
        {MDHCTPFETCHER_RollersOffWait, 2000, 4000, false, "100.000", 45820, MDHCTP_BUTTONS_ALL},
        {MDHCTPFETCHER_RollersOffWaitInit, 4000, 4000, true, "100.000", 45820, MDH_BUTTON_RESUME},
        {MDHCTPFETCHER_RollersOffWaitRelease, 5000, 4000, true, "125.000", 45827,
         MDH_BUTTON_MEDIA_REMOVED},
        // A bin whose full level is 0 is full, and the wait still ends.
        {MDHCTPFETCHER_RollersOffWait, 0, 0, true, "100.000", 45820, MDHCTP_BUTTONS_ALL},
        {MDHCTPFETCHER_RollersOffWait, 0, 1, false, "100.000", 45820, MDHCTP_BUTTONS_ALL},
        // 50 m of slipsheets.
        {MDHCTPFETCHER_RollersOffWait, 50000, 210820, true, "23.716", 45827, MDHCTP_BUTTONS_ALL},
    };
    Fetcher fetcher;
    In("SSR_SensorBinFull", true);
    for (const Case& c : cases) {
        Parameter(4543, c.full);
        Parameter(4515, c.level);
        In("SSR_SensorBinPresence", c.present);
        firmware_test::Advance(1);
        // Tracing again for each case keeps Shown() to this case's output alone.
        Trace();
        EXPECT_EQ(RunAs(
                      P, [&] { return Recorded(c.wait); }, nullptr, 1000),
                  c.code)
            << c.level;
        EXPECT_EQ(g_buttons, c.buttons) << c.level;
        EXPECT_NE(Shown().find(std::string("Slipsheet bin level: ") + c.percent + " percent full"),
                  std::string::npos)
            << Shown();
    }
    // No obstruction: the roller is switched off and the step succeeds.
    In("SSR_SensorBinFull", false);
    firmware_test::Advance(1);
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_RollersOffWait, nullptr, 1000), 1);
}

TEST(MdhctpFetcherSlipsheet, TheRemoverChecksTheCassetteUnitTheBinDoorAndTheRollersFirst) {
    Fetcher fetcher;
    // The cassette unit's pending abort refuses every roller step.
    MDH_Processors[MDHCTP_CASSETTE].flags |= MDH_FLAG_ABORTED;
    EXPECT_NE(RunAs(P, MDHCTPFETCHER_RollerOn), 1);
    EXPECT_NE(RunAs(P, MDHCTPFETCHER_RollersOffWait), 1);
    EXPECT_FALSE(Out("SSR_MP"));
    MDH_Processors[MDHCTP_CASSETTE].flags &= ~MDH_FLAG_ABORTED;

    // The compactor presses only through closed rollers.
    ASSERT_EQ(RunAs(P, MDHCTPFETCHER_RollerOpen), 1);
    // Recorded keeps the buttons, because the finished command clears them before the test could
    // read them.
    EXPECT_EQ(RunAs(P, [] { return Recorded(MDHCTPFETCHER_CompactorOn); }), 45822);
    EXPECT_EQ(g_buttons, MDHCTP_BUTTONS_ALL);
    EXPECT_FALSE(Out("SSR_CompactorOnDrive"));
    ASSERT_EQ(RunAs(P, MDHCTPFETCHER_RollerClose), 1);
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_CompactorOn), 1);

    // An open bin door stops them, offering resume.
    In("SSR_SensorBinDoorClosed", false);
    firmware_test::Advance(1);
    EXPECT_EQ(RunAs(P, [] { return Recorded(MDHCTPFETCHER_CompactorOff); }), 45813);
    EXPECT_EQ(g_buttons, MDH_BUTTON_RESUME);
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_RollerOpenNoWait), 45813);
    EXPECT_TRUE(Out("SSR_CompactorOnDrive"));
    EXPECT_TRUE(Out("SSR_RollerCloseDrive"));
}

TEST(MdhctpFetcherSlipsheet, ARollerThatNeverTurnsTimesOutWith45807) {
    Fetcher fetcher;
    // Stopping the devices removes the followers, so the motor-on sensor stays off whatever SSR_MP
    // does.
    io_points::DevicesStop();
    In("SSR_SensorMotorOn", false);
    firmware_test::Advance(1);
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_RollerOn), 45807);
    // All three tries of the run fail the same way.
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_RollersOn, nullptr, 2000), 45807);
}

// ---- Grab steps ----

TEST(MdhctpFetcherSlipsheet, AStuckWedgeGetsAPlateVacuumBlipAndOneMoreTry) {
    Fetcher fetcher;
    // Stopping the devices drops the followers, so the wedge's up sensor keeps whatever value In
    // gives it.
    io_points::DevicesStop();
    // The wedge never leaves its up sensor; the plate vacuum's sensor shows
    // each blip.
    In("FET_SensorWedgeMasterUp", true);
    io_points::Follow("FET_SensorPVAC", "FET_VacDrive", false);
    firmware_test::Advance(1);
    // One try, one vacuum blip and one more try, all failing, give exactly one rise of the vacuum
    // drive. The drive ends off.
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_WedgeDownStep), 45805);
    EXPECT_EQ(io_points::Rises("FET_VacDrive"), 1u);
    EXPECT_FALSE(Out("FET_VacDrive"));
}

TEST(MdhctpFetcherSlipsheet, TheSlipsheetEjectorPushesForOneSecond) {
    Fetcher fetcher;
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_EjectorOnTimed), 1);
    EXPECT_TRUE(Out("FET_SlipsheetEjectDrive"));
    // A 4000 ms run takes 80 ticks, so 25 ticks is past the one second, and the ejector timer is
    // expired by then.
    firmware_test::Advance(25);
    EXPECT_FALSE(Out("FET_SlipsheetEjectDrive"));
    EXPECT_TRUE(MDHCTPUTIL_TimerExpiredGet(MDHCTP_TIMER_SS_EJECTOR));
}

// ---- The tables ----

// SS Grab with a slipsheet on top (the picker's reading); the slipsheet
// vacuum comes after `failures` failed tries, or never.
struct Grab {
    u16 answer;
    u32 failures;
};

Grab GrabRun(u32 vacuum_after) {
    // The vacuum input starts at 0, so every try fails until the loop below raises it. The rollers
    // are closed first, as the grab needs.
    MDHCORE_SequenceTableCheck(MDHCTPFETCHER_SS_GRAB_TABLE);
    io_points::AnalogSet("AI_FET_SensorSlipsheetVacuum", 0);
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_RollerClose), 1);
    MDS_Arguments a = Arguments(2);
    MDHCTP_Picker.slipsheet_reading = 500;
    Trace();
    // WorkSet replaces the fetcher's handler, so it is saved here and restored before returning.
    const MDH_CommandHandler saved = MDH_ProcessorTable[P].handler;
    WorkSet(P, [] { return MDHCORE_CommandSequence(P, MDHCTPFETCHER_SS_GRAB_TABLE); });
    EXPECT_EQ(Send(P, 7999, &a), 0);
    firmware_test::RunUntilIdle();
    const char* failed = "Slipsheet vacuum ON failed";
    // Once the printed failures reach vacuum_after, the vacuum reads 500 and the next try holds.
    // 0xFFFFFFFF is never reached, so the vacuum never holds. The loop stops at a final answer or
    // after 20000 ticks.
    for (u32 t = 0; FinalOf(P) == nullptr && t < 20000; ++t) {
        if (Count(failed) == vacuum_after)
            io_points::AnalogSet("AI_FET_SensorSlipsheetVacuum", 500);
        firmware_test::Advance(1);
    }
    MDH_ProcessorTable[P].handler = saved;
    // 0xFFFF means the table never finished.
    return {FinalOf(P) != nullptr ? FinalOf(P)->code : u16{0xFFFF}, Count(failed)};
}

TEST(MdhctpFetcherSlipsheet, ASlipsheetHeldOnTheLastTryOfTheLastPassIsKeptForDisposal) {
    Fetcher fetcher;
    // Three passes fail once each; the last pass fails twice, then holds.
    const Grab grab = GrabRun(5);
    // The grab answers 1 even after five failures, because the sixth try held.
    EXPECT_EQ(grab.answer, 1);
    EXPECT_EQ(grab.failures, 5u);
    EXPECT_EQ(MDHCTP_FetcherSlipsheet.disposal, 1);
    firmware_test::Advance(1);
    // The held slipsheet leaves the vacuum and cup drives on for the disposal that follows.
    EXPECT_TRUE(Out("FET_SlipsheetVacDrive"));
    EXPECT_TRUE(Out("FET_ICupDrive"));
    EXPECT_TRUE(Out("SUI_LightDoNotOpenYellow"));
    EXPECT_TRUE(Out("SSR_CompactorOffDrive"));
    EXPECT_FALSE(Out("FET_WedgeMasterDownDrive"));
}

TEST(MdhctpFetcherSlipsheet, ASlipsheetNeverHeldEndsTheGrabWithNothingToDispose) {
    Fetcher fetcher;
    const Grab grab = GrabRun(0xFFFFFFFF);
    EXPECT_EQ(grab.answer, 1);
    // Six failures end the grab without an error, and with disposal left at 0.
    EXPECT_EQ(grab.failures, 6u);
    EXPECT_EQ(MDHCTP_FetcherSlipsheet.disposal, 0);
    firmware_test::Advance(1);
    EXPECT_FALSE(Out("FET_SlipsheetVacDrive"));
    EXPECT_FALSE(Out("FET_ICupDrive"));
}

TEST(MdhctpFetcherSlipsheet, ThePlateAloneSkipsTheGrabAndTheDisposalDropsOnlyASlipsheet) {
    // A simulated boot makes the cassette show empty, so the grab table finishes with nothing
    // picked.
    Boot(true);
    MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, true);
    MDHCORE_SequenceTableCheck(MDHCTPFETCHER_SS_GRAB_TABLE);
    MDHCORE_SequenceTableCheck(MDHCTPFETCHER_SS_DISPOSAL_TABLE);
    MDS_Arguments a = Arguments(2);
    // A simulated cassette shows empty: nothing to grab.
    EXPECT_EQ(RunAs(
                  P, [] { return MDHCORE_CommandSequence(P, MDHCTPFETCHER_SS_GRAB_TABLE); }, &a),
              1);
    EXPECT_EQ(MDHCTP_FetcherSlipsheet.disposal, 0);
    // Disposal 0 must skip the roller, ejector and plate-reject lines, and disposal 1 must print
    // all three.
    for (u8 disposal : {0, 1}) {
        MDHCTP_FetcherSlipsheet.disposal = disposal;
        Trace();
        EXPECT_EQ(
            RunAs(
                P, [] { return MDHCORE_CommandSequence(P, MDHCTPFETCHER_SS_DISPOSAL_TABLE); }, &a),
            1);
        const std::string& shown = Shown();
        // 2000 ms is the run time for any plate up to 1200 mm, as the roller table shows.
        EXPECT_EQ(shown.find("Initial roller on time 2000 milliseconds") != std::string::npos,
                  disposal == 1)
            << shown;
        EXPECT_EQ(shown.find("Slipsheet ejector  on ( simulation )") != std::string::npos,
                  disposal == 1);
        EXPECT_EQ(shown.find("Plate reject on ( simulation )") != std::string::npos, disposal == 1);
    }
}

} // namespace
