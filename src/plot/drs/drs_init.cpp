// Drum servo start-up. For now it only returns: the drum is not driven yet.

#include "plot/drs/drs.h"

void DRS_Initialize() {}
