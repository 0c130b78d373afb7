// The "dpc" console branch.

#include <gtest/gtest.h>

#include <string>

#include "plot/dpc/dpc.h"
#include "plot/dpc/dpc_fixture.h"

namespace {

using dpc_test::kDone;

// Types a line and lets the firmware run on for `ticks` (a transfer start
// waits for its leading padding).
std::string Line(const std::string& line, unsigned long ticks = 2) {
    std::string out = console_test::Run(line);
    return out + console_test::Advance(ticks);
}

TEST(DpcConsole, APatternTransferStartsWithTheConsoleRecordAndEnds) {
    dpc_test::BootDpc();
    EXPECT_EQ(Line("dpc"), "Datapath control version 2.30\n" + kDone);
    // 2800 data lines with 192 pixels per stroke give 16 swaths of
    // 192 x 43200 / 8 bytes.
    EXPECT_EQ(Line("dpc start 5", 200), "Total swaths is 16\n");
    const std::string diag = Line("dpc diag");
    EXPECT_NE(diag.find("16     1036800 "), std::string::npos) << diag;
    EXPECT_EQ(Line("dpc end"), kDone);
    EXPECT_EQ(Line("dpc end"), "*** Command Failed: 34351\n   [Data transfer not in progress]\n");
}

} // namespace
