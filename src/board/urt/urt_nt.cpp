// Host COM channels: ports 100 to 109 on the host's serial devices. The
// device of a port is named on the command line ("-serial100=/dev/ttyS0");
// a port without one does not open.
//
// This back end moves bytes only: it keeps no rings of its own, calls no
// callbacks and hands out no transmit start. A write waits until the device
// has sent every byte, giving the CPU up meanwhile, so what it reports as
// sent is on the line; a close lets the output drain the same way and drops
// only unread input. Reads take what the device holds and never wait. Each
// open device has a receive thread that watches for breaks; a break reaches
// the firmware as an interrupt, whose routine sets the port's break-received
// flag.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/urt/urt.h"
#include "board/urt/urt_private.h"
#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "host/process.h"
#include "host/serial.h"

namespace {

constexpr u32 URTNT_FIRST_PORT = 100;
constexpr u32 URTNT_CHANNELS = 10;
constexpr u16 URTNT_OPEN_MARK = 0x12A6;
constexpr VbsMsgId URTNT_EXPERT = VBS_EXPERT | URT_SUBSYSTEM_ID;
constexpr VbsMsgId URTNT_DEBUG = VBS_DEBUG | URT_SUBSYSTEM_ID;

// Device names by device index; index 3 is never selected.
constexpr const char* URTNT_DEVICE_NAMES[] = {"", "COM1", "COM2", "COM3"};

// The arguments of the last port-control call.
struct UrtNtControl {
    u32 kind;
    u32 count;
    UrtControlFunction function;
    void* arg1;
    void* arg2;
};

struct UrtNtChannel {
    u16 open_mark; // URTNT_OPEN_MARK while open
    u8 polled;     // opened with polled transmit (reported only)
    UrtNtControl control;
    u32 tx_at_open; // the two character counters as they stood at the last open
    u32 rx_at_open;
    UrtPortStatistics statistics;
    u32 device_index;
    HostSerial* handle;
    u8 break_received; // set by the break interrupt; changed with interrupts off
};

UrtNtChannel g_channels[URTNT_CHANNELS];

UrtNtChannel* URTNT_Channel(u32 port) {
    if (port < URTNT_FIRST_PORT || port >= URTNT_FIRST_PORT + URTNT_CHANNELS) {
        return nullptr;
    }
    return &g_channels[port - URTNT_FIRST_PORT];
}

// 0 with the channel of an open port; else 36200 or 36201.
u16 URTNT_OpenChannel(u32 port, UrtNtChannel** channel) {
    *channel = URTNT_Channel(port);
    if (*channel == nullptr) {
        return URT_INVALID_PORT;
    }
    return (*channel)->open_mark == URTNT_OPEN_MARK ? 0 : URT_NOT_OPEN;
}

void URTNT_CountSet(u32* count, u32 value) {
    if (count != nullptr) {
        *count = value;
    }
}

// Runs on the receive thread of a device after each break.
void URTNT_BreakNotice(void*, bool brk) {
    if (brk) {
        HOST_InterruptRaise(HOST_SERIAL_BREAK_VECTOR);
    }
}

void URTNT_BreakLisr(INT) {
    for (UrtNtChannel& channel : g_channels) {
        if (channel.open_mark == URTNT_OPEN_MARK && HOST_SerialBreaksTake(channel.handle) > 0) {
            channel.break_received = 1;
        }
    }
}

// Writes to the device, giving the CPU up while it waits; 36202 when the
// device refused (its peer has gone).
u16 URTNT_Write(UrtNtChannel* channel, const u8* data, u32 length) {
    HostSerial* handle = channel->handle;
    const int error = HOST_BlockingCall([&] { return HOST_SerialWrite(handle, data, length); });
    return error == 0 ? 0 : URT_PIPE_FAILED;
}

// The rate at the device: 36203 for a rate it has no setting for.
u16 URTNT_BaudApply(UrtNtChannel* channel, u32 baud) {
    const int error = HOST_SerialBaudSet(channel->handle, baud);
    if (error == EINVAL) {
        return URT_ILLEGAL_OPTION;
    }
    if (error != 0) {
        URTNT_Fatal(__LINE__, error);
    }
    return 0;
}

} // namespace

// A host call failed where it cannot: tells what and where, and ends the
// process.
void URTNT_Fatal(u32 line, int error) {
    char text[128];
    std::snprintf(text, sizeof text, "Fatal Error: File=%s Line=%u Error=%u\n", "Src\\URTNT",
                  static_cast<unsigned>(line), static_cast<unsigned>(error));
    std::fputs(text, stderr);
    HOST_MessageBox("Ack! Fatal NT Error!", text);
    const char* details = std::strerror(error);
    HOST_MessageBox("Fatal Error Details", details);
    std::fputs(details, stderr);
    std::fputs("\n", stderr);
    HOST_ProcessExit(HOST_EXIT_FATAL);
}

void URTNT_Init() {
    for (UrtNtChannel& channel : g_channels) {
        channel = {};
        channel.control.count = 0xFFFFFFFFu;
    }
    g_channels[0].device_index = 1;
    g_channels[1].device_index = 2;
    NU_LISR previous = nullptr;
    NU_Register_LISR(HOST_SERIAL_BREAK_VECTOR, URTNT_BreakLisr, &previous);
}

u16 URTNT_PortOpen(u32 port, u32 baud, u32 mode, u32 tx_size, u32 rx_size) {
    UrtNtChannel* channel = URTNT_Channel(port);
    if (channel == nullptr) {
        return URT_INVALID_PORT;
    }
    const u32 number = port - URTNT_FIRST_PORT;
    if (channel->open_mark == URTNT_OPEN_MARK) {
        MON_Printf("Port %u already open\n", static_cast<unsigned>(number));
        return URT_INVALID_PORT;
    }
    channel->polled = (mode & URT_MODE_POLLED) != 0 ? 1 : 0;
    VBS_Printf(URTNT_EXPERT,
               channel->polled != 0 ? "NT channel %d using polled transmit.\n"
                                    : "NT channel %d using interrupt driven transmit.\n",
               static_cast<int>(number));
    const char* path = HOST_SerialPathOption(port);
    VBS_Printf(URTNT_DEBUG, "Channel %d port = %d, NT channel filename = %s\n",
               static_cast<int>(number), static_cast<int>(channel->device_index),
               path != nullptr ? path : URTNT_DEVICE_NAMES[channel->device_index]);
    if (path == nullptr) {
        return URT_INVALID_PORT; // no device for this port
    }
    (void)tx_size; // the host sizes the device's output queue itself
    int error = 0;
    HostSerial* handle = HOST_SerialOpen(path, rx_size, &error);
    if (handle == nullptr) {
        // No such device, or not a terminal: the code alone would not say
        // which device was tried nor why it failed.
        MON_Printf("Cannot open %s for port %u: %s\n", path, static_cast<unsigned>(port),
                   std::strerror(error));
        return URT_UART_DISABLED;
    }
    channel->handle = handle;
    const u16 status = URTNT_BaudApply(channel, baud);
    if (status != 0) {
        HOST_SerialClose(handle);
        channel->handle = nullptr;
        return status;
    }
    HOST_SerialPurge(handle, true, true);
    HOST_SerialBreakSend(handle, false);
    HOST_SerialNotice(handle, URTNT_BreakNotice, nullptr);
    channel->break_received = 0;
    channel->tx_at_open = channel->statistics.tx_characters;
    channel->rx_at_open = channel->statistics.rx_characters;
    ++channel->statistics.port_opens;
    channel->open_mark = URTNT_OPEN_MARK;
    return 0;
}

u16 URTNT_PortClose(u32 port) {
    UrtNtChannel* channel = nullptr;
    const u16 status = URTNT_OpenChannel(port, &channel);
    if (status != 0) {
        return status;
    }
    // The port counts as closed from here: the device is this call's alone
    // while its output drains (a peer that has gone drains nothing), and the
    // close goes on whatever the drain answered.
    channel->open_mark = 0;
    HostSerial* handle = channel->handle;
    channel->handle = nullptr;
    HOST_BlockingCall([handle] { return HOST_SerialDrain(handle); });
    HOST_SerialPurge(handle, true, false);
    HOST_SerialClose(handle);
    ++channel->statistics.port_closes;
    return 0;
}

u16 URTNT_CharPut(u32 port, char c) {
    UrtNtChannel* channel = nullptr;
    u16 status = URTNT_OpenChannel(port, &channel);
    if (status == 0) {
        const u8 byte = static_cast<u8>(c);
        status = URTNT_Write(channel, &byte, 1);
    }
    if (status == 0) {
        ++channel->statistics.tx_characters;
    }
    return status;
}

u16 URTNT_StringPut(u32 port, const char* text) {
    u16 status = URTNT_Channel(port) == nullptr ? URT_INVALID_PORT : 0;
    for (; status == 0 && *text != '\0'; ++text) {
        status = URTNT_CharPut(port, *text);
    }
    return status;
}

u16 URTNT_BufferWrite(u32 port, const u8* buffer, u32 length, u32* count) {
    URTNT_CountSet(count, 0);
    UrtNtChannel* channel = nullptr;
    u16 status = URTNT_OpenChannel(port, &channel);
    if (status == 0) {
        status = URTNT_Write(channel, buffer, length);
    }
    if (status == 0) {
        URTNT_CountSet(count, length);
        channel->statistics.tx_characters += length & 0xFFFFu;
    }
    return status;
}

u16 URTNT_CharGet(u32 port, char* c) {
    UrtNtChannel* channel = nullptr;
    const u16 status = URTNT_OpenChannel(port, &channel);
    if (status != 0) {
        return status;
    }
    *c = static_cast<char>(0xFF);
    u8 byte = 0;
    if (HOST_SerialRead(channel->handle, &byte, 1) == 0) {
        return URT_PIPE_FAILED;
    }
    *c = static_cast<char>(byte);
    ++channel->statistics.rx_characters;
    return 0;
}

// Takes what is waiting, up to `length`; nothing waiting is no failure.
u16 URTNT_BufferRead(u32 port, u8* buffer, u32 length, u32* count) {
    URTNT_CountSet(count, 0);
    UrtNtChannel* channel = nullptr;
    const u16 status = URTNT_OpenChannel(port, &channel);
    if (status != 0) {
        return status;
    }
    const u32 read = HOST_SerialRead(channel->handle, buffer, length);
    URTNT_CountSet(count, read);
    channel->statistics.rx_characters += read;
    return 0;
}

u16 URTNT_RxCountGet(u32 port, u32* count) {
    UrtNtChannel* channel = nullptr;
    const u16 status = URTNT_OpenChannel(port, &channel);
    URTNT_CountSet(count, status == 0 ? HOST_SerialAvailable(channel->handle) : 0);
    return status;
}

u16 URTNT_TxCountGet(u32 port, u32* count) {
    UrtNtChannel* channel = nullptr;
    const u16 status = URTNT_OpenChannel(port, &channel);
    URTNT_CountSet(count, status == 0 ? HOST_SerialOutputPending(channel->handle) : 0);
    return status;
}

u16 URTNT_RxFlush(u32 port) {
    UrtNtChannel* channel = nullptr;
    const u16 status = URTNT_OpenChannel(port, &channel);
    if (status == 0) {
        HOST_SerialPurge(channel->handle, true, false);
    }
    return status;
}

u16 URTNT_TxFlush(u32 port) {
    UrtNtChannel* channel = nullptr;
    const u16 status = URTNT_OpenChannel(port, &channel);
    if (status == 0) {
        HOST_SerialPurge(channel->handle, false, true);
    }
    return status;
}

u16 URTNT_BreakControl(u32 port, u32 kind, u8* flag) {
    UrtNtChannel* channel = nullptr;
    const u16 status = URTNT_OpenChannel(port, &channel);
    if (status != 0) {
        return status;
    }
    switch (kind) {
    case URT_BREAK_START:
    case URT_BREAK_STOP:
        HOST_SerialBreakSend(channel->handle, kind == URT_BREAK_START);
        return 0;
    case URT_BREAK_RECEIVED: {
        const INT level = NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
        if (flag != nullptr) {
            *flag = channel->break_received;
        }
        channel->break_received = 0;
        NU_Control_Interrupts(level);
        return 0;
    }
    default:
        return URT_ILLEGAL_OPTION;
    }
}

// The device's modem lines are left alone.
u16 URTNT_ModemControl(u32 port, u32, u32, u16* lines) {
    UrtNtChannel* channel = nullptr;
    const u16 status = URTNT_OpenChannel(port, &channel);
    if (status == 0 && lines != nullptr) {
        *lines = 0;
    }
    return status;
}

// Keeps the arguments; nothing is ever called and no transmit start is
// handed out.
u16 URTNT_PortControl(u32 port, u32 kind, u32 count, void* arg1, void* arg2,
                      UrtControlFunction function) {
    UrtNtChannel* channel = nullptr;
    const u16 status = URTNT_OpenChannel(port, &channel);
    if (status == 0) {
        channel->control = {kind, count, function, arg1, arg2};
    }
    return status;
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

// The baud-rate operations need an open device: 36201 otherwise.
u16 URTNT_BaudRateSet(u32 port, u32 baud) {
    UrtNtChannel* channel = nullptr;
    const u16 status = URTNT_OpenChannel(port, &channel);
    return status != 0 ? status : URTNT_BaudApply(channel, baud);
}

u16 URTNT_BaudRateGet(u32 port, u32* baud) {
    UrtNtChannel* channel = nullptr;
    const u16 status = URTNT_OpenChannel(port, &channel);
    if (status == 0) {
        *baud = HOST_SerialBaudGet(channel->handle);
    }
    return status;
}
