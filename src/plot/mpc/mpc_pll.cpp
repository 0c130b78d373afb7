// PLL module: its record, start-up, start and step actions. With the drum in
// simulation the loop is not used: enabling and disabling complete at once.

#include "board/lca/lca.h"
#include "host/kernel.h"
#include "plot/mpc/mpc_module.h"

namespace {

MPCPLL_Data s_pll;

} // namespace

MPCPLL_Data* MPCPLL_DataGet() {
    return &s_pll;
}

u16 MPCPLL_Initialize() {
    if (const MPC_InitFn hook = MPCPLL_Hooks[0].init) {
        return hook();
    }
    return 0;
}

void MPCPLL_Task() {
    if (const MPC_TaskFn hook = MPCPLL_Hooks[1].task) {
        hook();
    }
    // No PLL task runs while the loop is not used.
    for (;;) {
        NU_Suspend_Task(NU_Current_Task_Pointer());
    }
}

u16 MPCPLL_Start(MPCDRUM_Data* drum, MPCMEDIA_Data*, MPCIMAGE_Data*, MPCPLL_Data** out) {
    s_pll = MPCPLL_Data{};
    LCA_SclkForce16();
    s_pll.sclk_divisor = static_cast<u8>(LCA_SclkDivisorGet());
    s_pll.drum_speed = drum != nullptr ? static_cast<s32>(drum->drum_speed) : 0;
    MPC_ModuleDirectory[MPC_DIR_PLL] = &s_pll;
    if (out != nullptr) {
        *out = &s_pll;
    }
    return 0;
}

u16 MPCPLL_Disable(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCPLL_Hooks[5].action) {
        return hook(msg, event);
    }
    s_pll.enabled = 0;
    return MPCUTIL_ActionComplete("MPCPLL_Disable", event);
}

u16 MPCPLL_Enable(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCPLL_Hooks[2].action) {
        return hook(msg, event);
    }
    s_pll.enabled = 1;
    return MPCUTIL_ActionComplete("MPCPLL_Enable", event);
}

u16 MPCPLL_LockCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCPLL_Hooks[6].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCPLL_LockCheck", event);
}
