// The utility console block: "ntpipe" and "log". Each record hands the
// requester on to a back end that installs itself: the named-pipe links for
// "ntpipe status", the event log for the "log" commands. Without its back
// end a record is unavailable and says why.

#include <iterator>

#include "framework/mop/mop.h"
#include "framework/utl/utl.h"

namespace {

UtlConsoleHandler g_ntpipe_status;
const UtlEventLogHooks* g_log;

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
    return (g_log->*SLOT)(context);
}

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

constexpr MopArgKeyword UTLMOP_TIME_MODES[] = {
    {"abs", "Absolute time", 0},
    {"rel", "Relative time", 1},
    {"dif", "Differential time", 2},
};
constexpr MopArgKeyword UTLMOP_TIME_UNITS[] = {
    {"us", "Microseconds", 0},
    {"ms", "Milliseconds", 1},
    {"s", "Seconds", 2},
    {"m", "Minutes", 3},
};
constexpr MopArgDescriptor UTLMOP_TIME_MODE = MOP_KEYWORD_LIST("time mode", UTLMOP_TIME_MODES);
constexpr MopArgDescriptor UTLMOP_TIME_UNIT = MOP_KEYWORD_LIST("time unit", UTLMOP_TIME_UNITS);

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
    MOP_KEY(3,     "disable", DEV, nullptr, "Disable event source(s)", 0, LOG),
    MOP_ARG(4,       "label", MOP_STRING, DEV, UTLMOP_Disable, "Event source label", 0, LOG),
    MOP_KEY(4,       "all", DEV, UTLMOP_DisableAll, "Disable all event sources", 0, LOG),
    MOP_KEY(3,     "enable", DEV, nullptr, "Disable event source(s)", 0, LOG),
    MOP_ARG(4,       "label", MOP_STRING, DEV, UTLMOP_Enable, "Event source label", 0, LOG),
    MOP_KEY(4,       "all", DEV, UTLMOP_EnableAll, "Enable all event sources", 0, LOG),
    MOP_KEY(2,   "start", DEV, UTLMOP_Start, "Enable the event log", 0, LOG),
    MOP_ARG(3,     "count", MOP_UNSIGNED_INTEGER, DEV, UTLMOP_Start, "# of events to capture", OPT, LOG),
    MOP_KEY(3,     "full", DEV, UTLMOP_Start, "Enable until log is full", OPT, LOG),
    MOP_KEY(2,   "status", DEV, UTLMOP_Status, "Display status of event log", 0, LOG),
    MOP_KEY(2,   "stop", DEV, UTLMOP_Stop, "Disable event logging", 0, LOG),
    MOP_ARG(3,     "count", MOP_UNSIGNED_INTEGER, DEV, UTLMOP_Stop, "# of events before stopping", OPT, LOG),
};
// clang-format on
static_assert(std::size(UTLMOP_Commands) == 27);

} // namespace

void UTL_NtPipeStatusHookSet(UtlConsoleHandler handler) {
    g_ntpipe_status = handler;
}

void UTL_EventLogHookSet(const UtlEventLogHooks* hooks) {
    g_log = hooks;
}

void UTLMOP_CommandsRegister() {
    MOP_NodesRegister(UTLMOP_Commands, sizeof UTLMOP_Commands);
}
