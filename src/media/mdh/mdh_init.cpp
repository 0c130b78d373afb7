// Media-handler start-up: the subsystem record, a queue, task and two
// semaphores per processor, the master countdown timer, the error lists,
// the abort registrations and the product's own start-up.

#include "autoloader/mdhctp/mdhctp.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "media/mdh/mdh.h"
#include "media/mdh/mdh_private.h"
#include "product/prdctp/prdctp.h"

// Brings the media handler up once at start-up. It registers the subsystem record, then builds a
// message queue, a started task and two semaphores into the matching MDH_Processors slot for each
// processor that MDH_ProcessorCountGet reports. It then starts the master timer, adds the error
// list, registers one abort callback for three abort classes, and last runs the product's own
// start-up. Any failing step is a fatal error that asks for a boot restart, so the rest of the
// handler can rely on every slot below the count being built. Further exported calls add
// caller-supplied error lists under fixed IDs.
MDH_ProcessorData MDH_Processors[MDH_PROCESSORS_MAX];
// Starts at 0 and is set to 1 by MDHINIT_Initialize once every processor has been built.
u8 MDH_Simulation = 0;
u8 MDH_CycleTest = 0;

namespace {

// Registered first, before any processor exists; being constexpr, the address handed to
// PRD_SubsystemInfoRegister stays valid for the whole run.
constexpr SubsystemInfo MDHINIT_INFO = {
    "MDH", MDH_SUBSYSTEM_ID, "14-Jul-2005 Media Handler Subsystem", 3, 54, 0,
};

// One kernel priority shared by every processor task created below.
constexpr OPTION MDHINIT_PRIORITY = 100;
// Fill value passed to UTL_BufferFalloc for both the queue area and the stack of each processor.
constexpr u8 MDHINIT_FILL = 0xAA;

// clang-format off
constexpr ErrorListEntry MDHINIT_ERRORS[] = {
    {40201, "Software error. Media Handler error occurred, but error has no error code.", 7},
    {40202, "Software error. Suspend received a invalid suspend button type.", 7},
    {40203, "Software error. Media Handler received an unrecognized command.", 7},
    {40204, "Software error. No callback function supplied to Media Handler", 7},
    {40205, "Software error. Media Handler did not receive the proper number of command arguments.", 7},
    {40206, "Command Failed. Media Handler already running another task.", 7},
    {40207, "Cannot cancel command. Media Handler task is not currently executing any commands.", 7},
    {40208, "Media handler task is currently suspended.", 7},
    {40209, "Media handler is not currently suspended.", 7},
    {40210, "Media Handler is not initialized.", 7},
    {40211, "Media ejected, process cancelled", 7},
    {40212, "Media Handler task cancelled", 7},
    {40213, "Media released from the drum and removed from the machine.", 7},
    {40214, "Forced failure.", 7},
    {40215, "Init cancelled, use resume to re-initialize.", 7},
    {40216, "Cannot enable/disable cycletest mode when machine not idle.", 7},
    {40217, "Cannot enable/disable 'plateless' operation when machine not idle.", 7},
    {40218, "Operation not complete (vacuum clamp option not installed).", 7},
    {40219, "Operation not complete (bender option is installed)", 7},
    {40220, "Operation not complete (machine options not setup)", 7},
    {40221, "Operation not complete (non-contact registration option not installed)", 7},
    {40222, "Operation not complete (contact registration option not installed)", 7},
    {40223, "Operation not complete (balancer option not installed)", 7},
    {40224, "Operation not complete (registration options are installed)", 7},
    {40225, "Operation not complete (punch option not installed)", 7},
    {40226, "Software error. Monitor command default error.", 7},
    {40227, "Media Handler does not support the media type specified, so it cannot load/unload the media specified.", 7},
    {40228, "Media Handler task aborted", 7},
    {40229, "Media released, remove media and use RESUME to continue", 7},
    {40230, "Invalid actuator timeout (must be non-zero)", 7},
    {40231, "Stepper readback requested without a wait specified", 7},
    {40232, "No Calibration array for the image/load type", 7},
    {40233, "Media Handler does not support 'Release' for the media type specified", 7},
    {40234, "Media Handler does not support 'Auto Calibration' for the media type specified", 7},
    {40235, "Media Handler does not support 'bay open' array for the media type specified", 7},
    {40236, "Operation not complete (Veltra proof option not installed)", 7},
    {40237, "Invalid stepper parameter", 7},
    {40238, "No stepper command to wait for", 7},
    {40239, "Software Error.  The error code contains the wrong number of parameters", 7},
    {40240, "Fatal error", 7},
    {40241, "Proof released, remove donor and receiver and use RESUME to continue", 7},
    {40242, "Could not set the media on the drum", 7},
    {40243, "Stepper motor did not reach the sensor it was searching for [%s]", 7},
    {40244, "Stepper motor cannot search for a sensor that has been disabled [%s]", 7},
    {40245, "Command cannot be cancelled", 7},
    {40246, "Media released, remove media and use MEDIA REMOVED to continue", 7},
    {40247, "Software error, external command returned an invalid state message", 7},
    {40248, "Software error, external command returned an invalid message type", 7},
    {40249, "Software error, external command returned an invalid user argument", 7},
    {40250, "Media Handler does not support service moves", 7},
    {40251, "Media Handler does not support simulation option %lu", 7},
    {40252, "Media Handler does not support 'bay load' array for the media type specified", 7},
    {40253, "Media Handler does not support 'bay unload' array for the media type specified", 7},
    {40254, "Media handler sequence attempted to use auto-retry on step that pointed to a different step", 7},
    {40255, "The %s stepper motor is losing steps (%y mm)", 4},
    {40256, "Unlock panels from PC and open rear hood.\n  Remove any media from the engine", 7},
    {0, nullptr, 0},
};
// clang-format on

void MDHINIT_Fatal(u16 status, const char* text) {
    // Any non-zero framework status is fatal and asks for a boot restart; zero returns normally,
    // so every start-up call can be wrapped in it.
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, text);
}

// Kernel calls report success as NU_SUCCESS rather than as zero, hence a separate check with the
// same boot restart.
void MDHINIT_KernelCheck(STATUS status, const char* text) {
    if (status != NU_SUCCESS)
        ERR_FatalError(status, ERR_RESTART_BOOT, text);
}

// Kernel names are at most 8 characters and may lack a terminator.
void MDHINIT_Name(char* out, const char* name) {
    // Copies exactly NU_MAX_NAME characters whatever they hold, then terminates at
    // out[NU_MAX_NAME], so out needs NU_MAX_NAME + 1 bytes, as the buffer in
    // MDHINIT_ProcessorCreate has.
    for (int i = 0; i < NU_MAX_NAME; ++i)
        out[i] = name[i];
    out[NU_MAX_NAME] = '\0';
}

// Builds processor p from row p of MDH_ProcessorTable into MDH_Processors[p]; the caller keeps p
// below the processor count.
void MDHINIT_ProcessorCreate(u16 p) {
    const MDH_ProcessorDescriptor& d = MDH_ProcessorTable[p];
    MDH_ProcessorData& data = MDH_Processors[p];
    char name[NU_MAX_NAME + 1];

    void* area = nullptr;
    // The queue is sized in UNSIGNED words: with queue_size 32 and a 4-byte UNSIGNED the area is
    // 128 bytes, holding 32 fixed one-word messages.
    MDHINIT_Fatal(UTL_BufferFalloc(&area, d.queue_size * sizeof(UNSIGNED), 0, MDHINIT_FILL),
                  "MDH UTL_BufferFalloc for queues");
    MDHINIT_Name(name, d.queue_name);
    MDHINIT_KernelCheck(
        NU_Create_Queue(&data.queue, name, area, d.queue_size, NU_FIXED_SIZE, 1, NU_FIFO),
        "MDH NU_Create_Queue");
    void* stack = nullptr;
    MDHINIT_Fatal(UTL_BufferFalloc(&stack, d.stack_size, 0, MDHINIT_FILL),
                  "MDH UTL_BufferFalloc for stacks");
    MDHINIT_Name(name, d.task_name);
    // NU_START makes the task runnable at once from d.entry, on its own stack of d.stack_size
    // bytes, with no time slice and preemption on.
    MDHINIT_KernelCheck(NU_Create_Task(&data.task, name, d.entry, 1, nullptr, stack, d.stack_size,
                                       MDHINIT_PRIORITY, 0, NU_PREEMPT, NU_START),
                        "MDH NU_Create_Task");

    // Resets the record to idle with an empty fail_at, so no step is forced to fail, and with no
    // alternate tables, so F_CommandSequenceSuspend strips cancel, eject, release and media
    // removed until their tables are set.
    data.countdown = 0;
    data.state = MDH_STATE_IDLE;
    data.flags = 0;
    data.fail_at[0] = '\0';
    data.next_table = nullptr;
    data.eject_table = nullptr;
    data.release_table = nullptr;
    data.media_removed_table = nullptr;
    data.cancel_table = nullptr;
    MDHCORE_ContextClear(p);
    // No abort is pending yet, and the abort class starts as the system class.
    data.pending_abort = 0;
    data.abort_class = MDH_ABORT_CLASS_SYSTEM;
    data.flags |= MDH_FLAG_SIMULATION;

    MDHINIT_Name(name, d.status_name);
    // The status semaphore starts at 1, so it is free until first obtained.
    MDHINIT_KernelCheck(NU_Create_Semaphore(&data.status_semaphore, name, 1, NU_FIFO),
                        "MDH NU_Create_Sema");
    MDHINIT_Name(name, d.suspend_name);
    // The suspend semaphore starts at 0: MDHCORE_SuspendAnswer cannot obtain it until a suspend
    // releases it, so an answer sent before any suspend gets MDH_ERR_NOT_SUSPENDED.
    MDHINIT_KernelCheck(NU_Create_Semaphore(&data.suspend_semaphore, name, 0, NU_FIFO),
                        "MDH NU_Create_Sema");
}

// Kept at namespace scope because the kernel goes on using this control block after
// NU_Create_Timer returns.
NU_TIMER g_master_timer;

} // namespace

// Must run once before any processor is used; MDHCTPINIT_Initialize runs only after the handler's
// own records, error list and abort hooks exist.
void MDHINIT_Initialize() {
    MDHINIT_Fatal(PRD_SubsystemInfoRegister(&MDHINIT_INFO), "MDH PRD_SubsystemInfoRegister ");
    u16 count = 0;
    // count starts at 0, so if the call leaves it unwritten no processor is built.
    MDH_ProcessorCountGet(&count);
    for (u16 p = 0; p < count; ++p)
        MDHINIT_ProcessorCreate(p);
    MDH_Simulation = 1;
    // Timer ID 0, first expiring after one tick and then every tick, enabled at once, calling
    // MDHUTIL_MasterTimerExpire.
    MDHINIT_KernelCheck(NU_Create_Timer(&g_master_timer, "MDHMASTR", MDHUTIL_MasterTimerExpire, 0,
                                        1, 1, NU_ENABLE_TIMER),
                        "MDH NU_Create_Timer (Master)");
    MDHINIT_Fatal(ERR_ErrorListAdd(MDH_SUBSYSTEM_ID, "MDH", MDHINIT_ERRORS),
                  "MDH ERR_ErrorListAdd");
    // The same callback is registered for the system, secondary and user abort classes, and each
    // registration is checked on its own.
    MDHINIT_Fatal(PRD_AbortRegister("MDH", PRD_ABORT_SYSTEM, MDHUTIL_AbortCallback),
                  "MDH PRD_AbortRegister (system)");
    MDHINIT_Fatal(PRD_AbortRegister("MDH", PRD_ABORT_SECONDARY, MDHUTIL_AbortCallback),
                  "MDH PRD_AbortRegister (sec system)");
    MDHINIT_Fatal(PRD_AbortRegister("MDH", PRD_ABORT_USER, MDHUTIL_AbortCallback),
                  "MDH PRD_AbortRegister (user)");
    MDHCTPINIT_Initialize();
}

// Each of these adds a caller-supplied list under its own fixed ID and name; a refused list is a
// boot-restart fatal named after the adding function.
void MDHINIT_InitializeBayErrors(const ErrorListEntry* list) {
    MDHINIT_Fatal(ERR_ErrorListAdd(73, "MDHBAY", list), "MDHINIT_InitializeBayErrors");
}

void MDHINIT_InitializePickerErrors(const ErrorListEntry* list) {
    MDHINIT_Fatal(ERR_ErrorListAdd(74, "MDHPICK", list), "MDHINIT_InitializePickerErrors");
}

void MDHINIT_InitializeLoadTableErrors(const ErrorListEntry* list) {
    MDHINIT_Fatal(ERR_ErrorListAdd(75, "MDHLTBL", list), "MDHINIT_InitializeLoadTableErrors");
}

// Loader errors take two lists, added in order under IDs 76 and then 77.
void MDHINIT_InitializeLoaderErrors(const ErrorListEntry* first, const ErrorListEntry* second) {
    MDHINIT_Fatal(ERR_ErrorListAdd(76, "MDHENG", first), "MDHINIT_InitializeLoaderErrors");
    MDHINIT_Fatal(ERR_ErrorListAdd(77, "MDHENG2", second), "MDHINIT_InitializeLoaderErrors");
}

void MDHINIT_InitializeUnloadTableErrors(const ErrorListEntry* list) {
    MDHINIT_Fatal(ERR_ErrorListAdd(78, "MDHULTB", list), "MDHINIT_InitializeUnloadTableErrors");
}

void MDHINIT_InitializeFetcherErrors(const ErrorListEntry* list) {
    MDHINIT_Fatal(ERR_ErrorListAdd(128, "MDHFETCH", list), "MDHINIT_InitializeFetcherErrors");
}

void MDHINIT_InitializeEjectorErrors(const ErrorListEntry* list) {
    MDHINIT_Fatal(ERR_ErrorListAdd(129, "MDHEJECT", list), "MDHINIT_InitializeEjectorErrors");
}
