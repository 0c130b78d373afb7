// The product option commands: the listing, one option's status and its
// change. A change is stored and takes effect at the next reset; a refused
// change completes with the reason's code and stores nothing.

#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/vbs/vbs.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

constexpr u16 PRDCTPOPT_OUT = PRDCTPMOP_OUTPUT_CLASS;

// A partner that forbids enabling an option: its key, and the name printed in the refusal.
struct PrdctpOptionConflict {
    u16 key; // 0: none
    const char* name;
};

// One option's console entry. The command string is used both as the name passed to MOP_CommandRun
// and as the help line. status_name labels the status line, and change_name labels the change and
// refusal messages.
struct PrdctpOptionRow {
    const char* command; // also the help line's text
    u16 key;
    const char* status_name;
    const char* change_name;
    // Up to two options that must be off before this one can be enabled. Unused slots hold
    // PRDCTPOPT_NONE.
    PrdctpOptionConflict conflicts[2];
    // Enabling needs the active autoloader option; this is the refusal line.
    const char* needs_autoloader;
};

// Key 0 marks an empty slot, which the enable check skips.
constexpr PrdctpOptionConflict PRDCTPOPT_NONE = {0, nullptr};

// clang-format off
constexpr PrdctpOptionRow PRDCTPOPT_OPTIONS[] = {
    {"option autoloader", PRD_OPT_AUTOLOADER, "Autoloader", "Autoloader", {PRDCTPOPT_NONE, PRDCTPOPT_NONE}, nullptr},
    {"option mcu", PRD_OPT_MCU, "MCU", "MCU", {{PRD_OPT_SCU, "SCU"}, {PRD_OPT_FRONT_SCU, "Front SCU"}}, "Error: Could not enable the MCU option because the Autoloader option is NOT enabled\n"},
    {"option edgedetect", PRD_OPT_EDGE_DETECT, "Edge Detect", "Edge Detect", {PRDCTPOPT_NONE, PRDCTPOPT_NONE}, nullptr},
    {"option nobutton", PRD_OPT_NO_BUTTON, "No Button", "No Button", {PRDCTPOPT_NONE, PRDCTPOPT_NONE}, nullptr},
    {"option largedrum", PRD_OPT_LARGE_DRUM, "Large drum", "Large Drum", {PRDCTPOPT_NONE, PRDCTPOPT_NONE}, nullptr},
    {"option debris udrcb", PRD_OPT_DEBRIS_UDRCB, "Debris UDRCB", "Debris UDRCB", {{PRD_OPT_DEBRIS_UDRCL, "Debris UDRCL"}, PRDCTPOPT_NONE}, nullptr},
    {"option dual-plate", PRD_OPT_DUAL_PLATE, "Dual-Plate", "Dual-Plate", {PRDCTPOPT_NONE, PRDCTPOPT_NONE}, nullptr},
    {"option portrait", PRD_OPT_PORTRAIT, "Portrait", "Portrait", {PRDCTPOPT_NONE, PRDCTPOPT_NONE}, nullptr},
    {"option rotator", PRD_OPT_ROTATOR, "Rotator", "Rotator", {PRDCTPOPT_NONE, PRDCTPOPT_NONE}, nullptr},
    {"option righttoleft", PRD_OPT_RIGHT_TO_LEFT, "RightToLeft", "RightToLeft", {PRDCTPOPT_NONE, PRDCTPOPT_NONE}, nullptr},
    {"option chiller", PRD_OPT_CHILLER, "Chiller", "Chiller", {PRDCTPOPT_NONE, PRDCTPOPT_NONE}, nullptr},
    {"option processorinterface", PRD_OPT_PROCESSOR_INTERFACE, "ProcessorInterface", "ProcessorInterface", {PRDCTPOPT_NONE, PRDCTPOPT_NONE}, "Error: Could not enable the Processor Interface option because the Autoloader option is NOT enabled\n"},
    {"option 101degreeload", PRD_OPT_101_DEGREE_LOAD, "101DegreeLoad", "101DegreeLoad", {PRDCTPOPT_NONE, PRDCTPOPT_NONE}, nullptr},
    {"option zstage", PRD_OPT_ZSTAGE, "ZStage", "ZStage", {PRDCTPOPT_NONE, PRDCTPOPT_NONE}, nullptr},
};

// The listing's help lines and status lines, as rows of the table above.
constexpr u8 PRDCTPOPT_HELP_ORDER[] = {0, 1, 2, 3, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13};
// Both orders index PRDCTPOPT_OPTIONS and must stay below its 14 rows. The help lines put debris
// (row 5) before large drum (row 4) and portrait (row 7) before dual-plate (row 6). The status
// lines keep large drum in place and move portrait ahead of debris and dual-plate.
constexpr u8 PRDCTPOPT_STATUS_ORDER[] = {0, 1, 2, 3, 4, 7, 5, 6, 8, 9, 10, 11, 12, 13};
// clang-format on

constexpr const char* PRDCTPOPT_RESET_NOTICE =
    "*** The machine must be reset for the option changes to take effect ***\n";

// The status line of one option; a stored bit that differs from the active
// one is marked and followed by the reset notice.
u16 PRDCTPOPT_StatusPrint(MopCmdContext context, const PrdctpOptionRow& row) {
    // Both values start at 0 and are filled in order: first the active bit from PRD_OptionGet,
    // then the stored bit. The first failure returns before anything is printed.
    u8 active = 0;
    u8 stored = 0;
    u16 status = PRD_OptionGet(row.key, &active);
    if (status == 0)
        status = PRDCTPUTIL_OptionNvsGet(row.key, &stored);
    if (status != 0)
        return status;
    // The line shows the stored value, right-aligned in 20 columns. Example: active 1 with stored
    // 0 prints "disabled***", followed by the reset notice.
    const bool differs = active != stored;
    MOP_Printf(context, PRDCTPOPT_OUT, "%20s option is %s%s\n", row.status_name,
               stored != 0 ? "enabled" : "disabled", differs ? "***" : "");
    if (differs)
        MOP_Printf(context, PRDCTPOPT_OUT, "%s", PRDCTPOPT_RESET_NOTICE);
    return 0;
}

// Prints the help part first; it needs no reads and always prints. The status of each option
// follows.
u16 PRDCTPOPT_List(MopCmdContext context) {
    return MOP_CommandRun(context, "option", [](MopCmdContext context) -> u16 {
        MOP_Printf(context, PRDCTPOPT_OUT, "Product Option commands\n");
        MOP_Printf(context, PRDCTPOPT_OUT, "-----------------------\n");
        // %-39s pads the command, so every "enable|disable" starts in the same column.
        for (const u8 index : PRDCTPOPT_HELP_ORDER)
            MOP_Printf(context, PRDCTPOPT_OUT, "%-39senable|disable\n",
                       PRDCTPOPT_OPTIONS[index].command);
        // Goes only to the debug channel, not to the command's output.
        VBS_Printf(PRDCTP_DEBUG, "Active Option1: %ld\n", static_cast<long>(g_prdctp.options[0]));
        MOP_Printf(context, PRDCTPOPT_OUT, "\nCurrent Options\n");
        MOP_Printf(context, PRDCTPOPT_OUT, "---------------\n");
        // Stops at the first option whose status cannot be read and returns that error. Options
        // later in the order are not listed.
        for (const u8 index : PRDCTPOPT_STATUS_ORDER) {
            const u16 status = PRDCTPOPT_StatusPrint(context, PRDCTPOPT_OPTIONS[index]);
            if (status != 0)
                return status;
        }
        return 0;
    });
}

// N is a row of PRDCTPOPT_OPTIONS. The node table must use the index of the row whose command the
// node stands for.
template <int N> u16 PRDCTPOPT_Status(MopCmdContext context) {
    return MOP_CommandRun(context, PRDCTPOPT_OPTIONS[N].command, [](MopCmdContext context) -> u16 {
        return PRDCTPOPT_StatusPrint(context, PRDCTPOPT_OPTIONS[N]);
    });
}

// Why the option may not be enabled now: 0, or the refusal's error (its line
// printed).
u16 PRDCTPOPT_EnableCheck(MopCmdContext context, const PrdctpOptionRow& row) {
    // Checked before the conflicts, so a row that needs the autoloader and also has conflicts
    // reports only the missing autoloader. Example: enabling MCU without the autoloader prints the
    // MCU refusal line even when SCU is on.
    if (row.needs_autoloader != nullptr && !PRDCTPUTIL_OptionOn(PRD_OPT_AUTOLOADER)) {
        MOP_Printf(context, PRDCTPOPT_OUT, "%s", row.needs_autoloader);
        return ERR_ParamErrorCreate(PRD_OPTION_NOT_ALLOWED, row.change_name);
    }
    // Slots are checked in order, and the first enabled partner is the one named. Example:
    // enabling MCU while SCU is on prints "...the MCU option because the SCU option is enabled".
    for (const PrdctpOptionConflict& conflict : row.conflicts) {
        if (conflict.key != 0 && PRDCTPUTIL_OptionOn(conflict.key)) {
            MOP_Printf(context, PRDCTPOPT_OUT,
                       "Error: Could not enable the %s option because the %s option is enabled\n",
                       row.change_name, conflict.name);
            return ERR_ParamErrorCreate(PRD_OPTION_CONFLICT, row.change_name, conflict.name);
        }
    }
    return 0;
}

// Enabling must pass the checks first; disabling is never refused. The new bit is stored, then
// compared with the active value to tell whether a reset is pending.
u16 PRDCTPOPT_ChangeRun(MopCmdContext context, const PrdctpOptionRow& row) {
    uword enable = 0;
    // enable stays 0 if the argument cannot be read, which takes the disable path.
    MOP_ArgGet("state", &enable);
    if (enable != 0) {
        const u16 refused = PRDCTPOPT_EnableCheck(context, row);
        if (refused != 0)
            return refused;
    }
    // A store failure returns before any message, so neither the success line nor the notice
    // appears.
    const u16 status = PRDCTPUTIL_OptionNvsSet(row.key, enable != 0);
    if (status != 0)
        return status;
    const bool active = PRDCTPUTIL_OptionOn(row.key);
    // Only enabling prints a success line. A disable that matches the active state prints nothing
    // at all.
    if (enable != 0)
        MOP_Printf(context, PRDCTPOPT_OUT, "%s %s\n", row.change_name,
                   "option enabled successfully");
    // Example: disabling an active option compares true against false, so the notice prints.
    // Enabling an option that is already active prints the success line alone.
    if (active != (enable != 0))
        MOP_Printf(context, PRDCTPOPT_OUT, "%s", PRDCTPOPT_RESET_NOTICE);
    return 0;
}

// The same index rule applies as for PRDCTPOPT_Status.
template <int N> u16 PRDCTPOPT_Change(MopCmdContext context) {
    return MOP_CommandRun(context, PRDCTPOPT_OPTIONS[N].command, [](MopCmdContext context) -> u16 {
        return PRDCTPOPT_ChangeRun(context, PRDCTPOPT_OPTIONS[N]);
    });
}

// clang-format off
constexpr MopCmdNode PRDCTPOPT_Commands[] = {
    MOP_KEY(1, "option", MOP_ACCESS_EXPERT, PRDCTPOPT_List, "Product options"),
    MOP_KEY(2,   "autoloader", MOP_ACCESS_EXPERT, PRDCTPOPT_Status<0>, "Autoloader option status"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, MOP_ACCESS_EXPERT, PRDCTPOPT_Change<0>, "enable or disable"),
    MOP_KEY(2,   "mcu", MOP_ACCESS_EXPERT, PRDCTPOPT_Status<1>, "MCU option status"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, MOP_ACCESS_EXPERT, PRDCTPOPT_Change<1>, "enable or disable"),
    MOP_KEY(2,   "edgedetect", MOP_ACCESS_EXPERT, PRDCTPOPT_Status<2>, "Edge detect option status"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, MOP_ACCESS_EXPERT, PRDCTPOPT_Change<2>, "enable or disable"),
    MOP_KEY(2,   "nobutton", MOP_ACCESS_EXPERT, PRDCTPOPT_Status<3>, "No button option status"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, MOP_ACCESS_EXPERT, PRDCTPOPT_Change<3>, "enable or disable"),
    MOP_KEY(2,   "largedrum", MOP_ACCESS_EXPERT, PRDCTPOPT_Status<4>, "Large drum option status"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, MOP_ACCESS_EXPERT, PRDCTPOPT_Change<4>, "enable or disable"),
    MOP_KEY(2,   "debris", MOP_ACCESS_EXPERT, nullptr, ""),
    MOP_KEY(3,     "udrcb", MOP_ACCESS_EXPERT, PRDCTPOPT_Status<5>, "Debris removal UDRCB option status"),
    MOP_ARG(4,       "state", MOP_ENABLE_DISABLE, MOP_ACCESS_EXPERT, PRDCTPOPT_Change<5>, "enable or disable"),
    MOP_KEY(2,   "dual-plate", MOP_ACCESS_EXPERT, PRDCTPOPT_Status<6>, "Dual-plate option status"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, MOP_ACCESS_EXPERT, PRDCTPOPT_Change<6>, "enable or disable"),
    MOP_KEY(2,   "portrait", MOP_ACCESS_EXPERT, PRDCTPOPT_Status<7>, "Portrait loading option status"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, MOP_ACCESS_EXPERT, PRDCTPOPT_Change<7>, "enable or disable"),
    MOP_KEY(2,   "rotator", MOP_ACCESS_EXPERT, PRDCTPOPT_Status<8>, "Rotator option status"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, MOP_ACCESS_EXPERT, PRDCTPOPT_Change<8>, "enable or disable"),
    MOP_KEY(2,   "righttoleft", MOP_ACCESS_EXPERT, PRDCTPOPT_Status<9>, "Right to left option status"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, MOP_ACCESS_EXPERT, PRDCTPOPT_Change<9>, "enable or disable"),
    MOP_KEY(2,   "chiller", MOP_ACCESS_EXPERT, PRDCTPOPT_Status<10>, "Chiller option status"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, MOP_ACCESS_EXPERT, PRDCTPOPT_Change<10>, "enable or disable"),
    MOP_KEY(2,   "processorinterface", MOP_ACCESS_EXPERT, PRDCTPOPT_Status<11>, "Processor interface option status"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, MOP_ACCESS_EXPERT, PRDCTPOPT_Change<11>, "enable or disable"),
    MOP_KEY(2,   "101degreeload", MOP_ACCESS_EXPERT, PRDCTPOPT_Status<12>, "101 Degree Load option status"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, MOP_ACCESS_EXPERT, PRDCTPOPT_Change<12>, "enable or disable"),
    MOP_KEY(2,   "zstage", MOP_ACCESS_EXPERT, PRDCTPOPT_Status<13>, "Z-Stage option status"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, MOP_ACCESS_EXPERT, PRDCTPOPT_Change<13>, "enable or disable"),
};
// clang-format on

} // namespace

// Passes the table's size in bytes, as the other blocks do.
void PRDCTPMOP_OptionCommandsRegister() {
    MOP_NodesRegister(PRDCTPOPT_Commands, sizeof PRDCTPOPT_Commands);
}
