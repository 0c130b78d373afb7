// The DF1 state machines: the transmitter (framing, responses, retries) and
// the receiver (checks, acknowledgements), driven by the port's character
// events, and the acknowledgement time-out.

#include "board/df1/df1.h"
#include "board/df1/df1_private.h"
#include "framework/utl/utl.h"

// Runs DF1 as two state machines per instance, driven by the port's character events. DF1_TxReady
// sends one character per call: it frames each queued message, and between sequences it sends any
// pending ACK, NAK or ENQ, a pending retransmission, or stops the transmitter and starts the next
// message. DF1_Send queues messages in a four-slot ring. A message is started only when the
// transmitter is idle and nothing is awaiting an acknowledgement, and it ends on ACK or when its
// tries run out, which calls tx_done. DF1_RxChar removes the DLE doubling, checks the frame,
// queues the answer and hands good frames over, keeping the receiver busy until DF1_RxRelease. The
// tick timer times the acknowledgement wait. The counters are shared by every instance.
Df1Counters g_df1_counters;

namespace {

// URT_TX_SEND combined with DLE starts the port transmitting, with DLE as the first character. It
// is used at the start of a frame and for a response sent from idle. A DLE sent while the
// transmitter is already running goes out plain.
constexpr u16 DF1LINK_FIRST = URT_TX_SEND | DF1_DLE; // DLE, first character of a frame

// Transmitter states.
enum : u16 {
    // Between sequences. The next call picks a pending response or retransmission, or stops the
    // transmitter.
    DF1TX_GAP = 0,
    DF1TX_DLE_START = 1,
    DF1TX_STX = 2,
    DF1TX_DATA = 3,
    // The doubling DLE has gone out. The data DLE is sent next through DF1LINK_TxByte, so the
    // check counts it only once.
    DF1TX_DATA_DLE = 4,
    DF1TX_DLE_END = 5,
    DF1TX_ETX = 6,
    DF1TX_CRC_HIGH = 7,
    DF1TX_CRC_LOW = 8,
    DF1TX_ACK = 9,
    DF1TX_NAK = 10,
    DF1TX_ENQ = 11,
    DF1TX_BCC = 12,
};

// Receiver states.
enum : u16 {
    // Between frames, where only a DLE is expected.
    DF1RX_GAP = 0,
    DF1RX_DLE = 1,
    // A DLE seen inside a frame. The next character decides whether it is data, the end of the
    // frame, or a control character.
    DF1RX_FRAME_DLE = 2,
    DF1RX_FRAME = 3,
    DF1RX_CRC_HIGH = 4,
    DF1RX_CRC_LOW = 5,
    DF1RX_BCC = 6,
};

// The interrupt lock around the tests-and-sets shared with the port's context.
struct Df1Critical {
    // Interrupts are disabled when the lock is constructed, and the previous level is restored
    // when it goes out of scope.
    INT old = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    ~Df1Critical() { NU_Control_Interrupts(old); }
};

// Words are dropped while no transmit start is installed.
void DF1LINK_Put(Df1Driver* d, u16 word) {
    if (d->transmit != nullptr) {
        d->transmit(word);
    }
}

// Sends the data byte at current and adds it to both the CRC-16 and the 8-bit wrapping BCC sum.
void DF1LINK_TxByte(Df1Driver* d) {
    const u8 c = *d->current;
    DF1LINK_Put(d, c);
    d->tx_crc = UTL_Crc16Update(d->tx_crc, c);
    d->tx_bcc = static_cast<u8>(d->tx_bcc + c);
    ++d->current;
    --d->remaining;
}

// The last check byte went out: the acknowledgement is awaited.
void DF1LINK_AckAwait(Df1Driver* d) {
    // ack_wait set to 1 is what makes DF1_TimerExpire count, starting from a full reload.
    d->ack_countdown = d->ack_reload;
    d->flags |= DF1_AWAITING_ACK;
    d->ack_wait = 1;
    d->tx_state = DF1TX_GAP;
}

void DF1LINK_TxComplete(Df1Driver* d);

// Starts the next queued message when the transmitter is idle and no
// acknowledgement is awaited.
void DF1LINK_TxNext(Df1Driver* d) {
    {
        Df1Critical critical;
        // Returns without doing anything if the transmitter is busy, the ring is empty, or an
        // acknowledgement is still awaited.
        if ((d->flags & DF1_TX_IDLE) == 0 || d->count == 0 || (d->flags & DF1_AWAITING_ACK) != 0) {
            return;
        }
        const Df1TxSlot& slot = d->slots[d->get_index];
        d->get_index = (d->get_index + 1) % DF1_TX_SLOTS;
        d->current = slot.data;
        d->remaining = slot.length;
        // The start and length are kept so that any retry can resend the message from its
        // beginning.
        d->saved_start = slot.data;
        d->saved_length = slot.length;
        // The first try plus retry_count retries: 3 in total with the default of 2.
        d->tries_left = static_cast<u16>(d->retry_count + 1);
        d->tx_state = DF1TX_DLE_START;
        if (d->transmit != nullptr) {
            d->flags &= ~DF1_TX_IDLE;
        }
    }
    if (d->transmit == nullptr) {
        // A port without a transmitter cannot carry the message: it is given
        // up at once, so that its sender still hears of its end.
        ++g_df1_counters.tx_failure;
        d->tx_state = DF1TX_GAP;
        DF1LINK_TxComplete(d);
        return;
    }
    // Called outside the lock, this sends the first DLE and starts the port.
    DF1_TxReady(d);
}

// Sends the message again from its start, now or at the next gap.
void DF1LINK_TxRestart(Df1Driver* d) {
    {
        Df1Critical critical;
        // If a response or frame is still going out, the retry is flagged and taken up at the next
        // gap.
        if ((d->flags & DF1_TX_IDLE) == 0) {
            d->flags |= DF1_RETRANSMIT_PENDING;
            return;
        }
        d->current = d->saved_start;
        d->remaining = d->saved_length;
        d->tx_state = DF1TX_DLE_START;
        // AWAITING_ACK is cleared as well, so an acknowledgement that arrives during the resend is
        // ignored.
        d->flags &= ~(DF1_TX_IDLE | DF1_AWAITING_ACK);
    }
    DF1_TxReady(d);
}

// get_index already moved past this message when it started. Here only the count is released, then
// tx_done runs outside the lock and the next message is started.
void DF1LINK_TxComplete(Df1Driver* d) {
    bool finished = false;
    {
        Df1Critical critical;
        if (d->count > 0) {
            --d->count;
            finished = true;
        }
    }
    if (finished && d->tx_done != nullptr) {
        d->tx_done(d);
    }
    DF1LINK_TxNext(d);
}

// One try of the message failed (NAK or time-out).
void DF1LINK_TryFailed(Df1Driver* d, bool timed_out) {
    // Example with 3 tries: a NAK leaves 2 and resends the message. A time-out leaves 1 and asks
    // with ENQ, with AWAITING_ACK and ack_wait left set so that the answer is taken and the timer
    // keeps running. A third failure leaves 0, and the message is given up.
    if (d->tries_left > 0) {
        --d->tries_left;
    }
    if (d->tries_left == 0) {
        ++g_df1_counters.tx_failure;
        d->flags &= ~DF1_AWAITING_ACK;
        d->ack_wait = 0;
        DF1LINK_TxComplete(d);
    } else if (timed_out) {
        DF1LINK_ResponseQueue(d, DF1_ENQ_PENDING);
        d->ack_countdown = d->ack_reload;
    } else {
        DF1LINK_TxRestart(d);
    }
}

// An acknowledgement arrived. One that no message awaits is ignored, so a
// stray ACK or NAK cannot finish or repeat the next message.
void DF1LINK_AckReceived(Df1Driver* d, u8 c) {
    // A NAK is counted even when no message is awaiting one.
    if (c == DF1_NAK) {
        ++g_df1_counters.rx_nak;
    }
    if ((d->flags & DF1_AWAITING_ACK) == 0) {
        return;
    }
    d->ack_wait = 0;
    d->flags &= ~DF1_AWAITING_ACK;
    if (c == DF1_ACK) {
        DF1LINK_TxComplete(d);
    } else {
        DF1LINK_TryFailed(d, false);
    }
}

void DF1LINK_Answer(Df1Driver* d, u8 response) {
    // The answer is remembered so that an ENQ gets the same answer again.
    d->last_response = response;
    DF1LINK_ResponseQueue(d, response == DF1_ACK ? DF1_ACK_PENDING : DF1_NAK_PENDING);
}

// A control character after DLE, between frames or inside one.
bool DF1LINK_Control(Df1Driver* d, u8 c) {
    // Returns false for any character that is not a control character, so that the caller can
    // count it as a bad DLE sequence.
    switch (c) {
    case DF1_ENQ:
        ++g_df1_counters.rx_enq;
        DF1LINK_ResponseQueue(d, d->last_response == DF1_ACK ? DF1_ACK_PENDING : DF1_NAK_PENDING);
        return true;
    case DF1_ACK:
    case DF1_NAK:
        DF1LINK_AckReceived(d, c);
        return true;
    default:
        return false;
    }
}

void DF1LINK_RxByte(Df1Driver* d, u8 c) {
    // Only data bytes reach this point, each doubled DLE once, so the check covers exactly the
    // message data.
    d->rx_crc = UTL_Crc16Update(d->rx_crc, c);
    d->rx_bcc = static_cast<u8>(d->rx_bcc + c);
    if (d->rx_count < DF1_RX_MAX) {
        d->rx_buffer[d->rx_count] = c;
    } else {
        ++g_df1_counters.rx_overflow;
    }
    // Counted on past the buffer, so an overlong frame is known at its end.
    if (d->rx_count < 0xFFFF) {
        ++d->rx_count;
    }
}

// For example, a frame of 265 data bytes is over DF1_RX_MAX (264) and is refused with NAK even
// though its check passed.
void DF1LINK_FrameEnd(Df1Driver* d, bool check_ok) {
    d->rx_state = DF1RX_GAP;
    if (!check_ok) {
        ++g_df1_counters.rx_bad_crc;
    }
    // An overlong frame is refused: its tail was dropped.
    if (!check_ok || d->rx_count > DF1_RX_MAX) {
        // A refused frame frees the receiver at once. An accepted one keeps RX_BUSY set until
        // DF1_RxRelease.
        d->flags &= ~DF1_RX_BUSY;
        DF1LINK_Answer(d, DF1_NAK);
        return;
    }
    // The ACK is queued before the callback runs.
    DF1LINK_Answer(d, DF1_ACK);
    if (d->rx_callback != nullptr) {
        d->rx_callback(d->rx_buffer, d->rx_count, d);
    }
}

} // namespace

// Without a transmitter, the response is dropped. If the transmitter is busy, the response is
// flagged for the next gap. Otherwise the transmitter is claimed and a DLE with URT_TX_SEND is
// sent, and the next call sends the response character. Any pending value other than ACK or NAK
// becomes ENQ.
void DF1LINK_ResponseQueue(Df1Driver* d, u16 pending) {
    if (d->transmit == nullptr) {
        return;
    }
    u16 state = 0;
    {
        Df1Critical critical;
        if ((d->flags & DF1_TX_IDLE) == 0) {
            d->flags |= pending;
            return;
        }
        d->flags &= ~DF1_TX_IDLE;
        state = pending == DF1_ACK_PENDING   ? DF1TX_ACK
                : pending == DF1_NAK_PENDING ? DF1TX_NAK
                                             : DF1TX_ENQ;
        d->tx_state = state;
    }
    DF1LINK_Put(d, DF1LINK_FIRST);
}

void DF1_TxReady(void* instance) {
    Df1Driver* d = static_cast<Df1Driver*>(instance);
    switch (d->tx_state) {
    case DF1TX_GAP:
        // At a gap, ACK goes first, then NAK, ENQ and a retransmission, and only then does the
        // transmitter stop.
        if ((d->flags & DF1_ACK_PENDING) != 0) {
            d->flags &= ~DF1_ACK_PENDING;
            d->tx_state = DF1TX_ACK;
            DF1LINK_Put(d, DF1_DLE);
        } else if ((d->flags & DF1_NAK_PENDING) != 0) {
            d->flags &= ~DF1_NAK_PENDING;
            d->tx_state = DF1TX_NAK;
            DF1LINK_Put(d, DF1_DLE);
        } else if ((d->flags & DF1_ENQ_PENDING) != 0) {
            d->flags &= ~DF1_ENQ_PENDING;
            d->tx_state = DF1TX_ENQ;
            DF1LINK_Put(d, DF1_DLE);
        } else if ((d->flags & DF1_RETRANSMIT_PENDING) != 0) {
            d->flags &= ~DF1_RETRANSMIT_PENDING;
            // TX_IDLE is set so that the test in DF1LINK_TxRestart lets the resend start now.
            d->flags |= DF1_TX_IDLE;
            d->ack_wait = 0;
            DF1LINK_TxRestart(d);
        } else {
            // After stopping, DF1LINK_TxNext starts the next message only if no acknowledgement is
            // awaited.
            DF1LINK_Put(d, URT_TX_STOP);
            d->flags |= DF1_TX_IDLE;
            DF1LINK_TxNext(d);
        }
        break;
    case DF1TX_DLE_START:
        DF1LINK_Put(d, DF1LINK_FIRST);
        d->tx_state = DF1TX_STX;
        break;
    case DF1TX_STX:
        DF1LINK_Put(d, DF1_STX);
        // Both checks start after DLE STX, so the frame start is not covered by them. An empty
        // message goes straight to DLE ETX.
        d->tx_crc = UTL_CRC16_INITIAL;
        d->tx_bcc = 0;
        d->tx_state = d->remaining == 0 ? DF1TX_DLE_END : DF1TX_DATA;
        break;
    case DF1TX_DATA:
        // A data DLE is sent twice: first this plain copy, then the counted one.
        if (*d->current == DF1_DLE) {
            DF1LINK_Put(d, DF1_DLE);
            d->tx_state = DF1TX_DATA_DLE;
            break;
        }
        DF1LINK_TxByte(d);
        if (d->remaining == 0) {
            d->tx_state = DF1TX_DLE_END;
        }
        break;
    case DF1TX_DATA_DLE:
        DF1LINK_TxByte(d);
        d->tx_state = d->remaining == 0 ? DF1TX_DLE_END : DF1TX_DATA;
        break;
    case DF1TX_DLE_END:
        DF1LINK_Put(d, DF1_DLE);
        d->tx_state = DF1TX_ETX;
        break;
    case DF1TX_ETX:
        DF1LINK_Put(d, DF1_ETX);
        if ((d->flags & DF1_BCC_MODE) != 0) {
            d->tx_state = DF1TX_BCC;
        } else {
            // The CRC covers ETX, but the BCC does not.
            d->tx_crc = UTL_Crc16Update(d->tx_crc, DF1_ETX);
            d->tx_state = DF1TX_CRC_HIGH;
        }
        break;
    case DF1TX_CRC_HIGH:
        DF1LINK_Put(d, static_cast<u8>(d->tx_crc >> 8));
        d->tx_state = DF1TX_CRC_LOW;
        break;
    case DF1TX_CRC_LOW:
        DF1LINK_Put(d, static_cast<u8>(d->tx_crc & 0xFF));
        DF1LINK_AckAwait(d);
        break;
    case DF1TX_BCC:
        // Sends the two's complement of the sum, so that the receiver's total comes to zero. For
        // example, a sum of 0x37 sends 0xC9, and 0x37 + 0xC9 = 0x100, which wraps to 0.
        DF1LINK_Put(d, static_cast<u8>(-d->tx_bcc));
        DF1LINK_AckAwait(d);
        break;
    case DF1TX_ACK:
        DF1LINK_Put(d, DF1_ACK);
        d->tx_state = DF1TX_GAP;
        break;
    case DF1TX_NAK:
        ++g_df1_counters.tx_nak;
        DF1LINK_Put(d, DF1_NAK);
        d->tx_state = DF1TX_GAP;
        break;
    case DF1TX_ENQ:
        ++g_df1_counters.tx_enq;
        DF1LINK_Put(d, DF1_ENQ);
        d->tx_state = DF1TX_GAP;
        break;
    default:
        d->tx_state = DF1TX_GAP;
        break;
    }
}

void DF1_RxChar(u8* character, void* instance) {
    Df1Driver* d = static_cast<Df1Driver*>(instance);
    const u8 c = *character;
    switch (d->rx_state) {
    case DF1RX_GAP:
        if (c == DF1_DLE) {
            d->rx_state = DF1RX_DLE;
        } else {
            // Any stray character makes the next ENQ get a NAK.
            ++g_df1_counters.rx_spurious;
            d->last_response = DF1_NAK;
        }
        break;
    case DF1RX_DLE:
        d->rx_state = DF1RX_GAP;
        if (c == DF1_STX) {
            // While the previous frame is still held, a new frame is not taken and no answer is
            // queued for it.
            if ((d->flags & DF1_RX_BUSY) != 0) {
                ++g_df1_counters.rx_buffer_busy;
                break;
            }
            d->flags |= DF1_RX_BUSY;
            d->rx_count = 0;
            d->rx_bcc = 0;
            d->rx_crc = UTL_CRC16_INITIAL;
            d->rx_state = DF1RX_FRAME;
        } else if (!DF1LINK_Control(d, c)) {
            ++g_df1_counters.bad_dle;
            d->last_response = DF1_NAK;
        }
        break;
    case DF1RX_FRAME:
        if (c == DF1_DLE) {
            d->rx_state = DF1RX_FRAME_DLE;
        } else {
            DF1LINK_RxByte(d, c);
        }
        break;
    case DF1RX_FRAME_DLE:
        // The frame goes on after a doubled DLE, after a control character, and after a bad DLE
        // sequence. Only DLE ETX moves on to the check.
        d->rx_state = DF1RX_FRAME;
        if (c == DF1_ETX) {
            if ((d->flags & DF1_BCC_MODE) != 0) {
                d->rx_state = DF1RX_BCC;
            } else {
                d->rx_crc = UTL_Crc16Update(d->rx_crc, DF1_ETX);
                d->rx_state = DF1RX_CRC_HIGH;
            }
        } else if (c == DF1_DLE) {
            DF1LINK_RxByte(d, c);
        } else if (!DF1LINK_Control(d, c)) {
            ++g_df1_counters.bad_dle;
            d->last_response = DF1_NAK;
        }
        break;
    case DF1RX_CRC_HIGH:
        // The CRC arrives high byte first, in the same order the transmitter sends it.
        d->rx_received_crc = static_cast<u16>(c << 8);
        d->rx_state = DF1RX_CRC_LOW;
        break;
    case DF1RX_CRC_LOW:
        d->rx_received_crc = static_cast<u16>(d->rx_received_crc | c);
        DF1LINK_FrameEnd(d, d->rx_received_crc == d->rx_crc);
        break;
    case DF1RX_BCC:
        // A good frame's data sum plus its BCC byte wraps to zero.
        DF1LINK_FrameEnd(d, static_cast<u8>(d->rx_bcc + c) == 0);
        break;
    default:
        d->rx_state = DF1RX_GAP;
        break;
    }
}

void DF1_TimerExpire(UNSIGNED id) {
    Df1Driver* d = reinterpret_cast<Df1Driver*>(id);
    // The timer runs every tick but only counts while an acknowledgement is awaited.
    if (d->ack_wait != 1) {
        return;
    }
    if (d->ack_countdown > 0) {
        --d->ack_countdown;
    }
    // At zero, DF1LINK_TryFailed either reloads the countdown for an ENQ or clears ack_wait when
    // it gives the message up.
    if (d->ack_countdown == 0) {
        ++g_df1_counters.ack_timeout;
        DF1LINK_TryFailed(d, true);
    }
}

u16 DF1_Send(Df1Driver* d, u16 length, const u8* data) {
    {
        Df1Critical critical;
        // Up to four messages can be queued, counting the one being sent.
        if (d->count >= DF1_TX_SLOTS) {
            return DF1_REFUSED;
        }
        // Only the pointer is stored, so the data must stay in place until tx_done.
        d->slots[d->put_index] = {length, data};
        d->put_index = (d->put_index + 1) % DF1_TX_SLOTS;
        ++d->count;
    }
    // If the transmitter is idle and no acknowledgement is awaited, sending starts at once.
    DF1LINK_TxNext(d);
    return 0;
}

u16 DF1_ModeSet(Df1Driver* d, u16 mode) {
    // Both machines test this flag when they reach DLE ETX, so the mode applies to any frame that
    // has not reached its ETX yet.
    if (mode == DF1_MODE_BCC) {
        d->flags |= DF1_BCC_MODE;
    } else if (mode == DF1_MODE_CRC) {
        d->flags &= ~DF1_BCC_MODE;
    } else {
        return DF1_REFUSED;
    }
    return 0;
}

u16 DF1_RxRelease(Df1Driver* d) {
    Df1Critical critical;
    // Clearing RX_BUSY lets the next DLE STX start a frame.
    d->flags &= ~DF1_RX_BUSY;
    return 0;
}

void DF1_CountersGet(Df1Counters* counters) {
    *counters = g_df1_counters;
}
