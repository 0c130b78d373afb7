// STA: statistics (subsystem id 121).
//
// Subsystems register tables of statistic definitions during start-up and
// then post counters and values, start and stop timers; STA samples analog
// sensors itself. The task "STATSK" formats each report into an RCON buffer
// and hands it to the report hook (the workstation link) with code 8.
#pragma once

#include "host/types.h"

inline constexpr u16 STA_SUBSYSTEM_ID = 121;

// Error codes of group 121.
inline constexpr u16 STA_BAD_PARAMETER = 45100;
inline constexpr u16 STA_NOT_REGISTERED = 45101;
inline constexpr u16 STA_ALREADY_REGISTERED = 45102;
inline constexpr u16 STA_NO_RESOURCE = 45103;
inline constexpr u16 STA_WRONG_TYPE = 45104;
inline constexpr u16 STA_DATA_TYPE_RANGE = 45105;

// Statistic types; a type of 5 or more ends a table.
inline constexpr u32 STA_COUNT = 0;
inline constexpr u32 STA_TIME = 1;
inline constexpr u32 STA_VALUE = 2;
inline constexpr u32 STA_ASENS = 3;
inline constexpr u32 STA_TEXT = 4;
inline constexpr u32 STA_END = 5;

// The code the report hook is called with.
inline constexpr u16 STA_REPORT_CODE = 8;

struct StaStatisticDef {
    u32 id;
    u32 type;
    const char* units;
    const char* description;
    u16 period; // Time: seconds between reports of a running timer; ASens: samples per summary
    const char* group;             // ASens: the analog I/O group sampled
    const char* const* data_types; // one name per value, null-ended
};

struct StaNode;

// Takes over the buffer; `length` counts the report's data bytes.
using StaReportHook = void (*)(u16 code, void* buffer, u16 length);

void STA_Initialize();

u16 STA_StatisticsRegister(const StaStatisticDef* table);
// Posts the statistic's values (a text for a text statistic, else one s32
// per data type; null posts a single 0).
u16 STA_CounterUpdate(u32 id, const void* values);
u16 STA_TimerStart(u32 id);
u16 STA_TimerStop(u32 id);
u16 STA_TimerCancel(u32 id);
u16 STA_SensorStatsFlush();
void STA_ReportHookSet(StaReportHook hook);
u16 STA_DataTypeRegister(const char* name, u16* index);
u16 STA_DataTypeNameGet(u16 index, u16* length, char* buffer);
u16 STA_StatisticFind(u32 id, StaNode** node);
u16 STA_StatisticInsertPoint(u32 id, StaNode** previous);

// Registers the "list stats", "list datatypes", "event" and "stats" records.
void STAMOP_Initialize();
