// The data-path interrupt source ("LCASIM").

#include "host/lca_model.h"

#include <atomic>

#include "host/board.h"

namespace {

INT g_vector = -1;

// Plain 16-bit registers shared with the firmware; a host thread (a test) may
// reach them too, so they are reached atomically.
std::atomic_ref<u16> Register(u32 offset) {
    return std::atomic_ref<u16>(
        *reinterpret_cast<u16*>(HOST_BoardBlockGet(HostBoardBlock::LcaInterrupt) + offset));
}

// One period, on the CPU: the source fires when "TPG Complete" is enabled.
INT LcaSimPoll() {
    if ((Register(HOST_LCA_IRQ_ENABLE).load() & HOST_LCA_TPG_COMPLETE) == 0) {
        return -1;
    }
    HOST_LcaIrqPendingSet(HOST_LCA_TPG_COMPLETE);
    return g_vector;
}

} // namespace

void HOST_LcaIrqPendingSet(u16 bits) {
    Register(HOST_LCA_IRQ_STATUS).fetch_or(bits);
}

bool HOST_LcaSimStart(INT vector) {
    if (g_vector >= 0) {
        return true;
    }
    g_vector = vector;
    HOST_TickSourceStart(HOST_LCA_PERIOD_MS / HOST_TICK_MS, LcaSimPoll);
    return true;
}
