// Boots the whole firmware in simulated time with debris hardware options
// on, and types console lines at it.
//
// The options are read once, at start-up, from their stored words: a first
// boot in a child process stores them in a working directory of the test's
// own, then this process boots there and start-up finds them.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "framework/app/app.h"
#include "host/console.h"
#include "host/host_main.h"
#include "host/kernel.h"
#include "product/deb/deb_private.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"

namespace deb_fixture {

inline void BootHere() {
    alignas(16) static u8 s_memory[HOST_MEMORY_BYTES];
    HOST_ConsoleCaptureBegin();
    HOST_KernelInitialize(HostTime::Simulated, APP_SubsystemsInitialize, s_memory);
    HOST_KernelStart();
    SIM_RunUntilIdle();
}

// Once per process, like firmware_test::Boot.
inline void Boot(std::initializer_list<u16> options) {
    static std::string s_directory;
    std::string pattern = (std::filesystem::temp_directory_path() / "ctpfw-deb-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
        std::abort();
    }
    s_directory = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(s_directory, ignored);
    });
    const pid_t child = fork();
    if (child == 0) {
        BootHere();
        int failed = 0;
        for (u16 key : options) {
            failed |= PRDCTPUTIL_OptionNvsSet(key, true);
        }
        _exit(failed != 0 ? 1 : 0);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0) {
        std::abort();
    }
    BootHere();
}

// Lets the debris task finish initialising its options (the sensors'
// calibrations take their time).
inline void Settle() {
    for (int tick = 0; tick < 2000 && DEBDATA_Globals.DebrisTaskStatus == DEB_TASK_INITIALIZING;
         ++tick) {
        firmware_test::Advance(1);
    }
    firmware_test::ConsoleTake();
}

// How often `part` occurs in `text`.
inline std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Types `line` at the console and lets the firmware run `ticks` ticks;
// what was printed meanwhile.
inline std::string Type(const std::string& line, UNSIGNED ticks = 1) {
    const std::string keys = line + "\r";
    HOST_ConsoleInject(keys.data(), keys.size());
    firmware_test::Advance(ticks);
    return firmware_test::ConsoleTake();
}

} // namespace deb_fixture
