// The engine's machine for tests that run its actions with simulation off:
// an I/O plant whose sensors follow their drives, and a latch model that
// fires the plate-length latches when a plate's trailing edge leaves the
// load table's sensors while the drum turns.
//
//     engine_plant::Start();                       // after the boot
//     engine_plant::Stick("LEC_SensorOn", false);  // never arrives: a time-out
//     engine_plant::PlateSet({700000, {false, true, false}});
//     ... run MDHCTPENGINE_MediaLoadFull as the engine ...
//     engine_plant::Stop();
//
// Both act every tick from a timer routine. The I/O plant:
// - each engine sensor (plate door, roller, clamp actuator, LEC lock, TEC
//   lock, balance weights) takes its drive's value, or its inverse, `lag`
//   ticks after the drive changed; the backbone's position sensors follow
//   its two axes (tilt or horizontal drive, load or unload drive; the
//   shared horizontal load / tilted unload sensor of the three-sensor
//   backbone shows either); a stuck sensor keeps the value it was given,
//   so that the action waiting for it times out;
// - the drum vacuum reading (AI_DVP_Vac) is high while the vacuum is drawn
//   (pump 1 on and, with the dump valve of HardwareConfig 0x100, the valve
//   closed; without it, either pump on) and low otherwise.
// The latch model follows the drum position (DRS_PositionGet) as it turns:
// a sensor the plate covers reads on until the drum has turned the plate's
// trailing edge past it, at the drum position P(LoadPos, length - distance)
// (the distance is the stored DistSensorToLEC unless the plate gives its
// own); then it reads off and, when its latch (15, 14, 13 for
// PS_LoadTable1..3) is enabled, the latch records that position and the
// data-path interrupt is raised. Turning back covers the sensor again.
#pragma once

#include "host/types.h"

namespace engine_plant {

void Start();
void Stop();

// Ticks a sensor lags behind its drive (2 unless set).
void LagSet(u32 ticks);
// The sensor keeps `value`, whatever its drive does; Free lets it follow
// again.
void Stick(const char* sensor, bool value);
void Free(const char* sensor);

// Vacuum readings (0..1023) while the vacuum is drawn and while it is not.
void VacuumSet(u16 drawn, u16 released);

// Puts the backbone at horizontal load (its drives written, its sensors
// showing it), where the leading-edge clamp's position has no backbone
// offset.
void BackboneAtHorizontalLoad();

// A plate on the load table, clamped at its leading edge; it reaches the
// sensors it covers (PS_LoadTable1, 2, 3). A distance of 0 is the stored
// one.
struct Plate {
    u32 length_um = 0;
    bool covers[3] = {false, true, false};
    u32 distance_um[3] = {0, 0, 0};
    // The sensor's latch never records the edge (a sensor left on).
    bool stuck[3] = {false, false, false};
};
void PlateSet(const Plate& plate);
void PlateRemove();
// Latches recorded since the plate was set.
u32 LatchesFired();

} // namespace engine_plant
