// The "verbose" console block (alias "vbs"): shows the verbose levels and
// sets them for the user, for all subsystems, or for subsystems named by
// code or by number.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/prd/prd.h"
#include "framework/vbs/vbs.h"
#include "framework/vbs/vbs_private.h"

namespace {

// Source name passed to ERR_FatalErrorAt when the level keyword is out of range.
constexpr const char* VBSMOP_SOURCE = "Src\\VBSMOP";
constexpr u16 VBSMOP_OUTPUT = 1;

// The values of the "level" keywords: 0 turns a subsystem off (the user level
// to "no messages"), 1..4 stand for customer..debug.
// clang-format off
constexpr MopArgKeyword VBSMOP_LEVEL_KEYWORDS[] = {
    {"none",        "None",        0},
    {"cus",         "Customer",    1},
    {"customer",    "Customer",    1},
    {"srv",         "Service",     2},
    {"service",     "Service",     2},
    {"exp",         "Expert",      3},
    {"expert",      "Expert",      3},
    {"eng",         "Engineering", 3},
    {"engineering", "Engineering", 3},
    {"dbg",         "Debug",       4},
    {"debug",       "Debug",       4},
};
// clang-format on
constexpr MopArgDescriptor VBSMOP_LEVEL = MOP_KEYWORD_LIST("level", VBSMOP_LEVEL_KEYWORDS);
// The number of distinct keyword values (0..4). It bounds VBSMOP_KeywordValue, and the
// static_assert below ties the user level table to it.
constexpr u16 VBSMOP_KEYWORD_VALUES = 5;

// Names of the subsystem level numbers 0..4.
constexpr const char* VBSMOP_LEVEL_NAMES[] = {"customer", "service", "expert", "debug", "off"};

// The user level by keyword value: its level bits, the text of a change and
// the text of the user level line.
struct VbsUserLevel {
    // Level bits handed to VBS_UserLevelSet; the row index is the keyword value, so "none" selects
    // VBS_ALWAYS, meaning no messages.
    u16 bits;
    const char* set_text;
    const char* line;
};

// clang-format off
constexpr VbsUserLevel VBSMOP_USER_LEVELS[] = {
    {VBS_ALWAYS,   "User level set to 'no messages'.\n", "Verbose User Level: no messages\n"},
    {VBS_CUSTOMER, "User level set to 'customer'.\n",    "Verbose User Level: customer\n"},
    {VBS_SERVICE,  "User level set to 'service'.\n",     "Verbose User Level: service\n"},
    {VBS_EXPERT,   "User level set to 'expert'.\n",      "Verbose User Level: expert\n"},
    {VBS_DEBUG,    "User level set to 'debug'.\n",       "Verbose User Level: debug\n"},
};
// clang-format on
static_assert(std::size(VBSMOP_USER_LEVELS) == VBSMOP_KEYWORD_VALUES);

constexpr const char* VBSMOP_LEGEND[] = {
    " \nVerbose levels:\n",
    "Customer/On: High-level information about general machine operation\n",
    "Service    : Basic information about what is happening inside the machine\n",
    "Expert/Eng : Detailed information about what is happening inside the machine\n",
    "Debug      : Very detailed information, mainly for developers\n\n",
};

// Which subsystems a status list shows.
enum VbsListKind : u8 {
    // LIST_ENABLED leaves out subsystems that are off, and LIST_DISABLED leaves out those that are
    // on. A subsystem whose level cannot be read shows in both lists.
    VBSMOP_LIST_ALL,
    VBSMOP_LIST_ENABLED,
    VBSMOP_LIST_DISABLED,
};

constexpr u16 VBSMOP_CELLS_PER_LINE = 4;

// Keeps the first failure: result is written only while it is still 0, so later codes never
// overwrite an earlier one.
void VBSMOP_CodeKeep(u16* result, u16 code) {
    if (*result == 0) {
        *result = code;
    }
}

// The keyword value of the command's level argument.
u16 VBSMOP_KeywordValue() {
    uword value = 0;
    MOP_ArgGet("verbosity", &value);
    // Values from 5 up stop the firmware with a warm restart and report the value.
    if (value >= VBSMOP_KEYWORD_VALUES) {
        ERR_FatalErrorAt(static_cast<s32>(value), ERR_RESTART_WARM,
                         "Invalid enumeration passed to VBS by MOP", VBSMOP_SOURCE, __LINE__);
    }
    return static_cast<u16>(value);
}

// The subsystem level a keyword value stands for.
u16 VBSMOP_SubsystemLevel(u16 value) {
    // Example: "none" (0) gives VBS_LEVEL_OFF (4), and "expert" (3) gives level 2,
    // VBS_LEVEL_EXPERT, which matches VBSMOP_LEVEL_NAMES.
    return value == 0 ? VBS_LEVEL_OFF : static_cast<u16>(value - 1);
}

u16 VBSMOP_UserLevelNumber() {
    // Starts from the customer bits before the user level is read.
    u16 bits = VBS_CUSTOMER;
    VBS_UserLevelGet(&bits);
    return VBSUTIL_LevelNumberOf(bits);
}

void VBSMOP_UserLinePrint(MopCmdContext context) {
    u16 bits = VBS_CUSTOMER;
    VBS_UserLevelGet(&bits);
    for (const VbsUserLevel& level : VBSMOP_USER_LEVELS) {
        // Prints the line of the row whose bits match; bits that match no row print nothing.
        if (level.bits == bits) {
            MOP_Printf(context, VBSMOP_OUTPUT, "%s", level.line);
        }
    }
}

void VBSMOP_LegendPrint(MopCmdContext context) {
    for (const char* line : VBSMOP_LEGEND) {
        MOP_Printf(context, VBSMOP_OUTPUT, "%s", line);
    }
}

// Four cells a line, "<code> <id>:<level>" each, in registry order or sorted
// by code. A subsystem that is not off shows the greater of its own level and
// the user level (unless that is "no messages"). Returns the first failure to
// read a level (that subsystem shows "INVALID"); `shown` gets the cell count.
u16 VBSMOP_StatusList(MopCmdContext context, VbsListKind kind, bool sorted, u16* shown) {
    // Static buffer for the registry's subsystems, capped at VBS_SUBSYSTEMS entries. Registry
    // positions count from 1, and a position whose lookup fails is skipped rather than listed.
    static SubsystemInfo s_infos[VBS_SUBSYSTEMS];
    u16 count = 0;
    PRD_SubsystemCountGet(&count);
    u16 listed = 0;
    for (u16 position = 1; position <= count && listed < VBS_SUBSYSTEMS; ++position) {
        if (PRD_SubsystemGetByIndex(position, &s_infos[listed]) == 0) {
            ++listed;
        }
    }
    if (sorted) {
        // A stable sort by code keeps registry order among subsystems with equal codes.
        std::stable_sort(s_infos, s_infos + listed,
                         [](const SubsystemInfo& a, const SubsystemInfo& b) {
                             return std::strcmp(a.code, b.code) < 0;
                         });
    }

    const u16 user = VBSMOP_UserLevelNumber();
    u16 result = 0;
    u16 cells = 0;
    for (u16 i = 0; i < listed; ++i) {
        const SubsystemInfo& info = s_infos[i];
        u16 level = VBS_LEVEL_CUSTOMER;
        const u16 code = VBS_SubsystemLevelGet(info.id, &level);
        const char* name = "INVALID";
        // A failed read is kept as the result and still gets an "INVALID" cell.
        if (code != 0) {
            VBSMOP_CodeKeep(&result, code);
        } else if (level == VBS_LEVEL_OFF) {
            if (kind == VBSMOP_LIST_ENABLED) {
                continue;
            }
            name = VBSMOP_LEVEL_NAMES[VBS_LEVEL_OFF];
        } else {
            if (kind == VBSMOP_LIST_DISABLED) {
                continue;
            }
            // Example: a subsystem at service (1) with the user at expert (2) shows "expert". With
            // the user at "no messages" the subsystem's own level shows.
            name = VBSMOP_LEVEL_NAMES[user != VBS_LEVEL_OFF ? std::max(level, user) : level];
        }
        char cell[32];
        VBSUTIL_Sprintf(cell, sizeof cell, "%s %3d:%s", info.code, static_cast<int>(info.id), name);
        // The cell is padded or cut to 19 characters so the columns line up.
        MOP_Printf(context, VBSMOP_OUTPUT, "%-19.19s", cell);
        if (++cells % VBSMOP_CELLS_PER_LINE == 0) {
            MOP_Printf(context, VBSMOP_OUTPUT, "\n");
        }
    }
    // Ends a partly filled last line. A line that holds exactly four cells already got its newline
    // in the loop.
    if (cells % VBSMOP_CELLS_PER_LINE != 0) {
        MOP_Printf(context, VBSMOP_OUTPUT, "\n");
    }
    if (shown != nullptr) {
        *shown = cells;
    }
    return result;
}

u16 VBSMOP_StatusPrint(MopCmdContext context, bool sorted) {
    MOP_Printf(context, VBSMOP_OUTPUT, "Verbose subsystem status:\n\n");
    // The full list covers every subsystem, followed by the user line and the legend. The result
    // is the first failed level read.
    const u16 result = VBSMOP_StatusList(context, VBSMOP_LIST_ALL, sorted, nullptr);
    VBSMOP_UserLinePrint(context);
    VBSMOP_LegendPrint(context);
    return result;
}

// One <ss_name> (at most three characters, taken in upper case) set to
// `level`.
u16 VBSMOP_NamedLevelSet(MopCmdContext context, u16 n, u16 level) {
    char name[4];
    // Room for three characters and the terminator; longer names are cut by MOP_ArgStringGetN to
    // that size.
    MOP_ArgStringGetN("ss_name", name, n, sizeof name);
    for (char& c : name) {
        // Upper-cases the name before the lookup, so "msg" finds the subsystem coded "MSG".
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    SubsystemInfo info = {};
    const u16 found = PRD_SubsystemGetByName(name, &info);
    if (found != 0) {
        // An unknown name prints a message and returns the lookup's code without changing
        // anything.
        MOP_Printf(context, VBSMOP_OUTPUT, "Subsystem name %s could not be found.\n", name);
        return found;
    }
    const u16 result = VBS_SubsystemLevelSet(info.id, level);
    // The confirmation prints whatever the setter returned; that result is passed back to the
    // caller.
    MOP_Printf(context, VBSMOP_OUTPUT, "Verbose level for subsystem %s set to '%s'.\n", info.code,
               VBSMOP_LEVEL_NAMES[level]);
    return result;
}

u16 VBSMOP_NamesLevelSet(MopCmdContext context, u16 level) {
    u16 result = 0;
    const u16 count = MOP_ArgCount("ss_name");
    // Every name given is tried even after a failure, and the first failure's code is returned.
    for (u16 n = 0; n < count; ++n) {
        VBSMOP_CodeKeep(&result, VBSMOP_NamedLevelSet(context, n, level));
    }
    return result;
}

// Every <ss_number> on (customer) or off. Id 0 would mean every subsystem
// to the level setter: it is no subsystem's number.
u16 VBSMOP_NumbersLevelSet(MopCmdContext context, u16 level) {
    u16 result = 0;
    const u16 count = MOP_ArgCount("ss_number");
    for (u16 n = 0; n < count; ++n) {
        uword number = 0;
        MOP_ArgGetN("ss_number", &number, n);
        SubsystemInfo info = {};
        // Numbers above 0xFFFF do not fit a subsystem id, and 0 is rejected here as well. Both
        // report PRD_ID_NOT_FOUND without a lookup.
        const u16 found = number == 0 || number > 0xFFFF
                              ? PRD_ID_NOT_FOUND
                              : PRD_SubsystemGetById(static_cast<u16>(number), &info);
        if (found != 0) {
            MOP_Printf(context, VBSMOP_OUTPUT, "Subsystem number %d could not be found.\n",
                       static_cast<int>(number));
            VBSMOP_CodeKeep(&result, found);
            continue;
        }
        VBSMOP_CodeKeep(&result, VBS_SubsystemLevelSet(info.id, level));
        // Levels other than VBS_LEVEL_OFF are reported as "on".
        MOP_Printf(context, VBSMOP_OUTPUT, "Subsystem %s has been turned %s", info.code,
                   level == VBS_LEVEL_OFF ? "off.\n" : "on.\n");
    }
    return result;
}

// "verbose on" / "verbose off": the subsystems whose output is enabled or
// disabled.
u16 VBSMOP_EnabledList(MopCmdContext context, bool enabled) {
    MOP_Printf(context, VBSMOP_OUTPUT,
               enabled ? "List of subsystems that have verbose output enabled:\n\n"
                       : "List of subsystems that have verbose output disabled:\n\n");
    u16 shown = 0;
    const u16 result = VBSMOP_StatusList(
        context, enabled ? VBSMOP_LIST_ENABLED : VBSMOP_LIST_DISABLED, false, &shown);
    // When nothing matched, a placeholder line says so instead of leaving the list blank.
    if (shown == 0) {
        MOP_Printf(context, VBSMOP_OUTPUT,
                   enabled ? "( No subsystems are enabled. )\n"
                           : "( No subsystems are disabled. )\n");
    }
    return result;
}

// ---- Handlers -----------------------------------------------------------------------------------

u16 VBSMOP_Status(MopCmdContext context) {
    // Every handler runs its body through MOP_CommandRun and returns the body's result code.
    return MOP_CommandRun(context, nullptr,
                          [](MopCmdContext context) { return VBSMOP_StatusPrint(context, false); });
}

u16 VBSMOP_StatusAlpha(MopCmdContext context) {
    return MOP_CommandRun(context, nullptr,
                          [](MopCmdContext context) { return VBSMOP_StatusPrint(context, true); });
}

u16 VBSMOP_User(MopCmdContext context) {
    return MOP_CommandRun(context, nullptr, [](MopCmdContext context) -> u16 {
        VBSMOP_UserLinePrint(context);
        return 0;
    });
}

u16 VBSMOP_UserLevel(MopCmdContext context) {
    return MOP_CommandRun(context, nullptr, [](MopCmdContext context) -> u16 {
        // The keyword value indexes the user level table directly, so "none" sets VBS_ALWAYS (no
        // messages).
        const VbsUserLevel& level = VBSMOP_USER_LEVELS[VBSMOP_KeywordValue()];
        const u16 result = VBS_UserLevelSet(level.bits);
        MOP_Printf(context, VBSMOP_OUTPUT, "%s", level.set_text);
        return result;
    });
}

u16 VBSMOP_LevelAll(MopCmdContext context) {
    return MOP_CommandRun(context, nullptr, [](MopCmdContext context) -> u16 {
        const u16 level = VBSMOP_SubsystemLevel(VBSMOP_KeywordValue());
        // The message prints before the change, so it appears even when VBS_SubsystemLevelSet
        // fails; id 0 sets every subsystem.
        MOP_Printf(context, VBSMOP_OUTPUT, "Verbose level for all subsystems set to '%s'.\n",
                   VBSMOP_LEVEL_NAMES[level]);
        return VBS_SubsystemLevelSet(0, level);
    });
}

u16 VBSMOP_LevelNames(MopCmdContext context) {
    return MOP_CommandRun(context, nullptr, [](MopCmdContext context) {
        return VBSMOP_NamesLevelSet(context, VBSMOP_SubsystemLevel(VBSMOP_KeywordValue()));
    });
}

u16 VBSMOP_Default(MopCmdContext context) {
    return MOP_CommandRun(context, nullptr, [](MopCmdContext context) -> u16 {
        // The subsystems are set first. The user level changes only when that succeeded, so a
        // failure leaves the user level as it was and returns the first code.
        u16 result = VBS_SubsystemLevelSet(0, VBS_LEVEL_CUSTOMER);
        MOP_Printf(context, VBSMOP_OUTPUT, "Verbose level for all subsystems set to 'customer'.\n");
        if (result == 0) {
            result = VBS_UserLevelSet(VBS_CUSTOMER);
            MOP_Printf(context, VBSMOP_OUTPUT, "User level set to 'customer'.\n");
        }
        return result;
    });
}

u16 VBSMOP_OnList(MopCmdContext context) {
    return MOP_CommandRun(context, nullptr,
                          [](MopCmdContext context) { return VBSMOP_EnabledList(context, true); });
}

u16 VBSMOP_OffList(MopCmdContext context) {
    return MOP_CommandRun(context, nullptr,
                          [](MopCmdContext context) { return VBSMOP_EnabledList(context, false); });
}

u16 VBSMOP_OnAll(MopCmdContext context) {
    return MOP_CommandRun(context, nullptr, [](MopCmdContext context) -> u16 {
        MOP_Printf(context, VBSMOP_OUTPUT, "Enabling verbose output for all subsystems.\n");
        // "verbose on all" sets every subsystem to customer, the lowest enabled level, whatever
        // level each had before.
        return VBS_SubsystemLevelSet(0, VBS_LEVEL_CUSTOMER);
    });
}

u16 VBSMOP_OffAll(MopCmdContext context) {
    return MOP_CommandRun(context, nullptr, [](MopCmdContext context) -> u16 {
        MOP_Printf(context, VBSMOP_OUTPUT, "Disabling verbose output for all subsystems.\n");
        // Turning all off uses id 0 as well; the result is the setter's, including its save.
        return VBS_SubsystemLevelSet(0, VBS_LEVEL_OFF);
    });
}

u16 VBSMOP_OnNumbers(MopCmdContext context) {
    return MOP_CommandRun(context, nullptr, [](MopCmdContext context) {
        return VBSMOP_NumbersLevelSet(context, VBS_LEVEL_CUSTOMER);
    });
}

u16 VBSMOP_OffNumbers(MopCmdContext context) {
    return MOP_CommandRun(context, nullptr, [](MopCmdContext context) {
        return VBSMOP_NumbersLevelSet(context, VBS_LEVEL_OFF);
    });
}

u16 VBSMOP_OnNames(MopCmdContext context) {
    return MOP_CommandRun(context, nullptr, [](MopCmdContext context) {
        return VBSMOP_NamesLevelSet(context, VBS_LEVEL_CUSTOMER);
    });
}

u16 VBSMOP_OffNames(MopCmdContext context) {
    return MOP_CommandRun(context, nullptr, [](MopCmdContext context) {
        return VBSMOP_NamesLevelSet(context, VBS_LEVEL_OFF);
    });
}

// Every node of the table uses this access field.
constexpr u8 VBSMOP_FIELD = MOP_ACCESS_FIELD;

// clang-format off
constexpr MopCmdNode VBSMOP_Commands[] = {
    MOP_KEY(1, "verbose", VBSMOP_FIELD, VBSMOP_Status, "Display or set the verbose output levels"),
    MOP_KEY(2,   "alpha", VBSMOP_FIELD, VBSMOP_StatusAlpha, "Display the verbose levels sorted by subsystem name"),
    MOP_KEY(2,   "user", VBSMOP_FIELD, VBSMOP_User, "Display the verbose user level"),
    MOP_KEY(3,     "level", VBSMOP_FIELD, nullptr, "Set the verbose user level"),
    MOP_ARG(4,       "verbosity", VBSMOP_LEVEL, VBSMOP_FIELD, VBSMOP_UserLevel, "Verbose level"),
    MOP_KEY(2,   "level", VBSMOP_FIELD, nullptr, "Set the verbose level of subsystems"),
    MOP_ARG(3,     "verbosity", VBSMOP_LEVEL, VBSMOP_FIELD, nullptr, "Verbose level"),
    MOP_KEY(4,       "all", VBSMOP_FIELD, VBSMOP_LevelAll, "Set the verbose level of all subsystems"),
    MOP_ARG(4,       "ss_name", MOP_STRING, VBSMOP_FIELD, VBSMOP_LevelNames, "Subsystem name", MOP_CONTINUATION),
    MOP_KEY(2,   "default", VBSMOP_FIELD, VBSMOP_Default, "Set all subsystems and the user level to customer"),
    MOP_KEY(2,   "on", VBSMOP_FIELD, VBSMOP_OnList, "List the subsystems with verbose output enabled"),
    MOP_KEY(3,     "all", VBSMOP_FIELD, VBSMOP_OnAll, "Enable verbose output for all subsystems"),
    MOP_ARG(3,     "ss_number", MOP_UNSIGNED_INTEGER, VBSMOP_FIELD, VBSMOP_OnNumbers, "Subsystem number", MOP_CONTINUATION),
    MOP_ARG(3,     "ss_name", MOP_STRING, VBSMOP_FIELD, VBSMOP_OnNames, "Subsystem name", MOP_CONTINUATION),
    MOP_KEY(2,   "off", VBSMOP_FIELD, VBSMOP_OffList, "List the subsystems with verbose output disabled"),
    MOP_KEY(3,     "all", VBSMOP_FIELD, VBSMOP_OffAll, "Disable verbose output for all subsystems"),
    MOP_ARG(3,     "ss_number", MOP_UNSIGNED_INTEGER, VBSMOP_FIELD, VBSMOP_OffNumbers, "Subsystem number", MOP_CONTINUATION),
    MOP_ARG(3,     "ss_name", MOP_STRING, VBSMOP_FIELD, VBSMOP_OffNames, "Subsystem name", MOP_CONTINUATION),
    MOP_KEY(1, "vbs", VBSMOP_FIELD, MOP_AliasExpand, "verbose"),
    MOP_ARG(2,   "token", MOP_TOKEN, VBSMOP_FIELD, MOP_AliasExpand, "verbose", MOP_CONTINUATION),
};
// clang-format on

} // namespace

// The table is registered with its size in bytes, not its node count.
void VBSMOP_CommandsRegister() {
    MOP_NodesRegister(VBSMOP_Commands, sizeof VBSMOP_Commands);
}
