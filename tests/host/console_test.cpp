#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/console.h"
#include "host/console_map.h"
#include "host/kernel_fixture.h"
#include "support/pty_peer.h"

namespace {

using Source = ConsoleInputMapper::Source;

// Each chunk is one read from standard input; a pause longer than the Esc wait follows it.
struct MapCase {
    const char* name;
    Source source;
    std::vector<std::string> chunks;
    std::string expected;
};

TEST(ConsoleInput, MapsBytesToConsoleCharacters) {
    const MapCase cases[] = {
        {"letters and Enter", Source::Terminal, {"ls -l\r"}, "ls -l\r"},
        {"DEL is backspace", Source::Terminal, {"ab\x7f\r"}, "ab\b\r"},
        {"arrow keys dropped", Source::Terminal, {"a\x1b[A\x1b[1;5Cb\x1bOPc"}, "abc"},
        {"lone Esc delivered", Source::Terminal, {"x\x1b"}, "x\x1b"},
        {"Esc then a key later", Source::Terminal, {"\x1b", "q"}, "\x1bq"},
        {"Esc Esc", Source::Terminal, {"\x1b\x1b"}, "\x1b\x1b"},
        {"sequence split over reads", Source::Terminal, {"\x1b[", "Bz"}, "z"},
        {"LF ends a line", Source::Pipe, {"ab\n\n"}, "ab\r\r"},
        {"CR LF is one CR", Source::Pipe, {"a\r\n\nb\r"}, "a\r\rb\r"},
        {"CR LF split over reads", Source::Pipe, {"a\r", "\nb"}, "a\rb"},
        {"pipe passes Esc and DEL", Source::Pipe, {"\x1b[A\x7f"}, "\x1b[A\x7f"},
    };
    for (const MapCase& c : cases) {
        ConsoleInputMapper map(c.source);
        std::string out;
        for (const std::string& chunk : c.chunks) {
            for (char b : chunk)
                map.Feed(u8(b), out);
            map.Idle(out);
        }
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// While a handler reads the console raw every byte passes unchanged; the switch holds from the
// next byte fed, in either direction. Chunks follow one another without a pause.
struct RawChunk {
    bool raw;
    std::string bytes;
};

struct RawCase {
    const char* name;
    Source source;
    std::vector<RawChunk> chunks;
    std::string expected;
};

TEST(ConsoleInput, RawPassesEveryByteAndMappingReturnsAfterIt) {
    const RawCase cases[] = {
        {"every byte unchanged",
         Source::Terminal,
         {{true, std::string("a\x7f\x1b[A\x1bOPb\x03\x1a\x1c\r\n\0\xff", 16)}},
         std::string("a\x7f\x1b[A\x1bOPb\x03\x1a\x1c\r\n\0\xff", 16)},
        {"mapping after raw",
         Source::Terminal,
         {{true, "\x7f\x1b"}, {false, "\x7f\x1b[Ax"}},
         "\x7f\x1b\bx"},
        {"pending Esc was a key", Source::Terminal, {{false, "a\x1b"}, {true, "[A"}}, "a\x1b[A"},
        {"sequence cut by the switch", Source::Terminal, {{false, "\x1b[1;"}, {true, "5~"}}, "5~"},
        {"pipe keeps LF while raw",
         Source::Pipe,
         {{false, "a\r"}, {true, "\n\r\n"}, {false, "\nb\n"}},
         "a\r\n\r\n\rb\r"},
    };
    for (const RawCase& c : cases) {
        ConsoleInputMapper map(c.source);
        std::string out;
        for (const RawChunk& chunk : c.chunks) {
            for (char b : chunk.bytes) {
                map.RawSet(chunk.raw, out);
                map.Feed(u8(b), out);
            }
        }
        map.Idle(out);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// Waits until `n` characters are queued and takes them.
std::string TakeQueued(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (HOST_ConsoleCharsWaiting() < n && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string got;
    char c;
    while (HOST_ConsoleCharGet(&c))
        got += c;
    return got;
}

// On a terminal the raw switch also turns the signal keys into bytes: Ctrl-C reaches the queue
// instead of the terminal's signal, until the switch is off again. The first byte after the switch
// is raw already, and no byte loses its eighth bit, even on a terminal set to strip it. A stop
// and resume meanwhile gives the shell its own mode and then takes the mode that holds back; a
// switch while the shell has the terminal leaves the shell's mode alone.
TEST(ConsoleInput, RawReadTakesTheSignalKeysFromATerminal) {
    pty_peer::Pty pty;
    ASSERT_FALSE(pty.path.empty());
    const int slave = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_EQ(dup2(slave, STDIN_FILENO), STDIN_FILENO);
    termios shell{};
    ASSERT_EQ(tcgetattr(slave, &shell), 0);
    ASSERT_NE(shell.c_lflag & ISIG, 0u);
    shell.c_iflag |= ISTRIP; // the shell's terminal strips the eighth bit
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &shell), 0);
    auto mode = [&] {
        termios now{};
        tcgetattr(slave, &now);
        return now;
    };
    auto is_shells = [&] {
        const termios now = mode();
        return now.c_lflag == shell.c_lflag && now.c_iflag == shell.c_iflag;
    };
    HOST_ConsoleStart();
    ASSERT_EQ(mode().c_lflag & ICANON, 0u);
    ASSERT_NE(mode().c_lflag & ISIG, 0u);
    pty.Write("a\x7f\r");
    EXPECT_EQ(TakeQueued(3), "a\b\r");

    HOST_ConsoleRawSet(true);
    EXPECT_EQ(mode().c_lflag & ISIG, 0u);
    std::string binary = "\x7f\x03\x1b[A\x1a\x1c\r";
    for (int b = 0x80; b <= 0xFF; ++b)
        binary += char(b);
    pty.Write(binary);
    EXPECT_EQ(TakeQueued(binary.size()), binary) << "DEL first, then every byte with bit 7";

    HOST_ConsoleRestore();
    EXPECT_TRUE(is_shells());
    HOST_ConsoleResume();
    EXPECT_EQ(mode().c_lflag & (ISIG | ICANON), 0u) << "the raw read's mode is taken back";
    HOST_ConsoleRestore();
    HOST_ConsoleRawSet(false);
    EXPECT_TRUE(is_shells()) << "a switch while stopped leaves the shell's mode";
    HOST_ConsoleResume();
    EXPECT_NE(mode().c_lflag & ISIG, 0u) << "the mode that holds now is taken back";
    EXPECT_EQ(mode().c_lflag & ICANON, 0u);
    pty.Write("\x03x\x7f");
    EXPECT_EQ(TakeQueued(2), "x\b") << "Ctrl-C signals again and keys are mapped";

    HOST_ConsoleRestore();
    HOST_ConsoleRawSet(true);
    EXPECT_TRUE(is_shells()) << "a switch while ending leaves the shell's mode";
    close(slave);
}

TEST(ConsoleInput, QueueKeepsOrderAcrossWrapAndDropsWhenFull) {
    std::string in(3000, '\0');
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = char('a' + i % 26);
    HOST_ConsoleInject(in.data(), in.size());
    char c;
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(HOST_ConsoleCharGet(&c));
    HOST_ConsoleInject(in.data(), in.size()); // wraps round; 4000 waiting
    std::string tail(200, '\0');
    for (std::size_t i = 0; i < tail.size(); ++i)
        tail[i] = char('0' + i % 10);
    HOST_ConsoleInject(tail.data(), tail.size()); // only 96 fit
    EXPECT_EQ(HOST_ConsoleCharsWaiting(), 4096u);
    EXPECT_EQ(HOST_ConsoleInputDropped(), 104u) << "what is dropped is counted";

    std::string got;
    while (HOST_ConsoleCharGet(&c))
        got += c;
    EXPECT_EQ(got, in.substr(2000) + in + tail.substr(0, 96));
    EXPECT_EQ(HOST_ConsoleCharsWaiting(), 0u);
}

std::atomic<int> g_notified{0};

TEST(ConsoleInput, ReadsPipedStdinAndNotifies) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    close(fds[0]);
    HOST_ConsoleInputNotifySet([] { ++g_notified; });
    HOST_ConsoleStart();
    ASSERT_EQ(write(fds[1], "ver\r\nx\n", 7), 7);
    close(fds[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (HOST_ConsoleCharsWaiting() < 6 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string got;
    char c;
    while (HOST_ConsoleCharGet(&c))
        got += c;
    EXPECT_EQ(got, "ver\rx\r");
    EXPECT_GE(g_notified.load(), 1);
}

TEST(ConsoleOutput, CaptureCollectsWrites) {
    HOST_ConsoleCaptureBegin();
    HOST_ConsoleWrite("Ready\r\n", 7);
    HOST_ConsoleWrite("> ", 2);
    EXPECT_EQ(HOST_ConsoleCaptureTake(), "Ready\r\n> ");
    HOST_ConsoleWrite("x", 1);
    EXPECT_EQ(HOST_ConsoleCaptureTake(), "x") << "take clears, capture stays on";
    HOST_ConsoleCaptureEnd();
}

// Piped input far beyond the queue's size is held back by the input thread, not dropped: it
// arrives whole and in order as the firmware takes it.
TEST(ConsoleInput, PipedInputWaitsForRoomInsteadOfDropping) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    close(fds[0]);
    std::string sent;
    for (int i = 0; sent.size() < 50000; ++i)
        sent += "line " + std::to_string(i) + "\r";
    std::thread feeder([&] {
        EXPECT_EQ(write(fds[1], sent.data(), sent.size()), ssize_t(sent.size()));
        close(fds[1]);
    });
    HOST_ConsoleStart();

    // A slow reader: the queue fills up again and again.
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
        char c;
        if (!HOST_ConsoleCharGet(&c)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        got += c;
    }
    feeder.join();
    EXPECT_EQ(got, sent);
    EXPECT_EQ(HOST_ConsoleInputDropped(), 0u);
}

// Reads everything from `fd` until `want` bytes have come or 20 s have passed.
std::string ReadAll(int fd, std::size_t want) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[8192];
    while (text.size() < want && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 100};
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    return text;
}

// A reader that stops reading must not stop the firmware: the task that writes waits for room
// as a blocked task while the tick and the other tasks run on, and once the reader reads
// again every byte arrives, in order.
TEST(ConsoleOutput, StalledReaderHoldsUpOnlyTheWriter) {
    using namespace kernel_test;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(dup2(fds[1], STDOUT_FILENO), STDOUT_FILENO);
    close(fds[1]);

    // Far more than the pipe and the console's buffer hold together.
    std::string expected;
    for (int i = 0; expected.size() < 1000000; ++i)
        expected += "output line " + std::to_string(i) + "\n";

    static NU_TASK writer;
    static NU_TASK counter;
    static std::atomic<bool> written{false};
    static UNSIGNED ticks_counted = 0;
    Boot([&] {
        Spawn(&writer, "WRITER", 10, [&] {
            for (std::size_t at = 0; at < expected.size(); at += 1000)
                HOST_ConsoleWrite(expected.data() + at,
                                  std::min<std::size_t>(1000, expected.size() - at));
            written = true;
        });
        Spawn(&counter, "COUNTER", 20, [] {
            for (;;) {
                NU_Sleep(1);
                ++ticks_counted;
            }
        });
    });

    // Nobody reads: the writer is stuck, yet 100 ticks pass and the counter sees each.
    SIM_Advance(100);
    EXPECT_EQ(ticks_counted, 100u);
    EXPECT_FALSE(written.load());
    // The console's writer thread fills the pipe at the host's pace; once the pipe and the
    // buffer are full, the writer task waits in the host, without the CPU.
    const auto full_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (StatusOf(&writer) != NU_HOST_SUSPEND && std::chrono::steady_clock::now() < full_by) {
        SIM_RunUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(StatusOf(&writer), NU_HOST_SUSPEND) << "the writer waits without the CPU";

    const std::string got = ReadAll(fds[0], expected.size());
    EXPECT_TRUE(got == expected) << "got " << got.size() << " of " << expected.size() << " bytes";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!written.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(written.load());
}

// A context that cannot block (here an interrupt) never waits for a stalled reader: it keeps
// up to 1 MiB waiting and drops the rest, counted.
TEST(ConsoleOutput, ContextsThatCannotBlockNeverWait) {
    using namespace kernel_test;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(dup2(fds[1], STDOUT_FILENO), STDOUT_FILENO);
    close(fds[1]);
    const std::string text(1000, 'x');
    constexpr std::size_t kTexts = 2000;
    Boot([] {});
    OnCpu([&] {
        for (std::size_t i = 0; i < kTexts; ++i)
            HOST_ConsoleWrite(text.data(), text.size());
    });
    const u32 dropped = HOST_ConsoleOutputDropped();
    EXPECT_GT(dropped, 0u);
    const std::string got = ReadAll(fds[0], kTexts * text.size() - dropped);
    EXPECT_EQ(got.size() + dropped, kTexts * text.size());
    EXPECT_GE(got.size(), std::size_t{1024 * 1024});
}

} // namespace
