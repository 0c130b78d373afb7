// The records of the media on the drum, kept in parameter group 17 "mds"
// across restarts, the drum queries of the clients and the media instances.

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "media/mdh/mdh.h"
#include "media/mds/mds_private.h"

// Keeps one drum media record per drum kind (plate, carrier, receiver), mirrored in a
// battery-backed parameter group with one copy per kind. At start-up every key of every copy is
// read into its record. Each later write of a key also updates the record through the group's
// change callback. A new medium on the drum is written key by key into the copy chosen by its
// media type, and then copied whole into the in-memory record. Client queries read the plate
// record under the scheduler's list lock. Media instances are handed out from a wrapping counter
// that skips any value a scheduled medium or a drum record still holds.
MDS_DrumMediaRecord MDS_DrumMedia[MDS_DRUM_KINDS];

namespace {

// Group number under which the table is registered and by which the parameter store reaches the
// keys below.
constexpr u16 MDSDRUM_GROUP = 17;
// One copy of every key per drum record; the copy index is also the kind index, because the record
// write uses the drum kind as the copy.
constexpr u16 MDSDRUM_COPIES = 3;
constexpr u32 N = PRM_ACCESS_NORMAL;
constexpr u8 MDSDRUM_BBRAM = PRM_STORE_BBRAM;

[[maybe_unused]] constexpr u16 MDSDRUM_KEY_MAIN_MM = 1718;
[[maybe_unused]] constexpr u16 MDSDRUM_KEY_SUB_MM = 1719;
// Micron keys of the two scan lengths; start-up rewrites them from the mm keys when the two
// disagree.
constexpr u16 MDSDRUM_KEY_MAIN_UM = 1732;
constexpr u16 MDSDRUM_KEY_SUB_UM = 1733;
// The instance key is skipped in the main write loop of a record and written by itself after every
// other key.
constexpr u16 MDSDRUM_KEY_INSTANCE = 1730;
// Key whose zero value the record write leaves unstored.
constexpr u16 MDSDRUM_KEY_MEDIA_INDEX = 1735;

// Defaults and limits the table refers to by address; they have static storage, so the pointers
// stay valid for as long as the group is registered.
constexpr u16 D_ZERO16 = 0;
constexpr u16 D_ONE16 = 1;
constexpr u16 D_MAX16 = 65535;
constexpr u16 D_MAX8 = 255;
constexpr u16 D_TYPE = 9;
constexpr u16 D_TYPE_MAX = 19;
constexpr u16 D_METHOD_MAX = 3;
constexpr u16 D_MAIN = 660;
constexpr u16 D_SUB = 762;
constexpr double D_MAIN_UM = 660.0;
constexpr double D_SUB_UM = 762.0;
constexpr double D_ZERO_REAL = 0.0;
constexpr double D_MAX_REAL = 65535.0;
constexpr u32 D_THICKNESS = 305;
constexpr u32 D_ZERO32 = 0;
constexpr u32 D_ONE32 = 1;
constexpr u32 D_MAX32_16 = 65535;
constexpr u32 D_REPEAT_MAX = 65535000;
constexpr u16 D_SIDE_MAX = 5;
constexpr u16 D_INSTANCE = 32768;

// clang-format off
constexpr PRM_ParameterDescriptor MDSDRUM_PARAMETERS[] = {
    {1726, &MDSDRUM_BBRAM, PRM_TYPE_U16, 1, MDSDRUM_COPIES, &D_TYPE, &D_TYPE_MAX, &D_ZERO16, "LastMediaType", "", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1717, &MDSDRUM_BBRAM, PRM_TYPE_U16, 1, MDSDRUM_COPIES, &D_ONE16, &D_METHOD_MAX, &D_ZERO16, "LastLoadMethod", "", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1718, &MDSDRUM_BBRAM, PRM_TYPE_U16, 1, MDSDRUM_COPIES, &D_MAIN, &D_MAX16, &D_ZERO16, "LastMainScan", "mm", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1719, &MDSDRUM_BBRAM, PRM_TYPE_U16, 1, MDSDRUM_COPIES, &D_SUB, &D_MAX16, &D_ZERO16, "LastSubScan", "mm", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1732, &MDSDRUM_BBRAM, PRM_TYPE_FIXED, 1, MDSDRUM_COPIES, &D_MAIN_UM, &D_MAX_REAL, &D_ZERO_REAL, "LastMainScanUm", "mm", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1733, &MDSDRUM_BBRAM, PRM_TYPE_FIXED, 1, MDSDRUM_COPIES, &D_SUB_UM, &D_MAX_REAL, &D_ZERO_REAL, "LastSubScanUm", "mm", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1720, &MDSDRUM_BBRAM, PRM_TYPE_U32, 1, MDSDRUM_COPIES, &D_THICKNESS, &D_MAX32_16, &D_ZERO32, "LastThickness", "microns", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1722, &MDSDRUM_BBRAM, PRM_TYPE_U16, 1, MDSDRUM_COPIES, &D_ZERO16, &D_MAX8, &D_ZERO16, "LastBay", "", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1724, &MDSDRUM_BBRAM, PRM_TYPE_U16, 1, MDSDRUM_COPIES, &D_ONE16, &D_MAX8, &D_ONE16, "LastMediaStacks", "", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1735, &MDSDRUM_BBRAM, PRM_TYPE_U32, 1, MDSDRUM_COPIES, &D_ONE32, &D_MAX32_16, &D_ONE32, "LastMediaIndex", "", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1727, &MDSDRUM_BBRAM, PRM_TYPE_U16, 1, MDSDRUM_COPIES, &D_ONE16, &D_MAX8, &D_ONE16, "LastProofIndex", "", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1721, &MDSDRUM_BBRAM, PRM_TYPE_U16, 1, MDSDRUM_COPIES, &D_ZERO16, &D_MAX8, &D_ZERO16, "LastPunch", "", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1723, &MDSDRUM_BBRAM, PRM_TYPE_U16, 1, MDSDRUM_COPIES, &D_ONE16, &D_MAX8, &D_ZERO16, "LastExit", "", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1728, &MDSDRUM_BBRAM, PRM_TYPE_U16, 1, MDSDRUM_COPIES, &D_ZERO16, &D_MAX8, &D_ZERO16, "LastRotate", "", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1729, &MDSDRUM_BBRAM, PRM_TYPE_U16, 1, MDSDRUM_COPIES, &D_ZERO16, &D_SIDE_MAX, &D_ZERO16, "LastImageSide", "", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1730, &MDSDRUM_BBRAM, PRM_TYPE_U16, 1, MDSDRUM_COPIES, &D_INSTANCE, &D_MAX16, &D_ZERO16, "LastMediaInstance", "", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1731, &MDSDRUM_BBRAM, PRM_TYPE_U32, 1, MDSDRUM_COPIES, &D_ZERO32, &D_REPEAT_MAX, &D_ZERO32, "LastRepeatLength", "microns", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1734, &MDSDRUM_BBRAM, PRM_TYPE_U16, 1, MDSDRUM_COPIES, &D_ZERO16, &D_MAX8, &D_ZERO16, "LastStackLocations", "", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1736, &MDSDRUM_BBRAM, PRM_TYPE_U16, 1, MDSDRUM_COPIES, &D_ZERO16, &D_METHOD_MAX, &D_ZERO16, "LastUnloadMethod", "", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {1737, &MDSDRUM_BBRAM, PRM_TYPE_U16, 1, MDSDRUM_COPIES, &D_ZERO16, &D_ONE16, &D_ZERO16, "LastPortrait", "", MDSUTIL_CallBackFnNVS, N, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

// The stored value of a key, from a record (the proof index stored as
// index + 1, the real lengths as microns); false for a key not in the group.
bool MDSDRUM_ValueGet(u16 key, const MDS_Arguments& a, u16 instance, u32* value) {
    // Each case maps one table key to one field; a key added to the table needs a case here and in
    // the put below, or its value is skipped on write and fatal in the callback.
    switch (key) {
    case 1726:
        *value = a.media_type;
        return true;
    case 1717:
        *value = a.load_method;
        return true;
    case 1718:
        *value = a.mainscan_mm;
        return true;
    case 1719:
        *value = a.subscan_mm;
        return true;
    case 1732:
        *value = a.mainscan_um;
        return true;
    case 1733:
        *value = a.subscan_um;
        return true;
    case 1720:
        *value = a.thickness;
        return true;
    case 1722:
        *value = a.bay;
        return true;
    case 1724:
        *value = a.media_stacks;
        return true;
    case 1735:
        *value = a.media_index;
        return true;
    // The stored value is one more than the field, so a proof index of 0 is kept as 1 and 254 as
    // 255.
    case 1727:
        *value = static_cast<u32>(a.proof_index) + 1;
        return true;
    case 1721:
        *value = a.punch;
        return true;
    case 1723:
        *value = a.exit;
        return true;
    case 1728:
        *value = a.rotate;
        return true;
    case 1729:
        *value = a.image_side;
        return true;
    // The instance is not part of the arguments; the caller supplies it.
    case 1730:
        *value = instance;
        return true;
    case 1731:
        *value = a.repeat_length;
        return true;
    case 1734:
        *value = a.stack_locations;
        return true;
    case 1736:
        *value = a.unload_method;
        return true;
    case 1737:
        *value = a.portrait;
        return true;
    default:
        return false;
    }
}

// Puts a stored value into a drum record's field; false for a key not in
// the group.
bool MDSDRUM_ValuePut(u16 key, MDS_DrumMediaRecord* r, u32 value) {
    // Writes go to the record's arguments, except the instance key, which goes to the record
    // itself.
    MDS_Arguments& a = r->arguments;
    switch (key) {
    case 1726:
        a.media_type = value;
        return true;
    case 1717:
        a.load_method = value;
        return true;
    case 1718:
        a.mainscan_mm = static_cast<u16>(value);
        return true;
    case 1719:
        a.subscan_mm = static_cast<u16>(value);
        return true;
    case 1732:
        a.mainscan_um = value;
        return true;
    case 1733:
        a.subscan_um = value;
        return true;
    case 1720:
        a.thickness = value;
        return true;
    case 1722:
        a.bay = static_cast<u8>(value);
        return true;
    case 1724:
        a.media_stacks = static_cast<u8>(value);
        return true;
    case 1735:
        a.media_index = value;
        return true;
    case 1727:
        // Undoes the +1 of the get: a stored 1 gives index 0; a stored 0 wraps through the u8 cast
        // to 255.
        a.proof_index = static_cast<u8>(value - 1);
        return true;
    case 1721:
        a.punch = static_cast<u8>(value);
        return true;
    case 1723:
        a.exit = static_cast<u8>(value);
        return true;
    case 1728:
        a.rotate = static_cast<u8>(value);
        return true;
    case 1729:
        a.image_side = value;
        return true;
    case 1730:
        // The instance is kept in the record beside the arguments, not inside them.
        r->media_instance = static_cast<u16>(value);
        return true;
    case 1731:
        a.repeat_length = value;
        return true;
    case 1734:
        a.stack_locations = value;
        return true;
    case 1736:
        a.unload_method = value;
        return true;
    case 1737:
        a.portrait = static_cast<u8>(value);
        return true;
    default:
        return false;
    }
}

// A key's stored element as a number: u16 and u32 keys in their width, the
// real keys as a signed count of thousandths.
u32 MDSDRUM_Widen(u32 type, const void* value) {
    // The caller's buffer is four bytes, but a u16 key fills only its first two, so only those are
    // read.
    if (type == PRM_TYPE_U16)
        return *static_cast<const u16*>(value);
    if (type == PRM_TYPE_FIXED)
        return static_cast<u32>(*static_cast<const s32*>(value));
    return *static_cast<const u32*>(value);
}

// Passes the element in the width its key stores: two bytes for a u16 key and four bytes for every
// other type, the fixed keys included.
u16 MDSDRUM_Write(u16 key, u32 type, u16 copy, u32 value) {
    if (type == PRM_TYPE_U16) {
        const u16 v = static_cast<u16>(value);
        return PRM_ElementSetQuiet(key, copy, 0, &v, sizeof v);
    }
    return PRM_ElementSetQuiet(key, copy, 0, &value, sizeof value);
}

// A nonzero status at start-up restarts from boot with the given text; zero does nothing.
void MDSDRUM_Fatal(u16 status, const char* text) {
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, text);
}

// Writes one key of a copy: a value outside the key's range is reported as
// a warning and left unstored, so that a bad request can neither stop the
// firmware nor leave a value that the next start-up refuses.
void MDSDRUM_KeyWrite(const PRM_ParameterDescriptor& d, u16 copy, u32 value) {
    const u16 status = MDSDRUM_Write(d.key, d.value_type, copy, value);
    // Only a range error is softened to a warning; the value stays unstored and the record in
    // memory is left to the caller.
    if (ERR_ParamErrorCodeGet(status) == PRM_RANGE_INVALID) {
        ERR_ErrorReport(status, MDS_WARNING);
        return;
    }
    // Any other refusal by the store restarts warm.
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_WARM, "F_SchedulerMediaLoaded");
}

// Stores a micron key as its mm key gives it. A write the store refuses (a
// store the firmware may not write, or a full one) is a warning at start-up:
// the record in memory takes the value all the same.
void MDSDRUM_MicronsFix(MDS_DrumMediaRecord* r, u16 copy, u16 key, u32 mm) {
    // mm to thousandths: 660 mm becomes 660000, the form the fixed key is widened back from.
    const u32 microns = mm * 1000;
    // On success the record is left to whatever the store's write does with it; only a refused
    // write updates the record directly here.
    if (MDSDRUM_Write(key, PRM_TYPE_FIXED, copy, microns) == 0)
        return;
    const char* name = "";
    // Finds the key's name for the message; an unknown key leaves the name empty.
    for (const PRM_ParameterDescriptor* d = MDSDRUM_PARAMETERS; d->key != 0; ++d)
        if (d->key == key)
            name = d->name;
    char line[80];
    // Copies are printed counting from 1, so copy 0 shows as mds[1].
    UTL_Sprintf(line, "\n*** Failed to save value of: mds[%u] %s ***\n",
                static_cast<unsigned>(copy + 1), name);
    MCE_TextPrint(line);
    // The record in memory is given the thousandths value, matching what a successful write would
    // have stored.
    MDSDRUM_ValuePut(key, r, microns);
}

// Whether the drum holds media comes from the media handler, not from these records.
bool MDSDRUM_Loaded() {
    return MDH_DrumLoadedGet();
}

} // namespace

// ---- Start-up and the parameter group --------------------------------------------------------

void MDSDRUM_Initialize() {
    // Registration must precede the reads below; a failure restarts from boot.
    MDSDRUM_Fatal(PRM_RegisterTable(MDSDRUM_GROUP, "mds", MDSDRUM_PARAMETERS),
                  "MDS -> PRM_RegisterTable");
    // One pass per copy, and therefore per drum kind record.
    for (u16 copy = 0; copy < MDSDRUM_COPIES; ++copy) {
        MDS_DrumMediaRecord& r = MDS_DrumMedia[copy];
        // The record is cleared first, so fields that no key covers start at zero.
        r = MDS_DrumMediaRecord{};
        for (const PRM_ParameterDescriptor* d = MDSDRUM_PARAMETERS; d->key != 0; ++d) {
            // Four bytes hold the widest element; a u16 key fills only part of it, and the widen
            // step reads only that part.
            u32 buffer = 0;
            // Any failed read is fatal from boot; there is no fallback to the table's default
            // here.
            MDSDRUM_Fatal(PRM_KeyRead(d->key, copy, 0, &buffer), "MDS -> PRM_KeyRead");
            MDSDRUM_ValuePut(d->key, &r, MDSDRUM_Widen(d->value_type, &buffer));
        }
        // Not a stored key; after a restart no unload is pending.
        r.unload_scheduled = 0;
        // The mm and micron keys of a length must agree; the mm value wins.
        if (r.arguments.mainscan_mm != r.arguments.mainscan_um / 1000)
            MDSDRUM_MicronsFix(&r, copy, MDSDRUM_KEY_MAIN_UM, r.arguments.mainscan_mm);
        if (r.arguments.subscan_mm != r.arguments.subscan_um / 1000)
            MDSDRUM_MicronsFix(&r, copy, MDSDRUM_KEY_SUB_UM, r.arguments.subscan_mm);
    }
}

// Change callback for every key of the group: it keeps the in-memory record of the written copy in
// step with the store; the unnamed parameters are ignored.
u16 MDSUTIL_CallBackFnNVS(u16 key, void* value, u16, u16 copy, u16, u32) {
    const PRM_ParameterDescriptor* d = nullptr;
    // The last row matching the key gives its type; with no match the pointer stays null.
    for (const PRM_ParameterDescriptor* row = MDSDRUM_PARAMETERS; row->key != 0; ++row)
        if (row->key == key)
            d = row;
    // A key outside the table or a copy beyond the three records would index past them, so both
    // restart warm.
    if (d == nullptr || copy >= MDSDRUM_COPIES)
        ERR_FatalError(MDS_ERR_FATAL, ERR_RESTART_WARM, "MDSUTIL_CallBackFnNVS Invalid case");
    // The value arrives in the key's stored width and is widened the same way as at start-up.
    MDSDRUM_ValuePut(key, &MDS_DrumMedia[copy], MDSDRUM_Widen(d->value_type, value));
    // Always accepts the write.
    return 0;
}

// Only the two proof types have their own records; every other media type, including an unknown
// one, shares the plate record.
u16 MDSDRUM_Kind(u32 media_type) {
    if (media_type == MDS_MEDIA_PROOF_CARRIER)
        return MDS_DRUM_CARRIER;
    if (media_type == MDS_MEDIA_PROOF_RECEIVER)
        return MDS_DRUM_RECEIVER;
    return MDS_DRUM_PLATE;
}

// The copy written is the drum kind of the arguments' media type, so a carrier and a plate keep
// separate records.
void MDSDRUM_RecordWrite(const MDS_Arguments* arguments, u16 instance) {
    const u16 kind = MDSDRUM_Kind(arguments->media_type);
    // The list lock is held across all key writes and the memory copy, so readers never see a
    // half-written record.
    MDSCORE_ListsLock();
    for (const PRM_ParameterDescriptor* d = MDSDRUM_PARAMETERS; d->key != 0; ++d) {
        u32 value = 0;
        // The instance key is held back here and stored by the loop below; keys with no field
        // mapping are skipped.
        if (d->key == MDSDRUM_KEY_INSTANCE ||
            !MDSDRUM_ValueGet(d->key, *arguments, instance, &value))
            continue;
        // Media index 0 is a medium named by no media slot (an image started without a media
        // id): the stored index, which names a slot, keeps its value without a warning.
        if (d->key == MDSDRUM_KEY_MEDIA_INDEX && value == 0)
            continue;
        // A value outside a key's range is warned about and skipped without ending the loop.
        MDSDRUM_KeyWrite(*d, kind, value);
    }
    // The instance key is written after every other key.
    for (const PRM_ParameterDescriptor* d = MDSDRUM_PARAMETERS; d->key != 0; ++d)
        if (d->key == MDSDRUM_KEY_INSTANCE)
            MDSDRUM_KeyWrite(*d, kind, instance);
    // The record in memory holds the whole medium, even a field whose value
    // the group could not keep.
    MDS_DrumMediaRecord& r = MDS_DrumMedia[kind];
    MDS_ArgumentsCopy(arguments, &r.arguments);
    // Fields belonging to a single request are cleared, so the stored record carries no live
    // request state, pointer or bay load flag.
    r.arguments.cancel_request = 0;
    r.arguments.console_context = 0;
    r.arguments.motion_parameters = nullptr;
    r.arguments.bay_load = 0;
    r.media_instance = instance;
    r.unload_scheduled = 0;
    MDSCORE_ListsUnlock();
}

// ---- Drum queries ----------------------------------------------------------------------------

bool MDS_DrumMediaArgumentsGet(MDS_Arguments* arguments) {
    // Copies the plate record even when the drum is empty, so callers always get the last medium's
    // arguments; the return value says whether that medium is loaded.
    MDSCORE_ListsLock();
    MDS_ArgumentsCopy(&MDS_DrumMedia[MDS_DRUM_PLATE].arguments, arguments);
    MDSCORE_ListsUnlock();
    return MDSDRUM_Loaded();
}

// With nothing on the drum the instance is set to none and an error returned; the stored instance
// is not read.
u16 MDS_DrumMediaInstanceGet(u16* instance) {
    if (!MDSDRUM_Loaded()) {
        *instance = MDS_INSTANCE_NONE;
        return MDS_ERR_NOT_LOADED;
    }
    MDSCORE_ListsLock();
    *instance = MDS_DrumMedia[MDS_DRUM_PLATE].media_instance;
    MDSCORE_ListsUnlock();
    return 0;
}

u16 MDS_DrumStatusArgumentsMediaQuery(u16 kind, MDS_Arguments* arguments, u16* instance) {
    // Queries for receiver, carrier or donor always report not loaded; any other kind reads the
    // plate record.
    if (kind == MDS_QUERY_RECEIVER || kind == MDS_QUERY_CARRIER || kind == MDS_QUERY_DONOR ||
        !MDSDRUM_Loaded())
        return MDS_ERR_NOT_LOADED;
    MDSCORE_ListsLock();
    const MDS_DrumMediaRecord& r = MDS_DrumMedia[MDS_DRUM_PLATE];
    // Either output may be null, and a null output is skipped.
    if (arguments != nullptr)
        MDS_ArgumentsCopy(&r.arguments, arguments);
    if (instance != nullptr)
        *instance = r.media_instance;
    MDSCORE_ListsUnlock();
    return 0;
}

// A kind past the last record is refused with the null-arguments code, the same as a null record.
u16 MDS_DrumMediaRecordGet(u16 kind, MDS_DrumMediaRecord* record) {
    if (kind >= MDS_DRUM_KINDS || record == nullptr)
        return MDS_ERR_NULL_ARGUMENTS;
    MDSCORE_ListsLock();
    *record = MDS_DrumMedia[kind];
    MDSCORE_ListsUnlock();
    return 0;
}

u16 MDS_DrumMediaRecordSet(const MDS_Arguments* arguments, u16 instance) {
    if (arguments == nullptr)
        return MDS_ERR_NULL_ARGUMENTS;
    // Instance none is refused, so a stored record always carries a real instance.
    if (instance == MDS_INSTANCE_NONE)
        return MDS_ERR_INSTANCE_ZERO;
    MDSDRUM_RecordWrite(arguments, instance);
    return 0;
}

// Changes only the media index of the medium on the drum, keeping every other stored argument.
u16 MDS_DrumMediaIndexSet(u32 media_index) {
    MDS_Arguments* a = nullptr;
    // The arguments come from the shared pool; with none available the pool's status is returned.
    u16 status = MDS_ArgumentsRequest(&a);
    if (a == nullptr)
        return status;
    // Starts from the plate record; its media type picks the copy that the record write uses.
    MDS_DrumMediaArgumentsGet(a);
    a->media_index = media_index;
    u16 instance = MDS_INSTANCE_NONE;
    // When the drum is empty the instance stays none, and a new one is allocated so that the
    // record still gets a valid instance.
    MDS_DrumMediaInstanceGet(&instance);
    status = 0;
    if (instance == MDS_INSTANCE_NONE)
        status = MDS_MediaInstanceAllocate(&instance);
    if (status == 0) {
        // The defaults for the next load take the same index.
        MDS_LastLoadArguments.media_index = media_index;
        // An index of 0 is not stored in the group, although the in-memory record still takes it.
        MDSDRUM_RecordWrite(a, instance);
    }
    // Released on every path once requested, whatever the status.
    MDS_ArgumentsRelease(&a);
    return status;
}

// ---- Media instances -------------------------------------------------------------------------

u16 MDS_MediaInstanceCheck(u16 instance) {
    // Rejects only instance none; any other value passes without checking the drum.
    return instance == MDS_INSTANCE_NONE ? MDS_ERR_INSTANCE_ZERO : 0;
}

u16 MDS_DrumMediaInstanceCheck(u16 instance) {
    if (instance == MDS_INSTANCE_NONE)
        return MDS_ERR_INSTANCE_ZERO;
    u16 on_drum = MDS_INSTANCE_NONE;
    // A mismatch is reported only when media is loaded; with an empty drum any nonzero instance
    // passes.
    if (MDS_DrumMediaInstanceGet(&on_drum) == 0 && on_drum != instance)
        return MDS_ERR_INSTANCE_MISMATCH;
    return 0;
}

u16 MDS_MediaInstanceAllocate(u16* instance) {
    // Persists across calls and is not stored, so allocation restarts from the first instance
    // after every restart.
    static u16 counter = MDS_INSTANCE_FIRST;
    // Enough tries to visit every value from the first instance to 0xFFFF exactly once.
    constexpr u32 candidates = 0x10000 - MDS_INSTANCE_FIRST;
    u16 status = MDS_ERR_SOFTWARE;
    MDSCORE_ListsLock();
    for (u32 n = 0; n < candidates; ++n) {
        const u16 candidate = counter;
        // Wraps from 0xFFFF back to the first instance, so instance none is never handed out, and
        // the next call starts after the last value tried.
        counter = counter == 0xFFFF ? MDS_INSTANCE_FIRST : static_cast<u16>(counter + 1);
        bool used = false;
        // A candidate is in use if any scheduled medium or any drum record holds it.
        for (const MDS_MediaStruct* m = MDS_ScheduledMedia; m != nullptr && !used; m = m->next)
            used = m->media_instance == candidate;
        for (const MDS_DrumMediaRecord& r : MDS_DrumMedia)
            used = used || r.media_instance == candidate;
        // The first free value wins; if every value is taken the software error status is kept.
        if (!used) {
            *instance = candidate;
            status = 0;
            break;
        }
    }
    MDSCORE_ListsUnlock();
    return status;
}
