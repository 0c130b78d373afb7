// The "status" and "mask" console commands: registered groups with their
// failing member and member tables, scan times, and the flag list with
// masking.

#include <cstring>
#include <strings.h>

#include "framework/mop/mop.h"
#include "framework/sst/sst.h"
#include "framework/sst/sst_private.h"

namespace {

// Output class passed with every console line to MOP_Printf.
constexpr u16 SSTMOP_CLASS = 1;
// Longest group name that "status groupname" reads; the name buffer adds one byte for the
// terminator.
constexpr u16 SSTMOP_GROUP_NAME_MAX = 30;
constexpr const char* SSTMOP_SEPARATOR =
    "------------------------------------------------------------------------------\n";
constexpr const char* SSTMOP_NO_GROUPS = "No status groups are registered";
constexpr const char* SSTMOP_TABLE_NOTE =
    "Note: '*' --> flag is masked; 'D' --> flag option is disabled\n\n";
// Seven columns starting with a 27-wide name column; each member table prints it twice to make a
// two-row header.
constexpr const char* SSTMOP_TABLE_HEADER = "%-27s %-5s %9s %9s %9s %4s %9s\n";

// Context of the command now running. Each handler stores its context here before printing,
// because the helpers below print through it and do not take it as a parameter.
MopCmdContext s_context;

void SSTMOP_Print(const char* format, auto... values) {
    MOP_Printf(s_context, SSTMOP_CLASS, format, values...);
}

unsigned long SSTMOP_Long(u32 value) {
    return static_cast<unsigned long>(value);
}

// Marker for member tables. A disabled flag shows 'D' even if it is also masked, a masked enabled
// flag shows '*', and any other flag shows a blank.
char SSTMOP_Mark(const SST_FlagEntry& f) {
    if (f.enabled == 0) {
        return 'D';
    }
    return f.mask != 0 ? '*' : ' ';
}

// Prints one summary row for a group. A zero code, or a flag index outside the master list, prints
// as Success with code 0. Otherwise the wording follows the failing flag's kind: an input was not
// detected, an output is at an unexpected state, and any other kind shows the failing member's low
// and high thresholds against the flag's last reading.
void SSTMOP_GroupLine(const SST_StatusGroup& g) {
    if (g.code == 0 || g.flag >= g_sst.flag_count) {
        SSTMOP_Print("%-25s %6u %4s %-40s\n", g.name, 0u, " ", "Success");
        return;
    }
    const SST_FlagEntry& f = g_sst.flags[g.flag];
    const SST_FlagDescriptor& d = *f.descriptor;
    // Copied into unsigned to match the %u conversions of the variadic print.
    const unsigned code = g.code;
    const unsigned order = g.order;
    if (d.kind == SST_KIND_INPUT) {
        SSTMOP_Print("%-25s %6u %4u %s (%s) not detected\n", g.name, code, order, d.description,
                     d.io_name);
    } else if (d.kind == SST_KIND_OUTPUT) {
        SSTMOP_Print("%-25s %6u %4u %s (%s) at unexpected state\n", g.name, code, order,
                     d.description, d.io_name);
    } else {
        const SST_FlagMember& m = f.members[g.member];
        SSTMOP_Print("%-25s %6u %4u %s (%s) out of range: low=%lu, high=%lu, reading=%lu\n", g.name,
                     code, order, d.description, d.io_name, SSTMOP_Long(m.low), SSTMOP_Long(m.high),
                     SSTMOP_Long(f.last_value));
    }
}

// Prints the group's summary row, then a member table with one row per position. Each position
// names a flag and one of that flag's members, and the row shows that member's thresholds, order
// and state.
void SSTMOP_GroupTable(const SST_StatusGroup& g) {
    SSTMOP_GroupLine(g);
    SSTMOP_Print(SSTMOP_SEPARATOR);
    SSTMOP_Print(SSTMOP_TABLE_HEADER, "IO name", "Bit", "Exp Val", "Unused", "Value", "Rank",
                 "State");
    SSTMOP_Print(SSTMOP_TABLE_HEADER, "", "Group", "Max Val", "Min Val", "", "", "");
    SSTMOP_Print(SSTMOP_SEPARATOR);
    for (u16 i = 0; i < g.member_count; ++i) {
        const SST_FlagEntry& f = g_sst.flags[g.positions[i].flag];
        const SST_FlagMember& m = f.members[g.positions[i].member];
        const u32 kind = f.descriptor->kind;
        const unsigned order = m.order;
        const unsigned state = m.state;
        if (kind == SST_KIND_ANALOG) {
            SSTMOP_Print("%-25s %c %-5s %9lu %9lu %9lu %4u %9u\n", f.descriptor->io_name,
                         SSTMOP_Mark(f), "group", SSTMOP_Long(m.high), SSTMOP_Long(m.low),
                         SSTMOP_Long(f.last_value), order, state);
        } else {
            const char* type = kind == SST_KIND_INPUT || kind == SST_KIND_OUTPUT ? "bit" : "???";
            SSTMOP_Print("%-25s %c %-5s %9lu %9s %9lu %4u %9u\n", f.descriptor->io_name,
                         SSTMOP_Mark(f), type, SSTMOP_Long(m.high), "N/A",
                         SSTMOP_Long(f.last_value), order, state);
        }
    }
    SSTMOP_Print(SSTMOP_SEPARATOR);
}

// Single-group view used by the number and name commands: the table followed by the legend note.
void SSTMOP_OneGroup(const SST_StatusGroup& g) {
    SSTMOP_GroupTable(g);
    SSTMOP_Print(SSTMOP_TABLE_NOTE);
}

// Each command body runs inside MOP_CommandRun and returns 0 on success, or the result of
// MOP_Fail.
u16 SSTMOP_Status(MopCmdContext context) {
    return MOP_CommandRun(context, "status", [](MopCmdContext context) -> u16 {
        s_context = context;
        // With no registered groups the command fails instead of printing an empty table.
        if (g_sst.group_count == 0) {
            return MOP_Fail(SSTMOP_NO_GROUPS);
        }
        SSTMOP_Print("Registered Status Groups\n");
        SSTMOP_Print(SSTMOP_SEPARATOR);
        SSTMOP_Print("%-25s %-6s %-4s %-40s\n", "Status Group Name", "Status", "Rank",
                     "Description");
        SSTMOP_Print(SSTMOP_SEPARATOR);
        // A group is skipped when an earlier group points to the same members array, so shared
        // member sets print once. The inner loop compares pointers. For example, if groups 0 and 2
        // share members, only groups 0 and 1 are printed.
        for (u16 i = 0; i < g_sst.group_count; ++i) {
            bool repeated = false;
            for (u16 j = 0; j < i; ++j) {
                repeated = repeated || g_sst.groups[j]->members == g_sst.groups[i]->members;
            }
            if (!repeated) {
                SSTMOP_GroupLine(*g_sst.groups[i]);
            }
        }
        SSTMOP_Print(SSTMOP_SEPARATOR);
        return 0;
    });
}

// Prints the full table of every registered group, including groups that share a members array,
// with a blank line between tables and the legend once at the end.
u16 SSTMOP_StatusAll(MopCmdContext context) {
    return MOP_CommandRun(context, "status all", [](MopCmdContext context) -> u16 {
        s_context = context;
        if (g_sst.group_count == 0) {
            return MOP_Fail(SSTMOP_NO_GROUPS);
        }
        for (u16 i = 0; i < g_sst.group_count; ++i) {
            if (i > 0) {
                SSTMOP_Print("\n");
            }
            SSTMOP_GroupTable(*g_sst.groups[i]);
        }
        SSTMOP_Print(SSTMOP_TABLE_NOTE);
        return 0;
    });
}

u16 SSTMOP_StatusScantime(MopCmdContext context) {
    return MOP_CommandRun(context, "status scantime", [](MopCmdContext context) -> u16 {
        s_context = context;
        SST_ScanStatistics s = {};
        SST_ScanStatisticsGet(&s);
        // All figures are printed as unsigned long; scans is a count, not a time.
        SSTMOP_Print("SST Scan Time Statistics (all data in microseconds)\n");
        SSTMOP_Print(SSTMOP_SEPARATOR);
        SSTMOP_Print("%-15s %-15s %-15s %-15s\n", "Min Time", "Max Time", "Average Time",
                     "Num Scans");
        SSTMOP_Print("%-15lu %-15lu %-15lu %-15lu\n\n", SSTMOP_Long(s.scan_minimum),
                     SSTMOP_Long(s.scan_maximum), SSTMOP_Long(s.scan_average),
                     SSTMOP_Long(s.scans));
        SSTMOP_Print("%-15s %-15s %-15s\n", "Min Latency", "Max Latency", "Average Latency");
        SSTMOP_Print("%-15lu %-15lu %-15lu\n", SSTMOP_Long(s.latency_minimum),
                     SSTMOP_Long(s.latency_maximum), SSTMOP_Long(s.latency_average));
        SSTMOP_Print(SSTMOP_SEPARATOR);
        return 0;
    });
}

u16 SSTMOP_StatusNumber(MopCmdContext context) {
    return MOP_CommandRun(context, "status groupnumber", [](MopCmdContext context) -> u16 {
        s_context = context;
        uword number = 0;
        MOP_ArgGet("groupnumber", &number);
        // Groups are numbered from 1 on the console, so 1 selects groups[0]. Zero and any number
        // above the count are rejected; with 3 groups, 4 fails.
        if (number == 0 || number > g_sst.group_count) {
            return MOP_Fail("Invalid Status Group number '%lu'\n",
                            static_cast<unsigned long>(number));
        }
        SSTMOP_OneGroup(*g_sst.groups[number - 1]);
        return 0;
    });
}

u16 SSTMOP_StatusName(MopCmdContext context) {
    return MOP_CommandRun(context, "status groupname", [](MopCmdContext context) -> u16 {
        s_context = context;
        // Holds SSTMOP_GROUP_NAME_MAX characters plus a terminator, and is zero-filled before the
        // argument is copied in.
        char name[SSTMOP_GROUP_NAME_MAX + 1] = {};
        MOP_ArgStringGet("groupname", name, sizeof name);
        SST_StatusGroup* group = nullptr;
        // A nonzero result means no registered group has this name; the typed name is echoed in
        // the failure.
        if (SST_GroupFind(name, &group) != 0) {
            return MOP_Fail("Status Group '%s' Not Found\n", name);
        }
        SSTMOP_OneGroup(*group);
        return 0;
    });
}

// Marker for the flag list. Disabled and masked flags reuse SSTMOP_Mark ('D' or '*'). An enabled,
// unmasked flag is '!' (asserted) as soon as any member has a nonzero state, otherwise blank.
char SSTMOP_FlagMark(const SST_FlagEntry& f) {
    if (f.enabled == 0 || f.mask != 0) {
        return SSTMOP_Mark(f);
    }
    for (u16 m = 0; m < f.member_count; ++m) {
        if (f.members[m].state != 0) {
            return '!';
        }
    }
    return ' ';
}

// Lists flags numbered from 1, the same numbers "mask on_off flag" accepts. With all false, only
// masked ('*') and asserted ('!') flags appear, so disabled and quiet flags are hidden. Names are
// cut to 25 characters and descriptions to 46.
void SSTMOP_FlagList(bool all) {
    if (g_sst.flag_count == 0) {
        SSTMOP_Print("There are no system flags defined\n");
        return;
    }
    SSTMOP_Print(SSTMOP_SEPARATOR);
    SSTMOP_Print("###   Flag Name                 Description\n");
    SSTMOP_Print(SSTMOP_SEPARATOR);
    u16 listed = 0;
    for (u16 i = 0; i < g_sst.flag_count; ++i) {
        const SST_FlagEntry& f = g_sst.flags[i];
        const char mark = SSTMOP_FlagMark(f);
        if (all || mark == '*' || mark == '!') {
            SSTMOP_Print("%-3lu %c %-25.25s %.46s\n", static_cast<unsigned long>(i + 1), mark,
                         f.descriptor->io_name, f.descriptor->description);
            ++listed;
        }
    }
    // When no row was printed, this message stands in for the rows and the legend below is left
    // out.
    if (listed == 0) {
        SSTMOP_Print("No flag masked or asserted\n");
    }
    SSTMOP_Print(SSTMOP_SEPARATOR);
    if (listed != 0) {
        // 'D' can only appear in the full list, so its legend entry is added only then.
        SSTMOP_Print("Note: '*' = Masked, '!' = Asserted%s\n", all ? ", 'D' = Disabled" : "");
    }
}

u16 SSTMOP_Mask(MopCmdContext context) {
    return MOP_CommandRun(context, "mask", [](MopCmdContext context) -> u16 {
        s_context = context;
        SSTMOP_FlagList(false);
        return 0;
    });
}

u16 SSTMOP_MaskAll(MopCmdContext context) {
    return MOP_CommandRun(context, "mask all", [](MopCmdContext context) -> u16 {
        s_context = context;
        SSTMOP_FlagList(true);
        return 0;
    });
}

// Reduces the on_off argument to 1 for on and 0 for off.
u8 SSTMOP_OnOff() {
    uword on = 0;
    MOP_ArgGet("on_off", &on);
    return on != 0 ? 1 : 0;
}

u16 SSTMOP_MaskOnOffAll(MopCmdContext context) {
    return MOP_CommandRun(context, "mask on_off all", [](MopCmdContext context) -> u16 {
        s_context = context;
        const u8 on = SSTMOP_OnOff();
        // True only while the per-flag loop runs; it is cleared again before any group is
        // rescanned.
        g_sst.mask_all_running = true;
        for (u16 i = 0; i < g_sst.flag_count; ++i) {
            const char* name = g_sst.flags[i].descriptor->io_name;
            // Each flag is masked by its I/O name; a refusal is reported and the loop goes on to
            // the next flag.
            if (SST_FlagMaskSet(name, on) != 0) {
                SSTMOP_Print("Cannot %s flag '%s'\n", on != 0 ? "mask" : "unmask", name);
            }
        }
        g_sst.mask_all_running = false;
        for (u16 i = 0; i < g_sst.group_count; ++i) {
            // After unmasking, every group is rescanned. After masking, only groups with a nonzero
            // code are rescanned.
            if (on == 0 || g_sst.groups[i]->code != 0) {
                SST_GroupRescan(g_sst.groups[i]);
            }
        }
        return 0;
    });
}

// Takes one or more flag numbers (the node carries MOP_CONTINUATION). Each number has passed
// SSTMOP_FlagNumberCheck, which limits it to 1..flag count, so number - 1 is a valid master-list
// index.
u16 SSTMOP_MaskOnOffFlag(MopCmdContext context) {
    return MOP_CommandRun(context, "mask on_off flag", [](MopCmdContext context) -> u16 {
        s_context = context;
        const u8 on = SSTMOP_OnOff();
        const u16 count = MOP_ArgCount("flag");
        for (u16 n = 0; n < count; ++n) {
            uword number = 0;
            MOP_ArgGetN("flag", &number, n);
            const char* name = g_sst.flags[number - 1].descriptor->io_name;
            if (SST_FlagMaskSet(name, on) != 0) {
                SSTMOP_Print("Could not change '%s' mask\n", name);
            } else {
                SSTMOP_Print(on != 0 ? "Mask '%s' set\n" : "Mask '%s' cleared\n", name);
            }
        }
        return 0;
    });
}

} // namespace

// A decimal flag number from 1 to the flag count.
u16 SSTMOP_FlagNumberCheck(const char* token, uword* value) {
    // An empty token is not a number.
    if (*token == '\0') {
        return MOP_NOT_CONVERTIBLE;
    }
    uword number = 0;
    for (const char* p = token; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return MOP_NOT_CONVERTIBLE;
        }
        number = number * 10 + static_cast<uword>(*p - '0');
        // Checked after every digit so a long digit string stops early: 65536 or more is out of
        // range before the flag count is consulted.
        if (number > 0xFFFF) {
            return MOP_OUT_OF_RANGE;
        }
    }
    // Zero and numbers past the flag count are out of range. With 40 flags, 41 fails and 40
    // converts, addressing index 39.
    if (number == 0 || number > g_sst.flag_count) {
        return MOP_OUT_OF_RANGE;
    }
    *value = number;
    return MOP_CONVERTED;
}

namespace {

// Argument type for the mask command's flag numbers, checked by SSTMOP_FlagNumberCheck; the
// remaining fields are zero or null.
constexpr MopArgDescriptor SSTMOP_FLAG_NUMBER = {
    "flag number", SSTMOP_FlagNumberCheck, 0, 0, nullptr, 0, nullptr, nullptr,
};

constexpr u8 SSTMOP_FIELD = MOP_ACCESS_FIELD;

// clang-format off
const MopCmdNode SSTMOP_Commands[] = {
    MOP_KEY(1, "status", SSTMOP_FIELD, SSTMOP_Status, "List status of all groups"),
    MOP_KEY(2,   "all", SSTMOP_FIELD, SSTMOP_StatusAll, "List all status groups and their I/O"),
    MOP_KEY(2,   "scantime", SSTMOP_FIELD, SSTMOP_StatusScantime, "Display scan time statistics"),
    MOP_ARG(2,   "groupnumber", MOP_UNSIGNED_INTEGER, SSTMOP_FIELD, SSTMOP_StatusNumber, "Number of group to list I/O for"),
    MOP_ARG(2,   "groupname", MOP_STRING, SSTMOP_FIELD, SSTMOP_StatusName, "Name of group to list I/O for"),
    MOP_KEY(1, "mask", SSTMOP_FIELD, SSTMOP_Mask, "Display currently masked flags"),
    MOP_KEY(2,   "all", SSTMOP_FIELD, SSTMOP_MaskAll, "Display all status flags"),
    MOP_ARG(2,   "on_off", MOP_ON_OFF, SSTMOP_FIELD, nullptr, "Mask/Unmask"),
    MOP_KEY(3,     "all", SSTMOP_FIELD, SSTMOP_MaskOnOffAll, "Mask/unmask all status flags"),
    MOP_ARG(3,     "flag", SSTMOP_FLAG_NUMBER, SSTMOP_FIELD, SSTMOP_MaskOnOffFlag, "Flag number(s)", MOP_CONTINUATION),
};
// clang-format on

} // namespace

void SSTMOP_Initialize() {
    // sizeof gives the table's size in bytes, not its entry count.
    MOP_NodesRegister(SSTMOP_Commands, sizeof SSTMOP_Commands);
}
