// Simulation switches. For now the word is kept and not applied.

#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

u16 g_prdctp_simulation_word = 0;

} // namespace

void PRDCTPUTIL_SimulationWordInit(u16 stored) {
    g_prdctp_simulation_word = static_cast<u16>(stored | 0x0FFF);
}

u16 PRDCTPUTIL_SimulationWordGet() {
    return g_prdctp_simulation_word;
}

u16 PRDCTPUTIL_SimulationApply(u16) {
    return 0;
}

void PRDCTPMOP_SimCommandsRegister() {}
