// The TSP input: an alternative raster input with two receiving processors.

#include "board/lca/lca.h"
#include "board/lca/lca_private.h"
#include "framework/vbs/vbs.h"

namespace {

// Warnings about processor numbers go out at service level.
constexpr VbsMsgId LCATSP_SERVICE = VBS_SERVICE | LCA_SUBSYSTEM_ID;

constexpr u32 LCATSP_VERSION = 0x00;
// Holds scanlines - 1 in 18 bits, so 1000 is stored as 999 and read back as 1000; 0 is stored as
// 0x3FFFF and reads back as 262144.
constexpr u32 LCATSP_EXPECTED = 0x04; // 32 bits: scanlines - 1
constexpr u32 LCATSP_RECEIVED = 0x08; // 32 bits
constexpr u32 LCATSP_CONTROL = 0x0C;
constexpr u32 LCATSP_STATUS0 = 0x10; // processor 1 at +0x14
// Processor 0's status is at 0x10 and processor 1's at 0x14.
constexpr u32 LCATSP_STATUS_STRIDE = 0x04;
constexpr u32 LCATSP_SCANLINE_BITS = 0x3FFFF;

// Control bits that are pulsed (set, then cleared) to act, except PE_SEL, which is held.
constexpr u16 LCATSP_START_A = 0x1000;
constexpr u16 LCATSP_START_B = 0x2000;
constexpr u16 LCATSP_COUNT_LATCH = 0x4000;
constexpr u16 LCATSP_PE_SEL = 0x8000;

// Status bits per processor: enable, detect, two error bits, and an error-clear bit that is
// pulsed.
constexpr u16 LCATSP_ENABLED = 0x0800;
constexpr u16 LCATSP_DETECTED = 0x1000;
constexpr u16 LCATSP_ERRORS = 0x6000;
constexpr u16 LCATSP_ERROR_CLEAR = 0x8000;

// Set then clear, leaving the bit at 0 afterwards.
void LCATSP_Pulse(u32 offset, u16 bit) {
    LCA_Bits16(LCA_GROUP_TSP, offset, bit, true);
    LCA_Bits16(LCA_GROUP_TSP, offset, bit, false);
}

// The status register of a processor, or 0 with the warning for a number above 1.
u32 LCATSP_StatusOffset(u16 processor, const char* operation) {
    // 0 can serve as failure because every valid offset is at least 0x10.
    if (processor >= LCA_TSP_PROCESSORS) {
        VBS_Printf(LCATSP_SERVICE, "WARNING: TSP Index out of range in %s!!!\n", operation);
        return 0;
    }
    return LCATSP_STATUS0 + processor * LCATSP_STATUS_STRIDE;
}

// Bits of a processor's status register; 37805 (bits 0) for a number above 1.
u16 LCATSP_StatusBitsGet(u16 processor, const char* operation, u16 mask, u16* bits) {
    *bits = 0;
    const u32 offset = LCATSP_StatusOffset(processor, operation);
    if (offset == 0) {
        return LCA_NOT_SUPPORTED;
    }
    *bits = LCA_Read16(LCA_GROUP_TSP, offset) & mask;
    return 0;
}

} // namespace

u16 LCA_TspVersionGet(u16* major, u16* minor) {
    const u16 version = LCA_Read16(LCA_GROUP_TSP, LCATSP_VERSION);
    *major = static_cast<u16>(version >> 8);
    *minor = static_cast<u16>(version & 0xFF);
    return 0;
}

u16 LCA_TspScanlinesSet(u32 scanlines) {
    LCA_Write32(LCA_GROUP_TSP, LCATSP_EXPECTED, (scanlines - 1) & LCATSP_SCANLINE_BITS);
    return 0;
}

u16 LCA_TspMaxScanlinesGet(u32* scanlines) {
    *scanlines = (LCA_Read32(LCA_GROUP_TSP, LCATSP_EXPECTED) & LCATSP_SCANLINE_BITS) + 1;
    return 0;
}

// Both start pulses are sent in this order, A then B.
u16 LCA_TspStart() {
    LCATSP_Pulse(LCATSP_CONTROL, LCATSP_START_A);
    LCATSP_Pulse(LCATSP_CONTROL, LCATSP_START_B);
    return 0;
}

u16 LCA_TspScanlineCountGet(u32* scanlines) {
    // The pulse latches the received count before it is read.
    LCATSP_Pulse(LCATSP_CONTROL, LCATSP_COUNT_LATCH);
    *scanlines = LCA_Read32(LCA_GROUP_TSP, LCATSP_RECEIVED) & LCATSP_SCANLINE_BITS;
    return 0;
}

void LCA_TspPeSelSet(bool on) {
    LCA_Bits16(LCA_GROUP_TSP, LCATSP_CONTROL, LCATSP_PE_SEL, on);
}

bool LCA_TspPeSelGet() {
    return (LCA_Read16(LCA_GROUP_TSP, LCATSP_CONTROL) & LCATSP_PE_SEL) != 0;
}

// Sets or clears the enable bit of processor 0 or 1; any other number only warns and is refused.
u16 ProcessorEnableSet(u16 processor, bool on) {
    const u32 offset = LCATSP_StatusOffset(processor, "ProcessorEnableSet");
    if (offset == 0) {
        return LCA_NOT_SUPPORTED;
    }
    LCA_Bits16(LCA_GROUP_TSP, offset, LCATSP_ENABLED, on);
    return 0;
}

u16 ProcessorEnableGet(u16 processor, bool* enabled) {
    u16 bits = 0;
    // On a refused number, bits stays 0, so the result reads false along with the error status.
    const u16 status = LCATSP_StatusBitsGet(processor, "ProcessorEnableGet", LCATSP_ENABLED, &bits);
    *enabled = bits != 0;
    return status;
}

u16 ProcessorDetect(u16 processor, bool* detected) {
    u16 bits = 0;
    const u16 status = LCATSP_StatusBitsGet(processor, "ProcessorDetect", LCATSP_DETECTED, &bits);
    *detected = bits != 0;
    return status;
}

u16 ProcessorErrorFlagGet(u16 processor, u16* flags) {
    // Returns both error bits (13 and 14) as they sit in the register, not shifted down.
    return LCATSP_StatusBitsGet(processor, "ProcessorErrorFlagGet", LCATSP_ERRORS, flags);
}

u16 ProcessorErrorFlagClear(u16 processor) {
    const u32 offset = LCATSP_StatusOffset(processor, "ProcessorErrorFlagClear");
    if (offset == 0) {
        return LCA_NOT_SUPPORTED;
    }
    // Pulsing bit 15 of the processor's status register clears its error flags.
    LCATSP_Pulse(offset, LCATSP_ERROR_CLEAR);
    return 0;
}
