// Head parameters: the host's group "ehi"; the groups that mirror the
// head's own memory, loaded from an image of that memory read in chunks and
// written back to the head when they change; the head's own reports of
// changed values; the media specifier, the search for a medium among the
// head's 16 media slots, and the current medium with its values.

#include <cstdio>
#include <cstring>

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"
#include "head/ehi/ehi_prmtab.h"

namespace {

// File name given to the fatal-error reporter together with the line, so a fatal stop names its
// source.
constexpr const char* EHIPRM_FILE = "Src\\EHIPRM";
// Group number under which EHIPRM_GroupRegister registers the three host parameters of EHIPRM_EHI.
constexpr u16 EHIPRM_GROUP_EHI = 54;
constexpr u8 EHIPRM_STORE_BBRAM = PRM_STORE_BBRAM;
constexpr u16 EHIPRM_TSTK_DEFAULT = 540;
constexpr u32 EHIPRM_BAUD_DEFAULT = 115200;
constexpr u8 EHIPRM_PROTOCOL_DEFAULT = 1;
// Rows of this group are per media slot; a change or a head report of such a row also tells
// EHIAP0_HdmParamChanged the key and slot.
constexpr u8 EHIPRM_HDM_GROUP = 2;

// clang-format off
constexpr PRM_ParameterDescriptor EHIPRM_EHI[] = {
    {EHI_KEY_TSTK,     &EHIPRM_STORE_BBRAM, PRM_TYPE_U16,  1, 1, &EHIPRM_TSTK_DEFAULT,     nullptr, nullptr, "tstk",     "minutes", nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {EHI_KEY_BAUD,     &EHIPRM_STORE_BBRAM, PRM_TYPE_U32,  1, 1, &EHIPRM_BAUD_DEFAULT,     nullptr, nullptr, "baud",     nullptr,   nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {EHI_KEY_PROTOCOL, &EHIPRM_STORE_BBRAM, PRM_TYPE_BOOL, 1, 1, &EHIPRM_PROTOCOL_DEFAULT, nullptr, nullptr, "protocol", nullptr,   nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

[[noreturn]] void EHIPRM_Fatal(const char* text, u32 line) {
    // Every fatal error here is a software error with a warm restart; the function never returns,
    // so callers need no path after it.
    ERR_FatalErrorAt(EHI_ERR_SOFTWARE, ERR_RESTART_WARM, text, EHIPRM_FILE, line);
}

// ---- The head memory image
// ------------------------------------------------------------------------ Kept as the head holds
// it: every field big-endian at its own offset, so that each is decoded at its own size.

struct EhiprmRegion {
    u8 group;
    u8 area;
    u16 stride; // bytes per record
    // Total bytes of the region's buffer; a per-slot region holds one record of stride bytes per
    // media slot, e.g. group 2 area 0 is 116 times EHI_MEDIA_SLOTS.
    u16 size;
};

// clang-format off
constexpr EhiprmRegion EHIPRM_REGIONS[] = {
    {0, 0, 62,  62},
    {0, 1, 96,  96},
    {1, 0, 16,  16},
    {1, 1, 12,  12},
    {2, 0, 116, 116 * EHI_MEDIA_SLOTS},
    {7, 0, 288, 288},
    {8, 0, 10,  10 * EHI_MEDIA_SLOTS},
};
// clang-format on

constexpr u32 EHIPRM_REGION_COUNT = sizeof EHIPRM_REGIONS / sizeof EHIPRM_REGIONS[0];
// Size of one row of g_image; it must be at least every size in EHIPRM_REGIONS, and the group 2
// region is the largest.
constexpr u16 EHIPRM_REGION_MAX = 116 * EHI_MEDIA_SLOTS;

// One buffer per region, in the order of EHIPRM_REGIONS; the block load fills it, head reports
// patch it, and values are decoded from it into the registry.
u8 g_image[EHIPRM_REGION_COUNT][EHIPRM_REGION_MAX];

// Linear search by group and area; on a hit buffer is set to the matching row of g_image, on a
// miss buffer is left untouched and null is returned.
const EhiprmRegion* EHIPRM_Region(u8 group, u8 area, u8** buffer) {
    for (u32 i = 0; i < EHIPRM_REGION_COUNT; ++i) {
        if (EHIPRM_REGIONS[i].group == group && EHIPRM_REGIONS[i].area == area) {
            *buffer = g_image[i];
            return &EHIPRM_REGIONS[i];
        }
    }
    return nullptr;
}

// The place of a map row's copy in the image; the region must exist.
u8* EHIPRM_Place(const EhiMapRow& row, u16 copy) {
    u8* buffer = nullptr;
    const EhiprmRegion* region = EHIPRM_Region(row.group, row.area, &buffer);
    if (region == nullptr) {
        EHIPRM_Fatal("Unknown parameter group requeseted from head ", __LINE__);
    }
    // Example: copy 3 of a row at offset 20 in group 2 area 0 lies 3 * 116 + 20 = 368 bytes into
    // that buffer.
    return buffer + copy * region->stride + row.offset;
}

// Big-endian 16-bit field: bytes 0x12, 0x34 give 0x1234.
u16 EHIPRM_Be16(const u8* at) {
    return static_cast<u16>(at[0] << 8 | at[1]);
}

// Most significant byte first; each byte is widened to u32 before shifting so the top byte never
// shifts inside a signed int.
u32 EHIPRM_Be32(const u8* at) {
    return static_cast<u32>(at[0]) << 24 | static_cast<u32>(at[1]) << 16 |
           static_cast<u32>(at[2]) << 8 | at[3];
}

// Key 0 marks unused map rows and never matches; with a duplicate key the earlier row wins.
const EhiMapRow* EHIPRM_RowOfKey(u16 key) {
    for (const EhiMapRow& row : EHIPRM_MAP) {
        if (row.key == key && key != 0) {
            return &row;
        }
    }
    return nullptr;
}

// Puts a map row's copy from the image into the registry, as a value the
// head holds: stored only, without range check, messages or callback.
u16 EHIPRM_ValueStore(const EhiMapRow& row, u16 copy) {
    const u8* at = EHIPRM_Place(row, copy);
    // Zeroed so the bytes after a shorter value are zero.
    u8 value[EHI_HDM_NAME_CAPACITY + 1] = {};
    u16 size = 0;
    switch (row.conversion) {
    case EHIPRM_CONVERT_COPY:
        // A 2-byte field is stored as 2 bytes, any other size is read as 4 big-endian bytes;
        // memcpy puts the decoded number in host byte order.
        if (row.size == 2) {
            const u16 word = EHIPRM_Be16(at);
            std::memcpy(value, &word, 2);
        } else {
            const u32 number = EHIPRM_Be32(at);
            std::memcpy(value, &number, 4);
        }
        size = row.size;
        break;
    // A 16-bit head field becomes a 4-byte registry value, sign-extended for a signed row: 0xFFFE
    // gives 0xFFFFFFFE (-2) signed, 65534 unsigned.
    case EHIPRM_CONVERT_WIDEN: {
        const u16 word = EHIPRM_Be16(at);
        const u32 number =
            row.is_signed ? static_cast<u32>(static_cast<s32>(static_cast<s16>(word))) : word;
        std::memcpy(value, &number, 4);
        size = 4;
        break;
    }
    default: {
        // The character is the low byte of its word; the text ends at the
        // first zero or at its length.
        u16 n = 0;
        // row.size counts characters, one per 2-byte word; copying stops at capacity minus one so
        // the terminating zero always fits.
        for (; n < row.size && n < EHI_HDM_NAME_CAPACITY - 1; ++n) {
            const u8 c = at[2 * n + 1];
            if (c == 0) {
                break;
            }
            value[n] = c;
        }
        value[n] = 0;
        // The stored size counts the terminator: "AB" gives size 3.
        size = static_cast<u16>(n + 1);
        break;
    }
    }
    // A single-copy row is a plain parameter; a row with several copies is an array and the value
    // goes to element copy.
    if (row.copies <= 1) {
        return PRM_ParameterStore(row.key, value, size);
    }
    return PRM_ElementStore(row.key, copy, 0, value, size);
}

// ---- Block load
// ----------------------------------------------------------------------------------- The rows are
// read in table order, chunk by chunk; a row goes on in the image where the previous one ended
// unless it starts a buffer of its own, and in the head's memory from offset 0 of every new record.

struct EhiprmRowBase {
    u16 image; // where the row's first chunk goes in its buffer
    u16 head;  // its offset in the head's record
};

// One base per block row, computed once at group registration and read by every chunk request and
// reception.
EhiprmRowBase g_bases[EHIPRM_BLOCK_ROWS];

// Example: a row of 2 chunks of 16 then a row of 1 chunk of 8 in the same record and buffer get
// bases (0,0) and (32,32); a next row with a new record but the same buffer gets (40,0).
void EHIPRM_BasesCompute() {
    u16 image = 0;
    u16 head = 0;
    for (u32 i = 0; i < EHIPRM_BLOCK_ROWS; ++i) {
        const EhiBlockRow& row = EHIPRM_BLOCKS[i];
        if (row.new_buffer) {
            image = 0;
        }
        // The head offset restarts at the first row, at each new buffer and whenever the record
        // changes, since every record is addressed from its own offset 0.
        if (i == 0 || row.new_buffer || row.record != EHIPRM_BLOCKS[i - 1].record) {
            head = 0;
        }
        g_bases[i] = {image, head};
        // A row covers chunks times chunk bytes, both in the image and in the head record.
        const u16 length = static_cast<u16>(row.chunk * row.chunks);
        image = static_cast<u16>(image + length);
        head = static_cast<u16>(head + length);
    }
}

// State of the single load that may run at a time: busy blocks a second load, group selects wanted
// rows, row and chunk name the next read, completion and data are handed back at the end, started
// and read time the reading and the conversion.
struct EhiprmLoad {
    u8 busy;
    u32 group;
    u32 row;
    u16 chunk;
    EhiLoadCompletion completion;
    uword data;
    u32 started;
    u32 read;
};

// Reset wholesale by EHIPRM_BlockLoad; busy is cleared only in EHIPRM_LoadEnd or when a load ends
// before its first reply.
EhiprmLoad g_load;

// EHIPRM_GROUP_ALL selects every group; otherwise only rows of the one named group are read and
// converted.
bool EHIPRM_GroupWanted(u8 group) {
    return g_load.group == EHIPRM_GROUP_ALL || g_load.group == group;
}

// Completion and data are copied out and busy cleared before the call, so the completion may start
// a new load.
void EHIPRM_LoadEnd(u16 status) {
    const EhiLoadCompletion completion = g_load.completion;
    const uword data = g_load.data;
    // Timing is printed only on success: reading from start to the last chunk, conversion from
    // then to now.
    if (status == 0) {
        const u32 converted = MCE_TimeUsecGet();
        VBS_Printf(EHI_DEBUG, "BlockLoad time = %ld ParamUpdate = %ld\n",
                   static_cast<long>(MCE_TimeElapsedCompute(g_load.started, g_load.read, false)),
                   static_cast<long>(MCE_TimeElapsedCompute(g_load.read, converted, false)));
    }
    g_load.busy = 0;
    completion(status, data);
}

// Every mapped value of the loaded groups into the registry.
u16 EHIPRM_LoadConvert() {
    // Stops at the first registry error, leaving later rows unstored; rows of groups not loaded
    // keep their old registry values.
    for (const EhiMapRow& row : EHIPRM_MAP) {
        if (row.key == 0 || !EHIPRM_GroupWanted(row.group)) {
            continue;
        }
        for (u16 copy = 0; copy < row.copies; ++copy) {
            const u16 status = EHIPRM_ValueStore(row, copy);
            if (status != 0) {
                return status;
            }
        }
    }
    return 0;
}

// Declared ahead because EHIPRM_BlockNext passes it as the reply handler.
void EHIPRM_BlockReceived(u16 status, uword context, const u8* data, u16 length);

// Sends the read of the next wanted chunk (`sent`); no chunk is left when
// every row is read. The send's status.
u16 EHIPRM_BlockNext(bool* sent) {
    *sent = false;
    // Whole rows of unwanted groups are skipped, the chunk count restarting for each.
    while (g_load.row < EHIPRM_BLOCK_ROWS && !EHIPRM_GroupWanted(EHIPRM_BLOCKS[g_load.row].group)) {
        ++g_load.row;
        g_load.chunk = 0;
    }
    if (g_load.row >= EHIPRM_BLOCK_ROWS) {
        return 0;
    }
    const EhiBlockRow& row = EHIPRM_BLOCKS[g_load.row];
    // Chunks follow each other in the head record: chunk index 2 of a 16-byte row with head base
    // 32 is read at 32 + 2 * 16 = 64.
    const u16 offset = static_cast<u16>(g_bases[g_load.row].head + g_load.chunk * row.chunk);
    *sent = true;
    // The row index goes as context, but the reply handler works from g_load instead.
    return EHIAP0_SendDataRead(row.group, row.area, row.record, row.chunk, offset, g_load.row,
                               EHIPRM_BlockReceived);
}

// Runs after each stored chunk: a send failure ends the load with that status; when no chunk is
// left the image is converted and the load ends with the conversion's status.
void EHIPRM_LoadStep() {
    bool sent = false;
    const u16 status = EHIPRM_BlockNext(&sent);
    if (status != 0) {
        EHIPRM_LoadEnd(status);
    } else if (!sent) {
        g_load.read = MCE_TimeUsecGet();
        EHIPRM_LoadEnd(EHIPRM_LoadConvert());
    }
}

// A chunk of exactly the length asked for goes into the image.
void EHIPRM_BlockReceived(u16 status, uword, const u8* data, u16 length) {
    // A reply after the load ended or past the last row is dropped.
    if (!g_load.busy || g_load.row >= EHIPRM_BLOCK_ROWS) {
        return;
    }
    const EhiBlockRow& row = EHIPRM_BLOCKS[g_load.row];
    // A successful reply of the wrong length becomes a length error and ends the load.
    if (status == 0 && length != row.chunk) {
        status = EHI_ERR_PACKET_LENGTH;
    }
    if (status != 0) {
        EHIPRM_LoadEnd(status);
        return;
    }
    u8* buffer = nullptr;
    const EhiprmRegion* region = EHIPRM_Region(row.group, row.area, &buffer);
    const u16 at = static_cast<u16>(g_bases[g_load.row].image + g_load.chunk * row.chunk);
    // The chunk must land wholly inside its region's buffer.
    if (region == nullptr || at + length > region->size) {
        EHIPRM_Fatal("Unknown parameter group requeseted from head ", __LINE__);
    }
    std::memcpy(buffer + at, data, length);
    // Moves to the next chunk, or to the next row once all its chunks are in; the next read is
    // then sent from inside this reply.
    if (++g_load.chunk >= row.chunks) {
        ++g_load.row;
        g_load.chunk = 0;
    }
    EHIPRM_LoadStep();
}

// ---- Head parameter writes
// --------------------------------------------------------------------------

// The completion a head operation named for the next write of its task.
struct EhiprmHandoff {
    // Only a change made on this same task takes the hook, so a change from another task cannot
    // consume it.
    NU_TASK* task;
    EhiStoreHook hook;
    uword record;
    // When set, the write skips the NVS control step that otherwise follows the value.
    u8 defer;
};

// Set by EHIPRM_StoreHookSet and taken, then cleared, by the first head parameter change on the
// same task.
EhiprmHandoff g_handoff;
// Read only to print a notice when an unnamed write succeeds while it is set.
u8 g_block_write; // a media data block write is going on

// One write in flight, allocated per change and freed in EHIPRM_WriteEnd; its address is the
// context of every send and reply.
struct EhiprmWrite {
    const EhiMapRow* row;
    u8 record; // copy + 1
    u32 requester;
    u32 value;
    u16 length; // bytes of a number, or words of a text
    u16 index;  // the next word of a text
    char text[EHI_HDM_NAME_CAPACITY];
    EhiStoreHook hook;
    uword hook_record;
    u8 defer;
};

// Adapter for the simulated head's request post: the hook travels as a uword and is called with
// status and record.
void EHIPRM_HookAnswer(uword record, uword status, uword hook) {
    reinterpret_cast<EhiStoreHook>(hook)(static_cast<u16>(status), record);
}

// Ends a head parameter write: a named completion hears of it once (from
// the simulated head's task when the write ended inside the change itself);
// a change nobody named has completed already for whoever made it, so only
// a failure is shown.
void EHIPRM_WriteComplete(u32, u16 status, EhiStoreHook hook, uword record, bool in_change) {
    if (hook != nullptr) {
        // A nonzero result from the post means it did not go out, so the hook is called here and
        // still hears exactly once.
        if (!in_change || EHISIM_RequestPost(record, status, reinterpret_cast<uword>(hook),
                                             EHIPRM_HookAnswer) != 0) {
            hook(status, record);
        }
        return;
    }
    if (g_block_write && status == 0) {
        VBS_Printf(EHI_SERVICE, "ERROR!  Parameter write occurred during media block write!\n");
    }
    if (status != 0) {
        ERR_ErrorMonitorPrint(status, "The head parameter write has failed");
    }
}

// Used for writes ended by a reply, never inside the change, so a named hook is called directly;
// the buffer is freed after the completion returns.
void EHIPRM_WriteEnd(EhiprmWrite* write, u16 status) {
    EHIPRM_WriteComplete(write->requester, status, write->hook, write->hook_record, false);
    if (UTL_BufferFree(write) != 0) {
        EHIPRM_Fatal("ERR_NOFAIL()", __LINE__);
    }
}

u16 EHIPRM_WriteStep(EhiprmWrite* write);

// Reply to the NVS control that follows a value write; its status ends the write.
void EHIPRM_ChecksumReply(u16 status, uword context) {
    EHIPRM_WriteEnd(reinterpret_cast<EhiprmWrite*>(context), status);
}

// A text goes one word per successful reply until length words are written; a number, or a text's
// last word, is followed by an NVS control of the row's group and area unless defer is set. Any
// failure, or a finished deferred write, ends here.
void EHIPRM_WriteReply(u16 status, uword context) {
    EhiprmWrite* write = reinterpret_cast<EhiprmWrite*>(context);
    if (status == 0 && write->row->conversion == EHIPRM_CONVERT_TEXT &&
        ++write->index < write->length) {
        status = EHIPRM_WriteStep(write);
        if (status == 0) {
            return;
        }
    } else if (status == 0 && !write->defer) {
        status = EHIAP0_SendNvsControl(write->row->group, write->row->area, context,
                                       EHIPRM_ChecksumReply);
        if (status == 0) {
            return;
        }
    }
    EHIPRM_WriteEnd(write, status);
}

// The write of the value, or of the text's next word.
u16 EHIPRM_WriteStep(EhiprmWrite* write) {
    const EhiMapRow& row = *write->row;
    if (row.conversion == EHIPRM_CONVERT_TEXT) {
        // Each character goes as a 2-byte word at offset + 2 * index, the layout EHIPRM_ValueStore
        // reads back: the third character lands at offset + 4.
        const u8 c = static_cast<u8>(write->text[write->index]);
        return EHIAP0_SendDataWrite(row.group, row.area, write->record,
                                    static_cast<u16>(row.offset + 2 * write->index), c, 2,
                                    reinterpret_cast<uword>(write), EHIPRM_WriteReply);
    }
    return EHIAP0_SendDataWrite(row.group, row.area, write->record, row.offset, write->value,
                                write->length, reinterpret_cast<uword>(write), EHIPRM_WriteReply);
}

// The changed element into the write record as the head holds it.
void EHIPRM_WriteFill(EhiprmWrite* write, const void* value, u16 element_size) {
    const EhiMapRow& row = *write->row;
    u32 number = 0;
    if (row.conversion != EHIPRM_CONVERT_TEXT) {
        // element_size picks how many bytes are read: 4 or more take 4, 2 takes 2, anything else
        // 1.
        if (element_size >= 4) {
            std::memcpy(&number, value, 4);
        } else if (element_size == 2) {
            u16 word = 0;
            std::memcpy(&word, value, 2);
            number = word;
        } else {
            number = *static_cast<const u8*>(value);
        }
    }
    switch (row.conversion) {
    case EHIPRM_CONVERT_COPY:
        write->value = number;
        // Copy writes 2 bytes only for a 2-byte field, otherwise 4.
        write->length = row.size == 2 ? 2 : 4;
        break;
    case EHIPRM_CONVERT_WIDEN:
        // Only the low 16 bits go to the head: -2 held as 0xFFFFFFFE is written as 0xFFFE.
        write->value = number & 0xFFFF;
        write->length = 2;
        break;
    default: {
        // The text's characters and, when it is shorter than its field, a
        // zero word that ends it in the head's memory.
        const char* text = static_cast<const char*>(value);
        // strnlen bounds the text by the field's character count, so a text without terminator
        // stops at row.size.
        const u16 n = static_cast<u16>(strnlen(text, row.size));
        std::memcpy(write->text, text, n);
        // Example: "ABC" in a 10-character field gives 4 words, the fourth zero from the zeroed
        // record; a 10-character text fills the field with no terminator.
        write->length = n < row.size ? static_cast<u16>(n + 1) : n;
        break;
    }
    }
}

// ---- Media slots
// ------------------------------------------------------------------------------------

struct EhiprmMedia {
    // The current medium, set by EHI_MediaSlotSet; slot picks the copy read for per-media values
    // such as stroke width and laser power.
    u8 slot;
    char name[EHI_MEDIA_NAME_SIZE];
    char colour[EHI_MEDIA_COLOUR_SIZE];
    u8 image_mode;
};

EhiprmMedia g_media;

// snprintf terminates within size, cutting a longer source.
void EHIPRM_Copy(char* destination, const char* source, std::size_t size) {
    std::snprintf(destination, size, "%s", source);
}

// The slot's name, colour and image mode; a registry error is returned.
u16 EHIPRM_SlotRead(u8 slot, char* name, char* colour, u16* image_mode) {
    // Stops at the first failing read; the image mode is read only after both texts succeed and is
    // cut to 16 bits.
    u16 status = PRM_KeyRead(EHI_KEY_HDM_NAME, slot, 0, name);
    if (status == 0) {
        status = PRM_KeyRead(EHI_KEY_HDM_COLOUR, slot, 0, colour);
    }
    if (status == 0) {
        u32 mode = 0;
        status = EHIPRM_KeyValueGet(EHI_KEY_HDM_IMODE, slot, &mode);
        *image_mode = static_cast<u16>(mode);
    }
    return status;
}

// Name and colour must match exactly; the image mode counts only when the head supports it,
// otherwise any mode matches.
bool EHIPRM_SlotMatches(const char* name, const char* colour, u16 image_mode, const char* want_name,
                        const char* want_colour, u8 want_mode) {
    return std::strcmp(name, want_name) == 0 && std::strcmp(colour, want_colour) == 0 &&
           (!EHIPRM_ImageModeSupported() || image_mode == want_mode);
}

// Texts are copied into zeroed buffers of full capacity, so the registry gets whole fields with
// zero padding; the image mode is stored only where supported.
u16 EHIPRM_SlotAdd(u8 slot, const char* name, const char* colour, u8 image_mode) {
    char name_value[EHI_HDM_NAME_CAPACITY] = {};
    char colour_value[EHI_HDM_COLOUR_CAPACITY] = {};
    EHIPRM_Copy(name_value, name, sizeof name_value);
    EHIPRM_Copy(colour_value, colour, sizeof colour_value);
    u16 status = PRM_ElementStore(EHI_KEY_HDM_NAME, slot, 0, name_value, sizeof name_value);
    if (status == 0) {
        status = PRM_ElementStore(EHI_KEY_HDM_COLOUR, slot, 0, colour_value, sizeof colour_value);
    }
    if (status == 0 && EHIPRM_ImageModeSupported()) {
        const u16 mode = image_mode;
        status = PRM_ElementStore(EHI_KEY_HDM_IMODE, slot, 0, &mode, sizeof mode);
    }
    if (status == 0) {
        VBS_Printf(EHI_DEBUG, "Adding to blank HDM slot %lu\n", static_cast<unsigned long>(slot));
    }
    return status;
}

// The search of find and find-or-add: the first slot that matches, or (when
// `add`) the first blank one, which then receives the medium.
u16 EHIPRM_SlotSearch(const char* name, const char* colour, u8 image_mode, u8* slot, bool add) {
    VBS_Printf(EHI_DEBUG, "Query for name=%s, colour=%s, imode=%lu\n", name, colour,
               static_cast<unsigned long>(image_mode));
    // An empty name neither matches nor is added.
    if (name[0] == '\0') {
        return EHI_ERR_MEDIA_NOT_FOUND;
    }
    int blank = -1;
    // One pass finds a match and notes the first slot with empty name and colour; a later match
    // wins over an earlier blank, e.g. blank at 2 and match at 5 gives 5.
    for (u8 i = 0; i < EHI_MEDIA_SLOTS; ++i) {
        char slot_name[EHI_HDM_NAME_CAPACITY] = {};
        char slot_colour[EHI_HDM_COLOUR_CAPACITY] = {};
        u16 slot_mode = 0;
        const u16 status = EHIPRM_SlotRead(i, slot_name, slot_colour, &slot_mode);
        if (status != 0) {
            return status;
        }
        if (EHIPRM_SlotMatches(slot_name, slot_colour, slot_mode, name, colour, image_mode)) {
            *slot = i;
            return 0;
        }
        if (blank < 0 && slot_name[0] == '\0' && slot_colour[0] == '\0') {
            blank = i;
        }
    }
    // Without add, or with every slot taken, the medium is not found.
    if (!add || blank < 0) {
        return EHI_ERR_MEDIA_NOT_FOUND;
    }
    const u16 status = EHIPRM_SlotAdd(static_cast<u8>(blank), name, colour, image_mode);
    if (status == 0) {
        *slot = static_cast<u8>(blank);
    }
    return status;
}

// One given slot instead of a search: a match gives 0; with add a blank slot receives the medium;
// anything else is not found.
u16 EHIPRM_SlotIndex(const char* name, const char* colour, u8 image_mode, u8 slot, bool add) {
    VBS_Printf(EHI_DEBUG, "Query for index=%lu, name=%s, colour=%s, imode=%lu\n",
               static_cast<unsigned long>(slot), name, colour,
               static_cast<unsigned long>(image_mode));
    if (slot >= EHI_MEDIA_SLOTS) {
        return EHI_ERR_MEDIA_NOT_FOUND;
    }
    char slot_name[EHI_HDM_NAME_CAPACITY] = {};
    char slot_colour[EHI_HDM_COLOUR_CAPACITY] = {};
    u16 slot_mode = 0;
    const u16 status = EHIPRM_SlotRead(slot, slot_name, slot_colour, &slot_mode);
    if (status != 0) {
        return status;
    }
    if (EHIPRM_SlotMatches(slot_name, slot_colour, slot_mode, name, colour, image_mode)) {
        return 0;
    }
    if (add && slot_name[0] == '\0' && slot_colour[0] == '\0') {
        return EHIPRM_SlotAdd(slot, name, colour, image_mode);
    }
    return EHI_ERR_MEDIA_NOT_FOUND;
}

// A value read from the head may lie outside the host's limits; it is the
// head's value all the same.
u16 EHIPRM_Read(u16 key, u16 copy, void* buffer) {
    const u16 status = PRM_KeyRead(key, copy, 0, buffer);
    // Only a range error becomes success; any other registry error is returned.
    return ERR_ParamErrorCodeGet(status) == PRM_RANGE_INVALID ? 0 : status;
}

} // namespace

// ---- Groups
// -------------------------------------------------------------------------------------------

u16 EHIPRM_GroupRegister() {
    // Block bases are computed here, so registration must come before any block load.
    EHIPRM_BasesCompute();
    return PRM_RegisterTable(EHIPRM_GROUP_EHI, "ehi", EHIPRM_EHI);
}

u16 EHIPRM_HeadGroupsRegister() {
    // A group's presence is tested by the first key of its table and a present group is skipped;
    // the first error stops the loop, leaving earlier groups registered.
    for (const EhiprmGroup& group : EHIPRM_HEAD_GROUPS) {
        const char* name = nullptr;
        if (PRM_GroupNameGet(group.table[0].key, &name) != PRM_NO_TABLE) {
            continue; // already there
        }
        const u16 status = PRM_RegisterTable(group.group, group.name, group.table);
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

void EHIPRM_HeadGroupsUnregister() {
    for (const EhiprmGroup& group : EHIPRM_HEAD_GROUPS) {
        // Each unregister status is ignored.
        PRM_UnregisterTable(group.group);
    }
}

// Stroke width and offset show in exactly one place: host keys when the stroke is not in the media
// data, per-media keys when it is. Always returns 0.
u16 EHIPRM_ParameterHidden(u16 key, u8* hide, u32) {
    const bool in_hdm = EHIPRM_StrokeInHdm();
    switch (key) {
    case EHI_KEY_SWIDTH:
    case EHI_KEY_SOFFSET:
        *hide = in_hdm ? 1 : 0;
        break;
    case EHI_KEY_HDM_SWIDTH:
    case EHI_KEY_HDM_SOFFSET:
        *hide = in_hdm ? 0 : 1;
        break;
    case EHI_KEY_HDM_IMODE:
        *hide = EHIPRM_ImageModeSupported() ? 0 : 1;
        break;
    case 425: // "humidity", from firmware 1.95 on
        *hide = EHI_Firmware195Get() ? 0 : 1;
        break;
    // These keys are hidden whatever the head reports.
    case 419:
    case 420:
    case 4707:
    case 4710:
    case 4711:
    case 4712:
    case 4713:
    case 4723:
    case 4724:
        *hide = 1;
        break;
    default:
        *hide = 0;
        break;
    }
    return 0;
}

// Read access to a region's buffer; an unknown group or area gives null and size 0.
const u8* EHIPRM_ImageGet(u8 group, u8 area, u16* size) {
    u8* buffer = nullptr;
    const EhiprmRegion* region = EHIPRM_Region(group, area, &buffer);
    if (region == nullptr) {
        *size = 0;
        return nullptr;
    }
    *size = region->size;
    return buffer;
}

// ---- Block load
// -----------------------------------------------------------------------------------

u16 EHIPRM_BlockLoad(EhiLoadCompletion completion, uword data, u32 group) {
    if (completion == nullptr) {
        EHIPRM_Fatal("Null callback pointer passed", __LINE__);
    }
    if (g_load.busy) {
        return EHI_ERR_LOAD_BUSY;
    }
    // In field order: busy, group, first row and chunk, completion, data, start time, read time
    // not yet known.
    g_load = {1, group, 0, 0, completion, data, MCE_TimeUsecGet(), 0};
    bool sent = false;
    const u16 status = EHIPRM_BlockNext(&sent);
    // A failed first send leaves nothing in flight, so the status is returned and the completion
    // never runs.
    if (status != 0) {
        g_load.busy = 0;
        return status;
    }
    if (!sent) {
        // Nothing of that group to read: convert and answer from a head task.
        g_load.read = MCE_TimeUsecGet();
        const u16 converted = EHIPRM_LoadConvert();
        g_load.busy = 0;
        // The completion thus never runs inside this call; the post's own result is returned. The
        // lambda captures nothing, so it converts to a plain function pointer.
        return EHISIM_RequestPost(converted, data, reinterpret_cast<uword>(completion),
                                  [](uword result, uword context, uword callback) {
                                      reinterpret_cast<EhiLoadCompletion>(callback)(
                                          static_cast<u16>(result), context);
                                  });
    }
    return 0;
}

// ---- Changes
// ------------------------------------------------------------------------------------------

void EHIPRM_StoreHookSet(EhiStoreHook hook, uword record, u8 defer) {
    // Records the calling task so only a change made by that task takes the hook.
    g_handoff = {NU_Current_Task_Pointer(), hook, record, defer};
}

void EHIPRM_StoreHookClear() {
    // A handoff set by another task is left in place.
    if (g_handoff.task == NU_Current_Task_Pointer()) {
        g_handoff = {};
    }
}

void EHIPRM_BlockWriteMark(u8 active) {
    g_block_write = active;
}

u16 EHIPRM_HeadParameterChanged(u16 key, void* value, u16 element_size, u16 copy, u16,
                                u32 requester) {
    EhiStoreHook hook = nullptr;
    uword record = 0;
    u8 defer = 0;
    // Taken once and cleared, so the handoff names only the first change after it was set.
    if (g_handoff.task == NU_Current_Task_Pointer() && g_handoff.hook != nullptr) {
        hook = g_handoff.hook;
        record = g_handoff.record;
        defer = g_handoff.defer;
        g_handoff = {};
    }
    // Only a head that is online with protocol 0 holds these values itself.
    if (EHI_MonitorCheckProtocol0() != 0) {
        // The change succeeds at once with no head write, and a named hook hears status 0.
        EHIPRM_WriteComplete(requester, 0, hook, record, true);
        return 0;
    }
    const EhiMapRow* row = EHIPRM_RowOfKey(key);
    // A copy beyond the row's copies is refused as unknown.
    if (row == nullptr || copy >= row->copies) {
        EHIPRM_WriteComplete(requester, EHI_ERR_PARAMETER_UNKNOWN, hook, record, true);
        return 0;
    }
    void* memory = nullptr;
    if (UTL_BufferAlloc(&memory, sizeof(EhiprmWrite), 0) != 0) {
        EHIPRM_Fatal("ERR_NOFAIL()", __LINE__);
    }
    EhiprmWrite* write = static_cast<EhiprmWrite*>(memory);
    *write = {};
    write->row = row;
    // Head records count from 1, so copy 0 is record 1.
    write->record = static_cast<u8>(copy + 1);
    write->requester = requester;
    write->hook = hook;
    write->hook_record = record;
    write->defer = defer;
    EHIPRM_WriteFill(write, value, element_size);
    if (row->group == EHIPRM_HDM_GROUP) {
        EHIAP0_HdmParamChanged(key, copy);
    }
    // Every path returns 0; a send failure is reported through the completion and the buffer
    // freed, since no reply will come.
    const u16 status = EHIPRM_WriteStep(write);
    if (status != 0) {
        EHIPRM_WriteComplete(requester, status, hook, record, true);
        UTL_BufferFree(write);
    }
    return 0;
}

u16 EHIPRM_HeadReportedChange(u8 group, u8 area, u8 record, u16 offset, const u8* value,
                              u16 length) {
    // The row is found by group, area and byte offset; the first row at that place wins.
    const EhiMapRow* row = nullptr;
    for (const EhiMapRow& candidate : EHIPRM_MAP) {
        if (candidate.group == group && candidate.area == area && candidate.offset == offset) {
            row = &candidate;
            break;
        }
    }
    if (row == nullptr || row->key == 0) {
        return EHI_ERR_PARAMETER_UNKNOWN;
    }
    // Records count from 1: one per media slot, else only the first.
    if (record < 1 || record > row->copies) {
        return EHI_ERR_PACKET_PROTOCOL;
    }
    const u16 copy = static_cast<u16>(record - 1);
    u8* at = EHIPRM_Place(*row, copy);
    // A text report carries one byte per character; each is stored as a word with zero high byte
    // and the rest of the field zeroed: "AB" in a 4-character field becomes 00 41 00 42 00 00 00
    // 00.
    if (row->conversion == EHIPRM_CONVERT_TEXT) {
        if (length < 1 || length > row->size) {
            return EHI_ERR_PACKET_PROTOCOL;
        }
        for (u16 i = 0; i < row->size; ++i) {
            at[2 * i] = 0;
            at[2 * i + 1] = i < length ? value[i] : 0;
        }
    } else {
        // A widened row is held by the head in 2 bytes, so its report must be 2 bytes though the
        // registry value is 4.
        const u16 field = row->conversion == EHIPRM_CONVERT_WIDEN ? 2 : row->size;
        if (length != field) {
            return EHI_ERR_PACKET_PROTOCOL;
        }
        // Bytes go in as reported, big-endian like the rest of the image.
        std::memcpy(at, value, length);
    }
    if (row->group == EHIPRM_HDM_GROUP) {
        EHIAP0_HdmParamChanged(row->key, copy);
    }
    // The patched image value is then stored like a loaded one, without range check or callback.
    return EHIPRM_ValueStore(*row, copy);
}

// ---- Values
// ---------------------------------------------------------------------------------------

u16 EHIPRM_KeyValueGet(u16 key, u16 copy, u32* value) {
    const PRM_ParameterDescriptor* descriptor = nullptr;
    u16 status = PRM_DescriptorGet(key, &descriptor);
    if (status != 0) {
        return status;
    }
    // Eight bytes cover the widest numeric type read here.
    u8 buffer[8] = {};
    switch (descriptor->value_type) {
    // 16-bit values become 32 bits, sign-extended for S16: 0xFFFF gives 0xFFFFFFFF.
    case PRM_TYPE_U16:
    case PRM_TYPE_S16: {
        status = EHIPRM_Read(key, copy, buffer);
        u16 word = 0;
        std::memcpy(&word, buffer, 2);
        *value = descriptor->value_type == PRM_TYPE_S16
                     ? static_cast<u32>(static_cast<s32>(static_cast<s16>(word)))
                     : word;
        return status;
    }
    case PRM_TYPE_U32:
    case PRM_TYPE_S32:
    case PRM_TYPE_FIXED:
        status = EHIPRM_Read(key, copy, buffer);
        std::memcpy(value, buffer, 4);
        return status;
    case PRM_TYPE_BOOL:
        // A bool takes only the first byte.
        status = EHIPRM_Read(key, copy, buffer);
        *value = buffer[0];
        return status;
    // Texts and other types are not numeric and give a parameter error.
    default:
        return EHI_ERR_PARAMETER;
    }
}

// Both feature flags come from one call; the stroke flag alone decides.
bool EHIPRM_StrokeInHdm() {
    u8 stroke = 0;
    u8 image_mode = 0;
    u8 scorr = 0;
    EHI_FeatureFlagsGet(&stroke, &image_mode, &scorr);
    return stroke != 0;
}

bool EHIPRM_ImageModeSupported() {
    u8 stroke = 0;
    u8 image_mode = 0;
    u8 scorr = 0;
    EHI_FeatureFlagsGet(&stroke, &image_mode, &scorr);
    return image_mode != 0;
}

// The per-media width comes from the current slot, otherwise copy 0 of the host key; the result is
// cut to 16 bits.
u16 EHI_StrokeWidthGet(u16* value) {
    u32 number = 0;
    const u16 status = EHIPRM_StrokeInHdm()
                           ? EHIPRM_KeyValueGet(EHI_KEY_HDM_SWIDTH, g_media.slot, &number)
                           : EHIPRM_KeyValueGet(EHI_KEY_SWIDTH, 0, &number);
    *value = static_cast<u16>(number);
    return status;
}

// A failed mode read returns before any power is read.
u16 EHI_MediaLaserPowerGet(u32* value) {
    u32 mode = 0;
    u16 status = EHIPRM_KeyValueGet(EHI_KEY_LSRMODE, 0, &mode);
    if (status != 0) {
        return status;
    }
    u32 power = 0;
    status = EHIPRM_KeyValueGet(EHI_KEY_HDM_WPOWERE, g_media.slot, &power);
    // The slot's enhanced power is kept unless laser mode is 0 or 3 or that power is 0; then the
    // plain write power is read instead, e.g. mode 1 with enhanced power 0 falls back.
    if (status == 0 && (mode == 0 || mode == 3 || power == 0)) {
        status = EHIPRM_KeyValueGet(EHI_KEY_HDM_WPOWER, g_media.slot, &power);
    }
    *value = power;
    return status;
}

u16 EHI_MediaLaserPowerSGet(u32* value) {
    // The current slot's value, with no fallback.
    return EHIPRM_KeyValueGet(EHI_KEY_HDM_WPOWERS, g_media.slot, value);
}

// ---- Media specifier and slots ------------------------------------------------------------------

// "name/colour/mode": the parts between the slashes (a third slash ends the
// mode); missing parts are empty. The caller's text stays as it is.
u16 EHI_MediaSpecifierParse(const char* specifier, char* name, char* colour, u8* image_mode) {
    // A working copy so slashes can be cut; a longer specifier is cut to EHI_SPECIFIER_SIZE - 1
    // characters.
    char copy[EHI_SPECIFIER_SIZE] = {};
    std::snprintf(copy, sizeof copy, "%s", specifier);
    VBS_Printf(EHI_DEBUG, "Parse media specifier = %s\n", copy);
    char* parts[3] = {copy, nullptr, nullptr};
    // Example: "Paper/Red/FM" gives "Paper", "Red" and image mode 1; "Paper" gives an empty colour
    // and mode 0; "a/b/c/d" cuts the mode to "c", which is not found.
    for (int i = 0; i < 3; ++i) {
        char* slash = parts[i] != nullptr ? std::strchr(parts[i], '/') : nullptr;
        if (slash != nullptr) {
            *slash = '\0';
            if (i < 2) {
                parts[i + 1] = slash + 1;
            }
        }
    }
    // Name and colour buffers must hold EHI_SPECIFIER_SIZE bytes.
    EHIPRM_Copy(name, parts[0], EHI_SPECIFIER_SIZE);
    EHIPRM_Copy(colour, parts[1] != nullptr ? parts[1] : "", EHI_SPECIFIER_SIZE);
    const char* mode = parts[2] != nullptr ? parts[2] : "";
    *image_mode = 0;
    if (mode[0] == '\0') {
        return 0;
    }
    // Only these two mode names give 1; any other text is not found, with name and colour already
    // filled.
    if (std::strcmp(mode, "Narrow") == 0 || std::strcmp(mode, "FM") == 0) {
        *image_mode = 1;
        return 0;
    }
    return EHI_ERR_MEDIA_NOT_FOUND;
}

u16 EHI_MediaSlotFind(const char* name, const char* colour, u8 image_mode, u8* slot) {
    // Search only; a medium not present is not added.
    return EHIPRM_SlotSearch(name, colour, image_mode, slot, false);
}

u16 EHI_MediaSlotFindOrAdd(const char* name, const char* colour, u8 image_mode, u8* slot) {
    // Adds the medium to the first blank slot when no slot matches.
    return EHIPRM_SlotSearch(name, colour, image_mode, slot, true);
}

u16 EHI_MediaSlotIndexCheck(const char* name, const char* colour, u8 image_mode, u8 slot) {
    // Checks the one slot without changing it.
    return EHIPRM_SlotIndex(name, colour, image_mode, slot, false);
}

u16 EHI_MediaSlotIndexQuery(const char* name, const char* colour, u8 image_mode, u8 slot) {
    // Checks the one slot, adding the medium there when it is blank.
    return EHIPRM_SlotIndex(name, colour, image_mode, slot, true);
}

void EHI_MediaSlotSet(u8 slot, const char* name, const char* colour, u8 image_mode) {
    VBS_Printf(EHI_DEBUG, "Set media index=%lu, name=%s, colour=%s, imode=%lu\n",
               static_cast<unsigned long>(slot), name, colour,
               static_cast<unsigned long>(image_mode));
    // Later per-media reads use this slot; name and colour are cut to the sizes of g_media's
    // fields.
    g_media.slot = slot;
    EHIPRM_Copy(g_media.name, name, sizeof g_media.name);
    EHIPRM_Copy(g_media.colour, colour, sizeof g_media.colour);
    g_media.image_mode = image_mode;
}

void EHI_CurrentMediaGet(u8* slot, char* name, char* colour, u8* image_mode) {
    *slot = g_media.slot;
    // Name and colour may be null to skip them; slot and image_mode must point somewhere.
    if (name != nullptr) {
        EHIPRM_Copy(name, g_media.name, EHI_MEDIA_NAME_SIZE);
    }
    if (colour != nullptr) {
        EHIPRM_Copy(colour, g_media.colour, EHI_MEDIA_COLOUR_SIZE);
    }
    *image_mode = g_media.image_mode;
}
