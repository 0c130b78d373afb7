// The "carriage" console branch: the carriage status and the last plot
// set-up, the motion commands through the carriage's own interface
// (completed when the carriage answers), the simulation switch, the
// self-test interrupt mode, the acceleration tables and plot mode without a
// plot.

#include <cstdio>
#include <iterator>

#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "plot/crg/crg_private.h"

namespace {

// Short aliases keep the node table below readable.
constexpr u8 F = MOP_ACCESS_FIELD;
constexpr u8 D = MOP_ACCESS_DEVELOPER;
constexpr u8 OPT = MOP_OPTIONAL;

// Stands in for the swath interrupt while the self-test mode holds it.
void CRGMOP_SwathIgnore() {}

// Masking and unmasking bracket every swap of the swath entry in CRGMOP_IrqSet. The swath
// interrupt is masked while its routine changes.
void CRGMOP_SwathMask() {
    LCA_IrqMaskModify(static_cast<u16>(~CRG_SWATH_IRQ_BIT), 0);
}

void CRGMOP_SwathUnmask() {
    LCA_IrqMaskModify(0xFFFF, CRG_SWATH_IRQ_BIT);
}

// A startup distance of 0 means no plot set-up has succeeded, so no parameters are printed.
void CRGMOP_PlotParametersPrint(MopCmdContext context) {
    const CrgPlotState& p = g_crg.plot;
    if (p.startup == 0) {
        MOP_Printf(context, 2, "No valid carriage plot params\n");
        return;
    }
    char startup[32];
    std::snprintf(startup, sizeof startup, "%.3f", p.startup);
    MOP_Printf(context, 2, "Latest carriage plot parameters:\n");
    MOP_Printf(context, 2, "--------------------------------\n");
    MOP_Printf(context, 2, "Velocity         = %ld (nsteps/update) \n", static_cast<long>(p.v1));
    MOP_Printf(context, 2, "Acceleration     = %ld (nsteps/update^2)\n", static_cast<long>(p.a));
    MOP_Printf(context, 2, "Swaths expected  = %ld\n", static_cast<long>(p.expected));
    MOP_Printf(context, 2, "Swaths completed = %ld\n", static_cast<long>(p.completed));
    MOP_Printf(context, 2, "Retrace count    = %ld\n", static_cast<long>(p.retraces));
    // Drum speed is stored in thousandths of RPM and printed as RPM with three decimals. For
    // example, 1234567 prints 1234.567.
    MOP_Printf(context, 2, "Drum velocity    = %ld.%03ld (RPM)\n",
               static_cast<long>(p.drum_speed / 1000), static_cast<long>(p.drum_speed % 1000));
    MOP_Printf(context, 2, "Index delay      = %lu\n", static_cast<unsigned long>(p.index_delay));
    MOP_Printf(context, 2, "Startup distance = %s (microns)\n", startup);
}

// Prints a snapshot and completes at once with 0, whatever the carriage state.
u16 CRGMOP_Status(MopCmdContext context) {
    MOP_CommandBegin(context, "carriage", MSV_CONSOLE_TIMEOUT, 0);
    // The hardware version is printed as hundreds. For example, 155 shows as 1.55.
    const u32 version = CRG_VersionGet();
    MOP_Printf(context, 2, "Current carriage status:\n");
    MOP_Printf(context, 2, "------------------------\n");
    MOP_Printf(context, 2, "Hdwr ver = %d.%02d\n", static_cast<int>(version / 100),
               static_cast<int>(version % 100));
    MOP_Printf(context, 2, "State    = %d\n", static_cast<int>(g_crg.state));
    u32 position = 0;
    // The position is printed only when CRG_PositionGet succeeds, that is, while the carriage is
    // initialised.
    if (CRG_PositionGet(&position) == 0)
        MOP_Printf(context, 2, "Position = %y (mm)\n", static_cast<int>(position));
    else
        MOP_Printf(context, 2, "Position = invalid (not initialized)\n");
    s32 velocity = 0;
    // The velocity and edge getters always return 0, so their statuses are not checked.
    CRG_VelocityGet(&velocity);
    MOP_Printf(context, 2, "Velocity = %y (mm/sec)\n", static_cast<int>(velocity));
    s32 edge = 0;
    CRG_EdgePositionGet(&edge);
    MOP_Printf(context, 2, "Edge pos = %y (mm)\n", static_cast<int>(edge));
    MOP_Printf(context, 2, "Home lim = %s\n", IOS_PointRead(g_crg.home) ? "TRUE" : "FALSE");
    MOP_Printf(context, 2, "Away lim = %s\n", IOS_PointRead(g_crg.away) ? "TRUE" : "FALSE");
    MOP_Printf(context, 2, "%sInitialized\n", g_crg.initialized != 0 ? "" : "NOT ");
    CRGMOP_PlotParametersPrint(context);
    return MOP_CommandComplete(context, 0);
}

u16 CRGMOP_Idle(MopCmdContext context) {
    // MSV_ConsoleCommand runs the lambda with the console's data. CRG_ConsoleReplyCallback later
    // completes the console command when the carriage answers.
    return MSV_ConsoleCommand(context, "carriage idle", [](void* data) {
        return CRG_CarriageIdle(data, CRG_ConsoleReplyCallback);
    });
}

u16 CRGMOP_Init(MopCmdContext context) {
    return MSV_ConsoleCommand(context, "carriage init", [](void* data) {
        return CRG_CarriageInitialize(data, CRG_ConsoleReplyCallback);
    });
}

u16 CRGMOP_Stop(MopCmdContext context) {
    return MSV_ConsoleCommand(context, "carriage stop", [](void* data) {
        return CRG_CarriageStop(data, CRG_ConsoleReplyCallback);
    });
}

u16 CRGMOP_Move(MopCmdContext context) {
    return MSV_ConsoleCommand(context, "carriage move", [](void* data) {
        return CRG_CarriageMove(data, CRG_ConsoleReplyCallback, MSV_ConsoleArg("velocity"));
    });
}

// The velocity defaults to the carriage's maximum speed.
u16 CRGMOP_MoveTo(MopCmdContext context) {
    return MSV_ConsoleCommand(context, "carriage moveto", [](void* data) {
        // The maximum speed is read on every call but used only when the optional velocity
        // argument is absent.
        u32 velocity = 0;
        CRG_MaxSpeedGet(&velocity);
        const s32 chosen =
            MOP_ArgPresent("velocity") ? MSV_ConsoleArg("velocity") : static_cast<s32>(velocity);
        return CRG_CarriageMoveTo(data, CRG_ConsoleReplyCallback, MSV_ConsoleArg("position"),
                                  chosen);
    });
}

u16 CRGMOP_Simulation(MopCmdContext context) {
    MOP_CommandBegin(context, "carriage sim", MSV_CONSOLE_TIMEOUT, 0);
    u8 simulated = 0;
    CRG_SimulationGet(0, &simulated);
    MOP_Printf(context, 2, "Carraige simulation %s\n", simulated != 0 ? "enabled" : "disabled");
    return MOP_CommandComplete(context, 0);
}

u16 CRGMOP_SimulationSet(MopCmdContext context) {
    MOP_CommandBegin(context, "carriage sim", MSV_CONSOLE_TIMEOUT, 0);
    // Enable passes 1 and disable passes 0, and whatever CRG_SimulationSet returns completes the
    // command.
    const u16 status = CRG_SimulationSet(0, MSV_ConsoleArg("enable|disable") != 0 ? 1 : 0);
    return MOP_CommandComplete(context, status);
}

u16 CRGMOP_Irq(MopCmdContext context) {
    MOP_CommandBegin(context, "carriage irq", MSV_CONSOLE_TIMEOUT, 0);
    MOP_Printf(context, 2, "Self test IRQ callbacks are %s\n",
               g_crg.selftest != 0 ? "ENABLED" : "DISABLED");
    return MOP_CommandComplete(context, 0);
}

// The self-test mode runs the carriage's rates at the self-test rate and
// keeps the swath interrupt's routine aside, so that plot mode can run
// without a plot.
u16 CRGMOP_IrqSet(MopCmdContext context) {
    MOP_CommandBegin(context, "carriage irq", MSV_CONSOLE_TIMEOUT, 0);
    // Enable acts only outside self-test and disable only inside it, so repeating either leaves
    // everything as it is.
    if (MSV_ConsoleArg("enable|disable") != 0) {
        if (g_crg.selftest == 0) {
            CRGMOP_SwathMask();
            u16 successes = 0;
            u16 failures = 0;
            // The current swath entry is saved into g_crg.kept before CRGMOP_SwathIgnore replaces
            // it. The success and failure counts filled in by LCA_IrqTableGet are discarded.
            g_crg.kept = LCA_IrqTableGet(&successes, &failures)[CRG_SWATH_IRQ_SOURCE];
            LCA_IrqCallbackReplace(CRG_SWATH_IRQ_SOURCE, CRG_SWATH_IRQ_BIT, CRGMOP_SwathIgnore,
                                   "CRG", nullptr);
            g_crg.selftest = 1;
            CRGMOP_SwathUnmask();
        }
    } else if (g_crg.selftest != 0) {
        CRGMOP_SwathMask();
        const LcaIrqEntry& kept = g_crg.kept;
        // Restores the saved mask, routine and name in one call.
        LCA_IrqCallbackReplace(CRG_SWATH_IRQ_SOURCE, kept.mask, kept.callback, kept.name, nullptr);
        g_crg.selftest = 0;
        // The interrupt is unmasked again only when a routine was saved. With none saved, it stays
        // masked.
        if (kept.callback != nullptr)
            CRGMOP_SwathUnmask();
    }
    return MOP_CommandComplete(context, 0);
}

u16 CRGMOP_Data(MopCmdContext context) {
    MOP_CommandBegin(context, "carriage data", MSV_CONSOLE_TIMEOUT, 0);
    MOP_Printf(context, 2, "Command not implemented in debug firmware\n");
    return MOP_CommandComplete(context, 0);
}

u16 CRGMOP_Table(MopCmdContext context) {
    MOP_CommandBegin(context, "carriage table", MSV_CONSOLE_TIMEOUT, 0);
    // Each channel's loaded table is read into a zeroed buffer, and entries with valid set to 0
    // are skipped. Channels are numbered from 1 on the console.
    for (u8 channel = 0; channel < CRG_CHANNELS; ++channel) {
        CrgAccelEntry table[CRG_TABLE_ENTRIES] = {};
        CRG_AccelTableRead(channel, table, g_crg.loaded[channel]);
        MOP_Printf(context, 2, "Accel   Repeat   ...[Table %d]\n", static_cast<int>(channel + 1));
        MOP_Printf(context, 2, "---------------\n");
        for (const CrgAccelEntry& entry : table) {
            if (entry.valid != 0)
                MOP_Printf(context, 2, "%4ld    %7ld\n", static_cast<long>(entry.acceleration),
                           static_cast<long>(entry.repeat));
        }
    }
    return MOP_CommandComplete(context, 0);
}

u16 CRGMOP_Run(MopCmdContext context) {
    MOP_CommandBegin(context, "carriage run", MSV_CONSOLE_TIMEOUT, 0);
    // No console data is passed, so the carriage's answer is only released. The console command
    // completes at once with the send status.
    const u16 status = CRG_SyncTestRun(nullptr, CRG_ConsoleReplyCallback);
    return MOP_CommandComplete(context, status);
}

u16 CRGMOP_Plot(MopCmdContext context) {
    MOP_CommandBegin(context, "carriage plot", MSV_CONSOLE_TIMEOUT, 0);
    // Width and count come in as unsigned integers, while drum speed and index delay come through
    // MSV_ConsoleArg. The milli-degrees are divided by 1000, so 1500 becomes 1.5 degrees.
    uword width = 0;
    uword count = 0;
    MOP_ArgGet("swathwidth", &width);
    MOP_ArgGet("swathcount", &count);
    const s32 drum_speed = MSV_ConsoleArg("drumspeed");
    const s32 index_delay = MSV_ConsoleArg("indexdelay");
    double startup = 0;
    const u16 status =
        CRG_PlotSetup(static_cast<double>(static_cast<u32>(width)), static_cast<u32>(count),
                      static_cast<u32>(drum_speed), &startup, index_delay / 1000.0);
    // A refused set-up is reported as a fatal error, but the console command still completes with
    // 0. The startup distance is not printed here.
    if (status != 0)
        ERR_ErrorReport(status, ERR_CAT_FATAL);
    return MOP_CommandComplete(context, 0);
}

// clang-format off
constexpr MopCmdNode CRGMOP_Commands[] = {
    MOP_KEY(1, "carriage", F, CRGMOP_Status, "Display carriage status"),
    MOP_KEY(2,   "idle", F, CRGMOP_Idle, "Idle carriage (carriage amp disabled)"),
    MOP_KEY(2,   "init", F, CRGMOP_Init, "Initialize carriage"),
    MOP_KEY(2,   "stop", F, CRGMOP_Stop, "Stop carriage"),
    MOP_KEY(2,   "move", F, nullptr, "Move carriage"),
    MOP_ARG(3,     "velocity", MOP_PSEUDO_FLOAT, F, CRGMOP_Move, "<+/- mm/sec>"),
    MOP_KEY(2,   "moveto", F, nullptr, "Position carriage"),
    MOP_ARG(3,     "position", MOP_PSEUDO_FLOAT, F, CRGMOP_MoveTo, "<+/- mm>"),
    MOP_ARG(4,       "velocity", MOP_PSEUDO_FLOAT, F, CRGMOP_MoveTo, "<+/- mm/s>", OPT),
    MOP_KEY(2,   "sim", D, CRGMOP_Simulation, "Display simulation status"),
    MOP_ARG(3,     "enable|disable", MOP_ENABLE_DISABLE, D, CRGMOP_SimulationSet, "Enable/disable simulation"),
    MOP_KEY(2,   "irq", D, CRGMOP_Irq, "Display sync test irq status"),
    MOP_ARG(3,     "enable|disable", MOP_ENABLE_DISABLE, D, CRGMOP_IrqSet, "Enable/disable sync test irq"),
    MOP_KEY(2,   "data", D, CRGMOP_Data, "Display hardware force data flag"),
    MOP_ARG(3,     "on|off", MOP_ON_OFF, D, CRGMOP_Data, "Set/clear hardware force data flag"),
    MOP_KEY(2,   "table", D, CRGMOP_Table, "Display hardware accel tables"),
    MOP_KEY(2,   "run", D, CRGMOP_Run, "Enable sync test"),
    MOP_KEY(2,   "plot", D, nullptr, "Setup sync test parameters"),
    MOP_ARG(3,     "swathwidth", MOP_UNSIGNED_INTEGER, D, nullptr, "<microns>"),
    MOP_ARG(4,       "swathcount", MOP_UNSIGNED_INTEGER, D, nullptr, "<n>"),
    MOP_ARG(5,         "drumspeed", MOP_PSEUDO_FLOAT, D, nullptr, "<RPM>"),
    MOP_ARG(6,           "indexdelay", MOP_PSEUDO_FLOAT, D, CRGMOP_Plot, "<milli-degrees>"),
};
// clang-format on

} // namespace

void CRGMOP_Initialize() {
    // The node table is registered with its size in bytes, as given by sizeof.
    MOP_NodesRegister(CRGMOP_Commands, sizeof CRGMOP_Commands);
}

// Completes the console command that the carriage has answered. A command
// sent without a console context (the sync run) was completed when it was
// sent: its answer is only released.
u16 CRG_ConsoleReplyCallback(MsgRecord* msg, void* data) {
    // A null data pointer marks a command sent without a console context, so its answer is only
    // released.
    if (data == nullptr) {
        MSG_Release(msg);
        return 0;
    }
    // Otherwise MSV_ConsoleComplete completes the waiting console command from the carriage's
    // answer.
    return MSV_ConsoleComplete(msg, data, CRG_SOFTWARE_ERROR);
}
