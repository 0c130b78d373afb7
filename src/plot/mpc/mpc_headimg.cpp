// Head module: the imaging set-up (stroke shift and offset, clamp deadband
// and shadows, mainscan information, image start and end), focus learning
// (focus start, held-focus swaths, focus servo and learn commands, learn
// count) and debris removal per swath.
//
// Lengths are whole microns and the arithmetic is integer arithmetic, with
// its rounding as the head expects it.

#include <algorithm>
#include <cmath>

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_head_private.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "product/deb/deb.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mic/mic.h"
#include "workstation/mpi/mpi.h"

namespace {

[[maybe_unused]] constexpr const char* MPCHEAD_IMG_PLACE = "Src\\MPCHEAD";

// Microns per inch, the factor MPCHEAD_PixelsToMicrons multiplies by before it divides by the
// resolution.
constexpr u32 MPCHEAD_MICRONS_PER_INCH = 25400;
// A requested StrokeShift above this percentage is cut down to it before the shift is worked out.
constexpr u32 MPCHEAD_SHIFT_PERCENT_MAX = 100;
// The media type for which MPCHEAD_ClampConfigSet sends zero clamp shadows.
constexpr u32 MPCHEAD_MEDIA_PROOF = 12;
// Two-sided media imaged on its side B takes the subscan shift twice.
constexpr u32 MPCHEAD_MEDIA_TWO_SIDED = 18;
// The image side value that, together with two-sided media, makes MPCHEAD_ImageStartSet apply the
// subscan shift a second time.
constexpr s32 MPCHEAD_SIDE_B = 2;

// Focus learn margins with fewer than two learns and with two, microns.
constexpr s32 MPCHEAD_MARGIN_FEW = 5000;
[[maybe_unused]] constexpr s32 MPCHEAD_MARGIN_TWO = 2000;
// The two-learn margin that the module's own MPCHEAD_FocusStartSet passes to
// MPCHEAD_FocusStartCompute, together with MPCHEAD_MARGIN_FEW.
constexpr s32 MPCHEAD_CORE_MARGIN_TWO = 2500;
// The head type value that gets the extra swath in MPCHEAD_FocusStartCompute when its caller asks
// for it.
constexpr s32 MPCHEAD_HEAD_TYPE_CALVEX_17 = 1;
// Swaths before the focus goes into hold when nothing says otherwise.
constexpr u16 MPCHEAD_SWATHS_BEFORE_HOLD = 10000;

// Debris option bits: the air jet; bits 2 and 3 (the PACC options) keep the
// air jet on for the whole plot.
constexpr u32 MPCHEAD_DEBRIS_AIRJET = DEB_OPTION_AIR_JET;
// Any one of these bits stops the air jet from being switched on and off by swath in
// MPCHEAD_DebrisRemovalStart.
constexpr u32 MPCHEAD_DEBRIS_PACC = DEB_OPTION_PACC_OFFSET | DEB_OPTION_PACC_FLEXO;
// The debris monitor's "filter full", harmless while swaths are counted.
constexpr u16 MPCHEAD_DEBRIS_FILTER_FULL = 43010;
// Ticks the debris stop is given before the plot goes on without it.
constexpr u32 MPCHEAD_DEBRIS_STOP_TICKS = 100;

// Widens a u32 to the unsigned long that the %lu conversions in the VBS_Printf traces expect.
unsigned long UL(u32 value) {
    return value;
}

// Widens an s32 to the long that the %ld conversions in the VBS_Printf traces expect.
long SL(s32 value) {
    return value;
}

// The head record as MPCHEAD_Record gives it, without its start-up checks; every action in this
// file reads and writes it through this call.
MPCHEAD_Data& MPCHEAD_Head() {
    return MPCHEAD_Record();
}

// With no image record, a static zero-initialised record is returned, so callers always get a
// reference and read zeros instead of following a null pointer.
const MPCIMAGE_Data& MPCHEAD_ImageRecord() {
    static const MPCIMAGE_Data s_none{};
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    return image != nullptr ? *image : s_none;
}

// Works the same way as MPCHEAD_ImageRecord: with no media record, all fields read as zero.
const MPCMEDIA_Data& MPCHEAD_MediaRecord() {
    static const MPCMEDIA_Data s_none{};
    const MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    return media != nullptr ? *media : s_none;
}

// Pixels at `dpi` as microns; no resolution gives 0.
s32 MPCHEAD_PixelsToMicrons(s64 pixels, s64 dpi) {
    // The multiplication comes before the division and is done in 64 bits, so rounding is lost
    // only once and large pixel counts don't overflow; the result is truncated. For example, 2400
    // pixels at 1200 dpi gives 2400*25400/1200 = 50800 microns.
    return dpi > 0 ? static_cast<s32>(pixels * MPCHEAD_MICRONS_PER_INCH / dpi) : 0;
}

// The quotient of a length by the swath width; none without a width.
s32 MPCHEAD_Swaths(s32 microns, s32 width) {
    // Integer division truncates, so only whole swaths count: 12000 microns with a 5000-micron
    // width gives 2.
    return width > 0 ? microns / width : 0;
}

// The completion of a debris request: the context is the step data word of
// the awaited event.
u16 MPCHEAD_DebrisCallback(MsgRecord* msg, void* context) {
    // The context pointer carries the step data word as an integer, and it is handed back as the
    // word itself. The result is always 0, so the message goes to MPCUTIL_ClientStepCallback to
    // deal with.
    MPCUTIL_ClientStepCallback(msg, static_cast<u32>(reinterpret_cast<uword>(context)));
    return 0;
}

// Packs the step data of `event` into a pointer-sized value; MPCHEAD_DebrisCallback and
// MPCHEAD_DebrisStopCallback undo this cast.
void* MPCHEAD_DebrisContext(u32 event) {
    return reinterpret_cast<void*>(static_cast<uword>(MPCUTIL_StepData(event)));
}

// The debris stop's fallback is no longer wanted.
void MPCHEAD_DebrisFallbackCancel() {
    // The timer is cancelled only when one is armed, and the id goes back to 0 so a later cancel
    // or completion finds no fallback.
    if (MPCHEAD_Objs.debris_fallback != 0) {
        MPCCORE_TimeoutCancel(MPCHEAD_Objs.debris_fallback);
        MPCHEAD_Objs.debris_fallback = 0;
    }
}

// The rotation's sign as the focus skew takes it: kept when exactly one of
// the clamp direction and rotation sign flags is set.
s32 MPCHEAD_SkewRotation() {
    // With no GC record the skew is 0, so MPCHEAD_FocusStartCompute adds no margin. For example,
    // reversed clamp set and sign flag clear keeps the rotation as it is; both set, or both clear,
    // negate it.
    const MPCGC_Data* gc = MPCGC_DataGet();
    if (gc == nullptr) {
        return 0;
    }
    const s32 rotation = gc->media_rotation;
    const bool keep = (gc->clamp_direction_reversed != 0) != (gc->rotation_sign_flag != 0);
    return keep ? rotation : -rotation;
}

// Sends focus command `code` for the running sequence.
u16 MPCHEAD_FocusCommand(const char* name, u16 code, u32 event) {
    // The trace comes first, so a guarded abort is still traced; a pending abort returns its code
    // before any event is noted or command queued.
    MPCUTIL_ActionTrace(name);
    if (const u16 guard = MPCHEAD_Guard()) {
        return guard;
    }
    MPCHEAD_EventNote(event);
    return MPCHEAD_CommandSend(code, event);
}

} // namespace

// The completion of the debris stop. Its event is posted once: by this
// completion when it beats the fallback timer, which it then stops, else by
// the timer, and the late completion is dropped (an error in it reported).
u16 MPCHEAD_DebrisStopCallback(MsgRecord* msg, void* context) {
    // The context is turned back into the step data word to check whether it still belongs to the
    // current plot.
    if (!MPCUTIL_StepDataIsCurrent(static_cast<u32>(reinterpret_cast<uword>(context)))) {
        // Its plot has ended; the fallback in place is another plot's.
        return MPCHEAD_DebrisCallback(msg, context);
    }
    // The id is cleared before the cancel, so neither this path nor MPCHEAD_DebrisFallbackCancel
    // can cancel the same timer twice.
    const u32 fallback = MPCHEAD_Objs.debris_fallback;
    MPCHEAD_Objs.debris_fallback = 0;
    // With no fallback armed, or a cancel that stopped the timer in time, this completion is the
    // one that posts the step's event.
    if (fallback == 0 || MPCCORE_TimeoutCancel(fallback)) {
        return MPCHEAD_DebrisCallback(msg, context);
    }
    // When this point is reached, the fallback has already posted the event, so the message is
    // only checked for an error to report and then released.
    u16 type = 0;
    MSG_TypeGet(msg, &type);
    if (type == MSG_TYPE_ERROR) {
        ERR_ErrorReport(MSG_ErrorMessageToError(msg), ERR_CAT_REGISTERED);
    }
    VBS_Printf(MPC_VBS_DEBUG, "Debris removal stopped after the plot went on\n");
    MSG_Release(msg);
    return 0;
}

u32 MPCHEAD_DebrisAreaUnits(double square_metres) {
    // Rounds to the nearest ten-thousandth of a square metre; for example 1.23456 becomes 12345.6
    // and then 12346.
    return static_cast<u32>(std::lround(square_metres * 10000.0));
}

// ---- Focus start and learn count, this product's and the module's own ---------------------------

u16 MPCHEAD_FocusStartCompute(s32 margin_few, s32 margin_two, bool calvex17_extra_swath) {
    MPCHEAD_Data& head = MPCHEAD_Head();
    // The configured margin adjust is added to `margin_few` while fewer than two learns are set
    // (counts 0 and 1), and to `margin_two` from two learns up.
    s32 margin = head.learn_margin_adjust + (head.focus_learn_count < 2 ? margin_few : margin_two);
    const s32 skew = MPCHEAD_SkewRotation();
    // Only a positive skew widens the margin, by skew times the media's mainscan length over
    // 1000000, worked out in 64 bits. For example, a skew of 500 with a length of 800000 adds 400.
    if (skew > 0) {
        margin += static_cast<s32>(static_cast<s64>(skew) * MPCHEAD_MediaRecord().mainscan_length /
                                   1000000);
    }
    VBS_Printf(MPC_VBS_DEBUG, "Net focus learn margin     = %ld %s\n", SL(margin), "microns");
    const s32 width = MPCHEAD_SwathWidth();
    // The focus start begins one swath before the image start and steps forward a whole swath at a
    // time until it reaches the margin. For example, an image start of 3000, a width of 2000 and a
    // margin of 5000 give 1000, then 3000, then 5000. With no width the start stays one swath
    // (zero) before the image start, so the loop can't run forever.
    s32 start = head.image_start_offset - width;
    if (width > 0) {
        while (start < margin) {
            start += width;
        }
    }
    // The extra swath needs both the caller's flag and a Calvex 1.7x head type.
    if (calvex17_extra_swath && head.head_type == MPCHEAD_HEAD_TYPE_CALVEX_17) {
        start += width;
    }
    // MPCHEAD_FocusHoldSwathsSet reads this offset later, so the focus start has to be worked out
    // before the held swaths are.
    head.focus_start_offset = start;
    VBS_Printf(MPC_VBS_DEBUG, "Offset to start of focus   = %ld %s\n", SL(start), "microns");
    return 0;
}

u16 MPCHEAD_FocusStartSet(MsgRecord* msg, u32 event) {
    // Each action in this file first looks up its own entry in MPCHEAD_Hooks; a hook that is set
    // replaces the whole action, including its trace.
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[45].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_FocusStartSet");
    // The module's own start uses margins of 5000 and 2500 microns and never takes the Calvex
    // extra swath.
    return MPCHEAD_FocusStartCompute(MPCHEAD_MARGIN_FEW, MPCHEAD_CORE_MARGIN_TWO, false);
}

u16 MPCHEAD_FocusLearnCountSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[58].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_FocusLearnCountSet");
    MPCHEAD_Data& head = MPCHEAD_Head();
    // The learn count in use starts from the configured count; MPCHEAD_IsFocusLearn1,
    // MPCHEAD_IsFocusLearn2 and the focus start margin all read it.
    head.focus_learn_count = head.focus_learn_count_configured;
    return 0;
}

// ---- Imaging set-up
// ------------------------------------------------------------------------------

u16 MPCHEAD_StrokeShiftSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[12].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_StrokeShiftSet");
    MPCHEAD_Data& head = MPCHEAD_Head();
    const u16 pattern = MPCHEAD_Media().pattern_id;
    // Media with pattern 0 skips the pattern check. Otherwise a failed find or info lookup returns
    // its own status, and a pattern width that differs from the head's stroke width is an error.
    if (pattern != 0) {
        const LcaPatRecord* record = nullptr;
        u16 status = LCAPAT_PatternFind(pattern, &record);
        u16 width = 0;
        if (status == 0) {
            status = LCAPAT_PatternInfoGet(record, nullptr, nullptr, &width, nullptr);
        }
        if (status != 0) {
            return status;
        }
        if (width != head.stroke_width) {
            // The parameter error carries the pattern's width first and the head's stroke width
            // second.
            return ERR_ParamErrorCreate(MPCHEAD_ERR_PATTERN_WIDTH, width, head.stroke_width);
        }
    }
    VBS_Printf(MPC_VBS_DEBUG, "Head stroke width          = %lu output pixels\n",
               UL(head.stroke_width));
    const MIC_ImageParams* request = MPCHEAD_Request();
    u32 percent = request != nullptr ? request->StrokeShift : 0;
    if (percent > MPCHEAD_SHIFT_PERCENT_MAX) {
        percent = MPCHEAD_SHIFT_PERCENT_MAX;
    }
    // A subscan duplicate of 0 counts as 1, so the division below never divides by zero.
    const u32 duplicate =
        MPCHEAD_ImageRecord().subscan_duplicate != 0 ? MPCHEAD_ImageRecord().subscan_duplicate : 1;
    // The percentage of the stroke width is rounded to the nearest output pixel, then divided by
    // the subscan duplicate with rounding to the nearest. For example, 50% of 33 gives
    // (1650+50)/100 = 17, and a duplicate of 2 gives (17+1)/2 = 9 input pixels.
    head.stroke_shift =
        static_cast<u16>(((percent * head.stroke_width + 50) / 100 + duplicate / 2) / duplicate);
    VBS_Printf(MPC_VBS_DEBUG, "Head stroke shift          = %lu input pixels\n",
               UL(head.stroke_shift));
    return 0;
}

u16 MPCHEAD_StrokeOffsetSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[13].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_StrokeOffsetSet");
    MPCHEAD_Data& head = MPCHEAD_Head();
    // The head reports the stroke offset in pixels at its image DPI; a DPI of 0 makes the offset
    // 0. MPCHEAD_ImageStartSet subtracts this offset from the image start.
    head.stroke_offset = MPCHEAD_PixelsToMicrons(head.stroke.stroke_offset, head.image_dpi);
    VBS_Printf(MPC_VBS_DEBUG, "Head stroke offset         = %ld %s\n", SL(head.stroke_offset),
               "microns");
    return 0;
}

u16 MPCHEAD_ClampConfigSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[14].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_ClampConfigSet");
    if (const u16 guard = MPCHEAD_Guard()) {
        return guard;
    }
    const MPCHEAD_Data& head = MPCHEAD_Head();
    const MPCIMAGE_Data& image = MPCHEAD_ImageRecord();
    const MPCMEDIA_Data& media = MPCHEAD_MediaRecord();
    const MPCDRUM_Data* drum = MPCDRUM_DataGet();
    s32 offset = 0;
    s32 range = 0;
    // A gapless plot sends a zero deadband offset and range. Otherwise the range is the blank
    // line's range in stroke clocks, and the offset is the drum's pixels around less the blank
    // line's offset and the range. For example, 40000 - 1000 - 500 gives 38500. Without a drum
    // record, the pixels around count as 0.
    if (image.gapless != 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Head clamp offset and range are zero for gapless plot\n");
    } else {
        range = MPCHEAD_MicronsToSclk(head.blank_line.range);
        offset = (drum != nullptr ? drum->pixels_around : 0) -
                 MPCHEAD_MicronsToSclk(head.blank_line.offset) - range;
        VBS_Printf(MPC_VBS_DEBUG, "Head clamp deadband offset = %lu sclk\n",
                   UL(static_cast<u32>(offset)));
        VBS_Printf(MPC_VBS_DEBUG, "Head clamp deadband range  = %lu sclk\n",
                   UL(static_cast<u32>(range)));
    }
    // The deadband is sent before the shadows, and a failure here returns before any shadow is
    // sent.
    u16 status =
        g_mpchead_head.clamp_deadband_set(static_cast<u32>(offset), static_cast<u32>(range));
    if (status != 0) {
        return status;
    }
    // The image's mainscan length in microns, worked out from the input mainscan DPI.
    const s32 image_um =
        MPCHEAD_PixelsToMicrons(image.image_mainscan_pixels, image.input_mainscan_dpi);
    s32 leading = 0;
    s32 trailing = 0;
    if (image.gapless != 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Head clamp shadows are zero for gapless plot\n");
    } else if (media.media_type == MPCHEAD_MEDIA_PROOF) {
        VBS_Printf(MPC_VBS_DEBUG, "Head clamp shadows are zero for proofs\n");
    } else {
        // `lead` is the distance in front of the image, and only the part of the leading clamp
        // shadow that goes past it is kept. For example, a shadow of 3000 with a lead of 2000
        // leaves 1000. `trail` is the media length left after the image's end, and it is used the
        // same way for the trailing shadow.
        const s32 lead =
            media.leading_edge_margin + media.total_mainscan_offset + image.total_mainscan_shift;
        leading = std::max<s32>(0, media.leading_clamp_shadow - lead);
        const s32 trail = media.total_mainscan_offset + media.mainscan_length - lead - image_um;
        trailing = std::max<s32>(0, media.trailing_clamp_shadow - trail);
        VBS_Printf(MPC_VBS_DEBUG, "Head clamp LEC shadow      = %lu sclk\n",
                   UL(static_cast<u32>(MPCHEAD_MicronsToSclk(leading))));
        VBS_Printf(MPC_VBS_DEBUG, "Head clamp TEC shadow      = %lu sclk\n",
                   UL(static_cast<u32>(MPCHEAD_MicronsToSclk(trailing))));
    }
    // Shadows that together are longer than the image are refused before anything is sent; zero
    // shadows, as for gapless plots and proofs, pass this check.
    if (image_um < leading + trailing) {
        return MPCHEAD_ERR_CLAMP_SHADOWS;
    }
    status = g_mpchead_head.clamp_shadow_set(static_cast<u32>(MPCHEAD_MicronsToSclk(leading)),
                                             static_cast<u32>(MPCHEAD_MicronsToSclk(trailing)));
    return status;
}

u16 MPCHEAD_MainScanInfoSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[15].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_MainScanInfoSet");
    if (const u16 guard = MPCHEAD_Guard()) {
        return guard;
    }
    const MPCIMAGE_Data& image = MPCHEAD_ImageRecord();
    // The stroke clock image length is the image's mainscan pixels times the mainscan duplicate;
    // the output mainscan DPI is divided by 1000 and truncated to u16, so 2400000 becomes 2400.
    return g_mpchead_head.main_scan_info_set(image.mainscan_duplicate * image.image_mainscan_pixels,
                                             static_cast<u16>(image.output_mainscan_dpi / 1000));
}

u16 MPCHEAD_ImageStartSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[44].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_ImageStartSet");
    MPCHEAD_Data& head = MPCHEAD_Head();
    const MPCIMAGE_Data& image = MPCHEAD_ImageRecord();
    const MPCMEDIA_Data& media = MPCHEAD_MediaRecord();
    const MPCGC_Data* gc = MPCGC_DataGet();
    const MPCDP_Data* dp = MPCDP_DataGet();
    const s32 gc_shift = gc != nullptr ? gc->subscan_shift : 0;
    const float factor = gc != nullptr ? gc->subscan_scaling_factor : 1.0f;
    // The head's subscan shift adjust, in ten-thousandths of an inch, in
    // microns with the opposite sign, cut toward zero.
    const s32 adjust = static_cast<s32>(MPCHEAD_Image.subscan_shift_adjust * 25.4 * -0.001);
    // The start adds up the image's subscan shift, the media's subscan offset and the GC shift,
    // and takes away the head's adjust. Because the adjust is negated, an adjust of 100 gives
    // 100*25.4*-0.001 = -2.54, cut to -2, and the start moves up by 2.
    s32 start = image.total_subscan_shift + media.total_subscan_offset + gc_shift - adjust;
    // Side B of two-sided media takes the GC shift and the head's adjust a second time.
    if (media.media_type == MPCHEAD_MEDIA_TWO_SIDED && image.side == MPCHEAD_SIDE_B) {
        start += gc_shift - adjust;
    }
    // The end is fixed before the leading scanlines and the stroke offset are taken away, so only
    // the start moves back by them.
    s32 end = start + MPCHEAD_PixelsToMicrons(image.image_scanlines, image.input_subscan_dpi);
    const u32 leading = dp != nullptr ? dp->leading_scanlines : 0;
    start -= MPCHEAD_PixelsToMicrons(leading, image.input_subscan_dpi) + head.stroke_offset;
    // Both offsets are scaled by the subscan scaling factor, which is 1 without a GC record, and
    // truncated toward zero. MPCHEAD_FocusStartCompute and the debris air-jet swaths read the
    // start offset.
    head.image_start_offset = static_cast<s32>(static_cast<double>(start) * factor);
    head.image_end_offset = static_cast<s32>(static_cast<double>(end) * factor);
    VBS_Printf(MPC_VBS_DEBUG, "Offset to start of image   = %ld %s\n", SL(head.image_start_offset),
               "microns");
    VBS_Printf(MPC_VBS_DEBUG, "Offset to end of image     = %ld %s\n", SL(head.image_end_offset),
               "microns");
    return 0;
}

// ---- Focus --------------------------------------------------------------------------------------

u16 MPCHEAD_FocusControlInit(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[46].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_FocusControlInit");
    if (const u16 guard = MPCHEAD_Guard()) {
        return guard;
    }
    const MPCDRUM_Data* drum = MPCDRUM_DataGet();
    const u32 diameter = drum != nullptr ? drum->diameter : 0;
    const u32 speed = drum != nullptr ? drum->drum_speed : 0;
    // Head types 2 to 4 with the write laser off get the drum diameter and speed written as head
    // parameters and then configured, stopping at the first failure. Every other case sends focus
    // init with the drum speed, and the lens position that comes back is not used.
    if (MPCHEAD_IsType2To4() && MPCHEAD_Head().write_laser_on == 0) {
        u16 status = g_mpchead_head.parameter_write(nullptr, MPCHEAD_PARAM_DRUM_DIAMETER, diameter);
        if (status == 0) {
            status = g_mpchead_head.parameter_write(nullptr, MPCHEAD_PARAM_DRUM_SPEED, speed);
        }
        if (status == 0) {
            status = g_mpchead_head.parameter_config(nullptr);
        }
        return status;
    }
    u16 lens = 0;
    return g_mpchead_head.focus_control(nullptr, MPCHEAD_FOCUS_INIT, speed, &lens);
}

u16 MPCHEAD_FocusHoldSwathsInit(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[47].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_FocusHoldSwathsInit");
    // These are the defaults, kept until MPCHEAD_FocusHoldSwathsSet works out its own values: no
    // held swaths, and 10000 swaths before hold.
    MPCHEAD_Head().held_focus_swaths = 0;
    MPCHEAD_Head().swaths_before_hold = MPCHEAD_SWATHS_BEFORE_HOLD;
    return 0;
}

u16 MPCHEAD_FocusHoldSwathsSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[48].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_FocusHoldSwathsSet");
    MPCHEAD_Data& head = MPCHEAD_Head();
    const s32 width = MPCHEAD_SwathWidth();
    // Whole swaths from the image start to the focus start, plus 2; a result at or below zero
    // becomes 1. For example, a focus start of 5000, an image start of 3000 and a width of 2000
    // give 1+2 = 3.
    s8 held = static_cast<s8>(
        MPCHEAD_Swaths(head.focus_start_offset - head.image_start_offset, width) + 2);
    if (held <= 0) {
        held = 1;
    }
    head.held_focus_swaths = static_cast<u8>(held);
    VBS_Printf(MPC_VBS_DEBUG, "Number of swaths at beginning using held focus: %u\n",
               static_cast<unsigned>(head.held_focus_swaths));
    const MPCGC_Data* gc = MPCGC_DataGet();
    const u32 per_stroke = gc != nullptr ? gc->output_pixels_per_stroke : 0;
    // With no output pixels per stroke, the count from MPCHEAD_FocusHoldSwathsInit (10000) stays.
    // Otherwise the media's subscan length after the image start, converted to pixels at the
    // head's image DPI, is divided into whole strokes.
    if (per_stroke != 0) {
        const s32 pixels = MPCUTIL_MicronsToPixels(
            MPCHEAD_MediaRecord().subscan_length - head.image_start_offset, head.image_dpi);
        head.swaths_before_hold = static_cast<u16>(pixels / static_cast<s32>(per_stroke));
    }
    VBS_Printf(MPC_VBS_DEBUG, "Number of swaths to go into focus hold after: %lu\n",
               UL(head.swaths_before_hold));
    return 0;
}

u16 MPCHEAD_ImageDataSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[49].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_ImageDataSet");
    if (const u16 guard = MPCHEAD_Guard()) {
        return guard;
    }
    const MPCHEAD_Data& head = MPCHEAD_Head();
    // Overlap, orthogonal and invert are sent as 0 and the subscan duplicate as 1. The held-focus
    // swaths go in as the swaths to learn, and the swaths before hold as the total swaths.
    return g_mpchead_head.image_data_set(nullptr, 0, 0, 1, 0, head.held_focus_swaths,
                                         head.swaths_before_hold);
}

u16 MPCHEAD_FocusServoOff(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[55].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_FocusServoOff");
    if (const u16 guard = MPCHEAD_Guard()) {
        return guard;
    }
    const MPCDRUM_Data* drum = MPCDRUM_DataGet();
    u16 lens = 0;
    // Focus off is sent straight to the head with the drum speed, which is 0 without a drum
    // record. It does not go through the head task, and the lens position that comes back is not
    // used.
    return g_mpchead_head.focus_control(nullptr, MPCHEAD_FOCUS_OFF,
                                        drum != nullptr ? drum->drum_speed : 0, &lens);
}

u16 MPCHEAD_FocusServoOn(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[52].action) {
        return hook(msg, event);
    }
    // Unlike focus off and init, servo on and the commands below are queued to the head task with
    // the step's event, through MPCHEAD_FocusCommand.
    return MPCHEAD_FocusCommand("MPCHEAD_FocusServoOn", MPCHEAD_CMD_FOCUS_SERVO_ON, event);
}

u16 MPCHEAD_FocusHold(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[53].action) {
        return hook(msg, event);
    }
    return MPCHEAD_FocusCommand("MPCHEAD_FocusHold", MPCHEAD_CMD_FOCUS_HOLD, event);
}

u16 MPCHEAD_FocusReuse(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[54].action) {
        return hook(msg, event);
    }
    return MPCHEAD_FocusCommand("MPCHEAD_FocusReuse", MPCHEAD_CMD_FOCUS_REUSE, event);
}

u16 MPCHEAD_FocusLearnOn(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[56].action) {
        return hook(msg, event);
    }
    return MPCHEAD_FocusCommand("MPCHEAD_FocusLearnOn", MPCHEAD_CMD_FOCUS_LEARN_ON, event);
}

u16 MPCHEAD_FocusLearnAdjust(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[62].action) {
        return hook(msg, event);
    }
    return MPCHEAD_FocusCommand("MPCHEAD_FocusLearnAdjust", MPCHEAD_CMD_FOCUS_LEARN_ADJUST, event);
}

u16 MPCHEAD_IsFocusRequired(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[57].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_IsFocusRequired");
    const u16 mode = MPCHEAD_FocusMode();
    // A result of 0 means focus is learned. Head types 2 to 4 learn only in focus mode 0; other
    // heads learn in modes 0 and 4. Any other mode warns the customer and answers MPC_ERR_NO.
    if (MPCHEAD_IsType2To4() ? mode == 0 : (mode == 0 || mode == 4)) {
        return 0;
    }
    VBS_Printf(MPC_VBS_CUSTOMER, "\aWarning! Not learning focus profile\n");
    return MPC_ERR_NO;
}

u16 MPCHEAD_IsFocusLearn1(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[59].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_IsFocusLearn1");
    // The answer is yes from one learn up, and MPC_ERR_NO when the learn count is 0.
    return MPCHEAD_Head().focus_learn_count != 0 ? 0 : MPC_ERR_NO;
}

u16 MPCHEAD_IsFocusLearn2(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[60].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_IsFocusLearn2");
    // The answer is yes only from two learns up, matching where MPCHEAD_FocusStartCompute switches
    // to the two-learn margin.
    return MPCHEAD_Head().focus_learn_count > 1 ? 0 : MPC_ERR_NO;
}

u16 MPCHEAD_FocusOffsetSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[61].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_FocusOffsetSet");
    // The second focus position is one swath width past the first.
    MPCHEAD_Head().second_focus_offset = MPCHEAD_SwathWidth();
    VBS_Printf(MPC_VBS_DEBUG, "Offset to second focus position = %ld %s\n",
               SL(MPCHEAD_Head().second_focus_offset), "microns");
    return 0;
}

// ---- Debris removal -----------------------------------------------------------------------------

u16 MPCHEAD_IsDebrisRemoval(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[40].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_IsDebrisRemoval");
    // Any debris option bit set on the media means debris removal is needed.
    if (MPCHEAD_Media().debris_options != 0) {
        return 0;
    }
    VBS_Printf(MPC_VBS_DEBUG, "Debris removal not required for this media\n");
    return MPC_ERR_NO;
}

u16 MPCHEAD_DebrisRemovalStart(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[41].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_DebrisRemovalStart");
    MPCHEAD_Data& head = MPCHEAD_Head();
    // A simulated head skips debris removal and only posts the step's event.
    if (head.simulated != 0) {
        return MPCUTIL_EventPost(event);
    }
    VBS_Printf(MPC_VBS_DEBUG, "Starting Debris removal\n");
    MPCHEAD_EventNote(event);
    const MPI_MediaDescriptor& descriptor = MPCHEAD_Media();
    u32 options = descriptor.debris_options;
    // The air jet is scheduled by swath only when its bit is set, no PACC bit is set and no slave
    // is configured.
    const bool airjet = (options & MPCHEAD_DEBRIS_AIRJET) != 0 &&
                        (options & MPCHEAD_DEBRIS_PACC) == 0 && !MPCCTPMS_IsSlaveConfigured();
    // The switch-on swath is used only with a positive home margin, and the switch-off swath only
    // with a positive away margin; each flag is set to 0 or 1 again on every start.
    head.airjet_on = airjet && descriptor.airjet_margin_home > 0 ? 1 : 0;
    head.airjet_off = airjet && descriptor.airjet_margin_away > 0 ? 1 : 0;
    const s32 width = MPCHEAD_SwathWidth();
    const s32 start = head.image_start_offset;
    if (head.airjet_on != 0) {
        const s32 home = descriptor.airjet_margin_home;
        // When the image starts inside the home margin, the air jet comes on at whole swaths of
        // the remaining margin plus 2; otherwise it comes on at swath 1. For example, a home
        // margin of 9000, a start of 3000 and a width of 2000 give 3+2 = 5. The air jet bit is
        // then removed, so this start leaves it off and MPCHEAD_DebrisSwathCheck switches it on at
        // that swath.
        head.airjet_on_swath =
            start < home ? static_cast<u32>(MPCHEAD_Swaths(home - start, width) + 2) : 1;
        VBS_Printf(MPC_VBS_DEBUG, "Airjet on swath       = %lu\n", UL(head.airjet_on_swath));
        options &= ~MPCHEAD_DEBRIS_AIRJET;
    } else if ((options & MPCHEAD_DEBRIS_AIRJET) != 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Turning on airjet\n");
    }
    if (head.airjet_off != 0) {
        // The switch-off swath is the number of whole swaths from the image start to the away
        // margin, plus 1. For example, a length of 100000, an away margin of 10000, a start of
        // 3000 and a width of 2000 give 87000/2000 = 43, plus 1, so 44.
        head.airjet_off_swath =
            static_cast<u32>(MPCHEAD_Swaths(MPCHEAD_MediaRecord().subscan_length -
                                                descriptor.airjet_margin_away - start,
                                            width) +
                             1);
        VBS_Printf(MPC_VBS_DEBUG, "Airjet off swath      = %lu\n", UL(head.airjet_off_swath));
    }
    if (options != 0) {
        // The step's event is completed by MPCHEAD_DebrisCallback through the step data packed
        // into the context.
        return PRD_DebrisRemovalStart(MPCHEAD_DebrisCallback, MPCHEAD_DebrisContext(event),
                                      options);
    }
    // With no options left to start, the event is posted here, with 0, because no callback will
    // come.
    if (event != 0) {
        MPCCORE_EventPost(event, 0);
    }
    return 0;
}

u16 MPCHEAD_DebrisRemovalStop(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[42].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_DebrisRemovalStop");
    if (MPCHEAD_Head().simulated != 0) {
        return MPCUTIL_EventPost(event);
    }
    VBS_Printf(MPC_VBS_DEBUG, "Shutting down debris removal\n");
    // Any fallback still armed from an earlier stop is cancelled first, since only one id is kept.
    MPCHEAD_DebrisFallbackCancel();
    if (event != 0) {
        // Should the debris task not answer in time, the plot goes on.
        MsgRecord* fallback = nullptr;
        // The fallback message carries the event as its state and command code, with the current
        // sequence's tag, and is scheduled for 100 ticks. Its id is what
        // MPCHEAD_DebrisStopCallback races against. When scheduling fails, the message is released
        // and no id is kept.
        u16 status = MSG_Request(&fallback);
        if (status == 0) {
            MSG_StateSetup(fallback, static_cast<u16>(event), MPCCORE_SequenceTagGet(), 1,
                           P_INTEGER, 0);
            MSG_CmdCodeSet(fallback, static_cast<u16>(event));
            status = MPCCORE_TimeoutScheduleId(fallback, MPCHEAD_DEBRIS_STOP_TICKS,
                                               &MPCHEAD_Objs.debris_fallback);
            if (status != 0) {
                MSG_Release(fallback);
                MPCHEAD_Objs.debris_fallback = 0;
            }
        }
        // A failed request or schedule returns before the debris task is asked to stop.
        if (status != 0) {
            return status;
        }
    }
    MPCHEAD_EventNote(event);
    double area = 0;
    // The imaged area comes from the data path and is passed to the debris task in ten-thousandths
    // of a square metre.
    u16 status = MPCDP_ImagedAreaGet(&area);
    if (status == 0) {
        const MPI_MediaDescriptor& descriptor = MPCHEAD_Media();
        status = DEB_PixelCountingDebrisOff(
            MPCHEAD_DebrisContext(event), MPCHEAD_DebrisStopCallback, descriptor.debris_options,
            MPCHEAD_DebrisAreaUnits(area), descriptor.emissions_intensity);
    }
    if (status != 0) {
        // The action's failure is the one report of the stop.
        MPCHEAD_DebrisFallbackCancel();
    }
    return status;
}

u16 MPCHEAD_DebrisSwathCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCHEAD_Hooks[43].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCHEAD_DebrisSwathCheck");
    const MPCHEAD_Data& head = MPCHEAD_Head();
    const MPI_MediaDescriptor& descriptor = MPCHEAD_Media();
    // A simulated head, or media without debris options, needs no check for any swath.
    if (head.simulated != 0 || descriptor.debris_options == 0) {
        return 0;
    }
    const MPCCAR_Data* car = MPCCAR_DataGet();
    const u32 swath = car != nullptr ? car->swath : 0;
    // Each transition is triggered only on an exact swath match, and on that swath no running
    // check is made. These requests carry the step data of event 0 as their context.
    if (head.airjet_on != 0 && swath == head.airjet_on_swath) {
        VBS_Printf(MPC_VBS_DEBUG, "Turning on air jet, swath=%lu\n", UL(swath));
        return PRD_DebrisRemovalStart(MPCHEAD_DebrisCallback, MPCHEAD_DebrisContext(0),
                                      MPCHEAD_DEBRIS_AIRJET);
    }
    if (head.airjet_off != 0 && swath == head.airjet_off_swath) {
        VBS_Printf(MPC_VBS_DEBUG, "Turning off air jet, swath=%lu\n", UL(swath));
        const MPCIMAGE_Data& image = MPCHEAD_ImageRecord();
        const MPC_ProgressRecord* progress = MPCCORE_Data.progress;
        // The air jet stop is sent the image's size and input resolutions and the plot's progress
        // percentage, which is 100 when there is no progress record.
        return PRD_DebrisRemovalStop(
            MPCHEAD_DebrisCallback, MPCHEAD_DebrisContext(0), MPCHEAD_DEBRIS_AIRJET,
            image.image_mainscan_pixels, image.image_scanlines,
            static_cast<u16>(image.input_mainscan_dpi), static_cast<u16>(image.input_subscan_dpi),
            progress != nullptr ? progress->percent : 100, descriptor.emissions_intensity);
    }
    bool running = false;
    const u16 status = PRD_DebrisRemovalStatusGet(&running);
    // A full filter is ignored only while the carriage counts swaths; with no carriage record it
    // is returned like any other failure.
    if (status == MPCHEAD_DEBRIS_FILTER_FULL && car != nullptr && car->swath_counting != 0) {
        return 0;
    }
    if (status != 0) {
        return status;
    }
    // Debris removal has to be running only from the switch-on swath to the switch-off swath, both
    // included. For example, with 5 and 44, being stopped at swath 10 is an error, but at swath 3
    // it is not.
    const bool after_on = head.airjet_on == 0 || swath >= head.airjet_on_swath;
    const bool before_off = head.airjet_off == 0 || swath <= head.airjet_off_swath;
    if (!running && after_on && before_off) {
        return MPCHEAD_ERR_DEBRIS;
    }
    return 0;
}
