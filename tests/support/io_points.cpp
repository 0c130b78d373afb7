// Inputs and outputs of the I/O points through the register model.

#include "support/io_points.h"

#include <gtest/gtest.h>

#include <string>

#include "board/ios/ios.h"
#include "board/mce/mce.h"
#include "board/mce/mce_private.h"
#include "board/smc/smc.h"
#include "framework/nuc/nuc.h"
#include "host/board.h"
#include "support/stepper_board.h"

namespace io_points {

namespace {

// Where each main-board accessor reads or writes its word.
struct Register {
    // Register model location of one main-board group accessor, matched by function pointer
    // against the group's accessor.
    IosAccessor accessor;
    HostBoardBlock block;
    u32 offset;
};

// Word index to byte offset in the QSPI receive RAM, two bytes per word. For example, word 3 is
// MCE_QSPI_RX_RAM + 6.
constexpr u32 QSPI_RX(u16 word) {
    return MCE_QSPI_RX_RAM + 2u * word;
}

// Groups whose accessor is missing from this table are handled as satellite groups through their
// image. Channel 4's raw and filtered accessors read the same word, so setting one sets both.
const Register REGISTERS[] = {
    {MCE_DigitalInput0Get, HostBoardBlock::Qsm, QSPI_RX(MCE_QSPI_INPUT0_WORD)},
    {MCE_DigitalInput1Get, HostBoardBlock::Qsm, QSPI_RX(MCE_QSPI_INPUT0_WORD + 1)},
    {MCE_DigitalInput2Get, HostBoardBlock::Qsm, QSPI_RX(MCE_QSPI_INPUT0_WORD + 2)},
    {MCE_DigitalInput3Get, HostBoardBlock::LcaCommon, MCE_GIO_INPUT3},
    {MCE_DigitalInput4Get, HostBoardBlock::LcaCommon, MCE_GIO_INPUT4},
    {MCE_DigitalOutput0Set, HostBoardBlock::Qsm, MCE_QSPI_TX_RAM + 2u * MCE_QSPI_OUTPUT0_WORD},
    {MCE_DigitalOutput1Set, HostBoardBlock::Qsm, MCE_QSPI_TX_RAM + 2u * MCE_QSPI_OUTPUT1_WORD},
    {MCE_DigitalOutput2Set, HostBoardBlock::LcaCommon, MCE_GIO_OUTPUT2},
    {MCE_AnalogChannel0Get, HostBoardBlock::Qsm, QSPI_RX(0)},
    {MCE_AnalogChannel1Get, HostBoardBlock::Qsm, QSPI_RX(1)},
    {MCE_AnalogChannel2Get, HostBoardBlock::Qsm, QSPI_RX(2)},
    {MCE_AnalogChannel3Get, HostBoardBlock::Qsm, QSPI_RX(3)},
    {MCE_AnalogChannel4Get, HostBoardBlock::Qsm, QSPI_RX(4)},
    {MCE_AnalogChannel4FilteredGet, HostBoardBlock::Qsm, QSPI_RX(4)},
    {MCE_AnalogChannel5Get, HostBoardBlock::Qsm, QSPI_RX(5)},
};

// AnalogSet stores value << 6, so 1023 becomes 0xFFC0 in the 16-bit word.
constexpr u16 ANALOG_SHIFT = 6; // 10-bit conversions, left-justified

// Returns nullptr when the group's accessor is not in REGISTERS. Callers take that to mean a
// satellite group.
const Register* RegisterOf(const IosGroupRecord& group) {
    for (const Register& r : REGISTERS) {
        if (r.accessor == group.local) {
            return &r;
        }
    }
    return nullptr;
}

// A point's table record, its group, the group's live state, and the register it maps to, or null
// off the main board.
struct Point {
    const IosPointRecord* record;
    const IosGroupRecord* group;
    IosGroupState* state;
    const Register* reg;
};

// EXPECT_EQ records a failure but still returns a Point. With the lookup failed, the zeroed handle
// selects entry 0 of the tables.
Point PointOf(const char* name) {
    IosPointHandle handle = {};
    EXPECT_EQ(IOS_PointHandleGet(name, &handle, false), 0) << name;
    const IosPointRecord* record = &IosPointTable[handle.point];
    const IosGroupRecord* group = &IosGroupTable[record->group];
    return {record, group, IOS_GroupStateGet(record->group), RegisterOf(*group)};
}

// The raw bit as it stands in the register, before the point's inversion is applied.
bool LevelOf(const Point& p) {
    return (HOST_BoardRead16(p.reg->block, p.reg->offset) & p.record->mask) != 0;
}

// Declared here because the definitions come later in another unnamed-namespace block, after the
// public functions that call them.
void PointInputSet(const Point& p, bool value);
bool PointOutputGet(const Point& p);

} // namespace

void InputSet(const char* name, bool value) {
    PointInputSet(PointOf(name), value);
}

namespace {

// Casts the Handle's untyped pointers back to the firmware types. Handle stays untyped so
// io_points.h only needs host/types.h.
Point PointFrom(const Handle& h) {
    return {static_cast<const IosPointRecord*>(h.record),
            static_cast<const IosGroupRecord*>(h.group), static_cast<IosGroupState*>(h.state),
            static_cast<const Register*>(h.reg)};
}

} // namespace

Handle Resolve(const char* name) {
    const Point p = PointOf(name);
    return {p.record, p.group, p.state, p.reg};
}

void InputSet(const Handle& point, bool value) {
    PointInputSet(PointFrom(point), value);
}

bool OutputGet(const Handle& point) {
    return PointOutputGet(PointFrom(point));
}

namespace {

// Satellite path: interrupts are off while image and changed are updated, so the scanner's tick
// never sees one without the other. The changed bit is set only when the value really flips, so
// repeating a value raises no event.
void PointInputSet(const Point& p, bool value) {
    if (p.reg == nullptr) {
        const u16 previous = NUC_InterruptsDisable();
        const bool now = (p.state->image & p.record->mask) != 0;
        p.state->image = value ? p.state->image | p.record->mask : p.state->image & ~p.record->mask;
        if (now != value) {
            p.state->changed |= p.record->mask;
        }
        NUC_InterruptsRestore(previous);
        return;
    }
    // The value is XORed with the point's inversion. For an inverted point, value true gives level
    // false and clears the bit. The read-modify-write keeps the other points' bits in the shared
    // word.
    const bool level = value != (p.record->inverted != 0);
    u16 word = HOST_BoardRead16(p.reg->block, p.reg->offset);
    word = level ? word | p.record->mask : word & ~p.record->mask;
    HOST_BoardWrite16(p.reg->block, p.reg->offset, word);
}

} // namespace

bool OutputGet(const char* name) {
    return PointOutputGet(PointOf(name));
}

namespace {

// Satellite images already hold firmware-sense values, so no inversion is applied. Main-board bits
// are XORed with the inversion.
bool PointOutputGet(const Point& p) {
    if (p.reg == nullptr) {
        return (p.state->image & p.record->mask) != 0;
    }
    return LevelOf(p) != (p.record->inverted != 0);
}

} // namespace

// Fails the test and returns false for a satellite point, which has no register level.
bool OutputLevelGet(const char* name) {
    const Point p = PointOf(name);
    EXPECT_NE(p.reg, nullptr) << name << " is not on the main board";
    return p.reg != nullptr && LevelOf(p);
}

void AnalogSet(const char* name, u16 value) {
    IosPointHandle handle = {};
    // ASSERT_EQ returns from this void function on failure. This function looks up a group, not a
    // point.
    ASSERT_EQ(IOS_GroupHandleGet(name, &handle, false), 0) << name;
    const Register* reg = RegisterOf(IosGroupTable[handle.group]);
    if (reg == nullptr) {
        // Satellite analog groups take the value unshifted.
        IOS_GroupStateGet(handle.group)->image = value;
        return;
    }
    HOST_BoardWrite16(reg->block, reg->offset, static_cast<u16>(value << ANALOG_SHIFT));
}

// ---- Devices ---------------------------------------------------------------------------------

namespace {

// One input driven from one output. output_name is kept for Rises to look up, and last holds the
// previous tick's output so rises counts only off-to-on edges.
struct FollowRule {
    const char* output_name;
    Handle input, output;
    bool inverted;
    bool last;
    u32 rises;
};

// Fixed capacity. Follow and Within fail the test once their table is full.
constexpr u32 FOLLOW_MAX = 8;

// A window of a motor's travel (in its finest steps) where an input is on.
struct WindowRule {
    // board and base select the stepper's registers for TravelNow. from and to are already scaled
    // to finest steps.
    Handle input;
    u16 board, base;
    s64 from, to;
};

constexpr u32 WINDOW_MAX = 8;

// The single device state shared by the setup functions and the timer routine. period is ticks per
// toggle, changes is the limit with 0 meaning no end, toggled counts the changes made, and ticks
// counts up to period.
struct Devices {
    FollowRule follow[FOLLOW_MAX];
    u32 follows = 0;
    WindowRule window[WINDOW_MAX];
    u32 windows = 0;
    Handle toggle{};
    Handle gate{};
    bool gated = false;
    bool toggling = false;
    bool toggle_value = false;
    u32 period = 1, changes = 0, toggled = 0, ticks = 0;
    NU_TIMER timer{};
    bool created = false;
};

Devices g_devices;

// Runs from the kernel timer every tick, where no test assertion may run, so it uses only resolved
// Handles.
void DevicesTick(UNSIGNED) {
    Devices& d = g_devices;
    for (u32 i = 0; i < d.follows; ++i) {
        FollowRule& r = d.follow[i];
        const bool out = OutputGet(r.output);
        if (out && !r.last)
            ++r.rises;
        r.last = out;
        InputSet(r.input, r.inverted ? !out : out);
    }
    // For each window, ORs every window on the same input, so an input with several windows is on
    // inside any of them. Such an input is written once per window, each time with the same value.
    for (u32 i = 0; i < d.windows; ++i) {
        bool on = false;
        for (u32 j = 0; j < d.windows; ++j) {
            const WindowRule& w = d.window[j];
            if (w.input.record != d.window[i].input.record)
                continue;
            const s64 at = stepper_board::TravelNow(w.board, w.base);
            on = on || (at >= w.from && at <= w.to);
        }
        InputSet(d.window[i].input, on);
    }
    // With no gate the toggle is always open.
    const bool open = !d.gated || OutputGet(d.gate);
    // ticks advances only while open and under the change limit. With period 2 it reaches 2 on
    // every second such tick, so the input flips every two ticks; with changes 3 it stops after
    // the third flip.
    if (d.toggling && open && (d.changes == 0 || d.toggled < d.changes) && ++d.ticks >= d.period) {
        d.ticks = 0;
        d.toggle_value = !d.toggle_value;
        ++d.toggled;
        InputSet(d.toggle, d.toggle_value);
    }
}

// The timer is created once, with a first expiry after 1 tick and a reschedule of 1 tick, so
// DevicesTick runs every tick until DevicesStop.
void DevicesEnsure() {
    if (g_devices.created)
        return;
    ASSERT_EQ(NU_Create_Timer(&g_devices.timer, "IODEVICE", DevicesTick, 0, 1, 1, NU_ENABLE_TIMER),
              NU_SUCCESS);
    g_devices.created = true;
}

} // namespace

void Follow(const char* input, const char* output, bool inverted) {
    Devices& d = g_devices;
    ASSERT_LT(d.follows, FOLLOW_MAX);
    FollowRule& r = d.follow[d.follows];
    // Both points are resolved here, while the firmware is idle, so the timer routine does no name
    // lookup.
    r = {output, Resolve(input), Resolve(output), inverted, false, 0};
    // Starting last at the output's current value keeps an output that is already on from counting
    // as a rise. The input is synced at once rather than on the first tick.
    r.last = OutputGet(r.output);
    InputSet(r.input, inverted ? !r.last : r.last);
    ++d.follows;
    DevicesEnsure();
}

// The first rule with that output name wins. Returns 0 when no rule follows the output.
u32 Rises(const char* output) {
    for (u32 i = 0; i < g_devices.follows; ++i) {
        if (std::string(g_devices.follow[i].output_name) == output)
            return g_devices.follow[i].rises;
    }
    return 0;
}

// Only one toggle exists, so a second call replaces the first. The input restarts from false and a
// period of 0 is taken as 1.
void Toggle(const char* input, u32 period, u32 changes, const char* gate) {
    Devices& d = g_devices;
    d.toggle = Resolve(input);
    d.gated = gate != nullptr;
    if (d.gated)
        d.gate = Resolve(gate);
    d.toggle_value = false;
    InputSet(d.toggle, false);
    d.period = period == 0 ? 1 : period;
    d.changes = changes;
    d.toggled = 0;
    d.ticks = 0;
    d.toggling = true;
    DevicesEnsure();
}

void Within(const char* input, u16 board, u16 register_base, s32 from, s32 to) {
    Devices& d = g_devices;
    ASSERT_LT(d.windows, WINDOW_MAX);
    // The finest steps, as the board counts the carriage's travel.
    const u32 divisor = stepper_board::Get(board, register_base + SMC_REG_MICRO_DIVISOR);
    const s64 scale = divisor == 0 ? 1 : divisor;
    // The s32 bounds are widened to s64 before scaling. For example, 2600 with divisor 8 becomes
    // 20800.
    d.window[d.windows++] = {Resolve(input), board, register_base, from * scale, to * scale};
    stepper_board::TrackSet(board, register_base, true);
    DevicesEnsure();
}

u32 Toggles() {
    return g_devices.toggled;
}

// Tracking is turned off for every window's motor, the timer is deleted if it exists, and the
// whole state is reset. created goes false, so the next setup creates a new timer.
void DevicesStop() {
    for (u32 i = 0; i < g_devices.windows; ++i)
        stepper_board::TrackSet(g_devices.window[i].board, g_devices.window[i].base, false);
    if (g_devices.created) {
        NU_Control_Timer(&g_devices.timer, NU_DISABLE_TIMER);
        NU_Delete_Timer(&g_devices.timer);
    }
    g_devices = Devices{};
}

} // namespace io_points
