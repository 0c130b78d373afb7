// Image commands of the workstation: Img Start with its parameter list, Img End, Img Params,
// Img Cancel, Query Img Err and Query Img Avail, on the image-task records that pair a
// workstation image id with an image-control task.

#include <cstring>

#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "workstation/gim/gim_private.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

namespace {

// Customer level carries the command reports and parameter values; expert level the ignored ids
// and the product's own parameters.
constexpr VbsMsgId GIMIMAGE_CUSTOMER = VBS_CUSTOMER | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMIMAGE_EXPERT = VBS_EXPERT | GIM_SUBSYSTEM_ID;

// Ticks of one second of the status interval.
constexpr UNSIGNED GIMIMAGE_TICKS_PER_SECOND = 20;
// Data bytes an error block may fill.
constexpr u16 GIMIMAGE_ERROR_BLOCK_BYTES = 247;

using ul = unsigned long;
using GimimageApply = void (*)(MIC_ImageParams* params, u32 value);

// One row of a parameter table: the id as it arrives in an entry's first byte, the text printed
// with the value, and the function that stores the value into the image parameters.
struct GimimageParam {
    u8 id;
    const char* text;    // printed with the value in the text's own conversion
    // Rows without an apply function (ids 48 and 58) are accepted and printed but change nothing.
    GimimageApply apply; // none: printed only
};

// clang-format off
constexpr GimimageParam GIMIMAGE_PARAMS[] = {
    {1, "PARAM: Invert = %s\n", [](MIC_ImageParams* p, u32 v) { p->Invert = v != 0; }},
    {2, "PARAM: Mirror = %s\n", [](MIC_ImageParams* p, u32 v) { p->Mirror = v != 0; }},
    {3, "PARAM: Exposure = %lu\n", [](MIC_ImageParams* p, u32 v) { p->reserved = v; }},
    {4, "PARAM: Resolution Units = %u\n", [](MIC_ImageParams* p, u32 v) { p->ResolutionUnits = static_cast<u8>(v); }},
    {5, "PARAM: MScan Offset = %ld\n", [](MIC_ImageParams* p, u32 v) { p->MscanShift = static_cast<s32>(v); }},
    {6, "PARAM: MScan Scale = %ld\n", [](MIC_ImageParams* p, u32 v) { p->MscanScale = static_cast<s32>(v); }},
    {7, "PARAM: MScan Length = %lu\n", [](MIC_ImageParams* p, u32 v) { p->ImageLengthMscan = v; }},
    {8, "PARAM: SScan Offset = %ld\n", [](MIC_ImageParams* p, u32 v) { p->SscanShift = static_cast<s32>(v); }},
    {9, "PARAM: SScan Scale = %ld\n", [](MIC_ImageParams* p, u32 v) { p->SscanScale = static_cast<s32>(v); }},
    {15, "PARAM: Stroke Shift = %u\n", [](MIC_ImageParams* p, u32 v) { p->StrokeShift = static_cast<u8>(v); }},
    {16, "PARAM: Byte Order = %u\n", [](MIC_ImageParams* p, u32 v) { p->RipByteOrder = static_cast<u8>(v); }},
    {19, "PARAM: Test Pattern = %u\n", [](MIC_ImageParams* p, u32 v) { p->TestPlot = 1; p->TestPatternNum = static_cast<u8>(v); }},
    {20, "PARAM: Media Id = %lu\n", [](MIC_ImageParams* p, u32 v) { p->MediaIndex = v; }},
    {21, "PARAM: MScan Resolution = %u\n", [](MIC_ImageParams* p, u32 v) { p->MscanResolution = static_cast<u16>(v); }},
    {22, "PARAM: SubScan Resolution = %u\n", [](MIC_ImageParams* p, u32 v) { p->SscanResolution = static_cast<u16>(v); }},
    {30, "PARAM: Media Thickness = %u\n", [](MIC_ImageParams* p, u32 v) { p->MediaThickness = static_cast<u16>(v); }},
    {32, "PARAM: Media Type = %lu\n", [](MIC_ImageParams* p, u32 v) { p->MediaType = static_cast<u8>(v); }},
    {36, "PARAM: SScan Scanlines = %lu\n", [](MIC_ImageParams* p, u32 v) { p->ScanLines = v; }},
    {38, "PARAM: Rotate Plate = %u\n", [](MIC_ImageParams* p, u32 v) { p->rotate = static_cast<u8>(v); }},
    {41, "PARAM: Media Len ( MScan ) = %lu\n", [](MIC_ImageParams* p, u32 v) { p->MediaLengthMscan = v * 1000; }},
    {42, "PARAM: Subscan Size = %lu\n", [](MIC_ImageParams* p, u32 v) { p->MediaLengthSscan = v * 1000; }},
    {48, "PARAM: Load Method = %u\n", nullptr},
    {49, "PARAM: Bay # = %u\n", [](MIC_ImageParams* p, u32 v) { p->CassetteNumber = static_cast<u8>(v); }},
    {54, "PARAM: Seamless = %lu\n", [](MIC_ImageParams* p, u32 v) { p->Gapless = static_cast<u8>(v); }},
    {56, "PARAM: Media Len ( MScan ) = %lu\n", [](MIC_ImageParams* p, u32 v) { p->MediaLengthMscan = v; }},
    {57, "PARAM: Subscan Size = %lu\n", [](MIC_ImageParams* p, u32 v) { p->MediaLengthSscan = v; }},
    {58, "PARAM: CylinderID = %lu\n", nullptr},
    {59, "PARAM: Media GC MSOffset = %ld\n", [](MIC_ImageParams* p, u32 v) { p->MediaOffsetMscan = static_cast<s32>(v); }},
    {60, "PARAM: Media GC SSOffset = %ld\n", [](MIC_ImageParams* p, u32 v) { p->MediaOffsetSscan = static_cast<s32>(v); }},
    {62, "PARAM: Edge Detect Mode = %lu\n", [](MIC_ImageParams* p, u32 v) { p->EdgeDetectMode = static_cast<u8>(v); }},
    {63, "PARAM: Proof Type = %u\n", [](MIC_ImageParams* p, u32 v) { p->ProofIndex = static_cast<u8>(v - 1); }},
    {64, "PARAM: Edge position = %ld\n", [](MIC_ImageParams* p, u32 v) { p->EdgePos = static_cast<s32>(v); }},
    {65, "PARAM: Media Stacks = %u\n", [](MIC_ImageParams* p, u32 v) { p->MediaCount = static_cast<u8>(v); }},
    {66, "PARAM: Image Side = %lu\n", [](MIC_ImageParams* p, u32 v) { p->ImageSide = static_cast<u8>(v); }},
    {72, "PARAM: Unload Method = %lu\n", [](MIC_ImageParams* p, u32 v) { p->unload_method = v; }},
    {75, "PARAM: Stack Locations = %lx\n", [](MIC_ImageParams* p, u32 v) { p->StackLocations = static_cast<u8>(v); }},
    {76, "PARAM: MScan VMR Resolution = %y\n", [](MIC_ImageParams* p, u32 v) { p->MscanResolutionPflt = v; }},
    {77, "PARAM: Sleeve Overimpression = %lx\n", [](MIC_ImageParams* p, u32 v) { p->SlOverImpression = v; }},
    {78, "PARAM: Check Image CRC = %s\n", [](MIC_ImageParams* p, u32 v) { p->CheckImageCRC = v != 0; }},
};

// Accepted and ignored.
constexpr u8 GIMIMAGE_IGNORED[] = {
    10, 11, 12, 13, 14, 17, 23, 24, 25, 26, 27, 28, 29, 31, 33, 34, 35, 39,
};

// The product's own parameters.
constexpr GimimageParam GIMCTPCORE_PARAMS[] = {
    {52, "PARAM: DataSource = %d\n", [](MIC_ImageParams* p, u32 v) { p->DataSource = static_cast<u8>(v); }},
    {70, "PARAM: Portrait = %u\n", [](MIC_ImageParams* p, u32 v) { p->Portrait = static_cast<u8>(v); }},
    {73, "PARAM: EdgeDetectMscanPosition = %lu\n", [](MIC_ImageParams* p, u32 v) { p->EdgeMscanPos = v; }},
    {74, "PARAM: EdgeDetectMscanOffset = %lu\n", [](MIC_ImageParams* p, u32 v) { p->EdgeMscanOffset = v; }},
};
// clang-format on

// Prints a parameter's text with the value in the text's own conversion.
void GIMIMAGE_ParamPrint(VbsMsgId level, const char* text, u32 value) {
    // The order of tests matters: "%ld" is tested before "%l" because "%lu" and "%lx" also contain
    // "%l"; a "%ld" value is taken as signed, so 0xFFFFFFFF prints as -1; texts matching none of
    // the tests, such as "%d", get an int.
    if (std::strstr(text, "%s") != nullptr)
        VBS_Printf(level, text, value != 0 ? "YES" : "NO");
    else if (std::strstr(text, "%ld") != nullptr)
        VBS_Printf(level, text, static_cast<long>(static_cast<s32>(value)));
    else if (std::strstr(text, "%l") != nullptr)
        VBS_Printf(level, text, static_cast<ul>(value));
    else if (std::strstr(text, "%u") != nullptr)
        VBS_Printf(level, text, static_cast<unsigned>(value));
    else
        VBS_Printf(level, text, static_cast<int>(value));
}

// Linear search; the first row with the id wins, null when no row has it.
const GimimageParam* GIMIMAGE_ParamFind(const GimimageParam* table, u16 rows, u8 id) {
    for (u16 i = 0; i < rows; ++i) {
        if (table[i].id == id)
            return &table[i];
    }
    return nullptr;
}

// Ids in this list are logged at expert level and skip the product hook.
bool GIMIMAGE_Ignored(u8 id) {
    for (u8 ignored : GIMIMAGE_IGNORED) {
        if (ignored == id)
            return true;
    }
    return false;
}

// Every entry of a list must lie inside the message's data: its id and length bytes and its
// value. A list that breaks off is refused before anything of it is applied.
u16 GIMIMAGE_ParamListCheck(u8 count, u16 length, u16 offset, const u8* message) {
    // at is u32 so adding value lengths to it cannot wrap before the bounds tests.
    u32 at = offset;
    // As with groups, offsets count from the buffer start, so a list starting inside the header is
    // refused; with no entries the offset is not looked at.
    if (count > 0 && at < RIF_BUFFER_HEADER_BYTES)
        return GIM_ERR_IMAGE_PARAM;
    for (u8 i = 0; i < count; ++i) {
        // The id and length bytes must be inside the data before the length byte is read.
        if (at + 2 > length)
            return GIM_ERR_IMAGE_PARAM;
        u32 value = 0;
        // A value length outside 1..4 refuses the whole list here, before anything of it is
        // applied.
        const u16 result = GIMCORE_ParamValueGet(message + at, &value);
        if (result != 0)
            return result;
        // Steps over id, length byte and value: an entry at offset 10 with length 2 puts the next
        // one at 14.
        at += 2u + message[at + 1];
        // The last value must end inside the data; ending exactly at length is allowed.
        if (at > length)
            return GIM_ERR_IMAGE_PARAM;
    }
    return 0;
}

// An id is tried in the main table first, then the ignored list, then the product's table; the
// value is read first so a bad length fails for every id.
u16 GIMIMAGE_ParamApply(const u8* entry, MIC_ImageParams* params) {
    u32 value = 0;
    const u16 result = GIMCORE_ParamValueGet(entry, &value);
    if (result != 0)
        return result;
    const GimimageParam* row =
        GIMIMAGE_ParamFind(GIMIMAGE_PARAMS, std::size(GIMIMAGE_PARAMS), entry[0]);
    if (row != nullptr) {
        if (row->apply != nullptr)
            row->apply(params, value);
        GIMIMAGE_ParamPrint(GIMIMAGE_CUSTOMER, row->text, value);
        return 0;
    }
    if (GIMIMAGE_Ignored(entry[0])) {
        VBS_Printf(GIMIMAGE_EXPERT, "Image parameter %.2X IGNORED!\n",
                   static_cast<unsigned>(entry[0]));
        return 0;
    }
    // An id found nowhere makes the hook return an error, which is logged here and ends the list
    // in F_ProcessImageParams; entries applied before it stay applied.
    const u16 hooked = GIMCTPCORE_ImageParamProcess(entry, params);
    if (hooked != 0)
        VBS_Printf(GIMIMAGE_CUSTOMER, "Unknown Image parameter %.2X received from workstation\n",
                   static_cast<unsigned>(entry[0]));
    return hooked;
}

// Image ids are the request's first two bytes, big-endian.
u16 GIMIMAGE_Id(const u8* data) {
    return static_cast<u16>(data[0] << 8 | data[1]);
}

// Answers 1 when MIC_TaskIdGet returns 0, otherwise 0; the task number it yields is not used.
void GIMIMAGE_AvailableAnswer(u8 handle) {
    u8 task = 0;
    const u8 available = MIC_TaskIdGet(&task) == 0 ? 1 : 0;
    GIMCORE_Answer(handle, &available, 1);
}

// Any timer call that does not return NU_SUCCESS is fatal with a warm restart, reported under the
// caller's text.
void GIMIMAGE_TimerControl(STATUS status, const char* text) {
    if (status != NU_SUCCESS)
        ERR_FatalError(status, ERR_RESTART_WARM, text);
}

} // namespace

// The request's data; false (with 34811 answered) when it is shorter than the command's fields.
bool GIMCORE_RequestGet(u8 handle, u16 fields, u8** data, u16* length) {
    // A handle without request data is treated as an internal fault, not answered.
    if (WMD_RequestDataGet(handle, data, length) != 0)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_WARM, "GIM: invalid handle");
    // When the data is shorter than the command's fixed fields the error is already answered, so
    // callers just return on false.
    if (*length < fields) {
        WMD_CommandErrorSend(handle, RIF_ERR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// The value is read big-endian over its length byte count: bytes 01 02 give 258. The entry itself
// is not bounds-checked here, so callers must know it lies inside the data.
u16 GIMCORE_ParamValueGet(const u8* entry, u32* value) {
    const u8 length = entry[1];
    if (length < 1 || length > 4)
        return GIM_ERR_IMAGE_PARAM;
    u32 v = 0;
    for (u8 i = 0; i < length; ++i)
        v = v << 8 | entry[2 + i];
    *value = v;
    return 0;
}

// Unknown ids and bad value lengths both return GIM_ERR_IMAGE_PARAM; accepted values are printed
// at expert level only.
u16 GIMCTPCORE_ImageParamProcess(const u8* entry, MIC_ImageParams* params) {
    const GimimageParam* row =
        GIMIMAGE_ParamFind(GIMCTPCORE_PARAMS, std::size(GIMCTPCORE_PARAMS), entry[0]);
    u32 value = 0;
    if (row == nullptr || GIMCORE_ParamValueGet(entry, &value) != 0)
        return GIM_ERR_IMAGE_PARAM;
    row->apply(params, value);
    GIMIMAGE_ParamPrint(GIMIMAGE_EXPERT, row->text, value);
    return 0;
}

u16 F_ProcessImageParams(u8 count, const u8* message, u16 length, u16 offset,
                         MIC_ImageParams* params) {
    // The whole list is checked first so a list that breaks off changes none of the parameters.
    u16 result = GIMIMAGE_ParamListCheck(count, length, offset, message);
    if (result != 0)
        return result;
    // The parameter record's semaphore is held over the whole apply loop so other users of the
    // record see it only between lists.
    if (NU_Obtain_Semaphore(&params->semaphore, NU_SUSPEND) != NU_SUCCESS)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_WARM, "F_ProcessImageParams");
    u16 at = offset;
    // The first entry that fails ends the loop; entries before it remain applied.
    for (u8 i = 0; i < count && result == 0; ++i) {
        result = GIMIMAGE_ParamApply(message + at, params);
        // The u16 step cannot pass length, which the check above already proved.
        at = static_cast<u16>(at + 2 + message[at + 1]);
    }
    if (NU_Release_Semaphore(&params->semaphore) != NU_SUCCESS)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_WARM, "F_ProcessImageParams");
    return result;
}

// On allocation failure the allocation error is answered instead of the block; length goes in as
// the bytes the block may fill and the response is sent with whatever length RIF_ErrorMsgBuild
// leaves in it.
void GIMCORE_ErrorBlockAnswer(u8 handle, u16 code, const uword* args) {
    void* buffer = nullptr;
    const u16 result = RIF_MsgMAlloc(&buffer);
    if (result != 0) {
        WMD_CommandErrorSend(handle, result);
        return;
    }
    u16 length = GIMIMAGE_ERROR_BLOCK_BYTES;
    RIF_ErrorMsgBuild(static_cast<u8*>(buffer), code, args, &length);
    WMD_CommandResponseSend(handle, buffer, length);
}

// Service lockout is refused before the request is read. Request fields: image id (2 bytes),
// status interval in seconds, parameter count, parameter list offset.
void GIMCORE_CB_ImageStart(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    if (WMD_IsServiceLockout()) {
        WMD_CommandErrorSend(handle, GIM_ERR_LOCKOUT);
        return;
    }
    if (!GIMCORE_RequestGet(handle, 5, &data, &length))
        return;
    const u16 image_id = GIMIMAGE_Id(data);
    const u8 interval = data[2];
    u8 task = 0;
    bool reserved = false;
    bool started = false;
    // Id 0 marks a free record, and an id in use would make later look-ups find the wrong
    // image.
    u16 result = GIM_ImageTaskFind(image_id, &task) == 0 || image_id == 0 ? GIM_ERR_IMAGE_ID : 0;
    // A group-reserved id reuses the group's task; reserved stays false then, so a failure below
    // does not free a task that belongs to the group.
    if (result == 0 && !GIMCORE_GroupImageFind(image_id, &task)) {
        result = MIC_TaskReserve(&task);
        reserved = result == 0;
    }
    GimImageTask* record = nullptr;
    if (result == 0) {
        // Image-task records are indexed by the image-control task number.
        record = &g_gim.tasks[task];
        VBS_Printf(GIMIMAGE_CUSTOMER,
                   "******************************************************************\n");
        VBS_Printf(GIMIMAGE_CUSTOMER, "Image Start: ImageID=%d, {Task=%d}, Interval=%d second%s\n",
                   static_cast<int>(image_id), static_cast<int>(task), static_cast<int>(interval),
                   interval > 1 ? "s" : "");
        GIM_BypassWarningCheck();
        // The record points at the task's own parameter structure; the list below writes into it
        // directly.
        result = MIC_ImageParamPtrGet(task, &record->params);
        if (result != 0)
            VBS_Printf(GIMIMAGE_CUSTOMER,
                       "*** ERROR!!! Image Task %d param structure not found! ( Err %.4u )***",
                       static_cast<int>(task), static_cast<unsigned>(result));
    }
    if (result == 0) {
        // Defaults go in first, so any parameter the list omits keeps its default rather than a
        // previous image's value.
        MIC_ImageParamDefaultsSet(record->params);
        // The id is set before the list is applied, so a failure from here on must clear it again
        // below.
        record->image_id = image_id;
        u8* message = data - RIF_BUFFER_HEADER_BYTES;
        result = F_ProcessImageParams(data[3], message,
                                      static_cast<u16>(length + RIF_BUFFER_HEADER_BYTES), data[4],
                                      record->params);
        if (result != 0)
            VBS_Printf(GIMIMAGE_CUSTOMER, "*** Failed to process Image Params! ( Err %.4u )***",
                       static_cast<unsigned>(result));
    }
    if (result == 0) {
        // The status change callback gets this record's status block to update.
        result = MIC_ImageStart(task, GIMCORE_ImageStatusChangeCB, &record->status);
        started = result == 0;
        if (result != 0)
            VBS_Printf(GIMIMAGE_CUSTOMER, "*** Failed to start Image! ( Err %.4u )***",
                       static_cast<unsigned>(result));
    }
    if (result == 0) {
        // The timer is stopped first so a timer left from an earlier image never fires for this
        // one; interval 0 leaves it stopped.
        GIMIMAGE_TimerControl(NU_Control_Timer(&record->timer, NU_DISABLE_TIMER),
                              "GIMCORE_CB_ImageStart");
        if (interval != 0) {
            // Interval 5 gives 5 * 20 = 100 ticks, used as both the first expiry and the
            // reschedule period.
            const UNSIGNED ticks = interval * GIMIMAGE_TICKS_PER_SECOND;
            GIMIMAGE_TimerControl(NU_Reset_Timer(&record->timer, GIMCORE_ImageStatusTimerExpired,
                                                 ticks, ticks, NU_ENABLE_TIMER),
                                  "GIMCORE_CB_ImageStart");
        }
        // The success answer is the availability byte, saying whether a further image can be
        // started.
        GIMIMAGE_AvailableAnswer(handle);
        VBS_Printf(GIMIMAGE_CUSTOMER, "Image Start was successful\n");
        GIMCORE_SystemStatusActive();
        ++g_gim.active_images;
        return;
    }
    // Only a task this call reserved is freed; a group's task stays with the group.
    if (reserved && !started)
        MIC_TaskFree(task);
    // A start that failed leaves no image behind under this id.
    if (record != nullptr && !started)
        record->image_id = 0;
    VBS_Printf(GIMIMAGE_CUSTOMER, "*** Image Start Failed! ( %u='%s' )\n",
               static_cast<unsigned>(ERR_ParamErrorCodeGet(result)), GIMCORE_ErrorDescGet(result));
    WMD_CommandErrorSend(handle, result);
}

void GIMCORE_CB_ImageEnd(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    if (!GIMCORE_RequestGet(handle, 2, &data, &length))
        return;
    const u16 image_id = GIMIMAGE_Id(data);
    u8 task = 0;
    // A failure to find the id or a refusal by image control is answered here, and the record,
    // timer and counts stay as they were.
    u16 result = GIM_ImageTaskFind(image_id, &task);
    if (result == 0) {
        VBS_Printf(GIMIMAGE_CUSTOMER, "Image End: ImageID=%d, {Task=%d}\n",
                   static_cast<int>(image_id), static_cast<int>(task));
        result = MIC_ImageEnd(task);
    }
    if (result != 0) {
        VBS_Printf(GIMIMAGE_CUSTOMER, "Image End: ImageID=%d ( INVALID! )\n",
                   static_cast<int>(image_id));
        WMD_CommandErrorSend(handle, result);
        VBS_Printf(GIMIMAGE_CUSTOMER, "ERROR: Image End Failed: 0x%.4X ( %u='%s' )\n",
                   static_cast<unsigned>(result),
                   static_cast<unsigned>(ERR_ParamErrorCodeGet(result)),
                   GIMCORE_ErrorDescGet(result));
        return;
    }
    // The periodic status stops with the image; an end that is refused leaves it running.
    GimImageTask& record = g_gim.tasks[task];
    GIMIMAGE_TimerControl(NU_Control_Timer(&record.timer, NU_DISABLE_TIMER), "GIMCORE_CB_ImageEnd");
    if (g_gim.active_images > 0)
        --g_gim.active_images;
    record.image_id = 0;
    // Removing the id from its group stops a later Img Start with the same id from taking the
    // group's task.
    GIMCORE_GroupImageRemove(image_id);
    // The answer carries the image's recorded error when there is one, else the availability byte;
    // the error fields are cleared only after this answer is built.
    if (record.error_code != 0)
        GIMCORE_ErrorBlockAnswer(handle, record.error_code, record.error_args);
    else
        GIMIMAGE_AvailableAnswer(handle);
    VBS_Printf(GIMIMAGE_CUSTOMER, "IMAGE END WAS SUCCESSFUL\n");
    record.error = 0;
    record.error_code = 0;
    std::memset(record.error_args, 0, sizeof record.error_args);
    GIMCORE_SystemStatusReady();
}

// Request fields: image id (2 bytes), parameter count, list offset.
void GIMCORE_CB_ImageParams(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    if (!GIMCORE_RequestGet(handle, 4, &data, &length))
        return;
    const u16 image_id = GIMIMAGE_Id(data);
    u8 task = 0;
    u16 result = GIM_ImageTaskFind(image_id, &task);
    if (result != 0) {
        VBS_Printf(GIMIMAGE_CUSTOMER, "Image Params: ImageID=%d ( INVALID! )\n",
                   static_cast<int>(image_id));
    } else {
        GimImageTask& record = g_gim.tasks[task];
        // Status is read under the status semaphore, which the image status callback also uses.
        if (NU_Obtain_Semaphore(&record.status.semaphore, NU_SUSPEND) != NU_SUCCESS)
            ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_WARM, "GIMCORE_CB_ImageParams");
        const u16 status = record.status.status;
        if (NU_Release_Semaphore(&record.status.semaphore) != NU_SUCCESS)
            ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_WARM, "GIMCORE_CB_ImageParams");
        // A record whose status is undefined or that has no parameter structure is answered as an
        // unknown image id.
        if (status == MIC_IMAGE_UNDEFINED || record.params == nullptr) {
            result = GIM_ERR_IMAGE_ID;
        } else {
            VBS_Printf(GIMIMAGE_CUSTOMER, "Image Params: ImageID=%d, {Task=%d}\n",
                       static_cast<int>(image_id), static_cast<int>(task));
            u8* message = data - RIF_BUFFER_HEADER_BYTES;
            result = F_ProcessImageParams(data[2], message,
                                          static_cast<u16>(length + RIF_BUFFER_HEADER_BYTES),
                                          data[3], record.params);
            // Image control is told of the change only after the whole list has been applied.
            if (result == 0)
                result = MIC_ImageParamsUpdate(task);
        }
    }
    if (result != 0) {
        VBS_Printf(GIMIMAGE_CUSTOMER, "Image Params Failed! ( %u='%s' )\n",
                   static_cast<unsigned>(ERR_ParamErrorCodeGet(result)),
                   GIMCORE_ErrorDescGet(result));
        WMD_CommandErrorSend(handle, result);
        return;
    }
    WMD_CommandResponseSend(handle, nullptr, 0);
}

// This handler only asks image control to cancel; it clears nothing in the record, so the id stays
// in use.
void GIMCORE_CB_ImageCancel(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    if (!GIMCORE_RequestGet(handle, 2, &data, &length))
        return;
    const u16 image_id = GIMIMAGE_Id(data);
    u8 task = 0;
    u16 result = GIM_ImageTaskFind(image_id, &task);
    if (result != 0) {
        VBS_Printf(GIMIMAGE_CUSTOMER, "Image Cancel: ImageID=%d ( INVALID! )\n",
                   static_cast<int>(image_id));
    } else {
        VBS_Printf(GIMIMAGE_CUSTOMER, "Image Cancel: ImageID=%d, {Task=%d}\n",
                   static_cast<int>(image_id), static_cast<int>(task));
        result = MIC_ImageCancel(task);
    }
    if (result != 0) {
        VBS_Printf(GIMIMAGE_CUSTOMER, "Image Cancel Failed! ( %u='%s' )\n",
                   static_cast<unsigned>(ERR_ParamErrorCodeGet(result)),
                   GIMCORE_ErrorDescGet(result));
        WMD_CommandErrorSend(handle, result);
        return;
    }
    WMD_CommandResponseSend(handle, nullptr, 0);
}

void GIMCORE_CB_QueryImageError(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    if (!GIMCORE_RequestGet(handle, 2, &data, &length))
        return;
    u8 task = 0;
    const u16 result = GIM_ImageTaskFind(GIMIMAGE_Id(data), &task);
    if (result != 0) {
        WMD_CommandErrorSend(handle, result);
        return;
    }
    // The block is answered even when no error is recorded, then carrying code 0.
    GIMCORE_ErrorBlockAnswer(handle, g_gim.tasks[task].error_code, g_gim.tasks[task].error_args);
}

void GIMCORE_CB_QueryImageAvail(u8 handle) {
    // As with the availability byte of Img Start and Img End, only the return value of
    // MIC_TaskIdGet matters here.
    const u8 available = MIC_TaskIdGet(nullptr) == 0 ? 1 : 0;
    GIMCORE_Answer(handle, &available, 1);
}

u16 GIMCORE_ImageTaskParamsPoint(u8 record, u8 task) {
    // Only the record index is range-checked here; whether the task number is valid is left to
    // MIC_ImageParamPtrGet.
    if (record >= g_gim.task_count)
        return GIM_ERR_TASK_ID;
    return MIC_ImageParamPtrGet(task, &g_gim.tasks[record].params);
}

// Each record's timer is stopped before its status is cleared, so no expiry reports a half-cleared
// record; no image-control task is freed here.
void GIMCORE_ImageRecordsReset() {
    for (u8 i = 0; i < g_gim.task_count; ++i) {
        GimImageTask& record = g_gim.tasks[i];
        GIMIMAGE_TimerControl(NU_Control_Timer(&record.timer, NU_DISABLE_TIMER),
                              "GIMCORE_ResetMICTaskInfo");
        // The status fields are cleared under the status semaphore, as in the other readers and
        // writers of the status block.
        if (NU_Obtain_Semaphore(&record.status.semaphore, NU_SUSPEND) != NU_SUCCESS)
            ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_WARM, "GIMCORE_ResetMICTaskInfo");
        record.status.status = 0;
        record.status.gui_state = 0;
        record.status.flags = 0;
        record.status.percent_complete = 0;
        record.status.retrace_count = 0;
        if (NU_Release_Semaphore(&record.status.semaphore) != NU_SUCCESS)
            ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_WARM, "GIMCORE_ResetMICTaskInfo");
        record.image_id = 0;
        record.prompt_slot = GIM_PROMPT_SLOT_NONE;
        record.error = 0;
        record.error_code = 0;
        std::memset(record.error_args, 0, sizeof record.error_args);
    }
    // Group records are freed by id alone; their entries are left as they were.
    for (u8 g = 0; g < g_gim.group_count; ++g) {
        g_gim.groups[g].group_id = 0;
        g_gim.groups[g].images = 0;
    }
    g_gim.active_images = 0;
    g_gim.active_groups = 0;
}

u16 GIMCORE_ImageErrorGet(u16 image_id, GimErrorRecord* error) {
    u8 task = 0;
    const u16 result = GIM_ImageTaskFind(image_id, &task);
    if (result != 0)
        return result;
    // The error, its code and its arguments are copied as the image's record holds them.
    error->received = g_gim.tasks[task].error;
    error->code = g_gim.tasks[task].error_code;
    std::memcpy(error->words, g_gim.tasks[task].error_args, sizeof error->words);
    return 0;
}
