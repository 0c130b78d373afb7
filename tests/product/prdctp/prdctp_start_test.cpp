// The product layer's start-up in the booted firmware: the outputs its
// start-up steps switch, the status scan held until 400 ticks after
// start-up, options and the simulation word stored before a start, the
// utility task's reports and the hooks it passes on.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "board/ios/ios.h"
#include "board/lca/lca.h"
#include "framework/app/app.h"
#include "framework/sst/sst.h"
#include "framework/sta/sta.h"
#include "framework/vbs/vbs.h"
#include "host/console.h"
#include "host/host_main.h"
#include "host/kernel.h"
#include "media/mdh/mdh.h"
#include "plot/crg/crg.h"
#include "plot/drs/drs.h"
#include "product/deb/deb.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"
#include "support/firmware.h"
#include "support/firmware_process.h"
#include "support/io_points.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kAlwaysOn[] = {"SAF_LoopEnable", "MSAF_LoopEnable", "P_PumpRelayK1",
                                     "SY_FansPower",   "DA_FanDrive",     "MCU_MP"};
constexpr const char* kAutoloaderOnly[] = {"PL_SlipsheetPowerDrive", "LT_SSUndersidePowerDrive"};

OPTION ScannerPriority() {
    NU_TASK* tasks[128];
    const UNSIGNED count = NU_Task_Pointers(tasks, 128);
    for (UNSIGNED i = 0; i < count; ++i) {
        CHAR name[NU_MAX_NAME + 1] = {};
        OPTION priority = 0;
        NU_Task_Information(tasks[i], name, nullptr, nullptr, &priority, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
        if (std::string(name) == "IOSTSK  ")
            return priority;
    }
    ADD_FAILURE() << "no scanner task";
    return 255;
}

u32 Scans() {
    SST_ScanStatistics statistics{};
    SST_ScanStatisticsGet(&statistics);
    return statistics.scans;
}

// Boots in simulated time in `dir`, whose store the real firmware wrote
// before, as a restart would find it.
alignas(16) u8 g_memory[HOST_MEMORY_BYTES];
void BootAfter(const std::vector<std::string>& lines) {
    const std::filesystem::path dir = testsupport::ScratchDir("ctpfw-prdstart");
    ASSERT_FALSE(dir.empty());
    bool clean = false;
    const std::string shown = firmware_process::RunLines(dir, lines, &clean);
    ASSERT_TRUE(clean) << shown;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    HOST_ConsoleCaptureBegin();
    HOST_KernelInitialize(HostTime::Simulated, APP_SubsystemsInitialize, g_memory);
    HOST_KernelStart();
    SIM_RunUntilIdle();
}

// Without the PDE board the steps run at once, the scanner keeps its
// priority, and the status scan starts 400 ticks after the last step.
TEST(PrdctpStart, StepsSwitchTheOutputsOnAndHoldTheStatusScan) {
    firmware_test::Boot();
    EXPECT_NE(firmware_test::ConsoleTake().find("CAN Bus Baud Rate is 500KHz\n"),
              std::string::npos);
    EXPECT_FALSE(PRDCTPUTIL_StartupDelaysEnabledGet());
    EXPECT_EQ(ScannerPriority(), 5);
    // The drum encoder's count, 4 x 5000 lines - 1.
    const uword servo = LCA_SclkRegistersGet();
    EXPECT_EQ(*reinterpret_cast<const u16*>(servo + PRDCTP_SERVO_ENCODER_LOW), 19999);
    EXPECT_EQ(*reinterpret_cast<const u16*>(servo + PRDCTP_SERVO_ENCODER_HIGH), 0);
    firmware_test::Advance(1);
    for (const char* point : kAlwaysOn)
        EXPECT_TRUE(io_points::OutputGet(point)) << point;
    for (const char* point : kAutoloaderOnly)
        EXPECT_FALSE(io_points::OutputGet(point)) << point;
    EXPECT_FALSE(PRDCTPUTIL_AutoloaderPresentGet());
    for (u32 id : {20, 21, 22, 23, 24, 13, 71, 72, 600, 601}) {
        StaNode* node = nullptr;
        EXPECT_EQ(STA_StatisticFind(id, &node), 0) << id;
    }

    firmware_test::Advance(398);
    EXPECT_EQ(Scans(), 0u);
    firmware_test::Advance(30);
    EXPECT_GT(Scans(), 0u);
}

// The hood is locked only when the rear hood is closed. (The lock's output
// is set in the image from start-up on, so it is cleared first.)
TEST(PrdctpStart, HoodLockFollowsTheRearHood) {
    firmware_test::Boot();
    IosPointHandle lock{};
    ASSERT_EQ(IOS_PointHandleGet("SAF_HoodLock", &lock, false), 0);
    for (bool closed : {false, true}) {
        IOS_OutputWrite(lock, false);
        io_points::InputSet("SAF_PanelRearHoodClosed", closed);
        firmware_test::Advance(1);
        PRDCTPUTIL_StartupSimulationApply();
        firmware_test::Advance(1);
        EXPECT_EQ(io_points::OutputGet("SAF_HoodLock"), closed) << closed;
    }
}

// Options and the simulation word stored at the console take effect at the
// next start: the autoloader's outputs come on, and a word with only bit 0
// set still starts with every device simulated.
TEST(PrdctpStart, StoredAutoloaderOptionAndSimulationWordApplyAtTheNextStart) {
    BootAfter({"prm prd PRDOPT1 131072", "prm prd SimulationState 1"});
    EXPECT_TRUE(PRDCTPUTIL_AutoloaderPresentGet());
    EXPECT_EQ(PRDCTPUTIL_SimulationWordGet(), 0x0FFF);
    firmware_test::Advance(1);
    // Every device was switched to simulation by the start-up steps.
    u8 carriage = 0, drum = 0, handler = 0, engine = 0;
    CRG_SimulationGet(0, &carriage);
    DRS_SimulationGet(0, &drum);
    MDH_SimulationGet(1, &handler);
    MDH_SimulationGet(0, &engine);
    EXPECT_EQ(carriage + drum + handler + engine, 4);
    for (const char* point : kAlwaysOn)
        EXPECT_TRUE(io_points::OutputGet(point)) << point;
    for (const char* point : kAutoloaderOnly)
        EXPECT_TRUE(io_points::OutputGet(point)) << point;
}

std::string Utility(u16 code) {
    firmware_test::ConsoleTake();
    EXPECT_EQ(PRDCTPUTIL_UtilityCommandSend(code), 0);
    firmware_test::Advance(2);
    return firmware_test::ConsoleTake();
}

void Safe(bool mirror_in) {
    io_points::InputSet("PL_SensorSSMirrorIn", mirror_in);
    io_points::InputSet("PK_SensorSliderRetracted", true);
    io_points::InputSet("PK_SensorPickerArmUp", true);
    io_points::InputSet("MCU_SensorLockCylinder1", true);
    firmware_test::Advance(1);
}

TEST(PrdctpUtility, PrintsTheInterferenceAndMcuLoopReports) {
    firmware_test::Boot();
    ASSERT_EQ(VBS_SubsystemLevelSet(27, VBS_LEVEL_DEBUG), 0);

    Safe(true);
    std::string out = Utility(PRDCTPUTIL_INTERFERENCE_STATUS);
    EXPECT_NE(out.find("PRD utility command message received 2701\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos);
    EXPECT_EQ(out.find("#"), std::string::npos) << out;
    for (const char* line :
         {"Interference Device        STATUS\n", "*********************************************\n",
          "Plenum Slipsheet Mirror:   IN   (SAFE)\n", "Picker Slider:             OUT  (SAFE)\n",
          "Fetcher Possibly In:       NO   (SAFE)\n", "Cassette Lock\\Eject:       IN   (SAFE)\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;

    printf("%s", out.c_str());
    Safe(false);
    out = Utility(PRDCTPUTIL_INTERFERENCE_STATUS);
    EXPECT_NE(out.find("*************************************************************\n \n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Plenum Slipsheet Mirror:   OUT  (UNSAFE)  ***\n"), std::string::npos);

    io_points::InputSet("MSAF_AbortSwitch", true);
    io_points::InputSet("MSAF_MechSafeOK", false);
    firmware_test::Advance(1);
    out = Utility(PRDCTPUTIL_MCU_SAFETY_STATUS);
    for (const char* line :
         {"MCU Safety Loop Status\n", "----------------------\n\n",
          "MCU Emergency Stop Switch:         On\n", "MCU Safety Loop Status             Off\n",
          "MCU Safety Override (Key Switch):  Off\n\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;

    printf("%s", out.c_str());
    out = Utility(2799);
    EXPECT_NE(out.find("Error: unrecognized PRD utility command!\n"), std::string::npos) << out;
}

TEST(PrdctpForward, HooksPassTheirServicesAnswersOn) {
    firmware_test::Boot();
    EXPECT_EQ(PRD_DebrisRemovalStart(nullptr, nullptr, DEB_OPTION_AIR_JET),
              DEB_OptionsOnRequest(nullptr, nullptr, DEB_OPTION_AIR_JET));
    bool running = true;
    EXPECT_EQ(PRD_DebrisRemovalStatusGet(&running), 0);
    EXPECT_FALSE(running);
    u32 velocity = 7;
    EXPECT_EQ(PRD_DrumTargetVelocityGet(&velocity), DRS_NOT_INITIALIZED);
    u16 thickness = 7;
    EXPECT_EQ(PRD_DrumMediaThicknessGet(&thickness), 0);
    EXPECT_EQ(thickness, 0);
    u32 position = 7;
    const char* reference = nullptr;
    EXPECT_EQ(PRD_CarriagePositionGet(&position, &reference), CRG_NOT_INITIALIZED);
    EXPECT_EQ(reference, nullptr);
}

} // namespace
