// Head communication port start-up. For now it only returns: no link is
// opened yet.

#include "head/dtl/dtl.h"

void DTL_Initialize() {}
