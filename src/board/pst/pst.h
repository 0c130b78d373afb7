// PST: the power-on self test (subsystem id 90).
#pragma once

#include "host/types.h"

// First stage: registers the subsystem and creates the self-test task.
void PST_Initialize();

// Second stage ("PSTs"): registers the console commands.
void PST_LateInitialize();
