// Blinking output start-up. For now it only returns: no group blinks yet.

#include "board/bos/bos.h"

void BOS_Initialize(u32) {}
