// Memory tests of the pattern memory, and the validation of a transfer
// record with its orthogonality correction, data-path configuration and
// stripe set-up.

#include <cstdlib>

#include "board/lca/lca.h"
#include "framework/mon/mon.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/vbs/vbs.h"
#include "plot/dpc/dpc.h"
#include "plot/dpc/dpc_private.h"

namespace {

// Tests the TPG pattern memory g_tpgmem by test number, and checks a transfer record and loads it
// into the data path. DPCCORE_MemoryTest reads the test number, a completion callback address and
// an iteration count from the message. It repeats the test until a pass fails or the count runs
// out, hands the result to the callback and releases the message. DPCCORE_TransferValidate runs
// DPCCORE_RecordCheck, DPCCORE_OrthoSetup and DPCCORE_DatapathConfigure in that order, the last
// ending in DPCCORE_StripeSetup, and it stops at the first non-zero code. The orthog values,
// stripe counters and output stroke width are shared through g_dpc. Every test loop stops before
// this index.
constexpr u32 DPCMEM_LAST_WORD = DPC_TPGMEM_WORDS - 1; // words 0 to 65534

// Returns at the first mismatching word without reporting its address. It returns 0 only if every
// word matches.
u16 DPCMEM_Verify(u16 (*expected)(u32 index)) {
    for (u32 i = 0; i < DPCMEM_LAST_WORD; ++i) {
        if (g_tpgmem[i] != expected(i)) {
            return DPC_ERR_MEMORY_TEST_FAILED;
        }
    }
    return 0;
}

// The truncation to 16 bits is harmless here, because the indices stay below DPCMEM_LAST_WORD.
u16 DPCMEM_Index(u32 index) {
    return static_cast<u16>(index);
}

u16 DPCMEM_Alternate(u32 index) {
    return index % 2 == 0 ? 0x0000 : 0xFFFF;
}

// Gives up the processor once before the long pass. It writes each word with its own index from
// low to high, then reads all words back.
u16 DPCMEM_Ascending() {
    NU_Relinquish();
    MON_Printf("TPGMEM at 0x%08lX\n",
               static_cast<unsigned long>(reinterpret_cast<uword>(g_tpgmem)));
    for (u32 i = 0; i < DPCMEM_LAST_WORD; ++i) {
        g_tpgmem[i] = static_cast<u16>(i);
    }
    return DPCMEM_Verify(DPCMEM_Index);
}

u16 DPCMEM_Descending() {
    NU_Relinquish();
    // The post-decrement in the condition makes the first written index DPCMEM_LAST_WORD - 1 and
    // the last one 0. For example, i starts at 65535, the test passes and i becomes 65534; once i
    // is 0 the test fails.
    for (u32 i = DPCMEM_LAST_WORD; i-- > 0;) {
        g_tpgmem[i] = static_cast<u16>(i);
    }
    return DPCMEM_Verify(DPCMEM_Index);
}

// A walking one through every word; each value is read back before the
// next is written.
u16 DPCMEM_WalkingOne() {
    for (u32 i = 0; i < DPCMEM_LAST_WORD; ++i) {
        for (u32 bit = 0; bit < 16; ++bit) {
            const u16 value = static_cast<u16>(1u << bit);
            g_tpgmem[i] = value;
            if (g_tpgmem[i] != value) {
                return DPC_ERR_MEMORY_TEST_FAILED;
            }
        }
        // Yields after words 999, 1999 and so on. Unlike the other tests, this one does not yield
        // before it starts. Each word is left holding 0x8000.
        if (i % 1000 == 999) {
            NU_Relinquish();
        }
    }
    return 0;
}

u16 DPCMEM_Alternating() {
    NU_Relinquish();
    for (u32 i = 0; i < DPCMEM_LAST_WORD; ++i) {
        // Even words get 0x0000 and odd words 0xFFFF, and the same function supplies the expected
        // values for the check.
        g_tpgmem[i] = DPCMEM_Alternate(i);
    }
    return DPCMEM_Verify(DPCMEM_Alternate);
}

u16 DPCMEM_Run(u16 test) {
    // Tests 8 and 9 both run the walking-one test. Tests 11 to 14 are passed to the LCA unchanged,
    // and any other number returns DPC_ERR_MEMORY_TEST_UNDEFINED.
    switch (test) {
    case 6:
        return DPCMEM_Ascending();
    case 7:
        return DPCMEM_Descending();
    case 8:
    case 9:
        return DPCMEM_WalkingOne();
    case 10:
        return DPCMEM_Alternating();
    case 11:
    case 12:
    case 13:
    case 14:
        return LCA_MemoryTestRun(test);
    default:
        return DPC_ERR_MEMORY_TEST_UNDEFINED;
    }
}

} // namespace

void DPCCORE_MemoryTest(MsgRecord* msg) {
    uword test = 0;
    uword completion = 0;
    uword iterations = 0;
    MSG_CmdParamGet(msg, 0, &test);
    MSG_CmdParamGet(msg, 1, &completion);
    MSG_CmdParamGet(msg, 2, &iterations);
    MON_Printf("Running DPC Memory Test %d for %d iterations\n", static_cast<int>(test),
               static_cast<int>(iterations));
    u16 code = 0;
    // An iteration count of 0 runs no test and reports 0. The loop ends after the first failing
    // pass, and health is reported before each pass.
    for (uword i = 0; i < iterations && code == 0; ++i) {
        NU_Relinquish();
        DPCCORE_HealthReport();
        code = DPCMEM_Run(static_cast<u16>(test));
    }
    // Parameter 1 carries a function address. If it is zero, no callback is made, but the message
    // is released in both cases.
    const auto callback = reinterpret_cast<DpcCompletion>(completion);
    if (callback != nullptr) {
        callback(code);
    }
    MSG_Release(msg);
}

u16 DPCCORE_TransferValidate(const DPC_TransferRecord* record, s32 orthog) {
    u16 code = DPCCORE_RecordCheck(record);
    if (code != 0) {
        return code;
    }
    // orthog is a local copy. OrthoSetup may replace a negative value with its magnitude, and that
    // magnitude is what DatapathConfigure receives.
    code = DPCCORE_OrthoSetup(record, &orthog);
    if (code == 0) {
        code = DPCCORE_DatapathConfigure(record, orthog);
    }
    // g_tpg_record changes only when every step succeeds. A failed orthog check still leaves
    // g_dpc.orthog and datapath option 1 set.
    if (code == 0) {
        g_tpg_record = *record;
    }
    return code;
}

u16 DPCCORE_OrthoSetup(const DPC_TransferRecord* record, s32* orthog) {
    VBS_Printf(DPC_VBS_SERVICE, "Orthogonality correction %sabled, Orthog = %ld\n",
               record->OrthoDisable != 0 ? "dis" : "en", static_cast<long>(*orthog));
    g_dpc.orthog = *orthog;
    g_dpc.orthog_max = static_cast<s32>(LCA_OrthogMaxGet());
    LCA_DatapathOptionSet(1, record->OverwritingLevel != 0);
    // Negative values are limited to half the maximum, using integer division. With a maximum of
    // 100, -50 is accepted with option 4 set and -51 gives DPC_ERR_ORTHOG_MIN. Positive values up
    // to 100 are accepted, and 101 gives DPC_ERR_ORTHOG_MAX. g_dpc.orthog keeps the signed input,
    // while LCA_OrthogSet gets the magnitude.
    if (*orthog < 0) {
        VBS_Printf(DPC_VBS_EXPERT, "Orthog value is less than 0\n");
        *orthog = -*orthog;
        if (*orthog > g_dpc.orthog_max / 2) {
            VBS_Printf(DPC_VBS_CUSTOMER, "MaxOrthog = %ld, Orthog = %ld\n",
                       static_cast<long>(g_dpc.orthog_max), static_cast<long>(*orthog));
            return DPC_ERR_ORTHOG_MIN;
        }
        LCA_DatapathOptionSet(4, true);
    } else {
        if (*orthog > g_dpc.orthog_max) {
            return DPC_ERR_ORTHOG_MAX;
        }
        LCA_DatapathOptionSet(4, false);
    }
    LCA_OrthogSet(static_cast<u32>(*orthog));
    return 0;
}

u16 DPCCORE_DatapathConfigure(const DPC_TransferRecord* record, s32 orthog) {
    const DPC_TransferRecord& r = *record;
    LCA_DatapathOptionSet(2, r.DatapathOption2 != 0);
    LCA_DatapathOptionSet(9, r.DatapathOption9 != 0);
    LCA_DatapathOptionSet(10, r.DatapathOption10 != 0);
    LCA_DatapathOptionSet(11, r.DatapathOption11 != 0);
    LCA_ScanFormatSet(r.SubscanDuplicate, r.MainscanDuplicate);
    // The TPG and swath bits are excluded from the mask argument. The update runs with interrupts
    // disabled, so no interrupt can see a half-written mask.
    const u16 level = NUC_InterruptsDisable();
    LCA_IrqMaskModify(static_cast<u16>(~(DPC_IRQ_TPG | DPC_IRQ_SWATH)), 0);
    NUC_InterruptsRestore(level);
    return DPCCORE_StripeSetup(r.PixelsPerStroke, r.SubscanDuplicate, r.LeadScanLines,
                               r.MainScanLength, r.ExtraScanLines, r.OverwritingLevel, orthog,
                               r.BlankSkipParameter);
}

u16 DPCCORE_StripeSetup(u16 pixels_per_stroke, u16 subscan_duplicate, u16 lead, u32 main_scan,
                        u16 extra, u16 overwriting_level, s32 orthog, u32 blank_skip) {
    g_dpc.stripe_swaths = 0;
    g_dpc.swaths_output = 0;
    // Divides the stroke by the number of overwriting passes, removes the extra lines, then
    // divides by the subscan duplication, with integer division at each step. For example, 1024
    // pixels, overwriting level 1, extra 0 and duplicate 2 give (512 - 0) / 2 = 256.
    // subscan_duplicate must be non-zero.
    g_dpc.output_pixels_per_stroke = static_cast<u16>(
        ((pixels_per_stroke / (overwriting_level + 1)) - extra) / subscan_duplicate);
    // The swath counters were reset above, so the new stripe counts from zero.
    // g_dpc.datapath_constant is passed through as it stands.
    return LCA_StripeBufferSetup(pixels_per_stroke, subscan_duplicate, lead, main_scan, extra,
                                 g_dpc.output_pixels_per_stroke, g_dpc.datapath_constant, orthog,
                                 blank_skip);
}
