// Utility component start-up: registry record, the semaphore "UTLSEM" and the
// error list of group 11, which holds the codes of every utility service
// (pipes, lists, the console history, the named-pipe link, conversions).

#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "framework/utl/utl_private.h"
#include "host/kernel.h"

// Guards the utility component; created once with a count of one, so only one holder at a time,
// with waiters queued in arrival order.
NU_SEMAPHORE g_utl_semaphore;

namespace {

constexpr const char* UTLINIT_SOURCE = "Src\\UTLINIT";
// The same group number goes into the registry record and into the error list, so both describe
// one component.
constexpr u16 UTL_SUBSYSTEM_ID = 11;

constexpr SubsystemInfo UTLINIT_INFO = {
    "UTL", UTL_SUBSYSTEM_ID, "18-Feb-2004 Utility Functions Subsystem", 1, 86, 0,
};

// The list ends at the entry whose code is 0 and whose text is null.
constexpr ErrorListEntry UTLINIT_ERRORS[] = {
    {34101, "no saved records in history table", 3},
    {UTL_INVALID_PARAMETER, "invalid parameter", 7},
    {UTL_PIPE_INVALID, "pipe handle is invalid", 7},
    {UTL_PIPE_FULL, "pipe is now full", 7},
    {UTL_PIPE_EMPTY, "pipe is now empty", 7},
    {34106, "data pipe could not be created", 7},
    {34107, "data pipe could not be deleted", 7},
    {UTL_LIST_END, "Reached the end of a linear link list", 7},
    {34109, "Memory Allocation Failure", 7},
    {34110, "The pipe information has not registered", 7},
    {34111, "Pipe is opened", 4},
    {34112, "Connecting NT pipe", 5},
    {34113, "Pipe not connected, cannot retrieve pipe name", 4},
    {34114, "Failed to create and connect NT Pipe", 7},
    {34115, "The destination pipe id is invalid", 7},
    {34116, "The source pipe id is invalid", 7},
    {34117, "The buffer to hold PipeName is too small", 7},
    {34118, "Failed to read from NT pipe", 7},
    {34119, "Sending too much data through an NT pipe", 7},
    {UTL_LIST_SEARCH_NOT_ALLOWED,
     "Cannot disable interrupts when performing link list index search", 7},
    {UTL_CONVERSION_FAILED, "Conversion failed, software error", 7},
    {34122, "No data is ready in the specified queue", 5},
    {34123, "Cannot read from the board's IIC port", 7},
    {34124, "Cannot write to the board's IIC port", 7},
    {34125, "Fixed-size queue full", 7},
    {34126, "Fixed-size queue empty", 7},
    {0, nullptr, 0},
};

} // namespace

// Registry and error-list failures are only recorded, and start-up continues; a failure to create
// the semaphore is fatal and asks for a boot restart.
void UTL_Initialize() {
    const u16 registered = PRD_SubsystemInfoRegister(&UTLINIT_INFO);
    if (registered != 0) {
        ERR_InitFailureAdd(registered);
    }

    const STATUS created = NU_Create_Semaphore(&g_utl_semaphore, "UTLSEM", 1, NU_FIFO);
    if (created != NU_SUCCESS) {
        // The source name and __LINE__ mark where the fatal error came from.
        ERR_FatalErrorAt(created, ERR_RESTART_BOOT, "Cannot create semaphore for UTL",
                         UTLINIT_SOURCE, __LINE__);
    }

    // This runs after the semaphore exists, so any command handler that takes it finds it created.
    UTLMOP_CommandsRegister();

    const u16 listed = ERR_ErrorListAdd(UTL_SUBSYSTEM_ID, "UTL", UTLINIT_ERRORS);
    if (listed != 0) {
        ERR_InitFailureAdd(listed);
    }
}
