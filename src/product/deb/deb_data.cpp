// DEB's shared data: the task's state record, the option table with the air
// jet's handlers, the hardware flags, the parameter group 25 "debris" with
// DEB's copies of its values, and the error list of group 100.

#include <cstddef>
#include <cstring>

#include "board/ios/ios.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/prm/prm.h"
#include "product/deb/deb_private.h"

namespace {

// ---- The air jet --------------------------------------------------------------------------------

IosPointHandle g_airjet;
// Status words, one for each entry of DEB_OptionTable, which holds a pointer to it; the two PACC
// entries share their start, stop, monitor and show handlers and differ only in their init
// handler.
u16 g_status_air_jet;
u16 g_status_poc;
u16 g_status_pacc_offset;
u16 g_status_pacc_flexo;

// Looks up the "EH_Airjet" point and drives it off. It returns at once if the lookup fails, so the
// first write never goes to a handle that was not filled in.
u16 DEBDATA_AirJetInit() {
    const u16 status = IOS_PointHandleGet("EH_Airjet", &g_airjet, false);
    if (status != 0)
        return status;
    return IOS_OutputWrite(g_airjet, false);
}

// Drives the point found by DEBDATA_AirJetInit on; it needs that init to have run first.
u16 DEBDATA_AirJetStart() {
    return IOS_OutputWrite(g_airjet, true);
}

// Drives the air jet output off; this is the same write that DEBDATA_AirJetInit ends with.
u16 DEBDATA_AirJetStop() {
    return IOS_OutputWrite(g_airjet, false);
}

// Reads the point back: 0 while it reads true, otherwise DEB_ERR_AIR_JET_OFF, whose list text is
// that the jet is enabled but not turned on.
u16 DEBDATA_AirJetMonitor() {
    return IOS_PointRead(g_airjet) ? 0 : DEB_ERR_AIR_JET_OFF;
}

// Prints the point's current reading on the monitor console and always succeeds.
u16 DEBDATA_AirJetShow() {
    MON_Printf("Air jet: %s\n", IOS_PointRead(g_airjet) ? "enabled" : "disabled");
    return 0;
}

} // namespace

// The task's state record, zero-initialised; DEB_StatusGet reads its DebrisTaskStatus and
// MonitorErrorCode fields.
DebGlobals DEBDATA_Globals = {};

// clang-format off
DEB_OptionEntry DEB_OptionTable[] = {
    {DEB_OPTION_AIR_JET, "Air Jet", &g_status_air_jet, DEBDATA_AirJetInit, DEBDATA_AirJetStart, DEBDATA_AirJetStop, DEBDATA_AirJetMonitor, DEBDATA_AirJetShow},
    {DEB_OPTION_POC, "POC", &g_status_poc, DEB_PocInit, DEB_PocStart, DEB_PocStop, DEB_PocMonitor, DEB_PocShow},
    {DEB_OPTION_PACC_OFFSET, "Offset PACC", &g_status_pacc_offset, DEB_OffsetPaccInit, DEB_PaccStart, DEB_PaccStop, DEB_PaccMonitor, DEB_PaccShow},
    {DEB_OPTION_PACC_FLEXO, "Flexo PACC", &g_status_pacc_flexo, DEB_FlexoPaccInit, DEB_PaccStart, DEB_PaccStop, DEB_PaccMonitor, DEB_PaccShow},
    {0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
// clang-format on

bool DEBDATA_UDRCBaseHardwareAvailable = false;
// DEB_Initialize reads this and the base flag from product options; when both options are set, the
// base flag is cleared, so at most one of the two stays true.
bool DEBDATA_UDRCPORTEKHardwareAvailable = false;
// Set from the dual-head product option in DEB_Initialize.
bool DEBDATA_SecondHeadPresent = false;
// While this is true, filter reads skip the check-word comparison and usage writes are not
// verified.
bool DEBDATA_RunningNTSimulator = false;
// Only the default false is assigned here.
bool DEBDATA_POCNozzleAvailable = false;
// Only the default false is assigned here.
bool DEBDATA_Nozzle2Available = false;

// ---- Errors of group 100
// --------------------------------------------------------------------------

namespace {

// clang-format off
constexpr ErrorListEntry DEBDATA_ERRORS[] = {
    {DEB_ERR_SOFTWARE, "Debris removal software error: %s", ERR_CAT_FATAL},
    {DEB_ERR_POC_NOT_ENABLED, "Particulate Only Collection (POC) debris removal is not enabled on this device", ERR_CAT_RECOVERABLE},
    {DEB_ERR_PACC_NOT_ENABLED, "Particulate and Chemical Collection (PACC) debris removal is not enabled on this device", ERR_CAT_RECOVERABLE},
    {DEB_ERR_AIR_JET_OFF, "The air jet is enabled, but not turned on", ERR_CAT_RECOVERABLE},
    {DEB_ERR_BLOWER_OFF, "The blower is not turned on", ERR_CAT_RECOVERABLE},
    {DEB_ERR_FLOW_LOW, "The flow rate is below the minimum required", ERR_CAT_RECOVERABLE},
    {DEB_ERR_CABINET_POWER, "The cabinet has lost power", ERR_CAT_RECOVERABLE},
    {DEB_ERR_LID, "The particulate filter is not present or upside down, the lid is not closed, or the data cable is disconnected", ERR_CAT_RECOVERABLE},
    {DEB_ERR_FILTER_ALMOST_FULL, "The particulate filter is almost full. Please ensure a replacement filter is on hand", ERR_CAT_WARNING},
    {DEB_ERR_FILTER_FULL, "The particulate filter is full. You must replace the particulate filter to continue imaging", ERR_CAT_RECOVERABLE},
    {DEB_ERR_NOZZLE_BLOCKED, "The debris collection nozzle is blocked", ERR_CAT_RECOVERABLE},
    {DEB_ERR_HOSE_DISCONNECTED, "The debris hose is disconnected", ERR_CAT_RECOVERABLE},
    {DEB_ERR_CABINET_SENSORS, "There is a problem with one or more of the pressure sensors in the debris removal cabinet", ERR_CAT_RECOVERABLE},
    {DEB_ERR_NO_FLOW, "The debris hose is disconnected, the cabinet has lost power, or the cabinet lid is not latched properly", ERR_CAT_RECOVERABLE},
    {DEB_ERR_PARTIAL_BLOCKAGE_WARNING, "There may be a partial blockage of the collection nozzle, or a leak, but the flow rate is still above minimum", ERR_CAT_WARNING},
    {DEB_ERR_PARTIAL_BLOCKAGE, "There is a partial blockage of the collection nozzle, or a leak, and the flow rate is below minimum", ERR_CAT_RECOVERABLE},
    {DEB_ERR_EMISSIONS, "The media being imaged releases potentially harmful emissions.  See the Operator Manual for more information", ERR_CAT_WARNING},
    {DEB_ERR_CHEMICAL_FILTER_ABSENT, "The debris removal chemical filter is not present", ERR_CAT_WARNING},
    {DEB_ERR_CHEMICAL_ALMOST_EXPIRED, "The chemical filter has almost expired. Please ensure a replacement filter is on hand", ERR_CAT_WARNING},
    {DEB_ERR_CHEMICAL_EXPIRED, "The chemical filter has expired. You must replace the chemical filter and reset the output device to continue imaging", ERR_CAT_RECOVERABLE},
    {DEB_ERR_CHEMICAL_CORRUPT, "The chemical filter usage sensor is corrupt or the chemical filter was changed and the output device was not reset", ERR_CAT_RECOVERABLE},
    {DEB_ERR_CHEMICAL_NO_ANSWER, "Unable to communicate with the chemical filter.  See the Operator Manual for more information", ERR_CAT_RECOVERABLE},
    {DEB_ERR_USAGE_NEGATIVE, "The chemical filter usage calculated is negative", ERR_CAT_RECOVERABLE},
    {DEB_ERR_CALIBRATION, "Unable to calibrate %s pressure sensor", ERR_CAT_RECOVERABLE},
    {DEB_ERR_CHEMICAL_SETUP, "Unable to communicate with the chemical filter during initialization. See the Operator Manual for more information", ERR_CAT_RECOVERABLE},
    {DEB_ERR_SENSOR_TIMEOUT, "Timeout: the pressure sensor output failed to stabilize", ERR_CAT_RECOVERABLE},
    {DEB_ERR_NO_OPTIONS, "No debris removal options are enabled on this device", ERR_CAT_RECOVERABLE},
    {DEB_ERR_NOZZLE_SENSOR, "There is a problem with the nozzle pressure sensor in the output device", ERR_CAT_RECOVERABLE},
    {DEB_ERR_TWO_PACC, "Command failed: cannot run more than one PACC option at a time", ERR_CAT_RECOVERABLE},
    {DEB_ERR_IN_ERROR, "Cannot start new debris option while another is in an error condition", ERR_CAT_RECOVERABLE},
    {DEB_ERR_FILTER_UNSUITABLE, "The chemical filter installed is not suitable for the selected media", ERR_CAT_RECOVERABLE},
    {43032, "The particulate filter is almost full AND the chemical filter has almost expired", ERR_CAT_RECOVERABLE},
    {43033, "Cannot setup ibutton: %s", ERR_CAT_RECOVERABLE},
    {43034, "Chemical filter iButton already has valid usage information, did not reprogram", ERR_CAT_RECOVERABLE},
    {0, nullptr, 0},
};
// clang-format on

} // namespace

// Raises DEB_ERR_SOFTWARE, whose list text has one %s that `text` fills, and which the list marks
// fatal.
u16 DEB_SoftwareError(const char* text) {
    return ERR_ParamErrorCreate(DEB_ERR_SOFTWARE, text);
}

// Registers DEBDATA_ERRORS under DEB's subsystem id; the all-zero entry marks where the list ends.
u16 DEB_ErrorListRegister() {
    return ERR_ErrorListAdd(DEB_SUBSYSTEM_ID, "DEB", DEBDATA_ERRORS);
}

// ---- Parameter group 25 "debris"
// ------------------------------------------------------------------

DebParameters DEBDATA_Parameters = {};

namespace {

// Group number under which DEB_ParametersRegister files the table with the name "debris".
constexpr u16 DEBDATA_GROUP = 25;
// Store for the calibration and threshold values; BlowerOffDelay, PartFilterLatch and
// BlowerOnPostDelay use BBRAM instead.
constexpr u8 DEBDATA_FLASH = PRM_STORE_FLASH;
constexpr u8 DEBDATA_BBRAM = PRM_STORE_BBRAM;

// BlowerOffDelay in seconds: default 300, accepted from 20 to 30000.
constexpr u16 DEBDATA_OFF_DELAY_DEFAULT = 300;
constexpr u16 DEBDATA_OFF_DELAY_MIN = 20;
constexpr u16 DEBDATA_OFF_DELAY_MAX = 30000;
// Default of the bool PartFilterLatch: off.
constexpr u8 DEBDATA_FALSE = 0;
// Flow-curve defaults; the table gives their units as "E-07" for the constants and "E-03" for the
// exponents.
constexpr double DEBDATA_NOZZLE_CONST_DEFAULT = 2226.51;
constexpr double DEBDATA_NOZZLE_EXP_DEFAULT = 2053.038;
constexpr double DEBDATA_BELL_CONST_DEFAULT = 2789.703;
constexpr double DEBDATA_BELL_EXP_DEFAULT = 1839.091;
constexpr double DEBDATA_PRESS_ZERO_DEFAULT = 0.125;
constexpr double DEBDATA_PRESS_MAX_NOZZLE_DEFAULT = 4.977;
constexpr double DEBDATA_PRESS_MAX_BELL_DEFAULT = 24.88;
constexpr double DEBDATA_PRESS_MAX_DIFF_DEFAULT = 2.49;
constexpr double DEBDATA_FLOW_ZERO_DEFAULT = 30;
constexpr double DEBDATA_FLOW_LOW_DEFAULT = 65;
constexpr double DEBDATA_FLOW_MIN_DEFAULT = 71;
constexpr double DEBDATA_FLOW_MARGINAL_DEFAULT = 76;
constexpr double DEBDATA_FLOW_MAX_DIFF_DEFAULT = 8.5;
constexpr double DEBDATA_FLOW_CHANGE_DEFAULT = 3;
constexpr double DEBDATA_CORRECTION_EXP_DEFAULT = 1125;
// Bounds for the FIXED values: only NozzleFlowConst gets ±50000, and every other FIXED value
// except BlowerOnPostDelay gets ±10000.
constexpr double DEBDATA_LIMIT_50000 = 50000;
constexpr double DEBDATA_LIMIT_MINUS_50000 = -50000;
constexpr double DEBDATA_LIMIT_10000 = 10000;
constexpr double DEBDATA_LIMIT_MINUS_10000 = -10000;
// SiteElevation in metres, signed 16-bit, default 0.
constexpr s16 DEBDATA_ELEVATION_DEFAULT = 0;
constexpr s16 DEBDATA_ELEVATION_MIN = -408;
constexpr s16 DEBDATA_ELEVATION_MAX = 8848;
// Sensor type values 0 to 6; the default 0 also serves as the minimum in both sensor type entries.
constexpr u16 DEBDATA_SENSOR_TYPE_DEFAULT = 0;
constexpr u16 DEBDATA_SENSOR_TYPE_MAX = 6;
// BlowerOnPostDelay in seconds: default 3, range 2 to 10.
constexpr double DEBDATA_ON_DELAY_DEFAULT = 3;
constexpr double DEBDATA_ON_DELAY_MIN = 2;
constexpr double DEBDATA_ON_DELAY_MAX = 10;

// Short name so that each descriptor row fits on one line; every row uses normal access.
constexpr u32 N = PRM_ACCESS_NORMAL;

// clang-format off
constexpr PRM_ParameterDescriptor DEBDATA_PARAMETERS[] = {
    {2501, &DEBDATA_BBRAM, PRM_TYPE_U16, 1, 1, &DEBDATA_OFF_DELAY_DEFAULT, &DEBDATA_OFF_DELAY_MAX, &DEBDATA_OFF_DELAY_MIN, "BlowerOffDelay", "seconds", DEB_NvsCallback, N, 1, nullptr},
    {DEB_PART_FILTER_LATCH_KEY, &DEBDATA_BBRAM, PRM_TYPE_BOOL, 1, 1, &DEBDATA_FALSE, nullptr, nullptr, "PartFilterLatch", "", DEB_NvsCallback, N, 1, nullptr},
    {2503, &DEBDATA_FLASH, PRM_TYPE_FIXED, 1, 1, &DEBDATA_NOZZLE_CONST_DEFAULT, &DEBDATA_LIMIT_50000, &DEBDATA_LIMIT_MINUS_50000, "NozzleFlowConst", "E-07", DEB_NvsCallback, N, 1, nullptr},
    {2504, &DEBDATA_FLASH, PRM_TYPE_FIXED, 1, 1, &DEBDATA_NOZZLE_EXP_DEFAULT, &DEBDATA_LIMIT_10000, &DEBDATA_LIMIT_MINUS_10000, "NozzleFlowExp", "E-03", DEB_NvsCallback, N, 1, nullptr},
    {2505, &DEBDATA_FLASH, PRM_TYPE_FIXED, 1, 1, &DEBDATA_BELL_CONST_DEFAULT, &DEBDATA_LIMIT_10000, &DEBDATA_LIMIT_MINUS_10000, "BellmouthFlowConst", "E-07", DEB_NvsCallback, N, 1, nullptr},
    {2506, &DEBDATA_FLASH, PRM_TYPE_FIXED, 1, 1, &DEBDATA_BELL_EXP_DEFAULT, &DEBDATA_LIMIT_10000, &DEBDATA_LIMIT_MINUS_10000, "BellmouthFlowExp", "E-03", DEB_NvsCallback, N, 1, nullptr},
    {2507, &DEBDATA_FLASH, PRM_TYPE_FIXED, 1, 1, &DEBDATA_PRESS_ZERO_DEFAULT, &DEBDATA_LIMIT_10000, &DEBDATA_LIMIT_MINUS_10000, "PressZero", "kPa", DEB_NvsCallback, N, 1, nullptr},
    {2508, &DEBDATA_FLASH, PRM_TYPE_FIXED, 1, 1, &DEBDATA_PRESS_MAX_NOZZLE_DEFAULT, &DEBDATA_LIMIT_10000, &DEBDATA_LIMIT_MINUS_10000, "PressMaxNozzle", "kPa", DEB_NvsCallback, N, 1, nullptr},
    {2509, &DEBDATA_FLASH, PRM_TYPE_FIXED, 1, 1, &DEBDATA_PRESS_MAX_BELL_DEFAULT, &DEBDATA_LIMIT_10000, &DEBDATA_LIMIT_MINUS_10000, "PressMaxBellmouth", "kPa", DEB_NvsCallback, N, 1, nullptr},
    {2510, &DEBDATA_FLASH, PRM_TYPE_FIXED, 1, 1, &DEBDATA_PRESS_MAX_DIFF_DEFAULT, &DEBDATA_LIMIT_10000, &DEBDATA_LIMIT_MINUS_10000, "PressMaxDiffBell", "kPa", DEB_NvsCallback, N, 1, nullptr},
    {2511, &DEBDATA_FLASH, PRM_TYPE_FIXED, 1, 1, &DEBDATA_FLOW_ZERO_DEFAULT, &DEBDATA_LIMIT_10000, &DEBDATA_LIMIT_MINUS_10000, "FlowZero", "SCMH", DEB_NvsCallback, N, 1, nullptr},
    {2512, &DEBDATA_FLASH, PRM_TYPE_FIXED, 1, 1, &DEBDATA_FLOW_LOW_DEFAULT, &DEBDATA_LIMIT_10000, &DEBDATA_LIMIT_MINUS_10000, "FlowLow", "SCMH", DEB_NvsCallback, N, 1, nullptr},
    {2513, &DEBDATA_FLASH, PRM_TYPE_FIXED, 1, 1, &DEBDATA_FLOW_MIN_DEFAULT, &DEBDATA_LIMIT_10000, &DEBDATA_LIMIT_MINUS_10000, "FlowMin", "SCMH", DEB_NvsCallback, N, 1, nullptr},
    {2514, &DEBDATA_FLASH, PRM_TYPE_FIXED, 1, 1, &DEBDATA_FLOW_MARGINAL_DEFAULT, &DEBDATA_LIMIT_10000, &DEBDATA_LIMIT_MINUS_10000, "FlowMarginal", "SCMH", DEB_NvsCallback, N, 1, nullptr},
    {2515, &DEBDATA_FLASH, PRM_TYPE_FIXED, 1, 1, &DEBDATA_FLOW_MAX_DIFF_DEFAULT, &DEBDATA_LIMIT_10000, &DEBDATA_LIMIT_MINUS_10000, "FlowMaxDiff", "SCMH", DEB_NvsCallback, N, 1, nullptr},
    {2516, &DEBDATA_FLASH, PRM_TYPE_FIXED, 1, 1, &DEBDATA_FLOW_CHANGE_DEFAULT, &DEBDATA_LIMIT_10000, &DEBDATA_LIMIT_MINUS_10000, "FlowChangeRate", "SCMH", DEB_NvsCallback, N, 1, nullptr},
    {2517, &DEBDATA_FLASH, PRM_TYPE_S16, 1, 1, &DEBDATA_ELEVATION_DEFAULT, &DEBDATA_ELEVATION_MAX, &DEBDATA_ELEVATION_MIN, "SiteElevation", "m", DEB_NvsCallback, N, 1, nullptr},
    {2518, &DEBDATA_FLASH, PRM_TYPE_FIXED, 1, 1, &DEBDATA_CORRECTION_EXP_DEFAULT, &DEBDATA_LIMIT_10000, &DEBDATA_LIMIT_MINUS_10000, "PressureCorrectionExp", "", DEB_NvsCallback, N, 1, nullptr},
    {2519, &DEBDATA_FLASH, PRM_TYPE_U16, 1, 1, &DEBDATA_SENSOR_TYPE_DEFAULT, &DEBDATA_SENSOR_TYPE_MAX, &DEBDATA_SENSOR_TYPE_DEFAULT, "NozzleSensorType", "", DEB_NvsCallback, N, 1, nullptr},
    {2520, &DEBDATA_FLASH, PRM_TYPE_U16, 1, 1, &DEBDATA_SENSOR_TYPE_DEFAULT, &DEBDATA_SENSOR_TYPE_MAX, &DEBDATA_SENSOR_TYPE_DEFAULT, "Nozzle2SensorType", "", DEB_NvsCallback, N, 1, nullptr},
    {2521, &DEBDATA_BBRAM, PRM_TYPE_FIXED, 1, 1, &DEBDATA_ON_DELAY_DEFAULT, &DEBDATA_ON_DELAY_MAX, &DEBDATA_ON_DELAY_MIN, "BlowerOnPostDelay", "seconds", DEB_NvsCallback, N, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

// Where each value's copy lives, in the order the values are read at
// start-up; the width is the value's own (PartFilterLatch one byte).
struct DebParameterCopy {
    // Parameter key to look up, both at start-up and in DEB_NvsCallback.
    u16 key;
    // Byte offset of the copy inside DEBDATA_Parameters, from offsetof.
    std::size_t offset;
    // Byte count that both PRM_ParameterGet and the memcpy in DEB_NvsCallback move; it comes from
    // sizeof of the field.
    u16 size;
};

// Builds one entry from a DebParameters field name, so offset and width always follow the field's
// declaration; retyping a field needs no change here.
#define DEBDATA_COPY(key, field)                                                                   \
    { key, offsetof(DebParameters, field), sizeof DebParameters::field }

// clang-format off
constexpr DebParameterCopy DEBDATA_COPIES[] = {
    DEBDATA_COPY(2501, BlowerOffDelay),
    DEBDATA_COPY(2502, PartFilterLatch),
    DEBDATA_COPY(2503, NozzleFlowConst),
    DEBDATA_COPY(2504, NozzleFlowExp),
    DEBDATA_COPY(2505, BellmouthFlowConst),
    DEBDATA_COPY(2506, BellmouthFlowExp),
    DEBDATA_COPY(2517, SiteElevation),
    DEBDATA_COPY(2507, PressZero),
    DEBDATA_COPY(2508, PressMaxNozzle),
    DEBDATA_COPY(2509, PressMaxBellmouth),
    DEBDATA_COPY(2510, PressMaxDiffBell),
    DEBDATA_COPY(2511, FlowZero),
    DEBDATA_COPY(2512, FlowLow),
    DEBDATA_COPY(2513, FlowMin),
    DEBDATA_COPY(2514, FlowMarginal),
    DEBDATA_COPY(2515, FlowMaxDiff),
    DEBDATA_COPY(2516, FlowChangeRate),
    DEBDATA_COPY(2518, PressureCorrectionExp),
    DEBDATA_COPY(2519, NozzleSensorType),
    DEBDATA_COPY(2520, Nozzle2SensorType),
    DEBDATA_COPY(2521, BlowerOnPostDelay),
};
// clang-format on

#undef DEBDATA_COPY

// Converts to a byte pointer first so that offset counts bytes; the caller writes exactly
// copy.size bytes there.
u8* DEBDATA_CopyAddress(const DebParameterCopy& copy) {
    return reinterpret_cast<u8*>(&DEBDATA_Parameters) + copy.offset;
}

} // namespace

// Must run before DEB_ParametersRead, which reads these keys; DEB_Initialize calls them in that
// order.
u16 DEB_ParametersRegister() {
    return PRM_RegisterTable(DEBDATA_GROUP, "debris", DEBDATA_PARAMETERS);
}

// Reads each key into its copy in DEBDATA_COPIES order and stops at the first nonzero status.
// Copies after a failing key keep their zero initialisation, for example SiteElevation stays 0 if
// key 2506 fails.
u16 DEB_ParametersRead() {
    for (const DebParameterCopy& copy : DEBDATA_COPIES) {
        const u16 status = PRM_ParameterGet(copy.key, DEBDATA_CopyAddress(copy), copy.size);
        if (status != 0)
            return status;
    }
    return 0;
}

// Every descriptor names this callback. It scans the copy table linearly for `key` and copies the
// field's width from `value`. The unnamed size, index and flag arguments are ignored.
u16 DEB_NvsCallback(u16 key, void* value, u16, u16, u16, u32) {
    for (const DebParameterCopy& copy : DEBDATA_COPIES) {
        if (copy.key == key) {
            std::memcpy(DEBDATA_CopyAddress(copy), value, copy.size);
            return 0;
        }
    }
    // Reached only when `key` has no entry in DEBDATA_COPIES; it is reported as a fatal software
    // error and the error code is returned.
    ERR_ErrorReport(DEB_ERR_SOFTWARE, ERR_CAT_FATAL, "NVS Callback failed");
    return DEB_ERR_SOFTWARE;
}

// Writes one byte, 0 or 1, for the bool latch parameter.
u16 DEB_PartFilterLatchSet(bool on) {
    const u8 value = on ? 1 : 0;
    return PRM_ParameterSet(DEB_PART_FILTER_LATCH_KEY, &value, sizeof value);
}
