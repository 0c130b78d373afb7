// Data-path console: the "lca", "tsp", "latch", "ovwr" and "scanline"
// commands (57 records), with the TSP test run.

#include <cstring>

#include "board/lca/lca.h"
#include "board/lca/lca_private.h"
#include "framework/mop/mop.h"

namespace {

constexpr u16 LCAMOP_OUTPUT = 2;
constexpr u16 LCAMOP_SCANLINE_WORDS = 16;
constexpr u16 LCAMOP_WORDS_PER_SCANLINE = 32;

// Returns a literal string for a flag; the TSP "Detected" column does not use it and prints "NO!"
// instead, so a missing processor stands out.
const char* LCAMOP_YesNo(bool yes) {
    return yes ? "Yes" : "No";
}

// Reads a parsed argument as u32. The local starts at 0, so if MOP_ArgGet does not write it the
// result is 0; any wider value is cut to its low 32 bits.
u32 LCAMOP_Arg(const char* name) {
    uword value = 0;
    MOP_ArgGet(name, &value);
    return static_cast<u32>(value);
}

// ---- lca
// ------------------------------------------------------------------------------------------

u16 LCAMOP_Lca(MopCmdContext context) {
    // The version comes from g_version in lca_init.cpp. The minor part is printed with two digits,
    // so version 2.5 shows as "2.05", and a failed version query at start-up shows "0.00". "LCA
    // Configured" is printed on every run, whatever the state.
    return MOP_CommandRun(context, "lca", [](MopCmdContext context) -> u16 {
        u16 major = 0;
        u16 minor = 0;
        LCA_VersionGet(&major, &minor);
        MOP_Printf(context, LCAMOP_OUTPUT, "\nLCAMCE Xilinx Status:\n");
        MOP_Printf(context, LCAMOP_OUTPUT, "=====================\n");
        MOP_Printf(context, LCAMOP_OUTPUT, "LCA Configured\n");
        MOP_Printf(context, LCAMOP_OUTPUT, "LCA Version %i.%02i\n", static_cast<int>(major),
                   static_cast<int>(minor));
        return 0;
    });
}

u16 LCAMOP_Irq(MopCmdContext context) {
    return MOP_CommandRun(context, "lca irq", [](MopCmdContext context) -> u16 {
        u16 successes = 0;
        u16 failures = 0;
        // The table pointer refers to the live interrupt table, so each count is read as it stands
        // at that moment. The two tallies include every registration attempt since the last
        // LCA_IrqTableReset.
        const LcaIrqEntry* table = LCA_IrqTableGet(&successes, &failures);
        const u16 enabled = LCA_IrqMaskGet();
        MOP_Printf(context, LCAMOP_OUTPUT, "\nRegistered LCA CallBack Functions:\n");
        MOP_Printf(context, LCAMOP_OUTPUT, "==================================\n");
        MOP_Printf(context, LCAMOP_OUTPUT, "%02i registration(s) successful.\n",
                   static_cast<int>(successes));
        MOP_Printf(context, LCAMOP_OUTPUT, "%02i registration(s) failed.\n",
                   static_cast<int>(failures));
        MOP_Printf(context, LCAMOP_OUTPUT, "\nPri Mask  Ena     Count  Description\n");
        MOP_Printf(context, LCAMOP_OUTPUT, "=======================================\n");
        // Only slots with a callback are listed. The row number is the slot index, which is also
        // the order in which LCA_Lisr checks sources. Ena is " on" when any bit of the slot's mask
        // is set in the current enable register.
        for (u16 i = 0; i < LCA_IRQ_SOURCES; ++i) {
            const LcaIrqEntry& entry = table[i];
            if (entry.callback == nullptr) {
                continue;
            }
            MOP_Printf(context, LCAMOP_OUTPUT, "%02i  %04X  %s  %8lu  %s\n", static_cast<int>(i),
                       static_cast<unsigned>(entry.mask),
                       (enabled & entry.mask) != 0 ? " on" : "off",
                       static_cast<unsigned long>(entry.count), entry.name);
        }
        return 0;
    });
}

u16 LCAMOP_IrqReset(MopCmdContext context) {
    return MOP_CommandRun(context, "lca irq reset", [](MopCmdContext context) -> u16 {
        // Zeroes the per-slot counts only; the success and failure tallies shown by "lca irq" keep
        // their values.
        LCA_IrqCountsReset();
        MOP_Printf(context, LCAMOP_OUTPUT, "\nAll LCA IRQ counters reset to 0.\n");
        return 0;
    });
}

u16 LCAMOP_Load(MopCmdContext context) {
    return MOP_CommandRun(context, "lca load", [](MopCmdContext) -> u16 {
        // On this host LCAINIT_ImageLoad only prints a notice, so this command changes no state.
        LCAINIT_ImageLoad();
        return 0;
    });
}

u16 LCAMOP_FirmwareDebug(MopCmdContext context) {
    return MOP_CommandRun(context, "lca fwdbg", [](MopCmdContext context) -> u16 {
        // When a value is given it is written first and then read back, so the printed value is
        // what the register holds after the write. The 16-bit hexadecimal argument is narrowed to
        // u16.
        if (MOP_ArgPresent("value")) {
            LCA_FirmwareDebugSet(static_cast<u16>(LCAMOP_Arg("value")));
        }
        MOP_Printf(context, LCAMOP_OUTPUT, "Firmware Debug Register:  %04XH\n",
                   static_cast<unsigned>(LCA_FirmwareDebugGet()));
        return 0;
    });
}

u16 LCAMOP_TraceEnable(MopCmdContext context) {
    return MOP_CommandRun(context, "lca trace", [](MopCmdContext context) -> u16 {
        // Any nonzero state value counts as enable. The same rule applies to every "state"
        // argument in this file.
        const bool on = LCAMOP_Arg("state") != 0;
        LCA_RegisterTraceEnable(on);
        MOP_Printf(context, LCAMOP_OUTPUT, "Datapath tracing is now %sabled\n", on ? "en" : "dis");
        return 0;
    });
}

u16 LCAMOP_TraceDump(MopCmdContext context) {
    return MOP_CommandRun(context, "lca trace dump", [](MopCmdContext) -> u16 {
        // Printing is left entirely to LCA_RegisterTracePrint, so the command always returns 0.
        LCA_RegisterTracePrint();
        return 0;
    });
}

u16 LCAMOP_BlankTraceEnable(MopCmdContext context) {
    return MOP_CommandRun(context, "lca bstrace", [](MopCmdContext context) -> u16 {
        const bool on = LCAMOP_Arg("state") != 0;
        LCA_BlankTraceEnable(on);
        MOP_Printf(context, LCAMOP_OUTPUT, "Blank Skipping tracing is now %sabled\n",
                   on ? "en" : "dis");
        return 0;
    });
}

u16 LCAMOP_BlankTraceDump(MopCmdContext context) {
    return MOP_CommandRun(context, "lca bstrace dump", [](MopCmdContext) -> u16 {
        LCA_BlankTracePrint();
        return 0;
    });
}

// ---- tsp
// ------------------------------------------------------------------------------------------

// The settings of the TSP test run; "tsp test" with arguments replaces them.
struct LcaTspTest {
    // subscan is the scanline count given to LCA_TspScanlinesSet. mainscan is the length given to
    // LCA_TpgRegistersGet.
    u32 subscan;
    u32 mainscan;
    u16 processors; // bit 0 processor 0, bit 1 processor 1
};

// The defaults are 72000 scanlines, mainscan 62400 and processors 3 (both bits set), so both TSPs
// are enabled. A "tsp test" with arguments overwrites all three values, and they stay for later
// plain "tsp test" runs.
LcaTspTest g_tsp_test = {72000, 62400, 3};

// The status of both processors (first 0, count 2) or of one.
void LCAMOP_TspStatusPrint(MopCmdContext context, u16 first, u16 count) {
    u16 major = 0;
    u16 minor = 0;
    u32 maximum = 0;
    u32 current = 0;
    // The version, scanline counts and PE_Sel values are shared by both processors, so they print
    // once above the per-processor rows. The status codes of these queries are ignored.
    LCA_TspVersionGet(&major, &minor);
    LCA_TspMaxScanlinesGet(&maximum);
    LCA_TspScanlineCountGet(&current);
    MOP_Printf(context, LCAMOP_OUTPUT, "\n  Version:           %u.%u", static_cast<unsigned>(major),
               static_cast<unsigned>(minor));
    MOP_Printf(context, LCAMOP_OUTPUT, "\n  Max Scanlines:     %lu",
               static_cast<unsigned long>(maximum));
    MOP_Printf(context, LCAMOP_OUTPUT, "\n  Current Scanlines: %lu",
               static_cast<unsigned long>(current));
    MOP_Printf(context, LCAMOP_OUTPUT, "\n  PE_Sel:            %s",
               LCA_TspPeSelGet() ? "Enabled" : "Disabled");
    MOP_Printf(context, LCAMOP_OUTPUT, "\n");
    MOP_Printf(context, LCAMOP_OUTPUT, "\n      TSP        TSP       Pckt-Errors?");
    MOP_Printf(context, LCAMOP_OUTPUT, "\n    Enabled ?  Detected ?  Long  Short\n");
    MOP_Printf(context, LCAMOP_OUTPUT, "    =========  ==========  ===== =====\n");
    // Each row ignores the query status codes; an output that a query leaves unwritten keeps its
    // default and prints as No, NO! and No. Error bit 0x2000 fills the Long column and bit 0x4000
    // the Short column.
    for (u16 p = first; p < first + count; ++p) {
        bool enabled = false;
        bool detected = false;
        u16 errors = 0;
        ProcessorEnableGet(p, &enabled);
        ProcessorDetect(p, &detected);
        ProcessorErrorFlagGet(p, &errors);
        MOP_Printf(context, LCAMOP_OUTPUT, " %2d:  %-3.3s        %-3.3s       %-3.3s    %-3.3s\n",
                   static_cast<int>(p), LCAMOP_YesNo(enabled), detected ? "Yes" : "NO!",
                   LCAMOP_YesNo((errors & 0x2000) != 0), LCAMOP_YesNo((errors & 0x4000) != 0));
    }
}

u16 LCAMOP_Tsp(MopCmdContext context) {
    return MOP_CommandRun(context, "tsp", [](MopCmdContext context) -> u16 {
        // Starts at processor 0 and covers all LCA_TSP_PROCESSORS, so the processor status rows
        // come out in index order.
        LCAMOP_TspStatusPrint(context, 0, LCA_TSP_PROCESSORS);
        return 0;
    });
}

// A processor number above 1 is refused (with the operation's warning).
u16 LCAMOP_TspChannel(MopCmdContext context) {
    return MOP_CommandRun(context, "tsp channel", [](MopCmdContext context) -> u16 {
        const u16 channel = static_cast<u16>(LCAMOP_Arg("channel"));
        bool enabled = false;
        // The enable query here only validates the channel. Its nonzero status is returned before
        // any output, so a bad channel prints no table.
        const u16 status = ProcessorEnableGet(channel, &enabled);
        if (status != 0) {
            return status;
        }
        LCAMOP_TspStatusPrint(context, channel, 1);
        return 0;
    });
}

u16 LCAMOP_TspChannelEnable(MopCmdContext context) {
    return MOP_CommandRun(context, "tsp channel", [](MopCmdContext) -> u16 {
        // The status of ProcessorEnableSet becomes the command's status, and nothing is printed on
        // success.
        return ProcessorEnableSet(static_cast<u16>(LCAMOP_Arg("channel")),
                                  LCAMOP_Arg("state") != 0);
    });
}

u16 LCAMOP_TspChannelClear(MopCmdContext context) {
    return MOP_CommandRun(context, "tsp channel clear", [](MopCmdContext) -> u16 {
        // Clears the error flags reported in the Long and Short columns of "tsp". A bad channel is
        // reported only through the returned status.
        return ProcessorErrorFlagClear(static_cast<u16>(LCAMOP_Arg("channel")));
    });
}

u16 LCAMOP_TspScanlines(MopCmdContext context) {
    return MOP_CommandRun(context, "tsp scanlines", [](MopCmdContext) -> u16 {
        // The scanline count is passed unchecked; the range check and the status belong to
        // LCA_TspScanlinesSet.
        return LCA_TspScanlinesSet(LCAMOP_Arg("number"));
    });
}

u16 LCAMOP_TspStart(MopCmdContext context) {
    return MOP_CommandRun(context, "tsp start", [](MopCmdContext context) -> u16 {
        // A failed start is only printed, with the code padded to four digits. The command itself
        // still returns 0.
        const u16 status = LCA_TspStart();
        if (status != 0) {
            MOP_Printf(context, LCAMOP_OUTPUT, "\nCommand FAILED! Error Code %.4u\n",
                       static_cast<unsigned>(status));
        }
        return 0;
    });
}

u16 LCAMOP_TspPeSel(MopCmdContext context) {
    return MOP_CommandRun(context, "tsp pesel", [](MopCmdContext) -> u16 {
        LCA_TspPeSelSet(LCAMOP_Arg("state") != 0);
        return 0;
    });
}

// Finishes a progress line that was printed without a newline, with " OK" or " FAILED: " and the
// four-digit code.
void LCAMOP_TspResult(MopCmdContext context, u16 status) {
    if (status == 0) {
        MOP_Printf(context, LCAMOP_OUTPUT, " OK\n");
    } else {
        MOP_Printf(context, LCAMOP_OUTPUT, " FAILED: %.4u\n", static_cast<unsigned>(status));
    }
}

void LCAMOP_TspProcessorSet(MopCmdContext context, u16 processor) {
    // Bit `processor` of g_tsp_test.processors chooses enable or disable. For example, processors
    // 2 disables processor 0 and enables processor 1.
    const bool on = (g_tsp_test.processors & (1u << processor)) != 0;
    MOP_Printf(context, LCAMOP_OUTPUT,
               on ? "Enabling TSP Processor %u: " : "DISabling TSP Processor %u: ",
               static_cast<unsigned>(processor));
    LCAMOP_TspResult(context, ProcessorEnableSet(processor, on));
}

void LCAMOP_TspTestRun(MopCmdContext context) {
    // The steps run in a fixed order: mainscan, scanlines, both processors, control reset, OCCT
    // reset, plot run bits, start. A failed step is printed and the sequence still goes on.
    MOP_Printf(context, LCAMOP_OUTPUT, "Initializing Mainscan length to %lu\n",
               static_cast<unsigned long>(g_tsp_test.mainscan));
    uword areas[3] = {};
    LCA_TpgRegistersGet(&areas[0], &areas[1], &areas[2], g_tsp_test.mainscan);
    MOP_Printf(context, LCAMOP_OUTPUT,
               "Setting TSP scanlines to %lu: ", static_cast<unsigned long>(g_tsp_test.subscan));
    LCAMOP_TspResult(context, LCA_TspScanlinesSet(g_tsp_test.subscan));
    LCAMOP_TspProcessorSet(context, 0);
    LCAMOP_TspProcessorSet(context, 1);
    MOP_Printf(context, LCAMOP_OUTPUT, "Resetting DPC Control Register\n");
    LCA_ControlRegistersReset();
    MOP_Printf(context, LCAMOP_OUTPUT, "Resetting DPC OCCT Register (Plot Reset)\n");
    LCA_OcctReset();
    MOP_Printf(context, LCAMOP_OUTPUT, "Plot command Setting IMAGE, RUNE, RUNF\n");
    // This is a read-modify-write of the SDRAM plot register that sets the LCA_PLOT_RUN bits and
    // leaves the other bits as they are. It comes after both resets and just before the TSP start.
    LCA_Bits16(LCA_GROUP_SDRAM, LCA_SDRAM_PLOT, LCA_PLOT_RUN, true);
    MOP_Printf(context, LCAMOP_OUTPUT, "Starting TSP Plot: ");
    LCAMOP_TspResult(context, LCA_TspStart());
}

u16 LCAMOP_TspTest(MopCmdContext context) {
    return MOP_CommandRun(context, "tsp test", [](MopCmdContext context) -> u16 {
        // Only the mainscan node has this handler among the arguments, so its presence means the
        // argument form was typed. subscan and tsps are optional and are read through LCAMOP_Arg.
        if (MOP_ArgPresent("mainscan")) {
            g_tsp_test.subscan = LCAMOP_Arg("subscan");
            // Only the low byte is kept, and LCAMOP_TspProcessorSet reads just bits 0 and 1. For
            // example, tsps 1 enables processor 0 only.
            g_tsp_test.processors = static_cast<u16>(LCAMOP_Arg("tsps") & 0xFF);
            g_tsp_test.mainscan = LCAMOP_Arg("mainscan");
        }
        LCAMOP_TspTestRun(context);
        return 0;
    });
}

// ---- latch
// ----------------------------------------------------------------------------------------

u16 LCAMOP_LatchTablePrint(MopCmdContext context, u16 first, u16 count) {
    // Only the first index is checked. The callers pass count 1 or the full LCA_LATCHES range
    // starting at 0, so the loop stays in range. The statuses of the getters are ignored.
    if (first >= LCA_LATCHES) {
        return LCA_INVALID_LATCH;
    }
    MOP_Printf(context, LCAMOP_OUTPUT,
               "\n     Sensor#   Edge  Enabled  Notify  Drum Pos  Car Pos\n");
    MOP_Printf(context, LCAMOP_OUTPUT,
               "     ========  ====  =======  ======  ========  ========\n");
    for (u16 i = first; i < first + count; ++i) {
        u16 sensor = 0;
        bool rising = false;
        bool enabled = false;
        bool latched = false;
        u16 position16 = 0;
        u32 position32 = 0;
        LCA_LatchSensorGet(i, &sensor);
        LCA_LatchEdgeGet(i, &rising);
        LCA_LatchEnableGet(i, &enabled);
        LCA_LatchStatusGet(i, &latched);
        LCA_LatchPositionGet(i, &position16, &position32);
        MOP_Printf(context, LCAMOP_OUTPUT, " %2d: %8u  %-4.4s  %-7.7s  %-6.6s  %8lu  %8lu\n",
                   static_cast<int>(i), static_cast<unsigned>(sensor), rising ? "Rise" : "Fall",
                   LCAMOP_YesNo(enabled), LCAMOP_YesNo(latched),
                   static_cast<unsigned long>(position16), static_cast<unsigned long>(position32));
    }
    return 0;
}

u16 LCAMOP_Latch(MopCmdContext context) {
    return MOP_CommandRun(context, "latch", [](MopCmdContext context) -> u16 {
        // With a number the command shows one latch, and otherwise all of them. A number of
        // LCA_LATCHES or more returns LCA_INVALID_LATCH before the headings are printed.
        if (MOP_ArgPresent("number")) {
            return LCAMOP_LatchTablePrint(context, static_cast<u16>(LCAMOP_Arg("number")), 1);
        }
        return LCAMOP_LatchTablePrint(context, 0, LCA_LATCHES);
    });
}

u16 LCAMOP_LatchEnable(MopCmdContext context) {
    return MOP_CommandRun(context, "latch", [](MopCmdContext) -> u16 {
        // The latch's sensor, edge and callback are kept; only its enabled bit changes.
        return LCA_LatchEnableSet(static_cast<u16>(LCAMOP_Arg("number")), LCAMOP_Arg("state") != 0);
    });
}

u16 LCAMOP_LatchSetup(MopCmdContext context) {
    return MOP_CommandRun(context, "latch setup", [](MopCmdContext) -> u16 {
        // Setups from the console always enable the latch and attach no callback. When the latch
        // fires, LCAIRQ_LatchRoutine only clears its latched and enabled bits. The edge comes from
        // the keyword list: rise is 1 and fall is 0.
        return LCA_LatchSetup(static_cast<u16>(LCAMOP_Arg("number")),
                              static_cast<u16>(LCAMOP_Arg("sensor")), LCAMOP_Arg("edge") != 0, true,
                              nullptr);
    });
}

// ---- ovwr
// -----------------------------------------------------------------------------------------

// Every pattern command but the mask registers: this build has no pattern
// library. Each begins with its own name, the first two words of its line.
u16 LCAMOP_OvwrUnsupported(MopCmdContext context) {
    // Builds the command name from the typed tokens: the first token, plus the second only when it
    // is a keyword node rather than an argument. Each part is capped at 19 characters, so 19 + 1
    // space + 19 + the terminator fits the 40 bytes.
    static char command[40];
    // This reset is needed because strncat appends after the existing text, and the static buffer
    // still holds the previous call's name.
    command[0] = '\0';
    std::strncat(command, MOP_TokenText(1), 19);
    if (MOP_TokenCount() > 1 && MOP_NodeArgument(MOP_TokenNode(2)) == nullptr) {
        std::strcat(command, " ");
        std::strncat(command, MOP_TokenText(2), 19);
    }
    return MOP_CommandRun(context, command, [](MopCmdContext context) -> u16 {
        MOP_ErrorPrint(context, "Overwriting patterns are not supported in Win32 builds.");
        return 0;
    });
}

// Shows a mask register, after writing the value when one is given.
u16 LCAMOP_MaskRegister(MopCmdContext context, const char* command, u32 offset,
                        const char* format) {
    MOP_CommandBegin(context, command, 30, 0);
    // The write comes before the read, so the printed value is the register's readback. The
    // format's %.4X pads it to four hexadecimal digits.
    if (MOP_ArgPresent("value")) {
        LCA_Write16(LCA_GROUP_STRIPE, offset, static_cast<u16>(LCAMOP_Arg("value")));
    }
    MOP_Printf(context, LCAMOP_OUTPUT, format,
               static_cast<unsigned>(LCA_Read16(LCA_GROUP_STRIPE, offset)));
    return MOP_CommandComplete(context, 0);
}

u16 LCAMOP_MaskStart(MopCmdContext context) {
    // Each mask command differs only in its stripe register offset and its message. The begin and
    // complete steps are shared in LCAMOP_MaskRegister.
    return LCAMOP_MaskRegister(context, "ovwr mask start", LCA_STRIPE_MASK_START,
                               "OVWR Mask Start register set to %.4X\n");
}

u16 LCAMOP_MaskEnd(MopCmdContext context) {
    return LCAMOP_MaskRegister(context, "ovwr mask end", LCA_STRIPE_MASK_END,
                               "OVWR Mask End register set to %.4X\n");
}

u16 LCAMOP_MaskLocation(MopCmdContext context) {
    return LCAMOP_MaskRegister(context, "ovwr mask loc", LCA_STRIPE_MASK_LOCATION,
                               "OVWR Mask Location register set to %.4X\n");
}

// ---- scanline
// ---------------------------------------------------------------------------------------

// Byte address of word `offset` of a scanline in the stripe ring.
u32 LCAMOP_ScanlineAddress(u32 scanline, u32 offset) {
    // Only the ring value is used in the address; the start offset and word count are fetched with
    // it.
    u16 ring = 0;
    u16 start_offset = 0;
    u16 tpg_words = 0;
    LCA_StripeStatusGet(&ring, &start_offset, &tpg_words);
    // Within each 32-word block the low 5 bits of the offset stay put, and the block number is
    // scaled by ring; each scanline then adds 32 words. For example, ring 4, offset 40, scanline 3
    // gives (32*4 | 8) + 96 = 232 words, which is byte 464. The | acts as + because the scaled
    // part is a multiple of 32.
    const u32 word =
        ((offset & ~31u) * ring | (offset & 31)) + scanline * LCAMOP_WORDS_PER_SCANLINE;
    return word * 2;
}

u16 LCAMOP_ScanlineRead(MopCmdContext context) {
    return MOP_CommandRun(context, "scanline read", [](MopCmdContext context) -> u16 {
        LCA_DatapathOptionSet(5, true);
        const u32 scanline = LCAMOP_Arg("scanlinenum");
        // The offset defaults to 0 and the count to 16 words. Each word's address is computed
        // separately, so a read that crosses a 32-word boundary jumps in the ring. With ring 4,
        // words 31 and 32 of scanline 0 sit at words 31 and 128.
        const u32 offset = static_cast<u32>(MOP_ArgValueOr("offset", 0));
        const u32 count = static_cast<u32>(MOP_ArgValueOr("numwords", LCAMOP_SCANLINE_WORDS));
        for (u32 i = 0; i < count; ++i) {
            MOP_Printf(context, LCAMOP_OUTPUT, "%.4X ",
                       static_cast<unsigned>(
                           LCA_ScanlineWordRead(LCAMOP_ScanlineAddress(scanline, offset + i))));
        }
        MOP_Printf(context, LCAMOP_OUTPUT, "\n");
        return 0;
    });
}

u16 LCAMOP_ScanlineWrite(MopCmdContext context) {
    return MOP_CommandRun(context, "scanline write", [](MopCmdContext) -> u16 {
        LCA_DatapathOptionSet(5, true);
        // Writes one 16-bit word. Here the offset is required, with no default as in the read
        // command, and the hexadecimal data is narrowed to u16.
        LCA_ScanlineWordWrite(
            LCAMOP_ScanlineAddress(LCAMOP_Arg("scanlinenum"), LCAMOP_Arg("offset")),
            static_cast<u16>(LCAMOP_Arg("data")));
        return 0;
    });
}

// The keyword values feed LCAMOP_Arg("edge") != 0 in LCAMOP_LatchSetup, so "rise" selects a rising
// edge and "fall" a falling one.
constexpr MopArgKeyword LCAMOP_EDGES[] = {
    {"rise", "rising edge", 1},
    {"fall", "falling edge", 0},
};
constexpr MopArgDescriptor LCAMOP_EDGE = MOP_KEYWORD_LIST("edge", LCAMOP_EDGES);

// These short aliases keep the table columns aligned. In the table, the leading number is each
// node's depth, matching its indentation. The same handler on several argument nodes of one chain
// lets a line end at any of them, as with "scanline read 3" and "scanline read 3 16".
constexpr u8 DEV = MOP_ACCESS_DEVELOPER;
constexpr u8 EXP = MOP_ACCESS_EXPERT;
constexpr u8 FLD = MOP_ACCESS_FIELD;

// clang-format off
constexpr MopCmdNode LCAMOP_Commands[] = {
    MOP_KEY(1, "lca", EXP, LCAMOP_Lca, "Xilinx version information"),
    MOP_KEY(2,   "irq", DEV, LCAMOP_Irq, "Xilinx interrupt usage statistics"),
    MOP_KEY(3,     "reset", DEV, LCAMOP_IrqReset, "Clear Xilinx interrupt usage stats"),
    MOP_KEY(2,   "load", DEV, LCAMOP_Load, "Load Xilinx image"),
    MOP_KEY(2,   "fwdbg", DEV, LCAMOP_FirmwareDebug, "Show value of debug register"),
    MOP_ARG(3,     "value", MOP_HEXADECIMAL_16, DEV, LCAMOP_FirmwareDebug, "Register value"),
    MOP_KEY(2,   "trace", DEV, nullptr, "Enable or disable LCA datapath tracing"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, DEV, LCAMOP_TraceEnable, "enable or disable"),
    MOP_KEY(3,     "dump", DEV, LCAMOP_TraceDump, "Display datapath trace information"),
    MOP_KEY(2,   "bstrace", DEV, nullptr, "Enable or disable LCA datapath tracing"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, DEV, LCAMOP_BlankTraceEnable, "enable or disable"),
    MOP_KEY(3,     "dump", DEV, LCAMOP_BlankTraceDump, "Display datapath trace information"),
    MOP_KEY(1, "tsp", EXP, LCAMOP_Tsp, "Display TSP status for all TSP's"),
    MOP_ARG(2,   "channel", MOP_UNSIGNED_16, EXP, LCAMOP_TspChannel, "Tsp channel"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, EXP, LCAMOP_TspChannelEnable, "enable or disable"),
    MOP_KEY(3,     "clear", EXP, LCAMOP_TspChannelClear, "Clear error status for a given TSP"),
    MOP_KEY(2,   "scanlines", EXP, nullptr, "Set the target scanline value for TSP processing."),
    MOP_ARG(3,     "number", MOP_UNSIGNED_INTEGER, EXP, LCAMOP_TspScanlines, "number of scanlines"),
    MOP_KEY(2,   "start", EXP, LCAMOP_TspStart, "Start TSP data transfer"),
    MOP_KEY(2,   "pesel", EXP, nullptr, "Set the TSP pesel bit"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, EXP, LCAMOP_TspPeSel, "enable or disable"),
    MOP_KEY(2,   "test", EXP, LCAMOP_TspTest, "Do TSP transfer with previous/default params"),
    MOP_ARG(3,     "subscan", MOP_UNSIGNED_INTEGER, EXP, nullptr, "number of scanlines", MOP_OPTIONAL),
    MOP_ARG(4,       "tsps", MOP_UNSIGNED_INTEGER, EXP, nullptr, "Tsp enable bit flags: 0|1|2|3", MOP_OPTIONAL),
    MOP_ARG(5,         "mainscan", MOP_UNSIGNED_INTEGER, EXP, LCAMOP_TspTest, "Mainscan pixel height"),
    MOP_KEY(1, "latch", EXP, LCAMOP_Latch, "Display status for all latches"),
    MOP_ARG(2,   "number", MOP_UNSIGNED_16, EXP, LCAMOP_Latch, "latch number"),
    MOP_ARG(3,     "state", MOP_ENABLE_DISABLE, EXP, LCAMOP_LatchEnable, "enable or disable"),
    MOP_KEY(3,     "setup", EXP, nullptr, "Setup a specific latch"),
    MOP_ARG(4,       "sensor", MOP_UNSIGNED_16, EXP, nullptr, "sensor number"),
    MOP_ARG(5,         "edge", LCAMOP_EDGE, EXP, LCAMOP_LatchSetup, "rising or falling edge"),
    MOP_KEY(1, "list", FLD, nullptr, "Display system information listings"),
    MOP_KEY(2,   "ovwr", FLD, LCAMOP_OvwrUnsupported, "List available patterns"),
    MOP_KEY(1, "ovwr", FLD, LCAMOP_OvwrUnsupported, "Overwriting support"),
    MOP_KEY(2,   "list", FLD, LCAMOP_OvwrUnsupported, "List available patterns"),
    MOP_KEY(2,   "load", DEV, nullptr, "Load specific pattern into SDRAM"),
    MOP_ARG(3,     "pattern", MOP_UNSIGNED_INTEGER, DEV, LCAMOP_OvwrUnsupported, "Pattern ID"),
    MOP_KEY(2,   "verify", EXP, LCAMOP_OvwrUnsupported, "Verify loaded pattern"),
    MOP_KEY(2,   "dump", DEV, nullptr, "Display pattern information"),
    MOP_ARG(3,     "pattern", MOP_UNSIGNED_INTEGER, DEV, LCAMOP_OvwrUnsupported, "Pattern ID"),
    MOP_KEY(2,   "mask", DEV, nullptr, "Set the mask pointer registers"),
    MOP_KEY(3,     "start", DEV, LCAMOP_MaskStart, "Display the Mask Start register"),
    MOP_ARG(4,       "value", MOP_HEXADECIMAL_16, DEV, LCAMOP_MaskStart, "register value"),
    MOP_KEY(3,     "end", DEV, LCAMOP_MaskEnd, "Display the Mask End register"),
    MOP_ARG(4,       "value", MOP_HEXADECIMAL_16, DEV, LCAMOP_MaskEnd, "register value"),
    MOP_KEY(3,     "loc", DEV, LCAMOP_MaskLocation, "Display the mask Location register"),
    MOP_ARG(4,       "value", MOP_HEXADECIMAL_16, DEV, LCAMOP_MaskLocation, "register value"),
    MOP_ARG(2,   "state", MOP_ENABLE_DISABLE, DEV, LCAMOP_OvwrUnsupported, "enable or disable"),
    MOP_KEY(1, "scanline", EXP, nullptr, "Outputs scanline data"),
    MOP_KEY(2,   "read", EXP, nullptr, "scanline"),
    MOP_ARG(3,     "scanlinenum", MOP_UNSIGNED_INTEGER, EXP, LCAMOP_ScanlineRead, "scanline number"),
    MOP_ARG(4,       "offset", MOP_UNSIGNED_INTEGER, EXP, LCAMOP_ScanlineRead, "word offset"),
    MOP_ARG(5,         "numwords", MOP_UNSIGNED_INTEGER, EXP, LCAMOP_ScanlineRead, "number of words", MOP_OPTIONAL),
    MOP_KEY(2,   "write", EXP, nullptr, "scanline"),
    MOP_ARG(3,     "scanlinenum", MOP_UNSIGNED_INTEGER, EXP, nullptr, "scanline number"),
    MOP_ARG(4,       "offset", MOP_UNSIGNED_INTEGER, EXP, nullptr, "word offset"),
    MOP_ARG(5,         "data", MOP_HEXADECIMAL_16, EXP, LCAMOP_ScanlineWrite, "number of words"),
};
// clang-format on
static_assert(sizeof LCAMOP_Commands / sizeof LCAMOP_Commands[0] == 57);

} // namespace

void LCAMOP_Initialize() {
    // Passes the table size in bytes, not its element count. The static_assert above pins the
    // count at 57.
    MOP_NodesRegister(LCAMOP_Commands, sizeof LCAMOP_Commands);
}
