// The product layer's console commands: the user abort, the drum brake, the
// doors and panels, fans and chiller, flyoff and the safety views. The
// option commands and the readings have files of their own; the tree keeps
// the blocks in this order, with the simulation commands between the safety
// views and the readings.

#include <cstdio>

#include "board/ios/ios.h"
#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

constexpr u16 PRDCTPMOP_OUT = PRDCTPMOP_OUTPUT_CLASS;
constexpr u32 PRDCTPMOP_DESCRIPTION_MAX = 29;
constexpr u32 PRDCTPMOP_BOTH_DOORS = 3;

// Gives "On" when the point reads true. A door point therefore shows Off while its door is open.
const char* PRDCTPMOP_OnOff(const char* point) {
    return PRDCTPUTIL_PointRead(point) ? "On" : "Off";
}

const char* PRDCTPMOP_TrueFalse(bool value) {
    return value ? "True" : "False";
}

// Both "a" and "abort" in the command table lead here. Raising the user abort always completes the
// command with 0.
u16 PRDCTPMOP_Abort(MopCmdContext context) {
    return MOP_CommandRun(context, "abort", [](MopCmdContext) -> u16 {
        PRDCTPCORE_UserAbortRaise();
        return 0;
    });
}

// Both "a clear" and "abort clear" lead here. It always completes with 0.
u16 PRDCTPMOP_AbortClear(MopCmdContext context) {
    return MOP_CommandRun(context, "abort clear", [](MopCmdContext) -> u16 {
        PRDCTPCORE_UserAbortClear();
        return 0;
    });
}

// ---- Brake, doors, fans and chiller ----------------------------------------------------------

u16 PRDCTPMOP_Brake(MopCmdContext context) {
    // Only reads the two points and prints them; nothing on the machine changes.
    return MOP_CommandRun(context, "brake", [](MopCmdContext context) -> u16 {
        MOP_Printf(context, PRDCTPMOP_OUT, "\nDrum Brake Status\n");
        MOP_Printf(context, PRDCTPMOP_OUT, "-----------------\n\n");
        MOP_Printf(context, PRDCTPMOP_OUT, "Drum brake is:          %s\n",
                   PRDCTPMOP_OnOff("SAF_DrumBrake"));
        MOP_Printf(context, PRDCTPMOP_OUT, "Drum brake power:       %s\n",
                   PRDCTPMOP_OnOff("SY_&BrakePower"));
        return 0;
    });
}

// Runs for "brake <state>" and reuses the command name "brake". If "state" cannot be read, on
// stays 0 and the off branch runs. A nonzero status from the brake call prints no line and goes
// back to MOP_CommandRun as the command's result.
u16 PRDCTPMOP_BrakeControl(MopCmdContext context) {
    return MOP_CommandRun(context, "brake", [](MopCmdContext context) -> u16 {
        uword on = 0;
        MOP_ArgGet("state", &on);
        const u16 status = on != 0 ? PRD_DrumBrakeOn() : PRD_DrumBrakeOff();
        if (status == 0)
            MOP_Printf(context, PRDCTPMOP_OUT,
                       on != 0 ? "The drum brake is now on\n" : "The drum brake is now off\n");
        return status;
    });
}

// Pairs an interlock point with the line printed when that point reads open. The door tables below
// are lists of these pairs.
struct PrdctpDoorLine {
    const char* point; // reads off while open
    const char* text;
};

// clang-format off
constexpr PrdctpDoorLine PRDCTPMOP_DOORS[] = {
    {"SAF_PanelAwaySideClosed", "A panel on the away side is open.\n\n"},
    {"SAF_PanelRearHoodClosed", "The rear hood is open.\n\n"},
    {"SAF_LockSolenoidClosed", "The lock solenoid is not activated.\n\n"},
    {"SAF_PanelHomeSideClosed", "A panel on the home side is open.\n\n"},
    {"SAF_PanelCenterClosed", "The center panel is open.\n\n"},
    {"SAF_TableCenterClosed", "The center table is not properly seated.\n\n"},
};
// In each door table the order sets the report's priority. Only the first open entry is printed,
// so an earlier door hides a later one.
constexpr PrdctpDoorLine PRDCTPMOP_MCU_DOORS[] = {
    {"MSAF_CassetteDoorCartClosed", "The MCU cassette door is open.\n\n"},
    {"MSAF_RearLeftRightDoorClosed", "An MCU rear door is open.\n\n"},
    {"MSAF_SideAccessDoorClosed", "The MCU side access door is open.\n\n"},
    {"MSAF_RoofRightSideClosed", "The MCU right side roof is open.\n\n"},
    {"MSAF_RoofLeftSideClosed", "The MCU left side roof is open.\n\n"},
};
// These panels are checked after the MCU doors, whatever the emergency-off state. When all of them
// are closed, nothing is printed for them.
constexpr PrdctpDoorLine PRDCTPMOP_AUTOLOADER_PANELS[] = {
    {"SAF_PanelFrontHoodClosed", "The front hood is open.\n\n"},
    {"GSAF_PanelSSBinRearDoorClosed", "The slipsheet bin rear door is open.\n\n"},
    {"GSAF_PanelSSBinCoverClosed", "The slipsheet bin cover is open.\n\n"},
    {"SAF_PanelSSBinClosed", "The slipsheet bin is open.\n\n"},
};
// clang-format on

// Prints the first open door of the list; false when all are closed.
template <std::size_t N>
bool PRDCTPMOP_FirstOpenPrint(MopCmdContext context, const PrdctpDoorLine (&doors)[N]) {
    // Scans in table order and stops at the first point that reads false. Example: with the rear
    // hood and the center panel both open, only "The rear hood is open." prints. The center panel
    // is reported once the hood is closed.
    for (const PrdctpDoorLine& door : doors) {
        if (!PRDCTPUTIL_PointRead(door.point)) {
            MOP_Printf(context, PRDCTPMOP_OUT, "%s", door.text);
            return true;
        }
    }
    return false;
}

// The MCU emergency-off switch replaces only the MCU door check; the key override notice and the
// panel check below still run.
void PRDCTPMOP_AutoloaderDoorsPrint(MopCmdContext context) {
    if (PRDCTPUTIL_PointRead("MSAF_AbortSwitch")) {
        MOP_Printf(context, PRDCTPMOP_OUT, "MCU Emergency off button is active!\n");
        MOP_Printf(context, PRDCTPMOP_OUT,
                   "MCU Emergency off button must be depressed before "
                   "door status can be checked.\n\n");
    } else if (!PRDCTPMOP_FirstOpenPrint(context, PRDCTPMOP_MCU_DOORS)) {
        MOP_Printf(context, PRDCTPMOP_OUT, "All Autoloader doors are closed.\n\n");
    }
    // This notice does not depend on the door results, so it shows even when a door is reported
    // open.
    if (PRDCTPUTIL_PointRead("MSAF_ServiceOverride"))
        MOP_Printf(context, PRDCTPMOP_OUT,
                   "** The MCU Key Override is enabled. Doors are being bypassed **\n\n");
    // The result is dropped, so, unlike the door lists, the panel list has no "all closed" line.
    PRDCTPMOP_FirstOpenPrint(context, PRDCTPMOP_AUTOLOADER_PANELS);
}

// Checks the main frame in this order: the emergency-off state first, because door points are not
// checked while it is active; then the first open door or the all-closed line; then the key
// override notice.
u16 PRDCTPMOP_Door(MopCmdContext context) {
    return MOP_CommandRun(context, "door", [](MopCmdContext context) -> u16 {
        MOP_Printf(context, PRDCTPMOP_OUT, "Panel Status\n");
        MOP_Printf(context, PRDCTPMOP_OUT, "------------\n\n");
        if (PRDCTPUTIL_PointRead("SAF_AbortSwitch")) {
            MOP_Printf(context, PRDCTPMOP_OUT, "Emergency off button is active!\n");
            MOP_Printf(context, PRDCTPMOP_OUT,
                       "Emergency off button must be depressed before "
                       "door status can be checked.\n\n");
        } else if (!PRDCTPMOP_FirstOpenPrint(context, PRDCTPMOP_DOORS)) {
            MOP_Printf(context, PRDCTPMOP_OUT, "All doors are closed.\n\n");
        }
        if (PRDCTPUTIL_PointRead("SAF_ServiceOverride"))
            MOP_Printf(context, PRDCTPMOP_OUT,
                       "** The Key Override is enabled. Doors are being bypassed **\n\n");
        // The autoloader section follows the main one on the same output, so its lines always come
        // after the main frame's.
        if (PRDCTPUTIL_OptionOn(PRD_OPT_AUTOLOADER))
            PRDCTPMOP_AutoloaderDoorsPrint(context);
        return 0;
    });
}

// The confirmation prints only on success; a failing status is returned with no line.
u16 PRDCTPMOP_DoorLock(MopCmdContext context) {
    return MOP_CommandRun(context, "door lock", [](MopCmdContext context) -> u16 {
        // The same door set is passed here and to the unlock command, so lock and unlock always
        // act on the same doors.
        const u16 status = PRD_DoorsLock(PRDCTPMOP_BOTH_DOORS);
        if (status == 0)
            MOP_Printf(context, PRDCTPMOP_OUT, "The panel locks are now on\n");
        return status;
    });
}

u16 PRDCTPMOP_DoorUnlock(MopCmdContext context) {
    return MOP_CommandRun(context, "door unlock", [](MopCmdContext context) -> u16 {
        const u16 status = PRD_DoorsUnlock(PRDCTPMOP_BOTH_DOORS);
        if (status == 0)
            MOP_Printf(context, PRDCTPMOP_OUT, "The panel locks are now off\n");
        return status;
    });
}

// Reads the fan state through the core rather than from a named point.
u16 PRDCTPMOP_Fans(MopCmdContext context) {
    return MOP_CommandRun(context, "fans", [](MopCmdContext context) -> u16 {
        MOP_Printf(context, PRDCTPMOP_OUT, "The fans are:           %s\n",
                   PRDCTPCORE_FansRead() ? "On" : "Off");
        return 0;
    });
}

// Availability check for the "chiller" node. The reason is written before the test, so it is set
// whether or not the option is on. The result is simply the chiller option's state.
bool PRDCTPMOP_ChillerAvailable(const char** reason) {
    *reason = "The chiller option is not enabled on this device";
    return PRDCTPUTIL_OptionOn(PRD_OPT_CHILLER);
}

// Drive and coolant are read separately, so the drive can show On while the coolant shows NOT
// Flowing.
u16 PRDCTPMOP_Chiller(MopCmdContext context) {
    return MOP_CommandRun(context, "chiller", [](MopCmdContext context) -> u16 {
        MOP_Printf(context, PRDCTPMOP_OUT, "The chiller drive is:   %s\n",
                   PRDCTPCORE_ChillerDriveRead() ? "On" : "Off");
        MOP_Printf(context, PRDCTPMOP_OUT, "The coolant is:         %s\n",
                   PRDCTPCORE_CoolantFlowRead() ? "Flowing" : "NOT Flowing");
        return 0;
    });
}

// ---- Flyoff -------------------------------------------------------------------------------------

u16 PRDCTPMOP_Flyoff(MopCmdContext context) {
    return MOP_CommandRun(context, "flyoff", [](MopCmdContext context) -> u16 {
        // Any nonzero value counts as detected. The instruction line prints only in that case.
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
        // The confirmation prints only when clearing the stored flyoff returns 0; any other status
        // becomes the command's result.
        const u16 status = PRD_FlyoffNvsClear();
        if (status == 0)
            MOP_Printf(context, PRDCTPMOP_OUT, "Flyoff cleared\n");
        return status;
    });
}

// ---- Safety views -------------------------------------------------------------------------------

// clang-format off
constexpr PrdctpPanelLine PRDCTPMOP_LOOP_FIRST[] = {
    {"Emergency Stop Switch:             %s\n", "SAF_AbortSwitch"},
    {"Away Side Panels:                  %s\n", "SAF_PanelAwaySideClosed"},
    {"Rear Hood:                         %s\n", "SAF_PanelRearHoodClosed"},
    {"Lock Solenoid:                     %s\n", "SAF_LockSolenoidClosed"},
    {"Home Side Panels:                  %s\n", "SAF_PanelHomeSideClosed"},
};
// Printed instead of PRDCTPMOP_LOOP_PLAIN when the autoloader option is on. The two lists are
// never both printed.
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
// Always printed last, after whichever middle list was chosen.
constexpr PrdctpPanelLine PRDCTPMOP_LOOP_LAST[] = {
    {"Safety Write Laser                 %s\n", "SAF_WriteLaserSafeOK"},
    {"Safety Loop Status                 %s\n", "SAF_MechSafeOK"},
    {"Safety Override (Key Switch):      %s\n\n", "SAF_ServiceOverride"},
};
// clang-format on

template <std::size_t N>
void PRDCTPMOP_PanelLinesPrint(MopCmdContext context, const PrdctpPanelLine (&lines)[N]) {
    // Each line's text is used as the format, with the On/Off word as its only argument. Each text
    // must therefore hold exactly one %s.
    for (const PrdctpPanelLine& line : lines)
        MOP_Printf(context, PRDCTPMOP_OUT, line.text, PRDCTPMOP_OnOff(line.point));
}

// Builds the view from fixed pieces: the first list, one of two middle lists chosen by the
// autoloader option, the last list, and then the MCU loop.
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
        // The MCU section needs both options. With MCU on but no autoloader, no MCU loop is
        // printed.
        if (PRDCTPUTIL_OptionOn(PRD_OPT_AUTOLOADER) && PRDCTPUTIL_OptionOn(PRD_OPT_MCU)) {
            MOP_Printf(context, PRDCTPMOP_OUT, "\nMCU Safety Loop Status\n");
            MOP_Printf(context, PRDCTPMOP_OUT, "----------------------\n\n");
            // These lines come from PRDCTP_MCU_LOOP rather than from a list in this file.
            PRDCTPMOP_PanelLinesPrint(context, PRDCTP_MCU_LOOP);
        }
        return 0;
    });
}

u16 PRDCTPMOP_AbortFunctions(MopCmdContext context) {
    return MOP_CommandRun(context, "safety abortfn", [](MopCmdContext context) -> u16 {
        MOP_Printf(context, PRDCTPMOP_OUT, "Abort functions registered\n");
        MOP_Printf(context, PRDCTPMOP_OUT, "--------------------------\n");
        u8 count = 0;
        // The table and its row count come from one call. A count of 0 prints only the heading.
        const PRD_AbortEntry* table = PRD_AbortTableGet(&count);
        for (u8 i = 0; i < count; ++i) {
            // The cast to u32 keeps only the low 32 bits of the function pointer for printing.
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
    // Two header rows form the four column titles. The four blanks after the name leave room for
    // each row's two spaces, its marker and one more space.
    MOP_Printf(context, PRDCTPMOP_OUT, "%-30s    %-7s  %-5s  %-5s\n", "String", "Current", "Error",
               "Error");
    MOP_Printf(context, PRDCTPMOP_OUT, "%-30s    %-7s  %-5s  %-5s\n", "", "Value", "Value", "Code");
    MOP_Printf(context, PRDCTPMOP_OUT, "%s\n",
               "------------------------------------------------------");
    // The list ends at the first row whose code is 0, so every list must carry such a row. Rows of
    // any kind other than 1 are skipped without output.
    for (const PRD_SafetyCondition* row = list; row->code != 0; ++row) {
        if (row->kind != 1)
            continue;
        // A row that names neither a point nor a code with a description keeps this text. The
        // buffer's 30 bytes match the %-30s column, and longer names are cut to 29 characters.
        char name[PRDCTPMOP_DESCRIPTION_MAX + 1] = "NOT FOUND!";
        // Starts at the error value, so a value that is never read is flagged as unsafe.
        bool current = row->fault != 0;
        if (row->point != nullptr) {
            std::snprintf(name, sizeof name, "%s", row->point);
            IosPointHandle handle{};
            // Only a found handle replaces the starting value. The name column shows the point
            // name either way.
            if (IOS_PointHandleGet(row->point, &handle, false) == 0)
                current = IOS_PointRead(handle);
        } else {
            // A row without a point is named by its error code's description and read through its
            // check function. Without a check function it stays at its error value.
            const char* description = nullptr;
            if (ERR_ErrorStringGet(row->code, &description) == 0 && description != nullptr)
                std::snprintf(name, sizeof name, "%s", description);
            if (row->check != nullptr)
                current = row->check();
        }
        // The "!" marks a row whose current value equals its error value. Example: with an error
        // value of 1, a point reading true prints "!" with True and True; the same point reading
        // false leaves the marker blank.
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
    // N indexes PRDCTPMOP_VIEWS, so the node table's SafetyList<0>, <1> and <2> must follow that
    // table's head, spin and move order.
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
    MOP_KEY(1, "brake", MOP_ACCESS_FIELD, PRDCTPMOP_Brake, "Drum brake control and status"),
    MOP_ARG(2,   "state", MOP_ON_OFF, MOP_ACCESS_FIELD, PRDCTPMOP_BrakeControl, "on or off"),
    MOP_KEY(1, "door", MOP_ACCESS_FIELD, PRDCTPMOP_Door, "Door and interlock status"),
    MOP_KEY(2,   "lock", MOP_ACCESS_FIELD, PRDCTPMOP_DoorLock, "Locks all the doors"),
    MOP_KEY(2,   "unlock", MOP_ACCESS_FIELD, PRDCTPMOP_DoorUnlock, "Unlocks all the doors"),
    MOP_KEY(1, "fans", MOP_ACCESS_FIELD, PRDCTPMOP_Fans, "System fans status"),
    MOP_KEY(1, "chiller", MOP_ACCESS_FIELD, PRDCTPMOP_Chiller, "Chiller status", 0, PRDCTPMOP_ChillerAvailable),
    MOP_KEY(1, "flyoff", MOP_ACCESS_FIELD, PRDCTPMOP_Flyoff, "Flyoff status"),
    MOP_KEY(2,   "clear", MOP_ACCESS_FIELD, PRDCTPMOP_FlyoffClear, "Clears flyoffs"),
};

// "abortfn" is the only developer-level entry here. The head, spin and move nodes select their
// views by index.
constexpr MopCmdNode PRDCTPMOP_SafetyCommands[] = {
    MOP_KEY(1, "safety", MOP_ACCESS_FIELD, PRDCTPMOP_Safety, "Safety status"),
    MOP_KEY(2,   "abortfn", MOP_ACCESS_DEVELOPER, PRDCTPMOP_AbortFunctions, "Currently registered abort functions"),
    MOP_KEY(2,   "head", MOP_ACCESS_FIELD, PRDCTPMOP_SafetyList<0>, "Head safety check"),
    MOP_KEY(2,   "spin", MOP_ACCESS_FIELD, PRDCTPMOP_SafetyList<1>, "Drum spin safety check"),
    MOP_KEY(2,   "move", MOP_ACCESS_FIELD, PRDCTPMOP_SafetyList<2>, "Drum move safety check"),
    MOP_KEY(2,   "events", MOP_ACCESS_FIELD, PRDCTPMOP_SafetyEvents, "Device events safety check"),
};
// clang-format on

} // namespace

// The blocks in the order of the tree's records.
void PRDCTPMOP_CommandsRegister() {
    // Each table is passed with its size in bytes, not its row count.
    MOP_NodesRegister(PRDCTPMOP_Commands, sizeof PRDCTPMOP_Commands);
    // The option, simulation and reading blocks register their own tables. Each block's place in
    // the tree follows from where it is called here.
    PRDCTPMOP_OptionCommandsRegister();
    MOP_NodesRegister(PRDCTPMOP_SafetyCommands, sizeof PRDCTPMOP_SafetyCommands);
    PRDCTPMOP_SimCommandsRegister();
    PRDCTPMOP_ReadingCommandsRegister();
}
