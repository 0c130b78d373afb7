// Workstation command start-up. For now it only returns.

#include "workstation/gim/gim.h"

void GIM_Initialize() {}
