// The autoloader's callbacks: aborts raised and cleared (pending aborts,
// drives switched off, the engine's first-actuation marks), the six status
// groups' reactions, driven with a status a test chooses and once through
// the status scan, and the buzzer's pattern.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/prm/prm.h"
#include "framework/sst/sst_private.h"
#include "framework/vbs/vbs.h"
#include "mdhctp_fixture.h"
#include "support/io_points.h"

namespace {

using namespace mdhctp_test;

constexpr u16 kEmergencyStop = 35724;
constexpr u16 kPressure = 35772;

void On(MdhctpIo output) {
    MDHCTP_OutputWrite(output, true);
}

void Input(const char* point, bool value) {
    io_points::InputSet(point, value);
    firmware_test::Advance(1);
}

// ---- Aborts -------------------------------------------------------------------------------------

// An emergency stop or a pressure fault, once cleared, makes the engine's
// next actuations count as the first after power-up; other aborts do not.
TEST(MdhctpSafety, ClearingAnEmergencyStopResetsTheFirstActuationMarks) {
    Boot();
    const auto marked = [] {
        return MDHCTP_EngineActuated.roller + MDHCTP_EngineActuated.lec +
               MDHCTP_EngineActuated.backbone;
    };
    const u16 pressure = ERR_ParamErrorCreate(kPressure, 900, 400, 800, "AI_SystemPressure");
    for (u16 code : {kEmergencyStop, pressure}) {
        MDHCTP_EngineActuated = {1, 1, 1};
        MDHUTIL_AbortCallback(PRD_ABORT_SYSTEM, code);
        EXPECT_EQ(marked(), 3);
        MDHUTIL_AbortCallback(PRD_ABORT_SYSTEM, 0);
        EXPECT_EQ(marked(), 0) << code;
    }
    MDHCTP_EngineActuated = {1, 1, 1};
    MDHUTIL_AbortCallback(PRD_ABORT_USER, PRD_USER_ABORT);
    MDHUTIL_AbortCallback(PRD_ABORT_USER, 0);
    MDHUTIL_AbortCallback(PRD_ABORT_SYSTEM, 0);
    EXPECT_EQ(marked(), 3);
}

TEST(MdhctpSafety, PendingAbortsFollowTheAbortWords) {
    Boot();
    const auto pending = [] {
        std::vector<u16> p;
        for (const MDH_ProcessorData& d : MDH_Processors)
            p.push_back(d.pending_abort);
        return p;
    };
    MDHUTIL_AbortCallback(PRD_ABORT_SYSTEM, kEmergencyStop);
    EXPECT_EQ(pending(), (std::vector<u16>{0, kEmergencyStop, kEmergencyStop, kEmergencyStop,
                                           kEmergencyStop, kEmergencyStop, kEmergencyStop}));
    MDHUTIL_AbortCallback(PRD_ABORT_SECONDARY, 35781);
    EXPECT_EQ(pending()[0], 35781);
    MDHUTIL_AbortCallback(PRD_ABORT_SYSTEM, 0);
    MDHUTIL_AbortCallback(PRD_ABORT_SECONDARY, 0);
    EXPECT_EQ(pending(), std::vector<u16>(7, 0));
    // A processor's own abort word applies while no system or user abort
    // does; the cassette's while no secondary or user abort does.
    MDHCTPUTIL_SafetyStatusCallback(22, 4711); // the fetcher
    MDHCTPUTIL_SafetyStatusCallback(9, 4712);  // the cassette
    EXPECT_EQ(pending(), (std::vector<u16>{4712, 0, 4711, 0, 0, 0, 0}));
    MDHCTPUTIL_SafetyStatusCallback(22, 0);
    MDHCTPUTIL_SafetyStatusCallback(9, 0);
    MDHCTPUTIL_SafetyStatusCallback(5, 4713); // not a type the autoloader keeps
    EXPECT_EQ(pending(), std::vector<u16>(7, 0));
    EXPECT_EQ(MDHCTP_LoadTablePreviousFault, 0); // not an autoloader
}

const MdhctpIo kAbortSwitchDrives[] = {
    MDHIO_RLR_OnDrive,        MDHIO_RLR_OffDrive, MDHIO_LEC_OnDrive,  MDHIO_LEC_OffDrive,
    MDHIO_BM_HorizontalDrive, MDHIO_BM_TiltDrive, MDHIO_BM_LoadDrive, MDHIO_BM_UnloadDrive};
const MdhctpIo k24VoltDrives[] = {MDHIO_TEC_UnlockDrive, MDHIO_LEC_LockDrive,
                                  MDHIO_BAL_AwaySideDrive, MDHIO_BAL_HomeSideDrive};

int OnCount(std::initializer_list<MdhctpIo> outputs) {
    int n = 0;
    for (MdhctpIo o : outputs)
        n += Output(o) ? 1 : 0;
    return n;
}

void AllOn() {
    for (MdhctpIo o : kAbortSwitchDrives)
        On(o);
    for (MdhctpIo o : k24VoltDrives)
        On(o);
    On(MDHIO_PL_PlateFloatMotorOnDrive);
}

// The abort switch stops roller, clamp and backbone; the loss of 24 V the
// clamp locks and the balancer (the plenum float motor only on an
// autoloader with the MCU).
TEST(MdhctpSafety, DrivesOffOnTheAbortSwitchAndOnTheLossOf24Volts) {
    Boot();
    Input("SAF_&24V+", true);
    AllOn();
    MDHUTIL_AbortCallback(PRD_ABORT_SYSTEM, kEmergencyStop);
    EXPECT_EQ(OnCount({kAbortSwitchDrives[0], kAbortSwitchDrives[7], k24VoltDrives[0]}), 3);

    Input("SAF_AbortSwitch", true);
    MDHUTIL_AbortCallback(PRD_ABORT_SYSTEM, kEmergencyStop);
    for (MdhctpIo o : kAbortSwitchDrives)
        EXPECT_FALSE(Output(o)) << o;
    for (MdhctpIo o : k24VoltDrives)
        EXPECT_TRUE(Output(o)) << o;

    Input("SAF_AbortSwitch", false);
    Input("SAF_&24V+", false);
    AllOn();
    MDHUTIL_AbortCallback(PRD_ABORT_SYSTEM, 0);
    for (MdhctpIo o : k24VoltDrives)
        EXPECT_FALSE(Output(o)) << o;
    EXPECT_TRUE(Output(MDHIO_RLR_OnDrive));
    EXPECT_TRUE(Output(MDHIO_PL_PlateFloatMotorOnDrive));
}

TEST(MdhctpSafety, OnAnAutoloaderWithTheMcu) {
    BootWith({PRD_OPT_AUTOLOADER, PRD_OPT_MCU});
    Input("SAF_&24V+", false);
    On(MDHIO_PL_PlateFloatMotorOnDrive);
    MDHCTP_LoadTablePreviousFault = 0;
    MDHUTIL_AbortCallback(PRD_ABORT_USER, PRD_USER_ABORT);
    EXPECT_FALSE(Output(MDHIO_PL_PlateFloatMotorOnDrive));
    EXPECT_EQ(MDHCTP_LoadTablePreviousFault, 1);
}

// ---- Status groups ------------------------------------------------------------------------------

// The first report after the start only shows whether the bin is there;
// taking the bin out or putting it back then empties the bin level.
TEST(MdhctpStatusCallbacks, SlipsheetBin) {
    Boot();
    const MdhctpIo levels[] = {MDHIO_SUI_Light25Green, MDHIO_SUI_Light50Green,
                               MDHIO_SUI_Light75Green, MDHIO_SUI_Light100Blue};
    const auto lit = [&levels] {
        int n = 0;
        for (MdhctpIo o : levels)
            n += Output(o) ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(MDHCTPUTIL_SSBinLevelSet(500));
    for (MdhctpIo o : levels)
        On(o);
    MDHCTPUTIL_SlipsheetBinStatusCallback(Group(0));
    EXPECT_TRUE(Output(MDHIO_SUI_LightBinInPlaceWhite));
    EXPECT_EQ(MDHCTP_MhAuto.ss_bin_level, 500u);
    EXPECT_EQ(lit(), 4);

    MDHCTPUTIL_SlipsheetBinStatusCallback(Group(45814)); // taken out
    EXPECT_FALSE(Output(MDHIO_SUI_LightBinInPlaceWhite));
    EXPECT_EQ(MDHCTP_MhAuto.ss_bin_level, 0u);
    EXPECT_EQ(lit(), 0);

    ASSERT_TRUE(MDHCTPUTIL_SSBinLevelSet(300));
    On(MDHIO_SUI_Light50Green);
    MDHCTPUTIL_SlipsheetBinStatusCallback(Group(0)); // put back
    EXPECT_TRUE(Output(MDHIO_SUI_LightBinInPlaceWhite));
    EXPECT_EQ(MDHCTP_MhAuto.ss_bin_level, 0u);
    EXPECT_EQ(lit(), 0);
}

// The motor's run time adds up its runs in whole seconds; a run within one
// second adds nothing.
void MotorRun(UNSIGNED ticks) {
    MDHCTPUTIL_McuMotorStatusCallback(Group(0));
    firmware_test::Advance(ticks);
    MDHCTPUTIL_McuMotorStatusCallback(Group(35782));
}

u32 TotalRunTime() {
    u32 total = 0;
    EXPECT_EQ(PRM_ParameterGet(4525, &total, sizeof total), 0);
    EXPECT_EQ(total, MDHCTP_MhAuto.total_mcu_motor_run_time);
    return total;
}

TEST(MdhctpStatusCallbacks, McuMotorRunTime) {
    Boot();
    MDHCTPUTIL_McuMotorStatusCallback(Group(35782)); // stopped without a run: nothing
    EXPECT_EQ(TotalRunTime(), 0u);
    MDHCTP_McuAtPickPosition = 1;
    MotorRun(200);
    EXPECT_EQ(MDHCTP_McuAtPickPosition, 0);
    EXPECT_EQ(TotalRunTime(), 10u);
    MotorRun(19);
    EXPECT_EQ(TotalRunTime(), 10u);
    MotorRun(41);
    EXPECT_EQ(TotalRunTime(), 12u);

    // Over the wrap of the clock a run still counts its own length.
    const UNSIGNED now = NU_Retrieve_Clock();
    NU_Set_Clock(0xFFFFFFFF - 30);
    MDHCTPUTIL_McuMotorStatusCallback(Group(0));
    NU_Set_Clock(29); // 60 ticks later
    MDHCTPUTIL_McuMotorStatusCallback(Group(35782));
    NU_Set_Clock(now);
    EXPECT_EQ(TotalRunTime(), 15u);
}

// From three hours on, MCU_EL is on while the motor runs, until more than 75
// further seconds have been counted; then the total starts again.
TEST(MdhctpStatusCallbacks, McuMotorPhaseAfterThreeHours) {
    Boot();
    const u32 almost = 10790;
    ASSERT_EQ(PRM_ParameterSet(4525, &almost, sizeof almost), 0);
    MotorRun(200);
    EXPECT_EQ(TotalRunTime(), 10800u);
    EXPECT_FALSE(Output(MDHIO_MCU_EL));
    MDHCTPUTIL_McuMotorStatusCallback(Group(0));
    EXPECT_TRUE(Output(MDHIO_MCU_EL));
    firmware_test::Advance(800);
    MDHCTPUTIL_McuMotorStatusCallback(Group(35782));
    EXPECT_FALSE(Output(MDHIO_MCU_EL));
    EXPECT_EQ(TotalRunTime(), 10840u);
    MotorRun(800); // 80 seconds counted in the phase
    EXPECT_EQ(TotalRunTime(), 0u);
    MDHCTPUTIL_McuMotorStatusCallback(Group(0));
    EXPECT_FALSE(Output(MDHIO_MCU_EL));
}

TEST(MdhctpStatusCallbacks, DoorCycleEndsTheWaits) {
    Boot();
    MDHCTPUTIL_DoorStatusCallback(Group(35781)); // nobody waits: nothing
    EXPECT_EQ(MDHCTP_DoorWait.seen_open, 0);
    MDHCTP_DoorWait.waiting = 1;
    MDHCTP_LoadTableDoorWait.waiting = 1;
    MDHCTPUTIL_DoorStatusCallback(Group(0)); // closed without an opening
    EXPECT_EQ(MDHCTP_DoorWait.waiting, 1);
    MDHCTPUTIL_DoorStatusCallback(Group(35781));
    EXPECT_EQ(MDHCTP_DoorWait.seen_open, 1);
    EXPECT_EQ(MDHCTP_LoadTableDoorWait.seen_open, 1);
    MDHCTPUTIL_DoorStatusCallback(Group(0));
    EXPECT_EQ(MDHCTP_DoorWait.waiting, 0);
    EXPECT_EQ(MDHCTP_DoorWait.seen_open, 0);
    EXPECT_EQ(MDHCTP_LoadTableDoorWait.waiting, 0);
}

TEST(MdhctpStatusCallbacks, PickerSliderStopsTheMcuMotorTwice) {
    Boot();
    On(MDHIO_MCU_MotorRunDrive);
    MDHCTPUTIL_PickerSliderStatusCallback(Group(0));
    EXPECT_TRUE(Output(MDHIO_MCU_MotorRunDrive));
    MDHCTPUTIL_PickerSliderStatusCallback(Group(35781));
    EXPECT_FALSE(Output(MDHIO_MCU_MotorRunDrive));
    On(MDHIO_MCU_MotorRunDrive); // a late start
    firmware_test::Advance(19);
    EXPECT_TRUE(Output(MDHIO_MCU_MotorRunDrive));
    firmware_test::Advance(1);
    EXPECT_FALSE(Output(MDHIO_MCU_MotorRunDrive));
    EXPECT_TRUE(MDHCTPUTIL_TimerExpiredGet(11));
}

TEST(MdhctpStatusCallbacks, HoodTraces) {
    Boot();
    ASSERT_EQ(VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, VBS_LEVEL_DEBUG), 0);
    firmware_test::ConsoleTake();
    MDHCTPUTIL_HoodStatusCallback(Group(35780));
    MDHCTPUTIL_HoodStatusCallback(Group(0));
    MDHCTPUTIL_HoodLockStatusCallback(Group(35780));
    MDHCTPUTIL_HoodLockStatusCallback(Group(0));
    firmware_test::RunUntilIdle();
    const std::string shown = firmware_test::ConsoleTake();
    std::size_t at = 0;
    for (const char* line :
         {"Hood opened.\n", "Hood closed.\n", "Hood unlocked.\n", "Hood locked.\n"}) {
        at = shown.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << shown;
    }
}

// Through the status scan on a machine with the MCU, with the slider's flag
// enabled (the firmware enables none): the slider leaving its retracted
// position stops the MCU motor.
constexpr INT kProbeVector = 254;
std::function<void()> g_probe;

// Runs `fn` in the firmware, in interrupt context, then lets it settle.
void OnCpu(std::function<void()> fn) {
    g_probe = std::move(fn);
    HOST_InterruptRaise(kProbeVector);
    firmware_test::RunUntilIdle();
}

// Has the scan read every enabled input again.
void Scan() {
    firmware_test::Advance(1);
    OnCpu([] { NU_Set_Events(&g_sst.events, 0x7FFFFFFFu, NU_OR); });
    firmware_test::Advance(2);
}

TEST(MdhctpStatusCallbacks, PickerSliderThroughTheStatusScan) {
    BootWith({PRD_OPT_AUTOLOADER, PRD_OPT_MCU});
    NU_Register_LISR(
        kProbeVector, [](INT) { g_probe(); }, nullptr);
    OnCpu([] { SST_ScanRelease(); });
    u16 flag = 0;
    ASSERT_EQ(SST_FlagFind("PK_SensorSliderRetracted", &flag), 0);
    ASSERT_EQ(SSTAPI_FlagEnable(flag), 0);
    io_points::InputSet("PK_SensorSliderRetracted", true);
    Scan();
    On(MDHIO_MCU_MotorRunDrive);
    io_points::InputSet("PK_SensorSliderRetracted", false);
    Scan();
    EXPECT_FALSE(Output(MDHIO_MCU_MotorRunDrive));
    UNSIGNED remaining = 0;
    NU_Get_Remaining_Time(&MDHCTP_Timers[11].timer, &remaining);
    EXPECT_GT(remaining, 0u);
}

// ---- Buzzer -------------------------------------------------------------------------------------

TEST(MdhctpBuzzer, TwoShortPulsesInTwentyFourSteps) {
    Boot();
    std::string pattern;
    for (int step = 0; step < 48; ++step) {
        MDHCTPUTIL_BuzzerBlink(1);
        pattern += Output(MDHIO_UI_CustomOutput) ? '1' : '0';
    }
    const std::string cycle = "1010" + std::string(20, '0');
    EXPECT_EQ(pattern, cycle + cycle);
}

} // namespace
