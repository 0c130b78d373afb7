// Shared set-up of VBS's tests: a console (command tree, local console as
// requester, the task "MONTSK") with a few subsystems in the registry and
// VBS initialised after them, as the start-up routine does.
#pragma once

#include <functional>
#include <string>

#include "framework/prd/prd.h"
#include "framework/vbs/vbs.h"
#include "support/console_harness.h"

namespace vbs_test {

constexpr u16 MSG_ID = 5;
constexpr u16 STG_ID = 6;
constexpr u16 UTL_ID = 11;
constexpr u16 UNREGISTERED_ID = 200;

// Registered in this order, after NUC (14) and MOP (106), before VBS (30).
constexpr SubsystemInfo kMsg = {"MSG", MSG_ID, "26-Nov-2003 Messaging Subsystem", 1, 51, 0};
constexpr SubsystemInfo kUtl = {"UTL", UTL_ID, "18-Feb-2004 Utility Functions Subsystem", 1, 86, 0};
constexpr SubsystemInfo kStg = {"STG", STG_ID, "Storage", 1, 0, 0};

// Boots the console; `before` runs in the start-up context before the
// registrations, `after` after VBS_Initialize.
inline std::string BootVbs(std::function<void()> before = {}, std::function<void()> after = {}) {
    static std::function<void()> s_before;
    static std::function<void()> s_after;
    s_before = std::move(before);
    s_after = std::move(after);
    return console_test::Boot({}, [] {
        if (s_before)
            s_before();
        PRD_SubsystemInfoRegister(&kMsg);
        PRD_SubsystemInfoRegister(&kUtl);
        PRD_SubsystemInfoRegister(&kStg);
        VBS_Initialize();
        if (s_after)
            s_after();
    });
}

// What `job` prints, run in the console task.
inline std::string Printed(std::function<void()> job) {
    return console_test::InTask(std::move(job));
}

// Runs `job` in the console task, for calls that print nothing.
inline void Do(std::function<void()> job) {
    console_test::InTask(std::move(job));
}

} // namespace vbs_test
