// Health monitor start-up. For now nothing is watched: registrations and
// report-ins are accepted and a shut-down has nobody to tell.

#include "framework/hlt/hlt.h"

void HLT_Initialize() {}

u16 HLT_SubsystemRegister(u16, u16, u32, HltShutdownFunction) {
    return 0;
}

u16 HLT_SubsystemReport(u16, u16) {
    return 0;
}

void HLT_SystemShutdown() {}
