// Carriage start-up and its services. For now the carriage is not driven:
// it keeps its simulated mark and the codes of the aborts it answers to.

#include <iterator>

#include "plot/crg/crg.h"
#include "product/prdctp/prdctp.h"

namespace {

u8 g_crg_simulated = 0;

// The abort types the carriage answers to, in the order it registers them.
constexpr PRD_AbortType CRG_ABORT_TYPES[] = {
    PRD_ABORT_SYSTEM,
    PRD_ABORT_USER,
    PRD_ABORT_CARRIAGE,
    PRD_ABORT_FLYOFF,
};
constexpr u8 CRG_ABORT_SLOTS = std::size(CRG_ABORT_TYPES);

// One code per type (0: none). The first non-zero one of user, system,
// carriage and flyoff is what a running move would be stopped with; no move
// runs yet.
u32 g_crg_abort_codes[CRG_ABORT_SLOTS] = {};

} // namespace

void CRG_Initialize() {
    for (PRD_AbortType type : CRG_ABORT_TYPES)
        PRD_AbortRegister("Carriage", type, CRG_AbortCallback);
}

void CRG_AbortCallback(u32 type, u32 code) {
    for (u8 i = 0; i < CRG_ABORT_SLOTS; ++i) {
        if (CRG_ABORT_TYPES[i] == type)
            g_crg_abort_codes[i] = code;
    }
}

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
