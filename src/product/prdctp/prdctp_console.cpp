// The product layer's console commands: the user abort, flyoff, the safety
// views and the product constants.

#include <cstdio>

#include "board/ios/ios.h"
#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

constexpr u16 PRDCTPMOP_OUT = 2;
constexpr u32 PRDCTPMOP_DESCRIPTION_MAX = 29;

const char* PRDCTPMOP_OnOff(const char* point) {
    return PRDCTPUTIL_PointRead(point) ? "On" : "Off";
}

const char* PRDCTPMOP_TrueFalse(bool value) {
    return value ? "True" : "False";
}

u16 PRDCTPMOP_Abort(MopCmdContext context) {
    return MOP_CommandRun(context, "abort", [](MopCmdContext) -> u16 {
        PRDCTPCORE_UserAbortRaise();
        return 0;
    });
}

u16 PRDCTPMOP_AbortClear(MopCmdContext context) {
    return MOP_CommandRun(context, "abort clear", [](MopCmdContext) -> u16 {
        PRDCTPCORE_UserAbortClear();
        return 0;
    });
}

u16 PRDCTPMOP_Flyoff(MopCmdContext context) {
    return MOP_CommandRun(context, "flyoff", [](MopCmdContext context) -> u16 {
        const bool latched = PRD_FlyoffDetectedGet() != 0;
        MOP_Printf(context, PRDCTPMOP_OUT, "Flyoff detected:        %s\n",
                   PRDCTPMOP_TrueFalse(latched));
        if (latched)
            MOP_Printf(context, PRDCTPMOP_OUT,
                       "Flyoff detected, open back panel and remove media\n");
        return 0;
    });
}

u16 PRDCTPMOP_FlyoffClear(MopCmdContext context) {
    return MOP_CommandRun(context, "flyoff clear", [](MopCmdContext context) -> u16 {
        const u16 status = PRD_FlyoffNvsClear();
        if (status == 0)
            MOP_Printf(context, PRDCTPMOP_OUT, "Flyoff cleared\n");
        return status;
    });
}

u16 PRDCTPMOP_Product(MopCmdContext context) {
    return MOP_CommandRun(context, "product", [](MopCmdContext) -> u16 {
        PRD_ConstantsPrint();
        return 0;
    });
}

// ---- Safety views -------------------------------------------------------------------------------

struct PrdctpPanelLine {
    const char* text;
    const char* point;
};

// clang-format off
constexpr PrdctpPanelLine PRDCTPMOP_LOOP_FIRST[] = {
    {"Emergency Stop Switch:             %s\n", "SAF_AbortSwitch"},
    {"Away Side Panels:                  %s\n", "SAF_PanelAwaySideClosed"},
    {"Rear Hood:                         %s\n", "SAF_PanelRearHoodClosed"},
    {"Lock Solenoid:                     %s\n", "SAF_LockSolenoidClosed"},
    {"Home Side Panels:                  %s\n", "SAF_PanelHomeSideClosed"},
};
constexpr PrdctpPanelLine PRDCTPMOP_LOOP_AUTOLOADER[] = {
    {"Home Head Panel:                   %s\n", "SAF_PanelHomeHeadClosed"},
    {"Away Head and Bridge Panel:        %s\n", "SAF_PanelAwayHeadBridgeClosed"},
    {"Front Hood:                        %s\n", "SAF_PanelFrontHoodClosed"},
    {"Slipsheet Bin Panels:              %s\n", "SAF_PanelSSBinClosed"},
};
constexpr PrdctpPanelLine PRDCTPMOP_LOOP_PLAIN[] = {
    {"Center Panels:                     %s\n", "SAF_PanelCenterClosed"},
    {"Center Table:                      %s\n", "SAF_TableCenterClosed"},
};
constexpr PrdctpPanelLine PRDCTPMOP_LOOP_LAST[] = {
    {"Safety Write Laser                 %s\n", "SAF_WriteLaserSafeOK"},
    {"Safety Loop Status                 %s\n", "SAF_MechSafeOK"},
    {"Safety Override (Key Switch):      %s\n\n", "SAF_ServiceOverride"},
};
// clang-format on

template <std::size_t N>
void PRDCTPMOP_PanelLinesPrint(MopCmdContext context, const PrdctpPanelLine (&lines)[N]) {
    for (const PrdctpPanelLine& line : lines)
        MOP_Printf(context, PRDCTPMOP_OUT, line.text, PRDCTPMOP_OnOff(line.point));
}

u16 PRDCTPMOP_Safety(MopCmdContext context) {
    return MOP_CommandRun(context, "safety", [](MopCmdContext context) -> u16 {
        MOP_Printf(context, PRDCTPMOP_OUT, "\nSafety Loop Status\n");
        MOP_Printf(context, PRDCTPMOP_OUT, "------------------\n\n");
        PRDCTPMOP_PanelLinesPrint(context, PRDCTPMOP_LOOP_FIRST);
        if (PRDCTPUTIL_OptionOn(PRD_OPT_AUTOLOADER))
            PRDCTPMOP_PanelLinesPrint(context, PRDCTPMOP_LOOP_AUTOLOADER);
        else
            PRDCTPMOP_PanelLinesPrint(context, PRDCTPMOP_LOOP_PLAIN);
        PRDCTPMOP_PanelLinesPrint(context, PRDCTPMOP_LOOP_LAST);
        return 0;
    });
}

u16 PRDCTPMOP_AbortFunctions(MopCmdContext context) {
    return MOP_CommandRun(context, "safety abortfn", [](MopCmdContext context) -> u16 {
        MOP_Printf(context, PRDCTPMOP_OUT, "Abort functions registered\n");
        MOP_Printf(context, PRDCTPMOP_OUT, "--------------------------\n");
        u8 count = 0;
        const PRD_AbortEntry* table = PRD_AbortTableGet(&count);
        for (u8 i = 0; i < count; ++i) {
            MOP_Printf(context, PRDCTPMOP_OUT,
                       "%s registered type %lu (function pointer 0x%08lx)\n", table[i].name,
                       static_cast<unsigned long>(table[i].type),
                       static_cast<unsigned long>(
                           static_cast<u32>(reinterpret_cast<uword>(table[i].function))));
        }
        return 0;
    });
}

// A check row shows its code's description; a point the scanner does not
// know reads as its fault value.
void PRDCTPMOP_ListPrint(MopCmdContext context, const PRD_SafetyCondition* list) {
    MOP_Printf(context, PRDCTPMOP_OUT, "%-30s    %-7s  %-5s  %-5s\n", "String", "Current", "Error",
               "Error");
    MOP_Printf(context, PRDCTPMOP_OUT, "%-30s    %-7s  %-5s  %-5s\n", "", "Value", "Value", "Code");
    MOP_Printf(context, PRDCTPMOP_OUT, "%s\n",
               "------------------------------------------------------");
    for (const PRD_SafetyCondition* row = list; row->code != 0; ++row) {
        if (row->kind != 1)
            continue;
        char name[PRDCTPMOP_DESCRIPTION_MAX + 1] = "NOT FOUND!";
        bool current = row->fault != 0;
        if (row->point != nullptr) {
            std::snprintf(name, sizeof name, "%s", row->point);
            IosPointHandle handle{};
            if (IOS_PointHandleGet(row->point, &handle, false) == 0)
                current = IOS_PointRead(handle);
        } else {
            const char* description = nullptr;
            if (ERR_ErrorStringGet(row->code, &description) == 0 && description != nullptr)
                std::snprintf(name, sizeof name, "%s", description);
            if (row->check != nullptr)
                current = row->check();
        }
        const bool unsafe = current == (row->fault != 0);
        MOP_Printf(context, PRDCTPMOP_OUT, "%-30s  %-1s %-7s  %-5s  %-5u\n", name,
                   unsafe ? "!" : " ", PRDCTPMOP_TrueFalse(current),
                   PRDCTPMOP_TrueFalse(row->fault != 0), static_cast<unsigned>(row->code));
    }
    MOP_Printf(context, PRDCTPMOP_OUT, "\n");
}

// The safety lists' views: command, title, underline and list.
struct PrdctpListView {
    const char* command;
    const char* title;
    const char* underline;
    const PRD_SafetyCondition* list;
};

// clang-format off
constexpr PrdctpListView PRDCTPMOP_VIEWS[] = {
    {"safety head", "Head Safe Current Status\n", "------------------------\n", PRD_HeadConditions},
    {"safety spin", "Drum Spin Safe Current Status\n", "-----------------------------\n", PRD_DrumSpinConditions},
    {"safety move", "Drum Move Safe Current Status\n", "-----------------------------\n", PRD_DrumMoveConditions},
};
// clang-format on

template <int N> u16 PRDCTPMOP_SafetyList(MopCmdContext context) {
    return MOP_CommandRun(context, PRDCTPMOP_VIEWS[N].command, [](MopCmdContext context) -> u16 {
        MOP_Printf(context, PRDCTPMOP_OUT, "%s", PRDCTPMOP_VIEWS[N].title);
        MOP_Printf(context, PRDCTPMOP_OUT, "%s", PRDCTPMOP_VIEWS[N].underline);
        PRDCTPMOP_ListPrint(context, PRDCTPMOP_VIEWS[N].list);
        return 0;
    });
}

u16 PRDCTPMOP_SafetyEvents(MopCmdContext context) {
    return MOP_CommandRun(context, "safety events", [](MopCmdContext) -> u16 { return 0; });
}

// clang-format off
constexpr MopCmdNode PRDCTPMOP_Commands[] = {
    MOP_KEY(1, "a", MOP_ACCESS_FIELD, PRDCTPMOP_Abort, "User issued abort command, aborts all running processes"),
    MOP_KEY(2,   "clear", MOP_ACCESS_FIELD, PRDCTPMOP_AbortClear, "Clears the user issued abort"),
    MOP_KEY(1, "abort", MOP_ACCESS_FIELD, PRDCTPMOP_Abort, "User issued abort command, aborts all running processes"),
    MOP_KEY(2,   "clear", MOP_ACCESS_FIELD, PRDCTPMOP_AbortClear, "Clears the user issued abort"),
    MOP_KEY(1, "flyoff", MOP_ACCESS_FIELD, PRDCTPMOP_Flyoff, "Flyoff status"),
    MOP_KEY(2,   "clear", MOP_ACCESS_FIELD, PRDCTPMOP_FlyoffClear, "Clears flyoffs"),
    MOP_KEY(1, "safety", MOP_ACCESS_FIELD, PRDCTPMOP_Safety, "Safety status"),
    MOP_KEY(2,   "abortfn", MOP_ACCESS_DEVELOPER, PRDCTPMOP_AbortFunctions, "Currently registered abort functions"),
    MOP_KEY(2,   "head", MOP_ACCESS_FIELD, PRDCTPMOP_SafetyList<0>, "Head safety check"),
    MOP_KEY(2,   "spin", MOP_ACCESS_FIELD, PRDCTPMOP_SafetyList<1>, "Drum spin safety check"),
    MOP_KEY(2,   "move", MOP_ACCESS_FIELD, PRDCTPMOP_SafetyList<2>, "Drum move safety check"),
    MOP_KEY(2,   "events", MOP_ACCESS_FIELD, PRDCTPMOP_SafetyEvents, "Device events safety check"),
    MOP_KEY(1, "product", MOP_ACCESS_FIELD, PRDCTPMOP_Product, "Product information"),
};
// clang-format on

} // namespace

void PRDCTPMOP_CommandsRegister() {
    MOP_NodesRegister(PRDCTPMOP_Commands, sizeof PRDCTPMOP_Commands);
}
