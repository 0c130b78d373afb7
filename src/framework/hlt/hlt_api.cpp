// The health table and the request functions. During the start-up phase the
// requests work on the table directly; afterwards they go to the health task
// as messages, one request at a time under "HLTSEM".

#include <cstdio>

#include "framework/err/err.h"
#include "framework/hlt/hlt.h"
#include "framework/hlt/hlt_private.h"
#include "framework/nuc/nuc.h"

namespace {

// Highest id the subsystem request functions accept; ids from HLT_CHECK_ID_FIRST on belong to
// check elements, and these functions reject them.
constexpr u16 HLT_ID_MAX = 255;
constexpr const char* HLTAPI_SUBSYSTEM_TEXT = "Subsystem Health Entry";
constexpr u32 HLTAPI_TICKS_PER_SECOND = 20;

// Rounds up to a multiple of HLT_CHECK_TICKS so deadlines line up with the task's check step; with
// a step of 10, 25 gives 30, 30 stays 30 and 0 stays 0.
u32 HLTAPI_RoundUp(u32 ticks) {
    return (ticks + HLT_CHECK_TICKS - 1) / HLT_CHECK_TICKS * HLT_CHECK_TICKS;
}

// Takes "HLTSEM" and a message set up as the request; the task gives the
// semaphore back when it is done with the request.
MsgRecord* HLTAPI_Request(u16 code, u16 count, uword p0 = 0, uword p1 = 0, uword p2 = 0,
                          uword p3 = 0) {
    // The semaphore is held until the health task has finished with the request, so only one
    // request is in flight at a time; a failed obtain restarts from boot.
    if (NU_Obtain_Semaphore(&g_hlt.semaphore, NU_SUSPEND) != NU_SUCCESS) {
        ERR_FatalError(HLT_INTERNAL_ERROR, ERR_RESTART_BOOT, "Internal HLT error");
    }
    MsgRecord* msg = nullptr;
    MSG_Request(&msg);
    // Seven parameter slots are always set up, and only the first count are read; p3 is the one
    // pointer slot, and registration uses it for the shutdown function.
    MSG_CmdSetup(msg, code, &g_hlt.responses, 0, count, P_INTEGER, p0, P_INTEGER, p1, P_INTEGER, p2,
                 P_POINTER, p3, P_INTEGER, 0, P_INTEGER, 0, P_INTEGER, 0);
    MSG_Send(msg, &g_hlt.commands);
    return msg;
}

// Waits for the task's answer: 0 with the state's parameters, or the
// answer's error code.
u16 HLTAPI_Answer(uword* p0, uword* p1 = nullptr, uword* p2 = nullptr) {
    MsgRecord* answer = nullptr;
    // Blocks with no timeout on the response queue; a failed receive returns HLT_INTERNAL_ERROR
    // and leaves the outputs untouched.
    if (MSG_ReceiveAny(&answer, &g_hlt.responses, 0, -1) != 0 || answer == nullptr) {
        return HLT_INTERNAL_ERROR;
    }
    u16 type = 0;
    MSG_TypeGet(answer, &type);
    u16 result = HLT_INTERNAL_ERROR;
    // A state answer carries the results and an error answer carries a code; any other type stays
    // HLT_INTERNAL_ERROR, and the answer is released in every case.
    if (type == MSG_TYPE_STATE) {
        result = 0;
        MSG_StateParamGet(answer, 0, p0);
        if (p1 != nullptr) {
            MSG_StateParamGet(answer, 1, p1);
        }
        if (p2 != nullptr) {
            MSG_StateParamGet(answer, 2, p2);
        }
    } else if (type == MSG_TYPE_ERROR) {
        result = MSG_ErrorMessageToError(answer);
    }
    MSG_Release(answer);
    return result;
}

u16 HLTAPI_Element(u16 code, u16 previous, u16* id, const char** description, u16* status) {
    if (!g_hlt.initialized) {
        return HLT_NOT_INITIALIZED;
    }
    // Only the next-element command carries a parameter, the previous id, which serves as the
    // cursor.
    HLTAPI_Request(code, code == HLT_CMD_NEXT_ELEMENT ? 1 : 0, previous);
    uword words[3] = {};
    const u16 result = HLTAPI_Answer(&words[0], &words[1], &words[2]);
    // The outputs are written only on success, so at the end of the list the caller's id keeps its
    // last value.
    if (result == 0) {
        *id = static_cast<u16>(words[0]);
        *description = reinterpret_cast<const char*>(words[1]);
        *status = static_cast<u16>(words[2]);
    }
    return result;
}

} // namespace

HLT_HealthEntry* HLT_EntryAt(u32 index) {
    void* node = nullptr;
    // A missing list and an index past the end both give nullptr, which ends the scan in
    // HLT_EntryFind.
    if (g_hlt.list == nullptr || UTL_ListIndexGet(g_hlt.list, index, &node) != 0) {
        return nullptr;
    }
    return static_cast<HLT_HealthEntry*>(node);
}

HLT_HealthEntry* HLT_EntryFind(u16 id) {
    // Walks the indices from 0 until an entry has the id or the list runs out; nullptr means the
    // id is not registered.
    for (u32 i = 0;; ++i) {
        HLT_HealthEntry* entry = HLT_EntryAt(i);
        if (entry == nullptr || entry->id == id) {
            return entry;
        }
    }
}

bool HLT_EntryAdd(u16 id, const char* description, u16 status, u32 period,
                  HltShutdownFunction shutdown, HltCheckFunction check, u16 argument_count,
                  u32 argument1, u32 argument2) {
    if (g_hlt.list == nullptr &&
        UTL_ListCreate(UTL_LIST_SINGLE_LINEAR, UTL_LOCK_SEMAPHORE, &g_hlt.list) != 0) {
        return false;
    }
    HLT_HealthEntry* entry = HLT_EntryFind(id);
    // A known id is updated in place and keeps its position; only a new id gets a block and is
    // inserted.
    const bool added = entry == nullptr;
    if (added) {
        void* block = nullptr;
        if (UTL_BufferFalloc(&block, sizeof(HLT_HealthEntry), 0, 0) != 0) {
            return false;
        }
        entry = static_cast<HLT_HealthEntry*>(block);
        entry->id = id;
    }
    entry->status = status;
    entry->period = HLTAPI_RoundUp(period);
    entry->shutdown = shutdown;
    entry->check = check;
    entry->argument_count = argument_count;
    entry->argument1 = argument1;
    entry->argument2 = argument2;
    entry->value = 0;
    // Subsystems get a fixed description and a full period before their first deadline. Check
    // elements keep the caller's description, start at countdown 0, and are marked so their first
    // HLT_DeadlineRestart picks a random deadline.
    if (id < HLT_CHECK_ID_FIRST) {
        entry->description = HLTAPI_SUBSYSTEM_TEXT;
        entry->countdown = entry->period;
        entry->randomise = 0;
    } else {
        entry->description = description;
        entry->countdown = 0;
        entry->randomise = 1;
    }
    if (added) {
        u32 count = 0;
        UTL_ListInfoGet(g_hlt.list, nullptr, &count, nullptr);
        void* last = nullptr;
        if (count > 0) {
            UTL_ListIndexGet(g_hlt.list, count - 1, &last);
        }
        if (UTL_ListInsert(g_hlt.list, entry, UTL_LIST_BEHIND) != 0) {
            return false;
        }
    }
    return true;
}

void HLT_DeadlineRestart(HLT_HealthEntry* entry) {
    // The first restart of a marked element spreads out elements that share a period; e.g. period
    // 100 and a random 37 give 63, rounded up to 70. Every later restart uses the full period.
    if (entry->randomise != 0 && entry->period != 0) {
        // A linear congruential step on the shared seed; the high 16 bits are used because the low
        // bits of such a generator repeat quickly.
        g_hlt.random = g_hlt.random * 1103515245u + 12345u;
        const u32 random = (g_hlt.random >> 16) % entry->period;
        entry->countdown = HLTAPI_RoundUp(entry->period - random);
        entry->randomise = 0;
    } else {
        entry->countdown = entry->period;
    }
}

u16 HLT_SubsystemRegister(u16 id, u16 status, u32 period, HltShutdownFunction shutdown) {
    if (id > HLT_ID_MAX || shutdown == nullptr) {
        return HLT_INVALID_PARAMETERS;
    }
    // During the start-up phase the entry is written directly, and a failure to add it restarts
    // from boot.
    if (NUC_InitPhaseQuery()) {
        if (!HLT_EntryAdd(id, nullptr, status, period, shutdown, nullptr, 0, 0, 0)) {
            ERR_FatalError(HLT_INTERNAL_ERROR, ERR_RESTART_BOOT,
                           "Interal HLT error while registering subsystem");
        }
        return 0;
    }
    if (!g_hlt.initialized) {
        return HLT_NOT_INITIALIZED;
    }
    // After start-up the request goes to the task and 0 is returned at once, so the outcome of the
    // registration never reaches the caller.
    HLTAPI_Request(HLT_CMD_REGISTER, 4, status, id, period, reinterpret_cast<uword>(shutdown));
    return 0;
}

u16 HLT_SubsystemReport(u16 id, u16 status) {
    if (id > HLT_ID_MAX) {
        return HLT_INVALID_PARAMETERS;
    }
    if (NUC_InitPhaseQuery()) {
        // During start-up a nonzero status is fatal at once, before the id is even looked up.
        if (status != 0) {
            ERR_FatalError(status, ERR_RESTART_BOOT, "Subsystem reported in with error code");
        }
        HLT_HealthEntry* entry = HLT_EntryFind(id);
        if (entry == nullptr) {
            return HLT_SUBSYSTEM_NOT_REGISTERED;
        }
        HLT_DeadlineRestart(entry);
        return 0;
    }
    if (!g_hlt.initialized) {
        return HLT_NOT_INITIALIZED;
    }
    HLTAPI_Request(HLT_CMD_REPORT, 2, id, status);
    return 0;
}

u16 HLT_SubsystemStatusGet(u16 id) {
    if (id > HLT_ID_MAX) {
        return HLT_INVALID_PARAMETERS;
    }
    if (NUC_InitPhaseQuery()) {
        const HLT_HealthEntry* entry = HLT_EntryFind(id);
        return entry != nullptr ? entry->status : HLT_SUBSYSTEM_NOT_REGISTERED;
    }
    if (!g_hlt.initialized) {
        return HLT_NOT_INITIALIZED;
    }
    HLTAPI_Request(HLT_CMD_ELEMENT_STATUS, 1, id);
    uword status = 0;
    const u16 result = HLTAPI_Answer(&status);
    // The task's element-level code is mapped so that both phases give
    // HLT_SUBSYSTEM_NOT_REGISTERED for an unknown id.
    if (result == HLT_ELEMENT_NOT_REGISTERED) {
        return HLT_SUBSYSTEM_NOT_REGISTERED;
    }
    // One return value carries either a status or an error code; a healthy element gives 0.
    return result != 0 ? result : static_cast<u16>(status);
}

void HLT_SystemShutdown() {
    // A call during start-up is fatal; afterwards the request is sent only once the task is
    // initialized, and before that the call does nothing.
    if (NUC_InitPhaseQuery()) {
        ERR_FatalError(HLT_NOT_INITIALIZED, ERR_RESTART_BOOT, "HLT Subsystem not initialized");
    }
    if (g_hlt.initialized) {
        HLTAPI_Request(HLT_CMD_SHUTDOWN, 0);
    }
}

u16 HLT_FirstElementGet(u16* id, const char** description, u16* status) {
    if (id == nullptr || description == nullptr || status == nullptr) {
        return HLT_INVALID_PARAMETERS;
    }
    if (NUC_InitPhaseQuery()) {
        VBS_Printf(HLT_EXPERT,
                   "Multitasking not started - HLT_FirstElementGet() service not available\n");
        return HLT_INTERNAL_ERROR;
    }
    return HLTAPI_Element(HLT_CMD_FIRST_ELEMENT, 0, id, description, status);
}

u16 HLT_NextElementGet(u16* id, const char** description, u16* status) {
    if (id == nullptr || description == nullptr || status == nullptr) {
        return HLT_INVALID_PARAMETERS;
    }
    if (NUC_InitPhaseQuery()) {
        return HLT_INTERNAL_ERROR;
    }
    return HLTAPI_Element(HLT_CMD_NEXT_ELEMENT, *id, id, description, status);
}

u16 HLT_UptimeGet(HltUptime* uptime) {
    // Whole seconds since the kernel clock started; e.g. 1801220 ticks is 90061 s, which gives 25
    // hours, 1 minute and 1 second.
    const u32 seconds = static_cast<u32>(NU_Retrieve_Clock() / HLTAPI_TICKS_PER_SECOND);
    uptime->hours = seconds / 3600;
    uptime->minutes = static_cast<u16>(seconds / 60 % 60);
    uptime->seconds = static_cast<u16>(seconds % 60);
    return 0;
}

// Always gives 2, which the console shows as Ready.
u16 HLT_SystemStateGet(u16* state) {
    *state = 2;
    return 0;
}

u16 HLT_FeatureNotAvailable() {
    return HLT_FEATURE_NOT_AVAILABLE;
}

u16 HLT_HealthStatusGet() {
    return g_hlt.health_status;
}
