// A plate processor beside the ejector, for tests that run the ejector with
// simulation off: its ready, busy and fault signals and the side sensor at
// its entrance, all as inputs of the I/O points.
//
//     plate_processor::Attach();            // firmware idle: ready, idle, no fault
//     plate_processor::BusyFor(300);        // busy with the previous plate for 300 ticks
//     plate_processor::PlateAt(0x31, 0x700, from, to);  // the entrance sees the plate
//
// The plate at the entrance follows the ejector's carriage on the stepper
// board: the sensor is covered while the carriage stands within [from, to]
// (its steps at the micro-step rate it has when PlateAt is called), so the
// plate's tail passes the sensor as the carriage goes beyond `to`.
#pragma once

#include "host/types.h"

namespace plate_processor {

inline constexpr u32 FOREVER = 0xFFFFFFFFu;

void Attach();
void Detach();
void ReadySet(bool ready);
void FaultSet(bool fault);
// Busy from now for `ticks` ticks (FOREVER: until told otherwise, 0: idle).
void BusyFor(u32 ticks);
// Ticks the processor has been busy since Attach.
u32 BusyTicks();
void PlateAt(u16 board, u16 register_base, s32 from, s32 to);

} // namespace plate_processor
