// Data-path control start-up. For now it only returns: no transfer runs yet.

#include "plot/dpc/dpc.h"

void DPC_Initialize(const char*) {}
