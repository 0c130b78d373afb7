// HLT: the health monitor (subsystem id 38).
//
// Subsystems register with a report-in period and keep reporting in; the
// health task checks the deadlines every 10 ticks and, once every registered
// subsystem reports ready, a missed deadline (or a reported error) shuts
// every registered subsystem down and restarts the firmware. Check elements
// watch the board temperature, the message and RCON buffer pools and the
// stacks.
#pragma once

#include "framework/utl/utl.h"
#include "host/types.h"

inline constexpr u16 HLT_SUBSYSTEM_ID = 38;

// Error codes of group 38.
inline constexpr u16 HLT_QRB_NOT_INITIALIZED = 36800;
inline constexpr u16 HLT_INVALID_PARAMETERS = 36801;
inline constexpr u16 HLT_ELEMENT_NOT_REGISTERED = 36802;
inline constexpr u16 HLT_SUBSYSTEM_NOT_REGISTERED = 36803;
inline constexpr u16 HLT_INTERNAL_ERROR = 36804;
inline constexpr u16 HLT_SUBSYSTEM_TIMED_OUT = 36805;
inline constexpr u16 HLT_SUBSYSTEM_ERROR = 36806;
inline constexpr u16 HLT_NO_CABLE = 36807;
inline constexpr u16 HLT_BCM_STOPPED = 36808;
inline constexpr u16 HLT_PRINT_UNIT_OFFLINE = 36809;
inline constexpr u16 HLT_NONE_REPORTED = 36810;
inline constexpr u16 HLT_STARTING_UP = 36811;
inline constexpr u16 HLT_SHUTTING_DOWN = 36812;
inline constexpr u16 HLT_NOT_INITIALIZED = 36813;
inline constexpr u16 HLT_NO_WORKSTATION = 36814;
inline constexpr u16 HLT_FEATURE_NOT_AVAILABLE = 36815;
inline constexpr u16 HLT_RESOURCE_LOW = 36816;
inline constexpr u16 HLT_PRINT_UNIT_ONLINE = 36817;
inline constexpr u16 HLT_DISK_ERRORS = 36818;
inline constexpr u16 HLT_NO_DISK = 36819;
inline constexpr u16 HLT_END_OF_LIST = 36820;
inline constexpr u16 HLT_TEMPERATURE_HIGH = 36821;
inline constexpr u16 HLT_TEMPERATURE_MAXIMUM = 36822;

// Ids from this one on are check elements.
inline constexpr u16 HLT_CHECK_ID_FIRST = 256;

using HltShutdownFunction = void (*)();
// A check element's function: the element's id and its arguments; gives the
// element's new status.
using HltCheckFunction = u16 (*)(u16 id, u32 argument1, u32 argument2);

// One element of the health table.
struct HLT_HealthEntry {
    UtlListNode link;
    u16 id;
    const char* description;
    u16 status;
    u32 countdown;
    u8 randomise;
    u32 period;                   // ticks, a multiple of 10; 0 never checked
    HltShutdownFunction shutdown; // subsystem elements
    HltCheckFunction check;       // check elements
    u16 argument_count;
    u32 argument1;
    u32 argument2;
    u32 value;
};

struct HltUptime {
    u32 hours;
    u16 minutes;
    u16 seconds;
};

// Start-up: the check elements, the health task, its queues and timer.
void HLT_Initialize();

// Registers a subsystem (id 0..255) with its status, report-in period in
// ticks and shutdown function; again updates status, period and function.
u16 HLT_SubsystemRegister(u16 id, u16 status, u32 period, HltShutdownFunction shutdown);
// A registered subsystem reports in with its status (0 healthy).
u16 HLT_SubsystemReport(u16 id, u16 status);
// The element's status, or an error code.
u16 HLT_SubsystemStatusGet(u16 id);
// Shuts every registered subsystem down; the checks stop for good.
void HLT_SystemShutdown();
u16 HLT_FirstElementGet(u16* id, const char** description, u16* status);
u16 HLT_NextElementGet(u16* id, const char** description, u16* status);
u16 HLT_UptimeGet(HltUptime* uptime);
u16 HLT_SystemStateGet(u16* state);
u16 HLT_FeatureNotAvailable();
// The status the last check computed.
u16 HLT_HealthStatusGet();

// Registers the "hlt" records.
void HLTMOP_Initialize();
