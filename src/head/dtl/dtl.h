// DTL: the head communication port (subsystem id 112).
//
// The link layer to the exposure head on a board serial port (normally 52).
// Head packets travel in frames: 0x10, type (1 short, 2 long), header
// (bit 7 channel, bit 6 sequence bit, bit 5 acknowledge bit, bits 4-0 the
// length or its bits 12-8), for type 2 the length's low byte, the data, and
// a check byte, the complement of the 8-bit sum of header, length and data.
// A 0x10 among header, length and data is sent twice. Channel 0 carries
// commands and replies, channel 1 the head's unsolicited packets.
//
// Each channel sends one data frame at a time: a frame stays in flight until
// a frame from the head acknowledges its sequence bit, and is repeated when
// no acknowledgement comes. A data frame received is acknowledged by the
// next frame sent on its channel, or by a frame of header only.
#pragma once

#include "head/ehi/ehi.h"
#include "host/types.h"

inline constexpr u16 DTL_SUBSYSTEM_ID = 112;
inline constexpr u16 DTL_CHANNELS = 2;

// Error codes of group 112.
inline constexpr u16 DTL_ERR_NOT_HEAD_MESSAGE = 44201;
inline constexpr u16 DTL_ERR_MESSAGE_TYPE = 44202;
inline constexpr u16 DTL_ERR_CHANNEL = 44203;
inline constexpr u16 DTL_ERR_SYNC_LOST = 44204;
inline constexpr u16 DTL_ERR_NOT_OPEN = 44205;
inline constexpr u16 DTL_ERR_PACKET_TOO_BIG = 44207;
inline constexpr u16 DTL_ERR_ILLEGAL_COMMAND = 44208;
inline constexpr u16 DTL_ERR_TCP_CONNECT = 44209;

// A frame not acknowledged this many ticks after its last byte went is sent
// again, at most DTL_TX_REPEATS times; then it has failed.
inline constexpr u16 DTL_TX_REPEAT_TICKS = 20;
inline constexpr u16 DTL_TX_REPEATS = 3;
// A frame whose bytes stop coming is abandoned this many ticks after its type.
inline constexpr u16 DTL_RX_FRAME_TICKS = 40;

// Transmit confirmation: a data frame was acknowledged (failed 0) or given up (1).
using DtlTxDoneHandler = void (*)(u16 channel, u8 failed);
// A frame arrived: packets wait in the channel's queue (ack_error 0), or a
// frame's acknowledge bit did not match the last frame sent (1).
using DtlRxHandler = void (*)(u16 channel, u8 ack_error);
using DtlBreakHandler = void (*)();

// Counters of one channel, in this order.
struct DtlStatistics {
    u32 tx_packets;
    u32 tx_failed;
    u32 tx_timeout;
    u32 rx_packets;
    u32 rx_overflow;
    u32 rx_missed_acks;
    u32 rx_csum_invalid;
    u32 rx_timeouts;
};

// Start-up: registry record, error list, console commands, semaphore, HISR,
// timer and channel queues. Any failure is fatal.
void DTL_Initialize();

// Opens the port (first_open 1) or only sets its baud rate (0), installs the
// port hooks, resets the link and stores the callbacks. A link still open is
// closed first. The first failing port call's code; the link stays closed.
u16 DTL_Open(u32 port, u32 baud, u8 first_open, DtlTxDoneHandler tx_done, DtlRxHandler rx,
             DtlBreakHandler brk);
// Removes the hooks, closes the port when close_port is set and releases
// every packet the link holds. 0 when the link was not open.
u16 DTL_Close(u32 port, u8 close_port);
// Queues a head packet on a channel; the link owns it from then on. 44205
// closed, 44203 channel 2 or more, 44201 not a head message; then the packet
// stays with the caller.
u16 DTL_Send(HeadPacket* packet, u16 channel);
// The next received packet of a channel (the caller owns it), without
// waiting; non-zero when there is none.
u16 DTL_Receive(HeadPacket** packet, u16 channel);
void DTL_TxDoneHandlerSet(DtlTxDoneHandler handler);
void DTL_RxHandlerSet(DtlRxHandler handler);
void DTL_BreakHandlerSet(DtlBreakHandler handler);

// The counters of a channel (0 or 1); 44203 for another channel.
u16 DTL_StatisticsGet(u16 channel, DtlStatistics* statistics);

// Registers "dtl" and "dtl diag".
void DTLMOP_CommandsRegister();
