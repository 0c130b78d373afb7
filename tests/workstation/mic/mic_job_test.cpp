// Image jobs run by the MIC task against the fake scheduler and plot engine
// (tests/support/mic_fakes.h), in simulated time.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/msg/msg.h"
#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"
#include "support/firmware_task.h"
#include "support/mic_fakes.h"
#include "workstation/gim/gim_private.h"
#include "workstation/mic/mic_peers.h"
#include "workstation/mic/mic_private.h"
#include "workstation/mpi/mpi.h"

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

// ---- Jobs of the MIC task -----------------------------------------------------------------------

// (status, GUI state) as a requester's record showed them.
using Shown = std::pair<u16, u16>;

// A requester of flushes and images: its status records and what its
// callback was handed. Three of them, each with its own callback, so that a
// replaced requester can be told from the new one.
struct Requester {
    MIC_ImageStatus image{};
    MIC_FlushStatus flush{};
    bool is_flush = false;
    std::vector<Shown> shown;
    std::vector<u16> errors;
};
Requester g_requesters[3];

template <int N> void F_Requester(u8, MsgRecord* msg) {
    Requester& r = g_requesters[N];
    if (msg != nullptr) {
        r.errors.push_back(static_cast<u16>(-F_Read(msg)));
        return;
    }
    r.shown.push_back(r.is_flush ? Shown{r.flush.status, r.flush.gui_state}
                                 : Shown{r.image.status, r.image.gui_state});
}
constexpr MIC_Callback REQUESTER[] = {F_Requester<0>, F_Requester<1>, F_Requester<2>};

u16 Call(const std::function<u16()>& call) {
    u16 status = 0xFFFF;
    firmware_test::InTask([&] { status = call(); });
    return status;
}

// Boots the default machine (one image task) or the dual-head one (two, in
// one group), with the MIC task's state lines on the console.
void JobBoot(bool dual = false) {
    if (dual)
        firmware_test::BootAfter(
            [] { return PRDCTPUTIL_OptionNvsSet(PRD_OPT_DUAL_HEAD, true) == 0; });
    else
        firmware_test::Boot();
    firmware_test::InTask([] {
        VBS_SubsystemLevelSet(MIC_SUBSYSTEM_ID, VBS_LEVEL_SERVICE);
        for (Requester& r : g_requesters) {
            NU_Create_Semaphore(&r.image.semaphore, "TSTIMG", 1, NU_FIFO);
            NU_Create_Semaphore(&r.flush.semaphore, "TSTFLS", 1, NU_FIFO);
        }
    });
    firmware_test::ConsoleTake();
}

// The states task `index` entered, in order, from the console lines since the last take.
std::vector<std::string> States(const std::string& out, int index = 0) {
    const std::string key = "(Index=" + std::to_string(index) + ") State: ";
    std::vector<std::string> states;
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
        const std::size_t from = at + key.size();
        states.push_back(out.substr(from, out.find_first_of("\r\n", from) - from));
    }
    return states;
}

u16 Flush(int requester) {
    Requester& r = g_requesters[requester];
    r.is_flush = true;
    return Call([&] { return MIC_Flush(REQUESTER[requester], &r.flush); });
}

// A flush run to its end and ended, so that images may start.
void FlushDone() {
    ASSERT_EQ(Flush(2), 0);
    ASSERT_EQ(g_requesters[2].flush.status, MIC_FLUSH_COMPLETE);
    ASSERT_EQ(Call([] { return MIC_FlushEnd(); }), 0);
    firmware_test::ConsoleTake();
}

// A manually loaded aluminium plate of the scheduler's default size.
void PlateParams(u8 task) {
    MIC_ImageParams& p = g_mic.tasks[task].params;
    p.MediaType = 9;
    p.CassetteNumber = 0;
    p.MediaCount = 1;
    p.MediaLengthMscan = 660000;
    p.MediaLengthSscan = 762000;
    p.MediaThickness = 305;
}

// Reserves the task and starts an image of requester `requester` on it.
u16 Start(u8 task, int requester) {
    Requester& r = g_requesters[requester];
    r.is_flush = false;
    return Call([&] {
        u8 reserved = 0xFF;
        const u16 status = MIC_TaskReserve(&reserved);
        if (status != 0)
            return status;
        EXPECT_EQ(reserved, task);
        return MIC_ImageStart(task, REQUESTER[requester], &r.image);
    });
}

// The kinds of the requests made since request `from`.
std::vector<Kind> Kinds(const mic_fakes::Peers& peers, std::size_t from = 0) {
    std::vector<Kind> kinds;
    for (std::size_t i = from; i < peers.Requests().size(); ++i)
        kinds.push_back(peers.Requests()[i].kind);
    return kinds;
}

std::size_t CallCount(const mic_fakes::Peers& peers, mic_fakes::CallKind kind) {
    std::size_t n = 0;
    for (const mic_fakes::Call& c : peers.Calls())
        n += c.kind == kind ? 1 : 0;
    return n;
}

bool DrumLoaded() {
    MDS_Arguments a{};
    return MDS_DrumMediaArgumentsGet(&a);
}

// A flush on an empty drum and one on a drum that holds a plate: the same
// states, the second one unloads the plate.
TEST(MicJobFlush, RunsItsStatesAndUnloadsWhatIsOnTheDrum) {
    JobBoot();
    mic_fakes::Peers peers;
    const std::vector<std::string> states = {"Plot stop",   "Plot init",    "MDH init",
                                             "Media check", "Unload check", "Plot init check",
                                             "Finish"};
    ASSERT_EQ(Flush(0), 0);
    EXPECT_EQ(States(firmware_test::ConsoleTake()), states);
    EXPECT_EQ(Kinds(peers),
              (std::vector<Kind>{Kind::PlotShutdown, Kind::PlotInit, Kind::MediaInit}));
    EXPECT_EQ(g_requesters[0].shown.back(), Shown(MIC_FLUSH_COMPLETE, MIC_GUI_FLUSH_COMPLETE));
    EXPECT_EQ(Call([] { return MIC_FlushEnd(); }), 0);
    EXPECT_EQ(g_mic.flush_complete, 1);

    peers.DrumLoad(mic_fakes::PlateArguments());
    ASSERT_TRUE(DrumLoaded());
    const std::size_t from = peers.Requests().size();
    ASSERT_EQ(Flush(1), 0);
    EXPECT_EQ(States(firmware_test::ConsoleTake()), states);
    EXPECT_EQ(Kinds(peers, from), (std::vector<Kind>{Kind::PlotShutdown, Kind::PlotInit,
                                                     Kind::MediaInit, Kind::Unload}));
    EXPECT_FALSE(DrumLoaded());
    EXPECT_EQ(g_requesters[1].flush.status, MIC_FLUSH_COMPLETE);
    EXPECT_TRUE(g_requesters[0].errors.empty());
}

// A failed flush posts a suspend with the single button "Resume"; once
// answered it starts again from "Plot stop".
TEST(MicJobFlush, AFailedFlushAsksToResumeAndStartsAgain) {
    JobBoot();
    mic_fakes::Peers peers;
    peers.Mode(Kind::MediaInit, Answer::Error, 38302);
    ASSERT_EQ(Flush(0), 0);
    EXPECT_EQ(States(firmware_test::ConsoleTake()),
              (std::vector<std::string>{"Plot stop", "Plot init", "MDH init", "Failed: Query Error",
                                        "Failed: suspend"}));
    ASSERT_NE(g_gim.head, GIM_SUSPEND_END);
    const GimSuspendElement suspend = g_gim.queue[g_gim.head];
    EXPECT_EQ(suspend.buttons, GIM_BUTTON_RESUME);
    EXPECT_EQ(suspend.error, 38302);
    EXPECT_EQ(g_requesters[0].flush.status, MIC_FLUSH_SUSPENDED);

    peers.Mode(Kind::MediaInit, Answer::AtOnce);
    firmware_test::InTask([&] { suspend.callback(suspend.id, GIM_BUTTON_RESUME); });
    const std::vector<std::string> again = States(firmware_test::ConsoleTake());
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.front(), "Plot stop");
    EXPECT_EQ(again.back(), "Finish");
    EXPECT_EQ(g_requesters[0].flush.status, MIC_FLUSH_COMPLETE);
    EXPECT_EQ(g_requesters[0].flush.gui_state, MIC_GUI_FLUSH_COMPLETE);
}

// A flush command while a flush runs: the new requester takes over the
// status and every later update; the old one hears nothing more.
TEST(MicJobFlush, ASecondFlushHijacksTheRunningOne) {
    JobBoot();
    mic_fakes::Peers peers;
    peers.Mode(Kind::PlotShutdown, Answer::Hold);
    ASSERT_EQ(Flush(0), 0);
    const std::size_t heard = g_requesters[0].shown.size();
    ASSERT_EQ(Flush(1), 0);
    EXPECT_NE(firmware_test::ConsoleTake().find("Flush currently running, hijacked by new flush"),
              std::string::npos);
    EXPECT_EQ(peers.Count(Kind::PlotShutdown), 1u);
    EXPECT_EQ(g_requesters[1].flush.status, MIC_FLUSH_ACTIVE);
    peers.Run(peers.Find(Kind::PlotShutdown));
    EXPECT_EQ(g_requesters[1].flush.status, MIC_FLUSH_COMPLETE);
    EXPECT_EQ(g_requesters[0].shown.size(), heard);
    EXPECT_EQ(Call([] { return MIC_FlushEnd(); }), 0);
}

// A flush while an image runs cancels the image and waits for it; a second
// flush during the wait replaces the held one, whose requester hears nothing.
TEST(MicJobFlush, AFlushDuringAnImageWaitsAndASecondOneReplacesIt) {
    JobBoot();
    mic_fakes::Peers peers;
    FlushDone();
    peers.Mode(Kind::Load, Answer::Never); // the cancel alone does not end it
    PlateParams(0);
    ASSERT_EQ(Start(0, 0), 0);
    const std::size_t load = peers.Find(Kind::Load);
    ASSERT_NE(load, mic_fakes::NONE);
    const std::size_t shutdowns = peers.Count(Kind::PlotShutdown);

    ASSERT_EQ(Flush(1), 0);
    std::string out = firmware_test::ConsoleTake();
    EXPECT_NE(out.find("Delayed flush while images are cancelling/flush ending"), std::string::npos)
        << out;
    EXPECT_EQ(g_requesters[0].image.status, MIC_IMAGE_CANCEL_IN_PROGRESS);
    EXPECT_EQ(CallCount(peers, mic_fakes::CallKind::MediaCancel), 1u);
    ASSERT_EQ(Flush(2), 0);
    out = firmware_test::ConsoleTake();
    EXPECT_NE(out.find("Releasing delayed flush, since new flush cmd arrived"), std::string::npos)
        << out;
    EXPECT_EQ(CallCount(peers, mic_fakes::CallKind::MediaCancel), 1u);
    EXPECT_EQ(peers.Count(Kind::PlotShutdown), shutdowns);

    // The load ends cancelled; the image finishes, then the flush held last runs.
    peers.Finish(load, MDS_ERR_CANCELLED);
    EXPECT_EQ(peers.Count(Kind::PlotShutdown), shutdowns + 1);
    EXPECT_EQ(g_requesters[2].flush.status, MIC_FLUSH_COMPLETE);
    EXPECT_TRUE(g_requesters[1].shown.empty());
    EXPECT_TRUE(g_requesters[1].errors.empty());
    EXPECT_EQ(g_requesters[0].image.status, MIC_IMAGE_INACTIVE); // ended by the flush
    EXPECT_EQ(g_mic.tasks[0].command, MIC_CMD_FLUSH);
}

// A plate image on an empty drum: the plate table's states in order, one
// load, one plot and one unload, each plot notification once, a success.
TEST(MicJobImage, APlateImageOnAnEmptyDrum) {
    JobBoot();
    mic_fakes::Peers peers;
    FlushDone();
    const std::size_t from = peers.Requests().size();
    PlateParams(0);
    ASSERT_EQ(Start(0, 0), 0);
    EXPECT_EQ(
        States(firmware_test::ConsoleTake()),
        (std::vector<std::string>{"Media check", "Reschedule check", "Preload", "Load", "Plot",
                                  "Post Plot check", "Unload", "Post Unload", "Finish"}));
    EXPECT_EQ(Kinds(peers, from), (std::vector<Kind>{Kind::Load, Kind::Plot, Kind::Unload}));
    const mic_fakes::Request& load = peers.Requests()[from];
    EXPECT_EQ(load.arguments.media_type, 9u);
    EXPECT_EQ(load.arguments.mainscan_mm, 660);
    EXPECT_EQ(load.arguments.subscan_um, 762000u);
    EXPECT_EQ(load.arguments.load_method, 1u);
    EXPECT_EQ(peers.Requests()[from + 2].instance, load.instance);
    EXPECT_FALSE(DrumLoaded());
    EXPECT_EQ(g_requesters[0].image.status, MIC_IMAGE_IMAGE_COMPLETE);
    EXPECT_EQ(g_requesters[0].image.gui_state, MIC_GUI_UNKNOWN);
    EXPECT_TRUE(g_requesters[0].errors.empty());
    EXPECT_EQ(Call([] { return MIC_ImageEnd(0); }), 0);
    EXPECT_EQ(g_mic.tasks[0].command, MIC_CMD_IDLE);
}

// What the requester sees as the scheduler and the plot engine report, one
// answer at a time; a suspend is shown and its resume brings back the pair
// of the last stage reported meanwhile. The plot engine hears each of its
// three notifications once.
TEST(MicJobImage, StatusAndGuiTranslation) {
    JobBoot();
    mic_fakes::Peers peers;
    FlushDone();
    peers.Mode(Kind::Load, Answer::Hold);
    peers.Mode(Kind::Plot, Answer::Hold);
    PlateParams(0);
    ASSERT_EQ(Start(0, 0), 0);
    const std::size_t load = peers.Find(Kind::Load);
    ASSERT_NE(load, mic_fakes::NONE);
    const Requester& r = g_requesters[0];
    EXPECT_EQ(Shown(r.image.status, r.image.gui_state),
              Shown(MIC_IMAGE_IMAGE_STARTING, MIC_GUI_LOAD_STARTED));

    struct Row {
        const char* what;
        Kind request; // the answer goes to the latest request of this kind
        long answer;  // a state; 0: the request's end; -1: the parameters update
        Shown want;
    };
    const Row rows[] = {
        {"load started", Kind::Load, 5306, {MIC_IMAGE_IMAGE_STARTING, MIC_GUI_LOAD_STARTED}},
        {"pick started", Kind::Load, 5329, {MIC_IMAGE_IMAGE_STARTING, MIC_GUI_PICK_STARTED}},
        {"suspended", Kind::Load, 5314, {MIC_IMAGE_SUSPENDED, MIC_GUI_SUSPENDED}},
        {"grabbed while suspended", Kind::Load, 5330, {MIC_IMAGE_SUSPENDED, MIC_GUI_SUSPENDED}},
        {"suspend cleared", Kind::Load, 5315, {MIC_IMAGE_IMAGE_STARTING, MIC_GUI_MEDIA_GRABBED}},
        {"parameters", Kind::Load, -1, {MIC_IMAGE_IMAGE_STARTING, MIC_GUI_MEDIA_GRABBED}},
        {"on drum", Kind::Load, 5307, {MIC_IMAGE_IMAGE_STARTING, MIC_GUI_MEDIA_GRABBED}},
        {"start plot", Kind::Load, 5309, {MIC_IMAGE_IMAGE_STARTING, MIC_GUI_EDGE_DETECT}},
        {"loaded", Kind::Load, 0, {MIC_IMAGE_IMAGE_STARTING, MIC_GUI_EDGE_DETECT}},
        {"edge setup", Kind::Plot, 5101, {MIC_IMAGE_IMAGE_STARTING, MIC_GUI_EDGE_DETECT}},
        {"edge found", Kind::Plot, 5103, {MIC_IMAGE_IMAGE_STARTING, MIC_GUI_EDGE_DETECT}},
        {"data wanted", Kind::Plot, 5104, {MIC_IMAGE_READY_FOR_SCSI_DATA, MIC_GUI_EDGE_DETECT}},
        {"imaging", Kind::Plot, 5105, {MIC_IMAGE_IMAGING, MIC_GUI_IMAGING}},
        {"exposed", Kind::Plot, 5106, {MIC_IMAGE_EXPOSURE_COMPLETE, MIC_GUI_EXPOSURE_COMPLETE}},
    };
    for (const Row& row : rows) {
        if (row.answer == -1) {
            ASSERT_EQ(Call([] { return MIC_ImageParamsUpdate(0); }), 0);
        } else {
            const std::size_t i = peers.Find(row.request, true);
            ASSERT_NE(i, mic_fakes::NONE) << row.what;
            if (row.answer == 0)
                peers.Finish(i);
            else
                peers.State(i, static_cast<u16>(row.answer));
        }
        EXPECT_EQ(Shown(r.image.status, r.image.gui_state), row.want) << row.what;
    }
    EXPECT_EQ(g_mic.tasks[0].params.MediaLengthMscan, 660000u); // untouched by the run
    std::vector<u32> events = peers.Events();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<u32>{1, 2, 3}));

    peers.Finish(peers.Find(Kind::Plot));
    EXPECT_EQ(Shown(r.image.status, r.image.gui_state),
              Shown(MIC_IMAGE_IMAGE_COMPLETE, MIC_GUI_UNKNOWN));
    EXPECT_EQ(peers.Events().size(), 3u);
}

// A plate that no job claims is unloaded before the new one is loaded, and
// the requester sees the pre-unload's GUI states.
TEST(MicJobImage, APlateNoJobClaimsIsPreUnloaded) {
    JobBoot();
    mic_fakes::Peers peers;
    FlushDone();
    const u16 left = peers.DrumLoad(mic_fakes::PlateArguments());
    ASSERT_NE(left, 0);
    peers.Mode(Kind::Unload, Answer::Hold);
    peers.Mode(Kind::Load, Answer::Hold);
    const std::size_t from = peers.Requests().size();
    PlateParams(0);
    ASSERT_EQ(Start(0, 0), 0);
    EXPECT_NE(firmware_test::ConsoleTake().find("(Index=0) Doing a pre-unload"), std::string::npos);
    ASSERT_EQ(Kinds(peers, from), (std::vector<Kind>{Kind::Unload, Kind::Load}));
    EXPECT_EQ(peers.Requests()[from].instance, left);
    peers.State(from, 5331);
    EXPECT_EQ(g_requesters[0].image.gui_state, MIC_GUI_UNLOAD_STARTED);
    peers.Run(from);
    EXPECT_FALSE(DrumLoaded());

    // As the scheduler would, the load goes on once the unload is done.
    peers.Mode(Kind::Unload, Answer::AtOnce);
    peers.Run(from + 1);
    EXPECT_EQ(Kinds(peers, from),
              (std::vector<Kind>{Kind::Unload, Kind::Load, Kind::Plot, Kind::Unload}));
    EXPECT_EQ(peers.Requests()[from + 3].instance, peers.Requests()[from + 1].instance);
    EXPECT_EQ(g_requesters[0].image.status, MIC_IMAGE_IMAGE_COMPLETE);
    EXPECT_FALSE(DrumLoaded());
}

// With NoPlot the plate is loaded and unloaded without a plot.
TEST(MicJobImage, NoPlotLoadsAndUnloadsOnly) {
    JobBoot();
    mic_fakes::Peers peers;
    FlushDone();
    const std::size_t from = peers.Requests().size();
    PlateParams(0);
    g_mic.tasks[0].params.NoPlot = 1;
    ASSERT_EQ(Start(0, 0), 0);
    EXPECT_EQ(Kinds(peers, from), (std::vector<Kind>{Kind::Load, Kind::Unload}));
    EXPECT_EQ(g_requesters[0].image.status, MIC_IMAGE_IMAGE_COMPLETE);
    EXPECT_FALSE(DrumLoaded());
}

// ---- Cancels, suspends and errors ---------------------------------------------------------------

// The suspend that task `task`'s machine posted, or null.
const GimSuspendElement* SuspendOf(u8 task) {
    const MIC_StateMachine* m = g_mic.tasks[task].machine;
    if (m == nullptr)
        return nullptr;
    for (const GimSuspendElement& e : g_gim.queue)
        if (e.callback != nullptr && e.id == m->suspend_id)
            return &e;
    return nullptr;
}

// The operator presses a button of a shown suspend, which the workstation
// side then takes down.
void Press(const GimSuspendElement* suspend, u32 button) {
    const u8 id = suspend->id;
    const GIM_SuspendCallback callback = suspend->callback;
    firmware_test::InTask([&] {
        GIM_SuspendRemove(id);
        callback(id, button);
    });
}

// Ends a job: its requester cancels if it has not, then ends the image.
void Finish(u8 task) {
    if (g_requesters[0].image.status != MIC_IMAGE_IMAGE_COMPLETE) {
        ASSERT_EQ(Call([task] { return MIC_ImageCancel(task); }), 0);
    }
    ASSERT_EQ(g_requesters[0].image.status, MIC_IMAGE_IMAGE_COMPLETE);
    ASSERT_EQ(Call([task] { return MIC_ImageEnd(task); }), 0);
    EXPECT_FALSE(DrumLoaded());
    g_requesters[0].shown.clear();
    g_requesters[0].errors.clear();
    firmware_test::ConsoleTake();
}

// A cancel in each phase of a plate job enters the cancel chain, which
// cancels what runs, takes a loaded plate off and finishes the job.
TEST(MicJobCancel, ACancelInEachPhase) {
    JobBoot();
    mic_fakes::Peers peers;
    FlushDone();
    struct Row {
        const char* phase;
        Answer load, plot, unload;
        int load_states; // of a held load, answered before the cancel
        std::size_t media_cancels, plot_cancels, unloads;
    };
    const Row rows[] = {
        {"loading", Answer::Hold, Answer::Hold, Answer::AtOnce, 0, 1, 0, 0},
        {"plotting while loading", Answer::Hold, Answer::Hold, Answer::AtOnce, 2, 1, 1, 1},
        {"plotting", Answer::AtOnce, Answer::Hold, Answer::AtOnce, 0, 0, 1, 1},
        {"unloading", Answer::AtOnce, Answer::AtOnce, Answer::Hold, 0, 0, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.phase);
        peers.Mode(Kind::Load, row.load);
        peers.Mode(Kind::Plot, row.plot);
        peers.Mode(Kind::Unload, row.unload);
        const std::size_t from = peers.Requests().size();
        const std::size_t calls = peers.Calls().size();
        PlateParams(0);
        ASSERT_EQ(Start(0, 0), 0);
        for (int i = 0; i < row.load_states; ++i)
            peers.Next(peers.Find(Kind::Load, true));
        firmware_test::ConsoleTake();

        ASSERT_EQ(Call([] { return MIC_ImageCancel(0); }), 0);
        const std::vector<Shown>& shown = g_requesters[0].shown;
        EXPECT_NE(std::find(shown.begin(), shown.end(),
                            Shown(MIC_IMAGE_CANCEL_IN_PROGRESS, MIC_GUI_UNLOAD_STARTED)),
                  shown.end());
        if (row.unload == Answer::Hold)
            peers.Run(peers.Find(Kind::Unload, true));
        EXPECT_EQ(States(firmware_test::ConsoleTake()),
                  (std::vector<std::string>{"Load cancel", "Reschedule cancel", "Plot cancel",
                                            "Unload cancel", "Finish"}));
        std::size_t media_cancels = 0;
        std::size_t plot_cancels = 0;
        for (std::size_t i = calls; i < peers.Calls().size(); ++i) {
            media_cancels += peers.Calls()[i].kind == mic_fakes::CallKind::MediaCancel ? 1 : 0;
            plot_cancels += peers.Calls()[i].kind == mic_fakes::CallKind::PlotCancel ? 1 : 0;
        }
        EXPECT_EQ(media_cancels, row.media_cancels);
        EXPECT_EQ(plot_cancels, row.plot_cancels);
        std::size_t unloads = 0;
        for (Kind k : Kinds(peers, from))
            unloads += k == Kind::Unload ? 1 : 0;
        EXPECT_EQ(unloads, row.unloads);
        Finish(0);
    }
}

// A failed job offers a suspend with the buttons that fit what is on the
// drum; any answer reports the error to the requester, who then cancels.
TEST(MicJobSuspend, AFailedJobIsSuspendedAndEachButtonLeadsToTheError) {
    JobBoot();
    mic_fakes::Peers peers;
    FlushDone();
    struct Row {
        const char* what;
        Kind failing;
        u32 buttons; // offered
        u32 press;
        u8 eject; // eject requested after the answer
    };
    const Row rows[] = {
        {"load fails, press Cancel", Kind::Load, GIM_BUTTON_CANCEL, GIM_BUTTON_CANCEL, 0},
        {"plot fails, press Eject", Kind::Plot, GIM_BUTTON_EJECT, GIM_BUTTON_EJECT, 1},
        {"plot fails, press Leave On", Kind::Plot, GIM_BUTTON_EJECT, GIM_BUTTON_LEAVE_ON, 0},
    };
    constexpr u16 FAILURE = 38301;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        peers.Mode(Kind::Load, Answer::AtOnce);
        peers.Mode(Kind::Plot, Answer::AtOnce);
        peers.Mode(row.failing, Answer::Error, FAILURE);
        PlateParams(0);
        ASSERT_EQ(Start(0, 0), 0);
        const std::vector<std::string> states = States(firmware_test::ConsoleTake());
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back(), "Error: suspend");
        const GimSuspendElement* suspend = SuspendOf(0);
        ASSERT_NE(suspend, nullptr);
        EXPECT_EQ(suspend->buttons, row.buttons);
        EXPECT_EQ(suspend->error, FAILURE);
        EXPECT_EQ(g_requesters[0].image.status, MIC_IMAGE_SUSPENDED);
        EXPECT_TRUE(g_requesters[0].errors.empty());

        Press(suspend, row.press);
        EXPECT_EQ(States(firmware_test::ConsoleTake()),
                  (std::vector<std::string>{"Error: wait cancel"}));
        EXPECT_EQ(g_mic.tasks[0].machine->media_flags->eject_requested, row.eject);
        EXPECT_EQ(g_requesters[0].errors, (std::vector<u16>{FAILURE}));
        EXPECT_EQ(g_requesters[0].image.status, MIC_IMAGE_ERROR);
        Finish(0);
    }
}

// Failures that a suspend cannot help (media released, handler task
// cancelled, no plates in the bay, scheduler command cancelled) reach the
// requester at once, without a suspend.
TEST(MicJobSuspend, NoSuspendForTheFourCodes) {
    JobBoot();
    mic_fakes::Peers peers;
    FlushDone();
    for (const u16 code : {40213, 40212, 40302, 38321}) {
        SCOPED_TRACE(code);
        peers.Mode(Kind::Load, Answer::Error, code);
        PlateParams(0);
        ASSERT_EQ(Start(0, 0), 0);
        EXPECT_EQ(SuspendOf(0), nullptr);
        EXPECT_EQ(g_gim.head, GIM_SUSPEND_END);
        EXPECT_EQ(g_requesters[0].errors, (std::vector<u16>{code}));
        EXPECT_EQ(g_requesters[0].image.status, MIC_IMAGE_ERROR);
        Finish(0);
    }
}

// A suspend that cannot be posted (the queue is full) does not keep the job
// in "Error: suspend": it goes on to report the error and wait for the cancel.
TEST(MicJobSuspend, AFullSuspendQueueGoesOnToTheError) {
    JobBoot();
    mic_fakes::Peers peers;
    FlushDone();
    firmware_test::InTask([] {
        for (u8 i = 0; i < GIM_SUSPEND_QUEUE_SIZE; ++i) {
            u8 id = 0;
            GIM_SuspendPost(&id, 0, 38301, GIM_BUTTON_RESUME, [](u8, u32) {});
        }
    });
    peers.Mode(Kind::Load, Answer::Error, 38301);
    PlateParams(0);
    ASSERT_EQ(Start(0, 0), 0);
    firmware_test::Advance(100);
    const std::vector<std::string> states = States(firmware_test::ConsoleTake());
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(std::count(states.begin(), states.end(), "Error: suspend"), 1);
    EXPECT_EQ(states.back(), "Error: wait cancel");
    EXPECT_EQ(g_requesters[0].errors, (std::vector<u16>{38301}));
    EXPECT_EQ(g_requesters[0].image.status, MIC_IMAGE_ERROR);
    Finish(0);
}

// With the query setting off a failed flush finishes at once: the requester
// gets the error, the flush never shows complete and cannot be ended.
TEST(MicJobFlush, AFailedFlushWithoutTheQueryReportsItsError) {
    JobBoot();
    mic_fakes::Peers peers;
    g_mic.query_after_failed_flush = 0;
    peers.Mode(Kind::MediaInit, Answer::Error, 38302);
    ASSERT_EQ(Flush(0), 0);
    EXPECT_EQ(States(firmware_test::ConsoleTake()),
              (std::vector<std::string>{"Plot stop", "Plot init", "MDH init", "Failed: Query Error",
                                        "Finish"}));
    EXPECT_EQ(g_requesters[0].errors, (std::vector<u16>{38302}));
    EXPECT_NE(g_requesters[0].flush.status, MIC_FLUSH_COMPLETE);
    EXPECT_EQ(Call([] { return MIC_FlushEnd(); }), MIC_ERR_FLUSH_INCOMPLETE);
    EXPECT_EQ(g_mic.flush_complete, 0);
    EXPECT_EQ(g_gim.head, GIM_SUSPEND_END);
}

// ---- Groups ------------------------------------------------------------------------------------

std::size_t HeldCount(u8 group) {
    std::size_t n = 0;
    for (const MsgRecord* m : g_mic.groups[group].held)
        n += m != nullptr ? 1 : 0;
    return n;
}

// A simultaneous group on two heads: the loading image loads the plate for
// both; the GROUP messages its load sends while the other image has not
// started are held, and handed to that image when it starts, which then
// plots on the same plate and, as the last image, unloads it.
TEST(MicJobGroup, MessagesForAnImageNotStartedYetAreHeldUntilItStarts) {
    JobBoot(true);
    mic_fakes::Peers peers;
    FlushDone();
    MsgPoolInfo pool{};
    MSG_PoolInfoGet(&pool);
    const MIC_GroupEntry entries[] = {{0, 1, 1}, {1, 2, 2}};
    ASSERT_EQ(MIC_GroupStart(0, 2, entries), 0);
    ASSERT_EQ(g_mic.groups[0].simultaneous, 1);
    const std::size_t from = peers.Requests().size();
    PlateParams(0);
    PlateParams(1);
    ASSERT_EQ(Start(0, 0), 0);
    EXPECT_EQ(Kinds(peers, from), (std::vector<Kind>{Kind::Load, Kind::Plot}));
    EXPECT_EQ(g_requesters[0].image.status, MIC_IMAGE_IMAGE_COMPLETE);
    EXPECT_EQ(HeldCount(0), 2u);
    EXPECT_TRUE(DrumLoaded()); // left for the group's other image

    ASSERT_EQ(Start(1, 1), 0);
    EXPECT_EQ(HeldCount(0), 0u);
    EXPECT_EQ(Kinds(peers, from),
              (std::vector<Kind>{Kind::Load, Kind::Plot, Kind::Plot, Kind::Unload}));
    EXPECT_EQ(peers.Requests()[from + 1].head, 1);
    EXPECT_EQ(peers.Requests()[from + 2].head, 2);
    EXPECT_EQ(peers.Requests()[from + 3].instance, peers.Requests()[from].instance);
    EXPECT_EQ(g_requesters[1].image.status, MIC_IMAGE_IMAGE_COMPLETE);
    EXPECT_FALSE(DrumLoaded());

    EXPECT_EQ(Call([] { return MIC_ImageEnd(0); }), 0);
    EXPECT_EQ(Call([] { return MIC_ImageEnd(1); }), 0);
    EXPECT_EQ(Call([] { return MIC_GroupEnd(0); }), 0);
    MsgPoolInfo after{};
    MSG_PoolInfoGet(&after);
    EXPECT_EQ(after.msg_free, pool.msg_free);
}

u32 Statistic(u16 key) {
    u32 value = 0;
    firmware_test::InTask([&] { PRM_ParameterGet(key, &value, sizeof value); });
    return value;
}

// A sequential group of blueline images on one head: the second image waits
// in "Preload" until the first has unloaded its plate, then runs its own.
TEST(MicJobGroup, ASequentialBluelineImageWaitsForThePreviousUnload) {
    JobBoot(true);
    mic_fakes::Peers peers;
    FlushDone();
    const MIC_GroupEntry entries[] = {{0, 1, 1}, {1, 1, 2}};
    ASSERT_EQ(MIC_GroupStart(0, 2, entries), 0);
    ASSERT_EQ(g_mic.groups[0].simultaneous, 0);
    for (u8 task = 0; task < 2; ++task) {
        PlateParams(task);
        g_mic.tasks[task].params.MediaType = MIC_MEDIA_BLUELINE;
    }
    peers.Mode(Kind::Load, Answer::Hold);
    const std::size_t from = peers.Requests().size();
    ASSERT_EQ(Start(0, 0), 0);
    ASSERT_EQ(Start(1, 1), 0);
    const std::string out = firmware_test::ConsoleTake();
    EXPECT_EQ(States(out, 1).back(), "Preload");
    EXPECT_EQ(Kinds(peers, from), (std::vector<Kind>{Kind::Load}));

    peers.Run(peers.Find(Kind::Load, true));
    EXPECT_EQ(g_requesters[0].image.status, MIC_IMAGE_IMAGE_COMPLETE);
    EXPECT_EQ(States(firmware_test::ConsoleTake(), 1).front(), "Load");
    peers.Run(peers.Find(Kind::Load, true));
    EXPECT_EQ(g_requesters[1].image.status, MIC_IMAGE_IMAGE_COMPLETE);
    EXPECT_EQ(Kinds(peers, from), (std::vector<Kind>{Kind::Load, Kind::Plot, Kind::Unload,
                                                     Kind::Load, Kind::Plot, Kind::Unload}));
    EXPECT_NE(peers.Requests()[from + 3].instance, peers.Requests()[from].instance);
    EXPECT_FALSE(DrumLoaded());
}

// ---- Statistics ---------------------------------------------------------------------------------

TEST(MicJobStatistics, SuccessTestErrorAndCancel) {
    JobBoot();
    mic_fakes::Peers peers;
    FlushDone();
    struct Row {
        const char* what;
        u8 test_plot;
        Answer plot;
        bool cancel; // while the plot runs
        u16 key;     // the one statistic that counts it
    };
    const Row rows[] = {
        {"success", 0, Answer::AtOnce, false, MIC_KEY_SUCCESS},
        {"test pattern", 1, Answer::AtOnce, false, MIC_KEY_TEST},
        {"error", 0, Answer::Error, false, MIC_KEY_ERROR},
        {"cancel", 0, Answer::Hold, true, MIC_KEY_CANCEL},
    };
    const u16 keys[] = {MIC_KEY_SUCCESS, MIC_KEY_ERROR, MIC_KEY_CANCEL, MIC_KEY_TEST};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        u32 before[4];
        for (int k = 0; k < 4; ++k)
            before[k] = Statistic(keys[k]);
        peers.Mode(Kind::Plot, row.plot, 38301);
        PlateParams(0);
        g_mic.tasks[0].params.TestPlot = row.test_plot;
        ASSERT_EQ(Start(0, 0), 0);
        if (const GimSuspendElement* suspend = SuspendOf(0))
            Press(suspend, GIM_BUTTON_EJECT);
        if (row.cancel) {
            ASSERT_EQ(Call([] { return MIC_ImageCancel(0); }), 0);
        }
        Finish(0);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(Statistic(keys[k]), before[k] + (keys[k] == row.key ? 1 : 0)) << keys[k];
    }
}

// ---- Bad starts ---------------------------------------------------------------------------------

// Image parameters from the workstation that cannot make a job: each start
// is refused with its code, nothing is taken and a good start still runs.
TEST(MicJobBadStart, RefusedStartsLeaveTasksMachinesAndPoolsFree) {
    JobBoot();
    mic_fakes::Peers peers;
    FlushDone();
    MsgPoolInfo pool{};
    MSG_PoolInfoGet(&pool);
    struct Row {
        const char* what;
        u8 type, count, cassette;
        u32 mainscan, subscan;
        u16 thickness;
        u32 media_index;
        u16 want;
    };
    const Row rows[] = {
        {"no media type", 0, 1, 0, 660000, 762000, 305, 0, MPI_ERR_INDEX_RANGE},
        {"type 0, empty slot", 0, 1, 0, 660000, 762000, 305, 3, MPI_ERR_BLANK_NAME},
        {"undefined proof type", 12, 1, 0, 660000, 762000, 305, 0, MPI_ERR_PROOF_TYPE},
        {"zero lengths", 9, 1, 0, 0, 0, 305, 0, MIC_ERR_PARAM_MISSING},
        {"unreadable bay", 9, 1, 9, 0, 0, 0, 0, PRD_NOT_APPLICABLE},
        {"two donors", 12, 2, 0, 660000, 762000, 305, 0, MIC_ERR_PARAM_INVALID},
    };
    for (const Row& row : rows) {
        MIC_ImageParams& p = g_mic.tasks[0].params;
        p.MediaType = row.type;
        p.MediaCount = row.count;
        p.CassetteNumber = row.cassette;
        p.MediaLengthMscan = row.mainscan;
        p.MediaLengthSscan = row.subscan;
        p.MediaThickness = row.thickness;
        p.MediaIndex = row.media_index;
        EXPECT_EQ(Start(0, 0), row.want) << row.what;
        EXPECT_EQ(g_mic.tasks[0].command, MIC_CMD_IDLE) << row.what;
        EXPECT_EQ(g_mic.machines[0].table, nullptr) << row.what;
        ASSERT_EQ(Call([] { return MIC_TaskFree(0); }), 0);
    }
    // Cancels and updates for an idle task are reported, not fatal.
    EXPECT_EQ(Call([] { return MIC_ImageCancel(0); }), 0);
    EXPECT_EQ(Call([] { return MIC_ImageParamsUpdate(0); }), 0);
    const std::string out = firmware_test::ConsoleTake();
    EXPECT_NE(out.find("(Index=0) Cancel failed"), std::string::npos) << out;
    EXPECT_NE(out.find("Parameters Update failed (Index=0)"), std::string::npos) << out;
    MsgPoolInfo after{};
    MSG_PoolInfoGet(&after);
    EXPECT_EQ(after.msg_free, pool.msg_free);
    EXPECT_TRUE(peers.Requests().size() == 3u); // the flush's only

    PlateParams(0);
    ASSERT_EQ(Start(0, 0), 0);
    EXPECT_EQ(g_requesters[0].image.status, MIC_IMAGE_IMAGE_COMPLETE);
}

} // namespace
