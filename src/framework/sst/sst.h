// SST: system status groups and their scan (subsystem id 68).
//
// A fixed product table lists every I/O signal SST knows (a flag).
// Subsystems register status groups during start-up: member tables that say
// which flag must read which value (digital) or stay within which range
// (analog), the error code a deviation means and its order (1 most
// important). SST keeps for each group the failing member of lowest order
// and calls the group's callback whenever that choice changes. A masked flag
// counts as healthy for every member watching it.
#pragma once

#include "board/ios/ios.h"
#include "framework/mop/mop.h"
#include "host/kernel.h"
#include "host/types.h"

inline constexpr u16 SST_SUBSYSTEM_ID = 68;

// Error codes of group 68.
inline constexpr u16 SST_INVALID_PARAMETER = 39800;
inline constexpr u16 SST_INTERNAL_ERROR = 39801;
inline constexpr u16 SST_INVALID_HANDLE = 39802;
inline constexpr u16 SST_GROUP_NOT_REGISTERED = 39803;
inline constexpr u16 SST_INVALID_IO_TYPE = 39804;
inline constexpr u16 SST_IO_NOT_FOUND = 39805;
inline constexpr u16 SST_INVALID_ANALOG_RANGE = 39806;
inline constexpr u16 SST_INVALID_DIGITAL_VALUE = 39807;
inline constexpr u16 SST_INVALID_ORDER = 39808;
inline constexpr u16 SST_REGISTER_TOO_LATE = 39809;

// Flag kinds.
inline constexpr u32 SST_KIND_INPUT = 1;
inline constexpr u32 SST_KIND_OUTPUT = 2;
inline constexpr u32 SST_KIND_ANALOG = 3;

inline constexpr u16 SST_NONE = 0xFFFF;

// One row of the product's flag table; a row of kind 0 ends it.
struct SST_FlagDescriptor {
    const char* io_name; // an IOS point, or an analog IOS group for kind 3
    u32 kind;
    u16 option_key;
    const char* description;
    u32 period; // ticks
};

// One row of a registered member table; a row without a name ends it.
struct PRD_StatusGroupMember {
    const char* io_name;
    u32 high; // digital: the expected value
    u32 low;
    u16 code;
    u16 order; // 1 most important, 0 invalid
};

struct SST_StatusGroup;
using SstGroupCallback = void (*)(SST_StatusGroup* group);

// A member attached to its flag.
struct SST_FlagMember {
    u32 low;
    u32 high;
    u16 state; // 0 healthy, else the member's code
    u16 order;
    u16 code;
    SST_StatusGroup* group;
};

struct SST_FlagEntry {
    IosPointHandle handle;
    const SST_FlagDescriptor* descriptor;
    SST_FlagMember* members;
    u16 member_count;
    u16 member_capacity;
    u32 last_value;
    u32 countdown;
    u16 next_periodic;
    u8 mask;
    u8 enabled;
};

struct SST_MemberPosition {
    u16 flag;
    u16 member;
};

struct SST_StatusGroup {
    const char* name;
    const PRD_StatusGroupMember* members;
    u16 code;
    u16 order;
    u16 flag;
    u16 member;
    SstGroupCallback callback;
    u16 member_count;
    SST_MemberPosition* positions;
};

// The current failing member of a group.
struct SST_StatusGroupInfo {
    u32 kind;
    const char* description;
    const char* io_name;
    u32 low;  // analog only
    u32 high; // analog only
    u32 value;
};

// Scan statistics in microseconds.
struct SST_ScanStatistics {
    u32 scan_minimum;
    u32 scan_maximum;
    u32 scan_average;
    u32 scans;
    u32 latency_minimum;
    u32 latency_maximum;
    u32 latency_average;
};

// The product's flag table.
extern const SST_FlagDescriptor SstFlagTable[];

// ---- Start-up ---------------------------------------------------------------------------------

// Creates the scan task and its objects, registers the console and error list.
void SST_Initialize();

// ---- Status groups ----------------------------------------------------------------------------

// Only during start-up (39809 afterwards). The handle is written in every
// case; only a group without errors is listed.
u16 SST_StatusGroupRegister(const char* name, const PRD_StatusGroupMember* members,
                            SST_StatusGroup** handle);
u16 SST_StatusGroupCallbackSet(SST_StatusGroup* handle, SstGroupCallback callback);
// Returns the group's current code (0 none); fills `info` when failing.
u16 SST_StatusGroupInfoGet(SST_StatusGroup* handle, SST_StatusGroupInfo* info);
u16 SST_StatusGroupNameGet(SST_StatusGroup* handle, const char** name);
u16 SST_FlagFind(const char* name, u16* index);
u16 SST_GroupFind(const char* name, SST_StatusGroup** handle);

// ---- Masks and I/O changes --------------------------------------------------------------------

u16 SST_FlagMaskSet(const char* name, u8 mask);
// From IOS on every bypass change; a null name addresses every flag.
void SST_IoChangeNotify(const char* name, u16 bypassed);

// ---- Scan -------------------------------------------------------------------------------------

void SST_ScanHold();
void SST_ScanRelease();
void SST_ScanStatisticsGet(SST_ScanStatistics* statistics);

// ---- Console ----------------------------------------------------------------------------------

// Registers the "status" and "mask" records.
void SSTMOP_Initialize();
