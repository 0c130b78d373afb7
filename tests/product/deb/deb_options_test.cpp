// The debris collection options: the decisions of the POC nozzle check and
// of the PACC monitor on pressures and flows, and the options run by the
// debris task in the firmware booted with their hardware options (in
// simulation, where the sensors read their simulation values while the
// blower runs).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/ibm/ibm.h"
#include "board/ibm/ibm_private.h"
#include "deb_options_fixture.h"
#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "product/deb/deb.h"
#include "product/deb/deb_private.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"

namespace {

using deb_fixture::Count;

constexpr u16 NO_ANSWER = 0xFFFF;

// What the firmware printed since the last take, once its output is out.
std::string Printed() {
    firmware_test::RunUntilIdle();
    return firmware_test::ConsoleTake();
}

bool StoredLatch() {
    u8 latch = 0xFF;
    EXPECT_EQ(PRM_ParameterGet(DEB_PART_FILTER_LATCH_KEY, &latch, sizeof latch), 0);
    EXPECT_EQ(latch, DEBDATA_Parameters.PartFilterLatch) << "the copy follows the stored value";
    return latch != 0;
}

// ---- Decisions ----------------------------------------------------------------------------------

// One step of a sequence: the latch carries over from step to step.
struct PocStep {
    s32 pascal;
    s32 flow;
    u16 expected;
    bool latch_after;
};

TEST(DebPocNozzleCheck, RowsInOrderWithTheFilterFullLatch) {
    firmware_test::Boot();
    firmware_test::ConsoleTake();
    ASSERT_FALSE(StoredLatch());
    const PocStep steps[] = {
        {-126, 80000, DEB_ERR_NOZZLE_SENSOR, false},
        {-125, 80000, 0, false},
        {4978, 80000, DEB_ERR_NOZZLE_BLOCKED, false},
        {4977, 29999, DEB_ERR_NO_FLOW, false},
        {0, 30000, DEB_ERR_FLOW_LOW, false},
        {0, 64999, DEB_ERR_FLOW_LOW, false},
        {0, 76001, 0, false}, // above the marginal flow: silent
        {0, 70999, DEB_ERR_FILTER_FULL, true},
        {0, 71000, DEB_ERR_FILTER_FULL, true}, // full until above the marginal flow
        {0, 76000, DEB_ERR_FILTER_FULL, true},
        {0, 76001, 0, false},
    };
    for (const PocStep& s : steps) {
        EXPECT_EQ(DEB_PocFlowCheck(s.pascal, s.flow), s.expected) << s.pascal << " Pa " << s.flow;
        EXPECT_EQ(StoredLatch(), s.latch_after) << s.pascal << " Pa " << s.flow;
    }
    EXPECT_EQ(Count(Printed(), "Unsolicited Message 43009"), 0u);

    // At the marginal flow the filter is almost full: one warning per run.
    EXPECT_EQ(DEB_PocFlowCheck(0, 76000), 0);
    EXPECT_EQ(DEB_PocFlowCheck(0, 71000), 0);
    EXPECT_EQ(Count(Printed(), "Unsolicited Message 43009"), 1u);
}

struct PaccStep {
    DEB_PaccReadings readings; // nozzle, nozzle flow, bellmouth, differential, cabinet flow
    u16 expected;
    bool latch_after;
};

TEST(DebPaccMonitor, RowsInOrderWithTheFilterFullLatch) {
    firmware_test::Boot();
    firmware_test::ConsoleTake();
    const PaccStep steps[] = {
        {{1000, 90000, 1000, 1000, 90000}, 0, false},
        {{1000, 90000, 1000, -126, 90000}, DEB_ERR_CABINET_SENSORS, false},
        {{1000, 90000, 1000, 2491, 90000}, DEB_ERR_CABINET_SENSORS, false},
        {{1000, 90000, 24881, 1000, 90000}, DEB_ERR_CABINET_SENSORS, false},
        {{1000, 90000, -126, 1000, 90000}, DEB_ERR_CABINET_SENSORS, false},
        {{-126, 90000, 1000, 1000, 90000}, DEB_ERR_NOZZLE_SENSOR, false},
        {{4978, 90000, 1000, 1000, 70999}, DEB_ERR_NOZZLE_BLOCKED, false},
        {{4978, 90000, 1000, 1000, 90000}, 0, false}, // blocked only without cabinet flow
        {{1000, 29999, 1000, 1000, 40000}, DEB_ERR_HOSE_DISCONNECTED, false},
        {{1000, 60000, 1000, 1000, 70000}, DEB_ERR_PARTIAL_BLOCKAGE, false},
        {{1000, 29999, 1000, 1000, 29999}, DEB_ERR_CABINET_POWER, false},
        {{1000, 65000, 1000, 1000, 65000}, DEB_ERR_FLOW_LOW, false},
        {{1000, 70000, 1000, 1000, 65000}, DEB_ERR_FLOW_LOW, false},
        {{1000, 71000, 1000, 1000, 71000}, DEB_ERR_FILTER_FULL, true},
        {{1000, 76000, 1000, 1000, 80000}, DEB_ERR_FILTER_FULL, true},
        {{1000, 76001, 1000, 1000, 76001}, 0, false},
    };
    for (const PaccStep& s : steps) {
        const DEB_PaccReadings& r = s.readings;
        EXPECT_EQ(DEB_PaccFlowCheck(r), s.expected)
            << r.nozzle << " " << r.nozzle_flow << " " << r.bellmouth << " " << r.differential
            << " " << r.cabinet_flow;
        EXPECT_EQ(StoredLatch(), s.latch_after) << r.nozzle_flow << " " << r.cabinet_flow;
    }
    const std::string printed = Printed();
    EXPECT_NE(printed.find("Differential (-126) pressure out of range (-125 to 2490)\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(Count(printed, "Nozzle flow below marginal\n"), 1u) << printed;
    EXPECT_EQ(Count(printed, "Unsolicited Message"), 0u) << printed;
}

TEST(DebPaccMonitor, WarningsAreReportedOncePerRunAndKeepItRunning) {
    firmware_test::Boot();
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

// ---- Options run by the debris task -------------------------------------------------------------

std::vector<u16> g_answers; // 0 for state 1, else the error's code

u16 Callback(MsgRecord* message, void*) {
    u16 type = 0;
    MSG_TypeGet(message, &type);
    u16 value = 0;
    MSG_StateGet(message, &value);
    g_answers.push_back(type == MSG_TYPE_STATE ? (value == 1 ? 0 : NO_ANSWER)
                                               : ERR_ParamErrorCodeGet(value));
    MSG_Release(message);
    return 0;
}

// Sends an on-request and moves the clock until it is answered.
u16 On(u32 mask) {
    g_answers.clear();
    EXPECT_EQ(DEB_OptionsOnRequest(nullptr, Callback, mask), 0);
    for (int tick = 0; tick < 400 && g_answers.empty(); ++tick) {
        firmware_test::Advance(1);
    }
    return g_answers.empty() ? NO_ANSWER : g_answers.back();
}

// The chemical filter the PACC start reads: usage 0 of 100 units (check
// words are not compared in simulation).
void FilterMaximumSet() {
    u16 handle = 0;
    ASSERT_EQ(IBM_ItemIdGet("FDH_MaxUsage", &handle), 0);
    const s32 maximum = 100000;
    std::memcpy(g_ibm.caches[handle], &maximum, sizeof maximum);
}

u32 TaskStatus() {
    return DEBDATA_Globals.DebrisTaskStatus;
}

// Ticks until the task leaves `status`, at most `limit`.
UNSIGNED TicksWhile(u32 status, UNSIGNED limit) {
    UNSIGNED ticks = 0;
    while (TaskStatus() == status && ticks < limit) {
        firmware_test::Advance(1);
        ++ticks;
    }
    return ticks;
}

// POC with the base hardware: the nozzle sensor is set up, and with no flow
// at the nozzle the monitor finds no flow once the reading has settled.
TEST(DebPocOption, RunsOnTheNozzleSensorAndStopsWithoutFlow) {
    deb_fixture::Boot({PRD_OPT_DEBRIS_UDRCB});
    deb_fixture::Settle();
    ASSERT_TRUE(DEBDATA_POCNozzleAvailable);
    ASSERT_EQ(On(DEB_OPTION_POC), 0);
    bool on = false;
    EXPECT_EQ(DEB_BlowerStateGet(&on), 0);
    EXPECT_TRUE(on);
    EXPECT_EQ(TaskStatus(), DEB_TASK_RUNNING);
    TicksWhile(DEB_TASK_RUNNING, 200);
    EXPECT_EQ(TaskStatus(), DEB_TASK_ERROR);
    EXPECT_EQ(DEBDATA_Globals.MonitorErrorCode, DEB_ERR_NO_FLOW);
    EXPECT_EQ(DEB_BlowerStateGet(&on), 0);
    EXPECT_FALSE(on) << "43014 switches the blower off";
}

// While the nozzle flow keeps changing, the monitor waits up to 35000 ms
// (700 ticks) for it to settle, then checks anyway.
TEST(DebPocOption, AnUnsettledFlowIsCheckedAfter35Seconds) {
    deb_fixture::Boot({PRD_OPT_DEBRIS_UDRCB});
    deb_fixture::Settle();
    ASSERT_EQ(VBS_SubsystemLevelSet(DEB_SUBSYSTEM_ID, VBS_LEVEL_SERVICE), 0);
    ASSERT_EQ(On(DEB_OPTION_POC), 0);
    UNSIGNED ticks = 0;
    for (u16 value = 0; TaskStatus() == DEB_TASK_RUNNING && ticks < 1000; ticks += 20) {
        value = value == 0 ? 4000 : 0; // swings far beyond the allowed change rate
        DEBDATA_Nozzle.AnalogSimulationValue = value;
        firmware_test::Advance(20);
    }
    EXPECT_EQ(TaskStatus(), DEB_TASK_ERROR);
    EXPECT_GE(ticks, 700u);
    EXPECT_LE(ticks, 760u);
    EXPECT_NE(Printed().find("Stability timer timed out"), std::string::npos);
}

// PACC in simulation: the offset filter is taken, the sensors read nothing
// at first, and the monitor reports the media's emissions once. While the
// flows settle it checks nothing; after 35000 ms it checks anyway.
TEST(DebPaccOption, SettlingFlowsAreCheckedAfter35Seconds) {
    deb_fixture::Boot({PRD_OPT_DEBRIS_UDRCL});
    deb_fixture::Settle();
    ASSERT_EQ(DEBDATA_ChemicalFilterType, DEB_FILTER_OFFSET);
    FilterMaximumSet();
    ASSERT_EQ(On(DEB_OPTION_PACC_OFFSET), 0);
    ASSERT_EQ(TaskStatus(), DEB_TASK_RUNNING);
    // The cabinet flow keeps changing: the differential reading swings.
    UNSIGNED ticks = 0;
    for (u16 value = 0; TaskStatus() == DEB_TASK_RUNNING && ticks < 1000; ticks += 20) {
        value = value == 0 ? 200 : 0;
        DEBDATA_Differential.AnalogSimulationValue = value;
        firmware_test::Advance(20);
    }
    EXPECT_EQ(TaskStatus(), DEB_TASK_ERROR);
    EXPECT_GE(ticks, 700u);
    EXPECT_LE(ticks, 760u);
    const std::string printed = Printed();
    EXPECT_EQ(Count(printed, "Unsolicited Message 43017"), 1u) << printed;
    EXPECT_NE(printed.find("Waiting for cabinet flow to stabilize\n"), std::string::npos)
        << printed;
}

// Simulation finds the offset filter: the flexo PACC fails its
// initialisation, and every request for it answers that failure.
TEST(DebPaccOption, AFilterOfTheOtherKindRefusesTheOptionForGood) {
    deb_fixture::Boot({PRD_OPT_DEBRIS_UDRCL});
    deb_fixture::Settle();
    EXPECT_EQ(*DEB_OptionTable[3].init_status, DEB_ERR_FILTER_UNSUITABLE);
    EXPECT_EQ(*DEB_OptionTable[2].init_status, 0);
    EXPECT_EQ(On(DEB_OPTION_PACC_FLEXO), DEB_ERR_FILTER_UNSUITABLE);
    EXPECT_EQ(On(DEB_OPTION_PACC_FLEXO), DEB_ERR_FILTER_UNSUITABLE);
    EXPECT_EQ(DEBDATA_Globals.CurrentOption, 0u);
}

// Outside simulation a PACC monitor needs the lid closed; in simulation the
// lid is not looked at.
TEST(DebPaccOption, TheLidCountsOnlyOutsideSimulation) {
    deb_fixture::Boot({PRD_OPT_DEBRIS_UDRCL});
    deb_fixture::Settle();
    FilterMaximumSet();
    ASSERT_EQ(On(DEB_OPTION_PACC_OFFSET), 0);
    firmware_test::Advance(2);
    EXPECT_EQ(TaskStatus(), DEB_TASK_RUNNING);
    // The lid input reads open; the test plays the real machine from here.
    DEBDATA_RunningNTSimulator = false;
    TicksWhile(DEB_TASK_RUNNING, 40);
    EXPECT_EQ(TaskStatus(), DEB_TASK_ERROR);
    EXPECT_EQ(DEBDATA_Globals.MonitorErrorCode, DEB_ERR_LID);
}

} // namespace
