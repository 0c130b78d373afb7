// The engine's drum operations against the drum model behind the drum
// servo: every drum target worked from the default parameters for both drum
// sizes, the guards, the position checks on the circle, the unloads with
// their release window, the calibration and the setters, and the waits that
// an abort ends.

#include <gtest/gtest.h>

#include <cstdlib>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "mdhctp_engine_fixture.h"
#include "plot/drs/drs_private.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"
#include "support/engine_plant.h"
#include "support/firmware_task.h"

namespace {

using namespace engine_test;

// The distance on the circle between two positions.
s32 Apart(s32 a, s32 b) {
    s32 d = std::abs(a - b) % 360000;
    return d > 180000 ? 360000 - d : d;
}

// The drum model and real engine devices on a booted machine.
struct Drum {
    explicit Drum(std::initializer_list<u16> options = {}) {
        Boot(options);
        Real();
        engine_plant::BackboneAtHorizontalLoad();
        drum_model::Attach();
        firmware_test::Advance(2);
    }
    ~Drum() {
        drum_model::Detach();
        io_points::DevicesStop();
    }
    Drum(const Drum&) = delete;
    Drum& operator=(const Drum&) = delete;
};

void At(s32 position) {
    drum_model::PositionSet(position);
    firmware_test::Advance(2);
}

// Runs `action` as an engine command; its answer (1: success).
u16 Act(bool (*action)(), MDS_Arguments* arguments = nullptr) {
    return cassette_test::RunAs(P, action, arguments);
}

// The backbone at one position (code 1, 2, 4 or 8; 0: no sensor on), its
// drives written as they would be there.
void BackboneAt(u16 code) {
    MDHCTP_OutputWrite(MDHIO_BM_HorizontalDrive, code == 1 || code == 4);
    MDHCTP_OutputWrite(MDHIO_BM_TiltDrive, code == 2 || code == 8);
    MDHCTP_OutputWrite(MDHIO_BM_UnloadDrive, code == 1 || code == 2);
    MDHCTP_OutputWrite(MDHIO_BM_LoadDrive, code == 4 || code == 8);
    io_points::InputSet("BM_SensorHorizontalUnload", code == 1);
    io_points::InputSet("BM_SensorTiltedUnload", code == 2);
    io_points::InputSet("BM_SensorHorizontalLoad", code == 4);
    io_points::InputSet("BM_SensorTiltedLoad", code == 8);
    firmware_test::Advance(2);
}

// One parameter of group mh stored as the engine would store it.
void Store(bool (*set)(s32), s32 count) {
    ASSERT_EQ(cassette_test::RunAs(P, [&] { return set(count); }), 1);
}

struct TargetRow {
    const char* what;
    bool (*action)();
    s32 small;     // the target on the 450 mm drum, from the default parameters
    s32 large;     // on the 548 mm drum
    bool backward; // the way round from 200 degrees beyond the target: the short way
                   // forward, unless the move may not take it
};

// LoadPos 100, TECParkPos 85.2, BMHorizontalUnloadOffset -18, BMTiltedUnloadOffset
// 3.94, BMTiltedLoadOffset 20.2 degrees; LoadVel and UnloadVel 18 RPM; TECAdjust 0; a
// 700 mm plate. Surface lengths as angles on the small / large drum: 130 mm 33.099 /
// 27.185, 60.15 mm 15.311 / 12.572, 2 mm 0.504 / 0.412, 700 mm 178.275 / 146.391 degrees.
// clang-format off
const TargetRow TARGETS[] = {
    {"roller", MDHCTPENGINE_DrumToRoller, 133099, 127185, false},
    {"lec", MDHCTPENGINE_DrumToLec, 100000, 100000, false},
    {"tec", MDHCTPENGINE_DrumToTec, 115311, 112572, false},
    {"park", MDHCTPENGINE_DrumToPark, 85200, 85200, false},
    {"park actuation", MDHCTPENGINE_DrumToParkActuation, 84696, 84788, false},
    {"roller load", MDHCTPENGINE_DrumToRollerLoad, 115099, 109185, false},
    {"roller unload", MDHCTPENGINE_DrumToRollerUnload, 115099, 109185, true},
    {"lec load", MDHCTPENGINE_DrumToLecLoad, 100000, 100000, false},
    {"lec unload", MDHCTPENGINE_DrumToLecUnload, 100000, 100000, true},
    {"lec unload shortest", MDHCTPENGINE_DrumToLecUnloadShortest, 100000, 100000, false},
    {"auto lec unload shortest", MDHCTPENGINE_AutoDrumToLecUnloadShortest, 120200, 120200, false},
    {"tec unload", MDHCTPENGINE_DrumToTecUnload, 275586, 240963, false},
    {"auto tec unload", MDHCTPENGINE_AutoDrumToTecUnload, 297526, 262903, false},
};
// clang-format on

void TargetsRun(bool large) {
    MDS_Arguments args = cassette_test::Arguments(1);
    args.mainscan_mm = 700;
    for (const TargetRow& row : TARGETS) {
        SCOPED_TRACE(row.what);
        const s32 target = large ? row.large : row.small;
        const s32 start = (target + 200000) % 360000;
        At(start);
        u16 answer = 0;
        const std::string shown = Traced([&] { answer = Act(row.action, &args); });
        EXPECT_EQ(answer, 1) << shown;
        EXPECT_TRUE(Contains(shown, "for the drum is " + std::to_string(target) + " millidegrees"))
            << shown;
        EXPECT_LE(Apart(drum_model::Position(), target), 10);
        EXPECT_FALSE(drum_model::Moving());
        // The drum turned the commanded way round: a backward move passes
        // through positions below its start first.
        const std::vector<s32>& track = drum_model::Track();
        s32 moved = start;
        for (s32 p : track) {
            if (Apart(p, start) > 1000) {
                moved = p;
                break;
            }
        }
        const bool forward = ((moved - start) % 360000 + 360000) % 360000 < 180000;
        EXPECT_EQ(forward, !row.backward) << moved << " from " << start;
    }
}

TEST(MdhctpEngineDrum, EachTargetOnTheSmallDrum) {
    Drum drum;
    TargetsRun(false);
}

TEST(MdhctpEngineDrum, EachTargetOnTheLargeDrum) {
    Drum drum({PRD_OPT_LARGE_DRUM});
    TargetsRun(true);
}

// The clamp targets add the offset of the backbone's position; a position
// that cannot be told fails them with 40682. (The large drum's backbone has
// four sensors, one for each position.)
TEST(MdhctpEngineDrum, TheClampTargetsFollowTheBackbonePosition) {
    Drum drum({PRD_OPT_LARGE_DRUM});
    struct Row {
        u16 code;
        s32 lec; // LoadPos + the offset
    };
    for (const Row& row : {Row{1, 82000}, Row{2, 103940}, Row{4, 100000}, Row{8, 120200}}) {
        SCOPED_TRACE(row.code);
        BackboneAt(row.code);
        At(250000);
        EXPECT_EQ(Act(MDHCTPENGINE_DrumToLec), 1);
        EXPECT_LE(Apart(drum_model::Position(), row.lec), 10);
        EXPECT_EQ(Act(MDHCTPENGINE_LecUnloadPositionCheck), 1);
    }
    BackboneAt(0);
    At(250000);
    for (bool (*action)() :
         {MDHCTPENGINE_DrumToLec, MDHCTPENGINE_DrumToRoller, MDHCTPENGINE_DrumToTec,
          MDHCTPENGINE_DrumToPark, MDHCTPENGINE_DrumToParkActuation}) {
        EXPECT_EQ(Act(action), MDHCTPENGINE_ERR_BACKBONE_POSITION);
        EXPECT_LE(Apart(drum_model::Position(), 250000), 10);
    }
}

// A guarded target needs the load table empty unless the drum is there
// already; a plate partly on the drum refuses it.
TEST(MdhctpEngineDrum, AGuardedMoveNeedsTheLoadTableEmptyUnlessTheDrumIsThere) {
    Drum drum;
    io_points::InputSet("PS_LoadTable2", true);
    At(10000);
    EXPECT_EQ(Act(MDHCTPENGINE_DrumToRoller), MDHCTPENGINE_ERR_LOAD_TABLE_MEDIA);
    EXPECT_LE(Apart(drum_model::Position(), 10000), 10);
    // Already within the window: the move is still sent.
    At(133099 + 300);
    drum_model::TrackClear();
    EXPECT_EQ(Act(MDHCTPENGINE_DrumToRoller), 1);
    EXPECT_LE(Apart(drum_model::Position(), 133099), 10);
    io_points::InputSet("PS_LoadTable2", false);
    MDHCTP_Mh.media_in_engine = MDHCTP_MEDIA_PARTLY_ON_DRUM;
    At(10000);
    EXPECT_EQ(Act(MDHCTPENGINE_DrumToLec), MDHCTPENGINE_ERR_MEDIA_PARTIAL);
    EXPECT_EQ(Act(MDHCTPENGINE_DrumInit), 1); // initialised already: nothing to do
    MDHCTP_Mh.media_in_engine = MDHCTP_MEDIA_NONE;
}

TEST(MdhctpEngineDrum, ThePositionChecksHoldOnTheCircle) {
    Drum drum;
    const auto check = [](u32 target) {
        static u32 s_target;
        s_target = target;
        return Act([] { return MDHCTPENGINE_DrumPositionCheck(s_target); });
    };
    At(359800);
    EXPECT_EQ(check(200), 1);
    EXPECT_EQ(check(359500), 1);
    EXPECT_EQ(check(1000), MDHCTPENGINE_ERR_DRUM_POSITION);
    At(100400);
    EXPECT_EQ(Act(MDHCTPENGINE_LecUnloadPositionCheck), 1);
    At(101000);
    EXPECT_EQ(Act(MDHCTPENGINE_LecUnloadPositionCheck), MDHCTPENGINE_ERR_LEC_POSITION);
}

// The clamps may not be actuated between the park actuation position and
// the trailing edge of the shortest plate; the range may pass through 0.
TEST(MdhctpEngineDrum, TheTecActuationRangeIsTakenOnTheCircle) {
    Drum drum;
    const auto check = [](u32 x) {
        static u32 s_x;
        s_x = x;
        return Act([] { return MDHCTPENGINE_TecActuationPositionCheck(s_x); });
    };
    // Defaults: B = 84.696, H = 115.311 + 123.010 (483 mm) = 238.321 degrees.
    EXPECT_EQ(check(84000), 1);
    EXPECT_EQ(check(85500), MDHCTPENGINE_ERR_TEC_POSITION);
    EXPECT_EQ(check(237000), MDHCTPENGINE_ERR_TEC_POSITION);
    EXPECT_EQ(check(238000), 1);
    // TECParkPos 340, LoadPos 10: the range runs from 339.496 through 0 to 148.321.
    Store(MDHCTPUTIL_LoadPosSet, 10000);
    ASSERT_EQ(cassette_test::RunAs(P,
                                   [] {
                                       const s32 park = 340000;
                                       return PRM_ParameterSet(502, &park, sizeof park) == 0;
                                   }),
              1);
    EXPECT_EQ(check(5000), MDHCTPENGINE_ERR_TEC_POSITION);
    EXPECT_EQ(check(350000), MDHCTPENGINE_ERR_TEC_POSITION);
    EXPECT_EQ(check(200000), 1);
    EXPECT_EQ(check(339000), 1);
    // A TEC unload whose target lies in the range is refused before the drum turns.
    Store(MDHCTPUTIL_LoadPosSet, 100000);
    ASSERT_EQ(cassette_test::RunAs(P,
                                   [] {
                                       const s32 park = 85200;
                                       return PRM_ParameterSet(502, &park, sizeof park) == 0;
                                   }),
              1);
    MDS_Arguments args = cassette_test::Arguments(1);
    args.mainscan_mm = 483;
    At(0);
    EXPECT_EQ(Act(MDHCTPENGINE_DrumToTecUnload, &args), MDHCTPENGINE_ERR_TEC_POSITION);
    EXPECT_LE(Apart(drum_model::Position(), 0), 10);
}

// ---- Unloads ------------------------------------------------------------------------------------

// Where the drum stood when the roller let go (-1: it never did).
struct Release {
    io_points::Handle drive;
    s32 at = -1;
    NU_TIMER timer{};
};
Release g_release;

void ReleaseWatch(UNSIGNED) {
    if (g_release.at < 0 && io_points::OutputGet(g_release.drive))
        g_release.at = drum_model::Position();
}

void ReleaseStart() {
    MDHCTP_OutputWrite(MDHIO_RLR_OffDrive, false);
    firmware_test::Advance(1);
    g_release.drive = io_points::Resolve("RLR_OffDrive");
    g_release.at = -1;
    NU_Create_Timer(&g_release.timer, "RLRWATCH", ReleaseWatch, 0, 1, 1, NU_ENABLE_TIMER);
}

void ReleaseStop() {
    NU_Control_Timer(&g_release.timer, NU_DISABLE_TIMER);
    NU_Delete_Timer(&g_release.timer);
}

// Whether `p` lies on the arc from `from` forward `length` millidegrees.
bool OnArc(s32 from, s32 length, s32 p) {
    return ((p - from) % 360000 + 360000) % 360000 <= length;
}

TEST(MdhctpEngineDrum, TheUnloadToTheLoadTableReleasesWithinTheWindowWhileTheDrumTurns) {
    Drum drum;
    // W = LoadPos - 18 + 50.932 (200 mm) + 33.099 (130 mm) = LoadPos + 66.031 degrees.
    for (s32 load : {100000, 330000}) {
        SCOPED_TRACE(load);
        Store(MDHCTPUTIL_LoadPosSet, load);
        At((load + 180000) % 360000);
        ReleaseStart();
        EXPECT_EQ(Act(MDHCTPENGINE_MediaUnloadToLoadTable), 1);
        ReleaseStop();
        EXPECT_LE(Apart(drum_model::Position(), load), 10);
        ASSERT_GE(g_release.at, 0);
        EXPECT_TRUE(OnArc(load, 66031, g_release.at)) << g_release.at;
        // Released while the drum still turned: well before the target.
        EXPECT_GT(Apart(g_release.at, load), 20000) << g_release.at;
        EXPECT_TRUE(MDHCTP_PointRead(MDHIO_BM_LoadDrive));
        EXPECT_TRUE(MDHCTP_PointRead(MDHIO_BM_HorizontalDrive));
    }
    // At the target already: nothing to do.
    drum_model::TrackClear();
    EXPECT_EQ(Act(MDHCTPENGINE_MediaUnloadToLoadTable), 1);
    EXPECT_FALSE(drum_model::Moving());
}

// With LoadPos 345 the unload table's window (from LoadPos + 20.2 to LoadPos
// + 3.94 + 84.031 degrees) lies beyond 360 until reduced: 5.2 to 72.971.
TEST(MdhctpEngineDrum, TheUnloadToTheUnloadTableReleasesInAWindowAcrossZero) {
    Drum drum({PRD_OPT_AUTOLOADER});
    Real();
    Store(MDHCTPUTIL_LoadPosSet, 345000);
    At(200000);
    ReleaseStart();
    EXPECT_EQ(Act(MDHCTPENGINE_MediaUnloadToUnloadTable), 1);
    ReleaseStop();
    EXPECT_LE(Apart(drum_model::Position(), 5200), 10);
    ASSERT_GE(g_release.at, 0);
    EXPECT_TRUE(OnArc(5200, 67771, g_release.at)) << g_release.at;
    EXPECT_GT(Apart(g_release.at, 5200), 20000) << g_release.at;
    EXPECT_TRUE(MDHCTP_PointRead(MDHIO_BM_TiltDrive));
    EXPECT_TRUE(MDHCTP_PointRead(MDHIO_BM_LoadDrive));
}

// A window the drum is never seen in (tilted load offset 60, tilted unload
// offset -45 degrees: it ends before it begins): the move's answer ends the
// loop, the roller and backbone let go and no second answer is awaited.
TEST(MdhctpEngineDrum, AnUnloadWhoseAnswerComesFirstReleasesWithoutWaitingAgain) {
    Drum drum({PRD_OPT_AUTOLOADER});
    Real();
    Store(MDHCTPUTIL_BMTiltedLoadOffsetSet, 60000);
    Store(MDHCTPUTIL_BMTiltedUnloadOffsetSet, -45000);
    At(300000);
    ReleaseStart();
    EXPECT_EQ(Act(MDHCTPENGINE_MediaUnloadToUnloadTable, nullptr), 1);
    ReleaseStop();
    EXPECT_LE(Apart(drum_model::Position(), 160000), 10);
    EXPECT_LE(Apart(g_release.at, 160000), 10);
}

// ---- Setters and calibration --------------------------------------------------------------------

TEST(MdhctpEngineDrum, TheSettersStoreTheDrumPositionAndItsOffsetsFromLoadPos) {
    Drum drum;
    At(123450);
    EXPECT_EQ(Command(7682), 1);
    const s32 at = drum_model::Position();
    EXPECT_EQ(MDHCTP_Mh.load_pos, at);
    At(at - 15000);
    EXPECT_EQ(Command(7683), 1);
    EXPECT_NEAR(MDHCTP_Mh.bm_horizontal_unload_offset, -15000, 10);
    At(at + 22000);
    EXPECT_EQ(Command(7685), 1);
    EXPECT_NEAR(MDHCTP_Mh.bm_tilted_load_offset, 22000, 10);
    // Across 0 the offset is the short way round.
    Store(MDHCTPUTIL_LoadPosSet, 5000);
    At(350000);
    EXPECT_EQ(Command(7683), 1);
    EXPECT_NEAR(MDHCTP_Mh.bm_horizontal_unload_offset, -15000, 10);
}

// The calibration finds the LEC at the drum position the LEC closes on,
// then the forward offset with the backbone at horizontal unload (whose
// sensors follow the drives here).
TEST(MdhctpEngineDrum, ThePositionCalibrationStoresLoadPosAndTheForwardOffset) {
    Drum drum;
    engine_plant::Start();
    engine_plant::BackboneAtHorizontalLoad();
    At(250000);
    EXPECT_EQ(Command(7609), 1);
    // Nothing here drags the drum the LEC holds: both stops are the
    // computed LEC positions, 100 and 100 - 18 degrees.
    EXPECT_NEAR(MDHCTP_Mh.load_pos, 100000, 10);
    EXPECT_NEAR(MDHCTP_Mh.bm_horizontal_unload_offset, -18000, 20);
    // A plate on the drum refuses it before anything moves.
    MDHCTP_Mh.media_in_engine = MDHCTP_MEDIA_ON_DRUM;
    At(250000);
    EXPECT_EQ(Command(7609), 40630);
    EXPECT_LE(Apart(drum_model::Position(), 250000), 10);
    MDHCTP_Mh.media_in_engine = MDHCTP_MEDIA_NONE;
    engine_plant::Stop();
}

// A drum that is not initialised is initialised only with the plate door
// closed (manual machine) and the load table empty.
TEST(MdhctpEngineDrum, TheDrumInitNeedsTheLoadTableEmpty) {
    Drum drum;
    io_points::InputSet("PD_SensorClosed", true);
    io_points::InputSet("PD_SensorOpen", false);
    MDHCTP_OutputWrite(MDHIO_PD_CloseDrive, true);
    io_points::InputSet("PS_LoadTable1", true);
    firmware_test::InTask([] { DRSTEST_InitializedSet(0); });
    firmware_test::Advance(2);
    EXPECT_EQ(Act(MDHCTPENGINE_DrumInit), MDHCTPENGINE_ERR_LOAD_TABLE_MEDIA);
    EXPECT_FALSE(MDHCTPENGINE_DrumInitializedCheck());
    io_points::InputSet("PS_LoadTable1", false);
    firmware_test::Advance(2);
    EXPECT_EQ(Act(MDHCTPENGINE_DrumInit), 1);
    EXPECT_TRUE(MDHCTPENGINE_DrumInitializedCheck());
    // Static and idle leave the drum where it stands.
    At(42000);
    EXPECT_EQ(Act(MDHCTPENGINE_DrumStatic), 1);
    EXPECT_EQ(Act(MDHCTPENGINE_DrumIdle), 1);
    EXPECT_LE(Apart(drum_model::Position(), 42000), 10);
    EXPECT_FALSE(drum_model::Moving());
}

// A move that the servo ends with an error records the drum's error with
// buttons 13, unless a flyoff was found meanwhile: then the media is
// written off and the flyoff's error stands.
TEST(MdhctpEngineDrum, ADrumErrorIsRecordedAndAFlyoffWinsOverIt) {
    Drum drum;
    for (bool flyoff : {false, true}) {
        SCOPED_TRACE(flyoff);
        MDHCTP_Mh.media_in_engine = MDHCTP_MEDIA_ON_DRUM;
        At(250000);
        u16 code = 0;
        u32 buttons = 0;
        cassette_test::WorkSet(P, [&] {
            const bool ok = MDHCTPENGINE_DrumMove(100000, 18000, true);
            MDHCORE_ErrorGet(P, &code, &buttons);
            return ok;
        });
        g_answers[P].clear();
        ASSERT_EQ(MDHCORE_CommandSend(P, 7999, nullptr, cassette_test::RecordFor(P), nullptr), 0);
        for (int i = 0; i < 400 && !drum_model::Moving(); ++i)
            firmware_test::Advance(1);
        firmware_test::Advance(3);
        ASSERT_TRUE(drum_model::Moving());
        if (flyoff)
            g_prdctp.flyoff = 1;
        // The stop pre-empts the move where the drum stands.
        firmware_test::InTask([] { DRS_DrumStop(nullptr, nullptr); });
        ASSERT_TRUE(cassette_test::Await(P));
        EXPECT_FALSE(drum_model::Moving());
        EXPECT_GT(Apart(drum_model::Position(), 100000), 20000);
        if (flyoff) {
            EXPECT_EQ(code, MDHCTPENGINE_ERR_FLYOFF);
            EXPECT_EQ(buttons, MDH_BUTTON_MEDIA_REMOVED);
            EXPECT_EQ(MDHCTPUTIL_MediaInEngineGet(), MDHCTP_MEDIA_NONE);
        } else {
            EXPECT_EQ(code, DRS_PREEMPTED);
            EXPECT_EQ(buttons, MDHCTP_BUTTONS_13);
        }
        g_prdctp.flyoff = 0;
    }
}

// The backbone drags the drum that the LEC holds: each position of its
// drives puts the drum at its own offset from where it stood.
struct Drag {
    s32 base = 0;
    s32 last = -1;
    NU_TIMER timer{};
};
Drag g_drag;

void DragTick(UNSIGNED) {
    const bool tilt = MDHCTP_PointRead(MDHIO_BM_TiltDrive);
    const bool load = MDHCTP_PointRead(MDHIO_BM_LoadDrive);
    const s32 offset = tilt ? (load ? 20000 : 4000) : (load ? 0 : -17000);
    if (offset != g_drag.last) {
        g_drag.last = offset;
        drum_model::PositionSet((g_drag.base + offset + 360000) % 360000);
    }
}

// On the four-sensor backbone of the large drum, whose sensors follow the
// drives.
TEST(MdhctpEngineDrum, TheBackboneCalibrationStoresTheOffsetsTheBackboneDragsTheDrumBy) {
    Drum drum({PRD_OPT_LARGE_DRUM});
    engine_plant::Start();
    MDHCTP_OutputWrite(MDHIO_BM_TiltDrive, false);
    MDHCTP_OutputWrite(MDHIO_BM_LoadDrive, true);
    g_drag = Drag{};
    g_drag.base = 5000;
    NU_Create_Timer(&g_drag.timer, "BBDRAG", DragTick, 0, 1, 1, NU_ENABLE_TIMER);
    firmware_test::Advance(2);
    EXPECT_EQ(Act(MDHCTPENGINE_BackboneCalibrate), 1);
    NU_Control_Timer(&g_drag.timer, NU_DISABLE_TIMER);
    NU_Delete_Timer(&g_drag.timer);
    EXPECT_NEAR(MDHCTP_Mh.bm_tilted_load_offset, 20000, 10);
    EXPECT_NEAR(MDHCTP_Mh.bm_tilted_unload_offset, 4000, 10);
    // Through 0: 5 - 17 degrees is 348.
    EXPECT_NEAR(MDHCTP_Mh.bm_horizontal_unload_offset, -17000, 10);
    engine_plant::Stop();
}

// The model keeps the continuous current the servo's tuning was given.
TEST(MdhctpEngineDrum, TheDrumModelRecordsTheServoCurrent) {
    Drum drum;
    const s32 before = drum_model::CurrentRecord().back();
    firmware_test::InTask([] {
        DrsServoParams p{};
        DRS_ServoParamsGet(&p);
        p.Icts = 5000;
        EXPECT_EQ(DRS_ServoParamsSet(&p), 0);
    });
    firmware_test::Advance(2);
    firmware_test::InTask([before] {
        DrsServoParams p{};
        DRS_ServoParamsGet(&p);
        p.Icts = before;
        EXPECT_EQ(DRS_ServoParamsSet(&p), 0);
    });
    firmware_test::Advance(2);
    EXPECT_EQ(drum_model::CurrentRecord(), (std::vector<s32>{before, 5000, before}));
}

// ---- Waits --------------------------------------------------------------------------------------

TEST(MdhctpEngineDrum, TheStoppedCheckGivesTheDrumTwoMoreLooks) {
    Drum drum;
    EXPECT_EQ(Act(MDHCTPENGINE_DrumStoppedCheck), 1);
    std::string shown;
    firmware_test::InTask([] { DRSTEST_MotionSet(1000); });
    firmware_test::Advance(4);
    shown = Traced([] { EXPECT_EQ(Act(MDHCTPENGINE_DrumStoppedCheck), 40635); }, VBS_LEVEL_SERVICE);
    EXPECT_TRUE(Contains(shown, "*WARNING* drum is apparently spinning, checking again\n"));
    EXPECT_TRUE(Contains(shown, "*WARNING* drum is still apparently spinning, checking again\n"));
    EXPECT_TRUE(Contains(shown, "Drum spinning, drum should not have moved since last command\n"));
    firmware_test::InTask([] { DRSTEST_MotionSet(0); });
    firmware_test::Advance(10);
}

// An abort during a move gives the wait up; the move's late answer is not
// taken for the next command's, which turns the drum all the way.
TEST(MdhctpEngineDrum, AnAbortDuringADrumWaitLeavesNoAnswerForTheNextCommand) {
    Drum drum;
    At(200000);
    ASSERT_EQ(cassette_test::Send(P, 7602), 0);
    for (int i = 0; i < 400 && !drum_model::Moving(); ++i)
        firmware_test::Advance(1);
    firmware_test::Advance(4);
    ASSERT_TRUE(drum_model::Moving());
    firmware_test::InTask([] { MDHUTIL_AbortCallback(PRD_ABORT_USER, PRD_USER_ABORT); });
    ASSERT_TRUE(cassette_test::Await(P));
    EXPECT_EQ(FinalOf(P)->code, MDH_USER_ABORT_CODE);
    // The drum goes on to its target and the servo answers the move late.
    std::string shown = Traced([] {
        for (int i = 0; i < 100 && drum_model::Moving(); ++i)
            firmware_test::Advance(1);
        firmware_test::Advance(20);
    });
    EXPECT_TRUE(Contains(shown, "Software error F_CallbackFn in engine core!\n")) << shown;
    firmware_test::InTask([] { MDHUTIL_AbortCallback(PRD_ABORT_USER, 0); });
    firmware_test::Advance(2);

    // The next command waits for its own answer.
    At(300000);
    EXPECT_EQ(Command(7604), 1);
    EXPECT_LE(Apart(drum_model::Position(), 133099), 10);
}

} // namespace
