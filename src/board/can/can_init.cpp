// CAN start-up: callbacks, counters, rings, the interrupt routines and the
// HISR, then the module's bit timing, buffers, masks and interrupts.

#include <cstring>

#include "board/can/can.h"
#include "board/can/can_private.h"
#include "framework/err/err.h"
#include "framework/utl/utl.h"

// Shared by the API, the interrupt routines and the HISR. CAN_Initialize clears its buffers and
// counters.
CanState g_can;

namespace {

constexpr u32 CANINIT_HISR_STACK_BYTES = 750;
constexpr OPTION CANINIT_HISR_PRIORITY = 2;

constexpr u16 CANINIT_MCR_SOFTRST = 0x0200;
constexpr u16 CANINIT_MCR_BIT10 = 0x0400;
constexpr u16 CANINIT_MCR_HALT = 0x1000;
constexpr u16 CANINIT_MCR_ARBITRATION = 14;
constexpr u16 CANINIT_ICR = 5 << 8 | 0x60;    // level 5, vector base 0x60
constexpr u8 CANINIT_CTRL0_INTERRUPTS = 0xC0; // bus-off and error
constexpr u8 CANINIT_CTRL1_LBUF = 0x10;

// Bit timing of a 20 MHz module clock, one row per rate, ended by rate 0.
struct CanBitTiming {
    // The rate in kbit/s, the key that CANINIT_TimingFind matches.
    u16 rate;
    u8 presdiv;
    u8 rjw;
    u8 samp;
    u8 propseg;
    u8 pseg1;
    u8 pseg2;
};

// clang-format off
constexpr CanBitTiming CANINIT_TIMING[] = {
    {1000,  1, 0, 0,    5, 0, 1},
    { 909,  1, 1, 0x80, 0, 4, 3},
    { 769,  1, 1, 0x80, 7, 1, 1},
    { 500,  3, 0, 0,    5, 0, 1},
    { 250,  7, 0, 0,    5, 0, 1},
    { 125, 15, 0, 0,    5, 0, 1},
    {  62, 31, 0, 0,    5, 0, 1},
    {   0,  0, 0, 0,    0, 0, 0},
};
// clang-format on

const CanBitTiming* CANINIT_TimingFind(u16 rate) {
    // A linear search that stops at the rate-0 end row, so a rate such as 300 finds no row and
    // returns nullptr.
    for (const CanBitTiming* row = CANINIT_TIMING; row->rate != 0; ++row) {
        if (row->rate == rate) {
            return row;
        }
    }
    return nullptr;
}

// For standard ids the low 11 mask bits go to bit 5 and up of the high word with a zero low word,
// so 0x7FF gives 0xFFE0. Any other id length uses CAN_MaskEncode. The same pair is written to the
// global mask and to masks 14 and 15.
void CANINIT_MasksWrite(u32 mask, u16 id_length) {
    u16 high = static_cast<u16>((mask & 0x7FF) << 5);
    u16 low = 0;
    if (id_length != CAN_ID_STANDARD) {
        CAN_MaskEncode(mask, &high, &low);
    }
    for (u32 offset : {CAN_RXGMSKHI, CAN_RX14MSKHI, CAN_RX15MSKHI}) {
        CAN_Write16(offset, high);
        CAN_Write16(offset + 2, low);
    }
}

void CANINIT_ModuleSetUp(const CanBitTiming& row, u32 mask, u16 id_length) {
    // The soft reset bit is set before any timing, buffer or mask register is written.
    CAN_Write16(CAN_CANMCR, CAN_Read16(CAN_CANMCR) | CANINIT_MCR_SOFTRST);
    CAN_Write8(CAN_CANCTRL0, 0);
    // The bit-timing row is spread over CTRL1 and CTRL2. The 909 row gives CTRL1 0x80 and CTRL2
    // 1<<6 | 4<<3 | 3 = 0x63. The LBUF bit is always cleared.
    CAN_Write8(CAN_CANCTRL1, static_cast<u8>((row.samp | row.propseg) & ~CANINIT_CTRL1_LBUF));
    CAN_Write8(CAN_PRESDIV, row.presdiv);
    CAN_Write8(CAN_CANCTRL2, static_cast<u8>(row.rjw << 6 | row.pseg1 << 3 | row.pseg2));
    for (u16 b = 0; b < CAN_BUFFERS; ++b) {
        // Clears each buffer's control word, both id words and eight data bytes with seven 16-bit
        // writes at offsets 0 to 12. The word at 14 is left as it is.
        for (u32 field = 0; field < CAN_MB_DATA + CAN_DATA_MAX; field += 2) {
            CAN_Write16(CAN_MbOffset(b, field), 0);
        }
    }
    CANINIT_MasksWrite(mask, id_length);
    CAN_Write16(CAN_CANICR, CANINIT_ICR);
    // Only the low four bits of MCR are replaced, with 14.
    CAN_Write16(CAN_CANMCR,
                static_cast<u16>((CAN_Read16(CAN_CANMCR) & ~0x000F) | CANINIT_MCR_ARBITRATION));
    // All sixteen buffer interrupts are enabled, then the bus-off and error interrupts in CTRL0.
    CAN_Write16(CAN_IMASK, 0xFFFF);
    CAN_Write8(CAN_CANCTRL0, CAN_Read8(CAN_CANCTRL0) | CANINIT_CTRL0_INTERRUPTS);
    CAN_Write16(CAN_CANMCR, CAN_Read16(CAN_CANMCR) | CANINIT_MCR_BIT10);
    // The halt bit is cleared last, after every other setting is in place.
    CAN_Write16(CAN_CANMCR, static_cast<u16>(CAN_Read16(CAN_CANMCR) & ~CANINIT_MCR_HALT));
}

} // namespace

void CAN_Initialize(u32 mask, u16 id_length, u16 rate) {
    // Rings, pending counts, callbacks and counters all start from zero.
    std::memset(&g_can.buffers, 0, sizeof g_can.buffers);
    std::memset(&g_can.counters, 0, sizeof g_can.counters);
    g_can.cursor = 0;
    CANMOP_Initialize();
    // The interrupt routines are attached before the HISR is created and before the module is set
    // up.
    CANISR_VectorsAttach();

    void* stack = nullptr;
    UTL_BufferFalloc(&stack, CANINIT_HISR_STACK_BYTES, 0, 0xAA);
    const STATUS status = NU_Create_HISR(&g_can.hisr, "TOUCANMB", CANISR_Hisr,
                                         CANINIT_HISR_PRIORITY, stack, CANINIT_HISR_STACK_BYTES);
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }

    // An unknown rate leaves the module unconfigured, while the routines, the HISR and the
    // commands stay in place.
    const CanBitTiming* row = CANINIT_TimingFind(rate);
    if (row != nullptr) {
        CANINIT_ModuleSetUp(*row, mask, id_length);
    }
}
