// The MIC task and the resets of its task and group records.

#include <cstring>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "workstation/mic/mic_group.h"
#include "workstation/mic/mic_private.h"

namespace {

constexpr u16 MICCORE_DEBUG = VBS_DEBUG | MIC_SUBSYSTEM_ID;

u16 MICCORE_MachineReset(MIC_StateMachine* machine) {
    if (machine == nullptr)
        return MIC_ERR_MACHINES_POINTER;
    if (NU_Obtain_Semaphore(&machine->semaphore, NU_SUSPEND) != NU_SUCCESS)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MIC -> F_StateMachineReset");
    machine->final_result = 0;
    machine->table = nullptr;
    machine->current = nullptr;
    machine->state_result = 0;
    machine->events = 0;
    machine->suspend_id = 0;
    machine->suspend_answer_event = 0;
    machine->plot_command_running = 0;
    machine->rescheduled = 0;
    const u16 status = MICUTIL_MediaFlagsDefaultsSet(machine->media_flags);
    if (NU_Release_Semaphore(&machine->semaphore) != NU_SUCCESS)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MIC -> F_StateMachineReset");
    return status;
}

} // namespace

u16 MICCORE_TaskParamsReset(u8 index) {
    if (index >= g_mic.task_count)
        return MIC_ERR_TASK_ID;
    MIC_TaskParams* task = &g_mic.tasks[index];
    task->index = index;
    task->command = MIC_CMD_IDLE;
    task->reserved = 0;
    task->callback = nullptr;
    task->image_status = nullptr;
    task->flush_status = nullptr;
    task->saved_status = 0;
    task->saved_gui_state = 0;
    task->in_group = 0;
    task->group = 0;
    task->head_id = g_mic.master_head_id;
    task->params_ready_sent = 0;
    task->media_ready_sent = 0;
    task->data_ready_pending = 1;
    task->machine = nullptr;
    task->next = nullptr;
    task->previous = nullptr;
    const u16 status = MICUTIL_ImageParamDefaultsSet(&task->params);
    if (status != 0)
        return status;
    if (NU_Obtain_Semaphore(&task->params.semaphore, NU_SUSPEND) != NU_SUCCESS)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MICCORE_TaskParamsReset");
    task->params.ImageTaskNum = index;
    if (NU_Release_Semaphore(&task->params.semaphore) != NU_SUCCESS)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MICCORE_TaskParamsReset");
    return 0;
}

u16 MICCORE_GroupParamsReset(u8 index) {
    if (index >= g_mic.group_count)
        return MIC_ERR_GROUP_INDEX;
    VBS_Printf(MICCORE_DEBUG, "(Group index=%lu) Reseting group params to default\n",
               static_cast<unsigned long>(index));
    MIC_GroupParams* group = &g_mic.groups[index];
    group->images = 0;
    group->loading_task = g_mic.task_count;
    group->unloading_task = g_mic.task_count;
    group->simultaneous = 0;
    MICUTIL_GroupHoldingQueueClear(index);
    group->cancelled = 0;
    return MICUTIL_MediaFlagsDefaultsSet(group->media_flags);
}

// Resets every record, then takes the commands of "MICCRQ". Until the
// commands are handled here each one is released as it arrives.
void MICCORE_MainTask(UNSIGNED, VOID*) {
    u16 status = 0;
    for (u8 g = 0; g < g_mic.group_count && status == 0; ++g)
        status = MICCORE_GroupParamsReset(g);
    for (u8 t = 0; t < g_mic.task_count && status == 0; ++t)
        status = MICCORE_TaskParamsReset(t);
    for (u8 t = 0; t < g_mic.task_count && status == 0; ++t)
        status = MICCORE_MachineReset(&g_mic.machines[t]);
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, "MICCORE_MainTask init");
    for (;;) {
        MsgRecord* command = nullptr;
        MsgRecord* answer = nullptr;
        if (MSG_CheckForCmd(&command, &answer, &g_mic.queue, MIC_SUBSYSTEM_ID, -1) != 0)
            ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MIC MSG_CheckForCmd...");
        MSG_Release(command != nullptr ? command : answer);
    }
}
