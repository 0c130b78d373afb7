// Local links over Unix-domain sockets: socket set-up, the accept and receive threads and
// bounded writes.
#include "host/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "host/kernel.h"
#include "host/socket_send.h"

namespace {

constexpr int kMaxLinks = 4;
constexpr std::size_t kReadBytes = 256;
// How often a link that can neither reach its peer nor serve its own socket tries again. A
// link that serves, or has a peer, waits for its sockets without any time limit.
constexpr int kRetryMs = 1000;

struct Link {
    std::mutex lock;                // guards the fields below; writers only try it
    std::condition_variable handed; // a client was handed to the receive thread
    std::string own;
    std::string peer;
    HostPipeReceive receive = nullptr;
    void* user = nullptr;
    HostPipeLeave leave = nullptr;
    void* leave_user = nullptr;
    std::string refusal; // told to a client turned away
    int listen_fd = -1;
    int conn_fd = -1; // set by either thread, closed only by the receive thread
    int state = HOST_PIPE_NOT_CONNECTED;
    bool client = false;
};

// Never destroyed: the links' threads wait on them while the process exits.
Link* const g_links = new Link[kMaxLinks];
int g_link_count = 0;
std::mutex g_open_lock;

// The sockets this process created, to be removed when it ends: only while the path still
// names that very socket.
struct Served {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};
std::mutex g_served_lock;
Served g_served[kMaxLinks];
int g_served_count = 0;

void ServedAdd(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return;
    std::lock_guard guard(g_served_lock);
    if (g_served_count < kMaxLinks)
        g_served[g_served_count++] = {path, info.st_dev, info.st_ino};
}

// How often a writer tries the link's lock, 10 µs apart.
constexpr int kLockTries = 100;

bool Address(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// True when `path` is a socket that belongs to this user (never a link to one).
bool OurSocket(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == geteuid();
}

// A connected socket to `path`, or -1: 0 when nothing listens there (a stale socket).
int Connect(const std::string& path, bool* refused) {
    *refused = false;
    sockaddr_un address;
    if (!OurSocket(path) || !Address(path, &address))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        *refused = errno == ECONNREFUSED;
        close(fd);
        return -1;
    }
    return fd;
}

// A listening socket at `path`, owner-only. A stale socket of ours is replaced; anything else
// there (a file, a link, another user's socket, a live server) is left alone and refused.
int Listen(const std::string& path) {
    sockaddr_un address;
    if (!Address(path, &address))
        return -1;
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        bool refused = false;
        const int live = Connect(path, &refused);
        if (live >= 0) {
            close(live);
            return -1;
        }
        if (!refused || !OurSocket(path))
            return -1;
        unlink(path.c_str());
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Nobody can connect before listen(): the mode is narrowed in between.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    ServedAdd(path);
    return fd;
}

void SetNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void AcceptThread(Link* link, int listen_fd);

// Looks for a peer first, then serves: the link's own socket, once made, is served for good by
// its accept thread. Called when the link opens and by the receive thread when a client link's
// peer has left.
void Seek(Link& link) {
    bool refused = false;
    const int fd = Connect(link.peer, &refused);
    std::lock_guard guard(link.lock);
    if (fd >= 0) {
        SetNonBlocking(fd);
        link.conn_fd = fd;
        link.client = true;
        link.state = HOST_PIPE_CONNECTED;
        return;
    }
    link.client = false;
    if (link.listen_fd < 0) {
        link.listen_fd = Listen(link.own);
        if (link.listen_fd >= 0)
            std::thread(AcceptThread, &link, link.listen_fd).detach();
    }
    link.state = link.listen_fd >= 0 ? HOST_PIPE_CONNECTING : HOST_PIPE_NOT_CONNECTED;
}

// The peer has gone: its socket is closed and the leave function told, outside the lock.
void Drop(Link& link) {
    HostPipeLeave leave = nullptr;
    void* user = nullptr;
    {
        std::lock_guard guard(link.lock);
        close(link.conn_fd);
        link.conn_fd = -1;
        link.client = false;
        link.state = link.listen_fd >= 0 ? HOST_PIPE_CONNECTING : HOST_PIPE_NOT_CONNECTED;
        leave = link.leave;
        user = link.leave_user;
    }
    if (leave != nullptr)
        leave(user);
}

// A client turned away is told why, as far as its fresh socket takes it at once. Then it can
// send no more, and what it had sent is read and dropped, so that closing its socket ends its
// stream in order after the refusal rather than resetting it. Nothing here waits for the client.
void Refuse(int fd, const std::string& refusal) {
    if (!refusal.empty())
        send(fd, refusal.data(), refusal.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    shutdown(fd, SHUT_RD);
    char sent[4096];
    while (recv(fd, sent, sizeof sent, MSG_DONTWAIT) > 0) {
    }
    close(fd);
}

// Takes every client that connects to the link's socket: the first is handed to the receive
// thread; while it is served, any other is refused. This thread waits for nothing but clients
// (the receive function may hold the receive thread up for as long as the console's input is
// paused or full), so a newcomer is answered at once.
void AcceptThread(Link* link, int listen_fd) {
    for (;;) {
        const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors or memory: try again a little later rather than spin.
            if (errno != EINTR && errno != ECONNABORTED)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::string refusal;
        {
            std::lock_guard guard(link->lock);
            if (link->conn_fd < 0) {
                link->conn_fd = fd;
                link->state = HOST_PIPE_CONNECTED;
                link->handed.notify_one();
                continue;
            }
            refusal = link->refusal;
        }
        // Outside the lock, which writers only try for a moment.
        Refuse(fd, refusal);
    }
}

// Waits for the peer's bytes or its leaving and hands them on in order; without a peer, for a
// client from the accept thread. A peer that stops reading is shut down by its writer, which
// wakes this thread too.
void ReceiveThread(Link* link) {
    char buffer[kReadBytes];
    for (;;) {
        int fd = -1;
        {
            std::unique_lock guard(link->lock);
            const auto served = [link] { return link->conn_fd >= 0; };
            if (link->listen_fd >= 0) {
                link->handed.wait(guard, served);
            } else if (!served()) {
                // A client link whose peer left tries the peer again and falls back to serving;
                // one that can do neither tries again after a while.
                guard.unlock();
                Seek(*link);
                guard.lock();
                if (link->listen_fd < 0 && !served())
                    link->handed.wait_for(guard, std::chrono::milliseconds(kRetryMs));
                continue;
            }
            fd = link->conn_fd;
        }
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, -1) <= 0)
            continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            link->receive(link->user, buffer, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            Drop(*link);
    }
}

Link* Find(int link) {
    std::lock_guard guard(g_open_lock);
    return link >= 0 && link < g_link_count ? &g_links[link] : nullptr;
}

} // namespace

int HOST_PipeOpen(const char* own, const char* peer, HostPipeReceive receive, void* user) {
    std::lock_guard guard(g_open_lock);
    if (g_link_count == kMaxLinks || own == nullptr || peer == nullptr || receive == nullptr)
        return -1;
    Link& link = g_links[g_link_count];
    link.own = own;
    link.peer = peer;
    link.receive = receive;
    link.user = user;
    Seek(link);
    if (link.state == HOST_PIPE_NOT_CONNECTED)
        return -1;
    std::thread(ReceiveThread, &link).detach();
    return g_link_count++;
}

void HOST_PipeLeaveSet(int number, HostPipeLeave leave, void* user) {
    Link* link = Find(number);
    if (link == nullptr)
        return;
    std::lock_guard guard(link->lock);
    link->leave = leave;
    link->leave_user = user;
}

void HOST_PipeRemoveOwn() {
    std::lock_guard guard(g_served_lock);
    for (int i = 0; i < g_served_count; ++i) {
        const Served& served = g_served[i];
        struct stat info {};
        if (lstat(served.path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
            info.st_dev == served.device && info.st_ino == served.inode)
            unlink(served.path.c_str());
    }
    g_served_count = 0;
}

void HOST_PipeRefusalSet(int number, const char* text) {
    Link* link = Find(number);
    if (link == nullptr)
        return;
    std::lock_guard guard(link->lock);
    link->refusal = text != nullptr ? text : "";
}

int HOST_PipeState(int number) {
    Link* link = Find(number);
    if (link == nullptr)
        return HOST_PIPE_NOT_CONNECTED;
    std::lock_guard guard(link->lock);
    return link->state;
}

bool HOST_PipeIsClient(int number) {
    Link* link = Find(number);
    if (link == nullptr)
        return false;
    std::lock_guard guard(link->lock);
    return link->client;
}

int HOST_PipeWrite(int number, const char* bytes, std::size_t n) {
    Link* link = Find(number);
    if (link == nullptr)
        return HOST_PIPE_NO_PEER;
    // A firmware context must never wait long for a host lock while it holds the CPU. The
    // receive thread holds it only for moments (taking or dropping a peer), so the writer tries
    // for up to a millisecond; a writer that waits for a slow peer holds it longer, and then
    // the bytes are lost.
    std::unique_lock guard(link->lock, std::defer_lock);
    for (int tries = 0; !guard.try_lock(); ++tries) {
        if (tries == kLockTries)
            return HOST_PIPE_BUSY;
        std::this_thread::sleep_for(std::chrono::microseconds(10));
    }
    if (link->conn_fd < 0 || link->state != HOST_PIPE_CONNECTED)
        return HOST_PIPE_NO_PEER;
    int error = 0;
    const HostSendResult result =
        HOST_SocketSendAll(link->conn_fd, bytes, n, HOST_PIPE_WRITE_LIMIT_MS, &error);
    if (result == HostSendResult::Sent)
        return HOST_PIPE_WRITTEN;
    if (result == HostSendResult::WouldWait)
        return HOST_PIPE_BUSY; // this context cannot wait: the bytes are lost
    // A peer that takes nothing within the limit, or a broken connection: the receive
    // thread sees the shutdown, closes the socket and serves again.
    shutdown(link->conn_fd, SHUT_RDWR);
    link->state = link->listen_fd >= 0 ? HOST_PIPE_CONNECTING : HOST_PIPE_NOT_CONNECTED;
    return HOST_PIPE_STALLED;
}
