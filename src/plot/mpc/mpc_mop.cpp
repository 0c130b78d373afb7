// The plot console's start-up.

#include "plot/mpc/mpc_module.h"

u16 MPCMOP_Initialize() {
    return 0;
}
