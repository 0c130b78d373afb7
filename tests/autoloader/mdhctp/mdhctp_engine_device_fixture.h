// The engine with simulation off for its device tests: the booted machine,
// the engine's I/O plant and latch model, and a drum that turns.
//
// The drum servo of this build answers a move in the pass that takes it,
// with the drum standing where it was. The drum below moves it: each tick
// it turns the drum position toward the running move's target at the move's
// velocity (direction as the servo would take it: the shorter way when
// asked, else forward for a positive velocity and backward for a negative
// one) and keeps the servo's motion countdown up until the drum has
// arrived, so that the move is answered on arrival. A stop ends the move
// where the drum stands.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_engine_load_private.h"
#include "mdhctp_cassette_fixture.h"
#include "plot/drs/drs.h"
#include "plot/drs/drs_private.h"
#include "plot/msv/msv.h"
#include "support/engine_plant.h"

namespace engine_device_test {

using namespace cassette_test;

constexpr u16 ENGINE = MDHCTP_ENGINE;

struct Drum {
    NU_TIMER timer{};
    bool created = false;
    const MsgRecord* tracked = nullptr;
    double at = 0;     // millidegrees, without wrap
    double target = 0; // millidegrees, without wrap
    double step = 0;   // millidegrees per tick, signed
    u32 moves = 0;
    u32 stops = 0;
};
inline Drum g_drum;

inline double DrumCounts() {
    return g_drum.at / 360000.0 * g_drs.derived.counts;
}

inline void DrumShow(double millidegrees) {
    double wrapped = std::fmod(millidegrees, 360000.0);
    if (wrapped < 0)
        wrapped += 360000.0;
    g_drs.servo.position = static_cast<s32>(std::lround(wrapped / 360000.0 * g_drs.derived.counts));
}

inline void DrumTick(UNSIGNED) {
    Drum& d = g_drum;
    UNSIGNED queued = 0;
    NU_Queue_Information(&g_drs.server.cmd_queue, nullptr, nullptr, nullptr, nullptr, &queued,
                         nullptr, nullptr, nullptr, nullptr, nullptr);
    const MsgRecord* current = g_drs.server.current;
    const bool move = current != nullptr && current->cmd_code == DRS_MSG_MOVE;
    if (!move) {
        if (d.tracked != nullptr && current != nullptr && current->cmd_code == DRS_MSG_STOP)
            ++d.stops;
        d.tracked = nullptr;
    } else if (current != d.tracked) {
        d.tracked = current;
        ++d.moves;
        const double position = MSV_ParamGet(current, 2);
        const double velocity = MSV_ParamGet(current, 3);
        const bool shortest = (MSV_ParamGet(current, 4) & 0xFF) != 0;
        double from = std::fmod(d.at, 360000.0);
        if (from < 0)
            from += 360000.0;
        double travel = std::fmod(position, 360000.0) - from;
        if (shortest) {
            if (travel > 180000)
                travel -= 360000;
            else if (travel < -180000)
                travel += 360000;
        } else if (velocity >= 0 && travel < 0) {
            travel += 360000;
        } else if (velocity < 0 && travel > 0) {
            travel -= 360000;
        }
        d.target = d.at + travel;
        // Milli-RPM to millidegrees per 50 ms tick.
        const double speed = std::fabs(velocity) * 0.3;
        d.step = travel < 0 ? -speed : speed;
    }
    if (move) {
        if (d.at != d.target) {
            d.at = std::fabs(d.target - d.at) <= std::fabs(d.step) ? d.target : d.at + d.step;
            DrumShow(d.at);
            g_drs.countdown[DRS_COUNT_MOTION] = 3;
        }
    } else if (queued != 0 && current == nullptr) {
        // Not taken yet: keep the pass that takes it from answering at once.
        g_drs.countdown[DRS_COUNT_MOTION] = 3;
    }
}

// Puts the drum at `millidegrees` without moving it.
inline void DrumAt(double millidegrees) {
    g_drum.at = millidegrees;
    g_drum.target = millidegrees;
    DrumShow(millidegrees);
}

inline s32 DrumPosition() {
    s32 position = 0;
    DRS_PositionGet(&position);
    return position;
}

inline void DrumStart() {
    g_drum = Drum{};
    DRSTEST_InitializedSet(1);
    DrumAt(0);
    ASSERT_EQ(NU_Create_Timer(&g_drum.timer, "DRUMFAKE", DrumTick, 0, 1, 1, NU_ENABLE_TIMER),
              NU_SUCCESS);
    g_drum.created = true;
}

inline void DrumStop() {
    if (!g_drum.created)
        return;
    NU_Control_Timer(&g_drum.timer, NU_DISABLE_TIMER);
    NU_Delete_Timer(&g_drum.timer);
    g_drum.created = false;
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
        DrumStart();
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
        DrumStop();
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
