// Drum servo start-up. For now it only returns: the drum is not driven yet.

#include "plot/drs/drs.h"

void DRS_Initialize() {}

u8 DRS_IsSpinning() {
    return 0;
}

u16 DRS_SimulationGet(u32, u8* simulated) {
    *simulated = 0;
    return 0;
}
