// Image groups in the MIC task: GROUP state messages, the holding queue of each group, and media
// rescheduling (which the product leaves off).

#include "workstation/mic/mic_group.h"

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mic/mic_steps.h"

namespace {

constexpr u16 MICGROUP_EXPERT = VBS_EXPERT | MIC_SUBSYSTEM_ID;
constexpr u16 MICGROUP_DEBUG = VBS_DEBUG | MIC_SUBSYSTEM_ID;

using ul = unsigned long;

MIC_GroupParams* F_GroupGet(u8 group) {
    if (group >= g_mic.group_count)
        ERR_FatalError(MIC_ERR_GROUP_INDEX, ERR_RESTART_WARM, "MIC group index out of range");
    return &g_mic.groups[group];
}

// The running machine of a group's image, or null while the image has not started in this
// group.
MIC_StateMachine* F_GroupImageMachine(u8 group, const MIC_GroupEntry& entry) {
    const MIC_TaskParams& task = g_mic.tasks[entry.task];
    if (task.command == MIC_CMD_IDLE || task.in_group == 0 || task.group != group)
        return nullptr;
    return task.machine;
}

void F_GroupEventSend(u8 magic, u32 events, const char* where) {
    MsgRecord* message = nullptr;
    u16 status = MICUTIL_MsgEventBuild(&message, magic, events);
    if (status == 0) {
        status = MSG_Send(message, &g_mic.queue);
        if (status != 0)
            MSG_Release(message);
    }
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_WARM, where);
}

} // namespace

u8 F_GroupEventAllHandle(u8 group, u32 events) {
    const MIC_GroupParams* g = F_GroupGet(group);
    u8 handled = 1;
    for (u8 i = 0; i < g->images; ++i) {
        if (g->done[i] != 0)
            continue;
        const MIC_StateMachine* machine = F_GroupImageMachine(group, g->entries[i]);
        if (machine == nullptr) {
            handled = 0;
            continue;
        }
        if ((machine->events & events) != events)
            F_GroupEventSend(machine->magic, events, "MIC F_GroupEventAllHandle");
    }
    return handled;
}

u8 F_GroupEventNextHandle(u8 group, u32 events) {
    const MIC_GroupParams* g = F_GroupGet(group);
    for (u8 i = 0; i < g->images; ++i) {
        if (g->done[i] != 0)
            continue;
        const MIC_StateMachine* machine = F_GroupImageMachine(group, g->entries[i]);
        if (machine == nullptr || (machine->events & events) == events)
            continue;
        F_GroupEventSend(machine->magic, events, "MIC F_GroupEventNextHandle");
        return 1;
    }
    return 0;
}

u16 MICGROUP_StateMsgHandle(MsgRecord* message) {
    u32 group = 0;
    u32 events = 0;
    u32 action = 0;
    u16 status = MICUTIL_MsgGroupParse(message, &group, &events, &action);
    if (status != 0) {
        if (message != nullptr)
            MSG_Release(message);
        return status;
    }
    VBS_Printf(MICGROUP_EXPERT,
               "(Group index=%lu) Received GROUP msg [Events:0x%08lx, Action:%lu]\n",
               static_cast<ul>(group), static_cast<ul>(events), static_cast<ul>(action));
    if (group >= g_mic.group_count) {
        MSG_Release(message);
        return MIC_ERR_GROUP_INDEX;
    }
    const u8 index = static_cast<u8>(group);
    u8 handled = 1;
    if (action == MIC_GROUP_ACTION_ALL) {
        handled = F_GroupEventAllHandle(index, events);
    } else if (action == MIC_GROUP_ACTION_NEXT) {
        handled = F_GroupEventNextHandle(index, events);
    } else {
        status = MIC_ERR_COMMAND_ID;
    }
    if (handled == 0)
        MICUTIL_GroupHoldingQueueAdd(index, message);
    else
        MSG_Release(message);
    return status;
}

void MICUTIL_GroupHoldingQueueAdd(u8 group, MsgRecord* message) {
    MIC_GroupParams* g = F_GroupGet(group);
    VBS_Printf(MICGROUP_EXPERT, "(Group index=%lu) Adding msg to group holding queue\n",
               static_cast<ul>(group));
    for (MsgRecord*& slot : g->held) {
        if (slot == nullptr) {
            slot = message;
            return;
        }
    }
    // Every slot is taken: the image that would take the message has not started after four
    // GROUP messages. Losing it only costs that image its notice; stopping the firmware would
    // cost every job.
    VBS_Printf(VBS_ALWAYS | MIC_SUBSYSTEM_ID,
               "(Group index=%lu) Ran out of holding queue elements, message dropped\n",
               static_cast<ul>(group));
    ERR_ErrorReport(MIC_ERR_FATAL, ERR_CAT_WARNING);
    MSG_Release(message);
}

void MICUTIL_GroupHoldingQueueCheck(u8 group) {
    MIC_GroupParams* g = F_GroupGet(group);
    VBS_Printf(MICGROUP_EXPERT, "(Group index=%lu) Checking holding queue for group\n",
               static_cast<ul>(group));
    for (MsgRecord*& slot : g->held) {
        if (slot == nullptr)
            continue;
        MsgRecord* message = slot;
        slot = nullptr;
        const u16 status = MSG_Send(message, &g_mic.queue);
        if (status != 0)
            ERR_FatalError(status, ERR_RESTART_WARM, "MICUTIL_GroupHoldingQueueCheck");
    }
}

void MICUTIL_GroupHoldingQueueClear(u8 group) {
    MIC_GroupParams* g = F_GroupGet(group);
    VBS_Printf(MICGROUP_DEBUG, "(Group index=%lu) Clearing holding queue for group\n",
               static_cast<ul>(group));
    // Held messages go back to the pool: it is shared by the whole firmware.
    for (MsgRecord*& slot : g->held) {
        if (slot != nullptr)
            MSG_Release(slot);
        slot = nullptr;
    }
}

u8 MICUTIL_MediaRescheduleEnabledQuery() {
    u16 value = 0;
    if (PRD_ZeroValueGet(&value) != 0)
        return 0;
    return value != 0 ? 1 : 0;
}

void F_ImageReschedule(u8, u8) {}

u16 MICIMAGE_PlateRescheduleCheck(MIC_TaskParams*) {
    return 0;
}

u16 MICIMAGE_GroupRescheduleCheck(MIC_TaskParams*) {
    return 0;
}

u16 MICGROUP_RescheduleCancel(MIC_TaskParams*) {
    return 0;
}
