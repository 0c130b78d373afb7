// Data path control: the task, the transfer from start through the padding
// fills and the swath count to its end, the two data sources, retraces,
// health reports, image metrics and the API that talks to the task.

#include <algorithm>
#include <cstring>

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/hlt/hlt.h"
#include "framework/mon/mon.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/vbs/vbs.h"
#include "plot/dpc/dpc.h"
#include "plot/dpc/dpc_private.h"

namespace {

// Runs the data path task, which handles every command from DPC_Task's queue, and the API that
// sends those commands. Callers use DPCCORE_Request, which sends a message and waits on the answer
// queue under a semaphore. A transfer start checks the record, works out the orthogonal padding,
// pre-pad and swath total, fills the pre-padding through the TPG, and then starts either the SCSI
// or the TSP source through `g_dpc.ops` or a TPG test pattern. A data end message starts the end
// padding fill. The swath interrupt counts swaths until `swath_total`, then activates a HISR;
// SWATHS_DONE then calls the caller's completion callback. A one-tick update timer, re-armed after
// each update, and a retrace timer that toggles the datapath pause run alongside, all sharing the
// `g_dpc` state.
void DPCCORE_HealthNoop() {}

// Turns a command into its answer and sends it to the command's reply queue:
// state 1 with the swath total when `with_value`, or the error `code`.
void DPCCORE_Answer(MsgRecord* msg, u16 code, bool with_value = false, u32 value = 0) {
    NU_QUEUE* reply = nullptr;
    u16 cmd_code = 0;
    MSG_ReplyQueueGet(msg, &reply);
    MSG_CmdCodeGet(msg, &cmd_code);
    // A command sent with no reply queue is only released.
    if (reply == nullptr) {
        MSG_Release(msg);
        return;
    }
    if (code != 0) {
        MSG_ErrorSetup(msg, code, 0);
    } else if (with_value) {
        MSG_StateSetup(msg, 1, 0, 1, P_INTEGER, value);
    } else {
        MSG_StateSetup(msg, 1, 0, 0);
    }
    // The command code is read before the setup and set again after it, so the answer carries the
    // code of the command it answers.
    MSG_CmdCodeSet(msg, cmd_code);
    MSG_Send(msg, reply);
}

void DPCCORE_OcctReset() {
    LCA_OcctReset();
    LCA_DatapathOptionSet(7, false);
}

// Output pixels per stroke. For example, 192 pixels at level 1 with 8 extra lines and a duplicate
// of 2 gives (96 − 8) / 2 = 44. DPCCORE_RecordCheck refuses records that would make this zero.
u16 DPCCORE_StrokeOutput(const DPC_TransferRecord& r) {
    return static_cast<u16>(((r.PixelsPerStroke / (r.OverwritingLevel + 1)) - r.ExtraScanLines) /
                            r.SubscanDuplicate);
}

void DPCCORE_TransferReset() {
    DPC_TransferRecord& r = g_dpc.record;
    g_dpc.end_padding = 0;
    g_dpc.swath_total = 0;
    g_dpc.scsi_unexpected = 0;
    // Here the extra lines are taken off after dividing by the duplicate, unlike
    // DPCCORE_StrokeOutput. A negative result counts as 0. For the console's test record, 192
    // lines × 43200 / 8 gives 1,036,800 bytes per swath.
    const s64 lines_per_swath =
        static_cast<s64>((r.PixelsPerStroke / (r.OverwritingLevel + 1)) / r.SubscanDuplicate) -
        r.ExtraScanLines;
    g_dpc.bytes_per_swath =
        static_cast<u32>(std::max<s64>(lines_per_swath, 0) * r.MainScanLength / 8);
    LCA_ControlRegistersReset();
    LCA_DatapathOptionSet(3, r.DatapathOption3 != 0);
    // The console's retrace setting overrides whatever the record asked for.
    if (g_dpc.retrace_enable != 0) {
        r.RetraceTest = 1;
        r.RetraceDelay = g_dpc.retrace_delay;
    }
    DPCCORE_RetraceSetup(r.RetraceTest, r.RetraceDelay);
}

void DPCCORE_PatternProgress(u32 percent, uword) {
    VBS_Printf(DPC_VBS_EXPERT, "Pattern Load Progress = %3u%%\n", percent);
    // Long pattern loads keep the health report going from their progress callback.
    DPCCORE_HealthReport();
}

void DPCCORE_OcctPrint(const DPC_TransferRecord& r) {
    VBS_Printf(DPC_VBS_SERVICE, "OCCT done with the following parameters:\n");
    VBS_Printf(DPC_VBS_SERVICE, "  Input Subscan Resolution = %u DPI\n",
               static_cast<u32>(r.InputSubscanResolution));
    VBS_Printf(DPC_VBS_SERVICE, " Input Mainscan Resolution = %u DPI\n",
               static_cast<u32>(r.InputMainscanResolution));
    VBS_Printf(DPC_VBS_SERVICE, "           PixelsPerStroke = %u\n",
               static_cast<u32>(r.PixelsPerStroke));
    VBS_Printf(DPC_VBS_SERVICE, "            MainScanLength = %lu pixels\n",
               static_cast<unsigned long>(r.MainScanLength));
    VBS_Printf(DPC_VBS_EXPERT, "       Register Pre-Load = %sabled\n",
               r.RegisterPreload != 0 ? "En" : "Dis");
    VBS_Printf(DPC_VBS_EXPERT, "          Data Inversion = %sabled\n",
               g_dpc.inversion != 0 ? "En" : "Dis");
    VBS_Printf(DPC_VBS_EXPERT, "Output Pixels Per Stroke  = %u\n",
               static_cast<u32>(g_dpc.output_pixels_per_stroke));
    VBS_Printf(DPC_VBS_EXPERT, "          Extra Scanlines = %u\n",
               static_cast<u32>(r.ExtraScanLines));
    if (r.RetraceTest != 0) {
        VBS_Printf(DPC_VBS_EXPERT, "      Retrace Testing is = %sabled\n", "En");
        VBS_Printf(DPC_VBS_EXPERT, "           Retrace Delay = %lu ticks out of every %lu\n",
                   static_cast<unsigned long>(r.RetraceDelay),
                   static_cast<unsigned long>(DPC_RETRACE_PERIOD));
    }
    VBS_Printf(DPC_VBS_EXPERT, "       Main scan length checking is = %sabled\n",
               r.MainScanCheckDisable != 0 ? "Dis" : "En");
}

// A blank fill, or a solid one when inverted.
u16 DPCCORE_PadPattern(bool inverted) {
    return inverted ? 12 : 5;
}

u16 DPCCORE_PrePadFill(const DPC_TransferRecord& r, u32 n) {
    // The sum is taken in 64 bits so that three 32-bit counts cannot wrap. A zero total fills
    // nothing and returns success.
    const u64 total = static_cast<u64>(r.LeadingNullScanLines) + n + r.PrePadScanLines;
    if (total == 0) {
        return 0;
    }
    u16 ring = 0;
    u16 start = 0;
    u16 words = 0;
    LCA_StripeStatusGet(&ring, &start, &words);
    // The stripe ring must be strictly larger than the padding: a ring of 100 with 100 lines to
    // pad is refused.
    if (ring <= total) {
        return DPC_ERR_PADDING_LIMIT;
    }
    // The leading null lines use the pad pattern set by inversion XOR strip. The remaining lines
    // use InvertB unless PrePadInvertSelect or strip is set, and in that case they use the same
    // choice as the leading lines.
    const bool first = (g_dpc.inversion != 0) != (g_dpc.strip != 0);
    u16 code = DPCTPG_Initialize(DPCCORE_PadPattern(first), r.PixelsPerStroke);
    if (code == 0) {
        code = DPCTPG_Fill(r.LeadingNullScanLines, true);
    }
    if (code != 0) {
        return code;
    }
    const bool second = r.PrePadInvertSelect == 0 && g_dpc.strip == 0 ? r.InvertB != 0 : first;
    code = DPCTPG_Initialize(DPCCORE_PadPattern(second), r.PixelsPerStroke);
    if (code == 0) {
        code = DPCTPG_Fill(n + r.PrePadScanLines, true);
    }
    return code;
}

// Steps 3 to 14 of a transfer start; the answer's code, and the swath total.
u16 DPCCORE_StartSteps(u16 pattern) {
    DPC_TransferRecord& r = g_dpc.record;
    // Checked before DPCCORE_RecordCheck; the length check can be switched off, but the stroke
    // check cannot.
    if (r.MainScanCheckDisable == 0 && r.MainScanLength % 32 != 0) {
        return DPC_ERR_MAINSCAN_MULTIPLE;
    }
    if (r.PixelsPerStroke % 8 != 0) {
        return DPC_ERR_STROKE_MULTIPLE;
    }
    g_dpc.ops = r.TspChannels == 0 ? &DPCCORE_SCSI_OPS : &DPCCORE_TSP_OPS;
    g_dpc.inversion = static_cast<u8>((r.InvertA != 0) != (r.InvertB != 0));
    // The console override replaces the record's overwriting pattern and takes its level from the
    // pattern's own info.
    if (g_dpc.override_pattern != 0) {
        VBS_Printf(DPC_VBS_EXPERT, "Overwriting overridden to use pattern %d\n",
                   static_cast<int>(g_dpc.override_pattern));
        const LcaPatRecord* pattern_record = nullptr;
        u16 level = 0;
        LCAPAT_PatternFind(g_dpc.override_pattern, &pattern_record);
        LCAPAT_PatternInfoGet(pattern_record, nullptr, nullptr, nullptr, &level);
        r.OverwritingPattern = g_dpc.override_pattern;
        r.OverwritingLevel = level;
    }
    // The workstation's image parameters are checked before anything divides
    // by them.
    u16 code = DPCCORE_RecordCheck(&r);
    if (code != 0) {
        return code;
    }
    DPCCORE_TransferReset();

    // DPCCORE_RecordCheck has already made PixelsPerStroke / (level + 1) larger than
    // ExtraScanLines, so this divisor is positive.
    const u32 divisor = static_cast<u32>(r.PixelsPerStroke - r.ExtraScanLines);
    u32 pad_lines = 0;
    s32 count = 0;
    s32 orthog = 0;
    code = DPCCORE_OrthoPadCompute(&r, &pad_lines, &count, &orthog);
    if (code != 0) {
        return code;
    }
    g_dpc.pad_lines = pad_lines;
    g_dpc.data_lines = r.LeadScanLines + pad_lines;
    // A provisional total that stays in place until the real count is worked out below.
    g_dpc.swath_total = r.LeadScanLines != 0 ? 3 : 2;

    code = DPCCORE_TransferValidate(&r, orthog);
    if (code == 0 && r.OverwritingPattern != 0) {
        code = LCAPAT_PatternLoad(r.OverwritingPattern, g_dpc.datapath_constant,
                                  DPCCORE_PatternProgress, 0);
        VBS_Printf(DPC_VBS_EXPERT, "Overwriting pattern %u loaded (%.4u)\n",
                   static_cast<u32>(r.OverwritingPattern), static_cast<u32>(code));
    }
    if (code == 0) {
        LCA_DataInversionSet(g_dpc.inversion != 0);
        DPCCORE_OcctReset();
        // With register preload, the stripe registers are loaded twice, and stripe_swaths goes up
        // by one before each swath count update.
        if (r.RegisterPreload != 0) {
            LCA_StripeRegistersLoad(true);
            LCA_TpgScanWordsSet(r.MainScanLength);
            LCA_PreloadStrobe();
            LCA_SwathCountUpdate(++g_dpc.stripe_swaths);
            LCA_StripeRegistersLoad(false);
            LCA_SwathCountUpdate(++g_dpc.stripe_swaths);
        }
    }
    // Cleared on failure as well as on success.
    g_dpc.tpg_interrupts = 0;
    if (code != 0) {
        return code;
    }

    DPCCORE_OcctPrint(r);
    code = DPCCORE_PrePadFill(r, r.LeadScanLines + pad_lines);
    if (code != 0) {
        return code;
    }
    g_dpc.data_lines = r.DataScanLines;
    // Rounds the stroke up so the data ends on a stroke boundary, with a whole extra stroke when
    // there is no remainder. For the console record, (0 + 192 + 2800) % 192 = 112, giving 192 −
    // 112 = 80 padded lines and a total of 2880 plus any ortho pad lines.
    g_dpc.padded_lines =
        r.PixelsPerStroke -
        static_cast<u32>((static_cast<u64>(r.LeadScanLines) + r.PixelsPerStroke + r.DataScanLines) %
                         divisor);
    u64 total = static_cast<u64>(r.LeadScanLines) + g_dpc.padded_lines + r.DataScanLines;
    if (r.NoOrthoPad == 0) {
        total += pad_lines;
    }
    // A total that does not fit the 16-bit swath count is refused rather
    // than cut.
    const u64 swaths = total / g_dpc.output_pixels_per_stroke;
    if (swaths > 0xFFFF) {
        return DPC_ERR_PADDING_LIMIT;
    }
    g_dpc.swath_total = static_cast<u32>(swaths);
    VBS_Printf(DPC_VBS_EXPERT, "DataScanLines = %lu, PaddedLines = %lu, TotalCount = %u\n",
               static_cast<unsigned long>(g_dpc.data_lines),
               static_cast<unsigned long>(g_dpc.padded_lines), static_cast<u32>(total));

    // A nonzero source starts SCSI or TSP through the ops table. Otherwise the TPG writes the data
    // lines from the test pattern.
    if (g_dpc.source != 0) {
        return g_dpc.ops->start(&r);
    }
    code = DPCTPG_Initialize(pattern, r.PixelsPerStroke);
    if (code == 0) {
        code = DPCTPG_Fill(r.DataScanLines, false);
    }
    return code;
}

void DPCCORE_TransferStart(MsgRecord* msg) {
    if (g_dpc.in_progress != 0) {
        DPCCORE_Answer(msg, DPC_ERR_IN_PROGRESS);
        return;
    }
    uword completion = 0;
    uword pattern = 0;
    uword source = 0;
    uword record = 0;
    MSG_CmdParamGet(msg, 0, &completion);
    MSG_CmdParamGet(msg, 1, &pattern);
    MSG_CmdParamGet(msg, 2, &source);
    MSG_CmdParamGet(msg, 3, &record);
    // The record is copied, so the caller's record is needed only until this command is answered.
    // With no record, the zeroed copy passes the length and stroke multiple checks and then fails
    // DPCCORE_RecordCheck on its zero resolution.
    g_dpc.completion = reinterpret_cast<DpcCompletion>(completion);
    if (record != 0) {
        std::memcpy(&g_dpc.record, reinterpret_cast<const void*>(record),
                    sizeof(DPC_TransferRecord));
    } else {
        std::memset(&g_dpc.record, 0, sizeof(DPC_TransferRecord));
    }
    g_dpc.source = static_cast<u8>(source != 0 ? 1 : 0);

    const u16 code = DPCCORE_StartSteps(static_cast<u16>(pattern));
    if (code != 0) {
        DPCCORE_Answer(msg, code);
        return;
    }
    // The transfer counts as running only once every start step has succeeded.
    g_dpc.in_progress = 1;
    DPCCORE_Answer(msg, 0, true, g_dpc.swath_total);
}

void DPCCORE_Complete(u16 code) {
    if (g_dpc.completion != nullptr) {
        g_dpc.completion(code);
    }
}

// Both TPG done and data end arrive here. For an external source the end check, such as the SCSI
// byte count, comes first. On success the end padding fill is started, and completion waits for
// SWATHS_DONE.
void DPCCORE_DataEnd(MsgRecord* msg) {
    MSG_Release(msg);
    if (g_dpc.in_progress == 0) {
        return;
    }
    const DPC_TransferRecord& r = g_dpc.record;
    u16 code = 0;
    if (g_dpc.source != 0) {
        code = g_dpc.ops->end_check();
    }
    if (code == 0) {
        // EndPadInvertSelect picks between InvertB XOR strip and the record inversion XOR strip.
        const bool inverted = r.EndPadInvertSelect == 0
                                  ? (g_dpc.strip != 0) != (r.InvertB != 0)
                                  : (g_dpc.inversion != 0) != (g_dpc.strip != 0);
        code = DPCTPG_Initialize(DPCCORE_PadPattern(inverted), r.PixelsPerStroke);
        if (code == 0) {
            // Records that end padding has begun; DPCCORE_SwathsDone reports success only after
            // this is set.
            g_dpc.end_padding = 1;
            // For example, with no ortho pad or post-pad lines, the console record's 80 padded
            // lines give 0 + 384 + 0 + 80 = 464 scan lines; the sum is capped to fit 32 bits.
            const u64 scans = static_cast<u64>(g_dpc.pad_lines) + 2u * r.PixelsPerStroke +
                              r.PostPadScanLines + g_dpc.padded_lines;
            DPCTPG_Fill(static_cast<u32>(std::min<u64>(scans, 0xFFFFFFFFu)), false);
            return;
        }
    }
    DPCCORE_Complete(code);
}

void DPCCORE_PaddingDone(MsgRecord* msg) {
    const u16 level = NUC_InterruptsDisable();
    // A mask modify with a zero set word clears the given bit, so both the TPG and swath
    // interrupts are masked here and the pending TPG one is acknowledged.
    LCA_IrqMaskModify(static_cast<u16>(~DPC_IRQ_TPG), 0);
    LCA_IrqAcknowledge(DPC_IRQ_TPG);
    LCA_IrqMaskModify(static_cast<u16>(~DPC_IRQ_SWATH), 0);
    NUC_InterruptsRestore(level);
    MSG_Release(msg);
}

void DPCCORE_TransferEnd(MsgRecord* msg) {
    const u16 level = NUC_InterruptsDisable();
    // The interrupts are masked before the in-progress check, so they are silenced even when the
    // answer is an error. The completion callback is not called on this path.
    LCA_IrqAcknowledge(DPC_IRQ_TPG);
    LCA_IrqMaskModify(static_cast<u16>(~(DPC_IRQ_TPG | DPC_IRQ_SWATH)), 0);
    NUC_InterruptsRestore(level);
    if (g_dpc.in_progress == 0) {
        DPCCORE_Answer(msg, DPC_ERR_NOT_IN_PROGRESS);
        return;
    }
    if (g_dpc.source != 0) {
        g_dpc.ops->stop();
    }
    DPCCORE_OcctReset();
    g_dpc.in_progress = 0;
    DPCCORE_Answer(msg, 0);
}

void DPCCORE_SwathsDone(MsgRecord* msg) {
    MSG_Release(msg);
    if (g_dpc.source != 0) {
        g_dpc.ops->halt();
    }
    // Reaching the swath total before end padding has begun means the source gave more lines than
    // planned.
    DPCCORE_Complete(g_dpc.end_padding != 0 ? 0 : DPC_ERR_TOO_MUCH_DATA);
}

void DPCCORE_SourceUpdate(MsgRecord* msg) {
    DPCCORE_HealthReport();
    g_dpc.ops->update();
    MSG_Release(msg);
    // The timer is one-shot, and re-arming it only after each update means updates cannot pile up
    // while the task is busy.
    DPCCORE_UpdateTimerArm();
}

// A source that reports its end of data with an error code fails the
// transfer with that code.
void DPCCORE_DataEndFailed(u16 code) {
    if (g_dpc.in_progress != 0) {
        DPCCORE_Complete(code);
    }
}

// ---- Sources ----------------------------------------------------------------------------------

u16 DPCCORE_ScsiStart(const DPC_TransferRecord* record) {
    LCA_InputModeSet(record->InputMode);
    LCA_InputSourceSet(record->InputSource);
    return DPCSCSI_Start();
}

// The workstation's byte count must give at least the data lines: a short
// image fails; a longer one still ends normally.
u16 DPCCORE_ScsiEnd() {
    DPCSCSI_Stop();
    const u32 bytes = DPCSCSI_ByteTotalGet();
    VBS_Printf(DPC_VBS_CUSTOMER, "Total image data bytes received from workstation = %lu\n",
               static_cast<unsigned long>(bytes));
    // Each line's bits are the main scan length less 8 bits per input source unit, read from
    // g_tpg_record. For example, at 43200 bits and input source 0, 15,120,000 bytes give 2800
    // lines. A line width of zero or less counts as 0 lines.
    const s64 line_bits = static_cast<s64>(g_tpg_record.MainScanLength) -
                          8 * static_cast<s64>(g_tpg_record.InputSource);
    const u64 lines = line_bits > 0 ? static_cast<u64>(bytes) * 8 / static_cast<u64>(line_bits) : 0;
    if (lines != g_dpc.data_lines) {
        VBS_Printf(DPC_VBS_CUSTOMER, "Expected %lu scanlines from workstation\n",
                   static_cast<unsigned long>(g_dpc.data_lines));
    }
    return lines < g_dpc.data_lines ? DPC_ERR_TOO_LITTLE_DATA : 0;
}

u16 DPCCORE_ScsiUpdate() {
    scsi_update();
    return 0;
}

void DPCCORE_TspChannelsOff() {
    g_dpc.tsp_active = 0;
    // Switches off processors 0 and 1 whatever TspChannels selects.
    ProcessorEnableSet(0, false);
    ProcessorEnableSet(1, false);
}

u16 F_OnTSPStart(const DPC_TransferRecord* record) {
    VBS_Printf(DPC_VBS_EXPERT, "F_OnTSPStart called: %lu scanlines\n",
               static_cast<unsigned long>(record->DataScanLines));
    u16 code = 0;
    // Bit n of TspChannels selects channel n. The loop stops at the first failure or missing
    // processor, and channels are enabled only after the scanline count is set.
    for (u16 channel = 0; channel < LCA_TSP_PROCESSORS && code == 0; ++channel) {
        if ((record->TspChannels & (1u << channel)) == 0) {
            continue;
        }
        bool detected = false;
        code = ProcessorDetect(channel, &detected);
        if (code == 0 && !detected) {
            code = DPC_ERR_CHANNEL_MISSING;
        }
    }
    if (code == 0) {
        code = LCA_TspScanlinesSet(record->DataScanLines);
    }
    for (u16 channel = 0; channel < LCA_TSP_PROCESSORS && code == 0; ++channel) {
        if ((record->TspChannels & (1u << channel)) != 0) {
            ProcessorErrorFlagClear(channel);
            ProcessorEnableSet(channel, true);
        }
    }
    if (code == 0) {
        code = LCA_TspStart();
    }
    if (code == 0) {
        VBS_Printf(DPC_VBS_EXPERT, "F_OnTSPStart successful\n");
        // tsp_active is set only on success; it is what lets DPCCORE_TspUpdate watch the line
        // count.
        g_dpc.tsp_active = 1;
    } else {
        VBS_Printf(DPC_VBS_EXPERT, "F_OnTSPStart FAILED: Error = %.4u", static_cast<u32>(code));
    }
    return code;
}

u16 DPCCORE_TspEnd() {
    u32 lines = 0;
    const u16 code = LCA_TspScanlineCountGet(&lines);
    if (code == 0) {
        VBS_Printf(DPC_VBS_CUSTOMER, "Total TSP scanlines received from workstation = %lu\n",
                   static_cast<unsigned long>(lines));
        // A line count that differs from the data lines is only a warning; the code comes from
        // reading the count.
        if (lines != g_dpc.data_lines) {
            VBS_Printf(DPC_VBS_CUSTOMER, "WARNING: Expected %lu scanlines from workstation\n",
                       static_cast<unsigned long>(g_dpc.data_lines));
        }
    }
    for (u16 channel = 0; channel < LCA_TSP_PROCESSORS; ++channel) {
        if ((g_dpc.record.TspChannels & (1u << channel)) == 0) {
            continue;
        }
        u16 flags = 0;
        ProcessorErrorFlagGet(channel, &flags);
        if (flags != 0) {
            VBS_Printf(DPC_VBS_EXPERT,
                       channel == 0 ? "TSP 0 Transmission Errors detected: %.4X\n"
                                    : "TSP 1 Transmission Errors detected: %.4X\n",
                       static_cast<u32>(flags));
        }
    }
    DPCCORE_TspChannelsOff();
    return code;
}

u16 DPCCORE_TspStop() {
    DPCCORE_TspChannelsOff();
    u16 code = 0;
    for (u16 channel = 0; channel < LCA_TSP_PROCESSORS; ++channel) {
        if ((g_dpc.record.TspChannels & (1u << channel)) == 0) {
            continue;
        }
        u16 flags = 0;
        // The code returned is that of the last selected channel read.
        code = ProcessorErrorFlagGet(channel, &flags);
        if (flags != 0) {
            VBS_Printf(DPC_VBS_SERVICE,
                       channel == 0
                           ? "WARNING: TSP 1 Packet error(s) detected in data transfer (%.4x)\n"
                           : "WARNING: TSP 2 Packet error(s) detected in data transfer (%.4x)\n",
                       static_cast<u32>(flags));
        }
    }
    return code;
}

u16 DPCCORE_TspHalt() {
    DPCCORE_TspChannelsOff();
    return 0;
}

u16 DPCCORE_TspUpdate() {
    if (g_dpc.tsp_active == 0) {
        return 0;
    }
    u32 lines = 0;
    // Polled on every update tick. tsp_active is cleared before posting, so data end is posted
    // once per transfer.
    if (LCA_TspScanlineCountGet(&lines) == 0 && lines >= g_dpc.data_lines) {
        g_dpc.tsp_active = 0;
        DPCCORE_DataEndPost(0);
    }
    return 0;
}

// Waits for the task's answer to `sent`. An answer to an earlier call that
// ran out of time is not this call's answer: it is released and the wait
// goes on.
u16 DPCCORE_AnswerWait(const MsgRecord* sent, u32* value) {
    const UNSIGNED started = NU_Retrieve_Clock();
    for (;;) {
        // Differences of unsigned clock values stay right across a clock wrap, and each receive
        // waits only for the time still left.
        const UNSIGNED waited = NU_Retrieve_Clock() - started;
        if (waited >= static_cast<UNSIGNED>(DPC_RESPONSE_TICKS)) {
            return MSG_ERR_RESPONSE_TIMEOUT;
        }
        MsgRecord* answer = nullptr;
        if (MSG_ReceiveAny(&answer, &g_dpc_objects.rsp_queue, 0,
                           static_cast<s32>(DPC_RESPONSE_TICKS - waited)) != 0) {
            return MSG_ERR_RESPONSE_TIMEOUT;
        }
        // DPCCORE_Answer sends back the very record it was sent, which is why the answer is
        // matched by pointer.
        if (answer != sent) {
            MSG_Release(answer);
            continue;
        }
        u16 type = 0;
        MSG_TypeGet(answer, &type);
        u16 code = 0;
        if (type == MSG_TYPE_ERROR) {
            code = answer->body.error.code;
        } else if (value != nullptr) {
            uword word = 0;
            MSG_StateParamGet(answer, 0, &word);
            *value = static_cast<u32>(word);
        }
        MSG_Release(answer);
        return code;
    }
}

} // namespace

// Entries in the order start, end check, stop, halt and update, as the task calls them through
// `g_dpc.ops`.
const DPC_SourceOps DPCCORE_SCSI_OPS = {
    DPCCORE_ScsiStart, DPCCORE_ScsiEnd, DPCSCSI_Stop, DPCSCSI_Halt, DPCCORE_ScsiUpdate,
};

const DPC_SourceOps DPCCORE_TSP_OPS = {
    F_OnTSPStart, DPCCORE_TspEnd, DPCCORE_TspStop, DPCCORE_TspHalt, DPCCORE_TspUpdate,
};

// ---- Task -------------------------------------------------------------------------------------

void DPC_Task(UNSIGNED, VOID*) {
    // The datapath constant is read before any command, since pattern loads during a transfer
    // start use it.
    LCA_DatapathConstantGet(&g_dpc.datapath_constant);
    DPCCORE_UpdateTimerArm();
    DPCSCSI_Initialize(1);
    HLT_SubsystemRegister(DPC_SUBSYSTEM_ID, 0, DPC_FILL_TICKS, DPCCORE_HealthNoop);
    g_dpc.last_health = static_cast<u32>(NU_Retrieve_Clock());
    DPCTPG_TableSelect();

    for (;;) {
        MsgRecord* cmd = nullptr;
        MsgRecord* answer = nullptr;
        if (MSG_CheckForCmd(&cmd, &answer, &g_dpc_objects.cmd_queue, DPC_SUBSYSTEM_ID, -1) != 0) {
            MON_Printf("Error from waiting for msg\n");
            continue;
        }
        // Error-type messages posted by DPCCORE_DataEndPost arrive here as answers. The error code
        // is read before the release, and only a data end error fails the transfer.
        if (answer != nullptr) {
            u16 code = 0;
            u16 type = 0;
            MSG_CmdCodeGet(answer, &code);
            MSG_TypeGet(answer, &type);
            VBS_Printf(DPC_VBS_EXPERT, "Rsp Msg detected: %u\n", static_cast<u32>(code));
            const u16 error = answer->body.error.code;
            MSG_Release(answer);
            if (type == MSG_TYPE_ERROR && code == DPC_MSG_DATA_END) {
                DPCCORE_DataEndFailed(error);
            }
            continue;
        }
        if (cmd == nullptr) {
            MON_Printf("Unknown Msg type!!! \n");
            continue;
        }
        u16 code = 0;
        MSG_CmdCodeGet(cmd, &code);
        // The update message arrives every tick, so it is left out of the trace.
        if (g_dpc.msg_trace != 0 && code != DPC_MSG_SCSI_UPDATE) {
            VBS_Printf(DPC_VBS_EXPERT, "Cmd Msg detected: %u\n", static_cast<u32>(code));
        }
        switch (code) {
        case DPC_MSG_TRANSFER_START:
            DPCCORE_TransferStart(cmd);
            break;
        case DPC_MSG_TPG_DONE:
        case DPC_MSG_DATA_END:
            DPCCORE_DataEnd(cmd);
            break;
        case DPC_MSG_PADDING_DONE:
            DPCCORE_PaddingDone(cmd);
            break;
        case DPC_MSG_TRANSFER_END:
            DPCCORE_TransferEnd(cmd);
            break;
        case DPC_MSG_MEMORY_TEST:
            DPCCORE_MemoryTest(cmd);
            break;
        case DPC_MSG_SCSI_UPDATE:
            DPCCORE_SourceUpdate(cmd);
            break;
        case DPC_MSG_SWATHS_DONE:
            DPCCORE_SwathsDone(cmd);
            break;
        default:
            MSG_Dump(cmd);
            DPCCORE_Answer(cmd, DPC_ERR_UNKNOWN_COMMAND);
            break;
        }
    }
}

// ---- Timers, interrupts and HISRs ------------------------------------------------------------

void DPCCORE_HealthReport() {
    const u32 now = static_cast<u32>(NU_Retrieve_Clock());
    // A report goes out at most once per DPC_HEALTH_PERIOD; unsigned subtraction keeps this right
    // across a clock wrap.
    if (now - g_dpc.last_health > DPC_HEALTH_PERIOD) {
        HLT_SubsystemReport(DPC_SUBSYSTEM_ID, 0);
        g_dpc.last_health = now;
    }
}

void DPCCORE_UpdateTimerArm() {
    NU_Control_Timer(&g_dpc_objects.update_timer, NU_DISABLE_TIMER);
    // Fires once, one tick from now; DPCCORE_SourceUpdate arms it again.
    const STATUS status =
        NU_Reset_Timer(&g_dpc_objects.update_timer, DPCCORE_UpdateTimer, 1, 0, NU_ENABLE_TIMER);
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
}

namespace {

// Used from timer and HISR context, so it never waits: with no free message or a full queue the
// post is dropped.
void DPCCORE_Post(u16 code) {
    MsgRecord* msg = nullptr;
    if (MSG_Request(&msg) != 0) {
        return;
    }
    MSG_CmdSetup(msg, code, nullptr, 0, 0);
    if (MSG_SendNoWait(msg, &g_dpc_objects.cmd_queue) != 0) {
        MSG_Release(msg);
    }
}

} // namespace

void DPCCORE_UpdateTimer(UNSIGNED) {
    DPCCORE_Post(DPC_MSG_SCSI_UPDATE);
}

void DPCCORE_SwathsDoneHisr() {
    DPCCORE_Post(DPC_MSG_SWATHS_DONE);
}

void DPCCORE_DataEndPost(u16 code) {
    MsgRecord* msg = nullptr;
    if (MSG_Request(&msg) != 0) {
        return;
    }
    if (code == 0) {
        MSG_CmdSetup(msg, DPC_MSG_DATA_END, nullptr, 0, 0);
    } else {
        MSG_ErrorSetup(msg, code, 0);
        MSG_CmdCodeSet(msg, DPC_MSG_DATA_END);
    }
    if (MSG_SendNoWait(msg, &g_dpc_objects.cmd_queue) != 0) {
        MSG_Release(msg);
    }
}

void DPCCORE_SwathCompleteIsr() {
    // The swath interrupt is masked on entry and unmasked only while swaths remain. swaths_output
    // is compared before it is incremented, so the HISR is activated on the interrupt that finds
    // it already equal to swath_total.
    LCA_IrqMaskModify(static_cast<u16>(~DPC_IRQ_SWATH), 0);
    ++g_dpc.stripe_swaths;
    if (g_dpc.swaths_output < g_dpc.swath_total) {
        LCA_StripeRegistersLoad(false);
        LCA_SwathCountUpdate(g_dpc.stripe_swaths);
        LCA_IrqMaskModify(0xFFFF, DPC_IRQ_SWATH);
    } else {
        NU_Activate_HISR(&g_dpc_objects.isr_hisr);
    }
    ++g_dpc.swaths_output;
}

void DPCCORE_RetraceSetup(u8 test, u16 delay) {
    NU_Control_Timer(&g_dpc_objects.retrace_timer, NU_DISABLE_TIMER);
    g_dpc.retrace_paused = 0;
    LCA_DatapathPauseSet(false);
    if (test != 0) {
        // The delay is capped at the period, so DPC_RETRACE_PERIOD − delay in the timer cannot
        // wrap.
        g_dpc.record.RetraceDelay = std::min<u16>(delay, DPC_RETRACE_PERIOD);
        NU_Reset_Timer(&g_dpc_objects.retrace_timer, DPCCORE_RetraceTimer,
                       g_dpc.record.RetraceDelay, 0, NU_ENABLE_TIMER);
    }
}

void DPCCORE_RetraceTimer(UNSIGNED) {
    NU_Control_Timer(&g_dpc_objects.retrace_timer, NU_DISABLE_TIMER);
    if (g_dpc.record.RetraceTest == 0) {
        g_dpc.retrace_paused = 0;
        LCA_DatapathPauseSet(false);
        return;
    }
    // Each expiry flips the pause. The paused phase lasts `delay` and the running phase lasts
    // PERIOD − delay. After DPCCORE_RetraceSetup, which starts unpaused, the first phase runs for
    // `delay` ticks before the first pause.
    g_dpc.retrace_paused = static_cast<u8>(g_dpc.retrace_paused == 0 ? 1 : 0);
    LCA_DatapathPauseSet(g_dpc.retrace_paused != 0);
    const u16 delay = g_dpc.record.RetraceDelay;
    NU_Reset_Timer(&g_dpc_objects.retrace_timer, DPCCORE_RetraceTimer,
                   g_dpc.retrace_paused != 0 ? delay : DPC_RETRACE_PERIOD - delay, 0,
                   NU_ENABLE_TIMER);
}

// ---- Record arithmetic ----------------------------------------------------------------------

u16 DPCCORE_RecordCheck(const DPC_TransferRecord* record) {
    const DPC_TransferRecord& r = *record;
    if (r.InputMainscanResolution == 0) {
        return DPC_ERR_RESOLUTION;
    }
    if (r.PixelsPerStroke == 0) {
        return DPC_ERR_PIXELS_PER_STROKE;
    }
    if (r.SubscanDuplicate == 0) {
        return DPC_ERR_SUBSCAN_DUPLICATE;
    }
    if (r.MainscanDuplicate == 0) {
        return DPC_ERR_MAINSCAN_DUPLICATE;
    }
    if (r.MainScanLength == 0) {
        return DPC_ERR_MAINSCAN_LENGTH;
    }
    if (r.PixelsPerStroke % r.SubscanDuplicate != 0) {
        return DPC_ERR_STROKE_REPLICATION;
    }
    // The overlap must leave output pixels in every stroke.
    if (r.PixelsPerStroke / (r.OverwritingLevel + 1) <= r.ExtraScanLines ||
        DPCCORE_StrokeOutput(r) == 0) {
        return DPC_ERR_PIXELS_PER_STROKE;
    }
    return 0;
}

// Pad lines are at least one stroke's worth per duplicate, raised to the swath size from the ortho
// computation when that is larger. The count carries that size with the sign of orthog. With
// NoOrthoPad set, all outputs are zero.
u16 DPCCORE_OrthoPadCompute(const DPC_TransferRecord* record, u32* pad_lines, s32* count,
                            s32* orthog) {
    const DPC_TransferRecord& r = *record;
    *orthog = 0;
    if (r.NoOrthoPad != 0) {
        *pad_lines = 0;
        *count = 0;
        return 0;
    }
    *pad_lines = r.PixelsPerStroke / r.SubscanDuplicate;
    u16 code =
        LCA_OrthogCompute(r.OrthoScaleA, r.OrthoScaleB, r.OrthoParameterC, r.OrthoGeometryA,
                          r.OrthoGeometryB, r.SubscanDuplicate, r.MainscanDuplicate,
                          r.InputSubscanResolution, r.InputMainscanResolution, r.ExtraScanLines,
                          r.PixelsPerStroke, r.OverwritingLevel, r.OrthoDisable != 0, orthog);
    if (code != 0) {
        return code;
    }
    u32 n = 0;
    code = LCA_SwathSizeCompute(*orthog, r.SubscanDuplicate, r.MainScanLength, &n);
    if (code != 0) {
        return code;
    }
    *pad_lines = std::max(*pad_lines, n);
    *count = *orthog < 0 ? -static_cast<s32>(n) : static_cast<s32>(n);
    return 0;
}

// ---- API ----------------------------------------------------------------------------------------

namespace {

// Sends a request to "DPC_TASK" and waits for its answer on "DPC_RspQ". The
// answer queue serves one caller at a time: a second caller (the console
// against the plot's data task, a stop against a start) waits its turn
// instead of flushing or taking the first caller's answer.
template <class Setup> u16 DPCCORE_Request(Setup setup, u32* value) {
    // Waits without a time limit for its turn. The flush then drops answers left over from earlier
    // requests that timed out.
    if (NU_Obtain_Semaphore(&g_dpc_objects.rsp_semaphore, NU_SUSPEND) != NU_SUCCESS) {
        return MSG_ERR_RESPONSE_TIMEOUT;
    }
    MSG_QueueFlush(&g_dpc_objects.rsp_queue);
    MsgRecord* msg = nullptr;
    u16 code = MSG_Request(&msg);
    if (code == 0) {
        setup(msg);
        code = MSG_Send(msg, &g_dpc_objects.cmd_queue);
        // A message that could not be sent is still this caller's to release; once sent, it comes
        // back as the answer.
        if (code != 0) {
            MSG_Release(msg);
        } else {
            code = DPCCORE_AnswerWait(msg, value);
        }
    }
    NU_Release_Semaphore(&g_dpc_objects.rsp_semaphore);
    return code;
}

} // namespace

u16 DPC_TransferStart(const DPC_TransferRecord* record, u16 test_pattern, u8 source,
                      DpcCompletion completion, u32* swath_total) {
    u32 total = 0;
    const u16 code = DPCCORE_Request(
        [&](MsgRecord* msg) {
            MSG_CmdSetup(msg, DPC_MSG_TRANSFER_START, &g_dpc_objects.rsp_queue, 0, 4, P_POINTER,
                         completion, P_INTEGER, test_pattern, P_INTEGER, source, P_POINTER, record);
        },
        &total);
    // The swath total is written only on success.
    if (code == 0 && swath_total != nullptr) {
        *swath_total = total;
    }
    return code;
}

u16 DPC_TransferEnd() {
    return DPCCORE_Request(
        [](MsgRecord* msg) {
            MSG_CmdSetup(msg, DPC_MSG_TRANSFER_END, &g_dpc_objects.rsp_queue, 0, 0);
        },
        nullptr);
}

u16 DPC_MemoryTestStart(u16 test, DpcCompletion completion, u16 iterations) {
    MsgRecord* msg = nullptr;
    u16 code = MSG_Request(&msg);
    if (code != 0) {
        return code;
    }
    // Sent with no reply queue and not waited for; only the send's code is returned.
    MSG_CmdSetup(msg, DPC_MSG_MEMORY_TEST, nullptr, 0, 3, P_INTEGER, test, P_POINTER, completion,
                 P_INTEGER, iterations);
    code = MSG_Send(msg, &g_dpc_objects.cmd_queue);
    if (code != 0) {
        MSG_Release(msg);
    }
    return code;
}

// Refuses a record the arithmetic cannot take (a zero duplicate, stroke or
// resolution) with the transfer start's codes.
u16 DPC_ImageMetricsCompute(const DPC_TransferRecord* record, DPC_ImageMetrics* metrics) {
    const DPC_TransferRecord& r = *record;
    const u16 check = DPCCORE_RecordCheck(record);
    if (check != 0) {
        return check;
    }
    const u32 o = DPCCORE_StrokeOutput(r);
    u32 pad_lines = 0;
    s32 count = 0;
    s32 orthog = 0;
    const u16 code = DPCCORE_OrthoPadCompute(record, &pad_lines, &count, &orthog);
    // Only a negative ortho count reduces the pre-padding.
    count = std::min(count, 0);
    const s64 prepadding =
        static_cast<s64>(r.LeadScanLines) + r.PrePadScanLines + count + pad_lines;
    const s64 leading = r.LeadingNullScanLines;
    const s64 image = static_cast<s64>(r.DataScanLines) + r.PostPadScanLines;
    const s64 t = leading + image + prepadding;
    const s64 so = o;
    // Rounds t up to a whole number of output strokes, takes one stroke off and adds a full stroke
    // plus the pad lines. For example, with o = 192, 192 pixels per stroke, t = 2800 and no pad
    // lines, 14 × 192 + 192 − 2800 = 80, giving 2880 scan lines and 15 swaths.
    const s64 postpadding = (((t + so - 1) / so) - 1) * so + r.PixelsPerStroke - t + pad_lines;
    metrics->prepadding = static_cast<u32>(prepadding);
    metrics->leading_null = static_cast<u32>(leading);
    metrics->image = static_cast<u32>(image);
    metrics->postpadding = static_cast<u32>(postpadding);
    metrics->output_pixels_per_stroke = o;
    metrics->scan_lines = static_cast<u32>(postpadding + t);
    metrics->swaths = static_cast<u32>((postpadding + t - pad_lines) / so);
    // The metrics are filled even when the ortho computation failed; its code is what is returned.
    return code;
}

u16 DPC_BytesTransferredGet(u8 tsp, u32* bytes) {
    if (tsp != 0) {
        u32 lines = 0;
        const u16 code = LCA_TspScanlineCountGet(&lines);
        *bytes = static_cast<u32>(static_cast<u64>(lines) * (g_tpg_record.MainScanLength / 8));
        return code;
    }
    *bytes = DPCSCSI_ByteTotalGet();
    return 0;
}

u16 DPC_ScsiBytesGet(u32* bytes) {
    *bytes = DPCSCSI_ByteTotalGet();
    return 0;
}

u16 DPC_ScsiBlockModeSet(u8 on) {
    g_dpc.block_mode = on;
    DPCSCSI_BlockModeSet(on);
    return 0;
}

void DPCCORE_DiagPrint() {
    MON_Printf("\nTPG ISR Swaths    Total  BytesPer\n");
    MON_Printf("Count   Outputted Swaths Swath   \n");
    MON_Printf("------- --------- ------ --------\n");
    MON_Printf("%-7u %-9u %-6u %-8lu\n", static_cast<u32>(g_dpc.tpg_interrupts),
               g_dpc.swaths_output, g_dpc.swath_total,
               static_cast<unsigned long>(g_dpc.bytes_per_swath));
    u16 ring = 0;
    u16 start = 0;
    u16 words = 0;
    LCA_StripeStatusGet(&ring, &start, &words);
    MON_Printf("\nBuffer  Subscan        Mainscan\n");
    MON_Printf("Width   Start Address  Length\n");
    MON_Printf("------  ------------   --------\n");
    // The stripe status length is in words, printed as words × 16.
    MON_Printf("%-7u %-11u    %-7lu\n", static_cast<u32>(ring), static_cast<u32>(start),
               static_cast<unsigned long>(words) * 16);
    MON_Printf("Unexpected Scsi Interrupts = %u\n", static_cast<u32>(DPCSCSI_UnexpectedGet()));
}
