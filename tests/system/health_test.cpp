// The health monitor of the booted firmware: the health table, deadlines
// held off until every subsystem is ready, a missed deadline or an error
// report ending the process, and the "hlt" console.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "framework/hlt/hlt.h"
#include "support/firmware.h"
#include "system/console_command.h"

namespace {

using console_command::BootQuiet;
using console_command::kDone;

constexpr auto Command = console_command::Run;

std::string Row(unsigned id, const char* description) {
    char row[100];
    std::snprintf(row, sizeof row, "%5u %-26s%5u %-40.40s\n", id, description, 0u, "Success");
    return row;
}

TEST(SystemHealth, AnIdleFirmwareKeepsReportingForTenMinutes) {
    BootQuiet();
    char header[100];
    std::snprintf(header, sizeof header, "%-6s%-26s%-6s%-37s\n", "Id", "Element Description",
                  "Code", "Status Description");
    char sst[100];
    std::snprintf(sst, sizeof sst, "%5u %-10s%-16s%5u %-40.40s\n", 68u, "Subsystem ", "SST", 0u,
                  "Success");
    char dpc[100];
    std::snprintf(dpc, sizeof dpc, "%5u %-10s%-16s%5u %-40.40s\n", 13u, "Subsystem ", "DPC", 0u,
                  "Success");
    std::string dashes(79, '-');
    dashes += '\n';
    std::string table = header;
    for (const std::string& part :
         {dashes, std::string(sst), Row(1000, "Board Temperature"), Row(1001, "MSG/RIF Resources"),
          Row(1003, "Stack Resources"), std::string(dpc), dashes,
          std::string("No more health entries.\n"), kDone}) {
        table += part;
    }
    EXPECT_EQ(Command("hlt status"), table);
    firmware_test::Advance(20 * 60 * 10);
    EXPECT_EQ(HLT_HealthStatusGet(), 0);
    EXPECT_EQ(Command("hlt status"), table);
    EXPECT_EQ(Command("hlt status system"), "System Status:  Ready\n" + kDone);
}

} // namespace
