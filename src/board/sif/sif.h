// SIF: the SCON interface to the satellite boards (subsystem id 61).
//
// Every SCON message names a board, a register address on it, a message type
// and up to 8 data bytes. SIF carries them over the CAN bus (buffers of the
// CAN driver) and over serial links (one DF1 message per SCON message), sends
// broadcasts and register requests, matches replies to requests and hands
// received broadcasts and unsolicited messages to the hooks of the SCON
// master support.
#pragma once

#include "board/df1/df1.h"
#include "board/urt/urt.h"
#include "host/kernel.h"
#include "host/types.h"

inline constexpr u16 SIF_SUBSYSTEM_ID = 61;

inline constexpr u16 SIF_MODE_SLAVE = 1;
inline constexpr u16 SIF_MODE_MASTER = 2;

// Error codes of group 61.
inline constexpr u16 SIF_GENERAL_FAILURE = 39101;
inline constexpr u16 SIF_NAK_REPLY = 39102;
inline constexpr u16 SIF_TIMEOUT = 39103;
inline constexpr u16 SIF_NO_TX_BUFFERS = 39104;
inline constexpr u16 SIF_REENTRANCY = 39105;
inline constexpr u16 SIF_NOT_INITIALIZED = 39106;
inline constexpr u16 SIF_NO_QUEUE_BUFFERS = 39107;
inline constexpr u16 SIF_SERIAL_NOT_REGISTERED = 39108;

inline constexpr u16 SIF_DATA_MAX = 8;

// Message types of the SconMessageId.
inline constexpr u16 SIF_TYPE_BROADCAST = 0;
inline constexpr u16 SIF_TYPE_UNSOLICITED = 1;
inline constexpr u16 SIF_TYPE_REPLY = 2;
inline constexpr u16 SIF_TYPE_ERROR_REPLY = 3;
inline constexpr u16 SIF_TYPE_WRITE = 4;
inline constexpr u16 SIF_TYPE_READ = 5;

// Kinds handed to the hooks.
inline constexpr u16 SIF_KIND_READ_REQUEST = 1;
inline constexpr u16 SIF_KIND_WRITE_REQUEST = 2;
inline constexpr u16 SIF_KIND_REPLY = 3;
inline constexpr u16 SIF_KIND_ERROR_REPLY = 4;
inline constexpr u16 SIF_KIND_BROADCAST = 5;
inline constexpr u16 SIF_KIND_UNSOLICITED = 6;

// Broadcast codes (the register field of a broadcast).
inline constexpr u16 SIF_BROADCAST_POWER_UP = 1;
inline constexpr u16 SIF_BROADCAST_RESET = 2;
inline constexpr u16 SIF_BROADCAST_RESET_ALL = 3;
inline constexpr u16 SIF_BROADCAST_ANNOUNCE_REQUEST = 4;
inline constexpr u16 SIF_BROADCAST_ANNOUNCE = 5;
inline constexpr u16 SIF_ALL_BOARDS = 0xFFF;

struct SifSerialNode;

// A satellite-board message. For a read request `length` is that of the
// caller's buffer; the reply's length and bytes replace it. Messages on a
// serial link carry the link's node (from SIF_SerialOpen).
struct SconMessage {
    u16 board_id;         // 12 bits
    u16 register_address; // 13 bits
    u16 length;           // 0..8 data bytes
    u8* data;
    SifSerialNode* node = nullptr;
};

// SconMessageId, the 29-bit identifier of a message: register in bits 0-12,
// board in 13-24, type in 25-27, the master flag (bit 28) in every
// identifier this firmware sends.
u32 SIF_SconIdEncode(u16 board_id, u16 register_address, u16 type);
// Field by field; bit 28 is ignored.
void SIF_SconIdDecode(u32 id, u16* board_id, u16* register_address, u16* type);

// Hooks: a received message and its kind. The reply pre-hook answers whether
// it took the reply. They run in the receive context and must not block.
using SifHook = void (*)(const SconMessage* message, u16 kind);
using SifReplyPreHook = bool (*)(const SconMessage* message, u16 kind);
using SifTickHook = void (*)(uword timer_id);

struct SifHooks {
    SifHook broadcast;
    SifHook unsolicited;
    SifReplyPreHook reply_pre;
    SifHook reply;
    SifHook request;
    SifTickHook tick;
    SifHook serial_broadcast;
    SifHook serial_unsolicited;
    SifHook serial_request;
};
// The hooks, for the owners that install theirs directly.
SifHooks* SIF_HooksGet();

// Counters, in this order.
struct SifDiagCounters {
    u32 transmit_failures; // "CAN_Transmit() failures"
    u32 complete_timeouts; // "CAN Tx complete timout failures"
    u32 tossed;            // "CAN Rx callback messages tossed"
    u32 no_tx_buffers;     // "No SIF Tx Buffers available"
    u32 ack_nak_timeouts;  // "ACK/NAK wait timeout errors"
    u32 nak_replies;       // "NAK replied received"
    u32 retries;           // "Retries attempted"
};

// ---- Start-up ----------------------------------------------------------------------------------
// Own board id for the receive buffers of slave mode. Returns 0.
u16 SIF_BoardIdSet(u16 board_id);
// `tick_ms` is the interface's timer period in ms; `mode` SIF_MODE_SLAVE or SIF_MODE_MASTER.
void SIF_Initialize(u32 tick_ms, u16 mode);

// ---- CAN bus -----------------------------------------------------------------------------------
// A broadcast (type 0) to the message's board and register; with `wait` it
// waits for the transmission to complete. 0, 39101, 39104, 39105.
u16 SIF_MsgSend(const SconMessage* message, u16 wait);
// A write request; with `wait` confirmed (three attempts). 0, 39101, 39104, 39105.
u16 SIF_RegisterWrite(const SconMessage* message, u16 wait);
// A read request, always confirmed: 0 with the reply in the message, or
// 39101, 39102, 39105.
u16 SIF_RegisterRead(SconMessage* message);
// 39101 when a hook is already installed; null removes it.
u16 SIF_BroadcastHookSet(SifHook hook);
u16 SIF_UnsolicitedHookSet(SifHook hook);
// Copies the counters (when given) and clears them when `clear` is set.
u16 SIF_DiagCountersGet(SifDiagCounters* counters, u16 clear);
// The lock of the confirmed requests; 39105 when it cannot be had.
u16 SIF_Lock();
void SIF_Unlock();

// ---- Serial links -----------------------------------------------------------------------------
// Each SCON message is one DF1 message on the link's port: the SconMessageId,
// least significant byte first, then the data bytes.
inline constexpr u16 SIF_SERIAL_ID_BYTES = 4;
inline constexpr u16 SIF_SERIAL_FRAME_MAX = SIF_SERIAL_ID_BYTES + SIF_DATA_MAX;

// The request of a CAN transmit buffer or of a serial link, for reply matching.
struct SifRequestRecord {
    u16 flags; // bit 0 busy, 1 reply received, 2 error reply received, 3 transmission
               // failed, 4 a task waits
    u16 board_id;
    u16 register_address;
    u16 reply_length;
    u8 reply[SIF_DATA_MAX];
};

// One registered serial port; allocated once, never freed.
struct SifSerialNode {
    SifSerialNode* next;
    UrtPortId port;
    u32 baud; // 0 until the link is opened
    SifRequestRecord request;
    u32 events;           // bit 0 transmission done, bit 1 frame received
    NU_SEMAPHORE lock;    // "SIFSRBLK"
    NU_SEMAPHORE tx_done; // "SIFTXSEM"
    NU_SEMAPHORE reply;   // "SIFRXSEM"
    u8 rx_buffer[SIF_SERIAL_FRAME_MAX];
    u16 rx_length;
    u8 tx_frame[SIF_SERIAL_FRAME_MAX];
    Df1Driver driver;
};

// Adds the port to the links (once); the first call creates "SIFHISR".
u16 SIF_SerialRegister(UrtPortId port);
// The port's node, opened at `baud` when it is not open yet: 0 (or DF1's
// status); 39108 for a port that is not registered.
u16 SIF_SerialOpen(UrtPortId port, u32 baud, SifSerialNode** node);
u16 SIF_SerialNodeFind(UrtPortId port, u32* baud, SifSerialNode** node);
// The registered ports in order, at most `maximum` of them.
u16 SIF_SerialPortsList(UrtPortId* ports, u16* count, u16 maximum);
u16 SIF_SerialNodeInfoGet(const SifSerialNode* node, UrtPortId* port, u32* baud);
// A broadcast on the message's link: 0 once DF1 finished it, 39105, 39103
// or DF1's refusal.
u16 SIF_SerialMsgSend(const SconMessage* message);
// Confirmed requests on the message's link: 0, 39102, 39103, 39105 or a send failure.
u16 SIF_SerialRegisterWrite(const SconMessage* message, u16 wait);
u16 SIF_SerialRegisterRead(SconMessage* message);
u16 SIF_SerialBroadcastHookSet(SifHook hook);
u16 SIF_SerialUnsolicitedHookSet(SifHook hook);
// Dispatches one received frame of a link (the identifier and the data).
void SIF_SerialDispatch(SifSerialNode* node, const u8* frame, u16 length);

// ---- Console -----------------------------------------------------------------------------------
void SIFMOP_Initialize();
