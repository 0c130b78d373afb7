// The debris pressure sensors: the sensor types, the four sensor records,
// choosing and calibrating a sensor, turning ADC counts into pressures and
// pressures into flows, and the sampling timers that decide whether a flow
// is stable. Pressures are in Pa, flows in SCMH x 1000.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "framework/err/err.h"
#include "product/deb/deb_private.h"

// clang-format off
const DEB_SensorType DEB_SensorTypes[DEB_SENSOR_TYPES] = {
    {"MPX5100",           0.0, 100.0, 0.2,  4.7,   DEB_UNITS_KPA,   DEB_OUTPUT_VOLTS},
    {"MPX5100 Satellite", 0.0, 100.0, 4.64, 19.04, DEB_UNITS_KPA,   DEB_OUTPUT_MILLIAMPS},
    {"MPX5050 Satellite", 0.0, 50.0,  4.64, 19.04, DEB_UNITS_KPA,   DEB_OUTPUT_MILLIAMPS},
    {"Setra 10",          0.0, 10.0,  4.0,  20.0,  DEB_UNITS_INH2O, DEB_OUTPUT_MILLIAMPS},
    {"Setra 25",          0.0, 25.0,  4.0,  20.0,  DEB_UNITS_INH2O, DEB_OUTPUT_MILLIAMPS},
    {"Setra 50",          0.0, 50.0,  4.0,  20.0,  DEB_UNITS_INH2O, DEB_OUTPUT_MILLIAMPS},
    {"Setra 100",         0.0, 100.0, 4.0,  20.0,  DEB_UNITS_INH2O, DEB_OUTPUT_MILLIAMPS},
};
// clang-format on

DEB_SensorRecord DEBDATA_Nozzle = {};
// Each record starts zeroed; a null Sensor marks a sensor that is not yet set up or whose set-up
// failed, and the set-up functions retry only then.
DEB_SensorRecord DEBDATA_Nozzle2 = {};
DEB_SensorRecord DEBDATA_Bellmouth = {};
DEB_SensorRecord DEBDATA_Differential = {};

// Site pressure in kPa; it holds the sea-level value until DEB_SitePressureCompute replaces it
// from the site elevation parameter.
double DEBDATA_SitePressure = 101.325;

namespace {

constexpr double DEBSENSOR_SEA_LEVEL_KPA = 101.325;
constexpr double DEBSENSOR_SITE_EXPONENT = 5.2558797;
// Used as the factor of the elevation in 1 - k·h before raising to DEBSENSOR_SITE_EXPONENT; an
// elevation of 0 leaves the sea-level pressure unchanged.
constexpr double DEBSENSOR_SITE_PER_METRE = 2.2608988e-05;
// Multiplies a pressure in inH2O to give kPa, applied in ConvertSensorTokPa to the Setra rows.
constexpr double DEBSENSOR_KPA_PER_INH2O = 0.24884;

// Rows of the sensor table.
constexpr u16 MPX5100 = 0;
constexpr u16 MPX5100_SATELLITE = 1;
constexpr u16 MPX5050_SATELLITE = 2;
constexpr u16 SETRA_10 = 3;
constexpr u16 SETRA_25 = 4;
constexpr u16 SETRA_50 = 5;
// These indices must stay in the order of DEB_SensorTypes, since a choice's row indexes that table
// directly.
constexpr u16 SETRA_100 = 6;

// The board of a local group.
constexpr u16 DEBSENSOR_LOCAL_BOARD = 0x10;
// Settle tolerances of a calibration, in counts.
constexpr u32 DEBSENSOR_SETTLE_FINE = 1;
constexpr u32 DEBSENSOR_SETTLE_COARSE = 25;
// The calibration compares two readings taken this many ticks apart.
constexpr UNSIGNED DEBSENSOR_SETTLE_TICKS = 20;
// Timeout of a first calibration in a period (token obtained); a recalibration without the token
// gets DEBSENSOR_RECALIBRATE_MS instead.
constexpr u32 DEBSENSOR_CALIBRATE_MS = 30000;
constexpr u32 DEBSENSOR_RECALIBRATE_MS = 5000;
// Both the first delay and the repeat period of every sampling timer.
constexpr UNSIGNED DEBSENSOR_SAMPLE_TICKS = 20;
// The category that DEBSENSOR_ReportFailure passes with each failed status to ERR_ErrorReport.
constexpr u16 DEBSENSOR_REPORT_OWN_CATEGORY = 9;

// One choice of a sensor type parameter; the row with type
// DEBSENSOR_ANY_TYPE is taken for every other value.
constexpr u16 DEBSENSOR_ANY_TYPE = 0xFFFF;
struct DebSensorChoice {
    u16 type;
    u16 row;
    const char* text;
};

// clang-format off
constexpr DebSensorChoice DEBSENSOR_BASE_NOZZLE[] = {
    {0,                  MPX5100,           "Using Motorola 5100 (onboard) nozzle sensor\n"},
    {5,                  MPX5100_SATELLITE, "Using Motorola 5100 (satellite) nozzle sensor\n"},
    {6,                  MPX5050_SATELLITE, "Using Motorola 5050 (satellite) nozzle sensor\n"},
    {DEBSENSOR_ANY_TYPE, MPX5100,           "Invalid sensor type, defaulting to Motorola 5100 (onboard)\n"},
};
// The PORTEK list has no entries for types 0, 5 and 6, so those fall to the sentinel and give a
// Setra 25.
constexpr DebSensorChoice DEBSENSOR_PORTEK_NOZZLE[] = {
    {2,                  SETRA_25,  "Using Setra 25 nozzle sensor\n"},
    {3,                  SETRA_50,  "Using Setra 50 nozzle sensor\n"},
    {4,                  SETRA_100, "Using Setra 100 nozzle sensor\n"},
    {DEBSENSOR_ANY_TYPE, SETRA_25,  "Invalid sensor type, defaulting to Setra 25\n"},
};
// Unlike the first nozzle, an unknown nozzle2 type defaults to the satellite row rather than the
// onboard one.
constexpr DebSensorChoice DEBSENSOR_BASE_NOZZLE2[] = {
    {0,                  MPX5100,           "Using Motorola 5100 (onboard) nozzle2 sensor\n"},
    {5,                  MPX5100_SATELLITE, "Using Motorola 5100 (satellite) nozzle2 sensor\n"},
    {6,                  MPX5050_SATELLITE, "Using Motorola 5050 (satellite) nozzle2 sensor\n"},
    {DEBSENSOR_ANY_TYPE, MPX5100_SATELLITE, "Invalid sensor type, defaulting to Motorola 5100 nozzle2 (satellite)\n"},
};
// Only the sentinel, so every type maps to Setra 100, and the null text means no message is
// printed.
constexpr DebSensorChoice DEBSENSOR_BELLMOUTH[] = {
    {DEBSENSOR_ANY_TYPE, SETRA_100, nullptr},
};
constexpr DebSensorChoice DEBSENSOR_DIFFERENTIAL[] = {
    {DEBSENSOR_ANY_TYPE, SETRA_10, nullptr},
};
// clang-format on

// Sampling state of a nozzle and of the cabinet.
struct DebNozzleSampling {
    bool hold;
    bool stable;
    bool previous_stable;
    bool first;
    // Flows come from std::pow of a non-negative value and are truncated, so they are never
    // negative and -1 cannot collide with a real flow.
    s32 previous_flow; // -1: no sample yet
};
// The cabinet has no first-sample flag: its previous flow starts at 0, so the first sample is
// compared against 0.
struct DebCabinetSampling {
    bool hold;
    bool stable;
    bool previous_stable;
    s32 previous_flow;
};

// Shared between the hold start/stop calls and the timer routines that sample; the stable flags
// are what the Stable getters return.
DebNozzleSampling s_nozzle = {false, false, false, false, -1};
DebNozzleSampling s_nozzle2 = {false, false, false, false, -1};
DebCabinetSampling s_cabinet = {false, false, false, 0};

// True for boards 0x30 to 0x3F inclusive; these boards get their own count scale and the fine
// settle tolerance.
bool DEBSENSOR_Durmix(u16 board) {
    return board >= 0x30 && board <= 0x3F;
}

bool DEBSENSOR_Portek(u16 board) {
    return board >= 0x40 && board <= 0x4F;
}

// The SCON board the group sits on, or the local board.
u16 DEBSENSOR_BoardId(IosPointHandle group) {
    // If the remote address lookup fails, the group is taken as local, and 0x10 lies in neither
    // the DURMIX nor the PORTEK range.
    u16 board = 0;
    u16 address = 0;
    if (IOS_RemoteAddressGet(group, &board, &address) != 0) {
        return DEBSENSOR_LOCAL_BOARD;
    }
    return board;
}

// The sensor's output (mA or V) for one ADC count on that board.
double DEBSENSOR_OutputPerCount(const DEB_SensorType* sensor, u16 board) {
    // Current sensors have a scale for DURMIX, PORTEK and all other boards; voltage sensors only
    // distinguish DURMIX, so a PORTEK board takes the last case.
    if (sensor->output == DEB_OUTPUT_MILLIAMPS) {
        if (DEBSENSOR_Durmix(board)) {
            return 5000 * 3.90625e-06;
        }
        if (DEBSENSOR_Portek(board)) {
            return 5000 * 4.41883484162896e-06;
        }
        return 5000 * 6.90442944004525e-08;
    }
    if (DEBSENSOR_Durmix(board)) {
        return 5 * 0.0009765625;
    }
    return 5 * 1.52587890625e-05;
}

// A computed value as a whole number, truncated towards zero; a value that
// is not a number counts as 0, one beyond the range is held at its end.
s32 DEBSENSOR_Truncate(double value) {
    // For example 2.9 gives 2, -2.9 gives -2, NaN or infinity gives 0, and 3e9 gives 2147483647.
    if (!std::isfinite(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<s32>::max())) {
        return std::numeric_limits<s32>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<s32>::min())) {
        return std::numeric_limits<s32>::min();
    }
    return static_cast<s32>(value);
}

// A flow constant (E-07, in thousandths) and exponent (E-03, in
// thousandths) as the formulas take them; a value of 0 or below would
// divide by zero or make the flow meaningless.
u16 DEBSENSOR_FlowTerms(s32 constant, s32 exponent, double* c, double* n) {
    // Both terms are checked before either output is written, so on an error *c and *n keep their
    // old values.
    if (constant <= 0) {
        return DEB_SoftwareError("Invalid flow constant");
    }
    if (exponent <= 0) {
        return DEB_SoftwareError("Invalid flow exponent");
    }
    *c = constant * 1e-10;
    *n = exponent * 1e-6;
    return 0;
}

// Accepts the reading as the sensor's zero when its output lies close
// enough to the sensor's output minimum (in simulation always).
u16 DEB_SensorZeroCheck(DEB_SensorRecord* record, u16 raw) {
    // The raw count is scaled to mA or V using the board the record's group sits on, the same
    // scale ConvertSensorTokPa uses later.
    const DEB_SensorType* sensor = record->Sensor;
    const u16 board = DEBSENSOR_BoardId(record->group);
    const double output = raw * DEBSENSOR_OutputPerCount(sensor, board);
    const char* format = nullptr;
    double fraction = 0.0;
    if (sensor->output == DEB_OUTPUT_MILLIAMPS) {
        // The allowed distance is this fraction of the output span; a Setra (4 to 20 mA) must read
        // within 0.8 mA of 4 mA, that is between 3.2 and 4.8 mA.
        fraction = 0.05;
        format = DEBSENSOR_Durmix(board)
                     ? "DURMIX Sensor: %s, BoardID: %x, ADC: %u, Output: %y mA\n"
                 : DEBSENSOR_Portek(board)
                     ? "PORTEK Sensor: %s, BoardID: %x, ADC: %u, Output: %y mA\n"
                     : "MCE (filtered) Sensor: %s, BoardID: %x, ADC: %u, Output: %y mA\n";
    } else {
        // For the MPX5100 (0.2 to 4.7 V) the window is 0.45 V around 0.2 V, so a zero reading must
        // stay below 0.65 V.
        fraction = 0.10;
        format = DEBSENSOR_Durmix(board)
                     ? "DURMIX Sensor: %s, BoardID: %x, ADC: %u, Output: %y V\n"
                     : "MCE (filtered) Sensor: %s, BoardID: %x, ADC: %u, Output: %y V\n";
    }
    // The output is logged multiplied by 1000 and truncated, so 4.123 mA is printed as 4123.
    VBS_Printf(DEB_DEBUG, format, record->name, static_cast<unsigned>(board),
               static_cast<unsigned>(raw), static_cast<int>(DEBSENSOR_Truncate(output * 1000)));
    const double span = sensor->output_max - sensor->output_min;
    if (!DEBDATA_RunningNTSimulator &&
        !(std::fabs(output - sensor->output_min) < fraction * span)) {
        return ERR_ParamErrorCreate(DEB_ERR_CALIBRATION, record->name);
    }
    // The accepted reading becomes the zero count that ConvertSensorTokPa subtracts from every
    // later reading.
    record->Offset = raw;
    return 0;
}

// Chooses the record's sensor from its choices, names the record and
// calibrates it; a failed calibration leaves the sensor unavailable.
u16 DEBSENSOR_Setup(DEB_SensorRecord* record, const char* name, const char* group,
                    const DebSensorChoice* choices, u16 type) {
    // Failing to resolve the group aborts before any other field of the record is touched.
    u16 status = IOS_GroupHandleGet(group, &record->group, false);
    if (status != 0) {
        return status;
    }
    const DebSensorChoice* choice = choices;
    // Every choice list ends in a DEBSENSOR_ANY_TYPE entry, so this walk always stops inside the
    // list, at the first matching type or at the default.
    while (choice->type != type && choice->type != DEBSENSOR_ANY_TYPE) {
        ++choice;
    }
    if (choice->text != nullptr) {
        VBS_Printf(DEB_SERVICE, "%s", choice->text);
    }
    // Sensor must be set before calibrating, since DEB_SensorCalibrate refuses a record without
    // one.
    record->Sensor = &DEB_SensorTypes[choice->row];
    // At most size - 1 bytes are copied, so the last byte of name is never written here and the
    // zeroed record keeps it as the terminator.
    std::strncpy(record->name, name, sizeof record->name - 1);
    status = DEB_SensorCalibrate(record);
    if (status != 0) {
        // Clearing Sensor makes the next set-up call try the whole choice and calibration again
        // instead of returning early.
        record->Sensor = nullptr;
    }
    return status;
}

// A cabinet sensor: only on the PORTEK hardware, of one fixed type.
u16 DEBSENSOR_CabinetSetup(DEB_SensorRecord* record, const char* name, const char* group,
                           const DebSensorChoice* choices) {
    if (record->Sensor != nullptr) {
        return 0;
    }
    if (!DEBDATA_UDRCPORTEKHardwareAvailable) {
        return DEB_ERR_PACC_NOT_ENABLED;
    }
    // The type 0 only matters if a cabinet list has a real entry for it; both lists hold just the
    // default.
    return DEBSENSOR_Setup(record, name, group, choices, 0);
}

// The raw reading of a record: in simulation the record's simulation value
// while the blower runs (else 0), otherwise the group's value.
u16 DEBSENSOR_RawRead(DEB_SensorRecord* record, const char* missing, u16* raw) {
    // Simulation skips the null-Sensor check, so a simulated record reads even without a set-up
    // sensor.
    if (DEBDATA_RunningNTSimulator) {
        bool on = false;
        DEB_BlowerStateGet(&on);
        *raw = on ? record->AnalogSimulationValue : 0;
        return 0;
    }
    if (record->Sensor == nullptr) {
        return DEB_SoftwareError(missing);
    }
    *raw = static_cast<u16>(IOS_GroupValueRead(record->group));
    return 0;
}

// The pressure of a cabinet record: its held reading while the cabinet is
// sampled, else a fresh one; converted on the nozzle's board, where all
// cabinet sensors sit.
u16 DEBSENSOR_CabinetPressureGet(DEB_SensorRecord* record, const char* missing, s32* pascal) {
    // While held, the reading stored by DEBSENSOR_CabinetRawRefresh is used, so a sample's
    // bellmouth and differential pressures come from the same refresh.
    u16 raw = record->AnalogValue;
    if (!s_cabinet.hold) {
        const u16 status = DEBSENSOR_RawRead(record, missing, &raw);
        if (status != 0) {
            return status;
        }
    }
    return ConvertSensorTokPa(record->Sensor, DEBDATA_Nozzle.group, raw, record->Offset, pascal);
}

// Fresh raw readings of both cabinet sensors; the first failure.
u16 DEBSENSOR_CabinetRawRefresh() {
    u16 raw = 0;
    // The same variable serves both reads; each stored value is only updated when its own read
    // succeeded, otherwise the old AnalogValue stays.
    const u16 bellmouth = DEB_BellmouthRawRead(&raw);
    if (bellmouth == 0) {
        DEBDATA_Bellmouth.AnalogValue = raw;
    }
    const u16 differential = DEB_DifferentialRawRead(&raw);
    if (differential == 0) {
        DEBDATA_Differential.AnalogValue = raw;
    }
    // Both sensors are always read; if both fail the bellmouth status is the one returned.
    return bellmouth != 0 ? bellmouth : differential;
}

void DEBSENSOR_ReportFailure(u16 status) {
    if (status != 0) {
        ERR_ErrorReport(status, DEBSENSOR_REPORT_OWN_CATEGORY);
    }
}

// (Re-)arms a sampling timer for its 20-tick period.
void DEBSENSOR_TimerStart(u16 id, NU_TIMER_ROUTINE routine) {
    // Reset with NU_ENABLE_TIMER both re-arms and starts the timer, so callers disable it first to
    // stop a sample running while its state is rewritten.
    NU_Reset_Timer(&DEBDATA_Timers[id], routine, DEBSENSOR_SAMPLE_TICKS, DEBSENSOR_SAMPLE_TICKS,
                   NU_ENABLE_TIMER);
}

void DEBSENSOR_NozzleHoldStart(DEB_SensorRecord* record, DebNozzleSampling* sampling, u16 id,
                               NU_TIMER_ROUTINE routine) {
    NU_Control_Timer(&DEBDATA_Timers[id], NU_DISABLE_TIMER);
    u16 raw = 0;
    // A failed read is reported but hold still starts, with the record keeping its previous
    // AnalogValue.
    const u16 status = DEB_SensorRawRead(record, &raw);
    DEBSENSOR_ReportFailure(status);
    if (status == 0) {
        record->AnalogValue = raw;
    }
    sampling->hold = true;
    // The -1 makes the first timer sample only record a flow, without judging stability.
    sampling->previous_flow = -1;
    sampling->stable = false;
    sampling->previous_stable = false;
    // first forces the log lines on the first compared sample even when the stable flag does not
    // change.
    sampling->first = true;
    DEBSENSOR_TimerStart(id, routine);
}

void DEBSENSOR_NozzleHoldStop(DEB_SensorRecord* record, DebNozzleSampling* sampling, u16 id) {
    NU_Control_Timer(&DEBDATA_Timers[id], NU_DISABLE_TIMER);
    sampling->hold = false;
    sampling->stable = false;
    // Zeroing the held value after hold ends keeps a stale count from being reused;
    // DEB_SensorPressureGet reads fresh while hold is false.
    record->AnalogValue = 0;
}

// One sample of a nozzle: fresh reading, pressure and flow, and whether
// the flow changed by no more than FlowChangeRate since the last sample.
void DEBSENSOR_NozzleSample(DEB_SensorRecord* record, DebNozzleSampling* sampling,
                            const char* label) {
    u16 raw = 0;
    u16 status = DEB_SensorRawRead(record, &raw);
    if (status == 0) {
        record->AnalogValue = raw;
    }
    s32 pascal = 0;
    s32 flow = 0;
    if (status == 0) {
        // With hold set, this and the pressure read inside DEB_NozzleFlowGet both use the
        // AnalogValue just stored, so pressure and flow match.
        status = DEB_SensorPressureGet(record, &pascal);
    }
    if (status == 0) {
        status = DEB_NozzleFlowGet(record, &flow);
    }
    // On failure the stable flag and previous flow stay as they were, so the next good sample is
    // compared with the last good one.
    if (status != 0) {
        DEBSENSOR_ReportFailure(status);
        return;
    }
    if (sampling->previous_flow == -1) {
        sampling->stable = false;
        sampling->previous_flow = flow;
        return;
    }
    const s32 change = flow - sampling->previous_flow;
    // For example with a previous flow of 5000, a new flow of 5030 and a FlowChangeRate of 50, the
    // change 30 counts as stable.
    sampling->stable = std::labs(change) <= DEBDATA_Parameters.FlowChangeRate;
    if (sampling->stable != sampling->previous_stable || sampling->first) {
        VBS_Printf(DEB_EXPERT, "%s Pressure: %ld, Flow: %ld (Previous Flow: %ld)\n", label,
                   static_cast<long>(pascal), static_cast<long>(flow),
                   static_cast<long>(sampling->previous_flow));
        VBS_Printf(DEB_EXPERT, "%s flow change rate: %ld (SCMH/s x 1000)\n", label,
                   static_cast<long>(change));
        VBS_Printf(DEB_EXPERT, "%s reading%sstable\n", label, sampling->stable ? " " : " not ");
    }
    sampling->first = false;
    sampling->previous_stable = sampling->stable;
    sampling->previous_flow = flow;
}

} // namespace

void DEB_SensorRecordInit(DEB_SensorRecord* record, const char* semaphore_name) {
    record->Offset = 0;
    record->AnalogValue = 0;
    record->AnalogSimulationValue = 0;
    record->Sensor = nullptr;
    // The semaphore starts with one token, which DEB_SensorCalibrate takes to mark the sensor as
    // calibrated; failure to create it is fatal.
    const STATUS status = NU_Create_Semaphore(&record->semaphore, semaphore_name, 1, NU_FIFO);
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
}

// ---- Set-up -------------------------------------------------------------------------------------

u16 DEB_NozzleSensorSetup() {
    if (DEBDATA_Nozzle.Sensor != nullptr) {
        return 0;
    }
    const u16 type = DEBDATA_Parameters.NozzleSensorType;
    // Base hardware is checked first, so if both flags are set the PORTEK nozzle is never chosen.
    if (DEBDATA_UDRCBaseHardwareAvailable) {
        VBS_Printf(DEB_DEBUG, "UDRC Base Hardware Available\n");
        return DEBSENSOR_Setup(&DEBDATA_Nozzle, "nozzle", "AI_UDRC_POCNozzPress",
                               DEBSENSOR_BASE_NOZZLE, type);
    }
    if (DEBDATA_UDRCPORTEKHardwareAvailable) {
        VBS_Printf(DEB_DEBUG, "UDRC PORTEK Hardware Available\n");
        return DEBSENSOR_Setup(&DEBDATA_Nozzle, "nozzle", "AI_UDRC_PACCNozzPress",
                               DEBSENSOR_PORTEK_NOZZLE, type);
    }
    return DEB_ERR_NO_OPTIONS;
}

u16 DEB_Nozzle2SensorSetup() {
    if (DEBDATA_Nozzle2.Sensor != nullptr) {
        return 0;
    }
    // Nozzle2 exists only on base hardware; PORTEK-only hardware gets DEB_ERR_NO_OPTIONS.
    if (!DEBDATA_UDRCBaseHardwareAvailable) {
        return DEB_ERR_NO_OPTIONS;
    }
    VBS_Printf(DEB_DEBUG, "UDRC Base Hardware Available\n");
    return DEBSENSOR_Setup(&DEBDATA_Nozzle2, "nozzle2", "AI_UDRC_POCNozz2Press",
                           DEBSENSOR_BASE_NOZZLE2, DEBDATA_Parameters.Nozzle2SensorType);
}

u16 DEB_BellmouthSensorSetup() {
    return DEBSENSOR_CabinetSetup(&DEBDATA_Bellmouth, "bellmouth", "AI_UDRC_BellPress",
                                  DEBSENSOR_BELLMOUTH);
}

u16 DEB_DifferentialSensorSetup() {
    return DEBSENSOR_CabinetSetup(&DEBDATA_Differential, "differential", "AI_UDRC_DiffPress",
                                  DEBSENSOR_DIFFERENTIAL);
}

// ---- Readings -----------------------------------------------------------------------------------

u16 DEB_SensorRawRead(DEB_SensorRecord* record, u16* raw) {
    return DEBSENSOR_RawRead(record, "No nozzle sensor available", raw);
}

u16 DEB_BellmouthRawRead(u16* raw) {
    return DEBSENSOR_RawRead(&DEBDATA_Bellmouth, "No bellmouth sensor available", raw);
}

u16 DEB_DifferentialRawRead(u16* raw) {
    return DEBSENSOR_RawRead(&DEBDATA_Differential, "No differential sensor available", raw);
}

u16 DEB_SensorPressureGet(DEB_SensorRecord* record, s32* pascal) {
    // Only a record named exactly "nozzle" uses the first nozzle's hold flag; every other name
    // takes nozzle2's.
    const bool hold = std::strcmp(record->name, "nozzle") == 0 ? s_nozzle.hold : s_nozzle2.hold;
    u16 raw = record->AnalogValue;
    if (!hold) {
        const u16 status = DEB_SensorRawRead(record, &raw);
        if (status != 0) {
            return status;
        }
    }
    return ConvertSensorTokPa(record->Sensor, record->group, raw, record->Offset, pascal);
}

u16 DEB_BellmouthPressureGet(s32* pascal) {
    return DEBSENSOR_CabinetPressureGet(&DEBDATA_Bellmouth, "No bellmouth sensor available",
                                        pascal);
}

u16 DEB_DifferentialPressureGet(s32* pascal) {
    return DEBSENSOR_CabinetPressureGet(&DEBDATA_Differential, "No differential sensor available",
                                        pascal);
}

u16 ConvertSensorTokPa(const DEB_SensorType* sensor, IosPointHandle group, u16 raw, u16 offset,
                       s32* pascal) {
    if (sensor == nullptr) {
        return DEB_SoftwareError("NULL sensor passed to ConvertSensorTokPa");
    }
    if (pascal == nullptr) {
        return DEB_SoftwareError("NULL point to PressurekPa passed to ConvertSensorTokPa");
    }
    if (sensor->units != DEB_UNITS_KPA && sensor->units != DEB_UNITS_INH2O) {
        return DEB_SoftwareError("Invalid sensor units passed to ConvertSensorTokPa");
    }
    // The offset stands for the output minimum, so it is not subtracted.
    const s16 counts = static_cast<s16>(static_cast<u16>(raw - offset));
    // Counts become output units, then pressure through the span ratio; e.g. a Setra 25 on a
    // DURMIX board at 100 counts gives 1.953125 mA, 3.05 inH2O, 0.7594 kPa, stored as 759 Pa.
    double pressure = counts * DEBSENSOR_OutputPerCount(sensor, DEBSENSOR_BoardId(group)) *
                      (sensor->pressure_max - sensor->pressure_min) /
                      (sensor->output_max - sensor->output_min);
    if (sensor->units == DEB_UNITS_INH2O) {
        pressure *= DEBSENSOR_KPA_PER_INH2O;
    }
    *pascal = DEBSENSOR_Truncate(pressure * 1000);
    return 0;
}

// ---- Calibration --------------------------------------------------------------------------------

u16 DEB_SensorCalibrate(DEB_SensorRecord* record) {
    if (record->Sensor == nullptr) {
        return DEB_SoftwareError("No sensor to calibrate");
    }
    // The token says whether this sensor was calibrated in this period; a
    // blower that has been off long enough asks for a fresh zero anyway.
    const bool token = NU_Obtain_Semaphore(&record->semaphore, NU_NO_SUSPEND) == NU_SUCCESS;
    if (!token && !DEB_BlowerOffLongGet()) {
        return 0;
    }
    // The zero is taken with the blower off, so the reading reflects no flow.
    DEB_BlowerOff();
    const u16 board = DEBSENSOR_BoardId(record->group);
    // Fine tolerance (1 count) applies on DURMIX boards and to current sensors on PORTEK boards;
    // all others allow 25 counts.
    const bool fine = DEBSENSOR_Durmix(board) ||
                      (record->Sensor->output == DEB_OUTPUT_MILLIAMPS && DEBSENSOR_Portek(board));
    const u32 tolerance = fine ? DEBSENSOR_SETTLE_FINE : DEBSENSOR_SETTLE_COARSE;
    if (token) {
        DEB_TimeoutStart(DEBSENSOR_CALIBRATE_MS);
    } else {
        DEB_UtilityTimerRestart();
        DEB_TimeoutStart(DEBSENSOR_RECALIBRATE_MS);
    }
    bool settled = false;
    do {
        // The group is read directly rather than through DEBSENSOR_RawRead, so simulation and a
        // held value are both bypassed here.
        const u16 old_reading = static_cast<u16>(IOS_GroupValueRead(record->group));
        NU_Sleep(DEBSENSOR_SETTLE_TICKS);
        const u16 new_reading = static_cast<u16>(IOS_GroupValueRead(record->group));
        VBS_Printf(DEB_SERVICE, "Waiting for debris sensor to settle new %u, old %u \n",
                   static_cast<unsigned>(new_reading), static_cast<unsigned>(old_reading));
        // The u16 readings are promoted to int before subtracting, so a falling reading gives a
        // negative difference rather than a wrap.
        settled = static_cast<u32>(std::abs(new_reading - old_reading)) <= tolerance;
    } while (!settled && !DEB_TimeoutExpiredGet());
    if (!settled) {
        // Give the token back, so the next start calibrates again instead of
        // running on a stale zero.
        NU_Reset_Semaphore(&record->semaphore, 1);
        return DEB_ERR_SENSOR_TIMEOUT;
    }
    // A fresh reading after the loop is checked as the zero, not either of the two compared
    // readings.
    const u16 status =
        DEB_SensorZeroCheck(record, static_cast<u16>(IOS_GroupValueRead(record->group)));
    if (status != 0) {
        NU_Reset_Semaphore(&record->semaphore, 1);
        VBS_Printf(DEB_CUSTOMER, "Sensor calibration failed\n");
    }
    return status;
}

// ---- Site pressure and flows --------------------------------------------------------------------

void DEB_SitePressureCompute() {
    // Elevation 0 gives 101.325 kPa; 1000 gives 1 - 0.0226 = 0.9774, which raised to 5.256 is
    // about 0.887, so roughly 89.9 kPa.
    DEBDATA_SitePressure = DEBSENSOR_SEA_LEVEL_KPA *
                           std::pow(1 - DEBSENSOR_SITE_PER_METRE * DEBDATA_Parameters.SiteElevation,
                                    DEBSENSOR_SITE_EXPONENT);
}

u16 DEB_NozzleFlowGet(DEB_SensorRecord* record, s32* flow) {
    double c = 0;
    double n = 0;
    u16 status = DEBSENSOR_FlowTerms(DEBDATA_Parameters.NozzleFlowConst,
                                     DEBDATA_Parameters.NozzleFlowExp, &c, &n);
    s32 pascal = 0;
    if (status == 0) {
        status = DEB_SensorPressureGet(record, &pascal);
    }
    if (status == 0) {
        *flow = DEBSENSOR_Truncate(1000 * std::pow((std::abs(pascal) / 1000.0) / c, 1 / n));
    }
    return status;
}

u16 DEB_CabinetFlowGet(s32* flow) {
    double c = 0;
    double n = 0;
    u16 status = DEBSENSOR_FlowTerms(DEBDATA_Parameters.BellmouthFlowConst,
                                     DEBDATA_Parameters.BellmouthFlowExp, &c, &n);
    s32 differential = 0;
    s32 bellmouth = 0;
    if (status == 0) {
        status = DEB_DifferentialPressureGet(&differential);
    }
    if (status == 0) {
        status = DEB_BellmouthPressureGet(&bellmouth);
    }
    if (status != 0) {
        return status;
    }
    // The correction exponent is stored in millionths, like the flow exponent.
    const double e = DEBDATA_Parameters.PressureCorrectionExp * 1e-6;
    const double pd = differential / 1000.0;
    const double ps = DEBDATA_SitePressure;
    // Fraction of site pressure remaining below the bellmouth; a bellmouth reading of 10132 Pa at
    // sea level gives about 0.9.
    const double ratio = (ps - bellmouth / 1000.0) / ps;
    // No pressure across the bellmouth, or none left below it: no flow
    // (a fractional power of a negative number has no value).
    *flow = 0;
    if (pd > 0 && ratio > 0) {
        *flow = DEBSENSOR_Truncate(1000 * std::pow(pd * std::pow(ratio, e) / c, 1 / n));
    }
    // Once both pressures are read the result is always success, even when the flow is set to 0.
    return 0;
}

// ---- Sampling -----------------------------------------------------------------------------------

void DEB_NozzleHoldStart() {
    // Nozzle and nozzle2 each have their own timer and sampling state, so both can be held at
    // once.
    DEBSENSOR_NozzleHoldStart(&DEBDATA_Nozzle, &s_nozzle, DEB_TIMER_NOZZLE, DEB_NozzleTimerExpired);
}

void DEB_NozzleHoldStop() {
    DEBSENSOR_NozzleHoldStop(&DEBDATA_Nozzle, &s_nozzle, DEB_TIMER_NOZZLE);
}

void DEB_Nozzle2HoldStart() {
    DEBSENSOR_NozzleHoldStart(&DEBDATA_Nozzle2, &s_nozzle2, DEB_TIMER_NOZZLE2,
                              DEB_Nozzle2TimerExpired);
}

void DEB_Nozzle2HoldStop() {
    DEBSENSOR_NozzleHoldStop(&DEBDATA_Nozzle2, &s_nozzle2, DEB_TIMER_NOZZLE2);
}

void DEB_CabinetHoldStart() {
    NU_Control_Timer(&DEBDATA_Timers[DEB_TIMER_CABINET], NU_DISABLE_TIMER);
    // A failed refresh is reported but the cabinet is still held, using whatever AnalogValue each
    // sensor already had.
    DEBSENSOR_ReportFailure(DEBSENSOR_CabinetRawRefresh());
    s_cabinet.hold = true;
    s_cabinet.previous_flow = 0;
    // Starting from stable means the log lines appear when the first sample is found unstable,
    // which a first flow far from 0 usually is.
    s_cabinet.previous_stable = true;
    DEBSENSOR_TimerStart(DEB_TIMER_CABINET, DEB_CabinetTimerExpired);
}

void DEB_CabinetHoldStop() {
    NU_Control_Timer(&DEBDATA_Timers[DEB_TIMER_CABINET], NU_DISABLE_TIMER);
    s_cabinet.hold = false;
    // Both held values are cleared, so readings after the hold stops come fresh from the group.
    DEBDATA_Bellmouth.AnalogValue = 0;
    DEBDATA_Differential.AnalogValue = 0;
}

bool DEB_NozzleStableGet() {
    return s_nozzle.stable;
}

bool DEB_Nozzle2StableGet() {
    return s_nozzle2.stable;
}

bool DEB_CabinetStableGet() {
    return s_cabinet.stable;
}

// Timer routines ignore their argument; each call runs one sample on the timer's period.
void DEB_NozzleTimerExpired(UNSIGNED) {
    DEBSENSOR_NozzleSample(&DEBDATA_Nozzle, &s_nozzle, "Nozzle");
}

void DEB_Nozzle2TimerExpired(UNSIGNED) {
    DEBSENSOR_NozzleSample(&DEBDATA_Nozzle2, &s_nozzle2, "Nozzle2");
}

void DEB_CabinetTimerExpired(UNSIGNED) {
    u16 status = DEBSENSOR_CabinetRawRefresh();
    s32 pascal = 0;
    s32 flow = 0;
    if (status == 0) {
        // The bellmouth pressure read here is only for the log; DEB_CabinetFlowGet reads both
        // pressures again from the same held values.
        status = DEB_BellmouthPressureGet(&pascal);
    }
    if (status == 0) {
        status = DEB_CabinetFlowGet(&flow);
    }
    if (status != 0) {
        DEBSENSOR_ReportFailure(status);
        return;
    }
    // Unlike the nozzles, there is no first-sample skip: the first change is measured against the
    // 0 set by DEB_CabinetHoldStart.
    const s32 change = flow - s_cabinet.previous_flow;
    s_cabinet.stable = std::labs(change) <= DEBDATA_Parameters.FlowChangeRate;
    if (s_cabinet.stable != s_cabinet.previous_stable) {
        VBS_Printf(DEB_EXPERT, "Bellmouth Pressure: %ld, Flow: %ld (Previous Flow: %ld)\n",
                   static_cast<long>(pascal), static_cast<long>(flow),
                   static_cast<long>(s_cabinet.previous_flow));
        VBS_Printf(DEB_EXPERT, "Bellmouth flow change rate: %ld (SCMH/s x 1000)\n",
                   static_cast<long>(change));
        VBS_Printf(DEB_EXPERT, "Bellmouth reading%sstable\n", s_cabinet.stable ? " " : " not ");
    }
    s_cabinet.previous_stable = s_cabinet.stable;
    s_cabinet.previous_flow = flow;
}
