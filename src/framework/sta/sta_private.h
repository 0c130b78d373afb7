// STA's state and the functions its files share.
#pragma once

#include "board/ios/ios.h"
#include "framework/msg/msg.h"
#include "framework/sta/sta.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"

// Message ids of the statistics' verbose lines.
inline constexpr VbsMsgId STA_SERVICE = VBS_SERVICE | STA_SUBSYSTEM_ID;
inline constexpr VbsMsgId STA_EXPERT = VBS_EXPERT | STA_SUBSYSTEM_ID;
inline constexpr VbsMsgId STA_DEBUG = VBS_DEBUG | STA_SUBSYSTEM_ID;

inline constexpr u16 STA_CMD_UPDATE = 12100;
inline constexpr u16 STA_CMD_FLUSH = 12101;
inline constexpr u16 STA_TIMER_SLOTS = 50;
inline constexpr u16 STA_SENSOR_SLOTS = 10;
inline constexpr u16 STA_NO_SLOT = STA_TIMER_SLOTS;

struct StaNode {
    StaNode* next;
    const StaStatisticDef* def;
    u32 start_usec;
    u16 slot;     // timer slot, STA_NO_SLOT when not running
    u16 count;    // values per report
    u16 types[1]; // `count` data-type indexes (allocated to size)
};

struct StaTimerSlot {
    u32 countdown; // seconds
    StaNode* node;
};

struct StaSensorSlot {
    u16 count;
    s32 minimum;
    s32 maximum;
    s32 sum;
    IosPointHandle group;
    StaNode* node;
};

struct StaState {
    bool ready;
    bool enabled;
    StaNode* first; // sorted by id
    StaTimerSlot* timers;
    StaSensorSlot* sensors;
    const char** data_types;
    u16 data_type_count;
    u16 data_type_capacity;
    StaReportHook hook;
    u32 last_flush_usec;
    u32 last_sample_usec;
    u32 skipped_posts; // timer reports skipped for want of a message or room
    NU_TASK task;
    NU_QUEUE queue;
    NU_TIMER timer;
};

extern StaState g_sta;

// Formats the report of `node` from `values` into an RCON buffer's data;
// 0 with the data length, or 45100 when a value finds no room.
u16 STA_ReportFormat(const StaNode* node, const void* values, u8* data, u16* length);
// Builds and sends one report (in "STATSK").
void STA_EventReport(const StaNode* node, const void* values);
void STA_Task(UNSIGNED argc, VOID* argv);
void STA_TimerExpire(UNSIGNED id);
void STA_SensorsSample();
void STA_SensorsFlush();
