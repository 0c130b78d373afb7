// RIF: the RCON message buffers of the workstation link (subsystem id 18).
#pragma once

#include "host/types.h"

// Bytes of one RCON message buffer: an 8-byte header and up to 247 data bytes.
inline constexpr u16 RIF_BUFFER_BYTES = 255;

// Start-up: creates the partition pool "RIF" of `buffer_count` buffers.
void RIF_Initialize(u16 buffer_count);

// The pool's number of buffers, free buffers and its use count.
u16 RIF_PoolInfoGet(u16* total, u16* available, u16* use_count);
