// Data-path control: register areas handed to the plot engine, clocks,
// SDRAM window, the control bits of the data path, orthogonality, the test
// pattern generator and single-word scanline access.

#include <cmath>

#include "board/lca/lca.h"
#include "board/lca/lca_private.h"
#include "board/mce/mce.h"
#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"

namespace {

// Messages go out at the debug or service level, tagged with the subsystem id 48 so they can be
// told apart from other subsystems' output.
constexpr VbsMsgId LCAAPI_DEBUG = VBS_DEBUG | LCA_SUBSYSTEM_ID;
constexpr VbsMsgId LCAAPI_SERVICE = VBS_SERVICE | LCA_SUBSYSTEM_ID;

// SDRAM group.
constexpr u32 LCAAPI_SDRAM_PAGE = 0x08; // 32 bits
// The length register counts whole 32-word units, and the remainder register holds the words past
// the last whole unit.
constexpr u32 LCAAPI_SDRAM_LENGTH = 0x0C;
constexpr u32 LCAAPI_SDRAM_REMAINDER = 0x18;
// The SCLK select field is bits 5-6 of the plot register; SCLK16 is one value of that field, and
// the dual-plot flag sits at bit 8 of the same register.
constexpr u16 LCAAPI_PLOT_SCLK_SELECT = 0x0060;
constexpr u16 LCAAPI_PLOT_SCLK16 = 0x0020;
constexpr u16 LCAAPI_PLOT_DUAL = 0x0100;

constexpr u32 LCAAPI_CLOCK_PLL = 0x00;
constexpr u16 LCAAPI_PLL_NOT_READY = 0x8000;
constexpr u32 LCAAPI_LINE_SHUTTER = 0x04;
constexpr u16 LCAAPI_SHUTTER = 0x2000;
constexpr u16 LCAAPI_HEAD_LINK = 0x0100;

// The divisor reads 1 until LCA_SclkForce16 sets it to 4; nothing else in this file changes it.
constexpr u16 LCAAPI_SCLK_DIVISOR_START = 1;
constexpr u16 LCAAPI_SCLK_DIVISOR_16 = 4;
constexpr unsigned long LCAAPI_SCLK16_MAXIMUM = 1960000;
constexpr u16 LCAAPI_DATAPATH_CONSTANT = 16;
constexpr u32 LCAAPI_OPTION8_WAIT_USEC = 10;
constexpr u32 LCAAPI_OPTION8_READS = 10; // the host clock is coarser than the wait

u16 g_sclk_divisor = LCAAPI_SCLK_DIVISOR_START;
bool g_sclk_forced;

// Rounds the byte address to the nearest 4096-byte page, with halves going up: 6143 gives page 1
// and 6144 gives page 2.
u32 LCAAPI_SdramPage(u32 address) {
    return (address + 2048) >> 12;
}

// Option 8 is done when the device clears the bit again; it gets at most
// ten microseconds.
void LCAAPI_Option8Wait() {
    // Stops as soon as the device clears the bit or ten microseconds have passed. Even if neither
    // happens, it gives up after ten reads, so a bit that stays set cannot hold the caller
    // forever.
    const u32 start = MCE_DelayTimeUsecGet();
    for (u32 reads = 0; reads < LCAAPI_OPTION8_READS; ++reads) {
        if ((LCA_Read16(LCA_GROUP_STRIPE, LCA_STRIPE_COMMAND) & LCA_COMMAND_OPTION8) == 0 ||
            MCE_DelayTimeUsecGet() - start >= LCAAPI_OPTION8_WAIT_USEC) {
            return;
        }
    }
}

} // namespace

// ---- Register areas and clocks --------------------------------------------------------------

uword LCA_RegisterBaseGet() {
    return LCAINIT_GroupGet(LCA_GROUP_DRIVE);
}

uword LCA_MotionRegistersGet() {
    return LCAINIT_GroupGet(LCA_GROUP_MOTION);
}

uword LCA_PllRegistersGet() {
    return LCAINIT_GroupGet(LCA_GROUP_CLOCK);
}

uword LCA_SclkRegistersGet() {
    return LCAINIT_GroupGet(LCA_GROUP_SCLK);
}

uword LCA_PlotControlGet() {
    // This is the same register that LCA_SclkForce16 and LCA_DualPlotSet change.
    return LCAINIT_GroupGet(LCA_GROUP_SDRAM) + LCA_SDRAM_PLOT;
}

bool LCA_PllBusyGet() {
    return (LCA_Read16(LCA_GROUP_CLOCK, LCAAPI_CLOCK_PLL) & LCAAPI_PLL_NOT_READY) != 0;
}

void LCA_ShutterSet(bool on) {
    LCA_Bits16(LCA_GROUP_LINE, LCAAPI_LINE_SHUTTER, LCAAPI_SHUTTER, on);
}

void LCA_SclkForce16() {
    VBS_Printf(LCAAPI_DEBUG, "Forcing SclkDivisor to SCLK16\n");
    // Read-modify-write. Both select bits are cleared before SCLK16 is set, so any earlier
    // selection is replaced, while the dual-plot bit and the other plot bits keep their values.
    const u16 plot = LCA_Read16(LCA_GROUP_SDRAM, LCA_SDRAM_PLOT);
    LCA_Write16(LCA_GROUP_SDRAM, LCA_SDRAM_PLOT,
                static_cast<u16>((plot & ~LCAAPI_PLOT_SCLK_SELECT) | LCAAPI_PLOT_SCLK16));
    // Records the divisor that LCA_SclkDivisorGet will report from now on.
    g_sclk_divisor = LCAAPI_SCLK_DIVISOR_16;
    VBS_Printf(LCAAPI_DEBUG, "Maximum SCLOCK frequency = %lu\n", LCAAPI_SCLK16_MAXIMUM);
    g_sclk_forced = true;
}

u16 LCA_SclkDivisorGet() {
    return g_sclk_divisor;
}

// ---- SDRAM
// ----------------------------------------------------------------------------------------

void LCA_SdramBaseSet(u32 address) {
    // The register gets the rounded page number, not the byte address.
    LCA_Write32(LCA_GROUP_SDRAM, LCAAPI_SDRAM_PAGE, LCAAPI_SdramPage(address));
}

void LCA_SdramWindowSet(u32 address, u32 words) {
    LCA_SdramBaseSet(address);
    // Rounds the length up to whole units and clears the remainder. For example, 100 words gives
    // (100 + 31) >> 5 = 4 units.
    LCA_Write16(LCA_GROUP_SDRAM, LCAAPI_SDRAM_LENGTH, static_cast<u16>((words + 31) >> 5));
    LCA_Write16(LCA_GROUP_SDRAM, LCAAPI_SDRAM_REMAINDER, 0);
}

void LCA_SdramLengthSet(u32 address, u32 words) {
    LCA_SdramBaseSet(address);
    // Stores the index of the last word, split into units and remainder. For example, 100 words
    // gives 99, so 3 units and remainder 3. Both 0 and 1 words give 0 and 0.
    const u32 length = words < 2 ? 0 : (words - 1) >> 5;
    const u32 remainder = words < 2 ? 0 : (words - 1) & 31;
    LCA_Write16(LCA_GROUP_SDRAM, LCAAPI_SDRAM_LENGTH, static_cast<u16>(length));
    LCA_Write16(LCA_GROUP_SDRAM, LCAAPI_SDRAM_REMAINDER, static_cast<u16>(remainder));
}

void LCA_StartscanDelaySet(u32 delay) {
    // The delay goes through the page rounding. For example, 10240 becomes (10240 + 2048) >> 12 =
    // 3.
    LCA_SdramBaseSet(delay);
}

void LCA_MainscanWindowSet(u32 delay, u32 size) {
    // Writes the same registers as the SDRAM window setters, so whichever call comes last decides
    // their values.
    LCA_SdramWindowSet(delay, size);
}

void LCA_MainscanWindowExactSet(u32 delay, u32 size) {
    LCA_SdramLengthSet(delay, size);
}

void LCA_DualPlotSet(bool on) {
    LCA_Bits16(LCA_GROUP_SDRAM, LCA_SDRAM_PLOT, LCAAPI_PLOT_DUAL, on);
}

u16 LCA_MemoryTestRun(u16 test) {
    // No test is run here. Tests 11-14 only print where to go, and every number gets 0.
    if (test >= 11 && test <= 14) {
        MON_Print("Please use 'sdram test' command.\n");
    }
    return 0;
}

// ---- Control bits
// ---------------------------------------------------------------------------------

void LCA_DatapathOptionSet(u16 option, bool on) {
    LcaStripeState* state = LCASTRIPE_StateGet();
    switch (option) {
    case 1:
        // Option 1 changes pattern mode only, and touches no register in this file.
        LCAPAT_ModeSet(on);
        break;
    case 4:
        LCA_Bits16(LCA_GROUP_CONTROL, LCA_CONTROL_FORMAT, LCA_FORMAT_REVERSE, on);
        break;
    case 5:
        LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_COMMAND, LCA_COMMAND_PRELOAD, on);
        // Waits two ticks after the preload bit changes before returning.
        NU_Sleep(2);
        break;
    case 6:
        LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_COMMAND, LCA_COMMAND_OPTION6, on);
        break;
    case 7:
        LCA_Bits16(LCA_GROUP_CONTROL, LCA_CONTROL_MAIN, LCA_CONTROL_OPTION7, on);
        break;
    case 8:
        LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_COMMAND, LCA_COMMAND_OPTION8, on);
        // The wait happens only when the bit is set, because only then does the device clear it.
        if (on) {
            LCAAPI_Option8Wait();
        }
        break;
    case 9:
        LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_FLAGS, LCA_FLAG_OPTION9, on);
        break;
    case 10:
        LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_FLAGS, LCA_FLAG_MASK, on);
        // The mask flag and mask_phase are kept in step. Option 11, by contrast, changes only the
        // software state.
        state->mask_phase = on ? 1 : 0;
        break;
    case 11:
        state->alternate_mask = on ? 1 : 0;
        break;
    case 12:
        LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_FLAGS, LCA_FLAG_OPTION12, on);
        break;
    default:
        break;
    }
}

void LCA_InputSourceSet(u16 source) {
    // The source occupies bits 12-14 and is masked to three bits, so source 9 selects 1. The other
    // command bits are kept.
    const u16 command = LCA_Read16(LCA_GROUP_STRIPE, LCA_STRIPE_COMMAND);
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_COMMAND,
                static_cast<u16>((command & ~0x7000) | ((source & 7) << 12)));
}

void LCA_InputModeSet(u16 mode) {
    // Bits 1-3 of the mode land in bits 9-11, and mode bit 0 is dropped. The bits are ORed in; a
    // full clear of this register happens in LCA_ControlRegistersReset.
    const u16 control = LCA_Read16(LCA_GROUP_CONTROL, LCA_CONTROL_MAIN);
    LCA_Write16(LCA_GROUP_CONTROL, LCA_CONTROL_MAIN,
                static_cast<u16>(control | ((mode & 0x0E) << 8)));
}

void LCA_ScanFormatSet(u16 a, u16 b) {
    const u16 format = LCA_Read16(LCA_GROUP_CONTROL, LCA_CONTROL_FORMAT);
    // b - 1 goes in bits 8-10 and a - 1 in bits 11-13, each masked to three bits. For example, a =
    // 2 and b = 1 give 0x0800, and a value of 0 wraps to 7.
    LCA_Write16(
        LCA_GROUP_CONTROL, LCA_CONTROL_FORMAT,
        static_cast<u16>((format & ~0x3F00) | (((b - 1) & 7) << 8) | (((a - 1) & 7) << 11)));
}

void LCA_OcctReset() {
    // Clearing and then setting the bit gives a rising edge and leaves it set, followed by a
    // two-tick settle.
    LCA_Bits16(LCA_GROUP_CONTROL, LCA_CONTROL_MAIN, LCA_CONTROL_OCCT, false);
    LCA_Bits16(LCA_GROUP_CONTROL, LCA_CONTROL_MAIN, LCA_CONTROL_OCCT, true);
    NU_Sleep(2);
}

void LCA_ControlRegistersReset() {
    // The main control and command registers are zeroed in full. In the flags register only the
    // repeat flag is cleared; pause, inversion and the others stay as they were.
    LCA_Write16(LCA_GROUP_CONTROL, LCA_CONTROL_MAIN, 0);
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_COMMAND, 0);
    LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_FLAGS, LCA_FLAG_REPEAT, false);
}

void LCA_PreloadStrobe() {
    // The read pulse happens while preload is held, and both bits end up clear.
    LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_COMMAND, LCA_COMMAND_PRELOAD, true);
    LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_COMMAND, LCA_COMMAND_READ, true);
    LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_COMMAND, LCA_COMMAND_READ, false);
    LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_COMMAND, LCA_COMMAND_PRELOAD, false);
}

bool LCA_DatapathPauseSet(bool on) {
    // The previous state is returned so the caller can put the pause back as it found it.
    const bool was = (LCA_Read16(LCA_GROUP_STRIPE, LCA_STRIPE_FLAGS) & LCA_FLAG_PAUSE) != 0;
    LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_FLAGS, LCA_FLAG_PAUSE, on);
    return was;
}

void LCA_DpReadySet(bool not_ready) {
    LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_FLAGS, LCA_FLAG_NOT_READY, not_ready);
}

void LCA_CrcReset() {
    // Pulses the reset bit and leaves it clear.
    LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_FLAGS, LCA_FLAG_CRC_RESET, true);
    LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_FLAGS, LCA_FLAG_CRC_RESET, false);
}

void LCA_DataInversionSet(bool on) {
    LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_FLAGS, LCA_FLAG_INVERT, on);
}

void LCA_HeadLinkEnableSet(bool on) {
    LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_HEAD_LINK, LCAAPI_HEAD_LINK, on);
}

u16 LCA_HotlinkCrcGet() {
    return LCA_Read16(LCA_GROUP_STRIPE, LCA_STRIPE_HOTLINK_CRC);
}

u16 LCA_SdramCrcGet() {
    return LCA_Read16(LCA_GROUP_STRIPE, LCA_STRIPE_SDRAM_CRC);
}

u16 LCA_InputBufferCrcGet() {
    return LCA_Read16(LCA_GROUP_STRIPE, LCA_STRIPE_BUFFER_CRC);
}

u16 LCA_CornerTurnCrcGet() {
    return LCA_Read16(LCA_GROUP_STRIPE, LCA_STRIPE_CORNER_CRC);
}

u16 LCA_InputRasterCrcGet() {
    return LCA_Read16(LCA_GROUP_STRIPE, LCA_STRIPE_RASTER_CRC);
}

u32 LCA_DatapathCounterGet() {
    return LCA_Read32(LCA_GROUP_STRIPE, LCA_STRIPE_COUNTER);
}

void LCA_DatapathConstantGet(u16* value) {
    *value = LCAAPI_DATAPATH_CONSTANT;
}

// ---- Orthogonality
// ----------------------------------------------------------------------------------

void LCA_OrthogSet(u32 value) {
    // The low half is written first. The value is not checked against LCA_ORTHOG_MAX here.
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_ORTHOG_LOW, static_cast<u16>(value & 0xFFFF));
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_ORTHOG_HIGH, static_cast<u16>(value >> 16));
}

u32 LCA_OrthogMaxGet() {
    return LCA_ORTHOG_MAX;
}

u32 LCA_OrthogScaleGet() {
    return LCA_ORTHOG_SCALE;
}

// The terms come from the image parameters: a zero divisor is refused
// before anything is divided.
u16 LCA_OrthogCompute(float p1, float p2, u32 p3, s32 p4, s32 p5, u16 p6, u16 p7, u16 p8, u16 p9,
                      u16 p10, u16 p11, u16 p12, bool bypass, s32* value) {
    if (bypass) {
        *value = 0;
        return 0;
    }
    // p1 and p2 are parts per million around 1. For example, p1 = 0 gives k1 = 1 and v = 1 - 1 + 1
    // = 1.
    const double k1 = (static_cast<double>(p1) + 1000000) * 0.000001;
    const double v = k1 * k1 + 1 - k1;
    const double k2 = (static_cast<double>(p2) + 1000000) * 0.000001;
    // k2 is zero only when p2 is -1000000.
    if (p3 == 0 || p7 == 0 || p9 == 0 || k2 == 0) {
        return LCA_NOT_SUPPORTED;
    }
    // Whenever p6 is above 1, p10 is forced to 1; the message appears only if p10 held another
    // value.
    if (p6 > 1 && p10 != 1) {
        VBS_Printf(LCAAPI_SERVICE, "Forcing escan to 1 in ortho calculation!\n");
    }
    if (p6 > 1) {
        p10 = 1;
    }
    // The products are taken in double, so multiplying the u16 terms cannot overflow.
    const double first = (static_cast<double>(p4) + p5) * 0.000001 *
                         (static_cast<double>(p6) * p8) / (static_cast<double>(p7) * p9);
    // p11 / (p12 + 1) is an integer division done before conversion, so 7 and 1 give 3, not 3.5.
    // The widened p12 + 1 can never be 0.
    const double second =
        (static_cast<double>(p11 / (static_cast<u32>(p12) + 1)) - p10) / p3 * (v / k2);
    // Adding 0.5 and then truncating rounds positive values half up, but truncation moves
    // negatives toward zero: -1.2 becomes -0.7, which truncates to 0.
    const double t = static_cast<double>(LCA_ORTHOG_SCALE) * (first + second) + 0.5;
    // Scale inputs from the image parameters can make the value meaningless
    // (not finite, or beyond 32 bits): refused rather than converted.
    if (!std::isfinite(t) || t <= -2147483647.0 || t >= 2147483647.0) {
        return LCA_NOT_SUPPORTED;
    }
    *value = static_cast<s32>(t);
    return 0;
}

// ---- Test pattern generator and scanline access
// ------------------------------------------------------

void LCA_TpgScanWordsSet(u32 pixels) {
    // The register holds the count of 16-pixel words minus one. For example, 100 pixels gives 7 -
    // 1 = 6.
    LCA_Write16(LCA_GROUP_PATTERN, LCA_TPG_WORDS, static_cast<u16>(((pixels + 15) >> 4) - 1));
}

void LCA_TpgRegistersGet(uword* area0, uword* area1, uword* area2, u32 pixels) {
    // The three areas lie 0x20 apart. Scan words are also programmed from the pixel count as a
    // side effect.
    const uword base = LCAINIT_GroupGet(LCA_GROUP_PATTERN);
    *area0 = base + 0x00;
    *area1 = base + 0x20;
    *area2 = base + 0x40;
    LCA_TpgScanWordsSet(pixels);
}

void LCA_TpgScanCountSet(u32 scans) {
    // Holds twice the scan count minus one, so 3 scans write 5.
    LCA_Write16(LCA_GROUP_PATTERN, LCA_TPG_SCANS, static_cast<u16>(2 * scans - 1));
}

namespace {

void LCAAPI_ScanlineAddressSet(u32 byte_address) {
    // The registers take a word address split into halves. For example, byte 0x30004 is word
    // 0x18002, so low gets 0x8002 and high gets 1; bit 0 of an odd byte address is lost.
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_ADDRESS_LOW,
                static_cast<u16>((byte_address / 2) & 0xFFFF));
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_ADDRESS_HIGH, static_cast<u16>(byte_address >> 17));
}

void LCAAPI_CommandPulse(u16 bit) {
    // Pulses the bit and leaves it clear.
    LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_COMMAND, bit, true);
    LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_COMMAND, bit, false);
}

} // namespace

void LCA_ScanlineWordWrite(u32 byte_address, u16 value) {
    LCAAPI_ScanlineAddressSet(byte_address);
    // The data is placed before the write strobe, so the device takes this value.
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_DATA, value);
    LCAAPI_CommandPulse(LCA_COMMAND_WRITE);
}

u16 LCA_ScanlineWordRead(u32 byte_address) {
    LCAAPI_ScanlineAddressSet(byte_address);
    // For a read, the strobe comes first and the data register is read afterwards.
    LCAAPI_CommandPulse(LCA_COMMAND_READ);
    return LCA_Read16(LCA_GROUP_STRIPE, LCA_STRIPE_DATA);
}
