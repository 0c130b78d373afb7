// The "drum" console branch: the drum status, the motion commands through
// the servo's own interface (completed when the servo answers), the client
// callbacks, the simulation switch and the tuning patch.

#include <cstdlib>
#include <iterator>

#include "framework/mop/mop.h"
#include "plot/drs/drs_private.h"

namespace {

// The access levels and the optional flag used by the command table below.
constexpr u8 F = MOP_ACCESS_FIELD;
constexpr u8 E = MOP_ACCESS_EXPERT;
constexpr u8 D = MOP_ACCESS_DEVELOPER;
constexpr u8 OPT = MOP_OPTIONAL;
// The status display's time-out; the other display commands use MSV_CONSOLE_TIMEOUT.
constexpr u16 DRSMOP_STATUS_TIMEOUT = 5;

// "12.345" with its sign, also for values between -1 and 0.
struct DrsMopThousandths {
    // The sign is kept apart because the whole part of a value between -1 and 0 is 0 and could not
    // carry it.
    const char* sign;
    long whole;
    long fraction;
};

// Example: -250 gives "-", 0, 250, printed as "-0.250"; 12345 gives "", 12, 345, printed as
// "12.345".
DrsMopThousandths DRSMOP_Split(s32 value) {
    const long size = std::labs(static_cast<long>(value));
    return {value < 0 ? "-" : "", size / 1000, size % 1000};
}

// Answers at once from a snapshot that DRS_StatusGet takes with the servo interrupt masked:
// position in millidegrees and velocity in thousandths of RPM, both printed through DRSMOP_Split.
u16 DRSMOP_Status(MopCmdContext context) {
    MOP_CommandBegin(context, "drum", DRSMOP_STATUS_TIMEOUT, 0);
    DrsStatus status{};
    DRS_StatusGet(&status);
    const u16 version = DRS_RegisterRead(DRS_REG_VERSION);
    MOP_Printf(context, 2, "DRS status:\n");
    MOP_Printf(context, 2, "==========\n");
    // High byte major, low byte minor: 0x0105 prints as "1.05".
    MOP_Printf(context, 2, "Hardware version: %d.%02d\n", version >> 8, version & 0xFF);
    // Only the abort fault bit is consulted, and a drum abort is what sets it.
    MOP_Printf(context, 2, "Hardware %s all present\n",
               (g_drs.fault & DRS_FAULT_ABORT) != 0 ? "NOT " : "");
    MOP_Printf(context, 2, "%sInitialized\n", g_drs.initialized != 0 ? "" : "NOT ");
    // DRS_WatchdogCheck reports missed interrupts only for hardware at or above
    // DRS_WATCHDOG_VERSION.
    MOP_Printf(context, 2, "Watchdog %s\n",
               DRS_WatchdogCheck() == DRS_MISSING_INTERRUPTS ? "timed out!" : "normal");
    MOP_Printf(context, 2, "State = %d\n", static_cast<int>(g_drs.state));
    const DrsMopThousandths position = DRSMOP_Split(status.Position);
    MOP_Printf(context, 2, "Position = %s%ld.%03ld degrees\n", position.sign, position.whole,
               position.fraction);
    const DrsMopThousandths velocity = DRSMOP_Split(status.Velocity);
    MOP_Printf(context, 2, "Velocity = %s%ld.%03ld RPM\n", velocity.sign, velocity.whole,
               velocity.fraction);
    MOP_Printf(context, 2, "Rotation Count = %ld %s\n", static_cast<long>(status.RotationCount),
               g_drs.servo.revolutions_invalid != 0 ? "(invalid)" : "");
    MOP_Printf(context, 2, "Spinning Flag = %s\n", g_drs.spinning != 0 ? "TRUE" : "FALSE");
    MOP_Printf(context, 2, "%sBusy\n", status.Busy != 0 ? "" : "NOT ");
    MOP_Printf(context, 2, "%sIdle\n", status.Idle != 0 ? "" : "NOT ");
    return MOP_CommandComplete(context, 0);
}

// This and the motion commands below are queued through MSV_ConsoleCommand; the console command
// completes later, when the servo calls DRS_ConsoleReplyCallback with the same data.
u16 DRSMOP_Idle(MopCmdContext context) {
    return MSV_ConsoleCommand(context, "drum idle", [](void* data) {
        return DRS_DrumIdle(data, DRS_ConsoleReplyCallback);
    });
}

u16 DRSMOP_Init(MopCmdContext context) {
    return MSV_ConsoleCommand(context, "drum init", [](void* data) {
        return DRS_DrumInit(data, DRS_ConsoleReplyCallback);
    });
}

u16 DRSMOP_Stop(MopCmdContext context) {
    return MSV_ConsoleCommand(context, "drum stop", [](void* data) {
        return DRS_DrumStop(data, DRS_ConsoleReplyCallback);
    });
}

// With the servo's maximum velocity within 100000 mRPM, DRS_DrumStopAt turns this into a
// shortest-way move.
u16 DRSMOP_StopAt(MopCmdContext context) {
    return MSV_ConsoleCommand(context, "drum stopat", [](void* data) {
        return DRS_DrumStopAt(data, DRS_ConsoleReplyCallback, MSV_ConsoleArg("position"));
    });
}

u16 DRSMOP_Spin(MopCmdContext context) {
    return MSV_ConsoleCommand(context, "drum spin", [](void* data) {
        return DRS_DrumSpin(data, DRS_ConsoleReplyCallback, MSV_ConsoleArg("velocity"));
    });
}

// "static" maps to a spin-down.
u16 DRSMOP_Static(MopCmdContext context) {
    return MSV_ConsoleCommand(context, "drum static", [](void* data) {
        return DRS_DrumSpinDown(data, DRS_ConsoleReplyCallback);
    });
}

// The velocity defaults to the servo's maximum; "s" goes the shortest way.
template <class Move> u16 DRSMOP_MoveRun(MopCmdContext context, const char* name, Move move) {
    // The lambda captures the move function by value, so one runner serves both move commands.
    return MSV_ConsoleCommand(context, name, [move](void* data) {
        s32 velocity = 0;
        DRS_MaxVelocityGet(&velocity);
        if (MOP_ArgPresent("velocity"))
            velocity = MSV_ConsoleArg("velocity");
        // Any presence of the "s" key selects the shortest way; it takes no value.
        const u8 shortest = MOP_ArgPresent("s") ? 1 : 0;
        return move(data, DRS_ConsoleReplyCallback, MSV_ConsoleArg("position"), velocity, shortest);
    });
}

// DRS_DrumMove clears the wait-stable flag before queuing.
u16 DRSMOP_Move(MopCmdContext context) {
    return DRSMOP_MoveRun(context, "drum move", DRS_DrumMove);
}

// DRS_DrumMoveWaitStable sets the wait-stable flag, so this move also allows settling.
u16 DRSMOP_SettledMove(MopCmdContext context) {
    return DRSMOP_MoveRun(context, "drum smove", DRS_DrumMoveWaitStable);
}

// Expert level; a torque from Idle marks the drum initialised, so the queued init skips the index
// search.
u16 DRSMOP_Torque(MopCmdContext context) {
    return MSV_ConsoleCommand(context, "drum torque", [](void* data) {
        return DRS_DrumTorque(data, DRS_ConsoleReplyCallback, MSV_ConsoleArg("drive"));
    });
}

// Lists only occupied slots under their slot numbers, so gaps between the numbers show free slots.
u16 DRSMOP_Callbacks(MopCmdContext context) {
    MOP_CommandBegin(context, "drum cshow", MSV_CONSOLE_TIMEOUT, 0);
    bool any = false;
    for (u8 i = 0; i < DRS_CALLBACK_SLOTS; ++i) {
        const ServerClient& slot = g_drs.clients[i];
        // A slot with no callback is free.
        if (slot.callback == nullptr)
            continue;
        any = true;
        // Addresses in the controller's 32-bit form, as the other listings show them.
        MOP_Printf(
            context, 2, "Registered callback [%d] %08lX %08lX\n", static_cast<int>(i),
            static_cast<unsigned long>(static_cast<u32>(reinterpret_cast<uword>(slot.callback))),
            static_cast<unsigned long>(static_cast<u32>(reinterpret_cast<uword>(slot.data))));
    }
    if (!any)
        MOP_Printf(context, 2, "No callbacks registered\n");
    return MOP_CommandComplete(context, 0);
}

u16 DRSMOP_Simulation(MopCmdContext context) {
    MOP_CommandBegin(context, "drum sim", MSV_CONSOLE_TIMEOUT, 0);
    u8 simulated = 0;
    DRS_SimulationGet(0, &simulated);
    MOP_Printf(context, 2, "Drum simulation %s\n", simulated != 0 ? "enabled" : "disabled");
    return MOP_CommandComplete(context, 0);
}

u16 DRSMOP_SimulationSet(MopCmdContext context) {
    MOP_CommandBegin(context, "drum sim", MSV_CONSOLE_TIMEOUT, 0);
    // "disable" passes 0, and DRS_SimulationSet changes the flag only for a non-zero value.
    const u16 status = DRS_SimulationSet(0, MSV_ConsoleArg("enable|disable") != 0 ? 1 : 0);
    return MOP_CommandComplete(context, status);
}

// Reads the stored values from the parameter store. With an offset, the same offset is added to
// all seven and DRS_ServoParamsSet checks them, writes the working copies and reruns the servo
// set-up. It then lists each field whose working copy differs from its stored value.
u16 DRSMOP_Patch(MopCmdContext context) {
    MOP_CommandBegin(context, "drum patch", MSV_CONSOLE_TIMEOUT, 0);
    DrsServoParams stored{};
    u16 status = DRS_ServoParamsGet(&stored);
    if (status == 0 && MOP_ArgPresent("offset")) {
        const s32 offset = MSV_ConsoleArg("offset");
        // The offset goes onto the stored values, not onto the working copies, so repeated patches
        // do not add up: stored Jl 1000 with offset 500 always gives 1500.
        DrsServoParams patched = stored;
        for (s32* value : {&patched.Jl, &patched.Ipk, &patched.Icts, &patched.MaxAcc,
                           &patched.BwPos, &patched.BwVel, &patched.MaxPacc})
            *value += offset;
        // If any field is out of its range, nothing is applied and the range error is returned.
        status = DRS_ServoParamsSet(&patched);
    }
    // A failure completes the command with its status and prints no listing.
    if (status != 0)
        return MOP_CommandComplete(context, status);
    struct Line {
        const char* label;
        s32 stored;
        s32 working;
    };
    const DrsParameters& p = g_drs.params;
    const Line lines[] = {
        {"Jl:      ", stored.Jl, p.Jl},           {"Ipk:     ", stored.Ipk, p.Ipk},
        {"Icts:    ", stored.Icts, p.Icts},       {"MaxAcc:  ", stored.MaxAcc, p.MaxAcc},
        {"MaxPacc: ", stored.MaxPacc, p.MaxPacc}, {"BwPos:   ", stored.BwPos, p.BwPos},
        {"BwVel:   ", stored.BwVel, p.BwVel},
    };
    bool patched = false;
    for (const Line& line : lines) {
        // Without an offset, the listing still shows fields patched earlier.
        if (line.stored == line.working)
            continue;
        patched = true;
        MOP_Printf(context, 2, "%s%s%10y %s%10y\n", line.label,
                   "Stored = ", static_cast<int>(line.stored),
                   "Patched = ", static_cast<int>(line.working));
    }
    if (!patched)
        MOP_Printf(context, 2, "No drum parameters currently patched\n");
    return MOP_CommandComplete(context, 0);
}

// clang-format off
constexpr MopCmdNode DRSMOP_Commands[] = {
    MOP_KEY(1, "drum", F, DRSMOP_Status, "Display drum status"),
    MOP_KEY(2,   "idle", F, DRSMOP_Idle, "Idle drum (drum amp disabled)"),
    MOP_KEY(2,   "init", F, DRSMOP_Init, "Initialize drum"),
    MOP_KEY(2,   "stop", F, DRSMOP_Stop, "Stop drum"),
    MOP_KEY(2,   "stopat", F, nullptr, "Stop drum at position"),
    MOP_ARG(3,     "position", MOP_PSEUDO_FLOAT, F, DRSMOP_StopAt, "<+/-degrees>"),
    MOP_KEY(2,   "spin", F, nullptr, "Spin drum"),
    MOP_ARG(3,     "velocity", MOP_PSEUDO_FLOAT, F, DRSMOP_Spin, "<+/-RPM>"),
    MOP_KEY(2,   "static", F, DRSMOP_Static, "Put drum in static mode"),
    MOP_KEY(2,   "move", F, nullptr, "Position drum fast"),
    MOP_ARG(3,     "position", MOP_PSEUDO_FLOAT, F, DRSMOP_Move, "<+/-degrees>"),
    MOP_ARG(4,       "velocity", MOP_PSEUDO_FLOAT, F, DRSMOP_Move, "<+/-RPM>", OPT),
    MOP_KEY(5,         "s", F, DRSMOP_Move, "shortest distance", OPT),
    MOP_KEY(2,   "smove", F, nullptr, "Position drum, allow settling"),
    MOP_ARG(3,     "position", MOP_PSEUDO_FLOAT, F, DRSMOP_SettledMove, "<+/-degrees>"),
    MOP_ARG(4,       "velocity", MOP_PSEUDO_FLOAT, F, DRSMOP_SettledMove, "<+/-RPM>", OPT),
    MOP_KEY(5,         "s", F, DRSMOP_SettledMove, "shortest distance", OPT),
    MOP_KEY(2,   "torque", E, nullptr, "Torque drum"),
    MOP_ARG(3,     "drive", MOP_PSEUDO_FLOAT, E, DRSMOP_Torque, "<+/-Newton-meters>"),
    MOP_KEY(2,   "cshow", D, DRSMOP_Callbacks, "Display registered callbacks"),
    MOP_KEY(2,   "sim", D, DRSMOP_Simulation, "Display simulation status"),
    MOP_ARG(3,     "enable|disable", MOP_ENABLE_DISABLE, D, DRSMOP_SimulationSet, "Enable/disable drum simulation"),
    MOP_KEY(2,   "patch", D, DRSMOP_Patch, "Display patchable parameters"),
    MOP_ARG(3,     "offset", MOP_PSEUDO_FLOAT, D, DRSMOP_Patch, "Test patchable parameters", OPT),
};
// clang-format on
static_assert(std::size(DRSMOP_Commands) == 24, "the drum block has 24 records");

} // namespace

// Called from DRS_Initialize; the table's size is given in bytes.
void DRSMOP_Initialize() {
    MOP_NodesRegister(DRSMOP_Commands, sizeof DRSMOP_Commands);
}

// Completes the console command that the servo has answered.
u16 DRS_ConsoleReplyCallback(MsgRecord* msg, void* data) {
    // Hands the reply message and the command's data, along with DRS_SOFTWARE_ERROR, to
    // MSV_ConsoleComplete; every queued console command in this file passes this function as its
    // callback.
    return MSV_ConsoleComplete(msg, data, DRS_SOFTWARE_ERROR);
}
