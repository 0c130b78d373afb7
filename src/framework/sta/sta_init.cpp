// Statistics start-up. For now it only returns: no statistic is kept yet.

#include "framework/sta/sta.h"

void STA_Initialize() {}
