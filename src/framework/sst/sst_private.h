// SST's state and the functions its files share.
#pragma once

#include "framework/sst/sst.h"
#include "framework/vbs/vbs.h"

// Message id of the status scan's verbose line.
inline constexpr VbsMsgId SST_EXPERT = VBS_EXPERT | SST_SUBSYSTEM_ID;

struct SstState {
    SST_FlagEntry* flags; // master list, in table order
    u16 flag_count;
    u16 periodic_head;
    SST_StatusGroup** groups; // registered groups, in registration order
    u16 group_count;
    u16 group_capacity;
    bool initialized;
    bool hold;
    bool mask_all_running;
    u8 stamp_pending;
    u32 stamp_usec;
    SST_ScanStatistics statistics;
    u32 scan_sum;
    u32 latency_sum;
    u32 latency_count;
    NU_TASK task;
    NU_EVENT_GROUP events;
    NU_TIMER timer;
    NU_SEMAPHORE semaphore;
};

extern SstState g_sst;

// Builds the master flag list from the product table; false when memory
// runs out.
bool SSTAPI_ListBuild();
// Stores a flag's new value and mask and re-evaluates its members.
void SST_FlagStatesUpdate(u16 flag, u32 value, u8 mask);
// Resolves the group after one member's state changed.
void SST_GroupResolve(SST_StatusGroup* group, u16 state, u16 order, SST_MemberPosition position);
// Picks the group's failing member of lowest order afresh and notifies it.
void SST_GroupRescan(SST_StatusGroup* group);
u32 SST_FlagInputRead(u16 flag);
// The flag's bypass state in IOS.
u8 SST_FlagBypassGet(u16 flag);
// Binds the flag to its I/O point (or analog group) by name and enables it.
// Nothing in the firmware enables a flag; tests do, to exercise the scan.
u16 SSTAPI_FlagEnable(u16 flag);

// Scan task, timer expiry and one pass.
void SST_ScanTask(UNSIGNED argc, VOID* argv);
void SST_ScanTimerExpire(UNSIGNED id);
void SST_ScanFlags(UNSIGNED events);
// A console flag number (1 .. flag count): 100 not a number, 101 out of range.
u16 SSTMOP_FlagNumberCheck(const char* token, uword* value);
// Adds a sample to a running average kept as sum and count.
void SSTSCAN_AverageAdd(u32 sample, u32* sum, u32* count, u32* average);
