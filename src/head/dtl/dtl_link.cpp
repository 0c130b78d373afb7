// The head link: the frame receiver (serial port hook), the HISR that
// delivers frames to the channel queues and answers acknowledgements, the
// transmitter byte machine (serial port hook), the transmit path that sends
// each channel's packets one frame at a time with repeats, and the tick.
//
// The port hooks run in interrupt context; tasks reach the transmitter only
// with interrupts off, so a frame is loaded and started in one step.

#include <cstring>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "head/dtl/dtl.h"
#include "head/dtl/dtl_private.h"

namespace {

constexpr const char* DTLLINK_FILE = "Src\\DTLINIT";
constexpr u8 DTL_START = 0x10;
constexpr u8 DTL_TYPE_SHORT = 1;
constexpr u8 DTL_TYPE_LONG = 2;
constexpr u16 DTL_SHORT_MAX = 31;

void DTLLINK_Check(s32 status, u32 line) {
    if (status != NU_SUCCESS) {
        ERR_FatalErrorAt(status, ERR_RESTART_WARM, "ERR_NUC_NOFAIL()", DTLLINK_FILE, line);
    }
}

// An empty head message marked as unused, for a ring entry.
HeadPacket* DTLLINK_FreshBuffer() {
    HeadPacket* packet = nullptr;
    EHIUTIL_PacketNew(&packet);
    MSG_CmdCodeSet(packet, DTL_FRESH_CODE);
    return packet;
}

void DTLLINK_Release(HeadPacket* packet) {
    if (packet != nullptr) {
        MSG_Release(packet);
    }
}

void DTLLINK_QueueDrain(NU_QUEUE* queue) {
    UNSIGNED word = 0;
    UNSIGNED size = 0;
    while (NU_Receive_From_Queue(queue, &word, 1, &size, NU_NO_SUSPEND) == NU_SUCCESS) {
        DTLLINK_Release(reinterpret_cast<HeadPacket*>(word));
    }
}

// ---- Receiver ----------------------------------------------------------------------------------

// A good frame goes to the ring entry at the write index. An entry the HISR
// has not yet delivered is never overwritten: the new frame is dropped and
// counted as an overflow, and the head sends it again.
void DTLLINK_FrameAccept() {
    DtlReceiver& r = g_dtl.rx;
    DtlRingEntry& entry = g_dtl.ring[g_dtl.ring_write];
    if (entry.full) {
        ++g_dtl.channels[r.channel].statistics.rx_overflow;
        return;
    }
    std::memcpy(entry.buffer->body.head.data, r.data, r.length);
    entry.buffer->body.head.length = r.length;
    entry.channel = r.channel;
    entry.sequence = r.sequence;
    entry.acknowledge = r.acknowledge;
    entry.full = 1;
    g_dtl.ring_write = static_cast<u16>((g_dtl.ring_write + 1) % DTL_RING_ENTRIES);
    DTLLINK_Check(NU_Activate_HISR(&g_dtl.hisr), __LINE__);
}

void DTL_RxByte(u8* character, void*) {
    if (!g_dtl.open) {
        return;
    }
    DtlReceiver& r = g_dtl.rx;
    const u8 byte = *character;
    if (r.escape && (byte == DTL_TYPE_SHORT || byte == DTL_TYPE_LONG)) {
        r.state = 1;
    }
    switch (r.state) {
    case 0:
        if (byte == DTL_START) {
            r.state = 1;
        }
        return;
    case 1:
        if (byte != DTL_TYPE_SHORT && byte != DTL_TYPE_LONG) {
            r.state = 0;
            return;
        }
        r.index = 0;
        r.sum = 0;
        r.channel = 0;
        r.sequence = 0;
        r.acknowledge = 0;
        r.escape = 0;
        r.type = byte;
        r.state = 2;
        r.timeout = DTL_RX_FRAME_TICKS;
        return;
    case 2:
    case 3:
    case 4:
        if (byte == DTL_START && !r.escape) {
            r.escape = 1;
            return;
        }
        r.escape = 0;
        break;
    default:
        break;
    }
    r.sum = static_cast<u8>(r.sum + byte);
    switch (r.state) {
    case 2:
        r.channel = (byte & 0x80) != 0 ? 1 : 0;
        r.sequence = (byte & 0x40) != 0 ? 1 : 0;
        r.acknowledge = (byte & 0x20) != 0 ? 1 : 0;
        if (r.type == DTL_TYPE_SHORT) {
            r.length = byte & 0x1F;
            r.state = r.length != 0 ? 4 : 5;
        } else {
            r.length = static_cast<u16>((byte & 0x1F) << 8);
            r.state = 3;
        }
        break;
    case 3:
        r.length = static_cast<u16>(r.length | byte);
        if (r.length == 0) {
            r.state = 5;
        } else if (r.length > MSG_HEAD_DATA_MAX) {
            r.state = 0;
        } else {
            r.state = 4;
        }
        break;
    case 4:
        r.data[r.index++] = byte;
        if (r.index == r.length) {
            r.state = 5;
        }
        break;
    case 5:
        if (r.sum == 0xFF) {
            DTLLINK_FrameAccept();
        } else {
            ++g_dtl.channels[r.channel].statistics.rx_csum_invalid;
        }
        r.state = 0;
        break;
    default:
        r.state = 0;
        break;
    }
}

void DTL_BreakReceived(void*, void*) {
    if (!g_dtl.open) {
        return;
    }
    g_dtl.break_flag = 1;
    DTLLINK_Check(NU_Activate_HISR(&g_dtl.hisr), __LINE__);
}

// ---- Transmitter -------------------------------------------------------------------------------

// Sends the next byte of the frame; called by the port whenever its
// transmitter can take one, and once to start a frame.
void DTL_TxByteNext(void*) {
    DtlTransmitter& t = g_dtl.tx;
    if (t.write == nullptr) {
        return;
    }
    if (!g_dtl.open || t.state == 0) {
        t.write(URT_TX_STOP);
        return;
    }
    switch (t.state) {
    case 1:
        t.write(DTL_START);
        t.state = 2;
        break;
    case 2:
        t.write(t.type);
        t.state = 3;
        break;
    case 3:
    case 4: {
        const u8 byte = t.state == 3 ? t.header : t.length_low;
        if (byte == DTL_START && !t.escape_sent) {
            t.write(DTL_START);
            t.escape_sent = 1;
            break;
        }
        t.escape_sent = 0;
        t.sum = static_cast<u8>(t.sum + byte);
        t.write(byte);
        if (t.state == 3 && t.type == DTL_TYPE_LONG) {
            t.state = 4;
        } else {
            t.state = t.length != 0 ? 5 : 6;
        }
        break;
    }
    case 5: {
        const u8 byte = t.data[t.index];
        if (byte == DTL_START && !t.escape_sent) {
            t.write(DTL_START);
            t.escape_sent = 1;
            break;
        }
        t.escape_sent = 0;
        ++t.index;
        t.sum = static_cast<u8>(t.sum + byte);
        t.write(byte);
        if (t.index >= t.length) {
            t.state = 6;
        }
        break;
    }
    case 6:
        t.sum = static_cast<u8>(~t.sum);
        t.write(t.sum);
        t.state = 7;
        break;
    default: {
        t.state = 0;
        t.write(URT_TX_STOP);
        // The repeat time of a data frame runs from its last byte.
        DtlChannel& channel = g_dtl.channels[t.channel];
        if (t.length != 0 && channel.in_flight_set) {
            channel.tx_countdown = DTL_TX_REPEAT_TICKS;
        }
        DTLLINK_Check(NU_Activate_HISR(&g_dtl.hisr), __LINE__);
        break;
    }
    }
}

// Loads a frame of `channel` into the transmitter: the packet's bytes (none
// for a frame of header only), the channel's sequence bit and its
// acknowledgement of the last frame received.
void DTLLINK_FrameLoad(u16 channel, const HeadPacket* packet) {
    DtlTransmitter& t = g_dtl.tx;
    const DtlChannel& c = g_dtl.channels[channel];
    t.length = packet != nullptr ? packet->body.head.length : 0;
    if (t.length != 0) {
        std::memcpy(t.data, packet->body.head.data, t.length);
    }
    t.type = t.length > DTL_SHORT_MAX ? DTL_TYPE_LONG : DTL_TYPE_SHORT;
    const u8 length_bits =
        static_cast<u8>(t.type == DTL_TYPE_LONG ? (t.length >> 8) & 0x1F : t.length & 0x1F);
    t.header =
        static_cast<u8>(channel << 7 | c.tx_sequence << 6 | c.rx_sequence << 5 | length_bits);
    t.length_low = static_cast<u8>(t.length);
    t.index = 0;
    t.sum = 0;
    t.escape_sent = 0;
    t.channel = static_cast<u8>(channel);
    t.state = 1;
}

// The frame in flight on `channel` was acknowledged (failed 0) or given up
// (1); the link releases the packet and tells its user.
void DTLLINK_TxComplete(u16 channel, u8 failed) {
    DtlChannel& c = g_dtl.channels[channel];
    DTLLINK_Release(c.in_flight);
    c.in_flight = nullptr;
    c.in_flight_set = 0;
    c.tx_countdown = 0;
    c.tx_repeats = 0;
    c.tx_resend = 0;
    if (failed) {
        ++c.statistics.tx_failed;
    } else {
        ++c.statistics.tx_packets;
    }
    if (g_dtl.tx_done != nullptr) {
        g_dtl.tx_done(channel, failed);
    }
}

// Starts the channel's next frame when the transmitter is free: a repeat of
// the frame in flight, else the next queued packet when none is in flight,
// else an acknowledgement alone when one is due.
void DTLLINK_TxStart(u16 channel) {
    const INT level = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    DtlChannel& c = g_dtl.channels[channel];
    DtlTransmitter& t = g_dtl.tx;
    bool start = false;
    if (g_dtl.open && !g_dtl.closing && t.state == 0 && t.write != nullptr) {
        UNSIGNED word = 0;
        UNSIGNED size = 0;
        if (c.in_flight_set && c.tx_resend) {
            c.tx_resend = 0;
            DTLLINK_FrameLoad(channel, c.in_flight);
            start = true;
        } else if (!c.in_flight_set && NU_Receive_From_Queue(&c.tx_queue, &word, 1, &size,
                                                             NU_NO_SUSPEND) == NU_SUCCESS) {
            c.in_flight = reinterpret_cast<HeadPacket*>(word);
            c.in_flight_set = 1;
            c.tx_repeats = 0;
            c.tx_sequence ^= 1;
            // Until the head acknowledges this frame, its frames still carry
            // the acknowledgement of the one before: that is no error.
            c.ack_error = 1;
            DTLLINK_FrameLoad(channel, c.in_flight);
            start = true;
        } else if (c.ack_due) {
            DTLLINK_FrameLoad(channel, nullptr);
            start = true;
        }
        if (start) {
            c.ack_due = 0;
            DTL_TxByteNext(nullptr);
        }
    }
    NU_Control_Interrupts(level);
}

// No acknowledgement came for the frame in flight: send it again, or give
// it up after the last repeat.
void DTLLINK_TxTimeout(u16 channel) {
    DtlChannel& c = g_dtl.channels[channel];
    if (!c.in_flight_set) {
        return;
    }
    ++c.statistics.tx_timeout;
    if (c.tx_repeats < DTL_TX_REPEATS) {
        ++c.tx_repeats;
        c.tx_resend = 1;
    } else {
        DTLLINK_TxComplete(channel, 1);
    }
    DTLLINK_TxStart(channel);
}

// ---- Reset and flush ---------------------------------------------------------------------------

void DTLLINK_Reset(u8 first_open) {
    g_dtl.break_flag = 0;
    for (DtlRingEntry& entry : g_dtl.ring) {
        if (entry.buffer == nullptr) {
            entry.buffer = DTLLINK_FreshBuffer();
        }
        entry.buffer->body.head.length = 0;
        entry.full = 0;
    }
    g_dtl.ring_write = 0;
    g_dtl.ring_read = 0;
    g_dtl.rx.state = 0;
    g_dtl.rx.escape = 0;
    g_dtl.rx.timeout = 0;
    for (DtlChannel& c : g_dtl.channels) {
        if (first_open) {
            c.tx_sequence = 1;
            c.rx_sequence = 1;
        }
        c.in_flight = nullptr;
        c.in_flight_set = 0;
        c.ack_error = 0;
        c.ack_due = 0;
        c.tx_countdown = 0;
        c.tx_repeats = 0;
        c.tx_resend = 0;
        c.statistics = {};
    }
    g_dtl.tx.state = 0;
}

void DTLLINK_Flush() {
    g_dtl.open = 0;
    for (DtlRingEntry& entry : g_dtl.ring) {
        DTLLINK_Release(entry.buffer);
        entry.buffer = nullptr;
        entry.full = 0;
    }
    for (DtlChannel& c : g_dtl.channels) {
        DTLLINK_QueueDrain(&c.tx_queue);
        DTLLINK_QueueDrain(&c.rx_queue);
        DTLLINK_Release(c.in_flight);
        c.in_flight = nullptr;
        c.in_flight_set = 0;
        c.tx_countdown = 0;
        c.tx_resend = 0;
    }
    g_dtl.tx.state = 0;
}

} // namespace

// ---- HISR and tick -----------------------------------------------------------------------------

void DTL_Hisr() {
    if (!g_dtl.open) {
        return;
    }
    if (g_dtl.break_flag) {
        g_dtl.break_flag = 0;
        if (g_dtl.brk != nullptr) {
            g_dtl.brk();
        }
    }
    DtlRingEntry& entry = g_dtl.ring[g_dtl.ring_read];
    if (entry.full) {
        DtlChannel& c = g_dtl.channels[entry.channel];
        if (entry.buffer->body.head.length > 0) {
            if (entry.sequence != c.rx_sequence) {
                UNSIGNED word = reinterpret_cast<UNSIGNED>(entry.buffer);
                const STATUS status = NU_Send_To_Queue(&c.rx_queue, &word, 1, NU_NO_SUSPEND);
                if (status == NU_SUCCESS) {
                    c.ack_due = 1;
                    c.rx_sequence ^= 1;
                    ++c.statistics.rx_packets;
                    entry.buffer = DTLLINK_FreshBuffer();
                    if (g_dtl.rx_notify != nullptr) {
                        g_dtl.rx_notify(entry.channel, 0);
                    }
                } else if (status == NU_QUEUE_FULL) {
                    ++c.statistics.rx_overflow;
                } else {
                    ERR_NucleusFatal(status);
                }
            } else {
                c.ack_due = 1;
                ++c.statistics.rx_missed_acks;
            }
        }
        if (entry.acknowledge == c.tx_sequence) {
            c.ack_error = 0;
            if (c.in_flight_set) {
                DTLLINK_TxComplete(entry.channel, 0);
            }
        } else if (!c.ack_error && g_dtl.rx_notify != nullptr) {
            g_dtl.rx_notify(entry.channel, 1);
        }
        entry.full = 0;
        g_dtl.ring_read = static_cast<u16>((g_dtl.ring_read + 1) % DTL_RING_ENTRIES);
    }
    DTLLINK_TxStart(1);
    DTLLINK_TxStart(0);
}

void DTL_Tick(UNSIGNED) {
    for (u16 channel = 0; channel < DTL_CHANNELS; ++channel) {
        DtlChannel& c = g_dtl.channels[channel];
        if (c.tx_countdown > 0 && --c.tx_countdown == 0 && g_dtl.open) {
            DTLLINK_TxTimeout(channel);
        }
    }
    DtlReceiver& r = g_dtl.rx;
    if (r.timeout > 0 && --r.timeout == 0 && r.state != 0) {
        const INT level = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
        r.state = 0;
        r.escape = 0;
        NU_Control_Interrupts(level);
        for (DtlChannel& c : g_dtl.channels) {
            ++c.statistics.rx_timeouts;
        }
    }
}

// ---- Interface ---------------------------------------------------------------------------------

u16 DTL_Open(u32 port, u32 baud, u8 first_open, DtlTxDoneHandler tx_done, DtlRxHandler rx,
             DtlBreakHandler brk) {
    if (g_dtl.open) {
        DTL_Close(g_dtl.port, first_open);
    }
    u16 status = first_open ? URT_PortOpen(port, baud, 0, 1, 1) : URT_BaudRateSet(port, baud);
    if (status == 0) {
        status = URT_PortControl(port, URT_RX_CHAR_HOOK, 0, nullptr, nullptr,
                                 reinterpret_cast<UrtControlFunction>(DTL_RxByte));
    }
    if (status == 0) {
        status = URT_PortControl(port, URT_TX_READY_HOOK, 0, &g_dtl.tx.write, nullptr,
                                 reinterpret_cast<UrtControlFunction>(DTL_TxByteNext));
    }
    if (status == 0) {
        status = URT_PortControl(port, URT_BREAK_CALLBACK, 0, nullptr, nullptr,
                                 reinterpret_cast<UrtControlFunction>(DTL_BreakReceived));
    }
    if (status != 0) {
        return status;
    }
    DTLLINK_Reset(first_open);
    g_dtl.port = port;
    g_dtl.tx_done = tx_done;
    g_dtl.rx_notify = rx;
    g_dtl.brk = brk;
    g_dtl.open = 1;
    return 0;
}

u16 DTL_Close(u32 port, u8 close_port) {
    if (!g_dtl.open) {
        return 0;
    }
    // A frame cut short would leave its start on the line before whatever
    // the port carries next: no new frame starts, and a task lets the one
    // on the line finish (a tick carries far more than a frame).
    g_dtl.closing = 1;
    if (NU_Current_Task_Pointer() != nullptr && NU_Current_HISR_Pointer() == nullptr) {
        for (UNSIGNED t = 0; t < DTL_CLOSE_WAIT_TICKS && g_dtl.tx.state != 0; ++t) {
            NU_Sleep(1);
        }
    }
    g_dtl.closing = 0;
    if (g_dtl.tx.state != 0 && g_dtl.tx.write != nullptr) {
        g_dtl.tx.write(URT_TX_STOP);
    }
    u16 result = 0;
    for (u32 kind : {URT_RX_CHAR_HOOK, URT_TX_READY_HOOK, URT_BREAK_CALLBACK}) {
        const u16 status = URT_PortControl(port, kind, 0, nullptr, nullptr, nullptr);
        if (result == 0) {
            result = status;
        }
    }
    if (close_port) {
        const u16 status = URT_PortClose(port);
        if (result == 0) {
            result = status;
        }
    }
    DTLLINK_Flush();
    return result;
}

u16 DTL_Send(HeadPacket* packet, u16 channel) {
    if (!g_dtl.open) {
        return DTL_ERR_NOT_OPEN;
    }
    if (channel >= DTL_CHANNELS) {
        return DTL_ERR_CHANNEL;
    }
    u16 type = 0;
    if (packet == nullptr || MSG_TypeGet(packet, &type) != 0) {
        return DTL_ERR_MESSAGE_TYPE;
    }
    if (type != MSG_TYPE_HEAD) {
        return DTL_ERR_NOT_HEAD_MESSAGE;
    }
    if (packet->body.head.length > MSG_HEAD_DATA_MAX) {
        return DTL_ERR_PACKET_TOO_BIG;
    }
    MSG_Send(packet, &g_dtl.channels[channel].tx_queue);
    DTLLINK_TxStart(channel);
    return 0;
}

u16 DTL_Receive(HeadPacket** packet, u16 channel) {
    if (channel >= DTL_CHANNELS) {
        return DTL_ERR_CHANNEL;
    }
    return MSG_ReceiveAny(packet, &g_dtl.channels[channel].rx_queue, 0, 0);
}

void DTL_TxDoneHandlerSet(DtlTxDoneHandler handler) {
    g_dtl.tx_done = handler;
}

void DTL_RxHandlerSet(DtlRxHandler handler) {
    g_dtl.rx_notify = handler;
}

void DTL_BreakHandlerSet(DtlBreakHandler handler) {
    g_dtl.brk = handler;
}

u16 DTL_StatisticsGet(u16 channel, DtlStatistics* statistics) {
    if (channel >= DTL_CHANNELS) {
        return DTL_ERR_CHANNEL;
    }
    *statistics = g_dtl.channels[channel].statistics;
    return 0;
}
