// Debris removal start-up and its public requests: DEB_Initialize creates
// the request queue, the task, the timers and the tokens, registers the
// console, the errors and the parameters; the requests travel to the task
// "DEBTSK  " as messages on "DEBCMDQ".

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "product/deb/deb.h"
#include "product/deb/deb_private.h"
#include "product/prdctp/prdctp.h"

namespace {

// Registered first in DEB_Initialize; a failure there restarts the boot.
constexpr SubsystemInfo DEBINIT_INFO = {
    "DEB", DEB_SUBSYSTEM_ID, "10-Mar-2004 Debris Removal Subsystem", 1, 48, 0,
};

// The queue holds five messages of one UNSIGNED each, so its area is 5 * sizeof(UNSIGNED) bytes,
// which matches the size 1 passed to NU_Create_Queue.
constexpr UNSIGNED DEBINIT_QUEUE_ENTRIES = 5;
// The task's stack size and priority, passed to NU_Create_Task.
constexpr UNSIGNED DEBINIT_STACK_BYTES = 2000;
constexpr OPTION DEBINIT_PRIORITY = 100;
// Fill value passed to UTL_BufferFalloc for both the queue area and the stack.
constexpr u8 DEBINIT_FILL = 0xAA;

NU_TASK g_task;

// Does nothing on status 0; any other status raises a fatal error that asks for a boot restart.
void DEBINIT_Fatal(u16 status, const char* text) {
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, text);
}

// Hands any kernel status other than NU_SUCCESS to the kernel fatal handler.
void DEBINIT_KernelCheck(STATUS status) {
    if (status != NU_SUCCESS)
        ERR_NucleusFatal(status);
}

// Allocates a prefilled block and treats allocation failure as fatal with `text`.
void* DEBINIT_Block(u32 bytes, const char* text) {
    void* block = nullptr;
    DEBINIT_Fatal(UTL_BufferFalloc(&block, bytes, 0, DEBINIT_FILL), text);
    return block;
}

// A product option counts as set when its byte is nonzero; failing to read it is fatal.
bool DEBINIT_Option(u16 key) {
    u8 set = 0;
    DEBINIT_Fatal(PRD_OptionGet(key, &set), "Cannot read debris option");
    return set != 0;
}

// Sends a request; the message is released when it cannot be sent.
template <class... A> u16 DEBINIT_Send(u16 code, u16 count, A... pairs) {
    // Releases the message only once MSG_Request has given one, so a message that could not be set
    // up or queued is not left held. The status of the first failing step is returned.
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status != 0)
        return status;
    status = MSG_CmdSetup(msg, code, nullptr, 0, count, pairs...);
    if (status == 0)
        status = MSG_Send(msg, &DEBDATA_CommandQueue);
    if (status != 0)
        MSG_Release(msg);
    return status;
}

} // namespace

// Steps run in this order: the command queue exists before the task that reads it is created;
// parameters are registered before they are read; the timers, semaphores, sensor records and
// hardware flags are all set up before the task starts.
void DEB_Initialize() {
    DEBINIT_Fatal(PRD_SubsystemInfoRegister(&DEBINIT_INFO), "Cannot register DEB subsystem");
    void* area = DEBINIT_Block(DEBINIT_QUEUE_ENTRIES * sizeof(UNSIGNED), "Cannot allocate DEBCMDQ");
    DEBINIT_KernelCheck(NU_Create_Queue(&DEBDATA_CommandQueue, "DEBCMDQ", area,
                                        DEBINIT_QUEUE_ENTRIES, NU_FIXED_SIZE, 1, NU_FIFO));
    void* stack = DEBINIT_Block(DEBINIT_STACK_BYTES, "Cannot allocate DEBTSK stack");
    DEB_MopRegister();
    DEBINIT_Fatal(DEB_ErrorListRegister(), "Cannot register DEB error list");
    DEBINIT_Fatal(DEB_ParametersRegister(), "Cannot register debris parameters");
    DEBINIT_Fatal(DEB_ParametersRead(), "Cannot read debris parameters");
    DEB_TimersCreate();
    DEB_PromptSemaphoreCreate();
    DEB_SensorRecordInit(&DEBDATA_Nozzle, "NozSema");
    DEB_SensorRecordInit(&DEBDATA_Nozzle2, "No2Sema");
    DEB_SensorRecordInit(&DEBDATA_Bellmouth, "BellSema");
    DEB_SensorRecordInit(&DEBDATA_Differential, "BlowSema");
    DEBDATA_UDRCBaseHardwareAvailable = DEBINIT_Option(PRD_OPT_DEBRIS_UDRCB);
    DEBDATA_UDRCPORTEKHardwareAvailable = DEBINIT_Option(PRD_OPT_DEBRIS_UDRCL);
    DEBDATA_SecondHeadPresent = DEBINIT_Option(PRD_OPT_DUAL_HEAD);
    if (DEBDATA_UDRCBaseHardwareAvailable && DEBDATA_UDRCPORTEKHardwareAvailable)
        DEBDATA_UDRCBaseHardwareAvailable = false;
    DEBDATA_RunningNTSimulator = false;
    // NU_START makes the task runnable at once, preemptive at priority 100, on the stack allocated
    // above.
    DEBINIT_KernelCheck(NU_Create_Task(&g_task, "DEBTSK  ", DEB_Task, 0, nullptr, stack,
                                       DEBINIT_STACK_BYTES, DEBINIT_PRIORITY, 0, NU_PREEMPT,
                                       NU_START));
    DEBDATA_RunningNTSimulator = true;
}

// Queues DEB_CMD_OPTIONS_ON with three pairs: context, callback and option mask.
u16 DEB_OptionsOnRequest(void* context, DEB_Callback callback, u32 mask) {
    return DEBINIT_Send(DEB_CMD_OPTIONS_ON, 3, P_POINTER, context, P_POINTER, callback, P_INTEGER,
                        mask);
}

// Queues DEB_CMD_OPTIONS_OFF with eight pairs: context, callback, mask, both pixel sizes, packed
// resolutions, percent and emissions.
u16 DEB_OptionsOffRequest(void* context, DEB_Callback callback, u32 mask, u32 main_pixels,
                          u16 main_dpi, u32 sub_pixels, u16 sub_dpi, u16 percent, s32 emissions) {
    // Main DPI goes in the upper 16 bits and sub DPI in the lower 16; for example, main 2400 and
    // sub 1200 give 0x096004B0.
    const u32 resolutions = (static_cast<u32>(main_dpi) << 16) | (sub_dpi & 0xFFFFu);
    return DEBINIT_Send(DEB_CMD_OPTIONS_OFF, 8, P_POINTER, context, P_POINTER, callback, P_INTEGER,
                        mask, P_INTEGER, main_pixels, P_INTEGER, sub_pixels, P_INTEGER, resolutions,
                        P_INTEGER, percent & 0xFFFFu, P_PFLOAT, emissions);
}

// Plotted area is given in 0.0001 sq m units; sends five pairs to the task.
u16 DEB_PixelCountingDebrisOff(void* context, DEB_Callback callback, u32 mask, u32 plotted_area,
                               s32 emissions) {
    VBS_Printf(DEB_SERVICE, "Pixel counting debris off, plotted area %lu (0.0001 sq m)\n",
               static_cast<unsigned long>(plotted_area));
    return DEBINIT_Send(DEB_CMD_PIXEL_COUNTING_OFF, 5, P_POINTER, context, P_POINTER, callback,
                        P_INTEGER, mask, P_INTEGER, plotted_area, P_PFLOAT, emissions);
}

// Reads the shared record directly instead of sending a message: `running` is true only in
// DEB_TASK_RUNNING, and the return value is the last monitor error code.
u16 DEB_StatusGet(bool* running) {
    *running = DEBDATA_Globals.DebrisTaskStatus == DEB_TASK_RUNNING;
    return DEBDATA_Globals.MonitorErrorCode;
}
