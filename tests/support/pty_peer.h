// The peer end of a pseudo-terminal, for tests of serial devices: the test
// holds the master side and names the other side (`path`) to the firmware.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "host/kernel.h"
#include "host/serial.h"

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
    // Appends to `to` what the firmware has written to the line (its count of bytes written)
    // beyond the `taken` bytes read so far, waiting at most `limit` for the terminal to hand
    // them over. A purge of the firmware's output starts the count again.
    void TakeWritten(std::uint64_t& taken, std::string& to, std::chrono::milliseconds limit) const {
        const std::uint64_t written = HOST_SerialWrittenTotal(path.c_str());
        if (written < taken) {
            taken = 0;
        }
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (taken < written && std::chrono::steady_clock::now() < deadline) {
            pollfd in = {master, POLLIN, 0};
            if (poll(&in, 1, 10) != 1 || (in.revents & POLLIN) == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                taken += static_cast<std::uint64_t>(n);
                to.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
};

// Waits until `total()` reaches `target`, or until it has not moved for `quiet` (nothing open
// at the path, or a receiver that waits for the firmware to take what it holds). For the
// firmware's device to have taken what the peer sent before simulated time moves on.
inline void CatchUp(const std::function<std::uint64_t()>& total, std::uint64_t target,
                    std::chrono::milliseconds quiet = 200ms) {
    std::uint64_t seen = total();
    auto quiet_since = std::chrono::steady_clock::now();
    while (seen < target && std::chrono::steady_clock::now() - quiet_since < quiet) {
        std::this_thread::sleep_for(200us);
        const std::uint64_t now = total();
        if (now != seen) {
            seen = now;
            quiet_since = std::chrono::steady_clock::now();
        }
    }
}

// Waits until no firmware task is inside a blocking host call (such as a write to its device)
// and the firmware is idle again, at most 2 s. In simulated time the clock moves on while a
// task waits in the host, so a peer that moved the clock before the firmware came back would
// spend the firmware's time-outs on the host's scheduling.
inline void Settle() {
    const auto end = std::chrono::steady_clock::now() + 2s;
    for (;;) {
        SIM_RunUntilIdle();
        if (HOST_TasksInHost() == 0 || std::chrono::steady_clock::now() >= end) {
            return;
        }
        std::this_thread::sleep_for(200us);
    }
}

} // namespace pty_peer
