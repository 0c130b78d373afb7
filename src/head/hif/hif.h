// HIF: the blocking exposure-head interface (subsystem id 42).
#pragma once

#include "host/types.h"

// Start-up: registers the head interface and creates its task and queues.
void HIF_Initialize();

// 1 in *ok when the head safety loop is not in fault; returns 0. No head
// is driven yet: the loop is never in fault.
u16 HIF_SafetyLoopOkGet(u8* ok);
// With on, puts the head into simulation; off changes nothing. Returns 0.
u16 HIF_HeadSimulationSet(u32 ignored, u8 on);
// 1 unless the interface holds a real head, which it never does yet.
u16 HIF_IsHeadSimulated(u8* simulated);

// The byte a << 6 | b << 3 | c: a in bits 7-6, b in bits 5-3, c in bits 2-0.
u8 HIF_BitFieldsPack(u8 a, u8 b, u8 c);
