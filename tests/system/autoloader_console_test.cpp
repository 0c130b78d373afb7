// The autoloader's start-up as the console shows it: its parameter groups,
// its status groups on a machine configured as an autoloader with the MCU
// through the product option words, its error lists and its kernel objects.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "product/prdctp/prdctp.h"
#include "support/firmware.h"
#include "system/console_command.h"

namespace {

using console_command::kDone;
// Command("x") types x at the console and returns what it printed after the echo.
constexpr auto Command = console_command::Run;

// Each name starts a line of the listing, in this order.
void ExpectListed(const std::string& shown, const std::string& group,
                  const std::vector<std::string>& names) {
    // rfind with position 0 matches only at the start, so the listing must begin with this header
    // line.
    EXPECT_EQ(shown.rfind("PRM " + group + " parameters:\n", 0), 0u) << shown;
    // Each search starts from the previous match, so the names must appear in the given order,
    // with other lines allowed between them.
    std::size_t at = 0;
    for (const std::string& name : names) {
        char prefix[80];
        // A line starts with the group left-aligned in 12 columns, a space, then the name; for
        // "mh" that is "\nmh" followed by 11 spaces and "LoadPos".
        std::snprintf(prefix, sizeof prefix, "\n%-12s %s", group.c_str(), name.c_str());
        at = shown.find(prefix, at);
        // ASSERT returns from the helper at the first missing name, so later names are not
        // checked.
        ASSERT_NE(at, std::string::npos) << name << "\n" << shown;
    }
    EXPECT_TRUE(shown.ends_with(kDone)) << shown;
}

TEST(AutoloaderConsole, TheParameterGroupsAreListed) {
    // Boots and throws away the start-up output, so each Command sees only its own output.
    console_command::BootQuiet();
    ExpectListed(Command("prm mh"), "mh",
                 {"LoadPos",
                  "TECParkPos",
                  "TEClampPos",
                  "SensorAcc",
                  "MediaInEngine",
                  "RegWaitDelay",
                  "DistSensorToLEC",
                  "TEClampsOnDrum",
                  "BMHorizontalUnloadOffset",
                  "BMTiltedUnloadOffset",
                  "BMTiltedLoadOffset",
                  "LoadVel",
                  "UnloadVel",
                  "BalHomeCalib",
                  "BalAwayCalib",
                  "TECAdjust",
                  "LoadButtonTimeout",
                  "DrumVacOffThresh",
                  "ZStageGain",
                  "ZStageSPM",
                  "ZStageMSR",
                  "ZStageZero",
                  "EnableRegCheck"});
    ExpectListed(Command("prm mhauto"), "mhauto",
                 {"FetcherGain", "FetcherMSR", "EjectorSPM", "SSBinLevel", "LTDistSensorToLEC",
                  "TotalMCUMotorRunTime", "HardwareConfig", "AwayPlatePortraitAdjust",
                  "SSBinFullLevel"});
    ExpectListed(Command("prm bay"), "bay",
                 {"MediaIndex[1]", "MediaStacks[1]", "CassettePresent[1]", "StackShift[1]",
                  "SSSensorAdaptiveThresh[1]"});
    ExpectListed(Command("prm exit"), "exit",
                 {"Name", "Location", "Velocity", "TravelLimit", "FastDistance", "SlowPush",
                  "DualPlateEjectDelay", "EjectOffset"});
    ExpectListed(Command("prm mhmedia"), "mhmedia",
                 {"Name[1]", "PlenumSSSensorThresh[1]", "SSSensorOffset[1]", "SSSensorK1[1]",
                  "SSSensorK2[1]", "SeparatorOnTime[1]", "SSHandlingVelocity[1]"});
}

// One row of the status group table: name in 25 columns, a count of 0 in 6, a blank 4-column
// field, and "Success" padded to 40.
std::string Success(const char* group) {
    char line[120];
    std::snprintf(line, sizeof line, "%-25s %6u %4s %-40s\n", group, 0u, " ", "Success");
    return line;
}

TEST(AutoloaderConsole, AnAutoloaderWithTheMcuShowsItsGroupsListsAndObjects) {
    // The lambda stores both product option words and reports true only if both stores return 0.
    firmware_test::BootAfter([] {
        return PRDCTPUTIL_OptionNvsSet(PRD_OPT_AUTOLOADER, true) == 0 &&
               PRDCTPUTIL_OptionNvsSet(PRD_OPT_MCU, true) == 0;
    });
    // Lets the start-up run, then drops its console output before the first command.
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
    const std::string sep = std::string(78, '-') + "\n";
    const std::string groups = Command("status");
    // The six rows must be adjacent and in this order, ending with the 78-dash separator and the
    // completion line.
    EXPECT_NE(groups.find(Success("Slipsheet bin") + Success("MCU Motor") + Success("Door") +
                          Success("Picker Slider") + Success("Hood panel") +
                          Success("Lock solenoid") + sep + kDone),
              std::string::npos)
        << groups;
    const std::string lock = Command("status \"Lock solenoid\"");
    // The leading newline anchors the match to the start of a row.
    EXPECT_NE(lock.find("\nSAF_LockSolenoidClosed    D bit           1       N/A"),
              std::string::npos)
        << lock;
    const std::string door = Command("status door");
    EXPECT_NE(door.find("\nSAF_PanelSSBinClosed      D bit"), std::string::npos) << door;
    EXPECT_NE(door.find("\nBC_SensorClosed           D bit"), std::string::npos) << door;

    const std::string errors = Command("list error");
    // The third entry has no newline, so only the start of that message is matched.
    for (const char* line : {"  40301 MDHBAY: Invalid bay number (bay #<uint>) selected\n",
                             "  40738 MDHENG2: The specified media is not configured for media\n",
                             "  45906 MDHEJECT: Unable to eject plates, the gap between the plates",
                             "  40824 MDHULTB: Unlock panels from PC and open hood.\n"})
        EXPECT_NE(errors.find(line), std::string::npos) << line;

    const std::string memory = Command("memory map");
    // The memory map lists the kernel objects; this row must name MDHDRMQ as a queue.
    EXPECT_NE(memory.find("\nMDHDRMQ     Queue "), std::string::npos) << memory;
}

} // namespace
