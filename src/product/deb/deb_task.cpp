// The debris task "DEBTSK  ": it initialises the options, then serves the
// on and off requests of "DEBCMDQ" one at a time and, while options run,
// calls their monitor handlers every 20 ticks (or 2).

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/msg/msg.h"
#include "product/deb/deb_private.h"

NU_QUEUE DEBDATA_CommandQueue;

namespace {

constexpr u32 DEBTASK_PACC = DEB_OPTION_PACC_OFFSET | DEB_OPTION_PACC_FLEXO;
constexpr u32 DEBTASK_OPTIONS = DEB_OPTION_AIR_JET | DEB_OPTION_POC | DEBTASK_PACC;
constexpr s32 DEBTASK_WAIT_FOREVER = -1;
constexpr s32 DEBTASK_MONITOR_TICKS = 20;
constexpr s32 DEBTASK_FAST_MONITOR_TICKS = 2;

// The mask of the last request: bit 0x10 chooses the fast monitoring period.
u32 g_last_mask;

void DEBTASK_StatusSet(u32 status) {
    DEBDATA_Globals.DebrisTaskStatus = status;
    if (status == DEB_TASK_IDLE)
        VBS_Printf(DEB_SERVICE, "Debris Removal Task idle\n");
    else if (status == DEB_TASK_RUNNING)
        VBS_Printf(DEB_SERVICE, "Debris Removal Task running\n");
}

bool DEBTASK_Selected(const DEB_OptionEntry* row, u32 mask) {
    return (row->mask & mask) != 0;
}

void DEBTASK_PocIgnored(const char* why) {
    VBS_Printf(DEB_CUSTOMER, "%s", why);
    VBS_Printf(DEB_CUSTOMER, "** Warning ** Ignoring the POC option\n");
}

// The rules of an on-request: POC never runs beside a PACC, and only one
// PACC runs at a time. Drops POC where a PACC wins; 43029 refuses a second
// PACC, and a PACC while POC runs.
u16 DEBTASK_MaskRules(u32* mask) {
    const u32 running = DEBDATA_Globals.CurrentOption;
    u16 result = 0;
    if ((*mask & DEB_OPTION_POC) != 0 && (running & DEBTASK_PACC) != 0) {
        DEBTASK_PocIgnored("** Warning ** PACC debris removal or simulation already running\n");
        *mask &= ~DEB_OPTION_POC;
    }
    if ((*mask & DEBTASK_PACC) != 0 && (*mask & DEB_OPTION_POC) != 0) {
        DEBTASK_PocIgnored("** Warning ** Both POC and Offset PACC debris removal selected\n");
        *mask &= ~DEB_OPTION_POC;
    }
    const u32 wanted = *mask | running;
    if ((*mask & DEBTASK_PACC) != 0 && (wanted & DEBTASK_PACC) == DEBTASK_PACC)
        result = DEB_ERR_TWO_PACC;
    if ((*mask & DEBTASK_PACC) != 0 && (running & DEB_OPTION_POC) != 0)
        result = DEB_ERR_TWO_PACC;
    return result;
}

// Stops one option and unmarks it, whatever its handler answers.
u16 DEBTASK_OptionStop(const DEB_OptionEntry* row) {
    VBS_Printf(DEB_SERVICE, "Turning off %s\n", row->name);
    const u16 status = row->stop != nullptr ? row->stop() : 0;
    DEBDATA_Globals.CurrentOption &= ~row->mask;
    return status;
}

// Undoes a failed start pass: stops, last first, what it had started.
void DEBTASK_StartUndo(u32 started) {
    const DEB_OptionEntry* row = DEB_OptionTable;
    while (row->mask != 0)
        ++row;
    while (row != DEB_OptionTable) {
        --row;
        if (DEBTASK_Selected(row, started))
            DEBTASK_OptionStop(row);
    }
}

u16 DEBTASK_StartPass(u32 mask) {
    for (const DEB_OptionEntry* row = DEB_OptionTable; row->mask != 0; ++row) {
        if (DEBTASK_Selected(row, mask) && *row->init_status != 0)
            return *row->init_status;
    }
    u32 started = 0;
    for (const DEB_OptionEntry* row = DEB_OptionTable; row->mask != 0; ++row) {
        if (!DEBTASK_Selected(row, mask))
            continue;
        if (row->start != nullptr) {
            VBS_Printf(DEB_SERVICE, "Enabling %s\n", row->name);
            const u16 status = row->start();
            if (status != 0) {
                // These stops record no filter usage: the figures held are
                // the last plot's, already counted at its own stop.
                DEBDATA_Globals.EmissionsIntensity = 0;
                if (row->stop != nullptr)
                    row->stop();
                DEBTASK_StartUndo(started);
                return status;
            }
        }
        DEBDATA_Globals.CurrentOption |= row->mask;
        started |= row->mask;
    }
    return 0;
}

u16 DEBTASK_OptionsOn(u32 mask) {
    const u32 running = mask & DEBDATA_Globals.CurrentOption;
    if (running != 0) {
        VBS_Printf(DEB_CUSTOMER, "** Warning ** Option already running, not starting again\n");
        mask &= ~running;
    }
    if (mask != 0 && DEBDATA_Globals.DebrisTaskStatus == DEB_TASK_ERROR) {
        DEBTASK_StatusSet(DEB_TASK_IDLE);
        return DEB_ERR_IN_ERROR;
    }
    const u16 status = DEBTASK_StartPass(mask);
    if (status == 0) {
        DEBTASK_StatusSet(DEB_TASK_RUNNING);
    } else if (DEBDATA_Globals.CurrentOption == 0 ||
               DEBDATA_Globals.DebrisTaskStatus != DEB_TASK_RUNNING) {
        // Options that ran before this request stay monitored.
        DEBTASK_StatusSet(DEB_TASK_IDLE);
    }
    return status;
}

// The figures of a geometry stop; a geometry stop forgets the area of an
// earlier area stop, so that the usage is computed from this plot.
u16 DEBTASK_GeometryStore(const MsgRecord* msg) {
    uword value[5] = {};
    for (u16 i = 0; i < 5; ++i) {
        const u16 status = MSG_CmdParamGet(msg, static_cast<u16>(3 + i), &value[i]);
        if (status != 0)
            return status;
    }
    DebGlobals& g = DEBDATA_Globals;
    g.MainScanImageSizePixels = static_cast<u32>(value[0]);
    g.SubScanImageSizePixels = static_cast<u32>(value[1]);
    g.ImageDPIMainScan = static_cast<u16>(value[2] >> 16);
    g.ImageDPISubScan = static_cast<u16>(value[2] & 0xFFFF);
    g.PlotPercentageComplete = static_cast<u16>(value[3]);
    g.EmissionsIntensity = static_cast<s32>(value[4]);
    g.PlottedArea = 0;
    return 0;
}

u16 DEBTASK_AreaStore(const MsgRecord* msg) {
    uword area = 0;
    uword emissions = 0;
    u16 status = MSG_CmdParamGet(msg, 3, &area);
    if (status == 0)
        status = MSG_CmdParamGet(msg, 4, &emissions);
    if (status != 0)
        return status;
    DEBDATA_Globals.PlottedArea = static_cast<u32>(area);
    DEBDATA_Globals.EmissionsIntensity = static_cast<s32>(emissions);
    return 0;
}

// Stops exactly the options named. With nothing left running the task is
// idle and its monitoring error forgotten.
u16 DEBTASK_OptionsOff(const MsgRecord* msg, u16 code, u32 mask) {
    u16 status = 0;
    if (mask != 0)
        status = code == DEB_CMD_OPTIONS_OFF ? DEBTASK_GeometryStore(msg) : DEBTASK_AreaStore(msg);
    if (status != 0)
        return status;
    for (const DEB_OptionEntry* row = DEB_OptionTable; row->mask != 0 && status == 0; ++row) {
        if (!DEBTASK_Selected(row, mask))
            continue;
        status = *row->init_status != 0 ? *row->init_status : DEBTASK_OptionStop(row);
    }
    if (DEBDATA_Globals.CurrentOption == 0) {
        DEBTASK_StatusSet(DEB_TASK_IDLE);
        DEBDATA_Globals.MonitorErrorCode = 0;
        DEBDATA_MonitorStoppedOptions = 0;
    }
    return status;
}

// Turns the request into its answer and hands it to the requester; without
// a callback the task reports the result itself.
void DEBTASK_Answer(MsgRecord* msg, uword callback, uword context, u16 result) {
    if (result == 0)
        MSG_StateSetup(msg, 1, 0, 0);
    else
        MSG_ErrorSetup(msg, result, 0);
    if (callback != 0) {
        reinterpret_cast<DEB_Callback>(callback)(msg, reinterpret_cast<void*>(context));
        return;
    }
    if (result != 0) {
        VBS_Printf(DEB_CUSTOMER, "%s:\n", "Error");
        ERR_ErrorReport(result, ERR_CAT_REGISTERED);
    } else {
        MON_Printf("%s\n", "Command Complete");
    }
    MSG_Release(msg);
}

void DEBTASK_Request(MsgRecord* msg) {
    u16 code = 0;
    uword context = 0;
    uword callback = 0;
    uword mask = 0;
    MSG_CmdCodeGet(msg, &code);
    MSG_CmdParamGet(msg, 0, &context);
    MSG_CmdParamGet(msg, 1, &callback);
    if (MSG_CmdParamGet(msg, 2, &mask) == 0)
        g_last_mask = static_cast<u32>(mask);
    u32 options = g_last_mask & DEBTASK_OPTIONS;
    u16 result = 0;
    if (code == DEB_CMD_OPTIONS_ON) {
        result = DEBTASK_MaskRules(&options);
        // The fast-monitoring bit names no option, yet an on-request with it
        // sets the task running (and so monitoring at its period) even when
        // no option is left to start.
        const u32 fast = g_last_mask & DEB_OPTION_FAST_MONITOR;
        if (result == 0 && (options | fast) != 0)
            result = DEBTASK_OptionsOn(options);
    } else if (code == DEB_CMD_OPTIONS_OFF || code == DEB_CMD_PIXEL_COUNTING_OFF) {
        result = DEBTASK_OptionsOff(msg, code, options);
    } else {
        result = DEB_SoftwareError("Invalid command message sent to queue");
    }
    DEBTASK_Answer(msg, callback, context, result);
}

// A failing monitor stops monitoring and is reported. The failed option is
// stopped and unmarked, so that the next on-request starts it again; the
// stop records no filter usage, as the plot's figures come with the
// requester's own off-request.
void DEBTASK_MonitorFailed(const DEB_OptionEntry* row, u16 status) {
    DEBDATA_Globals.DebrisTaskStatus = DEB_TASK_ERROR;
    DEBDATA_Globals.MonitorErrorCode = status;
    const u16 code = ERR_ParamErrorCodeGet(status);
    VBS_Printf(DEB_SERVICE, "Error %u occurred during monitoring\n", static_cast<unsigned>(code));
    ERR_ErrorReport(status, ERR_CAT_REGISTERED);
    if (code == DEB_ERR_CABINET_POWER || code == DEB_ERR_HOSE_DISCONNECTED ||
        code == DEB_ERR_NO_FLOW) {
        VBS_Printf(DEB_SERVICE, "Turning debris blower off\n");
        DEB_BlowerOff();
    }
    DEBDATA_Globals.EmissionsIntensity = 0;
    DEBTASK_OptionStop(row);
    DEBDATA_MonitorStoppedOptions = row->mask;
}

void DEBTASK_Monitor() {
    for (const DEB_OptionEntry* row = DEB_OptionTable; row->mask != 0; ++row) {
        if (!DEBTASK_Selected(row, DEBDATA_Globals.CurrentOption) || row->monitor == nullptr)
            continue;
        const u16 status = row->monitor();
        if (status != 0) {
            DEBTASK_MonitorFailed(row, status);
            return;
        }
    }
}

void DEBTASK_OptionsInit() {
    for (DEB_OptionEntry* row = DEB_OptionTable; row->mask != 0; ++row) {
        const u16 status =
            row->init != nullptr ? row->init() : DEB_SoftwareError("No init function");
        *row->init_status = status;
        if (status != 0) {
            VBS_Printf(DEB_SERVICE, "%s option init status: %u\n", row->name,
                       static_cast<unsigned>(ERR_ParamErrorCodeGet(status)));
        } else {
            VBS_Printf(DEB_SERVICE, "%s initialization completed\n", row->name);
        }
    }
}

s32 DEBTASK_WaitTicks() {
    if (DEBDATA_Globals.DebrisTaskStatus != DEB_TASK_RUNNING)
        return DEBTASK_WAIT_FOREVER;
    return (g_last_mask & DEB_OPTION_FAST_MONITOR) != 0 ? DEBTASK_FAST_MONITOR_TICKS
                                                        : DEBTASK_MONITOR_TICKS;
}

} // namespace

void DEB_Task(UNSIGNED, VOID*) {
    DEBDATA_Globals = {};
    DEBDATA_Globals.DebrisTaskStatus = DEB_TASK_INITIALIZING;
    DEBTASK_OptionsInit();
    DEBDATA_Globals.DebrisTaskStatus = DEB_TASK_IDLE;
    VBS_Printf(DEB_SERVICE, "Debris Removal Task finished initialization\n");
    for (;;) {
        MsgRecord* command = nullptr;
        MsgRecord* answer = nullptr;
        const u16 status = MSG_CheckForCmd(&command, &answer, &DEBDATA_CommandQueue,
                                           DEB_SUBSYSTEM_ID, DEBTASK_WaitTicks());
        if (status == 0 && command != nullptr)
            DEBTASK_Request(command);
        else if (status == 0 && answer != nullptr)
            MSG_Release(answer);
        if (DEBDATA_Globals.DebrisTaskStatus == DEB_TASK_RUNNING)
            DEBTASK_Monitor();
    }
}
