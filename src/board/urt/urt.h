// URT: the serial port layer (subsystem id 32).
//
// One interface to every serial port of the controller. A port is named by a
// UrtPortId, carried in a 32-bit argument:
//   bit 15 set     the maintenance console port, served on the host console
//                  (the system uses URT_CONSOLE_PORT, 0x8033)
//   below 50       the CPU serial port (only 1 exists)
//   50 to 99       a board UART channel (only 50 to 53 exist)
//   100 and above  a host COM channel (only 100 to 109 exist)
// Every operation clears bit 15 before it picks a back end, so the baud-rate
// operations, which have no console branch, reach board channel 51 for the
// console port. Every operation returns a u16 status: 0 or one of the codes
// below.
#pragma once

#include "host/types.h"

using UrtPortId = u16;

inline constexpr UrtPortId URT_CONSOLE_PORT = 0x8033;
inline constexpr u32 URT_CONSOLE_BIT = 0x8000;

inline constexpr u16 URT_SUBSYSTEM_ID = 32;

// Error codes of group 32.
inline constexpr u16 URT_INVALID_PORT = 36200;   // no such port
inline constexpr u16 URT_NOT_OPEN = 36201;       // the port is not open
inline constexpr u16 URT_PIPE_FAILED = 36202;    // buffer full (TX) or empty (RX)
inline constexpr u16 URT_ILLEGAL_OPTION = 36203; // kind or option not supported
inline constexpr u16 URT_UART_DISABLED = 36204;  // the back end cannot open the port

// Mode of URT_PortOpen: bit 31 set selects polled transmit, anything else
// interrupt-driven transmit.
inline constexpr u32 URT_MODE_POLLED = 0x80000000u;
// A buffer size of 0 at open means this many bytes.
inline constexpr u32 URT_DEFAULT_BUFFER_SIZE = 1024;

// Kinds of URT_PortControl.
enum UrtPortControlType : u32 {
    URT_RX_COUNT_CALLBACK = 1, // callback(arg1, arg2) each time `count` more characters were stored
    URT_TX_COUNT_CALLBACK = 2, // callback(arg1, arg2) each time `count` more characters went out
    URT_MODEM_CALLBACK = 3,    // callback(arg1, arg2) on each modem-status interrupt
    URT_BREAK_CALLBACK = 4,    // callback(arg1, arg2) when a break is received
    URT_RX_CHAR_HOOK = 5,      // hook(pointer to the character, arg2) instead of the buffer
    URT_TX_READY_HOOK = 6,     // hook(arg2) whenever the transmitter can take a character;
                               // the back end writes its UrtTxStart into *(UrtTxStart*)arg1
};

// Kinds of URT_BreakControl.
inline constexpr u32 URT_BREAK_START = 1;
inline constexpr u32 URT_BREAK_STOP = 2;
inline constexpr u32 URT_BREAK_RECEIVED = 3; // read and clear "break received"

// Function forms of URT_PortControl. The control takes one generic function
// pointer; the back end calls it in the form of the kind it was installed as.
using UrtControlFunction = void (*)();
using UrtCallback = void (*)(void* arg1, void* arg2);  // kinds 1 to 4
using UrtRxHook = void (*)(u8* character, void* arg2); // kind 5
using UrtTxHook = void (*)(void* arg2);                // kind 6

// Transmit start handed out for kind 6: a word below 256 is a character to
// send; bit 15 set stops the transmitter-empty interrupt; bit 14 set sends
// the low byte; any other word of 256 or more does nothing.
using UrtTxStart = void (*)(u16 word);
inline constexpr u16 URT_TX_STOP = 0x8000;
inline constexpr u16 URT_TX_SEND = 0x4000;

// Counters of one port, in this order.
struct UrtPortStatistics {
    u32 tx_characters;
    u32 rx_characters;
    u32 tx_interrupts;
    u32 rx_interrupts;
    u32 handshake_changes; // modem status changes
    u32 error_interrupts;  // line status interrupts
    u32 rx_errors;
    u32 port_opens;
    u32 port_closes;
    u32 tx_overflows; // a character waited for, or was refused by, a full transmit buffer
    u32 rx_overflows; // a received character was dropped: the receive buffer was full
};

// ---- Start-up ----------------------------------------------------------------------------------
// First stage: console counters, back ends, error group 32, registry record.
void URT_Initialize();
// Second stage ("URTs"): registers the "urt" console commands.
void URT_LateInitialize();

// ---- Ports -------------------------------------------------------------------------------------
u16 URT_PortOpen(u32 port, u32 baud, u32 mode, u32 tx_size, u32 rx_size);
u16 URT_PortClose(u32 port);
u16 URT_CharPut(u32 port, char c);
u16 URT_StringPut(u32 port, const char* text);
u16 URT_BufferWrite(u32 port, const u8* buffer, u32 length, u32* count);
// Console port: 36202 when no character is waiting; never waits.
u16 URT_CharGet(u32 port, char* c);
// Console port: waits until `length` characters have been taken.
u16 URT_BufferRead(u32 port, u8* buffer, u32 length, u32* count);
u16 URT_RxCountGet(u32 port, u32* count); // characters waiting to be read
u16 URT_TxCountGet(u32 port, u32* count); // characters not yet sent
u16 URT_RxFlush(u32 port);
u16 URT_TxFlush(u32 port);
// flag: written by kind 3 only; may be null.
u16 URT_BreakControl(u32 port, u32 kind, u8* flag);
// Lines DTR (bit 0) and RTS (bit 1); status may be null.
u16 URT_ModemControl(u32 port, u32 set, u32 clear, u16* status);
// arg1 is the out slot (UrtTxStart*) for kind 6. A null function removes the kind.
u16 URT_PortControl(u32 port, u32 kind, u32 count, void* arg1, void* arg2,
                    UrtControlFunction function);
u16 URT_StatisticsGet(u32 port, UrtPortStatistics* statistics);
u16 URT_StatisticsClear(u32 port);
// Baud rate 0 (and a rate the port's divisor cannot hold) is refused with 36203;
// a port whose divisor was never set reports 0.
u16 URT_BaudRateSet(u32 port, u32 baud);
u16 URT_BaudRateGet(u32 port, u32* baud);

// ---- Console -----------------------------------------------------------------------------------
// Registers the block of "urt" command records with the command tree.
void URTMOP_Initialize();
