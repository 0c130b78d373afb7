// Head API start-up. For now it only returns.

#include "head/zeh/zeh.h"

void ZEH_Initialize() {}
