// iButton start-up. For now it only returns: no item is read yet.

#include "board/ibm/ibm.h"

void IBM_Initialize() {}
