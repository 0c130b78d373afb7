// The balancer tab model (see the header).

#include "support/balancer_tabs.h"

#include "board/lca/lca.h"
#include "host/kernel.h"
#include "host/lca_model.h"
#include "plot/drs/drs.h"
#include "support/io_points.h"

namespace balancer_tabs {
namespace {

// Drum positions per revolution; Wrap maps every position into 0 to 359999.
constexpr u32 CIRCLE = 360000;
// Distance either side of the actuator point within which a driven actuator catches a tab arm.
constexpr u32 CATCH_WINDOW = 3000;
constexpr u16 SOURCE[2] = {0x2000, 0x4000};
constexpr s32 ACTUATOR[2] = {HOME_ACTUATOR_OFFSET, AWAY_ACTUATOR_OFFSET};

// held is the arm index a drive holds, or -1; blocked is each sensor's level at the previous poll;
// last is the drum position at that poll.
struct Model {
    bool running = false;
    bool started = false;
    Tabs tabs{};
    bool stuck[2] = {false, false};
    bool blocked[2] = {false, false};
    int held[2] = {-1, -1};
    u32 raised[2] = {0, 0};
    u32 last = 0;
    bool again = false;
    io_points::Handle sensor[2];
    io_points::Handle drive[2];
};
Model g_model;

u32 Wrap(s64 v) {
    // C++ % keeps the dividend's sign, so a negative remainder is lifted: -1 becomes 359999.
    const s64 m = v % CIRCLE;
    return static_cast<u32>(m < 0 ? m + CIRCLE : m);
}

u32 DrumNow() {
    s32 position = 0;
    DRS_PositionGet(&position);
    return Wrap(position);
}

bool Inside(const Tab& tab, u32 at) {
    // Start is inclusive and start + width exclusive, across zero too: start 359000 with width
    // 2000 also covers 0 to 999.
    return Wrap(s64{at} - tab.start) < tab.width;
}

// Whether the drum passed over the tab's start between two looks (the
// shorter way round).
bool PassedOver(const Tab& tab, u32 from, u32 to) {
    if (tab.width == 0)
        return false;
    const u32 forward = Wrap(s64{to} - from);
    if (forward == 0)
        return false;
    // Forward motion passes the tab if its start lies in (from, to]; longer moves count as
    // backward, and the tab's last position must then lie in [to, from).
    if (forward <= CIRCLE / 2)
        return Wrap(s64{tab.start} - from) <= forward && Wrap(s64{tab.start} - from) != 0;
    const u32 backward = CIRCLE - forward;
    const u32 end = Wrap(s64{tab.start} + tab.width - 1);
    return Wrap(s64{from} - end) <= backward && Wrap(s64{from} - end) != 0;
}

// Without drive nothing is held. With drive, an arm whose centre plus offset is within
// CATCH_WINDOW is caught (the later arm wins if both are); the held tab then moves to keep its
// centre under the actuator.
void Hold(int s, u32 at) {
    Model& m = g_model;
    if (!io_points::OutputGet(m.drive[s])) {
        m.held[s] = -1;
        return;
    }
    if (m.held[s] < 0) {
        for (int arm = 0; arm < 2; ++arm) {
            const Tab& tab = m.tabs.side[s][arm];
            const u32 centre = Wrap(s64{tab.start} + tab.width / 2 + ACTUATOR[s]);
            const u32 d = Wrap(s64{at} - centre);
            if (d <= CATCH_WINDOW || CIRCLE - d <= CATCH_WINDOW)
                m.held[s] = arm;
        }
    }
    if (m.held[s] >= 0) {
        Tab& tab = m.tabs.side[s][m.held[s]];
        tab.start = Wrap(s64{at} - ACTUATOR[s] - tab.width / 2);
    }
}

// Tick callback: returns LCA_VECTOR when a side raised an interrupt or one was deferred from the
// previous tick, else -1.
INT Poll() {
    Model& m = g_model;
    if (!m.running)
        return -1;
    const u32 at = DrumNow();
    bool raise = m.again;
    m.again = false;
    for (int s = 0; s < 2; ++s) {
        Hold(s, at);
        bool now = m.stuck[s];
        bool edge = false;
        for (int arm = 0; arm < 2; ++arm) {
            const Tab& tab = m.tabs.side[s][arm];
            // A held arm sits under the actuator, so it neither covers the sensor nor makes an
            // edge.
            if (m.held[s] == arm)
                continue;
            now = now || Inside(tab, at);
            edge = edge || PassedOver(tab, m.last, at);
        }
        // A sensor going from clear to covered also counts as an edge.
        edge = edge || (now && !m.blocked[s]);
        // A stuck sensor never raises, and a masked source is skipped without being counted.
        if (edge && !m.stuck[s] && (LCA_IrqMaskGet() & SOURCE[s]) != 0) {
            HOST_LcaIrqPendingSet(SOURCE[s]);
            ++m.raised[s];
            m.again = raise; // both sides at once: serve the second next tick
            raise = true;
        }
        m.blocked[s] = now;
        io_points::InputSet(m.sensor[s], now);
    }
    m.last = at;
    return raise ? LCA_VECTOR : -1;
}

} // namespace

void Start(const Tabs& tabs) {
    // Sensor levels start at the tabs' current coverage so starting makes no edge; Poll is
    // registered with the tick source only on the first Start.
    Model& m = g_model;
    m.tabs = tabs;
    m.sensor[HOME] = io_points::Resolve("BAL_SensorHomeSideWeight");
    m.sensor[AWAY] = io_points::Resolve("BAL_SensorAwaySideWeight");
    m.drive[HOME] = io_points::Resolve("BAL_HomeSideDrive");
    m.drive[AWAY] = io_points::Resolve("BAL_AwaySideDrive");
    m.last = DrumNow();
    for (int s = 0; s < 2; ++s) {
        bool now = false;
        for (const Tab& tab : tabs.side[s])
            now = now || Inside(tab, m.last);
        m.blocked[s] = now;
        m.held[s] = -1;
        io_points::InputSet(m.sensor[s], now);
    }
    m.running = true;
    if (!m.started) {
        m.started = true;
        HOST_TickSourceStart(1, Poll);
    }
}

void Stop() {
    // Poll then returns -1 at once; the tick source stays registered for a later Start.
    g_model.running = false;
}

Tab TabGet(Side side, int arm) {
    return g_model.tabs.side[side][arm];
}

void StuckSet(Side side, bool on) {
    g_model.stuck[side] = on;
}

u32 Raised(Side side) {
    return g_model.raised[side];
}

} // namespace balancer_tabs
