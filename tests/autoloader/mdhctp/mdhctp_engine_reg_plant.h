// A plate against the registration pins, for engine tests with simulation
// off: while the leading-edge clamp stands open (LEC_OffDrive off) the plate
// touches the block monitor and its pins; once the clamp starts closing the
// monitor and the pins drop as the plate's schedule says (0: never). The
// load table's side of a re-registration can answer too: a requested
// re-registration is verified at the next tick.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_loadtable.h"
#include "host/kernel.h"
#include "support/io_points.h"

namespace reg_plant {

struct Plate {
    u32 block_drop = 0;          // ticks after the clamp starts closing
    u32 pin_drop[3] = {0, 0, 0}; // REG_Sensor0..2
    bool contact[3] = {false, false, false};
};

struct State {
    io_points::Handle lec, monitor, sensor[3];
    Plate plate;
    u8 pins[2] = {1, 3};
    bool answers = false;
    u32 closing = 0;
    NU_TIMER timer{};
    bool created = false;
    bool running = false;
};
inline State g_state;

inline u16 Pins(u8, u8, u32, u8, u8* a, u8* b) {
    *a = g_state.pins[0];
    *b = g_state.pins[1];
    return 0;
}

inline void Tick(UNSIGNED) {
    State& s = g_state;
    if (!s.running)
        return;
    if (s.answers && MDHCTP_LoadTableRegistrationState == MDHCTP_REG_NOT_REGISTERED &&
        MDHCTP_EngineRegistrationState == MDHCTP_REG_REREGISTER)
        MDHCTP_LoadTableRegistrationState = MDHCTP_REG_VERIFIED;
    if (!io_points::OutputGet(s.lec)) {
        s.closing = 0;
        io_points::InputSet(s.monitor, true);
        for (u32 i = 0; i < 3; ++i)
            io_points::InputSet(s.sensor[i], s.plate.contact[i]);
        return;
    }
    ++s.closing;
    if (s.plate.block_drop != 0 && s.closing >= s.plate.block_drop)
        io_points::InputSet(s.monitor, false);
    for (u32 i = 0; i < 3; ++i) {
        if (s.plate.pin_drop[i] != 0 && s.closing >= s.plate.pin_drop[i])
            io_points::InputSet(s.sensor[i], false);
    }
}

// Call while the firmware is idle.
inline void Start(std::initializer_list<u8> pins, const Plate& plate) {
    State& s = g_state;
    s.lec = io_points::Resolve("LEC_OffDrive");
    s.monitor = io_points::Resolve("REG_&Monitor");
    s.sensor[0] = io_points::Resolve("REG_Sensor0");
    s.sensor[1] = io_points::Resolve("REG_Sensor1");
    s.sensor[2] = io_points::Resolve("REG_Sensor2");
    s.pins[0] = *pins.begin();
    s.pins[1] = *(pins.begin() + 1);
    s.plate = plate;
    s.running = true;
    MDHCTPENGINE_PinsGet = Pins;
    // The clamp's end sensors follow its drives.
    io_points::Follow("LEC_SensorOn", "LEC_OnDrive", false);
    io_points::Follow("LEC_SensorOff", "LEC_OffDrive", false);
    if (!s.created) {
        ASSERT_EQ(NU_Create_Timer(&s.timer, "REGPLANT", Tick, 0, 1, 1, NU_ENABLE_TIMER),
                  NU_SUCCESS);
        s.created = true;
    }
}

inline void LoadTableAnswers(bool on) {
    g_state.answers = on;
}

inline void Stop() {
    g_state.running = false;
}

} // namespace reg_plant
