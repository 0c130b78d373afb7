// The "msg" console block: the messaging pools and the message trace.

#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "framework/utl/utl.h"

namespace {

// Output class passed to every MOP_Printf in this block.
constexpr u16 MSGMOP_CLASS = 1;
// Time-out handed to MOP_CommandRun by each handler.
constexpr u16 MSGMOP_TIMEOUT = 5;
constexpr u32 MSGMOP_CMD_CODE_MAX = 0xFFFF;

constexpr const char* MSGMOP_TRACE_RULE =
    "---------------------------------------------------------------\n";
constexpr const char* MSGMOP_FILTER_RULE = "-------------------------\n";

// Command codes are 16-bit: a larger number is refused rather than cut.
u16 MSGMOP_CmdCodeConvert(const char* token, uword* value) {
    uword number = 0;
    const u16 code = MOP_UnsignedConvert(token, &number);
    if (code != MOP_CONVERTED)
        return code;
    // 70000 is refused as MOP_OUT_OF_RANGE instead of being cut to 4464.
    if (number > MSGMOP_CMD_CODE_MAX)
        return MOP_OUT_OF_RANGE;
    *value = number;
    return MOP_CONVERTED;
}

// Descriptor for both "cmdcode" arguments in the table below; conversion goes through
// MSGMOP_CmdCodeConvert, and the range text goes with an out-of-range result.
constexpr MopArgDescriptor MSGMOP_CMD_CODE = {
    "unsigned integer",
    MSGMOP_CmdCodeConvert,
    0,
    MOP_OUT_OF_RANGE,
    "Valid range is 0 to 65535",
    0,
    nullptr,
    nullptr,
};

// Trace texts of the message types, by type.
const char* MSGMOP_TypeText(u16 type) {
    // Short column names for the same type numbers as the dump texts. Entry 10, and any type past
    // 12, prints as "Unknown".
    static constexpr const char* TEXTS[] = {
        "Command",    // 0
        "State",      // 1
        "Abort",      // 2
        "Flush",      // 3
        "Reject",     // 4
        "SuspendErr", // 5
        "PlateErr",   // 6
        "Error",      // 7
        "DataList",   // 8
        "Head",       // 9
        nullptr,      // 10
        "InkKey",     // 11
        "SuspendRej", // 12
    };
    if (type < sizeof TEXTS / sizeof TEXTS[0] && TEXTS[type] != nullptr)
        return TEXTS[type];
    return "Unknown";
}

const char* MSGMOP_ActionText(u32 action) {
    // The entries follow the comments' MSG_ACTION constants, so the table relies on those
    // constants being 1 to 4. Any other action prints "Unknown".
    static constexpr const char* TEXTS[] = {
        nullptr,   // 0
        "Send",    // MSG_ACTION_SEND
        "Receive", // MSG_ACTION_RECEIVE
        "Request", // MSG_ACTION_REQUEST
        "Release", // MSG_ACTION_RELEASE
    };
    if (action < sizeof TEXTS / sizeof TEXTS[0] && TEXTS[action] != nullptr)
        return TEXTS[action];
    return "Unknown";
}

void MSGMOP_TraceStatusPrint(MopCmdContext context) {
    // Four outcomes: on, with the trace sizes; off; unavailable; or an unknown state.
    const u16 state = MSG_TraceStateGet();
    if (state == MSG_TRACE_ON) {
        u16 records = 0;
        u16 filters = 0;
        MSG_TraceSizesGet(&records, &filters);
        MOP_Printf(context, MSGMOP_CLASS, "Message Tracing Enabled\n");
        MOP_Printf(context, MSGMOP_CLASS, "Buffers allocated: %u         Filters allocated: %u\n",
                   records, filters);
    } else if (state == MSG_TRACE_OFF) {
        MOP_Printf(context, MSGMOP_CLASS, "Message Tracing Disabled\n");
    } else if (state == MSG_TRACE_UNAVAILABLE) {
        MOP_Printf(context, MSGMOP_CLASS,
                   "Message Tracing Unavailable - zero trace buffers allocated\n");
    } else {
        MOP_Printf(context, MSGMOP_CLASS, "Error: Unknown message tracing status\n");
    }
}

// A text record is asked for only while the pool has one: taking one from
// an empty pool would stop the firmware, and a dump is what shows the leak.
MsgString* MSGMOP_StringGet() {
    MsgPoolInfo info;
    MSG_PoolInfoGet(&info);
    // No string is free, so nothing is requested.
    if (info.str_free == 0)
        return nullptr;
    MsgString* str = nullptr;
    MSG_RequestString(&str);
    return str;
}

// Prints one trace entry as one line built in a text record.
void MSGMOP_TraceLinePrint(MopCmdContext context, u32 time_ms, u16 cmd_code, u16 type, u32 action,
                           const char* task, const char* queue) {
    // Without a string record the entry is not printed, but the caller goes on to the next entry.
    MsgString* str = MSGMOP_StringGet();
    if (str == nullptr) {
        MOP_Printf(context, MSGMOP_CLASS, "ERROR: Unable to allocate string message\n");
        return;
    }
    char* p = str->text;
    // p moves on by each call's return value, so every field is appended after the one before it
    // in the record's text.
    p += UTL_Sprintf(p, "%-08lu%2s ", static_cast<unsigned long>(time_ms), "");
    // A request is traced before any set-up, while its code and type are still 0, so those columns
    // show "---".
    if (action == MSG_ACTION_REQUEST) {
        p += UTL_Sprintf(p, "%-10s ", "---");
        p += UTL_Sprintf(p, "%-10s ", "---");
    } else {
        p += UTL_Sprintf(p, "%-04u%6s ", cmd_code, "");
        p += UTL_Sprintf(p, "%-10s ", MSGMOP_TypeText(type));
    }
    p += UTL_Sprintf(p, "%-10s ", MSGMOP_ActionText(action));
    p += UTL_Sprintf(p, "%-10s ", task);
    UTL_Sprintf(p, "%-10s ", queue);
    MOP_Printf(context, MSGMOP_CLASS, "%s\n", str->text);
    // Released right after printing, so a dump holds at most one string record at a time.
    MSG_ReleaseString(str);
}

// Prints the result of one filter change for each code given.
void MSGMOP_FilterCodesChange(MopCmdContext context, u16 (*change)(u16 cmd_code),
                              const char* success) {
    // cmdcode is a continuation argument, so several codes can be given; each one is changed and
    // reported on its own.
    const u16 count = MOP_ArgCount("cmdcode");
    for (u16 i = 0; i < count; ++i) {
        uword value = 0;
        MOP_ArgGetN("cmdcode", &value, i);
        // The converter refused anything above 0xFFFF, so this narrowing loses nothing.
        const auto cmd_code = static_cast<u16>(value);
        const u16 result = change(cmd_code);
        if (result == 0) {
            MOP_Printf(context, MSGMOP_CLASS, success, cmd_code);
        } else {
            // The description stays empty if the lookup fails.
            const char* description = "";
            ERR_ErrorStringGet(result, &description);
            MOP_Printf(context, MSGMOP_CLASS, "Error %u: %s (Command Code %u)\n", result,
                       description, cmd_code);
        }
    }
}

// ---- Handlers ----------------------------------------------------------------------------------

u16 MSGMOP_Resources(MopCmdContext context) {
    return MOP_CommandRun(
        context, "msg res",
        [](MopCmdContext context) -> u16 {
            // Same figures as MSG_PoolStatsPrint, but printed to the console; the reserved records
            // go to the monitor, because 0 is passed.
            MsgPoolInfo info;
            MSG_PoolInfoGet(&info);
            MOP_Printf(context, MSGMOP_CLASS, "Messages Pool Total:  %3u Free:  %3u MaxUsed: %u\n",
                       info.msg_total, info.msg_free, info.msg_total - info.msg_low);
            MOP_Printf(context, MSGMOP_CLASS,
                       "Strings  Pool Total:  %3u Free:  %3u MaxUsed: %u\n\n", info.str_total,
                       info.str_free, info.str_total - info.str_low);
            MSG_ReservedDump(0);
            return 0;
        },
        MSGMOP_TIMEOUT);
}

u16 MSGMOP_Trace(MopCmdContext context) {
    return MOP_CommandRun(
        context, "msg trace",
        [](MopCmdContext context) -> u16 {
            MSGMOP_TraceStatusPrint(context);
            return 0;
        },
        MSGMOP_TIMEOUT);
}

u16 MSGMOP_TraceOnOff(MopCmdContext context) {
    return MOP_CommandRun(
        context, "msg trace <on|off>",
        [](MopCmdContext context) -> u16 {
            uword on = 0;
            MOP_ArgGet("on|off", &on);
            // Any non-zero on|off value switches tracing on.
            MSG_TraceEnable(on != 0 ? 1 : 0);
            MSGMOP_TraceStatusPrint(context);
            return 0;
        },
        MSGMOP_TIMEOUT);
}

// Empties the ring oldest first. Tracing is off while the ring is read; when
// it was on, it is switched on again afterwards.
u16 MSGMOP_TraceDump(MopCmdContext context) {
    return MOP_CommandRun(
        context, "msg trace dump",
        [](MopCmdContext context) -> u16 {
            const u16 state = MSG_TraceStateGet();
            // When tracing is unavailable the command prints nothing and returns 0.
            if (state == MSG_TRACE_UNAVAILABLE)
                return 0;
            const bool was_on = state == MSG_TRACE_ON;
            if (was_on) {
                MOP_Printf(context, MSGMOP_CLASS, "Disabling message tracing\n\n");
                // Switched off so the ring is not written to while it is being read.
                MSG_TraceEnable(0);
            }
            MOP_Printf(context, MSGMOP_CLASS, "Dumping message trace buffers\n");
            MOP_Printf(context, MSGMOP_CLASS, "%-10s %-10s %-10s %-10s %-10s %-10s\n", "Time(ms)",
                       "CmdCode", "State", "Action", "Task", "Queue");
            MOP_Printf(context, MSGMOP_CLASS, MSGMOP_TRACE_RULE);

            u16 displayed = 0;
            u32 time_ms = 0;
            u16 cmd_code = 0;
            u16 type = 0;
            u32 action = 0;
            char task[MSG_TRACE_NAME + 1];
            char queue[MSG_TRACE_NAME + 1];
            // Each successful get gives one more entry; the loop stops at the first non-zero
            // result.
            while (MSG_TraceEntryGet(&time_ms, &cmd_code, &type, &action, task, queue) == 0) {
                MSGMOP_TraceLinePrint(context, time_ms, cmd_code, type, action, task, queue);
                ++displayed;
            }

            MOP_Printf(context, MSGMOP_CLASS, MSGMOP_TRACE_RULE);
            MOP_Printf(context, MSGMOP_CLASS,
                       "No more message trace entries - %u entries displayed\n", displayed);
            if (was_on) {
                MOP_Printf(context, MSGMOP_CLASS, "\nEnabling message tracing\n");
                MSG_TraceEnable(1);
            }
            return 0;
        },
        MSGMOP_TIMEOUT);
}

u16 MSGMOP_FilterList(MopCmdContext context) {
    return MOP_CommandRun(
        context, "msg trace filter list",
        [](MopCmdContext context) -> u16 {
            MOP_Printf(context, MSGMOP_CLASS, "List of Command Codes\n");
            MOP_Printf(context, MSGMOP_CLASS, MSGMOP_FILTER_RULE);
            u16 index = 0;
            u16 cmd_code = 0;
            // Indices count up from 0 until a get fails, so index ends as the number of codes
            // listed.
            for (; MSG_TraceFilterGet(index, &cmd_code) == 0; ++index)
                MOP_Printf(context, MSGMOP_CLASS, "Command code %u\n", cmd_code);
            MOP_Printf(context, MSGMOP_CLASS, MSGMOP_FILTER_RULE);
            MOP_Printf(context, MSGMOP_CLASS, "Total of %u command codes\n", index);
            return 0;
        },
        MSGMOP_TIMEOUT);
}

u16 MSGMOP_FilterAdd(MopCmdContext context) {
    return MOP_CommandRun(
        context, "msg trace filter <cmdcode>",
        [](MopCmdContext context) -> u16 {
            MSGMOP_FilterCodesChange(context, MSG_TraceFilterAdd,
                                     "SUCCESS: Added command code (%u) to trace filter list\n");
            return 0;
        },
        MSGMOP_TIMEOUT);
}

u16 MSGMOP_FilterRemove(MopCmdContext context) {
    return MOP_CommandRun(
        context, "msg trace filter remove <cmdcode>",
        [](MopCmdContext context) -> u16 {
            MSGMOP_FilterCodesChange(context, MSG_TraceFilterRemove,
                                     "SUCCESS: Removed command code (%u) from trace filter list\n");
            return 0;
        },
        MSGMOP_TIMEOUT);
}

// Removes the first code until none is left; a failed removal ends the loop.
u16 MSGMOP_FilterRemoveAll(MopCmdContext context) {
    return MOP_CommandRun(
        context, "msg trace filter remove all",
        [](MopCmdContext context) -> u16 {
            u16 removed = 0;
            u16 cmd_code = 0;
            // Reads index 0 each time; a failed removal breaks out instead of reading index 0
            // again.
            while (MSG_TraceFilterGet(0, &cmd_code) == 0) {
                if (MSG_TraceFilterRemove(cmd_code) != 0) {
                    MOP_Printf(context, MSGMOP_CLASS, "ERROR:  Internal MSG subsystem Error\n");
                    break;
                }
                MOP_Printf(context, MSGMOP_CLASS, "Removed command code %u\n", cmd_code);
                ++removed;
            }
            MOP_Printf(context, MSGMOP_CLASS,
                       "A total of %u trace filter command codes were removed\n", removed);
            return 0;
        },
        MSGMOP_TIMEOUT);
}

// Access field given to every node in the table.
constexpr u8 MSGMOP_FIELD = MOP_ACCESS_FIELD;

// clang-format off
constexpr MopCmdNode MSGMOP_Commands[] = {
    MOP_KEY(1, "msg", MSGMOP_FIELD, MOP_AliasExpand, "help msg"),
    MOP_KEY(2,   "res", MSGMOP_FIELD, MSGMOP_Resources, "Displays Msg resource info"),
    MOP_KEY(2,   "trace", MSGMOP_FIELD, MSGMOP_Trace, "Displays Msg tracing status"),
    MOP_ARG(3,     "on|off", MOP_ON_OFF, MSGMOP_FIELD, MSGMOP_TraceOnOff, "On (enable) or off (disable)"),
    MOP_KEY(3,     "dump", MSGMOP_FIELD, MSGMOP_TraceDump, "Dump message trace buffers"),
    MOP_KEY(3,     "filter", MSGMOP_FIELD, nullptr, "Add command code(s) to filter list"),
    MOP_KEY(4,       "list", MSGMOP_FIELD, MSGMOP_FilterList, "List all command codes being filtered"),
    MOP_ARG(4,       "cmdcode", MSGMOP_CMD_CODE, MSGMOP_FIELD, MSGMOP_FilterAdd, "Command code(s)", MOP_CONTINUATION),
    MOP_KEY(4,       "remove", MSGMOP_FIELD, nullptr, "Remove command code(s) from filter list"),
    MOP_ARG(5,         "cmdcode", MSGMOP_CMD_CODE, MSGMOP_FIELD, MSGMOP_FilterRemove, "Command code(s)", MOP_CONTINUATION),
    MOP_KEY(5,         "all", MSGMOP_FIELD, MSGMOP_FilterRemoveAll, "Remove all command codes from filter list"),
};
// clang-format on

} // namespace

void MSGMOP_CommandsRegister() {
    // The table size is passed in bytes, not in entries.
    MOP_NodesRegister(MSGMOP_Commands, sizeof MSGMOP_Commands);
}
