// Image module: its record, the resolution modes (parameter group 3 "mode"),
// start and step actions. It picks the plot's resolution mode from the plot
// request, and checks the image's size and shifts against the media.

#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "product/ctp/ctp.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mic/mic.h"

namespace {

// One resolution mode: DPIs and pixel duplication.
struct MPCIMAGE_Mode {
    // Input mainscan resolution of this mode in DPI. A request's mainscan value must equal it for
    // the mode to be chosen, except under variable mainscan resolution.
    u16 mainscan;
    u16 subscan;
    // Multiplies the input resolution to give the output resolution. It is stored as u8, although
    // the parameter table caps it at 5 for mainscan and 8 for subscan.
    u8 mainscan_duplicate;
    u8 subscan_duplicate;
};

// Group number under which MPCIMAGE_PARAMETERS is registered as the "mode" table.
constexpr u16 MPCIMAGE_GROUP = 3;
// Keys dispatched on by MPCIMAGE_NvsUpdate. MPCIMAGE_ModesRead reads them in the order mainscan,
// subscan, mainscan duplicate, subscan duplicate, not in numeric order.
constexpr u16 MPCIMAGE_KEY_MAINSCAN = 301;
constexpr u16 MPCIMAGE_KEY_MAINSCAN_DUPLICATE = 302;
constexpr u16 MPCIMAGE_KEY_SUBSCAN_DUPLICATE = 303;
constexpr u16 MPCIMAGE_KEY_SUBSCAN = 304;

// Error codes passed to ERR_ParamErrorCreate together with the offending values.
constexpr u16 MPCIMAGE_ERR_NOT_CONFIGURED = 38104;
constexpr u16 MPCIMAGE_ERR_SUBSCAN_NOT_CONFIGURED = 38164;
constexpr u16 MPCIMAGE_ERR_VMR = 38165;
constexpr u16 MPCIMAGE_ERR_HEAD_DPI = 38136;
constexpr u16 MPCIMAGE_ERR_MAINSCAN_SIZE = 38107;
constexpr u16 MPCIMAGE_ERR_SUBSCAN_SIZE = 38142;
constexpr u16 MPCIMAGE_ERR_GAPLESS_SHIFT = 38128;

// Product limits of the input resolutions.
constexpr u32 MPCIMAGE_LIMIT_MAINSCAN = 25;
// Limit identifiers checked through PRD_LimitCheck against the chosen input resolutions; the check
// is skipped for test plots.
constexpr u32 MPCIMAGE_LIMIT_SUBSCAN = 26;

// Media types compared with the media record. Proof donor media keep their edge margins in the
// mainscan space, and blueline media trigger side B alignment.
constexpr u32 MPCIMAGE_MEDIA_PLATE = 9;
constexpr u32 MPCIMAGE_MEDIA_PROOF_DONOR = 12;
constexpr u32 MPCIMAGE_MEDIA_BLUELINE = 18;
// Value of the request's ImageSide that selects side B; MPCIMAGE_Start sets side 1.
constexpr s32 MPCIMAGE_SIDE_B = 2;
// Output resolutions are kept in thousandths of DPI, so 2400 DPI with duplicate 1 is stored as
// 2,400,000.
constexpr u32 MPCIMAGE_MILLI = 1000;
// The size an image may exceed the media by: a millimetre.
constexpr s32 MPCIMAGE_TOLERANCE = 1000;
constexpr u16 MPCIMAGE_DEFAULT_DPI = 2400;

// Store, default, maximum and duplicate bounds are named constants because the descriptor table
// takes them by address.
constexpr u8 MPCIMAGE_STORE = PRM_STORE_DEFAULT;
constexpr u16 MPCIMAGE_DPI_MAX = 12800;
// Default of both duplicate keys in the descriptor table.
constexpr u16 MPCIMAGE_ONE = 1;
constexpr u16 MPCIMAGE_MAINSCAN_DUPLICATE_MAX = 5;
constexpr u16 MPCIMAGE_SUBSCAN_DUPLICATE_MAX = 8;

// Declared ahead so the descriptor table can name it before its definition.
u16 MPCIMAGE_NvsUpdateCallback(u16 key, void* value, u16 element_size, u16 copy, u16 element,
                               u32 requester);

// clang-format off
const PRM_ParameterDescriptor MPCIMAGE_PARAMETERS[] = {
    {MPCIMAGE_KEY_MAINSCAN, &MPCIMAGE_STORE, PRM_TYPE_U16, 1, MPCIMAGE_MODES, &MPCIMAGE_DEFAULT_DPI, &MPCIMAGE_DPI_MAX, nullptr, "MscanResolution", "DPI", MPCIMAGE_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCIMAGE_KEY_SUBSCAN, &MPCIMAGE_STORE, PRM_TYPE_U16, 1, MPCIMAGE_MODES, &MPCIMAGE_DEFAULT_DPI, &MPCIMAGE_DPI_MAX, nullptr, "SscanResolution", "DPI", MPCIMAGE_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCIMAGE_KEY_MAINSCAN_DUPLICATE, &MPCIMAGE_STORE, PRM_TYPE_U16, 1, MPCIMAGE_MODES, &MPCIMAGE_ONE, &MPCIMAGE_MAINSCAN_DUPLICATE_MAX, &MPCIMAGE_ONE, "MscanDuplicate", "", MPCIMAGE_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCIMAGE_KEY_SUBSCAN_DUPLICATE, &MPCIMAGE_STORE, PRM_TYPE_U16, 1, MPCIMAGE_MODES, &MPCIMAGE_ONE, &MPCIMAGE_SUBSCAN_DUPLICATE_MAX, &MPCIMAGE_ONE, "SscanDuplicate", "", MPCIMAGE_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

MPCIMAGE_Data s_image;
// All ten initial entries hold the same pair, so until parameters are read MPCIMAGE_ModesInUse
// stops at the second entry and counts one mode.
MPCIMAGE_Mode s_modes[MPCIMAGE_MODES] = {
    {2400, 2400, 1, 1}, {2400, 2400, 1, 1}, {2400, 2400, 1, 1}, {2400, 2400, 1, 1},
    {2400, 2400, 1, 1}, {2400, 2400, 1, 1}, {2400, 2400, 1, 1}, {2400, 2400, 1, 1},
    {2400, 2400, 1, 1}, {2400, 2400, 1, 1},
};

// Widens a value to unsigned long so it matches the %lu conversions in VBS_Printf.
unsigned long UL(u32 value) {
    return value;
}

// Plot request published in the module directory; it can be null, and every caller here checks for
// that.
const MIC_ImageParams* MPCIMAGE_Request() {
    return static_cast<const MIC_ImageParams*>(MPC_ModuleDirectory[MPC_DIR_REQUEST]);
}

// Adapts the parameter callback signature. It ignores element size, element and requester, reads
// the value as a u16, and always reports success.
u16 MPCIMAGE_NvsUpdateCallback(u16 key, void* value, u16, u16 copy, u16, u32) {
    MPCIMAGE_NvsUpdate(key, *static_cast<const u16*>(value), copy);
    return 0;
}

// The modes in use: those before the first that repeats an earlier pair.
u8 MPCIMAGE_ModesInUse() {
    // Example: modes (2400,2400), (1200,1200), (2400,2400) give 2, because mode 2 repeats mode 0.
    // If no pair repeats, the result is MPCIMAGE_MODES.
    u8 count = 0;
    for (; count < MPCIMAGE_MODES; ++count) {
        for (u8 earlier = 0; earlier < count; ++earlier) {
            if (s_modes[earlier].mainscan == s_modes[count].mainscan &&
                s_modes[earlier].subscan == s_modes[count].subscan) {
                return count;
            }
        }
    }
    return count;
}

// Mode 1's values, taken when no mode can be set.
void MPCIMAGE_FirstModeTake(MPCIMAGE_Data* record) {
    // With mainscan 2400 and duplicate 2, the output mainscan resolution becomes 2400 × 2 × 1000 =
    // 4,800,000.
    const MPCIMAGE_Mode& m = s_modes[0];
    record->input_mainscan_dpi = m.mainscan;
    record->input_subscan_dpi = m.subscan;
    record->mainscan_duplicate = m.mainscan_duplicate;
    record->subscan_duplicate = m.subscan_duplicate;
    record->output_mainscan_dpi = u32{m.mainscan} * m.mainscan_duplicate * MPCIMAGE_MILLI;
    record->output_subscan_dpi = u32{m.subscan} * m.subscan_duplicate * MPCIMAGE_MILLI;
}

// Microns in pixels at `dpi`, rounded up to a multiple of 32.
s32 MPCIMAGE_AlignedPixels(s32 microns, s32 dpi) {
    // The alignment argument is always 1 here, whereas MPCIMAGE_Start passes gapless == 0.
    return MPCUTIL_MicronsToPixelsAligned(microns, static_cast<u32>(dpi), 1);
}

} // namespace

// Returns the single static record, which MPCIMAGE_Start wipes at the beginning of each plot.
MPCIMAGE_Data* MPCIMAGE_DataGet() {
    return &s_image;
}

// The default path does nothing; only an init hook in slot 0 can add work.
u16 MPCIMAGE_Initialize() {
    if (const MPC_InitFn hook = MPCIMAGE_Hooks[0].init) {
        return hook();
    }
    return 0;
}

// A hook in slot 1 replaces registration entirely. Failure to register the table restarts with a
// fatal boot error.
u16 MPCIMAGE_ParametersRegister() {
    if (const MPC_InitFn hook = MPCIMAGE_Hooks[1].init) {
        return hook();
    }
    if (PRM_RegisterTable(MPCIMAGE_GROUP, "mode", MPCIMAGE_PARAMETERS) != 0) {
        ERR_FatalError(0, ERR_RESTART_BOOT, "Cannot register MODE group with PRM");
    }
    return 0;
}

// An out-of-range copy is ignored silently, duplicates are truncated to u8, and an unknown key
// only prints a debug message.
void MPCIMAGE_NvsUpdate(u16 key, u16 value, u16 copy) {
    if (copy >= MPCIMAGE_MODES) {
        return;
    }
    MPCIMAGE_Mode& mode = s_modes[copy];
    switch (key) {
    case MPCIMAGE_KEY_MAINSCAN:
        mode.mainscan = value;
        break;
    case MPCIMAGE_KEY_MAINSCAN_DUPLICATE:
        mode.mainscan_duplicate = static_cast<u8>(value);
        break;
    case MPCIMAGE_KEY_SUBSCAN_DUPLICATE:
        mode.subscan_duplicate = static_cast<u8>(value);
        break;
    case MPCIMAGE_KEY_SUBSCAN:
        mode.subscan = value;
        break;
    default:
        VBS_Printf(MPC_VBS_DEBUG, "Unknown key %lu passed to MPCIMAGE_NvsUpdate\n", UL(key));
        break;
    }
}

// Stops at the first failed read and returns its status. Copies already read stay updated, and the
// rest keep their earlier values.
u16 MPCIMAGE_ModesRead() {
    constexpr u16 keys[] = {MPCIMAGE_KEY_MAINSCAN, MPCIMAGE_KEY_SUBSCAN,
                            MPCIMAGE_KEY_MAINSCAN_DUPLICATE, MPCIMAGE_KEY_SUBSCAN_DUPLICATE};
    for (u16 copy = 0; copy < MPCIMAGE_MODES; ++copy) {
        for (const u16 key : keys) {
            u16 value = 0;
            const u16 status = PRM_KeyRead(key, copy, 0, &value);
            if (status != 0) {
                return status;
            }
            MPCIMAGE_NvsUpdate(key, value, copy);
        }
    }
    return 0;
}

// Example: in-use modes with mainscan 2400 and 4000 give a count of 2 and a maximum of 4000. With
// no modes in use the maximum is 0.
void MPCIMAGE_ResolutionModesSummary(u16* count, u16* mainscan_max) {
    const u8 used = MPCIMAGE_ModesInUse();
    u16 largest = 0;
    for (u8 i = 0; i < used; ++i) {
        largest = s_modes[i].mainscan > largest ? s_modes[i].mainscan : largest;
    }
    *count = used;
    *mainscan_max = largest;
}

// The mode index is zero-based, and only the array bound is checked. A mode past the in-use count
// is still returned.
u16 MPCIMAGE_ResolutionModeGet(u8 mode, u16* mainscan, u16* subscan) {
    if (mode >= MPCIMAGE_MODES) {
        return MPC_ERR_MODE_RANGE;
    }
    *mainscan = s_modes[mode].mainscan;
    *subscan = s_modes[mode].subscan;
    return 0;
}

// Nonzero vmr requires the VMR product option; if the option read fails, the option is treated as
// absent. The record is written only after every check passes, so a failed call leaves it
// unchanged.
u16 MPCIMAGE_ResolutionModeSet(MPCIMAGE_Data* record, u16 mainscan, u32 vmr, u16 subscan) {
    u8 vmr_option = 0;
    if (vmr != 0 && (PRD_OptionGet(PRD_OPT_VMR, &vmr_option) != 0 || vmr_option == 0)) {
        return MPCIMAGE_ERR_VMR;
    }
    const u8 used = MPCIMAGE_ModesInUse();
    u8 found = 0;
    // Under VMR only the subscan resolution has to match; otherwise both must match. The first
    // matching mode in use wins.
    while (found < used && (s_modes[found].subscan != subscan ||
                            (vmr == 0 && s_modes[found].mainscan != mainscan))) {
        ++found;
    }
    // Warnings and the head resolution check apply only when reporting is set. MPCIMAGE_Start
    // clears it for its own call and sets it afterwards.
    const bool reporting = record->reporting != 0;
    if (found == used) {
        if (vmr != 0) {
            if (reporting) {
                VBS_Printf(MPC_VBS_CUSTOMER,
                           "\aWARNING! %lu DPI subscan resolution mode not found!\n", UL(subscan));
            }
            return ERR_ParamErrorCreate(MPCIMAGE_ERR_SUBSCAN_NOT_CONFIGURED, subscan);
        }
        if (reporting) {
            VBS_Printf(MPC_VBS_CUSTOMER, "\aWARNING! %lu by %lu DPI resolution mode not found!\n",
                       UL(mainscan), UL(subscan));
        }
        return ERR_ParamErrorCreate(MPCIMAGE_ERR_NOT_CONFIGURED, mainscan, subscan);
    }
    const MPCIMAGE_Mode& mode = s_modes[found];
    if (reporting) {
        // Example: subscan 2400 with duplicate 2 gives 4800, which must equal the head's
        // image_dpi.
        const u32 head_dpi = MPCHEAD_DataGet()->image_dpi;
        const u32 output = u32{subscan} * mode.subscan_duplicate;
        if (head_dpi != output) {
            return ERR_ParamErrorCreate(MPCIMAGE_ERR_HEAD_DPI, output);
        }
    }
    record->input_mainscan_dpi = mainscan;
    record->vmr = vmr != 0 ? 1 : 0;
    if (vmr != 0) {
        // The request's variable mainscan resolution is the real output
        // mainscan resolution, in thousandths of DPI.
        record->output_mainscan_dpi = vmr;
        record->mainscan_duplicate = 1;
    } else {
        record->output_mainscan_dpi = u32{mainscan} * mode.mainscan_duplicate * MPCIMAGE_MILLI;
        record->mainscan_duplicate = mode.mainscan_duplicate;
    }
    record->input_subscan_dpi = subscan;
    record->subscan_duplicate = mode.subscan_duplicate;
    record->output_subscan_dpi = u32{subscan} * mode.subscan_duplicate * MPCIMAGE_MILLI;
    if (reporting) {
        if (vmr != 0) {
            // Reported mode numbers are one-based, so index 0 prints as mode 1.
            VBS_Printf(MPC_VBS_SERVICE, "Plot subscan resolution mode set to %lu (%lu DPI)\n",
                       UL(found + 1u), UL(subscan));
            VBS_Printf(MPC_VBS_SERVICE, "Using real mainscan resolution mode for VMR\n");
        } else {
            VBS_Printf(MPC_VBS_SERVICE, "Plot resolution mode set to %lu (%lu by %lu DPI)\n",
                       UL(found + 1u), UL(mainscan), UL(subscan));
        }
    }
    return 0;
}

// Available mainscan length in microns: the media length minus the shift, minus both edge margins
// unless the media is proof donor.
s32 MPCIMAGE_OffsetCompute(u32 media_type, s32 mainscan_length, s32 shift, s32 scale) {
    const MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    s32 available = mainscan_length - shift;
    if (media_type != MPCIMAGE_MEDIA_PROOF_DONOR) {
        available -= media->leading_edge_margin + media->trailing_edge_margin;
    }
    if (scale < 0) {
        available =
            static_cast<s32>((static_cast<double>(available) * 1000000.0 - scale) * 0.000001);
    }
    return available;
}

s32 MPCIMAGE_Difference(s32 length, s32 shift) {
    return length - shift;
}

// Picks the default resolution from the product, falling back to mode 0, and silently takes mode
// 0's values if that fails. The status of MPCIMAGE_ModesRead is not checked.
u16 MPCIMAGE_Start(MPCMEDIA_Data* media) {
    MPCIMAGE_ModesRead();
    // Value-initialising clears reporting, gapless and the scales and shifts carried over from any
    // earlier plot.
    s_image = MPCIMAGE_Data{};
    s_image.side = 1;
    u16 mainscan = 0;
    u16 subscan = 0;
    if (CTP_ResolutionDefaultGet(&mainscan, &subscan) != 0) {
        mainscan = s_modes[0].mainscan;
        subscan = s_modes[0].subscan;
    }
    if (MPCIMAGE_ResolutionModeSet(&s_image, mainscan, 0, subscan) != 0) {
        MPCIMAGE_FirstModeTake(&s_image);
    } else if (media != nullptr) {
        const s32 available =
            MPCIMAGE_OffsetCompute(MPCIMAGE_MEDIA_PLATE, media->mainscan_length, 0, 0);
        s_image.image_mainscan_pixels = static_cast<u32>(MPCUTIL_MicronsToPixelsAligned(
            available, static_cast<u32>(s_image.input_mainscan_dpi), s_image.gapless == 0));
        s_image.image_scanlines = static_cast<u32>(MPCUTIL_MicronsToPixels(
            media->subscan_length, static_cast<u32>(s_image.input_subscan_dpi)));
    }
    s_image.reporting = 1;
    // Publishes the record in the module directory so other modules can find it.
    MPC_ModuleDirectory[MPC_DIR_IMAGE] = &s_image;
    return 0;
}

u16 MPCIMAGE_ParametersSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCIMAGE_Hooks[2].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCIMAGE_ParametersSet");
    const MIC_ImageParams* request = MPCIMAGE_Request();
    if (request != nullptr) {
        // When the request is absent, gapless and side keep the values set by MPCIMAGE_Start.
        s_image.gapless = request->Gapless != 0 ? 1 : 0;
        s_image.side = request->ImageSide;
    }
    if (s_image.gapless != 0) {
        VBS_Printf(MPC_VBS_SERVICE, "Image is gapless\n");
    }
    return MPCUTIL_EventPost(event);
}

u16 MPCIMAGE_ResolutionDataSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCIMAGE_Hooks[3].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCIMAGE_ResolutionDataSet");
    const MIC_ImageParams* request = MPCIMAGE_Request();
    if (request == nullptr) {
        return MPC_ERR_INVALID_PARAM;
    }
    // The request's MscanResolutionPflt is passed as the vmr argument, so any nonzero value
    // selects variable mainscan resolution.
    u16 status = MPCIMAGE_ResolutionModeSet(&s_image, request->MscanResolution,
                                            request->MscanResolutionPflt, request->SscanResolution);
    if (status != 0) {
        return status;
    }
    // Test plots skip the product resolution limits.
    if (request->TestPlot == 0) {
        status = PRD_LimitCheck(MPCIMAGE_LIMIT_MAINSCAN, s_image.input_mainscan_dpi);
        if (status == 0) {
            status = PRD_LimitCheck(MPCIMAGE_LIMIT_SUBSCAN, s_image.input_subscan_dpi);
        }
        if (status != 0) {
            return status;
        }
    }
    constexpr u16 V = MPC_VBS_SERVICE;
    VBS_Printf(V, "Input mainscan resolution  = %lu\n", UL(s_image.input_mainscan_dpi));
    VBS_Printf(V, "Output mainscan resolution = %y\n",
               static_cast<int>(s_image.output_mainscan_dpi));
    VBS_Printf(V, "Input subscan resolution   = %lu\n", UL(s_image.input_subscan_dpi));
    VBS_Printf(V, "Output subscan resolution  = %y\n",
               static_cast<int>(s_image.output_subscan_dpi));
    VBS_Printf(V, "Image mainscan duplicate   = %lu\n", UL(s_image.mainscan_duplicate));
    VBS_Printf(V, "Image subscan duplicate    = %lu\n", UL(s_image.subscan_duplicate));
    return MPCUTIL_EventPost(event);
}

u16 MPCIMAGE_DimensionDataSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCIMAGE_Hooks[4].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCIMAGE_DimensionDataSet");
    return MPCIMAGE_DimensionsCompute(false, event);
}

// product widens side B alignment to every media type and skips the gapless shift check. The
// action path passes false.
u16 MPCIMAGE_DimensionsCompute(bool product, u32 event) {
    const MIC_ImageParams* request = MPCIMAGE_Request();
    if (request == nullptr) {
        return MPC_ERR_INVALID_PARAM;
    }
    const MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    MPCIMAGE_Data& im = s_image;
    // Totals add this module's own scale and shift to the request's values.
    im.mainscan_scale = request->MscanScale + im.own_mainscan_scale;
    im.subscan_scale = request->SscanScale + im.own_subscan_scale;
    im.total_mainscan_shift = request->MscanShift + im.own_mainscan_shift;
    const bool align_side_b =
        im.side == MPCIMAGE_SIDE_B && (product || media->media_type == MPCIMAGE_MEDIA_BLUELINE);
    if (align_side_b) {
        // Side B is shifted by the measured subscan length minus the head's image end offset,
        // ignoring the request's subscan shift.
        im.total_subscan_shift =
            media->measured_subscan_length - MPCHEAD_DataGet()->image_end_offset;
        VBS_Printf(MPC_VBS_SERVICE, "Shifting side B plot to align with side A\n");
    } else {
        im.total_subscan_shift = request->SscanShift + im.own_subscan_shift;
    }

    s32 available = MPCIMAGE_OffsetCompute(media->media_type, media->mainscan_length,
                                           im.total_mainscan_shift, im.mainscan_scale);
    // A shift larger than the media would give a negative size. It is clamped to 0 so the pixel
    // conversions get no negative length.
    if (available < 0) {
        VBS_Printf(MPC_VBS_SERVICE, "WARNING! Total mainscan shift is greater than media size!\n");
        available = 0;
    }
    const s32 n = MPCIMAGE_AlignedPixels(available, im.input_mainscan_dpi);
    VBS_Printf(MPC_VBS_DEBUG,
               product ? "Maximum mainscan image size is %lu input pixels\n"
                       : "Maximum mainscan image size is %lu pixels\n",
               UL(static_cast<u32>(n)));
    s32 subscan = MPCIMAGE_Difference(media->subscan_length, im.total_subscan_shift);
    if (subscan < 0) {
        VBS_Printf(MPC_VBS_SERVICE, "WARNING! Total subscan shift is greater than media size!\n");
        subscan = 0;
    }
    const s32 m = MPCUTIL_MicronsToPixels(subscan, static_cast<u32>(im.input_subscan_dpi));
    VBS_Printf(MPC_VBS_DEBUG, "Maximum subscan image size is %lu input scanlines\n",
               UL(static_cast<u32>(m)));

    // A console plot uses the request's dimensions only where they are nonzero and fills the
    // others from the media. Other plots take the request's values as given, even 0.
    if (im.console_plot != 0) {
        if (request->ImageLengthMscan != 0) {
            im.image_mainscan_pixels = request->ImageLengthMscan;
            VBS_Printf(MPC_VBS_SERVICE, "Using image parameter mainscan dimension\n");
        } else {
            im.image_mainscan_pixels = static_cast<u32>(n);
            VBS_Printf(MPC_VBS_SERVICE, "Calculating mainscan dimension using media size\n");
        }
        if (request->ScanLines != 0) {
            im.image_scanlines = request->ScanLines;
            VBS_Printf(MPC_VBS_SERVICE, "Using image parameter subscan dimension\n");
        } else {
            im.image_scanlines = static_cast<u32>(m);
            VBS_Printf(MPC_VBS_SERVICE, "Calculating subscan dimension using media size\n");
        }
    } else {
        im.image_mainscan_pixels = request->ImageLengthMscan;
        im.image_scanlines = request->ScanLines;
        VBS_Printf(MPC_VBS_SERVICE, "Using image parameter dimensions\n");
    }

    u16 status = 0;
    // One millimetre of tolerance in aligned pixels is added. At 2400 DPI that is about 94.5
    // pixels, rounded up to 96, so an image may exceed n by up to 96.
    const s64 mainscan_limit =
        s64{n} + MPCIMAGE_AlignedPixels(MPCIMAGE_TOLERANCE, im.input_mainscan_dpi);
    const s64 subscan_limit =
        s64{m} + MPCIMAGE_AlignedPixels(MPCIMAGE_TOLERANCE, im.input_subscan_dpi);
    // Mainscan is checked first, so at most one size error is returned.
    if (s64{im.image_mainscan_pixels} > mainscan_limit) {
        status = ERR_ParamErrorCreate(MPCIMAGE_ERR_MAINSCAN_SIZE,
                                      static_cast<int>(im.image_mainscan_pixels), n);
    } else if (s64{im.image_scanlines} > subscan_limit) {
        status = ERR_ParamErrorCreate(MPCIMAGE_ERR_SUBSCAN_SIZE,
                                      static_cast<int>(im.image_scanlines), m);
    }
    // Only a gapless plot is rejected for a mainscan shift beyond the media length, and only when
    // no size error was found.
    if (status == 0 && !product && im.gapless != 0 &&
        im.total_mainscan_shift > media->mainscan_length) {
        status = ERR_ParamErrorCreate(MPCIMAGE_ERR_GAPLESS_SHIFT, im.total_mainscan_shift);
    }
    constexpr u16 V = MPC_VBS_SERVICE;
    VBS_Printf(V, "Image is %ld mainscan input pixels, %ld input scanlines\n",
               static_cast<long>(im.image_mainscan_pixels), static_cast<long>(im.image_scanlines));
    VBS_Printf(V, "Image mainscan scale       = %ld %s\n", static_cast<long>(im.mainscan_scale),
               "ppm");
    VBS_Printf(V, "Image subscan scale        = %ld %s\n", static_cast<long>(im.subscan_scale),
               "ppm");
    VBS_Printf(V, "Image total mainscan shift = %ld %s\n",
               static_cast<long>(im.total_mainscan_shift), "microns");
    VBS_Printf(V, "Image total subscan shift  = %ld %s\n",
               static_cast<long>(im.total_subscan_shift), "microns");
    // The event is posted only on success, but the summary is logged and the status returned
    // either way.
    if (status == 0) {
        MPCUTIL_EventPost(event);
    }
    return status;
}
