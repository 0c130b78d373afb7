// The MIC task: its main loop, the callback of its scheduler and plot-engine requests, and the
// resets of its task and group records.

#include <cstring>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/sta/sta.h"
#include "framework/vbs/vbs.h"
#include "media/mds/mds.h"
#include "workstation/mic/mic_cmd.h"
#include "workstation/mic/mic_group.h"
#include "workstation/mic/mic_steps.h"

namespace {

// Each verbosity mask joins a print level with the MIC subsystem id, so VBS_Printf can filter the
// callback's prints by both.
constexpr u16 MICCORE_EXPERT = VBS_EXPERT | MIC_SUBSYSTEM_ID;
constexpr u16 MICCORE_DEBUG = VBS_DEBUG | MIC_SUBSYSTEM_ID;

// Ticks the callback waits before a fatal stop, so that what it printed gets out.
constexpr UNSIGNED MICCORE_FATAL_TICKS = 10;

// Scheduler and plot-engine states that are reported to the job as event bits, in table order;
// a row with state 0 ends the map.
struct MicEventMapRow {
    // The scheduler or plot-engine state to match; 0 only in the row that ends the map.
    u16 state;
    // Event bits queued to the job's machine when the state arrives; a state that appears in both
    // maps (5306 here) sends one event and one GUI state.
    u32 events;
};

// clang-format off
constexpr MicEventMapRow MICCORE_EVENT_MAP[] = {
    {5314, MIC_EVENT_MEDIA_SUSPENDED},
    {5315, MIC_EVENT_MEDIA_SUSPEND_CLEARED},
    {5306, MIC_EVENT_LOAD_STARTED},
    {5307, MIC_EVENT_LOADED_ON_DRUM},
    {5309, MIC_EVENT_LOADED_START_PLOT},
    {5308, MIC_EVENT_UNLOADED_OFF_DRUM},
    {5104, MIC_EVENT_READY_FOR_SCSI_DATA},
    {5105, MIC_EVENT_SCSI_TRANSFER_STARTED},
    {5106, MIC_EVENT_IMAGING_COMPLETE},
    {5101, MIC_EVENT_MEDIA_EDGE_SETUP},
    {5109, MIC_EVENT_PLOT_INIT_STARTED},
    {0,    0},
};
// clang-format on

// Scheduler states that are shown to the requester as GUI states.
struct MicGuiMapRow {
    u16 state;
    u16 gui_state;
};

// clang-format off
constexpr MicGuiMapRow MICCORE_GUI_MAP[] = {
    {5306, MIC_GUI_LOAD_STARTED},
    {5323, MIC_GUI_LOADING_CARRIER},
    {5324, MIC_GUI_LOADING_RECEIVER},
    {5325, MIC_GUI_LOADING_DONOR},
    {5326, MIC_GUI_UNLOADING_DONOR},
    {5327, MIC_GUI_UNLOADING_RECEIVER},
    {5328, MIC_GUI_UNLOADING_CARRIER},
    {5329, MIC_GUI_PICK_STARTED},
    {5330, MIC_GUI_MEDIA_GRABBED},
    {5331, MIC_GUI_UNLOAD_STARTED},
    {5332, MIC_GUI_PLATE_IN_PROCESSOR},
    {5333, MIC_GUI_PLATE_ON_CONVEYOR},
    {5334, MIC_GUI_FETCH_STARTED},
    {5335, MIC_GUI_HANDLING_SLIPSHEETS},
    {5336, MIC_GUI_EJECT_STARTED},
    {0,    0},
};
// clang-format on

// States that end a request successfully.
constexpr u16 MICCORE_STATE_DONE = 1;
// Like MICCORE_STATE_DONE, this state marks the request done and completed; the other two only set
// or clear the loaded mark.
constexpr u16 MICCORE_STATE_MEDIA_DONE = 5310;
constexpr u16 MICCORE_STATE_LOADED_ON_DRUM = 5307;
constexpr u16 MICCORE_STATE_UNLOADED_OFF_DRUM = 5308;

// What the callback does to the loaded flag of the request.
enum class LoadedMark { NONE, SET, CLEAR };

using ul = unsigned long;

// Waits MICCORE_FATAL_TICKS before the warm restart so that the prints already made can still come
// out; it never returns.
[[noreturn]] void MICCORE_CallbackFatal(u16 status, const char* text) {
    NU_Sleep(MICCORE_FATAL_TICKS);
    ERR_FatalError(status, ERR_RESTART_WARM, text);
}

// Takes the status of the build that made msg: a non-zero build status skips the send and goes
// straight to the fatal stop, and a failed send is fatal too.
void MICCORE_Queue(MsgRecord* msg, u16 status) {
    if (status == 0)
        status = MICUTIL_MsgQueueSend(msg);
    if (status != 0)
        MICCORE_CallbackFatal(status, "MICCORE_Callback");
}

// Builds an EVENT message for the machine that has this magic number and queues it through
// MICCORE_Queue, so any failure is fatal.
void MICCORE_EventQueue(u8 magic, u32 events) {
    MsgRecord* msg = nullptr;
    const u16 status = MICUTIL_MsgEventBuild(&msg, magic, events);
    MICCORE_Queue(msg, status);
}

} // namespace

// Puts one task record back to idle; an index at or past task_count returns MIC_ERR_TASK_ID and
// changes nothing.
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
    // A reset task takes the master head id at the time of the reset.
    task->head_id = g_mic.master_head_id;
    task->params_ready_sent = 0;
    task->media_ready_sent = 0;
    task->data_ready_pending = 1;
    task->machine = nullptr;
    task->next = nullptr;
    task->previous = nullptr;
    // If the parameter defaults fail, their status is returned with the fields above already reset
    // and ImageTaskNum left unset.
    const u16 status = MICUTIL_ImageParamDefaultsSet(&task->params);
    if (status != 0)
        return status;
    // ImageTaskNum is written only while the params semaphore is held; a failure to take or give
    // it back is a warm restart, not a returned error.
    if (NU_Obtain_Semaphore(&task->params.semaphore, NU_SUSPEND) != NU_SUCCESS)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MICCORE_TaskParamsReset");
    task->params.ImageTaskNum = index;
    if (NU_Release_Semaphore(&task->params.semaphore) != NU_SUCCESS)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MICCORE_TaskParamsReset");
    return 0;
}

// Empties one group; an index at or past group_count returns MIC_ERR_GROUP_INDEX before anything
// is printed or changed.
u16 MICCORE_GroupParamsReset(u8 index) {
    if (index >= g_mic.group_count)
        return MIC_ERR_GROUP_INDEX;
    VBS_Printf(MICCORE_DEBUG, "(Group index=%lu) Reseting group params to default\n",
               static_cast<unsigned long>(index));
    MIC_GroupParams* group = &g_mic.groups[index];
    group->images = 0;
    // task_count marks "no task": MICIMAGE_GroupRescheduleCheck treats any loading_task at or past
    // task_count as no loading task.
    group->loading_task = g_mic.task_count;
    group->unloading_task = g_mic.task_count;
    group->simultaneous = 0;
    // Releases any messages still held for this group before the group is marked not cancelled.
    MICUTIL_GroupHoldingQueueClear(index);
    group->cancelled = 0;
    return MICUTIL_MediaFlagsDefaultsSet(group->media_flags);
}

// Runs for each message the scheduler or plot engine sends about one request. The user argument is
// a message that holds the job's magic number, the completion events, the media arguments, the
// request kind and pointers to the running and loaded flags. It is kept until the request is done,
// so each later state message can parse it again.
u16 MICCORE_Callback(MsgRecord* message, void* user_argument) {
    if (user_argument == nullptr)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MICCORE_Callback NULL UserArgMsg");
    if (message == nullptr)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MICCORE_Callback NULL Msg");
    auto* user = static_cast<MsgRecord*>(user_argument);
    VBS_Printf(MICCORE_DEBUG, "MICCORE_Callback called\n");
    VBS_Printf(MICCORE_DEBUG, "MIC Callback [UserArg:%08lx]\n", reinterpret_cast<ul>(user));
    u8 magic = 0;
    u32 completion = 0;
    MDS_Arguments* arguments = nullptr;
    u32 request = 0;
    u8* running = nullptr;
    u8* loaded = nullptr;
    // Any parse failure is fatal, because without the magic number no job could be told the
    // result.
    u16 status =
        MICUTIL_MsgUserArgParse(user, &magic, &completion, &arguments, &request, &running, &loaded);
    if (status != 0)
        MICCORE_CallbackFatal(status, "MICCORE_Callback");
    VBS_Printf(MICCORE_DEBUG, "MIC Callback [Magic#:%lu]\n", static_cast<ul>(magic));

    bool done = false;
    bool completed = false;
    LoadedMark mark = LoadedMark::NONE;
    u16 type = 0;
    MSG_TypeGet(message, &type);
    if (type == MSG_TYPE_STATE) {
        u16 state = 0;
        status = MSG_StateGet(message, &state);
        if (status != 0)
            MICCORE_CallbackFatal(status, "MICCORE_Callback");
        VBS_Printf(MICCORE_DEBUG, "MIC Callback received STATE message (%04lu)\n",
                   static_cast<ul>(state));
        // Done and completed: the completion events from the user argument go to the job instead
        // of a mapped event.
        if (state == MICCORE_STATE_DONE || state == MICCORE_STATE_MEDIA_DONE) {
            done = true;
            completed = true;
            MICCORE_EventQueue(magic, completion);
        } else {
            // The loop does not stop at the first match: every row with this state queues its own
            // EVENT message.
            for (const MicEventMapRow* row = MICCORE_EVENT_MAP; row->state != 0; ++row) {
                if (row->state == state)
                    MICCORE_EventQueue(magic, row->events);
            }
            for (const MicGuiMapRow* row = MICCORE_GUI_MAP; row->state != 0; ++row) {
                if (row->state != state)
                    continue;
                MsgRecord* msg = nullptr;
                status = MICUTIL_MsgStateBuild(&msg, magic, row->gui_state);
                MICCORE_Queue(msg, status);
            }
            // These two states change the loaded flag even when the request goes on; for example,
            // 5307 during a plot request still marks the plate as loaded.
            if (state == MICCORE_STATE_LOADED_ON_DRUM)
                mark = LoadedMark::SET;
            else if (state == MICCORE_STATE_UNLOADED_OFF_DRUM)
                mark = LoadedMark::CLEAR;
        }
    } else if (type == MSG_TYPE_ERROR) {
        // An ERROR message makes the request done but not completed, so a load or unload only
        // cancels its timer, and the error code goes to the job.
        const u16 code = message->body.error.code;
        VBS_Printf(MICCORE_DEBUG, "MIC Callback received ERROR message [Errorcode:%lu]\n",
                   static_cast<ul>(code));
        done = true;
        MsgRecord* msg = nullptr;
        status = MICUTIL_MsgErrorBuild(&msg, magic, code);
        MICCORE_Queue(msg, status);
    } else {
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM,
                       "MICCORE_Callback: Received an unknown msg");
    }

    // Only load and unload requests time their work and set the loaded mark at completion; any
    // request kind not listed is fatal.
    switch (request) {
    case MIC_USERARG_LOAD:
        // A completed load stops its timer, so the time is counted; a load that ends in an error
        // cancels it instead.
        if (done && completed) {
            mark = LoadedMark::SET;
            STA_TimerStop(MIC_TIMER_LOAD);
        } else if (done) {
            STA_TimerCancel(MIC_TIMER_LOAD);
        }
        break;
    case MIC_USERARG_UNLOAD:
        if (done && completed) {
            mark = LoadedMark::CLEAR;
            STA_TimerStop(MIC_TIMER_UNLOAD);
        } else if (done) {
            STA_TimerCancel(MIC_TIMER_UNLOAD);
        }
        break;
    case MIC_USERARG_MEDIA_INIT:
    case MIC_USERARG_PLOT:
    case MIC_USERARG_PLOT_STOP:
    case MIC_USERARG_PLOT_INIT:
        break;
    default:
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "Invalid userarg type in callback");
    }

    if (done) {
        VBS_Printf(MICCORE_EXPERT, "MIC Callback: Command Done, cleaning up [UserArg:%08lx]\n",
                   reinterpret_cast<ul>(user));
        // The media arguments belong to the request and are released only when it is done.
        if (arguments != nullptr) {
            VBS_Printf(MICCORE_DEBUG, "MIC Callback releasing Media Args Ptr\n");
            MDS_ArgumentsRelease(&arguments);
        }
    }
    // The flags change after the EVENT of a completed request has been queued, under the
    // machine's semaphore, which the MIC task holds while a step runs.
    MIC_StateMachine* machine = nullptr;
    // F_StateMachineFind answers 0 when the machine is found; if no machine has this magic number
    // any more, neither flag is written, but the rest of the cleanup still runs.
    if ((done || mark != LoadedMark::NONE) && (running != nullptr || loaded != nullptr) &&
        F_StateMachineFind(magic, &machine) == 0) {
        if (NU_Obtain_Semaphore(&machine->semaphore, NU_SUSPEND) != NU_SUCCESS)
            MICCORE_CallbackFatal(MIC_ERR_FATAL, "MICCORE_Callback");
        if (done && running != nullptr) {
            VBS_Printf(MICCORE_DEBUG, "MIC Callback Running Flag to FALSE\n");
            *running = 0;
        }
        if (mark != LoadedMark::NONE && loaded != nullptr) {
            *loaded = mark == LoadedMark::SET;
            VBS_Printf(MICCORE_DEBUG, "MIC Callback setting Loaded Flag to %s\n",
                       *loaded ? "TRUE" : "FALSE");
        }
        if (NU_Release_Semaphore(&machine->semaphore) != NU_SUCCESS)
            MICCORE_CallbackFatal(MIC_ERR_FATAL, "MICCORE_Callback");
    }
    // The user argument is released only when the request is done; for an intermediate state it
    // stays for the next callback, while the scheduler's message is always released.
    if (done && MSG_Release(user) != 0)
        MICCORE_CallbackFatal(MIC_ERR_FATAL, "MICCORE_Callback");
    if (MSG_Release(message) != 0)
        MICCORE_CallbackFatal(MIC_ERR_FATAL, "MICCORE_Callback");
    return 0;
}

// The plot engine passes its user argument as an integer; it is turned back into the pointer that
// MICCORE_Callback expects.
void MICCORE_PlotCallback(MsgRecord* message, uword user_argument) {
    MICCORE_Callback(message, reinterpret_cast<void*>(user_argument));
}

namespace {

// Hands a command of "MICCRQ" to its handler; each handler takes the message over.
void MICCORE_CommandDispatch(MsgRecord* command) {
    VBS_Printf(MICCORE_DEBUG, "Received command msg\n");
    u16 code = 0;
    // Failing to read the code is fatal, because the handler that owns the message cannot be
    // chosen.
    if (MSG_CmdCodeGet(command, &code) != 0)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MICCORE_MainTask getting cmd code");
    switch (code) {
    case MIC_CMD_FLUSH:
        MICCORE_CmdFlush(command);
        break;
    case MIC_CMD_IMAGE:
        MICCORE_CmdImageStart(command);
        break;
    case MIC_CMD_CANCEL:
        MICCORE_CmdCancel(command);
        break;
    case MIC_CMD_PARAMS_UPDATE:
        MICCORE_CmdParamsUpdate(command);
        break;
    default:
        // An unknown code does not reach a handler: the message is finished here with an error
        // made for the software-text code.
        F_CommandMsgFinish(command,
                           ERR_ParamErrorCreate(MIC_ERR_SOFTWARE_TEXT, "Invalid command message"));
        break;
    }
}

// Only STATE answers are expected on the queue; any other type is released and then fatal.
void MICCORE_AnswerDispatch(MsgRecord* answer) {
    VBS_Printf(MICCORE_DEBUG, "Received response msg\n");
    u16 type = 0;
    if (MSG_TypeGet(answer, &type) != 0)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MICCORE_MainTask getting message type");
    if (type != MSG_TYPE_STATE) {
        MSG_Release(answer);
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MIC Unrecongized state msg");
    }
    // F_StateMsgHandle takes over the answer message.
    F_StateMsgHandle(answer);
}

// One stepping pass over every running job, in task order; another pass follows when any of
// them stepped.
void MICCORE_StepPass() {
    // F_StateMachineProcess sets wake; however many jobs stepped, only one wakeup message is sent
    // after the pass.
    u8 wake = 0;
    // Tasks are stepped by record index, not by their place in the TaskParams list.
    for (u8 t = 0; t < g_mic.task_count; ++t) {
        MIC_TaskParams* task = &g_mic.tasks[t];
        // Idle tasks and tasks with no machine are passed over.
        if (task->command != MIC_CMD_IDLE && task->machine != nullptr)
            F_StateMachineProcess(task->machine, task, &wake);
    }
    if (wake)
        MICUTIL_MsgTaskWakeupSend();
}

} // namespace

// Resets every record, then runs the commands and state messages of "MICCRQ", each followed by
// a stepping pass and the check of a held flush.
// Every group, task and machine to its idle values. Done at start-up, before the workstation
// link or the console can reserve a task: until then the records hold the allocation fill, which
// reads as reserved and would refuse the first image start.
void MICCORE_RecordsReset() {
    // Groups are reset first, then tasks, then machines. The first non-zero status ends every
    // later loop and causes a boot restart rather than a warm restart.
    u16 status = 0;
    for (u8 g = 0; g < g_mic.group_count && status == 0; ++g)
        status = MICCORE_GroupParamsReset(g);
    for (u8 t = 0; t < g_mic.task_count && status == 0; ++t)
        status = MICCORE_TaskParamsReset(t);
    for (u8 t = 0; t < g_mic.task_count && status == 0; ++t)
        status = F_StateMachineReset(&g_mic.machines[t]);
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, "MICCORE_MainTask init");
}

// Both thread arguments are unused; the loop never ends.
void MICCORE_MainTask(UNSIGNED, VOID*) {
    for (;;) {
        MsgRecord* command = nullptr;
        MsgRecord* answer = nullptr;
        // Blocks with a timeout of -1 until the queue gives either an answer or a command.
        if (MSG_CheckForCmd(&command, &answer, &g_mic.queue, MIC_SUBSYSTEM_ID, -1) != 0)
            ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MIC MSG_CheckForCmd...");
        // When an answer is present it is handled in place of a command, so a command is
        // dispatched only when no answer came.
        if (answer != nullptr)
            MICCORE_AnswerDispatch(answer);
        else
            MICCORE_CommandDispatch(command);
        // The stepping pass and the check of a held flush run after every message, whatever its
        // kind.
        MICCORE_StepPass();
        F_FlushDelayedCheck();
    }
}
