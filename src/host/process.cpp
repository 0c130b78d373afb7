// Process-level host services: command line, message box, process end, Ctrl-C.
#include "host/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "host/console.h"
#include "host/kernel.h"
#include "host/pipe.h"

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

// The id the lock's holder wrote into the lock file, or 0. The holder writes it just after it
// took the lock, so an empty file is read again for a moment.
long LockHolder(int fd) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        char text[32] = {};
        const ssize_t n = pread(fd, text, sizeof text - 1, 0);
        const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
        if (pid > 0)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

} // namespace

void HOST_WorkDirLock() {
    char dir[PATH_MAX] = ".";
    if (getcwd(dir, sizeof dir) == nullptr)
        std::snprintf(dir, sizeof dir, ".");
    // Never through a link, and never anything but a plain file of its own.
    int fd = open(HOST_LOCK_FILE, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    const bool writable = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = open(HOST_LOCK_FILE, O_RDONLY | O_NOFOLLOW | O_CLOEXEC); // a read-only directory
    struct stat info {};
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        fd = -1;
        errno = EINVAL;
    }
    if (fd < 0) {
        std::fprintf(stderr, "ctpfw: cannot lock %s/%s: %s\n", dir, HOST_LOCK_FILE,
                     std::strerror(errno));
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            std::fprintf(stderr, "ctpfw: cannot lock %s/%s: %s\n", dir, HOST_LOCK_FILE,
                         std::strerror(errno));
            close(fd);
            return;
        }
        const long holder = LockHolder(fd);
        if (holder > 0)
            std::fprintf(stderr, "ctpfw: working directory %s is in use by process %ld\n", dir,
                         holder);
        else
            std::fprintf(stderr, "ctpfw: working directory %s is in use by another process\n", dir);
        std::fflush(stderr);
        _exit(HOST_EXIT_IN_USE);
    }
    if (writable) {
        char text[32];
        const int n = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
        if (ftruncate(fd, 0) != 0 || pwrite(fd, text, static_cast<std::size_t>(n), 0) != n)
            std::fprintf(stderr, "ctpfw: cannot write %s/%s: %s\n", dir, HOST_LOCK_FILE,
                         std::strerror(errno));
    }
    // The descriptor stays open: the lock lasts as long as the process.
}

namespace {

// How long a host thread that ends the process waits for the end hook to run.
constexpr auto kEndHookLimit = std::chrono::seconds(2);

std::atomic<void (*)()> g_end_hook{nullptr};

// The end hook's interrupt: runs the hook once, whoever ends the process first.
void EndHookLisr(INT) {
    if (void (*hook)() = g_end_hook.exchange(nullptr))
        hook();
}

// Runs the end hook as an interrupt of the firmware: in place on a firmware context; from a host
// thread through a helper that raises the interrupt, waited for at most kEndHookLimit.
void EndHookRun() {
    if (g_end_hook.load() == nullptr)
        return;
    if (HOST_CallerKind() != HostCaller::HostThread) {
        HOST_InterruptRaise(HOST_PROCESS_END_VECTOR);
        return;
    }
    // Shared with the helper, which may outlive this wait.
    auto done = std::make_shared<std::binary_semaphore>(0);
    std::thread([done] {
        HOST_InterruptRaise(HOST_PROCESS_END_VECTOR);
        done->release();
    }).detach();
    done->try_acquire_for(kEndHookLimit);
}

void ProcessFinish() {
    HOST_ConsoleFlush();
    std::fflush(stdout);
    std::fflush(stderr);
    HOST_ConsoleRestore();
}

} // namespace

void HOST_ProcessEndHookSet(void (*hook)()) {
    g_end_hook = hook;
    NU_Register_LISR(HOST_PROCESS_END_VECTOR, EndHookLisr, nullptr);
}

void HOST_ProcessExit(int status) {
    if (status == HOST_EXIT_NORMAL)
        EndHookRun();
    ProcessFinish();
    HOST_PipeRemoveOwn(); // a client finds no socket of a firmware that has ended
    _exit(status);
}

void HOST_ProcessHang() {
    g_end_hook = nullptr; // the CPU stays here: a later Ctrl-C must not wait for it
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
