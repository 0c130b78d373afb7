// Host serial devices over POSIX terminals.
#include "host/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/process.h"

namespace {

// What crossed a line, in data bytes, over every device opened at its path.
struct LineCounts {
    std::atomic<u64> received{0}; // queued for the firmware to read
    std::atomic<u64> written{0};  // taken by the line since its output was last purged
};

struct SerialState {
    int fd = -1;
    int wake[2] = {-1, -1}; // wakes the receive thread: close, or room in the queue
    std::mutex lock;
    std::deque<u8> queue;
    u32 size = 1;
    bool stop = false;
    bool hung_up = false; // the peer has gone: nothing more to read
    u32 breaks = 0;
    HostSerialNotice notice = nullptr;
    void* context = nullptr;
    int mark = 0; // bytes of a "\377\0" mark seen so far
    std::string path;
    std::shared_ptr<LineCounts> counts; // the counts of the line at `path`
};

// Every device opened, for the test hook that finds them by path.
std::mutex g_open_lock;
std::vector<std::weak_ptr<SerialState>> g_open;
// The counts of every line opened so far, by path: they outlive the devices, so that a peer
// keeps count across the firmware's closing and opening the line again.
std::map<std::string, std::shared_ptr<LineCounts>> g_lines;

std::shared_ptr<LineCounts> LineCountsAt(const std::string& path) {
    std::lock_guard<std::mutex> lk(g_open_lock);
    std::shared_ptr<LineCounts>& counts = g_lines[path];
    if (counts == nullptr) {
        counts = std::make_shared<LineCounts>();
    }
    return counts;
}

struct SerialBaud {
    u32 baud;
    speed_t speed;
};

// clang-format off
constexpr SerialBaud kBauds[] = {
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {200, B200},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
};
// clang-format on

void Wake(SerialState& s) {
    const char c = 0;
    [[maybe_unused]] const ssize_t n = write(s.wake[1], &c, 1);
}

// One byte as the terminal delivers it with PARMRK: "\377\377" is 0xFF,
// "\377\0\0" a break, "\377\0c" a character received with an error.
// Answers true for a break. Called with the lock held.
bool Parse(SerialState& s, u8 byte) {
    switch (s.mark) {
    case 0:
        if (byte == 0xFF) {
            s.mark = 1;
        } else {
            s.queue.push_back(byte);
        }
        return false;
    case 1:
        s.mark = byte == 0 ? 2 : 0;
        if (byte == 0xFF) {
            s.queue.push_back(byte);
        }
        return false;
    default:
        s.mark = 0;
        if (byte == 0) {
            ++s.breaks;
            return true;
        }
        return false; // a character with an error is dropped
    }
}

// Feeds raw bytes from the device; calls the break notice outside the lock.
void Feed(SerialState& s, const u8* raw, std::size_t length) {
    u32 breaks = 0;
    bool data = false;
    HostSerialNotice notice = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> lk(s.lock);
        const std::size_t held = s.queue.size();
        for (std::size_t i = 0; i < length; ++i) {
            breaks += Parse(s, raw[i]) ? 1 : 0;
        }
        data = s.queue.size() > held;
        s.counts->received += s.queue.size() - held;
        notice = s.notice;
        context = s.context;
    }
    if (notice == nullptr) {
        return;
    }
    if (data) {
        notice(context, false);
    }
    for (; breaks > 0; --breaks) {
        notice(context, true);
    }
}

void ReceiveThread(std::shared_ptr<SerialState> state) {
    SerialState& s = *state;
    for (;;) {
        pollfd fds[2] = {{s.wake[0], POLLIN, 0}, {s.fd, POLLIN, 0}};
        std::size_t room = 0;
        {
            std::lock_guard<std::mutex> lk(s.lock);
            if (s.stop) {
                break;
            }
            if (!s.hung_up && s.queue.size() < s.size) {
                room = s.size - s.queue.size();
            }
        }
        if (poll(fds, room > 0 ? 2 : 1, -1) < 0) {
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            // Woken: look again first. A device being closed must not take bytes that the
            // device opened next at the same path is to read.
            char drain[64];
            while (read(s.wake[0], drain, sizeof drain) > 0) {
            }
            continue;
        }
        if (room == 0 || fds[1].revents == 0) {
            continue;
        }
        u8 raw[256];
        const ssize_t n = read(s.fd, raw, room < sizeof raw ? room : sizeof raw);
        if (n > 0) {
            Feed(s, raw, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            std::lock_guard<std::mutex> lk(s.lock);
            s.hung_up = true;
        }
    }
    // Under the lock: HOST_SerialClose wakes this thread under it, so the wake pipe is never
    // written after it was closed (its number may already be another file's).
    std::lock_guard<std::mutex> lk(s.lock);
    close(s.fd);
    close(s.wake[0]);
    close(s.wake[1]);
}

bool Configure(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        return false;
    }
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON | IXOFF);
    t.c_iflag |= PARMRK | INPCK;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

} // namespace

struct HostSerial {
    std::shared_ptr<SerialState> state;
};

const char* HOST_SerialPathOption(u32 port) {
    char prefix[32];
    const int length =
        std::snprintf(prefix, sizeof prefix, "-serial%u=", static_cast<unsigned>(port));
    for (int i = 1; i < HOST_ArgCount(); ++i) {
        const char* argument = HOST_Arg(i);
        if (std::strncmp(argument, prefix, static_cast<std::size_t>(length)) == 0) {
            return argument + length;
        }
    }
    return nullptr;
}

HostSerial* HOST_SerialOpen(const char* path, u32 queue_size, int* error) {
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    if (!isatty(fd)) {
        close(fd);
        *error = ENOTTY;
        return nullptr;
    }
    auto state = std::make_shared<SerialState>();
    state->fd = fd;
    state->size = queue_size > 0 ? queue_size : 1;
    state->path = path;
    state->counts = LineCountsAt(state->path);
    if (!Configure(fd) || pipe2(state->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        *error = errno;
        close(fd);
        return nullptr;
    }
    try {
        std::thread(ReceiveThread, state).detach();
    } catch (const std::system_error& e) {
        *error = e.code().value();
        close(fd);
        close(state->wake[0]);
        close(state->wake[1]);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lk(g_open_lock);
        std::erase_if(g_open, [](const std::weak_ptr<SerialState>& w) { return w.expired(); });
        g_open.push_back(state);
    }
    return new HostSerial{state};
}

void HOST_SerialClose(HostSerial* serial) {
    if (serial == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lk(serial->state->lock);
        serial->state->stop = true;
        serial->state->notice = nullptr;
        Wake(*serial->state);
    }
    delete serial;
}

void HOST_SerialNotice(HostSerial* serial, HostSerialNotice notice, void* context) {
    std::lock_guard<std::mutex> lk(serial->state->lock);
    serial->state->notice = notice;
    serial->state->context = context;
}

u32 HOST_SerialBreaksTake(HostSerial* serial) {
    std::lock_guard<std::mutex> lk(serial->state->lock);
    const u32 breaks = serial->state->breaks;
    serial->state->breaks = 0;
    return breaks;
}

namespace {

// Every open device's state at `path`.
std::vector<std::shared_ptr<SerialState>> SerialStatesAt(const char* path) {
    std::vector<std::shared_ptr<SerialState>> reached;
    std::lock_guard<std::mutex> lk(g_open_lock);
    for (const auto& w : g_open) {
        auto state = w.lock();
        if (state != nullptr && state->path == path) {
            reached.push_back(state);
        }
    }
    return reached;
}

} // namespace

u64 HOST_SerialReceivedTotal(const char* path) {
    std::lock_guard<std::mutex> lk(g_open_lock);
    const auto it = g_lines.find(path);
    return it == g_lines.end() ? 0 : it->second->received.load();
}

u64 HOST_SerialWrittenTotal(const char* path) {
    std::lock_guard<std::mutex> lk(g_open_lock);
    const auto it = g_lines.find(path);
    return it == g_lines.end() ? 0 : it->second->written.load();
}

u32 HOST_SerialBreakInject(const char* path) {
    static const u8 kBreak[] = {0xFF, 0x00, 0x00};
    const std::vector<std::shared_ptr<SerialState>> reached = SerialStatesAt(path);
    u32 count = 0;
    for (const auto& state : reached) {
        bool open = false;
        {
            std::lock_guard<std::mutex> lk(state->lock);
            open = !state->stop;
        }
        if (open) {
            Feed(*state, kBreak, sizeof kBreak);
            ++count;
        }
    }
    return count;
}

u32 HOST_SerialAvailable(HostSerial* serial) {
    std::lock_guard<std::mutex> lk(serial->state->lock);
    return static_cast<u32>(serial->state->queue.size());
}

u32 HOST_SerialRead(HostSerial* serial, u8* buffer, u32 length) {
    SerialState& s = *serial->state;
    bool was_full = false;
    u32 taken = 0;
    {
        std::lock_guard<std::mutex> lk(s.lock);
        was_full = s.queue.size() >= s.size;
        for (; taken < length && !s.queue.empty(); ++taken) {
            buffer[taken] = s.queue.front();
            s.queue.pop_front();
        }
    }
    if (was_full && taken > 0) {
        Wake(s); // the receive thread may read again
    }
    return taken;
}

int HOST_SerialWrite(HostSerial* serial, const u8* data, u32 length) {
    const int fd = serial->state->fd;
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n > 0) {
            serial->state->counts->written += static_cast<u64>(n);
            data += n;
            length -= static_cast<u32>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return errno;
        }
        pollfd out = {fd, POLLOUT, 0};
        if (poll(&out, 1, -1) < 0 && errno != EINTR) {
            return errno;
        }
        if ((out.revents & (POLLHUP | POLLERR)) != 0) {
            return EIO;
        }
    }
    return HOST_SerialDrain(serial);
}

int HOST_SerialDrain(HostSerial* serial) {
    while (tcdrain(serial->state->fd) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

u32 HOST_SerialWriteSome(HostSerial* serial, const u8* data, u32 length) {
    const ssize_t n = write(serial->state->fd, data, length);
    if (n <= 0)
        return 0;
    serial->state->counts->written += static_cast<u64>(n);
    return static_cast<u32>(n);
}

u32 HOST_SerialOutputPending(HostSerial* serial) {
    int pending = 0;
    if (ioctl(serial->state->fd, TIOCOUTQ, &pending) != 0 || pending < 0) {
        return 0;
    }
    return static_cast<u32>(pending);
}

void HOST_SerialPurge(HostSerial* serial, bool input, bool output) {
    SerialState& s = *serial->state;
    if (output) {
        // What the peer had not read yet is gone: the line's count starts over.
        s.counts->written = 0;
    }
    if (input) {
        tcflush(s.fd, output ? TCIOFLUSH : TCIFLUSH);
        std::lock_guard<std::mutex> lk(s.lock);
        const bool was_full = s.queue.size() >= s.size;
        s.queue.clear();
        s.mark = 0;
        if (was_full) {
            Wake(s);
        }
    } else if (output) {
        tcflush(s.fd, TCOFLUSH);
    }
}

int HOST_SerialBreakSend(HostSerial* serial, bool on) {
    return ioctl(serial->state->fd, on ? TIOCSBRK : TIOCCBRK) == 0 ? 0 : errno;
}

int HOST_SerialBaudSet(HostSerial* serial, u32 baud) {
    for (const SerialBaud& b : kBauds) {
        if (b.baud != baud) {
            continue;
        }
        termios t{};
        if (tcgetattr(serial->state->fd, &t) != 0 || cfsetispeed(&t, b.speed) != 0 ||
            cfsetospeed(&t, b.speed) != 0 || tcsetattr(serial->state->fd, TCSANOW, &t) != 0) {
            return errno;
        }
        return 0;
    }
    return EINVAL;
}

u32 HOST_SerialBaudGet(HostSerial* serial) {
    termios t{};
    if (tcgetattr(serial->state->fd, &t) != 0) {
        return 0;
    }
    const speed_t speed = cfgetospeed(&t);
    for (const SerialBaud& b : kBauds) {
        if (b.speed == speed) {
            return b.baud;
        }
    }
    return 0;
}
