// HIF: the blocking exposure-head interface (subsystem id 42).
#pragma once

#include "host/types.h"

// Start-up: registers the head interface and creates its task and queues.
void HIF_Initialize();

// 1 in *ok when the head safety loop is not in fault; returns 0. No head
// is driven yet: the loop is never in fault.
u16 HIF_SafetyLoopOkGet(u8* ok);
