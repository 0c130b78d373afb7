// The engine's sixteen step tables: their check, and the tables run by the
// engine processor on the default manual machine (through the scheduler's
// console) and with option Autoloader, single stepped and with forced
// failures on their rows.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "framework/vbs/vbs.h"
#include "mdhctp_cassette_fixture.h"
#include "mdhctp_engine_device_fixture.h"
#include "mdhctp_engine_reg_plant.h"

namespace {

using namespace cassette_test;

// Tests for the engine processor E, which is sent a table code, run until it gives a final answer,
// and checked through the step names its rows print on the console. Every helper first drains the
// console so that a trace holds only the output of the request being tested. Failures are forced
// by writing a step name into the processor's fail_at field. AwaitSuspended then waits for the
// suspend, and the resume, release or media-removed call continues the table. The autoloader tests
// boot with that option, or build a device fixture with simulation off plus plants for the plate
// and the registration.
constexpr u16 E = MDHCTP_ENGINE;
// The scheduler console's success line. Request stops at any "*** Command" text, so the tests look
// for this exact line to tell a completed request from a failed one.
const std::string kDone = "*** Command Complete\n";

// ---- The engine running its tables --------------------------------------------------------------

// Boots with `options`, the engine's processor running its tables, the step
// names traced.
void BootTables(std::initializer_list<u16> options) {
    // Boots the machine with the listed options. An empty list gives the default manual machine.
    mdhctp_test::BootWith(options);
    Simulate(true);
    // The expert level is set before any table runs, so the trace includes the step names from the
    // first row onwards.
    ASSERT_EQ(VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, VBS_LEVEL_EXPERT), 0);
    // One tick applies the boot and level changes. The console is then drained so that the boot
    // output never appears in a test's trace.
    firmware_test::Advance(1);
    firmware_test::ConsoleTake();
}

// Sends a table code and runs until it answers: its answer, the trace.
u16 Table(u16 code, MDS_Arguments* a, std::string* trace = nullptr) {
    // Clears earlier output so that the returned trace starts with this table's first row.
    firmware_test::ConsoleTake();
    EXPECT_EQ(Send(E, code, a), 0);
    // Streams the code into the failure message, so a timeout names the table that never answered.
    EXPECT_TRUE(Await(E)) << code;
    if (trace != nullptr)
        *trace = firmware_test::ConsoleTake();
    const Answer* answer = FinalOf(E);
    // 0xFFFF stands in when there is no final answer. No test expects that value, so a missing
    // answer fails the comparison instead of crashing on null.
    return answer != nullptr ? answer->code : 0xFFFF;
}

// Polls every 5 ticks, which is at most 4000 polls for the default 20000 ticks. The result is the
// state after the last poll, so a suspend reached exactly at the limit still counts.
bool AwaitSuspended(u32 ticks = 20000) {
    for (u32 t = 0; t < ticks && !MDHCORE_ProcessorIsSuspended(E); t += 5)
        firmware_test::Advance(5);
    return MDHCORE_ProcessorIsSuspended(E);
}

// Types a scheduler console line and runs until it completes or fails.
std::string Request(const std::string& line) {
    firmware_test::ConsoleTake();
    // The carriage return submits the typed line, as the Enter key would.
    const std::string keys = line + "\r";
    HOST_ConsoleInject(keys.data(), keys.size());
    std::string shown;
    // Output is collected over 1000 steps of 20 ticks because each ConsoleTake empties the buffer.
    // The loop stops at the first "*** Command" text, which matches both the complete and the
    // failed ending. After a timeout, whatever was shown is returned.
    for (u32 t = 0; t < 20000; t += 20) {
        firmware_test::Advance(20);
        shown += firmware_test::ConsoleTake();
        if (shown.find("*** Command") != std::string::npos)
            break;
    }
    return shown;
}

bool Has(const std::string& trace, const std::string& text) {
    return trace.find(text) != std::string::npos;
}

// Counts matches that do not overlap, because each search resumes after the previous match. For
// example, "x\n" in "x\nx\n" is found at 0 and then at 2, giving 2.
std::size_t Count(const std::string& trace, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = trace.find(text); at != std::string::npos;
         at = trace.find(text, at + text.size()))
        ++n;
    return n;
}

void FailAt(const char* step) {
    // snprintf truncates a name that is too long to fit fail_at and always terminates it. Passing
    // "" clears the forced failure.
    std::snprintf(MDH_Processors[E].fail_at, sizeof MDH_Processors[E].fail_at, "%s", step);
}

// ---- The tables as data -------------------------------------------------------------------------

s32 Records(const MDH_SequenceStep* table) {
    // Counts the rows before the first one with a null function, then adds one so that this End
    // row is included. For example, the dummy auto-calibrate table's row 0 already has a null
    // function, so it has one record whose first and end names are the same.
    s32 rows = 0;
    while (table[rows].function != nullptr)
        ++rows;
    return rows + 1;
}

TEST(MdhctpEngineTables, EveryTablePassesTheCheckWithItsRecordsAndEnd) {
    mdhctp_test::Boot();
    // The check runs before the tables are read, so every table this test walks is one the
    // firmware accepts.
    MDHCTPENGINE_TablesCheck(); // a malformed table stops the firmware
    struct Case {
        const MDH_SequenceStep* table;
        s32 records;
        const char* first;
        const char* end;
    };
    // clang-format off
    const Case cases[] = {
        {MDHCTPENGINE_INIT_TABLE, 58, "Engine Init: Start", "Engine Init: End"},
        {MDHCTPENGINE_LOAD_TABLE, 27, "Engine Load: Start", "Engine Load: End"},
        {MDHCTPENGINE_UNLOAD_TABLE, 20, "Engine Unload: Start", "Engine Unload: End"},
        {MDHCTPENGINE_RELEASE_TABLE, 70, "Engine Release: Start", "Engine Release: End"},
        {MDHCTPENGINE_CALIBRATE_TABLE, 41, "Engine Calibrate: Start", "Engine Calibrate: End"},
        {MDHCTPENGINE_AUTO_CALIBRATE_DUMMY_TABLE, 1, "Engine Auto Calibrate: End", "Engine Auto Calibrate: End"},
        {MDHCTPENGINE_AUTO_INIT_TABLE, 52, "Engine Init: Start", "Engine Init: End"},
        {MDHCTPENGINE_AUTO_LOAD_START_TABLE, 8, "Engine Load: Start", "Engine Load: Continue"},
        {MDHCTPENGINE_AUTO_LOAD_MIDDLE_TABLE, 53, "Engine Load: Verifying plate registration", "Engine Load: Continue"},
        {MDHCTPENGINE_AUTO_LOAD_END_TABLE, 14, "Engine Load: Start backbone horizontal unload", "Engine Load: End"},
        {MDHCTPENGINE_AUTO_UNLOAD_PREPARE_TABLE, 3, "Engine Unload Prepare: Start", "Engine Unload Prepare: End"},
        {MDHCTPENGINE_AUTO_UNLOAD_START_TABLE, 12, "Engine Unload: Start", "Engine Unload: Continue"},
        {MDHCTPENGINE_AUTO_UNLOAD_END_TABLE, 2, "Engine Unload: Media off", "Engine Unload: End"},
        {MDHCTPENGINE_AUTO_RELEASE_TABLE, 58, "Engine Release: Start", "Engine Release: End"},
        {MDHCTPENGINE_AUTO_CALIBRATE_TABLE, 22, "Engine Calibrate: Start", "Engine Calibrate: Continue"},
        {MDHCTPENGINE_PLATE_LENGTH_SENSOR_CALIBRATE_TABLE, 10, "Engine Calibrate Plate Length Sensor: Start backbone horizontal unload", "Engine Load: End"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Labels each failure by its table's first step. Two tables share "Engine Init: Start" and
        // two share "Engine Release: Start", so the record count tells those apart.
        SCOPED_TRACE(c.first);
        const s32 records = Records(c.table);
        EXPECT_EQ(records, c.records);
        EXPECT_STREQ(c.table[0].name, c.first);
        // records - 1 is the End row that stopped the count in Records.
        EXPECT_STREQ(c.table[records - 1].name, c.end);
    }
}

// ---- Manual machine -----------------------------------------------------------------------------

TEST(MdhctpEngineTables, ManualInitTakesTheFullOrThePartialBranchByTheMediaOnTheDrum) {
    BootTables({});
    MDS_Arguments a = Arguments(0);
    std::string trace;
    // An answer of 1 is the success every completed table gives in these tests. An empty drum
    // takes the Full Initialize branch.
    EXPECT_EQ(Table(7669, &a, &trace), 1);
    EXPECT_TRUE(Has(trace, "Engine Init: Full Initialize: Secondary registration init")) << trace;
    EXPECT_TRUE(Has(trace, "Engine Init: Full Initialize: Plate door open"));
    EXPECT_FALSE(Has(trace, "Partial Initialize"));
    EXPECT_TRUE(MDHCORE_FlagGet(E, MDH_FLAG_INITIALIZED));

    // Putting media on the drum and setting the clamps-on-drum flag is what sends the same code
    // down the Partial Initialize branch.
    ASSERT_TRUE(MDHCTPUTIL_MediaInEngineSet(E, MDHCTP_MEDIA_ON_DRUM));
    MDHCTP_Mh.te_clamps_on_drum = 1;
    EXPECT_EQ(Table(7669, &a, &trace), 1);
    EXPECT_TRUE(Has(trace, "Engine Init: Partial Initialize: Registration init")) << trace;
    EXPECT_FALSE(Has(trace, "Full Initialize"));
    EXPECT_FALSE(Has(trace, "Plate door open")) << "the plate stays where it is";
    // The partial branch leaves the media where it was.
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_ON_DRUM);
}

TEST(MdhctpEngineTables, TheSchedulerInitialisesLoadsAndUnloadsWithTheManualTables) {
    BootTables({});
    std::string shown = Request("init");
    EXPECT_TRUE(Has(shown, kDone)) << shown;
    EXPECT_TRUE(Has(shown, "Engine Init: End")) << shown;
    // The load request names its sizes and the manual mode. The rows below prove that
    // registration, continuity and clamping all ran.
    shown = Request("load m 700 s 500 t 300 manual");
    EXPECT_TRUE(Has(shown, kDone)) << shown;
    for (const char* row : {"Engine Load: Waiting for plate registration",
                            "Engine Load: Verify registration continuity",
                            "Engine Load: TEC put clamps on drum", "Engine Load: End"})
        EXPECT_TRUE(Has(shown, row)) << row;
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_ON_DRUM);
    EXPECT_TRUE(MDH_DrumLoadedGet());
    shown = Request("unload");
    EXPECT_TRUE(Has(shown, kDone)) << shown;
    EXPECT_TRUE(Has(shown, "Engine Unload: Waiting for media removal"));
    EXPECT_TRUE(Has(shown, "Engine Unload: End"));
    // Unloading both empties the engine and clears the drum-loaded flag.
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_NONE);
    EXPECT_FALSE(MDH_DrumLoadedGet());
}

TEST(MdhctpEngineTables, AForcedFailureOnARetryRowRetriesTwiceThenSuspends) {
    BootTables({});
    MDS_Arguments a = Arguments(0);
    // The forced name matches even in lower case, which shows that the match ignores case.
    FailAt("engine init: full initialize: tec init"); // letter case does not matter
    ASSERT_EQ(Send(E, 7669, &a), 0);
    ASSERT_TRUE(AwaitSuspended());
    const std::string trace = firmware_test::ConsoleTake();
    // Three lines are the first attempt plus two retries. The trailing newline counts only this
    // exact row, not longer names that share its start.
    EXPECT_EQ(Count(trace, "Engine Init: Full Initialize: TEC init\n"), 3u) << trace;
    EXPECT_EQ(Error(E), MDH_ERR_FORCED_FAILURE);
    // Resume with the fault cleared: the row runs again and the table ends.
    FailAt("");
    EXPECT_EQ(MDHCORE_SuspendResume(E), 0);
    ASSERT_TRUE(Await(E));
    EXPECT_EQ(FinalOf(E)->code, 1);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Engine Init: End"));
}

TEST(MdhctpEngineTables, AFailedLoadPreparationOffersReleaseAndTheReleaseTableEndsTheLoad) {
    BootTables({});
    MDS_Arguments a = Arguments(0);
    // The engine is initialised first, so the load starts from a ready engine.
    ASSERT_EQ(Table(7669, &a), 1);
    FailAt("Engine Load: Preparing for load");
    ASSERT_EQ(Send(E, 7670, &a), 0);
    ASSERT_TRUE(AwaitSuspended());
    u32 buttons = 0;
    MDHCORE_ErrorGet(E, nullptr, &buttons);
    // A failed preparation offers both Resume and Release.
    EXPECT_EQ(buttons, MDHCTP_BUTTONS_RESUME_RELEASE);
    FailAt("");
    // Release runs the release table, and the load answers RELEASED instead of 1.
    EXPECT_EQ(MDHCORE_SuspendRelease(E), 0);
    ASSERT_TRUE(Await(E));
    EXPECT_EQ(FinalOf(E)->code, MDS_SEQUENCE_RELEASED);
    const std::string trace = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(trace, "Engine Release: Re-Initialize: Plate door open")) << trace;
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_NONE);
}

TEST(MdhctpEngineTables, ALoadCancelledBeforeTheClampClosesEndsCancelledWithoutAPlate) {
    BootTables({});
    MDS_Arguments a = Arguments(0);
    ASSERT_EQ(Table(7669, &a), 1);
    // The cancel flag is set before the code is sent, so the load sees it at its cancel check
    // before registration.
    a.cancel_request = 1;
    std::string trace;
    EXPECT_EQ(Table(7670, &a, &trace), MDS_SEQUENCE_CANCELLED);
    EXPECT_TRUE(Has(trace, "Engine Load: Checking for cancel\n")) << trace;
    EXPECT_FALSE(Has(trace, "Engine Load: Verify registration continuity"));
    // A cancelled load still reaches its End row.
    EXPECT_TRUE(Has(trace, "Engine Load: End\n"));
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_NONE);
}

TEST(MdhctpEngineTables, ManualReleaseUnloadsThePlateAndAsksForItsRemovalOnly) {
    BootTables({});
    MDS_Arguments a = Arguments(0);
    ASSERT_TRUE(MDHCTPUTIL_MediaInEngineSet(E, MDHCTP_MEDIA_ON_DRUM));
    // A plate on the drum with its clamps closed is the case where release has to unload first.
    MDHCTP_Mh.te_clamps_on_drum = 1;
    ASSERT_EQ(Send(E, 7671, &a), 0);
    ASSERT_TRUE(AwaitSuspended());
    std::string trace = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(trace, "Engine Release: Unload: Unload media\n")) << trace;
    EXPECT_TRUE(Has(trace, "Engine Release: Prompt User\n"));
    u32 buttons = 0;
    MDHCORE_ErrorGet(E, nullptr, &buttons);
    // By the time of the prompt, the plate is already off the drum. The only button offered is
    // Media Removed.
    EXPECT_EQ(Error(E), 40246u);
    EXPECT_EQ(buttons, MDH_BUTTON_MEDIA_REMOVED);
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_NONE);
    // Media Removed runs the init table on the empty drum.
    EXPECT_EQ(MDHCORE_SuspendMediaRemoved(E), 0);
    ASSERT_TRUE(Await(E));
    EXPECT_EQ(FinalOf(E)->code, MDS_SEQUENCE_RELEASED);
    trace = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(trace, "Engine Init: Full Initialize: Plate door open\n")) << trace;
    // After the init table runs, the processor returns to idle.
    EXPECT_EQ(MDH_Processors[E].state, MDH_STATE_IDLE);
}

TEST(MdhctpEngineTables, SingleSteppingWaitsBeforeEveryRowIncludingTheEnd) {
    BootTables({});
    MDS_Arguments a = Arguments(0);
    ASSERT_TRUE(MDHCTPUTIL_MediaInEngineSet(E, MDHCTP_MEDIA_ON_DRUM));
    // With this flag set, the processor waits in MDH_STATE_WAITING_STEP before each row until it
    // gets a step command.
    MDHCORE_FlagSet(E, MDH_FLAG_SINGLE_STEP, true);
    ASSERT_EQ(Send(E, 7672, &a), 0);
    // A row may take simulated time (a drum move): run until the next wait.
    const auto next = [] {
        firmware_test::RunUntilIdle();
        for (u32 t = 0; t < 20000 && FinalOf(E) == nullptr &&
                        MDH_Processors[E].state != MDH_STATE_WAITING_STEP;
             t += 5)
            firmware_test::Advance(5);
    };
    u32 steps = 0;
    // The 40-step cap stops the loop if the table never ends.
    for (next(); FinalOf(E) == nullptr && steps < 40; ++steps) {
        ASSERT_EQ(MDH_Processors[E].state, MDH_STATE_WAITING_STEP) << steps;
        MsgRecord* msg = nullptr;
        // Builds a step command and queues it on the processor, which is how each wait is
        // released.
        ASSERT_EQ(MSG_Request(&msg), 0);
        ASSERT_EQ(MSG_CmdSetup(msg, MDH_CMD_STEP, nullptr, 0, 0), 0);
        ASSERT_EQ(MSG_Send(msg, &MDH_Processors[E].queue), 0);
        next();
    }
    MDHCORE_FlagSet(E, MDH_FLAG_SINGLE_STEP, false);
    ASSERT_NE(FinalOf(E), nullptr);
    EXPECT_EQ(FinalOf(E)->code, 1);
    // Twenty waits, one for each record, including the End row.
    EXPECT_EQ(steps, 20u) << "nineteen rows and the End";
    const std::string trace = firmware_test::ConsoleTake();
    // Each wait prints the step hint once, so the hint count matches the steps.
    EXPECT_EQ(Count(trace, "Use 'Engine step' to continue\n"), 20u) << trace;
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_NONE);
}

// ---- Autoloader ---------------------------------------------------------------------------------

TEST(MdhctpEngineTables, TheAutoloaderTablesInitLoadAndUnloadAPlate) {
    BootTables({PRD_OPT_AUTOLOADER});
    // The autoloader tables are run one after another on the same machine, so each table starts
    // from the state the previous one left.
    MDS_Arguments a = Arguments(1);
    std::string trace;
    EXPECT_EQ(Table(7673, &a, &trace), 1);
    EXPECT_TRUE(Has(trace, "Engine Init: Full Initialize: Start next sequence")) << trace;
    EXPECT_TRUE(HasState(E, MDS_SEQUENCE_START_NEXT_SEQUENCE));

    // Presetting FAILED shows that the start table itself sets the status back to INCOMPLETE.
    MDHCTPENGINE_AutoLoadStatus = MDHCTPENGINE_AUTOLOAD_FAILED;
    EXPECT_EQ(Table(7674, &a), 1);
    EXPECT_EQ(MDHCTPENGINE_AutoLoadStatus.load(), MDHCTPENGINE_AUTOLOAD_INCOMPLETE);
    EXPECT_EQ(MDHCTP_EngineRegistrationState.load(), MDHCTP_REG_CONFIRM_ASKED);
    EXPECT_EQ(Table(7675, &a, &trace), 1);
    EXPECT_TRUE(Has(trace, "Engine Load: Media on partial")) << trace;
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_PARTLY_ON_DRUM);
    EXPECT_EQ(Table(7676, &a), 1);
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_ON_DRUM);
    EXPECT_EQ(MDHCTP_Mh.te_clamps_on_drum, 1);
    // Once the clamps are on, the clamp position is no longer -1000. It returns to -1000 when the
    // unload takes the clamps off.
    EXPECT_NE(MDHCTP_Mh.te_clamp_pos, -1000);
    EXPECT_EQ(MDHCTPENGINE_AutoLoadStatus.load(), MDHCTPENGINE_AUTOLOAD_COMPLETE);

    EXPECT_EQ(Table(7677, &a), 1);
    EXPECT_EQ(Table(7678, &a), 1);
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_PARTLY_ON_DRUM);
    EXPECT_EQ(MDHCTP_Mh.te_clamps_on_drum, 0);
    EXPECT_EQ(MDHCTP_Mh.te_clamp_pos, -1000);
    EXPECT_EQ(Table(7679, &a), 1);
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_NONE);
    // The remaining codes also complete on this machine.
    for (u16 code : {7665, 7667, 7668, 7671})
        EXPECT_EQ(Table(code, &a), 1) << code;
}

// A plate too short for the job, met by the load step with simulation off:
// the plate is taken back, the status is FAILED for the load table's
// recovery before the suspend (whose Release skips the FAILED row), and it
// stays FAILED once released.
TEST(MdhctpEngineTables, ALengthErrorMarksTheAutomaticLoadFailedBeforeItSuspends) {
    // The device fixture runs with simulation off, so the real load step measures the plate.
    engine_device_test::Engine e(true);
    // The unload table stands untilted for the backbone.
    MDH_SimulationSet(MDHCTP_UNLOAD_TABLE, 1);
    // The middle table left the plate clamped at its leading edge.
    ASSERT_TRUE(e.Run(MDHCTPENGINE_RollerOff));
    ASSERT_TRUE(e.Run(MDHCTPENGINE_LecInit));
    ASSERT_EQ(VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, VBS_LEVEL_EXPERT), 0);
    MDS_Arguments a = Arguments(1);
    a.mainscan_mm = 700;
    a.mainscan_um = 700000;
    ASSERT_TRUE(
        RunAs(E, [] { return MDHCTPUTIL_MediaInEngineSet(E, MDHCTP_MEDIA_PARTLY_ON_DRUM); }) == 1);
    engine_plant::Plate plate;
    // The plate is 670000 µm long against a 700000 µm job, which is 30 mm too short.
    plate.length_um = a.mainscan_um - 30000;
    engine_plant::PlateSet(plate);
    // INCOMPLETE is the status the start table leaves, as the autoloader test above shows.
    MDHCTPENGINE_AutoLoadStatus = MDHCTPENGINE_AUTOLOAD_INCOMPLETE;
    firmware_test::ConsoleTake();
    ASSERT_EQ(Send(E, 7676, &a), 0);
    ASSERT_TRUE(AwaitSuspended());
    const std::string trace = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(trace, "Engine Load: Load media\n")) << trace;
    // The FAILED row itself never runs, yet the status below is FAILED, because it is set before
    // the suspend.
    EXPECT_FALSE(Has(trace, "Set the automatic load status to FAILED"));
    EXPECT_GE(engine_plant::LatchesFired(), 1u) << "measured by the latch";
    u32 buttons = 0;
    MDHCORE_ErrorGet(E, nullptr, &buttons);
    EXPECT_EQ(Error(E), MDHCTPENGINE_ERR_MEDIA_SHORT);
    EXPECT_EQ(buttons, MDH_BUTTON_RELEASE) << "no Resume: the FAILED row is out of reach";
    EXPECT_EQ(MDHCTPENGINE_AutoLoadStatus.load(), MDHCTPENGINE_AUTOLOAD_FAILED);
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_NONE) << "taken back onto the table";
    // The release table runs in simulation: the plate is already back.
    Simulate(true);
    EXPECT_EQ(MDHCORE_SuspendRelease(E), 0);
    ASSERT_TRUE(Await(E));
    EXPECT_EQ(FinalOf(E)->code, MDS_SEQUENCE_RELEASED);
    EXPECT_EQ(MDHCTPENGINE_AutoLoadStatus.load(), MDHCTPENGINE_AUTOLOAD_FAILED);
}

TEST(MdhctpEngineTables, TheLoadMiddleTableAsksTwiceForAReRegistrationThenTheOperator) {
    engine_device_test::Engine e(true);
    ASSERT_EQ(VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, VBS_LEVEL_EXPERT), 0);
    // The other processors answer as in simulation; the plate lies on the
    // load table, the drum where the leading-edge clamp opens, roller off.
    for (u16 p : {MDHCTP_LOAD_TABLE, MDHCTP_UNLOAD_TABLE})
        MDH_SimulationSet(static_cast<u8>(p), 1);
    In("PS_LoadTable2", true);
    engine_device_test::DrumAt(MDHCTP_Mh.load_pos);
    ASSERT_TRUE(e.Run(MDHCTPENGINE_RollerOff));
    firmware_test::ConsoleTake();
    // Starts the registration plant with the given plate description. The load table is also set
    // to answer as this test expects.
    reg_plant::Start({1, 3}, reg_plant::Plate{3, {0, 1, 0}, {false, true, false}});
    reg_plant::LoadTableAnswers(true);
    MDHCTP_Mh.enable_reg_check = 7;
    // The load table reports its registration as verified, so the middle table goes straight to
    // checking the engine's own registration.
    MDHCTP_LoadTableRegistrationState = MDHCTP_REG_VERIFIED;
    MDS_Arguments a = Arguments(1);
    ASSERT_EQ(Send(E, 7675, &a), 0);
    ASSERT_TRUE(AwaitSuspended());
    const std::string trace = firmware_test::ConsoleTake();
    // Three attempts on each of the three passes, the two re-registrations
    // between them; the stop is at the last attempt of the second.
    EXPECT_EQ(Count(trace, "Engine Load: Trigger the load table to attempt a re-registration\n"),
              1u)
        << trace;
    EXPECT_EQ(Count(trace, "Engine Load: ReReg 1: Trigger the load table"), 1u);
    EXPECT_EQ(Count(trace, "Engine Load: ReReg 1: Verify registration continuity\n"), 3u);
    EXPECT_EQ(Count(trace, "Engine Load: ReReg 2: Verify registration continuity\n"), 3u);
    // The recoverable-error row of the first re-registration is never reached.
    EXPECT_EQ(Count(trace, "Engine Load: ReReg 1: Check for recoverable error"), 0u);
    EXPECT_EQ(Error(E), MDHCTPENGINE_ERR_REG_CONTINUITY);
    // The suspend leaves the engine's registration state at REREGISTER and has not yet released
    // the load.
    EXPECT_EQ(MDHCTP_EngineRegistrationState.load(), MDHCTP_REG_REREGISTER);
    EXPECT_FALSE(HasState(E, MDS_SEQUENCE_RELEASED));
    // The operator releases: the release table (in simulation) takes the
    // plate back and the load ends released.
    reg_plant::Stop();
    Simulate(true);
    EXPECT_EQ(MDHCORE_SuspendRelease(E), 0);
    ASSERT_TRUE(Await(E));
    EXPECT_EQ(FinalOf(E)->code, MDS_SEQUENCE_RELEASED);
}

} // namespace
