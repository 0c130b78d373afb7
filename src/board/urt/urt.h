// URT: the serial port layer (subsystem id 32).
#pragma once

#include "host/types.h"

// First stage: brings up the serial back ends.
void URT_Initialize();

// Second stage ("URTs"): registers the console commands.
void URT_LateInitialize();
