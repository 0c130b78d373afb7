// DF1 start-up. For now it only returns: no link is opened yet.

#include "board/df1/df1.h"

void DF1_Initialize() {}
