// What the parameter files share: the group slots, the value image helpers
// and the set paths the interface and the console both use.
#pragma once

#include "framework/prm/prm.h"

// ---- Group slots (prm_init.cpp) ---------------------------------------------------------------

inline constexpr u16 PRM_GROUP_SLOTS = 64;
inline constexpr u16 PRM_GROUP_MAX = 62;
inline constexpr u32 PRM_TABLE_ENTRIES = 100;

struct PrmGroupSlot {
    u16 id; // 0: free
    const char* name;
    const PRM_ParameterDescriptor* table;
    u16 count; // entries before the key-0 row
    // Each entry's record id, resolved at registration (the stores do not
    // change while the firmware runs).
    StgRecordId ids[PRM_TABLE_ENTRIES];
    PrmValueCheck check; // none: every value in range is taken
};

PrmGroupSlot* PRMINIT_Slot(u16 group); // none outside 0..63
bool PRMINIT_Initialized();

// ---- Value images (prm_value.cpp) -------------------------------------------------------------

// Bytes of one copy and of the whole value. A type that is not supported is
// fatal.
u32 PRMVAL_CopySize(const PRM_ParameterDescriptor* d);
u32 PRMVAL_ValueSize(const PRM_ParameterDescriptor* d);
// Bytes of one element in source form (a text: its capacity; a boolean: 1).
u16 PRMVAL_SourceSize(const PRM_ParameterDescriptor* d);
// A fixed-point number in thousandths, rounded to the nearest and held within
// the range of s32.
s32 PRMVAL_Thousandths(double value);
// A default or limit in source form as an element value (type 5: thousandths).
s64 PRMVAL_SourceValue(const PRM_ParameterDescriptor* d, const void* source);
// Numeric and boolean elements of an image.
s64 PRMVAL_ElementGet(const PRM_ParameterDescriptor* d, const void* image, u16 copy, u16 element);
void PRMVAL_ElementPut(const PRM_ParameterDescriptor* d, void* image, u16 copy, u16 element,
                       s64 value);
// A text element: the copy's bytes.
char* PRMVAL_Text(const PRM_ParameterDescriptor* d, void* image, u16 copy);
// Every copy and element set to the default (zeros when there is none).
void PRMVAL_DefaultFill(const PRM_ParameterDescriptor* d, void* image);
// 0, PRM_BAD_COPY, PRM_BAD_ELEMENT or a range-error handle.
u16 PRMVAL_RangeCheck(const PRM_ParameterDescriptor* d, const void* image, u16 copy, u16 element);
// Print forms; buffers of PRMVAL_TEXT_BYTES.
inline constexpr u32 PRMVAL_TEXT_BYTES = 48;
void PRMVAL_ElementText(const PRM_ParameterDescriptor* d, const void* image, u16 copy, u16 element,
                        char* text);
void PRMVAL_DefaultText(const PRM_ParameterDescriptor* d, char* text);
// The limit in its print form, the type's bound when there is none, "n/a"
// for texts and booleans.
void PRMVAL_LimitText(const PRM_ParameterDescriptor* d, bool maximum, char* text);
[[noreturn]] void PRMVAL_InternalFailure();

// ---- Records and set paths (prm_api.cpp) ------------------------------------------------------

// How a set reports: messages and callback, callback only, or neither (and
// no range check).
enum class PrmSetMode { Messages, Quiet, Store };

u16 PRMAPI_Translate(u16 storage_code);
u16 PRMAPI_StoreType(const PRM_ParameterDescriptor* d, u16* store_type);
u16 PRMAPI_Descriptor(u16 key, const PRM_ParameterDescriptor** d);
// The whole value (defaults when there is no record), then the range check
// of copy 0, element 0.
u16 PRMAPI_ImageRead(const PRM_ParameterDescriptor* d, void* image);
// Stores `image` through the set path named by `mode`; `copy` and `element`
// name the changed element in the range check, the messages and the callback.
u16 PRMAPI_ImageSet(const PRM_ParameterDescriptor* d, const void* image, u16 copy, u16 element,
                    PrmSetMode mode, u32 requester);
// Deletes the record; with messages unless quiet, then the callback.
u16 PRMAPI_Default(const PRM_ParameterDescriptor* d, bool quiet, u32 requester);
// Work buffers from the system pool.
void* PRMAPI_BufferGet(u32 size);
void PRMAPI_BufferFree(void* buffer);
const char* PRMAPI_GroupName(u16 key);

// ---- Console state (prm_console.cpp) --------------------------------------------------------

void PRMMOP_Reset();
