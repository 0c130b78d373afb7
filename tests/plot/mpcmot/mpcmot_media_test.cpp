// The media, image and drum modules in the booted firmware: the resolution
// modes of group 3, the image's dimension checks, the drum's circumference
// and speed (a gapless image off the circumference among them), the edge
// strips of group 14 in degrees, the drum's spin and stop through the drum
// servo, and the plates' plotted flags as image control asks for them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/prm/prm.h"
#include "media/mds/mds.h"
#include "plot/drs/drs.h"
#include "plot/drs/drs_private.h"
#include "plot/mpcmot/mpcmot_fixture.h"
#include "support/mic_fakes.h"
#include "support/motion_server.h"
#include "workstation/mic/mic_args.h"
#include "workstation/mpi/mpi.h"

namespace {

using namespace mpcmot_test;

// ---- Resolution modes ---------------------------------------------------------------------------

void ModeSet(u16 copy, u16 mainscan, u16 subscan, u16 mainscan_duplicate, u16 subscan_duplicate) {
    firmware_test::InTask([=] {
        PRM_ElementSet(301, copy, 0, &mainscan, sizeof mainscan);
        PRM_ElementSet(304, copy, 0, &subscan, sizeof subscan);
        PRM_ElementSet(302, copy, 0, &mainscan_duplicate, sizeof mainscan_duplicate);
        PRM_ElementSet(303, copy, 0, &subscan_duplicate, sizeof subscan_duplicate);
    });
}

struct ModeCase {
    const char* what;
    u16 mainscan;
    u32 vmr;
    u16 subscan;
    u16 head_dpi;
    u16 error;
    u32 output_mainscan;
    u32 output_subscan;
    const char* text;
};

// Modes 1 to 3 are in use: the fourth repeats the first, and the fifth
// after it is not looked at.
// clang-format off
const ModeCase kModes[] = {
    {"2400 by 2400",                  2400, 0,       2400, 2400, 0,     2400000, 2400000, "Plot resolution mode set to 1 (2400 by 2400 DPI)\n"},
    {"1200 by 1200, both doubled",    1200, 0,       1200, 2400, 0,     2400000, 2400000, "Plot resolution mode set to 2 (1200 by 1200 DPI)\n"},
    {"2540 by 2400",                  2540, 0,       2400, 2400, 0,     2540000, 2400000, "Plot resolution mode set to 3 (2540 by 2400 DPI)\n"},
    {"after a repeat: not in use",    4800, 0,       4800, 4800, 38104, 0,       0,       "WARNING! 4800 by 4800 DPI resolution mode not found!\n"},
    {"a pair not configured",         1200, 0,       2400, 2400, 38104, 0,       0,       "WARNING! 1200 by 2400 DPI resolution mode not found!\n"},
    {"the head images another DPI",   2400, 0,       2400, 3000, 38136, 0,       0,       ""},
    {"variable mainscan: no option",  2400, 2540000, 2400, 2400, 38165, 0,       0,       ""},
};
// clang-format on

TEST(MpcImageModes, AreFoundByTheirDpisAmongTheModesInUse) {
    Boot();
    ModeSet(1, 1200, 1200, 2, 2);
    ModeSet(2, 2540, 2400, 1, 1);
    ModeSet(4, 4800, 4800, 1, 1);
    u16 count = 0;
    u16 largest = 0;
    MPCIMAGE_ResolutionModesSummary(&count, &largest);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(largest, 2540);
    u16 dpi[2] = {};
    EXPECT_EQ(MPC_ResolutionModeGet(1, dpi), 0);
    EXPECT_EQ(dpi[0], 1200);
    EXPECT_EQ(MPC_ResolutionModeGet(10, dpi), MPC_ERR_MODE_RANGE);

    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(c.what);
        MPCIMAGE_Data record{};
        record.reporting = 1;
        MPCHEAD_DataGet()->image_dpi = c.head_dpi;
        firmware_test::ConsoleTake();
        const u16 status =
            Call([&] { return MPCIMAGE_ResolutionModeSet(&record, c.mainscan, c.vmr, c.subscan); });
        EXPECT_EQ(CodeOf(status), c.error);
        EXPECT_TRUE(Has(firmware_test::ConsoleTake(), c.text));
        if (c.error == 0) {
            EXPECT_EQ(record.output_mainscan_dpi, c.output_mainscan);
            EXPECT_EQ(record.output_subscan_dpi, c.output_subscan);
            EXPECT_EQ(record.input_mainscan_dpi, c.mainscan);
        }
    }
}

// With the variable mainscan resolution option a mode is found by its
// subscan resolution alone, and the request's resolution is the output's.
TEST(MpcImageModes, AVariableMainscanResolutionMatchesTheSubscanOnly) {
    Boot();
    PRDCTPUTIL_OptionBitSet(PRD_OPT_VMR, true);
    MPCIMAGE_Data record{};
    record.reporting = 1;
    firmware_test::ConsoleTake();
    EXPECT_EQ(Call([&] { return MPCIMAGE_ResolutionModeSet(&record, 0, 2540000, 2400); }), 0);
    const std::string out = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(out, "Plot subscan resolution mode set to 1 (2400 DPI)\n"));
    EXPECT_TRUE(Has(out, "Using real mainscan resolution mode for VMR\n"));
    EXPECT_EQ(record.output_mainscan_dpi, 2540000u);
    EXPECT_EQ(record.mainscan_duplicate, 1);
    EXPECT_EQ(record.vmr, 1);
    const u16 status = Call([&] { return MPCIMAGE_ResolutionModeSet(&record, 0, 2540000, 600); });
    EXPECT_EQ(CodeOf(status), 38164);
    EXPECT_TRUE(
        Has(firmware_test::ConsoleTake(), "WARNING! 600 DPI subscan resolution mode not found!\n"));
}

// Ten entries alike make one mode.
TEST(MpcImageModes, TenEqualEntriesAreOneMode) {
    Boot();
    u16 count = 0;
    u16 largest = 0;
    MPCIMAGE_ResolutionModesSummary(&count, &largest);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(largest, 2400);
    const std::string out = server_test::Type("prm mode");
    EXPECT_TRUE(Has(out, "MscanResolution")) << out;
    EXPECT_TRUE(Has(out, "SscanDuplicate")) << out;
}

// ---- Image dimensions ---------------------------------------------------------------------------

struct DimensionCase {
    const char* what;
    s32 mainscan_shift;
    s32 subscan_shift;
    u32 pixels;
    u32 scanlines;
    u16 error;
    const char* text;
};

// A plate of 660 by 762 mm with margins of 6096 and 7620 um leaves 61088
// pixels (rounded up to 32) and 72000 scanlines at 2400 DPI; the image may
// exceed them by a millimetre (96 pixels, 96 scanlines).
// clang-format off
const DimensionCase kDimensions[] = {
    {"the largest that fits",             0,      0,      61184, 72096, 0,     "Image is 61184 mainscan input pixels, 72096 input scanlines\n"},
    {"a pixel more",                      0,      0,      61185, 72096, 38107, ""},
    {"a scanline more",                   0,      0,      61184, 72097, 38142, ""},
    {"a mainscan shift past the plate",   700000, 0,      97,    100,   38107, "WARNING! Total mainscan shift is greater than media size!\n"},
    {"a subscan shift past the plate",    0,      800000, 96,    97,    38142, "WARNING! Total subscan shift is greater than media size!\n"},
    {"shifted within the plate",          60000,  100000, 55000, 62000, 0,     "Image total subscan shift  = 100000 microns\n"},
};
// clang-format on

TEST(MpcImageDimensions, AreCheckedAgainstTheRoomThePlateLeaves) {
    Boot();
    for (const DimensionCase& c : kDimensions) {
        SCOPED_TRACE(c.what);
        g_request.MscanShift = c.mainscan_shift;
        g_request.SscanShift = c.subscan_shift;
        g_request.ImageLengthMscan = c.pixels;
        g_request.ScanLines = c.scanlines;
        SelectSteps();
        MPCMEDIA_DataGet()->mainscan_length = 660000;
        MPCMEDIA_DataGet()->subscan_length = 762000;
        firmware_test::ConsoleTake();
        const u16 status = Act(MPCIMAGE_DimensionDataSet);
        EXPECT_EQ(CodeOf(status), c.error);
        EXPECT_TRUE(Has(firmware_test::ConsoleTake(), c.text));
        EndSequence();
    }
    g_request = mpc_test::SmallImage();
}

// Side B lines up with side A's measured plate; the core form refuses a
// gapless image shifted past the plate.
TEST(MpcImageDimensions, SideBAlignsAndAGaplessShiftPastThePlateIsRefused) {
    Boot();
    g_request.ImageSide = 2;
    SelectSteps();
    ASSERT_EQ(Act(MPCIMAGE_ParametersSet), 0);
    MPCMEDIA_DataGet()->measured_subscan_length = 700000;
    MPCHEAD_DataGet()->image_end_offset = 650000;
    firmware_test::ConsoleTake();
    ASSERT_EQ(Act(MPCIMAGE_DimensionDataSet), 0);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Shifting side B plot to align with side A\n"));
    EXPECT_EQ(MPCIMAGE_DataGet()->total_subscan_shift, 50000);

    g_request = mpc_test::SmallImage();
    g_request.Gapless = 1;
    g_request.MscanShift = 660001;
    g_request.ImageLengthMscan = 0;
    SelectSteps();
    ASSERT_EQ(Act(MPCIMAGE_ParametersSet), 0);
    EXPECT_EQ(CodeOf(Call([] { return MPCIMAGE_DimensionsCompute(false, 0); })), 38128);
    g_request = mpc_test::SmallImage();
}

// ---- The drum's circumference and speed ---------------------------------------------------------

struct GaplessCase {
    const char* what;
    double ratio; // image width over the circumference
    bool warned;
    u16 error;
};

const GaplessCase kGapless[] = {
    {"the circumference", 1.0, false, 0},
    {"11 % off", 1.0 / 1.11, true, 0},
    {"51 % off", 1.0 / 1.51, true, 38127},
};

// A gapless image sets the drum's pixel count to its own width; off by more
// than 10 % it is warned of, by 51 % or more refused.
TEST(MpcDrumParameters, AGaplessImageTakesThePixelsAroundTheDrum) {
    Boot();
    SelectSteps();
    MPCMEDIA_DataGet()->thickness = 300;
    ASSERT_EQ(Act(MPCDRUM_ParametersSet), 0);
    const s32 around = MPCDRUM_DataGet()->pixels_around;
    EXPECT_EQ(around, static_cast<s32>(MPCUTIL_DrumCircumferenceCompute(
                          450000, MPCIMAGE_DataGet()->output_mainscan_dpi, 9, 300)));
    for (const GaplessCase& c : kGapless) {
        SCOPED_TRACE(c.what);
        MPCIMAGE_DataGet()->gapless = 1;
        const u32 width = static_cast<u32>(around * c.ratio);
        MPCIMAGE_DataGet()->image_mainscan_pixels = width;
        firmware_test::ConsoleTake();
        const u16 status = Act(MPCDRUM_ParametersSet);
        const std::string out = firmware_test::ConsoleTake();
        EXPECT_EQ(CodeOf(status), c.error);
        EXPECT_EQ(Has(out, "WARNING!  Gapless image size different than drum circumference!\n"),
                  c.warned);
        EXPECT_TRUE(Has(out, "Pixels around gapless drum = " + std::to_string(width) + "\n"));
        EXPECT_EQ(MPCDRUM_DataGet()->pixels_around, static_cast<s32>(width));
    }
    MPCIMAGE_DataGet()->gapless = 0;
}

// The plot's parameter step runs the drum's parameters without a failure
// event: a gapless image 51 % off the drum's circumference is imaged with
// the drum's pixels set to the image's width.
TEST(MpcDrumParameters, AGaplessPlotFarOffTheCircumferenceGoesOn) {
    Boot();
    mpchead_test::g_params.Gapless = 1;
    mpchead_test::g_params.ImageLengthMscan = 61088;
    const std::string out = mpchead_test::Plot();
    EXPECT_EQ(mpchead_test::g_heard, "5101 5102 5103 5105 5106 1");
    EXPECT_TRUE(Has(out, "WARNING!  Gapless image size different than drum circumference!\n"));
    EXPECT_TRUE(Has(out, "Pixels around gapless drum = 61088\n"));
    EXPECT_TRUE(Has(out, "Setting pixels around drum for PLL to image mainscan for gapless "
                         "(61088 pixels)\n"))
        << out;
    mpchead_test::g_params = mpc_test::SmallImage();
}

// The media's drum speed; none is 300 RPM, with a warning.
TEST(MpcDrumParameters, TheMediasSpeedOrThreeHundredRpm) {
    Boot();
    const struct {
        u32 speed;
        u32 plot;
        const char* text;
    } cases[] = {
        {0, 300000, "Drum speed was set to 0!  Using default of 300 RPM\n"},
        {450000, 450000, "Drum speed for this plot   = 450 RPM\n"},
        {500, 500, "Drum speed for this plot   = 0 RPM\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        SelectSteps();
        MPCMEDIA_DataGet()->descriptor->head.drum_speed = c.speed;
        firmware_test::ConsoleTake();
        ASSERT_EQ(Act(MPCDRUM_ParametersSet), 0);
        EXPECT_TRUE(Has(firmware_test::ConsoleTake(), c.text));
        EXPECT_EQ(MPCDRUM_DataGet()->drum_speed, c.plot);
    }
}

// ---- Spinning and stopping the drum through the drum servo ------------------------------------

void Spin() {
    ASSERT_EQ(Act(MPCDRUM_Spin, DRUM_SPINNING), 0);
    ASSERT_TRUE(AwaitEvent(DRUM_SPINNING));
    EXPECT_EQ(MPCDRUM_DataGet()->spinning, 1);
}

// The servo's answer posts the stop's event once: the fallback it beat
// posts nothing later.
TEST(MpcDrumSpin, AStopAnsweredByTheServoPostsItsEventOnce) {
    Boot();
    SelectSteps();
    MPCDRUM_DataGet()->drum_speed = 450000;
    Spin();
    EXPECT_EQ(DRS_IsInitialized(), 1);
    ASSERT_EQ(Act(MPCDRUM_Stop, DRUM_SHUT_DOWN), 0);
    EXPECT_EQ(MPCDRUM_DataGet()->drum_speed, 300000u);
    EXPECT_EQ(MPCDRUM_DataGet()->spinning, 0);
    Advance(150);
    EXPECT_EQ(Events(), (std::vector<u32>{DRUM_SPINNING, DRUM_SHUT_DOWN}));
}

// A servo that does not answer in 100 ticks: the fallback posts the event,
// and the late answer is dropped.
TEST(MpcDrumSpin, AStopTheServoDoesNotAnswerGoesOnAfterAHundredTicks) {
    Boot();
    SelectSteps();
    Spin();
    DRSTEST_MotionSet(40); // the drum runs down for 160 ticks
    ASSERT_EQ(Act(MPCDRUM_Stop, DRUM_SHUT_DOWN), 0);
    Advance(99);
    EXPECT_EQ(Events(), std::vector<u32>{DRUM_SPINNING});
    Advance(1);
    EXPECT_EQ(Events(), (std::vector<u32>{DRUM_SPINNING, DRUM_SHUT_DOWN}));
    firmware_test::ConsoleTake();
    Advance(100);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Drum stopped after the plot went on\n"));
    EXPECT_EQ(g_posted.size(), 2u);
}

// A drum that does not spin is stopped at once; a spin answered after its
// sequence ended is dropped.
TEST(MpcDrumSpin, AStoppedDrumStopsAtOnceAndALateSpinAnswerIsDropped) {
    Boot();
    SelectSteps();
    ASSERT_EQ(Act(MPCDRUM_Stop, DRUM_SHUT_DOWN), 0);
    EXPECT_EQ(Events(), std::vector<u32>{DRUM_SHUT_DOWN});
    SelectSteps();
    firmware_test::InTask([] {
        MPCDRUM_Spin(nullptr, DRUM_SPINNING);
        MPCCORE_SequenceReset(nullptr, 0);
        MPCCORE_SequenceSelect(MPC_SEQ_PLOT);
        MPCCORE_Data.steps = g_steps;
    });
    Advance(20);
    EXPECT_TRUE(g_posted.empty());
}

// ---- The edge strips ----------------------------------------------------------------------------

// The strips are kept in degrees; the drum moves to them in millidegrees.
TEST(MpcDrumStrips, AStripInDegreesIsMovedToInMillidegrees) {
    Boot();
    const std::string set = server_test::Type("prm edge DrumPos all 90.5");
    EXPECT_EQ(MPCDRUM_DataGet()->edge_strip_position, 90500) << set;
    server_test::Type("prm edge DrumPos2 all 180.25");
    EXPECT_EQ(MPCDRUM_DataGet()->edge_strip2_position, 180250);
    SelectSteps();
    firmware_test::ConsoleTake();
    ASSERT_EQ(Act(MPCDRUM_EdgeStripMove, DRUM_EDGE_READY), 0);
    EXPECT_TRUE(
        Has(firmware_test::ConsoleTake(), "Moving drum to edge strip at 90500 millidegrees\n"));
    EXPECT_TRUE(AwaitEvent(DRUM_EDGE_READY));
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Moving drum to 90.500 degrees"));

    // The workstation's edge-detect position 5 mm on, as an angle of the drum.
    g_request.EdgeMscanPos = 100000;
    g_request.EdgeMscanOffset = 50000;
    SelectSteps();
    firmware_test::ConsoleTake();
    ASSERT_EQ(Act(MPCCTPDRUM_EdgeStrip2Move, DRUM_EDGE_READY), 0);
    const s32 angle = static_cast<s32>(155000 / (450000 * 3.1415925) * 360000);
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Moving drum to 2nd edge strip at " +
                                                      std::to_string(angle) + " millidegrees\n"));
    g_request = mpc_test::SmallImage();
}

// Stored degrees come back as millidegrees after a restart.
TEST(MpcDrumStrips, StoredDegreesAreReadAsMillidegrees) {
    firmware_test::BootAfter([] {
        const s32 degrees = 12345; // 12.345 degrees, kept in thousandths
        return PRM_ParameterSet(1401, &degrees, sizeof degrees) == 0;
    });
    firmware_test::Advance(2);
    EXPECT_EQ(MPCDRUM_DataGet()->edge_strip_position, 12345);
}

// A spinning drum is stopped at the strip rather than moved there.
TEST(MpcDrumStrips, ASpinningDrumStopsAtTheStrip) {
    Boot();
    SelectSteps();
    Spin();
    firmware_test::ConsoleTake();
    ASSERT_EQ(Act(MPCDRUM_EdgeStripMove, DRUM_EDGE_READY), 0);
    EXPECT_EQ(MPCDRUM_DataGet()->spinning, 0);
    EXPECT_TRUE(AwaitEvent(DRUM_EDGE_READY));
    EXPECT_TRUE(Has(firmware_test::ConsoleTake(), "Stopping drum at"));
}

// ---- Media parameters and the plotted flags ---------------------------------------------------

TEST(MpcMedia, TheRequestsMediaSettingsAndTheMeasuredLength) {
    Boot();
    g_request.MediaType = 18;
    g_request.ImageSide = 1;
    g_request.MediaOffsetMscan = 1000;
    g_request.MediaOffsetSscan = 2000;
    SelectSteps();
    firmware_test::ConsoleTake();
    ASSERT_EQ(Act(MPCMEDIA_ParametersSet), 0);
    std::string out = firmware_test::ConsoleTake();
    EXPECT_TRUE(Has(out, "WARNING! Media types do not match - using image parameter!\n"));
    EXPECT_TRUE(Has(out, "Media subscan length       = 762000 microns\n"));
    EXPECT_TRUE(Has(out, "Media total subscan offset = 2000 microns\n"));
    EXPECT_TRUE(Has(out, "Leading edge clamp margin  = 6096 microns\n"));
    ASSERT_EQ(Act(MPCIMAGE_ParametersSet), 0);
    EXPECT_EQ(Act(MPCMEDIA_IsMeasurementRequired), 0);

    MPCCAR_Data& car = *MPCCAR_DataGet();
    car.edge_position = 100000;
    car.away_edge_position = 861000;
    ASSERT_EQ(Act(MPCMEDIA_MeasurementSet), 0);
    EXPECT_EQ(MPCMEDIA_DataGet()->measured_subscan_length, 761000);
    car.away_edge_position = 100000;
    ASSERT_EQ(Act(MPCMEDIA_MeasurementSet), 0);
    EXPECT_EQ(MPCMEDIA_DataGet()->measured_subscan_length, 762000);
    EXPECT_TRUE(
        Has(firmware_test::ConsoleTake(), "WARNING! Could not calculate media subscan length!\n"));
    g_request = mpc_test::SmallImage();
}

// A medium that cannot take retraces fails once the carriage retraced.
TEST(MpcMedia, ARetraceSensitiveMediumFailsAfterARetrace) {
    Boot();
    SelectSteps();
    MPCMEDIA_DataGet()->descriptor->flags = 1;
    EXPECT_EQ(Act(MPCCTPMEDIA_RetraceAversionCheck), 0);
    MPCCAR_DataGet()->plot_restart_count = 1;
    EXPECT_EQ(Act(MPCCTPMEDIA_RetraceAversionCheck), 38145);
    MPCMEDIA_DataGet()->descriptor->flags = 0;
    EXPECT_EQ(Act(MPCCTPMEDIA_RetraceAversionCheck), 0);
}

// Image control asks about the plates of the medium on the drum, up to the
// plates the drum holds, even for a medium of three stacks.
TEST(MpcMedia, TheImagedQueryAsksOnlyForThePlatesTheDrumHolds) {
    BootDualPlate();
    mic_fakes::Peers peers;
    MDS_Arguments medium = mic_fakes::PlateArguments(MDS_MEDIA_PLATE);
    medium.media_stacks = 3;
    peers.DrumLoad(medium);
    auto query = [] {
        u8 imaged = 0;
        firmware_test::InTask([&] { imaged = MICUTIL_MediaOnDrumImagedQuery(); });
        return imaged;
    };
    firmware_test::InTask([] { MPC_MediaLoadedNotify(); });
    EXPECT_EQ(query(), 0);
    firmware_test::InTask([] { MPCMEDIA_PlottedMark(2); });
    EXPECT_EQ(query(), 1);
    u8 plotted = 0;
    EXPECT_EQ(CodeOf(MPC_DrumImagedQuery(3, &plotted)), 38138);
    firmware_test::InTask([] { MPC_MediaLoadedNotify(); });
    EXPECT_EQ(query(), 0);
}

} // namespace
