// RIF: the RCON message buffers of the workstation link (subsystem id 18).
#pragma once

#include "host/types.h"

// Bytes of one RCON message buffer: an 8-byte header and up to 247 data bytes.
inline constexpr u16 RIF_BUFFER_BYTES = 255;

// Start-up: creates the partition pool "RIF" of `buffer_count` buffers.
void RIF_Initialize(u16 buffer_count);

// The pool's number of buffers, free buffers and its use count.
u16 RIF_PoolInfoGet(u16* total, u16* available, u16* use_count);

// The data of an RCON message buffer follows its header.
inline constexpr u16 RIF_BUFFER_HEADER_BYTES = 8;
inline constexpr u16 RIF_BUFFER_DATA_BYTES = RIF_BUFFER_BYTES - RIF_BUFFER_HEADER_BYTES;

// Takes a buffer from the pool "RIF"; an empty pool warns and waits up to
// 100 ticks (a non-zero result when none came free).
u16 RIF_MsgMAlloc(void** buffer);
// Gives a buffer back to the pool "RIF".
u16 RIF_MsgMFree(void* buffer);
