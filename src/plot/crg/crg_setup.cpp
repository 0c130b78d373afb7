// Carriage set-up and the motion controller: parameter group 30 "carriage"
// and its working copies, the register block, the rates and unit
// conversions, the acceleration tables, the drive gains and amplifier, the
// limit check and the position latch.

#include <cmath>
#include <cstring>
#include <limits>

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "host/board.h"
#include "plot/crg/crg_private.h"
#include "plot/mpc/mpc.h"

namespace {

// The group number the table below registers under; every key in it lies between 3001 and 3016.
constexpr u16 CRGSETUP_GROUP = 30;
constexpr u8 CRGSETUP_STORE = PRM_STORE_BBRAM;
// One-letter aliases keep each descriptor row on a single line: N is the access level, CB the
// change callback, F the fixed-point type and W the u16 type.
constexpr u32 N = PRM_ACCESS_NORMAL;
constexpr PrmChangeCallback CB = CRG_ParameterChanged;
constexpr u32 F = PRM_TYPE_FIXED;
constexpr u32 W = PRM_TYPE_U16;

// Defaults and limits, in the parameters' units.
constexpr double D_0 = 0, D_0_5 = 0.5, D_1 = 1, D_1_5 = 1.5, D_2 = 2, D_3_2 = 3.2, D_5 = 5,
                 D_5_08 = 5.08, D_9 = 9, D_20 = 20, D_100 = 100, D_1000 = 1000;
constexpr u16 U_1 = 1, U_4 = 4, U_15 = 15, U_25 = 25, U_50 = 50, U_100 = 100, U_200 = 200,
              U_1000 = 1000, U_2143 = 2143, U_2500 = 2500, U_5000 = 5000;

// clang-format off
constexpr PRM_ParameterDescriptor CRGSETUP_PARAMETERS[] = {
    {3001, &CRGSETUP_STORE, W, 1, 1, &U_25, &U_5000, &U_1, "Mspeed", "mm/s", CB, N, 1, nullptr},
    {3002, &CRGSETUP_STORE, W, 1, 1, &U_25, &U_5000, &U_1, "Accel", "mm/s^2", CB, N, 1, nullptr},
    {3003, &CRGSETUP_STORE, F, 1, 1, &D_1_5, &D_100, &D_0, "Gearing", "", CB, N, 1, nullptr},
    {3004, &CRGSETUP_STORE, F, 1, 1, &D_5_08, &D_1000, &D_1, "Pitch", "mm", CB, N, 1, nullptr},
    {3015, &CRGSETUP_STORE, W, 1, 1, &U_200, &U_1000, &U_1, "Steps", "", CB, N, 1, nullptr},
    {3011, &CRGSETUP_STORE, F, 1, 1, &D_2, &D_5, &D_0_5, "Kamp", "Amps/Volt", CB, N, 1, nullptr},
    {3012, &CRGSETUP_STORE, F, 1, 1, &D_9, &D_20, &D_0, "Imove", "Amps", CB, N, 1, nullptr},
    {3013, &CRGSETUP_STORE, F, 1, 1, &D_3_2, &D_20, &D_0, "Iplot", "Amps", CB, N, 1, nullptr},
    {3014, &CRGSETUP_STORE, F, 1, 1, &D_1_5, &D_20, &D_0, "Ihold", "Amps", CB, N, 1, nullptr},
    {3009, &CRGSETUP_STORE, W, 1, 1, &U_2143, &U_2500, &U_100, "Mtravel", "mm", CB, N, 1, nullptr},
    {3010, &CRGSETUP_STORE, W, 1, 1, &U_4, &U_50, &U_1, "Espeed", "mm/s", CB, N, 1, nullptr},
    {3016, &CRGSETUP_STORE, W, 1, 1, &U_15, &U_5000, &U_1, "Ispeed", "mm/s", CB, N, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

// The keys in their loading order, with their working copy (milli values in
// `milli`, plain u16 values in `plain`).
struct CrgKey {
    u16 key;
    // Each entry sets exactly one of the two member pointers; the loaders test `milli` first and
    // otherwise use `plain`, so the pointer type picks a 4- or 2-byte copy.
    s32 CrgParameters::*milli;
    u16 CrgParameters::*plain;
};

// Same key order as the descriptor table; loading and change handling both search it linearly.
constexpr CrgKey CRGSETUP_KEYS[] = {
    {3001, nullptr, &CrgParameters::Mspeed},  {3002, nullptr, &CrgParameters::Accel},
    {3003, &CrgParameters::Gearing, nullptr}, {3004, &CrgParameters::Pitch, nullptr},
    {3015, nullptr, &CrgParameters::Steps},   {3011, &CrgParameters::Kamp, nullptr},
    {3012, &CrgParameters::Imove, nullptr},   {3013, &CrgParameters::Iplot, nullptr},
    {3014, &CrgParameters::Ihold, nullptr},   {3009, nullptr, &CrgParameters::Mtravel},
    {3010, nullptr, &CrgParameters::Espeed},  {3016, nullptr, &CrgParameters::Ispeed},
};

// The motion controller's register block. In this build the data-path
// device's common register group is one block of plain memory shared with
// the board's I/O words, where the controller's words would overlay them;
// until the register model gives the controller its own words, the carriage
// keeps them here.
alignas(4) u8 g_crg_registers[CRG_REG_BYTES];

constexpr double CRGSETUP_TWO_33 = 8589934592.0; // position units of four motor full steps
// 2^17 ticks per drum revolution, the same figure the plot code uses for its revolution
// arithmetic.
constexpr double CRGSETUP_TICKS_PER_REV = 131072.0;
// The reset wait ends once 50 us have passed on the microsecond clock or after 64 reads, whichever
// comes first, so a clock that stops cannot hold the task.
constexpr u32 CRGSETUP_AMPLIFIER_WAIT_USEC = 50;
constexpr u32 CRGSETUP_AMPLIFIER_READS = 64;

// Indexed by the 3-bit fault code, so all eight codes have an entry; code 5,
// CRG_AMPLIFIER_NO_FAULT, maps to null.
constexpr const char* CRGSETUP_AMPLIFIER_FAULTS[] = {
    "+/-12V or 48V supply faulted or safety loop broken (latched)",
    "over temperature (latched)",
    "+/-12V or 48V supply faulted or safety loop broken",
    "over temperature",
    "over current (latched)",
    nullptr, // no fault
    "over current",
    "+5V supply out of range",
};

// The limit sensors (home bit 0, away bit 1) as the limit check names them.
constexpr const char* CRGSETUP_LIMITS[] = {"None?", "Home", "Away", "Both?"};

// Width of the repeat field, which holds repeat - 1: 20 bits before version 1.07 and 22 bits from
// it on.
u32 CRGSETUP_RepeatMask() {
    return CRG_VersionGet() < CRG_VERSION_DECEL ? 0xFFFFF : 0x3FFFFF;
}

// Longest ramp a load accepts, 2^20 or 2^21 steps; CRG_AccelValueGet also uses it to work out the
// reachable speed.
u32 CRGSETUP_TableLength() {
    return CRG_VersionGet() < CRG_VERSION_DECEL ? 1u << 20 : 1u << 21;
}

uword CRGSETUP_Address(u32 offset) {
    return CRG_RegistersGet() + offset;
}

// A rate of 0 (no drum speed known yet) would make every conversion divide
// by zero: the self-test rate stands in.
u32 CRGSETUP_RateOrSelftest(u32 rate) {
    return rate != 0 ? rate : CRG_RATE_SELFTEST;
}

} // namespace

// ---- Parameters ---------------------------------------------------------------------------------

u16 CRG_ParametersRegister() {
    return PRM_RegisterTable(CRGSETUP_GROUP, "carriage", CRGSETUP_PARAMETERS);
}

u16 CRG_ParametersLoad() {
    // Stops at the first key the store fails to deliver and returns its status; copies loaded
    // before it keep their new values, and later ones keep their old values.
    for (const CrgKey& k : CRGSETUP_KEYS) {
        u16 status = 0;
        if (k.milli != nullptr)
            status = PRM_ParameterGet(k.key, &(g_crg.params.*k.milli), sizeof(s32));
        else
            status = PRM_ParameterGet(k.key, &(g_crg.params.*k.plain), sizeof(u16));
        if (status != 0)
            return status;
    }
    return 0;
}

// A change only updates the working copy; what derives from it is worked
// out again where it is used.
u16 CRG_ParameterChanged(u16 key, void* value, u16, u16, u16, u32) {
    // A key not in the table changes nothing and still returns 0; `value` is copied raw, so it
    // must hold at least the member's 4 or 2 bytes.
    for (const CrgKey& k : CRGSETUP_KEYS) {
        if (k.key != key)
            continue;
        if (k.milli != nullptr)
            std::memcpy(&(g_crg.params.*k.milli), value, sizeof(s32));
        else
            std::memcpy(&(g_crg.params.*k.plain), value, sizeof(u16));
    }
    return 0;
}

// ---- Register block -----------------------------------------------------------------------------

uword CRG_RegistersGet() {
    // Every register offset is a byte offset into this block, which holds CRG_REG_BYTES bytes.
    return reinterpret_cast<uword>(g_crg_registers);
}

u32 CRG_RegisterRead(u32 offset) {
    return HOST_Reg32Read(CRGSETUP_Address(offset));
}

void CRG_RegisterWrite(u32 offset, u32 value) {
    HOST_Reg32Write(CRGSETUP_Address(offset), value);
}

void CRG_ControlSet(u32 bits) {
    // Read-modify-write: bits not named keep whatever the control word already holds.
    CRG_RegisterWrite(CRG_REG_CONTROL, CRG_RegisterRead(CRG_REG_CONTROL) | bits);
}

void CRG_ControlClear(u32 bits) {
    CRG_RegisterWrite(CRG_REG_CONTROL, CRG_RegisterRead(CRG_REG_CONTROL) & ~bits);
}

void CRG_ControlPulse(u32 bits) {
    // Leaves the bits clear after one set write and one clear write.
    CRG_ControlSet(bits);
    CRG_ControlClear(bits);
}

u32 CRG_VersionGet() {
    const u32 word = CRG_RegisterRead(CRG_REG_VERSION);
    // Example: a word of 0x0109 gives 1 x 100 + 9 = 109, which is CRG_VERSION_RATE.
    return ((word >> 8) & 0xFF) * 100 + (word & 0xFF);
}

bool CRG_MotionComplete() {
    return g_crg.motion_held == 0;
}

// ---- Conversions --------------------------------------------------------------------------------

double CRG_ScaleGet() {
    const CrgParameters& p = g_crg.params;
    // Gearing is in thousandths and Pitch in um, hence 4000 = 4 steps x 1000; the defaults 1500,
    // 200 and 5080 give about 1.27e8 position units per um.
    return CRGSETUP_TWO_33 * p.Gearing * p.Steps / (4000.0 * p.Pitch);
}

double CRG_TickRate() {
    // Rate is in mRPM; 229000 mRPM gives 131072 x 229000 / 60000, about 500258 ticks per second.
    return CRGSETUP_TICKS_PER_REV * g_crg.rate / 60000.0;
}

double CRG_VelocityScaleGet() {
    return CRG_TickRate() / CRG_ScaleGet();
}

double CRG_AccelScaleGet() {
    const double f = CRG_TickRate();
    return f * f / CRG_ScaleGet();
}

double CRG_VelocityUnits(double um_per_s) {
    // um/s times position units per um is position units per second; dividing by the tick rate
    // gives position units per tick.
    return um_per_s * CRG_ScaleGet() / CRG_TickRate();
}

double CRG_AccelUnits(double um_per_s2) {
    const double f = CRG_TickRate();
    // As for velocity, but divided by the tick rate squared, giving position units per tick per
    // tick.
    return um_per_s2 * CRG_ScaleGet() / (f * f);
}

s32 CRG_Trunc32(double value) {
    if (std::isnan(value))
        return 0;
    constexpr double low = std::numeric_limits<s32>::min();
    constexpr double high = std::numeric_limits<s32>::max();
    // Clamping before the cast keeps out-of-range values away from the float-to-int conversion,
    // where they would be undefined behaviour.
    return static_cast<s32>(std::trunc(std::fmin(std::fmax(value, low), high)));
}

s32 CRG_RoundAway(double value) {
    // Example: 2.1 gives 3 and -2.1 gives -3.
    return CRG_Trunc32(value < 0 ? std::floor(value) : std::ceil(value));
}

u32 CRG_SyncRateGet() {
    // Priority order: self-test mode, then the fixed rate from version 1.09 on, and only then the
    // drum speed from the PLL.
    if (g_crg.selftest != 0)
        return CRG_RATE_SELFTEST;
    if (CRG_VersionGet() >= CRG_VERSION_RATE)
        return CRG_RATE_FIXED;
    u32 speed = 0;
    // `speed` starts at 0, so an unwritten value falls back to the self-test rate.
    MPC_PllDrumSpeedGet(&speed);
    return CRGSETUP_RateOrSelftest(speed);
}

u32 CRG_PlotRateGet() {
    if (g_crg.selftest != 0)
        return CRG_RATE_SELFTEST;
    // drum_speed is the value CRG_PlotSetup stored.
    return CRGSETUP_RateOrSelftest(g_crg.plot.drum_speed);
}

void CRG_SyncRateSelect() {
    CRG_ControlPulse(CRG_CONTROL_SYNC_RATE);
    // Every conversion reads g_crg.rate, so unit values worked out before this call stay in the
    // old rate's units.
    g_crg.rate = CRG_SyncRateGet();
}

void CRG_PlotRateSelect() {
    CRG_ControlPulse(CRG_CONTROL_PLOT_RATE);
    g_crg.rate = CRG_PlotRateGet();
}

// ---- Acceleration tables ------------------------------------------------------------------------

s32 CRG_AccelValueGet() {
    const double units = std::trunc(CRG_AccelUnits(g_crg.params.Accel * 1000.0));
    // Clamped to 1..255, the largest positive value of the 9-bit two's complement acceleration
    // field, so a ramp always moves.
    const s32 a = static_cast<s32>(std::fmin(std::fmax(units, 1.0), 255.0));
    g_crg.reachable =
        CRG_Trunc32(a * static_cast<double>(CRGSETUP_TableLength()) * CRG_VelocityScaleGet());
    return a;
}

u16 CRG_AccelTableLoad(u8 channel, s32 vs, s32 ve, s32 a) {
    // Only the end velocity is range-checked, and the error carries Mspeed.
    if (ve > CRG_VELOCITY_LIMIT - 1 || ve < -CRG_VELOCITY_LIMIT)
        return ERR_ParamErrorCreate(CRG_VELOCITY_TOO_HIGH, static_cast<int>(g_crg.params.Mspeed));
    const s64 dv = s64{ve} - vs;
    // The step takes the sign of dv, so n is never negative; integer division truncates toward
    // zero, so q has dv's sign and is smaller in size than |a|.
    const s64 step = dv < 0 ? -s64{CRG_LongAbs(a)} : s64{CRG_LongAbs(a)};
    const s64 n = step != 0 ? dv / step : 0;
    if (static_cast<u64>(n) > CRGSETUP_TableLength())
        return ERR_ParamErrorCreate(CRG_ACCEL_RANGE, static_cast<int>(g_crg.reachable));
    // Example: vs 0, ve 1000, a 255 gives n 3 and q 1000 - 765 = 235, that is entries {255, 3} and
    // {235, 1}.
    const s64 q = dv - n * step;
    CrgAccelEntry table[CRG_TABLE_ENTRIES] = {};
    u8 k = 0;
    if (n != 0)
        table[k++] = {static_cast<s32>(step), static_cast<s32>(n), 1};
    if (q != 0)
        table[k++] = {static_cast<s32>(q), 1, 1};
    // This record is what the ramp distance, the revolution pad and the retrace profile work from,
    // so it must match the table just written.
    g_crg.ramp[channel] = {static_cast<s32>(step), static_cast<s32>(n), static_cast<s32>(q),
                           static_cast<u8>(q != 0 ? 1 : 0)};
    CRG_AccelTableWrite(channel, table);
    return 0;
}

void CRG_AccelTableWrite(u8 channel, const CrgAccelEntry* table) {
    const u32 mask = CRGSETUP_RepeatMask();
    u8 count = 0;
    for (u8 i = 0; i < CRG_TABLE_ENTRIES; ++i) {
        if (table[i].valid == 0)
            continue;
        // Example: {255, 3} packs as 0xFF | (2 << 9) = 0x4FF; only entries marked valid are
        // written, packed from slot 0.
        const u32 word = (static_cast<u32>(table[i].acceleration) & 0x1FF) |
                         ((static_cast<u32>(table[i].repeat - 1) & mask) << 9);
        CRG_RegisterWrite(CRG_REG_TABLE + 32 * channel + 4 * count, word);
        ++count;
    }
    const u32 offset = CRG_REG_CHANNEL + 4 * channel;
    // The count field holds entries - 1, so an empty table writes 0 just as a one-entry table
    // does; only `loaded` tells them apart.
    const u32 entries = count != 0 ? count - 1u : 0u;
    CRG_RegisterWrite(offset, (CRG_RegisterRead(offset) & ~CRG_CHANNEL_COUNT) | entries);
    g_crg.loaded[channel] = count;
}

void CRG_AccelTableRead(u8 channel, CrgAccelEntry* table, u8 count) {
    const u32 mask = CRGSETUP_RepeatMask();
    for (u8 i = 0; i < CRG_TABLE_ENTRIES; ++i) {
        if (i >= count) {
            table[i] = {};
            continue;
        }
        // Entries past `count` come back zeroed, which marks them invalid.
        const u32 word = CRG_RegisterRead(CRG_REG_TABLE + 32 * channel + 4 * i);
        // The acceleration is a 9-bit two's complement field.
        const s32 acceleration = static_cast<s32>(word & 0x1FF) - ((word & 0x100) != 0 ? 0x200 : 0);
        // Example: 0x4FF decodes to acceleration 255 and repeat 3; a low field of 0x1FF decodes to
        // -1.
        table[i] = {acceleration, static_cast<s32>(((word >> 9) & mask) + 1), 1};
    }
}

double CRG_RampDistance(u8 channel) {
    const CrgRamp& r = g_crg.ramp[channel];
    const double a = r.a;
    const double n = r.n;
    // Assumes the ramp starts from rest, with velocity k x a after step k; the remainder tick then
    // runs at a x n + q. Example: a 255, n 3, q 235 gives 1530 + 765 + 235 = 2530.
    double distance = n * (n + 1) * a / 2;
    if (r.remainder != 0)
        distance += a * n + r.q;
    return distance;
}

void CRG_TableCompact(CrgAccelEntry* table) {
    u8 k = 0;
    for (u8 i = 0; i < CRG_TABLE_ENTRIES; ++i) {
        // Keeps the order of the surviving entries; for example a 2 x n retrace entry from a ramp
        // with n = 0 is dropped.
        if (table[i].valid != 0 && table[i].repeat >= 1)
            table[k++] = table[i];
    }
    while (k < CRG_TABLE_ENTRIES)
        table[k++] = {};
}

// ---- Drive --------------------------------------------------------------------------------------

void CRG_GainSet(u8 kind) {
    const u32 amplifier = CRG_RegisterRead(CRG_REG_AMPLIFIER);
    if (kind == CRG_GAIN_OFF) {
        CRG_RegisterWrite(CRG_REG_GAIN, 0);
        CRG_RegisterWrite(CRG_REG_AMPLIFIER, amplifier & ~CRG_AMPLIFIER_ENABLE);
        return;
    }
    struct Kind {
        s32 CrgParameters::*current;
        const char* line;
    };
    static constexpr Kind KINDS[] = {
        {&CrgParameters::Imove, "Move gain set to = %u\n"},
        {&CrgParameters::Iplot, "Plot gain set to = %u\n"},
        {&CrgParameters::Ihold, "Hold gain set to = %u\n"},
    };
    // Only kinds 1-3 index this table; CRG_GAIN_OFF returns above.
    const Kind& k = KINDS[kind - 1];
    const double gain =
        std::trunc(static_cast<double>(g_crg.params.*k.current) / g_crg.params.Kamp * 51.2);
    const u32 value = static_cast<u32>(std::fmin(std::fmax(gain, 0.0), 255.0));
    CRG_RegisterWrite(CRG_REG_GAIN, value);
    VBS_Printf(CRG_DEBUG, k.line, static_cast<unsigned>(value));
    // The 5-tick sleep happens only when this call enables the amplifier, not on every gain
    // change.
    if ((amplifier & CRG_AMPLIFIER_ENABLE) == 0) {
        CRG_RegisterWrite(CRG_REG_AMPLIFIER, amplifier | CRG_AMPLIFIER_ENABLE);
        NU_Sleep(5);
    }
}

void CRG_ChannelStart(u8 channel) {
    // The move gain is set even in simulation, though only a real run gets the start command.
    CRG_GainSet(CRG_GAIN_MOVE);
    if (g_crg.simulation == 0)
        CRG_ChannelCommand(channel, CRG_START_AT_ONCE);
}

void CRG_ChannelCommand(u8 channel, u32 bits) {
    // In simulation every channel command drops the drive to zero gain with the amplifier off.
    if (g_crg.simulation != 0)
        CRG_GainSet(CRG_GAIN_OFF);
    const u32 offset = CRG_REG_CHANNEL + 4 * channel;
    u32 word = CRG_RegisterRead(offset) & ~CRG_CHANNEL_COMMAND;
    // Bits of 0 clear every command bit and the enable, stopping the channel; the entry-count
    // field is kept either way.
    if (bits != 0)
        word |= bits | CRG_CHANNEL_ENABLE;
    CRG_RegisterWrite(offset, word);
}

// The amplifier needs 50 microseconds after a reset. Nothing in memory shows
// when it is ready, so the wait is a bounded look at the microsecond clock.
void CRG_AmplifierReset() {
    const u32 amplifier = CRG_RegisterRead(CRG_REG_AMPLIFIER);
    // Two explicit writes rather than CRG_ControlPulse, since the reset bit lives in the amplifier
    // word, not the control word.
    CRG_RegisterWrite(CRG_REG_AMPLIFIER, amplifier | CRG_AMPLIFIER_RESET);
    CRG_RegisterWrite(CRG_REG_AMPLIFIER, amplifier & ~CRG_AMPLIFIER_RESET);
    const u32 start = MCE_TimeUsecGet();
    for (u32 reads = 0; reads < CRGSETUP_AMPLIFIER_READS; ++reads) {
        if (MCE_TimeUsecGet() - start >= CRGSETUP_AMPLIFIER_WAIT_USEC)
            break;
    }
}

const char* CRG_AmplifierFaultText(u32 code) {
    return CRGSETUP_AMPLIFIER_FAULTS[code & CRG_AMPLIFIER_CODE];
}

u16 CRG_LimitCheck() {
    // Returns 0 while no limit event is set.
    if ((CRG_RegisterRead(CRG_REG_CONTROL) & CRG_CONTROL_LIMIT_EVENT) == 0)
        return 0;
    CRG_ControlPulse(CRG_CONTROL_MOTION_CLEAR);
    // From version 1.07 on, a profile still running returns 0 and leaves the limit event set, so a
    // later call checks again.
    if (CRG_VersionGet() >= CRG_VERSION_DECEL && !CRG_MotionComplete())
        return 0;
    CRG_ControlPulse(CRG_CONTROL_LIMIT_CLEAR);
    // Home is bit 0 and away bit 1; only the home sensor set gives index 1, "Home".
    const u8 sensors =
        static_cast<u8>((IOS_PointRead(g_crg.home) ? 1 : 0) | (IOS_PointRead(g_crg.away) ? 2 : 0));
    return ERR_ParamErrorCreate(CRG_TRAVEL_LIMIT, CRGSETUP_LIMITS[sensors]);
}

void CRG_MotionReset() {
    // Sync rate first, then both channels are stopped and the plot velocity zeroed before the
    // profile reset.
    CRG_SyncRateSelect();
    CRG_ControlPulse(CRG_CONTROL_MOTION_CLEAR);
    CRG_ChannelCommand(0, 0);
    CRG_ChannelCommand(1, 0);
    CRG_RegisterWrite(CRG_REG_PLOT_VELOCITY, 0);
    CRG_ControlPulse(CRG_CONTROL_PROFILE_RESET);
}

double CRG_LatchedPositionRead() {
    // 21 high bits plus 32 low ones; 0x1FFFFF with 0xFFFFFFFF reads as -1.
    const u64 high = CRG_RegisterRead(CRG_REG_LATCH_HIGH) & 0x1FFFFF;
    const u64 raw = (high << 32) | CRG_RegisterRead(CRG_REG_LATCH_LOW);
    // Bit 52 is the sign of a 53-bit two's complement value.
    const s64 value = (raw & (u64{1} << 52)) != 0 ? static_cast<s64>(raw) - (s64{1} << 53)
                                                  : static_cast<s64>(raw);
    return static_cast<double>(value);
}

double CRG_PositionLatch() {
    // The latch pulse captures the position that the two latch words are then read from.
    CRG_ControlPulse(CRG_CONTROL_LATCH);
    return CRG_LatchedPositionRead();
}

s32 CRG_VelocityRegisterRead(u32 offset) {
    const u32 word = CRG_RegisterRead(offset) & 0x7FFFFFF;
    // 27-bit two's complement: 0x7FFFFFF reads as -1 and 0x4000000 as -2^26.
    return static_cast<s32>(word) - ((word & 0x4000000) != 0 ? 0x8000000 : 0);
}
