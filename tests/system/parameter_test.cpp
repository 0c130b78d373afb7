// A parameter set at the console of the running firmware is there after a
// restart in the same working directory, and the registry's serial number
// follows it.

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

TEST(Parameters, AValueSetAtTheConsoleIsThereAfterARestart) {
    const std::filesystem::path dir = testsupport::ScratchDir("ctpfw-parameter");
    ASSERT_FALSE(dir.empty());

    bool clean_exit = false;
    const std::string first =
        firmware_process::RunLines(dir, {"prm prd SerialNumber SN-4711"}, &clean_exit);
    EXPECT_TRUE(clean_exit);
    EXPECT_NE(first.find("\nWARNING: The Machine's Serial Number has been changed!\n"
                         "'prd SerialNumber' changed from \"\" to \"SN-4711\" \n"
                         "*** Command Complete"),
              std::string::npos)
        << first;

    const std::string second =
        firmware_process::RunLines(dir, {"prm prd", "prm diff"}, &clean_exit);
    EXPECT_TRUE(clean_exit);
    char line[100];
    std::snprintf(line, sizeof line, "%-12s %-15s %-18s %-18s %-8s\n", "prd", "SerialNumber",
                  "\"SN-4711\"", "\"\"", "");
    EXPECT_NE(second.find("PRM prd parameters:\n"
                          "Group        Parameter       Active             Default            "
                          "Units   \n"
                          "-------------------------------------------------------------------"
                          "--------\n"),
              std::string::npos)
        << second;
    // The group lists every product parameter; the serial number is the one changed, and the
    // next group follows.
    EXPECT_NE(second.find(line), std::string::npos) << second;
    EXPECT_NE(second.find(std::string("CanBaud") + " "), std::string::npos) << second;
    // It ends its group (other groups may follow).
    EXPECT_NE(second.find(line + std::string("\n")), std::string::npos) << second;
    EXPECT_NE(second.find("\n\n*** Command Complete"), std::string::npos) << second;
    EXPECT_NE(second.find("Machine Serial Number:  SN-4711"), std::string::npos) << second;
    fs::remove_all(dir);
}

} // namespace
