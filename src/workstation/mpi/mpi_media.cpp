// The media slots: parameter group 13 "media" and the runtime copy of its
// sixteen copies, the changed flags, the slot lookups, the current media and
// the most-recently-used order of the slots kept in the battery-backed
// record 1321.
//
// Every change of a slot parameter goes through the parameter service, whose
// callback keeps the runtime slot equal to the stored copy. The firmware runs
// one context at a time, so a slot's fields and an LRU update are each
// changed whole before another task can read them.

#include <cstring>

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "framework/stg/stg.h"
#include "framework/utl/utl.h"
#include "workstation/mpi/mpi_private.h"

// Holds the runtime copy of each media slot, filled from parameter group 13 at start-up by
// MPIMEDIA_Init through MPIMEDIA_SlotLoad and kept current by MPIMEDIA_NvsUpdate as the parameter
// service reports stored changes; MPIMEDIA_SlotSave writes a whole descriptor back key by key.
// Lookups turn a media number or MIMID into a slot index and fill descriptors or names from that
// slot. Each save, stored change or selection moves the slot to the front of MPIMEDIA_Lru, a table
// of slot letters ('A' for slot 0) saved after each reorder, whose last entry
// MPIMEDIA_FreeSlotChoose reuses when no slot is blank. MPIMEDIA_ValueCheck, installed after
// loading, refuses a MIMID that two named slots would share.
MPI_MediaSlot MPIMEDIA_Slots[MPI_SLOTS];
// One flag per slot; start-up and every stored change set it to 1, and only a complete
// MPIMEDIA_SlotSave clears it.
u8 MPIMEDIA_Changed[MPI_SLOTS];
// Slot letters, most recent first; MPIMEDIA_LruFill writes each letter once and MPIMEDIA_LruUpdate
// only moves letters, so the table stays an ordering of all slots unless the record read at
// start-up is not one.
u8 MPIMEDIA_Lru[MPI_SLOTS];
// Holds the value passed to MPIMEDIA_MediaSelect as given, a media number or a MIMID, not a slot
// index.
u32 MPIMEDIA_CurrentMedia = 1;

namespace {

constexpr u16 MPIMEDIA_GROUP = 13;
constexpr u8 MPIMEDIA_BBRAM = PRM_STORE_BBRAM;

// The parameter table stores the addresses of these constants as defaults and limits, so they are
// named objects rather than literals.
constexpr char MPIMEDIA_EMPTY[] = "";
constexpr u16 MPIMEDIA_ZERO = 0;
constexpr u16 MPIMEDIA_ONE = 1;
constexpr s16 MPIMEDIA_TEMP_MIN = -100;
constexpr s16 MPIMEDIA_TEMP_MAX = 100;
constexpr s16 MPIMEDIA_TYPE_DEFAULT = 9;
constexpr u16 MPIMEDIA_DENSITY_DEFAULT = 2750;
constexpr double MPIMEDIA_EMISSIONS_DEFAULT = 1.0;
constexpr double MPIMEDIA_EMISSIONS_MIN = 0.001;
constexpr double MPIMEDIA_EMISSIONS_MAX = 300;
constexpr u32 MPIMEDIA_MIMID_DEFAULT = 0;
constexpr u32 MPIMEDIA_MIMID_MAX = 65535;

// H and F mark each table row's access as hazardous or normal, C gives each key one copy per slot
// and T is the text size; in each row the three value pointers are the default, the maximum and
// the minimum, nullptr where the row gives none, and the all-zero row ends the table.
constexpr u32 H = PRM_ACCESS_HAZARDOUS;
constexpr u32 F = PRM_ACCESS_NORMAL;
constexpr u16 C = MPI_SLOTS;
constexpr u16 T = MPI_TEXT_BYTES;

// clang-format off
constexpr PRM_ParameterDescriptor MPIMEDIA_PARAMETERS[] = {
    {MPI_KEY_NAME, &MPIMEDIA_BBRAM, PRM_TYPE_TEXT, T, C, MPIMEDIA_EMPTY, nullptr, nullptr, "Name", "", MPIMEDIA_NvsUpdate, H, 1, nullptr},
    {MPI_KEY_INVERT, &MPIMEDIA_BBRAM, PRM_TYPE_U16, 1, C, &MPIMEDIA_ZERO, &MPIMEDIA_ONE, &MPIMEDIA_ZERO, "Invert", "", MPIMEDIA_NvsUpdate, H, 1, nullptr},
    {MPI_KEY_EXTRA_SCANLINES, &MPIMEDIA_BBRAM, PRM_TYPE_U16, 1, C, &MPIMEDIA_ONE, nullptr, nullptr, "ExtraScanlines", "", MPIMEDIA_NvsUpdate, F, 1, nullptr},
    {MPI_KEY_TEMP_COEFF, &MPIMEDIA_BBRAM, PRM_TYPE_S16, 1, C, &MPIMEDIA_ZERO, &MPIMEDIA_TEMP_MAX, &MPIMEDIA_TEMP_MIN, "TempCoeff", "ppm/C", MPIMEDIA_NvsUpdate, F, 1, nullptr},
    {MPI_KEY_TYPE, &MPIMEDIA_BBRAM, PRM_TYPE_S16, 1, C, &MPIMEDIA_TYPE_DEFAULT, nullptr, nullptr, "Type", "", MPIMEDIA_NvsUpdate, F, 1, nullptr},
    {MPI_KEY_COLOUR, &MPIMEDIA_BBRAM, PRM_TYPE_TEXT, T, C, MPIMEDIA_EMPTY, nullptr, nullptr, "Colour", "", MPIMEDIA_NvsUpdate, F, 1, nullptr},
    {MPI_KEY_DEBRIS, &MPIMEDIA_BBRAM, PRM_TYPE_U16, 1, C, &MPIMEDIA_ONE, nullptr, nullptr, "DebrisOptions", "", MPIMEDIA_NvsUpdate, H, 1, nullptr},
    {MPI_KEY_DENSITY, &MPIMEDIA_BBRAM, PRM_TYPE_U16, 1, C, &MPIMEDIA_DENSITY_DEFAULT, nullptr, nullptr, "Density", "kg/m^3", MPIMEDIA_NvsUpdate, F, 1, nullptr},
    {MPI_KEY_EMISSIONS, &MPIMEDIA_BBRAM, PRM_TYPE_FIXED, 1, C, &MPIMEDIA_EMISSIONS_DEFAULT, &MPIMEDIA_EMISSIONS_MAX, &MPIMEDIA_EMISSIONS_MIN, "EmissionsIntensity", "", MPIMEDIA_NvsUpdate, H, 1, nullptr},
    {MPI_KEY_PATTERN, &MPIMEDIA_BBRAM, PRM_TYPE_U16, 1, C, &MPIMEDIA_ZERO, nullptr, nullptr, "PatternId", "", MPIMEDIA_NvsUpdate, F, 1, nullptr},
    {MPI_KEY_FLAGS, &MPIMEDIA_BBRAM, PRM_TYPE_U16, 1, C, &MPIMEDIA_ZERO, nullptr, nullptr, "Flags", "", MPIMEDIA_NvsUpdate, F, 1, nullptr},
    {MPI_KEY_MSCALE, &MPIMEDIA_BBRAM, PRM_TYPE_S16, 1, C, &MPIMEDIA_ZERO, nullptr, nullptr, "Mscale", "ppm", MPIMEDIA_NvsUpdate, F, 1, nullptr},
    {MPI_KEY_SSCALE, &MPIMEDIA_BBRAM, PRM_TYPE_S16, 1, C, &MPIMEDIA_ZERO, nullptr, nullptr, "Sscale", "ppm", MPIMEDIA_NvsUpdate, F, 1, nullptr},
    {MPI_KEY_AIRJET_HOME, &MPIMEDIA_BBRAM, PRM_TYPE_U16, 1, C, &MPIMEDIA_ZERO, nullptr, nullptr, "AirjetMarginHome", "microns", MPIMEDIA_NvsUpdate, F, 1, nullptr},
    {MPI_KEY_AIRJET_AWAY, &MPIMEDIA_BBRAM, PRM_TYPE_U16, 1, C, &MPIMEDIA_ZERO, nullptr, nullptr, "AirjetMarginAway", "microns", MPIMEDIA_NvsUpdate, F, 1, nullptr},
    {MPI_KEY_MIMID, &MPIMEDIA_BBRAM, PRM_TYPE_U32, 1, C, &MPIMEDIA_MIMID_DEFAULT, &MPIMEDIA_MIMID_MAX, &MPIMEDIA_MIMID_DEFAULT, "MIMID", "", MPIMEDIA_NvsUpdate, H, 1, nullptr},
    {MPI_KEY_IMAGE_MODE, &MPIMEDIA_BBRAM, PRM_TYPE_U16, 1, C, &MPIMEDIA_ZERO, &MPIMEDIA_ONE, &MPIMEDIA_ZERO, "ImageMode", "", MPIMEDIA_NvsUpdate, F, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

// Copies a stored text into a slot text, always terminated.
void MPIMEDIA_TextCopy(char* target, const void* source) {
    // strncpy does not terminate a source of MPI_TEXT_BYTES-1 or more characters, so the last byte
    // is set here; a longer source is cut to that length.
    std::strncpy(target, static_cast<const char*>(source), MPI_TEXT_BYTES - 1u);
    target[MPI_TEXT_BYTES - 1u] = '\0';
}

// Puts one stored element (in the parameter's source form) into its slot
// field; false for a key of no field.
bool MPIMEDIA_FieldPut(MPI_MediaSlot* s, u16 key, const void* value) {
    // Every numeric key other than MIMID and emissions is taken from the first two bytes, and the
    // signed fields reinterpret those bits: a stored -5 arrives as 0xFFFB and casts back to -5;
    // invert and image mode keep only the low byte.
    u16 v16 = 0;
    std::memcpy(&v16, value, sizeof v16);
    switch (key) {
    case MPI_KEY_NAME:
        MPIMEDIA_TextCopy(s->name, value);
        return true;
    case MPI_KEY_COLOUR:
        MPIMEDIA_TextCopy(s->colour, value);
        return true;
    case MPI_KEY_MIMID:
        std::memcpy(&s->mimid, value, sizeof s->mimid);
        return true;
    case MPI_KEY_EMISSIONS:
        std::memcpy(&s->emissions_intensity, value, sizeof s->emissions_intensity);
        return true;
    case MPI_KEY_INVERT:
        s->invert = static_cast<u8>(v16);
        return true;
    case MPI_KEY_IMAGE_MODE:
        s->image_mode = static_cast<u8>(v16);
        return true;
    case MPI_KEY_DEBRIS:
        s->debris_options = v16;
        return true;
    case MPI_KEY_EXTRA_SCANLINES:
        s->extra_scanlines = v16;
        return true;
    case MPI_KEY_TEMP_COEFF:
        s->temp_coeff = static_cast<s16>(v16);
        return true;
    case MPI_KEY_TYPE:
        s->media_type = v16;
        return true;
    case MPI_KEY_DENSITY:
        s->density = v16;
        return true;
    case MPI_KEY_PATTERN:
        s->pattern_id = v16;
        return true;
    case MPI_KEY_FLAGS:
        s->flags = v16;
        return true;
    case MPI_KEY_MSCALE:
        s->mainscan_scale = static_cast<s16>(v16);
        return true;
    case MPI_KEY_SSCALE:
        s->subscan_scale = static_cast<s16>(v16);
        return true;
    case MPI_KEY_AIRJET_HOME:
        s->airjet_margin_home = v16;
        return true;
    case MPI_KEY_AIRJET_AWAY:
        s->airjet_margin_away = v16;
        return true;
    default:
        return false;
    }
}

// The keys a slot is read from, in their reading order; the image mode
// comes last, after the MIMID fix-up.
constexpr u16 MPIMEDIA_LOAD_KEYS[] = {
    MPI_KEY_NAME,      MPI_KEY_INVERT,      MPI_KEY_EXTRA_SCANLINES, MPI_KEY_TEMP_COEFF,
    MPI_KEY_TYPE,      MPI_KEY_COLOUR,      MPI_KEY_DEBRIS,          MPI_KEY_DENSITY,
    MPI_KEY_EMISSIONS, MPI_KEY_PATTERN,     MPI_KEY_FLAGS,           MPI_KEY_MSCALE,
    MPI_KEY_SSCALE,    MPI_KEY_AIRJET_HOME, MPI_KEY_AIRJET_AWAY,     MPI_KEY_MIMID,
};

// A slot counts as empty when its name is; colour, MIMID and other fields do not matter here.
bool MPIMEDIA_IsEmpty(u16 slot) {
    return MPIMEDIA_Slots[slot].name[0] == '\0';
}

// Stores the LRU table as the given slot's letter followed by the others in
// ascending order.
u16 MPIMEDIA_LruFill(u16 slot) {
    // For slot 2 the table becomes 'C', 'A', 'B', 'D', 'E' and so on, and it is then written to
    // storage.
    MPIMEDIA_Lru[0] = static_cast<u8>('A' + slot);
    u16 at = 1;
    for (u16 s = 0; s < MPI_SLOTS; ++s) {
        if (s != slot)
            MPIMEDIA_Lru[at++] = static_cast<u8>('A' + s);
    }
    return MPIMEDIA_LruSave();
}

u16 MPIMEDIA_LruRecordId(StgRecordId* id) {
    // The LRU table is one record keyed by MPI_KEY_LRU in the battery-backed store.
    return PRM_KeyMake(id, MPI_KEY_LRU, STG_STORE_BBRAM);
}

// A start-up write the store refuses (a store the firmware may not write, or
// a full one) is a warning: the value stays in memory and the firmware runs
// with it, as it does with a parameter default it could not save.
void MPIMEDIA_SaveFailed(const char* what) {
    char line[80];
    UTL_Sprintf(line, "\n*** Failed to save value of: %s ***\n", what);
    MCE_TextPrint(line);
}

} // namespace

// No two named slots may hold one MIMID: a named slot's MIMID change to one that another named
// slot holds, and naming an empty slot whose MIMID another named slot holds, are refused (from
// any source, the console's parameter changes included).
u16 MPIMEDIA_ValueCheck(u16 key, const void* value, u16 copy, u16) {
    // Unknown copies and null values pass unchecked; the check returns 0 to accept and an error to
    // refuse.
    if (copy >= MPI_SLOTS || value == nullptr)
        return 0;
    u32 mimid = 0;
    if (key == MPI_KEY_MIMID) {
        // An empty slot may hold any MIMID: it is checked when it is named.
        if (MPIMEDIA_IsEmpty(copy))
            return 0;
        std::memcpy(&mimid, value, sizeof mimid);
    } else if (key == MPI_KEY_NAME) {
        // Naming an already named slot, or blanking any slot, passes; only an empty slot gaining a
        // non-empty name is checked, against the MIMID it already holds.
        if (!MPIMEDIA_IsEmpty(copy) || static_cast<const char*>(value)[0] == '\0')
            return 0;
        mimid = MPIMEDIA_Slots[copy].mimid;
    } else {
        return 0;
    }
    // Example: changing copy 2 to MIMID 7 while named slot 4 holds 7 returns MPI_ERR_MIMID_IN_USE
    // with 7 and slot number 5.
    for (u16 s = 0; s < MPI_SLOTS; ++s)
        if (s != copy && !MPIMEDIA_IsEmpty(s) && MPIMEDIA_Slots[s].mimid == mimid)
            return ERR_ParamErrorCreate(MPI_ERR_MIMID_IN_USE, mimid, static_cast<u32>(s + 1));
    return 0;
}

u16 MPIMEDIA_ChecksInstall() {
    return PRM_ValueCheckSet(MPIMEDIA_GROUP, MPIMEDIA_ValueCheck);
}

u16 MPIMEDIA_GroupRegister() {
    return PRM_RegisterTable(MPIMEDIA_GROUP, "media", MPIMEDIA_PARAMETERS);
}

u16 MPIMEDIA_Init() {
    for (u16 slot = 0; slot < MPI_SLOTS; ++slot) {
        // Every slot starts marked changed, whether or not its load succeeds; the first failing
        // load ends start-up with its status.
        MPIMEDIA_Changed[slot] = 1;
        const u16 status = MPIMEDIA_SlotLoad(slot);
        if (status != 0)
            return status;
    }
    StgRecordId id = 0;
    u16 status = MPIMEDIA_LruRecordId(&id);
    // The record is read only if its key could be made; a key failure is returned as it is.
    if (status == 0)
        status = STG_RecordRead(id, MPIMEDIA_Lru, sizeof MPIMEDIA_Lru);
    // A successful read returns 0 here, and any failure other than a missing record is returned to
    // the caller, where it is fatal.
    if (status != STG_KEY_NOT_FOUND)
        return status;
    // A missing record gets a fresh table with slot 0 first; failing to save it only prints a
    // warning, since the table in memory is already built.
    if (MPIMEDIA_LruInit(0) != 0)
        MPIMEDIA_SaveFailed("media LRU table");
    return 0;
}

u16 MPIMEDIA_SlotLoad(u16 slot) {
    if (slot >= MPI_SLOTS)
        return MPI_ERR_MIMID_RANGE;
    MPI_MediaSlot* s = &MPIMEDIA_Slots[slot];
    for (u16 key : MPIMEDIA_LOAD_KEYS) {
        // Cleared for each key and sized for the text keys, the longest elements.
        u8 value[MPI_TEXT_BYTES] = {};
        const u16 status = PRM_KeyRead(key, slot, 0, value);
        // A read failure stops the load at that key, leaving the fields read before it already
        // changed in the slot.
        if (status != 0)
            return status;
        MPIMEDIA_FieldPut(s, key, value);
    }
    // A slot without a MIMID, and every slot without the media manager,
    // is known by its media number.
    const u32 own = slot + 1u;
    // For slot 4 (own 5): MIMID 0 becomes 5; without the media manager MIMID 9 also becomes 5, and
    // with it 9 is kept.
    if (s->mimid == 0 || (s->mimid != own && !MPI_OptionMediaManager)) {
        s->mimid = own;
        // The corrected MIMID stays in memory even when storing it fails.
        if (PRM_ElementSet(MPI_KEY_MIMID, slot, 0, &own, sizeof own) != 0) {
            char what[24];
            UTL_Sprintf(what, "media[%u] MIMID", static_cast<unsigned>(own));
            MPIMEDIA_SaveFailed(what);
        }
    }
    u16 mode = 0;
    // The image mode is read last, after the MIMID fix-up and its write.
    const u16 status = PRM_KeyRead(MPI_KEY_IMAGE_MODE, slot, 0, &mode);
    if (status != 0)
        return status;
    s->image_mode = static_cast<u8>(mode);
    return 0;
}

u16 MPIMEDIA_NvsUpdate(u16 key, void* value, u16, u16 copy, u16, u32) {
    // Unlike the value check, an unknown copy or null value is reported as corruption.
    if (copy >= MPI_SLOTS || value == nullptr)
        return MPI_ERR_CORRUPTED;
    // The change is applied to a copy and written back whole, so an unknown key leaves the slot
    // untouched.
    MPI_MediaSlot updated = MPIMEDIA_Slots[copy];
    if (MPIMEDIA_FieldPut(&updated, key, value))
        MPIMEDIA_Slots[copy] = updated;
    else
        VBS_Printf(MPI_ALWAYS, "Unknown key %lu passed to MPIMEDIA_NvsUpdate\n",
                   static_cast<unsigned long>(key));
    // Even an unknown key marks the slot changed and moves it to the front of the LRU table; the
    // LRU status is returned.
    MPIMEDIA_Changed[copy] = 1;
    return MPIMEDIA_LruUpdate(copy);
}

u16 MPIMEDIA_SlotFind(u32 media, u16* slot) {
    if (slot == nullptr)
        return MPI_ERR_CORRUPTED;
    // With the media manager a value inside the MIMID range is looked up only as a MIMID, among
    // named slots, with the lowest slot winning; it never falls back to a media number.
    if (MPI_OptionMediaManager && media >= MPI_MIMID_FIRST && media <= MPI_MIMID_LAST) {
        for (u16 s = 0; s < MPI_SLOTS; ++s) {
            if (MPIMEDIA_Slots[s].mimid == media && !MPIMEDIA_IsEmpty(s)) {
                *slot = s;
                return 0;
            }
        }
        return MPI_ERR_MIMID_NOT_FOUND;
    }
    // Otherwise a media number maps directly: media 3 is slot 2, whether or not that slot is
    // named.
    if (media >= 1 && media <= MPI_SLOTS) {
        *slot = static_cast<u16>(media - 1);
        return 0;
    }
    // The error names the MIMID range only when the media manager is on.
    return MPI_OptionMediaManager ? MPI_ERR_MIMID_RANGE : MPI_ERR_INDEX_RANGE;
}

u16 MPIMEDIA_SlotDescriptorFill(u16 slot, MPI_MediaDescriptor* d) {
    if (slot >= MPI_SLOTS)
        return MPI_ERR_MIMID_RANGE;
    if (d == nullptr)
        return MPI_ERR_CORRUPTED;
    // An empty slot is refused and the descriptor is left untouched.
    if (MPIMEDIA_IsEmpty(slot))
        return MPI_ERR_BLANK_NAME;
    const MPI_MediaSlot& s = MPIMEDIA_Slots[slot];
    *d = MPI_MediaDescriptor{};
    d->media_number = static_cast<u16>(slot + 1);
    d->mimid = s.mimid;
    // Name and colour point into MPIMEDIA_Slots, so they follow later changes of the slot.
    d->name = s.name;
    d->colour = s.colour;
    d->image_mode = s.image_mode;
    d->media_type = s.media_type;
    d->invert = s.invert;
    d->extra_scanlines = s.extra_scanlines;
    d->temp_coeff = s.temp_coeff;
    d->debris_options = s.debris_options;
    d->density = s.density;
    d->emissions_intensity = s.emissions_intensity;
    d->pattern_id = s.pattern_id;
    d->flags = s.flags;
    d->mainscan_scale = s.mainscan_scale;
    d->subscan_scale = s.subscan_scale;
    d->airjet_margin_home = s.airjet_margin_home;
    d->airjet_margin_away = s.airjet_margin_away;
    return 0;
}

u16 MPIMEDIA_SlotNamesGet(u32 media, u32* mimid, char* name, u16 name_size, char* colour,
                          u16 colour_size, u8* image_mode) {
    u16 slot = 0;
    const u16 status = MPIMEDIA_SlotFind(media, &slot);
    if (status != 0)
        return status;
    // A slot that exists but is empty reports MPI_ERR_NO_MORE_MEDIA.
    if (MPIMEDIA_IsEmpty(slot))
        return MPI_ERR_NO_MORE_MEDIA;
    const MPI_MediaSlot& s = MPIMEDIA_Slots[slot];
    if (mimid != nullptr)
        *mimid = s.mimid;
    if (name != nullptr && name_size > 0) {
        // Texts are cut to name_size-1 characters and always terminated; a zero size skips the
        // copy.
        std::strncpy(name, s.name, name_size - 1u);
        name[name_size - 1u] = '\0';
    }
    if (colour != nullptr && colour_size > 0) {
        std::strncpy(colour, s.colour, colour_size - 1u);
        colour[colour_size - 1u] = '\0';
    }
    if (image_mode != nullptr)
        *image_mode = s.image_mode;
    return 0;
}

u16 MPIMEDIA_CurrentMediaGet(u32* media) {
    if (media == nullptr)
        return MPI_ERR_CORRUPTED;
    *media = MPIMEDIA_CurrentMedia;
    return 0;
}

u16 MPIMEDIA_SlotSave(u16 slot, const MPI_MediaDescriptor* d) {
    if (slot >= MPI_SLOTS)
        return MPI_ERR_MIMID_RANGE;
    if (d == nullptr)
        return MPI_ERR_CORRUPTED;
    VBS_Printf(MPI_DEBUG, "Saving media descriptor to media slot\n");
    // Each field is copied into a local of the type its parameter holds, so its address and size
    // can be passed to the parameter service.
    const u16 invert = d->invert;
    const u16 extra = d->extra_scanlines;
    const s16 temp = d->temp_coeff;
    const s16 type = static_cast<s16>(d->media_type);
    const u16 debris = static_cast<u16>(d->debris_options);
    const u16 density = d->density;
    const s32 emissions = d->emissions_intensity;
    const u16 pattern = d->pattern_id;
    const u16 flags = d->flags;
    const s16 mscale = d->mainscan_scale;
    const s16 sscale = d->subscan_scale;
    const u16 home = d->airjet_margin_home;
    const u16 away = d->airjet_margin_away;
    const u32 mimid = d->mimid;
    const u16 mode = d->image_mode;
    struct Element {
        u16 key;
        const void* value;
        u16 size;
    };
    // The MIMID goes first, so that naming the slot is checked against its new MIMID.
    const Element elements[] = {
        {MPI_KEY_MIMID, &mimid, 4},
        {MPI_KEY_NAME, d->name != nullptr ? d->name : "", MPI_TEXT_BYTES},
        {MPI_KEY_INVERT, &invert, 2},
        {MPI_KEY_EXTRA_SCANLINES, &extra, 2},
        {MPI_KEY_TEMP_COEFF, &temp, 2},
        {MPI_KEY_TYPE, &type, 2},
        {MPI_KEY_COLOUR, d->colour != nullptr ? d->colour : "", MPI_TEXT_BYTES},
        {MPI_KEY_DEBRIS, &debris, 2},
        {MPI_KEY_DENSITY, &density, 2},
        {MPI_KEY_EMISSIONS, &emissions, 4},
        {MPI_KEY_PATTERN, &pattern, 2},
        {MPI_KEY_FLAGS, &flags, 2},
        {MPI_KEY_MSCALE, &mscale, 2},
        {MPI_KEY_SSCALE, &sscale, 2},
        {MPI_KEY_AIRJET_HOME, &home, 2},
        {MPI_KEY_AIRJET_AWAY, &away, 2},
        {MPI_KEY_IMAGE_MODE, &mode, 2},
    };
    // The first refused element stops the save, leaving the elements before it written and the
    // changed flag as it was.
    for (const Element& e : elements) {
        const u16 status = PRM_ElementSetQuiet(e.key, slot, 0, e.value, e.size);
        if (status != 0)
            return status;
    }
    // Cleared only after every element was written.
    MPIMEDIA_Changed[slot] = 0;
    return MPIMEDIA_LruUpdate(slot);
}

u16 MPIMEDIA_MediaSelect(u32 media) {
    VBS_Printf(MPI_DEBUG, "MPIMEDIA_MediaSelect: selecting %ld\n", static_cast<long>(media));
    u16 slot = 0;
    const u16 status = MPIMEDIA_SlotFind(media, &slot);
    if (status != 0)
        return status;
    if (MPIMEDIA_IsEmpty(slot))
        return MPI_ERR_NO_MORE_MEDIA;
    // The value is kept as given; only the LRU table uses the slot found.
    MPIMEDIA_CurrentMedia = media;
    return MPIMEDIA_LruUpdate(slot);
}

u16 MPIMEDIA_SlotFindByName(const char* name, const char* colour, u8 image_mode, u16* slot) {
    if (name == nullptr || colour == nullptr || slot == nullptr)
        return MPI_ERR_CORRUPTED;
    // The first slot in index order with equal name, colour and image mode wins; empty slots match
    // too when both texts given are empty.
    for (u16 s = 0; s < MPI_SLOTS; ++s) {
        const MPI_MediaSlot& m = MPIMEDIA_Slots[s];
        if (std::strcmp(m.name, name) == 0 && std::strcmp(m.colour, colour) == 0 &&
            m.image_mode == image_mode) {
            *slot = s;
            return 0;
        }
    }
    return MPI_ERR_MIMID_NOT_FOUND;
}

u16 MPIMEDIA_FreeSlotChoose(u16* slot) {
    if (slot == nullptr)
        return MPI_ERR_CORRUPTED;
    for (u16 s = 0; s < MPI_SLOTS; ++s) {
        // A free slot needs both name and colour empty, which is stricter than MPIMEDIA_IsEmpty.
        if (MPIMEDIA_Slots[s].name[0] == '\0' && MPIMEDIA_Slots[s].colour[0] == '\0') {
            *slot = s;
            return 0;
        }
    }
    // With no free slot, the last LRU entry, the least recently used slot, is reused.
    const u8 last = MPIMEDIA_Lru[MPI_SLOTS - 1];
    if (last >= 'A' && last < 'A' + MPI_SLOTS) {
        *slot = static_cast<u16>(last - 'A');
        return 0;
    }
    *slot = MPI_SLOTS - 1;
    // A table whose last byte is no slot letter is rebuilt with slot 0 first, and the last slot is
    // chosen; the rebuild's status is returned.
    return MPIMEDIA_LruInit(0);
}

u16 MPIMEDIA_LruInit(u16 slot) {
    VBS_Printf(MPI_DEBUG, "Initialing LRU table: first entry is %d\n", slot + 1);
    if (slot >= MPI_SLOTS)
        return MPI_ERR_MIMID_RANGE;
    return MPIMEDIA_LruFill(slot);
}

u16 MPIMEDIA_LruUpdate(u16 slot) {
    if (slot >= MPI_SLOTS)
        return MPI_ERR_MIMID_RANGE;
    const u8 letter = static_cast<u8>('A' + slot);
    // A slot already first needs no reorder and no write.
    if (MPIMEDIA_Lru[0] == letter)
        return 0;
    VBS_Printf(MPI_DEBUG, "Updating LRU for slot %d\n", slot + 1);
    u16 at = 0;
    while (at < MPI_SLOTS && MPIMEDIA_Lru[at] != letter)
        ++at;
    // A letter missing from the table rebuilds it with this slot first.
    if (at == MPI_SLOTS)
        return MPIMEDIA_LruInit(slot);
    // Entries before the letter move down one place: 'B','A','C','D' with slot 2 becomes
    // 'C','B','A','D'.
    for (; at > 0; --at)
        MPIMEDIA_Lru[at] = MPIMEDIA_Lru[at - 1];
    MPIMEDIA_Lru[0] = letter;
    return MPIMEDIA_LruSave();
}

u16 MPIMEDIA_LruSave() {
    StgRecordId id = 0;
    const u16 status = MPIMEDIA_LruRecordId(&id);
    if (status != 0)
        return status;
    // The whole table is written every time, not just the moved entries.
    return STG_RecordWrite(id, MPIMEDIA_Lru, sizeof MPIMEDIA_Lru);
}
