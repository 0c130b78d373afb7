// Carriage start-up and its services. For now the carriage is not driven:
// it keeps only its simulated mark.

#include "plot/crg/crg.h"

namespace {

u8 g_crg_simulated = 0;

} // namespace

void CRG_Initialize() {}

u16 CRG_SimulationSet(u32, u8 on) {
    if (on != 0)
        g_crg_simulated = 1;
    return 0;
}

u16 CRG_SimulationGet(u32, u8* simulated) {
    *simulated = g_crg_simulated;
    return 0;
}

u16 CRG_PositionGet(u32* position) {
    *position = 0;
    return CRG_NOT_INITIALIZED;
}
