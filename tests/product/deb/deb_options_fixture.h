// Boots the whole firmware in simulated time with debris hardware options
// on, and types console lines at it.
//
// The options are read once, at start-up, from their stored words: a first
// boot in a child process stores them in a working directory of the test's
// own, then this process boots there and start-up finds them.
#pragma once

#include <initializer_list>
#include <string>

#include "host/console.h"
#include "product/deb/deb_private.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"

namespace deb_fixture {

// Once per process, like firmware_test::Boot.
inline void Boot(std::initializer_list<u16> options) {
    firmware_test::BootAfter([&] {
        int failed = 0;
        for (u16 key : options) {
            failed |= PRDCTPUTIL_OptionNvsSet(key, true);
        }
        return failed == 0;
    });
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
