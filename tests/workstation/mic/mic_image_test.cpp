// The image steps against the fake scheduler and plot engine: the requests they send with their
// flags and user arguments, their rollback when a request is refused, the events and GROUP
// messages they post, the operator suspends with their buttons and answers, and the cancel chain.
// Each step runs in the test's task, which reads what the step posted to "MICCRQ" before the MIC
// task can; every fake request is held, so no answer reaches the image control.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "framework/msg/msg.h"
#include "media/mdh/mdh.h"
#include "media/mds/mds.h"
#include "media/mds/mds_private.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"
#include "support/firmware_task.h"
#include "support/mic_fakes.h"
#include "workstation/gim/gim_private.h"
#include "workstation/mic/mic_args.h"
#include "workstation/mic/mic_steps.h"
#include "workstation/mpi/mpi_private.h"

namespace {

using mic_fakes::Answer;
using mic_fakes::Kind;

// Status the fakes hand back for a request set to Answer::Refuse; tests compare each step's result
// with it.
constexpr u16 REFUSED = 38999;

// Boots the firmware with a predicate that sets the dual head option in NVS and reports success
// when that call returns 0, then takes the console. Every test calls this before it touches g_mic
// or the fakes.
void Boot() {
    firmware_test::BootAfter([] { return PRDCTPUTIL_OptionNvsSet(PRD_OPT_DUAL_HEAD, true) == 0; });
    firmware_test::ConsoleTake();
}

// Fakes whose requests are all taken and held.
struct HeldPeers : mic_fakes::Peers {
    // Puts all six request kinds on Hold. Each request a step sends is recorded but never
    // answered, so the flags a step raises stay raised for the checks that follow. A test that
    // needs a refusal switches one kind to Refuse and back to Hold.
    HeldPeers() {
        for (Kind k : {Kind::MediaInit, Kind::Load, Kind::Unload, Kind::Plot, Kind::PlotInit,
                       Kind::PlotShutdown})
            Mode(k, Answer::Hold);
    }
};

// What a requester's callback was handed: 0 for a status change, else the error's code.
std::vector<u16> g_callbacks;

// Records 0 when the callback gets no message, else the error code read from it. The message is
// released only after its code is read, so the callback hands no message back to the pool unread.
void Requester(u8, MsgRecord* message) {
    g_callbacks.push_back(message == nullptr ? 0 : MSG_ErrorMessageToError(message));
    if (message != nullptr)
        MSG_Release(message);
}

// One status record per task index. Job indexes it with the same index as g_mic.tasks, so Job's
// index must stay below 4.
MIC_ImageStatus g_status[4];

// An image on task `index` with its machine on the plate (or, for type 12, proof) table, as the
// image start leaves it. Its command stays idle so that the MIC task never steps the machine
// itself: the test runs each step.
MIC_TaskParams* Job(u8 index, u8 type = 1) {
    // The semaphore and the state machine are made through firmware_test::InTask. The callback,
    // status pointer and media params are then plain writes from the test. The fixed lengths,
    // thickness and a count and index of 1 give each test the same job.
    MIC_TaskParams* task = &g_mic.tasks[index];
    firmware_test::InTask([&] {
        NU_Create_Semaphore(&g_status[index].semaphore, "TSTIMG", 1, NU_FIFO);
        MICCORE_StateMachineAlloc(&task->machine);
        // A proof donor job runs on MIC_ProofTable and every other type on MIC_PlateTable. The
        // steps read the table through the machine.
        task->machine->table = type == MIC_MEDIA_PROOF_DONOR ? MIC_ProofTable : MIC_PlateTable;
    });
    task->callback = Requester;
    task->image_status = &g_status[index];
    MIC_ImageParams& p = task->params;
    p.MediaType = type;
    p.MediaLengthMscan = 1030000;
    p.MediaLengthSscan = 800000;
    p.MediaThickness = 300;
    p.MediaCount = 1;
    p.MediaIndex = 1;
    return task;
}

// Tasks `first` and `second` as the images of group 0 (two on one head: sequential).
void GroupJoin(u8 type, bool sequential) {
    // The second image goes on the master head when sequential and on the next head when not. The
    // group start runs in a task. status starts at 0xFFFF, so a start that never ran fails the
    // assert. Because ASSERT_EQ sits in a void helper, a failure returns only from this helper,
    // and the calling test goes on.
    const u8 head = g_mic.master_head_id;
    const MIC_GroupEntry entries[] = {
        {0, head, 1},
        {1, static_cast<u8>(sequential ? head : head + 1), 2},
    };
    u16 status = 0xFFFF;
    firmware_test::InTask([&] { status = MIC_GroupStart(0, 2, entries); });
    ASSERT_EQ(status, 0);
    // The jobs are built only after the group start succeeds. Each is then marked as a member of
    // group 0 on the head its entry names, which is the state the group steps read.
    for (u8 i = 0; i < 2; ++i) {
        MIC_TaskParams* task = Job(i, type);
        task->in_group = 1;
        task->group = 0;
        task->head_id = entries[i].head_id;
    }
}

// A GROUP message as it was posted.
struct Group {
    // One parsed GROUP message. The defaulted equality lets tests compare whole vectors of these
    // against expected lists.
    u32 group, events, action;
    bool operator==(const Group&) const = default;
};

// What one step returned and posted.
struct Posted {
    // Starts at 0xFFFF in Step, so a step that never ran can't pass a check for 0.
    u16 status;
    std::vector<u32> events; // EVENT messages for the task's machine
    std::vector<Group> groups;
    u32 others; // messages of any other kind or for another machine
};

// Runs one step inside a firmware task and drains g_mic.queue without suspending until it is
// empty. Each message is sorted in a fixed order. A WAKEUP is dropped. An EVENT goes to events
// only if its magic matches this task's machine. A GROUP message goes to groups. Anything else,
// including an event for another machine, is counted in others. Every drained message is released,
// so pool counts after Step show only what the step itself keeps.
Posted Step(MIC_StepFunction step, u32 argument, MIC_TaskParams* task) {
    Posted run{0xFFFF, {}, {}, 0};
    firmware_test::InTask([&] {
        // The MIC task waits on its queue: a WAKEUP hands it something to do, so that what the
        // step posts stays on the queue until this task has read it.
        MsgRecord* wakeup = nullptr;
        MSG_Request(&wakeup);
        MSG_StateSetup(wakeup, MIC_STATE_WAKEUP, 0xFFFFFFFF, 0);
        MSG_Send(wakeup, &g_mic.queue);
        // The step runs after the WAKEUP is sent. Whatever it posts lands behind that WAKEUP in
        // the queue, and the loop below reads it.
        run.status = step(argument, task);
        UNSIGNED word = 0;
        UNSIGNED actual = 0;
        // NU_NO_SUSPEND makes the receive fail at once on an empty queue, which ends the loop
        // instead of blocking the test.
        while (NU_Receive_From_Queue(&g_mic.queue, &word, 1, &actual, NU_NO_SUSPEND) ==
               NU_SUCCESS) {
            auto* message = reinterpret_cast<MsgRecord*>(word);
            u8 magic = 0;
            u32 events = 0;
            Group group{};
            u16 state = 0;
            if (MSG_StateGet(message, &state) == 0 && state == MIC_STATE_WAKEUP)
                ; // the MIC task was busy: its WAKEUP is ours
            else if (MICUTIL_MsgEventParse(message, &magic, &events) == 0 &&
                     magic == task->machine->magic)
                run.events.push_back(events);
            else if (MICUTIL_MsgGroupParse(message, &group.group, &group.events, &group.action) ==
                     0)
                run.groups.push_back(group);
            else
                ++run.others;
            MSG_Release(message);
        }
    });
    return run;
}

// The user argument a request carries.
struct UserArg {
    u8 magic;
    u32 events;
    MDS_Arguments* arguments;
    u32 type;
    u8* running;
    u8* loaded;
};

// A scheduler request carries its message in mds_data. When that is null, the message is taken
// from mpc_data. If the parse fails, the EXPECT records the failure and the zeroed UserArg is
// returned, so later checks fail too instead of crashing.
UserArg UserArgOf(const mic_fakes::Request& r) {
    const auto* message = static_cast<const MsgRecord*>(
        r.mds_data != nullptr ? r.mds_data : reinterpret_cast<void*>(r.mpc_data));
    UserArg u{};
    EXPECT_EQ(MICUTIL_MsgUserArgParse(message, &u.magic, &u.events, &u.arguments, &u.type,
                                      &u.running, &u.loaded),
              0);
    return u;
}

struct Pools {
    u16 messages;
    u16 arguments;
    bool operator==(const Pools&) const = default;
};

// Takes the free message count and the free arguments record count. The media and sequence counts
// are read but dropped. Tests compare a snapshot from before a step with one from after it, to
// show what a step returned or kept.
Pools PoolsFree() {
    Pools p{};
    MsgPoolInfo info{};
    MSG_PoolInfoGet(&info);
    p.messages = info.msg_free;
    u16 media = 0, sequences = 0;
    MDSCORE_PoolFreeCountGet(&media, &sequences, &p.arguments);
    return p;
}

// Has the fakes put a plate on the drum and returns the instance they gave it. Tests use that
// value to check which instance an unload names.
u16 DrumPlate(mic_fakes::Peers& peers) {
    return peers.DrumLoad(mic_fakes::PlateArguments(MDS_MEDIA_PLATE));
}

// Scans the GIM suspend queue for a live entry with this id. An entry with a null callback is not
// live. nullptr means no such suspend, which tests use to see that one was removed.
const GimSuspendElement* Suspend(u8 id) {
    for (const GimSuspendElement& e : g_gim.queue) {
        if (e.callback != nullptr && e.id == id)
            return &e;
    }
    return nullptr;
}

// ---- Loads and unloads --------------------------------------------------------------------------

TEST(MicImageLoad, APlateIsLoadedWithItsArgumentsFlagsAndUserArgument) {
    Boot();
    HeldPeers peers;
    MIC_TaskParams* task = Job(0);
    task->params.SlOverImpression = 1000;
    MIC_MediaFlags& flags = *task->machine->media_flags;

    // The bits 0x2000 are what the load's user argument must carry back. With Load on Hold, the
    // request stays open after the step returns.
    const Posted run = Step(MICIMAGE_Load, 0x2000, task);
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(run.events.empty()) << "the load's end posts the bits";
    ASSERT_EQ(peers.Requests().size(), 1u);
    const mic_fakes::Request& load = peers.Requests()[0];
    EXPECT_EQ(load.kind, Kind::Load);
    EXPECT_NE(load.instance, 0);
    // The flags take the instance of the request that was sent. A later cancel or unload of this
    // load reads it from there.
    EXPECT_EQ(flags.plate_instance, load.instance);
    EXPECT_EQ(flags.plate_load_running, 1);
    EXPECT_EQ(load.arguments.media_type, 1u);
    EXPECT_EQ(load.arguments.repeat_length, 1036283u);
    // The user argument links the request back to this machine. It holds the machine's magic, the
    // step's bits, the same arguments record the request was sent with, and the addresses of this
    // job's plate running and loaded flags.
    const UserArg u = UserArgOf(load);
    EXPECT_EQ(u.magic, task->machine->magic);
    EXPECT_EQ(u.events, 0x2000u);
    EXPECT_EQ(u.arguments, load.arguments_);
    EXPECT_EQ(u.type, MIC_USERARG_LOAD);
    EXPECT_EQ(u.running, &flags.plate_load_running);
    EXPECT_EQ(u.loaded, &flags.plate_loaded);

    // A plate already loaded reports the load started (which "Load" waits for), then the bits.
    flags.plate_loaded = 1;
    const Posted loaded = Step(MICIMAGE_Load, 0x2000, task);
    EXPECT_EQ(loaded.events, (std::vector<u32>{MIC_EVENT_LOAD_STARTED, 0x2000}));
    EXPECT_EQ(peers.Requests().size(), 1u);
}

TEST(MicImageLoad, AnUnclaimedPlateIsPreUnloadedBeforeTheLoad) {
    Boot();
    HeldPeers peers;
    const u16 old = DrumPlate(peers);
    MIC_TaskParams* task = Job(0);
    task->params.unload_method = 1;
    MIC_MediaFlags& flags = *task->machine->media_flags;
    // DrumPlate ran before the job existed. At that point no job's flags claimed the plate, which
    // is what makes it unclaimed here.
    firmware_test::ConsoleTake();

    // One step sends two requests: first the unload of the old drum instance, then the plate load.
    // Its flags keep the unload's instance in preunload_instance.
    const Posted run = Step(MICIMAGE_Load, 0x2000, task);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(peers.Requests().size(), 2u);
    const mic_fakes::Request& unload = peers.Requests()[0];
    EXPECT_EQ(unload.kind, Kind::Unload);
    EXPECT_EQ(unload.instance, old);
    EXPECT_EQ(flags.preunload_instance, old);
    EXPECT_EQ(unload.arguments.load_method, MDS_LOAD_MANUAL); // unload method 1
    EXPECT_EQ(unload.arguments.bay, 0);
    const UserArg u = UserArgOf(unload);
    // The pre-unload carries no event bits and no loaded flag, unlike the unload step, which
    // carries the step's bits and plate_loaded.
    EXPECT_EQ(u.events, 0u);
    EXPECT_EQ(u.type, MIC_USERARG_UNLOAD);
    EXPECT_EQ(u.running, &flags.plate_unload_running);
    EXPECT_EQ(u.loaded, nullptr);
    EXPECT_EQ(flags.plate_unload_running, 0) << "the pre-unload's end clears it";
    EXPECT_EQ(peers.Requests()[1].kind, Kind::Load);
    EXPECT_NE(flags.plate_instance, old);

    // A plate that a running job claims stays for it.
    MIC_TaskParams* other = Job(1);
    other->machine->media_flags->plate_loaded = 1;
    flags = MIC_MediaFlags{};
    ASSERT_EQ(Step(MICIMAGE_Load, 0x2000, task).status, 0);
    ASSERT_EQ(peers.Requests().size(), 3u);
    EXPECT_EQ(peers.Requests()[2].kind, Kind::Load);
}

TEST(MicImageRequests, ARefusedRequestIsRolledBack) {
    Boot();
    // Proof type 0 for the donor.
    std::strcpy(MPIPROOF_Types[0].name, "Std");
    MPIPROOF_Types[0].receiver_mainscan = 762;
    MPIPROOF_Types[0].receiver_subscan = 559;
    MPIPROOF_Types[0].receiver_thickness = 102;
    HeldPeers peers;
    MIC_TaskParams* task = Job(0);
    MIC_MediaFlags& flags = *task->machine->media_flags;
    struct Case {
        const char* what;
        Kind kind;
        MIC_StepFunction step;
        std::function<void()> before;
        u8* flag;      // must be clear afterwards
        u16* instance; // must be 0 afterwards (null: not looked at)
    };
    // Each case names the request kind to refuse and the step that sends it. It also names the
    // running flag that must be clear afterwards and the instance that must be 0. The plate unload
    // case first puts a plate on the drum, so the unload has something to send.
    const Case cases[] = {
        {"plate load", Kind::Load, MICIMAGE_Load, [] {}, &flags.plate_load_running,
         &flags.plate_instance},
        {"plot", Kind::Plot, MICIMAGE_Plot, [] {}, &task->machine->plot_command_running, nullptr},
        {"media init", Kind::MediaInit, MICIMAGE_MediaInit, [] {}, &g_mic.media_init_running,
         &flags.plate_instance},
        {"plot init", Kind::PlotInit, MICIMAGE_PlotInit, [] {}, &g_mic.plot_init_running, nullptr},
        {"plot shutdown", Kind::PlotShutdown, MICIMAGE_PlotStop, [] {}, nullptr, nullptr},
        {"plate unload", Kind::Unload, MICIMAGE_Unload, [&] { DrumPlate(peers); },
         &flags.plate_unload_running, nullptr},
        {"donor load", Kind::Load, MICIMAGE_DonorLoad, [] {}, &flags.donor_load_running,
         &flags.donor_instance},
    };
    // The cases share one task and its flags, so each must leave its flag and instance at rest for
    // the next. The kind is set back to Hold because Load appears in two cases.
    for (const Case& c : cases) {
        c.before();
        peers.Mode(c.kind, Answer::Refuse, REFUSED);
        const Pools before = PoolsFree();
        const Posted run = Step(c.step, 0x100, task);
        EXPECT_EQ(run.status, REFUSED) << c.what;
        EXPECT_TRUE(run.events.empty()) << c.what;
        // Equal pool counts show that the refused request's message and arguments record went back
        // to their pools.
        EXPECT_EQ(PoolsFree(), before) << c.what;
        if (c.flag != nullptr) {
            EXPECT_EQ(*c.flag, 0) << c.what;
        }
        if (c.instance != nullptr) {
            EXPECT_EQ(*c.instance, 0) << c.what;
        }
        peers.Mode(c.kind, Answer::Hold);
    }
}

TEST(MicImageRequests, ATakenPreUnloadKeepsItsRecordsWhenTheLoadIsRefused) {
    Boot();
    HeldPeers peers;
    DrumPlate(peers);
    MIC_TaskParams* task = Job(0);
    MIC_MediaFlags& flags = *task->machine->media_flags;
    peers.Mode(Kind::Load, Answer::Refuse, REFUSED);
    const Pools before = PoolsFree();
    // The unload is held while the load is refused. The step returns the refusal, but only the
    // load is rolled back.
    const Posted run = Step(MICIMAGE_Load, 0x2000, task);
    EXPECT_EQ(run.status, REFUSED);
    ASSERT_EQ(peers.Count(Kind::Unload), 1u);
    // The pre-unload owns one message and one arguments record until its end.
    EXPECT_EQ(PoolsFree(), (Pools{static_cast<u16>(before.messages - 1),
                                  static_cast<u16>(before.arguments - 1)}));
    EXPECT_EQ(flags.plate_load_running, 0);
    EXPECT_EQ(flags.plate_instance, 0);

    // A refused pre-unload sends no load.
    peers.Mode(Kind::Unload, Answer::Refuse, REFUSED);
    peers.Mode(Kind::Load, Answer::Hold);
    const Pools again = PoolsFree();
    const std::size_t loads = peers.Count(Kind::Load);
    EXPECT_EQ(Step(MICIMAGE_Load, 0x2000, task).status, REFUSED);
    EXPECT_EQ(peers.Count(Kind::Load), loads);
    EXPECT_EQ(PoolsFree(), again);
}

TEST(MicImageUnload, TheDrumsInstanceWinsAndAnEmptyDrumFailsTheUnload) {
    Boot();
    HeldPeers peers;
    const u16 on_drum = DrumPlate(peers);
    MIC_TaskParams* task = Job(0);
    MIC_MediaFlags& flags = *task->machine->media_flags;
    // The flags claim instance 5, but the request names the instance on the drum, and the flags
    // are overwritten with it.
    flags.plate_instance = 5;
    flags.plate_loaded = 1;
    task->params.unload_method = 2;

    ASSERT_EQ(Step(MICIMAGE_Unload, 0x100, task).status, 0);
    ASSERT_EQ(peers.Count(Kind::Unload), 1u);
    const mic_fakes::Request& unload = peers.Requests()[0];
    EXPECT_EQ(unload.instance, on_drum);
    EXPECT_EQ(flags.plate_instance, on_drum);
    EXPECT_EQ(flags.plate_unload_running, 1);
    // unload_method 2 gives an automatic unload to bay 1, where method 1 in the pre-unload test
    // gave a manual one to bay 0.
    EXPECT_EQ(unload.arguments.load_method, MDS_LOAD_AUTOMATIC); // unload method 2
    EXPECT_EQ(unload.arguments.bay, 1);
    const UserArg u = UserArgOf(unload);
    EXPECT_EQ(u.events, 0x100u);
    EXPECT_EQ(u.running, &flags.plate_unload_running);
    EXPECT_EQ(u.loaded, &flags.plate_loaded);

    // Nothing on the drum: the flags take instance 0 and the step fails with nothing kept.
    firmware_test::InTask([] { MDH_EngineMediaKindSet(0); });
    flags.plate_unload_running = 0;
    flags.plate_instance = 5;
    const Pools before = PoolsFree();
    EXPECT_EQ(Step(MICIMAGE_Unload, 0x100, task).status, MDS_ERR_NOT_LOADED);
    EXPECT_EQ(flags.plate_instance, 0);
    EXPECT_EQ(flags.plate_unload_running, 0);
    EXPECT_EQ(PoolsFree(), before);
    EXPECT_EQ(peers.Count(Kind::Unload), 1u);
}

// ---- Plot ---------------------------------------------------------------------------------------

TEST(MicImagePlot, PlotStartsOnTheJobsHeadUnlessNoPlot) {
    Boot();
    HeldPeers peers;
    MIC_TaskParams* task = Job(0);
    // With NoPlot the step sends no plot request and posts its own bits at once, as if the plot
    // were done.
    task->params.NoPlot = 1;
    EXPECT_EQ(Step(MICIMAGE_Plot, 0x10000, task).events, std::vector<u32>{0x10000});
    EXPECT_EQ(peers.Count(Kind::Plot), 0u);

    task->params.NoPlot = 0;
    const Posted run = Step(MICIMAGE_Plot, 0x10000, task);
    ASSERT_EQ(run.status, 0);
    // An event without bits, so that the plot notifications go out at once.
    EXPECT_EQ(run.events, std::vector<u32>{0});
    ASSERT_EQ(peers.Count(Kind::Plot), 1u);
    const mic_fakes::Request& plot = peers.Requests()[0];
    // The request uses the job's head, the job's image params by address, and the progress field
    // of the job's image status, so the engine's progress lands in that status record.
    EXPECT_EQ(plot.head, task->head_id);
    EXPECT_EQ(plot.image_params, &task->params);
    EXPECT_EQ(static_cast<void*>(plot.progress), &task->image_status->percent_complete);
    EXPECT_EQ(task->machine->plot_command_running, 1);
    const UserArg u = UserArgOf(plot);
    EXPECT_EQ(u.events, 0x10000u);
    EXPECT_EQ(u.type, MIC_USERARG_PLOT);
    EXPECT_EQ(u.running, &task->machine->plot_command_running);
    // A plot request has no scheduler arguments record, so that slot of the user argument is null.
    EXPECT_EQ(u.arguments, nullptr);
}

// ---- Suspends -----------------------------------------------------------------------------------

TEST(MicImageSuspend, ButtonsFollowTheJobAndItsMedia) {
    Boot();
    HeldPeers peers;
    MIC_TaskParams* plate = Job(0);
    MIC_TaskParams* proof = Job(1, MIC_MEDIA_PROOF_DONOR);
    struct Case {
        const char* what;
        MIC_TaskParams* task;
        u8 supported;
        u16 result;
        u8 loaded, unload_running, load_running;
        u32 buttons; // 0: no suspend
    };
    // A buttons value of 0 means the step posts its own bits and raises no suspend. That happens
    // for each of the four result codes listed with 0 and whenever suspends_supported is 0. A
    // proof job gets Cancel even with a plate loaded. A plate job gets Eject only when a plate is
    // loaded and not unloading, or is loading.
    const Case cases[] = {
        {"nothing on the drum", plate, 1, 39000, 0, 0, 0, GIM_BUTTON_CANCEL},
        {"plate loaded", plate, 1, 39000, 1, 0, 0, GIM_BUTTON_EJECT},
        {"plate loaded, unloading", plate, 1, 39000, 1, 1, 0, GIM_BUTTON_CANCEL},
        {"plate loading", plate, 1, 39000, 0, 0, 1, GIM_BUTTON_EJECT},
        {"proof job", proof, 1, 39000, 1, 0, 0, GIM_BUTTON_CANCEL},
        {"media released", plate, 1, 40213, 1, 0, 0, 0},
        {"handler task cancelled", plate, 1, 40212, 1, 0, 0, 0},
        {"no plates in bay", plate, 1, 40302, 1, 0, 0, 0},
        {"scheduler command cancelled", plate, 1, 38321, 1, 0, 0, 0},
        {"suspends not supported", plate, 0, 39000, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        g_mic.suspends_supported = c.supported;
        MIC_StateMachine* m = c.task->machine;
        m->final_result = c.result;
        // Cleared on every pass, so a value left by the previous case can't satisfy the check for
        // 0x2.
        m->suspend_answer_event = 0;
        MIC_MediaFlags& f = *m->media_flags;
        f.plate_loaded = c.loaded;
        f.plate_unload_running = c.unload_running;
        f.plate_load_running = c.load_running;
        const Posted run = Step(MICIMAGE_ErrorSuspend, 0x2, c.task);
        EXPECT_EQ(run.status, 0) << c.what;
        if (c.buttons == 0) {
            EXPECT_EQ(run.events, std::vector<u32>{0x2}) << c.what;
            continue;
        }
        // When the step suspends, it posts only MIC_EVENT_SUSPENDED and keeps its own bits in
        // suspend_answer_event for the answer to post later.
        EXPECT_EQ(run.events, std::vector<u32>{MIC_EVENT_SUSPENDED}) << c.what;
        EXPECT_EQ(m->suspend_answer_event, 0x2u) << c.what;
        const GimSuspendElement* e = Suspend(m->suspend_id);
        ASSERT_NE(e, nullptr) << c.what;
        EXPECT_EQ(e->buttons, c.buttons) << c.what;
        EXPECT_EQ(e->error, c.result) << c.what;
        // Each suspend is removed before the next case. The queue then never fills across cases,
        // and Suspend() finds only the suspend of the current case.
        firmware_test::InTask([&] { GIM_SuspendRemove(m->suspend_id); });
    }
}

// Answer callback that ignores its arguments. It is non-null, so the filler suspends count as live
// entries in the queue.
void NoAnswer(u8, u32) {}

TEST(MicImageSuspend, AFailedSuspendPostGoesOnToWaitForTheCancel) {
    Boot();
    HeldPeers peers;
    MIC_TaskParams* task = Job(0);
    g_mic.suspends_supported = 1;
    firmware_test::InTask([] {
        // Posts GIM_SUSPEND_QUEUE_SIZE suspends so that no slot is free for the step's own
        // suspend. Each filler's id is discarded.
        for (u8 i = 0; i < GIM_SUSPEND_QUEUE_SIZE; ++i) {
            u8 id = 0;
            GIM_SuspendPost(&id, 3, 39000, GIM_BUTTON_RESUME, NoAnswer);
        }
    });
    MIC_StateMachine* m = task->machine;
    m->final_result = 39001;
    // The machine is put in the plate table's suspend state. The name check makes a shift in the
    // table fail here, not in the transition check below.
    m->current = &MIC_PlateTable[12];
    ASSERT_STREQ(m->current->name, "Error: suspend");
    const Posted run = Step(MICIMAGE_ErrorSuspend, 0x2, task);
    EXPECT_EQ(run.status, GIM_ERR_SUSPEND_QUEUE_FULL);
    EXPECT_TRUE(run.events.empty());
    // F_StateNextChoose reads the machine's state_result. Given the queue-full status, it picks
    // "Error: wait cancel" instead of ending the job.
    m->state_result = run.status;
    const MIC_StateEntry* next = F_StateNextChoose(m);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->name, "Error: wait cancel");

    // That state tells the requester the job's error and waits for the cancel bit.
    g_callbacks.clear();
    const Posted wait = Step(MICIMAGE_ErrorWaitCancel, 0, task);
    EXPECT_EQ(wait.status, 0);
    EXPECT_TRUE(wait.events.empty());
    // The callback receives the machine's final_result, 39001, and not the queue-full status the
    // suspend step returned.
    EXPECT_EQ(g_callbacks, std::vector<u16>{39001});
    EXPECT_EQ(task->image_status->status, MIC_IMAGE_ERROR);
}

TEST(MicImageSuspend, AnAnswerReachesTheMachineOfItsSuspend) {
    Boot();
    HeldPeers peers;
    g_mic.suspends_supported = 1;
    MIC_TaskParams* first = Job(0);
    MIC_TaskParams* second = Job(1);
    // Both jobs have a plate loaded and a result that suspends, so each gets an Eject suspend. The
    // SUSPENDED bit is set in each machine's events, since the answer checks for it.
    for (MIC_TaskParams* t : {first, second}) {
        t->machine->final_result = 39000;
        t->machine->media_flags->plate_loaded = 1;
        ASSERT_EQ(Step(MICIMAGE_ErrorSuspend, 0x2, t).status, 0);
        t->machine->events |= MIC_EVENT_SUSPENDED; // as the MIC task records the posted bit
    }
    ASSERT_NE(first->machine->suspend_id, second->machine->suspend_id);

    // Answers in either order reach their own machine.
    struct Case {
        MIC_TaskParams* task;
        u32 buttons;
        u8 eject;
    };
    const Case cases[] = {
        {second, GIM_BUTTON_EJECT, 1},
        {first, GIM_BUTTON_LEAVE_ON, 0},
        {second, GIM_BUTTON_LEAVE_ON, 0},
    };
    for (const Case& c : cases) {
        const u8 id = c.task->machine->suspend_id;
        const u32 buttons = c.buttons;
        // Step takes a plain function pointer, so the lambda must capture nothing. The buttons
        // travel in the step argument, and the suspend id is read from the task inside the lambda.
        const Posted run = Step(
            [](u32 b, MIC_TaskParams* t) -> u16 {
                F_SuspendCallback(t->machine->suspend_id, b);
                return 0;
            },
            buttons, c.task);
        // The answer posts the machine's stored answer bits 0x2 to that machine only. Nothing goes
        // to the other machine, which would show up in others.
        EXPECT_EQ(run.events, std::vector<u32>{0x2}) << static_cast<int>(id);
        EXPECT_EQ(run.others, 0u) << static_cast<int>(id);
        // Trace for the second job: Eject sets eject_requested to 1, and the later Leave On brings
        // it back to 0. The second answer still reaches its machine because its events still hold
        // SUSPENDED.
        EXPECT_EQ(c.task->machine->media_flags->eject_requested, c.eject) << static_cast<int>(id);
    }

    // An answer that matches no suspended machine changes nothing.
    second->machine->events = 0;
    const Posted none = Step(
        [](u32, MIC_TaskParams* t) -> u16 {
            F_SuspendCallback(t->machine->suspend_id, GIM_BUTTON_EJECT);
            return 0;
        },
        0, second);
    EXPECT_TRUE(none.events.empty());
    EXPECT_EQ(none.others, 0u);
    EXPECT_EQ(second->machine->media_flags->eject_requested, 0);
}

// ---- Groups -------------------------------------------------------------------------------------

TEST(MicImageGroups, ABluelineImageOfASequentialGroupWaitsForThePreviousUnload) {
    Boot();
    HeldPeers peers;
    GroupJoin(MIC_MEDIA_BLUELINE, true);
    MIC_TaskParams* first = &g_mic.tasks[0];
    MIC_TaskParams* second = &g_mic.tasks[1];
    // In a sequential blueline group, the first image's preload posts its bits at once. The second
    // posts nothing and waits for the bit the first hands on.
    EXPECT_EQ(Step(MICIMAGE_Preload, 0x1000, first).events, std::vector<u32>{0x1000});
    EXPECT_TRUE(Step(MICIMAGE_Preload, 0x1000, second).events.empty());
    // Each blueline image loads and unloads its own plate, in its own flags.
    ASSERT_EQ(Step(MICIMAGE_Load, 0x2000, first).status, 0);
    EXPECT_EQ(first->machine->media_flags->plate_load_running, 1);
    // The load raises the image's own running flag and leaves the group's flags untouched.
    EXPECT_EQ(g_mic.groups[0].media_flags->plate_load_running, 0);
    // Its unload goes on through "Post Unload", which sends the next image its preload bit.
    const Posted post = Step(MICIMAGE_PostUnload, 0, first);
    EXPECT_EQ(post.status, 0);
    EXPECT_TRUE(post.events.empty());
    // Post Unload posts no event to its own machine. It sends one GROUP message for group 0 that
    // carries the preload bits 0x1000 with the NEXT action.
    EXPECT_EQ(post.groups, (std::vector<Group>{{0, 0x1000, MIC_GROUP_ACTION_NEXT}}));

    // A job of no group has nothing to hand on.
    first->in_group = 0;
    const Posted alone = Step(MICIMAGE_PostUnload, 0, first);
    EXPECT_TRUE(alone.groups.empty());
    EXPECT_TRUE(alone.events.empty());
}

TEST(MicImageGroups, TheLastImageOfAGroupUnloadsForAll) {
    Boot();
    HeldPeers peers;
    DrumPlate(peers);
    GroupJoin(1, true);
    MIC_TaskParams* first = &g_mic.tasks[0];
    MIC_TaskParams* second = &g_mic.tasks[1];
    MIC_GroupParams& group = g_mic.groups[0];
    // The group's flags say its plate is already loaded. The unload steps below act on the group's
    // flags, not on each image's.
    group.media_flags->plate_loaded = 1;

    // Only the loading task loads for the group.
    EXPECT_TRUE(Step(MICIMAGE_Load, 0x2000, second).events.empty());
    EXPECT_EQ(peers.Count(Kind::Load), 0u);

    // An image that is not the last posts its own bits at once and hands 0x2000 to the next image
    // with a GROUP NEXT message. It also marks itself done and sends no unload.
    const Posted early = Step(MICIMAGE_Unload, 0x100, first);
    EXPECT_EQ(early.status, 0);
    EXPECT_EQ(early.events, std::vector<u32>{0x100});
    EXPECT_EQ(early.groups, (std::vector<Group>{{0, 0x2000, MIC_GROUP_ACTION_NEXT}}));
    EXPECT_EQ(group.done[0], 1);
    EXPECT_EQ(peers.Count(Kind::Unload), 0u);

    // The last image sends the one unload for the group, records itself as the unloading task, and
    // raises the group's running flag, not its own. It posts no bits of its own.
    const Posted last = Step(MICIMAGE_Unload, 0x100, second);
    EXPECT_EQ(last.status, 0);
    EXPECT_TRUE(last.events.empty());
    EXPECT_TRUE(last.groups.empty());
    EXPECT_EQ(peers.Count(Kind::Unload), 1u);
    EXPECT_EQ(group.unloading_task, 1);
    EXPECT_EQ(group.media_flags->plate_unload_running, 1);
    EXPECT_EQ(second->machine->media_flags->plate_unload_running, 0);
}

TEST(MicImageGroups, AReceiverStaysOnTheDrumOnlyForALaterProofOfItsGroup) {
    Boot();
    HeldPeers peers;
    std::strcpy(MPIPROOF_Types[0].name, "Std");
    MPIPROOF_Types[0].receiver_mainscan = 762;
    MPIPROOF_Types[0].receiver_subscan = 559;
    MPIPROOF_Types[0].receiver_thickness = 102;
    GroupJoin(MIC_MEDIA_PROOF_DONOR, false);
    MIC_TaskParams* first = &g_mic.tasks[0];
    MIC_TaskParams* second = &g_mic.tasks[1];
    // The group's receiver, as the scheduler reports it on the drum.
    MDS_Arguments receiver = mic_fakes::PlateArguments(MDS_MEDIA_PLATE);
    // The receiver arguments are built from the second job's params. The record is typed as a
    // plate for the fake's drum load, and the drum record is then retyped as a receiver.
    firmware_test::InTask([&] { MICIMAGE_ReceiverArgumentsBuild(&second->params, &receiver); });
    receiver.media_type = MDS_MEDIA_PLATE;
    peers.DrumLoad(receiver);
    MDS_DrumMedia[MDS_DRUM_PLATE].arguments.media_type = MDS_MEDIA_PROOF_RECEIVER;

    // Same group and same proof type: the receiver stays, and the check posts its bits without an
    // unload.
    EXPECT_EQ(Step(MICIMAGE_ReceiverCheck, 0x40, second).events, std::vector<u32>{0x40});
    EXPECT_EQ(peers.Count(Kind::Unload), 0u);
    // Another proof type's receiver goes.
    second->params.ProofIndex = 5;
    // Proof type 5 copies type 0 but with a thickness of 101 instead of 102. That one difference
    // is enough for the check to unload the receiver.
    MPIPROOF_Types[5] = MPIPROOF_Types[0];
    MPIPROOF_Types[5].receiver_thickness = 101;
    EXPECT_TRUE(Step(MICIMAGE_ReceiverCheck, 0x40, second).events.empty());
    EXPECT_EQ(peers.Count(Kind::Unload), 1u);
    // The group's loading task starts the group afresh: the receiver goes.
    g_mic.groups[0].media_flags->receiver_unload_running = 0;
    // Checked from the group's first task, the same receiver is unloaded. That task is recorded as
    // the group's unloading task, with the group's receiver unload flag raised.
    EXPECT_TRUE(Step(MICIMAGE_ReceiverCheck, 0x40, first).events.empty());
    EXPECT_EQ(peers.Count(Kind::Unload), 2u);
    EXPECT_EQ(g_mic.groups[0].unloading_task, 0);
    EXPECT_EQ(g_mic.groups[0].media_flags->receiver_unload_running, 1);
}

// ---- Cancel chain -------------------------------------------------------------------------------

TEST(MicImageCancel, TheChainCancelsWhatRunsAndWaitsForItsEnd) {
    Boot();
    HeldPeers peers;
    MIC_TaskParams* task = Job(0);
    MIC_StateMachine* m = task->machine;
    MIC_MediaFlags& f = *m->media_flags;

    // A running load is cancelled and waited for; without one the bits are posted once.
    f.plate_load_running = 1;
    f.plate_instance = 41;
    const Posted load = Step(MICIMAGE_LoadCancel, 0x2000, task);
    EXPECT_TRUE(load.events.empty());
    ASSERT_EQ(peers.Calls().size(), 1u);
    EXPECT_EQ(peers.Calls()[0].kind, mic_fakes::CallKind::MediaCancel);
    EXPECT_EQ(peers.Calls()[0].instance, 41);
    // The scheduler knows no load 41 and refuses; the chain still waits for the load's end.
    EXPECT_EQ(peers.Calls()[0].status, MDS_ERR_NOTHING_TO_CANCEL);
    EXPECT_EQ(load.status, 0);
    EXPECT_EQ(f.plate_load_cancel_requested, 1);
    f.plate_load_running = 0;
    // Once the load has ended, the step posts its bits. If the machine already holds those bits,
    // it posts nothing, so the bits are never posted twice.
    EXPECT_EQ(Step(MICIMAGE_LoadCancel, 0x2000, task).events, std::vector<u32>{0x2000});
    m->events = 0x2000;
    EXPECT_TRUE(Step(MICIMAGE_LoadCancel, 0x2000, task).events.empty()) << "already present";
    m->events = 0;

    // A plot cancel the engine refuses is only a warning; the chain still waits for the plot.
    m->plot_command_running = 1;
    const Posted plot = Step(MICIMAGE_PlotCancel, 0x10000, task);
    EXPECT_EQ(plot.status, 0);
    EXPECT_TRUE(plot.events.empty());
    ASSERT_EQ(peers.Calls().size(), 2u);
    EXPECT_EQ(peers.Calls()[1].kind, mic_fakes::CallKind::PlotCancel);
    EXPECT_EQ(peers.Calls()[1].head, task->head_id);
    m->plot_command_running = 0;
    EXPECT_EQ(Step(MICIMAGE_PlotCancel, 0x10000, task).events, std::vector<u32>{0x10000});

    // The unload: wait for one running, unload a loaded plate, else go on.
    f.plate_unload_running = 1;
    f.plate_loaded = 1;
    EXPECT_TRUE(Step(MICIMAGE_UnloadCancel, 0x100, task).events.empty());
    EXPECT_EQ(peers.Count(Kind::Unload), 0u);
    f.plate_unload_running = 0;
    DrumPlate(peers);
    EXPECT_TRUE(Step(MICIMAGE_UnloadCancel, 0x100, task).events.empty());
    EXPECT_EQ(peers.Count(Kind::Unload), 1u);
    f.plate_unload_running = 0;
    f.plate_loaded = 0;
    EXPECT_EQ(Step(MICIMAGE_UnloadCancel, 0x100, task).events, std::vector<u32>{0x100});
}

// ---- Flush and media checks ---------------------------------------------------------------------

TEST(MicFlushSteps, InitRequestsAreSentOnceWhileTheyRun) {
    Boot();
    HeldPeers peers;
    MIC_TaskParams* task = Job(0);
    task->machine->table = MIC_FlushTable;
    // Each step runs twice. Because the running flags are still set from the first pass, the
    // second pass sends no request, and each init kind is counted once.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Step(MICIMAGE_PlotInit, 0x40000, task).status, 0);
        EXPECT_EQ(Step(MICIMAGE_MediaInit, 0x8, task).status, 0);
    }
    EXPECT_EQ(peers.Count(Kind::PlotInit), 1u);
    EXPECT_EQ(peers.Count(Kind::MediaInit), 1u);
    EXPECT_EQ(g_mic.plot_init_running, 1);
    EXPECT_EQ(g_mic.media_init_running, 1);
    // The media init names the plate instance from the job's flags, and its user argument points
    // at the global media init running flag.
    const mic_fakes::Request& init = peers.Requests()[peers.Find(Kind::MediaInit)];
    EXPECT_EQ(init.instance, task->machine->media_flags->plate_instance);
    EXPECT_EQ(UserArgOf(init).running, &g_mic.media_init_running);

    // "Plot stop" starts the flush over: no result, no events.
    task->machine->final_result = 39000;
    task->machine->events = 0x40000;
    EXPECT_EQ(Step(MICIMAGE_PlotStop, 0x20000, task).status, 0);
    EXPECT_EQ(task->machine->final_result, 0);
    EXPECT_EQ(task->machine->events, 0u);
    EXPECT_EQ(peers.Count(Kind::PlotShutdown), 1u);
}

TEST(MicFlushSteps, TheFlushSuspendOffersResumeAndReplacesTheLastOne) {
    Boot();
    HeldPeers peers;
    MIC_TaskParams* task = Job(0);
    task->machine->final_result = 39000;
    // The flush suspend offers only Resume, and keeps the step's bits for the answer as the error
    // suspend does.
    ASSERT_EQ(Step(MICIMAGE_FlushSuspend, 0x2, task).events, std::vector<u32>{MIC_EVENT_SUSPENDED});
    const u8 first = task->machine->suspend_id;
    ASSERT_NE(Suspend(first), nullptr);
    EXPECT_EQ(Suspend(first)->buttons, GIM_BUTTON_RESUME);
    EXPECT_EQ(task->machine->suspend_answer_event, 0x2u);
    // A second flush suspend removes the first from the queue and posts a new one under a new
    // suspend_id.
    ASSERT_EQ(Step(MICIMAGE_FlushSuspend, 0x2, task).status, 0);
    EXPECT_EQ(Suspend(first), nullptr);
    EXPECT_NE(Suspend(task->machine->suspend_id), nullptr);
}

TEST(MicFlushSteps, WhatIsOnTheDrumDecidesTheChecks) {
    Boot();
    HeldPeers peers;
    MIC_TaskParams* task = Job(0);
    struct Case {
        const char* what;
        MIC_StepFunction step;
        u32 drum; // media type on the drum, 0 none
        bool unloads;
    };
    // In each case the step either sends one unload and posts nothing, or sends nothing and posts
    // its 0x100 bits, never both. The drum type set for the case decides which.
    const Case cases[] = {
        {"unload check, empty drum", MICIMAGE_UnloadCheck, 0, false},
        {"unload check, carrier", MICIMAGE_UnloadCheck, 11, false},
        {"unload check, plate", MICIMAGE_UnloadCheck, 9, true},
        {"donor check, donor", MICIMAGE_DonorCheck, 12, true},
        {"donor check, plate", MICIMAGE_DonorCheck, 9, false},
        {"carrier check, carrier and a plate job", MICIMAGE_CarrierCheck, 11, true},
        {"receiver check, receiver and a plate job", MICIMAGE_ReceiverCheck, 10, true},
        {"receiver check, plate", MICIMAGE_ReceiverCheck, 9, false},
        {"proof media check, plate", MICIMAGE_ProofMediaCheck, 9, true},
        {"proof media check, carrier", MICIMAGE_ProofMediaCheck, 11, false},
    };
    for (const Case& c : cases) {
        if (c.drum == 0) {
            firmware_test::InTask([] { MDH_EngineMediaKindSet(0); });
        } else {
            DrumPlate(peers);
            MDS_DrumMedia[MDS_DRUM_PLATE].arguments.media_type = c.drum;
        }
        *task->machine->media_flags = MIC_MediaFlags{};
        const std::size_t unloads = peers.Count(Kind::Unload);
        const Posted run = Step(c.step, 0x100, task);
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(peers.Count(Kind::Unload) - unloads, c.unloads ? 1u : 0u) << c.what;
        EXPECT_EQ(run.events, c.unloads ? std::vector<u32>{} : std::vector<u32>{0x100}) << c.what;
    }
    // "Media check" is true only for proof media.
    EXPECT_EQ(Step(MICIMAGE_MediaCheck, 0, task).status, 0);
    DrumPlate(peers);
    EXPECT_EQ(Step(MICIMAGE_MediaCheck, 0, task).status, MIC_ERR_CONDITION_FALSE);
}

} // namespace
