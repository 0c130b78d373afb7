// The workstation's device properties: a static table of named values by numeric id, read
// with "Property Get" and written with "Property Set" (and from the console). Every value
// travels as text; a read handler writes it length-prefixed (one length byte, then the
// characters).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/lca/lca.h"
#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/prd/prd.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "head/zeh/zeh.h"
#include "host/kernel.h"
#include "media/mds/mds.h"
#include "plot/dpc/dpc.h"
#include "plot/mpc/mpc.h"
#include "product/prdctp/prdctp.h"
#include "workstation/gim/gim_ctpcore.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/gim/gim_private.h"
#include "workstation/mpi/mpi.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

namespace {

// The verbose-output ids of this file, at the expert, debug and always levels.
constexpr VbsMsgId GIMPROP_EXPERT = VBS_EXPERT | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMPROP_DEBUG = VBS_DEBUG | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMPROP_ALWAYS = VBS_ALWAYS | GIM_SUBSYSTEM_ID;

// The source name given with fatal kernel errors raised by GIMPROP_Kernel.
constexpr const char* GIMPROP_SOURCE = "Src\\GIMproperty";

// Parameter list entries of the two commands.
constexpr u16 GIMPROP_ENTRY_ID = 16;
// The index and value entries follow the id entry. The value entry's length is its third byte, and
// its characters follow it.
constexpr u16 GIMPROP_ENTRY_INDEX = 17;
constexpr u16 GIMPROP_ENTRY_VALUE = 18;

// The index of a request without one.
constexpr s32 GIMPROP_GET_NO_INDEX = -1;
// Get passes -1 and Set passes 0 when a request carries no index; only unindexed rows see these
// values.
constexpr s32 GIMPROP_SET_NO_INDEX = 0;
// The head's index of a property that has none.
constexpr u16 GIMPROP_HEAD_NO_INDEX = 0xFFFF;

// The buffer size given to every read handler; GIMPROP_TextPut then keeps at most 254 characters,
// after the length byte.
constexpr u16 GIMPROP_READ_SIZE = 255;
// Numbers are formatted into a 32-byte text; a written value is converted from a 30-byte one.
constexpr u16 GIMPROP_SCRATCH_BYTES = 32;
// The 30-byte text of a converting write handler, as used by GIMPROP_ValueNumber.
constexpr u16 GIMPROP_VALUE_BYTES = 30;
// The text of a head property access, shared by the head API and GIMPROP_HeadCall.
constexpr u16 GIMPROP_HEAD_TEXT_BYTES = 30;
// The longest value a workstation may write.
constexpr u16 GIMPROP_VALUE_MAX = GIMPROP_VALUE_BYTES;

// The ticks GIMPROP_HeadInfoGet waits for the head-info answer before it gives up with
// GIM_ERR_PROPERTY_TIMEOUT.
constexpr UNSIGNED GIMPROP_HEAD_INFO_TICKS = 700;
// The head API completes every request, at the latest with its own time-out; a head property
// wait is bounded all the same, so that the link is never held for ever.
constexpr UNSIGNED GIMPROP_HEAD_PROPERTY_TICKS = 600;

// The value answered for PROPERTY_DEFS_VERSION (id 4).
constexpr u16 GIMPROP_DEFS_VERSION = 811;
// The values answered for MAX_SEAM_RECTANGLES (41) and PROTOCOL_TIMEOUT (9900).
constexpr u32 GIMPROP_SEAM_RECTANGLES = 100;
constexpr u32 GIMPROP_PROTOCOL_TIMEOUT = 45;
// The limit ids passed to PRD_LimitGet (ids 48 and 49) and PRD_LimitCheck (id 54).
constexpr u32 GIMPROP_LIMIT_MSCAN_RESOLUTION = 25;
constexpr u32 GIMPROP_LIMIT_SSCAN_RESOLUTION = 26;
constexpr u32 GIMPROP_LIMIT_X62 = 27;
// The DPC status that ends the walk over the test pattern list.
constexpr u16 GIMPROP_DPC_PAST_END = 34301;
// The drum media kind passed to MDS_DrumStatusArgumentsMediaQuery to ask for the carrier.
constexpr u16 GIMPROP_DRUM_KIND_CARRIER = 11;
// The PRD status read as "no cassette bays", answered as 0 bays instead of an error.
constexpr u16 GIMPROP_NO_AUTOLOADER = 35707;

using GimpropRead = u16 (*)(u32 id, s32 index, u8* buffer, u16 size);
using GimpropWrite = u16 (*)(u32 id, s32 index, u16 length, const u8* value);

// One property. A nonzero `indexed` means a request must carry an index, and the head receives
// index - 1. A missing handler makes that operation fail with GIM_ERR_PROPERTY_OPERATION, naming
// the row.
struct GimpropRow {
    u32 id;
    const char* name;
    u8 indexed;
    GimpropRead read;   // none: write-only
    GimpropWrite write; // none: read-only
};

// ---- Texts --------------------------------------------------------------------------------------

// Writes a text length-prefixed, cut to what the buffer and the length byte hold.
u16 GIMPROP_TextPut(u8* buffer, u16 size, const char* text) {
    // A zero-size buffer cannot hold even the length byte.
    if (size == 0)
        return GIM_ERR_INTERNAL;
    std::size_t length = std::strlen(text);
    // room is the smaller of size - 1 and 255. For example, size 255 gives 254, so a 300-character
    // text goes out as 254 characters with a length byte of 254. No terminator is written after
    // the characters.
    const std::size_t room = size - 1u < 255u ? size - 1u : 255u;
    if (length > room)
        length = room;
    buffer[0] = static_cast<u8>(length);
    std::memcpy(buffer + 1, text, length);
    return 0;
}

// snprintf cuts the formatted text to 31 characters plus its terminator before it is
// length-prefixed.
template <class... A> u16 GIMPROP_Printf(u8* buffer, u16 size, const char* format, A... args) {
    char scratch[GIMPROP_SCRATCH_BYTES];
    std::snprintf(scratch, sizeof scratch, format, args...);
    return GIMPROP_TextPut(buffer, size, scratch);
}

// The value of a converting write handler: at most 29 characters in its 30-byte text, read as
// a signed decimal number.
s32 GIMPROP_ValueNumber(u16 length, const u8* value, char* text) {
    // At most 29 bytes are copied, so the terminator fits in the 30-byte text. strtol stops at the
    // first non-digit: "12ab" gives 12, and a value with no digits gives 0.
    const u16 n = length < GIMPROP_VALUE_BYTES - 1 ? length : GIMPROP_VALUE_BYTES - 1;
    std::memcpy(text, value, n);
    text[n] = '\0';
    return static_cast<s32>(std::strtol(text, nullptr, 10));
}

// ---- Head information and head properties -------------------------------------------------------

struct GimpropHeadInfo {
    // The request number is passed to the head API as the callback's user word, so an answer can
    // be matched to the wait it belongs to.
    u32 generation; // the request whose answer is awaited
    u16 status;
    HeadInfoRecord info;
};
GimpropHeadInfo g_gimprop_head_info;

// The completion of ZEHAPI_HeadInfo. It records the status and, on success, the record, then wakes
// the waiter.
void GIMPROP_HeadInfoDone(u16 status, uword user, const HeadInfoRecord* info) {
    // An answer that comes after its request timed out belongs to no one.
    if (static_cast<u32>(user) != g_gimprop_head_info.generation)
        return;
    g_gimprop_head_info.status = status;
    if (status == 0 && info != nullptr)
        g_gimprop_head_info.info = *info;
    NU_Release_Semaphore(&g_gim.head_info);
}

u16 GIMPROP_HeadInfoGet(HeadInfoRecord* info) {
    GimpropHeadInfo& h = g_gimprop_head_info;
    // The steps run in this order: a new generation, a semaphore reset to 0 so that an earlier
    // release cannot satisfy this wait, and only then the request.
    ++h.generation;
    NU_Reset_Semaphore(&g_gim.head_info, 0);
    h.status = 0;
    // A request that fails to start returns its status at once, and no completion is awaited.
    u16 status = ZEHAPI_HeadInfo(h.generation, GIMPROP_HeadInfoDone);
    if (status != 0)
        return status;
    const STATUS waited = NU_Obtain_Semaphore(&g_gim.head_info, GIMPROP_HEAD_INFO_TICKS);
    if (waited != NU_SUCCESS) {
        // Bumping the generation again makes a late answer to this request compare unequal, so
        // GIMPROP_HeadInfoDone drops it.
        ++h.generation;
        VBS_Printf(GIMPROP_DEBUG, waited == NU_TIMEOUT
                                      ? "HeadInfoGet timed out waiting for semaphore\n"
                                      : "HeadInfoGet failed to wait for semaphore\n");
        return GIM_ERR_PROPERTY_TIMEOUT;
    }
    // The status the completion reported, such as a head error.
    if (h.status != 0)
        return h.status;
    VBS_Printf(GIMPROP_DEBUG, "HeadInfoGet successfully retrieved head information\n");
    *info = h.info;
    return 0;
}

// One head property access. The record is shared by the caller and the head's completion and
// freed by whichever of the two is done with it last, so that a completion that comes after
// the caller gave up writes into live memory.
struct GimpropHeadCall {
    // Created with a count of 0, so the caller's wait blocks until a completion releases it.
    NU_SEMAPHORE semaphore;
    u16 status;
    u16 length;
    char text[GIMPROP_HEAD_TEXT_BYTES];
    // Starts at 1 for the caller. It is raised to 2 before the head request, and each party's
    // GIMPROP_HeadCallDrop lowers it.
    u8 users; // 2 while both the caller and the completion hold it
};

// Any kernel status other than success is fatal and causes a warm restart, reported with this
// file's source name and line.
void GIMPROP_Kernel(STATUS status, const char* text) {
    if (status != NU_SUCCESS)
        ERR_FatalErrorAt(GIM_ERR_INTERNAL, ERR_RESTART_WARM, text, GIMPROP_SOURCE, __LINE__);
}

// Allocates from the system pool, waiting as long as needed, and zeroes the record. The record
// starts with one user (the caller) and a text length of 30.
GimpropHeadCall* GIMPROP_HeadCallNew(const char* name) {
    void* area = nullptr;
    GIMPROP_Kernel(
        NU_Allocate_Memory(NUC_SystemPoolGet(), &area, sizeof(GimpropHeadCall), NU_SUSPEND),
        "ERR_NUC_NOFAIL()");
    auto* call = static_cast<GimpropHeadCall*>(area);
    std::memset(call, 0, sizeof *call);
    call->length = GIMPROP_HEAD_TEXT_BYTES;
    call->users = 1;
    GIMPROP_Kernel(NU_Create_Semaphore(&call->semaphore, name, 0, NU_FIFO), "ERR_NUC_NOFAIL()");
    return call;
}

// Whichever holder drops last deletes the semaphore and frees the memory; an earlier drop only
// lowers the count.
void GIMPROP_HeadCallDrop(GimpropHeadCall* call) {
    if (--call->users != 0)
        return;
    GIMPROP_Kernel(NU_Delete_Semaphore(&call->semaphore), "ERR_NUC_NOFAIL()");
    GIMPROP_Kernel(NU_Deallocate_Memory(call), "ERR_NUC_NOFAIL()");
}

void GIMPROP_HeadReadDone(u16 status, uword user, u32, u16, const char* value) {
    auto* call = reinterpret_cast<GimpropHeadCall*>(user);
    call->status = status;
    // The copy is skipped when the head wrote into the record's own text. Otherwise at most 29
    // characters are copied and terminated; memmove is used in case the two areas overlap.
    if (status == 0 && value != nullptr && value != call->text) {
        std::size_t n = 0;
        while (n < sizeof call->text - 1 && value[n] != '\0')
            ++n;
        std::memmove(call->text, value, n);
        call->text[n] = '\0';
    }
    // The release comes before the drop. If the caller has already timed out and dropped its
    // share, this drop frees the record.
    NU_Release_Semaphore(&call->semaphore);
    GIMPROP_HeadCallDrop(call);
}

void GIMPROP_HeadWriteDone(u16 status, uword user) {
    auto* call = reinterpret_cast<GimpropHeadCall*>(user);
    call->status = status;
    NU_Release_Semaphore(&call->semaphore);
    GIMPROP_HeadCallDrop(call);
}

// The head's index of a property: index - 1, and one value for every unindexed access.
u16 GIMPROP_HeadIndex(u32 id, s32 index);

// Starts the access (the completion then holds the record too) and waits for it.
u16 GIMPROP_HeadCallWait(GimpropHeadCall* call, u16 started) {
    // A request that did not start will get no completion, so the completion's share is dropped
    // here. The caller still drops its own share afterwards.
    if (started != 0) {
        --call->users;
        return started;
    }
    const STATUS waited = NU_Obtain_Semaphore(&call->semaphore, GIMPROP_HEAD_PROPERTY_TICKS);
    // On a timeout the completion still holds its share and frees the record when it finally
    // comes.
    if (waited == NU_TIMEOUT)
        return GIM_ERR_PROPERTY_TIMEOUT;
    GIMPROP_Kernel(waited, "ERR_NUC_NOFAIL()");
    return call->status;
}

u16 GIMPROP_HeadRead(u32 id, s32 index, u8* buffer, u16 size) {
    GimpropHeadCall* call = GIMPROP_HeadCallNew("GIMHDPR");
    // The count is raised to 2 before the head request, so a completion that runs at once cannot
    // free the record under the caller.
    ++call->users;
    const u16 started =
        ZEHAPI_PropertyRead(id, GIMPROP_HeadIndex(id, index), call->text, sizeof call->text,
                            reinterpret_cast<uword>(call), GIMPROP_HeadReadDone);
    u16 status = GIMPROP_HeadCallWait(call, started);
    if (status == 0) {
        char text[GIMPROP_HEAD_TEXT_BYTES];
        // A terminated local copy keeps GIMPROP_TextPut's strlen within the 30 bytes, even if the
        // head filled the text without a terminator.
        std::memcpy(text, call->text, sizeof text);
        text[sizeof text - 1] = '\0';
        status = GIMPROP_TextPut(buffer, size, text);
    }
    GIMPROP_HeadCallDrop(call);
    return status;
}

u16 GIMPROP_HeadWrite(u32 id, s32 index, u16 length, const u8* value) {
    GimpropHeadCall* call = GIMPROP_HeadCallNew("GIMHDPW");
    // A value longer than 30 bytes is cut to 30, and its length n is passed instead of a
    // terminator.
    const u16 n = length < sizeof call->text ? length : sizeof call->text;
    std::memcpy(call->text, value, n);
    ++call->users;
    const u16 started = ZEHAPI_PropertyWrite(id, GIMPROP_HeadIndex(id, index), call->text, n,
                                             reinterpret_cast<uword>(call), GIMPROP_HeadWriteDone);
    const u16 status = GIMPROP_HeadCallWait(call, started);
    GIMPROP_HeadCallDrop(call);
    return status;
}

// ---- Read handlers ------------------------------------------------------------------------------

u16 GIMPROP_ReadResolution(u32, s32 index, u8* buffer, u16 size) {
    u16 dpi[2] = {};
    // Indexes 1 to 256 map to resolution modes 0 to 255.
    if (index < 1 || index > 256)
        return ERR_ParamErrorCreate(GIM_ERR_INVALID_ARGUMENT, "VA_PROPERTY_INDEX");
    const u16 status = MPC_ResolutionModeGet(static_cast<u8>(index - 1), dpi);
    if (status != 0)
        return status;
    return GIMPROP_Printf(buffer, size, "%u,%u", static_cast<unsigned>(dpi[0]),
                          static_cast<unsigned>(dpi[1]));
}

// The name answered for HEAD_NAME (id 10); any type not listed is "INVALID".
const char* GIMPROP_HeadTypeName(u32 type) {
    switch (type) {
    case 0:
        return "Calvex 1";
    case 1:
        return "Calvex 1.7x";
    case 2:
        return "ADX";
    case 3:
        return "Calvex 2";
    case 5:
        return "???";
    case 254:
        return "Unknown";
    case 255:
        return "N/A";
    default:
        return "INVALID";
    }
}

u16 GIMPROP_ReadHeadInfo(u32 id, s32, u8* buffer, u16 size) {
    HeadInfoRecord info = {};
    // Each read makes one head-info request and waits for it, up to GIMPROP_HEAD_INFO_TICKS.
    const u16 status = GIMPROP_HeadInfoGet(&info);
    if (status != 0)
        return status;
    switch (id) {
    case 2:
        return GIMPROP_Printf(buffer, size, "%u.%02u.%02u",
                              static_cast<unsigned>(info.firmware_major),
                              static_cast<unsigned>(info.firmware_minor),
                              static_cast<unsigned>(info.firmware_revision));
    case 9:
        return GIMPROP_Printf(buffer, size, "%d", static_cast<int>(info.head_type));
    case 10:
        return GIMPROP_TextPut(buffer, size, GIMPROP_HeadTypeName(info.head_type));
    case 3001:
        return GIMPROP_Printf(buffer, size, "%d", static_cast<int>(info.model));
    // HEAD_MODEL_TYPE_NAME (3002): model 0 is "Standard", 1 is "X62", and anything else is
    // "INVALID".
    default:
        return GIMPROP_TextPut(buffer, size,
                               info.model == 0   ? "Standard"
                               : info.model == 1 ? "X62"
                                                 : "INVALID");
    }
}

u16 GIMPROP_ReadFirmware(u32, s32, u8* buffer, u16 size) {
    PRD_FirmwareInfo info = {};
    const u16 status = PRD_FirmwareInfoGet(&info);
    if (status != 0)
        return status;
    return GIMPROP_Printf(buffer, size, "%u.%02u.%02u", static_cast<unsigned>(info.major),
                          static_cast<unsigned>(info.minor), static_cast<unsigned>(info.revision));
}

u16 GIMPROP_ReadSerial(u32, s32, u8* buffer, u16 size) {
    char* serial = nullptr;
    const u16 status = PRD_SerialNumberGet(&serial);
    if (status != 0)
        return status;
    return GIMPROP_TextPut(buffer, size, serial != nullptr ? serial : "");
}

u16 GIMPROP_ReadXilinx(u32, s32, u8* buffer, u16 size) {
    u16 major = 0;
    u16 minor = 0;
    // When the version cannot be read, the property reads "0.00" instead of failing.
    if (MCE_LcaImageVersionGet(&major, &minor) != 0) {
        major = 0;
        minor = 0;
    }
    return GIMPROP_Printf(buffer, size, "%d.%02d", static_cast<int>(major),
                          static_cast<int>(minor));
}

u16 GIMPROP_ReadModel(u32 id, s32, u8* buffer, u16 size) {
    const char* description = nullptr;
    const char* name = nullptr;
    const u16 status = PRD_ModelNameGet(&description, &name);
    if (status != 0)
        return status;
    // DEVICE_TYPE (7) answers the description, and DEVICE_NAME (8) answers the name.
    const char* text = id == 7 ? description : name;
    return GIMPROP_TextPut(buffer, size, text != nullptr ? text : "");
}

u16 GIMPROP_ReadDrumMedia(u32 id, s32, u8* buffer, u16 size) {
    MDS_Arguments media = {};
    // With no media loaded, ids 11 and 29 to 31 read 0, but MEDIA_LOADED_INDEX (32) fails with
    // GIM_ERR_NO_MEDIA.
    const bool loaded = MDS_DrumMediaArgumentsGet(&media);
    unsigned long value = 0;
    switch (id) {
    case 11:
        value = loaded ? media.media_type : 0;
        break;
    case 29:
        // Integer division by 1000; for example, 762500 µm reads as 762.
        value = loaded ? media.mainscan_um / 1000 : 0;
        break;
    case 30:
        value = loaded ? media.subscan_um / 1000 : 0;
        break;
    case 31:
        value = loaded ? media.thickness : 0;
        break;
    default: // 32
        if (!loaded)
            return GIM_ERR_NO_MEDIA;
        // Proof carriers and proof receivers report their proof index plus one; other media report
        // media_index as it is.
        value = media.media_type == MDS_MEDIA_PROOF_CARRIER ||
                        media.media_type == MDS_MEDIA_PROOF_RECEIVER
                    ? media.proof_index + 1u
                    : media.media_index;
        break;
    }
    return GIMPROP_Printf(buffer, size, "%lu", value);
}

u16 GIMPROP_ReadCarrier(u32 id, s32, u8* buffer, u16 size) {
    MDS_Arguments carrier = {};
    u16 instance = 0;
    const u16 status =
        MDS_DrumStatusArgumentsMediaQuery(GIMPROP_DRUM_KIND_CARRIER, &carrier, &instance);
    if (status != 0)
        return status;
    // CURRENT_CARRIER_INDEX (12) answers the proof index plus one; CURRENT_CARRIER_INSTANCE (13)
    // answers the instance.
    return GIMPROP_Printf(
        buffer, size, "%lu",
        static_cast<unsigned long>(id == 12 ? carrier.proof_index + 1u : instance));
}

u16 GIMPROP_ReadDrumInstance(u32, s32, u8* buffer, u16 size) {
    u16 instance = 0;
    const u16 status = MDS_DrumMediaInstanceGet(&instance);
    if (status != 0)
        return status;
    return GIMPROP_Printf(buffer, size, "%u", static_cast<unsigned>(instance));
}

u16 GIMPROP_ReadSlotLimits(u32 id, s32, u8* buffer, u16 size) {
    // MAX_NUMBER_OF_MEDIA (43) always reads 0, without asking MPI.
    if (id == 43)
        return GIMPROP_Printf(buffer, size, "%d", 0);
    MPI_SlotLimits limits = {};
    const u16 status = MPI_SlotLimitsGet(&limits);
    if (status != 0)
        return status;
    // 34 answers the largest block, 35 the slot count, and the remaining caller, 9901, answers
    // media_count.
    const unsigned long value = id == 34   ? limits.largest_block
                                : id == 35 ? limits.slot_count
                                           : limits.media_count;
    return GIMPROP_Printf(buffer, size, "%lu", value);
}

u16 GIMPROP_ReadMedia(u32 id, s32 index, u8* buffer, u16 size) {
    char text[MPI_PARAM_TEXT_BYTES] = {};
    u16 length = sizeof text;
    // The indexed property's index is passed to MPI as it stands; the length MPI returns is not
    // used.
    const u16 status =
        MPI_MediaParamGet(static_cast<u16>(id), static_cast<u32>(index), text, &length);
    if (status != 0)
        return status;
    // Terminated at its last byte in case MPI filled the whole text.
    text[sizeof text - 1] = '\0';
    VBS_Printf(GIMPROP_EXPERT, "Media property %lu (%lu) value is '%s'\n",
               static_cast<unsigned long>(id), static_cast<unsigned long>(index), text);
    return GIMPROP_TextPut(buffer, size, text);
}

// The value goes to MPI as a terminated copy of at most 30 characters, together with its length n.
u16 GIMPROP_WriteMedia(u32 id, s32 index, u16 length, const u8* value) {
    char text[GIMPROP_VALUE_BYTES + 1] = {};
    const u16 n = length < GIMPROP_VALUE_BYTES ? length : GIMPROP_VALUE_BYTES;
    std::memcpy(text, value, n);
    const u16 status = MPI_MediaParamSet(static_cast<u16>(id), static_cast<u32>(index), text, n);
    if (status != 0)
        return status;
    VBS_Printf(GIMPROP_EXPERT, "Media property %lu (%lu) value is now '%s'\n",
               static_cast<unsigned long>(id), static_cast<unsigned long>(index), text);
    return 0;
}

// Counts the entries by asking for them one by one until DPC answers past-end. Any other error
// stops the count, and the 0xFFFF guard stops the u16 counter from wrapping.
u16 GIMPROP_TestPatternCount(u16* count) {
    for (u16 n = 0;; ++n) {
        u16 id = 0;
        const char* title = nullptr;
        const u16 status = DPC_TestPatternEntryGet(n, &id, &title);
        if (status == GIMPROP_DPC_PAST_END) {
            *count = n;
            return 0;
        }
        if (status != 0)
            return status;
        if (n == 0xFFFF)
            return GIM_ERR_INTERNAL;
    }
}

u16 GIMPROP_ReadTestPatterns(u32 id, s32 index, u8* buffer, u16 size) {
    // NUMBER_OF_TEST_PATTERNS (38) walks the whole list on every read.
    if (id == 38) {
        u16 count = 0;
        const u16 status = GIMPROP_TestPatternCount(&count);
        if (status != 0)
            return status;
        return GIMPROP_Printf(buffer, size, "%d", static_cast<int>(count));
    }
    // The one-based index covers 1 to 65536 and maps to entries 0 to 65535; TEST_PATTERN_ID (39)
    // answers the id, and TEST_PATTERN_NAME (40) the title.
    if (index < 1 || index > 0x10000)
        return ERR_ParamErrorCreate(GIM_ERR_INVALID_ARGUMENT, "Pattern Index");
    u16 pattern = 0;
    const char* title = nullptr;
    const u16 status = DPC_TestPatternEntryGet(static_cast<u16>(index - 1), &pattern, &title);
    if (status != 0)
        return status;
    if (id == 39)
        return GIMPROP_Printf(buffer, size, "%d", static_cast<int>(pattern));
    return GIMPROP_TextPut(buffer, size, title != nullptr ? title : "");
}

u16 GIMPROP_ReadFixed(u32 id, s32, u8* buffer, u16 size) {
    switch (id) {
    case 4:
        return GIMPROP_Printf(buffer, size, "%d", static_cast<int>(GIMPROP_DEFS_VERSION));
    case 41:
        return GIMPROP_Printf(buffer, size, "%lu",
                              static_cast<unsigned long>(GIMPROP_SEAM_RECTANGLES));
    default: // 9900
        return GIMPROP_Printf(buffer, size, "%lu",
                              static_cast<unsigned long>(GIMPROP_PROTOCOL_TIMEOUT));
    }
}

// The fastest drum speed the product allows for imaging.
u16 GIMPROP_ReadDrumSpeed(u32, s32, u8* buffer, u16 size) {
    u32 rpm = 0;
    const u16 status = PRD_DrumVelocityMaxGet(&rpm);
    if (status != 0)
        return status;
    return GIMPROP_Printf(buffer, size, "%lu", static_cast<unsigned long>(rpm));
}

u16 GIMPROP_ReadMediaManager(u32, s32, u8* buffer, u16 size) {
    u8 set = 0;
    // When the option cannot be read, the property reads 0; any nonzero setting reads 1.
    if (PRD_OptionGet(PRD_OPT_MEDIA_MANAGER, &set) != 0)
        set = 0;
    return GIMPROP_Printf(buffer, size, "%d", set != 0 ? 1 : 0);
}

u16 GIMPROP_ReadCrc(u32 id, s32, u8* buffer, u16 size) {
    // 45 is the input raster CRC, 46 the internal SDRAM CRC, and the remaining id, 47, the hotlink
    // CRC; the index is not used.
    const u16 crc = id == 45   ? LCA_InputRasterCrcGet()
                    : id == 46 ? LCA_SdramCrcGet()
                               : LCA_HotlinkCrcGet();
    return GIMPROP_Printf(buffer, size, "%u", static_cast<unsigned>(crc));
}

// The head an image id is assigned to: the last group entry that holds it, else head 0.
u8 GIMPROP_ImageHead(s32 image_id) {
    // Scans every group in use. A later match overwrites an earlier one, and an image_id of 0 or
    // less never matches. For example, image 7 in groups 1 and 3 gives the head of group 3's
    // entry.
    u8 head = 0;
    for (u8 g = 0; g_gim.groups != nullptr && g < g_gim.group_count; ++g) {
        const GimGroup& group = g_gim.groups[g];
        if (group.group_id == 0)
            continue;
        for (u8 i = 0; i < group.images && i < g_gim.group_images; ++i)
            if (image_id > 0 && group.image_ids[i] == image_id)
                head = group.entries[i].head_id;
    }
    return head;
}

u16 GIMPROP_WriteInputCrc(u32, s32 index, u16 length, const u8* value) {
    char text[GIMPROP_VALUE_BYTES];
    // The property index names the image whose head receives the CRC, and the value text is read
    // as a decimal number.
    const s32 crc = GIMPROP_ValueNumber(length, value, text);
    VBS_Printf(GIMPROP_EXPERT, "InputRasterCRC16Write: Ind=%d, Val=%d, buf='%-*.*s'\n",
               static_cast<int>(index), static_cast<int>(crc), static_cast<int>(std::strlen(text)),
               static_cast<int>(std::strlen(text)), text);
    return MPC_InputRasterCrcSet(GIMPROP_ImageHead(index), static_cast<u32>(crc));
}

u16 GIMPROP_ReadMediaSet(u32, s32 index, u8* buffer, u16 size) {
    MPI_MediaDescriptor* media = nullptr;
    u16 status = MPI_MediaDescriptorAlloc(&media);
    if (status != 0)
        return status;
    status = MPI_MediaSet(static_cast<u32>(index), media);
    // media_number is read before the descriptor is freed, even when MPI_MediaSet failed; the
    // descriptor is therefore freed on both paths, before the status is checked.
    const int number = media->media_number;
    MPI_MediaDescriptorFree(&media);
    if (status != 0)
        return status;
    return GIMPROP_Printf(buffer, size, "%d", number);
}

// Listed as "Stub" by GIMPROPERTY_ListPrint. It only logs the request and fails with
// GIM_ERR_PROPERTY_NOT_SUPPORTED.
u16 GIMPROP_ReadStub(u32 id, s32 index, u8*, u16) {
    VBS_Printf(GIMPROP_EXPERT, "ReadStub: %lu, %d...\n", static_cast<unsigned long>(id),
               static_cast<int>(index));
    return GIM_ERR_PROPERTY_NOT_SUPPORTED;
}

u16 GIMPROP_WriteStub(u32 id, s32 index, u16 length, const u8* value) {
    VBS_Printf(GIMPROP_EXPERT, "WriteStub: %lu, %d, \"%-*.*s\"...\n",
               static_cast<unsigned long>(id), static_cast<int>(index), static_cast<int>(length),
               static_cast<int>(length), reinterpret_cast<const char*>(value));
    return GIM_ERR_PROPERTY_NOT_SUPPORTED;
}

u16 GIMPROP_ReadProof(u32 id, s32 index, u8* buffer, u16 size) {
    // Proof indexes are one-based, so anything below 1 is refused.
    if (index < 1) {
        VBS_Printf(GIMPROP_ALWAYS,
                   "ProofParameterRead: index (%d) for property id %d cannot be less than 1\n",
                   static_cast<int>(index), static_cast<int>(id));
        return ERR_ParamErrorCreate(GIM_ERR_INVALID_ARGUMENT, "VA_PROPERTY_INDEX");
    }
    MPI_ProofType proof = {};
    // Indexes above 0xFFFF are clamped to 0xFFFF, and the rest map to index - 1.
    const u16 status =
        MPI_ProofInfoGet(static_cast<u16>(index > 0xFFFF ? 0xFFFF : index - 1), &proof);
    // An index with no proof type makes PROOF_NAME read as an empty text, while the other proof
    // properties fail with MPI's status.
    if (status == MPI_ERR_PROOF_TYPE && id == 9700)
        return GIMPROP_TextPut(buffer, size, "");
    if (status != 0)
        return status;
    long value = 0;
    switch (id) {
    case 9700: {
        char name[MPI_TEXT_BYTES + 1] = {};
        // The name is cut to MPI_TEXT_BYTES characters, in case proof.name is not terminated.
        std::snprintf(name, sizeof name, "%-.*s", static_cast<int>(MPI_TEXT_BYTES), proof.name);
        return GIMPROP_TextPut(buffer, size, name);
    }
    case 9701:
        value = proof.receiver_mainscan;
        break;
    case 9702:
        value = proof.receiver_subscan;
        break;
    case 9703:
        value = proof.receiver_thickness;
        break;
    case 9704:
        value = proof.carrier_mainscan;
        break;
    case 9705:
        value = proof.carrier_subscan;
        break;
    case 9706:
        value = proof.carrier_thickness;
        break;
    case 9707:
        // The size is scaled by 1000, the two margins are subtracted, and the result is divided
        // again. For example, a size of 500 with margins 2500 and 1500 gives (500000 - 4000) /
        // 1000 = 496.
        value = (1000L * proof.receiver_mainscan - proof.margins[0] - proof.margins[1]) / 1000;
        break;
    default: // 9708
        value = (1000L * proof.receiver_subscan - proof.margins[2] - proof.margins[3]) / 1000;
        break;
    }
    return GIMPROP_Printf(buffer, size, "%lu", static_cast<unsigned long>(value));
}

u16 GIMPROP_ReadLimit(u32 id, s32, u8* buffer, u16 size) {
    u32 value = 0;
    // 48 asks for the mainscan limit, and the remaining id, 49, for the subscan limit.
    const u16 status = PRD_LimitGet(
        id == 48 ? GIMPROP_LIMIT_MSCAN_RESOLUTION : GIMPROP_LIMIT_SSCAN_RESOLUTION, &value);
    if (status != 0)
        return status;
    return GIMPROP_Printf(buffer, size, "%ld", static_cast<long>(value));
}

u16 GIMPROP_ReadPlotValues(u32 id, s32 index, u8* buffer, u16 size) {
    switch (id) {
    case 50: {
        u8 supported = 0;
        const u16 status = MPI_StitchingSupportedGet(&supported);
        return status != 0
                   ? status
                   : GIMPROP_Printf(buffer, size, "%lu", static_cast<unsigned long>(supported));
    }
    case 52: {
        u32 overlap = 0;
        const u16 status = MPI_ScanlineOverlapGet(&overlap);
        return status != 0
                   ? status
                   : GIMPROP_Printf(buffer, size, "%lu", static_cast<unsigned long>(overlap));
    }
    case 54:
        // PIXEL_SCRUB reads 1 when the X62 limit check returns nonzero, and 0 otherwise.
        return GIMPROP_Printf(buffer, size, "%lu",
                              PRD_LimitCheck(GIMPROP_LIMIT_X62, 0) != 0 ? 1ul : 0ul);
    case 55: {
        u32 value = 0;
        // NON_IMAGED_PREPADDING takes its head from the image id given as the index.
        const u16 status = MPC_DataPathValueGet(GIMPROP_ImageHead(index), &value);
        return status != 0 ? status
                           : GIMPROP_Printf(buffer, size, "%lu", static_cast<unsigned long>(value));
    }
    default: { // 56: thousandths
        u32 rate = 0;
        const u16 status = MPC_PlotRateCompute(0, &rate);
        if (status != 0)
            return status;
        char scratch[GIMPROP_SCRATCH_BYTES];
        // The rate is formatted by UTL_Sprintf into the 32-byte scratch before being
        // length-prefixed.
        UTL_Sprintf(scratch, "%y", static_cast<s32>(rate));
        return GIMPROP_TextPut(buffer, size, scratch);
    }
    }
}

u16 GIMPROP_WriteSwaths(u32 id, s32 index, u16 length, const u8* value) {
    char text[GIMPROP_VALUE_BYTES];
    const s32 number = GIMPROP_ValueNumber(length, value, text);
    const int shown = static_cast<int>(std::strlen(text));
    // The index is an image id, mapped to its group head by GIMPROP_ImageHead.
    const u8 head = GIMPROP_ImageHead(index);
    if (id == 59) {
        VBS_Printf(GIMPROP_EXPERT, "OutputPixelsPerStrokeWrite: Ind=%lu, Val=%lu, buf='%-*.*s'\n",
                   static_cast<unsigned long>(index),
                   static_cast<unsigned long>(static_cast<u16>(number)), shown, shown, text);
        // Only OUTPUT_PIXELS_PER_STROKE (59) passes the converted number on.
        return MPC_OutputPixelsPerStrokeSet(head, static_cast<u32>(number));
    }
    VBS_Printf(GIMPROP_EXPERT,
               id == 57 ? "TotalSwathsWrite: Ind=%lu, Val=%lu, buf='%-*.*s'\n"
                        : "TotalPrepaddingWrite: Ind=%lu, Val=%lu, buf='%-*.*s'\n",
               static_cast<unsigned long>(index), static_cast<unsigned long>(number), shown, shown,
               text);
    // TOTAL_SWATHS (57) and TOTAL_PREPADDING (58) only log the number; MPC_SwathPropertyAccept
    // receives just the head.
    return MPC_SwathPropertyAccept(head);
}

// The imaged area with eight decimals, the fraction truncated.
u16 GIMPROP_ReadImagedArea(u32, s32 index, u8* buffer, u16 size) {
    u8 task = 0;
    // The index is an image id from 1 to 65535 and must belong to an image task.
    if (index < 1 || index > 0xFFFF || GIM_ImageTaskFind(static_cast<u16>(index), &task) != 0) {
        VBS_Printf(GIMPROP_ALWAYS, "PlotImagedAreaRead: ImageID=%d ( INVALID! )\n",
                   static_cast<int>(index));
        return GIM_ERR_IMAGE_ID;
    }
    MIC_ImageStatus& record = g_gim.tasks[task].status;
    // The status is read under the record's own semaphore, and the semaphore is released before
    // the area is asked for.
    NU_Obtain_Semaphore(&record.semaphore, NU_SUSPEND);
    const u16 image_status = record.status;
    NU_Release_Semaphore(&record.semaphore);
    // A status of 0 means the task holds no defined image, so the request is refused with the same
    // image id error.
    if (image_status == 0) {
        VBS_Printf(GIMPROP_ALWAYS, "PlotImagedAreaRead: ImageID %d ImageStatus is undefined\n",
                   static_cast<int>(index));
        return GIM_ERR_IMAGE_ID;
    }
    VBS_Printf(GIMPROP_EXPERT, "PlotImagedAreaRead: ImageID=%d, {Task=%d}\n",
               static_cast<int>(index), static_cast<int>(task));
    double area = 0;
    // The area comes from MPC_ImagedAreaRead, with no task passed.
    const u16 status = MPC_ImagedAreaRead(&area);
    if (status != 0)
        return status;
    return GIMPROP_ImagedAreaText(area, buffer, size);
}

u16 GIMPROP_ReadBays(u32, s32, u8* buffer, u16 size) {
    u8 bays = 0;
    const u16 status = PRD_CassetteBaysMaxCountGet(&bays);
    if (status == GIMPROP_NO_AUTOLOADER)
        bays = 0;
    else if (status != 0)
        return status;
    return GIMPROP_Printf(buffer, size, "%lu", static_cast<unsigned long>(bays));
}

// clang-format off
constexpr GimpropRow GIMPROP_TABLE[] = {
    {1, "SUPPORTED_RESOLUTIONS", 1, GIMPROP_ReadResolution, nullptr},
    {2, "HEAD_FIRMWARE_VERSION", 0, GIMPROP_ReadHeadInfo, nullptr},
    {3, "DEVICE_FIRMWARE_VERSION", 0, GIMPROP_ReadFirmware, nullptr},
    {4, "PROPERTY_DEFS_VERSION", 0, GIMPROP_ReadFixed, nullptr},
    {5, "DEVICE_SERIAL_NUMBER", 0, GIMPROP_ReadSerial, nullptr},
    {20, "DEVICE_XILINX_VERSION", 0, GIMPROP_ReadXilinx, nullptr},
    {6, "HEAD_SERIAL_NUMBER", 0, GIMPROP_HeadRead, nullptr},
    {7, "DEVICE_TYPE", 0, GIMPROP_ReadModel, nullptr},
    {8, "DEVICE_NAME", 0, GIMPROP_ReadModel, nullptr},
    {9, "HEAD_TYPE", 0, GIMPROP_ReadHeadInfo, nullptr},
    {10, "HEAD_NAME", 0, GIMPROP_ReadHeadInfo, nullptr},
    {11, "MEDIA_LOADED_STATE", 0, GIMPROP_ReadDrumMedia, nullptr},
    {12, "CURRENT_CARRIER_INDEX", 0, GIMPROP_ReadCarrier, GIMPROP_WriteStub},
    {13, "CURRENT_CARRIER_INSTANCE", 0, GIMPROP_ReadCarrier, nullptr},
    {14, "LASER_READY_TIME", 0, GIMPROP_HeadRead, nullptr},
    {15, "HEAD_READY_TIME", 0, GIMPROP_HeadRead, nullptr},
    {16, "HEAD_RESOLUTION", 0, GIMPROP_HeadRead, nullptr},
    {29, "MEDIA_LOADED_MSCAN_SIZE", 0, GIMPROP_ReadDrumMedia, nullptr},
    {30, "MEDIA_LOADED_SSCAN_SIZE", 0, GIMPROP_ReadDrumMedia, nullptr},
    {31, "MEDIA_LOADED_THICKNESS", 0, GIMPROP_ReadDrumMedia, nullptr},
    {32, "MEDIA_LOADED_INDEX", 0, GIMPROP_ReadDrumMedia, nullptr},
    {33, "MEDIA_LOADED_INSTANCE", 0, GIMPROP_ReadDrumInstance, nullptr},
    {34, "SLOT_MAX_BLOCK_SIZE", 0, GIMPROP_ReadSlotLimits, nullptr},
    {35, "NUMBER_OF_SLOTS", 0, GIMPROP_ReadSlotLimits, nullptr},
    {36, "STROKE_WIDTH", 1, GIMPROP_ReadMedia, nullptr},
    {37, "STROKE_OFFSET", 1, GIMPROP_ReadMedia, nullptr},
    {38, "NUMBER_OF_TEST_PATTERNS", 0, GIMPROP_ReadTestPatterns, nullptr},
    {39, "TEST_PATTERN_ID", 1, GIMPROP_ReadTestPatterns, nullptr},
    {40, "TEST_PATTERN_NAME", 1, GIMPROP_ReadTestPatterns, nullptr},
    {41, "MAX_SEAM_RECTANGLES", 0, GIMPROP_ReadFixed, nullptr},
    {42, "MAX_IMAGING_DRUM_SPEED", 0, GIMPROP_ReadDrumSpeed, nullptr},
    {43, "MAX_NUMBER_OF_MEDIA", 0, GIMPROP_ReadSlotLimits, nullptr},
    {44, "MEDIA_MANAGER_OPTION", 0, GIMPROP_ReadMediaManager, nullptr},
    {45, "INPUT_RASTER_CRC16", 1, GIMPROP_ReadCrc, GIMPROP_WriteInputCrc},
    {46, "INTERNAL_RASTER_CRC16", 1, GIMPROP_ReadCrc, nullptr},
    {47, "HOTLINK_RASTER_CRC16", 1, GIMPROP_ReadCrc, nullptr},
    {1000, "MEDIA_ID_BY_MIM_ID", 1, GIMPROP_ReadMediaSet, nullptr},
    {1001, "MEDIA_NAME", 1, GIMPROP_ReadMedia, GIMPROP_WriteMedia},
    {1002, "LASER_POWER", 1, GIMPROP_ReadMedia, GIMPROP_WriteMedia},
    {1003, "BEAM_SLOPE", 1, GIMPROP_ReadMedia, GIMPROP_WriteMedia},
    {1004, "BEAM_CURVE", 1, GIMPROP_ReadMedia, GIMPROP_WriteMedia},
    {1005, "SURFACE_DEPTH", 1, GIMPROP_ReadMedia, GIMPROP_WriteMedia},
    {1006, "MEDIA_COLOUR", 1, GIMPROP_ReadMedia, GIMPROP_WriteMedia},
    {1007, "SURFACE_REFLECTIVITY", 1, GIMPROP_ReadMedia, GIMPROP_WriteMedia},
    {1008, "INVERT", 1, GIMPROP_ReadMedia, GIMPROP_WriteMedia},
    {1009, "DRUM_SPEED", 1, GIMPROP_ReadMedia, GIMPROP_WriteMedia},
    {1011, "MIMId", 1, GIMPROP_ReadMedia, nullptr},
    {1012, "SURFACE_VELOCITY", 1, GIMPROP_ReadMedia, GIMPROP_WriteMedia},
    {1013, "MEDIA_TYPE", 1, GIMPROP_ReadMedia, GIMPROP_WriteMedia},
    {1017, "MEDIA_IMAGE_MODE", 1, GIMPROP_ReadMedia, GIMPROP_WriteMedia},
    {1020, "MEDIA_SUBSCAN_SCALE", 1, GIMPROP_ReadMedia, GIMPROP_WriteMedia},
    {1021, "MEDIA_MAINSCAN_SCALE", 1, GIMPROP_ReadMedia, GIMPROP_WriteMedia},
    {1022, "MEDIA_OW_PATTERN", 1, GIMPROP_ReadMedia, GIMPROP_WriteMedia},
    {1023, "MEDIA_ESCAN", 1, GIMPROP_ReadMedia, GIMPROP_WriteMedia},
    {2001, "GC_ROTATION_PIN1_PIN2", 0, GIMPROP_ReadStub, GIMPROP_WriteStub},
    {2002, "GC_ROTATION_PIN1_PIN3", 0, GIMPROP_ReadStub, GIMPROP_WriteStub},
    {2003, "GC_ROTATION_PIN1_PIN4", 0, GIMPROP_ReadStub, GIMPROP_WriteStub},
    {2004, "GC_ROTATION_PIN3_PIN4", 0, GIMPROP_ReadStub, GIMPROP_WriteStub},
    {3000, "HEAD_FOFFSET", 0, GIMPROP_HeadRead, GIMPROP_HeadWrite},
    {3001, "HEAD_MODEL_TYPE", 0, GIMPROP_ReadHeadInfo, nullptr},
    {3002, "HEAD_MODEL_TYPE_NAME", 0, GIMPROP_ReadHeadInfo, nullptr},
    {9700, "PROOF_NAME", 1, GIMPROP_ReadProof, GIMPROP_WriteStub},
    {9701, "PROOF_RECEIVER_MSCAN_SIZE", 1, GIMPROP_ReadProof, GIMPROP_WriteStub},
    {9702, "PROOF_RECEIVER_SSCAN_SIZE", 1, GIMPROP_ReadProof, GIMPROP_WriteStub},
    {9703, "PROOF_RECEIVER_THICKNESS", 1, GIMPROP_ReadProof, GIMPROP_WriteStub},
    {9704, "PROOF_CARRIER_MSCAN_SIZE", 1, GIMPROP_ReadProof, GIMPROP_WriteStub},
    {9705, "PROOF_CARRIER_SSCAN_SIZE", 1, GIMPROP_ReadProof, GIMPROP_WriteStub},
    {9706, "PROOF_CARRIER_THICKNESS", 1, GIMPROP_ReadProof, GIMPROP_WriteStub},
    {9707, "PROOF_IMAGEABLE_MSCAN_SZ", 1, GIMPROP_ReadProof, nullptr},
    {9708, "PROOF_IMAGEABLE_SSCAN_SZ", 1, GIMPROP_ReadProof, nullptr},
    {9900, "PROTOCOL_TIMEOUT", 0, GIMPROP_ReadFixed, nullptr},
    {9901, "MAX_NUMBER_OF_PROOF", 0, GIMPROP_ReadSlotLimits, nullptr},
    {48, "MSCAN_RESOLUTION_MAX", 0, GIMPROP_ReadLimit, nullptr},
    {49, "SSCAN_RESOLUTION_MAX", 0, GIMPROP_ReadLimit, nullptr},
    {50, "STICHING_SUPPORTED", 0, GIMPROP_ReadPlotValues, nullptr},
    {52, "SCANLINE_OVERLAP", 0, GIMPROP_ReadPlotValues, nullptr},
    {54, "PIXEL_SCRUB", 0, GIMPROP_ReadPlotValues, nullptr},
    {55, "NON_IMAGED_PREPADDING", 1, GIMPROP_ReadPlotValues, nullptr},
    {56, "PIXELS_AROUND_DRUM", 1, GIMPROP_ReadPlotValues, nullptr},
    {57, "TOTAL_SWATHS", 1, nullptr, GIMPROP_WriteSwaths},
    {58, "TOTAL_PREPADDING", 1, nullptr, GIMPROP_WriteSwaths},
    {59, "OUTPUT_PIXELS_PER_STROKE", 1, nullptr, GIMPROP_WriteSwaths},
    {51, "PLOT_IMAGED_AREA", 1, GIMPROP_ReadImagedArea, nullptr},
    {53, "NUMBER_OF_BAYS", 0, GIMPROP_ReadBays, nullptr},
    {0, nullptr, 0, nullptr, nullptr},
};
// clang-format on
static_assert(std::size(GIMPROP_TABLE) == 85);

// A linear search in table order that stops at the id-0 terminator, so 0 is never a property id.
// The ids are not sorted, and the first match wins.
const GimpropRow* GIMPROP_Find(u32 id) {
    for (const GimpropRow* row = GIMPROP_TABLE; row->id != 0; ++row)
        if (row->id == id)
            return row;
    return nullptr;
}

u16 GIMPROP_HeadIndex(u32 id, s32 index) {
    const GimpropRow* row = GIMPROP_Find(id);
    // Unindexed rows, and ids not in the table, send 0xFFFF to the head.
    if (row == nullptr || row->indexed == 0)
        return GIMPROP_HEAD_NO_INDEX;
    // One-based to zero-based; for example, index 1 becomes head index 0.
    return static_cast<u16>(index - 1);
}

// ---- Requests -----------------------------------------------------------------------------------

struct GimpropRequest {
    // The flags record whether the entry was present; id and index are meaningful only when their
    // flag is set.
    bool has_id;
    bool has_index;
    u32 id;
    s32 index;
    // Points at the entry's header: its length is value[2], and its characters start at value + 3.
    const u8* value; // the value entry (its header), or none
};

u16 GIMPROP_Missing(const char* what) {
    return ERR_ParamErrorCreate(GIM_ERR_MISSING_ARGUMENT, what);
}

u16 GIMPROP_Invalid(const char* what) {
    return ERR_ParamErrorCreate(GIM_ERR_INVALID_ARGUMENT, what);
}

// Reads the entries of a request. A repeated entry, or an id or index that is not a number of
// 1 to 4 bytes, is refused with 39443 naming it.
u16 GIMPROP_RequestRead(u8 handle, GimpropRequest* request) {
    u8* data = nullptr;
    u16 length = 0;
    if (WMD_RequestDataGet(handle, &data, &length) != 0)
        return GIM_ERR_INTERNAL;
    *request = {};
    const GimParamList list = {data, length};
    struct Entry {
        u16 id;
        const char* name;
    };
    const Entry entries[] = {{GIMPROP_ENTRY_ID, "VA_PROPERTY_ID"},
                             {GIMPROP_ENTRY_INDEX, "VA_PROPERTY_INDEX"},
                             {GIMPROP_ENTRY_VALUE, "VA_PROPERTY_VALUE"}};
    for (const Entry& e : entries) {
        const u8* found = GIM_ParamFind(list, e.id);
        if (found == nullptr)
            continue;
        // The offset just past the entry: its position, plus the 3-byte header, plus its length.
        // For example, an entry at offset 4 with length 2 gives 9, and only the bytes from 9 on
        // are searched for a repeat.
        const u32 after = static_cast<u32>(found - data) + 3u + found[2];
        const GimParamList rest = {data + after, static_cast<u16>(length - after)};
        if (GIM_ParamFind(rest, e.id) != nullptr)
            return GIMPROP_Invalid(e.name);
        u32 number = 0;
        if (e.id == GIMPROP_ENTRY_VALUE) {
            // The value entry is kept as it stands; its text is checked by GIMPROP_CB_PropertySet.
            request->value = found;
        } else if (GIM_ParamValueGet(found, &number) != 0) {
            return GIMPROP_Invalid(e.name);
        } else if (e.id == GIMPROP_ENTRY_ID) {
            request->has_id = true;
            request->id = number;
        } else {
            request->has_index = true;
            // A shorter value is a positive number; four bytes carry the sign.
            request->index = static_cast<s32>(number);
        }
    }
    return 0;
}

// A value a workstation may write: at most 30 printable characters.
bool GIMPROP_ValueIsText(const u8* value, u16 length) {
    // Bytes below 0x20 and 0x7F are refused; bytes above 0x7F pass. An empty value is accepted.
    if (length > GIMPROP_VALUE_MAX)
        return false;
    for (u16 i = 0; i < length; ++i)
        if (value[i] < 0x20 || value[i] == 0x7F)
            return false;
    return true;
}

} // namespace

u16 GIMPROP_ImagedAreaText(double area, u8* buffer, u16 size) {
    // NaN, negative values and values of 2^32 or more all read as 0, so the whole part always fits
    // an unsigned long.
    if (!(area >= 0) || area >= 4294967296.0)
        area = 0;
    // Scaling by 10^8 truncates the fraction to eight digits. For example, 12.5 gives 1250000000,
    // which is printed as " 12.50000000"; the whole part is padded to three characters, and the
    // fraction is zero-padded by its precision.
    const u64 scaled = static_cast<u64>(area * 100000000.0);
    const unsigned long whole = static_cast<unsigned long>(scaled / 100000000u);
    const unsigned long fraction = static_cast<unsigned long>(scaled % 100000000u);
    return GIMPROP_Printf(buffer, size, "%3lu.%.8lu", whole, fraction);
}

void GIMPROP_Initialize() {
    // Resets the head-info generation and record; the head-info semaphore is not touched.
    g_gimprop_head_info = {};
}

// The console's read path. It checks only that the id exists and is readable; the index is passed
// on unchecked.
u16 GIMPROPERTY_Read(u32 id, s32 index, u8* buffer, u16 size) {
    const GimpropRow* row = GIMPROP_Find(id);
    if (row == nullptr)
        return GIM_ERR_PROPERTY_ID;
    if (row->read == nullptr)
        return ERR_ParamErrorCreate(GIM_ERR_PROPERTY_OPERATION, row->name);
    return row->read(id, index, buffer, size);
}

// The console's write path, with no index or text checks. The value and length are swapped into
// the handler's (length, value) order.
u16 GIMPROPERTY_Write(u32 id, s32 index, const u8* value, u16 length) {
    const GimpropRow* row = GIMPROP_Find(id);
    if (row == nullptr)
        return GIM_ERR_PROPERTY_ID;
    if (row->write == nullptr)
        return ERR_ParamErrorCreate(GIM_ERR_PROPERTY_OPERATION, row->name);
    return row->write(id, index, length, value);
}

// *indexed is written only when the id exists; for an unknown id, nullptr is returned and *indexed
// is left unchanged.
const char* GIMPROPERTY_NameGet(u32 id, bool* indexed) {
    const GimpropRow* row = GIMPROP_Find(id);
    if (row == nullptr)
        return nullptr;
    *indexed = row->indexed != 0;
    return row->name;
}

void GIMPROPERTY_ListPrint(MopCmdContext c) {
    constexpr u16 CLASS = 2;
    MOP_Printf(c, CLASS, "   ID    Property Name                  Index?  Read? Write?\n");
    MOP_Printf(c, CLASS, "-------- ------------------------------ ------- ----- ------\n");
    // The rows are listed in table order, not by id; the "Stub" handlers are recognized by pointer
    // comparison.
    for (const GimpropRow* row = GIMPROP_TABLE; row->id != 0; ++row) {
        const char* read = row->read == nullptr            ? "N/A"
                           : row->read == GIMPROP_ReadStub ? "Stub"
                                                           : "Read";
        const char* write = row->write == nullptr             ? "N/A"
                            : row->write == GIMPROP_WriteStub ? "Stub"
                                                              : "Write";
        MOP_Printf(c, CLASS, "%7lu: %-30.30s %-7.7s %-5.5s %-5.5s\n",
                   static_cast<unsigned long>(row->id), row->name,
                   row->indexed != 0 ? "Indexed" : "", read, write);
    }
}

// Checks are made in this order: request entries, id present, id known, readable, and index
// presence matching the row. The first failure is answered as a command error. The read then fills
// a buffer from the RIF pool.
void GIMPROP_CB_PropertyGet(u8 handle) {
    GimpropRequest request = {};
    u16 status = GIMPROP_RequestRead(handle, &request);
    const GimpropRow* row = nullptr;
    if (status == 0 && !request.has_id) {
        VBS_Printf(GIMPROP_ALWAYS, "RCON Get Property command is missing the Property ID\n");
        status = GIMPROP_Missing("VA_PROPERTY_ID");
    }
    if (status == 0) {
        row = GIMPROP_Find(request.id);
        if (row == nullptr) {
            VBS_Printf(GIMPROP_ALWAYS, "RCON Get Property command with invalid property ID %ld\n",
                       static_cast<long>(request.id));
            status = GIM_ERR_PROPERTY_ID;
        } else if (row->read == nullptr) {
            VBS_Printf(GIMPROP_ALWAYS,
                       "RCON Get Property command attempted on Write Only property: %s\n",
                       row->name);
            status = ERR_ParamErrorCreate(GIM_ERR_PROPERTY_OPERATION, row->name);
        } else if (row->indexed != 0 && !request.has_index) {
            VBS_Printf(GIMPROP_ALWAYS, "RCON Get Property command missing index for property: %s\n",
                       row->name);
            status = GIMPROP_Missing("VA_PROPERTY_INDEX");
        } else if (row->indexed == 0 && request.has_index) {
            VBS_Printf(GIMPROP_ALWAYS,
                       "RCON Get Property received unnecessary index for property: %s\n",
                       row->name);
            status = GIMPROP_Invalid("VA_PROPERTY_INDEX");
        }
    }
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    const s32 index = request.has_index ? request.index : GIMPROP_GET_NO_INDEX;
    void* area = nullptr;
    // The buffer comes from the RIF pool. It is freed here only when the read fails, and on
    // success it is handed to WMD_CommandResponseSend.
    if (RIF_MsgMAlloc(&area) != 0) {
        WMD_CommandErrorSend(handle, GIM_ERR_INTERNAL);
        return;
    }
    if (row->indexed != 0)
        VBS_Printf(GIMPROP_DEBUG, "Reading property %s (%ld), index %ld\n", row->name,
                   static_cast<long>(row->id), static_cast<long>(index));
    else
        VBS_Printf(GIMPROP_DEBUG, "Reading property %s (%ld)\n", row->name,
                   static_cast<long>(row->id));
    u8* buffer = static_cast<u8*>(area);
    status = row->read(row->id, index, buffer, GIMPROP_READ_SIZE);
    if (status != 0) {
        RIF_MsgMFree(area);
        WMD_CommandErrorSend(handle, status);
        return;
    }
    // The response is the length byte plus the characters; for example, "1.02.03" goes out as 8
    // bytes.
    WMD_CommandResponseSend(handle, buffer, static_cast<u16>(buffer[0] + 1));
}

// Checks the same things as Get, in the same order, then also that a value is present and that it
// is at most 30 printable characters. A success is answered with an empty response.
void GIMPROP_CB_PropertySet(u8 handle) {
    GimpropRequest request = {};
    u16 status = GIMPROP_RequestRead(handle, &request);
    const GimpropRow* row = nullptr;
    if (status == 0 && !request.has_id) {
        VBS_Printf(GIMPROP_ALWAYS, "RCON Set Property command is missing the Property ID\n");
        status = GIMPROP_Missing("VA_PROPERTY_ID");
    }
    if (status == 0) {
        row = GIMPROP_Find(request.id);
        if (row == nullptr) {
            VBS_Printf(GIMPROP_ALWAYS, "RCON Set Property command with invalid property ID %ld\n",
                       static_cast<long>(request.id));
            status = GIM_ERR_PROPERTY_ID;
        } else if (row->write == nullptr) {
            VBS_Printf(GIMPROP_ALWAYS,
                       "RCON Set Property command attempted on Read Only property: %s\n",
                       row->name);
            status = ERR_ParamErrorCreate(GIM_ERR_PROPERTY_OPERATION, row->name);
        } else if (row->indexed != 0 && !request.has_index) {
            VBS_Printf(GIMPROP_ALWAYS, "RCON Set Property command missing index for property: %s\n",
                       row->name);
            status = GIMPROP_Missing("VA_PROPERTY_INDEX");
        } else if (row->indexed == 0 && request.has_index) {
            VBS_Printf(GIMPROP_ALWAYS,
                       "RCON Set Property received unnecessary index for property: %s\n",
                       row->name);
            status = GIMPROP_Invalid("VA_PROPERTY_INDEX");
        } else if (request.value == nullptr) {
            status = GIMPROP_Missing("VA_PROPERTY_VALUE");
        } else if (!GIMPROP_ValueIsText(request.value + 3, request.value[2])) {
            status = GIMPROP_Invalid("VA_PROPERTY_VALUE");
        }
    }
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    const s32 index = request.has_index ? request.index : GIMPROP_SET_NO_INDEX;
    if (row->indexed != 0)
        VBS_Printf(GIMPROP_DEBUG, "Writing property %s (%ld), index %ld\n", row->name,
                   static_cast<long>(row->id), static_cast<long>(index));
    else
        VBS_Printf(GIMPROP_DEBUG, "Writing property %s (%ld)\n", row->name,
                   static_cast<long>(row->id));
    // The handler gets the value's own length byte and characters; its text is not terminated.
    status = row->write(row->id, index, request.value[2], request.value + 3);
    if (status != 0)
        WMD_CommandErrorSend(handle, status);
    else
        WMD_CommandResponseSend(handle, nullptr, 0);
}
