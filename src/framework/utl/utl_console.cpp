// The utility console block: "ntpipe" and "log". Each record hands the
// requester on to a back end that installs itself: the named-pipe links for
// "ntpipe status", the event log for the "log" commands. Without its back
// end a record is unavailable and says why.

#include <iterator>

#include "framework/mop/mop.h"
#include "framework/utl/utl.h"
#include "framework/utl/utl_private.h"

namespace {

// Null until UTL_NtPipeStatusHookSet installs a handler; UTLMOP_PipeAvailable reports the "ntpipe"
// rows as available only once it is set.
UtlConsoleHandler g_ntpipe_status;
// Null until UTL_EventLogHookSet installs a hook table, such as g_utl_log_hooks below; every "log"
// row is gated on it through UTLMOP_LogAvailable.
const UtlEventLogHooks* g_log;

// The reason is written on every call, whether or not the result is false; the result is true
// exactly when a handler has been installed.
bool UTLMOP_PipeAvailable(const char** reason) {
    *reason = "NT Pipes are not used";
    return g_ntpipe_status != nullptr;
}

bool UTLMOP_LogAvailable(const char** reason) {
    *reason = "Event logging is unavailable";
    return g_log != nullptr;
}

u16 UTLMOP_NtPipeStatus(MopCmdContext context) {
    return g_ntpipe_status(context);
}

// The record's handler: the back end's handler in `SLOT`.
template <UtlConsoleHandler UtlEventLogHooks::*SLOT> u16 UTLMOP_Log(MopCmdContext context) {
    // Reads g_log without a check, so it relies on g_log being non-null; every table row that
    // names one of these handlers carries LOG as its availability test.
    return (g_log->*SLOT)(context);
}

// Each alias instantiates the template for one hook member. The command table names these fixed
// functions, while the back end behind them is chosen at run time by the hook table.
constexpr auto UTLMOP_Clear = UTLMOP_Log<&UtlEventLogHooks::clear>;
constexpr auto UTLMOP_Display = UTLMOP_Log<&UtlEventLogHooks::display>;
constexpr auto UTLMOP_Mark = UTLMOP_Log<&UtlEventLogHooks::mark>;
constexpr auto UTLMOP_MaskShow = UTLMOP_Log<&UtlEventLogHooks::mask_show>;
constexpr auto UTLMOP_MaskSet = UTLMOP_Log<&UtlEventLogHooks::mask_set>;
constexpr auto UTLMOP_Sources = UTLMOP_Log<&UtlEventLogHooks::sources>;
constexpr auto UTLMOP_Disable = UTLMOP_Log<&UtlEventLogHooks::source_disable>;
constexpr auto UTLMOP_Enable = UTLMOP_Log<&UtlEventLogHooks::source_enable>;
constexpr auto UTLMOP_DisableAll = UTLMOP_Log<&UtlEventLogHooks::source_disable_all>;
constexpr auto UTLMOP_EnableAll = UTLMOP_Log<&UtlEventLogHooks::source_enable_all>;
constexpr auto UTLMOP_Start = UTLMOP_Log<&UtlEventLogHooks::start>;
constexpr auto UTLMOP_Status = UTLMOP_Log<&UtlEventLogHooks::status>;
constexpr auto UTLMOP_Stop = UTLMOP_Log<&UtlEventLogHooks::stop>;

// The third field is the value the argument yields. UTLMOP_LogDisplay passes it on as the time
// mode, so "dif" becomes 2.
constexpr MopArgKeyword UTLMOP_TIME_MODES[] = {
    {"abs", "Absolute time", 0},
    {"rel", "Relative time", 1},
    {"dif", "Differential time", 2},
};
// Same scheme as the modes: "us" is 0, which is also the unit UTLMOP_LogDisplay uses when "tunits"
// is absent.
constexpr MopArgKeyword UTLMOP_TIME_UNITS[] = {
    {"us", "Microseconds", 0},
    {"ms", "Milliseconds", 1},
    {"s", "Seconds", 2},
    {"m", "Minutes", 3},
};
constexpr MopArgDescriptor UTLMOP_TIME_MODE = MOP_KEYWORD_LIST("time mode", UTLMOP_TIME_MODES);
constexpr MopArgDescriptor UTLMOP_TIME_UNIT = MOP_KEYWORD_LIST("time unit", UTLMOP_TIME_UNITS);

// Short aliases keep each table row on one line.
constexpr u8 DEV = MOP_ACCESS_DEVELOPER;
constexpr u8 OPT = MOP_OPTIONAL;
constexpr auto PIPE = UTLMOP_PipeAvailable;
constexpr auto LOG = UTLMOP_LogAvailable;

// clang-format off
constexpr MopCmdNode UTLMOP_Commands[] = {
    MOP_KEY(1, "ntpipe", DEV, MOP_AliasExpand, "ntpipe status", 0, PIPE),
    MOP_KEY(2,   "status", DEV, UTLMOP_NtPipeStatus, "Display status of NT pipes", 0, PIPE),
    MOP_KEY(1, "log", DEV, MOP_AliasExpand, "log status", 0, LOG),
    MOP_KEY(2,   "clear", DEV, UTLMOP_Clear, "Delete contents of event log", 0, LOG),
    MOP_KEY(2,   "disp", DEV, UTLMOP_Display, "Display event log contents", 0, LOG),
    MOP_ARG(3,     "tmode", UTLMOP_TIME_MODE, DEV, UTLMOP_Display, "Selects time mode", OPT, LOG),
    MOP_ARG(4,       "tunits", UTLMOP_TIME_UNIT, DEV, UTLMOP_Display, "Selects time units", OPT, LOG),
    MOP_ARG(5,         "fmask", MOP_HEXADECIMAL, DEV, UTLMOP_Display, "Family mask (32-bit Hex)", OPT, LOG),
    MOP_ARG(6,           "emask", MOP_HEXADECIMAL, DEV, UTLMOP_Display, "Event mask (32-bit Hex)", OPT, LOG),
    MOP_KEY(2,   "mark", DEV, UTLMOP_Mark, "Record a 'mark' event in the log", 0, LOG),
    MOP_ARG(3,     "id", MOP_UNSIGNED_INTEGER, DEV, UTLMOP_Mark, "User-specified ID number", OPT, LOG),
    MOP_KEY(2,   "mask", DEV, UTLMOP_MaskShow, "Display log event masks", 0, LOG),
    MOP_ARG(3,     "fmask", MOP_HEXADECIMAL, DEV, UTLMOP_MaskSet, "Family mask (32-bit Hex)", 0, LOG),
    MOP_ARG(4,       "emask", MOP_HEXADECIMAL, DEV, UTLMOP_MaskSet, "Event mask (32-bit Hex)", OPT, LOG),
    MOP_KEY(2,   "source", DEV, UTLMOP_Sources, "Display all event sources", 0, LOG),
    // "all" before the label: the parser tries rows in order, and a label takes any word.
    MOP_KEY(3,     "disable", DEV, nullptr, "Disable event source(s)", 0, LOG),
    MOP_KEY(4,       "all", DEV, UTLMOP_DisableAll, "Disable all event sources", 0, LOG),
    MOP_ARG(4,       "label", MOP_STRING, DEV, UTLMOP_Disable, "Event source label", 0, LOG),
    MOP_KEY(3,     "enable", DEV, nullptr, "Disable event source(s)", 0, LOG),
    MOP_KEY(4,       "all", DEV, UTLMOP_EnableAll, "Enable all event sources", 0, LOG),
    MOP_ARG(4,       "label", MOP_STRING, DEV, UTLMOP_Enable, "Event source label", 0, LOG),
    MOP_KEY(2,   "start", DEV, UTLMOP_Start, "Enable the event log", 0, LOG),
    MOP_ARG(3,     "count", MOP_UNSIGNED_INTEGER, DEV, UTLMOP_Start, "# of events to capture", OPT, LOG),
    MOP_KEY(3,     "full", DEV, UTLMOP_Start, "Enable until log is full", OPT, LOG),
    MOP_KEY(2,   "status", DEV, UTLMOP_Status, "Display status of event log", 0, LOG),
    MOP_KEY(2,   "stop", DEV, UTLMOP_Stop, "Disable event logging", 0, LOG),
    MOP_ARG(3,     "count", MOP_UNSIGNED_INTEGER, DEV, UTLMOP_Stop, "# of events before stopping", OPT, LOG),
};
// clang-format on
static_assert(std::size(UTLMOP_Commands) == 27);

// ---- The event log's back end --------------------------------------------------------------

constexpr u16 UTLMOP_CLASS = 2;
// Timeouts handed to MOP_CommandBegin. Display gets the longest (30), because it prints the whole
// log. Source changes get the shortest (1).
constexpr u16 UTLMOP_TIMEOUT = 5;
constexpr u16 UTLMOP_DISPLAY_TIMEOUT = 30;
constexpr u16 UTLMOP_SOURCE_TIMEOUT = 1;
// With room for the terminator, MOP_ArgStringGet receives sizeof label, so at most 14 characters
// are kept.
constexpr u32 UTLMOP_LABEL_BYTES = 15; // 14 characters

// UTLMOP_Print takes only text, so the handler stores its context here before passing the callback
// on. Display, sources and status each set it right before printing, and one handler's value must
// not be relied on by another.
MopCmdContext g_print_context;

void UTLMOP_Print(const char* text) {
    MOP_Printf(g_print_context, UTLMOP_CLASS, "%s", text);
}

u16 UTLMOP_LogClear(MopCmdContext context) {
    MOP_CommandBegin(context, "log clear", UTLMOP_TIMEOUT, 0);
    UTL_LogClear();
    return MOP_CommandComplete(context, 0);
}

u16 UTLMOP_LogDisplay(MopCmdContext context) {
    MOP_CommandBegin(context, "log disp", UTLMOP_DISPLAY_TIMEOUT, 0);
    // Logging is stopped with count 0 under the user label before the contents and masks are read.
    UTL_LogStop(0, UTLLOG_UserLabel());
    u32 family = 0;
    u32 event = 0;
    // The current masks are the defaults. With only "fmask" given, the family mask is overridden
    // and the event mask stays as it is.
    UTL_LogMaskGet(&family, &event);
    family = static_cast<u32>(MOP_ArgValueOr("fmask", family));
    event = static_cast<u32>(MOP_ArgValueOr("emask", event));
    // Without "tmode", relative time is used; without "tunits", unit 0 is used, which is "us" in
    // UTLMOP_TIME_UNITS.
    const auto mode = static_cast<u16>(MOP_ArgValueOr("tmode", UTL_LOG_RELATIVE));
    const auto unit = static_cast<u16>(MOP_ArgValueOr("tunits", 0));
    g_print_context = context;
    UTL_LogDisplay(family, event, UTLMOP_Print, mode, unit);
    return MOP_CommandComplete(context, 0);
}

u16 UTLMOP_LogMark(MopCmdContext context) {
    MOP_CommandBegin(context, "log mark", UTLMOP_TIMEOUT, 0);
    UTL_LogMark(static_cast<u32>(MOP_ArgValueOr("id", 0)), UTLLOG_UserLabel());
    return MOP_CommandComplete(context, 0);
}

u16 UTLMOP_LogMaskShow(MopCmdContext context) {
    MOP_CommandBegin(context, "log mask", UTLMOP_TIMEOUT, 0);
    u32 family = 0;
    u32 event = 0;
    UTL_LogMaskGet(&family, &event);
    MOP_Printf(context, UTLMOP_CLASS, "Log masks: Family=%08lXH Event=%08lXH\n",
               static_cast<unsigned long>(family), static_cast<unsigned long>(event));
    return MOP_CommandComplete(context, 0);
}

u16 UTLMOP_LogMaskSet(MopCmdContext context) {
    MOP_CommandBegin(context, "log mask", UTLMOP_TIMEOUT, 0);
    // "fmask" is required by its row, but "emask" is optional. Omitting it sets the event mask to
    // 0 rather than keeping the current one.
    UTL_LogMaskSet(static_cast<u32>(MOP_ArgValueOr("fmask", 0)),
                   static_cast<u32>(MOP_ArgValueOr("emask", 0)));
    return MOP_CommandComplete(context, 0);
}

u16 UTLMOP_LogSources(MopCmdContext context) {
    MOP_CommandBegin(context, "log source", UTLMOP_TIMEOUT, 0);
    g_print_context = context;
    UTL_LogSourcesPrint(UTLMOP_Print);
    return MOP_CommandComplete(context, 0);
}

u16 UTLMOP_LogSourceSet(MopCmdContext context, const char* command, u8 on) {
    MOP_CommandBegin(context, command, UTLMOP_SOURCE_TIMEOUT, 0);
    // Zero-filled, so the label is terminated even if the argument copies nothing.
    char label[UTLMOP_LABEL_BYTES] = {};
    MOP_ArgStringGet("label", label, sizeof label);
    // An unknown name prints an error, but the command still completes with status 0.
    if (!UTL_LogLabelEnableByName(label, on)) {
        MOP_ErrorPrint(context, "Invalid source name");
    }
    return MOP_CommandComplete(context, 0);
}

u16 UTLMOP_LogSourceDisable(MopCmdContext context) {
    return UTLMOP_LogSourceSet(context, "log source disable", 0);
}

u16 UTLMOP_LogSourceEnable(MopCmdContext context) {
    return UTLMOP_LogSourceSet(context, "log source enable", 1);
}

u16 UTLMOP_LogSourceAll(MopCmdContext context, const char* command, u8 on) {
    MOP_CommandBegin(context, command, UTLMOP_SOURCE_TIMEOUT, 0);
    // Starts one past the user label, so that label and every index below it keep their state. For
    // example, with user label 0 and capacity 8, indices 1 through 7 are changed.
    for (u32 index = UTLLOG_UserLabel() + 1u; index < UTLLOG_LabelCapacity(); ++index) {
        UTL_LogLabelEnableByIndex(static_cast<u16>(index), on);
    }
    return MOP_CommandComplete(context, 0);
}

u16 UTLMOP_LogSourceDisableAll(MopCmdContext context) {
    return UTLMOP_LogSourceAll(context, "log source disable all", 0);
}

u16 UTLMOP_LogSourceEnableAll(MopCmdContext context) {
    return UTLMOP_LogSourceAll(context, "log source enable all", 1);
}

// "full" logs until the log is full: never less than one more event, even
// when the log already holds nearly its capacity.
u16 UTLMOP_LogStart(MopCmdContext context) {
    MOP_CommandBegin(context, "log start", UTLMOP_TIMEOUT, 0);
    // An absent "count" gives 0, which is passed on as is unless "full" replaces it.
    u32 countdown = static_cast<u32>(MOP_ArgValueOr("count", 0));
    if (MOP_ArgPresent("full")) {
        const u32 capacity = UTLLOG_Capacity();
        // The current count plus two. For example, capacity 1000 with 500 events held gives room
        // 502 and a countdown of 498. With 999 held, room is 1001, which exceeds capacity, so the
        // countdown is 1.
        const u32 room = UTL_LogCountGet() + 2u;
        countdown = capacity > room ? capacity - room : 1;
    }
    UTL_LogStart(countdown, UTLLOG_UserLabel());
    return MOP_CommandComplete(context, 0);
}

u16 UTLMOP_LogStatus(MopCmdContext context) {
    MOP_CommandBegin(context, "log status", UTLMOP_TIMEOUT, 0);
    g_print_context = context;
    UTL_LogStatusPrint(UTLMOP_Print);
    return MOP_CommandComplete(context, 0);
}

u16 UTLMOP_LogStop(MopCmdContext context) {
    MOP_CommandBegin(context, "log stop", UTLMOP_TIMEOUT, 0);
    // An absent "count" passes 0, the same value UTLMOP_LogDisplay uses.
    UTL_LogStop(static_cast<u32>(MOP_ArgValueOr("count", 0)), UTLLOG_UserLabel());
    return MOP_CommandComplete(context, 0);
}

} // namespace

// The event log back end. Aggregate initialisation is positional, so these entries must stay in
// the declaration order of UtlEventLogHooks' members. The table takes effect only when passed to
// UTL_EventLogHookSet.
const UtlEventLogHooks g_utl_log_hooks = {
    UTLMOP_LogClear,
    UTLMOP_LogDisplay,
    UTLMOP_LogMark,
    UTLMOP_LogMaskShow,
    UTLMOP_LogMaskSet,
    UTLMOP_LogSources,
    UTLMOP_LogSourceDisable,
    UTLMOP_LogSourceEnable,
    UTLMOP_LogSourceDisableAll,
    UTLMOP_LogSourceEnableAll,
    UTLMOP_LogStart,
    UTLMOP_LogStatus,
    UTLMOP_LogStop,
};

// Passing nullptr makes the "ntpipe" rows unavailable again.
void UTL_NtPipeStatusHookSet(UtlConsoleHandler handler) {
    g_ntpipe_status = handler;
}

// The pointer is kept, not copied, so the table must outlive its use. g_utl_log_hooks is a static
// const and meets this.
void UTL_EventLogHookSet(const UtlEventLogHooks* hooks) {
    g_log = hooks;
}

void UTLMOP_CommandsRegister() {
    // Passes the table's size in bytes from sizeof, not its row count of 27.
    MOP_NodesRegister(UTLMOP_Commands, sizeof UTLMOP_Commands);
}
