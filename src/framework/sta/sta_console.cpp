// The statistics console: "list stats", "list datatypes", "event" and
// "stats".

#include "framework/mop/mop.h"
#include "framework/sta/sta.h"
#include "framework/sta/sta_private.h"

namespace {

// Passed as the second argument of every MOP_Printf in these commands; STAMOP_TIMEOUT is passed as
// the last argument of every MOP_CommandRun.
constexpr u16 STAMOP_CLASS = 1;
constexpr u16 STAMOP_TIMEOUT = 5;
// The event text buffer below holds up to 245 characters plus the terminating zero. Because the
// array is zero-filled, the text stays terminated even when MOP_ArgStringGet writes nothing.
constexpr u32 STAMOP_EVENT_TEXT = 245;
constexpr const char* STAMOP_DASHES = "----------------------------------------\n";

// Maps types 0 to 3 to five-character column labels; for example, type 2 gives "Value". Any larger
// type prints "?" instead of indexing past the table.
const char* STAMOP_TypeName(u32 type) {
    static const char* const names[] = {"Count", "Time ", "Value", "ASens"};
    return type < 4 ? names[type] : "?";
}

u16 STAMOP_ListStats(MopCmdContext context) {
    return MOP_CommandRun(
        context, "list stats",
        [](MopCmdContext context) -> u16 {
            // An empty list prints one line and succeeds without printing the table header.
            if (g_sta.first == nullptr) {
                MOP_Printf(context, STAMOP_CLASS, "No statistics defined\n");
                return 0;
            }
            MOP_Printf(context, STAMOP_CLASS, STAMOP_DASHES);
            MOP_Printf(context, STAMOP_CLASS, "  ID   Type  Units  Period   Description\n");
            MOP_Printf(context, STAMOP_CLASS, STAMOP_DASHES);
            // Walks the statistics in list order, which is sorted by id. A null units pointer is
            // replaced by six blanks so the Period column stays aligned under the %6s field.
            for (const StaNode* n = g_sta.first; n != nullptr; n = n->next) {
                const StaStatisticDef& d = *n->def;
                MOP_Printf(context, STAMOP_CLASS, "%4lu   %s %6s %6lu   %s\n",
                           static_cast<unsigned long>(d.id), STAMOP_TypeName(d.type),
                           d.units != nullptr ? d.units : "      ",
                           static_cast<unsigned long>(d.period), d.description);
            }
            return 0;
        },
        STAMOP_TIMEOUT);
}

u16 STAMOP_ListDataTypes(MopCmdContext context) {
    return MOP_CommandRun(
        context, "list datatypes",
        [](MopCmdContext context) -> u16 {
            // With no data types, prints one line and succeeds without the header.
            if (g_sta.data_type_count == 0) {
                MOP_Printf(context, STAMOP_CLASS, "No statistics data types defined\n");
                return 0;
            }
            MOP_Printf(context, STAMOP_CLASS, STAMOP_DASHES);
            MOP_Printf(context, STAMOP_CLASS, "  Index     Description\n");
            MOP_Printf(context, STAMOP_CLASS, STAMOP_DASHES);
            // Index i is the value that a node's types[] entries hold, so this listing decodes the
            // type indexes written into each report value.
            for (u16 i = 0; i < g_sta.data_type_count; ++i) {
                MOP_Printf(context, STAMOP_CLASS, "%5lu       %s\n", static_cast<unsigned long>(i),
                           g_sta.data_types[i]);
            }
            return 0;
        },
        STAMOP_TIMEOUT);
}

u16 STAMOP_Event(MopCmdContext context) {
    return MOP_CommandRun(
        context, "event", [](MopCmdContext) -> u16 { return STA_CounterUpdate(1, ""); },
        STAMOP_TIMEOUT);
}

u16 STAMOP_EventValue(MopCmdContext context) {
    return MOP_CommandRun(
        context, "event value",
        [](MopCmdContext) -> u16 {
            char text[STAMOP_EVENT_TEXT + 1] = {};
            // The argument's status is not checked. A missing value leaves the zero-filled buffer,
            // so the event then carries an empty text.
            MOP_ArgStringGet("value", text, sizeof text);
            return STA_CounterUpdate(1, text);
        },
        STAMOP_TIMEOUT);
}

u16 STAMOP_Stats(MopCmdContext context) {
    return MOP_CommandRun(
        context, "stats",
        [](MopCmdContext context) -> u16 {
            MOP_Printf(context, STAMOP_CLASS, "Statistics reports are %sabled\n",
                       g_sta.enabled ? "en" : "dis");
            return 0;
        },
        STAMOP_TIMEOUT);
}

u16 STAMOP_StatsEnable(MopCmdContext context) {
    return MOP_CommandRun(
        context, "stats enable|disable",
        [](MopCmdContext) -> u16 {
            // Starts at 0, so the flag is cleared unless MOP_ArgGet stores a nonzero value.
            uword enable = 0;
            MOP_ArgGet("enable_disable", &enable);
            // The flag gates STA_EventReport, which drops every report while it is false. The
            // timer and the sensor sampling keep running either way.
            g_sta.enabled = enable != 0;
            return 0;
        },
        STAMOP_TIMEOUT);
}

// Listing stats and generating events need field access; listing data types and the stats switch
// need developer access.
constexpr u8 STAMOP_FIELD = MOP_ACCESS_FIELD;
constexpr u8 STAMOP_DEVELOPER = MOP_ACCESS_DEVELOPER;

// clang-format off
const MopCmdNode STAMOP_Commands[] = {
    MOP_KEY(1, "list", STAMOP_FIELD, nullptr, "Display system information listings"),
    MOP_KEY(2,   "stats", STAMOP_FIELD, STAMOP_ListStats, "List available statistics"),
    MOP_KEY(2,   "datatypes", STAMOP_DEVELOPER, STAMOP_ListDataTypes, "List statistics data type descriptions"),
    MOP_KEY(1, "event", STAMOP_FIELD, STAMOP_Event, "Generate user-defined event"),
    MOP_ARG(2,   "value", MOP_STRING, STAMOP_FIELD, STAMOP_EventValue, "Description of event to generate"),
    MOP_KEY(1, "stats", STAMOP_DEVELOPER, STAMOP_Stats, "Display statistics enable status"),
    MOP_ARG(2,   "enable_disable", MOP_ENABLE_DISABLE, STAMOP_DEVELOPER, STAMOP_StatsEnable, "Enable or disable status"),
};
// clang-format on

} // namespace

void STAMOP_Initialize() {
    // Passes the table's size in bytes, not its entry count.
    MOP_NodesRegister(STAMOP_Commands, sizeof STAMOP_Commands);
}
