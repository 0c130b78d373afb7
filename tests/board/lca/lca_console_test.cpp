// The data-path console: exact texts of the "lca", "tsp", "latch", "ovwr"
// and "scanline" commands, and the start-up of the component.

#include <gtest/gtest.h>

#include <string>

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/prd/prd.h"
#include "framework/vbs/vbs.h"
#include "host/board.h"
#include "host/lca_model.h"
#include "support/console_harness.h"
#include "support/error_list.h"

namespace {

using Block = HostBoardBlock;

const std::string kComplete = "*** Command Complete\n";

// Builds the failure reply: the code, then the text in brackets on a line indented three spaces,
// with no completion line. For example, 37806 gives "*** Command Failed: 37806\n   [Invalid Latch
// ID specified]\n".
std::string Failed(unsigned code, const std::string& text) {
    return "*** Command Failed: " + std::to_string(code) + "\n   [" + text + "]\n";
}

// Holds everything printed during boot, so the start-up test can search it afterwards.
std::string g_boot;

void BootLca() {
    g_boot = console_test::Boot({}, LCA_Initialize);
    // The access level is set from a firmware task, before any command is run.
    console_test::InTask([] { MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER); });
}

void Noop() {}

// For commands that sleep a few ticks on the way.
std::string RunWaiting(const std::string& line) {
    std::string out = console_test::Run(line);
    return out + console_test::Advance(5);
}

TEST(LcaInit, RegistersAndAnnouncesTheDataPath) {
    // Setting the bit before boot lets the check below show that start-up cleared it.
    HOST_BoardWrite16(Block::LcaLine, 0x0C, 0x8000);
    BootLca();
    EXPECT_NE(g_boot.find("\r\nProgramming the LCA does not work under MS Simulation.\r\n"),
              std::string::npos)
        << g_boot;
    SubsystemInfo info{};
    ASSERT_EQ(PRD_SubsystemGetByName("LCA", &info), 0);
    EXPECT_EQ(info.id, 48);
    EXPECT_STREQ(info.banner, "12-Mar-2004 Xilinx Interface");
    EXPECT_EQ(info.major, 2);
    EXPECT_EQ(info.minor, 53);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaLine, 0x0C) & 0x8000, 0); // SCSI reset asserted
    error_list_test::ExpectEntries({
        {37801, "Xilinx LCA program failed", 7},
        {37804, "LCA interrupt failed to register callback properly", 7},
        {37805, "Feature not supported by the Xilinx firmware", 7},
        {37806, "Invalid Latch ID specified", 7},
        {37810, "Invalid Overwriting Pattern detected", 7},
        {37811, "Hardware can't generate requested tach simulation velocity", 7},
    });
}

TEST(LcaConsole, VersionAndInterruptStatistics) {
    BootLca();
    EXPECT_EQ(console_test::Run("lca"), "\nLCAMCE Xilinx Status:\n"
                                        "=====================\n"
                                        "LCA Configured\n"
                                        "LCA Version 0.00\n" +
                                            kComplete);
    const std::string head = "\nRegistered LCA CallBack Functions:\n"
                             "==================================\n";
    const std::string columns = "\nPri Mask  Ena     Count  Description\n"
                                "=======================================\n";
    // The "BAD" registration counts as failed and is not listed. Start-up's own Latch entry makes
    // the two successes.
    LCA_IrqCallbackRegister(16, 0x0001, Noop, "BAD");
    LCA_IrqCallbackRegister(0, 0x8000, Noop, "DRS");
    // The interrupt is raised with pending bit 0x0001. Only the enabled Latch entry with that mask
    // counts it, while DRS stays off at 0, and the rows are printed by priority.
    HOST_LcaIrqPendingSet(0x0001);
    HOST_InterruptRaise(LCA_VECTOR);
    console_test::Advance(0);
    EXPECT_EQ(console_test::Run("lca irq"),
              head + "02 registration(s) successful.\n01 registration(s) failed.\n" + columns +
                  "00  8000  off         0  DRS\n"
                  "08  0001   on         1  Latch\n" +
                  kComplete);
    // Resetting keeps the registrations and zeroes only their counts. LCA_IrqTableReset then
    // removes the registrations themselves, leaving both totals at 00.
    EXPECT_EQ(console_test::Run("lca irq reset"),
              "\nAll LCA IRQ counters reset to 0.\n" + kComplete);
    LCA_IrqTableReset();
    EXPECT_EQ(console_test::Run("lca irq"),
              head + "00 registration(s) successful.\n00 registration(s) failed.\n" + columns +
                  kComplete);
}

TEST(LcaConsole, DebugRegisterTracesAndLoad) {
    BootLca();
    EXPECT_EQ(console_test::Run("lca fwdbg"), "Firmware Debug Register:  0000H\n" + kComplete);
    // A hex argument is written to the register, and the value is echoed as four upper-case hex
    // digits with 'H'.
    EXPECT_EQ(console_test::Run("lca fwdbg 1a2"), "Firmware Debug Register:  01A2H\n" + kComplete);
    EXPECT_EQ(console_test::Run("lca trace enable"),
              "Datapath tracing is now enabled\n" + kComplete);
    EXPECT_EQ(console_test::Run("lca trace disable"),
              "Datapath tracing is now disabled\n" + kComplete);
    EXPECT_EQ(console_test::Run("lca trace dump"),
              "Datapath register trace: 0 entries\n" + kComplete);
    EXPECT_EQ(console_test::Run("lca bstrace enable"),
              "Blank Skipping tracing is now enabled\n" + kComplete);
    EXPECT_EQ(console_test::Run("lca bstrace dump"),
              "Blank skipping trace: 0 entries\n" + kComplete);
    EXPECT_EQ(console_test::Run("lca load"),
              "\r\nProgramming the LCA does not work under MS Simulation.\r\n" + kComplete);
}

// The header reflects the test's register writes. Version word 0x0102 shows as 1.2, and the low 18
// bits of 0x00040005 are 5, since 0x40000 is bit 18.
const std::string kTspHead = "\n  Version:           1.2"
                             "\n  Max Scanlines:     72000"
                             "\n  Current Scanlines: 5"
                             "\n  PE_Sel:            Enabled"
                             "\n"
                             "\n      TSP        TSP       Pckt-Errors?"
                             "\n    Enabled ?  Detected ?  Long  Short\n"
                             "    =========  ==========  ===== =====\n";

TEST(LcaConsole, TspStatusAndSettings) {
    BootLca();
    HOST_BoardWrite16(Block::LcaTsp, 0x00, 0x0102);
    HOST_BoardWrite32(Block::LcaTsp, 0x08, 0x00040005); // 18 bits: 5
    HOST_BoardWrite16(Block::LcaTsp, 0x10, 0x3800);     // enabled, detected, long errors
    HOST_BoardWrite16(Block::LcaTsp, 0x14, 0x4000);     // short errors
    EXPECT_EQ(console_test::Run("tsp scanlines 72000"), kComplete);
    // The scanline register holds the count minus one: 72000 is stored as 71999.
    EXPECT_EQ(HOST_BoardRead32(Block::LcaTsp, 0x04), 71999u);
    EXPECT_EQ(console_test::Run("tsp pesel enable"), kComplete);
    EXPECT_EQ(console_test::Run("tsp"), kTspHead +
                                            "  0:  Yes        Yes       Yes    No \n"
                                            "  1:  No         NO!       No     Yes\n" +
                                            kComplete);
    EXPECT_EQ(console_test::Run("tsp 1"),
              kTspHead + "  1:  No         NO!       No     Yes\n" + kComplete);
    EXPECT_EQ(console_test::Run("tsp 1 enable"), kComplete);
    // Enabling processor 1 sets 0x0800 in register 0x14 and keeps its short-error bit: 0x4000
    // becomes 0x4800.
    EXPECT_EQ(HOST_BoardRead16(Block::LcaTsp, 0x14), 0x4800);
    EXPECT_EQ(console_test::Run("tsp 0 clear"), kComplete);
    EXPECT_EQ(console_test::Run("tsp start"), kComplete);
}

// A processor number of 2 is refused by every processor operation, with
// its warning.
TEST(LcaConsole, TspProcessorOutOfRange) {
    BootLca();
    console_test::InTask([] { VBS_SubsystemLevelSet(0, VBS_LEVEL_SERVICE); });
    const std::string refused = Failed(37805, "Feature not supported by the Xilinx firmware");
    // Index 2 prints a warning naming the operation, then fails with 37805.
    std::string out = console_test::Run("tsp 2");
    EXPECT_NE(out.find("WARNING: TSP Index out of range in ProcessorEnableGet!!!\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(out.ends_with(refused)) << out;
    out = console_test::Run("tsp 2 enable");
    EXPECT_NE(out.find("WARNING: TSP Index out of range in ProcessorEnableSet!!!\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(out.ends_with(refused)) << out;
    out = console_test::Run("tsp 2 clear");
    EXPECT_NE(out.find("WARNING: TSP Index out of range in ProcessorErrorFlagClear!!!\n"),
              std::string::npos)
        << out;
    bool flag = false;
    u16 flags = 0;
    // Called directly, the same index is refused with LCA_NOT_SUPPORTED.
    EXPECT_EQ(ProcessorDetect(2, &flag), LCA_NOT_SUPPORTED);
    EXPECT_EQ(ProcessorErrorFlagGet(2, &flags), LCA_NOT_SUPPORTED);
}

TEST(LcaConsole, TspTestRunsWithDefaultsThenWithNewSettings) {
    BootLca();
    // Without arguments the test uses mainscan 62400 and 72000 scanlines, and enables both
    // processors.
    EXPECT_EQ(RunWaiting("tsp test"), "Initializing Mainscan length to 62400\n"
                                      "Setting TSP scanlines to 72000:  OK\n"
                                      "Enabling TSP Processor 0:  OK\n"
                                      "Enabling TSP Processor 1:  OK\n"
                                      "Resetting DPC Control Register\n"
                                      "Resetting DPC OCCT Register (Plot Reset)\n"
                                      "Plot command Setting IMAGE, RUNE, RUNF\n"
                                      "Starting TSP Plot:  OK\n" +
                                          kComplete);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaPattern, 0x62), 3900 - 1);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaSdram, 0x04) & 7, 7);
    // The arguments set scanlines 1000 and mainscan 1600, and disable processor 0 while enabling
    // processor 1.
    const std::string out = RunWaiting("tsp test 1000 258 1600");
    EXPECT_EQ(out.substr(0, out.find("Resetting")), "Initializing Mainscan length to 1600\n"
                                                    "Setting TSP scanlines to 1000:  OK\n"
                                                    "DISabling TSP Processor 0:  OK\n"
                                                    "Enabling TSP Processor 1:  OK\n");
    // The new mainscan is kept. A bare "tsp test" now starts with 1600, and 37 is the length of
    // that first line including its newline.
    EXPECT_EQ(RunWaiting("tsp test").substr(0, 37), "Initializing Mainscan length to 1600\n");
}

const std::string kLatchHead = "\n     Sensor#   Edge  Enabled  Notify  Drum Pos  Car Pos\n"
                               "     ========  ====  =======  ======  ========  ========\n";

TEST(LcaConsole, LatchTableAndSetup) {
    BootLca();
    EXPECT_EQ(console_test::Run("latch 3 setup 17 rise"), kComplete);
    // Each latch has 16 bytes of registers: the drum position is a 16-bit word at offset 6 and the
    // carriage position a 32-bit word at offset 8.
    HOST_BoardWrite16(Block::LcaLatch, 3 * 16 + 6, 1234);
    HOST_BoardWrite32(Block::LcaLatch, 3 * 16 + 8, 56789);
    EXPECT_EQ(console_test::Run("latch 3"),
              kLatchHead + "  3:       17  Rise  Yes      No          1234     56789\n" +
                  kComplete);
    // Disabling changes only the Enabled column; the sensor, edge and positions stay as they were.
    EXPECT_EQ(console_test::Run("latch 3 disable"), kComplete);
    const std::string all = console_test::Run("latch");
    EXPECT_NE(all.find("  0:        0  Fall  No       No             0         0\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("  3:       17  Rise  No       No          1234     56789\n"),
              std::string::npos);
    EXPECT_NE(all.find(" 15:        0  Fall"), std::string::npos);
    // Latches run from 0 to 15, so 16 is refused with 37806, while sensor 33 is refused as
    // unsupported.
    EXPECT_EQ(console_test::Run("latch 16"), Failed(37806, "Invalid Latch ID specified"));
    EXPECT_EQ(console_test::Run("latch 3 setup 33 fall"),
              Failed(37805, "Feature not supported by the Xilinx firmware"));
}

TEST(LcaConsole, OverwritingPatternsAreNotAvailable) {
    BootLca();
    const std::string refused =
        "Error: Overwriting patterns are not supported in Win32 builds.\n" + kComplete;
    // These commands end with the completion line, not a failure reply.
    for (const char* line : {"list ovwr", "ovwr", "ovwr list", "ovwr load 3", "ovwr verify",
                             "ovwr dump 3", "ovwr enable", "ovwr disable"}) {
        EXPECT_EQ(console_test::Run(line), refused) << line;
    }
    EXPECT_EQ(console_test::Run("ovwr mask start 1f"),
              "OVWR Mask Start register set to 001F\n" + kComplete);
    // Without a value, the command reports the register as it stands.
    EXPECT_EQ(console_test::Run("ovwr mask start"),
              "OVWR Mask Start register set to 001F\n" + kComplete);
    EXPECT_EQ(console_test::Run("ovwr mask end 2BF"),
              "OVWR Mask End register set to 02BF\n" + kComplete);
    EXPECT_EQ(console_test::Run("ovwr mask loc"),
              "OVWR Mask Location register set to 0000\n" + kComplete);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaStripe, 0x46), 0x1F);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaStripe, 0x48), 0x2BF);
}

// Scanline words sit at ((o & ~31) x ring size | (o & 31)) + scanline x 32.
TEST(LcaConsole, ScanlineReadAndWrite) {
    BootLca();
    ASSERT_EQ(LCA_StripeBufferSetup(300, 1, 0, 62400, 1, 3, 3, 0, 0), 0); // ring 264
    HOST_BoardWrite16(Block::LcaStripe, 0x16, 0xBEEF);
    // Reading 2 words from offset 33 of scanline 2 gives two copies of the data register.
    EXPECT_EQ(RunWaiting("scanline read 2 33 2"), "BEEF BEEF \n" + kComplete);
    // The last word read: offset 34 of scanline 2 = 32 x 264 + 2 + 64.
    const u32 word = 32 * 264 + 2 + 64;
    EXPECT_EQ(HOST_BoardRead16(Block::LcaStripe, 0x0C), static_cast<u16>(word & 0xFFFF));
    // The high register takes (word × 2) >> 17, which is 0 for 8514.
    EXPECT_EQ(HOST_BoardRead16(Block::LcaStripe, 0x0E), static_cast<u16>((word * 2) >> 17));
    EXPECT_EQ(HOST_BoardRead16(Block::LcaStripe, 0x1C) & 0x0002, 0x0002); // option 5 on
    std::string sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen += "BEEF ";
    // Without a count, the read returns 16 words.
    EXPECT_EQ(RunWaiting("scanline read 0"), sixteen + "\n" + kComplete);
    EXPECT_EQ(RunWaiting("scanline write 1 5 1234"), kComplete);
    EXPECT_EQ(HOST_BoardRead16(Block::LcaStripe, 0x16), 0x1234);
    // Offset 5 of scanline 1 gives 0 × 264 + 5 + 32 = 37.
    EXPECT_EQ(HOST_BoardRead16(Block::LcaStripe, 0x0C), 5 + 32);
}

} // namespace
