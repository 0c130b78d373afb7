// Monitor start-up: registry record, error list, the local console as MOP's
// requester, the built-in command list, the kernel objects of the console,
// the console port and the "WS-ASCII" link.

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mon/mon_private.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "host/kernel.h"
#include "host/process.h"

MonObjects g_mon;

namespace {

constexpr SubsystemInfo MONINIT_INFO = {
    "MON", MON_SUBSYSTEM_ID, "12-Mar-2004 Monitor Subsystem", 2, 38, 0,
};

// clang-format off
constexpr ErrorListEntry MONINIT_ERRORS[] = {
    {MON_PIPE_NOT_CREATED,   "Diagnostic NT pipe to SVCHOST is not created",           ERR_CAT_WARNING},
    {MON_UNDEFINED_ERROR,    "undefined error for monitor command",                    ERR_CAT_WARNING},
    {MON_EDITOR_NOT_CREATED, "Failed to create a line editor component",               ERR_CAT_FATAL},
    {MON_EDITOR_NO_FORWARD,  "The line editor has disabled forwarding to the terminal", ERR_CAT_INFORMATIONAL},
    {0, nullptr, 0},
};
// clang-format on

constexpr char MONINIT_SOURCE[] = "Src\\MONINIT";

constexpr UNSIGNED MONINIT_TASK_STACK_BYTES = 3072;
constexpr UNSIGNED MONINIT_HISR_STACK_BYTES = 1024;
constexpr OPTION MONINIT_MONITOR_PRIORITY = 100;
constexpr OPTION MONINIT_OUTPUT_PRIORITY = 250; // below every working task
constexpr OPTION MONINIT_KEY_PRIORITY = 100;
constexpr OPTION MONINIT_HISR_PRIORITY = 2;
constexpr UNSIGNED MONINIT_TIMER_TICKS = 20; // one second
constexpr UNSIGNED MONINIT_QUEUE_ENTRIES = 30;
constexpr u32 MONINIT_CONSOLE_BUFFER_BYTES = 1024;

// A block of the system pool filled with 0xAA (a failure there is fatal).
void* MONINIT_Block(UNSIGNED bytes) {
    void* block = nullptr;
    UTL_BufferFalloc(&block, static_cast<u32>(bytes), 0, 0xAA);
    return block;
}

void MONINIT_Check(STATUS status, const char* operation, u32 line) {
    if (status != NU_SUCCESS) {
        ERR_FatalErrorAt(status, ERR_RESTART_WARM, operation, MONINIT_SOURCE, line);
    }
}

void MONINIT_TaskCreate(NU_TASK* task, const char* name, NU_TASK_ENTRY entry, OPTION priority) {
    MONINIT_Check(NU_Create_Task(task, name, entry, 0, nullptr,
                                 MONINIT_Block(MONINIT_TASK_STACK_BYTES), MONINIT_TASK_STACK_BYTES,
                                 priority, 0, NU_PREEMPT, NU_START),
                  "MON -> NU_Create_Task", __LINE__);
}

void MONINIT_ObjectsCreate() {
    MONINIT_TaskCreate(&g_mon.monitor_task, "MONTSK", MONTSK_Task, MONINIT_MONITOR_PRIORITY);
    MONINIT_Check(NU_Create_Timer(&g_mon.timer, "MONTIMER", MONTSK_TimerExpire, 0,
                                  MONINIT_TIMER_TICKS, MONINIT_TIMER_TICKS, NU_ENABLE_TIMER),
                  "MON -> NU_Create_Timer", __LINE__);
    MONINIT_TaskCreate(&g_mon.output_task, "SYSTMLOG", MONOUT_OutputTask, MONINIT_OUTPUT_PRIORITY);
    MONINIT_TaskCreate(&g_mon.key_task, "EVNTHLPR", MONTSK_KeyPollTask, MONINIT_KEY_PRIORITY);
    MONINIT_Check(NU_Create_HISR(&g_mon.key_hisr, "MONEVNT", MONTSK_KeyHisr, MONINIT_HISR_PRIORITY,
                                 MONINIT_Block(MONINIT_HISR_STACK_BYTES), MONINIT_HISR_STACK_BYTES),
                  "MON -> NU_Create_HISR", __LINE__);
    MONINIT_Check(NU_Create_Semaphore(&g_mon.console, "MONISERI", 1, NU_FIFO),
                  "MON -> NU_Create_Semaphore", __LINE__);
    MONINIT_Check(NU_Create_Event_Group(&g_mon.events, "MONEVNTS"), "MON -> NU_Create_Event_Group",
                  __LINE__);
    // One word per entry: the address of a string record.
    const UNSIGNED area_bytes = MONINIT_QUEUE_ENTRIES * sizeof(UNSIGNED);
    MONINIT_Check(NU_Create_Queue(&g_mon.output_queue, "MONQUEUE", MONINIT_Block(area_bytes),
                                  MONINIT_QUEUE_ENTRIES, NU_FIXED_SIZE, 1, NU_FIFO),
                  "MON -> NU_Create_Queue", __LINE__);
    g_mon.created = true;
}

} // namespace

u16 MON_Initialize(const char* build_date, const char* build_time) {
    const u16 registered = PRD_SubsystemInfoRegister(&MONINIT_INFO);
    if (registered != 0) {
        ERR_InitFailureAdd(registered);
    }
    MON_MopOutputInit();
    MONTSK_Initialize(build_date, build_time);
    MONCMD_Initialize();
    MONMOP_CommandsRegister();
    const u16 listed = ERR_ErrorListAdd(MON_SUBSYSTEM_ID, "MON", MONINIT_ERRORS);
    if (listed != 0) {
        ERR_InitFailureAdd(listed);
    }
    MONINIT_ObjectsCreate();
    // What the output task still holds comes out before an orderly end.
    HOST_ProcessEndHookSet(MON_OutputFlush);
    MONNT_Init();

    // The console port, opened afresh with the monitor's buffer sizes.
    MCE_ConsoleClose();
    const u16 opened = MCE_ConsoleOpen(MONINIT_CONSOLE_BUFFER_BYTES, MONINIT_CONSOLE_BUFFER_BYTES);
    if (opened != 0) {
        ERR_FatalErrorAt(opened, ERR_RESTART_WARM, "MCE_ConsoleOpen", "Src\\MONAPI", __LINE__);
    }

    // The link is optional: without it the console works unmirrored.
    const u16 pipe = MONNT_PipeOpen();
    g_mon.pipe_mirror = pipe == 0;
    return pipe;
}
