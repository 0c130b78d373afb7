// Workstation command layer start-up. For now only its prompt services: the error list, the
// prompt list and the suspend queue with their semaphores.

#include "framework/err/err.h"
#include "host/kernel.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/gim/gim_private.h"

GimState g_gim = {};

namespace {

// clang-format off
constexpr ErrorListEntry GIMINIT_ERRORS[] = {
    {GIM_ERR_INTERNAL, "Internal firmware error", ERR_CAT_RECOVERABLE},
    {GIM_ERR_LOAD_PLATE, "Please load a new plate", ERR_CAT_OPERATOR},
    {GIM_ERR_UNLOAD_EJECTED, "Please remove the ejected plate", ERR_CAT_OPERATOR},
    {GIM_ERR_BYPASS, "WARNING: Bypassed functionality detected", ERR_CAT_WARNING},
    {GIM_ERR_SUSPEND_QUEUE_FULL, "Suspend queue is full, cannot handle any more suspends", ERR_CAT_RECOVERABLE},
    {GIM_ERR_SUSPEND_NOT_FOUND, "Suspend could not be found, not removed", ERR_CAT_RECOVERABLE},
    {GIM_ERR_LOAD_CARRIER, "Please load a new carrier", ERR_CAT_OPERATOR},
    {GIM_ERR_UNLOAD_CARRIER, "Please unload the carrier", ERR_CAT_OPERATOR},
    {GIM_ERR_LOAD_RECEIVER, "Please load a new receiver", ERR_CAT_OPERATOR},
    {GIM_ERR_LOAD_DONOR, "Please load a new donor", ERR_CAT_OPERATOR},
    {GIM_ERR_PROMPT_ARRAY_FULL, "Prompt array full, cannot make new prompt", ERR_CAT_RECOVERABLE},
    {GIM_ERR_PROMPT_NOT_FOUND, "Could not find prompt", ERR_CAT_RECOVERABLE},
    {GIM_ERR_INVALID_IMAGE_ID, "Invalid Image ID", ERR_CAT_RECOVERABLE},
    {GIM_ERR_INVALID_PARAMETER, "Invalid Image Parameter", ERR_CAT_RECOVERABLE},
    {GIM_ERR_DATA_LOCKED, "Required data was locked by another subsystem", ERR_CAT_RECOVERABLE},
    {GIM_ERR_FLUSH_END_NOT_READY, "Not ready for Flush End command", ERR_CAT_RECOVERABLE},
    {GIM_ERR_FLUSH_NOT_ACTIVE, "No flush active that can be ended.", ERR_CAT_RECOVERABLE},
    {GIM_ERR_FLUSH_STATE, "Invalid Flush state detected", ERR_CAT_RECOVERABLE},
    {GIM_ERR_FLUSH_FAILURE, "Unrecoverable Flush Failure. Device must be reset.", ERR_CAT_RECOVERABLE},
    {GIM_ERR_LATCH_NUMBER, "Invalid latch number", ERR_CAT_RECOVERABLE},
    {GIM_ERR_SENSOR_NUMBER, "Invalid sensor number", ERR_CAT_RECOVERABLE},
    {GIM_ERR_LATCH_VALUE, "Invalid latch value code", ERR_CAT_RECOVERABLE},
    {GIM_ERR_STATUS_TYPE, "Invalid Status type specified", ERR_CAT_RECOVERABLE},
    {GIM_ERR_STACKS, "The device cannot support the number of stacks queried", ERR_CAT_RECOVERABLE},
    {GIM_ERR_LOCKED_OUT, "Workstation command locked out", ERR_CAT_RECOVERABLE},
    {0, nullptr, 0},
};
// clang-format on

void GIMINIT_Kernel(STATUS status, const char* operation) {
    if (status != NU_SUCCESS)
        ERR_FatalError(status, ERR_RESTART_BOOT, operation);
}

} // namespace

void GIM_Initialize() {
    ERR_ErrorListAdd(GIM_SUBSYSTEM_ID, "GIM Subsystem", GIMINIT_ERRORS);
    GIMINIT_Kernel(NU_Create_Semaphore(&g_gim.prompt_semaphore, "GIMPIASM", 1, NU_FIFO),
                   "GIM_Initialize");
    GIMINIT_Kernel(NU_Create_Semaphore(&g_gim.suspend_semaphore, "GIMSUSSM", 1, NU_FIFO),
                   "GIM_Initialize");
    g_gim.bypass_slot = 0xFF;
    GIMFLUSH_Initialize();
    GIMCTPCORE_CommandsRegister();
    GIMDATA_SuspendQueueInit();
    GIMCORE_PromptInfoInit();
    g_gim.ready = true;
}

void GIMCTPCORE_ErrorLightSet(u8) {}
