// Geometric-correction module: its record, its default parameter group, start,
// the scaling factors with temperature compensation, the startscan delay and
// its change from swath to swath, and the step actions.
//
// Units: lengths in microns, resolutions in thousandths of DPI, angles in
// microradians, scales in ppm. A sub-pixel is an eighth of an output pixel; the
// startscan delay is kept in scaled sub-pixels (1/4096 sub-pixel).

#include <cmath>
#include <cstring>

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/prm/prm.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mic/mic.h"
#include "workstation/mpi/mpi.h"

namespace {

// Error numbers passed to ERR_ParamErrorCreate together with the offending value, such as a delay
// in whole sub-pixels or the unrecognized media type.
constexpr u16 MPCGC_ERR_DELAY_NEGATIVE = 38105;
constexpr u16 MPCGC_ERR_DELAY_TOO_LARGE = 38106;
constexpr u16 MPCGC_ERR_PARAMETER = 38115;
constexpr u16 MPCGC_ERR_MEDIA_TYPE = 38151;

// Parameter group and keys. The same keys label the registration table, the reads in MPCGC_NvsRead
// and the cases of MPCGC_NvsUpdate, so a key changed in one place must change in all three.
constexpr u16 MPCGC_GROUP = 12;
constexpr u16 MPCGC_KEY_MSCALE = 1201;
constexpr u16 MPCGC_KEY_MSHIFT = 1202;
constexpr u16 MPCGC_KEY_SSCALE = 1203;
constexpr u16 MPCGC_KEY_SSHIFT = 1204;
constexpr u16 MPCGC_KEY_ORTHO = 1206;
constexpr u16 MPCGC_KEY_ROTATION = 1207;
constexpr u16 MPCGC_KEY_PROFILE = 1208;
// Number of track-profile bins. It sizes the TrackProfile array parameter and both buffers
// allocated in MPCGC_NvsRead, and it becomes track_bins, the bound checked by MPCGC_NvsUpdate and
// MPCGC_TrackBinGet.
constexpr u16 MPCGC_DEFAULT_BINS = 30;

// Product limit tags.
constexpr u32 MPCGC_TAG_TEMPCOMP = 28;
// Tags for PRD_LimitCheck. A nonzero result for one of the three feature tags switches that
// feature off in MPCGC_MscanDataSet. The media tags below bound the carriage speed in
// MPCGC_SscanDataSet.
constexpr u32 MPCGC_TAG_ROTATION = 29;
constexpr u32 MPCGC_TAG_SCALING = 30;
constexpr u32 MPCGC_TAG_PLATING = 19;
constexpr u32 MPCGC_TAG_FILM = 20;
constexpr u32 MPCGC_TAG_PROOFING = 21;

// Analog input numbers read by MPCGC_Temperature for the frame sensor and the leadscrew sensor.
constexpr u16 MPCGC_INPUT_FRAME = 1;
constexpr u16 MPCGC_INPUT_LEADSCREW = 2;
constexpr s32 MPCGC_TEMP_MIN = 100; // tenths of a degree
constexpr s32 MPCGC_TEMP_MAX = 500;
constexpr s32 MPCGC_TEMP_NOMINAL = 250;
// A factor of exactly 1 in units of 1e-7. One ppm is 10 of these units, which is why
// MPCGC_ScaleBase multiplies ppm by 10.
constexpr s64 MPCGC_SCALE_ONE = 10000000; // units of 1e-7
constexpr s64 MPCGC_SCALED = 4096;        // scaled sub-pixels per sub-pixel
// Microns per inch (25400) times 1000, because resolutions arrive in thousandths of DPI: 2400 DPI
// is passed as 2400000.
constexpr long double MPCGC_MICRONS_PER_INCH_MILLI = 25400000.0L;

// State shared by every function here. The rest of the engine reaches it through MPCGC_DataGet and
// through the module directory entry set in MPCGC_Start. It holds the stored parameters, the
// feature flags and each plot's derived delay and scale values.
MPCGC_Data s_gc;

// The default group, used when this product registers none of its own.
constexpr u8 MPCGC_STORE = PRM_STORE_BBRAM;
constexpr s32 MPCGC_MSHIFT_MIN = 0;
constexpr s32 MPCGC_MSHIFT_MAX = 127000000;
constexpr s32 MPCGC_SSHIFT_MIN = -20000000;
constexpr s32 MPCGC_SSHIFT_MAX = 2000000000;
constexpr s16 MPCGC_ROTATION_MIN = -5000;
constexpr s32 MPCGC_PROFILE_MIN = -10000000;
constexpr s32 MPCGC_PROFILE_MAX = 10000000;

// Writes into the parameter store reach s_gc through here. Two-byte values are read as s16 and
// sign-extended; any other size is read as four bytes. The return is always 0, whatever
// MPCGC_NvsUpdate does with the key.
u16 MPCGC_NvsUpdateCallback(u16 key, void* value, u16 size, u16, u16 element, u32) {
    s32 v = 0;
    if (size == sizeof(s16)) {
        s16 narrow = 0;
        std::memcpy(&narrow, value, sizeof narrow);
        v = narrow;
    } else {
        std::memcpy(&v, value, sizeof v);
    }
    MPCGC_NvsUpdate(key, v, element);
    return 0;
}

// clang-format off
const PRM_ParameterDescriptor MPCGC_PARAMETERS[] = {
    {MPCGC_KEY_MSCALE, &MPCGC_STORE, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "Mscale", "ppm", MPCGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCGC_KEY_MSHIFT, &MPCGC_STORE, PRM_TYPE_S32, 1, 1, nullptr, &MPCGC_MSHIFT_MAX, &MPCGC_MSHIFT_MIN, "Mshift", "microns", MPCGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCGC_KEY_SSCALE, &MPCGC_STORE, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "Sscale", "ppm", MPCGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCGC_KEY_SSHIFT, &MPCGC_STORE, PRM_TYPE_S32, 1, 1, nullptr, &MPCGC_SSHIFT_MAX, &MPCGC_SSHIFT_MIN, "Sshift", "microns", MPCGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCGC_KEY_ORTHO, &MPCGC_STORE, PRM_TYPE_S16, 1, 1, nullptr, nullptr, nullptr, "OrthoAdjust", "uradians", MPCGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCGC_KEY_ROTATION, &MPCGC_STORE, PRM_TYPE_S16, 1, 1, nullptr, nullptr, &MPCGC_ROTATION_MIN, "Rotation", "uradians", MPCGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {MPCGC_KEY_PROFILE, &MPCGC_STORE, PRM_TYPE_S32, MPCGC_DEFAULT_BINS, 1, nullptr, &MPCGC_PROFILE_MAX, &MPCGC_PROFILE_MIN, "TrackProfile", "microns", MPCGC_NvsUpdateCallback, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

unsigned long UL(u64 value) {
    // Narrowing helpers for the %lu and %ld conversions of VBS_Printf.
    return static_cast<unsigned long>(value);
}

long SL(s64 value) {
    return static_cast<long>(value);
}

// Rounds half away from zero by adding or subtracting 0.5 before the cast truncates toward zero:
// 2.5 gives 3, -2.5 gives -3 and 2.4 gives 2.
s64 MPCGC_RoundAway(long double value) {
    return static_cast<s64>(value < 0 ? value - 0.5L : value + 0.5L);
}

// The image request held in the module directory. It may be null, and MPCGC_SscanDataSet treats a
// null request as not a test plot.
const MIC_ImageParams* MPCGC_Request() {
    return static_cast<const MIC_ImageParams*>(MPC_ModuleDirectory[MPC_DIR_REQUEST]);
}

bool MPCGC_IsGapless() {
    return MPCIMAGE_DataGet()->gapless != 0;
}

// May return null; callers then fall back to zero scales or to the media type held in the media
// data.
const MPI_MediaDescriptor* MPCGC_Media() {
    return MPCMEDIA_DataGet()->descriptor;
}

// The rotation with the sign rule of the clamp direction.
s32 MPCGC_SignedRotation() {
    const s32 r = s_gc.media_rotation;
    // The sign flips when exactly one of the two flags is set. A reversed clamp with the flag
    // clear gives -r; both set gives r.
    return (s_gc.clamp_direction_reversed != 0) != (s_gc.rotation_sign_flag != 0) ? -r : r;
}

// The distance the nominal startscan delay stands for (microns).
s64 MPCGC_NominalDistance() {
    // Summed in 64 bits, with the media offset widened first, so the three 32-bit terms cannot
    // overflow.
    return s64{MPCMEDIA_DataGet()->total_mainscan_offset} +
           MPCIMAGE_DataGet()->total_mainscan_shift + s_gc.mainscan_shift;
}

// The start of the mainscan window counted from the other end of the drum.
s64 MPCGC_Reflected(s64 delay) {
    // Works out the drum circumference less the image width (duplicate x image pixels, in output
    // pixels), times 32768 (8 sub-pixels of 4096 scaled units each), less the delay. Example:
    // 10000 pixels around, 2000 image pixels and a delay of 0 give 262144000. The result goes
    // negative when the delay exceeds that span, and callers check for this.
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    const s64 size = s64{image->mainscan_duplicate} * image->image_mainscan_pixels;
    return (s64{MPCDRUM_DataGet()->pixels_around} - size) * 32768 - delay;
}

// A scaling factor in ppm as printed.
long MPCGC_Ppm(float factor) {
    // A factor of 1.00005 prints as 50.
    return static_cast<long>(factor * 1000000.0f - 1000000.0f);
}

// Adds the product's and the image's scale and, when enabled, the stored one.
s64 MPCGC_ScaleBase(s32 combined, s16 stored) {
    // Ppm terms become 1e-7 units: combined 30 and stored 20 give 10000000 + 500 = 10000500, a
    // factor of 1.00005. The stored value is left out for gapless plots or when scaling is
    // disabled.
    s64 p = combined;
    if (s_gc.scaling_enabled != 0 && !MPCGC_IsGapless()) {
        p += stored;
    }
    return MPCGC_SCALE_ONE + 10 * p;
}

// A temperature reading used when it is read and lies in 100..500 tenths.
bool MPCGC_Temperature(u16 input, s32* tenths) {
    u16 t = 0;
    // A read of 600 tenths gives false and sets the nominal 250 (25.0 degrees), so callers can use
    // *tenths either way.
    if (PRD_AnalogInputRead(input, &t) != 0 || t < MPCGC_TEMP_MIN || t > MPCGC_TEMP_MAX) {
        *tenths = MPCGC_TEMP_NOMINAL;
        return false;
    }
    *tenths = t;
    return true;
}

// The plot console's trace switch; the per-swath lines print at 1 or more.
u8 s_trace_switch = 0;

bool MPCGC_TraceOn() {
    return s_trace_switch >= 1;
}

} // namespace

MPCGC_Data* MPCGC_DataGet() {
    return &s_gc;
}

// Computes microns x scale x resolution x 8 / 25400000, rounded half away from zero. One inch
// (25400 microns) at 2400 DPI (2400000) with scale 1 gives 19200 sub-pixels, that is 2400 pixels
// of 8. Passing MPCGC_SCALED as the scale gives scaled sub-pixels directly.
s64 MPCGC_MicronsToSubpixels(s64 microns, u32 resolution, s64 scale) {
    return MPCGC_RoundAway(static_cast<long double>(microns) * scale * resolution * 8 /
                           MPCGC_MICRONS_PER_INCH_MILLI);
}

// Rounds scaled sub-pixels to the nearest whole sub-pixel for positive values: 6143 gives 1 and
// 6144 gives 2.
s32 MPCGC_WholeSubpixels(s64 scaled) {
    return static_cast<s32>((scaled + 2048) / MPCGC_SCALED);
}

// ---- Start-up and parameters
// -------------------------------------------------------------------------

u16 MPCGC_Initialize() {
    // Each entry point first consults its slot in MPCGC_Hooks. A product that fills the slot
    // replaces the whole default body, which then does not run. Slots 0 to 2 hold init functions
    // and slots 3 to 8 hold step actions.
    if (const MPC_InitFn hook = MPCGC_Hooks[0].init) {
        return hook();
    }
    return 0;
}

u16 MPCGC_ParametersRegister() {
    if (const MPC_InitFn hook = MPCGC_Hooks[1].init) {
        return hook();
    }
    if (PRM_RegisterTable(MPCGC_GROUP, "gc", MPCGC_PARAMETERS) != 0) {
        // A registration failure is reported as fatal, with a boot restart.
        ERR_FatalError(0, ERR_RESTART_BOOT, "Cannot register GC group with PRM");
    }
    return 0;
}

u16 MPCGC_NvsRead() {
    if (const MPC_InitFn hook = MPCGC_Hooks[2].init) {
        return hook();
    }
    // Allocates the step and profile buffers, 30 s32 each, and treats either allocation failing as
    // fatal. Steps start at zero; the profile is then filled from the store.
    void* steps = nullptr;
    void* profile = nullptr;
    constexpr u32 bytes = MPCGC_DEFAULT_BINS * sizeof(s32);
    if (UTL_BufferFalloc(&steps, bytes, 0, 0) != 0 ||
        UTL_BufferFalloc(&profile, bytes, 0, 0) != 0) {
        ERR_NucleusFatal(NU_NO_MEMORY);
    }
    s_gc.track_bin_steps = static_cast<s32*>(steps);
    s_gc.track_profile = static_cast<s32*>(profile);
    std::memset(s_gc.track_bin_steps, 0, bytes);
    s_gc.track_bins = MPCGC_DEFAULT_BINS;
    // Reads stop at the first nonzero status, which is returned. Fields after that point keep
    // whatever they held before.
    u16 status = PRM_ParameterGet(MPCGC_KEY_MSCALE, &s_gc.mainscan_scale, sizeof(s16));
    if (status == 0)
        status = PRM_ParameterGet(MPCGC_KEY_MSHIFT, &s_gc.mainscan_shift, sizeof(s32));
    if (status == 0)
        status = PRM_ParameterGet(MPCGC_KEY_SSCALE, &s_gc.subscan_scale, sizeof(s16));
    if (status == 0)
        status = PRM_ParameterGet(MPCGC_KEY_SSHIFT, &s_gc.subscan_shift, sizeof(s32));
    if (status == 0)
        status = PRM_ParameterGet(MPCGC_KEY_ORTHO, &s_gc.ortho_adjust, sizeof(s16));
    if (status == 0)
        status = PRM_ParameterGet(MPCGC_KEY_ROTATION, &s_gc.media_rotation, sizeof(s16));
    if (status == 0)
        status = PRM_ParameterGet(MPCGC_KEY_PROFILE, s_gc.track_profile, bytes);
    return status;
}

// Keeps s_gc in step with the parameter store, narrowing s16 parameters back to 16 bits. A profile
// element at or beyond track_bins, or one that arrives before the buffer exists, is dropped
// without a message.
void MPCGC_NvsUpdate(u16 key, s32 value, u16 element) {
    switch (key) {
    case MPCGC_KEY_MSCALE:
        s_gc.mainscan_scale = static_cast<s16>(value);
        break;
    case MPCGC_KEY_MSHIFT:
        s_gc.mainscan_shift = value;
        break;
    case MPCGC_KEY_SSCALE:
        s_gc.subscan_scale = static_cast<s16>(value);
        break;
    case MPCGC_KEY_SSHIFT:
        s_gc.subscan_shift = value;
        break;
    case MPCGC_KEY_ORTHO:
        s_gc.ortho_adjust = static_cast<s16>(value);
        break;
    case MPCGC_KEY_ROTATION:
        s_gc.media_rotation = static_cast<s16>(value);
        break;
    case MPCGC_KEY_PROFILE:
        if (s_gc.track_profile != nullptr && element < s_gc.track_bins) {
            s_gc.track_profile[element] = value;
        }
        break;
    default:
        VBS_Printf(MPC_VBS_CUSTOMER, "Unknown key %lu passed to MPCGC_NvsUpdate\n", UL(key));
        break;
    }
}

// Resets the feature flags, factors and per-plot values for a new plot and reads the clamp
// direction and the zero word. It then publishes s_gc in the module directory and reloads the
// stored parameters. The returned status is that of the reload.
u16 MPCGC_Start(MPCIMAGE_Data*, MPCMEDIA_Data*, MPCHEAD_Data*) {
    s_gc.tempcomp_enabled = 1;
    s_gc.rotation_enabled = 1;
    s_gc.scaling_enabled = 1;
    s_gc.mainscan_scaling_factor = 1.0f;
    s_gc.subscan_scaling_factor = 1.0f;
    s_gc.startscan_delay = 0;
    s_gc.rotation_shift = 0;
    s_gc.gapless_lead_in = 0;
    s_gc.media_midpoint = 0;
    s_gc.output_pixels_per_stroke = 0;
    u8 direction = 1;
    // A failed read counts as not reversed; only a successful read of a direction other than 1
    // sets the flag.
    s_gc.clamp_direction_reversed =
        PRD_PlotClampDirectionGet(&direction) == 0 && direction != 1 ? 1 : 0;
    u32 word = 0;
    s_gc.rotation_sign_flag = PRD_ZeroWordGet(&word) == 0 && word != 0 ? 1 : 0;
    MPC_ModuleDirectory[MPC_DIR_GC] = &s_gc;
    const u16 status = MPCGC_NvsRead();
    // Both step pointers name one buffer, so the gapless steps and the scaled sub-pixel steps
    // written by MPCGC_TrackBinShiftsCompute overwrite each other. Each plot uses one kind.
    s_gc.gapless_track_bin_steps = s_gc.track_bin_steps;
    s_gc.home_pin = 0;
    s_gc.away_pin = 0;
    return status;
}

// Truncates to 16 bits and posts OUTPUT_PPS_SET. The count is printed times 1000, matching the
// thousandths that other %y lines pass.
void MPCGC_OutputPixelsPerStrokeSet(u32 value) {
    const u16 pixels = static_cast<u16>(value);
    s_gc.output_pixels_per_stroke = pixels;
    MPCCORE_EventPost(OUTPUT_PPS_SET, 0);
    VBS_Printf(MPC_VBS_EXPERT, "Output pixels per stroke   = %y\n", UL(u32{pixels} * 1000u));
}

// ---- Computations
// ------------------------------------------------------------------------------------

u16 MPCGC_StartscanDelayCompute(s64 distance, u32 resolution, u32* delay) {
    // The range checks apply in whole sub-pixels, before the value is scaled by 4096.
    VBS_Printf(MPC_VBS_DEBUG, "Nominal startscan delay = %ld %s\n", SL(distance), "microns");
    const s64 v = MPCGC_MicronsToSubpixels(distance, resolution);
    if (v > MPCGC_STARTSCAN_MAX) {
        return ERR_ParamErrorCreate(MPCGC_ERR_DELAY_TOO_LARGE, SL(v));
    }
    if (v < 0) {
        return ERR_ParamErrorCreate(MPCGC_ERR_DELAY_NEGATIVE, SL(v));
    }
    // Held unsigned: the largest delay, 0xFFFFF x 4096, fills 32 bits.
    *delay = static_cast<u32>(v * MPCGC_SCALED);
    return 0;
}

// Builds the mainscan factor from the media, image and stored scales. With compensation on, a
// nonzero media coefficient and a non-gapless plot, it adds (coefficient - 24) x (temperature -
// 250 tenths) in 1e-7 units. Example: coefficient 34 and a frame at 300 tenths add 10 x 50 = 500
// units, 50 ppm more. A failed reading adds nothing.
float MPCGC_FrameTemperatureCompensate() {
    const MPI_MediaDescriptor* media = MPCGC_Media();
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    const s32 media_scale = media != nullptr ? media->mainscan_scale : 0;
    const s32 coefficient = media != nullptr ? media->temp_coeff : 0;
    s64 s = MPCGC_ScaleBase(media_scale + image->mainscan_scale, s_gc.mainscan_scale);
    if (s_gc.tempcomp_enabled != 0 && coefficient != 0 && !MPCGC_IsGapless()) {
        s32 t = 0;
        if (MPCGC_Temperature(MPCGC_INPUT_FRAME, &t)) {
            VBS_Printf(MPC_VBS_EXPERT, "Frame temperature          = %y %s\n", SL(t * 100),
                       "degrees");
            s += s64{coefficient - 24} * (t - MPCGC_TEMP_NOMINAL);
        } else {
            VBS_Printf(MPC_VBS_EXPERT, "Nominal frame temperature  = %y %s\n", 25000L, "degrees");
        }
    }
    return static_cast<float>(s * 1e-7);
}

// Builds the subscan factor: it adds 24 units per tenth of frame rise and takes away 12 per tenth
// of leadscrew rise above 250 tenths. Frame 300 and leadscrew 280 give 24 x 50 - 12 x 30 = 840
// units, or 84 ppm. A failed frame read counts as nominal, since MPCGC_Temperature sets 250 then.
float MPCGC_LeadscrewTemperatureCompensate() {
    const MPI_MediaDescriptor* media = MPCGC_Media();
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    const s32 media_scale = media != nullptr ? media->subscan_scale : 0;
    s64 s = MPCGC_ScaleBase(media_scale + image->subscan_scale, s_gc.subscan_scale);
    if (s_gc.tempcomp_enabled != 0 && !MPCGC_IsGapless()) {
        s32 frame = 0;
        s32 screw = 0;
        MPCGC_Temperature(MPCGC_INPUT_FRAME, &frame);
        if (MPCGC_Temperature(MPCGC_INPUT_LEADSCREW, &screw)) {
            VBS_Printf(MPC_VBS_EXPERT, "Leadscrew temperature      = %y %s\n", SL(screw * 100),
                       "degrees");
        } else {
            VBS_Printf(MPC_VBS_EXPERT, "Nominal leadscrew temperature= %y %s\n", 25000L, "degrees");
        }
        s += 24 * s64{frame - MPCGC_TEMP_NOMINAL} - 12 * s64{screw - MPCGC_TEMP_NOMINAL};
    }
    return static_cast<float>(s * 1e-7);
}

// Gives the shift per swath in scaled sub-pixels. The swath width in pixels is converted by the
// ratio of the two DPIs, then multiplied by the rotation in microradians times 0.032768 (1e-6 x
// 32768). Equal DPIs, 200 pixels and 1000 urad give 6553.6, stored as 6554 and printed as 2
// sub-pixels. A zero subscan DPI yields a shift of 0. The return is always 0.
u16 MPCGC_RotationShiftCompute(float pixels, s32 rotation) {
    if (s_gc.rotation_enabled == 0) {
        s_gc.rotation_shift = 0;
        return 0;
    }
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    const double ratio =
        image->output_subscan_dpi != 0
            ? static_cast<double>(image->output_mainscan_dpi) * pixels / image->output_subscan_dpi
            : 0.0;
    const s64 x = MPCGC_RoundAway(ratio * (rotation * 0.032768));
    s_gc.rotation_shift = static_cast<s32>(x);
    VBS_Printf(MPC_VBS_EXPERT, "Media rotation             = %ld urads\n", SL(rotation));
    VBS_Printf(MPC_VBS_EXPERT, "Rotation shift per swath   = %ld sub pixels\n",
               SL((x + (x < 0 ? -2048 : 2048)) / MPCGC_SCALED));
    return 0;
}

// Finds the bin of a carriage position in microns. Negative positions fall in bin 0 and positions
// past the last bin fall in the last one. With no bins it behaves as one bin and returns 0.
u16 MPCGC_TrackBinGet(s32 position) {
    const u16 bins = s_gc.track_bins != 0 ? s_gc.track_bins : 1;
    if (position < 0) {
        return 0;
    }
    const s32 bin = position / MPCGC_TRACK_BIN_MICRONS;
    return static_cast<u16>(bin > bins - 1 ? bins - 1 : bin);
}

// Computes per-swath steps that walk the startscan delay from one profile value to the next. Step
// i is (profile[i+1] - profile[i]) / k, where k is the number of whole swaths in a bin, at least
// 1. Only n - 1 steps are written, so the last bin's step keeps what it held. Gapless plots store
// steps in the units of MPCUTIL_SclkScaledConvert; others store scaled sub-pixels, negated for a
// reversed clamp.
u16 MPCGC_TrackBinShiftsCompute() {
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    const u32 rs = image->output_subscan_dpi;
    const u32 rm = image->output_mainscan_dpi;
    const double w = s_gc.output_pixels_per_stroke;
    const u16 n = s_gc.track_bins;
    if (s_gc.track_profile == nullptr || s_gc.track_bin_steps == nullptr || n == 0) {
        return 0;
    }
    // Swaths that fit in a bin; a swath wider than a bin steps once per swath.
    const double fit = w > 0 ? static_cast<double>(rs) * MPCGC_TRACK_BIN_MICRONS /
                                   (w * static_cast<double>(MPCGC_MICRONS_PER_INCH_MILLI))
                             : 0.0;
    // The count truncates, so 2.7 swaths per bin steps 2 times. Forcing k to 1 also covers w = 0
    // and swaths wider than a bin.
    u16 k = static_cast<u16>(fit);
    if (k == 0) {
        k = 1;
    }
    const s32* p = s_gc.track_profile;
    if (MPCGC_IsGapless()) {
        s64 d = MPCUTIL_SclkScaledConvert(p[0], rm);
        for (u16 i = 0; i + 1 < n; ++i) {
            const s64 l = MPCUTIL_SclkScaledConvert(p[i + 1], rm);
            s_gc.gapless_track_bin_steps[i] = static_cast<s32>((l - d) / k);
            VBS_Printf(MPC_VBS_DEBUG, "Track bin %lu shift = %y SClkFastPRs per swath\n", UL(i),
                       SL(s_gc.gapless_track_bin_steps[i]));
            d = l;
        }
        return 0;
    }
    const s64 e = MPCGC_MicronsToSubpixels(s_gc.mainscan_shift, rm);
    s64 d = MPCGC_MicronsToSubpixels(p[0], rm, MPCGC_SCALED);
    for (u16 i = 0; i + 1 < n; ++i) {
        s64 l = MPCGC_MicronsToSubpixels(p[i + 1], rm);
        // Here l is still in whole sub-pixels, like e. The check asks whether the mainscan shift
        // plus this bin's profile would go negative, before l is scaled by 4096.
        if (l + e < 0) {
            VBS_Printf(MPC_VBS_CUSTOMER,
                       "%s: Track profile correction %lu results in negative startscan delay\n",
                       "Error", UL(i));
            return ERR_ParamErrorCreate(MPCGC_ERR_DELAY_NEGATIVE, SL(l + e));
        }
        l *= MPCGC_SCALED;
        const s64 step = (l - d) / k;
        s_gc.track_bin_steps[i] =
            static_cast<s32>(s_gc.clamp_direction_reversed != 0 ? -step : step);
        VBS_Printf(MPC_VBS_DEBUG, "Track bin %lu shift = %ld scaled sub-pixels per swath\n", UL(i),
                   SL(step));
        d = l;
    }
    return 0;
}

// Programs the window from the start delay and duplicate x size output pixels. The gapless path
// uses the exact setter and prints (n - 1) split into 32-pixel blocks and a remainder. The other
// path rounds up to whole 32-pixel blocks. For n = 100 the gapless path prints 3 and 3 and the
// other path prints 4; n = 0 prints 0.
u16 MPCGC_MainscanWindowSet(u8 duplicate, u32 start, u32 size) {
    const u32 n = size * duplicate;
    VBS_Printf(MPC_VBS_EXPERT, "Initial startscan delay    = %lu sub-pixels\n",
               UL((u64{start} + 2048) / MPCGC_SCALED));
    if (MPCGC_IsGapless()) {
        VBS_Printf(MPC_VBS_EXPERT, "LCA Mainscan size          = %lu * 32 output pixels\n",
                   UL(n != 0 ? (n - 1) / 32 : 0));
        VBS_Printf(MPC_VBS_EXPERT, "LCA Mainscan remainder     = %lu output pixels\n",
                   UL(n != 0 ? (n - 1) % 32 : 0));
        LCA_MainscanWindowExactSet(start, n);
    } else {
        VBS_Printf(MPC_VBS_EXPERT, "LCA Mainscan size          = %lu * 32 output pixels\n",
                   UL((u64{n} + 31) / 32));
        LCA_MainscanWindowSet(start, n);
    }
    return 0;
}

// Computes an absolute delay for carriage position x with edge y. It adds to the base a rotation
// term of (x - y) x rotation / 1e6 microns, the profile value of x's bin, and q + 1 bin steps,
// where q counts whole swaths already crossed within that bin. Example: x 100000, y 20000 and 500
// urad give 80000 x 500 / 1000000 = 40 microns.
u16 MPCGC_TrackShiftCompute(s32 x, s32 y, s32 rotation, u32 resolution, u32 base, u32* delay) {
    s64 a = 0;
    if (s_gc.rotation_enabled != 0) {
        const s64 u = (s64{x} - y) * rotation / 1000000;
        a = MPCGC_MicronsToSubpixels(u, resolution) * MPCGC_SCALED;
        VBS_Printf(MPC_VBS_EXPERT, "Mainscan rotation adjust   = %ld %s\n", SL(u), "microns");
    }
    s64 total = s64{base} + a;
    const u16 b = MPCGC_TrackBinGet(x);
    if (s_gc.track_profile != nullptr) {
        total += MPCGC_MicronsToSubpixels(s_gc.track_profile[b], resolution, MPCGC_SCALED);
    }
    s64 s = 0;
    if (s_gc.track_bin_steps != nullptr) {
        s = MPCGC_IsGapless() ? MPCUTIL_SclkToSubpixels(s_gc.gapless_track_bin_steps[b])
                              : s_gc.track_bin_steps[b];
    }
    const s32 width = static_cast<s32>(s_gc.effective_swath_width);
    // With no swath width yet, or x at 0 or below, q is 0 and a single step is added.
    const u16 q = x > 0 && width > 0 ? static_cast<u16>((x % MPCGC_TRACK_BIN_MICRONS) / width) : 0;
    total += (s64{q} + 1) * s;
    // The delay register takes no negative or oversized delay.
    if (total < 0) {
        return ERR_ParamErrorCreate(MPCGC_ERR_DELAY_NEGATIVE, SL(MPCGC_WholeSubpixels(total)));
    }
    if (total > MPCGC_STARTSCAN_MAX * MPCGC_SCALED) {
        return ERR_ParamErrorCreate(MPCGC_ERR_DELAY_TOO_LARGE, SL((total + 2048) / MPCGC_SCALED));
    }
    *delay = static_cast<u32>(total);
    return 0;
}

// ---- Step actions
// ------------------------------------------------------------------------------------

u16 MPCGC_RegistrationSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCGC_Hooks[3].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCGC_RegistrationSet");
    // The media midpoint is half the carriage's maximum travel.
    s_gc.media_midpoint = MPCCAR_DataGet()->maximum_travel / 2;
    return MPCUTIL_EventPost(event);
}

namespace {

// A feature whose product limit refuses it stays off until it is set again.
void MPCGC_FeatureLimit(u8* flag, u32 tag) {
    // MPCGC_Start turns every flag back on, so each plot checks the limits again. A flag already
    // off is not checked.
    if (*flag != 0 && PRD_LimitCheck(tag, 1) != 0) {
        *flag = 0;
    }
}

const char* MPCGC_Abled(u8 flag) {
    // Completes the "%sabled" messages as enabled or disabled.
    return flag != 0 ? "en" : "dis";
}

// Steps 4 to 8 of the mainscan data: swath width, startscan delay, rotation
// and track-bin steps, and the mainscan window.
u16 MPCGC_MscanGeometry() {
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    const MPI_MediaDescriptor* media = MPCGC_Media();
    // The swath width is the head's stroke width less the datapath escan, or the pattern width
    // when the media names a pattern. It must be stored in s_gc before the track-bin steps are
    // computed, because MPCGC_TrackBinShiftsCompute reads output_pixels_per_stroke from there.
    float pixels = static_cast<float>(MPCHEAD_DataGet()->stroke_width) -
                   static_cast<float>(MPCDP_DataGet()->effective_escan);
    if (media != nullptr && media->pattern_id != 0) {
        const LcaPatRecord* pattern = nullptr;
        u16 width = 0;
        u16 status = LCAPAT_PatternFind(media->pattern_id, &pattern);
        if (status == 0) {
            status = LCAPAT_PatternInfoGet(pattern, nullptr, nullptr, &width, nullptr);
        }
        // A missing pattern or unreadable pattern info ends the step with that status, and nothing
        // after it is computed.
        if (status != 0) {
            return status;
        }
        pixels = width;
    }
    s_gc.output_pixels_per_stroke = pixels;
    // A width under one pixel after truncation, such as 0.6, is refused.
    if (static_cast<s32>(pixels) <= 0) {
        return ERR_ParamErrorCreate(MPCGC_ERR_PARAMETER, "SwathWidth", 0);
    }
    VBS_Printf(MPC_VBS_EXPERT, "Output pixels per stroke   = %y\n",
               SL(static_cast<s64>(pixels * 1000)));
    u16 status = MPCGC_StartscanDelayCompute(MPCGC_NominalDistance(), image->output_mainscan_dpi,
                                             &s_gc.startscan_delay);
    if (status != 0) {
        return status;
    }
    // Its status is not checked; it always returns 0.
    MPCGC_RotationShiftCompute(pixels, MPCGC_SignedRotation());
    status = MPCGC_TrackBinShiftsCompute();
    if (status != 0) {
        return status;
    }
    // With no mainscan pixels the window is left as it was. A reversed clamp counts the start from
    // the far end of the drum, and a negative result is an error.
    if (image->image_mainscan_pixels != 0) {
        s64 start = s_gc.startscan_delay;
        if (s_gc.clamp_direction_reversed != 0) {
            start = MPCGC_Reflected(start);
            if (start < 0) {
                return ERR_ParamErrorCreate(MPCGC_ERR_DELAY_NEGATIVE,
                                            SL(MPCGC_WholeSubpixels(start)));
            }
        }
        MPCGC_MainscanWindowSet(image->mainscan_duplicate, static_cast<u32>(start),
                                image->image_mainscan_pixels);
    }
    return 0;
}

} // namespace

u16 MPCGC_MscanDataSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCGC_Hooks[4].action) {
        return hook(msg, event);
    }
    VBS_Printf(MPC_VBS_DEBUG, "MPCGC_MscanDataSet\n");
    // The limits apply before any compensation, so a refused feature contributes nothing to this
    // plot's factors.
    MPCGC_FeatureLimit(&s_gc.tempcomp_enabled, MPCGC_TAG_TEMPCOMP);
    MPCGC_FeatureLimit(&s_gc.rotation_enabled, MPCGC_TAG_ROTATION);
    MPCGC_FeatureLimit(&s_gc.scaling_enabled, MPCGC_TAG_SCALING);
    if (!MPCGC_IsGapless()) {
        VBS_Printf(MPC_VBS_EXPERT, "Temperature compensation %sabled\n",
                   MPCGC_Abled(s_gc.tempcomp_enabled));
        VBS_Printf(MPC_VBS_EXPERT, "Scaling adjustment %sabled\n",
                   MPCGC_Abled(s_gc.scaling_enabled));
    }
    VBS_Printf(MPC_VBS_EXPERT, "Rotation and ortho adjustment %sabled\n",
               MPCGC_Abled(s_gc.rotation_enabled));
    s_gc.mainscan_scaling_factor = MPCGC_FrameTemperatureCompensate();
    VBS_Printf(MPC_VBS_EXPERT, "Mainscan scaling factor    = %ld %s\n",
               MPCGC_Ppm(s_gc.mainscan_scaling_factor), "ppm");
    const u16 status = MPCGC_MscanGeometry();
    if (MPCGC_IsGapless()) {
        // The gapless lead-in is 110% of the nominal distance in microns; 50000 gives 55000. It is
        // set even when the geometry step failed.
        s_gc.gapless_lead_in = static_cast<s32>(MPCGC_NominalDistance() * 110 / 100);
    }
    if (status != 0) {
        return status;
    }
    return MPCUTIL_EventPost(event);
}

u16 MPCGC_SscanDataSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCGC_Hooks[5].action) {
        return hook(msg, event);
    }
    VBS_Printf(MPC_VBS_DEBUG, "MPCGC_SscanDataSet\n");
    s_gc.subscan_scaling_factor = MPCGC_LeadscrewTemperatureCompensate();
    VBS_Printf(MPC_VBS_EXPERT, "Subscan scaling factor     = %ld %s\n",
               MPCGC_Ppm(s_gc.subscan_scaling_factor), "ppm");
    const u16 dpi = MPCHEAD_DataGet()->image_dpi;
    // Swath width in microns is pixels x subscan factor x 25400 / DPI: 300 pixels at 2400 DPI with
    // factor 1 give 3175 microns. A zero DPI leaves it at 0.
    s_gc.effective_swath_width =
        dpi != 0 ? s_gc.output_pixels_per_stroke * s_gc.subscan_scaling_factor * 25400.0 / dpi
                 : 0.0;
    // Each plot's swaths are placed with its own width.
    s_gc.whole_swath_width = 0;
    VBS_Printf(MPC_VBS_EXPERT, "Effective swath width      = %y %s\n",
               SL(static_cast<s64>(s_gc.effective_swath_width * 1000)), "microns");
    // Carriage speed is truncated; for example a drum speed of 600 and a width of 3175 give 31.
    const s64 speed = static_cast<s64>(static_cast<double>(MPCDRUM_DataGet()->drum_speed) *
                                       s_gc.effective_swath_width / 60000.0);
    VBS_Printf(MPC_VBS_EXPERT, "Carriage plotting speed    = %y %s per second\n", SL(speed), "mm");
    const MPI_MediaDescriptor* media = MPCGC_Media();
    // The media type picks which product speed limit applies. The descriptor's type takes
    // precedence, and an unlisted type fails the step.
    const u32 type = media != nullptr ? media->media_type : MPCMEDIA_DataGet()->media_type;
    u32 tag = 0;
    switch (type) {
    case 0:
    case 1:
    case 6:
    case 8:
    case 9:
    case 17:
    case 18:
        tag = MPCGC_TAG_PLATING;
        break;
    case 2:
    case 3:
    case 4:
    case 5:
        tag = MPCGC_TAG_FILM;
        break;
    case 7:
    case 12:
        tag = MPCGC_TAG_PROOFING;
        break;
    default:
        return ERR_ParamErrorCreate(MPCGC_ERR_MEDIA_TYPE, UL(type));
    }
    const MIC_ImageParams* request = MPCGC_Request();
    // Test plots skip the speed limit, and a missing request counts as a real plot.
    if (request == nullptr || request->TestPlot == 0) {
        const u16 status = PRD_LimitCheck(tag, static_cast<s32>(speed));
        if (status != 0) {
            return status;
        }
    }
    return MPCUTIL_EventPost(event);
}

u16 MPCGC_StartscanDelayUpdate(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCGC_Hooks[6].action) {
        return hook(msg, event);
    }
    // The first swath after MPCGC_SscanDataSet latches the width as whole microns, so every later
    // swath in the plot uses the same truncated width.
    if (s_gc.whole_swath_width == 0) {
        s_gc.whole_swath_width = static_cast<s32>(s_gc.effective_swath_width);
    }
    const MPCCAR_Data* car = MPCCAR_DataGet();
    // Swath 3 with start 10000 and width 3175 puts the carriage at 10000 + 3 x 3175 = 19525
    // microns.
    s_gc.swath_carriage_position =
        static_cast<s32>(s64{car->image_start_position} + s64{car->swath} * s_gc.whole_swath_width);
    const u16 bin = MPCGC_TrackBinGet(s_gc.swath_carriage_position);
    if (MPCGC_TraceOn()) {
        VBS_Printf(MPC_VBS_DEBUG, "Carriage position = %lu (Bin %lu)\n",
                   UL(static_cast<u32>(s_gc.swath_carriage_position)), UL(bin));
    }
    // Gapless plots keep the delay set earlier; only the trace and the event happen.
    if (MPCGC_IsGapless()) {
        return MPCUTIL_EventPost(event);
    }
    const s64 step = s_gc.track_bin_steps != nullptr ? s_gc.track_bin_steps[bin] : 0;
    // The delay accumulates: each swath adds its bin step and the rotation shift to the value
    // stored by the previous swath. From 409600 (100 sub-pixels), a step of 4096 and a shift of
    // 2048 give 415744 for the next swath.
    const s64 d = step + s_gc.rotation_shift + s64{s_gc.startscan_delay};
    if (MPCGC_TraceOn()) {
        VBS_Printf(MPC_VBS_DEBUG, "Startscan delay = %ld sub-pixels\n",
                   SL(MPCGC_WholeSubpixels(d)));
    }
    if (d < 0) {
        return ERR_ParamErrorCreate(MPCGC_ERR_DELAY_NEGATIVE, SL(MPCGC_WholeSubpixels(d)));
    }
    if (d > MPCGC_STARTSCAN_MAX * MPCGC_SCALED) {
        return ERR_ParamErrorCreate(MPCGC_ERR_DELAY_TOO_LARGE, SL(MPCGC_WholeSubpixels(d)));
    }
    // The delay is stored and written to the hardware only after both range checks pass.
    s_gc.startscan_delay = static_cast<u32>(d);
    LCA_StartscanDelaySet(s_gc.startscan_delay);
    return MPCUTIL_EventPost(event);
}

u16 MPCGC_SscanDataUpdate(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCGC_Hooks[7].action) {
        return hook(msg, event);
    }
    if (MPCGC_TraceOn()) {
        VBS_Printf(MPC_VBS_DEBUG, "MPCGC_SscanDataUpdate\n");
    }
    // Only traces and posts; the subscan data is not recomputed per swath.
    return MPCUTIL_EventPost(event);
}

u16 MPCGC_MshiftUpdate(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCGC_Hooks[8].action) {
        return hook(msg, event);
    }
    VBS_Printf(MPC_VBS_DEBUG, "MPCGC_MshiftUpdate\n");
    // Recomputes the delay from scratch for the current carriage place rather than accumulating
    // it. It takes the nominal base, reflects it for a reversed clamp, then applies
    // MPCGC_TrackShiftCompute.
    const MPCCAR_Data* car = MPCCAR_DataGet();
    const u32 resolution = MPCIMAGE_DataGet()->output_mainscan_dpi;
    u32 base = 0;
    u16 status = MPCGC_StartscanDelayCompute(MPCGC_NominalDistance(), resolution, &base);
    // A zero image start position is taken as unset, so the current carriage position is used.
    const s32 position =
        car->image_start_position != 0 ? car->image_start_position : car->current_position;
    if (status == 0) {
        if (s_gc.clamp_direction_reversed != 0) {
            const s64 reflected = MPCGC_Reflected(base);
            // Here a negative reflected base is clamped to 0 instead of failing as it does in the
            // mainscan geometry step.
            base = reflected < 0 ? 0 : static_cast<u32>(reflected);
        }
        status = MPCGC_TrackShiftCompute(position, car->edge_position, MPCGC_SignedRotation(),
                                         resolution, base, &s_gc.startscan_delay);
    }
    // This is printed before the status check, so after a failure it shows the delay kept from
    // before.
    VBS_Printf(MPC_VBS_EXPERT, "Updated startscan delay    = %lu sub pixels at %ld %s\n",
               UL(MPCGC_WholeSubpixels(s_gc.startscan_delay)), SL(position), "microns");
    if (status != 0) {
        return status;
    }
    LCA_StartscanDelaySet(s_gc.startscan_delay);
    return MPCUTIL_EventPost(event);
}
