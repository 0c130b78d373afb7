// The "WS-ASCII" console link of the real firmware process: a client on its Unix-domain socket
// sees the console and types into it; one client at a time, a second one told so and closed at
// once, also while a script holds the first client's keys; a peer that stops reading is dropped
// without holding up the console; a path that is not our socket is left alone.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/firmware_process.h"
#include "support/scratch_dir.h"

namespace {

using namespace firmware_process;
using namespace std::chrono_literals;

const std::string kBanner = "Firmware Diagnostic Monitor";
const std::string kSocket = "MCE_WS-ASCII";
const std::string kInUse = "Console in use by another client\r\n";

// A client of the link, as another program on this computer would be.
class Client {
  public:
    explicit Client(const std::filesystem::path& path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Client() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool Connected() const { return fd_ >= 0; }
    // Without SIGPIPE: the firmware may have dropped this client.
    void Send(const std::string& text) {
        ASSERT_EQ(static_cast<ssize_t>(text.size()),
                  send(fd_, text.data(), text.size(), MSG_NOSIGNAL));
    }
    // As much as the firmware takes before it closes this client.
    void SendAnyway(const std::string& text) { send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
    // Reads until `text` has arrived `count` times or `limit` has passed; false at the end of
    // the stream.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 10s,
                 std::size_t count = 1) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Count(text) < count) {
            if (!ReadSome(end))
                return false;
        }
        return true;
    }
    std::size_t Count(const std::string& text) const {
        std::size_t found = 0;
        for (auto at = received_.find(text); at != std::string::npos;
             at = received_.find(text, at + text.size()))
            ++found;
        return found;
    }
    // True when the firmware ends the stream in order within `limit` (a reset is no such end).
    bool WaitClosed(std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (ReadSome(end)) {
        }
        return closed_;
    }
    const std::string& Received() const { return received_; }

  private:
    bool ReadSome(std::chrono::steady_clock::time_point end) {
        if (ended_)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            ended_ = true; // a reset is told once: later reads would show an end in order
            closed_ = n == 0;
            return false;
        }
        received_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool ended_ = false;
    bool closed_ = false;
    std::string received_;
};

// Waits until the socket appears (the firmware opens the link while it starts).
bool WaitSocket(const std::filesystem::path& path) {
    for (int i = 0; i < 200; ++i) {
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The firmware has started and serves its console socket.
bool Serving(Process& fw) {
    return fw.Started() && fw.WaitFor(kBanner) && WaitSocket(fw.Dir() / kSocket);
}

TEST(ConsoleLink, ClientSeesAndTypesOneAtATimeAndIsServedAgain) {
    Process fw(Input::Pipe);
    ASSERT_TRUE(Serving(fw));
    const auto path = fw.Dir() / kSocket;
    struct stat info {};
    ASSERT_EQ(0, lstat(path.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777u); // owner-only

    // Without a client the link waits for one.
    fw.Type("access dev\rntpipe status\r");
    ASSERT_TRUE(fw.WaitFor("End of list")) << fw.Output();
    EXPECT_NE(std::string::npos,
              fw.Output().find("  0     Connecting        MCE            .              WS-ASCII"));

    {
        Client first(path);
        ASSERT_TRUE(first.Connected());
        // Refused while the first is served, with a word of why; neither the first client nor
        // the console sees that word.
        Client second(path);
        EXPECT_TRUE(second.WaitClosed());
        EXPECT_EQ(kInUse, second.Received());
        // The client's line runs as a console command; the console and the client both see it.
        first.Send("ntpipe status\r");
        EXPECT_TRUE(first.WaitFor("End of list\n*** Command Complete\n")) << first.Received();
        EXPECT_NE(std::string::npos, first.Received().find("  0     Connected         MCE"))
            << first.Received();
        // Console output from the keyboard is mirrored too.
        fw.Type("foo\r");
        EXPECT_TRUE(first.WaitFor("foo\n\rInvalid command\n")) << first.Received();
        // Bytes of any kind are typed as keys; the firmware keeps running. The client reads on
        // while they are typed, so it is never dropped as a peer that stopped reading.
        std::string noise;
        for (int i = 0; i < 1024; ++i)
            noise += static_cast<char>((i * 37 + 11) % 256);
        first.Send(noise + "\x1b\rlist serial\r");
        EXPECT_TRUE(first.WaitFor("Machine Serial Number: ")) << first.Received().size();
        EXPECT_EQ(0u, first.Count(kInUse));
        EXPECT_EQ(std::string::npos, fw.Output().find(kInUse));
    }
    // A new client after the first left is served.
    for (int attempt = 0; attempt < 50; ++attempt) {
        Client again(path);
        if (!again.Connected() || again.WaitClosed(200ms)) {
            continue; // the first is not gone yet
        }
        again.Send("list serial\r");
        EXPECT_TRUE(again.WaitFor("Machine Serial Number: **Not Available**\n"))
            << again.Received();
        break;
    }
    fw.Signal(SIGINT);
    int status = 0;
    EXPECT_TRUE(fw.WaitExit(&status));
    struct stat gone {};
    EXPECT_NE(0, lstat(path.c_str(), &gone)) << "the firmware's own socket is removed at its end";
}

// While a script runs, keys the client types wait for it, and a second client is still told at
// once that the console is in use and closed in order, also one that sent much before it reads.
// The first client's keys run after the script.
TEST(ConsoleLink, SecondClientRefusedAtOnceWhileAScriptHoldsTheFirstClientsKeys) {
    Process fw(Input::Pipe);
    ASSERT_TRUE(Serving(fw));
    const auto path = fw.Dir() / kSocket;
    // At least a line's pause each, 100 lines last ten seconds and more.
    {
        std::ofstream script(fw.Dir() / "long.txt");
        for (int i = 0; i < 100; ++i)
            script << "list serial\n";
    }
    const std::string enabled = "Keyboard input is re-enabled....\n";
    const std::string serial = "Machine Serial Number: ";
    Client first(path);
    ASSERT_TRUE(first.Connected());
    first.Send("run long.txt\r");
    // The keyboard is paused once the script's first line has run.
    ASSERT_TRUE(first.WaitFor(serial)) << first.Received();
    first.Send("foo\r");
    const std::string bulk(16 * 1024, 'z');
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Client second(path);
        ASSERT_TRUE(second.Connected());
        second.SendAnyway(bulk);
        // The first client reads on meanwhile, so it is never dropped as one that stopped.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!second.WaitClosed(20ms) && std::chrono::steady_clock::now() < end)
            first.WaitFor(enabled, 20ms);
        EXPECT_TRUE(second.WaitClosed(0ms)) << "no orderly end in time";
        EXPECT_EQ(kInUse, second.Received());
        if (HasFailure())
            break; // a client left waiting fills the queue of the next one's connection
    }
    // Everything mirrored so far shows the script still running.
    EXPECT_FALSE(first.WaitFor(enabled, 50ms)) << first.Count(serial) << " lines had run";
    EXPECT_TRUE(first.WaitFor("foo\n\rInvalid command\n", 60s)) << first.Received();
    const std::string& shown = first.Received();
    EXPECT_LT(shown.find(enabled), shown.find("foo\n\rInvalid command\n")) << shown;
    EXPECT_EQ(0u, first.Count(kInUse));
    fw.Signal(SIGINT);
    int status = 0;
    EXPECT_TRUE(fw.WaitExit(&status));
}

// 18 KB sent in one write, far beyond the console's input queue: the link reads no faster than
// the console takes it, so every command is answered.
TEST(ConsoleLink, InputBeyondTheConsoleQueueIsAllTyped) {
    constexpr std::size_t kCommands = 2600; // 7 bytes each
    Process fw(Input::Pipe);
    ASSERT_TRUE(Serving(fw));
    const auto path = fw.Dir() / kSocket;
    Client client(path);
    ASSERT_TRUE(client.Connected());
    std::string input;
    for (std::size_t i = 0; i < kCommands; ++i)
        input += "access\r";
    client.Send(input);
    // Both readers are kept reading: the console's and the client's.
    const std::string answer = "Access level is: field";
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (client.Count(answer) < kCommands && std::chrono::steady_clock::now() < end) {
        client.WaitFor(answer, 20ms, kCommands);
        fw.WaitFor(answer, 20ms, kCommands);
    }
    EXPECT_EQ(client.Count(answer), kCommands);
    EXPECT_TRUE(fw.WaitFor(answer, 30s, kCommands));
    EXPECT_EQ(fw.Output().find("Invalid command"), std::string::npos);
    fw.Signal(SIGINT);
    int status = 0;
    EXPECT_TRUE(fw.WaitExit(&status));
}

// A peer that never reads is dropped once its socket is full; the console goes on and the
// link serves the next client.
TEST(ConsoleLink, PeerThatStopsReadingIsDropped) {
    Process fw(Input::Pipe);
    ASSERT_TRUE(Serving(fw));
    const auto path = fw.Dir() / kSocket;
    Client idle(path);
    ASSERT_TRUE(idle.Connected());
    std::this_thread::sleep_for(200ms);

    std::string lines;
    for (int i = 0; i < 400; ++i)
        lines += "list version\r";
    fw.Type(lines + "access dev\rntpipe status\r");
    ASSERT_TRUE(fw.WaitFor("End of list", 60s)) << fw.Output().size();
    EXPECT_TRUE(fw.WaitFor("Machine Serial Number: **Not Available**", 30s, 400));
    EXPECT_NE(std::string::npos, fw.Output().find("  0     Connecting        MCE"));

    Client next(path);
    ASSERT_TRUE(next.Connected());
    next.Send("foo\r");
    EXPECT_TRUE(next.WaitFor("foo\n\rInvalid command\n")) << next.Received();
    fw.Signal(SIGINT);
    int status = 0;
    EXPECT_TRUE(fw.WaitExit(&status));
}

// Something else at the socket's path is neither followed nor removed: the console works
// without the link.
TEST(ConsoleLink, PathThatIsNotOurSocketIsLeftAlone) {
    const std::filesystem::path dir = testsupport::ScratchDir("ctpfw-link");
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir / kSocket) << "keep me";
    {
        Process fw(Input::Pipe, {}, dir);
        ASSERT_TRUE(fw.Started());
        ASSERT_TRUE(fw.WaitFor(kBanner));
        fw.Type("access dev\rntpipe status\r");
        ASSERT_TRUE(fw.WaitFor("End of list")) << fw.Output();
        EXPECT_NE(std::string::npos, fw.Output().find("  0     No Connect        MCE"));
        fw.Signal(SIGINT);
        int status = 0;
        EXPECT_TRUE(fw.WaitExit(&status));
    }
    std::ifstream kept(dir / kSocket);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ("keep me", text);
    std::filesystem::remove_all(dir);
}

} // namespace
