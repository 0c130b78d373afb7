// Placing a benchmark's threads on cores: every thread of the process at once, so that a
// measurement can be made on one core and on two within one run.
#pragma once

#include <sched.h>

#include <filesystem>
#include <string>

namespace bench_cores {

// Puts every thread of the process on `cpus`. Threads made later inherit their maker's set.
inline void ThreadsPlace(const cpu_set_t& cpus) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        sched_setaffinity(std::stoi(task.path().filename().string()), sizeof cpus, &cpus);
}

// The first `n` cores of `allowed`; false when it has fewer.
inline bool FirstCores(const cpu_set_t& allowed, int n, cpu_set_t* cores) {
    CPU_ZERO(cores);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, cores);
            ++taken;
        }
    }
    return taken == n;
}

// The cores the process may use, as it started.
inline const cpu_set_t& Allowed() {
    static const cpu_set_t allowed = [] {
        cpu_set_t set;
        sched_getaffinity(0, sizeof set, &set);
        return set;
    }();
    return allowed;
}

// While alive, every thread of the process runs on the first `n` allowed cores; `ok` is
// false (and nothing moved) when there are fewer.
class OnCores {
  public:
    explicit OnCores(int n) {
        cpu_set_t cores;
        ok = FirstCores(Allowed(), n, &cores);
        if (ok)
            ThreadsPlace(cores);
    }
    ~OnCores() {
        if (ok)
            ThreadsPlace(Allowed());
    }
    OnCores(const OnCores&) = delete;
    OnCores& operator=(const OnCores&) = delete;
    bool ok = false;
};

} // namespace bench_cores
