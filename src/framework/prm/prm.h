// PRM: parameter groups and values (subsystem id 10).
//
// Every configurable number, flag or text is a parameter: one row of a static
// descriptor table that its owner registers as a group. Values are not cached:
// each parameter's whole value (every copy and element) is one record of the
// record store under the parameter's key, and a missing record reads as the
// descriptor's default. Every operation returns 0, an error code of group 10
// or a parameterized-error handle standing for PRM_RANGE_INVALID.
#pragma once

#include "framework/stg/stg.h"
#include "host/types.h"

inline constexpr u16 PRM_SUBSYSTEM_ID = 10;

// Value types.
inline constexpr u32 PRM_TYPE_U16 = 0;
inline constexpr u32 PRM_TYPE_S16 = 1;
inline constexpr u32 PRM_TYPE_U32 = 2;
inline constexpr u32 PRM_TYPE_S32 = 3;
inline constexpr u32 PRM_TYPE_UNSUPPORTED = 4; // any use is fatal
inline constexpr u32 PRM_TYPE_FIXED = 5;       // s32 thousandths; limits and default are doubles
inline constexpr u32 PRM_TYPE_TEXT = 6;        // elements = capacity, terminator included
inline constexpr u32 PRM_TYPE_BOOL = 7;        // one bit per element in u16 words

// Storage classes (the byte the descriptor points to).
inline constexpr u8 PRM_STORE_DEFAULT = 0; // battery-backed RAM if present, else flash
inline constexpr u8 PRM_STORE_FLASH = 1;
inline constexpr u8 PRM_STORE_BBRAM = 2;
inline constexpr u8 PRM_STORE_NONE = 3; // refused
inline constexpr u8 PRM_STORE_TEMP = 4; // not kept across a restart

// Access classes.
inline constexpr u32 PRM_ACCESS_RESTRICTED = 0; // DEBUG level only
inline constexpr u32 PRM_ACCESS_NORMAL = 1;
inline constexpr u32 PRM_ACCESS_HAZARDOUS = 3; // changeable at HAZARDOUS level only
inline constexpr u32 PRM_ACCESS_READ_ONLY = 4;

// Console access levels (exclusive).
inline constexpr u16 PRM_LEVEL_NORMAL = 0;
inline constexpr u16 PRM_LEVEL_DEBUG = 1;
inline constexpr u16 PRM_LEVEL_HAZARDOUS = 2;

// The requester of changes made through this interface.
inline constexpr u32 PRM_REQUESTER_API = 0xFFFFFFFFu;

// Called after every applied change with the changed element as stored
// (type 5 in thousandths, booleans as one byte 0/1); the result is ignored.
using PrmChangeCallback = u16 (*)(u16 key, void* value, u16 element_size, u16 copy, u16 element,
                                  u32 requester);
// A non-zero `hide` hides the parameter from the console.
using PrmAccessPredicate = u16 (*)(u16 key, u8* hide, u32 reserved);
// A group's value check: asked on every set that range-checks, after the
// range check and before anything is stored, with the changed element in
// source form; a non-zero result refuses the set with that status.
using PrmValueCheck = u16 (*)(u16 key, const void* value, u16 copy, u16 element);
// The console's group-access hook: asked for a group name that is not
// registered; non-zero when the hook has answered for that name.
using PrmGroupAccessHook = u8 (*)(const char* group_name);

// One parameter of a group table; a row with key 0 ends the table. The
// default, maximum and minimum hold one element in source form: the integer
// of the type's width, a double for type 5, a text for type 6, a byte 0/1 for
// type 7. The table lives in memory only and holds pointers, so it takes the
// host's layout.
struct PRM_ParameterDescriptor {
    u16 key; // group id x 100 + n
    const u8* storage_class;
    u32 value_type;
    u16 elements; // per copy; for texts the capacity in bytes
    u16 copies;
    const void* default_value; // none: zeros
    const void* maximum;       // none: no upper limit
    const void* minimum;       // none: no lower limit
    const char* name;
    const char* unit; // none or ""
    PrmChangeCallback callback;
    u32 access_class;
    u32 immediate; // 0: a change needs a machine reset
    PrmAccessPredicate access_predicate;
};

// Error codes of group 10.
inline constexpr u16 PRM_BAD_ARGUMENT = 34000;
inline constexpr u16 PRM_BAD_GROUP = 34001;
inline constexpr u16 PRM_GROUP_TWICE = 34002;
inline constexpr u16 PRM_BAD_TABLE = 34003;
inline constexpr u16 PRM_DUPLICATE_KEY = 34004;
inline constexpr u16 PRM_BAD_KEY = 34005;
inline constexpr u16 PRM_SEARCH_COMPLETE = 34006;
inline constexpr u16 PRM_BAD_SIZE = 34007;
inline constexpr u16 PRM_GROUP_NOT_FOUND = 34008;
inline constexpr u16 PRM_PARAMETER_NOT_FOUND = 34009;
inline constexpr u16 PRM_BAD_COPY = 34010;
inline constexpr u16 PRM_BAD_ELEMENT = 34011;
inline constexpr u16 PRM_BAD_SYNTAX = 34012;
inline constexpr u16 PRM_RANGE_INVALID = 34013;
inline constexpr u16 PRM_BAD_TEXT_LENGTH = 34015;
inline constexpr u16 PRM_INTERNAL_FAILURE = 34016;
inline constexpr u16 PRM_NOT_IMPLEMENTED = 34017;
inline constexpr u16 PRM_NO_TABLE = 34019;
inline constexpr u16 PRM_ZERO_LENGTH = 34020;
inline constexpr u16 PRM_MEDIUM_CORRUPT = 34025;
inline constexpr u16 PRM_STORAGE_FAILURE = 34026;
inline constexpr u16 PRM_MEDIUM_FULL = 34027;
inline constexpr u16 PRM_KEY_SIZE_DIFFERS = 34028;
inline constexpr u16 PRM_KEY_NOT_FOUND = 34029;
inline constexpr u16 PRM_NO_DEFAULT = 34030;
inline constexpr u16 PRM_NO_STORE = 34031;
inline constexpr u16 PRM_NOT_INITIALIZED = 34032;
inline constexpr u16 PRM_CANCELLED = 34037;
inline constexpr u16 PRM_READ_ONLY = 34038;
inline constexpr u16 PRM_ACCESS_DENIED = 34039;
inline constexpr u16 PRM_NOT_ACCESSIBLE = 34040;
inline constexpr u16 PRM_CHANGE_REPORT = 34041;

// ---- Start-up and groups ------------------------------------------------------------------------

void PRM_Initialize();
u16 PRM_RegisterTable(u16 group, const char* group_name, const PRM_ParameterDescriptor* table);
u16 PRM_UnregisterTable(u16 group);
// Installs (or, with null, removes) a registered group's value check;
// PRM_GROUP_NOT_FOUND for a group that is not registered.
u16 PRM_ValueCheckSet(u16 group, PrmValueCheck check);

// The record id of a parameter key in a store: subsystem = key / 100, index =
// key % 100.
u16 PRM_KeyMake(StgRecordId* id, u16 key, u16 store_type);
u16 PRM_DescriptorGet(u16 key, const PRM_ParameterDescriptor** descriptor);
u16 PRM_GroupNameGet(u16 key, const char** name);

// ---- Values -----------------------------------------------------------------------------------

// The whole value; a boolean may also be read with size 1 (copy 0, element 0
// as one byte 0/1).
u16 PRM_ParameterGet(u16 key, void* buffer, u16 size);
// One element in source form (types 0-3 in their width, type 5 as s32
// thousandths, a text whole, a boolean as one byte 0/1).
u16 PRM_KeyRead(u16 key, u16 copy, u16 element, void* buffer);
// Whole value: with range check, storage, change messages and callback;
// quietly (no messages); or stored only.
u16 PRM_ParameterSet(u16 key, const void* value, u16 size);
u16 PRM_ParameterSetQuiet(u16 key, const void* value, u16 size);
u16 PRM_ParameterStore(u16 key, const void* value, u16 size);
// One element from its source form (`size` matters for booleans: 1 or 2).
u16 PRM_ElementSet(u16 key, u16 copy, u16 element, const void* value, u16 size);
u16 PRM_ElementSetQuiet(u16 key, u16 copy, u16 element, const void* value, u16 size);
u16 PRM_ElementStore(u16 key, u16 copy, u16 element, const void* value, u16 size);
// Back to the default: deletes the record.
u16 PRM_KeyDefault(u16 key);

// ---- Iteration ----------------------------------------------------------------------------------

u16 PRM_FirstKeyGet(u16* key);
u16 PRM_NextKeyGet(u16* key);
u16 PRM_GroupFirstKeyGet(u16 group, u16* key);
u16 PRM_GroupNextKeyGet(u16 group, u16* key);

// ---- Console ----------------------------------------------------------------------------------

void PRM_AccessCheckHookSet(PrmGroupAccessHook hook);
u16 PRM_AccessLevelGet();
// The "prm", "prmdef", "set" and "nvs" block: registers it with the command tree.
void PRMMOP_CommandsRegister();
