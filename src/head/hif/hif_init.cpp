// Head interface start-up. For now it only returns: the head is not reached
// yet, so it is always simulated.

#include "head/hif/hif.h"

void HIF_Initialize() {}

u16 HIF_SafetyLoopOkGet(u8* ok) {
    *ok = 1;
    return 0;
}

u16 HIF_HeadSimulationSet(u32, u8) {
    return 0;
}

u16 HIF_IsHeadSimulated(u8* simulated) {
    *simulated = 1;
    return 0;
}
