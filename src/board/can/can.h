// CAN: the driver of the 68376's TouCAN module.
//
// Sixteen message buffers (0-15), a global receive mask and the masks of
// buffers 14 and 15. Transmit, receive set-up, mask and release work on
// buffer numbers with one callback per buffer; the buffer interrupts copy
// each frame into a ring of the buffer and the HISR "TOUCANMB" runs the
// callbacks. In this system no frame leaves the controller: a transmission
// is reported complete at once, from the caller.
#pragma once

#include "host/types.h"

inline constexpr u16 CAN_BUFFERS = 16;
inline constexpr u16 CAN_DATA_MAX = 8;
inline constexpr u16 CAN_ID_STANDARD = 11;
inline constexpr u16 CAN_ID_EXTENDED = 29;

// Results of the operations (no registered error list).
inline constexpr u16 CAN_BAD_BUFFER = 38501;
inline constexpr u16 CAN_BAD_LENGTH = 38502;
inline constexpr u16 CAN_BAD_ID_LENGTH = 38503;
inline constexpr u16 CAN_BUFFER_BUSY = 38504;

// Completion status of a transmit buffer.
inline constexpr u16 CAN_TX_SENT = 0;
inline constexpr u16 CAN_TX_ABORTED = 255;

// Which mask CAN_ReceiveMaskSet writes (any other value below 16: the global one).
inline constexpr u16 CAN_MASK_14 = 14;
inline constexpr u16 CAN_MASK_15 = 15;

// Receive callback: buffer, id length (11 or 29), id, LENGTH field, the 8
// data bytes of the frame's copy. Runs in "TOUCANMB"; must not block.
using CanRxCallback = void (*)(u16 buffer, u16 id_length, u32 id, u16 length, u8* data);
// Completion callback: buffer, CAN_TX_SENT or CAN_TX_ABORTED.
using CanTxCallback = void (*)(u16 buffer, u16 status);

// Counters, in the order CAN_DiagCountersGet copies them.
struct CanDiagCounters {
    u32 bus_off;
    u32 error;
    u32 wake_up;
    u32 ack;
    u32 crc;
    u32 form;
    u32 stuff;
    u32 tx_warning;
    u32 rx_warning;
    u32 mb_overrun;
    u32 buffer[CAN_BUFFERS];
};

// TouCAN register offsets in the register model's block.
inline constexpr u32 CAN_CANMCR = 0x00;
inline constexpr u32 CAN_CANTCR = 0x02;
inline constexpr u32 CAN_CANICR = 0x04;
inline constexpr u32 CAN_CANCTRL0 = 0x06;
inline constexpr u32 CAN_CANCTRL1 = 0x07;
inline constexpr u32 CAN_PRESDIV = 0x08;
inline constexpr u32 CAN_CANCTRL2 = 0x09;
inline constexpr u32 CAN_TIMER = 0x0A;
inline constexpr u32 CAN_RXGMSKHI = 0x10;
inline constexpr u32 CAN_RXGMSKLO = 0x12;
inline constexpr u32 CAN_RX14MSKHI = 0x14;
inline constexpr u32 CAN_RX14MSKLO = 0x16;
inline constexpr u32 CAN_RX15MSKHI = 0x18;
inline constexpr u32 CAN_RX15MSKLO = 0x1A;
inline constexpr u32 CAN_ESTAT = 0x20;
inline constexpr u32 CAN_IMASK = 0x22;
inline constexpr u32 CAN_IFLAG = 0x24;
inline constexpr u32 CAN_RXECTR = 0x26;
inline constexpr u32 CAN_TXECTR = 0x27;
// Message buffer n at CAN_MB + 16 n: control/status, ID_HIGH, ID_LOW, 8
// data bytes, reserved.
inline constexpr u32 CAN_MB = 0x80;
inline constexpr u32 CAN_MB_BYTES = 16;
inline constexpr u32 CAN_MB_CONTROL = 0;
inline constexpr u32 CAN_MB_ID_HIGH = 2;
inline constexpr u32 CAN_MB_ID_LOW = 4;
inline constexpr u32 CAN_MB_DATA = 6;

// Interrupt vectors: buffer n at CAN_VECTOR_BASE + n, then bus-off, error, wake-up.
inline constexpr int CAN_VECTOR_BASE = 96;
inline constexpr int CAN_VECTOR_BUS_OFF = 112;
inline constexpr int CAN_VECTOR_ERROR = 113;
inline constexpr int CAN_VECTOR_WAKE_UP = 114;

// Start-up: sets the module up with the acceptance mask, the id length
// (11 or 29) and the bit rate in kbit/s; a rate missing from the bit-timing
// table leaves the module untouched.
void CAN_Initialize(u32 mask, u16 id_length, u16 rate);
u16 CAN_Transmit(u16 buffer, u16 id_length, u32 id, u16 length, const u8* data,
                 CanTxCallback callback);
u16 CAN_ReceiveSetup(u16 buffer, u16 id_length, u32 id, CanRxCallback callback);
u16 CAN_ReceiveMaskSet(u16 which, u16 id_length, u32 mask);
u16 CAN_BufferRelease(u16 buffer);
// Copies the counters when `counters` is given; clears them when `clear` is set.
u16 CAN_DiagCountersGet(CanDiagCounters* counters, u16 clear);

// Identifier and mask encodings of a message buffer.
void CAN_IdEncode(u16 id_length, u32 id, u16* id_high, u16* id_low);
// The id length of an encoded identifier (by its IDE bit) and the id.
u32 CAN_IdDecode(u16 id_high, u16 id_low, u16* id_length);
void CAN_MaskEncode(u32 mask, u16* high, u16* low);

// Registers the "can" console commands.
void CANMOP_Initialize();
