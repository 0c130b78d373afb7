// A console on the command tree, for tests of console commands.

#include "support/console_harness.h"

#include <cassert>
#include <string>
#include <vector>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/nuc/nuc.h"
#include "host/console.h"
#include "host/kernel.h"

namespace console_test {

namespace {

// The console's own interrupt vector, two below NU_MAX_VECTORS. InTask raises it, and the LISR
// registered at start-up wakes the console task from it.
constexpr INT CONSOLE_VECTOR = NU_MAX_VECTORS - 2;

// The system pool that NUC_Initialize is given at start-up.
alignas(16) u8 g_memory[NUC_SYSMEM_BYTES];
alignas(16) char g_stack[4096]; // the host thread has its own stack; this is the kernel's block

std::vector<Block> g_blocks;
std::function<void()> g_setup;
std::function<void()> g_job;
// Set by Run's job in the console task and read back by Handled, so it holds the answer for the
// most recent line only.
bool g_handled;
bool g_booted;

NU_TASK g_console_task;
NU_SEMAPHORE g_go;

// Runs g_job in task context. It waits on g_go, which starts at zero, so it runs once for each
// raised console interrupt and never on its own.
void F_ConsoleTask(UNSIGNED, VOID*) {
    for (;;) {
        NU_Obtain_Semaphore(&g_go, NU_SUSPEND);
        g_job();
    }
}

// The pool and error tables come up before MOP. `setup` runs before the given blocks, so anything
// it registers precedes them. The tree is built only after every block is registered.
void ConsoleStartup(VOID*) {
    NUC_Initialize(g_memory);
    ERR_ParamErrorTableInit();
    ERR_ParamErrorInitialize();
    MOP_Initialize();
    MON_MopOutputInit();
    // Drops what the kernel printed on release, so that Boot returns only what the start-up itself
    // printed.
    HOST_ConsoleCaptureTake(); // the kernel's release line
    if (g_setup) {
        g_setup();
    }
    for (const Block& block : g_blocks) {
        MOP_NodesRegister(block.nodes, block.bytes);
    }
    MOP_NodeTableBuild();
    NU_Register_LISR(
        CONSOLE_VECTOR, [](INT) { NU_Release_Semaphore(&g_go); }, nullptr);
    NU_Create_Semaphore(&g_go, "CONSOLE", 0, NU_FIFO);
    NU_Create_Task(&g_console_task, "MONTSK", F_ConsoleTask, 0, nullptr, g_stack, sizeof g_stack,
                   100, 0, NU_PREEMPT, NU_START);
}

} // namespace

std::string Boot(std::initializer_list<Block> blocks, std::function<void()> setup) {
    // A second Boot in the same process trips this assert, because the kernel and the node tree
    // are brought up only once.
    assert(!g_booted && "the console boots once per process");
    g_booted = true;
    g_blocks.assign(blocks);
    g_setup = std::move(setup);
    HOST_ConsoleCaptureBegin();
    HOST_KernelInitialize(HostTime::Simulated, ConsoleStartup, nullptr);
    HOST_KernelStart();
    SIM_RunUntilIdle();
    return HOST_ConsoleCaptureTake();
}

std::string InTask(std::function<void()> job) {
    // Discards earlier output first, so the returned text is only what the job and the work it set
    // off printed.
    HOST_ConsoleCaptureTake();
    g_job = std::move(job);
    HOST_InterruptRaise(CONSOLE_VECTOR);
    SIM_RunUntilIdle();
    return HOST_ConsoleCaptureTake();
}

std::string Run(const std::string& line) {
    // The job's lambda captures nothing, so the line is kept in this static. It stays alive until
    // the task has run it inside SIM_RunUntilIdle.
    static std::string s_line;
    s_line = line;
    return InTask([] { g_handled = MOP_CommandLineExecute(s_line.c_str()); });
}

bool Handled() {
    return g_handled;
}

std::string Advance(unsigned long ticks) {
    SIM_Advance(ticks);
    return HOST_ConsoleCaptureTake();
}

std::string Output() {
    return HOST_ConsoleCaptureTake();
}

} // namespace console_test
