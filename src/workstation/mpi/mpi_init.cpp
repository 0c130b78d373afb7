// Media parameter start-up. For now it only returns.

#include "workstation/mpi/mpi.h"

void MPI_Initialize() {}
