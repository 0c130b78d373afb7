// Drum servo start-up and its services. For now the drum is not driven: it
// keeps its simulated mark and the codes of the aborts it answers to, and
// holds the drum brake on while any of them stands.

#include <iterator>

#include "plot/drs/drs.h"
#include "product/prdctp/prdctp.h"

namespace {

u8 g_drs_simulated = 0;

// The abort types the drum servo answers to, in the order it registers them.
constexpr PRD_AbortType DRS_ABORT_TYPES[] = {
    PRD_ABORT_SYSTEM,
    PRD_ABORT_USER,
    PRD_ABORT_DRUM,
    PRD_ABORT_FLYOFF,
};
constexpr u8 DRS_ABORT_SLOTS = std::size(DRS_ABORT_TYPES);

// One code per type (0: none).
u32 g_drs_abort_codes[DRS_ABORT_SLOTS] = {};

} // namespace

void DRS_Initialize() {
    for (PRD_AbortType type : DRS_ABORT_TYPES)
        PRD_AbortRegister("Drum", type, DRS_AbortCallback);
}

// Runs in the task that raised or cleared the abort. The brake stays on
// until every abort of the drum is cleared; no drum runs yet that would
// have to be stopped.
void DRS_AbortCallback(u32 type, u32 code) {
    bool aborted = false;
    for (u8 i = 0; i < DRS_ABORT_SLOTS; ++i) {
        if (DRS_ABORT_TYPES[i] == type)
            g_drs_abort_codes[i] = code;
        if (g_drs_abort_codes[i] != 0)
            aborted = true;
    }
    if (aborted)
        PRD_DrumBrakeOn();
    else
        PRD_DrumBrakeOff();
}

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
