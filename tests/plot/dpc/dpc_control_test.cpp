// Data path control: transfer start and end through the task, the record
// checks, padding and data fills, retraces, the answers the task gives and
// the health reports of a long fill.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/lca/lca.h"
#include "board/lca/lca_private.h"
#include "framework/hlt/hlt.h"
#include "framework/msg/msg.h"
#include "host/board.h"
#include "plot/dpc/dpc.h"
#include "plot/dpc/dpc_fixture.h"
#include "plot/dpc/dpc_private.h"

namespace {

using console_test::Advance;
using console_test::InTask;

std::vector<u16> g_completions;

void Completed(u16 code) {
    g_completions.push_back(code);
}

u16 g_status;
u32 g_swaths;
DPC_TransferRecord g_record;

// Starts a transfer from the console task; the answer lands in g_status.
void StartInTask(u16 pattern, u8 source) {
    static u16 s_pattern;
    static u8 s_source;
    s_pattern = pattern;
    s_source = source;
    g_status = 0xFFFF;
    InTask(
        [] { g_status = DPC_TransferStart(&g_record, s_pattern, s_source, Completed, &g_swaths); });
}

void EndInTask() {
    g_status = 0xFFFF;
    InTask([] { g_status = DPC_TransferEnd(); });
}

// A workstation transfer with no padding, so that it starts at once.
DPC_TransferRecord ScsiRecord() {
    DPC_TransferRecord r = dpc_test::ConsoleRecord();
    r.NoOrthoPad = 1;
    return r;
}

bool Paused() {
    return (HOST_BoardRead16(HostBoardBlock::LcaStripe, LCA_STRIPE_FLAGS) & LCA_FLAG_PAUSE) != 0;
}

TEST(DpcTransfer, TheConsoleRecordGivesSixteenSwathsAndASecondStartIsRefused) {
    dpc_test::BootDpc();
    g_record = dpc_test::ConsoleRecord();
    StartInTask(5, 0);
    Advance(200);
    EXPECT_EQ(g_status, 0);
    EXPECT_EQ(g_swaths, 16u);
    EXPECT_EQ(g_dpc.bytes_per_swath, 192u * 43200 / 8);

    StartInTask(5, 0);
    Advance(10);
    EXPECT_EQ(g_status, DPC_ERR_IN_PROGRESS);
    EXPECT_EQ(g_dpc.swath_total, 16u) << "the running transfer is left alone";

    EndInTask();
    Advance(2);
    EXPECT_EQ(g_status, 0);
    EndInTask();
    Advance(2);
    EXPECT_EQ(g_status, DPC_ERR_NOT_IN_PROGRESS);
}

TEST(DpcTransfer, AnUnknownCodeIsAnsweredThroughItsOwnReplyQueue) {
    dpc_test::BootDpc();
    static NU_QUEUE s_queue;
    static UNSIGNED s_area[4];
    InTask([] {
        NU_Create_Queue(&s_queue, "TESTQ", s_area, 4, NU_FIXED_SIZE, 1, NU_FIFO);
        MsgRecord* msg = nullptr;
        MSG_Request(&msg);
        MSG_CmdSetup(msg, 1302, &s_queue, 0, 0);
        MSG_Send(msg, &g_dpc_objects.cmd_queue);
        g_status = MSG_WaitForResponses(&msg, &s_queue, 100, 1, 1302);
    });
    Advance(5);
    EXPECT_EQ(g_status, DPC_ERR_UNKNOWN_COMMAND);
}

// Each record differs from a good one in one field; the codes come in the
// order the checks run, and a record the arithmetic cannot take is refused
// before anything divides by it.
TEST(DpcTransfer, RecordsAreCheckedInOrderBeforeAnythingDividesByThem) {
    dpc_test::BootDpc();
    struct Case {
        const char* what;
        void (*change)(DPC_TransferRecord&);
        u16 code;
    };
    const Case cases[] = {
        {"main scan not a multiple of 32", [](DPC_TransferRecord& r) { r.MainScanLength = 43201; },
         DPC_ERR_MAINSCAN_MULTIPLE},
        {"stroke not a multiple of 8", [](DPC_TransferRecord& r) { r.PixelsPerStroke = 190; },
         DPC_ERR_STROKE_MULTIPLE},
        {"everything zero", [](DPC_TransferRecord& r) { r = {}; }, DPC_ERR_RESOLUTION},
        {"main-scan resolution 0",
         [](DPC_TransferRecord& r) {
             r.InputMainscanResolution = 0;
             r.SubscanDuplicate = 0;
         },
         DPC_ERR_RESOLUTION},
        {"stroke 0", [](DPC_TransferRecord& r) { r.PixelsPerStroke = 0; },
         DPC_ERR_PIXELS_PER_STROKE},
        {"sub-scan duplicate 0", [](DPC_TransferRecord& r) { r.SubscanDuplicate = 0; },
         DPC_ERR_SUBSCAN_DUPLICATE},
        {"main-scan duplicate 0", [](DPC_TransferRecord& r) { r.MainscanDuplicate = 0; },
         DPC_ERR_MAINSCAN_DUPLICATE},
        {"main scan 0", [](DPC_TransferRecord& r) { r.MainScanLength = 0; },
         DPC_ERR_MAINSCAN_LENGTH},
        {"stroke 192, duplicate 5", [](DPC_TransferRecord& r) { r.SubscanDuplicate = 5; },
         DPC_ERR_STROKE_REPLICATION},
        {"overlap as wide as the stroke", [](DPC_TransferRecord& r) { r.ExtraScanLines = 192; },
         DPC_ERR_PIXELS_PER_STROKE},
        {"overlap leaving nothing after overwriting",
         [](DPC_TransferRecord& r) {
             r.OverwritingLevel = 1;
             r.ExtraScanLines = 96;
         },
         DPC_ERR_PIXELS_PER_STROKE},
        {"padding past the stripe buffer",
         [](DPC_TransferRecord& r) { r.PrePadScanLines = 2888 - 192; }, DPC_ERR_PADDING_LIMIT},
    };
    for (const Case& c : cases) {
        g_record = dpc_test::ConsoleRecord();
        c.change(g_record);
        StartInTask(5, 1);
        Advance(10);
        EXPECT_EQ(g_status, c.code) << c.what;
        EXPECT_EQ(g_dpc.in_progress, 0) << c.what;
    }
    // Duplicate 4 divides the stroke; the main-scan check can be switched off.
    g_record = ScsiRecord();
    g_record.SubscanDuplicate = 4;
    g_record.MainScanLength = 43208;
    g_record.MainScanCheckDisable = 1;
    StartInTask(0, 1);
    Advance(10);
    EXPECT_EQ(g_status, 0);
    DPC_ImageMetrics metrics{};
    DPC_TransferRecord zero{};
    EXPECT_EQ(DPC_ImageMetricsCompute(&zero, &metrics), DPC_ERR_RESOLUTION);
}

TEST(DpcTransfer, OrthogonalityLimits) {
    dpc_test::BootDpc();
    struct Case {
        s32 value;
        u16 code;
        bool negative_slope;
    };
    const Case cases[] = {
        {-131071, 0, true}, {-131072, DPC_ERR_ORTHOG_MIN, true},
        {262143, 0, false}, {262144, DPC_ERR_ORTHOG_MAX, false},
        {0, 0, false},
    };
    for (const Case& c : cases) {
        static s32 s_value;
        s_value = c.value;
        g_record = dpc_test::ConsoleRecord();
        InTask([] { g_status = DPCCORE_OrthoSetup(&g_record, &s_value); });
        EXPECT_EQ(g_status, c.code) << c.value;
        if (c.code == 0) {
            EXPECT_EQ(s_value, c.value < 0 ? -c.value : c.value);
            EXPECT_EQ((HOST_BoardRead16(HostBoardBlock::LcaControl, LCA_CONTROL_FORMAT) &
                       LCA_FORMAT_REVERSE) != 0,
                      c.negative_slope)
                << c.value;
        }
    }
}

// A workstation source whose byte count gives fewer lines than the record
// promises fails with 34355; more lines end normally; an end of data that
// carries an error code fails the transfer with that code.
TEST(DpcTransfer, WorkstationDataEndsAreCheckedAndErrorsReachTheCallback) {
    dpc_test::BootDpc();
    g_record = ScsiRecord();
    StartInTask(0, 1);
    Advance(5);
    ASSERT_EQ(g_status, 0);
    g_completions.clear();
    InTask([] { DPCCORE_DataEndPost(0); });
    Advance(5);
    EXPECT_EQ(g_completions, std::vector<u16>{DPC_ERR_TOO_LITTLE_DATA});
    EndInTask();
    Advance(2);

    StartInTask(0, 1);
    Advance(5);
    ASSERT_EQ(g_status, 0);
    g_completions.clear();
    InTask([] { DPCCORE_DataEndPost(DPC_ERR_SCSI_ASYNCHRONOUS); });
    Advance(5);
    EXPECT_EQ(g_completions, std::vector<u16>{DPC_ERR_SCSI_ASYNCHRONOUS});
    EXPECT_EQ(g_dpc.end_padding, 0);
    EndInTask();
    Advance(2);
}

// Retraces at delay 30: the data path runs 30 ticks, then pauses 30 and
// runs 70 in turn.
TEST(DpcTransfer, RetracesAtDelayThirtyPauseThirtyTicksOutOfEveryHundred) {
    dpc_test::BootDpc();
    g_record = ScsiRecord();
    g_record.RetraceTest = 1;
    g_record.RetraceDelay = 30;
    StartInTask(0, 1);
    Advance(2);
    ASSERT_EQ(g_status, 0);
    std::vector<int> changes;
    bool paused = Paused();
    EXPECT_FALSE(paused);
    for (int tick = 1; tick <= 240; ++tick) {
        Advance(1);
        if (Paused() != paused) {
            paused = !paused;
            changes.push_back(tick);
        }
    }
    ASSERT_GE(changes.size(), 4u);
    EXPECT_EQ(changes[1] - changes[0], 30);
    EXPECT_EQ(changes[2] - changes[1], 70);
    EXPECT_EQ(changes[3] - changes[2], 30);
    EXPECT_LE(changes[0], 31);
}

// A data fill of 40 scans goes to the generator as 16, 16 and 8 scans, one
// batch per "TPG Complete".
TEST(DpcFill, FortyScansGoAsSixteenSixteenAndEight) {
    dpc_test::BootDpc();
    g_record = ScsiRecord();
    g_record.DataScanLines = 40;
    StartInTask(0, 1); // configures the generator's record copy
    Advance(2);
    EndInTask();
    Advance(2);
    g_dpc.end_padding = 0;
    std::vector<u16> batches;
    InTask([] { DPCTPG_Initialize(15, 192); });
    InTask([] { DPCTPG_Fill(40, false); });
    u16 last = 0;
    for (int tick = 0; tick < 60; ++tick) {
        const u16 count = HOST_BoardRead16(HostBoardBlock::LcaPattern, LCA_TPG_SCANS);
        if (count != last) {
            batches.push_back(static_cast<u16>((count + 1) / 2));
            last = count;
        }
        Advance(1);
    }
    EXPECT_EQ(batches, (std::vector<u16>{16, 8}))
        << "(the second batch of 16 leaves the register unchanged)";
    EXPECT_EQ(g_dpc.tpg_interrupts, 4) << "the first batch and three interrupts";
    EXPECT_EQ(LCA_IrqMaskGet() & 0x0200, 0) << "the interrupt is off once all are loaded";
}

TEST(DpcFill, AWaitingFillEndsByItsInterruptOrTimesOut) {
    dpc_test::BootDpc();
    g_record = ScsiRecord();
    StartInTask(0, 1);
    Advance(2);
    EndInTask();
    Advance(2);
    InTask([] { DPCTPG_Initialize(5, 192); });
    g_status = 0xFFFF;
    InTask([] { g_status = DPCTPG_Fill(40, true); });
    Advance(40);
    EXPECT_EQ(g_status, 0);

    // Without the interrupt's routine the fill never ends.
    InTask([] {
        LCA_IrqCallbackReplace(
            4, DPC_IRQ_TPG, [] {}, "TPG Complete", nullptr);
    });
    g_status = 0xFFFF;
    InTask([] { g_status = DPCTPG_Fill(40, true); });
    Advance(399);
    EXPECT_EQ(g_status, 0xFFFF);
    Advance(2);
    EXPECT_EQ(g_status, DPC_ERR_STRIPE_TIMEOUT);
}

// A pattern transfer with no data lines still reaches its data end: the
// trailing fill starts.
TEST(DpcFill, ADataFillOfZeroScansSignalsItsEnd) {
    dpc_test::BootDpc();
    g_record = ScsiRecord();
    g_record.DataScanLines = 0;
    StartInTask(5, 0);
    Advance(5);
    ASSERT_EQ(g_status, 0);
    EXPECT_EQ(g_dpc.end_padding, 1);
}

// A long leading padding keeps the task waiting for many hundred ticks;
// it reports in meanwhile, and the late answer of the start is not taken as
// the answer of the next call.
TEST(DpcFill, ALongPaddingReportsInAndItsLateAnswerIsDropped) {
    dpc_test::BootDpc();
    g_record = ScsiRecord();
    g_record.LeadingNullScanLines = 760;
    g_record.PrePadScanLines = 760;
    InTask([] { HLT_SubsystemReport(DPC_SUBSYSTEM_ID, 0); });
    StartInTask(0, 1);
    Advance(620);
    EXPECT_EQ(g_status, MSG_ERR_RESPONSE_TIMEOUT);
    Advance(300);
    EXPECT_EQ(g_dpc.in_progress, 1);
    EXPECT_GE(g_dpc.last_health, 500u) << "reported in during the fills";
    EndInTask();
    Advance(2);
    EXPECT_EQ(g_status, 0) << "the end's own answer, not the start's";
}

} // namespace

namespace {

// The swath interrupt counts swaths; once all are out before the source has
// ended, the transfer completes with 34354. Skipped swaths advance both
// counts.
TEST(DpcTransfer, AllSwathsOutBeforeTheDataEndsIsTooMuchData) {
    dpc_test::BootDpc();
    g_record = ScsiRecord();
    StartInTask(0, 1);
    Advance(2);
    ASSERT_EQ(g_status, 0);
    ASSERT_EQ(g_swaths, 15u);
    InTask([] { DPC_SwathCountAdvance(3, false); });
    EXPECT_EQ(g_dpc.swaths_output, 3u);
    EXPECT_EQ(g_dpc.stripe_swaths, 3u);
    g_completions.clear();
    InTask([] {
        for (int i = 0; i < 12; ++i) {
            DPCCORE_SwathCompleteIsr();
        }
    });
    Advance(2);
    EXPECT_TRUE(g_completions.empty());
    InTask([] { DPCCORE_SwathCompleteIsr(); });
    Advance(2);
    EXPECT_EQ(g_completions, std::vector<u16>{DPC_ERR_TOO_MUCH_DATA});
}

} // namespace
