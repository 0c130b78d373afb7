// The unload table: its tables in simulation and its answer to early and
// unknown commands, the grab and eject positions, the suspend hook, the
// plate check of Init and Release, the untilted queries of the fetcher and
// the engine, the tilt's interlocks (the engine, the ejector, and the
// fetcher with both tasks racing), and the rotate search and the plate
// re-grip on the stepper board.

#include <gtest/gtest.h>

#include <string>

#include "autoloader/mdhctp/mdhctp_ejector.h"
#include "autoloader/mdhctp/mdhctp_fetcher.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "autoloader/mdhctp/mdhctp_unloadtable.h"
#include "board/smc/smc.h"
#include "framework/vbs/vbs.h"
#include "mdhctp_cassette_fixture.h"
#include "support/stepper_board.h"

namespace {

using namespace cassette_test;

// The unload table's processor index, used with Send, Await and MDH_Processors throughout.
constexpr u16 P = MDHCTP_UNLOAD_TABLE;
// Board address and register base that the fixture below reads the micro divisor from and places
// the rotate sensor window on.
constexpr u16 BOARD = 0x32;
constexpr u16 BASE = 0x720;
// 1000 mm main scan: the fetcher's plate in the interlock tests.
constexpr u32 LONG_PLATE_UM = 1000000;

// On failure, prints both the text that was looked for and the full console output.
void Contains(const std::string& text, const std::string& part) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing:\n" << part << "\nin:\n" << text;
}

// Starts from the fixture's type-1 arguments; the millimetre field is the truncated quotient, so
// 1540000 µm gives 1540.
MDS_Arguments Plate(u32 mainscan_um, u8 rotate = 0) {
    MDS_Arguments a = Arguments(1);
    a.mainscan_um = mainscan_um;
    a.mainscan_mm = static_cast<u16>(mainscan_um / 1000);
    a.rotate = rotate;
    return a;
}

// ---- Tables in simulation ---------------------------------------------------------------------

TEST(MdhctpUnloadTable, EveryCommandRunsInSimulationAfterInitAndEarlyOrUnknownOnesFail) {
    // Simulation on, so every table row runs without real inputs.
    Boot(true);
    MDHCTPUNLOADTABLE_TablesCheck();
    // Each count includes the terminating row, whose function is null.
    struct Rows {
        const MDH_SequenceStep* table;
        int rows; // with the end row
    };
    const Rows rows[] = {
        {MDHCTPUNLOADTABLE_INIT_TABLE, 14},          {MDHCTPUNLOADTABLE_UNLOAD_START_TABLE, 5},
        {MDHCTPUNLOADTABLE_UNLOAD_GRAB_TABLE, 8},    {MDHCTPUNLOADTABLE_UNLOAD_TABLE, 25},
        {MDHCTPUNLOADTABLE_UNLOAD_HANDOFF_TABLE, 8}, {MDHCTPUNLOADTABLE_UNLOAD_ROTATE_TABLE, 15},
        {MDHCTPUNLOADTABLE_RELEASE_TABLE, 12},       {MDHCTPUNLOADTABLE_MEDIA_REMOVED_TABLE, 4},
    };
    for (const Rows& r : rows) {
        // Counts rows up to and including the first one with a null function. For example, 13
        // action rows plus the end row give 14.
        int n = 1;
        while (r.table[n - 1].function != nullptr)
            ++n;
        EXPECT_EQ(n, r.rows) << r.table[0].name;
    }
    // Release also serves as cancel; there is no eject table.
    EXPECT_EQ(MDH_Processors[P].release_table, MDHCTPUNLOADTABLE_RELEASE_TABLE);
    EXPECT_EQ(MDH_Processors[P].cancel_table, MDHCTPUNLOADTABLE_RELEASE_TABLE);
    EXPECT_EQ(MDH_Processors[P].media_removed_table, MDHCTPUNLOADTABLE_MEDIA_REMOVED_TABLE);
    EXPECT_EQ(MDH_Processors[P].eject_table, nullptr);

    // Before Init, each of these codes ends with MDHCTP_ERR_UT_NOT_INIT. Init's own code, 7801, is
    // not in the list.
    for (u16 code : {7802, 7803, 7804, 7806, 7807}) {
        MDS_Arguments a = Plate(700000);
        ASSERT_EQ(Send(P, code, &a), 0);
        ASSERT_TRUE(Await(P));
        EXPECT_EQ(FinalOf(P)->code, MDHCTP_ERR_UT_NOT_INIT) << code;
    }

    // At expert level each row's name reaches the console, where the cases below look for the last
    // row run.
    VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, VBS_LEVEL_EXPERT);
    struct Case {
        u16 code;
        u8 rotate;
        const char* last_row;
        bool rotates; // the rotation rows of the whole unload ran
    };
    const Case cases[] = {
        {7801, 0, "Unloadtable Init: End", false},
        {7802, 0, "Unloadtable Unload: Continue", false},
        {7803, 0, "Unloadtable Unload: Continue", false},
        {7804, 0, "Unloadtable Unload: End", false},
        {7804, 1, "Unloadtable Unload: End", true},
        {7806, 0, "Unloadtable Unload: Continue", false},
        {7807, 0, "Unloadtable Unload: End", false},
        {7671, 0, "Unloadtable Release: End", false},
        {7203, 0, "Unloadtable Release: End", false},
    };
    for (const Case& c : cases) {
        MDS_Arguments a = Plate(700000, c.rotate);
        // Discards earlier output, so shown holds only this command's rows.
        firmware_test::ConsoleTake();
        ASSERT_EQ(Send(P, c.code, &a), 0);
        ASSERT_TRUE(Await(P)) << c.code;
        EXPECT_EQ(FinalOf(P)->code, 1) << c.code;
        const std::string shown = firmware_test::ConsoleTake();
        Contains(shown, c.last_row);
        // The re-acquire row runs only for a rotated 7804 and for 7806; every other command must
        // skip it.
        EXPECT_EQ(shown.find("Unloadtable Unload: Reacquire plate center") != std::string::npos,
                  c.rotates || c.code == 7806)
            << c.code << " " << int{c.rotate};
    }
    EXPECT_TRUE(MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED));

    // Every single action and move, and the codes that are not the table's.
    s32 motion[2] = {12500, 0};
    // The motion argument gives the single moves a target. Every code in the range ends with 1
    // except the two ends, 7805 and 7839, which are unknown.
    for (u16 code = 7805; code <= 7839; ++code) {
        MDS_Arguments a = Plate(700000);
        a.motion_parameters = motion;
        ASSERT_EQ(Send(P, code, &a), 0);
        ASSERT_TRUE(Await(P)) << code;
        const u16 expected = code == 7805 || code == 7839 ? MDH_ERR_UNKNOWN_COMMAND : 1;
        EXPECT_EQ(FinalOf(P)->code, expected) << code;
    }
    // A direct ReleaseSend with null arguments is accepted with 0.
    EXPECT_EQ(MDHCTPUNLOADTABLE_ReleaseSend(nullptr, RecordFor(P), nullptr), 0);
    ASSERT_TRUE(Await(P));
}

// Each case leaves a pending abort and a set of offered buttons, calls the hook and checks which
// buttons remain; the hook returns true every time.
TEST(MdhctpUnloadTable, TheSuspendHookOffersNeitherCancelNorEjectAndReleaseAloneOnAnAbort) {
    struct Case {
        u16 pending_abort;
        u32 offered, left;
    };
    // With an abort pending, only release is left out of all the buttons. The last case shows
    // media removed and resume are kept even then.
    const Case cases[] = {
        {0, 0x1F, 0x19},
        {0, MDHCTP_BUTTONS_ALL, MDH_BUTTON_RESUME | MDH_BUTTON_RELEASE},
        {40228, MDHCTP_BUTTONS_ALL, MDH_BUTTON_RELEASE},
        {40228, MDH_BUTTON_MEDIA_REMOVED | MDH_BUTTON_RESUME,
         MDH_BUTTON_MEDIA_REMOVED | MDH_BUTTON_RESUME},
    };
    Boot(false);
    for (const Case& c : cases) {
        MDH_Processors[P].pending_abort = c.pending_abort;
        MDH_Processors[P].buttons = c.offered;
        EXPECT_TRUE(MDHCTPUNLOADTABLE_SuspendHook());
        EXPECT_EQ(MDH_Processors[P].buttons, c.left) << c.pending_abort << " " << c.offered;
    }
    // Cleared so later tests on this processor start with no abort.
    MDH_Processors[P].pending_abort = 0;
}

// ---- Grab and eject positions -------------------------------------------------------------------

TEST(MdhctpUnloadTable, TheGrabPositionFollowsTheMainScanAndTheDrum) {
    struct Case {
        double mainscan;
        bool large_drum;
        double reach, grab;
    };
    // The reach values fit half the main scan less 433.6 mm (for example 900 / 2 - 433.6 = 16.4),
    // or less 448.4 mm on the large drum. The grab never goes below 5.0 mm.
    const Case cases[] = {
        {900.0, false, 16.4, 16.4},
        {870.0, false, 1.4, 5.0}, // re-gripped at 1.4 - 5 + 337 =
                                  // 333.4
        {876.8, false, 4.8, 5.0},
        {877.2, false, 5.0, 5.0},
        {900.0, true, 1.6, 5.0},
        {1100.0, true, 101.6, 101.6},
        {2100.0, false, 616.4, 616.4},
    };
    Boot(true);
    for (const Case& c : cases) {
        // A global option, reset after the loop so later tests run on the normal drum.
        MDHCTP_Options.large_drum = c.large_drum ? 1 : 0;
        EXPECT_NEAR(MDHCTPUNLOADTABLE_GrabReachCompute(c.mainscan), c.reach, 1e-9) << c.mainscan;
        EXPECT_NEAR(MDHCTPUNLOADTABLE_GrabPositionCompute(c.mainscan), c.grab, 1e-9) << c.mainscan;
    }
    MDHCTP_Options.large_drum = 0;
}

TEST(MdhctpUnloadTable, TheEjectOffsetStaysWithinTheRoomThePlateLeavesAndNeverTurnsAround) {
    struct Case {
        double length; // along the table
        bool rotated;
        double offset, used, position;
    };
    // The room is (1601 - length) / 2: for 1540 mm that is 30.5, so ±40 is held to ±30.5, giving
    // 647.3 + 30.5 = 677.8. At 1601 mm or more the room is 0. The short 870 mm plate reaches 1.4
    // but is grabbed at 5, so it travels 3.6 mm further, to 650.9.
    const Case cases[] = {
        {1540.0, false, 40.0, 30.5, 677.8},
        {1540.0, false, -40.0, -30.5, 616.8},
        {1540.0, false, -20.0, -20.0, 627.3},
        {1540.0, false, 30.5, 30.5, 677.8},
        {870.0, false, 0.0, 0.0, 650.9}, // a short plate grabbed at 5 mm goes further
        {1000.0, true, 10.0, 10.0, 657.3},
        {1601.0, true, 10.0, 0.0, 647.3},
        // Longer than the room: no offset either way; a small negative
        // offset must not become a large positive one.
        {2000.0, true, -10.0, 0.0, 647.3},
        {2000.0, true, 10.0, 0.0, 647.3},
        {2109.0, true, -0.5, 0.0, 647.3},
    };
    Boot(true);
    for (const Case& c : cases) {
        EXPECT_NEAR(MDHCTPUNLOADTABLE_EjectOffsetLimit(c.length, c.offset), c.used, 1e-9)
            << c.length << " " << c.offset;
        EXPECT_NEAR(MDHCTPUNLOADTABLE_EjectPositionCompute(c.length, c.rotated, c.offset),
                    c.position, 1e-9)
            << c.length << " " << c.offset;
    }
}

// ---- The plate check
// -----------------------------------------------------------------------------

TEST(MdhctpUnloadTable, APlateRecordedOnTheTableStopsInitAndReleaseUntilTheOperatorRemovesIt) {
    // Simulation is off, so the plate check reads the recorded plate and the simulated inputs set
    // below.
    stepper_board::Attach();
    Boot(false);
    io_points::InputSet("UT_SensorPlateDeflector", true);
    // The untilt sensor tracks its drive, and the drive's output shows whether any row after the
    // check ran.
    io_points::Follow("UT_SensorUnloadTableUntilt", "UT_UnloadTableUntiltDrive", false);
    for (u16 code : {7801, 7671}) {
        // The recorded plate and the door wait are reset for each of Init (7801) and Release
        // (7671).
        MDHCTP_MhAuto.media_on_unload_table = 1;
        MDHCTP_DoorWait.waiting = 0;
        // The drive is switched off beforehand, so it staying off proves the command stopped at
        // its first row.
        MDHCTP_OutputWrite(MDHIO_UT_UnloadTableUntiltDrive, false);
        firmware_test::Advance(2);
        ASSERT_EQ(Send(P, code), 0);
        firmware_test::Advance(20);
        ASSERT_EQ(MDH_Processors[P].state, MDH_STATE_SUSPENDED) << code;
        EXPECT_EQ(Error(P), MDHCTP_ERR_UT_MEDIA_ON_TABLE) << code;
        EXPECT_EQ(MDH_Processors[P].buttons, MDH_BUTTON_MEDIA_REMOVED) << code;
        EXPECT_EQ(MDHCTP_DoorWait.waiting, 1) << code;
        EXPECT_TRUE(MDHCORE_FlagGet(P, MDH_FLAG_ABORT_FAULT)) << code;
        EXPECT_FALSE(Out("UT_UnloadTableUntiltDrive")) << "a row after the first ran";
        // The door cycle seen: the record is cleared and the command ends
        // through Init (not initialised) or Release.
        MDHCTP_DoorWait.waiting = 0;
        ASSERT_EQ(MDHCORE_SuspendAnswer(P, MDH_BUTTON_MEDIA_REMOVED), 0);
        ASSERT_TRUE(Await(P)) << code;
        EXPECT_EQ(FinalOf(P)->code, MDS_SEQUENCE_RELEASED) << code;
        EXPECT_EQ(MDHCTP_MhAuto.media_on_unload_table, 0) << code;
        EXPECT_FALSE(MDHCORE_FlagGet(P, MDH_FLAG_ABORT_FAULT)) << code;
        EXPECT_TRUE(Out("UT_UnloadTableUntiltDrive")) << code;
    }
    io_points::DevicesStop();
    stepper_board::Detach();
}

// ---- The untilted queries and the tilt's interlocks ---------------------------------------------

// An autoloader with simulation off whose tilt cylinder follows its drives,
// the engine's (three-sensor) backbone in horizontal load and the ejector
// at home: the table may tilt as far as they are concerned.
struct Machine {
    // The constructor's order matters: the board must be attached before Boot, and the sensors
    // must follow their drives before the untilt is driven.
    Machine() {
        stepper_board::Attach();
        Boot(false);
        io_points::Follow("UT_SensorUnloadTableTilt", "UT_UnloadTableTiltDrive", false);
        io_points::Follow("UT_SensorUnloadTableUntilt", "UT_UnloadTableUntiltDrive", false);
        BackboneClear(true);
        MDHCTP_Ejector.homed = 1;
        MDHCTP_Fetcher.unload_table_flag = 0;
        // Untilted.
        MDHCTP_OutputWrite(MDHIO_UT_UnloadTableUntiltDrive, true);
        // Three ticks let the following untilt sensor catch up with the drive.
        firmware_test::Advance(3);
        // A long plate that the fetcher's work function carries over the table in the race tests.
        fetcher_plate = Plate(LONG_PLATE_UM);
    }
    ~Machine() {
        io_points::DevicesStop();
        stepper_board::Detach();
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // With clear false, none of the three backbone sensors is made; the drives are set the same
    // either way.
    static void BackboneClear(bool clear) {
        io_points::InputSet("BM_SensorHorizontalLoadTiltedUnload", clear);
        io_points::InputSet("BM_SensorTiltedLoad", false);
        io_points::InputSet("BM_SensorHorizontalUnload", false);
        MDHCTP_OutputWrite(MDHIO_BM_HorizontalDrive, true);
        MDHCTP_OutputWrite(MDHIO_BM_LoadDrive, true);
        firmware_test::Advance(1);
    }

    // Kept in the fixture so the pointer handed to the fetcher stays valid for the whole test.
    MDS_Arguments fetcher_plate{};
};

// Reads the tilt drive's output, not the tilt sensor.
bool Tilted() {
    return Out("UT_UnloadTableTiltDrive");
}

TEST(MdhctpUnloadTable, TheUntiltedQueriesAnswerWithoutTouchingTheTablesRecordedError) {
    Machine machine;
    // An error recorded on the table beforehand, which the queries below must leave unchanged.
    MDHCORE_ErrorSet(P, MDHCTP_ERR_UT_VAC, MDHCTP_BUTTONS_ALL);
    EXPECT_EQ(MDHCTPUNLOADTABLE_UntiltForBackbone(), 0);
    // With the marker standing, the fetcher's query fails without claiming the path, and the
    // backbone's query reports tilted.
    MDHCTP_UnloadTableTiltMarker = 1;
    EXPECT_EQ(RunAs(MDHCTP_FETCHER, [] { return MDHCTPUNLOADTABLE_UntiltForFetcher() == 0; }),
              MDH_ERR_NO_ERROR_CODE);
    EXPECT_EQ(MDHCTP_Fetcher.unload_table_flag, 0) << "no claim while the table is tilting";
    EXPECT_EQ(MDHCTPUNLOADTABLE_UntiltForBackbone(), MDHCTP_ERR_UT_TILTED);
    u32 buttons = 0;
    u16 code = 0;
    MDHCORE_ErrorGet(P, &code, &buttons);
    EXPECT_EQ(code, MDHCTP_ERR_UT_VAC);
    EXPECT_EQ(buttons, MDHCTP_BUTTONS_ALL);
    MDHCTP_UnloadTableTiltMarker = 0;

    // A drive or sensor that does not show the table down counts as tilted.
    MDHCTP_OutputWrite(MDHIO_UT_UnloadTableUntiltDrive, false);
    firmware_test::Advance(2);
    EXPECT_EQ(MDHCTPUNLOADTABLE_UntiltForBackbone(), MDHCTP_ERR_UT_TILTED);
    MDHCTP_OutputWrite(MDHIO_UT_UnloadTableUntiltDrive, true);
    firmware_test::Advance(2);
    EXPECT_EQ(MDHCTPUNLOADTABLE_UntiltForFetcher(), 0);
    EXPECT_EQ(MDHCTP_Fetcher.unload_table_flag, 1) << "the fetcher's look claims the path";

    // After a tilt and an untilt both answer 0 again.
    MDHCTP_Fetcher.unload_table_flag = 0;
    ASSERT_EQ(Send(P, 7808), 0);
    ASSERT_TRUE(Await(P));
    EXPECT_EQ(FinalOf(P)->code, 1);
    EXPECT_TRUE(Tilted());
    EXPECT_EQ(MDHCTPUNLOADTABLE_UntiltForBackbone(), MDHCTP_ERR_UT_TILTED);
    ASSERT_EQ(Send(P, 7809), 0);
    ASSERT_TRUE(Await(P));
    EXPECT_EQ(FinalOf(P)->code, 1);
    EXPECT_EQ(MDHCTPUNLOADTABLE_UntiltForBackbone(), 0);
    EXPECT_EQ(MDHCTPUNLOADTABLE_UntiltForFetcher(), 0);
}

TEST(MdhctpUnloadTable, TheTiltWaitsForTheEngineAndTheEjectorToStandClear) {
    Machine machine;
    // The backbone in no known position, then the ejector off its home.
    Machine::BackboneClear(false);
    ASSERT_EQ(Send(P, 7808), 0);
    ASSERT_TRUE(Await(P));
    EXPECT_EQ(FinalOf(P)->code, 40726);
    EXPECT_FALSE(Tilted());
    Machine::BackboneClear(true);
    MDHCTP_Ejector.homed = 0;
    ASSERT_EQ(Send(P, 7808), 0);
    ASSERT_TRUE(Await(P));
    EXPECT_EQ(FinalOf(P)->code, MDHCTP_ERR_EJ_NOT_CLEAR);
    EXPECT_FALSE(Tilted());
    // The home sensor made is clear too.
    stepper_board::Set(0x31, 0x700 + SMC_REG_STATUS, 0x2000);
    ASSERT_EQ(Send(P, 7808), 0);
    ASSERT_TRUE(Await(P));
    EXPECT_EQ(FinalOf(P)->code, 1);
    EXPECT_TRUE(Tilted());
}

// The fetcher carries a long plate over the unload table: it waits until
// the table is untilted, takes a few ticks to its next row, sets its flag,
// stands over the table and leaves.
bool FetcherCarries() {
    // Returns false without claiming if the table is not clear.
    if (!MDHCTPFETCHER_UnloadTableClearVerify())
        return false;
    // The gap between the look and the claim, which the race test aims its tilt into.
    NU_Sleep(20);
    MDHCTPFETCHER_UnloadTableFlagSet();
    // Stands over the table for 200 ticks before clearing the flag.
    NU_Sleep(200);
    return MDHCTPFETCHER_UnloadTableFlagClear();
}

TEST(MdhctpUnloadTable, ATiltBetweenTheFetchersLookAndItsClaimWaitsForTheFetcherToLeave) {
    Machine machine;
    WorkSet(MDHCTP_FETCHER, FetcherCarries);
    ASSERT_EQ(Send(MDHCTP_FETCHER, 7999, &machine.fetcher_plate), 0);
    // Five ticks in, the fetcher has looked but not yet claimed.
    firmware_test::Advance(5); // the fetcher has looked and is on its way to its flag
    ASSERT_EQ(Send(P, 7808), 0);
    // At 100 ticks the fetcher is still over the table, so the tilt must neither drive nor finish.
    firmware_test::Advance(100);
    EXPECT_FALSE(Tilted()) << "the table tilted under the fetcher's plate";
    EXPECT_EQ(FinalOf(P), nullptr);
    ASSERT_TRUE(Await(MDHCTP_FETCHER));
    EXPECT_EQ(FinalOf(MDHCTP_FETCHER)->code, 1);
    ASSERT_TRUE(Await(P));
    EXPECT_EQ(FinalOf(P)->code, 1);
    EXPECT_TRUE(Tilted());
}

TEST(MdhctpUnloadTable, AFetcherThatLooksAfterTheTiltWaitsForTheUntilt) {
    Machine machine;
    // The tilt without waiting first: the marker stands before the drive.
    ASSERT_EQ(Send(P, 7808), 0);
    // One tick gets the marker up before the fetcher looks.
    firmware_test::Advance(1);
    WorkSet(MDHCTP_FETCHER, FetcherCarries);
    ASSERT_EQ(Send(MDHCTP_FETCHER, 7999, &machine.fetcher_plate), 0);
    ASSERT_TRUE(Await(P));
    EXPECT_EQ(FinalOf(P)->code, 1);
    EXPECT_TRUE(Tilted());
    firmware_test::Advance(100);
    // The fetcher keeps waiting, and without claiming, for as long as the table stays tilted; the
    // untilt 7809 releases it.
    EXPECT_EQ(FinalOf(MDHCTP_FETCHER), nullptr);
    EXPECT_EQ(MDHCTP_Fetcher.unload_table_flag, 0);
    ASSERT_EQ(Send(P, 7809), 0);
    ASSERT_TRUE(Await(P));
    ASSERT_TRUE(Await(MDHCTP_FETCHER));
    EXPECT_EQ(FinalOf(MDHCTP_FETCHER)->code, 1);
}

TEST(MdhctpUnloadTable, TheTiltWaitingForTheFetcherEndsOnAnAbortAndTheNoWaitTiltDoesNotDrive) {
    Machine machine;
    // The fetcher stands over the table with its long plate for good.
    MDHCTP_Fetcher.unload_table_flag = 1;
    MDH_Processors[MDHCTP_FETCHER].arguments = &machine.fetcher_plate;
    // TiltNoWait returns 1 and raises the marker, but the tilt drive stays off while the fetcher
    // stands over the table.
    EXPECT_EQ(RunAs(P, MDHCTPUNLOADTABLE_TiltNoWait), 1);
    EXPECT_FALSE(Tilted());
    EXPECT_EQ(MDHCTPUNLOADTABLE_UntiltForBackbone(), MDHCTP_ERR_UT_TILTED) << "the marker stands";
    ASSERT_EQ(Send(P, 7808), 0);
    firmware_test::Advance(200);
    EXPECT_EQ(FinalOf(P), nullptr);
    EXPECT_FALSE(Tilted());
    // The abort flag ends the waiting tilt within 40 ticks, still undriven.
    MDH_Processors[P].flags |= MDH_FLAG_ABORTED;
    ASSERT_TRUE(Await(P, 40));
    EXPECT_EQ(FinalOf(P)->code, MDS_SEQUENCE_ABORTED);
    EXPECT_FALSE(Tilted());
    // Cleared so the fetcher does not keep a pointer into the destroyed fixture.
    MDH_Processors[MDHCTP_FETCHER].arguments = nullptr;
}

TEST(MdhctpUnloadTable, AnUnloadTiltsGripsDrawsThePlateOutAndCarriesItToTheEjectPosition) {
    Machine machine;
    io_points::Follow("UT_SensorCenterCupsVac", "UT_CenterCupsVacDrive", false);
    io_points::InputSet("UT_SensorPlateDeflector", true);
    MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, true);
    // 40 mm is more than the 30.5 mm of room a 1540 mm plate leaves, so the logged limit applies.
    MDHCTP_Exit.eject_offset = 40.0;
    MDHCTP_MhAuto.media_on_unload_table = 0;
    const SmcMotorHandle* motor = MDHCTPUNLOADTABLE_Motion()->motor;
    // Starts away from home, at 300 mm.
    EXPECT_EQ(SMC_PositionSetUnits(motor, 300.0), 0);
    VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, VBS_LEVEL_DEBUG);

    // A plate 1540 mm long: grabbed at 770 - 433.6 mm, ejected at 647.3 mm
    // plus the exit's offset held to (1601 - 1540) / 2.
    MDS_Arguments a = Plate(1540000);
    ASSERT_EQ(Send(P, 7802, &a), 0);
    ASSERT_TRUE(Await(P, 60000));
    EXPECT_EQ(FinalOf(P)->code, 1);
    EXPECT_TRUE(Tilted());
    EXPECT_TRUE(io_points::OutputGet("UT_UnloadTableTiltDrive"));
    double at = 0.0;
    EXPECT_EQ(SMC_PositionGetUnits(motor, &at), 0);
    // The grab position 1540 / 2 - 433.6 = 336.4.
    EXPECT_NEAR(at, 336.4, 0.1);
    EXPECT_EQ(MDHCTPUNLOADTABLE_UntiltForBackbone(), MDHCTP_ERR_UT_TILTED);

    firmware_test::ConsoleTake();
    ASSERT_EQ(Send(P, 7804, &a), 0);
    ASSERT_TRUE(Await(P, 60000));
    EXPECT_EQ(FinalOf(P)->code, 1);
    const std::string shown = firmware_test::ConsoleTake();
    Contains(shown, "Max eject offset of 30.500 mm for plate of mainscan size 1540.000 mm");
    Contains(shown, "Using adjusted eject position of 677.800 mm instead of 647.300 mm");
    // After the handoff the table is untilted, the cups are off and the motor is back at
    // MDHCTP_UT_HOME_POS.
    EXPECT_TRUE(HasState(P, MDS_SEQUENCE_HANDOFF_COMPLETE));
    EXPECT_EQ(MDHCTP_MhAuto.media_on_unload_table, 1) << "the ejector takes it from here";
    EXPECT_FALSE(Tilted());
    EXPECT_EQ(MDHCTPUNLOADTABLE_UntiltForBackbone(), 0);
    EXPECT_FALSE(Out("UT_CenterCupsVacDrive"));
    EXPECT_FALSE(Out("UT_CenterCupsUpDrive"));
    EXPECT_EQ(SMC_PositionGetUnits(motor, &at), 0);
    EXPECT_NEAR(at, MDHCTP_UT_HOME_POS, 0.1);
}

// ---- The rotate search and the re-grip on the stepper board
// ---------------------------------------

struct Table {
    Table() {
        stepper_board::Attach();
        Boot(false);
        MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, true);
        MDHCTP_Options.rotator = 1;
        // Saved so each case can check that the search puts the board's divisor back.
        divisor = stepper_board::Get(BOARD, BASE + SMC_REG_MICRO_DIVISOR);
        EXPECT_EQ(SMC_PositionSetUnits(Motor(), 100.0), 0);
        s32 steps = 0;
        EXPECT_EQ(SMC_PositionGet(Motor(), &steps), 0);
        // Derived from the step count the board reports at 100 mm; Steps below truncates toward
        // zero.
        steps_per_mm = steps / 100.0;
    }
    ~Table() {
        io_points::DevicesStop();
        stepper_board::Detach();
        MDHCTP_Options.rotator = 0;
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    static const SmcMotorHandle* Motor() { return MDHCTPUNLOADTABLE_Motion()->motor; }
    s32 Steps(double mm) const { return static_cast<s32>(mm * steps_per_mm); }
    static double Position() {
        // Starts at -1 so a failed read shows as a wrong position.
        double at = -1.0;
        EXPECT_EQ(SMC_PositionGetUnits(Motor(), &at), 0);
        return at;
    }

    double steps_per_mm = 0;
    u32 divisor = 0;
};

TEST(MdhctpUnloadTable, TheRotateSearchSweepsAboutTheRoughPositionOnTheFinerRate) {
    struct Case {
        double from, to; // where the rotate sensor sees the table
        u16 answer;
        double at;
    };
    // The sweeps: to 312, to 362, to 287, to 387.
    const Case cases[] = {
        {335.0, 340.0, 1, 337.0}, // seen after the rough move
        {318.0, 320.0, 1, 320.0}, // first search
        {350.0, 352.0, 1, 350.0}, // second
        {295.0, 300.0, 1, 300.0}, // only the third
        {380.0, 382.0, 1, 380.0}, // the fourth
        {500.0, 510.0, MDH_ERR_SENSOR_NOT_REACHED, 387.0},
    };
    Table table;
    for (const Case& c : cases) {
        // Removes the previous case's sensor window before the new one is set.
        io_points::DevicesStop();
        MDHCORE_ErrorSet(P, 0, 0);
        // Starting at 5 mm puts every window ahead of the table's move.
        EXPECT_EQ(SMC_PositionSetUnits(Table::Motor(), 5.0), 0);
        io_points::Within("UT_SensorRotate", BOARD, BASE, table.Steps(c.from), table.Steps(c.to));
        firmware_test::Advance(2);
        MDS_Arguments a = Plate(700000);
        EXPECT_EQ(RunAs(P, MDHCTPUNLOADTABLE_MoveToRotatePosition, &a, 60000), c.answer) << c.from;
        EXPECT_NEAR(Table::Position(), c.at, 1.0) << c.from;
        // Whether the sensor is found or not, the saved micro step ends at 0 and the divisor is
        // back to its original value.
        EXPECT_EQ(MDHCTP_UnloadTable.saved_micro_step, 0u) << c.from;
        EXPECT_EQ(stepper_board::Get(BOARD, BASE + SMC_REG_MICRO_DIVISOR), table.divisor) << c.from;
    }
}

TEST(MdhctpUnloadTable, APlateGrabbedAtTheHomeLimitIsReGrippedNearerTheRotatePosition) {
    Table table;
    io_points::Follow("UT_SensorCenterCupsVac", "UT_CenterCupsVacDrive", false);
    struct Case {
        u32 mainscan_um;
        double at;
    };
    // 900 mm is grabbed at 16.4 mm and stays at 200 mm. 870 mm reaches only 1.4 mm but is grabbed
    // at 5, so it is re-gripped at 1.4 - 5 + 337 = 333.4.
    const Case cases[] = {{900000, 200.0}, {870000, 333.4}};
    for (const Case& c : cases) {
        EXPECT_EQ(SMC_PositionSetUnits(Table::Motor(), 200.0), 0);
        MDS_Arguments a = Plate(c.mainscan_um);
        EXPECT_EQ(RunAs(P, MDHCTPUNLOADTABLE_PlateCenterReacquire, &a, 60000), 1);
        EXPECT_NEAR(Table::Position(), c.at, 0.2) << c.mainscan_um;
    }
    // The centre cups are left on and up, holding the plate.
    EXPECT_TRUE(Out("UT_CenterCupsVacDrive"));
    EXPECT_TRUE(Out("UT_CenterCupsUpDrive"));
}

} // namespace
