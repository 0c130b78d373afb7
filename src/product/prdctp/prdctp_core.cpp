// Product layer start-up: creates the product's kernel objects, registers
// its console records, parameters and status groups, reads the option words
// and the parameters it keeps, checks every I/O point it uses and hands the
// start-up steps to PRD's start-up task.

#include "board/ios/ios.h"
#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/prd/prd.h"
#include "framework/prm/prm.h"
#include "framework/sst/sst.h"
#include "framework/utl/utl.h"
#include "host/board.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

constexpr u16 PRDCTPCORE_GROUP = 11;
// The parameter descriptors hold pointers to their store codes, defaults and limits, so these
// values live as named constants with addresses rather than as literals in the table.
constexpr u8 PRDCTPCORE_BBRAM = PRM_STORE_BBRAM;
constexpr u8 PRDCTPCORE_FLASH = PRM_STORE_FLASH;
constexpr u8 PRDCTPCORE_NOT_STORED = PRM_STORE_TEMP;

constexpr u16 PRDCTPCORE_ZERO16 = 0;
constexpr u16 PRDCTPCORE_VERSION_MAX = 99;
constexpr u32 PRDCTPCORE_ZERO32 = 0;
constexpr u8 PRDCTPCORE_FALSE = 0;
constexpr u8 PRDCTPCORE_TRUE = 1;
constexpr u16 PRDCTPCORE_CAN_BAUD_DEFAULT = 500;
constexpr u16 PRDCTPCORE_U16_MAX = 65535;
constexpr u16 PRDCTPCORE_DRUM_SPEED_DEFAULT = 100;
constexpr u16 PRDCTPCORE_DRUM_SPEED_MAX = 800;
constexpr u16 PRDCTPCORE_TEXT_BYTES = 32;
// Must equal the literal key 1116 of the SimulationState row in PRDCTPCORE_PARAMETERS;
// SimulationRead reads the stored word through this constant.
constexpr u16 PRDCTPCORE_SIMULATION_KEY = 1116;
constexpr u32 PRDCTPCORE_LOOP_EVENT = 1;
// The only bit that EncoderSetup clears in the servo control register. It is cleared after both
// halves of the encoder count have been written.
constexpr u16 PRDCTPCORE_ENCODER_RESET = 0x0004;

// Base address of the servo register block, taken from LCA_SclkRegistersGet as the first step of
// PRDCTPCORE_Initialize. ServoRead and ServoWrite add their offset to it, so they give a usable
// address only after that step.
uword g_servo_registers;
// The safety loops' change events, which wake the power task.
IosInputEvent g_loop_event;
// The MCU safety loop's change event, bound to MSAF_MechSafeOK in PRDCTPCORE_POINTS.
IosInputEvent g_mcu_loop_event;

// A point the product layer uses, and the event node of an input whose
// changes the power task waits for.
struct PrdctpBinding {
    // Looked up with IOS_PointHandleGet by PointsBind.
    const char* name;
    // Null for points that are only looked up. Non-null only for SAF_MechSafeOK and
    // MSAF_MechSafeOK, which PointsBind also registers into the power task's event group.
    IosInputEvent* power_event;
};

// clang-format off
constexpr PrdctpBinding PRDCTPCORE_POINTS[] = {
    {"SAF_DrumBrake", nullptr},
    {"SY_&BrakePower", nullptr},
    {"PS_Flyoff", nullptr},
    {"SY_FansPower", nullptr},
    {"SAF_&24V+", nullptr},
    {"SAF_AbortSwitch", nullptr},
    {"SAF_PanelAwaySideClosed", nullptr},
    {"SAF_PanelRearHoodClosed", nullptr},
    {"SAF_LockSolenoidClosed", nullptr},
    {"SAF_PanelHomeSideClosed", nullptr},
    {"SAF_PanelCenterClosed", nullptr},
    {"SAF_TableCenterClosed", nullptr},
    {"SAF_PanelHomeHeadClosed", nullptr},
    {"SAF_PanelAwayHeadBridgeClosed", nullptr},
    {"SAF_PanelAwayHeadClosed", nullptr},
    {"SAF_PanelFrontHoodClosed", nullptr},
    {"SAF_PanelSSBinClosed", nullptr},
    {"SAF_HoodLock", nullptr},
    {"SAF_ServiceOverride", nullptr},
    {"SAF_WriteLaserSafeOK", nullptr},
    {"SAF_MechSafeOK", &g_loop_event},
    {"GSAF_PanelSSBinRearDoorClosed", nullptr},
    {"GSAF_PanelSSBinCoverClosed", nullptr},
    {"MSAF_AbortSwitch", nullptr},
    {"MSAF_CassetteDoorCartClosed", nullptr},
    {"MSAF_RearLeftRightDoorClosed", nullptr},
    {"MSAF_SideAccessDoorClosed", nullptr},
    {"MSAF_RoofRightSideClosed", nullptr},
    {"MSAF_RoofLeftSideClosed", nullptr},
    {"MSAF_ServiceOverride", nullptr},
    {"MBSAF_PanelMCUBypassClosed", nullptr},
    {"MSAF_MechSafeOK", &g_mcu_loop_event},
    {"EH_WriteLaserPower", nullptr},
    {"WL_&Power", nullptr},
    {"DA_Power", nullptr},
    {"PD_SensorClosed", nullptr},
    {"PD_SensorOpen", nullptr},
    {"PD_CloseDrive", nullptr},
    {"P_SensorFlowSwitch", nullptr},
    {"P_PumpRelayK1", nullptr},
    {"SY_MainPower", nullptr},
    {"SY_&MainPower", nullptr},
    {"MCU_MotorRunDrive", nullptr},
    {"SSR_RollerOpenDrive", nullptr},
    {"SSR_RollerCloseDrive", nullptr},
    {"SSR_SensorRollerOpen", nullptr},
    {"SSR_SensorRollerClosed", nullptr},
    {"PL_SensorSSMirrorIn", nullptr},
    {"PK_SensorSliderRetracted", nullptr},
    {"PK_SensorPickerArmUp", nullptr},
    {"MCU_SensorLockCylinder1", nullptr},
    {"MBP_SensorDetected", nullptr},
};

// Looked up with IOS_GroupHandleGet rather than as single points.
constexpr const char* PRDCTPCORE_ANALOG_GROUPS[] = {
    "AI_EngineTemp",
    "AI_MainBoardTemp",
    "AI_BallScrewTemp",
    "AI_ChillerTemp",
    "AI_SystemPressure",
};
// clang-format on

u16 PRDCTPCORE_SerialNumberChanged(u16 key, void* value, u16, u16, u16, u32) {
    // Change callback of the SerialNumber row. It passes the key and the new text on to PRD,
    // ignores the remaining arguments and always returns 0.
    PRD_SerialNumberChanged(key, static_cast<const char*>(value));
    return 0;
}

// clang-format off
constexpr PRM_ParameterDescriptor PRDCTPCORE_PARAMETERS[] = {
    {1101, &PRDCTPCORE_BBRAM, PRM_TYPE_U16, 1, 1, &PRDCTPCORE_ZERO16, &PRDCTPCORE_VERSION_MAX, &PRDCTPCORE_ZERO16, "FwVersMajor", nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {1102, &PRDCTPCORE_BBRAM, PRM_TYPE_U16, 1, 1, &PRDCTPCORE_ZERO16, &PRDCTPCORE_VERSION_MAX, &PRDCTPCORE_ZERO16, "FwVersMinor", nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {PRD_OPTIONS1_KEY, &PRDCTPCORE_BBRAM, PRM_TYPE_U32, 1, 1, &PRDCTPCORE_ZERO32, nullptr, nullptr, "PRDOPT1", nullptr, nullptr, PRM_ACCESS_NORMAL, 0, nullptr},
    {PRD_SERIAL_NUMBER_KEY, &PRDCTPCORE_FLASH, PRM_TYPE_TEXT, PRDCTPCORE_TEXT_BYTES, 1, nullptr, nullptr, nullptr, "SerialNumber", nullptr, PRDCTPCORE_SerialNumberChanged, PRM_ACCESS_NORMAL, 1, nullptr},
    {1111, &PRDCTPCORE_FLASH, PRM_TYPE_TEXT, PRDCTPCORE_TEXT_BYTES, 1, nullptr, nullptr, nullptr, "CustomerName", nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {PRD_FLYOFF_KEY, &PRDCTPCORE_BBRAM, PRM_TYPE_BOOL, 1, 1, &PRDCTPCORE_FALSE, &PRDCTPCORE_TRUE, &PRDCTPCORE_FALSE, "Flyoff", nullptr, PRDCTPUTIL_NvsCallBackFn, PRM_ACCESS_NORMAL, 1, nullptr},
    {PRD_CAN_BAUD_KEY, &PRDCTPCORE_FLASH, PRM_TYPE_U16, 1, 1, &PRDCTPCORE_CAN_BAUD_DEFAULT, nullptr, nullptr, "CanBaud", "KHz", nullptr, PRM_ACCESS_NORMAL, 0, nullptr},
    {PRD_OPTIONS2_KEY, &PRDCTPCORE_BBRAM, PRM_TYPE_U32, 1, 1, &PRDCTPCORE_ZERO32, nullptr, nullptr, "PRDOPT2", nullptr, nullptr, PRM_ACCESS_NORMAL, 0, nullptr},
    {1116, &PRDCTPCORE_BBRAM, PRM_TYPE_U16, 1, 1, &PRDCTPCORE_ZERO16, &PRDCTPCORE_U16_MAX, &PRDCTPCORE_ZERO16, "SimulationState", nullptr, nullptr, PRM_ACCESS_NORMAL, 1, nullptr},
    {PRD_DRUM_SPEED_SAFETY_KEY, &PRDCTPCORE_NOT_STORED, PRM_TYPE_U16, 1, 1, &PRDCTPCORE_DRUM_SPEED_DEFAULT, &PRDCTPCORE_DRUM_SPEED_MAX, &PRDCTPCORE_ZERO16, "DrumSpeedSafety", "RPM", PRDCTPUTIL_NvsCallBackFn, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

void PRDCTPCORE_Check(u16 status, const char* text) {
    // Any nonzero framework status during start-up ends in a fatal error with a boot restart, and
    // text becomes its message.
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, text);
}

// bytes must match the parameter's type (sizeof(u32) for the option words, sizeof(u16) for the U16
// and BOOL rows). A failed read is fatal through PRDCTPCORE_Check.
void PRDCTPCORE_ParameterRead(u16 key, void* value, u32 bytes, const char* text) {
    PRDCTPCORE_Check(PRM_ParameterGet(key, value, bytes), text);
}

void PRDCTPCORE_ParametersRegister() {
    // Registers the table under group 11 as "prd". It must run before any
    // PRDCTPCORE_ParameterRead, since each of those reads keys from this table.
    PRDCTPCORE_Check(PRM_RegisterTable(PRDCTPCORE_GROUP, "prd", PRDCTPCORE_PARAMETERS), "prd");
}

void PRDCTPCORE_OptionWordsRead() {
    // PRDOPT1 and PRDOPT2 (default 0) fill options[0] and options[1]. Initialize calls
    // PRDCTPUTIL_OptionFlagsRead directly after this.
    PRDCTPCORE_ParameterRead(PRD_OPTIONS1_KEY, &g_prdctp.options[0], sizeof(u32),
                             "Cannot read product option 1 key");
    PRDCTPCORE_ParameterRead(PRD_OPTIONS2_KEY, &g_prdctp.options[1], sizeof(u32),
                             "Cannot read product option 2 key");
}

void PRDCTPCORE_FlyoffAndSpeedRead() {
    // The BOOL parameter is read into a zeroed u16. Any nonzero value is then normalised to 1.
    u16 flyoff = 0;
    PRDCTPCORE_ParameterRead(PRD_FLYOFF_KEY, &flyoff, sizeof flyoff, "Flyoff");
    // The flyoff task treats a nonzero flyoff as a flyoff latched from before and waits for it to
    // be cleared.
    g_prdctp.flyoff = flyoff != 0 ? 1 : 0;
    // DrumSpeedSafety uses the PRM_STORE_TEMP store, with default 100 and limits 0 to 800 RPM.
    PRDCTPCORE_ParameterRead(PRD_DRUM_SPEED_SAFETY_KEY, &g_prdctp.drum_speed_safety, sizeof(u16),
                             "DrumSpeedSafety");
}

void PRDCTPCORE_CanBaudRead() {
    // CanBaud has a default of 500 KHz and no limits, so the printed value is whatever is stored.
    PRDCTPCORE_ParameterRead(PRD_CAN_BAUD_KEY, &g_prdctp.can_baud, sizeof(u16), "CanBaud");
    MON_Printf("CAN Bus Baud Rate is %uKHz\n", static_cast<unsigned>(g_prdctp.can_baud));
}

void PRDCTPCORE_SimulationRead() {
    u16 stored = 0;
    // The stored SimulationState word (0 to 65535, default 0) is handed unchanged to
    // PRDCTPUTIL_SimulationWordInit.
    PRDCTPCORE_ParameterRead(PRDCTPCORE_SIMULATION_KEY, &stored, sizeof stored, "SimulationState");
    PRDCTPUTIL_SimulationWordInit(stored);
}

// Every point and analog group the product layer uses must be in the I/O
// tables; the safety loops' inputs wake the power task on every change.
void PRDCTPCORE_PointsBind() {
    // Each point is looked up only to confirm that it exists, and the handle is discarded.
    for (const PrdctpBinding& point : PRDCTPCORE_POINTS) {
        IosPointHandle handle{};
        IOS_PointHandleGet(point.name, &handle, true);
        // Both loop inputs register into g_prdctp.power_events with bit 1, the same bit that the
        // power task consumes as PRDCTPPOWER_EVENT.
        if (point.power_event != nullptr)
            IOS_InputEventRegister(point.name, point.power_event, &g_prdctp.power_events,
                                   PRDCTPCORE_LOOP_EVENT, true);
    }
    // Analog groups are looked up the same way, and their handles are discarded too.
    for (const char* group : PRDCTPCORE_ANALOG_GROUPS) {
        IosPointHandle handle{};
        IOS_GroupHandleGet(group, &handle, true);
    }
}

// The drum encoder counts four edges per line.
void PRDCTPCORE_EncoderSetup() {
    u16 lines = 0;
    PRD_DrumEncoderLinesGet(&lines);
    // Four counts per line, minus one. For example, 1000 lines gives 3999 (0x0F9F): 0x0F9F goes to
    // the low register and 0 to the high one. With 0 lines the unsigned arithmetic wraps to
    // 0xFFFFFFFF, and 0xFFFF is written to both halves.
    const u32 counts = 4u * lines - 1;
    // Low half first, then high half, and only after that the control bit.
    PRDCTPCORE_ServoWrite(PRDCTP_SERVO_ENCODER_LOW, static_cast<u16>(counts & 0xFFFF));
    PRDCTPCORE_ServoWrite(PRDCTP_SERVO_ENCODER_HIGH, static_cast<u16>(counts >> 16));
    // Read-modify-write, so every control bit except 0x0004 keeps its current value.
    PRDCTPCORE_ServoWrite(
        PRDCTP_SERVO_CONTROL,
        static_cast<u16>(PRDCTPCORE_ServoRead(PRDCTP_SERVO_CONTROL) & ~PRDCTPCORE_ENCODER_RESET));
}

} // namespace

void PRDCTPCORE_KernelCheck(STATUS status) {
    // Any Nucleus status other than NU_SUCCESS goes to ERR_NucleusFatal.
    if (status != NU_SUCCESS)
        ERR_NucleusFatal(status);
}

void PRDCTPCORE_TaskCreate(NU_TASK* task, const char* name, NU_TASK_ENTRY entry, UNSIGNED bytes,
                           OPTION priority) {
    void* stack = nullptr;
    // The stack comes from UTL_BufferFalloc. If that fails, the error is fatal with a boot restart
    // and carries the task name.
    const u16 status = UTL_BufferFalloc(&stack, bytes, 0, 0xAA);
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, name);
    // Created with NU_PREEMPT and NU_START, a time slice of 0 and no arguments, so the task can be
    // scheduled as soon as this call returns.
    PRDCTPCORE_KernelCheck(NU_Create_Task(task, name, entry, 0, nullptr, stack, bytes, priority, 0,
                                          NU_PREEMPT, NU_START));
}

uword PRDCTPCORE_ServoRegistersGet() {
    return g_servo_registers;
}

u16 PRDCTPCORE_ServoRead(u32 offset) {
    // 16-bit register access at base plus offset. It relies on g_servo_registers having been set
    // by Initialize.
    return HOST_Reg16Read(g_servo_registers + offset);
}

void PRDCTPCORE_ServoWrite(u32 offset, u16 value) {
    HOST_Reg16Write(g_servo_registers + offset, value);
}

// The order matters. The servo base is set first because EncoderSetup uses it. The HISR is created
// before FlyoffIrqRegister installs the callback that activates it. PowerTaskCreate creates the
// event group before PointsBind registers loop inputs into it. Parameters are registered before
// any of them are read. PRD's start-up task is created last.
void PRDCTPCORE_Initialize() {
    g_servo_registers = LCA_SclkRegistersGet();
    PRDCTPCORE_FlyoffTaskCreate();
    PRDCTPUTIL_UtilityTaskCreate();
    PRDCTPCORE_PowerTaskCreate();
    PRDCTPCORE_PowerTimersCreate();
    PRDCTPCORE_FlyoffHisrCreate();
    IOS_BypassEventHookSet(PRDCTPUTIL_BypassCallback);
    PRDMOP_CommandsRegister();
    PRDCTPMOP_CommandsRegister();
    PRDCTPCORE_ParametersRegister();
    PRDCTPCORE_OptionWordsRead();
    PRDCTPUTIL_OptionFlagsRead();
    // Called after the option flags are read and before the status groups are registered.
    SST_ScanHold();
    PRDCTPUTIL_StatusGroupsRegister();
    PRDCTPCORE_FlyoffIrqRegister();
    PRDCTPCORE_FlyoffAndSpeedRead();
    PRDCTPCORE_CanBaudRead();
    PRDCTPCORE_SimulationRead();
    PRDCTPCORE_PointsBind();
    PRDCTPCORE_EncoderSetup();
    PRD_StartTaskCreate();
}
