// The booted firmware for the autoloader's start-up, parameters, utilities
// and callbacks: boots on the default machine or on one whose product
// options were stored before the start, types console lines, and stands in
// for a status group whose current status a test chooses.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/sst/sst.h"
#include "host/console.h"
#include "product/prdctp/prdctp.h"
#include "support/firmware.h"

namespace mdhctp_test {

// Boots and lets the start-up settle.
inline void Boot() {
    firmware_test::Boot();
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
}

// Boots a machine with these product options, stored in a first run as an
// operator would (they take effect at the next start).
inline void BootWith(std::initializer_list<u16> options) {
    static std::vector<u16> s_options;
    s_options = options;
    firmware_test::BootAfter([] {
        for (u16 key : s_options) {
            if (PRDCTPUTIL_OptionNvsSet(key, true) != 0)
                return false;
        }
        return true;
    });
    firmware_test::Advance(2);
    firmware_test::ConsoleTake();
}

// Types a console line and returns what was printed after its echo.
inline std::string Type(const std::string& line) {
    firmware_test::ConsoleTake();
    HOST_ConsoleInject(line.data(), line.size());
    HOST_ConsoleInject("\r", 1);
    firmware_test::Advance(2);
    const std::string shown = firmware_test::ConsoleTake();
    const std::size_t echo = shown.find(line + "\n\r");
    return echo == std::string::npos ? shown : shown.substr(echo + line.size() + 2);
}

// A status group whose current status is `code` (0: every member as expected).
inline SST_StatusGroup* Group(u16 code) {
    static SST_StatusGroup s_group;
    s_group = SST_StatusGroup{};
    s_group.name = "test";
    s_group.code = code;
    return &s_group;
}

// An output's commanded state.
inline bool Output(MdhctpIo point) {
    return MDHCTP_PointRead(point);
}

} // namespace mdhctp_test
