// Workstation link start-up. For now it only returns: no workstation
// connects yet.

#include "workstation/wmd/wmd.h"

void WMD_Initialize(u32) {}
