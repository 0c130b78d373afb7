// Head interface core start-up. For now it only returns.

#include "head/ehi/ehi.h"

void EHI_Initialize() {}
