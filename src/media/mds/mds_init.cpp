// Media scheduler start-up: the subsystem record, the command queue, the
// scheduler task and its semaphores, parameter group 17 with the drum
// records, the error list, the auto-calibration task and the console; and
// the auto calibration itself.

#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "media/mdh/mdh.h"
#include "media/mds/mds_private.h"
#include "product/prdctp/prdctp.h"

// Brings up the media scheduler in a fixed order: registration, the command queue, the scheduler
// task and its two semaphores, the drum records and the last load defaults, the error list, auto
// calibration when the product has the option, the console commands, and the product limits. A
// started flag is set at the end. Auto calibration is a task woken by a one-shot timer through a
// semaphore. Each calibration it starts reports back through a message callback, which rearms the
// timer for the next period. A failed start ends the task.
u16 MDS_ImageTaskMaxCount = 0;
u8 MDS_ProofingOption = 0;
u8 MDS_SleeveOption = 0;

namespace {

// Identification registered with the product first in start-up.
constexpr SubsystemInfo MDSINIT_INFO = {
    "MDS", MDS_SUBSYSTEM_ID, "26-Nov-2004 Media Scheduler Subsystem", 2, 24, 0,
};

// Byte the allocated queue area and stacks are filled with.
constexpr u8 MDSINIT_FILL = 0xAA;
// The command queue holds up to 20 fixed-size entries of one UNSIGNED each.
constexpr UNSIGNED MDSINIT_QUEUE_ENTRIES = 20;
constexpr u32 MDSINIT_STACK = 3120;
constexpr u32 MDSINIT_AUTOCAL_STACK = 1500;
constexpr OPTION MDSINIT_PRIORITY = 100;
// The first calibration wakes 10 ticks after the timer is created.
constexpr UNSIGNED MDSINIT_AUTOCAL_FIRST = 10;
// Ticks between checks that the machine is initialized.
constexpr UNSIGNED MDSINIT_AUTOCAL_POLL = 10;
// Converts the calibration period from minutes to ticks: 5 minutes gives 6000 ticks.
constexpr UNSIGNED MDSINIT_TICKS_PER_MINUTE = 1200;

// clang-format off
constexpr ErrorListEntry MDSINIT_ERRORS[] = {
    {38301, "Software error", 7},
    {38302, "Software error, unable to allocate sequence data structure", 7},
    {38303, "Software error, the Scheduler is trying to use a NULL sequence data struct", 7},
    {38304, "Software error, the Scheduler is trying to use a invalid sequence structure pool", 7},
    {38305, "Software error, the Scheduler is trying to use a invalid sequence structure linked list", 7},
    {38306, "Software error, the Scheduler could not remove the sequence structure from the linked list", 7},
    {38307, "Software error, unable to allocate media data structure", 7},
    {38308, "Software error, the Scheduler is trying to use a NULL media data structure", 7},
    {38309, "Software error, the Scheduler is trying to use a invalid media structure pool", 7},
    {38310, "Software error, the Scheduler is trying to use a invalid media structure linked list", 7},
    {38311, "Software error, the Scheduler could not remove the media structure from the linked list", 7},
    {38312, "Software error, unable to allocate arguments data structure", 7},
    {38313, "Software error, the Scheduler is trying to use a NULL arguments data structure", 7},
    {38314, "Software error, the Scheduler is trying to use a invalid arguments structure pool", 7},
    {38315, "Cancel command failed, Scheduler not currently processing any commands with specified image task ID", 7},
    {38316, "Scheduler could not schedule command since it did not have a proper arguments", 7},
    {38317, "Image type specified is not supported by this machine", 7},
    {38318, "Scheduler monitor command failed", 7},
    {38319, "Init failed use 'resume' to re-attempt initialization", 3},
    {38320, "Scheduler command aborted", 5},
    {38321, "Scheduler command cancelled", 5},
    {38322, "Software error, suspend button not defined", 3},
    {38323, "No media on the drum to unload", 3},
    {38324, "Scheduler cannot cancel unload commands", 3},
    {38325, "Cannot cancel initialization commands", 3},
    {38326, "Cannot eject during an unload", 3},
    {38327, "Cannot eject media during initialization", 3},
    {38328, "Scheduler sequence is in an unknown state", 7},
    {38329, "The media on the drum is already being unloaded", 3},
    {38330, "Scheduler has no tasks currently suspended", 3},
    {38331, "Software error, Scheduler received a bad Media Hander task ID in it callback", 7},
    {38332, "Software error, Scheduler received an invalid action type when setting up its arrays", 7},
    {38333, "Invalid parameter sent to monitor command", 3},
    {38334, "Media already on drum, cannot force new media on drum", 3},
    {38335, "The parameter 'media stacks' is not used, only 1 stack available", 3},
    {38336, "The parameter 'bay' is not used, no bays are available on this device", 3},
    {38337, "The parameter 'punch' is not used, no punches are available on this device", 3},
    {38338, "The parameter 'exit' is not used, only one exit on this device", 3},
    {38339, "Attempt to load proofing media without carrier or receiver on drum", 7},
    {38340, "Media scheduler fatal error", 7},
    {38341, "Media type argument is invalid, media type = %lu", 3},
    {38342, "Media stacks argument is %lu, maximum = %lu", 3},
    {38343, "Media stacks argument cannot be 0, must be 1 or greater", 3},
    {38344, "Bay argument cannot be 0 for an automatic job", 3},
    {38345, "Bay argument is %lu, maximum is %lu", 3},
    {38346, "Bay argument is %lu, but it is a manual job so it should be 0", 3},
    {38347, "Punch argument is %lu, maximum is %lu", 3},
    {38348, "Exit argument is %lu, maximum is %lu", 3},
    {38349, "Rotate argument is %lu, rotator is not supported", 3},
    {38350, "Image side argument is invalid, must be set to a defined value for this media", 3},
    {38351, "Image side argument is not valid for this media, must be set to Side A", 3},
    {38352, "Image side argument is greater than expected, set to a valid value", 3},
    {38353, "Default load arguments have been reset to valid values", 4},
    {38354, "Default unload arguments have been reset to valid values", 4},
    {38355, "Invalid media instance, 0 is not a valid media instance", 4},
    {38356, "Invalid media instance, does not match media on the drum", 4},
    {38357, "Requested media is not loaded", 3},
    {38358, "Stack locations specified for %lu stack(s), however %lu stack(s) are being loaded", 3},
    {0, nullptr, 0},
};
// clang-format on

NU_TASK g_task;
// Task, semaphore and timer exist only when the auto-calibration option is set.
NU_TASK g_autocal_task;
NU_SEMAPHORE g_autocal_semaphore;
NU_TIMER g_autocal_timer;
// Zero means no calibration; set once by the task from the product's answer.
u32 g_autocal_period = 0; // minutes

// Any nonzero status during start-up restarts from boot.
void MDSINIT_Fatal(u16 status, const char* text) {
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, text);
}

// Same as above for kernel calls, which return their own status type.
void MDSINIT_KernelCheck(STATUS status, const char* text) {
    if (status != NU_SUCCESS)
        ERR_FatalError(status, ERR_RESTART_BOOT, text);
}

// ---- Auto calibration ------------------------------------------------------------------------

void MDSUTIL_AutoCalibrateTimerCallBackFn(UNSIGNED) {
    // The timer is stopped before the task is released, so it cannot fire again until it is reset.
    STATUS status = NU_Control_Timer(&g_autocal_timer, NU_DISABLE_TIMER);
    if (status == NU_SUCCESS)
        status = NU_Release_Semaphore(&g_autocal_semaphore);
    if (status != NU_SUCCESS)
        ERR_FatalError(status, ERR_RESTART_WARM, "MDS -> MDSUTIL_AutoCalibrateTimerCallBackFn");
}

// Receives the messages of a running calibration; only a finishing message rearms the timer.
u16 MDSUTIL_AutoCalibrateCallBackFn(MsgRecord* msg, void*) {
    u16 type = 0;
    u16 code = 0;
    MSG_TypeGet(msg, &type);
    MSG_StateGet(msg, &code);
    // An error message, or a state message with code 1, ends the calibration; any other message is
    // only released.
    const bool finished = type == MSG_TYPE_ERROR || (type == MSG_TYPE_STATE && code == 1);
    if (type == MSG_TYPE_ERROR)
        ERR_ErrorReport(code, ERR_CAT_REGISTERED);
    // The message is released before the timer is touched, whichever kind it is.
    MSG_Release(msg);
    if (!finished)
        return 0;
    // Rearmed as a one-shot for one period, so the next calibration counts from the end of this
    // one: with a period of 5 minutes, 6000 ticks.
    STATUS status = NU_Control_Timer(&g_autocal_timer, NU_DISABLE_TIMER);
    if (status == NU_SUCCESS)
        status = NU_Reset_Timer(&g_autocal_timer, MDSUTIL_AutoCalibrateTimerCallBackFn,
                                g_autocal_period * MDSINIT_TICKS_PER_MINUTE, 0, NU_ENABLE_TIMER);
    // A kernel failure while rearming is fatal.
    if (status != NU_SUCCESS)
        ERR_NucleusFatal(status);
    return 0;
}

// Calibrates every period while the product gives one; this product gives
// none, and the task ends at once.
void MDSUTIL_AutoCalibrateTask(UNSIGNED, VOID*) {
    // The product route fills the action array, the period in minutes and a flag; only the period
    // is used.
    const MDS_ActionEntry* array = nullptr;
    u8 flag = 0;
    u32 period = 0;
    MDS_Routes.auto_calibrate(&MDS_LastLoadArguments, &array, &period, &flag);
    g_autocal_period = period;
    if (period == 0)
        return;
    MDS_Arguments* a = nullptr;
    // The task stops only when the request fails and gives no arguments.
    if (MDS_ArgumentsRequest(&a) != 0 && a == nullptr)
        return;
    // Calibration works on the arguments of the plate record read at start.
    MDS_DrumMediaArgumentsGet(a);
    while (g_autocal_period != 0) {
        // Blocks until the timer releases the semaphore.
        MDSCORE_KernelCheck(NU_Obtain_Semaphore(&g_autocal_semaphore, NU_SUSPEND));
        // Polls every 10 ticks until the product route says the machine is initialized.
        while (!MDS_Routes.initialized(a))
            NU_Sleep(MDSINIT_AUTOCAL_POLL);
        u16 instance = MDS_INSTANCE_NONE;
        // Every calibration gets a fresh media instance.
        u16 status = MDS_MediaInstanceAllocate(&instance);
        if (status == 0)
            status = MDS_AutoCalibrate(nullptr, MDSUTIL_AutoCalibrateCallBackFn, instance, a);
        // A failed start ends the loop; the timer is not rearmed, so calibration stops until
        // restart.
        if (status != 0) {
            ERR_ErrorReport(status, MDS_WARNING);
            VBS_Printf(MDS_CUSTOMER, "Auto Calibration Failed!\n");
            break;
        }
    }
    // Reached only after the loop ends, which in the shown code is only through the break.
    MDS_ArgumentsRelease(&a);
}

void MDSINIT_AutoCalibrateCreate() {
    void* stack = nullptr;
    // The stack is allocated from the same filled buffers as the scheduler's.
    MDSINIT_Fatal(UTL_BufferFalloc(&stack, MDSINIT_AUTOCAL_STACK, 0, MDSINIT_FILL),
                  "MDS -> UTL_BufferFalloc (autocal)");
    // The task starts at once, at the scheduler's priority.
    MDSINIT_KernelCheck(NU_Create_Task(&g_autocal_task, "MDSAUTC ", MDSUTIL_AutoCalibrateTask, 0,
                                       nullptr, stack, MDSINIT_AUTOCAL_STACK, MDSINIT_PRIORITY, 0,
                                       NU_PREEMPT, NU_START),
                        "MDS -> NU_Create_Task (autocal)");
    // Starts at zero, so the task waits for the timer's first release.
    MDSINIT_KernelCheck(NU_Create_Semaphore(&g_autocal_semaphore, "AutoCali", 0, NU_FIFO),
                        "MDS -> NU_Create_Semaphore");
    // One-shot: the reschedule time is 0, and the completion callback rearms it.
    MDSINIT_KernelCheck(NU_Create_Timer(&g_autocal_timer, "AUTOCALI",
                                        MDSUTIL_AutoCalibrateTimerCallBackFn, 1,
                                        MDSINIT_AUTOCAL_FIRST, 0, NU_ENABLE_TIMER),
                        "MDS -> NU_Create_Timer");
}

} // namespace

// Product routes the scheduler calls through, all taken from the media handler; the entries follow
// the member order of the routes structure.
MDS_ProductRoutes MDS_Routes = {
    MDH_SequenceArrayGet,        MDH_LoadCalibrateActionArrayGet,
    MDH_BayOpenActionArrayGet,   MDH_BayLoadActionArrayGet,
    MDH_BayUnloadActionArrayGet, MDH_AutoCalibrateActionArrayGet,
    MDH_ReleaseActionArrayGet,   MDH_ServiceActionArrayGet,
    MDH_SequenceArrayCheck,      MDH_MediaValidate,
    MDH_MediaDefaultsSet,
};

void MDSINIT_Initialize() {
    // Identification is registered before anything else.
    MDSINIT_Fatal(PRD_SubsystemInfoRegister(&MDSINIT_INFO), "MDS -> PRD_SubsystemInfoRegister");

    void* area = nullptr;
    // Queue storage for 20 one-word entries.
    MDSINIT_Fatal(
        UTL_BufferFalloc(&area, MDSINIT_QUEUE_ENTRIES * sizeof(UNSIGNED), 0, MDSINIT_FILL),
        "MDS -> UTL_BufferFalloc");
    MDSINIT_KernelCheck(NU_Create_Queue(&MDS_CommandQueue, "MDSCMDQ", area, MDSINIT_QUEUE_ENTRIES,
                                        NU_FIXED_SIZE, 1, NU_FIFO),
                        "MDS -> NU_Create_Queue");
    void* stack = nullptr;
    MDSINIT_Fatal(UTL_BufferFalloc(&stack, MDSINIT_STACK, 0, MDSINIT_FILL),
                  "MDS -> UTL_BufferFalloc");
    // The scheduler task starts at once, before the semaphores and drum records below are set up.
    MDSINIT_KernelCheck(NU_Create_Task(&g_task, "MDSTSK  ", MDSCORE_Task, 0, nullptr, stack,
                                       MDSINIT_STACK, MDSINIT_PRIORITY, 0, NU_PREEMPT, NU_START),
                        "MDS -> NU_Create_Task");
    // Both semaphores start at 1, available to the first caller.
    MDSINIT_KernelCheck(NU_Create_Semaphore(&MDS_SeqSema, "SeqSema", 1, NU_FIFO),
                        "MDS -> NU_Create_Semaphore");
    MDSINIT_KernelCheck(NU_Create_Semaphore(&MDS_ArgsSema, "ArgsSema", 1, NU_FIFO),
                        "MDS -> NU_Create_Semaphore");

    // The drum records must be read before the last-load defaults are taken from them.
    MDSDRUM_Initialize();
    // The next load defaults to the plate record's arguments, whether or not that medium is still
    // on the drum.
    MDS_DrumMediaArgumentsGet(&MDS_LastLoadArguments);
    // Cleared so the copied arguments are not linked into any list.
    MDS_LastLoadArguments.next = nullptr;

    MDSINIT_Fatal(ERR_ErrorListAdd(MDS_SUBSYSTEM_ID, "MDS", MDSINIT_ERRORS),
                  "MDS -> ERR_ErrorListAdd");

    u8 autocal = 0;
    MDSINIT_Fatal(PRD_OptionGet(PRD_OPT_AUTOCALIBRATION, &autocal), "MDS -> PRD_OptionGet");
    // The calibration task, semaphore and timer exist only with the option set.
    if (autocal != 0)
        MDSINIT_AutoCalibrateCreate();

    MDSMOP_CommandsRegister();
    u8 tasks = 0;
    MDSINIT_Fatal(PRD_ImageTaskMaxCountGet(&tasks), "MDS -> PRD_ImageTaskMaxCountGet");
    MDS_ImageTaskMaxCount = tasks;
    MDSINIT_Fatal(PRD_OptionGet(PRD_OPT_VELTRA, &MDS_ProofingOption), "MDS -> PRD_OptionGet");
    MDSINIT_Fatal(PRD_OptionGet(PRD_OPT_SLEEVE, &MDS_SleeveOption), "MDS -> PRD_OptionGet");
    // Set last, after every step above has succeeded.
    MDS_Started = true;
}

bool MDS_ReturnTrue() {
    return true;
}
