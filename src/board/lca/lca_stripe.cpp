// The stripe ring in SDRAM: set-up for a plot, moving on per completed
// swath, the registers and their two snapshots, blank skipping, and the
// register and blank-skip traces.

#include "board/lca/lca.h"
#include "board/lca/lca_private.h"
#include "framework/mon/mon.h"
#include "framework/nuc/nuc.h"

namespace {

// The ring holds at most this many scan units; it is a multiple of 8, so the cap leaves intact the
// rounding down to 8 in the buffer setup.
constexpr u32 LCASTRIPE_RING_MAX = 0xFF8;
// The same bit is acknowledged and passed to the interrupt mask at the end of the buffer setup.
constexpr u16 LCASTRIPE_SWATH_SOURCE = 0x1000;  // "Swath Complete"
constexpr u32 LCASTRIPE_MASK_BITS = 0x03FFFFE0; // bits 5-25
// Keeps bit 15 and bits 0-11 of the start scan; bits 12-14 are filled with the format (interleave
// - 1) when the registers are written.
constexpr u16 LCASTRIPE_START_BITS = 0x8FFF;
constexpr u32 LCASTRIPE_INPUT_BITS = 0x0FFF;
constexpr u32 LCASTRIPE_ZERO_BITS = 0x00FFFFFF;

// Stripe bookkeeping: the live snapshot plus swath counters and the fixed grow-limit settings. The
// buffer setup zeroes it, except for mask_phase and alternate_mask.
LcaStripeState g_state;
// Each register load moves B into A and the live state into B, so A holds the values loaded one
// step before B; blank skipping computes from A.
LcaStripeSnapshot g_snapshot_a; // loaded before B
LcaStripeSnapshot g_snapshot_b; // loaded last

// One blank-skip trace row: the snapshot-A values and the two hardware counters as read at the
// start of a blank-skip pass.
struct LcaBlankTraceEntry {
    u32 swath_count;
    u32 grow_limit;
    u32 start_scan;
    u32 zero_count;
    u32 input;
};

// A trace fills up to 75 entries, then switches itself off.
template <class Entry> struct LcaTrace {
    bool enabled;
    u32 count;
    Entry entries[LCA_TRACE_ENTRIES];
};

LcaTrace<LcaRegisterTraceEntry> g_register_trace;
LcaTrace<LcaBlankTraceEntry> g_blank_trace;

// Entries arriving while disabled or full are dropped. Filling the last slot switches the trace
// off, so count stays at LCA_TRACE_ENTRIES until it is enabled again.
template <class Entry> void LCASTRIPE_TraceAdd(LcaTrace<Entry>& trace, const Entry& entry) {
    if (!trace.enabled || trace.count >= LCA_TRACE_ENTRIES) {
        return;
    }
    trace.entries[trace.count++] = entry;
    if (trace.count == LCA_TRACE_ENTRIES) {
        trace.enabled = false;
    }
}

// Enabling always starts over from an empty trace; disabling keeps the entries so they can still
// be printed.
template <class Entry> void LCASTRIPE_TraceEnable(LcaTrace<Entry>& trace, bool on) {
    if (on) {
        trace.count = 0;
    }
    trace.enabled = on;
}

// Divisor must be nonzero. Example: (10, 4) gives 13 / 4 = 3.
u32 LCASTRIPE_CeilDiv(u32 value, u32 divisor) {
    return (value + divisor - 1) / divisor;
}

// Rounds up to a whole number of units, e.g. (10, 4) gives 4 * 3 = 12.
u32 LCASTRIPE_RoundUp(u32 value, u32 unit) {
    return unit * LCASTRIPE_CeilDiv(value, unit);
}

// Writes the mask location to the scanline address registers (0 clears them).
void LCASTRIPE_MaskAddressWrite(u32 location) {
    // Low 16 bits go to the low register and bits 16-25 to the high one, matching the 26-bit mask
    // location built at setup.
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_ADDRESS_LOW, static_cast<u16>(location & 0xFFFF));
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_ADDRESS_HIGH,
                static_cast<u16>((location >> 16) & 0x3FF));
}

// Loads ready pointer, grow limit, pattern masks and start scan/format from
// `snapshot`, with a register-trace entry.
void LCASTRIPE_RegistersWrite(const LcaStripeSnapshot& snapshot) {
    // Ready and grow are written first, then the pattern mask registers, then the start register
    // with scan and format.
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_READY, snapshot.ready);
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_GROW, snapshot.grow_limit);
    // Value-initialised, so the mask fields stay 0 in the trace when pattern mode is off and
    // LCAPAT_RegistersLoad leaves them untouched.
    LcaRegisterTraceEntry entry = {};
    LCAPAT_RegistersLoad(&entry);
    // Example: start scan 0x0123 with format 1 (interleave 2) gives 0x1123.
    const u16 start =
        static_cast<u16>((snapshot.start_scan & LCASTRIPE_START_BITS) | (snapshot.format << 12));
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_START, start);
    entry.swath_count = snapshot.swath_count;
    entry.start_scan = start;
    entry.ready = snapshot.ready;
    entry.grow_limit = snapshot.grow_limit;
    LCASTRIPE_TraceAdd(g_register_trace, entry);
}

} // namespace

LcaStripeState* LCASTRIPE_StateGet() {
    return &g_state;
}

// Pixels are rounded up to 16-pixel words, and the word count is rounded up to a multiple of 32.
// Example: 1000 pixels gives 63 words, which becomes 64; 0 pixels gives 0.
u32 LCA_ScanWords(u32 pixels) {
    return ((((pixels + 15) >> 4) + 31) >> 5) << 5;
}

u16 LCA_SwathSizeCompute(s32 value, u16 interleave, u32 pixels, u32* units) {
    if (interleave == 0) {
        return LCA_NOT_SUPPORTED;
    }
    // Unsigned negation also covers the most negative value. Units are ceil(((|value| * words) >>
    // 19) / interleave); e.g. value 8192, 64 words and interleave 2 give 524288 >> 19 = 1, and
    // then 1.
    const u32 magnitude = value < 0 ? 0u - static_cast<u32>(value) : static_cast<u32>(value);
    *units = (((magnitude * LCA_ScanWords(pixels)) >> 19) + interleave - 1) / interleave;
    return 0;
}

// Interleave, pixels and units per swath come from the image parameters; a
// zero among them, or an SDRAM too small for a ring, is refused before
// anything is divided or written.
u16 LCA_StripeBufferSetup(u16 scans, u16 interleave, u16 start, u32 pixels, u16 lead,
                          u16 units_per_swath, u16 sdram_size, s32 geometry, u32 limit_swaths) {
    const u32 words = LCA_ScanWords(pixels);
    if (interleave == 0 || words == 0 || units_per_swath == 0) {
        return LCA_NOT_SUPPORTED;
    }
    // Scan units that fit in sdram_size - 1 blocks of 2^19 words. Example: sdram_size 2 and 64
    // words give 8192, which the cap cuts to 4088.
    u32 ring = (static_cast<u32>(static_cast<u16>(sdram_size - 1)) << 19) / words;
    // Whole groups of 8 only, e.g. 100 becomes 96.
    ring &= ~7u;
    if (ring > LCASTRIPE_RING_MAX) {
        ring = LCASTRIPE_RING_MAX;
    }
    // Zero when a single scanline's words exceed the usable SDRAM.
    if (ring == 0) {
        return LCA_NOT_SUPPORTED;
    }

    // The two mask settings survive the reset below; everything else, including both snapshots,
    // starts from zero.
    const u8 mask_phase = g_state.mask_phase;
    const u8 alternate_mask = g_state.alternate_mask;
    g_state = {};
    g_state.mask_phase = mask_phase;
    g_state.alternate_mask = alternate_mask;
    g_snapshot_a = {};
    g_snapshot_b = {};
    LcaStripeSnapshot& live = g_state.live;
    g_state.units_per_swath = units_per_swath;
    g_state.lead = lead;
    // Example: scans 100, interleave 4, lead 5 and start 2 give q 25 and start_offset 22.
    const u32 q = scans / interleave;
    g_state.start_offset = static_cast<u16>(q - lead + start);

    g_state.reverse =
        (LCA_Read16(LCA_GROUP_CONTROL, LCA_CONTROL_FORMAT) & LCA_FORMAT_REVERSE) != 0 ? 1 : 0;
    // The return value is ignored: interleave was already checked nonzero, which is the only
    // failure.
    LCA_SwathSizeCompute(geometry, interleave, pixels, &g_state.swath_offset);

    // Example with scans 100 and interleave 3: scan_units is 34 and q is 33. Forward order starts
    // at 0 with initial 34 + swath_offset; reverse order starts at swath_offset with initial 67.
    const u32 scan_units = LCASTRIPE_CeilDiv(scans, interleave);
    if (g_state.reverse == 0) {
        live.start_scan = 0;
        live.initial = static_cast<u16>(scan_units + g_state.swath_offset);
    } else {
        live.start_scan = static_cast<u16>(g_state.swath_offset);
        live.initial = static_cast<u16>(scan_units + q);
    }
    // The ready pointer sits one swath of units past the initial position.
    live.ready = static_cast<u16>(live.initial + units_per_swath);
    live.ring_size = static_cast<u16>(ring);
    live.ring_last = static_cast<u16>(ring - 1);

    // Without a swath limit, the grow limit starts at the ring end and moves with every swath.
    // With a limit it stays fixed and only blank skipping moves it. Example: lead 4, swath_offset
    // 2, 10 units and 3 swaths give 36, capped at ring_last. The zero counter is cleared for blank
    // skipping.
    if (limit_swaths == 0) {
        live.grow_limit = live.ring_last;
    } else {
        g_state.fixed = 1;
        g_state.limit_swaths = limit_swaths;
        g_state.fixed_limit = lead + g_state.swath_offset + units_per_swath * limit_swaths;
        LCA_Write32(LCA_GROUP_STRIPE, LCA_STRIPE_ZERO_COUNT, 0);
        live.grow_limit = static_cast<u16>(
            g_state.fixed_limit < live.ring_last ? g_state.fixed_limit : live.ring_last);
    }

    // m is the index of the last 16-pixel word of a scanline; the part above bit 4 is scaled by
    // the ring. Example: 1000 pixels give m 62, and with ring 4088 the location is 32 * 4088 | 30
    // = 130846. The address is written only when mask_phase is set, otherwise 0.
    if (g_state.mask_phase != 0 || g_state.alternate_mask != 0) {
        const u32 m = LCASTRIPE_CeilDiv(pixels, 16) - 1;
        g_state.mask_location = (((m & ~31u) * ring) & LCASTRIPE_MASK_BITS) | (m & 31);
        LCASTRIPE_MaskAddressWrite(g_state.mask_phase != 0 ? g_state.mask_location : 0);
    }

    LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_COMMAND, LCA_COMMAND_SETUP, false);
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_SCANS, static_cast<u16>(scans - 1));
    live.swath_count = 0;
    // Stored as interleave - 1 and placed in bits 12-14 of the start register.
    live.format = static_cast<u16>(interleave - 1);
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_INITIAL, live.initial);
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_RING, live.ring_size);
    LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_RING_LAST, live.ring_last);

    // A copies the zeroed B, so after setup snapshot A is all zeros and B holds the first live
    // values.
    LCA_StripeRegistersLoad(false);
    g_state.accumulated_delta = 0;
    // Seeded with initial, so the first swath update adds initial to accumulated_delta.
    g_state.previous_delta = live.initial;

    // Acknowledging the pending swath-complete source and changing the mask happen with interrupts
    // off.
    const u16 level = NUC_InterruptsDisable();
    LCA_IrqAcknowledge(LCASTRIPE_SWATH_SOURCE);
    LCA_IrqMaskModify(0xFFFF, LCASTRIPE_SWATH_SOURCE);
    NUC_InterruptsRestore(level);
    return 0;
}

// With keep set, both snapshots end up equal to the live state.
void LCA_StripeRegistersLoad(bool keep) {
    LCASTRIPE_RegistersWrite(g_state.live);
    g_snapshot_a = g_snapshot_b;
    g_snapshot_b = g_state.live;
    if (keep) {
        g_snapshot_a = g_snapshot_b;
    }
}

// Before any setup the ring size is 0 and the call is refused. Counts not above the last one
// change nothing. Example: last 3, count 5 and 10 units per swath give a delta of 20.
u16 LCA_SwathCountUpdate(u32 count) {
    LcaStripeSnapshot& live = g_state.live;
    if (live.ring_size == 0) {
        return LCA_NOT_SUPPORTED;
    }
    if (count <= g_state.last_count) {
        return 0;
    }
    g_state.delta = (count - g_state.last_count) * g_state.units_per_swath;
    g_state.last_count = count;

    // The mask is on when the count's parity equals mask_phase; e.g. with mask_phase 1, odd counts
    // set the mask flag and write the address, even ones clear it and write 0.
    if (g_state.alternate_mask != 0) {
        const bool phase = (count & 1) == g_state.mask_phase;
        LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_FLAGS, LCA_FLAG_MASK, phase);
        LCASTRIPE_MaskAddressWrite(phase ? g_state.mask_location : 0);
    }

    // All three positions advance modulo the ring; in fixed mode the grow limit is left for blank
    // skipping to move.
    if (g_state.delta > 0) {
        live.swath_count = count;
        live.start_scan = static_cast<u16>((live.start_scan + g_state.delta) % live.ring_size);
        live.ready = static_cast<u16>((live.ready + g_state.delta) % live.ring_size);
        if (g_state.fixed == 0) {
            live.grow_limit = static_cast<u16>((live.grow_limit + g_state.delta) % live.ring_size);
        }
        LCAPAT_RowUpdate(count);
    }
    // accumulated_delta runs one update behind: it adds the delta stored by the previous call.
    g_state.accumulated_delta += g_state.previous_delta;
    g_state.previous_delta = g_state.delta;
    return 0;
}

u16 LCA_BlankSkipApply(u32* swath_number, u32* zero_swaths, u32 advance_swaths, bool direct,
                       u32* advanced) {
    *swath_number = 0;
    *zero_swaths = 0;
    *advanced = 0;
    // Only fixed mode (a swath limit given at setup) skips blanks; otherwise the three outputs
    // stay 0.
    if (g_state.fixed == 0) {
        return 0;
    }
    u16 level = NUC_InterruptsDisable();
    // The input pointer (12 bits) and zero count (24 bits) are read between setting and clearing
    // the freeze flag, with interrupts off.
    LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_FLAGS, LCA_FLAG_FREEZE, true);
    u32 input = LCA_Read16(LCA_GROUP_STRIPE, LCA_STRIPE_INPUT) & LCASTRIPE_INPUT_BITS;
    const u32 zero = LCA_Read32(LCA_GROUP_STRIPE, LCA_STRIPE_ZERO_COUNT) & LCASTRIPE_ZERO_BITS;
    LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_FLAGS, LCA_FLAG_FREEZE, false);
    NUC_InterruptsRestore(level);
    // Works from snapshot A, the registers loaded before the most recent ones.
    const u32 count = g_snapshot_a.swath_count;
    u32 grow = g_snapshot_a.grow_limit;
    const u32 ring = g_snapshot_a.ring_size;
    const u32 start = g_snapshot_a.start_scan;

    LCASTRIPE_TraceAdd(g_blank_trace, LcaBlankTraceEntry{count, grow, start, zero, input});

    const u32 units = g_state.units_per_swath;
    const u32 limit = g_state.fixed_limit;
    const u32 lead = g_state.lead + g_state.swath_offset;
    const u32 reverse_offset = g_state.reverse != 0 ? g_state.swath_offset : 0;
    // Input and grow are unwrapped past start so the differences below stay non-negative. Example:
    // ring 100, start 90, input 5 becomes 105.
    if (input < start) {
        input += ring;
    }
    if (grow < input) {
        grow += ring;
    }
    // The whole fixed window is blank. If grow has caught up with input, it jumps advance_swaths
    // swaths ahead and reports that count.
    if (zero >= limit) {
        if (grow == input) {
            grow += units * advance_swaths;
            *advanced = advance_swaths;
        }
    } else if (grow - input + zero < lead) {
        // Example: grow 50, input 50, zero 2, lead 6, limit 36 and 10 units give 50 + 30 + 10 =
        // 90.
        grow = grow + (limit - lead) + LCASTRIPE_RoundUp(lead, units);
    } else {
        // Example: grow 60, input 50, zero 30, lead 6, limit 36 and 10 units: (40 - 6) / 10 = 3,
        // so grow stays 60 + 30 - 30 = 60.
        grow = grow + limit - lead - units * ((grow - input + zero - lead) / units);
    }

    // Grow may not reach a full ring past start (plus the reverse offset); the excess is taken
    // back in whole swaths. Example: ring 100, 10 units, distance 105: subtract 10.
    const u32 distance = grow - start + reverse_offset;
    if (distance >= ring) {
        grow -= LCASTRIPE_RoundUp(distance - ring + 1, units);
    }
    if (grow >= ring) {
        grow %= ring;
    }

    level = NUC_InterruptsDisable();
    // Direct mode writes only the grow register, to live and B. Otherwise both snapshots get the
    // new limit, OPTION12 is pulsed, and A then B are rewritten so B's values end up loaded last.
    if (direct) {
        LCA_Write16(LCA_GROUP_STRIPE, LCA_STRIPE_GROW, static_cast<u16>(grow));
        g_state.live.grow_limit = static_cast<u16>(grow);
        g_snapshot_b.grow_limit = static_cast<u16>(grow);
    } else {
        g_state.live.grow_limit = static_cast<u16>(grow);
        g_snapshot_a.grow_limit = static_cast<u16>(grow);
        g_snapshot_b.grow_limit = static_cast<u16>(grow);
        LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_FLAGS, LCA_FLAG_OPTION12, true);
        LCA_Bits16(LCA_GROUP_STRIPE, LCA_STRIPE_FLAGS, LCA_FLAG_OPTION12, false);
        LCASTRIPE_RegistersWrite(g_snapshot_a);
        LCASTRIPE_RegistersWrite(g_snapshot_b);
    }
    NUC_InterruptsRestore(level);

    // A skip is reported only once the zero count has reached the fixed limit.
    if (zero < limit) {
        return 0;
    }
    // Example: done 25, zero 40, 10 units, lead 6, count 7 give swath number 7 - 1 = 6 and extra
    // 40 - 6 - 5 = 29, that is 2 zero swaths.
    const u32 done = input - start + reverse_offset;
    if (done <= zero) {
        *swath_number = count - (zero - done) / units;
        const u32 extra = zero - lead - (zero - done) % units;
        *zero_swaths = extra / units;
    } else {
        *swath_number = count + LCASTRIPE_CeilDiv(done - zero, units);
        u32 extra = zero - lead;
        const u32 rest = (done - zero) % units;
        if (rest != 0) {
            extra = extra + rest - units;
        }
        *zero_swaths = extra / units;
    }
    // Fewer blank swaths than the limit at setup reports nothing.
    if (*zero_swaths < g_state.limit_swaths) {
        *swath_number = 0;
        *zero_swaths = 0;
    }
    return 0;
}

void LCA_StripeStatusGet(u16* ring_size, u16* start_offset, u16* tpg_words) {
    *ring_size = g_state.live.ring_size;
    *start_offset = g_state.start_offset;
    *tpg_words = LCA_Read16(LCA_GROUP_PATTERN, LCA_TPG_WORDS);
}

// Index 0 is snapshot A, 1 is snapshot B.
u16 LCA_StripeSnapshotGet(u16 index, LcaStripeSnapshot* snapshot) {
    if (index > 1) {
        return LCA_NOT_SUPPORTED;
    }
    *snapshot = index == 0 ? g_snapshot_a : g_snapshot_b;
    return 0;
}

// ---- Traces
// ---------------------------------------------------------------------------------------

void LCA_RegisterTraceEnable(bool on) {
    LCASTRIPE_TraceEnable(g_register_trace, on);
}

void LCA_BlankTraceEnable(bool on) {
    LCASTRIPE_TraceEnable(g_blank_trace, on);
}

void LCA_RegisterTracePrint() {
    MON_Printf("Datapath register trace: %lu entries\n",
               static_cast<unsigned long>(g_register_trace.count));
    if (g_register_trace.count == 0) {
        return;
    }
    MON_Print("SwthCnt MaskLoc MaskSSS SScanSt BufRdyT GrowLim\n");
    MON_Print("======= ======= ======= ======= ======= =======\n");
    for (u32 i = 0; i < g_register_trace.count; ++i) {
        const LcaRegisterTraceEntry& e = g_register_trace.entries[i];
        MON_Printf(
            " %.4lX     %.4lX     %.4lX     %.4lX     %.4lX     %.4lX\n",
            static_cast<unsigned long>(e.swath_count), static_cast<unsigned long>(e.mask_location),
            static_cast<unsigned long>(e.mask_start), static_cast<unsigned long>(e.start_scan),
            static_cast<unsigned long>(e.ready), static_cast<unsigned long>(e.grow_limit));
    }
}

void LCA_BlankTracePrint() {
    MON_Printf("Blank skipping trace: %lu entries\n",
               static_cast<unsigned long>(g_blank_trace.count));
    if (g_blank_trace.count == 0) {
        return;
    }
    MON_Print("SwthCnt GrowLim SScanSt ZeroCnt InputPtr\n");
    MON_Print("======= ======= ======= ======= ========\n");
    for (u32 i = 0; i < g_blank_trace.count; ++i) {
        const LcaBlankTraceEntry& e = g_blank_trace.entries[i];
        MON_Printf(" %.4lX     %.4lX     %.4lX     %.4lX     %.4lX\n",
                   static_cast<unsigned long>(e.swath_count),
                   static_cast<unsigned long>(e.grow_limit),
                   static_cast<unsigned long>(e.start_scan),
                   static_cast<unsigned long>(e.zero_count), static_cast<unsigned long>(e.input));
    }
}
