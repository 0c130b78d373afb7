// SCON master support start-up: registry record, node table, the SIF hooks,
// "SIOSEM" and "SIOTASK", error list and console.

#include "board/sif/sif.h"
#include "board/sio/sio.h"
#include "board/sio/sio_private.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"

// Created in SIO_Initialize with a count of 0 and FIFO suspension, so the first obtain blocks
// until something releases it. It is shared with SIO's other files through sio_private.h.
NU_SEMAPHORE g_sio_semaphore;

namespace {

// SIO_Initialize registers this record first. A failed registration is only recorded as an init
// failure; it does not stop start-up.
constexpr SubsystemInfo SIOINIT_INFO = {
    "SIO", SIO_SUBSYSTEM_ID, "03-Mar-2004 SCON Master Support Subsystem", 1, 25, 0,
};

// clang-format off
constexpr ErrorListEntry SIOINIT_ERRORS[] = {
    {SIO_GENERAL_FAILURE,      "SIO General Failure",                                              ERR_CAT_FATAL},
    {SIO_SIF_REGISTER_FAILURE, "Failure to Register with SIF",                                     ERR_CAT_FATAL},
    {SIO_NO_SUCH_NODE,         "SAT I/O Node does not exist",                                      ERR_CAT_FATAL},
    {SIO_LIST_CORRUPTED,       "The Unsolicited Callback Information Block has Become Corrupted", ERR_CAT_FATAL},
    {SIO_BAD_CALLBACK,         "The Call Back Function Specified is Invalid",                      ERR_CAT_FATAL},
    {0, nullptr, 0},
};

// Pairs a SIF hook setter with the hook it installs and the text given to the fatal error when the
// setter returns non-zero.
struct SioHookRow {
    u16 (*set)(SifHook hook);
    SifHook hook;
    const char* failure;
};

// SIO_Initialize installs these hooks in table order. The first setter that fails ends start-up
// with a boot restart, and the hooks after it are not installed.
constexpr SioHookRow SIOINIT_HOOKS[] = {
    {SIF_BroadcastHookSet,         SIO_Broadcast,                 "Can't register with SIF for Broadcast SCON Messages"},
    {SIF_UnsolicitedHookSet,       SIO_UnsolicitedDispatch,       "Can't register with SIF for UnSolicited SCON Messages"},
    {SIF_SerialBroadcastHookSet,   SIO_SerialBroadcast,           "Can't register with SIF for Serial Broadcast SCON Messages"},
    {SIF_SerialUnsolicitedHookSet, SIO_SerialUnsolicitedDispatch, "Can't register with SIF for Serial UnSolicited SCON Messages"},
};
// clang-format on

constexpr u32 SIOINIT_STACK_BYTES = 1024;
constexpr OPTION SIOINIT_PRIORITY = 100;

// Kept at namespace scope because the kernel goes on using the task control block after
// NU_Create_Task returns, for as long as SIOTASK exists.
NU_TASK g_task;

} // namespace

void SIO_Initialize() {
    const u16 status = PRD_SubsystemInfoRegister(&SIOINIT_INFO);
    if (status != 0) {
        ERR_InitFailureAdd(status);
    }
    // The node table and acknowledgement queue are cleared before any SIF hook is installed.
    SIO_TableClear();
    for (const SioHookRow& row : SIOINIT_HOOKS) {
        if (row.set(row.hook) != 0) {
            ERR_FatalError(SIO_SIF_REGISTER_FAILURE, ERR_RESTART_BOOT, row.failure);
        }
    }
    // An initial count of 0 means nothing can obtain the semaphore until it is first released.
    if (NU_Create_Semaphore(&g_sio_semaphore, "SIOSEM", 0, NU_FIFO) != NU_SUCCESS) {
        ERR_FatalError(SIO_GENERAL_FAILURE, ERR_RESTART_BOOT,
                       "Can't create Nucleus PLUS Semaphore - SIO");
    }
    void* stack = nullptr;
    // A non-zero status and a null stack are both treated as failure, so the task is never created
    // on a null stack.
    if (UTL_BufferFalloc(&stack, SIOINIT_STACK_BYTES, 0, 0xAA) != 0 || stack == nullptr) {
        ERR_FatalError(SIO_GENERAL_FAILURE, ERR_RESTART_BOOT,
                       "Can't allocate memory for task stack - SIO");
    }
    // NU_START makes SIOTASK runnable at once, with a 1024-byte stack, priority 100, no time slice
    // and preemption on. The semaphore already exists at this point.
    const STATUS created =
        NU_Create_Task(&g_task, "SIOTASK", SIO_Task, 0, nullptr, stack, SIOINIT_STACK_BYTES,
                       SIOINIT_PRIORITY, 0, NU_PREEMPT, NU_START);
    if (created != NU_SUCCESS) {
        ERR_NucleusFatal(created);
    }
    // A failure here is only recorded, like the registration failure at the top.
    const u16 listed = ERR_ErrorListAdd(SIO_SUBSYSTEM_ID, "SIO", SIOINIT_ERRORS);
    if (listed != 0) {
        ERR_InitFailureAdd(listed);
    }
    // The console commands are registered last, after every other step has succeeded or been
    // recorded.
    SIOMOP_Initialize();
}
