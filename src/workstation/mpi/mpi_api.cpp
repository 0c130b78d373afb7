// The media parameter interface: versions, proof types, media descriptors
// and their pool, making a media current, and the media properties the
// workstation reads and writes by property id.

#include <cstdio>
#include <cstring>

#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "host/kernel.h"
#include "product/ctp/ctp.h"
#include "workstation/mpi/mpi_private.h"

// Answers the workstation's queries on media parameters: the interface version, proof types with
// their derived dimensions, media slot descriptors, making a media current on the head, and
// reading or writing single media properties by id. Slot lookups go through MPIMEDIA_SlotFind and
// MPIMEDIA_SlotDescriptorFill and the head's part through the MPIHEAD routines, so a descriptor is
// filled from its slot before the head is asked to find it. The property table decides whether an
// id is served from the slot, stored through the parameter service, or passed to the head.
// Descriptors come from the partition pool MPIAPI_DescriptorPool and go back to it through
// MPI_MediaDescriptorFree.
NU_PARTITION_POOL MPIAPI_DescriptorPool;

namespace {

// Reported by MPI_VersionGet as version 1.25.
constexpr u16 MPIAPI_MAJOR = 1;
constexpr u16 MPIAPI_MINOR = 25;
// The media data block: its own 70 bytes in front of the head's section.
constexpr u32 MPIAPI_BLOCK_HEADER_BYTES = 70;

// New descriptors point name and colour here, so neither is null before a slot fills them.
constexpr char MPIAPI_EMPTY[] = "";

// Which slot field a media property reads, and how it is printed.
enum MpiapiField : u8 {
    MPIAPI_MIMID,
    MPIAPI_NAME,
    MPIAPI_COLOUR,
    MPIAPI_IMAGE_MODE,
    MPIAPI_TYPE,
    MPIAPI_SSCALE,
    MPIAPI_MSCALE,
    MPIAPI_INVERT,
    MPIAPI_PATTERN,
    MPIAPI_ESCAN,
    MPIAPI_HEAD, // served by the head
};

// One row of MPIAPI_PROPERTIES: the caller's property id, the slot field it reads, and the
// parameter key a write stores to; a write to a slot-field row with key 0 stores nothing.
struct MpiapiProperty {
    u16 id;
    MpiapiField field;
    u16 key; // the parameter a write stores; 0: not stored
};

// clang-format off
constexpr MpiapiProperty MPIAPI_PROPERTIES[] = {
    {1011, MPIAPI_MIMID, MPI_KEY_MIMID},
    {1001, MPIAPI_NAME, MPI_KEY_NAME},
    {1006, MPIAPI_COLOUR, MPI_KEY_COLOUR},
    {1017, MPIAPI_IMAGE_MODE, MPI_KEY_IMAGE_MODE},
    {1013, MPIAPI_TYPE, MPI_KEY_TYPE},
    {1020, MPIAPI_SSCALE, MPI_KEY_SSCALE},
    {1021, MPIAPI_MSCALE, MPI_KEY_MSCALE},
    {1008, MPIAPI_INVERT, MPI_KEY_INVERT},
    {1022, MPIAPI_PATTERN, 0},
    {1023, MPIAPI_ESCAN, 0},
    {36, MPIAPI_HEAD, 0},
    {37, MPIAPI_HEAD, 0},
    {1002, MPIAPI_HEAD, 0},
    {1003, MPIAPI_HEAD, 0},
    {1004, MPIAPI_HEAD, 0},
    {1005, MPIAPI_HEAD, 0},
    {1007, MPIAPI_HEAD, 0},
    {1009, MPIAPI_HEAD, 0},
    {1012, MPIAPI_HEAD, 0},
};
// clang-format on

const MpiapiProperty* MPIAPI_PropertyFind(u16 id) {
    // A linear search in table order; an id with no row gives null, which both property entry
    // points turn into MPI_PROPERTY_NOT_SUPPORTED.
    for (const MpiapiProperty& p : MPIAPI_PROPERTIES) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

// The signed decimal number at the start of a text of `length` characters:
// leading blanks and a sign allowed, reading stops at the first other
// character, no digits read as 0. Values beyond 32 bits are held at the
// nearest limit, which the range checks then refuse.
s64 MPIAPI_NumberRead(const char* text, u16 length) {
    // Reading never goes past `length`, so the text need not end with a zero byte, and a null text
    // with length 0 is never touched and reads as 0; for example "  -42x" reads as -42 and "abc"
    // as 0.
    u16 at = 0;
    while (at < length && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < length && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    s64 value = 0;
    for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Once the value passes 0xFFFFFFFF further digits are skipped, so the result stays small
        // enough to negate and compare without overflowing s64.
        if (value <= 0xFFFFFFFFll)
            value = value * 10 + (text[at] - '0');
    }
    return negative ? -value : value;
}

// Stores a number as its parameter's source form. A number that does not
// fit the parameter's width is refused, never cut to fit.
u16 MPIAPI_NumberStore(u16 key, u16 slot, s64 value) {
    const PRM_ParameterDescriptor* d = nullptr;
    // The parameter's descriptor gives its stored width; an unknown key returns the service's
    // status unchanged.
    const u16 status = PRM_DescriptorGet(key, &d);
    if (status != 0)
        return status;
    // U32 takes 0 to 4294967295 and S16 -32768 to 32767, and every other type is stored as u16
    // with 0 to 65535; for example 70000 is refused for a u16 parameter but stored for a U32 one.
    switch (d->value_type) {
    case PRM_TYPE_U32: {
        if (value < 0 || value > 0xFFFFFFFFll)
            return PRM_RANGE_INVALID;
        const u32 v = static_cast<u32>(value);
        return PRM_ElementSetQuiet(key, slot, 0, &v, sizeof v);
    }
    case PRM_TYPE_S16: {
        if (value < -32768 || value > 32767)
            return PRM_RANGE_INVALID;
        const s16 v = static_cast<s16>(value);
        return PRM_ElementSetQuiet(key, slot, 0, &v, sizeof v);
    }
    default: {
        if (value < 0 || value > 0xFFFF)
            return PRM_RANGE_INVALID;
        const u16 v = static_cast<u16>(value);
        return PRM_ElementSetQuiet(key, slot, 0, &v, sizeof v);
    }
    }
}

// A MIMID that another named slot holds would make lookups by MIMID
// ambiguous: it is refused with the slot that holds it.
u16 MPIAPI_MimidCheck(u16 slot, s64 mimid) {
    // Only named slots count, and the slot being written is skipped so that it may keep its own
    // MIMID; the error carries the MIMID and the zero-based index of the slot that holds it.
    for (u16 s = 0; s < MPI_SLOTS; ++s) {
        const MPI_MediaSlot& other = MPIMEDIA_Slots[s];
        if (s != slot && other.name[0] != '\0' && other.mimid == mimid)
            return ERR_ParamErrorCreate(MPI_ERR_MIMID_IN_USE, static_cast<u32>(mimid),
                                        static_cast<u32>(s));
    }
    return 0;
}

} // namespace

u16 MPI_VersionGet(u16* major, u16* minor) {
    if (major == nullptr || minor == nullptr)
        return MPI_ERR_CORRUPTED;
    *major = MPIAPI_MAJOR;
    *minor = MPIAPI_MINOR;
    return 0;
}

u16 MPI_ProofInfoGet(u16 proof_index, MPI_ProofType* proof) {
    if (!MPI_Initialized)
        return MPI_ERR_NOT_INITIALIZED;
    // Checked in order: initialization, index range, output pointer, then whether the stored type
    // has a name; an unnamed type gives MPI_ERR_PROOF_TYPE.
    if (proof_index >= MPI_PROOF_TYPES)
        return MPI_ERR_PROOF_INDEX;
    if (proof == nullptr)
        return MPI_ERR_CORRUPTED;
    const MPI_ProofType& stored = MPIPROOF_Types[proof_index];
    if (stored.name[0] == '\0')
        return MPI_ERR_PROOF_TYPE;
    *proof = stored;
    // The derived values come from the stored receiver dimensions: a receiver main-scan of 500 and
    // sub-scan of 600 give a derived main-scan of 303000 and a donor of 532 by 632, while the
    // carrier values and constant_9530 are fixed.
    proof->derived_mainscan = 803000 - 1000 * static_cast<s32>(stored.receiver_mainscan);
    proof->carrier_mainscan = 851;
    proof->carrier_subscan = 1082;
    proof->constant_9530 = 9530;
    proof->donor_mainscan = static_cast<u16>(stored.receiver_mainscan + 32);
    proof->donor_subscan = static_cast<u16>(stored.receiver_subscan + 32);
    proof->donor_thickness = stored.receiver_thickness;
    return 0;
}

u16 MPI_MediaSlotInfoGet(u32 media, MPI_MediaDescriptor* descriptor) {
    if (!MPI_Initialized)
        return MPI_ERR_NOT_INITIALIZED;
    u16 slot = 0;
    // `media` may be a media number or a MIMID; MPIMEDIA_SlotFind resolves either to a slot index.
    const u16 status = MPIMEDIA_SlotFind(media, &slot);
    if (status != 0)
        return status;
    return MPIMEDIA_SlotDescriptorFill(slot, descriptor);
}

u16 MPI_MediaSet(u32 media, MPI_MediaDescriptor* descriptor) {
    if (!MPI_Initialized)
        return MPI_ERR_NOT_INITIALIZED;
    u16 slot = 0;
    u16 status = MPIMEDIA_SlotFind(media, &slot);
    if (status == 0)
        status = MPIMEDIA_SlotDescriptorFill(slot, descriptor);
    if (status != 0)
        return status;
    // The head is asked only once the descriptor holds the slot's name, colour and image mode, and
    // its answer goes into the descriptor's head field.
    return MPIHEAD_MediaFind(slot, descriptor->name, descriptor->colour, descriptor->image_mode,
                             &descriptor->head);
}

u16 MPI_MediaSetFirstAvailable(u32 last, MPI_MediaDescriptor* descriptor) {
    if (!MPI_Initialized)
        return MPI_ERR_NOT_INITIALIZED;
    u16 first = 0;
    // With `last` nonzero the search starts at the slot that media number last+1 resolves to, and
    // an unresolvable number ends the search with its status; with 0 it starts at slot 0.
    if (last != 0) {
        const u16 status = MPIMEDIA_SlotFind(last + 1, &first);
        if (status != 0)
            return status;
    }
    u16 error = 0;
    for (u16 slot = first; slot < MPI_SLOTS; ++slot) {
        u16 status = MPIMEDIA_SlotDescriptorFill(slot, descriptor);
        // Unnamed slots are skipped with only a trace line, and other fill failures are remembered
        // but do not stop the search.
        if (status == MPI_ERR_BLANK_NAME) {
            VBS_Printf(MPI_DEBUG, "Ignoring invalid media slot %d\n", slot);
            continue;
        }
        if (status != 0) {
            VBS_Printf(MPI_DEBUG, "MediaSlotInfoGet failed for reason: %u\n", status);
            error = status;
            continue;
        }
        status = MPIHEAD_MediaFind(slot, descriptor->name, descriptor->colour,
                                   descriptor->image_mode, &descriptor->head);
        if (status == 0)
            return 0;
        // The first slot the head accepts ends the search with success; a head refusal is
        // remembered and the next slot is tried.
        error = status;
    }
    // With no slot accepted, the most recent failure is returned, or MPI_ERR_NO_MORE_MEDIA when
    // every remaining slot was blank.
    return error != 0 ? error : MPI_ERR_NO_MORE_MEDIA;
}

u16 MPI_MediaSelect(u32 media) {
    if (!MPI_Initialized)
        return MPI_ERR_NOT_INITIALIZED;
    return MPIMEDIA_MediaSelect(media);
}

u16 MPI_MediaDescriptorAlloc(MPI_MediaDescriptor** descriptor) {
    if (!MPI_Initialized)
        return MPI_ERR_NOT_INITIALIZED;
    if (descriptor == nullptr)
        return MPI_ERR_CORRUPTED;
    void* partition = nullptr;
    // The allocation never waits: an empty pool is fatal with a boot restart instead of being
    // reported.
    const STATUS status = NU_Allocate_Partition(&MPIAPI_DescriptorPool, &partition, NU_NO_SUSPEND);
    if (status != NU_SUCCESS)
        ERR_FatalError(status, ERR_RESTART_BOOT, "Could not allocate from Media Descriptor pool");
    MPI_MediaDescriptor* d = static_cast<MPI_MediaDescriptor*>(partition);
    *d = MPI_MediaDescriptor{};
    // A fresh descriptor is cleared, numbered as media 1 and given the empty texts, so its texts
    // can be read before a slot fills it.
    d->media_number = 1;
    d->name = MPIAPI_EMPTY;
    d->colour = MPIAPI_EMPTY;
    *descriptor = d;
    return 0;
}

u16 MPI_MediaDescriptorFree(MPI_MediaDescriptor** descriptor) {
    if (!MPI_Initialized)
        return MPI_ERR_NOT_INITIALIZED;
    // A null handle, or one already cleared by an earlier free, is refused before the pool is
    // touched.
    if (descriptor == nullptr || *descriptor == nullptr)
        return MPI_ERR_CORRUPTED;
    const STATUS status = NU_Deallocate_Partition(*descriptor);
    if (status != NU_SUCCESS)
        ERR_FatalError(status, ERR_RESTART_BOOT, "Failed to deallocate media descriptor");
    *descriptor = nullptr;
    return 0;
}

u16 MPI_SlotLimitsGet(MPI_SlotLimits* limits) {
    if (!MPI_Initialized)
        return MPI_ERR_NOT_INITIALIZED;
    // A null output is not an error: the call returns success without asking the head.
    if (limits == nullptr)
        return 0;
    u32 head_block = 0;
    const u16 status = MPIHEAD_HeadInfoGet(nullptr, nullptr, &head_block);
    limits->slot_count = MPI_SLOTS;
    limits->media_count = MPI_SLOTS;
    // The largest block is the 70-byte header plus the head's block size, so a head block of 1000
    // gives 1070; if the head cannot be asked only the header is counted and the head's status is
    // returned with the filled limits.
    limits->largest_block = MPIAPI_BLOCK_HEADER_BYTES + (status == 0 ? head_block : 0);
    return status;
}

u16 MPI_MediaParamGet(u16 property, u32 media, char* text, u16* length) {
    const MpiapiProperty* p = MPIAPI_PropertyFind(property);
    if (p == nullptr)
        return MPI_PROPERTY_NOT_SUPPORTED;
    if (text == nullptr || length == nullptr)
        return MPI_ERR_CORRUPTED;
    u16 slot = 0;
    const u16 status = MPIMEDIA_SlotFind(media, &slot);
    if (status != 0)
        return status;
    if (p->field == MPIAPI_HEAD) {
        *length = MPI_PARAM_TEXT_BYTES;
        return MPIHEAD_ParamGet(property, slot, text, length);
    }
    const MPI_MediaSlot& s = MPIMEDIA_Slots[slot];
    // Both formatters are bounded by MPI_PARAM_TEXT_BYTES, which the caller's buffer must hold.
    const auto number = [&](unsigned long v) {
        std::snprintf(text, MPI_PARAM_TEXT_BYTES, "%lu", v);
    };
    const auto signed_number = [&](long v) { std::snprintf(text, MPI_PARAM_TEXT_BYTES, "%ld", v); };
    // The text starts empty so the length computed after the switch is that of what was written, 0
    // if nothing was.
    text[0] = '\0';
    switch (p->field) {
    case MPIAPI_MIMID:
        number(s.mimid);
        break;
    case MPIAPI_NAME:
        std::snprintf(text, MPI_PARAM_TEXT_BYTES, "%s", s.name);
        break;
    case MPIAPI_COLOUR:
        std::snprintf(text, MPI_PARAM_TEXT_BYTES, "%s", s.colour);
        break;
    case MPIAPI_IMAGE_MODE:
        number(s.image_mode);
        break;
    case MPIAPI_TYPE:
        number(s.media_type);
        break;
    case MPIAPI_SSCALE:
        signed_number(s.subscan_scale);
        break;
    case MPIAPI_MSCALE:
        signed_number(s.mainscan_scale);
        break;
    case MPIAPI_INVERT:
        number(s.invert);
        break;
    case MPIAPI_PATTERN:
        number(s.pattern_id);
        break;
    case MPIAPI_ESCAN:
        number(s.extra_scanlines);
        break;
    case MPIAPI_HEAD:
        break;
    }
    *length = static_cast<u16>(std::strlen(text));
    return 0;
}

u16 MPI_MediaParamSet(u16 property, u32 media, const char* text, u16 length) {
    const MpiapiProperty* p = MPIAPI_PropertyFind(property);
    if (p == nullptr)
        return MPI_PROPERTY_NOT_SUPPORTED;
    // A null text is allowed only with length 0, which then stores an empty name or colour, or the
    // number 0.
    if (text == nullptr && length != 0)
        return MPI_ERR_CORRUPTED;
    u16 slot = 0;
    u16 status = MPIMEDIA_SlotFind(media, &slot);
    if (status != 0)
        return status;
    if (p->field == MPIAPI_HEAD)
        return MPIHEAD_ParamSet(property, slot, text, length);
    if (p->key == MPI_KEY_NAME || p->key == MPI_KEY_COLOUR) {
        // The parameter service refuses a text longer than its 19 characters.
        const u16 size = static_cast<u16>(text != nullptr ? strnlen(text, length) : 0);
        // The size must leave room for the terminating zero byte, so a text of MPI_TEXT_BYTES
        // characters or more is refused.
        if (size >= MPI_TEXT_BYTES)
            return PRM_BAD_TEXT_LENGTH;
        // The value is zero-padded and all MPI_TEXT_BYTES are written, so a shorter text leaves
        // nothing of a longer earlier one.
        char value[MPI_TEXT_BYTES] = {};
        if (size > 0)
            std::memcpy(value, text, size);
        status = PRM_ElementSetQuiet(p->key, slot, 0, value, MPI_TEXT_BYTES);
    } else if (p->key != 0) {
        const s64 value = MPIAPI_NumberRead(text, length);
        // A MIMID is checked for uniqueness before it is stored, so a refused MIMID leaves the
        // slot unchanged.
        if (p->key == MPI_KEY_MIMID)
            status = MPIAPI_MimidCheck(slot, value);
        if (status == 0)
            status = MPIAPI_NumberStore(p->key, slot, value);
    }
    if (status != 0)
        return status;
    // After any successful write, including one to a keyless slot property that stores nothing,
    // the slot's changed flag is cleared and its recently-used place refreshed;
    // MPICORE_DataBlockWrite reads this flag when deciding whether a block write is needed.
    MPIMEDIA_Changed[slot] = 0;
    return MPIMEDIA_LruUpdate(slot);
}

// The media arguments are not read: a head suits only if its id equals the master head id
// CTP_MasterHeadIdGet returns.
u16 MPI_MediaHeadCheck(const void*, u8 head_id, u8* suits) {
    if (suits == nullptr)
        return MPI_ERR_CORRUPTED;
    u8 master = 0;
    const u16 status = CTP_MasterHeadIdGet(0, &master);
    if (status != 0)
        return status;
    *suits = head_id == master ? 1 : 0;
    return 0;
}

// Always reports stitching as unsupported.
u16 MPI_StitchingSupportedGet(u8* supported) {
    if (supported == nullptr)
        return MPI_ERR_CORRUPTED;
    *supported = 0;
    return 0;
}

// Always reports a scanline overlap of 0.
u16 MPI_ScanlineOverlapGet(u32* count) {
    if (count == nullptr)
        return MPI_ERR_CORRUPTED;
    *count = 0;
    return 0;
}
