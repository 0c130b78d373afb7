// The firmware started twice in one working directory keeps what the first
// run stored: a record written at the console and the verbose levels.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/firmware_process.h"

namespace {

namespace fs = std::filesystem;

// Runs the firmware in `dir` with the lines typed at its console.
std::string RunFirmware(const fs::path& dir, const std::vector<std::string>& lines) {
    bool clean_exit = false;
    std::string output = firmware_process::RunLines(dir, lines, &clean_exit);
    EXPECT_TRUE(clean_exit) << output;
    return output;
}

TEST(Storage, ASecondStartInTheSameDirectoryKeepsWhatTheFirstStored) {
    char pattern[] = "/tmp/ctpfw-storage-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;

    const std::string first =
        RunFirmware(dir, {"verbose level srv msg", "access dev", "stg write ram 5001 1 2 3 4 5"});
    EXPECT_NE(first.find("STG \nBBRam Nvs Found: Addr:00000000h Size:16384 bytes VERIFIED OK\n"
                         "Flash Nvs Found: P1:00000000h P2:00004000h Size:16384 bytes "
                         "VERIFIED OK\nFWD "),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("Key 5001 successfully written to nvs.\n*** Command Complete"),
              std::string::npos)
        << first;

    const std::string second =
        RunFirmware(dir, {"access dev", "stg read ram 5001", "verbose", "stg list ram"});
    EXPECT_NE(second.find("\nKey 5001 successfully read from Nvs - Data:\n01 02 03 04 05 \n"
                          "*** Command Complete"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find("MSG   5:service "), std::string::npos) << second;
    EXPECT_NE(second.find(" 4301    68  00040000"), std::string::npos) << second;
    fs::remove_all(dir);
}

} // namespace
