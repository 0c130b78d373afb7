// CPU cost of an idle firmware: the real ctpfw (next to this program in the build folder) is
// started in real time in an empty working directory, with standard input open and nothing
// typed, and left alone for 20 s after its start-up. Reported: the share of one core its
// threads used meanwhile (target at most 0.5 %).

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto kStartUp = 3s;
constexpr auto kIdle = 20s;

double g_percent = -1;

// Nanoseconds on a CPU, summed over the process's threads.
double CpuNs(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    DIR* tasks = opendir(dir.c_str());
    if (tasks == nullptr)
        return -1;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(dir + "/" + entry->d_name + "/schedstat");
        double ns = 0;
        if (stat >> ns)
            total += ns;
    }
    closedir(tasks);
    return total;
}

void BM_IdleFirmware(benchmark::State& state) {
    const auto binary = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ctpfw";
    char dir[] = "/tmp/ctpfw-idle-XXXXXX";
    if (!std::filesystem::exists(binary) || mkdtemp(dir) == nullptr) {
        state.SkipWithError("no firmware binary or no temporary directory");
        return;
    }
    for (auto _ : state) {
        int input[2];
        if (pipe(input) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            const int null_out = open("/dev/null", O_WRONLY);
            if (null_out < 0 || dup2(input[0], STDIN_FILENO) < 0 ||
                dup2(null_out, STDOUT_FILENO) < 0 || chdir(dir) != 0)
                _exit(127);
            close(input[1]);
            execl(binary.c_str(), "ctpfw", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(input[0]);
        std::this_thread::sleep_for(kStartUp);
        const double before = CpuNs(pid);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kIdle);
        const double after = CpuNs(pid);
        const auto t1 = std::chrono::steady_clock::now();
        kill(pid, SIGINT);
        waitpid(pid, nullptr, 0);
        close(input[1]);
        if (before < 0 || after < 0) {
            state.SkipWithError("the firmware ended early");
            break;
        }
        const double wall_ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
        g_percent = 100.0 * (after - before) / wall_ns;
        state.SetIterationTime(wall_ns / 1e9);
    }
    std::filesystem::remove_all(dir);
    state.counters["cpu_percent"] = g_percent;
}

BENCHMARK(BM_IdleFirmware)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_percent >= 0) {
        std::printf("idle firmware: %.3f %% of one core (target <= 0.5 %%)%s\n", g_percent,
                    g_percent <= 0.5 ? "" : "  ** over target **");
    }
    return 0;
}
