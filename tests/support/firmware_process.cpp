/*
 * Starts the firmware binary as a child process whose standard input, output and error are wired
 * to pipes, /dev/null or a pseudo-terminal, and drives it from the test in real time. The
 * constructor sets up the descriptors and forks; any failed step returns early with pid_ still -1,
 * so Started is false. Output is collected only by ReadSome, which the three waits call in short
 * polls, appending standard output and error to one buffer. Once a wait has reaped the child,
 * Signal and the destructor leave its pid alone.
 */
#include "support/firmware_process.h"
#include "support/scratch_dir.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace firmware_process {

namespace {

// The firmware binary lies next to the test programs in the build folder.
std::filesystem::path FirmwareBinary() {
    // On Linux this link names the running test program, so the binary is looked up in that
    // program's folder.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ctpfw";
}

// Clamped at 0 once the deadline has passed, because a negative timeout would make poll wait
// forever.
int Millis(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

} // namespace

Process::Process(Input input, std::vector<std::string> args, std::filesystem::path dir, User user) {
    if (dir.empty()) {
        dir = testsupport::ScratchDir("ctpfw-process");
        if (dir.empty())
            return;
    }
    dir_ = dir;

    int child_in = -1;
    int child_out = -1;
    if (input == Input::Terminal) {
        // O_NOCTTY keeps the test process from taking the terminal as its own controlling
        // terminal; the master serves as both input and output.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        const char* name = ptsname(master);
        slave_fd_ = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
        if (slave_fd_ < 0)
            return;
        input_fd_ = output_fd_ = master;
        child_in = child_out = slave_fd_;
        // Read before the fork, so the firmware cannot change the mode first.
        tcgetattr(slave_fd_, &mode_at_start_);
    } else {
        int out[2];
        if (pipe(out) != 0)
            return;
        output_fd_ = out[0];
        child_out = out[1];
        if (input == Input::Pipe) {
            int in[2];
            if (pipe(in) != 0)
                return;
            input_fd_ = in[1];
            child_in = in[0];
        } else {
            // input_fd_ stays -1 here, so Type writes nothing.
            child_in = open("/dev/null", O_RDONLY);
        }
    }

    std::vector<std::string> argv_text = {"ctpfw"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // Processes run side by side: unless the test names a port, the workstation link takes a
    // free one instead of the default 5000.
    bool port_given = false;
    for (const std::string& a : args)
        port_given = port_given || a.rfind("-port=", 0) == 0;
    if (!port_given)
        argv_text.push_back("-port=0");
    // The pointers point into argv_text, which stays alive in the child until exec.
    std::vector<char*> argv;
    for (std::string& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string binary = FirmwareBinary();

    // If fork fails, pid_ is negative: this branch still runs and Started reports false.
    pid_ = fork();
    if (pid_ != 0) {
        // The parent drops the child's pipe ends so that a read sees end of file once the child
        // exits; the terminal slave stays open for TerminalMode.
        if (child_in != slave_fd_)
            close(child_in);
        if (child_out != slave_fd_)
            close(child_out);
        return;
    }
    // The child.
    if (input == Input::Terminal) {
        // A new session with no terminal, then the slave becomes its controlling terminal.
        setsid();
        ioctl(slave_fd_, TIOCSCTTY, 0);
    }
    if (dup2(child_in, STDIN_FILENO) < 0 || dup2(child_out, STDOUT_FILENO) < 0 ||
        dup2(child_out, STDERR_FILENO) < 0 || chdir(dir_.c_str()) != 0) {
        _exit(127);
    }
    if (user == User::Unprivileged && geteuid() == 0) {
        // The binary is opened while its folders may still be searched (a build under root's
        // home may not be, for the unprivileged user); it is then started from the descriptor.
        const int binary_fd = open(binary.c_str(), O_RDONLY | O_CLOEXEC);
        // Every other inherited descriptor, including the parent's pipe ends, is closed; binary_fd
        // closes by itself at exec through O_CLOEXEC.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != binary_fd)
                close(fd);
        }
        // Groups go before the group id, and both before the user id, since after setuid they can
        // no longer be changed; 126 marks a failed drop.
        if (binary_fd < 0 || setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(126);
        fexecve(binary_fd, argv.data(), environ);
        _exit(127);
    }
    for (int fd = 3; fd < 1024; ++fd)
        close(fd);
    execv(binary.c_str(), argv.data());
    _exit(127);
}

Process::~Process() {
    // Only an unreaped child is killed, since a reaped pid may already belong to another process.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // In Terminal mode both fields hold the master, so it is closed once.
    if (input_fd_ >= 0 && input_fd_ != output_fd_)
        close(input_fd_);
    for (int fd : {output_fd_, slave_fd_}) {
        if (fd >= 0)
            close(fd);
    }
}

void Process::Type(const std::string& text) {
    std::size_t done = 0;
    // Loops over partial writes and gives up silently on an error or once CloseInput has run.
    while (input_fd_ >= 0 && done < text.size()) {
        const ssize_t n = write(input_fd_, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

void Process::CloseInput() {
    if (input_fd_ >= 0 && input_fd_ != output_fd_) {
        close(input_fd_);
        input_fd_ = -1;
    }
}

void Process::CloseOutput() {
    // The terminal master is not closed here, since it is also the input.
    if (output_fd_ >= 0 && output_fd_ != input_fd_) {
        close(output_fd_);
        output_fd_ = -1;
    }
}

void Process::Signal(int sig) {
    if (pid_ > 0 && !reaped_)
        kill(pid_, sig);
}

void Process::ReadSome(int timeout_ms) {
    pollfd pfd{output_fd_, POLLIN, 0};
    if (output_fd_ < 0) {
        // poll with no descriptors just sleeps for the timeout.
        poll(nullptr, 0, timeout_ms); // nothing to read: the wait alone
        return;
    }
    if (poll(&pfd, 1, timeout_ms) <= 0)
        return;
    char buffer[65536];
    const ssize_t n = read(output_fd_, buffer, sizeof buffer);
    if (n > 0)
        output_.append(buffer, static_cast<std::size_t>(n));
}

// `from` moves past each match, so the count covers non-overlapping occurrences and earlier text
// is not counted again on later rounds.
bool Process::WaitFor(const std::string& text, std::chrono::milliseconds limit, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t found = 0;
    std::size_t from = 0;
    for (;;) {
        for (std::size_t at = output_.find(text, from); at != std::string::npos;
             at = output_.find(text, from)) {
            ++found;
            from = at + text.size();
        }
        if (found >= count)
            return true;
        if (Millis(deadline) == 0)
            return false;
        // Waits at most 100 ms per round, so the deadline is checked often.
        ReadSome(std::min(Millis(deadline), 100));
    }
}

bool Process::WaitExit(int* status, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && !reaped_) {
        if (waitpid(pid_, status, WNOHANG) == pid_) {
            reaped_ = true;
            break;
        }
        if (Millis(deadline) == 0)
            return false;
        ReadSome(10); // keeps the output flowing, so the process never waits for its reader
    }
    return reaped_;
}

bool Process::WaitStopped(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && !reaped_) {
        int status = 0;
        // WUNTRACED also reports a stop; a report that is not a stop means the child ended and is
        // reaped.
        const pid_t got = waitpid(pid_, &status, WNOHANG | WUNTRACED);
        if (got == pid_ && WIFSTOPPED(status))
            return true;
        if (got == pid_) {
            reaped_ = true;
            return false;
        }
        if (Millis(deadline) == 0)
            return false;
        ReadSome(10);
    }
    return false;
}

termios Process::TerminalMode() const {
    termios mode{};
    if (slave_fd_ >= 0)
        tcgetattr(slave_fd_, &mode);
    return mode;
}

std::string RunLines(const std::filesystem::path& dir, const std::vector<std::string>& lines,
                     bool* clean_exit) {
    *clean_exit = false;
    Process fw(Input::Pipe, {}, dir);
    if (!fw.Started())
        return "not started";
    // The console prompts for a line once it has answered the one before, whether that ended
    // in "*** Command ..." or in an error: an empty line after the last shows when all are done.
    for (const std::string& line : lines)
        fw.Type(line + "\r");
    // The extra empty line means one prompt more than lines: with two lines, three ">> " in all.
    fw.Type("\r");
    fw.WaitFor(">> ", 30s, lines.size() + 1);
    // SIGINT acts as Ctrl-C; the output is returned whether or not the prompts arrived in time.
    fw.Signal(SIGINT);
    int status = 0;
    *clean_exit = fw.WaitExit(&status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return fw.Output();
}

} // namespace firmware_process
