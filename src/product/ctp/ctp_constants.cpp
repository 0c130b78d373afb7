// The engine's constants that other subsystems read.

#include "product/ctp/ctp.h"

u16 CTP_MasterHeadIdGet(u32, u8* id) {
    *id = 1;
    return 0;
}

u16 CTP_ResolutionDefaultGet(u16* mainscan, u16* subscan) {
    *mainscan = 2400;
    *subscan = 2400;
    return 0;
}
