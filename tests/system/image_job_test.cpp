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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/firmware.h"
#include "support/image_job.h"
#include "workstation/mic/mic.h"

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

    EXPECT_EQ(ImageStatuses(ws, 0, job.image_id),
              (std::vector<int>{MIC_IMAGE_IMAGE_STARTING, MIC_IMAGE_READY_FOR_SCSI_DATA,
                                MIC_IMAGE_IMAGING, MIC_IMAGE_EXPOSURE_COMPLETE,
                                MIC_IMAGE_IMAGE_COMPLETE}));
    // Busy with the flush, Ready, Active with the image, Ready after its end.
    EXPECT_EQ(SystemStatuses(ws, 0), (std::vector<int>{2, 1, 4, 1}));
    EXPECT_EQ(image_job::PoolsNow(), before) << image_job::ToString(image_job::PoolsNow());

    if (std::getenv("IMAGE_JOB_TRANSCRIPT_UPDATE") != nullptr) {
        std::ofstream(kTranscript, std::ios::binary) << transcript;
        GTEST_SKIP() << "transcript rewritten: " << kTranscript;
    }
    EXPECT_EQ(transcript, FileRead(kTranscript));
}

} // namespace
