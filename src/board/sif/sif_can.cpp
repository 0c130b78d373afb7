// SCON messages on the CAN bus: broadcasts and register requests on the
// transmit buffers 0-7, and the receive callback with its reply matcher.

#include "board/can/can.h"
#include "board/sif/sif.h"
#include "board/sif/sif_private.h"

namespace {

constexpr u16 SIFCAN_CONFIRMED_BUFFER = 0;
constexpr u16 SIFCAN_FIRST_FREE = 1;
constexpr u16 SIFCAN_LAST_FREE = 6;

// The CAN driver calls this when transmission on `buffer` ends. Busy is cleared and TX_FAILED
// shows whether the status was CAN_TX_SENT, so a waiter in SIFCAN_ConfirmedSend sees the result
// once busy drops.
void SIFCAN_TxDone(u16 buffer, u16 status) {
    SifRequestRecord& record = g_sif.requests[buffer];
    record.flags = static_cast<u16>(record.flags & ~SIF_REQ_BUSY);
    if (status != CAN_TX_SENT) {
        record.flags |= SIF_REQ_TX_FAILED;
    } else {
        record.flags = static_cast<u16>(record.flags & ~SIF_REQ_TX_FAILED);
    }
}

u16 SIFCAN_Transmit(u16 buffer, const SconMessage* message, u16 type) {
    // Clips the data to 8 bytes; the caller's length is left unchanged.
    const u16 length = message->length > SIF_DATA_MAX ? SIF_DATA_MAX : message->length;
    return CAN_Transmit(buffer, CAN_ID_EXTENDED,
                        SIF_SconIdEncode(message->board_id, message->register_address, type),
                        length, message->data, SIFCAN_TxDone);
}

// Waits for the transmission on buffer 0 to complete, a tick at a time, for
// at most the request countdown.
u16 SIFCAN_ConfirmedSend(const SconMessage* message, u16 type) {
    SifRequestRecord& record = g_sif.requests[SIFCAN_CONFIRMED_BUFFER];
    // Busy is set before CAN_Transmit so that a completion arriving at once can clear it. The
    // waiter bit is cleared because this wait polls instead of blocking on g_sif.wait.
    record.flags = static_cast<u16>((record.flags | SIF_REQ_BUSY) & ~SIF_REQ_WAITER);
    if (SIFCAN_Transmit(SIFCAN_CONFIRMED_BUFFER, message, type) != 0) {
        record.flags = static_cast<u16>(record.flags & ~SIF_REQ_BUSY);
        ++g_sif.counters.transmit_failures;
        return SIF_GENERAL_FAILURE;
    }
    g_sif.countdown = g_sif.countdown_reload;
    // SIFINIT_TimerExpire counts g_sif.countdown down once per SIF timer period. Only a task
    // sleeps here; any other caller checks busy once and times out unless the completion has
    // already arrived.
    while ((record.flags & SIF_REQ_BUSY) != 0 && g_sif.countdown != 0 &&
           HOST_CallerKind() == HostCaller::Task) {
        NU_Sleep(1);
    }
    // On timeout the buffer is released and busy cleared, so the next confirmed send can use
    // buffer 0.
    if ((record.flags & SIF_REQ_BUSY) != 0) {
        ++g_sif.counters.complete_timeouts;
        CAN_BufferRelease(SIFCAN_CONFIRMED_BUFFER);
        record.flags = static_cast<u16>(record.flags & ~SIF_REQ_BUSY);
        return SIF_GENERAL_FAILURE;
    }
    if ((record.flags & SIF_REQ_TX_FAILED) != 0) {
        ++g_sif.counters.transmit_failures;
        return SIF_GENERAL_FAILURE;
    }
    return 0;
}

// An unconfirmed send on the first free buffer of 1-6.
u16 SIFCAN_FreeSend(const SconMessage* message, u16 type, bool request) {
    u16 buffer = SIFCAN_FIRST_FREE;
    // Scans buffers 1 to 6 in order and takes the lowest one that is not busy. With all six busy
    // the send fails and no_tx_buffers counts it.
    while (buffer <= SIFCAN_LAST_FREE && (g_sif.requests[buffer].flags & SIF_REQ_BUSY) != 0) {
        ++buffer;
    }
    if (buffer > SIFCAN_LAST_FREE) {
        ++g_sif.counters.no_tx_buffers;
        return SIF_NO_TX_BUFFERS;
    }
    SifRequestRecord& record = g_sif.requests[buffer];
    record.flags = static_cast<u16>((record.flags | SIF_REQ_BUSY) & ~SIF_REQ_WAITER);
    // Only write requests record board and register, so a reply can be matched to this buffer. A
    // broadcast leaves the record's earlier values in place.
    if (request) {
        record.board_id = message->board_id;
        record.register_address = message->register_address;
    }
    if (SIFCAN_Transmit(buffer, message, type) != 0) {
        record.flags = static_cast<u16>(record.flags & ~SIF_REQ_BUSY);
        ++g_sif.counters.transmit_failures;
        return SIF_GENERAL_FAILURE;
    }
    return 0;
}

// A request on buffer 0 (its caller holds the lock): clears the record's
// reply bits and keeps board and register for the matcher.
u16 SIFCAN_RequestSend(const SconMessage* message, u16 type) {
    SifRequestRecord& record = g_sif.requests[SIFCAN_CONFIRMED_BUFFER];
    // The reply bits are cleared before sending, so the bits tested afterwards are set only by a
    // reply matched after this point.
    record.flags =
        static_cast<u16>(record.flags & ~(SIF_REQ_REPLY | SIF_REQ_ERROR_REPLY | SIF_REQ_WAITER));
    record.board_id = message->board_id;
    record.register_address = message->register_address;
    return SIFCAN_ConfirmedSend(message, type);
}

void SIFCAN_Dispatch(const SconMessage* message, u16 type) {
    SifHooks& hooks = g_sif.hooks;
    // Broadcasts, unsolicited messages and requests go to their hooks. Any other type that is
    // neither a reply nor an error reply is dropped without being counted.
    if (SIF_MessageHand(message, type, hooks.broadcast, hooks.unsolicited, hooks.request) ||
        (type != SIF_TYPE_REPLY && type != SIF_TYPE_ERROR_REPLY)) {
        return;
    }
    const u16 kind = type == SIF_TYPE_REPLY ? SIF_KIND_REPLY : SIF_KIND_ERROR_REPLY;
    // A reply pre-hook that returns true takes the reply. Otherwise an installed reply hook gets
    // it, and only when there is no reply hook is the reply matched against the request records.
    if (hooks.reply_pre != nullptr && hooks.reply_pre(message, kind)) {
        return;
    }
    if (hooks.reply != nullptr) {
        hooks.reply(message, kind);
        return;
    }
    // Records are searched from buffer 0 upward, and the first with the same board and register
    // takes the reply, busy or not. g_sif.wait is released only when that record has a waiting
    // task.
    for (SifRequestRecord& record : g_sif.requests) {
        if (SIF_RecordReplyStore(&record, message, type)) {
            if ((record.flags & SIF_REQ_WAITER) != 0) {
                NU_Release_Semaphore(&g_sif.wait);
            }
            return;
        }
    }
    // Counts replies that no hook and no record took.
    ++g_sif.counters.tossed;
}

} // namespace

bool SIF_RecordReplyStore(SifRequestRecord* record, const SconMessage* message, u16 type) {
    // Matches on board and register only: a reply for board 0x123 register 0x45 fills any record
    // holding that pair.
    if (record->board_id != message->board_id ||
        record->register_address != message->register_address) {
        return false;
    }
    // The stored reply is clipped to 8 bytes, the size of `reply`.
    const u16 length = message->length > SIF_DATA_MAX ? SIF_DATA_MAX : message->length;
    record->reply_length = length;
    SIF_BytesCopy(record->reply, message->data, length);
    record->flags |= type == SIF_TYPE_REPLY ? SIF_REQ_REPLY : SIF_REQ_ERROR_REPLY;
    return true;
}

// Receive callback for every armed buffer. The two buffer arguments are not used, and the message
// uses the driver's data pointer.
void SIF_CanReceive(u16, u16, u32 id, u16 length, u8* data) {
    u16 type = 0;
    SconMessage message{};
    SIF_SconIdDecode(id, &message.board_id, &message.register_address, &type);
    // The LENGTH field of a frame can say up to 15.
    message.length = length > SIF_DATA_MAX ? SIF_DATA_MAX : length;
    message.data = data;
    SIFCAN_Dispatch(&message, type);
}

u16 SIF_MsgSend(const SconMessage* message, u16 wait) {
    // Without `wait` the broadcast goes on a free buffer and takes no lock; with `wait` it holds
    // the lock and uses buffer 0.
    if (wait == 0) {
        return SIFCAN_FreeSend(message, SIF_TYPE_BROADCAST, false);
    }
    if (SIF_Lock() != 0) {
        return SIF_REENTRANCY;
    }
    const u16 status = SIFCAN_ConfirmedSend(message, SIF_TYPE_BROADCAST);
    SIF_Unlock();
    return status;
}

u16 SIF_RegisterWrite(const SconMessage* message, u16 wait) {
    if (wait == 0) {
        return SIFCAN_FreeSend(message, SIF_TYPE_WRITE, true);
    }
    if (SIF_Lock() != 0) {
        return SIF_REENTRANCY;
    }
    u16 status = SIF_GENERAL_FAILURE;
    // Sends up to SIF_ATTEMPTS times, stops at the first success and returns the last status.
    for (u16 attempt = 0; attempt < SIF_ATTEMPTS; ++attempt) {
        status = SIFCAN_RequestSend(message, SIF_TYPE_WRITE);
        g_sif.requests[SIFCAN_CONFIRMED_BUFFER].flags |= SIF_REQ_REPLY;
        if (status == 0) {
            break;
        }
    }
    SIF_Unlock();
    return status;
}

u16 SIF_RegisterRead(SconMessage* message) {
    if (SIF_Lock() != 0) {
        return SIF_REENTRANCY;
    }
    SifRequestRecord& record = g_sif.requests[SIFCAN_CONFIRMED_BUFFER];
    u16 status = SIF_GENERAL_FAILURE;
    // A failed send is retried. The first completed transmission decides the result, whether or
    // not a reply came.
    for (u16 attempt = 0; attempt < SIF_ATTEMPTS; ++attempt) {
        status = SIFCAN_RequestSend(message, SIF_TYPE_READ);
        if (status != 0) {
            continue;
        }
        // The reply bit is checked as soon as the transmission has completed. Without it the read
        // reports SIF_NAK_REPLY and counts it.
        const bool replied = (record.flags & SIF_REQ_REPLY) != 0;
        record.flags |= SIF_REQ_ERROR_REPLY;
        if (replied) {
            // Copies the shorter of reply and caller buffer. An 8-byte buffer with a 2-byte reply
            // leaves length 2; a 2-byte buffer with an 8-byte reply keeps 2 bytes.
            const u16 length =
                record.reply_length < message->length ? record.reply_length : message->length;
            SIF_BytesCopy(message->data, record.reply, length);
            message->length = length;
        } else {
            ++g_sif.counters.nak_replies;
            status = SIF_NAK_REPLY;
        }
        break;
    }
    SIF_Unlock();
    return status;
}
