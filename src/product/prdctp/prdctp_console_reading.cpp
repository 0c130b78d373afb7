// The product's readings at the console: the system pressure and board
// temperature, the product constants, the drum tach simulator, the
// thermistor temperatures and the analog inputs with their valid ranges.

#include <cstdio>
#include <cstdlib>

#include "board/mce/mce.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/utl/utl.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

constexpr u16 PRDCTPREAD_OUT = PRDCTPMOP_OUTPUT_CLASS;
// Selectors passed to PRD_AnalogInputRead for the frame, ball screw and board readings. The
// callers read each result as tenths of a degree.
constexpr u16 PRDCTPREAD_FRAME = 1;
constexpr u16 PRDCTPREAD_SCREW = 2;
constexpr u16 PRDCTPREAD_BOARD = 3;
// The tach simulator's velocity before any request gives one.
constexpr u16 PRDCTPREAD_TACH_RPM_START = 100;
// The largest value a u16 holds. A requested velocity above it cannot be stored in
// g_prdctpread_rpm.
constexpr u32 PRDCTPREAD_RPM_MAX = 0xFFFF;
// Size of the system command's line buffer; snprintf cuts longer text.
constexpr u32 PRDCTPREAD_TEXT_BYTES = 64;
constexpr u32 PRDCTPREAD_TENTHS_BYTES = 32;

// The last requested tach simulator velocity.
u16 g_prdctpread_rpm = PRDCTPREAD_TACH_RPM_START;

// Tenths of a degree as "<whole>.<tenth>" with the whole part right-aligned
// in `width` columns; a negative value keeps its sign.
void PRDCTPREAD_TenthsText(char* text, u32 bytes, s32 tenths, int width) {
    // The sign is written apart from the digits so that values from -0.9 to -0.1 keep it: -5
    // tenths has a whole part of 0 and prints "-0.5". Example: -57 tenths at width 3 gives the
    // whole part "-5" and the text " -5.7".
    const s32 magnitude = std::abs(tenths);
    char whole[16];
    std::snprintf(whole, sizeof whole, "%s%ld", tenths < 0 ? "-" : "",
                  static_cast<long>(magnitude / 10));
    std::snprintf(text, bytes, "%*s.%ld", width, whole, static_cast<long>(magnitude % 10));
}

// ---- system and product -------------------------------------------------------------------------

double PRDCTPREAD_Pressure(u16 unit, u32 raw) {
    // Starts at 0.0. The conversion's status is not checked, and the raw count is narrowed to 16
    // bits before conversion.
    double value = 0.0;
    UTL_PressureConvert(unit, static_cast<u16>(raw), &value);
    return value;
}

// The three pressure pieces go out through MON_Print as one line, and the board temperature
// through MOP_Printf. The command's result is the board read's status alone.
u16 PRDCTPREAD_System(MopCmdContext context) {
    return MOP_CommandRun(context, "system", [](MopCmdContext context) -> u16 {
        // One raw count feeds all three units, so the kPa, PSI and "Hg values describe the same
        // sample.
        const u32 raw = PRDCTPUTIL_AnalogRawGet("AI_SystemPressure");
        char text[PRDCTPREAD_TEXT_BYTES];
        std::snprintf(text, sizeof text, "\nSystem Pressure  : %4.2f kPa",
                      PRDCTPREAD_Pressure(UTL_PRESSURE_KPA, raw));
        MON_Print(text);
        std::snprintf(text, sizeof text, "     ( %4.2f PSI ",
                      PRDCTPREAD_Pressure(UTL_PRESSURE_PSI, raw));
        MON_Print(text);
        std::snprintf(text, sizeof text, "%4.2f \"HG )\n",
                      PRDCTPREAD_Pressure(UTL_PRESSURE_INHG, raw));
        MON_Print(text);
        u16 tenths = 0;
        const u16 status = PRD_AnalogInputRead(PRDCTPREAD_BOARD, &tenths);
        if (status == 0) {
            // The reading is taken as signed 16 bits, so a value below zero keeps its minus sign.
            // Example: 65526 becomes -10 and prints as " -1.0".
            PRDCTPREAD_TenthsText(text, sizeof text, static_cast<s16>(tenths), 3);
            MOP_Printf(context, PRDCTPREAD_OUT, "MCE Board Temp   : %s C\n", text);
        }
        return status;
    });
}

// PRD_ConstantsPrint does all the printing, and the command always completes with 0.
u16 PRDCTPREAD_Product(MopCmdContext context) {
    return MOP_CommandRun(context, "product", [](MopCmdContext) -> u16 {
        PRD_ConstantsPrint();
        return 0;
    });
}

// ---- tac ----------------------------------------------------------------------------------------

u16 PRDCTPREAD_Tach(MopCmdContext context) {
    // Shows the last requested velocity, not one read back from the simulator, and only while the
    // simulator is on.
    return MOP_CommandRun(context, "tac", [](MopCmdContext) -> u16 {
        const bool on = PRD_TachSimulatorIsOn();
        MON_Printf("TACH Simulator %s", on ? "enabled" : "disabled");
        if (on)
            MON_Printf(" at %d RPM", static_cast<int>(g_prdctpread_rpm));
        MON_Printf("\n");
        return 0;
    });
}

// A velocity beyond 16 bits is one the divider cannot give either.
u16 PRDCTPREAD_TachControl(MopCmdContext context) {
    return MOP_CommandRun(context, "tac", [](MopCmdContext context) -> u16 {
        // Without an "rpm" argument the stored velocity is reused, so switching on alone restarts
        // at the last requested speed.
        const uword rpm = MOP_ArgValueOr("rpm", g_prdctpread_rpm);
        uword on = 0;
        MOP_ArgGet("state", &on);
        // Switching off always works; a velocity it cannot keep is dropped.
        if (rpm <= PRDCTPREAD_RPM_MAX)
            g_prdctpread_rpm = static_cast<u16>(rpm);
        else if (on != 0)
            return PRD_TACH_VELOCITY;
        // Example: 70000 RPM with on fails with PRD_TACH_VELOCITY before the simulator is touched.
        // 70000 with off skips the store and still switches the simulator off.
        if (on == 0) {
            PRD_TachSimulatorOff();
            MOP_Printf(context, PRDCTPREAD_OUT, "Tach simulator %s\n", "disabled");
            return 0;
        }
        // The velocity is stored before the start attempt, so a failed start still changes the
        // speed shown later.
        const u16 status = PRD_TachSimulatorOn(g_prdctpread_rpm);
        if (status == 0)
            MOP_Printf(context, PRDCTPREAD_OUT, "Tach simulator %s at %d RPM\n", "enabled",
                       static_cast<int>(g_prdctpread_rpm));
        return status;
    });
}

// ---- temp ---------------------------------------------------------------------------------------

// A reading that fails prints no line; the command completes with the first
// failure.
u16 PRDCTPREAD_Temperatures(MopCmdContext context) {
    return MOP_CommandRun(context, "temp", [](MopCmdContext context) -> u16 {
        u16 frame = 0;
        u16 screw = 0;
        // Both reads happen before anything prints, so each line depends only on its own read.
        const u16 frame_status = PRD_AnalogInputRead(PRDCTPREAD_FRAME, &frame);
        const u16 screw_status = PRD_AnalogInputRead(PRDCTPREAD_SCREW, &screw);
        // Printed as unsigned tenths; for example, 253 prints " 25.3 C".
        if (frame_status == 0)
            MOP_Printf(context, PRDCTPREAD_OUT, "Frame Temp = %3u.%1u C\n", frame / 10u,
                       frame % 10u);
        if (screw_status == 0)
            MOP_Printf(context, PRDCTPREAD_OUT, "Screw Temp = %3u.%1u C\n", screw / 10u,
                       screw % 10u);
        return frame_status != 0 ? frame_status : screw_status;
    });
}

// ---- analog -------------------------------------------------------------------------------------

constexpr u32 PRDCTPREAD_PRESSURE_LOW = 492;
// Valid-range bounds in raw ADC counts. Each is printed on the ADC line and then converted the
// same way as the reading.
constexpr u32 PRDCTPREAD_PRESSURE_HIGH = 1023;
constexpr u32 PRDCTPREAD_THERMISTOR_LOW = 767;
constexpr u32 PRDCTPREAD_THERMISTOR_HIGH = 277;
constexpr u32 PRDCTPREAD_BOARD_LOW = 182;
constexpr u32 PRDCTPREAD_BOARD_HIGH = 798;
// With these constants the board curve is tenths = (raw × span ÷ full scale − offset) × 10, as
// computed in PRDCTPREAD_BoardTenths.
constexpr double PRDCTPREAD_BOARD_SPAN = 91.654;
constexpr double PRDCTPREAD_BOARD_OFFSET = 11.256;
// Leading blanks that place each converted line under the Value column of the ADC line above it.
constexpr const char* PRDCTPREAD_INDENT = "                                              ";

// Separator between the analog sections.
void PRDCTPREAD_Dashes(MopCmdContext context) {
    MOP_Printf(context, PRDCTPREAD_OUT, "%s\n",
               "--------------------------------------------------------------------------------");
}

// One converted line: value, low and high in tenths, with the unit.
void PRDCTPREAD_TenthsLine(MopCmdContext context, const s32 (&tenths)[3], const char* unit) {
    // The value's whole part gets 4 columns and each bound's gets 3. The line shows value, low and
    // high in that order.
    char value[PRDCTPREAD_TENTHS_BYTES];
    char low[PRDCTPREAD_TENTHS_BYTES];
    char high[PRDCTPREAD_TENTHS_BYTES];
    PRDCTPREAD_TenthsText(value, sizeof value, tenths[0], 4);
    PRDCTPREAD_TenthsText(low, sizeof low, tenths[1], 3);
    PRDCTPREAD_TenthsText(high, sizeof high, tenths[2], 3);
    MOP_Printf(context, PRDCTPREAD_OUT, "%s%s    %s .. %s     %s\n", PRDCTPREAD_INDENT, value, low,
               high, unit);
}

// One unit the pressure counts are converted into, with the label printed after the values.
struct PrdctpPressureUnit {
    u16 unit;
    const char* text;
};

// clang-format off
constexpr PrdctpPressureUnit PRDCTPREAD_PRESSURE_UNITS[] = {
    {UTL_PRESSURE_KPA, "kPa"},
    {UTL_PRESSURE_PSI, "PSI"},
    {UTL_PRESSURE_INHG, "\"Hg"},
};
// clang-format on

void PRDCTPREAD_PressurePrint(MopCmdContext context) {
    // Prints the raw count and its range in ADC counts, then one converted line per unit. Each
    // line converts the reading and both bounds the same way.
    const u32 raw = PRDCTPUTIL_AnalogRawGet("AI_SystemPressure");
    MOP_Printf(context, PRDCTPREAD_OUT,
               "System Pressure          AI_SystemPressure     %5u    %5u .. %5u     ADC\n", raw,
               PRDCTPREAD_PRESSURE_LOW, PRDCTPREAD_PRESSURE_HIGH);
    const u32 counts[3] = {raw, PRDCTPREAD_PRESSURE_LOW, PRDCTPREAD_PRESSURE_HIGH};
    for (const PrdctpPressureUnit& unit : PRDCTPREAD_PRESSURE_UNITS) {
        s32 tenths[3] = {};
        for (int i = 0; i < 3; ++i)
            tenths[i] = static_cast<s32>(PRDCTPREAD_Pressure(unit.unit, counts[i]) * 10.0);
        PRDCTPREAD_TenthsLine(context, tenths, unit.text);
    }
}

// A reading outside the curve's valid range shows no value.
void PRDCTPREAD_ThermistorPrint(MopCmdContext context, const char* format, const char* group) {
    // The format must take three unsigned values: the reading, then the low bound, then the high
    // bound.
    const u32 raw = PRDCTPUTIL_AnalogRawGet(group);
    MOP_Printf(context, PRDCTPREAD_OUT, format, raw, PRDCTPREAD_THERMISTOR_LOW,
               PRDCTPREAD_THERMISTOR_HIGH);
    const u32 full_scale = PRDCTPUTIL_BoardFullScaleGet();
    const u32 counts[3] = {raw, PRDCTPREAD_THERMISTOR_LOW, PRDCTPREAD_THERMISTOR_HIGH};
    char texts[3][PRDCTPREAD_TENTHS_BYTES];
    const int widths[3] = {4, 3, 3};
    for (int i = 0; i < 3; ++i) {
        u16 tenths = 0;
        // A failed conversion prints "---.-" padded to width + 2, so it fills the same columns as
        // "<whole>.<tenth>". At width 4 both take six columns.
        if (PRDCTPUTIL_ThermistorConvert(counts[i], full_scale, &tenths) == 0)
            PRDCTPREAD_TenthsText(texts[i], sizeof texts[i], tenths, widths[i]);
        else
            std::snprintf(texts[i], sizeof texts[i], "%*s", widths[i] + 2, "---.-");
    }
    MOP_Printf(context, PRDCTPREAD_OUT, "%s%s    %s .. %s     %s\n", PRDCTPREAD_INDENT, texts[0],
               texts[1], texts[2], "C");
}

// Without the converter's full scale there is no reading to convert.
s32 PRDCTPREAD_BoardTenths(u32 raw, u32 full_scale) {
    if (full_scale == 0)
        return 0;
    // Example: raw 512 with a full scale of 1024 gives 512 × 91.654 ÷ 1024 = 45.827. Subtracting
    // 11.256 leaves 34.571, and times 10 truncates to 345, printed as "  34.5".
    return static_cast<s32>((raw * PRDCTPREAD_BOARD_SPAN / full_scale - PRDCTPREAD_BOARD_OFFSET) *
                            10.0);
}

void PRDCTPREAD_BoardPrint(MopCmdContext context) {
    // The board line reads its count straight from the MCE analog channel rather than by point
    // name.
    const u32 raw = MCE_AnalogChannelGet(2);
    MOP_Printf(context, PRDCTPREAD_OUT,
               "MCE Board Temperature    AI_MainBoardTemp      %5u    %5u .. %5u     ADC\n", raw,
               PRDCTPREAD_BOARD_LOW, PRDCTPREAD_BOARD_HIGH);
    const u32 full_scale = PRDCTPUTIL_BoardFullScaleGet();
    const s32 tenths[3] = {PRDCTPREAD_BoardTenths(raw, full_scale),
                           PRDCTPREAD_BoardTenths(PRDCTPREAD_BOARD_LOW, full_scale),
                           PRDCTPREAD_BoardTenths(PRDCTPREAD_BOARD_HIGH, full_scale)};
    PRDCTPREAD_TenthsLine(context, tenths, "C");
}

// Prints the sections in a fixed order, separated by dash lines. The command always completes with
// 0, because none of the steps returns a status.
u16 PRDCTPREAD_Analog(MopCmdContext context) {
    return MOP_CommandRun(context, "analog", [](MopCmdContext context) -> u16 {
        MOP_Printf(context, PRDCTPREAD_OUT,
                   "\nAnalog Input             I/O Name              Value      Valid Range      "
                   "Units\n");
        PRDCTPREAD_Dashes(context);
        PRDCTPREAD_PressurePrint(context);
        PRDCTPREAD_Dashes(context);
        PRDCTPREAD_ThermistorPrint(
            context, "Frame Temperature        AI_EngineTemp         %5u    %5u .. %5u     ADC\n",
            "AI_EngineTemp");
        PRDCTPREAD_Dashes(context);
        PRDCTPREAD_ThermistorPrint(
            context, "Ball Screw Temperature   AI_BallScrewTemp      %5u    %5u .. %5u     ADC\n",
            "AI_BallScrewTemp");
        PRDCTPREAD_Dashes(context);
        PRDCTPREAD_BoardPrint(context);
        MOP_Printf(context, PRDCTPREAD_OUT, "\n");
        return 0;
    });
}

// clang-format off
constexpr MopCmdNode PRDCTPREAD_Commands[] = {
    MOP_KEY(1, "system", MOP_ACCESS_FIELD, PRDCTPREAD_System, "General system information"),
    MOP_KEY(1, "product", MOP_ACCESS_FIELD, PRDCTPREAD_Product, "Product information"),
    MOP_KEY(1, "tac", MOP_ACCESS_EXPERT, PRDCTPREAD_Tach, "TAC status and control"),
    MOP_ARG(2,   "state", MOP_ON_OFF, MOP_ACCESS_EXPERT, PRDCTPREAD_TachControl, "on or off"),
    MOP_ARG(3,     "rpm", MOP_UNSIGNED_INTEGER, MOP_ACCESS_EXPERT, PRDCTPREAD_TachControl, "rpm", MOP_OPTIONAL),
    MOP_KEY(1, "temp", MOP_ACCESS_FIELD, PRDCTPREAD_Temperatures, "Thermistor temperatures"),
    MOP_KEY(1, "analog", MOP_ACCESS_FIELD, PRDCTPREAD_Analog, "Analog sensor readings"),
};
// clang-format on

} // namespace

void PRDCTPMOP_ReadingCommandsRegister() {
    // Passes the table's size in bytes, as the other blocks do.
    MOP_NodesRegister(PRDCTPREAD_Commands, sizeof PRDCTPREAD_Commands);
}
