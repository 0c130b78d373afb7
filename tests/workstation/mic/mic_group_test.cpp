// Image groups in the MIC task: the GROUP messages that reach a group's images, the holding queue
// that keeps a message until the image that needs it has started, and the rescheduling setting.
// Booted with the dual-head option: one group of two images, two image tasks.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/msg/msg.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"
#include "support/firmware_task.h"
#include "workstation/mic/mic_group.h"
#include "workstation/mic/mic_steps.h"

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

} // namespace
