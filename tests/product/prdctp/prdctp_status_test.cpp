// The product's status groups in the booted firmware: their member tables by
// option, the decoding of a failing member, and the callbacks driven through
// the I/O points with the flags enabled by the test (the firmware enables
// none), the scan running in simulated time.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "board/ios/ios.h"
#include "framework/err/err.h"
#include "framework/sst/sst.h"
#include "framework/sst/sst_private.h"
#include "framework/vbs/vbs.h"
#include "host/console.h"
#include "host/kernel.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"
#include "support/firmware.h"
#include "support/io_points.h"

namespace {

constexpr INT kProbeVector = 254;
std::function<void()> g_probe;
std::vector<std::pair<u32, u32>> g_aborts;

void Record(u32 type, u32 code) {
    g_aborts.emplace_back(type, code);
}

// Runs `fn` in the firmware, in interrupt context, then lets it settle.
void OnCpu(std::function<void()> fn) {
    g_probe = std::move(fn);
    HOST_InterruptRaise(kProbeVector);
    firmware_test::RunUntilIdle();
}

// Runs `job` in a task of its own (once per test), for work that waits.
std::function<void()> g_job;
void InTask(std::function<void()> job) {
    static NU_TASK task;
    alignas(16) static char stack[8192];
    g_job = std::move(job);
    OnCpu([] {
        NU_Create_Task(
            &task, "TESTJOB", [](UNSIGNED, VOID*) { g_job(); }, 0, nullptr, stack, sizeof stack,
            100, 0, NU_PREEMPT, NU_START);
    });
}

// Boots (the start-up registers the product's groups) and releases the scan
// without waiting for the start-up's delay.
void Boot() {
    firmware_test::Boot();
    NU_Register_LISR(
        kProbeVector, [](INT) { g_probe(); }, nullptr);
    OnCpu([] { SST_ScanRelease(); });
    firmware_test::ConsoleTake();
}

u16 Flag(const char* name) {
    u16 index = 0;
    EXPECT_EQ(SST_FlagFind(name, &index), 0) << name;
    return index;
}

// Enables the flags (the firmware enables none).
void Watch(std::initializer_list<const char*> names) {
    for (const char* name : names)
        EXPECT_EQ(SSTAPI_FlagEnable(Flag(name)), 0) << name;
}

// Has the scan re-read every enabled input, then lets `ticks` pass; returns
// what was printed.
std::string Scan(UNSIGNED ticks = 10) {
    firmware_test::Advance(1);
    OnCpu([] { NU_Set_Events(&g_sst.events, 0x7FFFFFFFu, NU_OR); });
    firmware_test::Advance(ticks);
    return firmware_test::ConsoleTake();
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> Names(const PRD_StatusGroupMember* rows) {
    std::vector<std::string> names;
    for (; rows->io_name != nullptr; ++rows)
        names.emplace_back(rows->io_name);
    return names;
}

bool Contains(const std::vector<std::string>& names, const char* name) {
    for (const std::string& n : names) {
        if (n == name)
            return true;
    }
    return false;
}

// The optional rows by option: the autoloader's MCU supply, the head's
// panels and plate door, the chiller flow, and the engine's unload sensors.
TEST(PrdctpStatusGroups, MemberTablesFollowTheOptions) {
    Boot();
    struct Case {
        bool autoloader, chiller, large_drum, load_101;
        size_t system, head, engine;
        const char* unload; // present in the engine group
        const char* absent; // not in the engine group
    };
    const Case cases[] = {
        {false, false, false, false, 16, 14, 22, "BM_&SensorHorizontalLoadTiltedUnload",
         "BM_&SensorTiltedUnload"},
        {false, true, true, false, 16, 15, 23, "BM_&SensorTiltedUnload",
         "BM_&SensorHorizontalLoadTiltedUnload"},
        {true, false, false, true, 17, 13, 17, "BM_&SensorHorizontalLoad", "PD_&SensorOpen"},
        {true, true, true, true, 17, 14, 16, "BM_&SensorHorizontalLoadTiltedUnload",
         "UI_&StartButton2"},
    };
    for (const Case& c : cases) {
        PRDCTPUTIL_OptionBitSet(PRD_OPT_AUTOLOADER, c.autoloader);
        PRDCTPUTIL_OptionBitSet(PRD_OPT_CHILLER, c.chiller);
        PRDCTPUTIL_OptionBitSet(PRD_OPT_LARGE_DRUM, c.large_drum);
        PRDCTPUTIL_OptionBitSet(PRD_OPT_101_DEGREE_LOAD, c.load_101);
        const auto system = Names(PRDCTPUTIL_SystemMembersGet());
        const auto head = Names(PRDCTPUTIL_HeadMembersGet());
        const auto engine = Names(PRDCTPUTIL_EngineMembersGet());
        const std::string which = std::to_string(&c - cases);
        EXPECT_EQ(system.size(), c.system) << which;
        EXPECT_EQ(head.size(), c.head) << which;
        EXPECT_EQ(engine.size(), c.engine) << which;
        EXPECT_TRUE(Contains(engine, c.unload)) << which;
        EXPECT_FALSE(Contains(engine, c.absent)) << which;
        // The MCU supply follows the solenoid header; the flow follows the
        // last panel.
        EXPECT_EQ(system[5], c.autoloader ? "MCU_&24V+" : "SAF_AbortSwitch") << which;
        if (c.chiller) {
            EXPECT_EQ(head[c.autoloader ? 9 : 8], "P_SensorFlowSwitch") << which;
        }
        EXPECT_EQ(Contains(head, "PD_&SensorClosed"), !c.autoloader) << which;
    }
}

// Test groups registered while the start-up phase lasts, one per code, on
// flags that no product group watches.
// clang-format off
const PRD_StatusGroupMember kPresence[] = {{"SY_&24VFuse", 1, 1, 35780, 1}, {nullptr, 0, 0, 0, 0}};
const PRD_StatusGroupMember kInput[] = {{"SY_&24VFuse", 1, 1, 35781, 1}, {nullptr, 0, 0, 0, 0}};
const PRD_StatusGroupMember kRange[] = {{"AI_MainBoardTemp", 200, 100, 35783, 1}, {nullptr, 0, 0, 0, 0}};
const PRD_StatusGroupMember kWarning[] = {{"AI_MainBoardTemp", 200, 100, 35784, 1}, {nullptr, 0, 0, 0, 0}};
const PRD_StatusGroupMember kSysInput[] = {{"SY_&24VFuse", 1, 1, 35749, 1}, {nullptr, 0, 0, 0, 0}};
const PRD_StatusGroupMember kSysRange[] = {{"AI_MainBoardTemp", 200, 100, 35751, 1}, {nullptr, 0, 0, 0, 0}};
const PRD_StatusGroupMember kPressure[] = {{"AI_MainBoardTemp", 200, 100, 35772, 1}, {nullptr, 0, 0, 0, 0}};
const PRD_StatusGroupMember kPlain[] = {{"SY_&24VFuse", 1, 1, 35724, 1}, {nullptr, 0, 0, 0, 0}};
const PRD_StatusGroupMember kLoop[] = {{"SY_&24VFuse", 1, 1, 35720, 1}, {nullptr, 0, 0, 0, 0}};
const PRD_StatusGroupMember kMcuLoop[] = {{"SY_&24VFuse", 1, 1, 45222, 1}, {nullptr, 0, 0, 0, 0}};
const PRD_StatusGroupMember kUnknown[] = {{"SY_&24VFuse", 1, 1, 35785, 1}, {nullptr, 0, 0, 0, 0}};
// clang-format on

TEST(PrdctpStatusDecode, EachCodeByItsRule) {
    Boot();
    struct Case {
        const char* group;
        const PRD_StatusGroupMember* members;
        u16 result; // of the decode
        u16 code;   // the decoded code, 0 for a parameterized error
        const char* text;
    };
    const Case cases[] = {
        {"G1", kPresence, 0, 0,
         "G1 Presence Fault: +24 volt power fuse (SY_&24VFuse) Not Detected"},
        {"G2", kInput, 0, 0,
         "G2 Input Fault: +24 volt power fuse (SY_&24VFuse) In Unexpected State"},
        {"G3", kRange, 0, 0,
         "G3 Range Fault: MCE (power box) temperature (AI_MainBoardTemp) Out Of Range: "
         "Reading=250, Low=100, High=200"},
        {"G4", kWarning, 0, 0,
         "G4 Range Warning: MCE (power box) temperature (AI_MainBoardTemp) Out Of Range: "
         "Reading=250, Low=100, High=200"},
        {"G5", kSysInput, 0, 0,
         "System Input Fault: +24 volt power fuse (SY_&24VFuse) In Unexpected State"},
        {"G6", kSysRange, 0, 0,
         "System Range Fault: MCE (power box) temperature (AI_MainBoardTemp) Out Of Range: "
         "Low=100, High=200, Reading=250"},
        {"G7", kPressure, 0, 0,
         "System Pressure Out of Range: Reading=159kPa, Low=45kPa, High=121kPa "
         "(AI_MainBoardTemp)"},
        {"G8", kPlain, 0, 35724, nullptr},
        {"G9", kLoop, 0, 35736, nullptr}, // the safety check names the open panel
        {"G10", kMcuLoop, 0, 0, nullptr}, // no MCU: nothing to name
        {"G11", kUnknown, PRD_NOT_APPLICABLE, 0, nullptr},
    };
    // Still the start-up phase: the test groups can join.
    std::vector<SST_StatusGroup*> groups;
    for (const Case& c : cases) {
        SST_StatusGroup* handle = nullptr;
        ASSERT_EQ(SST_StatusGroupRegister(c.group, c.members, &handle), 0) << c.group;
        groups.push_back(handle);
    }
    firmware_test::Advance(1); // the inputs are read
    Watch({"SY_&24VFuse", "AI_MainBoardTemp"});
    SST_FlagStatesUpdate(Flag("SY_&24VFuse"), 0, 0);
    SST_FlagStatesUpdate(Flag("AI_MainBoardTemp"), 250, 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        u16 code = 0xFFFF;
        u16 result = 0xFFFF;
        std::string shown;
        OnCpu([&] {
            result = PRDCTPUTIL_StatusGroupErrorGet(groups[i], &code);
            if (result == 0 && c.text != nullptr)
                ERR_ErrorReport(code, ERR_CAT_WARNING);
        });
        shown = firmware_test::ConsoleTake();
        EXPECT_EQ(result, c.result) << c.group;
        if (c.text != nullptr) {
            EXPECT_TRUE(Has(shown, c.text)) << c.group << "\n" << shown;
        } else if (c.result == 0) {
            EXPECT_EQ(code, c.code) << c.group;
        }
    }
    // A healthy group decodes to 0.
    SST_FlagStatesUpdate(Flag("SY_&24VFuse"), 1, 0);
    u16 code = 0xFFFF;
    OnCpu([&] { EXPECT_EQ(PRDCTPUTIL_StatusGroupErrorGet(groups[0], &code), 0); });
    EXPECT_EQ(code, 0);
}

// A presence fault raises the carriage abort with the parameterized text;
// clearing it dispatches 0 and reports that all faults cleared.
TEST(PrdctpStatusCallbacks, CarriagePresenceFaultAndItsClearing) {
    Boot();
    ASSERT_EQ(PRD_AbortRegister("Test", PRD_ABORT_CARRIAGE, Record), 0);
    io_points::InputSet("CAR_&SensorHomeSide", true);
    io_points::InputSet("CM_&Motor", true);
    Watch({"CAR_&SensorAwaySide", "CAR_&SensorHomeSide", "CM_&Motor"});
    std::string shown = Scan();
    ASSERT_EQ(g_aborts.size(), 1u) << shown;
    EXPECT_EQ(g_aborts[0].first, PRD_ABORT_CARRIAGE);
    EXPECT_NE(g_aborts[0].second, 0u);
    EXPECT_TRUE(Has(shown, "*** Unsolicited Message 35780 ")) << shown;
    EXPECT_TRUE(Has(shown, "Carriage Presence Fault: Carriage away side sensor cable detect "
                           "(CAR_&SensorAwaySide) Not Detected"))
        << shown;

    io_points::InputSet("CAR_&SensorAwaySide", true);
    shown = Scan();
    ASSERT_EQ(g_aborts.size(), 2u) << shown;
    EXPECT_EQ(g_aborts[1], std::make_pair(PRD_ABORT_CARRIAGE, 0u));
    EXPECT_TRUE(Has(shown, "*** Unsolicited Message 35785 ")) << shown;
    EXPECT_TRUE(Has(shown, "Carriage: All faults cleared")) << shown;
}

// With the supplies off, an open loop is reported as the door the safety
// check names, and its clearing is not announced; with the loop closed and
// the supplies on, a fault and its clearing are both reported.
TEST(PrdctpStatusCallbacks, SystemReportsDependOnTheLoopAndTheSupplies) {
    Boot();
    ASSERT_EQ(PRD_AbortRegister("Test", PRD_ABORT_SYSTEM, Record), 0);
    io_points::InputSet("SY_&24V+", true);
    Watch({"SAF_MechSafeOK", "SY_&24V+"});
    std::string shown = Scan();
    ASSERT_EQ(g_aborts, (std::vector<std::pair<u32, u32>>{{0, 35736}})) << shown;
    EXPECT_TRUE(Has(shown, "*** Unsolicited Message 35736 ")) << shown;
    EXPECT_EQ(PRDCTPUTIL_TimerExpiredGet(PRD_TIMER_SYSTEM), 0);
    firmware_test::Advance(40);
    EXPECT_EQ(PRDCTPUTIL_TimerExpiredGet(PRD_TIMER_SYSTEM), 1);

    // Every panel closed and the loop on, the relays echoing: the supplies
    // come on after the clearing, which is therefore not announced.
    for (const char* point :
         {"SAF_PanelAwaySideClosed", "SAF_PanelRearHoodClosed", "SAF_LockSolenoidClosed",
          "SAF_PanelHomeSideClosed", "SAF_PanelCenterClosed", "SAF_TableCenterClosed",
          "SY_&MainPower", "DA_&Amplifier", "WL_&Power", "SAF_MechSafeOK"})
        io_points::InputSet(point, true);
    shown = Scan(400);
    EXPECT_EQ(g_aborts.back(), std::make_pair(0u, 0u));
    EXPECT_FALSE(Has(shown, "All faults cleared")) << shown;
    ASSERT_TRUE(PRD_PowerSuppliesOnGet());

    io_points::InputSet("SY_&24V+", false);
    shown = Scan();
    EXPECT_TRUE(Has(shown, "System Presence Fault: +24 volt power presence (SY_&24V+) Not "
                           "Detected"))
        << shown;
    io_points::InputSet("SY_&24V+", true);
    shown = Scan();
    EXPECT_EQ(g_aborts.back(), std::make_pair(0u, 0u));
    EXPECT_TRUE(Has(shown, "System: All faults cleared")) << shown;
}

// A caller asking right after a change of the system group waits out the
// settle time, then gets the decoded failure.
TEST(PrdctpStatusCallbacks, SystemStatusQueryWaitsForTheSettleTime) {
    static u16 code = 0xFFFF;
    static UNSIGNED answered = 0;
    Boot();
    Watch({"SAF_MechSafeOK"});
    firmware_test::Advance(1);
    OnCpu([] { NU_Set_Events(&g_sst.events, 0x7FFFFFFFu, NU_OR); });
    for (int i = 0; i < 10 && PRDCTPUTIL_TimerExpiredGet(PRD_TIMER_SYSTEM) != 0; ++i)
        firmware_test::Advance(1);
    ASSERT_EQ(PRDCTPUTIL_TimerExpiredGet(PRD_TIMER_SYSTEM), 0); // the group changed
    UNSIGNED changed = 0;
    OnCpu([&] { changed = NU_Retrieve_Clock(); });
    InTask([] {
        PRD_SystemStatusErrorGet(&code);
        answered = NU_Retrieve_Clock();
    });
    firmware_test::Advance(60);
    EXPECT_EQ(code, 35736); // the open panel the safety check names
    EXPECT_GE(answered, changed + 38);
    EXPECT_LE(answered, changed + 42);
}

TEST(PrdctpStatusCallbacks, SlipsheetRollerStepsInTime) {
    Boot();
    Watch({"MSAF_MechSafeOK", "SAF_MechSafeOK", "SSR_SensorBinDoorClosed"});
    // The system group's abort (and its clearing) sets the drum brake before
    // the slipsheet group's callback runs.
    std::string shown = Scan(20);
    EXPECT_TRUE(Has(shown, "SST Callback: Undriving slipsheet roller.\n")) << shown;

    // Closed rollers are driven closed at once.
    io_points::InputSet("SSR_SensorRollerClosed", true);
    for (const char* point : {"MSAF_MechSafeOK", "SAF_MechSafeOK", "SSR_SensorBinDoorClosed"})
        io_points::InputSet(point, true);
    shown = Scan(20);
    EXPECT_TRUE(Has(shown, "SST Callback: Closing slipsheet roller.\n")) << shown;
    EXPECT_FALSE(io_points::OutputGet("SSR_RollerOpenDrive"));
    EXPECT_TRUE(io_points::OutputGet("SSR_RollerCloseDrive"));

    // Open rollers: opened after 40 ticks, closed 20 ticks later.
    io_points::InputSet("SSR_SensorBinDoorClosed", false);
    Scan();
    io_points::InputSet("SSR_SensorRollerClosed", false);
    io_points::InputSet("SSR_SensorRollerOpen", true);
    io_points::InputSet("SSR_SensorBinDoorClosed", true);
    shown = Scan(30);
    EXPECT_TRUE(Has(shown, "SST Callback: Starting slipsheet roller timer to start closing the "
                           "rollers in 2 seconds.\n"))
        << shown;
    EXPECT_FALSE(io_points::OutputGet("SSR_RollerOpenDrive"));
    firmware_test::Advance(12);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Timer Callback: Opening slipsheet roller.\n"));
    EXPECT_TRUE(io_points::OutputGet("SSR_RollerOpenDrive"));
    EXPECT_FALSE(io_points::OutputGet("SSR_RollerCloseDrive"));
    firmware_test::Advance(20);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Timer Callback: Closing slipsheet roller.\n"));
    EXPECT_FALSE(io_points::OutputGet("SSR_RollerOpenDrive"));
    EXPECT_TRUE(io_points::OutputGet("SSR_RollerCloseDrive"));

    // Neither open nor closed: the wait is the 15 seconds the line says.
    io_points::InputSet("SSR_SensorBinDoorClosed", false);
    Scan();
    io_points::InputSet("SSR_SensorRollerOpen", false);
    io_points::InputSet("SSR_SensorBinDoorClosed", true);
    shown = Scan(290);
    EXPECT_TRUE(Has(shown, "closing the rollers in 15 seconds.\n")) << shown;
    EXPECT_FALSE(io_points::OutputGet("SSR_RollerOpenDrive"));
    firmware_test::Advance(12);
    EXPECT_TRUE(io_points::OutputGet("SSR_RollerOpenDrive"));
}

// The key switches are announced; the MCU key switch has the utility task
// print the interference devices; a change of the MCU loop stops the MCU
// motor either way.
TEST(PrdctpStatusCallbacks, OverrideSwitchesAndTheMcuLoop) {
    Boot();
    io_points::InputSet("MSAF_MechSafeOK", true);
    Watch({"SAF_ServiceOverride", "MSAF_ServiceOverride", "MSAF_MechSafeOK"});
    Scan();
    const struct {
        const char* point;
        bool value;
        const char* line;
        bool report; // the interference devices are listed
    } steps[] = {
        {"SAF_ServiceOverride", true, "Service override on.\n", false},
        {"SAF_ServiceOverride", false, "Service override off.\n", false},
        {"MSAF_ServiceOverride", true, "MCU service override on.\n", true},
        {"MSAF_ServiceOverride", false, "MCU service override off.\n", false},
        {"MSAF_MechSafeOK", false, "MCU Safety Loop Broken.\n\n", false},
        {"MSAF_MechSafeOK", true, "MCU Safety Loop Fixed.\n", false},
    };
    for (const auto& step : steps) {
        OnCpu([] { PRDCTPUTIL_PointWrite("MCU_MotorRunDrive", true); });
        io_points::InputSet(step.point, step.value);
        const std::string shown = Scan();
        EXPECT_TRUE(Has(shown, step.line)) << step.line << shown;
        EXPECT_EQ(Has(shown, "Interference Device        STATUS\n"), step.report) << step.line;
        if (std::string(step.point) == "MSAF_MechSafeOK") {
            EXPECT_FALSE(io_points::OutputGet("MCU_MotorRunDrive")) << step.line;
        }
    }
}

// Debug lines: the console that changed the bypass says so itself.
TEST(PrdctpStatusCallbacks, BypassHookLines) {
    Boot();
    InTask([] {
        VBS_SubsystemLevelSet(27, VBS_LEVEL_DEBUG);
        PRDCTPUTIL_BypassCallback("PS_Flyoff", 1);
        PRDCTPUTIL_BypassCallback("PS_Flyoff", 0);
    });
    const std::string shown = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(shown, "Bypass set: PS_Flyoff\n")) << shown;
    EXPECT_TRUE(Has(shown, "Bypass cleared: PS_Flyoff\n")) << shown;
}

} // namespace
