// Microcontroller start-up. For now both stages only return: the modules'
// registers are not set up yet.

#include "board/m376/m376.h"

void M376_HardwareInitialize() {}

void M376_Initialize() {}
