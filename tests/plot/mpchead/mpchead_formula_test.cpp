// The head module's imaging arithmetic, each formula as a table of inputs
// and the integers the head must get: stroke shift, stroke clocks of the
// clamp, image start and end, the focus learn margin and focus start, the
// held-focus swaths, the airjet swaths, the debris area and the edge
// reflectivity. The head's answers come from the fake head, which also
// records what the head was told.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plot/mpc/mpc_head_private.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "plot/mpchead/mpchead_fixture.h"
#include "workstation/mic/mic.h"
#include "workstation/mpi/mpi.h"

namespace {

using mpchead_test::g_asked;

MIC_ImageParams g_request;
MPI_MediaDescriptor g_descriptor;

// The firmware with the plot engine's records at their start values, the
// plot request and the media descriptor the test's own, the fake head in
// place.
void BootAlone() {
    mpchead_test::Boot();
    g_request = MIC_ImageParams{};
    g_descriptor = MPI_MediaDescriptor{};
    MPC_ModuleDirectory[MPC_DIR_REQUEST] = &g_request;
    MPCMEDIA_DataGet()->descriptor = &g_descriptor;
    mpchead_test::FakeHeadUse();
    MPCHEAD_DataGet()->simulated = 1; // no head abort guards the actions
}

u16 Act(MPC_ActionFn action, u32 event = 0) {
    static MPC_ActionFn s_action;
    static u32 s_event;
    static u16 s_status;
    s_action = action;
    s_event = event;
    firmware_test::InTask([] { s_status = s_action(nullptr, s_event); });
    return s_status;
}

std::string Printed(MPC_ActionFn action) {
    static MPC_ActionFn s_action;
    s_action = action;
    firmware_test::ConsoleTake();
    firmware_test::InTask([] { s_action(nullptr, 0); });
    return firmware_test::ConsoleTake();
}

std::string InTask(void (*job)()) {
    firmware_test::ConsoleTake();
    firmware_test::InTask(job);
    return firmware_test::ConsoleTake();
}

// The head was asked a call whose text begins with `prefix`.
bool AskedAny(const std::string& prefix) {
    for (const std::string& call : g_asked) {
        if (call.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST(MpcHeadFormula, StrokeShiftRoundsThePercentThenHalvesByTheDuplicate) {
    BootAlone();
    struct Case {
        u8 percent;
        u16 width;
        u8 duplicate;
        u16 shift;
    };
    const Case cases[] = {
        {50, 240, 1, 120}, {50, 240, 2, 60}, {150, 240, 1, 240}, {100, 240, 1, 240},
        {33, 240, 1, 79},  {33, 240, 3, 26}, {0, 240, 2, 0},     {10, 256, 2, 13},
        {1, 240, 1, 2},    {99, 256, 4, 63}, {50, 240, 0, 120},
    };
    for (const Case& c : cases) {
        g_request.StrokeShift = c.percent;
        MPCHEAD_DataGet()->stroke_width = c.width;
        MPCIMAGE_DataGet()->subscan_duplicate = c.duplicate;
        const std::string out = Printed(MPCHEAD_StrokeShiftSet);
        SCOPED_TRACE(testing::Message() << +c.percent << "% " << c.width << " / " << +c.duplicate);
        EXPECT_EQ(MPCHEAD_DataGet()->stroke_shift, c.shift);
        EXPECT_TRUE(mpchead_test::Has(
            out, "Head stroke width          = " + std::to_string(c.width) + " output pixels\n"));
        EXPECT_TRUE(mpchead_test::Has(
            out, "Head stroke shift          = " + std::to_string(c.shift) + " input pixels\n"));
    }
}

TEST(MpcHeadFormula, StrokeOffsetIsThePixelsAtTheHeadsResolution) {
    BootAlone();
    struct Case {
        u16 pixels;
        u16 dpi;
        s32 microns;
    };
    const Case cases[] = {{12, 2400, 127}, {0, 2400, 0}, {5, 1200, 105}, {7, 0, 0}};
    for (const Case& c : cases) {
        MPCHEAD_DataGet()->stroke.stroke_offset = c.pixels;
        MPCHEAD_DataGet()->image_dpi = c.dpi;
        const std::string out = Printed(MPCHEAD_StrokeOffsetSet);
        EXPECT_EQ(MPCHEAD_DataGet()->stroke_offset, c.microns) << c.pixels << " @ " << c.dpi;
        EXPECT_TRUE(mpchead_test::Has(
            out, "Head stroke offset         = " + std::to_string(c.microns) + " microns\n"));
    }
}

TEST(MpcHeadFormula, ClampLengthsBecomeStrokeClocksRoundedToTheNearest) {
    BootAlone();
    struct Case {
        u32 dpi_milli;
        s32 offset_um;
        s32 range_um;
        s32 pixels_around;
        const char* deadband; // what the head is told
    };
    const Case cases[] = {
        // 2400 x 10000 / 25400 = 944.88 -> 945
        {2400000, 10000, 10000, 42520, "clamp_deadband_set:40630,945"},
        // 1200 x 10000 / 25400 = 472.44 -> 472; 1200 x 2540 / 25400 = 120 exactly
        {1200000, 2540, 10000, 21260, "clamp_deadband_set:20668,472"},
        // 2540 DPI: a micron per 10 sclk; 5 um is half a clock and rounds up
        {2540000, 5, 15, 1000, "clamp_deadband_set:997,2"},
    };
    for (const Case& c : cases) {
        MPCIMAGE_DataGet()->output_mainscan_dpi = c.dpi_milli;
        MPCHEAD_DataGet()->blank_line = {c.offset_um, c.range_um};
        MPCDRUM_DataGet()->pixels_around = c.pixels_around;
        g_asked.clear();
        EXPECT_EQ(Act(MPCHEAD_ClampConfigSet), 0);
        ASSERT_FALSE(g_asked.empty());
        EXPECT_EQ(g_asked.front(), c.deadband);
    }
}

TEST(MpcHeadFormula, ClampShadowsBeyondTheImageFail) {
    BootAlone();
    MPCIMAGE_Data& image = *MPCIMAGE_DataGet();
    MPCMEDIA_Data& media = *MPCMEDIA_DataGet();
    image.output_mainscan_dpi = 2400000;
    image.input_mainscan_dpi = 2400;
    media.mainscan_length = 660000;
    media.leading_edge_margin = 6096;
    media.leading_clamp_shadow = 8096;   // 2000 um into the image
    media.trailing_clamp_shadow = 12620; // the trailing margin is 5000 um past the image's end
    struct Case {
        u32 pixels;
        u8 gapless;
        u32 media_type;
        u16 status;
        const char* shadows;
    };
    const Case cases[] = {
        // 599999 um of image: lead 6096, trail 53905; LE 2000 um = 189 sclk, TE 0
        {56693, 0, 9, 0, "clamp_shadow_set:189,0"},
        // 1000 um of image, less than the 2000 um of shadow
        {94, 0, 9, MPCHEAD_ERR_CLAMP_SHADOWS, nullptr},
        // no shadows for gapless images and proofs
        {94, 1, 9, 0, "clamp_shadow_set:0,0"},
        {94, 0, 12, 0, "clamp_shadow_set:0,0"},
    };
    for (const Case& c : cases) {
        image.image_mainscan_pixels = c.pixels;
        image.gapless = c.gapless;
        media.media_type = c.media_type;
        g_asked.clear();
        const u16 status = Act(MPCHEAD_ClampConfigSet);
        SCOPED_TRACE(testing::Message() << c.pixels << " gapless " << +c.gapless);
        EXPECT_EQ(status, c.status);
        if (c.shadows != nullptr) {
            EXPECT_TRUE(mpchead_test::Asked(c.shadows)) << g_asked.back();
        } else {
            EXPECT_FALSE(AskedAny("clamp_shadow_set"));
        }
        if (c.gapless != 0) {
            EXPECT_EQ(g_asked.front(), "clamp_deadband_set:0,0");
        }
    }
}

TEST(MpcHeadFormula, ImageStartAndEndAlongTheSubscan) {
    BootAlone();
    MPCIMAGE_Data& image = *MPCIMAGE_DataGet();
    MPCMEDIA_Data& media = *MPCMEDIA_DataGet();
    image.input_subscan_dpi = 2400;
    image.image_scanlines = 2400; // 25400 um
    image.total_subscan_shift = 5000;
    media.total_subscan_offset = 2000;
    MPCGC_DataGet()->subscan_shift = 300;
    MPCDP_DataGet()->leading_scanlines = 240; // 2540 um
    MPCHEAD_DataGet()->stroke_offset = 100;
    struct Case {
        s32 shift_adjust; // ten-thousandths of an inch
        u32 media_type;
        s32 side;
        float factor;
        s32 start;
        s32 end;
    };
    const Case cases[] = {
        // a = -25.4 cut to -25: s = 5000 + 2000 + 300 + 25 = 7325
        {1000, 9, 1, 1.0f, 7325 - 2540 - 100, 7325 + 25400},
        // a = 0.0254 x -999 = -25.37 -> -25
        {999, 9, 1, 1.0f, 7325 - 2540 - 100, 7325 + 25400},
        // a = +12.7 cut to 12
        {-500, 9, 1, 1.0f, 7288 - 2540 - 100, 7288 + 25400},
        // two-sided media on side B takes the GC shift and the adjust twice
        {1000, 18, 2, 1.0f, 7650 - 2540 - 100, 7650 + 25400},
        {1000, 18, 1, 1.0f, 7325 - 2540 - 100, 7325 + 25400},
        // the GC subscan factor scales both
        {0, 9, 1, 1.5f, (7300 - 2640) * 3 / 2, (7300 + 25400) * 3 / 2},
    };
    for (const Case& c : cases) {
        MPCHEAD_Image.subscan_shift_adjust = c.shift_adjust;
        media.media_type = c.media_type;
        image.side = c.side;
        MPCGC_DataGet()->subscan_scaling_factor = c.factor;
        const std::string out = Printed(MPCHEAD_ImageStartSet);
        SCOPED_TRACE(testing::Message() << c.shift_adjust << " type " << c.media_type);
        EXPECT_EQ(MPCHEAD_DataGet()->image_start_offset, c.start);
        EXPECT_EQ(MPCHEAD_DataGet()->image_end_offset, c.end);
        EXPECT_TRUE(mpchead_test::Has(
            out, "Offset to start of image   = " + std::to_string(c.start) + " microns\n"));
    }
}

TEST(MpcHeadFormula, FocusMarginAndStartForZeroOneAndTwoLearns) {
    BootAlone();
    MPCHEAD_Data& head = *MPCHEAD_DataGet();
    MPCGC_Data& gc = *MPCGC_DataGet();
    MPCMEDIA_DataGet()->mainscan_length = 660000;
    struct Case {
        u8 learns;
        s32 adjust;
        s16 rotation;
        u8 reversed;
        s32 image_start;
        double swath;
        s32 head_type;
        s32 margin;
        s32 start;
    };
    const Case cases[] = {
        // below two learns the base margin is 5000, with two 2000
        {0, 0, 0, 0, 10000, 8000.7, 3, 5000, 10000},
        {1, 0, 0, 0, 10000, 8000.7, 3, 5000, 10000},
        {2, 0, 0, 0, 10000, 8000.7, 3, 2000, 2000},
        // LearnMarginAdjust moves the margin: the start is pushed up by swaths
        {2, 5000, 0, 0, 10000, 8000.7, 3, 7000, 10000},
        {2, -5000, 0, 0, 10000, 8000, 3, -3000, 2000},
        {1, 1500, 0, 0, 3000, 1000, 3, 6500, 7000},
        // a Calvex 1.7x starts one swath later
        {2, 0, 0, 0, 10000, 8000, 1, 2000, 10000},
        // a positive skew adds rotation x mainscan length; the sign is kept
        // with the clamp direction reversed and inverted without it
        {2, 0, 100, 1, 10000, 8000, 3, 2066, 10000},
        {2, 0, -100, 0, 10000, 8000, 3, 2066, 10000},
        {2, 0, 100, 0, 10000, 8000, 3, 2000, 2000},
        {2, 0, 4000, 1, 2000, 1000, 3, 4640, 5000},
    };
    for (const Case& c : cases) {
        head.focus_learn_count = c.learns;
        head.learn_margin_adjust = c.adjust;
        head.image_start_offset = c.image_start;
        head.head_type = c.head_type;
        gc.media_rotation = c.rotation;
        gc.clamp_direction_reversed = c.reversed;
        gc.effective_swath_width = c.swath;
        const std::string out = Printed(MPCHEAD_FocusStartSet);
        SCOPED_TRACE(testing::Message() << +c.learns << " learns, adjust " << c.adjust);
        EXPECT_TRUE(mpchead_test::Has(
            out, "Net focus learn margin     = " + std::to_string(c.margin) + " microns\n"))
            << out;
        EXPECT_EQ(head.focus_start_offset, c.start);
        EXPECT_TRUE(mpchead_test::Has(
            out, "Offset to start of focus   = " + std::to_string(c.start) + " microns\n"));
    }
}

TEST(MpcHeadFormula, TheCoreFocusStartHasItsOwnMarginsAndNoExtraSwath) {
    BootAlone();
    MPCHEAD_Data& head = *MPCHEAD_DataGet();
    MPCGC_DataGet()->effective_swath_width = 1000;
    head.image_start_offset = 1000;
    head.head_type = 1;
    head.focus_learn_count = 2;
    firmware_test::InTask([] { MPCHEAD_FocusStartCompute(5000, 2500, false); });
    EXPECT_EQ(head.focus_start_offset, 3000);
    head.focus_learn_count = 1;
    firmware_test::InTask([] { MPCHEAD_FocusStartCompute(5000, 2500, false); });
    EXPECT_EQ(head.focus_start_offset, 5000);
}

TEST(MpcHeadFormula, HeldFocusSwathsAndSwathsBeforeTheHold) {
    BootAlone();
    MPCHEAD_Data& head = *MPCHEAD_DataGet();
    MPCMEDIA_DataGet()->subscan_length = 762000;
    struct Case {
        s32 focus_start;
        s32 image_start;
        double swath;
        u16 dpi;
        u32 per_stroke;
        u8 held;
        u16 before;
    };
    const Case cases[] = {
        // (752000 um at 2400 DPI = 71055 px) / 240 = 296
        {10000, 10000, 8000, 2400, 240, 2, 296},
        {30000, 10000, 8000, 2400, 240, 4, 296},
        {29999, 10000, 8000, 2400, 240, 4, 296},
        // a focus start before the image start: (-16000 / 8000) + 2 = 0 -> 1
        {-6000, 10000, 8000, 2400, 240, 1, 296},
        {-30000, 10000, 8000, 2400, 240, 1, 296},
        // a count beyond a signed byte wraps: 254 + 2 = 256 -> 0 -> 1
        {2032000, 0, 8000, 2400, 240, 1, 300},
        // 762000 um at 1200 DPI = 36000 px / 256
        {0, 0, 8000, 1200, 256, 2, 140},
        // without output pixels per stroke the count stays as it was set up
        {0, 0, 8000, 2400, 0, 2, 10000},
    };
    for (const Case& c : cases) {
        head.focus_start_offset = c.focus_start;
        head.image_start_offset = c.image_start;
        head.image_dpi = c.dpi;
        MPCGC_DataGet()->effective_swath_width = c.swath;
        MPCGC_DataGet()->output_pixels_per_stroke = c.per_stroke;
        Act(MPCHEAD_FocusHoldSwathsInit);
        const std::string out = Printed(MPCHEAD_FocusHoldSwathsSet);
        SCOPED_TRACE(testing::Message() << c.focus_start << " / " << c.image_start);
        EXPECT_EQ(head.held_focus_swaths, c.held);
        EXPECT_EQ(head.swaths_before_hold, c.before);
        EXPECT_TRUE(mpchead_test::Has(out, "Number of swaths at beginning using held focus: " +
                                               std::to_string(c.held) + "\n"));
        EXPECT_TRUE(mpchead_test::Has(out, "Number of swaths to go into focus hold after: " +
                                               std::to_string(c.before) + "\n"));
    }
}

TEST(MpcHeadFormula, AirjetSwathsFromTheMarginsAndTheImageStart) {
    BootAlone();
    MPCHEAD_Data& head = *MPCHEAD_DataGet();
    head.simulated = 0;
    MPCMEDIA_DataGet()->subscan_length = 762000;
    MPCGC_DataGet()->effective_swath_width = 8000;
    struct Case {
        u32 options;
        u16 home;
        u16 away;
        s32 image_start;
        u8 on;
        u32 on_swath;
        u8 off;
        u32 off_swath;
    };
    const Case cases[] = {
        // (30000 - 10000) / 8000 + 2 = 4; (762000 - 20000 - 10000) / 8000 + 1 = 92
        {1, 30000, 20000, 10000, 1, 4, 1, 92},
        // an image starting past the home margin switches it on at the first swath
        {1, 30000, 20000, 40000, 1, 1, 1, 88},
        {1, 30000, 0, 10000, 1, 4, 0, 0},
        {1, 0, 20000, 10000, 0, 0, 1, 92},
        // no air jet option, or the PACC options keep the air jet as it is
        {2, 30000, 20000, 10000, 0, 0, 0, 0},
        {5, 30000, 20000, 10000, 0, 0, 0, 0},
        {9, 30000, 20000, 10000, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        g_descriptor.debris_options = c.options;
        g_descriptor.airjet_margin_home = c.home;
        g_descriptor.airjet_margin_away = c.away;
        head.image_start_offset = c.image_start;
        head.airjet_on_swath = 0;
        head.airjet_off_swath = 0;
        // Only the air jet: nothing is left for the debris task.
        if (c.options == 1 && c.on != 0) {
            EXPECT_EQ(Act(MPCHEAD_DebrisRemovalStart), 0);
        } else {
            Act(MPCHEAD_DebrisRemovalStart);
        }
        SCOPED_TRACE(testing::Message() << "options " << c.options << ", " << c.home << "/"
                                        << c.away << ", start " << c.image_start);
        EXPECT_EQ(head.airjet_on, c.on);
        EXPECT_EQ(head.airjet_off, c.off);
        if (c.on != 0) {
            EXPECT_EQ(head.airjet_on_swath, c.on_swath);
        }
        if (c.off != 0) {
            EXPECT_EQ(head.airjet_off_swath, c.off_swath);
        }
    }
}

TEST(MpcHeadFormula, DebrisAreaInTenThousandthsOfASquareMetre) {
    const std::vector<std::pair<double, u32>> cases = {
        {0.0, 0},        {0.00004, 0}, {0.00005, 1}, {0.123449, 1234},
        {0.12345, 1235}, {0.5, 5000},  {1.0, 10000}, {0.9999951, 10000},
    };
    for (const auto& [area, units] : cases) {
        EXPECT_EQ(MPCHEAD_DebrisAreaUnits(area), units) << area;
    }
}

TEST(MpcHeadFormula, EdgeReflectivityIsFourFifthsOfTheMediasAndAtLeastEleven) {
    BootAlone();
    struct Case {
        u16 media;
        u16 edge;
        const char* printed;
    };
    const Case cases[] = {{0, 11, "0.011"},   {13, 11, "0.011"},  {14, 11, "0.011"},
                          {15, 12, "0.012"},  {100, 80, "0.080"}, {160, 128, "0.128"},
                          {999, 799, "0.799"}};
    for (const Case& c : cases) {
        g_descriptor.head.surface_reflectivity = c.media;
        const std::string out = Printed(MPCHEAD_EdgeReflectivitySet);
        EXPECT_EQ(MPCHEAD_DataGet()->reflectivity, c.edge) << c.media;
        EXPECT_TRUE(mpchead_test::Has(out, std::string("Surface reflectivity (edge detect) = ") +
                                               c.printed + "\n"))
            << out;
    }
    // Imaging takes the media's as it is.
    g_descriptor.head.surface_reflectivity = 13;
    EXPECT_TRUE(mpchead_test::Has(Printed(MPCHEAD_ImageReflectivitySet),
                                  "Surface reflectivity (imaging) = 0.013\n"));
    EXPECT_EQ(MPCHEAD_DataGet()->reflectivity, 13);
}

TEST(MpcHeadFormula, StrokeWidthFromTheHeadOr240WhenItSaysZero) {
    BootAlone();
    MPCHEAD_Data& head = *MPCHEAD_DataGet();
    MPCHEAD_Image.image_dpi = 1200;
    head.stroke.stroke_width = 0;
    head.stroke_width = 256;
    const std::string zero = InTask([] { MPCHEAD_StrokeWidthApply(); });
    EXPECT_EQ(head.stroke_width, 240);
    EXPECT_TRUE(mpchead_test::Has(zero, "WARNING!  Pixels per stroke set to 240, was 0!\n"));
    EXPECT_EQ(head.image_dpi, 2400); // left as it was

    head.stroke.stroke_width = 256;
    const std::string set = InTask([] { MPCHEAD_StrokeWidthApply(); });
    EXPECT_EQ(head.stroke_width, 256);
    EXPECT_EQ(head.image_dpi, 1200);
    EXPECT_FALSE(mpchead_test::Has(set, "WARNING"));
}

} // namespace
