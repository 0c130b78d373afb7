// The plot modules' unit conversions, against values worked by hand with the
// controller's single-precision constants.

#include <gtest/gtest.h>

#include "plot/mpc/mpc_module.h"

namespace {

struct Conversion {
    const char* what;
    s32 result;
    s32 expected;
};

TEST(MpcUtil, ConversionsRoundAsTheControllerDoes) {
    const Conversion cases[] = {
        // 1000 x 2,400,000 x 3.14960634651494e-07 = 755.9055: +0.5, truncated
        {"subpixels of 1000 um at 2400 DPI", MPCUTIL_MicronsToSubpixels(1000, 2400000), 756},
        // negative: -755.9055 - 0.5 = -756.4055, truncated towards zero
        {"subpixels of -1000 um at 2400 DPI", MPCUTIL_MicronsToSubpixels(-1000, 2400000), -756},
        {"subpixels of 0 um", MPCUTIL_MicronsToSubpixels(0, 2400000), 0},
        // 94 x 25399.999618530273 / 2400 = 994.83, truncated
        {"microns of 94 pixels at 2400 DPI", MPCUTIL_PixelsToMicrons(94, 2400), 994},
        // the single-precision inch: 2400 x 25399.9996 / 2400 = 25399.9996, truncated
        {"microns of 2400 pixels at 2400 DPI", MPCUTIL_PixelsToMicrons(2400, 2400), 25399},
        // 1000 x 2400 x 3.937007933143675e-05 = 94.488 + 0.5 = 94.988
        {"pixels of 1000 um at 2400 DPI", MPCUTIL_MicronsToPixels(1000, 2400), 94},
        {"aligned pixels of 1000 um at 2400 DPI", MPCUTIL_MicronsToPixelsAligned(1000, 2400, 1),
         96},
        {"unaligned pixels of 1000 um at 2400 DPI", MPCUTIL_MicronsToPixelsAligned(1000, 2400, 0),
         94},
        // 10160 um = 960.00001 pixels: already a multiple of 32
        {"aligned pixels of 10160 um at 2400 DPI", MPCUTIL_MicronsToPixelsAligned(10160, 2400, 1),
         960},
    };
    for (const Conversion& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.what;
    }
}

TEST(MpcUtil, SclkConversionsUseThePllsDivisorAndRoundHalfAwayFromZero) {
    MPCPLL_Data* pll = MPCPLL_DataGet();
    pll->sclk_divisor = 4;
    // 1000 x 2,400,000 x 4 x 3.937007933143675e-08 = 377.95
    EXPECT_EQ(MPCUTIL_SclkScaledConvert(1000, 2400000), 378);
    EXPECT_EQ(MPCUTIL_SclkScaledConvert(-1000, 2400000), -378);
    EXPECT_EQ(MPCUTIL_SclkToSubpixels(3), 6);
    pll->sclk_divisor = 16;
    // 1 x 8 / 16 = 0.5 exactly: away from zero either way
    EXPECT_EQ(MPCUTIL_SclkToSubpixels(1), 1);
    EXPECT_EQ(MPCUTIL_SclkToSubpixels(-1), -1);
    // Before the PLL module has started there is no divisor to divide by.
    pll->sclk_divisor = 0;
    EXPECT_EQ(MPCUTIL_SclkToSubpixels(3), 0);
}

TEST(MpcUtil, DrumCircumferenceUsesTheMediasNeutralAxis) {
    // Neutral axis 150 um: equivalent diameter 250300 um;
    // 250300 x 3.1415925 x 2,400,000 x 3.937007933143675e-08 = 74299.90
    EXPECT_EQ(MPCUTIL_DrumCircumferenceCompute(250000, 2400000, 1, 300), 74300u);
    // Flexo plate 1140 um: t = 1.14 mm, axis (0.00029 t^2 - 0.01141 t + 0.10369) x 1000
    // = 91.06 um; equivalent diameter 250182.125 um (single precision) gives 74264.91
    EXPECT_EQ(MPCUTIL_DrumCircumferenceCompute(250000, 2400000, 6, 1140), 74265u);
}

} // namespace
