// The imaging drum behind the drum servo, for tests that turn the drum.
//
// The servo's closed loop (its interrupt) is not part of this build: a
// move is answered on the pass that starts it and the position never
// changes. The model plays that loop every tick (a timer routine): a move
// turns the drum from where it stands toward its target at the move's
// velocity, in the move's direction, with the wrap at 360000 millidegrees,
// and keeps the servo's motion flag up (so DRS_IsSpinning is true and the
// move is answered only after the drum has arrived); a spin turns it at the
// spin velocity until a spin-down; a stop (the servo's high-priority
// command, which pre-empts the running one) stops it where it is. It also
// keeps a record of the continuous-current values the servo's tuning was
// given.
//
//     firmware_test::Boot();
//     drum_model::Attach();            // while the firmware is idle
//     drum_model::PositionSet(90000);  // the drum stands at 90 degrees
//     ... a move ...
//     EXPECT_NEAR(drum_model::Position(), 100000, 20);
//     drum_model::Detach();
//
// Positions are the servo's encoder counts shown in millidegrees, so a
// position set or reached reads back to within one count (a few
// millidegrees).
#pragma once

#include <vector>

#include "host/types.h"

namespace drum_model {

// Starts the model (and marks the drum initialised); Detach ends it.
void Attach();
void Detach();

// Puts the drum at `millidegrees` at once, at rest.
void PositionSet(s32 millidegrees);
// Where the drum stands now (what DRS_PositionGet answers).
s32 Position();
bool Moving();
// The positions passed, one a tick, since the last PositionSet or Clear.
const std::vector<s32>& Track();
void TrackClear();

// Caps a move's or spin's turn per tick at `millidegrees` (0: none, the
// default), for tests that latch positions as the drum passes a sensor.
void StepLimitSet(s32 millidegrees);

// The continuous-current values (thousandths of an ampere) the servo's
// tuning has held, each change once, starting with the value at Attach.
const std::vector<s32>& CurrentRecord();

// Moves the servo has taken, and stops that pre-empted a running move,
// since Attach or CountsClear.
u32 Moves();
u32 Stops();
void CountsClear();

} // namespace drum_model
