// Blank skipping: the carriage jumps over runs of swaths that hold no image
// data. The data path collects blank regions; at every swath interrupt the
// carriage module asks how many swaths to skip at the next step, books the
// skipped swaths here, and this module's task tells the head how many were
// skipped.
//
// Whether skipping is enabled is for the product's two enable tests (slots 4
// and 5 of the hook table). This product leaves the table empty: the task
// and the HISR exist and stay idle and no swath is ever skipped.

#include <atomic>
#include <cstring>

#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/nuc/nuc.h"
#include "framework/vbs/vbs.h"
#include "head/zeh/zeh.h"
#include "host/kernel.h"
#include "plot/dpc/dpc.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"

namespace {

constexpr u32 MPCBS_STACK_BYTES = 2048;
constexpr u32 MPCBS_HISR_STACK_BYTES = 1024;
constexpr OPTION MPCBS_PRIORITY = 100;
constexpr OPTION MPCBS_HISR_PRIORITY = 2;
// A blank region shorter than this (after its margin) is not worth a jump.
constexpr u32 MPCBS_REGION_MIN = 3;

struct MPCBS_Objects {
    NU_TASK task;
    NU_HISR hisr;
    NU_SEMAPHORE semaphore;
    u8 created;
};

// Further state beside the record; the swath interrupt writes it.
struct MPCBS_Region {
    u32 first;    // first skipped swath of the region
    u8 first_set; //
    u32 skipped;  // swaths skipped in the region
    u32 largest;  // largest single skip
    u32 carry;    // swaths the data path could not take at a region begin
};

MPCBS_Data s_bs;
MPCBS_Region s_region;
MPCBS_Objects s_objects;
const MPC_Hook* s_hooks = MPCBS_Hooks;
// Skipped swaths not yet reported to the head: added by the swath
// interrupt, taken by the task; both run on their own host threads.
std::atomic<u32> s_pending{0};

template <class Entry> struct MPCBS_Ring {
    Entry entries[MPCBS_LOG_ENTRIES];
    u32 write;
    u32 read;

    void Add(const Entry& entry) {
        entries[write % MPCBS_LOG_ENTRIES] = entry;
        ++write;
        // The oldest unprinted entry has been overwritten.
        if (write - read > MPCBS_LOG_ENTRIES) {
            read = write - MPCBS_LOG_ENTRIES;
        }
    }
    bool Take(Entry* entry) {
        if (read == write) {
            return false;
        }
        *entry = entries[read % MPCBS_LOG_ENTRIES];
        ++read;
        return true;
    }
};

MPCBS_Ring<MPCBS_BeginEntry> s_begin_log;
MPCBS_Ring<MPCBS_EndEntry> s_end_log;

unsigned long UL(u64 value) {
    return static_cast<unsigned long>(value);
}

void MPCBS_Fatal(STATUS status, const char* text) {
    if (status != NU_SUCCESS) {
        ERR_FatalError(0, ERR_RESTART_BOOT, text);
    }
}

void* MPCBS_Stack(u32 bytes, const char* text) {
    void* stack = nullptr;
    MPCBS_Fatal(NU_Allocate_Memory(NUC_SystemPoolGet(), &stack, bytes, NU_NO_SUSPEND), text);
    std::memset(stack, 0xAA, bytes);
    return stack;
}

void MPCBS_HeadAdjustCallback(u16 status, uword) {
    if (status != 0) {
        ERR_ErrorReport(status, ERR_CAT_WARNING);
    }
}

void F_BlankSkipHeadSwathIncrementHISR() {
    if (NU_Release_Semaphore(&s_objects.semaphore) != NU_SUCCESS) {
        ERR_FatalError(0, ERR_RESTART_BOOT, "F_BlankSkipHeadSwathIncrementHISR");
    }
}

void F_BlankSkipTaskRoutine(UNSIGNED, VOID*) {
    for (;;) {
        if (NU_Obtain_Semaphore(&s_objects.semaphore, NU_SUSPEND) != NU_SUCCESS) {
            ERR_FatalError(0, ERR_RESTART_BOOT, "F_BlankSkipTaskRoutine - sem");
        }
        MPCBS_BlankSkipReport();
    }
}

} // namespace

MPCBS_Data* MPCBS_DataGet() {
    return &s_bs;
}

void MPCBS_HooksSet(const MPC_Hook* table) {
    s_hooks = table != nullptr ? table : MPCBS_Hooks;
}

u32 MPCBS_SwathOffsetGet() {
    return 0;
}

u32 MPCBS_SwathMarginGet(u32 swaths) {
    return swaths <= 3 ? swaths : 4;
}

u16 MPCBS_Initialize() {
    if (const MPC_InitFn hook = s_hooks[0].init) {
        return hook();
    }
    MPCBS_Objects& k = s_objects;
    void* stack = MPCBS_Stack(MPCBS_STACK_BYTES, "UTL_BufferFalloc Task");
    MPCBS_Fatal(NU_Create_Task(&k.task, "MPCBSTSK", F_BlankSkipTaskRoutine, 0, nullptr, stack,
                               MPCBS_STACK_BYTES, MPCBS_PRIORITY, 0, NU_PREEMPT, NU_START),
                "NU_Create_Task");
    void* hisr_stack = MPCBS_Stack(MPCBS_HISR_STACK_BYTES, "UTL_BufferFalloc HISR");
    MPCBS_Fatal(NU_Create_HISR(&k.hisr, "BSHISR ", F_BlankSkipHeadSwathIncrementHISR,
                               MPCBS_HISR_PRIORITY, hisr_stack, MPCBS_HISR_STACK_BYTES),
                "NU_Create_HISR");
    MPCBS_Fatal(NU_Create_Semaphore(&k.semaphore, "BSSEM", 0, NU_FIFO),
                "Cannot create semaphore for blank skipping");
    k.created = 1;
    if (const MPC_InitFn done = s_hooks[1].init) {
        return done();
    }
    return 0;
}

u16 MPCBS_Start() {
    s_bs = MPCBS_Data{};
    s_bs.minimum_swaths = MPCBS_SwathMarginGet(3) + 3;
    s_bs.insertion_swaths = 1;
    s_region = MPCBS_Region{};
    s_pending.store(0);
    s_begin_log = {};
    s_end_log = {};
    MPC_ModuleDirectory[MPC_DIR_BLANKSKIP] = &s_bs;
    return 0;
}

bool MPCBS_IsEnabledPrecheck() {
    const MPC_TestFn test = s_hooks[5].test;
    return test != nullptr && test();
}

bool MPCBS_IsEnabled() {
    const MPC_TestFn test = s_hooks[4].test;
    return test != nullptr && MPCBS_IsEnabledPrecheck() && test();
}

// ---- At the swath interrupt -----------------------------------------------------------------

void MPCBS_SwathSkipCompute(u32 current, u32 total, u32* skip, u8 state) {
    *skip = 0;
    if (!MPCBS_IsEnabled()) {
        return;
    }
    u32 start = 0;
    u32 length = 0;
    DPC_BlankRegionHeadGet(&start, &length);
    if (start == 0 && length == 0) {
        return;
    }
    const u32 offset = MPCBS_SwathOffsetGet();
    const u32 last = total + offset;
    u32 learn = 0;
    if (last + 1 < start + length) {
        // The region reaches past the last swath: it ends there, and no
        // swaths are kept at its edge.
        length = last >= start ? last - start + 1 : 0;
    } else {
        learn = MPCBS_SwathMarginGet(length);
        if (length <= learn) {
            DPC_BlankRegionRemove();
            return;
        }
        length -= learn;
    }
    if (length < MPCBS_REGION_MIN) {
        DPC_BlankRegionRemove();
        return;
    }
    const u32 next = current + 1 + (state != 0 ? 1 : 0) + offset;
    MPCBS_Data& d = s_bs;
    const bool this_one = d.current_skip_count != 0 && d.current_skip_start == start;
    if (start == next && !this_one) {
        *skip = length;
        d.current_skip_start = start;
        d.current_skip_count = length;
        d.learn = learn;
        s_begin_log.Add({start, learn, length});
        return;
    }
    if (start >= next || state == 0) {
        return;
    }
    if (start + length <= next) {
        // Passed: the region is of no more use.
        DPC_BlankRegionRemove();
        d.current_skip_start = 0;
        d.current_skip_count = 0;
        d.learn = 0;
        return;
    }
    if (this_one) {
        if (length != d.current_skip_count) {
            *skip = length - d.current_skip_count;
            d.current_skip_count = length;
            d.learn = learn;
        }
        return;
    }
    u32 remaining = length + start - next;
    const u32 margin = MPCBS_SwathMarginGet(remaining);
    remaining = remaining > margin ? remaining - margin : 0;
    if (remaining >= MPCBS_REGION_MIN) {
        *skip = remaining;
        d.current_skip_start = start;
        d.current_skip_count = length;
        d.learn = learn;
        s_begin_log.Add({next, margin, remaining});
    }
}

void MPCBS_SwathsSkipped(u32 first, u32 swaths, u8 region_end) {
    DPC_SwathCountAdvance(swaths, region_end != 0);
    MPCBS_Region& r = s_region;
    r.skipped += swaths;
    if (r.first_set == 0) {
        r.first = first + MPCBS_SwathOffsetGet();
        r.first_set = 1;
    }
    if (swaths > r.largest) {
        r.largest = swaths;
    }
    if (region_end != 0) {
        s_end_log.Add({r.first, s_bs.learn, r.skipped, r.largest});
        r.first = 0;
        r.first_set = 0;
        r.skipped = 0;
        r.largest = 0;
    }
    if (swaths > 0) {
        s_bs.skipped_total += swaths;
        s_bs.effective += swaths - 1;
        s_pending.fetch_add(swaths);
    }
    if (s_objects.created != 0) {
        NU_Activate_HISR(&s_objects.hisr);
    }
}

void MPCBS_NextSwathUpdate(u8 region_begin, u8 counting, u32 swaths) {
    if (!MPCBS_IsEnabled() || !MPCDP_IsTransferActive()) {
        return;
    }
    MPCBS_Region& r = s_region;
    const bool open = region_begin != 0 && DPC_BlankRegionDoneGet() == 0;
    u32 d = s_bs.insertion_swaths;
    if (open && swaths > s_bs.insertion_swaths) {
        d = swaths + r.carry;
    }
    u32 taken = 0;
    DPC_BlankSkipUpdate(d, counting, &taken);
    r.carry = open && taken < swaths ? swaths - taken : 0;
}

// ---- The task's report ----------------------------------------------------------------------

void MPCBS_BlankSkipReport() {
    MPCBS_BeginEntry begin{};
    while (s_begin_log.Take(&begin)) {
        VBS_Printf(MPC_VBS_SERVICE,
                   "Blank skipping region begin - start: %lu, learn: %lu, count: %lu\n",
                   UL(begin.start), UL(begin.learn), UL(begin.count));
    }
    MPCBS_EndEntry end{};
    while (s_end_log.Take(&end)) {
        VBS_Printf(MPC_VBS_SERVICE,
                   "Blank skipping region end   - start: %lu, learn: %lu, skipped: %lu, max: "
                   "%lu\n",
                   UL(end.start), UL(end.learn), UL(end.skipped), UL(end.max));
    }
    // Taken and cleared in one step: the swath interrupt may add to it at
    // any moment.
    const u32 pending = s_pending.exchange(0);
    if (pending == 0) {
        return;
    }
    VBS_Printf(MPC_VBS_SERVICE, "Updating head for skipped swaths %u\n",
               static_cast<unsigned>(pending));
    if (ZEHAPI_SwathAdjustment(static_cast<u16>(pending), 0, MPCBS_HeadAdjustCallback) != 0) {
        ERR_FatalError(0, ERR_RESTART_BOOT, "F_BlankSkipTaskRoutine");
    }
}

u32 MPCBS_PendingGet() {
    return s_pending.load();
}

// ---- "plot skip" ----------------------------------------------------------------------------

void MPCBS_StatisticsPrint(u32 context) {
    constexpr u16 out = 2;
    const MPCBS_Data& d = s_bs;
    MOP_Printf(context, out, "Minimum swaths to skip: %lu, insertion swaths: %lu\n",
               UL(d.minimum_swaths), UL(d.insertion_swaths));
    MOP_Printf(context, out, "Swaths skipped total: %lu, effective: %lu\n", UL(d.skipped_total),
               UL(d.effective));
    // Thousandths of a second for %y.
    const double saved = d.effective * d.seconds_per_swath * 1000.0;
    MOP_Printf(context, out, "Time saved (based on effective swaths): %y sec\n",
               static_cast<long>(saved + 0.5));
    if (MPCBS_IsEnabled() && d.current_skip_count != 0) {
        MOP_Printf(context, out, "Currently skipping - swath %lu, count %lu, learn %lu\n",
                   UL(d.current_skip_start), UL(d.current_skip_count), UL(d.learn));
    }
}
