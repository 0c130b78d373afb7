// Statistic tables, data-type names, posting and timers.

#include <cstdio>
#include <cstring>

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/sta/sta.h"
#include "framework/sta/sta_private.h"
#include "framework/utl/utl.h"

namespace {

// The data-type name table grows by 20 entries at a time.
constexpr u16 STAAPI_DATA_TYPE_GROWTH = 20;
// Countdown used when a time statistic's period is 0.
constexpr u32 STAAPI_DEFAULT_PERIOD = 60;

u16 STAAPI_NotRegistered(u32 id) {
    return ERR_ParamErrorCreate(STA_NOT_REGISTERED, id);
}

// Queues an update command that carries the node and a text record to the STA queue; wait chooses
// MSG_Send over MSG_SendNoWait.
u16 STAAPI_Post(StaNode* node, MsgString* record, bool wait) {
    MsgRecord* msg = nullptr;
    MSG_Request(&msg);
    MSG_CmdSetup(msg, STA_CMD_UPDATE, nullptr, 0, 2, P_POINTER, node, P_POINTER, record);
    return wait ? MSG_Send(msg, &g_sta.queue) : MSG_SendNoWait(msg, &g_sta.queue);
}

// True when a message, a text record and a place in the queue are free:
// the post from the timer routine must not take the fatal path of an empty
// pool or a full queue.
bool STAAPI_PostRoom() {
    MsgPoolInfo pools = {};
    if (MSG_PoolInfoGet(&pools) != 0 || pools.msg_free == 0 || pools.str_free == 0) {
        return false;
    }
    CHAR name[NU_MAX_NAME + 1] = {};
    VOID* start = nullptr;
    UNSIGNED size = 0;
    UNSIGNED available = 0;
    UNSIGNED messages = 0;
    OPTION type = 0;
    UNSIGNED message_size = 0;
    OPTION suspend = 0;
    UNSIGNED waiting = 0;
    NU_TASK* first = nullptr;
    return NU_Queue_Information(&g_sta.queue, name, &start, &size, &available, &messages, &type,
                                &message_size, &suspend, &waiting, &first) == NU_SUCCESS &&
           available > 0;
}

// Time since the node's start stamp, computed by MCE_TimeElapsedCompute.
u32 STAAPI_ElapsedMs(const StaNode* node, u32 now) {
    return MCE_TimeElapsedCompute(node->start_usec, now, true);
}

// Posts an elapsed time in milliseconds.
u16 STAAPI_TimePost(StaNode* node, u32 elapsed, bool wait) {
    MsgString* record = nullptr;
    MSG_RequestString(&record);
    // The elapsed value travels as its 4 raw bytes at the start of the record.
    std::memcpy(record->text, &elapsed, sizeof elapsed);
    return STAAPI_Post(node, record, wait);
}

} // namespace

namespace {

// Finds a statistic for a posting function: false (with `*status` 0) before
// STA is ready, or when the id is unknown (with the error).
bool STAAPI_Lookup(u32 id, StaNode** node, u16* status) {
    *status = 0;
    // Before STA is ready, lookups report failure with status 0, so posting functions return 0 and
    // do nothing.
    if (!g_sta.ready) {
        return false;
    }
    *status = STA_StatisticFind(id, node);
    return *status == 0;
}

} // namespace

// Returns the index of a name already present, compared by content. Otherwise it appends the
// pointer itself; the string is not copied and must stay valid. When the table is first allocated,
// "Raw" is placed at index 0, and registering "Raw" at that moment returns 0 without adding a
// duplicate.
u16 STA_DataTypeRegister(const char* name, u16* index) {
    for (u16 i = 0; i < g_sta.data_type_count; ++i) {
        if (std::strcmp(g_sta.data_types[i], name) == 0) {
            *index = i;
            return 0;
        }
    }
    if (g_sta.data_type_count == g_sta.data_type_capacity) {
        const u16 capacity = static_cast<u16>(g_sta.data_type_capacity + STAAPI_DATA_TYPE_GROWTH);
        void* block = nullptr;
        // Growth example: a full table of 20 gets a block of 40 pointers, the 20 pointers are
        // copied over and the old block is freed. On failure the table is left unchanged.
        if (UTL_BufferFalloc(&block, capacity * sizeof(const char*), 0, 0) != 0) {
            return STA_NO_RESOURCE;
        }
        auto* bigger = static_cast<const char**>(block);
        if (g_sta.data_types != nullptr) {
            std::memcpy(bigger, g_sta.data_types, g_sta.data_type_count * sizeof(const char*));
            UTL_BufferFree(g_sta.data_types);
        } else {
            bigger[g_sta.data_type_count++] = "Raw";
        }
        g_sta.data_types = bigger;
        g_sta.data_type_capacity = capacity;
        if (std::strcmp(name, "Raw") == 0) {
            *index = 0;
            return 0;
        }
    }
    *index = g_sta.data_type_count;
    g_sta.data_types[g_sta.data_type_count++] = name;
    return 0;
}

u16 STA_DataTypeNameGet(u16 index, u16* length, char* buffer) {
    if (index >= g_sta.data_type_count) {
        return STA_DATA_TYPE_RANGE;
    }
    *length = static_cast<u16>(std::strlen(g_sta.data_types[index]));
    // The buffer must have room for the name plus its terminator, which is copied too.
    std::memcpy(buffer, g_sta.data_types[index], *length + 1u);
    return 0;
}

u16 STA_StatisticFind(u32 id, StaNode** node) {
    // The list is sorted by ascending id, so the walk stops at the first larger id. Looking up 7
    // in 3, 5, 9 stops at 9 and fails.
    for (StaNode* n = g_sta.first; n != nullptr && n->def->id <= id; n = n->next) {
        if (n->def->id == id) {
            *node = n;
            return 0;
        }
    }
    return STAAPI_NotRegistered(id);
}

// Leaves previous at the last node with a smaller id, or null to insert at the head; an id already
// present fails.
u16 STA_StatisticInsertPoint(u32 id, StaNode** previous) {
    *previous = nullptr;
    for (StaNode* n = g_sta.first; n != nullptr && n->def->id <= id; n = n->next) {
        if (n->def->id == id) {
            return ERR_ParamErrorCreate(STA_ALREADY_REGISTERED, id);
        }
        *previous = n;
    }
    return 0;
}

u16 STA_StatisticsRegister(const StaStatisticDef* table) {
    if (table == nullptr) {
        return STA_BAD_PARAMETER;
    }
    // Walks the table until a type of STA_END or more. An error stops the walk and leaves earlier
    // entries registered.
    for (const StaStatisticDef* def = table; def->type < STA_END; ++def) {
        StaNode* previous = nullptr;
        u16 status = STA_StatisticInsertPoint(def->id, &previous);
        if (status != 0) {
            return status;
        }
        u16 count = 0;
        while (def->data_types != nullptr && def->data_types[count] != nullptr) {
            ++count;
        }
        void* block = nullptr;
        // The node is followed by one 2-byte type index per data-type name.
        if (UTL_BufferFalloc(&block, sizeof(StaNode) + 2u * count, 0, 0) != 0) {
            return STA_NO_RESOURCE;
        }
        auto* node = static_cast<StaNode*>(block);
        node->def = def;
        node->slot = STA_NO_SLOT;
        node->count = count;
        for (u16 i = 0; i < count; ++i) {
            status = STA_DataTypeRegister(def->data_types[i], &node->types[i]);
            if (status != 0) {
                return status;
            }
        }
        // Links the node between previous and its successor, or at the head, keeping ids in
        // ascending order.
        node->next = previous != nullptr ? previous->next : g_sta.first;
        (previous != nullptr ? previous->next : g_sta.first) = node;
        // An ASens entry with a group and a nonzero period takes the first free sensor slot; its
        // I/O group handle is fetched by name.
        if (def->type == STA_ASENS && def->group != nullptr && def->period != 0) {
            StaSensorSlot* slot = nullptr;
            for (u16 i = 0; i < STA_SENSOR_SLOTS && slot == nullptr; ++i) {
                slot = g_sta.sensors[i].node == nullptr ? &g_sta.sensors[i] : nullptr;
            }
            if (slot == nullptr) {
                return STA_NO_RESOURCE;
            }
            IOS_GroupHandleGet(def->group, &slot->group, true);
            slot->node = node;
        }
    }
    return 0;
}

u16 STA_CounterUpdate(u32 id, const void* values) {
    StaNode* node = nullptr;
    u16 status = 0;
    if (!STAAPI_Lookup(id, &node, &status)) {
        return status;
    }
    MsgString* record = nullptr;
    MSG_RequestString(&record);
    std::memset(record->text, 0, sizeof record->text);
    // Text statistics copy the string; null posts an empty text.
    if (node->def->type == STA_TEXT) {
        // The record holds 180 bytes; a longer text is cut to fit.
        std::snprintf(record->text, sizeof record->text, "%s",
                      values != nullptr ? static_cast<const char*>(values) : "");
    } else if (values != nullptr) {
        const u32 bytes = 4u * node->count;
        // Other types copy 4 bytes per data type, for example 12 bytes for 3 types, only when that
        // fits the record; otherwise the zeroed record is sent.
        std::memcpy(record->text, values, bytes < sizeof record->text ? bytes : 0);
    }
    return STAAPI_Post(node, record, true);
}

u16 STA_TimerStart(u32 id) {
    StaNode* node = nullptr;
    u16 status = 0;
    if (!STAAPI_Lookup(id, &node, &status)) {
        return status;
    }
    if (node->def->type != STA_TIME) {
        return STA_WRONG_TYPE;
    }
    // Starting a timer that is already running changes nothing.
    if (node->slot != STA_NO_SLOT) {
        return 0;
    }
    // Probing starts at id modulo STA_TIMER_SLOTS and moves on, wrapping, to the first free slot.
    for (u16 probe = 0; probe < STA_TIMER_SLOTS; ++probe) {
        const u16 i = static_cast<u16>((id + probe) % STA_TIMER_SLOTS);
        StaTimerSlot& slot = g_sta.timers[i];
        if (slot.node == nullptr) {
            node->start_usec = MCE_TimeUsecGet();
            slot.countdown = node->def->period != 0 ? node->def->period : STAAPI_DEFAULT_PERIOD;
            slot.node = node;
            node->slot = i;
            return 0;
        }
    }
    return STA_NO_RESOURCE;
}

u16 STA_TimerCancel(u32 id) {
    StaNode* node = nullptr;
    u16 status = 0;
    if (!STAAPI_Lookup(id, &node, &status)) {
        return status;
    }
    if (node->slot != STA_NO_SLOT) {
        g_sta.timers[node->slot] = {0, nullptr};
        node->slot = STA_NO_SLOT;
    }
    return 0;
}

u16 STA_TimerStop(u32 id) {
    StaNode* node = nullptr;
    u16 status = 0;
    // Stopping a timer that is not running returns 0; a failed lookup returns its error.
    if (!STAAPI_Lookup(id, &node, &status) || node->slot == STA_NO_SLOT) {
        return status;
    }
    const u32 elapsed = STAAPI_ElapsedMs(node, MCE_TimeUsecGet());
    // The slot is freed before the elapsed time is posted.
    STA_TimerCancel(id);
    return STAAPI_TimePost(node, elapsed, true);
}

u16 STA_SensorStatsFlush() {
    if (!g_sta.ready) {
        return 0;
    }
    MsgRecord* msg = nullptr;
    MSG_Request(&msg);
    MSG_CmdSetup(msg, STA_CMD_FLUSH, nullptr, 0, 0);
    return MSG_Send(msg, &g_sta.queue);
}

void STA_ReportHookSet(StaReportHook hook) {
    g_sta.hook = hook;
}

// Each running timer's countdown drops by one per call. At zero, the time since the last start or
// report is posted without waiting, the start stamp resets and the countdown reloads. A period of
// 0 reloads 0, and the countdown == 0 test then keeps that slot from firing again.
void STA_TimerExpire(UNSIGNED) {
    const u32 now = MCE_TimeUsecGet();
    for (u16 i = 0; i < STA_TIMER_SLOTS; ++i) {
        StaTimerSlot& slot = g_sta.timers[i];
        if (slot.node == nullptr || slot.countdown == 0 || --slot.countdown != 0) {
            continue;
        }
        StaNode* node = slot.node;
        const u32 elapsed = STAAPI_ElapsedMs(node, now);
        node->start_usec = now;
        slot.countdown = node->def->period;
        // When no message, record or queue place is free, the report is counted in skipped_posts
        // and dropped. The start stamp was already reset, so the next report covers only the
        // following period.
        if (!STAAPI_PostRoom()) {
            ++g_sta.skipped_posts;
            continue;
        }
        STAAPI_TimePost(node, elapsed, false);
    }
}
