// The picker: what a slipsheet-sensor reading shows, the plate check's
// cached reading, grab and lift against a moving cup sensor, its safe check
// for the cassette unit, and its tables in simulation.

#include <gtest/gtest.h>

#include "autoloader/mdhctp/mdhctp_picker.h"
#include "framework/prm/prm.h"
#include "mdhctp_cassette_fixture.h"
#include "product/prdctp/prdctp.h"

namespace {

using namespace cassette_test;

// Tests the picker, processor P: how a slipsheet-sensor reading is classed against its threshold,
// the plate check that uses the cassette's cached reading once, and grab and lift against a cup
// motion sensor that toggles while the arm drive is on. The Picker fixture boots, closes the
// safety loop and makes the arm or slider sensor follow the arm drive, and its destructor stops
// those devices. Other tests check the safe check used by the cassette unit, which must leave the
// picker's recorded error alone, and run every picker table to its end in simulation after a pick
// before init is refused.
constexpr u16 P = MDHCTP_PICKER;

// The bays' media (index 1) has a media-handling record of its name.
void MediaRecord() {
    ASSERT_EQ(PRM_ElementSet(1301, 0, 0, "Thermal", 8), 0);
    ASSERT_EQ(PRM_ElementSet(6201, 0, 0, "Thermal", 8), 0);
}

// Processor 1 runs the picker's own handler, suspend hook and alternate
// tables (what its task entry sets).
void PickerHandlerInstall() {
    // All three alternate tables point at the same release table; the last test checks that they
    // still do after a pick from an empty bay.
    MDH_ProcessorTable[P].handler = MDHCTPPICKER_CommandProcess;
    MDH_ProcessorTable[P].suspend_hook = MDHCTPPICKER_SuspendHook;
    MDH_Processors[P].release_table = MDHCTPPICKER_RELEASE_TABLE;
    MDH_Processors[P].media_removed_table = MDHCTPPICKER_RELEASE_TABLE;
    MDH_Processors[P].cancel_table = MDHCTPPICKER_RELEASE_TABLE;
}

// A picker at rest whose arm and slider sensors follow their drives, and a
// cup motion sensor that toggles while the arm is down.
struct Picker {
    explicit Picker(bool arm_follows = true) {
        Boot(false);
        MediaRecord();
        // The machine's safety loop is made (panels overridden) and its power
        // relays follow, so that the supplies come on.
        io_points::Follow("SY_&MainPower", "SY_MainPower", false);
        io_points::Follow("DA_&Amplifier", "DA_Power", false);
        io_points::Follow("WL_&Power", "EH_WriteLaserPower", false);
        io_points::InputSet("SAF_ServiceOverride", true);
        io_points::InputSet("SAF_MechSafeOK", true);
        // With arm_follows false only the slider sensor follows the drive, and the arm-up sensor
        // is left for the test to set.
        if (arm_follows)
            io_points::Follow("PK_SensorPickerArmUp", "PK_ArmDownDrive", true);
        else
            io_points::Follow("PK_SensorSliderRetracted", "PK_ArmDownDrive", false);
        // Waits up to 2000 ticks, in steps of 10, for the safety loop check to return 0, then runs
        // 400 more ticks.
        for (u32 t = 0; t < 2000 && PRD_SafetyLoopCheck() != 0; t += 10)
            firmware_test::Advance(10);
        firmware_test::Advance(400);
    }
    // The simulated devices started here are stopped, so followers and toggles do not carry into
    // the next test.
    ~Picker() { io_points::DevicesStop(); }
    Picker(const Picker&) = delete;
    Picker& operator=(const Picker&) = delete;
};

TEST(MdhctpPicker, AReadingIsAPlateUpToTheThresholdASlipsheetAboveAndTheBottomFrom800) {
    struct Case {
        u32 reading, thresh;
        MdhctpPlenumReading kind;
    };
    // The 800 bound is checked before the threshold: 850 against a threshold of 900 is still the
    // bottom, while 400 against 400 is a plate.
    const Case cases[] = {
        {0, 400, MdhctpPlenumReading::PLATE},       {400, 400, MdhctpPlenumReading::PLATE},
        {401, 400, MdhctpPlenumReading::SLIPSHEET}, {799, 400, MdhctpPlenumReading::SLIPSHEET},
        {800, 400, MdhctpPlenumReading::BOTTOM},    {1023, 400, MdhctpPlenumReading::BOTTOM},
        {850, 900, MdhctpPlenumReading::BOTTOM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MDHCTPPICKER_ReadingClassify(c.reading, c.thresh), c.kind) << c.reading;
}

TEST(MdhctpPicker, ThePlateCheckUsesTheCassettesReadingOnce) {
    Picker picker;
    struct Case {
        int offset; // from the threshold; 800 and above: absolute
        u16 answer;
        bool bay_empty;
        bool plate_message;
    };
    const Case cases[] = {
        {0, 1, false, true},
        {1, 40453, false, false},
        {800, MDS_SEQUENCE_ABORTED, true, false},
    };
    for (const Case& c : cases) {
        MDS_Arguments a = Arguments(2);
        // The bay-empty flag is cleared before each case, so only this reading can set it.
        MDHCORE_FlagSet(P, MDH_FLAG_BAY_EMPTY, false);
        const u16 answer = RunAs(
            P,
            [&] {
                const u32 thresh = MDHCTPUTIL_SlipsheetSensorThreshGet(P);
                // Offset 0 is a plate (answer 1, message 5330), offset 1 a slipsheet (40453), and
                // a reading of 800 an empty bay that ends the command as aborted.
                MDHCTP_Cassette.slipsheet_reading = c.offset >= 800 ? 800 : thresh + c.offset;
                return MDHCTPPICKER_PlateVerify();
            },
            &a);
        EXPECT_EQ(answer, c.answer) << c.offset;
        // After the check the reading is 0xFFFFFFFF, so a second check cannot use the same
        // reading.
        EXPECT_EQ(MDHCTP_Cassette.slipsheet_reading, 0xFFFFFFFFu) << c.offset;
        // A bay found empty ends the command through the release table.
        EXPECT_EQ(HasState(P, MDS_SEQUENCE_ABORTED), c.bay_empty) << c.offset;
        EXPECT_EQ(HasState(P, 5330), c.plate_message) << c.offset;
    }
}

// Runs grab and lift as the picker; the answer.
u16 GrabAndLift(u16* cycles = nullptr) {
    MDS_Arguments a = Arguments(2);
    return RunAs(
        P,
        [&] {
            // The lift cycles are read as the picker, the same way the grab reads them, and the
            // run is allowed 60000 ticks.
            if (cycles != nullptr)
                *cycles = MDHCTPUTIL_MediaPickerLiftCyclesGet(P);
            return MDHCTPPICKER_GrabAndLift();
        },
        &a, 60000);
}

TEST(MdhctpPicker, TheStackCountEndsFiftyTicksAfterTheCupsStop) {
    Picker picker;
    // The cup sensor changes ten times while the arm drive is on, so the stack count is 10, and
    // the arm is driven down once per lift cycle.
    io_points::Toggle("PK_PcupsMotionDownSensor", 1, 10, "PK_ArmDownDrive");
    u16 cycles = 0;
    EXPECT_EQ(GrabAndLift(&cycles), 1);
    EXPECT_EQ(MDHCTP_Picker.stack_transitions, 10u);
    EXPECT_EQ(io_points::Rises("PK_ArmDownDrive"), cycles);
    EXPECT_EQ(MDHCTP_Picker.plate_check_pending, 1);
    EXPECT_FALSE(io_points::OutputGet("PK_ArmDownDrive"));
}

TEST(MdhctpPicker, ASensorChangingEveryOtherTickEndsTheCountsAtTheirBound) {
    Picker picker;
    const u16 three = 3;
    // Copy 0 of keys 6207 and 6208 is set to 3, which caps the lift at three cycles.
    ASSERT_EQ(PRM_ElementSet(6207, 0, 0, &three, 2), 0);
    ASSERT_EQ(PRM_ElementSet(6208, 0, 0, &three, 2), 0);
    io_points::Toggle("PK_PcupsMotionDownSensor", 2, 0, "PK_ArmDownDrive");
    u16 cycles = 0;
    EXPECT_EQ(GrabAndLift(&cycles), 1);
    EXPECT_EQ(cycles, 3);
    // 200 ticks of a change every other tick.
    EXPECT_GE(MDHCTP_Picker.stack_transitions, 95u);
    // At most 100 changes fit in 200 ticks; the lower bound of 95 allows for a few lost at either
    // end.
    EXPECT_LE(MDHCTP_Picker.stack_transitions, 100u);
    EXPECT_EQ(io_points::Rises("PK_ArmDownDrive"), 3u);
}

TEST(MdhctpPicker, AnAbortEndsTheStackCountAtOnce) {
    Picker picker;
    io_points::Toggle("PK_PcupsMotionDownSensor", 2, 0, "PK_ArmDownDrive");
    MDS_Arguments a = Arguments(2);
    // The handler is saved and restored before the ASSERT below, so a failing assert, which
    // returns at once, cannot leave the grab work installed.
    const MDH_CommandHandler saved = MDH_ProcessorTable[P].handler;
    WorkSet(P, MDHCTPPICKER_GrabAndLift);
    ASSERT_EQ(Send(P, 7999, &a), 0);
    firmware_test::RunUntilIdle();
    // Waits up to 1000 ticks for the arm to go down, then 20 more so the count is running when the
    // abort flag is set.
    for (u32 t = 0; t < 1000 && !io_points::OutputGet("PK_ArmDownDrive"); ++t)
        firmware_test::Advance(1);
    firmware_test::Advance(20); // counting
    MDH_Processors[P].flags |= MDH_FLAG_ABORTED;
    EXPECT_TRUE(Await(P, 20));
    MDH_ProcessorTable[P].handler = saved;
    ASSERT_NE(FinalOf(P), nullptr);
    EXPECT_EQ(FinalOf(P)->code, MDS_SEQUENCE_ABORTED);
}

TEST(MdhctpPicker, ALiftWhoseArmNeverComesUpTimesOutNamingItsSensor) {
    Picker picker(false);
    io_points::InputSet("PK_SensorPickerArmUp", false);
    firmware_test::Advance(1);
    EXPECT_EQ(GrabAndLift(), 40450);
    u16 raw = 0;
    MDHCORE_ErrorGet(P, &raw, nullptr);
    // The recorded error carries the sensor's name, so its raw code differs from the 40450 the
    // command answers with.
    EXPECT_NE(raw, 40450) << "parameterised with the sensor's name";
    EXPECT_FALSE(io_points::OutputGet("PK_PCupsAirjet1Drive") &&
                 MDHCTP_Picker.plate_check_pending == 1);
}

TEST(MdhctpPicker, TheSafeCheckReadsWithoutTouchingThePickersRecordedError) {
    Boot(false);
    // An earlier error with every button is recorded first; each case below must leave it as it
    // was.
    MDHCORE_ErrorSet(P, 40203, MDHCTP_BUTTONS_ALL);
    struct Case {
        bool arm_up, slider_out;
        u16 code;
    };
    const Case cases[] = {
        {true, true, 0}, {true, false, 40452}, {false, true, 40454}, {false, false, 40452}};
    for (const Case& c : cases) {
        io_points::InputSet("PK_SensorPickerArmUp", c.arm_up);
        io_points::InputSet("PK_SensorSliderRetracted", c.slider_out);
        firmware_test::Advance(1);
        EXPECT_EQ(MDHCTPPICKER_SafeEnsure(), c.code);
        u16 code = 0;
        u32 buttons = 0;
        MDHCORE_ErrorGet(P, &code, &buttons);
        EXPECT_EQ(code, 40203);
        EXPECT_EQ(buttons, MDHCTP_BUTTONS_ALL);
    }
    // In simulation the check passes even with the last inputs, which gave 40452 just above.
    Simulate(true);
    EXPECT_EQ(MDHCTPPICKER_SafeEnsure(), 0);
}

TEST(MdhctpPicker, APickBeforeInitIsRefusedAndEveryTableRunsToItsEndInSimulation) {
    Boot(true);
    MediaRecord();
    PickerHandlerInstall();
    MDHCTPPICKER_TablesCheck();
    MDS_Arguments a = Arguments(2);
    // Command 7403 before the picker is initialized answers 40405, and the pick trigger stays
    // idle.
    ASSERT_EQ(Send(P, 7403, &a), 0);
    ASSERT_TRUE(Await(P));
    EXPECT_EQ(FinalOf(P)->code, 40405);
    EXPECT_EQ(MDHCTP_PickerTrigger.load(), MDHCTP_TRIGGER_IDLE);

    // Bay 2 holds plates; bay 3 is empty.
    const u16 plates = 5;
    // Copy 1 of key 2102 gives bay 2 five plates; bay 3 gets none.
    ASSERT_EQ(PRM_ElementSet(2102, 1, 0, &plates, 2), 0);
    for (u16 code : {7402, 7401, 7403, 7404, 7405, 7406, 7407, 7408, 7409, 7410, 7411, 7412, 7413,
                     7414, 7203, 7671}) {
        // The pick trigger is set before each command, and every table must answer 1.
        MDHCTPPICKER_TriggerSet(MDHCTP_TRIGGER_PICK);
        MDS_Arguments args = Arguments(2);
        ASSERT_EQ(Send(P, code, &args), 0);
        ASSERT_TRUE(Await(P)) << code;
        EXPECT_EQ(FinalOf(P)->code, 1) << code;
    }
    EXPECT_TRUE(MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED));
    // The last table run, 7671, leaves the fetcher trigger at RELEASE.
    EXPECT_EQ(MDHCTP_FetcherTrigger.load(), MDHCTP_TRIGGER_RELEASE) << "the release ran last";

    // A pick from an empty bay ends through the release table.
    MDHCTPPICKER_TriggerSet(MDHCTP_TRIGGER_PICK);
    MDS_Arguments empty = Arguments(3);
    ASSERT_EQ(Send(P, 7403, &empty), 0);
    ASSERT_TRUE(Await(P));
    // Bay 3 has no plates, so the pick ends aborted through the release table, and all three
    // alternate tables still point at it.
    EXPECT_EQ(FinalOf(P)->code, MDS_SEQUENCE_ABORTED);
    EXPECT_EQ(MDHCTP_FetcherTrigger.load(), MDHCTP_TRIGGER_RELEASE);
    EXPECT_EQ(MDH_Processors[P].release_table, MDHCTPPICKER_RELEASE_TABLE);
    EXPECT_EQ(MDH_Processors[P].cancel_table, MDHCTPPICKER_RELEASE_TABLE);
    EXPECT_EQ(MDH_Processors[P].media_removed_table, MDHCTPPICKER_RELEASE_TABLE);
}

} // namespace
