// Message trace: a small ring of the recent requests, sends, receives and
// releases of messages, for finding leaked records and lost answers from
// the console. Every traced messaging operation reports its action here;
// the ring is read (and emptied) only while tracing is off, so a reader
// never meets a ring that is being written. A filter list keeps chosen
// command codes out of the ring.

#include <cstring>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"
#include "host/kernel.h"
#include "product/prdctp/prdctp.h"

namespace {

constexpr const char* MSGTRC_SOURCE = "Src\\MSGTRC";
constexpr u32 MSGTRC_MS_PER_TICK = 50;
constexpr const char* MSGTRC_NO_NAME = "---";

// One traced action. Names are not terminated when they are 8 long.
struct MsgTraceEntry {
    u32 time_ms;
    u16 cmd_code; // 0 for a request
    u16 type;     // message type (0 for a request)
    u32 action;   // MSG_ACTION_...
    char task[MSG_TRACE_NAME];
    char queue[MSG_TRACE_NAME];
};
static_assert(sizeof(MsgTraceEntry) == 28, "a trace entry keeps its size");

struct MsgTrace {
    MsgTraceEntry* ring; // none: tracing unavailable
    u16* filters;        // none: no filter list
    u16 ring_size;
    u16 filter_size;
    u16 write;        // where the next entry goes
    u16 read;         // the oldest entry held
    u16 held;         // entries in the ring
    u16 filter_count; // codes in the filter list
    u16 state;        // MSG_TRACE_ON, MSG_TRACE_OFF or MSG_TRACE_UNAVAILABLE
};

// Unavailable until the set-up has taken the ring.
MsgTrace g_trace = {nullptr, nullptr, 0, 0, 0, 0, 0, 0, MSG_TRACE_UNAVAILABLE};

// The trace lock is the interrupt lock, so that tasks and HISRs may trace.
u16 MSGTRC_Lock() {
    return NUC_InterruptsDisable();
}

void MSGTRC_Unlock(u16 level) {
    NUC_InterruptsRestore(level);
}

void MSGTRC_NameStore(char* field, const char* name) {
    std::memset(field, 0, MSG_TRACE_NAME);
    std::memcpy(field, name, strnlen(name, MSG_TRACE_NAME));
}

void MSGTRC_TaskNameStore(char* field) {
    char name[NU_MAX_NAME + 1] = {};
    NU_TASK* task = NU_Current_Task_Pointer();
    if (task == nullptr || NU_Task_Information(task, name, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr) != NU_SUCCESS) {
        MSGTRC_NameStore(field, MSGTRC_NO_NAME);
        return;
    }
    MSGTRC_NameStore(field, name);
}

void MSGTRC_QueueNameStore(char* field, const NU_QUEUE* queue) {
    char name[NU_MAX_NAME + 1] = {};
    if (queue == nullptr ||
        NU_Queue_Information(const_cast<NU_QUEUE*>(queue), name, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr) != NU_SUCCESS) {
        MSGTRC_NameStore(field, MSGTRC_NO_NAME);
        return;
    }
    MSGTRC_NameStore(field, name);
}

bool MSGTRC_Filtered(u16 cmd_code) {
    for (u16 i = 0; i < g_trace.filter_count; ++i) {
        if (g_trace.filters[i] == cmd_code)
            return true;
    }
    return false;
}

// Writes the entry at the write position; a full ring loses its oldest.
// Inside the trace lock.
void MSGTRC_EntryWrite(const MsgTraceEntry* entry) {
    g_trace.ring[g_trace.write] = *entry;
    if (g_trace.held == 0) {
        g_trace.read = g_trace.write;
        g_trace.held = 1;
    } else if (g_trace.write == g_trace.read) {
        g_trace.read = static_cast<u16>((g_trace.read + 1) % g_trace.ring_size);
    } else {
        ++g_trace.held;
    }
    g_trace.write = static_cast<u16>((g_trace.write + 1) % g_trace.ring_size);
}

// The filter list changes under the trace lock, except during start-up,
// when nothing else runs.
bool MSGTRC_FilterLock(u16* level) {
    if (NUC_InitPhaseQuery())
        return false;
    *level = MSGTRC_Lock();
    return true;
}

void MSGTRC_FilterUnlock(bool locked, u16 level) {
    if (locked)
        MSGTRC_Unlock(level);
}

// Copies the oldest entry out and removes it from the ring; only while
// tracing is off. The copy is made inside the lock, so that the entry
// cannot be overwritten before its reader has it.
u16 MSGTRC_TraceEntryNext(MsgTraceEntry* entry) {
    const u16 level = MSGTRC_Lock();
    u16 result = 0;
    if (g_trace.state != MSG_TRACE_OFF) {
        result = MSG_ERR_TRACE_NOT_DISABLED;
    } else if (g_trace.held == 0) {
        result = MSG_ERR_TRACE_END;
    } else {
        *entry = g_trace.ring[g_trace.read];
        g_trace.read = static_cast<u16>((g_trace.read + 1) % g_trace.ring_size);
        --g_trace.held;
    }
    MSGTRC_Unlock(level);
    return result;
}

u16 MSGTRC_FilterAdd(u16 cmd_code) {
    u16 level = 0;
    const bool locked = MSGTRC_FilterLock(&level);
    u16 result = 0;
    if (g_trace.filter_count >= g_trace.filter_size) {
        result = MSG_ERR_FILTER_FULL;
    } else if (MSGTRC_Filtered(cmd_code)) {
        result = MSG_ERR_FILTER_EXISTS;
    } else {
        g_trace.filters[g_trace.filter_count++] = cmd_code;
    }
    MSGTRC_FilterUnlock(locked, level);
    return result;
}

// The last code of the list takes the removed one's place.
u16 MSGTRC_FilterRemove(u16 cmd_code) {
    u16 level = 0;
    const bool locked = MSGTRC_FilterLock(&level);
    u16 result = MSG_ERR_FILTER_ABSENT;
    for (u16 i = 0; i < g_trace.filter_count; ++i) {
        if (g_trace.filters[i] == cmd_code) {
            g_trace.filters[i] = g_trace.filters[--g_trace.filter_count];
            result = 0;
            break;
        }
    }
    MSGTRC_FilterUnlock(locked, level);
    return result;
}

u16 MSGTRC_FilterGet(u16 index, u16* cmd_code) {
    u16 level = 0;
    const bool locked = MSGTRC_FilterLock(&level);
    u16 result = MSG_ERR_TRACE_END;
    if (index < g_trace.filter_count) {
        *cmd_code = g_trace.filters[index];
        result = 0;
    }
    MSGTRC_FilterUnlock(locked, level);
    return result;
}

} // namespace

// ---- The hook ----------------------------------------------------------------------------------

u16 MSGTRC_MessageTrace(u32 action, const MsgRecord* msg, const NU_QUEUE* queue) {
    if (g_trace.state != MSG_TRACE_ON)
        return g_trace.state;
    if (action < MSG_ACTION_SEND || action > MSG_ACTION_RELEASE)
        ERR_FatalErrorAt(MSG_ERR_INTERNAL, ERR_RESTART_WARM, "Invalid MSG action", MSGTRC_SOURCE,
                         __LINE__);

    MsgTraceEntry entry;
    entry.cmd_code = 0;
    entry.type = 0;
    if (action != MSG_ACTION_REQUEST) {
        entry.cmd_code = msg->cmd_code;
        MSG_TypeGet(msg, &entry.type);
    }
    entry.action = action;
    // The names and the clock come from the kernel, outside the lock.
    entry.time_ms = static_cast<u32>(NU_Retrieve_Clock() * MSGTRC_MS_PER_TICK);
    MSGTRC_TaskNameStore(entry.task);
    MSGTRC_QueueNameStore(entry.queue, queue);

    const u16 level = MSGTRC_Lock();
    // Tracing may have been switched off while the names were read.
    u16 result = g_trace.state;
    if (result == MSG_TRACE_ON) {
        if (MSGTRC_Filtered(entry.cmd_code))
            result = MSG_ERR_TRACE_FILTERED;
        else
            MSGTRC_EntryWrite(&entry);
    }
    MSGTRC_Unlock(level);
    return result;
}

// ---- Set-up ------------------------------------------------------------------------------------

void MSGTRC_Initialize() {
    g_trace = {nullptr, nullptr, 0, 0, 0, 0, 0, 0, MSG_TRACE_UNAVAILABLE};
    u16 ring_size = 0;
    u16 filter_size = 0;
    if (PRD_MsgTraceSizesGet(&ring_size, &filter_size) != 0)
        return;

    g_trace.ring_size = ring_size;
    g_trace.filter_size = filter_size;
    if (ring_size != 0) {
        void* ring = nullptr;
        UTL_BufferAlloc(&ring, ring_size * static_cast<u32>(sizeof(MsgTraceEntry)), 0);
        g_trace.ring = static_cast<MsgTraceEntry*>(ring);
        g_trace.state = MSG_TRACE_OFF;
    }
    if (filter_size != 0) {
        void* filters = nullptr;
        UTL_BufferAlloc(&filters, filter_size * static_cast<u32>(sizeof(u16)), 0);
        g_trace.filters = static_cast<u16*>(filters);
    }
}

// ---- Controls ----------------------------------------------------------------------------------

u16 MSG_TraceEnable(u8 on) {
    const u16 level = MSGTRC_Lock();
    u16 result = 0;
    if (g_trace.ring == nullptr) {
        g_trace.state = MSG_TRACE_UNAVAILABLE;
        result = MSG_TRACE_UNAVAILABLE;
    } else {
        g_trace.state = on != 0 ? MSG_TRACE_ON : MSG_TRACE_OFF;
    }
    MSGTRC_Unlock(level);
    return result;
}

u16 MSG_TraceStateGet() {
    return g_trace.state;
}

u16 MSG_TraceEntryGet(u32* time_ms, u16* cmd_code, u16* type, u32* action, char* task,
                      char* queue) {
    MsgTraceEntry entry;
    const u16 result = MSGTRC_TraceEntryNext(&entry);
    if (result != 0)
        return result;
    if (time_ms != nullptr)
        *time_ms = entry.time_ms;
    if (cmd_code != nullptr)
        *cmd_code = entry.cmd_code;
    if (type != nullptr)
        *type = entry.type;
    if (action != nullptr)
        *action = entry.action;
    if (task != nullptr) {
        std::memcpy(task, entry.task, MSG_TRACE_NAME);
        task[MSG_TRACE_NAME] = '\0';
    }
    if (queue != nullptr) {
        std::memcpy(queue, entry.queue, MSG_TRACE_NAME);
        queue[MSG_TRACE_NAME] = '\0';
    }
    return 0;
}

u16 MSG_TraceFilterAdd(u16 cmd_code) {
    return MSGTRC_FilterAdd(cmd_code);
}

u16 MSG_TraceFilterRemove(u16 cmd_code) {
    return MSGTRC_FilterRemove(cmd_code);
}

u16 MSG_TraceFilterGet(u16 index, u16* cmd_code) {
    return MSGTRC_FilterGet(index, cmd_code);
}

u16 MSG_TraceSizesGet(u16* trace_records, u16* filter_codes) {
    if (trace_records != nullptr)
        *trace_records = g_trace.ring_size;
    if (filter_codes != nullptr)
        *filter_codes = g_trace.filter_size;
    return 0;
}
