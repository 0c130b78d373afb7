// IOS: I/O points and their scanner (subsystem id 65).
//
// Every signal of the machine is a point: one or more bits of a group, and a
// group is one register word of a board. The scanner keeps one image word per
// group and refreshes the main board's groups every tick at their period.
// Callers look a point up once by name and then use the handle.
#pragma once

#include "board/sif/sif.h"
#include "host/kernel.h"
#include "host/types.h"

inline constexpr u16 IOS_SUBSYSTEM_ID = 65;

// Error codes of group 65.
inline constexpr u16 IOS_SOFTWARE_ERROR = 39501;
inline constexpr u16 IOS_NO_MEMORY = 39502;
inline constexpr u16 IOS_POINT_NOT_FOUND = 39503;
inline constexpr u16 IOS_GROUP_NOT_FOUND = 39504;
inline constexpr u16 IOS_EVENT_GROUP_NULL = 39505;
inline constexpr u16 IOS_NOT_INPUT = 39506;
inline constexpr u16 IOS_VALUES_NOT_READY = 39507;
inline constexpr u16 IOS_BYPASS_NOT_ALLOWED = 39508;
inline constexpr u16 IOS_NO_REMOTE_ADDRESS_BIT = 39509;
inline constexpr u16 IOS_NO_REMOTE_ADDRESS = 39510;
inline constexpr u16 IOS_INVALID_MODE = 39511;

// Group types.
inline constexpr u32 IOS_DIGITAL_OUTPUT = 1;
inline constexpr u32 IOS_DIGITAL_INPUT = 2;
inline constexpr u32 IOS_ANALOG_INPUT_ALT = 3;
inline constexpr u32 IOS_ANALOG_INPUT = 4;

// The parameter key of the stored bypass flags.
inline constexpr u16 IOS_BYPASS_KEY = 901;
// The longest name a console command takes.
inline constexpr u16 IOS_NAME_MAX = 40;
// Remote index of a local group.
inline constexpr u16 IOS_LOCAL_GROUP = 0xFFFF;

// A satellite board's register reached over CAN (port 0) or a serial link.
struct IosRemoteDescriptor {
    u32 port;
    u16 board_id;
    u16 register_address;
    u16 length;
};

// Local accessor: reads the group into, or writes it from, the image word
// (an analog accessor gets the group's state record, whose first word is
// the image).
using IosAccessor = u16 (*)(u32* image);
using IosPresencePredicate = bool (*)();

struct IosGroupRecord {
    const char* name;
    u16 index;
    u32 type;
    IosAccessor local;
    const IosRemoteDescriptor* remote;
    u16 period_ms;
    u8 analog_bypass;
    IosPresencePredicate present;
};

struct IosPointRecord {
    const char* name;
    u16 group;
    u32 mask;
    u8 initial;
    u8 inverted;
    u8 bypass_allowed;
};

struct IosGroupState {
    u32 image;
    u32 polarity;
    u32 changed;
    u32 bypass;
    u16 countdown;
    u16 reload;
    u16 remote_index;
    u8 present;
    u32 reported;
};

struct IosPointHandle {
    u16 group;
    u16 point;
};

// Owned by the caller for the life of the process.
struct IosInputEvent {
    u16 group;
    u16 point;
    NU_EVENT_GROUP* event_group;
    u32 flags;
    IosInputEvent* next;
};

// A remote group's register transfer: the message names the group's board
// and register, its data is the record's own buffer; a serial transfer's
// message carries the node of its link (null until the link is opened). No
// code moves remote data yet; the records are kept for when a link does.
struct IosRemoteTransfer {
    SconMessage message;
    u8 buffer[4];
    u8 flag; // CAN transfers
};

// Called on every bypass change with the point's or group's name and 1 (set)
// or 0 (cleared).
using IosBypassHook = u16 (*)(const char* name, u16 set);

// The product's tables, each ended by a record with a null name.
extern const IosGroupRecord IosGroupTable[];
extern const IosPointRecord IosPointTable[];

// ---- Start-up ---------------------------------------------------------------------------------

// 1 or 2; 39511 for any other mode. Called before IOS_Initialize.
u16 IOS_ModeSet(u16 mode);
// Creates the scanner's timer, semaphores and tasks, registers the console
// and the error list and builds the group states.
void IOS_Initialize();

// ---- Look-ups (names compared without regard to case) -----------------------------------------

u16 IOS_PointHandleGet(const char* name, IosPointHandle* handle, bool fatal);
u16 IOS_GroupHandleGet(const char* name, IosPointHandle* handle, bool fatal);
// The n-th (from 0) point or group whose name begins with `text`.
u16 IOS_PointHandleGetNth(const char* text, IosPointHandle* handle, u16 n);
u16 IOS_GroupHandleGetNth(const char* text, IosPointHandle* handle, u16 n);
u16 IOS_PointNameGet(IosPointHandle handle, const char** name);
u16 IOS_GroupNameGet(IosPointHandle handle, const char** name);

// ---- Values -----------------------------------------------------------------------------------

// 39505 null event group, 39503 unknown point, 39506 not an input; a node
// already on the list is refused with 39501.
u16 IOS_InputEventRegister(const char* name, IosInputEvent* node, NU_EVENT_GROUP* event_group,
                           u32 flags, bool fatal);
bool IOS_PointRead(IosPointHandle handle);
u16 IOS_OutputWrite(IosPointHandle handle, bool on);
u32 IOS_GroupValueRead(IosPointHandle handle);
u16 IOS_ValuesReadyCheck();

// ---- Bypasses ---------------------------------------------------------------------------------

u16 IOS_PointBypassSet(IosPointHandle handle);
u16 IOS_PointBypassClear(IosPointHandle handle);
bool IOS_PointBypassGet(IosPointHandle handle);
u16 IOS_AnalogBypassSet(IosPointHandle handle);
u16 IOS_AnalogBypassClear(IosPointHandle handle);
bool IOS_AnalogBypassGet(IosPointHandle handle);
bool IOS_AnyBypassQuery();
u16 IOS_BypassClearAll();
void IOS_BypassEventHookSet(IosBypassHook hook);

// ---- Groups -----------------------------------------------------------------------------------

u16 IOS_GroupPresentSet(IosPointHandle handle);
u16 IOS_GroupPresentClear(IosPointHandle handle);
u16 IOS_RemoteAddressGet(IosPointHandle handle, u16* board_id, u16* register_address);

// ---- For the console and the tools that look inside -------------------------------------------

u16 IOS_GroupCountGet();
u16 IOS_PointCountGet();
// The run-time record of a group (null past the last group).
IosGroupState* IOS_GroupStateGet(u16 group);
// Scan statistics in microseconds.
struct IosScanTimes {
    u32 holdoff;
    u32 scan;
    u32 maximum;
    u32 average;
};
void IOS_ScanTimesGet(IosScanTimes* times);
// The newest registered input event (follow `next` for the older ones).
const IosInputEvent* IOS_InputEventFirst();
// One pass of the scan over every group, as the scan task runs it each tick.
void IOS_ScanPass();

// Registers the 13 records of "scan".
void IOSMOP_Initialize();
