// CAN interrupts: the buffer routines copy each frame into the buffer's ring
// and hand it to "TOUCANMB", which runs the callbacks one frame per
// activation; bus-off, error and wake-up routines count and clear.

#include <cstring>

#include "board/can/can.h"
#include "board/can/can_private.h"
#include "framework/err/err.h"

namespace {

constexpr u16 CANISR_ESTAT_BUS_OFF = 0x0004;
constexpr u16 CANISR_ESTAT_ERROR = 0x0002;
constexpr u16 CANISR_ESTAT_ACK = 1 << 13;
constexpr u16 CANISR_ESTAT_CRC = 1 << 12;
constexpr u16 CANISR_ESTAT_FORM = 1 << 11;
constexpr u16 CANISR_ESTAT_STUFF = 1 << 10;
constexpr u16 CANISR_ESTAT_TX_WARN = 1 << 9;
constexpr u16 CANISR_ESTAT_RX_WARN = 1 << 8;
// The stuff and receive-warning totals must both exceed this before those errors abort
// transmissions.
constexpr u32 CANISR_STUFF_LIMIT = 1000;

// Writes IFLAG back with only this buffer's bit cleared.
void CANISR_IflagClear(u16 buffer) {
    CAN_Write16(CAN_IFLAG, static_cast<u16>(CAN_Read16(CAN_IFLAG) & ~(1u << buffer)));
}

void CANISR_Buffer(INT vector) {
    // Buffer n arrives on vector 96 + n, so vector 101 is buffer 5.
    const u16 buffer = static_cast<u16>(vector - CAN_VECTOR_BASE);
    CanBufferState& state = g_can.buffers[buffer];
    if (state.pending >= CAN_RING_ENTRIES) {
        // The ring is full: the frame is dropped and the buffer not re-armed.
        CANISR_IflagClear(buffer);
        // Dropped frames still count in the buffer's counter.
        ++g_can.counters.buffer[buffer];
        return;
    }
    CanFrameCopy& entry = state.ring[state.write_index];
    // The whole buffer image is copied, including the word after the data, so the HISR reads a
    // stable copy while the buffer takes the next frame.
    entry.control = CAN_Read16(CAN_MbOffset(buffer, CAN_MB_CONTROL));
    entry.id_high = CAN_Read16(CAN_MbOffset(buffer, CAN_MB_ID_HIGH));
    entry.id_low = CAN_Read16(CAN_MbOffset(buffer, CAN_MB_ID_LOW));
    for (u16 i = 0; i < CAN_DATA_MAX; ++i) {
        entry.data[i] = CAN_Read8(CAN_MbOffset(buffer, CAN_MB_DATA + i));
    }
    entry.reserved = CAN_Read16(CAN_MbOffset(buffer, CAN_MB_DATA + CAN_DATA_MAX));
    // Receive buffers are re-armed empty at once. Buffers with the transmit bit are left as they
    // are.
    if ((entry.control & CAN_CODE_TX) == 0) {
        CAN_Write16(CAN_MbOffset(buffer, CAN_MB_CONTROL), CAN_CODE_RX_EMPTY);
    }
    // pending rises only once the entry is complete, and the HISR is activated once per frame,
    // matching its one frame per activation.
    ++state.pending;
    state.write_index = (state.write_index + 1) % CAN_RING_ENTRIES;
    CANISR_IflagClear(buffer);
    NU_Activate_HISR(&g_can.hisr);
    ++g_can.counters.buffer[buffer];
}

void CANISR_BusOff(INT) {
    ++g_can.counters.bus_off;
    CAN_Write16(CAN_ESTAT, static_cast<u16>(CAN_Read16(CAN_ESTAT) & ~CANISR_ESTAT_BUS_OFF));
}

void CANISR_Error(INT) {
    // Counts the error itself, then every kind whose bit is set in this ESTAT read, so one
    // interrupt can count several kinds.
    CanDiagCounters& c = g_can.counters;
    ++c.error;
    const u16 estat = CAN_Read16(CAN_ESTAT);
    struct {
        u16 bit;
        u32* counter;
    } const kinds[] = {
        {CANISR_ESTAT_ACK, &c.ack},
        {CANISR_ESTAT_CRC, &c.crc},
        {CANISR_ESTAT_FORM, &c.form},
        {CANISR_ESTAT_STUFF, &c.stuff},
        {CANISR_ESTAT_TX_WARN, &c.tx_warning},
        {CANISR_ESTAT_RX_WARN, &c.rx_warning},
    };
    for (const auto& kind : kinds) {
        if ((estat & kind.bit) != 0) {
            ++*kind.counter;
        }
    }
    const bool stuff_or_rx = (estat & (CANISR_ESTAT_STUFF | CANISR_ESTAT_RX_WARN)) != 0;
    const bool tx_or_ack = (estat & (CANISR_ESTAT_TX_WARN | CANISR_ESTAT_ACK)) != 0;
    // Aborts all transmissions when a stuff or receive-warning bit is set and both of those totals
    // exceed 1000, for example 1001 and 1001. It also aborts when a transmit-warning or ack bit is
    // set and both of those totals are non-zero.
    if ((stuff_or_rx && c.stuff > CANISR_STUFF_LIMIT && c.rx_warning > CANISR_STUFF_LIMIT) ||
        (tx_or_ack && c.tx_warning != 0 && c.ack != 0)) {
        CANISR_TransmitAbortAll();
    }
    // Only the error bit is cleared, and only after the counting.
    CAN_Write16(CAN_ESTAT, static_cast<u16>(CAN_Read16(CAN_ESTAT) & ~CANISR_ESTAT_ERROR));
}

void CANISR_WakeUp(INT) {
    ++g_can.counters.wake_up;
    // The status is read and its value discarded.
    CAN_Read16(CAN_ESTAT);
}

} // namespace

// The routine each vector had before is discarded.
void CANISR_VectorsAttach() {
    for (u16 b = 0; b < CAN_BUFFERS; ++b) {
        NU_LISR previous = nullptr;
        NU_Register_LISR(CAN_VECTOR_BASE + b, CANISR_Buffer, &previous);
    }
    NU_LISR previous = nullptr;
    NU_Register_LISR(CAN_VECTOR_BUS_OFF, CANISR_BusOff, &previous);
    NU_Register_LISR(CAN_VECTOR_ERROR, CANISR_Error, &previous);
    NU_Register_LISR(CAN_VECTOR_WAKE_UP, CANISR_WakeUp, &previous);
}

// Serves one frame per activation, scanning from the cursor so that buffers take turns. With
// cursor 14 and only buffer 2 pending, it looks at 14, 15, 0, 1 and 2. After sixteen empty buffers
// it returns.
void CANISR_Hisr() {
    u16 buffer = g_can.cursor;
    u16 looked = 0;
    while (g_can.buffers[buffer].pending == 0) {
        if (++looked == CAN_BUFFERS) {
            return;
        }
        buffer = (buffer + 1) % CAN_BUFFERS;
    }
    CanBufferState& state = g_can.buffers[buffer];
    CanFrameCopy& entry = state.ring[state.read_index];
    // read_index advances now, but pending drops only after the callback. The interrupt routine
    // still counts the entry being read, so it cannot overwrite it.
    state.read_index = (state.read_index + 1) % CAN_RING_ENTRIES;
    const u16 control = entry.control;
    // A copy with the transmit bit is reported as sent. Any other copy is a received frame, and an
    // overrun code is counted.
    if ((control & CAN_CODE_TX) != 0) {
        if (state.tx_callback != nullptr) {
            state.tx_callback(buffer, CAN_TX_SENT);
        }
    } else {
        if (((control >> 4) & 0xF) == CAN_CODE_RX_OVERRUN) {
            ++g_can.counters.mb_overrun;
        }
        if (state.rx_callback != nullptr) {
            u16 id_length = 0;
            const u32 id = CAN_IdDecode(entry.id_high, entry.id_low, &id_length);
            // The length is the low four bits of the copied control word, and data points into the
            // ring entry.
            state.rx_callback(buffer, id_length, id, control & 0xF, entry.data);
        }
    }
    --state.pending;
    // The next activation starts at the buffer after this one.
    g_can.cursor = (buffer + 1) % CAN_BUFFERS;
}

void CANISR_TransmitAbortAll() {
    for (u16 b = 0; b < CAN_BUFFERS; ++b) {
        const u32 control = CAN_MbOffset(b, CAN_MB_CONTROL);
        // Only buffers whose control word has the transmit bit are aborted.
        if ((CAN_Read16(control) & CAN_CODE_TX) == 0) {
            continue;
        }
        CAN_Write16(control, CAN_CODE_TX);
        const CanTxCallback callback = g_can.buffers[b].tx_callback;
        // The callback is cleared before it runs, so each buffer's completion is reported as
        // aborted at most once.
        g_can.buffers[b].tx_callback = nullptr;
        if (callback != nullptr) {
            callback(b, CAN_TX_ABORTED);
        }
    }
    // The timer register is read and its value discarded.
    CAN_Read16(CAN_TIMER);
}
