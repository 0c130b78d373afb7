// Data-path module: its record, start-up, its data task (DATATASK), the
// image set-up record of a plot's transfer, the swath metrics, the wait for
// the workstation's first data, the raster CRC check and the imaged area.
//
// Transfers start and end on the data task, so the plot engine's task never
// waits through data path control's padding fills.

#include <cmath>
#include <cstring>

#include "board/lca/lca.h"
#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/dpc/dpc.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "workstation/mic/mic.h"
#include "workstation/mpi/mpi.h"

namespace {

// A CRC not captured yet.
constexpr u16 MPCDP_CRC_NONE = 1;

// Status codes this module returns from actions or posts with ABORT.
constexpr u16 MPCDP_ERR_TIMEOUT = 38111;
constexpr u16 MPCDP_ERR_HEAD_MODEL = 38149;
constexpr u16 MPCDP_ERR_MEDIA_TYPE = 38151;
constexpr u16 MPCDP_ERR_DUPLICATE = 38155;
constexpr u16 MPCDP_ERR_POSITIVE = 38160;
constexpr u16 MPCDP_ERR_CRC_MISMATCH = 38171;
constexpr u16 MPCDP_ERR_CRC_TIMEOUT = 38172;

// Product limit tags.
constexpr u32 MPCDP_TAG_HEAD_MODEL = 27;
// MPCDP_LevelTag picks one of these three tags by media type.
constexpr u32 MPCDP_TAG_LEVEL_PLATE = 22;
constexpr u32 MPCDP_TAG_LEVEL_FILM = 23;
constexpr u32 MPCDP_TAG_LEVEL_PROOF = 24;

// The data task's commands: a message with the event to post and the
// sequence tag it belongs to.
constexpr u16 MPCDP_CMD_TRANSFER_START = 0;
constexpr u16 MPCDP_CMD_TRANSFER_STOP = 1;
constexpr u16 MPCDP_CMD_CRC_CHECK = 2;

// The data task's queue holds ten one-word entries.
constexpr UNSIGNED MPCDP_QUEUE_ENTRIES = 10;
constexpr u32 MPCDP_STACK_BYTES = 2048;
constexpr OPTION MPCDP_PRIORITY = 100;
// MPCDP_RecordFill clears sizeof(DPC_TransferRecord) bytes, so this size must be at least that.
constexpr u32 MPCDP_RECORD_BYTES = 108;
// Ticks an aborted workstation transfer is given before it ends.
constexpr UNSIGNED MPCDP_STOP_DELAY_TICKS = 100;
// Ticks the raster CRC check waits for the workstation's CRC.
constexpr UNSIGNED MPCDP_CRC_WAIT_TICKS = 200;
// The wait for the first data: polls, reports and its limit.
constexpr u32 MPCDP_POLL_TICKS = 4;
constexpr u32 MPCDP_REPORT_SECONDS = 30;
constexpr u32 MPCDP_TIMEOUT_SECONDS = 180;
// Positive media is padded this far (microns) before and after the image.
constexpr s32 MPCDP_POSITIVE_PAD = 2000;

// Indexed by data_source 0 to 3; other values print as Unknown.
const char* const MPCDP_SOURCES[] = {"SCSI", "TSP1", "TSP2", "TSP1 and TSP2"};

// created is set only after Initialize has made every object. It tells whether the data task
// exists.
struct MPCDP_Objects {
    NU_QUEUE queue;
    NU_TASK task;
    NU_SEMAPHORE semaphore;
    u8 created;
};

// The module's run-time record, published in the module directory by MPCDP_Start.
MPCDP_Data s_dp;
MPCDP_Objects s_objects;
// The sequence tag of the running transfer.
u32 s_transfer_tag;
// The pixels imaged by the last transfer (/256), kept when it stopped.
u32 s_saved_pixels;
// Cleared when a transfer starts and set when one stops. While set, MPCDP_ImagedAreaGet uses
// s_saved_pixels instead of the live counter.
u8 s_saved_valid;

unsigned long UL(u64 value) {
    return static_cast<unsigned long>(value);
}

void MPCDP_Kernel(STATUS status) {
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
}

// The request that MPCCORE_SequenceInit published. It is null when the start message was not a
// command, and callers check for that.
const MIC_ImageParams* MPCDP_Request() {
    return static_cast<const MIC_ImageParams*>(MPC_ModuleDirectory[MPC_DIR_REQUEST]);
}

// Expects the media record to exist; the descriptor it holds may be null.
const MPI_MediaDescriptor* MPCDP_Media() {
    return MPCMEDIA_DataGet()->descriptor;
}

bool MPCDP_IsCarriageReal() {
    return MPCCAR_DataGet()->simulated == 0;
}

// Event 0 means none. The tag given is the one from the command, so an event for a sequence that
// has ended meanwhile is dropped as stale.
void MPCDP_Post(u32 event, u32 tag) {
    if (event != 0) {
        MPCCORE_EventPostTagged(event, 0, tag);
    }
}

// Posts ABORT with this module's trace, tagged with the sequence the command came from.
void MPCDP_Abort(u16 status, u32 tag, u32 line) {
    VBS_Printf(MPC_VBS_DEBUG, "ABORT, status=%lu, file=%s, line=%u\n", UL(status), "Src\\MPCDP",
               static_cast<unsigned>(line));
    MPCCORE_EventPostTagged(ABORT, status, tag);
}

// The data format of the head: X62 (data-path option 9) or Brevan.
u16 MPCDP_HeadModelCheck(DPC_TransferRecord* record) {
    const MPCHEAD_Data* head = MPCHEAD_DataGet();
    const bool limited = PRD_LimitCheck(MPCDP_TAG_HEAD_MODEL, 0) != 0;
    const bool entry = head->entry_model != 0;
    const bool simulated = head->simulated != 0;
    // Cleared first, so an earlier plot's setting does not carry over.
    record->DatapathOption9 = 0;
    // If PRD_LimitCheck with the head-model tag passes, an entry head is refused unless simulated,
    // and any other head is Brevan. If the check fails, an entry or simulated head is X62 and any
    // other is refused.
    if (!limited && entry) {
        return simulated ? 0 : MPCDP_ERR_HEAD_MODEL;
    }
    if (!limited) {
        VBS_Printf(MPC_VBS_SERVICE, "Brevan head detected\n");
        return 0;
    }
    if (entry || simulated) {
        record->DatapathOption9 = 1;
        VBS_Printf(MPC_VBS_SERVICE, "X62 head detected\n");
        return 0;
    }
    return MPCDP_ERR_HEAD_MODEL;
}

void MPCDP_TaskTransferStart(u32 event, u32 tag) {
    // Kept so MPCDP_TransferTagGet can tell which sequence owns the transfer.
    s_transfer_tag = tag;
    DPC_TransferRecord* record = s_dp.record;
    record->DatapathOption10 = MPCGC_DataGet()->clamp_direction_reversed;
    u16 status = MPCDP_HeadModelCheck(record);
    if (status == 0) {
        // The third argument is 1 for a real plot and 0 for a test plot. Errors during the
        // transfer go to MPCUTIL_ErrorAbortCallback.
        status = DPC_TransferStart(record, s_dp.test_pattern, s_dp.test_plot == 0 ? 1 : 0,
                                   MPCUTIL_ErrorAbortCallback, nullptr);
    }
    // A failed head check or start aborts the owning sequence, and the event is not posted.
    if (status != 0) {
        MPCDP_Abort(status, tag, __LINE__);
        return;
    }
    s_dp.transfer_active = 1;
    MPCDP_Post(event, tag);
}

void MPCDP_TaskTransferStop(u32 event, u32 tag) {
    if (s_dp.transfer_active != 0) {
        // Total swaths go to 0, so later progress updates compute 0%.
        s_dp.total_swaths = 0;
        if (s_dp.stop_delay != 0) {
            // The sleep blocks only the data task, never the engine.
            NU_Sleep(MPCDP_STOP_DELAY_TICKS);
        }
        if (DPC_TransferEnd() != 0) {
            VBS_Printf(MPC_VBS_SERVICE, "\aWARNING! Could not stop data transfer\n");
        }
        // Cleared even when ending failed, so a later stop does not try again.
        s_dp.transfer_active = 0;
    }
    MPCDP_Post(event, tag);
}

void MPCDP_TaskCrcCheck(u32 event, u32 tag) {
    if (s_dp.crc_check_active != 0) {
        // Waits up to 200 ticks for MPCDP_WorkstationCrcSet to release the semaphore.
        const STATUS status = NU_Obtain_Semaphore(&s_objects.semaphore, MPCDP_CRC_WAIT_TICKS);
        if (status == NU_TIMEOUT) {
            MPCDP_Abort(MPCDP_ERR_CRC_TIMEOUT, tag, __LINE__);
        } else if (status != NU_SUCCESS) {
            ERR_NucleusFatal(status);
        } else {
            VBS_Printf(MPC_VBS_CUSTOMER, "Workstation CRC value      = %.4lX\n",
                       UL(s_dp.workstation_crc));
            // The input raster CRC captured by MPCDP_DataCRCGet must equal the workstation's.
            if (s_dp.input_crc != s_dp.workstation_crc) {
                MPCDP_Abort(MPCDP_ERR_CRC_MISMATCH, tag, __LINE__);
            }
        }
    }
    // The event is posted in every case, after any abort.
    MPCDP_Post(event, tag);
}

void MPCDP_Task(UNSIGNED, VOID*) {
    for (;;) {
        MsgRecord* cmd = nullptr;
        MsgRecord* answer = nullptr;
        const u16 status = MSG_CheckForCmd(&cmd, &answer, &s_objects.queue, MPC_SUBSYSTEM_ID, -1);
        if (status != 0) {
            VBS_Printf(MPC_VBS_SERVICE, "%s: waiting for message! Error code = %lu\n", "Error",
                       UL(status));
            continue;
        }
        MsgRecord* msg = cmd != nullptr ? cmd : answer;
        u16 code = 0;
        uword event = 0;
        uword tag = 0;
        MSG_CmdCodeGet(msg, &code);
        // Parameter 0 is the event to post when done and parameter 1 the sequence tag. The message
        // is released before the work, which may sleep or wait.
        MSG_CmdParamGet(msg, 0, &event);
        MSG_CmdParamGet(msg, 1, &tag);
        MSG_Release(msg);
        const u32 e = static_cast<u32>(event);
        const u32 t = static_cast<u32>(tag);
        // Commands run one at a time in the order sent, so a CRC check sent after a stop runs
        // after the transfer has ended.
        switch (code) {
        case MPCDP_CMD_TRANSFER_START:
            VBS_Printf(MPC_VBS_DEBUG, "DATATASK: DATA_TRANSFER_START\n");
            MPCDP_TaskTransferStart(e, t);
            break;
        case MPCDP_CMD_TRANSFER_STOP:
            VBS_Printf(MPC_VBS_DEBUG, "DATATASK: DATA_TRANSFER_STOP\n");
            MPCDP_TaskTransferStop(e, t);
            break;
        case MPCDP_CMD_CRC_CHECK:
            VBS_Printf(MPC_VBS_DEBUG, "DATATASK: DATA_CRC_CHECK\n");
            MPCDP_TaskCrcCheck(e, t);
            break;
        default:
            VBS_Printf(MPC_VBS_DEBUG, "DATATASK: invalid command code %lu\n", UL(code));
            break;
        }
    }
}

// Sends command `code` with `event` to the data task; a failed send is the
// action's result.
u16 MPCDP_CommandSend(u16 code, u32 event) {
    if (event != 0) {
        // The wait timer shows the event as awaited until the data task posts it.
        MPCCORE_EventTimerStart(event);
    }
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status == 0) {
        // Two integer parameters: the event and the current sequence tag.
        MSG_CmdSetup(msg, code, nullptr, 0, 2, P_INTEGER, event, P_INTEGER,
                     MPCCORE_SequenceTagGet());
        status = MSG_Send(msg, &s_objects.queue);
        // The message was not taken; it is released and the failure becomes the action's result.
        if (status != 0) {
            MSG_Release(msg);
        }
    }
    return status;
}

// Posts `event` to the running sequence after `ticks` ticks.
u16 MPCDP_EventAfter(u32 event, u32 ticks) {
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status == 0) {
        // A state with status 0, tagged so a poll for an ended sequence is dropped.
        MSG_StateSetup(msg, static_cast<u16>(event), MPCCORE_SequenceTagGet(), 1, P_INTEGER, 0);
        MSG_CmdCodeSet(msg, static_cast<u16>(event));
        status = MPCCORE_TimeoutSchedule(msg, ticks);
        if (status != 0) {
            // Not scheduled: the message is still ours.
            MSG_Release(msg);
        }
    }
    return status;
}

// The product limit tag of an overwriting level for a media type.
u16 MPCDP_LevelTag(u32 type, u32* tag) {
    // Groups media types by limit tag. An unknown type gives MPCDP_ERR_MEDIA_TYPE with the type as
    // its parameter.
    switch (type) {
    case 0:
    case 1:
    case 6:
    case 8:
    case 9:
    case 17:
        *tag = MPCDP_TAG_LEVEL_PLATE;
        return 0;
    case 2:
    case 3:
    case 4:
    case 5:
        *tag = MPCDP_TAG_LEVEL_FILM;
        return 0;
    case 7:
    case 12:
    case 18:
        *tag = MPCDP_TAG_LEVEL_PROOF;
        return 0;
    default:
        return ERR_ParamErrorCreate(MPCDP_ERR_MEDIA_TYPE, UL(type));
    }
}

// The overwriting pattern's level and its limits.
u16 MPCDP_OverwritingSet(DPC_TransferRecord* r, const MPI_MediaDescriptor* media, bool positive) {
    const LcaPatRecord* pattern = nullptr;
    u16 level = 0;
    // Looks up the media's pattern, then reads its overwriting level. Either failure is returned
    // as it stands.
    u16 status = LCAPAT_PatternFind(media->pattern_id, &pattern);
    if (status == 0) {
        status = LCAPAT_PatternInfoGet(pattern, nullptr, nullptr, nullptr, &level);
    }
    if (status != 0) {
        return status;
    }
    VBS_Printf(MPC_VBS_SERVICE, "Overwriting level          = %lu\n", UL(level));
    r->OverwritingLevel = level;
    s_dp.overwriting_level = level;
    u32 tag = 0;
    status = MPCDP_LevelTag(media->media_type, &tag);
    if (status != 0) {
        return status;
    }
    // Test plots skip the limit check. For positive media a failed check becomes
    // MPCDP_ERR_POSITIVE.
    if (s_dp.test_plot == 0) {
        status = PRD_LimitCheck(tag, level);
        if (status != 0) {
            return positive ? MPCDP_ERR_POSITIVE : status;
        }
    }
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    // A non-zero level is refused with any duplication of 2 or more, and on positive media. Level
    // 0 passes both checks.
    if (level != 0 && (image->mainscan_duplicate >= 2 || image->subscan_duplicate >= 2)) {
        return MPCDP_ERR_DUPLICATE;
    }
    if (level != 0 && positive) {
        return MPCDP_ERR_POSITIVE;
    }
    return 0;
}

// A scaling factor as the data path takes it, in ppm.
float MPCDP_Ppm(float factor) {
    // Example: a factor of 1.00005 gives 50 ppm, 1.0 gives 0, and 0.9999 gives -100.
    return factor * 1000000.0f - 1000000.0f;
}

} // namespace

MPCDP_Data* MPCDP_DataGet() {
    return &s_dp;
}

// The tag recorded by the data task at the last transfer start; 0 before any start.
u32 MPCDP_TransferTagGet() {
    return s_transfer_tag;
}

u16 MPCDP_Initialize() {
    // A hook replaces the whole start-up. No data task then exists, so the transfer, stop and CRC
    // actions just post their events.
    if (const MPC_InitFn hook = MPCDP_Hooks[0].init) {
        return hook();
    }
    void* record = nullptr;
    MPCDP_Kernel(
        NU_Allocate_Memory(NUC_SystemPoolGet(), &record, MPCDP_RECORD_BYTES, NU_NO_SUSPEND));
    // The record is filled with a byte pattern until MPCDP_RecordFill clears it.
    std::memset(record, 0xAA, MPCDP_RECORD_BYTES);
    s_dp.record = static_cast<DPC_TransferRecord*>(record);
    void* area = nullptr;
    MPCDP_Kernel(NU_Allocate_Memory(NUC_SystemPoolGet(), &area,
                                    MPCDP_QUEUE_ENTRIES * sizeof(UNSIGNED), NU_NO_SUSPEND));
    MPCDP_Kernel(NU_Create_Queue(&s_objects.queue, "MPCDPCRQ", area, MPCDP_QUEUE_ENTRIES,
                                 NU_FIXED_SIZE, 1, NU_FIFO));
    void* stack = nullptr;
    if (UTL_BufferFalloc(&stack, MPCDP_STACK_BYTES, 0, 0xAA) != 0 || stack == nullptr) {
        ERR_NucleusFatal(NU_NO_MEMORY);
    }
    MPCDP_Kernel(NU_Create_Task(&s_objects.task, "MPCDPTSK", MPCDP_Task, 0, nullptr, stack,
                                MPCDP_STACK_BYTES, MPCDP_PRIORITY, 0, NU_PREEMPT, NU_START));
    // The semaphore is created with count 1. MPCDP_ParametersSet brings it to 0 before each CRC
    // check.
    MPCDP_Kernel(NU_Create_Semaphore(&s_objects.semaphore, "MPCDPSEM", 1, NU_FIFO));
    s_objects.created = 1;
    return 0;
}

bool MPCDP_IsTaskRunning() {
    return s_objects.created != 0;
}

u16 MPCDP_Start() {
    DPC_TransferRecord* record = s_dp.record;
    const u8 forced = s_dp.crc_check_forced;
    // Each plot starts from a cleared record, keeping the transfer record buffer and the
    // forced-CRC flag.
    s_dp = MPCDP_Data{};
    s_dp.record = record;
    s_dp.crc_check_forced = forced;
    s_dp.hotlink_crc = MPCDP_CRC_NONE;
    s_dp.input_crc = MPCDP_CRC_NONE;
    s_dp.workstation_crc = MPCDP_CRC_NONE;
    // Orthogonal padding is on by default for every plot.
    s_dp.orthogonal_padding = 1;
    MPC_ModuleDirectory[MPC_DIR_DATAPATH] = &s_dp;
    return 0;
}

void MPCDP_WorkstationCrcSet(u32 crc) {
    // Only the low 16 bits are kept; 0x12345 is stored as 0x2345.
    s_dp.workstation_crc = static_cast<u16>(crc);
    // Each release lets one waiting CRC check go on. A release that comes before the check makes
    // the check pass at once.
    if (s_objects.created != 0) {
        MPCDP_Kernel(NU_Release_Semaphore(&s_objects.semaphore));
    }
}

bool MPCDP_IsTransferActive() {
    return s_dp.transfer_active != 0;
}

// ---- Step actions
// ------------------------------------------------------------------------------------

u16 MPCDP_OCCTReset(MsgRecord* msg, u32 event) {
    // Each action has its own hook index. A non-null hook replaces the action entirely.
    if (const MPC_ActionFn hook = MPCDP_Hooks[1].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDP_OCCTReset");
    // The hardware counters and CRCs are reset together with this module's copies, which go back
    // to CRC_NONE.
    LCA_OcctReset();
    LCA_CrcReset();
    s_dp.hotlink_crc = MPCDP_CRC_NONE;
    s_dp.input_crc = MPCDP_CRC_NONE;
    s_dp.hold_off_swaths = 0;
    s_dp.extra_swaths = 0;
    s_dp.null_scanlines = 0;
    s_dp.transfer_active = 0;
    return MPCUTIL_EventPost(event);
}

u16 MPCDP_ParametersSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[2].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDP_ParametersSet");
    // Without a request, every request-derived field is 0: a real plot, pattern 0, no invert,
    // source SCSI.
    const MIC_ImageParams* request = MPCDP_Request();
    s_dp.bytes_transferred = 0;
    s_dp.test_plot = request != nullptr ? request->TestPlot : 0;
    s_dp.test_pattern = request != nullptr ? request->TestPatternNum : 0;
    if (s_dp.test_plot != 0) {
        VBS_Printf(MPC_VBS_SERVICE, "Generating test plot using pattern %lu\n",
                   UL(s_dp.test_pattern));
    }
    s_dp.image_invert = request != nullptr ? request->Invert : 0;
    // The workstation's image parameters carry no transfer options.
    s_dp.option_a = 0;
    s_dp.option_b = 0;
    s_dp.data_source = request != nullptr ? request->DataSource : 0;
    const MPI_MediaDescriptor* media = MPCDP_Media();
    const u8 duplicate = MPCIMAGE_DataGet()->subscan_duplicate;
    // The media's extra scanlines are scaled by the subscan duplicate. Example: 2 extra at
    // duplicate 3 give 6. Without extra scanlines, duplicate 2 or more gives the duplicate itself,
    // and duplicate 1 gives 0.
    if (media != nullptr && media->extra_scanlines != 0) {
        s_dp.effective_escan = static_cast<u8>(media->extra_scanlines * duplicate);
    } else {
        s_dp.effective_escan = duplicate >= 2 ? duplicate : 0;
    }
    const bool check =
        (request != nullptr && request->CheckImageCRC != 0) || s_dp.crc_check_forced != 0;
    s_dp.crc_check_active = check ? 1 : 0;
    if (check) {
        // The next release is the workstation's CRC.
        MPCDP_Kernel(NU_Reset_Semaphore(&s_objects.semaphore, 1));
        MPCDP_Kernel(NU_Obtain_Semaphore(&s_objects.semaphore, NU_NO_SUSPEND));
        VBS_Printf(MPC_VBS_SERVICE, "Raster image CRC checking will be performed\n");
    }
    VBS_Printf(MPC_VBS_SERVICE, "Orthogonal padding %sabled\n",
               s_dp.orthogonal_padding != 0 ? "en" : "dis");
    VBS_Printf(MPC_VBS_SERVICE, "Data source                = %s\n",
               s_dp.data_source < 4 ? MPCDP_SOURCES[s_dp.data_source] : "Unknown");
    VBS_Printf(MPC_VBS_SERVICE, "Effective Escan            = %lu\n", UL(s_dp.effective_escan));
    VBS_Printf(MPC_VBS_SERVICE, "Image invert               = %lu\n", UL(s_dp.image_invert));
    return MPCUTIL_EventPost(event);
}

namespace {

// Expects the image, head, GC, media and drum records to exist. The record is cleared before
// filling, and an overwriting failure returns with it partly filled.
u16 MPCDP_RecordFill(DPC_TransferRecord* r) {
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    const MPCHEAD_Data* head = MPCHEAD_DataGet();
    const MPCGC_Data* gc = MPCGC_DataGet();
    const MPCMEDIA_Data* media_record = MPCMEDIA_DataGet();
    const MPI_MediaDescriptor* media = MPCDP_Media();
    const bool positive = media != nullptr && media->invert != 0;
    std::memset(r, 0, sizeof *r);
    r->MainScanLength = image->image_mainscan_pixels;
    r->DataScanLines = image->image_scanlines;
    r->ImageByte = image->image_mode;
    r->InputMainscanResolution = static_cast<u16>(image->input_mainscan_dpi);
    r->InputSubscanResolution = static_cast<u16>(image->input_subscan_dpi);
    r->PixelsPerStroke = head->stroke_width;
    r->LeadScanLines = head->stroke_shift;
    r->SubscanDuplicate = image->subscan_duplicate;
    r->MainscanDuplicate = image->mainscan_duplicate;
    r->ExtraScanLines = s_dp.effective_escan;
    r->InputMode = s_dp.option_b;
    r->OrthoDisable = s_dp.orthogonal_padding != 0 ? 0 : 1;
    r->OrthoScaleA = MPCDP_Ppm(gc->subscan_scaling_factor);
    r->OrthoScaleB = MPCDP_Ppm(gc->mainscan_scaling_factor);
    r->DatapathOption2 = s_dp.option_a;
    r->RegisterPreload = 1;
    r->InvertA = positive ? 1 : 0;
    r->InvertB = s_dp.image_invert;
    r->TspChannels = s_dp.data_source;
    r->OverwritingPattern = media != nullptr ? media->pattern_id : 0;
    r->OrthoParameterC = static_cast<u32>(MPCDRUM_DataGet()->pixels_around);
    r->LeadingNullScanLines = s_dp.null_scanlines;
    s_dp.overwriting_level = 0;
    if (media != nullptr && media->pattern_id != 0) {
        const u16 status = MPCDP_OverwritingSet(r, media, positive);
        if (status != 0) {
            return status;
        }
    }
    if (positive) {
        // Positive media is padded before and after the image by 2000 microns, converted at the
        // input subscan resolution.
        const u32 pad = static_cast<u32>(MPCUTIL_MicronsToPixels(
            MPCDP_POSITIVE_PAD, static_cast<u32>(image->input_subscan_dpi)));
        r->PrePadScanLines = pad;
        r->PostPadScanLines = pad;
    }
    r->PrePadInvertSelect = image->total_subscan_shift > 0 ? 1 : 0;
    const s64 size = MPCUTIL_PixelsToMicrons(static_cast<s32>(image->image_scanlines),
                                             static_cast<u32>(image->input_subscan_dpi));
    // Set when the image length plus its total subscan shift falls short of the media's subscan
    // length.
    r->EndPadInvertSelect =
        size + image->total_subscan_shift < media_record->subscan_length ? 1 : 0;
    if (gc->rotation_enabled != 0) {
        // The geometry is negated when exactly one of clamp-reversed and the rotation sign flag is
        // set.
        const bool negate = (gc->clamp_direction_reversed != 0) != (gc->rotation_sign_flag != 0);
        r->OrthoGeometryA = negate ? -gc->media_rotation : gc->media_rotation;
        r->OrthoGeometryB = negate ? -gc->ortho_adjust : gc->ortho_adjust;
    }
    r->BlankSkipParameter = MPCBS_IsEnabled() ? MPCBS_DataGet()->minimum_swaths : 0;
    return 0;
}

} // namespace

u16 MPCDP_OCCTInitialize(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[3].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDP_OCCTInitialize");
    // Without a transfer record, the step simply goes on.
    if (s_dp.record == nullptr) {
        return MPCUTIL_EventPost(event);
    }
    const u16 status = MPCDP_RecordFill(s_dp.record);
    // A failure is returned without posting, so the step takes its failure branch.
    if (status != 0) {
        return status;
    }
    return MPCUTIL_EventPost(event);
}

u16 MPCDP_MetricsSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[4].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDP_MetricsSet");
    if (s_dp.record == nullptr) {
        return MPCUTIL_EventPost(event);
    }
    DPC_ImageMetrics m{};
    const u16 status = DPC_ImageMetricsCompute(s_dp.record, &m);
    if (status != 0) {
        return status;
    }
    // total_swaths feeds MPCCORE's progress percentage through MPCCORE_SwathCountsGet.
    s_dp.total_swaths = m.swaths;
    s_dp.leading_scanlines = static_cast<u16>(m.prepadding + m.leading_null);
    VBS_Printf(MPC_VBS_SERVICE, "Swaths in this plot        = %lu\n", UL(m.swaths));
    VBS_Printf(MPC_VBS_SERVICE, "Scanlines in this plot     = %lu\n", UL(m.scan_lines));
    VBS_Printf(MPC_VBS_SERVICE, "Input pixels out per stroke= %lu\n",
               UL(m.output_pixels_per_stroke));
    VBS_Printf(MPC_VBS_SERVICE, "Prepadding scanlines       = %lu\n", UL(m.prepadding));
    VBS_Printf(MPC_VBS_SERVICE, "Postpadding scanlines      = %lu\n", UL(m.postpadding));
    VBS_Printf(MPC_VBS_SERVICE, "Leading null scanlines     = %lu\n", UL(m.leading_null));
    VBS_Printf(MPC_VBS_SERVICE, "Image scanlines            = %lu\n", UL(m.image));
    return MPCUTIL_EventPost(event);
}

u16 MPCDP_SCSITerminationSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[5].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDP_SCSITerminationSet");
    if (s_dp.data_source == 0) {
        VBS_Printf(MPC_VBS_SERVICE, "Data source is SCSI\n");
        DPC_ScsiBlockModeSet(1);
    }
    return MPCUTIL_EventPost(event);
}

u16 MPCDP_DataTransferStart(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[6].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDP_DataTransferStart");
    // Cleared so the imaged area reads the live counter while the transfer runs.
    s_saved_valid = 0;
    if (!MPCDP_IsTaskRunning()) {
        // The engine runs without its data path: nothing to transfer.
        return MPCUTIL_EventPost(event);
    }
    return MPCDP_CommandSend(MPCDP_CMD_TRANSFER_START, event);
}

u16 MPCDP_IsDataTransferWait(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[7].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDP_IsDataTransferWait");
    // A test plot generates its own data, so the "no" branch skips the wait.
    if (s_dp.test_plot != 0) {
        return MPC_ERR_NO;
    }
    return MPCUTIL_EventPost(event);
}

u16 MPCDP_DataTransferCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[8].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDP_DataTransferCheck");
    // With a simulated carriage, the wait ends at once.
    if (MPCDP_IsCarriageReal()) {
        u32 bytes = 0;
        DPC_BytesTransferredGet(s_dp.data_source, &bytes);
        s_dp.bytes_transferred = bytes;
        // No bytes yet: the first poll stamps the start of the wait. The same event is then
        // re-posted after 4 ticks, so each arrival runs this check again.
        if (bytes == 0) {
            if (s_dp.wait_start == 0) {
                s_dp.wait_start = MCE_TimeUsecGet();
                s_dp.last_wait_report = 0;
            }
            MPCCORE_EventTimerStart(event);
            return MPCDP_EventAfter(event, MPCDP_POLL_TICKS);
        }
    }
    // Data has arrived or the carriage is simulated: the wait is cleared and MPC_ERR_NO takes the
    // branch out of the poll loop.
    s_dp.wait_start = 0;
    return MPC_ERR_NO;
}

u16 MPCDP_TransferTimeoutCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[9].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDP_TransferTimeoutCheck");
    const u32 seconds = MPCUTIL_ElapsedMsGet(s_dp.wait_start) / 1000;
    if (seconds >= MPCDP_TIMEOUT_SECONDS) {
        VBS_Printf(MPC_VBS_SERVICE, "Data transfer timeout occurred\n");
        s_dp.wait_start = 0;
        return MPCDP_ERR_TIMEOUT;
    }
    // Prints when a new multiple of 30 seconds is crossed. Example: 29 s before and 31 s now print
    // once.
    if (seconds / MPCDP_REPORT_SECONDS > s_dp.last_wait_report / MPCDP_REPORT_SECONDS) {
        VBS_Printf(MPC_VBS_SERVICE, "Waited %lu seconds for data transfer to begin\n", UL(seconds));
    }
    s_dp.last_wait_report = seconds;
    return MPCUTIL_EventPost(event);
}

u16 MPCDP_DataTransferStop(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[10].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDP_DataTransferStop");
    if (!MPCDP_IsTaskRunning()) {
        return MPCUTIL_EventPost(event);
    }
    // An aborted workstation transfer is given time before it ends.
    s_dp.stop_delay = MPCCORE_AbortCheck(nullptr, 0) != 0 && s_dp.data_source == 0 ? 1 : 0;
    // The pixel counter is saved before the stop is sent, so the imaged area reflects this
    // transfer.
    s_saved_pixels = LCA_DatapathCounterGet();
    s_saved_valid = 1;
    const u16 status = MPCDP_CommandSend(MPCDP_CMD_TRANSFER_STOP, event);
    s_dp.wait_start = 0;
    return status;
}

u16 MPCDP_BytesTransferredGet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[11].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDP_BytesTransferredGet");
    // A test plot moves no workstation bytes, so the count is left as it was.
    if (s_dp.test_plot == 0) {
        u32 bytes = 0;
        DPC_BytesTransferredGet(s_dp.data_source, &bytes);
        s_dp.bytes_transferred = bytes;
        VBS_Printf(MPC_VBS_SERVICE, "Total bytes transferred    = %lu\n", UL(bytes));
    }
    return MPCUTIL_EventPost(event);
}

u16 MPCDP_DataCRCGet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[12].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDP_DataCRCGet");
    // The input raster CRC is the one that MPCDP_TaskCrcCheck compares. The other registers are
    // printed only.
    s_dp.hotlink_crc = LCA_HotlinkCrcGet();
    s_dp.input_crc = LCA_InputRasterCrcGet();
    VBS_Printf(MPC_VBS_CUSTOMER, "Hotlink CRC value          = %.4lX\n", UL(LCA_HotlinkCrcGet()));
    VBS_Printf(MPC_VBS_CUSTOMER, "Corner Turn CRC value      = %.4lX\n",
               UL(LCA_CornerTurnCrcGet()));
    VBS_Printf(MPC_VBS_CUSTOMER, "SDRAM CRC value            = %.4lX\n", UL(LCA_SdramCrcGet()));
    VBS_Printf(MPC_VBS_CUSTOMER, "Input Buffer CRC value     = %.4lX\n",
               UL(LCA_InputBufferCrcGet()));
    VBS_Printf(MPC_VBS_CUSTOMER, "Input Raster CRC value     = %.4lX\n",
               UL(LCA_InputRasterCrcGet()));
    return MPCUTIL_EventPost(event);
}

u16 MPCDP_InputCRCCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[13].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDP_InputCRCCheck");
    // Without the data task, the check is skipped and the event posted.
    if (!MPCDP_IsTaskRunning()) {
        return MPCUTIL_EventPost(event);
    }
    // Behind the stop in the data task's queue: the check runs once the
    // transfer has ended.
    return MPCDP_CommandSend(MPCDP_CMD_CRC_CHECK, event);
}

// ---- Imaged area
// -------------------------------------------------------------------------------------

u16 MPCDP_ImagedAreaGet(double* area) {
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    // The resolutions are divided by 1000 before use. Example: 2400000 gives 2400 dpi, a pixel
    // side of 0.0254/2400 ≈ 10.58 µm and an area of about 1.12e-10 m². A zero resolution gives an
    // area of 0.
    const double mainscan = image->output_mainscan_dpi / 1000.0;
    const double subscan = image->output_subscan_dpi / 1000.0;
    const double pixel = mainscan > 0 && subscan > 0 ? (0.0254 / mainscan) * (0.0254 / subscan) : 0;
    u32 count = 0;
    if (s_saved_valid != 0) {
        count = s_saved_pixels;
        VBS_Printf(MPC_VBS_DEBUG, "Xilinx Saved Count of Pixels Imaged (/256): %lu\n", UL(count));
    } else {
        count = LCA_DatapathCounterGet();
        VBS_Printf(MPC_VBS_DEBUG, "Xilinx Count of Pixels Imaged (/256): %lu\n", UL(count));
    }
    // The counter is in units of 256 pixels; adding one rounds a partial unit up.
    count += 1;
    VBS_Printf(MPC_VBS_DEBUG, "PixelsImaged/256 = %lu (%s)\n", UL(count), "Rounded up");
    const u16 level = s_dp.overwriting_level;
    if (level > 0) {
        // A pixel is imaged level+1 times. Example: count 100 at level 1 gives 101/2 = 50.
        count = (count + 1) / (level + 1u);
        VBS_Printf(MPC_VBS_DEBUG, "PixelsImaged/256 = %lu (%s)\n", UL(count), "w/o Overwriting");
    }
    const u32 width = MPCHEAD_DataGet()->stroke_width;
    if (width > 0) {
        const MPI_MediaDescriptor* media = MPCDP_Media();
        const double extra = media != nullptr ? media->extra_scanlines : 0;
        // The extra scanlines of each stroke are removed. Example: width 32, extra 2 and count 50
        // give 30/32*50 = 46.875, rounded to 47.
        count = static_cast<u32>(std::lround((width - extra) / width * count));
        VBS_Printf(MPC_VBS_DEBUG, "PixelsImaged/256 = %lu (%s)\n", UL(count), "Escan removed");
    }
    *area = count * pixel * 256;
    VBS_Printf(MPC_VBS_DEBUG, "PixelArea = %y sq microns, Pixels Imaged (/256) = %lu\n",
               static_cast<long>(pixel * 1e12 * 1000), UL(count));
    // The area in square metres is printed as a whole part and eight decimal digits.
    const u64 whole = static_cast<u64>(*area);
    const u64 fraction = static_cast<u64>((*area - static_cast<double>(whole)) * 1e8);
    VBS_Printf(MPC_VBS_DEBUG, "ImagedArea = %3lu.%.8lu sq.meters\n", UL(whole), UL(fraction));
    // 1550.0031 square inches make a square metre.
    VBS_Printf(MPC_VBS_DEBUG, "ImagedArea = %y sq.inches\n",
               static_cast<long>(*area * 1550.0031 * 1000));
    return 0;
}
