// The master/slave relay's step actions: the slave's share of each step of
// the sequences. Every action traces its name first; with no slave plotting
// most of them do nothing and succeed.

#include <cstdlib>
#include <cstring>

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/vbs/vbs.h"
#include "plot/crg/crg.h"
#include "plot/mpc/mpc_car_private.h"
#include "plot/mpc/mpcctp_gc_private.h"
#include "plot/mpc/mpcctp_ms_private.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mpi/mpi.h"

namespace {

// Microns between the two heads' focus positions from which the slave
// learns its focus on its own.
constexpr double MPCCTPMS_FOCUS_SEPARATION = 50800.0;
// Limit identifiers handed to PRD_LimitCheck by MPCCTPMS_SlaveImageParameters to bound the slave's
// input mainscan and subscan resolutions before anything is written.
constexpr u16 MPCCTPMS_LIMIT_MAINSCAN_DPI = 25;
constexpr u16 MPCCTPMS_LIMIT_SUBSCAN_DPI = 26;
// The highest bin index MPCCTPMS_TrackBinGet returns, so an index into track_profile always stays
// within 0..41.
constexpr u32 MPCCTPMS_LAST_TRACK_BIN = 41;

// SL and UL narrow the fixed-width values to long and unsigned long so they match the %ld and %lu
// conversions in the VBS_Printf calls.
long SL(s64 value) {
    return static_cast<long>(value);
}
unsigned long UL(u64 value) {
    return static_cast<unsigned long>(value);
}

void Trace(const char* name) {
    MPCUTIL_ActionTrace(name);
}

// The gate used by most actions: the relay's plotting flag, which MPCCTPMS_SlavePlotEnd clears.
bool Plotting() {
    return MPCCTPMS_Relay.plotting != 0;
}

// One register write of a chain; the chain stops at the first failure.
struct MPCCTPMS_RegValue {
    // Register number, byte count passed unchanged to MPCCTPMS_Write, and the value widened to u64
    // so one field carries 1-, 2-, 4- and 8-byte writes.
    u16 reg;
    u16 length;
    u64 value;
};

// Writes the entries in array order and returns the first nonzero status, so registers after a
// failed write are not touched. It returns 0 only when every write succeeded. N is deduced from
// the array, so callers must pass a real array, not a pointer.
template <std::size_t N> u16 MPCCTPMS_WriteChain(const MPCCTPMS_RegValue (&chain)[N]) {
    for (const MPCCTPMS_RegValue& w : chain) {
        const u16 status = MPCCTPMS_Write(w.reg, w.length, w.value);
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

// Copies the float's bit pattern into the low 32 bits, so the slave receives the IEEE
// representation rather than a converted integer. memcpy avoids reading the float through an
// incompatible pointer.
u64 Bits(float value) {
    u32 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The same for a double, filling all 64 bits, as used for the 8-byte focus threshold write.
u64 Bits(double value) {
    u64 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Casting to u32 first keeps a negative value to 32 bits of two's complement. For example, -1
// becomes 0xFFFFFFFF instead of being sign-extended across all 64 bits of the u64.
u64 Word(s32 value) {
    return static_cast<u32>(value);
}

// A media text of 20 bytes over three registers of 8, 8 and 4 bytes.
u16 MPCCTPMS_TextWrite(u16 reg, const char* text) {
    // The zero-filled buffer pads shorter texts with zeros. strnlen caps the copy at 20 bytes, so
    // a longer text is cut off and a text of 20 or more bytes carries no terminator.
    char bytes[20] = {};
    if (text != nullptr) {
        std::memcpy(bytes, text, strnlen(text, sizeof(bytes)));
    }
    // Writes bytes 0–7 to reg, 8–15 to reg+1 and 16–19 to reg+2, stopping at the first failure.
    // For MEDIA_TEXT1 (0x202) this uses 0x202–0x204, which is why MEDIA_TEXT2 starts at 0x205.
    u16 status = MPCCTPMS_WriteBytes(reg, 8, bytes);
    if (status == 0) {
        status = MPCCTPMS_WriteBytes(static_cast<u16>(reg + 1), 8, bytes + 8);
    }
    if (status == 0) {
        status = MPCCTPMS_WriteBytes(static_cast<u16>(reg + 2), 4, bytes + 16);
    }
    return status;
}

// A command to the slave through the relay task; its answer is known.
u16 MPCCTPMS_Command(const char* name, u32 command, const char* text) {
    // The trace happens even when no slave is plotting. In that case nothing is printed or queued.
    Trace(name);
    if (!Plotting()) {
        return 0;
    }
    VBS_Printf(MPC_VBS_EXPERT, "%s", text);
    // The queue's status is not passed on; the action returns 0 in every case.
    MPCCTPMS_CommandQueue(command);
    return 0;
}

// The master's total subscan shift from the image module, or 0 when there is no image data.
s32 MasterShift() {
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    return image != nullptr ? image->total_subscan_shift : 0;
}

// The slave image's own subscan shift plus the configured plot slave shift. For example,
// SscanShift 300 and shift_subscan -100 give 200. With no image, only the configured shift
// remains.
s32 SlaveShift() {
    const MIC_ImageParams* image = MPCCTPMS_Relay.image;
    return (image != nullptr ? image->SscanShift : 0) + MPCCTPMS_Relay.shift_subscan;
}

// The master carriage's edge position, or 0 when there is no carriage data.
s32 MasterEdge() {
    const MPCCAR_Data* car = MPCCAR_DataGet();
    return car != nullptr ? car->edge_position : 0;
}

} // namespace

// ---- Predicates -----------------------------------------------------------------------------

u16 MPCCTPMS_IsSlavePlotting(MsgRecord*, u32) {
    // Predicates answer 0 for yes and MPC_ERR_NO for no, which the sequences use to branch.
    Trace("MPCCTPMS_IsSlavePlotting");
    return Plotting() ? 0 : MPC_ERR_NO;
}

u16 MPCCTPMS_IsSlaveEdgeDetect(MsgRecord*, u32) {
    Trace("MPCCTPMS_IsSlaveEdgeDetect");
    return Plotting() && MPCCTPMS_Relay.edge_detect != 0 ? 0 : MPC_ERR_NO;
}

u16 MPCCTPMS_IsSlaveEdgeDetect1st(MsgRecord*, u32) {
    Trace("MPCCTPMS_IsSlaveEdgeDetect1st");
    // edge_first is set by MPCCTPMS_SlaveEdgeInitialize when the master's edge lies below the
    // slave's.
    return Plotting() && MPCCTPMS_Relay.edge_detect != 0 && MPCCTPMS_Relay.edge_first != 0
               ? 0
               : MPC_ERR_NO;
}

u16 MPCCTPMS_IsPreviouslyAligned(MsgRecord*, u32) {
    Trace("MPCCTPMS_IsPreviouslyAligned");
    // This does not check Plotting. The flags are set only by a successful MPCCTPMS_SlaveAlign, so
    // once set they answer yes until something else clears them.
    return MPCCTPMS_Relay.aligned[0] != 0 && MPCCTPMS_Relay.aligned[1] != 0 ? 0 : MPC_ERR_NO;
}

u16 MPCCTPMS_IsEdgeValid(MsgRecord*, u32) {
    Trace("MPCCTPMS_IsEdgeValid");
    MPCCTPMS_State& r = MPCCTPMS_Relay;
    u32 status = 0;
    // A failed register read is answered as "no" rather than returned as an error.
    if (MPCCTPMS_Read32(MPCCTPMS_REG_EDGE_STATUS, &status) != 0) {
        return MPC_ERR_NO;
    }
    // The status word packs three bytes: bits 0–7 mean found, bits 8–15 mean valid, bits 16–23
    // mean over media. For example, 0x000101 gives found 1, valid 1, over media 0, which is a yes.
    // The bytes are kept in the relay.
    r.edge_found = static_cast<u8>(status & 0xFF);
    r.edge_valid = static_cast<u8>((status >> 8) & 0xFF);
    r.over_media = static_cast<u8>((status >> 16) & 0xFF);
    // The checks run in order: over media first, then found but not valid (multiple edges), then
    // not found. Only a found, valid edge with the head off media yields 0.
    if (r.over_media != 0) {
        VBS_Printf(MPC_VBS_EXPERT, "Slave head is over media!\n");
        return MPC_ERR_NO;
    }
    if (r.edge_found != 0 && r.edge_valid == 0) {
        VBS_Printf(MPC_VBS_EXPERT, "Detected slave edge is invalid!  Head found multiple edges\n");
        return MPC_ERR_NO;
    }
    if (r.edge_found == 0) {
        VBS_Printf(MPC_VBS_EXPERT, "Slave edge not detected!\n");
        return MPC_ERR_NO;
    }
    return 0;
}

// The focus distance between the heads against the separation threshold.
u16 MPCCTPMS_IsSlaveFocusSeparate(MsgRecord*, u32) {
    Trace("MPCCTPMS_IsSlaveFocusSeparate");
    if (!Plotting()) {
        return MPC_ERR_NO;
    }
    u32 p2 = 0;
    u32 p1 = 0;
    // Unlike MPCCTPMS_IsEdgeValid, a read failure here is returned as the action's error, not as
    // "no".
    u16 status = MPCCTPMS_Read32(MPCCTPMS_REG_POSITION2, &p2);
    if (status == 0) {
        status = MPCCTPMS_Read32(MPCCTPMS_REG_POSITION1, &p1);
    }
    if (status != 0) {
        return status;
    }
    const MPCHEAD_Data* head = MPCHEAD_DataGet();
    const s64 image_start = head != nullptr ? head->image_start_offset : 0;
    const s64 focus_start = head != nullptr ? head->focus_start_offset : 0;
    const MPCCTPMS_State& r = MPCCTPMS_Relay;
    // The subscan shift difference between the heads, computed in s64 so the sums cannot overflow
    // s32.
    const s64 shifts = s64{SlaveShift()} - MasterShift();
    // With a known slave edge, the gap is image_start + shifts + (slave edge − master edge −
    // focus_start). Otherwise head_spacing stands in for the edge gap. Example: 10000 + 0 +
    // (200000 − 130000 − 5000) = 75000.
    const s64 distance = r.edge_known != 0 ? image_start + shifts +
                                                 (s64{r.edge_position} - MasterEdge() - focus_start)
                                           : image_start + shifts - (focus_start + r.head_spacing);
    // Only the size of the gap matters, not its sign. A gap equal to the threshold counts as
    // separate, so 75000 ≥ 50800 answers yes.
    const double magnitude = static_cast<double>(distance < 0 ? -distance : distance);
    return magnitude >= MPCCTPMS_FOCUS_SEPARATION ? 0 : MPC_ERR_NO;
}

// ---- Dual-plot mode -------------------------------------------------------------------------

u16 MPCCTPMS_DualPlotDisable(MsgRecord*, u32) {
    Trace("MPCCTPMS_DualPlotDisable");
    // Dual-plot mode is switched regardless of whether a slave is plotting.
    LCA_DualPlotSet(false);
    return 0;
}

u16 MPCCTPMS_DualPlotEnable(MsgRecord*, u32) {
    Trace("MPCCTPMS_DualPlotEnable");
    LCA_DualPlotSet(true);
    return 0;
}

// ---- Parameters for the slave ---------------------------------------------------------------

u16 MPCCTPMS_SlaveMediaParameters(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveMediaParameters");
    if (!Plotting()) {
        return 0;
    }
    // The name and colour texts are written even without media data (as zeros). If either write
    // fails, or there is no media data, the action stops before the numeric registers.
    const MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    const MPI_MediaDescriptor* d = media != nullptr ? media->descriptor : nullptr;
    u16 status = MPCCTPMS_TextWrite(MPCCTPMS_REG_MEDIA_TEXT1, d != nullptr ? d->name : nullptr);
    if (status == 0) {
        status = MPCCTPMS_TextWrite(MPCCTPMS_REG_MEDIA_TEXT2, d != nullptr ? d->colour : nullptr);
    }
    if (status != 0 || media == nullptr) {
        return status;
    }
    // The mainscan/subscan offset pairs go to consecutive registers. OFFSETS2 fills 0x20E–0x211,
    // just below MAINSCAN_DPI. Descriptor fields are sent as 0 when there is no descriptor.
    const MPCCTPMS_RegValue chain[] = {
        {MPCCTPMS_REG_THICKNESS, 2, media->thickness},
        {MPCCTPMS_REG_OFFSETS1, 4, Word(media->total_mainscan_offset)},
        {MPCCTPMS_REG_OFFSETS1 + 1, 4, Word(media->total_subscan_offset)},
        {MPCCTPMS_REG_INVERT, 1, d != nullptr ? d->invert : 0u},
        {MPCCTPMS_REG_EXTRA_SCANLINES, 2, d != nullptr ? d->extra_scanlines : 0u},
        {MPCCTPMS_REG_PATTERN, 2, d != nullptr ? d->pattern_id : 0u},
        {MPCCTPMS_REG_OFFSETS2, 4, Word(media->base_mainscan_offset)},
        {MPCCTPMS_REG_OFFSETS2 + 1, 4, Word(media->base_subscan_offset)},
        {MPCCTPMS_REG_OFFSETS2 + 2, 4, Word(media->leading_edge_margin)},
        {MPCCTPMS_REG_OFFSETS2 + 3, 4, Word(media->trailing_edge_margin)},
    };
    return MPCCTPMS_WriteChain(chain);
}

u16 MPCCTPMS_SlaveImageParameters(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveImageParameters");
    if (!Plotting()) {
        return 0;
    }
    const MIC_ImageParams* p = MPCCTPMS_Relay.image;
    if (p == nullptr) {
        // While plotting, the slave's image parameters are required. This is the only parameter
        // action that fails when they are absent.
        return MPC_ERR_INVALID_PARAM;
    }
    // The slave's resolution mode, taken from the image module's table.
    MPCIMAGE_Data slave{};
    // The slave's resolution mode is computed into a local MPCIMAGE_Data, so the master's image
    // data is not changed. Both resulting dpi values must pass their limit checks before any
    // register is written.
    u16 status = MPCIMAGE_ResolutionModeSet(&slave, p->MscanResolution, p->MscanResolutionPflt,
                                            p->SscanResolution);
    if (status == 0) {
        status = PRD_LimitCheck(MPCCTPMS_LIMIT_MAINSCAN_DPI, slave.input_mainscan_dpi);
    }
    if (status == 0) {
        status = PRD_LimitCheck(MPCCTPMS_LIMIT_SUBSCAN_DPI, slave.input_subscan_dpi);
    }
    if (status != 0) {
        return status;
    }
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    // Image mode and console plot come from the master's image data. The mainscan shift adds the
    // relay's shift_mainscan, and the subscan shift comes from SlaveShift. TEST_PLOT+0..+6 are
    // seven one-byte registers, 0x222–0x228, ending just before TOTAL_SWATHS.
    const MPCCTPMS_RegValue chain[] = {
        {MPCCTPMS_REG_MAINSCAN_DPI, 4, Word(slave.input_mainscan_dpi)},
        {MPCCTPMS_REG_SUBSCAN_DPI, 4, Word(slave.input_subscan_dpi)},
        {MPCCTPMS_REG_MAINSCAN_DUP, 1, slave.mainscan_duplicate},
        {MPCCTPMS_REG_SUBSCAN_DUP, 1, slave.subscan_duplicate},
        {MPCCTPMS_REG_IMAGE_MODE, 1, image != nullptr ? image->image_mode : 0u},
        {MPCCTPMS_REG_PIXELS, 4, p->ImageLengthMscan},
        {MPCCTPMS_REG_SCANLINES, 4, p->ScanLines},
        {MPCCTPMS_REG_MAINSCAN_SHIFT, 4, Word(p->MscanShift + MPCCTPMS_Relay.shift_mainscan)},
        {MPCCTPMS_REG_SUBSCAN_SHIFT, 4, Word(SlaveShift())},
        {MPCCTPMS_REG_TEST_PLOT, 1, p->TestPlot},
        {MPCCTPMS_REG_TEST_PLOT + 1, 1, image != nullptr ? image->console_plot : 0u},
        {MPCCTPMS_REG_TEST_PLOT + 2, 1, p->TestPatternNum},
        {MPCCTPMS_REG_TEST_PLOT + 3, 1, p->Gapless},
        {MPCCTPMS_REG_TEST_PLOT + 4, 1, p->Invert},
        {MPCCTPMS_REG_TEST_PLOT + 5, 1, p->Mirror},
        {MPCCTPMS_REG_TEST_PLOT + 6, 1, p->DataSource},
    };
    return MPCCTPMS_WriteChain(chain);
}

u16 MPCCTPMS_SlaveHeadParameters(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveHeadParameters");
    if (!Plotting()) {
        return 0;
    }
    const MPCHEAD_Data* head = MPCHEAD_DataGet();
    const MIC_ImageParams* p = MPCCTPMS_Relay.image;
    // The head register gets the image's stroke shift, and the focus-learn register gets the
    // master head's configured learn count, each 0 when its source is missing.
    const MPCCTPMS_RegValue chain[] = {
        {MPCCTPMS_REG_HEAD, 1, p != nullptr ? p->StrokeShift : 0u},
        {MPCCTPMS_REG_FOCUS_LEARNS, 1, head != nullptr ? head->focus_learn_count_configured : 0u},
    };
    return MPCCTPMS_WriteChain(chain);
}

u16 MPCCTPMS_SlaveDrumParameters(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveDrumParameters");
    if (!Plotting()) {
        return 0;
    }
    const MPCDRUM_Data* drum = MPCDRUM_DataGet();
    // With no drum data the action succeeds without writing anything.
    if (drum == nullptr) {
        return 0;
    }
    const MPCCTPMS_RegValue chain[] = {
        {MPCCTPMS_REG_DRUM_SPEED, 4, drum->drum_speed},
        {MPCCTPMS_REG_DRUM_DIAMETER, 4, drum->diameter},
        {MPCCTPMS_REG_DRUM_VALUE, 2, drum->encoder_lines},
    };
    return MPCCTPMS_WriteChain(chain);
}

u16 MPCCTPMS_SlaveCarriageParameters(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveCarriageParameters");
    if (!Plotting()) {
        return 0;
    }
    const MPCCTPMS_State& r = MPCCTPMS_Relay;
    // The alignment flags are sent first. The acceleration is then read from the carriage module
    // and written as two bytes; any failure stops the remaining steps.
    u16 status = MPCCTPMS_Write(MPCCTPMS_REG_ALIGNED1, 1, r.aligned[0]);
    if (status == 0) {
        status = MPCCTPMS_Write(MPCCTPMS_REG_ALIGNED2, 1, r.aligned[1]);
    }
    u16 accel = 0;
    if (status == 0) {
        status = CRG_AccelGet(&accel);
    }
    if (status == 0) {
        status = MPCCTPMS_Write(MPCCTPMS_REG_ACCEL, 2, accel);
    }
    return status;
}

u16 MPCCTPMS_SlaveGcParameters(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveGcParameters");
    if (!Plotting()) {
        return 0;
    }
    const MPCGC_Data* gc = MPCGC_DataGet();
    const MPCDP_Data* dp = MPCDP_DataGet();
    const MPCCTPMS_State& r = MPCCTPMS_Relay;
    // With no GC data nothing is written, including the track profile, and the action succeeds.
    if (gc == nullptr) {
        return 0;
    }
    const MPCCTPMS_RegValue chain[] = {
        {MPCCTPMS_REG_FOCUS_THRESHOLD, 8, Bits(MPCCTPMS_FOCUS_SEPARATION)},
        {MPCCTPMS_REG_MSCAN_FACTOR, 4, Bits(r.mscan_factor)},
        {MPCCTPMS_REG_GC1, 4, Bits(gc->subscan_scaling_factor)},
        {MPCCTPMS_REG_GC3, 4, Word(gc->subscan_shift)},
        {MPCCTPMS_REG_ORTHO_PADDING, 1, dp != nullptr ? dp->orthogonal_padding : 0u},
        {MPCCTPMS_REG_ROTATION, 2, static_cast<u16>(gc->media_rotation)},
        {MPCCTPMS_REG_GC2, 2, static_cast<u16>(gc->ortho_adjust)},
        {MPCCTPMS_REG_STARTSCAN, 4, r.startscan_delay},
        {MPCCTPMS_REG_ROTATION_SHIFT, 4, Word(r.rotation_shift)},
    };
    const u16 status = MPCCTPMS_WriteChain(chain);
    // The track profile entry is written only after the whole chain succeeded.
    return status != 0 ? status : MPCCTPMS_SlaveTrackProfileSet(nullptr, 0);
}

u16 MPCCTPMS_SlaveMscanDataSet(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveMscanDataSet");
    if (!Plotting()) {
        return 0;
    }
    MPCCTPMS_State& r = MPCCTPMS_Relay;
    const MPCGC_Data* gc = MPCGC_DataGet();
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    // The factor is logged in ppm as factor·1e6 − 1e6. For example, 1.000025 logs as 1000025 −
    // 1000000 = 25 ppm.
    r.mscan_factor = MPCGC_FrameTemperatureCompensate();
    VBS_Printf(MPC_VBS_EXPERT, "Slave mscan scaling factor = %ld %s\n",
               SL(static_cast<s64>(static_cast<double>(r.mscan_factor) * 1e6) - 1000000), "ppm");
    const MIC_ImageParams* p = r.image;
    // The mainscan distance is mshift_slave + image MscanShift + shift_mainscan. A negative sum is
    // clamped to 0 before the delay is computed at the master's output mainscan dpi. Example: 2000
    // − 500 + 0 = 1500.
    const s64 distance =
        s64{r.mshift_slave} + (p != nullptr ? p->MscanShift : 0) + r.shift_mainscan;
    u32 delay = 0;
    const u16 status = MPCGC_StartscanDelayCompute(
        distance < 0 ? 0 : distance, image != nullptr ? image->output_mainscan_dpi : 0, &delay);
    // On failure, startscan_delay and rotation_shift keep their previous values.
    if (status != 0) {
        return status;
    }
    r.startscan_delay = delay;
    // Both heads image the same drum turn: the slave takes the master's
    // rotation shift per swath.
    r.rotation_shift = gc != nullptr ? gc->rotation_shift : 0;
    return 0;
}

u16 MPCCTPMS_SlaveRegistrationSet(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveRegistrationSet");
    if (!Plotting()) {
        return 0;
    }
    MPCCTPMS_State& r = MPCCTPMS_Relay;
    const MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    const MIC_ImageParams* p = r.image;
    if (media == nullptr || p == nullptr) {
        return 0;
    }
    // Plate 0 or 1 maps to 1, and any higher plate maps to 2.
    const u8 plate = MPCCTPMS_Select.slave_plate > 1 ? 2 : 1;
    // The pins are stored in the relay so MPCCTPMS_RegistrationCheck can later test the media
    // against them. The geometry step runs only if the pin lookup succeeded.
    u16 status = MPCCTPGC_RegistrationPinsGet(plate, media->media_count, p->MediaLengthSscan,
                                              p->Portrait, &r.pins[0], &r.pins[1]);
    u32 midpoint = 0;
    if (status == 0) {
        status = MPCCTPGC_MediaGeometryCalculate(
            MPCCTPMS_Select.slave_head, r.pins[0], r.pins[1], static_cast<u32>(r.head_spacing),
            p->Portrait, 0, p->MediaLengthMscan, p->MediaLengthSscan, &midpoint);
    }
    return status;
}

u16 MPCCTPMS_SlaveNvsParameterSet(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveNvsParameterSet");
    if (!Plotting()) {
        return 0;
    }
    s32 shift = 0;
    // The action's result is the status of the slave head's NVS subscan-shift read.
    return MPCCTPGC_NvsSshiftGet(MPCCTPMS_Select.slave_head, &shift);
}

// ---- Commands to the slave ------------------------------------------------------------------

u16 MPCCTPMS_SlavePlotParametersReady(MsgRecord*, u32) {
    // The timers are started only while plotting, matching MPCCTPMS_Command, which sends nothing
    // otherwise.
    const u16 status = MPCCTPMS_Command("MPCCTPMS_SlavePlotParametersReady", PLOT_PARAMETERS_READY,
                                        "Instructing slave to apply plot parameters\n");
    if (Plotting()) {
        MPCCORE_EventTimerStart(SLAVE_PLOT_READY);
        MPCCORE_EventTimerStart(SLAVE_HEAD_SETUP_DONE);
    }
    return status;
}

u16 MPCCTPMS_SlaveStrokeBalance(MsgRecord*, u32) {
    return MPCCTPMS_Command("MPCCTPMS_SlaveStrokeBalance", STROKE_BALANCE_FORCE,
                            "Instructing slave to perform stroke balance\n");
}

u16 MPCCTPMS_SlaveHeadConfigure(MsgRecord*, u32) {
    const u16 status = MPCCTPMS_Command("MPCCTPMS_SlaveHeadConfigure", HEAD_CONFIGURE,
                                        "Instructing slave to configure head\n");
    if (Plotting()) {
        MPCCORE_EventTimerStart(SLAVE_HEAD_PLOT_READY);
    }
    return status;
}

u16 MPCCTPMS_SlaveFocusLearn1(MsgRecord*, u32) {
    const u16 status = MPCCTPMS_Command("MPCCTPMS_SlaveFocusLearn1", CARRIAGE_AT_FOCUS1,
                                        "Instructing slave to perform 1st focus learn\n");
    if (Plotting()) {
        MPCCORE_EventTimerStart(SLAVE_FOCUS1_COMPLETE);
        const MPCHEAD_Data* head = MPCHEAD_DataGet();
        // With fewer than two configured learns, or no head data, the second-learn timer is
        // started here together with the first.
        if (head == nullptr || head->focus_learn_count_configured < 2) {
            MPCCORE_EventTimerStart(SLAVE_FOCUS2_COMPLETE);
        }
    }
    return status;
}

u16 MPCCTPMS_SlaveFocusLearn2(MsgRecord*, u32) {
    const u16 status = MPCCTPMS_Command("MPCCTPMS_SlaveFocusLearn2", CARRIAGE_AT_FOCUS2,
                                        "Instructing slave to perform 2nd focus learn\n");
    if (Plotting()) {
        MPCCORE_EventTimerStart(SLAVE_FOCUS2_COMPLETE);
    }
    return status;
}

u16 MPCCTPMS_SlaveFocusComplete(MsgRecord*, u32) {
    return MPCCTPMS_Command("MPCCTPMS_SlaveFocusComplete", FOCUS_COMPLETE,
                            "Instructing slave to turn on focus servo\n");
}

u16 MPCCTPMS_SlavePlotReady(MsgRecord*, u32) {
    const u16 status = MPCCTPMS_Command("MPCCTPMS_SlavePlotReady", CARRIAGE_AT_IMAGE_START,
                                        "Instructing slave to start imaging\n");
    if (Plotting()) {
        MPCCORE_EventTimerStart(SLAVE_PLOT_COMPLETE);
    }
    return status;
}

u16 MPCCTPMS_SlaveDatapathConfigure(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveDatapathConfigure");
    if (!Plotting()) {
        return 0;
    }
    const MPCDP_Data* dp = MPCDP_DataGet();
    // Total swaths are written before the command. If the write fails, no command is queued and no
    // timer started.
    const u16 status =
        MPCCTPMS_Write(MPCCTPMS_REG_TOTAL_SWATHS, 4, dp != nullptr ? dp->total_swaths : 0u);
    if (status != 0) {
        return status;
    }
    VBS_Printf(MPC_VBS_EXPERT, "Instructing slave to configure datapath\n");
    MPCCTPMS_CommandQueue(DATAPATH_CONFIGURE);
    MPCCORE_EventTimerStart(SLAVE_DATAPATH_READY);
    return 0;
}

// The slave's part of the operation ends; its client hears the end: the
// sequence's error when it failed, else 5106 and state 1.
u16 MPCCTPMS_SlavePlotEnd(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlavePlotEnd");
    MPCCTPMS_State& r = MPCCTPMS_Relay;
    // The action returns early only when neither flag nor client is set, so a registered client is
    // still told the outcome after plotting was already cleared.
    if (r.plotting == 0 && r.client == nullptr) {
        return 0;
    }
    r.plotting = 0;
    // The core's sequence error decides between a failure notice with that error and the two
    // success states. The client and its data are cleared only after notifying.
    const u16 error = MPCCORE_Data.sequence_error;
    if (error != 0) {
        MPCCTPMS_ClientFailureNotify(error);
    } else {
        MPCCTPMS_ClientSuccessNotify(MPC_STATE_IMAGING_COMPLETE);
        MPCCTPMS_ClientSuccessNotify(MPC_STATE_COMPLETE);
    }
    r.client = nullptr;
    r.client_data = 0;
    return 0;
}

u16 MPCCTPMS_SlaveAbort(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveAbort");
    if (!Plotting()) {
        return 0;
    }
    // Position latch 0 is disabled and the plot status register zeroed before the abort is queued.
    // Cancel below does the same except for the status write.
    LCA_LatchEnableSet(0, false);
    MPCCTPMS_Write(MPCCTPMS_REG_PLOT_STATUS, 4, 0);
    VBS_Printf(MPC_VBS_EXPERT, "Instructing slave to abort\n");
    MPCCTPMS_CommandQueue(ABORT);
    return 0;
}

u16 MPCCTPMS_SlaveCancel(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveCancel");
    if (!Plotting()) {
        return 0;
    }
    LCA_LatchEnableSet(0, false);
    VBS_Printf(MPC_VBS_EXPERT, "Instructing slave to cancel\n");
    MPCCTPMS_CommandQueue(CANCEL);
    return 0;
}

// ---- The slave's edge -----------------------------------------------------------------------

u16 MPCCTPMS_SlaveEdgeInitialize(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveEdgeInitialize");
    if (!Plotting()) {
        return 0;
    }
    MPCCTPMS_State& r = MPCCTPMS_Relay;
    const MPCCAR_Data* car = MPCCAR_DataGet();
    const MPCHEAD_Data* head = MPCHEAD_DataGet();
    // With a simulated carriage or head, the edge is preset as found and valid.
    if ((car != nullptr && car->simulated != 0) || (head != nullptr && head->simulated != 0)) {
        r.edge_found = 1;
        r.edge_valid = 1;
    } else {
        r.edge_found = 0;
        r.edge_valid = 0;
    }
    const MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    const u8 plate = MPCCTPMS_Select.slave_plate;
    const u8 stacks = media != nullptr ? media->media_count : 1;
    // The plate must lie in 1..media_count, with 1 plate assumed when there is no media data. For
    // example, with 3 plates a slave_plate of 4 returns error 38138 carrying 4.
    if (plate == 0 || plate > stacks) {
        return ERR_ParamErrorCreate(MPCCTPMS_ERR_STACK_ID, plate);
    }
    r.edge_detect = 0;
    r.edge_first = 0;
    // Edge detection is used only when the plate equals the slave head and is above 1. Otherwise
    // both flags stay 0 and only previous_plate is updated.
    if (plate != MPCCTPMS_Select.slave_head || plate <= 1) {
        VBS_Printf(MPC_VBS_DEBUG, "Edge detect not required on slave\n");
        r.previous_plate = plate;
        return 0;
    }
    r.edge_detect = 1;
    const MIC_ImageParams* p = r.image;
    const s32 length = p != nullptr ? static_cast<s32>(p->MediaLengthSscan) : 0;
    // A known edge is reused only for the same plate and subscan length. Otherwise it is estimated
    // as the media midpoint minus half the length. For example, midpoint 400000 and length 300000
    // give 250000.
    if (length == r.previous_length && plate == r.previous_plate && r.edge_known != 0) {
        VBS_Printf(MPC_VBS_EXPERT, "Using previous slave edge    = %ld %s\n", SL(r.edge_position),
                   "microns");
    } else {
        const MPCGC_Data* gc = MPCGC_DataGet();
        const s32 geometry_edge = gc != nullptr ? gc->media_midpoint : 0;
        r.edge_position = geometry_edge - length / 2;
        r.edge_known = 1;
        VBS_Printf(MPC_VBS_EXPERT, "Slave edge position estimate = %ld %s\n", SL(r.edge_position),
                   "microns");
    }
    // The slave's edge comes first when the master's edge lies below it; this feeds
    // MPCCTPMS_IsSlaveEdgeDetect1st.
    r.edge_first = MasterEdge() < r.edge_position ? 1 : 0;
    // If registration fails, the search window and the previous length and plate are not updated.
    u16 status = MPCCTPMS_SlaveRegistrationSet(nullptr, 0);
    if (status != 0) {
        return status;
    }
    // The search window starts at the edge, clamped at 0, and ends at the carriage's maximum
    // travel minus the length. For example, 900000 − 300000 gives 600000.
    r.search_min = r.edge_position < 0 ? 0 : r.edge_position;
    r.search_max = (car != nullptr ? car->maximum_travel : 0) - length;
    VBS_Printf(MPC_VBS_DEBUG, "Slave edge search minimum position = %lu %s\n", UL(r.search_min),
               "microns");
    VBS_Printf(MPC_VBS_DEBUG, "Slave edge search maximum position = %lu %s\n",
               UL(static_cast<u32>(r.search_max)), "microns");
    r.previous_length = length;
    r.previous_plate = plate;
    return 0;
}

u16 MPCCTPMS_SlaveEdgeDetectEnable(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveEdgeDetectEnable");
    if (!Plotting()) {
        return 0;
    }
    MPCCTPMS_State& r = MPCCTPMS_Relay;
    // The status bytes and the latched flag are cleared before arming, so
    // MPCCTPMS_SlaveEdgePositionGet succeeds only after a new latch is recorded.
    r.edge_found = 0;
    r.edge_valid = 0;
    r.over_media = 0;
    r.latched = 0;
    r.edge_armed = 1;
    VBS_Printf(MPC_VBS_EXPERT, "Instructing slave to enable edge detect\n");
    MPCCTPMS_CommandQueue(EDGE_SEARCH_REQUIRED);
    // The edge search is queued for the slave before latch 0 is enabled and the arming is logged.
    LCA_LatchEnableSet(0, true);
    MPCCTPMS_LogEvent(MPCCTPMS_LOG_ARMED, 0);
    return 0;
}

u16 MPCCTPMS_SlaveEdgePositionGet(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveEdgePositionGet");
    MPCCTPMS_State& r = MPCCTPMS_Relay;
    // Disarms whether or not a position arrived. With nothing latched, it returns error 38108
    // carrying the carriage's search count.
    r.edge_armed = 0;
    if (r.latched == 0) {
        VBS_Printf(MPC_VBS_CUSTOMER, "Edge position not latched!\n");
        const MPCCAR_Data* car = MPCCAR_DataGet();
        return ERR_ParamErrorCreate(MPCCTPMS_ERR_EDGE_NOT_FOUND,
                                    car != nullptr ? car->search_count : 0);
    }
    s32 position = 0;
    // The carriage module converts the raw latch to microns. On success the measured position
    // replaces any estimate.
    const u16 status = CRG_LatchPositionConvert(r.latched_raw, &position);
    if (status != 0) {
        return status;
    }
    r.edge_position = position;
    r.edge_known = 1;
    VBS_Printf(MPC_VBS_SERVICE, "Slave media edge found at %ld %s\n", SL(position), "microns");
    return 0;
}

// ---- Alignment, swaths, bytes and registration ----------------------------------------------

u16 MPCCTPMS_SlaveAlign(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveAlign");
    if (!Plotting()) {
        return 0;
    }
    MPCCTPMS_State& r = MPCCTPMS_Relay;
    u32 p1 = 0;
    u32 p3 = 0;
    u16 status = MPCCTPMS_Read32(MPCCTPMS_REG_POSITION1, &p1);
    if (status == 0) {
        status = MPCCTPMS_Read32(MPCCTPMS_REG_POSITION3, &p3);
    }
    if (status != 0) {
        return status;
    }
    const s64 shifts = s64{SlaveShift()} - MasterShift();
    // This is the focus-distance formula without image_start and focus_start. Example: shifts 200
    // with slave edge 250000 and master edge 130000 give 120200. With no known edge, it is 200 −
    // head_spacing.
    const s64 distance = r.edge_known != 0 ? shifts + (s64{r.edge_position} - MasterEdge())
                                           : shifts - r.head_spacing;
    r.alignment = static_cast<s32>(distance);
    VBS_Printf(MPC_VBS_EXPERT, "Slave alignment distance   = %ld %s\n", SL(r.alignment), "microns");
    status = MPCCTPMS_Write(MPCCTPMS_REG_ALIGNMENT, 4, Word(r.alignment));
    // Both alignment flags are set only when the alignment write succeeded, which
    // MPCCTPMS_IsPreviouslyAligned later tests.
    if (status == 0) {
        r.aligned[0] = 1;
        r.aligned[1] = 1;
    }
    return status;
}

u16 MPCCTPMS_SlaveSwathsGet(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveSwathsGet");
    if (!Plotting()) {
        return 0;
    }
    u32 swaths = 0;
    // The result is the status of reading the slave's swath count register.
    return MPCCTPMS_Read32(MPCCTPMS_REG_SWATHS, &swaths);
}

u16 MPCCTPMS_SlaveSwathsSet(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveSwathsSet");
    if (!Plotting()) {
        return 0;
    }
    const MPCDP_Data* dp = MPCDP_DataGet();
    // This is the same total-swaths write as MPCCTPMS_SlaveDatapathConfigure, without queuing the
    // datapath command.
    return MPCCTPMS_Write(MPCCTPMS_REG_TOTAL_SWATHS, 4, dp != nullptr ? dp->total_swaths : 0u);
}

u16 MPCCTPMS_BytesTransferredGet(MsgRecord*, u32) {
    Trace("MPCCTPMS_BytesTransferredGet");
    if (!Plotting()) {
        return 0;
    }
    u32 bytes = 0;
    const u16 status = MPCCTPMS_Read32(MPCCTPMS_REG_BYTES, &bytes);
    if (status == 0) {
        VBS_Printf(MPC_VBS_EXPERT, "Total bytes transferred by slave = %lu\n", UL(bytes));
    }
    return status;
}

u16 MPCCTPMS_RegistrationCheck(MsgRecord*, u32) {
    Trace("MPCCTPMS_RegistrationCheck");
    const MPCCTPMS_State& r = MPCCTPMS_Relay;
    const MPCCAR_Data* car = MPCCAR_DataGet();
    // The check runs only while plotting, with slave edge detection on and the carriage reporting
    // that it searched for an edge. Every other case passes.
    if (!Plotting() || r.edge_detect == 0 || car == nullptr || car->edge_searched == 0) {
        return 0;
    }
    const u32 length = r.image != nullptr ? r.image->MediaLengthSscan : 0;
    // Uses the pins from MPCCTPMS_SlaveRegistrationSet and the slave edge, whether estimated or
    // measured.
    return MPCCTPGC_MediaOnPinsCheck(r.pins[0], r.pins[1], length, static_cast<u32>(r.head_spacing),
                                     r.edge_position);
}

u16 MPCCTPMS_SlaveMshiftUpdate(MsgRecord*, u32) {
    Trace("MPCCTPMS_SlaveMshiftUpdate");
    if (!Plotting()) {
        return 0;
    }
    MPCCTPMS_State& r = MPCCTPMS_Relay;
    const MPCCAR_Data* car = MPCCAR_DataGet();
    const s32 position = car != nullptr ? car->current_position : 0;
    VBS_Printf(MPC_VBS_EXPERT, "Slave startscan delay      = %lu sub pixels at %ld %s\n",
               UL((u64{r.startscan_delay} + 2048) / 4096), SL(position), "microns");
    return MPCCTPMS_Write(MPCCTPMS_REG_STARTSCAN, 4, r.startscan_delay);
}

// The track-profile entry of the slave head's zone of carriage travel; the
// bin is kept within the profile's 42 entries.
u16 MPCCTPMS_SlaveTrackProfileSet(MsgRecord*, u32) {
    if (!Plotting()) {
        return 0;
    }
    const MPCGC_Data* gc = MPCGC_DataGet();
    // The slave's place in carriage travel is the master's swath carriage position plus the head
    // spacing.
    const s64 offset =
        s64{MPCCTPMS_Relay.head_spacing} + (gc != nullptr ? gc->swath_carriage_position : 0);
    const u32 bin = MPCCTPMS_TrackBinGet(offset);
    // The entry is 0 when there is no GC data or no profile.
    const s32 entry = gc != nullptr && gc->track_profile != nullptr ? gc->track_profile[bin] : 0;
    return MPCCTPMS_Write(MPCCTPMS_REG_TRACK_PROFILE, 4, Word(entry));
}

u32 MPCCTPMS_TrackBinGet(s64 microns) {
    // Integer division truncates toward zero. Negative bins give 0, and bins above 41 give 41. For
    // example, 5.5 bin widths give bin 5.
    const s64 bin = microns / MPCGC_TRACK_BIN_MICRONS;
    if (bin < 0) {
        return 0;
    }
    return bin > MPCCTPMS_LAST_TRACK_BIN ? MPCCTPMS_LAST_TRACK_BIN : static_cast<u32>(bin);
}

u16 MPCCTPMS_MarkAsPlotted(MsgRecord*, u32) {
    Trace("MPCCTPMS_MarkAsPlotted");
    if (!Plotting()) {
        return 0;
    }
    // Marks the slave's plate as plotted in the media module.
    return MPCMEDIA_PlottedMark(MPCCTPMS_Select.slave_plate);
}
