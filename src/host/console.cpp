// Operator console: input thread, input queue, output and capture, terminal mode.
#include "host/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "host/console_map.h"

namespace {

constexpr std::size_t kQueueSize = 4096;
// How long a lone Esc waits for the rest of a key sequence.
constexpr int kEscWaitMs = 30;

struct Console {
    std::mutex in_lock;
    char ring[kQueueSize];
    std::size_t head = 0; // oldest character
    std::size_t count = 0;

    std::mutex out_lock;
    bool capturing = false;
    std::string capture;
};

// Never destroyed: the input thread may still use it while the process exits.
Console& Con() {
    static Console* const console = new Console;
    return *console;
}

std::atomic<void (*)()> g_notify{nullptr};
std::atomic<bool> g_started{false};

termios g_saved_mode;
std::atomic<bool> g_raw{false};

std::size_t Push(const char* bytes, std::size_t n) {
    Console& c = Con();
    std::lock_guard lock(c.in_lock);
    std::size_t queued = 0;
    for (; queued < n && c.count < kQueueSize; ++queued) {
        c.ring[(c.head + c.count) % kQueueSize] = bytes[queued];
        ++c.count;
    }
    return queued;
}

void Deliver(std::string& chars) {
    if (chars.empty())
        return;
    const std::size_t queued = Push(chars.data(), chars.size());
    chars.clear();
    if (queued == 0)
        return;
    if (void (*notify)() = g_notify.load())
        notify();
}

bool EnterRawMode() {
    if (tcgetattr(STDIN_FILENO, &g_saved_mode) != 0)
        return false;
    termios mode = g_saved_mode;
    mode.c_lflag &= ~tcflag_t(ICANON | ECHO);         // ISIG stays: Ctrl-C still raises SIGINT
    mode.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR); // Enter gives CR
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0)
        return false;
    g_raw = true;
    return true;
}

void RestoreAtExit() {
    HOST_ConsoleRestore();
}

void InputThread(bool terminal) {
    ConsoleInputMapper map(terminal ? ConsoleInputMapper::Source::Terminal
                                    : ConsoleInputMapper::Source::Pipe);
    std::string chars;
    u8 buf[256];
    for (;;) {
        if (map.EscPending()) {
            pollfd pfd{STDIN_FILENO, POLLIN, 0};
            const int ready = poll(&pfd, 1, kEscWaitMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                map.Idle(chars);
                Deliver(chars);
                continue;
            }
        }
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            map.Idle(chars);
            Deliver(chars);
            return; // end of input: the firmware keeps running without a keyboard
        }
        for (ssize_t i = 0; i < n; ++i)
            map.Feed(buf[i], chars);
        Deliver(chars);
    }
}

} // namespace

void HOST_ConsoleStart() {
    if (g_started.exchange(true))
        return;
    const bool terminal = isatty(STDIN_FILENO) && EnterRawMode();
    if (terminal)
        std::atexit(RestoreAtExit);
    std::thread(InputThread, terminal).detach();
}

bool HOST_ConsoleCharGet(char* c) {
    Console& con = Con();
    std::lock_guard lock(con.in_lock);
    if (con.count == 0)
        return false;
    *c = con.ring[con.head];
    con.head = (con.head + 1) % kQueueSize;
    --con.count;
    return true;
}

std::size_t HOST_ConsoleCharsWaiting() {
    Console& con = Con();
    std::lock_guard lock(con.in_lock);
    return con.count;
}

void HOST_ConsoleInject(const char* bytes, std::size_t n) {
    Push(bytes, n);
}

void HOST_ConsoleInputNotifySet(void (*notify)()) {
    g_notify = notify;
}

void HOST_ConsoleWrite(const char* text, std::size_t n) {
    if (n == 0)
        return;
    Console& con = Con();
    std::lock_guard lock(con.out_lock);
    if (con.capturing) {
        con.capture.append(text, n);
        return;
    }
    std::fwrite(text, 1, n, stdout);
    std::fflush(stdout);
}

void HOST_ConsoleCaptureBegin() {
    Console& con = Con();
    std::lock_guard lock(con.out_lock);
    con.capturing = true;
}

std::string HOST_ConsoleCaptureTake() {
    Console& con = Con();
    std::lock_guard lock(con.out_lock);
    std::string taken;
    taken.swap(con.capture);
    return taken;
}

void HOST_ConsoleCaptureEnd() {
    Console& con = Con();
    std::lock_guard lock(con.out_lock);
    con.capturing = false;
    con.capture.clear();
}

void HOST_ConsoleRestore() {
    // tcsetattr is async-signal-safe; the exchange makes repeated calls harmless.
    if (g_raw.exchange(false))
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
}
