// The engine with simulation off for its device tests: the booted machine,
// the engine's I/O plant and latch model, and the drum model behind the
// drum servo (the drum stands at 0 at the start).
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_engine_load_private.h"
#include "mdhctp_cassette_fixture.h"
#include "plot/drs/drs.h"
#include "plot/drs/drs_private.h"
#include "support/drum_model.h"
#include "support/engine_plant.h"

namespace engine_device_test {

using namespace cassette_test;

constexpr u16 ENGINE = MDHCTP_ENGINE;

// Puts the drum at `millidegrees` without moving it.
inline void DrumAt(double millidegrees) {
    drum_model::PositionSet(static_cast<s32>(std::lround(millidegrees)));
}

inline s32 DrumPosition() {
    return drum_model::Position();
}

// The drum's working continuous current (thousandths of an ampere).
inline s32 DrumCurrent() {
    return g_drs.params.Icts;
}

// The booted machine (manual unless `autoloader`), simulation off, the
// plant and the drum running.
struct Engine {
    explicit Engine(bool autoloader = false) {
        if (autoloader)
            mdhctp_test::BootWith({PRD_OPT_AUTOLOADER});
        else
            mdhctp_test::Boot();
        Simulate(false);
        // The safety loop made (panels overridden) and the power relays
        // following, so that the supplies come on: the engine's actions
        // refuse to run without them.
        io_points::Follow("SY_&MainPower", "SY_MainPower", false);
        io_points::Follow("DA_&Amplifier", "DA_Power", false);
        io_points::Follow("WL_&Power", "EH_WriteLaserPower", false);
        In("SAF_ServiceOverride", true);
        In("SAF_MechSafeOK", true);
        for (u32 t = 0; t < 2000 && PRD_SafetyLoopCheck() != 0; t += 10)
            firmware_test::Advance(10);
        firmware_test::Advance(400);
        // The unload table untilted, so that the backbone may move.
        MDHCTP_OutputWrite(MDHIO_UT_UnloadTableTiltDrive, false);
        MDHCTP_OutputWrite(MDHIO_UT_UnloadTableUntiltDrive, true);
        In("UT_SensorUnloadTableTilt", false);
        In("UT_SensorUnloadTableUntilt", true);
        drum_model::Attach();
        DrumAt(0);
        engine_plant::Start();
        engine_plant::BackboneAtHorizontalLoad();
        firmware_test::Advance(4);
        for (auto& answers : g_answers)
            answers.clear();
        MDHCORE_ErrorSet(ENGINE, 0, 0);
    }
    ~Engine() {
        io_points::DevicesStop();
        engine_plant::Stop();
        drum_model::Detach();
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Runs `action` as an engine command; true when it succeeded. The
    // error and buttons it recorded are kept (the core clears its own once
    // the command has answered).
    bool Run(bool (*action)(), MDS_Arguments* arguments = nullptr, u32 ticks = 20000) {
        error = 0;
        buttons = 0;
        const u16 answer = RunAs(
            ENGINE,
            [this, action] {
                const bool ok = action();
                u16 code = 0;
                MDHCORE_ErrorGet(ENGINE, &code, &buttons);
                error = ERR_ParamErrorCodeGet(code);
                return ok;
            },
            arguments, ticks);
        return answer == 1;
    }
    u16 Error() const { return error; }
    u32 Buttons() const { return buttons; }

    u16 error = 0;
    u32 buttons = 0;
};

} // namespace engine_device_test
