// Shared set-up of URT's tests: the console harness (system pool, MOP, the
// local console as requester, a console task) with URT's two start-up stages
// and expert access, so the "urt" commands can be typed.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "board/urt/urt.h"
#include "framework/mop/mop.h"
#include "host/console.h"
#include "support/console_harness.h"

namespace urt_test {

inline void BootUrt() {
    console_test::Boot({}, [] {
        URT_Initialize();
        URT_LateInitialize();
        MOP_AccessLevelSet(MOP_ACCESS_EXPERT);
    });
}

// Runs `job` in the console task; returns what it printed.
inline std::string InTask(std::function<void()> job) {
    return console_test::InTask(std::move(job));
}

// One serial call made in the console task.
inline u16 Call(std::function<u16()> call) {
    u16 status = 0xFFFF;
    InTask([&] { status = call(); });
    return status;
}

inline void Type(const std::string& text) {
    HOST_ConsoleInject(text.data(), text.size());
}

} // namespace urt_test
