// The peer end of a pseudo-terminal, for tests of serial devices: the test
// holds the master side and names the other side (`path`) to the firmware.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace pty_peer {

using namespace std::chrono_literals;

struct Pty {
    int master = -1;
    std::string path; // empty when no pseudo-terminal could be had

    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
            path = ptsname(master);
        }
    }
    ~Pty() { Close(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // The peer goes away.
    void Close() {
        if (master >= 0) {
            close(master);
            master = -1;
        }
    }
    void Write(const std::string& text) const {
        ASSERT_EQ(static_cast<ssize_t>(text.size()), write(master, text.data(), text.size()));
    }
    // Reads until `length` bytes came or `limit` passed.
    std::string Read(std::size_t length, std::chrono::milliseconds limit = 5s) const {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (got.size() < length && std::chrono::steady_clock::now() < end) {
            pollfd in = {master, POLLIN, 0};
            char buffer[4096];
            if (poll(&in, 1, 10) == 1) {
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0) {
                    got.append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        return got;
    }
};

} // namespace pty_peer
