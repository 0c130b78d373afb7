// Plot engine start-up. For now no plot runs yet: the engine registers its
// abort functions, which find no sequence or head work to stop yet.

#include "framework/err/err.h"
#include "plot/mpc/mpc_private.h"
#include "product/prdctp/prdctp.h"

void MPCINIT_Initialize() {
    if (MPCCORE_Initialize() != 0) {
        ERR_FatalError(0, ERR_RESTART_WARM, "ERR_NOFAIL()");
    }
    PRD_AbortRegister("Head", PRD_ABORT_HEAD, MPCHEAD_Abort);
    PRD_AbortRegister("Head Collision", PRD_ABORT_HEAD_COLLISION, MPCCOLL_Callback);
}

// The head module's abort: nothing runs on the head yet.
void MPCHEAD_Abort(u32, u32) {}

// The head-collision interlock: no plot runs yet that a collision would stop.
void MPCCOLL_Callback(u32, u32) {}
