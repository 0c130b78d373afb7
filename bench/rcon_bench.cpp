// The workstation link's "Loopback" round trip on loopback TCP against a bare TCP echo of the
// same bytes, in the same run. The firmware is the real ctpfw (next to this program), started
// in real time in a directory of its own.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "../tests/support/rcon_client.h"

namespace {

using rcon_client::Bytes;

const Bytes kData(32, 0x5A);

// The firmware process, started once for the run.
struct Firmware {
    pid_t pid = -1;
    std::uint16_t port = 0;
    Firmware() {
        port = rcon_client::FreePort();
        const std::filesystem::path binary =
            std::filesystem::canonical("/proc/self/exe").parent_path() / "ctpfw";
        char dir[] = "/tmp/ctpfw-rcon-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr)
            std::abort();
        pid = fork();
        if (pid == 0) {
            if (chdir(dir) != 0)
                _exit(1);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            const std::string port_option = "-port=" + std::to_string(port);
            execl(binary.c_str(), "ctpfw", port_option.c_str(), static_cast<char*>(nullptr));
            _exit(1);
        }
    }
    ~Firmware() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

void BM_RconLoopback(benchmark::State& state) {
    static Firmware firmware;
    rcon_client::Client ws;
    if (!ws.Connect(firmware.port)) {
        state.SkipWithError("the firmware does not answer");
        return;
    }
    // The first commands meet the firmware still starting up.
    for (int i = 0; i < 5; ++i)
        ws.Request(0x000B, kData);
    for (auto _ : state) {
        auto answer = ws.Request(0x000B, kData);
        if (!answer || answer->data != kData) {
            state.SkipWithError("wrong answer");
            return;
        }
    }
}
BENCHMARK(BM_RconLoopback)->UseRealTime();

// A bare echo server: sends back whatever arrives.
void BM_TcpEcho(benchmark::State& state) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    listen(listener, 1);
    std::thread echo([listener] {
        const int fd = accept(listener, nullptr, nullptr);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buffer[4096];
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        }
        close(fd);
    });
    {
        rcon_client::Client ws;
        ws.Connect(ntohs(address.sin_port));
        const Bytes body = rcon_client::Build(rcon_client::kCommand, 0x000B, 1, kData);
        for (auto _ : state) {
            ws.Send(body);
            auto echoed = ws.Next();
            if (!echoed || echoed->data != kData) {
                state.SkipWithError("wrong echo");
                break;
            }
        }
    }
    echo.join();
    close(listener);
}
BENCHMARK(BM_TcpEcho)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
