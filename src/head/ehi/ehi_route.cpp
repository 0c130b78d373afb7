// Head request dispatch: the cached head values protocol 0 starts from.

#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"

namespace {

EhiHeadDefaults g_defaults;

} // namespace

EhiHeadDefaults* EHI_HeadDefaultsGet() {
    return &g_defaults;
}

void EHI_HeadDefaultsSet() {
    g_defaults = {};
    g_defaults.laser_on_power = 10000;
    g_defaults.stroke[0] = 286000;
    g_defaults.stroke[1] = 150000;
    g_defaults.stroke[2] = 170000;
    g_defaults.block_a = 305;
    g_defaults.block_b = 160;
    g_defaults.timeout = 300;
    g_defaults.timeout_flags[0] = 1;
    g_defaults.timeout_flags[1] = 1;
    g_defaults.unused[0] = 180;
    g_defaults.unused[1] = 120;
    g_defaults.unused[2] = 120;
    for (u8& changed : g_defaults.slot_changed) {
        changed = 1;
    }
}
