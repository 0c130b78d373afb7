// Starts the real firmware process (ctpfw, next to the test programs) in real time, in a fresh
// working directory, and talks to it as an operator or a supervisor would: through a pipe or a
// pseudo-terminal, and with signals.
//
//     firmware_process::Process fw(firmware_process::Input::Pipe);
//     fw.Type("access\r");
//     EXPECT_TRUE(fw.WaitFor("*** Command Complete"));
//     fw.Signal(SIGINT);
//     int status = 0;
//     EXPECT_TRUE(fw.WaitExit(&status));
#pragma once

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace firmware_process {

using namespace std::chrono_literals;

enum class Input {
    Null,     // standard input is /dev/null
    Pipe,     // Type() writes into a pipe
    Terminal, // a pseudo-terminal that is the process's controlling terminal
};

// Whom the process runs as.
enum class User {
    Self,         // the tests' own user
    Unprivileged, // when the tests run as root, user and group 65534: file modes then bind the
                  // firmware as they bind an ordinary user (root may write any file)
};

class Process {
  public:
    // `dir` empty: a new temporary directory, removed again at the end.
    explicit Process(Input input, std::vector<std::string> args = {},
                     std::filesystem::path dir = {}, User user = User::Self);
    ~Process(); // a process still running is killed
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    const std::filesystem::path& Dir() const { return dir_; }

    void Type(const std::string& text);
    void CloseInput();
    // Closes the reading end of the process's standard output and error (a reader that has gone).
    void CloseOutput();
    void Signal(int sig);

    // Reads output until `text` has appeared `count` times in all, or `limit` has passed. The
    // limits are generous: on a loaded machine a start-up with its storage flushes (each synced
    // to disk) can take many seconds, and a wait that succeeds returns as soon as it can.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 30s,
                 std::size_t count = 1);
    // Everything read so far (standard output and standard error together).
    const std::string& Output() const { return output_; }

    // Waits for the process to end; true with its wait status.
    bool WaitExit(int* status, std::chrono::milliseconds limit = 30s);
    // Waits for the process to stop (a stop signal); true once it has.
    bool WaitStopped(std::chrono::milliseconds limit = 30s);
    // The terminal's mode now (Input::Terminal only).
    termios TerminalMode() const;
    // The terminal's mode before the process was started (Input::Terminal only): read before
    // the fork, so the firmware's own change of mode cannot come first.
    const termios& TerminalModeAtStart() const { return mode_at_start_; }

  private:
    void ReadSome(int timeout_ms);

    pid_t pid_ = -1;
    int input_fd_ = -1;  // pipe or pseudo-terminal master
    int output_fd_ = -1; // pipe or pseudo-terminal master
    int slave_fd_ = -1;  // kept open to read the terminal's mode
    bool reaped_ = false;
    std::filesystem::path dir_;
    std::string output_;
    termios mode_at_start_{};
};

// Starts the firmware in `dir` with a piped console, types the lines, waits until it has
// answered each and prompts again, ends it with Ctrl-C and returns everything it printed.
// `clean_exit` tells whether it then ended with status 0.
std::string RunLines(const std::filesystem::path& dir, const std::vector<std::string>& lines,
                     bool* clean_exit);

} // namespace firmware_process
