// Typing one command line at the booted firmware's console, for system tests.
#pragma once

#include <string>

#include "host/console.h"
#include "support/firmware.h"

namespace console_command {

inline const std::string kDone = "*** Command Complete\n";

// Types the line and returns what the command printed, from after the echo
// up to and including the completion line.
inline std::string Run(const std::string& line) {
    HOST_ConsoleInject(line.data(), line.size());
    HOST_ConsoleInject("\r", 1);
    firmware_test::Advance(2);
    const std::string shown = firmware_test::ConsoleTake();
    const std::size_t echo = shown.find(line + "\n\r");
    const std::size_t end = shown.find(kDone);
    if (echo == std::string::npos || end == std::string::npos) {
        return "unexpected: " + shown;
    }
    const std::size_t from = echo + line.size() + 2;
    return shown.substr(from, end + kDone.size() - from);
}

// Boots and lets the start-up settle, dropping what it printed.
inline void BootQuiet() {
    firmware_test::Boot();
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
}

} // namespace console_command
