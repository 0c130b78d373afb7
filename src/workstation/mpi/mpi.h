// MPI: the media parameter slots (subsystem id 116).
#pragma once

#include "host/types.h"

// Start-up: registers the subsystem and its slot tables.
void MPI_Initialize();
