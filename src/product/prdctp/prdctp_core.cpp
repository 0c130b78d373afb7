// Product layer start-up: the parameter group "prd", the active option
// words, the flyoff latch, the power task and the flyoff detection, then
// PRD's console records and start-up task.

#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/prm/prm.h"
#include "framework/utl/utl.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

constexpr u16 PRDCTPCORE_GROUP = 11;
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

u16 PRDCTPCORE_SerialNumberChanged(u16 key, void* value, u16, u16, u16, u32) {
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

// A value that cannot be read keeps its default.
void PRDCTPCORE_ParametersRead() {
    if (PRM_ParameterGet(PRD_OPTIONS1_KEY, &g_prdctp.options[0], sizeof(u32)) != 0)
        g_prdctp.options[0] = 0;
    if (PRM_ParameterGet(PRD_OPTIONS2_KEY, &g_prdctp.options[1], sizeof(u32)) != 0)
        g_prdctp.options[1] = 0;
    u16 flyoff = 0;
    g_prdctp.flyoff = PRM_ParameterGet(PRD_FLYOFF_KEY, &flyoff, sizeof flyoff) == 0 && flyoff != 0;
    if (PRM_ParameterGet(PRD_DRUM_SPEED_SAFETY_KEY, &g_prdctp.drum_speed_safety, sizeof(u16)) != 0)
        g_prdctp.drum_speed_safety = PRDCTPCORE_DRUM_SPEED_DEFAULT;
    if (PRM_ParameterGet(PRD_CAN_BAUD_KEY, &g_prdctp.can_baud, sizeof(u16)) != 0)
        g_prdctp.can_baud = PRDCTPCORE_CAN_BAUD_DEFAULT;
}

} // namespace

void PRDCTPCORE_KernelCheck(STATUS status) {
    if (status != NU_SUCCESS)
        ERR_NucleusFatal(status);
}

void PRDCTPCORE_TaskCreate(NU_TASK* task, const char* name, NU_TASK_ENTRY entry, UNSIGNED bytes,
                           OPTION priority) {
    void* stack = nullptr;
    const u16 status = UTL_BufferFalloc(&stack, bytes, 0, 0xAA);
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, name);
    PRDCTPCORE_KernelCheck(NU_Create_Task(task, name, entry, 0, nullptr, stack, bytes, priority, 0,
                                          NU_PREEMPT, NU_START));
}

void PRDCTPCORE_Initialize() {
    const u16 status = PRM_RegisterTable(PRDCTPCORE_GROUP, "prd", PRDCTPCORE_PARAMETERS);
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, "prd");
    PRDCTPCORE_ParametersRead();
    PRDCTPCORE_PowerCreate();
    PRDCTPCORE_FlyoffCreate();
    PRDMOP_CommandsRegister();
    PRDCTPMOP_CommandsRegister();
    PRD_StartTaskCreate();
}
