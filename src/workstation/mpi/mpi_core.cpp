// Media data blocks: with the media manager option the workstation keeps the master copy of
// every media definition and moves it to and from the device as one byte string (header,
// device section, the head's own section), in chunks that fit an RCON message. "Media Data
// Read" and "Media Data Write" are served by the task "MPICRTSK", so that the long head
// exchanges never hold the workstation link.
//
// Block, version 2 (numbers big-endian):
//   0 version, 1-2 device section offset (49), 3-4 head section offset (70), 5 head type,
//   6-7 MIMID, 8-17 head serial number, 18-37 name, 38-47 colour (its first 10 characters),
//   48 image mode; device section (21 bytes): 0 identifier 4, 1 media type, 2 invert,
//   3-4 temperature coefficient, 5-6 density, 7-10 emissions intensity, 11-12 sub-scan scale,
//   13-14 main-scan scale, 15-16 extra scanlines, 17 debris options, 18-19 pattern, 20 flags;
//   then the head's section to the end.

#include <cstring>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"
#include "host/kernel.h"
#include "workstation/mpi/mpi_private.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

namespace {

// Serves the two RCON media data commands on their own task: the registered callbacks copy each
// request into a RIF message buffer and queue it to MPICORE_Task, which answers it through WMD and
// frees the copy. A read builds the block for a MIMID into the send buffer from its slot and the
// head, keeps it while the same MIMID is read at nonzero addresses, and serves it in chunks of up
// to 235 bytes. A write collects chunks in address order into the receive buffer and, once the
// announced length is reached, checks the block against the current head and saves it into a
// chosen slot and the head. MPICORE_Init must have created the queue and task before any
// registered command is forwarded.
constexpr const char* MPICORE_SOURCE = "Src\\MPIcore";
// Command numbers registered with WMD; the queued message carries MPICORE_CMD_READ or
// MPICORE_CMD_WRITE instead.
constexpr u16 MPICORE_DATA_WRITE = 0x0543;
constexpr u16 MPICORE_DATA_READ = 0x0542;

constexpr u16 MPICORE_CMD_READ = 0;
constexpr u16 MPICORE_CMD_WRITE = 1;

constexpr UNSIGNED MPICORE_STACK_BYTES = 2048;
constexpr OPTION MPICORE_PRIORITY = 100;
// The queue holds this many one-word messages, so at most ten forwarded requests can wait;
// MPICORE_Forward refuses the next one.
constexpr UNSIGNED MPICORE_QUEUE_ENTRIES = 10;

constexpr u8 MPICORE_VERSION = 2;
constexpr u16 MPICORE_DEVICE_OFFSET = 49;
constexpr u16 MPICORE_HEAD_OFFSET = 70;
constexpr u16 MPICORE_DEVICE_BYTES = 21;
constexpr u8 MPICORE_DEVICE_ID = 4;
constexpr u16 MPICORE_SERIAL_BYTES = 10;
constexpr u16 MPICORE_NAME_BYTES = 20;
constexpr u16 MPICORE_COLOUR_BYTES = 10;
// A read answer is its 10 bytes of fields plus at most this many block bytes, 245 in all.
constexpr u16 MPICORE_CHUNK_MAX = 235;
// The chunk of a read answer starts after its 10 bytes of fields.
constexpr u16 MPICORE_READ_FIELDS = 10;
// Fields of a write request before its chunk.
constexpr u16 MPICORE_WRITE_FIELDS = 16;
// A read request's data: the 2-byte MIMID and the 4-byte start address.
constexpr u16 MPICORE_READ_REQUEST = 6;
// A write's chunk offset, its chunk length and their sum must all stay within this, the most a
// message's one-byte length field can describe.
constexpr u32 MPICORE_OFFSET_MAX = 255;
// The largest block either way: the head's section is at most this much less 70.
constexpr u32 MPICORE_BLOCK_MAX = 0xFFFF;

// One direction's block: data comes from the system pool and is kept between requests, only ever
// grown by MPICORE_BufferReserve.
struct MpicoreBuffer {
    u8* data;
    u32 size;     // bytes allocated
    u32 length;   // block length (send) or announced length (receive)
    u32 mimid;    // 0: none
    u32 received; // receive only
};

struct MpicoreState {
    NU_TASK task;
    NU_QUEUE queue;
    MpicoreBuffer send;
    MpicoreBuffer receive;
};

// Zeroed by MPICORE_Init; the send and receive buffers are used only from MPICORE_Task's loop, one
// request at a time.
MpicoreState g_mpicore;

// Any kernel status other than NU_SUCCESS is fatal with a boot restart, reported with this file's
// source name.
void MPICORE_Kernel(STATUS status, const char* text) {
    if (status != NU_SUCCESS)
        ERR_FatalErrorAt(MPI_ERR_INTERNAL, ERR_RESTART_BOOT, text, MPICORE_SOURCE, __LINE__);
}

// Big-endian reads, as the block and the RCON fields are laid out: bytes 0x01 0x31 give 305.
u16 MPICORE_Get16(const u8* p) {
    return static_cast<u16>(p[0] << 8 | p[1]);
}

u32 MPICORE_Get32(const u8* p) {
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 |
           static_cast<u32>(p[2]) << 8 | p[3];
}

// Big-endian writes matching the reads, most significant byte first.
void MPICORE_Put16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}

void MPICORE_Put32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

// Grows a buffer to at least `size` bytes (never shrinks it); a new one is filled with 0xAA.
u16 MPICORE_BufferReserve(MpicoreBuffer* buffer, u32 size) {
    // A buffer already big enough keeps its contents; growing discards them, since the old area is
    // freed before the new one is taken, and a failed allocation leaves the buffer empty with size
    // 0.
    if (buffer->data != nullptr && buffer->size >= size)
        return 0;
    if (buffer->data != nullptr) {
        NU_Deallocate_Memory(buffer->data);
        buffer->data = nullptr;
        buffer->size = 0;
    }
    // A block the pool cannot hold is refused, never waited for.
    void* area = nullptr;
    if (NU_Allocate_Memory(NUC_SystemPoolGet(), &area, size, NU_NO_SUSPEND) != NU_SUCCESS ||
        area == nullptr)
        return MPI_ERR_BUFFER_OVERFLOW;
    std::memset(area, 0xAA, size);
    buffer->data = static_cast<u8*>(area);
    buffer->size = size;
    return 0;
}

// A text field of the header: at most `width` characters, ending at its first zero byte.
void MPICORE_FieldText(const u8* field, u16 width, char* text) {
    // The text must hold width + 1 bytes; a field filled to its width has no zero byte and is
    // ended here.
    u16 n = 0;
    while (n < width && field[n] != 0)
        ++n;
    std::memcpy(text, field, n);
    text[n] = '\0';
}

// The field is zero-padded; a longer text is cut to the width with no terminator, so a
// 12-character colour keeps its first 10.
void MPICORE_FieldPut(u8* field, u16 width, const char* text) {
    std::memset(field, 0, width);
    const std::size_t n = std::strlen(text);
    std::memcpy(field, text, n < width ? n : width);
}

// A slot matches a block's name, image mode and colour, the colour on the characters the block
// carries (a longer colour is cut to them in the block).
bool MPICORE_SlotMatches(u16 slot, const char* name, const char* colour, u8 image_mode) {
    const MPI_MediaSlot& s = MPIMEDIA_Slots[slot];
    // The first 10 colour characters must agree, and unless the block's colour fills all 10 the
    // whole colours must be equal; a slot colour of 11 characters matches a block colour made of
    // its first 10, but a 4-character block colour must equal the slot's exactly.
    return s.name[0] != '\0' && std::strcmp(s.name, name) == 0 && s.image_mode == image_mode &&
           std::strncmp(s.colour, colour, MPICORE_COLOUR_BYTES) == 0 &&
           (std::strlen(colour) == MPICORE_COLOUR_BYTES || std::strcmp(s.colour, colour) == 0);
}

bool MPICORE_SlotFindByName(const char* name, const char* colour, u8 image_mode, u16* slot) {
    // Slots are tried in index order and the first match wins.
    for (u16 s = 0; s < MPI_SLOTS; ++s) {
        if (MPICORE_SlotMatches(s, name, colour, image_mode)) {
            *slot = s;
            return true;
        }
    }
    return false;
}

// ---- Building a block ---------------------------------------------------------------------------

u16 MPICORE_DataBlockHeaderBuild(u8* block, u32 mimid, u16* slot) {
    VBS_Printf(MPI_DEBUG, "Creating Data block header\n");
    char name[MPI_TEXT_BYTES] = {};
    char colour[MPI_TEXT_BYTES] = {};
    u8 image_mode = 0;
    // The slot's names and image mode are read by MIMID, then the same MIMID is resolved to the
    // slot index that the device and head sections need.
    u16 status = MPIMEDIA_SlotNamesGet(mimid, nullptr, name, sizeof name, colour, sizeof colour,
                                       &image_mode);
    if (status == 0)
        status = MPIMEDIA_SlotFind(mimid, slot);
    if (status != 0)
        return status;
    char serial[MPI_TEXT_BYTES] = {};
    u32 head_type = 0;
    status = MPIHEAD_HeadInfoGet(serial, &head_type, nullptr);
    if (status != 0)
        return status;
    // The whole header up to the head section is zeroed first, so unused bytes and the device
    // section start as 0.
    std::memset(block, 0, MPICORE_HEAD_OFFSET);
    block[0] = MPICORE_VERSION;
    MPICORE_Put16(block + 1, MPICORE_DEVICE_OFFSET);
    MPICORE_Put16(block + 3, MPICORE_HEAD_OFFSET);
    block[5] = static_cast<u8>(head_type);
    // The MIMID is stored in 16 bits, so only its low half reaches the block.
    MPICORE_Put16(block + 6, static_cast<u16>(mimid));
    MPICORE_FieldPut(block + 8, MPICORE_SERIAL_BYTES, serial);
    MPICORE_FieldPut(block + 18, MPICORE_NAME_BYTES, name);
    MPICORE_FieldPut(block + 38, MPICORE_COLOUR_BYTES, colour);
    block[48] = image_mode;
    return 0;
}

void MPICORE_DeviceSectionPut(u8* d, const MPI_MediaDescriptor& m) {
    d[0] = MPICORE_DEVICE_ID;
    d[1] = static_cast<u8>(m.media_type);
    d[2] = m.invert;
    // Signed values are written as their two's-complement bit patterns and read back as signed by
    // MPICORE_DeviceSectionGet.
    MPICORE_Put16(d + 3, static_cast<u16>(m.temp_coeff));
    MPICORE_Put16(d + 5, m.density);
    MPICORE_Put32(d + 7, static_cast<u32>(m.emissions_intensity));
    MPICORE_Put16(d + 11, static_cast<u16>(m.subscan_scale));
    MPICORE_Put16(d + 13, static_cast<u16>(m.mainscan_scale));
    MPICORE_Put16(d + 15, m.extra_scanlines);
    d[17] = static_cast<u8>(m.debris_options);
    MPICORE_Put16(d + 18, m.pattern_id);
    d[20] = static_cast<u8>(m.flags);
}

void MPICORE_DeviceSectionGet(const u8* d, MPI_MediaDescriptor* m) {
    m->media_type = d[1];
    m->invert = d[2];
    m->temp_coeff = static_cast<s16>(MPICORE_Get16(d + 3));
    m->density = MPICORE_Get16(d + 5);
    m->emissions_intensity = static_cast<s32>(MPICORE_Get32(d + 7));
    m->subscan_scale = static_cast<s16>(MPICORE_Get16(d + 11));
    m->mainscan_scale = static_cast<s16>(MPICORE_Get16(d + 13));
    m->extra_scanlines = MPICORE_Get16(d + 15);
    m->debris_options = d[17];
    m->pattern_id = MPICORE_Get16(d + 18);
    m->flags = d[20];
    // The air-jet margins are not in the block, so a distributed descriptor always gets 0 for
    // them.
    m->airjet_margin_home = 0;
    m->airjet_margin_away = 0;
}

u16 MPICORE_DataBlockBuild(u32 mimid) {
    MpicoreBuffer& send = g_mpicore.send;
    // Clearing the cached MIMID and length first means a failed build leaves no block to serve,
    // and the next read rebuilds it.
    send.mimid = 0;
    send.length = 0;
    u32 head_size = 0;
    u16 status = MPIHEAD_HeadInfoGet(nullptr, nullptr, &head_size);
    if (status != 0)
        return status;
    // A head block that would push the total past 0xFFFF is refused before any memory is taken.
    if (head_size > MPICORE_BLOCK_MAX - MPICORE_HEAD_OFFSET)
        return MPI_ERR_BUFFER_OVERFLOW;
    status = MPICORE_BufferReserve(&send, MPICORE_HEAD_OFFSET + head_size);
    if (status != 0)
        return status;
    u16 slot = 0;
    status = MPICORE_DataBlockHeaderBuild(send.data, mimid, &slot);
    if (status != 0)
        return status;
    VBS_Printf(MPI_DEBUG, "Creating Device media data block section\n");
    MPI_MediaDescriptor* media = nullptr;
    // The descriptor is needed only to fill the device section and goes back to the pool whether
    // or not filling succeeded.
    status = MPI_MediaDescriptorAlloc(&media);
    if (status != 0)
        return status;
    status = MPIMEDIA_SlotDescriptorFill(slot, media);
    if (status == 0)
        MPICORE_DeviceSectionPut(send.data + MPICORE_DEVICE_OFFSET, *media);
    MPI_MediaDescriptorFree(&media);
    if (status != 0)
        return status;
    u16 head_length = static_cast<u16>(head_size);
    // The head gets its section's capacity in head_length and writes back the bytes it used, which
    // set the block length: 400 used bytes give a 470-byte block.
    status = MPIHEAD_DataBlockRead(slot, send.data + MPICORE_HEAD_OFFSET, &head_length);
    if (status != 0)
        return status;
    send.mimid = mimid;
    send.length = MPICORE_HEAD_OFFSET + head_length;
    return 0;
}

// ---- Distributing a received block --------------------------------------------------------------

u16 MPICORE_DataBlockCheck(const u8* block) {
    // A received block is accepted only for the current head: version, the first 10 characters of
    // the serial number and the low byte of the head type must all match.
    if (block[0] != MPICORE_VERSION) {
        VBS_Printf(MPI_DEBUG, "Packet version of %d is invalid\n", static_cast<int>(block[0]));
        return MPI_ERR_BAD_BLOCK;
    }
    char serial[MPI_TEXT_BYTES] = {};
    u32 head_type = 0;
    const u16 status = MPIHEAD_HeadInfoGet(serial, &head_type, nullptr);
    if (status != 0)
        return status;
    char received[MPICORE_SERIAL_BYTES + 1] = {};
    MPICORE_FieldText(block + 8, MPICORE_SERIAL_BYTES, received);
    if (std::strncmp(received, serial, MPICORE_SERIAL_BYTES) != 0) {
        VBS_Printf(MPI_DEBUG, "Head serial numbers don't match\n");
        return MPI_ERR_BAD_BLOCK;
    }
    if (block[5] != static_cast<u8>(head_type)) {
        VBS_Printf(MPI_DEBUG, "Head Types don't match\n");
        return MPI_ERR_BAD_BLOCK;
    }
    return 0;
}

// No other named slot may hold the MIMID that a slot is about to take.
u16 MPICORE_MimidFree(u16 slot, u32 mimid) {
    // Only named slots count and the chosen slot itself is skipped; the error carries the
    // one-based slot number.
    for (u16 s = 0; s < MPI_SLOTS; ++s)
        if (s != slot && MPIMEDIA_Slots[s].name[0] != '\0' && MPIMEDIA_Slots[s].mimid == mimid)
            return ERR_ParamErrorCreate(MPI_ERR_MIMID_IN_USE, mimid, static_cast<u32>(s + 1));
    return 0;
}

u16 MPICORE_SlotChoose(u32 mimid, const char* name, const char* colour, u8 image_mode, u16* slot) {
    u16 by_mimid = 0;
    u16 by_name = 0;
    // Both lookups are made first; a MIMID already in use is then accepted only for the slot that
    // also matches by name, colour and image mode, a name match alone reuses that slot, and with
    // neither MPIMEDIA_FreeSlotChoose picks one.
    const bool named = MPICORE_SlotFindByName(name, colour, image_mode, &by_name);
    if (MPIMEDIA_SlotFind(mimid, &by_mimid) == 0) {
        VBS_Printf(MPI_DEBUG, "Found existing slot with matching MIMID\n");
        // For example, MIMID 12 held by slot 3 while the name matches slot 5, or no slot, is
        // refused with slot number 4.
        if (!named || by_name != by_mimid)
            return ERR_ParamErrorCreate(MPI_ERR_MIMID_IN_USE, mimid,
                                        static_cast<u32>(by_mimid + 1));
        *slot = by_mimid;
    } else if (named) {
        VBS_Printf(MPI_DEBUG, "Found existing slot with matching name, colour and image mode\n");
        *slot = by_name;
    } else {
        VBS_Printf(MPI_DEBUG, "Selecting least recently used slot\n");
        const u16 status = MPIMEDIA_FreeSlotChoose(slot);
        if (status != 0)
            return status;
    }
    // A slot reused by name or freshly chosen must not take a MIMID that another named slot holds.
    const u16 status = MPICORE_MimidFree(*slot, mimid);
    if (status != 0)
        return status;
    VBS_Printf(MPI_DEBUG, "Using slot number %d for new media entry\n", static_cast<int>(*slot));
    return 0;
}

u16 MPICORE_DataBlockDistribute(const u8* block, u32 length) {
    // The length must cover the 70-byte header before any header byte past the version is read.
    if (length < MPICORE_HEAD_OFFSET || block[0] != MPICORE_VERSION)
        return MPI_ERR_BAD_BLOCK;
    // The section offsets are taken from the block itself, so a sender may place the sections
    // elsewhere as long as they pass the checks below.
    const u16 device = MPICORE_Get16(block + 1);
    const u16 head = MPICORE_Get16(block + 3);
    // Both sections lie after the header and inside the block.
    if (device < MPICORE_DEVICE_OFFSET ||
        static_cast<u32>(device) + MPICORE_DEVICE_BYTES > length || head < MPICORE_DEVICE_OFFSET ||
        head > length)
        return MPI_ERR_BAD_BLOCK;
    u16 status = MPICORE_DataBlockCheck(block);
    if (status != 0)
        return status;
    const u32 mimid = MPICORE_Get16(block + 6);
    char name[MPICORE_NAME_BYTES + 1] = {};
    char colour[MPI_TEXT_BYTES] = {};
    MPICORE_FieldText(block + 18, MPICORE_NAME_BYTES, name);
    MPICORE_FieldText(block + 38, MPICORE_COLOUR_BYTES, colour);
    const u8 image_mode = block[48];
    // An empty name, or one too long for a slot's text and its terminator, makes the block
    // unusable.
    if (name[0] == '\0' || std::strlen(name) >= MPI_TEXT_BYTES)
        return MPI_ERR_BAD_BLOCK;
    u16 slot = 0;
    status = MPICORE_SlotChoose(mimid, name, colour, image_mode, &slot);
    if (status != 0)
        return status;
    // A slot whose longer colour the block carries cut keeps its own.
    if (MPICORE_SlotMatches(slot, name, colour, image_mode))
        std::strcpy(colour, MPIMEDIA_Slots[slot].colour);
    const u8* section = block + device;
    // The device section must begin with its identifier 4 at the offset the header gives.
    if (section[0] != MPICORE_DEVICE_ID)
        return MPI_ERR_BAD_BLOCK;
    MPI_MediaDescriptor* media = nullptr;
    status = MPI_MediaDescriptorAlloc(&media);
    if (status != 0)
        return status;
    *media = MPI_MediaDescriptor{};
    // The descriptor's texts point at the local name and colour arrays, which outlive it because
    // it is freed before this function returns.
    media->media_number = static_cast<u16>(slot + 1);
    media->mimid = mimid;
    media->name = name;
    media->colour = colour;
    media->image_mode = image_mode;
    VBS_Printf(MPI_DEBUG, "Distributing Device media data\n");
    MPICORE_DeviceSectionGet(section, media);
    // The head section is written only after the slot has been saved, and its length is whatever
    // follows the head offset, which is zero when the offset equals the block length.
    status = MPIMEDIA_SlotSave(slot, media);
    if (status == 0) {
        VBS_Printf(MPI_DEBUG, "Distributing Head media data\n");
        status = MPIHEAD_DataBlockWrite(media, block + head, static_cast<u16>(length - head));
    }
    MPI_MediaDescriptorFree(&media);
    return status;
}

// ---- The two commands ---------------------------------------------------------------------------

void MPICORE_Answer(u8 handle, const u8* data, u16 length) {
    void* area = nullptr;
    // The answer is copied into a RIF message buffer; without one the command gets an internal
    // error instead of its data.
    if (RIF_MsgMAlloc(&area) != 0 || area == nullptr) {
        VBS_Printf(MPI_ALWAYS, "NULL pointer detected. (Line %d, %s)\n", __LINE__, MPICORE_SOURCE);
        WMD_CommandErrorSend(handle, MPI_ERR_INTERNAL);
        return;
    }
    std::memcpy(area, data, length);
    WMD_CommandResponseSend(handle, area, length);
}

// `request` is a copy of the whole RCON message (header included).
void MPICORE_DataBlockRead(u8 handle, const u8* request) {
    // request[0] is the message's length byte; the data after the header must hold at least the
    // MIMID and the address.
    const u16 data_length = static_cast<u16>(request[0] - 7);
    if (data_length < MPICORE_READ_REQUEST) {
        WMD_CommandErrorSend(handle, RIF_ERR_INVALID_PARAMETER);
        return;
    }
    const u8* data = request + RIF_BUFFER_HEADER_BYTES;
    const u32 mimid = MPICORE_Get16(data);
    const u32 address = MPICORE_Get32(data + 2);
    VBS_Printf(MPI_DEBUG, "Read media data block: MIMID=%ld, Address=%ld\n",
               static_cast<long>(mimid), static_cast<long>(address));
    if (mimid == 0) {
        WMD_CommandErrorSend(handle, MPI_ERR_MIMID_RANGE);
        return;
    }
    MpicoreBuffer& send = g_mpicore.send;
    // A new MIMID, or address 0 starting a fresh read, rebuilds the block; later addresses for the
    // same MIMID are served from the cached copy.
    if (mimid != send.mimid || address == 0) {
        VBS_Printf(MPI_DEBUG, "Rebuilding data block\n");
        const u16 status = MPICORE_DataBlockBuild(mimid);
        if (status != 0) {
            WMD_CommandErrorSend(handle, status);
            return;
        }
    }
    // Every chunk served lies inside the block.
    if (address >= send.length) {
        WMD_CommandErrorSend(handle, MPI_ERR_BAD_BLOCK);
        return;
    }
    // For example, a 300-byte block is served as 235 bytes from address 0 and 65 bytes from
    // address 235, and address 300 is refused.
    u32 chunk = send.length - address;
    if (chunk > MPICORE_CHUNK_MAX)
        chunk = MPICORE_CHUNK_MAX;
    u8 answer[MPICORE_READ_FIELDS + MPICORE_CHUNK_MAX];
    // The answer fields are the chunk length, the whole block length and the offset at which the
    // chunk starts in the answer.
    MPICORE_Put32(answer, chunk);
    MPICORE_Put32(answer + 4, send.length);
    MPICORE_Put16(answer + 8, MPICORE_READ_FIELDS);
    std::memcpy(answer + MPICORE_READ_FIELDS, send.data + address, chunk);
    MPICORE_Answer(handle, answer, static_cast<u16>(MPICORE_READ_FIELDS + chunk));
}

void MPICORE_DataBlockWrite(u8 handle, const u8* request) {
    const u16 message_length = static_cast<u16>(request[0] + 1);
    const u16 data_length = static_cast<u16>(request[0] - 7);
    if (data_length < MPICORE_WRITE_FIELDS) {
        WMD_CommandErrorSend(handle, RIF_ERR_INVALID_PARAMETER);
        return;
    }
    const u8* data = request + RIF_BUFFER_HEADER_BYTES;
    // The 16 bytes of fields: MIMID, start address, chunk length, block length and the chunk's
    // offset counted from the start of the whole message.
    const u32 mimid = MPICORE_Get16(data);
    const u32 address = MPICORE_Get32(data + 2);
    const u32 chunk = MPICORE_Get32(data + 6);
    const u32 block_length = MPICORE_Get32(data + 10);
    const u32 offset = MPICORE_Get16(data + 14);
    if (mimid < MPI_MIMID_FIRST || mimid > MPI_MIMID_LAST) {
        WMD_CommandErrorSend(handle, MPI_ERR_MIMID_RANGE);
        return;
    }
    VBS_Printf(MPI_DEBUG, "Write media data block: MIMID=%ld, Address=%ld\n",
               static_cast<long>(mimid), static_cast<long>(address));
    // The chunk lies inside this message, after its fields, and inside the block.
    if (offset > MPICORE_OFFSET_MAX || chunk > MPICORE_OFFSET_MAX ||
        offset + chunk > MPICORE_OFFSET_MAX ||
        offset < RIF_BUFFER_HEADER_BYTES + MPICORE_WRITE_FIELDS ||
        offset + chunk > message_length || block_length < MPICORE_HEAD_OFFSET ||
        block_length > MPICORE_BLOCK_MAX || address > block_length ||
        chunk > block_length - address) {
        WMD_CommandErrorSend(handle, MPI_ERR_BAD_BLOCK);
        return;
    }
    MpicoreBuffer& receive = g_mpicore.receive;
    // A continuation must carry the MIMID of the block in progress, start exactly where the last
    // chunk ended and announce the same block length, so chunks out of order or from another block
    // are refused.
    if (address != 0) {
        if (mimid != receive.mimid) {
            WMD_CommandErrorSend(handle, MPI_ERR_MIMID_NOT_FOUND);
            return;
        }
        if (address != receive.received || block_length != receive.length) {
            WMD_CommandErrorSend(handle, MPI_ERR_BAD_BLOCK);
            return;
        }
    } else {
        u16 slot = 0;
        // A first chunk for a slot that exists, has its changed flag at 0 and needs no head update
        // ends the sequence at once: the slot is marked as recently used and the answer says done
        // without any data being kept.
        if (MPIMEDIA_SlotFind(mimid, &slot) == 0 && MPIMEDIA_Changed[slot] == 0 &&
            !MPIHEAD_UpdateRequired(slot)) {
            VBS_Printf(MPI_DEBUG, "Media data block write for MIMID %lu, slot %lu not required\n",
                       static_cast<unsigned long>(mimid), static_cast<unsigned long>(slot));
            MPIMEDIA_LruUpdate(slot);
            receive.mimid = 0;
            const u8 done = 1;
            MPICORE_Answer(handle, &done, 1);
            return;
        }
        VBS_Printf(MPI_DEBUG, "First packet in data block. Initializing receive buffer.\n");
        // Any block in progress is dropped before the new one is checked, so a refusal below
        // leaves no sequence open.
        receive.mimid = 0;
        receive.received = 0;
        // The head's section is at most the head's own block size: a longer block is refused
        // before any memory is taken for it.
        u32 head_size = 0;
        u16 status = MPIHEAD_HeadInfoGet(nullptr, nullptr, &head_size);
        if (status == 0 && block_length > MPICORE_HEAD_OFFSET + head_size)
            status = MPI_ERR_BAD_BLOCK;
        if (status != 0) {
            WMD_CommandErrorSend(handle, status);
            return;
        }
        status = MPICORE_BufferReserve(&receive, block_length);
        if (status != 0) {
            WMD_CommandErrorSend(handle, status);
            return;
        }
        // The length and MIMID are set only after the buffer is ready, so a refused first chunk
        // leaves receive.mimid at 0.
        receive.length = block_length;
        receive.mimid = mimid;
    }
    // For example, a 400-byte block sent as two 200-byte chunks is copied to addresses 0 and 200;
    // after the second, received equals the length and the block is distributed.
    std::memcpy(receive.data + address, request + offset, chunk);
    receive.received = address + chunk;
    u8 done = 0;
    if (receive.received == receive.length) {
        VBS_Printf(MPI_DEBUG, "All block data received\n");
        // The sequence is over, whatever the distribution makes of it.
        receive.mimid = 0;
        const u16 status = MPICORE_DataBlockDistribute(receive.data, receive.length);
        if (status != 0) {
            WMD_CommandErrorSend(handle, status);
            return;
        }
        done = 1;
    }
    // A chunk that leaves the block incomplete is answered with 0, the last one with 1 once
    // distribution has succeeded.
    MPICORE_Answer(handle, &done, 1);
}

void MPICORE_Task(UNSIGNED, void*) {
    for (;;) {
        MsgRecord* message = nullptr;
        // Blocks on the queue; a receive failure is logged and the loop waits again.
        const u16 received = MSG_ReceiveAny(&message, &g_mpicore.queue, 0, -1);
        if (received != 0 || message == nullptr) {
            VBS_Printf(MPI_ALWAYS, "Error waiting for message! Error code = %lu\n",
                       static_cast<unsigned long>(received));
            continue;
        }
        u16 code = 0;
        uword handle = 0;
        uword copy = 0;
        MSG_CmdCodeGet(message, &code);
        MSG_CmdParamGet(message, 0, &handle);
        MSG_CmdParamGet(message, 1, &copy);
        // The message carries only the handle and the request copy, so it is released before the
        // request is handled; the copy is freed after the handler, also for an unknown code.
        MSG_Release(message);
        auto* request = reinterpret_cast<u8*>(copy);
        if (request == nullptr)
            continue;
        if (code == MPICORE_CMD_READ)
            MPICORE_DataBlockRead(static_cast<u8>(handle), request);
        else if (code == MPICORE_CMD_WRITE)
            MPICORE_DataBlockWrite(static_cast<u8>(handle), request);
        else
            VBS_Printf(MPI_ALWAYS, "MPITASK: invalid command code %lu\n",
                       static_cast<unsigned long>(code));
        RIF_MsgMFree(request);
    }
}

// The request is valid during the handler's call only: the task gets a copy of it.
void MPICORE_Forward(u8 handle, u16 code) {
    u8* request = nullptr;
    u8* data = nullptr;
    u16 length = 0;
    // The handle must give both the message and its data length, since the copy spans the header
    // and the data.
    if (WMD_HandleGet(handle, nullptr, nullptr, &request) != 0 || request == nullptr ||
        WMD_RequestDataGet(handle, &data, &length) != 0) {
        WMD_CommandErrorSend(handle, MPI_ERR_INTERNAL);
        return;
    }
    void* copy = nullptr;
    u16 status = RIF_MsgMAlloc(&copy);
    if (status != 0 || copy == nullptr) {
        WMD_CommandErrorSend(handle, status != 0 ? status : MPI_ERR_INTERNAL);
        return;
    }
    // Only header and data bytes are copied; the handlers read their fields at
    // RIF_BUFFER_HEADER_BYTES and at offsets into this copy.
    std::memcpy(copy, request, RIF_BUFFER_HEADER_BYTES + length);
    MsgRecord* message = nullptr;
    status = MSG_Request(&message);
    // The handle and the copy's address travel as the message's two parameters, read back as
    // parameters 0 and 1 by MPICORE_Task.
    if (status == 0)
        status = MSG_CmdSetup(message, code, nullptr, 0, 2, P_INTEGER, handle, P_POINTER, copy);
    // The link task never waits on the data block task's queue: a full queue refuses.
    if (status == 0)
        status = MSG_SendNoWait(message, &g_mpicore.queue);
    // On any failure both the message and the copy are given back and the command is answered with
    // the error; on success the task owns the copy.
    if (status != 0) {
        if (message != nullptr)
            MSG_Release(message);
        RIF_MsgMFree(copy);
        WMD_CommandErrorSend(handle, status);
    }
}

void MPICORE_CB_DataWrite(u8 handle) {
    MPICORE_Forward(handle, MPICORE_CMD_WRITE);
}

void MPICORE_CB_DataRead(u8 handle) {
    MPICORE_Forward(handle, MPICORE_CMD_READ);
}

} // namespace

void MPICORE_Init() {
    // Every step here is fatal on failure with a boot restart: the queue's memory, the queue
    // itself, the task stack and the task.
    g_mpicore = {};
    void* area = nullptr;
    MPICORE_Kernel(NU_Allocate_Memory(NUC_SystemPoolGet(), &area,
                                      MPICORE_QUEUE_ENTRIES * sizeof(UNSIGNED), NU_NO_SUSPEND),
                   "ERR_NUC_NOFAIL()");
    // A FIFO queue of fixed one-word messages in the area just taken.
    MPICORE_Kernel(NU_Create_Queue(&g_mpicore.queue, "MPICOREQ", area, MPICORE_QUEUE_ENTRIES,
                                   NU_FIXED_SIZE, 1, NU_FIFO),
                   "ERR_NUC_NOFAIL()");
    void* stack = nullptr;
    MPICORE_Kernel(UTL_BufferFalloc(&stack, MPICORE_STACK_BYTES, 0, 0xAA) == 0 ? NU_SUCCESS : -1,
                   "ERR_NUC_NOFAIL()");
    // The task is created preemptible at priority 100 and starts at once, waiting on the queue.
    MPICORE_Kernel(NU_Create_Task(&g_mpicore.task, "MPICRTSK", MPICORE_Task, 0, nullptr, stack,
                                  MPICORE_STACK_BYTES, MPICORE_PRIORITY, 0, NU_PREEMPT, NU_START),
                   "ERR_NUC_NOFAIL()");
}

u16 MPICORE_CommandsRegister() {
    // Write is registered first; if it fails, read is not registered and the first failure is
    // returned.
    u16 status = WMD_CommandRegister(MPICORE_DATA_WRITE, "Media Data Write", MPICORE_CB_DataWrite);
    if (status == 0)
        status = WMD_CommandRegister(MPICORE_DATA_READ, "Media Data Read", MPICORE_CB_DataRead);
    return status;
}
