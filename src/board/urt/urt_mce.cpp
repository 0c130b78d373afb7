// Board UART channels: ports 50 to 53 are channels 0 to 3 of the board's
// UART block (51 is the board's maintenance console line, 52 the head link).
//
// The channel driver proper (rings, interrupt routines, hooks, modem lines)
// is not in this build yet: a channel does not open (36204, "UART disabled"),
// so every channel answers as a closed one. What needs no open channel works:
// the counters, and the baud rate kept as the channel's divisor latch holds it.

#include "board/urt/urt.h"
#include "board/urt/urt_private.h"

namespace {

constexpr u32 URTMCE_FIRST_PORT = 50;
constexpr u32 URTMCE_CHANNELS = 4;
constexpr u32 URTMCE_CLOCK = 800000; // baud = clock / divisor
constexpr u32 URTMCE_DIVISOR_MAX = 0xFFFF;

struct UrtMceChannel {
    UrtPortStatistics statistics;
    u32 breaks_received;
    u16 divisor; // the divisor latch; 0 until a baud rate is programmed
};

UrtMceChannel g_channels[URTMCE_CHANNELS];

// The channel of a port id, or none.
UrtMceChannel* URTMCE_Channel(u32 port) {
    if (port < URTMCE_FIRST_PORT || port >= URTMCE_FIRST_PORT + URTMCE_CHANNELS) {
        return nullptr;
    }
    return &g_channels[port - URTMCE_FIRST_PORT];
}

// 36200 for a port that is no channel, else 36201: no channel is open.
u16 URTMCE_Closed(u32 port) {
    return URTMCE_Channel(port) == nullptr ? URT_INVALID_PORT : URT_NOT_OPEN;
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

void URTMCE_CountSet(u32* count) {
    if (count != nullptr) {
        *count = 0;
    }
}

} // namespace

void URTMCE_Initialize() {
    for (UrtMceChannel& channel : g_channels) {
        channel.statistics = {};
        channel.breaks_received = 0;
    }
}

u16 URTMCE_PortOpen(u32 port, u32, u32, u32, u32) {
    return URTMCE_Channel(port) == nullptr ? URT_INVALID_PORT : URT_UART_DISABLED;
}

// Closing a channel that is not open succeeds and does nothing.
u16 URTMCE_PortClose(u32 port) {
    return URTMCE_Channel(port) == nullptr ? URT_INVALID_PORT : 0;
}

u16 URTMCE_CharPut(u32 port, char) {
    return URTMCE_Closed(port);
}

u16 URTMCE_StringPut(u32 port, const char*) {
    return URTMCE_Closed(port);
}

u16 URTMCE_BufferWrite(u32 port, const u8*, u32, u32* count) {
    URTMCE_CountSet(count);
    return URTMCE_Closed(port);
}

u16 URTMCE_CharGet(u32 port, char*) {
    return URTMCE_Closed(port);
}

u16 URTMCE_BufferRead(u32 port, u8*, u32, u32* count) {
    URTMCE_CountSet(count);
    return URTMCE_Closed(port);
}

u16 URTMCE_RxCountGet(u32 port, u32* count) {
    URTMCE_CountSet(count);
    return URTMCE_Closed(port);
}

u16 URTMCE_TxCountGet(u32 port, u32* count) {
    URTMCE_CountSet(count);
    return URTMCE_Closed(port);
}

u16 URTMCE_RxFlush(u32 port) {
    return URTMCE_Closed(port);
}

u16 URTMCE_TxFlush(u32 port) {
    return URTMCE_Closed(port);
}

u16 URTMCE_BreakControl(u32 port, u32, u8*) {
    return URTMCE_Closed(port);
}

u16 URTMCE_ModemControl(u32 port, u32, u32, u16*) {
    return URTMCE_Closed(port);
}

u16 URTMCE_PortControl(u32 port, u32, u32, void*, void*, UrtControlFunction) {
    return URTMCE_Closed(port);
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
    UrtMceChannel* channel = URTMCE_Channel(port);
    if (channel == nullptr) {
        return URT_INVALID_PORT;
    }
    const u32 divisor = URTMCE_Divisor(baud);
    if (divisor == 0) {
        return URT_ILLEGAL_OPTION;
    }
    channel->divisor = static_cast<u16>(divisor);
    return 0;
}

// A latch that was never programmed reads 0 and reports baud rate 0.
u16 URTMCE_BaudRateGet(u32 port, u32* baud) {
    const UrtMceChannel* channel = URTMCE_Channel(port);
    if (channel == nullptr) {
        return URT_INVALID_PORT;
    }
    *baud = channel->divisor == 0 ? 0 : URTMCE_CLOCK / channel->divisor;
    return 0;
}
