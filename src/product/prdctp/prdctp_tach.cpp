// The drum tach simulator in the data-path device's SCLK register block: it
// feeds the drum encoder input with a generated tach while the drum stands.
//
// The block's words, as this layer uses them:
//   +0x00 control (bit 1 tach polarity, bit 4 simulator on)
//   +0x02 status  (bit 2 encoder polarity)
//   +0x08 tach divider, then two set-up words at +0x0A and +0x0C

#include "board/lca/lca.h"
#include "host/board.h"
#include "plot/drs/drs.h"
#include "product/prdctp/prdctp.h"

namespace {

constexpr u32 PRDCTPTACH_CONTROL = 0x00;
constexpr u32 PRDCTPTACH_STATUS = 0x02;
constexpr u32 PRDCTPTACH_DIVIDER = 0x08;
constexpr u32 PRDCTPTACH_SETUP_A = 0x0A;
constexpr u32 PRDCTPTACH_SETUP_B = 0x0C;
constexpr u16 PRDCTPTACH_SETUP_B_VALUE = 15;

constexpr u16 PRDCTPTACH_POLARITY_OUT = 0x0002; // control bit 1
constexpr u16 PRDCTPTACH_POLARITY_IN = 0x0004;  // status bit 2
constexpr u16 PRDCTPTACH_ON = 0x0010;           // control bit 4

constexpr double PRDCTPTACH_CLOCK = 20000000.0;
constexpr double PRDCTPTACH_SCALE = 0.26666668;
constexpr double PRDCTPTACH_DIVIDER_LIMIT = 65536.0;

uword PRDCTPTACH_Register(u32 offset) {
    return LCA_SclkRegistersGet() + offset;
}

u16 PRDCTPTACH_Read(u32 offset) {
    return HOST_Reg16Read(PRDCTPTACH_Register(offset));
}

void PRDCTPTACH_Write(u32 offset, u16 value) {
    HOST_Reg16Write(PRDCTPTACH_Register(offset), value);
}

} // namespace

bool PRD_TachSimulatorIsOn() {
    return (PRDCTPTACH_Read(PRDCTPTACH_CONTROL) & PRDCTPTACH_ON) != 0;
}

// The divider must fit the 16-bit register and be at least 1: a divider that
// truncates to 0 (above 15000 RPM with 5000 encoder lines) generates no tach.
u16 PRD_TachSimulatorOn(u16 rpm) {
    if (!PRD_TachSimulatorIsOn() && DRS_IsSpinning() != 0) {
        DRS_DrumIdle(nullptr, nullptr);
        return PRD_DRUM_SPINNING;
    }
    if (rpm == 0)
        return PRD_TACH_VELOCITY;
    u16 lines = 0;
    PRD_DrumEncoderLinesGet(&lines);
    const double divider = PRDCTPTACH_CLOCK / (lines * static_cast<double>(rpm) * PRDCTPTACH_SCALE);
    if (divider >= PRDCTPTACH_DIVIDER_LIMIT || divider < 1.0)
        return PRD_TACH_VELOCITY;
    PRDCTPTACH_Write(PRDCTPTACH_DIVIDER, static_cast<u16>(divider));
    u16 control = PRDCTPTACH_Read(PRDCTPTACH_CONTROL) & ~PRDCTPTACH_POLARITY_OUT;
    if ((PRDCTPTACH_Read(PRDCTPTACH_STATUS) & PRDCTPTACH_POLARITY_IN) != 0)
        control |= PRDCTPTACH_POLARITY_OUT;
    PRDCTPTACH_Write(PRDCTPTACH_CONTROL, control);
    PRDCTPTACH_Write(PRDCTPTACH_SETUP_A, 0);
    PRDCTPTACH_Write(PRDCTPTACH_SETUP_B, PRDCTPTACH_SETUP_B_VALUE);
    PRDCTPTACH_Write(PRDCTPTACH_CONTROL,
                     static_cast<u16>(PRDCTPTACH_Read(PRDCTPTACH_CONTROL) | PRDCTPTACH_ON));
    return 0;
}

void PRD_TachSimulatorOff() {
    PRDCTPTACH_Write(PRDCTPTACH_CONTROL,
                     static_cast<u16>(PRDCTPTACH_Read(PRDCTPTACH_CONTROL) & ~PRDCTPTACH_ON));
}
