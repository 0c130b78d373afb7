// The media-arguments records: the pool the clients take them from, their
// presets and defaults, and the limit check every request passes.

#include <bit>

#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/vbs/vbs.h"
#include "media/mdh/mdh.h"
#include "media/mds/mds_private.h"
#include "product/prdctp/prdctp.h"

// The template for new records: MDS_ArgumentsPreset copies it whole into each record taken from
// the pool. The console also reads it for its availability queries and for its "args" display, so
// a preset starts from its current contents.
MDS_Arguments MDS_LastLoadArguments{};

namespace {

// The product limit tags of a media type: main-scan, sub-scan and
// thickness, each a pair (first, second).
struct MdsLimitTags {
    u32 media_type;
    // The first tag of the main-scan pair; its partner is main + 1, since MDSARGS_LengthCheck
    // walks tag and tag + 1. MDS_ArgumentsDefaultsSet reads only this first tag for the default
    // length.
    u32 main;
    u32 sub;
    u32 thickness;
};

// clang-format off
constexpr MdsLimitTags MDSARGS_LIMIT_TAGS[] = {
    {MDS_MEDIA_ALUMINUM, 1, 3, 5},
    {MDS_MEDIA_FLEXO_PLATE, 1, 3, 5},
    {MDS_MEDIA_PLATE, 1, 3, 5},
    {MDS_MEDIA_POLYESTER, 7, 9, 11},
    {MDS_MEDIA_FILM, 7, 9, 11},
    {MDS_MEDIA_PROOF_RECEIVER, 13, 15, 17},
    {MDS_MEDIA_FLEXO_SLEEVES, 38, 40, 42},
};
// clang-format on

// Media types checked without size limits.
constexpr u32 MDSARGS_UNLIMITED[] = {
    MDS_MEDIA_SPRAY,       MDS_MEDIA_GRAVURE,  MDS_MEDIA_PROOF_CARRIER,
    MDS_MEDIA_PROOF_DONOR, MDS_MEDIA_BLUELINE,
};

// Only bits 0 to 6 are counted against the stack count, so bit 7, the eighth location, never adds
// to it. Example: stack_locations 0x85 is masked to 0x05, which counts as two locations.
constexpr u32 MDSARGS_LOCATION_COUNTED = 0x7F; // locations 1..7
constexpr u32 MDSARGS_SIDE_A = 1;
// Blueline takes image sides 1 to 4; 0 and anything above 4 are refused, each with its own error.
constexpr u32 MDSARGS_BLUELINE_SIDES = 4;

// Linear search in which the first matching row wins. nullptr means the type has no size limits
// and must be found in MDSARGS_UNLIMITED instead.
const MdsLimitTags* MDSARGS_TagsOf(u32 media_type) {
    for (const MdsLimitTags& t : MDSARGS_LIMIT_TAGS)
        if (t.media_type == media_type)
            return &t;
    return nullptr;
}

bool MDSARGS_Unlimited(u32 media_type) {
    for (u32 t : MDSARGS_UNLIMITED)
        if (t == media_type)
            return true;
    return false;
}

constexpr s32 MDSARGS_SIGNED_MAX = 0x7FFFFFFF;

// One length against a pair of tags, in mm and as microns / 1000.
u16 MDSARGS_LengthCheck(u32 tag, u32 mm, u32 microns) {
    // Both tags of the pair are checked, each with the millimetre value first and then microns /
    // 1000, and the first non-zero status is returned. Example: mm 745 and microns 745500 are both
    // checked as 745.
    for (u32 t = tag; t <= tag + 1; ++t) {
        u16 status = PRD_LimitCheck(t, static_cast<s32>(mm));
        if (status == 0)
            status = PRD_LimitCheck(t, static_cast<s32>(microns / 1000));
        if (status != 0)
            return status;
    }
    return 0;
}

// Checks main-scan, then sub-scan, then thickness, and stops at the first refusal. A mm value that
// disagrees with its microns is only logged; both values still go to the limits, so either one can
// be refused.
u16 MDSARGS_SizeCheck(const MDS_Arguments* a, const MdsLimitTags& tags) {
    if (a->mainscan_mm != a->mainscan_um / 1000)
        VBS_Printf(MDS_DEBUG, "Mainscan %lu is not equal to Mainscan in microns %lu mm\n",
                   static_cast<unsigned long>(a->mainscan_mm),
                   static_cast<unsigned long>(a->mainscan_um / 1000));
    u16 status = MDSARGS_LengthCheck(tags.main, a->mainscan_mm, a->mainscan_um);
    if (status != 0)
        return status;
    if (a->subscan_mm != a->subscan_um / 1000)
        VBS_Printf(MDS_DEBUG, "Subscan %lu is not equal to Subscan in microns %lu mm\n",
                   static_cast<unsigned long>(a->subscan_mm),
                   static_cast<unsigned long>(a->subscan_um / 1000));
    status = MDSARGS_LengthCheck(tags.sub, a->subscan_mm, a->subscan_um);
    if (status != 0)
        return status;
    // The limits are signed: a thickness past their range is checked as the largest value, so
    // that it is refused as too thick rather than read as negative.
    const s32 thickness = a->thickness > static_cast<u32>(MDSARGS_SIGNED_MAX)
                              ? MDSARGS_SIGNED_MAX
                              : static_cast<s32>(a->thickness);
    for (u32 t = tags.thickness; t <= tags.thickness + 1; ++t) {
        status = PRD_LimitCheck(t, thickness);
        if (status != 0)
            return status;
    }
    return 0;
}

} // namespace

// ---- The pool --------------------------------------------------------------------------------

u16 MDS_ArgumentsRequest(MDS_Arguments** arguments) {
    // A null out-pointer is refused before any record is taken from the pool.
    if (arguments == nullptr)
        return MDS_ERR_NULL_ARGUMENTS;
    // The record reaches the caller before it is preset, so it stays with the caller even when the
    // defaults fail and must then be released. When the preset from the last load breaks a limit,
    // the defaults replace it and their status is returned.
    MDS_Arguments* a = MDSCORE_ArgumentsTake();
    *arguments = a;
    MDS_ArgumentsPreset(a);
    if (MDS_ArgumentsLimitCheck(a) != 0)
        return MDS_ArgumentsDefaultsSet(a);
    return 0;
}

// Gives the record back and nulls the caller's pointer. A second release through the same pointer
// then returns MDS_ERR_NULL_ARGUMENTS instead of giving the record twice.
u16 MDS_ArgumentsRelease(MDS_Arguments** arguments) {
    if (arguments == nullptr || *arguments == nullptr)
        return MDS_ERR_NULL_ARGUMENTS;
    MDSCORE_ArgumentsGive(*arguments);
    *arguments = nullptr;
    return 0;
}

// ---- Presets and defaults --------------------------------------------------------------------

void MDS_ArgumentsCopy(const MDS_Arguments* from, MDS_Arguments* to) {
    // The destination keeps its own list link, so a whole-struct copy does not splice it into the
    // source's list.
    MDS_Arguments* const link = to->next;
    *to = *from;
    to->next = link;
}

// Starts from the last load, then clears the fields that belong to a single request: cancel flag,
// console context, motion parameters, bay-load flag, scheduler type and list link.
void MDS_ArgumentsPreset(MDS_Arguments* arguments) {
    *arguments = MDS_LastLoadArguments;
    arguments->cancel_request = 0;
    arguments->console_context = 0;
    arguments->motion_parameters = nullptr;
    arguments->bay_load = 0;
    arguments->scheduler_type = 0;
    arguments->next = nullptr;
}

// Presets from the last load. If that breaks a limit, a warning is reported and the defaults'
// status is returned.
u16 MDS_LoadArgumentsPrepare(MDS_Arguments* arguments) {
    if (arguments == nullptr)
        return MDS_ERR_NULL_ARGUMENTS;
    MDS_ArgumentsPreset(arguments);
    if (MDS_ArgumentsLimitCheck(arguments) == 0)
        return 0;
    ERR_ErrorReport(MDS_ERR_LOAD_DEFAULTS, MDS_WARNING);
    return MDS_ArgumentsDefaultsSet(arguments);
}

u16 MDS_UnloadArgumentsPrepare(MDS_Arguments* arguments) {
    if (arguments == nullptr)
        return MDS_ERR_NULL_ARGUMENTS;
    // Starts from the arguments of the media on the drum. The result of that read is not checked,
    // so the limit check decides whether the defaults take over.
    MDS_DrumMediaArgumentsGet(arguments);
    if (MDS_ArgumentsLimitCheck(arguments) == 0)
        return 0;
    ERR_ErrorReport(MDS_ERR_UNLOAD_DEFAULTS, MDS_WARNING);
    return MDS_ArgumentsDefaultsSet(arguments);
}

u16 MDS_ArgumentsDefaultsSet(MDS_Arguments* arguments) {
    if (arguments == nullptr)
        return MDS_ERR_NULL_ARGUMENTS;
    MDS_Arguments* a = arguments;
    // Plate is the fallback. PRD_DefaultMediaTypeGet may replace it, and its status is not
    // checked.
    a->media_type = MDS_MEDIA_PLATE;
    PRD_DefaultMediaTypeGet(&a->media_type);
    a->load_method = MDS_LOAD_MANUAL;
    a->unload_method = MDS_UNLOAD_DEFAULT;
    // Types with tags take lengths and thickness from the first tag of each pair, with mm and
    // microns kept equal: a limit of 745 gives 745 mm and 745000 microns. Untagged types keep
    // their sizes. A failed PRD_LimitGet returns at once and leaves the fields below untouched.
    const MdsLimitTags* tags = MDSARGS_TagsOf(a->media_type);
    if (tags != nullptr) {
        u32 value = 0;
        u16 status = PRD_LimitGet(tags->main, &value);
        if (status != 0)
            return status;
        a->mainscan_mm = static_cast<u16>(value);
        a->mainscan_um = value * 1000;
        status = PRD_LimitGet(tags->sub, &value);
        if (status != 0)
            return status;
        a->subscan_mm = static_cast<u16>(value);
        a->subscan_um = value * 1000;
        status = PRD_LimitGet(tags->thickness, &value);
        if (status != 0)
            return status;
        a->thickness = value & 0xFFFF;
    }
    // With the manual method set above, this gives bay 0, which the limit check demands for manual
    // loads.
    a->bay = a->load_method == MDS_LOAD_AUTOMATIC ? 1 : 0;
    a->media_stacks = 1;
    a->stack_locations = 0;
    a->rotate = 0;
    a->punch = 0;
    a->image_side = 0;
    a->repeat_length = 0;
    a->portrait = 0;
    return MDS_Routes.defaults(a);
}

// ---- The limit check -------------------------------------------------------------------------

u16 MDS_ArgumentsLimitCheck(MDS_Arguments* arguments) {
    if (arguments == nullptr)
        return MDS_ERR_NULL_ARGUMENTS;
    const MDS_Arguments* a = arguments;

    // Tagged types plus spray, gravure, proof carrier and proof donor. Blueline is unlimited but
    // not sized, so it has its own image-side rules below.
    const MdsLimitTags* tags = MDSARGS_TagsOf(a->media_type);
    const bool sized =
        tags != nullptr || a->media_type == MDS_MEDIA_SPRAY || a->media_type == MDS_MEDIA_GRAVURE ||
        a->media_type == MDS_MEDIA_PROOF_CARRIER || a->media_type == MDS_MEDIA_PROOF_DONOR;
    // Tagged types must pass the size limits. An untagged type outside MDSARGS_UNLIMITED is
    // refused as an unknown media type.
    if (tags != nullptr) {
        const u16 status = MDSARGS_SizeCheck(a, *tags);
        if (status != 0)
            return status;
    } else if (!MDSARGS_Unlimited(a->media_type)) {
        return ERR_ParamErrorCreate(MDS_ERR_MEDIA_TYPE, a->media_type);
    }

    u8 stacks = 1;
    // A product that cannot tell its stack count is treated as having one stack.
    if (PRD_MediaStacksMaxCountGet(&stacks) != 0)
        stacks = 1;
    if (a->media_stacks > stacks)
        return ERR_ParamErrorCreate(MDS_ERR_STACKS_MAX, a->media_stacks, stacks);
    if (a->media_stacks == 0)
        return MDS_ERR_STACKS_ZERO;

    // Locations 0 means default placement and skips the count. Otherwise the chosen locations must
    // match the stacks: 2 stacks with 0x05 passes, while 2 stacks with 0x07 fails (3 against 2).
    const u32 locations = a->stack_locations & MDSARGS_LOCATION_COUNTED;
    const u32 count = static_cast<u32>(std::popcount(locations));
    if (locations != 0 && count != a->media_stacks)
        return ERR_ParamErrorCreate(MDS_ERR_STACK_LOCATIONS, count, a->media_stacks);

    u8 bays = 0;
    // An unknown bay count counts as no bays, so an automatic load with bay 1 is then refused as
    // over the maximum. Load methods other than automatic and manual skip the bay checks.
    if (PRD_CassetteBaysMaxCountGet(&bays) != 0)
        bays = 0;
    if (a->load_method == MDS_LOAD_AUTOMATIC && a->bay == 0)
        return MDS_ERR_BAY_ZERO;
    if (a->load_method == MDS_LOAD_AUTOMATIC && a->bay > bays)
        return ERR_ParamErrorCreate(MDS_ERR_BAY_MAX, a->bay, bays);
    if (a->load_method == MDS_LOAD_MANUAL && a->bay != 0)
        return ERR_ParamErrorCreate(MDS_ERR_BAY_MANUAL, a->bay);

    // This product has no punches.
    constexpr u32 punches = 0;
    if (a->punch > punches)
        return ERR_ParamErrorCreate(MDS_ERR_PUNCH, a->punch, punches);

    u8 autoloader = 0;
    // The status is not checked. autoloader stays 0 unless the call sets it, and any non-zero
    // rotate is then refused.
    PRD_OptionGet(PRD_OPT_AUTOLOADER, &autoloader);
    if (a->rotate != 0 && autoloader == 0)
        return ERR_ParamErrorCreate(MDS_ERR_ROTATE, a->rotate);

    // Sized types take side 0 or 1. Blueline needs a side from 1 to 4, and other unlimited types
    // are not checked here.
    if (sized && a->image_side > MDSARGS_SIDE_A)
        return MDS_ERR_SIDE_NOT_A;
    if (a->media_type == MDS_MEDIA_BLUELINE && a->image_side == 0)
        return MDS_ERR_SIDE_UNDEFINED;
    if (a->media_type == MDS_MEDIA_BLUELINE && a->image_side > MDSARGS_BLUELINE_SIDES)
        return MDS_ERR_SIDE_TOO_HIGH;

    return MDS_Routes.validate(*a);
}

// Copies the media description from a bay's record. Bay, unload method, image side, portrait,
// repeat length, the request fields and the link are left for the caller to set.
void MDS_BayMediaApply(const MDS_Arguments& m, MDS_Arguments* a) {
    a->mainscan_mm = m.mainscan_mm;
    a->subscan_mm = m.subscan_mm;
    a->mainscan_um = m.mainscan_um;
    a->subscan_um = m.subscan_um;
    a->thickness = m.thickness;
    a->media_index = m.media_index;
    a->load_method = m.load_method;
    a->media_type = m.media_type;
    a->media_stacks = m.media_stacks;
    a->punch = m.punch;
    a->exit = m.exit;
    a->rotate = m.rotate;
    a->stack_locations = m.stack_locations;
}

// Refuses at once when the arguments pool has no free record. If a request fails after taking one,
// because its defaults failed, the record goes back to the pool and the caller's pointer is
// nulled.
u16 MDS_ArgumentsTake(MDS_Arguments** arguments) {
    u16 free_media = 0;
    u16 free_sequences = 0;
    u16 free_arguments = 0;
    MDSCORE_PoolFreeCountGet(&free_media, &free_sequences, &free_arguments);
    if (free_arguments == 0)
        return MDS_ERR_ARGUMENTS_POOL;
    const u16 status = MDS_ArgumentsRequest(arguments);
    if (status != 0 && *arguments != nullptr)
        MDS_ArgumentsRelease(arguments);
    return status;
}
