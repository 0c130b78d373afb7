// TCP service: POSIX sockets in real time, a simulated workstation in simulated time.
#include "host/tcp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>

#include "host/kernel.h"
#include "host/socket_send.h"

namespace {

// Handles of the simulated listener and connection.
constexpr int kSimListener = 0;
// The simulated calls ignore the handle they are given and act on the single SimWorkstation.
constexpr int kSimConnection = 1;

// Shared between the firmware's calls and the test's HOST_TcpSim* calls on a host thread, so every
// access holds lock. A connection goes from waiting to connected when accepted, and closing marks
// a workstation close that receive reports once inbound is empty.
struct SimWorkstation {
    std::mutex lock;
    bool waiting = false;   // connected, not yet accepted
    bool connected = false; // accepted
    bool closing = false;   // closed by the workstation: receive gives 0 when drained
    // While set, each firmware send stalls and also marks the connection closing.
    bool stalled = false;
    // Bytes from the workstation that the firmware has not yet received.
    std::deque<u8> inbound;
    // Bytes the firmware sent, collected until HOST_TcpSimTake swaps them out.
    std::string outbound;
};

SimWorkstation& Sim() {
    static SimWorkstation sim;
    return sim;
}

bool Simulated() {
    return HOST_TimeMode() == HostTime::Simulated;
}

// The address of a host name or a dotted address: 0, or the resolver's error code
// (getaddrinfo's EAI_ value) when it is neither.
int Resolve(const char* host, in_addr* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Asks only for IPv4 stream addresses; the first result is taken.
    const int status = getaddrinfo(host, nullptr, &hints, &found);
    if (status == 0 && found != nullptr) {
        *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
        return 0;
    }
    // A dotted address that the resolver did not give back is still accepted.
    if (inet_aton(host, address) != 0)
        return 0;
    // If getaddrinfo succeeds with no result, a resolver code is still given back, so the caller
    // never sees 0 without an address.
    return status != 0 ? status : EAI_NONAME;
}

} // namespace

int HOST_TcpListen(const char* host, u16 port, int backlog, u32* address, u16* bound_port,
                   int* error) {
    in_addr bind_address{};
    *address = 0;
    *bound_port = port;
    // A mistyped name must not silently become "every address": the link has no
    // authentication, so listening on every network would expose the machine.
    const int resolved = Resolve(host, &bind_address);
    if (resolved != 0) {
        *error = resolved;
        return HOST_TCP_UNKNOWN_HOST;
    }
    *address = ntohl(bind_address.s_addr);
    // Simulated time resolves the host as real time does but binds nothing; *bound_port keeps the
    // requested port, even 0.
    if (Simulated())
        return kSimListener;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        *error = errno;
        return HOST_TCP_FAILED;
    }
    const int one = 1;
    // Lets the port be bound again while an earlier socket on it lingers; the result is not
    // checked.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr = bind_address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 ||
        listen(fd, backlog) != 0) {
        *error = errno;
        close(fd);
        return HOST_TCP_FAILED;
    }
    // The port the host chose when any free one was asked for.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // After binding port 0, the real port is known only here; if getsockname fails, the resolved
    // address and the requested port stay.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        *address = ntohl(bound.sin_addr.s_addr);
        *bound_port = ntohs(bound.sin_port);
    }
    return fd;
}

int HOST_TcpAccept(int listener, u32* peer_address, u16* peer_port, int* error) {
    if (Simulated()) {
        SimWorkstation& sim = Sim();
        std::lock_guard guard(sim.lock);
        // There is nothing to take until HOST_TcpSimConnect, and the caller polls again.
        if (!sim.waiting)
            return HOST_TCP_WOULD_BLOCK;
        sim.waiting = false;
        sim.connected = true;
        *peer_address = INADDR_LOOPBACK;
        *peer_port = 50000;
        // The simulated peer always reports the loopback address and port 50000.
        return kSimConnection;
    }
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = HOST_BlockingCall([&] {
        int r;
        do {
            r = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        } while (r < 0 && (errno == EINTR || errno == ECONNABORTED));
        return r;
    });
    if (fd < 0) {
        *error = errno;
        return HOST_TCP_FAILED;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    *peer_address = ntohl(peer.sin_addr.s_addr);
    *peer_port = ntohs(peer.sin_port);
    return fd;
}

int HOST_TcpReceive(int connection, u8* buffer, std::size_t n, int* error) {
    if (Simulated()) {
        SimWorkstation& sim = Sim();
        std::lock_guard guard(sim.lock);
        // Before accept, or after a close, the simulated receive reports 0, as a closed peer
        // would.
        if (!sim.connected)
            return 0;
        std::size_t count = 0;
        while (count < n && !sim.inbound.empty()) {
            buffer[count++] = sim.inbound.front();
            sim.inbound.pop_front();
        }
        if (count > 0)
            return static_cast<int>(count);
        // Closing is seen only once inbound is drained. Reporting 0 also ends the connection, so
        // later receives keep answering 0.
        if (sim.closing) {
            sim.connected = false;
            sim.closing = false;
            return 0;
        }
        return HOST_TCP_WOULD_BLOCK;
    }
    const ssize_t r = HOST_BlockingCall([&] {
        ssize_t got;
        do {
            got = recv(connection, buffer, n, 0);
        } while (got < 0 && errno == EINTR);
        return got;
    });
    if (r < 0) {
        *error = errno;
        return HOST_TCP_FAILED;
    }
    return static_cast<int>(r);
}

int HOST_TcpSend(int connection, const u8* bytes, std::size_t n, int* error) {
    if (Simulated()) {
        SimWorkstation& sim = Sim();
        std::lock_guard guard(sim.lock);
        // A send after the workstation closed fails like a broken pipe.
        if (!sim.connected || sim.closing) {
            *error = EPIPE;
            return HOST_TCP_FAILED;
        }
        if (sim.stalled) {
            // A stall ends the connection, as the real path does with shutdown; the frame is not
            // kept.
            sim.closing = true;
            *error = EAGAIN;
            return HOST_TCP_STALLED;
        }
        sim.outbound.append(reinterpret_cast<const char*>(bytes), n);
        return 0;
    }
    const HostSendResult result =
        HOST_SocketSendAll(connection, bytes, n, HOST_TCP_SEND_LIMIT_MS, error);
    if (result == HostSendResult::Sent)
        return 0;
    // A frame cut short must not merge with the next one: the connection ends here and the
    // receiver sees the close.
    shutdown(connection, SHUT_RDWR);
    return result == HostSendResult::Failed ? HOST_TCP_FAILED : HOST_TCP_STALLED;
}

void HOST_TcpClose(int connection) {
    // Drops what the workstation sent but keeps outbound, so the test can still take what the
    // firmware sent before the close.
    if (Simulated()) {
        SimWorkstation& sim = Sim();
        std::lock_guard guard(sim.lock);
        sim.connected = false;
        sim.closing = false;
        sim.inbound.clear();
        return;
    }
    if (connection >= 0)
        close(connection);
}

std::string HOST_TcpAddressText(u32 address) {
    in_addr a{};
    // Addresses are kept in host order, so they go back to network order for inet_ntop; for
    // 0x7F000001 the text is 127.0.0.1.
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::string HOST_TcpHostErrorText(int error) {
    return gai_strerror(error);
}

std::string HOST_TcpErrorText(int error) {
    char text[128] = {};
    // The GNU strerror_r may return a static text instead of filling the buffer.
    return strerror_r(error, text, sizeof text);
}

void HOST_TcpSimConnect() {
    SimWorkstation& sim = Sim();
    std::lock_guard guard(sim.lock);
    // While a connection is taken, a connect only clears closing and stalled. This revives a
    // connection that the workstation had closed but the firmware had not yet seen end.
    if (!sim.connected)
        sim.waiting = true;
    sim.closing = false;
    sim.stalled = false;
}

void HOST_TcpSimSend(const u8* bytes, std::size_t n) {
    SimWorkstation& sim = Sim();
    std::lock_guard guard(sim.lock);
    sim.inbound.insert(sim.inbound.end(), bytes, bytes + n);
}

std::string HOST_TcpSimTake() {
    SimWorkstation& sim = Sim();
    std::lock_guard guard(sim.lock);
    std::string taken;
    taken.swap(sim.outbound);
    return taken;
}

void HOST_TcpSimClose() {
    SimWorkstation& sim = Sim();
    std::lock_guard guard(sim.lock);
    // Without an accepted connection there is nothing to close; a connect that is still waiting is
    // withdrawn.
    if (sim.connected)
        sim.closing = true;
    sim.waiting = false;
}

void HOST_TcpSimStall(bool stalled) {
    SimWorkstation& sim = Sim();
    std::lock_guard guard(sim.lock);
    sim.stalled = stalled;
}
