// The PLL module in the booted firmware: its register values at two drum
// speeds, the enable and disable of its task (simulated, refused, and with
// a register model of the loop's status bit), the NTU interrupt raised on
// data-path source 2 filling the sample ring, and the lock check.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "board/lca/lca.h"
#include "host/board.h"
#include "host/lca_model.h"
#include "plot/mpcmot/mpcmot_fixture.h"

namespace {

using namespace mpcmot_test;

constexpr u16 kNtuBit = 0x0010;
constexpr u16 kStatusBit = 0x8000;

u32 PllReg32(uword offset) {
    return HOST_Reg32Read(LCA_PllRegistersGet() + offset);
}

u16 PllControl() {
    return HOST_Reg16Read(LCA_PllRegistersGet() + 32);
}

// The loop's status bit, where the data path shows it.
void PllStatusSet(bool on) {
    const uword at = LCA_PllRegistersGet();
    const u16 word = HOST_Reg16Read(at);
    HOST_Reg16Write(at, static_cast<u16>(on ? word | kStatusBit : word & ~kStatusBit));
}

// ---- The register values --------------------------------------------------------------------

struct FormulaCase {
    s32 speed; // thousandths of RPM
    u32 gain;
    s32 seed;
    u16 period_5000;
    u16 period_4096;
    s32 warning;
    s32 lost;
};

// 5000 encoder lines; 133580 pixels around the drum at 2400 DPI.
const FormulaCase kFormulas[] = {
    {300000, 17165, 43980465, 50, 64, 9, 23},
    {600000, 68659, 87960930, 100, 128, 5, 11},
};

TEST(MpcPllFormulas, GiveTheLoopsRegistersAndThresholdsAtTwoSpeeds) {
    for (const FormulaCase& c : kFormulas) {
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(MPCPLL_GainCompute(5000, c.speed), c.gain);
        EXPECT_EQ(MPCPLL_SeedCompute(c.speed), c.seed);
        EXPECT_EQ(MPCPLL_NtuPeriodCompute(5000, c.speed), c.period_5000);
        EXPECT_EQ(MPCPLL_NtuPeriodCompute(4096, c.speed), c.period_4096);
        const double scale = MPCPLL_ErrorScaleCompute(133580, 2400000, c.speed);
        EXPECT_EQ(static_cast<s32>(std::trunc(2000 / scale + 0.5)), c.warning);
        EXPECT_EQ(static_cast<s32>(std::trunc(5000 / scale + 0.5)), c.lost);
    }
    // 16 fast periods a pixel; a slow drum's gain is at least 1.
    EXPECT_EQ(MPCPLL_SclkFastPrCompute(16, 133580, 1.0f), 2137280);
    EXPECT_EQ(MPCPLL_SclkFastPrCompute(16, 133580, 2.0f), 1068640);
    EXPECT_EQ(MPCPLL_GainCompute(5000, 1000), 1u);
    EXPECT_EQ(MPCPLL_ErrorScaleCompute(133580, 0, 300000), 1.0);
}

// The module's start keeps the SCLK divisor as fast periods per pixel: the
// data path's SCLK16 code 4 is 16, which the micron and sub-pixel
// conversions take as well.
TEST(MpcPllStart, KeepsTheSclkDivisorAsFastPeriodsPerPixel) {
    Boot();
    const MPCPLL_Data& pll = *MPCPLL_DataGet();
    EXPECT_EQ(LCA_SclkDivisorGet(), 4);
    EXPECT_EQ(pll.sclk_divisor, 16);
    EXPECT_EQ(MPCUTIL_SclkToSubpixels(16), 8);
    EXPECT_EQ(MPCUTIL_SclkScaledConvert(25400, 2400000), 38400);
    EXPECT_EQ(static_cast<u32>(pll.sclk_fast_pr), PllReg32(36));
    EXPECT_EQ(pll.sclk_fast_pr, 16 * MPCDRUM_DataGet()->pixels_around);
    EXPECT_EQ(PllControl() & 0x0007, 0x0003);
}

// ---- Enable and disable
// ---------------------------------------------------------------------------

struct EnableCase {
    const char* what;
    u32 speed;
    bool gapless;
    u32 pixels; // of a gapless image
    u16 error;
};

// clang-format off
const EnableCase kEnables[] = {
    {"300 RPM",                          300000, false, 0,      0},
    {"a drum too fast for the pixels",   700000, false, 0,      38125},
    {"no drum speed: refused",           0,      false, 0,      38137},
    {"no pixels: refused",               300000, true,  0,      38124},
    {"more pixels than the register",    300000, true,  600000, 38124},
};
// clang-format on

// With a simulated drum the enable writes the registers and never samples;
// the SclkFastPR checks' errors abort the plot and come with the event.
TEST(MpcPllEnable, ASimulatedLoopIsProgrammedWithoutWaiting) {
    Boot();
    for (const EnableCase& c : kEnables) {
        SCOPED_TRACE(c.what);
        SelectSteps();
        MPCDRUM_DataGet()->drum_speed = c.speed;
        MPCIMAGE_DataGet()->gapless = c.gapless ? 1 : 0;
        MPCIMAGE_DataGet()->image_mainscan_pixels = c.pixels;
        ASSERT_EQ(Act(MPCPLL_Enable, PLL_ON_STABLE), 0);
        ASSERT_TRUE(AwaitEvent(PLL_ON_STABLE, 2));
        const Posted& done = g_posted.back();
        EXPECT_EQ(CodeOf(static_cast<u16>(done.status)), c.error);
        if (c.error != 0) {
            ASSERT_EQ(g_posted.size(), 2u);
            EXPECT_EQ(g_posted[0].event, ABORT);
            EXPECT_EQ(CodeOf(static_cast<u16>(g_posted[0].status)), c.error);
        }
        const MPCPLL_Data& pll = *MPCPLL_DataGet();
        EXPECT_EQ(pll.simulated, 1);
        EXPECT_EQ(pll.sampling_enabled, 0);
        if (c.error == 0) {
            EXPECT_EQ(pll.enabled, 1);
            EXPECT_EQ(PllReg32(48), MPCPLL_GainCompute(5000, 300000));
            EXPECT_EQ(static_cast<s32>(PllReg32(44)), MPCPLL_SeedCompute(300000));
            EXPECT_EQ(PllControl() & 0x0300, 0x0300);
            EXPECT_EQ(pll.drum_speed, 300000);
            u32 speed = 0;
            EXPECT_EQ(MPC_PllDrumSpeedGet(&speed), 0);
            EXPECT_EQ(speed, 300000u);
        }
    }
    MPCIMAGE_DataGet()->gapless = 0;
}

// A real loop needs data-path firmware 1.76; this board's reads 0.00. The
// enable first waits (at most 10 s) for the loop to be ready.
TEST(MpcPllEnable, ARealLoopWaitsForReadinessAndNeedsItsFirmware) {
    Boot();
    MPCDRUM_DataGet()->simulated = 0;
    SelectSteps();
    ASSERT_EQ(Act(MPCPLL_Enable, PLL_ON_STABLE), 0);
    ASSERT_TRUE(AwaitEvent(PLL_ON_STABLE, 2));
    u16 status = static_cast<u16>(g_posted.back().status);
    ASSERT_EQ(CodeOf(status), 38148);
    uword args[ERR_ARG_WORDS] = {};
    ASSERT_TRUE(ERR_ParamErrorGet(&status, args));
    EXPECT_EQ((std::vector<uword>{args[0], args[1], args[2], args[3]}),
              (std::vector<uword>{0, 0, 1, 76}));

    // The loop busy: the enable waits, and gives up after 10 s.
    SelectSteps();
    PllStatusSet(true);
    firmware_test::ConsoleTake();
    ASSERT_EQ(Act(MPCPLL_Enable, PLL_ON_STABLE), 0);
    EXPECT_TRUE(
        Has(firmware_test::ConsoleTake(), "Waiting for the PLL to become ready for enabling\n"));
    Advance(195);
    EXPECT_TRUE(g_posted.empty());
    ASSERT_TRUE(AwaitEvent(PLL_ON_STABLE, 10));
    EXPECT_EQ(g_posted.back().status, 38161u);

    // Ready after a while: the firmware's version is the answer.
    SelectSteps();
    ASSERT_EQ(Act(MPCPLL_Enable, PLL_ON_STABLE), 0);
    Advance(20);
    EXPECT_TRUE(g_posted.empty());
    PllStatusSet(false);
    ASSERT_TRUE(AwaitEvent(PLL_ON_STABLE, 2));
    EXPECT_EQ(CodeOf(static_cast<u16>(g_posted.back().status)), 38148);
    MPCDRUM_DataGet()->simulated = 1;
}

// The disable of a gapless plot clears its plot control bit, simulated or
// not; a real loop's disable needs the firmware as well.
TEST(MpcPllDisable, ClearsGaplessPlottingAndChecksARealLoopsFirmware) {
    Boot();
    const uword plot = LCA_PlotControlGet();
    for (const u8 simulated : {1, 0}) {
        SCOPED_TRACE(simulated);
        SelectSteps();
        MPCDRUM_DataGet()->simulated = simulated;
        MPCIMAGE_DataGet()->gapless = 1;
        HOST_Reg16Write(plot, 0x0400);
        firmware_test::ConsoleTake();
        ASSERT_EQ(Act(MPCPLL_Disable, PLL_OFF_STABLE), 0);
        Advance(2);
        EXPECT_EQ(HOST_Reg16Read(plot) & 0x0400, 0);
        const std::string out = firmware_test::ConsoleTake();
        EXPECT_TRUE(Has(out, "Disabling gapless plotting\n")) << out;
        EXPECT_EQ(MPCPLL_DataGet()->enabled, 0);
        // The test's steps hear the abort of a refused disable only.
        EXPECT_EQ(Events(), simulated != 0 ? std::vector<u32>{} : std::vector<u32>{ABORT});
    }
    MPCIMAGE_DataGet()->gapless = 0;
    MPCDRUM_DataGet()->simulated = 1;
}

// ---- Samples and the lock check -----------------------------------------------------------------

// One NTU interrupt with `error` clock cycles of phase error (the gain
// register at 16 gives the register's value back).
void NtuInterrupt(s16 error) {
    const uword pll = LCA_PllRegistersGet();
    HOST_Reg32Write(pll + 48, 16);
    HOST_Reg16Write(pll + 52, static_cast<u16>(error));
    HOST_Reg16Write(LCA_SclkRegistersGet() + 20, 50);
    HOST_Reg32Write(LCA_SclkRegistersGet() + 24, 240000);
    HOST_LcaIrqPendingSet(kNtuBit);
    HOST_InterruptRaise(LCA_VECTOR);
    firmware_test::RunUntilIdle();
}

void Sampling(s32 warning, s32 lost) {
    MPCPLL_Data& pll = *MPCPLL_DataGet();
    pll.sampling_enabled = 1;
    pll.warning_threshold = warning;
    pll.lost_lock_threshold = lost;
    pll.error_scale = 220.894;
    pll.ring_head = 0;
    pll.ring_tail = 0;
    pll.worst_error = 0;
}

// The ring keeps the newest 200 of 250 samples, newest first.
TEST(MpcPllSamples, TheRingKeepsTheNewestTwoHundred) {
    Boot();
    Sampling(1000, 2000);
    for (s16 i = 1; i <= 250; ++i) {
        NtuInterrupt(i);
    }
    s32 error = 0;
    s32 phase = 0;
    u32 tach = 0;
    u32 ticks = 0;
    u32 speed = 0;
    u32 interval = 0;
    ASSERT_TRUE(MPCPLL_SampleGet(0, &error, &phase, &tach, &ticks, &speed, &interval));
    EXPECT_EQ(phase, 250);
    EXPECT_EQ(error, static_cast<s32>(std::lround(250 * 220.894)));
    EXPECT_EQ(tach, 50u);
    EXPECT_EQ(ticks, 240000u);
    // 50 tach pulses of 5000 lines in 240000 ticks: 50 RPM.
    EXPECT_EQ(speed, 50000u);
    ASSERT_TRUE(MPCPLL_SampleGet(199, &error, &phase, &tach, &ticks, &speed, &interval));
    EXPECT_EQ(phase, 51);
    EXPECT_EQ(interval, 0u);
    EXPECT_FALSE(MPCPLL_SampleGet(200, &error, &phase, &tach, &ticks, &speed, &interval));
}

// Exactly the lost-lock threshold is only a warning; one cycle more is lost
// lock, reported with the ten most recent samples.
TEST(MpcPllLock, TheThresholdWarnsAndOnePastItLosesLock) {
    Boot();
    SelectSteps();
    Sampling(9, 23);
    EXPECT_EQ(Act(MPCPLL_LockCheck), 0);
    EXPECT_EQ(MPCPLL_DataGet()->sampling_active, 1);
    NtuInterrupt(9);
    EXPECT_EQ(MPCPLL_DataGet()->worst_error, 0);
    NtuInterrupt(-23);
    EXPECT_EQ(MPCPLL_DataGet()->worst_error, -23);
    firmware_test::ConsoleTake();
    EXPECT_EQ(Act(MPCPLL_LockCheck), 0);
    std::string out = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(out, "PLL possibly losing lock!  Error = -5.081 microns (-23 clock cycles)\n"))
        << out;
    EXPECT_EQ(MPCPLL_DataGet()->worst_error, 0);
    EXPECT_EQ(MPCPLL_DataGet()->sampling_enabled, 1);

    for (int i = 0; i < 12; ++i) {
        NtuInterrupt(1);
    }
    NtuInterrupt(24);
    EXPECT_EQ(MPCPLL_DataGet()->sampling_enabled, 0);
    NtuInterrupt(100); // no longer sampled
    EXPECT_EQ(Act(MPCPLL_LockCheck), 38120);
    out = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(out, "PLL lost lock!  Error = 5.301 microns (24 clock cycles)\n")) << out;
    EXPECT_TRUE(Has(out, "The following data is displayed most recent sample first\n"));
    // Ten rows, most recent first: 24, then nine of the ones before.
    EXPECT_TRUE(Has(out, "   0      5.301       24 "));
    EXPECT_TRUE(Has(out, "   9      0.221        1 "));
    EXPECT_FALSE(Has(out, "  10 "));
}

} // namespace
