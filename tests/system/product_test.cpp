// The product layer at the running firmware: the "product" listing, option
// words that take effect at the next start, and the flyoff latch kept
// across a restart.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/firmware_process.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs the firmware in dir on the given console lines and returns all it showed; a run that
// RunLines does not report as clean fails the test with that output attached, but the output is
// still returned so the caller's own checks run too.
std::string RunFirmware(const fs::path& dir, const std::vector<std::string>& lines) {
    bool clean = false;
    const std::string shown = firmware_process::RunLines(dir, lines, &clean);
    EXPECT_TRUE(clean) << shown;
    return shown;
}

// A fresh scratch directory for one test; EXPECT rather than ASSERT lets the test go on with an
// empty path after marking the failure.
fs::path TempDir() {
    const fs::path dir = testsupport::ScratchDir("ctpfw-product");
    EXPECT_FALSE(dir.empty());
    return dir;
}

// The listing before any stored option takes effect; it is matched with find, so the prompt and
// echoed command around it need not be part of it.
const std::string kListing = "Product Specific Constants\n"
                             "==========================\n\n"
                             "Media Constants\n"
                             "---------------\n\n"
                             "Minimum plate subscan length                 : 393 mm\n"
                             "Minimum plate mainscan length                : 483 mm\n"
                             "Maximum plate subscan length                 : 2109 mm\n"
                             "Maximum plate mainscan length                : 1296 mm\n"
                             "Minimum plate thickness                      : 150 microns\n"
                             "Maximum plate thickness                      : 500 microns\n"
                             "Minimum plate density                        : undefined\n"
                             "Maximum plate density                        : undefined\n"
                             "Leading edge margin                          : 6.096 mm\n"
                             "Trailing edge margin                         : 7.620 mm\n"
                             "Leading edge clamp shadow                    : 8096 um\n"
                             "Trailing edge clamp shadow                   : 12620 um\n"
                             "Maximum number of cassette bays              : 0 (undefined)\n"
                             "Maximum number of punch configurations       : 0 (undefined)\n"
                             "Maximum number of media stacks               : 1\n"
                             "Maximum number of machine exits              : 1\n"
                             "\nOther Constants\n"
                             "---------------\n\n"
                             "Maximum drum velocity                        : 4000 RPM\n"
                             "Maximum number of image tasks                : 1\n"
                             "Target SCSI ID                               : 1\n"
                             "Drum diameter                                : 450000 microns\n"
                             "Plot clamp direction                         : LEC to TEC\n"
                             "\n*** Command Complete";

// The drum starts simulated, so its velocity limit is the simulated one.
// The large-drum option (key 288, bank 1 bit 31) and the autoloader (274,
// bit 17) stored at the console show only after the restart.
TEST(Product, StoredOptionsTakeEffectAtTheNextStart) {
    const fs::path dir = TempDir();
    // 2147614720 is 2^31 + 2^17 (2147483648 + 131072), setting bits 31 and 17 of the word at once;
    // the "product" in the same run must still show the unchanged listing.
    const std::string first = RunFirmware(dir, {"prm prd PRDOPT1 2147614720", "product"});
    EXPECT_NE(first.find(kListing), std::string::npos) << first;

    // A second run in the same directory, so whatever the first run stored there is read at this
    // start.
    const std::string second = RunFirmware(dir, {"product"});
    // The prompt itself differs after the restart, which shows the stored options were applied at
    // start.
    EXPECT_NE(second.find("Tolvan ZRT CL>> product\n"), std::string::npos) << second;
    // The lines checked here are the ones that change: mainscan 1296 to 1601 mm, cassette bays
    // losing "(undefined)", image tasks 1 to 3, and drum diameter 450000 to 548000 microns.
    EXPECT_NE(second.find("Maximum plate mainscan length                : 1601 mm\n"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find("Maximum number of cassette bays              : 0\n"), std::string::npos)
        << second;
    EXPECT_NE(second.find("Maximum number of image tasks                : 3\n"), std::string::npos)
        << second;
    EXPECT_NE(second.find("Drum diameter                                : 548000 microns\n"),
              std::string::npos)
        << second;
    // Only EXPECT checks precede this, so the directory is removed even when a check fails.
    fs::remove_all(dir);
}

TEST(Product, AFlyoffLatchSurvivesARestartUntilCleared) {
    const fs::path dir = TempDir();
    // The latch is set in one run and looked at only after a restart.
    RunFirmware(dir, {"prm prd Flyoff 1"});
    const std::string second = RunFirmware(dir, {"flyoff", "flyoff clear"});
    // The second run both reports the latch and clears it, so the third run shows whether clearing
    // was kept.
    EXPECT_NE(second.find("***Flyoff detected!***\n"), std::string::npos) << second;
    EXPECT_NE(second.find("Flyoff detected:        True\n"
                          "Flyoff detected, open back panel and remove media\n"
                          "*** Command Complete"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find("Flyoff cleared\n*** Command Complete"), std::string::npos) << second;
    const std::string third = RunFirmware(dir, {"flyoff"});
    EXPECT_NE(third.find("Flyoff detected:        False\n*** Command Complete"), std::string::npos)
        << third;
    // No flyoff banner at all in the third run: the cleared latch stayed cleared across the
    // restart.
    EXPECT_EQ(third.find("***Flyoff detected!***"), std::string::npos) << third;
    fs::remove_all(dir);
}

} // namespace
