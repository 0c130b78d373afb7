// What CAN's own files share: the driver's state and the register access.
#pragma once

#include "board/can/can.h"
#include "host/board.h"
#include "host/kernel.h"

inline constexpr u16 CAN_RING_ENTRIES = 4;

// A copy of a message buffer's 16 bytes.
struct CanFrameCopy {
    u16 control;
    u16 id_high;
    u16 id_low;
    u8 data[CAN_DATA_MAX];
    u16 reserved;
};
static_assert(sizeof(CanFrameCopy) == CAN_MB_BYTES);

// One buffer's callbacks and its ring of frame copies.
struct CanBufferState {
    CanRxCallback rx_callback;
    CanTxCallback tx_callback;
    CanFrameCopy ring[CAN_RING_ENTRIES];
    u16 write_index;
    u16 read_index;
    u16 pending;
};

struct CanState {
    CanBufferState buffers[CAN_BUFFERS];
    u16 cursor; // the HISR's round-robin position
    CanDiagCounters counters;
    NU_HISR hisr;
};

extern CanState g_can;

// Control/status fields of a message buffer.
inline constexpr u16 CAN_CODE_TX = 0x80;       // bit 7: a transmit buffer
inline constexpr u16 CAN_CODE_RX_EMPTY = 0x40; // CODE 4: receive, empty
inline constexpr u16 CAN_CODE_RX_OVERRUN = 6;  // CODE 6: receive overrun
inline constexpr u16 CAN_MB_IDE = 0x0008;      // ID_HIGH bit 3: extended identifier

inline u16 CAN_Read16(u32 offset) {
    return HOST_BoardRead16(HostBoardBlock::TouCan, offset);
}
inline void CAN_Write16(u32 offset, u16 value) {
    HOST_BoardWrite16(HostBoardBlock::TouCan, offset, value);
}
inline u8 CAN_Read8(u32 offset) {
    return HOST_BoardRead8(HostBoardBlock::TouCan, offset);
}
inline void CAN_Write8(u32 offset, u8 value) {
    HOST_BoardWrite8(HostBoardBlock::TouCan, offset, value);
}
inline u32 CAN_MbOffset(u16 buffer, u32 field) {
    return CAN_MB + buffer * CAN_MB_BYTES + field;
}

// Interrupt routines (can_isr.cpp).
void CANISR_VectorsAttach();
void CANISR_Hisr();
// Aborts every transmit buffer (completion status 255).
void CANISR_TransmitAbortAll();
