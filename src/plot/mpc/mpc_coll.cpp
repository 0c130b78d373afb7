// The head-collision interlock.

#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_module.h"
#include "product/prdctp/prdctp.h"

u16 MPCCOLL_Initialize() {
    if (const MPC_InitFn hook = MPCCOLL_Hooks[0].init) {
        return hook();
    }
    return PRD_AbortRegister("Head Collision", PRD_ABORT_HEAD_COLLISION, MPCCOLL_Callback);
}
