// The engine's backbone with simulation off: its position read from the
// sensors, bypasses and commanded drives of both sensor variants; the
// moves against a small pneumatic model; the unload table's clearance, the
// init, the tilt check and the valve exercise.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "framework/sta/sta.h"
#include "mdhctp_engine_mech_fixture.h"
#include "workstation/rif/rif.h"

namespace {

using namespace engine_test;

constexpr MdhctpIo TL = MDHIO_BM_SensorTiltedLoad;
constexpr MdhctpIo HL = MDHIO_BM_SensorHorizontalLoad;
constexpr MdhctpIo TU = MDHIO_BM_SensorTiltedUnload;
constexpr MdhctpIo HU = MDHIO_BM_SensorHorizontalUnload;
constexpr MdhctpIo HLTU = MDHIO_BM_SensorHorizontalLoadTiltedUnload;
constexpr MdhctpIo T = MDHIO_BM_TiltDrive;
constexpr MdhctpIo H = MDHIO_BM_HorizontalDrive;
constexpr MdhctpIo L = MDHIO_BM_LoadDrive;
constexpr MdhctpIo U = MDHIO_BM_UnloadDrive;
// The shared sensor of the three-sensor backbone sits where the horizontal
// load sensor of the four-sensor one does: the two names read one input.
constexpr MdhctpIo SENSORS[] = {TL, HL, TU, HU};
constexpr MdhctpIo DRIVES[] = {T, H, L, U};

void Variant(bool four) {
    // Four sensors when exactly one of the two options is on.
    MDHCTP_Options.large_drum = four ? 1 : 0;
    MDHCTP_Options.load_101_degree = 0;
}

// The backbone: each axis follows its pair of drives a few ticks after
// they change (an axis with both or neither drive on stays between its
// ends); the sensors show the end positions, the three-sensor backbone one
// sensor for horizontal load and tilted unload. A stuck sensor never comes
// on. It counts the horizontal drive's switching on.
struct Plant {
    bool four = true;
    MdhctpIo stuck = MDHIO_NONE;
    u32 delay = 3;
    u32 pattern = 0;
    u32 steady = 0;
    bool horizontal_was = false;
    u32 horizontal_rises = 0;
    io_points::Handle sensor[4];
    NU_TIMER timer{};
};
Plant g_plant;

void PlantTick(UNSIGNED) {
    Plant& p = g_plant;
    const bool t = MDHCTP_PointRead(T), h = MDHCTP_PointRead(H);
    const bool l = MDHCTP_PointRead(L), u = MDHCTP_PointRead(U);
    if (h && !p.horizontal_was)
        ++p.horizontal_rises;
    p.horizontal_was = h;
    const u32 pattern = u32{t} | u32{h} << 1 | u32{l} << 2 | u32{u} << 3;
    if (pattern != p.pattern) {
        p.pattern = pattern;
        p.steady = 0;
    } else if (p.steady < p.delay) {
        ++p.steady;
    }
    const bool there = p.steady >= p.delay;
    const bool tilt = there && t && !h, horizontal = there && h && !t;
    const bool load = there && l && !u, unload = there && u && !l;
    bool on[4] = {tilt && load, horizontal && load, tilt && unload, horizontal && unload};
    if (!p.four) {
        on[1] = on[1] || on[2];
        on[2] = false;
    }
    for (int i = 0; i < 4; ++i)
        io_points::InputSet(p.sensor[i], on[i] && SENSORS[i] != p.stuck);
}

struct Backbone : ::testing::Test {
    void SetUp() override {
        Boot();
        for (int i = 0; i < 4; ++i)
            g_plant.sensor[i] = io_points::Resolve(Name(SENSORS[i]));
        MDHCTP_EngineActuated.backbone = 1; // the valve exercise has its own test
        g_asked = 0;
        g_answers.clear();
    }
    void TearDown() override {
        if (planted_) {
            NU_Control_Timer(&g_plant.timer, NU_DISABLE_TIMER);
            NU_Delete_Timer(&g_plant.timer);
        }
        MDHCTPENGINE_UnloadTableUntilt = MDHCTPUNLOADTABLE_UntiltForBackbone;
        io_points::DevicesStop();
    }

    void Model(bool four, MdhctpIo stuck = MDHIO_NONE) {
        Variant(four);
        g_plant.four = four;
        g_plant.stuck = stuck;
        g_plant.pattern = 0xFF;
        g_plant.steady = 0;
        g_plant.horizontal_rises = 0;
        g_plant.horizontal_was = MDHCTP_PointRead(H);
        NU_Create_Timer(&g_plant.timer, "BBPLANT", PlantTick, 0, 1, 1, NU_ENABLE_TIMER);
        planted_ = true;
        firmware_test::Advance(5);
    }

    // The unload table's answers to the untilt request, in turn (0 once
    // they run out).
    static u16 Untilt() {
        const u16 answer = g_asked < g_answers.size() ? g_answers[g_asked] : 0;
        ++g_asked;
        return answer;
    }
    static inline u32 g_asked = 0;
    static inline std::vector<u16> g_answers;

    bool planted_ = false;
};

u16 Position() {
    u16 code = 0xFFFF;
    firmware_test::InTask([&] { code = MDHCTPENGINE_BackbonePositionGet(); });
    return code;
}

// Sensors read on, sensors bypassed and drives commanded on (the rest off).
void Show(std::initializer_list<MdhctpIo> on, std::initializer_list<MdhctpIo> bypassed,
          std::initializer_list<MdhctpIo> drives) {
    const auto in = [](std::initializer_list<MdhctpIo> list, MdhctpIo s) {
        const bool shared = s == HL;
        return std::find(list.begin(), list.end(), s) != list.end() ||
               (shared && std::find(list.begin(), list.end(), HLTU) != list.end());
    };
    for (MdhctpIo s : SENSORS) {
        Input(s, in(on, s));
        Bypass(s, in(bypassed, s));
    }
    for (MdhctpIo d : DRIVES)
        MDHCTP_OutputWrite(d, std::find(drives.begin(), drives.end(), d) != drives.end());
    firmware_test::Advance(2);
}

TEST_F(Backbone, PositionFromSensorsBypassesAndDrivesOfBothVariants) {
    struct Case {
        bool four;
        std::initializer_list<MdhctpIo> on, bypassed, drives;
        u16 code;
    };
    const Case cases[] = {
        // Four sensors.
        {true, {HU}, {}, {H, U}, 1},
        {true, {TU}, {}, {T, U}, 2},
        {true, {HL}, {}, {H, L}, 4},
        {true, {TL}, {}, {T, L}, 8},
        {true, {HL}, {}, {T, L}, 0},     // drives disagree with the sensor
        {true, {HL}, {}, {H, L, T}, 0},  // a drive that must be off is on
        {true, {HL, TL}, {}, {H, L}, 0}, // two positions at once
        {true, {}, {}, {H, L}, 0},       // no sensor
        {true, {}, {HL}, {H, L}, 4},     // bypassed counts as on
        {true, {HL}, {TL}, {H, L}, 4},   // and as off
        {true, {}, {TL, HL, TU, HU}, {T, U}, 2},
        {true, {}, {TL, HL, TU, HU}, {H, U}, 1},
        // Three sensors.
        {false, {HU}, {}, {H, U}, 1},
        {false, {HLTU}, {}, {H, L}, 6},
        {false, {TL}, {}, {T, L}, 8},
        {false, {HLTU}, {}, {T, U}, 0}, // tilted unload is not a position of its own
        {false, {TU}, {}, {T, U}, 0},   // not a sensor of this backbone
        {false, {HLTU, HU}, {}, {H, L}, 0},
        {false, {}, {TL, HLTU, HU}, {H, L}, 6},
        {false, {}, {TL, HLTU, HU}, {T, L}, 8},
    };
    int n = 0;
    for (const Case& c : cases) {
        Variant(c.four);
        Show(c.on, c.bypassed, c.drives);
        EXPECT_EQ(Position(), c.code) << "case " << n;
        ++n;
    }
}

TEST_F(Backbone, SimulatedBackboneStandsInHorizontalLoad) {
    cassette_test::Simulate(true);
    Show({}, {}, {});
    EXPECT_EQ(Position(), 4);
    EXPECT_EQ(Act(MDHCTPENGINE_BackboneHorizontalUnload), OK);
    EXPECT_FALSE(MDHCTP_PointRead(H));
    EXPECT_EQ(MDHCTPENGINE_BackboneTiltCheck(), 0);
}

struct Target {
    bool (*move)();
    bool (*no_wait)();
    u16 four_code, three_code;
    std::initializer_list<MdhctpIo> four_drives, three_drives;
};
const Target TARGETS[] = {
    {MDHCTPENGINE_BackboneTiltedLoad, MDHCTPENGINE_BackboneTiltedLoadNoWait, 8, 8, {T, L}, {T, L}},
    {MDHCTPENGINE_BackboneHorizontalLoad,
     MDHCTPENGINE_BackboneHorizontalLoadNoWait,
     4,
     6,
     {H, L},
     {H, L}},
    // The three-sensor backbone drives horizontal load for tilted unload.
    {MDHCTPENGINE_BackboneTiltedUnload,
     MDHCTPENGINE_BackboneTiltedUnloadNoWait,
     2,
     6,
     {T, U},
     {H, L}},
    {MDHCTPENGINE_BackboneHorizontalUnload,
     MDHCTPENGINE_BackboneHorizontalUnloadNoWait,
     1,
     1,
     {H, U},
     {H, U}},
};

void ExpectDrives(std::initializer_list<MdhctpIo> on) {
    for (MdhctpIo d : DRIVES)
        EXPECT_EQ(MDHCTP_PointRead(d), std::find(on.begin(), on.end(), d) != on.end()) << Name(d);
}

TEST_F(Backbone, WaitingMovesReachEveryPositionOnBothVariants) {
    for (bool four : {true, false}) {
        Model(four);
        for (const Target& t : TARGETS) {
            for (const Target& from : TARGETS) {
                ASSERT_EQ(Act(from.move), OK);
                ASSERT_EQ(Act(t.move), OK) << "four " << four;
                EXPECT_EQ(Position(), four ? t.four_code : t.three_code);
                ExpectDrives(four ? t.four_drives : t.three_drives);
            }
        }
        NU_Control_Timer(&g_plant.timer, NU_DISABLE_TIMER);
        NU_Delete_Timer(&g_plant.timer);
        planted_ = false;
    }
}

// The statistics reported: their ids, in turn.
std::vector<u16> g_statistics;

void StatisticsHook(u16, void* buffer, u16) {
    const u8* data = static_cast<const u8*>(buffer) + RIF_BUFFER_HEADER_BYTES;
    g_statistics.push_back(static_cast<u16>(data[0] << 8 | data[1]));
    RIF_MsgMFree(buffer);
}

TEST_F(Backbone, WaitingMovesReportTheirSensorTimesUnderTheirStatistic) {
    STA_ReportHookSet(StatisticsHook);
    struct Case {
        bool four;
        bool (*move)();
        u16 statistic; // 0: none
    };
    const Case cases[] = {
        {true, MDHCTPENGINE_BackboneTiltedLoad, 350},
        {true, MDHCTPENGINE_BackboneHorizontalUnload, 347},
        {true, MDHCTPENGINE_BackboneTiltedUnload, 348},
        {true, MDHCTPENGINE_BackboneHorizontalLoad, 348},
        {true, MDHCTPENGINE_BackboneTiltedLoadNoWait, 0},
        {false, MDHCTPENGINE_BackboneHorizontalUnload, 348},
        {false, MDHCTPENGINE_BackboneTiltedLoad, 348},
    };
    for (const Case& c : cases) {
        if (planted_) {
            NU_Control_Timer(&g_plant.timer, NU_DISABLE_TIMER);
            NU_Delete_Timer(&g_plant.timer);
        }
        Model(c.four);
        g_statistics.clear();
        ASSERT_EQ(Act(c.move), OK);
        firmware_test::Advance(5);
        if (c.statistic == 0)
            EXPECT_TRUE(g_statistics.empty());
        else
            EXPECT_EQ(g_statistics, std::vector<u16>{c.statistic});
    }
    STA_ReportHookSet(nullptr);
}

TEST_F(Backbone, SensorThatNeverArrivesTimesOutWith40681) {
    Model(true, HU);
    ASSERT_EQ(Act(MDHCTPENGINE_BackboneTiltedLoad), OK);
    Outcome o{};
    const UNSIGNED ticks = TicksOf([&] { o = Try(MDHCTPENGINE_BackboneHorizontalUnload); });
    EXPECT_GE(ticks, 140u);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, MDHCTP_ERR_BACKBONE_TIMEOUT);
    EXPECT_EQ(Position(), 0);
}

TEST_F(Backbone, NoWaitMovesOnlySwitchTheDrivesUnlessTheirSensorIsBypassed) {
    Variant(true);
    Show({}, {}, {});
    // No backbone model: nothing ever arrives.
    for (const Target& t : TARGETS) {
        const UNSIGNED ticks = TicksOf([&] { ASSERT_EQ(Act(t.no_wait), OK); });
        EXPECT_LT(ticks, 40u);
        ExpectDrives(t.four_drives);
    }
    EXPECT_EQ(Act(MDHCTPENGINE_BackboneHorizontalLoad), 40681);

    // Bypassed confirmation: the move waits out its time-out as the
    // waiting move does.
    struct Case {
        bool four;
        bool (*no_wait)();
        MdhctpIo bypassed;
    };
    const Case cases[] = {
        {true, MDHCTPENGINE_BackboneTiltedLoadNoWait, TL},
        {true, MDHCTPENGINE_BackboneHorizontalLoadNoWait, HL},
        {true, MDHCTPENGINE_BackboneHorizontalLoadNoWait, HLTU},
        {true, MDHCTPENGINE_BackboneTiltedUnloadNoWait, TU},
        {false, MDHCTPENGINE_BackboneTiltedUnloadNoWait, HLTU},
        {true, MDHCTPENGINE_BackboneHorizontalUnloadNoWait, HU},
    };
    for (const Case& c : cases) {
        Variant(c.four);
        Show({}, {}, {});
        Bypass(c.bypassed, true);
        const UNSIGNED ticks = TicksOf([&] { EXPECT_EQ(Act(c.no_wait), OK); });
        EXPECT_GE(ticks, 140u) << Name(c.bypassed);
        Bypass(c.bypassed, false);
    }
    // A sensor of another target bypassed changes nothing.
    Variant(true);
    Show({}, {HU}, {});
    EXPECT_LT(TicksOf([] { EXPECT_EQ(Act(MDHCTPENGINE_BackboneTiltedLoadNoWait), OK); }), 40u);
}

TEST_F(Backbone, HorizontalMovesWaitForTheUnloadTableToUntilt) {
    Model(true);
    MDHCTPENGINE_UnloadTableUntilt = Untilt;
    ASSERT_EQ(Act(MDHCTPENGINE_BackboneTiltedLoad), OK);
    EXPECT_EQ(g_asked, 0u); // tilted moves do not ask

    // Refused twice, then untilted.
    g_answers = {40801, 40801};
    EXPECT_EQ(Act(MDHCTPENGINE_BackboneHorizontalUnload), OK);
    EXPECT_EQ(g_asked, 3u);
    EXPECT_EQ(Position(), 1);

    // Refused on the first ask and the ten more: the last answer is the
    // move's error, and the backbone stays.
    ASSERT_EQ(Act(MDHCTPENGINE_BackboneTiltedLoad), OK);
    g_asked = 0;
    g_answers.assign(20, 40802);
    g_answers[10] = 40803;
    Outcome o{};
    const UNSIGNED ticks = TicksOf([&] { o = Try(MDHCTPENGINE_BackboneHorizontalLoadNoWait); });
    EXPECT_EQ(g_asked, 11u);
    EXPECT_GE(ticks, 20u);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, 40803);
    EXPECT_EQ(o.buttons, MDHCTP_BUTTONS_13);
    EXPECT_EQ(Position(), 8);

    // Without the autoloader there is no unload table to ask.
    MDHCTP_Options.autoloader = 0;
    g_asked = 0;
    EXPECT_EQ(Act(MDHCTPENGINE_BackboneHorizontalLoad), OK);
    EXPECT_EQ(g_asked, 0u);
    MDHCTP_Options.autoloader = 1;
}

TEST_F(Backbone, InitStaysWhereTheSensorsShowTheBackbone) {
    struct Case {
        bool four;
        bool (*from)();
        u16 code;
    };
    const Case cases[] = {
        {true, MDHCTPENGINE_BackboneTiltedUnload, 2},
        {true, MDHCTPENGINE_BackboneHorizontalUnload, 1},
        {true, MDHCTPENGINE_BackboneHorizontalLoad, 4},
        {true, MDHCTPENGINE_BackboneTiltedLoad, 8},
        {false, MDHCTPENGINE_BackboneHorizontalLoad, 6},
        {false, MDHCTPENGINE_BackboneHorizontalUnload, 1},
    };
    for (const Case& c : cases) {
        Model(c.four);
        ASSERT_EQ(Act(c.from), OK);
        EXPECT_EQ(Act(MDHCTPENGINE_BackboneInit), OK);
        EXPECT_EQ(Position(), c.code);
        NU_Control_Timer(&g_plant.timer, NU_DISABLE_TIMER);
        NU_Delete_Timer(&g_plant.timer);
        planted_ = false;
    }
    // Nowhere known: tilted load; on a machine without the autoloader
    // always horizontal load.
    Model(true);
    Show({}, {}, {T, H, L, U});
    EXPECT_EQ(Act(MDHCTPENGINE_BackboneInit), OK);
    EXPECT_EQ(Position(), 8);
    MDHCTP_Options.autoloader = 0;
    ASSERT_EQ(Act(MDHCTPENGINE_BackboneTiltedUnload), OK);
    EXPECT_EQ(Act(MDHCTPENGINE_BackboneInit), OK);
    EXPECT_EQ(Position(), 4);
    MDHCTP_Options.autoloader = 1;
}

TEST_F(Backbone, TiltCheckClearsTheUnloadTableOnlyAwayFromHorizontalUnload) {
    Variant(true);
    struct Case {
        std::initializer_list<MdhctpIo> on, drives;
        u16 answer;
    };
    const Case cases[] = {
        {{HU}, {H, U}, 40726}, {{TU}, {T, U}, 0}, {{HL}, {H, L}, 0},
        {{TL}, {T, L}, 0},     {{}, {}, 40726},
    };
    for (const Case& c : cases) {
        Show(c.on, {}, c.drives);
        u16 answer = 0xFFFF;
        firmware_test::InTask([&] { answer = MDHCTPENGINE_BackboneTiltCheck(); });
        EXPECT_EQ(answer, c.answer);
    }
    Variant(false);
    Show({HLTU}, {}, {H, L});
    EXPECT_EQ(MDHCTPENGINE_BackboneTiltCheck(), 0);
}

TEST_F(Backbone, FirstMoveAfterAnEmergencyStopExercisesTheTiltValves) {
    Model(true);
    MDHCTP_EngineActuated.backbone = 0;
    ASSERT_EQ(Act(MDHCTPENGINE_BackboneTiltedLoad), OK);
    EXPECT_EQ(g_plant.horizontal_rises, 6u); // once alone and five times against tilt
    EXPECT_EQ(Position(), 8);
    g_plant.horizontal_rises = 0;
    ASSERT_EQ(Act(MDHCTPENGINE_BackboneHorizontalLoad), OK);
    EXPECT_EQ(g_plant.horizontal_rises, 1u); // the move alone

    // The stop clears the mark; the next move (even one that does not
    // wait) exercises the valves again.
    MDHCTPUTIL_SafetyStatusCallback(0, 35724);
    MDHCTPUTIL_SafetyStatusCallback(0, 0);
    g_plant.horizontal_rises = 0;
    ASSERT_EQ(Act(MDHCTPENGINE_BackboneTiltedLoadNoWait), OK);
    EXPECT_EQ(g_plant.horizontal_rises, 5u); // the horizontal drive stood on already
    EXPECT_FALSE(MDHCTP_PointRead(H));
    EXPECT_TRUE(MDHCTP_PointRead(T));
}

} // namespace
