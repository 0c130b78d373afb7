// Image control helpers: parameter defaults and checks, the requester's
// status records and callback, and the task queries.

#include <cstdio>
#include <cstring>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "media/mdh/mdh.h"
#include "media/mds/mds.h"
#include "product/ctp/ctp.h"
#include "workstation/mic/mic_private.h"
#include "workstation/mpi/mpi.h"

namespace {

// Keeps the MIC task's records in order: MICUTIL_ImageParamDefaultsSet resets an image parameter
// record, the two start checks decide whether a start may be accepted, and the status setters and
// send helpers report a task's progress or failure through its callback. Every change to an image
// parameter or status record is made while holding that record's own semaphore, taken and given
// through MICUTIL_Take and MICUTIL_Give, whose failure forces a warm restart. Task lookups go
// through the shared table g_mic.tasks, and an index at or past g_mic.task_count is fatal rather
// than reported, so each query returns only for a valid task.
constexpr u16 MICUTIL_SERVICE = VBS_SERVICE | MIC_SUBSYSTEM_ID;
constexpr u16 MICUTIL_EXPERT = VBS_EXPERT | MIC_SUBSYSTEM_ID;
// MICUTIL_DEBUG carries the routine trace lines, MICUTIL_EXPERT the task update lines and
// MICUTIL_SERVICE the parameter dumps printed when a start check fails.
constexpr u16 MICUTIL_DEBUG = VBS_DEBUG | MIC_SUBSYSTEM_ID;

// Used for both scan directions whenever the CTP product layer cannot supply its own default
// resolution.
constexpr u16 MICUTIL_RESOLUTION_DEFAULT = 2400;

using ul = unsigned long;

// Waits without limit for the semaphore; any failure to obtain it is fatal with a warm restart,
// and the text names the calling routine in the error report.
void MICUTIL_Take(NU_SEMAPHORE* semaphore, const char* text) {
    if (NU_Obtain_Semaphore(semaphore, NU_SUSPEND) != NU_SUCCESS)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, text);
}

// The release counterpart of MICUTIL_Take; a failed release is just as fatal.
void MICUTIL_Give(NU_SEMAPHORE* semaphore, const char* text) {
    if (NU_Release_Semaphore(semaphore) != NU_SUCCESS)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, text);
}

// Type 17 needs both lengths and no thickness; any other type both lengths
// and a thickness.
bool MICUTIL_LengthsValid(u8 type, u32 mainscan, u32 subscan, u32 thickness) {
    // A zero in either length fails whatever the type; for example a flexo sleeve with lengths 500
    // and 700 and thickness 0 passes, while any other type with the same values fails for lack of
    // a thickness.
    if (mainscan == 0 || subscan == 0)
        return false;
    return type == MIC_MEDIA_FLEXO_SLEEVE ? thickness == 0 : thickness != 0;
}

// Resolves a task index to its record in g_mic.tasks; the query text names the caller in the fatal
// report when the index is out of range.
MIC_TaskParams* MICUTIL_Task(u8 index, const char* query) {
    if (index >= g_mic.task_count)
        ERR_FatalError(MIC_ERR_TASK_ID, ERR_RESTART_WARM, query);
    return &g_mic.tasks[index];
}

} // namespace

u16 MICUTIL_ImageParamDefaultsSet(MIC_ImageParams* p) {
    VBS_Printf(MICUTIL_DEBUG, "Reseting image parameters to default\n");
    // A null record is reported as an error code, not treated as fatal; the trace line above is
    // printed either way.
    if (p == nullptr)
        return MIC_ERR_IMAGE_STATUS;
    u16 mainscan = MICUTIL_RESOLUTION_DEFAULT;
    u16 subscan = MICUTIL_RESOLUTION_DEFAULT;
    // The product defaults are fetched before the semaphore is taken; on failure both values go
    // back to 2400, since the call may have written one of them before failing.
    if (CTP_ResolutionDefaultGet(&mainscan, &subscan) != 0) {
        mainscan = MICUTIL_RESOLUTION_DEFAULT;
        subscan = MICUTIL_RESOLUTION_DEFAULT;
    }
    // Every field below is written while the record's semaphore is held, so a reader that takes it
    // never sees a half-reset record.
    MICUTIL_Take(&p->semaphore, "MICUTIL_ImageParamDefaultsSet");
    p->MediaLengthMscan = 0;
    p->MediaLengthSscan = 0;
    p->MediaThickness = 0;
    p->MediaIndex = 0;
    p->CassetteNumber = 0;
    p->ProofIndex = 0;
    p->TestPlot = 0;
    p->TestPatternNum = 0;
    p->RipByteOrder = 4;
    p->DataSource = 0;
    p->MediaPending = 0;
    p->DataPending = 0;
    p->Gapless = 0;
    p->MediaOffsetMscan = 0;
    p->MediaOffsetSscan = 0;
    p->UnloadDrumPos = 0;
    p->ImageSide = 0;
    p->MediaCount = 1;
    p->MediaType = 0;
    p->StackLocations = 0;
    p->ResolutionUnits = 0;
    p->MscanResolution = mainscan;
    p->MscanResolutionPflt = 0;
    p->SscanResolution = subscan;
    p->ImageLengthMscan = 48000;
    p->ScanLines = 28800;
    p->MscanShift = 0;
    p->MscanScale = 0;
    p->StrokeShift = 0;
    p->SscanShift = 0;
    p->SscanScale = 0;
    p->Invert = 0;
    p->Mirror = 0;
    p->reserved = 0;
    p->EdgeDetectMode = 1;
    p->rotate = 0;
    p->EdgePos = 0;
    p->EdgeMscanPos = 0;
    p->EdgeMscanOffset = 0;
    p->Portrait = 0;
    p->ForceStrokeCal = 0;
    p->LeaveCarriage = 0;
    p->LeaveDrumSpinning = 0;
    p->CheckImageCRC = 0;
    // Each reset hands out the current value of g_mic.load_counter and advances it, so two
    // successive resets give two different load counts.
    p->MediaLoadCount = g_mic.load_counter++;
    p->plate_id = 1;
    p->SeamCount = 0;
    // SeamCount and seams are cleared together, leaving the record with no seam list.
    p->seams = nullptr;
    p->SlOverImpression = 0;
    p->NoPlot = 0;
    p->unload_method = 0;
    p->MediaInstance = 0;
    MICUTIL_Give(&p->semaphore, "MICUTIL_ImageParamDefaultsSet");
    return 0;
}

u16 MICUTIL_MediaFlagsDefaultsSet(MIC_MediaFlags* flags) {
    // Unlike the status setters, a null pointer here is fatal with a warm restart instead of an
    // error code.
    if (flags == nullptr)
        ERR_FatalError(MIC_ERR_MEDIA_FLAGS, ERR_RESTART_WARM, "MICUTIL_MediaFlagsDefaultsSet");
    *flags = MIC_MediaFlags{};
    return 0;
}

u16 MICUTIL_ImageStatusSet(MIC_ImageStatus* status, u16 value, u16 gui_state) {
    VBS_Printf(MICUTIL_DEBUG, "Setting image status to 0x%04lX and GUI 0x%04lX [Ptr:0x%08lX]\n",
               static_cast<ul>(value), static_cast<ul>(gui_state), reinterpret_cast<ul>(status));
    // The pointer is logged before the check, so a null record still shows in the trace as
    // 0x00000000.
    if (status == nullptr)
        return MIC_ERR_IMAGE_STATUS;
    // Status and GUI state are written as a pair under the record's semaphore, so a reader holding
    // it sees both values from the same call.
    MICUTIL_Take(&status->semaphore, "MICUTIL_ImageStatusSet");
    status->status = value;
    status->gui_state = gui_state;
    MICUTIL_Give(&status->semaphore, "MICUTIL_ImageStatusSet");
    return 0;
}

u16 MICUTIL_FlushStatusSet(MIC_FlushStatus* status, u16 value, u16 gui_state) {
    VBS_Printf(MICUTIL_DEBUG, "Setting flush status to 0x%04lX and GUI 0x%04lX [Ptr:0x%08lX]\n",
               static_cast<ul>(value), static_cast<ul>(gui_state), reinterpret_cast<ul>(status));
    if (status == nullptr)
        return MIC_ERR_FLUSH_STATUS;
    // Same pairing as the image status setter, on the flush record and its own semaphore.
    MICUTIL_Take(&status->semaphore, "MICUTIL_FlushStatusSet");
    status->status = value;
    status->gui_state = gui_state;
    MICUTIL_Give(&status->semaphore, "MICUTIL_FlushStatusSet");
    return 0;
}

void MICUTIL_TaskStateUpdateSend(u8 index) {
    if (index >= g_mic.task_count)
        ERR_FatalError(MIC_ERR_TASK_ID, ERR_RESTART_WARM, "MICUTIL_TaskStateUpdateSend");
    MIC_TaskParams* task = &g_mic.tasks[index];
    // A task with no callback cannot be told anything, which is treated as fatal.
    if (task->callback == nullptr)
        ERR_FatalError(MIC_ERR_CALLBACK, ERR_RESTART_WARM, "MICUTIL_TaskStateUpdateSend");
    // For a flush command with a flush record the flush pair is logged, otherwise the image pair
    // if there is an image record; the choice affects only the log, and the callback runs in every
    // case that gets this far.
    if (task->command == MIC_CMD_FLUSH && task->flush_status != nullptr) {
        VBS_Printf(MICUTIL_EXPERT,
                   "(Index=%lu) Updating flush status to 0x%04lX and GUI to 0x%04lX\n",
                   static_cast<ul>(index), static_cast<ul>(task->flush_status->status),
                   static_cast<ul>(task->flush_status->gui_state));
    } else if (task->image_status != nullptr) {
        VBS_Printf(MICUTIL_EXPERT,
                   "(Index=%lu) Updating image status to 0x%04lX and GUI to 0x%04lX\n",
                   static_cast<ul>(index), static_cast<ul>(task->image_status->status),
                   static_cast<ul>(task->image_status->gui_state));
    }
    // A null message tells the callback that only the task's state has changed;
    // MICUTIL_MsgErrorSendToCaller passes a real error message instead.
    task->callback(index, nullptr);
}

void MICUTIL_MsgErrorSendToCaller(MIC_TaskParams* task, u16 code) {
    // The task pointer, its stored index and its callback are all checked before anything is sent,
    // and any failure is fatal.
    if (task == nullptr || task->index >= g_mic.task_count || task->callback == nullptr)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MICUTIL_MsgErrorSendToCaller");
    // The image status is marked as an error before the callback runs, so a callback that reads
    // the record already sees the failure.
    if (task->image_status != nullptr)
        MICUTIL_ImageStatusSet(task->image_status, MIC_IMAGE_ERROR, MIC_GUI_UNKNOWN);
    MsgRecord* message = nullptr;
    // The error message is only set up if the request succeeds; failure of either step is fatal.
    if (MSG_Request(&message) != 0 || MSG_ErrorSetup(message, code, 0) != 0)
        ERR_FatalError(MIC_ERR_FATAL, ERR_RESTART_WARM, "MICUTIL_MsgErrorSendToCaller");
    task->callback(task->index, message);
    char text[40];
    // snprintf bounds the text to the 40-byte buffer, so a long index is cut rather than written
    // past it.
    std::snprintf(text, sizeof text, "(Index=%lu) *** Error occured", static_cast<ul>(task->index));
    // The error monitor gets the same code that went to the caller, after the callback has
    // returned.
    ERR_ErrorMonitorPrint(code, text);
}

// The check an image start must pass before it is accepted.
u16 MICUTIL_ImageParamImageStartVerify(MIC_ImageParams* p) {
    VBS_Printf(MICUTIL_DEBUG, "Verifying image start params\n");
    if (p == nullptr)
        return MIC_ERR_IMAGE_PARAMS;
    MICUTIL_Take(&p->semaphore, "MICUTIL_ImageParamImageUpdateVerify");
    u16 status = 0;
    // Receiver and carrier types are refused outright, a donor only with exactly one stack, a
    // flexo sleeve needs both lengths and no thickness, and every other type needs either a
    // cassette or all three media values.
    switch (p->MediaType) {
    case MIC_MEDIA_PROOF_RECEIVER:
    case MIC_MEDIA_PROOF_CARRIER:
        status = MIC_ERR_PARAM_INVALID;
        break;
    case MIC_MEDIA_PROOF_DONOR:
        if (p->MediaCount != 1)
            status = MIC_ERR_PARAM_INVALID;
        break;
    case MIC_MEDIA_FLEXO_SLEEVE:
        if (!MICUTIL_LengthsValid(p->MediaType, p->MediaLengthMscan, p->MediaLengthSscan,
                                  p->MediaThickness))
            status = MIC_ERR_PARAM_MISSING;
        break;
    default:
        // A nonzero cassette is enough, since the bay supplies the media; for example cassette 3
        // with all lengths 0 passes, while cassette 0 with a thickness of 0 fails.
        if (p->CassetteNumber == 0 &&
            (p->MediaLengthMscan == 0 || p->MediaLengthSscan == 0 || p->MediaThickness == 0))
            status = MIC_ERR_PARAM_MISSING;
        break;
    }
    // The values are dumped on the service channel only when the check fails.
    if (status != 0) {
        VBS_Printf(MICUTIL_SERVICE, "CassetteNumber     = %lu\n",
                   static_cast<ul>(p->CassetteNumber));
        VBS_Printf(MICUTIL_SERVICE, "MediaLengthMscan   = %lu\n",
                   static_cast<ul>(p->MediaLengthMscan));
        VBS_Printf(MICUTIL_SERVICE, "MediaLengthSscan   = %lu\n",
                   static_cast<ul>(p->MediaLengthSscan));
        VBS_Printf(MICUTIL_SERVICE, "MediaThickness     = %lu\n",
                   static_cast<ul>(p->MediaThickness));
        VBS_Printf(MICUTIL_SERVICE, "MediaCount(Stacks) = %ld\n", static_cast<long>(p->MediaCount));
    }
    MICUTIL_Give(&p->semaphore, "MICUTIL_ImageParamImageUpdateVerify");
    return status;
}

// What the MIC task will take from the bay, the media slot or the proof type
// when it accepts the start, checked now without changing the parameters, so
// that a start it would refuse is answered by the start itself.
u16 MICUTIL_ImageParamImageStartCheck(MIC_ImageParams* p) {
    if (p == nullptr)
        return MIC_ERR_IMAGE_PARAMS;
    MICUTIL_Take(&p->semaphore, "MICUTIL_ImageParamImageUpdateVerify");
    // The parameters are copied into locals so the derived values can be checked without writing
    // anything back to the record.
    u8 type = p->MediaType;
    u32 mainscan = p->MediaLengthMscan;
    u32 subscan = p->MediaLengthSscan;
    u32 thickness = p->MediaThickness;
    u16 status = 0;
    if (type == MIC_MEDIA_PROOF_DONOR) {
        MPI_ProofType proof{};
        status = MPI_ProofInfoGet(p->ProofIndex, &proof);
        // A donor whose media is still pending keeps the record's own values; otherwise the
        // receiver dimensions of its proof type are scaled by 1000, so a receiver main-scan of 500
        // becomes 500000.
        if (status == 0 && p->MediaPending == 0) {
            mainscan = 1000u * proof.receiver_mainscan;
            subscan = 1000u * proof.receiver_subscan;
            thickness = proof.receiver_thickness;
        }
    } else if (p->CassetteNumber != 0) {
        MDH_BayRecord bay{};
        status = MDS_BayContentsGet(p->CassetteNumber, &bay);
        if (status == 0) {
            // The bay's media type is used only when the record gives none, but the bay's lengths
            // and thickness always replace the record's.
            if (type == 0)
                type = static_cast<u8>(bay.media.media_type);
            mainscan = bay.media.mainscan_um;
            subscan = bay.media.subscan_um;
            thickness = bay.media.thickness;
        }
    } else if (type == 0) {
        MPI_MediaDescriptor slot{};
        status = MPI_MediaSlotInfoGet(p->MediaIndex, &slot);
        if (status == 0)
            type = static_cast<u8>(slot.media_type);
    }
    // A failed lookup keeps its own status; only after a successful one does a still-missing type
    // or an invalid length set report missing parameters.
    if (status == 0 && (type == 0 || !MICUTIL_LengthsValid(type, mainscan, subscan, thickness)))
        status = MIC_ERR_PARAM_MISSING;
    // The dump shows the values actually checked, after any proof, bay or slot substitution,
    // rather than the record's own length fields.
    if (status != 0) {
        VBS_Printf(MICUTIL_SERVICE, "CassetteNumber  = %lu\n", static_cast<ul>(p->CassetteNumber));
        VBS_Printf(MICUTIL_SERVICE, "MediaLengthMscan= %lu\n", static_cast<ul>(mainscan));
        VBS_Printf(MICUTIL_SERVICE, "MediaLengthSscan= %lu\n", static_cast<ul>(subscan));
        VBS_Printf(MICUTIL_SERVICE, "MediaThickness  = %lu\n", static_cast<ul>(thickness));
        VBS_Printf(MICUTIL_SERVICE, "MediaType       = %ld\n", static_cast<long>(type));
        VBS_Printf(MICUTIL_SERVICE, "ProofIndex      = %d\n", static_cast<int>(p->ProofIndex));
    }
    MICUTIL_Give(&p->semaphore, "MICUTIL_ImageParamImageUpdateVerify");
    return status;
}

u8 MICUTIL_TaskIsIdleQuery(u8 index) {
    return MICUTIL_Task(index, "MICUTIL_TaskIsIdleQuery")->command == MIC_CMD_IDLE;
}

u8 MICUTIL_TaskIsFlushQuery(u8 index) {
    return MICUTIL_Task(index, "MICUTIL_TaskIsFlushQuery")->command == MIC_CMD_FLUSH;
}

u8 MICUTIL_TaskIsReservedQuery(u8 index) {
    return MICUTIL_Task(index, "MICUTIL_TaskIsReservedQuery")->reserved != 0;
}

u8 MICUTIL_TaskIsImageQuery(u8 index) {
    return MICUTIL_Task(index, "MICUTIL_TaskIsImageQuery")->command == MIC_CMD_IMAGE;
}

u8 MICUTIL_TaskIsProofQuery(u8 index) {
    const MIC_TaskParams* task = MICUTIL_Task(index, "MICUTIL_TaskIsProofQuery");
    // Proof and blueline are judged from the media type only while a command is active; an idle
    // task reports neither.
    return task->command != MIC_CMD_IDLE && task->params.MediaType == MIC_MEDIA_PROOF_DONOR;
}

u8 MICUTIL_TaskIsBluelineQuery(u8 index) {
    const MIC_TaskParams* task = MICUTIL_Task(index, "MICUTIL_TaskIsBluelineQuery");
    return task->command != MIC_CMD_IDLE && task->params.MediaType == MIC_MEDIA_BLUELINE;
}

u8 MICUTIL_TaskIsCancelledQuery(u8 index) {
    const MIC_TaskParams* task = MICUTIL_Task(index, "MICUTIL_TaskIsCancelledQuery");
    // A task without a state machine is never reported as cancelled; otherwise the cancel bit of
    // its events decides.
    return task->machine != nullptr && (task->machine->events & MIC_EVENT_CANCEL) != 0;
}
