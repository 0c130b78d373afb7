// Host COM channels: ports 100 to 109 (100 "COM1", 101 "COM2", the others
// without a device).
//
// The host serial devices are not reached in this build yet: a channel does
// not open (36204, "UART disabled"), so every channel answers as a closed
// one. The baud-rate operations, which would go to the device, answer 36201
// for a channel that is not open. The counters work.

#include "board/urt/urt.h"
#include "board/urt/urt_private.h"

namespace {

constexpr u32 URTNT_FIRST_PORT = 100;
constexpr u32 URTNT_CHANNELS = 10;

struct UrtNtChannel {
    UrtPortStatistics statistics;
    u32 tx_at_open; // the two character counters as they stood at the last open
    u32 rx_at_open;
};

UrtNtChannel g_channels[URTNT_CHANNELS];

UrtNtChannel* URTNT_Channel(u32 port) {
    if (port < URTNT_FIRST_PORT || port >= URTNT_FIRST_PORT + URTNT_CHANNELS) {
        return nullptr;
    }
    return &g_channels[port - URTNT_FIRST_PORT];
}

// 36200 for a port that is no channel, else 36201: no channel is open.
u16 URTNT_Closed(u32 port) {
    return URTNT_Channel(port) == nullptr ? URT_INVALID_PORT : URT_NOT_OPEN;
}

void URTNT_CountSet(u32* count) {
    if (count != nullptr) {
        *count = 0;
    }
}

} // namespace

void URTNT_Init() {
    for (UrtNtChannel& channel : g_channels) {
        channel = {};
    }
}

u16 URTNT_PortOpen(u32 port, u32, u32, u32, u32) {
    return URTNT_Channel(port) == nullptr ? URT_INVALID_PORT : URT_UART_DISABLED;
}

u16 URTNT_PortClose(u32 port) {
    return URTNT_Closed(port);
}

u16 URTNT_CharPut(u32 port, char) {
    return URTNT_Closed(port);
}

u16 URTNT_StringPut(u32 port, const char*) {
    return URTNT_Closed(port);
}

u16 URTNT_BufferWrite(u32 port, const u8*, u32, u32* count) {
    URTNT_CountSet(count);
    return URTNT_Closed(port);
}

u16 URTNT_CharGet(u32 port, char*) {
    return URTNT_Closed(port);
}

u16 URTNT_BufferRead(u32 port, u8*, u32, u32* count) {
    URTNT_CountSet(count);
    return URTNT_Closed(port);
}

u16 URTNT_RxCountGet(u32 port, u32* count) {
    URTNT_CountSet(count);
    return URTNT_Closed(port);
}

u16 URTNT_TxCountGet(u32 port, u32* count) {
    URTNT_CountSet(count);
    return URTNT_Closed(port);
}

u16 URTNT_RxFlush(u32 port) {
    return URTNT_Closed(port);
}

u16 URTNT_TxFlush(u32 port) {
    return URTNT_Closed(port);
}

u16 URTNT_BreakControl(u32 port, u32, u8*) {
    return URTNT_Closed(port);
}

u16 URTNT_ModemControl(u32 port, u32, u32, u16*) {
    return URTNT_Closed(port);
}

u16 URTNT_PortControl(u32 port, u32, u32, void*, void*, UrtControlFunction) {
    return URTNT_Closed(port);
}

u16 URTNT_StatisticsGet(u32 port, UrtPortStatistics* statistics) {
    const UrtNtChannel* channel = URTNT_Channel(port);
    if (channel == nullptr) {
        return URT_INVALID_PORT;
    }
    *statistics = channel->statistics;
    return 0;
}

u16 URTNT_StatisticsClear(u32 port) {
    UrtNtChannel* channel = URTNT_Channel(port);
    if (channel == nullptr) {
        return URT_INVALID_PORT;
    }
    channel->statistics = {};
    channel->tx_at_open = 0;
    channel->rx_at_open = 0;
    return 0;
}

u16 URTNT_BaudRateSet(u32 port, u32) {
    return URTNT_Closed(port);
}

u16 URTNT_BaudRateGet(u32 port, u32*) {
    return URTNT_Closed(port);
}
