// The media console commands, least form: none are registered yet.

#include "workstation/mpi/mpi_private.h"

void MPIMOP_Init() {}
