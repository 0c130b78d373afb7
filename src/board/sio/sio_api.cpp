// SCON master support: the node table kept from board broadcasts, their
// acknowledgements, the unsolicited subscriptions and "SIOTASK".

#include "board/sif/sif.h"
#include "board/sio/sio.h"
#include "board/sio/sio_private.h"

namespace {

// A board_id of this value marks a free table entry.
constexpr u16 SIOAPI_FREE = 0xFFFF;
// Serial acknowledgements waiting for SIO_Task are held in a ring of this many slots.
constexpr u16 SIOAPI_ACK_SLOTS = 3;
constexpr u16 SIOAPI_QUERY_PORTS = 16;
// The baud used to open a link that is not yet opened when querying nodes.
constexpr u32 SIOAPI_QUERY_BAUD = 9600;
constexpr UNSIGNED SIOAPI_QUERY_WAIT_TICKS = 10;

// A serial acknowledgement waiting for "SIOTASK".
struct SioAck {
    SconMessage message;
    u8 value[2];
};

// Entries are freed only all at once, by SIO_TableClear, so used entries stay contiguous from
// index 0. SIO_NodesQuery and SIO_NodeEntryGet rely on this.
SioNodeEntry g_table[SIO_NODES];
SioUnsolicitedNode* g_subscriptions;
SioAck g_acks[SIOAPI_ACK_SLOTS];
// Ring indices: SIO_SerialBroadcast advances g_ack_put and SIO_Task advances g_ack_get.
// g_ack_count tells a full ring from an empty one.
u16 g_ack_put;
u16 g_ack_get;
u16 g_ack_count;

// The table entry of a board on a link, created when it is new; null when
// the table is full.
SioNodeEntry* SIOAPI_Entry(u16 board_id, SifSerialNode* link) {
    // The scan can stop at the first free entry because used ones come first. The key is board
    // plus link, so one board id on CAN and on a serial link gets two entries.
    for (SioNodeEntry& entry : g_table) {
        if (entry.board_id == board_id && entry.link == link) {
            return &entry;
        }
        if (entry.board_id == SIOAPI_FREE) {
            entry = {link, board_id, 0, 0};
            return &entry;
        }
    }
    return nullptr;
}

// Counts the broadcast; the acknowledgement value, or 0 for a code that
// is not acknowledged.
u16 SIOAPI_BroadcastCount(const SconMessage* message) {
    // A broadcast from board 0 is neither counted nor acknowledged.
    if (message->board_id == 0) {
        return 0;
    }
    u16 ack = 0;
    switch (message->register_address) {
    case SIF_BROADCAST_POWER_UP:
        ack = SIO_ACK_POWER_UP;
        break;
    case SIF_BROADCAST_RESET:
        ack = SIO_ACK_RESET;
        break;
    case SIF_BROADCAST_ANNOUNCE:
        ack = SIO_ACK_ANNOUNCE;
        break;
    default:
        return 0;
    }
    SioNodeEntry* entry = SIOAPI_Entry(message->board_id, message->node);
    // With the table full, the broadcast is still acknowledged but not counted.
    if (entry != nullptr) {
        // An announce adds to neither count.
        entry->power_ups += ack == SIO_ACK_POWER_UP;
        entry->resets += ack == SIO_ACK_RESET;
    }
    return ack;
}

bool SIOAPI_Matches(const SioUnsolicitedNode* s, const SconMessage* m) {
    return (s->board_id == SIO_ANY || s->board_id == m->board_id) &&
           (s->register_address == SIO_ANY || s->register_address == m->register_address);
}

} // namespace

// Also drops every subscription and any queued acknowledgements.
void SIO_TableClear() {
    for (SioNodeEntry& entry : g_table) {
        entry = {nullptr, SIOAPI_FREE, 0, 0};
    }
    g_subscriptions = nullptr;
    g_ack_put = g_ack_get = g_ack_count = 0;
}

void SIO_Broadcast(const SconMessage* message, u16) {
    const u16 ack = SIOAPI_BroadcastCount(message);
    if (ack == 0) {
        return;
    }
    // The code is sent least significant byte first. For example, a power-up gives {10, 0},
    // written to register 2036.
    u8 value[2] = {static_cast<u8>(ack), static_cast<u8>(ack >> 8)};
    const SconMessage reply{message->board_id, SIO_REG_COMMAND, 2, value};
    SIF_RegisterWrite(&reply, 0);
}

void SIO_SerialBroadcast(const SconMessage* message, u16) {
    const u16 ack = SIOAPI_BroadcastCount(message);
    // With the ring full, the acknowledgement is dropped, though the broadcast was already
    // counted.
    if (ack == 0 || g_ack_count >= SIOAPI_ACK_SLOTS) {
        return;
    }
    // Instead of writing here, the acknowledgement is queued for SIO_Task, which makes the
    // confirmed serial write.
    SioAck& slot = g_acks[g_ack_put];
    slot.value[0] = static_cast<u8>(ack);
    slot.value[1] = static_cast<u8>(ack >> 8);
    // The value lives in the slot, so the message's data pointer stays valid after this returns.
    slot.message = {message->board_id, SIO_REG_COMMAND, 2, slot.value, message->node};
    g_ack_put = (g_ack_put + 1) % SIOAPI_ACK_SLOTS;
    ++g_ack_count;
    // One release per queued acknowledgement.
    NU_Release_Semaphore(&g_sio_semaphore);
}

// Only the first matching CAN subscription, in subscription order, is called. It receives its own
// board and register, which may be SIO_ANY, not the message's.
void SIO_UnsolicitedDispatch(const SconMessage* message, u16 kind) {
    if (kind != SIF_KIND_UNSOLICITED) {
        return;
    }
    for (SioUnsolicitedNode* s = g_subscriptions; s != nullptr; s = s->next) {
        if (s->link == nullptr && SIOAPI_Matches(s, message)) {
            s->callback(s->board_id, s->register_address, message->data, message->length);
            return;
        }
    }
}

void SIO_SerialUnsolicitedDispatch(const SconMessage* message, u16) {
    for (SioUnsolicitedNode* s = g_subscriptions; s != nullptr; s = s->next) {
        // The subscription's link must be the link the message came on.
        if (s->link != nullptr && s->link == message->node && SIOAPI_Matches(s, message)) {
            if (s->serial_callback != nullptr) {
                s->serial_callback(s->link, message->board_id, message->register_address,
                                   message->data, message->length);
            }
            // The first match ends the search even when it has no serial callback.
            return;
        }
    }
}

u16 SIO_UnSolicitedReceive(SioUnsolicitedNode* node, SioUnsolicitedCallback callback, u16 board_id,
                           u16 register_address) {
    if (callback == nullptr) {
        return SIO_BAD_CALLBACK;
    }
    *node = {nullptr, board_id, register_address, nullptr, callback, nullptr};
    // Appending with interrupts masked keeps the list whole for a dispatch that walks it
    // meanwhile.
    const INT old = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    SioUnsolicitedNode** tail = &g_subscriptions;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = node;
    NU_Control_Interrupts(old);
    return 0;
}

// Unlinks the node if found. A node that is not subscribed gives 39301.
u16 SIO_UnSolicitedRemove(SioUnsolicitedNode* node) {
    const INT old = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    u16 status = SIO_GENERAL_FAILURE;
    for (SioUnsolicitedNode** at = &g_subscriptions; *at != nullptr; at = &(*at)->next) {
        if (*at == node) {
            *at = node->next;
            status = 0;
            break;
        }
    }
    NU_Control_Interrupts(old);
    return status;
}

// Asks for announcements on CAN and on every listed serial link, opening at 9600 the links not yet
// opened. After a wait of 10 ticks, the broadcasts that arrived have filled the table. board_ids
// needs room for SIO_NODES ids.
u16 SIO_NodesQuery(u16* board_ids, u16* count) {
    const SconMessage request{SIF_ALL_BOARDS, SIF_BROADCAST_ANNOUNCE_REQUEST, 0, nullptr};
    SIF_MsgSend(&request, 1);
    UrtPortId ports[SIOAPI_QUERY_PORTS];
    u16 port_count = 0;
    SIF_SerialPortsList(ports, &port_count, SIOAPI_QUERY_PORTS);
    for (u16 i = 0; i < port_count; ++i) {
        SconMessage serial = request;
        if (SIF_SerialOpen(ports[i], SIOAPI_QUERY_BAUD, &serial.node) == 0) {
            SIF_SerialMsgSend(&serial);
        }
    }
    NU_Sleep(SIOAPI_QUERY_WAIT_TICKS);
    u16 n = 0;
    // Counting stops at the first free entry.
    while (n < SIO_NODES && g_table[n].board_id != SIOAPI_FREE) {
        if (board_ids != nullptr) {
            board_ids[n] = g_table[n].board_id;
        }
        ++n;
    }
    if (count != nullptr) {
        *count = n;
    }
    return 0;
}

u16 SIO_NodeCountsGet(u16 board_id, u32* resets, u32* power_ups) {
    for (const SioNodeEntry& entry : g_table) {
        // The first entry of that board, whatever its link.
        if (entry.board_id == board_id) {
            *resets = entry.resets;
            *power_ups = entry.power_ups;
            return 0;
        }
    }
    return SIO_NO_SUCH_NODE;
}

const SioNodeEntry* SIO_NodeEntryGet(u16 index) {
    if (index >= SIO_NODES || g_table[index].board_id == SIOAPI_FREE) {
        return nullptr;
    }
    return &g_table[index];
}

// Starts by broadcasting a power-up on CAN, then sends the queued serial acknowledgements one per
// semaphore release.
void SIO_Task(UNSIGNED, VOID*) {
    const SconMessage power_up{0, SIF_BROADCAST_POWER_UP, 0, nullptr};
    SIF_MsgSend(&power_up, 1);
    for (;;) {
        NU_Obtain_Semaphore(&g_sio_semaphore, NU_SUSPEND);
        // The semaphore may be released with nothing queued; such a wake-up is skipped.
        if (g_ack_count == 0) {
            continue;
        }
        // The slot is freed only after its write, so SIO_SerialBroadcast cannot reuse it while it
        // is sent.
        SIF_SerialRegisterWrite(&g_acks[g_ack_get].message, 1);
        // The count changes under masked interrupts because SIO_SerialBroadcast also changes it.
        const INT old = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
        g_ack_get = (g_ack_get + 1) % SIOAPI_ACK_SLOTS;
        --g_ack_count;
        NU_Control_Interrupts(old);
    }
}
