// The head-collision interlock.

#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "product/prdctp/prdctp.h"

u16 MPCCOLL_Initialize() {
    if (const MPC_InitFn hook = MPCCOLL_Hooks[0].init) {
        return hook();
    }
    return PRD_AbortRegister("Head Collision", PRD_ABORT_HEAD_COLLISION, MPCCOLL_Callback);
}

// A collision aborts the running sequence with the collision code, so a plot
// stops through its abort steps. Code 0 (collision cleared) and collisions
// before the engine runs are ignored.
void MPCCOLL_Callback(u32, u32 code) {
    if (MPCCORE_Data.running == 0 || code == 0) {
        return;
    }
    MPCCORE_AbortPost(nullptr, static_cast<u16>(code), "Src\\MPCCOLL", __LINE__);
}
