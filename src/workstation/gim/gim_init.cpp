// Workstation command layer start-up: the registry record and error list, the GIM task and its
// queue, the image-task, seam and group records, the workstation commands, the head semaphores,
// the device layers, the suspend queue and the prompt list.

#include <cstring>

#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "host/kernel.h"
#include "product/prdctp/prdctp.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/gim/gim_private.h"
#include "workstation/wmd/wmd.h"

// The one GIM state record shared by the start-up code and the lookups in this file;
// GIM_Initialize rewrites its counts and table pointers before filling them in.
GimState g_gim = {};

namespace {

// Registered once by GIM_Initialize through PRD_SubsystemInfoRegister; a nonzero return there is
// raised as GIM_ERR_INTERNAL with the source name and line.
constexpr SubsystemInfo GIMINIT_INFO = {
    "GIM", GIM_SUBSYSTEM_ID, "29-Apr-2004 GIM Subsystem", 3, 16, 0,
};

// clang-format off
constexpr ErrorListEntry GIMINIT_ERRORS[] = {
    {GIM_ERR_IMAGE_ID, "Invalid Image ID", ERR_CAT_RECOVERABLE},
    {GIM_ERR_INTERNAL, "Internal firmware error", ERR_CAT_RECOVERABLE},
    {GIM_ERR_IMAGE_PARAM, "Invalid Image Parameter", ERR_CAT_RECOVERABLE},
    {GIM_ERR_LOAD_PLATE, "Please load a new plate", ERR_CAT_OPERATOR},
    {GIM_ERR_UNLOAD_EJECTED, "Please remove the ejected plate", ERR_CAT_OPERATOR},
    {GIM_ERR_DATA_LOCKED, "Required data was locked by another subsystem", ERR_CAT_RECOVERABLE},
    {GIM_ERR_FLUSH_END_NOT_READY, "Not ready for Flush End command", ERR_CAT_RECOVERABLE},
    {GIM_ERR_FLUSH_NOT_ACTIVE, "No flush active that can be ended.", ERR_CAT_RECOVERABLE},
    {GIM_ERR_FLUSH_STATE, "Invalid Flush state detected", ERR_CAT_RECOVERABLE},
    {GIM_ERR_DEVICE_UNLOCKED, "Device is unlocked", ERR_CAT_OPERATOR},
    {GIM_ERR_HEAD_NOT_READY, "Head not initialized: not ready for query", ERR_CAT_RECOVERABLE},
    {GIM_ERR_FLUSH_FAILURE, "Unrecoverable Flush Failure. Device must be reset.", ERR_CAT_RECOVERABLE},
    {GIM_ERR_TASK_ID, "Invalid Image Task ID detected", ERR_CAT_RECOVERABLE},
    {GIM_ERR_BYPASS, "WARNING: Bypassed functionality detected", ERR_CAT_WARNING},
    {GIM_ERR_CARRIAGE_BUSY, "Carriage command received while carriage is busy", ERR_CAT_RECOVERABLE},
    {GIM_ERR_CARRIAGE_VELOCITY, "Invalid carriage velocity value attempted", ERR_CAT_RECOVERABLE},
    {GIM_ERR_CARRIAGE_POSITION, "Invalid carriage position value attempted", ERR_CAT_RECOVERABLE},
    {GIM_ERR_LATCH_NUMBER, "Invalid latch number", ERR_CAT_RECOVERABLE},
    {GIM_ERR_SENSOR_NUMBER, "Invalid sensor number", ERR_CAT_RECOVERABLE},
    {GIM_ERR_LATCH_VALUE, "Invalid latch value code", ERR_CAT_RECOVERABLE},
    {GIM_ERR_STATUS_TYPE, "Invalid Status type specified", ERR_CAT_RECOVERABLE},
    {GIM_ERR_UNEXPECTED_COMMAND, "Unexpected Command", ERR_CAT_RECOVERABLE},
    {GIM_ERR_FLUSH_REQUIRED, "Flush is required before operation permitted.", ERR_CAT_RECOVERABLE},
    {GIM_ERR_GROUP_ID, "Invalid Group ID", ERR_CAT_RECOVERABLE},
    {GIM_ERR_GROUP_TOO_MANY, "Too many images in Group", ERR_CAT_RECOVERABLE},
    {GIM_ERR_NO_GROUP, "No group available", ERR_CAT_RECOVERABLE},
    {GIM_ERR_STACKS, "The device cannot support the number of stacks queried", ERR_CAT_RECOVERABLE},
    {GIM_ERR_SUSPEND_QUEUE_FULL, "Suspend queue is full, cannot handle any more suspends", ERR_CAT_RECOVERABLE},
    {GIM_ERR_SUSPEND_NOT_FOUND, "Suspend could not be found, not removed", ERR_CAT_RECOVERABLE},
    {GIM_ERR_LOAD_CARRIER, "Please load a new carrier", ERR_CAT_OPERATOR},
    {GIM_ERR_UNLOAD_CARRIER, "Please unload the carrier", ERR_CAT_OPERATOR},
    {GIM_ERR_GROUP_PARAM, "Invalid group parameter", ERR_CAT_RECOVERABLE},
    {GIM_ERR_LOAD_RECEIVER, "Please load a new receiver", ERR_CAT_OPERATOR},
    {GIM_ERR_LOAD_DONOR, "Please load a new donor", ERR_CAT_OPERATOR},
    {GIM_ERR_MISSING_ARGUMENT, "RCON command is missing argument '%s'", ERR_CAT_RECOVERABLE},
    {GIM_ERR_INVALID_ARGUMENT, "Invalid RCON variable argument specified '%s'", ERR_CAT_RECOVERABLE},
    {GIM_ERR_PROPERTY_ID, "Unknown or invalid property ID specified", ERR_CAT_RECOVERABLE},
    {GIM_ERR_PROPERTY_OPERATION, "Invalid operation attempted on property '%s'", ERR_CAT_RECOVERABLE},
    {GIM_ERR_PROPERTY_TIMEOUT, "Timeout accessing property information", ERR_CAT_RECOVERABLE},
    {GIM_ERR_MEDIA_INSTANCE, "RCON media instance is unknown or invalid", ERR_CAT_RECOVERABLE},
    {GIM_ERR_TOO_MANY_INSTANCES, "The system is attempting to simultaneously access too many media instances ", ERR_CAT_RECOVERABLE},
    {GIM_ERR_NO_MEDIA, "No media is available. Requested media operation cannot be performed.", ERR_CAT_RECOVERABLE},
    {GIM_ERR_PROPERTY_NOT_SUPPORTED, "Property Not supported", ERR_CAT_RECOVERABLE},
    {GIM_ERR_PROMPT_ARRAY_FULL, "Prompt array full, cannot make new prompt", ERR_CAT_RECOVERABLE},
    {GIM_ERR_PROMPT_NOT_FOUND, "Could not find prompt", ERR_CAT_RECOVERABLE},
    {GIM_ERR_LOCKOUT, "Workstation command locked out", ERR_CAT_RECOVERABLE},
    {GIM_ERR_ARGUMENT_COMBINATION, "Invalid or unsupported combination of arguments", ERR_CAT_RECOVERABLE},
    {GIM_ERR_SERVICE_BUSY, "Service move command received while device is processing a previous move command", ERR_CAT_RECOVERABLE},
    {0, nullptr, 0},
};
// clang-format on

constexpr const char* GIMINIT_SOURCE = "Src\\GIMinit";
// The same byte count is used to allocate the stack and is passed to NU_Create_Task, so the two
// must change together.
constexpr UNSIGNED GIMINIT_STACK_BYTES = 2048;
constexpr OPTION GIMINIT_PRIORITY = 100;
// Each queue entry is one UNSIGNED, so the queue area is 20 * sizeof(UNSIGNED) bytes; with a
// 4-byte UNSIGNED that is 80 bytes.
constexpr UNSIGNED GIMINIT_QUEUE_ENTRIES = 20;

// A status of zero means success. Any other status is passed unchanged as the fatal error code
// with a boot restart, and the text names the step that failed.
void GIMINIT_Fatal(s32 status, const char* text) {
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, text);
}

// Hands back the area zero-filled. Fresh image-task records therefore start with image id 0, which
// GIM_ImageTaskFind treats as a free record, and fresh groups start with zero counts.
void* GIMINIT_Alloc(u32 bytes, const char* text) {
    void* area = nullptr;
    GIMINIT_Fatal(UTL_BufferAlloc(&area, bytes, 0), text);
    std::memset(area, 0, bytes);
    return area;
}

} // namespace

// Start-up order matters: the subsystem record and error list come first so later failures can be
// reported. The task and its queue come next, then the tables sized from product limits. Commands,
// flush state, semaphores and the device layers follow, and the ready flag is set last.
void GIM_Initialize() {
    // Pointers and counts are cleared first. When a product limit reads 0, its table stays null
    // and the loops and lookups that depend on it do nothing.
    g_gim.tasks = nullptr;
    g_gim.seams = nullptr;
    g_gim.groups = nullptr;
    g_gim.task_count = 0;
    g_gim.group_count = 0;
    g_gim.group_images = 0;
    g_gim.active_images = 0;
    g_gim.active_groups = 0;

    if (PRD_SubsystemInfoRegister(&GIMINIT_INFO) != 0)
        ERR_FatalErrorAt(GIM_ERR_INTERNAL, ERR_RESTART_BOOT, "GIM_Initialize - InfoRegister",
                         GIMINIT_SOURCE, __LINE__);
    // ERR_ErrorListAdd returns zero on success; a nonzero result is itself used as the fatal error
    // code.
    const u16 listed = ERR_ErrorListAdd(GIM_SUBSYSTEM_ID, "GIM Subsystem", GIMINIT_ERRORS);
    if (listed != 0)
        ERR_FatalErrorAt(listed, ERR_RESTART_BOOT, "GIM_Initialize - ERR_ErrorListAdd",
                         GIMINIT_SOURCE, __LINE__);
    GIMPROP_Initialize();

    // The stack comes from UTL_BufferFalloc, not GIMINIT_Alloc, so it is filled with the given
    // byte rather than zeroed.
    void* stack = nullptr;
    GIMINIT_Fatal(UTL_BufferFalloc(&stack, GIMINIT_STACK_BYTES, 0, 0xAA),
                  "GIM_Initialize - New task");
    // The task runs GIMCORE_Task, is preemptible and is started at once.
    GIMINIT_Fatal(NU_Create_Task(&g_gim.task, "GIMTSK", GIMCORE_Task, 0, nullptr, stack,
                                 GIMINIT_STACK_BYTES, GIMINIT_PRIORITY, 0, NU_PREEMPT, NU_START),
                  "GIM_Initialize - New task");
    void* area =
        GIMINIT_Alloc(GIMINIT_QUEUE_ENTRIES * sizeof(UNSIGNED), "GIM_Initialize - New queue");
    // The queue is FIFO, holds GIMINIT_QUEUE_ENTRIES fixed-size messages of one UNSIGNED each, and
    // is backed by the zeroed area allocated just above.
    GIMINIT_Fatal(NU_Create_Queue(&g_gim.command_queue, "GIMCMDQ", area, GIMINIT_QUEUE_ENTRIES,
                                  NU_FIXED_SIZE, 1, NU_FIFO),
                  "GIM_Initialize - New queue");

    // The product's maximum image-task count sizes both the task records and the seam tables; a
    // count of 0 leaves both null.
    GIMINIT_Fatal(PRD_ImageTaskMaxCountGet(&g_gim.task_count),
                  "GIM_Initialize - PRD_ImageTaskMaxCountGet");
    if (g_gim.task_count != 0) {
        g_gim.tasks = static_cast<GimImageTask*>(GIMINIT_Alloc(
            g_gim.task_count * sizeof(GimImageTask), "GIM_Initialize - PRD_ImageTaskMaxCountGet"));
        // The seam data is one block holding task_count tables of GIM_SEAM_TABLE_BYTES each.
        g_gim.seams = static_cast<u8*>(GIMINIT_Alloc(g_gim.task_count * GIM_SEAM_TABLE_BYTES,
                                                     "GIM_Initialize - New seam rectangle tables"));
    }
    GIMINIT_Fatal(PRD_ImageGroupsMaxCountGet(&g_gim.group_count),
                  "GIM_Initialize - PRD_ImageGroupsMaxCountGet");
    if (g_gim.group_count != 0)
        g_gim.groups = static_cast<GimGroup*>(GIMINIT_Alloc(
            g_gim.group_count * sizeof(GimGroup), "GIM_Initialize - PRD_ImageGroupsMaxCountGet"));
    // The per-group image limit is read even when there are no groups, but it is only used inside
    // the loop below.
    GIMINIT_Fatal(PRD_ImagesPerGroupMaxCountGet(&g_gim.group_images),
                  "GIM_Initialize - PRD_ImagesPerGroupMaxCountGet");
    // The loop runs only when group_count is nonzero, which is exactly when groups was allocated
    // above.
    for (u8 g = 0; g < g_gim.group_count; ++g) {
        // Each group gets its own id list and entry list. With group_images of 8, the id list is 8
        // * 2 + 1 = 17 bytes.
        g_gim.groups[g].image_ids = static_cast<u16*>(
            GIMINIT_Alloc(g_gim.group_images * sizeof(u16) + 1,
                          "GIM_Initialize - PRD_ImagesPerGroupMaxCountGet ALLOC"));
        g_gim.groups[g].entries = static_cast<MIC_GroupEntry*>(
            GIMINIT_Alloc(g_gim.group_images * sizeof(MIC_GroupEntry) + 1,
                          "GIM_Initialize - PRD_ImagesPerGroupMaxCountGet ALLOC"));
    }

    // The workstation commands are registered before the flush state and the device layers are
    // created.
    GIMCTPCORE_CommandsRegister();
    // The flush status "FLSHstat", the latch HISR "GIMLatch" and the layers' error records.
    GIMFLUSH_Initialize();
    // Both head semaphores start at count 0, so a task that obtains one waits until another task
    // releases it.
    GIMINIT_Fatal(NU_Create_Semaphore(&g_gim.head_info, "HEADINFO", 0, NU_FIFO), "GIM_Initialize");
    GIMINIT_Fatal(NU_Create_Semaphore(&g_gim.head_media, "HEADMED", 0, NU_FIFO), "GIM_Initialize");

    GIMDEV_Initialize();
    GIMMEDIA_Initialize();
    GIMPLOT_Initialize();
    GIMSR_Initialize();
    GIMCTPCORE_LightsInitialize();
    GIMCTPCORE_BayStatusCallbackInstall();
    // Count 1 makes this a lock around the suspend queue; it exists before
    // GIMDATA_SuspendQueueInit runs.
    GIMINIT_Fatal(NU_Create_Semaphore(&g_gim.suspend_semaphore, "GIMSUSSM", 1, NU_FIFO),
                  "GIM_Initialize");
    GIMDATA_SuspendQueueInit();
    // Count 1 makes this a lock around the prompt list; it exists before GIMCORE_PromptInfoInit
    // runs.
    GIMINIT_Fatal(NU_Create_Semaphore(&g_gim.prompt_semaphore, "GIMPIASM", 1, NU_FIFO),
                  "GIM_Initialize");
    g_gim.bypass_slot = 0xFF;
    g_gim.bypass_ignore = false;
    GIMCORE_PromptInfoInit();
    GIMMOP_CommandsRegister();
    // Set only after every step above has returned.
    g_gim.ready = true;
}

// Scans the image-task records in order and returns 0 with the first matching slot in *index. On
// GIM_ERR_IMAGE_ID, *index is left untouched.
u16 GIM_ImageTaskFind(u16 image_id, u8* index) {
    // Image id 0 marks a free record: it never names an image.
    if (image_id == 0)
        return GIM_ERR_IMAGE_ID;
    // The null check covers a product whose task count is 0, in which case no records were
    // allocated.
    for (u8 i = 0; g_gim.tasks != nullptr && i < g_gim.task_count; ++i) {
        if (g_gim.tasks[i].image_id == image_id) {
            *index = i;
            return 0;
        }
    }
    return GIM_ERR_IMAGE_ID;
}
