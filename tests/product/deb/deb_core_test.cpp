// The debris task in the booted firmware: its requests, option rules,
// monitoring and answers, the blower and its off delay, the parameter group
// "debris" and the error list. The option rows get fake handlers (the table
// is writable) wherever the real POC and PACC handlers are not the point.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "product/deb/deb.h"
#include "product/deb/deb_private.h"
#include "support/firmware.h"
#include "workstation/wmd/wmd.h"

namespace {

// Exercises the debris task in the booted firmware through its request functions, its option table
// and its blower, timeout, prompt, parameter and error services. Requests are sent with Callback,
// which turns each answer into an entry of g_answers: 0 for success, NO_ANSWER for any other
// state, or else the error's code. Answered runs the firmware after a send and returns the latest
// answer, so On and Off give a request's answer in one call. Boot replaces the handlers of every
// option row with counting fakes whose results the tests set, and BlowerPocBoot gives the POC row
// handlers that drive the real blower.
constexpr u32 AIR = DEB_OPTION_AIR_JET;
constexpr u32 POC = DEB_OPTION_POC;
constexpr u32 OFFSET = DEB_OPTION_PACC_OFFSET;
constexpr u32 FLEXO = DEB_OPTION_PACC_FLEXO;
// Stands for no answer yet, and also for a state answer other than the success state 1.
constexpr u16 NO_ANSWER = 0xFFFF;

// ---- Answers ------------------------------------------------------------------------------------

std::vector<u16> g_answers; // 0 for state 1, else the error's code

// Reads the type and state before releasing the message. For an error message, the state value is
// an error parameter from which ERR_ParamErrorCodeGet takes the code.
u16 Callback(MsgRecord* msg, void*) {
    u16 type = 0;
    MSG_TypeGet(msg, &type);
    u16 value = 0;
    MSG_StateGet(msg, &value);
    if (type == MSG_TYPE_STATE)
        g_answers.push_back(value == 1 ? 0 : NO_ANSWER);
    else
        g_answers.push_back(ERR_ParamErrorCodeGet(value));
    MSG_Release(msg);
    return 0;
}

u16 LastAnswer() {
    // An empty list means the task has not answered.
    return g_answers.empty() ? NO_ANSWER : g_answers.back();
}

// Sends a request, lets the task serve it and gives its answer.
u16 Answered(u16 sent, UNSIGNED ticks) {
    // The send itself must succeed; only then can running the firmware produce an answer.
    EXPECT_EQ(sent, 0);
    // Clearing first keeps an earlier request's answer from passing as this one's.
    g_answers.clear();
    // With 0 ticks the firmware runs until idle, which serves requests that answer at once.
    // Requests that wait on the blower need a tick count.
    if (ticks == 0)
        firmware_test::RunUntilIdle();
    else
        firmware_test::Advance(ticks);
    return LastAnswer();
}

u16 On(u32 mask, UNSIGNED ticks = 0) {
    return Answered(DEB_OptionsOnRequest(nullptr, Callback, mask), ticks);
}

u16 Off(u32 mask) {
    // The zero figures are the geometry and emissions values this off-request passes.
    return Answered(DEB_OptionsOffRequest(nullptr, Callback, mask, 0, 0, 0, 0, 0, 0), 0);
}

// ---- Fake option handlers -----------------------------------------------------------------------

struct Fake {
    u16 start_result;
    u16 monitor_result;
    int starts;
    int stops;
    int monitors;
    s32 stop_emissions; // the emissions intensity the last stop saw
};
// There is one entry per row, indexed the same way as DEB_OptionTable: row 0 is used with the air
// jet and row 1 with POC.
Fake g_fake[4];

// Each template instance is a plain function tied to its own g_fake entry, which is what the
// table's function pointers need.
template <int I> u16 FakeStart() {
    ++g_fake[I].starts;
    return g_fake[I].start_result;
}

template <int I> u16 FakeStop() {
    ++g_fake[I].stops;
    // The emissions intensity seen at stop time shows whether the task cleared its figures before
    // an undoing stop.
    g_fake[I].stop_emissions = DEBDATA_Globals.EmissionsIntensity;
    return 0;
}

template <int I> u16 FakeMonitor() {
    ++g_fake[I].monitors;
    return g_fake[I].monitor_result;
}

// A zero init_status marks the row as initialised so requests reach the fakes. Counters and
// results start at zero.
template <int I> void FakeRow() {
    DEB_OptionTable[I].start = FakeStart<I>;
    DEB_OptionTable[I].stop = FakeStop<I>;
    DEB_OptionTable[I].monitor = FakeMonitor<I>;
    *DEB_OptionTable[I].init_status = 0;
    g_fake[I] = {};
}

// A POC whose start and stop drive the real blower as the collection
// options do.
u16 BlowerStart() {
    ++g_fake[1].starts;
    // Setup comes first, then the pending delayed off is cancelled before the blower is switched
    // on. This keeps an earlier stop's delayed off from turning a restarted blower off.
    u16 status = DEB_BlowerSetup();
    DEB_BlowerOffDelayCancel();
    // On-and-settle runs only if setup succeeded, and its status becomes the start's answer.
    if (status == 0)
        status = DEB_BlowerOnAndSettle();
    return status;
}

u16 BlowerStop() {
    ++g_fake[1].stops;
    // The stop schedules the blower off after the parameter delay instead of switching it off.
    DEB_BlowerOffDelayed();
    return 0;
}

void Boot() {
    firmware_test::Boot();
    FakeRow<0>();
    FakeRow<1>();
    FakeRow<2>();
    FakeRow<3>();
    // Drains the boot output so that console checks see only what the test causes.
    firmware_test::ConsoleTake();
}

void BlowerPocBoot() {
    Boot();
    DEB_OptionTable[1].start = BlowerStart;
    DEB_OptionTable[1].stop = BlowerStop;
}

bool BlowerOn() {
    bool on = false;
    // Fails if the blower was never set up, which is the case after firmware_test::Boot alone.
    EXPECT_EQ(DEB_BlowerStateGet(&on), 0);
    return on;
}

u32 Running() {
    return DEBDATA_Globals.CurrentOption;
}

u32 TaskStatus() {
    return DEBDATA_Globals.DebrisTaskStatus;
}

// ---- Start-up -----------------------------------------------------------------------------------

TEST(DebCore, StartsIdleWithTheAirJetInitialisedAndTheParameterDefaultsRead) {
    firmware_test::Boot();
    EXPECT_EQ(TaskStatus(), DEB_TASK_IDLE);
    // firmware_test::Boot keeps the real handlers, and the air jet row initialises with 0.
    EXPECT_EQ(*DEB_OptionTable[0].init_status, 0);
    EXPECT_TRUE(DEBDATA_RunningNTSimulator);
    const DebParameters& p = DEBDATA_Parameters;
    // Among the defaults, the blower off delay of 300 is in seconds and the post-on delay of 3000
    // is in milliseconds, as the blower tests show.
    EXPECT_EQ(p.BlowerOffDelay, 300);
    EXPECT_EQ(p.PartFilterLatch, 0);
    EXPECT_EQ(p.NozzleFlowConst, 2226510);
    EXPECT_EQ(p.NozzleFlowExp, 2053038);
    EXPECT_EQ(p.PressZero, 125);
    EXPECT_EQ(p.FlowMaxDiff, 8500);
    EXPECT_EQ(p.SiteElevation, 0);
    EXPECT_EQ(p.PressureCorrectionExp, 1125000);
    EXPECT_EQ(p.BlowerOnPostDelay, 3000);
    bool running = true;
    EXPECT_EQ(DEB_StatusGet(&running), 0);
    EXPECT_FALSE(running);
}

// ---- Option rules -------------------------------------------------------------------------------

struct RuleCase {
    u32 before;  // started first
    u32 request; // then asked for
    u16 answer;  // answer to the second request
    u32 after;   // CurrentOption then
    // Counts POC fake starts over both requests.
    int poc_starts;
};

// Traced: for {POC, OFFSET}, POC starts once, then the PACC request is refused with
// DEB_ERR_TWO_PACC and POC keeps running. For {OFFSET, POC}, the request answers success but drops
// POC, which never starts.
TEST(DebCore, OnRequestRulesKeepPocAndTheTwoPaccsApart) {
    Boot();
    // clang-format off
    const RuleCase cases[] = {
        {OFFSET, POC, 0, OFFSET, 0},                        // POC beside a PACC: dropped
        {0, OFFSET | FLEXO, DEB_ERR_TWO_PACC, 0, 0},        // both PACCs at once
        {OFFSET, FLEXO, DEB_ERR_TWO_PACC, OFFSET, 0},       // the second PACC
        {FLEXO, OFFSET, DEB_ERR_TWO_PACC, FLEXO, 0},
        {0, POC | FLEXO, 0, FLEXO, 0},                      // POC dropped, Flexo runs
        {0, POC | OFFSET, 0, OFFSET, 0},
        {POC, OFFSET, DEB_ERR_TWO_PACC, POC, 1},            // no PACC while POC runs
        {POC, POC | FLEXO, DEB_ERR_TWO_PACC, POC, 1},
        {AIR, AIR | POC, 0, AIR | POC, 1},                  // the air jet is not started again
    };
    // clang-format on
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "before " << c.before << " request " << c.request);
        if (c.before != 0) {
            ASSERT_EQ(On(c.before), 0);
        }
        EXPECT_EQ(On(c.request), c.answer);
        EXPECT_EQ(Running(), c.after);
        EXPECT_EQ(g_fake[1].starts, c.poc_starts);
        // The air jet starts once, and only when the first request named it; a second request
        // naming it does not restart it.
        EXPECT_EQ(g_fake[0].starts, (c.before & AIR) != 0 ? 1 : 0);
        // 0xF names all four option bits, so each case ends with nothing running and the task
        // idle.
        EXPECT_EQ(Off(0xF), 0);
        EXPECT_EQ(Running(), 0u);
        EXPECT_EQ(TaskStatus(), DEB_TASK_IDLE);
        // Counters are reset so that each case counts only its own starts.
        for (Fake& f : g_fake)
            f = {};
    }
}

TEST(DebCore, DroppedPocIsWarnedAbout) {
    Boot();
    ASSERT_EQ(On(FLEXO), 0);
    EXPECT_EQ(On(POC), 0);
    // A dropped POC is answered with success, so these warnings are the only sign of the drop.
    EXPECT_EQ(firmware_test::ConsoleTake(),
              "C DEB: ** Warning ** PACC debris removal or simulation already running\n"
              "C DEB: ** Warning ** Ignoring the POC option\n");
}

TEST(DebCore, OffRequestsStopExactlyTheOptionsTheyName) {
    Boot();
    ASSERT_EQ(On(AIR | POC), 0);
    // Both PACC bits and POC: no rule applies to an off-request.
    EXPECT_EQ(Off(POC | OFFSET | FLEXO), 0);
    EXPECT_EQ(g_fake[1].stops, 1);
    EXPECT_EQ(g_fake[0].stops, 0);
    EXPECT_EQ(Running(), AIR);
    EXPECT_EQ(TaskStatus(), DEB_TASK_RUNNING);
    // The console's all-off sends what runs.
    EXPECT_EQ(Off(Running()), 0);
    EXPECT_EQ(Running(), 0u);
    EXPECT_EQ(TaskStatus(), DEB_TASK_IDLE);
    // Nothing running: a mask of 0 is answered with success.
    EXPECT_EQ(Off(Running()), 0);
}

TEST(DebCore, AFailedStartStopsWhatTheRequestStartedOnly) {
    Boot();
    g_fake[1].start_result = DEB_ERR_LID;
    // The air jet, started by this same request, is stopped again, and so is the failing POC.
    EXPECT_EQ(On(AIR | POC), DEB_ERR_LID);
    EXPECT_EQ(g_fake[0].stops, 1);
    EXPECT_EQ(g_fake[1].stops, 1); // the failing option's own stop
    EXPECT_EQ(Running(), 0u);
    EXPECT_EQ(TaskStatus(), DEB_TASK_IDLE);

    // What ran before the request keeps running, and monitored.
    ASSERT_EQ(On(AIR), 0);
    // Counters are reset so that only the second request's stops are seen.
    g_fake[0] = {};
    EXPECT_EQ(On(AIR | POC), DEB_ERR_LID);
    EXPECT_EQ(g_fake[0].stops, 0);
    EXPECT_EQ(Running(), AIR);
    EXPECT_EQ(TaskStatus(), DEB_TASK_RUNNING);

    // The stops that undo a start record no filter usage: the figures held
    // are the last plot's, already counted at its own stop.
    DEBDATA_Globals.EmissionsIntensity = 1500;
    // The start fails again. stop_emissions starts at -1, so a recorded 0 proves the undoing stop
    // ran and saw the figures cleared rather than the 1500 set above.
    g_fake[1] = {DEB_ERR_LID, 0, 0, 0, 0, -1};
    EXPECT_EQ(On(POC), DEB_ERR_LID);
    EXPECT_EQ(g_fake[1].stops, 1);
    EXPECT_EQ(g_fake[1].stop_emissions, 0);
}

TEST(DebCore, AFailedInitialisationIsTheAnswerOfEveryRequestForIt) {
    Boot();
    *DEB_OptionTable[1].init_status = DEB_ERR_POC_NOT_ENABLED;
    // The failed initialisation answers the whole request before anything starts, so the air jet
    // is not started either.
    EXPECT_EQ(On(AIR | POC), DEB_ERR_POC_NOT_ENABLED);
    EXPECT_EQ(g_fake[0].starts, 0);
    EXPECT_EQ(TaskStatus(), DEB_TASK_IDLE);
    // An off-request gets the same answer, and the stop handler is not called.
    EXPECT_EQ(Off(POC), DEB_ERR_POC_NOT_ENABLED);
    EXPECT_EQ(g_fake[1].stops, 0);
}

TEST(DebCore, WithoutOptionHardwareOnlyTheAirJetInitialises) {
    firmware_test::Boot();
    EXPECT_EQ(*DEB_OptionTable[0].init_status, 0);
    g_answers.clear();
    // The real POC handlers decide; the air jet is the task's own.
    EXPECT_EQ(On(AIR), 0);
    EXPECT_EQ(Running(), AIR);
    // Twenty ticks give the real air jet monitor a pass, and the task stays running.
    firmware_test::Advance(20);
    EXPECT_EQ(TaskStatus(), DEB_TASK_RUNNING); // its output reads on
    EXPECT_EQ(Off(AIR), 0);
    EXPECT_EQ(TaskStatus(), DEB_TASK_IDLE);
}

// ---- Monitoring ---------------------------------------------------------------------------------

struct MonitorCase {
    u16 code;
    bool blower_on_after;
};

void PrintTo(const MonitorCase& c, std::ostream* out) {
    *out << c.code << (c.blower_on_after ? " keeps the blower on" : " switches the blower off");
}

class DebMonitor : public testing::TestWithParam<MonitorCase> {};

// Starts POC with the blower on and makes the monitor fail. It then checks that the task is in
// error, stopped and no longer monitored, and that only the on-request after the refused one
// starts POC again.
TEST_P(DebMonitor, AFailureStopsMonitoringUntilTheNextOnRequestStartsTheOptionAgain) {
    BlowerPocBoot();
    // The 61 ticks cover the 3000 ms post-on delay, which is 60 ticks.
    ASSERT_EQ(On(POC, 61), 0);
    ASSERT_TRUE(BlowerOn());
    g_fake[1].monitor_result = GetParam().code;
    // Twenty ticks reach the next monitor pass at the normal period.
    firmware_test::Advance(20);
    EXPECT_EQ(TaskStatus(), DEB_TASK_ERROR);
    bool running = true;
    EXPECT_EQ(DEB_StatusGet(&running), GetParam().code);
    EXPECT_FALSE(running);
    EXPECT_EQ(BlowerOn(), GetParam().blower_on_after);
    EXPECT_EQ(Running(), 0u); // stopped and unmarked
    EXPECT_EQ(g_fake[1].stops, 1);
    const int monitors = g_fake[1].monitors;
    // Sixty more ticks with no monitor calls show that monitoring has stopped.
    firmware_test::Advance(60);
    EXPECT_EQ(g_fake[1].monitors, monitors);

    // The first on-request after the failure is refused with DEB_ERR_IN_ERROR and returns the task
    // to idle without starting POC.
    EXPECT_EQ(On(POC), DEB_ERR_IN_ERROR);
    EXPECT_EQ(TaskStatus(), DEB_TASK_IDLE);
    g_fake[1].monitor_result = 0;
    EXPECT_EQ(On(POC, 61), 0);
    // There are two starts, the first run and this one, because the refused request started
    // nothing.
    EXPECT_EQ(g_fake[1].starts, 2);
    EXPECT_EQ(TaskStatus(), DEB_TASK_RUNNING);
    EXPECT_TRUE(BlowerOn());
}

// Of these codes, only a blocked nozzle leaves the blower on; the other three switch it off.
INSTANTIATE_TEST_SUITE_P(Codes, DebMonitor,
                         testing::Values(MonitorCase{DEB_ERR_HOSE_DISCONNECTED, false},
                                         MonitorCase{DEB_ERR_CABINET_POWER, false},
                                         MonitorCase{DEB_ERR_NO_FLOW, false},
                                         MonitorCase{DEB_ERR_NOZZLE_BLOCKED, true}),
                         [](const testing::TestParamInfo<MonitorCase>& info) {
                             // Test names are the codes, so a failing case shows which code it is.
                             return std::to_string(info.param.code);
                         });

// Traced: POC fails while the air jet runs, so the error is held with AIR still marked. Stopping
// AIR, the last running option, clears the error.
TEST(DebCore, TheLastOffAfterAMonitorFailureClearsTheError) {
    Boot();
    ASSERT_EQ(On(AIR | POC), 0);
    g_fake[1].monitor_result = DEB_ERR_FILTER_FULL;
    firmware_test::Advance(20);
    ASSERT_EQ(TaskStatus(), DEB_TASK_ERROR);
    EXPECT_EQ(Running(), AIR);
    EXPECT_EQ(Off(AIR), 0);
    bool running = true;
    EXPECT_EQ(DEB_StatusGet(&running), 0);
    EXPECT_EQ(TaskStatus(), DEB_TASK_IDLE);

    // The failed option alone: the console's all-off then names nothing and
    // still clears the error.
    g_fake[1].monitor_result = 0;
    ASSERT_EQ(On(POC), 0);
    g_fake[1].monitor_result = DEB_ERR_FILTER_FULL;
    firmware_test::Advance(20);
    ASSERT_EQ(TaskStatus(), DEB_TASK_ERROR);
    // Running() is 0 here, so the mask names nothing, yet the task still leaves the error state.
    EXPECT_EQ(Off(Running()), 0);
    EXPECT_EQ(DEB_StatusGet(&running), 0);
    EXPECT_EQ(TaskStatus(), DEB_TASK_IDLE);
}

TEST(DebCore, Bit0x10MonitorsEveryTwoTicks) {
    Boot();
    ASSERT_EQ(On(AIR), 0);
    // One monitor pass follows the serving of the request.
    EXPECT_EQ(g_fake[0].monitors, 1); // after the request
    firmware_test::Advance(20);
    // At the normal period, one more pass comes in 20 ticks.
    EXPECT_EQ(g_fake[0].monitors, 2);
    ASSERT_EQ(On(AIR | DEB_OPTION_FAST_MONITOR), 0);
    g_fake[0].monitors = 0;
    firmware_test::Advance(20);
    // With DEB_OPTION_FAST_MONITOR there are 10 passes in 20 ticks, one every 2 ticks.
    EXPECT_EQ(g_fake[0].monitors, 10);
}

// The bit alone names no option, yet sets the task running at its period:
// from idle, and beside an option that already runs.
TEST(DebCore, Bit0x10AloneSetsTheTaskRunningAtTheFastPeriod) {
    Boot();
    // The bit alone sets RUNNING while CurrentOption stays 0.
    ASSERT_EQ(On(DEB_OPTION_FAST_MONITOR), 0);
    EXPECT_EQ(TaskStatus(), DEB_TASK_RUNNING);
    EXPECT_EQ(Running(), 0u);
    ASSERT_EQ(On(AIR), 0);
    g_fake[0].monitors = 0;
    firmware_test::Advance(20);
    // The latest request lacks the bit, so the period is normal again: one pass in 20 ticks.
    EXPECT_EQ(g_fake[0].monitors, 1);
    ASSERT_EQ(On(DEB_OPTION_FAST_MONITOR), 0);
    EXPECT_EQ(TaskStatus(), DEB_TASK_RUNNING);
    EXPECT_EQ(Running(), AIR);
    // A request that names only the bit does not start the air jet again.
    EXPECT_EQ(g_fake[0].starts, 1);
    g_fake[0].monitors = 0;
    firmware_test::Advance(20);
    EXPECT_EQ(g_fake[0].monitors, 10);
}

// ---- Answers without a callback -----------------------------------------------------------------

TEST(DebCore, WithoutCallbackTheTaskReportsTheAnswerItself) {
    Boot();
    // With no callback, the task writes the answer to the console.
    ASSERT_EQ(DEB_OptionsOnRequest(nullptr, nullptr, AIR), 0);
    firmware_test::RunUntilIdle();
    EXPECT_EQ(firmware_test::ConsoleTake(), "Command Complete\n");

    MsgRecord* msg = nullptr;
    ASSERT_EQ(MSG_Request(&msg), 0);
    // A command type that the task rejects as invalid, sent straight to its queue.
    ASSERT_EQ(MSG_CmdSetup(msg, 10009, nullptr, 0, 3, P_POINTER, 0, P_POINTER, 0, P_INTEGER, 0), 0);
    ASSERT_EQ(MSG_Send(msg, &DEBDATA_CommandQueue), 0);
    firmware_test::RunUntilIdle();
    EXPECT_EQ(firmware_test::ConsoleTake(),
              "C DEB: Error:\n"
              "*** Unsolicited Message 43001 Fatal \n"
              "\t[DEB:Debris removal software error: Invalid command message sent to queue]\n");
}

// ---- Off figures --------------------------------------------------------------------------------

TEST(DebCore, AGeometryStopForgetsTheAreaOfAnEarlierAreaStop) {
    Boot();
    ASSERT_EQ(On(AIR), 0);
    // The pixel-counting off stores the plotted area and the emissions intensity.
    EXPECT_EQ(Answered(DEB_PixelCountingDebrisOff(nullptr, Callback, AIR, 10000, 1500), 0), 0);
    EXPECT_EQ(DEBDATA_Globals.PlottedArea, 10000u);
    EXPECT_EQ(DEBDATA_Globals.EmissionsIntensity, 1500);
    ASSERT_EQ(On(AIR), 0);
    // Traced: the geometry off stores its sizes, resolutions, percentage and emissions of -2000,
    // and resets PlottedArea from 10000 to 0.
    EXPECT_EQ(
        Answered(
            DEB_OptionsOffRequest(nullptr, Callback, AIR, 100000, 2540, 90000, 1270, 55, -2000), 0),
        0);
    const DebGlobals& g = DEBDATA_Globals;
    EXPECT_EQ(g.PlottedArea, 0u);
    EXPECT_EQ(g.MainScanImageSizePixels, 100000u);
    EXPECT_EQ(g.ImageDPIMainScan, 2540);
    EXPECT_EQ(g.SubScanImageSizePixels, 90000u);
    EXPECT_EQ(g.ImageDPISubScan, 1270);
    EXPECT_EQ(g.PlotPercentageComplete, 55);
    EXPECT_EQ(g.EmissionsIntensity, -2000);
}

// ---- Blower -------------------------------------------------------------------------------------

TEST(DebCore, TheBlowerGoesOffAfterItsDelayUnlessAStartCancelsIt) {
    BlowerPocBoot();
    // RunUntilIdle returns while the task waits for the blower pressure, so no answer has arrived
    // yet.
    ASSERT_EQ(On(POC), NO_ANSWER); // waiting for the pressure
    EXPECT_EQ(firmware_test::ConsoleTake(),
              "C DEB: Waiting 3000 milliseconds for blower pressure to stabilize\n");
    // Sixty ticks of 50 ms are the 3000 ms wait, after which the success answer arrives.
    firmware_test::Advance(60);
    ASSERT_EQ(LastAnswer(), 0);
    ASSERT_TRUE(BlowerOn());

    ASSERT_EQ(Off(POC), 0);
    EXPECT_EQ(firmware_test::ConsoleTake(),
              "C DEB: ** Debris blower will be turned off in 300 seconds **\n");
    // 300 s is 6000 ticks, so the blower is on after 5999 and off at the 6000th.
    firmware_test::Advance(5999);
    EXPECT_TRUE(BlowerOn());
    firmware_test::Advance(1);
    EXPECT_FALSE(BlowerOn());
    // Off for the full re-arm period only 600 ticks later.
    firmware_test::Advance(599);
    EXPECT_FALSE(DEB_BlowerOffLongGet());
    firmware_test::Advance(1);
    EXPECT_TRUE(DEB_BlowerOffLongGet());

    // A start cancels a pending blower-off.
    ASSERT_EQ(On(POC, 60), 0);
    EXPECT_FALSE(DEB_BlowerOffLongGet());
    ASSERT_EQ(Off(POC), 0);
    // Restarting within the 300 s delay cancels the pending off, so the blower is still on 6000
    // ticks later.
    ASSERT_EQ(On(POC, 60), 0);
    firmware_test::Advance(6000);
    EXPECT_TRUE(BlowerOn());

    // Delay 0 (a value stored by an older firmware): off at the stop.
    DEBDATA_Parameters.BlowerOffDelay = 0;
    ASSERT_EQ(Off(POC), 0);
    EXPECT_FALSE(BlowerOn());
}

TEST(DebCore, BlowerServicesNeedTheBlowerSetUp) {
    firmware_test::Boot();
    bool on = true;
    const u16 status = DEB_BlowerStateGet(&on);
    // Before setup, the state query fails with a software error whose first detail word holds the
    // address of the message text.
    EXPECT_EQ(ERR_ParamErrorCodeGet(status), DEB_ERR_SOFTWARE);
    ERR_ErrorDetails details{};
    ASSERT_EQ(ERR_ErrorDetailsGet(status, &details), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(details.words[0]), "Blower not available");
    EXPECT_EQ(ERR_ParamErrorCodeGet(DEB_BlowerOn()), DEB_ERR_SOFTWARE);
    // After setup the query succeeds and the blower reads off.
    EXPECT_EQ(DEB_BlowerSetup(), 0);
    EXPECT_EQ(DEB_BlowerStateGet(&on), 0);
    EXPECT_FALSE(on);
}

// ---- Warning prompts
// -----------------------------------------------------------------------------

TEST(DebCore, OneWarningPromptPerTokenPeriod) {
    firmware_test::Boot();
    // The first take in a period succeeds, and a second take in the same period is refused.
    ASSERT_TRUE(DEB_PromptTokenTake());
    EXPECT_FALSE(DEB_PromptTokenTake());
    EXPECT_EQ(DEB_OperatorPromptPost(DEB_ERR_FILTER_ALMOST_FULL), 0);
    // Posting puts up exactly one active operator prompt for that error.
    EXPECT_EQ(WMD_PromptActiveCount(DEB_ERR_FILTER_ALMOST_FULL), 1);
}

// ---- Time-out flag ------------------------------------------------------------------------------

TEST(DebCore, TheTimeoutFlagCountsMillisecondsAsTicks) {
    firmware_test::Boot();
    DEB_TimeoutStart(35000); // 700 ticks
    firmware_test::Advance(699);
    EXPECT_FALSE(DEB_TimeoutExpiredGet());
    firmware_test::Advance(1);
    EXPECT_TRUE(DEB_TimeoutExpiredGet());
    DEB_TimeoutStart(10); // below one tick: one tick
    EXPECT_FALSE(DEB_TimeoutExpiredGet());
    firmware_test::Advance(1);
    EXPECT_TRUE(DEB_TimeoutExpiredGet());
    DEB_TimeoutStart(5000);
    // Stopping before expiry keeps the flag false however many ticks pass.
    DEB_TimeoutStop();
    firmware_test::Advance(200);
    EXPECT_FALSE(DEB_TimeoutExpiredGet());
}

// ---- Parameters and errors ----------------------------------------------------------------------

TEST(DebCore, SiteElevationKeepsItsRangeAndTheCopyFollowsChanges) {
    firmware_test::Boot();
    struct {
        s16 value;
        bool accepted;
    } const cases[] = {{8848, true}, {-408, true}, {8849, false}, {-409, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const u16 status = PRM_ParameterSet(2517, &c.value, sizeof c.value);
        if (c.accepted) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(DEBDATA_Parameters.SiteElevation, c.value);
        } else {
            EXPECT_EQ(ERR_ParamErrorCodeGet(status), PRM_RANGE_INVALID);
            // The refused values leave -408, the last accepted value, in the copy.
            EXPECT_EQ(DEBDATA_Parameters.SiteElevation, -408);
        }
    }
    // Setting the latch updates both the copy and the stored parameter.
    EXPECT_EQ(DEB_PartFilterLatchSet(true), 0);
    EXPECT_EQ(DEBDATA_Parameters.PartFilterLatch, 1);
    u8 stored = 0;
    EXPECT_EQ(PRM_ParameterGet(DEB_PART_FILTER_LATCH_KEY, &stored, 1), 0);
    EXPECT_EQ(stored, 1);
}

TEST(DebCore, BlowerOnPostDelayOf2Point5SecondsWaits2500Milliseconds) {
    BlowerPocBoot();
    const s32 thousandths = 2500;
    // At 50 ms a tick, 2500 ms is 50 ticks: there is no answer after 49, and the answer comes on
    // the 50th.
    ASSERT_EQ(PRM_ParameterSet(2521, &thousandths, sizeof thousandths), 0);
    EXPECT_EQ(DEBDATA_Parameters.BlowerOnPostDelay, 2500);
    EXPECT_EQ(On(POC, 49), NO_ANSWER);
    firmware_test::Advance(1);
    EXPECT_EQ(LastAnswer(), 0);
}

TEST(DebCore, AnUnknownKeyInTheChangeCallbackReports43001WithItsText) {
    firmware_test::Boot();
    firmware_test::ConsoleTake();
    u16 value = 0;
    // An unrecognised key returns DEB_ERR_SOFTWARE and posts a fatal report, which appears once
    // the firmware runs.
    EXPECT_EQ(DEB_NvsCallback(2599, &value, sizeof value, 0, 0, 0), DEB_ERR_SOFTWARE);
    firmware_test::RunUntilIdle();
    EXPECT_EQ(firmware_test::ConsoleTake(),
              "*** Unsolicited Message 43001 Fatal \n"
              "\t[DEB:Debris removal software error: NVS Callback failed]\n");
}

} // namespace
