// The engine's step functions: each runs once as an engine command on a
// simulated machine; then, with simulation off, the preparation sequences,
// the drop-table check and the start-button wait in simulated time.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "host/kernel.h"
#include "mdhctp_engine_fixture.h"
#include "product/prdctp/prdctp.h"
#include "support/drum_model.h"
#include "support/engine_plant.h"

namespace {

using namespace cassette_test;
using engine_test::Buttons;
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

// The engine's devices real: simulation off on a machine booted with
// `options`, the I/O plant and the drum model running, the backbone at
// horizontal load.
struct Machine {
    explicit Machine(std::initializer_list<u16> options = {}) {
        engine_test::Boot(options);
        engine_test::SimulationOff();
        drum_model::Attach();
        engine_plant::Start();
        engine_plant::BackboneAtHorizontalLoad();
        // The unload table, where there is one, stands untilted: the
        // backbone may only move with it so.
        io_points::Follow("UT_SensorUnloadTableTilt", "UT_UnloadTableTiltDrive", false);
        io_points::Follow("UT_SensorUnloadTableUntilt", "UT_UnloadTableUntiltDrive", false);
        MDHCTP_OutputWrite(MDHIO_UT_UnloadTableTiltDrive, false);
        MDHCTP_OutputWrite(MDHIO_UT_UnloadTableUntiltDrive, true);
        firmware_test::Advance(4);
        for (auto& answers : g_answers)
            answers.clear();
        MDHCORE_ErrorSet(P, 0, 0);
    }
    ~Machine() {
        io_points::DevicesStop();
        engine_plant::Stop();
        drum_model::Detach();
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
};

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

// What a step started below left as it ended: its result, the cancel
// flag, the buttons.
struct Ended {
    bool done = false;
    bool result = false;
    bool cancelled = false;
    u32 buttons = 0;
};
Ended g_ended;
bool (*g_step)();

// Starts a step (the wait unless told) as an engine command without
// waiting for its answer.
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

// ---- Preparation ------------------------------------------------------------------------------

// The actions a piece of work ran on the simulated engine, in order: each
// simulated action traces its name, ending in "( simulation )".
std::string SimulatedActions(std::function<u16()> work, u16* answer) {
    const std::string shown = engine_test::Traced([&] { *answer = work(); });
    std::string actions;
    std::size_t at = 0;
    while (at < shown.size()) {
        std::size_t end = shown.find('\n', at);
        if (end == std::string::npos)
            end = shown.size();
        const std::string line = shown.substr(at, end - at);
        const std::size_t sim = line.find(" ( simulation )");
        const std::size_t text = line.find_first_not_of(' ', line.find(':') + 1);
        if (sim != std::string::npos && text < sim)
            actions += line.substr(text, sim - text) + ";";
        at = end + 1;
    }
    return actions;
}

// The manual preparation with the drum not initialised: every action in
// order; the load-position shortcut does not apply.
TEST(EngineSteps, LoadPrepareRunsItsActionsInOrder) {
    mdhctp_test::Boot();
    MDHCTP_EngineRegistrationState = 0;
    MDHCTPENGINE_PlateClampedReported = 1;
    u16 answer = 0;
    const std::string actions =
        SimulatedActions([] { return WithMedia(PARTLY, MDHCTPENGINE_LoadPrepareStep); }, &answer);
    EXPECT_EQ(answer, 1);
    // The drum's initialisation checks the door and the load table.
    EXPECT_EQ(actions,
              "Drum vacuum on (no wait);Roller off;Retract the away side balance weight actuator;"
              "Retract the home side balance weight actuator;LEC off;Plate door close;"
              "Plate door always closed during simulation;Never media on during simulation;"
              "Backbone is at the horizontal load position;LEC on;Plate door open;Drum vacuum on;");
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), NONE);
    EXPECT_EQ(MDHCTPENGINE_PlateClampedReported.load(), 0);
    EXPECT_EQ(MDHCTP_EngineRegistrationState.load(), 0u); // the manual one leaves the handshake
}

TEST(EngineSteps, AutoLoadPrepareRunsItsActionsInOrder) {
    mdhctp_test::BootWith({PRD_OPT_AUTOLOADER, PRD_OPT_ZSTAGE});
    MDHCTP_MhAuto.hardware_config |= MDHCTP_HW_ZSTAGE_CYCLE;
    u16 answer = 0;
    const std::string actions =
        SimulatedActions([] { return Engine(MDHCTPENGINE_AutoLoadPrepareStep); }, &answer);
    EXPECT_EQ(answer, 1);
    // No plate door; the backbone sent on its way before the drum moves,
    // then waited for.
    EXPECT_EQ(actions,
              "Drum vacuum on (no wait);Roller off;Retract the away side balance weight actuator;"
              "Retract the home side balance weight actuator;LEC off;"
              "Never media on during simulation;Backbone is at the horizontal load position;"
              "Backbone is at the horizontal load position;LEC on;Drum vacuum on;");
    EXPECT_EQ(MDHCTP_EngineRegistrationState.load(), 1u);
}

// How often `part` occurs in `text`.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        ++n;
    return n;
}

// With the devices real, a failing action stops the ones after it and the
// step fails with its error: the clamp that never reports off leaves the
// drum where it stands and the clamp closed.
TEST(EngineSteps, LoadPrepareStopsAtAFailingAction) {
    Machine machine;
    engine_plant::Stick("LEC_SensorOff", false);
    const u32 moves = drum_model::Moves();
    EXPECT_EQ(WithMedia(NONE, MDHCTPENGINE_LoadPrepareStep), 40663); // the clamp timed out
    EXPECT_EQ(drum_model::Moves(), moves);
    EXPECT_FALSE(Out("LEC_OnDrive"));
    EXPECT_FALSE(Out("PD_CloseDrive"));
}

// The autoloader's preparation tries the backbone up to three times: a
// backbone that never reports horizontal load fails the step with its
// error after the third, and the clamp is not opened; one that arrives on
// the second try lets the preparation go on.
constexpr const char* BACKBONE_TRY = "Backbone to the horizontal load position\n";

TEST(EngineSteps, AutoLoadPrepareTriesTheBackboneThreeTimes) {
    Machine machine({PRD_OPT_AUTOLOADER});
    engine_plant::Stick("BM_SensorHorizontalLoad", false);
    engine_plant::Stick("BM_SensorHorizontalLoadTiltedUnload", false);
    u16 answer = 0;
    const std::string shown = engine_test::Traced(
        [&] { answer = Engine(MDHCTPENGINE_AutoLoadPrepareStep); }, VBS_LEVEL_SERVICE);
    EXPECT_EQ(answer, 40681);
    EXPECT_EQ(Occurrences(shown, BACKBONE_TRY), 3u) << shown;
    EXPECT_FALSE(Out("LEC_OnDrive"));
}

TEST(EngineSteps, AutoLoadPrepareGoesOnWhenTheBackboneArrivesOnASecondTry) {
    Machine machine({PRD_OPT_AUTOLOADER});
    engine_plant::Stick("BM_SensorHorizontalLoad", false);
    engine_plant::Stick("BM_SensorHorizontalLoadTiltedUnload", false);
    VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, VBS_LEVEL_SERVICE);
    firmware_test::ConsoleTake();
    MDS_Arguments a = Arguments(1);
    ButtonWaitStart(&a, MDHCTPENGINE_AutoLoadPrepareStep);
    std::string shown;
    for (u32 t = 0; t < 1000 && Occurrences(shown, BACKBONE_TRY) < 2; t += 5) {
        firmware_test::Advance(5);
        shown += firmware_test::ConsoleTake();
    }
    ASSERT_EQ(Occurrences(shown, BACKBONE_TRY), 2u) << shown;
    engine_plant::Free("BM_SensorHorizontalLoad");
    engine_plant::Free("BM_SensorHorizontalLoadTiltedUnload");
    ASSERT_TRUE(Await(P, 2000));
    shown += firmware_test::ConsoleTake();
    VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, VBS_LEVEL_CUSTOMER);
    EXPECT_EQ(FinalOf(P)->code, 1) << shown;
    EXPECT_EQ(Occurrences(shown, BACKBONE_TRY), 2u) << shown;
    EXPECT_TRUE(Out("LEC_OnDrive"));
    EXPECT_EQ(MDHCTP_EngineRegistrationState.load(), 1u);
}

TEST(EngineSteps, UnloadPreparationsEndAtTheirBackbonePosition) {
    mdhctp_test::Boot();
    u16 answer = 0;
    EXPECT_EQ(SimulatedActions([] { return Engine(MDHCTPENGINE_UnloadPrepareStep); }, &answer),
              "Roller off;Retract the away side balance weight actuator;"
              "Retract the home side balance weight actuator;LEC off;"
              "Backbone is at the horizontal unload position;Plate door close;");
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(SimulatedActions([] { return Engine(MDHCTPENGINE_AutoUnloadPrepareStep); }, &answer),
              "Roller off;Retract the away side balance weight actuator;"
              "Retract the home side balance weight actuator;LEC off;"
              "Backbone is at the tilted unload position;");
    EXPECT_EQ(answer, 1);
}

// ---- Drop table -------------------------------------------------------------------------------

// Only a manual load or unload of a plate longer than 1000 mm needs the drop
// table closed.
TEST(EngineSteps, LongPlateNeedsTheDropTableClosed) {
    Machine machine;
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
    Machine machine({PRD_OPT_AUTOLOADER});
    MDS_Arguments a = Arguments(1);
    a.mainscan_um = 1200000;
    In("SAF_DropTableClosed", false);
    firmware_test::Advance(2);
    EXPECT_EQ(Engine(MDHCTPENGINE_DropTableCheck, &a), 1);
}

// ---- Start button -----------------------------------------------------------------------------

UNSIGNED Now() {
    return NU_Retrieve_Clock();
}

// Nobody presses: after LoadButtonTimeout (10 s) the wait gives up, opens
// the clamp and offers Resume and Cancel.
TEST(EngineSteps, StartButtonWaitTimesOut) {
    Machine machine;
    ASSERT_EQ(Engine(MDHCTPENGINE_RollerOff), 1) << Error(P);
    ASSERT_EQ(Engine(MDHCTPENGINE_DrumToLecLoad), 1) << Error(P);
    EXPECT_FALSE(Out("LEC_OnDrive"));
    MDS_Arguments a = Arguments(1);
    const UNSIGNED start = Now();
    ButtonWaitStart(&a);
    firmware_test::Advance(190);
    EXPECT_EQ(FinalOf(P), nullptr);
    ASSERT_TRUE(Await(P, 100));
    EXPECT_EQ(FinalOf(P)->code, 40690);
    EXPECT_EQ(g_ended.buttons, 3u);
    EXPECT_GE(Now() - start, 200u);
    EXPECT_TRUE(Out("LEC_OnDrive"));
}

TEST(EngineSteps, StartButtonPressEndsTheWait) {
    Machine machine;
    MDS_Arguments a = Arguments(1);
    ButtonWaitStart(&a);
    firmware_test::Advance(50);
    EXPECT_EQ(FinalOf(P), nullptr);
    In("UI_StartButton1", true);
    ASSERT_TRUE(Await(P, 20));
    EXPECT_EQ(FinalOf(P)->code, 1);
    EXPECT_FALSE(Out("LEC_OnDrive"));
}

// A cancel during "Waiting for button": the wait passes with the cancel flag
// set, the clamp opened, no media and the prompts removed.
TEST(EngineSteps, CancelDuringTheButtonWaitPassesWithTheCancelFlag) {
    Machine machine;
    ASSERT_EQ(Engine(MDHCTPENGINE_RollerOff), 1) << Error(P);
    ASSERT_EQ(Engine(MDHCTPENGINE_DrumToLecLoad), 1) << Error(P);
    EXPECT_FALSE(Out("LEC_OnDrive"));
    In("PS_LoadTable2", true); // the plate the operator laid on the table
    MDS_Arguments a = Arguments(1);
    ButtonWaitStart(&a, MDHCTPENGINE_ButtonWaitStep);
    firmware_test::Advance(20);
    a.cancel_request = 1;
    ASSERT_TRUE(Await(P, 400)); // the clamp opens first
    ASSERT_TRUE(g_ended.done);
    EXPECT_TRUE(g_ended.result);
    EXPECT_TRUE(g_ended.cancelled);
    EXPECT_TRUE(HasState(P, MDS_SEQUENCE_REMOVE_PROMPT));
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), NONE);
    EXPECT_TRUE(Out("LEC_OnDrive"));
}

TEST(EngineSteps, BothButtonsBypassedRefuseTheWait) {
    Machine machine;
    IOS_PointBypassSet(MDHCTP_Io[MDHIO_UI_StartButton1]);
    IOS_PointBypassSet(MDHCTP_Io[MDHIO_UI_StartButton2]);
    EXPECT_EQ(Engine(MDHCTPENGINE_StartButtonWait), 40660);
    EXPECT_EQ(Buttons(), 13u);
}

// With option No Button the wait passes by itself after half a second.
TEST(EngineSteps, NoButtonOptionNeedsNoPress) {
    Machine machine({PRD_OPT_NO_BUTTON});
    MDS_Arguments a = Arguments(1);
    const UNSIGNED start = Now();
    ButtonWaitStart(&a);
    ASSERT_TRUE(Await(P, 20));
    EXPECT_EQ(FinalOf(P)->code, 1);
    EXPECT_GE(Now() - start, 10u);
}

// ---- Release ----------------------------------------------------------------------------------

// A plate on the load table: the engine confirms the registration state
// for the load table and asks it to take the plate back (simulated here);
// the step then passes only once the table is empty. A plate that stays
// fails it with the load table's error.
TEST(EngineSteps, ReleaseTakesThePlateBackFromTheLoadTable) {
    engine_test::Boot({PRD_OPT_AUTOLOADER});
    engine_test::SimulationOff();
    for (u8 selector = 0; selector < MDH_PROCESSORS_MAX; ++selector) {
        if (selector != P)
            MDH_SimulationSet(selector, 1);
    }
    MDHCTP_EngineRegistrationState = 0;
    In("PS_LoadTable2", true);
    firmware_test::Advance(2);
    EXPECT_EQ(Engine(MDHCTPENGINE_ReleaseLoadTableCheckStep), 40693);
    EXPECT_EQ(Buttons(), MDHCTP_BUTTONS_13);
    EXPECT_EQ(MDHCTP_EngineRegistrationState.load(), 2u);

    // Nothing on the table: the state is left alone.
    In("PS_LoadTable2", false);
    firmware_test::Advance(2);
    MDHCTP_EngineRegistrationState = 0;
    EXPECT_EQ(Engine(MDHCTPENGINE_ReleaseLoadTableCheckStep), 1) << Error(P);
    EXPECT_EQ(MDHCTP_EngineRegistrationState.load(), 0u);
    io_points::DevicesStop();
}

} // namespace
