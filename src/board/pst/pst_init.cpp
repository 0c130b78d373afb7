// Self-test start-up. For now both stages only return: no test runs yet.

#include "board/pst/pst.h"

void PST_Initialize() {}

void PST_LateInitialize() {}
