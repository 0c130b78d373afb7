// A simulated stepper satellite board for tests, behind the stepper
// component's register access.
//
// The board keeps every register written to it, takes each command word at
// once (its command register reads 0) and keeps a status word as the
// controller would (enabled, current, modes, direction mode). On a go
// command it moves the motor at its velocity in simulated time and, once
// the move's time is up, posts the unsolicited "done moving" status through
// the SCON receive path, as a board on the bus would. A home ends at the
// home sensor at position 0; a run ends only on a stop or halt.
//
//     stepper_board::Attach();      // before or after the boot
//     stepper_board::Set(0x30, 0x720 + 10, status);  // preset a register
//
// Detach() gives the component its own behaviour back: writes are only
// traced, reads give 0 and nothing is ever reported.
#pragma once

#include "host/types.h"

namespace stepper_board {

void Attach();
void Detach();

u32 Get(u16 board, u16 address);
void Set(u16 board, u16 address, u32 value);
// Command words written to a motor's block, in order.
const char* CommandsOf(u16 board, u16 register_base);
// Every transfer fails with this code (0: none).
void FailureSet(u16 code);
// The next `moves` moves of a motor end `steps` past their target, and a
// home among them finds the home sensor `steps` off zero (a motor that
// loses steps).
void MissSet(u16 board, u16 register_base, s32 steps, u32 moves);
// A tracked motor shows, during a move, the position it has reached so far
// (in proportion to the move's time) and stops there on a stop or halt;
// PositionNow gives that position (steps) for device models.
void TrackSet(u16 board, u16 register_base, bool on);
s32 PositionNow(u16 board, u16 register_base);
// The carriage's place now in the motor's finest steps: PositionNow scaled
// by the micro-step divisor, so that a change of the micro-step rate (with
// the counter rescaled to match) does not move it.
s64 TravelNow(u16 board, u16 register_base);

} // namespace stepper_board
