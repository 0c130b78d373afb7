// The fetcher's processor and plate path: its tables in simulation, its
// suspend hook, the unload table's plate-length check and the wait for the
// unload table, the plate checks against the machine's sensors, the
// operator requests of a release, and a plate taken from a bay to the
// handoff on a simulated machine through the consoles.

#include <gtest/gtest.h>

#include <string>

#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_picker.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "host/console.h"
#include "mdhctp_cassette_fixture.h"

namespace {

using namespace cassette_test;

// P names the fetcher processor for every Send, Await, RunAs, FinalOf and flag call in this file,
// including those made inside Step below.
constexpr u16 P = MDHCTP_FETCHER;

// The bays' media (index 1) has a media-handling record of its name.
void MediaRecord() {
    // Both records receive the same name, and each set must answer 0 or the calling test stops
    // here; the length 8 is the seven letters of "Thermal" plus the terminating zero.
    ASSERT_EQ(PRM_ElementSet(1301, 0, 0, "Thermal", 8), 0);
    ASSERT_EQ(PRM_ElementSet(6201, 0, 0, "Thermal", 8), 0);
}

// EXPECT is used rather than ASSERT, so a missing part prints both the part and the whole text and
// the test goes on to its later checks.
void Contains(const std::string& text, const std::string& part) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing:\n" << part << "\nin:\n" << text;
}

// ---- Tables in simulation ---------------------------------------------------------------------

TEST(MdhctpFetcher, AFetchBeforeTheCalibratedInitIsRefusedAndEveryCommandRunsInSimulation) {
    // The true argument boots with simulation on, so every table below runs without the sensors
    // that the later tests drive by hand.
    Boot(true);
    MediaRecord();
    // After the table check, the processor entry names the release table for both release and
    // cancel and its own table for media removed.
    MDHCTPFETCHER_TablesCheck();
    EXPECT_EQ(MDH_Processors[P].release_table, MDHCTPFETCHER_RELEASE_TABLE);
    EXPECT_EQ(MDH_Processors[P].cancel_table, MDHCTPFETCHER_RELEASE_TABLE);
    EXPECT_EQ(MDH_Processors[P].media_removed_table, MDHCTPFETCHER_MEDIA_REMOVED_TABLE);

    // The plain Init does not make the fetcher initialised: the fetches wait
    // for the one with calibration, and nothing of the table runs.
    MDHCTPFETCHER_TriggerSet(MDHCTP_TRIGGER_FETCH);
    for (u16 code : {12801, 12803}) {
        MDS_Arguments a = Arguments(2);
        ASSERT_EQ(Send(P, code, &a), 0);
        ASSERT_TRUE(Await(P));
    }
    // Only the answer to the second code is checked: it ends with 45801 instead of 1, and the
    // fetch trigger written before it is left unread.
    EXPECT_EQ(FinalOf(P)->code, 45801);
    EXPECT_EQ(MDHCTP_FetcherTrigger.load(), MDHCTP_TRIGGER_FETCH);
    // init_passed reads 1 after the plain Init, yet the INITIALIZED flag stays clear until 12802
    // runs in the loop below.
    EXPECT_EQ(MDHCTP_Fetcher.init_passed, 1);
    EXPECT_FALSE(MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED));

    // Expert level makes the table rows print, so the console text taken after each command holds
    // the row names checked in the cases.
    VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, VBS_LEVEL_EXPERT);
    // motion is used only by the single actions and moves of the last loop, which read it through
    // motion_parameters.
    s32 motion[2] = {12500, 0};
    struct Case {
        u16 code;
        const char* last_row; // the table's end, or none
    };
    // The order matters: 12802 comes first and sets the INITIALIZED flag checked after the loop,
    // and the two release codes come last, so the fetcher's word ends IDLE and the picker's
    // RELEASE; nullptr rows are checked only for their answer of 1.
    const Case cases[] = {
        {12802, "Fetcher Init: End"},
        {12803, "Fetcher Prepare: End"},
        {12804, "Fetcher Plate Check: End"},
        {12805, "Fetcher Grab: End"},
        {12806, nullptr},
        {12807, nullptr},
        {12808, "Fetcher Fetch: Continue"},
        {12811, "Fetcher Fetch: Continue"},
        {12812, "Fetcher Fetch: End"},
        {12813, "Fetcher Fetch: End"},
        {12814, "Fetcher Fetch: End"},
        {12815, "Fetcher Retrace: End"},
        {7203, "Fetcher Release: End"},
        {7671, "Fetcher Release: End"},
    };
    for (const Case& c : cases) {
        // The fetch trigger is written again before each command, so a table that waits on the
        // fetcher's word finds it set even after an earlier command took it.
        MDHCTPFETCHER_TriggerSet(MDHCTP_TRIGGER_FETCH);
        MDS_Arguments a = Arguments(2);
        // Earlier output is dropped here, so the row searched for afterwards was printed by this
        // command alone.
        firmware_test::ConsoleTake();
        ASSERT_EQ(Send(P, c.code, &a), 0);
        ASSERT_TRUE(Await(P)) << c.code;
        EXPECT_EQ(FinalOf(P)->code, 1) << c.code;
        if (c.last_row != nullptr)
            Contains(firmware_test::ConsoleTake(), c.last_row);
    }
    EXPECT_TRUE(MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED));
    EXPECT_EQ(MDHCTP_FetcherTrigger.load(), MDHCTP_TRIGGER_IDLE) << "the release ran last";
    EXPECT_EQ(MDHCTP_PickerTrigger.load(), MDHCTP_TRIGGER_RELEASE);

    // Every single action and move; 12841 and 12842 are not the fetcher's.
    for (u16 code = 12816; code <= 12868; ++code) {
        MDS_Arguments a = Arguments(2);
        a.motion_parameters = motion;
        ASSERT_EQ(Send(P, code, &a), 0);
        ASSERT_TRUE(Await(P)) << code;
        // The loop covers the 53 codes from 12816 through 12868; 12841 and 12842 answer 40203, the
        // code every processor gives an unknown command in the handoff tests, and every other code
        // answers 1.
        const u16 expected = code == 12841 || code == 12842 ? 40203 : 1;
        EXPECT_EQ(FinalOf(P)->code, expected) << code;
    }
}

TEST(MdhctpFetcher, TheFetchTablesSetTheCassettesWordAndReportTheHandoffByPlate) {
    struct Case {
        u16 code;
        u32 cassette_word;
        bool handoff;
    };
    // Without RightToLeft the away plate comes first.
    const Case cases[] = {
        {12808, MDHCTP_TRIGGER_DONE, true},
        {12809, MDHCTP_TRIGGER_DONE, true},
        {12810, MDHCTP_TRIGGER_AGAIN, false},
    };
    Boot(true);
    MediaRecord();
    // The flag is set directly, so the fetch tables run without an init command first.
    MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, true);
    // 12808 and 12809 end with the cassette word DONE and a handoff report, 12810 with AGAIN and
    // no report; all three leave media_on_fetcher and unload_table_flag at 1.
    for (const Case& c : cases) {
        // The cassette's word is reset before each command, so the word read afterwards is the one
        // that table wrote.
        MDHCTPCASSETTE_TriggerSet(MDHCTP_TRIGGER_IDLE);
        MDS_Arguments a = Arguments(2);
        ASSERT_EQ(Send(P, c.code, &a), 0);
        ASSERT_TRUE(Await(P)) << c.code;
        EXPECT_EQ(FinalOf(P)->code, 1) << c.code;
        EXPECT_EQ(MDHCTP_CassetteTrigger.load(), c.cassette_word) << c.code;
        EXPECT_EQ(HasState(P, MDS_SEQUENCE_HANDOFF_COMPLETE), c.handoff) << c.code;
        EXPECT_EQ(MDHCTP_MhAuto.media_on_fetcher, 1) << c.code;
        EXPECT_EQ(MDHCTP_Fetcher.unload_table_flag, 1) << c.code;
    }
    // The end of the fetch retraces a plate that allows it and starts the
    // next sequence; a plate too long for the retrace does neither.
    for (u32 mainscan : {1524000u, 1524001u}) {
        MDS_Arguments a = Arguments(2);
        a.mainscan_um = mainscan;
        ASSERT_EQ(Send(P, 12812, &a), 0);
        ASSERT_TRUE(Await(P));
        EXPECT_EQ(FinalOf(P)->code, 1);
        // 12812 answers 1 for both lengths and clears unload_table_flag, but only 1524000 starts
        // the next sequence; 1524001 is one micrometre past what the retrace accepts.
        EXPECT_EQ(HasState(P, MDS_SEQUENCE_START_NEXT_SEQUENCE), mainscan < 1524001u);
        EXPECT_EQ(MDHCTP_Fetcher.unload_table_flag, 0);
    }
}

// ---- Suspend hook -----------------------------------------------------------------------------

TEST(MdhctpFetcher, TheSuspendHookOffersNoCancelNorEjectAndReleaseOnlyAfterInit) {
    constexpr u32 ALL = 0x3F;
    struct Case {
        u8 init_passed;
        bool abort_pending;
        u32 offered, left;
    };
    // With init passed and no abort pending, resume, release and media removed remain of ALL, and
    // without init release drops as well; with an abort pending one button is left of
    // MDHCTP_BUTTONS_ALL, resume before init and release after it, and a lone media removed stays.
    const Case cases[] = {
        {1, false, ALL, MDH_BUTTON_RESUME | MDH_BUTTON_RELEASE | MDH_BUTTON_MEDIA_REMOVED},
        {0, false, ALL, MDH_BUTTON_RESUME | MDH_BUTTON_MEDIA_REMOVED},
        {0, true, MDHCTP_BUTTONS_ALL, MDH_BUTTON_RESUME},
        {1, true, MDHCTP_BUTTONS_ALL, MDH_BUTTON_RELEASE},
        {1, true, MDH_BUTTON_MEDIA_REMOVED, MDH_BUTTON_MEDIA_REMOVED},
    };
    Boot(false);
    for (const Case& c : cases) {
        MDHCTP_Fetcher.init_passed = c.init_passed;
        MDH_Processors[P].user_abort = c.abort_pending ? 1 : 0;
        MDH_Processors[P].buttons = c.offered;
        // The hook answers true in every case and edits the buttons in the processor entry in
        // place, so each case writes them before the call.
        EXPECT_TRUE(MDHCTPFETCHER_SuspendHook());
        EXPECT_EQ(MDH_Processors[P].buttons, c.left)
            << int{c.init_passed} << " " << c.abort_pending << " " << c.offered;
    }
    // The last two cases leave a user abort pending, and it is cleared here so the fetcher is not
    // left with one.
    MDH_Processors[P].user_abort = 0;
}

// ---- The unload table -------------------------------------------------------------------------

TEST(MdhctpFetcher, OnlyALongPlateOverTheUnloadTableKeepsItFromTilting) {
    struct Case {
        bool simulated;
        u32 mainscan;
        u8 flag;
        u16 code;
    };
    // Only the first case returns 45815: simulation off, a mainscan of 914400 and the flag set;
    // one micrometre less, a clear flag or simulation on each gives 0.
    const Case cases[] = {
        {false, 914400, 1, 45815},
        {false, 914399, 1, 0},
        {false, 914400, 0, 0},
        {true, 914400, 1, 0},
    };
    Boot(false);
    for (const Case& c : cases) {
        Simulate(c.simulated);
        MDS_Arguments a = Arguments(2);
        a.mainscan_um = c.mainscan;
        // The check reads the plate length through the processor's arguments pointer, which is
        // reset after the call because a lives only for this iteration.
        MDH_Processors[P].arguments = &a;
        MDHCTP_Fetcher.unload_table_flag = c.flag;
        EXPECT_EQ(MDHCTPFETCHER_PlateLengthCheck(), c.code) << c.mainscan << " " << int{c.flag};
        MDH_Processors[P].arguments = nullptr;
    }
}

// The calls made and the calls still answered as tilted; each case resets both before the wait
// runs.
u32 g_untilt_calls = 0;
u32 g_tilted_for = 0;
// The first g_tilted_for calls answer 40820 and every later call answers 0: with g_tilted_for 5,
// calls 1 to 5 fail and call 6 passes, six calls in all.
u16 Untilted() {
    ++g_untilt_calls;
    return g_untilt_calls > g_tilted_for ? 0 : 40820;
}

TEST(MdhctpFetcher, ALongPlateWaitsForTheUnloadTableUntilItIsUntiltedOrTheFetcherAborts) {
    Boot(true);
    struct Case {
        u32 mainscan, tilted_for, calls;
    };
    // A 914399 plate skips the wait without a call, a 914400 plate with the table already down
    // makes one call, and one that stays tilted for five calls polls six times; every case answers
    // 1.
    const Case cases[] = {{914399, 5, 0}, {914400, 0, 1}, {914400, 5, 6}};
    for (const Case& c : cases) {
        g_untilt_calls = 0;
        g_tilted_for = c.tilted_for;
        MDS_Arguments a = Arguments(2);
        a.mainscan_um = c.mainscan;
        EXPECT_EQ(RunAs(
                      P, [] { return MDHCTPFETCHER_UntiltWait(Untilted); }, &a),
                  1);
        EXPECT_EQ(g_untilt_calls, c.calls) << c.mainscan << " " << c.tilted_for;
    }

    // A table that never comes down: the wait ends with the fetcher's abort.
    g_untilt_calls = 0;
    // The counter cannot pass this limit, so every call answers 40820 and the wait can end only
    // through the abort.
    g_tilted_for = 0xFFFFFFFFu;
    MDS_Arguments a = Arguments(2);
    a.mainscan_um = 1200000;
    // The wait is installed as the fetcher's work and started with Send, so it runs on the
    // fetcher's task while the test advances the clock.
    WorkSet(P, [] { return MDHCTPFETCHER_UntiltWait(Untilted); });
    ASSERT_EQ(Send(P, 7999, &a), 0);
    // After 100 ticks the wait is still running, with no final message, and has polled at least 40
    // times.
    firmware_test::Advance(100);
    EXPECT_EQ(FinalOf(P), nullptr);
    EXPECT_GE(g_untilt_calls, 40u);
    // Setting the aborted flag from outside is enough: the wait sees it on a later poll and the
    // command ends with MDS_SEQUENCE_ABORTED within the shorter await.
    MDH_Processors[P].flags |= MDH_FLAG_ABORTED;
    ASSERT_TRUE(Await(P, 20));
    EXPECT_EQ(FinalOf(P)->code, MDS_SEQUENCE_ABORTED);
}

// ---- Plate checks against the sensors ---------------------------------------------------------

// Runs a step as the fetcher's command; its answer, and the buttons it
// offered when it failed.
u16 Step(bool (*step)(), u32* buttons, MDS_Arguments* arguments = nullptr) {
    // The lambda has no captures, so the step and the buttons pointer reach it through these
    // statics; each call of Step overwrites them.
    static bool (*s_step)();
    static u32* s_buttons;
    s_step = step;
    s_buttons = buttons;
    return RunAs(
        P,
        [] {
            const bool ok = s_step();
            // The buttons are read after the step, so a failing step's recorded buttons are
            // returned; the error code itself is not fetched.
            MDHCORE_ErrorGet(P, nullptr, s_buttons);
            return ok;
        },
        arguments);
}

// The vacuum drive is written as an output and the two fetcher sensors are forced, then one tick
// lets the firmware read them before the check runs.
void Sensors(bool vacuum_drive, bool pvac, bool plate) {
    MDHCTP_OutputWrite(MDHIO_FET_VacDrive, vacuum_drive);
    In("FET_SensorPVAC", pvac);
    In("FET_SensorPlate", plate);
    firmware_test::Advance(1);
}

TEST(MdhctpFetcher, APlateIsHeldByVacuumOrSeenOnTheDeckAndACupCycleRetakesIt) {
    struct Case {
        bool vacuum_drive, pvac, plate;
        u16 answer;
        u32 cup_cycles;
    };
    // A plate seen on the deck without vacuum passes, as does vacuum with PVAC on; nothing seen
    // gives 45817; vacuum without PVAC while the plate is seen gives 45818 after one cup cycle.
    const Case cases[] = {
        {false, false, true, 1, 0},     {false, false, false, 45817, 0}, {true, true, false, 1, 0},
        {true, false, false, 45817, 0}, {true, false, true, 45818, 1},
    };
    Boot(false);
    // An input of no concern to the fetcher follows its cup drive, so that
    // the cup cycles are counted.
    io_points::Follow("PK_PcupsMotionDownSensor", "FET_PVacDrive", false);
    for (const Case& c : cases) {
        Sensors(c.vacuum_drive, c.pvac, c.plate);
        // Cup cycles are the drive's rises between before and after the step, so the rises from
        // earlier cases do not count.
        const u32 rises = io_points::Rises("FET_PVacDrive");
        u32 buttons = 0;
        EXPECT_EQ(Step(MDHCTPFETCHER_PlateHeldCheck, &buttons), c.answer)
            << c.vacuum_drive << c.pvac << c.plate;
        EXPECT_EQ(io_points::Rises("FET_PVacDrive") - rises, c.cup_cycles)
            << c.vacuum_drive << c.pvac << c.plate;
        if (c.answer != 1) {
            // 45817 offers release alone, while 45818 offers resume and release.
            EXPECT_EQ(buttons,
                      c.answer == 45817 ? MDH_BUTTON_RELEASE : MDHCTP_BUTTONS_RESUME_RELEASE);
        }
        // The recorded error is cleared, so the next case's buttons come from its own failure
        // alone.
        MDHCORE_ErrorSet(P, 0, 0);
    }
    // Ends the follow set up above, so the cup sensor no longer tracks the drive.
    io_points::DevicesStop();
}

TEST(MdhctpFetcher, APlateNotOnTheFetcherAfterThePickAsksForARegrab) {
    Boot(false);
    // A reading is stored first, so the failed verify can be seen replacing it with
    // MDHCTP_NO_READING.
    MDHCTP_FetcherSlipsheet.reading = 500;
    Sensors(false, false, false);
    MDS_Arguments a = Arguments(3);
    u32 buttons = 0;
    // With no plate seen after the pick the step answers 45826, but the final message's raw value
    // differs from 45826 because the bay is folded in; only release is offered and the picker must
    // regrab.
    EXPECT_EQ(Step(MDHCTPFETCHER_PlatePickedVerify, &buttons, &a), 45826);
    EXPECT_NE(FinalOf(P)->raw, 45826) << "parameterised with the bay";
    EXPECT_EQ(buttons, MDH_BUTTON_RELEASE);
    EXPECT_EQ(MDHCTP_Picker.regrab_required, 1);
    EXPECT_EQ(MDHCTP_FetcherSlipsheet.reading, MDHCTP_NO_READING);

    // Once the plate is seen, the same verify passes and clears the regrab demand.
    Sensors(false, false, true);
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_PlatePickedVerify, &a), 1);
    EXPECT_EQ(MDHCTP_Picker.regrab_required, 0);
}

TEST(MdhctpFetcher, ThePlateMustLeaveTheFetcherAndNoSlipsheetLieUnderIt) {
    Boot(false);
    Sensors(false, false, true);
    // The plate is still seen on the deck, so the gone check fails with 45816.
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_PlateGoneVerify), 45816);
    // The underside check answers 45821 while its sensor sees a slipsheet and 1 once it is clear,
    // even with the plate still seen.
    for (bool under : {true, false}) {
        In("LT_SensorSSUnderside", under);
        firmware_test::Advance(1);
        EXPECT_EQ(RunAs(P, MDHCTPFETCHER_UndersideSlipsheetCheck), under ? 45821 : 1);
    }
    Sensors(false, false, false);
    EXPECT_EQ(RunAs(P, MDHCTPFETCHER_PlateGoneVerify), 1);
}

TEST(MdhctpFetcher, TheLoadTableIsInWithItsFirstSensorOnAndItsSecondOffAndIsThenLocked) {
    struct Case {
        bool first, second;
        u16 answer;
    };
    // Only the first sensor on with the second off passes; both on, or both off, gives 40510.
    const Case cases[] = {{true, false, 1}, {true, true, 40510}, {false, false, 40510}};
    Boot(false);
    for (const Case& c : cases) {
        In("LT_Sensor1TableClosed", c.first);
        In("LT_Sensor2TableClosed", c.second);
        firmware_test::Advance(1);
        EXPECT_EQ(RunAs(P, MDHCTPFETCHER_LoadTableInVerify), c.answer) << c.first << c.second;
        // One more tick lets the lock output follow the check: the lock is on after a pass and off
        // after either failure, even straight after the passing case turned it on.
        firmware_test::Advance(1);
        EXPECT_EQ(Out("LT_PulloutLockDrive"), c.answer == 1) << c.first << c.second;
    }
}

// ---- Release with a plate on the fetcher ------------------------------------------------------

TEST(MdhctpFetcher, AReleaseWithAPlateRecordedButNotSeenWaitsForTheDoorsAndMediaRemoved) {
    Boot(false);
    // Both doors read closed and no plate is seen, while the fetcher is marked initialised with a
    // plate recorded on it.
    In("LT_SensorAccessPanelClosed", true);
    In("SSR_SensorBinDoorClosed", true);
    Sensors(false, false, false);
    MDHCTP_Fetcher.init_passed = 1;
    MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, true);
    ASSERT_TRUE(MDHCTPUTIL_MediaOnFetcherSet(P, true));
    MDS_Arguments a = Arguments(2);
    ASSERT_EQ(Send(P, MDH_CMD_RELEASE, &a), 0);
    firmware_test::RunUntilIdle();
    firmware_test::Advance(20);
    // The release suspends with 45823, offers Media Removed alone, flags an abort fault and waits
    // on the doors.
    ASSERT_TRUE(HasState(P, MDS_SEQUENCE_SUSPENDED));
    EXPECT_EQ(Error(P), 45823);
    EXPECT_EQ(MDH_Processors[P].buttons, MDH_BUTTON_MEDIA_REMOVED);
    EXPECT_TRUE(MDHCORE_FlagGet(P, MDH_FLAG_ABORT_FAULT));
    EXPECT_EQ(MDHCTP_DoorWait.waiting, 1);

    // The operator opens and closes the doors and answers Media Removed: the
    // fetcher forgets the plate and cleans up through its Release table.
    MDHCTP_DoorWait.waiting = 0;
    // Clearing waiting stands for the doors having been opened and closed; simulation is turned on
    // so the Release table runs without the sensors.
    Simulate(true);
    ASSERT_EQ(MDHCORE_SuspendAnswer(P, MDH_BUTTON_MEDIA_REMOVED), 0);
    ASSERT_TRUE(Await(P));
    // Media Removed ends the command RELEASED, forgets the plate and clears the abort fault.
    EXPECT_EQ(FinalOf(P)->code, MDS_SEQUENCE_RELEASED);
    EXPECT_EQ(MDHCTP_MhAuto.media_on_fetcher, 0);
    EXPECT_FALSE(MDHCORE_FlagGet(P, MDH_FLAG_ABORT_FAULT));
    EXPECT_EQ(MDHCTP_PickerTrigger.load(), MDHCTP_TRIGGER_RELEASE) << "the release table ran";
}

// ---- Through the consoles ---------------------------------------------------------------------

// Types the line and lets the firmware run `ticks`; everything printed.
std::string Typed(const std::string& line, UNSIGNED ticks) {
    // Unlike the fixture's Type, the echo is kept and the caller chooses the ticks; the console is
    // emptied first, so only this line's output is returned.
    firmware_test::ConsoleTake();
    const std::string keys = line + "\r";
    HOST_ConsoleInject(keys.data(), keys.size());
    firmware_test::Advance(ticks);
    return firmware_test::ConsoleTake();
}

TEST(MdhctpFetcher, InitAndALoadFromABayRunCassettePickerAndFetcherToTheHandoff) {
    Boot(true);
    MediaRecord();
    // Expert MDH and debug MDS output make the table rows and the MDS callback lines appear in
    // what Typed returns.
    Typed("verbose level expert MDH", 5);
    Typed("verbose level debug MDS", 5);
    // The bay command must report Command Complete within 200 ticks before the init is typed.
    Contains(Typed("bay 2 load 12 m 700 s 500 t 300 mi 1", 200), "*** Command Complete\n");

    // Init gets 3000 ticks to run the cassette, picker and fetcher inits, each of which must print
    // its table's end and leave its processor flagged initialised.
    const std::string init = Typed("init", 3000);
    for (const char* end :
         {"Cassette Init: End\n", "Picker Init: End\n", "Fetcher Init: Continue\n",
          "Fetcher Init: End\n", "*** Command Complete\n"})
        Contains(init, end);
    for (u16 p : {MDHCTP_CASSETTE, MDHCTP_PICKER, MDHCTP_FETCHER})
        EXPECT_TRUE(MDHCORE_FlagGet(p, MDH_FLAG_INITIALIZED)) << p;

    const std::string load = Typed("load bay 2", 3000);
    for (const char* row :
         {"Cassette Position: Initialize inter-task state machine triggers\n",
          "Picker Pick: Trigger fetcher to begin fetch\n",
          "Fetcher Prepare: Wait for 'fetch prepare' trigger from picker\n",
          "Fetcher Prepare: Prepare for fetch\n", "Fetcher Fetch: Trigger cassette done\n",
          "Fetcher Fetch: Move to handoff position\n", "Fetcher Fetch: Start next sequence\n",
          "Cassette Position: End\n", "MDS Callback received control message code 5316\n",
          "MDS Callback received control message code 5317\n", "*** Command Complete\n"})
        Contains(load, row);
    // The handoff comes after the picker's trigger and the fetcher's
    // preparation.
    EXPECT_LT(load.find("Picker Pick: Trigger fetcher to begin fetch\n"),
              load.find("Fetcher Prepare: Prepare for fetch\n"));
    // find gives npos for a missing row, which is larger than any position, so a missing first row
    // fails these checks; a missing second row is already caught by Contains.
    EXPECT_LT(load.find("Fetcher Prepare: Prepare for fetch\n"),
              load.find("MDS Callback received control message code 5317\n"));
    // The load ends with the drum loaded, no plate recorded on the fetcher and every processor
    // idle.
    EXPECT_TRUE(MDH_DrumLoadedGet());
    EXPECT_EQ(MDHCTP_MhAuto.media_on_fetcher, 0);
    EXPECT_TRUE(MDHCORE_AllProcessorsIdle());
}

} // namespace
