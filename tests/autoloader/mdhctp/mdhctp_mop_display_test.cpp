// The autoloader console's device displays against their exact text, with
// the sensors set through the register model and the drives through the
// firmware's outputs; bypassed points; the hardware configuration.

#include <gtest/gtest.h>

#include <string>

#include "autoloader/mdhctp/mdhctp_ejector.h"
#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_mop.h"
#include "autoloader/mdhctp/mdhctp_unloadtable.h"
#include "board/ios/ios.h"
#include "mdhctp_cassette_fixture.h"
#include "support/io_points.h"
#include "support/stepper_board.h"

namespace {

// Boots with the autoloader plus the cassette unit, Z stage and processor interface options, so
// every device display has its hardware.
void Boot() {
    mdhctp_test::BootWith(
        {PRD_OPT_AUTOLOADER, PRD_OPT_MCU, PRD_OPT_ZSTAGE, PRD_OPT_PROCESSOR_INTERFACE});
}

// Sets an input by its I/O name through the register model, which the next input scan picks up.
void In(const char* point, bool on) {
    io_points::InputSet(point, on);
}

// Drives are set through the firmware's own output write, so the displays read them back as the
// firmware sees them.
void Out(MdhctpIo point, bool on) {
    MDHCTP_OutputWrite(point, on);
}

void Bypass(MdhctpIo point) {
    // An ASSERT in a helper returns only from the helper; the test goes on with the point not
    // bypassed.
    ASSERT_EQ(IOS_PointBypassSet(MDHCTP_Io[point]), 0);
}

// What the command printed from the display's title on, after the inputs
// were scanned.
std::string Display(const std::string& line, const std::string& title) {
    // Two steps let the inputs be scanned before the command reads them.
    firmware_test::Advance(2);
    const std::string shown = mdhctp_test::Type(line);
    const std::size_t at = shown.find(title);
    // When the title is missing the whole output is returned, so the failure message shows what
    // was printed.
    return at == std::string::npos ? shown : shown.substr(at);
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Example: Line("On drive", "On") is two spaces, the label padded to 40 columns, " =" (the %2s
// right-aligns "="), a space, and "On" padded to 12 columns, then a newline.
std::string Line(const std::string& label, const std::string& state) {
    char text[128];
    std::snprintf(text, sizeof text, "  %-40s %2s %-12s\n", label.c_str(), "=", state.c_str());
    return text;
}

// The stepper devices print unindented, with three spaces between the 40-column label and the
// equals sign.
std::string StepperLine(const std::string& label, const std::string& state) {
    char text[128];
    std::snprintf(text, sizeof text, "%-40s   %2s %-12s\n", label.c_str(), "=", state.c_str());
    return text;
}

TEST(MdhctpMopDisplay, RollerShowsSensorsDrivesAndTheirMatch) {
    Boot();
    In("RLR_SensorOff", false);
    In("RLR_SensorOn", true);
    Out(MDHIO_RLR_OnDrive, true);
    Out(MDHIO_RLR_OffDrive, false);
    // With the on sensor made, the off sensor clear, the on drive on and the off drive off, the
    // sensors agree with the drives.
    const std::string shown = Display("roller", "Drum Roller Actuator");
    EXPECT_EQ(shown, "Drum Roller Actuator status:\n" +
                         Line("Off (drum) away side sensor", "Unblocked") +
                         Line("On  (drum) away side sensor", "Blocked") + Line("On drive", "On") +
                         Line("Off drive", "Off") + Line("Drive matches Sensors", "True") +
                         "*** Command Complete\n");
    // The full output begins with the processor's status line, which Display cuts off.
    EXPECT_TRUE(Has(mdhctp_test::Type("roller"), "\nEngine   "));

    // The off sensor stays made while the roller is on: a violation.
    In("RLR_SensorOff", true);
    // The on drive is still on, so the made off sensor disagrees with it.
    EXPECT_TRUE(
        Has(Display("roller", "Drum Roller Actuator"), Line("Drive matches Sensors", "False (!)")));
    // Bypassed, it shows so and no longer counts.
    Bypass(MDHIO_RLR_SensorOff);
    // Once bypassed, the off sensor is no longer weighed, and the remaining on sensor agrees
    // again.
    const std::string bypassed = Display("roller", "Drum Roller Actuator");
    EXPECT_TRUE(Has(bypassed, Line("Off (drum) away side sensor", "Bypassed")));
    EXPECT_TRUE(Has(bypassed, Line("Drive matches Sensors", "True")));
}

TEST(MdhctpMopDisplay, DrumVacuumTableConvertsCounts) {
    Boot();
    Out(MDHIO_DVP_Pump1, true);
    io_points::AnalogSet("AI_DVP_Vac", 100);
    // The exact start of the table: the drives, the column header and a rule of 81 dashes.
    const std::string head = "Drum Vacuum status:\n\n" + Line("Pump1 drive", "On") +
                             Line("Pump2 drive", "Off") +
                             "\nAnalog Input        I/O Name         Value     Off Thresh    On "
                             "Thresh     Units\n" +
                             std::string(81, '-') + "\n";
    std::string shown = Display("drum vac", "Drum Vacuum status");
    EXPECT_EQ(shown.substr(0, head.size()), head);
    // A reading below the offset shows the offset and converts to 0.
    EXPECT_TRUE(Has(shown, "Drum Vacuum         AI_DPV_Vac         210           275          "
                           "315       ADC\n"))
        << shown;
    EXPECT_TRUE(Has(shown, "Drum Vacuum         AI_DPV_Vac       0.000         9.973       "
                           "16.110       kPa\n"))
        << shown;
    // At the on threshold the reading converts to the fixed column.
    io_points::AnalogSet("AI_DVP_Vac", 315);
    // The dump-valve bit adds the dump valve drive to the list.
    MDHCTP_MhAuto.hardware_config = MDHCTP_HW_DUMP_VALVE;
    shown = Display("drum vac", "Drum Vacuum status");
    EXPECT_TRUE(Has(shown, Line("Dump Valve drive", "Off")));
    // The other units are the kPa value times the standard factors: 16.110 kPa is 64.678 inches of
    // water, 4.757 inches of mercury and 2.336 PSI.
    for (const char* row : {"     16.110         9.973       16.110       kPa\n",
                            "     64.678        40.039       64.678       \"H20\n",
                            "      4.757         2.945        4.757       \"HG\n",
                            "      2.336         1.446        2.336       PSI\n"})
        EXPECT_TRUE(Has(shown, std::string("Drum Vacuum         AI_DPV_Vac ") + row))
            << row << shown;
}

TEST(MdhctpMopDisplay, HwConfigBeginsItsCommandAndShowsEachBit) {
    Boot();
    // 0x21 is 1 + 32, so only Beta Hardware and Zolbit Team show Enabled.
    MDHCTP_MhAuto.hardware_config = 0x21;
    const std::string shown = mdhctp_test::Type("hwconfig");
    // Each bit row shows its value in decimal and as eight hex digits; the output is checked
    // whole, so the title and rules come first.
    EXPECT_EQ(shown, "Media Handling Hardware Configuration\n"
                     "-------------------------------------\n"
                     "\nCurrent Hardware Configuration\n"
                     "--------------------------------\n"
                     "Beta Hardware                  1  00000001  Enabled\n"
                     "Plate Funnel                   2  00000002  Disabled\n"
                     "Plate Width Sensor             4  00000004  Disabled\n"
                     "New Float                      8  00000008  Disabled\n"
                     "ZStage Cycle                  16  00000010  Disabled\n"
                     "Zolbit Team                   32  00000020  Enabled\n"
                     "New MCU Cart                  64  00000040  Disabled\n"
                     "Plate Stack Measure          128  00000080  Disabled\n"
                     "Drum Vac Dump Valve          256  00000100  Disabled\n"
                     "*** Command Complete\n");
}

TEST(MdhctpMopDisplay, SlipsheetBinLevelWithAZeroFullLevel) {
    Boot();
    struct Case {
        u32 level;
        u32 full;
        bool present;
        const char* shown;
    };
    // The rows show 50 of 200 reading 25.000 with the bin present and 50.000 without it, and a
    // full level of 0 still giving a reading of 100.000.
    const Case cases[] = {
        {50, 200, true, "Bin level:    25.000 percent full\n\n"},
        {50, 200, false, "Bin level:    50.000 percent full\n\n"},
        {50, 0, true, "Bin level:    100.000 percent full\n\n"},
        {0, 1, false, "Bin level:    100.000 percent full\n\n"},
    };
    for (const Case& c : cases) {
        MDHCTP_MhAuto.ss_bin_level = c.level;
        MDHCTP_MhAuto.ss_bin_full_level = c.full;
        In("SSR_SensorBinPresence", c.present);
        const std::string shown = Display("ssr", "Slipsheet remover status");
        EXPECT_TRUE(Has(shown, c.shown)) << c.level << "/" << c.full << "\n" << shown;
        EXPECT_TRUE(
            Has(shown, c.present ? "Bin presence: Present\n" : "Bin presence: NOT Present\n"));
    }
}

TEST(MdhctpMopDisplay, BackboneDriveCombinationsAgainstItsSensors) {
    Boot();
    struct Case {
        bool four_sensors;
        bool unload, load, tilt, horizontal;
        bool s_hu, s_tu, s_hl, s_tl, s_shared;
        bool holds;
    };
    // clang-format off
    const Case cases[] = {
        // four sensors: exactly the position's own sensor
        {true,  true, false, false, true,   true, false, false, false, false, true},
        {true,  true, false, false, true,   true, true,  false, false, false, false},
        {true,  true, false, true,  false,  false, true, false, false, false, true},
        {true,  false, true, false, true,   false, false, true, false, false, true},
        {true,  false, true, true,  false,  false, false, false, true, false, true},
        {true,  false, true, true,  false,  false, false, false, false, false, false},
        {true,  true,  true, true,  true,   false, false, false, false, false, true},
        // three sensors: tilted unload never violates
        {false, true, false, true,  false,  false, false, false, false, false, true},
        {false, false, true, false, true,   false, false, false, false, true, true},
        {false, false, true, false, true,   false, false, false, false, false, false},
        {false, true, false, false, true,   false, false, false, false, false, false},
        {false, false, true, true,  false,  false, false, false, true, false, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Three sensors when the large drum and the 101 degree load agree.
        MDHCTP_Options.large_drum = c.four_sensors ? 1 : 0;
        // With the 101-degree load off, large_drum alone decides: 1 gives four sensors, 0 gives
        // three.
        MDHCTP_Options.load_101_degree = 0;
        Out(MDHIO_BM_UnloadDrive, c.unload);
        Out(MDHIO_BM_LoadDrive, c.load);
        Out(MDHIO_BM_TiltDrive, c.tilt);
        Out(MDHIO_BM_HorizontalDrive, c.horizontal);
        In("BM_SensorHorizontalUnload", c.s_hu);
        In("BM_SensorTiltedUnload", c.s_tu);
        In("BM_SensorTiltedLoad", c.s_tl);
        // The shared sensor and the horizontal load sensor are one input.
        In("BM_SensorHorizontalLoad", c.four_sensors ? c.s_hl : c.s_shared);
        // Four sensors: the drives must meet only their position's own sensor, so a second made
        // sensor, or none, breaks the match; three sensors: the horizontal load position needs the
        // shared input.
        const std::string shown = Display("backbone", "Backbone Mechanism");
        EXPECT_TRUE(Has(shown, Line("Drive matches Sensors", c.holds ? "True" : "False (!)")))
            << &c - cases << "\n"
            << shown;
        // The tilted unload label is printed only with four sensors.
        EXPECT_EQ(Has(shown, "  Tilted Unload away side sensor"), c.four_sensors);
    }
    // The three-sensor layout has its own name for the shared input, which needs a 50-column
    // label.
    In("BM_SensorHorizontalLoadTiltedUnload", true);
    char wide[128];
    std::snprintf(wide, sizeof wide, "  %-50s %2s %-12s\n",
                  "Horizontal Load & Tilted Unload away side sensor", "=", "Blocked");
    EXPECT_TRUE(Has(Display("backbone", "Backbone Mechanism"), wide));
}

TEST(MdhctpMopDisplay, LoadTablePullOutPosition) {
    Boot();
    struct Case {
        bool b1, b2, s1, s2;
        const char* text;
    };
    // Sensor 1 alone reads fully in, both sensors mostly in, sensor 2 alone mostly out, and
    // neither fully out.
    const Case cases[] = {
        {false, false, true, false, "FULLY IN"},
        {false, false, true, true, "MOSTLY IN"},
        {false, false, false, true, "MOSTLY OUT"},
        {false, false, false, false, "FULLY OUT"},
        {false, true, true, false, "either FULLY IN or MOSTLY IN"},
        {false, true, false, false, "either FULLY OUT or MOSTLY OUT"},
    };
    for (const Case& c : cases) {
        In("LT_Sensor1TableClosed", c.s1);
        In("LT_Sensor2TableClosed", c.s2);
        // A bypass is never undone inside the loop, so the bypassed rows must come after the
        // others.
        if (c.b2)
            Bypass(MDHIO_LT_Sensor2TableClosed);
        const std::string shown = Display("loadtable", "Loadtable status");
        EXPECT_TRUE(Has(shown, std::string("Pull-out load table position: ") + c.text + "\n \n"))
            << c.text << "\n"
            << shown;
    }
    // With both sensors bypassed, the position cannot be told at all.
    Bypass(MDHIO_LT_Sensor1TableClosed);
    In("LT_Sensor2TableClosed", true);
    EXPECT_TRUE(Has(Display("loadtable", "Loadtable status"),
                    "Pull-out load table position: UNDETERMINED (bypassed)\n \n"));
    const std::string shown = Display("loadtable", "Loadtable status");
    // The table has never been homed in this test, so its stepper position is still unknown.
    EXPECT_TRUE(Has(shown, "Load table stepper position: UNKNOWN (Not Initialized)\n \n"));
    EXPECT_TRUE(Has(shown, StepperLine("Wiffle lock drive", "Off")));
    EXPECT_TRUE(Has(shown, "\nCenter Vacuum status:\n"));
}

TEST(MdhctpMopDisplay, CassetteUnitShowsBaysMotorZoneAndPositions) {
    Boot();
    MDHCTP_CassettePresent[0] = 1;
    MDHCTP_CassettePresent[1] = 0;
    // Run and down on with slow off reads as moving down fast.
    Out(MDHIO_MCU_MotorRunDrive, true);
    Out(MDHIO_MCU_MotorDownDrive, true);
    Out(MDHIO_MCU_MotorSlowDrive, false);
    // These inputs give cassette 2 in the load/unload position with no owner of the interference
    // zone.
    In("MCU_SensorCassettePos1", true);
    In("MCU_SensorCassettePos2", true);
    In("MCU_SensorCassettePos3", false);
    In("MCU_SensorCassettePos4", false);
    In("MCU_SensorCassettePickPos", false);
    In("MCU_SensorLoadUnloadPos", true);
    In("MCU_SensorLockEjectPos", false);
    const std::string shown = Display("cassette", "\nCassette status");
    EXPECT_TRUE(Has(shown, "\nCassette status:\n\nCassette 1: Present\nCassette 2: NOT Present\n"))
        << shown;
    EXPECT_TRUE(Has(shown, "\nMCU motor is moving down fast\n\n"));
    EXPECT_TRUE(Has(shown, "No one has ownership of the cassette interference zone\n\n"));
    EXPECT_TRUE(Has(shown, "Cassette 2 is in the load/unload position\n\n"));
    EXPECT_TRUE(Has(shown, "\nCart Pin status:\n"));

    // This mix of position sensors reads as invalid, and stopping the run drive reads as not
    // moving.
    In("MCU_SensorCassettePos2", false);
    In("MCU_SensorCassettePos3", true);
    In("MCU_SensorCassettePickPos", true);
    Out(MDHIO_MCU_MotorRunDrive, false);
    const std::string invalid = Display("cassette", "\nCassette status");
    EXPECT_TRUE(Has(invalid, "MCU in unknown (invalid) position\n\n"));
    EXPECT_TRUE(Has(invalid, "Cassette 0 is in multiple positions (invalid)\n\n"));
    EXPECT_TRUE(Has(invalid, "\nMCU motor is not moving\n\n"));
}

TEST(MdhctpMopDisplay, TrailingEdgeClampLocation) {
    Boot();
    // A made clamp sensor places the clamps on the backbone.
    In("TEC_SensorClamp", true);
    EXPECT_TRUE(Has(Display("tec", "Trailing Edge Clamp System"),
                    Line("TEC magnetic clamps", "Detected") +
                        Line("TEC magnetic clamps location", "On the backbone")));
    In("TEC_SensorClamp", false);
    // With the sensor clear, the location comes from te_clamp_pos in thousandths of a degree:
    // 123456 prints as 123.456 degrees.
    MDHCTP_Mh.te_clamp_pos = 123456;
    char at[128];
    std::snprintf(at, sizeof at, "  %-40s %2s %-12s %s degrees\n", "TEC magnetic clamps location",
                  "=", "On the drum at", "123.456");
    EXPECT_TRUE(Has(Display("tec", "Trailing Edge Clamp System"), at));
    // A bypassed clamp sensor prints Bypassed and leaves out the location line.
    Bypass(MDHIO_TEC_SensorClamp);
    const std::string bypassed = Display("tec", "Trailing Edge Clamp System");
    EXPECT_TRUE(Has(bypassed, Line("TEC magnetic clamps", "Bypassed")));
    EXPECT_FALSE(Has(bypassed, "location"));
}

TEST(MdhctpMopDisplay, FetcherSlipsheetVacuumAboveItsOffset) {
    Boot();
    // A count of 300 prints a reading of 63, while 200 is below the offset and prints the NEGATIVE
    // text.
    io_points::AnalogSet("AI_FET_SensorSlipsheetVacuum", 300);
    In("FET_SensorPlate", true);
    std::string shown = Display("fetcher", "Fetcher status");
    EXPECT_TRUE(Has(shown, "Fetcher stepper position: UNKNOWN (Not Initialized)\n \n"
                           "Plate on fetcher: TRUE\n \n"))
        << shown;
    EXPECT_TRUE(Has(shown, "SS Vac Reading: 63\n \n")) << shown;
    io_points::AnalogSet("AI_FET_SensorSlipsheetVacuum", 200);
    shown = Display("fetcher", "Fetcher status");
    EXPECT_TRUE(Has(shown, "SS Vac Reading: Less than the offset (NEGATIVE)\n \n"));
    EXPECT_TRUE(Has(shown, StepperLine("Plate reject drive", "Off")));
}

TEST(MdhctpMopDisplay, EjectorShowsTheProcessorInterface) {
    Boot();
    // Only Ready is made, so the interface shows Fault and Busy FALSE, and the ejector has no
    // second pusher drive (N/A).
    In("SPI_Ready", true);
    In("SPI_Busy", false);
    In("SPI_Fault", false);
    const std::string shown = Display("ejector", "Ejector status");
    EXPECT_TRUE(Has(shown, StepperLine("Pusher 2 drive", "N/A") + "\n"));
    EXPECT_TRUE(Has(shown, "Processor Interface status:\n \nFault: FALSE \nBusy:  FALSE \n"
                           "Ready: TRUE\n \n"))
        << shown;
}

TEST(MdhctpMopDisplay, EngineShowsItsLoadTableSensorsAndDevices) {
    Boot();
    In("PS_LoadTable1", true);
    In("PS_LoadTable2", false);
    In("PS_LoadTable3", false);
    // The engine display lists the three load table sensors before the device sections that follow
    // it.
    const std::string shown = Display("engine", "Load table 1");
    EXPECT_TRUE(Has(shown, "Load table 1:              media detected\n"
                           "Load table 2:              no media detected\n"
                           "Load table 3:              no media detected\n"
                           "\nPlate Door Actuator status:\n"));
    for (const char* title :
         {"Drum Roller Actuator", "Leading Edge Clamp Actuator", "Trailing Edge Clamp System",
          "Backbone Mechanism", "Balance Weight System"})
        EXPECT_TRUE(Has(shown, title)) << title;
}

} // namespace

namespace {

TEST(MdhctpMopDisplay, EveryDeviceRootShowsItsStatusLineAndTitle) {
    Boot();
    struct Case {
        const char* line;
        const char* task; // the processor's status line
        const char* title;
    };
    // Each device command is expected to print its processor's status line (Engine, Cass, Picker,
    // Fetcher, LoadTb, UloadTb or Ejector) and its title.
    const Case cases[] = {
        {"zstage", "Engine ", "\nHead (Z) Stage status:\n"},
        {"drum vac", "Engine ", "\nDrum Vacuum status:\n"},
        {"roller", "Engine ", "\nDrum Roller Actuator status:\n"},
        {"lec", "Engine ", "\nLeading Edge Clamp Actuator status:\n"},
        {"tec", "Engine ", "\nTrailing Edge Clamp System status:\n"},
        {"backbone", "Engine ", "\nBackbone Mechanism status:\n"},
        {"balancer", "Engine ", "\nBalance Weight System status:\n"},
        {"cassette", "Cass ", "\nCassette status:\n\n"},
        {"picker", "Picker ", "Picker status:\n \n"},
        {"fetcher", "Fetcher ", "\nFetcher status:\n"},
        {"plenum", "Fetcher ", "Plenum status:\n \n"},
        {"ssr", "Fetcher ", "\nSlipsheet remover status:\n"},
        {"loadtable", "LoadTb ", "\nLoadtable status:\n"},
        {"unloadtable", "UloadTb ", "\nUnloadtable status:\n"},
        {"ejector", "Ejector ", "\nEjector status:\n"},
    };
    for (const Case& c : cases) {
        const std::string shown = mdhctp_test::Type(c.line);
        // The status line follows a newline, so a match inside other text does not count.
        EXPECT_TRUE(Has(shown, std::string("\n") + c.task)) << c.line << "\n" << shown;
        EXPECT_TRUE(Has(shown, c.title)) << c.line << "\n" << shown;
        EXPECT_TRUE(Has(shown, "*** Command Complete\n")) << c.line;
    }
}

// The handler's simulation off, with the safety loop made (panels
// overridden) and the power relays following their drives.
void EngineReal() {
    // The real engine handler runs only with simulation off.
    cassette_test::Simulate(false);
    // Each power relay input follows its drive output, so switching a drive makes its feedback.
    io_points::Follow("SY_&MainPower", "SY_MainPower", false);
    io_points::Follow("DA_&Amplifier", "DA_Power", false);
    io_points::Follow("WL_&Power", "EH_WriteLaserPower", false);
    // The service override and mechanical safe inputs close the safety loop.
    In("SAF_ServiceOverride", true);
    In("SAF_MechSafeOK", true);
    // Waits, in steps of 10 and at most 200 times, for the safety loop check to return 0, then 400
    // more to let the power settle.
    for (u32 t = 0; t < 2000 && PRD_SafetyLoopCheck() != 0; t += 10)
        firmware_test::Advance(10);
    firmware_test::Advance(400);
}

// The stepper devices show their position only once homed: the Z stage
// homed for real on the stepper board, the unload table and the ejector by
// their own records.
TEST(MdhctpMopDisplay, StepperPositionAndLimitLines) {
    // The stepper board is attached before booting, so the Z stage homes against it.
    stepper_board::Attach();
    Boot();
    const char* const unknown = "stepper position: UNKNOWN (Not Initialized)\n \n";
    std::string shown = Display("zstage", "Head (Z) Stage status");
    EXPECT_TRUE(Has(shown, std::string("Z Stage ") + unknown)) << shown;
    EXPECT_TRUE(Has(shown, StepperLine("Unlock drive", "Off")));

    EngineReal();
    // The initialised flag is set by hand so that the homing routine can run without the engine's
    // init sequence.
    MDHCORE_FlagSet(MDHCTP_ENGINE, MDH_FLAG_INITIALIZED, true);
    // The unlock drive is turned on before homing; the display then shows it On.
    Out(MDHIO_HS_UnlockDrive, true);
    ASSERT_EQ(cassette_test::RunAs(MDHCTP_ENGINE, MDHCTPENGINE_ZStageHome), 1);
    ASSERT_EQ(MDHCTPENGINE_ZStageHomedGet(), 1);
    shown = Display("zstage", "Head (Z) Stage status");
    EXPECT_TRUE(Has(shown, "Z Stage stepper position: ")) << shown;
    EXPECT_FALSE(Has(shown, "UNKNOWN")) << shown;
    EXPECT_TRUE(Has(shown, StepperLine("Unlock drive", "On")));
    // Idled, the stage has lost its home again.
    ASSERT_EQ(cassette_test::RunAs(MDHCTP_ENGINE, MDHCTPENGINE_ZStageIdle), 1);
    EXPECT_TRUE(Has(Display("zstage", "Head (Z) Stage status"), std::string("Z Stage ") + unknown));

    struct Case {
        const char* line;
        const char* title;
        const char* name;
        u8* homed;
    };
    // The unload table and the ejector show their position whenever their homed field is nonzero,
    // so the test flips that field directly.
    const Case cases[] = {
        {"unloadtable", "Unloadtable status", "Unload table ", &MDHCTP_UnloadTable.homed},
        {"ejector", "Ejector status", "Ejector ", &MDHCTP_Ejector.homed},
    };
    for (const Case& c : cases) {
        *c.homed = 0;
        shown = Display(c.line, c.title);
        EXPECT_TRUE(Has(shown, std::string(c.name) + unknown)) << shown;
        *c.homed = 1;
        shown = Display(c.line, c.title);
        EXPECT_TRUE(Has(shown, std::string(c.name) + "stepper position: ")) << shown;
        EXPECT_FALSE(Has(shown, "UNKNOWN")) << shown;
    }
    EXPECT_TRUE(Has(Display("unloadtable", "Unloadtable status"), "\nTable status:\n"));
    // Detaching the board and stopping the devices keep later tests from running with the stepper
    // board attached.
    stepper_board::Detach();
    io_points::DevicesStop();
}

} // namespace

namespace {

TEST(MdhctpMopDisplay, BalancerShowsBothSidesWithTheirChecks) {
    Boot();
    In("BAL_SensorAwaySideExtend", true);
    In("BAL_SensorAwaySideRetract", false);
    In("BAL_SensorHomeSideExtend", true);
    In("BAL_SensorHomeSideRetract", false);
    Out(MDHIO_BAL_AwaySideDrive, true);
    Out(MDHIO_BAL_HomeSideDrive, false);
    // Each side's drive line is followed by its own match line: the away side, driven and
    // extended, matches, while the home side, not driven yet extended, does not.
    EXPECT_EQ(Display("balancer", "Balance Weight System"),
              "Balance Weight System status:\n" + Line("Extended away side sensor", "Blocked") +
                  Line("Retracted away side sensor", "Unblocked") +
                  Line("Extended home side sensor", "Blocked") +
                  Line("Retracted home side sensor", "Unblocked") +
                  Line("Extend drive (away side)", "On") + Line("Drive matches Sensors", "True") +
                  Line("Extend drive (home side)", "Off") +
                  Line("Drive matches Sensors", "False (!)") + "*** Command Complete\n");
}

// The unload table's "Table" section.
std::string TableSection() {
    const std::string shown = Display("unloadtable", "\nTable status:\n");
    // Cutting at "Left Cups" keeps match lines from the later sections out of the check.
    return shown.substr(0, shown.find("Left Cups"));
}

TEST(MdhctpMopDisplay, UnloadTableChecksTheTableAgainstItsDrives) {
    Boot();
    struct Case {
        bool tilt_drive, untilt_drive, tilt, untilt, holds;
    };
    // Each drive alone must meet its own sensor; both drives off count as untilted; both drives on
    // never match; the untilt drive with both sensors made does not match.
    const Case cases[] = {
        {true, false, true, false, true}, {true, false, false, true, false},
        {false, true, false, true, true}, {false, false, false, true, true},
        {true, true, true, false, false}, {false, true, true, true, false},
    };
    for (const Case& c : cases) {
        Out(MDHIO_UT_UnloadTableTiltDrive, c.tilt_drive);
        Out(MDHIO_UT_UnloadTableUntiltDrive, c.untilt_drive);
        In("UT_SensorUnloadTableTilt", c.tilt);
        In("UT_SensorUnloadTableUntilt", c.untilt);
        const std::string shown = TableSection();
        EXPECT_TRUE(Has(shown, Line("Drive matches Sensors", c.holds ? "True" : "False (!)")))
            << &c - cases << "\n"
            << shown;
    }
    // With the tilt sensor bypassed, the last row's untilt drive with the untilt sensor made
    // matches again.
    Bypass(MDHIO_UT_SensorUnloadTableTilt);
    EXPECT_TRUE(Has(TableSection(), Line("Drive matches Sensors", "True")));
}

} // namespace
