// The blank-region ring: runs of swaths without image data, collected as the
// data path prepares each swath and used up by blank skipping; and the
// advance of the swath counters over skipped swaths.

#include "board/lca/lca.h"
#include "framework/nuc/nuc.h"
#include "plot/dpc/dpc.h"
#include "plot/dpc/dpc_private.h"

namespace {

// Keeps up to DPCBLANK_ENTRIES runs of blank swaths, each a start swath and a length, in a ring
// that is only touched with interrupts disabled, so the data path and the blank-skipping side can
// share it. New runs go in at `write` and become `newest`; readers look at and drop runs at
// `oldest`, and `count` alone tells an empty ring from a full one. A run is marked done when a
// later run is added or when blank skip reports no run, so only the newest run can still grow.
// DPC_SwathCountAdvance moves the stripe swath counters past skipped swaths and reloads the stripe
// registers.
constexpr u8 DPCBLANK_ENTRIES = 15;

struct DpcBlankRegion {
    u32 start;
    u32 length;
    u8 done;
};

// `write` equals `oldest` both when the ring is empty and when it is full, which is why `count` is
// kept; `newest` means something only while `count` is nonzero.
struct DPC_BlankRegionQueue {
    u8 count;
    u8 write;
    u8 newest;
    u8 oldest;
    DpcBlankRegion entries[DPCBLANK_ENTRIES];
};

DPC_BlankRegionQueue g_blank;

// Wraps the last slot back to slot 0.
u8 DPCBLANK_Next(u8 index) {
    return static_cast<u8>((index + 1) % DPCBLANK_ENTRIES);
}

// Callers hold the interrupt lock.
void DPCBLANK_NewestDone() {
    if (g_blank.count != 0) {
        g_blank.entries[g_blank.newest].done = 1;
    }
}

} // namespace

// An empty ring reads as start 0 and length 0.
void DPCCORE_BlankRegionNewestGet(u32* start, u32* length) {
    const u16 level = NUC_InterruptsDisable();
    *start = g_blank.count != 0 ? g_blank.entries[g_blank.newest].start : 0;
    *length = g_blank.count != 0 ? g_blank.entries[g_blank.newest].length : 0;
    NUC_InterruptsRestore(level);
}

void DPCCORE_BlankRegionNewestDone() {
    const u16 level = NUC_InterruptsDisable();
    DPCBLANK_NewestDone();
    NUC_InterruptsRestore(level);
}

// The current newest run is closed before the full check, so it is marked done even when the new
// run is refused.
u16 DPC_BlankRegionAdd(u32 start, u32 length) {
    const u16 level = NUC_InterruptsDisable();
    DPCBLANK_NewestDone();
    u16 code = 0;
    if (g_blank.count >= DPCBLANK_ENTRIES) {
        code = DPC_ERR_NO_FREE_REGION;
    } else {
        g_blank.entries[g_blank.write] = {start, length, 0};
        g_blank.newest = g_blank.write;
        ++g_blank.count;
        g_blank.write = DPCBLANK_Next(g_blank.write);
    }
    NUC_InterruptsRestore(level);
    return code;
}

u16 DPC_BlankRegionLengthSet(u32 length) {
    const u16 level = NUC_InterruptsDisable();
    u16 code = 0;
    if (g_blank.count == 0) {
        code = DPC_ERR_NO_USED_REGION;
    } else {
        g_blank.entries[g_blank.newest].length = length;
    }
    NUC_InterruptsRestore(level);
    return code;
}

u16 DPC_BlankRegionHeadGet(u32* start, u32* length) {
    const u16 level = NUC_InterruptsDisable();
    *start = g_blank.count != 0 ? g_blank.entries[g_blank.oldest].start : 0;
    *length = g_blank.count != 0 ? g_blank.entries[g_blank.oldest].length : 0;
    NUC_InterruptsRestore(level);
    return 0;
}

// An empty ring reads as done, so a caller waiting on the oldest run is not held back.
u8 DPC_BlankRegionDoneGet() {
    const u16 level = NUC_InterruptsDisable();
    const u8 done = g_blank.count != 0 ? g_blank.entries[g_blank.oldest].done : 1;
    NUC_InterruptsRestore(level);
    return done;
}

// The done flag stays in the slot; DPC_BlankRegionAdd overwrites the whole entry when the slot is
// used again.
u16 DPC_BlankRegionRemove() {
    const u16 level = NUC_InterruptsDisable();
    u16 code = 0;
    if (g_blank.count == 0) {
        code = DPC_ERR_NO_USED_REGION;
    } else {
        g_blank.entries[g_blank.oldest].start = 0;
        g_blank.entries[g_blank.oldest].length = 0;
        --g_blank.count;
        g_blank.oldest = DPCBLANK_Next(g_blank.oldest);
    }
    NUC_InterruptsRestore(level);
    return code;
}

bool DPC_BlankRegionGet(u16 n, u32* start, u32* length, u8* done) {
    const u16 level = NUC_InterruptsDisable();
    // `n` counts from the oldest run: with oldest at 13 and n = 3 the slot is (13 + 3) % 15 = 1.
    const bool found = n < g_blank.count;
    if (found) {
        const DpcBlankRegion& entry = g_blank.entries[(g_blank.oldest + n) % DPCBLANK_ENTRIES];
        *start = entry.start;
        *length = entry.length;
        *done = entry.done;
    }
    NUC_InterruptsRestore(level);
    return found;
}

u16 DPC_BlankSkipUpdate(u32 swath, u32 parameter, u32* skip_count) {
    u32 start = swath;
    u32 length = 0;
    const u16 code = LCA_BlankSkipApply(&start, &length, parameter, false, skip_count);
    const u16 level = NUC_InterruptsDisable();
    // A zero start or length from LCA_BlankSkipApply means no blank run here, which closes the
    // newest run. The same start as the newest means that run grew, so only its length is updated.
    // Any other start is a new run; the lock is released first because DPC_BlankRegionAdd takes it
    // itself, and only the LCA code is returned, not the add's result.
    if (start == 0 || length == 0) {
        DPCBLANK_NewestDone();
    } else if (g_blank.count == 0 || g_blank.entries[g_blank.newest].start != start) {
        NUC_InterruptsRestore(level);
        DPC_BlankRegionAdd(start, length);
        return code;
    } else if (g_blank.entries[g_blank.newest].length != length) {
        g_blank.entries[g_blank.newest].length = length;
    }
    NUC_InterruptsRestore(level);
    return code;
}

void DPC_SwathCountAdvance(u32 n, bool last) {
    g_dpc.stripe_swaths += n;
    g_dpc.swaths_output += n;
    LCA_DatapathOptionSet(12, true);
    LCA_DatapathOptionSet(12, false);
    const u32 count = g_dpc.stripe_swaths;
    // The swath count is set two behind the new total for the first stripe load; on the last
    // advance it is then stepped to one behind and to the total around the second load.
    LCA_SwathCountUpdate(count - 2);
    LCA_StripeRegistersLoad(true);
    if (last) {
        LCA_SwathCountUpdate(count - 1);
        LCA_StripeRegistersLoad(false);
        LCA_SwathCountUpdate(count);
    }
    LCA_DatapathOptionSet(12, !last);
}
