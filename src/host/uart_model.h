// The board's serial devices in the host port: the four 16550-style UART
// channels of the "ace" block and the CPU's serial port (the SCI of the QSM).
//
// Plain memory would never set a status bit or raise an interrupt, so these
// registers are served by this model. The register model hands it every
// access to a channel's eight byte registers and to the SCI's four words.
//
// 16550 channel: DLL/DLM behind LCR bit 7; a 16-byte receive FIFO with the
// line-status bits of each character (the line status interrupt is pending
// until LSR was read with that character at the head); IIR from IER and the
// pending sources in the 16550's order (line status, receive data,
// transmitter empty, modem status); the interrupt line needs MCR OUT2.
// A byte written to THR goes out at once (LSR bits 5 and 6 stay set); the
// transmitter-empty interrupt follows at the model's next step, or at once
// when IER bit 1 is switched on. Vector 26 + channel.
//
// SCI: SCCR0, SCCR1 (TE, RE, RIE, TIE), SCSR (TDRE, RDRF, error bits of the
// character in the data register), SCDR. TDRE clears on a write to SCDR and
// sets again at the model's next step. Reading SCDR takes the character;
// the next one waiting on the line follows at once. Vector 64, raised while
// (TIE and TDRE) or (RIE and RDRF).
//
// A device starts at the first write to one of its registers. In real time
// one host thread ("UARTSIM") takes the model's steps and raises the
// interrupts through the host port; in simulated time the simulated clock
// takes a step every tick. A device whose port is named on the command line
// ("-serial<port>=<path>", ports 50 to 53 and 1, see serial.h) is bridged to
// that terminal: what it sends goes to the device (what the device cannot
// take at once is dropped), what arrives and every break is received. An
// unbridged device keeps what it sends for the test hooks below.
#pragma once

#include "host/types.h"

enum class HostUart : u8 { Ace0, Ace1, Ace2, Ace3, Sci, Count };

inline constexpr int HOST_UART_ACE_VECTOR = 26; // + channel
inline constexpr int HOST_UART_SCI_VECTOR = 64;

// The SCI's registers in the QSM block.
inline constexpr u32 HOST_QSM_SCCR0 = 0x08;
inline constexpr u32 HOST_QSM_SCCR1 = 0x0A;
inline constexpr u32 HOST_QSM_SCSR = 0x0C;
inline constexpr u32 HOST_QSM_SCDR = 0x0E;

// Register access from the register model: true when `address` is a device
// register, with the value read in *value.
bool HOST_UartRead8(uword address, u8* value);
bool HOST_UartWrite8(uword address, u8 value);
bool HOST_UartRead16(uword address, u16* value);
bool HOST_UartWrite16(uword address, u16 value);

// ---- The line side, for tests ----
// Characters arriving; `errors` are the line-status bits each one carries
// (16550 LSR bits 1-3; for the SCI the same bits of SCSR).
void HOST_UartLineReceive(HostUart uart, const u8* data, u32 length, u8 errors = 0);
// A break arrives (a 16550 receives it as a 0 character with LSR bits 3 and 4).
void HOST_UartLineBreak(HostUart uart);
// The modem input lines of a 16550 channel (MSR bits 4-7); the delta bits
// follow from the change.
void HOST_UartModemLinesSet(HostUart uart, u8 lines);
// Takes what the device sent (unbridged devices keep up to 64 KiB).
u32 HOST_UartLineTake(HostUart uart, u8* buffer, u32 length);
// Whether the device is sending a break now (16550 LCR bit 6).
bool HOST_UartBreakSending(HostUart uart);
