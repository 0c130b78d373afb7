// Stepper start-up. For now it only returns: no motor is driven yet.

#include "board/smc/smc.h"

void SMC_Initialize() {}
