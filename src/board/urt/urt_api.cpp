// The serial port layer: picks the back end of a port id, or serves the
// console port (bit 15) itself on the host console.
//
// The layer keeps no lock: the back ends decide what is safe on one port, and
// the console-port counters are plain increments.

#include <cstring>

#include "board/urt/urt.h"
#include "board/urt/urt_private.h"
#include "host/console.h"
#include "host/kernel.h"

namespace {

// ---- The console port ---------------------------------------------------------------------------
// Only the first nine counters exist for the console port; of them only
// characters, opens and closes ever change.

struct UrtConsoleCounters {
    u32 tx_characters;
    u32 rx_characters;
    u32 tx_interrupts;
    u32 rx_interrupts;
    u32 handshake_changes;
    u32 error_interrupts;
    u32 rx_errors;
    u32 port_opens;
    u32 port_closes;
};

UrtConsoleCounters g_console;

u16 URTAPI_ConsoleOpen(u32, u32, u32, u32, u32) {
    ++g_console.port_opens;
    return 0;
}

u16 URTAPI_ConsoleClose(u32) {
    ++g_console.port_closes;
    return 0;
}

u16 URTAPI_ConsoleCharPut(u32, char c) {
    HOST_ConsoleWrite(&c, 1);
    ++g_console.tx_characters;
    return 0;
}

u16 URTAPI_ConsoleStringPut(u32, const char* text) {
    const std::size_t length = std::strlen(text);
    HOST_ConsoleWrite(text, length);
    g_console.tx_characters += static_cast<u32>(length);
    return 0;
}

u16 URTAPI_ConsoleBufferWrite(u32, const u8* buffer, u32 length, u32* count) {
    HOST_ConsoleWrite(reinterpret_cast<const char*>(buffer), length);
    g_console.tx_characters += length;
    if (count != nullptr) {
        *count = length;
    }
    return 0;
}

u16 URTAPI_ConsoleCharGet(u32, char* c) {
    if (!HOST_ConsoleCharGet(c)) {
        return URT_PIPE_FAILED;
    }
    ++g_console.rx_characters;
    return 0;
}

// Waits, a tick at a time, until the full length has arrived.
u16 URTAPI_ConsoleBufferRead(u32, u8* buffer, u32 length, u32* count) {
    u32 taken = 0;
    while (taken < length) {
        char c = 0;
        if (HOST_ConsoleCharGet(&c)) {
            buffer[taken++] = static_cast<u8>(c);
            ++g_console.rx_characters;
        } else {
            NU_Sleep(1);
        }
    }
    if (count != nullptr) {
        *count = taken;
    }
    return 0;
}

u16 URTAPI_ConsoleRxCountGet(u32, u32* count) {
    *count = static_cast<u32>(HOST_ConsoleCharsWaiting());
    return 0;
}

u16 URTAPI_ConsoleTxCountGet(u32, u32* count) {
    *count = 0;
    return 0;
}

u16 URTAPI_ConsoleRxFlush(u32) {
    char c = 0;
    while (HOST_ConsoleCharGet(&c)) {
    }
    return 0;
}

u16 URTAPI_ConsoleTxFlush(u32) {
    return 0;
}

u16 URTAPI_ConsoleBreakControl(u32, u32, u8*) {
    return 0;
}

u16 URTAPI_ConsoleModemControl(u32, u32, u32, u16*) {
    return 0;
}

// The monitor takes the console's keys through its receive callback. While none is installed a
// handler reads the console raw (a file sent through it), so the host console then passes every
// byte unchanged and the terminal's signal keys are plain bytes; putting a callback back gives
// the operator's key mapping and signals back.
u16 URTAPI_ConsolePortControl(u32, u32 kind, u32, void*, void*, UrtControlFunction function) {
    if (kind == URT_RX_COUNT_CALLBACK) {
        HOST_ConsoleRawSet(function == nullptr);
    }
    return 0;
}

// The console port has no overflow counters: the caller's record reads 0
// there, so that nothing of its own stack shows through.
u16 URTAPI_ConsoleStatisticsGet(u32, UrtPortStatistics* statistics) {
    statistics->tx_characters = g_console.tx_characters;
    statistics->rx_characters = g_console.rx_characters;
    statistics->tx_interrupts = g_console.tx_interrupts;
    statistics->rx_interrupts = g_console.rx_interrupts;
    statistics->handshake_changes = g_console.handshake_changes;
    statistics->error_interrupts = g_console.error_interrupts;
    statistics->rx_errors = g_console.rx_errors;
    statistics->port_opens = g_console.port_opens;
    statistics->port_closes = g_console.port_closes;
    statistics->tx_overflows = 0;
    statistics->rx_overflows = 0;
    return 0;
}

u16 URTAPI_ConsoleStatisticsClear(u32) {
    g_console = {};
    return 0;
}

// The baud-rate operations have no console branch: the dispatch sends the
// console port's id, bit 15 cleared, to the board channel it names.
constexpr UrtBackEnd URTAPI_CONSOLE = {
    URTAPI_ConsoleOpen,
    URTAPI_ConsoleClose,
    URTAPI_ConsoleCharPut,
    URTAPI_ConsoleStringPut,
    URTAPI_ConsoleBufferWrite,
    URTAPI_ConsoleCharGet,
    URTAPI_ConsoleBufferRead,
    URTAPI_ConsoleRxCountGet,
    URTAPI_ConsoleTxCountGet,
    URTAPI_ConsoleRxFlush,
    URTAPI_ConsoleTxFlush,
    URTAPI_ConsoleBreakControl,
    URTAPI_ConsoleModemControl,
    URTAPI_ConsolePortControl,
    URTAPI_ConsoleStatisticsGet,
    URTAPI_ConsoleStatisticsClear,
    nullptr,
    nullptr,
};

// ---- The back ends ------------------------------------------------------------------------------

constexpr UrtBackEnd URTAPI_HOST_COM = {
    URTNT_PortOpen,     URTNT_PortClose,   URTNT_CharPut,       URTNT_StringPut,
    URTNT_BufferWrite,  URTNT_CharGet,     URTNT_BufferRead,    URTNT_RxCountGet,
    URTNT_TxCountGet,   URTNT_RxFlush,     URTNT_TxFlush,       URTNT_BreakControl,
    URTNT_ModemControl, URTNT_PortControl, URTNT_StatisticsGet, URTNT_StatisticsClear,
    URTNT_BaudRateSet,  URTNT_BaudRateGet,
};

constexpr UrtBackEnd URTAPI_CPU = {
    URTSCI_PortOpen,     URTSCI_PortClose,   URTSCI_CharPut,       URTSCI_StringPut,
    URTSCI_BufferWrite,  URTSCI_CharGet,     URTSCI_BufferRead,    URTSCI_RxCountGet,
    URTSCI_TxCountGet,   URTSCI_RxFlush,     URTSCI_TxFlush,       URTSCI_BreakControl,
    URTSCI_ModemControl, URTSCI_PortControl, URTSCI_StatisticsGet, URTSCI_StatisticsClear,
    URTSCI_BaudRateSet,  URTSCI_BaudRateGet,
};

constexpr UrtBackEnd URTAPI_BOARD = {
    URTMCE_PortOpen,     URTMCE_PortClose,   URTMCE_CharPut,       URTMCE_StringPut,
    URTMCE_BufferWrite,  URTMCE_CharGet,     URTMCE_BufferRead,    URTMCE_RxCountGet,
    URTMCE_TxCountGet,   URTMCE_RxFlush,     URTMCE_TxFlush,       URTMCE_BreakControl,
    URTMCE_ModemControl, URTMCE_PortControl, URTMCE_StatisticsGet, URTMCE_StatisticsClear,
    URTMCE_BaudRateSet,  URTMCE_BaudRateGet,
};

// Port ranges, tested in this order; the back ends check their own ids
// inside the range.
struct UrtPortRange {
    u32 first;
    u32 last;
    const UrtBackEnd* back_end;
};

// clang-format off
constexpr UrtPortRange URTAPI_PORTS[] = {
    {100, 0xFFFFFFFFu, &URTAPI_HOST_COM},
    {0,   49,          &URTAPI_CPU},
    {50,  99,          &URTAPI_BOARD},
};
// clang-format on

// The port id with the console bit cleared, as the back ends take it.
u32 URTAPI_Id(u32 port) {
    return port & ~URT_CONSOLE_BIT;
}

// The back end of a port, the console bit ignored.
const UrtBackEnd* URTAPI_BackEnd(u32 port) {
    const u32 id = URTAPI_Id(port);
    for (const UrtPortRange& range : URTAPI_PORTS) {
        if (id >= range.first && id <= range.last) {
            return range.back_end;
        }
    }
    return &URTAPI_BOARD; // not reached: the ranges cover every id
}

// The console port's operations for an id with bit 15, else its back end.
const UrtBackEnd* URTAPI_Server(u32 port) {
    return (port & URT_CONSOLE_BIT) != 0 ? &URTAPI_CONSOLE : URTAPI_BackEnd(port);
}

u32 URTAPI_BufferSize(u32 size) {
    return size == 0 ? URT_DEFAULT_BUFFER_SIZE : size;
}

} // namespace

u16 URT_PortOpen(u32 port, u32 baud, u32 mode, u32 tx_size, u32 rx_size) {
    return URTAPI_Server(port)->PortOpen(URTAPI_Id(port), baud, mode, URTAPI_BufferSize(tx_size),
                                         URTAPI_BufferSize(rx_size));
}

u16 URT_PortClose(u32 port) {
    return URTAPI_Server(port)->PortClose(URTAPI_Id(port));
}

u16 URT_CharPut(u32 port, char c) {
    return URTAPI_Server(port)->CharPut(URTAPI_Id(port), c);
}

u16 URT_StringPut(u32 port, const char* text) {
    return URTAPI_Server(port)->StringPut(URTAPI_Id(port), text);
}

u16 URT_BufferWrite(u32 port, const u8* buffer, u32 length, u32* count) {
    return URTAPI_Server(port)->BufferWrite(URTAPI_Id(port), buffer, length, count);
}

u16 URT_CharGet(u32 port, char* c) {
    return URTAPI_Server(port)->CharGet(URTAPI_Id(port), c);
}

u16 URT_BufferRead(u32 port, u8* buffer, u32 length, u32* count) {
    return URTAPI_Server(port)->BufferRead(URTAPI_Id(port), buffer, length, count);
}

u16 URT_RxCountGet(u32 port, u32* count) {
    return URTAPI_Server(port)->RxCountGet(URTAPI_Id(port), count);
}

u16 URT_TxCountGet(u32 port, u32* count) {
    return URTAPI_Server(port)->TxCountGet(URTAPI_Id(port), count);
}

u16 URT_RxFlush(u32 port) {
    return URTAPI_Server(port)->RxFlush(URTAPI_Id(port));
}

u16 URT_TxFlush(u32 port) {
    return URTAPI_Server(port)->TxFlush(URTAPI_Id(port));
}

u16 URT_BreakControl(u32 port, u32 kind, u8* flag) {
    return URTAPI_Server(port)->BreakControl(URTAPI_Id(port), kind, flag);
}

u16 URT_ModemControl(u32 port, u32 set, u32 clear, u16* status) {
    return URTAPI_Server(port)->ModemControl(URTAPI_Id(port), set, clear, status);
}

u16 URT_PortControl(u32 port, u32 kind, u32 count, void* arg1, void* arg2,
                    UrtControlFunction function) {
    return URTAPI_Server(port)->PortControl(URTAPI_Id(port), kind, count, arg1, arg2, function);
}

u16 URT_StatisticsGet(u32 port, UrtPortStatistics* statistics) {
    return URTAPI_Server(port)->StatisticsGet(URTAPI_Id(port), statistics);
}

u16 URT_StatisticsClear(u32 port) {
    return URTAPI_Server(port)->StatisticsClear(URTAPI_Id(port));
}

u16 URT_BaudRateSet(u32 port, u32 baud) {
    return URTAPI_BackEnd(port)->BaudRateSet(URTAPI_Id(port), baud);
}

u16 URT_BaudRateGet(u32 port, u32* baud) {
    return URTAPI_BackEnd(port)->BaudRateGet(URTAPI_Id(port), baud);
}
