// Image jobs run by the MIC task against the fake scheduler and plot engine
// (tests/support/mic_fakes.h), in simulated time.

#include <gtest/gtest.h>

#include <vector>

#include "framework/msg/msg.h"
#include "support/firmware.h"
#include "support/firmware_task.h"
#include "support/mic_fakes.h"
#include "workstation/mic/mic_peers.h"

namespace {

using mic_fakes::Answer;
using mic_fakes::Kind;

// What a client callback was handed: states as they are, errors negative.
using Log = std::vector<long>;

long F_Read(MsgRecord* msg) {
    u16 type = 0;
    MSG_TypeGet(msg, &type);
    long value = 0;
    if (type == MSG_TYPE_STATE) {
        u16 state = 0;
        MSG_StateGet(msg, &state);
        value = state;
    } else {
        value = -static_cast<long>(MSG_ErrorMessageToError(msg));
    }
    MSG_Release(msg);
    return value;
}

u16 F_SchedulerClient(MsgRecord* msg, void* data) {
    static_cast<Log*>(data)->push_back(F_Read(msg));
    return 0;
}

void F_PlotClient(MsgRecord* msg, uword data) {
    reinterpret_cast<Log*>(data)->push_back(F_Read(msg));
}

// A scheduler request of the fakes with a fresh arguments record and
// instance; the callback may not have run when the call returns.
u16 F_Schedule(decltype(MIC_Peers::media_load) request, Log* log, u16* instance,
               u32 media_type = 9) {
    u16 status = 0xFFFF;
    firmware_test::InTask([&] {
        MDS_Arguments* a = nullptr;
        MDS_ArgumentsRequest(&a);
        MDS_ArgumentsDefaultsSet(a);
        a->media_type = media_type;
        if (*instance == 0)
            MDS_MediaInstanceAllocate(instance);
        status = request(log, F_SchedulerClient, *instance, a);
        EXPECT_TRUE(log->empty()) << "answered before the call returned";
    });
    return status;
}

// The fakes answer like the real peers: from their own task, in order, and a
// load puts its medium on the drum where an unload takes it off.
TEST(MicFakes, LoadAndUnloadAnswerInOrderAndChangeTheDrum) {
    firmware_test::Boot();
    mic_fakes::Peers peers;
    Log log;
    u16 instance = 0;
    ASSERT_EQ(F_Schedule(g_mic_peers.media_load, &log, &instance), 0);
    EXPECT_EQ(log, (Log{5306, 5307, 5309, 1}));
    MDS_Arguments on_drum{};
    EXPECT_TRUE(MDS_DrumMediaArgumentsGet(&on_drum));
    EXPECT_EQ(on_drum.media_type, 9u);
    u16 drum_instance = 0;
    EXPECT_EQ(MDS_DrumMediaInstanceGet(&drum_instance), 0);
    EXPECT_EQ(drum_instance, instance);
    ASSERT_EQ(peers.Count(Kind::Load), 1u);
    EXPECT_EQ(peers.Requests()[0].instance, instance);
    EXPECT_EQ(peers.Requests()[0].arguments.media_type, 9u);

    log.clear();
    ASSERT_EQ(F_Schedule(g_mic_peers.media_unload, &log, &instance), 0);
    EXPECT_EQ(log, (Log{5308, 1}));
    EXPECT_FALSE(MDS_DrumMediaArgumentsGet(&on_drum));
    EXPECT_NE(MDS_DrumMediaInstanceGet(&drum_instance), 0);
}

TEST(MicFakes, HeldRefusedFailingAndCancelledRequests) {
    firmware_test::Boot();
    mic_fakes::Peers peers;
    peers.Mode(Kind::Plot, Answer::Hold);
    Log plot;
    MPC_ProgressRecord progress{};
    u16 status = 0xFFFF;
    firmware_test::InTask([&] {
        status = g_mic_peers.plot_start(1, nullptr, &progress, reinterpret_cast<uword>(&plot),
                                        F_PlotClient);
    });
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(plot.empty());
    const std::size_t p = peers.Find(Kind::Plot);
    peers.Next(p);
    EXPECT_EQ(plot, (Log{5101}));
    peers.Run(p);
    EXPECT_EQ(plot, (Log{5101, 5104, 5105, 5106, 1}));
    EXPECT_EQ(progress.percent, 100);

    // A held load ends with 38321 when cancelled; later cancels find nothing.
    peers.Mode(Kind::Load, Answer::Hold);
    Log load;
    u16 instance = 0;
    ASSERT_EQ(F_Schedule(g_mic_peers.media_load, &load, &instance), 0);
    peers.Next(peers.Find(Kind::Load));
    firmware_test::InTask([&] { status = g_mic_peers.media_cancel(instance); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(load, (Log{5306, -38321}));
    firmware_test::InTask([&] { status = g_mic_peers.media_cancel(instance); });
    EXPECT_EQ(status, MDS_ERR_NOTHING_TO_CANCEL);
    firmware_test::InTask([&] { status = g_mic_peers.plot_cancel(1); });
    EXPECT_EQ(status, MPC_ERR_CANCEL_IGNORED);

    // Refused requests are not answered; failing ones answer their error.
    peers.Mode(Kind::Unload, Answer::Refuse, 38357);
    Log unload;
    instance = 0;
    EXPECT_EQ(F_Schedule(g_mic_peers.media_unload, &unload, &instance), 38357);
    peers.Mode(Kind::MediaInit, Answer::Error, 38302);
    Log init;
    EXPECT_EQ(F_Schedule(g_mic_peers.media_init, &init, &instance), 0);
    EXPECT_TRUE(unload.empty());
    EXPECT_EQ(init, (Log{-38302}));

    // A plot engine event is recorded and answers what the test chose.
    peers.EventStatus(38117);
    firmware_test::InTask([&] { status = g_mic_peers.plot_event(1, 3, nullptr); });
    EXPECT_EQ(status, 38117);
    EXPECT_EQ(peers.Events(), (std::vector<u32>{3}));
}

} // namespace
