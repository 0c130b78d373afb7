// Process-level host services: command line, message box, process end, Ctrl-C.
#include "host/process.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/console.h"

namespace {

std::mutex g_args_lock;
std::vector<std::string>* g_args = new std::vector<std::string>; // never destroyed

constexpr int kHangingRestart = 3;

} // namespace

void HOST_ArgsSet(int argc, char** argv) {
    std::lock_guard lock(g_args_lock);
    g_args->clear();
    for (int i = 0; i < argc; ++i)
        g_args->emplace_back(argv[i] ? argv[i] : "");
}

int HOST_ArgCount() {
    std::lock_guard lock(g_args_lock);
    return int(g_args->size());
}

const char* HOST_Arg(int i) {
    std::lock_guard lock(g_args_lock);
    if (i < 0 || i >= int(g_args->size()))
        return nullptr;
    return (*g_args)[i].c_str();
}

void HOST_MessageBox(const char* title, const char* text) {
    std::string line = "[";
    line += title ? title : "";
    line += "] ";
    line += text ? text : "";
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void HOST_ProcessEnd(int restart_type) {
    std::fflush(stdout);
    std::fflush(stderr);
    HOST_ConsoleRestore();
    if (restart_type != kHangingRestart)
        _exit(1);
    for (;;)
        pause();
}

void HOST_CtrlCInstall(void (*stop_tick)()) {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, stop_tick] {
        int sig = 0;
        while (sigwait(&signals, &sig) != 0) {
        }
        if (stop_tick)
            stop_tick();
        HOST_ConsoleRestore();
        std::fflush(stdout);
        _exit(0);
    }).detach();
}
