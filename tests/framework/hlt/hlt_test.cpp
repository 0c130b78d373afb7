// The health monitor: registration rules, deadlines enforced only once every
// subsystem is ready, the restart on a missed deadline or an error report,
// and low-resource warnings given once.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/hlt/hlt.h"
#include "framework/hlt/hlt_private.h"
#include "framework/msg/msg.h"
#include "framework/prd/prd.h"
#include "framework/vbs/vbs.h"
#include "host/console.h"
#include "support/console_harness.h"

namespace {

constexpr u16 kWatched = 200;

void Nothing() {}

// The watched subsystem in the registry, so that the shut-down names it.
constexpr SubsystemInfo kWatchedInfo = {"WCH", kWatched, "Watched", 1, 0, 0};

// Boots with subsystem 200 registered ready (status 0, period 100 ticks),
// `named` also in the registry; the verbose levels start up after
// everything else, as in the firmware.
void Boot(u16 status = 0, bool named = false) {
    // The start-up lambda captures nothing, so Boot's arguments reach it through these statics,
    // which are set again before each boot.
    static u16 s_status;
    static bool s_named;
    s_status = status;
    s_named = named;
    console_test::Boot({}, [] {
        MSG_Initialize();
        // The registry entry is added only when asked for, so that the shut-down lines can name
        // the subsystem "WCH".
        if (s_named)
            PRD_SubsystemInfoRegister(&kWatchedInfo);
        HLT_SubsystemRegister(kWatched, s_status, 100, Nothing);
        HLT_Initialize();
        VBS_Initialize();
    });
}

// The health monitor's verbose level.
void Level(u16 level) {
    console_test::InTask([level] { VBS_SubsystemLevelSet(HLT_SUBSYSTEM_ID, level); });
}

// This runs `call` inside the task and hands back the u16 status it returned, so the tests can
// compare results directly.
u16 InTask(std::function<u16()> call) {
    u16 result = 0;
    console_test::InTask([&] { result = call(); });
    return result;
}

// Reports in every 50 ticks for `ticks` ticks.
void KeepReporting(unsigned ticks) {
    // With t stepping by 50, KeepReporting(1000) sends 20 reports. Each one comes at half the
    // 100-tick period, so the deadline is never missed while this runs.
    for (unsigned t = 0; t < ticks; t += 50) {
        console_test::Advance(50);
        InTask([] { return HLT_SubsystemReport(kWatched, 0); });
    }
}

TEST(HltRegistration, RefusesBadArgumentsAndListsElementsInOrder) {
    Boot();
    console_test::Advance(1); // the start-up phase is over: requests go to the task
    // An id of 256 is refused, while ids 200 and 7 are taken on the lines below.
    EXPECT_EQ(InTask([] { return HLT_SubsystemRegister(256, 0, 100, Nothing); }),
              HLT_INVALID_PARAMETERS);
    EXPECT_EQ(InTask([] { return HLT_SubsystemRegister(1, 0, 100, nullptr); }),
              HLT_INVALID_PARAMETERS);
    EXPECT_EQ(InTask([] { return HLT_SubsystemReport(300, 0); }), HLT_INVALID_PARAMETERS);
    // The status is 0 because Boot registered the subsystem with status 0.
    EXPECT_EQ(InTask([] { return HLT_SubsystemStatusGet(kWatched); }), 0);
    EXPECT_EQ(InTask([] { return HLT_SubsystemStatusGet(7); }), HLT_SUBSYSTEM_NOT_REGISTERED);
    // A report for an unknown id is taken silently.
    EXPECT_EQ(InTask([] { return HLT_SubsystemReport(7, 0); }), 0);
    // Registering again updates; the period is rounded up to 10 ticks.
    EXPECT_EQ(InTask([] { return HLT_SubsystemRegister(kWatched, 0, 95, Nothing); }), 0);
    // One tick lets the queued re-registration take effect before the entry is read directly. A
    // period of 95 is rounded up to 100.
    console_test::Advance(1);
    EXPECT_EQ(HLT_EntryFind(kWatched)->period, 100u);
    std::vector<u16> ids;
    InTask([&ids] {
        u16 id = 0;
        const char* description = nullptr;
        u16 status = 0;
        // The walk stops at the first nonzero return. The watched id 200 comes first, ahead of the
        // built-in elements 1000, 1001 and 1003.
        for (u16 r = HLT_FirstElementGet(&id, &description, &status); r == 0;
             r = HLT_NextElementGet(&id, &description, &status)) {
            ids.push_back(id);
        }
        return 0;
    });
    EXPECT_EQ(ids, (std::vector<u16>{kWatched, 1000, 1001, 1003}));
}

// The console goes to standard error from here on, so a death test sees it.
void ConsoleToStderr() {
    // EXPECT_EXIT matches only standard error, so standard output is sent there and the console
    // capture is ended. The shut-down lines then reach the matcher.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    HOST_ConsoleCaptureEnd();
}

// The marker is written before the silence. The pattern requires it to come before the failure,
// which proves the process lived through the 1000 ticks of reporting. The 150 silent ticks then
// pass the 100-tick deadline.
void MissDeadlineAfterReporting() {
    Boot(0, true);
    Level(VBS_LEVEL_EXPERT);
    KeepReporting(1000);
    std::fputs("-- still running --\n", stderr);
    ConsoleToStderr();
    console_test::Advance(150);
}

// A missed deadline ends the process with code 1. At expert level the shut-down lines name WCH,
// and a closing line says the subsystem timed out.
TEST(HltDeathTest, AMissedDeadlineEndsTheProcess) {
    EXPECT_EXIT(
        MissDeadlineAfterReporting(), ::testing::ExitedWithCode(1),
        "-- still running --\n(.|\n)*S HLT:   Subsystem 200 failed to report to HLT on "
        "time\nC HLT: System shutdown is in progress.\nC HLT: System will reset after "
        "shutdown.\nE HLT:     Shutting down subsystem WCH\n(.|\n)*Subsystem 200 timed out");
}

void StartingUpThenReady() {
    // Status HLT_STARTING_UP is kept through 2000 silent ticks without the process ending.
    // Re-registering with status 0 arms the deadline, and the next 150 silent ticks end the
    // process.
    Boot(HLT_STARTING_UP);
    Level(VBS_LEVEL_SERVICE);
    console_test::Advance(2000); // nobody reports: starting up holds every deadline off
    EXPECT_EQ(InTask([] { return HLT_SubsystemStatusGet(kWatched); }), HLT_STARTING_UP);
    std::fputs("-- held off --\n", stderr);
    InTask([] { return HLT_SubsystemRegister(kWatched, 0, 100, Nothing); });
    ConsoleToStderr();
    console_test::Advance(150);
}

TEST(HltDeathTest, StartingUpHoldsDeadlinesOffUntilRegisteredReady) {
    EXPECT_EXIT(StartingUpThenReady(), ::testing::ExitedWithCode(1),
                "-- held off --\n(.|\n)*S HLT:   Subsystem 200 failed to report to HLT on time\n");
}

void ReportError() {
    Boot();
    Level(VBS_LEVEL_SERVICE);
    KeepReporting(100);
    ConsoleToStderr();
    // The nonzero code 12345 is reported two reports into a healthy run. The process then exits
    // with code 0, where a missed deadline gives 1, and the message says QRB will reset.
    InTask([] { return HLT_SubsystemReport(kWatched, 12345); });
    console_test::Advance(50);
    std::fputs("-- still running --\n", stderr);
}

TEST(HltDeathTest, AnErrorReportShutsDownAndRestarts) {
    EXPECT_EXIT(
        ReportError(), ::testing::ExitedWithCode(0),
        "S HLT:   Subsystem 200 reported to HLT with error code 12345\n"
        "C HLT: System shutdown is in progress.\nC HLT: QRB will reset after shutdown...\n");
}

TEST(HltResources, ALowResourceIsReportedOnce) {
    Boot();
    Level(VBS_LEVEL_SERVICE);
    // The same record is passed on each call, so it remembers that the warning has already been
    // given. With 100 in total, 20 left is not low, 19 warns with "19% remaining", and 5 is lower
    // still but returns 0 and shows nothing.
    HltResource resource = {20, 0};
    const struct {
        u32 remaining;
        u16 result;
        const char* shown;
    } cases[] = {
        {20, 0, ""},
        {19, HLT_RESOURCE_LOW, "S HLT:   Pool:  Resource Pool Low - 19% remaining\n"},
        {5, 0, ""},
    };
    for (const auto& c : cases) {
        u16 result = 0;
        const std::string shown = console_test::InTask([&] {
            result = HLT_ResourceCheck(&resource, 100, c.remaining, "Pool", "Resource Pool Low");
        });
        EXPECT_EQ(result, c.result) << c.remaining;
        EXPECT_EQ(shown, c.shown) << c.remaining;
    }
}

TEST(HltResources, TheMessagePoolWarningComesOnceAtItsLowestFreeCount) {
    Boot();
    Level(VBS_LEVEL_SERVICE);
    // Taking all but 29 messages and giving them back lowers the pool's lowest free count to 29.
    // The check then reports this as 19% remaining, once: the second call returns 0.
    std::vector<MsgRecord*> taken(MSG_MESSAGES_MAX - 29);
    console_test::InTask([&taken] {
        for (MsgRecord*& msg : taken) {
            MSG_Request(&msg);
        }
        for (MsgRecord* msg : taken) {
            MSG_Release(msg);
        }
    });
    u16 first = 0;
    u16 second = 0;
    const std::string shown = console_test::InTask([&] {
        first = HLT_PoolCheck(1001, 0, 0);
        second = HLT_PoolCheck(1001, 0, 0);
    });
    EXPECT_EQ(first, HLT_RESOURCE_LOW);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(shown, "S HLT:   MSG Messages:  Resource Pool Low - 19% remaining\n");
}

// Each verbose line at its own level: the resource warning at service, the
// shut-down of a subsystem at expert; the user level lets them through too.
TEST(HltVerbose, LinesPassTheLevelFilterAtTheirLevels) {
    Boot(0, true);
    const std::string warning = "S HLT:   Pool:  Low - 10% remaining\n";
    const std::string shutdown = "E HLT:     Shutting down subsystem WCH\n";
    // Each case is a subsystem level paired with a user level. With the subsystem level off, a
    // user level of expert shows nothing. At customer level, the same user level shows both lines.
    const struct {
        u16 subsystem_level;
        u16 user_level;
        std::string shown;
    } cases[] = {
        {VBS_LEVEL_CUSTOMER, VBS_ALWAYS, ""},
        {VBS_LEVEL_SERVICE, VBS_ALWAYS, warning},
        {VBS_LEVEL_EXPERT, VBS_ALWAYS, warning + shutdown},
        {VBS_LEVEL_DEBUG, VBS_ALWAYS, warning + shutdown},
        {VBS_LEVEL_OFF, VBS_EXPERT, ""},
        {VBS_LEVEL_CUSTOMER, VBS_EXPERT, warning + shutdown},
    };
    for (const auto& c : cases) {
        Level(c.subsystem_level);
        console_test::InTask([&c] { VBS_UserLevelSet(c.user_level); });
        const std::string shown = console_test::InTask([] {
            // A fresh record each pass lets the once-only warning appear again in every case.
            HltResource resource = {20, 0};
            HLT_ResourceCheck(&resource, 100, 10, "Pool", "Low");
            HLT_SubsystemsShutdown();
        });
        EXPECT_EQ(shown, c.shown) << c.subsystem_level << " " << c.user_level;
    }
}

TEST(HltConsole, StatusTableAndLines) {
    // Status HLT_STARTING_UP keeps the 20 silent ticks from ending the process. Row 200 shows its
    // code as 36811 with the starting-up description.
    Boot(HLT_STARTING_UP); // no deadline while it starts up
    console_test::Advance(20);
    const std::string dashes(79, '-');
    char header[100];
    std::snprintf(header, sizeof header, "%-6s%-26s%-6s%-37s\n", "Id", "Element Description",
                  "Code", "Status Description");
    char row[100];
    std::string rows;
    std::snprintf(row, sizeof row, "%5u %-26s%5u %-40.40s\n", 200u, "Subsystem Health Entry",
                  36811u, "The system/subsystem is starting up");
    rows += row;
    std::snprintf(row, sizeof row, "%5u %-26s%5u %-40.40s\n", 1000u, "Board Temperature", 0u,
                  "Success");
    const std::string table = console_test::Run("hlt status");
    // The compared prefix is the header, then 79 dashes and a newline (80 characters), then row
    // 200.
    EXPECT_EQ(table.substr(0, std::string(header).size() + 80 + rows.size()),
              std::string(header) + dashes + "\n" + rows);
    EXPECT_TRUE(table.ends_with(dashes + "\nNo more health entries.\n*** Command Complete\n"))
        << table;
    EXPECT_EQ(console_test::Run("hlt status ws"),
              "HLT Firmware Error - ErrorCode = 36815\n*** Command Complete\n");
    EXPECT_EQ(console_test::Run("hlt status system"),
              "System Status:  Ready\n*** Command Complete\n");
    // Together with the 20 ticks already passed, 72020 ticks show as 1:00:01, that is 3601 seconds
    // at 20 ticks a second.
    console_test::Advance(20 * 3600);
    EXPECT_EQ(console_test::Run("hlt uptime"),
              "System Uptime (Hours:Minutes:Seconds) - 1:00:01\n*** Command Complete\n");
}

} // namespace
