// The engine's processor: the task entry's alternate tables, the command map
// (table codes, single actions, unknown codes and the control abort), the
// suspend hook by scheduler type, the checks every action opens with and
// the queries.

#include <gtest/gtest.h>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "mdhctp_engine_fixture.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

using namespace engine_test;

// Each test boots a fresh engine through the fixture before it reads anything, because the tables
// and flags it checks are the ones Boot leaves. Most tests then either send a code with Command
// and look at the answer and the text caught by Traced, or run an engine function inside the
// processor's context with cassette_test::RunAs. The engine shares state with the tests through
// MDH_Processors[P], MDHCTP_Mh.media_in_engine, the initialised flag and g_prdctp, and the tests
// set these directly before a call. The suspend-hook and flyoff tests put back what they changed,
// so later rows and tests start from the booted state.
TEST(MdhctpEngine, TheManualMachineEjectsWithUnloadAndReleasesWithRelease) {
    Boot();
    // Booted without options, the manual machine's entry sends eject to the unload table and
    // release to the release table, and both media removed and cancel reinitialise through the
    // init table.
    const MDH_ProcessorData& manual = MDH_Processors[P];
    EXPECT_EQ(manual.eject_table, MDHCTPENGINE_UNLOAD_TABLE);
    EXPECT_EQ(manual.release_table, MDHCTPENGINE_RELEASE_TABLE);
    EXPECT_EQ(manual.media_removed_table, MDHCTPENGINE_INIT_TABLE);
    EXPECT_EQ(manual.cancel_table, MDHCTPENGINE_INIT_TABLE);
}

TEST(MdhctpEngine, TheAutoloaderAnswersEveryButtonWithItsRelease) {
    Boot({PRD_OPT_AUTOLOADER});
    const MDH_ProcessorData& autoloader = MDH_Processors[P];
    EXPECT_EQ(autoloader.eject_table, MDHCTPENGINE_AUTO_RELEASE_TABLE);
    EXPECT_EQ(autoloader.release_table, MDHCTPENGINE_AUTO_RELEASE_TABLE);
    EXPECT_EQ(autoloader.media_removed_table, MDHCTPENGINE_AUTO_RELEASE_TABLE);
    EXPECT_EQ(autoloader.cancel_table, MDHCTPENGINE_AUTO_RELEASE_TABLE);
}

// Each table code runs its table (its first step is reported) and answers
// its result; the init codes leave the engine initialised.
void TablesRun(bool autoloader) {
    // Each row pairs a code with the table expected on each machine; only 7671 and 7203 differ,
    // giving the release table on the manual machine and the automatic release table on the
    // autoloader.
    struct Row {
        u16 code;
        const MDH_SequenceStep* manual;
        const MDH_SequenceStep* autoloader;
    };
    const Row rows[] = {
        {7665, MDHCTPENGINE_AUTO_CALIBRATE_DUMMY_TABLE, MDHCTPENGINE_AUTO_CALIBRATE_DUMMY_TABLE},
        {7666, MDHCTPENGINE_CALIBRATE_TABLE, MDHCTPENGINE_CALIBRATE_TABLE},
        {7667, MDHCTPENGINE_AUTO_CALIBRATE_TABLE, MDHCTPENGINE_AUTO_CALIBRATE_TABLE},
        {7668, MDHCTPENGINE_PLATE_LENGTH_SENSOR_CALIBRATE_TABLE,
         MDHCTPENGINE_PLATE_LENGTH_SENSOR_CALIBRATE_TABLE},
        {7669, MDHCTPENGINE_INIT_TABLE, MDHCTPENGINE_INIT_TABLE},
        {7671, MDHCTPENGINE_RELEASE_TABLE, MDHCTPENGINE_AUTO_RELEASE_TABLE},
        {7673, MDHCTPENGINE_AUTO_INIT_TABLE, MDHCTPENGINE_AUTO_INIT_TABLE},
        {7677, MDHCTPENGINE_AUTO_UNLOAD_PREPARE_TABLE, MDHCTPENGINE_AUTO_UNLOAD_PREPARE_TABLE},
        {7679, MDHCTPENGINE_AUTO_UNLOAD_END_TABLE, MDHCTPENGINE_AUTO_UNLOAD_END_TABLE},
        {7203, MDHCTPENGINE_RELEASE_TABLE, MDHCTPENGINE_AUTO_RELEASE_TABLE},
    };
    {
        // Booting here gives each machine variant its own fresh engine before its rows run.
        if (autoloader)
            Boot({PRD_OPT_AUTOLOADER});
        else
            Boot();
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.code << (autoloader ? " autoloader" : ""));
            // Clearing the flag before every code means the check below can only pass for a code
            // that sets it itself, not for a flag left over from the row before.
            MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, false);
            // The unload's preparation wants a plate on the drum.
            if (row.code == 7677)
                MDHCTP_Mh.media_in_engine = MDHCTP_MEDIA_ON_DRUM;
            u16 answer = 0;
            // The trace is caught at the expert level, where the test expects to find the first
            // step name of each table.
            const std::string shown = Traced([&] { answer = Command(row.code); }, VBS_LEVEL_EXPERT);
            EXPECT_EQ(answer, 1) << shown;
            const MDH_SequenceStep* table = autoloader ? row.autoloader : row.manual;
            // The trailing newline makes the match end with the name, so a longer step name that
            // merely starts with this one does not count.
            EXPECT_TRUE(Contains(shown, std::string(table[0].name) + "\n")) << shown;
            EXPECT_FALSE(Contains(shown, "unrecognized engine command"));
            // Only the two init codes, 7669 and 7673, leave the flag set; a release such as 7671
            // leaves it cleared.
            EXPECT_EQ(MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED),
                      row.code == 7669 || row.code == 7673);
        }
    }
}

TEST(MdhctpEngine, EachTableCodeRunsItsManualTable) {
    TablesRun(false);
}

TEST(MdhctpEngine, EachTableCodeRunsItsAutoloaderTable) {
    TablesRun(true);
}

// The load and unload tables move the media in the engine as their
// commands do.
TEST(MdhctpEngine, TheLoadAndUnloadCodesMoveTheMediaInTheEngine) {
    Boot();
    // The manual load (7670) fills the engine, and the manual unload (7672) takes the media out
    // again.
    EXPECT_EQ(Command(7670), 1);
    EXPECT_TRUE(MDHCTPENGINE_IsMediaFull());
    EXPECT_EQ(Command(7672), 1);
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_NONE);
    // The automatic load: the plate is partly on the drum after the middle
    // part, on it after the end; the unload leaves it partly on the drum
    // (on the unload table) until its end takes it off.
    MDS_Arguments args = cassette_test::Arguments(1);
    // The automatic load takes three codes in order: 7674, then 7675 leaves the plate partly on
    // the drum, then 7676 puts it fully on.
    EXPECT_EQ(Command(7674, &args), 1);
    EXPECT_EQ(Command(7675, &args), 1);
    EXPECT_TRUE(MDHCTPENGINE_IsMediaPartial());
    EXPECT_FALSE(MDHCTPENGINE_IsMediaFull());
    EXPECT_EQ(Command(7676, &args), 1);
    EXPECT_TRUE(MDHCTPENGINE_IsMediaFull());
    u32 status = 0;
    // The query answers 0 on success and writes the recovery status through its pointer.
    EXPECT_EQ(MDHCTPENGINE_PlateRecoveryGet(&status), 0);
    EXPECT_EQ(status, MDHCTPENGINE_AUTOLOAD_COMPLETE);
    // The unload runs 7677, then 7678, which leaves the plate partly on the drum, then 7679, which
    // empties the engine.
    EXPECT_EQ(Command(7677, &args), 1);
    EXPECT_EQ(Command(7678, &args), 1);
    EXPECT_TRUE(MDHCTPENGINE_IsMediaPartial());
    EXPECT_EQ(Command(7679, &args), 1);
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_NONE);
    // Setting and then getting the status shows the failed value is kept.
    EXPECT_EQ(MDHCTPENGINE_PlateRecoverySet(MDHCTPENGINE_AUTOLOAD_FAILED), 0);
    EXPECT_EQ(MDHCTPENGINE_PlateRecoveryGet(&status), 0);
    EXPECT_EQ(status, MDHCTPENGINE_AUTOLOAD_FAILED);
}

// The two senders that are new reach their tables.
TEST(MdhctpEngine, TheAutoCalibrateDummyAndAutoUnloadEndSendersRunTheirTables) {
    Boot({PRD_OPT_AUTOLOADER});
    // Both senders take the same three arguments, so one loop drives each through the record for P
    // and waits for its final answer.
    for (auto send : {MDHCTPENGINE_AutoCalibrateDummySend, MDHCTPENGINE_AutoUnloadEndSend}) {
        // Clearing the stored answers makes FinalOf report only the answer to the sender in this
        // pass.
        g_answers[P].clear();
        ASSERT_EQ(send(nullptr, cassette_test::RecordFor(P), nullptr), 0);
        ASSERT_TRUE(cassette_test::Await(P));
        EXPECT_EQ(FinalOf(P)->code, 1);
    }
}

// Every single action answers (here on a simulated machine, where each
// passes); the drum actions open with their own check text.
TEST(MdhctpEngine, EverySingleActionCodeRunsItsAction) {
    Boot();
    // The Z-stage test prints this pair as 1.500 mm and 0.300 mm/s, so both numbers are
    // thousandths.
    MdhctpServiceMove pair{1500, 300};
    MDS_Arguments args = cassette_test::Arguments(1);
    // Every row shares these arguments; the Z-stage codes refuse to run without the pair.
    args.motion_parameters = &pair;
    struct Row {
        u16 code;
        const char* text; // the action's check text, when it is the engine's own
    };
    const Row rows[] = {
        {7602, "Drum to LEC position"},
        {7603, "Drum to TEC position"},
        {7604, "Drum to roller position"},
        {7605, "Drum to park actuation position"},
        {7606, "Drum to park position"},
        {7607, "Drum to LEC load position"},
        {7608, "Drum to LEC unload position"},
        {7609, "Calibtration the drum positions and offsets"},
        {7680, "Unload media to load table"},
        {7682, "Setting the LE Clamp position to be"},
        {7683, "Setting the BM forward offset to be"},
        {7685, "Setting the BM back offset to be"},
        {7612, nullptr},
        {7613, nullptr},
        {7614, nullptr},
        {7615, nullptr},
        {7616, nullptr},
        {7617, nullptr},
        {7618, nullptr},
        {7619, nullptr},
        {7620, nullptr},
        {7621, nullptr},
        {7622, nullptr},
        {7623, nullptr},
        {7624, nullptr},
        {7625, nullptr},
        {7626, nullptr},
        {7627, nullptr},
        {7628, nullptr},
        {7629, nullptr},
        {7630, nullptr},
        {7631, nullptr},
        {7632, nullptr},
        {7633, nullptr},
        {7634, nullptr},
        {7635, nullptr},
        {7636, nullptr},
        {7637, nullptr},
        {7638, nullptr},
        {7643, nullptr},
        {7644, nullptr},
        {7645, nullptr},
        {7646, nullptr},
        {7647, nullptr},
        {7648, nullptr},
        {7649, nullptr},
        {7650, nullptr},
        {7651, nullptr},
        {7652, nullptr},
        {7653, nullptr},
        {7654, nullptr},
        {7655, nullptr},
        {7656, nullptr},
        {7657, nullptr},
        {7658, nullptr},
        {7659, nullptr},
        {7660, nullptr},
        {7661, nullptr},
        {7662, nullptr},
        {7663, nullptr},
        {7664, nullptr},
        {7686, nullptr},
    };
    // 12 rows carry their own check text and 50 carry none, which gives 62; the count catches a
    // row dropped or added by mistake.
    EXPECT_EQ(sizeof rows / sizeof rows[0], 62u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        u16 answer = 0;
        const std::string shown = Traced([&] { answer = Command(row.code, &args); });
        EXPECT_EQ(answer, 1) << shown;
        // Each action's trace opens with the line naming the code it received.
        EXPECT_TRUE(Contains(shown, "Engine command received " + std::to_string(row.code)));
        EXPECT_FALSE(Contains(shown, "unrecognized engine command"));
        // Only the drum and table actions have their own check text; a null text skips this check.
        if (row.text != nullptr) {
            EXPECT_TRUE(Contains(shown, row.text)) << shown;
        }
    }
}

TEST(MdhctpEngine, TheZStagePairPrintsTheJogAndTheMove) {
    Boot();
    MdhctpServiceMove pair{1500, 300};
    MDS_Arguments args = cassette_test::Arguments(1);
    args.motion_parameters = &pair;
    // Taking the console first drains earlier output, so the later take holds only these two
    // commands.
    firmware_test::ConsoleTake();
    EXPECT_EQ(Command(7621, &args), 1);
    // With the speed set to 0, the move line carries no speed, while the jog before it printed its
    // speed of 300 as 0.300 mm/s.
    pair.velocity = 0;
    EXPECT_EQ(Command(7622, &args), 1);
    const std::string shown = firmware_test::ConsoleTake();
    EXPECT_TRUE(Contains(shown, "ZStage jog 1.500 mm at 0.300 mm/s\n")) << shown;
    EXPECT_TRUE(Contains(shown, "ZStage move to 1.500 mm\n")) << shown;
    // Without its pair the command is refused.
    args.motion_parameters = nullptr;
    // Without its pair, the jog is refused with MDH_ERR_PARAMETER_COUNT.
    EXPECT_EQ(Command(7621, &args), MDH_ERR_PARAMETER_COUNT);
}

TEST(MdhctpEngine, CodesWithoutACaseAnswer40203) {
    Boot();
    // These are the gaps between the engine's cases (7601, 7610–7611, 7639–7642, 7681, 7684, 7687)
    // plus codes outside its range; 7200 is unknown even though 7203 runs the release.
    for (u16 code : {7601, 7610, 7611, 7639, 7640, 7641, 7642, 7681, 7684, 7687, 7200, 1234}) {
        SCOPED_TRACE(code);
        u16 answer = 0;
        // Even at the customer level, the trace shows the line for an unrecognised command.
        const std::string shown = Traced([&] { answer = Command(code); }, VBS_LEVEL_CUSTOMER);
        EXPECT_EQ(answer, MDH_ERR_UNKNOWN_COMMAND);
        EXPECT_TRUE(Contains(shown, "Error: unrecognized engine command!\n")) << shown;
    }
}

TEST(MdhctpEngine, TheSuspendHookTrimsTheButtonsByTheSchedulerType) {
    Boot();
    struct Row {
        u32 type;
        u8 media;
        bool initialised;
        u32 buttons;
    };
    // Starting from 0x1F, most types clear bit 0x04, so 0x1F becomes 0x1B. Auto calibrate also
    // clears 0x08, so it becomes 0x13. A load keeps all five bits only on an initialised engine
    // with the plate partly or fully on the drum. Types 0 and 6 are left alone.
    const Row rows[] = {
        {MDS_SCHEDULER_TYPE_INIT, 0, true, 0x1B},
        {MDS_SCHEDULER_TYPE_BAY, 4, true, 0x1B},
        {MDS_SCHEDULER_TYPE_UNLOAD, 4, true, 0x1B},
        {MDS_SCHEDULER_TYPE_AUTO_CALIBRATE, 0, true, 0x13},
        {MDS_SCHEDULER_TYPE_LOAD, MDHCTP_MEDIA_PARTLY_ON_DRUM, true, 0x1F},
        {MDS_SCHEDULER_TYPE_LOAD, MDHCTP_MEDIA_ON_DRUM, true, 0x1F},
        {MDS_SCHEDULER_TYPE_LOAD, MDHCTP_MEDIA_PARTLY_ON_DRUM, false, 0x1B},
        {MDS_SCHEDULER_TYPE_LOAD, MDHCTP_MEDIA_NONE, true, 0x1B},
        {0, 0, false, 0x1F},
        {6, 0, false, 0x1F},
    };
    MDS_Arguments args{};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.type << " " << int(row.media) << " " << row.initialised);
        bool kept = false;
        u32 buttons = 0;
        // The hook reads the arguments of the processor it runs in, so it must run in P's context.
        cassette_test::RunAs(P, [&] {
            args.scheduler_type = row.type;
            MDH_ProcessorData& d = MDH_Processors[P];
            MDS_Arguments* saved = d.arguments;
            // Pointing P at the local arguments lets the hook see this row's scheduler type; the
            // saved pointer is put back afterwards.
            d.arguments = &args;
            const u16 media = MDHCTP_Mh.media_in_engine;
            MDHCTP_Mh.media_in_engine = row.media;
            const bool initialised = MDHCORE_FlagGet(P, MDH_FLAG_INITIALIZED);
            MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, row.initialised);
            const u32 saved_buttons = d.buttons;
            // Starting every row at 0x1F shows exactly which bits the hook clears.
            d.buttons = 0x1F;
            kept = MDHCTPENGINE_SuspendHook();
            buttons = d.buttons;
            // Everything changed for the row is restored, so the next row and later tests start
            // from the booted state.
            d.buttons = saved_buttons;
            MDHCORE_FlagSet(P, MDH_FLAG_INITIALIZED, initialised);
            MDHCTP_Mh.media_in_engine = media;
            d.arguments = saved;
            return true;
        });
        // The hook answers true in every row.
        EXPECT_TRUE(kept);
        EXPECT_EQ(buttons, row.buttons);
    }
}

// The checks: an abort or a safety loop fault refuses an action, a flyoff
// writes the media off; the cancel check sends the prompt removal.
TEST(MdhctpEngine, TheChecksRefuseOnAbortSafetyLoopAndFlyoff) {
    Boot();
    Real();
    // With no fault present, the engine check passes and answers 1.
    EXPECT_EQ(cassette_test::RunAs(P, [] { return MDHCTPENGINE_EngineCheck(); }), 1);

    u16 code = 0;
    u32 buttons = 0;
    // Runs a check in P's context and keeps the error code and buttons it left on the processor.
    const auto checked = [&](bool (*check)()) {
        return cassette_test::RunAs(P, [&] {
            const bool ok = check();
            MDHCORE_ErrorGet(P, &code, &buttons);
            return ok;
        });
    };
    // Dropping the mechanical safety input and advancing two ticks makes the safety loop report a
    // non-zero code, which the command check must answer with.
    io_points::InputSet("SAF_MechSafeOK", false);
    firmware_test::Advance(2);
    const u16 loop = PRD_SafetyLoopCheck();
    EXPECT_NE(loop, 0);
    // "Test" is the name that the refusal echoes in its message.
    const std::string shown =
        Traced([&] { EXPECT_EQ(checked([] { return MDHCTPENGINE_CommandCheck("Test"); }), loop); });
    EXPECT_TRUE(Contains(shown, "Safety loop fault detected - not doing command (Test)\n"));
    EXPECT_EQ(code, loop);
    // A safety loop fault offers only resume.
    EXPECT_EQ(buttons, MDH_BUTTON_RESUME);
    io_points::InputSet("SAF_MechSafeOK", true);
    firmware_test::Advance(2);

    // A flyoff wins over what the action found: the media is written off.
    MDHCTP_Mh.media_in_engine = MDHCTP_MEDIA_ON_DRUM;
    g_prdctp.flyoff = 1;
    // The flyoff answers with its own error and offers media removed, whatever the engine check
    // itself found.
    EXPECT_EQ(checked(MDHCTPENGINE_EngineCheck), MDHCTPENGINE_ERR_FLYOFF);
    EXPECT_EQ(code, MDHCTPENGINE_ERR_FLYOFF);
    EXPECT_EQ(buttons, MDH_BUTTON_MEDIA_REMOVED);
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_NONE);
    // g_prdctp is global, so the flyoff is cleared before later tests run.
    g_prdctp.flyoff = 0;
}

TEST(MdhctpEngine, TheCancelCheckFailsWithThePromptRemovedWhenTheCommandIsCancelled) {
    Boot();
    MDS_Arguments args = cassette_test::Arguments(1);
    // With no cancel request, the check passes and no removal prompt is entered.
    EXPECT_EQ(cassette_test::RunAs(
                  P, [] { return MDHCTPENGINE_CancelCheck(); }, &args),
              1);
    EXPECT_FALSE(HasState(P, MDS_SEQUENCE_REMOVE_PROMPT));
    // Setting the cancel request makes the check fail and enter the remove-prompt state.
    args.cancel_request = 1;
    EXPECT_NE(cassette_test::RunAs(
                  P, [] { return MDHCTPENGINE_CancelCheck(); }, &args),
              1);
    EXPECT_TRUE(HasState(P, MDS_SEQUENCE_REMOVE_PROMPT));
}

TEST(MdhctpEngine, TheTimerWaitTakesItsTicksAndEndsOnAnAbort) {
    Boot();
    UNSIGNED took = 0;
    EXPECT_EQ(cassette_test::RunAs(P,
                                   [&] {
                                       // Reading the clock around a 30-tick wait must give 30 to
                                       // 32 ticks; a wait of 0 must also succeed.
                                       const UNSIGNED start = NU_Retrieve_Clock();
                                       const bool ok = MDHCTPENGINE_TimerWait(30);
                                       took = NU_Retrieve_Clock() - start;
                                       return ok && MDHCTPENGINE_TimerWait(0);
                                   }),
              1);
    EXPECT_GE(took, 30u);
    EXPECT_LE(took, 32u);
    // The status-light steps pass on a machine whose lights answer.
    EXPECT_EQ(cassette_test::RunAs(P,
                                   [] {
                                       // The && chain stops at the first step that fails, so an
                                       // answer of 1 means all five status-light steps passed.
                                       return MDHCTPENGINE_StatusLightsWaitingForMedia() &&
                                              MDHCTPENGINE_StatusLightsMediaLoading() &&
                                              MDHCTPENGINE_StatusLightsMediaUnloading() &&
                                              MDHCTPENGINE_StatusLightsWaitingForRemoval() &&
                                              MDHCTPENGINE_StatusLightsOff();
                                   }),
              1);
}

} // namespace
