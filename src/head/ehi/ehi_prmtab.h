// The head parameter tables (ehi_prmtab.cpp), for the head parameter store.
#pragma once

#include "framework/prm/prm.h"
#include "head/ehi/ehi_private.h"

// A group of parameters that mirrors part of the head's memory.
struct EhiprmGroup {
    u16 group;
    const char* name;
    const PRM_ParameterDescriptor* table;
};

inline constexpr u32 EHIPRM_HEAD_GROUP_COUNT = 5;
// "head", "hdp", "hdm", "hms", "servo_stat", in the order they are registered.
extern const EhiprmGroup EHIPRM_HEAD_GROUPS[EHIPRM_HEAD_GROUP_COUNT];

// One row of the block table: what one run of head memory reads fetches.
struct EhiBlockRow {
    u8 group;
    u8 area;
    u8 record;
    u8 chunk; // bytes per read, at most 12
    u16 chunks;
    u8 new_buffer;
};

inline constexpr u32 EHIPRM_BLOCK_ROWS = 55;
extern const EhiBlockRow EHIPRM_BLOCKS[EHIPRM_BLOCK_ROWS];

// Conversions between the head's memory and a parameter.
inline constexpr u8 EHIPRM_CONVERT_COPY = 0;  // 2 or 4 bytes as they are
inline constexpr u8 EHIPRM_CONVERT_WIDEN = 1; // a 16-bit value as a 4-byte parameter
inline constexpr u8 EHIPRM_CONVERT_TEXT = 2;  // one 16-bit word per character

// One row of the memory map.
struct EhiMapRow {
    u8 group;
    u8 area;
    u16 offset; // in the record
    u8 conversion;
    u8 is_signed;
    u16 copies; // records 1 to `copies`, one per media slot
    u16 size;   // bytes, or characters of a text
    u16 key;    // 0: not mapped
};

inline constexpr u32 EHIPRM_MAP_ROWS = 204;
extern const EhiMapRow EHIPRM_MAP[EHIPRM_MAP_ROWS];

// The applicability check of every head parameter (ehi_prm.cpp).
u16 EHIPRM_ParameterHidden(u16 key, u8* hide, u32 reserved);
