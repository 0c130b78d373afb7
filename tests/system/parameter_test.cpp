// A parameter set at the console of the running firmware is there after a
// restart in the same working directory, and the registry's serial number
// follows it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/firmware_process.h"

namespace {

namespace fs = std::filesystem;

// Starts the firmware in `dir`, types the lines, waits until each has
// completed, ends it with Ctrl-C and returns what it printed.
std::string RunFirmware(const fs::path& dir, const std::vector<std::string>& lines) {
    firmware_process::Process fw(firmware_process::Input::Pipe, {}, dir);
    if (!fw.Started())
        return "not started";
    for (const std::string& line : lines)
        fw.Type(line + "\r");
    fw.WaitFor("*** Command ", std::chrono::seconds(10), lines.size());
    fw.Signal(SIGINT);
    int status = 0;
    EXPECT_TRUE(fw.WaitExit(&status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return fw.Output();
}

TEST(Parameters, AValueSetAtTheConsoleIsThereAfterARestart) {
    char pattern[] = "/tmp/ctpfw-parameter-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;

    const std::string first = RunFirmware(dir, {"prm prd SerialNumber SN-4711"});
    EXPECT_NE(first.find("\nWARNING: The Machine's Serial Number has been changed!\n"
                         "'prd SerialNumber' changed from \"\" to \"SN-4711\" \n"
                         "*** Command Complete"),
              std::string::npos)
        << first;

    const std::string second = RunFirmware(dir, {"prm prd", "prm diff"});
    char line[100];
    std::snprintf(line, sizeof line, "%-12s %-15s %-18s %-18s %-8s\n", "prd", "SerialNumber",
                  "\"SN-4711\"", "\"\"", "");
    EXPECT_NE(second.find("PRM prd parameters:\n"
                          "Group        Parameter       Active             Default            "
                          "Units   \n"
                          "-------------------------------------------------------------------"
                          "--------\n" +
                          std::string(line) + "*** Command Complete"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find(line + std::string("\n\n*** Command Complete")), std::string::npos)
        << second;
    EXPECT_NE(second.find("Machine Serial Number:  SN-4711"), std::string::npos) << second;
    fs::remove_all(dir);
}

} // namespace
