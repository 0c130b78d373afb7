// A flush and a plate image run by the MIC task against the real media
// scheduler and plot engine, every device simulated, in simulated time.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "media/mds/mds.h"
#include "support/firmware.h"
#include "support/firmware_task.h"
#include "workstation/mic/mic_peers.h"
#include "workstation/mic/mic_private.h"

namespace {

// Shared between the test body and F_Requester, which fills g_errors, while MIC updates the two
// status records it is handed.
MIC_ImageStatus g_image;
MIC_FlushStatus g_flush;
std::vector<u16> g_errors;

// A null message carries no error and is ignored; any other is read as an error code, kept in
// g_errors, then released.
void F_Requester(u8, MsgRecord* msg) {
    if (msg == nullptr)
        return;
    g_errors.push_back(MSG_ErrorMessageToError(msg));
    MSG_Release(msg);
}

// Runs `call` in a firmware task and hands back its status; 0xFFFF stays only if the call never
// ran.
u16 Call(const std::function<u16()>& call) {
    u16 status = 0xFFFF;
    firmware_test::InTask([&] { status = call(); });
    return status;
}

// Lets simulated time run a tick at a time until `done` holds, at most
// `ticks` ticks; answers whether it held.
bool AdvanceUntil(const std::function<bool()>& done, int ticks) {
    for (int i = 0; i < ticks && !done(); ++i)
        firmware_test::Advance(1);
    return done();
}

// Collects, in order, the text after each "(Index=0) State: " up to the end of its line; for
// "(Index=0) State: Load\r\n" it yields "Load". A last line without an end runs to the end of
// `out`.
std::vector<std::string> States(const std::string& out) {
    const std::string key = "(Index=0) State: ";
    std::vector<std::string> states;
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
        const std::size_t from = at + key.size();
        states.push_back(out.substr(from, out.find_first_of("\r\n", from) - from));
    }
    return states;
}

TEST(MicJobReal, AFlushThenAPlateImage) {
    firmware_test::Boot();
    // The job must run against the real media scheduler and plot engine, not fakes.
    ASSERT_EQ(g_mic_peers.media_load, MIC_REAL_PEERS.media_load);
    firmware_test::InTask([] {
        VBS_SubsystemLevelSet(MIC_SUBSYSTEM_ID, VBS_LEVEL_SERVICE);
        // Each status record needs its semaphore before MIC is handed the record.
        NU_Create_Semaphore(&g_image.semaphore, "TSTIMG", 1, NU_FIFO);
        NU_Create_Semaphore(&g_flush.semaphore, "TSTFLS", 1, NU_FIFO);
    });
    // Drops the boot output so the States checks later see only this test's lines.
    firmware_test::ConsoleTake();

    ASSERT_EQ(Call([] { return MIC_Flush(F_Requester, &g_flush); }), 0);
    // On a timeout the console output is printed to show where the flush stopped.
    ASSERT_TRUE(AdvanceUntil([] { return g_flush.status != MIC_FLUSH_ACTIVE; }, 2000))
        << firmware_test::ConsoleTake();
    EXPECT_EQ(g_flush.status, MIC_FLUSH_COMPLETE);
    EXPECT_EQ(g_flush.gui_state, MIC_GUI_FLUSH_COMPLETE);
    EXPECT_EQ(States(firmware_test::ConsoleTake()).back(), "Finish");
    ASSERT_EQ(Call([] { return MIC_FlushEnd(); }), 0);
    EXPECT_TRUE(g_errors.empty());

    MIC_ImageParams& p = g_mic.tasks[0].params;
    p.MediaType = 9;
    p.MediaLengthMscan = 660000;
    p.MediaLengthSscan = 762000;
    p.MediaThickness = 305;
    ASSERT_EQ(Call([] {
                  u8 task = 0xFF;
                  const u16 status = MIC_TaskReserve(&task);
                  return status != 0 ? status : MIC_ImageStart(task, F_Requester, &g_image);
              }),
              0);
    ASSERT_EQ(Call([] { return MIC_ImageParamsUpdate(0); }), 0);
    ASSERT_TRUE(AdvanceUntil(
        [] {
            // Stops on an error as well, so a failed job ends the wait early instead of running
            // out all 6000 ticks.
            return g_image.status == MIC_IMAGE_IMAGE_COMPLETE || g_image.status == MIC_IMAGE_ERROR;
        },
        6000))
        << firmware_test::ConsoleTake();
    EXPECT_EQ(g_image.status, MIC_IMAGE_IMAGE_COMPLETE);
    EXPECT_TRUE(g_errors.empty());
    EXPECT_EQ(g_image.percent_complete, 100);
    EXPECT_EQ(
        States(firmware_test::ConsoleTake()),
        (std::vector<std::string>{"Media check", "Reschedule check", "Preload", "Load", "Plot",
                                  "Post Plot check", "Unload", "Post Unload", "Finish"}));
    // After the unload the drum holds no medium.
    MDS_Arguments on_drum{};
    EXPECT_FALSE(MDS_DrumMediaArgumentsGet(&on_drum));
    EXPECT_EQ(Call([] { return MIC_ImageEnd(0); }), 0);
}

} // namespace
