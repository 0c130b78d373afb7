// The CPU's own serial port (the SCI of its queued serial module): port 1;
// every other id below 50 has no port.
//
// The port's driver proper (pipes, interrupt routine, hooks) is not in this
// build yet: the port does not open (36204, "UART disabled"), so it answers
// as a closed port. What needs no open port works: the counters, and the
// baud rate kept as the divisor register holds it.

#include "board/urt/urt.h"
#include "board/urt/urt_private.h"

namespace {

constexpr u32 URTSCI_PORT = 1;
constexpr u32 URTSCI_CLOCK = 20000000;
constexpr u32 URTSCI_DIVISOR_MAX = 0xFFFF;           // SCCR0 is one 16-bit register
constexpr u32 URTSCI_RATE_CLOCK = URTSCI_CLOCK / 32; // baud = this / SCCR0

struct UrtSciPort {
    UrtPortStatistics statistics;
    u16 sccr0; // the divisor register; 0 until a baud rate is programmed
};

UrtSciPort g_port;

// 36200 for an id other than 1, else 36201: the port is not open.
u16 URTSCI_Closed(u32 port) {
    return port != URTSCI_PORT ? URT_INVALID_PORT : URT_NOT_OPEN;
}

// The divisor of a baud rate, 20 MHz / (32 x baud) rounded; 0 when the
// register cannot hold it: baud 0, or a rate so high or so low that the
// divisor falls outside 1 to 0xFFFF.
u32 URTSCI_Divisor(u32 baud) {
    if (baud == 0) {
        return 0;
    }
    const u32 divisor = (((URTSCI_CLOCK / baud) >> 4) + 1) >> 1;
    return divisor <= URTSCI_DIVISOR_MAX ? divisor : 0;
}

void URTSCI_CountSet(u32* count) {
    if (count != nullptr) {
        *count = 0;
    }
}

} // namespace

void URTSCI_Initialize() {
    g_port.statistics = {};
}

u16 URTSCI_PortOpen(u32 port, u32, u32, u32, u32) {
    return port != URTSCI_PORT ? URT_INVALID_PORT : URT_UART_DISABLED;
}

// Closing the port while it is not open succeeds and does nothing.
u16 URTSCI_PortClose(u32 port) {
    return port != URTSCI_PORT ? URT_INVALID_PORT : 0;
}

u16 URTSCI_CharPut(u32 port, char) {
    return URTSCI_Closed(port);
}

u16 URTSCI_StringPut(u32 port, const char*) {
    return URTSCI_Closed(port);
}

u16 URTSCI_BufferWrite(u32 port, const u8*, u32, u32* count) {
    URTSCI_CountSet(count);
    return URTSCI_Closed(port);
}

u16 URTSCI_CharGet(u32 port, char*) {
    return URTSCI_Closed(port);
}

u16 URTSCI_BufferRead(u32 port, u8*, u32, u32* count) {
    URTSCI_CountSet(count);
    return URTSCI_Closed(port);
}

// The count queries answer 36200 for a port that is not open.
u16 URTSCI_RxCountGet(u32, u32* count) {
    URTSCI_CountSet(count);
    return URT_INVALID_PORT;
}

u16 URTSCI_TxCountGet(u32, u32* count) {
    URTSCI_CountSet(count);
    return URT_INVALID_PORT;
}

u16 URTSCI_RxFlush(u32 port) {
    return URTSCI_Closed(port);
}

u16 URTSCI_TxFlush(u32 port) {
    return URTSCI_Closed(port);
}

// The port has no break support.
u16 URTSCI_BreakControl(u32 port, u32, u8*) {
    return port != URTSCI_PORT ? URT_INVALID_PORT : URT_ILLEGAL_OPTION;
}

// The port has no modem lines.
u16 URTSCI_ModemControl(u32, u32, u32, u16*) {
    return URT_INVALID_PORT;
}

u16 URTSCI_PortControl(u32 port, u32, u32, void*, void*, UrtControlFunction) {
    return URTSCI_Closed(port);
}

u16 URTSCI_StatisticsGet(u32 port, UrtPortStatistics* statistics) {
    if (port != URTSCI_PORT) {
        return URT_INVALID_PORT;
    }
    *statistics = g_port.statistics;
    return 0;
}

u16 URTSCI_StatisticsClear(u32 port) {
    if (port != URTSCI_PORT) {
        return URT_INVALID_PORT;
    }
    g_port.statistics = {};
    return 0;
}

// A rate the divisor register cannot hold is refused and leaves it as it was.
u16 URTSCI_BaudRateSet(u32 port, u32 baud) {
    if (port != URTSCI_PORT) {
        return URT_INVALID_PORT;
    }
    const u32 divisor = URTSCI_Divisor(baud);
    if (divisor == 0) {
        return URT_ILLEGAL_OPTION;
    }
    g_port.sccr0 = static_cast<u16>(divisor);
    return 0;
}

// A divisor register that was never programmed reports baud rate 0.
u16 URTSCI_BaudRateGet(u32 port, u32* baud) {
    if (port != URTSCI_PORT) {
        return URT_INVALID_PORT;
    }
    *baud = g_port.sccr0 == 0 ? 0 : URTSCI_RATE_CLOCK / g_port.sccr0;
    return 0;
}
