// Drum servo start-up and its services. For now the drum is not driven: it
// keeps only its simulated mark.

#include "plot/drs/drs.h"
#include "product/prdctp/prdctp.h"

namespace {

u8 g_drs_simulated = 0;

} // namespace

void DRS_Initialize() {}

u8 DRS_IsSpinning() {
    return 0;
}

u16 DRS_SimulationSet(u32, u8 on) {
    if (on != 0)
        g_drs_simulated = 1;
    return 0;
}

u16 DRS_SimulationGet(u32, u8* simulated) {
    *simulated = g_drs_simulated;
    return 0;
}

u16 DRS_DrumIdle(void*, void*) {
    return 0;
}

u16 DRS_TargetVelocityGet(u32*) {
    return DRS_NOT_INITIALIZED;
}

u16 DRS_DrumDiameterGet(u32* diameter) {
    return PRD_DrumDiameterGet(diameter);
}

u16 DRS_EncoderLinesGet(u32* lines) {
    *lines = 5000;
    return 0;
}
