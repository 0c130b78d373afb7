// DF1: the DF1 serial link protocol (subsystem id 105).
//
// Whole messages over a serial port in full duplex: outgoing messages are
// framed (DLE STX, data with DLE doubled, DLE ETX, BCC or CRC-16) and
// retransmitted on NAK; an acknowledgement that does not come in time is
// asked for again with ENQ; incoming messages are checked and acknowledged.
// An instance (Df1Driver, the caller's storage) serves one port and runs on
// the port's character events: the transmit-ready hook asks for the next
// character, the receive hook delivers each received one.
#pragma once

#include "board/urt/urt.h"
#include "host/kernel.h"
#include "host/types.h"

inline constexpr u16 DF1_SUBSYSTEM_ID = 105;

// Error codes of group 105.
inline constexpr u16 DF1_NO_MEMORY = 43500;
inline constexpr u16 DF1_URT_FAILURE = 43501;

inline constexpr u16 DF1_REFUSED = 255; // DF1_Send with every slot taken; a bad mode

inline constexpr u8 DF1_DLE = 0x10;
inline constexpr u8 DF1_STX = 0x02;
inline constexpr u8 DF1_ETX = 0x03;
inline constexpr u8 DF1_ENQ = 0x05;
inline constexpr u8 DF1_ACK = 0x06;
inline constexpr u8 DF1_NAK = 0x15;

inline constexpr u16 DF1_RX_MAX = 264;
inline constexpr u16 DF1_TX_SLOTS = 4;

inline constexpr u16 DF1_MODE_CRC = 0;
inline constexpr u16 DF1_MODE_BCC = 1;

// Flags of an instance.
inline constexpr u16 DF1_RETRANSMIT_PENDING = 0x01;
inline constexpr u16 DF1_ACK_PENDING = 0x02;
inline constexpr u16 DF1_NAK_PENDING = 0x04;
inline constexpr u16 DF1_ENQ_PENDING = 0x08;
inline constexpr u16 DF1_AWAITING_ACK = 0x10;
inline constexpr u16 DF1_TX_IDLE = 0x20;
inline constexpr u16 DF1_RX_BUSY = 0x40;
inline constexpr u16 DF1_BCC_MODE = 0x80;

struct Df1Driver;

// Called with every accepted message; the callee copies it and calls
// DF1_RxRelease. Runs in the port's receive context.
using Df1RxCallback = void (*)(u8* data, u16 length, Df1Driver* driver);
// Called when a message is finished: acknowledged, or given up.
using Df1TxDoneCallback = void (*)(Df1Driver* driver);

struct Df1TxSlot {
    u16 length;
    const u8* data;
};

struct Df1Driver {
    UrtTxStart transmit; // the port's transmit start, from the transmit-ready hook
    Df1TxDoneCallback tx_done;
    Df1RxCallback rx_callback;
    Df1TxSlot* slots; // DF1_TX_SLOTS entries
    u16 put_index;
    u16 get_index;
    u16 count;
    u16 tx_state;
    const u8* current;
    u16 remaining;
    const u8* saved_start;
    u16 saved_length;
    u16 tries_left;
    u16 retry_count;
    u16 tx_crc;
    u8 tx_bcc;
    u8* rx_buffer; // DF1_RX_MAX bytes
    u16 rx_count;
    u16 rx_crc;
    u8 rx_bcc;
    u16 rx_received_crc;
    u16 rx_state;
    u8 last_response; // DF1_ACK or DF1_NAK
    u16 ack_wait;
    u16 ack_countdown; // in timer periods
    u16 ack_reload;
    u16 flags;
    UrtPortId port;
    NU_TIMER timer;
};

// Counters shared by every instance, in this order.
struct Df1Counters {
    u32 bad_dle;        // "Bad DLE xxx sequence"
    u32 rx_overflow;    // "Rx Buffer Overflow"
    u32 rx_nak;         // "Rx NAK Count"
    u32 tx_nak;         // "Tx NAK Count"
    u32 tx_enq;         // "Tx ENQ Count"
    u32 rx_enq;         // "Rx ENQ Count"
    u32 rx_bad_crc;     // "Rx Bad CRC Count" (BCC failures too)
    u32 ack_timeout;    // "ACK Timeout Count"
    u32 tx_failure;     // "Tx Failure Count"
    u32 rx_spurious;    // "Rx Spurious Count"
    u32 rx_buffer_busy; // "Rx Buffer Busy Count"
};

// Start-up: registers the subsystem, its errors and console commands.
void DF1_Initialize();
// Sets the instance up on the port at the baud rate and opens the port; 0.
u16 DF1_Open(UrtPortId port, u32 baud, Df1RxCallback rx_callback, Df1TxDoneCallback tx_done,
             Df1Driver* driver);
// Queues a message (the data stay the caller's until the transmit-done
// callback); DF1_REFUSED when the four slots are taken.
u16 DF1_Send(Df1Driver* driver, u16 length, const u8* data);
// DF1_MODE_BCC or DF1_MODE_CRC; DF1_REFUSED for anything else.
u16 DF1_ModeSet(Df1Driver* driver, u16 mode);
// The receiver takes the next message only after this.
u16 DF1_RxRelease(Df1Driver* driver);
// The acknowledgement time-out at the baud rate, in periods of 25 ms.
u16 DF1_AckTimeoutGet(u32 baud);
// Copies the shared counters.
void DF1_CountersGet(Df1Counters* counters);

// The port's hooks: one received character; the transmitter can take one.
void DF1_RxChar(u8* character, void* driver);
void DF1_TxReady(void* driver);
// One expiry of the instance's timer (its id is the instance).
void DF1_TimerExpire(UNSIGNED id);

void DF1MOP_Initialize();
