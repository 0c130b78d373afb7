// The "smc" console commands: the motor list and, below a motor's name,
// driving, configuring and inspecting that motor. The handlers print their
// own result and error lines on the monitor console; they neither begin nor
// complete the command.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "board/smc/smc.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/vbs/vbs.h"

namespace {

// Message id for the answer callbacks' VBS_Printf output: the expert flag OR'd with this
// subsystem's id.
constexpr VbsMsgId SMCMOP_EXPERT = VBS_EXPERT | SMC_SUBSYSTEM_ID;
// Buffer for the typed motor name; a longer name is cut to 19 characters before lookup.
constexpr u16 SMCMOP_NAME_BYTES = 20;
constexpr double SMCMOP_THOUSANDTHS = 0.001;
// Success text of the motion commands, printed when the launch call returns 0, before any answer
// callback reports.
constexpr const char* SMCMOP_LAUNCHED = "Command launched successfully\n";

// ---- Helpers ----

// The motor named on the line; a name not found prints its error.
bool SMCMOP_Motor(SmcMotorHandle* handle) {
    char name[SMCMOP_NAME_BYTES] = {};
    MOP_ArgStringGet("name", name, sizeof name);
    // Forces a terminator in case MOP_ArgStringGet filled all 20 bytes.
    name[sizeof name - 1] = '\0';
    // On success, SMC_MotorIdGet writes the handle that every handler passes on. On failure the
    // error is printed here, so callers just return.
    const u16 status = SMC_MotorIdGet(name, handle);
    if (status != 0) {
        SMCMOP_ErrorPrint(status);
        return false;
    }
    return true;
}

// Reads an integer argument as a uword and keeps its low 32 bits; the value starts at 0, so one
// MOP_ArgGet does not write reads as 0.
u32 SMCMOP_Arg(const char* name) {
    uword value = 0;
    MOP_ArgGet(name, &value);
    return static_cast<u32>(value);
}

// Reinterprets the 32 bits as signed, so 0xFFFFFFFF gives -1.
s32 SMCMOP_SignedArg(const char* name) {
    return static_cast<s32>(SMCMOP_Arg(name));
}

// Signed before scaling, so a raw -1250 gives -1.25 units.
double SMCMOP_UnitsArg(const char* name) {
    return SMCMOP_SignedArg(name) * SMCMOP_THOUSANDTHS;
}

// A real-unit value in thousandths for %y. Without U (0) a value read back
// is not finite: it shows as 0, and values beyond the range are held at it.
s32 SMCMOP_Thousandths(double value) {
    // Scales back to thousandths for %y: 1.2345 gives 1234.5, and the cast below truncates toward
    // zero to 1234.
    const double thousandths = value * 1000.0;
    if (!std::isfinite(thousandths)) {
        return 0;
    }
    // Clamping before the cast keeps the conversion defined: 3,000,000 units gives 3e9, which is
    // held at 2147483647.
    return static_cast<s32>(std::clamp(thousandths, -2147483648.0, 2147483647.0));
}

// The keyword of the line's last token ("query" itself when no keyword follows).
const char* SMCMOP_LastKeyword() {
    // Used by SMCMOP_Stop, SMCMOP_Query and SMCMOP_TrajectoryReset to tell which optional keyword
    // ended the line.
    return MOP_NodeKeyword(MOP_TokenNode(MOP_TokenCount()));
}

// Prints the error text or the success line and always returns 0, so handlers can return its value
// directly; the status is reported on the console, not returned.
u16 SMCMOP_Result(u16 status, const char* success) {
    if (status != 0) {
        SMCMOP_ErrorPrint(status);
    } else {
        MON_Print(success);
    }
    return 0;
}

// Runs `operation` on the motor named on the line and prints its result.
u16 SMCMOP_Do(u16 (*operation)(const SmcMotorHandle* h), const char* success) {
    // The operation runs only if the name resolves. The lambdas also pass *h as the callback
    // index, so the answer lines show the handle as the motor number.
    SmcMotorHandle h = 0;
    if (SMCMOP_Motor(&h)) {
        SMCMOP_Result(operation(&h), success);
    }
    return 0;
}

// ---- Answer callbacks ----

void SMCMOP_AnswerError(MsgRecord* message, uword index) {
    // Prefixes the callback index before the error text extracted from the message.
    VBS_Printf(SMCMOP_EXPERT, "Motor %lu:  ", static_cast<unsigned long>(index));
    SMCMOP_ErrorPrint(MSG_ErrorMessageToError(message));
}

// Shared by both answer callbacks. Error messages print their text, state messages print
// state_texts[state] formatted with the index, and anything else prints a software-error line.
void SMCMOP_Answer(MsgRecord* message, uword index, const char* const* state_texts) {
    u16 type = 0;
    MSG_TypeGet(message, &type);
    u16 state = 0;
    // The type read decides the branch; if MSG_TypeGet does not write it, type stays 0.
    if (type == MSG_TYPE_ERROR) {
        SMCMOP_AnswerError(message, index);
    } else if (type != MSG_TYPE_STATE) {
        VBS_Printf(SMCMOP_EXPERT, "Software Error - Invalid Message Type\n");
    } else if (MSG_StateGet(message, &state) == 0 && state < 2 && state_texts[state] != nullptr) {
        VBS_Printf(SMCMOP_EXPERT, state_texts[state], static_cast<unsigned long>(index));
    } else {
        VBS_Printf(SMCMOP_EXPERT, "Software Error - Invalid State\n");
    }
    // Every branch falls through to this release, so each message passed in is released exactly
    // once here.
    MSG_Release(message);
}

void SMCMOP_MotionAnswer(MsgRecord* message, uword index) {
    // Motion commands report only state 1; a state 0 answer prints the invalid-state line.
    static const char* const texts[] = {nullptr, "Command sent to motor %lu\n"};
    SMCMOP_Answer(message, index, texts);
}

void SMCMOP_StartAnswer(MsgRecord* message, uword index) {
    // Start answers have a text for both states: 0 for received and 1 for complete.
    static const char* const texts[] = {"Command (motor number %lu) recevied\n",
                                        "Command (motor number %lu) complete\n"};
    SMCMOP_Answer(message, index, texts);
}

// ---- Motor list ----

void SMCMOP_Heading() {
    // Column layout matched by the two formats in SMCMOP_MotorLine.
    MON_Print("\n                                Remote  Virtual       \n");
    MON_Print("Motor ID      Motor             Motor   Register      \n");
    MON_Print("String        Number  BoardID   Number  Address   Busy\n");
    MON_Print("------------------------------------------------------\n");
}

void SMCMOP_MotorLine(u16 index) {
    // Prints nothing when the info read fails, the motor is not present, or its board id is 0.
    // That hides records left zeroed at init.
    SmcMotorInfo info{};
    if (SMC_MotorInfoGet(index, &info) != 0 || (info.flags & SMC_FLAG_PRESENT) == 0 ||
        info.board_id == 0) {
        return;
    }
    // The two formats differ only in the Busy column, chosen by the reserved flag.
    MON_Printf((info.flags & SMC_FLAG_RESERVED) != 0
                   ? "%-12s   %2u       %2Xh       %1u       %3Xh    Yes \n"
                   : "%-12s   %2u       %2Xh       %1u       %3Xh     No \n",
               info.name, index, info.board_id, info.motor_number, info.register_base);
}

// Each line calls SMC_MotorCount again. A product with table rows but no fitted motors prints the
// heading with no lines, because only a zero count prints the no-steppers message.
u16 SMCMOP_List(MopCmdContext) {
    if (SMC_MotorCount() == 0) {
        MON_Print("\nNo steppers available for this product\n");
        return 0;
    }
    SMCMOP_Heading();
    for (u16 i = 0; i < SMC_MotorCount(); ++i) {
        SMCMOP_MotorLine(i);
    }
    MON_Print("\n");
    return 0;
}

// The resolved handle is passed straight to SMCMOP_MotorLine as the record index.
u16 SMCMOP_Show(MopCmdContext) {
    SmcMotorHandle handle = 0;
    if (SMCMOP_Motor(&handle)) {
        SMCMOP_Heading();
        SMCMOP_MotorLine(handle);
        MON_Print("\n");
    }
    return 0;
}

// ---- Motion commands ----

u16 SMCMOP_Move(MopCmdContext) {
    // The captureless lambda converts to the function pointer SMCMOP_Do takes. Its arguments are
    // read only after the name has resolved.
    return SMCMOP_Do(
        [](const SmcMotorHandle* h) -> u16 {
            // Velocity is cut to 16 bits to match its MOP_UNSIGNED_16 argument, while acceleration
            // keeps all 32 and position is signed.
            return SMC_MoveAbsolute(h, static_cast<u16>(SMCMOP_Arg("maximumVelocity")),
                                    SMCMOP_Arg("acceleration"), SMCMOP_SignedArg("position"), *h,
                                    SMCMOP_MotionAnswer);
        },
        SMCMOP_LAUNCHED);
}

u16 SMCMOP_MoveUnits(MopCmdContext) {
    return SMCMOP_Do(
        [](const SmcMotorHandle* h) -> u16 {
            // All three pseudo-float arguments are scaled, so raw 2500, 500 and -1000 arrive as
            // 2.5, 0.5 and -1.0.
            return SMC_MoveAbsoluteUnits(h, SMCMOP_UnitsArg("maximumVelocity"),
                                         SMCMOP_UnitsArg("acceleration"),
                                         SMCMOP_UnitsArg("position"), *h, SMCMOP_MotionAnswer);
        },
        SMCMOP_LAUNCHED);
}

u16 SMCMOP_Jog(MopCmdContext) {
    return SMCMOP_Do(
        [](const SmcMotorHandle* h) -> u16 {
            // The steps argument is signed, as its MOP_INTEGER argument allows.
            return SMC_MoveRelative(h, static_cast<u16>(SMCMOP_Arg("maximumVelocity")),
                                    SMCMOP_Arg("acceleration"), SMCMOP_SignedArg("steps"), *h,
                                    SMCMOP_MotionAnswer);
        },
        SMCMOP_LAUNCHED);
}

u16 SMCMOP_JogUnits(MopCmdContext) {
    return SMCMOP_Do(
        [](const SmcMotorHandle* h) -> u16 {
            return SMC_MoveRelativeUnits(h, SMCMOP_UnitsArg("maximumVelocity"),
                                         SMCMOP_UnitsArg("acceleration"),
                                         SMCMOP_UnitsArg("distance"), *h, SMCMOP_MotionAnswer);
        },
        SMCMOP_LAUNCHED);
}

u16 SMCMOP_Home(MopCmdContext) {
    return SMCMOP_Do(
        [](const SmcMotorHandle* h) -> u16 {
            // The homing velocity is a 16-bit unsigned step rate; this call passes no
            // acceleration.
            return SMC_Home(h, static_cast<u16>(SMCMOP_Arg("velocity")), *h, SMCMOP_MotionAnswer);
        },
        SMCMOP_LAUNCHED);
}

u16 SMCMOP_HomeUnits(MopCmdContext) {
    return SMCMOP_Do(
        [](const SmcMotorHandle* h) -> u16 {
            // The homing velocity is scaled to real units.
            return SMC_HomeUnits(h, SMCMOP_UnitsArg("velocity"), *h, SMCMOP_MotionAnswer);
        },
        SMCMOP_LAUNCHED);
}

u16 SMCMOP_Run(MopCmdContext) {
    return SMCMOP_Do(
        [](const SmcMotorHandle* h) -> u16 {
            // Unlike home, the run velocity is read signed from a MOP_INTEGER argument.
            return SMC_Run(h, SMCMOP_SignedArg("velocity"), *h, SMCMOP_MotionAnswer);
        },
        SMCMOP_LAUNCHED);
}

u16 SMCMOP_RunUnits(MopCmdContext) {
    return SMCMOP_Do(
        [](const SmcMotorHandle* h) -> u16 {
            // The signed raw velocity scales to real units, so -1500 gives -1.5.
            return SMC_RunUnits(h, SMCMOP_UnitsArg("velocity"), *h, SMCMOP_MotionAnswer);
        },
        SMCMOP_LAUNCHED);
}

u16 SMCMOP_VelocityUpdate(MopCmdContext) {
    return SMCMOP_Do(
        [](const SmcMotorHandle* h) -> u16 {
            // No answer callback, so the printed result is the immediate status only.
            return SMC_VelocityUpdate(h, static_cast<u16>(SMCMOP_Arg("velocity")));
        },
        SMCMOP_LAUNCHED);
}

u16 SMCMOP_VelocityUpdateUnits(MopCmdContext) {
    return SMCMOP_Do(
        [](const SmcMotorHandle* h) -> u16 {
            // The velocity is scaled to real units; as in udvel, no answer callback is given.
            return SMC_VelocityUpdateUnits(h, SMCMOP_UnitsArg("velocity"));
        },
        SMCMOP_LAUNCHED);
}

u16 SMCMOP_Follow(MopCmdContext) {
    return SMCMOP_Do(
        [](const SmcMotorHandle* h) -> u16 {
            // The direction keyword value comes from SMCMOP_DIRECTIONS: home is 0 and away is 1.
            return SMC_Follow(h, static_cast<u16>(SMCMOP_Arg("maximumVelocity")),
                              static_cast<u16>(SMCMOP_Arg("lastValid")),
                              static_cast<u8>(SMCMOP_Arg("home|away")), *h, SMCMOP_MotionAnswer);
        },
        SMCMOP_LAUNCHED);
}

u16 SMCMOP_FollowUnits(MopCmdContext) {
    return SMCMOP_Do(
        [](const SmcMotorHandle* h) -> u16 {
            // Only the maximum velocity is scaled; lastValid and direction stay integers.
            return SMC_FollowUnits(
                h, SMCMOP_UnitsArg("maximumVelocity"), static_cast<u16>(SMCMOP_Arg("lastValid")),
                static_cast<u8>(SMCMOP_Arg("home|away")), *h, SMCMOP_MotionAnswer);
        },
        SMCMOP_LAUNCHED);
}

u16 SMCMOP_LastValid(MopCmdContext) {
    return SMCMOP_Do(
        [](const SmcMotorHandle* h) -> u16 {
            // Changes only the last valid trajectory point, with no answer callback.
            return SMC_LastValidUpdate(h, static_cast<u16>(SMCMOP_Arg("lastValid")));
        },
        SMCMOP_LAUNCHED);
}

u16 SMCMOP_Start(MopCmdContext) {
    return SMCMOP_Do(
        [](const SmcMotorHandle* h) -> u16 {
            const auto timeout =
                static_cast<s32>(MOP_ArgValueOr("timeout", static_cast<uword>(-1)));
            // An omitted end current defaults to 3, which none of the keyword values 0 to 2
            // produce, so SMC_MotorStart can tell it apart.
            const auto end = static_cast<u8>(MOP_ArgValueOr("zero|half|full", 3));
            // The start current comes from SMCMOP_START_CURRENTS, so it is 1 for half or 2 for
            // full.
            return SMC_MotorStart(h, static_cast<u8>(SMCMOP_Arg("half|full")), end, timeout, *h,
                                  SMCMOP_StartAnswer);
        },
        SMCMOP_LAUNCHED);
}

u16 SMCMOP_Stop(MopCmdContext) {
    SmcMotorHandle h = 0;
    if (SMCMOP_Motor(&h)) {
        // "now" selects SMC_MotorHalt; a bare "stop" makes the last token "stop" and selects
        // SMC_MotorStop.
        const bool now = std::strcmp(SMCMOP_LastKeyword(), "now") == 0;
        // Neither call gets a callback, and success prints nothing.
        const u16 status = now ? SMC_MotorHalt(&h, 0, nullptr) : SMC_MotorStop(&h, 0, nullptr);
        if (status != 0) {
            SMCMOP_ErrorPrint(status);
        }
    }
    return 0;
}

// ---- Status ----

void SMCMOP_Line(bool set, const char* on, const char* off) {
    MON_Printf("%s\n", set ? on : off);
}

// Status bit 30 follows the direction mode written by "dirmode": set after
// "homecw" (mode 1), clear after "homeccw" (mode 0).
bool SMCMOP_HomeClockwise(u32 status) {
    return (status & SMC_STATUS_DIRECTION_MODE) != 0;
}

u16 SMCMOP_Status(MopCmdContext) {
    SmcMotorHandle h = 0;
    if (!SMCMOP_Motor(&h)) {
        return 0;
    }
    u32 status = 0;
    u32 mask = 0;
    // The sensor mask, parameter 9, is read only if the status read succeeds. Either failure
    // prints its error and skips the whole report.
    u16 result = SMC_MotorStatusRead(&h, &status);
    if (result == 0) {
        result = SMC_RegisterRead(&h, 9, &mask);
    }
    if (result != 0) {
        SMCMOP_ErrorPrint(result);
        return 0;
    }
    MON_Printf("\nMOTOR %u STATUS\n", h);
    MON_Print("---------------\n\n");
    MON_Print("Direction mode:\n");
    MON_Printf("  %s\n", SMCMOP_HomeClockwise(status)
                             ? "HOME = Clock-Wise\n  AWAY = Counter Clock-Wise"
                             : "HOME = Counter Clock-Wise\n  AWAY = Clock-Wise");
    MON_Print("Home and Away sensors:\n");
    MON_Printf("  %s\n",
               (status & SMC_STATUS_AT_HOME) != 0 ? "At Home Sensor" : "NOT At Home Sensor");
    MON_Printf("  %s\n",
               (status & SMC_STATUS_AT_AWAY) != 0 ? "At Away Sensor" : "NOT At Away Sensor");
    MON_Print("Alternate position sensors:\n");
    // Sensor i counts as used if it is enabled in either half of the mask: bit i+8 in the home
    // byte or bit i in the away byte. Mask 0x0102 marks sensors 0 and 1 as used.
    for (u32 i = 0; i < 8; ++i) {
        const bool used = (mask & (1u << i)) != 0 || (mask & (1u << (i + 8))) != 0;
        // The live state of sensor i is status bit SMC_STATUS_SENSOR_SHIFT + i.
        const bool on = (status & (1u << (SMC_STATUS_SENSOR_SHIFT + i))) != 0;
        MON_Printf("  Sensor %u: %s\n", i, !used ? "unused" : on ? "ON" : "OFF");
    }
    SMCMOP_Line((status & SMC_STATUS_ENABLED) != 0, "Motor Enabled", "Motor NOT Enabled");
    SMCMOP_Line((status & SMC_STATUS_RUNNING) != 0, "Motor Running", "Motor NOT Running");
    SMCMOP_Line((status & SMC_STATUS_AWAY) != 0, "AWAY Direction", "HOME Direction");
    SMCMOP_Line((status & SMC_STATUS_DONE) != 0, "Motor Done Moving", "Motor NOT Done Moving");
    const u32 current = (status >> SMC_STATUS_CURRENT_SHIFT) & 3;
    MON_Printf("%s\n", current == 2   ? "FULL Current"
                       : current == 1 ? "HALF Current"
                                      : "ZERO Current");
    SMCMOP_Line((status & SMC_STATUS_TOP_SPEED) != 0, "Motor At Top Speed",
                "Motor NOT At Top Speed");
    SMCMOP_Line((status & SMC_STATUS_ACCELERATING) != 0, "Motor Accerating (Or at top speed)",
                "Motor Decelerating (Or stopped)");
    SMCMOP_Line((status & SMC_STATUS_UNSOLICITED) != 0, "UnSolicited Update Mode",
                "Polled Update Mode");
    SMCMOP_Line((status & SMC_STATUS_GAIN_SET) != 0, "Motor Gain Has Been Set",
                "Motor Gain Has NOT Been Set");
    SMCMOP_Line((status & SMC_STATUS_DIRECTION_SET) != 0, "Direction Mode Has Been Set",
                "Direction Mode Has NOT Been Set");
    if ((status & SMC_STATUS_ERROR) != 0) {
        // The four-bit code at SMC_STATUS_ERROR_SHIFT is printed zero-padded to two digits after a
        // fixed prefix number.
        MON_Printf("STP ERROR:  %2u%.2u\n", 56u, (status >> SMC_STATUS_ERROR_SHIFT) & 0xF);
    } else {
        MON_Print("No Error\n");
    }
    // Follow mode takes precedence over host velocity mode. The absolute or relative line is
    // printed only when neither bit is set.
    if ((status & SMC_STATUS_FOLLOW) != 0) {
        MON_Print("Trajectory Follow Mode\n");
    } else if ((status & SMC_STATUS_HOST_VELOCITY) != 0) {
        MON_Print("Host Velocity Control Mode\n");
    } else {
        SMCMOP_Line((status & SMC_STATUS_ABSOLUTE) != 0, "Normal Absolute Mode",
                    "Normal Relative Mode");
    }
    return 0;
}

// ---- Queries ----

// One parameter of "query" / "queryr": keyword, parameter index (the real-unit
// index for "queryr"), its formats, and whether "queryr" reads it in real units.
struct SmcQueryRow {
    // Subcommand keyword that selects this row.
    const char* keyword;
    // Parameter index for SMC_RegisterRead.
    u16 parameter;
    // Index for SMC_RegisterReadUnits; it differs from parameter only in the steps row (13 instead
    // of 4).
    u16 units_parameter;
    // Format used when a single keyword is queried in steps.
    const char* one;
    // Format used for each row when every row is listed in steps.
    const char* all;
    // Format used for every queryr output, including raw reads of rows not kept in units.
    const char* units;
    u8 kind; // 0 unsigned, 1 signed, 2 gain (thousandths)
    // When false, queryr reads the raw value and prints it with the units format.
    bool in_units;
};

// clang-format off
constexpr SmcQueryRow SMCMOP_QUERY[] = {
    {"vel",      0,  0,  "Velocity = %lu\n",                    "Velocity                    = %u\n",                     "Velocity                    = %y\n",                     0, true},
    {"accel",    1,  1,  "Acceleration = %lu\n",                "Acceleration                = %lu\n",                    "Acceleration                = %y\n",                     0, true},
    {"micro",    2,  2,  "Micro Step Rate = %u\n",              "Micro Step Rate             = %u (microsteps/step)\n",   "Micro Step Rate             = %u (microsteps/step)\n",   0, false},
    {"vmax",     3,  3,  "Maximum Velocity = %u\n",             "Maximum Velocity            = %u\n",                     "Maximum Velocity            = %y\n",                     0, true},
    {"steps",    4,  13, "Number of Steps = %lu\n",             "Number of Steps             = %lu\n",                    "Distance                    = %y\n",                     0, true},
    {"pos",      5,  5,  "Motor Position = %ld\n",              "Motor Position              = %ld\n",                    "Motor Position              = %y\n",                     1, true},
    {"tarpos",   6,  6,  "Target Position = %ld\n",             "Target Position             = %ld\n",                    "Target Position             = %y\n",                     1, true},
    {"curmove",  7,  7,  "Current Trajectory Movement = %u\n",  "Current Trajectory Movement = %u\n",                     "Current Trajectory Movement = %u\n",                     0, false},
    {"lastmove", 8,  8,  "Last Valid Movement = %u\n",          "Last Valid Movement         = %u\n",                     "Last Valid Movement         = %u\n",                     0, false},
    {"sensor",   9,  9,  "Alternate Sensor Mask = 0x%.2X\n",    "Alternate Sensor Mask       = 0x%.2X\n",                 "Alternate Sensor Mask       = 0x%.2X\n",                 0, false},
    {"gain",     10, 10, "Output Gain = %y\n",                  "Output Gain                 = %y\n",                     "Output Gain                 = %y\n",                     2, false},
};
// clang-format on

// Prints one value with a format of either width (%l reads a long).
void SMCMOP_Value(const char* format, u32 value, bool is_signed) {
    // A "%l" in the format means a long-sized argument, so "Velocity = %lu" gets an unsigned long;
    // formats without it get the u32 as is.
    if (std::strstr(format, "%l") != nullptr) {
        if (is_signed) {
            // Sign extension goes through s32 first, so 0xFFFFFFFF prints as -1.
            MON_Printf(format, static_cast<long>(static_cast<s32>(value)));
        } else {
            MON_Printf(format, static_cast<unsigned long>(value));
        }
    } else {
        MON_Printf(format, value);
    }
}

void SMCMOP_QueryOne(const SmcMotorHandle* h, const SmcQueryRow& row, bool all, bool units) {
    // Real-unit reads happen only for queryr rows marked in_units. Their value goes out as
    // thousandths for %y, so 2.5 prints from 2500.
    if (units && row.in_units) {
        double value = 0;
        const u16 status = SMC_RegisterReadUnits(h, row.units_parameter, &value);
        if (status != 0) {
            SMCMOP_ErrorPrint(status);
        } else {
            MON_Printf(row.units, SMCMOP_Thousandths(value));
        }
        return;
    }
    u32 value = 0;
    const u16 status = SMC_RegisterRead(h, row.parameter, &value);
    if (status != 0) {
        SMCMOP_ErrorPrint(status);
        return;
    }
    // The units format wins over the all format, which wins over the single-query format.
    const char* format = units ? row.units : all ? row.all : row.one;
    SMCMOP_Value(format, value, row.kind == 1);
}

void SMCMOP_Query(bool units) {
    SmcMotorHandle h = 0;
    if (!SMCMOP_Motor(&h)) {
        return;
    }
    const char* keyword = SMCMOP_LastKeyword();
    // With no keyword, the last token is "query" or "queryr" itself, and that lists every row just
    // as "all" does.
    const bool all = std::strcmp(keyword, "all") == 0 || std::strcmp(keyword, "query") == 0 ||
                     std::strcmp(keyword, "queryr") == 0;
    for (const SmcQueryRow& row : SMCMOP_QUERY) {
        // Under queryr, "distance" selects the steps row because it is the only row with
        // units_parameter 13.
        const bool selected =
            all || std::strcmp(keyword, row.keyword) == 0 ||
            (units && row.units_parameter == 13 && std::strcmp(keyword, "distance") == 0);
        if (selected) {
            SMCMOP_QueryOne(&h, row, all, units);
        }
    }
    // Steps per real unit has no table row. It is printed after the rows, for queryr only, when
    // everything is listed or it was asked for.
    if (units && (all || std::strcmp(keyword, "stepsperunit") == 0)) {
        double value = 0;
        SMC_RegisterReadUnits(&h, 12, &value);
        MON_Printf("Steps per real unit         = %y\n", SMCMOP_Thousandths(value));
    }
}

u16 SMCMOP_QuerySteps(MopCmdContext) {
    SMCMOP_Query(false);
    return 0;
}

u16 SMCMOP_QueryUnits(MopCmdContext) {
    SMCMOP_Query(true);
    return 0;
}

// ---- Position and trajectory ----

u16 SMCMOP_Position(MopCmdContext) {
    SmcMotorHandle h = 0;
    if (!SMCMOP_Motor(&h)) {
        return 0;
    }
    s32 position = 0;
    u16 status = 0;
    // When a new position is given, the value written is echoed in the same line a read prints.
    if (MOP_ArgPresent("newPosition")) {
        position = SMCMOP_SignedArg("newPosition");
        status = SMC_PositionSet(&h, position);
    } else {
        status = SMC_PositionGet(&h, &position);
    }
    if (status != 0) {
        SMCMOP_ErrorPrint(status);
    } else {
        MON_Printf("Motor Position = %ld\n", static_cast<long>(position));
    }
    return 0;
}

u16 SMCMOP_PositionUnits(MopCmdContext) {
    SmcMotorHandle h = 0;
    if (!SMCMOP_Motor(&h)) {
        return 0;
    }
    if (MOP_ArgPresent("newPosition")) {
        // Setting prints a fixed confirmation instead of echoing the position.
        return SMCMOP_Result(SMC_PositionSetUnits(&h, SMCMOP_UnitsArg("newPosition")),
                             "Motor Position written\n");
    }
    double position = 0;
    const u16 status = SMC_PositionGetUnits(&h, &position);
    if (status != 0) {
        SMCMOP_ErrorPrint(status);
    } else {
        // Printed in thousandths for %y: 12.3456 gives 12345.
        MON_Printf("Motor Position = %y\n", SMCMOP_Thousandths(position));
    }
    return 0;
}

u16 SMCMOP_TrajectoryReset(MopCmdContext) {
    // Both "traj reset" and "trajr reset" land here. A trailing "zero" passes true and also
    // changes the success text.
    if (std::strcmp(SMCMOP_LastKeyword(), "zero") == 0) {
        return SMCMOP_Do([](const SmcMotorHandle* h) { return SMC_TrajectoryReset(h, true); },
                         "Trajectory Queue reset (zeroed)\n");
    }
    return SMCMOP_Do([](const SmcMotorHandle* h) { return SMC_TrajectoryReset(h, false); },
                     "Trajectory Queue reset\n");
}

u16 SMCMOP_Trajectory(MopCmdContext) {
    SmcMotorHandle h = 0;
    if (!SMCMOP_Motor(&h)) {
        return 0;
    }
    // Cut to 16 bits to match its MOP_UNSIGNED_16 argument.
    const u16 entry = static_cast<u16>(SMCMOP_Arg("address"));
    // Steps sits below acceleration in the command tree, so a given acceleration means a write and
    // an omitted one means a read of that entry.
    if (MOP_ArgPresent("acceleration")) {
        return SMCMOP_Result(
            SMC_TrajectoryWrite(&h, entry, SMCMOP_SignedArg("acceleration"), SMCMOP_Arg("steps")),
            "Trajectory Queue written\n");
    }
    s32 acceleration = 0;
    u32 steps = 0;
    const u16 status = SMC_TrajectoryRead(&h, entry, &acceleration, &steps);
    if (status != 0) {
        SMCMOP_ErrorPrint(status);
        return 0;
    }
    MON_Printf("Trajectory Queue @ Address %lu\n", static_cast<unsigned long>(entry));
    MON_Printf("Acceleration =    %ld\n", static_cast<long>(acceleration));
    MON_Printf("Number of steps = %lu\n", static_cast<unsigned long>(steps));
    return 0;
}

u16 SMCMOP_TrajectoryUnits(MopCmdContext) {
    SmcMotorHandle h = 0;
    if (!SMCMOP_Motor(&h)) {
        return 0;
    }
    const u16 entry = static_cast<u16>(SMCMOP_Arg("address"));
    if (MOP_ArgPresent("acceleration")) {
        // Acceleration and distance are both scaled from raw thousandths before the write.
        return SMCMOP_Result(SMC_TrajectoryWriteUnits(&h, entry, SMCMOP_UnitsArg("acceleration"),
                                                      SMCMOP_UnitsArg("distance")),
                             "Trajectory Queue written\n");
    }
    double acceleration = 0;
    double distance = 0;
    const u16 status = SMC_TrajectoryReadUnits(&h, entry, &acceleration, &distance);
    if (status != 0) {
        SMCMOP_ErrorPrint(status);
        return 0;
    }
    MON_Printf("Trajectory Queue @ Address %lu\n", static_cast<unsigned long>(entry));
    // Read values go back to thousandths for %y.
    MON_Printf("Acceleration =    %y\n", SMCMOP_Thousandths(acceleration));
    MON_Printf("Distance =        %y\n", SMCMOP_Thousandths(distance));
    return 0;
}

// ---- Settings ----

u16 SMCMOP_Current(MopCmdContext) {
    SmcMotorHandle h = 0;
    if (!SMCMOP_Motor(&h)) {
        return 0;
    }
    // Sets from the SMCMOP_CURRENTS keyword values 0 to 2; otherwise the current field of the
    // status word is shown.
    if (MOP_ArgPresent("zero|half|full")) {
        return SMCMOP_Result(SMC_CurrentSet(&h, static_cast<u8>(SMCMOP_Arg("zero|half|full"))),
                             "Current Set\n");
    }
    static const char* const texts[] = {"Current:  Zero\n", "Current:  Half\n", "Current:  Full\n",
                                        "Current:  ????\n"};
    u32 status = 0;
    const u16 result = SMC_MotorStatusRead(&h, &status);
    if (result != 0) {
        SMCMOP_ErrorPrint(result);
    } else {
        MON_Print(texts[(status >> SMC_STATUS_CURRENT_SHIFT) & 3]);
    }
    return 0;
}

// A parameter read printed with one format, or its error.
void SMCMOP_ParameterPrint(const SmcMotorHandle* h, u16 parameter, const char* format) {
    u32 value = 0;
    const u16 status = SMC_RegisterRead(h, parameter, &value);
    if (status != 0) {
        SMCMOP_ErrorPrint(status);
    } else {
        SMCMOP_Value(format, value, false);
    }
}

u16 SMCMOP_Micro(MopCmdContext) {
    SmcMotorHandle h = 0;
    if (!SMCMOP_Motor(&h)) {
        return 0;
    }
    if (MOP_ArgPresent("microstepRate")) {
        return SMCMOP_Result(SMC_MicroStepSet(&h, static_cast<u8>(SMCMOP_Arg("microstepRate"))),
                             "Micro Step Rate written\n");
    }
    // Parameter 2 is the micro step rate, the same index the query table uses for "micro".
    SMCMOP_ParameterPrint(&h, 2, "Micro Step Rate = %lu\n");
    return 0;
}

u16 SMCMOP_Gain(MopCmdContext) {
    SmcMotorHandle h = 0;
    if (!SMCMOP_Motor(&h)) {
        return 0;
    }
    if (MOP_ArgPresent("outputGain")) {
        // The gain is passed unscaled, unlike with SMCMOP_UnitsArg, so the driver gets
        // thousandths, matching the gain kind in the query table.
        return SMCMOP_Result(SMC_GainSet(&h, SMCMOP_Arg("outputGain")), "Output gain written\n");
    }
    // Parameter 10 is the gain, printed with %y as thousandths.
    SMCMOP_ParameterPrint(&h, 10, "Output Gain = %y\n");
    return 0;
}

u16 SMCMOP_Sensor(MopCmdContext) {
    SmcMotorHandle h = 0;
    if (!SMCMOP_Motor(&h)) {
        return 0;
    }
    u32 mask = 0;
    u16 status = 0;
    const bool set = MOP_ArgPresent("sensorMask");
    if (set) {
        // The 16-bit mask holds the home mask in the high byte and the away mask in the low byte:
        // 0x0301 gives home 0x03 and away 0x01.
        mask = SMCMOP_Arg("sensorMask");
        status = SMC_SensorMaskSet(&h, mask);
    } else {
        status = SMC_RegisterRead(&h, 9, &mask);
    }
    if (status != 0) {
        SMCMOP_ErrorPrint(status);
        return 0;
    }
    // Written and read masks are split the same way; only the header text differs.
    MON_Printf(set ? "Sensor Mask Written - Home Mask:  0x%.2lX\n"
                   : "Alternate Sensor Mask - Home Mask:  0x%.2lX\n",
               static_cast<unsigned long>((mask >> 8) & 0xFF));
    MON_Printf(set ? "                      Away Mask:  0x%.2lX\n"
                   : "                        Away Mask:  0x%.2lX\n",
               static_cast<unsigned long>(mask & 0xFF));
    return 0;
}

u16 SMCMOP_SensorInvert(MopCmdContext) {
    SmcMotorHandle h = 0;
    if (!SMCMOP_Motor(&h)) {
        return 0;
    }
    if (MOP_ArgPresent("sensorInvMask")) {
        return SMCMOP_Result(
            SMC_SensorInvertMaskSet(&h, static_cast<u16>(SMCMOP_Arg("sensorInvMask"))),
            "Alternate Sensor Invert Mask Written\n");
    }
    // Parameter 11 is the invert mask, set as a 16-bit value above.
    SMCMOP_ParameterPrint(&h, 11, "Alternate Sensor Invert Mask = 0x%.2lX\n");
    return 0;
}

u16 SMCMOP_DirectionMode(MopCmdContext) {
    SmcMotorHandle h = 0;
    if (!SMCMOP_Motor(&h)) {
        return 0;
    }
    if (MOP_ArgPresent("homeccw|homecw")) {
        // Keyword value 0 is homeccw and 1 is homecw, as in SMCMOP_DIRECTION_MODES.
        return SMCMOP_Result(SMC_DirectionModeSet(&h, SMCMOP_Arg("homeccw|homecw")),
                             "Direction mode set\n");
    }
    u32 status = 0;
    // The mode is read back from the direction bit of the status word, not from a parameter.
    const u16 result = SMC_MotorStatusRead(&h, &status);
    if (result != 0) {
        SMCMOP_ErrorPrint(result);
        return 0;
    }
    MON_Printf("  %s\n", SMCMOP_HomeClockwise(status)
                             ? "HOME = Clock-Wise\nAWAY = Counter Clock-Wise\n"
                             : "HOME = Counter Clock-Wise\nAWAY = Clock-Wise\n");
    return 0;
}

u16 SMCMOP_StepsPerUnit(MopCmdContext) {
    SmcMotorHandle h = 0;
    if (!SMCMOP_Motor(&h)) {
        return 0;
    }
    if (MOP_ArgPresent("stepsPerRealUnit")) {
        return SMCMOP_Result(SMC_StepsPerUnitSet(&h, SMCMOP_UnitsArg("stepsPerRealUnit")),
                             "Steps per real unit written\n");
    }
    double value = 0;
    // Parameter 12, read in real units, is steps per real unit, the same index SMCMOP_Query uses.
    const u16 status = SMC_RegisterReadUnits(&h, 12, &value);
    if (status != 0) {
        SMCMOP_ErrorPrint(status);
    } else {
        MON_Printf("Steps per real unit = %y\n", SMCMOP_Thousandths(value));
    }
    return 0;
}

u16 SMCMOP_HardwareReset(MopCmdContext) {
    return SMCMOP_Do([](const SmcMotorHandle* h) -> u16 { return SMC_HardwareReset(h); },
                     "Remote stepper hardware reset\n");
}

u16 SMCMOP_Unreserve(MopCmdContext) {
    return SMCMOP_Do([](const SmcMotorHandle* h) -> u16 { return SMC_MotorReleaseMark(h); },
                     "Motor UnReserved\n");
}

u16 SMCMOP_Init(MopCmdContext) {
    return SMCMOP_Do([](const SmcMotorHandle* h) -> u16 { return SMC_MotorInitialize(h); },
                     "Motor Initialized\n");
}

// ---- The block ----

constexpr MopArgKeyword SMCMOP_DIRECTIONS[] = {
    {"home", "Towards home", 0},
    {"away", "Away from home", 1},
};
// The start current has no zero choice; half and full keep the values 1 and 2 from
// SMCMOP_CURRENTS.
constexpr MopArgKeyword SMCMOP_START_CURRENTS[] = {
    {"half", "Half current", 1},
    {"full", "Full current", 2},
};
// These values are what SMCMOP_Arg returns for the "zero|half|full" argument.
constexpr MopArgKeyword SMCMOP_CURRENTS[] = {
    {"zero", "Zero current", 0},
    {"half", "Half current", 1},
    {"full", "Full current", 2},
};
// 0 and 1 here match the direction bit that SMCMOP_HomeClockwise reads back.
constexpr MopArgKeyword SMCMOP_DIRECTION_MODES[] = {
    {"homeccw", "Home is counter clock-wise", 0},
    {"homecw", "Home is clock-wise", 1},
};
// Binds each keyword list to the argument name used in the command table.
constexpr MopArgDescriptor SMCMOP_DIRECTION = MOP_KEYWORD_LIST("direction", SMCMOP_DIRECTIONS);
constexpr MopArgDescriptor SMCMOP_START_CURRENT =
    MOP_KEYWORD_LIST("start current", SMCMOP_START_CURRENTS);
constexpr MopArgDescriptor SMCMOP_CURRENT = MOP_KEYWORD_LIST("current", SMCMOP_CURRENTS);
constexpr MopArgDescriptor SMCMOP_DIRECTION_MODE =
    MOP_KEYWORD_LIST("direction mode", SMCMOP_DIRECTION_MODES);

// Shorthand for the access field shared by every record of the command table.
constexpr u8 F = MOP_ACCESS_FIELD;
// Marks a record as optional, so its parent's handler also runs when the record is omitted.
constexpr u8 OPT = MOP_OPTIONAL;

// clang-format off
const MopCmdNode SMCMOP_COMMANDS[] = {
    MOP_KEY(1, "smc", F, SMCMOP_List, "Display all motor info"),
    MOP_ARG(2,   "name", MOP_STRING, F, SMCMOP_Show, "Motor name"),
    MOP_KEY(3,     "move", F, nullptr, "Move to an absolute position in steps"),
    MOP_ARG(4,       "maximumVelocity", MOP_UNSIGNED_16, F, nullptr, "Maximum velocity (steps/s)"),
    MOP_ARG(5,         "acceleration", MOP_UNSIGNED_INTEGER, F, nullptr, "Acceleration (steps/s^2)"),
    MOP_ARG(6,           "position", MOP_INTEGER, F, SMCMOP_Move, "Position (steps)"),
    MOP_KEY(3,     "mover", F, nullptr, "Move to an absolute position using real units"),
    MOP_ARG(4,       "maximumVelocity", MOP_PSEUDO_FLOAT, F, nullptr, "Maximum velocity (units/s)"),
    MOP_ARG(5,         "acceleration", MOP_PSEUDO_FLOAT, F, nullptr, "Acceleration (units/s^2)"),
    MOP_ARG(6,           "position", MOP_PSEUDO_FLOAT, F, SMCMOP_MoveUnits, "Position (units)"),
    MOP_KEY(3,     "jog", F, nullptr, "Jog a relative number of steps"),
    MOP_ARG(4,       "maximumVelocity", MOP_UNSIGNED_16, F, nullptr, "Maximum velocity (steps/s)"),
    MOP_ARG(5,         "acceleration", MOP_UNSIGNED_INTEGER, F, nullptr, "Acceleration (steps/s^2)"),
    MOP_ARG(6,           "steps", MOP_INTEGER, F, SMCMOP_Jog, "Number of steps (steps)"),
    MOP_KEY(3,     "jogr", F, nullptr, "Jog a relative distance using real units"),
    MOP_ARG(4,       "maximumVelocity", MOP_PSEUDO_FLOAT, F, nullptr, "Maximum velocity (units/s)"),
    MOP_ARG(5,         "acceleration", MOP_PSEUDO_FLOAT, F, nullptr, "Acceleration (units/s^2)"),
    MOP_ARG(6,           "distance", MOP_PSEUDO_FLOAT, F, SMCMOP_JogUnits, "Distance (units)"),
    MOP_KEY(3,     "home", F, nullptr, "Home a motor"),
    MOP_ARG(4,       "velocity", MOP_UNSIGNED_16, F, SMCMOP_Home, "Velocity (steps/s)"),
    MOP_KEY(3,     "homer", F, nullptr, "Home a motor using real units"),
    MOP_ARG(4,       "velocity", MOP_PSEUDO_FLOAT, F, SMCMOP_HomeUnits, "Velocity (units/s)"),
    MOP_KEY(3,     "run", F, nullptr, "Run a motor at a given velocity"),
    MOP_ARG(4,       "velocity", MOP_INTEGER, F, SMCMOP_Run, "Velocity (steps/s)"),
    MOP_KEY(3,     "runr", F, nullptr, "Run a motor at a given velocity using real units"),
    MOP_ARG(4,       "velocity", MOP_PSEUDO_FLOAT, F, SMCMOP_RunUnits, "Velocity (units/s)"),
    MOP_KEY(3,     "udvel", F, nullptr, "Update (change) the motor velocity"),
    MOP_ARG(4,       "velocity", MOP_UNSIGNED_16, F, SMCMOP_VelocityUpdate, "Velocity (steps/s)"),
    MOP_KEY(3,     "udvelr", F, nullptr, "Update (change) the motor velocity using real units"),
    MOP_ARG(4,       "velocity", MOP_PSEUDO_FLOAT, F, SMCMOP_VelocityUpdateUnits, "Velocity (units/s)"),
    MOP_KEY(3,     "follow", F, nullptr, "Follow a pre-set trajectory"),
    MOP_ARG(4,       "maximumVelocity", MOP_UNSIGNED_16, F, nullptr, "Maximum velocity (steps/s)"),
    MOP_ARG(5,         "lastValid", MOP_UNSIGNED_16, F, nullptr, "Last valid trajectory point"),
    MOP_ARG(6,           "home|away", SMCMOP_DIRECTION, F, SMCMOP_Follow, "Direction (home or away)"),
    MOP_KEY(3,     "followr", F, nullptr, "Follow a pre-set trajectory using real units"),
    MOP_ARG(4,       "maximumVelocity", MOP_PSEUDO_FLOAT, F, nullptr, "Maximum velocity (units/s)"),
    MOP_ARG(5,         "lastValid", MOP_UNSIGNED_16, F, nullptr, "Last valid trajectory point"),
    MOP_ARG(6,           "home|away", SMCMOP_DIRECTION, F, SMCMOP_FollowUnits, "Direction (home or away)"),
    MOP_KEY(3,     "udlast", F, nullptr, "Update the last valid trajectory point"),
    MOP_ARG(4,       "lastValid", MOP_UNSIGNED_16, F, SMCMOP_LastValid, "Last valid trajectory point"),
    MOP_KEY(3,     "start", F, nullptr, "Start a motor 'move' command"),
    MOP_ARG(4,       "half|full", SMCMOP_START_CURRENT, F, SMCMOP_Start, "Starting current (half or full)"),
    MOP_ARG(5,         "timeout", MOP_UNSIGNED_INTEGER, F, SMCMOP_Start, "Move timeout (ms)", OPT),
    MOP_ARG(6,           "zero|half|full", SMCMOP_CURRENT, F, SMCMOP_Start, "Ending current (zero, half or full)", OPT),
    MOP_KEY(3,     "status", F, SMCMOP_Status, "Display motor status"),
    MOP_KEY(3,     "stop", F, SMCMOP_Stop, "Execute a controlled motor stop"),
    MOP_KEY(4,       "now", F, SMCMOP_Stop, "Execute an emergency motor stop", OPT),
    MOP_KEY(3,     "query", F, SMCMOP_QuerySteps, "Query one or all of the motor parameters"),
    MOP_KEY(4,       "vel", F, SMCMOP_QuerySteps, "Velocity", OPT),
    MOP_KEY(4,       "accel", F, SMCMOP_QuerySteps, "Acceleration", OPT),
    MOP_KEY(4,       "micro", F, SMCMOP_QuerySteps, "Micro step rate", OPT),
    MOP_KEY(4,       "vmax", F, SMCMOP_QuerySteps, "Maximum velocity", OPT),
    MOP_KEY(4,       "steps", F, SMCMOP_QuerySteps, "Number of steps", OPT),
    MOP_KEY(4,       "pos", F, SMCMOP_QuerySteps, "Motor position", OPT),
    MOP_KEY(4,       "tarpos", F, SMCMOP_QuerySteps, "Target position", OPT),
    MOP_KEY(4,       "curmove", F, SMCMOP_QuerySteps, "Current trajectory movement", OPT),
    MOP_KEY(4,       "lastmove", F, SMCMOP_QuerySteps, "Last valid movement", OPT),
    MOP_KEY(4,       "sensor", F, SMCMOP_QuerySteps, "Alternate sensor mask", OPT),
    MOP_KEY(4,       "gain", F, SMCMOP_QuerySteps, "Output gain", OPT),
    MOP_KEY(4,       "all", F, SMCMOP_QuerySteps, "All parameters", OPT),
    MOP_KEY(3,     "queryr", F, SMCMOP_QueryUnits, "Query one or all of the motor parameters (real units)"),
    MOP_KEY(4,       "vel", F, SMCMOP_QueryUnits, "Velocity", OPT),
    MOP_KEY(4,       "accel", F, SMCMOP_QueryUnits, "Acceleration", OPT),
    MOP_KEY(4,       "micro", F, SMCMOP_QueryUnits, "Micro step rate", OPT),
    MOP_KEY(4,       "vmax", F, SMCMOP_QueryUnits, "Maximum velocity", OPT),
    MOP_KEY(4,       "distance", F, SMCMOP_QueryUnits, "Distance", OPT),
    MOP_KEY(4,       "pos", F, SMCMOP_QueryUnits, "Motor position", OPT),
    MOP_KEY(4,       "tarpos", F, SMCMOP_QueryUnits, "Target position", OPT),
    MOP_KEY(4,       "curmove", F, SMCMOP_QueryUnits, "Current trajectory movement", OPT),
    MOP_KEY(4,       "lastmove", F, SMCMOP_QueryUnits, "Last valid movement", OPT),
    MOP_KEY(4,       "sensor", F, SMCMOP_QueryUnits, "Alternate sensor mask", OPT),
    MOP_KEY(4,       "stepsperunit", F, SMCMOP_QueryUnits, "Steps per real unit", OPT),
    MOP_KEY(4,       "gain", F, SMCMOP_QueryUnits, "Output gain", OPT),
    MOP_KEY(4,       "all", F, SMCMOP_QueryUnits, "All parameters", OPT),
    MOP_KEY(3,     "position", F, SMCMOP_Position, "Query the motor position"),
    MOP_ARG(4,       "newPosition", MOP_INTEGER, F, SMCMOP_Position, "New position (steps)", OPT),
    MOP_KEY(3,     "positionr", F, SMCMOP_PositionUnits, "Query the motor position in real units"),
    MOP_ARG(4,       "newPosition", MOP_PSEUDO_FLOAT, F, SMCMOP_PositionUnits, "New position (units)", OPT),
    MOP_KEY(3,     "traj", F, nullptr, "Set up or Query the trajectory queue"),
    MOP_KEY(4,       "reset", F, SMCMOP_TrajectoryReset, "Reset the trajectory queue"),
    MOP_KEY(5,         "zero", F, SMCMOP_TrajectoryReset, "Zero all trajectory entries", OPT),
    MOP_ARG(4,       "address", MOP_UNSIGNED_16, F, SMCMOP_Trajectory, "Trajectory queue address (0-15)"),
    MOP_ARG(5,         "acceleration", MOP_INTEGER, F, nullptr, "Acceleration (steps/s^2)", OPT),
    MOP_ARG(6,           "steps", MOP_UNSIGNED_INTEGER, F, SMCMOP_Trajectory, "Number of steps (steps)"),
    MOP_KEY(3,     "trajr", F, nullptr, "Set up the trajectory queue using real units"),
    MOP_KEY(4,       "reset", F, SMCMOP_TrajectoryReset, "Reset the trajectory queue"),
    MOP_KEY(5,         "zero", F, SMCMOP_TrajectoryReset, "Zero all trajectory entries", OPT),
    MOP_ARG(4,       "address", MOP_UNSIGNED_16, F, SMCMOP_TrajectoryUnits, "Trajectory queue address (0-15)"),
    MOP_ARG(5,         "acceleration", MOP_PSEUDO_FLOAT, F, nullptr, "Acceleration (units/s^2)", OPT),
    MOP_ARG(6,           "distance", MOP_PSEUDO_FLOAT, F, SMCMOP_TrajectoryUnits, "Distance (units)"),
    MOP_KEY(3,     "current", F, SMCMOP_Current, "Query the motor current"),
    MOP_ARG(4,       "zero|half|full", SMCMOP_CURRENT, F, SMCMOP_Current, "Motor current (zero, half or full)", OPT),
    MOP_KEY(3,     "micro", F, SMCMOP_Micro, "Query the microstep rate"),
    MOP_ARG(4,       "microstepRate", MOP_UNSIGNED_8, F, SMCMOP_Micro, "Microstep rate (usteps/step)", OPT),
    MOP_KEY(3,     "gain", F, SMCMOP_Gain, "Query the output gain"),
    MOP_ARG(4,       "outputGain", MOP_PSEUDO_FLOAT, F, SMCMOP_Gain, "Output gain (amps)", OPT),
    MOP_KEY(3,     "sensor", F, SMCMOP_Sensor, "Query the alternate sensor mask"),
    MOP_ARG(4,       "sensorMask", MOP_HEXADECIMAL, F, SMCMOP_Sensor, "Alternate sensor mask (home mask, away mask)", OPT),
    MOP_KEY(3,     "sensorinv", F, SMCMOP_SensorInvert, "Query the alternate sensor invert mask"),
    MOP_ARG(4,       "sensorInvMask", MOP_HEXADECIMAL_16, F, SMCMOP_SensorInvert, "Alternate sensor invert mask", OPT),
    MOP_KEY(3,     "dirmode", F, SMCMOP_DirectionMode, "Query the motor direction mode"),
    MOP_ARG(4,       "homeccw|homecw", SMCMOP_DIRECTION_MODE, F, SMCMOP_DirectionMode, "Direction mode (homeccw or homecw)", OPT),
    MOP_KEY(3,     "stepsperunit", F, SMCMOP_StepsPerUnit, "Query the number of steps per real unit"),
    MOP_ARG(4,       "stepsPerRealUnit", MOP_PSEUDO_FLOAT, F, SMCMOP_StepsPerUnit, "Steps per real unit (steps/unit)", OPT),
    MOP_KEY(3,     "hwreset", F, SMCMOP_HardwareReset, "Reset the motor hardware"),
    MOP_KEY(3,     "unreserve", F, SMCMOP_Unreserve, "Unreserve the specified motor"),
    MOP_KEY(3,     "init", F, SMCMOP_Init, "Initialize the specified motor"),
};
// clang-format on

static_assert(sizeof SMCMOP_COMMANDS / sizeof SMCMOP_COMMANDS[0] == 107,
              "the stepper console block holds 107 records");

} // namespace

// Prints the error line used by every handler and by answer callbacks.
void SMCMOP_ErrorPrint(u16 code) {
    u16 resolved = code;
    uword words[ERR_ARG_WORDS] = {};
    // ERR_ParamErrorGet may replace the code and fill the argument words for the text's format
    // specifiers such as [%s].
    ERR_ParamErrorGet(&resolved, words);
    const char* description = nullptr;
    // When the code has a description, the text is printed as a format with the stored words;
    // otherwise only the code is printed.
    if (ERR_ErrorStringGet(resolved, &description) == 0 && description != nullptr) {
        MON_Printf("ERROR %u: ", resolved);
        MON_PrintfArgs(description, words);
        MON_Print("\n");
    } else {
        MON_Printf("ERROR %u\n", resolved);
    }
}

void SMCMOP_Initialize() {
    // The table is passed with its size in bytes, not its record count.
    MOP_NodesRegister(SMCMOP_COMMANDS, sizeof SMCMOP_COMMANDS);
}
