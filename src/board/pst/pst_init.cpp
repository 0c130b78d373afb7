// Power-on self test: registration, the task that checks the results, the
// result listing and the shut-down that hands over to the self test.

#include "board/mce/mce.h"
#include "board/pst/pst.h"
#include "framework/err/err.h"
#include "framework/hlt/hlt.h"
#include "framework/mon/mon.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "host/kernel.h"

namespace {

// Source name passed, together with __LINE__, when the task stack cannot be allocated.
constexpr const char* PSTINIT_SOURCE = "Src\\PSTINIT";

constexpr SubsystemInfo PSTINIT_INFO = {
    "PST", PST_SUBSYSTEM_ID, "21-Mar-2003 POST Task Subsystem", 1, 15, 0,
};

// The zero entry ends the list. PST_Initialize adds the same list under two ids.
constexpr ErrorListEntry PSTINIT_ERRORS[] = {
    {PST_TEST_FAILED, "POST: %d - %s", 7},
    {PST_NO_RESPONSE, "No response received from %s", 7},
    {PST_UNKNOWN_BOARD, "Unknown satellite board (ID=%Xh) found", 4},
    {PST_MACHINE_FAILED, "Machine Electronics FAILED Power On Self-Tests", 2},
    {0, nullptr, 0},
};

constexpr u32 PSTINIT_STACK_BYTES = 2048;
// The task starts at the most urgent Nucleus priority so it checks the results first. PST_Task
// then lowers it to PSTINIT_RUN_PRIORITY.
constexpr OPTION PSTINIT_START_PRIORITY = 0;
constexpr OPTION PSTINIT_RUN_PRIORITY = 100;

NU_TASK g_task;
// Set only by PST_ResultsCheck and never cleared. PST_FailureGet and PST_Task read it.
bool g_failed;
// The results the self-test image leaves in memory; none on this system.
const PstResultEntry* g_results;

} // namespace

u16 PST_AlwaysFalse() {
    return 0;
}

bool PST_FailureGet() {
    return g_failed;
}

void PST_ResultsCheck() {
    // PST_AlwaysFalse returns 0, so this returns before the loop. The loop runs only when it
    // returns nonzero and a result table exists that ends in an entry with a null test.
    if (PST_AlwaysFalse() == 0 || g_results == nullptr) {
        return;
    }
    for (const PstResultEntry* entry = g_results; entry->test != nullptr; ++entry) {
        if (entry->passed == 0) {
            // Each failed entry is reported as fatal with its test number and report text, and the
            // loop goes on to report the rest.
            ERR_ErrorReport(PST_TEST_FAILED, ERR_CAT_FATAL, entry->test->number,
                            entry->test->report);
            g_failed = true;
        }
    }
}

void PST_ResultsList(MopCmdContext context) {
    MOP_Printf(context, 2, "POST Results from Main Board:\n\n");
    // Same condition as PST_ResultsCheck, so with PST_AlwaysFalse returning 0 the listing always
    // takes this branch.
    if (PST_AlwaysFalse() == 0 || g_results == nullptr) {
        MOP_Printf(context, 2, "POST not performed.\n");
        return;
    }
    for (const PstResultEntry* entry = g_results; entry->test != nullptr; ++entry) {
        MOP_Printf(context, 2, "%d: %s ... %s\n", static_cast<int>(entry->test->number),
                   entry->test->name, entry->passed != 0 ? "PASSED" : "FAILED");
    }
}

// The self test would take over from here; the process ends instead, and
// whoever started it starts it again.
void PST_FirmwareShutdown() {
    MON_Print("Shutting down main firmware...\n");
    // The system is halted before the firmware is terminated with a warm restart; the terminate
    // call comes last.
    HLT_SystemShutdown();
    MCE_FirmwareTerminate(ERR_RESTART_WARM);
}

void PST_Task(UNSIGNED, VOID*) {
    // Runs once, at the start priority, before the priority drop below.
    PST_ResultsCheck();
    if (g_failed) {
        MON_Print("PST: Machine Electronics FAILED Power On Self-Tests\n");
    }
    NU_Change_Priority(&g_task, PSTINIT_RUN_PRIORITY);
    // The task never returns; it sleeps one tick at a time and so yields between ticks.
    for (;;) {
        NU_Sleep(1);
    }
}

void PST_Initialize() {
    const u16 status = PRD_SubsystemInfoRegister(&PSTINIT_INFO);
    // A failed registration is recorded and initialization goes on.
    if (status != 0) {
        ERR_InitFailureAdd(status);
    }
    ERR_ErrorListAdd(PST_SUBSYSTEM_ID, "PST", PSTINIT_ERRORS);
    ERR_ErrorListAdd(PST_ERROR_GROUP, "PST", PSTINIT_ERRORS);

    void* stack = nullptr;
    const u16 taken = UTL_BufferFalloc(&stack, PSTINIT_STACK_BYTES, 0, 0xAA);
    // Both a nonzero status and a null stack count as an allocation failure.
    if (taken != 0 || stack == nullptr) {
        ERR_FatalErrorAt(taken, ERR_RESTART_WARM, "Allocate memory FAILURE Task stack - PST TASK",
                         PSTINIT_SOURCE, __LINE__);
    }
    // NU_START makes the task ready at once; at priority 0 it can run PST_ResultsCheck ahead of
    // lower-priority tasks.
    const STATUS created =
        NU_Create_Task(&g_task, "PSTTSK", PST_Task, 0, nullptr, stack, PSTINIT_STACK_BYTES,
                       PSTINIT_START_PRIORITY, 0, NU_PREEMPT, NU_START);
    if (created != NU_SUCCESS) {
        ERR_NucleusFatal(created);
    }
}

// The console commands are registered here rather than in PST_Initialize.
void PST_LateInitialize() {
    PSTMOP_Initialize();
}
