// What the workstation may ask the device: plate geometry, media slots, resolutions, heads and
// stacks, statistics data types and the last error of a status type; "Abort"; and the reader of
// the variable parameter lists of the property, media, plot and SR commands.

#include <cstring>

#include "framework/err/err.h"
#include "framework/sta/sta.h"
#include "framework/vbs/vbs.h"
#include "plot/mpc/mpc.h"
#include "product/ctp/ctp.h"
#include "product/prdctp/prdctp.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/gim/gim_private.h"
#include "workstation/mpi/mpi.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

// Each query callback reads its request bytes through WMD_RequestDataGet where it takes arguments,
// and gathers values from the product, CTP, media, resolution and statistics layers. It packs them
// most significant byte first, either into a local array that GIMQUERY_Answer copies into a
// message buffer or straight into a buffer from GIMQUERY_Buffer. It then sends a response, or the
// first non-zero status as a command error. The four error records are not written here; "Query
// Error" copies one out for its status type. GIM_ParamFind walks a flat run of entries, each a
// two-byte id, a one-byte length and that many value bytes, and GIM_ParamValueGet reads one to
// four of those bytes as a number.
GimErrorRecord g_gim_carriage_error;
GimErrorRecord g_gim_drum_error;
GimErrorRecord g_gim_media_error;
GimErrorRecord g_gim_sr_error;

namespace {

constexpr VbsMsgId GIMQUERY_EXPERT = VBS_EXPERT | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMQUERY_DEBUG = VBS_DEBUG | GIM_SUBSYSTEM_ID;

// From this protocol on the geometry's margins are sent in micrometres.
constexpr s16 GIMQUERY_PROTOCOL_MARGINS_UM = 36;
// Three four-byte values and four two-byte sizes: 4 + 4 + 4 + 4 * 2 = 20.
constexpr u16 GIMQUERY_GEOMETRY_BYTES = 20;
// The name offset plus one length byte for an empty name, so the blank answer is 11 zero bytes.
constexpr u16 GIMQUERY_MEDIA_BYTES = 11;
constexpr u8 GIMQUERY_MEDIA_NAME_OFFSET = 10;
// A text takes at most 33 bytes: one length byte and up to 32 characters.
constexpr u16 GIMQUERY_MEDIA_TEXT_MAX = 32;
// Caps the resolution answer at 4 + 4 * 50 = 204 bytes.
constexpr u16 GIMQUERY_RESOLUTION_PAIRS = 50;
constexpr u16 GIMQUERY_STACKS_BYTES = 8;
constexpr u16 GIMQUERY_NAME_BYTES = 256;
// Two id bytes and one length byte come before each parameter value.
constexpr u16 GIMQUERY_PARAM_HEADER = 3;

// Status types of "Query Error.".
constexpr u16 GIMQUERY_TYPE_IMAGE = 256;
constexpr u16 GIMQUERY_TYPE_CARRIAGE = 4;
constexpr u16 GIMQUERY_TYPE_DRUM = 5;
constexpr u16 GIMQUERY_TYPE_MEDIA = 267;
constexpr u16 GIMQUERY_TYPE_SR = 269;

// clang-format off
constexpr u16 GIMQUERY_EMPTY_ERROR_TYPES[] = {
    264,
    265,
};

// These types are refused with GIM_ERR_DATA_LOCKED; the two types above answer an all-zero record
// instead of an error.
constexpr u16 GIMQUERY_LOCKED_TYPES[] = {
    1,
    2,
    3,
    6,
    257,
};
// clang-format on

u8* GIMQUERY_Buffer() {
    // A non-zero result from RIF_MsgMAlloc becomes nullptr, and the callers turn that into
    // GIM_ERR_INTERNAL.
    void* buffer = nullptr;
    if (RIF_MsgMAlloc(&buffer) != 0)
        return nullptr;
    return static_cast<u8*>(buffer);
}

// Answers `length` bytes, or the error when no buffer is left.
void GIMQUERY_Answer(u8 handle, const u8* bytes, u16 length) {
    // The caller's bytes are usually a local array, so they are copied into a message buffer
    // before sending.
    u8* data = GIMQUERY_Buffer();
    if (data == nullptr) {
        WMD_CommandErrorSend(handle, GIM_ERR_INTERNAL);
        return;
    }
    // A zero length skips the copy but still sends an empty good response.
    if (length > 0)
        std::memcpy(data, bytes, length);
    WMD_CommandResponseSend(handle, data, length);
}

// Most significant byte first: 0x1234 is written as 0x12, 0x34.
void GIMQUERY_Put16(u8* data, u16 value) {
    data[0] = static_cast<u8>(value >> 8);
    data[1] = static_cast<u8>(value);
}

// Same order as GIMQUERY_Put16 over four bytes: 0x01020304 is written as 01 02 03 04.
void GIMQUERY_Put32(u8* data, u32 value) {
    data[0] = static_cast<u8>(value >> 24);
    data[1] = static_cast<u8>(value >> 16);
    data[2] = static_cast<u8>(value >> 8);
    data[3] = static_cast<u8>(value);
}

// Linear search over the small tables of status types.
bool GIMQUERY_Contains(const u16* table, std::size_t count, u16 value) {
    for (std::size_t i = 0; i < count; ++i)
        if (table[i] == value)
            return true;
    return false;
}

// Appends a text as length byte and characters (at most 32 of them); returns the bytes written.
u16 GIMQUERY_TextPut(u8* data, const char* text) {
    // A null text is written as a single zero length byte and counts as 1 byte written.
    u16 length = text == nullptr ? 0 : static_cast<u16>(std::strlen(text));
    // A 40-character text keeps its first 32 characters and returns 33; no terminator is written.
    if (length > GIMQUERY_MEDIA_TEXT_MAX)
        length = GIMQUERY_MEDIA_TEXT_MAX;
    data[0] = static_cast<u8>(length);
    if (length > 0)
        std::memcpy(data + 1, text, length);
    return static_cast<u16>(length + 1);
}

} // namespace

// ---- Abort and plain queries --------------------------------------------------------------------

void GIMCORE_CB_Abort(u8 handle) {
    // A non-zero status from PRD_UserAbortSet is sent as the command error; otherwise the answer
    // is an empty good response.
    const u16 status = PRD_UserAbortSet();
    if (status != 0)
        WMD_CommandErrorSend(handle, status);
    else
        WMD_CommandResponseSend(handle, nullptr, 0);
}

// Below protocol 36 the margins go out in whole millimetres, from 36 on in micrometres; the
// imageable length is worked out from millimetres for both, since the plate length is in mm.
void GIMCORE_CB_QueryGeometry(u8 handle) {
    u16 max_subscan = 0;
    u16 max_mainscan = 0;
    u16 min_subscan = 0;
    u16 min_mainscan = 0;
    u32 leading = 0;
    u32 trailing = 0;
    // Each read runs only while the previous ones succeeded, so the first failure is the one
    // reported.
    u16 status = PRD_PlateSizeMaxGet(&max_subscan, &max_mainscan);
    if (status == 0)
        status = PRD_PlateSizeMinGet(&min_subscan, &min_mainscan);
    if (status == 0)
        status = PRD_EdgeMarginsGet(&leading, &trailing);
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    bool micrometres = false;
    WMD_ProtocolVersionAtLeast(GIMQUERY_PROTOCOL_MARGINS_UM, &micrometres);
    // Integer division truncates: 5999 µm gives 5 mm.
    const u32 leading_mm = leading / 1000;
    const u32 trailing_mm = trailing / 1000;
    // Signed arithmetic so that margins wider than the plate give a negative value, which is
    // clamped to 0 below instead of wrapping.
    const s64 usable_mm = static_cast<s64>(max_mainscan) - leading_mm - trailing_mm;
    // For example, max_mainscan 1000, leading 5000 µm and trailing 3000 µm give 992 mm, then 992 *
    // 94488 / 1000 = 93732, and / 8 = 11716.
    const u32 imageable = usable_mm > 0 ? static_cast<u32>(usable_mm * 94488 / 1000 / 8) : 0;
    u8 answer[GIMQUERY_GEOMETRY_BYTES];
    GIMQUERY_Put32(answer, imageable);
    GIMQUERY_Put32(answer + 4, micrometres ? leading : leading_mm);
    GIMQUERY_Put32(answer + 8, micrometres ? trailing : trailing_mm);
    // The sizes go out mainscan before subscan, the reverse of the order in which they were read.
    GIMQUERY_Put16(answer + 12, max_mainscan);
    GIMQUERY_Put16(answer + 14, max_subscan);
    GIMQUERY_Put16(answer + 16, min_mainscan);
    GIMQUERY_Put16(answer + 18, min_subscan);
    GIMQUERY_Answer(handle, answer, sizeof answer);
}

void GIMCORE_CB_QueryMultiple(u8 handle) {
    u8 dual_head = 0;
    u8 stacks = 0;
    u16 status = PRD_OptionGet(PRD_OPT_DUAL_HEAD, &dual_head);
    if (status == 0)
        status = PRD_MediaStacksMaxCountGet(&stacks);
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    // With the dual-head option off and 4 stacks the answer is {1, 4}.
    const u8 answer[2] = {static_cast<u8>(dual_head != 0 ? 2 : 1), stacks};
    GIMQUERY_Answer(handle, answer, sizeof answer);
}

void GIMCORE_CB_QueryStacks(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    // A null data pointer is treated like a failed read and reported as an internal error.
    if (WMD_RequestDataGet(handle, &data, &length) != 0 || data == nullptr) {
        WMD_CommandErrorSend(handle, GIM_ERR_INTERNAL);
        return;
    }
    // Only bytes 0 to 2 are read; any extra bytes are ignored.
    if (length < 3) {
        WMD_CommandErrorSend(handle, RIF_ERR_INVALID_PARAMETER);
        return;
    }
    u8 maximum = 0;
    u16 status = PRD_MediaStacksMaxCountGet(&maximum);
    // A stack number equal to the maximum is accepted; only a larger one gives GIM_ERR_STACKS.
    if (status == 0 && data[0] > maximum)
        status = GIM_ERR_STACKS;
    u16 max_subscan = 0;
    u16 max_mainscan = 0;
    u16 min_subscan = 0;
    u16 min_mainscan = 0;
    // If CTP has no size for this stack selection, the device-wide size is used; only a failure of
    // that fallback ends the query.
    if (status == 0 &&
        CTP_PlateSizeMaxGet(0, data[0], data[1], data[2], &max_subscan, &max_mainscan) != 0)
        status = PRD_PlateSizeMaxGet(&max_subscan, &max_mainscan);
    if (status == 0 &&
        CTP_PlateSizeMinGet(0, data[0], data[1], data[2], &min_subscan, &min_mainscan) != 0)
        status = PRD_PlateSizeMinGet(&min_subscan, &min_mainscan);
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    u8 answer[GIMQUERY_STACKS_BYTES];
    GIMQUERY_Put16(answer, max_mainscan);
    GIMQUERY_Put16(answer + 2, max_subscan);
    GIMQUERY_Put16(answer + 4, min_mainscan);
    GIMQUERY_Put16(answer + 6, min_subscan);
    GIMQUERY_Answer(handle, answer, sizeof answer);
}

// ---- Media and resolutions ----------------------------------------------------------------------

// Makes the next usable slot after the given media number current (on the head too) and
// describes it; past the last one the answer is 11 zero bytes.
void GIMCORE_CB_QueryMedia2(u8 handle) {
    u8* request = nullptr;
    u16 length = 0;
    if (WMD_RequestDataGet(handle, &request, &length) != 0) {
        WMD_CommandErrorSend(handle, GIM_ERR_INTERNAL);
        return;
    }
    // An empty request starts the search from 0.
    const u8 last = length > 0 ? request[0] : 0;
    VBS_Printf(GIMQUERY_EXPERT, "QueryMedia2: Initial Media Index = %d\n", static_cast<int>(last));
    MPI_MediaDescriptor* media = nullptr;
    u16 status = MPI_MediaDescriptorAlloc(&media);
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    // A failure here is not sent as an error; it produces the blank answer below.
    status = MPI_MediaSetFirstAvailable(last, media);
    u8* data = GIMQUERY_Buffer();
    if (data == nullptr) {
        MPI_MediaDescriptorFree(&media);
        WMD_CommandErrorSend(handle, GIM_ERR_INTERNAL);
        return;
    }
    // Zeroing first leaves bytes 1 to 4 and 8 at zero, and byte 6 at zero when there is no colour
    // text.
    std::memset(data, 0, GIMQUERY_MEDIA_BYTES);
    u16 size = GIMQUERY_MEDIA_BYTES;
    if (status != 0) {
        VBS_Printf(GIMQUERY_DEBUG, "Didn't locate another media entry (%u)\n",
                   static_cast<unsigned>(status));
        VBS_Printf(GIMQUERY_DEBUG, "Returning blank media because no more media\n");
    } else {
        VBS_Printf(GIMQUERY_EXPERT, "QueryMedia2: Returning Next Media Index = %d\n",
                   static_cast<int>(media->media_number));
        data[0] = static_cast<u8>(media->media_number);
        data[5] = GIMQUERY_MEDIA_NAME_OFFSET;
        // The type is kept to its low 5 bits and doubled, and the invert flag is added: type 3
        // inverted gives 7, and type 35 encodes the same as type 3.
        data[7] = static_cast<u8>((media->media_type & 0x1F) * 2 + (media->invert != 0 ? 1 : 0));
        data[9] = media->image_mode;
        // The name is a length-prefixed text at offset 10: the name "Alu" gives size 10 + 4 = 14.
        size = static_cast<u16>(GIMQUERY_MEDIA_NAME_OFFSET +
                                GIMQUERY_TextPut(data + GIMQUERY_MEDIA_NAME_OFFSET, media->name));
        // Byte 6 holds the colour's offset, for example 14 after "Alu". With both texts at full
        // length the answer is 10 + 33 + 33 = 76 bytes.
        if (media->colour != nullptr && media->colour[0] != '\0') {
            data[6] = static_cast<u8>(size);
            size = static_cast<u16>(size + GIMQUERY_TextPut(data + size, media->colour));
        }
    }
    // The descriptor is freed on every path after its allocation, before the buffer is sent.
    MPI_MediaDescriptorFree(&media);
    WMD_CommandResponseSend(handle, data, size);
}

void GIMCORE_CB_QueryResolution(u8 handle) {
    MPC_ResolutionModes modes = {};
    u16 status = MIC_ResolutionModesGet(&modes);
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    u8 answer[4 + 4 * GIMQUERY_RESOLUTION_PAIRS] = {};
    // Only the lowest bit of this field goes out.
    answer[0] = static_cast<u8>(modes.reserved & 1);
    GIMQUERY_Put16(answer + 1, modes.stroke_width);
    u16 pairs = 0;
    // Mode numbers are passed as u8, so at most 256 modes are queried.
    for (u16 mode = 0; mode < modes.mode_count && mode <= 0xFF; ++mode) {
        u16 dpi[2] = {};
        status = MIC_ResolutionModeGet(static_cast<u8>(mode), dpi);
        if (status != 0) {
            WMD_CommandErrorSend(handle, status);
            return;
        }
        // Modes with a zero resolution are skipped and not counted. Modes past the 50th are still
        // queried, so an error from any mode fails the whole answer.
        if (dpi[0] == 0 || dpi[1] == 0 || pairs == GIMQUERY_RESOLUTION_PAIRS)
            continue;
        GIMQUERY_Put16(answer + 4 + 4 * pairs, dpi[0]);
        GIMQUERY_Put16(answer + 6 + 4 * pairs, dpi[1]);
        ++pairs;
    }
    answer[3] = static_cast<u8>(pairs);
    // For example, 3 kept pairs give a 16-byte answer, with the count in byte 3.
    GIMQUERY_Answer(handle, answer, static_cast<u16>(4 + 4 * pairs));
}

// ---- Statistics data types and errors -----------------------------------------------------------

void GIMCORE_CB_QueryStatDataTypes(u8 handle) {
    u8* request = nullptr;
    u16 length = 0;
    if (WMD_RequestDataGet(handle, &request, &length) != 0) {
        WMD_CommandErrorSend(handle, GIM_ERR_INTERNAL);
        return;
    }
    if (length < 2) {
        WMD_CommandErrorSend(handle, RIF_ERR_INVALID_PARAMETER);
        return;
    }
    u8* data = GIMQUERY_Buffer();
    if (data == nullptr) {
        WMD_CommandErrorSend(handle, GIM_ERR_INTERNAL);
        return;
    }
    // The first two bytes are left for the count, which is written after the loop.
    u16 size = 2;
    u16 count = 0;
    char name[GIMQUERY_NAME_BYTES];
    // The index is u32, so the loop ends after index 0xFFFF instead of wrapping to 0; it starts
    // from the big-endian index in bytes 0 and 1.
    for (u32 index = static_cast<u16>(request[0] << 8 | request[1]); index <= 0xFFFF; ++index) {
        u16 name_length = 0;
        if (STA_DataTypeNameGet(static_cast<u16>(index), &name_length, name) != 0)
            break;
        // The loop stops at the first name that would not fit, so the answer holds an unbroken run
        // from the start index. Starting from 5 with names "ab" and "cde" gives count 2 and size 2
        // + 3 + 4 = 9.
        if (name_length > 0xFF || size + 1 + name_length > RIF_BUFFER_DATA_BYTES)
            break;
        data[size] = static_cast<u8>(name_length);
        std::memcpy(data + size + 1, name, name_length);
        size = static_cast<u16>(size + 1 + name_length);
        ++count;
    }
    GIMQUERY_Put16(data, count);
    WMD_CommandResponseSend(handle, data, size);
}

void GIMCORE_CB_QueryError(u8 handle) {
    u8* request = nullptr;
    u16 length = 0;
    if (WMD_RequestDataGet(handle, &request, &length) != 0) {
        WMD_CommandErrorSend(handle, GIM_ERR_INTERNAL);
        return;
    }
    if (length < 2) {
        WMD_CommandErrorSend(handle, RIF_ERR_INVALID_PARAMETER);
        return;
    }
    // The status type is the request's first two bytes, most significant first.
    const u16 type = static_cast<u16>(request[0] << 8 | request[1]);
    GimErrorRecord record = {};
    u16 status = 0;
    if (type == GIMQUERY_TYPE_IMAGE) {
        // The image type needs two more bytes, which are passed big-endian to
        // GIMCORE_ImageErrorGet.
        if (length < 4)
            status = RIF_ERR_INVALID_PARAMETER;
        else
            status = GIMCORE_ImageErrorGet(static_cast<u16>(request[2] << 8 | request[3]), &record);
    } else if (type == GIMQUERY_TYPE_CARRIAGE) {
        // The record is copied, so the answer reflects the global as it stood when the query was
        // made.
        record = g_gim_carriage_error;
    } else if (type == GIMQUERY_TYPE_DRUM) {
        record = g_gim_drum_error;
    } else if (type == GIMQUERY_TYPE_MEDIA) {
        record = g_gim_media_error;
    } else if (type == GIMQUERY_TYPE_SR) {
        record = g_gim_sr_error;
    } else if (GIMQUERY_Contains(GIMQUERY_EMPTY_ERROR_TYPES, std::size(GIMQUERY_EMPTY_ERROR_TYPES),
                                 type)) {
        record = {};
    } else if (GIMQUERY_Contains(GIMQUERY_LOCKED_TYPES, std::size(GIMQUERY_LOCKED_TYPES), type)) {
        status = GIM_ERR_DATA_LOCKED;
    } else {
        status = GIM_ERR_STATUS_TYPE;
    }
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    u8* data = GIMQUERY_Buffer();
    if (data == nullptr) {
        WMD_CommandErrorSend(handle, GIM_ERR_INTERNAL);
        return;
    }
    // size goes in as the buffer capacity, and after the build it is the length that is sent.
    u16 size = RIF_BUFFER_DATA_BYTES;
    RIF_ErrorMsgBuild(data, record.code, record.words, &size);
    WMD_ErrorQueryResponseSend(handle, 0, data, size);
}

// ---- Parameter lists ----------------------------------------------------------------------------

const u8* GIM_ParamFind(GimParamList list, u16 id) {
    // A list with no data holds no parameters.
    if (list.data == nullptr)
        return nullptr;
    u32 at = 0;
    // At least one full header must remain; trailing bytes shorter than a header end the search.
    while (at + GIMQUERY_PARAM_HEADER <= list.length) {
        const u8* entry = list.data + at;
        const u16 entry_id = static_cast<u16>(entry[0] << 8 | entry[1]);
        // An id of 0 ends the list even when bytes follow it.
        if (entry_id == 0)
            return nullptr;
        // With data 00 05 02 AA BB 00 07 01 CC and length 9, looking for id 7: entry 5 gives next
        // = 0 + 3 + 2 = 5, and entry 7 at 5 gives next = 9, which fits, so entry 7 is found.
        const u32 next = at + GIMQUERY_PARAM_HEADER + entry[2];
        if (next > list.length)
            return nullptr; // runs past the data
        // The pointer is to the entry's header; the value starts 3 bytes further on.
        if (entry_id == id)
            return entry;
        at = next;
    }
    return nullptr;
}

u16 GIM_ParamValueGet(const u8* entry, u32* value) {
    // entry must not be null, so results of GIM_ParamFind are checked before this call. Bytes 01
    // 02 03 with length 3 give 0x010203.
    const u8 length = entry[2];
    if (length < 1 || length > 4)
        return GIM_ERR_INVALID_PARAMETER;
    // On a rejected length, *value is left unchanged.
    u32 v = 0;
    for (u8 i = 0; i < length; ++i)
        v = v << 8 | entry[GIMQUERY_PARAM_HEADER + i];
    *value = v;
    return 0;
}

// Ids not found leave nullptr in their slot, and the result is always 0, so each slot must be
// checked. entries needs room for count pointers.
u16 GIM_ParamsGet(GimParamList list, u16 count, const u16* ids, const u8** entries) {
    for (u16 i = 0; i < count; ++i)
        entries[i] = GIM_ParamFind(list, ids[i]);
    return 0;
}
