// The knob of the least plate load until the merge: 0 loads, any other
// value is the length error the load fails with.
#pragma once

#include "autoloader/mdhctp/mdhctp_engine.h"

extern u16 MDHCTPENGINE_LeastLoadError;
