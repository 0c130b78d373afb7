// The plate processor's signals, driven every tick from a timer routine.

#include "support/plate_processor.h"

#include "host/kernel.h"
#include "support/firmware.h"
#include "support/io_points.h"

namespace plate_processor {

namespace {

// Shared between the timer routine and the setters: busy_left counts the busy ticks still to come
// (0 idle, FOREVER never counting down), busy_ticks adds up every busy tick since Attach.
struct Model {
    io_points::Handle ready{}, busy{}, fault{};
    u32 busy_left = 0;
    u32 busy_ticks = 0;
    NU_TIMER timer{};
    bool attached = false;
};
Model g_model;

// Called once per tick by the timer made in Attach; while busy it counts the tick and lowers the
// busy input when a finite count runs out, so BusyFor(3) keeps busy set for three calls and raises
// busy_ticks by 3.
void Tick(UNSIGNED) {
    Model& m = g_model;
    if (m.busy_left == 0)
        return;
    ++m.busy_ticks;
    // FOREVER is never decremented, so only BusyFor(0) or another BusyFor ends it.
    if (m.busy_left != FOREVER && --m.busy_left == 0)
        io_points::InputSet(m.busy, false);
}

} // namespace

void Attach() {
    Model& m = g_model;
    m.ready = io_points::Resolve("SPI_Ready");
    m.busy = io_points::Resolve("SPI_Busy");
    m.fault = io_points::Resolve("SPI_Fault");
    m.busy_left = 0;
    m.busy_ticks = 0;
    io_points::InputSet(m.ready, true);
    io_points::InputSet(m.busy, false);
    io_points::InputSet(m.fault, false);
    io_points::InputSet("SPI_SensorSidePlateProcessor", false);
    // First expiry after one tick, then every tick, so Tick follows the firmware's clock.
    NU_Create_Timer(&m.timer, "PPMODEL", Tick, 0, 1, 1, NU_ENABLE_TIMER);
    m.attached = true;
    firmware_test::Advance(1);
}

void Detach() {
    Model& m = g_model;
    // Without a prior Attach, or on a second call, nothing is deleted.
    if (!m.attached)
        return;
    NU_Control_Timer(&m.timer, NU_DISABLE_TIMER);
    NU_Delete_Timer(&m.timer);
    m.attached = false;
}

void ReadySet(bool ready) {
    io_points::InputSet(g_model.ready, ready);
    firmware_test::Advance(1);
}

void FaultSet(bool fault) {
    io_points::InputSet(g_model.fault, fault);
    firmware_test::Advance(1);
}

void BusyFor(u32 ticks) {
    g_model.busy_left = ticks;
    io_points::InputSet(g_model.busy, ticks != 0);
    firmware_test::Advance(1);
}

// Reset only by Attach; Detach leaves it as it was.
u32 BusyTicks() {
    return g_model.busy_ticks;
}

void PlateAt(u16 board, u16 register_base, s32 from, s32 to) {
    io_points::Within("SPI_SensorSidePlateProcessor", board, register_base, from, to);
}

} // namespace plate_processor
