// Product utilities: the start-up steps, the option flags and the presence
// predicates, points by name, the PRD timers and the change callback of the
// product's parameters.

#include <cstring>

#include "board/ios/ios.h"
#include "board/sif/sif.h"
#include "framework/err/err.h"
#include "framework/prm/prm.h"
#include "framework/sst/sst.h"
#include "framework/sta/sta.h"
#include "framework/vbs/vbs.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

// Timer ids at or above this count are ignored by start, stop and the expired query, and the
// callback only marks ids below it.
constexpr u16 PRDCTPUTIL_TIMERS = 3;

// The PDE board, whose answer tells that the machine's boards are there.
constexpr u16 PRDCTPUTIL_PDE_BOARD = 0x10;
constexpr u16 PRDCTPUTIL_PDE_REGISTER = 0;
constexpr u16 PRDCTPUTIL_PDE_BYTES = 2;
// The trailing spaces are part of the name: PRDCTPUTIL_TaskFind compares with strcmp, so this must
// match the task's name character for character.
constexpr char PRDCTPUTIL_SCANNER_TASK[] = "IOSTSK  ";
// Priority 0 is the highest Nucleus priority, so the scanner runs ahead of the other tasks while
// the start-up outputs come on.
constexpr OPTION PRDCTPUTIL_SCANNER_STARTUP_PRIORITY = 0;

// Power-on time, and the status scan's release after start-up.
constexpr u32 PRDCTPUTIL_POWER_ON_TIMER = 13;
constexpr UNSIGNED PRDCTPUTIL_SCAN_RELEASE_ID = 1;
// The release timer is created with a reschedule of 0, so it fires once, 400 ticks after
// PRDCTPUTIL_StartupComplete.
constexpr UNSIGNED PRDCTPUTIL_SCAN_RELEASE_TICKS = 400;

// The option flags, read once at start-up.
struct PrdctpOptionFlag {
    u16 key;
    // Filled by PRD_OptionGet in PRDCTPUTIL_OptionFlagsRead; it stays 0 until then, so every flag
    // reads as absent before that call.
    u8 set;
};
// clang-format off
PrdctpOptionFlag g_option_flags[] = {
    {PRD_OPT_LARGE_DRUM, 0},
    {PRD_OPT_EDGE_DETECT, 0},
    {PRD_OPT_AUTOLOADER, 0},
    {PRD_OPT_MCU, 0},
    {PRD_OPT_SCU, 0},
    {PRD_OPT_FRONT_SCU, 0},
    {PRD_OPT_CHILLER, 0},
    {PRD_OPT_101_DEGREE_LOAD, 0},
    {PRD_OPT_ZSTAGE, 0},
    {PRD_OPT_MCU_BYPASS, 0},
};
// clang-format on

struct PrdctpStartup {
    u8 delays = 1;               // the steps wait between them
    NU_TASK* scanner = nullptr;  // the I/O scanner's task, found by name
    // Restored in PRDCTPUTIL_StartupComplete only when delays is still 1 and the scanner was
    // found.
    OPTION scanner_priority = 0; // its priority before step 2
    NU_TIMER scan_release;       // "PRDSTTMR"
};
PrdctpStartup g_startup;

// The product's statistics.
constexpr const char* PRDCTPUTIL_SENSOR_TYPES[] = {"Average", "Minimum", "Maximum", nullptr};
constexpr const char* PRDCTPUTIL_TIME_TYPES[] = {"Time", nullptr};
constexpr const char* PRDCTPUTIL_COUNT_TYPES[] = {"Count", nullptr};
constexpr const char* PRDCTPUTIL_NAME_TYPES[] = {"String", nullptr};
constexpr u16 PRDCTPUTIL_SENSOR_SAMPLES = 60;    // one summary a minute
constexpr u16 PRDCTPUTIL_POWER_ON_PERIOD = 3600; // seconds between reports

// clang-format off
constexpr StaStatisticDef PRDCTPUTIL_STATISTICS[] = {
    {20, STA_ASENS, nullptr, "Ball screw temperature", PRDCTPUTIL_SENSOR_SAMPLES, "AI_BallScrewTemp", PRDCTPUTIL_SENSOR_TYPES},
    {21, STA_ASENS, nullptr, "Frame temperature", PRDCTPUTIL_SENSOR_SAMPLES, "AI_EngineTemp", PRDCTPUTIL_SENSOR_TYPES},
    {22, STA_ASENS, nullptr, "Carriage amplifier temperature", PRDCTPUTIL_SENSOR_SAMPLES, "AI_CarriageAmpTemp", PRDCTPUTIL_SENSOR_TYPES},
    {23, STA_ASENS, nullptr, "Main board temperature", PRDCTPUTIL_SENSOR_SAMPLES, "AI_MainBoardTemp", PRDCTPUTIL_SENSOR_TYPES},
    {24, STA_ASENS, nullptr, "System air pressure", PRDCTPUTIL_SENSOR_SAMPLES, "AI_SystemPressure", PRDCTPUTIL_SENSOR_TYPES},
    {PRDCTPUTIL_POWER_ON_TIMER, STA_TIME, nullptr, "Power on time total", PRDCTPUTIL_POWER_ON_PERIOD, nullptr, PRDCTPUTIL_TIME_TYPES},
    {71, STA_COUNT, nullptr, "Mechanical override switch on", 0, nullptr, PRDCTPUTIL_COUNT_TYPES},
    {72, STA_COUNT, nullptr, "Mechanical override switch off", 0, nullptr, PRDCTPUTIL_COUNT_TYPES},
    {600, STA_TEXT, nullptr, "I/O bit bypassed", 0, nullptr, PRDCTPUTIL_NAME_TYPES},
    {601, STA_TEXT, nullptr, "I/O bit un-bypassed", 0, nullptr, PRDCTPUTIL_NAME_TYPES},
    {0, STA_END, nullptr, nullptr, 0, nullptr, nullptr},
};
// clang-format on

bool PRDCTPUTIL_OptionFlagGet(u16 key) {
    // A linear search of the cached table; a key that is not in the table reads as false rather
    // than failing.
    for (const PrdctpOptionFlag& flag : g_option_flags) {
        if (flag.key == key)
            return flag.set != 0;
    }
    return false;
}

// The kernel task of that name, or none.
NU_TASK* PRDCTPUTIL_TaskFind(const char* name) {
    // Only the first 128 tasks the kernel reports are searched; NU_Task_Pointers returns how many
    // it filled in.
    NU_TASK* tasks[128];
    const UNSIGNED count = NU_Task_Pointers(tasks, sizeof tasks / sizeof tasks[0]);
    for (UNSIGNED i = 0; i < count; ++i) {
        // The buffer is zeroed and one longer than the longest kernel name, so strcmp always finds
        // a terminator.
        CHAR task_name[NU_MAX_NAME + 1] = {};
        // A task whose information cannot be read is skipped rather than ending the search.
        if (NU_Task_Information(tasks[i], task_name, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr) == NU_SUCCESS &&
            std::strcmp(task_name, name) == 0)
            return tasks[i];
    }
    return nullptr;
}

// "PRDSTTMR": the status scan starts evaluating the groups.
void PRDCTPUTIL_ScanReleaseExpire(UNSIGNED) {
    SST_ScanRelease();
}

} // namespace

// ---- Start-up steps -----------------------------------------------------------------------------

// Without an answer from the PDE board the steps run without their waits and
// the scanner keeps its priority.
void PRDCTPUTIL_StartupIosTaskFind() {
    u8 reply[PRDCTPUTIL_PDE_BYTES] = {};
    SconMessage message{PRDCTPUTIL_PDE_BOARD, PRDCTPUTIL_PDE_REGISTER, PRDCTPUTIL_PDE_BYTES, reply};
    // A failed read clears delays and returns before the task search, so scanner stays null and
    // the later priority steps do nothing.
    if (SIF_RegisterRead(&message) != 0) {
        g_startup.delays = 0;
        return;
    }
    g_startup.scanner = PRDCTPUTIL_TaskFind(PRDCTPUTIL_SCANNER_TASK);
}

// The scanner runs first while the outputs come on, so that they are
// written out at once.
void PRDCTPUTIL_StartupOutputsEnable() {
    PRDCTPUTIL_OutputOn("SAF_LoopEnable");
    PRDCTPUTIL_OutputOn("MSAF_LoopEnable");
    PRDCTPUTIL_OutputOn("P_PumpRelayK1");
    PRDCTPUTIL_OutputOn("SY_FansPower");
    PRDCTPUTIL_OutputOn("DA_FanDrive");
    if (PRDCTPUTIL_OptionFlagGet(PRD_OPT_AUTOLOADER)) {
        PRDCTPUTIL_OutputOn("PL_SlipsheetPowerDrive");
        PRDCTPUTIL_OutputOn("LT_SSUndersidePowerDrive");
    }
    PRDCTPUTIL_OutputOn("MCU_MP");
    // NU_Change_Priority returns the old priority, which is kept so PRDCTPUTIL_StartupComplete can
    // put it back.
    if (g_startup.scanner != nullptr)
        g_startup.scanner_priority =
            NU_Change_Priority(g_startup.scanner, PRDCTPUTIL_SCANNER_STARTUP_PRIORITY);
}

// The hood lock comes on only if the rear hood already reads closed; then the simulation word is
// applied.
void PRDCTPUTIL_StartupSimulationApply() {
    if (PRDCTPUTIL_PointRead("SAF_PanelRearHoodClosed"))
        PRDCTPUTIL_OutputOn("SAF_HoodLock");
    PRDCTPUTIL_SimulationApply(PRDCTPUTIL_SimulationWordGet());
}

// The power task starts its work once start-up is complete; the status scan
// starts 400 ticks later.
void PRDCTPUTIL_StartupComplete() {
    // This undoes the raise made in PRDCTPUTIL_StartupOutputsEnable, so both must run in that
    // order.
    if (g_startup.delays != 0 && g_startup.scanner != nullptr)
        NU_Change_Priority(g_startup.scanner, g_startup.scanner_priority);
    // A table the statistics component refuses is fatal with a boot restart, since the counters
    // used elsewhere depend on it.
    const u16 registered = STA_StatisticsRegister(PRDCTPUTIL_STATISTICS);
    if (registered != 0)
        ERR_FatalError(registered, ERR_RESTART_BOOT, "Cannot register statistics events");
    // Id 13 is the "Power on time total" entry of the table just registered, so it can only start
    // after registration.
    STA_TimerStart(PRDCTPUTIL_POWER_ON_TIMER);
    // The done mark is set before the release timer exists, so the status scan is released 400
    // ticks after start-up is flagged complete.
    g_prdctp.startup_done = 1;
    const STATUS status = NU_Create_Timer(&g_startup.scan_release, "PRDSTTMR",
                                          PRDCTPUTIL_ScanReleaseExpire, PRDCTPUTIL_SCAN_RELEASE_ID,
                                          PRDCTPUTIL_SCAN_RELEASE_TICKS, 0, NU_ENABLE_TIMER);
    if (status != NU_SUCCESS)
        ERR_FatalError(status, ERR_RESTART_BOOT, "Cannot create SST delay timer");
}

bool PRDCTPUTIL_StartupDelaysEnabledGet() {
    return g_startup.delays != 0;
}

void PRDCTPUTIL_OutputOn(const char* name) {
    IosPointHandle handle{};
    IOS_PointHandleGet(name, &handle, true);
    IOS_OutputWrite(handle, true);
}

// ---- Option flags and presence predicates -------------------------------------------------------

void PRDCTPUTIL_OptionFlagsRead() {
    // Each option is read in turn; the first one that cannot be read is fatal with a boot restart.
    for (PrdctpOptionFlag& flag : g_option_flags) {
        const u16 status = PRD_OptionGet(flag.key, &flag.set);
        if (status != 0)
            ERR_FatalError(status, ERR_RESTART_BOOT, "Cannot read product option");
    }
}

bool PRDCTPUTIL_UdrclPresentGet() {
    // The debris option is not in the cached table, so it goes through PRDCTPUTIL_OptionOn instead
    // of PRDCTPUTIL_OptionFlagGet.
    return PRDCTPUTIL_OptionOn(PRD_OPT_DEBRIS_UDRCL);
}

bool PRDCTPUTIL_AutoloaderPresentGet() {
    return PRDCTPUTIL_OptionFlagGet(PRD_OPT_AUTOLOADER);
}

bool PRDCTPUTIL_McuPowerBoardPresentGet() {
    // Present only when the MCU option is set and the detect sensor reads off; an unknown point
    // name also reads off.
    return PRDCTPUTIL_OptionFlagGet(PRD_OPT_MCU) && !PRDCTPUTIL_PointRead("MBP_SensorDetected");
}

bool PRDCTPUTIL_AutoloaderBoardPresentGet() {
    // Any one of the MCU, SCU or Z stage options means the autoloader board is there.
    return PRDCTPUTIL_OptionFlagGet(PRD_OPT_MCU) || PRDCTPUTIL_OptionFlagGet(PRD_OPT_SCU) ||
           PRDCTPUTIL_OptionFlagGet(PRD_OPT_ZSTAGE);
}

// ---- Points by name -----------------------------------------------------------------------------

bool PRDCTPUTIL_PointRead(const char* name) {
    IosPointHandle handle{};
    // A name that does not resolve to a handle reads as false instead of reporting an error.
    return IOS_PointHandleGet(name, &handle, false) == 0 && IOS_PointRead(handle);
}

void PRDCTPUTIL_PointWrite(const char* name, bool on) {
    IosPointHandle handle{};
    // An unknown name is skipped silently, so a misspelt point leaves the output unchanged.
    if (IOS_PointHandleGet(name, &handle, false) == 0)
        IOS_OutputWrite(handle, on);
}

bool PRDCTPUTIL_PointBypassGet(const char* name) {
    IosPointHandle handle{};
    return IOS_PointHandleGet(name, &handle, false) == 0 && IOS_PointBypassGet(handle);
}

// ---- PRD timers ---------------------------------------------------------------------------------

void PRDCTPUTIL_TimerStart(u16 timer, u32 ticks) {
    if (timer >= PRDCTPUTIL_TIMERS)
        return;
    // The timer is disabled before expired is cleared and the timer reset, so an expiry of the
    // previous run cannot mark the new one.
    PRDCTPCORE_KernelCheck(NU_Control_Timer(&g_prdctp.timers[timer], NU_DISABLE_TIMER));
    g_prdctp.expired[timer] = 0;
    // A reschedule of 0 makes each start one-shot; the callback takes its id as the index, so each
    // timer's id must equal its index.
    PRDCTPCORE_KernelCheck(NU_Reset_Timer(&g_prdctp.timers[timer], PRDCTPUTIL_TimerCallback, ticks,
                                          0, NU_ENABLE_TIMER));
}

void PRDCTPUTIL_TimerStop(u16 timer) {
    if (timer >= PRDCTPUTIL_TIMERS)
        return;
    PRDCTPCORE_KernelCheck(NU_Control_Timer(&g_prdctp.timers[timer], NU_DISABLE_TIMER));
    g_prdctp.expired[timer] = 0;
}

u8 PRDCTPUTIL_TimerExpiredGet(u16 timer) {
    // An out-of-range timer reads as never expired.
    return timer < PRDCTPUTIL_TIMERS ? g_prdctp.expired[timer] : 0;
}

// Timer 2 also steps the slipsheet roller.
void PRDCTPUTIL_TimerCallback(UNSIGNED id) {
    if (id < PRDCTPUTIL_TIMERS)
        g_prdctp.expired[id] = 1;
    // This check does not use the bound, so the slipsheet id is stepped even if it were outside
    // it.
    if (id == PRD_TIMER_SLIPSHEET)
        PRDCTPUTIL_SlipsheetRollerTimerExpired();
}

// ---- Parameters ---------------------------------------------------------------------------------

u16 PRDCTPUTIL_NvsCallBackFn(u16 key, void* value, u16, u16, u16, u32) {
    // The flyoff value is a byte, the others 16-bit words; reading each with its own width keeps a
    // byte key from pulling in a neighbouring byte.
    const u32 shown =
        key == PRD_FLYOFF_KEY ? *static_cast<const u8*>(value) : *static_cast<const u16*>(value);
    VBS_Printf(PRDCTP_DEBUG, "PRD NVS Callback, NVS parameter %u has changed: %x\n",
               static_cast<unsigned>(key), static_cast<unsigned>(shown));
    // Only the two product keys are expected here; any other key is fatal with a warm restart.
    if (key == PRD_FLYOFF_KEY)
        g_prdctp.flyoff = *static_cast<const u8*>(value);
    else if (key == PRD_DRUM_SPEED_SAFETY_KEY)
        g_prdctp.drum_speed_safety = *static_cast<const u16*>(value);
    else
        ERR_FatalErrorAt(PRD_NVS_KEY_INVALID, ERR_RESTART_WARM, "PRDCTPUTIL_NvsCallBackFn",
                         "Src\\Prd\\PRDCTPutil", 161);
    return 0;
}

u16 PRDCTPUTIL_FlyoffNvsWrite(bool on) {
    // Writes 1 or 0 as a 16-bit value of 2 bytes through the parameter component.
    const u16 value = on ? 1 : 0;
    return PRM_ParameterSet(PRD_FLYOFF_KEY, &value, sizeof value);
}

u16 PRD_FlyoffNvsClear() {
    return PRDCTPUTIL_FlyoffNvsWrite(false);
}

u8 PRD_FlyoffDetectedGet() {
    // The value last stored by PRDCTPUTIL_NvsCallBackFn for the flyoff key.
    return g_prdctp.flyoff;
}
