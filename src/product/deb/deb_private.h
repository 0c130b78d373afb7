// DEB's shared state and the services its source files offer each other:
// the task's state record, the option table, the parameter copies, the
// blower and the timers (deb_task/deb_blower), the pressure sensors
// (deb_sensor), the chemical filter (deb_filter), the collection options
// (deb_options) and the console (deb_console).
#pragma once

#include "board/ios/ios.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "host/types.h"
#include "product/deb/deb.h"

inline constexpr u16 DEB_SUBSYSTEM_ID = 100;

// Verbose lines of DEB.
inline constexpr VbsMsgId DEB_CUSTOMER = VBS_CUSTOMER | DEB_SUBSYSTEM_ID;
inline constexpr VbsMsgId DEB_SERVICE = VBS_SERVICE | DEB_SUBSYSTEM_ID;
inline constexpr VbsMsgId DEB_EXPERT = VBS_EXPERT | DEB_SUBSYSTEM_ID;
inline constexpr VbsMsgId DEB_DEBUG = VBS_DEBUG | DEB_SUBSYSTEM_ID;

// ---- Error codes of group 100 -------------------------------------------------------------------

inline constexpr u16 DEB_ERR_SOFTWARE = 43001; // always with a text argument
inline constexpr u16 DEB_ERR_POC_NOT_ENABLED = 43002;
inline constexpr u16 DEB_ERR_PACC_NOT_ENABLED = 43003;
inline constexpr u16 DEB_ERR_AIR_JET_OFF = 43004;
inline constexpr u16 DEB_ERR_BLOWER_OFF = 43005;
inline constexpr u16 DEB_ERR_FLOW_LOW = 43006;
inline constexpr u16 DEB_ERR_CABINET_POWER = 43007;
inline constexpr u16 DEB_ERR_LID = 43008;
inline constexpr u16 DEB_ERR_FILTER_ALMOST_FULL = 43009;
inline constexpr u16 DEB_ERR_FILTER_FULL = 43010;
inline constexpr u16 DEB_ERR_NOZZLE_BLOCKED = 43011;
inline constexpr u16 DEB_ERR_HOSE_DISCONNECTED = 43012;
inline constexpr u16 DEB_ERR_CABINET_SENSORS = 43013;
inline constexpr u16 DEB_ERR_NO_FLOW = 43014;
inline constexpr u16 DEB_ERR_PARTIAL_BLOCKAGE_WARNING = 43015;
inline constexpr u16 DEB_ERR_PARTIAL_BLOCKAGE = 43016;
inline constexpr u16 DEB_ERR_EMISSIONS = 43017;
inline constexpr u16 DEB_ERR_CHEMICAL_FILTER_ABSENT = 43018;
inline constexpr u16 DEB_ERR_CHEMICAL_ALMOST_EXPIRED = 43019;
inline constexpr u16 DEB_ERR_CHEMICAL_EXPIRED = 43020;
inline constexpr u16 DEB_ERR_CHEMICAL_CORRUPT = 43021;
inline constexpr u16 DEB_ERR_CHEMICAL_NO_ANSWER = 43022;
inline constexpr u16 DEB_ERR_USAGE_NEGATIVE = 43023;
inline constexpr u16 DEB_ERR_CALIBRATION = 43024; // with the sensor's name
inline constexpr u16 DEB_ERR_CHEMICAL_SETUP = 43025;
inline constexpr u16 DEB_ERR_SENSOR_TIMEOUT = 43026;
inline constexpr u16 DEB_ERR_NO_OPTIONS = 43027;
inline constexpr u16 DEB_ERR_NOZZLE_SENSOR = 43028;
inline constexpr u16 DEB_ERR_TWO_PACC = 43029;
inline constexpr u16 DEB_ERR_IN_ERROR = 43030;
inline constexpr u16 DEB_ERR_FILTER_UNSUITABLE = 43031;

// 43001 with its text as a parameterized error (the handle is returned).
u16 DEB_SoftwareError(const char* text);
// Registers the error list of group 100.
u16 DEB_ErrorListRegister();

// ---- The task's state
// -----------------------------------------------------------------------------

inline constexpr u32 DEB_TASK_IDLE = 0;
inline constexpr u32 DEB_TASK_INITIALIZING = 1;
inline constexpr u32 DEB_TASK_RUNNING = 2;
inline constexpr u32 DEB_TASK_ERROR = 3;

struct DebGlobals {
    u32 CurrentOption;
    u16 MonitorErrorCode;
    u32 DebrisTaskStatus;
    u32 MainScanImageSizePixels;
    u16 ImageDPIMainScan;
    u32 SubScanImageSizePixels;
    u16 ImageDPISubScan;
    u16 PlotPercentageComplete;
    s32 EmissionsIntensity; // thousandths
    u32 PlottedArea;        // 0.0001 square metre, 0 none
};
extern DebGlobals DEBDATA_Globals;

// One row of the option table; the table ends with a row whose mask is 0.
struct DEB_OptionEntry {
    u32 mask;
    const char* name;
    u16* init_status;
    u16 (*init)();
    u16 (*start)();
    u16 (*stop)();
    u16 (*monitor)();
    u16 (*show)();
};
extern DEB_OptionEntry DEB_OptionTable[];

// Hardware and run flags.
extern bool DEBDATA_UDRCBaseHardwareAvailable;   // option 272 (cleared when 276 is set)
extern bool DEBDATA_UDRCPORTEKHardwareAvailable; // option 276
extern bool DEBDATA_SecondHeadPresent;           // option 277
extern bool DEBDATA_RunningNTSimulator;          // sensors simulated, checks skipped
extern bool DEBDATA_POCNozzleAvailable;
extern bool DEBDATA_Nozzle2Available;
// The option the last failing monitor stopped, kept with its error so that
// the status display still names it.
extern u32 DEBDATA_MonitorStoppedOptions;

// Request codes of "DEBCMDQ".
inline constexpr u16 DEB_CMD_OPTIONS_ON = 10001;
inline constexpr u16 DEB_CMD_OPTIONS_OFF = 10002;
inline constexpr u16 DEB_CMD_PIXEL_COUNTING_OFF = 10003;
// The request queue and the task "DEBTSK  " that serves it.
extern NU_QUEUE DEBDATA_CommandQueue;
void DEB_Task(UNSIGNED argc, VOID* argv);

// ---- Parameters (group 25 "debris"), DEB's copies ---------------------------------------------

struct DebParameters {
    u16 BlowerOffDelay; // seconds
    u8 PartFilterLatch;
    s32 NozzleFlowConst; // fixed point: thousandths
    s32 NozzleFlowExp;
    s32 BellmouthFlowConst;
    s32 BellmouthFlowExp;
    s32 PressZero; // Pa
    s32 PressMaxNozzle;
    s32 PressMaxBellmouth;
    s32 PressMaxDiffBell;
    s32 FlowZero; // SCMH x 1000
    s32 FlowLow;
    s32 FlowMin;
    s32 FlowMarginal;
    s32 FlowMaxDiff;
    s32 FlowChangeRate;
    s16 SiteElevation; // m
    s32 PressureCorrectionExp;
    u16 NozzleSensorType;
    u16 Nozzle2SensorType;
    s32 BlowerOnPostDelay; // milliseconds
};
extern DebParameters DEBDATA_Parameters;

inline constexpr u16 DEB_PART_FILTER_LATCH_KEY = 2502;
// Stores PartFilterLatch (with its change message); the copy follows
// through the change callback.
u16 DEB_PartFilterLatchSet(bool on);
// Registers group 25 and reads every value into DEB's copies.
u16 DEB_ParametersRegister();
u16 DEB_ParametersRead();
// The group's change callback: keeps DEB's copy of a changed value.
u16 DEB_NvsCallback(u16 key, void* value, u16 element_size, u16 copy, u16 element, u32 requester);

// ---- Blower, timers and prompts (deb_blower.cpp) ----------------------------------------------

// Timer ids; the objects live in DEBDATA_Timers[id].
inline constexpr u16 DEB_TIMER_BLOWER = 0;  // "DEBBLWR"
inline constexpr u16 DEB_TIMER_NOZZLE = 1;  // "DEBNOZS"
inline constexpr u16 DEB_TIMER_NOZZLE2 = 2; // "DEBNOZ2"
inline constexpr u16 DEB_TIMER_CABINET = 3; // "DEBBELLS"
inline constexpr u16 DEB_TIMER_UTILITY = 4; // "DEBUTL"
inline constexpr u16 DEB_TIMER_TIMEOUT = 5; // "DEBTO"
extern NU_TIMER DEBDATA_Timers[6];

u16 DEB_BlowerSetup();
u16 DEB_BlowerStateGet(bool* on);
u16 DEB_BlowerOn();
u16 DEB_BlowerOff();
// Cancels a pending delayed blower-off ("DEBBLWR").
void DEB_BlowerOffDelayCancel();
// The stop's blower-off: after BlowerOffDelay seconds, or at once.
void DEB_BlowerOffDelayed();
// Switches the blower on and waits BlowerOnPostDelay for the pressure.
u16 DEB_BlowerOnAndSettle();
// True once the blower has been off for the full re-arm period.
bool DEB_BlowerOffLongGet();
// Restarts the six-hour refresh ("DEBUTL") for a fresh period.
void DEB_UtilityTimerRestart();

// The "DEBTO" time-out flag.
void DEB_TimeoutStart(u32 milliseconds);
void DEB_TimeoutStop();
bool DEB_TimeoutExpiredGet();

// Posts the operator prompt for a warning when "PmptSema" is free.
u16 DEB_OperatorPromptPost(u16 code);
// Takes "PmptSema" without waiting; true when taken.
bool DEB_PromptTokenTake();
// Start-up: the six timers (in the order "DEBNOZS", "DEBNOZ2", "DEBBELLS",
// "DEBBLWR", "DEBUTL", "DEBTO"), then "PmptSema".
void DEB_TimersCreate();
void DEB_PromptSemaphoreCreate();

// ---- Pressure sensors (deb_sensor.cpp) --------------------------------------------------------

inline constexpr u32 DEB_UNITS_KPA = 0;
inline constexpr u32 DEB_UNITS_INH2O = 4;
inline constexpr u32 DEB_OUTPUT_VOLTS = 0;
inline constexpr u32 DEB_OUTPUT_MILLIAMPS = 1;

struct DEB_SensorType {
    const char* name;
    double pressure_min;
    double pressure_max;
    double output_min;
    double output_max;
    u32 units;
    u32 output;
};
inline constexpr u16 DEB_SENSOR_TYPES = 7;
extern const DEB_SensorType DEB_SensorTypes[DEB_SENSOR_TYPES];

inline constexpr double DEB_INH2O_PER_KPA = 4.018646;
inline constexpr double DEB_SCFM_PER_SCMH = 0.588578;
inline constexpr double DEB_FILTER_WARNING_FRACTION = 0.9;

struct DEB_SensorRecord {
    char name[16];
    IosPointHandle group;
    u16 Offset;
    u16 AnalogValue;
    u16 AnalogSimulationValue;
    NU_SEMAPHORE semaphore; // the calibration token
    const DEB_SensorType* Sensor;
};
extern DEB_SensorRecord DEBDATA_Nozzle;
extern DEB_SensorRecord DEBDATA_Nozzle2;
extern DEB_SensorRecord DEBDATA_Bellmouth;
extern DEB_SensorRecord DEBDATA_Differential;
extern double DEBDATA_SitePressure; // kPa

void DEB_SensorRecordInit(DEB_SensorRecord* record, const char* semaphore_name);
u16 DEB_NozzleSensorSetup();
u16 DEB_Nozzle2SensorSetup();
u16 DEB_BellmouthSensorSetup();
u16 DEB_DifferentialSensorSetup();
u16 DEB_SensorRawRead(DEB_SensorRecord* record, u16* raw);
u16 DEB_BellmouthRawRead(u16* raw);
u16 DEB_DifferentialRawRead(u16* raw);
u16 DEB_SensorPressureGet(DEB_SensorRecord* record, s32* pascal);
u16 DEB_BellmouthPressureGet(s32* pascal);
u16 DEB_DifferentialPressureGet(s32* pascal);
u16 DEB_NozzleFlowGet(DEB_SensorRecord* record, s32* flow);
u16 DEB_CabinetFlowGet(s32* flow);
u16 ConvertSensorTokPa(const DEB_SensorType* sensor, IosPointHandle group, u16 raw, u16 offset,
                       s32* pascal);
u16 DEB_SensorCalibrate(DEB_SensorRecord* record);
void DEB_SitePressureCompute();

void DEB_NozzleHoldStart();
void DEB_NozzleHoldStop();
void DEB_Nozzle2HoldStart();
void DEB_Nozzle2HoldStop();
void DEB_CabinetHoldStart();
void DEB_CabinetHoldStop();
bool DEB_NozzleStableGet();
bool DEB_Nozzle2StableGet();
bool DEB_CabinetStableGet();
// Expiry routines of "DEBNOZS", "DEBNOZ2" and "DEBBELLS".
void DEB_NozzleTimerExpired(UNSIGNED id);
void DEB_Nozzle2TimerExpired(UNSIGNED id);
void DEB_CabinetTimerExpired(UNSIGNED id);

// ---- Chemical filter (deb_filter.cpp) ---------------------------------------------------------

inline constexpr u8 DEB_FILTER_UNKNOWN = 0;
inline constexpr u8 DEB_FILTER_OFFSET = 1;
inline constexpr u8 DEB_FILTER_FLEXO = 2;
extern u8 DEBDATA_ChemicalFilterType;

u16 DEB_IbuttonFilterSetup();
u16 DEB_FilterUsageRead(s32* usage);
u16 DEB_FilterMaxUsageRead(s32* maximum);
u16 DEB_FilterUsageWrite(s32 usage);
u16 DEBUTIL_CalculateFilterUsage(s32* usage);
// PACC start: 43020 refuses; 43019 is reported (with a prompt) and passes.
u16 DEB_FilterStartCheck();
// PACC stop: adds the last plot's usage (43023 when it is negative).
u16 DEB_FilterUsageUpdate();

// ---- Collection options (deb_options.cpp) -----------------------------------------------------

u16 DEB_PocInit();
u16 DEB_PocStart();
u16 DEB_PocStop();
u16 DEB_PocMonitor();
u16 DEB_PocShow();
u16 DEB_PocNozzleCheck(DEB_SensorRecord* record);
u16 DEB_OffsetPaccInit();
u16 DEB_FlexoPaccInit();
u16 DEB_PaccStart();
u16 DEB_PaccStop();
u16 DEB_PaccMonitor();
u16 DEB_PaccShow();
// The nozzle check's decision for a pressure (Pa) and a flow (SCMH x 1000).
u16 DEB_PocFlowCheck(s32 pascal, s32 flow);
// What the PACC monitor reads: pressures in Pa, flows in SCMH x 1000.
struct DEB_PaccReadings {
    s32 nozzle;
    s32 nozzle_flow;
    s32 bellmouth;
    s32 differential;
    s32 cabinet_flow;
};
// The five readings in the monitor's order; the first failure is returned.
u16 DEB_PaccReadingsGet(DEB_PaccReadings* readings);
// The PACC monitor's decision once the flows have settled.
u16 DEB_PaccFlowCheck(const DEB_PaccReadings& readings);
// The chemical filter's kind, usage and maximum (in_udrc: the status
// display's wording, indented); the result is the maximum read's status.
u16 DEB_FilterShow(bool in_udrc);

// ---- Console (deb_console.cpp) ----------------------------------------------------------------

void DEB_MopRegister();
