// TCP service of the host: one listening socket and one connection at a time, for the
// workstation link.
//
// In real time these are POSIX sockets: accept and receive wait as blocking host calls (the
// calling task gives the CPU up meanwhile), a send writes the whole frame or drops the
// connection. In simulated time no socket is opened: a simulated workstation stands in, driven
// by the test (or fuzz) program from a host thread with the HOST_TcpSim* calls, and accept and
// receive never wait (they answer HOST_TCP_WOULD_BLOCK), so the firmware polls on the
// simulated clock and a run depends only on its inputs.
#pragma once

#include <cstddef>
#include <string>

#include "host/types.h"

// Results (negative) besides counts and handles.
inline constexpr int HOST_TCP_WOULD_BLOCK = -1; // nothing waiting (simulated time)
inline constexpr int HOST_TCP_FAILED = -2;      // see the error number given back
inline constexpr int HOST_TCP_STALLED = -3;     // the peer took nothing within the limit
inline constexpr int HOST_TCP_UNKNOWN_HOST =
    -4; // see HOST_TcpHostErrorText of the error given back

// How long one send may wait, in all, for a peer that reads slowly.
inline constexpr int HOST_TCP_SEND_LIMIT_MS = 2000;

// Binds `host` (a name or a dotted address; "0.0.0.0" binds every local address) at `port` (0:
// any free port, which the host chooses) and listens with `backlog`. Returns the listener (0 and
// up) with the bound IPv4 address and port (host order) in *address and *bound_port;
// HOST_TCP_UNKNOWN_HOST, with the resolver's error code in *error, for a host that is neither a
// name the host resolves nor a dotted address; or HOST_TCP_FAILED with the error number in
// *error (*address and *bound_port then say what was asked for). In simulated time nothing is
// bound and *bound_port is `port`, but the host must still resolve.
int HOST_TcpListen(const char* host, u16 port, int backlog, u32* address, u16* bound_port,
                   int* error);
// Takes the next connection: its handle (0 and up) with the peer's address and port (host
// order); HOST_TCP_WOULD_BLOCK in simulated time while nobody connects; HOST_TCP_FAILED.
int HOST_TcpAccept(int listener, u32* peer_address, u16* peer_port, int* error);
// Receives up to `n` bytes: the count, 0 when the peer closed, HOST_TCP_WOULD_BLOCK in
// simulated time when nothing waits, HOST_TCP_FAILED.
int HOST_TcpReceive(int connection, u8* buffer, std::size_t n, int* error);
// Sends all `n` bytes: 0, or HOST_TCP_STALLED / HOST_TCP_FAILED, after which the connection is
// shut down (the receiver then sees the close). A task waits for room as a blocked task.
int HOST_TcpSend(int connection, const u8* bytes, std::size_t n, int* error);
void HOST_TcpClose(int connection);
// "a.b.c.d" of an address in host order.
std::string HOST_TcpAddressText(u32 address);
// The host's reason for an error number given back by the calls above.
std::string HOST_TcpErrorText(int error);
// The resolver's reason for the error code given back with HOST_TCP_UNKNOWN_HOST.
std::string HOST_TcpHostErrorText(int error);

// ---- Simulated workstation (simulated time; from a host thread) ----------------------------
// Connects (the next accept takes it) or, when connected, does nothing.
void HOST_TcpSimConnect();
// Queues bytes for the firmware's next receive.
void HOST_TcpSimSend(const u8* bytes, std::size_t n);
// Everything the firmware sent since the last take.
std::string HOST_TcpSimTake();
// The workstation closes: the next receive gives 0 once the queued bytes are taken.
void HOST_TcpSimClose();
// Makes the simulated workstation stop reading: every further send stalls.
void HOST_TcpSimStall(bool stalled);
