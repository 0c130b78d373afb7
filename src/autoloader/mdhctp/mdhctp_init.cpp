// The autoloader's start-up, run once by the media handler's own before any
// task runs: the kernel objects the processors share, the I/O points and
// analog groups bound by name, the parameter groups with their caches and
// records, the option flags, the five stepper motors, the plate-length
// latches and balancer interrupts, the status groups, the error lists, the
// statistics and the two light groups. Every failure stops the start-up,
// except a setting a motor refuses, which is reported as a warning.

#include "autoloader/mdhctp/mdhctp.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "board/bos/bos.h"
#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "framework/sta/sta.h"
#include "framework/utl/utl.h"
#include "product/prdctp/prdctp.h"

// Indexed by MdhctpIo slot and filled by MDHCTPINIT_IoBind; a slot with no row in
// MDHCTP_IO_BINDINGS keeps its default-constructed handle.
IosPointHandle MDHCTP_Io[MDHIO_COUNT];
// Filled once by MDHCTPINIT_OptionsRead, one byte per product option.
MdhctpOptions MDHCTP_Options;
// Created with a count of 1, so the first obtain succeeds at once and later ones wait until it is
// released; it serves as a lock rather than a signal.
NU_SEMAPHORE MDHCTP_CassetteSemaphore;
NU_SEMAPHORE MDHCTP_PlenumSemaphore;
// Holds up to eight fixed-size messages of one UNSIGNED each, served first in, first out.
NU_QUEUE MDHCTP_DrumQueue;
// Runs MDHCTPUTIL_BuzzerBlink and is created disabled; it does nothing until something enables it.
NU_TIMER MDHCTP_BuzzerTimer;
// Both arrays follow the order of the motors table in MDHCTPINIT_MotorsSetup: ZStage, Fetcher,
// LoadTable, UnloadTable, Ejector.
SmcMotorHandle MDHCTP_MotorHandles[MDHCTP_MOTORS];
MDH_StepperMotion MDHCTP_Steppers[MDHCTP_MOTORS];
// MDHCTPKIT_RowRun uses entry p for processor p, so this array is indexed by processor number.
MDH_ActuatorCommand MDHCTP_Actuators[MDHCTP_ACTUATOR_RECORDS];
// Handles returned by BOS_GroupCreate in MDHCTPINIT_LightsCreate.
u16 MDHCTP_RegistrationLights;
u16 MDHCTP_StartButtonLight;
// Number of light-service ticks in one 500 ms pattern step, worked out from the BOS rate.
u16 MDHCTP_LightRateMultiple;

namespace {

// MDHCTP_IO_ROW pastes its kind (GROUP or POINT) onto MDHCTPINIT_IS_, so each row of
// MDHCTP_IO_LIST picks one of these two flags.
constexpr bool MDHCTPINIT_IS_GROUP = true;
constexpr bool MDHCTPINIT_IS_POINT = false;

} // namespace

// The closing row has a null name, which ends the loop in MDHCTPINIT_IoBind; its slot MDHIO_COUNT
// is out of range, so it is never written.
const MdhctpIoBinding MDHCTP_IO_BINDINGS[] = {
#define MDHCTP_IO_ROW(kind, id, name) {MDHCTPINIT_IS_##kind, name, MDHIO_##id},
    MDHCTP_IO_LIST(MDHCTP_IO_ROW)
#undef MDHCTP_IO_ROW
        {false, nullptr, MDHIO_COUNT},
};

namespace {

constexpr const char* MDHCTPINIT_SOURCE = "Src/MDH/MDHCTPinit";
// Byte that fills the queue buffer when it is allocated.
constexpr u8 MDHCTPINIT_FILL = 0xAA;

// Restarts through boot and records this file's source name and the caller's line, so each fatal
// point can be told apart.
[[noreturn]] void MDHCTPINIT_FatalAt(const char* text, u32 line) {
    ERR_FatalErrorAt(MDH_ERR_FATAL, ERR_RESTART_BOOT, text, MDHCTPINIT_SOURCE, line);
}

// Any non-zero status is fatal, and the status itself is used as the error code, with no
// description.
void MDHCTPINIT_Check(u16 status) {
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, nullptr);
}

// ---- Semaphores, timers and the drum queue
// --------------------------------------------------------

void MDHCTPINIT_SemaphoresCreate() {
    // The bay semaphores and the exit semaphore start at 0, so anyone waiting on them blocks until
    // another task signals.
    static const char* const names[MDH_BAYS_MAX] = {"MDHBay1", "MDHBay2", "MDHBay3", "MDHBay4"};
    for (u16 i = 0; i < MDH_BAYS_MAX; ++i) {
        if (NU_Create_Semaphore(&MDHCTP_BaySemaphores[i], names[i], 0, NU_FIFO) != NU_SUCCESS)
            MDHCTPINIT_FatalAt("Could not create bay semphore", __LINE__);
    }
    if (NU_Create_Semaphore(&MDHCTP_ExitSemaphore, "MDHExit", 0, NU_FIFO) != NU_SUCCESS)
        MDHCTPINIT_FatalAt("Could not create exit semphore", __LINE__);
    if (NU_Create_Semaphore(&MDHCTP_CassetteSemaphore, "MDHCass", 1, NU_FIFO) != NU_SUCCESS)
        MDHCTPINIT_FatalAt("Could not create cassette semphore", __LINE__);
    // Also a count of 1: the plenum actions under "MDHFP" take turns one at a time.
    if (NU_Create_Semaphore(&MDHCTP_PlenumSemaphore, "MDHFP", 1, NU_FIFO) != NU_SUCCESS)
        MDHCTPINIT_FatalAt("Could not create fetcherpicker semphore", __LINE__);
}

// The id selects the slot in MDHCTP_Timers and is also passed to MDHCTPUTIL_TimerExpire, so the
// callback can tell which timer expired.
struct MdhctpTimerDef {
    u16 id;
    const char* name;
    UNSIGNED ticks;
    OPTION enable;
};

// In their order of creation; ids 1 and 2 have none.
constexpr MdhctpTimerDef MDHCTPINIT_TIMERS[] = {
    {3, "MDHDRLCK", 36000, NU_DISABLE_TIMER}, {4, "MDHSSR", 160, NU_DISABLE_TIMER},
    {5, "MDHDRVAC", 60, NU_DISABLE_TIMER},    {6, "MDHFTAIR", 1, NU_DISABLE_TIMER},
    {7, "MDHPROC", 1, NU_DISABLE_TIMER},      {8, "MDHSSEJ", 1, NU_DISABLE_TIMER},
    {9, "MDHPCKMO", 1, NU_DISABLE_TIMER},     {10, "MDHREG", 1, NU_DISABLE_TIMER},
    {11, "MDHPCKSL", 1, NU_DISABLE_TIMER},    {12, "MDHHDTMR", 1, NU_DISABLE_TIMER},
    {0, "MDHMEDLD", 360000, NU_ENABLE_TIMER},
};

// The buzzer is created apart from the table, with id 1 passed to its own callback. A reschedule
// time of 0 makes every timer fire only once each time it is enabled. The only one that starts
// running is MDHMEDLD, at 360000 ticks.
void MDHCTPINIT_TimersCreate() {
    constexpr UNSIGNED MDHCTPINIT_BUZZER_ID = 1;
    STATUS status = NU_Create_Timer(&MDHCTP_BuzzerTimer, "MDHBUZZ", MDHCTPUTIL_BuzzerBlink,
                                    MDHCTPINIT_BUZZER_ID, 1, 0, NU_DISABLE_TIMER);
    if (status != NU_SUCCESS)
        ERR_NucleusFatal(status);
    for (const MdhctpTimerDef& t : MDHCTPINIT_TIMERS) {
        MDH_TimerSlot& slot = MDHCTP_Timers[t.id];
        // Expired is cleared before the timer exists, and created is set only after it was made;
        // any failure is fatal anyway.
        slot.expired = 0;
        status = NU_Create_Timer(&slot.timer, t.name, MDHCTPUTIL_TimerExpire, t.id, t.ticks, 0,
                                 t.enable);
        if (status != NU_SUCCESS)
            ERR_NucleusFatal(status);
        slot.created = 1;
    }
}

// The buffer is 8 × sizeof(UNSIGNED), which matches eight messages of size 1 with NU_FIXED_SIZE.
void MDHCTPINIT_DrumQueueCreate() {
    constexpr UNSIGNED MDHCTPINIT_DRUM_MESSAGES = 8;
    void* area = nullptr;
    if (UTL_BufferFalloc(&area, MDHCTPINIT_DRUM_MESSAGES * sizeof(UNSIGNED), 0, MDHCTPINIT_FILL) !=
        0)
        MDHCTPINIT_FatalAt("UTL_BufferFalloc", __LINE__);
    if (NU_Create_Queue(&MDHCTP_DrumQueue, "MDHDRMQ", area, MDHCTPINIT_DRUM_MESSAGES, NU_FIXED_SIZE,
                        1, NU_FIFO) != NU_SUCCESS)
        MDHCTPINIT_FatalAt("NU_Create_Queue", __LINE__);
}

// ---- Options
// ----------------------------------------------------------------------------------------

void MDHCTPINIT_OptionsRead() {
    struct Flag {
        u16 key;
        u8* flag;
    };
    MdhctpOptions& o = MDHCTP_Options;
    // Each key is read into its own byte. The first read that fails stops the start-up through
    // MDHCTPINIT_Check.
    const Flag flags[] = {
        {271, &o.option_271},
        {PRD_OPT_AUTOLOADER, &o.autoloader},
        {PRD_OPT_MCU, &o.mcu},
        {PRD_OPT_SCU, &o.scu},
        {PRD_OPT_FRONT_SCU, &o.front_scu},
        {PRD_OPT_LARGE_DRUM, &o.large_drum},
        {PRD_OPT_DUAL_HEAD, &o.option_277},
        {PRD_OPT_DUAL_PLATE, &o.dual_plate},
        {PRD_OPT_ROTATOR, &o.rotator},
        {PRD_OPT_RIGHT_TO_LEFT, &o.right_to_left},
        {PRD_OPT_NO_BUTTON, &o.no_button},
        {PRD_OPT_PROCESSOR_INTERFACE, &o.processor_interface},
        {PRD_OPT_101_DEGREE_LOAD, &o.load_101_degree},
        {PRD_OPT_ZSTAGE, &o.zstage},
        {PRD_OPT_MCU_BYPASS, &o.option_530},
    };
    for (const Flag& f : flags)
        MDHCTPINIT_Check(PRD_OptionGet(f.key, f.flag));
}

// ---- Latches, interrupts, statistics and lights
// --------------------------------------------------

void MDHCTPINIT_LatchesSetup() {
    // Each row pairs an LCA latch number with the sensor it latches from: latch 15 with sensor 15,
    // latch 14 with sensor 6, latch 13 with sensor 7.
    struct Latch {
        u16 latch;
        u16 sensor;
    };
    constexpr Latch latches[] = {{15, 15}, {14, 6}, {13, 7}};
    for (const Latch& l : latches) {
        // The latch is disabled first, and it is set up only if that worked. Either failure prints
        // a console message, looks up the error's text and restarts the board.
        u16 status = LCA_LatchEnableSet(l.latch, false);
        if (status == 0)
            status = LCA_LatchSetup(l.latch, l.sensor, false, false, MDHCTPUTIL_LatchCallback);
        if (status != 0) {
            MON_Printf("MDH Plate Length Sensor Latches not setup properly - ERROR\n");
            const char* description = nullptr;
            ERR_ErrorStringGet(status, &description);
            ERR_FatalError(status, ERR_RESTART_BOOT, description);
        }
    }
}

// Interrupts 9 and 10 each get a callback and a one-bit mask. The second registration is tried
// only if the first succeeded. The masks are changed only after MDHCTPINIT_Check has let both
// through.
void MDHCTPINIT_BalancerSetup() {
    constexpr u16 MDHCTPINIT_HOME_MASK = 0x2000;
    constexpr u16 MDHCTPINIT_AWAY_MASK = 0x4000;
    u16 status = LCA_IrqCallbackRegister(9, MDHCTPINIT_HOME_MASK, MDHCTPUTIL_BalancerHomeCallback,
                                         "MDHBALH");
    if (status == 0)
        status = LCA_IrqCallbackRegister(10, MDHCTPINIT_AWAY_MASK, MDHCTPUTIL_BalancerAwayCallback,
                                         "MDHBALA");
    MDHCTPINIT_Check(status);
    // Each call passes the complement of its callback's bit, so only that one bit is named.
    LCA_IrqMaskModify(static_cast<u16>(~MDHCTPINIT_HOME_MASK), 0);
    LCA_IrqMaskModify(static_cast<u16>(~MDHCTPINIT_AWAY_MASK), 0);
}

// Each statistic names the sensor that ends the move and then those that
// must leave.
constexpr const char* MDHCTPINIT_LEC_OFF[] = {"LEC_SensorOff", "LEC_SensorOn", nullptr};
// Every list ends in nullptr. The statistic entries from 301 on use the same shape: the sensor the
// move ends on first, then the sensors it must leave.
constexpr const char* MDHCTPINIT_LEC_ON[] = {"LEC_SensorOn", "LEC_SensorOff", nullptr};
constexpr const char* MDHCTPINIT_TEC_LOCK[] = {"TEC_SensorLock", "TEC_SensorUnlock", nullptr};
constexpr const char* MDHCTPINIT_TEC_UNLOCK[] = {"TEC_SensorUnlock", "TEC_SensorLock", nullptr};
constexpr const char* MDHCTPINIT_RLR_OFF[] = {"RLR_SensorOff", "RLR_SensorOn", nullptr};
constexpr const char* MDHCTPINIT_RLR_ON[] = {"RLR_SensorOn", "RLR_SensorOff", nullptr};
constexpr const char* MDHCTPINIT_PD_OPEN[] = {"PD_SensorOpen", "PD_SensorClosed", nullptr};
constexpr const char* MDHCTPINIT_PD_CLOSE[] = {"PD_SensorClosed", "PD_SensorOpen", nullptr};
// Each backbone list names its target position first and then the other three positions, which the
// backbone must leave.
constexpr const char* MDHCTPINIT_BM_HU[] = {"BM_SensorHorizontalUnload", "BM_SensorTiltedLoad",
                                            "BM_SensorHorizontalLoad", "BM_SensorTiltedUnload",
                                            nullptr};
constexpr const char* MDHCTPINIT_BM_TU[] = {"BM_SensorTiltedUnload", "BM_SensorTiltedLoad",
                                            "BM_SensorHorizontalLoad", "BM_SensorHorizontalUnload",
                                            nullptr};
constexpr const char* MDHCTPINIT_BM_HL[] = {"BM_SensorHorizontalLoad", "BM_SensorTiltedLoad",
                                            "BM_SensorTiltedUnload", "BM_SensorHorizontalUnload",
                                            nullptr};
constexpr const char* MDHCTPINIT_BM_TL[] = {"BM_SensorTiltedLoad", "BM_SensorHorizontalLoad",
                                            "BM_SensorTiltedUnload", "BM_SensorHorizontalUnload",
                                            nullptr};
// The balancer lists name only the sensor that ends the move.
constexpr const char* MDHCTPINIT_BAL_HE[] = {"BAL_SensorHomeSideExtend", nullptr};
constexpr const char* MDHCTPINIT_BAL_HR[] = {"BAL_SensorHomeSideRetract", nullptr};
constexpr const char* MDHCTPINIT_BAL_AE[] = {"BAL_SensorAwaySideExtend", nullptr};
constexpr const char* MDHCTPINIT_BAL_AR[] = {"BAL_SensorAwaySideRetract", nullptr};

// clang-format off
constexpr StaStatisticDef MDHCTPINIT_STATISTICS[] = {
    {300, STA_TIME, nullptr, "Leading edge clamp off", 0, nullptr, MDHCTPINIT_LEC_OFF},
    {301, STA_TIME, nullptr, "Leading edge clamp on", 0, nullptr, MDHCTPINIT_LEC_ON},
    {302, STA_TIME, nullptr, "Trailing edge clamp off", 0, nullptr, MDHCTPINIT_LEC_OFF},
    {303, STA_TIME, nullptr, "Trailing edge clamp on", 0, nullptr, MDHCTPINIT_LEC_ON},
    {304, STA_TIME, nullptr, "Trailing edge clamp lock", 0, nullptr, MDHCTPINIT_TEC_LOCK},
    {305, STA_TIME, nullptr, "Trailing edge clamp unlock", 0, nullptr, MDHCTPINIT_TEC_UNLOCK},
    {306, STA_TIME, nullptr, "Roller off drum", 0, nullptr, MDHCTPINIT_RLR_OFF},
    {307, STA_TIME, nullptr, "Roller on drum", 0, nullptr, MDHCTPINIT_RLR_ON},
    {345, STA_TIME, nullptr, "Plate door open", 0, nullptr, MDHCTPINIT_PD_OPEN},
    {346, STA_TIME, nullptr, "Plate door close", 0, nullptr, MDHCTPINIT_PD_CLOSE},
    {347, STA_TIME, nullptr, "Backbone horizontal unload", 0, nullptr, MDHCTPINIT_BM_HU},
    {348, STA_TIME, nullptr, "Backbone tilted unload", 0, nullptr, MDHCTPINIT_BM_TU},
    {349, STA_TIME, nullptr, "Backbone horizontal load", 0, nullptr, MDHCTPINIT_BM_HL},
    {350, STA_TIME, nullptr, "Backbone tilted load", 0, nullptr, MDHCTPINIT_BM_TL},
    {351, STA_TIME, nullptr, "Balancer home extend", 0, nullptr, MDHCTPINIT_BAL_HE},
    {352, STA_TIME, nullptr, "Balancer home retract", 0, nullptr, MDHCTPINIT_BAL_HR},
    {353, STA_TIME, nullptr, "Balancer away extend", 0, nullptr, MDHCTPINIT_BAL_AE},
    {354, STA_TIME, nullptr, "Balancer away retract", 0, nullptr, MDHCTPINIT_BAL_AR},
    {0, STA_END, nullptr, nullptr, 0, nullptr, nullptr},
};
// clang-format on

// Both groups start off, with one pattern step lasting about 500 ms.
constexpr u16 MDHCTPINIT_REG_START[] = {3, 0, BOS_PATTERN_END};
// The start-button group has one pattern step, value 1; the registration group runs 3, 0 and then
// ends.
constexpr u16 MDHCTPINIT_START_BUTTON[] = {1, BOS_PATTERN_END};

// BOS_RateGet gives the light-service rate. For example, a rate of 20 gives a multiple of 500 / 20
// = 25, and a rate of 0 falls back to 1. Both groups are created with that multiple: two lights
// for registration and one for the start button.
void MDHCTPINIT_LightsCreate() {
    constexpr u32 MDHCTPINIT_STEP_MS = 500;
    u32 rate = 0;
    MDHCTPINIT_Check(BOS_RateGet(&rate));
    MDHCTP_LightRateMultiple = static_cast<u16>(rate != 0 ? MDHCTPINIT_STEP_MS / rate : 1);
    MDHCTPINIT_Check(BOS_GroupCreate(&MDHCTP_RegistrationLights, MDHCTPINIT_REG_START,
                                     MDHCTP_LightRateMultiple, 2u, "REG_LightHomeSide",
                                     "REG_LightAwaySide"));
    MDHCTPINIT_Check(BOS_GroupCreate(&MDHCTP_StartButtonLight, MDHCTPINIT_START_BUTTON,
                                     MDHCTP_LightRateMultiple, 1u, "UI_LightStartButton1"));
}

} // namespace

// ---- I/O and motors
// -------------------------------------------------------------------------------

void MDHCTPINIT_IoBind(const MdhctpIoBinding* table) {
    // The walk stops at the first row with a null name. The status of each handle lookup is not
    // checked, so a name that fails to resolve still writes whatever handle it received.
    for (const MdhctpIoBinding* b = table; b->name != nullptr; ++b) {
        IosPointHandle handle{};
        if (b->group)
            IOS_GroupHandleGet(b->name, &handle, true);
        else
            IOS_PointHandleGet(b->name, &handle, true);
        if (b->slot < MDHIO_COUNT)
            MDHCTP_Io[b->slot] = handle;
    }
}

// The motors are looked up in two passes. First every name must resolve, or the start-up stops.
// Only then is each one configured, reading gains and scales from MDHCTP_Mh and MDHCTP_MhAuto, so
// this must run after MDHCTPINIT_ParametersLoad.
void MDHCTPINIT_MotorsSetup() {
    struct Motor {
        const char* name;
        u16 processor;
        u32 dual_mode;
        const s32* gain;
        const s32* steps_per_mm;
        const u16* micro_steps;
    };
    // These are the processors that own each motor: 4, 2, 3, 5 and 6. Only UnloadTable is set to
    // dual mode 1.
    const Motor motors[MDHCTP_MOTORS] = {
        {"ZStage", 4, 0, &MDHCTP_Mh.zstage_gain, &MDHCTP_Mh.zstage_spm, &MDHCTP_Mh.zstage_msr},
        {"Fetcher", 2, 0, &MDHCTP_MhAuto.fetcher_gain, &MDHCTP_MhAuto.fetcher_spm,
         &MDHCTP_MhAuto.fetcher_msr},
        {"LoadTable", 3, 0, &MDHCTP_MhAuto.load_table_gain, &MDHCTP_MhAuto.load_table_spm,
         &MDHCTP_MhAuto.load_table_msr},
        {"UnloadTable", 5, 1, &MDHCTP_MhAuto.unload_table_gain, &MDHCTP_MhAuto.unload_table_spm,
         &MDHCTP_MhAuto.unload_table_msr},
        {"Ejector", 6, 0, &MDHCTP_MhAuto.ejector_gain, &MDHCTP_MhAuto.ejector_spm,
         &MDHCTP_MhAuto.ejector_msr},
    };
    for (u16 m = 0; m < MDHCTP_MOTORS; ++m) {
        if (SMC_MotorIdGet(motors[m].name, &MDHCTP_MotorHandles[m]) != 0)
            MDHCTPINIT_FatalAt("Could not setup steppers on startup", __LINE__);
    }
    for (u16 m = 0; m < MDHCTP_MOTORS; ++m) {
        const Motor& motor = motors[m];
        const SmcMotorHandle* handle = &MDHCTP_MotorHandles[m];
        MDH_StepperMotion& motion = MDHCTP_Steppers[m];
        // The whole motion record is reset first, so no fields remain from an earlier setup.
        motion = MDH_StepperMotion{};
        motion.motor = handle;
        const char* name = SMC_MotorNameGet(handle);
        // If the SMC name lookup returns nullptr, the table's name is used instead.
        motion.name = name != nullptr ? name : motor.name;
        motion.processor = motor.processor;
        // A setting the motor refuses leaves it mis-scaled: it is reported
        // (naming the motor) once the tasks run. A motor this machine does
        // not have refuses everything and is not reported.
        const u16 results[] = {
            SMC_GainSet(handle, static_cast<u32>(*motor.gain)),
            SMC_StepsPerUnitSet(handle, *motor.steps_per_mm * 0.001),
            SMC_MicroStepSet(handle, static_cast<u8>(*motor.micro_steps & 0xFF)),
            SMC_DualModeSet(handle, motor.dual_mode),
        };
        // All four settings have already been tried before any is checked. SMC_BAD_MOTOR is
        // skipped; every other non-zero status is queued with ERR_InitFailureAdd rather than
        // stopping the start-up.
        for (u16 status : results) {
            if (status != 0 && status != SMC_BAD_MOTOR)
                ERR_InitFailureAdd(status);
        }
    }
}

// ---- Start-up
// --------------------------------------------------------------------------------------

void MDHCTPINIT_Initialize() {
    // The kernel objects come first. I/O and parameters are loaded before options and motors,
    // because MDHCTPINIT_MotorsSetup reads the loaded parameter values.
    // MDHCTP_ProcessorTablesCheck runs last.
    MDHCTPINIT_SemaphoresCreate();
    MDHCTPINIT_TimersCreate();
    MDHCTPINIT_DrumQueueCreate();
    MDHCTPMOP_CommandsRegister();
    MDHCTPINIT_IoBind(MDHCTP_IO_BINDINGS);
    MDHCTPINIT_ParametersLoad();
    // Each data loader returns non-zero on failure, and that stops the start-up with its own
    // message.
    if (MDHCTPINIT_BayDataLoad() != 0)
        MDHCTPINIT_FatalAt("Could not setup bay params on startup", __LINE__);
    if (MDHCTPINIT_ExitDataLoad() != 0)
        MDHCTPINIT_FatalAt("Could not setup exit params on startup", __LINE__);
    if (MDHCTPINIT_MediaDataLoad() != 0)
        MDHCTPINIT_FatalAt("Could not setup media params on startup", __LINE__);
    MDHCTPINIT_OptionsRead();
    MDHCTPROUTE_OptionsRead();
    MDHCTPINIT_MotorsSetup();
    MDHCTPINIT_LatchesSetup();
    MDHCTPINIT_BalancerSetup();
    MDHCTP_StatusGroupsRegister();
    MDHCTPINIT_ErrorListsRegister();
    // Every actuator record starts cleared. MDHCTPKIT_RowRunWith also clears its record before
    // each use.
    for (MDH_ActuatorCommand& record : MDHCTP_Actuators)
        MDHCORE_ActuatorCommandClear(&record);
    // A registration failure is fatal, reported through ERR_NucleusFatal with the STA status.
    const u16 statistics = STA_StatisticsRegister(MDHCTPINIT_STATISTICS);
    if (statistics != 0)
        ERR_NucleusFatal(statistics);
    MDHCTPINIT_LightsCreate();
    MDHCTP_ProcessorTablesCheck();
}
