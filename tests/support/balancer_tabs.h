// The drum's balancer tabs, for tests that balance or calibrate with
// simulation off.
//
// Each side of the drum (HOME, AWAY) carries two arms; each arm's tab blocks
// its side's sensor (BAL_SensorHomeSideWeight, BAL_SensorAwaySideWeight)
// while the drum stands within [start, start + width) millidegrees. Every
// tick the model reads the drum position (DRS_PositionGet), switches the
// sensors, and when a tab starts to block a sensor (or was passed over
// within the tick) while the side's data-path source is enabled (0x2000
// HOME, 0x4000 AWAY) marks it pending with HOST_LcaIrqPendingSet and raises
// the data-path interrupt, whose callback latches the drum position.
//
// While a side's balance weight drive is on, the actuator holds the arm
// whose tab centre lies within a few degrees of (drum position - the
// side's actuator offset): that tab then turns with the drum.
//
//     balancer_tabs::Start({{{10000, 4000}, {190000, 4000}}, {{60000, 4000}, {250000, 4000}}});
//     ... the drum turns; MDHCTP_BalancerSlots hold the latched positions
//     balancer_tabs::Stop();
//
// Set it up while the firmware is idle.
#pragma once

#include "host/types.h"

namespace balancer_tabs {

enum Side : u8 { HOME = 0, AWAY = 1 };

struct Tab {
    u32 start; // millidegrees
    u32 width;
};

struct Tabs {
    Tab side[2][2]; // [HOME/AWAY][first/second arm]
};

// The offsets from a tab's sensor to its side's actuator, as the firmware
// corrects the latched positions with no calibration: +15132 HOME, -4868 AWAY.
inline constexpr s32 HOME_ACTUATOR_OFFSET = 15132;
inline constexpr s32 AWAY_ACTUATOR_OFFSET = -4868;

void Start(const Tabs& tabs);
// Ends the model's effect (the sensors stay as they were).
void Stop();
// The tabs as they stand now (an actuator may have moved them).
Tab TabGet(Side side, int arm);
// A sensor that reads on whatever the drum does.
void StuckSet(Side side, bool on);
// Interrupts raised per side so far.
u32 Raised(Side side);

} // namespace balancer_tabs
