// Plot engine start-up. For now it only returns: no plot runs yet.

#include "plot/mpc/mpc.h"

void MPCINIT_Initialize() {}
