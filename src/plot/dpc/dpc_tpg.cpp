// The test pattern generator: element and schedule building in the pattern
// memory, the pattern tables, and the fill that feeds the generator 16 scans
// per "TPG Complete" interrupt.

#include <algorithm>
#include <cstring>

#include "board/lca/lca.h"
#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "framework/prd/prd.h"
#include "framework/vbs/vbs.h"
#include "host/board.h"
#include "plot/dpc/dpc.h"
#include "plot/dpc/dpc_private.h"
#include "plot/dpc/dpc_tpg_private.h"

// Pattern memory shared by all elements: each element takes the next run of words, and
// g_tpg_build.words is the next free index.
u16 g_tpgmem[DPC_TPGMEM_WORDS];
// Holds the resolutions and pixels per stroke given to DPC_TestPatternSetup, which
// DPCTPG_Initialize passes to the pattern builder; a zero MainScanLength makes DPCTPG_Fill load
// nothing.
DPC_TransferRecord g_tpg_record;
DpcTpgBuild g_tpg_build;
DpcTpgSchedule g_tpg_schedule;

namespace {

// Progress of one fill. requested and loaded count scans, wait chooses whether the end of the fill
// releases the semaphore or posts a message, and the three areas are the register bases written by
// DPCTPG_ScansGenerate.
struct DpcTpgFill {
    u32 requested;
    u32 loaded;
    u8 wait;
    uword start_area;
    uword end_area;
    uword replication_area;
};

DpcTpgFill g_fill;
// Table 2 is set until DPCTPG_TableSelect runs, but with g_table_entries at 0 every lookup fails
// until then.
const DpcTpgPattern* g_table = DPCTPG_TABLE_2;
u16 g_table_entries = 0;

// Writes go only into an open element; every other state maps to its own error code.
u16 DPCTPG_StateCheck(u16 element) {
    switch (g_tpg_build.element[element].state) {
    case DPCTPG_UNDEFINED:
        return DPC_ERR_WRITE_UNOPENED;
    case DPCTPG_CLOSED:
        return DPC_ERR_WRITE_CLOSED;
    case DPCTPG_OPEN:
        return 0;
    default:
        return DPC_ERR_WRITE_UNDEFINED;
    }
}

// Linear search by id; the first match wins, so a later duplicate id is never reached.
u16 DPCTPG_BuilderFind(u16 id, DpcTpgBuilder* builder) {
    for (u16 i = 0; i < g_table_entries; ++i) {
        if (g_table[i].id == id) {
            *builder = g_table[i].builder;
            return 0;
        }
    }
    return DPC_ERR_UNDEFINED_PATTERN;
}

// One batch of n scans into the generator's registers.
void DPCTPG_ScansGenerate(u32 n) {
    // Walks the schedule cursor (entry, row, counter) one scan at a time. For scan i it writes the
    // first and last pattern-memory word index and replication minus one into slot i of the three
    // register areas, 2 bytes apart.
    DpcTpgSchedule& s = g_tpg_schedule;
    for (u32 i = 0; i < n; ++i) {
        if (s.entries == 0) {
            return;
        }
        // The row wraps within the entry, so an element of 3 rows repeats rows 0, 1, 2, 0, ...
        // until the entry's end scan.
        if (s.row >= s.entry_list[s.entry].rows) {
            s.row = 0;
        }
        // counter is the absolute scan number; reaching the entry's end moves to the next entry at
        // its first row.
        if (s.counter >= s.entry_list[s.entry].end) {
            ++s.entry;
            s.row = 0;
        }
        // Past the last entry the schedule restarts at scan 0, so a fill longer than the schedule
        // repeats it.
        if (s.entry >= s.entries) {
            s.counter = 0;
            s.entry = 0;
            s.row = 0;
        }
        const DpcTpgEntry& e = s.entry_list[s.entry];
        // Example: start 100, words 8, row 2 gives words 116 to 123.
        const u32 first = e.start + static_cast<u32>(s.row) * e.words;
        HOST_Reg16Write(g_fill.start_area + 2 * i, static_cast<u16>(first));
        HOST_Reg16Write(g_fill.end_area + 2 * i, static_cast<u16>(first + e.words - 1));
        HOST_Reg16Write(g_fill.replication_area + 2 * i, static_cast<u16>(e.replication - 1));
        ++s.row;
        ++s.counter;
    }
}

} // namespace

// ---- Elements ---------------------------------------------------------------------------------

u16 DPCTPG_ElementOpen(const char* name, u8 replication, u16* element) {
    DpcTpgBuild& b = g_tpg_build;
    if (b.words > DPCTPG_WORDS_MAX) {
        return DPC_ERR_MEMORY_OVERFLOW;
    }
    if (b.elements >= DPCTPG_ELEMENTS) {
        return DPC_ERR_TOO_MANY_SCANS;
    }
    *element = b.elements++;
    // A new element starts at the current end of memory with zero width and one row.
    b.element[*element] = {DPCTPG_OPEN, name, b.words, 0, replication, 1};
    return 0;
}

u16 DPCTPG_RowAdd(u16 element, const u16* words, u16 n) {
    const u16 code = DPCTPG_StateCheck(element);
    if (code != 0) {
        return code;
    }
    DpcTpgBuild& b = g_tpg_build;
    // Summed in 32 bits so that a large n cannot wrap the u16 total past the check.
    if (static_cast<u32>(b.words) + n > DPCTPG_WORDS_MAX) {
        return DPC_ERR_MEMORY_OVERFLOW;
    }
    DpcTpgElement& e = b.element[element];
    std::memcpy(&g_tpgmem[b.words], words, n * sizeof(u16));
    b.words = static_cast<u16>(b.words + n);
    // The first row sets the element's row width, and each later row only adds to rows. For
    // example, three adds of 8 words give words 8, rows 3 and 24 words of memory.
    if (e.words == 0) {
        e.words = n;
    } else {
        ++e.rows;
    }
    return 0;
}

u16 DPCTPG_WordsFill(u16 element, u16 word, u16 n) {
    const u16 code = DPCTPG_StateCheck(element);
    if (code != 0) {
        return code;
    }
    DpcTpgBuild& b = g_tpg_build;
    if (static_cast<u32>(b.words) + n > DPCTPG_WORDS_MAX) {
        return DPC_ERR_MEMORY_OVERFLOW;
    }
    std::fill_n(&g_tpgmem[b.words], n, word);
    b.words = static_cast<u16>(b.words + n);
    // Width is recomputed as everything written since the element's start, so a fill widens the
    // row instead of adding one.
    b.element[element].words = static_cast<u16>(b.words - b.element[element].start);
    return 0;
}

u16 DPCTPG_WordAdd(u16 element, u16 word) {
    const u16 code = DPCTPG_StateCheck(element);
    if (code != 0) {
        return code;
    }
    DpcTpgBuild& b = g_tpg_build;
    if (b.words >= DPCTPG_WORDS_MAX) {
        return DPC_ERR_MEMORY_OVERFLOW;
    }
    g_tpgmem[b.words++] = word;
    // A single word widens the row by one.
    ++b.element[element].words;
    return 0;
}

void DPCTPG_ReplicationSet(u16 element, u8 replication) {
    // There is no state check, and the value reaches only schedule entries added afterwards, since
    // ScheduleAddUntil copies it.
    g_tpg_build.element[element].replication = replication;
}

u16 DPCTPG_ElementClose(u16 element) {
    // Closing only stops further writes; the element's words stay in memory and it can still be
    // scheduled.
    DpcTpgElement& e = g_tpg_build.element[element];
    switch (e.state) {
    case DPCTPG_UNDEFINED:
        return DPC_ERR_CLOSE_UNOPEN;
    case DPCTPG_OPEN:
        e.state = DPCTPG_CLOSED;
        return 0;
    case DPCTPG_CLOSED:
        return DPC_ERR_CLOSE_CLOSED;
    default:
        return DPC_ERR_WRITE_UNDEFINED;
    }
}

// Builds a whole element with replication 1 from a table of rows by words. The first failing step
// stops the rest and its code is returned, so a failed row leaves the element open.
u16 DPCTPG_ElementBuild(const char* name, const u16* table, u16 words, u16 rows, u16* element) {
    u16 code = DPCTPG_ElementOpen(name, 1, element);
    for (u16 r = 0; r < rows && code == 0; ++r) {
        code = DPCTPG_RowAdd(*element, table + static_cast<u32>(r) * words, words);
    }
    if (code == 0) {
        code = DPCTPG_ElementClose(*element);
    }
    return code;
}

// ---- Schedule ----------------------------------------------------------------------------------

u16 DPCTPG_ScheduleClear(DpcTpgSchedule* schedule) {
    if (schedule == nullptr) {
        return DPC_ERR_NULL_PATTERN;
    }
    // Entries are only counted out, not wiped.
    schedule->counter = 0;
    schedule->entry = 0;
    schedule->row = 0;
    schedule->entries = 0;
    return 0;
}

u16 DPCTPG_ScheduleAddUntil(u16 element, u32 scan) {
    DpcTpgSchedule& s = g_tpg_schedule;
    if (s.entries >= DPCTPG_ENTRIES) {
        return DPC_ERR_TOO_MANY_CELLS;
    }
    const DpcTpgElement& e = g_tpg_build.element[element];
    // The element's fields are copied into the entry, so later changes to the element do not reach
    // it.
    s.entry_list[s.entries++] = {e.name, e.start, e.words, e.replication, e.rows, scan};
    // scan is an absolute end. An end before the previous one is reported, but the entry is still
    // stored and the counter moved to it.
    const u16 code = scan < s.counter ? DPC_ERR_PATTERN_WRITE : 0;
    s.counter = scan;
    return code;
}

u16 DPCTPG_ScheduleAdd(u16 element, u32 scans) {
    // Example: from counter 0, adding A for 100 and then B for 50 gives ends 100 and 150, so scans
    // 0-99 use A and 100-149 use B.
    return DPCTPG_ScheduleAddUntil(element, g_tpg_schedule.counter + scans);
}

void DPCTPG_ScheduleFinish() {
    // Building leaves counter at the last end; rewinding makes generation start at scan 0 of the
    // first entry while keeping the entries.
    g_tpg_schedule.counter = 0;
    g_tpg_schedule.entry = 0;
    g_tpg_schedule.row = 0;
}

// ---- Tables -------------------------------------------------------------------------------------

void DPCTPG_TableSelect() {
    PRD_HardwareInfo info{};
    // A failed read or a missing code selects table 2.
    const bool mce = PRD_HardwareInfoGet(&info) == 0 && info.code != nullptr &&
                     std::strcmp(info.code, "MCE") == 0;
    if (mce) {
        g_table = DPCTPG_TABLE_1;
        g_table_entries = DPCTPG_TABLE_1_ENTRIES;
        VBS_Printf(DPC_VBS_DEBUG, "Using Pattern Table 1 (MCE).\n");
    } else {
        g_table = DPCTPG_TABLE_2;
        g_table_entries = DPCTPG_TABLE_2_ENTRIES;
        VBS_Printf(DPC_VBS_DEBUG, "Using Pattern Table 2 (Non-MCE).\n");
    }
    VBS_Printf(DPC_VBS_DEBUG, "# of TPG Patterns in list = %d.\n",
               static_cast<int>(g_table_entries));
}

u16 DPC_TestPatternEntryGet(u16 index, u16* id, const char** title) {
    // index is a position in the selected table, not a pattern id.
    if (index >= g_table_entries) {
        return DPC_ERR_UNDEFINED_PATTERN;
    }
    *id = g_table[index].id;
    *title = g_table[index].title;
    return 0;
}

u16 DPCTPG_PatternFind(u16 id, const char** title) {
    for (u16 i = 0; i < g_table_entries; ++i) {
        if (g_table[i].id == id) {
            *title = g_table[i].title;
            return 0;
        }
    }
    *title = "Unknown Test Pattern";
    return DPC_ERR_UNDEFINED_PATTERN;
}

u16 DPCTPG_Initialize(u16 pattern, u16 pixels_per_stroke) {
    const char* title = nullptr;
    // The result is ignored because the title only feeds the log; the builder lookup below decides
    // failure.
    DPCTPG_PatternFind(pattern, &title);
    VBS_Printf(DPC_VBS_SERVICE, "Initializing Test Pattern Generator with\n");
    VBS_Printf(DPC_VBS_SERVICE, "  pattern %u \"%s\"\n", static_cast<u32>(pattern), title);
    DpcTpgBuilder builder = nullptr;
    if (DPCTPG_BuilderFind(pattern, &builder) != 0) {
        return DPC_ERR_UNDEFINED_PATTERN;
    }
    // Build state and schedule are cleared only once the pattern is known, so an unknown id leaves
    // the previous pattern as it was.
    g_tpg_build = {};
    DPCTPG_ScheduleClear(&g_tpg_schedule);
    return builder(g_tpg_record.InputMainscanResolution, g_tpg_record.InputSubscanResolution,
                   pixels_per_stroke);
}

void DPC_TestPatternsList() {
    for (u16 i = 0; i < g_table_entries; ++i) {
        MON_Printf("Test Pattern %u: '%s'\n", static_cast<u32>(g_table[i].id), g_table[i].title);
        // Yields after each line so a long list does not hold the processor.
        NU_Relinquish();
    }
}

u16 DPC_TestPatternSetup(u32 requester, u16 pattern, u16 pixels_per_stroke, u16 mainscan_dpi,
                         u16 subscan_dpi) {
    // Stored before initialising because DPCTPG_Initialize reads the resolutions from this record.
    g_tpg_record.PixelsPerStroke = pixels_per_stroke;
    g_tpg_record.InputMainscanResolution = mainscan_dpi;
    g_tpg_record.InputSubscanResolution = subscan_dpi;
    const u16 code = DPCTPG_Initialize(pattern, pixels_per_stroke);
    if (code != 0) {
        return code;
    }
    // Each entry's range starts at the previous entry's end, so ends 100 and 150 print as 0 to 100
    // and 100 to 150.
    u32 first = 0;
    for (u16 i = 0; i < g_tpg_schedule.entries; ++i) {
        const DpcTpgEntry& e = g_tpg_schedule.entry_list[i];
        MOP_Printf(requester, 2, "From scan %ld to %ld, pattern is \"%s\", period %d\n",
                   static_cast<long>(first), static_cast<long>(e.end), e.name,
                   static_cast<int>(e.rows));
        first = e.end;
    }
    return 0;
}

// ---- Fill ---------------------------------------------------------------------------------------

void DPCTPG_Reset() {
    g_tpg_record = {};
    g_fill = {};
}

u16 DPCTPG_Fill(u32 scans, bool wait) {
    VBS_Printf(DPC_VBS_SERVICE, "Filling Test Pattern Generator with %lu scans.\n",
               static_cast<unsigned long>(scans));
    if (scans == 0 || g_tpg_record.MainScanLength == 0) {
        VBS_Printf(DPC_VBS_EXPERT, "No TPG data required!\n");
        if (!wait) {
            // Nothing to load: the end of the fill is signalled at once.
            g_fill.wait = 0;
            NU_Activate_HISR(&g_dpc_objects.tpg_hisr);
        }
        return 0;
    }
    g_fill.loaded = 0;
    g_fill.requested = scans;
    LCA_TpgRegistersGet(&g_fill.start_area, &g_fill.end_area, &g_fill.replication_area,
                        g_tpg_record.MainScanLength);
    // Any TPG interrupt already latched is acknowledged before the mask is changed below.
    LCA_IrqAcknowledge(DPC_IRQ_TPG);
    // Set before the first batch is loaded, since the HISR reads it when the fill ends.
    g_fill.wait = wait ? 1 : 0;
    // The count is reset to 0 so the wait below returns only on this fill's release.
    if (wait && NU_Reset_Semaphore(&g_dpc_objects.tpg_semaphore, 0) != NU_SUCCESS) {
        ERR_FatalErrorAt(0, ERR_RESTART_BOOT, "ERR_NOFAIL()", "Src\\DPCTPG", 5941);
    }
    LCA_IrqMaskModify(0xFFFF, DPC_IRQ_TPG);
    // Loads the first batch; later batches are loaded by further calls to DPCTPG_Refill.
    DPCTPG_Refill();
    if (!wait) {
        return 0;
    }

    // The wait is cut into slices with a health report after each, so that
    // a long fill does not look like a hung task.
    const u32 started = MCE_TimeUsecGet();
    u32 left = DPC_FILL_TICKS;
    bool done = false;
    while (left > 0 && !done) {
        // Each slice is at most half the health period, so a health report follows at least that
        // often.
        const u32 slice = std::min<u32>(left, DPC_HEALTH_PERIOD / 2);
        const STATUS status = NU_Obtain_Semaphore(&g_dpc_objects.tpg_semaphore, slice);
        if (status == NU_SUCCESS) {
            done = true;
        } else if (status != NU_TIMEOUT) {
            // Any status other than success or timeout is fatal.
            ERR_NucleusFatal(status);
        }
        DPCCORE_HealthReport();
        // left drops by the whole slice even when the semaphore came early; done ends the loop in
        // that case.
        left -= slice;
    }
    const u32 elapsed = MCE_TimeElapsedCompute(started, MCE_TimeUsecGet(), false);
    // A finished fill logs at expert level, and a timeout logs at customer level and returns
    // DPC_ERR_STRIPE_TIMEOUT.
    const u16 level = done ? DPC_VBS_EXPERT : DPC_VBS_CUSTOMER;
    VBS_Printf(level, "Filling Test Pattern Generator took %y seconds (%lu us).\n",
               static_cast<unsigned long>(elapsed / 1000), static_cast<unsigned long>(elapsed));
    return done ? 0 : DPC_ERR_STRIPE_TIMEOUT;
}

void DPCTPG_Refill() {
    // Counts every call, including the last one, which loads nothing.
    ++g_dpc.tpg_interrupts;
    if (g_fill.loaded < g_fill.requested) {
        // Example: 40 requested scans load 16, 16 and 8 on three calls, and the fourth call ends
        // the fill.
        const u32 n = std::min<u32>(DPCTPG_BATCH, g_fill.requested - g_fill.loaded);
        DPCTPG_ScansGenerate(n);
        g_fill.loaded += n;
        LCA_TpgScanCountSet(n);
        return;
    }
    // Once all scans are loaded, the HISR is activated to report the end of the fill.
    NU_Activate_HISR(&g_dpc_objects.tpg_hisr);
    LCA_IrqMaskModify(static_cast<u16>(~DPC_IRQ_TPG), 0);
}

void DPCTPG_Hisr() {
    // A waiting DPCTPG_Fill is woken through the semaphore and no message is sent. wait is cleared
    // so a later fill without waiting is reported by message.
    if (g_fill.wait != 0) {
        if (NU_Release_Semaphore(&g_dpc_objects.tpg_semaphore) != NU_SUCCESS) {
            ERR_FatalErrorAt(0, ERR_RESTART_BOOT, "ERR_NOFAIL()", "Src\\DPCTPG", 6034);
        }
        g_fill.wait = 0;
        return;
    }
    MsgRecord* msg = nullptr;
    // Without a free message, the end of the fill is not reported.
    if (MSG_Request(&msg) != 0) {
        return;
    }
    // The message code depends on whether end padding is pending.
    MSG_CmdSetup(msg, g_dpc.end_padding != 0 ? DPC_MSG_PADDING_DONE : DPC_MSG_TPG_DONE, nullptr, 0,
                 1, P_INTEGER, 0);
    if (MSG_SendNoWait(msg, &g_dpc_objects.cmd_queue) != 0) {
        // The message is released here only when it could not be queued.
        MSG_Release(msg);
    }
}
