// The data-path interrupt source ("LCASIM").

#include "host/lca_model.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "host/board.h"

namespace {

INT g_vector = -1;

// Plain 16-bit registers shared with the firmware: the host thread reaches
// them atomically.
std::atomic_ref<u16> Register(u32 offset) {
    return std::atomic_ref<u16>(
        *reinterpret_cast<u16*>(HOST_BoardBlockGet(HostBoardBlock::LcaInterrupt) + offset));
}

// One period: the source fires when "TPG Complete" is enabled.
bool LcaSimFire() {
    if ((Register(HOST_LCA_IRQ_ENABLE).load() & HOST_LCA_TPG_COMPLETE) == 0) {
        return false;
    }
    HOST_LcaIrqPendingSet(HOST_LCA_TPG_COMPLETE);
    return true;
}

INT LcaSimPoll() {
    return LcaSimFire() ? g_vector : -1;
}

void LcaSimThread() {
    // The lowest priority the host has: the source must never crowd out the
    // firmware's own threads.
    sched_param lowest{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &lowest);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        next += std::chrono::milliseconds(HOST_LCA_PERIOD_MS);
        std::this_thread::sleep_until(next);
        if (LcaSimFire()) {
            HOST_InterruptRaise(g_vector);
        }
    }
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
    if (HOST_TimeMode() == HostTime::Simulated) {
        HOST_SimSourceStart(HOST_LCA_PERIOD_MS / HOST_TICK_MS, LcaSimPoll);
        return true;
    }
    try {
        // Detached: it sleeps between periods and ends with the process.
        std::thread(LcaSimThread).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}
