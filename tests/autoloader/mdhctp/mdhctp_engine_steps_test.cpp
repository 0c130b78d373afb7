// The engine's step functions: each runs once as an engine command on a
// simulated machine; then, with simulation off, the preparation sequences,
// the drop-table check and the start-button wait in simulated time.

#include <gtest/gtest.h>

#include <string>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_engine_least_e4.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "host/kernel.h"
#include "mdhctp_engine_fixture.h"
#include "product/prdctp/prdctp.h"

namespace {

using namespace cassette_test;
using engine_test::Buttons;
using engine_test::Count;
using engine_test::Engine;
using engine_test::P;

constexpr u8 NONE = MDHCTP_MEDIA_NONE;
constexpr u8 PARTLY = MDHCTP_MEDIA_PARTLY_ON_DRUM;
constexpr u8 FULLY = MDHCTP_MEDIA_ON_DRUM;

// Runs `step` with the media in the engine set to `media` first.
u16 WithMedia(u8 media, bool (*step)(), MDS_Arguments* arguments = nullptr) {
    static bool (*s_step)();
    static u8 s_media;
    s_step = step;
    s_media = media;
    return Engine([] { return MDHCTPUTIL_MediaInEngineSet(P, s_media) && s_step(); }, arguments);
}

struct StepCase {
    const char* name;
    bool (*step)();
    u8 media;
    u16 answer; // 1: success
    u32 buttons;
};

// Every step function of the engine's own, once, on a simulated manual
// machine: its answer and, for a failure, its buttons.
TEST(EngineSteps, EveryStepRunsOnce) {
    mdhctp_test::Boot();
    // clang-format off
    const StepCase cases[] = {
        {"MediaFullSet", MDHCTPENGINE_MediaFullSet, NONE, 1, 0},
        {"MediaPartialSet", MDHCTPENGINE_MediaPartialSet, NONE, 1, 0},
        {"MediaOffSet", MDHCTPENGINE_MediaOffSet, FULLY, 1, 0},
        {"MediaFullCheck", MDHCTPENGINE_MediaFullCheck, FULLY, 1, 0},
        {"MediaFullCheck", MDHCTPENGINE_MediaFullCheck, PARTLY, 40634, 0},
        {"MediaPartialCheck", MDHCTPENGINE_MediaPartialCheck, PARTLY, 1, 0},
        {"MediaPartialCheck", MDHCTPENGINE_MediaPartialCheck, FULLY, 40630, 8},
        {"MediaPartialCheck", MDHCTPENGINE_MediaPartialCheck, NONE, 40634, 0},
        {"MediaOffCheck", MDHCTPENGINE_MediaOffCheck, NONE, 1, 0},
        {"MediaOffCheck", MDHCTPENGINE_MediaOffCheck, PARTLY, 40629, 8},
        {"MediaOffCheck", MDHCTPENGINE_MediaOffCheck, FULLY, 40630, 8},
        {"MediaNotFullCheck", MDHCTPENGINE_MediaNotFullCheck, PARTLY, 1, 0},
        {"MediaNotFullCheck", MDHCTPENGINE_MediaNotFullCheck, FULLY, 40630, 0},
        {"StartStep", MDHCTPENGINE_StartStep, NONE, 1, 0},
        {"LoadStartStep", MDHCTPENGINE_LoadStartStep, NONE, 1, 0},
        {"LoadStartStep", MDHCTPENGINE_LoadStartStep, FULLY, 40630, 0},
        {"AutoLoadStartStep", MDHCTPENGINE_AutoLoadStartStep, PARTLY, 1, 0},
        {"UnloadStartStep", MDHCTPENGINE_UnloadStartStep, FULLY, 1, 0},
        {"UnloadStartStep", MDHCTPENGINE_UnloadStartStep, NONE, 40634, 0},
        {"AutoUnloadStartStep", MDHCTPENGINE_AutoUnloadStartStep, PARTLY, 1, 0},
        {"AutoUnloadStartStep", MDHCTPENGINE_AutoUnloadStartStep, NONE, 40634, 0},
        {"CalibrateStartStep", MDHCTPENGINE_CalibrateStartStep, NONE, 1, 0},
        {"CalibrateStartStep", MDHCTPENGINE_CalibrateStartStep, PARTLY, 40629, 8},
        {"LoadPrepareStep", MDHCTPENGINE_LoadPrepareStep, NONE, 1, 0},
        {"AutoLoadPrepareStep", MDHCTPENGINE_AutoLoadPrepareStep, NONE, 1, 0},
        {"UnloadPrepareStep", MDHCTPENGINE_UnloadPrepareStep, FULLY, 1, 0},
        {"AutoUnloadPrepareStep", MDHCTPENGINE_AutoUnloadPrepareStep, FULLY, 1, 0},
        {"StartNextSequence", MDHCTPENGINE_StartNextSequence, NONE, 1, 0},
        {"FinishStep", MDHCTPENGINE_FinishStep, NONE, 1, 0},
        {"DropTableCheck", MDHCTPENGINE_DropTableCheck, NONE, 1, 0},
        {"RegistrationWaitStep", MDHCTPENGINE_RegistrationWaitStep, NONE, 1, 0},
        {"ButtonWaitStep", MDHCTPENGINE_ButtonWaitStep, NONE, 1, 0},
        {"MediaRemovalWaitStep", MDHCTPENGINE_MediaRemovalWaitStep, NONE, 1, 0},
        {"StartButtonWait", MDHCTPENGINE_StartButtonWait, NONE, 1, 0},
        {"RemovePlatePrompt", MDHCTPENGINE_RemovePlatePrompt, NONE, 40229, 1},
        {"UserPrompt", MDHCTPENGINE_UserPrompt, NONE, 40246, 16},
        {"AutoRemovePlatePrompt", MDHCTPENGINE_AutoRemovePlatePrompt, NONE, 40256, 1},
        {"AutoUserPrompt", MDHCTPENGINE_AutoUserPrompt, NONE, 40256, 16},
        {"ClampsToParkPrompt", MDHCTPENGINE_ClampsToParkPrompt, NONE, 40670, 1},
        {"ReleaseLoadTableCheckStep", MDHCTPENGINE_ReleaseLoadTableCheckStep, NONE, 1, 0},
        {"AutoLoadStatusIncompleteSet", MDHCTPENGINE_AutoLoadStatusIncompleteSet, NONE, 1, 0},
        {"AutoLoadStatusCompleteSet", MDHCTPENGINE_AutoLoadStatusCompleteSet, NONE, 1, 0},
        {"AutoLoadStatusFailedSet", MDHCTPENGINE_AutoLoadStatusFailedSet, NONE, 1, 0},
        {"DrumBalanceStep", MDHCTPENGINE_DrumBalanceStep, FULLY, 1, 0},
    };
    // clang-format on
    MDS_Arguments a = Arguments(1);
    for (const StepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " with media " << int{c.media});
        EXPECT_EQ(WithMedia(c.media, c.step, &a), c.answer);
        if (c.answer != 1) {
            EXPECT_EQ(Buttons(), c.buttons);
        }
    }
}

// The setters leave the media, the status steps the automatic load status,
// and the steps that talk to the requester send their control messages.
TEST(EngineSteps, SettersAndMessagesTakeEffect) {
    mdhctp_test::Boot();
    struct Case {
        bool (*step)();
        u8 media;
    };
    for (const Case& c :
         {Case{MDHCTPENGINE_MediaFullSet, FULLY}, Case{MDHCTPENGINE_MediaPartialSet, PARTLY},
          Case{MDHCTPENGINE_MediaOffSet, NONE}}) {
        EXPECT_EQ(Engine(c.step), 1);
        EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), c.media);
    }
    struct Status {
        bool (*step)();
        u32 value;
    };
    for (const Status& c : {Status{MDHCTPENGINE_AutoLoadStatusCompleteSet, 1},
                            Status{MDHCTPENGINE_AutoLoadStatusFailedSet, 2},
                            Status{MDHCTPENGINE_AutoLoadStatusIncompleteSet, 0}}) {
        EXPECT_EQ(Engine(c.step), 1);
        u32 status = 99;
        EXPECT_EQ(MDHCTPENGINE_PlateRecoveryGet(&status), 0);
        EXPECT_EQ(status, c.value);
    }
    struct Message {
        bool (*step)();
        u16 state;
    };
    for (const Message& c :
         {Message{MDHCTPENGINE_StartNextSequence, MDS_SEQUENCE_START_NEXT_SEQUENCE},
          Message{MDHCTPENGINE_StartStep, MDS_SEQUENCE_REMOVE_PROMPT},
          Message{MDHCTPENGINE_RegistrationWaitStep, MDS_SEQUENCE_LOAD_PROMPT},
          Message{MDHCTPENGINE_MediaRemovalWaitStep, MDS_SEQUENCE_UNLOAD_PROMPT}}) {
        EXPECT_EQ(Engine(c.step), 1);
        EXPECT_TRUE(HasState(P, c.state)) << c.state;
    }
}

// ---- Preparation ------------------------------------------------------------------------------

// The manual preparation with the drum not initialised: every action in
// order; the load-position shortcut does not apply.
TEST(EngineSteps, LoadPrepareRunsItsActionsInOrder) {
    mdhctp_test::Boot();
    MDHCTP_EngineRegistrationState = 0;
    MDHCTPENGINE_PlateClampedReported = 1;
    EXPECT_EQ(WithMedia(PARTLY, MDHCTPENGINE_LoadPrepareStep), 1);
    EXPECT_EQ(MDHCTPENGINE_Least.calls,
              "DrumVacuumOnNoWait;RollerOff;AwayWeightRetract;HomeWeightRetract;LecOff;"
              "PlateDoorClose;DrumInit;DrumToLecLoad;BackboneHorizontalLoad;LecOn;PlateDoorOpen;"
              "DumpValveOffNoWait;DrumVacuumOn;DumpValveOff;");
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), NONE);
    EXPECT_EQ(MDHCTPENGINE_PlateClampedReported.load(), 0);
    EXPECT_EQ(MDHCTP_EngineRegistrationState.load(), 0u); // the manual one leaves the handshake
}

// A failing action stops the ones after it, and the step fails with its
// error.
TEST(EngineSteps, LoadPrepareStopsAtAFailingAction) {
    mdhctp_test::Boot();
    MDHCTPENGINE_Least.fail = "LecOff";
    MDHCTPENGINE_Least.code = 40663;
    MDHCTPENGINE_Least.buttons = 13;
    EXPECT_EQ(Engine(MDHCTPENGINE_LoadPrepareStep), 40663);
    EXPECT_EQ(MDHCTPENGINE_Least.calls,
              "DrumVacuumOnNoWait;RollerOff;AwayWeightRetract;HomeWeightRetract;LecOff;");
}

// The autoloader's preparation: the handshake word, no plate door, the
// backbone sent on its way before the drum move and then tried up to three
// times; with the Z-stage option and its cycle bit, the stage is homed and
// positioned.
TEST(EngineSteps, AutoLoadPrepareRetriesTheBackbone) {
    mdhctp_test::BootWith({PRD_OPT_AUTOLOADER, PRD_OPT_ZSTAGE});
    MDHCTP_MhAuto.hardware_config |= MDHCTP_HW_ZSTAGE_CYCLE;
    MDHCTPENGINE_Least.fail = "BackboneHorizontalLoad";
    MDHCTPENGINE_Least.times = 2;
    MDHCTPENGINE_Least.code = 40681;
    EXPECT_EQ(Engine(MDHCTPENGINE_AutoLoadPrepareStep), 1);
    EXPECT_EQ(MDHCTPENGINE_Least.calls,
              "DrumVacuumOnNoWait;RollerOff;AwayWeightRetract;HomeWeightRetract;LecOff;DrumInit;"
              "BackboneHorizontalLoadNoWait;DrumToLecLoad;BackboneHorizontalLoad;"
              "BackboneHorizontalLoad;BackboneHorizontalLoad;LecOn;DumpValveOffNoWait;"
              "DrumVacuumOn;DumpValveOff;ZStageHomeAndLock;ZStagePosition;");
    EXPECT_EQ(MDHCTP_EngineRegistrationState.load(), 1u);

    // Three failures end it with the backbone's error.
    MDHCTPENGINE_Least = {};
    MDHCTPENGINE_Least.fail = "BackboneHorizontalLoad";
    MDHCTPENGINE_Least.code = 40681;
    EXPECT_EQ(Engine(MDHCTPENGINE_AutoLoadPrepareStep), 40681);
    EXPECT_EQ(Count("BackboneHorizontalLoad"), 3u);
    EXPECT_EQ(Count("LecOn"), 0u);
}

TEST(EngineSteps, UnloadPreparationsEndAtTheirBackbonePosition) {
    mdhctp_test::Boot();
    EXPECT_EQ(Engine(MDHCTPENGINE_UnloadPrepareStep), 1);
    EXPECT_EQ(MDHCTPENGINE_Least.calls,
              "DumpValveOnNoWait;RollerOff;AwayWeightRetract;HomeWeightRetract;LecOff;"
              "BackboneHorizontalUnload;PlateDoorClose;");
    MDHCTPENGINE_Least.calls.clear();
    EXPECT_EQ(Engine(MDHCTPENGINE_AutoUnloadPrepareStep), 1);
    EXPECT_EQ(MDHCTPENGINE_Least.calls,
              "DumpValveOnNoWait;RollerOff;AwayWeightRetract;HomeWeightRetract;LecOff;"
              "BackboneTiltedUnload;");
}

// ---- Drop table -------------------------------------------------------------------------------

// Only a manual load or unload of a plate longer than 1000 mm needs the drop
// table closed.
TEST(EngineSteps, LongPlateNeedsTheDropTableClosed) {
    mdhctp_test::Boot();
    engine_test::SimulationOff();
    MDS_Arguments a = Arguments(1);
    a.mainscan_um = 1000001;
    In("SAF_DropTableClosed", false);
    firmware_test::Advance(2);
    EXPECT_EQ(WithMedia(NONE, MDHCTPENGINE_LoadStartStep, &a), 40691);
    EXPECT_EQ(Buttons(), 9u);
    EXPECT_EQ(WithMedia(FULLY, MDHCTPENGINE_UnloadStartStep, &a), 40691);
    a.mainscan_um = 1000000;
    EXPECT_EQ(WithMedia(NONE, MDHCTPENGINE_LoadStartStep, &a), 1);
    a.mainscan_um = 1000001;
    In("SAF_DropTableClosed", true);
    firmware_test::Advance(2);
    EXPECT_EQ(WithMedia(NONE, MDHCTPENGINE_LoadStartStep, &a), 1);
}

TEST(EngineSteps, AutoloaderHasNoDropTable) {
    mdhctp_test::BootWith({PRD_OPT_AUTOLOADER});
    engine_test::SimulationOff();
    MDS_Arguments a = Arguments(1);
    a.mainscan_um = 1200000;
    In("SAF_DropTableClosed", false);
    firmware_test::Advance(2);
    EXPECT_EQ(Engine(MDHCTPENGINE_DropTableCheck, &a), 1);
}

// ---- Start button -----------------------------------------------------------------------------

// What the wait left as it ended: its result, the cancel flag, the buttons.
struct Ended {
    bool done = false;
    bool result = false;
    bool cancelled = false;
    u32 buttons = 0;
};
Ended g_ended;
bool (*g_step)();

// Starts the wait as an engine command without waiting for its answer.
void ButtonWaitStart(MDS_Arguments* arguments, bool (*step)() = MDHCTPENGINE_StartButtonWait) {
    g_step = step;
    g_ended = {};
    WorkSet(P, [] {
        g_ended.result = g_step();
        g_ended.cancelled = MDHCORE_FlagGet(P, MDH_FLAG_CANCELLED);
        u16 code = 0;
        MDHCORE_ErrorGet(P, &code, &g_ended.buttons);
        g_ended.done = true;
        return g_ended.result;
    });
    ASSERT_EQ(Send(P, 7999, arguments), 0);
    firmware_test::RunUntilIdle();
}

UNSIGNED Now() {
    return NU_Retrieve_Clock();
}

// Nobody presses: after LoadButtonTimeout (10 s) the wait gives up, opens
// the clamp and offers Resume and Cancel.
TEST(EngineSteps, StartButtonWaitTimesOut) {
    mdhctp_test::Boot();
    engine_test::SimulationOff();
    MDS_Arguments a = Arguments(1);
    const UNSIGNED start = Now();
    ButtonWaitStart(&a);
    firmware_test::Advance(190);
    EXPECT_EQ(FinalOf(P), nullptr);
    ASSERT_TRUE(Await(P, 100));
    EXPECT_EQ(FinalOf(P)->code, 40690);
    EXPECT_EQ(g_ended.buttons, 3u);
    EXPECT_GE(Now() - start, 200u);
    EXPECT_EQ(Count("LecOn"), 1u);
}

TEST(EngineSteps, StartButtonPressEndsTheWait) {
    mdhctp_test::Boot();
    engine_test::SimulationOff();
    MDS_Arguments a = Arguments(1);
    ButtonWaitStart(&a);
    firmware_test::Advance(50);
    EXPECT_EQ(FinalOf(P), nullptr);
    In("UI_StartButton1", true);
    ASSERT_TRUE(Await(P, 20));
    EXPECT_EQ(FinalOf(P)->code, 1);
    EXPECT_EQ(Count("LecOn"), 0u);
}

// A cancel during "Waiting for button": the wait passes with the cancel flag
// set, the clamp opened, no media and the prompts removed.
TEST(EngineSteps, CancelDuringTheButtonWaitPassesWithTheCancelFlag) {
    mdhctp_test::Boot();
    engine_test::SimulationOff();
    MDS_Arguments a = Arguments(1);
    ButtonWaitStart(&a, MDHCTPENGINE_ButtonWaitStep);
    firmware_test::Advance(20);
    a.cancel_request = 1;
    ASSERT_TRUE(Await(P, 20));
    ASSERT_TRUE(g_ended.done);
    EXPECT_TRUE(g_ended.result);
    EXPECT_TRUE(g_ended.cancelled);
    EXPECT_TRUE(HasState(P, MDS_SEQUENCE_REMOVE_PROMPT));
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), NONE);
    EXPECT_EQ(Count("LecOn"), 1u);
}

TEST(EngineSteps, BothButtonsBypassedRefuseTheWait) {
    mdhctp_test::Boot();
    engine_test::SimulationOff();
    IOS_PointBypassSet(MDHCTP_Io[MDHIO_UI_StartButton1]);
    IOS_PointBypassSet(MDHCTP_Io[MDHIO_UI_StartButton2]);
    EXPECT_EQ(Engine(MDHCTPENGINE_StartButtonWait), 40660);
    EXPECT_EQ(Buttons(), 13u);
}

// With option No Button the wait passes by itself after half a second.
TEST(EngineSteps, NoButtonOptionNeedsNoPress) {
    mdhctp_test::BootWith({PRD_OPT_NO_BUTTON});
    engine_test::SimulationOff();
    MDS_Arguments a = Arguments(1);
    const UNSIGNED start = Now();
    ButtonWaitStart(&a);
    ASSERT_TRUE(Await(P, 20));
    EXPECT_EQ(FinalOf(P)->code, 1);
    EXPECT_GE(Now() - start, 10u);
}

// ---- Release ----------------------------------------------------------------------------------

// A plate still on the load table is taken back before the table is found
// empty; the engine confirms the registration state for the load table.
TEST(EngineSteps, ReleaseTakesThePlateBackFromTheLoadTable) {
    mdhctp_test::BootWith({PRD_OPT_AUTOLOADER});
    MDHCTP_EngineRegistrationState = 0;
    MDHCTPENGINE_Least.fail = "LoadTableEmptyCheck";
    MDHCTPENGINE_Least.times = 1;
    MDHCTPENGINE_Least.code = 40693;
    EXPECT_EQ(Engine(MDHCTPENGINE_ReleaseLoadTableCheckStep), 1);
    EXPECT_EQ(Count("LoadTableEmptyCheck"), 2u);
    EXPECT_EQ(MDHCTP_EngineRegistrationState.load(), 2u);
}

} // namespace
