// The drum tach simulator in the data-path device's SCLK register block: it
// feeds the drum encoder input with a generated tach while the drum stands.
// Control bit 1 is the tach polarity, bit 4 the simulator; status bit 2 the
// encoder polarity.

#include "plot/drs/drs.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

constexpr u16 PRDCTPTACH_SETUP_B_VALUE = 15;

constexpr u16 PRDCTPTACH_POLARITY_OUT = 0x0002; // control bit 1
constexpr u16 PRDCTPTACH_POLARITY_IN = 0x0004;  // status bit 2
constexpr u16 PRDCTPTACH_ON = 0x0010;           // control bit 4

constexpr double PRDCTPTACH_CLOCK = 20000000.0;
constexpr double PRDCTPTACH_SCALE = 0.26666668;
constexpr double PRDCTPTACH_DIVIDER_LIMIT = 65536.0;

} // namespace

bool PRD_TachSimulatorIsOn() {
    return (PRDCTPCORE_ServoRead(PRDCTP_SERVO_CONTROL) & PRDCTPTACH_ON) != 0;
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
    PRDCTPCORE_ServoWrite(PRDCTP_SERVO_TACH_DIVIDER, static_cast<u16>(divider));
    u16 control = PRDCTPCORE_ServoRead(PRDCTP_SERVO_CONTROL) & ~PRDCTPTACH_POLARITY_OUT;
    if ((PRDCTPCORE_ServoRead(PRDCTP_SERVO_STATUS) & PRDCTPTACH_POLARITY_IN) != 0)
        control |= PRDCTPTACH_POLARITY_OUT;
    PRDCTPCORE_ServoWrite(PRDCTP_SERVO_CONTROL, control);
    PRDCTPCORE_ServoWrite(PRDCTP_SERVO_TACH_SETUP_A, 0);
    PRDCTPCORE_ServoWrite(PRDCTP_SERVO_TACH_SETUP_B, PRDCTPTACH_SETUP_B_VALUE);
    PRDCTPCORE_ServoWrite(
        PRDCTP_SERVO_CONTROL,
        static_cast<u16>(PRDCTPCORE_ServoRead(PRDCTP_SERVO_CONTROL) | PRDCTPTACH_ON));
    return 0;
}

void PRD_TachSimulatorOff() {
    PRDCTPCORE_ServoWrite(
        PRDCTP_SERVO_CONTROL,
        static_cast<u16>(PRDCTPCORE_ServoRead(PRDCTP_SERVO_CONTROL) & ~PRDCTPTACH_ON));
}
