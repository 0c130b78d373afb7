// The ejector: its tables in simulation and its answer to early and
// unknown commands, the suspend hook, the push positions (the worked
// example of two plates, signed offsets, right-to-left machines), the gap
// check with overlapping plates, the answer the unload table asks before it
// tilts, the two-plate rows, and, with simulation off against a plate
// processor model, the ready wait and the push into the processor on the
// stepper board.

#include <gtest/gtest.h>

#include <string>

#include "autoloader/mdhctp/mdhctp_ejector.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "autoloader/mdhctp/mdhctp_unloadtable.h"
#include "board/smc/smc.h"
#include "framework/vbs/vbs.h"
#include "mdhctp_cassette_fixture.h"
#include "plot/mpc/mpc_module.h"
#include "support/plate_processor.h"
#include "support/stepper_board.h"

namespace {

using namespace cassette_test;

// The ejector's processor index, which every Send, Await and RunAs call in this file targets.
constexpr u16 P = MDHCTP_EJECTOR;
// The stepper board address and register base that the fixture, the status writes and the plate
// model all use, so they act on the same motor.
constexpr u16 BOARD = 0x31;
constexpr u16 BASE = 0x700;
// The value written to the board's status register. In the home-check table it makes the ejector
// count as at home even at 500 mm.
constexpr u32 HOME_SENSOR = 0x2000;

void Contains(const std::string& text, const std::string& part) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing:\n" << part << "\nin:\n" << text;
}

// Starts from Arguments(1) and sets the plate count and subscan. subscan_mm is truncated, not
// rounded, so 500700 µm gives 500 mm.
MDS_Arguments Plates(u8 stacks, u32 subscan_um) {
    MDS_Arguments a = Arguments(1);
    a.media_stacks = stacks;
    a.subscan_um = subscan_um;
    a.subscan_mm = static_cast<u16>(subscan_um / 1000);
    return a;
}

// Runs `fn` as the ejector's command: its answer, and the buttons offered.
u16 Act(bool (*fn)(), MDS_Arguments* a = nullptr, u32* buttons = nullptr) {
    // Runs fn on the ejector's task with a 60000-tick limit. The lambda reads the offered buttons
    // after fn returns, so the caller sees the buttons that the failing step set.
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

// ---- Tables in simulation ---------------------------------------------------------------------

TEST(MdhctpEjector, EveryCommandRunsInSimulationAfterInitAndEarlyOrUnknownOnesFail) {
    // Boots with simulation on, so the tables run without hardware, and TablesCheck validates them
    // before the row counts are read.
    Boot(true);
    MDHCTPEJECTOR_TablesCheck();
    struct Rows {
        const MDH_SequenceStep* table;
        int rows; // with the end row
    };
    const Rows rows[] = {
        {MDHCTPEJECTOR_INIT_TABLE, 8},          {MDHCTPEJECTOR_EJECT_TABLE, 20},
        {MDHCTPEJECTOR_CENTER_PLATE_TABLE, 8},  {MDHCTPEJECTOR_EJECT_HOME_TABLE, 21},
        {MDHCTPEJECTOR_EJECT_AWAY_TABLE, 21},   {MDHCTPEJECTOR_RELEASE_TABLE, 6},
        {MDHCTPEJECTOR_MEDIA_REMOVED_TABLE, 4},
    };
    for (const Rows& r : rows) {
        // n stops at one past the end row's index. A table with seven action rows and its end row
        // at index 7 yields n = 8, so the expected counts include the end row.
        int n = 1;
        while (r.table[n - 1].function != nullptr)
            ++n;
        EXPECT_EQ(n, r.rows) << r.table[0].name;
    }
    // Release and cancel share one table, and the ejector has no eject table of its own.
    EXPECT_EQ(MDH_Processors[P].release_table, MDHCTPEJECTOR_RELEASE_TABLE);
    EXPECT_EQ(MDH_Processors[P].cancel_table, MDHCTPEJECTOR_RELEASE_TABLE);
    EXPECT_EQ(MDH_Processors[P].media_removed_table, MDHCTPEJECTOR_MEDIA_REMOVED_TABLE);
    EXPECT_EQ(MDH_Processors[P].eject_table, nullptr);

    // Init (12901) is left out here. Each of these commands must be refused with NOT_INIT while
    // the initialised flag is still clear.
    for (u16 code : {12902, 12903, 12904, 12905}) {
        MDS_Arguments a = Plates(1, 500000);
        ASSERT_EQ(Send(P, code, &a), 0);
        ASSERT_TRUE(Await(P));
        EXPECT_EQ(FinalOf(P)->code, MDHCTP_ERR_EJ_NOT_INIT) << code;
    }

    // Expert level makes the row names reach the console, where the loop below looks for each
    // table's last row.
    VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, VBS_LEVEL_EXPERT);
    struct Case {
        u16 code;
        const char* last_row;
    };
    // 12901 comes first, so the initialised flag is set before the others run. Both 12904 and
    // 12905 also finish on a row shown as "Ejector Eject: End", and 7671 and 7203 both run the
    // release table.
    const Case cases[] = {
        {12901, "Ejector Init: End"},         {12902, "Ejector Eject: End"},
        {12903, "Ejector Center Plate: End"}, {12904, "Ejector Eject: End"},
        {12905, "Ejector Eject: End"},        {7671, "Ejector Release: End"},
        {7203, "Ejector Release: End"},
    };
    for (const Case& c : cases) {
        MDS_Arguments a = Plates(2, 1000000);
        firmware_test::ConsoleTake();
        ASSERT_EQ(Send(P, c.code, &a), 0);
        ASSERT_TRUE(Await(P)) << c.code;
        EXPECT_EQ(FinalOf(P)->code, 1) << c.code;
        Contains(firmware_test::ConsoleTake(), c.last_row);
    }

    // The single actions and moves; 12817 and 12818 are not the ejector's.
    s32 motion[2] = {12500, 0};
    for (u16 code : {12906, 12907, 12908, 12909, 12910, 12911, 12912, 12813, 12814, 12815, 12816,
                     12817, 12818, 12819, 12820, 12821, 12900}) {
        MDS_Arguments a = Plates(1, 500000);
        a.motion_parameters = motion;
        ASSERT_EQ(Send(P, code, &a), 0);
        ASSERT_TRUE(Await(P)) << code;
        // Besides the two named above, 12821 and 12900 are also answered as unknown commands.
        // Every other code here ends with 1.
        const bool known = code != 12817 && code != 12818 && code != 12821 && code != 12900;
        EXPECT_EQ(FinalOf(P)->code, known ? 1 : MDH_ERR_UNKNOWN_COMMAND) << code;
    }
    // Calling the release sender directly queues the release table, so its result is awaited like
    // a sent command.
    EXPECT_EQ(MDHCTPEJECTOR_ReleaseSend(nullptr, RecordFor(P), nullptr), 0);
    ASSERT_TRUE(Await(P));
    EXPECT_EQ(FinalOf(P)->code, 1);
}

TEST(MdhctpEjector, TheSuspendHookOnlyTakesCancelAndEjectAway) {
    Boot(false);
    for (u16 abort : {0, 40228}) {
        // With all five low bits offered, the hook leaves 0x19 (two bits cleared) whether or not
        // an abort is pending.
        MDH_Processors[P].pending_abort = abort;
        MDH_Processors[P].buttons = 0x1F;
        EXPECT_TRUE(MDHCTPEJECTOR_SuspendHook());
        EXPECT_EQ(MDH_Processors[P].buttons, 0x19u) << abort;
    }
    // Cleared so that the pending abort doesn't carry over into later tests on the same processor.
    MDH_Processors[P].pending_abort = 0;
}

TEST(MdhctpEjector, TheSecondPlateOfTwoWaitsFreesTheTableAndReportsTheHandoffByDirection) {
    struct Case {
        bool right_to_left;
        u16 code;
        bool second; // this plate goes second
    };
    // Which code carries the second plate flips with the direction: 12904 left to right, 12905
    // right to left.
    const Case cases[] = {
        {false, 12904, true},
        {false, 12905, false},
        {true, 12904, false},
        {true, 12905, true},
    };
    Boot(true);
    MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, true);
    // Only the second plate waits. With this delay set, that wait shows as at least 60 clock ticks
    // on the case's run.
    MDHCTP_Exit.dual_plate_eject_delay = 3;
    for (const Case& c : cases) {
        MDHCTP_Options.right_to_left = c.right_to_left ? 1 : 0;
        // Re-armed on each case because a second-plate run clears the flag and a first-plate run
        // leaves it set.
        MDHCTP_MhAuto.media_on_unload_table = 1;
        MDS_Arguments a = Plates(2, 500000);
        const UNSIGNED before = NU_Retrieve_Clock();
        ASSERT_EQ(Send(P, c.code, &a), 0);
        ASSERT_TRUE(Await(P));
        EXPECT_EQ(FinalOf(P)->code, 1);
        EXPECT_EQ(HasState(P, MDS_SEQUENCE_HANDOFF_COMPLETE), c.second) << c.code;
        EXPECT_EQ(MDHCTP_MhAuto.media_on_unload_table, c.second ? 0 : 1) << c.code;
        EXPECT_EQ(NU_Retrieve_Clock() - before >= 60, c.second) << c.code;
    }
    MDHCTP_Options.right_to_left = 0;
}

// ---- Push positions
// -------------------------------------------------------------------------------

TEST(MdhctpEjector, PushPositionsFollowThePlateOnTheDrumWithSignedOffsets) {
    struct Case {
        const char* label;
        MdhctpPush kind;
        bool right_to_left, rotated;
        double sub;
        double h;
        u32 home_edge, away_edge;
        double position;
    };
    // ECP 1000 mm, main 700 mm, margin 50 mm, pin reference 800 mm.
    const Case cases[] = {
        {"single", MdhctpPush::SINGLE, false, false, 500, 20, 0, 0, 680},
        {"single rtl", MdhctpPush::SINGLE, true, false, 500, 20, 0, 0, 720},
        {"single, plate past the centre", MdhctpPush::SINGLE, false, false, 500, -30, 0, 0, 730},
        {"single rotated", MdhctpPush::SINGLE, false, true, 500, 20, 0, 0, 600},
        {"home", MdhctpPush::HOME, false, false, 500, 20, 0, 0, 680},
        {"home rtl short", MdhctpPush::HOME, true, false, 900, 20, 0, 0, 520},
        // The worked example: G = 800 - (1150000 + 1000000 + 100000) / 2 / 1000.
        {"home rtl long", MdhctpPush::HOME, true, false, 1000, 20, 100000, 1150000, 662.5},
        {"home rtl long, no edges", MdhctpPush::HOME, true, false, 1000, 20, 0, 1150000, 987.5},
        {"away rtl", MdhctpPush::AWAY, true, false, 500, 20, 0, 0, 720},
        {"away short", MdhctpPush::AWAY, false, false, 900, 20, 0, 0, 480},
        {"away long", MdhctpPush::AWAY, false, false, 1000, 20, 100000, 1150000, 1312.5},
        {"away long, no edges", MdhctpPush::AWAY, false, false, 1000, 20, 100000, 0, 987.5},
        {"home to centre", MdhctpPush::HOME_CENTER, false, false, 500, 20, 0, 0, 680},
        {"home to centre rtl", MdhctpPush::HOME_CENTER, true, false, 500, 20, 0, 0, 1320},
        {"centre", MdhctpPush::CENTER, false, false, 500.7, 20, 0, 0, 750},
        {"centre rtl", MdhctpPush::CENTER, true, false, 500.7, 20, 0, 0, 1250},
    };
    for (const Case& c : cases) {
        // Value-initialised, so every field the loop doesn't set starts at zero.
        MdhctpPushInputs in{};
        in.center = 1000;
        in.main = 700;
        in.sub = c.sub;
        in.sub_um = static_cast<u32>(c.sub * 1000);
        in.margin = 50;
        in.pin = 800;
        in.h = c.h;
        in.home_edge = c.home_edge;
        in.away_edge = c.away_edge;
        in.right_to_left = c.right_to_left;
        in.rotated = c.rotated;
        EXPECT_NEAR(MDHCTPEJECTOR_PushPositionCompute(c.kind, in), c.position, 1e-9) << c.label;
    }
    // 800 − (1150000 + 1000000 + 100000) / 2 / 1000 = 800 − 1125 = −325, the offset added in the
    // long cases above.
    EXPECT_NEAR(MDHCTPEJECTOR_PlateGapCenterOffset(800, 1150000, 1000000, 100000), -325.0, 1e-9);
}

// ---- With simulation off
// --------------------------------------------------------------------------

u32 g_midpoint_um = 0;
// Replaces the ejector's midpoint query so a test can place the plate, and h with it, by setting
// g_midpoint_um.
u16 MidpointModel(u8, const MDS_Arguments*, u32* midpoint) {
    *midpoint = g_midpoint_um;
    return 0;
}

// An initialised ejector on the stepper board, simulation off, beside the
// plate processor model.
struct Ejector {
    Ejector() {
        // The board is attached before Boot so the motor found at boot is the modelled one. The
        // plate processor model is attached after the track is on.
        stepper_board::Attach();
        Boot(false);
        stepper_board::TrackSet(BOARD, BASE, true);
        plate_processor::Attach();
        MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, true);
        MDHCTP_Ejector = MdhctpEjectorState{};
        MDHCTPEJECTOR_MidpointGet = MidpointModel;
        // The divisor read here is what the push tests expect back after the ejector changes its
        // micro-stepping.
        divisor = stepper_board::Get(BOARD, BASE + SMC_REG_MICRO_DIVISOR);
        // Setting 100 mm and reading back steps gives the scale: for example, 40000 steps read
        // gives 400 steps per mm.
        EXPECT_EQ(SMC_PositionSetUnits(Motor(), 100.0), 0);
        s32 steps = 0;
        EXPECT_EQ(SMC_PositionGet(Motor(), &steps), 0);
        steps_per_mm = steps / 100.0;
        EXPECT_EQ(VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, VBS_LEVEL_DEBUG), 0);
    }
    ~Ejector() {
        plate_processor::Detach();
        io_points::DevicesStop();
        stepper_board::Detach();
        // saved was filled by its member initialiser before the constructor body swapped in
        // MidpointModel, so this puts back the original hook.
        MDHCTPEJECTOR_MidpointGet = saved;
        MDHCTP_Options.processor_interface = 0;
    }
    Ejector(const Ejector&) = delete;
    Ejector& operator=(const Ejector&) = delete;

    static const SmcMotorHandle* Motor() { return MDHCTPEJECTOR_Motion()->motor; }
    // Truncates toward zero, so a fractional step count is dropped.
    s32 Steps(double mm) const { return static_cast<s32>(mm * steps_per_mm); }
    static double Position() {
        // Stays −1.0 if the read fails, and the EXPECT then reports the failure.
        double at = -1.0;
        EXPECT_EQ(SMC_PositionGetUnits(Motor(), &at), 0);
        return at;
    }

    MdhctpMidpointGetter saved = MDHCTPEJECTOR_MidpointGet;
    double steps_per_mm = 0;
    u32 divisor = 0;
};

TEST(MdhctpEjector, TheUnloadTableMayTiltOnlyWhileTheEjectorStandsAtHome) {
    struct Case {
        bool simulated;
        u32 status;
        double position;
        u8 homed;
        u16 answer;
    };
    // At home means simulated, the status value set, or at 0 mm with homed set. At 0 mm without
    // homed, or at 5 mm with it, the answer is NOT_CLEAR.
    const Case cases[] = {
        {true, 0, 500.0, 0, 0},
        {false, HOME_SENSOR, 500.0, 0, 0},
        {false, 0, 0.0, 1, 0},
        {false, 0, 0.0, 0, MDHCTP_ERR_EJ_NOT_CLEAR},
        {false, 0, 5.0, 1, MDHCTP_ERR_EJ_NOT_CLEAR},
    };
    Ejector ejector;
    for (const Case& c : cases) {
        Simulate(c.simulated);
        stepper_board::Set(BOARD, BASE + SMC_REG_STATUS, c.status);
        EXPECT_EQ(SMC_PositionSetUnits(Ejector::Motor(), c.position), 0);
        MDHCTP_Ejector.homed = c.homed;
        EXPECT_EQ(MDHCTPEJECTOR_HomeCheck(), c.answer)
            << c.simulated << " " << c.status << " " << c.position << " " << int{c.homed};
    }
    // Restores simulation off for the cases and tests that follow.
    Simulate(false);
}

TEST(MdhctpEjector, OverlappingPlatesFailTheGapCheckAndShortOrUnmeasuredOnesSkipIt) {
    struct Case {
        u8 stacks;
        u32 sub_um, home_edge, away_edge;
        u16 answer;
    };
    // With sub 1000 mm, 1150000 − 1000000 − 100000 = 50000 µm passes, 25000 passes, and 24999
    // fails. The least gap accepted is therefore 25 mm.
    const Case cases[] = {
        // Gap = away - sub - home.
        {2, 1000000, 100000, 1150000, 1},                       // 50 mm
        {2, 1000000, 100000, 1125000, 1},                       // 25 mm
        {2, 1000000, 100000, 1124999, MDHCTP_ERR_EJ_PLATE_GAP}, // just below
        {2, 1000000, 100000, 1050000, MDHCTP_ERR_EJ_PLATE_GAP}, // overlapping by 50 mm
        {2, 1200000, 600000, 1000000, MDHCTP_ERR_EJ_PLATE_GAP}, // overlapping by 800 mm
        {2, 900000, 100000, 1050000, 1},                        // 900 mm: no check
        {2, 1000000, 0, 1050000, 1},                            // no home edge
        {1, 1000000, 100000, 1050000, 1},                       // one plate
    };
    Ejector ejector;
    // Set once for all cases, so the home check doesn't fail the preparation before the gap is
    // judged.
    stepper_board::Set(BOARD, BASE + SMC_REG_STATUS, HOME_SENSOR);
    for (const Case& c : cases) {
        MDHCTP_PlateEdgePositions = {c.home_edge, c.away_edge};
        MDS_Arguments a = Plates(c.stacks, c.sub_um);
        u32 buttons = 0;
        EXPECT_EQ(Act(MDHCTPEJECTOR_EjectPrepare, &a, &buttons), c.answer)
            << c.sub_um << " " << c.home_edge << " " << c.away_edge;
        if (c.answer != 1) {
            // A refused gap offers media-removed as its button.
            EXPECT_EQ(buttons, MDH_BUTTON_MEDIA_REMOVED);
        }
    }
    // 1050000 − 1000000 − 100000 = −50000: an overlap comes out negative.
    EXPECT_EQ(MDHCTPEJECTOR_PlateGap(1050000, 1000000, 100000), -50000);
}

TEST(MdhctpEjector, ThePushPositionMoveUsesThePlatesMidpointAndTheLoadsMargin) {
    Ejector ejector;
    MDHCTP_MhAuto.ejector_engine_center_pos = 1000.0;
    const double pin = MPCCTPGC_DrumMidpointGet();
    // A midpoint 30 mm past the drum's gives h = −30. Left to right, that moves the push position
    // out by 30 mm.
    g_midpoint_um = static_cast<u32>((pin + 30.0) * 1000); // h = -30
    for (u32 method : {MDS_LOAD_AUTOMATIC, MDS_LOAD_MANUAL}) {
        MDS_Arguments a = Plates(1, 500000);
        a.load_method = method;
        firmware_test::ConsoleTake();
        EXPECT_EQ(Act(MDHCTPEJECTOR_MoveToPushPosition, &a), 1);
        // 1000 + 30 − 500/2 − margin gives 730 for automatic load (margin 50) and 705 for manual
        // (margin 75). The 0.1 mm tolerance covers step rounding.
        const double expected = 1000.0 + 30.0 - 250.0 - (method == MDS_LOAD_MANUAL ? 75.0 : 50.0);
        EXPECT_NEAR(Ejector::Position(), expected, 0.1) << method;
        Contains(firmware_test::ConsoleTake(), "PushPositionMm = ");
    }
}

TEST(MdhctpEjector, TheProcessorReadyWaitFollowsTheProcessorsSignals) {
    struct Case {
        const char* label;
        bool option, simulated, ready, fault;
        u32 busy;        // ticks
        u32 fault_after; // ticks into the busy wait (0: none)
        u16 answer;
    };
    // With the interface option off, nothing is read: a fault and an endless busy still pass. A
    // busy of 300 ticks passes and 6100 fails, so the busy limit lies between them.
    const Case cases[] = {
        {"no interface: nothing read", false, false, false, true, plate_processor::FOREVER, 0, 1},
        {"ready and idle", true, false, true, false, 0, 0, 1},
        {"not ready", true, false, false, false, 0, 0, MDHCTP_ERR_PROCESSOR_NOT_READY},
        {"faulted", true, false, true, true, 0, 0, MDHCTP_ERR_PROCESSOR_FAULT},
        {"busy a while", true, false, true, false, 300, 0, 1},
        {"busy too long", true, false, true, false, 6100, 0, MDHCTP_ERR_PROCESSOR_BUSY},
        {"faults while busy", true, false, true, false, plate_processor::FOREVER, 200,
         MDHCTP_ERR_PROCESSOR_FAULT},
        // The signals come from an outside machine: read in simulation too.
        {"simulated, not ready", true, true, false, false, 0, 0, MDHCTP_ERR_PROCESSOR_NOT_READY},
    };
    Ejector ejector;
    for (const Case& c : cases) {
        MDHCTP_Options.processor_interface = c.option ? 1 : 0;
        Simulate(c.simulated);
        plate_processor::ReadySet(c.ready);
        plate_processor::FaultSet(c.fault);
        plate_processor::BusyFor(c.busy);
        u16 answer = 0;
        if (c.fault_after != 0) {
            WorkSet(P, MDHCTPEJECTOR_ProcessorReadyWait);
            ASSERT_EQ(Send(P, 7999), 0);
            firmware_test::Advance(c.fault_after);
            // After 200 ticks of busy the wait hasn't ended. The fault raised next is what ends
            // it.
            EXPECT_EQ(FinalOf(P), nullptr) << c.label;
            plate_processor::FaultSet(true);
            ASSERT_TRUE(Await(P)) << c.label;
            answer = FinalOf(P)->code;
            MDH_ProcessorTable[P].handler = MDHCTPEJECTOR_CommandProcess;
        } else {
            u32 buttons = 0;
            answer = Act(MDHCTPEJECTOR_ProcessorReadyWait, nullptr, &buttons);
            if (answer != 1) {
                // Every refusal in this branch offers resume and release.
                EXPECT_EQ(buttons, MDHCTP_BUTTONS_RESUME_RELEASE) << c.label;
            }
        }
        EXPECT_EQ(answer, c.answer) << c.label;
        if (c.busy == 300) {
            EXPECT_FALSE(MDHCTPUTIL_TimerExpiredGet(MDHCTP_TIMER_PROCESSOR)) << c.label;
        }
        // Cleared between cases so an endless busy doesn't carry into the next one.
        plate_processor::BusyFor(0);
    }
    Simulate(false);
}

TEST(MdhctpEjector, ThePushIntoTheProcessorGoesOnPastTheSideSensorOrToTheTravelLimit) {
    struct Case {
        const char* label;
        double tail; // where the plate's tail clears the entrance sensor
        double end_min, end_max;
    };
    // From 100 mm at 100 mm/s toward 1000 mm: an early tail gets 2.5 s of
    // extra push and the ejector stops short of the limit.
    const Case cases[] = {
        {"tail clears early", 500.0, 700.0, 800.0},
        {"covered to the end", 5000.0, 999.5, 1000.5},
    };
    Ejector ejector;
    MDHCTP_Exit.travel_limit = 1000.0;
    MDHCTP_Exit.velocity = 100.0;
    for (const Case& c : cases) {
        // The devices are restarted and the track is re-armed so each case starts from a fresh
        // plant at 100 mm.
        io_points::DevicesStop();
        stepper_board::TrackSet(BOARD, BASE, true);
        EXPECT_EQ(SMC_PositionSetUnits(Ejector::Motor(), 100.0), 0);
        plate_processor::PlateAt(BOARD, BASE, ejector.Steps(0.0), ejector.Steps(c.tail));
        // Lets the modelled sensor settle before the push reads it.
        firmware_test::Advance(2);
        firmware_test::ConsoleTake();
        EXPECT_EQ(Act(MDHCTPEJECTOR_PlateEjectIntoProcessor), 1) << c.label;
        const double at = Ejector::Position();
        EXPECT_GE(at, c.end_min) << c.label;
        EXPECT_LE(at, c.end_max) << c.label;
        // Both checks show the push restores the micro-stepping it changed, in either ending.
        EXPECT_EQ(MDHCTP_Ejector.saved_micro_step, 0u) << c.label;
        EXPECT_EQ(stepper_board::Get(BOARD, BASE + SMC_REG_MICRO_DIVISOR), ejector.divisor)
            << c.label;
        const bool extra = firmware_test::ConsoleTake().find(
                               "Side plate processor sensor clear... starting 2.5 seconds of "
                               "extra push") != std::string::npos;
        EXPECT_EQ(extra, c.tail < 1000.0) << c.label;
    }
}

TEST(MdhctpEjector, AWholeEjectPushesThePlateIntoTheProcessorAndComesBackHome) {
    Ejector ejector;
    MDHCTP_MhAuto.ejector_engine_center_pos = 1000.0;
    g_midpoint_um = static_cast<u32>(MPCCTPGC_DrumMidpointGet() * 1000); // h = 0
    // The push position then follows 1000 − 500/2 − 50 − 0 = 700, as the console line below shows.
    MDHCTP_Exit.fast_distance = 900.0; // the eject position: 900 - 500 + 393 = 793
    MDHCTP_Exit.travel_limit = 1500.0;
    MDHCTP_Exit.velocity = 100.0;
    MDHCTP_MhAuto.media_on_unload_table = 1;
    EXPECT_EQ(SMC_PositionSetUnits(Ejector::Motor(), 2.0), 0);
    // The plate reaches the entrance as the ejector passes 780 mm; its tail
    // clears it at 1100 mm.
    plate_processor::PlateAt(BOARD, BASE, ejector.Steps(780.0), ejector.Steps(1100.0));
    MDS_Arguments a = Plates(1, 500000);
    firmware_test::ConsoleTake();
    ASSERT_EQ(Send(P, 12902, &a), 0);
    ASSERT_TRUE(Await(P, 60000));
    EXPECT_EQ(FinalOf(P)->code, 1);
    const std::string shown = firmware_test::ConsoleTake();
    Contains(shown, "PushPositionMm = 700.000 mm");
    Contains(shown, "Side plate processor sensor clear... starting 2.5 seconds of extra push");
    EXPECT_TRUE(HasState(P, MDS_SEQUENCE_HANDOFF_COMPLETE));
    // After the push the media flags are cleared, the pusher drive is off, the ejector is back at
    // 0 mm and the divisor is restored.
    EXPECT_EQ(MDHCTP_MhAuto.media_on_unload_table, 0);
    EXPECT_EQ(MDHCTP_MhAuto.media_on_ejector, 0);
    EXPECT_FALSE(Out("SE_Pusher1DownDrive"));
    EXPECT_NEAR(Ejector::Position(), 0.0, 0.1);
    EXPECT_EQ(stepper_board::Get(BOARD, BASE + SMC_REG_MICRO_DIVISOR), ejector.divisor);
}

TEST(MdhctpEjector, TheProcessorEntranceSensorDecidesTheClearAndArrivedChecks) {
    Ejector ejector;
    struct Case {
        bool covered;
        u16 clear, arrived;
    };
    const Case cases[] = {
        {false, 1, MDHCTP_ERR_EJ_NO_PLATE_AT_PROCESSOR},
        {true, MDHCTP_ERR_EJ_PLATE_AT_PROCESSOR, 1},
    };
    for (const Case& c : cases) {
        In("SPI_SensorSidePlateProcessor", c.covered);
        // Lets the new input reach the point before the checks read it.
        firmware_test::Advance(2);
        EXPECT_EQ(Act(MDHCTPEJECTOR_ProcessorClearCheck), c.clear) << c.covered;
        EXPECT_EQ(Act(MDHCTPEJECTOR_PlateAtProcessorCheck), c.arrived) << c.covered;
    }
}

} // namespace
