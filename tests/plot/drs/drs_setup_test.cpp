// The servo set-up: coefficients, drive limits and register words from the
// drum parameters, the change rules of group 1 and the tuning patch.

#include <bit>
#include <array>

#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "plot/drs/drs_fixture.h"

namespace {

using drs_test::Call_;

using Table7 = std::array<DrsCoefficient, DRS_CV_ENTRIES>;
using Table9 = std::array<DrsCoefficient, DRS_CP_ENTRIES>;

// Worked by hand (in double precision) from the controller formulas with
// the default parameters: K0 = T^2 (Ifs/Ufs) (counts/2pi) (Kt Np/Jl) with
// T = 5 ms, Ifs = 30, Ufs = 511, 20000 counts, Kt = 0.71, Np = 5, Jl = 10.
constexpr Table7 kDefaultCv = {{{666859172, 28},
                                {-668859732, 24},
                                {938044471, 30},
                                {-610015241, 31},
                                {668859732, 24},
                                {1037980373, 22},
                                {-864441513, 31}}};
constexpr Table9 kDefaultCp = {{{625931448, 33},
                                {-624313534, 28},
                                {-963483910, 25},
                                {580493884, 29},
                                {-812662051, 31},
                                {624313534, 28},
                                {963483910, 25},
                                {751532369, 22},
                                {-920964674, 26}}};
// The same after a patch of every patchable value by +0.5.
constexpr Table7 kPatchedCv = {{{935696253, 28},
                                {-863896341, 24},
                                {851021542, 30},
                                {-562698750, 31},
                                {863896341, 24},
                                {623291277, 21},
                                {-616076798, 31}}};
constexpr Table9 kPatchedCp = {{{654004091, 32},
                                {-559671040, 27},
                                {-746559907, 24},
                                {1018771765, 30},
                                {-716155580, 31},
                                {559671040, 27},
                                {746559907, 24},
                                {1021482321, 22},
                                {-881432944, 27}}};

template <std::size_t N>
void ExpectTable(const DrsCoefficient (&actual)[N], const std::array<DrsCoefficient, N>& expected,
                 const char* name) {
    for (std::size_t i = 0; i < N; ++i) {
        EXPECT_EQ(actual[i].mantissa, expected[i].mantissa) << name << " " << i;
        EXPECT_EQ(actual[i].exponent, expected[i].exponent) << name << " " << i;
    }
}

TEST(DrsSetup, DefaultsGiveTheWorkedCoefficientsLimitsAndRegisterWords) {
    drs_test::Boot();
    const DrsDerived& d = g_drs.derived;
    EXPECT_EQ(d.counts, 20000);
    EXPECT_EQ(d.half, 10000);
    EXPECT_EQ(d.half_negative, -10000);
    // 2 degrees = 111 whole counts, with 8 fraction bits.
    EXPECT_EQ(d.position_error_limit, 111 << 8);
    EXPECT_EQ(d.settle_samples, 200u); // 1 s of 5 ms samples
    EXPECT_EQ(d.peak_limit, 476);      // 28/30 of 511
    EXPECT_EQ(d.continuous_limit, 68); // 4/30 of 511
    EXPECT_EQ(d.continuous_limit_copy, 68);
    ExpectTable(d.cv, kDefaultCv, "Cv");
    ExpectTable(d.cp, kDefaultCp, "Cp");
    EXPECT_EQ(DRS_RegisterRead(DRS_REG_CONTROL), 99); // 5 ms in 50 us units, minus one
    EXPECT_EQ(DRS_RegisterRead(DRS_REG_UFS), 511);
}

TEST(DrsSetup, APatchRecomputesFromTheWorkingCopiesAndLeavesTheStoredValues) {
    drs_test::Boot();
    DrsServoParams stored{};
    ASSERT_EQ(DRS_ServoParamsGet(&stored), 0);
    EXPECT_EQ(stored.Jl, 10000);
    EXPECT_EQ(stored.BwVel, 5500);
    EXPECT_EQ(stored.MaxPacc, 4000);
    DrsServoParams patch = stored;
    for (s32* value : {&patch.Jl, &patch.Ipk, &patch.Icts, &patch.MaxAcc, &patch.BwPos,
                       &patch.BwVel, &patch.MaxPacc})
        *value += 500;
    ASSERT_EQ(Call_([&] { return DRS_ServoParamsSet(&patch); }), 0);
    ExpectTable(g_drs.derived.cv, kPatchedCv, "Cv");
    ExpectTable(g_drs.derived.cp, kPatchedCp, "Cp");
    EXPECT_EQ(g_drs.derived.peak_limit, 485);
    EXPECT_EQ(g_drs.derived.continuous_limit, 76);
    EXPECT_EQ(g_drs.params.MaxAcc, 5500);
    DrsServoParams after{};
    ASSERT_EQ(DRS_ServoParamsGet(&after), 0);
    EXPECT_EQ(after.Jl, 10000);
    EXPECT_EQ(after.MaxAcc, 5000);
    // The stored values back: the defaults' coefficients again.
    ASSERT_EQ(Call_([&] { return DRS_ServoParamsSet(&stored); }), 0);
    ExpectTable(g_drs.derived.cv, kDefaultCv, "Cv");
}

TEST(DrsSetup, APatchOutOfRangeNamesTheFirstBadValueAndChangesNothing) {
    drs_test::Boot();
    DrsServoParams stored{};
    ASSERT_EQ(DRS_ServoParamsGet(&stored), 0);
    struct Case {
        s32 DrsServoParams::*field;
        s32 value;
        const char* name; // null: accepted
    };
    const Case cases[] = {
        {&DrsServoParams::Jl, 99, "inertia (Jl)"},
        {&DrsServoParams::Jl, 15001, "inertia (Jl)"},
        {&DrsServoParams::Ipk, 999, "peak current (Ipk)"},
        {&DrsServoParams::Icts, 30001, "continuous current (Icts)"},
        {&DrsServoParams::MaxAcc, -1, "maximum velocity acceleraton (MaxAcc)"},
        {&DrsServoParams::MaxPacc, 1000000001, "maximum position acceleraton (MaxPacc)"},
        {&DrsServoParams::BwPos, 50001, "position bandwidth (BwPos)"},
        {&DrsServoParams::BwVel, 999, "velocity bandwidth (BwVel)"},
        {&DrsServoParams::Jl, 15000, nullptr},
        {&DrsServoParams::Jl, 100, nullptr},
    };
    for (const Case& c : cases) {
        DrsServoParams patch = stored;
        patch.*c.field = c.value;
        const s32 jl_before = g_drs.params.Jl;
        const u16 result = Call_([&] { return DRS_ServoParamsSet(&patch); });
        if (c.name == nullptr) {
            EXPECT_EQ(result, 0) << c.value;
            EXPECT_EQ(g_drs.params.Jl, c.value);
            continue;
        }
        u16 value = result;
        uword words[8] = {};
        ASSERT_TRUE(ERR_ParamErrorGet(&value, words)) << c.name;
        EXPECT_EQ(value, DRS_PATCH_RANGE);
        EXPECT_STREQ(std::bit_cast<const char*>(words[0]), c.name);
        EXPECT_EQ(g_drs.params.Jl, jl_before) << c.name;
    }
    // Two bad values: the checks go Jl, Ipk, Icts, MaxAcc, MaxPacc, BwPos, BwVel.
    DrsServoParams both = stored;
    both.BwVel = 0;
    both.MaxPacc = -5;
    u16 value = Call_([&] { return DRS_ServoParamsSet(&both); });
    uword words[8] = {};
    ASSERT_TRUE(ERR_ParamErrorGet(&value, words));
    EXPECT_STREQ(std::bit_cast<const char*>(words[0]), "maximum position acceleraton (MaxPacc)");
}

TEST(DrsSetup, ChangesActOnTheWorkingCopiesAsTheirKeysSay) {
    drs_test::Boot();
    const Table7 cv_before = std::to_array(g_drs.derived.cv);
    // TSamp and Ifs wait for the next start.
    const s32 tsamp = 8000;
    ASSERT_EQ(Call_([&] { return PRM_ParameterSetQuiet(104, &tsamp, sizeof tsamp); }), 0);
    const s32 ifs = 20000;
    ASSERT_EQ(Call_([&] { return PRM_ParameterSetQuiet(109, &ifs, sizeof ifs); }), 0);
    EXPECT_EQ(g_drs.params.TSamp, 5000);
    EXPECT_EQ(g_drs.params.Ifs, 30000);
    EXPECT_EQ(DRS_RegisterRead(DRS_REG_CONTROL), 99);
    ExpectTable(g_drs.derived.cv, cv_before, "Cv");
    // A velocity bandwidth recomputes Cv, not Cp.
    const s32 bandwidth = 7000;
    ASSERT_EQ(Call_([&] { return PRM_ParameterSetQuiet(106, &bandwidth, sizeof bandwidth); }), 0);
    EXPECT_EQ(g_drs.params.BwVel, 7000);
    EXPECT_NE(g_drs.derived.cv[0].mantissa, cv_before[0].mantissa);
    ExpectTable(g_drs.derived.cp, kDefaultCp, "Cp");
    // The position error limit follows MaxPerr: 10 degrees are 555 counts.
    const s32 perr = 10000;
    ASSERT_EQ(Call_([&] { return PRM_ParameterSetQuiet(129, &perr, sizeof perr); }), 0);
    EXPECT_EQ(g_drs.derived.position_error_limit, 555 << 8);
    // The drive direction waits for the next start too.
    const u16 direction = 1;
    ASSERT_EQ(Call_([&] { return PRM_ParameterSetQuiet(125, &direction, sizeof direction); }), 0);
    EXPECT_EQ(g_drs.params.DrvDir, 0);
    // Out of range is refused by the parameter store.
    const s32 jerk = 1000001000;
    EXPECT_NE(Call_([&] { return PRM_ParameterSetQuiet(101, &jerk, sizeof jerk); }), 0);
    EXPECT_EQ(g_drs.params.MaxJerk, 450000);
}

// A value exactly a power of two takes the largest mantissa, 2^30; tiny
// values are 0; huge ones leave the entry as it was.
TEST(DrsSetup, CoefficientFormEdges) {
    struct Case {
        double value;
        DrsCoefficient expected;
    };
    const Case cases[] = {
        {1.0, {1 << 30, 30}},   {-1.0, {-(1 << 30), 30}}, {0.75, {805306368, 30}},
        {1.5, {805306368, 29}}, {1e-10, {0, 0}},          {0.0, {0, 0}},
        {2.0e9, {7, 7}},
    };
    for (const Case& c : cases) {
        DrsCoefficient entry{7, 7};
        DRS_CoefficientForm(c.value, &entry);
        EXPECT_EQ(entry.mantissa, c.expected.mantissa) << c.value;
        EXPECT_EQ(entry.exponent, c.expected.exponent) << c.value;
    }
}

} // namespace
