// Host serial devices: a terminal device (a serial line, or a pseudo-terminal
// in tests) opened raw, 8 data bits, no parity, one stop bit.
//
// Each open device has a receive thread of its own. It reads the device into
// an input queue of a fixed size (once the queue is full it stops reading, so
// the device's own buffering and flow control hold the rest back) and
// watches for breaks: the terminal marks a received break in the data
// (PARMRK), the thread takes it out, counts it and calls the break notice.
// Characters received with a parity or framing error are dropped. Reads
// never wait; writes wait until the device has sent every byte (its output
// has drained), so a task must write inside HOST_BlockingCall.
//
// The device names come from the command line: "-serial<port>=<path>" names
// the device of a serial port (ports 1 and 50 to 53 are the board's UARTs,
// see uart_model.h; ports 100 to 109 the host COM channels).
#pragma once

#include "host/types.h"

struct HostSerial;

// The vector a host COM channel's break notice raises (see URT's host back end).
inline constexpr int HOST_SERIAL_BREAK_VECTOR = 250;

// The path named for `port` on the command line, or nullptr.
const char* HOST_SerialPathOption(u32 port);

// Opens `path` with an input queue of `queue_size` bytes (at least 1). On
// failure answers nullptr and the host error in *error (ENOTTY for a file
// that is not a terminal).
HostSerial* HOST_SerialOpen(const char* path, u32 queue_size, int* error);
// Closes the device; its receive thread ends by itself. Null does nothing.
void HOST_SerialClose(HostSerial* serial);

// Called from the receive thread after bytes arrived (`brk` false) and after
// each break it counted (`brk` true).
using HostSerialNotice = void (*)(void* context, bool brk);
void HOST_SerialNotice(HostSerial* serial, HostSerialNotice notice, void* context);
// Takes the breaks counted since the last call.
u32 HOST_SerialBreaksTake(HostSerial* serial);
// Test hook: the line of every device open at `path` delivers a break, as
// the terminal marks it (a pseudo-terminal cannot carry one). The number of
// devices reached.
u32 HOST_SerialBreakInject(const char* path);
// Test hooks: the data bytes the devices opened at `path` have received, and the bytes the
// line took from them since its output was last purged (a purge drops what the peer had not
// read yet). Both count across closing and opening the device again. A test peer on the other
// side of a pseudo-terminal waits for these to catch up with what it sent or expects, because
// the terminal moves bytes between its two sides at a moment of the host's choosing.
u64 HOST_SerialReceivedTotal(const char* path);
u64 HOST_SerialWrittenTotal(const char* path);

// Bytes in the input queue.
u32 HOST_SerialAvailable(HostSerial* serial);
// Takes up to `length` bytes from the input queue; never waits.
u32 HOST_SerialRead(HostSerial* serial, u8* buffer, u32 length);
// Writes every byte, waiting for room, then waits until the device has sent
// them; 0, or the host error (EIO when the peer has gone).
int HOST_SerialWrite(HostSerial* serial, const u8* data, u32 length);
// Waits until the device has sent what was written; 0, or the host error.
int HOST_SerialDrain(HostSerial* serial);
// Writes what the device takes now and drops the rest; the bytes taken.
u32 HOST_SerialWriteSome(HostSerial* serial, const u8* data, u32 length);
// Bytes written and not yet sent.
u32 HOST_SerialOutputPending(HostSerial* serial);
// Drops what waits in either direction.
void HOST_SerialPurge(HostSerial* serial, bool input, bool output);
// Starts (true) or stops sending a break; the host error or 0.
int HOST_SerialBreakSend(HostSerial* serial, bool on);
// Sets the line rate; EINVAL for a rate the host has no setting for.
int HOST_SerialBaudSet(HostSerial* serial, u32 baud);
u32 HOST_SerialBaudGet(HostSerial* serial);
