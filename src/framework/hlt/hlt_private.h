// HLT's state and the functions its files share.
#pragma once

#include "framework/hlt/hlt.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"

// Message ids of the health monitor's verbose lines.
inline constexpr VbsMsgId HLT_CUSTOMER = VBS_CUSTOMER | HLT_SUBSYSTEM_ID;
inline constexpr VbsMsgId HLT_SERVICE = VBS_SERVICE | HLT_SUBSYSTEM_ID;
inline constexpr VbsMsgId HLT_EXPERT = VBS_EXPERT | HLT_SUBSYSTEM_ID;

// Request codes to "HLTCMDQ".
inline constexpr u16 HLT_CMD_REGISTER = 3800;
inline constexpr u16 HLT_CMD_REPORT = 3801;
inline constexpr u16 HLT_CMD_HEALTH_STATUS = 3802;
inline constexpr u16 HLT_CMD_ELEMENT_STATUS = 3803;
inline constexpr u16 HLT_CMD_TIMER_CHECK = 3804;
inline constexpr u16 HLT_CMD_SHUTDOWN = 3805;
inline constexpr u16 HLT_CMD_FIRST_ELEMENT = 3806;
inline constexpr u16 HLT_CMD_NEXT_ELEMENT = 3807;

inline constexpr u32 HLT_CHECK_TICKS = 10;

// A resource watched for a low level, reported once.
struct HltResource {
    u32 threshold; // percent
    u8 reported;
};

struct HltState {
    UtlList* list;
    u16 system_status;
    u16 health_status;
    bool shutdown_done;
    bool initialized; // the task and its queues exist
    u32 random;
    HltResource messages;
    HltResource strings;
    HltResource buffers;
    // Stack check: the kernel's tasks and HISRs, counted on its first run.
    NU_TASK** tasks;
    UNSIGNED task_count;
    HltResource* task_resources;
    NU_HISR** hisrs;
    UNSIGNED hisr_count;
    HltResource* hisr_resources;
    NU_SEMAPHORE semaphore;
    NU_TASK task;
    NU_QUEUE commands;
    NU_QUEUE responses;
    NU_TIMER timer;
};

extern HltState g_hlt;

// The element of `id`, or null.
HLT_HealthEntry* HLT_EntryFind(u16 id);
// The element at `index` in the table, or null past the end.
HLT_HealthEntry* HLT_EntryAt(u32 index);
// Adds the element (or updates the one with its id); false when memory runs
// out.
bool HLT_EntryAdd(u16 id, const char* description, u16 status, u32 period,
                  HltShutdownFunction shutdown, HltCheckFunction check, u16 argument_count,
                  u32 argument1, u32 argument2);
// Restarts the element's deadline.
void HLT_DeadlineRestart(HLT_HealthEntry* entry);

void HLT_Task(UNSIGNED argc, VOID* argv);
void HLT_TimerExpire(UNSIGNED id);
// One deadline check (the work of request 3804).
void HLT_TimerCheck();
// Calls the shutdown function of every registered subsystem, last
// registered first.
void HLT_SubsystemsShutdown();

// Checks: percent of `remaining` in `total` below the resource's threshold
// prints a warning once and gives 36816.
u16 HLT_ResourceCheck(HltResource* resource, u32 total, u32 remaining, const char* name,
                      const char* text);
u16 HLT_BoardTemperatureCheck(u16 id, u32, u32);
u16 HLT_PoolCheck(u16 id, u32, u32);
u16 HLT_StackCheck(u16 id, u32, u32);
