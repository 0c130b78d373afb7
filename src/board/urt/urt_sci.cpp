// The CPU's own serial port (the SCI of its queued serial module): port 1;
// every other id below 50 has no port. Its buffers are data pipes, its
// interrupt routine sits on vector 64, and it supports port-control kinds
// 1, 2, 5 and 6. The task and the interrupt routine share the two pipes;
// the pipes' own operations are their only protection.

#include <cstring>

#include "board/urt/urt.h"
#include "board/urt/urt_private.h"
#include "framework/utl/utl.h"
#include "host/board.h"
#include "host/kernel.h"

namespace {

constexpr u32 URTSCI_PORT = 1;
constexpr INT URTSCI_VECTOR = 64;
constexpr u32 URTSCI_CLOCK = 20000000;
constexpr u32 URTSCI_DIVISOR_MAX = 0x1FFF;           // SCBR, the low 13 bits of SCCR0
constexpr u32 URTSCI_RATE_CLOCK = URTSCI_CLOCK / 32; // baud = this / SCCR0
// Waits for the transmitter or a full pipe poll once a tick and give up
// after this many ticks without progress.
constexpr u32 URTSCI_WAIT_TICKS = 100;

// Registers in the queued serial module.
constexpr u32 URTSCI_SCCR0 = 0x08;
constexpr u32 URTSCI_SCCR1 = 0x0A;
constexpr u32 URTSCI_SCSR = 0x0C;
constexpr u32 URTSCI_SCDR = 0x0E;

constexpr u16 URTSCI_RIE = 0x0020;
constexpr u16 URTSCI_TIE = 0x0080;
constexpr u16 URTSCI_SCCR1_OPEN = 0x100C;  // TE, RE, ILT
constexpr u16 URTSCI_SCCR1_CLOSE = 0xFF53; // clears TIE, RIE, TE and RE
constexpr u16 URTSCI_ERRORS = 0x000E;      // framing, noise, overrun
constexpr u16 URTSCI_RDRF = 0x0040;
constexpr u16 URTSCI_TDRE = 0x0100;

// Flags of the port (bits 3, 8 and 9 are cleared with the others and never set).
constexpr u32 URTSCI_OPEN = 0x001;
constexpr u32 URTSCI_TX_RUNNING = 0x002;
constexpr u32 URTSCI_POLLED = 0x004;
constexpr u32 URTSCI_RX_HOOK = 0x010;
constexpr u32 URTSCI_RX_COUNT = 0x020;
constexpr u32 URTSCI_TX_COUNT = 0x040;
constexpr u32 URTSCI_TX_HOOK = 0x080;
constexpr u32 URTSCI_ALL_FLAGS = 0x3FF;
constexpr u32 URTSCI_OPEN_CLEARS = 0x3FA; // bits 1 and 3 to 9

// The flag of each port-control kind, 1 to 6 (0: not supported here).
constexpr u32 URTSCI_KIND_FLAGS[] = {
    URTSCI_RX_COUNT, //
    URTSCI_TX_COUNT, //
    0,               //
    0,               //
    URTSCI_RX_HOOK,  //
    URTSCI_TX_HOOK,  //
};

struct UrtSciPort {
    u32 flags;
    UtlPipe* tx; // interrupt-driven mode only
    UtlPipe* rx;
    UrtControl controls[6]; // kinds 1 to 6, each in a slot of its own
    UrtPortStatistics statistics;
};

UrtSciPort g_port;

u16 URTSCI_Read(u32 reg) {
    return HOST_BoardRead16(HostBoardBlock::Qsm, reg);
}

void URTSCI_Write(u32 reg, u16 value) {
    HOST_BoardWrite16(HostBoardBlock::Qsm, reg, value);
}

void URTSCI_Control(u16 set, u16 clear) {
    URTSCI_Write(URTSCI_SCCR1, static_cast<u16>((URTSCI_Read(URTSCI_SCCR1) & ~clear) | set));
}

// 36200 for an id other than 1, 36201 while the port is not open, else 0.
u16 URTSCI_Check(u32 port) {
    if (port != URTSCI_PORT) {
        return URT_INVALID_PORT;
    }
    return (g_port.flags & URTSCI_OPEN) != 0 ? 0 : URT_NOT_OPEN;
}

// The divisor of a baud rate, 20 MHz / (32 x baud) rounded; 0 when the
// register cannot hold it: baud 0, or a rate so high or so low that the
// divisor falls outside 1 to 0x1FFF.
u32 URTSCI_Divisor(u32 baud) {
    if (baud == 0) {
        return 0;
    }
    const u32 divisor = (((URTSCI_CLOCK / baud) >> 4) + 1) >> 1;
    return divisor <= URTSCI_DIVISOR_MAX ? divisor : 0;
}

void URTSCI_CountSet(u32* count, u32 value) {
    if (count != nullptr) {
        *count = value;
    }
}

bool URTSCI_Installed(u32 flag) {
    return (g_port.flags & flag) != 0;
}

// Polled transmit: waits, a tick at a time, for the data register to empty.
u16 URTSCI_PolledPut(u8 c) {
    for (u32 waited = 0; (URTSCI_Read(URTSCI_SCSR) & URTSCI_TDRE) == 0; ++waited) {
        if (waited == URTSCI_WAIT_TICKS) {
            return URT_PIPE_FAILED;
        }
        NU_Sleep(1);
    }
    URTSCI_Write(URTSCI_SCDR, c);
    ++g_port.statistics.tx_characters;
    return 0;
}

// Interrupt-driven transmit: puts as much as the pipe takes and starts the
// transmitter; on a full pipe counts an overflow, sleeps a tick and goes on
// with the rest. Answers 0 or the pipe's own code (36202 after 100 ticks
// without progress); *taken tells how many bytes went in.
u16 URTSCI_PipePut(const u8* data, u32 length, u32* taken) {
    *taken = 0;
    for (u32 waited = 0; *taken < length;) {
        u32 written = 0;
        const u16 status = UTL_PipeWrite(g_port.tx, data + *taken, length - *taken, &written);
        *taken += written;
        if (written > 0 && !URTSCI_Installed(URTSCI_TX_RUNNING)) {
            URTSCI_Control(URTSCI_TIE, 0);
        }
        if (status == 0) {
            break;
        }
        if (status != UTL_PIPE_FULL) {
            return status;
        }
        ++g_port.statistics.tx_overflows;
        waited = written > 0 ? 0 : waited + 1; // the bound counts ticks without progress
        if (waited > URTSCI_WAIT_TICKS) {
            return URT_PIPE_FAILED;
        }
        NU_Sleep(1);
    }
    return 0;
}

u16 URTSCI_Put(const u8* data, u32 length, u32* taken) {
    if (!URTSCI_Installed(URTSCI_POLLED)) {
        return URTSCI_PipePut(data, length, taken);
    }
    for (*taken = 0; *taken < length; ++*taken) {
        const u16 status = URTSCI_PolledPut(data[*taken]);
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

// ---- Interrupt routine ----

void URTSCI_Received(u8 c) {
    if (URTSCI_Installed(URTSCI_RX_HOOK)) {
        ++g_port.statistics.rx_characters;
        const UrtControl& hook = g_port.controls[URT_RX_CHAR_HOOK - 1];
        reinterpret_cast<UrtRxHook>(hook.function)(&c, hook.arg2);
        return;
    }
    u32 written = 0;
    if (UTL_PipeWrite(g_port.rx, &c, 1, &written) != 0 || written == 0) {
        ++g_port.statistics.rx_overflows;
        return;
    }
    ++g_port.statistics.rx_characters;
    if (URTSCI_Installed(URTSCI_RX_COUNT)) {
        URT_ControlCount(&g_port.controls[URT_RX_COUNT_CALLBACK - 1], 1);
    }
}

void URTSCI_Receive() {
    u16 scsr = URTSCI_Read(URTSCI_SCSR);
    if ((scsr & URTSCI_RDRF) == 0) {
        return;
    }
    ++g_port.statistics.rx_interrupts;
    if ((scsr & URTSCI_ERRORS) != 0) {
        ++g_port.statistics.rx_errors; // the character is still used
    }
    URTSCI_Received(static_cast<u8>(URTSCI_Read(URTSCI_SCDR)));
    // The hook takes every character that follows at once.
    while (URTSCI_Installed(URTSCI_RX_HOOK) &&
           ((scsr = URTSCI_Read(URTSCI_SCSR)) & URTSCI_RDRF) != 0) {
        URTSCI_Received(static_cast<u8>(URTSCI_Read(URTSCI_SCDR)));
    }
}

void URTSCI_Transmit() {
    if ((URTSCI_Read(URTSCI_SCCR1) & URTSCI_TIE) == 0 ||
        (URTSCI_Read(URTSCI_SCSR) & URTSCI_TDRE) == 0) {
        return;
    }
    ++g_port.statistics.tx_interrupts;
    if (URTSCI_Installed(URTSCI_TX_HOOK)) {
        const UrtControl& hook = g_port.controls[URT_TX_READY_HOOK - 1];
        reinterpret_cast<UrtTxHook>(hook.function)(hook.arg2);
        return;
    }
    u8 c = 0;
    u32 read = 0;
    UTL_PipeRead(g_port.tx, &c, 1, &read);
    if (read == 0) {
        g_port.flags &= ~URTSCI_TX_RUNNING;
        URTSCI_Control(0, URTSCI_TIE);
        return;
    }
    URTSCI_Write(URTSCI_SCDR, c);
    g_port.flags |= URTSCI_TX_RUNNING;
    ++g_port.statistics.tx_characters;
    if (URTSCI_Installed(URTSCI_TX_COUNT)) {
        URT_ControlCount(&g_port.controls[URT_TX_COUNT_CALLBACK - 1], 1);
    }
}

void URTSCI_Lisr(INT) {
    URTSCI_Receive();
    URTSCI_Transmit();
}

// The transmit start handed out for the transmitter-ready hook.
void URTSCI_TxStart(u16 word) {
    if ((word & URT_TX_STOP) != 0) {
        URTSCI_Control(0, URTSCI_TIE);
        return;
    }
    if (word >= 0x100 && (word & URT_TX_SEND) == 0) {
        return;
    }
    URTSCI_Write(URTSCI_SCDR, static_cast<u8>(word));
    ++g_port.statistics.tx_characters;
    URTSCI_Control(URTSCI_TIE, 0);
}

} // namespace

void URTSCI_Initialize() {
    g_port.flags &= ~URTSCI_ALL_FLAGS;
    g_port.statistics = {};
    URTSCI_Control(0, URTSCI_RIE | URTSCI_TIE);
    NU_LISR previous = nullptr;
    NU_Register_LISR(URTSCI_VECTOR, URTSCI_Lisr, &previous);
}

u16 URTSCI_PortOpen(u32 port, u32 baud, u32 mode, u32 tx_size, u32 rx_size) {
    if (port != URTSCI_PORT) {
        return URT_INVALID_PORT;
    }
    const u32 divisor = URTSCI_Divisor(baud);
    if (divisor == 0) {
        return URT_ILLEGAL_OPTION;
    }
    const bool polled = (mode & URT_MODE_POLLED) != 0;
    g_port.flags = polled ? g_port.flags | URTSCI_POLLED : g_port.flags & ~URTSCI_POLLED;
    if (!URTSCI_Installed(URTSCI_OPEN)) {
        g_port.tx = nullptr;
        if (!polled) {
            const u16 status = UTL_PipeCreate(&g_port.tx, tx_size);
            if (status != 0) {
                return status;
            }
        }
        const u16 status = UTL_PipeCreate(&g_port.rx, rx_size);
        if (status != 0) {
            if (g_port.tx != nullptr) {
                UTL_PipeDelete(g_port.tx);
                g_port.tx = nullptr;
            }
            return status;
        }
    }
    URTSCI_Write(URTSCI_SCCR0, static_cast<u16>(divisor));
    URTSCI_Write(URTSCI_SCCR1, URTSCI_SCCR1_OPEN);
    g_port.flags |= URTSCI_OPEN;
    ++g_port.statistics.port_opens;
    URTSCI_Control(URTSCI_RIE, 0);
    g_port.flags &= ~URTSCI_OPEN_CLEARS;
    return 0;
}

// Closing the port while it is not open succeeds and does nothing.
u16 URTSCI_PortClose(u32 port) {
    const u16 check = URTSCI_Check(port);
    if (check != 0) {
        return check == URT_NOT_OPEN ? 0 : check;
    }
    URTSCI_Write(URTSCI_SCCR1, URTSCI_Read(URTSCI_SCCR1) & URTSCI_SCCR1_CLOSE);
    g_port.flags &= ~URTSCI_OPEN;
    u16 status = 0;
    if (!URTSCI_Installed(URTSCI_POLLED)) {
        status = UTL_PipeDelete(g_port.tx);
        g_port.tx = nullptr;
    }
    if (status == 0) {
        status = UTL_PipeDelete(g_port.rx);
        g_port.rx = nullptr;
    }
    if (status == 0) {
        ++g_port.statistics.port_closes;
    }
    g_port.flags &= ~URTSCI_OPEN_CLEARS;
    return status;
}

u16 URTSCI_CharPut(u32 port, char c) {
    const u16 status = URTSCI_Check(port);
    if (status != 0) {
        return status;
    }
    u32 taken = 0;
    const u8 byte = static_cast<u8>(c);
    return URTSCI_Put(&byte, 1, &taken) == 0 ? 0 : URT_PIPE_FAILED;
}

u16 URTSCI_StringPut(u32 port, const char* text) {
    u32 taken = 0;
    return URTSCI_BufferWrite(port, reinterpret_cast<const u8*>(text),
                              static_cast<u32>(std::strlen(text)), &taken);
}

u16 URTSCI_BufferWrite(u32 port, const u8* buffer, u32 length, u32* count) {
    URTSCI_CountSet(count, 0);
    const u16 status = URTSCI_Check(port);
    if (status != 0 || length == 0) {
        return status;
    }
    u32 taken = 0;
    const u16 put = URTSCI_Put(buffer, length, &taken);
    URTSCI_CountSet(count, taken);
    return put;
}

u16 URTSCI_CharGet(u32 port, char* c) {
    const u16 status = URTSCI_Check(port);
    if (status != 0) {
        return status;
    }
    u32 read = 0;
    UTL_PipeRead(g_port.rx, c, 1, &read);
    return read == 1 ? 0 : URT_PIPE_FAILED;
}

// A read that ran the pipe empty before `length` bytes gives 36202 with the
// bytes it did take.
u16 URTSCI_BufferRead(u32 port, u8* buffer, u32 length, u32* count) {
    URTSCI_CountSet(count, 0);
    const u16 status = URTSCI_Check(port);
    if (status != 0) {
        return status;
    }
    u32 read = 0;
    const u16 piped = UTL_PipeRead(g_port.rx, buffer, length, &read);
    URTSCI_CountSet(count, read);
    return piped == 0 ? 0 : URT_PIPE_FAILED;
}

// The count queries answer 36200 for a port that is not open.
u16 URTSCI_RxCountGet(u32 port, u32* count) {
    URTSCI_CountSet(count, 0);
    u32 held = 0;
    if (URTSCI_Check(port) != 0 || UTL_PipeCountGet(g_port.rx, &held) != 0) {
        return URT_INVALID_PORT;
    }
    URTSCI_CountSet(count, held);
    return 0;
}

u16 URTSCI_TxCountGet(u32 port, u32* count) {
    URTSCI_CountSet(count, 0);
    if (URTSCI_Check(port) != 0) {
        return URT_INVALID_PORT;
    }
    u32 held = 0;
    if (!URTSCI_Installed(URTSCI_POLLED) && UTL_PipeCountGet(g_port.tx, &held) != 0) {
        return URT_INVALID_PORT;
    }
    URTSCI_CountSet(count, held);
    return 0;
}

u16 URTSCI_RxFlush(u32 port) {
    const u16 status = URTSCI_Check(port);
    if (status != 0) {
        return status;
    }
    return UTL_PipeReset(g_port.rx) == 0 ? 0 : URT_INVALID_PORT;
}

u16 URTSCI_TxFlush(u32 port) {
    const u16 status = URTSCI_Check(port);
    if (status != 0 || URTSCI_Installed(URTSCI_POLLED)) {
        return status;
    }
    return UTL_PipeReset(g_port.tx) == 0 ? 0 : URT_INVALID_PORT;
}

// The port has no break support.
u16 URTSCI_BreakControl(u32 port, u32, u8*) {
    return port != URTSCI_PORT ? URT_INVALID_PORT : URT_ILLEGAL_OPTION;
}

// The port has no modem lines.
u16 URTSCI_ModemControl(u32, u32, u32, u16*) {
    return URT_INVALID_PORT;
}

u16 URTSCI_PortControl(u32 port, u32 kind, u32 count, void* arg1, void* arg2,
                       UrtControlFunction function) {
    const u16 status = URTSCI_Check(port);
    if (status != 0) {
        return status;
    }
    if (kind < URT_RX_COUNT_CALLBACK || kind > URT_TX_READY_HOOK ||
        URTSCI_KIND_FLAGS[kind - 1] == 0) {
        return URT_ILLEGAL_OPTION;
    }
    const u32 flag = URTSCI_KIND_FLAGS[kind - 1];
    if (function == nullptr) {
        g_port.flags &= ~flag;
        return 0;
    }
    g_port.controls[kind - 1] = {count, count, arg1, arg2, function};
    if (kind == URT_TX_READY_HOOK && arg1 != nullptr) {
        *static_cast<UrtTxStart*>(arg1) = URTSCI_TxStart;
    }
    g_port.flags |= flag;
    return 0;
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
    URTSCI_Write(URTSCI_SCCR0, static_cast<u16>(divisor));
    return 0;
}

// A divisor register that was never programmed reports baud rate 0.
u16 URTSCI_BaudRateGet(u32 port, u32* baud) {
    if (port != URTSCI_PORT) {
        return URT_INVALID_PORT;
    }
    const u16 sccr0 = URTSCI_Read(URTSCI_SCCR0);
    *baud = sccr0 == 0 ? 0 : URTSCI_RATE_CLOCK / sccr0;
    return 0;
}
