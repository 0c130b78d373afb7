// Local links over Unix-domain sockets: serving owner-only, one client at a time (a second one
// is told why it is turned away and closed in order, at once, even while the receive function
// holds the link up), bytes both ways, a client's leaving told after its last bytes,
// serving again after a client leaves, a stale socket replaced and anything else left alone, and
// a writer that cannot wait never waiting on a full peer.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "host/pipe.h"
#include "support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;

std::mutex g_lock;
std::string g_received;

void Receive(void*, const char* bytes, std::size_t n) {
    std::lock_guard guard(g_lock);
    g_received.append(bytes, n);
}

// A peer's leaving shows in the received text as "|".
void Leave(void*) {
    std::lock_guard guard(g_lock);
    g_received += '|';
}

std::string Received() {
    std::lock_guard guard(g_lock);
    return g_received;
}

// A fresh working directory per case.
std::filesystem::path EnterDirectory() {
    const std::filesystem::path dir = testsupport::ScratchDir("ctpfw-pipe");
    EXPECT_EQ(0, chdir(dir.c_str()));
    return dir;
}

int Connect(const char* path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// What arrives on `fd` within `limit`; stops early at the end of the stream. `closed` tells of
// an orderly end only: a reset is none.
std::string ReadFor(int fd, std::chrono::milliseconds limit, bool* closed = nullptr) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            return text;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (closed != nullptr)
                *closed = n == 0;
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

template <class F> bool Eventually(F condition) {
    for (int i = 0; i < 200; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(HostPipe, ServesOneClientAtATimeAndAgainAfterItLeaves) {
    const auto dir = EnterDirectory();
    const int link = HOST_PipeOpen("OWN_PEER", "PEER_OWN", Receive, nullptr);
    ASSERT_GE(link, 0);
    HOST_PipeLeaveSet(link, Leave, nullptr);
    HOST_PipeRefusalSet(link, "In use\r\n");
    EXPECT_EQ(HOST_PIPE_CONNECTING, HOST_PipeState(link));
    EXPECT_FALSE(HOST_PipeIsClient(link));
    struct stat info {};
    ASSERT_EQ(0, lstat("OWN_PEER", &info));
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(0600u, info.st_mode & 0777u);
    EXPECT_EQ(HOST_PIPE_NO_PEER, HOST_PipeWrite(link, "x", 1));

    const int first = Connect("OWN_PEER");
    ASSERT_GE(first, 0);
    ASSERT_TRUE(Eventually([&] { return HOST_PipeState(link) == HOST_PIPE_CONNECTED; }));
    // Refused while the first is served, with the link's word and then the end of its stream;
    // what it sent at once reaches nobody, and its going is no leaving of the peer.
    const int second = Connect("OWN_PEER");
    ASSERT_GE(second, 0);
    send(second, "zz", 2, MSG_NOSIGNAL); // it may be closed already
    bool closed = false;
    EXPECT_EQ("In use\r\n", ReadFor(second, 5s, &closed));
    EXPECT_TRUE(closed);
    close(second);

    EXPECT_EQ(HOST_PIPE_WRITTEN, HOST_PipeWrite(link, "hello", 5));
    EXPECT_EQ("hello", ReadFor(first, 200ms));
    ASSERT_EQ(3, write(first, "abc", 3));
    EXPECT_TRUE(Eventually([] { return Received() == "abc"; }));

    // The peer's last bytes come first, then its leaving.
    ASSERT_EQ(3, write(first, "def", 3));
    close(first);
    ASSERT_TRUE(Eventually([] { return Received() == "abcdef|"; })) << Received();
    EXPECT_EQ(HOST_PIPE_CONNECTING, HOST_PipeState(link));
    const int again = Connect("OWN_PEER");
    ASSERT_GE(again, 0);
    ASSERT_TRUE(Eventually([&] { return HOST_PipeState(link) == HOST_PIPE_CONNECTED; }));
    EXPECT_EQ(HOST_PIPE_WRITTEN, HOST_PipeWrite(link, "more", 4));
    EXPECT_EQ("more", ReadFor(again, 200ms));
    close(again);
    EXPECT_TRUE(Eventually([] { return Received() == "abcdef||"; })) << Received();
    std::filesystem::remove_all(dir);
}

// A receive function that holds the receive thread until the gate opens, as the console's
// input does while it is paused or full.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    bool waiting = false; // the receive thread waits at the gate
    std::string received; // "|" marks a leaving
};

void GatedReceive(void* user, const char* bytes, std::size_t n) {
    auto* gate = static_cast<Gate*>(user);
    std::unique_lock lock(gate->lock);
    gate->waiting = true;
    gate->changed.notify_all();
    gate->changed.wait(lock, [gate] { return gate->open; });
    gate->received.append(bytes, n);
}

void GatedLeave(void* user) {
    auto* gate = static_cast<Gate*>(user);
    std::lock_guard lock(gate->lock);
    gate->received += '|';
}

// While the receive function holds the link up, newcomers are still refused at once. Each sent
// several KiB before it reads: what it sent is dropped, so it reads the whole refusal and then
// an orderly end, not a reset. The client served loses nothing, and leaves after its last byte.
TEST(HostPipe, NewcomerRefusedAtOnceWhileTheReceiverWaits) {
    const auto dir = EnterDirectory();
    auto* gate = new Gate; // the link keeps it for good
    const int link = HOST_PipeOpen("OWN_PEER", "PEER_OWN", GatedReceive, gate);
    ASSERT_GE(link, 0);
    HOST_PipeLeaveSet(link, GatedLeave, gate);
    HOST_PipeRefusalSet(link, "In use\r\n");
    const int first = Connect("OWN_PEER");
    ASSERT_GE(first, 0);
    ASSERT_EQ(3, write(first, "abc", 3));
    {
        std::unique_lock lock(gate->lock);
        ASSERT_TRUE(gate->changed.wait_for(lock, 10s, [gate] { return gate->waiting; }));
    }
    const std::string bulk(16 * 1024, 'z');
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int second = Connect("OWN_PEER");
        ASSERT_GE(second, 0);
        send(second, bulk.data(), bulk.size(), MSG_NOSIGNAL); // it may be shut already
        bool closed = false;
        EXPECT_EQ("In use\r\n", ReadFor(second, 5s, &closed));
        EXPECT_TRUE(closed) << "no orderly end (a reset?)";
        close(second);
        if (HasFailure())
            break; // a newcomer left waiting fills the queue of the next one's connection
    }
    EXPECT_EQ(HOST_PIPE_CONNECTED, HOST_PipeState(link));
    ASSERT_EQ(3, write(first, "def", 3));
    close(first);
    {
        std::lock_guard lock(gate->lock);
        gate->open = true;
    }
    gate->changed.notify_all();
    EXPECT_TRUE(Eventually([gate] {
        std::lock_guard lock(gate->lock);
        return gate->received == "abcdef|";
    }));
    std::filesystem::remove_all(dir);
}

TEST(HostPipe, WriterOutsideATaskNeverWaitsOnAFullPeer) {
    const auto dir = EnterDirectory();
    const int link = HOST_PipeOpen("OWN_PEER", "PEER_OWN", Receive, nullptr);
    ASSERT_GE(link, 0);
    const int idle = Connect("OWN_PEER");
    ASSERT_TRUE(Eventually([&] { return HOST_PipeState(link) == HOST_PIPE_CONNECTED; }));
    const std::string chunk(4096, 'z');
    int result = HOST_PIPE_WRITTEN;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10000 && result == HOST_PIPE_WRITTEN; ++i)
        result = HOST_PipeWrite(link, chunk.data(), chunk.size());
    // This thread is no task: it never waits, so the full socket loses the bytes at once.
    EXPECT_EQ(HOST_PIPE_BUSY, result);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    close(idle);
    std::filesystem::remove_all(dir);
}

TEST(HostPipe, StaleSocketReplacedOtherPathsLeftAlone) {
    const auto dir = EnterDirectory();
    // A socket nobody serves any more (left by an ended process) is replaced.
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "STALE_X");
        ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
        close(fd);
    }
    EXPECT_GE(HOST_PipeOpen("STALE_X", "X_STALE", Receive, nullptr), 0);

    // A file, and a symbolic link to a socket, are neither served nor removed.
    std::ofstream("FILE_X") << "keep";
    EXPECT_EQ(-1, HOST_PipeOpen("FILE_X", "X_FILE", Receive, nullptr));
    EXPECT_TRUE(std::filesystem::is_regular_file("FILE_X"));
    std::filesystem::create_symlink("STALE_X", "LINK_X");
    EXPECT_EQ(-1, HOST_PipeOpen("LINK_X", "X_LINK", Receive, nullptr));
    EXPECT_TRUE(std::filesystem::is_symlink("LINK_X"));
    std::filesystem::remove_all(dir);
}

TEST(HostPipe, ConnectsToAPeerThatServes) {
    const auto dir = EnterDirectory();
    const int server = HOST_PipeOpen("A_B", "B_A", Receive, nullptr);
    ASSERT_GE(server, 0);
    const int client = HOST_PipeOpen("B_A", "A_B", Receive, nullptr);
    ASSERT_GE(client, 0);
    EXPECT_TRUE(HOST_PipeIsClient(client));
    EXPECT_EQ(HOST_PIPE_CONNECTED, HOST_PipeState(client));
    ASSERT_TRUE(Eventually([&] { return HOST_PipeState(server) == HOST_PIPE_CONNECTED; }));
    EXPECT_EQ(HOST_PIPE_WRITTEN, HOST_PipeWrite(client, "ping", 4));
    EXPECT_TRUE(Eventually([] { return Received() == "ping"; }));
    std::filesystem::remove_all(dir);
}

} // namespace
