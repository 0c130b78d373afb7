// CPU cost of an idle firmware, against a bare sleeper measured in the same run.
//   - BM_IdleFirmware: the real ctpfw (next to this program in the build folder) is started in
//     real time in an empty working directory (on any free TCP port), with standard input
//     open and nothing typed, and left alone for the span (20 s) after its start-up; its
//     threads' CPU time meanwhile.
//   - BM_BareSleeper:  baseline, one host thread of this program that only sleeps to each
//     50 ms boundary for the same span; its CPU time.
// The two alternate, three runs each. Reported: the firmware's CPU over the sleeper's, summed
// over the runs (target at most 1.5). `--idle_seconds=N` sets the span.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto kStartUp = 3s;
constexpr int kRuns = 3;
constexpr double kGoal = 1.5;
std::chrono::seconds g_span = 20s;

double g_firmware_ns = 0; // summed over the runs
double g_sleeper_ns = 0;
double g_wall_ns = 0; // of the firmware's runs
double g_sleeper_wall_ns = 0;

// Nanoseconds on a CPU of one thread (`/proc/<pid>/task/<tid>` or `/proc/thread-self`).
double ThreadCpuNs(const std::string& dir) {
    std::ifstream stat(dir + "/schedstat");
    double ns = -1;
    stat >> ns;
    return ns;
}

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
        const double ns = ThreadCpuNs(dir + "/" + entry->d_name);
        if (ns > 0)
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
            // Any free port: another firmware on this machine may hold the usual one.
            execl(binary.c_str(), "ctpfw", "-port=0", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(input[0]);
        std::this_thread::sleep_for(kStartUp);
        const double before = CpuNs(pid);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(g_span);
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
        g_firmware_ns += after - before;
        g_wall_ns += wall_ns;
        state.counters["cpu_percent"] = 100.0 * (after - before) / wall_ns;
        state.SetIterationTime(wall_ns / 1e9);
    }
    std::filesystem::remove_all(dir);
}

void BM_BareSleeper(benchmark::State& state) {
    for (auto _ : state) {
        double used = 0;
        double wall_ns = 0;
        std::thread([&] {
            const double before = ThreadCpuNs("/proc/thread-self");
            const auto t0 = std::chrono::steady_clock::now();
            auto next = t0;
            while (next - t0 < g_span) {
                next += 50ms;
                std::this_thread::sleep_until(next);
            }
            used = ThreadCpuNs("/proc/thread-self") - before;
            wall_ns =
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0)
                    .count();
        }).join();
        g_sleeper_ns += used;
        g_sleeper_wall_ns += wall_ns;
        state.counters["cpu_percent"] = 100.0 * used / wall_ns;
        state.SetIterationTime(wall_ns / 1e9);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Our own option first, out of the benchmark library's way.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--idle_seconds=", 15) == 0) {
            g_span = std::chrono::seconds(std::atoi(argv[i] + 15));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    for (int run = 0; run < kRuns; ++run) {
        benchmark::RegisterBenchmark("BM_IdleFirmware", BM_IdleFirmware)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("BM_BareSleeper", BM_BareSleeper)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_wall_ns > 0 && g_sleeper_ns > 0) {
        // Per second of wall time, since the spans differ by a little.
        const double ratio = (g_firmware_ns / g_wall_ns) / (g_sleeper_ns / g_sleeper_wall_ns);
        std::printf("idle firmware: %.3f %% of one core, bare sleeper %.3f %%: %.2fx (target <= "
                    "%.1fx)%s\n",
                    100.0 * g_firmware_ns / g_wall_ns, 100.0 * g_sleeper_ns / g_sleeper_wall_ns,
                    ratio, kGoal, ratio <= kGoal ? "" : "  ** over target **");
    }
    return 0;
}
