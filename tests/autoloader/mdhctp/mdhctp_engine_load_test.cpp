// Plate loading with simulation off, against the turning drum and the latch
// model: plates of the right length, short by less and by more than 25 mm,
// long, and a sensor that never latches; the take-back onto the load table;
// the judgement's bounds; a latch position across 0 degrees; the plate
// length sensor calibration; and the load table checks.

#include <gtest/gtest.h>

#include <vector>

#include "board/ios/ios.h"
#include "framework/err/err.h"
#include "mdhctp_engine_device_fixture.h"

namespace {

using namespace engine_device_test;

constexpr u32 CIRCLE = 360000;
constexpr u32 LENGTH = 700000; // the job's main-scan length, micrometres

u32 At(u32 position, u32 micrometres) {
    return MDHUTIL_CalculatePositionFromOffset(position, micrometres);
}

u32 LoadPos() {
    return static_cast<u32>(MDHCTP_Mh.load_pos);
}

// Where the roller presses the clamped plate, and where the plate's
// trailing edge reaches the trailing-edge clamps.
u32 RollerPosition() {
    return (LoadPos() + static_cast<u32>(MDHCTP_Mh.bm_horizontal_unload_offset) + At(0, 130000)) %
           CIRCLE;
}

u32 Target() {
    const u32 clamps = LoadPos() + static_cast<u32>(MDHCTP_Mh.bm_horizontal_unload_offset) +
                       At(0, static_cast<u32>(60150 - MDHCTP_Mh.tec_adjust));
    return At(clamps, LENGTH) % CIRCLE;
}

bool DrumNear(u32 position) {
    return MDHCTPUTIL_PositionInWindow(500, position % CIRCLE, static_cast<u32>(DrumPosition()),
                                       CIRCLE);
}

void Bypass(const char* point, bool on) {
    IosPointHandle h{};
    ASSERT_EQ(IOS_PointHandleGet(point, &h, false), 0) << point;
    if (on)
        IOS_PointBypassSet(h);
    else
        IOS_PointBypassClear(h);
}

// The engine with the job's arguments, the roller and the clamp at rest,
// and the drum where the load with measurement starts.
struct Load : Engine {
    explicit Load(bool autoloader = false) : Engine(autoloader) {
        args = Arguments(0);
        args.mainscan_mm = LENGTH / 1000;
        args.mainscan_um = LENGTH;
        EXPECT_TRUE(Run(MDHCTPENGINE_RollerOff));
        EXPECT_TRUE(Run(MDHCTPENGINE_LecInit));
        DrumAt(RollerPosition());
        firmware_test::Advance(2);
    }
    void Plate(u32 length, bool stuck = false) {
        engine_plant::Plate p;
        p.length_um = length;
        p.stuck[1] = stuck;
        engine_plant::PlateSet(p);
        firmware_test::Advance(2);
    }
    bool LoadFull() { return Run(MDHCTPENGINE_MediaLoadFull, &args); }
    MDS_Arguments args{};
};

// ---- The measured load ------------------------------------------------------------------------

struct Case {
    const char* what;
    s32 longer; // the plate's length less the job's, micrometres
    bool stuck;
    u16 error;  // 0: loaded
    bool stops; // the drum is stopped short of the clamps
};

TEST(EngineLoad, ThePlateIsMeasuredAsTheDrumWrapsIt) {
    const Case cases[] = {
        {"right length", 0, false, 0, false},
        {"short within the accuracy", -1000, false, 0, false},
        {"short by 10 mm", -10000, false, 40658, false},
        {"short by 30 mm", -30000, false, 40658, true},
        {"long by 10 mm", 10000, false, 40659, false},
        {"never latched", 0, true, 40659, false},
    };
    Load e;
    for (const Case& c : cases) {
        DrumAt(RollerPosition());
        drum_model::CountsClear();
        e.Plate(static_cast<u32>(static_cast<s32>(LENGTH) + c.longer), c.stuck);
        const UNSIGNED start = NU_Retrieve_Clock();
        EXPECT_EQ(e.LoadFull(), c.error == 0) << c.what;
        EXPECT_EQ(e.Error(), c.error) << c.what;
        if (c.error != 0) {
            EXPECT_EQ(e.Buttons(), MDHCTP_BUTTONS_13) << c.what;
        }
        EXPECT_EQ(engine_plant::LatchesFired(), c.stuck ? 0u : 1u) << c.what;
        EXPECT_EQ(drum_model::Stops(), c.stops ? 1u : 0u) << c.what;
        EXPECT_EQ(DrumNear(Target()), !c.stops) << c.what << " at " << DrumPosition();
        if (c.stops) {
            // The step waits for the drum to come to rest before it fails.
            EXPECT_GE(NU_Retrieve_Clock() - start, 60u) << c.what;
        }
        engine_plant::PlateRemove();
    }
}

// A bypassed plate length sensor is not judged: a sensor that never
// latches passes.
TEST(EngineLoad, ABypassedSensorIsNotJudged) {
    Load e;
    Bypass("PS_LoadTable2", true);
    e.Plate(LENGTH - 10000, true);
    EXPECT_TRUE(e.LoadFull()) << e.Error();
    EXPECT_TRUE(DrumNear(Target()));
}

// The load starts only with the drum at the roller position.
TEST(EngineLoad, TheDrumMustStandAtTheRoller) {
    Load e;
    DrumAt(RollerPosition() + 5000);
    e.Plate(LENGTH);
    EXPECT_FALSE(e.LoadFull());
    EXPECT_EQ(e.Error(), 40636);
    EXPECT_EQ(drum_model::Moves(), 0u);
}

// With the load position near the end of the turn the trailing edge passes
// the sensor after 0 degrees: the latched position, below LoadPos, counts
// one turn on. The measurement judges a copy: the latched word keeps what
// the latch wrote.
TEST(EngineLoad, ALatchAcrossZeroIsJudgedOnTheNextTurnAndLeftAsLatched) {
    Load e;
    MDHCTP_Mh.load_pos = 340000;
    DrumAt(RollerPosition());
    e.Plate(LENGTH);
    EXPECT_TRUE(e.LoadFull()) << e.Error();
    const u32 latched = MDHCTP_LatchPositions[1];
    EXPECT_LT(latched, LoadPos());
    EXPECT_NE(latched, MDHCTPENGINE_NOT_LATCHED);
    EXPECT_TRUE(DrumNear(Target()));
}

// On an autoloader the length errors offer Release only.
TEST(EngineLoad, AnAutoloaderOffersReleaseOnly) {
    Load e(true);
    e.Plate(LENGTH + 10000);
    EXPECT_FALSE(e.LoadFull());
    EXPECT_EQ(e.Error(), 40659);
    EXPECT_EQ(e.Buttons(), MDH_BUTTON_RELEASE);
}

// Two plates side by side are measured at the home and the away sensor.
TEST(EngineLoad, TwoPlatesAreMeasuredAtBothSides) {
    Load e;
    MDHCTP_Options.dual_plate = 1;
    e.args.media_stacks = 2;
    engine_plant::Plate p;
    p.length_um = LENGTH;
    p.covers[0] = true;
    p.covers[1] = false;
    p.covers[2] = true;
    engine_plant::PlateSet(p);
    firmware_test::Advance(2);
    EXPECT_TRUE(e.LoadFull()) << e.Error();
    EXPECT_EQ(engine_plant::LatchesFired(), 2u);

    DrumAt(RollerPosition());
    p.length_um = LENGTH;
    p.stuck[2] = true; // the away side plate is never seen leaving
    engine_plant::PlateSet(p);
    firmware_test::Advance(2);
    EXPECT_FALSE(e.LoadFull());
    EXPECT_EQ(e.Error(), 40659);
    MDHCTP_Options.dual_plate = 0;
}

void EngineAbort(UNSIGNED) {
    MDHCORE_FlagSet(ENGINE, MDH_FLAG_ABORTED, true);
}

// An abort while the drum wraps the plate ends the load; the move it gave
// up answers later, and the next drum command waits for its own answer.
TEST(EngineLoad, AnAbortEndsTheLoadAndTheNextMoveWaitsForItsOwnAnswer) {
    Load e;
    e.Plate(LENGTH);
    NU_TIMER abort{};
    ASSERT_EQ(NU_Create_Timer(&abort, "ABORT", EngineAbort, 0, 10, 0, NU_ENABLE_TIMER), NU_SUCCESS);
    EXPECT_FALSE(e.LoadFull());
    EXPECT_EQ(e.Error(), MDH_ERR_ABORTED);
    NU_Delete_Timer(&abort);
    ASSERT_FALSE(DrumNear(Target()));
    EXPECT_TRUE(e.Run(MDHCTPENGINE_DrumToLecLoad)) << e.Error();
    EXPECT_TRUE(DrumNear(LoadPos())) << DrumPosition();
}

// ---- The judgement's bounds -------------------------------------------------------------------

u32 Length(u32 turn) {
    return MDHUTIL_CalculateLengthFromPositionDelta(turn);
}

// The largest turn that measures `below` micrometres or less.
u32 TurnUpTo(u32 below) {
    u32 turn = 0;
    while (Length(turn + 1) <= below)
        ++turn;
    return turn;
}

TEST(EngineLoad, TheJudgementsBounds) {
    Engine e;
    MDHCTP_Mh.load_pos = 100000;
    MDHCTP_Mh.sensor_acc = 2000;
    const u32 expected = 250000;
    // Under the accuracy: traced only.
    const u32 under = TurnUpTo(1999);
    EXPECT_EQ(MDHCTPENGINE_LengthJudge(expected - under, expected).error, 0);
    EXPECT_EQ(MDHCTPENGINE_LengthJudge(expected + under, expected).error, 0);
    const MdhctpLengthJudgement at = MDHCTPENGINE_LengthJudge(expected - under - 1, expected);
    EXPECT_GE(at.difference, 2000u);
    EXPECT_EQ(at.error, 40658);
    EXPECT_FALSE(at.stop);
    const MdhctpLengthJudgement longer = MDHCTPENGINE_LengthJudge(expected + under + 1, expected);
    EXPECT_TRUE(longer.larger);
    EXPECT_EQ(longer.error, 40659);
    EXPECT_FALSE(longer.stop);
    // Short by up to 25 mm: an error without a stop; by more: the stop.
    const u32 stop = TurnUpTo(25000);
    const MdhctpLengthJudgement edge = MDHCTPENGINE_LengthJudge(expected - stop, expected);
    EXPECT_LE(edge.difference, 25000u);
    EXPECT_EQ(edge.error, 40658);
    EXPECT_FALSE(edge.stop);
    const MdhctpLengthJudgement beyond = MDHCTPENGINE_LengthJudge(expected - stop - 1, expected);
    EXPECT_GT(beyond.difference, 25000u);
    EXPECT_TRUE(beyond.stop);
    // A long plate never stops the drum.
    EXPECT_FALSE(MDHCTPENGINE_LengthJudge(expected + stop + 1, expected).stop);
    // A latched position not above LoadPos lies one turn on.
    const MdhctpLengthJudgement wrapped = MDHCTPENGINE_LengthJudge(90000, 450000);
    EXPECT_EQ(wrapped.difference, 0u);
    EXPECT_EQ(wrapped.error, 0);
}

// ---- The take-back ----------------------------------------------------------------------------

std::vector<u16> g_reports;
void ReportHook(u16 code, u16, const uword*) {
    g_reports.push_back(ERR_ParamErrorCodeGet(code));
}

// A plate of the wrong length goes back onto the load table: the drum
// turns it back to the load position, the roller lets go, the engine holds
// no media and the leading-edge clamp opens; the length error stands.
TEST(EngineLoad, AWrongLengthIsTakenBackOntoTheLoadTable) {
    Load e;
    ASSERT_TRUE(RunAs(ENGINE, [] {
                    return MDHCTPUTIL_MediaInEngineSet(ENGINE, MDHCTP_MEDIA_PARTLY_ON_DRUM);
                }) == 1);
    e.Plate(LENGTH - 30000);
    EXPECT_FALSE(e.Run(MDHCTPENGINE_MediaLoadStep, &e.args));
    EXPECT_EQ(e.Error(), 40658);
    EXPECT_EQ(e.Buttons(), MDHCTP_BUTTONS_13);
    EXPECT_TRUE(DrumNear(LoadPos()));
    EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_NONE);
    EXPECT_TRUE(Out("LEC_OnDrive"));
    EXPECT_TRUE(Out("RLR_OffDrive"));
    // Back on the table: its sensor covered again.
    EXPECT_TRUE(MDHCTP_PointRead(MDHIO_PS_LoadTable2));
}

// A take-back that fails publishes its own error and keeps the length
// error, with Release only.
TEST(EngineLoad, AFailedTakeBackReportsItsOwnErrorAndKeepsTheLengthError) {
    Load e;
    g_reports.clear();
    ERR_ReportHookSet(ReportHook);
    e.Plate(LENGTH - 10000);
    engine_plant::Stick("RLR_SensorOff", false);
    engine_plant::Stick("RLR_SensorOn", true);
    EXPECT_FALSE(e.Run(MDHCTPENGINE_MediaLoadStep, &e.args));
    EXPECT_EQ(e.Error(), 40658);
    EXPECT_EQ(e.Buttons(), MDH_BUTTON_RELEASE);
    bool roller = false;
    for (u16 code : g_reports)
        roller = roller || code == 40616;
    EXPECT_TRUE(roller);
    ERR_ReportHookSet(nullptr);
}

// A load that succeeds ends the step; another error is not taken back.
TEST(EngineLoad, OnlyLengthErrorsAreTakenBack) {
    Load e;
    e.Plate(LENGTH);
    EXPECT_TRUE(e.Run(MDHCTPENGINE_MediaLoadStep, &e.args)) << e.Error();
    DrumAt(RollerPosition() + 20000);
    EXPECT_FALSE(e.Run(MDHCTPENGINE_MediaLoadStep, &e.args));
    EXPECT_EQ(e.Error(), 40636);
    EXPECT_FALSE(Out("LEC_OnDrive"));
}

// ---- Calibration ------------------------------------------------------------------------------

// A plate of the job's exact length gives the sensor's real distance to
// the leading-edge clamp.
TEST(EngineLoad, CalibrationStoresTheSensorsDistance) {
    Load e;
    engine_plant::Plate p;
    p.length_um = LENGTH;
    p.distance_um[1] = 200000;
    engine_plant::PlateSet(p);
    firmware_test::Advance(2);
    const s32 home = MDHCTP_Mh.dist_sensor_to_lec[0];
    EXPECT_TRUE(e.Run(MDHCTPENGINE_PlateLengthSensorCalibrate, &e.args)) << e.Error();
    EXPECT_NEAR(MDHCTP_Mh.dist_sensor_to_lec[1], 200000, 200);
    EXPECT_EQ(MDHCTP_Mh.dist_sensor_to_lec[0], home);
    EXPECT_TRUE(DrumNear(Target()));
}

TEST(EngineLoad, CalibrationRefusals) {
    Load e;
    // No plate on the table.
    EXPECT_FALSE(e.Run(MDHCTPENGINE_PlateLengthSensorCalibrate, &e.args));
    EXPECT_EQ(e.Error(), 40658);
    EXPECT_EQ(e.Buttons(), MDHCTP_BUTTONS_13);
    // A plate whose edge is never seen.
    e.Plate(LENGTH, true);
    EXPECT_FALSE(e.Run(MDHCTPENGINE_PlateLengthSensorCalibrate, &e.args));
    EXPECT_EQ(e.Error(), 40624);
    // The measuring sensor bypassed.
    DrumAt(RollerPosition());
    Bypass("PS_LoadTable2", true);
    EXPECT_FALSE(e.Run(MDHCTPENGINE_PlateLengthSensorCalibrate, &e.args));
    EXPECT_EQ(e.Error(), 40652);
}

// ---- Load table checks ------------------------------------------------------------------------

TEST(EngineLoad, LoadTableChecks) {
    Load e;
    EXPECT_FALSE(e.Run(MDHCTPENGINE_LoadTableMediaCheck, &e.args));
    EXPECT_EQ(e.Error(), 40628);
    EXPECT_TRUE(e.Run(MDHCTPENGINE_LoadTableEmptyCheck, &e.args));
    e.Plate(LENGTH);
    EXPECT_TRUE(e.Run(MDHCTPENGINE_LoadTableMediaCheck, &e.args));
    EXPECT_FALSE(e.Run(MDHCTPENGINE_LoadTableEmptyCheck, &e.args));
    EXPECT_EQ(e.Error(), 40693);
    // A bypassed sensor reads as media there and never as media left.
    Bypass("PS_LoadTable2", true);
    EXPECT_TRUE(e.Run(MDHCTPENGINE_LoadTableEmptyCheck, &e.args));
    engine_plant::PlateRemove();
    firmware_test::Advance(2);
    EXPECT_TRUE(e.Run(MDHCTPENGINE_LoadTableMediaCheck, &e.args));
}

void PlateTakenOff(UNSIGNED) {
    engine_plant::PlateRemove();
}

// The empty wait ends only once the plate has been taken off.
TEST(EngineLoad, TheEmptyWaitEndsWhenThePlateIsTakenOff) {
    Load e;
    e.Plate(LENGTH);
    NU_TIMER later{};
    ASSERT_EQ(NU_Create_Timer(&later, "TAKEOFF", PlateTakenOff, 0, 300, 0, NU_ENABLE_TIMER),
              NU_SUCCESS);
    const UNSIGNED start = NU_Retrieve_Clock();
    EXPECT_TRUE(e.Run(MDHCTPENGINE_LoadTableEmptyWait, &e.args));
    EXPECT_GE(NU_Retrieve_Clock() - start, 300u);
    NU_Delete_Timer(&later);
}

} // namespace
