// Media-handler start-up. For now no processor runs yet; the autoloader's
// product layer registers its status groups, the simulation flags are kept
// and so is the abort each processor would find pending.

#include "autoloader/mdhctp/mdhctp.h"
#include "media/mdh/mdh.h"
#include "product/prdctp/prdctp.h"

namespace {

constexpr u8 MDH_PROCESSORS = 7;
constexpr u8 MDH_ENGINE = 4;
constexpr u8 MDH_SELECT_WHOLE = 7;

u8 g_mdh_processor_simulated[MDH_PROCESSORS] = {};
u8 g_mdh_simulated = 0;

// The system, secondary system and user abort codes, and the abort each
// processor has pending (the user's wins over the system's).
u32 g_mdh_system_abort = 0;
u32 g_mdh_secondary_abort = 0;
u32 g_mdh_user_abort = 0;
u16 g_mdh_pending_abort[MDH_PROCESSORS] = {};

// The media handler's abort function; code 0 clears an abort.
void MDHINIT_AbortCallback(u32 type, u32 code) {
    if (type == PRD_ABORT_SYSTEM)
        g_mdh_system_abort = code;
    else if (type == PRD_ABORT_SECONDARY)
        g_mdh_secondary_abort = code;
    else if (type == PRD_ABORT_USER)
        g_mdh_user_abort = code;
    const u32 pending = g_mdh_user_abort != 0 ? g_mdh_user_abort : g_mdh_system_abort;
    for (u16& processor : g_mdh_pending_abort)
        processor = static_cast<u16>(pending);
}

} // namespace

void MDHINIT_Initialize() {
    PRD_AbortRegister("MDH", PRD_ABORT_SYSTEM, MDHINIT_AbortCallback);
    PRD_AbortRegister("MDH", PRD_ABORT_SECONDARY, MDHINIT_AbortCallback);
    PRD_AbortRegister("MDH", PRD_ABORT_USER, MDHINIT_AbortCallback);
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
