// The board's start-up and its 29 console records, on the console harness
// with MCE_Initialize as the start-up work: registry and identity records,
// error lists, the memory map, the spurious-interrupt watch and the exact
// texts of the "list", "mce", "fw" and "board" commands.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board/mce/mce.h"
#include "board/mce/mce_private.h"
#include "board/urt/urt.h"
#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/prd/prd.h"
#include "host/board.h"
#include "host/console.h"
#include "host/kernel.h"
#include "support/console_harness.h"
#include "support/error_list.h"

namespace {

using Block = HostBoardBlock;

const std::string kComplete = "*** Command Complete\n";

// For example, Failed(36504, "x") gives "*** Command Failed: 36504\n   [x]\n".
std::string Failed(unsigned code, const std::string& text) {
    return "*** Command Failed: " + std::to_string(code) + "\n   [" + text + "]\n";
}

// Boots with the revision word 0x0123 on the board.
std::string BootBoard() {
    // The receive word 0x0123 splits into 0x12 (18) and 3. This gives the hardware major and minor
    // below, "18.03" from "mce version" and the PCB lines of the version printer.
    HOST_BoardWrite16(Block::Qsm, 0x100 + 2 * 8, 0x0123);
    // Boot returns the console text of start-up, which callers here do not use.
    return console_test::Boot({}, MCE_Initialize);
}

TEST(MceInit, RegistersTheSubsystemAndTheHardwareIdentity) {
    BootBoard();
    SubsystemInfo info{};
    ASSERT_EQ(PRD_SubsystemGetByName("MCE", &info), 0);
    EXPECT_EQ(info.id, 39);
    EXPECT_STREQ(info.banner, "08-Mar-2004 Master Control Electronics Subsystem");
    EXPECT_EQ(info.major, 2);
    EXPECT_EQ(info.minor, 44);
    // The hardware record is filled from the revision word, so major and minor depend on the value
    // BootBoard planted.
    PRD_HardwareInfo hardware{};
    ASSERT_EQ(PRD_HardwareInfoGet(&hardware), 0);
    EXPECT_STREQ(hardware.code, "MCE");
    EXPECT_EQ(hardware.id, 0);
    EXPECT_STREQ(hardware.banner, "Master Control Electronics Hardware Board");
    EXPECT_EQ(hardware.major, 0x12);
    EXPECT_EQ(hardware.minor, 3);
}

TEST(MceInit, RegistersBothErrorGroups) {
    BootBoard();
    // The expected entries come in two groups: code numbers in the 365xx range under "BRD" and in
    // the 369xx range under "MCE".
    error_list_test::ExpectEntries({
        {36501, "Internal Error - Failed to create a Nucleus PLUS Timer", 7, "BRD"},
        {36503, "Internal Error - Failed to Reset a Nucleus PLUS Timer", 7, "BRD"},
        {36504, "Flash Driver code does not support this command primitive", 7, "BRD"},
        {36512, "Undefined error", 7, "BRD"},
        {36513, "Board temperature sensor initialization failed", 7, "BRD"},
        {36514, "No Overwriting pattern file (OVWR) was found in flash memory", 7, "BRD"},
        {36900, "Insufficient Heap Memory - required for DF1 serial drivers", 7, "MCE"},
        {36901, "WMD Subsystem RCON Incoming Command Register Failure", 7, "MCE"},
        {36902, "SDRAM Operation Failure", 4, "MCE"},
    });
}

TEST(MceInit, TemperatureSensorIsReadyAfterStartUpAndPortQaBitTwoCleared) {
    // 0xFE is preset, and start-up turns it into 0xFA: only bit 2 is cleared.
    HOST_BoardWrite8(Block::Qadc, 0x06, 0xFE);
    BootBoard();
    EXPECT_EQ(HOST_BoardRead8(Block::Qadc, 0x06), 0xFA);
    u16 status = 0;
    s16 temperature = 0;
    // Unlike the 36513 returned before start-up, the sensor now reports status 1 and temperature
    // 25.
    EXPECT_EQ(MCE_BoardTempStatusGet(&status, &temperature), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(temperature, 25);
}

const std::string kIrqHeader = "MCE Spurious Interrupt Interarrival Time Statistics\n"
                               "\n"
                               "      Interrupt          Vector Count   Min     Avg     Max\n"
                               "--------------------     ------ ----- ------- ------- -------\n";

TEST(MceInit, SpuriousInterruptsAreCountedTimedAndReported) {
    BootBoard();
    // Before any interrupt, vector 24 (18H) is listed with zero count and zero times.
    EXPECT_EQ(console_test::Run("mce irq"),
              kIrqHeader + "Spurious Interrupt 18H    18H     0       0       0       0\n" +
                  kComplete);

    // 60 ticks are three seconds, so 20 ticks make one second. The first warning's elapsed time is
    // counted from start-up.
    console_test::Advance(60); // three seconds after start-up
    HOST_InterruptRaise(24);
    EXPECT_EQ(console_test::Advance(0), "WARNING: Spurious Interrupt 18H  Count=1 Elapsed=3\n");
    // 20 more ticks give Elapsed=1 for the second interrupt.
    console_test::Advance(20);
    HOST_InterruptRaise(24);
    EXPECT_EQ(console_test::Advance(0), "WARNING: Spurious Interrupt 18H  Count=2 Elapsed=1\n");
    // A third interrupt with no advance gives Elapsed=0. The 4/3 average then shows as 1 because
    // the division is integer.
    HOST_InterruptRaise(24);
    EXPECT_EQ(console_test::Advance(0), "WARNING: Spurious Interrupt 18H  Count=3 Elapsed=0\n");

    // Minimum 0, average (3 + 1 + 0) / 3, maximum 3.
    EXPECT_EQ(console_test::Run("mce irq"),
              kIrqHeader + "Spurious Interrupt 18H    18H     3       0       1       3\n" +
                  kComplete);
}

// The counter-overflow routine sits on vector 140; it clears the overflow
// flag of the CTM4 counter.
TEST(MceInit, CounterOverflowClearsTheFlag) {
    // The vector table may be too short for vector 140, so the test is skipped rather than raising
    // an interrupt that does not exist.
    if (140 >= NU_MAX_VECTORS) {
        GTEST_SKIP() << "the kernel has no vector 140";
    }
    // The hardware set-up runs before MCE_Initialize within the same start-up work.
    console_test::Boot({}, [] {
        MCE_HardwareInitialize();
        MCE_Initialize();
    });
    // 0xB800 reads back as 0x3800, so the flag is bit 15 and the other bits are kept.
    HOST_BoardWrite16(Block::Ctm4, 0x60, 0xB800);
    HOST_InterruptRaise(140);
    console_test::Advance(0);
    EXPECT_EQ(HOST_BoardRead16(Block::Ctm4, 0x60), 0x3800);
}

// One column of "list map": kind (blank where it repeats), name, and the
// address as the firmware's formatter prints it with "%-15p".
std::string Column(const char* kind, const char* name, std::uintptr_t address) {
    char text[64];
    // Each column is 35 characters wide: kind in 10, name in 10, and the address in uppercase hex
    // left-justified in 15. The buffer of 64 holds it with room to spare.
    std::snprintf(text, sizeof text, "%-10s%-10s%-15jX", kind, name,
                  static_cast<std::uintmax_t>(address));
    return text;
}

std::uintptr_t At(Block block) {
    return reinterpret_cast<std::uintptr_t>(HOST_BoardBlockGet(block));
}

// The map pairs two columns on each line. Entries without a host block (lca and nvs) print address
// 0.
TEST(MceConsole, ListMapShowsTheMemoryMapInTwoColumns) {
    BootBoard();
    // clang-format off
    const std::string expected = "Memory Map:\n\n" +
        Column("MCEREG", "aim", At(Block::Aim))       + Column("REG376", "mrm", At(Block::Mrm)) + "\n" +
        Column("LCAREG", "gio", At(Block::LcaCommon)) + Column(" ", "qadc", At(Block::Qadc)) + "\n" +
        Column(" ", "lca", 0)                         + Column(" ", "qsm", At(Block::Qsm)) + "\n" +
        Column("NVS", "nvs", 0)                       + Column(" ", "ctm4", At(Block::Ctm4)) + "\n" +
        Column("MCEREG", "ace", At(Block::Ace))       + Column(" ", "tpu", At(Block::Tpu)) + "\n" +
        Column("REG376", "sim", At(Block::Sim))       + Column(" ", "tpuram", At(Block::TpuRam)) + "\n" +
        Column(" ", "sram", At(Block::Sram))          + Column(" ", "toucan", At(Block::TouCan)) + "\n" +
        "                          ---^\n" + kComplete;
    // clang-format on
    console_test::InTask([] { MOP_AccessLevelSet(MOP_ACCESS_EXPERT); });
    // The access level is set inside a task first; without expert access the command prints no
    // map.
    EXPECT_EQ(console_test::Run("list map"), expected);
}

TEST(MceConsole, ListMapIsForExpertsOnly) {
    BootBoard();
    const std::string out = console_test::Run("list map");
    // The check is only that "Memory Map" is absent, not what text is printed instead.
    EXPECT_EQ(out.find("Memory Map"), std::string::npos) << out;
}

TEST(MceConsole, CommandTextsAndCompletions) {
    BootBoard();
    const std::string download =
        "\nBinary Download of Firmware Modules into Flash not supported under MS C\n" + kComplete;
    const std::string satellite =
        "\nBinary Download of Firmware Modules to Satellite Boards not supported under MS C\n" +
        kComplete;
    const std::string upload =
        "\nBinary Upload of Firmware Modules not supported under MS C\n" + kComplete;
    const std::string no_flash = "Flash Driver code does not support this command primitive";
    struct Case {
        const char* line;
        std::string output;
    };
    // "fw erase" prints its note and then fails with 36504. The load and save commands only print
    // a note and complete.
    const Case cases[] = {
        {"mce version", "\nMCE Board Version is 18.03\n" + kComplete},
        {"fw dir", "\nFw Dir is not supported under MS C simulation\n" + kComplete},
        {"fw erase post",
         "\nFw Erase Post is not supported under MS C simulation\n" + Failed(36504, no_flash)},
        {"fw erase ovwr",
         "\nFw Erase Ovwr is not supported under MS C simulation\n" + Failed(36504, no_flash)},
        {"fw load boot", download},
        {"fw load boot sat", satellite},
        {"fw load main", download},
        {"fw load main sat", satellite},
        {"fw load lca", download},
        {"fw load post", download},
        {"fw load nvs flash", download},
        {"fw load nvs ram", download},
        {"fw save nvs flash", upload},
        {"fw save nvs ram", upload},
        {"board address", "Board address = 1.0.0\n" + kComplete},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console_test::Run(c.line), c.output) << c.line;
        // Handled is true for every line, including the two that fail.
        EXPECT_TRUE(console_test::Handled()) << c.line;
    }
}

TEST(MceConsole, TermShowsThePlugsBySenseVoltage) {
    BootBoard();
    struct Case {
        u16 sense;
        const char* plugs;
    };
    // The cut points match MCE_TermTypeGet: type 1 shows RIGHT only, type 2 shows both plugs and
    // type 3 shows LEFT only.
    const Case cases[] = {
        {0, "[x]RIGHT [ ]LEFT (or None)"}, {299, "[x]RIGHT [ ]LEFT (or None)"},
        {300, "[x]RIGHT [x]LEFT"},         {499, "[x]RIGHT [x]LEFT"},
        {500, "[ ]RIGHT [x]LEFT"},
    };
    for (const Case& c : cases) {
        HOST_BoardWrite16(Block::Qadc, 0xB0, c.sense);
        EXPECT_EQ(console_test::Run("mce term"), "\nCAN Bus Terminator Plugs Installed: " +
                                                     std::string(c.plugs) + "\n" + kComplete)
            << c.sense;
    }
}

u32 ConsoleChannelBaud() {
    // The all-ones preset shows when URT_BaudRateGet writes nothing. The call runs inside a task.
    u32 baud = 0xFFFFFFFF;
    console_test::InTask([&] { URT_BaudRateGet(51, &baud); });
    return baud;
}

TEST(MceConsole, BaudSetsTheConsoleChannel) {
    BootBoard();
    EXPECT_EQ(console_test::Run("mce baud 57600"),
              "\nChanging Console Baud Rate to 57600\n\n\n" + kComplete);
    // 800000 / 57600 is about 13.9. The divisor used is 14, and 800000 / 14 truncates to 57142.
    EXPECT_EQ(ConsoleChannelBaud(), 57142u); // 800000 / divisor 14
}

// A rate of 0 would be a division by zero in the UART: it is refused before
// anything is changed or announced.
TEST(MceConsole, BaudRefusesZero) {
    BootBoard();
    // Zero is refused with 33701 and no announcement, and the channel keeps the 0 it had at boot.
    EXPECT_EQ(console_test::Run("mce baud 0"), Failed(33701, "Baud rate 0 is not valid"));
    EXPECT_EQ(ConsoleChannelBaud(), 0u); // never programmed
}

// The console port functions go through the serial port layer to the host
// console.
TEST(MceConsole, ConsolePortReachesTheHostConsole) {
    BootBoard();
    std::string got;
    u32 waiting = 0;
    u16 empty = 0;
    const std::string out = console_test::InTask([&] {
        // The open must come first. Both arguments are 0 and the call returns 0.
        EXPECT_EQ(MCE_ConsoleOpen(0, 0), 0);
        HOST_ConsoleInject("ok", 2);
        MCE_ConsoleRxCountGet(&waiting);
        char c = 0;
        // Characters are read until the first non-zero status, so both injected characters arrive
        // in order.
        while (MCE_ConsoleCharGet(&c) == 0) {
            got += c;
        }
        // Once the input is drained, a read returns 36202.
        empty = MCE_ConsoleCharGet(&c);
        MCE_ConsoleStringPut("out");
        MCE_ConsoleCharPut('!');
    });
    EXPECT_EQ(waiting, 2u);
    EXPECT_EQ(got, "ok");
    EXPECT_EQ(empty, 36202);
    // The text written inside the task is what InTask returns, the string first and then the
    // character.
    EXPECT_EQ(out, "out!");
}

// The printer the board gives the monitor for its version listing.
TEST(MceConsole, HardwareVersionPrinter) {
    BootBoard();
    EXPECT_EQ(console_test::InTask([] { MCEMOP_HardwareVersionPrint(MOP_LOCAL_CONSOLE); }),
              "HW: Master Control Electronics Hardware Board (MCE)\n"
              "    MCE PCB Version is 03\n"
              "    MCE PCB Population Option Number 18.\n");
}

// Every record: its place in the tree, its help text and who may use it.
u16 NodeAt(const std::vector<std::string>& path) {
    // The walk starts at node 0 and follows first-child and next-sibling links, returning 0 as
    // soon as a keyword has no match. The ASSERT at the caller treats 0 as not found.
    u16 node = 0;
    for (const std::string& keyword : path) {
        u16 child = MOP_NodeFirstChild(node);
        while (child != 0 && keyword != MOP_NodeKeyword(child)) {
            child = MOP_NodeNextSibling(child);
        }
        if (child == 0) {
            return 0;
        }
        node = child;
    }
    return node;
}

TEST(MceConsole, TwentyNineRecordsWithTheirHelpAndAccess) {
    BootBoard();
    struct Case {
        std::vector<std::string> path;
        const char* help;
        bool field;
        bool handler;
    };
    // These 28 rows, with the shared "list" checked at the end, make the twenty-nine records.
    const Case cases[] = {
        {{"list", "map"}, "Display the system memory map", false, true},
        {{"mce"}, "MCE Board commands", true, false},
        {{"mce", "version"}, "Display MCE board's hardware version number", true, true},
        {{"mce", "baud"}, "Change MCE diagnostic serial port baud rate", true, false},
        {{"mce", "baud", "baudrate"}, "Serial port baud rate", true, true},
        {{"mce", "term"}, "Read the status of the MCE's CAN Bus Terminating Plugs", true, true},
        {{"mce", "irq"},
         "Display current statistics on spurious and unexpected interrupts",
         true,
         true},
        {{"fw"}, "Firmware (flash) display/load/save commands", true, false},
        {{"fw", "dir"}, "Display Firmware Directory contents", true, true},
        {{"fw", "erase"}, "Earse Firmware components from flash", true, false},
        {{"fw", "erase", "post"}, "Erase post code image from flash", true, true},
        {{"fw", "erase", "ovwr"}, "Erase ovwr data image from flash", true, true},
        {{"fw", "load"}, "Load Firmware/Xilinx images into flash", true, false},
        {{"fw", "load", "boot"}, "Load boot code image into flash", true, true},
        {{"fw", "load", "boot", "sat"}, "Load boot code image into SCON board flash", true, true},
        {{"fw", "load", "main"}, "Load main code image into flash", true, true},
        {{"fw", "load", "main", "sat"}, "Load main code image into SCON board flash", true, true},
        {{"fw", "load", "lca"}, "Load Xilinx code image into flash", true, true},
        {{"fw", "load", "post"}, "Load Post code image into flash", true, true},
        {{"fw", "load", "nvs"}, "Load NVS parameter image into flash|bbram", true, false},
        {{"fw", "load", "nvs", "flash"}, "Load NVS parameter image into flash", true, true},
        {{"fw", "load", "nvs", "ram"}, "Load NVS parameter image into BBRam", true, true},
        {{"fw", "save"}, "Save Firmware/Xilinx images from flash", true, false},
        {{"fw", "save", "nvs"}, "Save NVS parameter image from flash|bbram", true, false},
        {{"fw", "save", "nvs", "flash"}, "Save NVS parameter image from flash", true, true},
        {{"fw", "save", "nvs", "ram"}, "Save NVS parameter image from BBRam", true, true},
        {{"board"}, "Mce Board Commands", true, false},
        {{"board", "address"}, "Display MCE Board (RTL) Address", true, true},
    };
    for (const Case& c : cases) {
        const u16 node = NodeAt(c.path);
        const std::string name = c.path.back();
        ASSERT_NE(node, 0) << name;
        EXPECT_STREQ(MOP_NodeHelp(node), c.help) << name;
        // Only "list map" fails the access check here, which fits the expert-only test above.
        EXPECT_EQ(MOP_NodeAccessCheck(node), c.field) << name;
        // Nodes that only group children ("mce", "mce baud", "fw", "board" and the like) have no
        // handler; their leaves do, such as "baudrate" under "mce baud".
        EXPECT_EQ(MOP_NodeHasHandler(node), c.handler) << name;
    }
    // "list" is shared with other subsystems' blocks; it carries this help.
    EXPECT_STREQ(MOP_NodeHelp(NodeAt({"list"})), "Display system information listings");
}

} // namespace
