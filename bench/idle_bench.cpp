// CPU cost of an idle firmware, against a bare sleeper measured in the same run.
//   - BM_IdleFirmware: the real ctpfw (next to this program in the build folder) is started in
//     real time in an empty working directory (on any free TCP port), with standard input
//     open and nothing typed; once its start-up has completed and settled it is left alone for
//     the span (20 s); its threads' CPU time meanwhile (`others_percent`: every thread but the
//     CPU thread, which should be nothing).
//   - BM_IdleKernel:   the host kernel alone, in a child process of this program, carrying the
//     scheduling work of the idle firmware and none of its own: ten tasks that each sleep one
//     tick at a time and ten timers that expire every tick with an empty routine. Its CPU time
//     over the same span is the kernel's part of the idle firmware's cost.
//   - BM_BareSleeper:  baseline, one host thread of this program that only sleeps to each
//     50 ms boundary for the same span; its CPU time.
// The three alternate, three runs each. Reported: the firmware's CPU over the sleeper's, summed
// over the runs (target at most 1.5), and the kernel's alone over the sleeper's.
// `--idle_seconds=N` sets the span, `--idle_runs=N` the runs (`--idle_seconds=60 --idle_runs=1`:
// a firmware left idle for a minute).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "host/kernel.h"
#include "support/firmware_process.h"

namespace {

using namespace std::chrono_literals;

// After the start-up routine has ended, the tasks' own first work (the head coming online, the
// first scans) settles within this.
constexpr auto kSettle = 3s;
constexpr char kStartedText[] = "*** Firmware Subsystems Init Complete ***";
int g_runs = 3;
constexpr double kGoal = 1.5;
std::chrono::seconds g_span = 20s;

double g_firmware_ns = 0; // summed over the runs
double g_sleeper_ns = 0;
double g_kernel_ns = 0;
double g_wall_ns = 0; // of the firmware's runs
double g_sleeper_wall_ns = 0;
double g_kernel_wall_ns = 0;

// The kernel-alone child: this program again, with this as its only argument.
constexpr char kKernelChildArg[] = "--idle_kernel_child";
constexpr char kKernelReadyText[] = "kernel started";
constexpr int kKernelTasks = 10;

// Nanoseconds on a CPU of one thread (`/proc/<pid>/task/<tid>` or `/proc/thread-self`).
double ThreadCpuNs(const std::string& dir) {
    std::ifstream stat(dir + "/schedstat");
    double ns = -1;
    stat >> ns;
    return ns;
}

// Nanoseconds on a CPU, summed over the process's threads; `others` gets those of every thread
// but the CPU thread.
double CpuNs(pid_t pid, double* others) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    *others = 0;
    DIR* tasks = opendir(dir.c_str());
    if (tasks == nullptr)
        return -1;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = dir + "/" + entry->d_name;
        const double ns = ThreadCpuNs(task);
        if (ns <= 0)
            continue;
        total += ns;
        std::string name;
        std::ifstream(task + "/comm") >> name;
        if (name != "ctpfw-cpu")
            *others += ns;
    }
    closedir(tasks);
    return total;
}

void BM_IdleFirmware(benchmark::State& state) {
    for (auto _ : state) {
        // Standard input is a pipe that stays open with nothing typed.
        firmware_process::Process fw(firmware_process::Input::Pipe);
        if (!fw.Started() || !fw.WaitFor(kStartedText, 120s)) {
            state.SkipWithError("the firmware did not start");
            return;
        }
        std::this_thread::sleep_for(kSettle);
        double others_before = 0;
        double others_after = 0;
        const double before = CpuNs(fw.Pid(), &others_before);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(g_span);
        const double after = CpuNs(fw.Pid(), &others_after);
        const auto t1 = std::chrono::steady_clock::now();
        fw.Signal(SIGINT);
        int status = 0;
        fw.WaitExit(&status);
        if (before < 0 || after < 0) {
            state.SkipWithError("the firmware ended early");
            return;
        }
        const double wall_ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
        g_firmware_ns += after - before;
        g_wall_ns += wall_ns;
        state.counters["cpu_percent"] = 100.0 * (after - before) / wall_ns;
        state.counters["others_percent"] = 100.0 * (others_after - others_before) / wall_ns;
        state.SetIterationTime(wall_ns / 1e9);
    }
}

// ---- The kernel alone -------------------------------------------------------------------------

void KernelTaskEntry(UNSIGNED, VOID*) {
    for (;;)
        NU_Sleep(1);
}

void KernelTimerRoutine(UNSIGNED) {}

void KernelChildInit(VOID*) {
    static std::array<NU_TASK, kKernelTasks> tasks;
    static std::array<NU_TIMER, kKernelTasks> timers;
    static std::array<std::array<unsigned char, 8192>, kKernelTasks> stacks;
    for (int i = 0; i < kKernelTasks; ++i) {
        char name[NU_MAX_NAME + 1];
        std::snprintf(name, sizeof name, "IDLE%d", i);
        NU_Create_Task(&tasks[i], name, KernelTaskEntry, 0, nullptr, stacks[i].data(),
                       stacks[i].size(), 100, 0, NU_PREEMPT, NU_START);
        NU_Create_Timer(&timers[i], name, KernelTimerRoutine, 0, 1, 1, NU_ENABLE_TIMER);
    }
}

// The child's whole life: the kernel in real time, until the benchmark kills it.
int KernelChildMain() {
    HOST_KernelInitialize(HostTime::Real, KernelChildInit, nullptr);
    HOST_KernelStart();
    std::printf("%s\n", kKernelReadyText);
    std::fflush(stdout);
    for (;;)
        pause();
}

// Starts the kernel-alone child with its standard output on a pipe; waits for its ready line.
pid_t KernelChildStart() {
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char arg0[] = "bench_idle_bench";
    char arg1[sizeof kKernelChildArg];
    std::memcpy(arg1, kKernelChildArg, sizeof kKernelChildArg);
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string seen;
    char buffer[64];
    ssize_t got = 0;
    while (pid > 0 && seen.find(kKernelReadyText) == std::string::npos &&
           (got = read(out[0], buffer, sizeof buffer)) > 0)
        seen.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    return seen.find(kKernelReadyText) == std::string::npos ? -1 : pid;
}

void BM_IdleKernel(benchmark::State& state) {
    for (auto _ : state) {
        const pid_t pid = KernelChildStart();
        if (pid <= 0) {
            state.SkipWithError("the kernel child did not start");
            return;
        }
        std::this_thread::sleep_for(1s);
        double others = 0;
        const double before = CpuNs(pid, &others);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(g_span);
        const double after = CpuNs(pid, &others);
        const auto t1 = std::chrono::steady_clock::now();
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const double wall_ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
        g_kernel_ns += after - before;
        g_kernel_wall_ns += wall_ns;
        state.counters["cpu_percent"] = 100.0 * (after - before) / wall_ns;
        state.SetIterationTime(wall_ns / 1e9);
    }
}

// ---- The baseline ------------------------------------------------------------------------------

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
    if (argc == 2 && std::strcmp(argv[1], kKernelChildArg) == 0)
        return KernelChildMain();
    // Our own option first, out of the benchmark library's way.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--idle_seconds=", 15) == 0) {
            g_span = std::chrono::seconds(std::atoi(argv[i] + 15));
        } else if (std::strncmp(argv[i], "--idle_runs=", 12) == 0) {
            g_runs = std::max(1, std::atoi(argv[i] + 12));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    for (int run = 0; run < g_runs; ++run) {
        benchmark::RegisterBenchmark("BM_IdleFirmware", BM_IdleFirmware)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("BM_IdleKernel", BM_IdleKernel)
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
    if (g_kernel_wall_ns > 0 && g_sleeper_ns > 0) {
        const double ratio = (g_kernel_ns / g_kernel_wall_ns) / (g_sleeper_ns / g_sleeper_wall_ns);
        std::printf("kernel alone (%d tasks and %d timers a tick): %.3f %% of one core: %.2fx the "
                    "bare sleeper\n",
                    kKernelTasks, kKernelTasks, 100.0 * g_kernel_ns / g_kernel_wall_ns, ratio);
    }
    return 0;
}
