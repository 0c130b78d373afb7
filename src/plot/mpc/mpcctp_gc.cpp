// This product's registration and plate geometry: its geometric-correction
// parameter group, the choice of registration pins, the media midpoint along
// the carriage path, the pin checks, the portrait rotation measured from two
// edges, and the per-plate stored corrections.

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "plot/mpc/mpcctp_gc_private.h"
#include "product/ctp/ctp.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mic/mic.h"

namespace {

// Status codes this file returns. The parameter, pin, not-on-pin and rotation codes go through
// ERR_ParamErrorCreate with their arguments. The invalid-pair, too-short, too-long and flag codes
// are returned bare.
constexpr u16 MPCCTPGC_ERR_PARAMETER = 38115;
constexpr u16 MPCCTPGC_ERR_INVALID = 38117;
constexpr u16 MPCCTPGC_ERR_PINS = 38131;
constexpr u16 MPCCTPGC_ERR_NOT_ON_PIN = 38132;
constexpr u16 MPCCTPGC_ERR_TOO_SHORT = 38174;
constexpr u16 MPCCTPGC_ERR_TOO_LONG = 38175;
constexpr u16 MPCCTPGC_ERR_ROTATION = 38176;
constexpr u16 MPCCTPGC_ERR_FLAG = 30568;
// Media type in the plot request that skips pin registration. RegistrationSet puts such media on
// the drum midpoint, and NvsParameterSet forces its rotation to zero instead of reading the stored
// value.
constexpr u32 MPCCTPGC_MEDIA_PROOF = 12;

// Every parameter of the group lives in the PRM_STORE_BBRAM store. The limits below are the max
// and min pointers in the descriptor table, in the units the table names.
constexpr u8 MPCCTPGC_STORE = PRM_STORE_BBRAM;
constexpr s32 MPCCTPGC_MSHIFT_MIN = -1000000;
constexpr s32 MPCCTPGC_MSHIFT_MAX = 10000000;
constexpr s32 MPCCTPGC_SLAVE_MIN = -10000;
constexpr s32 MPCCTPGC_SLAVE_MAX = 10000;
constexpr s16 MPCCTPGC_ROTATION_MIN = -5000;
constexpr s32 MPCCTPGC_PROFILE_MIN = -1000000;
constexpr s32 MPCCTPGC_PROFILE_MAX = 1000000;
constexpr u16 MPCCTPGC_PINLOC_MIN = 0;
constexpr u16 MPCCTPGC_PINLOC_MAX = 2000;
constexpr s32 MPCCTPGC_SPACING_DEFAULT = 400000;
constexpr s32 MPCCTPGC_SPACING_MIN = 0;
constexpr s32 MPCCTPGC_SPACING_MAX = 2000000;
constexpr u16 MPCCTPGC_SIZE_MIN = 0;
constexpr u16 MPCCTPGC_SIZE_MAX = 3000;
// Default drum midpoint in mm. The pin defaults are offsets from the live midpoint, so with 1060
// the single-plate pin 1 defaults to 1060 - 349 = 711 mm.
constexpr u16 MPCCTPGC_MIDPOINT_DEFAULT = 1060;
constexpr u16 MPCCTPGC_MIDPOINT_MIN = 0;
constexpr u16 MPCCTPGC_MIDPOINT_MAX = 2212;
constexpr s16 MPCCTPGC_MAX_ROTATION_DEFAULT = 2500;
constexpr s16 MPCCTPGC_MAX_ROTATION_MIN = 0;
constexpr s16 MPCCTPGC_MAX_ROTATION_MAX = 10000;
constexpr s16 MPCCTPGC_ADJUST_MIN = -500;
constexpr s16 MPCCTPGC_ADJUST_MAX = 500;

// Update callback named in the descriptor table for every key except head spacing and the slave
// shift. It refreshes the cached copy of that one key and returns 0 whatever the read gives.
u16 MPCCTPGC_NvsUpdateCallback(u16 key, void*, u16, u16, u16, u32) {
    MPCCTPGC_NvsUpdate(key);
    return 0;
}

// Head spacing and the slave's mainscan shift belong to the master/slave relay.
u16 MPCCTPGC_SlaveNvsUpdateCallback(u16 key, void*, u16, u16, u16, u32) {
    MPCCTPMS_NvsUpdate(key);
    return 0;
}

// clang-format off
const PRM_ParameterDescriptor MPCCTPGC_PARAMETERS[] = {
    {MPCCTPGC_KEY_MSCALE, &MPCCTPGC_STORE, PRM_TYPE_S16, 2, 1, nullptr, nullptr, nullptr, "Mscale", "ppm", MPCCTPGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCCTPGC_KEY_MSHIFT, &MPCCTPGC_STORE, PRM_TYPE_S32, 4, 1, nullptr, &MPCCTPGC_MSHIFT_MAX, &MPCCTPGC_MSHIFT_MIN, "Mshift", "microns", MPCCTPGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCCTPGC_KEY_MSHIFT_SLAVE, &MPCCTPGC_STORE, PRM_TYPE_S32, 1, 1, nullptr, &MPCCTPGC_SLAVE_MAX, &MPCCTPGC_SLAVE_MIN, "MshiftSlave", "microns", MPCCTPGC_SlaveNvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCCTPGC_KEY_SSCALE, &MPCCTPGC_STORE, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "Sscale", "ppm", MPCCTPGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCCTPGC_KEY_SSHIFT, &MPCCTPGC_STORE, PRM_TYPE_S32, 2, 1, nullptr, &MPCCTPGC_MSHIFT_MAX, &MPCCTPGC_MSHIFT_MIN, "Sshift", "microns", MPCCTPGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCCTPGC_KEY_ORTHO, &MPCCTPGC_STORE, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "OrthoAdjust", "uradians", MPCCTPGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCCTPGC_KEY_ROTATION, &MPCCTPGC_STORE, PRM_TYPE_S16, 5, 1, nullptr, nullptr, &MPCCTPGC_ROTATION_MIN, "Rotation", "uradians", MPCCTPGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCCTPGC_KEY_PROFILE, &MPCCTPGC_STORE, PRM_TYPE_S32, MPCCTPGC_TRACK_BINS, 1, nullptr, &MPCCTPGC_PROFILE_MAX, &MPCCTPGC_PROFILE_MIN, "TrackProfile", "microns", MPCCTPGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCCTPGC_KEY_PINLOC, &MPCCTPGC_STORE, PRM_TYPE_U16, 6, 1, nullptr, &MPCCTPGC_PINLOC_MAX, &MPCCTPGC_PINLOC_MIN, "PinLoc", "mm", MPCCTPGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCCTPGC_KEY_HEAD_SPACING, &MPCCTPGC_STORE, PRM_TYPE_S32, 1, 1, &MPCCTPGC_SPACING_DEFAULT, &MPCCTPGC_SPACING_MAX, &MPCCTPGC_SPACING_MIN, "HeadSpacing", "microns", MPCCTPGC_SlaveNvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCCTPGC_KEY_SSCAN_MAX, &MPCCTPGC_STORE, PRM_TYPE_U16, 2, 1, nullptr, &MPCCTPGC_SIZE_MAX, &MPCCTPGC_SIZE_MIN, "SscanSizeMax", "mm", MPCCTPGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCCTPGC_KEY_DRUM_MIDPOINT, &MPCCTPGC_STORE, PRM_TYPE_U16, 1, 1, &MPCCTPGC_MIDPOINT_DEFAULT, &MPCCTPGC_MIDPOINT_MAX, &MPCCTPGC_MIDPOINT_MIN, "DrumMidpoint", "mm", MPCCTPGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCCTPGC_KEY_MAX_ROTATION, &MPCCTPGC_STORE, PRM_TYPE_S16, 1, 1, &MPCCTPGC_MAX_ROTATION_DEFAULT, &MPCCTPGC_MAX_ROTATION_MAX, &MPCCTPGC_MAX_ROTATION_MIN, "MaxPortraitRotation", "uradians", MPCCTPGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCCTPGC_KEY_PORTRAIT_ADJUST, &MPCCTPGC_STORE, PRM_TYPE_S16, 5, 1, nullptr, &MPCCTPGC_ADJUST_MAX, &MPCCTPGC_ADJUST_MIN, "PortraitRotationAdjust", "uradians", MPCCTPGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

// The pin pairs and the stored-correction index each uses (-1: not a pair
// of that machine).
struct MPCCTPGC_PinPair {
    // Pin number, 1..6, on the home side of the plate; matched together with away by
    // MPCCTPGC_PairIndex.
    u8 home;
    u8 away;
    // Index into s_stored.rotation and s_stored.portrait_adjust on a dual-plate machine.
    s8 rotation_dual;
    // Same index for a single-plate machine; -1 makes the pair invalid there.
    s8 rotation_single;
    // Index into s_stored.mshift on a dual-plate machine. Pairs 4-5 and 4-6 share index 3, so they
    // share one mainscan shift but have separate rotations.
    s8 mshift_dual;
    s8 mshift_single;
};

// clang-format off
constexpr MPCCTPGC_PinPair MPCCTPGC_PAIRS[] = {
    {2, 3,  0,  0,  0,  0},
    {1, 3,  1,  1,  1,  1},
    {3, 4,  2, -1,  2, -1},
    {4, 5,  3, -1,  3, -1},
    {4, 6,  4, -1,  3, -1},
    {1, 4, -1,  2, -1,  1},
};
// clang-format on

// Default pin locations from the drum midpoint (mm).
constexpr s32 MPCCTPGC_PINS_DUAL[MPCCTPGC_PINS] = {-853, -629, -349, 349, 629, 853};
// Single-plate offsets, used when the dual-plate option is off or its read fails. With midpoint
// 1060 they give pins 711, 935, 1216, 1409, 1689 and 1913 mm.
constexpr s32 MPCCTPGC_PINS_SINGLE[MPCCTPGC_PINS] = {-349, -125, 156, 349, 629, 853};
// Default SscanSizeMax pair in mm. Element 0 is the lower length threshold and element 1 the upper
// one that RegistrationPinsGet compares subscan lengths against.
constexpr u16 MPCCTPGC_SIZES_DUAL[2] = {610, 834};
constexpr u16 MPCCTPGC_SIZES_SINGLE[2] = {550, 750};

// Drum straps a portrait plate in midpoint mode sits on.
constexpr s64 MPCCTPGC_STRAP_PITCH = 106;
// Strap k sits at (midpoint_mm + 106 * k) * 1000 - 1113000 microns. With midpoint 1060, strap 1 is
// at 53000 and strap 2 at 159000.
constexpr s64 MPCCTPGC_STRAP_ORIGIN = 1113000;
// Half the strap pitch in microns (106 mm / 2); past this an edge rounds up to the next strap.
constexpr s64 MPCCTPGC_STRAP_HALF = 53000;
// Upper bound on the strap walk in MPCCTPGC_NearestStrap.
constexpr u32 MPCCTPGC_STRAPS = 64;
// Turns the angle between the two edge strips into an arc length in MPCCTPGC_RotationCalculate.
constexpr double MPCCTPGC_PI = 3.141592502593994;

// Cached copies of the per-pair and per-head corrections. MPCCTPGC_NvsRead fills it, and
// MPCCTPGC_NvsUpdate refreshes it key by key. Every getter below reads this cache, not PRM.
MPCCTPGC_Stored s_stored;

// Widens to the type the %lu format of VBS_Printf expects.
unsigned long UL(u64 value) {
    return static_cast<unsigned long>(value);
}

// Widens to the type the %ld format of VBS_Printf expects.
long SL(s64 value) {
    return static_cast<long>(value);
}

// Plot request from the module directory; every caller treats nullptr as a sequence without a plot
// request.
const MIC_ImageParams* MPCCTPGC_Request() {
    return static_cast<const MIC_ImageParams*>(MPC_ModuleDirectory[MPC_DIR_REQUEST]);
}

// The plot request carries no midpoint-mode bit: plates register on their pins.
u8 MPCCTPGC_MidpointMode(const MIC_ImageParams*) {
    return 0;
}

// Starts at 1, so head 1 is the result if CTP_MasterHeadIdGet leaves the id untouched. The call's
// status is not checked.
u8 MPCCTPGC_MasterHeadId() {
    u8 id = 1;
    CTP_MasterHeadIdGet(0, &id);
    return id;
}

// Finds the row for (home, away), then picks a column by the mshift flag and the dual-plate
// option. A -1 in the chosen column skips the row, so a pair absent on this machine ends in
// ERR_INVALID. Example: dual, pins 4 and 6 give mshift index 3 but rotation index 4. A failed
// option read is returned as is.
u16 MPCCTPGC_PairIndex(u8 home, u8 away, bool mshift, u8* index) {
    u8 dual = 0;
    const u16 status = PRD_OptionGet(PRD_OPT_DUAL_PLATE, &dual);
    if (status != 0) {
        return status;
    }
    for (const MPCCTPGC_PinPair& pair : MPCCTPGC_PAIRS) {
        if (pair.home != home || pair.away != away) {
            continue;
        }
        const s8 i = mshift ? (dual != 0 ? pair.mshift_dual : pair.mshift_single)
                            : (dual != 0 ? pair.rotation_dual : pair.rotation_single);
        if (i >= 0) {
            *index = static_cast<u8>(i);
            return 0;
        }
    }
    VBS_Printf(MPC_VBS_CUSTOMER,
               "%s: Invalid registration pin combination! (Home pin = %lu, Away pin = %lu)\n",
               "Error", UL(home), UL(away));
    return MPCCTPGC_ERR_INVALID;
}

// PinLoc of pin 1..6 (mm); 0 for no pin.
s64 MPCCTPGC_Pin(u8 pin) {
    return pin >= 1 && pin <= MPCCTPGC_PINS ? s_stored.pinloc[pin - 1] : 0;
}

// Byte count is sizeof(T) * count, so six u16 pin locations ask PRM for 12 bytes. values must hold
// at least count elements.
template <class T> u16 MPCCTPGC_Read(u16 key, T* values, u16 count) {
    return PRM_ParameterGet(key, values, static_cast<u16>(sizeof(T) * count));
}

} // namespace

// Returns a reference into the live cache; the values change whenever MPCCTPGC_NvsUpdate runs.
const MPCCTPGC_Stored& MPCCTPGC_StoredGet() {
    return s_stored;
}

// ---- Start-up and parameters
// -------------------------------------------------------------------------

u16 MPCCTPGC_ParametersRegister() {
    // A failed registration is fatal with a boot restart, so the function only returns 0.
    if (PRM_RegisterTable(MPCCTPGC_GROUP, "gc", MPCCTPGC_PARAMETERS) != 0) {
        ERR_FatalError(0, ERR_RESTART_BOOT, "Cannot register info with PRM subsystem");
    }
    return 0;
}

// Writes each pin as drum midpoint plus the machine's offset, element by element. It stops at the
// first failed write and leaves earlier pins written. It needs gc.drum_midpoint loaded, which
// MPCCTPGC_NvsRead does before calling it. The option read's status is ignored, so a failure
// leaves dual at 0 and uses the single-plate offsets.
u16 MPCCTPGC_PinLocDefaultsSet() {
    u8 dual = 0;
    PRD_OptionGet(PRD_OPT_DUAL_PLATE, &dual);
    const s32* offsets = dual != 0 ? MPCCTPGC_PINS_DUAL : MPCCTPGC_PINS_SINGLE;
    const s32 midpoint = MPCGC_DataGet()->drum_midpoint;
    for (u16 i = 0; i < MPCCTPGC_PINS; ++i) {
        const s32 mm = midpoint + offsets[i];
        // A location below 0 is refused by the range check like any other.
        const u16 value = static_cast<u16>(mm < 0 ? 0xFFFF : mm);
        const u16 status = PRM_ElementSet(MPCCTPGC_KEY_PINLOC, 0, i, &value, sizeof value);
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

// Writes both default SscanSizeMax elements for the machine type. It stops at the first failed
// write, and a failed option read falls back to the single-plate sizes.
u16 MPCCTPGC_ScanSizeMaxDefaultsSet() {
    u8 dual = 0;
    PRD_OptionGet(PRD_OPT_DUAL_PLATE, &dual);
    const u16* sizes = dual != 0 ? MPCCTPGC_SIZES_DUAL : MPCCTPGC_SIZES_SINGLE;
    for (u16 i = 0; i < 2; ++i) {
        const u16 status = PRM_ElementSet(MPCCTPGC_KEY_SSCAN_MAX, 0, i, &sizes[i], sizeof sizes[i]);
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

// Allocates the track step and profile buffers, each MPCCTPGC_TRACK_BINS s32, and makes any
// allocation failure fatal. It zeroes the steps, then chains the PRM reads so the first failure
// ends them and is returned. The drum midpoint is read before the pin defaults, which depend on
// it.
u16 MPCCTPGC_NvsRead() {
    MPCGC_Data& gc = *MPCGC_DataGet();
    constexpr u32 bytes = MPCCTPGC_TRACK_BINS * sizeof(s32);
    void* steps = nullptr;
    void* profile = nullptr;
    if (UTL_BufferFalloc(&steps, bytes, 0, 0) != 0 ||
        UTL_BufferFalloc(&profile, bytes, 0, 0) != 0) {
        ERR_NucleusFatal(NU_NO_MEMORY);
    }
    gc.track_bin_steps = static_cast<s32*>(steps);
    gc.track_profile = static_cast<s32*>(profile);
    std::memset(gc.track_bin_steps, 0, bytes);
    gc.track_bins = MPCCTPGC_TRACK_BINS;
    u16 status = MPCCTPGC_Read(MPCCTPGC_KEY_SSCALE, &gc.subscan_scale, 1);
    if (status == 0)
        status = MPCCTPGC_Read(MPCCTPGC_KEY_ORTHO, &gc.ortho_adjust, 1);
    if (status == 0)
        status = MPCCTPGC_Read(MPCCTPGC_KEY_PROFILE, gc.track_profile, MPCCTPGC_TRACK_BINS);
    if (status == 0)
        status = MPCCTPGC_Read(MPCCTPGC_KEY_DRUM_MIDPOINT, &gc.drum_midpoint, 1);
    if (status == 0)
        status = MPCCTPGC_Read(MPCCTPGC_KEY_MSCALE, s_stored.mscale, 2);
    if (status == 0)
        status = MPCCTPGC_Read(MPCCTPGC_KEY_MSHIFT, s_stored.mshift, 4);
    if (status == 0)
        status = MPCCTPGC_Read(MPCCTPGC_KEY_SSHIFT, s_stored.sshift, 2);
    if (status == 0)
        status = MPCCTPGC_Read(MPCCTPGC_KEY_ROTATION, s_stored.rotation, 5);
    if (status == 0)
        status = MPCCTPGC_Read(MPCCTPGC_KEY_PINLOC, s_stored.pinloc, MPCCTPGC_PINS);
    if (status == 0)
        status = MPCCTPGC_Read(MPCCTPGC_KEY_MAX_ROTATION, &s_stored.max_portrait_rotation, 1);
    if (status == 0)
        status = MPCCTPGC_Read(MPCCTPGC_KEY_PORTRAIT_ADJUST, s_stored.portrait_adjust, 5);
    if (status == 0)
        status = MPCCTPGC_Read(MPCCTPGC_KEY_SSCAN_MAX, s_stored.sscan_max, 2);
    if (status != 0) {
        return status;
    }
    // One zero pin is enough to rewrite all six pins to their defaults.
    for (u16 pin : s_stored.pinloc) {
        if (pin == 0) {
            status = MPCCTPGC_PinLocDefaultsSet();
            break;
        }
    }
    // Either zero size rewrites both size elements.
    if (s_stored.sscan_max[0] == 0 || s_stored.sscan_max[1] == 0) {
        const u16 sizes = MPCCTPGC_ScanSizeMaxDefaultsSet();
        // A pin-default failure wins over a size-default failure in the returned status.
        status = status != 0 ? status : sizes;
    }
    return status;
}

// Re-reads only the changed key into either MPCGC data or the local cache, discarding the read
// status. Head spacing and the slave shift are routed to the master/slave callback by the table,
// so they do not arrive here from it.
void MPCCTPGC_NvsUpdate(u16 key) {
    MPCGC_Data& gc = *MPCGC_DataGet();
    switch (key) {
    case MPCCTPGC_KEY_SSCALE:
        MPCCTPGC_Read(key, &gc.subscan_scale, 1);
        break;
    case MPCCTPGC_KEY_ORTHO:
        MPCCTPGC_Read(key, &gc.ortho_adjust, 1);
        break;
    case MPCCTPGC_KEY_DRUM_MIDPOINT:
        MPCCTPGC_Read(key, &gc.drum_midpoint, 1);
        break;
    case MPCCTPGC_KEY_PROFILE:
        // The profile buffer exists only after MPCCTPGC_NvsRead allocates it, so a profile change
        // before then is ignored.
        if (gc.track_profile != nullptr) {
            MPCCTPGC_Read(key, gc.track_profile, MPCCTPGC_TRACK_BINS);
        }
        break;
    case MPCCTPGC_KEY_SSCAN_MAX:
        MPCCTPGC_Read(key, s_stored.sscan_max, 2);
        break;
    case MPCCTPGC_KEY_SSHIFT:
        MPCCTPGC_Read(key, s_stored.sshift, 2);
        break;
    case MPCCTPGC_KEY_MSCALE:
        MPCCTPGC_Read(key, s_stored.mscale, 2);
        break;
    case MPCCTPGC_KEY_MSHIFT:
        MPCCTPGC_Read(key, s_stored.mshift, 4);
        break;
    case MPCCTPGC_KEY_ROTATION:
        MPCCTPGC_Read(key, s_stored.rotation, 5);
        break;
    case MPCCTPGC_KEY_PINLOC:
        MPCCTPGC_Read(key, s_stored.pinloc, MPCCTPGC_PINS);
        break;
    case MPCCTPGC_KEY_PORTRAIT_ADJUST:
        MPCCTPGC_Read(key, s_stored.portrait_adjust, 5);
        break;
    case MPCCTPGC_KEY_MAX_ROTATION:
        MPCCTPGC_Read(key, &s_stored.max_portrait_rotation, 1);
        break;
    default:
        VBS_Printf(MPC_VBS_CUSTOMER, "%s Unknown key %lu passed to MPCCTPGC_NvsUpdate\n", "Error",
                   UL(key));
        break;
    }
}

// ---- Entry points
// ------------------------------------------------------------------------------------

u16 MPCCTPGC_SscanSizeMaxGet(u8 flag, u16* mm) {
    if (flag != 0) {
        return MPCCTPGC_ERR_FLAG;
    }
    *mm = s_stored.sscan_max[1];
    return 0;
}

// Drum midpoint in mm, as read from the group into MPCGC data.
u16 MPCCTPGC_DrumMidpointGet() {
    return MPCGC_DataGet()->drum_midpoint;
}

// Takes a 0-based index, unlike MPCCTPGC_Pin, which takes pin numbers 1..6; out of range gives 0.
s32 MPCCTPGC_PinLocGet(u8 index) {
    return index < MPCCTPGC_PINS ? s_stored.pinloc[index] : 0;
}

// Chooses home and away pins from the dual-plate option, portrait flag, plate number and subscan
// length in microns. The SscanSizeMax thresholds are scaled from mm to microns first. Example:
// single plate, landscape, sizes 550/750. Length 500000 gives pins 2-3, 600000 gives 1-3, and
// 800000 gives 1-4. Outputs are written only on success.
u16 MPCCTPGC_RegistrationPinsGet(u8 plate, u8 stacks, u32 length, u8 portrait, u8* home, u8* away) {
    u8 dual = 0;
    const u16 status = PRD_OptionGet(PRD_OPT_DUAL_PLATE, &dual);
    if (status != 0) {
        return status;
    }
    const u64 s1 = u64{s_stored.sscan_max[0]} * 1000;
    const u64 s2 = u64{s_stored.sscan_max[1]} * 1000;
    u8 h = 0;
    u8 a = 0;
    // Plates 0 and 1 of a dual machine use pins 1-4; any higher plate uses pins 4-6 in the next
    // branch.
    if (dual != 0 && portrait != 0 && plate <= 1) {
        if (length < 490000)
            return MPCCTPGC_ERR_TOO_SHORT;
        if (length < 671000) {
            h = 2, a = 3;
        } else if (length <= 818000) {
            h = 1, a = 3;
        } else if (stacks != 2 && length <= 1200000) {
            h = 3, a = 4;
        } else {
            return MPCCTPGC_ERR_TOO_LONG;
        }
    } else if (dual != 0 && portrait != 0) {
        if (length < 490000)
            return MPCCTPGC_ERR_TOO_SHORT;
        if (length < 621000) {
            h = 4, a = 5;
        } else if (length <= 818000) {
            h = 4, a = 6;
        } else {
            return MPCCTPGC_ERR_TOO_LONG;
        }
    } else if (dual != 0 && plate <= 1) {
        if (length <= s2) {
            h = length > s1 ? 1 : 2, a = 3;
        } else {
            h = 3, a = 4;
        }
    } else if (dual != 0) {
        // Other plates of a dual machine keep home pin 4 and move the away pin from 5 to 6 once
        // the length passes the lower size.
        h = 4, a = length > s1 ? 6 : 5;
    } else if (portrait != 0) {
        if (length < 435000)
            return MPCCTPGC_ERR_TOO_SHORT;
        if (length < 555000) {
            h = 2, a = 3;
        } else if (length < 826000) {
            h = 2, a = 4;
        } else if (length <= 1200000) {
            h = 1, a = 4;
        } else {
            return MPCCTPGC_ERR_TOO_LONG;
        }
    } else if (length <= s2) {
        h = length > s1 ? 1 : 2, a = 3;
    } else {
        h = 1, a = 4;
    }
    *home = h;
    *away = a;
    VBS_Printf(MPC_VBS_DEBUG, "Registration pins          = %lu and %lu for plate %ld\n", UL(h),
               UL(a), SL(plate));
    return 0;
}

// Checks single-plate pin locations only; a dual machine returns the option status, 0 on success.
// Each checked pair needs the away pin beyond the home pin and a gap below the limit in mm. With
// defaults 711, 935, 1216, 1409: the 1-3 gap of 505 is below 550 and the 1-4 gap of 698 below 750.
u16 MPCCTPGC_PinLocCheck() {
    u8 dual = 0;
    const u16 status = PRD_OptionGet(PRD_OPT_DUAL_PLATE, &dual);
    if (status != 0 || dual != 0) {
        return status;
    }
    u16 minimum = 0;
    u16 mainscan = 0;
    // Its status is not checked. If it leaves minimum at 0, the pin 2-3 check can never pass.
    PRD_PlateSizeMinGet(&minimum, &mainscan);
    const struct {
        u8 a;
        u8 b;
        s64 limit;
    } checks[] = {
        {2, 3, minimum},
        {1, 3, s_stored.sscan_max[0]},
        {1, 4, s_stored.sscan_max[1]},
    };
    for (const auto& c : checks) {
        const s64 a = MPCCTPGC_Pin(c.a);
        const s64 b = MPCCTPGC_Pin(c.b);
        if (!(b > a && b - a < c.limit)) {
            return ERR_ParamErrorCreate(MPCCTPGC_ERR_PINS, UL(c.a), UL(c.b));
        }
    }
    return 0;
}

namespace {

// The nearest drum strap to a plate edge (microns) in midpoint mode.
u32 MPCCTPGC_NearestStrap(s64 edge, s64 midpoint_mm) {
    const auto strap = [midpoint_mm](s64 k) {
        return (midpoint_mm + MPCCTPGC_STRAP_PITCH * k) * 1000 - MPCCTPGC_STRAP_ORIGIN;
    };
    if (!(strap(1) < edge)) {
        return 0;
    }
    u32 i = 1;
    while (i < MPCCTPGC_STRAPS && strap(i + 1) < edge) {
        ++i;
    }
    return edge >= strap(i) + MPCCTPGC_STRAP_HALF ? i + 1 : i;
}

// The portrait midpoint offset K by the plate's subscan length.
u16 MPCCTPGC_PortraitOffset(bool dual, u32 e, s64* k) {
    if (dual) {
        if (e < 490000)
            return MPCCTPGC_ERR_TOO_SHORT;
        *k = e < 621000 ? 137000 : e < 818000 ? 113000 : 65000;
        return e <= 1200000 ? 0 : MPCCTPGC_ERR_TOO_LONG;
    }
    if (e < 435000)
        return MPCCTPGC_ERR_TOO_SHORT;
    *k = e < 555000 ? 101000 : 75000;
    return e <= 1200000 ? 0 : MPCCTPGC_ERR_TOO_LONG;
}

} // namespace

// Computes the media midpoint in microns along the carriage path. Landscape uses halfway between
// the pins, while portrait uses the home pin less a length offset, or the nearest drum strap in
// midpoint mode. Slave heads then subtract slave_offset.
u16 MPCCTPGC_MediaGeometryCalculate(u8 head, u8 home, u8 away, u32 slave_offset, u8 portrait,
                                    u8 midpoint_mode, u32 mainscan, u32 subscan, u32* midpoint) {
    u8 dual = 0;
    const u16 option = PRD_OptionGet(PRD_OPT_DUAL_PLATE, &dual);
    if (option != 0) {
        return option;
    }
    const s64 h = MPCCTPGC_Pin(home);
    const s64 a = MPCCTPGC_Pin(away);
    const s64 e = subscan;
    s64 m = 0;
    if (portrait == 0) {
        // Pins 711 and 1216 give 711 + 505 / 2 = 963 with integer division, so m is 963000.
        m = (h + (a - h) / 2) * 1000;
        // A plate longer than 887000 on pins 1-3 moves its midpoint away by half the excess, and
        // on pins 4-6 back toward home. Example: 900000 adds 6500.
        if (home == 1 && away == 3 && e > 887000) {
            m += (e - 887000) / 2;
        } else if (home == 4 && away == 6 && e > 887000) {
            m -= (e - 887000) / 2;
        }
    } else if (midpoint_mode == 0) {
        s64 k = 0;
        const u16 status = MPCCTPGC_PortraitOffset(dual != 0, subscan, &k);
        if (status != 0) {
            return status;
        }
        // Example: single plate, length 500000, home pin 935 mm: 250000 + 935000 - 101000 =
        // 1084000.
        m = e / 2 + h * 1000 - k;
    } else {
        m = (h + (a - h) / 2) * 1000;
        VBS_Printf(MPC_VBS_DEBUG, "Theoretical media midpoint = %y mm\n", SL(m));
        const s64 edge = m - e / 2;
        VBS_Printf(MPC_VBS_DEBUG, "Theoretical media edge location = %y mm\n", SL(edge));
        const s64 dm = MPCGC_DataGet()->drum_midpoint;
        u32 n = MPCCTPGC_NearestStrap(edge, dm);
        // Home pins 2 and 4 override the computed strap with fixed straps 3 and 12.
        if (home == 2) {
            n = 3;
        } else if (home == 4) {
            n = 12;
        }
        VBS_Printf(MPC_VBS_DEBUG, "Nearest drum strap = %lu\n", UL(n));
        const s64 strap = (dm + MPCCTPGC_STRAP_PITCH * n) * 1000 - MPCCTPGC_STRAP_ORIGIN;
        m = e / 2 + strap;
        VBS_Printf(MPC_VBS_DEBUG, "True portrait media midpoint = %y mm\n", SL(m));
        VBS_Printf(MPC_VBS_DEBUG, "True portrait media edge location = %y mm\n", SL(strap));
        u8 index = 0;
        const u16 status = MPCCTPGC_PairIndex(home, away, false, &index);
        if (status != 0) {
            return status;
        }
        const s32 r = s_stored.rotation[index];
        VBS_Printf(MPC_VBS_DEBUG, "NVS rotation for plate = %ld %s\n", SL(r), "uradians");
        // Moves the midpoint by the rise of the stored rotation over half the mainscan length; r
        // is in microradians, hence the 1e-6.
        const s64 shift = static_cast<s64>(std::tan(r * 1e-6) * (mainscan / 2.0));
        VBS_Printf(MPC_VBS_DEBUG, "Shift due to rotation = %y mm\n", SL(shift));
        m += shift;
        VBS_Printf(MPC_VBS_DEBUG, "True portrait media midpoint (with rotation shift) = %y mm\n",
                   SL(m));
        VBS_Printf(MPC_VBS_DEBUG,
                   "True portrait media edge location (with rotation shift) = %y mm\n",
                   SL(strap + shift));
    }
    // Only a head numbered above the master is offset.
    if (head > MPCCTPGC_MasterHeadId()) {
        m -= slave_offset;
    }
    *midpoint = static_cast<u32>(m);
    return 0;
}

// Fails when the measured edge, in microns, lies past the home pin less spacing. It also fails
// when the plate's far end, edge plus subscan, stops short of the away pin less spacing. Example:
// home pin 711 with spacing 0 rejects edge 720000. Edge 700000 with length 500000 ends at 1200000,
// short of pin 1216, so it fails on the away side.
u16 MPCCTPGC_MediaOnPinsCheck(u8 home, u8 away, u32 subscan, u32 spacing, s32 edge) {
    VBS_Printf(MPC_VBS_DEBUG, "Using pins %lu and %lu\n", UL(home), UL(away));
    VBS_Printf(MPC_VBS_DEBUG, "Sscansize = %lu, Head spacing = %lu, Edge pos = %ld %s\n",
               UL(subscan), UL(spacing), SL(edge), "microns");
    const char* side = nullptr;
    if (edge > MPCCTPGC_Pin(home) * 1000 - spacing) {
        side = "home";
    } else if (s64{edge} + subscan < MPCCTPGC_Pin(away) * 1000 - spacing) {
        side = "away";
    }
    if (side == nullptr) {
        return 0;
    }
    VBS_Printf(MPC_VBS_CUSTOMER,
               "%s: Media not on %s registration pin! (Home pin = %lu, Away pin = %lu)\n", "Error",
               side, UL(home), UL(away));
    return ERR_ParamErrorCreate(MPCCTPGC_ERR_NOT_ON_PIN, side);
}

// Looks up the stored rotation, in microradians, for the pin pair's rotation index; plate is used
// only in the log line.
u16 MPCCTPGC_NvsRotationGet(u8 plate, u8 home, u8 away, s16* value) {
    u8 index = 0;
    const u16 status = MPCCTPGC_PairIndex(home, away, false, &index);
    if (status != 0) {
        return status;
    }
    *value = s_stored.rotation[index];
    VBS_Printf(MPC_VBS_DEBUG, "NVS rotation for plate %ld = %ld %s\n", SL(plate), SL(*value),
               "uradians");
    return 0;
}

// Same rotation-column index as MPCCTPGC_NvsRotationGet, into the portrait adjust array.
u16 MPCCTPGC_NvsPortraitRotationAdjustGet(u8 plate, u8 home, u8 away, s16* value) {
    u8 index = 0;
    const u16 status = MPCCTPGC_PairIndex(home, away, false, &index);
    if (status != 0) {
        return status;
    }
    *value = s_stored.portrait_adjust[index];
    VBS_Printf(MPC_VBS_DEBUG, "NVS portrait rotation adjust for plate %ld = %ld %s\n", SL(plate),
               SL(*value), "uradians");
    return 0;
}

// Uses the mshift column, so pairs that share an index share the shift.
u16 MPCCTPGC_NvsMshiftGet(u8 plate, u8 home, u8 away, s32* value) {
    u8 index = 0;
    const u16 status = MPCCTPGC_PairIndex(home, away, true, &index);
    if (status != 0) {
        return status;
    }
    *value = s_stored.mshift[index];
    VBS_Printf(MPC_VBS_DEBUG, "NVS mainscan shift for plate %ld = %ld %s\n", SL(plate), SL(*value),
               "microns");
    return 0;
}

// Plate 1 reads element 0; every other plate number, 0 included, reads element 1.
u16 MPCCTPGC_NvsMscaleGet(u8 plate, s16* value) {
    *value = s_stored.mscale[plate == 1 ? 0 : 1];
    VBS_Printf(MPC_VBS_DEBUG, "NVS mainscan scale for plate %ld = %ld %s\n", SL(plate), SL(*value),
               "ppm");
    return 0;
}

// Head 1 reads element 0; any other head reads element 1.
u16 MPCCTPGC_NvsSshiftGet(u8 head, s32* value) {
    *value = s_stored.sshift[head == 1 ? 0 : 1];
    VBS_Printf(MPC_VBS_DEBUG, "NVS subscan shift value for head %ld = %ld %s\n", SL(head),
               SL(*value), "microns");
    return 0;
}

// ---- Step actions
// ------------------------------------------------------------------------------------

u16 MPCCTPGC_NvsParameterSet(MsgRecord*, u32 event) {
    VBS_Printf(MPC_VBS_DEBUG, "MPCCTPGC_NvsParameterSet\n");
    MPCGC_Data& gc = *MPCGC_DataGet();
    const MIC_ImageParams* request = MPCCTPGC_Request();
    const u8 plate = request != nullptr ? request->plate_id : 1;
    const u32 type = request != nullptr ? request->MediaType : 0;
    u16 status = 0;
    if (type == MPCCTPGC_MEDIA_PROOF) {
        gc.media_rotation = 0;
    } else {
        status = MPCCTPGC_NvsRotationGet(plate, gc.home_pin, gc.away_pin, &gc.media_rotation);
    }
    if (status == 0)
        status = MPCCTPGC_NvsMshiftGet(plate, gc.home_pin, gc.away_pin, &gc.mainscan_shift);
    if (status == 0)
        status = MPCCTPGC_NvsMscaleGet(plate, &gc.mainscan_scale);
    if (status == 0)
        status = MPCCTPGC_NvsSshiftGet(MPCCTPGC_MasterHeadId(), &gc.subscan_shift);
    if (status != 0) {
        return status;
    }
    return MPCUTIL_EventPost(event);
}

// A missing request counts as not portrait; MPC_ERR_NO without an event reports that the condition
// failed.
u16 MPCCTPGC_IsNotPortrait(MsgRecord*, u32 event) {
    VBS_Printf(MPC_VBS_DEBUG, "MPCCTPGC_IsNotPortrait\n");
    const MIC_ImageParams* request = MPCCTPGC_Request();
    if (request != nullptr && request->Portrait != 0) {
        return MPC_ERR_NO;
    }
    return MPCUTIL_EventPost(event);
}

// Posts the event only for a request flagged portrait.
u16 MPCCTPGC_IsPortrait(MsgRecord*, u32 event) {
    VBS_Printf(MPC_VBS_DEBUG, "MPCCTPGC_IsPortrait\n");
    const MIC_ImageParams* request = MPCCTPGC_Request();
    if (request == nullptr || request->Portrait == 0) {
        return MPC_ERR_NO;
    }
    return MPCUTIL_EventPost(event);
}

// Sets the pins and the media midpoint, in microns, for the current plate. It chains pin choice,
// the pin-location check and geometry, and writes media_midpoint only if all succeed. Failed later
// steps can still leave gc.home_pin and gc.away_pin updated.
u16 MPCCTPGC_RegistrationSet(MsgRecord*, u32 event) {
    VBS_Printf(MPC_VBS_DEBUG, "MPCCTPGC_RegistrationSet\n");
    MPCGC_Data& gc = *MPCGC_DataGet();
    const MIC_ImageParams* request = MPCCTPGC_Request();
    if (request == nullptr) {
        // A sequence without a plot request registers on the middle of the
        // carriage travel.
        gc.media_midpoint = MPCCAR_DataGet()->maximum_travel / 2;
        return MPCUTIL_EventPost(event);
    }
    VBS_Printf(MPC_VBS_DEBUG, "PlateId = %lu, MediaCount = %lu\n", UL(request->plate_id),
               UL(request->MediaCount));
    // Plate ids above the media count are refused; plate 0 passes this check.
    if (request->plate_id > request->MediaCount) {
        return ERR_ParamErrorCreate(MPCCTPGC_ERR_PARAMETER, "PlateId", SL(request->plate_id));
    }
    if (request->MediaType == MPCCTPGC_MEDIA_PROOF) {
        // Converts the stored midpoint from mm to microns, e.g. 1060 becomes 1060000.
        gc.media_midpoint = s32{gc.drum_midpoint} * 1000;
        return MPCUTIL_EventPost(event);
    }
    const u8 midpoint_mode = MPCCTPGC_MidpointMode(request);
    const u8 portrait = request->Portrait != 0 ? 1 : 0;
    // The portrait pin table is used only outside midpoint mode; midpoint-mode portrait plates
    // take the landscape pins.
    u16 status = MPCCTPGC_RegistrationPinsGet(
        request->plate_id, request->MediaCount, request->MediaLengthSscan,
        portrait != 0 && midpoint_mode == 0 ? 1 : 0, &gc.home_pin, &gc.away_pin);
    if (status == 0)
        status = MPCCTPGC_PinLocCheck();
    u32 midpoint = 0;
    if (status == 0)
        status = MPCCTPGC_MediaGeometryCalculate(
            MPCCTPGC_MasterHeadId(), gc.home_pin, gc.away_pin, 0, portrait, midpoint_mode,
            request->MediaLengthMscan, request->MediaLengthSscan, &midpoint);
    if (status != 0) {
        return status;
    }
    gc.media_midpoint = static_cast<s32>(midpoint);
    return MPCUTIL_EventPost(event);
}

// Runs the on-pin check only after an edge search, with zero head spacing. A negative media length
// is clamped to 0 so the unsigned argument cannot wrap.
u16 MPCCTPGC_RegistrationCheck(MsgRecord*, u32 event) {
    VBS_Printf(MPC_VBS_DEBUG, "MPCCTPGC_RegistrationCheck\n");
    const MPCCAR_Data* car = MPCCAR_DataGet();
    if (car->edge_searched != 0) {
        const MPCGC_Data* gc = MPCGC_DataGet();
        const s32 subscan = MPCMEDIA_DataGet()->subscan_length;
        const u16 status = MPCCTPGC_MediaOnPinsCheck(gc->home_pin, gc->away_pin,
                                                     static_cast<u32>(subscan < 0 ? 0 : subscan), 0,
                                                     car->edge_position);
        if (status != 0) {
            return status;
        }
    }
    return MPCUTIL_EventPost(event);
}

// For portrait plates, derives the rotation as edge offset over the distance between the two edge
// measurements, times 1e6. It adds the stored portrait adjust, checks the magnitude against the
// stored maximum, then stores it and recomputes the rotation shift. Landscape plates post the
// event unchanged.
u16 MPCCTPGC_RotationCalculate(MsgRecord*, u32 event) {
    VBS_Printf(MPC_VBS_DEBUG, "MPCCTPGC_RotationCalculate\n");
    const MIC_ImageParams* request = MPCCTPGC_Request();
    if (request == nullptr || request->Portrait == 0) {
        return MPCUTIL_EventPost(event);
    }
    MPCGC_Data& gc = *MPCGC_DataGet();
    MPCCAR_Data& car = *MPCCAR_DataGet();
    u32 diameter = 0;
    s16 adjust = 0;
    s16 stored = 0;
    u16 status = PRD_DrumDiameterGet(&diameter);
    if (status == 0)
        status = MPCCTPGC_NvsPortraitRotationAdjustGet(request->plate_id, gc.home_pin, gc.away_pin,
                                                       &adjust);
    if (status == 0)
        status = MPCCTPGC_NvsRotationGet(request->plate_id, gc.home_pin, gc.away_pin, &stored);
    if (status != 0) {
        return status;
    }
    const bool midpoint_mode = MPCCTPGC_MidpointMode(request) != 0;
    double length = 0;
    if (midpoint_mode) {
        length = request->EdgeMscanOffset;
        VBS_Printf(MPC_VBS_DEBUG, "Linear distance betweeen the edge detect locations is %y um\n",
                   SL(static_cast<s64>(length * 1000)));
    } else {
        const MPCDRUM_Data* drum = MPCDRUM_DataGet();
        const s64 g = std::llabs(s64{drum->edge_strip2_position} - drum->edge_strip_position);
        VBS_Printf(MPC_VBS_DEBUG, "Radial distance betweeen the edge detect strips is %y degrees\n",
                   SL(g));
        // g is read as a fraction of 360000 per turn. Example: g = 90000 on diameter 300 gives
        // 0.25 * pi * 300, about 235.6.
        length = g / 360000.0 * MPCCTPGC_PI * diameter;
        VBS_Printf(MPC_VBS_DEBUG, "Linear distance betweeen the edge detect strips is %y mm\n",
                   SL(static_cast<s64>(length)));
    }
    // Signed difference of the two carriage edge positions; its sign sets the sign of the
    // rotation.
    const s64 c = s64{car.edge_position} - car.second_edge_position;
    VBS_Printf(MPC_VBS_DEBUG, "Linear distance betweeen the edge detect positions is %y mm\n",
               SL(c));
    // Both edges measured at one place give no angle.
    if (length == 0) {
        return ERR_ParamErrorCreate(MPCCTPGC_ERR_ROTATION, SL(0));
    }
    // The range is checked on the full value: a rotation past 16 bits must
    // not wrap into range.
    s64 rotation = static_cast<s64>(c / length * 1000000.0);
    VBS_Printf(MPC_VBS_SERVICE, "Calculated media rotation is %d urad\n",
               static_cast<int>(rotation));
    rotation += adjust;
    VBS_Printf(MPC_VBS_SERVICE, "Calculated media rotation (after portrait adjust) is %d urad\n",
               static_cast<int>(rotation));
    if (midpoint_mode) {
        // Carries the edge from where it was measured to mainscan 10000. Example: EdgeMscanPos
        // 60000 with rotation 500 adds 50000 * 500e-6 = 25.
        car.edge_position +=
            static_cast<s32>((s64{request->EdgeMscanPos} - 10000) * rotation * 1e-6);
        VBS_Printf(MPC_VBS_DEBUG, "Theoretical edge position at LEC (10 mm) is %y mm\n",
                   SL(car.edge_position));
    }
    // Only the magnitude after adjust is limited; the deviation from the stored rotation is
    // logged, not checked.
    const bool too_large = std::llabs(rotation) > s_stored.max_portrait_rotation;
    VBS_Printf(MPC_VBS_SERVICE, "Media rotation deviation is %d urad\n",
               static_cast<int>(std::llabs(rotation - stored)));
    if (too_large) {
        return ERR_ParamErrorCreate(MPCCTPGC_ERR_ROTATION, SL(rotation));
    }
    // The narrowing is reached only for values within the stored maximum, which the table caps at
    // 10000.
    gc.media_rotation = static_cast<s16>(rotation);
    MPCGC_RotationShiftCompute(gc.output_pixels_per_stroke, gc.media_rotation);
    return MPCUTIL_EventPost(event);
}

// Recomputes the startscan delay for the current carriage position and loads it into the LCA. The
// distance sums the media offset, the image shift and the stored mainscan shift. It must follow
// MPCCTPGC_NvsParameterSet and MPCCTPGC_RotationCalculate, whose mainscan shift and rotation it
// reads.
u16 MPCCTPGC_MshiftUpdate(MsgRecord*, u32 event) {
    VBS_Printf(MPC_VBS_DEBUG, "MPCCTPGC_MshiftUpdate\n");
    MPCGC_Data& gc = *MPCGC_DataGet();
    const MPCCAR_Data* car = MPCCAR_DataGet();
    const u32 resolution = MPCIMAGE_DataGet()->output_mainscan_dpi;
    const s64 distance = s64{MPCMEDIA_DataGet()->total_mainscan_offset} +
                         MPCIMAGE_DataGet()->total_mainscan_shift + gc.mainscan_shift;
    u32 base = 0;
    u16 status = MPCGC_StartscanDelayCompute(distance, resolution, &base);
    // Uses the image start position when one is set, and falls back to the current carriage
    // position when it is 0.
    const s32 position =
        car->image_start_position != 0 ? car->image_start_position : car->current_position;
    if (status == 0) {
        status =
            MPCGC_TrackShiftCompute(position, static_cast<s32>(MPCCTPGC_Pin(gc.home_pin) * 1000),
                                    gc.media_rotation, resolution, base, &gc.startscan_delay);
    }
    // Logged even when a step failed; the LCA is written only on success.
    VBS_Printf(MPC_VBS_EXPERT, "Updated startscan delay    = %lu sub pixels at %ld %s\n",
               UL(MPCGC_WholeSubpixels(gc.startscan_delay)), SL(position), "microns");
    if (status != 0) {
        return status;
    }
    LCA_StartscanDelaySet(gc.startscan_delay);
    return MPCUTIL_EventPost(event);
}
