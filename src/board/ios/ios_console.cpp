// The "scan" console commands: groups, points, presence points, bypasses,
// timing and input events, and bypass changes by name. Output goes to the
// monitor console.

#include <cstring>

#include "board/ios/ios.h"
#include "board/ios/ios_private.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"

namespace {

// Registers the "scan" command tree with the monitor and prints scanner state. Listings print one
// line per point or group, filtered by a function-pointer predicate, with a header before the
// first match. Every handler runs through MOP_CommandRun with this timeout. Listings match names
// by prefix, while bypass commands look names up exactly, both in any case. Bypass changes go
// through the IOS bypass calls, so they are stored and notified like any other. The output and
// scan switching commands only check the name, then refuse.
constexpr u16 IOSMOP_TIMEOUT = 30;
constexpr const char* IOSMOP_POINT_HEADER =
    "\nBit Name                  State  Group                   Bit Mask\n\n";
constexpr const char* IOSMOP_GROUP_HEADER = "\nGroup Name            Status Value\n\n";

// State is four characters: '~' when inverted, the bit value, 'x' when bypassed and 'b' when
// bypass is allowed, e.g. " 1xb". It stays "****" when the group is absent or has neither a local
// nor a remote source. The mask prints as eight hex digits.
void IOSMOP_PointLine(u16 i) {
    const IosPointRecord& p = IosPointTable[i];
    const IosGroupRecord& g = IosGroupTable[p.group];
    const IosPointHandle handle = {p.group, i};
    char state[5] = "****";
    if (g_ios.group_states[p.group].present != 0 && (g.local != nullptr || g.remote != nullptr)) {
        state[0] = p.inverted != 0 ? '~' : ' ';
        state[1] = IOS_PointRead(handle) ? '1' : '0';
        state[2] = IOS_PointBypassGet(handle) ? 'x' : ' ';
        state[3] = p.bypass_allowed != 0 ? 'b' : ' ';
    }
    MON_Printf("\r%-25s %s %-25s %08lXh\n", p.name, state, g.name,
               static_cast<unsigned long>(p.mask));
}

// Status shows 'x' for a set analog bypass and 'b' when analog bypass is allowed, or "**" for an
// absent group. The value is the whole group image in hex. Point 0 in the handle only fills the
// field.
void IOSMOP_GroupLine(u16 i) {
    const IosPointHandle handle = {i, 0};
    char status[3] = "**";
    if (g_ios.group_states[i].present != 0) {
        status[0] = IOS_AnalogBypassGet(handle) ? 'x' : ' ';
        status[1] = IosGroupTable[i].analog_bypass != 0 ? 'b' : ' ';
    }
    MON_Printf("\r%-25s %s %08lXh\n", IosGroupTable[i].name, status,
               static_cast<unsigned long>(IOS_GroupValueRead(handle)));
}

// Prints the lines of the points (or groups) that `wanted` picks (given the
// index and `text`), the header before the first; returns how many were
// printed.
using IosmopWanted = bool (*)(u16 index, const char* text);

// Later matches print an empty string, so only the first gets the header. The returned count lets
// a caller tell when nothing matched.
u16 IOSMOP_PointsList(IosmopWanted wanted, const char* text = nullptr) {
    u16 printed = 0;
    for (u16 i = 0; i < g_ios.points; ++i) {
        if (wanted(i, text)) {
            MON_Print(printed++ == 0 ? IOSMOP_POINT_HEADER : "");
            IOSMOP_PointLine(i);
        }
    }
    return printed;
}

u16 IOSMOP_GroupsList(IosmopWanted wanted, const char* text = nullptr) {
    u16 printed = 0;
    for (u16 i = 0; i < g_ios.groups; ++i) {
        if (wanted(i, text)) {
            MON_Print(printed++ == 0 ? IOSMOP_GROUP_HEADER : "");
            IOSMOP_GroupLine(i);
        }
    }
    return printed;
}

u16 IOSMOP_Groups(MopCmdContext context) {
    return MOP_CommandRun(
        context, "scan groups",
        [](MopCmdContext) -> u16 {
            IOSMOP_GroupsList([](u16, const char*) { return true; });
            return 0;
        },
        IOSMOP_TIMEOUT);
}

u16 IOSMOP_Bits(MopCmdContext context) {
    return MOP_CommandRun(
        context, "scan bits",
        [](MopCmdContext) -> u16 {
            IOSMOP_PointsList([](u16, const char*) { return true; });
            return 0;
        },
        IOSMOP_TIMEOUT);
}

u16 IOSMOP_Presence(MopCmdContext context) {
    return MOP_CommandRun(
        context, "scan presence",
        [](MopCmdContext) -> u16 {
            // Presence points are picked by an '&' anywhere in their name.
            IOSMOP_PointsList([](u16 i, const char*) {
                return std::strchr(IosPointTable[i].name, '&') != nullptr;
            });
            return 0;
        },
        IOSMOP_TIMEOUT);
}

u16 IOSMOP_BypassClear(MopCmdContext context) {
    return MOP_CommandRun(
        context, "scan bclear",
        [](MopCmdContext) -> u16 {
            // Goes through the API, so the hook, the stored record and the status service all see
            // the clear.
            IOS_BypassClearAll();
            MON_Print("All bypassing cleared\n");
            return 0;
        },
        IOSMOP_TIMEOUT);
}

u16 IOSMOP_BypassStatus(MopCmdContext context) {
    return MOP_CommandRun(
        context, "scan bstatus",
        [](MopCmdContext) -> u16 {
            if (!IOS_AnyBypassQuery()) {
                MON_Print("No I/O bypass flags are set\n");
                return 0;
            }
            MON_Print("I/O bypass flags are set... creating list\n");
            // Points whose name starts with '_' are left out even when bypassed.
            IOSMOP_PointsList([](u16 i, const char*) {
                return IosPointTable[i].name[0] != '_' &&
                       IOS_PointBypassGet({IosPointTable[i].group, i});
            });
            IOSMOP_GroupsList([](u16 i, const char*) {
                // Only groups whose names begin with upper-case "AI_" and whose analog bypass is
                // set are listed.
                return std::strncmp(IosGroupTable[i].name, "AI_", 3) == 0 &&
                       IOS_AnalogBypassGet({i, 0});
            });
            return 0;
        },
        IOSMOP_TIMEOUT);
}

u16 IOSMOP_Time(MopCmdContext context) {
    return MOP_CommandRun(
        context, "scan time",
        [](MopCmdContext) -> u16 {
            IosScanTimes t = {};
            IOS_ScanTimesGet(&t);
            MON_Printf("holdoff  time = %5ld us\n", static_cast<long>(t.holdoff));
            MON_Printf("scaning  time = %5ld us\n", static_cast<long>(t.scan));
            MON_Printf("Max scan time = %5ld us\n", static_cast<long>(t.maximum));
            MON_Printf("Ave scan time = %5ld us\n", static_cast<long>(t.average));
            return 0;
        },
        IOSMOP_TIMEOUT);
}

u16 IOSMOP_Events(MopCmdContext context) {
    return MOP_CommandRun(
        context, "scan events",
        [](MopCmdContext) -> u16 {
            MON_Print("\nName                      Egroup\n\n");
            for (const IosInputEvent* e = IOS_InputEventFirst(); e != nullptr; e = e->next) {
                CHAR name[NU_MAX_NAME + 1] = {};
                UNSIGNED flags = 0;
                UNSIGNED waiting = 0;
                NU_TASK* first = nullptr;
                // Only the event group's name is used; the other outputs are discarded. Entries
                // appear newest first, the order in which registration pushes them.
                NU_Event_Group_Information(e->event_group, name, &flags, &waiting, &first);
                MON_Printf("%-25s %-8s\n", IosPointTable[e->point].name, name);
            }
            return 0;
        },
        IOSMOP_TIMEOUT);
}

// The "ioname" text; false (after "I/O name not found") when it is longer
// than any name can be.
bool IOSMOP_NameGet(char* name) {
    // Two bytes past the longest name: one for the terminator and one so an over-long text can
    // measure above IOS_NAME_MAX.
    char text[IOS_NAME_MAX + 2] = {};
    MOP_ArgStringGet("ioname", text, sizeof text);
    if (std::strlen(text) > IOS_NAME_MAX) {
        MON_Print("I/O name not found\n");
        return false;
    }
    // The length check above makes the text fit name's IOS_NAME_MAX + 1 bytes.
    std::strcpy(name, text);
    return true;
}

u16 IOSMOP_Name(MopCmdContext context) {
    return MOP_CommandRun(
        context, "scan ioname",
        [](MopCmdContext) -> u16 {
            char name[IOS_NAME_MAX + 1] = {};
            if (!IOSMOP_NameGet(name)) {
                return 0;
            }
            // A capturing lambda cannot convert to the IosmopWanted function pointer, so the text
            // reaches the predicates through this static.
            static const char* s_text;
            s_text = name;
            const u16 points = IOSMOP_PointsList([](u16 i, const char*) {
                // Prefix match in any case: "ai_" lists every point and group whose name starts
                // with AI_.
                return IOSAPI_NamePrefix(IosPointTable[i].name, s_text);
            });
            const u16 groups = IOSMOP_GroupsList([](u16 i, const char*) {
                return IOSAPI_NamePrefix(IosGroupTable[i].name, s_text);
            });
            if (points + groups == 0) {
                MON_Print("I/O name not found\n");
            }
            return 0;
        },
        IOSMOP_TIMEOUT);
}

u16 IOSMOP_Address(MopCmdContext context) {
    return MOP_CommandRun(
        context, "scan ioname addr",
        [](MopCmdContext) -> u16 {
            char name[IOS_NAME_MAX + 1] = {};
            if (!IOSMOP_NameGet(name)) {
                return 0;
            }
            IosPointHandle handle = {};
            // Only groups are looked up, so a point name reports not found.
            if (IOS_GroupHandleGet(name, &handle, false) != 0) {
                MON_Print("I/O name not found\n");
                return 0;
            }
            u16 board = 0;
            u16 reg = 0;
            const u16 status = IOS_RemoteAddressGet(handle, &board, &reg);
            // A group with no remote source prints the error text of IOS_NO_REMOTE_ADDRESS.
            if (status != 0) {
                const char* text = "";
                ERR_ErrorStringGet(status, &text);
                MON_Printf("%s\n", text);
                return 0;
            }
            MON_Printf("IO group [%s] remote board ID = %04Xh Reg = %04Xh\n",
                       IosGroupTable[handle.group].name, static_cast<unsigned>(board),
                       static_cast<unsigned>(reg));
            return 0;
        },
        IOSMOP_TIMEOUT);
}

void IOSMOP_ResultPrint(u16 status, const char* kind, const char* name, bool set) {
    if (status != 0) {
        const char* text = "";
        ERR_ErrorStringGet(status, &text);
        MON_Printf("%s\n", text);
        return;
    }
    MON_Printf("IO %s [%s] Bypass %s\n", kind, name, set ? "Set" : "Cleared");
}

u16 IOSMOP_Bypass(MopCmdContext context) {
    return MOP_CommandRun(
        context, "scan ioname bon|boff",
        [](MopCmdContext) -> u16 {
            char name[IOS_NAME_MAX + 1] = {};
            if (!IOSMOP_NameGet(name)) {
                return 0;
            }
            uword set = 0;
            MOP_ArgGet("bon|boff", &set);
            IosPointHandle handle = {};
            // Point names are tried before group names, so a name found in both tables only
            // reaches the point bypass.
            if (IOS_PointHandleGet(name, &handle, false) == 0) {
                const u16 status =
                    set != 0 ? IOS_PointBypassSet(handle) : IOS_PointBypassClear(handle);
                IOSMOP_ResultPrint(status, "bit", IosPointTable[handle.point].name, set != 0);
            } else if (IOS_GroupHandleGet(name, &handle, false) == 0) {
                const u16 status =
                    set != 0 ? IOS_AnalogBypassSet(handle) : IOS_AnalogBypassClear(handle);
                IOSMOP_ResultPrint(status, "group", IosGroupTable[handle.group].name, set != 0);
            } else {
                MON_Print("I/O name not found\n");
            }
            return 0;
        },
        IOSMOP_TIMEOUT);
}

// Switching a point or a group's scan by hand is refused in this firmware.
u16 IOSMOP_Refused(bool point) {
    char name[IOS_NAME_MAX + 1] = {};
    if (!IOSMOP_NameGet(name)) {
        return 0;
    }
    IosPointHandle handle = {};
    // The name is still checked, so a wrong name reports not found rather than the refusal.
    if (point && IOS_PointHandleGet(name, &handle, false) != 0) {
        MON_Print("I/O name not found\n");
    } else if (!point && IOS_GroupHandleGet(name, &handle, false) != 0) {
        MON_Print("I/O group name not found\n");
    } else {
        MON_Print("Command not allowed in production firmware\n");
    }
    return 0;
}

u16 IOSMOP_OnOff(MopCmdContext context) {
    return MOP_CommandRun(
        context, "scan ioname on|off", [](MopCmdContext) -> u16 { return IOSMOP_Refused(true); },
        IOSMOP_TIMEOUT);
}

u16 IOSMOP_ScanOnOff(MopCmdContext context) {
    return MOP_CommandRun(
        context, "scan ioname son|soff", [](MopCmdContext) -> u16 { return IOSMOP_Refused(false); },
        IOSMOP_TIMEOUT);
}

// The third field is the keyword's value: bon gives 1, which the bypass handler treats as set, and
// boff gives 0.
constexpr MopArgKeyword IOSMOP_BYPASS_WORDS[] = {
    {"bon", "Set bypass", 1},
    {"boff", "Clear bypass", 0},
};
constexpr MopArgKeyword IOSMOP_SCAN_WORDS[] = {
    {"son", "Scanning on", 1},
    {"soff", "Scanning off", 0},
};
constexpr MopArgDescriptor IOSMOP_BYPASS_ARG = MOP_KEYWORD_LIST("bon_boff", IOSMOP_BYPASS_WORDS);
constexpr MopArgDescriptor IOSMOP_SCAN_ARG = MOP_KEYWORD_LIST("son_soff", IOSMOP_SCAN_WORDS);

// Every command node uses this same access level.
constexpr u8 IOSMOP_FIELD = MOP_ACCESS_FIELD;

// clang-format off
const MopCmdNode IOSMOP_Commands[] = {
    MOP_KEY(1, "scan", IOSMOP_FIELD, nullptr, "I/O scanner commands"),
    MOP_KEY(2,   "groups", IOSMOP_FIELD, IOSMOP_Groups, "Show all I/O groups"),
    MOP_KEY(2,   "bits", IOSMOP_FIELD, IOSMOP_Bits, "Show all I/O bits"),
    MOP_KEY(2,   "presence", IOSMOP_FIELD, IOSMOP_Presence, "Show all 'presence' bits"),
    MOP_KEY(2,   "bclear", IOSMOP_FIELD, IOSMOP_BypassClear, "Clear all I/O bypasses"),
    MOP_KEY(2,   "bstatus", IOSMOP_FIELD, IOSMOP_BypassStatus, "Show all I/O bypasses"),
    MOP_KEY(2,   "time", IOSMOP_FIELD, IOSMOP_Time, "Show scanner update time"),
    MOP_KEY(2,   "events", IOSMOP_FIELD, IOSMOP_Events, "Show I/O bits with events"),
    MOP_ARG(2,   "ioname", MOP_STRING, IOSMOP_FIELD, IOSMOP_Name, "Show bit/group status"),
    MOP_KEY(3,     "addr", IOSMOP_FIELD, IOSMOP_Address, "Show remote bit/group address"),
    MOP_ARG(3,     "on|off", MOP_ON_OFF, IOSMOP_FIELD, IOSMOP_OnOff, "Set bit on/off"),
    MOP_ARG(3,     "bon|boff", IOSMOP_BYPASS_ARG, IOSMOP_FIELD, IOSMOP_Bypass, "Set bit bypass on/off"),
    MOP_ARG(3,     "son|soff", IOSMOP_SCAN_ARG, IOSMOP_FIELD, IOSMOP_ScanOnOff, "Set group scanning on/off"),
};
// clang-format on

} // namespace

// The size is passed in bytes, not entries. Each node's leading number is its depth: the level-2
// commands hang under scan, and addr, on|off, bon|boff and son|soff hang under ioname.
void IOSMOP_Initialize() {
    MOP_NodesRegister(IOSMOP_Commands, sizeof IOSMOP_Commands);
}
