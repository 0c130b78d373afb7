// Health monitor start-up. For now it only returns: nothing is watched yet,
// so a shut-down has nobody to tell.

#include "framework/hlt/hlt.h"

void HLT_Initialize() {}

void HLT_SystemShutdown() {}
