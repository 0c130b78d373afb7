// SCON over serial links: the registry of ports, opening a link, broadcasts
// and confirmed requests as DF1 messages, and received frames dispatched by
// "SIFHISR".

#include <cstring>

#include "board/df1/df1.h"
#include "board/sif/sif.h"
#include "board/sif/sif_private.h"
#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"

namespace {

// Event bits kept in each node's events word. The DF1 callbacks set them and SIFHISR takes them.
constexpr u32 SIFSER_TX_DONE = 0x01;
constexpr u32 SIFSER_RECEIVED = 0x02;
constexpr u32 SIFSER_HISR_STACK_BYTES = 500;
constexpr OPTION SIFSER_HISR_PRIORITY = 1;
// The floor of the reply time-out that SIF_SerialOpen computes from the baud rate.
constexpr u16 SIFSER_REPLY_MIN_MS = 100;

// Registered links, in order of registration. SIF_SerialRegister appends to this list and nothing
// here removes a node.
SifSerialNode* g_nodes;
NU_HISR g_hisr;
// The HISR is created once, on the first registration, and all links share it.
bool g_hisr_created;
u32 g_reply_ms; // reply time-out of every link, set by the last opening

// Any kernel status other than success is fatal, so callers never see a failed create or release.
void SIFSER_Check(STATUS status) {
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
}

SifSerialNode* SIFSER_NodeOf(UrtPortId port) {
    for (SifSerialNode* node = g_nodes; node != nullptr; node = node->next) {
        if (node->port == port) {
            return node;
        }
    }
    return nullptr;
}

SifSerialNode* SIFSER_NodeOfDriver(const Df1Driver* driver) {
    for (SifSerialNode* node = g_nodes; node != nullptr; node = node->next) {
        if (&node->driver == driver) {
            return node;
        }
    }
    return nullptr;
}

// The OR runs with interrupts masked so that a concurrent EventTake cannot lose the bit. Only then
// is the HISR activated to take it.
void SIFSER_EventSet(SifSerialNode* node, u32 event) {
    const INT old = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    node->events |= event;
    NU_Control_Interrupts(old);
    NU_Activate_HISR(&g_hisr);
}

// Reading and clearing happen in one masked section, so each setting of a bit is reported as true
// at most once.
bool SIFSER_EventTake(SifSerialNode* node, u32 event) {
    const INT old = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    const bool set = (node->events & event) != 0;
    node->events &= ~event;
    NU_Control_Interrupts(old);
    return set;
}

// A frame longer than SIF_SERIAL_FRAME_MAX is cut to that length. The bytes go to the node's
// single rx_buffer, which the HISR dispatches later.
void SIFSER_RxCallback(u8* data, u16 length, Df1Driver* driver) {
    SifSerialNode* node = SIFSER_NodeOfDriver(driver);
    if (node != nullptr) {
        const u16 kept = length > SIF_SERIAL_FRAME_MAX ? SIF_SERIAL_FRAME_MAX : length;
        std::memcpy(node->rx_buffer, data, kept);
        node->rx_length = kept;
        SIFSER_EventSet(node, SIFSER_RECEIVED);
    }
    // The DF1 receive buffer is released even when the driver belongs to no registered node.
    DF1_RxRelease(driver);
}

void SIFSER_TxDoneCallback(Df1Driver* driver) {
    SifSerialNode* node = SIFSER_NodeOfDriver(driver);
    if (node != nullptr) {
        SIFSER_EventSet(node, SIFSER_TX_DONE);
    }
}

// One event per activation: a finished transmission or a received frame.
void SIFSER_Hisr() {
    // Nodes are scanned in registration order. Within a node, a finished transmission is handled
    // before a received frame.
    for (SifSerialNode* node = g_nodes; node != nullptr; node = node->next) {
        if (SIFSER_EventTake(node, SIFSER_TX_DONE)) {
            // This wakes the SIFSER_FrameSend that is waiting on tx_done.
            NU_Release_Semaphore(&node->tx_done);
            return;
        }
        if (SIFSER_EventTake(node, SIFSER_RECEIVED)) {
            SIF_SerialDispatch(node, node->rx_buffer, node->rx_length);
            return;
        }
    }
}

// This equals ms / HOST_TICK_MS, truncated, but raised to at least 1 so a short time-out never
// becomes a zero wait. For example, if HOST_TICK_MS were 10, then 25 ms gives 2 ticks and 5 ms
// gives 1.
UNSIGNED SIFSER_Ticks(u32 ms) {
    const UNSIGNED ticks = ms * 1000 / (HOST_TICK_MS * 1000);
    return ticks == 0 ? 1 : ticks;
}

// DF1 finishes a message within its three tries of the acknowledgement
// time-out; the wait for its end is bounded by that and some slack.
UNSIGNED SIFSER_TxDoneTicks(const SifSerialNode* node) {
    // Example: if DF1_AckTimeoutGet returned 4, try_ms = 4*25+100 = 200, and the wait is 200*3+500
    // = 1100 ms in ticks.
    const u32 try_ms = DF1_AckTimeoutGet(node->baud) * 25u + 100u;
    return SIFSER_Ticks(try_ms * SIF_ATTEMPTS + 500u);
}

// During the init phase there is no locking. A task caller waits until the link is free, and any
// other caller fails at once with SIF_REENTRANCY instead of blocking.
u16 SIFSER_Lock(SifSerialNode* node) {
    if (NUC_InitPhaseQuery()) {
        return 0;
    }
    const UNSIGNED suspend = HOST_CallerKind() == HostCaller::Task ? NU_SUSPEND : NU_NO_SUSPEND;
    return NU_Obtain_Semaphore(&node->lock, suspend) == NU_SUCCESS ? 0 : SIF_REENTRANCY;
}

// This mirrors SIFSER_Lock: no release during the init phase, when nothing was obtained.
void SIFSER_Unlock(SifSerialNode* node) {
    if (!NUC_InitPhaseQuery()) {
        SIFSER_Check(NU_Release_Semaphore(&node->lock));
    }
}

// Hands one frame to DF1 and waits until DF1 finished it.
u16 SIFSER_FrameSend(SifSerialNode* node, const SconMessage* message, u16 type, bool with_data) {
    // The identifier is stored least significant byte first, the same order SIF_SerialDispatch
    // decodes.
    const u32 id = SIF_SconIdEncode(message->board_id, message->register_address, type);
    u16 length = SIF_SERIAL_ID_BYTES;
    for (u16 i = 0; i < SIF_SERIAL_ID_BYTES; ++i) {
        node->tx_frame[i] = static_cast<u8>(id >> (8 * i));
    }
    if (with_data) {
        // Only up to SIF_DATA_MAX data bytes follow the identifier.
        const u16 count = message->length > SIF_DATA_MAX ? SIF_DATA_MAX : message->length;
        SIF_BytesCopy(node->tx_frame + length, message->data, count);
        length = static_cast<u16>(length + count);
    }
    // A completion left from an earlier frame, such as one whose wait timed out, is cleared before
    // sending so it cannot end this wait. This must happen before DF1_Send, because the callback
    // may fire before the obtain below.
    SIFSER_EventTake(node, SIFSER_TX_DONE);
    NU_Reset_Semaphore(&node->tx_done, 0);
    // A DF1 refusal is counted and returned unchanged, without waiting.
    const u16 status = DF1_Send(&node->driver, length, node->tx_frame);
    if (status != 0) {
        ++g_sif.counters.transmit_failures;
        return status;
    }
    if (NU_Obtain_Semaphore(&node->tx_done, SIFSER_TxDoneTicks(node)) != NU_SUCCESS) {
        ++g_sif.counters.complete_timeouts;
        return SIF_TIMEOUT;
    }
    return 0;
}

// Shared by reads and writes. The request record is keyed with board and register so
// SIF_RecordReplyStore can match a reply against it, and the reply bits are cleared while the
// other flags are kept.
u16 SIFSER_Request(SconMessage* message, u16 type) {
    SifSerialNode* node = message->node;
    if (node == nullptr || node->baud == 0) {
        return SIF_GENERAL_FAILURE;
    }
    if (SIFSER_Lock(node) != 0) {
        return SIF_REENTRANCY;
    }
    SifRequestRecord& record = node->request;
    record.flags = static_cast<u16>(record.flags & ~(SIF_REQ_REPLY | SIF_REQ_ERROR_REPLY));
    record.board_id = message->board_id;
    record.register_address = message->register_address;
    // A reply released after an earlier request gave up must not count for this one.
    NU_Reset_Semaphore(&node->reply, 0);
    // This is the result if no attempt ends otherwise.
    u16 status = SIF_TIMEOUT;
    // Each attempt sends a frame (with data only for a write) and waits up to g_reply_ms for a
    // reply. A failed send ends the loop with no retry.
    for (u16 attempt = 1; attempt <= SIF_ATTEMPTS; ++attempt) {
        status = SIFSER_FrameSend(node, message, type, type == SIF_TYPE_WRITE);
        if (status != 0) {
            break;
        }
        // A missing reply counts as a retry, except on the last attempt, where it counts as an
        // ack/nak time-out.
        if (NU_Obtain_Semaphore(&node->reply, SIFSER_Ticks(g_reply_ms)) != NU_SUCCESS) {
            if (attempt == SIF_ATTEMPTS) {
                ++g_sif.counters.ack_nak_timeouts;
                status = SIF_TIMEOUT;
                break;
            }
            ++g_sif.counters.retries;
            continue;
        }
        // A read copies min(reply_length, message->length). For example, 6 reply bytes into a
        // length of 4 give 4 bytes and length 4, and 2 bytes into 8 give length 2.
        if ((record.flags & SIF_REQ_REPLY) != 0) {
            if (type == SIF_TYPE_READ) {
                const u16 length =
                    record.reply_length < message->length ? record.reply_length : message->length;
                SIF_BytesCopy(message->data, record.reply, length);
                message->length = length;
            }
            status = 0;
            break;
        }
        // An error reply ends the request at once, with no retry.
        if ((record.flags & SIF_REQ_ERROR_REPLY) != 0) {
            ++g_sif.counters.nak_replies;
            status = SIF_NAK_REPLY;
            break;
        }
        // Neither bit: no answer to this request came; the next attempt.
        status = SIF_TIMEOUT;
    }
    // Reached on every path after the lock was obtained, so the lock is always given back.
    SIFSER_Unlock(node);
    return status;
}

} // namespace

u16 SIF_SerialRegister(UrtPortId port) {
    if (!g_hisr_created) {
        void* stack = nullptr;
        UTL_BufferFalloc(&stack, SIFSER_HISR_STACK_BYTES, 0, 0xAA);
        SIFSER_Check(NU_Create_HISR(&g_hisr, "SIFHISR", SIFSER_Hisr, SIFSER_HISR_PRIORITY, stack,
                                    SIFSER_HISR_STACK_BYTES));
        g_hisr_created = true;
    }
    // Registering a port twice returns 0 without adding a second node.
    if (SIFSER_NodeOf(port) != nullptr) {
        return 0;
    }
    void* block = nullptr;
    const u16 status = UTL_BufferFalloc(&block, sizeof(SifSerialNode), 0, 0);
    if (status != 0) {
        return status;
    }
    SifSerialNode* node = static_cast<SifSerialNode*>(block);
    node->port = port;
    // Appending at the tail keeps the list, and so SIF_SerialPortsList, in registration order.
    SifSerialNode** tail = &g_nodes;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = node;
    return 0;
}

// The node is handed out even when it is already open. An opened link (baud not 0) is not
// reopened, so a later call with another baud keeps the first one.
u16 SIF_SerialOpen(UrtPortId port, u32 baud, SifSerialNode** out) {
    SifSerialNode* node = SIFSER_NodeOf(port);
    if (node == nullptr) {
        return SIF_SERIAL_NOT_REGISTERED;
    }
    *out = node;
    if (node->baud != 0) {
        return 0;
    }
    const u16 status =
        DF1_Open(port, baud, SIFSER_RxCallback, SIFSER_TxDoneCallback, &node->driver);
    if (status == 0) {
        DF1_ModeSet(&node->driver, DF1_MODE_BCC);
        const u32 rate = baud < 110 ? 110 : baud;
        // The rate is floored at 110. The result is rounded down to a multiple of 25 ms, plus 25
        // ms. At 9600: 10000000/9600 = 1041, *31 = 32271, giving 25000+25000 = 50 ms, raised to
        // 100 ms. At 110: 90909*31 = 2818179, giving 2800000+25000 = 2825 ms.
        u32 us = 10000000u / rate * 31 / 25000 * 25000 + 25000;
        if (us < SIFSER_REPLY_MIN_MS * 1000u) {
            us = SIFSER_REPLY_MIN_MS * 1000u;
        }
        g_reply_ms = us / 1000;
        node->port = port;
        // A nonzero baud marks the link as opened for every later call.
        node->baud = baud;
        // The lock starts free (1). tx_done and reply start at 0 so that waits block until a
        // callback or reply releases them.
        SIFSER_Check(NU_Create_Semaphore(&node->lock, "SIFSRBLK", 1, NU_FIFO));
        SIFSER_Check(NU_Create_Semaphore(&node->tx_done, "SIFTXSEM", 0, NU_FIFO));
        SIFSER_Check(NU_Create_Semaphore(&node->reply, "SIFRXSEM", 0, NU_FIFO));
    }
    return status;
}

// A registered link that is not yet opened reports baud 0.
u16 SIF_SerialNodeFind(UrtPortId port, u32* baud, SifSerialNode** out) {
    SifSerialNode* node = SIFSER_NodeOf(port);
    if (node == nullptr) {
        return SIF_GENERAL_FAILURE;
    }
    *baud = node->baud;
    *out = node;
    return 0;
}

// With ports null, only the count is produced. Listing stops at maximum, and the call always
// returns 0.
u16 SIF_SerialPortsList(UrtPortId* ports, u16* count, u16 maximum) {
    u16 n = 0;
    for (SifSerialNode* node = g_nodes; node != nullptr && n < maximum; node = node->next) {
        if (ports != nullptr) {
            ports[n] = node->port;
        }
        ++n;
    }
    *count = n;
    return 0;
}

// The pointer is looked up in the list, so a node that is not registered gives
// SIF_GENERAL_FAILURE.
u16 SIF_SerialNodeInfoGet(const SifSerialNode* wanted, UrtPortId* port, u32* baud) {
    for (SifSerialNode* node = g_nodes; node != nullptr; node = node->next) {
        if (node == wanted) {
            *port = node->port;
            *baud = node->baud;
            return 0;
        }
    }
    return SIF_GENERAL_FAILURE;
}

// A broadcast is one frame with data. It does not wait for a reply and is not retried.
u16 SIF_SerialMsgSend(const SconMessage* message) {
    SifSerialNode* node = message->node;
    if (node == nullptr || node->baud == 0) {
        return SIF_GENERAL_FAILURE;
    }
    if (SIFSER_Lock(node) != 0) {
        return SIF_REENTRANCY;
    }
    const u16 status = SIFSER_FrameSend(node, message, SIF_TYPE_BROADCAST, true);
    SIFSER_Unlock(node);
    return status;
}

// The second argument is ignored. The copy lets a const message reach SIFSER_Request, which
// changes a message only for reads.
u16 SIF_SerialRegisterWrite(const SconMessage* message, u16) {
    SconMessage copy = *message;
    return SIFSER_Request(&copy, SIF_TYPE_WRITE);
}

// On entry, message->length is the room in message->data. On return, it is the number of reply
// bytes stored.
u16 SIF_SerialRegisterRead(SconMessage* message) {
    return SIFSER_Request(message, SIF_TYPE_READ);
}

u16 SIF_SerialBroadcastHookSet(SifHook hook) {
    return SIF_HookSlotSet(&g_sif.hooks.serial_broadcast, hook);
}

u16 SIF_SerialUnsolicitedHookSet(SifHook hook) {
    return SIF_HookSlotSet(&g_sif.hooks.serial_unsolicited, hook);
}

// Runs from SIFHISR. message.data points at a local buffer that lives only during this call.
void SIF_SerialDispatch(SifSerialNode* node, const u8* frame, u16 length) {
    // A frame too short for its identifier carries no message.
    if (length < SIF_SERIAL_ID_BYTES) {
        ++g_sif.counters.tossed;
        return;
    }
    const u32 id = static_cast<u32>(frame[0]) | static_cast<u32>(frame[1]) << 8 |
                   static_cast<u32>(frame[2]) << 16 | static_cast<u32>(frame[3]) << 24;
    u16 type = 0;
    SconMessage message{};
    SIF_SconIdDecode(id, &message.board_id, &message.register_address, &type);
    const u16 data_length = static_cast<u16>(length - SIF_SERIAL_ID_BYTES);
    message.length = data_length > SIF_DATA_MAX ? SIF_DATA_MAX : data_length;
    u8 data[SIF_DATA_MAX] = {};
    std::memcpy(data, frame + SIF_SERIAL_ID_BYTES, message.length);
    message.data = data;
    message.node = node;
    SifHooks& hooks = g_sif.hooks;
    // Types the hooks take end here. Any other type that is not a reply or an error reply is
    // dropped without being counted.
    if (SIF_MessageHand(&message, type, hooks.serial_broadcast, hooks.serial_unsolicited,
                        hooks.serial_request) ||
        (type != SIF_TYPE_REPLY && type != SIF_TYPE_ERROR_REPLY)) {
        return;
    }
    // A reply must match the link's one request record. A match wakes SIFSER_Request, and a reply
    // for another board or register is counted as tossed.
    if (SIF_RecordReplyStore(&node->request, &message, type)) {
        NU_Release_Semaphore(&node->reply);
    } else {
        ++g_sif.counters.tossed;
    }
}
