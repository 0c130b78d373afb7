// The debris collection options: the decisions of the POC nozzle check and
// of the PACC monitor on pressures and flows, in the booted firmware.

#include <gtest/gtest.h>

#include <string>

#include "product/deb/deb_private.h"
#include "support/firmware.h"

namespace {

// The group's defaults, as DEB keeps them (Pa and SCMH x 1000).
void DefaultThresholds() {
    DebParameters& p = DEBDATA_Parameters;
    p.PressZero = 125;
    p.PressMaxNozzle = 4977;
    p.PressMaxBellmouth = 24880;
    p.PressMaxDiffBell = 2490;
    p.FlowZero = 30000;
    p.FlowLow = 65000;
    p.FlowMin = 71000;
    p.FlowMarginal = 76000;
    p.FlowMaxDiff = 8500;
    p.PartFilterLatch = 0;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// What the firmware printed since the last take, once its output is out.
std::string Printed() {
    firmware_test::RunUntilIdle();
    return firmware_test::ConsoleTake();
}

struct PocCase {
    s32 pascal;
    s32 flow;
    bool latch;
    u16 expected;
};

TEST(DebPocNozzleCheck, RowsInOrderAndTheAlmostFullWarningOncePerRun) {
    firmware_test::Boot();
    DefaultThresholds();
    firmware_test::ConsoleTake();
    const PocCase cases[] = {
        {-126, 80000, false, DEB_ERR_NOZZLE_SENSOR},
        {-125, 80000, false, 0},
        {4978, 80000, false, DEB_ERR_NOZZLE_BLOCKED},
        {4977, 29999, false, DEB_ERR_NO_FLOW},
        {0, 30000, false, DEB_ERR_FLOW_LOW},
        {0, 64999, false, DEB_ERR_FLOW_LOW},
        {0, 76000, true, DEB_ERR_FILTER_FULL}, // latched: full up to the marginal flow
        {0, 71000, true, DEB_ERR_FILTER_FULL},
        {0, 76001, false, 0}, // above the marginal flow: silent
    };
    for (const PocCase& c : cases) {
        DEBDATA_Parameters.PartFilterLatch = c.latch ? 1 : 0;
        EXPECT_EQ(DEB_PocFlowCheck(c.pascal, c.flow), c.expected) << c.pascal << " Pa " << c.flow;
    }
    EXPECT_EQ(Count(Printed(), "Unsolicited Message 43009"), 0u);

    // At the marginal flow the filter is almost full: one warning per run.
    EXPECT_EQ(DEB_PocFlowCheck(0, 76000), 0);
    EXPECT_EQ(DEB_PocFlowCheck(0, 71000), 0);
    EXPECT_EQ(Count(Printed(), "Unsolicited Message 43009"), 1u);
}

struct PaccCase {
    DEB_PaccReadings readings; // nozzle, nozzle flow, bellmouth, differential, cabinet flow
    bool latch;
    u16 expected;
};

TEST(DebPaccMonitor, RowsInOrder) {
    firmware_test::Boot();
    DefaultThresholds();
    firmware_test::ConsoleTake();
    const PaccCase cases[] = {
        {{1000, 90000, 1000, 1000, 90000}, false, 0},
        {{1000, 90000, 1000, -126, 90000}, false, DEB_ERR_CABINET_SENSORS},
        {{1000, 90000, 1000, 2491, 90000}, false, DEB_ERR_CABINET_SENSORS},
        {{1000, 90000, 24881, 1000, 90000}, false, DEB_ERR_CABINET_SENSORS},
        {{1000, 90000, -126, 1000, 90000}, false, DEB_ERR_CABINET_SENSORS},
        {{-126, 90000, 1000, 1000, 90000}, false, DEB_ERR_NOZZLE_SENSOR},
        {{4978, 90000, 1000, 1000, 70999}, false, DEB_ERR_NOZZLE_BLOCKED},
        {{4978, 90000, 1000, 1000, 90000}, false, 0}, // blocked only without cabinet flow
        {{1000, 29999, 1000, 1000, 40000}, false, DEB_ERR_HOSE_DISCONNECTED},
        {{1000, 60000, 1000, 1000, 70000}, false, DEB_ERR_PARTIAL_BLOCKAGE},
        {{1000, 29999, 1000, 1000, 29999}, false, DEB_ERR_CABINET_POWER},
        {{1000, 65000, 1000, 1000, 65000}, false, DEB_ERR_FLOW_LOW},
        {{1000, 70000, 1000, 1000, 65000}, false, DEB_ERR_FLOW_LOW},
        {{1000, 76000, 1000, 1000, 80000}, true, DEB_ERR_FILTER_FULL},
    };
    for (const PaccCase& c : cases) {
        DEBDATA_Parameters.PartFilterLatch = c.latch ? 1 : 0;
        const DEB_PaccReadings& r = c.readings;
        EXPECT_EQ(DEB_PaccFlowCheck(r), c.expected)
            << r.nozzle << " " << r.nozzle_flow << " " << r.bellmouth << " " << r.differential
            << " " << r.cabinet_flow;
    }
    const std::string printed = Printed();
    EXPECT_NE(printed.find("Differential (-126) pressure out of range (-125 to 2490)\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Nozzle flow below marginal\n"), std::string::npos) << printed;
    EXPECT_EQ(Count(printed, "Unsolicited Message"), 0u) << printed;
}

TEST(DebPaccMonitor, WarningsAreReportedOncePerRunAndKeepItRunning) {
    firmware_test::Boot();
    DefaultThresholds();
    firmware_test::ConsoleTake();
    // The cabinet draws more than the nozzle, both flows above the minimum.
    const DEB_PaccReadings leak = {1000, 80000, 1000, 1000, 90000};
    EXPECT_EQ(DEB_PaccFlowCheck(leak), 0);
    EXPECT_EQ(DEB_PaccFlowCheck(leak), 0);
    // One flow at the marginal level: the filter is almost full.
    const DEB_PaccReadings marginal = {1000, 80000, 1000, 1000, 76000};
    EXPECT_EQ(DEB_PaccFlowCheck(marginal), 0);
    EXPECT_EQ(DEB_PaccFlowCheck(marginal), 0);
    const std::string printed = Printed();
    EXPECT_EQ(Count(printed, "Unsolicited Message 43015"), 1u) << printed;
    EXPECT_EQ(Count(printed, "Unsolicited Message 43009"), 1u) << printed;
}

} // namespace
