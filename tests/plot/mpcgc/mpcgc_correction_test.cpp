// Geometric correction: the startscan delay and its swath-to-swath update,
// the scaling factors with temperature compensation, track bins and the
// SCLK conversions shared with the PLL.

#include <gtest/gtest.h>

#include <optional>

#include "plot/mpcmot/mpcmot_fixture.h"
#include "product/prdctp/prdctp_private.h"
#include "support/io_points.h"
#include "workstation/mpi/mpi.h"

namespace {

using mpcmot_test::Act;
using mpcmot_test::Call;
using mpcmot_test::CodeOf;

// At 3175 DPI one micron is exactly one sub-pixel.
constexpr u32 kOneSubpixelPerMicron = 3175000;

struct DelayCase {
    s64 distance;
    u16 code;
    u32 delay;
};

TEST(MpcgcCorrection, StartscanDelayHoldsTheWholeAcceptedRange) {
    mpchead_test::Boot();
    const DelayCase cases[] = {
        {0, 0, 0},
        {524288, 0, 524288u * 4096u},   // past the largest delay a signed word holds
        {1048575, 0, 1048575u * 4096u}, // the largest accepted
        {1048576, 38106, 0},
        {-1, 38105, 0},
    };
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "distance " << c.distance);
        static DelayCase s_case;
        static u32 s_delay;
        s_case = c;
        s_delay = 0;
        const u16 status = Call([] {
            return MPCGC_StartscanDelayCompute(s_case.distance, kOneSubpixelPerMicron, &s_delay);
        });
        EXPECT_EQ(CodeOf(status), c.code);
        EXPECT_EQ(s_delay, c.delay);
    }
}

TEST(MpcgcCorrection, PerSwathUpdateKeepsLargeDelaysAndRefusesNegativeOnes) {
    mpchead_test::Boot();
    mpcmot_test::SelectSteps();
    firmware_test::InTask([] {
        MPCGC_Data& gc = *MPCGC_DataGet();
        gc.effective_swath_width = 2540;
        gc.startscan_delay = 1000000u * 4096u;
        gc.rotation_shift = 4096;
    });
    EXPECT_EQ(Act(MPCGC_StartscanDelayUpdate), 0);
    EXPECT_EQ(MPCGC_DataGet()->startscan_delay, 1000001u * 4096u);
    firmware_test::InTask([] {
        MPCGC_DataGet()->startscan_delay = 4096;
        MPCGC_DataGet()->rotation_shift = -3 * 4096;
    });
    EXPECT_EQ(CodeOf(Act(MPCGC_StartscanDelayUpdate)), 38105);
    EXPECT_EQ(MPCGC_DataGet()->startscan_delay, 4096u);
    mpcmot_test::EndSequence();
}

TEST(MpcgcCorrection, TrackBinsClampAndWideSwathsStillStep) {
    mpchead_test::Boot();
    EXPECT_EQ(MPCGC_TrackBinGet(-1), 0);
    EXPECT_EQ(MPCGC_TrackBinGet(-50800 * 3), 0);
    EXPECT_EQ(MPCGC_TrackBinGet(50799), 0);
    EXPECT_EQ(MPCGC_TrackBinGet(50800), 1);
    EXPECT_EQ(MPCGC_TrackBinGet(50800 * 100), MPCGC_DataGet()->track_bins - 1);
    // A swath of 6000 pixels at 2400 DPI is wider than a bin: one swath per bin.
    const u16 status = Call([] {
        MPCGC_Data& gc = *MPCGC_DataGet();
        MPCIMAGE_DataGet()->output_mainscan_dpi = kOneSubpixelPerMicron;
        MPCIMAGE_DataGet()->output_subscan_dpi = 2400000;
        gc.output_pixels_per_stroke = 6000;
        gc.mainscan_shift = 0;
        gc.track_profile[0] = 0;
        gc.track_profile[1] = 100;
        return MPCGC_TrackBinShiftsCompute();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(MPCGC_DataGet()->track_bin_steps[0], 100 * 4096);
}

TEST(MpcgcCorrection, SclkConversionsUseThePllsFastPeriodsPerPixel) {
    mpchead_test::Boot();
    const MPCPLL_Data* pll = MPCPLL_DataGet();
    ASSERT_EQ(pll->sclk_divisor, 16);
    // One inch at 2400 DPI: 2400 pixels, as the PLL counts them around the drum.
    EXPECT_EQ(MPCUTIL_SclkScaledConvert(25400, 2400000),
              MPCPLL_SclkFastPrCompute(pll->sclk_divisor, 2400, 1.0f));
    // One pixel's fast periods are eight sub-pixels.
    EXPECT_EQ(MPCUTIL_SclkToSubpixels(pll->sclk_divisor), 8);
}

// The converter value that reads as `tenths` of a degree, if one does.
std::optional<u16> RawFor(u16 tenths) {
    for (u32 raw = 0; raw < 1024; ++raw) {
        u16 t = 0;
        if (PRDCTPUTIL_ThermistorConvert(raw, PRDCTPUTIL_BoardFullScaleGet(), &t) == 0 &&
            t == tenths) {
            return static_cast<u16>(raw);
        }
    }
    return std::nullopt;
}

struct TemperatureCase {
    u16 tenths;
    bool used;
};

TEST(MpcgcCorrection, FrameTemperatureIsUsedOnlyInsideItsRange) {
    mpchead_test::Boot();
    static MPI_MediaDescriptor s_media{};
    s_media.temp_coeff = 34; // 10 ppm per degree above the frame's own 24
    firmware_test::InTask([] { MPCMEDIA_DataGet()->descriptor = &s_media; });
    const TemperatureCase cases[] = {{99, false}, {100, true}, {500, true}, {501, false}};
    for (const TemperatureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tenths << " tenths");
        const std::optional<u16> raw = RawFor(c.tenths);
        ASSERT_TRUE(raw.has_value());
        io_points::AnalogSet("AI_EngineTemp", *raw);
        // The input scan settles on the new value.
        firmware_test::Advance(40);
        firmware_test::ConsoleTake();
        static float s_factor;
        firmware_test::InTask([] { s_factor = MPCGC_FrameTemperatureCompensate(); });
        const double expected = c.used ? 1.0 + 10.0 * (c.tenths - 250) * 1e-7 : 1.0;
        EXPECT_FLOAT_EQ(s_factor, static_cast<float>(expected));
        const std::string shown = firmware_test::ConsoleTake();
        EXPECT_EQ(shown.find("Nominal frame temperature  = 25.000 degrees") != std::string::npos,
                  !c.used)
            << shown;
    }
    // Without a coefficient the frame is not compensated at all.
    s_media.temp_coeff = 0;
    static float s_plain;
    firmware_test::InTask([] { s_plain = MPCGC_FrameTemperatureCompensate(); });
    EXPECT_FLOAT_EQ(s_plain, 1.0f);
}

// The output pixels per stroke that the workstation sets for the local head
// are stored and wake the waiting sequence with event 143 (OUTPUT_PPS_SET).
TEST(MpcgcCorrection, OutputPixelsPerStrokeAreStoredAndPostTheirEvent) {
    mpchead_test::Boot();
    static MPC_SequenceStep steps[] = {
        {"pps", mpcmot_test::kRecord, 0, MPC_Lanes(OUTPUT_PPS_SET)},
        {},
    };
    mpcmot_test::g_posted.clear();
    firmware_test::InTask([] {
        if (MPCCORE_Data.steps != nullptr) {
            MPCCORE_SequenceReset(nullptr, 0);
        }
        MPCCORE_SequenceSelect(MPC_SEQ_PLOT);
        MPCCORE_Data.steps = steps;
        MPC_ModuleDirectory[MPC_DIR_REQUEST] = &mpcmot_test::g_request;
    });
    firmware_test::ConsoleTake();
    EXPECT_EQ(0, Call([] { return MPC_OutputPixelsPerStrokeSet(0, 236); }));
    ASSERT_TRUE(mpcmot_test::AwaitEvent(OUTPUT_PPS_SET, 2));
    ASSERT_EQ(1u, mpcmot_test::g_posted.size());
    EXPECT_EQ(OUTPUT_PPS_SET, 143u);
    EXPECT_EQ(0u, mpcmot_test::g_posted[0].status);
    EXPECT_FLOAT_EQ(MPCGC_DataGet()->output_pixels_per_stroke, 236.0f);
    const std::string shown = firmware_test::ConsoleTake();
    EXPECT_NE(shown.find("Output pixels per stroke   = 236.000\n"), std::string::npos) << shown;
    mpcmot_test::EndSequence();
}

} // namespace
