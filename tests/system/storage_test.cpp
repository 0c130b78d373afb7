// The firmware started twice in one working directory keeps what the first
// run stored: a record written at the console and the verbose levels.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path FirmwareBinary() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "ctpfw";
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Starts the firmware in `dir`, types the lines, waits until each has
// completed (at most 10 s), ends it with Ctrl-C and returns what it printed.
std::string RunFirmware(const fs::path& dir, const std::vector<std::string>& lines) {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return "no pipes";
    const pid_t pid = fork();
    if (pid < 0)
        return "no fork";
    if (pid == 0) {
        if (dup2(in[0], STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0 ||
            chdir(dir.c_str()) != 0)
            _exit(127);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execl(FirmwareBinary().c_str(), "ctpfw", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    std::string typed;
    for (const std::string& line : lines)
        typed += line + "\r";
    if (write(in[1], typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
        typed.clear();

    std::string text;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Count(text, "*** Command ") < lines.size() && Clock::now() < deadline) {
        pollfd fd = {out[0], POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    close(in[1]);
    close(out[0]);
    return text;
}

TEST(Storage, ASecondStartInTheSameDirectoryKeepsWhatTheFirstStored) {
    ASSERT_TRUE(fs::exists(FirmwareBinary()));
    char pattern[] = "/tmp/ctpfw-storage-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;

    const std::string first =
        RunFirmware(dir, {"verbose level srv msg", "access dev", "stg write ram 5001 1 2 3 4 5"});
    EXPECT_NE(first.find("STG \nBBRam Nvs Found: Addr:00000000h Size:16384 bytes VERIFIED OK\n"
                         "Flash Nvs Found: P1:00000000h P2:00004000h Size:16384 bytes "
                         "VERIFIED OK\nFWD "),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("Key 5001 successfully written to nvs.\n*** Command Complete"),
              std::string::npos)
        << first;

    const std::string second =
        RunFirmware(dir, {"access dev", "stg read ram 5001", "verbose", "stg list ram"});
    EXPECT_NE(second.find("\nKey 5001 successfully read from Nvs - Data:\n01 02 03 04 05 \n"
                          "*** Command Complete"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find("MSG   5:service "), std::string::npos) << second;
    EXPECT_NE(second.find(" 4301    68  00040000"), std::string::npos) << second;
    fs::remove_all(dir);
}

} // namespace
