// 1-Wire start-up. For now it only returns: no bus is opened yet.

#include "board/owb/owb.h"

void OWB_Initialize() {}
