// A bypass set at the console of the running firmware is there after a
// restart in the same working directory, and cleared ones stay cleared.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/firmware_process.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// What the firmware printed with the lines typed; it must end cleanly.
std::string RunFirmware(const fs::path& dir, const std::vector<std::string>& lines) {
    bool clean = false;
    const std::string shown = firmware_process::RunLines(dir, lines, &clean);
    EXPECT_TRUE(clean) << shown;
    return shown;
}

TEST(IoBypass, ABypassSetAtTheConsoleIsThereAfterARestart) {
    const std::filesystem::path dir = testsupport::ScratchDir("ctpfw-bypass");
    ASSERT_FALSE(dir.empty());

    const std::string first = RunFirmware(dir, {"scan TEC_SensorClamp bon", "scan AI_DVP_Vac bon",
                                                "scan BM_TiltDrive bon", "scan BM_TiltDrive boff"});
    EXPECT_NE(first.find("IO bit [TEC_SensorClamp] Bypass Set\n*** Command Complete"),
              std::string::npos)
        << first;

    char point[120];
    std::snprintf(point, sizeof point, "\r%-25s %s %-25s %08Xh\n", "TEC_SensorClamp", " 0xb",
                  "DI_Group0", 0x2);
    // The media handler's board starts simulated, so its group shows as not
    // scanned.
    char group[120];
    std::snprintf(group, sizeof group, "\r%-25s %s %08Xh\n", "AI_DVP_Vac", "**", 0);
    const std::string second = RunFirmware(dir, {"scan bstatus"});
    EXPECT_NE(
        second.find("I/O bypass flags are set... creating list\n"
                    "\nBit Name                  State  Group                   Bit Mask\n\n" +
                    std::string(point) + "\nGroup Name            Status Value\n\n" + group +
                    "*** Command Complete"),
        std::string::npos)
        << second;

    const std::string third = RunFirmware(dir, {"scan bclear"});
    const std::string fourth = RunFirmware(dir, {"scan bstatus"});
    EXPECT_NE(fourth.find("No I/O bypass flags are set\n*** Command Complete"), std::string::npos)
        << fourth;
    fs::remove_all(dir);
}

TEST(IoBypass, AStoredRecordOfTheWrongSizeLeavesEveryBypassClear) {
    const std::filesystem::path dir = testsupport::ScratchDir("ctpfw-bypass");
    ASSERT_FALSE(dir.empty());
    const std::string first =
        RunFirmware(dir, {"scan TEC_SensorClamp bon", "access dev", "stg delete ram 901",
                          "stg write ram 901 ff ff ff ff"});
    const std::string second = RunFirmware(dir, {"scan bstatus", "scan TEC_SensorClamp bon"});
    EXPECT_NE(second.find("No I/O bypass flags are set\n*** Command Complete"), std::string::npos)
        << first << second;
    // The replaced record takes bypasses again.
    EXPECT_NE(second.find("IO bit [TEC_SensorClamp] Bypass Set\n"), std::string::npos) << second;
    fs::remove_all(dir);
}

} // namespace
