// SIF: the SCON interface to the satellite boards (subsystem id 61).
#pragma once

#include "host/types.h"

inline constexpr u16 SIF_MODE_SLAVE = 1;
inline constexpr u16 SIF_MODE_MASTER = 2;

// Own board id for the receive buffers of slave mode. Returns 0.
u16 SIF_BoardIdSet(u16 board_id);

// Start-up: `tick_ms` is the interface's timer period in ms; `mode` is
// SIF_MODE_SLAVE or SIF_MODE_MASTER.
void SIF_Initialize(u32 tick_ms, u16 mode);

// A satellite-board register read or write.
struct SconMessage {
    u16 board_id;
    u16 register_address;
    u16 length; // 0..8 data bytes
    u8* data;
};

// Sends a message to the message's board and register.
u16 SIF_MsgSend(const SconMessage* message, u16 wait);
