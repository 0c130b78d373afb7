// Media-handler start-up. For now no processor runs yet; the autoloader's
// product layer registers its status groups, and the simulation flags are
// kept.

#include "autoloader/mdhctp/mdhctp.h"
#include "media/mdh/mdh.h"

namespace {

constexpr u8 MDH_PROCESSORS = 7;
constexpr u8 MDH_ENGINE = 4;
constexpr u8 MDH_SELECT_WHOLE = 7;

u8 g_mdh_processor_simulated[MDH_PROCESSORS] = {};
u8 g_mdh_simulated = 0;

} // namespace

void MDHINIT_Initialize() {
    MDHCTP_StatusGroupsRegister();
}

// No plate is ever on the drum until the media handler runs.
bool MDH_DrumPartiallyLoadedGet() {
    return false;
}

u16 MDH_SimulationSet(u8 selector, u8 on) {
    if (selector < MDH_PROCESSORS)
        g_mdh_processor_simulated[selector] = on != 0 ? 1 : 0;
    else if (selector == MDH_SELECT_WHOLE)
        g_mdh_simulated = on != 0 ? 1 : 0;
    else
        return 1;
    return 0;
}

u16 MDH_SimulationGet(u8 selector, u8* on) {
    if (selector == 0)
        *on = g_mdh_processor_simulated[MDH_ENGINE];
    else if (selector == 1)
        *on = g_mdh_simulated;
    else
        return 1;
    return 0;
}
