// The load table's arithmetic: the plate grab and reacquire positions, the
// cup group a plate configuration uses, the registration drive and sensor
// of each pin pair, and the stack shift of a sensor trip.

#include <gtest/gtest.h>

#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "mdhctp_cassette_fixture.h"

namespace {

using namespace cassette_test;

// Processor number of the load table, used to index MDH_Processors and to tag the expected
// arguments.
constexpr u16 P = MDHCTP_LOAD_TABLE;

// The arguments the load table reads while a test looks at its arithmetic.
struct Current {
    // Points the load table's processor at the test's arguments for as long as this object lives;
    // the destructor nulls the pointer again, since the arguments are a loop-local that is
    // destroyed at the end of each pass.
    explicit Current(MDS_Arguments* a) { MDH_Processors[P].arguments = a; }
    ~Current() { MDH_Processors[P].arguments = nullptr; }
    // Copying is deleted so that exactly one object owns the set-and-clear of the shared pointer.
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;
};

TEST(MdhctpLoadTableGeometry, TheGrabPositionFollowsLoadPosPlateLengthStackShiftAndHardware) {
    Boot(true);
    struct Case {
        bool beta;
        u32 method;
        u32 main_um;
        s32 load_pos; // thousandths of a degree
        s32 shift;    // bay 2, µm
        double grab, reacquire;
    };
    // Drum 450 mm: 10 degrees past 100 are 39.27 mm of arc.
    const double arc10 = 10.0 * 450.0 * 0.008726645840538873;
    // Worked rows: a 1500 µm stack shift pulls the automatic grab in by 1.5 mm (664.0 to 662.5)
    // and −2000 µm pushes it out by 2 mm (666.0), while the reacquire position ignores the shift;
    // between the 1000 mm and 1780 mm manual plates both positions drop by 340 mm, half of the 780
    // mm length difference less the 50 mm the long plate grips further out.
    const Case cases[] = {
        {false, MDS_LOAD_AUTOMATIC, 700000, 100000, 0, 664.0, 538.0},
        {false, MDS_LOAD_AUTOMATIC, 700000, 100000, 1500, 662.5, 538.0},
        {false, MDS_LOAD_AUTOMATIC, 700000, 100000, -2000, 666.0, 538.0},
        {false, MDS_LOAD_AUTOMATIC, 700000, 110000, 0, 664.0 + arc10, 538.0},
        {true, MDS_LOAD_AUTOMATIC, 700000, 100000, 0, 662.0, 597.0},
        // Manual: no stack shift; a plate too long for the reacquire
        // position grips 50 mm further out.
        {false, MDS_LOAD_MANUAL, 1000000, 100000, 1500, 514.0, 388.0},
        {false, MDS_LOAD_MANUAL, 1780000, 100000, 0, 174.0, 48.0},
        {true, MDS_LOAD_MANUAL, 1780000, 100000, 0, 122.0, 57.0},
    };
    // Every global the computation reads is set in each pass, so no row depends on the one before;
    // the shift goes in index 1, the slot the Case comment calls bay 2.
    for (const Case& c : cases) {
        MDHCTP_MhAuto.hardware_config = c.beta ? MDHCTP_HW_BETA : 0;
        MDHCTP_Mh.load_pos = c.load_pos;
        MDHCTP_StackShift[1] = c.shift;
        MDS_Arguments a = Arguments(2);
        a.load_method = c.method;
        a.mainscan_um = c.main_um;
        // Scoped to the loop body, so the processor's pointer is cleared before `a` goes out of
        // scope.
        Current current(&a);
        // Starts false so that EXPECT_TRUE proves the grab computation set it.
        bool ok = false;
        // The 1e-9 tolerance only absorbs floating-point rounding; the streamed plate length tells
        // which row failed.
        EXPECT_NEAR(MDHCTPLOADTABLE_GrabPositionCompute(&ok), c.grab, 1e-9) << c.main_um;
        EXPECT_TRUE(ok);
        EXPECT_NEAR(MDHCTPLOADTABLE_ReacquirePositionCompute(), c.reacquire, 1e-9) << c.main_um;
    }
    // Puts the bay 2 shift back to zero so that later tests do not inherit the last row's value.
    MDHCTP_StackShift[1] = 0;
}

// Pin numbers and status that PinsModel hands back, set fresh for every case.
u8 g_home, g_away;
u16 g_status;
// Matches the MdhctpPinsGetter signature; it ignores its first four arguments and writes back the
// pins and status that the current case set.
u16 PinsModel(u8, u8, u32, u8, u8* home, u8* away) {
    *home = g_home;
    *away = g_away;
    return g_status;
}

TEST(MdhctpLoadTableGeometry, TheCupGroupComesFromStacksOptionAndPins) {
    Boot(true);
    struct Case {
        u8 stacks;
        bool dual;
        u8 home, away;
        u16 status;
        MdhctpCupGroup group;
    };
    // Two stacks give left and right regardless of the pins; one stack without the dual option
    // gives the center cups; with the option, home pin 1 or 2 gives left and home pin 3 gives
    // center.
    const Case cases[] = {
        {2, true, 4, 5, 0, MdhctpCupGroup::LEFT_RIGHT},
        {2, false, 1, 3, 0, MdhctpCupGroup::LEFT_RIGHT},
        {1, false, 1, 3, 0, MdhctpCupGroup::CENTER},
        {1, true, 1, 3, 0, MdhctpCupGroup::LEFT},
        {1, true, 2, 3, 0, MdhctpCupGroup::LEFT},
        {1, true, 3, 4, 0, MdhctpCupGroup::CENTER},
        // A plate the pin getter refuses has no pins: the center cups.
        {1, true, 1, 3, 38174, MdhctpCupGroup::CENTER},
        {1, true, 1, 3, 38175, MdhctpCupGroup::CENTER},
    };
    // The original getter is saved and restored after the loop, so later tests use it again
    // instead of PinsModel.
    const MdhctpPinsGetter saved = MDHCTPLOADTABLE_PinsGet;
    MDHCTPLOADTABLE_PinsGet = PinsModel;
    for (const Case& c : cases) {
        // The dual-plate option is a global that the chooser reads; it is reset to 0 at the end of
        // the test.
        MDHCTP_Options.dual_plate = c.dual ? 1 : 0;
        g_home = c.home;
        g_away = c.away;
        g_status = c.status;
        MDS_Arguments a = Arguments(2);
        a.media_stacks = c.stacks;
        EXPECT_EQ(MDHCTPLOADTABLE_CupGroupChoose(&a), c.group)
            << int(c.stacks) << c.dual << int(c.home) << int(c.away) << c.status;
    }
    MDHCTPLOADTABLE_PinsGet = saved;
    MDHCTP_Options.dual_plate = 0;
}

TEST(MdhctpLoadTableGeometry, EachPinPairHasItsDriveAndSensorAndNoOtherPairHasOne) {
    struct Case {
        u8 plate, stacks;
        bool dual;
        u8 home, away;
        bool valid;
        MdhctpIo drive, sensor;
    };
    // Pattern shown by the valid rows: for the first plate the home pin picks the drive (1 to
    // Drive0, 2 to Drive1, 3 to Drive2); without the dual option the away pin picks the sensor (3
    // to Sensor1, 4 to Sensor2), and with it the sensor is Sensor0; the second plate of two stacks
    // uses pins 4 with 5 or 6.
    const Case cases[] = {
        {1, 1, false, 2, 3, true, MDHIO_REG_Drive1, MDHIO_REG_Sensor1},
        {1, 1, false, 1, 3, true, MDHIO_REG_Drive0, MDHIO_REG_Sensor1},
        {1, 1, false, 1, 4, true, MDHIO_REG_Drive0, MDHIO_REG_Sensor2},
        {1, 1, true, 1, 3, true, MDHIO_REG_Drive0, MDHIO_REG_Sensor0},
        {1, 1, true, 2, 3, true, MDHIO_REG_Drive1, MDHIO_REG_Sensor0},
        {1, 1, true, 3, 4, true, MDHIO_REG_Drive2, MDHIO_REG_Sensor0},
        {1, 2, true, 2, 3, true, MDHIO_REG_Drive1, MDHIO_REG_Sensor0},
        {1, 2, true, 1, 3, true, MDHIO_REG_Drive0, MDHIO_REG_Sensor0},
        {2, 2, true, 4, 5, true, MDHIO_REG_Drive2, MDHIO_REG_Sensor1},
        {2, 2, true, 4, 6, true, MDHIO_REG_Drive2, MDHIO_REG_Sensor2},
        {1, 1, false, 2, 4, false, MDHIO_NONE, MDHIO_NONE},
        {1, 1, false, 3, 4, false, MDHIO_NONE, MDHIO_NONE},
        {1, 1, true, 1, 4, false, MDHIO_NONE, MDHIO_NONE},
        {1, 1, true, 2, 4, false, MDHIO_NONE, MDHIO_NONE},
        {2, 2, true, 1, 3, false, MDHIO_NONE, MDHIO_NONE},
        {1, 2, true, 4, 5, false, MDHIO_NONE, MDHIO_NONE},
        {1, 3, true, 1, 3, false, MDHIO_NONE, MDHIO_NONE},
    };
    for (const Case& c : cases) {
        // Both points start as MDHIO_NONE, so a rejected pair must leave them, or set them, at
        // MDHIO_NONE for the checks below to pass.
        MdhctpRegPoints points{MDHIO_NONE, MDHIO_NONE};
        EXPECT_EQ(
            MDHCTPLOADTABLE_RegPointsChoose(c.plate, c.stacks, c.dual, c.home, c.away, &points),
            c.valid)
            << int(c.plate) << int(c.stacks) << c.dual << int(c.home) << int(c.away);
        EXPECT_EQ(points.drive, c.drive);
        EXPECT_EQ(points.sensor, c.sensor);
    }
}

TEST(MdhctpLoadTableGeometry, TheStackShiftIsTheTripBeyondSensorDistanceAndIdealPosition) {
    struct Case {
        double position, distance;
        s32 shift;
    };
    // The rows fix the ideal position at 12 mm beyond the distance: 162.5 − 150 − 12 = 0.5 mm
    // gives 500 µm, and 160.25 gives −1.75 mm, which is −1750; a result that truncates to 0, such
    // as 0.0009 mm or −0.0005 mm, is stored as 1.
    const Case cases[] = {
        {162.0, 150.0, 1},                            // exactly at the distance: stored as 0.001 mm
        {162.5, 150.0, 500},  {160.25, 150.0, -1750}, // nearer the drum: negative, unchanged
        {162.0009, 150.0, 1},                         // truncated toward zero
        {161.9995, 150.0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MDHCTPLOADTABLE_StackShiftCompute(c.position, c.distance), c.shift) << c.position;
}

} // namespace
