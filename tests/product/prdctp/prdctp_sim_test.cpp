// Simulation switches in the booted firmware: the word applied to the
// devices and to the satellite boards' I/O groups, the "sim" console
// commands, the saved word with its workstation prompt, and the word a
// restart applies.

#include <gtest/gtest.h>

#include <string>

#include "board/ios/ios.h"
#include "framework/mop/mop.h"
#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "head/hif/hif.h"
#include "host/console.h"
#include "media/mdh/mdh.h"
#include "plot/crg/crg.h"
#include "plot/drs/drs.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"
#include "support/firmware.h"
#include "workstation/wmd/wmd.h"

namespace {

constexpr u16 SIMULATION_KEY = 1116;
constexpr u16 SIMULATION_PROMPT = 45204;

std::string Type(const std::string& line) {
    const std::string keys = line + "\r";
    HOST_ConsoleInject(keys.data(), keys.size());
    firmware_test::Advance(1);
    return firmware_test::ConsoleTake();
}

u16 Stored() {
    u16 word = 0;
    EXPECT_EQ(PRM_ParameterGet(SIMULATION_KEY, &word, sizeof word), 0);
    return word;
}

// The start-up has applied the stored word with its low 12 bits set; the
// "sim" commands are at the expert level.
void Boot() {
    firmware_test::Boot();
    MOP_AccessLevelSet(MOP_ACCESS_EXPERT);
    firmware_test::Advance(1);
    firmware_test::ConsoleTake();
}

// The scan marks of every I/O group of a board, as '1' present / '0' absent.
std::string Presence(u16 board) {
    std::string marks;
    for (u16 g = 0; IosGroupTable[g].name != nullptr; ++g)
        if (IosGroupTable[g].remote != nullptr && IosGroupTable[g].remote->board_id == board)
            marks += IOS_GroupStateGet(g)->present != 0 ? '1' : '0';
    return marks;
}

u8 Crg() {
    u8 on = 9;
    CRG_SimulationGet(0, &on);
    return on;
}
u8 Drs() {
    u8 on = 9;
    DRS_SimulationGet(0, &on);
    return on;
}
u8 Mdh(u8 selector) {
    u8 on = 9;
    MDH_SimulationGet(selector, &on);
    return on;
}

TEST(PrdctpSimulation, StartUpSimulatesEveryDeviceAndTheWordSwitchesBoardScans) {
    Boot();
    EXPECT_EQ(PRDCTPUTIL_SimulationWordGet(), 0x0FFF);
    EXPECT_EQ(Crg(), 1);
    EXPECT_EQ(Drs(), 1);
    EXPECT_EQ(Mdh(1), 1);
    EXPECT_EQ(Mdh(0), 1);
    EXPECT_EQ(Presence(0x10), "0000");
    EXPECT_EQ(Presence(0x40), "00000000");

    struct Case {
        u16 word;
        const char* pdb;
        const char* satellite;
        u8 whole;
        u8 engine;
    };
    // clang-format off
    const Case cases[] = {
        {0x0FF7, "1111", "00000000", 1, 1}, // PDB back in the scan
        {0x0008, "0000", "11111111", 0, 0},
        {0x0200, "1111", "00000000", 0, 1}, // the engine also stops board 0x40
        {0x0010, "1111", "00000000", 1, 0},
        {0x01E0, "1111", "11111111", 0, 0}, // processors 0..3 only
        {0x0000, "1111", "11111111", 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        ASSERT_EQ(PRDCTPUTIL_SimulationApply(c.word), 0) << c.word;
        EXPECT_EQ(Presence(0x10), c.pdb) << c.word;
        EXPECT_EQ(Presence(0x40), c.satellite) << c.word;
        EXPECT_EQ(Mdh(1), c.whole) << c.word;
        EXPECT_EQ(Mdh(0), c.engine) << c.word;
    }
    // Carriage and drum cannot leave simulation once in it.
    EXPECT_EQ(Crg(), 1);
    EXPECT_EQ(Drs(), 1);
    EXPECT_EQ(PRDCTPUTIL_BoardScanSimulate(0x55, true), 0); // no group on that board
}

TEST(PrdctpSimulation, ConsoleShowsAndSwitchesOneDevice) {
    Boot();
    const std::string done = "*** Command Complete\n";
    EXPECT_NE(Type("sim").find("Current machine simulation status:\n"
                               "Carriage:      simulated\n"
                               "Drum:          simulated\n"
                               "Head:          simulated\n"
                               "Media Handler: simulated\n"
                               "Engine:        simulated\n" +
                               done),
              std::string::npos);
    EXPECT_NE(Type("sim all").find("Engine:        simulated\n" + done), std::string::npos);
    EXPECT_NE(Type("sim car").find("Carriage:      simulated\n" + done), std::string::npos);
    EXPECT_NE(Type("sim drum").find("Drum:          simulated\n" + done), std::string::npos);
    EXPECT_NE(Type("sim head").find("Head:          simulated\n" + done), std::string::npos);

    EXPECT_NE(
        Type("sim mh disable").find(" Media Handler simulation disabled successfully\n" + done),
        std::string::npos);
    EXPECT_NE(Type("sim mh").find("Media Handler:          normal\n" + done), std::string::npos);
    EXPECT_NE(Type("sim engine disable").find(" Engine simulation disabled successfully\n" + done),
              std::string::npos);
    EXPECT_NE(Type("sim engine").find("Engine:          normal\n" + done), std::string::npos);
    EXPECT_NE(Type("sim engine enable").find(" Engine simulation enabled successfully\n" + done),
              std::string::npos);
    EXPECT_EQ(Mdh(0), 1);
    EXPECT_NE(Type("sim car enable").find(" Carriage simulation enabled successfully\n" + done),
              std::string::npos);

    // The carriage, drum and head stay simulated when asked to leave it:
    // that is an error, not a success.
    const std::string failed = "*** Command Failed: 35765\n";
    for (const char* device : {"car", "drum", "head"}) {
        const std::string shown = Type(std::string("sim ") + device + " disable");
        EXPECT_NE(shown.find("simulation could not be disabled, it is still simulated\n" + failed),
                  std::string::npos)
            << shown;
        EXPECT_EQ(shown.find("successfully"), std::string::npos) << shown;
    }

    // The commands are for the expert level.
    MOP_AccessLevelSet(MOP_ACCESS_FIELD);
    EXPECT_EQ(Type("sim").find("Current machine simulation status:"), std::string::npos);
}

TEST(PrdctpSimulation, AllDisableReportsTheDevicesStillSimulatedAndSaveAllKeepsThem) {
    Boot();
    EXPECT_EQ(WMD_PromptActiveCount(SIMULATION_PROMPT), 0);
    const std::string shown = Type("sim all disable");
    EXPECT_NE(shown.find("Disabling simulation for the following:\n"
                         " Carriage simulation could not be disabled, it is still simulated\n"
                         " Drum simulation could not be disabled, it is still simulated\n"
                         " Head simulation could not be disabled, it is still simulated\n"
                         " PDB simulation disabled successfully\n"
                         " Media Handler simulation disabled successfully\n"
                         " Engine simulation disabled successfully\n"
                         "*** Command Failed: 35765\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(Presence(0x10), "1111");

    // Only the bits the owners still report, and the processor bits that
    // "sim saveall" does not refresh, are stored; the prompt opens.
    EXPECT_NE(Type("sim saveall")
                  .find("Saving current machine simulation status\n"
                        "*** Command Complete\n"),
              std::string::npos);
    EXPECT_EQ(Stored(), 0x0DE7);
    EXPECT_EQ(PRDCTPUTIL_SimulationWordGet(), 0x0DE7);
    EXPECT_EQ(WMD_PromptActiveCount(SIMULATION_PROMPT), 1);
    Type("sim saveall");
    EXPECT_EQ(WMD_PromptActiveCount(SIMULATION_PROMPT), 1); // not opened twice

    EXPECT_NE(Type("sim all enable")
                  .find("Enabling simulation for the following:\n"
                        " Carriage simulation enabled successfully\n"
                        " Drum simulation enabled successfully\n"
                        " Head simulation enabled successfully\n"
                        " PDB simulation enabled successfully\n"
                        " Media Handler simulation enabled successfully\n"
                        " Engine simulation enabled successfully\n"
                        "*** Command Complete\n"),
              std::string::npos);
    EXPECT_EQ(Presence(0x10), "0000");
}

TEST(PrdctpSimulation, TheSavedWordIsAppliedAfterARestartWithItsHighBitsKept) {
    Boot();
    // A word saved with the upper bits set and the PDB in the scan, as the
    // next start-up finds it.
    const u16 saved = 0xA000;
    ASSERT_EQ(PRM_ParameterSet(SIMULATION_KEY, &saved, sizeof saved), 0);
    PRDCTPUTIL_SimulationWordInit(Stored());
    EXPECT_EQ(PRDCTPUTIL_SimulationWordGet(), 0xAFFF);
    ASSERT_EQ(PRDCTPUTIL_SimulationApply(PRDCTPUTIL_SimulationWordGet()), 0);
    EXPECT_EQ(Presence(0x10), "0000");
    EXPECT_EQ(Mdh(1), 1);
    Type("sim mh disable");
    Type("sim saveall");
    EXPECT_EQ(Stored(), 0xAFEF); // bit 4 refreshed, bits 12..15 kept
}

TEST(PrdctpSimulation, ThePromptOpensOnceAndIsRemovedOnlyWhenOpen) {
    Boot();
    PRDCTPUTIL_SimulationPromptSet(false); // none open: nothing happens
    EXPECT_EQ(WMD_PromptActiveCount(SIMULATION_PROMPT), 0);
    PRDCTPUTIL_SimulationPromptSet(true);
    PRDCTPUTIL_SimulationPromptSet(true);
    EXPECT_EQ(WMD_PromptActiveCount(SIMULATION_PROMPT), 1);
    PRDCTPUTIL_SimulationPromptSet(false);
    EXPECT_EQ(WMD_PromptActiveCount(SIMULATION_PROMPT), 0);

    // Every slot taken: the service-level warning, and no prompt.
    for (u8 i = 0; i < WMD_PROMPT_SLOTS; ++i) {
        u8 slot = 0;
        ASSERT_EQ(WMD_PromptAllocate(&slot), 0);
    }
    ASSERT_EQ(VBS_SubsystemLevelSet(27, VBS_LEVEL_SERVICE), 0);
    firmware_test::ConsoleTake();
    PRDCTPUTIL_SimulationPromptSet(true);
    firmware_test::Advance(1);
    EXPECT_NE(
        firmware_test::ConsoleTake().find("Warning -- no operator prompt handles remaining\n"),
        std::string::npos);
    EXPECT_EQ(WMD_PromptActiveCount(SIMULATION_PROMPT), 0);
}

} // namespace
