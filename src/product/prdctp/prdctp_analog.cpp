// Analog inputs as temperatures: the thermistors of the frame, the ball
// screw and the chiller, and the main board's own sensor.

#include <cmath>

#include "board/ios/ios.h"
#include "board/mce/mce.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

constexpr u16 PRDCTPANALOG_BOARD_SENSOR = 3;
constexpr u32 PRDCTPANALOG_CHILLER_FULL_SCALE = 1024;

// The thermistor sits in a divider fed from 5 V: V = raw x 5 / full scale,
// R = V x 200000 / (200 - 41 V), and a cubic in ln(R / 5000) gives degrees.
constexpr double PRDCTPANALOG_VOLTS = 5.0;
constexpr double PRDCTPANALOG_DIVIDER_GAIN = 200000.0;
constexpr double PRDCTPANALOG_DIVIDER_BASE = 200.0;
constexpr double PRDCTPANALOG_DIVIDER_SLOPE = 41.0;
constexpr double PRDCTPANALOG_R_NOMINAL = 5000.0;
constexpr double PRDCTPANALOG_C0 = 24.999;
constexpr double PRDCTPANALOG_C1 = -22.764;
constexpr double PRDCTPANALOG_C2 = 1.5634;
constexpr double PRDCTPANALOG_C3 = -0.12896;
constexpr double PRDCTPANALOG_TENTHS_LIMIT = 65536.0;

struct PrdctpThermistor {
    u16 sensor;
    const char* group;
    bool board_converter; // else the chiller board's 1024-step converter
};

// clang-format off
constexpr PrdctpThermistor PRDCTPANALOG_THERMISTORS[] = {
    {1, "AI_EngineTemp", true},
    {2, "AI_BallScrewTemp", true},
    {4, "AI_ChillerTemp", false},
};
// clang-format on

} // namespace

u32 PRDCTPUTIL_AnalogRawGet(const char* group) {
    IosPointHandle handle{};
    if (IOS_GroupHandleGet(group, &handle, false) != 0)
        return 0;
    return IOS_GroupValueRead(handle);
}

u32 PRDCTPUTIL_BoardFullScaleGet() {
    u32 full_scale = 0;
    MCE_AdcFullScaleGet(&full_scale);
    return full_scale;
}

// The valid raw range is where the formula is defined and its result fits
// the unsigned tenths: raw 0 (ln 0, an open input) and readings at or above
// the divider's pole (200 - 41 V <= 0) are refused, and so is a result below
// 0.0 degrees, where the curve leaves the sensor's range. With the 1024-step
// converter that leaves raw 1 .. 769 (300.7 .. 0.0 degrees).
u16 PRDCTPUTIL_ThermistorConvert(u32 raw, u32 full_scale, u16* tenths) {
    *tenths = 0;
    if (raw == 0 || full_scale == 0)
        return PRD_TEMPERATURE_INVALID;
    const double volts = raw * PRDCTPANALOG_VOLTS / full_scale;
    const double denominator = PRDCTPANALOG_DIVIDER_BASE - PRDCTPANALOG_DIVIDER_SLOPE * volts;
    if (denominator <= 0.0)
        return PRD_TEMPERATURE_INVALID;
    const double ohms = volts * PRDCTPANALOG_DIVIDER_GAIN / denominator;
    const double x = std::log(ohms / PRDCTPANALOG_R_NOMINAL);
    const double degrees =
        PRDCTPANALOG_C0 + x * (PRDCTPANALOG_C1 + x * (PRDCTPANALOG_C2 + x * PRDCTPANALOG_C3));
    const double value = degrees * 10.0;
    if (!(value >= 0.0 && value < PRDCTPANALOG_TENTHS_LIMIT))
        return PRD_TEMPERATURE_INVALID;
    *tenths = static_cast<u16>(value);
    return 0;
}

u16 PRD_AnalogInputRead(u16 sensor, u16* tenths) {
    *tenths = 0;
    if (sensor == PRDCTPANALOG_BOARD_SENSOR) {
        s16 board = 0;
        const u16 status = MCE_MainBoardTempGet(&board);
        if (status == 0)
            *tenths = static_cast<u16>(board);
        return status;
    }
    for (const PrdctpThermistor& thermistor : PRDCTPANALOG_THERMISTORS) {
        if (thermistor.sensor != sensor)
            continue;
        const u32 full_scale = thermistor.board_converter ? PRDCTPUTIL_BoardFullScaleGet()
                                                          : PRDCTPANALOG_CHILLER_FULL_SCALE;
        return PRDCTPUTIL_ThermistorConvert(PRDCTPUTIL_AnalogRawGet(thermistor.group), full_scale,
                                            tenths);
    }
    return PRD_TEMPERATURE_INVALID;
}
