// SCON interface start-up. For now both calls only return: no board is
// reached yet.

#include "board/sif/sif.h"

u16 SIF_BoardIdSet(u16) {
    return 0;
}

void SIF_Initialize(u32, u16) {}
