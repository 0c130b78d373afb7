// Setting inputs and reading outputs of the I/O scanner's points, for tests.
//
// The console cannot switch an input, so tests go through the register
// model, below the scanner, the way a sensor would:
//
//     firmware_test::Boot();
//     io_points::InputSet("PS_Flyoff", true);  // the point will read 1
//     firmware_test::Advance(1);                // its group is scanned
//     EXPECT_TRUE(io_points::OutputGet("EH_Airjet"));
//
// Values are in the firmware's sense (what IOS_PointRead answers): the
// point's inversion is applied on the way to the hardware bit.
//
// - Main-board groups: InputSet writes the input register the group's
//   accessor reads; the change shows at the group's next scan, and events
//   registered on the point are set then. OutputGet reads the output
//   register the group's accessor last wrote (so it follows a write only
//   after the group's next scan).
// - Satellite-board groups (no data moves over CAN or the serial link):
//   InputSet changes the group's image directly and marks the bits changed,
//   so the next scan tick reports them to the events; OutputGet reads the
//   image.
// - AnalogSet gives a main-board analog group's converter channel a value
//   (0..1023), or a satellite analog group's image the value.
//
// Call these only while the firmware is idle (after Boot, RunUntilIdle or
// Advance). A name that is not in the tables fails the test.
#pragma once

#include "host/types.h"

namespace io_points {

void InputSet(const char* point, bool value);
bool OutputGet(const char* point);
// The output's level on the wire (after inversion); main-board groups only.
bool OutputLevelGet(const char* point);
void AnalogSet(const char* group, u16 value);

// A point looked up once, for device models that switch inputs and follow
// outputs every tick (from a timer routine, where no test assertion may
// run). Resolve it while the firmware is idle.
struct Handle {
    const void* record;
    const void* group;
    void* state;
    const void* reg;
};
Handle Resolve(const char* point);
void InputSet(const Handle& point, bool value);
bool OutputGet(const Handle& point);

// Small devices acting every tick (a timer routine), for tests that run
// actions with simulation off: inputs that follow an output (a cylinder
// with its end sensor), one input that toggles (a motion sensor), and
// inputs that follow a motor's position (a carriage's position sensors).
// Set them up while the firmware is idle; DevicesStop ends them all.
//
//     io_points::Follow("PK_SensorPickerArmUp", "PK_ArmDownDrive", true);
//     io_points::Toggle("PK_PcupsMotionDownSensor", 2, 0); // every 2 ticks, no end
//
// Follow: each tick the input takes the output's value (its inverse when
// `inverted`); Rises counts the output's off-to-on changes it saw.
void Follow(const char* input, const char* output, bool inverted);
u32 Rises(const char* output);
// Toggle: the input changes every `period` ticks, `changes` times (0:
// without end); with a `gate` output, only while that output is on.
void Toggle(const char* input, u32 period, u32 changes, const char* gate = nullptr);
u32 Toggles();
// Within: the input is on while the carriage of a stepper-board motor
// stands within [from, to] (the motor is tracked from then on, until
// DevicesStop); an input given several windows is on within any of them.
// Positions are in the motor's steps at the micro-step rate it has now; a
// later change of the rate does not move the window.
//
//     io_points::Within("FET_SensorSafeHome", 0x30, 0x700, 2600, 2700);
void Within(const char* input, u16 board, u16 register_base, s32 from, s32 to);
void DevicesStop();

} // namespace io_points
