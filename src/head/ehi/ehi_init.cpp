// Head interface core start-up: registry record, error lists, parameter
// group "ehi", statistics, and the kernel objects of the core, the
// transporter, the simulated head and the head console.

#include <cstring>

#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "framework/sta/sta.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_mop.h"
#include "head/ehi/ehi_private.h"

namespace {

// File tag passed with every fatal report from start-up, together with the failing call's source
// line.
constexpr const char* EHIINIT_FILE = "Src\\EHIINIT";
// Bytes of stack for the console task, taken from the system pool and filled with 0xAA before the
// task is created.
constexpr UNSIGNED EHIINIT_STACK = 2048;
// The console queue holds 8 messages of 2 words each: the request pointer and start function that
// EHIMOP_CommandQueue sends. With a 4-byte UNSIGNED, the area is 8 * 2 * 4 = 64 bytes.
constexpr UNSIGNED EHIINIT_CONSOLE_ENTRIES = 8;
constexpr UNSIGNED EHIINIT_CONSOLE_WORDS = 2;

constexpr SubsystemInfo EHIINIT_INFO = {
    "EHI", EHI_SUBSYSTEM_ID, "12-Mar-2004 Exposure Head Interface", 2, 5, 0,
};

// clang-format off
constexpr StaStatisticDef EHIINIT_STATISTICS[] = {
    {14, STA_TIME,  nullptr, "Write laser on time",      0, nullptr, nullptr},
    {62, STA_COUNT, nullptr, "Head unexpectedly reset",  0, nullptr, nullptr},
    {0,  STA_END,   nullptr, nullptr,                    0, nullptr, nullptr},
};
// clang-format on

NU_QUEUE g_console_queue;
NU_TASK g_console_task;

// The head console's task: runs the queued console commands one at a time.
void EHIINIT_ConsoleTask(UNSIGNED, VOID*) {
    EHIMOP_Task(&g_console_queue);
}

// Takes memory from the system pool without waiting. A failed allocation goes to EHI_KernelCheck
// with the caller's line.
void* EHIINIT_Allocate(UNSIGNED bytes, u32 line) {
    void* block = nullptr;
    EHI_KernelCheck(NU_Allocate_Memory(NUC_SystemPoolGet(), &block, bytes, NU_NO_SUSPEND),
                    EHIINIT_FILE, line);
    return block;
}

void EHIINIT_Check(u16 status, u32 line) {
    if (status != 0) {
        ERR_FatalErrorAt(status, ERR_RESTART_WARM, "EHI_Initialize", EHIINIT_FILE, line);
    }
}

} // namespace

// The order is needed. Error lists and the parameter group come before the transporter, core and
// simulated head start. The queue is handed to the console before its task is created. The console
// commands are registered last, so no handler can queue a request before EHIMOP has a queue.
void EHI_Initialize() {
    EHIINIT_Check(PRD_SubsystemInfoRegister(&EHIINIT_INFO), __LINE__);
    EHI_ErrorListsRegister();
    EHIINIT_Check(EHIPRM_GroupRegister(), __LINE__);
    EHITRAN_Initialize();
    EHICORE_Initialize();
    EHISIM_Initialize();
    EHI_HeadDefaultsSet();
    void* area = EHIINIT_Allocate(
        EHIINIT_CONSOLE_ENTRIES * EHIINIT_CONSOLE_WORDS * sizeof(UNSIGNED), __LINE__);
    EHI_KernelCheck(NU_Create_Queue(&g_console_queue, "EHIMNQ", area,
                                    EHIINIT_CONSOLE_ENTRIES * EHIINIT_CONSOLE_WORDS, NU_FIXED_SIZE,
                                    EHIINIT_CONSOLE_WORDS, NU_FIFO),
                    EHIINIT_FILE, __LINE__);
    EHIMOP_QueueSet(&g_console_queue);
    void* stack = EHIINIT_Allocate(EHIINIT_STACK, __LINE__);
    std::memset(stack, 0xAA, EHIINIT_STACK);
    // Priority 100, preemptible, started at once. The task then blocks on the queue until a
    // command arrives.
    EHI_KernelCheck(NU_Create_Task(&g_console_task, "EHIMNT", EHIINIT_ConsoleTask, 0, nullptr,
                                   stack, EHIINIT_STACK, 100, 0, NU_PREEMPT, NU_START),
                    EHIINIT_FILE, __LINE__);
    EHIINIT_Check(STA_StatisticsRegister(EHIINIT_STATISTICS), __LINE__);
    EHIMOP_CommandsRegister();
}
