// The carriage set-up: parameter group 30, the rates and conversions worked
// from the defaults, the acceleration value, the drive gains, and the
// latches and velocity read back from the controller's words.

#include "plot/crg/crg_fixture.h"
#include "plot/mpc/mpc_module.h"

namespace {

using crg_test::kScale;

std::string Printed() {
    return firmware_test::ConsoleTake();
}

TEST(CrgSetup, GroupThirtyLoadsTheDefaultsAndAChangeReachesTheWorkingCopy) {
    crg_test::Boot();
    const char* name = nullptr;
    ASSERT_EQ(PRM_GroupNameGet(3001, &name), 0);
    EXPECT_STREQ(name, "carriage");
    const CrgParameters& p = g_crg.params;
    EXPECT_EQ(p.Mspeed, 25);
    EXPECT_EQ(p.Accel, 25);
    EXPECT_EQ(p.Gearing, 1500);
    EXPECT_EQ(p.Pitch, 5080);
    EXPECT_EQ(p.Steps, 200);
    EXPECT_EQ(p.Kamp, 2000);
    EXPECT_EQ(p.Imove, 9000);
    EXPECT_EQ(p.Iplot, 3200);
    EXPECT_EQ(p.Ihold, 1500);
    EXPECT_EQ(p.Mtravel, 2143);
    EXPECT_EQ(p.Espeed, 4);
    EXPECT_EQ(p.Ispeed, 15);

    u32 speed = 0;
    u16 accel = 0;
    u32 travel = 0;
    CRG_MaxSpeedGet(&speed);
    EXPECT_EQ(speed, 25000u);
    CRG_EdgeSpeedGet(&speed);
    EXPECT_EQ(speed, 4000u);
    CRG_AccelGet(&accel);
    EXPECT_EQ(accel, 25);
    CRG_MaxTravelGet(&travel);
    EXPECT_EQ(travel, 2143000u);

    const u16 mspeed = 40;
    const s32 pitch = 2540; // 2.54 mm
    ASSERT_EQ(PRM_ParameterSet(3001, &mspeed, sizeof mspeed), 0);
    ASSERT_EQ(PRM_ParameterSet(3004, &pitch, sizeof pitch), 0);
    CRG_MaxSpeedGet(&speed);
    EXPECT_EQ(speed, 40000u);
    EXPECT_DOUBLE_EQ(CRG_ScaleGet(), 2 * kScale);
    // A value out of range is refused and changes nothing.
    const u16 steps = 1001;
    EXPECT_NE(PRM_ParameterSet(3015, &steps, sizeof steps), 0);
    EXPECT_EQ(p.Steps, 200);
}

// The rate the conversions use, chosen when a command selects the sync rate:
// the self-test rate in self-test mode, a fixed rate from controller version
// 1.09, and before that the drum speed the PLL stored.
TEST(CrgSetup, TheSyncRateAndTheConversionsAtIt) {
    struct Case {
        u32 major, minor;
        u8 selftest;
        s32 pll_speed;
        u32 rate;
        s32 accel; // Accel 25 mm/s^2 in acceleration units, clamped
        s32 reachable;
    };
    const Case cases[] = {
        {0, 0, 0, 300000, 300000, 7, 37930},  // tables of 2^20 ticks below 1.07
        {1, 7, 0, 300000, 300000, 7, 75861},  // 2^21 ticks from 1.07
        {1, 9, 0, 300000, 229000, 12, 99269}, // fixed rate from 1.09
        {1, 9, 1, 300000, 600000, 1, 21674},  // self-test
        {0, 0, 1, 0, 600000, 1, 10837},
    };
    crg_test::Boot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        crg_test::VersionSet(c.major, c.minor);
        g_crg.selftest = c.selftest;
        MPCPLL_DataGet()->drum_speed = c.pll_speed;
        CRG_SyncRateSelect();
        EXPECT_EQ(g_crg.rate, c.rate);
        const double f = 131072.0 * c.rate / 60000;
        EXPECT_DOUBLE_EQ(CRG_ScaleGet(), kScale);
        EXPECT_DOUBLE_EQ(CRG_VelocityScaleGet(), f / kScale);
        EXPECT_DOUBLE_EQ(CRG_AccelScaleGet(), f * f / kScale);
        EXPECT_DOUBLE_EQ(CRG_VelocityUnits(5000), 5000 * kScale / f);
        EXPECT_EQ(CRG_AccelValueGet(), c.accel);
        EXPECT_EQ(g_crg.reachable, c.reachable);
    }
    // An acceleration beyond one step per tick is clamped to 255.
    g_crg.params.Accel = 5000;
    EXPECT_EQ(CRG_AccelValueGet(), 255);
}

// Below controller version 1.09 the sync rate is the drum speed the PLL
// stored, which stays 0 until the plot engine first sets it: the self-test
// rate stands in, so that a command at start-up converts finite numbers.
TEST(CrgSetup, BeforeThePllKnowsADrumSpeedTheSyncRateIsTheSelfTestRate) {
    crg_test::Boot();
    MPCPLL_DataGet()->drum_speed = 0;
    ASSERT_EQ(CRG_VersionGet(), 0u);
    ASSERT_EQ(crg_test::Call_([] {
                  return CRG_CarriageMoveTo(crg_test::Client(1), crg_test::Record, 3000, 5000);
              }),
              0);
    ASSERT_TRUE(crg_test::AnswersAwait(1));
    EXPECT_EQ(g_crg.rate, CRG_RATE_SELFTEST);
    EXPECT_TRUE(std::isfinite(CRG_VelocityUnits(5000)));
    // The homing at Ispeed needs more than the 2^20 ticks of an older
    // controller's table at that rate, and says which speed it could reach.
    ASSERT_EQ(crg_test::g_answers.size(), 1u);
    EXPECT_EQ(crg_test::g_answers[0].client, 1);
    EXPECT_EQ(crg_test::CodeOf(crg_test::g_answers[0].code), CRG_ACCEL_RANGE);
    u16 code = crg_test::g_answers[0].code;
    uword words[ERR_ARG_WORDS] = {};
    ASSERT_TRUE(ERR_ParamErrorGet(&code, words));
    EXPECT_EQ(static_cast<s32>(words[0]), 10837);
}

TEST(CrgSetup, GainsFromTheCurrentsAndTheAmplifierEnable) {
    crg_test::Boot();
    crg_test::Verbose("debug");
    struct Case {
        u8 kind;
        u32 gain;
        const char* line;
    };
    const Case cases[] = {
        {CRG_GAIN_MOVE, 230, "Move gain set to = 230\n"}, // 9 A / 2 A/V x 51.2
        {CRG_GAIN_PLOT, 81, "Plot gain set to = 81\n"},   // 3.2 A
        {CRG_GAIN_HOLD, 38, "Hold gain set to = 38\n"},   // 1.5 A
    };
    for (const Case& c : cases) {
        crg_test::RegSet(CRG_REG_AMPLIFIER, CRG_AMPLIFIER_NO_FAULT);
        Printed();
        crg_test::InTaskWait([&] { CRG_GainSet(c.kind); });
        EXPECT_EQ(crg_test::Reg(CRG_REG_GAIN), c.gain);
        EXPECT_NE(Printed().find(c.line), std::string::npos) << c.line;
        EXPECT_EQ(crg_test::Reg(CRG_REG_AMPLIFIER), CRG_AMPLIFIER_NO_FAULT | CRG_AMPLIFIER_ENABLE);
    }
    crg_test::InTaskWait([] { CRG_GainSet(CRG_GAIN_OFF); });
    EXPECT_EQ(crg_test::Reg(CRG_REG_GAIN), 0u);
    EXPECT_EQ(crg_test::Reg(CRG_REG_AMPLIFIER), CRG_AMPLIFIER_NO_FAULT);
    // 20 A on 0.5 A/V would be 2048: the register takes at most 255.
    g_crg.params.Imove = 20000;
    g_crg.params.Kamp = 500;
    crg_test::InTaskWait([] { CRG_GainSet(CRG_GAIN_MOVE); });
    EXPECT_EQ(crg_test::Reg(CRG_REG_GAIN), 255u);
}

// The latched position is 53 bits in two words; the edge latch 30 bits in
// units of 2^23. Positions in um are rounded away from zero.
TEST(CrgSetup, LatchesAndTheVelocityReadBackInMicrometres) {
    crg_test::Boot();
    const struct {
        s64 units;
    } latches[] = {{0}, {5}, {-5}, {(s64{1} << 52) - 1}, {-(s64{1} << 52)}};
    for (const auto& l : latches) {
        crg_test::LatchSet(l.units);
        EXPECT_EQ(CRG_LatchedPositionRead(), static_cast<double>(l.units));
    }

    struct Edge {
        u32 raw;
        s32 um;
    };
    const Edge edges[] = {
        {0, 0},
        {1, 1},           // 0.066 um
        {0x3FFFFFFF, -1}, // -1
        {15119, 1001},    // 1000.06 um
        {0x40000000 - 15119, -1001},
        {0xC0000001, 1}, // only 30 bits count
    };
    for (const Edge& e : edges) {
        s32 um = 0;
        EXPECT_EQ(CRG_LatchPositionConvert(e.raw, &um), 0);
        EXPECT_EQ(um, e.um) << e.raw;
    }
    crg_test::RegSet(CRG_REG_EDGE, 15119);
    s32 edge = 0;
    CRG_EdgePositionGet(&edge);
    EXPECT_EQ(edge, 1001);

    g_crg.rate = CRG_RATE_SELFTEST;
    struct Velocity {
        u32 word;
        s32 um_per_s;
    };
    const Velocity velocities[] = {
        {483779, 5000},      // 4999.99 um/s
        {0x7FFFFFF, -1},     // 27-bit -1
        {0xF8000000 | 1, 1}, // bits above 26 are not part of it
    };
    for (const Velocity& v : velocities) {
        crg_test::RegSet(CRG_REG_VELOCITY, v.word);
        s32 um_per_s = 0;
        CRG_VelocityGet(&um_per_s);
        EXPECT_EQ(um_per_s, v.um_per_s) << v.word;
    }
    EXPECT_EQ(CRG_LongAbs(-7), 7);
    EXPECT_EQ(CRG_LongAbs(std::numeric_limits<s32>::min()), std::numeric_limits<s32>::max());
}

} // namespace
