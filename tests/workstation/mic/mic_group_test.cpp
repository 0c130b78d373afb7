// Image groups in the MIC task: the GROUP messages that reach a group's images, the holding queue
// that keeps a message until the image that needs it has started, and the rescheduling setting.
// Booted with the dual-head option: one group of two images, two image tasks.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "plot/mpc/mpc_private.h"
#include "product/prdctp/prdctp.h"
#include "support/fake_slave.h"
#include "support/firmware.h"
#include "support/firmware_task.h"
#include "support/mic_fakes.h"
#include "workstation/gim/gim.h"
#include "workstation/mic/mic_args.h"
#include "workstation/mic/mic_group.h"
#include "workstation/mic/mic_steps.h"
#include "workstation/mic/mic_task_fixture.h"
#include <algorithm>

namespace {

void Boot() {
    firmware_test::BootAfter([] { return PRDCTPUTIL_OptionNvsSet(PRD_OPT_DUAL_HEAD, true) == 0; });
    firmware_test::ConsoleTake();
}

u16 InTask(const std::function<u16()>& call) {
    u16 status = 0xFFFF;
    firmware_test::InTask([&] { status = call(); });
    return status;
}

u16 FreeMessages() {
    MsgPoolInfo info{};
    MSG_PoolInfoGet(&info);
    return info.msg_free;
}

MsgRecord* GroupMessage(u32 group, u32 events, u32 action) {
    MsgRecord* message = nullptr;
    firmware_test::InTask([&] {
        if (action == MIC_GROUP_ACTION_NEXT)
            MICUTIL_MsgGroupNextBuild(&message, group, events);
        else
            MICUTIL_MsgGroupAllBuild(&message, group, events);
        if (message != nullptr && action != MIC_GROUP_ACTION_ALL && action != MIC_GROUP_ACTION_NEXT)
            MSG_StateParamSet(message, 2, P_INTEGER, action);
    });
    return message;
}

void NoCallback(u8, MsgRecord* message) {
    if (message != nullptr)
        MSG_Release(message);
}

// A plate image ready to start: media given by its lengths.
void PlateParams(u8 task) {
    MIC_ImageParams& p = g_mic.tasks[task].params;
    p.MediaType = 9;
    p.MediaLengthMscan = 500000;
    p.MediaLengthSscan = 700000;
    p.MediaThickness = 200;
    g_mic.tasks[task].reserved = 1;
}

u16 Start(u8 task, MIC_ImageStatus* status) {
    return InTask([&] { return MIC_ImageStart(task, NoCallback, status); });
}

// The loading task of a simultaneous group loads for both images. Its load-started and loaded
// events reach the other image although that image starts later: the GROUP messages wait in the
// holding queue and are sent again at its start.
TEST(MicGroupMessages, LoadEventsWaitForTheOtherImagesStart) {
    Boot();
    mic_fakes::Peers peers;
    peers.Mode(mic_fakes::Kind::Plot, mic_fakes::Answer::Hold);
    g_mic.flush_complete = 1;
    MIC_ImageStatus status[2] = {};
    firmware_test::InTask([&] {
        NU_Create_Semaphore(&status[0].semaphore, "TSTIS0", 1, NU_FIFO);
        NU_Create_Semaphore(&status[1].semaphore, "TSTIS1", 1, NU_FIFO);
    });
    const MIC_GroupEntry entries[] = {{0, 1, 1}, {1, 2, 2}};
    ASSERT_EQ(MIC_GroupStart(0, 2, entries), 0);
    PlateParams(0);
    PlateParams(1);
    const u16 free_before = FreeMessages();

    ASSERT_EQ(Start(0, &status[0]), 0);
    EXPECT_EQ(peers.Count(mic_fakes::Kind::Load), 1u);
    const MIC_GroupParams& g = g_mic.groups[0];
    EXPECT_EQ(g.media_flags->plate_loaded, 1);
    EXPECT_NE(g.held[0], nullptr);
    EXPECT_NE(g.held[1], nullptr);
    EXPECT_EQ(g.held[2], nullptr);

    ASSERT_EQ(Start(1, &status[1]), 0);
    for (MsgRecord* slot : g.held)
        EXPECT_EQ(slot, nullptr);
    ASSERT_NE(g_mic.tasks[1].machine, nullptr);
    const u32 both = MIC_EVENT_LOAD_STARTED | MIC_EVENT_LOAD_DONE;
    EXPECT_EQ(g_mic.tasks[1].machine->events & both, both);
    EXPECT_EQ(peers.Count(mic_fakes::Kind::Load), 1u); // the second image loads nothing
    EXPECT_EQ(peers.Count(mic_fakes::Kind::Plot), 2u);
    // Nothing held or lost: only the user arguments of the two held plots are out.
    EXPECT_EQ(FreeMessages(), free_before - 2);
}

// In a sequential group the first image's unload hands the plate to the next image (a GROUP
// message to the next image), which plots on it and unloads it as the last: one load, one unload.
TEST(MicGroupMessages, ASequentialGroupHandsThePlateToTheNextImage) {
    Boot();
    mic_fakes::Peers peers;
    g_mic.flush_complete = 1;
    MIC_ImageStatus status[2] = {};
    firmware_test::InTask([&] {
        NU_Create_Semaphore(&status[0].semaphore, "TSTIS0", 1, NU_FIFO);
        NU_Create_Semaphore(&status[1].semaphore, "TSTIS1", 1, NU_FIFO);
    });
    const MIC_GroupEntry entries[] = {{0, 1, 1}, {1, 1, 2}};
    ASSERT_EQ(MIC_GroupStart(0, 2, entries), 0);
    ASSERT_EQ(g_mic.groups[0].simultaneous, 0);
    PlateParams(0);
    PlateParams(1);
    ASSERT_EQ(Start(0, &status[0]), 0);
    ASSERT_EQ(Start(1, &status[1]), 0);
    firmware_test::Advance(20);
    EXPECT_EQ(status[0].status, MIC_IMAGE_IMAGE_COMPLETE);
    EXPECT_EQ(status[1].status, MIC_IMAGE_IMAGE_COMPLETE);
    EXPECT_EQ(peers.Count(mic_fakes::Kind::Load), 1u);
    EXPECT_EQ(peers.Count(mic_fakes::Kind::Plot), 2u);
    EXPECT_EQ(peers.Count(mic_fakes::Kind::Unload), 1u);
    EXPECT_EQ(g_mic.groups[0].unloading_task, 1);
    EXPECT_EQ(g_mic.groups[0].done[0] + g_mic.groups[0].done[1], 2);
    for (MsgRecord* slot : g_mic.groups[0].held)
        EXPECT_EQ(slot, nullptr);
}

// A fifth message for a full holding queue is not fatal: it goes back to the pool with a
// warning and the four held ones stay; the group reset returns those too.
TEST(MicGroupHolding, AFifthHeldMessageIsReleasedWithAWarning) {
    Boot();
    const MIC_GroupEntry entries[] = {{0, 1, 1}, {1, 2, 2}};
    ASSERT_EQ(MIC_GroupStart(0, 2, entries), 0);
    const u16 before = FreeMessages();
    MsgRecord* held[5] = {};
    for (MsgRecord*& m : held)
        m = GroupMessage(0, MIC_EVENT_LOAD_DONE, MIC_GROUP_ACTION_ALL);
    firmware_test::InTask([&] {
        for (MsgRecord* m : held)
            MICUTIL_GroupHoldingQueueAdd(0, m);
    });
    for (u8 i = 0; i < MIC_GROUP_HOLD_SLOTS; ++i)
        EXPECT_EQ(g_mic.groups[0].held[i], held[i]) << int(i);
    EXPECT_EQ(FreeMessages(), before - MIC_GROUP_HOLD_SLOTS);
    const std::string out = firmware_test::ConsoleTake();
    EXPECT_NE(out.find("Ran out of holding queue elements"), std::string::npos) << out;

    g_mic.tasks[0].reserved = g_mic.tasks[1].reserved = 1;
    EXPECT_EQ(InTask([] { return MIC_GroupEnd(0); }), 0);
    EXPECT_EQ(FreeMessages(), before);
}

// Messages the handler cannot use are answered with their error and never kept.
TEST(MicGroupMessages, BadMessagesAreReleasedWithTheirError) {
    Boot();
    const MIC_GroupEntry entries[] = {{0, 1, 1}};
    ASSERT_EQ(MIC_GroupStart(0, 1, entries), 0);
    const u16 before = FreeMessages();
    struct Case {
        u32 group;
        u32 action;
        u16 want;
    };
    const Case cases[] = {
        {0, 3, MIC_ERR_COMMAND_ID},
        {1, MIC_GROUP_ACTION_ALL, MIC_ERR_GROUP_INDEX},
    };
    for (const Case& c : cases) {
        MsgRecord* m = GroupMessage(c.group, MIC_EVENT_LOAD_DONE, c.action);
        EXPECT_EQ(InTask([&] { return MICGROUP_StateMsgHandle(m); }), c.want) << c.action;
    }
    EXPECT_EQ(InTask([] { return MICGROUP_StateMsgHandle(nullptr); }), MIC_ERR_MESSAGE_INVALID);
    EXPECT_EQ(FreeMessages(), before);
    for (MsgRecord* slot : g_mic.groups[0].held)
        EXPECT_EQ(slot, nullptr);
}

// The product leaves media rescheduling off: a cancelled image's plate is never left on the drum
// for a later image, and no machine changes hands.
TEST(MicReschedule, OffInThisProductTheStepsChangeNothing) {
    Boot();
    EXPECT_EQ(MICUTIL_MediaRescheduleEnabledQuery(), 0);
    MIC_TaskParams& earlier = g_mic.tasks[0];
    MIC_TaskParams& later = g_mic.tasks[1];
    earlier.machine = &g_mic.machines[0];
    later.machine = &g_mic.machines[1];
    earlier.next = &later;
    later.previous = &earlier;
    earlier.machine->media_flags->plate_loaded = 1;
    earlier.machine->events = MIC_EVENT_CANCEL;
    firmware_test::InTask([&] {
        MICIMAGE_PlateRescheduleCheck(&later);
        MICGROUP_RescheduleCancel(&later);
        MICGROUP_RescheduleCancel(&earlier);
    });
    EXPECT_EQ(earlier.machine, &g_mic.machines[0]);
    EXPECT_EQ(later.machine, &g_mic.machines[1]);
    EXPECT_EQ(earlier.machine->media_flags->plate_loaded, 1);
    EXPECT_EQ(later.machine->media_flags->plate_loaded, 0);
    EXPECT_EQ(later.machine->rescheduled, 0);
}

// Taking over media (built, though the product never asks for it): the seeking task continues
// the giving task's machine, marked rescheduled, in the giving task's place of the list, and the
// giving task is cancelled with the seeking task's old machine.
TEST(MicReschedule, TheSeekingTaskTakesTheGivingTasksMachineAndPlace) {
    Boot();
    mic_fakes::Peers peers;
    peers.Mode(mic_fakes::Kind::Plot, mic_fakes::Answer::Hold);
    g_mic.flush_complete = 1;
    MIC_ImageStatus status[2] = {};
    firmware_test::InTask([&] {
        NU_Create_Semaphore(&status[0].semaphore, "TSTIS0", 1, NU_FIFO);
        NU_Create_Semaphore(&status[1].semaphore, "TSTIS1", 1, NU_FIFO);
    });
    PlateParams(0);
    PlateParams(1);
    ASSERT_EQ(Start(0, &status[0]), 0);
    ASSERT_EQ(Start(1, &status[1]), 0);
    MIC_StateMachine* giving = g_mic.tasks[0].machine;
    ASSERT_NE(giving, nullptr);
    ASSERT_EQ(g_mic.list_head, &g_mic.tasks[0]);

    // Looked at before the MIC task runs the cancel.
    MIC_StateMachine* seeking_now = nullptr;
    u8 mark = 0;
    const MIC_TaskParams* head = nullptr;
    firmware_test::InTask([&] {
        MIC_StateMachine* seeking = g_mic.tasks[1].machine;
        F_ImageReschedule(1, 0);
        seeking_now = g_mic.tasks[1].machine;
        mark = giving->rescheduled;
        head = g_mic.list_head;
        EXPECT_EQ(g_mic.tasks[0].machine, seeking);
    });
    EXPECT_EQ(seeking_now, giving);
    EXPECT_EQ(mark, 1);
    EXPECT_EQ(head, &g_mic.tasks[1]);
    // The giving task has been cancelled.
    EXPECT_EQ(status[0].status, MIC_IMAGE_CANCEL_IN_PROGRESS);
    const std::string out = firmware_test::ConsoleTake();
    EXPECT_NE(out.find("Rescheduled State Machines: (Task Looking For Media Index=1) with "
                       "(Index=0)\n"),
              std::string::npos)
        << out;
}

// ---- A simultaneous group of both heads, run by the real plot engine --------------------------

std::vector<u16> g_group_errors[2];

void GroupRequester(u8 task, MsgRecord* message) {
    if (message == nullptr)
        return;
    g_group_errors[task].push_back(MSG_ErrorMessageToError(message));
    MSG_Release(message);
}

bool Ended(const MIC_ImageStatus& status) {
    return status.status == MIC_IMAGE_IMAGE_COMPLETE || status.status == MIC_IMAGE_ERROR ||
           status.status == MIC_IMAGE_SUSPENDED;
}

// Flushes, then starts a group of two images, the master's head (1) and the slave's (2) on one
// plate, against the real media scheduler and plot engine; runs until both images have ended
// (at most `ticks`).
void GroupRun(MIC_ImageStatus (&status)[2], int ticks) {
    static MIC_FlushStatus flush;
    firmware_test::InTask([&] {
        VBS_SubsystemLevelSet(MIC_SUBSYSTEM_ID, VBS_LEVEL_SERVICE);
        VBS_SubsystemLevelSet(MPC_SUBSYSTEM_ID, VBS_LEVEL_EXPERT);
        NU_Create_Semaphore(&flush.semaphore, "TSTFLS", 1, NU_FIFO);
        NU_Create_Semaphore(&status[0].semaphore, "TSTIS0", 1, NU_FIFO);
        NU_Create_Semaphore(&status[1].semaphore, "TSTIS1", 1, NU_FIFO);
    });
    ASSERT_EQ(InTask([] { return MIC_Flush(NoCallback, &flush); }), 0);
    for (int i = 0; i < 2000 && flush.status == MIC_FLUSH_ACTIVE; ++i)
        firmware_test::Advance(1);
    ASSERT_EQ(flush.status, MIC_FLUSH_COMPLETE);
    ASSERT_EQ(InTask([] { return MIC_FlushEnd(); }), 0);

    const MIC_GroupEntry entries[] = {{0, 1, 1}, {1, 2, 1}};
    ASSERT_EQ(MIC_GroupStart(0, 2, entries), 0);
    ASSERT_EQ(g_mic.groups[0].simultaneous, 1);
    for (u8 task = 0; task < 2; ++task) {
        MIC_ImageParams& p = g_mic.tasks[task].params;
        p.MediaType = 9;
        p.MediaLengthMscan = 660000;
        p.MediaLengthSscan = 762000;
        p.MediaThickness = 305;
        g_mic.tasks[task].reserved = 1;
        ASSERT_EQ(InTask([&] { return MIC_ImageStart(task, GroupRequester, &status[task]); }), 0);
        ASSERT_EQ(InTask([&] { return MIC_ImageParamsUpdate(task); }), 0);
    }
    for (int i = 0; i < ticks && !(Ended(status[0]) && Ended(status[1])); ++i)
        firmware_test::Advance(1);
}

// Against a slave board the second image plots on the slave's head beside the first: the slave is
// started and given the plot's commands. Every image of the group ends: once cancelled, the
// master's plot ends the slave's part too.
TEST(MicGroupDualHead, BothImagesOfASimultaneousGroupEndWithTheSlave) {
    Boot();
    fake_slave::Install();
    MIC_ImageStatus status[2] = {};
    GroupRun(status, 3000);
    const std::vector<u32>& commands = fake_slave::g_board.commands;
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], 1u) << "the slave's plot was started";
    EXPECT_NE(std::find(commands.begin(), commands.end(), 2u), commands.end())
        << "and given its parameters";
    for (u8 task = 0; task < 2; ++task) {
        if (!Ended(status[task])) {
            EXPECT_EQ(InTask([&] { return MIC_ImageCancel(task); }), 0);
        }
    }
    for (int i = 0; i < 3000 && !(Ended(status[0]) && Ended(status[1])); ++i)
        firmware_test::Advance(1);
    const std::string out = firmware_test::ConsoleTake();
    EXPECT_TRUE(Ended(status[0])) << status[0].status << out;
    EXPECT_TRUE(Ended(status[1])) << status[1].status << out;
    EXPECT_TRUE(g_group_errors[1].empty());
}

// Without a slave board the second image cannot plot: it stops with the error offered to the
// operator as a suspend, its requester is sent the error once the suspend is answered, and its
// cancel ends it; the first image completes.
TEST(MicGroupDualHead, WithoutASlaveTheSecondImageEndsWithAnError) {
    Boot();
    MIC_ImageStatus status[2] = {};
    GroupRun(status, 6000);
    EXPECT_EQ(status[0].status, MIC_IMAGE_IMAGE_COMPLETE);
    EXPECT_TRUE(g_group_errors[0].empty());
    ASSERT_EQ(status[1].status, MIC_IMAGE_SUSPENDED);
    EXPECT_EQ(g_mic.tasks[1].machine->final_result, 38159);

    const u8 suspend = g_mic.tasks[1].machine->suspend_id;
    firmware_test::InTask([&] { F_SuspendCallback(suspend, GIM_BUTTON_CANCEL); });
    EXPECT_EQ(g_group_errors[1], std::vector<u16>{38159});
    ASSERT_EQ(InTask([] { return MIC_ImageCancel(1); }), 0);
    for (int i = 0; i < 3000 && status[1].status == MIC_IMAGE_CANCEL_IN_PROGRESS; ++i)
        firmware_test::Advance(1);
    EXPECT_TRUE(Ended(status[1])) << status[1].status;
}

// With rescheduling on, a job taken over from another task starts again on the plate already
// loaded for it: "Load" reports the load as started and ended at once, and the job goes on to plot.
TEST(MicReschedule, LoadOfAnAlreadyLoadedPlateGoesOnToPlot) {
    mic_task_test::Boot();
    MICUTIL_MediaRescheduleOverride(1);
    ASSERT_EQ(MICUTIL_MediaRescheduleEnabledQuery(), 1);
    mic_fakes::Peers peers;
    peers.Mode(mic_fakes::Kind::Plot, mic_fakes::Answer::Hold);
    mic_task_test::Requester r;
    MIC_TaskParams& task = mic_task_test::Job(0, MIC_CMD_IMAGE, r, MIC_PlateTable);
    PlateParams(0);
    task.machine->media_flags->plate_loaded = 1;
    task.machine->rescheduled = 1;
    mic_task_test::EventQueue(task, 0);
    ASSERT_NE(task.machine->current, nullptr);
    EXPECT_STREQ(task.machine->current->name, "Plot");
    const u32 both = MIC_EVENT_LOAD_STARTED | MIC_EVENT_LOAD_DONE;
    EXPECT_EQ(task.machine->events & both, both);
    EXPECT_EQ(peers.Count(mic_fakes::Kind::Load), 0u);
    EXPECT_EQ(peers.Count(mic_fakes::Kind::Plot), 1u);
}

} // namespace
