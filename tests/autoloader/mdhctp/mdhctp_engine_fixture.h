// The engine's step functions run as engine commands, with the least forms
// of other areas' actions noting what was called.
#pragma once

#include <functional>
#include <string>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_engine_least_e4.h"
#include "mdhctp_cassette_fixture.h"
#include "product/prdctp/prdctp.h"
#include "support/io_points.h"

namespace engine_test {

constexpr u16 P = MDHCTP_ENGINE;

// Simulation off, with the machine's safety loop made (panels overridden)
// and its power relays following, so that the supplies come on.
inline void SimulationOff() {
    cassette_test::Simulate(false);
    io_points::Follow("SY_&MainPower", "SY_MainPower", false);
    io_points::Follow("DA_&Amplifier", "DA_Power", false);
    io_points::Follow("WL_&Power", "EH_WriteLaserPower", false);
    io_points::InputSet("SAF_ServiceOverride", true);
    io_points::InputSet("SAF_MechSafeOK", true);
    for (u32 t = 0; t < 2000 && PRD_SafetyLoopCheck() != 0; t += 10)
        firmware_test::Advance(10);
    firmware_test::Advance(400);
}

// How often the named action was called.
inline std::size_t Count(const char* action) {
    std::size_t n = 0;
    const std::string& calls = MDHCTPENGINE_Least.calls;
    for (std::size_t at = 0; (at = calls.find(std::string(action) + ";", at)) != std::string::npos;
         ++at)
        ++n;
    return n;
}

// The buttons the last action run by Engine left, as it ended.
inline u32 g_buttons = 0;

// Runs the action as an engine command; its answer (1 for success).
inline u16 Engine(std::function<bool()> action, MDS_Arguments* arguments = nullptr) {
    static std::function<bool()> s_action;
    s_action = std::move(action);
    const auto run = [] {
        const bool ok = s_action();
        u16 code = 0;
        MDHCORE_ErrorGet(P, &code, &g_buttons);
        return ok;
    };
    const u16 answer = cassette_test::RunAs(P, run, arguments, 200000);
    if (answer == 0xFFFF)
        ADD_FAILURE() << "no answer; least calls " << MDHCTPENGINE_Least.calls;
    return answer;
}

inline u32 Buttons() {
    return g_buttons;
}

} // namespace engine_test
