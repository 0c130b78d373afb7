// Statistics: registration, report formats, posts reaching the report hook,
// timers, sensors, a full message pool skipping timer reports, and the
// console texts.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/ios/ios.h"
#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/sta/sta.h"
#include "framework/sta/sta_private.h"
#include "framework/vbs/vbs.h"
#include "support/console_harness.h"
#include "support/io_points.h"
#include "workstation/rif/rif.h"

namespace {

// Data type name lists end with nullptr. A sensor's list names its three summary values in the
// order they are reported.
const char* const kCountTypes[] = {"Count", nullptr};
const char* const kTimeTypes[] = {"Time", nullptr};
const char* const kSensorTypes[] = {"Average", "Minimum", "Maximum", nullptr};

// clang-format off
const StaStatisticDef kTable[] = {
    {10, STA_COUNT, nullptr, "Plates", 0, nullptr, kCountTypes},
    {11, STA_TIME, nullptr, "Exposure", 2, nullptr, kTimeTypes},
    {12, STA_VALUE, "mm", "Width", 0, nullptr, kCountTypes},
    {13, STA_VALUE, nullptr, "Bare", 0, nullptr, kCountTypes},
    {14, STA_ASENS, nullptr, "Engine temperature", 3, "AI_EngineTemp", kSensorTypes},
    {0, STA_END, nullptr, nullptr, 0, nullptr, nullptr},
};
// clang-format on

// 50 more time statistics, ids 100..149, to fill every timer slot.
StaStatisticDef g_timers[51];

// code is the report code. data holds the payload that follows the RIF header, length bytes long.
struct Report {
    u16 code;
    std::vector<u8> data;
};
std::vector<Report> g_reports;

// The hook copies the payload past the header and then frees the message buffer.
void Hook(u16 code, void* buffer, u16 length) {
    const u8* data = static_cast<const u8*>(buffer) + RIF_BUFFER_HEADER_BYTES;
    g_reports.push_back({code, std::vector<u8>(data, data + length)});
    RIF_MsgMFree(buffer);
}

u16 g_registered;
u16 g_again;

// kTable is registered twice. The second result goes to g_again, so that the duplicate error can
// be checked.
void Boot() {
    console_test::Boot({}, [] {
        MSG_Initialize();
        IOS_ModeSet(2);
        IOS_Initialize();
        RIF_Initialize(20);
        STA_Initialize();
        for (u32 i = 0; i < 50; ++i) {
            // The timer rows are filled in during start-up, just before they are registered.
            g_timers[i] = {100 + i, STA_TIME, nullptr, "Timer", 0, nullptr, kTimeTypes};
        }
        g_timers[50] = {0, STA_END, nullptr, nullptr, 0, nullptr, nullptr};
        g_registered = STA_StatisticsRegister(kTable);
        STA_StatisticsRegister(g_timers);
        g_again = STA_StatisticsRegister(kTable);
        STA_ReportHookSet(Hook);
        VBS_Initialize();
    });
}

// The values of a report, as texts.
std::vector<std::string> Values(const Report& r) {
    std::vector<std::string> values;
    std::size_t at = 3;
    for (u8 i = 0; i < r.data[2]; ++i) {
        const u8 length = r.data[at + 2];
        values.emplace_back(r.data.begin() + at + 3, r.data.begin() + at + 3 + length);
        at += 3u + length;
    }
    return values;
}

// The id is the payload's first two bytes, high byte first.
u32 Id(const Report& r) {
    return (r.data[0] << 8) | r.data[1];
}

// The reports since the last call, but the sensor's (it reports every few
// seconds on its own).
std::vector<Report> Reports() {
    std::vector<Report> reports;
    for (Report& r : g_reports) {
        if (Id(r) != 14) {
            reports.push_back(std::move(r));
        }
    }
    g_reports.clear();
    return reports;
}

u16 InTask(std::function<u16()> call) {
    u16 result = 0;
    console_test::InTask([&] { result = call(); });
    return result;
}

TEST(StaRegistration, DuplicatesAndDataTypes) {
    Boot();
    EXPECT_EQ(g_registered, 0);
    EXPECT_EQ(ERR_ParamErrorCodeGet(g_again), STA_ALREADY_REGISTERED);
    EXPECT_EQ(STA_StatisticsRegister(nullptr), STA_BAD_PARAMETER);
    u16 length = 0;
    char name[32];
    ASSERT_EQ(STA_DataTypeNameGet(0, &length, name), 0);
    EXPECT_STREQ(name, "Raw");
    ASSERT_EQ(STA_DataTypeNameGet(1, &length, name), 0);
    EXPECT_STREQ(name, "String"); // STA's own first statistic
    EXPECT_EQ(length, 6);
    u16 index = 0;
    EXPECT_EQ(STA_DataTypeRegister("Count", &index), 0);
    EXPECT_EQ(STA_DataTypeRegister("Count", &index), 0);
    EXPECT_EQ(index, 3); // after "String" and "Time"
    EXPECT_EQ(STA_DataTypeNameGet(50, &length, name), STA_DATA_TYPE_RANGE);
    StaNode* node = nullptr;
    EXPECT_EQ(ERR_ParamErrorCodeGet(STA_StatisticFind(99, &node)), STA_NOT_REGISTERED);
}

TEST(StaReports, ValueTextsByType) {
    Boot();
    const struct {
        u32 id;
        s32 value;
        const char* text;
    } cases[] = {
        {10, -7, "-7"},
        {11, 3723456, "1:02:03.456"},
        {12, 210, "210 mm"},
        {13, 42, "42"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InTask([&] { return STA_CounterUpdate(c.id, &c.value); }), 0);
        console_test::Advance(1);
        const std::vector<Report> reports = Reports();
        ASSERT_EQ(reports.size(), 1u) << c.id;
        EXPECT_EQ(reports[0].code, STA_REPORT_CODE);
        EXPECT_EQ(Id(reports[0]), c.id);
        EXPECT_EQ(Values(reports[0]), std::vector<std::string>{c.text}) << c.id;
    }
    // Disabled reports are not sent.
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    // "stats disable" needs developer access. After it, an update sends no report.
    EXPECT_EQ(console_test::Run("stats disable"), "*** Command Complete\n");
    InTask([] { return STA_CounterUpdate(10, nullptr); });
    console_test::Advance(1);
    EXPECT_TRUE(Reports().empty());
}

TEST(StaReports, ALongTextIsCutToItsRecord) {
    Boot();
    const std::string text(245, 'x');
    EXPECT_EQ(InTask([&] { return STA_CounterUpdate(1, text.c_str()); }), 0);
    console_test::Advance(1);
    const std::vector<Report> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    // The 245-character text is cut to MSG_STRING_TEXT - 1 characters.
    EXPECT_EQ(Values(reports[0]), std::vector<std::string>{std::string(MSG_STRING_TEXT - 1, 'x')});
    // The "event" command posts statistic 1.
    console_test::Run("event hello");
    console_test::Advance(1);
    const std::vector<Report> event = Reports();
    ASSERT_EQ(event.size(), 1u);
    // Statistic 1 comes out as id 0x0001 with one value: a header of 0, 1 and length 5, followed
    // by "hello".
    EXPECT_EQ(event[0].data, (std::vector<u8>{0, 1, 1, 0, 1, 5, 'h', 'e', 'l', 'l', 'o'}));
}

TEST(StaReports, AValueWithoutRoomEndsTheReport) {
    Boot();
    StaNode* node = nullptr;
    ASSERT_EQ(STA_StatisticFind(10, &node), 0);
    // A report of 82 values: 81 take the 243 bytes at 3 each ("0" does not fit).
    const u16 count = node->count;
    node->count = 82;
    std::vector<s32> values(82, 0);
    u8 data[RIF_BUFFER_DATA_BYTES] = {};
    u16 length = 0;
    // 82 values do not fit in one report, so formatting fails with STA_BAD_PARAMETER.
    EXPECT_EQ(STA_ReportFormat(node, values.data(), data, &length), STA_BAD_PARAMETER);
    node->count = 60;
    EXPECT_EQ(STA_ReportFormat(node, values.data(), data, &length), 0);
    // Each zero value takes 4 bytes, a 3-byte header plus "0", so 3 + 60 × 4 = 243.
    EXPECT_EQ(length, 3 + 60 * 4);
    // The node belongs to the registered table, so its count is restored for the other steps.
    node->count = count;
}

// A report says so at debug level, a failed one at expert level.
TEST(StaReports, ReportLinesPassTheLevelFilterAtTheirLevels) {
    Boot();
    StaNode* node = nullptr;
    ASSERT_EQ(STA_StatisticFind(10, &node), 0);
    const std::vector<s32> values(82, 0);
    const std::string sent = "D STA:       Statistic event report, ID=10\n";
    const std::string failed = "E STA:     Statistic ID=10 report FAILED with status=" +
                               std::to_string(STA_BAD_PARAMETER) + "\n";
    const struct {
        u16 level;
        std::string shown;
    } cases[] = {
        {VBS_LEVEL_CUSTOMER, ""},
        {VBS_LEVEL_SERVICE, ""},
        {VBS_LEVEL_EXPERT, failed},
        {VBS_LEVEL_DEBUG, sent + failed},
    };
    for (const auto& c : cases) {
        const std::string shown = console_test::InTask([&] {
            VBS_SubsystemLevelSet(STA_SUBSYSTEM_ID, c.level);
            STA_EventReport(node, values.data());
            const u16 count = node->count;
            node->count = 82; // more values than a report holds
            STA_EventReport(node, values.data());
            node->count = count;
        });
        EXPECT_EQ(shown, c.shown) << c.level;
    }
    // Each of the four levels sends one good report. A failed report is never sent.
    EXPECT_EQ(Reports().size(), 4u); // the good ones, whatever the level
}

TEST(StaTimers, StartStopAndSlots) {
    Boot();
    // Statistic 10 is a count, so it cannot be run as a timer.
    EXPECT_EQ(InTask([] { return STA_TimerStart(10); }), STA_WRONG_TYPE);
    EXPECT_EQ(InTask([] { return STA_TimerStart(2); }), 0);
    console_test::Advance(30);
    EXPECT_EQ(InTask([] { return STA_TimerStart(2); }), 0); // left running
    console_test::Advance(10);
    EXPECT_EQ(InTask([] { return STA_TimerStop(2); }), 0);
    EXPECT_EQ(InTask([] { return STA_TimerStop(2); }), 0); // stopped: nothing
    console_test::Advance(1);
    std::vector<Report> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    // The 40 ticks between the first start and the stop show as 2.000 s. The second start did not
    // restart the timer.
    EXPECT_EQ(Values(reports[0]), std::vector<std::string>{"0:00:02.000"});
    // A running timer with a period reports every period.
    EXPECT_EQ(InTask([] { return STA_TimerStart(11); }), 0);
    // Exposure has period 2, and 81 ticks span two 40-tick (2 s) periods, so it reports twice.
    console_test::Advance(81);
    EXPECT_EQ(Reports().size(), 2u);
    InTask([] { return STA_TimerCancel(11); });
    // Statistic 11 is cancelled and statistic 2 is stopped, so these 50 timers take every slot and
    // one more start gets STA_NO_RESOURCE.
    for (u32 id = 100; id < 150; ++id) {
        EXPECT_EQ(InTask([id] { return STA_TimerStart(id); }), 0) << id;
    }
    EXPECT_EQ(InTask([] { return STA_TimerStart(2); }), STA_NO_RESOURCE);
}

TEST(StaTimers, AReportWithoutAFreeMessageIsSkipped) {
    Boot();
    EXPECT_EQ(InTask([] { return STA_TimerStart(11); }), 0);
    console_test::Advance(2);
    std::vector<MsgRecord*> taken;
    console_test::InTask([&taken] {
        MsgPoolInfo pools = {};
        MSG_PoolInfoGet(&pools);
        // Every free message is requested, leaving the pool empty while the timer runs.
        taken.resize(pools.msg_free);
        for (MsgRecord*& msg : taken) {
            MSG_Request(&msg);
        }
    });
    console_test::Advance(80); // two periods pass with the pool empty
    // Each period that passes without a free message is counted as skipped and not retried.
    EXPECT_EQ(g_sta.skipped_posts, 2u);
    console_test::InTask([&taken] {
        for (MsgRecord* msg : taken) {
            MSG_Release(msg);
        }
    });
    console_test::Advance(21);
    EXPECT_EQ(Reports().size(), 1u);
}

TEST(StaSensors, SummariesOfSamplesAndFlushesAtMostEveryFiveSeconds) {
    Boot();
    const u16 samples[] = {300, 500, 400};
    for (u16 value : samples) {
        // One sample is taken in each 22-tick step. The report gives average 400, minimum 300 and
        // maximum 500, in kSensorTypes order.
        io_points::AnalogSet("AI_EngineTemp", value);
        console_test::Advance(22);
    }
    std::vector<Report> reports;
    reports.swap(g_reports);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(Id(reports[0]), 14u);
    EXPECT_EQ(Values(reports[0]), (std::vector<std::string>{"400", "300", "500"}));
    console_test::Advance(40); // two more samples, and more than 5 s since start
    // The first flush sends a report. The second, one tick later, sends nothing, because flushes
    // are at most five seconds apart.
    InTask([] { return STA_SensorStatsFlush(); });
    console_test::Advance(1);
    InTask([] { return STA_SensorStatsFlush(); });
    console_test::Advance(1);
    EXPECT_EQ(g_reports.size(), 1u);
}

TEST(StaConsole, Texts) {
    Boot();
    const std::string list = console_test::Run("list stats");
    const std::string dashes(40, '-');
    // The header is three lines of 41 characters each: dashes, the column titles and dashes.
    EXPECT_EQ(list.substr(0, 3 * 41 + 0),
              dashes + "\n  ID   Type  Units  Period   Description\n" + dashes + "\n");
    char line[100];
    std::snprintf(line, sizeof line, "%4lu   %s %6s %6lu   %s\n", 1ul, "?", "      ", 0ul,
                  "User defined statistic");
    EXPECT_NE(list.find(line), std::string::npos) << list;
    std::snprintf(line, sizeof line, "%4lu   %s %6s %6lu   %s\n", 12ul, "Value", "mm", 0ul,
                  "Width");
    EXPECT_NE(list.find(line), std::string::npos) << list;
    // "stats" is denied until the access level is raised to developer.
    EXPECT_EQ(console_test::Run("stats"), "Error: Access denied.\n\n");
    MOP_AccessLevelSet(MOP_ACCESS_DEVELOPER);
    EXPECT_EQ(console_test::Run("stats"), "Statistics reports are enabled\n*** Command Complete\n");
    console_test::Run("stats disable");
    EXPECT_EQ(console_test::Run("stats"),
              "Statistics reports are disabled\n*** Command Complete\n");
    // The first 122 characters are two 41-character dash lines, the 24-character title line and
    // the 16-character row for index 0, "Raw".
    EXPECT_EQ(console_test::Run("list datatypes").substr(0, 122),
              std::string(40, '-') + "\n  Index     Description\n" + std::string(40, '-') +
                  "\n    0       Raw\n");
}

} // namespace
