// Board UART channels: ports 50 to 53 are channels 0 to 3 of the board's
// 16550-compatible UART block (51 is the board's maintenance console line,
// 52 the head link). Each channel has a transmit and a receive ring from the
// system pool and its own interrupt routine on vector 26 + channel.
//
// The task and the interrupt routine share the rings without a lock: only
// the task moves the transmit write pointer and only the routine the
// transmit read pointer (the task moves it only when it starts an idle
// transmitter), and the reverse for the receive ring.

#include <cstring>

#include "board/urt/urt.h"
#include "board/urt/urt_private.h"
#include "framework/nuc/nuc.h"
#include "host/board.h"
#include "host/kernel.h"

namespace {

constexpr u32 URTMCE_FIRST_PORT = 50;
constexpr u32 URTMCE_CHANNELS = 4;
constexpr INT URTMCE_VECTOR = 26;    // + channel
constexpr u32 URTMCE_CLOCK = 800000; // baud = clock / divisor
constexpr u32 URTMCE_DIVISOR_MAX = 0xFFFF;
constexpr u32 URTMCE_BURST = 15;      // bytes moved per transmitter-empty interrupt
constexpr u32 URTMCE_HOOK_BURST = 16; // characters read per pass for the receive hook
// Waits for the transmitter poll once a tick and give up after this many.
constexpr u32 URTMCE_WAIT_TICKS = 100;

// Registers (16550), byte offsets in a channel's block.
constexpr u32 URTMCE_RBR = 0; // receive / transmit holding; divisor low with LCR bit 7
constexpr u32 URTMCE_IER = 1; // interrupt enable; divisor high with LCR bit 7
constexpr u32 URTMCE_IIR = 2; // interrupt identification / FIFO control
constexpr u32 URTMCE_LCR = 3;
constexpr u32 URTMCE_MCR = 4;
constexpr u32 URTMCE_LSR = 5;
constexpr u32 URTMCE_MSR = 6;

constexpr u8 URTMCE_IER_TX = 0x02;
constexpr u8 URTMCE_IER_SETUP = 0x0D; // receive data, line status, modem status
constexpr u8 URTMCE_LCR_8N1 = 0x03;
constexpr u8 URTMCE_LCR_BREAK = 0x40;
constexpr u8 URTMCE_LCR_DLAB = 0x80;
constexpr u8 URTMCE_FCR_SETUP = 0x87; // FIFOs on and reset, receive trigger at 8
constexpr u8 URTMCE_MCR_OUT2 = 0x08;
constexpr u8 URTMCE_MCR_LINES = 0x03; // DTR, RTS
// The exposure head's channel wires OUT1 to the head's reset line. OUT2 stays
// the interrupt line enable on every channel and is never changed here.
constexpr u32 URTMCE_HEAD_PORT = 52;
constexpr u8 URTMCE_MCR_OUT1 = 0x04;
constexpr u8 URTMCE_LSR_READY = 0x01;
constexpr u8 URTMCE_LSR_ERRORS = 0x0E; // overrun, parity, framing
constexpr u8 URTMCE_LSR_BREAK = 0x10;
constexpr u8 URTMCE_LSR_THRE = 0x20;
constexpr u8 URTMCE_LSR_TEMT = 0x40;
constexpr u8 URTMCE_MSR_REPORTED = 0xF4;

// Flags of a channel.
constexpr u32 URTMCE_OPEN = 0x001;
constexpr u32 URTMCE_TX_RUNNING = 0x002;
constexpr u32 URTMCE_POLLED = 0x004;
constexpr u32 URTMCE_BREAK_SEEN = 0x008;
constexpr u32 URTMCE_RX_HOOK = 0x010;
constexpr u32 URTMCE_RX_COUNT = 0x020;
constexpr u32 URTMCE_TX_COUNT = 0x040;
constexpr u32 URTMCE_TX_HOOK = 0x080;
constexpr u32 URTMCE_MODEM = 0x100;
constexpr u32 URTMCE_BREAK_CALL = 0x200;
constexpr u32 URTMCE_ALL_FLAGS = 0x3FF;
constexpr u32 URTMCE_HOOKS = 0x3F8; // break seen, every hook and callback
constexpr u32 URTMCE_OPEN_CLEARS = URTMCE_TX_RUNNING | URTMCE_HOOKS;

struct UrtMceRing {
    u8* start;
    u8* write;
    u8* read;
    u32 count;
    u32 size;
};

struct UrtMceChannel {
    u32 flags;
    UrtMceRing tx;
    UrtMceRing rx;
    UrtControl controls[6]; // kinds 1 to 6, each in a slot of its own
    UrtPortStatistics statistics;
    u32 breaks_received;
};

// The flag of each port-control kind, 1 to 6.
constexpr u32 URTMCE_KIND_FLAGS[] = {
    URTMCE_RX_COUNT,   //
    URTMCE_TX_COUNT,   //
    URTMCE_MODEM,      //
    URTMCE_BREAK_CALL, //
    URTMCE_RX_HOOK,    //
    URTMCE_TX_HOOK,    //
};

UrtMceChannel g_channels[URTMCE_CHANNELS];

u32 URTMCE_Index(const UrtMceChannel* channel) {
    return static_cast<u32>(channel - g_channels);
}

uword URTMCE_Register(const UrtMceChannel* channel, u32 reg) {
    return reinterpret_cast<uword>(HOST_BoardBlockGet(HostBoardBlock::Ace)) +
           URTMCE_Index(channel) * HOST_BOARD_ACE_CHANNEL_STRIDE + reg;
}

u8 URTMCE_Read(const UrtMceChannel* channel, u32 reg) {
    return HOST_Reg8Read(URTMCE_Register(channel, reg));
}

void URTMCE_Write(const UrtMceChannel* channel, u32 reg, u8 value) {
    HOST_Reg8Write(URTMCE_Register(channel, reg), value);
}

// The channel of a port id, or none.
UrtMceChannel* URTMCE_Channel(u32 port) {
    if (port < URTMCE_FIRST_PORT || port >= URTMCE_FIRST_PORT + URTMCE_CHANNELS) {
        return nullptr;
    }
    return &g_channels[port - URTMCE_FIRST_PORT];
}

// 0 with the channel of an open port; else 36200 or 36201.
u16 URTMCE_OpenChannel(u32 port, UrtMceChannel** channel) {
    *channel = URTMCE_Channel(port);
    if (*channel == nullptr) {
        return URT_INVALID_PORT;
    }
    return ((*channel)->flags & URTMCE_OPEN) != 0 ? 0 : URT_NOT_OPEN;
}

// The divisor of a baud rate, rounded (a remainder of exactly half rounds
// down); 0 when the latch cannot hold it: baud 0, or a rate so high or so
// low that the divisor falls outside 1 to 0xFFFF.
u32 URTMCE_Divisor(u32 baud) {
    if (baud == 0) {
        return 0;
    }
    u32 divisor = URTMCE_CLOCK / baud;
    if (URTMCE_CLOCK % baud > baud / 2) {
        ++divisor;
    }
    return divisor <= URTMCE_DIVISOR_MAX ? divisor : 0;
}

void URTMCE_CountSet(u32* count, u32 value) {
    if (count != nullptr) {
        *count = value;
    }
}

// ---- Rings ----

void URTMCE_RingReset(UrtMceRing* ring) {
    ring->write = ring->start;
    ring->read = ring->start;
    ring->count = 0;
}

u8* URTMCE_RingNext(const UrtMceRing* ring, u8* at) {
    ++at;
    return at == ring->start + ring->size ? ring->start : at;
}

void URTMCE_RingPut(UrtMceRing* ring, u8 byte) {
    *ring->write = byte;
    ring->write = URTMCE_RingNext(ring, ring->write);
    ++ring->count;
}

u8 URTMCE_RingTake(UrtMceRing* ring) {
    const u8 byte = *ring->read;
    ring->read = URTMCE_RingNext(ring, ring->read);
    --ring->count;
    return byte;
}

u16 URTMCE_RingAllocate(UrtMceRing* ring, u32 size) {
    void* block = nullptr;
    if (NU_Allocate_Memory(NUC_SystemPoolGet(), &block, size, NU_NO_SUSPEND) != NU_SUCCESS) {
        return URT_PIPE_FAILED;
    }
    ring->start = static_cast<u8*>(block);
    ring->size = size;
    URTMCE_RingReset(ring);
    return 0;
}

// ---- Registers ----

void URTMCE_LineControl(const UrtMceChannel* channel, u8 set, u8 clear) {
    const u8 lcr = URTMCE_Read(channel, URTMCE_LCR);
    URTMCE_Write(channel, URTMCE_LCR, static_cast<u8>((lcr & ~clear) | set));
}

void URTMCE_InterruptEnable(const UrtMceChannel* channel, u8 set, u8 clear) {
    const u8 ier = URTMCE_Read(channel, URTMCE_IER);
    URTMCE_Write(channel, URTMCE_IER, static_cast<u8>((ier & ~clear) | set));
}

void URTMCE_DivisorWrite(const UrtMceChannel* channel, u32 divisor) {
    URTMCE_Write(channel, URTMCE_RBR, static_cast<u8>(divisor));
    URTMCE_Write(channel, URTMCE_IER, static_cast<u8>(divisor >> 8));
}

// Waits, a tick at a time, until the line status shows `bits`; false when
// they did not come.
bool URTMCE_LineStatusWait(const UrtMceChannel* channel, u8 bits) {
    for (u32 waited = 0; (URTMCE_Read(channel, URTMCE_LSR) & bits) != bits; ++waited) {
        if (waited == URTMCE_WAIT_TICKS) {
            return false;
        }
        NU_Sleep(1);
    }
    return true;
}

// Sends one byte from the transmit ring and enables the transmitter-empty
// interrupt, which sends the rest.
void URTMCE_TransmitterStart(UrtMceChannel* channel) {
    if (channel->tx.count == 0) {
        return;
    }
    URTMCE_Write(channel, URTMCE_RBR, URTMCE_RingTake(&channel->tx));
    URTMCE_InterruptEnable(channel, URTMCE_IER_TX, 0);
    channel->flags |= URTMCE_TX_RUNNING;
    ++channel->statistics.tx_characters;
}

void URTMCE_Setup(UrtMceChannel* channel, u32 divisor) {
    const INT level = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    URTMCE_Write(channel, URTMCE_IER, 0);
    URTMCE_Write(channel, URTMCE_LCR, URTMCE_LCR_DLAB);
    URTMCE_DivisorWrite(channel, divisor);
    URTMCE_Write(channel, URTMCE_LCR, URTMCE_LCR_8N1);
    URTMCE_Read(channel, URTMCE_IIR);
    URTMCE_Read(channel, URTMCE_LSR);
    URTMCE_Read(channel, URTMCE_MSR);
    URTMCE_Write(channel, URTMCE_IIR, URTMCE_FCR_SETUP);
    URTMCE_Write(channel, URTMCE_MCR, URTMCE_MCR_OUT2);
    URTMCE_Write(channel, URTMCE_IER, URTMCE_IER_SETUP);
    URTMCE_TransmitterStart(channel);
    NU_Control_Interrupts(level);
}

// ---- Interrupt routine ----

// Counts moved characters off a count callback, when it is installed.
void URTMCE_Countdown(const UrtMceChannel* channel, u32 flag, UrtControl* control, u32 moved) {
    if ((channel->flags & flag) != 0) {
        URT_ControlCount(control, moved);
    }
}

void URTMCE_LineStatus(UrtMceChannel* channel) {
    ++channel->statistics.error_interrupts;
    const u8 lsr = URTMCE_Read(channel, URTMCE_LSR);
    if ((lsr & URTMCE_LSR_ERRORS) != 0) {
        ++channel->statistics.rx_errors;
    }
    if ((lsr & URTMCE_LSR_BREAK) != 0) {
        channel->flags |= URTMCE_BREAK_SEEN;
        ++channel->breaks_received;
        if ((channel->flags & URTMCE_BREAK_CALL) != 0) {
            URT_ControlCall(channel->controls[URT_BREAK_CALLBACK - 1]);
        }
    }
}

// Reads one received character: false when none is waiting; *kept false
// for a character received with an error.
bool URTMCE_CharacterRead(const UrtMceChannel* channel, u8* c, bool* kept) {
    const u8 lsr = URTMCE_Read(channel, URTMCE_LSR);
    if ((lsr & URTMCE_LSR_READY) == 0) {
        return false;
    }
    *c = URTMCE_Read(channel, URTMCE_RBR);
    *kept = (lsr & URTMCE_LSR_ERRORS) == 0;
    return true;
}

void URTMCE_Receive(UrtMceChannel* channel) {
    ++channel->statistics.rx_interrupts;
    UrtControl& count_callback = channel->controls[URT_RX_COUNT_CALLBACK - 1];
    u8 c = 0;
    bool kept = false;
    if ((channel->flags & URTMCE_RX_HOOK) != 0) {
        u8 burst[URTMCE_HOOK_BURST];
        u32 taken = 0;
        for (u32 read = 0; read < URTMCE_HOOK_BURST && URTMCE_CharacterRead(channel, &c, &kept);
             ++read) {
            if (kept) {
                burst[taken++] = c;
            }
        }
        const UrtControl& hook = channel->controls[URT_RX_CHAR_HOOK - 1];
        for (u32 i = 0; i < taken; ++i) {
            reinterpret_cast<UrtRxHook>(hook.function)(&burst[i], hook.arg2);
        }
        URTMCE_Countdown(channel, URTMCE_RX_COUNT, &count_callback, 0);
        return;
    }
    u32 stored = 0;
    while (URTMCE_CharacterRead(channel, &c, &kept)) {
        if (!kept) {
            continue;
        }
        if (channel->rx.count < channel->rx.size) {
            URTMCE_RingPut(&channel->rx, c);
            ++channel->statistics.rx_characters;
            ++stored;
        } else {
            ++channel->statistics.rx_overflows;
        }
    }
    URTMCE_Countdown(channel, URTMCE_RX_COUNT, &count_callback, stored);
}

void URTMCE_TransmitterEmpty(UrtMceChannel* channel) {
    ++channel->statistics.tx_interrupts;
    if ((channel->flags & URTMCE_TX_HOOK) != 0) {
        const UrtControl& hook = channel->controls[URT_TX_READY_HOOK - 1];
        u32 calls = 0;
        do {
            reinterpret_cast<UrtTxHook>(hook.function)(hook.arg2);
        } while (++calls < URTMCE_BURST && (URTMCE_Read(channel, URTMCE_IER) & URTMCE_IER_TX) != 0);
        return;
    }
    u32 moved = 0;
    for (; moved < URTMCE_BURST && channel->tx.count > 0; ++moved) {
        URTMCE_Write(channel, URTMCE_RBR, URTMCE_RingTake(&channel->tx));
    }
    if (channel->tx.count == 0) {
        channel->flags &= ~URTMCE_TX_RUNNING;
    }
    channel->statistics.tx_characters += moved;
    URTMCE_Countdown(channel, URTMCE_TX_COUNT, &channel->controls[URT_TX_COUNT_CALLBACK - 1],
                     moved);
}

void URTMCE_ModemStatus(UrtMceChannel* channel) {
    ++channel->statistics.handshake_changes;
    URTMCE_Read(channel, URTMCE_MSR);
    if ((channel->flags & URTMCE_MODEM) != 0) {
        URT_ControlCall(channel->controls[URT_MODEM_CALLBACK - 1]);
    }
}

void URTMCE_Lisr(INT vector) {
    UrtMceChannel* channel = &g_channels[vector - URTMCE_VECTOR];
    for (u8 iir = URTMCE_Read(channel, URTMCE_IIR); (iir & 0x01) == 0;
         iir = URTMCE_Read(channel, URTMCE_IIR)) {
        switch (iir & 0x0F) {
        case 0x06:
            URTMCE_LineStatus(channel);
            break;
        case 0x04:
        case 0x0C:
            URTMCE_Receive(channel);
            break;
        case 0x02:
            URTMCE_TransmitterEmpty(channel);
            break;
        case 0x00:
            URTMCE_ModemStatus(channel);
            break;
        default:
            break;
        }
    }
}

// ---- Transmit starts handed out for the transmitter-ready hook ----

template <u32 N> void URTMCE_TxStart(u16 word) {
    UrtMceChannel* channel = &g_channels[N];
    if ((word & URT_TX_STOP) != 0) {
        URTMCE_InterruptEnable(channel, 0, URTMCE_IER_TX);
        return;
    }
    if (word >= 0x100 && (word & URT_TX_SEND) == 0) {
        return;
    }
    URTMCE_Write(channel, URTMCE_RBR, static_cast<u8>(word));
    ++channel->statistics.tx_characters;
    URTMCE_InterruptEnable(channel, URTMCE_IER_TX, 0);
}

constexpr UrtTxStart URTMCE_TX_STARTS[URTMCE_CHANNELS] = {
    URTMCE_TxStart<0>,
    URTMCE_TxStart<1>,
    URTMCE_TxStart<2>,
    URTMCE_TxStart<3>,
};

} // namespace

void URTMCE_Initialize() {
    for (UrtMceChannel& channel : g_channels) {
        channel.flags &= ~URTMCE_ALL_FLAGS;
        channel.tx = {};
        channel.rx = {};
        URTMCE_Write(&channel, URTMCE_IER, 0);
        channel.statistics = {};
        channel.breaks_received = 0;
    }
}

u16 URTMCE_PortOpen(u32 port, u32 baud, u32 mode, u32 tx_size, u32 rx_size) {
    UrtMceChannel* channel = URTMCE_Channel(port);
    if (channel == nullptr) {
        return URT_INVALID_PORT;
    }
    const u32 divisor = URTMCE_Divisor(baud);
    if (divisor == 0) {
        return URT_ILLEGAL_OPTION;
    }
    NU_LISR previous = nullptr;
    NU_Register_LISR(URTMCE_VECTOR + static_cast<INT>(URTMCE_Index(channel)), URTMCE_Lisr,
                     &previous);
    if ((channel->flags & URTMCE_OPEN) == 0) {
        if (URTMCE_RingAllocate(&channel->rx, rx_size) != 0) {
            return URT_PIPE_FAILED;
        }
        if ((mode & URT_MODE_POLLED) != 0) {
            channel->flags |= URTMCE_POLLED;
        } else {
            channel->flags &= ~URTMCE_POLLED;
            if (URTMCE_RingAllocate(&channel->tx, tx_size) != 0) {
                NU_Deallocate_Memory(channel->rx.start);
                channel->rx = {};
                return URT_PIPE_FAILED;
            }
        }
    }
    URTMCE_Setup(channel, divisor);
    ++channel->statistics.port_opens;
    channel->flags |= URTMCE_OPEN;
    channel->flags &= ~URTMCE_OPEN_CLEARS;
    return 0;
}

// Closing a channel that is not open succeeds and does nothing.
u16 URTMCE_PortClose(u32 port) {
    UrtMceChannel* channel = nullptr;
    const u16 status = URTMCE_OpenChannel(port, &channel);
    if (status != 0) {
        return status == URT_NOT_OPEN ? 0 : status;
    }
    URTMCE_Write(channel, URTMCE_IER, 0);
    if ((channel->flags & URTMCE_POLLED) == 0) {
        if (NU_Deallocate_Memory(channel->tx.start) != NU_SUCCESS) {
            return URT_PIPE_FAILED;
        }
        channel->tx = {};
    }
    if (NU_Deallocate_Memory(channel->rx.start) != NU_SUCCESS) {
        return URT_PIPE_FAILED;
    }
    channel->rx = {};
    ++channel->statistics.port_closes;
    channel->flags &= ~(URTMCE_OPEN | URTMCE_OPEN_CLEARS);
    return 0;
}

u16 URTMCE_CharPut(u32 port, char c) {
    UrtMceChannel* channel = nullptr;
    const u16 status = URTMCE_OpenChannel(port, &channel);
    if (status != 0) {
        return status;
    }
    if ((channel->flags & URTMCE_POLLED) != 0) {
        if (!URTMCE_LineStatusWait(channel, URTMCE_LSR_THRE)) {
            return URT_PIPE_FAILED;
        }
        URTMCE_Write(channel, URTMCE_RBR, static_cast<u8>(c));
        ++channel->statistics.tx_characters;
        return 0;
    }
    // A full ring waits for the interrupt routine to drain it, a tick at a
    // time; with the transmitter-empty interrupt off nothing will.
    for (u32 waited = 0; channel->tx.count == channel->tx.size; ++waited) {
        ++channel->statistics.tx_overflows;
        if ((URTMCE_Read(channel, URTMCE_IER) & URTMCE_IER_TX) == 0 ||
            waited == URTMCE_WAIT_TICKS) {
            return URT_PIPE_FAILED;
        }
        NU_Sleep(1);
        // Another task may have closed the port meanwhile and freed its ring.
        if ((channel->flags & URTMCE_OPEN) == 0) {
            return URT_NOT_OPEN;
        }
    }
    URTMCE_RingPut(&channel->tx, static_cast<u8>(c));
    if ((channel->flags & URTMCE_TX_RUNNING) == 0) {
        URTMCE_TransmitterStart(channel);
    }
    return 0;
}

u16 URTMCE_StringPut(u32 port, const char* text) {
    u32 taken = 0;
    return URTMCE_BufferWrite(port, reinterpret_cast<const u8*>(text),
                              static_cast<u32>(std::strlen(text)), &taken);
}

u16 URTMCE_BufferWrite(u32 port, const u8* buffer, u32 length, u32* count) {
    UrtMceChannel* channel = nullptr;
    u16 status = URTMCE_OpenChannel(port, &channel);
    u32 taken = 0;
    for (; status == 0 && taken < length; ++taken) {
        status = URTMCE_CharPut(port, static_cast<char>(buffer[taken]));
        if (status != 0) {
            break;
        }
    }
    URTMCE_CountSet(count, taken);
    return status;
}

u16 URTMCE_CharGet(u32 port, char* c) {
    UrtMceChannel* channel = nullptr;
    const u16 status = URTMCE_OpenChannel(port, &channel);
    if (status != 0) {
        return status;
    }
    if (channel->rx.count == 0) {
        return URT_PIPE_FAILED;
    }
    *c = static_cast<char>(URTMCE_RingTake(&channel->rx));
    return 0;
}

u16 URTMCE_BufferRead(u32 port, u8* buffer, u32 length, u32* count) {
    UrtMceChannel* channel = nullptr;
    const u16 status = URTMCE_OpenChannel(port, &channel);
    u32 taken = 0;
    if (status == 0) {
        for (; taken < length && channel->rx.count > 0; ++taken) {
            buffer[taken] = URTMCE_RingTake(&channel->rx);
        }
    }
    URTMCE_CountSet(count, taken);
    if (status != 0) {
        return status;
    }
    return taken < length ? URT_PIPE_FAILED : 0;
}

u16 URTMCE_RxCountGet(u32 port, u32* count) {
    UrtMceChannel* channel = nullptr;
    const u16 status = URTMCE_OpenChannel(port, &channel);
    URTMCE_CountSet(count, status == 0 ? channel->rx.count : 0);
    return status;
}

u16 URTMCE_TxCountGet(u32 port, u32* count) {
    UrtMceChannel* channel = nullptr;
    const u16 status = URTMCE_OpenChannel(port, &channel);
    URTMCE_CountSet(count, status == 0 ? channel->tx.count : 0);
    return status;
}

u16 URTMCE_RxFlush(u32 port) {
    UrtMceChannel* channel = nullptr;
    const u16 status = URTMCE_OpenChannel(port, &channel);
    if (status == 0) {
        URTMCE_RingReset(&channel->rx);
    }
    return status;
}

// The running flag and the interrupt enable stay as they are.
u16 URTMCE_TxFlush(u32 port) {
    UrtMceChannel* channel = nullptr;
    const u16 status = URTMCE_OpenChannel(port, &channel);
    if (status == 0 && (channel->flags & URTMCE_POLLED) == 0) {
        URTMCE_RingReset(&channel->tx);
    }
    return status;
}

u16 URTMCE_BreakControl(u32 port, u32 kind, u8* flag) {
    UrtMceChannel* channel = nullptr;
    const u16 status = URTMCE_OpenChannel(port, &channel);
    if (status != 0) {
        return status;
    }
    switch (kind) {
    case URT_BREAK_START:
        if (!URTMCE_LineStatusWait(channel, URTMCE_LSR_TEMT)) {
            return URT_PIPE_FAILED;
        }
        URTMCE_LineControl(channel, URTMCE_LCR_BREAK, 0);
        return 0;
    case URT_BREAK_STOP:
        URTMCE_LineControl(channel, 0, URTMCE_LCR_BREAK);
        return 0;
    case URT_BREAK_RECEIVED:
        if (flag != nullptr) {
            *flag = (channel->flags & URTMCE_BREAK_SEEN) != 0 ? 1 : 0;
            channel->flags &= ~URTMCE_BREAK_SEEN;
        }
        return 0;
    default:
        return URT_ILLEGAL_OPTION;
    }
}

// DTR and RTS change; on the head's channel OUT1 (its reset line) too.
u16 URTMCE_ModemControl(u32 port, u32 set, u32 clear, u16* status_out) {
    UrtMceChannel* channel = nullptr;
    const u16 status = URTMCE_OpenChannel(port, &channel);
    if (status != 0) {
        return status;
    }
    const u8 driven =
        port == URTMCE_HEAD_PORT ? URTMCE_MCR_LINES | URTMCE_MCR_OUT1 : URTMCE_MCR_LINES;
    const u8 mcr = URTMCE_Read(channel, URTMCE_MCR);
    const u8 lines = static_cast<u8>((mcr & ~(clear & driven)) | (set & driven));
    URTMCE_Write(channel, URTMCE_MCR, lines);
    if (status_out != nullptr) {
        *status_out = static_cast<u16>((URTMCE_Read(channel, URTMCE_MSR) & URTMCE_MSR_REPORTED) |
                                       ((lines & URTMCE_MCR_LINES) << 8));
    }
    return 0;
}

u16 URTMCE_PortControl(u32 port, u32 kind, u32 count, void* arg1, void* arg2,
                       UrtControlFunction function) {
    UrtMceChannel* channel = nullptr;
    const u16 status = URTMCE_OpenChannel(port, &channel);
    if (status != 0) {
        return status;
    }
    if (kind < URT_RX_COUNT_CALLBACK || kind > URT_TX_READY_HOOK) {
        return URT_ILLEGAL_OPTION;
    }
    const u32 flag = URTMCE_KIND_FLAGS[kind - 1];
    if (function == nullptr) {
        channel->flags &= ~flag;
        return 0;
    }
    channel->controls[kind - 1] = {count, count, arg1, arg2, function};
    if (kind == URT_TX_READY_HOOK && arg1 != nullptr) {
        *static_cast<UrtTxStart*>(arg1) = URTMCE_TX_STARTS[URTMCE_Index(channel)];
    }
    channel->flags |= flag;
    return 0;
}

u16 URTMCE_StatisticsGet(u32 port, UrtPortStatistics* statistics) {
    const UrtMceChannel* channel = URTMCE_Channel(port);
    if (channel == nullptr) {
        return URT_INVALID_PORT;
    }
    *statistics = channel->statistics;
    return 0;
}

u16 URTMCE_StatisticsClear(u32 port) {
    UrtMceChannel* channel = URTMCE_Channel(port);
    if (channel == nullptr) {
        return URT_INVALID_PORT;
    }
    channel->statistics = {};
    channel->breaks_received = 0;
    return 0;
}

// A rate the divisor latch cannot hold is refused and leaves the latch as it was.
u16 URTMCE_BaudRateSet(u32 port, u32 baud) {
    const UrtMceChannel* channel = URTMCE_Channel(port);
    if (channel == nullptr) {
        return URT_INVALID_PORT;
    }
    const u32 divisor = URTMCE_Divisor(baud);
    if (divisor == 0) {
        return URT_ILLEGAL_OPTION;
    }
    const u8 lcr = URTMCE_Read(channel, URTMCE_LCR);
    URTMCE_Write(channel, URTMCE_LCR, URTMCE_LCR_DLAB);
    URTMCE_DivisorWrite(channel, divisor);
    URTMCE_Write(channel, URTMCE_LCR, lcr);
    return 0;
}

// A latch that was never programmed reads 0 and reports baud rate 0.
u16 URTMCE_BaudRateGet(u32 port, u32* baud) {
    const UrtMceChannel* channel = URTMCE_Channel(port);
    if (channel == nullptr) {
        return URT_INVALID_PORT;
    }
    const u8 lcr = URTMCE_Read(channel, URTMCE_LCR);
    URTMCE_Write(channel, URTMCE_LCR, URTMCE_LCR_DLAB);
    const u32 divisor = URTMCE_Read(channel, URTMCE_RBR) |
                        (static_cast<u32>(URTMCE_Read(channel, URTMCE_IER)) << 8);
    URTMCE_Write(channel, URTMCE_LCR, lcr);
    *baud = divisor == 0 ? 0 : URTMCE_CLOCK / divisor;
    return 0;
}
