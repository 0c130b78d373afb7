// The data-path module: the image set-up record of a plot, the overwriting
// checks, the wait for the first data, the raster CRC check and a transfer
// from the TSP source.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/prd/prd.h"
#include "plot/dpc/dpc.h"
#include "plot/mpcmot/mpcmot_fixture.h"
#include "workstation/mpi/mpi.h"

namespace {

using mpcmot_test::Act;
using mpcmot_test::CodeOf;

struct Seen {
    u32 event;
    uword status;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> g_seen;

u16 F_Record(MsgRecord* msg, u32) {
    u16 code = 0;
    MSG_CmdCodeGet(msg, &code);
    g_seen.push_back({code, mpc_test::StatusOf(msg)});
    return 0;
}

constexpr MPC_SequenceAction kRecord[] = {{F_Record, 0, 0, MPC_CONTINUE}, {}};

MPC_SequenceStep g_steps[] = {
    {"abort", kRecord, 0, MPC_Lanes(ABORT)},
    {"init", kRecord, 0, MPC_Lanes(DATA_PATH_INIT)},
    {"wait", kRecord, 0, MPC_Lanes(DATA_PATH_WAIT)},
    {"checked", kRecord, 0, MPC_Lanes(DATA_CRC_CHECKED)},
    {"ready", kRecord, 0, MPC_Lanes(DATA_PATH_READY)},
    {},
};

MIC_ImageParams g_request = mpc_test::SmallImage();
MPI_MediaDescriptor g_media{};

// Selects the test's steps with g_request and g_media, and sets the module
// records a plot of 1024 x 480 pixels at 2400 DPI has at this point.
void Select() {
    g_seen.clear();
    firmware_test::InTask([] {
        if (MPCCORE_Data.steps != nullptr) {
            MPCCORE_SequenceReset(nullptr, 0);
        }
        MPCCORE_SequenceSelect(MPC_SEQ_PLOT);
        MPCCORE_Data.steps = g_steps;
        MPC_ModuleDirectory[MPC_DIR_REQUEST] = &g_request;
        MPCMEDIA_DataGet()->descriptor = &g_media;
        MPCIMAGE_Data& image = *MPCIMAGE_DataGet();
        image.image_mainscan_pixels = 1024;
        image.image_scanlines = 480;
        image.image_mode = 3;
        image.input_mainscan_dpi = 2400;
        image.input_subscan_dpi = 1200;
        image.mainscan_duplicate = 1;
        image.subscan_duplicate = 2;
        image.total_subscan_shift = 1000;
        MPCMEDIA_DataGet()->subscan_length = 762000;
        MPCHEAD_DataGet()->stroke_width = 240;
        MPCHEAD_DataGet()->stroke_shift = 12;
        MPCDRUM_DataGet()->pixels_around = 133580;
        MPCGC_Data& gc = *MPCGC_DataGet();
        gc.subscan_scaling_factor = 1.0001f;
        gc.mainscan_scaling_factor = 0.9998f;
        gc.media_rotation = 120;
        gc.ortho_adjust = -30;
    });
}

struct RecordCase {
    const char* what;
    u8 test_plot;
    u8 invert; // positive media
    u16 extra; // media extra scanlines
    u8 source;
    u32 escan; // expected ExtraScanLines
    u32 pad;   // expected pre- and post-padding
};

TEST(MpcdpRecord, FilledFieldByFieldFromTheModules) {
    mpchead_test::Boot();
    const RecordCase cases[] = {
        {"test pattern, negative plate", 1, 0, 0, 0, 2, 0},
        {"workstation raster, positive plate with escan", 0, 1, 3, 1, 6, 94},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_request = mpc_test::SmallImage();
        g_request.TestPlot = c.test_plot;
        g_request.Invert = 1;
        g_request.DataSource = c.source;
        g_media = MPI_MediaDescriptor{};
        g_media.invert = c.invert;
        g_media.extra_scanlines = c.extra;
        Select();
        ASSERT_EQ(Act(MPCDP_ParametersSet), 0);
        ASSERT_EQ(Act(MPCDP_OCCTInitialize), 0);

        DPC_TransferRecord expected{};
        expected.MainScanLength = 1024;
        expected.DataScanLines = 480;
        expected.ImageByte = 3;
        expected.InputMainscanResolution = 2400;
        expected.InputSubscanResolution = 1200;
        expected.PixelsPerStroke = 240;
        expected.LeadScanLines = 12;
        expected.SubscanDuplicate = 2;
        expected.MainscanDuplicate = 1;
        expected.ExtraScanLines = static_cast<u16>(c.escan);
        const MPCGC_Data& gc = *MPCGC_DataGet();
        const bool negate = (gc.clamp_direction_reversed != 0) != (gc.rotation_sign_flag != 0);
        expected.OrthoGeometryA = negate ? -120 : 120;
        expected.OrthoGeometryB = negate ? 30 : -30;
        expected.OrthoScaleA = 1.0001f * 1000000.0f - 1000000.0f;
        expected.OrthoScaleB = 0.9998f * 1000000.0f - 1000000.0f;
        expected.RegisterPreload = 1;
        expected.InvertA = c.invert;
        expected.InvertB = 1;
        expected.TspChannels = c.source;
        expected.OrthoParameterC = 133580;
        expected.PrePadScanLines = c.pad;
        expected.PostPadScanLines = c.pad;
        expected.PrePadInvertSelect = 1;
        expected.EndPadInvertSelect = 1;
        const DPC_TransferRecord& r = *MPCDP_DataGet()->record;
        EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
        EXPECT_EQ(r.ExtraScanLines, expected.ExtraScanLines);
        EXPECT_EQ(r.PrePadScanLines, expected.PrePadScanLines);
        EXPECT_FLOAT_EQ(r.OrthoScaleA, expected.OrthoScaleA);
        EXPECT_EQ(r.OrthoDisable, 0);
    }
    mpcmot_test::EndSequence();
}

struct OverwriteCase {
    const char* what;
    u32 media_type;
    u8 invert;
    u8 duplicate;
    u16 code;
};

TEST(MpcdpRecord, OverwritingIsRefusedWhereItCannotWork) {
    mpchead_test::Boot();
    const OverwriteCase cases[] = {
        {"plate", 9, 0, 1, 0},
        {"pixel replication", 9, 0, 2, 38155},
        {"positive media", 9, 1, 1, 38160},
        {"no level limit for the type", 19, 0, 1, 38151},
    };
    for (const OverwriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_request = mpc_test::SmallImage(); // a test plot: no product limit asked
        g_media = MPI_MediaDescriptor{};
        g_media.pattern_id = 7;
        g_media.media_type = c.media_type;
        g_media.invert = c.invert;
        Select();
        firmware_test::InTask([] {
            MPCIMAGE_DataGet()->subscan_duplicate = 1;
            MPCIMAGE_DataGet()->mainscan_duplicate = 1;
        });
        static u8 s_duplicate;
        s_duplicate = c.duplicate;
        firmware_test::InTask([] { MPCIMAGE_DataGet()->mainscan_duplicate = s_duplicate; });
        ASSERT_EQ(Act(MPCDP_ParametersSet), 0);
        EXPECT_EQ(CodeOf(Act(MPCDP_OCCTInitialize)), c.code);
        if (c.code == 0) {
            EXPECT_EQ(MPCDP_DataGet()->record->OverwritingLevel, 1);
            EXPECT_EQ(MPCDP_DataGet()->record->OverwritingPattern, 7);
        }
    }
    mpcmot_test::EndSequence();
}

// ---- Waiting for the first data
// --------------------------------------------------------------------

TEST(MpcdpWait, ARealCarriageWaitsInPollsReportsAndGivesUpAfterThreeMinutes) {
    mpchead_test::Boot();
    g_request = mpc_test::SmallImage();
    g_request.TestPlot = 0;
    g_media = MPI_MediaDescriptor{};
    Select();
    ASSERT_EQ(Act(MPCDP_ParametersSet), 0);
    // A carriage that is not simulated: its data must arrive first.
    firmware_test::InTask([] { MPCCAR_DataGet()->simulated = 0; });
    ASSERT_EQ(Act(MPCDP_DataTransferCheck, DATA_PATH_WAIT), 0);
    mpcmot_test::Advance(3);
    EXPECT_TRUE(g_seen.empty());
    mpcmot_test::Advance(1);
    EXPECT_EQ(g_seen, (std::vector<Seen>{{DATA_PATH_WAIT, 0}}));
    firmware_test::ConsoleTake();
    std::string shown;
    u16 status = 0;
    for (u32 second = 1; second <= 181 && status == 0; ++second) {
        mpcmot_test::Advance(20);
        status = Act(MPCDP_TransferTimeoutCheck);
        shown += firmware_test::ConsoleTake();
    }
    EXPECT_EQ(status, 38111);
    for (const char* line : {"Waited 30 seconds for data transfer to begin\n", "Waited 60 seconds",
                             "Waited 150 seconds", "Data transfer timeout occurred\n"}) {
        EXPECT_NE(shown.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(shown.find("Waited 31 seconds"), std::string::npos);
    EXPECT_EQ(shown.find("Waited 180 seconds"), std::string::npos);
    // A simulated carriage passes at once.
    firmware_test::InTask([] { MPCCAR_DataGet()->simulated = 1; });
    EXPECT_EQ(Act(MPCDP_DataTransferCheck, DATA_PATH_WAIT), MPC_ERR_NO);
    mpcmot_test::EndSequence();
}

// ---- The raster CRC check
// ------------------------------------------------------------------------------

struct CrcCase {
    const char* what;
    bool answer;
    u16 workstation_crc;
    std::vector<Seen> seen;
};

TEST(MpcdpCrc, TheWorkstationsCrcIsAwaitedAndCompared) {
    mpchead_test::Boot();
    const CrcCase cases[] = {
        {"no answer", false, 0, {{ABORT, 38172}, {DATA_CRC_CHECKED, 0}}},
        {"a different CRC", true, 0x1234, {{ABORT, 38171}, {DATA_CRC_CHECKED, 0}}},
        {"the same CRC", true, 1, {{DATA_CRC_CHECKED, 0}}},
    };
    for (const CrcCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_request = mpc_test::SmallImage();
        g_request.CheckImageCRC = 1;
        g_media = MPI_MediaDescriptor{};
        Select();
        ASSERT_EQ(Act(MPCDP_ParametersSet), 0);
        ASSERT_EQ(Act(MPCDP_InputCRCCheck, DATA_CRC_CHECKED), 0);
        if (c.answer) {
            static u16 s_crc;
            s_crc = c.workstation_crc;
            firmware_test::InTask([] { MPCDP_WorkstationCrcSet(s_crc); });
        }
        mpcmot_test::Advance(199);
        EXPECT_EQ(g_seen.empty(), !c.answer);
        mpcmot_test::Advance(2);
        EXPECT_EQ(g_seen, c.seen);
    }
    mpcmot_test::EndSequence();
}

// ---- A transfer from the TSP source
// -------------------------------------------------------------------

TEST(MpcdpTransfer, ATspSourceReachesDataPathControlThroughTheDataTask) {
    mpchead_test::Boot();
    g_request = mpc_test::SmallImage();
    g_request.TestPlot = 0;
    g_request.DataSource = 1;
    g_media = MPI_MediaDescriptor{};
    Select();
    firmware_test::InTask([] {
        MPCIMAGE_DataGet()->subscan_duplicate = 1;
        MPCIMAGE_DataGet()->input_subscan_dpi = 2400;
        MPCDRUM_DataGet()->pixels_around = 258772;
    });
    ASSERT_EQ(Act(MPCDP_ParametersSet), 0);
    ASSERT_EQ(Act(MPCDP_OCCTInitialize), 0);
    ASSERT_EQ(Act(MPCDP_MetricsSet), 0);
    EXPECT_GT(MPCDP_DataGet()->total_swaths, 0u);
    ASSERT_EQ(Act(MPCDP_DataTransferStart, DATA_PATH_INIT), 0);
    for (int tick = 0; tick < 700 && g_seen.empty(); ++tick) {
        mpcmot_test::Advance(1);
    }
    // This board has no TSP processor: data path control refuses the channel
    // and the data task turns that into the plot's abort.
    EXPECT_EQ(g_seen, (std::vector<Seen>{{ABORT, DPC_ERR_CHANNEL_MISSING}}));
    EXPECT_EQ(MPCDP_DataGet()->transfer_active, 0);

    // A late error of that transfer belongs to its own sequence: the next
    // sequence never hears it.
    Select();
    firmware_test::InTask([] { MPCUTIL_ErrorAbortCallback(DPC_ERR_CHANNEL_MISSING); });
    mpcmot_test::Advance(2);
    EXPECT_TRUE(g_seen.empty());
    mpcmot_test::EndSequence();
}

// ---- The head's data format
// -----------------------------------------------------------------------------

struct HeadModelCase {
    const char* what;
    u32 model; // product model: 85 supports the X62 head, 87 does not
    u8 entry;  // an entry model head
    u8 simulated;
    u16 code; // the abort: 38149, or data path control's once the check passed
    u8 x62;   // data-path option 9
    const char* shown;
};

// The data task picks the head's data format before it starts the transfer,
// and refuses a real head the product cannot drive. A TSP source makes data
// path control refuse the transfer right after the check passed.
TEST(MpcdpTransfer, TheHeadModelChoosesTheDataFormatOrIsRefused) {
    mpchead_test::Boot();
    const HeadModelCase cases[] = {
        {"X62 product, entry head", 85, 1, 0, DPC_ERR_CHANNEL_MISSING, 1, "X62 head detected\n"},
        {"X62 product, simulated head", 85, 0, 1, DPC_ERR_CHANNEL_MISSING, 1,
         "X62 head detected\n"},
        {"X62 product, real standard head", 85, 0, 0, 38149, 0, nullptr},
        {"standard product, real entry head", 87, 1, 0, 38149, 0, nullptr},
        {"standard product, simulated entry head", 87, 1, 1, DPC_ERR_CHANNEL_MISSING, 0, nullptr},
        {"standard product, standard head", 87, 0, 0, DPC_ERR_CHANNEL_MISSING, 0,
         "Brevan head detected\n"},
    };
    for (const HeadModelCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_request = mpc_test::SmallImage();
        g_request.TestPlot = 0;
        g_request.DataSource = 1;
        g_media = MPI_MediaDescriptor{};
        Select();
        static HeadModelCase s_case;
        s_case = c;
        firmware_test::InTask([] {
            PRD_ModelKeySet(s_case.model);
            MPCHEAD_DataGet()->entry_model = s_case.entry;
            MPCHEAD_DataGet()->simulated = s_case.simulated;
            MPCIMAGE_DataGet()->subscan_duplicate = 1;
            MPCIMAGE_DataGet()->input_subscan_dpi = 2400;
            MPCDRUM_DataGet()->pixels_around = 258772;
        });
        ASSERT_EQ(Act(MPCDP_ParametersSet), 0);
        ASSERT_EQ(Act(MPCDP_OCCTInitialize), 0);
        ASSERT_EQ(Act(MPCDP_MetricsSet), 0);
        firmware_test::ConsoleTake();
        ASSERT_EQ(Act(MPCDP_DataTransferStart, DATA_PATH_INIT), 0);
        for (int tick = 0; tick < 700 && g_seen.empty(); ++tick) {
            mpcmot_test::Advance(1);
        }
        const std::string shown = firmware_test::ConsoleTake();
        EXPECT_EQ(g_seen, (std::vector<Seen>{{ABORT, c.code}}));
        EXPECT_EQ(MPCDP_DataGet()->record->DatapathOption9, c.x62);
        for (const char* text : {"X62 head detected\n", "Brevan head detected\n"}) {
            const bool expected = c.shown != nullptr && std::string(c.shown) == text;
            EXPECT_EQ(shown.find(text) != std::string::npos, expected) << text << shown;
        }
    }
    mpcmot_test::EndSequence();
}

} // namespace
