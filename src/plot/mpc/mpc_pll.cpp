// PLL module: the data path's phase-locked loop that multiplies the drum's
// tach pulses up to the pixels around the drum. The module programs the loop
// for each plot, enables and disables it from its task "MPCPLLTK", samples
// the phase error in the NTU interrupt into a ring, and checks once per
// swath whether the loop is losing lock.
//
// The SCLK divisor in the record is the number of SCLK fast periods per
// output pixel: 64 over the data path's divisor code (SCLK16, code 4: 16).
// The SclkFastPR count and the micron and sub-pixel conversions of the plot
// engine all take it in that meaning.

#include <cmath>
#include <cstdlib>

#include "board/lca/lca.h"
#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/nuc/nuc.h"
#include "framework/sta/sta.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "host/board.h"
#include "host/kernel.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "product/prdctp/prdctp.h"
#include "workstation/mpi/mpi.h"

namespace {

// The sample ring has 201 slots. SamplePush moves the tail whenever the head catches it, so head
// equal to tail always means empty and at most 200 samples can be read back.
constexpr u16 MPCPLL_RING_ENTRIES = 201;
constexpr UNSIGNED MPCPLL_QUEUE_ENTRIES = 10;
constexpr u32 MPCPLL_STACK_BYTES = 2048;
constexpr OPTION MPCPLL_PRIORITY = 100;

// The NTU interrupt: data-path source 2.
constexpr u16 MPCPLL_NTU_SOURCE = 2;
// This one bit is used to register the NTU callback, to mask and unmask it in NtuMask, and to test
// in WorstReset whether the source is currently on.
constexpr u16 MPCPLL_NTU_BIT = 0x0010;

// Commands on "MPCPLLQ".
constexpr u16 MPCPLL_CMD_ENABLE = 0;
// Any other code is only logged. The task's result variable lives outside its loop, so such a
// command reports the result of the previous command.
constexpr u16 MPCPLL_CMD_DISABLE = 1;

// The PLL register block: byte offsets.
constexpr uword MPCPLL_REG_CONTROL = 32;
// Offsets from 48 onward are added to s_registers. Gain, SclkFastPR and seed are 32-bit registers;
// control, encoder lines and phase error are 16-bit registers.
constexpr uword MPCPLL_REG_SCLK_FAST_PR = 36;
constexpr uword MPCPLL_REG_ENCODER_LINES = 40;
constexpr uword MPCPLL_REG_SEED = 44;
constexpr uword MPCPLL_REG_GAIN = 48;
constexpr uword MPCPLL_REG_PHASE_ERROR = 52;
// The SCLK register block.
constexpr uword MPCPLL_SCLK_NTU_PERIOD = 20;
// These are added to s_sclk. EnableRun writes the NTU period, and the ISR reads its low 8 bits
// back as the sample's tach pulse count.
constexpr uword MPCPLL_SCLK_NTU_TICKS = 24;

// Control word bits.
constexpr u16 MPCPLL_CTL_START = 0x0003;   // bits 0 and 1, set at module start
constexpr u16 MPCPLL_CTL_CLEARED = 0x0004; // bit 2, cleared at module start
constexpr u16 MPCPLL_CTL_ENABLE = 0x0100;  // bit 8: loop enable
constexpr u16 MPCPLL_CTL_ENABLED = 0x0200; // bit 9
// LOAD_A and LOAD_B are pulsed together by ControlPulse only after gain, SclkFastPR and seed have
// been written. Start and EnableRun both follow that order.
constexpr u16 MPCPLL_CTL_LOAD_A = 0x0400;  // bit 10, pulsed when loading
constexpr u16 MPCPLL_CTL_SAMPLE = 0x0800;  // bit 11, pulsed by every NTU interrupt
constexpr u16 MPCPLL_CTL_LOAD_B = 0x4000;  // bit 14, pulsed when loading
// Plot control register: gapless plotting.
constexpr u16 MPCPLL_PLOT_GAPLESS = 0x0400;

// Each mask is applied on write. EnableRun reads SclkFastPR back under the same mask, so a
// computed value wider than 23 bits reads back different and is reported as a DPI error.
constexpr u32 MPCPLL_SCLK_FAST_PR_BITS = 0x7FFFFF;
constexpr u32 MPCPLL_SEED_BITS = 0x7FFFFFF;
constexpr u32 MPCPLL_GAIN_BITS = 0xFFFFF;
// Fast periods per pixel are 64 over the data path's divisor code.
constexpr u32 MPCPLL_SCLK_CODE_BASE = 64;

// Waits for the loop's status, milliseconds.
constexpr u32 MPCPLL_ENABLE_WAIT_MS = 10000;
// DisableRun ignores whether this wait runs out and returns success anyway.
constexpr u32 MPCPLL_DISABLE_WAIT_MS = 2000;
// The NTU interrupt masks itself when it comes faster than this.
constexpr u32 MPCPLL_NTU_MIN_US = 500;
// Lock thresholds: 2 and 5 microns of surface, in thousandths.
constexpr double MPCPLL_WARNING_MILLI = 2000.0;
// EnableRun divides these by error_scale and rounds, turning them into thresholds in the ISR's raw
// error units.
constexpr double MPCPLL_LOST_MILLI = 5000.0;
// Dump stops early when the ring holds fewer samples than this.
constexpr u32 MPCPLL_DUMP_ROWS = 10;
// Loop firmware that has the PLL: 1.76.
constexpr u16 MPCPLL_VERSION_MAJOR = 1;
// VersionOk accepts 1.76 or anything later: 1.80 and 2.0 pass, 1.75 fails.
constexpr u16 MPCPLL_VERSION_MINOR = 76;
// LockCheck bumps this statistics counter on a warning, but only for plots that are not console
// plots.
constexpr u32 MPCPLL_STA_WARNING = 207;

// Some codes are returned bare. DPI, speed and version errors are wrapped by ERR_ParamErrorCreate
// together with the values that caused them.
constexpr u16 MPCPLL_ERR_LOSING_LOCK = 38120;
constexpr u16 MPCPLL_ERR_NOT_STARTED = 38123;
constexpr u16 MPCPLL_ERR_DPI = 38124;
constexpr u16 MPCPLL_ERR_SPEED = 38125;
constexpr u16 MPCPLL_ERR_UPGRADE = 38126;
constexpr u16 MPCPLL_ERR_DRUM_SPEED = 38137;
constexpr u16 MPCPLL_ERR_VERSION = 38148;
constexpr u16 MPCPLL_ERR_UNSTABLE = 38161;

// Holds the kernel objects that commands travel through, from the action functions to the PLL
// task.
struct MPCPLL_Objects {
    NU_QUEUE queue; // "MPCPLLQ"
    NU_TASK task;   // "MPCPLLTK"
    // Set only when NU_Create_Task succeeds. Until then CommandSend refuses every command with
    // MPC_ERR_RESOURCE.
    u8 created;
};

// Shared by the task, the NTU ISR and the action functions. The ISR writes the ring indices and
// worst_error; LockCheck and WorstReset read and clear worst_error.
MPCPLL_Data s_pll;
MPCPLL_Objects s_objects;
// Allocated once in Initialize and null before that. The ISR and SampleGet both check it before
// touching the ring.
MPCPLL_Sample* s_ring;
// Zero until Start succeeds. Start returns MPCPLL_ERR_NOT_STARTED when LCA reports no register
// block.
uword s_registers; // the PLL register block
uword s_sclk;      // the SCLK register block

// Widens a value so it matches the %lu conversions used by VBS_Printf.
unsigned long UL(u32 value) {
    return value;
}

// Every kernel status other than NU_SUCCESS is fatal; nothing here recovers from one.
void MPCPLL_Kernel(STATUS status) {
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
}

u16 MPCPLL_ControlRead() {
    return HOST_Reg16Read(s_registers + MPCPLL_REG_CONTROL);
}

void MPCPLL_ControlWrite(u16 value) {
    HOST_Reg16Write(s_registers + MPCPLL_REG_CONTROL, value);
}

// Both writes start from a single read, so other bits keep their values. The pulsed bits always
// end cleared, even if they were set before the call.
void MPCPLL_ControlPulse(u16 bits) {
    const u16 control = MPCPLL_ControlRead();
    MPCPLL_ControlWrite(static_cast<u16>(control | bits));
    MPCPLL_ControlWrite(static_cast<u16>(control & ~bits));
}

// true calls LCA_IrqMaskModify with 0xFFFF and the NTU bit; false calls it with every bit but NTU
// and zero. WorstReset reads the same bit to learn which state is current.
void MPCPLL_NtuMask(bool on) {
    if (on) {
        LCA_IrqMaskModify(0xFFFF, MPCPLL_NTU_BIT);
    } else {
        LCA_IrqMaskModify(static_cast<u16>(~MPCPLL_NTU_BIT), 0);
    }
}

// Fills both outputs before comparing, so a caller can put the version it found into the error.
bool MPCPLL_VersionOk(u16* major, u16* minor) {
    LCA_VersionGet(major, minor);
    return *major > MPCPLL_VERSION_MAJOR ||
           (*major == MPCPLL_VERSION_MAJOR && *minor >= MPCPLL_VERSION_MINOR);
}

u16 MPCPLL_VersionError(u16 major, u16 minor) {
    return ERR_ParamErrorCreate(MPCPLL_ERR_VERSION, major, minor, MPCPLL_VERSION_MAJOR,
                                MPCPLL_VERSION_MINOR);
}

// Polls the loop's status every tick until it reads `busy`; false when
// `ms` milliseconds passed first.
bool MPCPLL_StatusWait(bool busy, u32 ms) {
    // Time is measured from the microsecond clock. A status that already matches returns true
    // without sleeping; otherwise the task sleeps one tick per poll so other tasks can run.
    const u32 start = MCE_TimeUsecGet();
    while (LCA_PllBusyGet() != busy) {
        if (MPCUTIL_ElapsedMsGet(start) > ms) {
            return false;
        }
        NU_Sleep(1);
    }
    return true;
}

// The pixels around the drum the loop is programmed for.
u32 MPCPLL_Pixels(const MPCDRUM_Data* drum, const MPCMEDIA_Data* media,
                  const MPCIMAGE_Data* image) {
    // Media with no descriptor is treated as type 0. The carrier thickness is added twice to the
    // drum diameter before the circumference is computed.
    const u32 media_type = media->descriptor != nullptr ? media->descriptor->media_type : 0;
    return MPCUTIL_DrumCircumferenceCompute(drum->diameter + 2u * media->carrier_thickness,
                                            image->output_mainscan_dpi, media_type,
                                            media->thickness);
}

// Adding the ring size keeps the unsigned difference positive. With head 3 and tail 190: (3 + 201
// − 190) % 201 = 14 samples.
u16 MPCPLL_RingCount() {
    return static_cast<u16>((s_pll.ring_head + MPCPLL_RING_ENTRIES - s_pll.ring_tail) %
                            MPCPLL_RING_ENTRIES);
}

// ---- Enable and disable, in the PLL task --------------------------------------------------------

u16 MPCPLL_EnableRun() {
    // Checks that the loop can be used, then programs gain, SclkFastPR and seed, sets the error
    // scale and thresholds, and starts the loop. Unless the drum is simulated, it also starts NTU
    // sampling and waits for the loop to report busy.
    const MPCDRUM_Data* drum = MPCDRUM_DataGet();
    const MPCMEDIA_Data* media = MPCMEDIA_DataGet();
    const MPCIMAGE_Data* image = MPCIMAGE_DataGet();
    // A simulated drum with no tach simulator still gets its registers programmed, but the version
    // check, the busy waits and NTU sampling are all skipped.
    if (drum->simulated != 0 && !PRD_TachSimulatorIsOn()) {
        s_pll.simulated = 1;
        VBS_Printf(MPC_VBS_EXPERT, "Phase lock loop is inactive under simulation\n");
    } else {
        s_pll.simulated = 0;
        u16 major = 0;
        u16 minor = 0;
        // The version is read before waiting for the loop to go idle but reported after that wait,
        // so an idle timeout returns MPCPLL_ERR_UNSTABLE instead of a version error.
        const u16 version =
            MPCPLL_VersionOk(&major, &minor) ? 0 : MPCPLL_VersionError(major, minor);
        if (LCA_PllBusyGet()) {
            VBS_Printf(MPC_VBS_SERVICE, "Waiting for the PLL to become ready for enabling\n");
            if (!MPCPLL_StatusWait(false, MPCPLL_ENABLE_WAIT_MS)) {
                return MPCPLL_ERR_UNSTABLE;
            }
        }
        if (version != 0) {
            return version;
        }
    }
    // GainCompute and NtuPeriodCompute both multiply this speed by 0.001 before using it.
    const s32 v = static_cast<s32>(drum->drum_speed);
    const u32 dpi = image->output_mainscan_dpi;
    // In gapless mode the image's mainscan pixel count replaces the drum circumference.
    const u32 pixels =
        image->gapless != 0 ? image->image_mainscan_pixels : MPCPLL_Pixels(drum, media, image);
    const float scaling = MPCGC_DataGet()->mainscan_scaling_factor;
    // A loop for no drum speed, no pixels or no scale cannot be set: its
    // error scale and thresholds would divide by zero.
    if (v <= 0) {
        return MPCPLL_ERR_DRUM_SPEED;
    }
    // No pixels together with no DPI is let through, because ErrorScaleCompute returns 1.0 for
    // zero DPI. The negated comparison also rejects a NaN scaling factor.
    if ((pixels == 0 && dpi != 0) || !(scaling > 0.0f)) {
        return ERR_ParamErrorCreate(MPCPLL_ERR_DPI, dpi);
    }
    VBS_Printf(MPC_VBS_DEBUG, "Phase lock loop being enabled (%y RPM, %y DPI)\n",
               static_cast<int>(v), static_cast<int>(dpi));
    s_pll.drum_speed = v;
    const u32 gain = MPCPLL_GainCompute(static_cast<u32>(drum->encoder_lines), v);
    HOST_Reg32Write(s_registers + MPCPLL_REG_GAIN, gain & MPCPLL_GAIN_BITS);
    VBS_Printf(MPC_VBS_EXPERT, "Setting pixels around drum for PLL to %s (%lu pixels)\n",
               image->gapless != 0 ? "image mainscan for gapless" : "drum diameter", UL(pixels));

    u16 status = 0;
    // With a divisor of 16 (SCLK16), 10000 pixels and scaling 1.0, SclkFastPR is 160000, which
    // fits in the 23-bit mask.
    s_pll.sclk_fast_pr = MPCPLL_SclkFastPrCompute(s_pll.sclk_divisor, pixels, scaling);
    HOST_Reg32Write(s_registers + MPCPLL_REG_SCLK_FAST_PR,
                    static_cast<u32>(s_pll.sclk_fast_pr) & MPCPLL_SCLK_FAST_PR_BITS);
    const u32 read =
        HOST_Reg32Read(s_registers + MPCPLL_REG_SCLK_FAST_PR) & MPCPLL_SCLK_FAST_PR_BITS;
    // A mismatch records a DPI error, but the enable carries on. The status is returned at the end
    // unless the final busy wait fails and replaces it.
    if (read != static_cast<u32>(s_pll.sclk_fast_pr)) {
        status = ERR_ParamErrorCreate(MPCPLL_ERR_DPI, dpi);
    } else {
        s_pll.sclk_fast_pr_read = static_cast<s32>(read);
        if (read != 0) {
            // The limit comes from the value read back. For a readback of 160000 the maximum is
            // 9000, so any speed above 9,000,000 records a speed error.
            const u32 maximum = static_cast<u32>(1.44e9 / read);
            if (static_cast<u32>(v) > maximum * 1000u) {
                status = ERR_ParamErrorCreate(MPCPLL_ERR_SPEED, maximum);
            }
        }
    }
    s_pll.seed = MPCPLL_SeedCompute(v);
    HOST_Reg32Write(s_registers + MPCPLL_REG_SEED, static_cast<u32>(s_pll.seed) & MPCPLL_SEED_BITS);
    VBS_Printf(MPC_VBS_DEBUG, "PLL SCLK Divisor           = %lu\n", UL(s_pll.sclk_divisor));
    VBS_Printf(MPC_VBS_DEBUG, "PLL SclkFastPR register    = %lu\n",
               UL(static_cast<u32>(s_pll.sclk_fast_pr)));
    VBS_Printf(MPC_VBS_DEBUG, "PLL Gain register          = %lu\n", UL(gain));
    VBS_Printf(MPC_VBS_DEBUG, "PLL Seed register          = %lu\n",
               UL(static_cast<u32>(s_pll.seed)));

    // Emptying the ring on each enable keeps samples from an earlier plot out of SampleGet and
    // Dump.
    s_pll.ring_tail = 0;
    s_pll.ring_head = 0;
    s_pll.error_scale = MPCPLL_ErrorScaleCompute(pixels, dpi, v);
    // Each threshold is rounded with trunc(x + 0.5). An error_scale of 0.5 gives a warning
    // threshold of 4000 and a lost-lock threshold of 10000.
    s_pll.warning_threshold =
        static_cast<s32>(std::trunc(MPCPLL_WARNING_MILLI / s_pll.error_scale + 0.5));
    s_pll.lost_lock_threshold =
        static_cast<s32>(std::trunc(MPCPLL_LOST_MILLI / s_pll.error_scale + 0.5));

    // The load pulse comes after the three registers are written. ENABLED and then ENABLE are each
    // set by a separate read-modify-write.
    MPCPLL_ControlPulse(MPCPLL_CTL_LOAD_A | MPCPLL_CTL_LOAD_B);
    MPCPLL_ControlWrite(static_cast<u16>(MPCPLL_ControlRead() | MPCPLL_CTL_ENABLED));
    MPCPLL_ControlWrite(static_cast<u16>(MPCPLL_ControlRead() | MPCPLL_CTL_ENABLE));
    // sampling_active stays 0 until the next LockCheck. Until then the ISR records samples but
    // does not track a worst error.
    HOST_Reg16Write(s_registers + MPCPLL_REG_PHASE_ERROR, 0);
    s_pll.worst_error = 0;
    s_pll.sampling_active = 0;
    s_pll.enabled = 1;
    // A simulated loop returns here with enabled set but without NTU sampling.
    if (s_pll.simulated != 0) {
        return status;
    }
    const u32 lines = drum->encoder_lines;
    // For example, speed 1000000 with 1000 encoder lines gives a period of 40 tach pulses (see
    // NtuPeriodCompute).
    const u16 period = MPCPLL_NtuPeriodCompute(lines, v);
    VBS_Printf(MPC_VBS_DEBUG, "PLL NTU sampling period    = %lu tach pulses\n", UL(period));
    HOST_Reg16Write(s_sclk + MPCPLL_SCLK_NTU_PERIOD, period);
    // The timestamp is set before unmasking. Otherwise the first interrupt would be compared with
    // a stale time and could mask itself.
    s_pll.last_sample_us = MCE_TimeUsecGet();
    MPCPLL_NtuMask(true);
    s_pll.sampling_enabled = 1;
    // On timeout MPCPLL_ERR_UNSTABLE replaces any DPI or speed status, and NTU sampling is left
    // enabled.
    if (!MPCPLL_StatusWait(true, MPCPLL_ENABLE_WAIT_MS)) {
        return MPCPLL_ERR_UNSTABLE;
    }
    return status;
}

// Turns sampling and the loop off, and clears gapless plotting when it applies. Unless the drum is
// simulated, it then checks the version and waits for the loop to go idle.
u16 MPCPLL_DisableRun() {
    if (s_pll.enabled == 0) {
        // Not enabled since the last start or disable: whether the loop is
        // in use is decided as an enable decides it.
        s_pll.simulated = MPCDRUM_DataGet()->simulated != 0 && !PRD_TachSimulatorIsOn() ? 1 : 0;
    }
    if (s_pll.simulated == 0) {
        s_pll.sampling_enabled = 0;
        MPCPLL_NtuMask(false);
    }
    s_pll.sampling_active = 0;
    MPCPLL_ControlWrite(static_cast<u16>(MPCPLL_ControlRead() & ~MPCPLL_CTL_ENABLE));
    s_pll.enabled = 0;
    // Gapless plotting is cleared only when the image is gapless and Start found a plot control
    // register.
    if (MPCIMAGE_DataGet()->gapless != 0 && s_pll.plot_control != 0) {
        HOST_Reg16Write(s_pll.plot_control, static_cast<u16>(HOST_Reg16Read(s_pll.plot_control) &
                                                             ~MPCPLL_PLOT_GAPLESS));
        VBS_Printf(MPC_VBS_EXPERT, "Disabling gapless plotting\n");
    }
    if (s_pll.simulated != 0) {
        return 0;
    }
    u16 major = 0;
    u16 minor = 0;
    // A version error is returned after the loop has already been disabled.
    if (!MPCPLL_VersionOk(&major, &minor)) {
        return MPCPLL_VersionError(major, minor);
    }
    MPCPLL_StatusWait(false, MPCPLL_DISABLE_WAIT_MS);
    return 0;
}

// ---- The task and its commands ------------------------------------------------------------------

u16 MPCPLL_CommandSend(u16 code, u32 event, MopCmdContext context) {
    // The message carries the event, the console context and the sequence tag as three integers.
    // It is released here only when the send fails; otherwise the task releases it.
    if (s_objects.created == 0) {
        return MPC_ERR_RESOURCE;
    }
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status != 0) {
        return status;
    }
    MSG_CmdSetup(msg, code, nullptr, 0, 3, P_INTEGER, event, P_INTEGER, context, P_INTEGER,
                 MPCCORE_SequenceTagGet());
    status = MSG_Send(msg, &s_objects.queue);
    if (status != 0) {
        MSG_Release(msg);
    }
    return status;
}

// Adapts the kernel's task entry signature to MPCPLL_Task; the kernel's arguments are not used.
void MPCPLL_TaskEntry(UNSIGNED, VOID*) {
    MPCPLL_Task();
}

// Sample i counted from the most recent.
const MPCPLL_Sample& MPCPLL_SampleAt(u16 index) {
    // Index 0 is the slot just before the head. Adding twice the ring size keeps the unsigned sum
    // positive: head 0 with index 0 gives (0 + 402 − 1) % 201 = 200.
    return s_ring[(s_pll.ring_head + 2u * MPCPLL_RING_ENTRIES - 1u - index) % MPCPLL_RING_ENTRIES];
}

void MPCPLL_WorstReset() {
    // The NTU interrupt is masked while worst_error is cleared so the ISR cannot write it at the
    // same moment. It is unmasked again only if it was on, so an interrupt that masked itself for
    // coming too fast stays masked.
    const bool enabled = (LCA_IrqMaskGet() & MPCPLL_NTU_BIT) != 0;
    MPCPLL_NtuMask(false);
    s_pll.worst_error = 0;
    if (enabled) {
        MPCPLL_NtuMask(true);
    }
}

// Prints up to ten rows, newest first, with each column taken from MPCPLL_SampleGet.
void MPCPLL_Dump() {
    VBS_Printf(MPC_VBS_CUSTOMER, "The following data is displayed most recent sample first\n");
    VBS_Printf(MPC_VBS_CUSTOMER,
               "Sample    Error     Phase     TachA     NTU Clk   Drum Speed     Sample Time\n");
    VBS_Printf(MPC_VBS_CUSTOMER,
               "        (microns)   Error     Pulses     Ticks      (RPM)       (milliseconds)\n");
    VBS_Printf(MPC_VBS_CUSTOMER, "%s\n",
               "------------------------------------------------------------------------------");
    for (u16 i = 0; i < MPCPLL_DUMP_ROWS; ++i) {
        s32 error = 0;
        s32 phase = 0;
        u32 tach = 0;
        u32 ticks = 0;
        u32 speed = 0;
        u32 interval = 0;
        if (!MPCPLL_SampleGet(i, &error, &phase, &tach, &ticks, &speed, &interval)) {
            break;
        }
        VBS_Printf(MPC_VBS_CUSTOMER, "%4lu %10y %8ld %9lu  %10lu  %10y     %10y\n", UL(i),
                   static_cast<int>(error), static_cast<long>(phase), UL(tach), UL(ticks),
                   static_cast<int>(speed), static_cast<int>(interval));
    }
}

} // namespace

// ---- Formulas -----------------------------------------------------------------------------------

u32 MPCPLL_GainCompute(u32 lines, s32 speed) {
    // Rounded with trunc(x + 0.5) and never less than 1.
    const double rpm = speed * 0.001;
    const double gain = std::trunc(lines * 1220.6030392845 * rpm * rpm * 3.125e-8 + 0.5);
    return gain < 1.0 ? 1u : static_cast<u32>(gain);
}

s32 MPCPLL_SeedCompute(s32 speed) {
    // Proportional to speed and rounded to the nearest integer.
    return static_cast<s32>(std::trunc(speed * 8796093.0 * 1.6666666666666667e-05 + 0.5));
}

s32 MPCPLL_SclkFastPrCompute(u32 divisor, u32 pixels, float scaling) {
    // Rounded to the nearest integer. A divisor of 0 (divisor code 0) gives 0.
    return static_cast<s32>(std::trunc(static_cast<double>(divisor) * pixels / scaling + 0.5));
}

double MPCPLL_ErrorScaleCompute(u32 pixels, u32 dpi, s32 speed) {
    // With zero DPI the scale is 1.0, so each threshold becomes its milli value divided by 1.
    if (dpi == 0) {
        return 1.0;
    }
    // The scale grows in proportion to pixels over DPI and to drum speed.
    return pixels * 25399999.618530273 / dpi * speed * 5.208333333333333e-10;
}

u16 MPCPLL_NtuPeriodCompute(u32 lines, s32 speed) {
    // Speed 1000000 with 1000 lines gives 1000 × 1000 × 2000 × 1.6666666e-8 ≈ 33.3, rounded to 33.
    // The loop then steps up to 40, the first divisor of 1000.
    const float rpm = static_cast<float>(speed) * 0.001f;
    u32 period = static_cast<u32>(
        std::trunc(rpm * static_cast<float>(lines) * 2000.0f * 1.6666666e-8f + 0.5f));
    if (period == 0) {
        period = 1;
    }
    // The search stops at 255 even when no divisor of the line count was found. Zero lines skips
    // the search entirely.
    while (lines != 0 && lines % period != 0 && period < 255) {
        ++period;
    }
    return static_cast<u16>(period);
}

// ---- Module operations --------------------------------------------------------------------------

MPCPLL_Data* MPCPLL_DataGet() {
    // The same object that Start stores in the module directory.
    return &s_pll;
}

u16 MPCPLL_Initialize() {
    // A hook in slot 0 replaces initialization entirely; the ring, ISR, queue and task are then
    // not created here.
    if (const MPC_InitFn hook = MPCPLL_Hooks[0].init) {
        return hook();
    }
    void* ring = nullptr;
    if (UTL_BufferFalloc(&ring, MPCPLL_RING_ENTRIES * sizeof(MPCPLL_Sample), 0, 0xAA) != 0 ||
        ring == nullptr) {
        ERR_NucleusFatal(NU_NO_MEMORY);
    }
    s_ring = static_cast<MPCPLL_Sample*>(ring);
    // The ISR is registered before the task exists. It does nothing until sampling_enabled is set
    // and s_ring is non-null.
    const u16 registered =
        LCA_IrqCallbackRegister(MPCPLL_NTU_SOURCE, MPCPLL_NTU_BIT, MPCPLL_NtuIsr, "MPCNTU");
    if (registered != 0) {
        ERR_FatalError(registered, ERR_RESTART_BOOT, "Cannot register LISR with LCA subsystem");
    }
    void* area = nullptr;
    MPCPLL_Kernel(NU_Allocate_Memory(NUC_SystemPoolGet(), &area,
                                     MPCPLL_QUEUE_ENTRIES * sizeof(UNSIGNED), NU_NO_SUSPEND));
    MPCPLL_Kernel(NU_Create_Queue(&s_objects.queue, "MPCPLLQ", area, MPCPLL_QUEUE_ENTRIES,
                                  NU_FIXED_SIZE, 1, NU_FIFO));
    void* stack = nullptr;
    if (UTL_BufferFalloc(&stack, MPCPLL_STACK_BYTES, 0, 0xAA) != 0 || stack == nullptr) {
        ERR_NucleusFatal(NU_NO_MEMORY);
    }
    const STATUS status =
        NU_Create_Task(&s_objects.task, "MPCPLLTK", MPCPLL_TaskEntry, 0, nullptr, stack,
                       MPCPLL_STACK_BYTES, MPCPLL_PRIORITY, 0, NU_PREEMPT, NU_START);
    // Any other status leaves commands refused and is returned to the caller.
    s_objects.created = status == NU_SUCCESS ? 1 : 0;
    return static_cast<u16>(status);
}

u16 MPCPLL_Start(MPCDRUM_Data* drum, MPCMEDIA_Data* media, MPCIMAGE_Data* image,
                 MPCPLL_Data** out) {
    // SCLK is forced to SCLK16 before its divisor code is read, so sclk_divisor follows that
    // setting.
    LCA_SclkForce16();
    const u16 code = LCA_SclkDivisorGet();
    s_pll.sclk_divisor = static_cast<u8>(code != 0 ? MPCPLL_SCLK_CODE_BASE / code : 0);
    s_registers = LCA_PllRegistersGet();
    if (s_registers == 0) {
        return MPCPLL_ERR_NOT_STARTED;
    }
    HOST_Reg16Write(s_registers + MPCPLL_REG_ENCODER_LINES, drum->encoder_lines);
    // The control write is read back. A mismatch returns MPCPLL_ERR_UPGRADE before any loop
    // register has been programmed.
    const u16 control =
        static_cast<u16>((MPCPLL_ControlRead() & ~MPCPLL_CTL_CLEARED) | MPCPLL_CTL_START);
    MPCPLL_ControlWrite(control);
    if (MPCPLL_ControlRead() != control) {
        return MPCPLL_ERR_UPGRADE;
    }
    s_pll.drum_speed = static_cast<s32>(drum->drum_speed);
    s_pll.start_drum_speed = s_pll.drum_speed;
    const u32 gain = MPCPLL_GainCompute(drum->encoder_lines, s_pll.drum_speed);
    HOST_Reg32Write(s_registers + MPCPLL_REG_GAIN, gain & MPCPLL_GAIN_BITS);
    // Start programs the drum circumference with scaling 1.0 regardless of gapless mode. EnableRun
    // programs the values each plot actually uses.
    s_pll.sclk_fast_pr =
        MPCPLL_SclkFastPrCompute(s_pll.sclk_divisor, MPCPLL_Pixels(drum, media, image), 1.0f);
    HOST_Reg32Write(s_registers + MPCPLL_REG_SCLK_FAST_PR,
                    static_cast<u32>(s_pll.sclk_fast_pr) & MPCPLL_SCLK_FAST_PR_BITS);
    s_pll.seed = MPCPLL_SeedCompute(s_pll.drum_speed);
    HOST_Reg32Write(s_registers + MPCPLL_REG_SEED, static_cast<u32>(s_pll.seed) & MPCPLL_SEED_BITS);
    MPCPLL_ControlPulse(MPCPLL_CTL_LOAD_A | MPCPLL_CTL_LOAD_B);
    s_sclk = LCA_SclkRegistersGet();
    if (s_sclk == 0) {
        return MPCPLL_ERR_NOT_STARTED;
    }
    // The directory and *out are set only after both register blocks have been found.
    MPC_ModuleDirectory[MPC_DIR_PLL] = &s_pll;
    if (out != nullptr) {
        *out = &s_pll;
    }
    // Leaving enabled at 0 makes the next DisableRun decide afresh whether the loop is simulated.
    s_pll.simulated = 0;
    s_pll.sampling_enabled = 0;
    s_pll.sampling_active = 0;
    s_pll.error_scale = 0;
    s_pll.worst_error = 0;
    s_pll.plot_control = LCA_PlotControlGet();
    s_pll.enabled = 0;
    return 0;
}

// Runs one command at a time: enable or disable, then reports the result either to a console
// context or as an abort and an event.
void MPCPLL_Task() {
    if (const MPC_TaskFn hook = MPCPLL_Hooks[1].task) {
        hook();
    }
    u16 result = 0;
    for (;;) {
        MsgRecord* cmd = nullptr;
        MsgRecord* answer = nullptr;
        // A receive error is logged and the task waits again; it never leaves the loop.
        const u16 status = MSG_CheckForCmd(&cmd, &answer, &s_objects.queue, MPC_SUBSYSTEM_ID, -1);
        if (status != 0) {
            VBS_Printf(MPC_VBS_SERVICE, "%s: waiting for message! Error code = %lu\n", "Error",
                       UL(status));
            continue;
        }
        // All parameters are copied out and the message is released before the command runs.
        MsgRecord* msg = cmd != nullptr ? cmd : answer;
        u16 code = 0;
        uword event = 0;
        uword context = 0;
        uword tag = 0;
        MSG_CmdCodeGet(msg, &code);
        MSG_CmdParamGet(msg, 0, &event);
        MSG_CmdParamGet(msg, 1, &context);
        MSG_CmdParamGet(msg, 2, &tag);
        MSG_Release(msg);
        if (code == MPCPLL_CMD_ENABLE) {
            VBS_Printf(MPC_VBS_DEBUG, "PLLTASK: PLL_ENABLE\n");
            result = MPCPLL_EnableRun();
        } else if (code == MPCPLL_CMD_DISABLE) {
            VBS_Printf(MPC_VBS_DEBUG, "PLLTASK: PLL_DISABLE\n");
            result = MPCPLL_DisableRun();
        } else {
            VBS_Printf(MPC_VBS_DEBUG, "PLLTASK: invalid command code %lu\n", UL(code));
        }
        // Console commands complete through MOP and skip the abort and event. Plot commands post
        // an abort on failure and their event when it is non-zero, both tagged with the sequence.
        if (context != 0) {
            MOP_CommandComplete(static_cast<MopCmdContext>(context), result);
            continue;
        }
        const u32 sequence = static_cast<u32>(tag);
        if (result != 0) {
            MPCCORE_AbortPostTagged(nullptr, result, sequence, "Src\\MPCPLL", 1652);
        }
        if (event != 0) {
            MPCCORE_EventPostTagged(static_cast<u32>(event), result, sequence);
        }
    }
}

// Starts the event's timer and queues the enable; the task posts the event when it has finished.
u16 MPCPLL_Enable(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCPLL_Hooks[2].action) {
        return hook(msg, event);
    }
    VBS_Printf(MPC_VBS_DEBUG, "MPCPLL_Enable\n");
    MPCCORE_EventTimerStart(event);
    return MPCPLL_CommandSend(MPCPLL_CMD_ENABLE, event, 0);
}

// Hook slot 5 replaces this action, just as slot 2 replaces Enable.
u16 MPCPLL_Disable(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCPLL_Hooks[5].action) {
        return hook(msg, event);
    }
    VBS_Printf(MPC_VBS_DEBUG, "MPCPLL_Disable\n");
    MPCCORE_EventTimerStart(event);
    return MPCPLL_CommandSend(MPCPLL_CMD_DISABLE, event, 0);
}

u16 MPCPLL_ConsoleEnable(MopCmdContext context) {
    return MPCPLL_CommandSend(MPCPLL_CMD_ENABLE, 0, context);
}

u16 MPCPLL_ConsoleDisable(MopCmdContext context) {
    return MPCPLL_CommandSend(MPCPLL_CMD_DISABLE, 0, context);
}

// Runs on each NTU interrupt. It records one sample and tracks the worst error once LockCheck has
// armed it.
void MPCPLL_NtuIsr() {
    if (s_pll.sampling_enabled == 0 || s_ring == nullptr) {
        return;
    }
    const u32 tach = HOST_Reg16Read(s_sclk + MPCPLL_SCLK_NTU_PERIOD) & 0xFF;
    const u32 ticks = HOST_Reg32Read(s_sclk + MPCPLL_SCLK_NTU_TICKS);
    const u32 now = MCE_TimeUsecGet();
    // Unsigned subtraction survives clock wraparound. The sample is still recorded even when the
    // source masks itself for coming too fast.
    if (now - s_pll.last_sample_us < MPCPLL_NTU_MIN_US) {
        MPCPLL_NtuMask(false);
    }
    s_pll.last_sample_us = now;
    MPCPLL_ControlPulse(MPCPLL_CTL_SAMPLE);
    // The phase error is read as signed 16 bits after the sample pulse has latched it.
    const s32 phase = static_cast<s16>(HOST_Reg16Read(s_registers + MPCPLL_REG_PHASE_ERROR));
    const s32 gain =
        static_cast<s32>(HOST_Reg32Read(s_registers + MPCPLL_REG_GAIN) & MPCPLL_GAIN_BITS);
    // Integer division truncates toward zero: phase 1000 with gain 400 gives 40. A masked gain of
    // 0 gives 0.
    const s32 e = gain != 0 ? phase * 16 / gain : 0;
    MPCPLL_SamplePush({e, now, tach, ticks});
    if (s_pll.sampling_active != 0 && std::abs(e) > s_pll.warning_threshold) {
        if (std::abs(e) > std::abs(s_pll.worst_error)) {
            s_pll.worst_error = e;
        }
        // Clearing sampling_enabled makes the ISR return early, so no more samples are taken until
        // the next enable.
        if (std::abs(e) > s_pll.lost_lock_threshold) {
            s_pll.sampling_enabled = 0;
        }
    }
}

// When the ring is full the oldest sample is overwritten.
void MPCPLL_SamplePush(const MPCPLL_Sample& sample) {
    s_ring[s_pll.ring_head] = sample;
    s_pll.ring_head = static_cast<u16>((s_pll.ring_head + 1) % MPCPLL_RING_ENTRIES);
    if (s_pll.ring_head == s_pll.ring_tail) {
        s_pll.ring_tail = static_cast<u16>((s_pll.ring_tail + 1) % MPCPLL_RING_ENTRIES);
    }
}

// Returns false for an index at or beyond the number of stored samples, or when no ring exists.
bool MPCPLL_SampleGet(u16 index, s32* error, s32* phase, u32* tach, u32* ticks, u32* speed,
                      u32* interval) {
    if (s_ring == nullptr || index >= MPCPLL_RingCount()) {
        return false;
    }
    const MPCPLL_Sample& s = MPCPLL_SampleAt(index);
    *error = static_cast<s32>(std::lround(s.phase_error * s_pll.error_scale));
    *phase = s.phase_error;
    *tach = s.tach_pulses;
    *ticks = s.ntu_ticks;
    // Zero ticks or zero encoder lines gives a speed of 0 instead of dividing by zero.
    const double per = static_cast<double>(s.ntu_ticks) * MPCDRUM_DataGet()->encoder_lines;
    *speed = per > 0 ? static_cast<u32>(std::trunc(s.tach_pulses * 1.2e12 / per + 0.5)) : 0;
    *interval =
        index + 1u < MPCPLL_RingCount() ? s.time_us - MPCPLL_SampleAt(index + 1).time_us : 0;
    return true;
}

// Arms worst-error tracking and judges the worst error since the last reset. Lost lock resets it,
// dumps the ring and returns an error. A warning logs, counts and resets it, then posts the event;
// otherwise the event is posted unchanged.
u16 MPCPLL_LockCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCPLL_Hooks[6].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCPLL_LockCheck");
    s_pll.sampling_active = 1;
    const s32 w = s_pll.worst_error;
    // worst_error is read here without masking the NTU interrupt.
    const int microns = static_cast<int>(std::lround(w * s_pll.error_scale));
    if (std::abs(w) > s_pll.lost_lock_threshold) {
        VBS_Printf(MPC_VBS_CUSTOMER, "PLL lost lock!  Error = %y %s (%ld clock cycles)\n", microns,
                   "microns", static_cast<long>(w));
        MPCPLL_WorstReset();
        MPCPLL_Dump();
        return MPCPLL_ERR_LOSING_LOCK;
    }
    if (std::abs(w) > s_pll.warning_threshold) {
        VBS_Printf(MPC_VBS_SERVICE, "PLL possibly losing lock!  Error = %y %s (%ld clock cycles)\n",
                   microns, "microns", static_cast<long>(w));
        if (MPCIMAGE_DataGet()->console_plot == 0) {
            STA_CounterUpdate(MPCPLL_STA_WARNING, nullptr);
        }
        MPCPLL_WorstReset();
    }
    return MPCUTIL_EventPost(event);
}
