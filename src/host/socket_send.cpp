/*
 * Sends a whole buffer with non-blocking sends, resuming after each partial send and each
 * interrupted call. When the socket is full, a caller that is not a task gets WouldWait at once. A
 * task instead waits on poll inside a blocking host call until room appears or the deadline fixed
 * at entry passes, then tries the send again.
 */
#include "host/socket_send.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "host/kernel.h"

HostSendResult HOST_SocketSendAll(int fd, const void* bytes, std::size_t n, int limit_ms,
                                  int* error) {
    const char* data = static_cast<const char*>(bytes);
    const bool may_wait = HOST_CallerKind() == HostCaller::Task;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    std::size_t sent = 0;
    while (sent < n) {
        const ssize_t r = send(fd, data + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            sent += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            *error = EAGAIN;
            if (!may_wait)
                return HostSendResult::WouldWait;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return HostSendResult::Stalled;
            pollfd pfd{fd, POLLOUT, 0};
            HOST_BlockingCall([&] { return poll(&pfd, 1, static_cast<int>(left.count())); });
            continue;
        }
        *error = r < 0 ? errno : EPIPE;
        return HostSendResult::Failed;
    }
    return HostSendResult::Sent;
}
