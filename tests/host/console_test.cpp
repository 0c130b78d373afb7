#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/console.h"
#include "host/console_map.h"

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

} // namespace
