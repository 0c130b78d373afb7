// SIO: SCON master support (subsystem id 63).
#pragma once

#include "host/types.h"

// Start-up: installs the SCON hooks and creates the node list's lock.
void SIO_Initialize();
