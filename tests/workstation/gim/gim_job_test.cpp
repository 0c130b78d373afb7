// A whole job over the workstation link, every device simulated: a flush, then a plate image
// with a test pattern followed through its unsolicited status to IMAGE_COMPLETE and ended.

#include <gtest/gtest.h>

#include <algorithm>

#include "workstation/gim/gim_fixture.h"

namespace {

using namespace gim_test;

// Lets the firmware run a tick at a time, collecting what it sends, until `done` holds for a
// message or `ticks` have passed.
template <class Done> bool RunUntil(std::vector<Message>& sent, Done done, int ticks) {
    for (int i = 0; i < ticks; ++i) {
        firmware_test::Advance(1);
        for (const Message& m : Take()) {
            sent.push_back(m);
            if (done(m))
                return true;
        }
    }
    return false;
}

TEST(GimJob, AFlushThenATestPatternImageToItsEnd) {
    BootDualHead();
    const auto flush_complete = [](const Message& m) {
        return m.type == rcon_client::kUnsolicited && m.code == 257 && !m.data.empty() &&
               m.data[0] == MIC_FLUSH_COMPLETE;
    };
    const Reply flush = Ask(rcon_client::kFlushStart);
    ASSERT_EQ(flush.code, 0);
    std::vector<Message> sent = flush.unsolicited;
    const bool flushed = std::any_of(sent.begin(), sent.end(), flush_complete) ||
                         RunUntil(sent, flush_complete, 3000);
    ASSERT_TRUE(flushed) << firmware_test::ConsoleTake();
    const Reply flush_end = Ask(rcon_client::kFlushEnd);
    ASSERT_EQ(flush_end.code, 0);

    Bytes list = kPlate;
    list.insert(list.end(), {19, 1, 2});
    const Reply start = Ask(kImgStart, ImgStart(0x0A0B, 1, kPlateEntries + 1, list));
    ASSERT_EQ(start.code, 0) << firmware_test::ConsoleTake();
    EXPECT_EQ(g_mic.tasks[0].params.TestPlot, 1);
    // The image waits for its final parameters: an empty Img Params gives them.
    const Reply params = Ask(kImgParams, {0x0A, 0x0B, 0, 12});
    ASSERT_EQ(params.code, 0);

    sent = start.unsolicited;
    sent.insert(sent.end(), params.unsolicited.begin(), params.unsolicited.end());
    const bool complete = RunUntil(
        sent,
        [](const Message& m) {
            return m.type == rcon_client::kUnsolicited && m.code == 256 && m.data.size() == 12 &&
                   (m.data[2] << 8 | m.data[3]) >= MIC_IMAGE_IMAGE_COMPLETE;
        },
        8000);
    ASSERT_TRUE(complete) << firmware_test::ConsoleTake();
    const Bytes& last = sent.back().data;
    EXPECT_EQ(last[0] << 8 | last[1], 0x0A0B);
    EXPECT_EQ(last[2] << 8 | last[3], MIC_IMAGE_IMAGE_COMPLETE);
    // Every change of the image's status reached the workstation, in order.
    std::vector<int> statuses;
    for (const Message& m : sent) {
        const int status = m.data.size() == 12 ? m.data[2] << 8 | m.data[3] : -1;
        if (m.type == rcon_client::kUnsolicited && m.code == 256 &&
            (statuses.empty() || statuses.back() != status))
            statuses.push_back(status);
    }
    // A test pattern asks the workstation for no data.
    EXPECT_EQ(statuses, (std::vector<int>{MIC_IMAGE_IMAGE_STARTING, MIC_IMAGE_IMAGING,
                                          MIC_IMAGE_EXPOSURE_COMPLETE, MIC_IMAGE_IMAGE_COMPLETE}));

    const Reply end = Ask(kImgEnd, {0x0A, 0x0B});
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(end.data, Bytes{1});
    EXPECT_EQ(Ask(kQueryStatus, {0x00, 0x01}).data, Bytes{1});
    EXPECT_EQ(Ask(kQueryImgAvail).data, Bytes{1});
}

} // namespace
