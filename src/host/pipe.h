// Local links between this process and another program on the same computer: Unix-domain
// sockets in the working directory, standing in for named pipes.
//
// A link serves its own socket (created owner-only, one client at a time: a second client is
// told the link's refusal and closed at once) unless a peer of the same user already serves the
// peer's socket, in which case it connects to that as a client. A receive thread hands every byte
// that arrives to the link's receive function and, when the other side leaves, tells the link's
// leave function and connects or serves again. A path that is not a socket of this user is never
// followed, replaced or removed.
#pragma once

#include <cstddef>

using HostPipeReceive = void (*)(void* user, const char* bytes, std::size_t n);
using HostPipeLeave = void (*)(void* user);

inline constexpr int HOST_PIPE_CONNECTED = 1;
inline constexpr int HOST_PIPE_CONNECTING = 2; // serving, no client yet
inline constexpr int HOST_PIPE_NOT_CONNECTED = 3;

// Write results.
inline constexpr int HOST_PIPE_WRITTEN = 0;
inline constexpr int HOST_PIPE_NO_PEER = -1; // not connected: nothing written
inline constexpr int HOST_PIPE_STALLED = -2; // the peer stopped reading: it was dropped
inline constexpr int HOST_PIPE_BUSY = -3;    // another writer is waiting: nothing written

// How long one write may wait, in all, for a peer that reads slowly.
inline constexpr int HOST_PIPE_WRITE_LIMIT_MS = 500;

// Opens a link that serves `own` or connects to `peer` (paths in the working directory). The
// receive function runs on the link's own host thread and may wait there (for room, say):
// clients that connect meanwhile are still refused at once. Returns the link's number (0 and
// up), or -1 when `own` cannot be served and no peer serves `peer`.
int HOST_PipeOpen(const char* own, const char* peer, HostPipeReceive receive, void* user);
// Sets the function the receive thread calls, with `user`, each time the link's peer has left
// (it closed the connection, or was dropped): after every byte the peer sent was handed to the
// receive function, and before any byte of a later peer.
void HOST_PipeLeaveSet(int link, HostPipeLeave leave, void* user);
// Sets the text a client gets when it connects while another is served, just before it is
// closed (none by default). It is sent without waiting: a client's fresh socket takes it whole.
void HOST_PipeRefusalSet(int link, const char* text);
// Removes the sockets this process serves, each only while its path still names the socket
// this process created there. The process's end calls it.
void HOST_PipeRemoveOwn();
// HOST_PIPE_CONNECTED, _CONNECTING or _NOT_CONNECTED; _NOT_CONNECTED for an unknown link.
int HOST_PipeState(int link);
// True while the link is a client of a peer's socket.
bool HOST_PipeIsClient(int link);
// Writes all `n` bytes, or fails without waiting for the peer longer than the limit: a task
// gives the CPU up while it waits; any other context never waits. A peer that takes nothing
// within the limit is dropped, so console output never hangs on it.
int HOST_PipeWrite(int link, const char* bytes, std::size_t n);
