// A model of the cassette unit's MCU for tests that run the cassette
// actions with simulation off: a lift that moves while its run drive is on
// and switches the position sensors as it passes them, and the cassette
// door, lock cylinder and cart pin, which follow their drives after a few
// ticks; so does the plenum's slipsheet mirror, which reaches into the
// cassette. Every input it drives goes through io_points.
//
//     firmware_test::Boot();
//     mcu_model::Start(mcu_model::PickLevel(2));   // cassette 2 at its pick
//     ... run a command with simulation off ...
//     EXPECT_EQ(mcu_model::Level(), mcu_model::PickLevel(3));
//     mcu_model::Stop();
//
// The lift's level is in model units: cassette k's band spans
// [200k - 100, 200k + 100); in it the load/unload sensor is on over
// [200k - 60, 200k - 50), lock/eject over [200k - 30, 200k - 20) and the
// pick sensor over [200k + 10, 200k + 40). Position sensor Posj is on at
// and above 200j - 100 (a thermometer code). The lift moves 1 unit a tick
// slow and 2 fast, between 0 and 960.
#pragma once

namespace mcu_model {

int PickLevel(int cassette);
int LockEjectLevel(int cassette);
int LoadUnloadLevel(int cassette);
// Below cassette k's band (the top of the band under it).
int BelowLevel(int cassette);

// Resolves the points, puts the lift at `level` and starts following the
// drives every tick. Call while the firmware is idle.
void Start(int level);
void Stop();
int Level();
// Cassettes seen by MCU_SensorCassetteIn while the lift passes their band
// (over [200k + 50, 200k + 80)); none by default, and then the model leaves
// that sensor alone.
void PresentSet(int cassette, bool present);
// A lift that no longer moves (a jammed drive) or whose pick sensor stays
// as it is.
void Jam(bool jammed);
void PickSensorStuck(bool stuck, bool value);
// How many ticks the run drive was on.
int RunTicks();

} // namespace mcu_model
