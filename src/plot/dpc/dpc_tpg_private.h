// The test pattern generator's build state: elements in the pattern memory
// and the schedule of which element each scan uses. Shared by the engine
// (dpc_tpg.cpp) and the pattern library (dpc_pattern.cpp).
#pragma once

#include "host/types.h"

inline constexpr u16 DPCTPG_ELEMENTS = 25;
inline constexpr u16 DPCTPG_ENTRIES = 45;
inline constexpr u16 DPCTPG_WORDS_MAX = 32766;
inline constexpr u16 DPCTPG_BATCH = 16;

enum : u8 { DPCTPG_UNDEFINED = 0, DPCTPG_OPEN = 1, DPCTPG_CLOSED = 2 };

struct DpcTpgElement {
    u8 state;
    const char* name;
    u16 start;
    u16 words;
    u8 replication;
    u16 rows;
};

struct DpcTpgBuild {
    u16 elements;
    u16 words;
    DpcTpgElement element[DPCTPG_ELEMENTS];
};

struct DpcTpgEntry {
    const char* name;
    u16 start;
    u16 words;
    u8 replication;
    u16 rows;
    u32 end;
};

struct DpcTpgSchedule {
    u32 counter;
    u16 entry;
    u16 row;
    u16 entries;
    DpcTpgEntry entry_list[DPCTPG_ENTRIES];
};

extern DpcTpgBuild g_tpg_build;
extern DpcTpgSchedule g_tpg_schedule;

using DpcTpgBuilder = u16 (*)(u16 mainscan_dpi, u16 subscan_dpi, u16 pixels_per_stroke);

#pragma pack(push, 1)
struct DpcTpgPattern {
    u8 id;
    u32 flag;
    const char* title;
    DpcTpgBuilder builder;
};
#pragma pack(pop)

// The two pattern tables: 1 on the MCE board, 2 elsewhere.
extern const DpcTpgPattern DPCTPG_TABLE_1[];
extern const u16 DPCTPG_TABLE_1_ENTRIES;
extern const DpcTpgPattern DPCTPG_TABLE_2[];
extern const u16 DPCTPG_TABLE_2_ENTRIES;

// Element building; element indexes are into g_tpg_build.
u16 DPCTPG_ElementOpen(const char* name, u8 replication, u16* element);
u16 DPCTPG_RowAdd(u16 element, const u16* words, u16 n);
u16 DPCTPG_WordsFill(u16 element, u16 word, u16 n);
u16 DPCTPG_WordAdd(u16 element, u16 word);
void DPCTPG_ReplicationSet(u16 element, u8 replication);
u16 DPCTPG_ElementClose(u16 element);
u16 DPCTPG_ElementBuild(const char* name, const u16* table, u16 words, u16 rows, u16* element);

// Schedule building.
u16 DPCTPG_ScheduleClear(DpcTpgSchedule* schedule);
u16 DPCTPG_ScheduleAdd(u16 element, u32 scans);
u16 DPCTPG_ScheduleAddUntil(u16 element, u32 scan);
void DPCTPG_ScheduleFinish();
// The row of the inch grid.
u16 DPCTPG_InchGridBuild(u16 dpi, u16* element);
