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
    HOST_ConsoleFlush(); // what the console showed before comes first
    std::string line = "[";
    line += title ? title : "";
    line += "] ";
    line += text ? text : "";
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

namespace {

void ProcessFinish() {
    HOST_ConsoleFlush();
    std::fflush(stdout);
    std::fflush(stderr);
    HOST_ConsoleRestore();
}

} // namespace

void HOST_ProcessExit(int status) {
    ProcessFinish();
    _exit(status);
}

void HOST_ProcessHang() {
    ProcessFinish();
    for (;;)
        pause();
}

void HOST_CtrlCInstall(void (*stop_tick)()) {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    sigset_t signals;
    sigemptyset(&signals);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT})
        sigaddset(&signals, sig);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, stop_tick] {
        for (;;) {
            int sig = 0;
            if (sigwait(&signals, &sig) != 0)
                continue;
            switch (sig) {
            case SIGTSTP:
            case SIGTTIN:
            case SIGTTOU:
                // The shell gets its terminal back as it left it; the process stops here
                // (SIGSTOP, since the stop signals themselves are blocked).
                HOST_ConsoleRestore();
                kill(getpid(), SIGSTOP);
                break;
            case SIGCONT:
                HOST_ConsoleResume();
                break;
            default:
                if (stop_tick)
                    stop_tick();
                HOST_ProcessExit(HOST_EXIT_NORMAL);
            }
        }
    }).detach();
}
