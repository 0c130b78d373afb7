// The workstation's flush: "Flush Start" and "Flush End", the flush status record under
// "FLSHstat" reported as unsolicited status 257, the flush error with its reset prompt, and the
// GIM task's handling of the flush and latch messages.

#include <cstring>

#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/gim/gim_private.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

namespace {

// Trace levels: customer for operator-visible flush results, expert for status changes, debug for
// the callback.
constexpr VbsMsgId GIMFLUSH_CUSTOMER = VBS_CUSTOMER | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMFLUSH_EXPERT = VBS_EXPERT | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMFLUSH_DEBUG = VBS_DEBUG | GIM_SUBSYSTEM_ID;

// Status in the low byte, then the GUI state in two big-endian bytes.
constexpr u16 GIMFLUSH_MESSAGE_BYTES = 3;
// Button id given to WMD_PromptButtonAdd for the prompt's single "Reset" button.
constexpr u8 GIMFLUSH_RESET_BUTTON = 129;
// Passed to NU_Sleep before the warm restart in GIMFLUSH_DeviceReset.
constexpr UNSIGNED GIMFLUSH_RESET_DELAY = 60;

// clang-format off
constexpr const char* GIMFLUSH_STATUS_NAMES[] = {
    "UNDEFINED",
    "ACTIVE",
    "COMPLETE",
    "INACTIVE",
    "SUSPENDED",
};

// One row of the GUI state name lookup.
struct GimflushGuiName {
    u16 state;
    const char* name;
};

// GIMCORE_GuiStateName searches these rows in order, so the MIC_GUI_* values need not be
// contiguous.
constexpr GimflushGuiName GIMFLUSH_GUI_NAMES[] = {
    {MIC_GUI_UNDEFINED, "UNDEFINED"},
    {MIC_GUI_UNKNOWN, "UNKNOWN"},
    {MIC_GUI_PICK_STARTED, "PICK_STARTED"},
    {MIC_GUI_MEDIA_GRABBED, "MEDIA_GRABBED"},
    {MIC_GUI_LOAD_STARTED, "LOAD_STARTED"},
    {MIC_GUI_UNLOAD_STARTED, "UNLOAD_STARTED"},
    {MIC_GUI_PLATE_ON_CONVEYOR, "PLATE_ON_CONVEYOR"},
    {MIC_GUI_PLATE_IN_PROCESSOR, "PLATE_IN_PROCESSOR"},
    {MIC_GUI_LOADING_CARRIER, "LOADING_CARRIER"},
    {MIC_GUI_LOADING_RECEIVER, "LOADING_RECEIVER"},
    {MIC_GUI_LOADING_DONOR, "LOADING_DONOR"},
    {MIC_GUI_UNLOADING_CARRIER, "UNLOADING_CARRIER"},
    {MIC_GUI_UNLOADING_RECEIVER, "UNLOADING_RECEIVER"},
    {MIC_GUI_UNLOADING_DONOR, "UNLOADING_DONOR"},
    {MIC_GUI_FETCH_STARTED, "FETCH_STARTED"},
    {MIC_GUI_HANDLING_SLIPSHEETS, "HANDLING_SLIPSHEETS"},
    {MIC_GUI_EJECT_STARTED, "EJECT_STARTED"},
    {MIC_GUI_BEAM_BALANCE, "BEAM_BALANCE"},
    {MIC_GUI_EDGE_DETECT, "EDGE_DETECT"},
    {MIC_GUI_IMAGING, "IMAGING"},
    {MIC_GUI_EXPOSURE_COMPLETE, "EXPOSURE_COMPLETE"},
    {MIC_GUI_SUSPENDED, "SUSPENDED"},
    {MIC_GUI_FLUSH_COMPLETE, "FLUSH_COMPLETE"},
    {MIC_GUI_WAITING_FOR_PARAMETERS, "WAITING_FOR_PARAMETERS"},
};
// clang-format on

// Written by image control under its semaphore "FLSHstat".
MIC_FlushStatus g_gimflush_status;
// When set, each status update that finds the flush complete ends it; a successful end clears it.
bool g_gimflush_end_on_completion;
// Set from initialization until a successful flush end; while it is set, GIMDRUM_MayMove refuses
// drum moves.
bool g_gimflush_required;
// WMD_PROMPT_NONE means no reset prompt is up; GIMFLUSH_Error tests it so only one prompt is
// raised at a time.
u8 g_gimflush_reset_slot = WMD_PROMPT_NONE;
// Set while a reset prompt that could not be completed is removed: that closing is no answer.
bool g_gimflush_prompt_discarded;

// Any kernel failure here restarts from boot and is reported with the operation's name.
void GIMFLUSH_Kernel(STATUS status, const char* operation) {
    if (status != NU_SUCCESS)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_BOOT, operation);
}

// An empty string on a failed lookup gives the %s in the logs a valid string.
const char* GIMFLUSH_ErrorText(u16 error) {
    const char* text = nullptr;
    if (ERR_ErrorStringGet(ERR_ParamErrorCodeGet(error), &text) != 0 || text == nullptr)
        return "";
    return text;
}

// Returns null when allocation fails; the callers then skip the report or answer with an internal
// error.
u8* GIMFLUSH_Buffer() {
    void* buffer = nullptr;
    if (RIF_MsgMAlloc(&buffer) != 0)
        return nullptr;
    return static_cast<u8*>(buffer);
}

// The 3-byte flush status message: status (low byte), GUI state big-endian.
void GIMFLUSH_MessageFill(u8* data) {
    u16 status = 0;
    u16 gui = 0;
    // Status and GUI state are read as one pair under the semaphore.
    GIMCORE_FlushStatusGet(&status, &gui);
    data[0] = static_cast<u8>(status);
    data[1] = static_cast<u8>(gui >> 8);
    data[2] = static_cast<u8>(gui);
}

// Posts a GIM task message without parameters (or with the one pointer); a failure is fatal with
// the operation's name.
void GIMFLUSH_Post(u16 code, MsgRecord* pointer, const char* operation) {
    // The pointer travels as the first parameter, which GIMFLUSH_TaskMessage reads back with
    // MSG_StateParamGet.
    MsgRecord* message = nullptr;
    u16 status = MSG_Request(&message);
    if (status == 0)
        status = pointer == nullptr ? MSG_StateSetup(message, code, 0, 0)
                                    : MSG_StateSetup(message, code, 0, 1, P_POINTER, pointer);
    if (status == 0)
        status = GIMCORE_MessagePost(message);
    // A failure in the request, the setup or the post is fatal and restarts from boot.
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, operation);
}

// Called from the flush callback; it hands the error message to the GIM task, which releases it.
void GIMCORE_FlushErrorPost(MsgRecord* error) {
    GIMFLUSH_Post(GIM_MSG_FLUSH_ERROR, error, "GIMCORE_FlushErrorPost");
}

void GIMCORE_FlushStatusUpdatePost() {
    GIMFLUSH_Post(GIM_MSG_FLUSH_STATUS, nullptr, "GIMCORE_FlushStatusUpdatePost");
}

// Both the "Reset" button and the prompt's closing reset the device.
void F_OnResetPrompt() {
    // Posting makes the reset run on the GIM task in GIMFLUSH_DeviceReset.
    GIMFLUSH_Post(GIM_MSG_DEVICE_RESET, nullptr, "GIM -> F_OnResetPromptButton");
}

void F_OnResetPromptButton(u8, u8) {
    F_OnResetPrompt();
}

void F_OnResetPromptClose(u8) {
    // A closing caused by the cleanup in GIMFLUSH_Error is not taken as the operator's answer.
    if (!g_gimflush_prompt_discarded)
        F_OnResetPrompt();
}

// 6401: report the status; end a flush that was asked to end on completion.
void GIMFLUSH_StatusUpdate() {
    // If allocation fails the report is skipped, but the end-on-completion check still runs.
    u8* data = GIMFLUSH_Buffer();
    if (data != nullptr) {
        GIMFLUSH_MessageFill(data);
        WMD_UnsolicitedStatusSend(GIM_STATUS_FLUSH, data, GIMFLUSH_MESSAGE_BYTES);
    }
    // F_FlushIsComplete reads the status again under the semaphore.
    if (F_FlushIsComplete() && g_gimflush_end_on_completion)
        GIMCTPCORE_FlushEnd();
}

// 6403: report the error to the workstation and ask the operator to reset the device.
void GIMFLUSH_Error(MsgRecord* error) {
    // A null or non-error message is logged as unknown, but the reset prompt is still raised.
    u16 type = 0;
    if (error != nullptr)
        MSG_TypeGet(error, &type);
    if (error != nullptr && type == MSG_TYPE_ERROR) {
        const u16 value = MSG_ErrorMessageToError(error);
        const char* text = nullptr;
        const u16 code = ERR_ParamErrorCodeGet(value);
        if (ERR_ErrorStringGet(code, &text) != 0 || text == nullptr)
            text = "*** Error ***";
        VBS_Printf(GIMFLUSH_CUSTOMER, "**** FLUSH ERROR: %.4u: %s\n", static_cast<unsigned>(code),
                   text);
        WMD_ErrorRaise(value);
    } else {
        VBS_Printf(GIMFLUSH_CUSTOMER, "*** Unknown FLUSH Message received!\n");
    }
    // The posted message is released here, after use, on the GIM task.
    if (error != nullptr)
        MSG_Release(error);

    // Later errors while the prompt is up are still logged and raised, but add no prompt.
    if (g_gimflush_reset_slot != WMD_PROMPT_NONE)
        return; // the operator is already asked
    // Allocate, set up with the close handler, add the button, activate: the first failure skips
    // the remaining steps.
    u16 status = WMD_PromptAllocate(&g_gimflush_reset_slot);
    if (status == 0)
        status = WMD_PromptSetup(g_gimflush_reset_slot, 1, WMD_PROMPT_GENERAL,
                                 GIM_ERR_FLUSH_FAILURE, nullptr, F_OnResetPromptClose);
    if (status == 0)
        status = WMD_PromptButtonAdd(g_gimflush_reset_slot, GIMFLUSH_RESET_BUTTON, "Reset",
                                     F_OnResetPromptButton);
    if (status == 0)
        status = WMD_PromptActivate(g_gimflush_reset_slot);
    // The flag is held across the removal so the close handler posts no reset. The slot is then
    // forced to none so the next flush error tries again.
    if (status != 0) {
        g_gimflush_prompt_discarded = true;
        if (g_gimflush_reset_slot != WMD_PROMPT_NONE)
            WMD_PromptRemove(&g_gimflush_reset_slot);
        g_gimflush_prompt_discarded = false;
        g_gimflush_reset_slot = WMD_PROMPT_NONE;
        VBS_Printf(GIMFLUSH_CUSTOMER,
                   "***** ERROR: Unable to create RESET prompt. Device MUST be RESET!\n");
    }
}

// 6404: the operator's answer to the reset prompt.
[[noreturn]] void GIMFLUSH_DeviceReset() {
    // The sleep delays the warm restart; this function never returns.
    NU_Sleep(GIMFLUSH_RESET_DELAY);
    ERR_FatalError(GIM_ERR_FLUSH_FAILURE, ERR_RESTART_WARM,
                   "Device reset by workstation: unrecoverable flush error\n");
}

} // namespace

void GIMLATCH_Initialize();
void GIMLATCH_Report();

void GIMFLUSH_Initialize() {
    // Must run before any flush status read, because the zeroed record holds the semaphore created
    // next.
    std::memset(&g_gimflush_status, 0, sizeof g_gimflush_status);
    GIMFLUSH_Kernel(NU_Create_Semaphore(&g_gimflush_status.semaphore, "FLSHstat", 1, NU_FIFO),
                    "GIM_Initialize");
    // The status starts at 0, which the names table shows as UNDEFINED, with the GUI state
    // UNKNOWN.
    g_gimflush_status.gui_state = MIC_GUI_UNKNOWN;
    g_gimflush_end_on_completion = false;
    // A device starts needing a flush, so drum moves are refused until the first successful end.
    g_gimflush_required = true;
    g_gimflush_reset_slot = WMD_PROMPT_NONE;
    g_gim_carriage_error = {};
    g_gim_drum_error = {};
    g_gim_media_error = {};
    g_gim_sr_error = {};
    GIMLATCH_Initialize();
}

// Dispatches by message code; every branch releases the message.
void GIMFLUSH_TaskMessage(MsgRecord* message) {
    u16 code = 0;
    MSG_StateGet(message, &code);
    switch (code) {
    case GIM_MSG_FLUSH_STATUS:
        MSG_Release(message);
        GIMFLUSH_StatusUpdate();
        break;
    case GIM_MSG_FLUSH_ERROR: {
        uword pointer = 0;
        // The pointer is read before the release because it is carried in the message.
        MSG_StateParamGet(message, 0, &pointer);
        MSG_Release(message);
        GIMFLUSH_Error(reinterpret_cast<MsgRecord*>(pointer));
        break;
    }
    case GIM_MSG_DEVICE_RESET:
        MSG_Release(message);
        // GIMFLUSH_DeviceReset does not return, so no break follows.
        GIMFLUSH_DeviceReset();
    case GIM_MSG_LATCHES:
        MSG_Release(message);
        GIMLATCH_Report();
        break;
    default:
        MSG_Release(message);
        break;
    }
}

// ---- Flush status -------------------------------------------------------------------------------

void GIMCORE_FlushStatusGet(u16* status, u16* gui_state) {
    // Blocks until image control releases "FLSHstat"; a kernel failure restarts from boot.
    GIMFLUSH_Kernel(NU_Obtain_Semaphore(&g_gimflush_status.semaphore, NU_SUSPEND),
                    "GIMCORE_FlushStatusGet");
    *status = g_gimflush_status.status;
    *gui_state = g_gimflush_status.gui_state;
    GIMFLUSH_Kernel(NU_Release_Semaphore(&g_gimflush_status.semaphore), "GIMCORE_FlushStatusGet");
}

const char* GIMCORE_FlushStatusName(u16 status) {
    // Statuses 0 to 4 map to UNDEFINED through SUSPENDED; anything else is "*Invalid*".
    if (status < sizeof GIMFLUSH_STATUS_NAMES / sizeof GIMFLUSH_STATUS_NAMES[0])
        return GIMFLUSH_STATUS_NAMES[status];
    return "*Invalid*";
}

const char* GIMCORE_GuiStateName(u16 state) {
    for (const GimflushGuiName& row : GIMFLUSH_GUI_NAMES)
        if (row.state == state)
            return row.name;
    return "*Invalid*";
}

bool F_FlushIsComplete() {
    u16 status = 0;
    u16 gui = 0;
    GIMCORE_FlushStatusGet(&status, &gui);
    return status == MIC_FLUSH_COMPLETE;
}

bool GIMCORE_FlushIsRequired() {
    return g_gimflush_required;
}

// ---- Start and end ------------------------------------------------------------------------------

u16 GIMCTPCORE_FlushStart(u8 end_on_completion) {
    // Image control updates g_gimflush_status and calls back on every change or error.
    const u16 status = MIC_Flush(GIMCTPCORE_FlushCallback, &g_gimflush_status);
    if (status != 0) {
        VBS_Printf(GIMFLUSH_CUSTOMER, "Flush Start Failed! (%d='%s')\n", static_cast<int>(status),
                   GIMFLUSH_ErrorText(status));
        return status;
    }
    VBS_Printf(GIMFLUSH_CUSTOMER, "Flush has started\n");
    // The system shows INITIALIZING until a successful end sets READY.
    WMD_SystemStatusSet(WMD_STATUS_INITIALIZING);
    // Set only after a successful start; a failed start keeps the earlier value.
    g_gimflush_end_on_completion = end_on_completion != 0;
    return 0;
}

u16 GIMCTPCORE_FlushEnd() {
    u16 flush = 0;
    u16 gui = 0;
    GIMCORE_FlushStatusGet(&flush, &gui);
    u16 status = 0;
    // Only a complete flush can end. Example: an ACTIVE status gives GIM_ERR_FLUSH_END_NOT_READY
    // and changes nothing.
    switch (flush) {
    case MIC_FLUSH_ACTIVE:
        status = GIM_ERR_FLUSH_END_NOT_READY;
        break;
    case MIC_FLUSH_COMPLETE:
        status = MIC_FlushEnd();
        // Only a successful end resets the image records, clears the flush requirement and sets
        // the system READY.
        if (status == 0) {
            GIMCORE_ImageRecordsReset();
            g_gimflush_required = false;
            g_gimflush_end_on_completion = false;
            WMD_SystemStatusSet(WMD_STATUS_READY);
            VBS_Printf(GIMFLUSH_CUSTOMER, "FLUSH COMPLETED SUCCESSFULLY\n");
        }
        break;
    case MIC_FLUSH_INACTIVE:
        status = GIM_ERR_FLUSH_NOT_ACTIVE;
        break;
    default:
        status = GIM_ERR_FLUSH_STATE;
        break;
    }
    if (status != 0)
        VBS_Printf(GIMFLUSH_CUSTOMER, "Flush End Failed! (%d='%s')\n", static_cast<int>(status),
                   GIMFLUSH_ErrorText(status));
    return status;
}

// A non-null message is an error that goes to the GIM task; null means the status record changed.
void GIMCTPCORE_FlushCallback(u8, MsgRecord* message) {
    if (message != nullptr) {
        VBS_Printf(GIMFLUSH_DEBUG, "====> Flush Callback MESSAGE received.\n");
        GIMCORE_FlushErrorPost(message);
        return;
    }
    u16 status = 0;
    u16 gui = 0;
    GIMCORE_FlushStatusGet(&status, &gui);
    VBS_Printf(GIMFLUSH_EXPERT, "Flush Status updated: 0x%.4X='%s', GUI: 0x%.4X='%s'\n",
               static_cast<unsigned>(status), GIMCORE_FlushStatusName(status),
               static_cast<unsigned>(gui), GIMCORE_GuiStateName(gui));
    GIMCORE_FlushStatusUpdatePost();
}

// ---- Workstation commands -----------------------------------------------------------------------

void GIMCORE_CB_FlushStart(u8 handle) {
    // Lockout refuses the command before any reset is done.
    if (WMD_IsServiceLockout()) {
        WMD_CommandErrorSend(handle, GIM_ERR_LOCKED_OUT);
        return;
    }
    // The resets run in order and the first failure stops the chain; steps already done are not
    // undone.
    u16 status = GIMMEDIA_RecordsFree();
    if (status == 0)
        status = GIMPLOT_FlushReset();
    if (status == 0)
        status = GIMSR_FlushReset();
    if (status == 0)
        status = GIMCORE_ImageTaskParamsPoint(0, 0);
    if (status == 0)
        status = GIMCTPCORE_FlushStart(0);
    // If the buffer allocation fails after the flush has started, the workstation gets an internal
    // error.
    u8* data = status == 0 ? GIMFLUSH_Buffer() : nullptr;
    if (status == 0 && data == nullptr)
        status = GIM_ERR_INTERNAL;
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    // The reply is one byte: the low byte of the flush status read just after the start.
    u16 flush = 0;
    u16 gui = 0;
    GIMCORE_FlushStatusGet(&flush, &gui);
    data[0] = static_cast<u8>(flush);
    WMD_CommandResponseSend(handle, data, 1);
}

void GIMCORE_CB_FlushEnd(u8 handle) {
    // A failed end sends its code to the workstation; a successful end sends an empty response.
    const u16 status = GIMCTPCORE_FlushEnd();
    if (status != 0)
        WMD_CommandErrorSend(handle, status);
    else
        WMD_CommandResponseSend(handle, nullptr, 0);
}

// Sends the same 3-byte record as the unsolicited status, or an internal error if no buffer can be
// allocated.
void GIMCORE_FlushStatusReply(u8 handle) {
    u8* data = GIMFLUSH_Buffer();
    if (data == nullptr) {
        WMD_CommandErrorSend(handle, GIM_ERR_INTERNAL);
        return;
    }
    GIMFLUSH_MessageFill(data);
    WMD_CommandResponseSend(handle, data, GIMFLUSH_MESSAGE_BYTES);
}
