// The "dpc" console branch: versions, diagnostics, forced retraces, the
// overwriting override, memory tests, transfers from the SCSI target or a
// test pattern, the SCSI driver's state and the trace, strip and block-mode
// switches.

#include "board/lca/lca.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "plot/dpc/dpc.h"
#include "plot/dpc/dpc_private.h"

namespace {

// Builds the "dpc" branch of the console command tree and its handlers, registered by
// DPCMOP_CommandsRegister. Most handlers run a short body through MOP_CommandRun, reading and
// writing the shared `g_dpc` settings or printing driver state. Memory tests and transfers are
// long: their handler begins the command, records the requester in `g_console`, and the command is
// completed later from F_MemoryTestCompleted or F_DataTransferCompleted. At most one test and one
// transfer are outstanding at a time, and a new one completes the earlier requester with
// DPC_ERR_PREEMPTED first.
constexpr u8 EXP = MOP_ACCESS_EXPERT;

// Each pending flag goes with its requester: the requester is meaningful only while the flag is
// set, and the flag is cleared before that requester's command is completed.
struct DpcConsole {
    bool transfer_pending;
    MopCmdContext transfer_requester;
    bool test_pending;
    MopCmdContext test_requester;
    // Set and cleared only by the console's pause and resume commands, so it does not follow
    // pauses made by the retrace timer.
    u8 scsi_paused;
};

DpcConsole g_console;

// The value starts at 0 and is whatever MOP_ArgGet leaves there.
uword Arg(const char* name) {
    uword value = 0;
    MOP_ArgGet(name, &value);
    return value;
}

u16 DPCMOP_Version(MopCmdContext context) {
    return MOP_CommandRun(context, "dpc", [](MopCmdContext c) -> u16 {
        MOP_Printf(c, 2, "Datapath control version %d.%02d\n", static_cast<int>(DPC_MAJOR),
                   static_cast<int>(DPC_MINOR));
        return 0;
    });
}

u16 DPCMOP_Diag(MopCmdContext context) {
    return MOP_CommandRun(context, "dpc diag", [](MopCmdContext) -> u16 {
        DPCCORE_DiagPrint();
        return 0;
    });
}

u16 DPCMOP_Retrace(MopCmdContext context) {
    return MOP_CommandRun(
        context, "dpc retrace",
        [](MopCmdContext c) -> u16 {
            MOP_Printf(c, 2,
                       "\nDPC Retraces are %sabled. Pause duration (delay) = %lu ticks out of "
                       "every %lu\n",
                       g_dpc.retrace_enable != 0 ? "En" : "Dis",
                       static_cast<unsigned long>(g_dpc.retrace_delay),
                       static_cast<unsigned long>(DPC_RETRACE_PERIOD));
            return 0;
        },
        10);
}

u16 DPCMOP_RetraceEnable(MopCmdContext context) {
    return MOP_CommandRun(context, "dpc retrace", [](MopCmdContext c) -> u16 {
        NU_Control_Timer(&g_dpc_objects.retrace_timer, NU_DISABLE_TIMER);
        // The timer is disabled first on both paths. Enabling pauses the datapath at once and arms
        // the retrace timer with the current delay; disabling leaves the timer off and lifts the
        // pause.
        if (Arg("enable|disable") != 0) {
            g_dpc.retrace_enable = 1;
            g_dpc.retrace_paused = 1;
            NU_Reset_Timer(&g_dpc_objects.retrace_timer, DPCCORE_RetraceTimer, g_dpc.retrace_delay,
                           0, NU_ENABLE_TIMER);
            LCA_DatapathPauseSet(true);
            MOP_Printf(c, 2, "\nDatapath Pause Mode is now enabled.\n");
        } else {
            g_dpc.retrace_enable = 0;
            g_dpc.retrace_paused = 0;
            LCA_DatapathPauseSet(false);
            MOP_Printf(c, 2, "\nDatapath Pause Mode has been disabled.\n");
        }
        return 0;
    });
}

u16 DPCMOP_RetraceDelay(MopCmdContext context) {
    // The range is checked before the command runs, so an out-of-range value changes nothing. The
    // check is against DPC_RETRACE_PERIOD, the same bound DPCCORE_RetraceSetup clamps to.
    if (MOP_ArgPresent("value") && Arg("value") > DPC_RETRACE_PERIOD) {
        MOP_ErrorPrint(context, "Please enter a number between 0 and 100\n");
        return 0;
    }
    return MOP_CommandRun(context, "dpc retrace delay", [](MopCmdContext c) -> u16 {
        if (MOP_ArgPresent("value")) {
            // The value has already passed the range check, so the cut to 16 bits keeps it whole.
            g_dpc.retrace_delay = static_cast<u16>(Arg("value"));
            MOP_Printf(c, 2, "\nPause duration (delay) is now %lu ticks out of every %lu\n",
                       static_cast<unsigned long>(g_dpc.retrace_delay),
                       static_cast<unsigned long>(DPC_RETRACE_PERIOD));
        } else {
            MOP_Printf(c, 2, "\nDPC Retraces pause duration (delay) = %lu ticks out of every %lu\n",
                       static_cast<unsigned long>(g_dpc.retrace_delay),
                       static_cast<unsigned long>(DPC_RETRACE_PERIOD));
        }
        return 0;
    });
}

u16 DPCMOP_Overwrite(MopCmdContext context) {
    if (MOP_ArgPresent("pattern")) {
        const uword id = Arg("pattern");
        const LcaPatRecord* record = nullptr;
        // ID 0 is taken without a lookup and turns the override off. Other IDs must fit the 8-bit
        // override field and name a loaded pattern: for example 0x100 is refused before any
        // lookup.
        if (id != 0 && (id > 0xFF || LCAPAT_PatternFind(static_cast<u32>(id), &record) != 0 ||
                        record == nullptr)) {
            MOP_ErrorPrint(context, "Invalid Pattern ID (pattern not loaded)");
            return 0;
        }
    }
    return MOP_CommandRun(context, "dpc ovwr", [](MopCmdContext c) -> u16 {
        if (MOP_ArgPresent("pattern")) {
            g_dpc.override_pattern = static_cast<u8>(Arg("pattern"));
        } else if (g_dpc.override_pattern != 0) {
            MOP_Printf(c, 2, "Current pattern overridden to pattern id %d \n",
                       static_cast<int>(g_dpc.override_pattern));
        } else {
            MOP_Printf(c, 2, "Pattern override is not in effect\n");
        }
        return 0;
    });
}

// Completion callback handed to DPC_MemoryTestStart. A call with no test pending only logs a
// warning, so a test that was pre-empted and later finishes completes nobody.
void F_MemoryTestCompleted(u16 code) {
    if (!g_console.test_pending) {
        MON_Printf("WARNING: DPCMOP-unexpected call to F_MemoryTestCompleted\n");
        return;
    }
    const MopCmdContext requester = g_console.test_requester;
    g_console.test_pending = false;
    MOP_Printf(requester, 2, "DPC Memory Test Complete, Error Code = %d\n", static_cast<int>(code));
    MOP_CommandComplete(requester, code);
}

u16 DPCMOP_MemoryTest(MopCmdContext context) {
    const uword number = Arg("pattern");
    const uword iterations = MOP_ArgValueOr("iterations", 1);
    const char* title = nullptr;
    if (number > 0xFFFF || DPCTPG_PatternFind(static_cast<u16>(number), &title) != 0) {
        MOP_ErrorPrint(context, "Invalid TPG pattern specified");
        return 0;
    }
    // The command is begun before the pre-emption check, so both the earlier and the new requester
    // see their messages.
    MOP_CommandBegin(context, "dpc test memory", 30, 0);
    if (g_console.test_pending) {
        MOP_Printf(context, 2, "Previous memory test operation pre-empted.\n");
        MOP_Printf(g_console.test_requester, 2, "Memory test operation pre-empted.\n");
        g_console.test_pending = false;
        MOP_CommandComplete(g_console.test_requester, DPC_ERR_PREEMPTED);
    }
    g_console.test_pending = true;
    g_console.test_requester = context;
    const u16 code = DPC_MemoryTestStart(static_cast<u16>(number), F_MemoryTestCompleted,
                                         static_cast<u16>(iterations));
    // A start that fails is completed at once; on success the command stays open until the
    // callback runs.
    if (code != 0) {
        g_console.test_pending = false;
        return MOP_CommandComplete(context, code);
    }
    return 0;
}

// Completion callback handed to DPC_TransferStart; it works the same way as F_MemoryTestCompleted,
// with the transfer requester.
void F_DataTransferCompleted(u16 code) {
    if (!g_console.transfer_pending) {
        MON_Printf("WARNING: DPCMOP-unexpected call to F_DataTransferCompleted\n");
        return;
    }
    const MopCmdContext requester = g_console.transfer_requester;
    g_console.transfer_pending = false;
    MOP_Printf(requester, 2, "Data Transfer Complete, Error Code = %d\n", static_cast<int>(code));
    MOP_CommandComplete(requester, code);
}

// Gives a record that passes the transfer start's checks: 43200 is a multiple of 32 (1350 × 32)
// and 192 a multiple of 8. Every field not set here is zero, so there are no lead, padding or
// extra scan lines and overwriting level 0 gives 192 output pixels per stroke.
void DPCMOP_RecordFill(DPC_TransferRecord* record) {
    *record = {};
    record->MainScanLength = 43200;
    record->DataScanLines = 2800;
    record->InputMainscanResolution = 2400;
    record->InputSubscanResolution = 2400;
    record->PixelsPerStroke = 192;
    record->SubscanDuplicate = 1;
    record->MainscanDuplicate = 1;
    record->OrthoDisable = 1;
    record->OrthoParameterC = 258772;
}

u16 DPCMOP_Transfer(MopCmdContext context, const char* command, u16 pattern, u8 source) {
    // Static so the record outlives this call; it is refilled on every transfer.
    static DPC_TransferRecord record;
    DPCMOP_RecordFill(&record);
    MOP_CommandBegin(context, command, 30, 0);
    if (g_console.transfer_pending) {
        MOP_Printf(context, 2, "Previous data transfer operation pre-empted.\n");
        MOP_Printf(g_console.transfer_requester, 2, "Data transfer operation pre-empted.\n");
        g_console.transfer_pending = false;
        MOP_CommandComplete(g_console.transfer_requester, DPC_ERR_PREEMPTED);
    }
    g_console.transfer_pending = true;
    g_console.transfer_requester = context;
    u32 swaths = 0;
    const u16 code = DPC_TransferStart(&record, pattern, source, F_DataTransferCompleted, &swaths);
    if (code != 0) {
        // The request waits for the task, so by the time it fails another transfer command or the
        // callback may already have taken the pending slot. The command is completed here only if
        // this requester still holds the slot.
        if (g_console.transfer_pending && g_console.transfer_requester == context) {
            g_console.transfer_pending = false;
            return MOP_CommandComplete(context, code);
        }
        return 0;
    }
    MOP_Printf(context, 2, "Total swaths is %lu\n", static_cast<unsigned long>(swaths));
    return 0;
}

u16 DPCMOP_StartScsi(MopCmdContext context) {
    // The SCSI target as the source, with no test pattern.
    return DPCMOP_Transfer(context, "dpc start scsi", 0, 1);
}

u16 DPCMOP_StartPattern(MopCmdContext context) {
    const uword id = Arg("pattern");
    const char* title = nullptr;
    if (id > 0xFFFF || DPCTPG_PatternFind(static_cast<u16>(id), &title) != 0) {
        MOP_ErrorPrint(context, "Invalid TPG pattern specified");
        return 0;
    }
    // Source 0 makes the task fill the data lines from this TPG pattern.
    return DPCMOP_Transfer(context, "dpc start pattern", static_cast<u16>(id), 0);
}

u16 DPCMOP_End(MopCmdContext context) {
    return MOP_CommandRun(context, "dpc end",
                          [](MopCmdContext) -> u16 { return DPC_TransferEnd(); });
}

u16 DPCMOP_TpgQuery(MopCmdContext context) {
    return MOP_CommandRun(context, "dpc tpg query", [](MopCmdContext) -> u16 {
        DPC_TestPatternsList();
        return 0;
    });
}

u16 DPCMOP_Scsi(MopCmdContext context) {
    return MOP_CommandRun(
        context, "dpc scsi",
        [](MopCmdContext c) -> u16 {
            MOP_Printf(c, 2, "SCSI is currently %s.\n",
                       g_console.scsi_paused != 0 ? "PAUSED (from a monitor command)"
                                                  : "not paused");
            return 0;
        },
        10);
}

u16 DPCMOP_ScsiFlags(MopCmdContext context) {
    return MOP_CommandRun(context, "dpc scsi flags", [](MopCmdContext) -> u16 {
        DPCSCSI_FlagsPrint();
        return 0;
    });
}

u16 DPCMOP_ScsiCdb(MopCmdContext context) {
    return MOP_CommandRun(context, "dpc scsi cdb", [](MopCmdContext) -> u16 {
        DPCSCSI_CdbPrint();
        return 0;
    });
}

u16 DPCMOP_ScsiState(MopCmdContext context) {
    return MOP_CommandRun(context, "dpc scsi state", [](MopCmdContext) -> u16 {
        DPCSCSI_StatePrint();
        return 0;
    });
}

u16 DPCMOP_ScsiConfig(MopCmdContext context) {
    return MOP_CommandRun(context, "dpc scsi config", [](MopCmdContext) -> u16 {
        DPCSCSI_ConfigPrint();
        return 0;
    });
}

u16 DPCMOP_ScsiStart(MopCmdContext context) {
    return MOP_CommandRun(context, "dpc scsi start",
                          [](MopCmdContext) -> u16 { return DPCSCSI_Start(); });
}

u16 DPCMOP_ScsiPause(MopCmdContext context) {
    return MOP_CommandRun(
        context, "dpc scsi pause",
        [](MopCmdContext) -> u16 {
            LCA_DatapathPauseSet(true);
            g_console.scsi_paused = 1;
            return 0;
        },
        20);
}

u16 DPCMOP_ScsiResume(MopCmdContext context) {
    return MOP_CommandRun(
        context, "dpc scsi resume",
        [](MopCmdContext) -> u16 {
            LCA_DatapathPauseSet(false);
            g_console.scsi_paused = 0;
            return 0;
        },
        20);
}

u16 DPCMOP_ScsiEnd(MopCmdContext context) {
    return MOP_CommandRun(context, "dpc scsi end",
                          [](MopCmdContext) -> u16 { return DPCSCSI_Stop(); });
}

u16 DPCMOP_ScsiTotal(MopCmdContext context) {
    return MOP_CommandRun(context, "dpc scsi total", [](MopCmdContext c) -> u16 {
        u32 bytes = 0;
        DPC_ScsiBytesGet(&bytes);
        MOP_Printf(c, 2, "DPC SCSI Total Bytes: %lu\n", static_cast<unsigned long>(bytes));
        return 0;
    });
}

u16 DPCMOP_Msg(MopCmdContext context) {
    return MOP_CommandRun(context, "dpc msg", [](MopCmdContext) -> u16 {
        g_dpc.msg_trace = static_cast<u8>(Arg("on|off") != 0 ? 1 : 0);
        return 0;
    });
}

u16 DPCMOP_Strip(MopCmdContext context) {
    return MOP_CommandRun(context, "dpc strip", [](MopCmdContext c) -> u16 {
        if (MOP_ArgPresent("on|off")) {
            g_dpc.strip = static_cast<u8>(Arg("on|off") != 0 ? 1 : 0);
        } else {
            MOP_Printf(c, 2, "DPC test strip is %s\n", g_dpc.strip != 0 ? "on" : "off");
        }
        return 0;
    });
}

u16 DPCMOP_Block(MopCmdContext context) {
    return MOP_CommandRun(context, "dpc block", [](MopCmdContext) -> u16 {
        return DPC_ScsiBlockModeSet(static_cast<u8>(Arg("on|off") != 0 ? 1 : 0));
    });
}

// clang-format off
constexpr MopCmdNode DPCMOP_Commands[] = {
    MOP_KEY(1, "dpc", EXP, DPCMOP_Version, "Datapath Version Information"),
    MOP_KEY(2,   "diag", EXP, DPCMOP_Diag, "Display datapath diagnostic information"),
    MOP_KEY(2,   "retrace", EXP, DPCMOP_Retrace, "Display the status of forced retraces"),
    MOP_ARG(3,     "enable|disable", MOP_ENABLE_DISABLE, EXP, DPCMOP_RetraceEnable, "enable or disable"),
    MOP_KEY(3,     "delay", EXP, DPCMOP_RetraceDelay, "Display the retrace delay factor"),
    MOP_ARG(4,       "value", MOP_UNSIGNED_INTEGER, EXP, DPCMOP_RetraceDelay, "delay factor"),
    MOP_KEY(2,   "ovwr", EXP, DPCMOP_Overwrite, "Show overwriting pattern override"),
    MOP_ARG(3,     "pattern", MOP_UNSIGNED_INTEGER, EXP, DPCMOP_Overwrite, "overwriting pattern ID"),
    MOP_KEY(2,   "test", EXP, nullptr, "Test datapath TPG memory operations"),
    MOP_KEY(3,     "memory", EXP, nullptr, "Test datapath TPG memory operations"),
    MOP_ARG(4,       "pattern", MOP_UNSIGNED_INTEGER, EXP, DPCMOP_MemoryTest, "tpg pattern number"),
    MOP_ARG(5,         "iterations", MOP_UNSIGNED_16, EXP, DPCMOP_MemoryTest, "iterations"),
    MOP_KEY(2,   "start", EXP, nullptr, "Start a datapath transfer operation"),
    MOP_KEY(3,     "scsi", EXP, DPCMOP_StartScsi, "Start datapath scsi transfer"),
    MOP_ARG(3,     "pattern", MOP_UNSIGNED_INTEGER, EXP, DPCMOP_StartPattern, "tpg pattern number"),
    MOP_KEY(2,   "end", EXP, DPCMOP_End, "Terminate the dpc transfer operation"),
    MOP_KEY(2,   "tpg", EXP, nullptr, "Test pattern operations"),
    MOP_KEY(3,     "query", EXP, DPCMOP_TpgQuery, "List out available test patterns"),
    MOP_KEY(2,   "scsi", EXP, DPCMOP_Scsi, "SCSI diagnostics"),
    MOP_KEY(3,     "flags", EXP, DPCMOP_ScsiFlags, "Display SCSI flags"),
    MOP_KEY(3,     "cdb", EXP, DPCMOP_ScsiCdb, "Display SCSI cdb"),
    MOP_KEY(3,     "state", EXP, DPCMOP_ScsiState, "Display SCSI state"),
    MOP_KEY(3,     "config", EXP, DPCMOP_ScsiConfig, "Display SCSI configuration"),
    MOP_KEY(3,     "start", EXP, DPCMOP_ScsiStart, "Initiate SCSI transfer"),
    MOP_KEY(3,     "pause", EXP, DPCMOP_ScsiPause, "Indefinitely pause SCSI transfer"),
    MOP_KEY(3,     "resume", EXP, DPCMOP_ScsiResume, "Resume (from pause) SCSI transfer"),
    MOP_KEY(3,     "end", EXP, DPCMOP_ScsiEnd, "Terminate SCSI transfer"),
    MOP_KEY(3,     "total", EXP, DPCMOP_ScsiTotal, "Display total SCSI data bytes received"),
    MOP_KEY(2,   "msg", EXP, nullptr, "Control datapath firmware message tracing"),
    MOP_ARG(3,     "on|off", MOP_ON_OFF, EXP, DPCMOP_Msg, "on or off"),
    MOP_KEY(2,   "strip", EXP, DPCMOP_Strip, "Show invert setting for TPG ortho padding "),
    MOP_ARG(3,     "on|off", MOP_ON_OFF, EXP, DPCMOP_Strip, "on or off"),
    MOP_KEY(2,   "block", EXP, nullptr, "Control the SCSI 512 byte block mode"),
    MOP_ARG(3,     "on|off", MOP_ON_OFF, EXP, DPCMOP_Block, "on or off"),
};
// clang-format on
static_assert(std::size(DPCMOP_Commands) == 34);

} // namespace

void DPCMOP_CommandsRegister() {
    // Passes the table's size in bytes, not its node count.
    MOP_NodesRegister(DPCMOP_Commands, sizeof DPCMOP_Commands);
}
