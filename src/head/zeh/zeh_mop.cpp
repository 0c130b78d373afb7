// The "zeh" console: one command per head API operation. Each handler
// begins its command, reads its arguments, calls the operation with the
// requester as the user data and completes at once when the call fails (or
// the operation answers at once); otherwise the operation's completion
// prints the results and completes the command, from a head task.

#include <cstring>

#include "framework/mop/mop.h"
#include "head/zeh/zeh.h"

namespace {

// Passed to MOP_CommandBegin, through ZEHMOP_Begin, for every "zeh" command.
constexpr u16 ZEHMOP_TIMEOUT = 30;
// Output class of every line the console prints.
constexpr u16 ZEHMOP_CLASS = 2;
// Access level given to every node of the command block below.
constexpr u8 D = MOP_ACCESS_DEVELOPER;
// A media specifier typed at the console, with its zero.
constexpr u16 ZEHMOP_SPECIFIER_SIZE = 128;
// The remembered media data block.
constexpr u16 ZEHMOP_BLOCK_MAX = 516;
// Bytes shown per printed line of a media data block. ZEHMOP_BlockPrint sizes its line buffer from
// it.
constexpr u16 ZEHMOP_BYTES_PER_LINE = 8;
// The property text buffer, shared by property read and write.
constexpr u16 ZEHMOP_PROPERTY_SIZE = 20;
// Completion status for arguments refused before the head is asked: an oversized specifier or
// property value, an index of 0, a bad pattern count, or a block write with no block kept.
constexpr u16 ZEHMOP_ERR_PARAMETER = 44525;
// Completion status for a block read whose answer does not fit the remembered buffer, or whose
// data is missing while its length is not zero.
constexpr u16 ZEHMOP_ERR_BLOCK_FORMAT = 44542;

// State kept between console commands. There is one instance, so each kept block read replaces the
// block that an earlier one left.
struct ZehMop {
    // The block of the last "zeh media block read", for "zeh media block write".
    bool block_valid;
    // Zero-terminated specifier of the remembered block, cut to 127 characters if the answer's is
    // longer.
    char block_specifier[ZEHMOP_SPECIFIER_SIZE];
    // The remembered bytes. Only the first block_length of them are meaningful.
    u8 block[ZEHMOP_BLOCK_MAX];
    // Never above ZEHMOP_BLOCK_MAX. Set together with block_valid when a block is kept.
    u16 block_length;
    // Cleared before a property read and filled with the value before a property write. Passed to
    // the head API as the buffer of either request.
    char property[ZEHMOP_PROPERTY_SIZE];
};

// Zero-initialized as a namespace-scope object, so block_valid starts false and a block write
// before any read is refused.
ZehMop g_zehmop;

// ---- Argument keywords --------------------------------------------------------------------------

// clang-format off
constexpr MopArgKeyword ZEHMOP_HEAD_MODES[] = {
    {"binary",   "Binary mode",   ZEH_MODE_BINARY},
    {"recover",  "Recover mode",  ZEH_MODE_RECOVER},
    {"program",  "Program mode",  ZEH_MODE_PROGRAM},
    {"simulate", "Simulate mode", ZEH_MODE_SIMULATE},
    {"disable",  "Disable mode",  ZEH_MODE_DISABLE},
};
// Each entry gives a keyword, its help text and the value that the handler reads back and passes
// to the head API. The type is optional for "zeh head mode".
constexpr MopArgKeyword ZEHMOP_HEAD_TYPES[] = {
    {"calvex 1.0",  "Calvex 1.0 head",  ZEH_TYPE_CALVEX_10},
    {"calvex 1.7x", "Calvex 1.7x head", ZEH_TYPE_CALVEX_17X},
    {"adx",         "Adx head",         ZEH_TYPE_ADX},
    {"calvex 2",    "Calvex 2 head",    ZEH_TYPE_CALVEX_2},
};
// A single keyword, so "zeh head command" accepts only "standby".
constexpr MopArgKeyword ZEHMOP_HEAD_COMMANDS[] = {
    {"standby", "Standby", ZEH_HCOMMAND_STANDBY},
};
// Read by ZEHMOP_PlotCommand and passed unchanged to ZEHAPI_PlotCommand, whose completion only
// reports a status.
constexpr MopArgKeyword ZEHMOP_PLOT_COMMANDS[] = {
    {"init",    "Init",    ZEH_PLOT_INIT},
    {"start",   "Start",   ZEH_PLOT_START},
    {"pause",   "Pause",   ZEH_PLOT_PAUSE},
    {"restart", "Restart", ZEH_PLOT_RESTART},
    {"stop",    "Stop",    ZEH_PLOT_STOP},
    {"abort",   "Abort",   ZEH_PLOT_ABORT},
};
// Used only by "zeh write laser mode". The focus laser has its own two-entry table below, although
// both commands read an argument named "laser mode".
constexpr MopArgKeyword ZEHMOP_LASER_MODES[] = {
    {"on",      "On",      ZEH_LASER_ON},
    {"idle",    "Idle",    ZEH_LASER_IDLE},
    {"standby", "Standby", ZEH_LASER_STANDBY},
    {"off",     "Off",     ZEH_LASER_OFF},
};
// The four "seq" keywords contain a space and select the ZEH_FOCUS_STARTUP_SEQ values.
constexpr MopArgKeyword ZEHMOP_FOCUS_MODES[] = {
    {"init",   "Init",       ZEH_FOCUS_INIT},
    {"learn",  "Learn",      ZEH_FOCUS_LEARN},
    {"adjust", "Adjust",     ZEH_FOCUS_ADJUST},
    {"hold",   "Hold",       ZEH_FOCUS_HOLD},
    {"on",     "On",         ZEH_FOCUS_ON},
    {"off",    "Off",        ZEH_FOCUS_OFF},
    {"seq 0",  "Sequence 0", ZEH_FOCUS_STARTUP_SEQ0},
    {"seq 1",  "Sequence 1", ZEH_FOCUS_STARTUP_SEQ1},
    {"seq 2",  "Sequence 2", ZEH_FOCUS_STARTUP_SEQ2},
    {"seq 3",  "Sequence 3", ZEH_FOCUS_STARTUP_SEQ3},
};
// Only on and off. The node under "zeh focus laser" uses this table, not the write laser's.
constexpr MopArgKeyword ZEHMOP_FOCUS_LASER_MODES[] = {
    {"on",  "On",  ZEH_FOCUS_LASER_ON},
    {"off", "Off", ZEH_FOCUS_LASER_OFF},
};
// Read by "zeh edge mode". The result of detection is shown separately by "zeh edge info".
constexpr MopArgKeyword ZEHMOP_EDGE_MODES[] = {
    {"standard",    "Standard",    ZEH_EDGE_STANDARD},
    {"featureless", "Featureless", ZEH_EDGE_FEATURELESS},
    {"off",         "Off",         ZEH_EDGE_OFF},
};
// "zeh shutter control" takes one keyword from this table and then one from the next, type first
// and action second.
constexpr MopArgKeyword ZEHMOP_SHUTTER_TYPES[] = {
    {"internal", "Internal shutter", ZEH_SHUTTER_INTERNAL},
    {"external", "External shutter", ZEH_SHUTTER_EXTERNAL},
};
constexpr MopArgKeyword ZEHMOP_SHUTTER_CONTROLS[] = {
    {"open",  "Open",  ZEH_SHUTTER_OPEN},
    {"close", "Close", ZEH_SHUTTER_CLOSE},
};
// For "zeh test data mode". The counters it affects are shown by "zeh test data state".
constexpr MopArgKeyword ZEHMOP_DATA_MODES[] = {
    {"enable",  "Enable",  ZEH_DATA_ENABLE},
    {"disable", "Disable", ZEH_DATA_DISABLE},
};
// Read by "zeh setup head position", whose completion prints the position state and its three
// signed readings.
constexpr MopArgKeyword ZEHMOP_POSITION_MODES[] = {
    {"automatic",   "Automatic",   ZEH_POSITION_AUTOMATIC},
    {"manual on",   "Manual On",   ZEH_POSITION_MANUAL_ON},
    {"manual off",  "Manual Off",  ZEH_POSITION_MANUAL_OFF},
    {"install on",  "Install On",  ZEH_POSITION_INSTALL_ON},
    {"install off", "Install Off", ZEH_POSITION_INSTALL_OFF},
};
// The values are indices into the LOGS table of ZEHMOP_Log, so the order here must match that
// table. For example, "plots" is 0 and calls ZEHAPI_LogPlot, and "fedges" is 4 and calls
// ZEHAPI_LogFailedEdgeDetect.
constexpr MopArgKeyword ZEHMOP_LOGS[] = {
    {"plots",   "Plots",                0},
    {"fplots",  "Failed plots",         1},
    {"retrace", "Retraces",             2},
    {"edges",   "Edge detects",         3},
    {"fedges",  "Failed edge detects",  4},
};
// clang-format on

constexpr MopArgDescriptor ZEHMOP_HEAD_MODE = MOP_KEYWORD_LIST("head mode", ZEHMOP_HEAD_MODES);
// "head type" is optional in the command block. ZEHMOP_HeadMode falls back to
// ZEH_TYPE_NOT_APPLICABLE when no type is typed.
constexpr MopArgDescriptor ZEHMOP_HEAD_TYPE = MOP_KEYWORD_LIST("head type", ZEHMOP_HEAD_TYPES);
constexpr MopArgDescriptor ZEHMOP_HEAD_COMMAND =
    MOP_KEYWORD_LIST("head command", ZEHMOP_HEAD_COMMANDS);
constexpr MopArgDescriptor ZEHMOP_PLOT_COMMAND =
    MOP_KEYWORD_LIST("plot command", ZEHMOP_PLOT_COMMANDS);
constexpr MopArgDescriptor ZEHMOP_LASER_MODE = MOP_KEYWORD_LIST("laser mode", ZEHMOP_LASER_MODES);
constexpr MopArgDescriptor ZEHMOP_FOCUS_MODE = MOP_KEYWORD_LIST("focus mode", ZEHMOP_FOCUS_MODES);
// This descriptor and ZEHMOP_LASER_MODE are both named "laser mode". The node under "zeh focus
// laser" uses this one and the node under "zeh write laser mode" uses the other.
constexpr MopArgDescriptor ZEHMOP_FOCUS_LASER =
    MOP_KEYWORD_LIST("focus laser", ZEHMOP_FOCUS_LASER_MODES);
constexpr MopArgDescriptor ZEHMOP_EDGE_MODE = MOP_KEYWORD_LIST("edge mode", ZEHMOP_EDGE_MODES);
constexpr MopArgDescriptor ZEHMOP_SHUTTER_TYPE =
    MOP_KEYWORD_LIST("shutter type", ZEHMOP_SHUTTER_TYPES);
constexpr MopArgDescriptor ZEHMOP_SHUTTER_CONTROL =
    MOP_KEYWORD_LIST("shutter control", ZEHMOP_SHUTTER_CONTROLS);
constexpr MopArgDescriptor ZEHMOP_DATA_MODE = MOP_KEYWORD_LIST("data mode", ZEHMOP_DATA_MODES);
constexpr MopArgDescriptor ZEHMOP_POSITION_MODE =
    MOP_KEYWORD_LIST("position mode", ZEHMOP_POSITION_MODES);
// The node that uses this descriptor is named "parameter", and ZEHMOP_Log reads the argument by
// that name.
constexpr MopArgDescriptor ZEHMOP_LOG = MOP_KEYWORD_LIST("log", ZEHMOP_LOGS);

// ---- Helpers ------------------------------------------------------------------------------------

MopCmdContext ZEHMOP_Context(uword user) {
    // The command context travels through the head API as its user word. This undoes ZEHMOP_User,
    // so each completion finds the command it belongs to.
    return static_cast<MopCmdContext>(user);
}

uword ZEHMOP_User(MopCmdContext context) {
    // Inverse of ZEHMOP_Context. The context is stored in the user word and cast back on
    // completion.
    return static_cast<uword>(context);
}

u32 ZEHMOP_Arg(const char* name) {
    // Starts at 0 so the result is defined. The argument word is then narrowed to 32 bits for the
    // API.
    uword value = 0;
    MOP_ArgGet(name, &value);
    return static_cast<u32>(value);
}

// A call that did not start its operation completes the command at once.
u16 ZEHMOP_Started(MopCmdContext context, u16 status) {
    // Status 0 means the operation has started and its completion will end the command, so the
    // handler returns 0 and leaves the command open. Any other status ends the command here with
    // that status.
    return status != 0 ? MOP_CommandComplete(context, status) : 0;
}

// The generic completion.
void ZEHMOP_Done(u16 status, uword user) {
    // Used by operations that answer with only a status. It ends the command with whatever status
    // the head answered.
    MOP_CommandComplete(ZEHMOP_Context(user), status);
}

void ZEHMOP_Begin(MopCmdContext context, const char* command) {
    // Every handler calls this first, before reading arguments, so a command refused for a bad
    // argument is still begun and then completed.
    MOP_CommandBegin(context, command, ZEHMOP_TIMEOUT, 0);
}

// The specifier argument with every "|" turned into "/"; false when it
// does not fit the buffer.
bool ZEHMOP_Specifier(char* buffer) {
    // Receives the string argument's address as a word.
    uword text = 0;
    MOP_ArgGet("media specifier", &text);
    const char* typed = reinterpret_cast<const char*>(text);
    // Counting stops at 128. A length of 128 means no terminator was found in the first 128
    // characters, so the text and its zero would not fit the caller's buffer.
    const std::size_t length = strnlen(typed, ZEHMOP_SPECIFIER_SIZE);
    if (length >= ZEHMOP_SPECIFIER_SIZE) {
        return false;
    }
    // The loop runs up to length inclusive, so the terminator is copied too. "a|b" has length 3
    // and fills four bytes with "a/b" and its zero. A 127-character specifier is the longest that
    // fits.
    for (std::size_t i = 0; i <= length; ++i) {
        buffer[i] = typed[i] == '|' ? '/' : typed[i];
    }
    return true;
}

// A thousandths value as whole and fraction.
unsigned long ZEHMOP_Whole(u32 value) {
    // Used with ZEHMOP_Fraction and the format "%lu.%03lu". 23456 gives 23 and 456, shown as
    // "23.456"; 5 gives 0 and 5, shown as "0.005".
    return static_cast<unsigned long>(value / 1000);
}

unsigned long ZEHMOP_Fraction(u32 value) {
    return static_cast<unsigned long>(value % 1000);
}

// ---- Completions that print ---------------------------------------------------------------------

void ZEHMOP_EnvironmentDone(u16 status, uword user, const HeadEnvironmentRecord* info) {
    const MopCmdContext context = ZEHMOP_Context(user);
    if (status == 0) {
        u32 mode = 0;
        u32 state = 0;
        u32 type = 0;
        u16 protocol = 0;
        // Only the type is used. The head's current type decides whether the record has anything
        // to show.
        ZEHAPI_HeadState(&mode, &state, &type, &protocol);
        // Only a Calvex 2 head gets its cold plate temperature printed, as thousandths shown in
        // whole and fraction. Other types print "No Environment Data".
        if (type == ZEH_TYPE_CALVEX_2) {
            MOP_Printf(context, ZEHMOP_CLASS, "Cold Plate Temperature = %lu.%03lu C\n",
                       ZEHMOP_Whole(info->cold_plate_temperature),
                       ZEHMOP_Fraction(info->cold_plate_temperature));
        } else {
            MOP_Printf(context, ZEHMOP_CLASS, "No Environment Data\n");
        }
    }
    // Every completion ends its command whatever the status. On failure nothing is printed, and
    // the head's status is what the command reports.
    MOP_CommandComplete(context, status);
}

void ZEHMOP_InfoDone(u16 status, uword user, const HeadInfoRecord* info) {
    const MopCmdContext context = ZEHMOP_Context(user);
    if (status == 0) {
        MOP_Printf(context, ZEHMOP_CLASS, "Exposure Head Type = %s\n",
                   ZEH_HeadTypeName(info->head_type));
        MOP_Printf(context, ZEHMOP_CLASS, "Firmware Build = %s\n",
                   ZEH_NameGet(ZEH_BUILD_NAMES, info->firmware_build));
        if (info->firmware_revision == 0) {
            MOP_Printf(context, ZEHMOP_CLASS, "Firmware Version = %u.%02u\n",
                       static_cast<unsigned>(info->firmware_major),
                       static_cast<unsigned>(info->firmware_minor));
        } else {
            // Revision letters count from 'a', so revision 2 of version 3.10 prints "3.10c".
            MOP_Printf(context, ZEHMOP_CLASS, "Firmware Version = %u.%02u%c\n",
                       static_cast<unsigned>(info->firmware_major),
                       static_cast<unsigned>(info->firmware_minor),
                       static_cast<char>('a' + info->firmware_revision));
        }
        // The serial number field is copied into a zero-filled buffer one byte larger, so %s stops
        // at its end even when the field has no terminator.
        char serial[sizeof info->serial_number + 1] = {};
        std::memcpy(serial, info->serial_number, sizeof info->serial_number);
        MOP_Printf(context, ZEHMOP_CLASS, "Serial Number = %s\n", serial);
        MOP_Printf(context, ZEHMOP_CLASS, "Head Model = %s\n",
                   ZEH_NameGet(ZEH_MODEL_NAMES, info->model));
    }
    MOP_CommandComplete(context, status);
}

void ZEHMOP_LaserInfoDone(u16 status, uword user, const WriteLaserInfoRecord* info) {
    const MopCmdContext context = ZEHMOP_Context(user);
    if (status == 0) {
        MOP_Printf(context, ZEHMOP_CLASS, "Write Laser State = %s\n",
                   ZEH_NameGet(ZEH_WLSTATE_NAMES, info->state));
        // The power state prints setpoint and actual in watts, and the current state prints them
        // in amps. Any other state prints only the state line.
        if (info->state == ZEH_WLSTATE_POWER) {
            MOP_Printf(context, ZEHMOP_CLASS, "Write Laser Setpoint = %lu.%03lu W\n",
                       ZEHMOP_Whole(info->setpoint), ZEHMOP_Fraction(info->setpoint));
            MOP_Printf(context, ZEHMOP_CLASS, "Write Laser Power = %lu.%03lu W\n",
                       ZEHMOP_Whole(info->actual), ZEHMOP_Fraction(info->actual));
        } else if (info->state == ZEH_WLSTATE_CURRENT) {
            MOP_Printf(context, ZEHMOP_CLASS, "Write Laser Setpoint = %lu.%03lu A\n",
                       ZEHMOP_Whole(info->setpoint), ZEHMOP_Fraction(info->setpoint));
            MOP_Printf(context, ZEHMOP_CLASS, "Write Laser Current = %lu.%03lu A\n",
                       ZEHMOP_Whole(info->actual), ZEHMOP_Fraction(info->actual));
        }
    }
    MOP_CommandComplete(context, status);
}

void ZEHMOP_StrokeRequiredDone(u16 status, uword user, u8 required) {
    const MopCmdContext context = ZEHMOP_Context(user);
    if (status == 0) {
        // Any non-zero value counts as required.
        MOP_Printf(context, ZEHMOP_CLASS,
                   required != 0 ? "A stroke calibration is required\n"
                                 : "A stroke calibration is not required\n");
    }
    MOP_CommandComplete(context, status);
}

void ZEHMOP_ReflectDone(u16 status, uword user, u16 reflectivity) {
    const MopCmdContext context = ZEHMOP_Context(user);
    if (status == 0) {
        // Widened to s32 for the console's format.
        MOP_Printf(context, ZEHMOP_CLASS, "Measured surface reflectivity = %y\n",
                   static_cast<s32>(reflectivity));
    }
    MOP_CommandComplete(context, status);
}

void ZEHMOP_EdgeInfoDone(u16 status, uword user, const EdgeInfoRecord* info) {
    const MopCmdContext context = ZEHMOP_Context(user);
    if (status == 0) {
        // Only the value 1 counts as over the media. Every other value prints the "not over" line.
        MOP_Printf(context, ZEHMOP_CLASS,
                   info->over_media == 1 ? "The exposure head is over the media\n"
                                         : "The exposure head is not over the media\n");
        MOP_Printf(context, ZEHMOP_CLASS, "Number of Edges = %u\n",
                   static_cast<unsigned>(info->edges));
        MOP_Printf(context, ZEHMOP_CLASS, "Delta Time = %ld us\n",
                   static_cast<long>(info->delta_time));
    }
    MOP_CommandComplete(context, status);
}

// The bytes as "%02X  ", eight to a line, each line ended by " \n".
void ZEHMOP_BlockPrint(MopCmdContext context, const char* specifier, const u8* data, u16 length) {
    // The header names the specifier as received, or an empty string when the completion had none.
    MOP_Printf(context, ZEHMOP_CLASS, "Media data block for \"%s\":\n", specifier);
    for (u16 first = 0; first < length; first = static_cast<u16>(first + ZEHMOP_BYTES_PER_LINE)) {
        // Sized for eight entries of four characters (32), the closing space, the newline and the
        // zero: 35. Zero-filled, so the text is terminated after the newline.
        char line[ZEHMOP_BYTES_PER_LINE * 4 + 3] = {};
        u16 at = 0;
        // The last line may hold fewer bytes. A 10-byte block prints eight bytes on the first line
        // and two on the second; a 0-byte block prints only the header.
        for (u16 i = first; i < length && i < first + ZEHMOP_BYTES_PER_LINE; ++i) {
            static constexpr char HEX[] = "0123456789ABCDEF";
            // High nibble first, so 0x3C prints as "3C".
            line[at++] = HEX[data[i] >> 4];
            line[at++] = HEX[data[i] & 0xF];
            line[at++] = ' ';
            line[at++] = ' ';
        }
        line[at++] = ' ';
        line[at++] = '\n';
        MOP_Printf(context, ZEHMOP_CLASS, "%s", line);
    }
}

// The block is remembered for "zeh media block write". One that does not
// fit is shown but not kept: a cut block must not be written back.
void ZEHMOP_BlockReadDone(u16 status, uword user, const char* specifier, const u8* data,
                          u16 length) {
    const MopCmdContext context = ZEHMOP_Context(user);
    if (status == 0) {
        const char* text = specifier != nullptr ? specifier : "";
        // Cleared before anything else, so that when this answer is refused, a block write cannot
        // send the block an earlier read left.
        g_zehmop.block_valid = false;
        // A block is kept only when it fits the buffer and has data, or when it is empty. An empty
        // block is kept with length 0 and no bytes copied.
        if (length <= ZEHMOP_BLOCK_MAX && (data != nullptr || length == 0)) {
            std::memset(g_zehmop.block_specifier, 0, sizeof g_zehmop.block_specifier);
            // The buffer is zeroed first and the copy stops one byte short of its end, so a longer
            // specifier is cut but stays terminated.
            std::strncpy(g_zehmop.block_specifier, text, sizeof g_zehmop.block_specifier - 1);
            if (length > 0) {
                std::memcpy(g_zehmop.block, data, length);
            }
            g_zehmop.block_length = length;
            g_zehmop.block_valid = true;
        } else {
            // The command then ends with this status, though the block is still printed.
            status = ZEHMOP_ERR_BLOCK_FORMAT;
        }
        // A missing data pointer prints as an empty block, so the printer never reads through it.
        ZEHMOP_BlockPrint(context, text, data, data != nullptr ? length : 0);
    }
    MOP_CommandComplete(context, status);
}

void ZEHMOP_TestStateDone(u16 status, uword user, u32 state, u16 faults, u16 overflows,
                          u16 collisions) {
    const MopCmdContext context = ZEHMOP_Context(user);
    if (status == 0) {
        // The state is shown by name, followed by the three counters the head reported.
        MOP_Printf(context, ZEHMOP_CLASS, "Data State = %s\n",
                   ZEH_NameGet(ZEH_DATA_STATE_NAMES, state));
        MOP_Printf(context, ZEHMOP_CLASS, "Fault Count = %u\n", static_cast<unsigned>(faults));
        MOP_Printf(context, ZEHMOP_CLASS, "Overflow Count = %u\n",
                   static_cast<unsigned>(overflows));
        MOP_Printf(context, ZEHMOP_CLASS, "Collision Count = %u\n",
                   static_cast<unsigned>(collisions));
    }
    MOP_CommandComplete(context, status);
}

void ZEHMOP_CrcDone(u16 status, uword user, u16 crc) {
    const MopCmdContext context = ZEHMOP_Context(user);
    if (status == 0) {
        // The CRC is shown in decimal, not hexadecimal.
        MOP_Printf(context, ZEHMOP_CLASS, "Data CRC = %u\n", static_cast<unsigned>(crc));
    }
    MOP_CommandComplete(context, status);
}

void ZEHMOP_PositionDone(u16 status, uword user, u32 state, s16 sum, s16 difference, s16 error) {
    const MopCmdContext context = ZEHMOP_Context(user);
    if (status == 0) {
        MOP_Printf(context, ZEHMOP_CLASS, "Position State = %s\n",
                   ZEH_NameGet(ZEH_POSITION_STATE_NAMES, state));
        // Sum, difference and error are signed and printed as such.
        MOP_Printf(context, ZEHMOP_CLASS, "Position Sum = %d\n", static_cast<int>(sum));
        MOP_Printf(context, ZEHMOP_CLASS, "Position Difference = %d\n",
                   static_cast<int>(difference));
        MOP_Printf(context, ZEHMOP_CLASS, "Position Error = %d Microns\n", static_cast<int>(error));
    }
    MOP_CommandComplete(context, status);
}

void ZEHMOP_PropertyReadDone(u16 status, uword user, u32 id, u16 index, const char* value) {
    const MopCmdContext context = ZEHMOP_Context(user);
    if (status == 0) {
        // The index is shown counted from 1, matching what was typed. Widening before adding 1
        // means index 65535 shows as 65536 rather than wrapping to 0.
        MOP_Printf(context, ZEHMOP_CLASS, "Value for property %lu (index %lu) = '%s'\n",
                   static_cast<unsigned long>(id), static_cast<unsigned long>(index) + 1,
                   value != nullptr ? value : "");
    }
    MOP_CommandComplete(context, status);
}

// ---- Handlers -----------------------------------------------------------------------------------

u16 ZEHMOP_HeadMode(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh head mode");
    const u32 mode = ZEHMOP_Arg("head mode");
    const u32 type = static_cast<u32>(MOP_ArgValueOr("head type", ZEH_TYPE_NOT_APPLICABLE));
    // This operation answers at once and takes no completion, so the command ends here with its
    // status.
    return MOP_CommandComplete(context, ZEHAPI_HeadMode(mode, type));
}

// As in most handlers here, the command stays open until ZEHMOP_Done ends it, unless the call
// refuses the request.
u16 ZEHMOP_HeadCommand(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh head command");
    return ZEHMOP_Started(
        context, ZEHAPI_HeadCommand(ZEHMOP_Arg("head command"), ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_HeadEnvironment(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh head environment");
    return ZEHMOP_Started(context,
                          ZEHAPI_HeadEnvironment(ZEHMOP_User(context), ZEHMOP_EnvironmentDone));
}

u16 ZEHMOP_HeadCompatible(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh head compatible");
    // Also answered at once. A result of 0 prints the success line; any other code becomes the
    // command's status.
    const u16 code = ZEHAPI_HeadCompatible();
    if (code == 0) {
        MOP_Printf(context, ZEHMOP_CLASS, "The host / exposure head are compatible!\n");
    }
    return MOP_CommandComplete(context, code);
}

u16 ZEHMOP_HeadState(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh head state");
    u32 mode = 0;
    u32 state = 0;
    u32 type = 0;
    u16 protocol = 0;
    // Read at once with no completion, so the command always ends with status 0.
    ZEHAPI_HeadState(&mode, &state, &type, &protocol);
    MOP_Printf(context, ZEHMOP_CLASS, "Exposure Head Mode = %s\n",
               ZEH_NameGet(ZEH_MODE_NAMES, mode));
    MOP_Printf(context, ZEHMOP_CLASS, "Exposure Head State = %s\n",
               ZEH_NameGet(ZEH_STATE_NAMES, state));
    MOP_Printf(context, ZEHMOP_CLASS, "Exposure Head Type = %s\n", ZEH_HeadTypeName(type));
    MOP_Printf(context, ZEHMOP_CLASS, "Application Protocol = %u\n",
               static_cast<unsigned>(protocol));
    return MOP_CommandComplete(context, 0);
}

// The same operation that the version listing uses, but this completion prints the whole record,
// including build and serial number.
u16 ZEHMOP_HeadInfo(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh head info");
    return ZEHMOP_Started(context, ZEHAPI_HeadInfo(ZEHMOP_User(context), ZEHMOP_InfoDone));
}

u16 ZEHMOP_PlotCommand(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh plot command");
    return ZEHMOP_Started(
        context, ZEHAPI_PlotCommand(ZEHMOP_Arg("plot command"), ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_WriteLaserMode(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh write laser mode");
    return ZEHMOP_Started(context, ZEHAPI_WriteLaserMode(ZEHMOP_Arg("laser mode"),
                                                         ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_WriteLaserState(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh write laser state");
    // Status only. The command prints nothing and reports the head's answer.
    return ZEHMOP_Started(context, ZEHAPI_WriteLaserState(ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_WriteLaserInfo(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh write laser info");
    return ZEHMOP_Started(context,
                          ZEHAPI_WriteLaserInfo(ZEHMOP_User(context), ZEHMOP_LaserInfoDone));
}

u16 ZEHMOP_StrokeCalInitiate(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh stroke cal initiate");
    return ZEHMOP_Started(context, ZEHAPI_StrokeCalInitiate(ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_StrokeCalState(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh stroke cal state");
    return ZEHMOP_Started(context, ZEHAPI_StrokeCalState(ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_StrokeCalRequired(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh stroke cal required");
    return ZEHMOP_Started(
        context, ZEHAPI_StrokeCalRequired(ZEHMOP_User(context), ZEHMOP_StrokeRequiredDone));
}

u16 ZEHMOP_FocusMode(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh focus mode");
    return ZEHMOP_Started(
        context, ZEHAPI_FocusMode(ZEHMOP_Arg("focus mode"), ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_FocusLaser(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh focus laser");
    return ZEHMOP_Started(context, ZEHAPI_FocusLaserMode(ZEHMOP_Arg("laser mode"),
                                                         ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_FocusState(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh focus state");
    return ZEHMOP_Started(context, ZEHAPI_FocusState(ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_FocusCalReflect(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh focus cal reflect");
    return ZEHMOP_Started(context,
                          ZEHAPI_FocusCalReflect(ZEHMOP_User(context), ZEHMOP_ReflectDone));
}

u16 ZEHMOP_EdgeMode(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh edge mode");
    return ZEHMOP_Started(
        context, ZEHAPI_EdgeMode(ZEHMOP_Arg("edge mode"), ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_EdgeReset(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh edge reset");
    return ZEHMOP_Started(context, ZEHAPI_EdgeReset(ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_EdgeInfo(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh edge info");
    return ZEHMOP_Started(context, ZEHAPI_EdgeInfo(ZEHMOP_User(context), ZEHMOP_EdgeInfoDone));
}

// Both keyword arguments are read. The shutter type node has no handler, so a control keyword must
// follow it.
u16 ZEHMOP_ShutterControl(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh shutter control");
    return ZEHMOP_Started(context, ZEHAPI_ShutterControl(ZEHMOP_Arg("shutter type"),
                                                         ZEHMOP_Arg("shutter control"),
                                                         ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_FaultState(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh fault state");
    return ZEHMOP_Started(context, ZEHAPI_FaultState(ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_MediaQuery(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh media query");
    // A buffer on the handler's stack for each call. A refused specifier ends the command before
    // the head is asked.
    char specifier[ZEHMOP_SPECIFIER_SIZE];
    if (!ZEHMOP_Specifier(specifier)) {
        return MOP_CommandComplete(context, ZEHMOP_ERR_PARAMETER);
    }
    return ZEHMOP_Started(context, ZEHAPI_MediaQuery(specifier, ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_MediaSet(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh media set");
    char specifier[ZEHMOP_SPECIFIER_SIZE];
    if (!ZEHMOP_Specifier(specifier)) {
        return MOP_CommandComplete(context, ZEHMOP_ERR_PARAMETER);
    }
    return ZEHMOP_Started(context, ZEHAPI_MediaSet(specifier, ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_MediaSlot(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh media slot");
    char specifier[ZEHMOP_SPECIFIER_SIZE];
    if (!ZEHMOP_Specifier(specifier)) {
        return MOP_CommandComplete(context, ZEHMOP_ERR_PARAMETER);
    }
    return ZEHMOP_Started(context,
                          ZEHAPI_MediaSlotSet(static_cast<u8>(ZEHMOP_Arg("media slot")), specifier,
                                              ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_MediaBlockRead(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh media block read");
    // The completion prints the block and, when it fits, keeps it for a later block write.
    return ZEHMOP_Started(context,
                          ZEHAPI_MediaDataBlockRead(static_cast<u8>(ZEHMOP_Arg("media slot")),
                                                    ZEHMOP_User(context), ZEHMOP_BlockReadDone));
}

// Without a block read before there is nothing to write: the command ends
// at once.
u16 ZEHMOP_MediaBlockWrite(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh media block write");
    if (!g_zehmop.block_valid) {
        MOP_ErrorPrint(context, "Must read data block first before writing!");
        return MOP_CommandComplete(context, ZEHMOP_ERR_PARAMETER);
    }
    // Specifier, bytes and length all come from the last kept block read. Only the slot is taken
    // from this command, so a block can be written to a slot other than the one it was read from.
    return ZEHMOP_Started(context, ZEHAPI_MediaDataBlockWrite(
                                       static_cast<u8>(ZEHMOP_Arg("media slot")),
                                       g_zehmop.block_specifier, g_zehmop.block,
                                       g_zehmop.block_length, ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_TestDataMode(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh test data mode");
    return ZEHMOP_Started(
        context, ZEHAPI_TestDataMode(ZEHMOP_Arg("data mode"), ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_TestDataState(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh test data state");
    return ZEHMOP_Started(context,
                          ZEHAPI_TestDataState(ZEHMOP_User(context), ZEHMOP_TestStateDone));
}

u16 ZEHMOP_TestDataReset(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh test data reset");
    return ZEHMOP_Started(context, ZEHAPI_TestDataReset(ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_TestCrcState(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh test crc state");
    return ZEHMOP_Started(context, ZEHAPI_TestCRCState(ZEHMOP_User(context), ZEHMOP_CrcDone));
}

u16 ZEHMOP_TestCrcReset(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh test crc reset");
    // "data mask" is optional and defaults to 0.
    const u8 mask = static_cast<u8>(MOP_ArgValueOr("data mask", 0));
    return ZEHMOP_Started(context, ZEHAPI_TestCRCReset(mask, ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_SetupHeadPosition(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh setup head position");
    return ZEHMOP_Started(context,
                          ZEHAPI_SetupHeadPosition(ZEHMOP_Arg("position mode"),
                                                   ZEHMOP_User(context), ZEHMOP_PositionDone));
}

// Up to 15 pixel words, 16 bits each: more do not fit the pattern (and
// their bit count no longer fits its byte).
u16 ZEHMOP_LvPattern(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh lv pattern");
    const u16 count = MOP_ArgCount("pixel pattern");
    // Zero words, or more than ZEH_REGISTRATION_WORDS, are refused before any pattern word is
    // read.
    if (count == 0 || count > ZEH_REGISTRATION_WORDS) {
        return MOP_CommandComplete(context, ZEHMOP_ERR_PARAMETER);
    }
    // Zero-filled, so words past count are 0 in the array handed to the head.
    u16 pixels[ZEH_REGISTRATION_WORDS] = {};
    for (u16 i = 0; i < count; ++i) {
        uword value = 0;
        MOP_ArgGetN("pixel pattern", &value, i);
        pixels[i] = static_cast<u16>(value);
    }
    // The bit count is 16 per word, so three words give 48.
    return ZEHMOP_Started(context, ZEHAPI_RegistrationMode(0, static_cast<u8>(16 * count), pixels,
                                                           ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_LvPatternOff(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh lv pattern off");
    // Static, so the one-word array lives beyond this call. The off request passes 1, a bit count
    // of 0 and this single zero word.
    static constexpr u16 OFF[1] = {0};
    return ZEHMOP_Started(context,
                          ZEHAPI_RegistrationMode(1, 0, OFF, ZEHMOP_User(context), ZEHMOP_Done));
}

u16 ZEHMOP_Log(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh log parameter");
    using LogOperation = u16 (*)(uword user, ZehDone done);
    // Indexed by the values of ZEHMOP_LOGS. Each entry takes only the user word and a status-only
    // completion.
    static constexpr LogOperation LOGS[] = {ZEHAPI_LogPlot, ZEHAPI_LogFailedPlot, ZEHAPI_LogRetrace,
                                            ZEHAPI_LogEdgeDetect, ZEHAPI_LogFailedEdgeDetect};
    const u32 log = ZEHMOP_Arg("parameter");
    // Guards the table bound: any value from 5 up ends the command with ZEH_ERR_UNSUPPORTED.
    if (log >= sizeof LOGS / sizeof LOGS[0]) {
        return MOP_CommandComplete(context, ZEH_ERR_UNSUPPORTED);
    }
    return ZEHMOP_Started(context, LOGS[log](ZEHMOP_User(context), ZEHMOP_Done));
}

// The index typed is 1-based; the head API counts from 0.
bool ZEHMOP_PropertyIndex(u16* index) {
    // Defaults to 1 when no index is typed, which gives index 0.
    const uword typed = MOP_ArgValueOr("index", 1);
    // A typed 0 has no 0-based counterpart, so it is refused.
    if (typed == 0) {
        return false;
    }
    *index = static_cast<u16>(typed - 1);
    return true;
}

u16 ZEHMOP_PropertyRead(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh property read");
    u16 index = 0;
    if (!ZEHMOP_PropertyIndex(&index)) {
        return MOP_CommandComplete(context, ZEHMOP_ERR_PARAMETER);
    }
    // Cleared, so the shared buffer holds an empty string before the request is sent.
    g_zehmop.property[0] = '\0';
    return ZEHMOP_Started(context, ZEHAPI_PropertyRead(ZEHMOP_Arg("id"), index, g_zehmop.property,
                                                       ZEHMOP_PROPERTY_SIZE, ZEHMOP_User(context),
                                                       ZEHMOP_PropertyReadDone));
}

// A value that does not fit the property buffer is refused, not cut.
u16 ZEHMOP_PropertyWrite(MopCmdContext context) {
    ZEHMOP_Begin(context, "zeh property write");
    u16 index = 0;
    uword text = 0;
    MOP_ArgGet("value", &text);
    const char* value = reinterpret_cast<const char*>(text);
    // Counting stops at 20, so a value of 20 or more characters is refused. A 19-character value
    // and its zero fill the buffer exactly.
    const std::size_t length = strnlen(value, ZEHMOP_PROPERTY_SIZE);
    // The index is checked first, so an index of 0 is refused even when the value is valid.
    if (!ZEHMOP_PropertyIndex(&index) || length >= ZEHMOP_PROPERTY_SIZE) {
        return MOP_CommandComplete(context, ZEHMOP_ERR_PARAMETER);
    }
    // Copies the terminator as well. The length passed to the API does not count it.
    std::memcpy(g_zehmop.property, value, length + 1);
    return ZEHMOP_Started(context, ZEHAPI_PropertyWrite(ZEHMOP_Arg("id"), index, g_zehmop.property,
                                                        static_cast<u16>(length),
                                                        ZEHMOP_User(context), ZEHMOP_Done));
}

// ---- The block ----------------------------------------------------------------------------------

// clang-format off
constexpr MopCmdNode ZEHMOP_Commands[] = {
    MOP_KEY(1, "zeh", D, nullptr, "Exposure head API commands"),
    MOP_KEY(2,   "head", D, nullptr, "Exposure head commands"),
    MOP_KEY(3,     "mode", D, nullptr, "Configure the exposure head control mode"),
    MOP_ARG(4,       "head mode", ZEHMOP_HEAD_MODE, D, ZEHMOP_HeadMode, "Exposure head control mode"),
    MOP_ARG(5,         "head type", ZEHMOP_HEAD_TYPE, D, ZEHMOP_HeadMode, "Exposure head type", MOP_OPTIONAL),
    MOP_KEY(3,     "command", D, nullptr, "Inform the exposure head of the head command"),
    MOP_ARG(4,       "head command", ZEHMOP_HEAD_COMMAND, D, ZEHMOP_HeadCommand, "Head command"),
    MOP_KEY(3,     "environment", D, ZEHMOP_HeadEnvironment, "Determine the exposure head environment"),
    MOP_KEY(3,     "compatible", D, ZEHMOP_HeadCompatible, "Verify the exposure head compatibility"),
    MOP_KEY(3,     "state", D, ZEHMOP_HeadState, "Determine the exposure head state"),
    MOP_KEY(3,     "info", D, ZEHMOP_HeadInfo, "Determine the exposure head information"),
    MOP_KEY(2,   "plot", D, nullptr, "Exposure head plot commands"),
    MOP_KEY(3,     "command", D, nullptr, "Inform the exposure head of the head command"),
    MOP_ARG(4,       "plot command", ZEHMOP_PLOT_COMMAND, D, ZEHMOP_PlotCommand, "Plot command"),
    MOP_KEY(2,   "write", D, nullptr, "Write laser commands"),
    MOP_KEY(3,     "laser", D, nullptr, "Write laser commands"),
    MOP_KEY(4,       "mode", D, nullptr, "Configure the write laser control mode"),
    MOP_ARG(5,         "laser mode", ZEHMOP_LASER_MODE, D, ZEHMOP_WriteLaserMode, "Write laser mode"),
    MOP_KEY(4,       "state", D, ZEHMOP_WriteLaserState, "Determine the write laser state"),
    MOP_KEY(4,       "info", D, ZEHMOP_WriteLaserInfo, "Determine the write laser information"),
    MOP_KEY(2,   "stroke", D, nullptr, "Stroke calibration commands"),
    MOP_KEY(3,     "cal", D, nullptr, "Stroke calibration commands"),
    MOP_KEY(4,       "initiate", D, ZEHMOP_StrokeCalInitiate, "Initiate the stroke calibration"),
    MOP_KEY(4,       "state", D, ZEHMOP_StrokeCalState, "Determine the stroke calibration state"),
    MOP_KEY(4,       "required", D, ZEHMOP_StrokeCalRequired, "Determine if a stroke calibration is required"),
    MOP_KEY(2,   "focus", D, nullptr, "Focus commands"),
    MOP_KEY(3,     "mode", D, nullptr, "Configure the focus control mode"),
    MOP_ARG(4,       "focus mode", ZEHMOP_FOCUS_MODE, D, ZEHMOP_FocusMode, "Focus control mode"),
    MOP_KEY(3,     "laser", D, nullptr, "Configure the focus laser mode"),
    MOP_ARG(4,       "laser mode", ZEHMOP_FOCUS_LASER, D, ZEHMOP_FocusLaser, "Focus laser mode"),
    MOP_KEY(3,     "state", D, ZEHMOP_FocusState, "Determine the focus state"),
    MOP_KEY(3,     "cal", D, nullptr, "Focus calibration commands"),
    MOP_KEY(4,       "reflect", D, ZEHMOP_FocusCalReflect, "Send 'focus cal reflect' command to the head"),
    MOP_KEY(2,   "edge", D, nullptr, "Edge detect commands"),
    MOP_KEY(3,     "mode", D, nullptr, ""),
    MOP_ARG(4,       "edge mode", ZEHMOP_EDGE_MODE, D, ZEHMOP_EdgeMode, "Edge detect mode"),
    MOP_KEY(3,     "reset", D, ZEHMOP_EdgeReset, "Reset the edge detect"),
    MOP_KEY(3,     "info", D, ZEHMOP_EdgeInfo, "Determine the edge detect information"),
    MOP_KEY(2,   "shutter", D, nullptr, "Shutter commands"),
    MOP_KEY(3,     "control", D, nullptr, "Open / close the internal / external shutter"),
    MOP_ARG(4,       "shutter type", ZEHMOP_SHUTTER_TYPE, D, nullptr, "Shutter type"),
    MOP_ARG(5,         "shutter control", ZEHMOP_SHUTTER_CONTROL, D, ZEHMOP_ShutterControl, "Shutter control"),
    MOP_KEY(2,   "fault", D, nullptr, "Fault commands"),
    MOP_KEY(3,     "state", D, ZEHMOP_FaultState, "Determine the fault state from the exposure head"),
    MOP_KEY(2,   "media", D, nullptr, "Media commands"),
    MOP_KEY(3,     "query", D, nullptr, "Determine if the media is supported"),
    MOP_ARG(4,       "media specifier", MOP_STRING, D, ZEHMOP_MediaQuery, "Media specifier ( | for / )"),
    MOP_KEY(3,     "set", D, nullptr, "Set the media ( if the media is supported )"),
    MOP_ARG(4,       "media specifier", MOP_STRING, D, ZEHMOP_MediaSet, "Media specifier ( | for / )"),
    MOP_KEY(3,     "slot", D, nullptr, "Set the media ( if the media is matched )"),
    MOP_ARG(4,       "media slot", MOP_UNSIGNED_8, D, nullptr, "Media slot"),
    MOP_ARG(5,         "media specifier", MOP_STRING, D, ZEHMOP_MediaSlot, "Media specifier ( | for / )"),
    MOP_KEY(3,     "block", D, nullptr, "Media data block commands"),
    MOP_KEY(4,       "read", D, nullptr, "Read media data block"),
    MOP_ARG(5,         "media slot", MOP_UNSIGNED_8, D, ZEHMOP_MediaBlockRead, "Media slot"),
    MOP_KEY(4,       "write", D, nullptr, "Write media data block"),
    MOP_ARG(5,         "media slot", MOP_UNSIGNED_8, D, ZEHMOP_MediaBlockWrite, "Media slot"),
    MOP_KEY(2,   "test", D, nullptr, "Test commands"),
    MOP_KEY(3,     "data", D, nullptr, "Test data commands"),
    MOP_KEY(4,       "mode", D, nullptr, ""),
    MOP_ARG(5,         "data mode", ZEHMOP_DATA_MODE, D, ZEHMOP_TestDataMode, "Test data mode"),
    MOP_KEY(4,       "state", D, ZEHMOP_TestDataState, ""),
    MOP_KEY(4,       "reset", D, ZEHMOP_TestDataReset, ""),
    MOP_KEY(3,     "crc", D, nullptr, "Test CRC commands"),
    MOP_KEY(4,       "state", D, ZEHMOP_TestCrcState, ""),
    MOP_KEY(4,       "reset", D, ZEHMOP_TestCrcReset, ""),
    MOP_ARG(5,         "data mask", MOP_HEXADECIMAL_8, D, ZEHMOP_TestCrcReset, "Data mask", MOP_OPTIONAL),
    MOP_KEY(2,   "setup", D, nullptr, "Set-up commands"),
    MOP_KEY(3,     "head", D, nullptr, "Head set-up commands"),
    MOP_KEY(4,       "position", D, nullptr, "Determine the head position for exposure head installation"),
    MOP_ARG(5,         "position mode", ZEHMOP_POSITION_MODE, D, ZEHMOP_SetupHeadPosition, "Head position mode"),
    MOP_KEY(2,   "lv", D, nullptr, "Flat panel registration commands"),
    MOP_KEY(3,     "pattern", D, nullptr, "Configure the flat panel registration mode"),
    MOP_KEY(4,       "off", D, ZEHMOP_LvPatternOff, "Disable flat panel registration mode"),
    MOP_ARG(4,       "pixel pattern", MOP_HEXADECIMAL_16, D, ZEHMOP_LvPattern, "Pixel pattern (at most 15)", MOP_CONTINUATION),
    MOP_KEY(2,   "log", D, nullptr, "Log event in HMS block"),
    MOP_ARG(3,     "parameter", ZEHMOP_LOG, D, ZEHMOP_Log, "Event to log"),
    MOP_KEY(2,   "property", D, nullptr, "DCAPI property commands"),
    MOP_KEY(3,     "read", D, nullptr, "Read DCAPI property"),
    MOP_ARG(4,       "id", MOP_UNSIGNED_INTEGER, D, ZEHMOP_PropertyRead, "Property id"),
    MOP_ARG(5,         "index", MOP_UNSIGNED_16, D, ZEHMOP_PropertyRead, "Property index (from 1)", MOP_OPTIONAL),
    MOP_KEY(3,     "write", D, nullptr, "Write DCAPI property"),
    MOP_ARG(4,       "id", MOP_UNSIGNED_INTEGER, D, nullptr, "Property id"),
    MOP_ARG(5,         "value", MOP_STRING, D, ZEHMOP_PropertyWrite, "Property value"),
    MOP_ARG(6,           "index", MOP_UNSIGNED_16, D, ZEHMOP_PropertyWrite, "Property index (from 1)", MOP_OPTIONAL),
};
// clang-format on
static_assert(sizeof ZEHMOP_Commands / sizeof ZEHMOP_Commands[0] == 85);

} // namespace

// Called from ZEH_Initialize, after the error list is added and before the event group is created.
void ZEHMOP_CommandsRegister() {
    // Passes the table's size in bytes, not its count of nodes. The static_assert above pins the
    // block at 85 nodes, so it must change whenever the table does.
    MOP_NodesRegister(ZEHMOP_Commands, sizeof ZEHMOP_Commands);
}
