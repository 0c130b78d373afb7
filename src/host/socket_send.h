// Sending a whole buffer on a non-blocking stream socket, for the host port's links (the named
// pipe and the workstation's TCP connection).
#pragma once

#include <cstddef>

enum class HostSendResult {
    Sent,      // every byte went out
    WouldWait, // the socket is full and the calling context may not wait
    Stalled,   // the socket stayed full for the whole limit
    Failed,    // the connection broke; *error holds the host's reason
};

// Sends all `n` bytes. A task waits for room (giving the CPU up while it waits) at most
// `limit_ms` in all; any other context never waits. Some bytes may have gone out when the
// result is not Sent: the caller ends the connection then, so that a cut message does not merge
// with the next one.
HostSendResult HOST_SocketSendAll(int fd, const void* bytes, std::size_t n, int limit_ms,
                                  int* error);
