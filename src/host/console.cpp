// Operator console: input thread, input queue, output and capture, terminal mode.
#include "host/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "host/console_map.h"
#include "host/kernel.h"

namespace {

constexpr std::size_t kQueueSize = 4096;
// Output waiting for the writer thread: a task whose text does not fit under the first limit
// waits for room; a context that cannot wait (start-up, a HISR, an interrupt) adds its text up
// to the second limit and drops what lies beyond it.
constexpr std::size_t kOutputSize = 64 * 1024;
constexpr std::size_t kOutputHardSize = 1024 * 1024;
// How long the process's end waits for the writer to empty the output.
constexpr auto kFlushLimit = std::chrono::seconds(2);
// How long a lone Esc waits for the rest of a key sequence.
constexpr int kEscWaitMs = 30;

// A byte ring of fixed capacity; each byte knows whether a link typed it.
template <std::size_t N> struct Ring {
    char bytes[N];
    bool from_link[N];
    std::size_t head = 0; // oldest byte
    std::size_t count = 0;

    std::size_t Room() const { return N - count; }
    void Put(const char* from, std::size_t n, bool link = false) {
        for (std::size_t i = 0; i < n; ++i) {
            bytes[(head + count + i) % N] = from[i];
            from_link[(head + count + i) % N] = link;
        }
        count += n;
    }
    // The oldest bytes that lie in one piece.
    std::size_t Contiguous() const { return std::min(count, N - head); }
    void Drop(std::size_t n) {
        head = (head + n) % N;
        count -= n;
    }
};

struct Console {
    std::mutex in_lock;
    std::condition_variable in_room; // the firmware took characters
    Ring<kQueueSize> in;
    u32 in_dropped = 0;
    u64 in_taken = 0;                // bytes taken since the start
    bool in_taken_from_link = false; // the byte taken last came from a link
    // Marks in the input, oldest first: each stands once this many bytes were taken.
    std::deque<std::pair<u64, HostConsoleMark>> in_marks;

    std::mutex out_lock;
    std::condition_variable out_data; // for the writer thread
    std::condition_variable out_room; // for writers waiting for room, and for a flush
    std::string out;                  // waiting for the writer
    std::size_t out_in_flight = 0;    // taken by the writer, not yet written
    u32 out_dropped = 0;
    bool out_closed = false; // standard output's reader has gone
    std::size_t Buffered() const { return out.size() + out_in_flight; }
    bool writer_started = false;
    bool capturing = false;
    std::string capture;
};

// Never destroyed: the console threads may still use it while the process exits.
Console& Con() {
    static Console* const console = new Console;
    return *console;
}

std::atomic<void (*)()> g_notify{nullptr};
std::atomic<void (*)()> g_output_lost{nullptr};
bool g_input_paused = false; // under in_lock
std::atomic<bool> g_started{false};
std::atomic<bool> g_terminal_taken{false};

// The terminal's modes, and which of them is in force, change only under this lock.
std::mutex g_mode_lock;
termios g_saved_mode;
termios g_raw_mode;
termios g_raw_input_mode;                // while a handler reads raw: no signal keys either
std::atomic<bool> g_has_terminal{false}; // raw mode was taken at start
std::atomic<bool> g_raw{false};          // raw mode is in force now
std::atomic<bool> g_input_raw{false};    // a handler reads the console raw

// Queues what fits; with `wait`, waits for room until everything is queued (the input thread
// applies back-pressure to its source rather than losing characters).
void Push(const char* bytes, std::size_t n, bool wait, bool from_link = false) {
    Console& c = Con();
    std::unique_lock lock(c.in_lock);
    if (wait)
        c.in_room.wait(lock, [] { return !g_input_paused; });
    for (;;) {
        const std::size_t part = std::min(n, c.in.Room());
        c.in.Put(bytes, part, from_link);
        bytes += part;
        n -= part;
        if (n == 0)
            return;
        if (!wait) {
            c.in_dropped += static_cast<u32>(n);
            return;
        }
        c.in_room.wait(lock, [&] { return c.in.Room() > 0 && !g_input_paused; });
    }
}

void Notify() {
    if (void (*notify)() = g_notify.load())
        notify();
}

void Deliver(std::string& chars) {
    if (chars.empty())
        return;
    // In pieces of at most the queue's size, so the firmware hears of each piece while the rest
    // waits for room.
    for (std::size_t done = 0; done < chars.size(); done += kQueueSize) {
        Push(chars.data() + done, std::min(kQueueSize, chars.size() - done), true);
        Notify();
    }
    chars.clear();
}

// The terminal's raw mode for the time being: with the signal keys off while a handler reads
// raw. Called with the mode lock held.
const termios& RawModeNow() {
    return g_input_raw ? g_raw_input_mode : g_raw_mode;
}

bool EnterRawMode() {
    std::lock_guard guard(g_mode_lock);
    if (tcgetattr(STDIN_FILENO, &g_saved_mode) != 0)
        return false;
    g_raw_mode = g_saved_mode;
    g_raw_mode.c_lflag &= ~tcflag_t(ICANON | ECHO);         // ISIG stays: Ctrl-C still signals
    g_raw_mode.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR); // Enter gives CR
    g_raw_mode.c_iflag &= ~tcflag_t(IXON | IXOFF); // Ctrl-S must not stop the firmware's output
    g_raw_mode.c_cc[VMIN] = 1;
    g_raw_mode.c_cc[VTIME] = 0;
    // While a handler reads raw, Ctrl-C, Ctrl-\ and Ctrl-Z are bytes like any other, and no byte
    // loses its eighth bit.
    g_raw_input_mode = g_raw_mode;
    g_raw_input_mode.c_lflag &= ~tcflag_t(ISIG);
    g_raw_input_mode.c_iflag &= ~tcflag_t(ISTRIP);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &RawModeNow()) != 0)
        return false;
    g_has_terminal = true;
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
        // The raw switch holds from the next byte on: what was mapped before stays as it is.
        for (ssize_t i = 0; i < n; ++i) {
            map.RawSet(g_input_raw, chars);
            map.Feed(buf[i], chars);
        }
        Deliver(chars);
    }
}

// Writes all of `n` bytes to standard output; 0, or the errno of a write that failed.
int WriteAll(const char* bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, n);
        if (written > 0) {
            bytes += written;
            n -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            pollfd pfd{STDOUT_FILENO, POLLOUT, 0};
            poll(&pfd, 1, -1);
        } else {
            return written < 0 ? errno : EIO;
        }
    }
    return 0;
}

// Empties the output buffer to standard output, as fast as the reader takes it. Output that
// cannot be written is dropped, so that no writer waits for ever. When the reader has gone
// (standard output closed), every later text is dropped too and the output-lost function runs
// once.
void WriterThread() {
    Console& c = Con();
    std::string chunk;
    std::unique_lock lock(c.out_lock);
    for (;;) {
        c.out_data.wait(lock, [&] { return !c.out.empty(); });
        chunk.clear();
        chunk.swap(c.out);
        c.out_in_flight = chunk.size();
        lock.unlock();
        const bool reader_gone = WriteAll(chunk.data(), chunk.size()) == EPIPE;
        lock.lock();
        c.out_in_flight = 0;
        if (reader_gone) {
            c.out_closed = true;
            c.out.clear();
        }
        c.out_room.notify_all();
        if (reader_gone) {
            lock.unlock();
            if (void (*lost)() = g_output_lost.exchange(nullptr))
                lost();
            lock.lock();
        }
    }
}

// Called with the output lock held.
void WriterStart(Console& c) {
    if (c.writer_started)
        return;
    c.writer_started = true;
    std::thread(WriterThread).detach();
}

} // namespace

void HOST_ConsoleTerminalTake() {
    if (g_terminal_taken.exchange(true))
        return;
    if (isatty(STDIN_FILENO) && EnterRawMode())
        std::atexit(RestoreAtExit);
}

void HOST_ConsoleStart() {
    if (g_started.exchange(true))
        return;
    HOST_ConsoleTerminalTake();
    std::thread(InputThread, g_has_terminal.load()).detach();
}

bool HOST_ConsoleCharGet(char* c) {
    Console& con = Con();
    {
        std::lock_guard lock(con.in_lock);
        if (con.in.count == 0)
            return false;
        *c = con.in.bytes[con.in.head];
        con.in_taken_from_link = con.in.from_link[con.in.head];
        ++con.in_taken;
        con.in.Drop(1);
    }
    con.in_room.notify_one();
    return true;
}

std::size_t HOST_ConsoleCharsWaiting() {
    Console& con = Con();
    std::lock_guard lock(con.in_lock);
    return con.in.count;
}

std::size_t HOST_ConsoleInputRoom() {
    Console& con = Con();
    std::lock_guard lock(con.in_lock);
    return con.in.Room();
}

void HOST_ConsoleInputPause(bool paused) {
    Console& con = Con();
    {
        std::lock_guard lock(con.in_lock);
        g_input_paused = paused;
    }
    con.in_room.notify_all();
}

u32 HOST_ConsoleInputDropped() {
    Console& con = Con();
    std::lock_guard lock(con.in_lock);
    return con.in_dropped;
}

void HOST_ConsoleType(const char* bytes, std::size_t n) {
    Push(bytes, n, true, true);
    Notify();
}

void HOST_ConsoleMarkPut(HostConsoleMark mark) {
    Console& con = Con();
    std::lock_guard lock(con.in_lock);
    con.in_marks.emplace_back(con.in_taken + con.in.count, mark);
}

HostConsoleMark HOST_ConsoleMarkTake() {
    Console& con = Con();
    std::lock_guard lock(con.in_lock);
    if (con.in_marks.empty() || con.in_marks.front().first > con.in_taken)
        return HostConsoleMark::None;
    const HostConsoleMark mark = con.in_marks.front().second;
    con.in_marks.pop_front();
    return mark;
}

std::size_t HOST_ConsoleMarksWaiting() {
    Console& con = Con();
    std::lock_guard lock(con.in_lock);
    return con.in_marks.size();
}

void HOST_ConsoleLinkLeave() {
    HOST_ConsoleMarkPut(HostConsoleMark::LinkLeft);
}

bool HOST_ConsoleTakenFromLink() {
    Console& con = Con();
    std::lock_guard lock(con.in_lock);
    return con.in_taken_from_link;
}

std::size_t HOST_ConsoleLinkLeavesWaiting() {
    Console& con = Con();
    std::lock_guard lock(con.in_lock);
    return static_cast<std::size_t>(
        std::count_if(con.in_marks.begin(), con.in_marks.end(),
                      [](const auto& mark) { return mark.second == HostConsoleMark::LinkLeft; }));
}

void HOST_ConsoleInject(const char* bytes, std::size_t n) {
    Push(bytes, n, false);
}

void HOST_ConsoleInputNotifySet(void (*notify)()) {
    g_notify = notify;
}

void HOST_ConsoleWrite(const char* text, std::size_t n) {
    if (n == 0)
        return;
    Console& con = Con();
    const HostCaller caller = HOST_CallerKind();
    std::unique_lock lock(con.out_lock);
    if (con.capturing) {
        con.capture.append(text, n);
        return;
    }
    if (con.out_closed) {
        con.out_dropped += static_cast<u32>(n);
        return;
    }
    WriterStart(con);
    if (caller == HostCaller::OtherContext) {
        // It must not wait: it keeps what fits under the second limit.
        const std::size_t room =
            con.Buffered() < kOutputHardSize ? kOutputHardSize - con.Buffered() : 0;
        con.out.append(text, std::min(n, room));
        con.out_dropped += static_cast<u32>(n - std::min(n, room));
        con.out_data.notify_one();
        return;
    }
    // A text goes in whole (texts of different callers are not interleaved) once it fits, or
    // once the buffer is empty.
    auto fits = [&] { return con.Buffered() == 0 || con.Buffered() + n <= kOutputSize; };
    if (!fits()) {
        // A task waits for room as a blocked task, so that the tick and the other tasks run
        // meanwhile; a host thread simply waits.
        lock.unlock();
        HOST_BlockingCall([&] {
            std::unique_lock wait(con.out_lock);
            con.out_room.wait(wait, [&] { return con.out_closed || fits(); });
            if (con.out_closed)
                con.out_dropped += static_cast<u32>(n);
            else
                con.out.append(text, n);
            con.out_data.notify_one();
        });
        return;
    }
    con.out.append(text, n);
    con.out_data.notify_one();
}

void HOST_ConsoleOutputLostSet(void (*lost)()) {
    g_output_lost = lost;
}

u32 HOST_ConsoleOutputDropped() {
    Console& con = Con();
    std::lock_guard lock(con.out_lock);
    return con.out_dropped;
}

bool HOST_ConsoleFlush() {
    Console& con = Con();
    std::unique_lock lock(con.out_lock);
    return con.out_room.wait_for(lock, kFlushLimit, [&] { return con.Buffered() == 0; });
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
    // The exchange makes repeated calls harmless.
    std::lock_guard guard(g_mode_lock);
    if (g_raw.exchange(false))
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
}

void HOST_ConsoleResume() {
    std::lock_guard guard(g_mode_lock);
    if (g_has_terminal && !g_raw.exchange(true))
        tcsetattr(STDIN_FILENO, TCSANOW, &RawModeNow());
}

void HOST_ConsoleRawSet(bool raw) {
    std::lock_guard guard(g_mode_lock);
    if (g_input_raw.exchange(raw) == raw)
        return;
    // A terminal given back to the shell (the process stopped, or ending) is left alone: resumed,
    // it takes the mode that holds then.
    if (g_raw)
        tcsetattr(STDIN_FILENO, TCSANOW, &RawModeNow());
}
