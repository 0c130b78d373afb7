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
    // The output is the text typed back immediately plus whatever the firmware prints during the
    // following ticks.
    std::string out = console_test::Run(line);
    return out + console_test::Advance(ticks);
}

TEST(DpcConsole, APatternTransferStartsWithTheConsoleRecordAndEnds) {
    dpc_test::BootDpc();
    // A bare "dpc" prints the version and then the done text.
    EXPECT_EQ(Line("dpc"), "Datapath control version 2.30\n" + kDone);
    // 2800 data lines with 192 pixels per stroke give 16 swaths of
    // 192 x 43200 / 8 bytes.
    EXPECT_EQ(Line("dpc start 5", 200), "Total swaths is 16\n");
    // The diag line shows the 16 swaths and 1036800 bytes a swath, which is 192 × 43200 / 8.
    const std::string diag = Line("dpc diag");
    EXPECT_NE(diag.find("16     1036800 "), std::string::npos) << diag;
    EXPECT_EQ(Line("dpc end"), kDone);
    // With no transfer left running, a second end fails with code 34351.
    EXPECT_EQ(Line("dpc end"), "*** Command Failed: 34351\n   [Data transfer not in progress]\n");
}

} // namespace

namespace {

TEST(DpcConsole, SettingsAndTheirTexts) {
    dpc_test::BootDpc();
    struct Case {
        const char* line;
        std::string shown;
    };
    // The cases run in order on one booted firmware, so later lines see earlier settings: a delay
    // of 101 is refused and 100 is kept, strip reads on after "strip on", and scsi reads paused
    // after "scsi pause".
    const Case cases[] = {
        {"dpc retrace",
         "\nDPC Retraces are Disabled. Pause duration (delay) = 0 ticks out of every 100\n" +
             kDone},
        {"dpc retrace delay 101", "Error: Please enter a number between 0 and 100\n"},
        {"dpc retrace delay 100",
         "\nPause duration (delay) is now 100 ticks out of every 100\n" + kDone},
        {"dpc retrace delay",
         "\nDPC Retraces pause duration (delay) = 100 ticks out of every 100\n" + kDone},
        {"dpc retrace enable", "\nDatapath Pause Mode is now enabled.\n" + kDone},
        {"dpc retrace disable", "\nDatapath Pause Mode has been disabled.\n" + kDone},
        {"dpc ovwr", "Pattern override is not in effect\n" + kDone},
        {"dpc ovwr 0", kDone},
        {"dpc strip", "DPC test strip is off\n" + kDone},
        {"dpc strip on", kDone},
        {"dpc strip", "DPC test strip is on\n" + kDone},
        {"dpc msg on", kDone},
        {"dpc block on", kDone},
        {"dpc scsi", "SCSI is currently not paused.\n" + kDone},
        {"dpc scsi pause", kDone},
        {"dpc scsi", "SCSI is currently PAUSED (from a monitor command).\n" + kDone},
        {"dpc scsi resume", kDone},
        {"dpc scsi state", "SCSI state is currently 1\n" + kDone},
        {"dpc scsi cdb",
         "command descriptor block currently holds:\nFF 0 0 0 0 0 0 0 0 0 0 0 \n" + kDone},
        {"dpc scsi total", "DPC SCSI Total Bytes: 0\n" + kDone},
        {"dpc test memory 6", "Running DPC Memory Test 6 for 1 iterations\n"},
        // The iterations are a 16-bit count: a larger number is refused, not cut.
        {"dpc test memory 6 65537",
         "Error: Argument out of range: '65537'. Valid range is 0 to 65535\n"},
        {"dpc test memory 6 65536",
         "Error: Argument out of range: '65536'. Valid range is 0 to 65535\n"},
        {"dpc test memory 6 2", "Running DPC Memory Test 6 for 2 iterations\n"},
    };
    // Each line gets the default two ticks to answer.
    for (const Case& c : cases) {
        const std::string shown = Line(c.line);
        // Only the start of the output is compared, so text printed after the expected part does
        // not fail a case.
        EXPECT_EQ(shown.substr(0, c.shown.size()), c.shown) << c.line;
    }
    const std::string flags = Line("dpc scsi flags");
    // An rfind starting at position 0 returns 0 only when the flags text begins with this prefix.
    EXPECT_EQ(flags.rfind("wide negotiation flags are 0xFFFF\nsynchronous negotiation flags are "
                          "0xFFFF\nnegotiation initiation flags are 0x0\n\ngf_scsi_flags is "
                          "currently 0x1\n  bit 15 SF_BUS_RESET =        0\n",
                          0),
              0u)
        << flags;
    // Bit 3 of the SCSI flags has no name and is listed as Unused.
    EXPECT_NE(flags.find("  bit  3 Unused\n"), std::string::npos);
}

// A second console start preempts the first requester. Its output carries both preemption messages
// and the codes 34357 and 34350.
TEST(DpcConsole, ASecondConsoleTransferPreemptsTheFirstRequester) {
    dpc_test::BootDpc();
    // Two hundred ticks let the start finish its padding and print the swath total.
    const std::string first = Line("dpc start scsi", 200);
    EXPECT_NE(first.find("Total swaths is 16\n"), std::string::npos) << first;
    const std::string second = Line("dpc start scsi", 200);
    EXPECT_NE(second.find("Previous data transfer operation pre-empted.\n"), std::string::npos)
        << second;
    EXPECT_NE(second.find("Data transfer operation pre-empted.\n"), std::string::npos);
    EXPECT_NE(second.find("34357"), std::string::npos) << second;
    EXPECT_NE(second.find("34350"), std::string::npos) << second;
}

} // namespace
