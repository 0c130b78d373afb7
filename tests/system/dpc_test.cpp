// Data path control in the booted firmware: a test-pattern transfer from the
// console, its diagnostics, the pattern list and the SCSI views.

#include <gtest/gtest.h>

#include <string>

#include "framework/hlt/hlt.h"
#include "host/console.h"
#include "support/firmware.h"
#include "system/console_command.h"

namespace {

using console_command::BootQuiet;
using console_command::kDone;

// Runs one console line to completion and returns what it printed, which ends with kDone, as the
// SCSI checks at the end compare whole.
constexpr auto Command = console_command::Run;

// Types a line whose command completes later and lets the firmware run on.
std::string Typed(const std::string& line, UNSIGNED ticks) {
    HOST_ConsoleInject(line.data(), line.size());
    // The console takes a carriage return as the end of the typed line.
    HOST_ConsoleInject("\r", 1);
    // Unlike Command, this lets the firmware run a fixed number of ticks, so output that comes
    // after the prompt returns is caught; "dpc start 5" is given 300 ticks before its swath count
    // is looked for.
    firmware_test::Advance(ticks);
    return firmware_test::ConsoleTake();
}

TEST(SystemDpc, APatternTransferFromTheConsole) {
    BootQuiet();
    // The dpc commands below are typed only after expert access is set.
    Command("access expert");
    const std::string started = Typed("dpc start 5", 300);
    EXPECT_NE(started.find("Total swaths is 16\n"), std::string::npos) << started;

    const std::string diag = Command("dpc diag");
    EXPECT_NE(diag.find("\nTPG ISR Swaths    Total  BytesPer\nCount   Outputted Swaths Swath   \n"
                        "------- --------- ------ --------\n"),
              std::string::npos)
        << diag;
    EXPECT_NE(diag.find("16     1036800 "), std::string::npos) << diag;
    EXPECT_NE(diag.find("Unexpected Scsi Interrupts = 0\n"), std::string::npos);

    // Ten ticks are enough here: the echo "dpc end" is followed directly by the completion line,
    // with nothing printed between.
    const std::string ended = Typed("dpc end", 10);
    EXPECT_NE(ended.find("dpc end\n\r" + kDone), std::string::npos) << ended;
    EXPECT_EQ(HLT_HealthStatusGet(), 0);

    const std::string list = Command("dpc tpg query");
    EXPECT_NE(list.find("Test Pattern 5: 'Blank pattern - all zeroes'\n"), std::string::npos)
        << list;
    // The stream text names the table where pattern 150 must appear, for a failure message.
    EXPECT_NE(list.find("Test Pattern 150: '5 mil vertical lines 1 inch apart'\n"),
              std::string::npos)
        << "the MCE board's table";
    EXPECT_EQ(Command("dpc scsi state"), "SCSI state is currently 1\n" + kDone);
    EXPECT_EQ(Command("dpc scsi config"), "No SCSI initiators connected with yet\n" + kDone);
    EXPECT_EQ(Command("dpc scsi"), "SCSI is currently not paused.\n" + kDone);
}

} // namespace
