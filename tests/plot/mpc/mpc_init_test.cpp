// The plot engine's start-up as the booted firmware shows it: its registry
// entry, its error list and its console records.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "framework/err/err.h"
#include "support/error_list.h"
#include "system/console_command.h"

namespace {

// The codes of group 51 in the order "list error" shows them.
std::vector<u16> ListedCodes(const std::string& listing) {
    std::vector<u16> codes;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(" MPC: ") != std::string::npos) {
            codes.push_back(static_cast<u16>(std::stoul(line)));
        }
    }
    return codes;
}

TEST(MpcInit, RegistersItsSubsystemAndErrorList) {
    console_command::BootQuiet();
    console_command::Run("access dev");
    EXPECT_NE(console_command::Run("list version version")
                  .find("FW MPC Version 4.87 19-Jul-2004 Main Plot Control Subsystem\n"),
              std::string::npos);

    // All 77 codes, stored in the engine's own order.
    std::vector<u16> expected = {38101, 38102, 38103, 38104, 38164, 38105,
                                 38106, 38107, 38110, 38111, 38108, 38109};
    for (u16 code = 38112; code <= 38155; ++code) {
        expected.push_back(code);
    }
    expected.push_back(38160);
    for (u16 code : {38156, 38157, 38158, 38159, 38161, 38162, 38163}) {
        expected.push_back(code);
    }
    for (u16 code = 38165; code <= 38177; ++code) {
        expected.push_back(code);
    }
    EXPECT_EQ(ListedCodes(console_command::Run("list error")), expected);

    // Recoverable, except the internal and machine faults and the ignored cancel.
    error_list_test::ExpectEntries({
        {38101, "Plot has been aborted", ERR_CAT_RECOVERABLE, "MPC"},
        {38117, "Internal: Invalid parameter passed to function", ERR_CAT_FATAL},
        {38118, "Internal: System resource unavailable", ERR_CAT_FATAL},
        {38123, "The Phase Lock Loop could not be started", ERR_CAT_FATAL},
        {38126, "The Xilinx firmware must be upgraded", ERR_CAT_FATAL},
        {38139, "Cancel ignored, no sequence in progress", ERR_CAT_INFORMATIONAL},
        {38149, "The head model installed is incompatible with this machine", ERR_CAT_FATAL},
        {38177, "The media is in an invalid position, it is extending over the drum midpoint",
         ERR_CAT_RECOVERABLE},
    });
    // A predicate's "no" is never reported and has no text.
    const char* text = nullptr;
    u32 category = 0;
    EXPECT_NE(ERR_ErrorInfoGet(38100, &text, &category), 0);
}

TEST(MpcInit, RegistersTheGcConsoleRecords) {
    console_command::BootQuiet();
    EXPECT_EQ(console_command::Run("gc"), console_command::kDone);
    console_command::Run("access expert");
    EXPECT_EQ(console_command::Run("gc init"), console_command::kDone);
}

} // namespace
