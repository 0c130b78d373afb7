// Image control's interface: start-up, parameter defaults, task reservation,
// the checks of image start, image end, groups and flush, and the media
// instance lookup. Booted with the dual-head option: one group of two
// images, two image tasks.

#include <gtest/gtest.h>

#include <string>

#include "framework/msg/msg.h"
#include "framework/prm/prm.h"
#include "product/prdctp/prdctp.h"
#include "support/error_list.h"
#include "support/firmware.h"
#include "support/firmware_task.h"
#include "workstation/mic/mic_private.h"
#include "workstation/mic/mic_task_fixture.h"
#include "workstation/mpi/mpi.h"

namespace {

// Sets the dual-head option before the firmware starts, so each test runs with two image tasks and
// one group of two images. The start-up console text is discarded so later ConsoleTake calls see
// only what the test caused.
void Boot() {
    firmware_test::BootAfter([] { return PRDCTPUTIL_OptionNvsSet(PRD_OPT_DUAL_HEAD, true) == 0; });
    firmware_test::ConsoleTake();
}

// Stands in wherever a callback must be non-null.
void NoCallback(u8, MsgRecord*) {}

using mic_task_test::Requester;

// Runs the call inside a firmware task and returns its status. The status starts at 0xFFFF, so a
// call that never runs cannot pass as 0.
u16 InTask(const std::function<u16()>& call) {
    u16 status = 0xFFFF;
    firmware_test::InTask([&] { status = call(); });
    return status;
}

TEST(MicInit, CountsRecordsErrorsAndStatistics) {
    Boot();
    // After boot, group 0 holds no images and its loading_task is 2, equal to the task count. Each
    // task is idle on head 1 with its own index as ImageTaskNum.
    EXPECT_EQ(g_mic.task_count, 2);
    EXPECT_EQ(g_mic.group_count, 1);
    EXPECT_EQ(g_mic.group_image_max, 2);
    for (u8 t = 0; t < 2; ++t) {
        EXPECT_EQ(g_mic.tasks[t].command, MIC_CMD_IDLE);
        EXPECT_EQ(g_mic.tasks[t].head_id, 1);
        EXPECT_EQ(g_mic.tasks[t].data_ready_pending, 1);
        EXPECT_EQ(g_mic.tasks[t].params.ImageTaskNum, t);
    }
    EXPECT_EQ(g_mic.groups[0].images, 0);
    EXPECT_EQ(g_mic.groups[0].loading_task, 2);
    EXPECT_EQ(g_mic.flush_complete, 0);
    EXPECT_EQ(g_mic.suspends_supported, 1);
    EXPECT_EQ(g_mic.query_after_failed_flush, 1);

    error_list_test::ExpectEntries({
        {38200, "Error message with no error code", ERR_CAT_FATAL, "MIC"},
        {38214, "Cannot free unreserved image task", ERR_CAT_WARNING},
        {38216, "Cannot free busy image task", ERR_CAT_WARNING},
        {38217, "Cannot free busy image task", ERR_CAT_FATAL},
        {38219, "Software error: %s", ERR_CAT_FATAL},
        {38220, "Command aborted", ERR_CAT_RECOVERABLE},
        {38246, "Media instance not being used by MIC", ERR_CAT_RECOVERABLE},
    });

    const char* group = nullptr;
    ASSERT_EQ(PRM_GroupNameGet(MIC_KEY_SUCCESS, &group), 0);
    EXPECT_STREQ(group, "image");
    const char* names[] = {"Success", "Error", "Cancel", "Test", "FalseEdge", "FailedEdge"};
    // The six keys run consecutively from MIC_KEY_SUCCESS and all hold U32 values; for example
    // MIC_KEY_SUCCESS + 2 must be named "Cancel".
    for (u16 i = 0; i < 6; ++i) {
        const PRM_ParameterDescriptor* d = nullptr;
        ASSERT_EQ(PRM_DescriptorGet(static_cast<u16>(MIC_KEY_SUCCESS + i), &d), 0);
        EXPECT_STREQ(d->name, names[i]);
        EXPECT_EQ(d->value_type, PRM_TYPE_U32);
    }
}

TEST(MicParams, DefaultsAndTheRunningLoadCount) {
    Boot();
    MIC_ImageParams* p = nullptr;
    ASSERT_EQ(MIC_ImageParamPtrGet(1, &p), 0);
    // The getter hands out a pointer into the task's own record in g_mic, so defaults written
    // through p land there.
    EXPECT_EQ(p, &g_mic.tasks[1].params);
    // The count is read before the defaults are set because setting them raises it by one instead
    // of resetting it; a count of 4 becomes 5.
    const u8 count = p->MediaLoadCount;
    // Non-default values go in first so the rows show the defaults overwrite them.
    p->MediaType = 9;
    p->ScanLines = 1;
    firmware_test::InTask([&] { MIC_ImageParamDefaultsSet(p); });
    struct Row {
        const char* field;
        long value;
        long want;
    };
    const Row rows[] = {
        {"MediaType", p->MediaType, 0},
        {"RipByteOrder", p->RipByteOrder, 4},
        {"MediaCount", p->MediaCount, 1},
        {"MscanResolution", p->MscanResolution, 2400},
        {"SscanResolution", p->SscanResolution, 2400},
        {"ImageLengthMscan", p->ImageLengthMscan, 48000},
        {"ScanLines", p->ScanLines, 28800},
        {"EdgeDetectMode", p->EdgeDetectMode, 1},
        {"plate_id", p->plate_id, 1},
        {"MediaLoadCount", p->MediaLoadCount, u8(count + 1)},
        {"ImageTaskNum", p->ImageTaskNum, 1},
        {"NoPlot", p->NoPlot, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.value, r.want) << r.field;

    EXPECT_EQ(MIC_ImageParamPtrGet(2, &p), MIC_ERR_TASK_ID);
    // A null out-pointer is refused with a status whose parameter error code is the software-text
    // error.
    EXPECT_EQ(ERR_ParamErrorCodeGet(MIC_ImageParamPtrGet(0, nullptr)), MIC_ERR_SOFTWARE_TEXT);
}

TEST(MicTasks, ReserveFindsTheLowestFreeTaskAndFreeChecksItsState) {
    Boot();
    u8 task = 9;
    // Finding reports the lowest unreserved task without taking it. Reserving takes task 0 and
    // then task 1, after which both reserving and finding fail.
    EXPECT_EQ(MIC_TaskIdGet(&task), 0);
    EXPECT_EQ(task, 0);
    EXPECT_EQ(MIC_TaskIdGet(&task), 0); // finding does not reserve
    EXPECT_EQ(task, 0);
    EXPECT_EQ(InTask([&] { return MIC_TaskReserve(&task); }), 0);
    EXPECT_EQ(task, 0);
    EXPECT_EQ(InTask([&] { return MIC_TaskReserve(&task); }), 0);
    EXPECT_EQ(task, 1);
    EXPECT_EQ(InTask([&] { return MIC_TaskReserve(&task); }), MIC_ERR_NO_TASKS);
    EXPECT_EQ(MIC_TaskIdGet(&task), MIC_ERR_NO_TASKS);
    EXPECT_EQ(ERR_ParamErrorCodeGet(MIC_TaskReserve(nullptr)), MIC_ERR_SOFTWARE_TEXT);

    // Freeing refuses an index past the tasks, a task whose command is not idle, and a task
    // already freed. After task 1 is freed, finding returns it, because task 0 is still reserved.
    EXPECT_EQ(InTask([] { return MIC_TaskFree(2); }), MIC_ERR_TASK_ID);
    g_mic.tasks[1].command = MIC_CMD_IMAGE;
    EXPECT_EQ(InTask([] { return MIC_TaskFree(1); }), MIC_ERR_FREE_BUSY);
    g_mic.tasks[1].command = MIC_CMD_IDLE;
    EXPECT_EQ(InTask([] { return MIC_TaskFree(1); }), 0);
    EXPECT_EQ(InTask([] { return MIC_TaskFree(1); }), MIC_ERR_NOT_RESERVED);
    EXPECT_EQ(MIC_TaskIdGet(&task), 0);
    EXPECT_EQ(task, 1);
}

// The start's checks in their order, then the parameter checks; a refused
// start leaves the requester's status record as it was.
TEST(MicImageStart, RefusedStartsAnswerTheirCodeAndLeaveTheStatusAlone) {
    Boot();
    Requester r;
    // The status is preset to 0x5555 so any write by a refused start would show.
    r.image.status = 0x5555;
    MIC_ImageParams& p = g_mic.tasks[0].params;
    // The checks before the parameters come in this order: task index, callback, status record,
    // completed flush, idle task. flush_complete is 0 after boot, so the fourth check refuses.
    EXPECT_EQ(MIC_ImageStart(2, NoCallback, &r.image), MIC_ERR_TASK_ID);
    EXPECT_EQ(MIC_ImageStart(0, nullptr, &r.image), MIC_ERR_CALLBACK);
    EXPECT_EQ(MIC_ImageStart(0, NoCallback, nullptr), MIC_ERR_IMAGE_STATUS);
    EXPECT_EQ(MIC_ImageStart(0, NoCallback, &r.image), MIC_ERR_NO_FLUSH);
    g_mic.flush_complete = 1;
    g_mic.tasks[0].command = MIC_CMD_IMAGE;
    EXPECT_EQ(MIC_ImageStart(0, NoCallback, &r.image), MIC_ERR_BUSY);
    g_mic.tasks[0].command = MIC_CMD_IDLE;

    struct Case {
        u8 type, count, cassette;
        u32 mainscan, subscan;
        u16 thickness;
        u32 media_index;
        u16 want;
    };
    // Each row sets type, stacks, cassette, lengths, thickness and media index. The trailing
    // comment names the rule the row breaks.
    const Case cases[] = {
        {10, 1, 1, 1000, 1000, 200, 0, MIC_ERR_PARAM_INVALID}, // receiver alone
        {11, 1, 1, 1000, 1000, 200, 0, MIC_ERR_PARAM_INVALID}, // carrier alone
        {12, 2, 0, 1000, 1000, 200, 0, MIC_ERR_PARAM_INVALID}, // donor, two stacks
        {17, 1, 0, 1000, 1000, 200, 0, MIC_ERR_PARAM_MISSING}, // sleeve with a thickness
        {17, 1, 0, 0, 1000, 0, 0, MIC_ERR_PARAM_MISSING},      // sleeve without a length
        {9, 1, 0, 1000, 0, 200, 0, MIC_ERR_PARAM_MISSING},     // plate without a length
        {9, 1, 0, 1000, 1000, 0, 0, MIC_ERR_PARAM_MISSING},    // plate without a thickness
        {0, 1, 0, 1000, 1000, 200, 3, MPI_ERR_BLANK_NAME},     // type from an empty slot
        {0, 1, 0, 1000, 1000, 200, 99, MPI_ERR_INDEX_RANGE},   // type from no slot
        {12, 1, 0, 1000, 1000, 200, 0, MPI_ERR_PROOF_TYPE},    // undefined proof type
    };
    for (const Case& c : cases) {
        p.MediaType = c.type;
        p.MediaCount = c.count;
        p.CassetteNumber = c.cassette;
        p.MediaLengthMscan = c.mainscan;
        p.MediaLengthSscan = c.subscan;
        p.MediaThickness = c.thickness;
        p.MediaIndex = c.media_index;
        EXPECT_EQ(InTask([&] { return MIC_ImageStart(0, NoCallback, &r.image); }), c.want)
            << int(c.type) << " " << c.media_index;
        EXPECT_EQ(r.image.status, 0x5555);
    }
    // A bay that cannot be read (no autoloader here) refuses the start too.
    p.MediaType = 9;
    p.CassetteNumber = 9;
    // Only a non-zero status is required here, and the task must remain idle.
    EXPECT_NE(InTask([&] { return MIC_ImageStart(0, NoCallback, &r.image); }), 0);
    EXPECT_EQ(r.image.status, 0x5555);
    EXPECT_EQ(g_mic.tasks[0].command, MIC_CMD_IDLE);
}

TEST(MicImageStart, AnAcceptedStartShowsImageStartingAndJoinsItsGroup) {
    Boot();
    Requester r;
    g_mic.flush_complete = 1;
    // The entries are read as task, head and plate id. Task 0's entry {0, 2, 3} gives it head 2
    // and plate 3 once its start is accepted.
    const MIC_GroupEntry entries[] = {{1, 1, 7}, {0, 2, 3}};
    ASSERT_EQ(MIC_GroupStart(0, 2, entries), 0);
    MIC_ImageParams& p = g_mic.tasks[0].params;
    p.MediaType = 9;
    p.MediaLengthMscan = 1000;
    p.MediaLengthSscan = 1000;
    p.MediaThickness = 200;
    // A plate type with both lengths and a thickness passes every check the previous test refused.
    ASSERT_EQ(InTask([&] { return MIC_ImageStart(0, NoCallback, &r.image); }), 0);
    EXPECT_EQ(r.image.status, MIC_IMAGE_IMAGE_STARTING);
    EXPECT_EQ(r.image.gui_state, MIC_GUI_LOAD_STARTED);
    EXPECT_EQ(g_mic.tasks[0].in_group, 1);
    EXPECT_EQ(g_mic.tasks[0].group, 0);
    EXPECT_EQ(g_mic.tasks[0].head_id, 2);
    EXPECT_EQ(p.plate_id, 3);
}

TEST(MicImageEnd, OnlyACompleteImageEndsAndAGroupImageStaysReserved) {
    Boot();
    Requester r;
    // The refusals come in this order: task index, reservation, a running image command, a status
    // record, a complete image.
    EXPECT_EQ(MIC_ImageEnd(2), MIC_ERR_TASK_ID);
    EXPECT_EQ(MIC_ImageEnd(0), MIC_ERR_NOT_RESERVED);
    g_mic.tasks[0].reserved = 1;
    g_mic.tasks[1].reserved = 1;
    EXPECT_EQ(MIC_ImageEnd(0), MIC_ERR_NOT_IMAGE);
    g_mic.tasks[0].command = MIC_CMD_IMAGE;
    EXPECT_EQ(MIC_ImageEnd(0), MIC_ERR_IMAGE_STATUS);
    g_mic.tasks[0].image_status = &r.image;
    r.image.status = MIC_IMAGE_IMAGING;
    EXPECT_EQ(MIC_ImageEnd(0), MIC_ERR_NOT_COMPLETE);

    const MIC_GroupEntry entries[] = {{1, 1, 1}};
    r.image.status = MIC_IMAGE_IMAGE_COMPLETE;
    g_mic.tasks[0].command = MIC_CMD_IDLE;
    ASSERT_EQ(MIC_GroupStart(0, 1, entries), 0);
    g_mic.tasks[1].command = MIC_CMD_IMAGE;
    g_mic.tasks[1].image_status = &r.image;
    // Ending an image that belongs to a group leaves its task reserved. Only ending the group
    // frees the task and resets the group's image count to 0.
    EXPECT_EQ(InTask([] { return MIC_ImageEnd(1); }), 0);
    EXPECT_EQ(r.image.status, MIC_IMAGE_INACTIVE);
    EXPECT_EQ(g_mic.tasks[1].command, MIC_CMD_IDLE);
    EXPECT_EQ(g_mic.tasks[1].reserved, 1);
    EXPECT_EQ(InTask([] { return MIC_GroupEnd(0); }), 0);
    EXPECT_EQ(g_mic.tasks[1].reserved, 0);
    EXPECT_EQ(g_mic.groups[0].images, 0);

    g_mic.tasks[0].command = MIC_CMD_IMAGE;
    r.image.status = MIC_IMAGE_IMAGE_COMPLETE;
    // Task 0 is not in a group, so ending its image frees the reservation at once.
    EXPECT_EQ(InTask([] { return MIC_ImageEnd(0); }), 0);
    EXPECT_EQ(g_mic.tasks[0].reserved, 0);
}

TEST(MicGroups, StartChecksAndImagingOrder) {
    Boot();
    const MIC_GroupEntry two_heads[] = {{0, 1, 1}, {1, 2, 2}};
    const MIC_GroupEntry one_head[] = {{0, 1, 1}, {1, 1, 2}};
    const MIC_GroupEntry no_task[] = {{0, 1, 1}, {2, 1, 2}};
    // Group 1 is past the single group, and 3 images is past group_image_max of 2.
    EXPECT_EQ(MIC_GroupStart(1, 2, two_heads), MIC_ERR_GROUP_INDEX);
    EXPECT_EQ(MIC_GroupStart(0, 3, two_heads), MIC_ERR_GROUP_IMAGE_INDEX);
    EXPECT_EQ(MIC_GroupStart(0, 2, nullptr), MIC_ERR_IMAGE_LIST);
    EXPECT_EQ(MIC_GroupStart(0, 2, no_task), MIC_ERR_TASK_ID);
    g_mic.tasks[1].command = MIC_CMD_IMAGE;
    // A busy listed task refuses the start. Ending the unstarted group still returns 0.
    EXPECT_EQ(MIC_GroupStart(0, 2, two_heads), MIC_ERR_BUSY);
    EXPECT_EQ(MIC_GroupEnd(0), 0);
    g_mic.tasks[1].command = MIC_CMD_IDLE;
    EXPECT_EQ(MIC_GroupStart(0, 0, two_heads), MIC_ERR_GROUP_EMPTY);

    // With each image on its own head, the group images simultaneously, and its loading task is
    // the first entry's task.
    ASSERT_EQ(MIC_GroupStart(0, 2, two_heads), 0);
    EXPECT_EQ(g_mic.groups[0].simultaneous, 1);
    EXPECT_EQ(g_mic.groups[0].loading_task, 0);
    // A started group cannot start again, and it cannot end until its tasks are reserved.
    EXPECT_EQ(MIC_GroupStart(0, 2, two_heads), MIC_ERR_GROUP_BUSY);
    EXPECT_EQ(InTask([] { return MIC_GroupEnd(0); }), MIC_ERR_NOT_RESERVED);
    g_mic.tasks[0].reserved = g_mic.tasks[1].reserved = 1;
    EXPECT_EQ(InTask([] { return MIC_GroupEnd(0); }), 0);
    // Two images on one head are imaged one after the other, and the console says so once the
    // firmware has run.
    ASSERT_EQ(MIC_GroupStart(0, 2, one_head), 0);
    EXPECT_EQ(g_mic.groups[0].simultaneous, 0);
    firmware_test::RunUntilIdle();
    const std::string out = firmware_test::ConsoleTake();
    EXPECT_NE(out.find("(Group index=0) Group is being imaged sequentially"), std::string::npos)
        << out;
}

TEST(MicGroups, EndingAGroupReleasesItsHeldMessages) {
    Boot();
    const MIC_GroupEntry entries[] = {{0, 1, 1}};
    ASSERT_EQ(MIC_GroupStart(0, 1, entries), 0);
    g_mic.tasks[0].reserved = 1;
    MsgPoolInfo before{};
    MSG_PoolInfoGet(&before);
    // Two messages are taken from the pool into held slots 0 and 3. Ending the group must return
    // both and clear the slots, so the free count matches the count from before.
    firmware_test::InTask([] {
        MSG_Request(&g_mic.groups[0].held[0]);
        MSG_Request(&g_mic.groups[0].held[3]);
    });
    EXPECT_EQ(InTask([] { return MIC_GroupEnd(0); }), 0);
    MsgPoolInfo after{};
    MSG_PoolInfoGet(&after);
    EXPECT_EQ(after.msg_free, before.msg_free);
    EXPECT_EQ(g_mic.groups[0].held[0], nullptr);
    EXPECT_EQ(g_mic.groups[0].held[3], nullptr);
}

TEST(MicFlush, FlushChecksAndTheFlushCompleteFlag) {
    Boot();
    Requester r;
    // A flush is refused without a callback or a status record. FlushEnd is refused when no flush
    // is active.
    EXPECT_EQ(MIC_Flush(nullptr, &r.flush), MIC_ERR_CALLBACK);
    EXPECT_EQ(MIC_Flush(NoCallback, nullptr), MIC_ERR_FLUSH_STATUS);
    EXPECT_EQ(MIC_FlushEnd(), MIC_ERR_FLUSH_NOT_ACTIVE);
    g_mic.flush_complete = 1;
    EXPECT_EQ(InTask([&] { return MIC_Flush(NoCallback, &r.flush); }), 0);
    EXPECT_EQ(r.flush.status, MIC_FLUSH_ACTIVE);
    EXPECT_EQ(r.flush.gui_state, MIC_GUI_UNKNOWN);
    // While a flush is active, an image start is refused with the no-flush error.
    EXPECT_EQ(MIC_ImageStart(0, NoCallback, &r.image), MIC_ERR_NO_FLUSH);

    // As the MIC task leaves a flush it has run.
    g_mic.tasks[0].command = MIC_CMD_FLUSH;
    g_mic.tasks[0].flush_status = &r.flush;
    // FlushEnd waits for the status record to read complete. It then marks the record inactive,
    // sets flush_complete, idles the task and frees the other reserved task.
    EXPECT_EQ(MIC_FlushEnd(), MIC_ERR_FLUSH_INCOMPLETE);
    r.flush.status = MIC_FLUSH_COMPLETE;
    g_mic.tasks[1].reserved = 1;
    EXPECT_EQ(InTask([] { return MIC_FlushEnd(); }), 0);
    EXPECT_EQ(r.flush.status, MIC_FLUSH_INACTIVE);
    EXPECT_EQ(g_mic.flush_complete, 1);
    EXPECT_EQ(g_mic.tasks[0].command, MIC_CMD_IDLE);
    EXPECT_EQ(g_mic.tasks[1].reserved, 0);
}

TEST(MicMediaInstance, MachinesFirstThenTheGroupsLoadingOrUnloadingTask) {
    Boot();
    // With nothing holding instance 5, the lookup answers not found, even with a null out-pointer.
    EXPECT_EQ(MIC_MediaInstanceTaskFind(5, nullptr), MIC_ERR_NOT_FOUND);
    u8 task = 9;
    // A task's own machine is searched before the groups, so task 1's receiver instance 5 maps to
    // task 1.
    g_mic.tasks[1].machine = &g_mic.machines[1];
    g_mic.machines[1].media_flags->receiver_instance = 5;
    EXPECT_EQ(MIC_MediaInstanceTaskFind(5, &task), 0);
    EXPECT_EQ(task, 1);
    g_mic.tasks[1].machine = nullptr;

    const MIC_GroupEntry entries[] = {{0, 1, 1}, {1, 2, 2}};
    ASSERT_EQ(MIC_GroupStart(0, 2, entries), 0);
    // When no machine holds the instance, the group's flags decide. While the plate load runs, the
    // loading task (0) owns the instance; after the load, the unloading task (1) owns it. A
    // preunload instance maps to the loading task.
    MIC_GroupParams& g = g_mic.groups[0];
    g.unloading_task = 1;
    g.media_flags->plate_instance = 6;
    g.media_flags->plate_load_running = 1;
    EXPECT_EQ(MIC_MediaInstanceTaskFind(6, &task), 0);
    EXPECT_EQ(task, 0);
    g.media_flags->plate_load_running = 0; // the load has finished
    EXPECT_EQ(MIC_MediaInstanceTaskFind(6, &task), 0);
    EXPECT_EQ(task, 1);
    g.media_flags->preunload_instance = 7;
    EXPECT_EQ(MIC_MediaInstanceTaskFind(7, &task), 0);
    EXPECT_EQ(task, 0);
}

} // namespace
