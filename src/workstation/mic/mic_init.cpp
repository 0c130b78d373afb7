// Image control start-up: the command queue and the MIC task, the counts of
// tasks, groups and images per group, the records, their semaphores, the
// error list, the image statistics. A failure here stops the firmware.

#include <cstdio>

#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/prm/prm.h"
#include "framework/sta/sta.h"
#include "framework/utl/utl.h"
#include "product/ctp/ctp.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mic/mic_mop.h"
#include "workstation/mic/mic_private.h"

// Global state of the image control, shared by the MIC task and the console. It starts zeroed, and
// MIC_Initialize fills its counts, record arrays, queue and task before the console commands are
// registered.
MicState g_mic = {};

namespace {

constexpr SubsystemInfo MICINIT_INFO = {
    "MIC", MIC_SUBSYSTEM_ID, "10-Feb-2004 Main Image Control Subsystem", 2, 84, 0,
};

// The byte value handed to UTL_BufferFalloc with every allocation in this file. New records
// therefore start with this pattern rather than zero, unless a later step such as
// MICCORE_RecordsReset writes them.
constexpr u8 MICINIT_FILL = 0xAA;
// The response queue holds this many fixed one-word messages. Its backing area is 50 ×
// sizeof(UNSIGNED) bytes.
constexpr UNSIGNED MICINIT_QUEUE_ENTRIES = 50;
// Stack size in bytes for the MIC task, allocated before the task is created.
constexpr u32 MICINIT_STACK = 2048;
constexpr OPTION MICINIT_PRIORITY = 100;
// Upper limit on task_count. Two decimal digits cover ids 0 to 98, so semaphore names such as
// "MICSM98" stay seven characters and fit the 12-byte name buffer.
constexpr u8 MICINIT_TASKS_MAX = 99;

// clang-format off
constexpr ErrorListEntry MICINIT_ERRORS[] = {
    {MIC_ERR_NO_ERROR_CODE, "Error message with no error code", ERR_CAT_FATAL},
    {MIC_ERR_SOFTWARE, "Software error", ERR_CAT_FATAL},
    {MIC_ERR_NO_TASKS, "No image tasks available", ERR_CAT_FATAL},
    {MIC_ERR_NOT_ACTIVE, "Image task is not active", ERR_CAT_FATAL},
    {MIC_ERR_BUSY, "Image task is busy", ERR_CAT_FATAL},
    {MIC_ERR_NOT_SUSPENDED, "Image task is not suspended", ERR_CAT_FATAL},
    {MIC_ERR_PARAM_MISSING, "Image parameter is missing", ERR_CAT_FATAL},
    {MIC_ERR_PARAM_INVALID, "Image parameter is invalid", ERR_CAT_FATAL},
    {MIC_ERR_NO_FLUSH, "Currently not initialized, waiting for FLUSH", ERR_CAT_FATAL},
    {MIC_ERR_FLUSH_INCOMPLETE, "Flush is not complete", ERR_CAT_FATAL},
    {MIC_ERR_PARAMS_RECEIVED, "Image parameters already received", ERR_CAT_FATAL},
    {MIC_ERR_TOO_MANY_TASKS, "Too many image tasks requested", ERR_CAT_FATAL},
    {MIC_ERR_UNLOADING, "Already unloading media", ERR_CAT_FATAL},
    {MIC_ERR_CANCELLED_BY_FLUSH, "Image cancelled by flush", ERR_CAT_FATAL},
    {MIC_ERR_NOT_RESERVED, "Cannot free unreserved image task", ERR_CAT_WARNING},
    {MIC_ERR_TASK_ID, "Invalid image task identifier", ERR_CAT_WARNING},
    {MIC_ERR_FREE_BUSY, "Cannot free busy image task", ERR_CAT_WARNING},
    {MIC_ERR_GROUP_BUSY, "Cannot free busy image task", ERR_CAT_FATAL},
    {MIC_ERR_FATAL, "Fatal error", ERR_CAT_FATAL},
    {MIC_ERR_SOFTWARE_TEXT, "Software error: %s", ERR_CAT_FATAL},
    {MIC_ERR_ABORTED, "Command aborted", ERR_CAT_RECOVERABLE},
    {MIC_ERR_NOT_IMAGE_TASK, "Task specified is not a valid image task", ERR_CAT_RECOVERABLE},
    {MIC_ERR_NOT_CANCELLABLE, "Task specified cannot be cancelled", ERR_CAT_RECOVERABLE},
    {MIC_ERR_SECOND_ERROR, "Task has error, but a second error has occured", ERR_CAT_RECOVERABLE},
    {MIC_ERR_NOT_IMAGE, "Image task specified is not a valid image (or not currently running)", ERR_CAT_RECOVERABLE},
    {MIC_ERR_NO_MACHINE_TASK, "Task specified could not be found (no matching state machine)", ERR_CAT_RECOVERABLE},
    {MIC_ERR_TASK_CANCELLED, "Task cancelled", ERR_CAT_RECOVERABLE},
    {MIC_ERR_NOT_COMPLETE, "Task has not completed", ERR_CAT_RECOVERABLE},
    {MIC_ERR_FLUSH_NOT_ACTIVE, "Flush not currently active", ERR_CAT_RECOVERABLE},
    {MIC_ERR_GROUP_INDEX, "Group index not in valid range", ERR_CAT_RECOVERABLE},
    {MIC_ERR_GROUP_IMAGE_INDEX, "Group image index not in valid range", ERR_CAT_RECOVERABLE},
    {MIC_ERR_GROUP_EMPTY, "Group not valid, no images", ERR_CAT_RECOVERABLE},
    {MIC_ERR_CALLBACK, "Invalid callback supplied", ERR_CAT_RECOVERABLE},
    {MIC_ERR_IMAGE_STATUS, "Invalid image status structure supplied", ERR_CAT_RECOVERABLE},
    {MIC_ERR_FLUSH_STATUS, "Invalid flush status structure supplied", ERR_CAT_RECOVERABLE},
    {MIC_ERR_TASK_PARAMS, "Invalid task parameter structure", ERR_CAT_RECOVERABLE},
    {MIC_ERR_IMAGE_PARAMS, "Invalid image parameter structure", ERR_CAT_RECOVERABLE},
    {MIC_ERR_IMAGE_LIST, "Invalid image list array supplied", ERR_CAT_RECOVERABLE},
    {MIC_ERR_STATE_TYPE, "Invalid state type received in message", ERR_CAT_RECOVERABLE},
    {MIC_ERR_COMMAND_ID, "Invalid command ID in command msg", ERR_CAT_RECOVERABLE},
    {MIC_ERR_NO_MACHINES, "No state machines available", ERR_CAT_RECOVERABLE},
    {MIC_ERR_NO_MAGIC, "State machine not found (no magic number match)", ERR_CAT_RECOVERABLE},
    {MIC_ERR_MACHINES_POINTER, "State machines pointer invalid", ERR_CAT_RECOVERABLE},
    {MIC_ERR_MESSAGE_INVALID, "Message invalid, cannot parse", ERR_CAT_RECOVERABLE},
    {MIC_ERR_CONDITION_FALSE, "Conditional false - internal only", ERR_CAT_RECOVERABLE},
    {MIC_ERR_MEDIA_FLAGS, "Invalid media type structure", ERR_CAT_RECOVERABLE},
    {MIC_ERR_NOT_FOUND, "Media instance not being used by MIC", ERR_CAT_RECOVERABLE},
    {0, nullptr, 0},
};
// clang-format on

constexpr u8 MICINIT_BBRAM = PRM_STORE_BBRAM;
// Every statistic in MICINIT_STATS is one u32 kept in the BBRAM store and points at this value as
// its default. A cleared or new counter therefore reads 0.
constexpr u32 MICINIT_ZERO = 0;

// clang-format off
constexpr PRM_ParameterDescriptor MICINIT_STATS[] = {
    {MIC_KEY_SUCCESS, &MICINIT_BBRAM, PRM_TYPE_U32, 1, 1, &MICINIT_ZERO, nullptr, nullptr, "Success", "", nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {MIC_KEY_ERROR, &MICINIT_BBRAM, PRM_TYPE_U32, 1, 1, &MICINIT_ZERO, nullptr, nullptr, "Error", "", nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {MIC_KEY_CANCEL, &MICINIT_BBRAM, PRM_TYPE_U32, 1, 1, &MICINIT_ZERO, nullptr, nullptr, "Cancel", "", nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {MIC_KEY_TEST, &MICINIT_BBRAM, PRM_TYPE_U32, 1, 1, &MICINIT_ZERO, nullptr, nullptr, "Test", "", nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {MIC_KEY_FALSE_EDGE, &MICINIT_BBRAM, PRM_TYPE_U32, 1, 1, &MICINIT_ZERO, nullptr, nullptr, "FalseEdge", "", nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {MIC_KEY_FAILED_EDGE, &MICINIT_BBRAM, PRM_TYPE_U32, 1, 1, &MICINIT_ZERO, nullptr, nullptr, "FailedEdge", "", nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

constexpr const char* MICINIT_TIME_TYPES[] = {"Time", nullptr};

// clang-format off
constexpr StaStatisticDef MICINIT_STATISTICS[] = {
    {MIC_TIMER_LOAD, STA_TIME, nullptr, "Time required for media to load on drum", 0, nullptr, MICINIT_TIME_TYPES},
    {MIC_TIMER_UNLOAD, STA_TIME, nullptr, "Time required for media to unload from drum", 0, nullptr, MICINIT_TIME_TYPES},
    {0, STA_END, nullptr, nullptr, 0, nullptr, nullptr},
};
// clang-format on

void MICINIT_Fatal(s32 status, const char* text) {
    // Zero is success. Any other status restarts the firmware from boot with the caller's text, so
    // callers continue only on success.
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, text);
}

// The parameterized 38219 with its text, fatal.
void MICINIT_Config(const char* reason) {
    // Wraps the reason text into a parameterized software error and restarts from boot. Every
    // counts check shares the same location text.
    ERR_FatalError(ERR_ParamErrorCreate(MIC_ERR_SOFTWARE_TEXT, reason), ERR_RESTART_BOOT,
                   "MIC Configuring images values");
}

// Always returns a valid area, because a failed allocation never returns here. The area is filled
// with MICINIT_FILL, not zeroed.
void* MICINIT_Alloc(u32 bytes, const char* text) {
    void* area = nullptr;
    MICINIT_Fatal(UTL_BufferFalloc(&area, bytes, 0, MICINIT_FILL), text);
    return area;
}

// Reads and checks the three product limits in order; each bad value stops the firmware. A task
// count of 0 or above 99 fails, as does a group count of 0. Images per group must be between 1 and
// the task count: with 4 tasks and 5 images per group, the last check fails.
void MICINIT_Counts() {
    // The master head id is read from head slot 0. The console's group display shows it.
    MICINIT_Fatal(CTP_MasterHeadIdGet(0, &g_mic.master_head_id), "MIC Configuring images values");
    MICINIT_Fatal(PRD_ImageTaskMaxCountGet(&g_mic.task_count), "MIC Configuring images values");
    if (g_mic.task_count == 0)
        MICINIT_Config("No image tasks set");
    if (g_mic.task_count > MICINIT_TASKS_MAX)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_BOOT, "Can only support up to 99 tasks in MIC");
    MICINIT_Fatal(PRD_ImageGroupsMaxCountGet(&g_mic.group_count), "MIC Configuring images values");
    if (g_mic.group_count == 0)
        MICINIT_Config("No groups set");
    MICINIT_Fatal(PRD_ImagesPerGroupMaxCountGet(&g_mic.group_image_max),
                  "MIC Configuring images values");
    if (g_mic.group_image_max == 0)
        MICINIT_Config("No imagetasks per group set");
    // A group can never hold more images than there are tasks, since each image in a group uses
    // its own task.
    if (g_mic.group_image_max > g_mic.task_count)
        MICINIT_Config("More imagetasks per group than total imagetasks");
}

// Allocates every record the image control uses, sized by the counts MICINIT_Counts has just
// checked, so it must run after that. Each group gets a done byte and an entry for each of the p =
// group_image_max images, plus its own group media flags. Each task gets a parameter record, a
// state machine with its own media flags, and two semaphores.
void MICINIT_Records() {
    const u8 p = g_mic.group_image_max;
    g_mic.groups = static_cast<MIC_GroupParams*>(
        MICINIT_Alloc(g_mic.group_count * sizeof(MIC_GroupParams), "MIC group malloc"));
    for (u8 g = 0; g < g_mic.group_count; ++g) {
        MIC_GroupParams& group = g_mic.groups[g];
        // One byte per image slot in the group, so p bytes with no element size to multiply.
        group.done = static_cast<u8*>(MICINIT_Alloc(p, "MIC Group malloc"));
        group.entries = static_cast<MIC_GroupEntry*>(
            MICINIT_Alloc(p * sizeof(MIC_GroupEntry), "MIC Group malloc"));
        // The first reset releases what the holding queue holds: start it empty.
        for (MsgRecord*& held : group.held)
            held = nullptr;
        group.media_flags =
            static_cast<MIC_MediaFlags*>(MICINIT_Alloc(sizeof(MIC_MediaFlags), "MIC Group malloc"));
    }
    // tasks and machines are parallel arrays indexed by task id, each task_count long.
    g_mic.tasks = static_cast<MIC_TaskParams*>(
        MICINIT_Alloc(g_mic.task_count * sizeof(MIC_TaskParams), "MIC TaskParams malloc"));
    g_mic.machines = static_cast<MIC_StateMachine*>(
        MICINIT_Alloc(g_mic.task_count * sizeof(MIC_StateMachine), "MIC StateMachine malloc"));
    for (u8 t = 0; t < g_mic.task_count; ++t) {
        g_mic.machines[t].media_flags = static_cast<MIC_MediaFlags*>(
            MICINIT_Alloc(sizeof(MIC_MediaFlags), "MIC TaskParams media flags malloc"));
    }
    // Each semaphore starts with count 1 and FIFO waiting, so the first taker proceeds and later
    // takers queue in arrival order. With t = 7 the names are "MICSM07" for the parameter record
    // and "MICSS07" for the state machine.
    for (u8 t = 0; t < g_mic.task_count; ++t) {
        char name[12];
        std::snprintf(name, sizeof name, "MICSM%02u", static_cast<unsigned>(t));
        MICINIT_Fatal(NU_Create_Semaphore(&g_mic.tasks[t].params.semaphore, name, 1, NU_FIFO),
                      "MIC semaphore alloc");
        std::snprintf(name, sizeof name, "MICSS%02u", static_cast<unsigned>(t));
        MICINIT_Fatal(NU_Create_Semaphore(&g_mic.machines[t].semaphore, name, 1, NU_FIFO),
                      "MIC semaphore alloc");
    }
}

} // namespace

// Sets up the image control at start-up; any failure restarts the firmware from boot.
void MIC_Initialize() {
    MICINIT_Fatal(PRD_SubsystemInfoRegister(&MICINIT_INFO), "PRD_SubsystemInfoRegister");

    // Backing memory for the response queue, which is 50 fixed-size entries of one UNSIGNED word
    // each, served in FIFO order.
    void* area = MICINIT_Alloc(MICINIT_QUEUE_ENTRIES * sizeof(UNSIGNED), "MIC Creating Rsp Queue");
    MICINIT_Fatal(NU_Create_Queue(&g_mic.queue, "MICCRQ", area, MICINIT_QUEUE_ENTRIES,
                                  NU_FIXED_SIZE, 1, NU_FIFO),
                  "MIC Creating Rsp Queue");
    void* stack = MICINIT_Alloc(MICINIT_STACK, "MIC Creating task");
    // The task is created with NU_START, preemptive, at priority 100. It can therefore run as soon
    // as it is created, before the counts and records below are filled in.
    MICINIT_Fatal(NU_Create_Task(&g_mic.task, "MICTSK", MICCORE_MainTask, 0, nullptr, stack,
                                 MICINIT_STACK, MICINIT_PRIORITY, 0, NU_PREEMPT, NU_START),
                  "MIC Creating task");

    // The steps below must keep this order. Counts must precede Records, which sizes arrays from
    // them. RecordsReset expects the records to exist, with each group's holding queue already
    // emptied. MICMOP_Init sizes its console arrays from task_count and group_image_max.
    MICINIT_Counts();
    MICINIT_Records();
    MICCORE_RecordsReset();

    MICINIT_Fatal(ERR_ErrorListAdd(MIC_SUBSYSTEM_ID, "MIC", MICINIT_ERRORS), "MIC Initialization");
    MICINIT_Fatal(PRM_RegisterTable(MIC_PARAM_GROUP, "image", MICINIT_STATS), "MIC Initialization");
    MICMOP_Init();
    // suspends_supported takes the product's machine-exits maximum as it is. The console prints it
    // as True or False.
    MICINIT_Fatal(PRD_MachineExitsMaxCountGet(&g_mic.suspends_supported), "MIC Initialization");
    MICINIT_Fatal(PRD_ExitsCountGet(&g_mic.query_after_failed_flush), "MIC Initialization");
    MICINIT_Fatal(STA_StatisticsRegister(MICINIT_STATISTICS), "MIC Registering Statistics");
}
