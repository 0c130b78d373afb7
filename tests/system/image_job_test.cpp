// The road of one image job, every device simulated, over the simulated workstation link in
// simulated time: the whole exchange of a job against its kept transcript, the failure paths
// and cancels, a second job, and a workstation that misbehaves. Every case ends with the pools
// back where they started.
//
// The transcript is tests/system/data/image_job.transcript: one frame a line (tick, direction,
// type, code, sequence, data). A change of the road that changes the exchange rewrites it with
//     IMAGE_JOB_TRANSCRIPT_UPDATE=1 ctest --test-dir build -R ImageJobTranscript
// and its commit says why the exchange changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "media/mdh/mdh.h"
#include "plot/dpc/dpc.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "support/firmware.h"
#include "support/firmware_task.h"
#include "support/image_job.h"
#include "workstation/mic/mic.h"
#include "workstation/mic/mic_private.h"
#include "workstation/mpi/mpi.h"

namespace {

using image_job::Driver;
using image_job::Job;
using image_job::Pools;
using rcon_client::Bytes;
using rcon_client::Message;

// Beside this file. The compiler may name the file relative to the build folder, where the test
// starts: the path is made absolute before the firmware enters a working directory of its own.
const std::string kTranscript =
    std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() / "data" /
                              "image_job.transcript")
        .string();

std::string FileRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The system statuses (code 1) received from `from` on.
std::vector<int> SystemStatuses(const Driver& ws, std::size_t from) {
    std::vector<int> out;
    for (std::size_t i = from; i < ws.Frames().size(); ++i) {
        const Message& m = ws.Frames()[i].message;
        if (!ws.Frames()[i].sent && m.type == rcon_client::kUnsolicited &&
            m.code == rcon_client::kStatusSystem && m.data.size() == 1)
            out.push_back(m.data[0]);
    }
    return out;
}

// The image statuses received from `from` on, each change once.
std::vector<int> ImageStatuses(const Driver& ws, std::size_t from, std::uint16_t image_id) {
    std::vector<int> out;
    for (std::size_t i = from; i < ws.Frames().size(); ++i) {
        const auto s = image_job::ImageStatusOf(ws.Frames()[i].message, image_id);
        if (s && (out.empty() || out.back() != s->status))
            out.push_back(s->status);
    }
    return out;
}

TEST(ImageJobTranscript, OneJobMatchesTheKeptTranscript) {
    Driver ws;
    ws.Boot();
    const Pools before = image_job::PoolsNow();
    const Job job;
    ASSERT_TRUE(image_job::Run(ws, job)) << ws.Transcript() << firmware_test::ConsoleTake();
    ws.Run(40); // the statuses that follow the end
    const std::string transcript = ws.Transcript();

    // A test pattern asks the workstation for no data.
    EXPECT_EQ(ImageStatuses(ws, 0, job.image_id),
              (std::vector<int>{MIC_IMAGE_IMAGE_STARTING, MIC_IMAGE_IMAGING,
                                MIC_IMAGE_EXPOSURE_COMPLETE, MIC_IMAGE_IMAGE_COMPLETE}));
    // Busy with the flush, Ready, Active with the image, Ready after its end.
    EXPECT_EQ(SystemStatuses(ws, 0), (std::vector<int>{2, 1, 4, 1}));
    EXPECT_EQ(image_job::PoolsNow(), before);

    if (std::getenv("IMAGE_JOB_TRANSCRIPT_UPDATE") != nullptr) {
        std::ofstream(kTranscript, std::ios::binary) << transcript;
        GTEST_SKIP() << "transcript rewritten: " << kTranscript;
    }
    EXPECT_EQ(transcript, FileRead(kTranscript));
}

// ---- Failures, cancels, a second job ---------------------------------------------------------

// The image counts of group 16: success, error, cancelled, test.
std::vector<u32> ImageCounts() {
    std::vector<u32> counts;
    firmware_test::InTask([&] {
        for (u16 key = 1601; key <= 1604; ++key) {
            u32 count = 0;
            PRM_ParameterGet(key, &count, sizeof count);
            counts.push_back(count);
        }
    });
    return counts;
}

// The engine's rows that the failure cases force: one of the load and one of the unload, each
// suspending with Release offered.
constexpr const char* kLoadFailRow = "Engine Load: Preparing for load";
constexpr const char* kUnloadFailRow = "Engine Unload: Preparing for unload";

// The engine fails its next step run (the media handler's forced failure), until cleared.
void EngineFailSet(const char* step) {
    firmware_test::InTask([step] { std::strcpy(MDH_Processors[4].fail_at, step); });
}

// Whether a frame from `from` on, or one received within `ticks` more, satisfies `done`.
bool Await(Driver& ws, std::size_t from, const std::function<bool(const Message&)>& done,
           int ticks) {
    for (std::size_t i = from; i < ws.Frames().size(); ++i)
        if (!ws.Frames()[i].sent && done(ws.Frames()[i].message))
            return true;
    return ws.RunUntil(done, ticks);
}

// Whether an error status (code 0) carrying `error` (two bytes, big-endian) was received from
// `from` on.
bool ErrorReported(const Driver& ws, std::size_t from, const Bytes& error) {
    for (std::size_t i = from; i < ws.Frames().size(); ++i) {
        const Message& m = ws.Frames()[i].message;
        if (!ws.Frames()[i].sent && m.type == rcon_client::kUnsolicited && m.code == 0 &&
            m.data.size() >= 2 && Bytes(m.data.begin(), m.data.begin() + 2) == error)
            return true;
    }
    return false;
}

bool IsPromptList(const Message& m) {
    return m.type == rcon_client::kUnsolicited && m.code == 260 && m.data.size() == 3;
}

// Whether, from `from` on, the system reported Suspended and a prompt list followed: the
// operator's prompt of a suspended job (the load's and the unload's own prompts come and go while
// the system is Active).
bool SuspendPromptSeen(const Driver& ws, std::size_t from) {
    bool suspended = false;
    for (std::size_t i = from; i < ws.Frames().size(); ++i) {
        const Message& m = ws.Frames()[i].message;
        if (ws.Frames()[i].sent)
            continue;
        if (m.type == rcon_client::kUnsolicited && m.code == rcon_client::kStatusSystem &&
            m.data.size() == 1)
            suspended = m.data[0] == 5;
        else if (suspended && IsPromptList(m))
            return true;
    }
    return false;
}

bool AwaitSuspendPrompt(Driver& ws, std::size_t from, int ticks) {
    for (int tick = 0; !SuspendPromptSeen(ws, from); ++tick) {
        if (tick >= ticks)
            return false;
        ws.Run(1);
    }
    return true;
}

// The last prompt list (status 260) received: its prompt ids.
std::vector<std::uint8_t> Prompts(const Driver& ws) {
    for (std::size_t i = ws.Frames().size(); i > 0; --i) {
        const Message& m = ws.Frames()[i - 1].message;
        if (!ws.Frames()[i - 1].sent && m.type == rcon_client::kUnsolicited && m.code == 260 &&
            m.data.size() >= 2)
            return {m.data.begin() + 2, m.data.end()};
    }
    return {};
}

// What "Query Prompt Info" answers for a prompt: its type and the image id its data carries (the
// low half of a media prompt's data).
struct PromptImage {
    std::uint16_t type = 0;
    std::uint16_t image_id = 0;
    bool operator==(const PromptImage&) const = default;
};

PromptImage PromptImageOf(Driver& ws, std::uint8_t prompt) {
    const auto info = ws.Request(0x0515, {prompt});
    if (!info || info->code != 0 || info->data.size() < 9)
        return {};
    const auto u16_at = [&](std::size_t at) {
        return static_cast<std::uint16_t>(info->data[at] << 8 | info->data[at + 1]);
    };
    const std::uint16_t type = u16_at(2);
    if (type == 267)
        return info->data.size() < 11 ? PromptImage{type, 0} : PromptImage{type, u16_at(9)};
    return {type, u16_at(7)};
}

void PrintTo(const PromptImage& p, std::ostream* out) {
    *out << "type " << p.type << ", image " << p.image_id;
}

std::optional<std::uint16_t> AnswerCode(Driver& ws, std::uint16_t code, const Bytes& data) {
    const auto answer = ws.Request(code, data);
    return answer ? std::optional(answer->code) : std::nullopt;
}

// Ends an image whatever its state: waits for IMAGE_COMPLETE (unless `completed` says it came),
// sends "Img End" and checks that the image task is free again and the pools are back.
// `end_error`: the error "Img End" answers, else its data.
void JobClose(Driver& ws, const Job& job, const Pools& before, const Bytes& end_answer,
              std::uint16_t end_error = 0, bool completed = false) {
    if (!completed) {
        ASSERT_TRUE(image_job::ImageWait(ws, job, MIC_IMAGE_IMAGE_COMPLETE, 4000))
            << ws.Transcript() << firmware_test::ConsoleTake();
    }
    const auto end = ws.Request(rcon_client::kImgEnd, rcon_client::U16(job.image_id));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, end_error);
    if (end_error == 0) {
        EXPECT_EQ(end->data, end_answer);
    }
    ws.Run(40);
    const auto avail = ws.Request(rcon_client::kQueryImgAvail);
    ASSERT_TRUE(avail);
    EXPECT_EQ(avail->data, Bytes{1});
    EXPECT_EQ(image_job::PoolsNow(), before);
}

TEST(ImageJobFailures, AForcedLoadFailureSuspendsTheJobUntilTheOperatorAnswers) {
    Driver ws;
    ws.Boot();
    ASSERT_TRUE(image_job::ProtocolNegotiate(ws));
    ASSERT_TRUE(image_job::FlushRun(ws));
    const Pools before = image_job::PoolsNow();
    struct Row {
        const char* what;
        bool cancel;            // the workstation cancels while the job is suspended
        std::vector<int> after; // image statuses after the suspend
        u8 counted;             // group-16 count that rises
    };
    const Row rows[] = {
        {"resumed",
         false,
         {MIC_IMAGE_IMAGE_STARTING, MIC_IMAGE_IMAGING, MIC_IMAGE_EXPOSURE_COMPLETE,
          MIC_IMAGE_IMAGE_COMPLETE},
         3},
        // The resumed load finds the cancel and ends cancelled: the workstation is told
        // 38321 and the image, whose final result is that error, counts as an error.
        {"cancelled", true, {MIC_IMAGE_CANCEL_IN_PROGRESS, MIC_IMAGE_IMAGE_COMPLETE}, 1},
    };
    std::uint16_t id = 0x0100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Job job{++id};
        const std::vector<u32> counts = ImageCounts();
        EngineFailSet(kLoadFailRow);
        const std::size_t from = ws.Frames().size();
        ASSERT_TRUE(image_job::ImageStart(ws, job));
        ASSERT_TRUE(image_job::ImageWait(ws, job, MIC_IMAGE_SUSPENDED, 100));
        ws.Run(2);
        EXPECT_EQ(SystemStatuses(ws, from), (std::vector<int>{4, 5})); // Active, Suspended
        const std::vector<std::uint8_t> prompts = Prompts(ws);
        ASSERT_EQ(prompts.size(), 1u) << ws.Transcript(from);
        // The workstation learns which image waits from the prompt's data.
        EXPECT_EQ(PromptImageOf(ws, prompts[0]), (PromptImage{267, job.image_id}));
        // The suspended image keeps reporting its status meanwhile: what follows starts after it.
        ASSERT_TRUE(ws.RunUntil(
            [&](const Message& m) {
                return image_job::IsImageStatus(m, job.image_id, MIC_IMAGE_SUSPENDED);
            },
            40));
        const std::size_t suspended = ws.Frames().size();
        if (row.cancel) {
            EXPECT_EQ(AnswerCode(ws, rcon_client::kImgCancel, rcon_client::U16(job.image_id)), 0);
            ws.Run(10);
            EXPECT_EQ(ImageStatuses(ws, suspended, job.image_id), std::vector<int>{})
                << "the job waits for the operator";
        }
        // The operator clears the fault and presses Resume (button 133).
        EngineFailSet("");
        EXPECT_EQ(AnswerCode(ws, 0x0516, {prompts[0], 133}), 0);
        JobClose(ws, job, before, {1});
        EXPECT_EQ(ImageStatuses(ws, suspended, job.image_id), row.after) << ws.Transcript(from);
        EXPECT_EQ(ErrorReported(ws, suspended, {0x95, 0xB1}), row.cancel) << ws.Transcript(from);
        EXPECT_EQ(SystemStatuses(ws, suspended).back(), 1); // Ready
        std::vector<u32> expected = counts;
        ++expected[row.counted];
        EXPECT_EQ(ImageCounts(), expected);
    }
}

// A load that fails on a row of the engine's load table and is released by the operator: the
// engine's release table takes the plate back, the load fails, and the image goes to ERROR; the
// workstation cancels and ends it, and it counts as an error.
TEST(ImageJobFailures, AReleasedLoadFailureEndsTheJobInError) {
    Driver ws;
    ws.Boot();
    ASSERT_TRUE(image_job::ProtocolNegotiate(ws));
    ASSERT_TRUE(image_job::FlushRun(ws));
    const std::vector<u32> counts = ImageCounts();
    const Job job;
    EngineFailSet(kLoadFailRow);
    const std::size_t from = ws.Frames().size();
    ASSERT_TRUE(image_job::ImageStart(ws, job));
    ASSERT_TRUE(AwaitSuspendPrompt(ws, from, 2000)) << ws.Transcript(from);
    EngineFailSet("");
    const std::vector<std::uint8_t> prompts = Prompts(ws);
    ASSERT_EQ(prompts.size(), 1u) << ws.Transcript(from);
    const std::size_t pressed = ws.Frames().size();
    EXPECT_EQ(AnswerCode(ws, 0x0516, {prompts[0], 129}), 0); // Release
    ASSERT_TRUE(image_job::ImageWait(ws, job, MIC_IMAGE_ERROR, 2000))
        << ws.Transcript(pressed) << firmware_test::ConsoleTake();
    // The workstation is told why: 40213, the media released.
    const Bytes released{0x9D, 0x15};
    EXPECT_TRUE(ErrorReported(ws, pressed, released)) << ws.Transcript(pressed);
    const std::size_t cancelled = ws.Frames().size();
    EXPECT_EQ(AnswerCode(ws, rcon_client::kImgCancel, rcon_client::U16(job.image_id)), 0);
    EXPECT_TRUE(image_job::ImageWait(ws, job, MIC_IMAGE_IMAGE_COMPLETE, 2000))
        << ws.Transcript(cancelled);
    const auto end = ws.Request(rcon_client::kImgEnd, rcon_client::U16(job.image_id));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 0);
    ASSERT_GE(end->data.size(), 2u);
    EXPECT_EQ(Bytes(end->data.begin(), end->data.begin() + 2), released);
    ws.Run(40);
    EXPECT_EQ(SystemStatuses(ws, cancelled).back(), 1); // Ready
    std::vector<u32> expected = counts;
    ++expected[1];
    EXPECT_EQ(ImageCounts(), expected);
}

// The plot engine fails its next Plot sequence at `step` (its forced failure); none clears it.
void PlotFailSet(const char* step) {
    firmware_test::InTask([step] {
        MPCCORE_Data.fail_sequence = step != nullptr ? "Plot" : nullptr;
        MPCCORE_Data.fail_step = step;
    });
}

// A plot of `job` failed with `error` (two bytes, big-endian) and the job waits suspended for
// the operator, its prompt list received from `from` on. The Eject button gives the workstation
// the error, the image goes to ERROR, and the workstation cancels and ends it; "Img End"
// answers with the error block, and the image counts as an error.
void FailedJobEnd(Driver& ws, const Job& job, std::size_t from, const Bytes& error,
                  const std::vector<u32>& counts) {
    EXPECT_EQ(SystemStatuses(ws, from), (std::vector<int>{4, 5})); // Active, Suspended
    ws.Run(2);
    EXPECT_EQ(ImageStatuses(ws, from, job.image_id).back(), MIC_IMAGE_SUSPENDED)
        << ws.Transcript(from);
    const std::vector<std::uint8_t> prompts = Prompts(ws);
    if (prompts.size() != 1u) {
        ADD_FAILURE() << "prompts: " << prompts.size();
        return;
    }
    EXPECT_EQ(PromptImageOf(ws, prompts[0]), (PromptImage{260, job.image_id}));

    const std::size_t pressed = ws.Frames().size();
    EXPECT_EQ(AnswerCode(ws, 0x0516, {prompts[0], 130}), 0); // Eject
    ws.Run(4);
    bool reported = false;
    for (std::size_t i = pressed; i < ws.Frames().size(); ++i) {
        const Message& m = ws.Frames()[i].message;
        reported =
            reported || (m.type == rcon_client::kUnsolicited && m.code == 0 && m.data.size() >= 2 &&
                         Bytes(m.data.begin(), m.data.begin() + 2) == error);
    }
    EXPECT_TRUE(reported) << ws.Transcript(pressed);
    EXPECT_EQ(ImageStatuses(ws, pressed, job.image_id).back(), MIC_IMAGE_ERROR);

    const std::size_t cancelled = ws.Frames().size();
    EXPECT_EQ(AnswerCode(ws, rcon_client::kImgCancel, rcon_client::U16(job.image_id)), 0);
    EXPECT_TRUE(image_job::ImageWait(ws, job, MIC_IMAGE_IMAGE_COMPLETE, 2000));
    // The image's periodic status may still show the error before the cancel is taken.
    std::vector<int> after_cancel = ImageStatuses(ws, cancelled, job.image_id);
    if (!after_cancel.empty() && after_cancel.front() == MIC_IMAGE_ERROR) {
        after_cancel.erase(after_cancel.begin());
    }
    EXPECT_EQ(after_cancel,
              (std::vector<int>{MIC_IMAGE_CANCEL_IN_PROGRESS, MIC_IMAGE_IMAGE_COMPLETE}));
    const auto end = ws.Request(rcon_client::kImgEnd, rcon_client::U16(job.image_id));
    if (!end || end->data.size() < 2) {
        ADD_FAILURE() << ws.Transcript(cancelled);
        return;
    }
    EXPECT_EQ(end->code, 0);
    EXPECT_EQ(Bytes(end->data.begin(), end->data.begin() + 2), error);
    ws.Run(40);
    EXPECT_EQ(SystemStatuses(ws, cancelled).back(), 1); // Ready
    EXPECT_EQ(ws.Request(rcon_client::kQueryImgAvail)->data, Bytes{1});
    std::vector<u32> expected = counts;
    ++expected[1];
    EXPECT_EQ(ImageCounts(), expected);
}

// A failure the operator cannot resume: the plot fails at "Configuring datapath" (the engine's
// forced failure, 38146) and the job ends in that error. Runs that job; the pools as they were
// before it.
Pools PlotFailureRun(Driver& ws) {
    ws.Boot();
    EXPECT_TRUE(image_job::ProtocolNegotiate(ws));
    EXPECT_TRUE(image_job::FlushRun(ws));
    const Pools before = image_job::PoolsNow();
    const std::vector<u32> counts = ImageCounts();
    const Job job;
    PlotFailSet("Configuring datapath");
    const std::size_t from = ws.Frames().size();
    EXPECT_TRUE(image_job::ImageStart(ws, job));
    if (!AwaitSuspendPrompt(ws, from, 2000)) {
        ADD_FAILURE() << ws.Transcript(from);
        return before;
    }
    PlotFailSet(nullptr);
    FailedJobEnd(ws, job, from, {0x95, 0x02}, counts); // 38146
    return before;
}

// The plot of a failed job ends before the padding fill its transfer started: the data path
// gives the fill's records back (the data task's stop and data path control's start and SCSI
// update) when the fill ends, within its 400-tick limit. Waits for that in steps of 10 ticks.
bool PoolsReturn(Driver& ws, const Pools& before) {
    for (int ticks = 0; ticks < 400 && !(image_job::PoolsNow() == before); ticks += 10)
        ws.Run(10);
    return image_job::PoolsNow() == before;
}

TEST(ImageJobFailures, APlotFailureEndsInTheErrorThatImgEndAnswers) {
    Driver ws;
    const Pools before = PlotFailureRun(ws);
    EXPECT_TRUE(PoolsReturn(ws, before));
}

// The records of a failed plot's transfer are back before the next job, which runs as usual.
TEST(ImageJobFailures, AFailedPlotGivesBackItsRecordsAndTheNextJobRuns) {
    Driver ws;
    const Pools before = PlotFailureRun(ws);
    EXPECT_TRUE(PoolsReturn(ws, before));
    const Job next{0x0C0D};
    EXPECT_TRUE(image_job::ImageStart(ws, next) &&
                image_job::ImageWait(ws, next, MIC_IMAGE_IMAGE_COMPLETE) &&
                image_job::ImageEnd(ws, next))
        << ws.Transcript() << firmware_test::ConsoleTake();
    ws.Run(40);
    EXPECT_EQ(image_job::PoolsNow(), before);
}

// ---- A workstation raster ------------------------------------------------------------------

// Starts a raster job and runs it until its plot waits for the workstation's first data. A
// simulated carriage lets a plot past that wait at once; here the carriage counts as a real one
// (set each tick, as the plot reads the carriage's kind while it starts), so the wait asks the
// data path for the bytes received. The tick the wait began, or nothing.
std::optional<std::uint32_t> RasterToDataWait(Driver& ws, const Job& job) {
    if (!image_job::ImageStart(ws, job))
        return std::nullopt;
    for (int tick = 0; tick < 4000; ++tick) {
        const char* step = nullptr;
        firmware_test::InTask([&] {
            MPCCAR_DataGet()->simulated = 0;
            step = MPCCORE_Data.step_name;
        });
        if (step != nullptr && std::strcmp(step, "Checking for image data") == 0)
            return ws.Tick();
        ws.Run(1);
    }
    return std::nullopt;
}

void CarriageSimulatedAgain() {
    firmware_test::InTask([] { MPCCAR_DataGet()->simulated = 1; });
}

const Job kRaster{0x0B01, 1, 0, 1024, 2400, true};

// The image set-up record the data path got for a workstation raster, field by field: what the
// job asked for, and what the plot's records hold where a field comes from them.
TEST(ImageJobRaster, TheTransferRecordIsFilledFromTheJobAndThePlotsRecords) {
    Driver ws;
    ws.Boot();
    ASSERT_TRUE(image_job::ProtocolNegotiate(ws));
    ASSERT_TRUE(image_job::FlushRun(ws));
    const Pools before = image_job::PoolsNow();
    const Job job = kRaster;
    ASSERT_TRUE(RasterToDataWait(ws, job)) << ws.Transcript() << firmware_test::ConsoleTake();

    DPC_TransferRecord r{};
    DPC_TransferRecord e{};
    firmware_test::InTask([&] {
        const auto& request =
            *static_cast<const MIC_ImageParams*>(MPC_ModuleDirectory[MPC_DIR_REQUEST]);
        const MPCIMAGE_Data& image = *MPCIMAGE_DataGet();
        const MPCHEAD_Data& head = *MPCHEAD_DataGet();
        const MPCGC_Data& gc = *MPCGC_DataGet();
        const MPCDP_Data& dp = *MPCDP_DataGet();
        const MPI_MediaDescriptor& media = *MPCMEDIA_DataGet()->descriptor;
        r = *dp.record;
        e.MainScanLength = job.pixels;
        e.DataScanLines = job.scanlines;
        e.ImageByte = image.image_mode;
        e.InputMainscanResolution = static_cast<u16>(image.input_mainscan_dpi);
        e.InputSubscanResolution = static_cast<u16>(image.input_subscan_dpi);
        e.PixelsPerStroke = head.stroke_width;
        e.LeadScanLines = head.stroke_shift;
        e.SubscanDuplicate = image.subscan_duplicate;
        e.MainscanDuplicate = image.mainscan_duplicate;
        e.ExtraScanLines = static_cast<u16>(media.extra_scanlines != 0
                                                ? media.extra_scanlines * image.subscan_duplicate
                                            : image.subscan_duplicate >= 2 ? image.subscan_duplicate
                                                                           : 0);
        e.OverwritingLevel = dp.overwriting_level;
        if (gc.rotation_enabled != 0) {
            const bool negate = (gc.clamp_direction_reversed != 0) != (gc.rotation_sign_flag != 0);
            e.OrthoGeometryA = negate ? -gc.media_rotation : gc.media_rotation;
            e.OrthoGeometryB = negate ? -gc.ortho_adjust : gc.ortho_adjust;
        }
        e.OrthoScaleA = gc.subscan_scaling_factor * 1000000.0f - 1000000.0f;
        e.OrthoScaleB = gc.mainscan_scaling_factor * 1000000.0f - 1000000.0f;
        e.RegisterPreload = 1;
        e.InvertA = media.invert;
        e.InvertB = request.Invert;
        e.OverwritingPattern = media.pattern_id;
        e.OrthoParameterC = static_cast<u32>(MPCDRUM_DataGet()->pixels_around);
        e.LeadingNullScanLines = dp.null_scanlines;
        if (media.invert != 0) {
            const u32 pad =
                static_cast<u32>(std::lround(2000.0 * image.input_subscan_dpi / 25400.0));
            e.PrePadScanLines = pad;
            e.PostPadScanLines = pad;
        }
        e.PrePadInvertSelect = image.total_subscan_shift > 0 ? 1 : 0;
        const double image_microns = job.scanlines * 25400.0 / image.input_subscan_dpi;
        e.EndPadInvertSelect =
            image_microns + image.total_subscan_shift < MPCMEDIA_DataGet()->subscan_length ? 1 : 0;
        e.DatapathOption10 = gc.clamp_direction_reversed;
        // The default product has no X62 head support: the Brevan format, option 9 clear.
        e.DatapathOption9 = 0;
        e.BlankSkipParameter = MPCBS_IsEnabled() ? MPCBS_DataGet()->minimum_swaths : 0;
        // Transfer options A and B (DatapathOption2, InputMode) and the SCSI source
        // (TspChannels) stay 0: the job asks for none of them.
    });
    struct Field {
        const char* name;
        double got, expected;
    };
#define RECORD_FIELD(f)                                                                            \
    Field {                                                                                        \
#f, static_cast < double>(r.f), static_cast < double>(e.f)                                 \
    }
    const Field fields[] = {
        RECORD_FIELD(MainScanLength),
        RECORD_FIELD(DataScanLines),
        RECORD_FIELD(ImageByte),
        RECORD_FIELD(InputMainscanResolution),
        RECORD_FIELD(InputSubscanResolution),
        RECORD_FIELD(PixelsPerStroke),
        RECORD_FIELD(LeadScanLines),
        RECORD_FIELD(SubscanDuplicate),
        RECORD_FIELD(MainscanDuplicate),
        RECORD_FIELD(ExtraScanLines),
        RECORD_FIELD(OverwritingLevel),
        RECORD_FIELD(InputMode),
        RECORD_FIELD(OrthoGeometryA),
        RECORD_FIELD(OrthoGeometryB),
        RECORD_FIELD(OrthoDisable),
        RECORD_FIELD(OrthoScaleA),
        RECORD_FIELD(OrthoScaleB),
        RECORD_FIELD(DatapathOption2),
        RECORD_FIELD(RegisterPreload),
        RECORD_FIELD(InvertA),
        RECORD_FIELD(InvertB),
        RECORD_FIELD(TspChannels),
        RECORD_FIELD(OverwritingPattern),
        RECORD_FIELD(OrthoParameterC),
        RECORD_FIELD(LeadingNullScanLines),
        RECORD_FIELD(PrePadScanLines),
        RECORD_FIELD(PostPadScanLines),
        RECORD_FIELD(PrePadInvertSelect),
        RECORD_FIELD(EndPadInvertSelect),
        RECORD_FIELD(DatapathOption10),
        RECORD_FIELD(DatapathOption9),
        RECORD_FIELD(BlankSkipParameter),
    };
#undef RECORD_FIELD
    for (const Field& f : fields) {
        EXPECT_EQ(f.got, f.expected) << f.name;
    }
    // Every other byte of the record is 0.
    EXPECT_EQ(std::memcmp(&r, &e, sizeof r), 0);
    // The job's own values, as the workstation sent them: a negative plate, from SCSI.
    EXPECT_EQ(r.MainScanLength, 1024u);
    EXPECT_EQ(r.DataScanLines, 2400u);
    EXPECT_EQ(r.RegisterPreload, 1);
    EXPECT_EQ(r.InvertA, 0);
    EXPECT_GT(r.PixelsPerStroke, 0);
    EXPECT_GT(r.OrthoParameterC, 0u);

    CarriageSimulatedAgain();
    EXPECT_EQ(AnswerCode(ws, rcon_client::kImgCancel, rcon_client::U16(job.image_id)), 0);
    JobClose(ws, job, before, {1});
}

// No raster comes: the plot waits, reports every 30 s, gives up at 180 s with 38111, and the
// workstation gets that error when the operator ends the suspended job.
TEST(ImageJobRaster, ARasterThatNeverComesEndsIn38111AfterThreeMinutes) {
    Driver ws;
    ws.Boot();
    ASSERT_TRUE(image_job::ProtocolNegotiate(ws));
    ASSERT_TRUE(image_job::FlushRun(ws));
    const std::vector<u32> counts = ImageCounts();
    const Job job = kRaster;
    const std::size_t from = ws.Frames().size();
    firmware_test::InTask([] { VBS_UserLevelSet(VBS_SERVICE); }); // the wait's reports
    firmware_test::ConsoleTake();
    const auto waiting = RasterToDataWait(ws, job);
    ASSERT_TRUE(waiting) << ws.Transcript(from) << firmware_test::ConsoleTake();
    std::string shown = firmware_test::ConsoleTake();
    // 180 s are 3600 ticks.
    for (int tick = 0; tick < 3700 && !SuspendPromptSeen(ws, from); ++tick) {
        firmware_test::InTask([] { MPCCAR_DataGet()->simulated = 0; });
        ws.Run(1);
        shown += firmware_test::ConsoleTake();
    }
    CarriageSimulatedAgain();
    ASSERT_TRUE(SuspendPromptSeen(ws, from)) << ws.Transcript(from) << shown;
    const std::uint32_t waited = ws.Tick() - *waiting;
    EXPECT_GE(waited, 3600u);
    EXPECT_LE(waited, 3600u + 20u);
    for (const char* line :
         {"Waited 30 seconds for data transfer to begin\n", "Waited 60 seconds for data transfer",
          "Waited 150 seconds for data transfer", "Data transfer timeout occurred\n"}) {
        EXPECT_NE(shown.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(shown.find("Waited 180 seconds"), std::string::npos);
    FailedJobEnd(ws, job, from, {0x94, 0xDF}, counts); // 38111
}

// A cancel from the workstation at each stage of the road ends the image. The load runs while
// the image waits for its final parameters: the engine's load finds the cancel and ends
// cancelled, the workstation is told 38321, and the image, whose final result is that error,
// counts as an error. Later the requests have ended well and the image counts as cancelled; the
// unload is held by a forced failure of the engine so that the cancel comes while it runs.
TEST(ImageJobFailures, ACancelAtEachStageEndsTheImage) {
    Driver ws;
    ws.Boot();
    ASSERT_TRUE(image_job::ProtocolNegotiate(ws));
    ASSERT_TRUE(image_job::FlushRun(ws));
    const Pools before = image_job::PoolsNow();
    enum class Stage { Load, Plot, Unload };
    const std::pair<const char*, Stage> rows[] = {
        {"during the load", Stage::Load},
        {"during the plot", Stage::Plot},
        {"during the unload", Stage::Unload},
    };
    std::uint16_t id = 0x0200;
    for (const auto& [what, stage] : rows) {
        SCOPED_TRACE(what);
        const Job job{++id};
        const std::vector<u32> counts = ImageCounts();
        const std::size_t from = ws.Frames().size();
        const auto start = ws.Request(rcon_client::kImgStart, image_job::ImgStartData(job));
        ASSERT_TRUE(start && start->code == 0);
        if (stage != Stage::Load) {
            ws.Send(rcon_client::kCommand, rcon_client::kImgParams,
                    rcon_client::ImgParamsData(job.image_id, {}));
            // The first plot balances the stroke first (some 1000 ticks).
            ASSERT_TRUE(image_job::ImageWait(ws, job, MIC_IMAGE_IMAGING, 1600))
                << ws.Transcript(from);
        }
        if (stage == Stage::Unload) {
            EngineFailSet(kUnloadFailRow);
            ASSERT_TRUE(AwaitSuspendPrompt(ws, from, 4000)) << ws.Transcript(from);
        }
        const std::size_t cancelled = ws.Frames().size();
        EXPECT_EQ(AnswerCode(ws, rcon_client::kImgCancel, rcon_client::U16(job.image_id)), 0);
        if (stage == Stage::Unload) {
            EngineFailSet("");
            EXPECT_EQ(AnswerCode(ws, 0x0516, {Prompts(ws).at(0), 133}), 0); // Resume
        }
        JobClose(ws, job, before, {1});
        const std::vector<int> statuses = ImageStatuses(ws, cancelled, job.image_id);
        ASSERT_GE(statuses.size(), 2u);
        EXPECT_EQ(std::vector<int>(statuses.end() - 2, statuses.end()),
                  (std::vector<int>{MIC_IMAGE_CANCEL_IN_PROGRESS, MIC_IMAGE_IMAGE_COMPLETE}))
            << ws.Transcript(from);
        EXPECT_EQ(ErrorReported(ws, cancelled, {0x95, 0xB1}), stage == Stage::Load)
            << ws.Transcript(cancelled);
        std::vector<u32> expected = counts;
        ++expected[stage == Stage::Load ? 1 : 2];
        EXPECT_EQ(ImageCounts(), expected);
    }
}

// A second job after the first runs the same road with a new magic number, and each is counted
// in the image statistics.
TEST(ImageJobFailures, ASecondJobGetsANewMagicNumberAndIsCounted) {
    Driver ws;
    ws.Boot();
    ASSERT_TRUE(image_job::ProtocolNegotiate(ws));
    ASSERT_TRUE(image_job::FlushRun(ws));
    const Pools before = image_job::PoolsNow();
    const std::vector<u32> counts = ImageCounts();
    std::vector<int> magics;
    for (const Job job : {Job{0x0301}, Job{0x0302}}) {
        ASSERT_TRUE(image_job::ImageStart(ws, job));
        ASSERT_TRUE(image_job::ImageWait(ws, job, MIC_IMAGE_IMAGING));
        firmware_test::InTask([&] {
            const MIC_StateMachine* machine = g_mic.tasks[0].machine;
            magics.push_back(machine != nullptr ? machine->magic : -1);
        });
        ASSERT_TRUE(image_job::ImageWait(ws, job, MIC_IMAGE_IMAGE_COMPLETE));
        ASSERT_TRUE(image_job::ImageEnd(ws, job));
        ws.Run(40);
        EXPECT_EQ(image_job::PoolsNow(), before);
    }
    ASSERT_EQ(magics.size(), 2u);
    EXPECT_NE(magics[0], -1);
    EXPECT_NE(magics[1], -1);
    EXPECT_NE(magics[0], magics[1]);
    std::vector<u32> expected = counts;
    expected[3] += 2; // test-pattern images
    EXPECT_EQ(ImageCounts(), expected);
}

// ---- A workstation that misbehaves during a job ----------------------------------------------

Bytes ImageQuery(const Job& job) {
    return rcon_client::QueryStatusData(rcon_client::kStatusImage, rcon_client::U16(job.image_id));
}

// Each row misbehaves at some point of a job; the job then goes on to its end, the firmware
// keeps answering and the pools are back.
TEST(ImageJobBadInput, EachMisbehaviourIsAnsweredAndTheJobEnds) {
    Driver ws;
    ws.Boot();
    ASSERT_TRUE(image_job::ProtocolNegotiate(ws));
    ASSERT_TRUE(image_job::FlushRun(ws));
    const Pools before = image_job::PoolsNow();
    struct Row {
        const char* what;
        // Runs after the image started; false when the image is already over (cancelled).
        std::function<void(Driver&, const Job&)> misbehave;
    };
    const Row rows[] = {
        {"Img End too early",
         [](Driver& w, const Job& job) {
             EXPECT_EQ(AnswerCode(w, rcon_client::kImgEnd, rcon_client::U16(job.image_id)), 38227);
         }},
        {"a second Img Start with the same id",
         [](Driver& w, const Job& job) {
             EXPECT_EQ(AnswerCode(w, rcon_client::kImgStart, image_job::ImgStartData(job)), 39400);
         }},
        {"an Img Start without Media Type",
         [](Driver& w, const Job& job) {
             const Job other{static_cast<std::uint16_t>(job.image_id + 0x80)};
             const auto answer = w.Request(
                 rcon_client::kImgStart,
                 rcon_client::ImgStartData(other.image_id, 1,
                                           {{41, 2, 800}, {42, 2, 600}, {30, 1, 200}, {19, 1, 2}}));
             ASSERT_TRUE(answer);
             EXPECT_NE(answer->code, 0);
             EXPECT_EQ(AnswerCode(w, rcon_client::kQueryStatus, ImageQuery(other)), 39400);
         }},
        // 60 at once are more than the link's receive buffers hold: the link takes them as it
        // gets to them, and every one is answered once, in order, with the image's status.
        {"a flood of Query Status",
         [](Driver& w, const Job& job) {
             const std::size_t from = w.Frames().size();
             std::vector<int> sent;
             for (int i = 0; i < 60; ++i) {
                 w.Send(rcon_client::kCommand, rcon_client::kQueryStatus, ImageQuery(job));
                 sent.push_back(w.Frames().back().message.sequence);
             }
             const auto answers = [&] {
                 std::vector<int> answered;
                 for (std::size_t i = from; i < w.Frames().size(); ++i) {
                     const Message& m = w.Frames()[i].message;
                     if (w.Frames()[i].sent || m.type != rcon_client::kResponse)
                         continue;
                     answered.push_back(m.sequence);
                     const auto status = rcon_client::ParseImageStatus(m.data);
                     EXPECT_TRUE(m.code == 0 && status && status->image_id == job.image_id);
                 }
                 return answered;
             };
             EXPECT_TRUE(w.RunUntil([&](const Message&) { return answers().size() >= 60; }, 200));
             w.Run(2); // nothing more comes
             EXPECT_EQ(answers(), sent) << w.Transcript(from);
             EXPECT_EQ(firmware_test::ConsoleTake().find("received frame dropped"),
                       std::string::npos);
             EXPECT_EQ(AnswerCode(w, rcon_client::kQueryStatus, ImageQuery(job)), 0);
         }},
        {"garbage between frames",
         [](Driver& w, const Job& job) {
             w.SendRaw({0x00, 0xFF, 0x7D, 0x7E, 0x01, 0x02, 0x7E, 0x7E, 0x55});
             w.SendRaw(Bytes(300, 0x41)); // a frame far too long, never closed
             w.SendRaw({0x7E});
             const auto answer = w.Request(rcon_client::kQueryStatus, ImageQuery(job));
             ASSERT_TRUE(answer);
             EXPECT_EQ(answer->code, 0);
         }},
        {"a disconnect mid-frame and a reconnect",
         [](Driver& w, const Job& job) {
             const Bytes frame = rcon_client::Frame(
                 rcon_client::Build(rcon_client::kCommand, rcon_client::kImgCancel, 99,
                                    rcon_client::U16(job.image_id)));
             w.SendRaw(Bytes(frame.begin(), frame.begin() + 6));
             w.Disconnect();
             w.Run(20);
             w.Connect();
             const auto answer = w.Request(rcon_client::kQueryStatus, ImageQuery(job));
             ASSERT_TRUE(answer);
             EXPECT_EQ(answer->code, 0);
         }},
    };
    std::uint16_t id = 0x0400;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Job job{++id};
        const std::size_t from = ws.Frames().size();
        ASSERT_TRUE(image_job::ImageStart(ws, job)) << ws.Transcript(from);
        row.misbehave(ws, job);
        JobClose(ws, job, before, {1});
        // None of it cancels the job: it runs on to its end.
        const std::vector<int> statuses = ImageStatuses(ws, from, job.image_id);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), MIC_IMAGE_CANCEL_IN_PROGRESS), 0);
        EXPECT_EQ(statuses.back(), MIC_IMAGE_IMAGE_COMPLETE) << ws.Transcript(from);
    }
}

// "Flush Start" during imaging cancels the image, and the flush completes; the flush has freed
// the image, so its "Img End" is refused as for an unknown image.
TEST(ImageJobBadInput, AFlushDuringImagingCancelsTheImageAndCompletes) {
    Driver ws;
    ws.Boot();
    ASSERT_TRUE(image_job::ProtocolNegotiate(ws));
    ASSERT_TRUE(image_job::FlushRun(ws));
    const Pools before = image_job::PoolsNow();
    const Job job;
    const std::size_t from = ws.Frames().size();
    ASSERT_TRUE(image_job::ImageStart(ws, job));
    ASSERT_TRUE(image_job::ImageWait(ws, job, MIC_IMAGE_IMAGING));
    const std::size_t flushed = ws.Frames().size();
    ASSERT_TRUE(image_job::FlushRun(ws)) << ws.Transcript(from) << firmware_test::ConsoleTake();
    // The cancelled image may complete before the flush does or after it.
    ASSERT_TRUE(Await(
        ws, flushed,
        [&](const Message& m) {
            return image_job::IsImageStatus(m, job.image_id, MIC_IMAGE_IMAGE_COMPLETE);
        },
        400));
    std::vector<int> statuses = ImageStatuses(ws, flushed, job.image_id);
    // A flush that ends after the image frees it: the image is inactive.
    if (statuses.size() == 3 && statuses.back() == MIC_IMAGE_INACTIVE)
        statuses.pop_back();
    EXPECT_EQ(statuses, (std::vector<int>{MIC_IMAGE_CANCEL_IN_PROGRESS, MIC_IMAGE_IMAGE_COMPLETE}))
        << ws.Transcript(from);
    JobClose(ws, job, before, {}, 39400, true);
}

} // namespace
