// Drum servo set-up: parameter group 1 "drum" and its working copies, the
// values derived from them, the velocity (Cv) and position (Cp) controller
// coefficients in mantissa and exponent form, the drive limits and the words
// written into the servo's register block.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/prm/prm.h"
#include "host/board.h"
#include "plot/drs/drs_private.h"
#include "product/prdctp/prdctp.h"

namespace {

// Parameter group 1, registered under the name "drum" by DRS_ParametersRegister.
constexpr u16 DRSSETUP_GROUP = 1;
constexpr u8 DRSSETUP_STORE = PRM_STORE_BBRAM;
constexpr u32 N = PRM_ACCESS_NORMAL;
constexpr double DRSSETUP_TWO_PI = 2 * 3.14159265358979323846;

// Defaults and limits, in the parameters' units.
constexpr double D_0 = 0, D_0_025 = 0.025, D_0_1 = 0.1, D_0_5 = 0.5, D_0_71 = 0.71, D_1 = 1,
                 D_1_5 = 1.5, D_2 = 2, D_3 = 3, D_4 = 4, D_5 = 5, D_5_5 = 5.5, D_6 = 6, D_10 = 10,
                 D_15 = 15, D_28 = 28, D_30 = 30, D_50 = 50, D_450 = 450, D_2000 = 2000,
                 D_1M = 1000000;
constexpr u16 U_0 = 0, U_1 = 1, U_5 = 5, U_256 = 256, U_511 = 511, U_1023 = 1023, U_65535 = 65535;

// Every descriptor reports its changes to DRS_ParameterChanged, which picks the reaction per key
// from DRSSETUP_KEYS.
constexpr PrmChangeCallback CB = DRS_ParameterChanged;
constexpr u32 F = PRM_TYPE_FIXED;
constexpr u32 W = PRM_TYPE_U16;

// clang-format off
constexpr PRM_ParameterDescriptor DRSSETUP_PARAMETERS[] = {
    {101, &DRSSETUP_STORE, F, 1, 1, &D_450, &D_1M, &D_0, "MaxJerk", "Radians/s^3", CB, N, 1, nullptr},
    {102, &DRSSETUP_STORE, F, 1, 1, &D_5, &D_1M, &D_0, "MaxAcc", "Radians/s^2", CB, N, 1, nullptr},
    {130, &DRSSETUP_STORE, F, 1, 1, &D_4, &D_1M, &D_0, "MaxPacc", "Radians/s^2", CB, N, 1, nullptr},
    {103, &DRSSETUP_STORE, F, 1, 1, &D_450, &D_2000, &D_0, "MaxVel", "RPM", CB, N, 1, nullptr},
    {104, &DRSSETUP_STORE, F, 1, 1, &D_5, &D_10, &D_2, "TSamp", "ms", CB, N, 0, nullptr},
    {106, &DRSSETUP_STORE, F, 1, 1, &D_5_5, &D_50, &D_1, "BwVel", "Hz", CB, N, 1, nullptr},
    {107, &DRSSETUP_STORE, F, 1, 1, &D_1, &D_1_5, &D_0_5, "Kvp", "", CB, N, 1, nullptr},
    {108, &DRSSETUP_STORE, F, 1, 1, &D_1, &D_1_5, &D_0_5, "Kvi", "", CB, N, 1, nullptr},
    {109, &DRSSETUP_STORE, F, 1, 1, &D_30, &D_30, &D_5, "Ifs", "Amps", CB, N, 0, nullptr},
    {110, &DRSSETUP_STORE, W, 1, 1, &U_511, &U_1023, &U_256, "Ufs", "", CB, N, 0, nullptr},
    {111, &DRSSETUP_STORE, F, 1, 1, &D_0_71, &D_10, &D_0_1, "Kt", "N-m/Amp", CB, N, 0, nullptr},
    {112, &DRSSETUP_STORE, F, 1, 1, &D_5, &D_6, &D_1, "Np", "", CB, N, 0, nullptr},
    {113, &DRSSETUP_STORE, F, 1, 1, &D_10, &D_15, &D_0_1, "Jl", "Kg-m^2", CB, N, 0, nullptr},
    {114, &DRSSETUP_STORE, F, 1, 1, &D_28, &D_30, &D_1, "Ipk", "Amps", CB, N, 0, nullptr},
    {115, &DRSSETUP_STORE, F, 1, 1, &D_4, &D_30, &D_1, "Icts", "Amps", CB, N, 0, nullptr},
    {118, &DRSSETUP_STORE, F, 1, 1, &D_3, &D_50, &D_1, "BwPos", "Hz", CB, N, 1, nullptr},
    {119, &DRSSETUP_STORE, F, 1, 1, &D_1, &D_1_5, &D_0_5, "Kpp", "", CB, N, 1, nullptr},
    {120, &DRSSETUP_STORE, F, 1, 1, &D_1, &D_1_5, &D_0_5, "Kpi", "", CB, N, 1, nullptr},
    {121, &DRSSETUP_STORE, F, 1, 1, &D_1, &D_1_5, &D_0_5, "Kpd", "", CB, N, 1, nullptr},
    {122, &DRSSETUP_STORE, F, 1, 1, &D_1, &D_1_5, &D_0, "Kvf", "", CB, N, 1, nullptr},
    {123, &DRSSETUP_STORE, F, 1, 1, &D_1, &D_1_5, &D_0, "Kpf", "", CB, N, 1, nullptr},
    {124, &DRSSETUP_STORE, F, 1, 1, &D_1, &D_10, &D_0_025, "TSettle", "seconds", CB, N, 1, nullptr},
    {125, &DRSSETUP_STORE, W, 1, 1, &U_0, &U_1, &U_0, "DrvDir", "", CB, N, 0, nullptr},
    {128, &DRSSETUP_STORE, W, 1, 1, &U_5, &U_65535, &U_1, "MaxVerr", "RPM", CB, N, 1, nullptr},
    {129, &DRSSETUP_STORE, F, 1, 1, &D_2, &D_10, &D_0_1, "MaxPerr", "degrees", CB, N, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

// What a change of a key does at run time.
enum DrsOnChange : u8 {
    DRS_CHANGE_STORED,     // the working copy takes it
    DRS_CHANGE_NEXT_START, // ignored until the next start
    DRS_CHANGE_CV,         // working copy, then Cv recomputed
    DRS_CHANGE_CP,         // working copy, then Cp recomputed
    DRS_CHANGE_PERR,       // working copy, then the position error limit recomputed
};

// The keys in their loading order, with their working copy (milli values in
// `milli`, plain u16 values in `plain`).
struct DrsKey {
    // Matches the id of a descriptor in DRSSETUP_PARAMETERS.
    u16 key;
    // Member pointer into DrsParameters for values kept as s32 thousandths. In each entry exactly
    // one of `milli` and `plain` is non-null.
    s32 DrsParameters::*milli;
    // Member pointer for values kept as plain u16, such as Ufs, DrvDir and MaxVerr.
    u16 DrsParameters::*plain;
    DrsOnChange change;
};

// clang-format off
constexpr DrsKey DRSSETUP_KEYS[] = {
    {101, &DrsParameters::MaxJerk, nullptr, DRS_CHANGE_STORED},
    {102, &DrsParameters::MaxAcc, nullptr, DRS_CHANGE_STORED},
    {130, &DrsParameters::MaxPacc, nullptr, DRS_CHANGE_STORED},
    {103, &DrsParameters::MaxVel, nullptr, DRS_CHANGE_STORED},
    {104, &DrsParameters::TSamp, nullptr, DRS_CHANGE_NEXT_START},
    {106, &DrsParameters::BwVel, nullptr, DRS_CHANGE_CV},
    {107, &DrsParameters::Kvp, nullptr, DRS_CHANGE_CV},
    {108, &DrsParameters::Kvi, nullptr, DRS_CHANGE_CV},
    {109, &DrsParameters::Ifs, nullptr, DRS_CHANGE_NEXT_START},
    {110, nullptr, &DrsParameters::Ufs, DRS_CHANGE_NEXT_START},
    {111, &DrsParameters::Kt, nullptr, DRS_CHANGE_NEXT_START},
    {112, &DrsParameters::Np, nullptr, DRS_CHANGE_NEXT_START},
    {113, &DrsParameters::Jl, nullptr, DRS_CHANGE_NEXT_START},
    {114, &DrsParameters::Ipk, nullptr, DRS_CHANGE_NEXT_START},
    {115, &DrsParameters::Icts, nullptr, DRS_CHANGE_NEXT_START},
    {118, &DrsParameters::BwPos, nullptr, DRS_CHANGE_CP},
    {119, &DrsParameters::Kpp, nullptr, DRS_CHANGE_CP},
    {120, &DrsParameters::Kpi, nullptr, DRS_CHANGE_CP},
    {121, &DrsParameters::Kpd, nullptr, DRS_CHANGE_CP},
    {122, &DrsParameters::Kvf, nullptr, DRS_CHANGE_CV},
    {123, &DrsParameters::Kpf, nullptr, DRS_CHANGE_CP},
    {124, &DrsParameters::TSettle, nullptr, DRS_CHANGE_STORED},
    {125, nullptr, &DrsParameters::DrvDir, DRS_CHANGE_NEXT_START},
    {128, nullptr, &DrsParameters::MaxVerr, DRS_CHANGE_STORED},
    {129, &DrsParameters::MaxPerr, nullptr, DRS_CHANGE_PERR},
};
// clang-format on

const DrsKey* DRSSETUP_KeyFind(u16 key) {
    // Linear search over the key table; an unknown key gives null.
    for (const DrsKey& k : DRSSETUP_KEYS) {
        if (k.key == key)
            return &k;
    }
    return nullptr;
}

// The servo's register block. In this build the data-path device's common
// register group is one block of plain memory that the drum servo's slot
// shares with the board's "gio" I/O words (+0x04 and +0x08 inputs, +0x20
// outputs); the servo's control and status words would land on those I/O
// words there. Until the register model gives the servo's slot its own
// words, the servo keeps its register words here.
alignas(4) u8 g_drs_registers[DRS_REG_BYTES];

// Turns a stored thousandths value into units, e.g. 5500 becomes 5.5.
double DRSSETUP_Units(s32 thousandths) {
    return thousandths / 1000.0;
}

// MaxPerr, in thousandths of a degree, times counts per revolution, divided by 360000, gives
// counts. For example, 2000 (2 degrees) with 4000 counts gives 22 after integer truncation, and 22
// << 8 gives 5632. The s64 product matters: 10000 × 262140 would overflow s32.
void DRSSETUP_PositionErrorLimitCompute() {
    const s64 counts = s64{g_drs.params.MaxPerr} * g_drs.derived.counts / 360000;
    g_drs.derived.position_error_limit = static_cast<s32>(counts << 8);
}

// The current as a fraction of Ifs, capped at 1, scales Ufs and is truncated. For example, Ipk
// 28000 with Ifs 30000 and Ufs 511 gives 0.933 × 511 = 476.9, which becomes 476.
s16 DRSSETUP_DriveLimit(s32 current) {
    const DrsParameters& p = g_drs.params;
    const double ratio = std::fmin(static_cast<double>(current) / p.Ifs, 1.0);
    return static_cast<s16>(std::trunc(ratio * p.Ufs));
}

void DRSSETUP_CoefficientPrint(const char* table, u8 index, double value,
                               const DrsCoefficient& entry) {
    // Returns before formatting when the debug channel is off, so the snprintf work is skipped.
    if (!VBS_IsEnabled(DRS_DEBUG))
        return;
    char text[48];
    std::snprintf(text, sizeof text, "% 20.15f ", value);
    VBS_Printf(DRS_DEBUG, "%s %d = %s    RtMan:%08lX  RtExp:%08lX\n", table,
               static_cast<int>(index), text,
               static_cast<unsigned long>(static_cast<u32>(entry.mantissa)),
               static_cast<unsigned long>(static_cast<u32>(entry.exponent)));
}

} // namespace

u16 DRS_ParametersRegister() {
    return PRM_RegisterTable(DRSSETUP_GROUP, "drum", DRSSETUP_PARAMETERS);
}

// Loads keys in table order and stops at the first failing get, returning its status. Keys loaded
// before the failure keep their new values; later keys keep their old ones.
u16 DRS_ParametersLoad() {
    for (const DrsKey& k : DRSSETUP_KEYS) {
        u16 status = 0;
        if (k.milli != nullptr)
            status = PRM_ParameterGet(k.key, &(g_drs.params.*k.milli), sizeof(s32));
        else
            status = PRM_ParameterGet(k.key, &(g_drs.params.*k.plain), sizeof(u16));
        if (status != 0)
            return status;
    }
    return 0;
}

// Unknown keys and next-start keys return 0 without touching the working copy. Next-start values
// therefore reach it only through DRS_ParametersLoad.
u16 DRS_ParameterChanged(u16 key, void* value, u16, u16, u16, u32) {
    const DrsKey* k = DRSSETUP_KeyFind(key);
    if (k == nullptr || k->change == DRS_CHANGE_NEXT_START)
        return 0;
    if (k->milli != nullptr)
        std::memcpy(&(g_drs.params.*k->milli), value, sizeof(s32));
    else
        std::memcpy(&(g_drs.params.*k->plain), value, sizeof(u16));
    // The recompute runs after the copy, so it sees the new value.
    switch (k->change) {
    case DRS_CHANGE_CV:
        DRS_VelocityCoefficientsCompute();
        break;
    case DRS_CHANGE_CP:
        DRS_PositionCoefficientsCompute();
        break;
    case DRS_CHANGE_PERR:
        DRSSETUP_PositionErrorLimitCompute();
        break;
    default:
        break;
    }
    return 0;
}

double DRS_SamplePeriod() {
    // For example, the default TSamp of 5000 gives 0.005 seconds.
    return g_drs.params.TSamp / 1000000.0; // thousandths of a millisecond
}

double DRS_DegreesToCounts(double degrees) {
    // For example, 4000 counts per revolution and 90 degrees give 1000 counts.
    return g_drs.derived.counts * degrees / 360;
}

double DRS_RpmToCps(double rpm) {
    // Gives counts per sample. For example, 450 RPM at 0.005 s with 4000 counts gives 450 × 0.005
    // × 4000 / 60 = 150.
    return rpm * DRS_SamplePeriod() * g_drs.derived.counts / 60;
}

void DRS_SettleSamplesCompute() {
    const DrsParameters& p = g_drs.params;
    // TSettle in thousandths of a second times 1000, divided by TSamp in microseconds. For
    // example, 1000 (1 s) and 5000 give 200 samples. A zero TSamp gives 0 instead of dividing by
    // zero.
    g_drs.derived.settle_samples =
        p.TSamp > 0 ? static_cast<u32>(s64{p.TSettle} * 1000 / p.TSamp) : 0;
}

double DRS_PlantGain() {
    const DrsParameters& p = g_drs.params;
    const double t = DRS_SamplePeriod();
    // The product of the squared sample period, amps per drive unit, counts per radian, and
    // Kt·Np/Jl. Both coefficient sets divide by this value.
    return t * t * (DRSSETUP_Units(p.Ifs) / p.Ufs) * (g_drs.derived.counts / DRSSETUP_TWO_PI) *
           (DRSSETUP_Units(p.Kt) * DRSSETUP_Units(p.Np) / DRSSETUP_Units(p.Jl));
}

// Splits x into a mantissa and an exponent so that x ≈ mantissa × 2^-exponent, with |mantissa| in
// (2^29, 2^30]. For example, 0.75 gives exponent 30 and mantissa 805306368. Magnitudes below 2^-30
// are stored as {0, 0}.
void DRS_CoefficientForm(double x, DrsCoefficient* out) {
    const double size = std::fabs(x);
    if (size < std::ldexp(1.0, -30)) {
        *out = {0, 0};
        return;
    }
    if (size > std::ldexp(1.0, 30))
        return;
    const int exponent = static_cast<int>(std::floor(30 - std::log2(size)));
    out->exponent = exponent;
    out->mantissa = static_cast<s32>(std::trunc(std::ldexp(x, exponent)));
}

void DRS_VelocityCoefficientsCompute() {
    const DrsParameters& p = g_drs.params;
    const double k0 = DRS_PlantGain();
    // The velocity bandwidth in radians per sample. For example, 5.5 Hz at 0.005 s gives l ≈
    // 0.1728, and e[k] then equals e[1] to the power k.
    const double l = DRSSETUP_TWO_PI * DRSSETUP_Units(p.BwVel) * DRS_SamplePeriod();
    double e[9];
    for (int k = 0; k < 9; ++k)
        e[k] = std::exp(-k * l);
    const double kvp = DRSSETUP_Units(p.Kvp);
    const double kvi = DRSSETUP_Units(p.Kvi);
    const double kvf = DRSSETUP_Units(p.Kvf);
    const double d1 = -2 * (e[1] + e[3]);
    const double d2 = -2 * (e[5] + e[7]);
    const double a2 = -(3 * d1 + e[2] + 4 * e[4] + e[6] - d2 + e[8] + 5) / 4;
    const double a1 = -(d1 + 2);
    double cv[DRS_CV_ENTRIES];
    cv[0] = -kvi * kvp * (2 / k0) * (2 * a2 + d1 - d2 + 2);
    cv[1] = kvp * (2 / k0) * (a2 + e[8]);
    cv[2] = a1;
    cv[3] = a2;
    cv[4] = -kvf * cv[1];
    cv[5] = kvf * (1 - a1 - a2) / k0;
    // cv[6] is derived from the finished cv[0], so it must be computed after it.
    cv[6] = -1 / cv[0];
    // Each coefficient goes into its slot in g_drs.derived.cv in mantissa and exponent form, then
    // is printed when debugging is on.
    for (u8 i = 0; i < DRS_CV_ENTRIES; ++i) {
        DRS_CoefficientForm(cv[i], &g_drs.derived.cv[i]);
        DRSSETUP_CoefficientPrint("Cv", i, cv[i], g_drs.derived.cv[i]);
    }
}

void DRS_PositionCoefficientsCompute() {
    const DrsParameters& p = g_drs.params;
    const double k0 = DRS_PlantGain();
    // Same scheme as the velocity set, but with BwPos and twelve powers; cp[8] is likewise derived
    // from cp[0].
    const double l = DRSSETUP_TWO_PI * DRSSETUP_Units(p.BwPos) * DRS_SamplePeriod();
    double e[12];
    for (int k = 0; k < 12; ++k)
        e[k] = std::exp(-k * l);
    const double kpp = DRSSETUP_Units(p.Kpp);
    const double kpi = DRSSETUP_Units(p.Kpi);
    const double kpd = DRSSETUP_Units(p.Kpd);
    const double kpf = DRSSETUP_Units(p.Kpf);
    const double p1 = -2 * e[1] - 3 * e[3];
    const double p2 = -3 * e[5] - 6 * e[7] - e[9];
    const double p3 = 3 * e[8] + 2 * e[10];
    const double p4 = -e[11];
    const double b2 = -(7 * p1 + e[2] + 6 * e[4] + 3 * e[6] - p2 + p3 - p4 + 17) / 8;
    const double b1 = -(p1 + 3);
    double cp[DRS_CP_ENTRIES];
    cp[0] = -2 * kpi * kpd * kpp * (3 * p1 + 4 * b2 - p2 - p4 + 8) / k0;
    cp[1] = 2 * kpd * kpp * (2 * b2 + p1 + p3 + p4 + 3) / k0;
    cp[2] = 2 * kpd * (b2 - p4) / k0;
    cp[3] = b1;
    cp[4] = b2;
    cp[5] = -kpf * cp[1];
    cp[6] = -kpf * cp[2];
    cp[7] = kpf * (1 - b1 - b2) / k0;
    cp[8] = -1 / cp[0];
    for (u8 i = 0; i < DRS_CP_ENTRIES; ++i) {
        DRS_CoefficientForm(cp[i], &g_drs.derived.cp[i]);
        DRSSETUP_CoefficientPrint("Cp", i, cp[i], g_drs.derived.cp[i]);
    }
}

void DRS_ServoSetup() {
    DrsDerived& d = g_drs.derived;
    const DrsParameters& p = g_drs.params;
    u16 lines = 0;
    PRD_DrumEncoderLinesGet(&lines);
    // counts must be set before the calls below, since the error limit, plant gain and both
    // coefficient sets read it. For example, 1000 lines give counts 4000, half 2000 and
    // half_negative -2000.
    d.counts = 4 * lines;
    d.half = 2 * lines;
    d.half_negative = -d.half;
    DRSSETUP_PositionErrorLimitCompute();
    DRS_SettleSamplesCompute();
    DRS_VelocityCoefficientsCompute();
    DRS_PositionCoefficientsCompute();
    // Both drive limits scale Ufs by the ratio of the current to Ifs. The continuous limit is also
    // copied into continuous_limit_copy.
    d.peak_limit = DRSSETUP_DriveLimit(p.Ipk);
    d.continuous_limit = DRSSETUP_DriveLimit(p.Icts);
    d.continuous_limit_copy = d.continuous_limit;
    // The sample period in 50-microsecond units, minus one.
    u16 control = static_cast<u16>((p.TSamp / 50 - 1) & 0xFF);
    // A non-zero DrvDir adds the direction bit to the same control word.
    if (p.DrvDir != 0)
        control |= DRS_CONTROL_DIRECTION;
    DRS_RegisterWrite(DRS_REG_CONTROL, control);
    DRS_RegisterWrite(DRS_REG_UFS, p.Ufs);
}

uword DRS_RegistersGet() {
    // Every register access is addressed relative to the static block g_drs_registers.
    return reinterpret_cast<uword>(g_drs_registers);
}

u16 DRS_RegisterRead(u32 offset) {
    // Reads and writes are 16-bit accesses at a byte offset from the block.
    return HOST_Reg16Read(DRS_RegistersGet() + offset);
}

void DRS_RegisterWrite(u32 offset, u16 value) {
    HOST_Reg16Write(DRS_RegistersGet() + offset, value);
}
