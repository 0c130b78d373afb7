// The "hlt" console commands: uptime, the health table, the system status,
// the workstation line and the shut-down.

#include "framework/err/err.h"
#include "framework/hlt/hlt.h"
#include "framework/hlt/hlt_private.h"
#include "framework/mop/mop.h"
#include "framework/prd/prd.h"

namespace {

// Output class passed with every line to MOP_Printf.
constexpr u16 HLTMOP_CLASS = 1;
constexpr const char* HLTMOP_DASHES =
    "-------------------------------------------------------------------------------\n";

// Context of the command being run; each handler sets it before printing, because HLTMOP_Print
// takes no context.
MopCmdContext s_context;

void HLTMOP_Print(const char* format, auto... values) {
    MOP_Printf(s_context, HLTMOP_CLASS, format, values...);
}

const char* HLTMOP_StatusText(u16 status) {
    // 0 prints as "Success"; other codes use the error-list text, with a fallback when no text is
    // registered.
    if (status == 0) {
        return "Success";
    }
    const char* text = nullptr;
    if (ERR_ErrorStringGet(status, &text) != 0 || text == nullptr) {
        return "Unknown Error Code";
    }
    return text;
}

void HLTMOP_ElementLine(u16 id, const char* description, u16 status) {
    SubsystemInfo info = {};
    // Subsystem ids with a registry record show the record's code. Check elements and subsystems
    // without a record show the description or the fallback text.
    if (id < HLT_CHECK_ID_FIRST && PRD_SubsystemGetById(id, &info) == 0) {
        HLTMOP_Print("%5u %-10s%-16s%5u %-40.40s\n", static_cast<unsigned>(id), "Subsystem ",
                     info.code, static_cast<unsigned>(status), HLTMOP_StatusText(status));
        return;
    }
    HLTMOP_Print("%5u %-26s%5u %-40.40s\n", static_cast<unsigned>(id),
                 description != nullptr ? description : "Error - no description",
                 static_cast<unsigned>(status), HLTMOP_StatusText(status));
}

void HLTMOP_Table(bool subsystems_only) {
    HLTMOP_Print("%-6s%-26s%-6s%-37s\n", "Id", "Element Description", "Code", "Status Description");
    HLTMOP_Print(HLTMOP_DASHES);
    u16 id = 0;
    const char* description = nullptr;
    u16 status = 0;
    // The loop ends at the first nonzero result, whether that is the end of the list or an error.
    // The id each call fills in is the cursor for the next call, so it must not change inside the
    // loop.
    for (u16 result = HLT_FirstElementGet(&id, &description, &status); result == 0;
         result = HLT_NextElementGet(&id, &description, &status)) {
        // The filter only skips printing; the walk still visits every element.
        if (!subsystems_only || id < HLT_CHECK_ID_FIRST) {
            HLTMOP_ElementLine(id, description, status);
        }
    }
    HLTMOP_Print(HLTMOP_DASHES);
    HLTMOP_Print("No more health entries.\n");
}

void HLTMOP_WorkstationLine() {
    const u16 status = HLT_FeatureNotAvailable();
    // Each known code gets its own line, and any other code is printed as a firmware error.
    switch (status) {
    case 0:
        HLTMOP_Print("Workstation Status:  Connected\n");
        break;
    case HLT_ELEMENT_NOT_REGISTERED:
        HLTMOP_Print("Workstation Status:  Not Supported\n");
        break;
    case HLT_NO_WORKSTATION:
        HLTMOP_Print("Workstation Status:  Not Connected\n");
        break;
    default:
        HLTMOP_Print("HLT Firmware Error - ErrorCode = %u\n", static_cast<unsigned>(status));
        break;
    }
}

u16 HLTMOP_Uptime(MopCmdContext context) {
    // Each handler is a captureless lambda run through MOP_CommandRun under the command's name.
    return MOP_CommandRun(context, "hlt uptime", [](MopCmdContext context) -> u16 {
        s_context = context;
        HltUptime uptime = {};
        HLT_UptimeGet(&uptime);
        HLTMOP_Print("System Uptime (Hours:Minutes:Seconds) - %lu:%02u:%02u\n",
                     static_cast<unsigned long>(uptime.hours),
                     static_cast<unsigned>(uptime.minutes), static_cast<unsigned>(uptime.seconds));
        return 0;
    });
}

u16 HLTMOP_Status(MopCmdContext context) {
    return MOP_CommandRun(context, "hlt status", [](MopCmdContext context) -> u16 {
        s_context = context;
        HLTMOP_Table(false);
        return 0;
    });
}

u16 HLTMOP_StatusSubsystems(MopCmdContext context) {
    return MOP_CommandRun(context, "hlt status subsystems", [](MopCmdContext context) -> u16 {
        s_context = context;
        HLTMOP_Table(true);
        return 0;
    });
}

u16 HLTMOP_StatusSystem(MopCmdContext context) {
    return MOP_CommandRun(context, "hlt status system", [](MopCmdContext context) -> u16 {
        s_context = context;
        static const char* const texts[] = {
            "System Status:  Not Started\n",
            "System Status:  Initialization Occurring\n",
            "System Status:  Ready\n",
            "System Status:  Shutdown Occurring\n",
        };
        u16 state = 0;
        HLT_SystemStateGet(&state);
        // The state indexes the four texts, and values of 4 or more get the unknown line;
        // HLT_SystemStateGet gives 2, so this prints Ready.
        HLTMOP_Print(state < 4 ? texts[state] : "Unknown System Status\n");
        return 0;
    });
}

u16 HLTMOP_StatusSubsystem(MopCmdContext context) {
    return MOP_CommandRun(context, "hlt status subsystem", [](MopCmdContext context) -> u16 {
        s_context = context;
        uword id = 0;
        MOP_ArgGet("subsystem", &id);
        // Values above 0xFFFF are clamped rather than truncated, so they fail the id range check;
        // e.g. 65574 truncated to u16 would become 38 and name a real subsystem.
        const u16 status = HLT_SubsystemStatusGet(static_cast<u16>(id > 0xFFFF ? 0xFFFF : id));
        // No description is passed, so an id without a registry record prints the fallback text.
        HLTMOP_ElementLine(static_cast<u16>(id), nullptr, status);
        return 0;
    });
}

u16 HLTMOP_StatusWorkstation(MopCmdContext context) {
    return MOP_CommandRun(context, "hlt status ws", [](MopCmdContext context) -> u16 {
        s_context = context;
        HLTMOP_WorkstationLine();
        return 0;
    });
}

// Prints the same line as "hlt status ws"; this handler makes no separate update step.
u16 HLTMOP_UpdateWorkstation(MopCmdContext context) {
    return MOP_CommandRun(context, "hlt update ws", [](MopCmdContext context) -> u16 {
        s_context = context;
        HLTMOP_WorkstationLine();
        return 0;
    });
}

u16 HLTMOP_ShutdownSystem(MopCmdContext context) {
    // This handler prints nothing, so it leaves s_context as it is.
    return MOP_CommandRun(context, "hlt shutdown system", [](MopCmdContext) -> u16 {
        HLT_SystemShutdown();
        return 0;
    });
}

// Every node uses this one access value. In the table below, the first number is the node's depth,
// nodes without a handler are only prefixes, and "subsystem" is an argument node that is read back
// with MOP_ArgGet.
constexpr u8 HLTMOP_FIELD = MOP_ACCESS_FIELD;

// clang-format off
const MopCmdNode HLTMOP_Commands[] = {
    MOP_KEY(1, "hlt", HLTMOP_FIELD, nullptr, "Health Subsystem commands"),
    MOP_KEY(2,   "uptime", HLTMOP_FIELD, HLTMOP_Uptime, "Display uptime of main firmware"),
    MOP_KEY(2,   "status", HLTMOP_FIELD, HLTMOP_Status, "Display status of all registered health entries"),
    MOP_KEY(3,     "subsystems", HLTMOP_FIELD, HLTMOP_StatusSubsystems, "Display status of all registered subsystems"),
    MOP_KEY(3,     "system", HLTMOP_FIELD, HLTMOP_StatusSystem, "Display overall system status"),
    MOP_ARG(3,     "subsystem", MOP_UNSIGNED_INTEGER, HLTMOP_FIELD, HLTMOP_StatusSubsystem, "Number of subsystem to display status of"),
    MOP_KEY(3,     "ws", HLTMOP_FIELD, HLTMOP_StatusWorkstation, "Display workstation connection status"),
    MOP_KEY(2,   "update", HLTMOP_FIELD, nullptr, "Update and display workstation status"),
    MOP_KEY(3,     "ws", HLTMOP_FIELD, HLTMOP_UpdateWorkstation, "Update and display workstation status"),
    MOP_KEY(2,   "shutdown", HLTMOP_FIELD, nullptr, "Shutdown the system"),
    MOP_KEY(3,     "system", HLTMOP_FIELD, HLTMOP_ShutdownSystem, "Shutdown the system"),
};
// clang-format on

} // namespace

void HLTMOP_Initialize() {
    // The size is given in bytes for the whole array, not as a count of nodes.
    MOP_NodesRegister(HLTMOP_Commands, sizeof HLTMOP_Commands);
}
