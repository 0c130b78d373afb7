// Health monitor start-up. For now it only returns: nothing is watched yet.

#include "framework/hlt/hlt.h"

void HLT_Initialize() {}
