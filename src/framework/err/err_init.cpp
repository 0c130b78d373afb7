// Start-up of the error handling: its own error list, its registry record,
// the error task that reports the start-up failures, the console block and
// the parameterized errors.

#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "host/kernel.h"

namespace {

// One group number serves both the error list and the registry record below.
constexpr u16 ERRINIT_GROUP = 9;

// clang-format off
constexpr ErrorListEntry ERRINIT_ERRORS[] = {
    {ERR_DESCRIPTION_NOT_FOUND, "Description not found",               ERR_CAT_RECOVERABLE},
    {ERR_TOO_MANY_GROUPS,       "Too many error groups defined",       ERR_CAT_FATAL},
    {ERR_NO_PARTITIONS,         "No error descriptor partitions left", ERR_CAT_FATAL},
    {ERR_TEST_ERROR,            "Test: %s %5d %s %y %s %lu %s %4x",    ERR_CAT_FATAL},
    {ERR_GROUP_INVALID,         "Error group is invalid",              ERR_CAT_FATAL},
    {0, nullptr, 0},
};
// clang-format on

constexpr SubsystemInfo ERRINIT_INFO = {
    "ERR", ERRINIT_GROUP, "22-Jan-2004 Error Handling Subsystem", 1, 58, 0,
};

constexpr UNSIGNED ERRINIT_STACK_BYTES = 1000;
constexpr OPTION ERRINIT_PRIORITY = 100;

NU_TASK g_error_task;

// Reports each start-up failure, in the order recorded, as a warning; then ends.
void F_ErrorTask(UNSIGNED, VOID*) {
    // Indexes are narrowed to u8 for ERR_InitFailureGet. The first zero code ends the walk, so
    // nothing recorded after an empty slot is reported.
    for (u16 index = 0; index < ERR_INIT_FAILURES; ++index) {
        u16 code = 0;
        ERR_InitFailureGet(static_cast<u8>(index), &code);
        if (code == 0) {
            return;
        }
        ERR_ErrorReport(code, ERR_CAT_WARNING);
    }
}

} // namespace

void ERR_Initialize() {
    // Each failure in this function goes straight to ERR_FatalErrorAt with a boot restart, naming
    // the call that failed.
    const u16 listed = ERR_ErrorListAdd(ERRINIT_GROUP, "ERR", ERRINIT_ERRORS);
    if (listed != 0) {
        ERR_FatalErrorAt(listed, ERR_RESTART_BOOT, "ERR_ErrorListAdd", "Src\\ERRINIT", 130);
    }

    const u16 registered = PRD_SubsystemInfoRegister(&ERRINIT_INFO);
    if (registered != 0) {
        ERR_FatalErrorAt(registered, ERR_RESTART_BOOT, "PRD_SubsystemInfoRegister", "Src\\ERRINIT",
                         141);
    }

    void* stack = nullptr;
    const u16 allocated = UTL_BufferFalloc(&stack, ERRINIT_STACK_BYTES, 0, 0xAA);
    // A null stack with a zero status also counts as a failure; in that case the status passed on
    // is 0.
    if (allocated != 0 || stack == nullptr) {
        ERR_FatalErrorAt(allocated, ERR_RESTART_BOOT, "ERR -> UTL_BufferFalloc", "Src\\ERRINIT",
                         157);
    }
    // The task is created already started and preemptible, at priority 100, on the 1000-byte stack
    // allocated above.
    const STATUS created =
        NU_Create_Task(&g_error_task, "ERRTSK  ", F_ErrorTask, 0, nullptr, stack,
                       ERRINIT_STACK_BYTES, ERRINIT_PRIORITY, 0, NU_PREEMPT, NU_START);
    if (created != NU_SUCCESS) {
        ERR_FatalErrorAt(created, ERR_RESTART_BOOT, "ERR -> NU_Create_Task", "Src\\ERRINIT", 176);
    }

    ERRMOP_CommandsRegister();
    ERR_ParamErrorTableInit();
    ERR_ParamErrorInitialize();
}
