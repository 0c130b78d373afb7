// The "debris" console commands: the state of debris removal, switching
// options, the blower and the air jet, the chemical filter, the simulation
// readings of the pressure sensors and the nozzle trace.
//
// The switch commands complete when the debris task answers: the handler
// sends the request with the requester as the callback's context, and the
// callback completes the command from the debris task.

#include <cstdarg>

#include "board/ios/ios.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "framework/utl/utl.h"
#include "product/deb/deb_private.h"

namespace {

// Printed after each option name in the status lines, so a row named "POC" reads "POC Debris
// Removal is running", and used in each listing's heading.
constexpr const char* DEBMOP_NAME = "Debris Removal";
// Every handler passes this to MOP_CommandBegin, including the switch commands that stay open
// until the debris task calls back.
constexpr u16 DEBMOP_TIMEOUT = 30;
// 500 pairs with a one-tick sleep each: 500 × 50 ms = 25,000 ms, the "~25 seconds" the trace warns
// about.
constexpr u16 DEBMOP_TRACE_SAMPLES = 500;
// Turns the trace's elapsed ticks into milliseconds; 50 ms matches the 50,000-microsecond tick of
// the blower code.
constexpr u32 DEBMOP_MS_PER_TICK = 50;
// Labels are padded to this width; label buffers add one byte for the terminator. The longest
// built label, "Differential AnalogSimulationValue", is 34 characters.
constexpr int DEBMOP_LABEL_WIDTH = 41;

// ---- Availability checks ----------------------------------------------------------------------

bool DEBMOP_Refuse(const char** reason, const char* text) {
    // Callers that only need the yes/no answer pass a null reason.
    if (reason != nullptr) {
        *reason = text;
    }
    // Always false, so it can close an || chain: the reason is stored only when every hardware
    // test before it failed.
    return false;
}

// POC commands are offered with either the base or the PORTEK hardware.
bool DEBMOP_PocAvailable(const char** reason) {
    return DEBDATA_UDRCBaseHardwareAvailable || DEBDATA_UDRCPORTEKHardwareAvailable ||
           DEBMOP_Refuse(reason, "Debris removal POC hardware is not available");
}

// The pacc and flexo commands both use this check; only the PORTEK hardware has PACC.
bool DEBMOP_PaccAvailable(const char** reason) {
    return DEBDATA_UDRCPORTEKHardwareAvailable ||
           DEBMOP_Refuse(reason, "Debris removal PACC hardware is not available");
}

// Guards the ibutton command, which shows the chemical filter through DEB_FilterShow.
bool DEBMOP_IbuttonAvailable(const char** reason) {
    return DEBDATA_UDRCPORTEKHardwareAvailable ||
           DEBMOP_Refuse(reason, "Debris removal ibutton hardware is not available");
}

// Guards "debris trace"; with PORTEK hardware the trace reads the PACC nozzle group instead.
bool DEBMOP_NozzleAvailable(const char** reason) {
    return DEBDATA_POCNozzleAvailable || DEBDATA_UDRCPORTEKHardwareAvailable ||
           DEBMOP_Refuse(reason, "Debris nozzle is not available");
}

// Guards "debris trace2", which has no PORTEK group to fall back on.
bool DEBMOP_Nozzle2Available(const char** reason) {
    return DEBDATA_Nozzle2Available || DEBMOP_Refuse(reason, "Debris nozzle2 is not available");
}

// ---- Shared pieces ----------------------------------------------------------------------------

void* DEBMOP_ContextPack(MopCmdContext context) {
    // The command context travels as the request's void* context and comes back to
    // DEBMOP_Callback, where DEBMOP_ContextUnpack reverses this cast.
    return reinterpret_cast<void*>(static_cast<uword>(context));
}

// Only valid on a pointer made by DEBMOP_ContextPack.
MopCmdContext DEBMOP_ContextUnpack(void* context) {
    return static_cast<MopCmdContext>(reinterpret_cast<uword>(context));
}

// The text of an error (its description filled from its argument words).
void DEBMOP_ErrorTextPrint(u16 value) {
    // The details give a format and its argument words, printed together in brackets and followed
    // by a blank line.
    ERR_ErrorDetails details = {};
    ERR_ErrorDetailsGet(value, &details);
    MON_Print(" [");
    MON_PrintfArgs(details.description, details.words);
    MON_Print("]\n\n");
}

// Only the code part of the error value, shown in the "(%u)" of the status heading.
u16 DEBMOP_ErrorCode(u16 value) {
    ERR_ErrorDetails details = {};
    ERR_ErrorDetailsGet(value, &details);
    return details.code;
}

// The answer of a switch request: completes the console command.
u16 DEBMOP_Callback(MsgRecord* message, void* context) {
    // Runs from the debris task, not from the console.
    VBS_Printf(DEB_DEBUG, "DEB Subsystem callback called\n");
    u16 type = 0;
    MSG_TypeGet(message, &type);
    u16 code = 0;
    // A state message with state 1 is the success answer and leaves code at 0; any other state
    // becomes a software error.
    if (type == MSG_TYPE_STATE) {
        u16 state = 0;
        MSG_StateGet(message, &state);
        if (state != 1) {
            code = DEB_SoftwareError("Unknown state message in debris removal callback");
        }
    } else if (type == MSG_TYPE_ERROR) {
        // An error answer completes the command with the error it carries.
        code = MSG_ErrorMessageToError(message);
    } else {
        code = DEB_SoftwareError("Unrecognized message type debris removal callback");
    }
    // The callback owns the message, so each of the three branches ends here and releases it
    // before the command is completed.
    MSG_Release(message);
    // The unpacked context names the console command that sent this request.
    return MOP_CommandComplete(DEBMOP_ContextUnpack(context), code);
}

// Sends the on- or off-request for `mask`; the answer completes the command.
u16 DEBMOP_RequestSend(MopCmdContext context, u32 mask, bool on) {
    void* const requester = DEBMOP_ContextPack(context);
    // The console has no plot, so the off-request carries zero for the image size, resolutions,
    // percentage and emissions.
    const u16 status =
        on ? DEB_OptionsOnRequest(requester, DEBMOP_Callback, mask)
           : DEB_OptionsOffRequest(requester, DEBMOP_Callback, mask, 0, 0, 0, 0, 0, 0);
    // A failed send completes the command at once with the send's status; a sent request leaves it
    // open for DEBMOP_Callback.
    if (status != 0) {
        return MOP_CommandComplete(context, status);
    }
    VBS_Printf(DEB_DEBUG, "%s\n", "Command sent properly");
    return 0;
}

u16 DEBMOP_Switch(MopCmdContext context, const char* command, u32 mask) {
    // Begun before the argument is read, so a failed send can still complete it.
    MOP_CommandBegin(context, command, DEBMOP_TIMEOUT, 0);
    uword on = 0;
    // Only 1 counts as on; any other value sends an off-request.
    MOP_ArgGet("on|off", &on);
    return DEBMOP_RequestSend(context, mask, on == 1);
}

bool DEBMOP_Running(const DEB_OptionEntry& row) {
    // An option is running while its bit is set in CurrentOption.
    return (DEBDATA_Globals.CurrentOption & row.mask) != 0;
}

// The status of the options in `mask`.
u16 DEBMOP_OptionStatus(MopCmdContext context, const char* command, u32 mask) {
    MOP_CommandBegin(context, command, DEBMOP_TIMEOUT, 0);
    MON_Printf("\n%s Option Status:\n", DEBMOP_NAME);
    MON_Printf("-----------------------------\n");
    // The table ends at a row whose mask is 0.
    for (const DEB_OptionEntry* row = DEB_OptionTable; row->mask != 0; ++row) {
        // A mask can select several rows: mask 3 shows both the air jet and POC rows.
        if ((row->mask & mask) == 0) {
            continue;
        }
        // A nonzero startup status prints its error and skips the running line and the option's
        // show.
        if (*row->init_status != 0) {
            MON_Printf("%s has failed startup initialization:\n", row->name);
            DEBMOP_ErrorTextPrint(*row->init_status);
            continue;
        }
        MON_Printf("%s has properly initialized\n", row->name);
        MON_Printf(DEBMOP_Running(*row) ? "%s %s is running\n\n" : "%s %s is not running\n\n",
                   row->name, DEBMOP_NAME);
        if (row->show != nullptr) {
            row->show();
        }
        MON_Printf("\n");
    }
    return MOP_CommandComplete(context, 0);
}

void DEBMOP_OptionList() {
    MON_Printf("\n%s Option(s):\n", DEBMOP_NAME);
    MON_Printf("-----------------------\n");
    // While the task initializes, nothing is listed, because the startup statuses are not final.
    if (DEBDATA_Globals.DebrisTaskStatus == DEB_TASK_INITIALIZING) {
        MON_Printf("Debris Removal subsystem is still initializing !\n");
        return;
    }
    bool air_jet_listed = false;
    for (const DEB_OptionEntry* row = DEB_OptionTable; row->mask != 0; ++row) {
        // Options that failed startup are left out of the list.
        if (*row->init_status != 0) {
            continue;
        }
        MON_Printf("(debris option %3u) %s %s\n", row->mask, row->name, DEBMOP_NAME);
        // Each initialized row after the air jet row also gets a combined line: POC, mask 2,
        // prints "(debris option 3) Air jet and ...". Rows before it, or all rows if the air jet
        // failed startup, get none.
        if (row->mask == DEB_OPTION_AIR_JET) {
            air_jet_listed = true;
        } else if (air_jet_listed) {
            MON_Printf("(debris option %3u) Air jet and %s %s\n", row->mask | DEB_OPTION_AIR_JET,
                       row->name, DEBMOP_NAME);
        }
    }
}

// The shows of the marked options, each after a blank line.
void DEBMOP_RunningShows(u32 also) {
    for (const DEB_OptionEntry* row = DEB_OptionTable; row->mask != 0; ++row) {
        // A row is shown when it runs or when its bit is in `also`; rows without a show routine
        // print nothing, not even the blank line.
        if ((DEBMOP_Running(*row) || (row->mask & also) != 0) && row->show != nullptr) {
            MON_Printf("\n");
            row->show();
        }
    }
}

void DEBMOP_RunningList(const char* format, u32 also) {
    for (const DEB_OptionEntry* row = DEB_OptionTable; row->mask != 0; ++row) {
        if (DEBMOP_Running(*row) || (row->mask & also) != 0) {
            // The format takes the option name, then DEBMOP_NAME.
            MON_Printf(format, row->name, DEBMOP_NAME);
        }
    }
}

// ---- Handlers ---------------------------------------------------------------------------------

u16 DEBMOP_Status(MopCmdContext context) {
    MOP_CommandBegin(context, "debris", DEBMOP_TIMEOUT, 0);
    MON_Printf("\n%s Status\n", DEBMOP_NAME);
    MON_Printf("-------------------------\n");
    bool running = false;
    // A nonzero result is the error that stopped monitoring; running is only read when there is
    // none.
    const u16 error = DEB_StatusGet(&running);
    if (error != 0) {
        MON_Printf("Debris removal has stopped running due to the following error (%u):\n",
                   DEBMOP_ErrorCode(error));
        DEBMOP_ErrorTextPrint(error);
        // The options the failing monitor stopped were running too.
        DEBMOP_RunningList("%s %s was running\n", DEBDATA_MonitorStoppedOptions);
        // Both helpers list the still-running options as well as the stopped ones.
        DEBMOP_RunningShows(DEBDATA_MonitorStoppedOptions);
    } else if (running) {
        DEBMOP_RunningList("%s is running\n", 0);
        DEBMOP_RunningShows(0);
    } else {
        MON_Printf("! Debris removal is not currently running !\n\n");
        DEBMOP_OptionList();
        // With no option running, the PORTEK hardware also shows its chemical filter.
        if (DEBDATA_UDRCPORTEKHardwareAvailable) {
            MON_Printf("\n");
            DEB_FilterShow(true);
        }
    }
    return MOP_CommandComplete(context, 0);
}

u16 DEBMOP_Opt(MopCmdContext context) {
    uword mask = 0;
    // A mask of 0 matches no row, so only the heading is printed.
    MOP_ArgGet("opt", &mask);
    return DEBMOP_OptionStatus(context, "debris opt", static_cast<u32>(mask));
}

u16 DEBMOP_OptSwitch(MopCmdContext context) {
    uword mask = 0;
    // The on|off node sits under opt, so both arguments are present here.
    MOP_ArgGet("opt", &mask);
    return DEBMOP_Switch(context, "debris opt on|off", static_cast<u32>(mask));
}

u16 DEBMOP_Options(MopCmdContext context) {
    MOP_CommandBegin(context, "debris options", DEBMOP_TIMEOUT, 0);
    DEBMOP_OptionList();
    return MOP_CommandComplete(context, 0);
}

u16 DEBMOP_Blower(MopCmdContext context) {
    MOP_CommandBegin(context, "debris blower", DEBMOP_TIMEOUT, 0);
    bool on = false;
    // With no blower, on stays false: the line reads "off" and the command completes with the
    // not-available error.
    const u16 status = DEB_BlowerStateGet(&on);
    MON_Printf("Debris blower                : %s\n\n", on ? "on" : "off");
    return MOP_CommandComplete(context, status);
}

u16 DEBMOP_BlowerSwitch(MopCmdContext context) {
    MOP_CommandBegin(context, "debris blower on|off", DEBMOP_TIMEOUT, 0);
    uword on = 0;
    MOP_ArgGet("on|off", &on);
    // The output write's status completes the command.
    return MOP_CommandComplete(context, on == 1 ? DEB_BlowerOn() : DEB_BlowerOff());
}

// The status and switch commands of one option.
struct DebmopOptionCommands {
    // The bit of the option, matched against the template argument.
    u32 mask;
    const char* status;
    const char* on_off;
};

// One row per option command pair; DEBMOP_OptionCommandsOf looks up the names here.
constexpr DebmopOptionCommands DEBMOP_OPTION_COMMANDS[] = {
    {DEB_OPTION_AIR_JET, "debris airjet", "debris airjet on|off"},
    {DEB_OPTION_POC, "debris poc", "debris poc on|off"},
    {DEB_OPTION_PACC_OFFSET, "debris pacc", "debris pacc on|off"},
    {DEB_OPTION_PACC_FLEXO, "debris flexo", "debris flexo on|off"},
};

// A mask missing from the table gets the first row, the air jet's command names.
template <u32 MASK> constexpr const DebmopOptionCommands& DEBMOP_OptionCommandsOf() {
    for (const DebmopOptionCommands& row : DEBMOP_OPTION_COMMANDS) {
        if (row.mask == MASK) {
            return row;
        }
    }
    return DEBMOP_OPTION_COMMANDS[0];
}

// One instance per mask, so the command table can hold a plain handler for each option.
template <u32 MASK> u16 DEBMOP_OptionShow(MopCmdContext context) {
    return DEBMOP_OptionStatus(context, DEBMOP_OptionCommandsOf<MASK>().status, MASK);
}

template <u32 MASK> u16 DEBMOP_OptionSwitch(MopCmdContext context) {
    return DEBMOP_Switch(context, DEBMOP_OptionCommandsOf<MASK>().on_off, MASK);
}

// The off-request carries every bit now set in CurrentOption.
u16 DEBMOP_AllOff(MopCmdContext context) {
    MOP_CommandBegin(context, "debris all off", DEBMOP_TIMEOUT, 0);
    return DEBMOP_RequestSend(context, DEBDATA_Globals.CurrentOption, false);
}

u16 DEBMOP_Ibutton(MopCmdContext context) {
    MOP_CommandBegin(context, "debris ibutton", DEBMOP_TIMEOUT, 0);
    // DEB_FilterShow's status completes the command.
    return MOP_CommandComplete(context, DEB_FilterShow(true));
}

// ---- Debug listing ----------------------------------------------------------------------------

void DEBMOP_Item(const char* label, const char* format, ...) {
    // The label is left-justified in 41 columns and followed by ": ", so values line up.
    MON_Printf("%-*s: ", DEBMOP_LABEL_WIDTH, label);
    va_list args;
    // The caller's arguments are handed on to MON_Vprintf unchanged.
    va_start(args, format);
    MON_Vprintf(format, args);
    va_end(args);
}

const char* DEBMOP_TrueFalse(bool value) {
    return value ? "True" : "False";
}

const char* DEBMOP_SensorName(const DEB_SensorRecord& record) {
    // A record without a sensor prints "Unknown".
    return record.Sensor != nullptr ? record.Sensor->name : "Unknown";
}

// "%y <unit>\n" for a reading that worked, "INVALID\n" for one that failed.
// Callers take the reading before this call: the order in which a call's
// arguments are evaluated is not fixed, so a getter among them may run after
// its value was passed.
void DEBMOP_Reading(const char* label, u16 status, s32 value, const char* unit) {
    // Any nonzero status prints INVALID in place of the value.
    if (status == 0) {
        DEBMOP_Item(label, "%y %s\n", value, unit);
    } else {
        DEBMOP_Item(label, "INVALID\n");
    }
}

void DEBMOP_RecordFields(const char* name, const DEB_SensorRecord& record) {
    // One buffer serves all four labels, each rebuilt from the record's name.
    char label[DEBMOP_LABEL_WIDTH + 1];
    UTL_Sprintf(label, "%s Offset", name);
    DEBMOP_Item(label, "%u\n", record.Offset);
    UTL_Sprintf(label, "%s AnalogValue", name);
    DEBMOP_Item(label, "%u\n", record.AnalogValue);
    UTL_Sprintf(label, "%s AnalogSimulationValue", name);
    DEBMOP_Item(label, "%u\n", record.AnalogSimulationValue);
    UTL_Sprintf(label, "%s sensor", name);
    DEBMOP_Item(label, "%s\n", DEBMOP_SensorName(record));
}

void DEBMOP_NozzleDebug(const char* name, DEB_SensorRecord* record) {
    char label[DEBMOP_LABEL_WIDTH + 1];
    s32 pressure = 0;
    // Pressure, then flow, then the raw record fields.
    const u16 pressure_status = DEB_SensorPressureGet(record, &pressure);
    UTL_Sprintf(label, "%s pressure", name);
    DEBMOP_Reading(label, pressure_status, pressure, "kPa");
    s32 flow = 0;
    const u16 flow_status = DEB_NozzleFlowGet(record, &flow);
    UTL_Sprintf(label, "%s flow", name);
    DEBMOP_Reading(label, flow_status, flow, "SCMH");
    DEBMOP_RecordFields(name, *record);
}

// Bellmouth and differential each have their own pressure getter, so it is passed in; their fields
// come before the pressure.
void DEBMOP_CabinetDebug(const char* name, DEB_SensorRecord* record, u16 (*pressure)(s32*)) {
    char label[DEBMOP_LABEL_WIDTH + 1];
    DEBMOP_RecordFields(name, *record);
    s32 value = 0;
    const u16 status = pressure(&value);
    UTL_Sprintf(label, "%s pressure", name);
    DEBMOP_Reading(label, status, value, "kPa");
}

u16 DEBMOP_Debug(MopCmdContext context) {
    MOP_CommandBegin(context, "debris debug", DEBMOP_TIMEOUT, 0);
    MON_Printf("\n%s Debug\n", DEBMOP_NAME);
    MON_Printf("--------------------\n");
    // The labels name the first table rows by position.
    static const char* const STATUS_LABELS[] = {
        "DEB_DEBRIS_OPTION_AIR_JET init status",
        "DEB_DEBRIS_OPTION_POC init status",
        "DEB_DEBRIS_OPTION_PACC_OFFSET init status",
        "DEB_DEBRIS_OPTION_PACC_FLEXO init status",
    };
    u16 index = 0;
    // index < 4 keeps STATUS_LABELS in bounds when the table has more rows.
    for (const DEB_OptionEntry* row = DEB_OptionTable; row->mask != 0 && index < 4; ++row) {
        DEBMOP_Item(STATUS_LABELS[index++], "%u\n", *row->init_status);
    }
    const DebGlobals& g = DEBDATA_Globals;
    // A bit mask of the running options, so it is shown in hex.
    DEBMOP_Item("CurrentOption", "0x%lx\n", static_cast<unsigned long>(g.CurrentOption));
    DEBMOP_Item("MonitorErrorCode", "%u\n", g.MonitorErrorCode);
    DEBMOP_Item("DebrisTaskStatus", "%lu\n", static_cast<unsigned long>(g.DebrisTaskStatus));
    DEBMOP_Item("MainScanImageSizePixels", "%lu\n",
                static_cast<unsigned long>(g.MainScanImageSizePixels));
    DEBMOP_Item("ImageDPIMainScan", "%u\n", g.ImageDPIMainScan);
    DEBMOP_Item("SubScanImageSizePixels", "%lu\n",
                static_cast<unsigned long>(g.SubScanImageSizePixels));
    DEBMOP_Item("ImageDPISubScan", "%u\n", g.ImageDPISubScan);
    DEBMOP_Item("PlotPercentageComplete", "%u\n", g.PlotPercentageComplete);
    DEBMOP_Item("EmissionsIntensity", "%y\n", g.EmissionsIntensity);
    DEBMOP_Item("PlottedArea", "%lu\n", static_cast<unsigned long>(g.PlottedArea));
    s32 usage = 0;
    // A failed calculation prints INVALID.
    const u16 usage_status = DEBUTIL_CalculateFilterUsage(&usage);
    DEBMOP_Reading("Calculated filter usage", usage_status, usage, "");
    DEBMOP_Item("DEBDATA_ChemicalFilterType", "%u\n", DEBDATA_ChemicalFilterType);
    DEBMOP_Item("DEBDATA_POCNozzleAvailable", "%s\n", DEBMOP_TrueFalse(DEBDATA_POCNozzleAvailable));
    DEBMOP_Item("DEBDATA_UDRCBaseHardwareAvailable", "%s\n",
                DEBMOP_TrueFalse(DEBDATA_UDRCBaseHardwareAvailable));
    DEBMOP_Item("DEBDATA_UDRCPORTEKHardwareAvailable", "%s\n",
                DEBMOP_TrueFalse(DEBDATA_UDRCPORTEKHardwareAvailable));
    DEBMOP_Item("DEBDATA_RunningNTSimulator", "%s\n", DEBMOP_TrueFalse(DEBDATA_RunningNTSimulator));
    DEBMOP_NozzleDebug("Nozzle", &DEBDATA_Nozzle);
    // The second nozzle is listed only when it is available.
    if (DEBDATA_Nozzle2Available) {
        DEBMOP_NozzleDebug("Nozzle2", &DEBDATA_Nozzle2);
    }
    DEBMOP_CabinetDebug("Bellmouth", &DEBDATA_Bellmouth, DEB_BellmouthPressureGet);
    DEBMOP_CabinetDebug("Differential", &DEBDATA_Differential, DEB_DifferentialPressureGet);
    s32 flow = 0;
    // The cabinet flow has its own getter and no sensor record.
    const u16 flow_status = DEB_CabinetFlowGet(&flow);
    DEBMOP_Reading("Cabinet flow", flow_status, flow, "SCMH");
    return MOP_CommandComplete(context, 0);
}

// ---- Simulation readings ------------------------------------------------------------------------

u16 DEBMOP_TestValue(MopCmdContext context, const char* command, DEB_SensorRecord* first,
                     DEB_SensorRecord* second) {
    MOP_CommandBegin(context, command, DEBMOP_TIMEOUT, 0);
    uword value = 0;
    MOP_ArgGet("value", &value);
    // The value is cut to 16 bits: 70000 is stored as 4464.
    first->AnalogSimulationValue = static_cast<u16>(value);
    // The nozzle command sets both nozzles; the others pass null for the second record.
    if (second != nullptr) {
        second->AnalogSimulationValue = static_cast<u16>(value);
    }
    return MOP_CommandComplete(context, 0);
}

u16 DEBMOP_TestNozzle(MopCmdContext context) {
    return DEBMOP_TestValue(context, "debris test nozzle value", &DEBDATA_Nozzle, &DEBDATA_Nozzle2);
}

u16 DEBMOP_TestBellmouth(MopCmdContext context) {
    return DEBMOP_TestValue(context, "debris test bellmouth value", &DEBDATA_Bellmouth, nullptr);
}

u16 DEBMOP_TestDifferential(MopCmdContext context) {
    return DEBMOP_TestValue(context, "debris test differential value", &DEBDATA_Differential,
                            nullptr);
}

// ---- Nozzle trace -----------------------------------------------------------------------------

struct DebTraceGroups {
    // Read first with the base hardware; without it the trace fails.
    const char* filtered;
    // Optional: if missing, only the filtered output is traced.
    const char* unfiltered;
    const char* portek; // the unfiltered group with the PORTEK hardware, or none
};

u16 DEBMOP_GroupRead(IosPointHandle group) {
    // Keeps the low 16 bits of the group value.
    return static_cast<u16>(IOS_GroupValueRead(group));
}

// 500 pairs of readings one tick apart: unfiltered (or filtered) first, then
// filtered (or unfiltered).
u16 DEBMOP_Trace(MopCmdContext context, const char* command, const DebTraceGroups& names) {
    MOP_CommandBegin(context, command, DEBMOP_TIMEOUT, 0);
    MON_Printf("This may take some time (~25 seconds), be patient\n");
    IosPointHandle filtered = {};
    IosPointHandle unfiltered = {};
    bool have_filtered = false;
    bool have_unfiltered = false;
    // Base hardware needs the filtered group and fails the command without it; the unfiltered
    // group is only tried. With only PORTEK hardware the single portek group is tried.
    if (DEBDATA_UDRCBaseHardwareAvailable) {
        MON_Printf("UDRC Base Hardware Available\n");
        const u16 status = IOS_GroupHandleGet(names.filtered, &filtered, false);
        if (status != 0) {
            MON_Printf("Invalid Nozzle Sensor I/O Name\n");
            return MOP_CommandComplete(context, status);
        }
        have_filtered = true;
        have_unfiltered = IOS_GroupHandleGet(names.unfiltered, &unfiltered, false) == 0;
    } else if (DEBDATA_UDRCPORTEKHardwareAvailable && names.portek != nullptr) {
        MON_Printf("UDRC PORTEK Hardware Available\n");
        have_unfiltered = IOS_GroupHandleGet(names.portek, &unfiltered, false) == 0;
    }
    MON_Printf("Filtered   output %savailable\n", have_filtered ? "" : "not ");
    MON_Printf("Unfiltered output %savailable\n", have_unfiltered ? "" : "not ");
    // With neither output, no samples are taken and the command still completes with 0.
    if (have_filtered || have_unfiltered) {
        // 500 pairs of 16-bit values, 2,000 bytes, kept static and off the task stack; both trace
        // commands share it.
        static u16 samples[DEBMOP_TRACE_SAMPLES][2];
        // With one group only, first and second are the same handle and each pair holds two reads
        // of it.
        const IosPointHandle first = have_unfiltered ? unfiltered : filtered;
        const IosPointHandle second = have_filtered ? filtered : unfiltered;
        const UNSIGNED start = NU_Retrieve_Clock();
        for (auto& sample : samples) {
            sample[0] = DEBMOP_GroupRead(first);
            sample[1] = DEBMOP_GroupRead(second);
            // Printing waits until every sample is taken, so the pairs are spaced by this sleep
            // and the reads alone.
            NU_Sleep(1);
        }
        // Unsigned subtraction still gives the elapsed ticks if the clock wraps between the reads.
        const UNSIGNED ticks = NU_Retrieve_Clock() - start;
        for (const auto& sample : samples) {
            MON_Printf("%u, %u\n", sample[0], sample[1]);
        }
        // 500 ticks, for example, print as 25000 ms.
        MON_Printf("\nTotal test time %lu ms\n",
                   static_cast<unsigned long>(ticks * DEBMOP_MS_PER_TICK));
    }
    return MOP_CommandComplete(context, 0);
}

u16 DEBMOP_Trace1(MopCmdContext context) {
    // The POC nozzle's filtered and unfiltered groups, with the PACC nozzle group for PORTEK
    // hardware.
    static const DebTraceGroups GROUPS = {"AI_UDRC_POCNozzPress", "AI_UDRC_POCNozzPressNF",
                                          "AI_UDRC_PACCNozzPress"};
    return DEBMOP_Trace(context, "debris trace", GROUPS);
}

u16 DEBMOP_Trace2(MopCmdContext context) {
    // No PORTEK group: on PORTEK-only hardware trace2 samples nothing.
    static const DebTraceGroups GROUPS = {"AI_UDRC_POCNozz2Press", "AI_UDRC_POCNozz2PressNF",
                                          nullptr};
    return DEBMOP_Trace(context, "debris trace2", GROUPS);
}

// Field access for the operator commands, developer access for debug, test and trace.
constexpr u8 DEBMOP_FIELD = MOP_ACCESS_FIELD;
constexpr u8 DEBMOP_DEVELOPER = MOP_ACCESS_DEVELOPER;

// clang-format off
const MopCmdNode DEBMOP_Commands[] = {
    MOP_KEY(1, "debris", DEBMOP_FIELD, DEBMOP_Status, "Debris removal status"),
    MOP_ARG(2,   "opt", MOP_INTEGER, DEBMOP_FIELD, DEBMOP_Opt, "<Debris option>"),
    MOP_ARG(3,     "on|off", MOP_ON_OFF, DEBMOP_FIELD, DEBMOP_OptSwitch, "<on|off>"),
    MOP_KEY(2,   "options", DEBMOP_FIELD, DEBMOP_Options, "Debris options status and control"),
    MOP_KEY(2,   "blower", DEBMOP_FIELD, DEBMOP_Blower, "Blower status and control"),
    MOP_ARG(3,     "on|off", MOP_ON_OFF, DEBMOP_FIELD, DEBMOP_BlowerSwitch, "<on|off>"),
    MOP_KEY(2,   "airjet", DEBMOP_FIELD, DEBMOP_OptionShow<DEB_OPTION_AIR_JET>, "Air jet status"),
    MOP_ARG(3,     "on|off", MOP_ON_OFF, DEBMOP_FIELD, DEBMOP_OptionSwitch<DEB_OPTION_AIR_JET>, "<on|off>"),
    MOP_KEY(2,   "poc", DEBMOP_FIELD, DEBMOP_OptionShow<DEB_OPTION_POC>, "POC Status", 0, DEBMOP_PocAvailable),
    MOP_ARG(3,     "on|off", MOP_ON_OFF, DEBMOP_FIELD, DEBMOP_OptionSwitch<DEB_OPTION_POC>, "<on|off>", 0, DEBMOP_PocAvailable),
    MOP_KEY(2,   "pacc", DEBMOP_FIELD, DEBMOP_OptionShow<DEB_OPTION_PACC_OFFSET>, "PACC Status", 0, DEBMOP_PaccAvailable),
    MOP_ARG(3,     "on|off", MOP_ON_OFF, DEBMOP_FIELD, DEBMOP_OptionSwitch<DEB_OPTION_PACC_OFFSET>, "<on|off>", 0, DEBMOP_PaccAvailable),
    MOP_KEY(2,   "flexo", DEBMOP_FIELD, DEBMOP_OptionShow<DEB_OPTION_PACC_FLEXO>, "Flexo PACC Status", 0, DEBMOP_PaccAvailable),
    MOP_ARG(3,     "on|off", MOP_ON_OFF, DEBMOP_FIELD, DEBMOP_OptionSwitch<DEB_OPTION_PACC_FLEXO>, "<on|off>", 0, DEBMOP_PaccAvailable),
    MOP_KEY(2,   "all", DEBMOP_FIELD, nullptr, nullptr),
    MOP_KEY(3,     "off", DEBMOP_FIELD, DEBMOP_AllOff, "Turns off all running debris options"),
    MOP_KEY(2,   "ibutton", DEBMOP_FIELD, DEBMOP_Ibutton, "iButton Status", 0, DEBMOP_IbuttonAvailable),
    MOP_KEY(2,   "debug", DEBMOP_DEVELOPER, DEBMOP_Debug, "Displays all debug status"),
    MOP_KEY(2,   "test", DEBMOP_DEVELOPER, nullptr, "Used to setup analog simulation values"),
    MOP_KEY(3,     "nozzle", DEBMOP_DEVELOPER, nullptr, "Set the nozzle analog simulation value"),
    MOP_ARG(4,       "value", MOP_INTEGER, DEBMOP_DEVELOPER, DEBMOP_TestNozzle, "<Nozzle Analog value>"),
    MOP_KEY(3,     "bellmouth", DEBMOP_DEVELOPER, nullptr, "Set the bellmouth analog simulation value"),
    MOP_ARG(4,       "value", MOP_INTEGER, DEBMOP_DEVELOPER, DEBMOP_TestBellmouth, "<Bellmouth Analog value>"),
    MOP_KEY(3,     "differential", DEBMOP_DEVELOPER, nullptr, "Set the differential analog simulation value"),
    MOP_ARG(4,       "value", MOP_INTEGER, DEBMOP_DEVELOPER, DEBMOP_TestDifferential, "<Differential Analog value>"),
    MOP_KEY(2,   "trace", DEBMOP_DEVELOPER, DEBMOP_Trace1, "Trace the nozzle pressure over 25 seconds", 0, DEBMOP_NozzleAvailable),
    MOP_KEY(2,   "trace2", DEBMOP_DEVELOPER, DEBMOP_Trace2, "Trace the nozzle2 pressure over 25 seconds", 0, DEBMOP_Nozzle2Available),
    MOP_KEY(1, "dr", DEBMOP_FIELD, MOP_NotSupported, "debris"),
};
// clang-format on

static_assert(sizeof DEBMOP_Commands / sizeof DEBMOP_Commands[0] == 28,
              "the debris block has 28 records");

} // namespace

void DEB_MopRegister() {
    // The size is passed in bytes, not as a count of nodes.
    MOP_NodesRegister(DEBMOP_Commands, sizeof DEBMOP_Commands);
}
