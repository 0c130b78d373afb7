// Blank skipping: its record, start-up, start and the enable test. This
// product fills no slot of its hook table, so skipping is never enabled.

#include "plot/mpc/mpc_module.h"

namespace {

// Swaths a blank region must span to be skipped: the margin of 3 on each side.
constexpr u32 MPCBS_MINIMUM_SWATHS = 6;

MPCBS_Data s_bs;

} // namespace

MPCBS_Data* MPCBS_DataGet() {
    return &s_bs;
}

u16 MPCBS_Initialize() {
    if (const MPC_InitFn hook = MPCBS_Hooks[0].init) {
        return hook();
    }
    if (const MPC_InitFn done = MPCBS_Hooks[1].init) {
        return done();
    }
    return 0;
}

u16 MPCBS_Start() {
    s_bs = MPCBS_Data{};
    s_bs.minimum_swaths = MPCBS_MINIMUM_SWATHS;
    MPC_ModuleDirectory[MPC_DIR_BLANKSKIP] = &s_bs;
    return 0;
}

bool MPCBS_IsEnabledPrecheck() {
    const MPC_TestFn test = MPCBS_Hooks[5].test;
    return test != nullptr && test();
}

bool MPCBS_IsEnabled() {
    const MPC_TestFn test = MPCBS_Hooks[4].test;
    return test != nullptr && MPCBS_IsEnabledPrecheck() && test();
}

// The skip decision over the data path's blank regions belongs to blank
// skipping when a product enables it; this product never does, so no swath
// is skipped and nothing is booked.
void MPCBS_SwathSkipCompute(u32, u32, u32* skip, u8) {
    *skip = 0;
}

void MPCBS_SwathsSkipped(u32, u32 swaths, u8) {
    s_bs.skipped += swaths;
}

void MPCBS_NextSwathUpdate(u8, u8, u32) {}
