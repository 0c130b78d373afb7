// System status start-up. For now it only returns: no group is scanned yet.

#include "framework/sst/sst.h"

void SST_Initialize() {}
