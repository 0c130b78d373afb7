// The engine (processor 4) on a booted machine: commands sent with a
// requester that records the answers (the cassette fixture's recorder), the
// engine's simulation switched off with the safety loop made and the power
// supplies on, and the drum model behind the drum servo.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "framework/vbs/vbs.h"
#include "mdhctp_cassette_fixture.h"
#include "product/prdctp/prdctp.h"
#include "support/drum_model.h"
#include "support/firmware.h"
#include "support/io_points.h"

namespace engine_test {

using cassette_test::Error;
using cassette_test::FinalOf;
using cassette_test::g_answers;
using cassette_test::HasState;

constexpr u16 P = MDHCTP_ENGINE;

// Boots a machine with these options (none: the default manual machine),
// everything simulated.
inline void Boot(std::initializer_list<u16> options = {}) {
    if (options.size() == 0)
        mdhctp_test::Boot();
    else
        mdhctp_test::BootWith(options);
    for (auto& answers : g_answers)
        answers.clear();
}

// The engine's devices real: the handler's and the engine's simulation
// off, the safety loop made, the supplies on, the backbone at horizontal
// load, the load table empty.
inline void Real() {
    MDH_SimulationSet(MDH_PROCESSORS_MAX, 0);
    MDH_SimulationSet(P, 0);
    io_points::Follow("SY_&MainPower", "SY_MainPower", false);
    io_points::Follow("DA_&Amplifier", "DA_Power", false);
    io_points::Follow("WL_&Power", "EH_WriteLaserPower", false);
    io_points::InputSet("SAF_ServiceOverride", true);
    io_points::InputSet("SAF_MechSafeOK", true);
    for (const char* off :
         {"BM_SensorHorizontalUnload", "BM_SensorTiltedUnload", "BM_SensorTiltedLoad",
          "PS_LoadTable1", "PS_LoadTable2", "PS_LoadTable3"})
        io_points::InputSet(off, false);
    io_points::InputSet("BM_SensorHorizontalLoad", true);
    for (u32 t = 0; t < 2000 && PRD_SafetyLoopCheck() != 0; t += 10)
        firmware_test::Advance(10);
    firmware_test::Advance(400);
}

// Sends `code` to the engine; the final answer's code (1: success), or
// 0xFFFF when none came within `ticks`.
inline u16 Command(u16 code, MDS_Arguments* arguments = nullptr, u32 ticks = 20000) {
    EXPECT_EQ(cassette_test::Send(P, code, arguments), 0);
    if (!cassette_test::Await(P, ticks))
        return 0xFFFF;
    return FinalOf(P)->code;
}

// Console output printed while `work` runs.
template <class Work> std::string Traced(Work work, u16 level = VBS_LEVEL_DEBUG) {
    VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, level);
    firmware_test::ConsoleTake();
    work();
    firmware_test::RunUntilIdle();
    const std::string shown = firmware_test::ConsoleTake();
    VBS_SubsystemLevelSet(MDH_SUBSYSTEM_ID, VBS_LEVEL_CUSTOMER);
    return shown;
}

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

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
        ADD_FAILURE() << "no answer";
    return answer;
}

inline u32 Buttons() {
    return g_buttons;
}

} // namespace engine_test
