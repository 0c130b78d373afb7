// Carriage start-up: the queues, timer and task, the registry record, the
// error list, the parameters, the limit sensors, the console and the aborts.

#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "plot/crg/crg_private.h"

// The one carriage state that all carriage files share. As a global it starts zeroed, so
// initialized, simulation, selftest and the abort codes read 0 until set.
CrgCarriage g_crg;

namespace {

// Registered with the product registry. The major and minor numbers come from the header's
// CRG_MAJOR and CRG_MINOR.
constexpr SubsystemInfo CRGINIT_INFO = {
    "CRG", CRG_SUBSYSTEM_ID, "12-Mar-2004 Carriage Control (CTP)", CRG_MAJOR, CRG_MINOR, 0,
};

// Every carriage error in the list below is registered in the fatal category.
constexpr u16 C = ERR_CAT_FATAL;

// The list ends at the all-zero entry. The entries whose text has %s, %d or %y are the
// parameterized codes.
constexpr ErrorListEntry CRGINIT_ERRORS[] = {
    {CRG_SOFTWARE_ERROR, "software error", C},
    {CRG_TIMED_OUT, "Operation timed out", C},
    {CRG_RESERVED, "Carriage is reserved, command ignored", C},
    {CRG_PREEMPTED, "The current command has been preempted", C},
    {CRG_HARDWARE_FAULT, "Carriage Hardware Fault: %s", C},
    {CRG_VELOCITY_TOO_HIGH, "Requested velocity too high, recommended max = %d mm/sec", C},
    {CRG_ACCEL_RANGE, "Accel requires Ispeed, Mspeed or velocity in range +/- %y mm/s", C},
    {CRG_TRAVEL_LIMIT, "Carriage travel limit (%s) unexpectedly hit", C},
    {CRG_PLOT_ABORTED, "Carriage has aborted plotting", C},
    {CRG_UNREACHABLE, "Carriage can not reach requested position", C},
    {CRG_AMPLIFIER_FAULT, "Carriage Amplifier fault: %s", C},
    {CRG_INITIALIZING, "Carriage currently initializing", C},
    {CRG_NOT_INITIALIZED, "Carriage not initialized", C},
    {0, nullptr, 0},
};

// Each queue holds ten entries. The timer runs CRG_ProgTimer with period 4, and the task runs
// CRG_Task on a 3000-byte stack at priority 100.
constexpr ServerLayout CRGINIT_SERVER = {
    .cmd_queue = "CRGCMDQ",
    .hp_queue = "CRGHPCQ",
    .queue_entries = 10,
    .timer = "CRG_PROG",
    .timer_routine = CRG_ProgTimer,
    .timer_period = 4,
    .task = "CRGTSK  ",
    .task_entry = CRG_Task,
    .stack_bytes = 3000,
    .priority = 100,
    .stack_failure = "Allocate memory FAILURE Task stack - CRG TASK",
};

// A failure of the carriage's own set-up stops the firmware.
void CRGINIT_Check(u16 status, u32 line) {
    // Each call site passes __LINE__, so the boot-restart report points at the step that failed.
    if (status != 0)
        ERR_FatalErrorAt(status, ERR_RESTART_BOOT, "Carriage initialization Failed", "Src\\CRGINIT",
                         line);
}

} // namespace

void CRG_Initialize() {
    // The rate is set before the server, its timer and its task are created.
    g_crg.rate = CRG_RATE_SELFTEST;
    MSV_ServerCreate(&g_crg.server, &CRGINIT_SERVER);

    CRGINIT_Check(PRD_SubsystemInfoRegister(&CRGINIT_INFO), __LINE__);
    CRGINIT_Check(ERR_ErrorListAdd(CRG_SUBSYSTEM_ID, "CRG", CRGINIT_ERRORS), __LINE__);
    // Group 30 is registered before it is loaded.
    CRGINIT_Check(CRG_ParametersRegister(), __LINE__);
    CRGINIT_Check(CRG_ParametersLoad(), __LINE__);
    // The two sensor handles are kept in g_crg, where the status command reads the limits
    // directly.
    CRGINIT_Check(IOS_PointHandleGet("CAR_SensorHomeSide", &g_crg.home, false), __LINE__);
    CRGINIT_Check(IOS_PointHandleGet("CAR_SensorAwaySide", &g_crg.away, false), __LINE__);

    // The console branch and the abort registrations come last, after the parameters and sensors
    // they rely on.
    CRGMOP_Initialize();
    CRGAPI_AbortsRegister();
}
