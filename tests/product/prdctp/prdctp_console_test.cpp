// The product layer's console commands in the booted firmware: doors, the
// option commands and their refusals, the tach simulator, the safety views,
// the thermistor conversion at its range ends and the readings' texts.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "board/lca/lca.h"
#include "framework/prm/prm.h"
#include "host/board.h"
#include "host/console.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"
#include "support/firmware_process.h"
#include "support/io_points.h"
#include "support/scratch_dir.h"

namespace {

// Drains any pending console output first, so the text returned holds only what this line
// produced. The keys end in a carriage return to act as Enter, and one tick lets the console task
// handle them; the result includes the echoed line.
std::string Type(const std::string& line) {
    firmware_test::ConsoleTake();
    const std::string keys = line + "\r";
    HOST_ConsoleInject(keys.data(), keys.size());
    firmware_test::Advance(1);
    return firmware_test::ConsoleTake();
}

// What a command printed after its echoed line.
std::string Shown(const std::string& line) {
    // If the echo "line\n" is not found, the whole output comes back unchanged, so a failing
    // comparison still shows everything printed.
    const std::string shown = Type(line);
    std::size_t start = shown.find(line + "\n");
    if (start == std::string::npos)
        return shown;
    // Skips the echo and its newline, plus a '\r' if one follows; for "door" the result starts at
    // the text after "door\n".
    start += line.size() + 1;
    if (start < shown.size() && shown[start] == '\r')
        ++start;
    return shown.substr(start);
}

// Boots, then types "access expert"; its output is thrown away.
void BootExpert() {
    firmware_test::Boot();
    Type("access expert");
}

u8 Stored(u16 key) {
    // Starts at 9, which is neither 0 nor 1, so a read that writes nothing cannot pass a check for
    // 0 or 1.
    u8 set = 9;
    EXPECT_EQ(PRDCTPUTIL_OptionNvsGet(key, &set), 0);
    return set;
}

// Printed text the tests append to their expected output.
const std::string kReset =
    "*** The machine must be reset for the option changes to take effect ***\n";
const std::string kComplete = "*** Command Complete\n";

// The autoloader bit is set and every listed door input is closed, but none of the MCU door
// inputs, so the listing reports all doors closed and then names the MCU rear door separately.
TEST(PrdctpConsoleDoors, AnMcuDoorOpenIsNamedInsteadOfAllClosed) {
    firmware_test::Boot();
    ASSERT_EQ(PRDCTPUTIL_OptionBitSet(PRD_OPT_AUTOLOADER, true), 0);
    for (const char* door :
         {"SAF_PanelAwaySideClosed", "SAF_PanelRearHoodClosed", "SAF_LockSolenoidClosed",
          "SAF_PanelHomeSideClosed", "SAF_PanelCenterClosed", "SAF_TableCenterClosed",
          "MSAF_CassetteDoorCartClosed", "SAF_PanelFrontHoodClosed",
          "GSAF_PanelSSBinRearDoorClosed", "GSAF_PanelSSBinCoverClosed", "SAF_PanelSSBinClosed"})
        io_points::InputSet(door, true);
    // Two ticks let the firmware take up the new inputs before the command reads them.
    firmware_test::Advance(2);
    EXPECT_EQ(Shown("door"), std::string("Panel Status\n------------\n\n"
                                         "All doors are closed.\n\n"
                                         "An MCU rear door is open.\n\n") +
                                 kComplete);
    // Closing the four MCU door inputs and opening the slipsheet bin cover changes the report to
    // the autoloader doors closed plus the named open cover.
    io_points::InputSet("MSAF_RearLeftRightDoorClosed", true);
    io_points::InputSet("MSAF_SideAccessDoorClosed", true);
    io_points::InputSet("MSAF_RoofRightSideClosed", true);
    io_points::InputSet("MSAF_RoofLeftSideClosed", true);
    io_points::InputSet("GSAF_PanelSSBinCoverClosed", false);
    firmware_test::Advance(2);
    const std::string shown = Shown("door");
    EXPECT_NE(shown.find("All Autoloader doors are closed.\n\n"
                         "The slipsheet bin cover is open.\n\n"),
              std::string::npos)
        << shown;
}

// Both refusals print an Error line, then "Command Failed" with a code and its text. The code is
// 45207 when the configuration does not allow the option and 45206 for a conflict with an active
// one. Stored shows the stored value stays 0.
TEST(PrdctpConsoleOptions, McuRefusalsCompleteWithAnErrorAndStoreNothing) {
    BootExpert();
    // Without the autoloader: refused.
    EXPECT_EQ(Shown("option mcu enable"),
              "Error: Could not enable the MCU option because the Autoloader option is NOT "
              "enabled\n*** Command Failed: 45207\n   [Option 'MCU' could not be enabled because "
              "it is not allowed in this configuration]\n");
    EXPECT_EQ(Stored(PRD_OPT_MCU), 0);

    // With the SCU active: the conflict.
    ASSERT_EQ(PRDCTPUTIL_OptionBitSet(PRD_OPT_AUTOLOADER, true), 0);
    ASSERT_EQ(PRDCTPUTIL_OptionBitSet(PRD_OPT_SCU, true), 0);
    EXPECT_EQ(Shown("option mcu enable"),
              "Error: Could not enable the MCU option because the SCU option is enabled\n"
              "*** Command Failed: 45206\n   [Option 'MCU' could not be enabled because option "
              "'SCU' is already enabled, only one is allowed]\n");
    EXPECT_EQ(Stored(PRD_OPT_MCU), 0);
    // The same conflict rule holds for the debris pair: an active UDRCL option refuses UDRCB.
    ASSERT_EQ(PRDCTPUTIL_OptionBitSet(PRD_OPT_DEBRIS_UDRCL, true), 0);
    EXPECT_NE(Shown("option debris udrcb enable")
                  .find("Could not enable the Debris UDRCB option because the Debris UDRCL "
                        "option is enabled\n*** Command Failed: 45206"),
              std::string::npos);
    EXPECT_EQ(Stored(PRD_OPT_DEBRIS_UDRCB), 0);
}

// A disable needs no autoloader; disabling an active option shows only the
// reset notice.
TEST(PrdctpConsoleOptions, DisableIsLetThroughAndAnActiveOneShowsTheNotice) {
    BootExpert();
    // Only the stored value is set here, not the active bit, so the disable prints no reset
    // notice.
    ASSERT_EQ(PRDCTPUTIL_OptionNvsSet(PRD_OPT_PROCESSOR_INTERFACE, true), 0);
    EXPECT_EQ(Shown("option processorinterface disable"), kComplete);
    EXPECT_EQ(Stored(PRD_OPT_PROCESSOR_INTERFACE), 0);

    ASSERT_EQ(PRDCTPUTIL_OptionNvsSet(PRD_OPT_ROTATOR, true), 0);
    // Stored and active are both set, so disabling leaves them different and the reset notice is
    // printed.
    ASSERT_EQ(PRDCTPUTIL_OptionBitSet(PRD_OPT_ROTATOR, true), 0);
    EXPECT_EQ(Shown("option rotator disable"), std::string(kReset) + kComplete);
    EXPECT_EQ(Stored(PRD_OPT_ROTATOR), 0);
    // The "***" marker and the reset notice follow a status whose stored value differs from its
    // active one; here stored is 0 while the active bit is still set.
    EXPECT_EQ(Shown("option rotator"),
              std::string("             Rotator option is disabled***\n") + kReset + kComplete);
    EXPECT_EQ(Shown("option largedrum enable"),
              std::string("Large Drum option enabled successfully\n") + kReset + kComplete);
}

// The help lines pad "option <keyword>" to 39 columns. The status lines right-align each name in
// 20 columns. The reset notice sits directly under the one marked line, Portrait, before the rest
// of the list.
TEST(PrdctpConsoleOptions, ListingShowsHelpThenEveryStatusInItsOrder) {
    BootExpert();
    ASSERT_EQ(PRDCTPUTIL_OptionNvsSet(PRD_OPT_PORTRAIT, true), 0);
    std::string expected = "Product Option commands\n-----------------------\n";
    for (const char* keyword : {"autoloader", "mcu", "edgedetect", "nobutton", "debris udrcb",
                                "largedrum", "portrait", "dual-plate", "rotator", "righttoleft",
                                "chiller", "processorinterface", "101degreeload", "zstage"}) {
        std::string line = std::string("option ") + keyword;
        // For example, "option mcu" is 10 characters, so 29 spaces follow it before
        // "enable|disable".
        line.resize(39, ' ');
        expected += line + "enable|disable\n";
    }
    expected += "\nCurrent Options\n---------------\n";
    for (const char* name : {"Autoloader", "MCU", "Edge Detect", "No Button", "Large drum"}) {
        // "Autoloader" is 10 characters and gets 10 leading spaces; the longest name here,
        // "ProcessorInterface", has 18 and gets 2.
        std::string line(20 - std::string(name).size(), ' ');
        expected += line + name + " option is disabled\n";
    }
    // Portrait was only stored, so its line carries the marker and the notice.
    expected += "            Portrait option is enabled***\n";
    expected += kReset;
    for (const char* name : {"Debris UDRCB", "Dual-Plate", "Rotator", "RightToLeft", "Chiller",
                             "ProcessorInterface", "101DegreeLoad", "ZStage"}) {
        std::string line(20 - std::string(name).size(), ' ');
        expected += line + name + " option is disabled\n";
    }
    EXPECT_EQ(Shown("option"), expected + kComplete);
}

// The stored option shows at once; the chiller commands come with it only
// after the restart.
TEST(PrdctpConsoleOptions, AChangeTakesEffectAfterARestart) {
    // Two separate firmware processes share one scratch directory, so options stored by the first
    // run are read by the second. In the first run the chiller command still refuses after the
    // enable. In the second the option shows enabled without a marker, and the chiller command
    // prints its readings.
    const std::filesystem::path dir = testsupport::ScratchDir("ctpfw-prdconsole");
    // An empty path means the scratch directory could not be made.
    ASSERT_FALSE(dir.empty());
    bool clean = false;
    const std::string first = firmware_process::RunLines(
        dir, {"access expert", "option chiller enable", "chiller"}, &clean);
    EXPECT_TRUE(clean) << first;
    EXPECT_NE(first.find(std::string("Chiller option enabled successfully\n") + kReset),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("The chiller option is not enabled on this device"), std::string::npos)
        << first;

    const std::string second =
        firmware_process::RunLines(dir, {"access expert", "option chiller", "chiller"}, &clean);
    EXPECT_TRUE(clean) << second;
    EXPECT_NE(second.find(std::string("             Chiller option is enabled\n") + kComplete),
              std::string::npos)
        << second;
    EXPECT_NE(second.find("The chiller drive is:   "), std::string::npos) << second;
    EXPECT_NE(second.find("The coolant is:         "), std::string::npos) << second;
    std::filesystem::remove_all(dir);
}

// Reads the 16-bit register at `offset` from the base address that LCA_SclkRegistersGet returns.
u16 SclkRead(u32 offset) {
    return HOST_Reg16Read(LCA_SclkRegistersGet() + offset);
}

TEST(PrdctpConsoleTach, OnOffStatusAndVelocitiesTheDividerCannotGive) {
    BootExpert();
    HOST_Reg16Write(LCA_SclkRegistersGet() + 0x02, 0x0004); // encoder polarity
    EXPECT_EQ(Shown("tac on"), std::string("Tach simulator enabled at 100 RPM\n") + kComplete);
    EXPECT_TRUE(PRD_TachSimulatorIsOn());
    // 5000 x 100 x 0.26666668 is about 133333.34, and 20e6 divided by that is just under 150,
    // which truncates to 149.
    EXPECT_EQ(SclkRead(0x08), 149); // 20e6 / (5000 x 100 x 0.26666668), truncated
    EXPECT_EQ(SclkRead(0x00), 0x0012);
    EXPECT_EQ(SclkRead(0x0C), 15);
    EXPECT_EQ(Shown("tac"), std::string("TACH Simulator enabled at 100 RPM\n") + kComplete);
    // The velocity given with "off" is kept: the next "tac on" without a number starts at 250 RPM.
    EXPECT_EQ(Shown("tac off 250"), std::string("Tach simulator disabled\n") + kComplete);
    EXPECT_FALSE(PRD_TachSimulatorIsOn());
    EXPECT_EQ(Shown("tac"), std::string("TACH Simulator disabled\n") + kComplete);
    EXPECT_EQ(Shown("tac on"), std::string("Tach simulator enabled at 250 RPM\n") + kComplete);
    // Output is discarded; this only switches the simulator off before the refusal cases.
    Type("tac off");

    // 0, a divider below 1 and a velocity beyond 16 bits.
    for (const char* rpm : {"0", "20000", "70000"}) {
        const std::string shown = Shown(std::string("tac on ") + rpm);
        EXPECT_EQ(shown.find("Tach simulator enabled"), std::string::npos) << rpm;
        EXPECT_NE(shown.find("*** Command Failed: 35757\n"), std::string::npos) << rpm;
        EXPECT_FALSE(PRD_TachSimulatorIsOn()) << rpm;
    }
    // Switching off works whatever velocity comes with it.
    Type("tac on 100");
    // Even a velocity that "on" refuses is accepted with "off".
    EXPECT_EQ(Shown("tac off 70000"), std::string("Tach simulator disabled\n") + kComplete);
    EXPECT_FALSE(PRD_TachSimulatorIsOn());
}

TEST(PrdctpConsoleSafety, EventsCompletesWithNoOutput) {
    firmware_test::Boot();
    // With no events recorded, the command prints only the completion line.
    EXPECT_EQ(Shown("safety events"), kComplete);
}

// Raw readings at the ends of the curve and a few between; outside its
// valid range the reading is refused.
TEST(PrdctpAnalog, ThermistorCurveAndItsRangeEnds) {
    firmware_test::Boot();
    struct Case {
        u16 raw;
        u16 status;
        u16 tenths;
    };
    // Raw counts fall as the temperature rises: 1 is 300.7 degrees, 769 is 0.0, and 770 is
    // refused. 0 and everything from 1000 up are refused too.
    const Case cases[] = {
        {0, PRD_TEMPERATURE_INVALID, 0}, // ln 0: an open input
        {1, 0, 3007},
        {277, 0, 490},
        {500, 0, 255},
        {767, 0, 2},
        {769, 0, 0},
        {770, PRD_TEMPERATURE_INVALID, 0}, // below 0.0 degrees
        {999, PRD_TEMPERATURE_INVALID, 0},
        {1000, PRD_TEMPERATURE_INVALID, 0}, // past the divider's pole
        {1023, PRD_TEMPERATURE_INVALID, 0},
    };
    for (const Case& c : cases) {
        io_points::AnalogSet("AI_EngineTemp", c.raw);
        io_points::AnalogSet("AI_BallScrewTemp", c.raw);
        io_points::AnalogSet("AI_ChillerTemp", c.raw);
        // 25 ticks let the firmware take up the new analog values before they are read.
        firmware_test::Advance(25);
        for (u16 sensor : {1, 2, 4}) {
            // 0xFFFF shows whether the read writes the output; a refused reading is expected to
            // leave 0 there.
            u16 tenths = 0xFFFF;
            EXPECT_EQ(PRD_AnalogInputRead(sensor, &tenths), c.status) << c.raw << " " << sensor;
            EXPECT_EQ(tenths, c.tenths) << c.raw << " " << sensor;
        }
    }
    u16 tenths = 0;
    // Sensor numbers 0 and 5, on either side of those used above, are refused with the same
    // status.
    EXPECT_EQ(PRD_AnalogInputRead(5, &tenths), PRD_TEMPERATURE_INVALID);
    EXPECT_EQ(PRD_AnalogInputRead(0, &tenths), PRD_TEMPERATURE_INVALID);
}

TEST(PrdctpAnalog, ReadingsAtTheConsole) {
    firmware_test::Boot();
    // 600 counts on the system pressure gives 426.72 kPa. A raw 0 on the ball screw is an invalid
    // reading. 100 counts on the main board is below 0 degrees but is still printed.
    io_points::AnalogSet("AI_SystemPressure", 600);
    io_points::AnalogSet("AI_EngineTemp", 500);
    io_points::AnalogSet("AI_BallScrewTemp", 0);
    io_points::AnalogSet("AI_MainBoardTemp", 100); // below 0 degrees
    firmware_test::Advance(25);

    EXPECT_EQ(Shown("system"), std::string("\nSystem Pressure  : 426.72 kPa     ( 61.88 PSI "
                                           "126.04 \"HG )\nMCE Board Temp   :  -2.3 C\n") +
                                   kComplete);
    // The temp command prints the frame reading, then fails on the invalid ball screw reading with
    // 35741.
    EXPECT_EQ(Shown("temp"), std::string("Frame Temp =  25.5 C\n*** Command Failed: 35741\n"
                                         "   [Invalid Temperature Reading Attempted]\n"));

    // 80 dashes separate the inputs. The 46-space indent puts the converted values under the Value
    // column.
    const std::string dashes(80, '-');
    const std::string indent(46, ' ');
    // The temperature ranges run 767 .. 277 in ADC because counts fall as temperature rises. The
    // ball screw value shows as ---.-, and the main board's -2.3 C is printed although its 100
    // counts fall outside 182 .. 798.
    const std::string expected =
        "\nAnalog Input             I/O Name              Value      Valid Range      Units\n" +
        dashes + "\n" +
        "System Pressure          AI_SystemPressure       600      492 ..  1023     ADC\n" +
        indent + " 426.7    344.2 .. 749.6     kPa\n" + indent +
        "  61.8     49.9 .. 108.7     PSI\n" + indent + " 126.0    101.6 .. 221.4     \"Hg\n" +
        dashes + "\n" +
        "Frame Temperature        AI_EngineTemp           500      767 ..   277     ADC\n" +
        indent + "  25.5      0.2 ..  49.0     C\n" + dashes + "\n" +
        "Ball Screw Temperature   AI_BallScrewTemp          0      767 ..   277     ADC\n" +
        indent + " ---.-      0.2 ..  49.0     C\n" + dashes + "\n" +
        "MCE Board Temperature    AI_MainBoardTemp        100      182 ..   798     ADC\n" +
        indent + "  -2.3      5.0 ..  60.1     C\n\n" + kComplete;
    EXPECT_EQ(Shown("analog"), expected);
}

} // namespace
