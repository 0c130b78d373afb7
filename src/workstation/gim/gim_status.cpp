// The GIM task and the image status: the task's messages, the image-control status callback, the
// periodic and unsolicited image status (256), the imaging error, "Query Status" with every
// status code, and the system status Active and Ready.

#include <cstdio>
#include <cstring>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/gim/gim_private.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

namespace {

constexpr VbsMsgId GIMSTATUS_CUSTOMER = VBS_CUSTOMER | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMSTATUS_EXPERT = VBS_EXPERT | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMSTATUS_DEBUG = VBS_DEBUG | GIM_SUBSYSTEM_ID;

using ul = unsigned long;

struct GimstatusName {
    u16 value;
    const char* name;
};

// clang-format off
constexpr GimstatusName GIMSTATUS_IMAGE_NAMES[] = {
    {MIC_IMAGE_UNDEFINED, "UNDEFINED"},
    {MIC_IMAGE_IMAGE_STARTING, "IMAGE_STARTING"},
    {MIC_IMAGE_READY_FOR_SCSI_DATA, "READY_FOR_SCSI_DATA"},
    {MIC_IMAGE_IMAGING, "IMAGING"},
    {MIC_IMAGE_EXPOSURE_COMPLETE, "EXPOSURE_COMPLETE"},
    {MIC_IMAGE_CANCEL_IN_PROGRESS, "CANCEL_IN_PROGRESS"},
    {MIC_IMAGE_IMAGE_COMPLETE, "IMAGE_COMPLETE"},
    {MIC_IMAGE_SUSPENDED, "SUSPENDED"},
    {MIC_IMAGE_ERROR, "ERROR"},
};
// clang-format on

const char* GIMSTATUS_NameOf(const GimstatusName* table, u16 rows, u16 value,
                             const char* otherwise) {
    // A linear search in which the first match wins; no match returns otherwise.
    for (u16 i = 0; i < rows; ++i) {
        if (table[i].value == value)
            return table[i].name;
    }
    return otherwise;
}

const char* GIMSTATUS_ImageName(u16 status) {
    // An unknown status yields the text "Invalid Image Status value" rather than null.
    return GIMSTATUS_NameOf(GIMSTATUS_IMAGE_NAMES, std::size(GIMSTATUS_IMAGE_NAMES), status,
                            "Invalid Image Status value");
}

const char* GIMSTATUS_GuiName(u16 state) {
    return GIMCORE_GuiStateName(state);
}

// Failing to take or give a record's status semaphore is fatal with a warm restart, and text names
// the caller in the error log.
void GIMSTATUS_Take(NU_SEMAPHORE* semaphore, const char* text) {
    if (NU_Obtain_Semaphore(semaphore, NU_SUSPEND) != NU_SUCCESS)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_WARM, text);
}

void GIMSTATUS_Give(NU_SEMAPHORE* semaphore, const char* text) {
    if (NU_Release_Semaphore(semaphore) != NU_SUCCESS)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_WARM, text);
}

// The 12-byte image status record, big-endian.
void GIMSTATUS_Record(u8* buffer, u16 image_id, u16 status, u16 gui_state, u8 percent, u8 flags,
                      u32 retrace) {
    // Big-endian layout: bytes 0–1 image id, 2–3 status, 4–5 GUI state, 6 percent, 7 flags, 8–11
    // retrace count; for example, retrace 0x00010203 gives 00 01 02 03.
    buffer[0] = static_cast<u8>(image_id >> 8);
    buffer[1] = static_cast<u8>(image_id);
    buffer[2] = static_cast<u8>(status >> 8);
    buffer[3] = static_cast<u8>(status);
    buffer[4] = static_cast<u8>(gui_state >> 8);
    buffer[5] = static_cast<u8>(gui_state);
    buffer[6] = percent;
    buffer[7] = flags;
    buffer[8] = static_cast<u8>(retrace >> 24);
    buffer[9] = static_cast<u8>(retrace >> 16);
    buffer[10] = static_cast<u8>(retrace >> 8);
    buffer[11] = static_cast<u8>(retrace);
}

void GIMSTATUS_SnapshotSend(const MsgRecord* message) {
    // The six parameters arrive in the order GIMCORE_ImageStatusChangeCB posts them: image id,
    // status, GUI state, flags, percent, retrace; flags and percent swap places in the call to fit
    // the record.
    uword p[6] = {};
    for (u16 i = 0; i < 6; ++i)
        MSG_StateParamGet(message, i, &p[i]);
    void* buffer = nullptr;
    // With no buffer free, the snapshot is dropped without an error.
    if (RIF_MsgMAlloc(&buffer) != 0)
        return;
    GIMSTATUS_Record(static_cast<u8*>(buffer), static_cast<u16>(p[0]), static_cast<u16>(p[1]),
                     static_cast<u16>(p[2]), static_cast<u8>(p[4]), static_cast<u8>(p[3]),
                     static_cast<u32>(p[5]));
    // The values sent are those captured in the callback, not the record's current fields.
    WMD_UnsolicitedStatusSend(GIM_STATUS_IMAGE, buffer, GIM_IMAGE_STATUS_BYTES);
}

// Records an image's error, shows and reports it, and sends the image status.
void F_ProcessImagingError(u8 index, MsgRecord* error) {
    if (index >= g_gim.task_count) {
        VBS_Printf(GIMSTATUS_EXPERT,
                   "**** F_ProcessImagingError( ) called with invalid task id ( %u ) ****\n",
                   static_cast<unsigned>(index));
    } else if (error == nullptr) {
        VBS_Printf(GIMSTATUS_EXPERT, "*** Unknown Imaging Message received!( Type=0x%.4X )\n", 0u);
    } else {
        u16 type = 0;
        MSG_TypeGet(error, &type);
        if (type != MSG_TYPE_ERROR) {
            VBS_Printf(GIMSTATUS_EXPERT, "*** Unknown Imaging Message received!( Type=0x%.4X )\n",
                       static_cast<unsigned>(type));
        } else {
            GimImageTask& record = g_gim.tasks[index];
            // The error is kept in the record as value, code and argument words, so later status
            // and error queries can read it.
            const u16 value = MSG_ErrorMessageToError(error);
            ERR_ErrorDetails details{};
            ERR_ErrorDetailsGet(value, &details);
            record.error = value;
            record.error_code = details.code;
            std::memcpy(record.error_args, details.words, sizeof record.error_args);
            ERR_ErrorMonitorPrint(value, "IMAGE ERROR: ");
            ERR_ErrorReport(value, ERR_CAT_REGISTERED);
            // The status sent afterwards is built from the record's current fields under its
            // semaphore.
            F_ImagingStatusSend(index);
        }
    }
    // The error message is released whenever one arrived, on the invalid index and unknown type
    // paths as well, because GIMCORE_Task releases only the message that carried it.
    if (error != nullptr && MSG_Release(error) != 0)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_WARM, "GIM -> F_ProcessImagingError");
}

// Image status of a task from the plot layer: sent only while the image is being imaged.
u16 GIMSTATUS_PlotStatus(u8 index) {
    if (index >= g_gim.task_count)
        return GIM_ERR_TASK_ID;
    GimImageTask& record = g_gim.tasks[index];
    GIMSTATUS_Take(&record.status.semaphore, "GIM -> F_CheckForCompletedImage");
    const u16 status = record.status.status;
    GIMSTATUS_Give(&record.status.semaphore, "GIM -> F_CheckForCompletedImage");
    // An image in any other state gets no status, and the call returns 0.
    return status == MIC_IMAGE_IMAGING ? F_ImagingStatusSend(index) : 0;
}

u16 GIMSTATUS_StateHandle(MsgRecord* message) {
    u16 state = 0;
    MSG_StateGet(message, &state);
    uword first = 0;
    // The first parameter is the task index for the timer, error and plot cases; the snapshot
    // reads all six itself.
    MSG_StateParamGet(message, 0, &first);
    switch (state) {
    case GIM_MSG_STATUS_TIMER:
        // A RIF buffer shortage returned here becomes GIMCORE_Task's fatal error.
        return F_ImagingStatusSend(static_cast<u8>(first));
    case GIM_MSG_IMAGING_ERROR: {
        uword error = 0;
        MSG_StateParamGet(message, 1, &error);
        // The second parameter carries the error message's pointer as an integer, as posted by
        // GIMCORE_ImageStatusChangeCB.
        F_ProcessImagingError(static_cast<u8>(first), reinterpret_cast<MsgRecord*>(error));
        return 0;
    }
    case GIM_MSG_STATUS_SNAPSHOT:
        GIMSTATUS_SnapshotSend(message);
        return 0;
    case GIM_MSG_PLOT_STATUS:
        return GIMSTATUS_PlotStatus(static_cast<u8>(first));
    default:
        // An unknown state code is reported as a registered error, and the loop goes on.
        ERR_ErrorReport(MSG_ErrorMessageToError(message), ERR_CAT_REGISTERED);
        return 0;
    }
}

// Creates the records' status semaphores and timers.
void F_InitializeMICTaskInfo() {
    for (u8 i = 0; i < g_gim.task_count; ++i) {
        GimImageTask& record = g_gim.tasks[i];
        record.image_id = 0;
        record.prompt_slot = GIM_PROMPT_SLOT_NONE;
        record.params = nullptr;
        record.error = 0;
        record.error_code = 0;
        // i % 100 keeps two digits; for example, record 7 gets "GIMSEM07" and "GIMTMR07".
        std::snprintf(record.semaphore_name, sizeof record.semaphore_name, "GIMSEM%02u",
                      static_cast<unsigned>(i % 100));
        std::snprintf(record.timer_name, sizeof record.timer_name, "GIMTMR%02u",
                      static_cast<unsigned>(i % 100));
        // The timer is created disabled, with 20 ticks initial and repeat, and passes the index i
        // to GIMCORE_ImageStatusTimerExpired.
        if (NU_Create_Semaphore(&record.status.semaphore, record.semaphore_name, 1, NU_FIFO) !=
                NU_SUCCESS ||
            NU_Create_Timer(&record.timer, record.timer_name, GIMCORE_ImageStatusTimerExpired, i,
                            20, 20, NU_DISABLE_TIMER) != NU_SUCCESS)
            ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_WARM, "GIM -> F_InitializeMICTaskInfo");
        record.status.status = 0;
        record.status.gui_state = 0;
        record.status.flags = 0;
        record.status.percent_complete = 0;
        record.status.retrace_count = 0;
    }
}

} // namespace

void GIMCORE_Task(UNSIGNED, void*) {
    // The records' semaphores and timers are created before the loop handles any message that uses
    // them.
    F_InitializeMICTaskInfo();
    GIMDRUM_Reset();
    GIMCAR_Reset();
    GIMSERVICE_Reset();
    for (;;) {
        MsgRecord* command = nullptr;
        MsgRecord* answer = nullptr;
        u16 result = MSG_CheckForCmd(&command, &answer, &g_gim.command_queue, GIM_SUBSYSTEM_ID, -1);
        if (result == 0 && command != nullptr) {
            // This task handles no commands; each one is logged and released.
            VBS_Printf(GIMSTATUS_EXPERT, "*** Unknown Command Message received! ( ignored )");
            MSG_Release(command);
        } else if (result == 0 && answer != nullptr) {
            u16 type = 0;
            u16 state = 0;
            MSG_TypeGet(answer, &type);
            MSG_StateGet(answer, &state);
            if (type == MSG_TYPE_STATE &&
                (state == GIM_MSG_FLUSH_STATUS || state == GIM_MSG_FLUSH_ERROR ||
                 state == GIM_MSG_DEVICE_RESET || state == GIM_MSG_LATCHES)) {
                // The flush and latch messages are handled and released there.
                GIMFLUSH_TaskMessage(answer);
                // The flush handler releases these messages, so the loop skips its own release.
                continue;
            }
            // A state message's result replaces the receive result, so a failure in
            // GIMSTATUS_StateHandle reaches the fatal check below.
            if (type == MSG_TYPE_STATE)
                result = GIMSTATUS_StateHandle(answer);
            else
                ERR_ErrorReport(MSG_ErrorMessageToError(answer), ERR_CAT_REGISTERED);
            MSG_Release(answer);
        }
        // A nonzero result means either a failed receive or a failed state message, and both
        // restart warm.
        if (result != 0)
            ERR_FatalErrorAt(result, ERR_RESTART_WARM, "GIM: Can't receive from main message queue",
                             "Src\\GIMcore", __LINE__);
    }
}

u16 GIMCORE_Post(u16 code, bool wait, u16 count, uword p0, uword p1, uword p2, uword p3, uword p4,
                 uword p5) {
    MsgRecord* message = nullptr;
    u16 result = MSG_Request(&message);
    if (result != 0)
        return result;
    // All six values go as P_INTEGER together with count, so a pointer has to be cast to uword by
    // the caller.
    result = MSG_StateSetup(message, code, 0, count, P_INTEGER, p0, P_INTEGER, p1, P_INTEGER, p2,
                            P_INTEGER, p3, P_INTEGER, p4, P_INTEGER, p5);
    if (result == 0)
        result = wait ? MSG_Send(message, &g_gim.command_queue)
                      : MSG_SendNoWait(message, &g_gim.command_queue);
    // Released on a failed setup or send, so the pool does not lose the message.
    if (result != 0)
        MSG_Release(message);
    return result;
}

u16 GIMCORE_MessagePost(MsgRecord* message) {
    return MSG_Send(message, &g_gim.command_queue);
}

void GIMCORE_ImageStatusTimerExpired(UNSIGNED index) {
    // Each expiry posts the task index without waiting; a full queue is fatal.
    if (GIMCORE_Post(GIM_MSG_STATUS_TIMER, false, 1, index) != 0)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_WARM,
                       "GIM -> GIMCORE_ImageStatusTimerExpired");
}

void GIMCORE_ImageStatusChangeCB(u8 task, MsgRecord* message) {
    // A non-null message is an imaging error; its pointer travels through the queue, and
    // F_ProcessImagingError releases it on the GIM task.
    if (message != nullptr) {
        VBS_Printf(GIMSTATUS_DEBUG, "\n====> Img callback( %d ) MESSAGE received\n",
                   static_cast<int>(task));
        if (GIMCORE_Post(GIM_MSG_IMAGING_ERROR, true, 2, task, reinterpret_cast<uword>(message)) !=
            0)
            ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_WARM,
                           "GIM -> GIMCORE_ImageStatusChangeCB");
        return;
    }
    if (task >= g_gim.task_count) {
        VBS_Printf(GIMSTATUS_EXPERT,
                   "*** GIMCORE_ImageStatusChangeCB( ) called with invalid task ID ( %u ) ***\n",
                   static_cast<unsigned>(task));
        return;
    }
    GimImageTask& record = g_gim.tasks[task];
    // The status fields are copied under the semaphore, so one consistent set is posted.
    GIMSTATUS_Take(&record.status.semaphore, "GIM -> GIMCORE_ImageStatusChangeCB");
    const u16 status = record.status.status;
    const u16 gui = record.status.gui_state;
    const u8 flags = record.status.flags;
    const u8 percent = record.status.percent_complete;
    const u32 retrace = record.status.retrace_count;
    GIMSTATUS_Give(&record.status.semaphore, "GIM -> GIMCORE_ImageStatusChangeCB");
    if (status == MIC_IMAGE_INACTIVE)
        VBS_Printf(GIMSTATUS_EXPERT, "*** INACTIVE Image State detected in callback!!");
    // The values are posted rather than the index, so the report shows this change even if the
    // record changes before the GIM task runs.
    if (GIMCORE_Post(GIM_MSG_STATUS_SNAPSHOT, true, 6, record.image_id, status, gui, flags, percent,
                     retrace) != 0)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_WARM, "GIM -> GIMCORE_ImageStatusChangeCB");
    // With an unknown GUI state, the log line leaves out the GUI name.
    if (gui == MIC_GUI_UNKNOWN)
        VBS_Printf(GIMSTATUS_CUSTOMER, "Image ID%u: Image status='%s'\n",
                   static_cast<unsigned>(record.image_id), GIMSTATUS_ImageName(status));
    else
        VBS_Printf(GIMSTATUS_CUSTOMER, "Image ID%u: Image status='%s', GUI status='%s'\n",
                   static_cast<unsigned>(record.image_id), GIMSTATUS_ImageName(status),
                   GIMSTATUS_GuiName(gui));
}

// buffer must hold GIM_IMAGE_STATUS_BYTES; the fields are read under the record's semaphore, so
// percent and retrace count match.
u16 F_FormatImageStatusResponse(u8 index, u8* buffer) {
    if (index >= g_gim.task_count) {
        VBS_Printf(GIMSTATUS_EXPERT,
                   "**** F_FormatImageStatusResponse( ) called with invalid task id ( %u ) ****\n",
                   static_cast<unsigned>(index));
        return GIM_ERR_TASK_ID;
    }
    GimImageTask& record = g_gim.tasks[index];
    GIMSTATUS_Take(&record.status.semaphore, "GIM -> F_FormatImageStatusResponse");
    GIMSTATUS_Record(buffer, record.image_id, record.status.status, record.status.gui_state,
                     record.status.percent_complete, record.status.flags,
                     record.status.retrace_count);
    GIMSTATUS_Give(&record.status.semaphore, "GIM -> F_FormatImageStatusResponse");
    return 0;
}

u16 F_ImagingStatusSend(u8 index) {
    if (index >= g_gim.task_count) {
        VBS_Printf(GIMSTATUS_EXPERT,
                   "**** F_ImagingStatusSend( ) called with invalid task id ( %u ) ****\n",
                   static_cast<unsigned>(index));
        return GIM_ERR_TASK_ID;
    }
    void* buffer = nullptr;
    const u16 result = RIF_MsgMAlloc(&buffer);
    if (result != 0)
        return result;
    // The result is not checked, because the index was already checked above.
    F_FormatImageStatusResponse(index, static_cast<u8*>(buffer));
    WMD_UnsolicitedStatusSend(GIM_STATUS_IMAGE, buffer, GIM_IMAGE_STATUS_BYTES);
    return 0;
}

const char* GIMCORE_ErrorDescGet(u16 error) {
    const char* description = nullptr;
    // Either a lookup error or a null description gives the fixed text.
    if (ERR_ErrorStringGet(ERR_ParamErrorCodeGet(error), &description) != 0 ||
        description == nullptr)
        return "<No Error Desc>";
    return description;
}

void GIMCORE_Answer(u8 handle, const u8* data, u16 length) {
    void* buffer = nullptr;
    const u16 result = RIF_MsgMAlloc(&buffer);
    if (result != 0) {
        WMD_CommandErrorSend(handle, result);
        return;
    }
    // A zero length sends an empty response without copying.
    if (length > 0)
        std::memcpy(buffer, data, length);
    WMD_CommandResponseSend(handle, buffer, length);
}

void GIMCORE_SystemStatusActive() {
    // The system status changes only while no image and no group is active, so running work keeps
    // the status it set.
    if (g_gim.active_images == 0 && g_gim.active_groups == 0)
        WMD_SystemStatusSet(WMD_STATUS_ACTIVE);
}

void GIMCORE_SystemStatusReady() {
    if (g_gim.active_images == 0 && g_gim.active_groups == 0)
        WMD_SystemStatusSet(WMD_STATUS_READY);
}

void GIMCORE_CB_QueryStatus(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    // An invalid handle is fatal; a short request is answered with an error instead.
    if (WMD_RequestDataGet(handle, &data, &length) != 0)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_WARM, "GIM: Query Status - invalid handle");
    if (length < 2) {
        WMD_CommandErrorSend(handle, RIF_ERR_INVALID_PARAMETER);
        return;
    }
    // The code is the first two bytes, big-endian; for example, 01 0D gives 269.
    const u16 code = static_cast<u16>(data[0] << 8 | data[1]);
    switch (code) {
    case 1: {
        u32 status = 0;
        WMD_SystemStatusGet(&status);
        // Only the low byte of the system status is answered.
        const u8 answer = static_cast<u8>(status);
        GIMCORE_Answer(handle, &answer, 1);
        return;
    }
    case 2:
        GIMCTPCORE_HeadStatusReply(handle);
        return;
    case 3: {
        // Six zero bytes.
        const u8 answer[6] = {};
        GIMCORE_Answer(handle, answer, sizeof answer);
        return;
    }
    case 4:
        GIMCAR_QueryStatus(handle);
        return;
    case 5:
        GIMDRUM_QueryStatus(handle);
        return;
    case GIM_STATUS_IMAGE: {
        u8 index = 0;
        // The image id sits in bytes 2–3, so the request needs 4 bytes; an unknown id returns
        // GIM_ImageTaskFind's status as the error.
        u16 result = length < 4
                         ? RIF_ERR_INVALID_PARAMETER
                         : GIM_ImageTaskFind(static_cast<u16>(data[2] << 8 | data[3]), &index);
        u8 record[GIM_IMAGE_STATUS_BYTES];
        if (result == 0)
            result = F_FormatImageStatusResponse(index, record);
        if (result != 0)
            WMD_CommandErrorSend(handle, result);
        else
            GIMCORE_Answer(handle, record, sizeof record);
        return;
    }
    case GIM_STATUS_FLUSH:
        GIMCORE_FlushStatusReply(handle);
        return;
    case GIM_STATUS_LATCH:
        GIMCORE_LatchStatusReply(handle, data, length);
        return;
    // Code 258 is refused as an invalid code, not as unsupported.
    case 258:
        VBS_Printf(GIMSTATUS_EXPERT, "Query Status: Reject Status\n");
        WMD_CommandErrorSend(handle, RIF_ERR_INVALID_CODE);
        return;
    case 260: {
        u8 list[WMD_PROMPT_SLOTS + 2 + 8];
        // The answer length is whatever WMD_PromptStatusGet wrote into list.
        GIMCORE_Answer(handle, list, WMD_PromptStatusGet(list));
        return;
    }
    case 262:
        GIMDRUM_QueryPosition(handle);
        return;
    case 268:
        GIMSERVICE_QueryStatus(handle);
        return;
    case 269:
        GIMSR_StatusReply(handle);
        return;
    case 259:
    case 264:
    case 265:
    case 266:
    case 267:
        // Not supported by this product; 264 and 265 have no answer of their own.
        WMD_CommandErrorSend(handle, RIF_ERR_NOT_SUPPORTED);
        return;
    default:
        // An unknown code is logged and then answered as not supported, the same as the listed
        // codes.
        VBS_Printf(GIMSTATUS_EXPERT, "Unknown Query Status code %.4X\n",
                   static_cast<unsigned>(code));
        WMD_CommandErrorSend(handle, RIF_ERR_NOT_SUPPORTED);
        return;
    }
}

const char* GIMCORE_ImageStatusName(u16 status) {
    // Exposes the image status name table outside this file.
    return GIMSTATUS_ImageName(status);
}
