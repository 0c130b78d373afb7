// The "wmd" and "lockout" console commands: the link's status, the command table, the prompt
// slots, the diagnostic dumps, test errors, unsolicited messages and the service lockout.

#include <cstring>
#include <string>

#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "framework/utl/utl.h"
#include "host/tcp.h"
#include "workstation/wmd/wmd_private.h"

namespace {

// The message class passed with every line that WMDMOP_Print writes.
constexpr u16 WMDMOP_CLASS = 2;
// The longest prompt description that promptinfo prints whole. A longer one is cut to its first 17
// characters plus "...", so both cases take 20 columns. For example, a 25-character text prints as
// its first 17 characters followed by "...".
constexpr u16 WMDMOP_TEXT_SHOWN = 20;

// The context of the console command now running. Each handler stores it before printing, because
// WMDMOP_Print takes no context and writes to whatever this holds. Every command in this file
// shares it.
MopCmdContext s_context;

// printf-style output to the running command, through the shared context.
void WMDMOP_Print(const char* format, auto... values) {
    MOP_Printf(s_context, WMDMOP_CLASS, format, values...);
}

// Gives the prefix for the "%sabled" formats, so the text reads "ENabled" or "DISabled".
const char* WMDMOP_Abled(bool on) {
    return on ? "EN" : "DIS";
}

// The optional mode argument: 1 enable, 0 disable, -1 absent.
int WMDMOP_Mode() {
    // An absent argument gives -1, which lets each caller tell a plain query from a request to
    // change something.
    if (!MOP_ArgPresent("mode"))
        return -1;
    uword mode = 0;
    // Any non-zero value counts as enable.
    MOP_ArgGet("mode", &mode);
    return mode != 0 ? 1 : 0;
}

// The "wmd" command only reads the shared link state and prints it. It changes nothing.
u16 WMDMOP_Status(MopCmdContext context) {
    return MOP_CommandRun(context, "wmd", [](MopCmdContext context) -> u16 {
        s_context = context;
        WMDMOP_Print("\nWMD Status information\n");
        WMDMOP_Print("  Current System Status is:               '%s'\n",
                     WMD_StatusName(g_wmd.system_status));
        // A negative protocol means none has been negotiated. WMD_ProtocolVersionAtLeast applies
        // the same test.
        if (g_wmd.protocol < 0)
            WMDMOP_Print("  Application Protocol Version:      Not negotiated yet\n");
        else
            WMDMOP_Print("  Application Protocol Version:      %d\n",
                         static_cast<int>(g_wmd.protocol));
        // This prints the size of the handle array. WMDCORE_HandleAllocate stops one below it.
        WMDMOP_Print("  Maximum available command handles: %d\n",
                     static_cast<int>(WMD_COMMAND_HANDLES));
        WMDMOP_Print("  Number command handles in use:     %d\n",
                     static_cast<int>(g_wmd.handles_in_use));
        WMDMOP_Print("  Maximum command handles used:      %d\n",
                     static_cast<int>(g_wmd.handles_max));
        WMDMOP_Print("  Workstation connection state:      %s\n",
                     g_wmd.connected ? "Connected" : "Disconnected");
        // Where a workstation reaches the link; the port is the bound one, also when the host
        // chose it.
        const std::string address = HOST_TcpAddressText(g_wmd.bound_address);
        WMDMOP_Print("  Listening address and port:        %s:%u\n", address.c_str(),
                     static_cast<unsigned>(g_wmd.bound_port));
        return 0;
    });
}

// Prints the table in its stored order. WMD_CommandRegister keeps that order sorted by code, so
// rows come out in ascending code.
u16 WMDMOP_ListCmd(MopCmdContext context) {
    return MOP_CommandRun(context, "wmd listcmd", [](MopCmdContext context) -> u16 {
        s_context = context;
        WMDMOP_Print("\nWMD Command Dispatch Table Entries: (%d)\n",
                     static_cast<int>(g_wmd.command_count));
        WMDMOP_Print("\nCode      Command Name     Verbose ?  Handler \n");
        WMDMOP_Print("===== ==================== ========= =========\n");
        for (u16 i = 0; i < g_wmd.command_count; ++i) {
            const WmdCommandEntry& entry = g_wmd.table[i];
            // The code shows as four hex digits, for example 0x0004 as "0004h". The name is padded
            // or cut to 20 characters.
            WMDMOP_Print("%.4xh %-20.20s %-9s %08ph\n", static_cast<unsigned>(entry.code),
                         entry.name, entry.verbose ? "ENABLED" : "Disabled",
                         reinterpret_cast<void*>(entry.handler));
        }
        return 0;
    });
}

// Prints the pool counters, then one row per prompt slot. One message string is borrowed as
// scratch space for each description and released at the end. The command returns the status of
// that request, so when no string is obtained the rows still print, but with empty text, and the
// command reports the failure.
u16 WMDMOP_PromptInfo(MopCmdContext context) {
    return MOP_CommandRun(context, "wmd promptinfo", [](MopCmdContext context) -> u16 {
        s_context = context;
        WMDMOP_Print("\nPrompt Information:\n");
        WMDMOP_Print("===================\n");
        WMDMOP_Print("  Number available:  %u\n", static_cast<unsigned>(WMD_PROMPT_SLOTS));
        WMDMOP_Print("  Number allocated:  %u\n", static_cast<unsigned>(g_wmd.prompts_allocated));
        WMDMOP_Print("  Maximum allocated: %u\n", static_cast<unsigned>(g_wmd.prompts_max));
        WMDMOP_Print("##  Next  Flags  ID    Type    Data   Buttons   Msg\n");
        MsgString* scratch = nullptr;
        const u16 scratch_status = MSG_RequestString(&scratch);
        // Every slot is listed, whether allocated or not. A free slot prints as INACTIVE.
        for (u8 slot = 0; slot < WMD_PROMPT_SLOTS; ++slot) {
            const WmdPrompt& prompt = g_wmd.prompts[slot];
            WMDMOP_Print("%.2d", static_cast<int>(slot));
            if ((prompt.flags & WMD_PROMPT_ALLOCATED) == 0) {
                WMDMOP_Print("  INACTIVE\n");
                continue;
            }
            u32 data = 0;
            // Copies the first four bytes of the slot's data into a u32 without assuming
            // alignment. They print as at least four hex digits.
            std::memcpy(&data, prompt.data, sizeof data);
            // A '*' marks a slot whose suspend-list flag is set. This is the note printed after
            // the table.
            WMDMOP_Print("%c ", (prompt.flags & WMD_PROMPT_SUSPEND_LIST) != 0 ? '*' : ' ');
            WMDMOP_Print("0x%.2x  ", static_cast<unsigned>(prompt.next));
            WMDMOP_Print("0x%.2x  ", static_cast<unsigned>(prompt.flags));
            WMDMOP_Print("0x%.2x  ", static_cast<unsigned>(prompt.id));
            WMDMOP_Print("0x%.4x  ", static_cast<unsigned>(prompt.type));
            WMDMOP_Print("0x%.4x   ", static_cast<unsigned>(data));
            WMDMOP_Print("0x%.2x    ", static_cast<unsigned>(prompt.buttons));
            WMDMOP_Print("0x%.4x", static_cast<unsigned>(prompt.error));
            // Stays empty when no scratch string was obtained, so the row ends in =''.
            const char* text = "";
            if (scratch_status == 0 && scratch != nullptr) {
                if (prompt.text == nullptr) {
                    std::strcpy(scratch->text, "<No Description>");
                } else {
                    // The description is filled from the slot's words, cut to the record.
                    char formatted[512];
                    // Expands the slot's format text with its argument words into a 512-byte local
                    // buffer.
                    UTL_SprintfArgs(formatted, prompt.text, prompt.words);
                    // strncpy leaves the copy unterminated when the source fills the limit, so the
                    // last byte is set explicitly.
                    std::strncpy(scratch->text, formatted, MSG_STRING_TEXT - 1);
                    scratch->text[MSG_STRING_TEXT - 1] = '\0';
                }
                text = scratch->text;
            }
            // A 20-character text prints whole. A 21-character text prints its first 17 characters
            // plus "...", which is still 20 columns.
            if (std::strlen(text) > WMDMOP_TEXT_SHOWN)
                WMDMOP_Print("='%.17s...'\n", text);
            else
                WMDMOP_Print("='%.20s'\n", text);
        }
        WMDMOP_Print("\nNOTE: a '*' next to the prompt # indicates a suspend condition\n");
        // Releases the string only when one was obtained.
        if (scratch_status == 0 && scratch != nullptr)
            MSG_ReleaseString(scratch);
        return scratch_status;
    });
}

// With a mode, "wmd diag" sets only the master dump switch. Without one, it shows the master
// switch and, if that is on, the four sub-switches.
u16 WMDMOP_Diag(MopCmdContext context) {
    return MOP_CommandRun(context, "wmd diag", [](MopCmdContext context) -> u16 {
        s_context = context;
        const int mode = WMDMOP_Mode();
        if (mode >= 0) {
            // The sub-switches keep their values. WMD_MessageDump tests the master switch first,
            // so they take effect again as soon as it is re-enabled.
            g_wmd.dump_general = mode == 1;
            WMDMOP_Print(mode == 1 ? "WMD Verbose Messages ENabled\n"
                                   : "WMD Verbose Messages DISabled\n");
            return 0;
        }
        WMDMOP_Print("WMD Verbose output is %sabled\n", WMDMOP_Abled(g_wmd.dump_general));
        if (g_wmd.dump_general) {
            WMDMOP_Print(" COMMAND  diagnostics are %sabled\n", WMDMOP_Abled(g_wmd.dump_command));
            WMDMOP_Print(" RESPONSE diagnostics are %sabled\n", WMDMOP_Abled(g_wmd.dump_response));
            WMDMOP_Print(" UNS. MSG diagnostics are %sabled\n",
                         WMDMOP_Abled(g_wmd.dump_unsolicited));
            WMDMOP_Print(" UNS. ERR diagnostics are %sabled\n", WMDMOP_Abled(g_wmd.dump_error));
        }
        return 0;
    });
}

// One of the four dump sub-switches: shows it, or sets it first.
u16 WMDMOP_Switch(MopCmdContext context, const char* command, bool* flag, const char* text) {
    // Stored here, outside the lambda, before MOP_CommandRun calls it.
    s_context = context;
    static bool* s_flag;
    static const char* s_text;
    // The lambda captures nothing, so the flag and the text reach it through these statics, which
    // each call overwrites just before running.
    s_flag = flag;
    s_text = text;
    return MOP_CommandRun(context, command, [](MopCmdContext) -> u16 {
        const int mode = WMDMOP_Mode();
        // The flag is set before printing, so the line shows the new state.
        if (mode >= 0)
            *s_flag = mode == 1;
        // The caller's text is the format, and its %s receives EN or DIS.
        WMDMOP_Print(s_text, WMDMOP_Abled(*s_flag));
        return 0;
    });
}

// Each of these four commands binds one dump sub-switch to its own command string and text.
u16 WMDMOP_DiagCmd(MopCmdContext context) {
    return WMDMOP_Switch(context, "wmd diag cmd", &g_wmd.dump_command,
                         "COMMAND diagnostics are %sabled\n");
}

u16 WMDMOP_DiagResp(MopCmdContext context) {
    return WMDMOP_Switch(context, "wmd diag resp", &g_wmd.dump_response,
                         "RESPONSE diagnostics are %sabled\n");
}

u16 WMDMOP_DiagUmsg(MopCmdContext context) {
    return WMDMOP_Switch(context, "wmd diag umsg", &g_wmd.dump_unsolicited,
                         "UNS. MSG diagnostics are %sabled\n");
}

u16 WMDMOP_DiagUerr(MopCmdContext context) {
    return WMDMOP_Switch(context, "wmd diag uerr", &g_wmd.dump_error,
                         "UNS. ERR diagnostics are %sabled\n");
}

// Looks up one command code and prints its per-command verbose flag. If a mode is given, it then
// sets the flag and confirms.
u16 WMDMOP_CmdCode(MopCmdContext context) {
    return MOP_CommandRun(context, "wmd cmd code", [](MopCmdContext context) -> u16 {
        s_context = context;
        uword code = 0;
        MOP_ArgGet("code", &code);
        // A value above 0xFFFF cannot be a table code, so it is reported invalid rather than cut.
        // For example, 0x10004 would otherwise become 0x0004.
        WmdCommandEntry* entry = code <= 0xFFFF ? WMD_CommandFind(static_cast<u16>(code)) : nullptr;
        if (entry == nullptr) {
            WMDMOP_Print("\nThe command code %.4Xh is invalid\nUse 'wmd listcmd' to see a list of "
                         "commands\n",
                         static_cast<unsigned>(code));
            return WMD_ERR_INVALID_COMMAND;
        }
        // This line shows the state as it was before any change below.
        WMDMOP_Print("Command '%s' verbose output is %sABLED\n", entry->name,
                     WMDMOP_Abled(entry->verbose != 0));
        const int mode = WMDMOP_Mode();
        if (mode >= 0) {
            // The per-command flag shows in the dump only while the master switch and the command
            // or response sub-switch are also on.
            entry->verbose = static_cast<u8>(mode);
            WMDMOP_Print(mode == 1 ? "Verbose dump for command '%s' is ENABLED\n"
                                   : "Verbose dump for command '%s' is DISABLED\n",
                         entry->name);
        }
        return 0;
    });
}

// A mode of 1 sets the verbose flag on every registered command. Any other result of WMDMOP_Mode,
// including -1 for an absent argument, clears it on every entry.
u16 WMDMOP_CmdAll(MopCmdContext context) {
    return MOP_CommandRun(context, "wmd cmd all", [](MopCmdContext context) -> u16 {
        s_context = context;
        const int mode = WMDMOP_Mode();
        for (u16 i = 0; i < g_wmd.command_count; ++i)
            g_wmd.table[i].verbose = static_cast<u8>(mode == 1);
        WMDMOP_Print("All commands have been %sabled\n", mode == 1 ? "en" : "dis");
        return 0;
    });
}

u16 WMDMOP_Uerr(MopCmdContext context) {
    return MOP_CommandRun(context, "wmd uerr", [](MopCmdContext context) -> u16 {
        s_context = context;
        uword code = 0;
        MOP_ArgGet("code", &code);
        // Values above 0xFFFF become 0xFFFF. For example, 70000 is reported as 65535.
        const u16 error = static_cast<u16>(code > 0xFFFF ? 0xFFFF : code);
        // %.4u pads to four digits, so 42 prints as 0042.
        WMDMOP_Print("Sending unsolicited error %.4u to workstation\n",
                     static_cast<unsigned>(error));
        ERR_ErrorReport(error, ERR_CAT_REGISTERED);
        return 0;
    });
}

// Shows or sets g_wmd.unsolicited. The link core tests this flag before sending any unsolicited
// status or error.
u16 WMDMOP_Umsg(MopCmdContext context) {
    return MOP_CommandRun(context, "wmd umsg", [](MopCmdContext context) -> u16 {
        s_context = context;
        const int mode = WMDMOP_Mode();
        if (mode < 0) {
            WMDMOP_Print("WMD Unsolicited Messages are %sabled\n", WMDMOP_Abled(g_wmd.unsolicited));
            return 0;
        }
        g_wmd.unsolicited = mode == 1;
        WMDMOP_Print(mode == 1 ? "WMD Unsolicited Messages enabled\n"
                               : "WMD Unsolicited Messages disabled\n");
        return 0;
    });
}

// Lockout starts only from READY. If lockout is already on, this returns 0 and changes nothing.
// The status is set first, which sends its own unsolicited status, and then any earlier lockout
// prompt is replaced by a new one.
u16 WMDMOP_LockoutEnable() {
    if (g_wmd.system_status == WMD_STATUS_LOCKOUT)
        return 0;
    if (g_wmd.system_status != WMD_STATUS_READY)
        return MOP_Fail("Lockout failed: device is not idle\n");
    WMD_SystemStatusSet(WMD_STATUS_LOCKOUT);
    if (g_wmd.lockout_slot != WMD_PROMPT_NONE)
        WMD_PromptRemove(&g_wmd.lockout_slot);
    u8 slot = WMD_PROMPT_NONE;
    u16 status = WMD_PromptAllocate(&slot);
    if (status != 0)
        return status;
    // If setup or activation fails, the slot is removed and the status goes back to READY.
    status = WMD_PromptSetup(slot, 1, WMD_PROMPT_GENERAL, WMD_ERR_LOCKOUT, nullptr, nullptr);
    if (status == 0)
        status = WMD_PromptActivate(slot);
    if (status != 0) {
        WMD_PromptRemove(&slot);
        WMD_SystemStatusSet(WMD_STATUS_READY);
        return status;
    }
    // Kept so that disabling can remove this prompt.
    g_wmd.lockout_slot = slot;
    return 0;
}

// Without a mode, "lockout" shows the state. Mode 1 enables lockout through WMDMOP_LockoutEnable.
// Mode 0 ends lockout only if it is on, and otherwise does nothing.
u16 WMDMOP_Lockout(MopCmdContext context) {
    return MOP_CommandRun(context, "lockout", [](MopCmdContext context) -> u16 {
        s_context = context;
        const int mode = WMDMOP_Mode();
        if (mode < 0) {
            WMDMOP_Print("Workstation lockout is %sabled\n",
                         WMDMOP_Abled(g_wmd.system_status == WMD_STATUS_LOCKOUT));
            return 0;
        }
        if (mode == 1)
            return WMDMOP_LockoutEnable();
        if (g_wmd.system_status == WMD_STATUS_LOCKOUT) {
            // The status returns to READY first, then the lockout prompt is removed.
            WMD_SystemStatusSet(WMD_STATUS_READY);
            if (g_wmd.lockout_slot != WMD_PROMPT_NONE)
                WMD_PromptRemove(&g_wmd.lockout_slot);
        }
        return 0;
    });
}

// Every node in the table below requires the expert level, except the two lockout nodes, which use
// the field level.
constexpr u8 WMDMOP_EXPERT = MOP_ACCESS_EXPERT;
constexpr u8 WMDMOP_FIELD = MOP_ACCESS_FIELD;

// clang-format off
const MopCmdNode WMDMOP_Commands[] = {
    MOP_KEY(1, "wmd", WMDMOP_EXPERT, WMDMOP_Status, "Show WMD subsystem status"),
    MOP_KEY(2,   "listcmd", WMDMOP_EXPERT, WMDMOP_ListCmd, "Display current RCON command registrations"),
    MOP_KEY(2,   "promptinfo", WMDMOP_EXPERT, WMDMOP_PromptInfo, "Show information about workstation prompts"),
    MOP_KEY(2,   "diag", WMDMOP_EXPERT, WMDMOP_Diag, "Display WMD diagnostic information"),
    MOP_KEY(3,     "cmd", WMDMOP_EXPERT, WMDMOP_DiagCmd, "Display WMD diag mode for command msgs"),
    MOP_ARG(4,       "mode", MOP_ENABLE_DISABLE, WMDMOP_EXPERT, WMDMOP_DiagCmd, "<enable|disable>"),
    MOP_KEY(3,     "resp", WMDMOP_EXPERT, WMDMOP_DiagResp, "Display WMD diag mode for response msgs"),
    MOP_ARG(4,       "mode", MOP_ENABLE_DISABLE, WMDMOP_EXPERT, WMDMOP_DiagResp, "<enable|disable>"),
    MOP_KEY(3,     "umsg", WMDMOP_EXPERT, WMDMOP_DiagUmsg, "Display WMD diag mode for unsolicited msgs"),
    MOP_ARG(4,       "mode", MOP_ENABLE_DISABLE, WMDMOP_EXPERT, WMDMOP_DiagUmsg, "<enable|disable>"),
    MOP_KEY(3,     "uerr", WMDMOP_EXPERT, WMDMOP_DiagUerr, "Display WMD diag mode for unsolicited errors"),
    MOP_ARG(4,       "mode", MOP_ENABLE_DISABLE, WMDMOP_EXPERT, WMDMOP_DiagUerr, "<enable|disable>"),
    MOP_ARG(3,     "mode", MOP_ENABLE_DISABLE, WMDMOP_EXPERT, WMDMOP_Diag, "<enable|disable>"),
    MOP_KEY(2,   "cmd", WMDMOP_EXPERT, nullptr, "Control WMD diag for specific commands"),
    MOP_KEY(3,     "all", WMDMOP_EXPERT, nullptr, "Control diag output for all commands"),
    MOP_ARG(4,       "mode", MOP_ENABLE_DISABLE, WMDMOP_EXPERT, WMDMOP_CmdAll, "<enable|disable>"),
    MOP_ARG(3,     "code", MOP_HEXADECIMAL, WMDMOP_EXPERT, WMDMOP_CmdCode, "RCON command code in hexadecimal"),
    MOP_ARG(4,       "mode", MOP_ENABLE_DISABLE, WMDMOP_EXPERT, WMDMOP_CmdCode, "<enable|disable>"),
    MOP_KEY(2,   "uerr", WMDMOP_EXPERT, nullptr, "Send unsolicited error msg to workstation"),
    MOP_ARG(3,     "code", MOP_UNSIGNED_INTEGER, WMDMOP_EXPERT, WMDMOP_Uerr, "<error code>"),
    MOP_KEY(2,   "umsg", WMDMOP_EXPERT, WMDMOP_Umsg, "Display unsolicited msg enable state"),
    MOP_ARG(3,     "mode", MOP_ENABLE_DISABLE, WMDMOP_EXPERT, WMDMOP_Umsg, "<enable|disable>"),
    MOP_KEY(1, "lockout", WMDMOP_FIELD, WMDMOP_Lockout, "Lock out device to prevent workstation access except status query"),
    MOP_ARG(2,   "mode", MOP_ENABLE_DISABLE, WMDMOP_FIELD, WMDMOP_Lockout, "<enable|disable>"),
};
// clang-format on

} // namespace

// Registers the whole command tree. The size is passed in bytes, not as a count of entries. In the
// tree, the first number of each entry is its depth, which matches the command strings: for
// example, "wmd" at depth 1, "diag" at 2 and "cmd" at 3 make "wmd diag cmd".
void WMDMOP_CommandsRegister() {
    MOP_NodesRegister(WMDMOP_Commands, sizeof WMDMOP_Commands);
}
