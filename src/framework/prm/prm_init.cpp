// Parameter start-up. For now it only returns: no group is kept yet.

#include "framework/prm/prm.h"

void PRM_Initialize() {}
