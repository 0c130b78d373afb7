// The system status console of the booted firmware: the product's groups
// and then the autoloader's (without the lock solenoid's on a machine
// without the autoloader), scan times and the flag list.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "framework/sst/sst.h"
#include "support/firmware.h"
#include "system/console_command.h"

namespace {

// Seventy-eight dashes and a newline separate the title, the column header, the group rows and the
// end of the table.
const std::string kSep = std::string(78, '-') + "\n";
using console_command::BootQuiet;
using console_command::kDone;

// A constant pointer to console_command::Run, so Command("status") is Run("status").
constexpr auto Command = console_command::Run;

// Builds one group row in the same widths as the header: the name left-aligned in 25, status 0
// right-aligned in 6, a blank rank padded to 4, and "Success" left-aligned in 40.
std::string Success(const char* group) {
    char line[120];
    std::snprintf(line, sizeof line, "%-25s %6u %4s %-40s\n", group, 0u, " ", "Success");
    return line;
}

TEST(SystemStatus, TheProductGroupsComeBeforeTheAutoloaderGroups) {
    BootQuiet();
    char header[120];
    // Same widths as Success, so the header's columns line up over each row.
    std::snprintf(header, sizeof header, "%-25s %-6s %-4s %-40s\n", "Status Group Name", "Status",
                  "Rank", "Description");
    // Every group must report status 0, and the order matters: the product's groups end with
    // "Picker Slider" and "Hood panel", followed by the closing separator.
    EXPECT_EQ(Command("status"),
              "Registered Status Groups\n" + kSep + header + kSep + Success("System") +
                  Success("SecSystem") + Success("Drum") + Success("Carriage") + Success("Head") +
                  Success("Engine") + Success("Rear away side panel") +
                  Success("Service override") + Success("MCU Service override") +
                  Success("MCU safety") + Success("Slipsheet roller") + Success("Slipsheet bin") +
                  Success("MCU Motor") + Success("Door") + Success("Picker Slider") +
                  Success("Hood panel") + kSep + kDone);
    char head[120];
    std::snprintf(head, sizeof head, "%-27s %-5s %9s %9s %9s %4s %9s\n", "IO name", "Bit",
                  "Exp Val", "Unused", "Value", "Rank", "State");
    // Only a prefix is compared: its length is the group row, the separator and the IO header
    // together. The rows of inputs that follow, and their values, are left unchecked.
    EXPECT_EQ(Command("status door")
                  .substr(0, Success("Door").size() + kSep.size() + std::string(head).size()),
              Success("Door") + kSep + head);
}

TEST(SystemStatus, NoFlagIsEnabledSoNoneIsMaskedOrAsserted) {
    BootQuiet();
    // With no flag enabled the table holds a single message line between separators.
    EXPECT_EQ(Command("mask"), kSep + "###   Flag Name                 Description\n" + kSep +
                                   "No flag masked or asserted\n" + kSep + kDone);
    // Unlike plain "mask", "mask all" also lists disabled flags, marked with D, as in flag 1
    // below.
    const std::string all = Command("mask all");
    EXPECT_NE(all.find("1   D SY_&24V+                  +24 volt power presence\n"),
              std::string::npos);
    EXPECT_NE(all.find("Note: '*' = Masked, '!' = Asserted, 'D' = Disabled\n"), std::string::npos);
}

TEST(SystemStatus, ScanTimes) {
    BootQuiet();
    const std::string shown = Command("status scantime");
    // 52 is the length of the title line including its newline.
    EXPECT_EQ(shown.substr(0, 52), "SST Scan Time Statistics (all data in microseconds)\n");
    EXPECT_NE(shown.find("Min Latency     Max Latency     Average Latency\n"), std::string::npos);
    // The latency figures themselves vary from run to run, so only the layout and the ending are
    // checked.
    EXPECT_TRUE(shown.ends_with(kSep + kDone)) << shown;
}

} // namespace
