// STG: the non-volatile record stores (subsystem id 6).
#pragma once

#include "host/types.h"

// Store types.
inline constexpr u16 STG_STORE_FLASH = 1;
inline constexpr u16 STG_STORE_BBRAM = 2;
inline constexpr u16 STG_STORE_TEMP = 4;

// Configuration codes of STG_Configure.
inline constexpr u16 STG_CONFIG_NOTHING = 1;
inline constexpr u16 STG_CONFIG_INDEX = 2;

// A store's key index: which store, and how many keys it holds.
struct StgIndexConfig {
    u16 store_type;
    u16 capacity;
};

// Start-up: attaches the battery-backed and flash stores and creates the
// temporary store of `temp_bytes` bytes.
void STG_Initialize(u32 temp_bytes);

// Code STG_CONFIG_NOTHING does nothing; code STG_CONFIG_INDEX builds the key
// index of a store. Returns 0 or an error code.
u16 STG_Configure(u16 code, const StgIndexConfig* config);
