// Status groups: registration rules, resolution to the failing member of
// lowest order with flags enabled from the test, masks, and the "status" and
// "mask" console texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/ios/ios.h"
#include "framework/sst/sst.h"
#include "framework/sst/sst_private.h"
#include "framework/vbs/vbs.h"
#include "support/console_harness.h"
#include "support/io_points.h"

namespace {

// A 78-dash rule frames every console table; kDone closes every command's output, including a
// refused one in the mask tests.
const std::string kSep(78, '-');
const std::string kDone = "*** Command Complete\n";

// clang-format off
const PRD_StatusGroupMember kPower[] = {
    {"SY_&24V+", 1, 1, 35780, 1},
    {"SY_&12V+", 1, 1, 35781, 1},
    {"SY_MainPower", 1, 1, 35782, 2},
    {"AI_EngineTemp", 767, 277, 35783, 3},
    {nullptr, 0, 0, 0, 0},
};
// The bounds here are equal, so the range has a single width of one reading: 500.
const PRD_StatusGroupMember kExact[] = {
    {"AI_SystemPressure", 500, 500, 35783, 1},
    {nullptr, 0, 0, 0, 0},
};
// The second row names no I/O point. Registration still hands back a group holding only the first
// member, but returns SST_IO_NOT_FOUND and leaves the group unlisted.
const PRD_StatusGroupMember kUnknown[] = {
    {"SY_&5V+", 1, 1, 35780, 1},
    {"NO_SuchFlag", 1, 1, 35780, 1},
    {nullptr, 0, 0, 0, 0},
};
// A digital member's expected value of 2 is refused, because it must be 0 or 1.
const PRD_StatusGroupMember kBadDigital[] = {{"SY_&5V+", 2, 2, 35780, 1}, {nullptr, 0, 0, 0, 0}};
const PRD_StatusGroupMember kBadAnalog[] = {{"AI_ChillerTemp", 10, 20, 35783, 1}, {nullptr, 0, 0, 0, 0}};
// Order 0 is refused as a priority level, so orders start at 1.
const PRD_StatusGroupMember kBadOrder[] = {{"SY_&5V+", 1, 1, 35780, 0}, {nullptr, 0, 0, 0, 0}};
// clang-format on

SST_StatusGroup* g_power;
SST_StatusGroup* g_exact;
SST_StatusGroup* g_unknown;
std::vector<u16> g_registered; // results of the registrations in setup
// One "name:code" entry is added per callback. Calls() drains the list, so each check sees only
// what happened since the previous drain.
std::vector<std::string> g_calls;

// The change callback is installed on Power and Exact only. It records the code the group holds at
// the moment of the call.
void Recorded(SST_StatusGroup* group) {
    g_calls.push_back(std::string(group->name) + ":" + std::to_string(group->code));
}

// Registrations have to run inside the start-up routine, because a later one is refused. The eight
// results land in g_registered in this order. "PowerAgain" reuses kPower and succeeds, so three
// groups are listed: Power, Exact and PowerAgain.
std::string Boot() {
    return console_test::Boot({}, [] {
        IOS_ModeSet(2);
        IOS_Initialize();
        SST_Initialize();
        SST_ScanHold(); // the test drives the evaluation itself
        // Receives the handles of the groups the tests never inspect, each overwriting the last.
        SST_StatusGroup* other = nullptr;
        g_registered = {
            SST_StatusGroupRegister("Power", kPower, &g_power),
            SST_StatusGroupRegister("Exact", kExact, &g_exact),
            SST_StatusGroupRegister("Unknown", kUnknown, &g_unknown),
            SST_StatusGroupRegister("BadDigital", kBadDigital, &other),
            SST_StatusGroupRegister("BadAnalog", kBadAnalog, &other),
            SST_StatusGroupRegister("BadOrder", kBadOrder, &other),
            SST_StatusGroupRegister(nullptr, kPower, &other),
            SST_StatusGroupRegister("PowerAgain", kPower, &other),
        };
        // PowerAgain gets no callback, so failures in the flags it shares with Power reach g_calls
        // only once.
        SST_StatusGroupCallbackSet(g_power, Recorded);
        SST_StatusGroupCallbackSet(g_exact, Recorded);
        VBS_Initialize();
    });
}

// An unknown name fails the current test and yields index 0.
u16 Flag(const char* name) {
    u16 index = 0;
    EXPECT_EQ(SST_FlagFind(name, &index), 0) << name;
    return index;
}

// Enables the flag (nothing in the firmware does) and gives it a value.
void Set(const char* name, u32 value, u8 mask = 0) {
    // Flags start disabled (the tables show them as 'D'). Enabling one first is what lets the
    // value passed to SST_FlagStatesUpdate affect a group.
    const u16 flag = Flag(name);
    EXPECT_EQ(SSTAPI_FlagEnable(flag), 0) << name;
    SST_FlagStatesUpdate(flag, value, mask);
}

// Swapping with an empty vector returns the recorded calls and clears g_calls in one step.
std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    calls.swap(g_calls);
    return calls;
}

using Calls_ = std::vector<std::string>;

TEST(SstRegistration, ChecksEveryRowAndListsOnlyCleanGroups) {
    const std::string startup = Boot();
    // The expected codes follow the registration order in Boot. The null name gets
    // SST_INVALID_PARAMETER, and the duplicate table is accepted.
    EXPECT_EQ(g_registered, (std::vector<u16>{0, 0, SST_IO_NOT_FOUND, SST_INVALID_DIGITAL_VALUE,
                                              SST_INVALID_ANALOG_RANGE, SST_INVALID_ORDER,
                                              SST_INVALID_PARAMETER, 0}));
    EXPECT_NE(startup.find("SST: Could not find I/O 'NO_SuchFlag'\n"), std::string::npos);
    EXPECT_NE(startup.find("SST: Invalid digital range:  2 must be 0 or 1\n"), std::string::npos);
    EXPECT_NE(startup.find("SST: Invalid analog range:  20 not less than 10\n"), std::string::npos);
    EXPECT_NE(startup.find("SST: Invalid priority level 0\n"), std::string::npos);
    EXPECT_NE(startup.find("SST: NULL parameter given to SST_StatusGroupRegister\n"),
              std::string::npos);
    // The group with an unknown member got its handle and its other member,
    // but is not listed.
    ASSERT_NE(g_unknown, nullptr);
    // Only the member whose I/O point was found is counted.
    EXPECT_EQ(g_unknown->member_count, 1);
    SST_StatusGroup* found = nullptr;
    EXPECT_EQ(SST_GroupFind("unknown", &found), SST_GROUP_NOT_REGISTERED);
    EXPECT_EQ(SST_GroupFind("power", &found), 0);
    EXPECT_EQ(found, g_power);
    // 126 flags are known, which is also the highest number that "mask on" accepts.
    EXPECT_EQ(g_sst.group_count, 3);
    EXPECT_EQ(g_sst.flag_count, 126);
    // A digital member's flag starts at its expected value.
    EXPECT_EQ(g_sst.flags[Flag("SY_&24V+")].last_value, 1u);
    // An analog flag starts at the midpoint of its bounds: (767 + 277) / 2 = 522. The same value
    // appears in the "status 1" table.
    EXPECT_EQ(g_sst.flags[Flag("AI_EngineTemp")].last_value, (767u + 277u) / 2);
}

TEST(SstRegistration, IsRefusedOnceStartUpIsOver) {
    Boot();
    // Two ticks carry the console past start-up, after which registration is closed.
    console_test::Advance(2);
    SST_StatusGroup* late = nullptr;
    u16 result = 0;
    const std::string said =
        console_test::InTask([&] { result = SST_StatusGroupRegister("Late", kExact, &late); });
    EXPECT_EQ(result, SST_REGISTER_TOO_LATE);
    // A refused late registration leaves the handle untouched, still null.
    EXPECT_EQ(late, nullptr);
    EXPECT_EQ(g_sst.group_count, 3);
}

TEST(SstResolution, KeepsTheFailingMemberOfLowestOrder) {
    Boot();
    Set("SY_MainPower", 0); // order 2 fails first
    EXPECT_EQ(Calls(), (Calls_{"Power:35782"}));
    Set("SY_&24V+", 0); // order 1 takes over
    Set("SY_&12V+", 0); // the same order keeps the earlier failure
    EXPECT_EQ(Calls(), (Calls_{"Power:35780"}));
    Set("SY_MainPower", 1); // a higher order clearing changes nothing
    EXPECT_EQ(Calls(), Calls_{});
    EXPECT_EQ(g_power->code, 35780);
    Set("SY_&24V+", 1); // the rescan finds the other order-1 member
    EXPECT_EQ(Calls(), (Calls_{"Power:35781"}));
    // 900 is above the high bound of 767. The member ranks at order 3, behind the current order-1
    // failure, so no callback fires.
    Set("AI_EngineTemp", 900);
    EXPECT_EQ(Calls(), Calls_{});
    // The order-1 and order-2 members are now all healthy, so the rescan settles on the analog
    // failure, 35783.
    Set("SY_&12V+", 1);
    EXPECT_EQ(Calls(), (Calls_{"Power:35783"}));
    // Info returns the group's code and describes the failing member, with its bounds and its
    // latest reading.
    SST_StatusGroupInfo info = {};
    EXPECT_EQ(SST_StatusGroupInfoGet(g_power, &info), 35783);
    EXPECT_EQ(info.kind, SST_KIND_ANALOG);
    EXPECT_STREQ(info.io_name, "AI_EngineTemp");
    EXPECT_EQ(info.low, 277u);
    EXPECT_EQ(info.high, 767u);
    EXPECT_EQ(info.value, 900u);
    // 767 equals the high bound and counts as in range. The group is left with no failing member,
    // and its order returns to SST_NONE.
    Set("AI_EngineTemp", 767);
    EXPECT_EQ(Calls(), (Calls_{"Power:0"}));
    EXPECT_EQ(g_power->order, SST_NONE);
    EXPECT_EQ(SST_StatusGroupInfoGet(g_power, &info), 0);
}

// SY_&12V+ is disabled while it is still failing. When SY_&24V+ clears, the rescan passes over it,
// and the group resolves to success.
TEST(SstResolution, DisabledFlagsAreSkippedByTheRescan) {
    Boot();
    Set("SY_&24V+", 0);
    Set("SY_&12V+", 0);
    // The flag is disabled directly in g_sst, because the tests use no call for that.
    g_sst.flags[Flag("SY_&12V+")].enabled = 0;
    Calls();
    Set("SY_&24V+", 1);
    EXPECT_EQ(Calls(), (Calls_{"Power:0"}));
}

// A member that clears while ranked before the group's current failure (its
// flag was disabled when it failed) is a logic error, said at expert level.
TEST(SstResolution, AClearBeforeTheCurrentFailureIsSaidAtExpertLevel) {
    const struct {
        u16 level;
        std::string shown;
    } cases[] = {
        {VBS_LEVEL_SERVICE, ""},
        // once for "Power" and once for "PowerAgain", which share the flag
        {VBS_LEVEL_EXPERT, "E SST:     Internal logic error occurred\n"
                           "E SST:     Internal logic error occurred\n"},
    };
    // A single boot serves both levels. Each pass rebuilds the same state: Power at code 0, with
    // SY_&12V+ still recorded as failing but disabled.
    Boot();
    for (const auto& c : cases) {
        Set("SY_&24V+", 0);
        Set("SY_&12V+", 0);
        g_sst.flags[Flag("SY_&12V+")].enabled = 0;
        Set("SY_&24V+", 1);
        EXPECT_EQ(g_power->code, 0);
        Calls();
        // The lambda's console output is captured, so the level set inside it decides what text is
        // shown.
        const std::string shown = console_test::InTask([&c] {
            VBS_SubsystemLevelSet(SST_SUBSYSTEM_ID, c.level);
            // Set re-enables SY_&12V+ and clears it while the group has no current failure. That
            // clear is the logic error, and no callback follows.
            Set("SY_&12V+", 1);
        });
        EXPECT_EQ(shown, c.shown) << c.level;
        EXPECT_EQ(Calls(), Calls_{});
    }
}

TEST(SstResolution, AnAnalogMemberWithLowEqualHighAcceptsExactlyThatValue) {
    Boot();
    const struct {
        u32 value;
        u16 code;
    } cases[] = {{499, 35783}, {500, 0}, {501, 35783}, {500, 0}};
    for (const auto& c : cases) {
        Set("AI_SystemPressure", c.value);
        EXPECT_EQ(g_exact->code, c.code) << c.value;
    }
}

TEST(SstMask, AMaskedFlagCountsAsHealthyAndUnmaskingReEvaluates) {
    Boot();
    Set("SY_&24V+", 0);
    // A mask of 1 makes the failing flag count as healthy, so the group goes from 35780 to 0
    // within the same drain.
    Set("SY_&24V+", 0, 1);
    EXPECT_EQ(Calls(), (Calls_{"Power:35780", "Power:0"}));
    Set("SY_&24V+", 0, 0);
    EXPECT_EQ(Calls(), (Calls_{"Power:35780"}));
    // A disabled flag only keeps its mask.
    EXPECT_EQ(SST_FlagMaskSet("sy_&5v+", 1), 0);
    EXPECT_EQ(g_sst.flags[Flag("SY_&5V+")].mask, 1);
    EXPECT_EQ(SST_FlagMaskSet("NO_SuchFlag", 1), SST_IO_NOT_FOUND);
    // A change notice naming no point sets the disabled flag's mask back to 0.
    SST_IoChangeNotify(nullptr, 0);
    EXPECT_EQ(g_sst.flags[Flag("SY_&5V+")].mask, 0);
}

// The I/O scanner reports every bypass change, so a flag follows its point.
TEST(SstMask, FollowsBypassesMadeInTheIoScanner) {
    Boot();
    IosPointHandle point{};
    ASSERT_EQ(IOS_PointHandleGet("SY_&5V+", &point, false), 0);
    // Setting a bypass on the I/O point masks the matching flag. Clearing it, one point at a time
    // or all at once, unmasks the flag.
    ASSERT_EQ(IOS_PointBypassSet(point), 0);
    EXPECT_EQ(g_sst.flags[Flag("SY_&5V+")].mask, 1);
    ASSERT_EQ(IOS_PointBypassClear(point), 0);
    EXPECT_EQ(g_sst.flags[Flag("SY_&5V+")].mask, 0);
    ASSERT_EQ(IOS_PointBypassSet(point), 0);
    ASSERT_EQ(IOS_BypassClearAll(), 0);
    EXPECT_EQ(g_sst.flags[Flag("SY_&5V+")].mask, 0);
}

TEST(SstApi, ArgumentChecks) {
    Boot();
    SST_StatusGroupInfo info = {};
    const char* name = nullptr;
    // A null handle and a null argument are told apart by SST_INVALID_HANDLE and
    // SST_INVALID_PARAMETER.
    EXPECT_EQ(SST_StatusGroupCallbackSet(nullptr, Recorded), SST_INVALID_HANDLE);
    EXPECT_EQ(SST_StatusGroupCallbackSet(g_power, nullptr), SST_INVALID_PARAMETER);
    EXPECT_EQ(SST_StatusGroupInfoGet(nullptr, &info), SST_INVALID_HANDLE);
    EXPECT_EQ(SST_StatusGroupNameGet(g_power, nullptr), SST_INVALID_PARAMETER);
    EXPECT_EQ(SST_StatusGroupNameGet(g_power, &name), 0);
    EXPECT_STREQ(name, "Power");
}

TEST(SstScan, PeriodicOutputsAndSignalledInputsAreReRead) {
    Boot();
    const u16 output = Flag("SY_MainPower");
    const u16 input = Flag("SY_&24V+");
    // Both flags are enabled while the scan is still held. The first evaluation after
    // SST_ScanRelease then reads them together.
    ASSERT_EQ(SSTAPI_FlagEnable(output), 0);
    ASSERT_EQ(SSTAPI_FlagEnable(input), 0);
    // The input starts true, which is healthy, so the only failure at first is the output being
    // off.
    io_points::InputSet("SY_&24V+", true);
    console_test::Advance(2);
    SST_ScanRelease();
    console_test::Advance(4);
    // The first full evaluation finds the output off.
    EXPECT_EQ(Calls(), (Calls_{"Power:35782"}));
    IosPointHandle handle = {};
    ASSERT_EQ(IOS_PointHandleGet("SY_MainPower", &handle, false), 0);
    console_test::InTask([&] { IOS_OutputWrite(handle, true); });
    console_test::Advance(12); // outputs are re-read every 10 ticks
    EXPECT_EQ(Calls(), (Calls_{"Power:0"}));

    // An input is re-read only when its index class is signalled.
    io_points::InputSet("SY_&24V+", false);
    console_test::Advance(20);
    EXPECT_EQ(Calls(), Calls_{});
    // Each flag's index class is its index modulo 31, one event bit per class. Setting the input's
    // bit makes the scan re-read it.
    console_test::InTask([&] { NU_Set_Events(&g_sst.events, 1u << (input % 31), NU_OR); });
    console_test::Advance(1);
    EXPECT_EQ(Calls(), (Calls_{"Power:35780"}));
    SST_ScanStatistics s = {};
    SST_ScanStatisticsGet(&s);
    EXPECT_GT(s.scans, 10u);
    EXPECT_LE(s.scan_minimum, s.scan_maximum);
}

TEST(SstScan, AveragesRestartFromTheAverageInsteadOfOverflowing) {
    // Adding 200 to this sum would overflow 32 bits. The sum restarts from the old average
    // instead: 100 + 200 = 300, count 2, average 150.
    u32 sum = 0xFFFFFFF0u;
    u32 count = 4;
    u32 average = 100;
    SSTSCAN_AverageAdd(200, &sum, &count, &average);
    EXPECT_EQ(sum, 300u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(average, 150u);
    // A count at its maximum also forces a restart: 150 + 50 = 200, count 2, average 100.
    count = 0xFFFFFFFFu;
    SSTSCAN_AverageAdd(50, &sum, &count, &average);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(average, 100u);
}

// ---- Console ----------------------------------------------------------------------------------

std::string Line(const char* format, auto... values) {
    // Text longer than 199 characters is cut by snprintf.
    char line[200];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

TEST(SstConsole, StatusListsEachMemberTableOnce) {
    Boot();
    Set("SY_MainPower", 0);
    Set("AI_SystemPressure", 7);
    // Only Power and Exact have rows below the header. PowerAgain shares Power's member table, so
    // it is not listed again.
    const std::string header =
        Line("%-25s %-6s %-4s %-40s\n", "Status Group Name", "Status", "Rank", "Description");
    EXPECT_EQ(console_test::Run("status"),
              "Registered Status Groups\n" + kSep + "\n" + header + kSep + "\n" +
                  Line("%-25s %6u %4u %s (%s) at unexpected state\n", "Power", 35782u, 2u,
                       "PS2 AC power output", "SY_MainPower") +
                  Line("%-25s %6u %4u %s (%s) out of range: low=%lu, high=%lu, reading=%lu\n",
                       "Exact", 35783u, 1u, "System pressure", "AI_SystemPressure", 500ul, 500ul,
                       7ul) +
                  kSep + "\n" + kDone);
    Set("SY_MainPower", 1);
    Set("SY_&24V+", 0);
    EXPECT_NE(
        console_test::Run("status").find(Line("%-25s %6u %4u %s (%s) not detected\n", "Power",
                                              35780u, 1u, "+24 volt power presence", "SY_&24V+")),
        std::string::npos);
    // With no failing member, the row shows code 0, a blank rank and "Success".
    Set("SY_&24V+", 1);
    EXPECT_NE(console_test::Run("status").find(
                  Line("%-25s %6u %4s %-40s\n", "Power", 0u, " ", "Success")),
              std::string::npos);
}

TEST(SstConsole, GroupTables) {
    Boot();
    Set("SY_&12V+", 0);
    // SY_&24V+ is masked, which shows as '*'. SY_MainPower and AI_EngineTemp were never enabled,
    // so they show 'D'.
    Set("SY_&24V+", 1, 1);
    const char* head = "%-27s %-5s %9s %9s %9s %4s %9s\n";
    const std::string table =
        Line("%-25s %6u %4u %s (%s) not detected\n", "Power", 35781u, 1u, "+12 volt power presence",
             "SY_&12V+") +
        kSep + "\n" + Line(head, "IO name", "Bit", "Exp Val", "Unused", "Value", "Rank", "State") +
        Line(head, "", "Group", "Max Val", "Min Val", "", "", "") + kSep + "\n" +
        Line("%-25s %c %-5s %9lu %9s %9lu %4u %9u\n", "SY_&24V+", '*', "bit", 1ul, "N/A", 1ul, 1u,
             0u) +
        Line("%-25s %c %-5s %9lu %9s %9lu %4u %9u\n", "SY_&12V+", ' ', "bit", 1ul, "N/A", 0ul, 1u,
             35781u) +
        Line("%-25s %c %-5s %9lu %9s %9lu %4u %9u\n", "SY_MainPower", 'D', "bit", 1ul, "N/A", 1ul,
             2u, 0u) +
        Line("%-25s %c %-5s %9lu %9lu %9lu %4u %9u\n", "AI_EngineTemp", 'D', "group", 767ul, 277ul,
             522ul, 3u, 0u) +
        kSep + "\n";
    const std::string note = "Note: '*' --> flag is masked; 'D' --> flag option is disabled\n\n";
    EXPECT_EQ(console_test::Run("status 1"), table + note + kDone);
    // A group can be chosen by its listed number or by its name in any case, and both give the
    // same table.
    EXPECT_EQ(console_test::Run("status POWER"), table + note + kDone);
    const std::string all = console_test::Run("status all");
    // "status all" starts with the Power table followed by a blank line, and prints the note only
    // once, at the end.
    EXPECT_EQ(all.substr(0, table.size() + 1), table + "\n");
    EXPECT_EQ(all.substr(all.size() - note.size() - kDone.size()), note + kDone);
}

TEST(SstConsole, BadGroupNumbersAndNamesAreRefused) {
    Boot();
    // With three groups listed, valid numbers run from 1 to 3, so 0 and 4 are refused.
    for (const char* line : {"status 0", "status 4"}) {
        const std::string shown = console_test::Run(line);
        EXPECT_NE(shown.find("Invalid Status Group number '"), std::string::npos) << shown;
    }
    EXPECT_NE(console_test::Run("status Nobody").find("Status Group 'Nobody' Not Found"),
              std::string::npos);
}

// "mask" lists a flag only when it is masked ('*') or asserted ('!'), meaning its value differs
// from the expected one. "mask all" also lists disabled flags.
TEST(SstConsole, MaskListsMaskedAndAssertedFlags) {
    Boot();
    const std::string head = kSep + "\n###   Flag Name                 Description\n" + kSep + "\n";
    EXPECT_EQ(console_test::Run("mask"),
              head + "No flag masked or asserted\n" + kSep + "\n" + kDone);
    Set("SY_&12V+", 0);
    Set("SY_&24V+", 1);
    Set("SY_&5V+", 1);
    // Flag numbers are 1-based positions in g_sst.flags. Number 3 is SY_&12V+, which is listed as
    // asserted.
    EXPECT_EQ(console_test::Run("mask on 1 5"),
              "Mask 'SY_&24V+' set\nMask 'SY_&5V+' set\n" + kDone);
    EXPECT_EQ(
        console_test::Run("mask"),
        head + Line("%-3lu %c %-25.25s %.46s\n", 1ul, '*', "SY_&24V+", "+24 volt power presence") +
            Line("%-3lu %c %-25.25s %.46s\n", 3ul, '!', "SY_&12V+", "+12 volt power presence") +
            Line("%-3lu %c %-25.25s %.46s\n", 5ul, '*', "SY_&5V+", "+5 volt power presence") +
            kSep + "\nNote: '*' = Masked, '!' = Asserted\n" + kDone);
    const std::string all = console_test::Run("mask all");
    EXPECT_NE(
        all.find(Line("%-3lu %c %-25.25s %.46s\n", 2ul, 'D', "SY_&24VFuse", "+24 volt power fuse")),
        std::string::npos);
    EXPECT_NE(all.find(Line("%-3lu %c %-25.25s %.46s\n", 126ul, 'D', "AI_ChillerTemp",
                            "Chiller coolant temperature")),
              std::string::npos);
    EXPECT_NE(all.find("Note: '*' = Masked, '!' = Asserted, 'D' = Disabled\n"), std::string::npos);
    EXPECT_EQ(console_test::Run("mask off 5"), "Mask 'SY_&5V+' cleared\n" + kDone);
}

TEST(SstConsole, FlagNumbersAreCheckedBeforeAnythingChanges) {
    Boot();
    // Out-of-range and non-numeric numbers print no "Mask '" line. The loop then checks that no
    // flag's mask changed.
    for (const char* line : {"mask on 0", "mask on 127", "mask on x1"}) {
        const std::string shown = console_test::Run(line);
        EXPECT_EQ(shown.find("Mask '"), std::string::npos) << shown;
    }
    for (u16 i = 0; i < g_sst.flag_count; ++i) {
        EXPECT_EQ(g_sst.flags[i].mask, 0) << i;
    }
    EXPECT_EQ(SSTMOP_FlagNumberCheck("x", nullptr), MOP_NOT_CONVERTIBLE);
    uword value = 0;
    EXPECT_EQ(SSTMOP_FlagNumberCheck("0", &value), MOP_OUT_OF_RANGE);
    EXPECT_EQ(SSTMOP_FlagNumberCheck("127", &value), MOP_OUT_OF_RANGE);
    // Accepted numbers run from 1 up to flag_count, which is 126.
    EXPECT_EQ(SSTMOP_FlagNumberCheck("126", &value), MOP_CONVERTED);
    EXPECT_EQ(value, 126u);
}

// Two members fail before "mask on all". Masking every flag produces a single callback with code
// 0.
TEST(SstConsole, MaskAllMasksEveryFlagAndResolvesOnce) {
    Boot();
    Set("SY_&24V+", 0);
    Set("SY_MainPower", 0);
    Calls();
    EXPECT_EQ(console_test::Run("mask on all"), kDone);
    EXPECT_EQ(g_power->code, 0);
    EXPECT_EQ(Calls(), (Calls_{"Power:0"}));
    for (u16 i = 0; i < g_sst.flag_count; ++i) {
        EXPECT_EQ(g_sst.flags[i].mask, 1) << i;
    }
}

} // namespace
