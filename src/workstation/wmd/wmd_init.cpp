// Workstation link start-up: state, registry record, error list, console, the command table
// and handles, the link task and its queue, the poll task with its semaphore and timer, the
// prompt table, the error and statistics hooks, and the RCON server.

#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/sta/sta.h"
#include "framework/utl/utl.h"
#include "head/hif/hif.h"
#include "host/kernel.h"
#include "product/prdctp/prdctp.h"
#include "workstation/wmd/wmd_private.h"

// Shared by the link task, the poll task, the RCON server task and the command handlers.
// WMD_Initialize sets its fields before any of those tasks start.
WmdState g_wmd = {};

namespace {

constexpr SubsystemInfo WMDINIT_INFO = {
    "WMD", WMD_SUBSYSTEM_ID, "09-Mar-2004 WMD Subsystem", 1, 88, 0,
};

// clang-format off
constexpr ErrorListEntry WMDINIT_ERRORS[] = {
    {WMD_ERR_NO_HANDLES, "Out of command/prompt/stream handles", ERR_CAT_RECOVERABLE},
    {WMD_ERR_INVALID_HANDLE, "Invalid handle", ERR_CAT_RECOVERABLE},
    {WMD_ERR_INTERNAL, "Internal error detected", ERR_CAT_RECOVERABLE},
    {WMD_ERR_TABLE_FULL, "Command Table Full", ERR_CAT_RECOVERABLE},
    {WMD_ERR_PROMPT_TABLE_FULL, "Prompt Descriptor Table Full", ERR_CAT_RECOVERABLE},
    {WMD_ERR_TOO_MANY_BUTTONS, "Too many buttons for prompt", ERR_CAT_RECOVERABLE},
    {WMD_ERR_INVALID_BUTTON, "An invalid button code was used", ERR_CAT_RECOVERABLE},
    {WMD_ERR_INVALID_PROMPT_ID, "An invalid prompt ID was used", ERR_CAT_RECOVERABLE},
    {WMD_ERR_PROMPT_ACTIVE, "Illegal attempt to access prompt object", ERR_CAT_RECOVERABLE},
    {WMD_ERR_PROTOCOL, "Unsupported Workstation protocol", ERR_CAT_RECOVERABLE},
    {WMD_ERR_INVALID_COMMAND, "Invalid Command Code detected", ERR_CAT_RECOVERABLE},
    {WMD_ERR_SOCKET_CREATE, "Could not create socket, error = %d", ERR_CAT_FATAL},
    {WMD_ERR_SOCKET_BIND, "Could not bind socket, error = %d", ERR_CAT_FATAL},
    {WMD_ERR_SOCKET_LISTEN, "Could not listen on socket, error = %d", ERR_CAT_FATAL},
    {WMD_ERR_SOCKET_ACCEPT, "Could not accept from socket, error = %d", ERR_CAT_FATAL},
    {WMD_ERR_SEND, "Could not send to workstation", ERR_CAT_RECOVERABLE},
    {WMD_ERR_WINSOCK, "Could not start WinSock 1.1", ERR_CAT_FATAL},
    {WMD_ERR_NON_BLOCKING, "Could not set socket to non-blocking, error = %d", ERR_CAT_FATAL},
    {WMD_ERR_LOCKOUT_REJECT, "Command is rejected because of service lockout", ERR_CAT_OPERATOR},
    {WMD_ERR_LOCKOUT, "Service lockout", ERR_CAT_OPERATOR},
    {WMD_ERR_NO_SOCKET, "No socket connection with workstation.", ERR_CAT_RECOVERABLE},
    {0, nullptr, 0},
};
// clang-format on

constexpr const char* WMDINIT_SOURCE = "Src\\WMDinit";
// Stack size used for both the link task and the poll task.
constexpr UNSIGNED WMDINIT_STACK_BYTES = 2048;
constexpr OPTION WMDINIT_PRIORITY = 100;
// Each entry is one UNSIGNED word; WMD_RconFramePost puts a message record pointer in it.
constexpr UNSIGNED WMDINIT_QUEUE_ENTRIES = 30;
constexpr UNSIGNED WMDINIT_POLL_TICKS = 200;

// Any kernel status other than NU_SUCCESS is fatal with a boot restart, reported with the caller's
// __LINE__.
void WMDINIT_Kernel(STATUS status, u32 line) {
    if (status != NU_SUCCESS)
        ERR_FatalErrorAt(status, ERR_RESTART_BOOT, "ERR_NUC_NOFAIL()", WMDINIT_SOURCE, line);
}

// A stack that cannot be allocated is fatal with a boot restart, reported with the caller's text.
void* WMDINIT_Stack(const char* failure) {
    void* stack = nullptr;
    if (UTL_BufferFalloc(&stack, WMDINIT_STACK_BYTES, 0, 0xAA) != 0)
        ERR_FatalError(WMD_ERR_INTERNAL, ERR_RESTART_BOOT, failure);
    return stack;
}

} // namespace

void WMD_Initialize(u32) {
    g_wmd.command_count = 0;
    g_wmd.free_head = 0;
    g_wmd.system_status = WMD_STATUS_UNDEFINED;
    g_wmd.dump_general = false;
    g_wmd.dump_command = true;
    g_wmd.dump_response = true;
    g_wmd.dump_unsolicited = true;
    g_wmd.dump_error = true;
    g_wmd.unsolicited = true;
    // -1 marks no negotiated protocol until a Protocol Version command succeeds. For connection
    // and listener, -1 marks no socket.
    g_wmd.protocol = -1;
    g_wmd.connection = -1;
    g_wmd.listener = -1;
    PRD_SubsystemInfoRegister(&WMDINIT_INFO);
    // A nonzero result from ERR_ErrorListAdd is recorded as an initialization failure, and
    // start-up goes on.
    const u16 listed = ERR_ErrorListAdd(WMD_SUBSYSTEM_ID, "WMD Interface", WMDINIT_ERRORS);
    if (listed != 0)
        ERR_InitFailureAdd(listed);
    // Must come before WMDFUNC_Register, whose verbose loop covers only the commands already in
    // the table.
    WMDMOP_CommandsRegister();
    WMDFUNC_Register();
    WMD_HandlesInit();

    WMDINIT_Kernel(NU_Create_Task(&g_wmd.task, "WMDTSK", WMD_Task, 0, nullptr,
                                  WMDINIT_Stack("Allocate memory FAILURE Task stack - WMD TASK"),
                                  WMDINIT_STACK_BYTES, WMDINIT_PRIORITY, 0, NU_PREEMPT, NU_START),
                   __LINE__);
    void* area = nullptr;
    if (UTL_BufferAlloc(&area, WMDINIT_QUEUE_ENTRIES * sizeof(UNSIGNED), 0) != 0)
        ERR_FatalError(WMD_ERR_INTERNAL, ERR_RESTART_BOOT, "Allocate memory FAILURE WMD queue");
    WMDINIT_Kernel(NU_Create_Queue(&g_wmd.queue, "WMDCMDQ", area, WMDINIT_QUEUE_ENTRIES,
                                   NU_FIXED_SIZE, 1, NU_FIFO),
                   __LINE__);
    WMDINIT_Kernel(
        NU_Create_Task(
            &g_wmd.poll_task, "WMDWSTSK", WMD_PollTask, 0, nullptr,
            WMDINIT_Stack("Allocate memory FAILURE Workstation Task stack - WMD POLL TASK"),
            WMDINIT_STACK_BYTES, WMDINIT_PRIORITY, 0, NU_PREEMPT, NU_START),
        __LINE__);
    // The first poll runs when the timer first expires: the link is not reported connected
    // before a workstation could have spoken.
    WMDINIT_Kernel(NU_Create_Semaphore(&g_wmd.poll_semaphore, "WMDPOLL", 0, NU_FIFO), __LINE__);
    // The timer expires first after 200 ticks and then every 200 ticks. Each expiry releases the
    // poll semaphore through WMD_PollTimerExpired.
    WMDINIT_Kernel(NU_Create_Timer(&g_wmd.poll_timer, "WMDPOLL", WMD_PollTimerExpired, 0,
                                   WMDINIT_POLL_TICKS, WMDINIT_POLL_TICKS, NU_ENABLE_TIMER),
                   __LINE__);
    // Defaults used if PRD_WmdSettingsGet leaves them unchanged. Only the low byte of `first` goes
    // into the device address.
    u16 first = 1;
    u16 second = 0;
    u16 third = 0;
    PRD_WmdSettingsGet(&first, &second, &third);
    g_wmd.device_address = HIF_BitFieldsPack(static_cast<u8>(first), 0, 0);
    WMD_PromptTableInit();
    g_wmd.started = true;
    ERR_ReportHookSet(WMD_UnsolicitedErrorHook);
    STA_ReportHookSet(WMD_UnsolicitedStatusHook);
    for (WmdStreamEntry& entry : g_wmd.streams)
        entry = {0, 0xFFFF, nullptr};
    // Started last; it stops the firmware if the host name cannot be resolved or the port cannot
    // be bound.
    WMD_RconServerStart();
}
