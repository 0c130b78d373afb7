// State shared by the head communication port's files.
#pragma once

#include "board/urt/urt.h"
#include "head/dtl/dtl.h"
#include "host/kernel.h"

inline constexpr u16 DTL_RING_ENTRIES = 6;
inline constexpr u16 DTL_RX_QUEUE_ENTRIES = 100;
inline constexpr u16 DTL_TX_QUEUE_ENTRIES = 10;
inline constexpr u16 DTL_FRESH_CODE = 8888; // command code of an unused ring buffer

struct DtlRingEntry {
    u8 channel;
    u8 sequence;
    u8 acknowledge;
    HeadPacket* buffer;
    u8 full;
};

struct DtlReceiver {
    u8 state; // 0 idle, 1 type expected, 2 header, 3 length low, 4 data, 5 check
    u8 escape;
    u8 type;
    u8 channel;
    u8 sequence;
    u8 acknowledge;
    u16 length;
    u16 index;
    u8 sum;
    u8 data[MSG_HEAD_DATA_MAX]; // the frame's bytes until it proves good
    u16 timeout;
};

struct DtlChannel {
    u8 tx_sequence; // sequence bit of the last data frame sent
    u8 rx_sequence; // sequence bit of the last data frame accepted
    u8 ack_error;   // set while a frame is in flight: a stale acknowledge is no error
    u8 ack_due;     // a data frame arrived and waits for its acknowledgement
    HeadPacket* in_flight;
    u8 in_flight_set;
    u16 tx_countdown;
    u16 tx_repeats;
    u8 tx_resend; // the frame in flight timed out and waits to go again
    NU_QUEUE rx_queue;
    NU_QUEUE tx_queue;
    DtlStatistics statistics;
};

// The frame being sent. The port writes its byte writer into the first word.
struct DtlTransmitter {
    UrtTxStart write;
    u8 data[MSG_HEAD_DATA_MAX]; // the packet's bytes, copied when the frame is loaded
    u16 length;                 // 0: a frame of header only
    u16 index;
    u8 type;
    u8 header;
    u8 length_low;
    u8 sum;
    u8 escape_sent;
    u8 state; // 0 idle, 1 start, 2 type, 3 header, 4 length low, 5 data, 6 check, 7 end
    u8 channel;
};

// A task closing the link waits at most this long for the frame on the line.
inline constexpr UNSIGNED DTL_CLOSE_WAIT_TICKS = 20;

struct DtlLink {
    u8 open;
    u8 closing; // no new frame starts
    u8 break_flag;
    u32 port;
    DtlRingEntry ring[DTL_RING_ENTRIES];
    u16 ring_write;
    u16 ring_read;
    DtlReceiver rx;
    DtlChannel channels[DTL_CHANNELS];
    DtlTransmitter tx;
    DtlTxDoneHandler tx_done;
    DtlRxHandler rx_notify;
    DtlBreakHandler brk;
    NU_HISR hisr;
    NU_TIMER timer;
    NU_SEMAPHORE semaphore;
};

extern DtlLink g_dtl;

// The port's HISR and tick routine, created at start-up.
void DTL_Hisr();
void DTL_Tick(UNSIGNED id);
