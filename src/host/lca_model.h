// The data-path device's interrupt in the host port ("LCASIM").
//
// There is no data-path device behind the register model: this model stands
// in for the part of it the firmware must see happen by itself. Every
// 400 ms, while the "TPG Complete" source (bit 0x0200) is enabled in the
// interrupt enable mask, it marks that source pending in the status register
// and raises the device's vector. The kernel's clock drives it (every 8
// ticks) on the firmware's CPU, in real and in simulated time alike: it costs
// no host thread and no wake-up of its own, and a simulated run depends only
// on its inputs.
#pragma once

#include "host/kernel.h"
#include "host/types.h"

inline constexpr u16 HOST_LCA_TPG_COMPLETE = 0x0200;
inline constexpr UNSIGNED HOST_LCA_PERIOD_MS = 400;

// Starts the source for `vector`; false when it cannot be started.
// Once per process: a second call does nothing and answers true.
bool HOST_LcaSimStart(INT vector);

// Marks sources pending in the interrupt status register, as the device
// does (tests use it to stand for any source).
void HOST_LcaIrqPendingSet(u16 bits);
