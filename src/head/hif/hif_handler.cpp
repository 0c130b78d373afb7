// The handlers the head interface installs on the head API: head state,
// head faults and the head's safety loop.

#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "head/hif/hif.h"
#include "head/hif/hif_private.h"

// Announces a Binary head once it is online (bring-up may still fail while
// it initialises) and keeps its type for the next simulated start.
void HIF_HeadStateHandler(u32 mode, u32 state, u32 type) {
    const bool online = mode == ZEH_MODE_BINARY && state == ZEH_STATE_ONLINE;
    const bool was_online =
        g_hif.last_mode == ZEH_MODE_BINARY && g_hif.last_state == ZEH_STATE_ONLINE;
    g_hif.last_mode = mode;
    g_hif.last_state = state;
    if (online && !was_online) {
        HIF_Printf("Head initialized successfully\n");
    }
    if (online) {
        const u16 value = static_cast<u16>(type);
        PRM_ParameterSet(HIF_PRM_TYPE, &value, sizeof value);
    }
}

void HIF_FaultHandler(u16 code, u8 fatal) {
    MsgRecord* message = HIF_MessageNew();
    HIF_ErrorPost(message, code);
    HIF_MessageReport(message);
    HIF_MessageRelease(message);
    if (fatal == 1) {
        g_hif.fatal_fault = code;
    }
}

void HIF_SafetyLoopHandler(u8 ok) {
    HIF_Printf(ok == 1 ? "Thermal Head Safety Loop OK!\n" : "Thermal Head Safety Loop Fault!\n");
    g_hif.safety_loop = ok;
}
