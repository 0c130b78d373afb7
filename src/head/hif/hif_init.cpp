// Head interface start-up. For now it only returns: the head is not reached
// yet.

#include "head/hif/hif.h"

void HIF_Initialize() {}

u16 HIF_SafetyLoopOkGet(u8* ok) {
    *ok = 1;
    return 0;
}
